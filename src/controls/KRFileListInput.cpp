// The input side of the file list control: focus moves, the keyboard model of each style,
// selection by keys and mouse, quick search, scrolling by wheel, and the name tooltip.
#include "controls/KRFileListView.h"
#include "platform/NameCodec.h"
#include "platform/ThreadCrew.h"

#include "controls/KRScrollBar.h"
#include "shell/KRSysImageList.h"
#include "controls/KRToolTipWnd.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

// Turns Qt key, input-method, mouse, wheel and focus events into changes of the focused index, the
// selection and the scroll offset of a file list. The Qt handlers translate codes, modifiers and
// coordinates and pass them to methods such as KeyDown, WMChar and MouseDown, which do the work
// and then call the owner's handlers. Focus moves end in SetItemIndex, which clamps the index,
// scrolls the entry into view and starts the tooltip timer. A selected entry is recorded twice, in
// its own Selected flag and in FSelectedFiles, and the two must change together. Range selection
// relies on anchors set by a Shift press or a mouse press and dropped on release.
WORD VirtualKeyOfQtKey(int key)
{
    switch (key) {
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB; // Shift+Tab arrives as Backtab
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Period: return VK_OEM_PERIOD;
    // Linux has no key code for the US bracket positions: go by the character.
    case Qt::Key_BracketLeft: return VK_OEM_4;
    case Qt::Key_BracketRight: return VK_OEM_6;
    default: break;
    }
    // Both sets of function keys are contiguous, so the offset carries over: F5 is four past
    // Key_F1 and becomes VK_F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return WORD(VK_F1 + (key - Qt::Key_F1));
    // Qt and the virtual key codes both use the ASCII value for digits and capital letters, so the
    // number passes unchanged.
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return WORD(key);
    // Zero means no virtual key. keyPressEvent then skips KeyDown but still offers the typed
    // character to the quick search.
    return 0;
}

// Gives the keyboard part of the state only; ShiftOf adds the mouse buttons to it.
TShiftState ShiftStateOf(Qt::KeyboardModifiers mods)
{
    TShiftState s = 0;
    if (mods & Qt::ShiftModifier)
        s |= ssShift;
    if (mods & Qt::ControlModifier)
        s |= ssCtrl;
    if (mods & Qt::AltModifier)
        s |= ssAlt;
    return s;
}

namespace {

// KeyDown hands these keys to ArrowKey when Ctrl alone is not held. The brackets belong here
// because they walk the drives.
bool IsNavigationKey(WORD k)
{
    switch (k) {
    case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME: case VK_LEFT: case VK_UP: case VK_RIGHT:
    case VK_DOWN: case VK_OEM_4: case VK_OEM_6:
        return true;
    default:
        return false;
    }
}

} // namespace

