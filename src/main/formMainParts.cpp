/*
 * Draws and drives a skinned main menu: a bar of caption buttons that open popup menus, a splitter
 * handle that reports drag offsets through callbacks, and a proxy style that paints the popups
 * themselves. The bar works out button positions from caption widths whenever it needs them, so
 * painting, hit testing, popup placement and the trailing widget agree without stored rectangles.
 * In the style, measuring and painting share the same caption splitting and column width, so an
 * item gets the room its parts are later drawn in. Skin colours are read at each paint, with fixed
 * fallbacks while no skin is loaded.
 */
#include "main/formMainParts.h"

#include "controls/KRControlTypes.h"
#include "main/formMain.h"
#include "settings/Skin.h"
#include "shell/Common.h"

#include <QMenu>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QCursor>
#include <QPainter>
#include <QStyleOption>
#include <QStyleOptionMenuItem>

namespace {

// Takes a pointer to member, so a caller names the skin field once and the null test on GlobalSkin
// stays in one place.
QColor skinColor(TColor TKRFileSkin::*member, TColor fallback)
{
    return KRColorToQColor(GlobalSkin ? GlobalSkin->*member : fallback);
}

} // namespace

// ---- menu bar ----------------------------------------------------------------------------

TKRMainMenuBar::TKRMainMenuBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tbMainMenu"));
    // Without tracking, Qt sends move events only while a button is held, and hovering could not
    // light a caption.
    setMouseTracking(true);
    // Qt no longer clears the background first, so paintEvent has to fill the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Captions and menus are parallel lists, and one index serves both. A null menu is still appended
// to keep them in step; its button is painted but DropDown ignores it.
void TKRMainMenuBar::AddButton(const QString& caption, QMenu* menu)
{
    FCaptions << caption;
    FMenus << menu;
    if (menu)
        menu->installEventFilter(this);
    updateGeometry();
    PlaceTrailingWidget();
    update();
}

// A null widget just detaches the bar from its trailing widget. Reparenting hides a widget in Qt,
// so it has to be shown afterwards, and eventFilter places it again on that Show event.
void TKRMainMenuBar::SetTrailingWidget(QWidget* widget)
{
    FTrailing = widget;
    if (!widget)
        return;
    widget->setParent(this);
    widget->installEventFilter(this);
    PlaceTrailingWidget();
}

void TKRMainMenuBar::PlaceTrailingWidget()
{
    if (!FTrailing)
        return;
    // With no buttons the index is -1, ButtonRect returns a null rectangle and the widget starts
    // at 0. Otherwise it starts 4 pixels past the last button: a button covering 0 to 39 puts it
    // at 44.
    const QRect last = ButtonRect(int(FCaptions.size()) - 1);
    const int x = last.isNull() ? 0 : last.right() + 1 + 4;
    // The width is the larger of the size hint and the measured text plus 12. A widget without a
    // "text" property yields an empty string, so the size hint normally decides.
    const int textWidth = FTrailing->fontMetrics().horizontalAdvance(FTrailing->property("text").toString()) + 12;
    FTrailing->setGeometry(x, 0, std::max(FTrailing->sizeHint().width(), textWidth), height());
}

void TKRMainMenuBar::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    PlaceTrailingWidget();
}

bool TKRMainMenuBar::event(QEvent* e)
{
    // A new text or font of the trailing widget asks the bar for room again.
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::FontChange)
        PlaceTrailingWidget();
    return QWidget::event(e);
}

QSize TKRMainMenuBar::sizeHint() const
{
    return {200, qMax(19, fontMetrics().height() + 6)};
}

// Adds up the widths of the buttons before the index, each being its caption without '&' plus 8
// pixels. Text widths of 30 and 40 give a first button at 0, 38 wide, and a second at 38, 48 wide.
// An index out of range gives a null rectangle, which callers rely on.
QRect TKRMainMenuBar::ButtonRect(int index) const
{
    int x = 0;
    for (int i = 0; i < FCaptions.size(); ++i) {
        QString plain = FCaptions[i];
        plain.remove(u'&');
        const int w = fontMetrics().horizontalAdvance(plain) + 8;
        if (i == index)
            return {x, 0, w, height()};
        x += w;
    }
    return {};
}

