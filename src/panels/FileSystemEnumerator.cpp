#include "panels/FileSystemEnumerator.h"
#include "platform/NameCodec.h"

#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "platform/Paths.h"
#include "shell/KRShellUtils.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

std::unique_ptr<TKRFileListEnumerator> MakeFileSystemEnumerator()
{
    return std::make_unique<TKRFileSystemEnumerator>();
}

TKRFileSystemEnumerator::TKRFileSystemEnumerator()
{
    FMask = QStringLiteral("*.*");
    FShowHidden = false;
}

QString TKRFileSystemEnumerator::ResolvePath(const QString& path) const
{
    if (path == u"\\") {
        const QString base = FPath.isEmpty() ? QStringLiteral("/") : FPath;
        // From the mount table, whose names are exact: a folder whose name is not valid UTF-8
        // still has its own drive's root.
        const QString root = quaneShell::RootPath(base);
        return root.isEmpty() ? QStringLiteral("/") : root;
    }
    if (path.startsWith(u'/'))
        return platform::CleanPath(path);
    if (FPath.isEmpty() || path.isEmpty())
        return {};
    return platform::CleanPath(FPath + u'/' + path);
}

namespace {

bool onGuiThread()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

DWORD folderAccess(const QByteArray& native)
{
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToWin32(errno);
    if (!S_ISDIR(st.st_mode))
        return ERROR_DIRECTORY;
    // The effective ids decide, as they do for the open that lists the folder.
    if (::faccessat(AT_FDCWD, native.constData(), R_OK | X_OK, AT_EACCESS) != 0)
        return ErrnoToWin32(errno);
    return 0;
}

} // namespace

DWORD FolderListError(const QString& path, int timeoutMs, const std::function<void()>& beforeCheck)
{
    const QByteArray native = platform::EncodeName(path);
    if (!onGuiThread()) {
        if (beforeCheck)
            beforeCheck();
        return folderAccess(native);
    }
    // A worker of its own that is left behind when the mount does not answer: nothing waits for
    // it then, and it drops its answer whenever the call returns.
    struct State {
        std::mutex lock;
        std::condition_variable ready;
        bool done = false;
        DWORD result = 0;
    };
    auto state = std::make_shared<State>();
    std::thread([state, native, beforeCheck] {
        if (beforeCheck)
            beforeCheck();
        const DWORD r = folderAccess(native);
        std::lock_guard<std::mutex> g(state->lock);
        state->result = r;
        state->done = true;
        state->ready.notify_all();
    }).detach();
    QElapsedTimer waited;
    waited.start();
    std::unique_lock<std::mutex> l(state->lock);
    // A folder that answers at once is the common case: no events are handled for it.
    if (state->ready.wait_for(l, std::chrono::milliseconds(20), [&] { return state->done; }))
        return state->result;
    while (!state->done) {
        if (waited.elapsed() >= timeoutMs)
            return ERROR_NOT_READY;
        l.unlock();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        l.lock();
        state->ready.wait_for(l, std::chrono::milliseconds(5), [&] { return state->done; });
    }
    return state->result;
}

bool TKRFileSystemEnumerator::SetPath(const QString& path)
{
    FTaken.reset();
    if (FArrived && FArrived->Requested == path && FArrived->From == FPath) {
        // Checked and read on the move's worker just now.
        FTaken = std::move(FArrived);
        FPath = FTaken->Folder;
        FLastError = 0;
        return true;
    }
    const QString target = ResolvePath(path);
    if (target.isEmpty()) {
        FLastError = ERROR_PATH_NOT_FOUND;
        return false;
    }
    FLastError = FolderListError(target, FCheckTimeoutMs, OnCheckFolder);
    if (FLastError != 0)
        return false;
    FPath = target;
    return true;
}

TKRFolderRequest TKRFileSystemEnumerator::Request(TKRFileList* list) const
{
    TKRFolderRequest rq;
    rq.Path = FPath;
    rq.Mask = FMask;
    rq.ShowHidden = FShowHidden;
    rq.WithParent = FPath != u"/";
    rq.Owner = list;
    rq.BeforeRead = OnReadFolder;
    if (list) {
        rq.Order = list->Order();
        if (TKRCustomFileListView* view = list->View())
            rq.Spec = view->RefillSpec();
    }
    return rq;
}

namespace {

// A read on a thread of its own, left behind when its folder does not answer: a pool's thread
// stuck in a dead mount would be one less for everything else, and the pool waits for its
// threads when the program ends.
template <class F>
void runDetached(F job)
{
    std::thread(std::move(job)).detach();
}

} // namespace

