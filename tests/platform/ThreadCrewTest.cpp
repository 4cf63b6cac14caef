#include "platform/ThreadCrew.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using platform::TThreadCrew;

namespace {

// The threads a job of n works ran on; the works wait for each other, so they must all run at once.
std::set<std::thread::id> runTogether(TThreadCrew& crew, int n)
{
    std::mutex lock;
    std::set<std::thread::id> ids;
    std::set<int> done;
    std::barrier all(n);
    {
        TThreadCrew::TJob job = crew.Start(n, [&](int k) {
            all.arrive_and_wait();
            std::lock_guard<std::mutex> g(lock);
            ids.insert(std::this_thread::get_id());
            done.insert(k);
        });
    } // waits
    EXPECT_EQ(done.size(), std::size_t(n));
    EXPECT_EQ(*done.begin(), 0);
    EXPECT_EQ(*done.rbegin(), n - 1);
    return ids;
}

} // namespace

TEST(ThreadCrew, AJobsWorksRunAtOnceOnThreadsThatAreKeptForTheNext)
{
    TThreadCrew& crew = *new TThreadCrew; // as the shared one, never destroyed
    const int n = int(std::thread::hardware_concurrency()) + 4;
    const auto first = runTogether(crew, n);
    EXPECT_EQ(first.size(), std::size_t(n));
    EXPECT_FALSE(first.count(std::this_thread::get_id()));
    // The threads go idle just after their work ends.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
    while (crew.Idle() < std::size_t(n) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(crew.Idle(), std::size_t(n));
    const auto second = runTogether(crew, n);
    for (const auto& id : second)
        EXPECT_TRUE(first.count(id)) << "a thread made again";
    EXPECT_EQ(crew.Idle() <= std::size_t(n), true);
}

TEST(ThreadCrew, AForkedChildMakesThreadsOfItsOwn)
{
    TThreadCrew& crew = *new TThreadCrew;
    crew.Prepare(3);
    ASSERT_GE(crew.Idle(), 3u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // they are up and waiting
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(10); // the parent's threads are not here: waiting for them would never end
        std::atomic<int> ran{0};
        {
            TThreadCrew::TJob job = crew.Start(3, [&](int) { ++ran; });
        }
        ::_exit(ran == 3 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
