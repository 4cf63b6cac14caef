#include "controls/KRFolderTreeView.h"

#include "controls/KRFolderScan.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "shell/KRShellUtils.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QHash>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <sys/stat.h>
#include <utility>

namespace {

QColor Qc(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The 9 x 9 box of a node's button, with its minus or plus.
void DrawButton(QPainter& p, int x, int y, bool expanded, const QColor& line, const QColor& fore)
{
    p.setPen(line);
    p.drawRect(x, y, 8, 8);
    p.setPen(fore);
    p.drawLine(x + 2, y + 4, x + 6, y + 4);
    if (!expanded)
        p.drawLine(x + 4, y + 2, x + 4, y + 6);
}

// Keeps the characters of name that fit in room with the last of them replaced by "~"; at
// least the "~" stays.
QString CutName(const QFontMetrics& fm, const QString& name, int room)
{
    if (fm.horizontalAdvance(name) <= room)
        return name;
    int n = name.size();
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
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FFolderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    FDriveIcon = style()->standardIcon(QStyle::SP_DriveHDIcon);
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
    CalculateParams();
}

TKRCustomFolderTreeView::~TKRCustomFolderTreeView()
{
    Items->View = nullptr;
    Items->OnChange = nullptr;
}

void TKRCustomFolderTreeView::SetUserColumnWidth(int width)
{
    if (width == FUserColumnWidth)
        return;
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
    while (name.size() > 1 && name.endsWith(u'/'))
        name.chop(1);
    return quaneShell::DriveShortName(name);
}

void TKRCustomFolderTreeView::CalculateParams()
{
    const QFontMetrics fm(font());
    RowHeight = std::max(fm.height() + 4, 16);
    const int points = font().pointSize() > 0 ? font().pointSize() : 8;
    ColumnWidth = FUserColumnWidth ? FUserColumnWidth : points * 10 + 20;
    NameWidth = ColumnWidth - 12;
    const QString rootName = GetRootName();
    RootColumnWidth = rootName.isEmpty() ? 50 : fm.horizontalAdvance(rootName) + 36;
    VisibleRows = viewport()->height() / RowHeight;
}

void TKRCustomFolderTreeView::Redraw()
{
    CalculateParams();
    UpdateScrollRange();
    viewport()->update();
}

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
    while (FFocused->Parent && !FFocused->GetIsVisible())
        FFocused = FFocused->Parent;
    if (!TopItem || !TopItem->GetIsVisible()) {
        TopItem = items.Root;
        AlignFocused(qamCenter);
    } else {
        TopItem = FirstOfRow(TopItem->Row);
        TopRow = TopItem->Row;
    }
    Redraw();
}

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
        int wanted = 0;
        if (mode == qamCenter && focusRow > VisibleRows - 1)
            wanted = focusRow - VisibleRows / 2;
        else if (mode == qamBottom && focusRow >= VisibleRows)
            wanted = focusRow - VisibleRows + 1;
        TopItem = FirstOfRow(std::max(0, wanted));
    }
    TopRow = TopItem ? TopItem->Row : 0;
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
    if (!node || node == FFocused)
        return;
    FFocused = node;
    if (!node->GetIsVisible())
        node->MakeVisible(); // recounts the rows through ItemsChanged
    AlignFocused(qamCenter);
    FollowFocusHorizontally();
    viewport()->update();
    if (OnChange)
        OnChange(this);
}

