/*
 * Shows a folder tree in columns, one per level, where a first child stands on the same row as its
 * parent and later siblings begin new rows. ItemsChanged numbers the rows after a change in the
 * model, and scrolling, painting and hit tests all work from those numbers together with TopItem,
 * TopRow and LeftOffset. CalculateParams must have set the sizes before any of them runs. Keys,
 * mouse and typed search move FFocused, scroll it into view and report through OnChange.
 * FSettingScroll tells scroll bar changes made by the code from the user's.
 */
#include "controls/KRFolderTreeView.h"

#include "platform/Paths.h"
#include "shell/KRShellUtils.h"

#include <QApplication>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace {

QColor Qc(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The 9 x 9 button of a node: an opaque white box in a grey frame with a black minus, and a
// plus for a collapsed node.  Opaque, so the lines that meet at a button do not cross its sign.
QImage MakeButtonImage(bool expanded)
{
    QImage image(9, 9, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(0x80, 0x80, 0x80));
    // Qt draws an outline one pixel larger than the given size, so 8 covers the full 9 pixels. The
    // signs run from 2 to 6 and cross at the centre, 4.
    p.drawRect(0, 0, 8, 8);
    p.setPen(Qt::black);
    p.drawLine(2, 4, 6, 4);
    if (!expanded)
        p.drawLine(4, 2, 4, 6);
    return image;
}

// Keeps the characters of name that fit in room with the last of them replaced by "~"; at
// least the "~" stays.
QString CutName(const QFontMetrics& fm, const QString& name, int room)
{
    if (fm.horizontalAdvance(name) <= room)
        return name;
    int n = name.size();
    // The width is measured again for each shorter text, "~" included. With no room at all, or a
    // negative one, n ends at 0.
    while (n > 0 && fm.horizontalAdvance(name.left(n) + u'~') > room)
        --n;
    return name.left(n) + u'~';
}

} // namespace

// --- TKRCustomFolderTreeView ----------------------------------------------------------------

TKRCustomFolderTreeView::TKRCustomFolderTreeView(QWidget* parent)
    : QAbstractScrollArea(parent), Items(std::make_unique<TKRTreeItems>(this))
{
    setObjectName(QStringLiteral("TreeView"));
    Items->OnChange = [this](TKRTreeItems* sender) { ItemsChanged(sender); };
    resize(350, 350);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Qt no longer erases the viewport before a paint, so paintEvent fills the background itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Always shown, so the viewport's width does not jump when rows come or go.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FFolderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    FDriveIcon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    PlusBitmap = MakeButtonImage(false);
    MinusBitmap = MakeButtonImage(true);
    // valueChanged also fires when this class moves the bar. The flag keeps such a change from
    // coming back as a scroll.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (!FSettingScroll)
            ScrollToRow(v);
    });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (!FSettingScroll && v != LeftOffset) {
            LeftOffset = v;
            viewport()->update();
        }
    });
    // Gives RowHeight its first value; the row arithmetic divides by it.
    CalculateParams();
}

// Items is destroyed after this body, with the view already half gone. Clearing both links first
// keeps the model from calling back into it.
TKRCustomFolderTreeView::~TKRCustomFolderTreeView()
{
    Items->View = nullptr;
    Items->OnChange = nullptr;
}

void TKRCustomFolderTreeView::SetUserColumnWidth(int width)
{
    if (width == FUserColumnWidth)
        return;
    // 0 or less means a width derived from the font; anything else is at least 50. So -5 becomes 0
    // and 30 becomes 50.
    FUserColumnWidth = width <= 0 ? 0 : std::max(width, 50);
    Redraw();
}

void TKRCustomFolderTreeView::SetRootLabel(const QString& label)
{
    FRootLabel = label;
    viewport()->update();
}

void TKRCustomFolderTreeView::SetShowIcon(bool show)
{
    if (show != FShowIcon) {
        FShowIcon = show;
        viewport()->update();
    }
}

QString TKRCustomFolderTreeView::GetRootName() const
{
    if (!Items->Root)
        return QString();
    QString name = Items->Root->Name;
    // "/mnt/disk/" becomes "/mnt/disk", while a lone "/" keeps its slash.
    while (name.size() > 1 && name.endsWith(u'/'))
        name.chop(1);
    return quaneShell::DriveShortName(name);
}

