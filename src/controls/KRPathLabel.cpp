/*
 * Splits a path into levels, lays them out from left to right and turns mouse positions back into
 * levels or dividers. SetPath fills FLevels, Redraw(true) then sizes the label and works out
 * FDisplayWidth, and painting and hit testing both add up those widths, so a change of spacing
 * must be made in all of them. A level is reported on release through OnPathClick, while a press
 * on a divider fills the menu through OnGetDropDownList and runs it at once. Handlers may destroy
 * the label, so a QPointer is tested where more work follows such a call.
 */
#include "controls/KRPathLabel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QToolTip>
#include <algorithm>

namespace {

// Hands the level menu's entries to the label's measure and draw operations.
class TKRPathMenuStyle : public QProxyStyle {
public:
    explicit TKRPathMenuStyle(const TKRPathLabel* label) : FLabel(label) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        // The base style is asked first because its height is kept; the label replaces only the
        // width. Separators and other special entries stay as the base style measures them.
        QSize r = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            type == CT_MenuItem && mi && mi->menuItemType == QStyleOptionMenuItem::Normal)
            FLabel->MenuMeasureItem(mi->text, r);
        return r;
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* p,
                     const QWidget* widget) const override
    {
        if (const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            element == CE_MenuItem && mi && mi->menuItemType == QStyleOptionMenuItem::Normal) {
            FLabel->MenuDrawItem(*p, mi->rect, mi->text, mi->icon, mi->state.testFlag(State_Selected));
            return;
        }
        QProxyStyle::drawControl(element, option, p, widget);
    }

private:
    const TKRPathLabel* FLabel;
};

} // namespace

TKRPathLabel::TKRPathLabel(QWidget* parent)
    : QWidget(parent), FMenuStyle(std::make_unique<TKRPathMenuStyle>(this)), FLevelMenu(std::make_unique<QMenu>())
{
    // setStyle does not take ownership, so FMenuStyle has to stay alive as long as the menu uses
    // it.
    FLevelMenu->setStyle(FMenuStyle.get());
    // Without tracking, Qt sends move events only while a button is held, and nothing would light
    // up under the mouse.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(width(), 20);
    connect(FLevelMenu.get(), &QMenu::triggered, this, [this](QAction* a) { MenuClick(a); });
}

// Defined here because the header only declares QStyle, and the unique_ptr needs the complete type
// to delete it.
TKRPathLabel::~TKRPathLabel() = default;

int TKRPathLabel::TextWidth(const QString& s) const
{
    return QFontMetrics(font()).horizontalAdvance(s);
}

void TKRPathLabel::SetPath(const QString& path, TKRPathKind kind)
{
    // The old entries go first: MenuClick joins an entry's text to the current levels, so an entry
    // kept from the former path would give a wrong folder.
    ClearFolderListMenu();
    FLevels.clear();
    FDisplayWidth.clear();
    // These indexes refer to the old levels and may lie past the end of the new ones.
    FHotFolderIndex = FHotDividerIndex = FPressedFolderIndex = -1;
    FPathKind = kind;
    FDelimiter = kind == qpkShare ? u'\\' : u'/';
    if (!path.isEmpty()) {
        const QChar d = FDelimiter;
        qsizetype rest = 0; // index of the delimiter that starts the further levels
        if (kind == qpkShare) {
            // \\server\share is the root level, shown without its leading backslashes.
            qsizetype start = path.startsWith(QLatin1StringView("\\\\")) ? 2 : 0;
            qsizetype sep = path.indexOf(d, start);
            if (sep >= 0)
                sep = path.indexOf(d, sep + 1);
            if (sep < 0)
                sep = path.size();
            // "\\server\share\dir" gives "server\share" here, with `rest` on the backslash before
            // "dir". If the second separator is missing, the whole remainder becomes the root
            // level.
            FLevels << path.mid(start, sep - start);
            rest = sep;
        } else if (kind == qpkRemote && path.size() > 1 && path.startsWith(d)) {
            qsizetype sep = path.indexOf(d, 1);
            if (sep < 0)
                sep = path.size();
            // "/site/a/b" gives "site", with `rest` at 5, so the loop below adds "a" and "b".
            FLevels << path.mid(1, sep - 1);
            rest = sep;
        } else if (path.startsWith(d)) {
            FLevels << QString(d); // the root of the file system
            // The root's own "/" also starts the next level: "/home/user" becomes "/", "home",
            // "user", and "/" alone stays a single level.
            rest = 0;
        } else {
            qsizetype sep = path.indexOf(d, 1);
            if (sep < 0)
                sep = path.size();
            FLevels << path.left(sep);
            rest = sep;
        }
        // Each delimiter starts one more level; one at the very end adds none.
        while (rest < path.size()) {
            if (rest == path.size() - 1)
                break;
            qsizetype next = path.indexOf(d, rest + 1);
            if (next < 0)
                next = path.size();
            FLevels << path.mid(rest + 1, next - rest - 1);
            rest = next;
        }
    }
    Redraw(true);
}