void TKRCustomFolderTreeView::UpdateScrollRange()
{
    if (!Items->Root || Items->IsUpdating())
        return;
    FSettingScroll = true;
    const int width = MaxLevel * ColumnWidth + RootColumnWidth;
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
    horizontalScrollBar()->setSingleStep(ColumnWidth);
    const int lastRow = LastItem ? LastItem->Row : 0;
    verticalScrollBar()->setRange(0, std::max(0, lastRow - VisibleRows + 1));
    verticalScrollBar()->setPageStep(std::max(1, VisibleRows));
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
    if (!Items->Root || y < 0)
        return nullptr;
    const int row = y / RowHeight + TopRow;
    if (row == 0 && LeftOffset == 0 && x >= 6 && x <= 31)
        return Items->Root;
    const QFontMetrics fm(font());
    for (TKRTreeItem* n = FirstOfRow(row); n && n->Row == row; n = Items->GetNextVisible(n)) {
        const int left = (n->Parent ? ColumnLeft(n->Level) : 0) - LeftOffset;
        const int nameWidth = fm.horizontalAdvance(n->Parent ? n->Name : GetRootName());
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
    const int row = y / RowHeight + TopRow;
    for (TKRTreeItem* n = FirstOfRow(row); n && n->Row == row; n = Items->GetNextVisible(n)) {
        if (!n->Parent)
            continue;
        const int e = ColumnLeft(n->Level) - LeftOffset;
        if (x >= e - 12 && x <= e - 3)
            return n;
    }
    return nullptr;
}

QString TKRCustomFolderTreeView::LastPathOfDrive() const
{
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
        if (node->NextSibling)
            p.drawLine(x - 8, m, x - 8, y + (node->NextSibling->Row - node->Row) * RowHeight + 1);
        if (node->FirstChild)
            DrawButton(p, x - 12, y + (RowHeight - 9) / 2, node->Expanded, line, Qc(ColorMap.Font));
    }
    QString text = node->Parent ? node->Name : GetRootName();
    if (node->Parent && node->FirstChild && node->Expanded) {
        p.setPen(line);
        p.drawLine(x + 24, m, x + NameWidth, m);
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
            p.fillRect(QRect(at, QSize(16, 16)), QColor(0, 0, 0, 128));
        } else {
            p.drawPixmap(at, icon.pixmap(16, 16, node->Unreadable ? QIcon::Disabled : QIcon::Normal));
        }
    }
    if (focused) {
        const QColor fill = Qc(opened ? ColorMap.Opened : ColorMap.Focused);
        p.fillRect(r, fill);
        QColor frame = Qc(ColorMap.Focused);
        frame = ColorMap.Focused == 0 ? QColor(0x80, 0x80, 0x80)
                                      : QColor(std::max(0, frame.red() - 70), std::max(0, frame.green() - 70), std::max(0, frame.blue() - 70));
        p.setPen(frame);
        p.drawRect(r.adjusted(-1, -1, 0, 0));
        p.setPen(Qc(ColorMap.Back));
    } else {
        p.setPen(Qc(node->Unreadable ? ColorMap.Hint : opened ? ColorMap.Opened : ColorMap.Font));
    }
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    if (!focused)
        return;
    // The ancestors on earlier rows, repeated in the focused row at their own columns.
    for (const TKRTreeItem* a = node->Parent; a; a = a->Parent) {
        if (a->Row == node->Row)
            continue;
        const int ax = ColumnLeft(a->Level) - LeftOffset;
        QRect clip = a->Parent ? QRect(ax + (FShowIcon ? 16 : 0), y + 1, NameWidth - 6 - (FShowIcon ? 16 : 0), RowHeight - 2)
                               : QRect(ax + (FShowIcon ? 18 : 2), y + 1, RootColumnWidth - 16 - (FShowIcon ? 18 : 2), RowHeight - 2);
        if (clip.width() <= 0)
            continue;
        p.fillRect(clip, Qc(ColorMap.Back));
        if (FShowIcon && a->Parent) {
            p.setOpacity(0.5);
            p.drawPixmap(QPoint(ax, y + (RowHeight - 16) / 2), FFolderIcon.pixmap(16, 16));
            p.setOpacity(1.0);
        }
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
        p.setFont(font());
    }
    // Lines of the ancestors of the top node down to their next siblings below.
    p.setPen(Qc(ColorMap.Line));
    for (const TKRTreeItem* a = TopItem; a && a->Parent; a = a->Parent)
        if (a->NextSibling && a->NextSibling->Row > TopRow) {
            const int ax = ColumnLeft(a->Level) - LeftOffset - 8;
            const int bottom = std::min(client.height(), (a->NextSibling->Row - TopRow) * RowHeight + RowHeight / 2);
            p.drawLine(ax, 0, ax, bottom);
        }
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
        if (FFocused && Items->Root && !Items->IsUpdating()
            && (FFocused->Row < TopRow || FFocused->Row >= TopRow + VisibleRows || (TopRow > 0 && lastRow - TopRow + 1 < VisibleRows)))
            AlignFocused(qamCenter);
        if (FFocused && Items->Root) {
            LeftOffset = 0; // as little scrolled as shows the focus
            FollowFocusHorizontally();
        }
        UpdateScrollRange();
    }
    return QAbstractScrollArea::viewportEvent(e);
}

