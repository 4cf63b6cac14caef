// How a pane answers its file list: opening items, the keys the pane handles itself, focus,
// quick-search changes, column headers and the list's popup menu.  Main thread.
#include "panels/View.h"

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "panels/ArchiveSource.h"
#include "panels/FileSystemEnumerator.h"
#include "panels/History.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/KRDriveList.h"
#include "shell/KRShellLink.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"
#include "platform/NameCodec.h"
#include "platform/PathInfo.h"
#include "platform/Spawn.h"
#include "shell/MarkupText.h"
#include "shell/formMsgBox.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>

namespace {

// The sound started last from a list; one at a time, as the system's sound call plays one.
// The player is this process's child: it is reaped as soon as it ends.
struct TPlayingSound {
    std::unique_ptr<platform::ChildProcess> Player;
    QPointer<QSocketNotifier> Ended; // owned by the application, so it goes before the event loop
};

TPlayingSound& PlayingSound()
{
    static TPlayingSound s;
    return s;
}

void StopSound()
{
    TPlayingSound& s = PlayingSound();
    delete s.Ended.data();
    s.Player.reset(); // kills and reaps one still playing
}

// Plays a sound file with the desktop's player, not waiting for it. The path is absolute, so
// no player can read it as an option, and it reaches the player as its exact bytes.
bool PlaySoundFile(const QString& file)
{
    StopSound();
    if (file.isEmpty())
        return true;
    for (const char* name : {"pw-play", "paplay", "aplay"}) {
        const QString player = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (player.isEmpty())
            continue;
        auto p = std::make_unique<platform::ChildProcess>();
        if (!p->Start(player, {file}, QString(), {}))
            return false;
        TPlayingSound& s = PlayingSound();
        if (p->EndFd() >= 0 && QCoreApplication::instance()) {
            s.Ended = new QSocketNotifier(p->EndFd(), QSocketNotifier::Read, QCoreApplication::instance());
            QObject::connect(s.Ended.data(), &QSocketNotifier::activated, s.Ended.data(), [] {
                TPlayingSound& now = PlayingSound();
                if (now.Player && !now.Player->Running()) {
                    // Deleting the notifier inside its own signal is left to the event loop.
                    now.Ended->setEnabled(false);
                    now.Ended->deleteLater();
                    now.Ended = nullptr;
                    now.Player.reset();
                }
            });
        }
        s.Player = std::move(p);
        return true;
    }
    return false;
}

// The sort a column header stands for; qfstNone for columns that do not sort.
TKRFileSortType SortTypeOfColumn(TKRFileInfoField field)
{
    switch (field) {
    case qfifName: return qfstName;
    case qfifExt: return qfstType;
    case qfifLocation: return qfstLocation;
    case qfifSize: return qfstSize;
    case qfifModified: return qfstTime;
    case qfifAttr: return qfstAttr;
    default: return qfstNone;
    }
}

// The first drive whose short name begins with the letter, ignoring case.
QString DriveRootOfLetter(const TKRDriveList* drives, QChar letter)
{
    if (!drives)
        return {};
    for (int i = 0; i < drives->Count(); ++i) {
        const quaneShell::TKRDriveInfo* d = drives->Items(i);
        if (d->ShortName.startsWith(letter, Qt::CaseInsensitive))
            return d->RootPath;
    }
    return {};
}

bool WindowsKeyHeld()
{
    return QGuiApplication::queryKeyboardModifiers() & Qt::MetaModifier;
}

} // namespace

void TKorvandelView::HookListEvents()
{
    FExecuteFile = [](const QString& file, const QString& folder) {
        return quaneShell::ExecuteFile(file, QStringList(), folder, false);
    };
    FPlaySound = PlaySoundFile;

    FListView->OnEnter = [this](TKRCustomFileListView* s) { ListEnter(s); };
    // The pane's own bars and the window's command states both follow the cursor and the marks.
    FListView->OnSelectChange = [this](TKRCustomFileListView*) {
        UpdateSelectionInfo();
        FHost->SelectionChanged(this);
    };
    FListView->OnFocusedChange = [this](TKRCustomFileListView*, TKRFileItem* item) {
        UpdateFileInfo(item);
        FHost->SelectionChanged(this);
    };
    FListView->OnExit = [this](TKRCustomFileListView* s) { ListExit(s); };
    FListView->OnKeyDown = [this](TKRCustomFileListView* s, WORD& key, TShiftState shift) { ListKeyDown(s, key, shift); };
    FListView->OnKeyUp = [this](TKRCustomFileListView* s, WORD& key, TShiftState shift) { ListKeyUp(s, key, shift); };
    FListView->OnMouseDown = [this](TKRCustomFileListView* s, TMouseButton b, TShiftState shift, int x, int y) {
        ListMouseDown(s, b, shift, x, y);
    };
    FListView->OnContextPopup = [this](TKRCustomFileListView* s, QPoint pos, bool& handled) { ListContextPopup(s, pos, handled); };
    FListView->OnSearchChange = [this](TKRCustomFileListView* s) { ListSearchChange(s); };
    FListView->OnExecute = [this](TKRCustomFileListView*, TKRFileItem* item) { ExecuteItem(item); };
    FListView->OnColumnClick = [this](TKRCustomFileListView* s, TKRFileInfoField f) { HeaderSortClick(s, f); };
}

