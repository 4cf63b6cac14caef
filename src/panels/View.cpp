#include "panels/View.h"

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRPathLabel.h"
#include "panels/ArchiveSource.h"
#include "panels/CalcFolderSize.h"
#include "panels/Description.h"
#include "panels/FileSystemEnumerator.h"
#include "panels/Favorites.h"
#include "panels/History.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/KRDropTarget.h"
#include "shell/KRShellUtils.h"
#include "shell/KRShellChangeNotify.h"
#include "shell/LangManager.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

// The last component of a path: the folder a pane came out of when it went up.
QString lastComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/', path.endsWith(u'/') ? path.size() - 2 : -1);
    QString name = slash < 0 ? path : path.mid(slash + 1);
    if (name.endsWith(u'/'))
        name.chop(1);
    return name;
}

// The first component of a path below `root`: the top-level folder a pane came from when it
// went to the root.
QString firstComponentBelow(const QString& root, const QString& path)
{
    QString rest = path;
    if (!root.isEmpty() && rest.startsWith(root))
        rest = rest.mid(root.size());
    while (rest.startsWith(u'/'))
        rest.remove(0, 1);
    const qsizetype slash = rest.indexOf(u'/');
    return slash < 0 ? rest : rest.left(slash);
}

bool listableFolder(const QString& path) { return FolderListError(path) == 0; }

TKRFileSystemEnumerator* localSource(TKRFileListAdapter* adapter)
{
    return adapter ? dynamic_cast<TKRFileSystemEnumerator*>(adapter->EnumeratorOf(lmFileSystem)) : nullptr;
}

TKRFileSystemEnumerator* backgroundSource(TKRFileListAdapter& adapter)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || adapter.GetMode() != lmFileSystem)
        return nullptr;
    return static_cast<TKRFileSystemEnumerator*>(adapter.Enumerator());
}

} // namespace

TKorvandelView::TKorvandelView(QWidget* parent, TKRViewHost* host) : TKRPaintPanel(parent), FHost(host)
{
    if (!FHost) {
        FOwnHost = std::make_unique<TKRViewHost>();
        FHost = FOwnHost.get();
    }
    setObjectName(QStringLiteral("KorvandelView"));
    resize(200, 200);
    hide();
    SetBevelOuter(bvNone);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    FClientPanel = new TKRPaintPanel(this);
    FClientPanel->SetBevelOuter(bvNone);
    FClientPanel->SetCustomDraw(true);
    FClientPanel->OnPaint = [this](TKRPaintPanel*, QPainter* p, const QRect& r) { PaintFrame(p, r); };
    outer->addWidget(FClientPanel);
    auto* inner = new QVBoxLayout(FClientPanel);
    inner->setContentsMargins(1, 1, 1, 1);
    inner->setSpacing(0);

    FListView = new TKRFileListView(FClientPanel);
    FListView->LangManager = GlobalLangManager;
    FListView->SetBorderStyle(bsNone);
    inner->addWidget(FListView);
    setFocusProxy(FListView);
    HookListEvents();
    HookDropEvents();

    FAdapter = std::make_unique<TKRFileListAdapter>(FListView->FileList(), FListView);
    FAdapter->OnPathChanged = [this](TKRFileListAdapter*, const QString& o, const QString& n, TKRPathChangeKind k) {
        PathChanged(o, n, k);
    };
    FAdapter->OnPathChanging = [this](TKRFileListAdapter*, const QString& o, const QString& n, TKRPathChangeKind k) {
        PathChanging(o, n, k);
    };
    FAdapter->OnModeChanging = [this](TKRFileListAdapter*, TKRListMode o, TKRListMode n, bool& allow) {
        ModeChanging(o, n, allow);
    };
    FAdapter->OnListed = [this](TKRFileListEnumerator* s, TKRFileList* l) { ListFilled(s, l); };
    // Letters typed to find an entry belong to the folder being left, also while the next one
    // is still being read.
    FAdapter->OnReadStarted = [this](TKRFileListAdapter*) {
        if (FListView)
            FListView->ClearSearchText();
    };
    FAdapter->SetMode(lmFileSystem);
    // Every move into a local folder is read in the background, as a remote one is.
    if (auto* fs = dynamic_cast<TKRFileSystemEnumerator*>(FAdapter->EnumeratorOf(lmFileSystem))) {
        fs->ReadMovesFor(FListView->FileList());
        fs->OnWaiting = [this](TKRFileSystemEnumerator*, bool waiting) { LocalWaitChanged(waiting); };
        fs->OnFailure = [this](TKRFileSystemEnumerator*, const QString& folder, DWORD error) {
            LocalMoveFailed(folder, error);
        };
    }

    FChangeNotify = std::make_unique<TKRShellChangeNotify>();
    FChangeNotify->FDisabled = false;
    FChangeNotify->OnChange = [this](TKRShellChangeNotify*) { FolderChanged(); };

    FDraggedSelection = std::make_unique<TKRSelectedFiles>();
    FHistory = std::make_unique<TKRStringHistory>(20);
}