void TKRCustomFolderTreeView::wheelEvent(QWheelEvent* e)
{
    const int lines = QApplication::wheelScrollLines();
    const int delta = e->angleDelta().y();
    if (delta != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + (delta > 0 ? -lines : lines));
    e->accept();
}

bool TKRCustomFolderTreeView::ArrowKey(int key, Qt::KeyboardModifiers shift)
{
    TKRTreeItems& items = *Items;
    if (!FFocused || !TopItem || !items.Root)
        return true;
    if (FFocused->Row < TopRow || FFocused->Row > TopRow + VisibleRows) {
        AlignFocused(qamCenter);
        viewport()->update();
        return true;
    }
    TKRTreeItem* const old = FFocused;
    TKRTreeItem* target = old;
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
    FFocused = target;
    if (align >= 0)
        AlignFocused(TKRAlignMode(align));
    FollowFocusHorizontally();
    if (target != old) {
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
        if (c == u'!') {
            DoFindChange(QString());
            return;
        }
        if (c == u'.' && SearchText.isEmpty())
            return;
        static const QString refused = QStringLiteral("\\/:*?\"<>|");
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

TKRTreeItem* TKRCustomFolderTreeView::QuickSearch(const QString& text, bool fromCurrent) const
{
    TKRTreeItems& items = *Items;
    if (!items.Root || !FFocused || text.isEmpty())
        return nullptr;
    auto next = [&](const TKRTreeItem* n) { return QuickSearchAll ? items.GetNext(n) : items.GetNextVisible(n); };
    auto matches = [&](const TKRTreeItem* n) { return n->Name.startsWith(text, Qt::CaseInsensitive); };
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
    if (TKRTreeItem* n = GetItemAt(pt.x(), pt.y())) {
        FClickedItem = true;
        if (n != FFocused) {
            DoFindChange(QString());
            FFocused = n;
            if (n->Row > TopRow + VisibleRows - 1)
                AlignFocused(qamBottom);
            viewport()->update();
            if (OnChange)
                OnChange(this);
        }
    } else if (TKRTreeItem* b = GetButtonAt(pt.x(), pt.y())) {
        const bool focusInside = FFocused && FFocused->HasAsParent(b);
        b->SetExpanded(!b->Expanded);
        if (focusInside)
            SetFocused(b);
        viewport()->update();
    }
}

void TKRCustomFolderTreeView::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    if (GetItemAt(pt.x(), pt.y()) && OnSelect)
        OnSelect(this);
}

// --- TKRFolderTreeView ----------------------------------------------------------------------

TKRFolderTreeView::TKRFolderTreeView(QWidget* parent) : TKRCustomFolderTreeView(parent) {}

TKRFolderTreeView::~TKRFolderTreeView() = default;

void TKRFolderTreeView::ItemsChanged(TKRTreeItems* sender)
{
    TKRCustomFolderTreeView::ItemsChanged(sender);
    Modified = true;
}

bool TKRFolderTreeView::Scan(const QString& folder, int level, const QString& name, bool limited, TKRTreeItems& out,
                             TScanEnd* end)
{
    if (FScanning)
        return false;
    TKRScanOptions options;
    options.ShowHidden = FShowHidden;
    for (const QString& e : ExcludeList)
        options.Exclude.insert(platform::CleanPath(e));
    options.DepthLimit = limited ? FullRefreshLevel : 0;
    options.Threads = ScanThreads;
    options.BeforeList = ScanBeforeList;
    TKRFolderScan scan;
    if (!scan.Start(folder, level, name, options))
        return false;
    WaitWithSign([&] { return scan.IsDone(); },
                 [&] {
                     if (OnScan)
                         OnScan(this, scan.CurrentFolder(), scan.FolderCount());
                 },
                 [&] { scan.Stop(); });
    scan.TakeResult(out);
    if (end) {
        end->Stopped = scan.Stopped();
        end->TopReached = scan.TopReached();
        end->Unreached = scan.UnreachedTop();
    }
    return out.Root != nullptr;
}

void TKRFolderTreeView::WaitWithSign(const std::function<bool()>& done, const std::function<void()>& progress,
                                     const std::function<void()>& stop)
{
    FScanning = true;
    ScanCancel = false;
    if (OnBeforeScan)
        OnBeforeScan(this);
    // The caller's event loop turns while the workers run, so the windows keep painting and
    // the scan window answers its keys.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        progress();
        if (ScanCancel)
            stop();
        if (done())
            loop.quit();
    });
    poll.start();
    if (!done())
        loop.exec(QEventLoop::AllEvents);
    poll.stop();
    FScanning = false;
    if (OnAfterScan)
        OnAfterScan(this);
}

