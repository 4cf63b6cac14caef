/*
 * Runs copy, move and delete for the panes: it settles the items and the destination, asks what
 * must be asked, and passes the work to an external copy program, to the archive or site handlers,
 * or to an operation of its own engine. An engine operation is added to the shared Operations list
 * and started, and the command returns at once. Its end comes back as a posted message carrying
 * the operation's address, upon which OperationDone refreshes the panes, removes the operation and
 * runs the caller's callback. The command object reaches the window only through callbacks and
 * borrowed pointers, so CreateFileOps must fill these in before a command is used; the window's
 * own entry points do nothing, or return an empty string, until the object exists.
 */
#include "main/formMainFileOps.h"

#include "main/formMain.h"
#include "main/formMainArchive.h"
#include "main/formMainFTP.h"
#include "main/formMainTree.h"
#include "operations/FileOpDialogs.h"

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "operations/FileOperation.h"
#include "operations/formSelectDest.h"
#include "panels/ArchiveSource.h"
#include "platform/FileOps.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"
#include "platform/Spawn.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/KRShellUtils.h"
#include "shell/CommonText.h"
#include "shell/KRShellChangeNotify.h"
#include "shell/LangManager.h"
#include "shell/formMsgBox.h"

#include <QGuiApplication>

namespace {

// An empty path is no folder, and the disk is not asked about it.
bool IsFolder(const QString& path)
{
    return !path.isEmpty() && quaneShell::FolderExists(path);
}

// Empty stays empty, since OperationDone reads an empty source folder as none given.
QString CleanPath(const QString& path)
{
    return path.isEmpty() ? path : platform::CleanPath(path);
}

QString VerbText(bool move)
{
    return move ? LangText(QStringLiteral("MOVE"), QStringLiteral("Move"))
                : LangText(QStringLiteral("COPY"), QStringLiteral("Copy"));
}

// The items an operation dealt with, where they went and the folders holding both: what a
// pane's folder tree reads again.
QStringList FoldersTouchedBy(const TKRFileOperation& op)
{
    QStringList out;
    const bool copies = op.OperationType == KRFO_COPY || op.OperationType == KRFO_MOVE;
    // Other kinds of operation report nothing, so the folder trees have nothing to read again for
    // them.
    if (!copies && op.OperationType != KRFO_DELETE)
        return out;
    for (int i = 0; i < op.SourceList.size(); ++i) {
        // An item that was skipped or failed is left out; only finished ones count.
        if (op.GetResult(i) != frDone)
            continue;
        const QString& src = op.SourceList[i];
        out << src << KRFileSys::ParentOf(src);
        if (copies) {
            // An item's own entry in DestList wins over the common folder: without one, /a/x.txt
            // sent to /b gives /b/x.txt. value(i) allows a list that is shorter than the sources.
            const QString target = !op.DestList.value(i).isEmpty() ? op.DestList[i] : platform::JoinPath(op.DestFolder, platform::LastComponent(src));
            out << target << KRFileSys::ParentOf(target);
        }
    }
    // Items from one folder repeat their parent: three files deleted from /a add six entries, of
    // which four remain.
    out.removeDuplicates();
    return out;
}

} // namespace

// The numbers 0, 1 and 2 are handed on by RecycleBinButtonClick as the delete mode, so they must
// keep matching the qdm values. A combination not listed, such as Ctrl alone or all three keys,
// does nothing rather than fall back to some kind of delete.
int RecycleButtonAction(Qt::KeyboardModifiers mods)
{
    const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier, alt = mods & Qt::AltModifier;
    if (!shift && !ctrl && !alt)
        return 0;
    if (shift && !ctrl && !alt)
        return 1;
    if (shift && ctrl && !alt)
        return 2;
    if (ctrl && alt && !shift)
        return rbOpenTrash;
    return rbNothing;
}