// Joins levels 0 to `level` again. A level past the end counts as the last one, while a negative
// one or an empty path gives an empty string. A remote path comes back as "site/a", without its
// leading "/", which SetPath splits into the same levels.
QString TKRPathLabel::PathOfLevel(int level) const
{
    if (FLevels.isEmpty() || level < 0)
        return QString();
    level = std::min<int>(level, int(FLevels.size()) - 1);
    QString s = FLevels[0];
    for (int j = 1; j <= level; ++j) {
        if (j > 1 || FLevels[0] != QString(FDelimiter)) // no doubled "/" after the root
            s += FDelimiter;
        s += FLevels[j];
    }
    if (FPathKind == qpkShare)
        s.prepend(QLatin1StringView("\\\\"));
    return s;
}

int TKRPathLabel::DisplayWidth(int level) const
{
    return level >= 0 && level < int(FDisplayWidth.size()) ? FDisplayWidth[level] : 0;
}

// The 4 is 2 pixels on either side of the text. paintEvent advances `left` by the same amounts; if
// the two differed, clicks would miss the levels as drawn.
int TKRPathLabel::HeaderWidth() const
{
    int hw = 0;
    if (FShowHeaderImage)
        hw += FHeaderImage.width();
    if (FShowHeaderText)
        hw += TextWidth(FHeaderText) + 4;
    return hw;
}

// Each level is followed by a 16 pixel divider, and divider 0 stands before the first. Without a
// header and with a first level 40 wide, level 0 starts at 16 and level 1 at 72.
int TKRPathLabel::LevelStart(int i) const
{
    int s = HeaderWidth() + 16;
    for (int j = 0; j < i && j < int(FDisplayWidth.size()); ++j)
        s += FDisplayWidth[j] + 16;
    return s;
}

int TKRPathLabel::DividerLeft(int d) const
{
    // The menu of divider 0 opens at the label's left edge, under the header if there is one.
    if (d <= 0)
        return 0;
    int x = HeaderWidth();
    for (int j = 0; j < d && j < int(FDisplayWidth.size()); ++j)
        x += FDisplayWidth[j] + 16;
    return x;
}

// The left bound is excluded and the right one included, which matches GetDividerIndexAt: with
// level 0 starting at 16 and 40 wide, x 17 to 56 is the level, 57 to 72 is divider 1, and 73
// begins level 1. The height is ignored.
int TKRPathLabel::GetFolderIndexAt(int x, int) const
{
    for (int i = 0; i < int(FDisplayWidth.size()); ++i) {
        const int s = LevelStart(i);
        if (x > s && x <= s + FDisplayWidth[i])
            return i;
    }
    return -1;
}

int TKRPathLabel::GetDividerIndexAt(int x, int) const
{
    if (FLevels.isEmpty())
        return -1;
    const int hw = HeaderWidth();
    if (x > hw && x < hw + 16)
        return 0;
    for (int i = 0; i < int(FDisplayWidth.size()); ++i) {
        const int e = LevelStart(i) + FDisplayWidth[i];
        if (x > e && x <= e + 16)
            return i + 1;
    }
    return -1;
}