void TKRCustomFolderTreeView::CalculateParams()
{
    const QFontMetrics fm(font());
    // At least 16, the height of an icon. A font 15 high gives rows of 19, one 10 high gives 16.
    RowHeight = std::max(fm.height() + 4, 16);
    // pointSize is -1 for a font sized in pixels, and 8 then stands in, which makes a column 8 *
    // 10 + 20 = 100 wide.
    const int points = font().pointSize() > 0 ? font().pointSize() : 8;
    ColumnWidth = FUserColumnWidth ? FUserColumnWidth : points * 10 + 20;
    // The 12 pixels left free match the strip before a node in which DrawItem places its button.
    NameWidth = ColumnWidth - 12;
    const QString rootName = GetRootName();
    RootColumnWidth = rootName.isEmpty() ? 50 : fm.horizontalAdvance(rootName) + 36;
    // Whole rows alone count: a viewport 100 high with rows of 19 has 5. paintEvent draws one row
    // more for the part left over.
    VisibleRows = viewport()->height() / RowHeight;
}

// The sizes come first, because the scroll range is computed from them.
void TKRCustomFolderTreeView::Redraw()
{
    CalculateParams();
    UpdateScrollRange();
    viewport()->update();
}

// Moves the view's pointers from a branch about to go to the parent of its top, or to null when
// that is the root. It has to run while the branch is still linked, since the test climbs through
// the parents. The row numbers stay as they were until ItemsChanged.
void TKRCustomFolderTreeView::FreeingSubtree(TKRTreeItem* top)
{
    auto inside = [top](const TKRTreeItem* n) { return n && (n == top || n->HasAsParent(top)); };
    if (inside(FFocused))
        FFocused = top->Parent;
    if (inside(TopItem))
        TopItem = top->Parent;
    if (inside(LastItem))
        LastItem = top->Parent;
}

void TKRCustomFolderTreeView::ItemsChanged(TKRTreeItems*)
{
    TKRTreeItems& items = *Items;
    if (!items.Root) {
        FFocused = TopItem = LastItem = nullptr;
        MaxLevel = 0;
        Redraw();
        return;
    }
    int row = 0;
    MaxLevel = 0;
    TKRTreeItem* previous = items.Root;
    items.Root->Row = 0;
    for (TKRTreeItem* n = items.GetNextVisible(items.Root); n; n = items.GetNextVisible(n)) {
        // A node deeper than the one before it is a first child and shares its row; otherwise a
        // new row begins. For a root with A (children A1, A2) and B, all expanded, root, A and A1
        // get row 0, A2 row 1 and B row 2.
        if (n->Level <= previous->Level)
            ++row;
        n->Row = row;
        MaxLevel = std::max<int>(MaxLevel, n->Level);
        previous = n;
    }
    LastItem = previous;
    // The focus and the top row must be visible nodes: a collapse may have hidden them.
    if (!FFocused)
        FFocused = items.Root;
    // Climbs to the nearest visible ancestor, which is the collapsed node itself when its branch
    // held the focus.
    while (FFocused->Parent && !FFocused->GetIsVisible())
        FFocused = FFocused->Parent;
    if (!TopItem || !TopItem->GetIsVisible()) {
        TopItem = items.Root;
        AlignFocused(qamCenter);
    } else {
        // The node may now share its row with others to its left. Painting starts at TopItem and
        // goes forward, so it has to be the first of its row.
        TopItem = FirstOfRow(TopItem->Row);
        TopRow = TopItem->Row;
    }
    Redraw();
}

// Walks from the root, which works because row numbers do not fall in visible order. A row past
// the end gives LastItem, which need not be the first of its own row; an empty tree gives null.
TKRTreeItem* TKRCustomFolderTreeView::FirstOfRow(int row) const
{
    TKRTreeItem* n = Items->Root;
    while (n && n->Row < row)
        n = Items->GetNextVisible(n);
    return n ? n : LastItem;
}

void TKRCustomFolderTreeView::ScrollToRow(int row)
{
    if (!Items->Root)
        return;
    TKRTreeItem* top = FirstOfRow(row);
    if (!top)
        return;
    TopItem = top;
    // Taken from the node found and not from the argument, so a row past the end cannot leave
    // TopRow beyond the tree.
    TopRow = top->Row;
    viewport()->update();
}

void TKRCustomFolderTreeView::AlignFocused(TKRAlignMode mode)
{
    if (!Items->Root || !FFocused)
        return;
    const int focusRow = FFocused->Row;
    if (mode == qamTop) {
        TopItem = FirstOfRow(focusRow);
    } else {
        // With 10 visible rows and the focus on row 25, centring puts row 20 at the top and bottom
        // alignment row 16. A focus that fits on the first page leaves the top at row 0.
        int wanted = 0;
        if (mode == qamCenter && focusRow > VisibleRows - 1)
            wanted = focusRow - VisibleRows / 2;
        else if (mode == qamBottom && focusRow >= VisibleRows)
            wanted = focusRow - VisibleRows + 1;
        TopItem = FirstOfRow(std::max(0, wanted));
    }
    TopRow = TopItem ? TopItem->Row : 0;
    // Without the flag, setValue would call ScrollToRow through the bar's signal and choose the
    // top row a second time.
    FSettingScroll = true;
    verticalScrollBar()->setValue(TopRow);
    FSettingScroll = false;
}