TKRFileOpCommands::TKRFileOpCommands()
{
    // The constructor supplies the real dialogs and the real program start as replaceable
    // functions. The panes, lists and settings are left for the owner to set.
    AskDestination = [](const QString& caption, const QString& current, const QString& suggested, bool elsewhere) {
        return SelectDestinationDialog(ApplicationMainForm(), caption, current, suggested, GlobalSetting, elsewhere);
    };
    // mode goes by reference, so the question can change the kind of delete as well as confirm it.
    AskDelete = [](int count, const QString& name, int& mode) { return ConfirmDelete(count, name, mode); };
    AskYesNo = [](const QString& caption, const QString& text) {
        return ShowMsgBox(caption, QString(), text, MB_YESNO | MB_ICONQUESTION) == IDYES;
    };
    StartProgram = [](const QString& program, const QStringList& arguments) {
        return platform::StartDetached(program, arguments, QString());
    };
}

TKRFileOpCommands::~TKRFileOpCommands() = default;

// The new folder is stored before the callback runs, since the window recomputes its command
// states there and has to see the new value.
void TKRFileOpCommands::SetLastDestination(const QString& folder)
{
    if (LastDestination)
        *LastDestination = folder;
    if (Settings)
        Settings->DestPathHistory.AddPath(folder);
    if (LastDestinationChanged)
        LastDestinationChanged();
}

// Null when there is only one pane, or when the view is neither of the two.
TKorvandelView* TKRFileOpCommands::OtherPane(TKorvandelView* view) const
{
    TKorvandelView* left = GetView(0);
    TKorvandelView* right = GetView(1);
    if (!view || !left || !right)
        return nullptr;
    return view == left ? right : view == right ? left : nullptr;
}

// Opens the destination question. An empty result means cancelled, or that no question is set, and
// the callers stop on it.
QString TKRFileOpCommands::Ask(const QString& caption, const QString& suggested, bool elsewhere)
{
    TKorvandelView* active = ActiveView ? ActiveView() : nullptr;
    // Inside an archive the dialog starts at the folder that holds the archive file.
    QString current;
    // Any other kind of pane, such as one on a site, leaves current empty, as its path means
    // nothing on the local disk.
    if (active && active->LocationKind() == lkLocal)
        current = active->FAdapter->GetCurrentPath();
    else if (TKRArchiveSource* source = active && active->LocationKind() == lkArchive ? active->ArchiveSource() : nullptr)
        current = KRFileSys::ParentOf(source->GetArchiveName());
    return AskDestination ? AskDestination(caption, current, suggested, elsewhere) : QString();
}

// Proposes the other pane's folder only if the setting asks for it and that folder is local;
// otherwise the dialog gets no suggestion.
QString TKRFileOpCommands::SelectDestination(const QString& caption)
{
    TKorvandelView* other = Settings && Settings->DefDest == 0 ? OtherPane(ActiveView ? ActiveView() : nullptr) : nullptr;
    return Ask(caption, other && other->LocationKind() == lkLocal ? other->FAdapter->GetCurrentPath() : QString(), false);
}

// The caller fills the operation in, adds it to Operations and starts it.
TKRFileOperation* TKRFileOpCommands::NewOperation()
{
    auto* op = new TKRFileOperation(Owner, NotifyWindow, UI);
    // Read once here, so changing the setting later does not affect an operation already made.
    if (Settings)
        op->RemReadOnly = Settings->RemReadOnly.load();
    return op;
}

// Offers the copy to the external program the user has set. False means that no program was
// started and the caller must do the work itself; true means the program has taken over, and no
// operation of the engine exists for it.
bool TKRFileOpCommands::RunExternalCopy(const QStringList& sources, TKorvandelView* view, const QString& dest,
                                        bool move)
{
    if (!Settings)
        return false;
    const QString program =
        ExternalCopyProgram(Settings->UseCopyHandler, ExpandProgramMacros(Settings->CopyHandler, ProgramDir));
    if (program.isEmpty())
        return false;
    // The list is only written for a program that is known to read it; any other program is
    // not called, and the engine copies instead, so that the request is never dropped.
    TKRExternalCopy probe;
    // A trial run with an empty list name: it only finds out whether the program is a known one,
    // before a file is written to disk.
    if (!BuildExternalCopy(program, QString(), dest, move, probe))
        return false;
    const QString listFile = WriteCopyListFile(sources);
    if (listFile.isEmpty())
        return false;
    TKRExternalCopy call;
    BuildExternalCopy(program, listFile, dest, move, call);
    // When the program does not start, nothing will read the list, so the file is deleted at once
    // and the engine takes over.
    if (!StartProgram || !StartProgram(call.Program, call.Arguments)) {
        KRFileSys::DeleteFile(listFile);
        return false;
    }
    // Both programs read the list after they have started; it goes when the program ends.
    if (TempListFiles)
        *TempListFiles << listFile;
    // The view is null for a dropped or pasted list, which has no selection to clear.
    if (view)
        view->FListView->ClearSelection();
    return true;
}

