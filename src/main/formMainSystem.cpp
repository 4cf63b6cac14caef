// The main window's system commands: the command-line box, Properties, the desktop's menu of
// the panes' items with Open With, About, empty files and desktop shortcuts, Open All Selected,
// the program's temporary folder and the user's trash.
#include "main/formMain.h"
#include "main/formMainArchive.h"
#include "main/formMainFileOps.h"
#include "main/formMainRename.h"
#include "main/CommandLineBox.h"
#include "main/formAbout.h"
#include "main/formProperties.h"
#include "main/formMainParts.h"
#include "main/formMainFTP.h"
#include "network/KRFTPEnumerator.h"

#include "controls/KRDateSizeText.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "operations/CleanUp.h"
#include "operations/FileOperation.h"
#include "operations/TrashRestore.h"
#include "panels/ListAdapter.h"
#include "panels/ShellContextMenu.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"
#include "platform/Spawn.h"
#include "platform/Trash.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/KRDriveList.h"
#include "shell/KRDropSource.h"
#include "shell/KRShellLink.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"
#include "shell/formGetText.h"
#include "shell/formMsgBox.h"
#include "shell/KRLabel.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QIcon>
#include <QListWidget>
#include <QMenu>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <cerrno>
#include <utility>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Commands here take their targets from the active pane, or from a path given by a caller, check
// that the pane's location suits them, and hand the work to the platform, shell or file-operation
// code. A typed line is classified first and then becomes a folder change, a program start, a raw
// site command or an opened address. Choices are gathered through ChosenPaths, and deletions of
// the temporary folder and the trash share DeleteAlreadyAsked after asking their own question.
// Several dialogs, menus and starts can be replaced by a hook member, which is used instead of the
// real one when set. Callbacks that may run after their method returned must test the window or
// pane again.
constexpr int kCommandHistoryMax = 20;

// Anything neither archive nor local is taken as a site, and without an enumerator it counts as
// plain FTP. The const_cast is there only because EnumeratorOf takes a non-const pane. The pane
// must not be null.
TKRCommandLinePane PaneKind(const TKorvandelView* v)
{
    switch (v->LocationKind()) {
    case lkArchive: return clpArchive;
    case lkLocal: return clpLocal;
    default: {
        const TKRFTPEnumerator* e = TKRFTPCommands::EnumeratorOf(const_cast<TKorvandelView*>(v));
        return e && IsSFTPSite(e->FServerType) ? clpSftp : clpFtp;
    }
    }
}

// strerror answers in the encoding of the current locale, hence fromLocal8Bit and not a fixed
// UTF-8 conversion.
QString ErrnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

// True only when each chosen entry has a trash info file, so one ordinary file among ten trashed
// ones gives false. In that case the caller's paths are left untouched.
bool TfMain::ChosenAreTrashed(TKorvandelView* v, QStringList* paths)
{
    if (!v || v->LocationKind() != lkLocal)
        return false;
    const QStringList chosen = ChosenPaths(v, false);
    for (const QString& p : chosen)
        if (TrashInfoFileOf(p).isEmpty())
            return false;
    if (paths)
        *paths = chosen;
    // An empty choice passes the loop without a failure, so it has to be turned into false here.
    return !chosen.isEmpty();
}

// Returns the Id of the picked application, not its name, for LaunchDesktopApplication. The result
// is empty after a cancel or when there was no row to pick, and callers take that as "do nothing".
QString ChooseDesktopApplication(QWidget* owner, const QString& mimeType)
{
    QDialog dlg(owner);
    dlg.setObjectName(QStringLiteral("fOpenWith"));
    dlg.setWindowTitle(LangText(QStringLiteral("TITLE_OPENWITH"), QStringLiteral("Open With")));
    auto* layout = new QVBoxLayout(&dlg);
    auto* list = new QListWidget(&dlg);
    list->setObjectName(QStringLiteral("lbApplications"));
    layout->addWidget(list);
    // The type's own applications first, then every other one.
    QList<quaneShell::TKRDesktopApp> apps = quaneShell::DesktopApplicationsFor(mimeType);
    // Taken before the others are appended, since it marks where the type's own applications end.
    // With 2 of them and 5 applications in total, rows 0 and 1 become bold and rows 2 to 4 stay
    // plain.
    const int recommended = int(apps.size());
    // Compared by Id because two different applications may carry the same visible name.
    for (const quaneShell::TKRDesktopApp& a : quaneShell::AllDesktopApplications())
        if (std::none_of(apps.begin(), apps.end(), [&](const quaneShell::TKRDesktopApp& o) { return o.Id == a.Id; }))
            apps << a;
    for (int i = 0; i < apps.size(); ++i) {
        auto* item = new QListWidgetItem(QIcon::fromTheme(apps[i].IconName), apps[i].Name, list);
        item->setData(Qt::UserRole, apps[i].Id);
        if (i < recommended) {
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
        }
    }
    if (list->count())
        list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // Enter or a double click on a row accepts the dialog like the OK button.
    QObject::connect(list, &QListWidget::itemActivated, &dlg, &QDialog::accept);
    layout->addWidget(buttons);
    dlg.resize(420, 480);
    if (dlg.exec() != QDialog::Accepted || !list->currentItem())
        return {};
    return list->currentItem()->data(Qt::UserRole).toString();
}

