/*
 * Checks a message window object that maps message numbers to callbacks, both by calling its
 * window procedure directly and by posting to its handle. A direct call returns the message's
 * result at once, while a posted message waits until the trap's thread runs its event loop, so the
 * posting tests pump events before they look at what arrived. The cases settle the binding rules,
 * the order and thread of delivery, and what becomes of a post whose trap has been destroyed.
 */
#include "shell/Wyrmessagetrap.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Nwyrcore;

namespace {
void pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds returns without pumping.
    // A timeout returns silently, and the caller has to assert the condition again.
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
} // namespace

TEST(MessageTrapTest, BindingRules)
{
    TMessageTrap trap;
    int first = 0, second = 0;
    EXPECT_FALSE(trap.RegisterMessageEvent(WM_USER + 1, nullptr));
    EXPECT_TRUE(trap.RegisterMessageEvent(WM_USER + 1, [&](TMessageTrap*, TMessage&) { ++first; }));
    EXPECT_FALSE(trap.RegisterMessageEvent(WM_USER + 1, [&](TMessageTrap*, TMessage&) { ++second; }));

    TMessage m{WM_USER + 1, 0, 0, 0};
    EXPECT_EQ(trap.HiddenWndProc(m), 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    TMessage unbound{WM_USER + 2, 0, 0, 0};
    EXPECT_EQ(trap.HiddenWndProc(unbound), 0);

    EXPECT_TRUE(trap.UnregisterMessageEvent(WM_USER + 1));
    EXPECT_FALSE(trap.UnregisterMessageEvent(WM_USER + 1));
    TMessage again{WM_USER + 1, 0, 0, 0};
    EXPECT_EQ(trap.HiddenWndProc(again), 0);
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(trap.RegisterMessageEvent(WM_USER + 1, [&](TMessageTrap*, TMessage&) { ++second; }));
    TMessage rebound{WM_USER + 1, 0, 0, 0};
    trap.HiddenWndProc(rebound);
    EXPECT_EQ(second, 1);
}

TEST(MessageTrapTest, HandlerSeesParametersAndMayChangeResult)
{
    TMessageTrap trap;
    WPARAM w = 0;
    LPARAM l = 0;
    trap.RegisterMessageEvent(WM_USER + 10, [&](TMessageTrap* sender, TMessage& m) {
        EXPECT_EQ(sender, &trap);
        // Result is already 1 when the handler starts, which is why the handlers in BindingRules
        // that leave it alone answer 1.
        EXPECT_EQ(m.Result, 1);
        w = m.WParam;
        l = m.LParam;
        m.Result = 42;
    });
    TMessage m{WM_USER + 10, 7, -3, 0};
    EXPECT_EQ(trap.HiddenWndProc(m), 42);
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(l, -3);
}

TEST(MessageTrapTest, EndSessionQueryIsAnsweredWithoutDispatch)
{
    TMessageTrap trap;
    int calls = 0;
    // 17 is the number of WM_QUERYENDSESSION, and this handler would answer 0. The answer 1 with
    // no calls shows that the trap replies before it looks for a handler.
    trap.RegisterMessageEvent(17, [&](TMessageTrap*, TMessage& m) { ++calls; m.Result = 0; });
    TMessage m{WM_QUERYENDSESSION, 0, 0, 0};
    EXPECT_EQ(trap.HiddenWndProc(m), 1);
    EXPECT_EQ(calls, 0);
}

TEST(MessageTrapTest, PostsFromAWorkerArriveOnTheTrapThreadInOrder)
{
    TMessageTrap trap;
    std::vector<WPARAM> seen;
    bool allOnMain = true;
    trap.RegisterMessageEvent(WM_USER + 1, [&](TMessageTrap*, TMessage& m) {
        allOnMain = allOnMain && QThread::currentThread() == trap.thread();
        seen.push_back(m.WParam);
    });
    const HWND h = trap.Handle;
    std::thread worker([h] {
        for (WPARAM i = 0; i < 100; ++i)
            PostTrapMessage(h, WM_USER + 1, i, 0);
    });
    // Joining first puts all 100 posts in the queue before any is pumped, so the vector is filled
    // without a lock.
    worker.join();
    pumpUntil([&] { return seen.size() >= 100; });
    ASSERT_EQ(seen.size(), 100u);
    for (WPARAM i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(allOnMain);
}

TEST(MessageTrapTest, PostToATrapThatIsGoneIsDropped)
{
    int calls = 0;
    HWND h = 0;
    {
        TMessageTrap trap;
        h = trap.Handle;
        trap.RegisterMessageEvent(WM_USER + 1, [&](TMessageTrap*, TMessage&) { ++calls; });
        EXPECT_TRUE(PostTrapMessage(h, WM_USER + 1)); // queued, then the trap goes
    }
    EXPECT_FALSE(PostTrapMessage(h, WM_USER + 1));
    TMessageTrap other; // a new trap never takes the old handle
    EXPECT_NE(other.Handle, h);
    other.RegisterMessageEvent(WM_USER + 1, [&](TMessageTrap*, TMessage&) { ++calls; });
    EXPECT_FALSE(PostTrapMessage(h, WM_USER + 1));
    EXPECT_FALSE(PostTrapMessage(0, WM_USER + 1));
    QCoreApplication::processEvents();
    // Both callbacks count into the same variable, so one zero covers the queued message and the
    // later posts alike.
    EXPECT_EQ(calls, 0);
}
