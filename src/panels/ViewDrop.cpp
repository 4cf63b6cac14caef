// The pane as a drop target (its list) and as a drag source (items dragged out of the list),
// and paste from the clipboard.
#include "panels/View.h"

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRImageButton.h"
#include "controls/KRTabSet.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/KRDropSource.h"
#include "shell/KRDropTarget.h"
#include "shell/KRShellChangeNotify.h"
#include "shell/KRShellLink.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>

#include <sys/stat.h>

// Turns drags over the list, the tabs and the drive buttons into copies, moves or links, starts
// drags from the list, and pastes from the clipboard. BeginDrop records a drag's source,
// ProposeDropEffect weighs keys and places, and a drop goes on to ExecuteDropOf, which checks the
// files and hands them to FinishDrop. Questions to the file system during a drag go through
// AskAside, so that a folder slow to answer does not hold up the pointer; a provisional answer
// serves until the real one is in. The handlers pass button and key states through as plain bits,
// hence this check of the numbering.
static_assert(unsigned(Krdroptarget::dsShift) == unsigned(ssShift) && unsigned(Krdroptarget::dsCtrl) == unsigned(ssCtrl) &&
                  unsigned(Krdroptarget::dsRight) == unsigned(ssRight) && unsigned(Krdroptarget::dsLeft) == unsigned(ssLeft),
              "drop events and the list share one shift-state numbering");

