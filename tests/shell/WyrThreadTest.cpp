/*
 * Runs real worker threads with small bodies and checks the order of their hooks, how a loop ends,
 * where exceptions arrive, how calls reach the main thread and how running workers are stopped.
 * The tests themselves run on the main thread, so while they wait for a worker in WaitFor, that
 * wait has to serve the calls the worker sends over, or both would block. Plain locals that a
 * worker writes are read once the wait has succeeded; values used by both sides at the same time
 * are atomic or locked. The polling loops have a time limit, so a broken worker gives a failure
 * and not a hang.
 */
#include "shell/wyrThread.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Nwyrthreads;

namespace {

// Hook calls in order, from whichever thread made them.
struct Trace {
    // Guards calls, since some hooks run on the worker and others on the main thread.
    std::mutex lock;
    std::vector<std::string> calls;
    void add(const std::string& s)
    {
        std::lock_guard g(lock);
        calls.push_back(s);
    }
    // Returns a copy made under the lock, so the caller can walk it without holding the lock.
    std::vector<std::string> get()
    {
        std::lock_guard g(lock);
        return calls;
    }
};

// The hooks keep a reference to the trace, so it must outlive the thread: declare it first. Call
// this before Start, so that no hook is assigned while the worker may be reading it.
void hookAll(TWYRThread& t, Trace& trace)
{
    t.OnStart = [&](TWYRThread*, void*) { trace.add("start"); };
    t.OnBeforeExecute = [&](TWYRThread*, void*) { trace.add("before"); };
    t.OnAfterExecute = [&](TWYRThread*, void*) { trace.add("after"); };
    t.OnFinish = [&](TWYRThread*, void*) { trace.add("finish"); };
}

// The application object belongs to the thread that created it, which is the main thread here.
bool isMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

} // namespace

TEST(WyrThreadTest, WithoutLoopTheBodyRunsOnceEvenWhenTerminatedFirst)
{
    Trace trace;
    int data = 42;
    void* seenData = nullptr;
    TWYRThread t(true, [&](TWYRThread*, void* d) { seenData = d; trace.add("body"); }, &data);
    hookAll(t, trace);
    // The stop flag is already set when the thread starts. It only keeps a loop from going on: the
    // single run still happens with its hooks, and Start does not clear the flag.
    t.Terminate();
    t.Start();
    ASSERT_TRUE(t.WaitFor(10000));
    EXPECT_EQ(trace.get(), (std::vector<std::string>{"start", "before", "body", "after", "finish"}));
    EXPECT_EQ(seenData, &data);
    EXPECT_TRUE(t.GetIsTerminated());
}

TEST(WyrThreadTest, LoopEndsAfterTheCycleInWhichTerminateCame)
{
    Trace trace;
    std::atomic<int> cycles{0};
    TWYRThread t(true, [&](TWYRThread*, void*) {
        ++cycles;
        trace.add("body");
        QThread::msleep(1);
    }, nullptr);
    hookAll(t, trace);
    t.Loop = true;
    t.Start();
    QElapsedTimer clock;
    clock.start();
    while (cycles < 3 && clock.elapsed() < 10000)
        QThread::msleep(1);
    t.Terminate();
    ASSERT_TRUE(t.WaitFor(10000));
    const auto calls = trace.get();
    // The shortest full run makes five calls, from start to finish; stopping here on fewer keeps
    // the indexing from the end below within the list.
    ASSERT_GE(calls.size(), 5u);
    EXPECT_GE(cycles.load(), 3);
    EXPECT_EQ(calls.front(), "start");
    // Terminate does not cut a cycle short: the last body is still followed by its after hook, and
    // finish comes last.
    EXPECT_EQ(calls[calls.size() - 3], "body");
    EXPECT_EQ(calls[calls.size() - 2], "after");
    EXPECT_EQ(calls.back(), "finish");
}