// --- opening items --------------------------------------------------------------------------

void TKorvandelView::ExecuteItem(TKRFileItem* item)
{
    if (!item || !FAdapter)
        return;
    switch (item->Kind) {
    case fkFolder: {
        if (LocationKind() == lkArchive && FAdapter->Enumerator()->IsRoot() && item->GetFileName() == u"..") {
            LeaveArchive();
            break;
        }
        // ".." arrives as the name ".." and so counts as going up.
        const QString name = item->GetFileName();
        if (LocationKind() == lkLocal && EnterInBackground(name))
            break;
        if (!FAdapter->ChangePath(name, true) && LocationKind() == lkLocal) {
            // The pane stays; the user learns why the folder did not open.
            auto* fs = static_cast<TKRFileSystemEnumerator*>(FAdapter->EnumeratorOf(lmFileSystem));
            FHost->ShowFolderError(this, fs->ResolvePath(name), fs->LastError());
        }
        break;
    }
    case fkFile:
        if (LocationKind() == lkLocal)
            OpenLocalFile(item);
        else if (LocationKind() == lkArchive)
            FHost->OpenArchiveEntry(this, FullPathOf(item->GetFileName()));
        break;
    case fkDrive:
        GoToDrive(item->Name);
        break;
    default:
        break;
    }
}