// Gives each level its text width plus 4. With FAutoSize off, levels are then shortened to the
// label's width: the first keeps its full width if others follow, and the middle ones give way
// before the last.
void TKRPathLabel::UpdateDisplayInfo()
{
    const int n = int(FLevels.size());
    FDisplayWidth.assign(n, 0);
    for (int i = 0; i < n; ++i)
        FDisplayWidth[i] = TextWidth(FLevels[i]) + 4;
    if (FAutoSize || n == 0)
        return;
    // A is the room after the header and divider 0. F and L below are the first and last level,
    // each with 4 pixels of margin and its 16 pixel divider.
    const int A = width() - HeaderWidth() - 16;
    const int F = TextWidth(FLevels[0]) + 20;
    if (n == 1) {
        if (F > A)
            FDisplayWidth[0] = A - 16;
        return;
    }
    if (n == 2) {
        if (F + TextWidth(FLevels[1]) + 20 > A)
            FDisplayWidth[1] = A - F - 16;
        return;
    }
    const int L = TextWidth(FLevels[n - 1]) + 20;
    const int m = n - 2;
    int free = A - F - L - 16 * m;
    auto need = [&](const char* s) { return (TextWidth(QLatin1StringView(s)) + 4) * m; };
    // The middle levels cannot all show "A...", so the last one gives up width. If "A..." is 20
    // wide, "..." 12 and "W" 10, two middle levels need 48, 32 and 28; with 40 free, "A..." is the
    // target. The chosen target needs more than `free`, so the last level can only shrink here.
    if (need("A...") > free) {
        const char* target = need("W") > free ? "W" : need("...") > free ? "..." : "A...";
        FDisplayWidth[n - 1] = A - F - (TextWidth(QLatin1StringView(target)) + 20) * m - 16;
        free = A - F - FDisplayWidth[n - 1] - 16 * m;
    }
    // Middle levels share what is left; narrow ones keep their width.
    int share = free / m;
    int k = 0;
    // Levels below an even share are taken out and the rest is divided again. With 120 free and
    // widths 20, 70 and 90, the share is 40; the 20 stays, and 100 for two levels gives 50 each.
    for (int i = 1; i <= m; ++i) {
        if (FDisplayWidth[i] < share)
            free -= FDisplayWidth[i];
        else
            ++k;
    }
    if (k > 0) {
        share = free / k;
        for (int i = 1; i <= m; ++i)
            if (FDisplayWidth[i] > share)
                FDisplayWidth[i] = share;
    }
}

// The 20 per level is the 4 of its margin and the 16 of its divider, so no level needs shortening
// at this width.
void TKRPathLabel::AdjustBounds()
{
    if (!FAutoSize)
        return;
    int w = HeaderWidth() + 16;
    for (const QString& level : FLevels)
        w += TextWidth(level) + 20;
    resize(w, QFontMetrics(font()).height() + 6);
}

void TKRPathLabel::Redraw(bool full)
{
    if (full) {
        // The size must be set first, as UpdateDisplayInfo reads width(). It is still called
        // afterwards because resize() sends no event when the size is unchanged and delays it
        // while the label is hidden.
        AdjustBounds();
        UpdateDisplayInfo();
    }
    update();
}

void TKRPathLabel::SetDividerColor(TColor c) { if (c != FDividerColor) { FDividerColor = c; update(); } }
void TKRPathLabel::SetHighlightColor(TColor c) { if (c != FHighlightColor) { FHighlightColor = c; update(); } }
void TKRPathLabel::SetLastFolderColor(TColor c) { if (c != FLastFolderColor) { FLastFolderColor = c; update(); } }
void TKRPathLabel::SetFocusBackColor(TColor c) { if (c != FFocusBackColor) { FFocusBackColor = c; update(); } }
void TKRPathLabel::SetColor(TColor c) { FColor = c; update(); }
void TKRPathLabel::SetFontColor(TColor c) { FFontColor = c; update(); }
void TKRPathLabel::SetLayout(TTextLayout l) { if (l != FLayout) { FLayout = l; update(); } }
void TKRPathLabel::SetAntiAlias(bool v) { if (v != FAntiAlias) { FAntiAlias = v; update(); } }
// From here on the setters change the layout and need a full Redraw; those above change only the
// look, so update() is enough.
void TKRPathLabel::SetAutoSize(bool v) { if (v != FAutoSize) { FAutoSize = v; Redraw(true); } }
void TKRPathLabel::SetShowHeaderText(bool v) { if (v != FShowHeaderText) { FShowHeaderText = v; Redraw(true); } }
void TKRPathLabel::SetShowHeaderImage(bool v) { if (v != FShowHeaderImage) { FShowHeaderImage = v; Redraw(true); } }
void TKRPathLabel::SetHeaderText(const QString& s) { FHeaderText = s; Redraw(true); }
void TKRPathLabel::SetHeaderImage(const QImage& img) { FHeaderImage = img; Redraw(true); }