namespace {

// "/home/a.txt" gives "/home". A slash at position 0, as in "/a.txt", gives "/" and not an empty
// path, and so does a name without a slash.
QString parentFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Compares the device numbers after following links. If either path cannot be read the answer is
// false, which makes a plain drag a copy rather than a move. It can block on a slow mount, so
// drags reach it through SameDriveAside.
bool sameDevice(const QString& a, const QString& b)
{
    struct stat sa {}, sb {};
    return ::stat(platform::EncodeName(a).constData(), &sa) == 0 && ::stat(platform::EncodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev;
}

// lstat looks at the entry itself, so a link whose target is gone still counts as existing and can
// be copied or moved.
bool entryExists(const QString& path)
{
    struct stat st {};
    return ::lstat(platform::EncodeName(path).constData(), &st) == 0;
}

// Restores the change monitor when ExecuteDrop ends, however it ends.
struct MonitorPause {
    TKRShellChangeNotify* notify;
    // A null monitor is accepted and makes both ends do nothing. The monitor has to outlive this
    // object.
    explicit MonitorPause(TKRShellChangeNotify* n) : notify(n)
    {
        if (notify)
            notify->SetActive(false);
    }
    ~MonitorPause()
    {
        // Asked at the end and not at the start, so a monitor that was disabled during the
        // operation is not switched on again.
        if (notify && !notify->FDisabled)
            notify->SetActive(true);
    }
};

} // namespace

// Picks one effect for a left-button drag. A right-button drag keeps everything allowed, as the
// menu decides later. With copy and move allowed and no keys held, the same drive gives a move and
// another drive a copy; Shift turns the latter into a move. Files from several folders are copied
// by default, even on one drive.
DWORD ProposeDropEffect(const TKRDropProposal& p)
{
    DWORD effect = p.Allowed;
    if (!p.RightDrag) {
        const DWORD allowed = p.Allowed;
        // Dropping files into the folder they come from is refused before any key is looked at.
        // With mixed folders there is no single source to compare, so this test is skipped.
        if (!p.LocalPane || (!p.MixedFolders && platform::PathsEqual(p.SourceFolder, p.DropPath))) {
            // The order below matters: both keys together mean a link, so each single-key test
            // also requires the other key to be up. If the effect a key asks for is not allowed,
            // the chain falls through to the defaults.
            effect = DROPEFFECT_NONE;
        } else if ((p.Shift & ssShift) && (p.Shift & ssCtrl) && (allowed & DROPEFFECT_LINK)) {
            effect = DROPEFFECT_LINK;
        } else if ((p.Shift & ssShift) && !(p.Shift & ssCtrl) && (allowed & DROPEFFECT_MOVE)) {
            effect = DROPEFFECT_MOVE;
        } else if ((p.Shift & ssCtrl) && !(p.Shift & ssShift) && (allowed & DROPEFFECT_COPY)) {
            effect = DROPEFFECT_COPY;
        } else if (!p.MixedFolders && p.SameDrive && (allowed & DROPEFFECT_MOVE)) {
            effect = DROPEFFECT_MOVE;
        } else if (allowed & DROPEFFECT_COPY) {
            effect = DROPEFFECT_COPY;
        } else if (allowed & DROPEFFECT_MOVE) {
            effect = DROPEFFECT_MOVE;
        } else if (allowed & DROPEFFECT_LINK) {
            effect = DROPEFFECT_LINK;
        } else {
            effect = DROPEFFECT_NONE;
        }
    }
    // The scroll flag is added to whatever was chosen, even to no effect. With a height of 300,
    // rows 0 to 14 and from 286 on ask for scrolling.
    if (p.ScrollBands && (p.Y <= 14 || p.Y > p.ClientHeight - 15))
        effect |= DROPEFFECT_SCROLL;
    return effect;
}

// Run it once, after other code has set the list's mouse and key handlers: it keeps the handlers
// it finds and calls them from its own. A second run would chain these to themselves.
void TKorvandelView::HookDropEvents()
{
    FSameDrive = sameDevice;
    FDropTarget = std::make_unique<TKRDropFileTarget>();
    FDropTarget->GetDataOnEnter = true;
    FDropTarget->DragTypes = dtCopy | dtMove | dtLink;
    // The list is registered here, and the bars register targets of their own in HookBarDrop.
    FDropTarget->Register(FListView);
    // The target reports widget points; the list's handlers work in client points.
    auto client = [this](QPoint& p) { p -= FListView->contentsRect().topLeft(); };
    FDropTarget->OnEnter = [this, client](TKRDropTarget*, unsigned s, QPoint& p, DWORD& e) {
        client(p);
        DropEnter(s, p, e);
    };
    FDropTarget->OnGetDropEffect = [this, client](TKRDropTarget*, unsigned s, QPoint& p, DWORD& e) {
        // As on the bars: the effect of a drag entering comes before OnEnter.
        if (FDropTarget->Files != FBegunFiles)
            BeginDrop(FDropTarget->Files, s);
        // Works on a copy, so the caller's point stays in widget coordinates, while the other
        // handlers convert it in place.
        QPoint c = p;
        client(c);
        DropGetEffect(s, c, e);
    };
    FDropTarget->OnDragOver = [this, client](TKRDropTarget*, unsigned s, QPoint& p, DWORD& e) {
        client(p);
        DropDragOver(s, p, e);
    };
    FDropTarget->OnLeave = [this](TKRDropTarget*) { DropLeave(); };
    FDropTarget->OnDrop = [this, client](TKRDropTarget*, unsigned s, QPoint& p, DWORD& e) {
        client(p);
        DropDrop(s, p, e);
    };
    FDropTarget->OnRefused = [this](TKRDropFileTarget*, int rejected) {
        if (rejected > 0)
            FHost->ShowNotice(this, LangText(QStringLiteral("DROP_NOTLOCAL"), QStringLiteral("Only local files can be dropped here.")));
    };
    FDropTarget->OnScroll = [this](int, int dy) {
        // dy counts rows, so -1 with rows 18 high moves the list up by 18. At least one pixel per
        // step is used if the row height is zero.
        if (dy)
            FListView->SetScrollTop(FListView->ScrollTop() + dy * std::max(1, FListView->RowHeight()));
    };

    auto previousDown = FListView->OnMouseDown;
    FListView->OnMouseDown = [this, previousDown](TKRCustomFileListView* s, TMouseButton b, TShiftState shift, int x, int y) {
        // The second press of a double click does not set a new starting point for a drag.
        if (!(shift & ssDouble))
            FDragStart = QPoint(x, y);
        if (previousDown)
            previousDown(s, b, shift, x, y);
    };
    auto previousKey = FListView->OnKeyDown;
    FListView->OnKeyDown = [this, previousKey](TKRCustomFileListView* s, WORD& key, TShiftState shift) {
        // Ctrl+Tab, with Shift for the other direction, is consumed here: the key is zeroed and
        // the earlier handler does not see it. Without tabs it passes on as usual.
        if (key == VK_TAB && (shift & ssCtrl) && FTabSet) {
            CycleTab(shift & ssShift);
            key = 0;
            return;
        }
        if (previousKey)
            previousKey(s, key, shift);
    };
    auto previousMove = FListView->OnMouseMove;
    FListView->OnMouseMove = [this, previousMove](TKRCustomFileListView* s, TShiftState shift, int x, int y) {
        // The earlier handler runs first, because ListMouseMove may start a drag and not return
        // until that has ended.
        if (previousMove)
            previousMove(s, shift, x, y);
        ListMouseMove(shift, x, y);
    };
}

// Sets the state that belongs to one drag: its button, source folder and whether the files come
// from several folders. The file list serves as the drag's identity, so answers gathered for other
// files are thrown away when it changes.
void TKorvandelView::BeginDrop(const QStringList& files, unsigned shift)
{
    if (files != FBegunFiles) { // another drag
        FBegunFiles = files;
        FAsideSeen.clear();
        FAsideAsked.clear();
    }
    FMixedSourceFolders = false;
    FRightDrag = shift & ssRight;
    if (files.isEmpty())
        return;
    // The first file's folder stands for the source. For /a/x, /a/y and /b/z it is /a, and the
    // loop stops at the third file with the mixed flag set.
    FDragSourceFolder = parentFolder(files.first());
    for (qsizetype i = 1; i < files.size(); ++i) {
        if (parentFolder(files[i]) != FDragSourceFolder) {
            FMixedSourceFolders = true;
            break;
        }
    }
}

void TKorvandelView::DropEnter(unsigned shift, QPoint&, DWORD&)
{
    // A drop path left over from an earlier drag must not be where this one lands.
    FDropPath = FAdapter ? FAdapter->GetCurrentPath() : QString();
    // Done even if the files are the same as before, since the user may drag them again with the
    // other mouse button.
    BeginDrop(FDropTarget->Files, shift);
}

QString TKorvandelView::TabDropFolder(QPoint point)
{
    const int i = FTabSet ? FTabSet->IndexOfTabAt(point.x(), point.y()) : -1;
    const QString value = i >= 0 ? FTabSet->TabData(i) : QString();
    // A remote tab, or a tab whose folder is gone (or lies inside an archive), takes nothing.
    if (!value.startsWith(u'/'))
        return QString();
    const std::optional<bool> folder = AskAside(QStringLiteral("f") + value, [before = BeforeDropCheck, value] {
        if (before)
            before(value);
        return quaneShell::FolderExists(value);
    });
    // Until the check has answered, the tab counts as a valid target, so the pointer does not
    // flicker to "refused". ExecuteDropOf looks at the folder again before anything is done.
    return folder.value_or(true) ? value : QString();
}

// Points are in the bar's coordinates, as are the button geometries. An empty result means that no
// drive lies there and the drop is refused.
QString TKorvandelView::DriveDropFolder(QPoint point)
{
    for (TKRImageButton* b : FDriveButtons)
        if (!b->isHidden() && b->geometry().contains(point))
            return b->property("root").toString();
    return QString();
}

// Gives the known answer, or nothing while it is still open; it does not wait. The first call for
// a key starts the work, further calls during the drag find the key in FAsideAsked and start no
// second one, and a call after the result has come in reads it from FAsideSeen.
std::optional<bool> TKorvandelView::AskAside(const QString& key, std::function<bool()> work)
{
    if (const auto seen = FAsideSeen.constFind(key); seen != FAsideSeen.constEnd())
        return *seen;
    if (!FAsideAsked.contains(key)) {
        FAsideAsked.insert(key);
        // Copied, so that the result can be matched against the drag it was asked for. A late
        // answer for earlier files is dropped, because the path may have changed since.
        const QStringList files = FBegunFiles;
        FAside.Run(std::move(work), [this, key, files](bool answer) {
            if (files == FBegunFiles) // not an answer for the drag before
                FAsideSeen.insert(key, answer);
        });
    }
    return std::nullopt;
}

bool TKorvandelView::SameDriveAside(const QString& a, const QString& b)
{
    if (!FSameDrive)
        return false;
    // "d" and "f" keep this apart from the tab's folder question; no path holds a NUL.
    const std::optional<bool> same = AskAside(QStringLiteral("d") + a + QChar(u'\0') + b, [same = FSameDrive, a, b] { return same(a, b); });
    return same ? *same : quaneShell::RootPath(a) == quaneShell::RootPath(b);
}

void TKorvandelView::HookBarDrop(QWidget* bar, std::unique_ptr<TKRDropFileTarget>& target, QString (TKorvandelView::*folderAt)(QPoint))
{
    target = std::make_unique<TKRDropFileTarget>();
    target->GetDataOnEnter = true;
    target->DragTypes = dtCopy | dtMove | dtLink;
    target->Register(bar);
    // The handlers hold the raw pointer because they live inside this very object. The unique_ptr
    // belongs to the view and must be reset before the bar is deleted, as ShowDriveBar does.
    TKRDropFileTarget* t = target.get();
    t->OnEnter = [this, t](TKRDropTarget*, unsigned s, QPoint&, DWORD&) { BeginDrop(t->Files, s); };
    t->OnGetDropEffect = [this, t, folderAt](TKRDropTarget*, unsigned s, QPoint& point, DWORD& effect) {
        // The effect of a drag entering comes before OnEnter: its state is made here then, so
        // that it is not weighed against the previous drag's folder.
        if (t->Files != FBegunFiles)
            BeginDrop(t->Files, s);
        const QString folder = (this->*folderAt)(point);
        TKRDropProposal p;
        p.RightDrag = FRightDrag;
        // An empty folder means that the pointer is over no usable tab or drive. It is treated
        // like a pane that takes no files, so the proposal becomes none.
        p.LocalPane = !folder.isEmpty() && !t->Files.isEmpty();
        p.MixedFolders = FMixedSourceFolders;
        p.SameDrive = p.LocalPane && SameDriveAside(FDragSourceFolder, folder);
        p.SourceFolder = FDragSourceFolder;
        p.DropPath = folder;
        p.Shift = s;
        p.Allowed = effect;
        // A bar has nothing to scroll, and at 22 pixels or so it would lie wholly inside the
        // bands.
        p.ScrollBands = false;
        // A right-button drag over nothing that takes it proposes nothing either.
        effect = p.RightDrag && !p.LocalPane ? DWORD(DROPEFFECT_NONE) : ProposeDropEffect(p);
    };
    t->OnDrop = [this, t, folderAt, bar](TKRDropTarget*, unsigned, QPoint& point, DWORD& effect) {
        // The folder is looked up again from the drop point and not remembered from the last move.
        const QString folder = (this->*folderAt)(point);
        if (folder.isEmpty() || effect == DROPEFFECT_NONE) {
            t->ClearData();
            return;
        }
        if (FRightDrag)
            RunDropMenu(t, folder, bar->mapToGlobal(point));
        else
            ExecuteDropOf(t, effect, folder, false, true);
    };
    // The bars share the list's notice about refused files, but only if HookDropEvents has already
    // run.
    if (FDropTarget)
        t->OnRefused = FDropTarget->OnRefused;
}

// Gathers what ProposeDropEffect needs for the list. The effect comes in as the set the source
// allows and goes out as the proposal.
void TKorvandelView::DropGetEffect(unsigned shift, QPoint& point, DWORD& effect)
{
    TKRDropProposal p;
    p.RightDrag = FRightDrag;
    p.LocalPane = LocationKind() == lkLocal;
    p.MixedFolders = FMixedSourceFolders;
    p.SameDrive = p.LocalPane && !FDropTarget->Files.isEmpty() && SameDriveAside(FDragSourceFolder, FAdapter->GetCurrentPath());
    p.SourceFolder = FDragSourceFolder;
    // The effect can be asked for before DropEnter has set a path; the pane's own folder then
    // stands in.
    p.DropPath = FDropPath.isEmpty() && FAdapter ? FAdapter->GetCurrentPath() : FDropPath;
    p.Shift = shift;
    p.Allowed = effect;
    p.Y = point.y();
    p.ClientHeight = FListView->ClientHeight();
    if (FDropTarget->Files.isEmpty())
        p.LocalPane = false; // nothing local to drop
    effect = ProposeDropEffect(p);
}

void TKorvandelView::DropDragOver(unsigned, QPoint& point, DWORD&)
{
    TKRFileItem* item = FListView->GetItemAt(point.x(), point.y());
    // A folder under the pointer becomes the target and is highlighted. Files, empty space and the
    // ".." entry stand for the pane's folder, and index -1 removes the highlight.
    if (item && item->Kind == fkFolder && !item->FileNameEquals(u"..")) {
        if (FListView->GetSelCount() > 0 && item->Selected)
            return;
        FListView->SetDropTargetIndex(item->Index);
        FDropPath = FullPathOf(item->GetFileName());
    } else {
        FDropPath = FAdapter->GetCurrentPath();
        FListView->SetDropTargetIndex(-1);
    }
}

// Just the highlight goes. FDropPath keeps its value, which is why DropEnter sets it afresh.
void TKorvandelView::DropLeave()
{
    FListView->SetDropTargetIndex(-1);
}

void TKorvandelView::DropDrop(unsigned, QPoint& point, DWORD& effect)
{
    if (LocationKind() == lkLocal) {
        if (FRightDrag) {
            // The point was changed to client coordinates on the way in, so the offset is added
            // back before it is mapped to the screen.
            RunDropMenu(FDropTarget.get(), FDropPath, FListView->mapToGlobal(point + FListView->contentsRect().topLeft()));
        } else {
            if (FDropTarget->Rejected > 0)
                FHost->ShowNotice(this, LangText(QStringLiteral("DROP_NOTLOCAL"), QStringLiteral("Only local files can be dropped here.")));
            // Near the top or bottom edge the effect still carries the scroll flag. It is removed
            // here so that just the operation is passed on.
            ExecuteDrop(effect & ~DWORD(DROPEFFECT_SCROLL), FDropPath, false, true);
        }
    }
    FListView->SetDropTargetIndex(-1);
}

// Asks what to do with a right-button drop. The choice is read after PopupMenu returns, so that
// call must last as long as the menu is open.
void TKorvandelView::RunDropMenu(TKRDropFileTarget* target, const QString& dest, const QPoint& globalPos)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("pmDrop"));
    auto add = [&](const char* key, const char* text, DWORD e) {
        QAction* a = menu.addAction(LangText(QString::fromLatin1(key), QString::fromLatin1(text)));
        a->setData(uint(e));
    };
    add("DROPMENU_COPY", "&Copy Here", DROPEFFECT_COPY);
    add("DROPMENU_MOVE", "&Move Here", DROPEFFECT_MOVE);
    add("DROPMENU_LINK", "Create &Shortcut Here", DROPEFFECT_LINK);
    menu.addSeparator();
    // This entry carries no data, so choosing it yields 0, the same as closing the menu without a
    // choice. Both end with the target's data being cleared.
    menu.addAction(LangText(QStringLiteral("DROPMENU_CANCEL"), QStringLiteral("Canc&el")));
    DWORD e = DROPEFFECT_NONE;
    connect(&menu, &QMenu::triggered, this, [&e](QAction* a) { e = a->data().toUInt(); });
    FHost->PopupMenu(this, &menu, globalPos);
    if (e)
        ExecuteDropOf(target, e, dest, true, true);
    else
        target->ClearData();
}

