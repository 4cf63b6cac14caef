// The command executor, the key dispatch, the function bar and the toolbar of the main window.
#include "main/formMain.h"
#include "main/formMainTree.h"

#include "archive/Archive.h"
#include "controls/KRButtonBar.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRImageButton.h"
#include "controls/KRImageFile.h"
#include "controls/KRPaintPanel.h"
#include "controls/KRPngButton.h"
#include "controls/KRShellTreeView.h"
#include "controls/KRTabSet.h"
#include "main/CommandMacros.h"
#include "main/formMainArchive.h"
#include "main/formMainFTP.h"
#include "main/formMainFileOps.h"
#include "main/formMainRename.h"
#include "main/formMainParts.h"
#include "panels/History.h"
#include "platform/Paths.h"
#include "settings/InternalCommand.h"
#include "settings/Setting.h"
#include "settings/ShortCut.h"
#include "settings/Skin.h"
#include "settings/ToolBar.h"
#include "shell/CommonText.h"
#include "shell/Common.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"
#include "shell/formGetText.h"
#include "shell/formMsgBox.h"
#include "shell/KRLabel.h"
#include "platform/FileOps.h"
#include "platform/PathInfo.h"

#include <QApplication>
#include <QDate>
#include <QMimeDatabase>
#include <QLocale>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QTreeWidget>
#include <QTimer>
#include <algorithm>
#include <utility>

const char* const AltFunctionCommands[8] = {"CopyTo", "MoveTo", "Delete", "Rename", "NewFolder", "SelectAll", "View", "Edit"};
const char* const CtrlFunctionCommands[8] = {"ChangeAttr", "AddToArchive", "Extract", "GoToDesktop",
                                             "GoToDocuments", "RecycleBin", "CopyToLeft", "CopyToRight"};

// ---- command executor ----------------------------------------------------------------------

namespace {

// Whether ExecuteInternalCommand has a handler for an id.
constexpr bool kBuiltCommands[] = {
#define KORV_INTERNAL_COMMAND_BUILT(id, name, built) built,
    KORV_INTERNAL_COMMANDS(KORV_INTERNAL_COMMAND_BUILT)
#undef KORV_INTERNAL_COMMAND_BUILT
};

// A command string taken apart: an internal command's name and argument, or a program with
// its arguments.  Ignored: a "*" command that was not forced.
struct TParsedCommand {
    bool Ignored = false;
    bool Internal = false;
    QString Name, Argument;     // internal
    QString Program, Arguments; // external
};

TParsedCommand ParseCommand(const QString& command, bool forceInternal, const QString& programDir)
{
    TParsedCommand p;
    QString cmd = command;
    if (cmd.startsWith(u'*')) {
        // A "*" command is an internal command that only the keys and the toolbar may run.
        if (!forceInternal) {
            p.Ignored = true;
            return p;
        }
        cmd.remove(0, 1);
    }
    if (forceInternal || cmd.startsWith(u'#')) {
        if (cmd.startsWith(u'#'))
            cmd.remove(0, 1);
        p.Internal = true;
        p.Name = cmd;
        const qsizetype colon = cmd.indexOf(u':');
        if (colon >= 0) {
            p.Name = cmd.left(colon);
            p.Argument = ExpandProgramMacros(cmd.mid(colon + 1), programDir);
        }
        return p;
    }
    SplitCommandString(cmd, p.Program, p.Arguments);
    p.Program = ExpandProgramMacros(p.Program, programDir);
    if (!p.Arguments.isEmpty())
        p.Arguments = ExpandProgramMacros(p.Arguments, programDir);
    return p;
}

} // namespace

bool InternalCommandBuilt(int id)
{
    return id >= 0 && id < InternalCommandCount && kBuiltCommands[id];
}