namespace {
// Caches and lists up to this size together are read at once: about 10,000 folders, a few
// milliseconds.
constexpr qint64 kReadAtOnce = qint64(256) << 10;

qint64 FileSizeOf(const QString& file)
{
    struct stat st {};
    return !file.isEmpty() && ::stat(platform::EncodeName(file).constData(), &st) == 0 ? qint64(st.st_size) : 0;
}
} // namespace

bool TKRFolderTreeView::ReadCache(bool& loaded, QString& badLine)
{
    auto addExcludes = [this](const QStringList& more) {
        if (more.isEmpty())
            return;
        if (ExcludeList.isEmpty()) {
            ExcludeList = more; // sorted and unique already: a long list costs no sort here
            return;
        }
        ExcludeList += more;
        ExcludeList.sort();
        ExcludeList.erase(std::unique(ExcludeList.begin(), ExcludeList.end()), ExcludeList.end());
    };
    // A patch still on its way is waited for on the worker.
    if (FileSizeOf(CacheFileName) + FileSizeOf(ExcludeFile) <= kReadAtOnce && !TKRTreeListManager::PatchesPending()) {
        addExcludes(ReadTreeExcludes(std::exchange(ExcludeFile, QString())));
        loaded = !CacheFileName.isEmpty() && Items->LoadFromFile(CacheFileName, &badLine);
        return true;
    }
    TKRTreeCacheRead reading;
    reading.Start(CacheFileName, ExcludeFile, Items.get());
    FReading = true;
    WaitWithSign([&] { return reading.IsDone(); },
                 [&] {
                     if (OnScan)
                         OnScan(this, CurrentDrive, reading.FolderCount());
                 },
                 [&] { reading.Stop(); });
    FReading = false;
    QStringList excludes;
    loaded = reading.TakeResult(*Items, &badLine, &excludes);
    if (reading.Stopped())
        return false;
    ExcludeFile.clear();
    addExcludes(excludes);
    return true;
}