TShiftState TKRCustomFileListView::ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) const
{
    TShiftState s = ShiftStateOf(mods);
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

// --- focus ----------------------------------------------------------------------------------

void TKRCustomFileListView::SetItemIndex(int index)
{
    // Setting the same index again does nothing at all, so DoFocusedChange is not called for it
    // either.
    if (index == FItemIndex)
        return;
    const int old = FItemIndex;
    const int n = FFileList->Count();
    // An empty list gives -1, otherwise the index is pulled into range: 12 in a list of 10 entries
    // becomes 9.
    FItemIndex = n == 0 ? -1 : qBound(0, index, n - 1);
    HideToolTip();
    // The clamp may have led back to the old index, and during an update of the list the layout is
    // not used: in both cases there is no scrolling, repainting or tooltip.
    if (!FFileList->IsUpdating() && FItemIndex != old && FItemIndex != -1) {
        const QRect r = GetItemRect(GetItemFocused());
        const int rw = GetRealClientWidth(), rh = GetRealClientHeight();
        // The far edges are left + width and top + height because QRect::right() and bottom() lie
        // one pixel short of them.
        const int l = r.left(), t = r.top(), rr = r.left() + r.width();
        int b = r.top() + r.height();
        bool out = false;
        switch (FListStyle) {
        case qlsAuto:
        case qlsNames: out = l < 0 || rr > rw; break;
        case qlsDetails: out = t < FHeaderHeight || b > rh; break;
        case qlsThumbnails:
            // The height of the whole thumbnail row counts here, not that of the entry's own
            // rectangle, so the row comes fully into view.
            b = t + GetThumbnailRowHeight(FItemIndex);
            out = t < 0 || b > rh;
            break;
        default: break;
        }
        if (out) {
            const int i = FItemIndex;
            // The divisors here are held at 1 or more, since the counts and the width may still be
            // zero before a layout.
            const int iw = qMax(1, FItemWidth);
            const int pitch = FRowHeight + FLineSpace;
            if (FListStyle == qlsAuto || FListStyle == qlsNames) {
                if (FScrollStep == qssPage) {
                    // Page steps show the page that holds the entry. With 10 rows and 3 columns,
                    // entry 47 is on page 47 / 30 = 1, so the offset is 3 column widths and the
                    // bar, which counts pages here, goes to 1.
                    FScrollLeft = (i / qMax(1, FRowCount * FColCount)) * FColCount * iw;
                    if (FHScrollBar->isVisibleTo(this))
                        FHScrollBar->SetPosition(FScrollLeft / (iw * qMax(1, FColCount)));
                } else {
                    // Line steps scroll no further than needed: an entry off the left becomes the
                    // first column, one off the right the last. With 10 rows and 3 columns, entry
                    // 47 is in column 4, so the view starts at column 4 - 3 + 1 = 2. The bar
                    // counts columns here, not pages.
                    if (l < 0)
                        FScrollLeft = (i / qMax(1, FRowCount)) * iw;
                    else
                        FScrollLeft = qMax(0, iw * (i / qMax(1, FRowCount) - FColCount + 1));
                    if (FHScrollBar->isVisibleTo(this))
                        FHScrollBar->SetPosition(FScrollLeft / iw);
                }
            } else if (FListStyle == qlsDetails) {
                // By page, entry 47 with 20 rows scrolls to row 40. By line, a row hidden above
                // goes right under the header, and one hidden below ends at the client's bottom:
                // row 30, pitch 22, header 20, row height 20 and client height 400 give 660 + 20 +
                // 20 - 400 = 300.
                if (FScrollStep == qssPage)
                    SetScrollTop(FRowCount * (i / qMax(1, FRowCount)) * pitch);
                else if (t < FHeaderHeight)
                    SetScrollTop(pitch * i);
                else
                    SetScrollTop(pitch * i + FHeaderHeight + (b - t) - rh);
            } else if (FListStyle == qlsThumbnails) {
                // Same rule as for the details by line, without a header: align the row's top when
                // it is hidden above, else its bottom.
                const int top = ThumbnailTop(i);
                if (t < 0)
                    SetScrollTop(top);
                else
                    SetScrollTop(top + (b - t) - rh);
            }
            update();
        } else
            RefreshRows(old, FItemIndex);
        // Cancels a wait begun for the previous entry before a new one may start.
        FTipTimer.reset();
        const TKRFileItem* f = GetItemFocused();
        if (f && f->Kind != fkDrive && f->NameTruncated && FToolTip) {
            // Tag carries the index to ToolTipTimer, which looks the entry up again when the delay
            // is over.
            FToolTip->Tag = FItemIndex;
            FTipTimer = std::make_unique<QTimer>();
            FTipTimer->setSingleShot(true);
            FTipTimer->setInterval(ToolTipDelay);
            connect(FTipTimer.get(), &QTimer::timeout, this, [this] { ToolTipTimer(); });
            FTipTimer->start();
        }
    }
    // Stands outside the block above so that the owner also hears of a change made during an
    // update or by the list becoming empty.
    DoFocusedChange(GetItemFocused());
}

// Looks the entry's place up and leaves the move to SetItemIndex. Null, the entry already focused
// and one not in the list all leave the focus where it is.
void TKRCustomFileListView::SetItemFocused(TKRFileItem* item)
{
    if (!item || item == GetItemFocused())
        return;
    const int i = FFileList->IndexOf(item);
    if (i >= 0)
        SetItemIndex(i);
}

// --- keyboard -------------------------------------------------------------------------------

void TKRCustomFileListView::KeyDown(WORD& key, TShiftState shift)
{
    // Remembers where Shift went down; ArrowKey extends the range from this entry until KeyUp sets
    // it back to -1.
    if (key == VK_SHIFT)
        FShiftDownIndex = FItemIndex;
    if (FFileList->Count() > 0) {
        const TShiftState mods = shift & (ssShift | ssCtrl | ssAlt);
        // With Ctrl and no Shift, these four keys jump to the ends of the folder and file groups;
        // the arrows do nothing.
        if ((mods & ssCtrl) && !(mods & ssShift)) {
            if (key == VK_PRIOR || key == VK_NEXT || key == VK_END || key == VK_HOME)
                ArrowKey(key, shift);
        } else if (mods == 0 || ((mods & ssShift) && !(mods & ssAlt))) {
            // Reached with no modifier, with Shift and with Ctrl+Shift. Alt is left out, so its
            // combinations stay free for the owner.
            if (IsNavigationKey(key))
                ArrowKey(key, shift);
        }
    }
    // The handler runs after the list's own move and finds FItemIndex already changed. If key is 0
    // when KeyDown returns, keyPressEvent may keep the character from the quick search.
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
}

void TKRCustomFileListView::KeyUp(WORD& key, TShiftState shift)
{
    if (key == VK_SHIFT) {
        FShiftDownIndex = -1;
        // During a gutter drag the anchors belong to the mouse, and releasing Shift must not end
        // the drag; MouseUp drops them then.
        if (!FGutterDrag)
            FRangeAnchor = FRangeEnd = nullptr;
    }
    if (OnKeyUp)
        OnKeyUp(this, key, shift);
}

// Works out a target index from key, modifiers and style, and applies it once at the end through
// SetItemIndex. The branches may leave the target out of range, because it is clamped before use.
void TKRCustomFileListView::ArrowKey(WORD key, TShiftState shift)
{
    const int n = FFileList->Count();
    if (n == 0)
        return;
    const int old = FItemIndex;
    int i = old;
    const TShiftState mods = shift & (ssShift | ssCtrl | ssAlt);
    const int rc = qMax(1, FRowCount), cc = qMax(1, FColCount);
    const int rh = GetRealClientHeight();
    // Counted only for the keys that need them: a count walks the whole list.
    const bool walkKeys = key == VK_OEM_4 || key == VK_OEM_6 || ((mods & ssCtrl) && !(mods & ssShift));
    const int drives = walkKeys ? CountDrives() : 0;
    if ((mods & ssCtrl) && !(mods & ssShift)) {
        // The arithmetic relies on the list order folders, files, drives. With 5 folders, 20 files
        // and 2 drives, n is 27: PageUp goes to 0, PageDown to 4, Home to 5 and End to 27 - 2 - 1
        // = 24. A group without entries leaves the focus alone.
        const int folders = CountFolders();
        const int files = n - folders - drives;
        switch (key) {
        case VK_PRIOR: if (folders > 0) i = 0; break;
        case VK_NEXT: if (folders > 0) i = folders - 1; break;
        case VK_HOME: if (files > 0) i = folders; break;
        case VK_END: if (files > 0) i = n - drives - 1; break;
        default: break;
        }
    } else if (mods == 0 || ((mods & ssShift) && !(mods & ssAlt))) {
        // The index is checked before the entry is read, since nothing may be focused yet and old
        // is then -1.
        const bool focusDrive = old >= 0 && old < n && FFileList->GetItems(old)->Kind == fkDrive;
        if (key == VK_HOME)
            i = 0;
        else if (key == VK_END)
            i = n - 1;
        else if (key == VK_OEM_4) {
            // Starts at the first drive and, from a drive other than the last, goes one on
            // instead. With drives at 25 and 26, the key leads from a file to 25, then to 26, then
            // round to 25.
            if (drives > 0)
                i = n - drives;
            if (focusDrive && old != n - 1)
                i = old + 1;
        } else if (key == VK_OEM_6) {
            // The opposite walk: from the first drive round to the last, from another drive one
            // back, from elsewhere to the end of the list.
            if (focusDrive)
                i = old == n - drives ? n - 1 : old - 1;
            else
                i = n - 1;
        } else if (FListStyle == qlsAuto || FListStyle == qlsNames) {
            switch (key) {
            // Entries run down the columns, so one column left is rc entries back. In the first
            // column there is none, and the key steps one entry back.
            case VK_LEFT: i = FItemIndex >= rc ? i - rc : i - 1; break;
            case VK_RIGHT: {
                // last is the number of entries in the final column. With 25 entries in rows of 10
                // it is 5: from 13 the key goes to 23, from 17 to 27, clamped to 24, and from 21,
                // already in the final column, to 22.
                const int last = n % rc == 0 ? rc : n % rc;
                i = last < n - i ? i + rc : i + 1;
                break;
            }
            case VK_UP: i = i - 1; break;
            case VK_DOWN: i = i + 1; break;
            // The first press goes to the top entry of the view, and a press made there goes a
            // whole page back.
            case VK_PRIOR: i = FTopIndex != FItemIndex && FTopIndex >= 0 ? FTopIndex : i - rc * cc; break;
            case VK_NEXT: {
                // Mirrors PageUp with the last place of the view: with the top at 0, 10 rows and 3
                // columns, the key leads from 5 to 29 and from 29 to 59.
                const int end = FTopIndex + rc * cc - 1;
                i = FTopIndex >= 0 && end != FItemIndex ? end : i + rc * cc;
                break;
            }
            default: break;
            }
        } else if (FListStyle == qlsDetails) {
            switch (key) {
            case VK_LEFT:
            case VK_RIGHT:
                // Left and Right scroll sideways by 20 pixels and leave the focus alone. The
                // offset is read back from the bar so that both hold the same value, and i stays
                // equal to old, which ends the method below.
                if (FHScrollBar->isVisibleTo(this)) {
                    FHScrollBar->SetPosition(qMax(0, FScrollLeft + (key == VK_LEFT ? -20 : 20)));
                    FScrollLeft = FHScrollBar->Position();
                    update();
                }
                break;
            case VK_UP: i = i - 1; break;
            case VK_DOWN: i = i + 1; break;
            case VK_PRIOR:
                if (FTopIndex != -1) {
                    // The top row may be partly under the header; the next one is then the first
                    // that is whole.
                    int t = FTopIndex;
                    if (t < n - 1 && GetItemRect(FFileList->GetItems(t)).top() < FHeaderHeight)
                        ++t;
                    // A focus below that row goes to it; from that row or above it, a page back.
                    i = t < FItemIndex ? t : i - rc;
                }
                break;
            case VK_NEXT:
                if (FTopIndex != -1) {
                    // Starts one page below the top and walks back to the last row whose bottom
                    // still fits the client height, as the lowest row may be cut off.
                    int t = qMin(FTopIndex + rc, n - 1);
                    for (int k = t; k >= 0; --k) {
                        const QRect r = GetItemRect(FFileList->GetItems(k));
                        if (r.top() + r.height() <= rh) {
                            t = k;
                            break;
                        }
                    }
                    i = FItemIndex < t ? t : i + rc;
                }
                break;
            default: break;
            }
        } else if (FListStyle == qlsThumbnails) {
            // The index is clamped here, so the loops below may ask for rows past either end.
            auto top = [&](int k) { return ThumbnailTop(qBound(0, k, n - 1)); };
            switch (key) {
            case VK_LEFT: i = i - 1; break;
            case VK_RIGHT: i = i + 1; break;
            // In the first row there is nothing above, so Up steps one entry back.
            case VK_UP: i = FItemIndex < cc ? i - 1 : i - cc; break;
            // n % cc is the length of an incomplete last row. With 23 entries in 5 columns it is
            // 3: from 17 Down goes to 22, from 19 to 24, clamped to 22, and from 20, in that last
            // row, to 21.
            case VK_DOWN: i = n % cc < n - FItemIndex ? i + cc : i + 1; break;
            case VK_PRIOR: {
                if (FItemIndex - cc <= 0) {
                    i = 0;
                    break;
                }
                int e;
                // With the row above still in view, the target climbs while the next row up starts
                // below the view's top. With rows of 100, a scroll offset of 200 and the focus in
                // row 5, it stops at row 3, because row 2 starts exactly at the top.
                if (top(FItemIndex - cc) - FScrollTop >= 0) {
                    e = FItemIndex - cc;
                    for (int s = 1; s > 0;) {
                        s = qMax(e - cc, 0);
                        if (top(s) - FScrollTop <= 0)
                            break;
                        e = s;
                    }
                } else {
                    // Otherwise the page is measured from the focus: climb while the distance
                    // between the row tops is no more than the client height. With rows of 100 and
                    // a height of 350 that is three rows.
                    e = FItemIndex;
                    for (int s = 1; s > 0;) {
                        s = qMax(e - cc, 0);
                        if (top(FItemIndex) - top(s) > rh)
                            break;
                        e = s;
                    }
                }
                i = e;
                break;
            }
            case VK_NEXT: {
                // With less than a full row left before the last entry, the page ends at that
                // entry.
                if (FItemIndex + cc >= n - 1) {
                    i = n - 1;
                    break;
                }
                auto bottom = [&](int k) { return top(k) + GetThumbnailRowHeight(k) - FScrollTop; };
                int e;
                // Mirrors PageUp: with the next row wholly in view, go down as long as the rows
                // end inside the view.
                if (bottom(FItemIndex + cc) < rh) {
                    e = FItemIndex + cc;
                    for (int s = 0; s < n - 1;) {
                        s = qMin(e + cc, n - 1);
                        if (bottom(s) > rh)
                            break;
                        e = s;
                    }
                } else {
                    // Otherwise go down from the focus until the row tops would lie more than a
                    // client height apart.
                    e = FItemIndex;
                    for (int s = 0; s < n - 1;) {
                        s = qMin(e + cc, n - 1);
                        if (top(s) - top(FItemIndex) > rh)
                            break;
                        e = s;
                    }
                }
                i = e;
                break;
            }
            default: break;
            }
        }
    }
    // The one place where the target is brought into range; the branches above count on it.
    i = qBound(0, i, n - 1);
    if (i == old)
        return;
    SetItemIndex(i);
    // Shift rebuilds the range from the entry where it was pressed: pressed at 4, moved to 7 and
    // back to 6, it leaves 4 to 6 selected. Ctrl+Shift clears nothing and adds the stretch from
    // the old focus to the new. Without a recorded Shift press there is no range.
    if (FShiftDownIndex != -1 && (mods & ssShift)) {
        const int anchor = (mods & ssCtrl) ? old : FShiftDownIndex;
        FSelectedFiles->BeginUpdate();
        if (!(mods & ssCtrl))
            ClearSelection();
        SelectRange(anchor, FItemIndex, true);
        FSelectedFiles->EndUpdate();
        DoSelectChange();
    }
    // A move by key ends the quick search. SetItemIndex does not do this itself, because the
    // search moves the focus through it too.
    DoSearchChange(QString());
}

// --- selection ------------------------------------------------------------------------------

bool TKRCustomFileListView::IsSelectable(const TKRFileItem* it) const
{
    // ".." whole in Name, whatever its kind, without making the name.
    return it && (it->Kind == fkFile || it->Kind == fkFolder) && !(it->Name.size() == 2 && it->Ext.isEmpty() && it->Name == u"..");
}

void TKRCustomFileListView::Select(int index, bool on)
{
    // Out of range is a no-op: it is reachable from key bindings on an empty list.
    if (index < 0 || index >= FFileList->Count())
        return;
    TKRFileItem* it = FFileList->GetItems(index);
    // An entry already in the wanted state is left alone, which keeps it from being added to the
    // set twice.
    if (!IsSelectable(it) || it->Selected == on)
        return;
    it->Selected = on;
    if (on)
        FSelectedFiles->Add(it);
    else
        FSelectedFiles->Delete(it);
    DoSelectChange();
}

// The ends may come in either order and beyond the list: 7 and 3 cover the same entries as 3 and
// 7, and what lies outside is cut off.
void TKRCustomFileListView::SelectRange(int a, int b, bool on)
{
    const int n = FFileList->Count();
    for (int k = qMax(0, qMin(a, b)); k <= qMin(n - 1, qMax(a, b)); ++k)
        Select(k, on);
}

void TKRCustomFileListView::SelectCurrAndMove()
{
    const TKRFileItem* f = GetItemFocused();
    if (!f)
        return;
    // An entry such as ".." cannot be selected and stays unmarked, but the focus still moves on.
    Select(FItemIndex, !f->Selected);
    // The next entry lies below in the lists and to the right among thumbnails. A shift state of 0
    // keeps ArrowKey from touching the selection.
    ArrowKey(FListStyle == qlsAuto || FListStyle == qlsNames || FListStyle == qlsDetails ? VK_DOWN : VK_RIGHT, 0);
}

void TKRCustomFileListView::ClearSelection()
{
    // The flags go first, while the set still tells which entries bear them.
    for (int k = 0; k < FSelectedFiles->Count(); ++k)
        if (TKRFileItem* it = FSelectedFiles->GetItems(k))
            it->Selected = false;
    FSelectedFiles->Clear();
    DoSelectChange();
}

// Sets flag and set directly instead of through Select, so that DoSelectChange is called once and
// not for each entry. Folders already selected stay so even when withFolders is false.
void TKRCustomFileListView::SelectAll(bool withFolders)
{
    const int n = FFileList->Count();
    for (int k = 0; k < n; ++k) {
        FFileList->PrefetchAhead(k);
        TKRFileItem* it = FFileList->GetItems(k);
        if (it->Selected || !IsSelectable(it) || (it->Kind == fkFolder && !withFolders))
            continue;
        it->Selected = true;
        FSelectedFiles->Add(it);
    }
    DoSelectChange();
}

void TKRCustomFileListView::FixSelection()
{
    // Lines that all still hold their entries are in step (a new order moves no entry).
    if (FSelectedFiles->Count() == 0 || FSelectedFiles->AllHeld())
        return;
    const int n = FFileList->Count();
    if (n == 0) {
        FSelectedFiles->Clear();
        return;
    }
    // The names must be taken before Clear, as they are what links the old selection to the new
    // entries.
    const QStringList names = FSelectedFiles->NameList();
    FSelectedFiles->Clear();
    // SelectNames skips an entry whose flag is set, so a flag left on here would keep that entry
    // out of the emptied set.
    for (int k = 0; k < n; ++k)
        FFileList->GetItems(k)->Selected = false;
    SelectNames(names);
    DoSelectChange();
}

namespace {

// FNV-1a over a name's code units; `ext` non-empty hashes base "." ext as one text, so an entry's
// name is hashed without being made.
std::size_t nameHash(QStringView base, QStringView ext = {})
{
    std::size_t h = 1469598103934665603ull;
    auto add = [&h](QStringView s) {
        for (QChar c : s)
            h = (h ^ c.unicode()) * 1099511628211ull;
    };
    add(base);
    if (!ext.isEmpty()) {
        // The dot is hashed between the parts so that "a" with "txt" gives the same value as the
        // whole name "a.txt".
        h = (h ^ u'.') * 1099511628211ull;
        add(ext);
    }
    return h;
}

} // namespace

// Adds the entries with these names to the selection and passes over names that are not found. It
// neither clears the old selection nor calls DoSelectChange; FixSelection and RestoreSelection do
// both around it.
void TKRCustomFileListView::SelectNames(const QStringList& names)
{
    // Exact names ("A.txt" and "a.txt" can both be there); a name takes the first entry of it,
    // as with IndexOfName.  A few names are looked up one by one.
    const int n = FFileList->Count();
    if (names.size() <= 8) {
        for (const QString& name : names) {
            const int i = FFileList->IndexOfName(name);
            if (i < 0)
                continue;
            TKRFileItem* it = FFileList->GetItems(i);
            if (it->Selected || !IsSelectable(it))
                continue;
            it->Selected = true;
            FSelectedFiles->Add(it);
        }
        return;
    }
    // More go into one table, and one pass over the list looks each entry up in it: every entry
    // is read once, in list order, its loads asked for ahead, where a look-up per name would
    // wait on a random entry and its name each time.
    const std::size_t m = std::size_t(names.size());
    // A power of two at least twice the number of names: 100 names give 256 buckets. The mask can
    // then stand in for a division, and the chains stay short.
    std::size_t cap = 16;
    while (cap < m * 2)
        cap *= 2;
    const std::size_t mask = cap - 1;
    // head holds the first name of each bucket and next the one after it in the same bucket; -1
    // ends a chain.
    std::vector<int> head(cap, -1), next(m, -1);
    // From the end, so that each chain runs in the names' order.
    for (std::size_t j = m; j-- > 0;) {
        if (j >= 8)
            TKRFileList::PrefetchLine(names[qsizetype(j - 8)].constData());
        const std::size_t h = nameHash(names[qsizetype(j)]) & mask;
        next[j] = head[h];
        head[h] = int(j);
    }
    auto hashOf = [&](int k) {
        const TKRFileItem* it = FFileList->GetItems(k);
        // A folder or drive is hashed by Name alone, even if Ext is set; a file with an Ext as
        // Name, dot and Ext. The value must match the hash of the full name, or the entry is
        // sought in the wrong bucket.
        const bool whole = it->Kind == fkFolder || it->Kind == fkDrive || it->Ext.isEmpty();
        return (whole ? nameHash(it->Name) : nameHash(it->Name, it->Ext)) & mask;
    };
    // Entries [from, to) in order; each that bears a given name is set down with the first place
    // of that name.  Reads only, so parts of the list can go on other threads.
    using TMatches = std::vector<std::pair<int, int>>; // (place among the names, entry)
    auto pass = [&](int from, int to, TMatches& out) {
        // Each entry's hash is taken a few entries ahead, when its bucket is asked for.
        constexpr int ahead = 4;
        // Holds the hashes of the current entry and the next three. Entry 5 reads slot 1, which
        // then takes the hash of entry 9, so the read has to come before the overwrite.
        std::size_t ring[ahead] = {};
        for (int k = from; k < std::min(from + ahead, to); ++k)
            ring[k % ahead] = hashOf(k);
        for (int k = from; k < to; ++k) {
            FFileList->PrefetchAhead(k, true);
            const std::size_t h = ring[k % ahead];
            if (k + ahead < to) {
                const std::size_t later = hashOf(k + ahead);
                ring[k % ahead] = later;
                TKRFileList::PrefetchLine(&head[later]);
            }
            const TKRFileItem* it = FFileList->GetItems(k);
            // The first equal name ends the search, so a name given twice is matched at its first
            // place only.
            for (int j = head[h]; j >= 0; j = next[std::size_t(j)])
                if (it->FileNameEquals(names[j])) {
                    out.emplace_back(j, k);
                    break;
                }
        }
    };
    // A big list is read in parts at once: the wait for each entry from memory, not the work
    // on it, is what takes the time, and several threads wait side by side.
    const int parts = n >= 16384 ? int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)) : 1;
    // Each part writes to a vector of its own, so the threads share no output and need no lock.
    std::vector<TMatches> matches(static_cast<std::size_t>(parts));
    {
        // Computed in 64 bits, as n times p could overflow an int. 20000 entries in 4 parts are
        // cut at 5000, 10000 and 15000.
        auto cut = [&](int p) { return int(qint64(n) * p / parts); };
        std::vector<std::unique_ptr<platform::TSideJob>> others;
        // p is captured by value because the loop goes on changing it. The jobs live in this
        // block, and their work must be finished when it ends, since matches is read right after.
        for (int p = 1; p < parts; ++p)
            others.push_back(std::make_unique<platform::TSideJob>([&, p] { pass(cut(p), cut(p + 1), matches[std::size_t(p)]); }));
        pass(0, cut(1), matches[0]);
    }
    // In list order: a name takes its first entry; a later entry of a name taken is not taken.
    std::vector<TKRFileItem*> found(m, nullptr);
    // The parts are read in their order, which is list order, so the entry met first for a name is
    // its first in the list.
    for (const TMatches& part : matches)
        for (const auto& [j, k] : part)
            if (!found[std::size_t(j)])
                found[std::size_t(j)] = FFileList->GetItems(k);
    // found is indexed by the place in names, so entries join the selection in the order of the
    // names, not of the list.
    MarkEntries(found);
}