TKorvandelView::~TKorvandelView()
{
    // The monitor, the size calculator and the adapter call back into the pane: they go before
    // the list control.
    FFolderSizeCalc.reset();
    FChangeNotify.reset();
    FDropTarget.reset();
    FAdapter.reset();
    // A list that has the focus loses it while the widgets below are destroyed: its focus
    // handlers must not reach the pane, which is no longer whole by then.
    if (FListView) {
        FListView->OnEnter = nullptr;
        FListView->OnExit = nullptr;
    }
}

void TKorvandelView::Initialize()
{
    ApplySkin(GlobalSkin, true);
    if (GlobalSetting) {
        ApplySettings(GlobalSetting, nullptr, true);
    } else {
        QString start = platform::HomeFolder();
        if (!listableFolder(start))
            start = NearestExistingFolder(start);
        GoToFolderInBackground(start);
    }
    show();
}

TKRLocationKind TKorvandelView::LocationKind() const
{
    switch (FAdapter ? FAdapter->GetMode() : lmNone) {
    case lmFTP: return lkFTP;
    case lmArchive: return lkArchive;
    default: return lkLocal;
    }
}

QString TKorvandelView::FullPathOf(const QString& name) const
{
    if (LocationKind() == lkArchive) {
        if (TKRArchiveSource* a = ArchiveSource())
            return a->InnerPathOf(name);
        const QString inner = FAdapter->GetCurrentPath();
        return inner.isEmpty() ? name : inner + u'/' + name;
    }
    return platform::JoinPath(FAdapter->GetCurrentPath(), name);
}

QString TKorvandelView::DisplayPath() const
{
    if (LocationKind() == lkArchive)
        if (TKRArchiveSource* a = ArchiveSource())
            return platform::JoinPath(a->GetArchiveName(), FAdapter->GetCurrentPath());
    return FAdapter ? FAdapter->GetCurrentPath() : QString();
}

TKRArchiveSource* TKorvandelView::ArchiveSource() const
{
    return FAdapter ? dynamic_cast<TKRArchiveSource*>(FAdapter->EnumeratorOf(lmArchive)) : nullptr;
}

bool TKorvandelView::EnterArchive(const QString& path)
{
    TKRArchiveSource* source = ArchiveSource();
    if (!source || !source->IsArchiveName(path) || (GlobalSetting && GlobalSetting->UseExtArc))
        return false;
    source->OnPassword = [this](TKRFileListEnumerator*, const QString& name, QString& password, bool& cancel) {
        FHost->AskPassword(this, name, password, cancel);
    };
    source->OnError = [this](TKRArchiveSource*, const QString& text) { FHost->ShowArchiveError(this, text); };
    // The archive is read before the pane switches, so one that cannot be read leaves the pane
    // (and its file-system source) as they were.  It is read on a worker, the list answering
    // meanwhile, with the reading sign, Escape and Cancel.
    const auto opened = [this, source](bool ok) {
        if (FLocalWait)
            ShowRemoteWait(false);
        if (!ok || ArchiveSource() != source || !FAdapter->SetMode(lmArchive)) {
            source->CloseArchive();
            return;
        }
        FAdapter->ChangePath(QString(), true);
    };
    if (TKRFileSystemEnumerator* fs = localSource(FAdapter.get()))
        fs->CancelWait(); // a move still read is overtaken
    LocalWaitChanged(true);
    if (source->OpenArchiveAsync(path, opened))
        return true;
    if (FLocalWait)
        ShowRemoteWait(false);
    if (!source->OpenArchive(path)) {
        source->CloseArchive();
        return true;
    }
    if (!FAdapter->SetMode(lmArchive)) {
        source->CloseArchive();
        return true;
    }
    FAdapter->ChangePath(QString(), true);
    return true;
}