void TKRFolderTreeView::SetDrive(const QString& drive, bool force)
{
    if (drive.isEmpty() || FScanning)
        return;
    const QString root = quaneShell::RootPath(drive);
    if (root.isEmpty() || (root == CurrentDrive && !force))
        return;
    const unsigned type = quaneShell::GetDriveType(root);
    if (quaneShell::IsDriveReady(root)) {
        CurrentDrive = root;
        DriveType = type;
        CacheFileName = GetTreeCacheFileName(root, TreeDataDir, FileInRoot);
        Items->Clear();
        QString bad;
        bool loaded = false;
        Busy = true;
        const bool read = ReadCache(loaded, bad);
        Busy = false;
        if (!loaded && !bad.isNull() && OnNotice)
            OnNotice(QStringLiteral("Invalid Tree Data: ") + bad);
        if (!read) {
            // Stopped: no drive is shown, so nothing can be saved over its cache.
            CurrentDrive.clear();
            CacheFileName.clear();
            Modified = false;
            SetFocused(nullptr);
        } else if (loaded && Items->Root) {
            // A volume that turns up under another mount point keeps its tree.
            if (Items->Root->Name != root) {
                Items->Root->SetName(root);
                SaveTree();
            }
            Modified = false;
            CalculateParams();
            const QString last = LastPathOfDrive();
            if (!last.isEmpty() && quaneShell::FolderExists(last))
                SetPath(last);
            else
                SetFocused(Items->Root);
        } else {
            Refresh();
        }
    }
    DoFindChange(QString());
    if (OnChangeDrive)
        OnChangeDrive(this, CurrentDrive, Items->Count, type);
}

QString TKRFolderTreeView::GetPath() const
{
    return Focused() ? Focused()->GetFullPath() : QString();
}

void TKRFolderTreeView::SetPath(const QString& pathIn)
{
    const QString path = platform::CleanPath(pathIn);
    if (!quaneShell::FolderExists(path) || FScanning)
        return;
    const QString root = quaneShell::RootPath(path);
    if (root != CurrentDrive)
        SetDrive(root);
    if (root != CurrentDrive)
        return;
    if (TKRTreeItem* node = Items->FindPath(path)) {
        SetFocused(node);
        return;
    }
    // The deepest ancestor the tree has (or the folder right below the root) is scanned and
    // grafted; while a depth limit keeps the path out, the next level down is scanned.
    int reached = -1;
    while (Items->Root && !Items->FindPath(path)) {
        QString ancestor = path;
        TKRTreeItem* node = nullptr;
        while (PathDepth(ancestor, root) > 1) {
            ancestor = ancestor.left(std::max<qsizetype>(1, ancestor.lastIndexOf(u'/')));
            if ((node = Items->FindPath(ancestor)))
                break;
        }
        const int depth = PathDepth(ancestor, root);
        if (depth <= reached)
            break; // no deeper than the last round: the folder cannot be reached
        reached = depth;
        TKRTreeItems scanned;
        if (!Scan(ancestor, depth, platform::LastComponent(ancestor), LimitDepth, scanned))
            break;
        TKRTreeUpdate update(Items.get());
        TKRTreeItem* parent = node ? node->Parent : Items->Root;
        const bool wasTop = node && TopItem == node;
        if (node)
            Items->Delete(node);
        if (TKRTreeItem* grafted = Items->AdoptTree(parent, scanned)) {
            grafted->Expanded = true;
            if (wasTop)
                TopItem = grafted;
        }
    }
    TKRTreeItem* target = Items->FindPath(path);
    SetFocused(target ? target : Items->Root);
}

// A stopped rescan of the drive: the first-level folders it never listed keep the subtrees the
// tree had for them, and first-level folders it did not even see (it stopped inside the root's
// own listing) stay as they were; what it listed replaces the old.
void TKRFolderTreeView::KeepUnreached(TKRTreeItems& scanned, const TScanEnd& end) const
{
    TKRTreeItem* oldRoot = Items->Root;
    TKRTreeItem* newRoot = scanned.Root;
    if (!oldRoot || !newRoot)
        return;
    TKRTreeUpdate update(&scanned);
    QHash<QString, TKRTreeItem*> listed;
    for (TKRTreeItem* n = newRoot->FirstChild; n; n = n->NextSibling)
        listed.insert(n->Name, n);
    const QSet<QString> unreached(end.Unreached.begin(), end.Unreached.end());
    for (TKRTreeItem* old = oldRoot->FirstChild; old; old = old->NextSibling) {
        TKRTreeItem* fresh = listed.value(old->Name);
        if (fresh && !unreached.contains(old->Name))
            continue; // listed anew
        if (fresh)
            scanned.Delete(fresh);
        else if (end.TopReached)
            continue; // the root was listed whole: the folder is gone
        scanned.CopySubtree(newRoot, old);
    }
}