// Marks the entries in the given order and leaves calling DoSelectChange to the caller. Null
// stands for a name that was not found and is skipped.
void TKRCustomFileListView::MarkEntries(const std::vector<TKRFileItem*>& entries)
{
    const std::size_t m = entries.size();
    FSelectedFiles->Reserve(FSelectedFiles->Count() + int(m));
    for (std::size_t j = 0; j < m; ++j) {
        // Asks for the entry sixteen places on, both its start and the part with Kind, so that it
        // is on its way when the loop gets there.
        if (j + 16 < m)
            if (const TKRFileItem* ahead = entries[j + 16]) {
                TKRFileList::PrefetchLine(ahead);
                TKRFileList::PrefetchLine(&ahead->Kind);
            }
        TKRFileItem* it = entries[j];
        if (!it || it->Selected || !IsSelectable(it))
            continue;
        it->Selected = true;
        FSelectedFiles->Add(it);
    }
}

// The callback answers for each selectable entry: negative leaves it as it is, 0 deselects it, a
// positive number selects it.
void TKRCustomFileListView::SetSelectionWhere(const std::function<int(const TKRFileItem&)>& want)
{
    const int n = FFileList->Count();
    bool dropped = false;
    std::vector<TKRFileItem*> added;
    for (int k = 0; k < n; ++k) {
        FFileList->PrefetchAhead(k);
        TKRFileItem* it = FFileList->GetItems(k);
        if (!IsSelectable(it))
            continue;
        const int w = want(*it);
        if (w < 0 || bool(w) == it->Selected)
            continue;
        it->Selected = w != 0;
        if (it->Selected)
            added.push_back(it);
        else
            dropped = true;
    }
    // The flags are already off, so the dropped entries leave the set in one call instead of a
    // search for each. The new ones are added after that, in list order.
    if (dropped)
        FSelectedFiles->RemoveUnselected();
    for (TKRFileItem* it : added)
        FSelectedFiles->Add(it);
    if (dropped || !added.empty())
        DoSelectChange();
}