void TKorvandelView::ExecuteDrop(DWORD effect, const QString& destFolder, bool noConfirm, bool aside)
{
    ExecuteDropOf(FDropTarget.get(), effect, destFolder, noConfirm, aside);
}

namespace {

// What a drop finds: whether its folder is one, and which of its files still exist, of which
// links were made into the folder when that was the effect.  On any thread.
struct TDropCheck {
    bool Folder = false;
    QStringList Files;
    qsizetype Vanished = 0;
};

// Uses nothing but its arguments, so it can run away from the view. If the folder is missing it
// stops before looking at a single file. Of 5 dropped files with 2 gone, Files holds 3 and
// Vanished is 2.
TDropCheck CheckDrop(DWORD effect, const QString& destFolder, const QStringList& dropped)
{
    TDropCheck check;
    check.Folder = quaneShell::FolderExists(destFolder);
    if (!check.Folder)
        return check;
    check.Files.reserve(dropped.size());
    for (const QString& f : dropped)
        if (entryExists(f))
            check.Files << f;
    check.Vanished = dropped.size() - check.Files.size();
    // Links are made here and not in FinishDrop, so that a slow folder is waited for in the same
    // place as the checks. If copy or move is also set, they win and no link is made.
    if (!(effect & (DROPEFFECT_COPY | DROPEFFECT_MOVE)) && (effect & DROPEFFECT_LINK))
        for (const QString& f : check.Files)
            CreateShortcut(f, destFolder);
    return check;
}

} // namespace