// With files null the pane's selection is taken; a given list comes from a drop or a paste. An
// empty dest, or for a selection one that is no longer a folder, leads to the question. From there
// the work goes to the archive or site handler, the external program or the engine.
void TKRFileOpCommands::CopyMoveFiles(int paneIndex, const QStringList* files, QString dest, bool move)
{
    TKorvandelView* view = nullptr;
    if (!files) {
        view = GetView(paneIndex);
        // Has to come before the test for a local pane, which would turn an archive pane away.
        // dest is passed on even when empty.
        if (view && view->LocationKind() == lkArchive) {
            // Entries are extracted; the archive itself is not changed by a move.
            if (ExtractFromArchive)
                ExtractFromArchive(view, dest);
            return;
        }
        if (!view || view->LocationKind() != lkLocal || !WorkingList)
            return;
        if (view->FillWorkingFileList(WorkingList, false, false, false) <= 0)
            return;
    } else if (files->isEmpty()) {
        return;
    }
    // A given list is a drop or a paste, whose folder the pane has checked just now (on a
    // worker where the folder may not answer): the main thread does not stat it again, and the
    // operation reports a folder gone meanwhile.
    if (dest.isEmpty() || (!files && !IsFolder(dest))) {
        const QString caption = VerbText(move) + LangText(QStringLiteral("SELECTDEST"), QStringLiteral(" - Select a destination"));
        if (files) {
            dest = SelectDestination(caption);
        } else {
            // The other pane's place is proposed; a site's folder or a ZIP's is no local folder,
            // and answering with it sends the selection there.
            TKorvandelView* other = Settings && Settings->DefDest == 0 ? OtherPane(view) : nullptr;
            // Stays null for a local suggestion; otherwise it is the pane whose site or archive
            // the suggested text refers to.
            TKorvandelView* place = nullptr;
            QString suggested;
            if (other && other->LocationKind() == lkLocal) {
                suggested = other->FAdapter->GetCurrentPath();
            } else if (other && OnSite && Upload && OnSite(other)) {
                place = other;
                suggested = other->FAdapter->GetCurrentPath();
            } else if (other && !move && CopyIntoArchive && other->LocationKind() == lkArchive && other->ArchiveSource()
                       && TakesCopiesIn(other->ArchiveSource()->GetArchiveName())) {
                // An archive is proposed only for a copy, and only when its kind takes files in.
                place = other;
                suggested = other->DisplayPath();
            }
            dest = Ask(caption, suggested, place != nullptr);
            // The answer counts as the site's or archive's place only if the text came back
            // unchanged. With /pub proposed from a site, answering /pub uploads there, while
            // /pub/new is taken as a local folder.
            if (place && !dest.isEmpty() && dest == suggested) {
                if (place->LocationKind() == lkArchive)
                    CopyIntoArchive(view, place);
                else
                    Upload(view, place, dest);
                return;
            }
        }
        // A cancel ends here, before the destination is recorded or the selection touched.
        if (dest.isEmpty())
            return;
    }
    // Recorded before the choice between external program and engine, so both leave the same
    // history. Archive and site targets have returned above and do not enter it.
    SetLastDestination(dest);

    const QStringList sources = files ? *files : WorkingList->FileNames();
    // Must come before both the external copy and the engine path, as each of them clears the
    // pane's selection.
    if (view && LastSelection)
        view->FListView->CopySelection(LastSelection);
    if (RunExternalCopy(sources, view, dest, move))
        return;

    TKRFileOperation* op = NewOperation();
    op->SourceList = sources;
    op->DestFolder = dest;
    op->OperationType = move ? KRFO_MOVE : KRFO_COPY;
    if (view)
        view->FListView->ClearSelection();
    // Added before it starts: OperationDone looks the operation up in this list and ignores the
    // end of one it cannot find.
    Operations->Add(op);
    op->Start();
}