void TfMain::CreateSystemCommands()
{
    // The folder bar's labels and the panes reach the window through this; a window gone
    // (tests make several) leaves the hook answering false.
    quaneShell::SetFilePropertiesHook([self = QPointer<TfMain>(this)](const QString& path) {
        if (!self || path.isEmpty())
            return false;
        // The root has no parent to be named in, so "/" is passed as its own name; "/home/u" is
        // passed as folder "/home" and name "u".
        self->ShowProperties(KRFileSys::ParentOf(path), {path == u"/" ? path : KRFileSys::FileNameOf(path)});
        return true;
    });
}

// ---- command line ---------------------------------------------------------------------------

void TfMain::miCommandLineClick()
{
    if (!FActiveView || !GlobalSetting)
        return;
    QString line;
    // The box offers the history but keeps nothing itself: only a line that ran is kept, so
    // that a failed one is not offered again as the completion of the next.
    QStringList offered = GlobalSetting->CommandHistory;
    // The dialog gets a copy of the history, so whatever it does with the offered list cannot
    // change the kept one.
    const bool ok = AskCommandLine ? AskCommandLine(line)
                                   : InputTextDialog(this, LangText(QStringLiteral("TITLE_CMD"), QStringLiteral("Command Line")),
                                                     LangText(QStringLiteral("MSG_CMD"), QStringLiteral("Type a command to execute.")),
                                                     line, &offered) == 1;
    // Running the line may open message boxes or other windows, so the settings and the pane are
    // tested again from here on.
    if (ok && RunCommandLine(line) && GlobalSetting) {
        AddTextToHistory(GlobalSetting->CommandHistory, line);
        // Entries leave from the end of the list: when the new line makes 21, the last one is
        // dropped and 20 stay.
        while (GlobalSetting->CommandHistory.size() > kCommandHistoryMax)
            GlobalSetting->CommandHistory.removeLast();
    }
    if (FActiveView && FActiveView->FListView)
        FActiveView->FListView->setFocus();
}