// Replaces what dest holds with the names and entries of the current selection; a null dest is
// ignored.
void TKRCustomFileListView::CopySelection(TKRSelectedFiles* dest) const
{
    if (!dest)
        return;
    dest->Clear();
    for (int k = 0; k < FSelectedFiles->Count(); ++k)
        dest->Add(FSelectedFiles->GetNames(k), FSelectedFiles->GetItems(k));
    // Ties the copy to this list, which is what lets RestoreSelection ask whether the same entries
    // are still there.
    dest->TakenFrom(FFileList.get());
}

void TKRCustomFileListView::RestoreSelection(const TKRSelectedFiles* src)
{
    // While the list holds the very entries the selection was taken from, those are marked
    // again, even where two entries share a name; after any change of the entries they are
    // found again by name.  Both are taken before the marks go: src may be this control's own
    // set.
    const bool same = src && src != FSelectedFiles.get() && src->StillIn(FFileList.get());
    std::vector<TKRFileItem*> entries;
    QStringList names;
    if (same) {
        entries.reserve(std::size_t(src->Count()));
        for (int k = 0; k < src->Count(); ++k)
            entries.push_back(src->GetItems(k));
    } else if (src) {
        names = src->NameList();
    }
    // Does the work of ClearSelection without its DoSelectChange, so that the change is told once,
    // after the new marks are set. With a null src nothing is marked again, and the selection ends
    // up empty.
    for (int k = 0; k < FSelectedFiles->Count(); ++k)
        if (TKRFileItem* it = FSelectedFiles->GetItems(k))
            it->Selected = false;
    FSelectedFiles->Clear();
    if (same)
        MarkEntries(entries);
    else
        SelectNames(names);
    DoSelectChange();
}