// Deletes the pane's selection, or the given files when files is not null. True means the work was
// started or handed to the archive, not that anything is deleted yet; false means there was
// nothing to delete, the mode or pane did not fit, or the user said no. For a local delete, done
// runs when the operation ends.
bool TKRFileOpCommands::DeleteFiles(int paneIndex, const QStringList* files, int mode, int extraFlags, bool /*confirm*/,
                                    const TKRFileOperation::TKRFileEvent& afterFile, std::function<void(bool aborted)> done)
{
    TKorvandelView* view = GetView(paneIndex);
    if (view && view->LocationKind() == lkArchive && !files) {
        if (!WorkingList || view->FillWorkingFileList(WorkingList, false, false, false) <= 0)
            return false;
        const QStringList entries = WorkingList->FileNames();
        // The question for archive entries starts as a permanent delete, whatever mode the caller
        // passed.
        int permanent = qdmDelete;
        if (!AskDelete || !AskDelete(int(entries.size()), KRFileSys::FileNameOf(entries.first()), permanent))
            return false;
        if (DeleteInArchive)
            DeleteInArchive(view, entries);
        return true;
    }
    // A site pane's items are deleted on the server by the window's FTP commands.
    if (!view || view->LocationKind() != lkLocal)
        return false;
    QStringList sources;
    if (!files) {
        if (!WorkingList || view->FillWorkingFileList(WorkingList, false, false, false) <= 0)
            return false;
        sources = WorkingList->FileNames();
    } else {
        if (files->isEmpty())
            return false;
        sources = *files;
    }
    // Checked before the question, so a mode out of range ends without the user being asked.
    if (mode < qdmRecycleBin || mode > qdmShred)
        return false;
    // Only a delete to the recycle bin can go without a question, and only when the setting turns
    // it off. Without settings the question is asked.
    if ((Settings ? Settings->DelConfirm : true) || mode != qdmRecycleBin) {
        if (!AskDelete || !AskDelete(int(sources.size()), KRFileSys::FileNameOf(sources.first()), mode))
            return false;
    }
    TKRFileOperation* op = NewOperation();
    op->SourceList = sources;
    // A given list did not come from the selection, so the selection is left alone in that case.
    if (!files) {
        if (LastSelection)
            view->FListView->CopySelection(LastSelection);
        view->FListView->ClearSelection();
    }
    // OperationDone compares this folder with what the panes show and reads a pane on it again at
    // once.
    op->SourceFolder = view->FAdapter->GetCurrentPath();
    op->OperationType = KRFO_DELETE;
    // Uses mode as the question left it, which may differ from the mode passed in. A mode that is
    // neither recycle nor shred adds no flag of its own.
    op->Flags = quint8((mode == qdmRecycleBin ? fofRecycle : mode == qdmShred ? fofShred : 0) | extraFlags);
    op->OnAfterFile = afterFile;
    // Stored under the operation's address before the start, so that it is in place when the end
    // is reported.
    if (done)
        FDoneHooks[op] = std::move(done);
    Operations->Add(op);
    op->Start();
    return true;
}

// Target 1 is the right pane, any other the left. Without a question function the answer is no and
// nothing is transferred.
bool TKRFileOpCommands::ConfirmToOther(int target, bool move)
{
    const QString text =
        LangFormat(target == 1 ? LangText(QStringLiteral("MSG_TORIGHT"), QStringLiteral("Do you want to %s to the right?"))
                               : LangText(QStringLiteral("MSG_TOLEFT"), QStringLiteral("Do you want to %s to the left?")),
                   VerbText(move).left(128));
    return AskYesNo && AskYesNo(LangText(QStringLiteral("TITLE_FILEOPERATION"), QStringLiteral("File Operation")), text);
}