// Common end of drops and pastes. With aside false the work is done before it returns; otherwise
// it returns at once and FinishDrop follows when the check has answered. A destination that turns
// out not to be a folder ends the drop without a message.
void TKorvandelView::ExecuteDropOf(TKRDropFileTarget* target, DWORD effect, const QString& destFolder, bool noConfirm, bool aside)
{
    if (!target || destFolder.isEmpty())
        return;
    // Copied before the target is cleared, which empties it for the next drag.
    const QStringList dropped = target->Files;
    target->ClearData();
    if (!aside) {
        // Covers the check too, because CheckDrop may create links in the folder being watched.
        MonitorPause pause(FChangeNotify.get());
        const TDropCheck check = CheckDrop(effect, destFolder, dropped);
        if (check.Folder)
            FinishDrop(effect, destFolder, check.Files, check.Vanished, noConfirm);
        return;
    }
    // A folder that never answers leaves its worker behind, and the drop undone.
    FAside.Run(
        [before = BeforeDropCheck, effect, destFolder, dropped] {
            if (before)
                before(destFolder);
            return CheckDrop(effect, destFolder, dropped);
        },
        [this, effect, destFolder, noConfirm](const TDropCheck& check) {
            MonitorPause pause(FChangeNotify.get());
            if (check.Folder)
                FinishDrop(effect, destFolder, check.Files, check.Vanished, noConfirm);
        });
}