namespace {

// Whether a pane has something for the commands on "the selected files": marks, else a focused
// file or folder other than ".." (what FillWorkingFileList takes).
bool HasChosenEntries(const TKorvandelView* v)
{
    if (!v || !v->FListView)
        return false;
    if (v->FListView->GetSelCount() > 0)
        return true;
    const TKRFileItem* f = v->FListView->ItemFocused();
    return f && (f->Kind == fkFile || f->Kind == fkFolder) && f->GetFileName() != u"..";
}

// Whether a local pane's marks (or its focused entry) hold a folder whose size can be computed.
bool ChosenFolder(const TKorvandelView* v)
{
    if (!v || !v->FListView || v->LocationKind() != lkLocal)
        return false;
    TKRSelectedFiles* s = v->FListView->SelectedFiles();
    if (s && s->Count() > 0) {
        for (int i = 0; i < s->Count(); ++i)
            if (s->Items(i) && s->Items(i)->Kind == fkFolder)
                return true;
        return false;
    }
    const TKRFileItem* f = v->FListView->ItemFocused();
    return f && f->Kind == fkFolder && f->GetFileName() != u"..";
}

bool FocusedIsFile(const TKorvandelView* v)
{
    const TKRFileItem* f = v && v->FListView ? v->FListView->ItemFocused() : nullptr;
    return f && f->Kind == fkFile;
}

bool IsLocal(const TKorvandelView* v) { return v && v->LocationKind() == lkLocal; }
bool IsLocalOrArchive(const TKorvandelView* v) { return v && (v->LocationKind() == lkLocal || v->LocationKind() == lkArchive); }

// The user folder of GoToDesktop .. GoToDownloads.
int SpecialFolderOfCommand(int id)
{
    static const int kinds[6] = {qufDesktop, qufDocuments, qufMusic, qufPictures, qufVideos, qufDownloads};
    return id >= icGoToDesktop && id <= icGoToDownloads ? kinds[id - icGoToDesktop] : -1;
}

// Copy or move between the panes works out of a local or archive pane into a local one, and
// from a local pane into an archive (the entries are added).
bool CanTransfer(const TKorvandelView* from, const TKorvandelView* to)
{
    if (!from || !to || !HasChosenEntries(from))
        return false;
    return (IsLocalOrArchive(from) && IsLocal(to)) || (IsLocal(from) && to->LocationKind() == lkArchive);
}

// Menu items and pane buttons that run an internal command, and the command that decides them.
constexpr std::pair<const char*, const char*> kCommandControls[] = {
    {"miOpen", "Open"}, {"mipOpen", "Open"},
    {"miCopyTo", "CopyTo"}, {"mipCopyTo", "CopyTo"},
    {"miMoveTo", "MoveTo"}, {"mipMoveTo", "MoveTo"},
    {"miDelete", "Delete"}, {"mipDelete", "Delete"},
    {"miShred", "Shred"}, {"miRename", "Rename"}, {"mipRename", "Rename"}, {"miAdvRename", "AdvRename"},
    {"miChangeAttributes", "ChangeAttr"}, {"mipChangeAttributes", "ChangeAttr"},
    {"miNewFolder", "NewFolder"}, {"miNewTab", "NewTab"},
    {"miHistoryBack", "Back"}, {"miHistoryForward", "Forward"}, {"miToLastDest", "GoToLastDest"},
    {"miToParent", "GoToParent"}, {"miToRoot", "GoToRoot"}, {"miRefresh", "Refresh"},
    {"miSelect", "SelectCurrAndMove"}, {"miSelectAll", "SelectAll"}, {"miInvertSelection", "InvertSelection"},
    {"miSelectSameExt", "SelectSameExt"}, {"miSelectSameName", "SelectSameName"}, {"miFindNext", "FindNext"},
    {"miTextViewer", "View"}, {"mipView", "View"}, {"miTextEditor", "Edit"}, {"mipEdit", "Edit"},
    {"miEditCopy", "EditCopy"}, {"mipEditCopy", "EditCopy"}, {"miEditCut", "EditCut"}, {"mipEditCut", "EditCut"},
    {"miEditPaste", "EditPaste"}, {"mipEditPaste", "EditPaste"}, {"miPasteAsShortcut", "EditPaste"},
    {"miArcAdd", "AddToArchive"}, {"mipAddToArchive", "AddToArchive"},
    {"miArcExtract", "Extract"}, {"miArcExtractToCurr", "AutoExtract"}, {"miArcExtractAuto", "AutoExtract"},
    {"mipArcExtractAuto", "AutoExtract"},
    {"miDescription", "EditDescription"}, {"mipDescription", "EditDescription"},
    {"miSplitFile", "SplitFile"}, {"miJoinFile", "JoinFiles"}, {"miParameterOpen", "OpenWithParam"},
    {"miFolderTree", "FolderTree"},
    {"miToDesktop", "GoToDesktop"}, {"miToDocuments", "GoToDocuments"}, {"miToPictures", "GoToPictures"},
    {"miToMusic", "GoToMusic"}, {"miToVideos", "GoToVideos"}, {"miToDownloads", "GoToDownloads"},
    {"miCommandLine", "CommandLine"},
    {"miProperties", "Properties"}, {"mipProperties", "Properties"}, {"miNetwork", "NetworkDialog"},
    {"miOpenAllSelectedFiles", "OpenAllSelected"},
};

} // namespace

bool TfMain::CommandAvailable(const QString& command, bool forceInternal) const
{
    if (command.isEmpty())
        return false;
    const TParsedCommand p = ParseCommand(command, forceInternal, FProgramDir);
    if (p.Ignored)
        return false;
    if (!p.Internal)
        return true;
    const int id = InternalCommandIndex(p.Name);
    if (!InternalCommandBuilt(id))
        return false;
    if (bool on = false; RemoteCommandState(id, on))
        return on;
    const TKorvandelView* v = FActiveView;
    const TKRFileItem* focused = v && v->FListView ? v->FListView->ItemFocused() : nullptr;
    switch (id) {
    case icOpenWithParam: // a folder is entered; a file is started with parameters from a local pane
        return focused && (focused->Kind == fkFolder || (focused->Kind == fkFile && IsLocal(v)));
    case icOpen:
    case icSelectCurrAndMove:
    case icSelect:
        return focused != nullptr;
    case icCopyTo: // out of an archive pane it extracts
    case icMoveTo:
    case icDelete:
    case icRecycleBin:
    case icShred:
        return IsLocalOrArchive(v) && HasChosenEntries(v);
    case icCopyToLeft: return CanTransfer(GetView(1), GetView(0));
    case icCopyToRight: return CanTransfer(GetView(0), GetView(1));
    case icMoveToLeft: return CanTransfer(GetView(1), GetView(0));
    case icMoveToRight: return CanTransfer(GetView(0), GetView(1));
    case icProperties: // the marks, else the focused entry (a drive too)
        return IsLocal(v) && focused && (v->FListView->GetSelCount() > 0 || focused->GetFileName() != u"..");
    case icOpenAllSelected: return IsLocal(v) && HasChosenEntries(v);
    case icNewFolder: return IsLocal(v);
    case icFolderTree: return IsLocal(v); // the tree of a local folder
    // A user folder that is not there (no desktop or music folder made) cannot be gone to.
    case icGoToDesktop: case icGoToDocuments: case icGoToMusic: case icGoToPictures: case icGoToVideos: case icGoToDownloads:
        return v && !GetUserFolder(SpecialFolderOfCommand(id)).isEmpty();
    case icView:
    case icEdit:
        return IsLocalOrArchive(v) && FocusedIsFile(v);
    case icAddToArchive: return IsLocal(v) && HasChosenEntries(v);
    case icExtract: // archives of a local pane, or entries of an archive pane
    case icAutoExtract: // archives of a local pane
        if (v && v->LocationKind() == lkArchive)
            return id == icExtract && HasChosenEntries(v);
        return IsLocal(v) && HasChosenEntries(v)
            && (v->FListView->GetSelCount() > 1 || ArchiveKindFromExt(v->FListView->GetSelCount() == 1
                                                                           ? v->FListView->SelectedFiles()->Names(0)
                                                                           : focused->GetFileName()) != akNone);
    case icExchangePath:
        return FViewCount == 2 && IsLocal(GetView(0)) && IsLocal(GetView(1));
    case icBack: return v && v->FHistory && v->FHistory->CanBack();
    case icForward: return v && v->FHistory && v->FHistory->CanForward();
    case icShowPathHistory:
    case icFocusAddressBar: return v && v->FAddressBar;
    case icCloseTab: return v && v->FTabSet && !v->FTabSet->isHidden(); // the bar is shown
    case icNewTab: return v && v->FTabSet; // tabs are on
    case icGoToLastDest: return !FLastDestination.isEmpty() && quaneShell::FolderExists(FLastDestination);
    case icEditCopy:
    case icEditCut:
        return IsLocal(v) && HasChosenEntries(v);
    case icEditPaste: return IsLocal(v) && FClipboardHasFiles;
    case icRename: case icAdvRename: case icChangeAttr: return TKRRenameCommands::Available(v) && HasChosenEntries(v);
    case icEditDescription: return TKRRenameCommands::Available(v) && HasChosenEntries(v);
    case icFindNext: // the quick search typed, else the last Find's text
        return v && (!FLastFindText.isEmpty() || !v->FListView->SearchText().isEmpty());
    case icSelectSameName: return FocusedIsFile(v);
    case icSelectSameExt: return focused && (focused->Kind == fkFile || focused->Kind == fkFolder);
    case icSplitFile: return IsLocal(v) && FocusedIsFile(v);
    case icJoinFiles: return IsLocal(v) && HasChosenEntries(v);
    default: return v != nullptr;
    }
}