void TKRPathLabel::SetTransparent(bool v)
{
    if (v == FTransparent)
        return;
    FTransparent = v;
    // The attribute promises Qt that every pixel gets painted. A transparent label leaves its
    // background alone, so Qt must draw what lies beneath it first.
    setAttribute(Qt::WA_OpaquePaintEvent, !v);
    update();
}

// Four rows of 7, 5, 3 and 1 pixels form a triangle pointing down. It marks divider 0 only; the
// others are the chevrons drawn in paintEvent.
void TKRPathLabel::DrawDivider(QPainter& p, int x, bool highlighted, int y)
{
    const QPen saved = p.pen();
    p.setPen(KRColorToQColor(highlighted ? FHighlightColor : FDividerColor, palette()));
    for (int k = 0; k < 4; ++k)
        p.drawLine(x + k, y + k, x + 6 - k, y + k); // (x + 7 - k) not drawn
    p.setPen(saved);
}

void TKRPathLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette pal = palette();
    if (!FTransparent)
        p.fillRect(rect(), KRColorToQColor(FColor, pal));
    const int n = int(FLevels.size());
    // Without levels only the background is painted, so the header does not show either.
    if (n == 0)
        return;
    const QFontMetrics fm(font());
    const int th = fm.height();
    const int W = width(), H = height();
    int top = 0;
    if (FLayout == tlCenter)
        top += (H - th) / 2;
    else if (FLayout == tlBottom)
        top = H - th;
    int left = 0;
    if (FShowHeaderImage && !FHeaderImage.isNull()) {
        p.drawImage(0, 0, FHeaderImage);
        left += FHeaderImage.width();
    }
    if (FShowHeaderText) {
        left += 2;
        p.setPen(KRColorToQColor(FFontColor, pal));
        p.drawText(QRect(left, top, std::max(W - left, 0), H - top), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   fm.elidedText(FHeaderText, Qt::ElideRight, std::max(W - left, 0)));
        left += fm.horizontalAdvance(FHeaderText) + 2;
    }
    const int divider0 = left;
    left += 16;
    const QColor divider = KRColorToQColor(FDividerColor, pal);
    const QColor focus = KRColorToQColor(FFocusBackColor, pal);
    for (int i = 0; i < n && i < int(FDisplayWidth.size()); ++i) {
        const int right = left + FDisplayWidth[i];
        const bool hot = i == FHotFolderIndex;
        const bool last = i == n - 1;
        if (hot) {
            // The hot level's background reaches between the chevrons on either side.
            QPainterPath area;
            // `left` is 16 past the previous level's right edge, so left - 14 and left - 6 are the
            // start and tip of that level's chevron. The first level has no chevron before it and
            // its area starts at divider 0.
            const int from = i == 0 ? divider0 : left - 14;
            area.moveTo(from, 0);
            area.lineTo(right + 2, 0);
            area.lineTo(right + 10, H / 2);
            area.lineTo(right + 2, H);
            area.lineTo(from, H);
            if (i > 0)
                area.lineTo(left - 6, H / 2);
            area.closeSubpath();
            p.fillPath(area, focus);
        }
        // Smoothing is for the slanted lines only and is switched off again before the text.
        p.setRenderHint(QPainter::Antialiasing, true);
        QColor chevron = divider;
        chevron.setAlpha(144);
        p.setPen(QPen(chevron, 1));
        p.drawLine(QPointF(right + 2, 0), QPointF(right + 10, H / 2 + 1));
        p.drawLine(QPointF(right + 2, H), QPointF(right + 10, H / 2));
        if (hot) {
            QColor edge = focus;
            edge.setAlpha(204);
            p.setPen(QPen(edge, 1));
            if (!last) {
                p.drawLine(QPointF(right + 1, 0), QPointF(right + 9, H / 2 + 1));
                p.drawLine(QPointF(right + 1, H), QPointF(right + 9, H / 2));
            }
            if (i > 0) {
                p.drawLine(QPointF(left - 13, 0), QPointF(left - 5, H / 2 + 1));
                p.drawLine(QPointF(left - 13, H), QPointF(left - 5, H / 2));
            }
        }
        p.setRenderHint(QPainter::Antialiasing, false);
        // The last level keeps its own colour even under the mouse, and it does not shift when
        // pressed.
        const TColor textColor = last ? FLastFolderColor : hot ? FHighlightColor : FFontColor;
        p.setPen(KRColorToQColor(textColor, pal));
        const int shift = (i == FPressedFolderIndex && !last) ? 1 : 0;
        const int tw = right - (left + 2);
        // In a narrow label UpdateDisplayInfo can leave a width of zero or less; such a level gets
        // no text.
        if (FDisplayWidth[i] > 0 && tw > 0) {
            const QString text = fm.elidedText(FLevels[i].left(259), Qt::ElideRight, tw);
            p.drawText(QRect(left + 2 + shift, top + shift, tw, std::max(H - top, 0)),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        }
        left += FDisplayWidth[i] + 16;
    }
    // Drawn last because the hot background of the first level covers divider 0 as well.
    DrawDivider(p, divider0 + 4, FHotDividerIndex == 0, (th - 4) / 2 + top + 2);
}

