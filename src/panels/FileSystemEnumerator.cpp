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
#include <future>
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

int TKRFileSystemEnumerator::GetList(TKRFileList* list)
{
    // A folder on a slow or dead mount can take long to read: the reading runs on a worker
    // while the window goes on painting (input waits), unless this is no GUI thread.
    CancelRead(); // a read started before is overtaken by this one
    const QString path = FPath;
    const TKRFolderRequest rq = Request(list);
    TKRCustomFileListView* view = list ? list->View() : nullptr;
    TKRFolderListing found;
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                     && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (gui && !FListing) {
        FListing = true;
        auto pending = std::async(std::launch::async, ReadFolder, rq);
        if (pending.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
            QPointer<TKRCustomFileListView> sign(view);
            if (sign)
                sign->SetReading(true);
            while (pending.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
            if (sign)
                sign->SetReading(false);
        }
        found = pending.get();
        FListing = false;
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

int TKRFileSystemEnumerator::TakeListing(TKRFileList* list, TKRFolderListing&& listing)
{
    FreeItemsLater(ExchangeListing(list, std::move(listing)));
    return list->Count();
}

std::vector<std::unique_ptr<TKRFileItem>> TKRFileSystemEnumerator::ExchangeListing(TKRFileList* list,
                                                                                   TKRFolderListing&& listing)
{
    FLastError = listing.Error;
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