void TfMain::SelectionChanged(TKorvandelView*)
{
    ScheduleCommandStates();
}

void TfMain::ScheduleCommandStates()
{
    if (FCommandStatesPending || FShuttingDown)
        return;
    FCommandStatesPending = true;
    QMetaObject::invokeMethod(this, [this] {
        FCommandStatesPending = false;
        UpdateCommandStates();
    }, Qt::QueuedConnection);
}

void TfMain::UpdateCommandStates()
{
    if (FShuttingDown || FHoldCommandStates)
        return;
    if (FToolBar) {
        for (int i = 0; i < FToolBar->ButtonCount(); ++i) {
            TKRToolButton* b = FToolBar->GetButton(i);
            const TKRToolButtonInfo* info = b->Info.get();
            bool on = false;
            switch (info->Type) {
            case tbtSeparator:
                continue;
            case tbtContainer:
                for (int k = 0; k < info->SubItemCount() && !on; ++k) {
                    const TKRToolButtonInfo* item = info->GetSubItem(k);
                    on = item->Type != tbtSeparator && CommandAvailable(item->Command, item->Type == tbtInternalCommand);
                }
                break;
            default:
                on = CommandAvailable(info->Command, info->Type == tbtInternalCommand);
            }
            b->setEnabled(on);
        }
    }
    if (bbFunctions) {
        for (int i = 0; i < bbFunctions->Items().size(); ++i) {
            bool on = false;
            if (FHintMode == 0)
                on = GlobalSetting && CommandAvailable(GlobalSetting->GetFuncKeyCommand(i), false);
            else if (i < 8)
                on = CommandAvailable(QLatin1String(FHintMode == 1 ? AltFunctionCommands[i] : CtrlFunctionCommands[i]), true);
            bbFunctions->SetItemEnabled(i, on);
        }
    }
    for (const auto& [item, command] : kCommandControls)
        if (QAction* a = MenuItem(QLatin1String(item)))
            a->setEnabled(CommandAvailable(QLatin1String(command), true));
    UpdateFTPMenuStates();
    for (const char* item : {"miCopyFullPath", "miCopyFileName", "miCopyPath"})
        if (QAction* a = MenuItem(QLatin1String(item)))
            a->setEnabled(HasChosenEntries(FActiveView));
    if (QAction* a = MenuItem(QStringLiteral("miFileInfo")))
        a->setEnabled(IsLocal(FActiveView) && FocusedIsFile(FActiveView));
    if (QAction* a = MenuItem(QStringLiteral("miSaveList")))
        a->setEnabled(FActiveView && FActiveView->FListView->FileList()->Count() > 0);
    for (const char* item : {"miAdvSelect", "miAdvDeselect", "miFind"})
        if (QAction* a = MenuItem(QLatin1String(item)))
            a->setEnabled(FActiveView != nullptr);
    if (QAction* a = MenuItem(QStringLiteral("miRestoreLastSel")))
        a->setEnabled(FActiveView && FLastSelection && FLastSelection->Count() > 0);
    if (QAction* a = MenuItem(QStringLiteral("miCalculateSelectedFolderSize")))
        a->setEnabled(ChosenFolder(FActiveView));
    if (QAction* a = MenuItem(QStringLiteral("miAddToFavorites")))
        a->setEnabled(IsLocal(FActiveView)); // a favorite is a local folder
    if (QAction* a = MenuItem(QStringLiteral("miClearDescriptions")))
        a->setEnabled(TKRRenameCommands::Available(FActiveView));
    // The checksums read a local file (the focused one, or the marked files); Compare Folders
    // needs two local panes.
    const bool sums = IsLocal(FActiveView) && (FActiveView->FListView->GetSelCount() > 0 || FocusedIsFile(FActiveView));
    for (const char* item : {"miChecksum", "miCRC", "miMD5", "miSHA1"})
        if (QAction* a = MenuItem(QLatin1String(item)))
            a->setEnabled(sums);
    if (QAction* a = MenuItem(QStringLiteral("miCompareFolder")))
        a->setEnabled(FViewCount == 2 && IsLocal(GetView(0)) && IsLocal(GetView(1)));
    // The system commands of a local pane's entries.
    if (QAction* a = MenuItem(QStringLiteral("mipOpenWith")))
        a->setEnabled(IsLocal(FActiveView) && HasChosenEntries(FActiveView));
    // The desktop's menu of the chosen entries, or of a drive entry alone.
    if (QAction* a = MenuItem(QStringLiteral("mipExplorerMenu"))) {
        const TKRFileItem* f = FActiveView ? FActiveView->FListView->ItemFocused() : nullptr;
        a->setEnabled(IsLocal(FActiveView)
                      && (HasChosenEntries(FActiveView) || (f && f->Kind == fkDrive && FActiveView->FListView->GetSelCount() == 0)));
    }
    // A work folder is set only to a local folder: an unset one has nothing to do elsewhere.
    for (int i = 0; i < 5; ++i) {
        const bool set = GlobalSetting && !GlobalSetting->GetWorkFolder(i).isEmpty();
        if (QAction* a = MenuItem(QStringLiteral("miWorkFolder%1").arg(i + 1)))
            a->setEnabled(IsLocal(FActiveView));
        if (TKRPngButton* b = FWorkFolderButtons[std::size_t(i)])
            b->setEnabled(set || IsLocal(FActiveView));
    }
    // Links go into the desktop folder; without one there is nowhere to put them.
    if (QAction* a = MenuItem(QStringLiteral("miShortcutOnDesktop"))) {
        const bool chosen = IsLocal(FActiveView) && HasChosenEntries(FActiveView);
        a->setEnabled(chosen && quaneShell::FolderExists(GetUserFolder(qufDesktop)));
    }
    if (QAction* a = MenuItem(QStringLiteral("miCreateEmptyFile")))
        a->setEnabled(IsLocal(FActiveView));
    // A work folder that is not set has nowhere to go.
    for (int i = 0; i < 5; ++i)
        if (QAction* a = MenuItem(QStringLiteral("miGoToWorkFolder%1").arg(i + 1)))
            a->setEnabled(FActiveView && GlobalSetting && !GlobalSetting->GetWorkFolder(i).isEmpty());
    // The arrows between the panes: copy, or move with Shift.
    for (const auto& [button, command] : {std::pair{bCopyToRight, "CopyToRight"}, std::pair{bCopyToLeft, "CopyToLeft"}})
        if (button)
            button->setEnabled(CommandAvailable(QLatin1String(command), true));
}