void TKorvandelView::LeaveArchive()
{
    TKRArchiveSource* source = ArchiveSource();
    const QString name = source ? platform::LastComponent(source->GetArchiveName()) : QString();
    if (!FAdapter->SetMode(lmFileSystem))
        return;
    RefreshList(false, false, name);
    UpdatePathAndStatus();
}

void TKorvandelView::GoToParent()
{
    if (LocationKind() == lkArchive && FAdapter->Enumerator()->IsRoot())
        LeaveArchive();
    else
        FAdapter->GoParent(true);
}

int TKorvandelView::FillWorkingFileList(TKRWorkingFileList* list, bool focusedOnly, bool namesOnly, bool withItems)
{
    if (!list)
        return 0;
    TKRSelectedFiles* selection = FListView ? FListView->SelectedFiles() : nullptr;
    TKRFileItem* focused = FListView ? FListView->ItemFocused() : nullptr;
    list->Files.clear();
    if (!FListView || ((!selection || selection->Count() == 0) && !focused))
        return 0;
    auto add = [&](const QString& name, TKRFileItem* item) {
        list->AddFile(namesOnly ? name : FullPathOf(name), withItems ? item : nullptr);
    };
    if (!focusedOnly && selection->Count() > 0) {
        for (int i = 0; i < selection->Count(); ++i)
            add(selection->Names(i), selection->Items(i));
    } else if (focused && (focused->Kind == fkFolder || focused->Kind == fkFile)) {
        const QString name = focused->GetFileName();
        if (name != u"..")
            add(name, focused);
    }
    return int(list->Files.size());
}

void TKorvandelView::RefreshList(bool keepFocus, bool keepSelection, const QString& focusName)
{
    // An archive's root is the empty inner path.
    if (!FAdapter || !FListView || (FAdapter->GetCurrentPath().isEmpty() && LocationKind() != lkArchive))
        return;
    // A shown folder that went without the watcher seeing it: the pane and its tree move up to
    // what is left above it.
    // (A read in the background finds that itself.)
    if (LocationKind() == lkLocal && !(focusName.isEmpty() && backgroundSource(*FAdapter))
        && !listableFolder(FAdapter->GetCurrentPath())) {
        LeaveGoneFolder();
        return;
    }
    RefreshFolderTree();
    // A remote folder is read on the site's worker, the old list answering meanwhile.
    if (LocationKind() == lkFTP) {
        TKRFileListEnumerator* source = FAdapter->Enumerator();
        // A read under way (the user moving on the site) brings a fresh list of its own: a
        // refresh of the folder being left would take its place and keep the pane there.
        if (source->IsWaiting())
            return;
        const QString path = FAdapter->GetCurrentPath();
        if (source->ReadPathAsync(path, [this, source, path, keepFocus, keepSelection, focusName] {
                if (FAdapter->Enumerator() == source && FAdapter->GetCurrentPath() == path)
                    SwapInRefill(nullptr, keepFocus, keepSelection, focusName);
            }))
            return;
    }
    // A local folder is read in the background: the old list stays on screen and answers
    // keys and the mouse until the new one is swapped in.  A caller that names an entry to
    // focus acts on it next, so that list is read at once.
    if (focusName.isEmpty() && ReadInBackground(true, keepFocus, keepSelection, focusName))
        return;
    SwapInRefill(nullptr, keepFocus, keepSelection, focusName);
}

