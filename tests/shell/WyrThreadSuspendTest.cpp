// Suspending a worker: held before its next cycle or where its body asks, let go by Resume or
// Terminate, and never once the stop flag is set.
#include "shell/wyrThread.h"
#include "DlgTestSupport.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

TEST(WyrThreadSuspend, HeldBeforeTheNextCycleAndResumed)
{
    std::atomic<int> cycles{0};
    TWYRThread t(true, [&](TWYRThread*, void*) { ++cycles; }, nullptr);
    t.Loop = true;
    t.Start();
    ASSERT_TRUE(WaitFor([&] { return cycles > 3; }, 20000));
    t.SuspendIfNotTerminated();
    EXPECT_TRUE(t.Suspended());
    ASSERT_TRUE(WaitFor([&] { return t.Held(); }, 20000));
    const int held = cycles;
    QThread::msleep(50);
    EXPECT_EQ(cycles.load(), held); // no cycle while held
    t.Resume();
    EXPECT_FALSE(t.Suspended());
    ASSERT_TRUE(WaitFor([&] { return cycles > held + 3; }, 20000));
    // Held again, Terminate lets it go and end.
    t.SuspendIfNotTerminated();
    ASSERT_TRUE(WaitFor([&] { return t.Held(); }, 20000));
    t.Terminate();
    ASSERT_TRUE(t.WaitFor(20000));
    EXPECT_FALSE(t.Held());
    // Once terminated, nothing suspends it.
    t.SuspendIfNotTerminated();
    EXPECT_FALSE(t.Suspended());
}

TEST(WyrThreadSuspend, TheBodySuspendsItselfUntilResumed)
{
    std::atomic<int> step{0};
    TWYRThread t(true, [&](TWYRThread* self, void*) {
        step = 1;
        self->SuspendIfNotTerminated(); // waits here
        step = 2;
    }, nullptr);
    t.Start();
    ASSERT_TRUE(WaitFor([&] { return t.Held(); }, 20000));
    EXPECT_EQ(step.load(), 1);
    t.Resume();
    ASSERT_TRUE(t.WaitFor(20000));
    EXPECT_EQ(step.load(), 2);
}