TEST(WyrThreadTest, ExceptionsReachBothHooksAndNeverLeaveTheThread)
{
    // inOnStart chooses where raise is called. stdError tells whether the hooks get the exception
    // object or, for a thrown value such as 7, a null pointer.
    struct Case {
        const char* name;
        std::function<void()> raise;
        bool stdError;
        bool inOnStart;
    };
    const Case cases[] = {
        {"std exception in body", [] { throw std::runtime_error("disk gone"); }, true, false},
        {"other exception in body", [] { throw 7; }, false, false},
        {"std exception in OnStart", [] { throw std::runtime_error("disk gone"); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trace trace;
        bool workerOnWorker = false, syncOnMain = false;
        std::string workerMsg = "-", syncMsg = "-";
        TWYRThread t(true, [&](TWYRThread*, void*) {
            trace.add("body");
            if (!c.inOnStart)
                c.raise();
        }, nullptr);
        t.OnStart = [&](TWYRThread*, void*) {
            if (c.inOnStart)
                c.raise();
        };
        t.OnAfterExecute = [&](TWYRThread*, void*) { trace.add("after"); };
        t.OnFinish = [&](TWYRThread*, void*) { trace.add("finish"); };
        t.OnException = [&](TWYRThread*, const std::exception* e) {
            workerOnWorker = !isMainThread();
            workerMsg = e ? e->what() : "null";
            trace.add("exception");
        };
        // This hook is called on the main thread, which at that moment is waiting in WaitFor
        // below.
        t.OnSyncException = [&](TWYRThread*, const std::exception* e) {
            syncOnMain = isMainThread();
            syncMsg = e ? e->what() : "null";
            trace.add("sync-exception");
        };
        t.Start();
        ASSERT_TRUE(t.WaitFor(10000));
        const std::string expectedMsg = c.stdError ? "disk gone" : "null";
        EXPECT_EQ(workerMsg, expectedMsg);
        EXPECT_EQ(syncMsg, expectedMsg);
        EXPECT_TRUE(workerOnWorker);
        EXPECT_TRUE(syncOnMain);
        // An exception skips the after hook but not finish. Thrown in OnStart, it skips the body
        // too, so "body" is expected only in the other cases.
        std::vector<std::string> expected = {"exception", "sync-exception", "finish"};
        if (!c.inOnStart)
            expected.insert(expected.begin(), "body");
        EXPECT_EQ(trace.get(), expected);
    }
}

TEST(WyrThreadTest, SyncFunctionRunsOnTheMainThreadAndPassesErrorsBack)
{
    int mainCalls = 0;
    bool ranOnMain = false;
    void* extraSeen = nullptr;
    std::string caught;
    int extra = 5;
    TWYRThread t(true, [&](TWYRThread* self, void*) {
        self->SyncFunction([&](TWYRThread*, void*) {
            ranOnMain = isMainThread();
            ++mainCalls;
        });
        self->SyncDataFunction([&](TWYRThread*, void*, void* x) { extraSeen = x; }, &extra);
        self->SyncFunction(nullptr); // returns at once
        try {
            // Thrown on the main thread, the exception is carried over and leaves SyncFunction on
            // the worker, where the body can catch it like one of its own.
            self->SyncFunction([](TWYRThread*, void*) { throw std::runtime_error("from main"); });
        } catch (const std::exception& e) {
            caught = e.what();
        }
    }, nullptr);
    t.Start();
    ASSERT_TRUE(t.WaitFor(10000));
    EXPECT_EQ(mainCalls, 1);
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(extraSeen, &extra);
    EXPECT_EQ(caught, "from main");
}

TEST(WyrThreadTest, SyncFunctionOnTheMainThreadRunsInline)
{
    // The thread is never started and has no body. The call has to run directly, because the main
    // thread would otherwise wait for itself.
    TWYRThread t(true, nullptr, nullptr);
    bool ran = false;
    t.SyncFunction([&](TWYRThread* self, void*) { ran = self == &t && isMainThread(); });
    EXPECT_TRUE(ran);
}

TEST(WyrThreadTest, OnlyTerminateSetsTheStopFlag)
{
    // Keeps the worker inside its body until the first check is done, so the flag is read while
    // the thread is still running.
    std::atomic<bool> release{false};
    TWYRThread t(true, [&](TWYRThread*, void*) {
        while (!release)
            QThread::msleep(1);
    }, nullptr);
    t.Start();
    // This sets QThread's own interruption flag, which is separate from the stop flag that
    // GetIsTerminated reads.
    t.requestInterruption();
    EXPECT_FALSE(t.GetIsTerminated());
    release = true;
    ASSERT_TRUE(t.WaitFor(10000));
    EXPECT_FALSE(t.GetIsTerminated());
}

TEST(WyrThreadTest, ShutdownStopsRunningWorkersWithPendingSyncCalls)
{
    std::atomic<int> syncs{0};
    auto body = [&](TWYRThread* self, void*) {
        // A worker that keeps asking the main thread and only stops when told to.
        while (!self->GetIsTerminated())
            self->SyncFunction([&](TWYRThread*, void*) { ++syncs; });
    };
    auto* selfFreeing = new TWYRThread(true, body, nullptr);
    selfFreeing->SetFreeOnTerminate(true);
    TWYRThread owned(true, body, nullptr);
    // Taken while both workers exist, so the count expected at the end is one less: only the
    // self-freeing worker goes, while owned lives until the end of the test.
    const int live = TWYRThread::LiveCount();
    selfFreeing->Start();
    owned.Start();
    QElapsedTimer clock;
    clock.start();
    // The workers' calls run only when the main thread handles its events, so a plain sleep here
    // would leave syncs at 0.
    while (syncs < 10 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_GE(syncs.load(), 10);

    // A worker can be waiting inside SyncFunction at this moment and looks at its stop flag only
    // after that call returns. The shutdown therefore has to let pending calls return before it
    // can wait for the threads to end.
    EXPECT_TRUE(TWYRThread::ShutdownAll(10000));
    EXPECT_FALSE(owned.isRunning());
    EXPECT_TRUE(owned.GetIsTerminated());
    // The self-freeing worker is gone once its queued deletion ran.
    clock.restart();
    // The deletion is queued for the main thread, so events have to be handled for it to happen.
    // selfFreeing must not be used after the shutdown, since its object may be gone.
    while (TWYRThread::LiveCount() > live - 1 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(TWYRThread::LiveCount(), live - 1);
}

TEST(WyrThreadTest, DestroyingARunningWorkerStopsItWithoutDeadlock)
{
    std::atomic<bool> inBody{false};
    std::atomic<bool> finished{false};
    auto* t = new TWYRThread(true, [&](TWYRThread* self, void*) {
        inBody = true;
        while (!self->GetIsTerminated())
            self->SyncFunction([](TWYRThread*, void*) { QThread::msleep(1); });
    }, nullptr);
    t->OnFinish = [&](TWYRThread*, void*) { finished = true; };
    t->Start();
    QElapsedTimer clock;
    clock.start();
    // Waits until the body has been entered, so that the delete meets a running worker and not one
    // about to start.
    while (!inBody && clock.elapsed() < 10000)
        QThread::msleep(1);
    delete t; // blocks until the worker ended, while serving its sync calls
    // finished is a local that the hook refers to, so the destructor must not return before
    // OnFinish has run.
    EXPECT_TRUE(finished);
}

TEST(WyrThreadTest, GuardedValuesAndScopedLocks)
{
    Nwyrgenerics::TAtomicBool flag(false);
    EXPECT_FALSE(flag.Get());
    flag.Set(true);
    EXPECT_TRUE(flag.Get());

    int counter = 0;
    TCriticalSectionSyncPolicy cs;
    std::vector<std::thread> incs;
    for (int i = 0; i < 4; ++i)
        incs.emplace_back([&] {
            for (int k = 0; k < 10000; ++k) {
                // Both locks are held for the increment and released in reverse order at the end
                // of each pass. Without mutual exclusion the four threads could lose increments
                // and end below 4 * 10000 = 40000.
                TSyncWriteLock<TCriticalSectionSyncPolicy> lock(&cs);
                TSyncReadLock<TCriticalSectionSyncPolicy> again(&cs); // re-entrant
                ++counter;
            }
        });
    for (auto& w : incs)
        w.join();
    EXPECT_EQ(counter, 40000);
    TSyncReadLock<TNULLSyncPolicy> none(nullptr); // a null policy is allowed
}