void TfMain::ReportUnavailableCommand(const QString& name)
{
    const QString key = name.toLower();
    if (name.isEmpty() || FReportedCommands.contains(key))
        return;
    FReportedCommands.insert(key);
    const int id = InternalCommandIndex(name);
    const QString text = id == 0
        ? LangFormat(LangText(QStringLiteral("MSG_UNKNOWNCOMMAND"), QStringLiteral("\"%s\" is no command of Korvandel.")), name)
        : LangFormat(LangText(QStringLiteral("MSG_COMMANDNOTBUILT"),
                              QStringLiteral("The command \"%s\" is not available in this version of Korvandel.")),
                     InternalCommandCaption(InternalCommandName(id)));
    ShowMsgBox(QString(), QString(), text, MB_OK | MB_ICONWARNING);
}

void TfMain::ExecuteCommand(const QString& command, bool forceInternal)
{
    if (command.isEmpty())
        return;
    ShowKeyHint(0);
    const TParsedCommand p = ParseCommand(command, forceInternal, FProgramDir);
    if (p.Ignored)
        return;
    if (p.Internal) {
        ExecuteInternalCommand(p.Name, p.Argument);
        return;
    }
    const QString program = p.Program;
    QString arguments = p.Arguments;
    if (TakeEditParameterMark(arguments)) {
        QString edited = arguments;
        if (InputTextDialog(this, LangText(QStringLiteral("TITLE_EDITPARAM"), QStringLiteral("Edit Parameters")),
                            LangText(QStringLiteral("MSG_EDITPARAM"), QStringLiteral("Type Parameters.")), edited) != 1)
            return;
        arguments = edited;
    }
    const int active = FActiveView ? FActiveView->FIndex : -1;
    const QStringList argv = arguments.isEmpty() ? QStringList() : ExpandCommandMacros(active, arguments);

    const QString workDir = FActiveView && FActiveView->LocationKind() == lkLocal
                                ? FActiveView->FAdapter->GetCurrentPath() : QString();
    // A relative program with a folder part is found from the active pane's folder; a bare
    // name only on the search path.
    QString resolved = program;
    if (!program.startsWith(u'/') && program.contains(u'/') && !workDir.isEmpty())
        resolved = platform::JoinPath(workDir, program);
    else if (!program.contains(u'/')) {
        const QString onPath = quaneShell::FindProgram(program);
        if (!onPath.isEmpty())
            resolved = onPath;
        else if (!workDir.isEmpty() && quaneShell::FolderExists(platform::JoinPath(workDir, program)))
            resolved = platform::JoinPath(workDir, program);
        else
            resolved.clear(); // a bare name is never taken from the shown folder
    }
    if (!resolved.isEmpty() && quaneShell::FolderExists(resolved)) {
        if (FActiveView)
            FActiveView->GoToFolder(platform::CleanPath(resolved));
        return;
    }
    // Starting reports nothing of its own here: a key or button that started nothing says so.
    if (resolved.isEmpty() || !quaneShell::ExecuteFile(resolved, argv, workDir, false))
        ShowMsgBox(QString(), QString(),
                   LangFormat(LangText(QStringLiteral("KRSTR_EXEC_CANNOTSTART"), QStringLiteral("Cannot start \"%s\".")),
                              MarkupEscape(program)),
                   MB_OK | MB_ICONERROR);
}

static TMacroPane macroPane(TKorvandelView* v)
{
    TMacroPane p;
    if (!v)
        return p;
    p.Exists = true;
    p.Path = v->FAdapter->GetCurrentPath();
    if (v->LocationKind() == lkLocal) {
        const QString root = quaneShell::RootPath(p.Path);
        p.Root = root.isEmpty() ? QStringLiteral("/") : root;
    } else {
        p.Root = p.Path.left(p.Path.indexOf(u'/', p.Path.indexOf(QLatin1String("//")) + 2) + 1);
    }
    // The marks, as every other command on "the selected files" takes them.
    p.SelectedNames = v->FListView->SelectedFiles()->NameList();
    if (TKRFileItem* f = v->FListView->ItemFocused()) {
        const QString name = f->GetFileName();
        if (name != QLatin1String("..")) {
            p.FocusedName = name;
            const qsizetype dot = name.lastIndexOf(u'.');
            const bool hasExt = dot > 0;
            p.FocusedBaseName = hasExt ? name.left(dot) : name;
            p.FocusedExtension = hasExt ? name.mid(dot + 1) : QString();
        }
    }
    return p;
}

QStringList TfMain::ExpandCommandMacros(int paneIndex, const QString& arguments) const
{
    TMacroContext c;
    c.ActivePane = paneIndex;
    c.Panes[0] = macroPane(GetView(0));
    c.Panes[1] = macroPane(GetView(1));
    return ::ExpandCommandMacros(c, arguments);
}