void TKRCustomFolderTreeView::FollowFocusHorizontally()
{
    if (!FFocused)
        return;
    if (!FFocused->Parent) {
        LeftOffset = 0;
    } else {
        const int left = ColumnLeft(FFocused->Level);
        // The right edge of the focused column. At level 5 with columns of 100 and a root column
        // of 60 it is 560, so a viewport 400 wide moves from offset 0 to 160. This test comes
        // second, so in a viewport narrower than the column the right edge wins.
        const int right = FFocused->Level * ColumnWidth + RootColumnWidth;
        if (left < LeftOffset)
            LeftOffset = left;
        if (right > LeftOffset + viewport()->width())
            LeftOffset = right - viewport()->width();
    }
    LeftOffset = std::max(0, LeftOffset);
    FSettingScroll = true;
    horizontalScrollBar()->setValue(LeftOffset);
    FSettingScroll = false;
}

void TKRCustomFolderTreeView::SetFocused(TKRTreeItem* node)
{
    if (!Items->Root) {
        FFocused = TopItem = nullptr;
        if (OnChange)
            OnChange(this);
        return;
    }
    // Null and the node already focused change nothing and are not reported.
    if (!node || node == FFocused)
        return;
    // Set before MakeVisible, so that the row count it causes already works with the new focus.
    FFocused = node;
    if (!node->GetIsVisible())
        node->MakeVisible(); // recounts the rows through ItemsChanged
    // Needs the node's row to be current, hence after MakeVisible.
    AlignFocused(qamCenter);
    FollowFocusHorizontally();
    viewport()->update();
    if (OnChange)
        OnChange(this);
}

void TKRCustomFolderTreeView::UpdateScrollRange()
{
    // During an update the rows and LastItem may not fit the model yet, so the bars wait for
    // ItemsChanged.
    if (!Items->Root || Items->IsUpdating())
        return;
    FSettingScroll = true;
    const int width = MaxLevel * ColumnWidth + RootColumnWidth;
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
    horizontalScrollBar()->setSingleStep(ColumnWidth);
    const int lastRow = LastItem ? LastItem->Row : 0;
    // The last position shows the last row at the bottom: with last row 29 and 10 visible rows it
    // is 20, showing rows 20 to 29. A tree that fits gives 0.
    verticalScrollBar()->setRange(0, std::max(0, lastRow - VisibleRows + 1));
    verticalScrollBar()->setPageStep(std::max(1, VisibleRows));
    // setRange may have limited the old values, so both are set again from the view's own fields,
    // still under the flag.
    verticalScrollBar()->setValue(TopRow);
    horizontalScrollBar()->setValue(LeftOffset);
    FSettingScroll = false;
}

void TKRCustomFolderTreeView::GetItemPos(const TKRTreeItem* node, int& x, int& y) const
{
    x = ColumnLeft(node->Level) - LeftOffset;
    y = (node->Row - TopRow) * RowHeight;
}

TKRTreeItem* TKRCustomFolderTreeView::GetItemAt(int x, int y) const
{
    // A negative y must be turned away here: integer division rounds towards zero, so -5 / 19
    // would hit the top row.
    if (!Items->Root || y < 0)
        return nullptr;
    const int row = y / RowHeight + TopRow;
    // The root's icon area in the unscrolled view is tested before any name on the shared first
    // row.
    if (row == 0 && LeftOffset == 0 && x >= 6 && x <= 31)
        return Items->Root;
    const QFontMetrics fm(font());
    for (TKRTreeItem* n = FirstOfRow(row); n && n->Row == row; n = Items->GetNextVisible(n)) {
        const int left = (n->Parent ? ColumnLeft(n->Level) : 0) - LeftOffset;
        const int nameWidth = fm.horizontalAdvance(n->Parent ? n->Name : GetRootName());
        // Follows what DrawItem shows: an expanded node with a long name is cut at NameWidth, and
        // any other reaches past its name by 19 pixels for the icon and gaps. A name 60 wide
        // starting at 100 ends at 179.
        const int right = (n->Expanded && n->FirstChild && nameWidth > NameWidth) ? left + NameWidth : left + nameWidth + 19;
        if (x >= left && x <= right)
            return n;
    }
    return nullptr;
}

