// The program's worker thread and the locking vocabulary that goes with it.
//
// A TWYRThread is not subclassed: it is handed the body to run and optional hooks. Phases, on
// the worker: OnStart once; then per cycle OnBeforeExecute, ExecuteFunction, OnAfterExecute
// (repeated while Loop is set and Terminate was not called); OnFinish once, also after an
// exception. An exception of a hook or the body never leaves the thread: it goes to OnException
// (worker) and OnSyncException (main thread, the worker waiting).
//
// SyncFunction / SyncDataFunction run a closure on the main thread and block the worker until it
// returns (called on the main thread they run at once). The main thread must therefore never
// block on a worker without processing events: use WaitFor / ShutdownAll, which do.
#pragma once

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <shared_mutex>

namespace Nwyrthreads {

// --- Lock policies ---------------------------------------------------------------------------

class TNULLSyncPolicy {
public:
    void BeginRead() const {}
    void EndRead() const {}
    void BeginWrite() const {}
    void EndWrite() const {}
};

// Readers exclude each other too; re-entrant on one thread, as a critical section is.
class TCriticalSectionSyncPolicy {
public:
    void BeginRead() const { m_lock.lock(); }
    void EndRead() const { m_lock.unlock(); }
    void BeginWrite() const { m_lock.lock(); }
    void EndWrite() const { m_lock.unlock(); }

private:
    mutable std::recursive_mutex m_lock;
};

// Shared reads, exclusive writes. Not re-entrant.
class TMultiReadExclusiveWriteSyncPolicy {
public:
    void BeginRead() const { m_lock.lock_shared(); }
    void EndRead() const { m_lock.unlock_shared(); }
    void BeginWrite() const { m_lock.lock(); }
    void EndWrite() const { m_lock.unlock(); }

private:
    mutable std::shared_mutex m_lock;
};

template <typename Policy>
class TSyncReadLock {
public:
    explicit TSyncReadLock(const Policy* policy) : FPolicy(policy)
    {
        if (FPolicy)
            FPolicy->BeginRead();
    }
    virtual ~TSyncReadLock()
    {
        if (FPolicy)
            FPolicy->EndRead();
    }
    TSyncReadLock(const TSyncReadLock&) = delete;
    TSyncReadLock& operator=(const TSyncReadLock&) = delete;

private:
    const Policy* FPolicy;
};

template <typename Policy>
class TSyncWriteLock {
public:
    explicit TSyncWriteLock(const Policy* policy) : FPolicy(policy)
    {
        if (FPolicy) {
            FPolicy->BeginWrite();
            FLocked = true;
        }
    }
    virtual ~TSyncWriteLock()
    {
        if (FPolicy && FLocked) {
            FPolicy->EndWrite();
            FLocked = false;
        }
    }
    TSyncWriteLock(const TSyncWriteLock&) = delete;
    TSyncWriteLock& operator=(const TSyncWriteLock&) = delete;

private:
    bool FLocked = false;
    const Policy* FPolicy;
};

} // namespace Nwyrthreads

namespace Nwyrgenerics {

template <typename Policy>
class TAtomicSyncType {
public:
    explicit TAtomicSyncType(const Policy* policy) : FPolicy(policy) {}
    virtual ~TAtomicSyncType() = default;

protected:
    const Policy* FPolicy;
};

// A value guarded by a policy; with OwnsPolicy = 1 the policy is created and freed with it.
template <typename T, typename Policy, int OwnsPolicy = 1>
class TAtomicType : public TAtomicSyncType<Policy> {
public:
    explicit TAtomicType(const T& value = T(), const Policy* policy = nullptr)
        : TAtomicSyncType<Policy>(OwnsPolicy == 1 ? &FOwnPolicy : policy), FValue(value)
    {
    }
    T Get() const
    {
        Nwyrthreads::TSyncReadLock<Policy> lock(this->FPolicy);
        return FValue;
    }
    void Set(const T& value)
    {
        Nwyrthreads::TSyncWriteLock<Policy> lock(this->FPolicy);
        FValue = value;
    }

private:
    Policy FOwnPolicy;
    T FValue;
};

using TAtomicBool = TAtomicType<bool, Nwyrthreads::TCriticalSectionSyncPolicy, 1>;

} // namespace Nwyrgenerics