void TfMain::ExecuteInternalCommand(const QString& name, const QString& /*argument*/)
{
    const int id = InternalCommandIndex(name);
    if (id == 0) {
        // "None" is the empty command; any other name is a mistake in a binding or the toolbar.
        if (name.compare(InternalCommandName(0), Qt::CaseInsensitive) != 0)
            ReportUnavailableCommand(name);
        return;
    }
    ShowKeyHint(0);
    if (RunClipboardCommand(name))
        return;
    TKorvandelView* v = FActiveView;
    auto list = [v] { return v ? v->FListView : nullptr; };
    if (RunRemoteCommand(id))
        return;
    if (id == icAddToArchive) {
        miArcAddToArchiveClick(0);
        return;
    }
    if (id == icExtract || id == icAutoExtract) {
        miArcExtractClick(id == icExtract ? 0 : 3);
        return;
    }
    switch (id) {
    case icOpenWithParam: miParameterOpenClick(); break;
    case icProperties: miPropertiesClick(); break;
    case icNetworkDialog: miNetworkClick(); break;
    case icOpenAllSelected: miOpenAllSelectedFilesClick(); break;
    case icOpen:
        if (list()) {
            // Straight to the list's key step: a key event would come back here as miOpen.
            WORD key = VK_RETURN;
            list()->KeyDown(key, 0);
        }
        break;
    case icCopyTo: // out of an archive pane it extracts
        if (v && (v->LocationKind() == lkLocal || v->LocationKind() == lkArchive))
            CopyMoveFiles(v->FIndex, nullptr, QString(), false);
        break;
    case icMoveTo:
        if (v)
            CopyMoveFiles(v->FIndex, nullptr, QString(), true);
        break;
    case icCopyToLeft: FFileOps->CopyMoveToLeft(false); break;
    case icCopyToRight: FFileOps->CopyMoveToRight(false); break;
    case icMoveToLeft: FFileOps->CopyMoveToLeft(true); break;
    case icMoveToRight: FFileOps->CopyMoveToRight(true); break;
    case icDelete:
    case icRecycleBin:
    case icShred:
        if (v)
            DeleteFiles(v->FIndex, nullptr, id == icDelete ? 1 : id == icRecycleBin ? 0 : 2, 0, true);
        break;
    case icRename: FRenameCmds->Rename(); break;
    case icAdvRename: FRenameCmds->AdvRename(); break;
    case icChangeAttr: FRenameCmds->ChangeAttributes(); break;
    case icEditDescription: FRenameCmds->EditComments(); break;
    case icFavorites: FavoritesCommand(); break;
    case icNewFolder: NewFolder(); break;
    case icRefresh:
        if (v)
            v->RefreshList(true, true);
        break;
    case icGoToDesktop: case icGoToDocuments: case icGoToMusic: case icGoToPictures: case icGoToVideos: case icGoToDownloads: GoToSpecialFolder(SpecialFolderOfCommand(id)); break;
    case icView: OpenWithExternalProgram(false); break;
    case icEdit: OpenWithExternalProgram(true); break;
    case icSelectAll: miSelectAllClick(); break;
    case icFindNext: miFindNextClick(); break;
    case icSelectSameName: miSelectSameNameClick(); break;
    case icSelectSameExt: miSelectSameExtClick(); break;
    case icInvertSelection: miInvertSelectionClick(); break;
    case icSelectAllWithFolder:
        if (list())
            list()->SelectAll(true);
        break;
    case icExchangePath: ExchangePaths(); break;
    case icShowPathHistory:
        if (v && v->FHistoryButton)
            v->FHistoryButton->DropDown();
        break;
    case icFocusAddressBar:
        if (v)
            v->EditAddress();
        break;
    case icCloseTab:
        if (v)
            v->CloseTab(-1);
        break;
    case icNewTab:
        if (v)
            v->NewTab(v->NewTabPath(false));
        break;
    // Marks go through the list, which keeps its selection set in step: the commands that
    // work on the selected files read that set.
    case icSelectCurrAndMove:
        if (list())
            list()->SelectCurrAndMove();
        break;
    case icSelect:
        if (list() && list()->ItemFocused())
            list()->Select(list()->ItemIndex(), !list()->ItemFocused()->Selected);
        break;
    case icDeselectAll:
        if (list())
            list()->ClearSelection();
        break;
    case icBack: if (v) v->GoBack(); break;
    case icForward: if (v) v->GoForward(); break;
    case icGoToRoot:
        if (v)
            v->FAdapter->GoRoot(true);
        break;
    case icGoToParent:
        if (v)
            v->GoToParent();
        break;
    case icGoToLastDest:
        if (v && !FLastDestination.isEmpty() && quaneShell::FolderExists(FLastDestination)) {
            v->FAdapter->SetMode(lmFileSystem);
            v->FAdapter->ChangePath(FLastDestination, true);
        }
        break;
    case icFolderTree: // the folder-tree window at the pane's folder
        if (v && v->LocationKind() == lkLocal) {
            const QString chosen = PickFolderFromTree(v->FAdapter->GetCurrentPath(), QString());
            if (!chosen.isEmpty())
                v->GoToFolder(chosen);
            activateWindow();
        }
        break;
    case icCommandLine: miCommandLineClick(); break;
    case icSplitFile: miSplitFileClick(); break;
    case icJoinFiles: miJoinFileClick(); break;
    default:
        // Its controls are disabled; a binding or a toolbar file may still name it.
        ReportUnavailableCommand(name);
        break;
    }
}