void TKorvandelView::SwapInRefill(TKRFolderListing* listing, bool keepFocus, bool keepSelection, const QString& focusName)
{
    TKRFileList* list = FListView->FileList();
    TKRSelectedFiles oldSelection;
    const int scroll = FListView->ScrollTop();
    struct Sized { QString name; quint64 size; int files; bool partial; };
    std::vector<Sized> sizes;
    for (int i = 0; i < list->Count(); ++i) {
        const TKRFileItem* it = list->Items(i);
        if (it->FolderSizeDone)
            sizes.push_back({it->GetFileName(), it->Size, it->FolderFileCount, it->FolderSizePartial});
    }
    // Sizes that arrive meanwhile would land in entries about to go.
    const bool pauseSizes = FFolderSizeCalc && FFolderSizeCalc->FRunning && !FFolderSizeCalc->FPaused;
    if (pauseSizes)
        FFolderSizeCalc->SetPaused(true);
    if (keepSelection)
        FListView->CopySelection(&oldSelection);
    QString oldFocus;
    int oldIndex = -1;
    if (keepFocus) {
        if (TKRFileItem* f = FListView->ItemFocused()) {
            oldFocus = f->GetFileName();
            oldIndex = FListView->ItemIndex();
        }
    }

    const QString path = FAdapter->GetCurrentPath();
    if (listing) {
        auto* fs = static_cast<TKRFileSystemEnumerator*>(FAdapter->Enumerator());
        if (listing->Error == 0)
            fs->ReadJustNow(path, path);
        if (!FAdapter->ChangePathFilled(path, [&](TKRFileListEnumerator*) { fs->TakeListing(list, std::move(*listing)); }))
            FreeItemsLater(std::move(listing->Items)); // the folder went meanwhile: the monitor follows
    } else {
        // An inner path of an archive is relative to where the source stands: it goes back absolute.
        if (LocationKind() == lkLocal)
            // Read here and now (its caller acts on the list next), not as a move in the background.
            FAdapter->ChangePathFilled(path, [list](TKRFileListEnumerator* e) { e->GetList(list); });
        else
            FAdapter->ChangePath(LocationKind() == lkArchive ? u'/' + path : path, true);
    }

    for (const Sized& s : sizes) {
        const int i = list->IndexOfName(s.name);
        if (i >= 0 && list->Items(i)->Kind == fkFolder) {
            TKRFileItem* it = list->Items(i);
            it->Size = s.size;
            it->FolderFileCount = s.files;
            it->FolderSizeDone = true;
            it->FolderSizePartial = s.partial;
            // The columns were fitted to the refill without it: the size column widens again.
            FListView->ItemSizeChanged(it);
        }
    }
    if (!sizes.empty() && list->SortType() == qfstSize)
        list->Resort();
    const int count = list->Count();
    if (count == 0) {
        FListView->SetItemIndex(-1);
    } else {
        if (keepSelection)
            FListView->RestoreSelection(&oldSelection);
        int target = -1;
        if (!focusName.isEmpty()) {
            target = list->IndexOfName(focusName);
            if (target < 0)
                target = FListView->ItemIndex();
        } else if (!keepFocus || oldIndex < 0) {
            target = 0;
        } else {
            target = list->IndexOfName(oldFocus);
            // The entry gone (moved, trashed): its neighbour among the files, never one of the
            // drive entries listed after them.
            if (target < 0)
                target = std::min(oldIndex, count - list->CountOfKind(fkDrive) - 1);
        }
        FListView->SetItemIndex(std::max(target, 0));
    }
    if (keepFocus && focusName.isEmpty())
        FListView->SetScrollTop(scroll);
    if (pauseSizes && FFolderSizeCalc)
        FFolderSizeCalc->SetPaused(false);
    FListView->update();
}