TKRTreeItem* TKRCustomFolderTreeView::GetButtonAt(int x, int y) const
{
    if (!Items->Root || y < 0)
        return nullptr;
    // The row alone decides vertically, so a click above or below the small button, but within its
    // row, counts too.
    const int row = y / RowHeight + TopRow;
    for (TKRTreeItem* n = FirstOfRow(row); n && n->Row == row; n = Items->GetNextVisible(n)) {
        if (!n->Parent)
            continue;
        const int e = ColumnLeft(n->Level) - LeftOffset;
        // The same strip in which DrawItem places the image, which starts 12 pixels left of the
        // node.
        if (x >= e - 12 && x <= e - 3)
            return n;
    }
    return nullptr;
}

QString TKRCustomFolderTreeView::LastPathOfDrive() const
{
    // Entries read "drive=path". The "=" belongs to the key, so that "a" does not match an entry
    // of "ab". The first match wins, and no match gives a null string.
    const QString key = CurrentDrive + u'=';
    for (const QString& line : LastPaths)
        if (line.startsWith(key))
            return line.mid(key.size());
    return QString();
}

bool TKRCustomFolderTreeView::IsOpened(const TKRTreeItem* node) const
{
    const QString last = LastPathOfDrive();
    return !last.isEmpty() && platform::PathsEqual(node->GetFullPath(), last);
}

// Draws one node with its lines, button, icon and name; x and y are viewport coordinates from
// GetItemPos. The focused node also repeats its ancestors' names in its row, so that the path can
// be read after their own rows have scrolled away.
void TKRCustomFolderTreeView::DrawItem(QPainter& p, int x, const TKRTreeItem* node, int y, bool focused) const
{
    const QFontMetrics fm(font());
    const int m = y + RowHeight / 2;
    const QColor line = Qc(ColorMap.Line);
    p.setPen(line);
    if (node->Parent) {
        if (!node->IsFirstChild())
            p.drawLine(x - 8, m, x - 8, y);
        p.drawLine(x - 1, m, (node->IsFirstChild() && !node->FirstChild) ? x - 13 : x - 8, m);
        // Runs down to one pixel inside the next sibling's row, where that sibling's own upward
        // line meets it. Between rows 3 and 7, 19 high, that is 4 * 19 + 1 = 77 pixels below y.
        if (node->NextSibling)
            p.drawLine(x - 8, m, x - 8, y + (node->NextSibling->Row - node->Row) * RowHeight + 1);
        // Painted after the lines, so that the button covers the place where they meet.
        if (node->FirstChild)
            p.drawImage(x - 12, y + (RowHeight - 9) / 2, node->Expanded ? MinusBitmap : PlusBitmap);
    }
    QString text = node->Parent ? node->Name : GetRootName();
    if (node->Parent && node->FirstChild && node->Expanded) {
        p.setPen(line);
        // Leads from the name to the column of the first child. The name's own background, filled
        // later, hides the part behind the text.
        p.drawLine(x + 24, m, x + NameWidth, m);
        // With a NameWidth of 88 and icons shown, 88 - 16 - 8 = 64 pixels are left for the name.
        text = CutName(fm, text, NameWidth - (FShowIcon ? 16 : 0) - 8);
    }
    const int textWidth = fm.horizontalAdvance(text);
    QRect r = FShowIcon ? QRect(x + 18, y + 1, textWidth + 1, RowHeight - 2) : QRect(x + 2, y + 1, textWidth + 1, RowHeight - 2);
    if (!node->Parent)
        r.translate(2, 0);
    const bool opened = IsOpened(node);
    if (FShowIcon) {
        const QIcon& icon = node->Parent ? FFolderIcon : FDriveIcon;
        const QPoint at(node->Parent ? x : x + 2, y + (RowHeight - 16) / 2);
        if (focused) {
            p.drawPixmap(at, icon.pixmap(16, 16));
            // Half-transparent black over the icon darkens it as the mark of the focus.
            p.fillRect(QRect(at, QSize(16, 16)), QColor(0, 0, 0, 128));
        } else {
            p.drawPixmap(at, icon.pixmap(16, 16, node->Unreadable ? QIcon::Disabled : QIcon::Normal));
        }
    }
    if (focused) {
        const QColor fill = Qc(opened ? ColorMap.Opened : ColorMap.Focused);
        p.fillRect(r, fill);
        QColor frame = Qc(ColorMap.Focused);
        // The frame is 70 darker per channel, not below 0: 200 becomes 130 and 50 becomes 0. Black
        // cannot get darker, so grey takes its place.
        frame = ColorMap.Focused == 0 ? QColor(0x80, 0x80, 0x80)
                                      : QColor(std::max(0, frame.red() - 70), std::max(0, frame.green() - 70), std::max(0, frame.blue() - 70));
        p.setPen(frame);
        // An outline reaches one pixel past its size, so moving just the top left corner out puts
        // the frame around the filled area on all four sides.
        p.drawRect(r.adjusted(-1, -1, 0, 0));
        p.setPen(Qc(ColorMap.Back));
    } else {
        p.fillRect(r, Qc(ColorMap.Back)); // on its own background: the line to a first child ends at it
        p.setPen(Qc(node->Unreadable ? ColorMap.Hint : opened ? ColorMap.Opened : ColorMap.Font));
    }
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    if (!focused)
        return;
    // The ancestors on earlier rows, repeated in the focused row at their own columns.
    for (const TKRTreeItem* a = node->Parent; a; a = a->Parent) {
        // An ancestor on this same row is painted as a node of its own.
        if (a->Row == node->Row)
            continue;
        const int ax = ColumnLeft(a->Level) - LeftOffset;
        QRect clip = a->Parent ? QRect(ax + (FShowIcon ? 16 : 0), y + 1, NameWidth - 6 - (FShowIcon ? 16 : 0), RowHeight - 2)
                               : QRect(ax + (FShowIcon ? 18 : 2), y + 1, RootColumnWidth - 16 - (FShowIcon ? 18 : 2), RowHeight - 2);
        if (clip.width() <= 0)
            continue;
        p.fillRect(clip, Qc(ColorMap.Back));
        if (FShowIcon && a->Parent) {
            // The faded icon marks a repeated ancestor. The opacity is set back at once, because
            // the nodes painted next use the same painter.
            p.setOpacity(0.5);
            p.drawPixmap(QPoint(ax, y + (RowHeight - 16) / 2), FFolderIcon.pixmap(16, 16));
            p.setOpacity(1.0);
        }
        // The clip keeps a long name inside its column; restore lifts it for the rest of the
        // painting.
        p.save();
        p.setClipRect(clip);
        p.setPen(Qc(ColorMap.Hint));
        p.drawText(clip.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, a->Parent ? a->Name : GetRootName());
        p.restore();
    }
}