int TKRFileSystemEnumerator::GetList(TKRFileList* list)
{
    if (FTaken && FTaken->Folder == FPath && list) {
        const std::unique_ptr<TArrived> taken = std::move(FTaken);
        return TakeListing(list, std::move(taken->Listing));
    }
    FTaken.reset();
    // A folder on a slow or dead mount can take long to read: the reading runs on a worker
    // while the window goes on painting (input waits, for a bounded time), unless this is no
    // GUI thread.
    CancelRead(); // a read started before is overtaken by this one
    const QString path = FPath;
    TKRFolderRequest rq = Request(list);
    TKRCustomFileListView* view = list ? list->View() : nullptr;
    TKRFolderListing found;
    if (onGuiThread() && !FListing) {
        struct State {
            std::mutex lock;
            std::condition_variable ready;
            bool done = false;
            std::atomic<bool> dropped{false}; // written under the lock, polled by the readers
            TKRFolderListing listing;
        };
        auto state = std::make_shared<State>();
        rq.Cancelled = [state] { return state->dropped.load(); };
        runDetached([state, rq] {
            TKRFolderListing l = ReadFolder(rq);
            std::lock_guard<std::mutex> g(state->lock);
            if (state->dropped)
                FreeItemsLater(std::move(l.Items));
            else
                state->listing = std::move(l);
            state->done = true;
            state->ready.notify_all();
        });
        // Between passes over the events the wait sleeps until the read ends, never spins.
        auto ready = [&](int ms) {
            std::unique_lock<std::mutex> g(state->lock);
            return state->ready.wait_for(g, std::chrono::milliseconds(ms), [&] { return state->done; });
        };
        FListing = true;
        QElapsedTimer waited;
        waited.start();
        QPointer<TKRCustomFileListView> sign(view);
        bool signShown = false;
        // A folder that answers at once is the common case: no events are handled for it.
        for (int slice = 2; !ready(slice) && waited.elapsed() < FCheckTimeoutMs; slice = 5) {
            if (!signShown && sign) {
                sign->SetReading(true);
                signShown = true;
            }
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        }
        if (signShown && sign)
            sign->SetReading(false);
        FListing = false;
        {
            std::lock_guard<std::mutex> g(state->lock);
            if (!state->done) {
                // The mount did not answer: the list stays, and the read is dropped when it ends.
                state->dropped = true;
                FLastError = ERROR_NOT_READY;
                return list ? list->Count() : 0;
            }
            found = std::move(state->listing);
        }
        // Something handled meanwhile moved this source elsewhere and listed that: keep it.
        if (FPath != path) {
            FreeItemsLater(std::move(found.Items));
            return list->Count();
        }
    } else {
        found = ReadFolder(rq);
    }
    return TakeListing(list, std::move(found));
}

TKRFileSystemEnumerator::~TKRFileSystemEnumerator()
{
    *FSelf = nullptr;
    FMoveCurrent->store(0);
}

bool TKRFileSystemEnumerator::ReadPathAsync(const QString& path, std::function<void()> arrived)
{
    if (FArrived && FArrived->Requested == path && FArrived->From == FPath)
        return false;
    if (!FMoveList || !onGuiThread())
        return false;
    const QString target = ResolvePath(path);
    if (target.isEmpty())
        return false; // SetPath fails at once
    FArrived.reset();
    const quint64 ticket = ++FTicket;
    FMoveTicket = ticket;
    FMoveCurrent->store(ticket);
    auto rq = std::make_shared<TKRFolderRequest>(Request(FMoveList));
    rq->Path = target;
    rq->WithParent = target != u"/";
    auto current = FMoveCurrent;
    rq->Cancelled = [current, ticket] { return current->load() != ticket; };
    const std::function<void()> check = OnCheckFolder;
    const QString from = FPath;
    auto self = FSelf;
    runDetached([rq, current, ticket, check, self, path, from, target, arrived = std::move(arrived)] {
        if (check)
            check();
        auto listing = std::make_shared<TKRFolderListing>();
        listing->Error = FolderListError(target);
        if (listing->Error == 0 && current->load() == ticket)
            *listing = ReadFolder(*rq);
        if (current->load() != ticket) {
            FreeItemsLater(std::move(listing->Items));
            return;
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [=] {
            if (!*self || current->load() != ticket) {
                FreeItemsLater(std::move(listing->Items));
                return;
            }
            (*self)->MoveArrived(ticket, path, from, target, std::move(*listing), arrived);
        }, Qt::QueuedConnection);
    });
    if (OnWaiting)
        OnWaiting(this, true);
    return true;
}