bool TKorvandelView::ReadInBackground(bool refresh, bool keepFocus, bool keepSelection, const QString& focusName,
                                      bool keep)
{
    auto* fs = backgroundSource(*FAdapter);
    if (!fs)
        return false;
    // A folder being entered replaces the list anyway.
    if (refresh && FReadTicket != 0 && FReadTicket == FEnterTicket)
        return true;
    const QString path = fs->GetPath();
    const quint64 mine = ++FReadSerial;
    FReadTicket = mine;
    fs->ReadAsync(FListView->FileList(), this,
        [this, mine, path, refresh, keepFocus, keepSelection, focusName](TKRFolderListing&& listing) {
            // A move elsewhere (or a newer read) since the start makes this one stale.
            if (FReadTicket != mine || FAdapter->GetMode() != lmFileSystem || FAdapter->GetCurrentPath() != path) {
                FreeItemsLater(std::move(listing.Items));
                return;
            }
            if (!listing.Reused.Empty() && listing.Reused.Generation != FListView->FileList()->Generation()) {
                // The list changed while the entries it kept were read: they may be gone.
                FreeItemsLater(std::move(listing.Items));
                ReadingDone();
                ReadInBackground(refresh, keepFocus, keepSelection, focusName, false);
                return;
            }
            if (refresh && listing.Error != 0) { // the folder went, or was closed to us
                FreeItemsLater(std::move(listing.Items));
                ReadingDone();
                LeaveGoneFolder();
                return;
            }
            if (refresh) {
                SwapInRefill(&listing, keepFocus, keepSelection, focusName);
            } else {
                auto* source = static_cast<TKRFileSystemEnumerator*>(FAdapter->Enumerator());
                source->TakeListing(FListView->FileList(), std::move(listing));
                FocusName(QString());
                UpdatePathAndStatus();
            }
            ReadingDone();
        }, refresh && keep, QString(), std::exchange(FPendingWatch, nullptr));
    FListView->SetReading(true);
    return true;
}

bool TKorvandelView::EnterInBackground(const QString& name)
{
    auto* fs = backgroundSource(*FAdapter);
    const QString target = fs ? fs->ResolvePath(name) : QString();
    if (target.isEmpty())
        return false;
    fs->CancelWait(); // a move still read is overtaken
    const QString from = fs->GetPath();
    const quint64 mine = ++FReadSerial;
    FReadTicket = FEnterTicket = mine;
    FListView->ClearSearchText(); // the folder is left, though its list stays until the next arrives
    fs->ReadAsync(FListView->FileList(), this, [this, mine, from, name, target](TKRFolderListing&& listing) {
        if (FReadTicket != mine || FAdapter->GetMode() != lmFileSystem || FAdapter->GetCurrentPath() != from) {
            FreeItemsLater(std::move(listing.Items));
            return;
        }
        ReadingDone();
        auto* source = static_cast<TKRFileSystemEnumerator*>(FAdapter->Enumerator());
        const DWORD error = listing.Error;
        // Entered by its name, as at once: ".." goes up and focuses the folder left.
        if (error == 0)
            source->ReadJustNow(name, target);
        const bool moved = error == 0 && FAdapter->ChangePathFilled(name, [&](TKRFileListEnumerator*) {
            source->TakeListing(FListView->FileList(), std::move(listing));
        });
        if (!moved) {
            FreeItemsLater(std::move(listing.Items));
            FHost->ShowFolderError(this, target, error ? error : source->LastError());
        }
    }, false, target);
    LocalWaitChanged(true);
    FReadTicket = FEnterTicket = mine; // the wait shown is this read's
    return true;
}

void TKorvandelView::ShowRemoteWait(bool waiting, std::function<void()> cancel)
{
    FLocalWait = false;
    FCancelRemote = waiting ? std::move(cancel) : std::function<void()>();
    if (!FListView)
        return;
    FListView->SetReading(waiting);
    if (waiting && !FRemoteCancel) {
        FRemoteCancel = new QPushButton(LangText(QStringLiteral("CANCEL"), QStringLiteral("Cancel")), FListView);
        FRemoteCancel->setObjectName(QStringLiteral("btnRemoteCancel"));
        FRemoteCancel->setFocusPolicy(Qt::NoFocus);
        connect(FRemoteCancel, &QPushButton::clicked, this, [this] {
            if (auto cancel = FCancelRemote)
                cancel();
        });
    }
    if (!FRemoteCancel)
        return;
    if (waiting) {
        FRemoteCancel->adjustSize();
        FRemoteCancel->move(std::max(0, FListView->width() - FRemoteCancel->width() - 4), 4);
        FRemoteCancel->raise();
    }
    FRemoteCancel->setVisible(waiting && bool(FCancelRemote));
}

namespace {

// A local read that ends this soon shows no Cancel button, as the reading sign shows only
// after a moment: most folders arrive before either.
constexpr int kLocalCancelDelayMs = 250;

} // namespace