// The pairs let through are local to local, archive to local and local to archive.
void TKRFileOpCommands::CopyMoveToOther(int source, int target, bool move)
{
    TKorvandelView* from = GetView(source);
    TKorvandelView* to = GetView(target);
    if (!from || !to)
        return; // single pane
    // Transfers to and from remote sites belong to the remote source, which this build does
    // not have.  Out of an archive pane the entries are extracted; into one they are added.
    const bool intoArchive = from->LocationKind() == lkLocal && to->LocationKind() == lkArchive;
    // Tested before the question, so the user is not asked about a transfer that cannot be done
    // here.
    if (!intoArchive && ((from->LocationKind() != lkLocal && from->LocationKind() != lkArchive) || to->LocationKind() != lkLocal))
        return;
    if (!ConfirmToOther(target, move))
        return;
    if (intoArchive) {
        if (CopyIntoArchive)
            CopyIntoArchive(from, to);
        return;
    }
    // The target folder is given, so a destination is asked for only if that folder has gone. From
    // an archive pane this call extracts.
    CopyMoveFiles(source, nullptr, to->FAdapter->GetCurrentPath(), move);
}

void TKRFileOpCommands::CopyMoveToRight(bool move)
{
    CopyMoveToOther(0, 1, move);
}

void TKRFileOpCommands::CopyMoveToLeft(bool move)
{
    CopyMoveToOther(1, 0, move);
}

// wParam is only compared with the addresses in the list and not followed until one matches, so
// the message of an operation already removed does not lead to freed memory.
void TKRFileOpCommands::OperationDone(WPARAM wParam)
{
    if (!Operations)
        return;
    TKRFileOperation* op = nullptr;
    for (int i = 0; i < Operations->GetCount(); ++i)
        if (reinterpret_cast<WPARAM>(Operations->GetItem(i)) == wParam)
            op = dynamic_cast<TKRFileOperation*>(Operations->GetItem(i));
    if (!op)
        return; // not ours, or handled already
    // This and the tree update need the operation's results, so they come before its removal, and
    // also before the panes are read again.
    CarryDescriptions(*op);
    MainTree::PatchAfterOperation(*op);
    // Copied out because it is needed after Operations->Remove, when op must no longer be used.
    const bool aborted = op->Aborted;
    const QString sourceFolder = CleanPath(op->SourceFolder);
    const QStringList touched = FoldersTouchedBy(*op);
    for (int i = 0; i < 2; ++i) {
        TKorvandelView* v = GetView(i);
        if (v)
            v->FolderTreeChanged(touched);
        if (!v || !v->FChangeNotify)
            continue;
        // A pane on the folder deleted from drops its pending notices and is read again straight
        // away; the other cases go through the pane's change notifier. Both paths are cleaned, so
        // two spellings of the same folder still match.
        if (op->OperationType == KRFO_DELETE && !sourceFolder.isEmpty()
            && CleanPath(v->FAdapter->GetCurrentPath()) == sourceFolder) {
            v->FChangeNotify->Clear();
            v->RefreshList(true, true);
        } else {
            v->FChangeNotify->Trigger();
        }
    }
    // The callback is moved out and its entry erased before it runs, since it may start another
    // delete that adds to the same map, possibly under a reused address.
    std::function<void(bool)> done;
    if (auto hook = FDoneHooks.find(op); hook != FDoneHooks.end()) {
        done = std::move(hook->second);
        FDoneHooks.erase(hook);
    }
    Operations->Remove(op);
    // Runs after an abort too, with true, so the caller learns of the end either way; the sound
    // and the focus below are only for operations that were not aborted.
    if (done)
        done(aborted);
    if (aborted)
        return;
    // Without a complete.wav in the program folder the end is silent, even with the setting on.
    if (Settings && Settings->CompleteSound && PlaySound) {
        const QString wav = ProgramDir + QStringLiteral("/complete.wav");
        if (platform::IsFile(wav))
            PlaySound(wav);
    }
    if (FocusMainWindow)
        FocusMainWindow();
}

// ---- the main window's side ----------------------------------------------------------------

