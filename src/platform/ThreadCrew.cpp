/*
 * Keeps detached threads asleep between jobs and gives each part of a job a thread of its own.
 * Start takes a Member per part from FIdle or makes one, stores the task under that Member's lock
 * and wakes it; Serve runs the task and puts the Member back. The job's State counts the parts
 * left, and Wait sleeps until none are. FLock guards the idle list.
 */
#include "platform/ThreadCrew.h"

#include <condition_variable>
#include <thread>
#include <unistd.h>

namespace platform {

struct TThreadCrew::Member {
    std::mutex Lock;
    std::condition_variable Wake;
    std::function<void()> Task;
};

struct TThreadCrew::TJob::State {
    std::mutex Lock;
    std::condition_variable Done;
    int Left = 0;
};

TThreadCrew& TThreadCrew::Shared()
{
    static auto* crew = new TThreadCrew;
    return *crew;
}

void TThreadCrew::TJob::Wait()
{
    if (!FState)
        return;
    std::unique_lock<std::mutex> l(FState->Lock);
    FState->Done.wait(l, [&] { return FState->Left == 0; });
}

void TThreadCrew::ForgetIfForked() const
{
    const long pid = long(::getpid());
    if (pid != FPid) {
        FIdle.clear(); // the threads stayed in the parent
        FPid = pid;
    }
}

TThreadCrew::Member* TThreadCrew::Take() noexcept
{
    {
        std::lock_guard<std::mutex> g(FLock);
        ForgetIfForked();
        if (!FIdle.empty()) {
            Member* m = FIdle.back();
            FIdle.pop_back();
            return m;
        }
    }
    auto* m = new Member;
    std::thread([this, m] { Serve(m); }).detach();
    return m;
}

void TThreadCrew::Serve(Member* m)
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> l(m->Lock);
            // The predicate is tested before sleeping, so a task stored before a new thread gets
            // here is not missed.
            m->Wake.wait(l, [&] { return bool(m->Task); });
            task = std::move(m->Task);
            m->Task = nullptr;
        }
        task();
        task = nullptr; // what the work held goes before the thread is idle again
        // The job's count has already dropped by now, so a Start right after Wait may not find
        // this thread idle yet and make another.
        std::lock_guard<std::mutex> g(FLock);
        FIdle.push_back(m);
    }
}

TThreadCrew::TJob TThreadCrew::Start(int n, std::function<void(int)> work)
{
    TJob job;
    if (n <= 0)
        return job;
    job.FState = std::make_shared<TJob::State>();
    job.FState->Left = n;
    // All n threads call this one function object at the same time, so what it captures must bear
    // that.
    auto shared = std::make_shared<std::function<void(int)>>(std::move(work));
    for (int k = 0; k < n; ++k) {
        Member* m = Take();
        {
            std::lock_guard<std::mutex> g(m->Lock);
            m->Task = [shared, k, state = job.FState] {
                (*shared)(k);
                std::lock_guard<std::mutex> l(state->Lock);
                if (--state->Left == 0)
                    state->Done.notify_all();
            };
        }
        m->Wake.notify_one();
    }
    return job;
}

void TThreadCrew::Prepare(int n)
{
    std::vector<Member*> made;
    for (std::size_t idle = Idle(); idle + made.size() < std::size_t(n);) {
        auto* m = new Member;
        std::thread([this, m] { Serve(m); }).detach();
        made.push_back(m);
    }
    std::lock_guard<std::mutex> g(FLock);
    ForgetIfForked();
    FIdle.insert(FIdle.end(), made.begin(), made.end());
}

std::size_t TThreadCrew::Idle() const
{
    std::lock_guard<std::mutex> g(FLock);
    ForgetIfForked();
    return FIdle.size();
}

} // namespace platform