int TKRMainMenuBar::ButtonAt(QPoint p) const
{
    for (int i = 0; i < FCaptions.size(); ++i)
        if (ButtonRect(i).contains(p))
            return i;
    return -1;
}

// Accepts the -1 that ButtonAt returns for a click beside the buttons and does nothing, as for a
// button without a menu.
void TKRMainMenuBar::DropDown(int index)
{
    if (index < 0 || index >= FMenus.size() || !FMenus[index])
        return;
    const QRect r = ButtonRect(index);
    // bottomLeft() is still inside the button, so one more pixel down puts the popup directly
    // beneath it.
    FMenus[index]->popup(mapToGlobal(r.bottomLeft() + QPoint(0, 1)));
    update();
}

// Compares the letter after the first '&' without regard to case. The first matching button wins,
// a '&' at the very end is skipped, and -1 means no match.
int TKRMainMenuBar::AcceleratorButton(QChar letter) const
{
    for (int i = 0; i < FCaptions.size(); ++i) {
        const qsizetype amp = FCaptions[i].indexOf(u'&');
        if (amp >= 0 && amp + 1 < FCaptions[i].size() && FCaptions[i][amp + 1].toUpper() == letter.toUpper())
            return i;
    }
    return -1;
}

void TKRMainMenuBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), KRColorToQColor(Color));
    // An index from the callback overrides the mouse; only -1 lets the hovered button light up.
    const int hotMenu = HotMenuIndex ? HotMenuIndex() : -1;
    for (int i = 0; i < FCaptions.size(); ++i) {
        const QRect r = ButtonRect(i);
        const bool lit = Tag == 0 && ((hotMenu == -1 && FHot == i) || hotMenu == i);
        if (lit) {
            p.fillRect(r, KRColorToQColor(MainOverBack));
            p.setPen(KRColorToQColor(MainOver));
        } else {
            p.setPen(KRColorToQColor(MainText));
        }
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, FCaptions[i]);
    }
    // A non-zero Tag suppresses the highlight for a single paint, then normal lighting resumes.
    Tag = 0;
    const QString search = QuickSearchText ? QuickSearchText() : QString();
    if (!search.isEmpty()) {
        p.setPen(KRColorToQColor(SearchText));
        p.drawText(rect().adjusted(0, 0, -10, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                   search.toUpper());
    }
}

void TKRMainMenuBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        DropDown(ButtonAt(e->position().toPoint()));
}

void TKRMainMenuBar::mouseMoveEvent(QMouseEvent* e)
{
    const int hot = ButtonAt(e->position().toPoint());
    // Repaints only when the pointer crosses into another button, not on each move.
    if (hot != FHot) {
        FHot = hot;
        update();
    }
}