void TKorvandelView::LocalWaitChanged(bool waiting)
{
    if (!waiting) {
        if (FLocalWait)
            ShowRemoteWait(false);
        return;
    }
    // A new move or enter overtakes what the pane read or meant to do before.
    FReadTicket = FEnterTicket = 0;
    if (TKRArchiveSource* a = ArchiveSource())
        a->CancelOpen();
    FMoveFailed = nullptr;
    FMoveFocus.clear();
    FMoveTravel = false;
    ShowRemoteWait(true, [this] { StopLocalRead(); });
    FLocalWait = true;
    if (FRemoteCancel) {
        FRemoteCancel->hide();
        const quint64 serial = ++FReadSerial;
        QTimer::singleShot(kLocalCancelDelayMs, FRemoteCancel, [this, serial] {
            if (FLocalWait && FReadSerial == serial && FRemoteCancel)
                FRemoteCancel->show();
        });
    }
}

void TKorvandelView::LocalMoveFailed(const QString& folder, DWORD error)
{
    const std::function<void(DWORD)> failed = std::exchange(FMoveFailed, nullptr);
    FMoveFocus.clear();
    FMoveTravel = false;
    if (failed)
        failed(error);
    else if (error != ERROR_PATH_NOT_FOUND)
        FHost->ShowFolderError(this, folder, error);
}

void TKorvandelView::StopLocalRead()
{
    FReadTicket = FEnterTicket = 0;
    FMoveFailed = nullptr;
    FMoveFocus.clear();
    FMoveTravel = false;
    if (TKRFileSystemEnumerator* fs = localSource(FAdapter.get())) {
        fs->CancelRead();
        fs->CancelWait();
    }
    if (TKRArchiveSource* a = ArchiveSource())
        a->CancelOpen();
    if (FLocalWait)
        ShowRemoteWait(false);
    FListView->SetReading(false);
}

bool TKorvandelView::IsMoving() const
{
    const TKRFileSystemEnumerator* fs = localSource(FAdapter.get());
    const TKRArchiveSource* archive = ArchiveSource();
    return (fs && fs->IsWaiting()) || (archive && archive->IsOpening());
}

void TKorvandelView::ReadingDone()
{
    FReadTicket = 0;
    const bool moving = IsMoving();
    if (FLocalWait && !moving)
        ShowRemoteWait(false);
    FListView->SetReading(moving);
}

bool TKorvandelView::GoToFolderInBackground(const QString& path)
{
    if (path.isEmpty() || !FAdapter->SetMode(lmFileSystem))
        return false;
    // The change monitor's watch is set up on the reader's worker, just before the read.
    FWatchWithRead = true;
    const bool moved = FAdapter->ChangePath(path, false);
    FWatchWithRead = false;
    if (!moved) {
        FPendingWatch = nullptr;
        return false;
    }
    if (!ReadInBackground(false, false, false, QString())) {
        if (FPendingWatch)
            std::exchange(FPendingWatch, nullptr)();
        RefreshList(false, false);
    }
    return true;
}

bool TKorvandelView::GoToFolder(const QString& path, std::function<void(DWORD)> failed, const QString& focus)
{
    if (path.isEmpty() || !localSource(FAdapter.get()))
        return false;
    if (FAdapter->GetMode() == lmFTP) {
        // A site is left at once (its connection goes with it): nothing of it stays listed
        // while the folder is read.
        if (!FAdapter->SetMode(lmFileSystem))
            return false;
        TKRFileListUpdate update(*FListView->FileList());
        FListView->FileList()->Clear();
    }
    return MoveToLocalFolder(path, std::move(failed), focus);
}

bool TKorvandelView::MoveToLocalFolder(const QString& path, std::function<void(DWORD)> failed, const QString& focus)
{
    TKRFileSystemEnumerator* fs = localSource(FAdapter.get());
    // The folder is checked by the read itself, on its worker: nothing here looks at it first.
    bool started = false;
    if (FAdapter->GetMode() != lmFileSystem) {
        // The pane leaves its archive or site only once the folder is there.
        started = fs->ReadPathAsync(path, [this, path] {
            if (FAdapter->SetMode(lmFileSystem))
                FAdapter->ChangePath(path, true);
        });
    }
    if (!started) {
        if (!FAdapter->SetMode(lmFileSystem))
            return false;
        if (!FAdapter->ChangePath(path, true)) {
            if (failed)
                failed(fs->LastError());
            else if (fs->LastError() != ERROR_PATH_NOT_FOUND)
                FHost->ShowFolderError(this, path, fs->LastError());
            return false;
        }
    }
    if (fs->IsWaiting()) {
        FMoveFailed = std::move(failed);
        FMoveFocus = focus;
    } else if (!focus.isEmpty()) {
        FocusName(focus);
    }
    return true;
}