void TKorvandelView::OpenLocalFile(TKRFileItem* item)
{
    const QString folder = FAdapter->GetCurrentPath();
    const QString path = FullPathOf(item->GetFileName());

    // A link listed as a file may lead to a folder by now (it was re-pointed since the
    // listing): the pane follows it rather than handing a folder to another program.
    TKRLinkTargetData target;
    const QString linked = GetShortcutTarget(path, &target);
    if (!linked.isEmpty() && (target.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        FAdapter->ChangePath(linked, true);
        return;
    }

    if (EnterArchive(path))
        return;
    if (item->Ext.compare(u"wav", Qt::CaseInsensitive) == 0 && GlobalSetting && GlobalSetting->PlayWav
        && FPlaySound && FPlaySound(path))
        return;

    if (platform::IsExecutableFile(path) && GlobalSetting)
        GlobalSetting->AddExeHistory(path);
    // A file nothing on this desktop opens says so, in a box rather than on standard error.
    if (FExecuteFile && !FExecuteFile(path, folder))
        ShowMsgBox(QString(), QString(),
                   LangFormat(LangText(QStringLiteral("MSG_NOAPPLICATION"),
                                       QStringLiteral("No application is set to open \"%s\".")),
                              MarkupEscape(platform::VisibleName(item->GetFileName()))),
                   MB_OK | MB_ICONINFORMATION);
}

bool TKorvandelView::GoToDrive(const QString& root)
{
    if (root.isEmpty() || !FAdapter)
        return false;
    // The folder last shown on the drive, read in the background; when it is gone, the root.
    const QString folder = GlobalSetting ? GlobalSetting->GetDriveFolder(root) : root;
    if (folder != root)
        return GoToFolder(folder, [this, root](DWORD) { GoToFolder(root); });
    return GoToFolder(root);
}

// --- keys -----------------------------------------------------------------------------------

void TKorvandelView::ListKeyDown(TKRCustomFileListView*, WORD& key, TShiftState shift)
{
    if (key == VK_MENU)
        FHost->ShowKeyHint(1);
    else if (key == VK_CONTROL)
        FHost->ShowKeyHint(2);
    else if (key == VK_SHIFT && GlobalSetting && GlobalSetting->HanShDrive)
        SetImeMode(FListView, 1);
    if (WindowsKeyHeld())
        return;

    const TShiftState mods = shift & (ssShift | ssCtrl | ssAlt);
    const TKRLocationKind location = LocationKind();
    if (mods == 0 && key == VK_ESCAPE && FCancelRemote) {
        // While the pane waits for a server, Escape stops the wait and nothing else.
        const std::function<void()> cancel = FCancelRemote;
        cancel();
        key = 0;
        return;
    }
    if (mods == 0) {
        if (key == VK_ESCAPE) {
            if (FPlaySound)
                FPlaySound(QString());
            if (location == lkArchive) {
                LeaveArchive();
                return;
            }
            switch (GlobalSetting ? GlobalSetting->EscKey : 0) {
            case 0: FHost->MinimizeApplication(); break;
            case 1: FHost->CloseMainWindow(); break;
            case 2: FHost->CommandLine(); break;
            case 3: FListView->ClearSelection(); break;
            case 4: FAdapter->GoParent(true); break;
            default: break;
            }
        } else if (key >= VK_F2 && key <= VK_F8) {
            FHost->RunFunctionKey(key - VK_F2);
        } else if (key == VK_OEM_PERIOD || key == VK_BACK) {
            // While a quick search is typed both keys edit the search text instead.
            if (FListView->SearchText().isEmpty())
                GoToParent();
        }
    } else if (mods == ssShift) {
        if (key >= VK_F1 && key <= VK_F10) {
            GoToFavorite(key - VK_F1);
        } else if (key >= 'A' && key <= 'Z' && location != lkFTP) {
            const QString root = DriveRootOfLetter(GlobalDriveList, QChar(key));
            if (!root.isEmpty())
                GoToDrive(root);
        }
    } else if (mods == (ssCtrl | ssShift)) {
        if (key >= VK_F1 && key <= VK_F10)
            GoToFavorite(10 + key - VK_F1);
    } else if (mods == ssCtrl) {
        if (key >= VK_F1 && key <= VK_F11)
            FHost->RunFunctionKey(7 + key - VK_F1);
    }
}

void TKorvandelView::ListKeyUp(TKRCustomFileListView*, WORD& key, TShiftState)
{
    if (key == VK_CONTROL || key == VK_MENU)
        FHost->ShowKeyHint(0);
    // Releasing Alt in the list must not open the menu bar.
    if (key == VK_MENU)
        key = 0;
}

// --- focus and search -----------------------------------------------------------------------

void TKorvandelView::ListEnter(TKRCustomFileListView*)
{
    FHost->ViewActivated(this);
    FClientPanel->update();
    UpdateHistoryButtons();
    FHost->RepaintMenuBar();
}

void TKorvandelView::ListExit(TKRCustomFileListView*)
{
    FClientPanel->update();
}

void TKorvandelView::ListSearchChange(TKRCustomFileListView*)
{
    FHost->RepaintMenuBar();
}

void TKorvandelView::UpdateHistoryButtons()
{
    const bool canBack = FHistory->CanBack(), canForward = FHistory->CanForward();
    const QString back = canBack ? FHistory->Get(FHistory->CurrentIndex() - 1) : QStringLiteral("Alt+ <-");
    const QString forward = canForward ? FHistory->Get(FHistory->CurrentIndex() + 1) : QStringLiteral("Alt+ ->");
    FHost->UpdateHistoryButtons(this, LangFormat(LangText("BACKHINT", "Back (%s)"), back), canBack,
                                LangFormat(LangText("FORWARDHINT", "Forward (%s)"), forward), canForward);
}

// --- column headers -------------------------------------------------------------------------

void TKorvandelView::HeaderSortClick(TKRCustomFileListView*, TKRFileInfoField field)
{
    const TKRFileSortType type = SortTypeOfColumn(field);
    if (type == qfstNone)
        return;
    if (FListView->GetSortType() == type)
        FListView->SetSortDescend(!FListView->GetSortDescend());
    else
        FListView->SetSortType(type);
}

// --- popup menus ----------------------------------------------------------------------------

void TKorvandelView::ShowListMenu(const QPoint& clientPos, bool explorerFirst)
{
    const TKRFileItem* focused = FListView->ItemFocused();
    const bool driveAlone = FListView->GetSelCount() == 0 && focused && focused->Kind == fkDrive;
    const QPoint global = FListView->mapToGlobal(clientPos + FListView->contentsRect().topLeft());
    // A lone drive entry has only the desktop's menu.
    if (explorerFirst || driveAlone)
        FHost->ShowShellPopup(this, global);
    else
        FHost->ShowMainPopup(this, global);
}

void TKorvandelView::ListContextPopup(TKRCustomFileListView*, QPoint mousePos, bool& handled)
{
    TKRFileItem* focused = FListView->ItemFocused();
    if (!focused || LocationKind() != lkLocal)
        return;
    QPoint at = mousePos;
    if (mousePos == QPoint(-1, -1)) {
        if (FListView->GetSelCount() == 0 && focused->FileNameEquals(u".."))
            return;
        at = FListView->GetItemRect(focused).bottomLeft();
    } else if (!FListView->GetItemAt(mousePos.x(), mousePos.y())) {
        return;
    }
    handled = true;
    ShowListMenu(at, GlobalSetting && GlobalSetting->ExplorerMenu);
}

void TKorvandelView::ListMouseDown(TKRCustomFileListView*, TMouseButton button, TShiftState shift, int x, int y)
{
    if (shift & ssDouble)
        return;
    // Left pressed while right is held: the menu a plain right click does not give.
    if (button == mbLeft && (shift & ssRight))
        ShowListMenu(QPoint(x, y), !(GlobalSetting && GlobalSetting->ExplorerMenu));
}