// --- quick search ---------------------------------------------------------------------------

int TKRCustomFileListView::QuickSearch(const QString& text, bool includeCurrent) const
{
    // Returns the entry's index or -1 for no match. Empty text gives 0, so erasing the last letter
    // of a search moves the focus to the first entry.
    const int n = FFileList->Count();
    if (text.isEmpty() || n == 0)
        return 0;
    // With 10 entries and the focus on 4, the search starts at 4 or, without the current entry, at
    // 5. From the last entry it starts over at 0.
    const int start = FItemIndex >= n - 1 ? 0 : qMax(0, FItemIndex + (includeCurrent ? 0 : 1));
    // The whole list is tried for names that begin with the text before names that merely contain
    // it, so a prefix match behind the focus wins over an inner match ahead.
    auto pass = [&](bool prefix) {
        auto hit = [&](int k) {
            const QString name = FFileList->GetItems(k)->GetFileName();
            return prefix ? name.startsWith(text, Qt::CaseInsensitive) : name.contains(text, Qt::CaseInsensitive);
        };
        for (int k = start; k < n; ++k)
            if (hit(k))
                return k;
        // Wraps round to the entries before the focus; the ones from start on have been tried
        // already.
        if (start > 0)
            for (int k = 0; k < qMin(FItemIndex, n); ++k)
                if (hit(k))
                    return k;
        return -1;
    };
    const int r = pass(true);
    return r != -1 ? r : pass(false);
}