void TKorvandelView::FinishDrop(DWORD effect, const QString& destFolder, const QStringList& files, qsizetype vanished, bool noConfirm)
{
    if (vanished > 0 && (effect & (DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK)))
        FHost->ShowNotice(this, LangFormat(LangText(QStringLiteral("DROP_VANISHED"), QStringLiteral("%d dropped item(s) no longer exist and were left out.")),
                                           int(vanished)));
    if (effect & (DROPEFFECT_COPY | DROPEFFECT_MOVE)) {
        // With copy and move both set, copying wins, so the source files stay.
        const bool move = !(effect & DROPEFFECT_COPY);
        if (files.isEmpty())
            return;
        // The question appears if the caller did not rule it out and the setting asks for it;
        // without settings no question is asked.
        if (!noConfirm && GlobalSetting && GlobalSetting->ConfirmDrop && !FHost->ConfirmDrop(this, int(files.size()), move))
            return;
        FHost->CopyMoveFiles(this, files, destFolder, move);
    } else if (effect & DROPEFFECT_LINK) {
        // The links exist already, made by CheckDrop, so the list just has to show them.
        RefreshList(true, true);
    }
}

// Returns the effect that was started, or 0 if there was nothing to paste. With a folder given,
// the work goes on after the return, so a value other than 0 does not mean it is finished. A paste
// into the pane's own folder is done before returning.
int TKorvandelView::PasteFromClipboard(bool asShortcut, const QString& folder)
{
    if (LocationKind() != lkLocal || !FDropTarget)
        return 0;
    int effect = FDropTarget->PasteFromClipboard();
    if (effect == 0 || FDropTarget->Files.isEmpty())
        return 0;
    if (asShortcut)
        effect = DROPEFFECT_LINK;
    ExecuteDrop(DWORD(effect), folder.isEmpty() ? FAdapter->GetCurrentPath() : folder, true, !folder.isEmpty());
    return effect;
}