// The result decides whether miCommandLineClick keeps the line in the history. True means that the
// line was carried out or handed on, which includes a raw command merely queued and a menu of
// candidates merely shown; false means that nothing was run or that a failure was met.
bool TfMain::RunCommandLine(const QString& line)
{
    TKorvandelView* v = FActiveView;
    if (!v)
        return false;
    const TKRCommandLine c = ClassifyCommandLine(line, PaneKind(v));
    auto fail = [this](const QString& text) {
        ShowMsgBox(LangText(QStringLiteral("TITLE_CMD"), QStringLiteral("Command Line")), QString(), text, MB_OK | MB_ICONERROR);
    };
    switch (c.Kind) {
    // Neither kind is an error, so no box appears, but false keeps the line out of the history.
    case clkNothing:
    case clkIgnored:
        return false;
    case clkError:
        fail(c.Error);
        return false;
    case clkFtpAddress:
        QuickConnectFTP(v, c.ArgumentText);
        return true;
    case clkWebAddress:
        if (quaneShell::ExecuteFile(c.ArgumentText, QStringList(), QString(), false))
            return true;
        fail(CannotOpenText(c.ArgumentText));
        return false;
    case clkRawFtp:
        if (SendRawFtpCommand(v, c.ArgumentText))
            return true;
        fail(LangText(QStringLiteral("MSG_CMD_NOCONNECTION"), QStringLiteral("The site is not connected: the command was not sent.")));
        return false;
    // These two kinds need the pane's folder and are handled below the switch; every other kind
    // listed has returned by then.
    case clkChangeDir:
    case clkProgram:
        break;
    }
    if (GlobalSetting) {
        QStringList& history = GlobalSetting->CommandHistory;
        while (history.size() > kCommandHistoryMax)
            history.removeLast();
    }
    // On a site the server finds the folder; one it cannot enter is said by the pane.
    if (c.Kind == clkChangeDir && v->LocationKind() == lkFTP) {
        // Asked before ChangePath so that a dropped connection is told in the command's own box.
        if (!TKRFTPCommands::OnSite(v)) {
            fail(LangText(QStringLiteral("MSG_CMD_NOCONNECTION"), QStringLiteral("The site is not connected: the command was not sent.")));
            return false;
        }
        return v->FAdapter->ChangePath(c.ArgumentText, true);
    }
    // Serves as the base for a relative folder and as the working folder of a started program.
    const QString folder = v->FAdapter->GetCurrentPath();
    if (c.Kind == clkChangeDir) {
        QString target = c.ArgumentText;
        // mid(1) drops only the tilde: "~/doc" gives the home folder plus "/doc", and "~" alone
        // gives the home folder. A form such as "~bob" is not matched and is treated as a relative
        // name.
        if (target == u"~" || target.startsWith(QStringLiteral("~/")))
            target = QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + target.mid(1);
        // Relative input is joined to the pane's folder before cleaning, so "../src" typed in
        // /home/u/a starts as /home/u/a/../src. The check below and ChangePath then both get the
        // same absolute path.
        if (!target.startsWith(u'/'))
            target = platform::JoinPath(folder, target);
        target = platform::CleanPath(target);
        // A folder that is missing or may not be entered is named with the system's own words.
        if (const int err = KRFileSys::EnterFolderError(target)) {
            fail(LangFormat(QStringLiteral("\"%s\"\n%s"), MarkupEscape(target), MarkupEscape(ErrnoText(err))));
            return false;
        }
        // Only site panes have returned above, so the pane may still be in another mode; it is
        // switched to the file system before it is given a disk path.
        v->FAdapter->SetMode(lmFileSystem);
        return v->FAdapter->ChangePath(target, true);
    }
    // Programs run from a pane before, by their bare name.
    QStringList remembered;
    // The history can name programs that have since been removed, so each match is tested on disk.
    // One that remains is started at once, several are offered in a menu, and none leads on to the
    // search path.
    if (GlobalSetting)
        for (const QString& p : RememberedProgramsNamed(GlobalSetting->ExeHistory, c.Program))
            if (platform::IsProgramFile(p))
                remembered << p;
    if (remembered.size() == 1)
        return StartCommandProgram(remembered.first(), {}, folder);
    if (remembered.size() > 1) {
        TempMenu();
        for (const QString& p : remembered) {
            // The action's text is the path itself and CommandCandidateClick reads it back, so a
            // shortened or decorated caption here would break the start.
            QAction* a = pmTemp->addAction(p);
            connect(a, &QAction::triggered, this, [this, a] { CommandCandidateClick(a); });
        }
        ShowTempMenu();
        // Counts as run although nothing was picked yet: the menu's choice arrives later through
        // the signal.
        return true;
    }
    const QString program = ResolveCommandProgram(c.Program, folder);
    if (program.isEmpty()) {
        fail(LangFormat(LangText(QStringLiteral("MSG_CMD_NOTFOUND"),
                                 QStringLiteral("\"%s\" was found neither among the programs run before nor on the search path (PATH).")),
                        c.Program));
        return false;
    }
    return StartCommandProgram(program, c.Arguments, folder);
}

// One menu is made on first use and then reused. clear() deletes the actions the menu owns, so no
// pointer to an earlier action may be kept across a call.
QMenu* TfMain::TempMenu()
{
    if (!pmTemp) {
        pmTemp = new QMenu(this);
        pmTemp->setObjectName(QStringLiteral("pmTemp"));
        ApplyMenuStyle(pmTemp);
    }
    pmTemp->clear();
    return pmTemp;
}

// The menu must already hold at least one action, because first() on an empty list is not allowed.
// Both callers come here only with two or more entries.
void TfMain::ShowTempMenu()
{
    pmTemp->setActiveAction(pmTemp->actions().first());
    // Four pixels below the toolbar, or below the main menu when the toolbar is missing or hidden:
    // a lower edge at 59 puts the menu at 63.
    const int y = (pToolbar && pToolbar->isVisible() ? pToolbar->geometry().bottom() : tbMainMenu->geometry().bottom()) + 4;
    if (PopupTempMenu)
        PopupTempMenu(pmTemp);
    else
        pmTemp->popup(mapToGlobal(QPoint(4, y)));
}

// The program is tested once more because it may have gone while the menu stood open. The pane may
// have moved meanwhile too, so the working folder is the one it shows now.
void TfMain::CommandCandidateClick(QAction* item)
{
    if (item && platform::IsProgramFile(item->text()))
        StartCommandProgram(item->text(), {}, FActiveView ? FActiveView->FAdapter->GetCurrentPath() : QString());
}

bool TfMain::StartCommandProgram(const QString& program, const QStringList& arguments, const QString& folder)
{
    const bool ok = StartProgramHook ? StartProgramHook(program, arguments, folder)
                                     : platform::StartDetached(program, arguments, folder);
    if (!ok) {
        // Read before anything else, since building the text or showing the box may overwrite
        // errno. A hook that reports failure should therefore set errno as well, or the reason
        // shown is a leftover.
        const int err = errno;
        ShowMsgBox(LangText(QStringLiteral("TITLE_CMD"), QStringLiteral("Command Line")), QString(),
                   LangFormat(LangText(QStringLiteral("MSG_CMD_CANNOTSTART"), QStringLiteral("\"%s\" could not be started: %s")),
                              MarkupEscape(program), ErrnoText(err)),
                   MB_OK | MB_ICONERROR);
    }
    return ok;
}