void TfMain::CreateFileOps()
{
    // The dialogs are made first because the commands borrow them through UI. The lists and
    // settings below are passed as plain pointers too, so they must exist by now and outlive the
    // commands' use of them.
    FOpDialogs = std::make_unique<TKRFileOpDialogs>();
    FFileOps = std::make_unique<TKRFileOpCommands>();
    TKRFileOpCommands& f = *FFileOps;
    f.GetView = [this](int index) { return GetView(index); };
    f.ActiveView = [this] { return FActiveView; };
    f.Settings = GlobalSetting;
    f.WorkingList = FWorkingList.get();
    f.LastSelection = FLastSelection.get();
    f.Operations = FOperations.get();
    f.UI = FOpDialogs.get();
    f.Owner = this;
    // The handle is copied into the callback, so reporting needs nothing else of the window. The
    // message is posted, so OperationDone runs from the trap's handler and not inside the
    // operation's own call.
    const Nwyrcore::HWND trap = FMessageTrap.Handle;
    f.NotifyWindow = [trap](UINT msg, WPARAM wParam, LPARAM lParam) { Nwyrcore::PostTrapMessage(trap, msg, wParam, lParam); };
    f.ProgramDir = FProgramDir;
    f.LastDestination = &FLastDestination;
    f.TempListFiles = &FTempListFiles;
    // The panes' player: the desktop's, not waited for.
    f.PlaySound = [this](const QString& file) {
        // The left pane's player serves for both panes.
        TKorvandelView* v = GetView(0);
        return v && v->FPlaySound && v->FPlaySound(file);
    };
    f.LastDestinationChanged = [this] { UpdateCommandStates(); };
    f.OnSite = [](TKorvandelView* view) { return TKRFTPCommands::OnSite(view); };
    // FFTPCmds is tested at each call, so the FTP commands may be created after this point.
    f.Upload = [this](TKorvandelView* from, TKorvandelView* to, const QString& remoteFolder) {
        if (FFTPCmds)
            FFTPCmds->FTPUpload(from, to, remoteFolder);
    };
    f.FocusMainWindow = [this] {
        activateWindow();
        raise();
    };
    // A message that arrives when the commands are gone or FDone is set is dropped.
    FMessageTrap.RegisterMessageEvent(WM_OPERATION_DONE, [this](Nwyrcore::TMessageTrap*, Nwyrcore::TMessage& m) {
        if (FFileOps && !FDone)
            FFileOps->OperationDone(m.WParam);
    });
}

void TfMain::CopyMoveFiles(int paneIndex, const QStringList* files, const QString& dest, bool move)
{
    if (FFileOps)
        FFileOps->CopyMoveFiles(paneIndex, files, dest, move);
}

// Only a pane's selection is sent to the server; a given file list goes to the file commands even
// when the pane is on a site.
void TfMain::DeleteFiles(int paneIndex, const QStringList* files, int mode, int extraFlags, bool confirm)
{
    // A site has no trash and nothing to shred: its chosen items are deleted on the server,
    // after the question, whichever of the commands asked.
    if (TKorvandelView* v = GetView(paneIndex); !files && FFTPCmds && TKRFTPCommands::OnSite(v)) {
        FFTPCmds->DeleteSelected(v);
        return;
    }
    if (FFileOps)
        FFileOps->DeleteFiles(paneIndex, files, mode, extraFlags, confirm);
}

QString TfMain::SelectDestination(const QString& caption)
{
    // Without the commands the result is empty, the same as a cancelled question.
    return FFileOps ? FFileOps->SelectDestination(caption) : QString();
}

void TfMain::RecycleBinButtonClick()
{
    // The keys are read when the click is handled, and one function turns them into either a
    // delete mode or one of the two special actions.
    const int action = RecycleButtonAction(QGuiApplication::keyboardModifiers());
    if (!FActiveView || action == rbNothing)
        return;
    if (action == rbOpenTrash) {
        // The desktop's trash window, where the desktop has one.
        const QString trash = QStringLiteral("trash:///");
        if (!quaneShell::ExecuteFile(trash, QStringList{}, QString(), false))
            ShowMsgBox(QString(), QString(),
                       CannotOpenText(trash),
                       MB_OK | MB_ICONERROR);
        return;
    }
    // The action is now 0, 1 or 2 and serves as the mode. The window's DeleteFiles still sends a
    // site pane's items to the server.
    DeleteFiles(FActiveView->FIndex, nullptr, action, 0, true);
}