void TKRFolderTreeView::Refresh()
{
    if (CurrentDrive.isEmpty() || FScanning)
        return;
    LimitDepth = true;
    TKRTreeItems scanned;
    TScanEnd end;
    if (Scan(CurrentDrive, 0, CurrentDrive, true, scanned, &end)) {
        if (end.Stopped)
            KeepUnreached(scanned, end);
        Items->TakeTree(scanned);
    } else {
        TKRTreeUpdate update(Items.get());
        Items->Clear();
        auto* root = new TKRTreeItem(Items.get());
        root->Name = CurrentDrive;
        Items->InsertSibling(nullptr, root);
    }
    CalculateParams();
    FFocused = TopItem = Items->Root;
    const QString last = LastPathOfDrive();
    if (!last.isEmpty() && quaneShell::FolderExists(last))
        SetPath(last);
    else {
        Items->Changed();
        if (OnChange)
            OnChange(this);
    }
}

TKRTreeItem* TKRFolderTreeView::Refresh(TKRTreeItem* node)
{
    if (!node || !quaneShell::FolderExists(node->GetFullPath()))
        return nullptr;
    if (!node->Parent) {
        RefreshFirstLevel();
        return Items->Root;
    }
    TKRTreeItems scanned;
    if (!Scan(node->GetFullPath(), node->Level, node->Name, LimitDepth, scanned))
        return node;
    TKRTreeUpdate update(Items.get());
    TKRTreeItem* parent = node->Parent;
    const bool wasTop = TopItem == node;
    const bool wasFocused = Focused() == node || (Focused() && Focused()->HasAsParent(node));
    Items->Delete(node);
    TKRTreeItem* grafted = Items->AdoptTree(parent, scanned);
    if (grafted) {
        grafted->Expanded = true;
        if (wasTop)
            TopItem = grafted;
        if (wasFocused)
            SetFocused(grafted);
    }
    return grafted;
}

void TKRFolderTreeView::PartRefresh()
{
    LimitDepth = false;
    if (TKRTreeItem* node = Refresh(Focused()))
        SetFocused(node);
}

void TKRFolderTreeView::RefreshFirstLevel()
{
    TKRTreeItem* root = Items->Root;
    if (!root)
        return;
    TKRScanOptions options;
    options.ShowHidden = FShowHidden;
    options.DepthLimit = 1;
    options.Threads = 1;
    TKRFolderScan scan;
    TKRTreeItems listed;
    if (!scan.Run(root->GetFullPath(), 0, root->Name, options, listed))
        return;
    TKRTreeUpdate update(Items.get());
    for (TKRTreeItem* n = root->FirstChild; n;) {
        TKRTreeItem* next = n->NextSibling;
        if (!listed.FindPath(platform::JoinPath(listed.Root->GetFullPath(), n->Name)))
            Items->Delete(n);
        n = next;
    }
    for (TKRTreeItem* n = listed.Root->FirstChild; n; n = n->NextSibling)
        if (TKRTreeItem* added = Items->AddChildNamed(root, n->Name))
            added->Unreadable = n->Unreadable;
}

void TKRFolderTreeView::SaveTree()
{
    const QString file = !CacheFileName.isEmpty() ? CacheFileName : GetTreeCacheFileName(CurrentDrive, TreeDataDir, FileInRoot);
    if (Items->Root)
        Items->SaveToFile(file);
}

void TKRFolderTreeView::SetShowHiddenFolder(bool on)
{
    if (on == FShowHidden)
        return;
    FShowHidden = on;
    if (on) {
        RefreshFirstLevel();
        return;
    }
    if (!Items->Root)
        return;
    TKRTreeUpdate update(Items.get());
    for (TKRTreeItem* n = Items->GetNext(Items->Root); n;) {
        if (n->Name.startsWith(u'.')) {
            TKRTreeItem* after = n;
            while (after && !after->NextSibling)
                after = after->Parent;
            after = after ? after->NextSibling : nullptr;
            Items->Delete(n);
            n = after;
        } else {
            n = Items->GetNext(n);
        }
    }
}