void TfMain::OpenWithExternalProgram(bool edit)
{
    TKorvandelView* v = FActiveView;
    if (!v || (v->LocationKind() != lkLocal && v->LocationKind() != lkArchive))
        return;
    TKRFileItem* item = v->FListView->ItemFocused();
    if (!item || item->Kind != fkFile)
        return;
    // The file as the pane names it: inside an archive, the entry's inner path, except for an
    // entry kept apart for leading out, whose inner path is a key no user sees: the list's name.
    const QString inner = v->FullPathOf(item->GetFileName());
    const QString shown = TKRArchive::IsUnsafeKey(inner) ? item->GetFileName() : inner;
    QString path = inner;
    if (v->LocationKind() == lkArchive) {
        // The entry is opened as a copy, and only when the copy arrived whole.
        path = FArchiveCmds ? FArchiveCmds->ExtractEntryCopy(v, inner) : QString();
        if (path.isEmpty()) {
            ShowMsgBox(QString(), QString(),
                       LangFormat(LangText(QStringLiteral("MSG_ARCVIEWFAILED"),
                                           QStringLiteral("\"%s\" could not be extracted from the archive: nothing was opened.")),
                                  MarkupEscape(shown)),
                       MB_OK | MB_ICONERROR);
            return;
        }
    }
    // An edited copy is not the archive: what the editor saves is watched, and the user asked
    // what becomes of it.  The watch is set before the editor can touch the copy.
    const bool watch = edit && v->LocationKind() == lkArchive && FArchiveCmds;
    if (watch)
        FArchiveCmds->WatchEditedCopy(v, path, inner, TKRFileStamp::Of(path));
    const QString program = ExpandProgramMacros(edit ? GlobalSetting->TextEditor : GlobalSetting->TextViewer, FProgramDir);
    if (!program.isEmpty()) {
        if (!quaneShell::ExecuteFile(program, QStringList{path}, QString(), false)) {
            if (watch)
                FArchiveCmds->ForgetEditedCopy(path);
            ShowMsgBox(QString(), QString(), CannotOpenText(program), MB_OK | MB_ICONERROR);
        }
        return;
    }
    // Without a program of the user's, the desktop's application for the file's type opens it
    // (an executable file too: viewing never runs it). Whether the desktop has none or the one
    // it names does not start, the file stays unopened and the user learns what to set.
    if (quaneShell::HasDefaultApplication(path) && quaneShell::OpenDocument(path))
        return;
    if (watch)
        FArchiveCmds->ForgetEditedCopy(path);
    const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
    ShowMsgBox(QString(), QString(),
               edit ? LangFormat(LangText(QStringLiteral("MSG_NOEDITOR"),
                                          QStringLiteral("\"%s\" could not be opened: no program is set to edit it, and the desktop could not open a file of type %s. Set an editor in Options.")),
                                 MarkupEscape(shown), mime)
                    : LangFormat(LangText(QStringLiteral("MSG_NOVIEWER"),
                                          QStringLiteral("\"%s\" could not be opened: no program is set to view it, and the desktop could not open a file of type %s. Set a viewer in Options.")),
                                 MarkupEscape(shown), mime),
               MB_OK | MB_ICONINFORMATION);
}

QString CannotOpenText(const QString& name)
{
    return LangFormat(LangText(QStringLiteral("MSG_CANNOTOPEN"), QStringLiteral("\"%s\" could not be opened.")), MarkupEscape(name));
}

void TfMain::NewFolder()
{
    TKorvandelView* v = FActiveView;
    if (!v || v->LocationKind() != lkLocal)
        return;
    QString name = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    name.replace(u'/', u'-').replace(u'\\', u'-');
    if (!AskText || !AskText(LangText(QStringLiteral("TITLE_NEWFOLDER"), QStringLiteral("New Folder")),
                             LangText(QStringLiteral("MSG_NEWFOLDER"), QStringLiteral("Type a folder name to be created.")), name)
        || name.isEmpty())
        return;
    // One name in the shown folder: a separator would reach into another folder.
    if (!IsValidFileNameText(name)) {
        ShowMsgBox(QString(), QString(), InvalidFileNameText(), MB_OK | MB_ICONERROR);
        return;
    }
    const DWORD err = KRFileSys::CreateFolder(v->FullPathOf(name));
    if (err != ERROR_SUCCESS) {
        ShowSystemError(err, QString(), false, v->FullPathOf(name));
        return;
    }
    MainTree::PatchAfterNewFolder(v->FAdapter->GetCurrentPath(), name);
    for (int i = 0; i < 2; ++i)
        if (TKorvandelView* pane = GetView(i))
            pane->FolderTreeChanged({v->FAdapter->GetCurrentPath()});
    v->RefreshList(true, true, name);
}

// ---- function bar and key hints -------------------------------------------------------------

void TfMain::FillFunctionBar()
{
    QStringList lines;
    for (int slot = 0; slot <= 6; ++slot)
        lines << LangFormat(QStringLiteral("F%d=%s"), slot + 2, GlobalSetting->GetFuncKeyCaption(slot));
    bbFunctions->BeginUpdate();
    bbFunctions->SetItems(lines);
    bbFunctions->EndUpdate();
    // The language file's captions for the bar replace the built ones.
    TranslateForm(QStringLiteral("formMain"), this, bbFunctions);
    FFunctionBarText = bbFunctions->Items().join(u'\n');
    FHintMode = 0;
    UpdateCommandStates();
}

void TfMain::RunFunctionKey(int slot)
{
    const QString command = GlobalSetting ? GlobalSetting->GetFuncKeyCommand(slot) : QString();
    // A key whose command is not built (or cannot run now) does nothing; its cell is grey.
    if (CommandAvailable(command, false))
        ExecuteCommand(command, false);
}

void TfMain::ShowKeyHint(int mode)
{
    if (!bbFunctions)
        return;
    if (mode == 1 || mode == 2) {
        if (FHintMode == mode)
            return;
        FHintMode = mode;
        bbFunctions->SetItems(
            (mode == 1 ? LangText(QStringLiteral("ALTFUNCTIONS"),
                                  QStringLiteral("C=Copy\nM=Move\nD=Delete\nR=Rename\nK=New Folder\nU=Select All\nV=View Text\nB=Edit Text"))
                       : LangText(QStringLiteral("CTRLFUNCTIONS"),
                                  QStringLiteral("Z=Change Attr\nA=Add To Archive\nE=Extract\nD=Desktop\nG=Documents\nB=Trash\n<-=Copy To Left\n->=Copy To Right")))
                .split(u'\n'));
        UpdateCommandStates();
        return;
    }
    if (FHintMode != 0) {
        FHintMode = 0;
        bbFunctions->SetItems(FFunctionBarText.split(u'\n'));
        UpdateCommandStates();
    }
}

void TfMain::FunctionBarClick(int index)
{
    if (index < 0 || !bbFunctions->ItemEnabled(index))
        return;
    if (FHintMode == 0)
        RunFunctionKey(index);
    else if (index < 8)
        ExecuteCommand(QLatin1String(FHintMode == 1 ? AltFunctionCommands[index] : CtrlFunctionCommands[index]), true);
}

// ---- key bindings and dispatch --------------------------------------------------------------

// Menu texts carry the key text of their binding in the shortcut column.
static void showBindingsInCaptions(QObject* owner)
{
    for (QAction* a : owner->findChildren<QAction*>()) {
        const QString caption = a->property("Caption").toString();
        if (caption.isEmpty())
            continue;
        const TKRMenuCaption c = SplitMenuCaption(caption);
        const TShortCut key = TShortCut(a->property("ShortCut").toUInt());
        const QString keyText = key ? ShortCutToKeyText(key) : c.Shortcut;
        const QString label = c.Prefix.isEmpty() ? c.Label : c.Prefix + u' ' + c.Label;
        a->setText(keyText.isEmpty() ? label : label + u'\t' + keyText);
        // The window dispatches the keys itself, in its own order.
        a->setShortcut(QKeySequence());
    }
}