bool TKorvandelView::GoToFavorite(int slot)
{
    if (!GlobalSetting || !GlobalSetting->Favorites || GlobalSetting->Favorites->IsEmpty(slot))
        return false;
    const TKRFavoriteItem& f = (*GlobalSetting->Favorites)[slot];
    // A favorite names an absolute folder; one that is gone (or was never one) is said so, and
    // the favorite stays as it is: its drive may come back.
    auto gone = [this, path = f.Path, name = f.Name] {
        FHost->ShowNotice(this, LangFormat(LangText(QStringLiteral("MSG_FAVGONE"),
                                                    QStringLiteral("The folder \"%s\" of the favorite \"%s\" does not exist.")),
                                           platform::VisibleName(path), platform::VisibleName(name)));
    };
    if (!f.Path.startsWith(u'/')) {
        gone();
        return false;
    }
    return GoToFolder(f.Path, [this, gone, path = f.Path](DWORD error) {
        if (error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY)
            gone();
        else
            FHost->ShowFolderError(this, path, error);
    });
}

void TKorvandelView::GoBack()
{
    if (FHistory->CanBack())
        TravelTo(FHistory->Back());
}

void TKorvandelView::GoForward()
{
    if (FHistory->CanForward())
        TravelTo(FHistory->Forward());
}

void TKorvandelView::TravelTo(const QString& path)
{
    // The move is the history's own: it is not recorded again.  Cleared however the move
    // ends, or the next ordinary folder change would go unrecorded.
    FHistoryTravel = true;
    GoToFolder(path);
    // A move read in the background is the history's until it arrives or another begins.
    FMoveTravel = FHistoryTravel && localSource(FAdapter.get())->IsWaiting();
    FHistoryTravel = false;
}

void TKorvandelView::PathChanging(const QString& oldPath, const QString& newPath, TKRPathChangeKind)
{
    // Sizes of one folder's entries never reach another's.
    if (FFolderSizeCalc && FFolderSizeCalc->FRunning && oldPath != newPath)
        FFolderSizeCalc->Stop();
    if (FListView)
        FListView->ClearSelection();
}

void TKorvandelView::FocusName(const QString& name)
{
    TKRFileList* list = FListView->FileList();
    if (list->Count() == 0)
        return;
    int index = name.isEmpty() ? -1 : list->IndexOfName(name);
    FListView->SetItemIndex(index < 0 ? 0 : index);
}

void TKorvandelView::PathChanged(const QString& oldPath, const QString& newPath, TKRPathChangeKind kind)
{
    // Whatever was being read for the old state of the pane is not wanted any more.
    ReadingDone();
    FListView->ClearSearchText();
    QString focus;
    switch (LocationKind()) {
    case lkLocal: {
        if (kind == pcParent)
            focus = lastComponent(oldPath);
        else if (kind == pcRoot)
            focus = firstComponentBelow(newPath, oldPath);
        if (GlobalSetting) {
            GlobalSetting->SetDriveFolder(newPath);
            GlobalSetting->LastPath[FIndex == 1 ? 1 : 0] = newPath;
        }
        FChangeNotify->FDisabled = false;
        if (FWatchWithRead) {
            FPendingWatch = FChangeNotify->WatchLater(newPath);
        } else {
            FChangeNotify->SetFolder(newPath);
            FChangeNotify->SetActive(true);
        }
        if (!FHistoryTravel && !std::exchange(FMoveTravel, false))
            FHistory->Add(newPath);
        UpdateHistoryButtons();
        break;
    }
    case lkFTP:
        FChangeNotify->SetActive(false);
        FChangeNotify->FDisabled = true;
        if (kind == pcParent)
            focus = lastComponent(oldPath);
        else if (kind == pcRoot)
            focus = firstComponentBelow(QStringLiteral("/"), oldPath);
        break;
    case lkArchive:
        // The folder holding the archive is watched: a change to the archive file re-reads it.
        if (TKRArchiveSource* a = ArchiveSource()) {
            FChangeNotify->FDisabled = false;
            FChangeNotify->SetFolder(KRFileSys::ParentOf(a->GetArchiveName()));
            FChangeNotify->SetActive(true);
        }
        if (kind == pcParent)
            focus = lastComponent(oldPath);
        else if (kind == pcRoot)
            focus = firstComponentBelow(QString(), oldPath);
        break;
    }
    if (!FMoveFocus.isEmpty())
        focus = std::exchange(FMoveFocus, QString());
    FMoveFailed = nullptr;
    FocusName(focus);
    UpdatePathAndStatus();
    FHistoryTravel = false;
    SyncFolderTree();
    FClientPanel->update();
}