void TKRCustomFileListView::QuickSearchTyped(const QString& typed)
{
    int r = QuickSearch(FSearchText, true);
    // Example: with "a" found, a second "a" makes "aa". If no name has that, the search goes back
    // to "a" and starts after the current entry.
    if (r == -1 && typed.size() < FSearchText.size() && !FComposing) {
        // Typing the same letter again moves on to the next entry with it.
        FSearchText = typed;
        r = QuickSearch(FSearchText, false);
    }
    // A text without a match is dropped so that the next key starts afresh, but not during a
    // composition, whose text may still change into one that matches.
    if (r != -1)
        SetItemIndex(r);
    else if (!FComposing)
        FSearchText.clear();
    DoSearchChange(FSearchText);
}

void TKRCustomFileListView::WMChar(QChar ch, bool capsLock)
{
    const ushort c = ch.unicode();
    // keyPressEvent reports Caps Lock as on when Shift is not held, so a capital typed with Shift
    // is ignored and one typed without it is searched for.
    if (!capsLock && c >= 'A' && c <= 'Z')
        return;
    // Code 8 is Backspace. With no search under way there is nothing to erase, and a dot cannot
    // begin one.
    if (FSearchText.isEmpty() && (c == 8 || c == '.'))
        return;
    if (c != '.' && c != 8) {
        static const QString refused = QStringLiteral("\\/:*?\"<>|");
        // Takes printable ASCII without the space, less the characters Windows bars from file
        // names. Text from an input method does not pass through here.
        if (c < 0x21 || c > 0x7E || refused.contains(ch))
            return;
    }
    if (c == '!') {
        DoSearchChange(QString());
        return;
    }
    if (c == 8) {
        FSearchText.chop(1);
        FComposing = false;
        QuickSearchTyped(QString());
        return;
    }
    FSearchText += ch;
    QuickSearchTyped(QString(ch));
}

void TKRCustomFileListView::inputMethodEvent(QInputMethodEvent* e)
{
    // Keeps the text from before the composition. Each event carries the whole preedit text, so
    // the search text is rebuilt from this base: with "ab" before, the preedits "n" and "ni" give
    // "abn" and "abni", not "abnni".
    if (!FComposing)
        FComposeBase = FSearchText;
    const QString typed = e->commitString() + e->preeditString();
    FSearchText = FComposeBase + typed;
    FComposing = !e->preeditString().isEmpty();
    if (!FComposing)
        FComposeBase.clear();
    // A composition that was cancelled with no earlier text leaves nothing to look for, so only
    // the end of the search is reported.
    if (typed.isEmpty() && FSearchText.isEmpty()) {
        DoSearchChange(QString());
        e->accept();
        return;
    }
    QuickSearchTyped(typed);
    e->accept();
}

QVariant TKRCustomFileListView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled)
        return true;
    // The input method places its window by this rectangle. It is moved from client to widget
    // coordinates, and with no rectangle for a focused entry it falls back to the top left corner.
    if (query == Qt::ImCursorRectangle) {
        const QRect r = GetItemRect(GetItemFocused());
        return r.isNull() ? QRect(0, 0, 1, FRowHeight) : r.translated(contentsRect().topLeft());
    }
    return QFrame::inputMethodQuery(query);
}

// --- mouse ----------------------------------------------------------------------------------