// Turns a press followed by enough movement into a drag. The point (-1, -1) means that no press is
// waiting, so moves are ignored until the next one.
void TKorvandelView::ListMouseMove(TShiftState shift, int x, int y)
{
    if (!(shift & (ssLeft | ssRight)) || FDragStart == QPoint(-1, -1))
        return;
    if (FListView->GetSelAreaAt(FDragStart.x(), FDragStart.y()))
        return;
    // More than 8 pixels along one axis are needed. From (100, 50), a move to (108, 58) is still a
    // click, while (109, 50) starts the drag.
    if (std::abs(x - FDragStart.x()) <= 8 && std::abs(y - FDragStart.y()) <= 8)
        return;
    const QPoint start = FDragStart;
    // Reset before anything else, so one press starts at most one drag, even if the checks below
    // turn it down.
    FDragStart = QPoint(-1, -1);
    if (LocationKind() != lkLocal)
        return;
    const bool selected = FListView->GetSelCount() > 0;
    TKRFileItem* at = FListView->GetItemAt(start.x(), start.y());
    // With a selection, the selection is dragged. Without one, the press must have been on an
    // item, and ".." cannot be dragged.
    if (!selected && (!at || at->FileNameEquals(u"..")))
        return;
    if (!FDropSource)
        FDropSource = std::make_unique<TKRDropFileSource>();
    TKRFileItem* focused = FListView->ItemFocused();
    // The right button offers every effect so that the menu at the drop has a choice. A focused
    // drive can just be linked; otherwise the keys held at the start narrow the offer.
    if (shift & ssRight)
        FDropSource->DragTypes = dtCopy | dtMove | dtLink;
    else if (!selected && focused && focused->Kind == fkDrive)
        FDropSource->DragTypes = dtLink;
    else if ((shift & ssCtrl) && (shift & ssShift))
        FDropSource->DragTypes = dtLink;
    else if (shift & ssCtrl)
        FDropSource->DragTypes = dtCopy;
    else if (shift & ssShift)
        FDropSource->DragTypes = dtMove;
    else
        FDropSource->DragTypes = dtCopy | dtMove | dtLink;
    QStringList files;
    if (!selected && focused && focused->Kind == fkDrive) {
        // A drive entry's name is taken as it is and not joined to the pane's folder, unlike the
        // names below.
        files << focused->GetFileName();
    } else if (FWorkingList) {
        FillWorkingFileList(FWorkingList, false, false, false);
        for (const auto& f : FWorkingList->Files)
            files << f.Name;
    } else {
        TKRSelectedFiles* sel = FListView->SelectedFiles();
        for (int i = 0; i < sel->Count(); ++i)
            files << FullPathOf(sel->Names(i));
        // With an empty selection, the focused item is the one being dragged.
        if (files.isEmpty() && focused)
            files << FullPathOf(focused->GetFileName());
    }
    FDropSource->Files = files;
    FDropSource->SetImage(BuildDragImage(FListView, files));
    FDropSource->SetShowImage(true);
    const int result = FDropSource->Execute(FListView);
    if (result < 3 && selected) {
        // The selection is saved before it is cleared, so that the dragged names are still known
        // afterwards.
        FListView->CopySelection(FDraggedSelection.get());
        FListView->ClearSelection();
    }
    FDropSource->Files.clear();
}