void TKRPathLabel::resizeEvent(QResizeEvent*)
{
    // With FAutoSize off the new width decides how far the levels are shortened.
    UpdateDisplayInfo();
}

void TKRPathLabel::ClearFolderListMenu()
{
    FLevelMenu->clear();
}

void TKRPathLabel::FillFolderListMenu(int d)
{
    ClearFolderListMenu();
    std::vector<TKRPathMenuEntry> list;
    if (OnGetDropDownList) {
        // Dividers 0 and 1 both pass the path of level 0; the handler tells them apart by the
        // index.
        const QString apath = PathOfLevel(d <= 0 ? 0 : d - 1);
        QPointer<TKRPathLabel> self(this);
        OnGetDropDownList(this, d, apath, list);
        if (!self)
            return;
    }
    for (const TKRPathMenuEntry& e : list) {
        QAction* a = FLevelMenu->addAction(e.Icon, e.Caption);
        // Set explicitly, since the application or platform may hide icons in menus by default.
        a->setIconVisibleInMenu(!e.Icon.isNull());
        if (!e.Path.isEmpty())
            a->setData(e.Path);
    }
    // MenuClick reads this number to know which level an entry without a path of its own belongs
    // to.
    FLevelMenu->setProperty("divider", d);
}

void TKRPathLabel::DropDownMenu(int d)
{
    if (GetPath().isEmpty())
        return;
    QPointer<TKRPathLabel> self(this);
    FillFolderListMenu(d);
    if (!self)
        return;
    // This runs until the menu closes, and the label may be gone by then, so no member is touched
    // after it.
    KRExecPopupMenu(this, FLevelMenu.get(), mapToGlobal(QPoint(DividerLeft(d), height())), 0);
}

void TKRPathLabel::MenuMeasureItem(const QString& caption, QSize& size) const
{
    // The 28 is the 24 before the caption (4, a 16 pixel icon, 4) and 4 after it. The mnemonic
    // flag keeps a "&" marker from being counted, as MenuDrawItem does not draw it.
    size.setWidth(FLevelMenu->fontMetrics().size(Qt::TextShowMnemonic | Qt::TextSingleLine, caption).width() + 28);
}