void TKRCustomFileListView::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    setFocus(Qt::MouseFocusReason);
    // The second press of a double click must not toggle the selection or start a range again;
    // OnMouseDown is still called for it.
    if (!(shift & ssDouble)) {
        TKRFileItem* e = GetItemAt(x, y);
        if (e && e->Clickable) {
            if (shift & ssLeft) {
                if ((shift & ssCtrl) && !(shift & ssShift)) {
                    // With nothing selected yet, the focused entry joins first: focus on A, then
                    // Ctrl+click on B, selects both. This has to happen before SetItemFocused
                    // below, while the old focus is still known.
                    TKRFileItem* f = GetItemFocused();
                    if (FSelectedFiles->Count() == 0 && f && f->Clickable && !f->Selected && e != f)
                        Select(f->Index, true);
                    Select(e->Index, !e->Selected);
                } else if (shift & ssShift) {
                    if (FRangeAnchor && FRangeEnd && !(shift & ssCtrl))
                        ClearSelection();
                    // A Shift+click extends from the entry focused before the click, so the focus
                    // may move only after this. The anchor is dropped on release.
                    if (!FRangeAnchor)
                        FRangeAnchor = GetItemFocused();
                    FRangeEnd = e;
                    if (FRangeAnchor) {
                        FSelectedFiles->BeginUpdate();
                        SelectRange(FRangeAnchor->Index, e->Index, true);
                        FSelectedFiles->EndUpdate();
                        DoSelectChange();
                    }
                }
            }
            SetItemFocused(e);
            DoSearchChange(QString());
        }
        if ((shift & ssLeft) && FListStyle != qlsThumbnails) {
            // A press in the selection area toggles the entry and makes it the anchor that
            // MouseMove extends from.
            if (TKRFileItem* g = GetSelAreaAt(x, y)) {
                FGutterDrag = true;
                FRangeAnchor = FRangeEnd = g;
                Select(g->Index, !g->Selected);
            }
        }
    }
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
}

void TKRCustomFileListView::MouseMove(TShiftState shift, int x, int y)
{
    // Dragging selects only after a press that set an anchor, by Shift or in the selection area; a
    // plain press on an entry sets none.
    if ((shift & ssLeft) && FListStyle != qlsThumbnails && FRangeAnchor) {
        if (TKRFileItem* e = GetItemAt(x, y)) {
            FSelectedFiles->BeginUpdate();
            // The range of the last step is taken back before the new one is marked, so dragging
            // back shrinks it: with the anchor at 3, going from 8 to 5 leaves 3 to 5. With Ctrl
            // only that range is undone and other selected entries stay; without it the whole
            // selection is cleared.
            if (FRangeEnd && FRangeEnd != FRangeAnchor) {
                if (shift & ssCtrl)
                    SelectRange(FRangeAnchor->Index, FRangeEnd->Index, false);
                else
                    ClearSelection();
            }
            SelectRange(FRangeAnchor->Index, e->Index, true);
            FRangeEnd = e;
            FSelectedFiles->EndUpdate();
            DoSelectChange();
        }
    }
    if (OnMouseMove)
        OnMouseMove(this, shift, x, y);
}

void TKRCustomFileListView::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    FRangeAnchor = FRangeEnd = nullptr;
    FGutterDrag = false;
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
}

void TKRCustomFileListView::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

void TKRFileListView::DblClick()
{
    const QPoint p = DblClickPos();
    // A double click in the selection area is two quick toggles and must not open the entry.
    if (!GetSelAreaAt(p.x(), p.y()))
        if (TKRFileItem* e = GetItemAt(p.x(), p.y()))
            DoExecute(e);
    TKRCustomFileListView::DblClick();
}

// Buttons other than right and middle count as left. MouseDown itself goes by the ssLeft bit of
// the shift state and only passes this value on.
static TMouseButton buttonOf(Qt::MouseButton b)
{
    return b == Qt::RightButton ? mbRight : b == Qt::MiddleButton ? mbMiddle : mbLeft;
}

void TKRCustomFileListView::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = ToClient(e->position());
    MouseDown(buttonOf(e->button()), ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
    e->accept();
}

void TKRCustomFileListView::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPoint p = ToClient(e->position());
    MouseDown(buttonOf(e->button()), ShiftOf(e->modifiers(), e->buttons()) | ssDouble, p.x(), p.y());
    if (e->button() == Qt::LeftButton) {
        // The first press focused the entry; a synthetic double click may come without one.
        if (TKRFileItem* it = GetItemAt(p.x(), p.y()); it && it->Clickable)
            SetItemFocused(it);
        // Stored before the call, because DblClick takes no position and has to ask for it.
        FDblClickPos = p;
        DblClick();
    }
    e->accept();
}

void TKRCustomFileListView::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = ToClient(e->position());
    MouseMove(ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
}

void TKRCustomFileListView::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint p = ToClient(e->position());
    if (e->button() == Qt::LeftButton)
        ColumnClick(p.x(), p.y());
    // In a release event Qt no longer lists the released button among buttons(), so the shift
    // state lacks it and the first argument has to name it.
    MouseUp(buttonOf(e->button()), ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
}

void TKRCustomFileListView::contextMenuEvent(QContextMenuEvent* e)
{
    bool handled = false;
    if (OnContextPopup)
        OnContextPopup(this, ToClient(e->pos()), handled);
    // With a handler set, the event ends here even if the handler left handled false; without one
    // it goes on to the parent widget.
    e->setAccepted(handled || OnContextPopup != nullptr);
}

void TKRCustomFileListView::wheelEvent(QWheelEvent* e)
{
    e->accept();
    const int d = e->angleDelta().y();
    // Horizontal-only and pixel-only events carry 0: they must not scroll up.
    if (d == 0)
        return;
    // A wheel notch is 120 units, while fine wheels and touchpads send less at a time. Three
    // events of 50 add up to 150: one notch is scrolled and 30 is kept for the next event.
    FWheelRemainder += d;
    while (qAbs(FWheelRemainder) >= 120) {
        const int notch = FWheelRemainder > 0 ? 120 : -120;
        FWheelRemainder -= notch;
        WheelScroll(notch);
    }
}

void TKRCustomFileListView::WheelScroll(int delta)
{
    if (delta == 0)
        return;
    TKRScrollBar* bar = nullptr;
    // Rows scroll vertically, while the name columns run sideways and so take the wheel on the
    // horizontal bar.
    if (FListStyle == qlsDetails || FListStyle == qlsThumbnails)
        bar = FVScrollBar;
    else if (FListStyle == qlsAuto || FListStyle == qlsNames)
        bar = FHScrollBar;
    if (!bar || !bar->isVisibleTo(this))
        return;
    // Only details with line steps follow the system's lines per notch: 3 lines and a small change
    // of 20 would make 60. Elsewhere a notch is one small change.
    const int step = FListStyle == qlsDetails && FScrollStep == qssLine
        ? QApplication::wheelScrollLines() * bar->SmallChange() : bar->SmallChange();
    // A negative delta, the wheel turned towards the user, raises the position. The code
    // scLineDown is passed both ways; the target position carries the direction.
    bar->Scroll(scLineDown, delta < 0 ? bar->Position() + step : bar->Position() - step);
}

