/*
 * Lays out, scrolls and paints a strip of equal-width tabs over a list of text lines. A change to
 * the list goes to TabsChanged, which measures the tabs, settles the active index through
 * SetTabIndex and rebuilds the menu last. Painting, hit testing and the close button all derive
 * their positions from FFirstIndex, FTabWidth and TabsLeft, so these must stay in step. Clicks,
 * menu picks and scroll buttons meet in SetTabIndex, which calls OnClickTab when the active index
 * changes to a real tab.
 */
#include "controls/KRTabSet.h"
#include "controls/KRPngButton.h"
#include "controls/KRScrollBar.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QToolTip>
#include <algorithm>

namespace {

// Small glyphs for the strip's buttons until the skin gives them pictures.
enum Glyph { glyphMenu, glyphLeft, glyphRight, glyphClose };

QImage GlyphImage(Glyph g, const QColor& c)
{
    QImage img(12, 12, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    switch (g) {
    case glyphMenu: p.drawPolygon(QPolygon({QPoint(2, 4), QPoint(10, 4), QPoint(6, 9)})); break;
    case glyphLeft: p.drawPolygon(QPolygon({QPoint(8, 2), QPoint(8, 10), QPoint(3, 6)})); break;
    case glyphRight: p.drawPolygon(QPolygon({QPoint(4, 2), QPoint(4, 10), QPoint(9, 6)})); break;
    case glyphClose:
        p.setPen(QPen(c, 1.6));
        p.drawLine(QPointF(3, 3), QPointF(9, 9));
        p.drawLine(QPointF(9, 3), QPointF(3, 9));
        break;
    }
    return img;
}

} // namespace

// The size is set before the buttons are made, because they take their height from the strip. They
// are child widgets and go with it, while the menu has no parent and belongs to FTabMenu.
TKRTabSet::TKRTabSet(QWidget* parent) : QWidget(parent), FTabMenu(std::make_unique<QMenu>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    resize(300, 24);
    auto make = [this](Glyph g, bool visible) {
        auto* b = new TKRPngButton(this);
        b->SetAutoSize(false);
        b->setGeometry(0, 0, 12, height());
        b->SetNormalImage(GlyphImage(g, palette().color(QPalette::ButtonText)));
        b->SetOverImage(GlyphImage(g, palette().color(QPalette::Highlight)));
        b->setVisible(visible);
        return b;
    };
    FCloseButton = make(glyphClose, false);
    FMenuButton = make(glyphMenu, true);
    FLeftScrollButton = make(glyphLeft, false);
    FRightScrollButton = make(glyphRight, false);
    FMenuButton->SetDropDownMenu(FTabMenu.get());
    FCloseButton->OnClick = [this](QWidget*) { CloseTabClick(); };
    FLeftScrollButton->OnClick = [this](QWidget*) { LeftScroll(); };
    FRightScrollButton->OnClick = [this](QWidget*) { RightScroll(); };
    connect(FTabMenu.get(), &QMenu::aboutToShow, this, [this] { MenuPopup(); });
    // An action carries its tab's index, which stays right because TabsChanged rebuilds the menu.
    connect(FTabMenu.get(), &QMenu::triggered, this, [this](QAction* a) { SetTabIndex(a->data().toInt()); });
}

TKRTabSet::~TKRTabSet() = default;

QString TKRTabSet::TabCaption(int index) const
{
    if (index < 0 || index >= FTabs.size())
        return QString();
    return FTabs[index].section(u'\t', 0, 0);
}

QString TKRTabSet::TabData(int index) const
{
    if (index < 0 || index >= FTabs.size())
        return QString();
    const qsizetype tab = FTabs[index].indexOf(u'\t');
    return tab < 0 ? QString() : FTabs[index].mid(tab + 1);
}

void TKRTabSet::SetTabs(const QStringList& tabs)
{
    FTabs = tabs;
    TabsChanged();
}

// The caption must not contain a TAB: TabCaption would cut it there and TabData would return the
// rest as data.
void TKRTabSet::AddTab(const QString& caption, const QString& data)
{
    FTabs << caption + u'\t' + data;
    TabsChanged();
}

void TKRTabSet::InsertTab(int index, const QString& caption, const QString& data)
{
    FTabs.insert(std::clamp<qsizetype>(index, 0, FTabs.size()), caption + u'\t' + data);
    TabsChanged();
}

void TKRTabSet::DeleteTab(int index)
{
    if (index < 0 || index >= FTabs.size())
        return;
    FTabs.removeAt(index);
    TabsChanged();
}

void TKRTabSet::SetTab(int index, const QString& caption, const QString& data)
{
    if (index < 0 || index >= FTabs.size())
        return;
    FTabs[index] = caption + u'\t' + data;
    TabsChanged();
}

// The menu button takes the first 16 pixels and the left scroll button the next 16. Unlike
// isVisible, isVisibleTo answers correctly before the strip itself is shown.
int TKRTabSet::TabsLeft() const
{
    return FLeftScrollButton->isVisibleTo(this) ? 32 : 16;
}

// Scrolls by the least needed to bring index into view. With FFirstIndex 2 and five visible tabs,
// index 8 gives 8 - 5 + 1 = 4, so tabs 4 to 8 show.
void TKRTabSet::FollowIndex(int index)
{
    if (index < FFirstIndex)
        FFirstIndex = index;
    else if (FFirstIndex < 0)
        FFirstIndex = 0;
    if (index >= FFirstIndex + FVisibleCount)
        FFirstIndex = index - FVisibleCount + 1;
}

void TKRTabSet::PlaceCloseButton()
{
    // With TabsLeft 32, first tab 4, active tab 6, width 70 and a 12-pixel button, this is 32 + 3
    // * 70 - 12 - 4 = 226.
    const int x = TabsLeft() + (FTabIndex - FFirstIndex + 1) * FTabWidth - FCloseButton->width() - 4;
    FCloseButton->move(x, 0);
}

// Tries a roomy width, then a tight one, then an equal share, and only then scrolls. With the
// widest caption at 80, a 400-pixel strip and FMinTabWidth 60, five tabs miss at 108 and 94 and
// get 384 / 5 = 76. Ten tabs would get 38, so 352 / 60 = 5 tabs of 70 pixels show at a time.
void TKRTabSet::CalcTabWidth()
{
    const int n = int(FTabs.size());
    if (n == 0)
        return;
    const QFontMetrics fm(font());
    int w = 0;
    for (int i = 0; i < n; ++i)
        w = std::max(w, fm.horizontalAdvance(TabCaption(i).left(255)));
    FAvailWidth = width() - 16;
    // The active tab's text area is 24 pixels narrower than the tab, so 28 leaves room for the
    // widest caption there too. With the 14 below, it fits exactly in a normal tab but is
    // shortened in the active one.
    FTabWidth = w + 28;
    if (n * FTabWidth > FAvailWidth) {
        FTabWidth = w + 14;
        if (n * FTabWidth > FAvailWidth) {
            if (FAvailWidth / n > FMinTabWidth) {
                FTabWidth = FAvailWidth / n;
            } else {
                FAvailWidth -= 32; // room for the two scroll buttons
                const int c = std::max(1, FAvailWidth / FMinTabWidth);
                FTabWidth = FAvailWidth / c;
            }
        }
    }
    // A strip squeezed to nothing still keeps one tab of one pixel, never a zero divisor.
    FTabWidth = std::max(FTabWidth, 1);
    FVisibleCount = std::max(1, FAvailWidth / FTabWidth);
    if (FTabIndex >= 0) {
        FollowIndex(FTabIndex);
        // Pulls the view back so that no empty room stays on the right. With fewer tabs than fit,
        // the argument is negative and SetFirstIndex turns it into 0.
        if (FFirstIndex > n - FVisibleCount)
            SetFirstIndex(n - FVisibleCount);
    }
    const bool scrolling = n * FTabWidth > FAvailWidth;
    FLeftScrollButton->move(16, 0);
    FRightScrollButton->move(width() - FRightScrollButton->width() - 2, 0);
    FLeftScrollButton->setVisible(scrolling);
    FRightScrollButton->setVisible(scrolling);
    if (scrolling) {
        FLeftScrollButton->setEnabled(FFirstIndex > 0);
        FRightScrollButton->setEnabled(FFirstIndex < n - FVisibleCount);
    }
    // Must follow the visibility changes above, since TabsLeft depends on the left scroll button.
    PlaceCloseButton();
}

// The active tab is kept by position, not by content. If none was active, tab 0 becomes so; an
// index past the end drops to the last tab. When the index stays the same, SetTabIndex returns at
// once and OnClickTab is not called.
void TKRTabSet::TabsChanged()
{
    CalcTabWidth();
    const int n = int(FTabs.size());
    int c = -1;
    if (n > 0) {
        c = FTabIndex < 0 ? 0 : std::min(FTabIndex, n - 1);
        FollowIndex(c);
        FFirstIndex = std::max(FFirstIndex, 0);
    } else {
        FFirstIndex = -1;
    }
    if (FHotIndex >= n)
        FHotIndex = -1;
    update();
    SetTabIndex(c);
    UpdateMenu();
    // The close button may stay on the same index that now holds another tab.
    if (FTabIndex >= 0 && n >= 2)
        PlaceCloseButton();
    else
        FCloseButton->hide();
}

void TKRTabSet::SetTabIndex(int v)
{
    if (v == FTabIndex)
        return;
    const int n = int(FTabs.size());
    FTabIndex = v < 0 ? -1 : v;
    if (n == 0)
        FTabIndex = -1;
    else if (FTabIndex >= n)
        FTabIndex = n - 1;
    if (FTabIndex < FFirstIndex)
        FFirstIndex = FTabIndex;
    else if (FTabIndex >= FFirstIndex + FVisibleCount)
        FFirstIndex = FTabIndex - FVisibleCount + 1;
    update();
    if (FTabIndex >= 0 && n >= 2) {
        FCloseTag = FTabIndex;
        PlaceCloseButton();
        FCloseButton->show();
        FCloseButton->raise();
    } else {
        FCloseButton->hide();
    }
    if (FLeftScrollButton->isVisibleTo(this)) {
        FLeftScrollButton->setEnabled(FFirstIndex > 0);
        FRightScrollButton->setEnabled(FFirstIndex < n - FVisibleCount);
    }
    for (QAction* a : FTabMenu->actions())
        a->setChecked(a->data().toInt() == FTabIndex);
    // Comes last, so the handler finds the index, scroll position and buttons already settled.
    if (OnClickTab && FTabIndex != -1)
        OnClickTab(this, FTabIndex);
}

// Below 0 becomes 0, and n or more falls back to the last full page. An empty strip gets -1, which
// painting and hit testing read as nothing to show.
void TKRTabSet::SetFirstIndex(int v)
{
    if (v == FFirstIndex)
        return;
    const int n = int(FTabs.size());
    FFirstIndex = v;
    if (n == 0)
        FFirstIndex = -1;
    else if (FFirstIndex < 0)
        FFirstIndex = 0;
    else if (FFirstIndex >= n)
        FFirstIndex = std::max(0, n - FVisibleCount);
    update();
    if (FLeftScrollButton->isVisibleTo(this)) {
        FLeftScrollButton->setEnabled(FFirstIndex > 0);
        FRightScrollButton->setEnabled(FFirstIndex < n - FVisibleCount);
    }
    if (FTabIndex >= 0)
        PlaceCloseButton();
}

void TKRTabSet::SetMinTabWidth(int v)
{
    if (v == FMinTabWidth)
        return;
    // The floor of 25 also keeps CalcTabWidth from dividing by zero.
    FMinTabWidth = std::max(v, 25);
    CalcTabWidth();
    update();
}

void TKRTabSet::SetActiveColor(TColor c) { if (c != FActiveColor) { FActiveColor = c; update(); } }
void TKRTabSet::SetHotColor(TColor c) { if (c != FHotColor) { FHotColor = c; update(); } }
void TKRTabSet::SetColor(TColor c) { FColor = c; update(); }
void TKRTabSet::SetFontColor(TColor c) { FFontColor = c; update(); }
void TKRTabSet::SetTabImage(const QImage& img) { FTabImage = img.convertToFormat(QImage::Format_ARGB32); update(); }

int TKRTabSet::IndexOfTabAt(int x, int) const
{
    const int x0 = TabsLeft();
    // Positions left of the tabs are refused first, because integer division rounds toward zero
    // and would count a few pixels before x0 as the first tab.
    if (FFirstIndex < 0 || x < x0 || FTabWidth <= 0)
        return -1;
    const int i = FFirstIndex + (x - x0) / FTabWidth;
    if (i < FTabs.size() && i - FFirstIndex < FVisibleCount)
        return i;
    return -1;
}

// Scrolling also moves the active tab, here to the first visible one and in RightScroll to the
// last. From first tab 2 with five visible, RightScroll shows 3 to 7 and activates 7.
void TKRTabSet::LeftScroll()
{
    SetFirstIndex(FFirstIndex - 1);
    SetTabIndex(FFirstIndex);
}

void TKRTabSet::RightScroll()
{
    SetFirstIndex(FFirstIndex + 1);
    SetTabIndex(FFirstIndex + FVisibleCount - 1);
}

void TKRTabSet::CloseTabClick()
{
    const int i = FCloseTag;
    if (i < 0 || i >= FTabs.size())
        return;
    bool canClose = true;
    if (OnCloseTab)
        OnCloseTab(this, i, canClose);
    if (canClose)
        DeleteTab(i);
    // Closing the active tab in the middle leaves the index unchanged while the next tab moves
    // into it, so SetTabIndex has reported nothing. Closing the last of five moves the index from
    // 4 to 3, which SetTabIndex reports itself, and this test fails.
    if (i == FTabIndex && OnClickTab)
        OnClickTab(this, FTabIndex);
}

void TKRTabSet::UpdateMenu()
{
    FTabMenu->clear();
    for (int i = 0; i < FTabs.size(); ++i) {
        // Index 9 gives code 65, so the keys go on from 9 to A.
        const QChar key = i < 9 ? QChar(u'1' + i) : QChar(i + 56);
        QString caption = TabCaption(i);
        caption.replace(u'&', QLatin1StringView("&&"));
        QAction* a = FTabMenu->addAction(QStringLiteral("&%1. %2").arg(key).arg(caption));
        a->setData(i);
        a->setCheckable(true);
        a->setChecked(i == FTabIndex);
    }
}

// Picking a checkable action toggles its mark, and SetTabIndex does nothing for the tab already
// active, so that mark would be lost. Setting the marks at each opening restores it.
void TKRTabSet::MenuPopup()
{
    for (QAction* a : FTabMenu->actions())
        a->setChecked(a->data().toInt() == FTabIndex);
}

void TKRTabSet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette pal = palette();
    // WA_OpaquePaintEvent means Qt clears nothing beforehand, so the whole area is filled even
    // without tabs.
    p.fillRect(rect(), KRColorToQColor(FColor, pal));
    const int n = int(FTabs.size());
    if (FFirstIndex < 0 || n == 0 || FTabWidth <= 0)
        return;
    const int x0 = TabsLeft();
    const int H = height();
    const int rowH = FTabImage.height() / 3;
    const QFontMetrics fm(font());
    p.setFont(font());
    for (int k = 0; k < FAvailWidth / FTabWidth; ++k) {
        const int i = FFirstIndex + k;
        if (i >= n)
            break;
        const int left = x0 + k * FTabWidth, right = x0 + (k + 1) * FTabWidth;
        const TKRDrawTabState state = i == FTabIndex ? dtsActive : i == FHotIndex ? dtsHot : dtsNormal;
        const TColor textColor = state == dtsActive ? FActiveColor : state == dtsHot ? FHotColor : FFontColor;
        const QRect tabRect(left, 0, right - left, H);
        if (OnDrawTab) {
            OnDrawTab(this, &p, i, tabRect, state);
        } else if (rowH > 0 && FTabImage.width() >= 15) {
            const int row = state == dtsActive ? 0 : state == dtsNormal ? 1 : 2;
            const int y = row * rowH;
            QImage piece;
            CopyPngRect(FTabImage, 0, y, 5, rowH, piece);
            p.drawImage(left, 0, piece);
            QImage middle;
            CopyPngRect(FTabImage, 5, y, 10, rowH, middle);
            // The last tile, at right - 15, overlaps the others to end where the cap begins. For a
            // tab from 0 to 72, tiles start at 5 to 55, the last covers 57 to 66 and the cap 67 to
            // 71.
            for (int x = left + 5; x < right - 10; x += 10)
                p.drawImage(x, 0, middle);
            p.drawImage(right - 15, 0, middle);
            QImage cap;
            CopyPngRect(FTabImage, FTabImage.width() - 5, y, 5, rowH, cap);
            p.drawImage(right - 5, 0, cap);
        }
        QRect text(QPoint(left + 7, 3), QPoint(right - 7 - 1, H - 1));
        // The active caption ends 17 pixels before the edge, clear of the close button, which
        // starts 16 before it when 12 pixels wide.
        if (state == dtsActive)
            text = QRect(QPoint(left + 7, 0), QPoint(right - 17 - 1, H - 1));
        p.setPen(KRColorToQColor(textColor, pal));
        if (text.width() > 0)
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       fm.elidedText(TabCaption(i).left(255), Qt::ElideRight, text.width()));
    }
}

