// Threads kept for work that needs several threads at once, each to itself: the threads of
// one job may wait for each other, so none of them may sit queued behind other work, as in a
// pool.  Making a thread costs up to a millisecond on some machines and a read of a big
// folder wants seven, so the threads are kept once made.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

class TThreadCrew {
public:
    // The process's crew; never destroyed (its threads sleep while the process ends).
    static TThreadCrew& Shared();

    // Work running on threads of the crew; waits for it when destroyed.
    class TJob {
    public:
        TJob() = default;
        TJob(TJob&&) noexcept = default;
        TJob& operator=(TJob&&) = delete;
        ~TJob() { Wait(); }
        void Wait();

    private:
        friend class TThreadCrew;
        struct State;
        std::shared_ptr<State> FState;
    };

    // Runs work(k) for each k in [0, n), each on a thread of its own, all at once: idle ones,
    // and new ones when too few are idle.  Any thread.
    [[nodiscard]] TJob Start(int n, std::function<void(int)> work);
    // Makes threads until at least n are idle, ahead of a first job that wants them.
    void Prepare(int n);
    std::size_t Idle() const;

private:
    struct Member;
    // A thread that cannot be made ends the process, as an unjoined thread would: the works
    // of a job wait for each other, and one left out would leave the others waiting.
    Member* Take() noexcept;
    void Serve(Member* m);
    void ForgetIfForked() const; // with FLock held
    mutable std::mutex FLock;
    mutable std::vector<Member*> FIdle;
    mutable long FPid = 0; // a forked child has none of the threads
};

// A job run on a thread of its own when the system gives one, else here and now: for work
// split in parts that need not run at once.  Waited for at the latest when this goes.
class TSideJob {
public:
    template <class F>
    explicit TSideJob(F job)
    {
        try {
            FThread = std::thread(job);
        } catch (const std::system_error&) {
            job();
        }
    }
    ~TSideJob() { Join(); }
    TSideJob(const TSideJob&) = delete;
    TSideJob& operator=(const TSideJob&) = delete;
    void Join()
    {
        if (FThread.joinable())
            FThread.join();
    }

private:
    std::thread FThread;
};

} // namespace platform
