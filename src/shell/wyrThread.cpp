/*
 * Runs the caller's functions on a QThread, in one pass or in a loop, with pausing, a request to
 * stop and calls that run on the main thread. Pausing takes effect in HoldWhileSuspended, and
 * termination is only a request the running function has to notice. A registry of live objects
 * lets ShutdownAll stop them together. Waiting on the main thread keeps pumping events, because a
 * worker inside SyncFunction is itself waiting for the main thread.
 */
#include "shell/wyrThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>

#include <set>

namespace Nwyrthreads {

namespace {

// Every live TWYRThread, so that shutdown can stop and wait for the ones still running.
std::mutex& registryLock()
{
    static std::mutex m;
    return m;
}
std::set<TWYRThread*>& registry()
{
    static std::set<TWYRThread*> s;
    return s;
}

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void pumpEvents()
{
    if (QCoreApplication::instance() && onMainThread())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TWYRThread::TWYRThread(bool createSuspended, TWYRThreadEvent executeFunction, void* data)
    : Data(data), ExecuteFunction(std::move(executeFunction))
{
    {
        std::lock_guard lock(registryLock());
        registry().insert(this);
    }
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Once per process: a worker still running when the event loop ends is stopped while
        // events can still be processed.
        static std::once_flag hooked;
        std::call_once(hooked, [app] {
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { TWYRThread::ShutdownAll(); });
        });
    }
    // A thread started here may run before its creator has set OnStart or Loop; to set them first,
    // pass true and then call Start, as Resume does not start a thread.
    if (!createSuspended)
        Start();
}

TWYRThread::~TWYRThread()
{
    {
        std::lock_guard lock(registryLock());
        // Removed before the wait, so that ShutdownAll no longer reaches an object being
        // destroyed.
        registry().erase(this);
    }
    if (isRunning()) {
        Terminate();
        WaitFor(-1);
    }
}

void TWYRThread::Start()
{
    if (!isRunning() && !isFinished())
        start();
}

void TWYRThread::Terminate()
{
    FIsTerminated.Set(true);
    requestInterruption();
    // A worker held before a pass still makes that pass once woken; the loop ends after it, as the
    // flag was set first.
    Resume();
}

void TWYRThread::SuspendIfNotTerminated()
{
    if (GetIsTerminated())
        return;
    {
        std::lock_guard<std::mutex> g(FSuspendLock);
        FSuspended = true;
    }
    // The worker itself blocks here until Resume; after a call from another thread it stops before
    // its next pass.
    if (QThread::currentThread() == this)
        HoldWhileSuspended();
}

void TWYRThread::Resume()
{
    {
        std::lock_guard<std::mutex> g(FSuspendLock);
        FSuspended = false;
    }
    FSuspendWake.notify_all();
}

bool TWYRThread::Suspended() const
{
    std::lock_guard<std::mutex> g(FSuspendLock);
    return FSuspended;
}

bool TWYRThread::Held() const
{
    std::lock_guard<std::mutex> g(FSuspendLock);
    return FHeld;
}

void TWYRThread::HoldWhileSuspended()
{
    std::unique_lock<std::mutex> g(FSuspendLock);
    if (!FSuspended)
        return;
    FHeld = true;
    FSuspendWake.wait(g, [this] { return !FSuspended; });
    FHeld = false;
}

void TWYRThread::SetFreeOnTerminate(bool value)
{
    if (value == FFreeOnTerminate)
        return;
    FFreeOnTerminate = value;
    if (value) {
        // The deletion is queued to the application's thread, so the object must be on the heap.
        // Switching the option off and on connects twice, and the QPointer makes the second call
        // find null.
        QPointer<TWYRThread> self(this);
        QObject* context = QCoreApplication::instance() ? static_cast<QObject*>(QCoreApplication::instance()) : this;
        connect(this, &QThread::finished, context, [self] {
            if (self && self->FFreeOnTerminate)
                delete self.data();
        }, Qt::QueuedConnection);
    }
}

void TWYRThread::runOnMainThread(const std::function<void()>& call)
{
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to one's own thread would deadlock, so the main thread calls
    // directly.
    if (!app || QThread::currentThread() == app->thread()) {
        call();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(app, [&] {
        try {
            call();
        } catch (...) {
            // An exception must not pass through the event loop, so it is carried back and thrown
            // again in the caller. The captured references stay valid because the caller is
            // blocked meanwhile.
            error = std::current_exception();
        }
    }, Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

void TWYRThread::SyncFunction(const TWYRThreadEvent& function)
{
    if (!function)
        return;
    FPendingSync = function;
    struct Clear {
        TWYRThread* t;
        ~Clear() { t->FPendingSync = nullptr; }
    } clear{this};
    runOnMainThread([this] { FPendingSync(this, Data); });
}

void TWYRThread::SyncDataFunction(const TWYRThreadDataEvent& function, void* extra)
{
    if (!function)
        return;
    FPendingSyncData = function;
    FPendingExtra = extra;
    struct Clear {
        TWYRThread* t;
        ~Clear()
        {
            t->FPendingSyncData = nullptr;
            t->FPendingExtra = nullptr;
        }
    } clear{this};
    runOnMainThread([this] { FPendingSyncData(this, Data, FPendingExtra); });
}

void TWYRThread::ReportException(const std::exception* error)
{
    if (OnException)
        OnException(this, error);
    // The blocking call keeps the exception alive until the handler returns; error is null for one
    // not derived from std::exception.
    if (OnSyncException)
        SyncDataFunction([](TWYRThread* t, void*, void* extra) {
            t->OnSyncException(t, static_cast<const std::exception*>(extra));
        }, const_cast<std::exception*>(error));
}

// Reports the exception being handled; a failure of the report itself goes no further.
void TWYRThread::reportCurrentException()
{
    try {
        try {
            throw;
        } catch (const std::exception& e) {
            ReportException(&e);
        } catch (...) {
            ReportException(nullptr);
        }
    } catch (...) {
    }
}

void TWYRThread::run()
{
    // An exception ends the loop, but OnFinish still runs. The condition is tested after a pass,
    // so a thread terminated before it began makes one pass.
    try {
        // OnStart is guarded too: an exception leaving a thread body would end the process.
        if (OnStart)
            OnStart(this, Data);
        do {
            HoldWhileSuspended();
            if (OnBeforeExecute)
                OnBeforeExecute(this, Data);
            if (ExecuteFunction)
                ExecuteFunction(this, Data);
            if (OnAfterExecute)
                OnAfterExecute(this, Data);
        } while (Loop && !GetIsTerminated());
    } catch (...) {
        reportCurrentException();
    }
    try {
        if (OnFinish)
            OnFinish(this, Data);
    } catch (...) {
        reportCurrentException();
    }
}

bool TWYRThread::WaitFor(int timeoutMs)
{
    if (!onMainThread())
        return wait(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs));
    QElapsedTimer clock;
    clock.start();
    // Each turn waits up to 5 ms and then handles events, so a short limit may be overrun
    // slightly; a negative one sets no limit.
    while (!wait(QDeadlineTimer(5))) {
        pumpEvents();
        if (timeoutMs >= 0 && clock.elapsed() > timeoutMs)
            return false;
    }
    return true;
}

bool TWYRThread::ShutdownAll(int timeoutMs)
{
    {
        std::lock_guard lock(registryLock());
        for (TWYRThread* t : registry())
            t->Terminate();
    }
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool running = false;
        {
            std::lock_guard lock(registryLock());
            for (TWYRThread* t : registry())
                running = running || t->isRunning();
        }
        if (!running)
            break;
        if (timeoutMs >= 0 && clock.elapsed() > timeoutMs)
            return false;
        // The lock is free here: a worker deleted by these events locks the registry in its
        // destructor, and the mutex is not recursive.
        pumpEvents();
        QThread::msleep(2);
    }
    // Let self-freeing workers run their queued deletion.
    pumpEvents();
    return true;
}

// Counts objects, not running threads: unstarted and finished ones are included until destroyed.
int TWYRThread::LiveCount()
{
    std::lock_guard lock(registryLock());
    return int(registry().size());
}

} // namespace Nwyrthreads