namespace Nwyrthreads {

class TWYRThread;
using TWYRThreadEvent = std::function<void(TWYRThread* thread, void* data)>;
using TWYRThreadDataEvent = std::function<void(TWYRThread* thread, void* data, void* extra)>;
// error is null for an exception that is not a std::exception.
using TWYRThreadExceptionEvent = std::function<void(TWYRThread* thread, const std::exception* error)>;

class TWYRThread : public QThread {
    Q_OBJECT
public:
    // Unless createSuspended, the thread starts at once: then set the hooks before, through a
    // suspended thread and Start().
    TWYRThread(bool createSuspended, TWYRThreadEvent executeFunction, void* data);
    // A thread still running is told to stop and waited for, with events processed when this
    // runs on the main thread.
    ~TWYRThread() override;

    // Starts a thread created suspended; no effect on one that runs or ran.
    void Start();

    // Any thread. Reflects only Terminate(), never QThread's own interruption request.
    bool GetIsTerminated() const { return FIsTerminated.Get(); }
    // Any thread. Sets the stop flag (never cleared again) and asks the thread to end; a
    // suspended thread goes on, so that it can end.
    void Terminate();
    // Any thread. Unless the stop flag is set, suspends the thread: called by the body itself it
    // waits right there, called from another thread it takes hold before the thread's next
    // cycle (a thread can only be held where it can safely wait). Resume (or Terminate) lets
    // it go on.
    void SuspendIfNotTerminated();
    void Resume();
    // Suspended and not resumed yet; Held: the thread is waiting now.
    bool Suspended() const;
    bool Held() const;

    // Worker thread (the body). Runs the closure on the main thread and waits for it; an
    // exception the closure raises is raised again here. An empty closure does nothing.
    void SyncFunction(const TWYRThreadEvent& function);
    void SyncDataFunction(const TWYRThreadDataEvent& function, void* extra);
    // Worker thread. OnException here, then OnSyncException on the main thread.
    void ReportException(const std::exception* error);

    // Main thread. Waits for the thread to end while processing events, so that a pending
    // SyncFunction can complete; false when it is still running after timeoutMs (< 0: no limit).
    bool WaitFor(int timeoutMs = -1);

    // Main thread, at shutdown: every live TWYRThread is told to stop (Terminate) and waited for
    // while events are processed. Returns false when some are still running after timeoutMs.
    static bool ShutdownAll(int timeoutMs = -1);
    // Number of TWYRThread objects alive (for shutdown checks).
    static int LiveCount();

    // With FreeOnTerminate the object deletes itself (on the main thread) when the body ends.
    void SetFreeOnTerminate(bool value);
    bool FreeOnTerminate() const { return FFreeOnTerminate; }

    bool Loop = false;
    void* const Data;

    TWYRThreadEvent OnStart;
    TWYRThreadEvent OnFinish;
    TWYRThreadEvent ExecuteFunction;
    TWYRThreadEvent OnBeforeExecute;
    TWYRThreadEvent OnAfterExecute;
    TWYRThreadExceptionEvent OnSyncException;
    TWYRThreadExceptionEvent OnException;

protected:
    void run() override;

private:
    void runOnMainThread(const std::function<void()>& call);
    void reportCurrentException();

    // Waits while suspended (worker thread).
    void HoldWhileSuspended();

    Nwyrgenerics::TAtomicBool FIsTerminated{false};
    mutable std::mutex FSuspendLock;    // guards the two flags below
    std::condition_variable FSuspendWake;
    bool FSuspended = false;
    bool FHeld = false;
    bool FFreeOnTerminate = false;
    // The closure of a sync call while it runs; the body makes one such call at a time.
    TWYRThreadEvent FPendingSync;
    TWYRThreadDataEvent FPendingSyncData;
    void* FPendingExtra = nullptr;
};

} // namespace Nwyrthreads

using Nwyrthreads::TWYRThread;