void TKRCustomFolderTreeView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    // The rows may not match the nodes during an update, so nothing is drawn and the viewport is
    // left as it is.
    if (Items->IsUpdating() || Busy)
        return;
    const QRect client = viewport()->rect();
    if (!TopItem || !FFocused || !Items->Root) {
        p.fillRect(client, palette().base());
        return;
    }
    const QColor back = Qc(ColorMap.Back);
    p.fillRect(client, back);
    // The drive's name as a large watermark at the top right.
    {
        const QString mark = GetRootName();
        QFont big = font();
        big.setPointSize(100);
        p.setFont(big);
        // Mixes 12 percent of a middle grey into the background: a white channel gives 0.12 * 128
        // + 0.88 * 255, about 239, a faint mark on light and dark colours alike.
        const QColor c(int(0.12 * 0x80 + 0.88 * back.red()), int(0.12 * 0x80 + 0.88 * back.green()), int(0.12 * 0x80 + 0.88 * back.blue()));
        p.setPen(c);
        const QFontMetrics bfm(big);
        p.drawText(client.width() - bfm.horizontalAdvance(mark) - 20, 6 + bfm.ascent(), mark);
        if (!FRootLabel.isEmpty()) {
            QFont label = font();
            label.setPointSize(30);
            p.setFont(label);
            const QFontMetrics lfm(label);
            p.drawText(client.width() - lfm.horizontalAdvance(FRootLabel) - 20, 6 + bfm.height() + lfm.ascent(), FRootLabel);
        }
        // DrawItem measures with the widget's font, so the painter has to be back on it before the
        // nodes are drawn.
        p.setFont(font());
    }
    // Lines of the ancestors of the top node down to their next siblings below.
    p.setPen(Qc(ColorMap.Line));
    // DrawItem draws a sibling line from the upper node's row. When that row is above the view the
    // node is not painted, so the part that crosses the view is drawn here.
    for (const TKRTreeItem* a = TopItem; a && a->Parent; a = a->Parent)
        if (a->NextSibling && a->NextSibling->Row > TopRow) {
            const int ax = ColumnLeft(a->Level) - LeftOffset - 8;
            const int bottom = std::min(client.height(), (a->NextSibling->Row - TopRow) * RowHeight + RowHeight / 2);
            p.drawLine(ax, 0, ax, bottom);
        }
    // The test lets in one row beyond the whole ones, the row cut off at the bottom edge.
    for (TKRTreeItem* n = TopItem; n && n->Row - TopRow <= VisibleRows; n = Items->GetNextVisible(n)) {
        int x, y;
        GetItemPos(n, x, y);
        DrawItem(p, x, n, y, n == FFocused);
    }
}