void TKRFileSystemEnumerator::MoveArrived(quint64 ticket, const QString& requested, const QString& from,
                                          const QString& folder, TKRFolderListing&& listing,
                                          const std::function<void()>& arrived)
{
    if (ticket != FMoveTicket)
        return;
    FMoveTicket = 0;
    FMoveCurrent->store(0);
    if (OnWaiting)
        OnWaiting(this, false);
    if (listing.Error != 0 || from != FPath) {
        FreeItemsLater(std::move(listing.Items));
        if (listing.Error != 0) {
            FLastError = listing.Error;
            if (OnFailure)
                OnFailure(this, folder, listing.Error);
        }
        return;
    }
    FArrived = std::make_unique<TArrived>(TArrived{requested, from, folder, std::move(listing)});
    if (arrived)
        arrived();
    // Not taken (the pane moved to another kind of location meanwhile): let it go.
    if (FArrived) {
        FreeItemsLater(std::move(FArrived->Listing.Items));
        FArrived.reset();
    }
}

void TKRFileSystemEnumerator::ReadJustNow(const QString& requested, const QString& folder)
{
    FArrived = std::make_unique<TArrived>(TArrived{requested, FPath, folder, {}});
}

void TKRFileSystemEnumerator::CancelWait()
{
    if (FMoveTicket == 0)
        return;
    FMoveTicket = 0;
    FMoveCurrent->store(0);
    if (OnWaiting)
        OnWaiting(this, false);
}

int TKRFileSystemEnumerator::TakeListing(TKRFileList* list, TKRFolderListing&& listing)
{
    FreeItemsLater(ExchangeListing(list, std::move(listing)));
    return list->Count();
}

std::vector<std::unique_ptr<TKRFileItem>> TKRFileSystemEnumerator::ExchangeListing(TKRFileList* list,
                                                                                   TKRFolderListing&& listing)
{
    FLastError = listing.Error;
    FTaken.reset(); // this listing is the folder's now
    std::vector<std::unique_ptr<TKRFileItem>> old;
    {
        TKRFileListUpdate update(*list);
        old = list->Adopt(std::move(listing.Items), listing.Order, std::move(listing.Measures),
                          listing.Reused.Empty() ? nullptr : &listing.Reused, listing.Tally ? &*listing.Tally : nullptr);
        if (OnListed)
            OnListed(this, list);
    }
    return old;
}

quint64 TKRFileSystemEnumerator::ReadAsync(TKRFileList* list, QObject* context,
                                           std::function<void(TKRFolderListing&&)> done, bool keep,
                                           const QString& path, std::function<void()> first)
{
    const quint64 ticket = ++FTicket;
    auto rq = std::make_shared<TKRFolderRequest>(Request(list));
    if (!path.isEmpty()) {
        rq->Path = path;
        rq->WithParent = path != u"/";
    }
    if (keep && list)
        rq->Reuse = MakeReuseSource(*list);
    std::shared_ptr<TKRReadAhead> ahead = TKRReadAhead::Claim(*rq);
    QPointer<QObject> guard(context);
    auto current = FCurrent; // outlives this source: a late result only sees the ticket moved on
    current->store(ticket);
    rq->Cancelled = [current, ticket] { return current->load() != ticket; };
    QThreadPool::globalInstance()->start([rq, ahead, guard, ticket, current, done = std::move(done),
                                          first = std::move(first)] {
        if (first)
            first();
        auto listing = std::make_shared<TKRFolderListing>(ahead ? ahead->Finish(*rq) : ReadFolder(*rq));
        rq->Reuse.reset(); // the kept entries are not read any more
        if (current->load() != ticket) {
            FreeItemsLater(std::move(listing->Items));
            return;
        }
        if (BeforeDelivery)
            BeforeDelivery();
        // Posted to the application and the context looked at there: the context lives on the
        // main thread and may go while this worker posts, and a call posted to an object being
        // destroyed would outlive it.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [guard, listing, ticket, current, done] {
            if (!guard || current->load() != ticket) {
                FreeItemsLater(std::move(listing->Items));
                return;
            }
            done(std::move(*listing));
        }, Qt::QueuedConnection);
    });
    return ticket;
}

void TKRFileSystemEnumerator::CancelRead()
{
    FCurrent->store(++FTicket);
}