void TKRTabSet::resizeEvent(QResizeEvent*)
{
    for (TKRPngButton* b : {FCloseButton, FMenuButton, FLeftScrollButton, FRightScrollButton})
        b->resize(b->width(), height());
    CalcTabWidth();
}

void TKRTabSet::mousePressEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        const int i = IndexOfTabAt(pt.x(), pt.y());
        if (i >= 0)
            SetTabIndex(i);
    }
    if (OnMouseDown)
        OnMouseDown(this, e->button(), pt.x(), pt.y());
}

void TKRTabSet::contextMenuEvent(QContextMenuEvent* e)
{
    bool handled = false;
    if (OnContextPopup)
        OnContextPopup(this, e->reason() == QContextMenuEvent::Mouse ? e->pos() : QPoint(-1, -1), handled);
    if (handled)
        e->accept();
    else
        QWidget::contextMenuEvent(e);
}

void TKRTabSet::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    const int i = IndexOfTabAt(pt.x(), pt.y());
    if (i != FHotIndex) {
        FHotIndex = i;
        update();
        QString hint;
        if (i >= 0)
            hint = TabData(i).isEmpty() ? FTabs[i] : TabData(i);
        setToolTip(hint);
        // A tip already on screen would keep the old tab's text, so it is replaced at once; an
        // empty hint hides it.
        if (QToolTip::isVisible())
            QToolTip::showText(e->globalPosition().toPoint(), hint, this);
    }
}

void TKRTabSet::leaveEvent(QEvent*)
{
    FHotIndex = -1;
    update();
}

void TKRTabSet::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        update();
}