// --- Qt key events ----------------------------------------------------------------------------

void TKRCustomFileListView::keyPressEvent(QKeyEvent* e)
{
    WORD key = VirtualKeyOfQtKey(e->key());
    const TShiftState shift = ShiftOf(e->modifiers());
    if (key != 0)
        KeyDown(key, shift);
    // The typed character (quick search) unless a handler took the key; the bracket keys
    // walk the drives and do not search.
    const QString text = e->text();
    // key is 0 either because the key has no virtual code or because it was zeroed during KeyDown.
    // Translating again tells the two apart, and only the first may go on to the search.
    if (key != 0 || VirtualKeyOfQtKey(e->key()) == 0) {
        // Combinations with Ctrl or Alt are commands, not search text. Backspace arrives as the
        // single character 8, which WMChar handles.
        if (text.size() == 1 && e->key() != Qt::Key_BracketLeft && e->key() != Qt::Key_BracketRight
            && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            const QChar ch = text[0];
            // Without a Caps Lock query: an upper-case letter typed with Shift means Caps Lock
            // is off (Shift made it), one typed without Shift means it is on.
            const bool caps = !(e->modifiers() & Qt::ShiftModifier);
            WMChar(ch, caps);
        }
    }
    e->accept();
}

void TKRCustomFileListView::keyReleaseEvent(QKeyEvent* e)
{
    // A held key may send releases between its repeats; taken as real ones, they would drop the
    // Shift anchor in the middle of a range.
    if (e->isAutoRepeat())
        return;
    WORD key = VirtualKeyOfQtKey(e->key());
    if (key != 0)
        KeyUp(key, ShiftOf(e->modifiers()));
}

// --- tooltip and focus ------------------------------------------------------------------------

void TKRCustomFileListView::ToolTipTimer()
{
    // The list may have shrunk during the delay, so the stored index is checked again before use.
    if (FToolTip && FToolTip->Tag != -1 && FToolTip->Tag < FFileList->Count())
        ShowToolTip(FFileList->GetItems(FToolTip->Tag));
    FTipTimer.reset();
}

void TKRCustomFileListView::ShowToolTip(TKRFileItem* item)
{
    if (!item || !hasFocus() || !FToolTip)
        return;
    // The entry's rectangle is in client coordinates: first into the widget's, then to the screen,
    // where the tooltip window is placed.
    QRect r = GetItemRect(item).translated(contentsRect().topLeft());
    r.moveTopLeft(mapToGlobal(r.topLeft()));
    const QString name = platform::VisibleName(item->GetFileName());
    const QFontMetrics fm(font());
    FToolTip->setFont(font());
    if (FListStyle != qlsThumbnails) {
        r.translate(GetListHeaderWidth() - 2, -2);
        r.setWidth(fm.horizontalAdvance(name) + 10);
        FToolTip->SingleLine = true;
    } else {
        const int ts = EffectiveThumbSize();
        r.setTop(r.top() + FRowHeight - 6);
        r.setLeft(r.left() + (FItemWidth - ts) / 2);
        r.setWidth(ts);
        // The text wraps at the thumbnail's width; the height of 10000 is just ample room, so the
        // measured height depends on the name alone.
        const QRect m = fm.boundingRect(QRect(0, 0, ts, 10000), Qt::AlignHCenter | Qt::TextWordWrap | Qt::TextWrapAnywhere, name);
        r.setHeight(m.height());
        // Four pixels of margin on each side, then everything six pixels lower: the top moves by 2
        // and the bottom by 10.
        r.adjust(-4, -4 + 6, 4, 4 + 6);
        FToolTip->SingleLine = false;
    }
    // A tooltip past the right or bottom edge is shifted back by the excess: a right edge at 1930
    // on a screen ending at 1919 moves it 11 pixels left.
    if (const QScreen* s = screen()) {
        const QRect a = s->availableGeometry();
        if (r.right() > a.right())
            r.translate(a.right() - r.right(), 0);
        if (r.bottom() > a.bottom())
            r.translate(0, a.bottom() - r.bottom());
    }
    FToolTip->Show(r, name);
}

void TKRCustomFileListView::focusInEvent(QFocusEvent* e)
{
    QFrame::focusInEvent(e);
    update();
    if (OnEnter)
        OnEnter(this);
}

void TKRCustomFileListView::focusOutEvent(QFocusEvent* e)
{
    QFrame::focusOutEvent(e);
    HideToolTip();
    update();
    // The search ends when the keys go elsewhere; a menu opened over the list (Find Next in
    // it) leaves it going.
    if (e->reason() != Qt::PopupFocusReason && !FSearchText.isEmpty())
        ClearSearchText();
    if (OnExit)
        OnExit(this);
}

void TKRCustomFileListView::leaveEvent(QEvent* e)
{
    QFrame::leaveEvent(e);
    HideToolTip();
}

void TKRCustomFileListView::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    LayoutScrollBars();
    FFrameSize = QSize();
    // The thumbnail size is worked out again after the bars are laid out and handed to the image
    // list before the display is updated.
    if (FListStyle == qlsThumbnails)
        FShellImageList->ThumbnailSize = EffectiveThumbSize();
    UpdateDisplay(false);
    AdjustPage();
}

void TKRCustomFileListView::FontChanged()
{
    // The new font has to be set first, as the header height is measured from it: a text height of
    // 16 gives a header of 24.
    FMeasure.SetFont(font());
    FHeaderHeight = FMeasure.Height() + 8;
    UpdateDisplay(true);
}

void TKRCustomFileListView::changeEvent(QEvent* e)
{
    QFrame::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        FontChanged();
    else if (e->type() == QEvent::PaletteChange)
        update();
}

bool TKRCustomFileListView::event(QEvent* e)
{
    // Hides the tooltip before the event is handled. Paint is left out so that a mere repaint of
    // the list does not take the tooltip away.
    if (FToolTip && e->type() != QEvent::Paint && TKRToolTipWnd::IsHintEvent(e->type()))
        HideToolTip();
    // Tab stays with the panel's focus chain; every other key belongs to the list.
    return QFrame::event(e);
}