// ---- properties, Open With, the desktop's menu ----------------------------------------------

void TfMain::ShowProperties(const QString& folder, const QStringList& names)
{
    if (names.isEmpty())
        return;
    TfProperties dlg(folder, names, this);
    // The attributes button is connected only when the rename commands exist and are available for
    // the active pane; otherwise the dialog stays as its constructor set it.
    if (FRenameCmds && TKRRenameCommands::Available(FActiveView)) {
        dlg.btnAttributes->setEnabled(true);
        dlg.OnChangeAttributes = [this] { FRenameCmds->ChangeAttributes(); };
    }
    // Over the middle of the main window, all of it on the screen (a long path makes it wide).
    dlg.PlaceWindow = [this](QWidget* window, const QRect& client) { PlaceInWorkArea(window, client); };
    // The size has to be settled before centring: with the window's centre at (500, 400) and a
    // dialog of 300 by 200, the top left corner becomes (350, 300).
    dlg.adjustSize();
    const QRect main = geometry();
    PlaceInWorkArea(&dlg, QRect(main.center() - QPoint(dlg.width() / 2, dlg.height() / 2), dlg.size()));
    if (ShowPropertiesHook)
        ShowPropertiesHook(&dlg);
    else
        dlg.exec();
    // Returns the keys to the list, so that arrows and shortcuts work again once the dialog is
    // closed.
    if (FActiveView && FActiveView->FListView)
        FActiveView->FListView->setFocus();
}

// Fills the window's FWorkingList from the pane and returns its names: bare names with namesOnly,
// otherwise full paths. A missing pane or list, or a fill result of zero or less, gives an empty
// list, which callers must treat as nothing chosen.
QStringList TfMain::ChosenPaths(TKorvandelView* v, bool namesOnly)
{
    if (!v || !FWorkingList || v->FillWorkingFileList(FWorkingList.get(), false, namesOnly, false) <= 0)
        return {};
    return FWorkingList->FileNames();
}

void TfMain::miPropertiesClick()
{
    TKorvandelView* v = FActiveView;
    if (!v || v->LocationKind() != lkLocal || !v->FListView->ItemFocused())
        return;
    const TKRFileItem* focused = v->FListView->ItemFocused();
    // A drive entry's file name is already a whole path, so it is split here instead of being
    // looked up in the pane's folder: "/media/usb" becomes folder "/media" and name "usb".
    if (v->FListView->GetSelCount() == 0 && focused->Kind == fkDrive) {
        const QString root = focused->GetFileName();
        ShowProperties(KRFileSys::ParentOf(root), {root == u"/" ? root : KRFileSys::FileNameOf(root)});
        return;
    }
    const QStringList names = ChosenPaths(v, true);
    ShowProperties(v->FAdapter->GetCurrentPath(), names);
}

void TfMain::mipOpenWithClick()
{
    TKorvandelView* v = FActiveView;
    if (!v || v->LocationKind() != lkLocal)
        return;
    const QStringList paths = ChosenPaths(v, false);
    if (paths.isEmpty())
        return;
    // The type is worked out from the whole choice, because one application is going to receive
    // every path in it.
    const QString mime = ShellMenuMimeType(paths);
    const QString id = ChooseApplication ? ChooseApplication(mime) : ChooseDesktopApplication(this, mime);
    // An empty id is a cancel and stays silent; a box appears only when the launch itself failed.
    if (!id.isEmpty() && !quaneShell::LaunchDesktopApplication(id, paths))
        ShowMsgBox(QString(), QString(),
                   CannotOpenText(id),
                   MB_OK | MB_ICONERROR);
}

// Builds the callbacks for the menu of a pane's items. Most of them call the ordinary commands,
// which read the selection when clicked, so the selection must still be the one the menu was
// opened for. A drive on its own gets only Open and Properties.
TKRShellMenuVerbs TfMain::ShellMenuVerbs(TKorvandelView* v, const QStringList& paths, bool driveAlone)
{
    TKRShellMenuVerbs verbs;
    verbs.Open = [this] { ExecuteInternalCommand(QStringLiteral("Open"), {}); };
    verbs.Properties = [this] { miPropertiesClick(); };
    if (driveAlone)
        return verbs;
    verbs.OpenWithOther = [this] { mipOpenWithClick(); };
    verbs.Cut = [this] { EditCopyToClipboard(true); };
    verbs.Copy = [this] { EditCopyToClipboard(false); };
    if (FClipboardHasFiles)
        verbs.Paste = [this] { EditPaste(false); };
    if (TKRRenameCommands::Available(v))
        verbs.Rename = [this] { ExecuteInternalCommand(QStringLiteral("Rename"), {}); };
    verbs.Delete = [this] { ExecuteInternalCommand(QStringLiteral("Delete"), {}); };
    // Restore works on the paths gathered when the menu opened, and is set only when every chosen
    // entry lies in the trash.
    if (ChosenAreTrashed(v))
        verbs.Restore = [this, v, paths] { RestoreFromTrash(v, paths); };
    if (LaunchApplicationHook)
        verbs.Launch = LaunchApplicationHook;
    return verbs;
}