// Watches the trailing widget for events that change its place, and the bar's menus for Left and
// Right, which switch to the neighbouring menu.
bool TKRMainMenuBar::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == FTrailing && (e->type() == QEvent::Show || e->type() == QEvent::FontChange))
        PlaceTrailingWidget();
    if (e->type() == QEvent::KeyPress) {
        const int index = int(FMenus.indexOf(qobject_cast<QMenu*>(watched)));
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (index >= 0 && (key == Qt::Key_Left || key == Qt::Key_Right)) {
            QMenu* menu = FMenus[index];
            if (key == Qt::Key_Right && menu->activeAction() && menu->activeAction()->menu())
                return false; // into the submenu
            const int n = int(FMenus.size());
            // Left adds n - 1 instead of subtracting 1, because % on a negative number stays
            // negative in C++. With 5 menus, Left from 0 gives 4 and Right from 4 gives 0.
            const int next = (index + (key == Qt::Key_Right ? 1 : n - 1)) % n;
            menu->hide();
            DropDown(next);
            // Marks the first visible entry that is no separator, so the keyboard can go on from
            // there. The neighbour may be null, hence the test.
            if (QMenu* m = FMenus[next]; m && !m->actions().isEmpty()) {
                for (QAction* a : m->actions())
                    if (!a->isSeparator() && a->isVisible()) {
                        m->setActiveAction(a);
                        break;
                    }
            }
            // Consumes the key, so the menu just hidden does not act on it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TKRMainMenuBar::MenuClosed()
{
    // An open popup takes the mouse, so the bar may have missed moves and its hover index can be
    // stale. It is worked out afresh from the real cursor position.
    const QPoint at = mapFromGlobal(QCursor::pos());
    FHot = rect().contains(at) ? ButtonAt(at) : -1;
    update();
}

void TKRMainMenuBar::leaveEvent(QEvent*)
{
    FHot = -1;
    update();
}

// ---- drag bar ----------------------------------------------------------------------------

TKRDragBar::TKRDragBar(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::SplitHCursor);
}

void TKRDragBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!Image.isNull())
        p.drawImage(rect(), Image);
    else
        p.fillRect(rect(), KRColorToQColor(Color));
}

void TKRDragBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // Global coordinates keep the offset right even if the bar itself moves during the drag.
    FStartX = int(e->globalPosition().x());
    FDragging = true;
    if (OnDragStart)
        OnDragStart();
}

void TKRDragBar::mouseMoveEvent(QMouseEvent* e)
{
    // Passes the distance from the press point, not from the last move: a press at 300 followed by
    // moves to 310 and 325 reports 10, then 25.
    if (FDragging && (e->buttons() & Qt::LeftButton) && OnDrag)
        OnDrag(int(e->globalPosition().x()) - FStartX);
}

void TKRDragBar::mouseReleaseEvent(QMouseEvent*)
{
    if (FDragging && OnDragEnd)
        OnDragEnd();
    FDragging = false;
}

// ---- menu captions and style ---------------------------------------------------------------

TKRMenuCaption SplitMenuCaption(const QString& caption)
{
    TKRMenuCaption c;
    QString label = caption;
    // This looks for a backslash followed by the letter t, two characters, which is why 2 are
    // skipped below. It takes precedence over a real tab, which is one character.
    const qsizetype bt = caption.indexOf(QLatin1String("\\t"));
    const qsizetype tab = caption.indexOf(u'\t');
    const qsizetype cut = bt >= 0 ? bt : tab;
    if (cut >= 0) {
        label = caption.left(cut);
        c.Shortcut = caption.mid(cut + (bt >= 0 ? 2 : 1)).left(512);
    }
    if (label.size() >= 3 && label[0] == u'&' && label[2] == u'.') {
        c.Prefix = label.left(3);
        c.Label = label.mid(label.size() > 3 && label[3] == u' ' ? 4 : 3);
    } else {
        c.Label = label;
    }
    return c;
}

namespace {
constexpr int kLabelLeft = 16; // the tick's room
constexpr int kLabelGap = 12;  // between a label and the shortcut column
constexpr int kArrowRoom = 18; // a submenu's arrow, drawn inside the column
// The same room is kept whether or not an item has a prefix, so labels line up down the menu.
int prefixWidth(const QFontMetrics& fm) { return fm.horizontalAdvance(QStringLiteral("W. ")) + 2; }
// Scanning the whole menu gives its items the same width, so their columns join into one unbroken
// strip.
int columnWidth(const QStyleOptionMenuItem& mi, const QFontMetrics& fm)
{
    // The widest shortcut text among the menu's items (8 pixels at the least) and 14 more.
    if (const auto* menu = qobject_cast<const QMenu*>(mi.styleObject)) {
        int widest = 8;
        for (const QAction* a : menu->actions())
            if (!a->isSeparator() && a->isVisible())
                widest = std::max(widest, fm.horizontalAdvance(SplitMenuCaption(a->text()).Shortcut));
        return std::max(widest + 14, kArrowRoom);
    }
    // An item measured on its own: room for any key text.
    const int min = fm.horizontalAdvance(QStringLiteral("  Shift+Alt+Enter  "));
    return qMax(qMax(mi.reservedShortcutWidth, 0) + 14, qMax(min, kArrowRoom));
}
// Gives the label as it appears on screen, for measuring. "&&" is parked as \x01 while single
// marks are removed, so "Save && E&xit" becomes "Save & Exit".
QString plainLabel(const QString& label)
{
    QString t = label;
    t.replace(QLatin1String("&&"), QLatin1String("\x01"));
    t.remove(u'&');
    t.replace(u'\x01', u'&');
    return t;
}
} // namespace