// Draws a title with the full count above the first 15 names. Twenty files give the title
// "Dragging 20 object(s)" and 15 rows. The list may be null, in which case the default font is
// used; no files give a null image.
QImage TKorvandelView::BuildDragImage(TKRCustomFileListView* list, const QStringList& files)
{
    if (files.isEmpty())
        return QImage();
    QFont bold = list ? list->font() : QFont();
    bold.setBold(true);
    const QFont regular = list ? list->font() : QFont();
    const QFontMetrics fmBold(bold), fm(regular);
    const QString title = LangFormat(LangText(QStringLiteral("DRAGFILES_INFO"), QStringLiteral("Dragging %d object(s)")), int(files.size()));
    QStringList names;
    for (qsizetype i = 0; i < files.size() && i < 15; ++i)
        names << platform::VisibleName(platform::LastComponent(files[i]));
    const int line = std::max(18, fmBold.height() + 2);
    int width = fmBold.horizontalAdvance(title);
    for (const QString& n : names)
        width = std::max(width, fm.horizontalAdvance(n));
    // The names are drawn from x = 20 in a box of width - 22, so the longest one fits exactly.
    width += 22;
    // One row for the title and one per name: three names with rows 18 high give 4 * 18 + 4 = 76.
    const int height = int(names.size() + 1) * line + 4;
    QImage img(width, height, QImage::Format_ARGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    // The fill stops one pixel short of each side, which leaves the black beneath as a frame.
    p.fillRect(QRect(1, 1, width - 2, height - 2), QColor(0x3C, 0x3C, 0x3C));
    p.setPen(QColor(0xF0, 0xF0, 0xF0));
    p.setFont(bold);
    p.drawText(QRect(4, 2, width - 8, line - 2), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setPen(QColor(0xC0, 0xC0, 0xC0));
    p.drawLine(4, line, width - 4, line);
    p.setPen(QColor(0xF0, 0xF0, 0xF0));
    p.setFont(regular);
    for (int i = 0; i < names.size(); ++i)
        p.drawText(QRect(20, (i + 1) * line + 3, width - 22, line - 2), Qt::AlignLeft | Qt::AlignVCenter, names[i]);
    return img;
}