void TfMain::LoadShortcuts()
{
    const QString path = FUserDataDir + QStringLiteral("/shortcut.ini");
    bool missing = false;
    const DWORD err = FShortCutList->Load(path, missing);
    if (err != ERROR_SUCCESS && platform::PathExists(path))
        FStartUpProblems << LangFormat(QStringLiteral("\"%s\"\n%s"), MarkupEscape(path), SystemErrorText(err));
    // A first start writes the file of the bindings in force; that waits for a sync to the
    // disk, which the first frame need not wait for.  A failure is not reported, as before:
    // the file was not there to begin with.
    if (missing)
        AfterFirstPaint([this, path] { FShortCutList->SaveToFile(path); });
    FShortCutList->ApplyToMenuItems(this);
    showBindingsInCaptions(this);
}

void TfMain::SaveAndApplyShortcuts()
{
    const QString path = FUserDataDir + QStringLiteral("/shortcut.ini");
    const DWORD err = FShortCutList->SaveToFile(path);
    if (err != ERROR_SUCCESS)
        ShowMsgBox(QStringLiteral("Korvandel"), QString(), LangFormat(QStringLiteral("\"%s\"\n%s"), MarkupEscape(path), SystemErrorText(err)), MB_OK | MB_ICONERROR);
    FShortCutList->ApplyToMenuItems(this);
    showBindingsInCaptions(this);
}

bool TfMain::KeyTargetFocused(QWidget* f) const
{
    if (FShortcutsOff)
        return false;
    if (!f)
        return false;
    // The panes' lists and the trees beside them, and the transfer list.
    for (TKorvandelView* v : FViews)
        if (v && (f == v->FListView || (v->FFolderTree && f == v->FFolderTree)))
            return true;
    return FFTPCmds && FFTPCmds->MadeTransferList() && f == FFTPCmds->MadeTransferList();
}

static QAction* findInMenu(QMenu* menu, TShortCut key)
{
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            if (QAction* inner = findInMenu(a->menu(), key))
                return inner;
            continue;
        }
        if (!a->isSeparator() && TShortCut(a->property("ShortCut").toUInt()) == key)
            return a;
    }
    return nullptr;
}

QAction* TfMain::FindMenuShortcut(TShortCut key) const
{
    for (QMenu* m : FMainMenus)
        if (QAction* a = findInMenu(m, key))
            return a;
    return nullptr;
}

bool TfMain::TntFormShortCut(QWidget* target, QKeyEvent* event)
{
    if (!KeyTargetFocused(target))
        return false;
    // The tree moves with its own keys; the rest are the window's first, as in the list.
    if (qobject_cast<TKRShellTreeView*>(target) && TKRShellTreeView::NavigationKey(event))
        return false;
    if (event->key() == Qt::Key_Backspace && FActiveView && !FActiveView->FListView->SearchText().isEmpty())
        return false;
    const TShortCut key = ShortCutFromKeyEvent(event);
    if (key == 0)
        return false;
    bool handled = false;
    if (QAction* a = FindMenuShortcut(key)) {
        // A disabled item's key is taken too, so it does not reach the list as something else.
        if (a->isEnabled())
            a->trigger();
        handled = true;
    } else {
        const QString name = FShortCutList->FindCommandByShortCut(key);
        if (!name.isEmpty() && InternalCommandIndex(name) != 0) {
            // A command that cannot run takes the key all the same: it reaches nothing.
            if (CommandAvailable(name, true))
                ExecuteCommand(name, true);
            handled = true;
        } else if (event->modifiers() == Qt::AltModifier && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
            // Alt and the marked letter of a menu-bar caption drops that menu down.
            const int button = tbMainMenu->AcceleratorButton(QChar(u'A' + (event->key() - Qt::Key_A)));
            if (button >= 0) {
                tbMainMenu->DropDown(button);
                handled = true;
            }
        }
    }
    if (handled)
        ShowKeyHint(0);
    return handled;
}

void TfMain::AfterFirstPaint(std::function<void()> work)
{
    FAfterFirstPaint.push_back(std::move(work));
}

void TfMain::FinishStartUp()
{
    while (!FAfterFirstPaint.empty()) {
        const std::vector<std::function<void()>> work = std::exchange(FAfterFirstPaint, {});
        for (const std::function<void()>& w : work)
            w();
    }
}