void TKRCustomFolderTreeView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
}

void TKRCustomFolderTreeView::changeEvent(QEvent* e)
{
    QAbstractScrollArea::changeEvent(e);
    // Row height and column widths come from the font, so they are worked out again along with the
    // scroll range.
    if (e->type() == QEvent::FontChange)
        Redraw();
}

bool TKRCustomFolderTreeView::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::Resize) {
        // The focus stays in view whatever size the view had when it was set.
        CalculateParams();
        // Aligned again when the focus left the view or rows above would now fit.
        const int lastRow = LastItem ? LastItem->Row : 0;
        // With the top at row 20, the last row 24 and room for 10, only 5 rows would be filled, so
        // the view is aligned again to use the space.
        if (FFocused && Items->Root && !Items->IsUpdating()
            && (FFocused->Row < TopRow || FFocused->Row >= TopRow + VisibleRows || (TopRow > 0 && lastRow - TopRow + 1 < VisibleRows)))
            AlignFocused(qamCenter);
        if (FFocused && Items->Root) {
            LeftOffset = 0; // as little scrolled as shows the focus
            FollowFocusHorizontally();
        }
        // Comes last, because AlignFocused set the bar within the old range; this sets the new
        // range and then both values once more.
        UpdateScrollRange();
    }
    return QAbstractScrollArea::viewportEvent(e);
}

void TKRCustomFolderTreeView::wheelEvent(QWheelEvent* e)
{
    const int lines = QApplication::wheelScrollLines();
    const int delta = e->angleDelta().y();
    // Moves the bar without FSettingScroll, so its signal does the scrolling and the bar's range
    // sets the limits. The focus stays where it is.
    if (delta != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + (delta > 0 ? -lines : lines));
    e->accept();
}

// Moves the focus for one navigation key, or folds a branch with Shift. False means the key is not
// one of these; true is also returned when nothing could move.
bool TKRCustomFolderTreeView::ArrowKey(int key, Qt::KeyboardModifiers shift)
{
    TKRTreeItems& items = *Items;
    if (!FFocused || !TopItem || !items.Root)
        return true;
    // The focus was scrolled out of view: the first key press just brings it back, and the next
    // one moves it.
    if (FFocused->Row < TopRow || FFocused->Row > TopRow + VisibleRows) {
        AlignFocused(qamCenter);
        viewport()->update();
        return true;
    }
    TKRTreeItem* const old = FFocused;
    TKRTreeItem* target = old;
    // -1 leaves the vertical position alone. The cases below choose an alignment when the target
    // lies outside the whole rows or a page is turned.
    int align = -1;
    const bool withShift = shift & Qt::ShiftModifier;
    const bool withCtrl = shift & Qt::ControlModifier;
    const int lastWhole = TopRow + VisibleRows - 1;
    switch (key) {
    case Qt::Key_Home:
    case Qt::Key_Backslash:
        target = items.Root;
        align = qamTop;
        break;
    case Qt::Key_End:
        target = LastItem;
        align = qamBottom;
        break;
    case Qt::Key_PageUp:
        if (!old->Parent)
            break;
        // The first press goes to the top row already shown. From there the next climbs a page:
        // with the top at row 20 and 10 visible rows, back to row 10 or the root.
        if (old != TopItem) {
            target = TopItem;
        } else {
            target = TopItem;
            while (target->Parent && target->Row > TopRow - VisibleRows)
                target = items.GetPrevVisible(target);
        }
        target = FirstOfRow(target->Row);
        align = qamTop;
        break;
    case Qt::Key_PageDown: {
        if (old == LastItem)
            break;
        int wanted = lastWhole;
        // With rows 20 to 29 in view, the first press goes to row 29; once the focus is there the
        // next aims at row 39. LastItem ends the walk.
        if (old->Row >= wanted)
            wanted += VisibleRows;
        target = old;
        while (target != LastItem && target->Row < wanted)
            target = items.GetNextVisible(target);
        target = FirstOfRow(target->Row);
        align = qamBottom;
        break;
    }
    case Qt::Key_Left:
        if (!old->Parent)
            break;
        if (withShift && old->FirstChild && old->Expanded) {
            old->SetExpanded(false);
            viewport()->update();
            return true;
        }
        // Ctrl steps to the node before in visible order, which may lie in another branch; without
        // it the focus goes to the parent.
        target = withCtrl ? items.GetPrevVisible(old) : old->Parent;
        if (target && target->Row < TopRow)
            align = qamTop;
        break;
    case Qt::Key_Right:
        if (withShift && old->FirstChild && !old->Expanded) {
            old->SetExpanded(true);
            viewport()->update();
            return true;
        }
        // The next visible node is the first child of an expanded node, and otherwise the node
        // that follows below.
        if (old != LastItem)
            target = items.GetNextVisible(old);
        if (target && target->Row > lastWhole)
            align = qamBottom;
        break;
    case Qt::Key_Up:
        if (!old->Parent)
            break;
        if (withShift) {
            if (TKRTreeItem* before = old->GetBefore())
                target = before;
        } else {
            TKRTreeItem* n = items.GetPrevVisible(old);
            // Looks for the nearest earlier node of the same level, in another branch if need be.
            // With A (A1, A2) and B (B1) expanded, Up from B1 passes B and lands on A2. When there
            // is none, the parent is taken.
            while (n && n->Level != old->Level)
                n = items.GetPrevVisible(n);
            target = n ? n : old->Parent;
        }
        if (target && target->Row < TopRow)
            align = qamTop;
        break;
    case Qt::Key_Down:
        if (old == LastItem)
            break;
        if (withShift) {
            if (old->NextSibling)
                target = old->NextSibling;
        } else {
            TKRTreeItem* n = items.GetNextVisible(old);
            // The mirror of Up: the next node of the same level, across branches, else simply the
            // next visible node.
            while (n && n->Level != old->Level)
                n = items.GetNextVisible(n);
            target = n ? n : items.GetNextVisible(old);
        }
        if (target && target->Row > lastWhole)
            align = qamBottom;
        break;
    default:
        return false;
    }
    if (!target)
        target = old;
    // Set directly and not through SetFocused, which would centre the view at each step; here it
    // scrolls just as far as align asks.
    FFocused = target;
    if (align >= 0)
        AlignFocused(TKRAlignMode(align));
    FollowFocusHorizontally();
    if (target != old) {
        // Moving by key ends the typed search, so the next letter starts a new one.
        DoFindChange(QString());
        viewport()->update();
        if (OnChange)
            OnChange(this);
    }
    return true;
}