void TKRPathLabel::MenuDrawItem(QPainter& p, const QRect& r, const QString& caption, const QIcon& icon, bool selected) const
{
    p.save();
    p.fillRect(r, selected ? QColor(0x80, 0x80, 0x80) : QColor(Qt::white));
    if (!icon.isNull())
        icon.paint(&p, QRect(r.left() + 4, r.top() + (r.height() - 16) / 2, 16, 16));
    p.setPen(selected ? QColor(Qt::white) : QColor(0x0A, 0x0A, 0x0A));
    p.drawText(r.adjusted(24, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, caption);
    p.restore();
}

// Turns the chosen entry into a path: its stored path if it has one, its text alone for divider 0,
// otherwise its text below the level before the divider. "home" at divider 1 of "/home/user" gives
// "/home", the root's "/" not being doubled; "user" at divider 2 gives "/home/user".
void TKRPathLabel::MenuClick(QAction* action)
{
    if (!OnPathClick || !action)
        return;
    const int d = FLevelMenu->property("divider").toInt();
    QString path;
    if (action->data().isValid()) {
        path = action->data().toString();
    } else if (d == 0) {
        path = action->text();
    } else {
        path = PathOfLevel(d - 1);
        if (!path.isEmpty() && !path.endsWith(FDelimiter))
            path += FDelimiter;
        path += action->text();
    }
    // Called last with a path already copied out: a handler that calls SetPath clears the menu and
    // can delete `action`.
    OnPathClick(this, path);
}

void TKRPathLabel::mousePressEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    QPointer<TKRPathLabel> self(this);
    if (e->button() == Qt::LeftButton) {
        const int d = GetDividerIndexAt(pt.x(), pt.y());
        if (d >= 0) {
            // Holds the divider's number only while its menu is open, so DropDividerIndex()
            // answers -1 at other times.
            FDropDividerIndex = d;
            DropDownMenu(d);
            if (!self)
                return;
            FDropDividerIndex = -1;
        }
        // A press only marks the level; mouseReleaseEvent reports it. Off every level this gives
        // -1, which clears an older mark.
        const int level = GetFolderIndexAt(pt.x(), pt.y());
        if (level != FPressedFolderIndex) {
            FPressedFolderIndex = level;
            update();
        }
    }
    if (OnMouseDown)
        OnMouseDown(this, e->button(), pt.x(), pt.y());
}

void TKRPathLabel::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    bool changed = false;
    const int level = GetFolderIndexAt(pt.x(), pt.y());
    if (level != FHotFolderIndex) {
        FHotFolderIndex = level;
        // The hint gives the full path up to this level, which helps where its text is shortened.
        setToolTip(level >= 0 ? PathOfLevel(level) : QString());
        // A hint already on screen follows the level under the mouse.
        if (QToolTip::isVisible())
            QToolTip::showText(e->globalPosition().toPoint(), toolTip(), this);
        changed = true;
    }
    const int d = GetDividerIndexAt(pt.x(), pt.y());
    if (d != FHotDividerIndex) {
        FHotDividerIndex = d;
        changed = true;
    }
    if (changed)
        update();
}

void TKRPathLabel::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    QPointer<TKRPathLabel> self(this);
    if (e->button() == Qt::LeftButton && FPressedFolderIndex >= 0) {
        // The mark is copied and cleared before the handler runs, as it may set another path or
        // destroy the label.
        const int pressed = FPressedFolderIndex;
        FPressedFolderIndex = -1;
        update();
        // Releasing over another level, or beside them all, cancels the click.
        if (GetFolderIndexAt(pt.x(), pt.y()) == pressed && OnPathClick)
            OnPathClick(this, PathOfLevel(pressed));
        if (!self)
            return;
    }
    if (OnMouseUp)
        OnMouseUp(this, e->button(), pt.x(), pt.y());
}

// FPressedFolderIndex is left alone, since a press in progress still gets its release.
void TKRPathLabel::leaveEvent(QEvent*)
{
    FHotFolderIndex = -1;
    FHotDividerIndex = -1;
    update();
}

void TKRPathLabel::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Both the level widths and the automatic height come from the font, so repainting alone would
    // leave them stale.
    if (e->type() == QEvent::FontChange)
        Redraw(true);
}