// The 16 x 16 tick pictures of ticked items ("CHECK") and ticked radio items ("RCHECK"): their
// white pixels are the mark.
static const char* const kCheckImage[] = {
    "16 16 2 1", ". c #000000", "# c #FFFFFF",
    "................", "................", "................", "................",
    "...........#....", "..........##....", "....#....###....", "....##..###.....",
    "....##.###......", ".....####.......", "......##........", "................",
    "................", "................", "................", "................"};
static const char* const kRadioCheckImage[] = {
    "16 16 2 1", ". c #000000", "# c #FFFFFF",
    "................", "................", "................", "................",
    "................", ".......##.......", "......####......", ".....######.....",
    ".....######.....", "......####......", ".......##.......", "................",
    "................", "................", "................", "................"};

QImage MenuTickImage(bool radio, const QColor& color)
{
    // The loop below reads scan lines as QRgb, which needs 32 bits per pixel.
    QImage image = QImage(radio ? kRadioCheckImage : kCheckImage).convertToFormat(QImage::Format_ARGB32);
    // The pure white pixels take the text colour; everything else lets the item show through.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = (line[x] & 0xFFFFFF) == 0xFFFFFF ? color.rgba() : qRgba(0, 0, 0, 0);
    }
    return image;
}

// Places the column against the right edge and gives the label what remains. For an item 200 wide
// at 0, a column of 60 and a prefix room of 20, the column starts at 140 and the label at 36 with
// width 140 - 12 - 36 = 92, never below 0.
TKRMenuItemLayout MenuItemLayout(const QStyleOptionMenuItem& mi)
{
    const QFontMetrics fm(mi.font);
    const QRect r = mi.rect;
    const int w = columnWidth(mi, fm);
    TKRMenuItemLayout l;
    l.Column = QRect(r.right() - w + 1, r.top(), w, r.height());
    const int left = r.left() + kLabelLeft + prefixWidth(fm);
    l.Label = QRect(left, r.top(), qMax(0, l.Column.left() - kLabelGap - left), r.height());
    return l;
}

// Sums the same parts MenuItemLayout subtracts, so a change in one needs the other: 16 + 20 + 92 +
// 12 + 60 = 200.
int MenuItemWidth(const QStyleOptionMenuItem& mi)
{
    const QFontMetrics fm(mi.font);
    const TKRMenuCaption c = SplitMenuCaption(mi.text);
    return kLabelLeft + prefixWidth(fm) + fm.horizontalAdvance(plainLabel(c.Label)) + kLabelGap + columnWidth(mi, fm);
}

TKRMenuStyle::TKRMenuStyle() : QProxyStyle() {}

int TKRMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == PM_MenuPanelWidth)
        return 3;
    if (metric == PM_MenuHMargin || metric == PM_MenuVMargin)
        return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void TKRMenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    if (element == PE_FrameMenu || element == PE_PanelMenu) {
        const QRect r = option->rect;
        painter->fillRect(r, skinColor(&TKRFileSkin::MBack, 0x202020));
        painter->setPen(skinColor(&TKRFileSkin::MBorder, 0x808080));
        // A one pixel pen draws on the far side of the right and bottom edges, so the rectangle
        // shrinks by one to keep the border inside.
        painter->drawRect(r.adjusted(0, 0, -1, -1));
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QSize TKRMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                     const QWidget* widget) const
{
    const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuItem || !mi)
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    const QFontMetrics fm(mi->font);
    // Separators keep the width Qt proposes and need only a fixed height; drawControl puts their
    // line at 4 of these 9 pixels.
    if (mi->menuItemType == QStyleOptionMenuItem::Separator)
        return {size.width(), 9};
    return {MenuItemWidth(*mi), fm.height() + 6};
}

void TKRMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !mi) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The pen is changed below on a painter the caller goes on using, so each way out has to
    // restore it.
    painter->save();
    const QRect r = mi->rect;
    // A disabled item is not lit even when it is the current one.
    const bool selected = (mi->state & State_Selected) && (mi->state & State_Enabled);
    const QColor back = skinColor(&TKRFileSkin::MBack, 0x202020);
    QColor text = selected ? skinColor(&TKRFileSkin::MOver, 0xFFFFFF) : skinColor(&TKRFileSkin::MText, 0xE0E0E0);
    painter->fillRect(r, back);
    // Reaches 2 pixels past the item on both sides, into the 3 pixel panel width from pixelMetric,
    // leaving the outermost pixel to the border.
    if (selected)
        painter->fillRect(r.adjusted(-2, 0, 2, 0), skinColor(&TKRFileSkin::MHighlight, 0x804000));
    const QFontMetrics fm(mi->font);
    const TKRMenuItemLayout layout = MenuItemLayout(*mi);
    const QRect column = layout.Column;

    const QColor columnBack = skinColor(&TKRFileSkin::MRBack, 0x303030);
    if (mi->menuItemType == QStyleOptionMenuItem::Separator) {
        // The line four pixels down, and the shortcut column goes on through it.
        painter->setPen(skinColor(&TKRFileSkin::MDivider, 0x606060));
        painter->drawLine(r.left() + 8, r.top() + 4, r.right() - 4, r.top() + 4);
        painter->fillRect(column, columnBack);
        painter->restore();
        return;
    }
    // Must come before the tick is made, since the tick takes the text colour.
    if (!(mi->state & State_Enabled))
        text = skinColor(&TKRFileSkin::MDisabled, 0x808080);
    if (mi->checked) {
        const QImage tick = MenuTickImage(mi->checkType == QStyleOptionMenuItem::Exclusive, text);
        painter->drawImage(r.left(), r.top() + (r.height() - tick.height()) / 2, tick);
    }
    const TKRMenuCaption c = SplitMenuCaption(mi->text);
    painter->setPen(text);
    const int flags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine | Qt::TextShowMnemonic;
    if (!c.Prefix.isEmpty())
        painter->drawText(QRect(r.left() + 16, r.top(), layout.Label.left() - r.left() - 16, r.height()), flags, c.Prefix);
    painter->drawText(layout.Label, flags, c.Label);
    // Filled after the label, so a label that runs too long is covered by the column; the shortcut
    // and arrow then go on top.
    painter->fillRect(column, columnBack);
    const QColor columnText = selected ? skinColor(&TKRFileSkin::MROver, 0xFFFFFF) : skinColor(&TKRFileSkin::MRText, 0xA0A0A0);
    if (!c.Shortcut.isEmpty()) {
        painter->setPen(columnText);
        painter->drawText(column.adjusted(0, 0, -4, 0), Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine,
                          c.Shortcut);
    }
    // Every item with a submenu shows its mark, in the column's text colours so that it reads on
    // any skin's column, lit or not.
    if (mi->menuItemType == QStyleOptionMenuItem::SubMenu) {
        painter->setPen(mi->state & State_Enabled ? columnText : text);
        painter->drawText(QRect(r.right() - 18, r.top() + 2, 18, r.height() - 2), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          QStringLiteral(">"));
    }
    painter->restore();
}