void TKRCustomFolderTreeView::keyPressEvent(QKeyEvent* e)
{
    if (e->modifiers() & Qt::AltModifier) {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (OnSelect)
            OnSelect(this);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        ArrowKey(e->key(), e->modifiers());
        return;
    case Qt::Key_Backslash:
        if (e->modifiers() == Qt::NoModifier) {
            ArrowKey(e->key(), e->modifiers());
            return;
        }
        break;
    case Qt::Key_Backspace:
        if (!SearchText.isEmpty()) {
            SearchText.chop(1);
            Composing = false;
            // An empty argument means that no new character was typed, so a failed search is not
            // started again from a single one.
            QuickSearch(QString());
        }
        return;
    default:
        break;
    }
    const QString text = e->text();
    if (text.size() == 1 && !(e->modifiers() & Qt::ControlModifier)) {
        const QChar c = text[0];
        // Shift with a letter belongs to the host (a drive key); a capital typed without Shift
        // comes from Caps Lock and is searched.
        if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z && (e->modifiers() & Qt::ShiftModifier)) {
            e->ignore();
            return;
        }
        // Ends the search by clearing its text. The range test further down leaves out its code,
        // 33, as well.
        if (c == u'!') {
            DoFindChange(QString());
            return;
        }
        // A search cannot begin with a dot, but may contain one later on.
        if (c == u'.' && SearchText.isEmpty())
            return;
        static const QString refused = QStringLiteral("\\/:*?\"<>|");
        // Space, the printable ASCII characters and whatever lies above 127 are searched, less
        // those in refused; control characters and 127 are not.
        if ((c == u' ' || (c.unicode() >= 34 && c.unicode() <= 126) || c.unicode() > 127) && !refused.contains(c)) {
            SearchText += c;
            QuickSearch(QString(c));
            return;
        }
    }
    e->ignore();
}

QVariant TKRCustomFolderTreeView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled)
        return true;
    return QAbstractScrollArea::inputMethodQuery(query);
}