void TKorvandelView::ModeChanging(TKRListMode oldMode, TKRListMode newMode, bool& allow)
{
    if (oldMode == lmFTP)
        allow = FHost->DisconnectFTP(FAdapter.get());
    if (allow && oldMode == lmArchive && newMode != lmArchive)
        if (TKRArchiveSource* a = ArchiveSource())
            a->CloseArchive();
    if (allow)
        FHost->UpdateSyncButtons(FIndex, newMode);
}

void TKorvandelView::ListFilled(TKRFileListEnumerator*, TKRFileList* list)
{
    const TKRLocationKind kind = LocationKind();
    if (GlobalSetting && GlobalSetting->ShowDriveList && kind != lkFTP && GlobalDriveList)
        AddDriveEntries(list, GlobalDriveList);
    if (kind == lkLocal)
        LoadDescriptions(FAdapter->GetCurrentPath(), list, !GlobalSetting || GlobalSetting->UseION);
    FListView->SetPath(kind == lkLocal ? FAdapter->GetCurrentPath() : QString());
}

QString TKorvandelView::NearestExistingFolder(const QString& path) const
{
    QString p = platform::CleanPath(path);
    while (!p.isEmpty() && p != u"/" && !listableFolder(p))
        p = KRFileSys::ParentOf(p);
    return p.isEmpty() ? QStringLiteral("/") : p;
}

void TKorvandelView::FolderChanged()
{
    if (LocationKind() == lkArchive) {
        TKRArchiveSource* a = ArchiveSource();
        if (a && !platform::IsFile(a->GetArchiveName())) {
            FHost->ShowNotice(this, LangFormat(LangText("MSG_FOLDERGONE", "The folder \"%s\" is no longer available."), a->GetArchiveName()));
            LeaveArchive();
            return;
        }
    }
    // A local folder that is gone is left by the refresh.
    RefreshList(true, true);
}

void TKorvandelView::LeaveGoneFolder()
{
    const QString current = FAdapter->GetCurrentPath();
    // The shown folder was deleted, unmounted or closed to us: go to what is left above it.
    const QString parent = NearestExistingFolder(current);
    RefreshFolderTree(); // its node goes too
    FHost->ShowNotice(this, LangFormat(LangText("MSG_FOLDERGONE", "The folder \"%s\" is no longer available."), current));
    FAdapter->ChangePath(parent, true);
}

void TKorvandelView::UpdatePathAndStatus()
{
    if (!FListView || !FAdapter)
        return;
    UpdateFolderInfo();
    if (FPathLabel) {
        switch (LocationKind()) {
        case lkLocal:
            FPathLabel->SetPath(FAdapter->GetCurrentPath(), qpkLocal);
            FPathLabel->SetHeaderText(LangText(QStringLiteral("MYCOMPUTER"), QStringLiteral("Computer")));
            break;
        case lkFTP:
            FPathLabel->SetPath(u'/' + FHost->RemoteSiteName(this) + FAdapter->GetCurrentPath(), qpkRemote);
            FPathLabel->SetHeaderText(LangText(QStringLiteral("FTP"), QStringLiteral("FTP")));
            break;
        case lkArchive:
            FPathLabel->SetPath(DisplayPath(), qpkArchive);
            FPathLabel->SetHeaderText(LangText(QStringLiteral("ARCHIVE"), QStringLiteral("Archive")));
            break;
        }
    }
    UpdateCurrentTab();
    FHost->PathAndStatusChanged(this);
}