void TfMain::ShowShellPopup(TKorvandelView* v, const QPoint& globalPos)
{
    if (!v || v->LocationKind() != lkLocal)
        return;
    const TKRFileItem* focused = v->FListView->ItemFocused();
    // The same rule as in miPropertiesClick: a focused drive counts only while nothing is
    // selected. Its path then comes straight from the entry and ChosenPaths is not asked.
    const bool driveAlone = v->FListView->GetSelCount() == 0 && focused && focused->Kind == fkDrive;
    const QStringList paths = driveAlone ? QStringList{focused->GetFileName()} : ChosenPaths(v, false);
    if (paths.isEmpty())
        return;
    // The menu lives on the stack and exec() blocks until it closes, so the callbacks with their
    // captured pane go away together with it.
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("ShellContextMenu"));
    ApplyMenuStyle(&menu);
    FillShellContextMenu(&menu, paths, ShellMenuVerbs(v, paths, driveAlone));
    if (PopupShellMenu)
        PopupShellMenu(&menu);
    else
        menu.exec(globalPos);
}

// Serves a folder given by path, which need not be selected in the pane or even listed there. The
// callbacks are therefore built around the path instead of reusing ShellMenuVerbs, whose commands
// go by the pane's selection.
void TfMain::ShowFolderShellPopup(TKorvandelView* v, const QString& path, const QPoint& globalPos)
{
    if (!v || v->LocationKind() != lkLocal || path.isEmpty())
        return;
    // The pane becomes active first, since helpers used below, such as ShowProperties, go by the
    // active pane.
    FActiveView = v;
    const QStringList paths{path};
    // A folder's type needs no look at the disk, where a node of the tree may not answer.
    const QString mime = QStringLiteral("inode/directory");
    TKRShellMenuVerbs verbs;
    verbs.Open = [v, path] { v->GoToFolder(path); };
    verbs.OpenWithOther = [this, paths, mime] {
        const QString id = ChooseApplication ? ChooseApplication(mime) : ChooseDesktopApplication(this, mime);
        if (!id.isEmpty())
            quaneShell::LaunchDesktopApplication(id, paths);
    };
    // Captures the paths by value and is itself copied into both the Cut and the Copy callback, so
    // neither depends on this local.
    auto toClipboard = [this, paths](bool cut) {
        if (!FDropSource)
            FDropSource = std::make_unique<TKRDropFileSource>();
        FDropSource->Files = paths;
        if (cut)
            FDropSource->CutToClipboard();
        else
            FDropSource->CopyToClipboard();
        // The drop source is a member that outlives this menu, so the list is emptied once the
        // clipboard call is done and no later use finds old paths in it.
        FDropSource->Files.clear();
        UpdatePasteItems();
    };
    verbs.Cut = [toClipboard] { toClipboard(true); };
    verbs.Copy = [toClipboard] { toClipboard(false); };
    // Pastes into the clicked folder, not into the folder the pane is showing.
    if (FClipboardHasFiles)
        verbs.Paste = [v, path] { v->PasteFromClipboard(false, path); };
    // A drive's root is a mount point, which no rename moves.
    if (FRenameCmds && quaneShell::RootPath(path) != path)
        verbs.Rename = [this, v, path] {
            // An empty answer means that no rename took place. Otherwise both panes are told, as
            // either may be showing the renamed folder or something below it.
            const QString renamed = FRenameCmds->RenameFolder(v, path);
            if (!renamed.isEmpty())
                for (int i = 0; i < 2; ++i)
                    if (TKorvandelView* pane = GetView(i))
                        pane->FolderRenamed(path, renamed);
        };
    // The root gets no Delete, and its Properties need "/" as both folder and name because it has
    // no name of its own.
    if (path != u"/") {
        verbs.Delete = [this, v, paths] { DeleteFiles(v->FIndex, &paths, 0, 0, true); };
        verbs.Properties = [this, path] { ShowProperties(KRFileSys::ParentOf(path), {KRFileSys::FileNameOf(path)}); };
    } else {
        verbs.Properties = [this] { ShowProperties(QStringLiteral("/"), {QStringLiteral("/")}); };
    }
    if (LaunchApplicationHook)
        verbs.Launch = LaunchApplicationHook;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("ShellContextMenu"));
    ApplyMenuStyle(&menu);
    FillShellContextMenu(&menu, paths, verbs, mime);
    if (PopupShellMenu)
        PopupShellMenu(&menu);
    else
        menu.exec(globalPos);
}