// While an input method composes, the last character of its text stands provisionally at the end
// of SearchText, and Composing says that it is there. With "a" typed, composing "ni" gives "ai";
// committing "你" takes the "i" off and gives "a你". If composing ends with nothing committed, the
// provisional character is removed.
void TKRCustomFolderTreeView::inputMethodEvent(QInputMethodEvent* e)
{
    const QString preedit = e->preeditString();
    const QString commit = e->commitString();
    if (!commit.isEmpty()) {
        if (Composing && !SearchText.isEmpty())
            SearchText.chop(1);
        Composing = false;
        SearchText += commit;
        QuickSearch(commit);
    } else if (!preedit.isEmpty()) {
        if (Composing && !SearchText.isEmpty())
            SearchText.chop(1);
        Composing = true;
        SearchText += preedit.right(1);
        QuickSearch(preedit.right(1));
    } else if (Composing) {
        if (!SearchText.isEmpty())
            SearchText.chop(1);
        Composing = false;
        QuickSearch(QString());
    }
    e->accept();
}

// Finds a node whose name begins with text, ignoring case, and returns it without moving the
// focus; null when nothing fits.
TKRTreeItem* TKRCustomFolderTreeView::QuickSearch(const QString& text, bool fromCurrent) const
{
    TKRTreeItems& items = *Items;
    if (!items.Root || !FFocused || text.isEmpty())
        return nullptr;
    // With QuickSearchAll the search also enters collapsed branches; SetFocused then opens the way
    // to the node found.
    auto next = [&](const TKRTreeItem* n) { return QuickSearchAll ? items.GetNext(n) : items.GetNextVisible(n); };
    auto matches = [&](const TKRTreeItem* n) { return n->Name.startsWith(text, Qt::CaseInsensitive); };
    // A text that has grown may still fit the focused node, so that node is tested first. Looking
    // for the next match starts behind it, or at the root when the focus is on the last node.
    TKRTreeItem* start = fromCurrent ? FFocused : (FFocused == items.Last ? items.Root : next(FFocused));
    for (TKRTreeItem* n = start; n; n = next(n))
        if (matches(n))
            return n;
    // Wrap to the root and go on up to the node before the focused one.
    if (FFocused == items.Root || (!fromCurrent && FFocused == items.Last))
        return nullptr;
    for (TKRTreeItem* n = items.Root; n && n != FFocused; n = next(n)) {
        if (next(n) == FFocused)
            break;
        if (matches(n))
            return n;
    }
    return nullptr;
}

void TKRCustomFolderTreeView::QuickSearch(const QString& typed)
{
    TKRTreeItem* found = QuickSearch(SearchText, true);
    // A text that no longer fits starts over with the character just typed: "do" followed by "x"
    // tries "dox" and then "x" behind the focus. A single first character is not tried twice, and
    // unfinished input is left alone.
    if (!found && typed.size() < SearchText.size() && !Composing && !typed.isEmpty()) {
        SearchText = typed;
        found = QuickSearch(SearchText, false);
    }
    if (found)
        SetFocused(found);
    else if (!Composing)
        SearchText.clear();
    DoFindChange(SearchText);
}

void TKRCustomFolderTreeView::FindNext()
{
    if (SearchText.isEmpty())
        return;
    // Starts behind the focused node. When nothing else fits, the search ends and the host is told
    // with an empty text.
    if (TKRTreeItem* found = QuickSearch(SearchText, false))
        SetFocused(found);
    else
        DoFindChange(QString());
}

void TKRCustomFolderTreeView::DoFindChange(const QString& text)
{
    if (SearchText.isEmpty())
        Composing = false;
    SearchText = text;
    if (OnFindChange)
        OnFindChange(this, text);
}

void TKRCustomFolderTreeView::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    FClickedItem = false;
    const QPoint pt = e->position().toPoint();
    // Names are tested before buttons, so a click that fits both selects the node.
    if (TKRTreeItem* n = GetItemAt(pt.x(), pt.y())) {
        FClickedItem = true;
        if (n != FFocused) {
            DoFindChange(QString());
            FFocused = n;
            // A row cut off at the bottom edge is brought fully into view; otherwise the view
            // stays still under the mouse.
            if (n->Row > TopRow + VisibleRows - 1)
                AlignFocused(qamBottom);
            viewport()->update();
            if (OnChange)
                OnChange(this);
        }
    } else if (TKRTreeItem* b = GetButtonAt(pt.x(), pt.y())) {
        // Asked before the toggle, because collapsing makes ItemsChanged move the focus out of the
        // hidden branch.
        const bool focusInside = FFocused && FFocused->HasAsParent(b);
        b->SetExpanded(!b->Expanded);
        if (focusInside)
            SetFocused(b);
        viewport()->update();
    }
}

// The first press of the double click has already moved the focus to this node, so the host is
// just told to act on it. A double click beside the names does nothing.
void TKRCustomFolderTreeView::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    if (GetItemAt(pt.x(), pt.y()) && OnSelect)
        OnSelect(this);
}