bool TfMain::eventFilter(QObject* watched, QEvent* e)
{
    if (FShuttingDown)
        return QWidget::eventFilter(watched, e);
    if (!FAfterFirstPaint.empty()) {
        switch (e->type()) {
        case QEvent::Paint:
            // Queued: it runs once the whole window has been painted and shown.
            if (!FFinishQueued && qobject_cast<QWidget*>(watched) && static_cast<QWidget*>(watched)->window() == this) {
                FFinishQueued = true;
                QTimer::singleShot(0, this, [this] { FinishStartUp(); });
            }
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::Drop:
        case QEvent::TouchBegin:
            FinishStartUp();
            break;
        default:
            break;
        }
    }
    // Ctrl or Alt let go in a window its key opened (Ctrl+F12), or the window left behind
    // (Alt+F4), ends the bar's Ctrl or Alt layer as a release in the list does.
    if (FHintMode != 0
        && ((e->type() == QEvent::KeyRelease
             && (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Control || static_cast<QKeyEvent*>(e)->key() == Qt::Key_Alt))
            || (watched == this && e->type() == QEvent::WindowDeactivate)))
        ShowKeyHint(0);
    if (watched == pToolbar && e->type() == QEvent::Resize) {
        PlaceToolbarButtons();
    } else if (watched == pClient && e->type() == QEvent::Resize) {
        ApplyPaneWidths();
        LayoutClient();
    } else if (watched == pVertBar && e->type() == QEvent::MouseButtonDblClick) {
        EqualizeWidths(-1);
        return true;
    } else if (e->type() == QEvent::KeyPress) {
        // Keys reach the window before the control they are meant for.
        QWidget* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this && TntFormShortCut(w, static_cast<QKeyEvent*>(e)))
            return true;
    } else if (e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        QWidget* w = qobject_cast<QWidget*>(watched);
        if ((me->button() == Qt::BackButton || me->button() == Qt::ForwardButton) && w && w->window() == this) {
            ExecuteInternalCommand(QLatin1String(me->button() == Qt::BackButton ? "Back" : "Forward"), {});
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TfMain::mousePressEvent(QMouseEvent* e)
{
    QWidget::mousePressEvent(e);
}

// ---- toolbar ---------------------------------------------------------------------------------

QList<int> LayoutToolbarButtons(const QList<TKRToolbarSlot>& cells, int clientWidth, int leftMargin, int rightMargin)
{
    QList<int> x;
    int left = leftMargin;
    int right = clientWidth - rightMargin;
    for (const TKRToolbarSlot& s : cells)
        if (s.RightAligned)
            right -= s.Width + 4;
    for (const TKRToolbarSlot& s : cells) {
        if (s.RightAligned) {
            x << right;
            right += s.Width + 4;
        } else {
            x << left;
            left += s.Width + 4;
        }
    }
    return x;
}

void TfMain::BuildToolbar()
{
    const int w = GlobalSkin->GetInteger(QStringLiteral("tbbtnwidth"), 32);
    const int h = GlobalSkin->GetInteger(QStringLiteral("tbbtnheight"), 32);
    const QString loadedSkinDir = GlobalSkin->SkinDir;
    auto skinPicture = [&loadedSkinDir](const QString& name) {
        return name.isEmpty() || loadedSkinDir.isEmpty() ? QImage() : LoadImageFile(loadedSkinDir + u'/' + name);
    };
    const QImage buttonBack = skinPicture(GlobalSkin->GetString(QStringLiteral("tbbtnimgs"), QString()));
    const QImage buttonOverBack = skinPicture(GlobalSkin->GetString(QStringLiteral("tbbtnoverimgs"), QString()));
    FToolbarBackButton = nullptr;
    FToolbarForwardButton = nullptr;
    FToolBar->LoadFromFile(CompanionFile(FUserDataDir, FProgramDir, QStringLiteral("toolbar.xml")));
    const QString skinDir = FProgramDir + QStringLiteral("/skin/") + GlobalSetting->Skin;
    for (int i = 0; i < FToolBar->ButtonCount(); ++i) {
        TKRToolButton* b = FToolBar->GetButton(i);
        TKRToolButtonInfo* info = b->Info.get();
        b->setParent(pToolbar);
        b->setProperty("Tag", i);
        b->SetAutoSize(false);
        b->SetStretch(true);
        b->resize(info->Type == tbtSeparator ? 15 : w, h);
        b->SetFontColor(FToolbarTextColor);
        if (info->Type != tbtSeparator) {
            b->BackImage = buttonBack;
            b->OverBackImage = buttonOverBack;
        }
        QString hint = info->Name;
        if (info->Type == tbtInternalCommand && hint.isEmpty())
            hint = InternalCommandCaption(info->Command);
        b->setToolTip(hint);
        if (!info->Icon.isEmpty()) {
            QString icon = info->Icon;
            icon.replace(QLatin1String("$(SKINDIR)"), skinDir, Qt::CaseSensitive);
            const QString fallback = skinDir + QStringLiteral("/tb_noimage.png");
            if (platform::PathExists(icon))
                b->SetImage(LoadImageFile(icon));
            else if (platform::PathExists(fallback))
                b->SetImage(LoadImageFile(fallback));
        }
        if (info->Type == tbtContainer) {
            auto* menu = new QMenu(b);
            ApplyMenuStyle(menu);
            connect(menu, &QMenu::aboutToShow, this, [this, menu, b] { FillToolbarMenu(menu, b); });
            b->SetDropDownMenu(menu);
        } else if (info->Type != tbtSeparator) {
            b->OnClick = [this, b](QWidget*) { ToolbarButtonClick(b); };
            if (info->Type == tbtInternalCommand) {
                const QString c = info->Command;
                if (c.compare(QLatin1String("Back"), Qt::CaseInsensitive) == 0) {
                    FToolbarBackButton = b;
                } else if (c.compare(QLatin1String("Forward"), Qt::CaseInsensitive) == 0) {
                    FToolbarForwardButton = b;
                } else if (c.compare(QLatin1String("Favorites"), Qt::CaseInsensitive) == 0) {
                    b->SetDropDownMenu(pmFavorites);
                } else if (c.compare(QLatin1String("RecycleBin"), Qt::CaseInsensitive) == 0) {
                    b->OnClick = [this](QWidget*) { RecycleBinButtonClick(); };
                    b->setToolTip(LangText(QStringLiteral("RECYCLEBIN_HINT"),
                                           QStringLiteral("Click: Send to Trash\nShift+Click: Delete\nShift+Ctrl+Click:Shred\nCtrl+Alt+Click:Open Trash")));
                }
            }
        }
        b->show();
    }
    PlaceToolbarButtons();
    // The history buttons follow the active pane again.
    if (FActiveView)
        FActiveView->UpdatePathAndStatus();
    UpdateCommandStates();
}

void TfMain::PlaceToolbarButtons()
{
    QList<TKRToolbarSlot> cells;
    for (int i = 0; i < FToolBar->ButtonCount(); ++i) {
        TKRToolButton* b = FToolBar->GetButton(i);
        cells << TKRToolbarSlot{b->width(), b->RightAligned};
    }
    const QList<int> xs = LayoutToolbarButtons(cells, pToolbar->width(), FToolBar->LeftMargin, FToolBar->RightMargin);
    for (int i = 0; i < FToolBar->ButtonCount(); ++i)
        FToolBar->GetButton(i)->move(xs[i], FToolBar->TopMargin);
}

void TfMain::ToolbarButtonClick(TKRToolButton* button)
{
    if (!button || !button->Info)
        return;
    ExecuteCommand(button->Info->Command, button->Info->Type == tbtInternalCommand);
}

void TfMain::FillToolbarMenu(QMenu* menu, TKRToolButton* button)
{
    menu->clear();
    TKRToolButtonInfo* info = button->Info.get();
    for (int i = 0; i < info->SubItemCount(); ++i) {
        TKRToolButtonInfo* item = info->GetSubItem(i);
        if (item->Type == tbtSeparator) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(item->Name);
        a->setProperty("Tag", i);
        const QString command = item->Command;
        const bool internal = item->Type == tbtInternalCommand;
        a->setEnabled(CommandAvailable(command, internal));
        connect(a, &QAction::triggered, this, [this, command, internal] { ExecuteCommand(command, internal); });
    }
}