// The pane is read again even after failures, because some of the entries may have been restored.
// The pane may be null; the paths alone decide what is put back.
void TfMain::RestoreFromTrash(TKorvandelView* v, const QStringList& paths)
{
    const QStringList failed = RestoreTrashedEntries(paths, RestoreDialogs(this));
    if (v)
        v->RefreshList(true, false);
    if (!failed.isEmpty())
        ShowMsgBox(QString(), LangText(QStringLiteral("MSG_RESTOREFAILED"), QStringLiteral("Not everything could be restored.")),
                   MarkupEscape(failed.join(u'\n')), MB_OK | MB_ICONERROR);
}

// ---- About ------------------------------------------------------------------------------------

void TfMain::miAboutClick()
{
    TfAbout about(this);
    if (ShowAboutHook)
        ShowAboutHook(&about);
    else
        about.Execute();
    if (FActiveView && FActiveView->FListView)
        FActiveView->FListView->setFocus();
}

// ---- files ------------------------------------------------------------------------------------

void TfMain::miCreateEmptyFileClick()
{
    TKorvandelView* v = FActiveView;
    if (!v || v->LocationKind() != lkLocal || !AskText)
        return;
    QString name;
    if (!AskText(LangText(QStringLiteral("TITLE_CREATEEMPTYFILE"), QStringLiteral("Create an empty file")),
                 LangText(QStringLiteral("MSG_CREATEEMPTYFILE"), QStringLiteral("0 byte file will be created.\nType a new file name to be created.")),
                 name)
        || name.isEmpty())
        return;
    // The name must be a single path component: a slash would lead to another folder, and a zero
    // character would cut the name short once it is passed on as a C string.
    if (name == u"." || name == u".." || name.contains(u'/') || name.contains(QChar(0))) {
        ShowSystemError(ERROR_INVALID_NAME, QString(), false);
        return;
    }
    // O_EXCL: an existing entry of that name (a link too) is never opened, let alone emptied.
    const int fd = ::open(platform::EncodeName(v->FullPathOf(name)).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // An existing entry ends up here too, because O_EXCL makes open() fail with EEXIST instead of
    // returning a descriptor.
    if (fd < 0) {
        ShowSystemError(ErrnoToWin32(errno), QString(), false, v->FullPathOf(name));
        return;
    }
    ::close(fd);
    v->RefreshList(true, false, name);
}

// Only tag 0, the desktop, is handled; any other tag returns without a message.
void TfMain::miCreateShortcutClick(int tag)
{
    TKorvandelView* v = FActiveView;
    if (tag != 0 || !v || v->LocationKind() != lkLocal)
        return;
    const QString desktop = GetUserFolder(qufDesktop);
    if (desktop.isEmpty() || !quaneShell::FolderExists(desktop))
        return;
    const QStringList paths = ChosenPaths(v, false);
    if (paths.isEmpty())
        return;
    QStringList failed;
    // A failure does not stop the loop. Each one adds a line of the name and the system's reason,
    // and they are shown together at the end.
    for (const QString& p : paths)
        if (const DWORD err = CreateShortcut(p, desktop); err != ERROR_SUCCESS)
            failed << KRFileSys::FileNameOf(p) + QStringLiteral(": ") + SystemErrorText(err);
    // Copied before clearing, so that miRestoreLastSelClick can bring this selection back.
    if (FLastSelection)
        v->FListView->CopySelection(FLastSelection.get());
    v->FListView->ClearSelection();
    if (!failed.isEmpty())
        ShowMsgBox(QString(), QString(), MarkupEscape(failed.join(u'\n')), MB_OK | MB_ICONERROR);
}

void TfMain::miOpenAllSelectedFilesClick()
{
    TKorvandelView* v = FActiveView;
    if (!v || v->LocationKind() != lkLocal)
        return;
    const QStringList paths = ChosenPaths(v, false);
    // Read once before the loop, so every file is started with the same working folder.
    const QString folder = v->FAdapter->GetCurrentPath();
    QStringList failed;
    // The program enters the history before it is started, so it is remembered even if the start
    // fails; RunCommandLine later finds it there by its bare name.
    for (const QString& p : paths) {
        // A program is remembered for the command line, as when it is run from the list.
        if (platform::IsProgramFile(p) && GlobalSetting)
            GlobalSetting->AddExeHistory(p);
        if (!quaneShell::ExecuteFile(p, QStringList(), folder, false))
            failed << KRFileSys::FileNameOf(p);
    }
    // One box for all failures. The separator puts quotes only between names, as in a.txt",
    // "b.txt, and adds none at the two ends.
    if (!failed.isEmpty())
        ShowMsgBox(QString(), QString(),
                   CannotOpenText(failed.join(QStringLiteral("\", \""))),
                   MB_OK | MB_ICONERROR);
}

// ---- the temporary folder and the trash -----------------------------------------------------

void TfMain::miToTempClick()
{
    const QString temp = GetAppTempFolder();
    if (FActiveView && !temp.isEmpty())
        FActiveView->GoToFolder(temp);
}

void TfMain::miEmptyTempClick()
{
    const QString temp = GetAppTempFolder();
    TKorvandelView* v = LocalViewForOperations();
    if (temp.isEmpty() || !v || !FFileOps)
        return;
    // An archive entry's edited copy is asked about before it could go with the folder; while
    // the job of an answer (or any archive job) runs, nothing is emptied.
    if (FArchiveCmds && (FArchiveCmds->CheckEditedCopies(), FArchiveCmds->Busy()))
        return;
    // CountTree takes a stop flag; this one is never set, so the count always runs to its end
    // before the question appears.
    const std::atomic<bool> never{false};
    const TKRTreeTotals t = CountTree({temp}, never);
    const QString text = LangFormat(LangText(QStringLiteral("MSG_EMPTYTEMP"),
                                             QStringLiteral("Are you sure you want to empty a temporary folder?\n%d files, %s")),
                                    qulonglong(t.Files), ByteSizeToStr(t.Bytes));
    // (the folder itself is counted as one of the folders, never as a file)
    if (!AskSystemYesNo(LangText(QStringLiteral("TITLE_EMPTYTEMP"), QStringLiteral("Empty a temporary folder")), text))
        return;
    // The folder itself is the single source, and fofKeepTopFolder goes with it so that only what
    // it contains is removed.
    const QStringList sources{temp};
    DeleteAlreadyAsked(v, sources, fofKeepTopFolder | fofNoAttrConfirm | fofNoContinueAsk | fofNoErrorBox);
    // Both panes are brought up to date, not just the one the delete was run for, since their
    // status may have changed with the deletion.
    for (TKorvandelView* view : FViews)
        if (view)
            view->UpdatePathAndStatus();
}

// Gives the folders that make up the user's trash, without duplicates: first those of the known
// place, then those found on the drives. miRecycleBinClick keeps this order in its menu. Without a
// drive list, only the known place is searched.
QStringList TfMain::TrashFolderParts() const
{
    if (TrashFoldersHook)
        return TrashFoldersHook();
    // Network drives are left out: a server that does not answer would hold the window.
    QStringList tops;
    if (GlobalDriveList)
        for (int i = 0; i < GlobalDriveList->Count(); ++i)
            if (GlobalDriveList->Items(i)->DriveType != DRIVE_REMOTE)
                tops << GlobalDriveList->Items(i)->RootPath;
    QStringList folders = CleanupPlaceFolders(qcpTrash);
    for (const QString& f : CleanupMountTrashFolders(tops))
        if (!folders.contains(f))
            folders << f;
    return folders;
}

void TfMain::miRecycleBinClick()
{
    if (!FActiveView)
        return;
    // Every trash of the user that holds something (the home trash first), so that what went to
    // a drive's own trash is found and put back from here too; with several, the user picks one.
    QStringList shown, home;
    // The list also holds folders other than those with the trashed entries, so only paths ending
    // in "/files" that contain something are taken.
    for (const QString& f : TrashFolderParts())
        if (f.endsWith(QLatin1String("/files")) && platform::HasEntries(f))
            shown << f;
    const QString homeFiles = platform::JoinPath(KRTrash::HomeTrashDir(), QStringLiteral("files"));
    // With nothing trashed anywhere, an existing home trash is still opened and shown empty. The
    // message below appears only when that folder does not exist either.
    if (shown.isEmpty() && quaneShell::FolderExists(homeFiles))
        shown << homeFiles;
    if (shown.isEmpty()) {
        ShowMsgBox(QString(), QString(), LangText(QStringLiteral("MSG_TRASHEMPTY"), QStringLiteral("The trash is empty.")),
                   MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (shown.size() == 1) {
        FActiveView->GoToFolder(shown.first());
        return;
    }
    QMenu* menu = TempMenu();
    for (const QString& files : shown) {
        // The caption leaves out the last part, so ".../Trash/files" is listed as ".../Trash",
        // while the action still leads to the "files" folder.
        QAction* a = menu->addAction(platform::VisibleName(KRFileSys::ParentOf(files)));
        a->setData(files);
        // The path is captured by value because the menu outlives this method. The pane is looked
        // up on picking, so the one active then is the one that moves.
        connect(a, &QAction::triggered, this, [this, files] {
            if (FActiveView)
                FActiveView->GoToFolder(files);
        });
    }
    ShowTempMenu();
}

void TfMain::miEmptyRecycleBinClick()
{
    TKorvandelView* v = LocalViewForOperations();
    if (!v || !FFileOps)
        return;
    const TKRTrashEmptying emptying = TrashToEmpty(TrashFolderParts());
    // Items counts what lies in the trash, while Entries holds what can be handed to the delete.
    // Items may be above zero with Entries empty, a case treated separately at the end.
    if (emptying.Items == 0) {
        FinishEmptyingTrash(emptying); // info files left of entries that are gone
        ShowMsgBox(QString(), QString(), LangText(QStringLiteral("MSG_TRASHEMPTY"), QStringLiteral("The trash is empty.")),
                   MB_OK | MB_ICONINFORMATION);
        return;
    }
    const QString text = LangFormat(LangText(QStringLiteral("MSG_EMPTYTRASH"),
                                             QStringLiteral("Delete the %d items in the trash for good?")),
                                    emptying.Items);
    if (!AskSystemYesNo(LangText(QStringLiteral("TITLE_EMPTYTRASH"), QStringLiteral("Empty Trash")), text))
        return;
    // Each info file goes after its entry, and only when the entry went whole; what stays is
    // told once, at the end (not one box per file).
    const auto finish = [this, emptying](bool aborted) {
        // Runs after a cancel as well, so info files of entries already deleted do not stay
        // behind; only the message is left out then.
        const QStringList left = FinishEmptyingTrash(emptying);
        if (left.isEmpty() || aborted)
            return; // what a cancel left was the user's choice
        QStringList shown;
        // At most ten names are listed: 13 left over give ten lines and then "... (3 more)".
        for (const QString& p : left.mid(0, 10))
            shown << platform::VisibleName(p);
        if (left.size() > 10)
            shown << QStringLiteral("... (%1 more)").arg(left.size() - 10);
        ShowMsgBox(QString(), LangText(QStringLiteral("MSG_EMPTYTRASHLEFT"), QStringLiteral("Not everything could be deleted: these stay in the trash.")),
                   MarkupEscape(shown.join(u'\n')), MB_OK | MB_ICONERROR);
    };
    // There is nothing to start a delete with, so the closing step is called directly and reports
    // the entries that stay.
    if (emptying.Entries.isEmpty())
        finish(false); // nothing of it may be deleted by this user
    else
        DeleteAlreadyAsked(v, emptying.Entries, fofNoAttrConfirm | fofNoContinueAsk | fofNoErrorBox, finish);
}

// Only an explicit Yes gives true; closing the box in another way counts as a refusal.
bool TfMain::AskSystemYesNo(const QString& caption, const QString& text)
{
    if (AskYesNoHook)
        return AskYesNoHook(caption, text);
    return ShowMsgBox(caption, QString(), text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// True means that the command was queued, not that the server accepted it, and the line then
// enters the command history. False means that the pane is not on a site or not connected.
bool TfMain::SendRawFtpCommand(TKorvandelView* v, const QString& line)
{
    // The reply waits on the pane's own worker; the protocol log shows it.
    TKRFTPEnumerator* e = TKRFTPCommands::OnSite(v) ? TKRFTPCommands::EnumeratorOf(v) : nullptr;
    if (!e || !e->IsConnected())
        return false;
    // The answer may arrive after the window has gone, hence the guarded pointer. A null failure
    // is success, and a cancelled command is passed over in silence.
    e->RawCommandAsync(line, [self = QPointer<TfMain>(this)](const ERemoteError* failure) {
        if (self && failure && !TKRFTPEnumerator::WasCancelled(*failure))
            ShowMsgBox(LangText(QStringLiteral("TITLE_CMD"), QStringLiteral("Command Line")), QString(),
                       MarkupEscape(failure->Message), MB_OK | MB_ICONERROR);
    });
    return true;
}

// Prefers the active pane, then the first local one by index. With both panes in archives or on
// sites the result is null, and the callers then do nothing.
TKorvandelView* TfMain::LocalViewForOperations() const
{
    // A delete runs beside a local pane, which re-reads a folder it touched.
    if (FActiveView && FActiveView->LocationKind() == lkLocal)
        return FActiveView;
    for (int i = 0; i < 2; ++i)
        if (GetView(i) && GetView(i)->LocationKind() == lkLocal)
            return GetView(i);
    return nullptr;
}

// Callers must have tested both the pane and FFileOps, as neither is checked here, and must have
// the user's consent already. The done callback is handed on to DeleteFiles and receives whether
// the work was aborted.
void TfMain::DeleteAlreadyAsked(TKorvandelView* v, const QStringList& entries, int flags, std::function<void(bool aborted)> done)
{
    // The command asked its own question: the delete's question is not asked a second time.
    auto ask = std::exchange(FFileOps->AskDelete, [](int, const QString&, int&) { return true; });
    FFileOps->DeleteFiles(v->FIndex, &entries, 1, flags, false, {}, std::move(done));
    // The real question goes back as soon as DeleteFiles returns; left out, every later delete
    // would go ahead unasked.
    FFileOps->AskDelete = std::move(ask);
}
