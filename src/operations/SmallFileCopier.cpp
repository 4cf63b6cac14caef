/*
 * Spreads a batch of copies over a small pool of threads and the calling thread. Begin publishes
 * the batch under FMutex and wakes the pool; runOne claims jobs one index at a time, copies
 * outside the lock and marks each done. The caller goes Begin, Wait for the jobs it needs, then
 * Finish, and keeps the job vector and both descriptors alive until Finish returns.
 */
#include "operations/SmallFileCopier.h"

#include <algorithm>

using namespace KRFileSys;

namespace {

constexpr unsigned kCopyThreads = 8;

} // namespace

TKRSmallFileCopier::TKRSmallFileCopier(const std::atomic<bool>& aborted) : FAborted(aborted)
{
    // hardware_concurrency may return 0; the lower bound of 2 then still gives one pool thread
    // beside the caller.
    const unsigned n = std::max(2u, std::min(kCopyThreads, std::thread::hardware_concurrency()));
    for (unsigned k = 1; k < n; ++k) // the worker itself is one of them
        FThreads.emplace_back([this] { loop(); });
}

TKRSmallFileCopier::~TKRSmallFileCopier()
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FQuit = true;
    }
    FWake.notify_all();
    for (std::thread& t : FThreads)
        t.join();
}

void TKRSmallFileCopier::Begin(int srcDir, int dstDir, std::vector<Job>* jobs)
{
    std::lock_guard<std::mutex> lock(FMutex);
    FSrc = srcDir;
    FDst = dstDir;
    FJobs = jobs;
    FNext = 0;
    FActive = 0;
    ++FBatch;
    FWake.notify_all();
}

void TKRSmallFileCopier::Wait(size_t k)
{
    Job& job = (*FJobs)[k];
    while (!job.done.load(std::memory_order_acquire)) {
        if (!runOne())
            job.done.wait(false, std::memory_order_acquire);
    }
}

void TKRSmallFileCopier::Finish()
{
    std::unique_lock<std::mutex> lock(FMutex);
    // Moving FNext to the end stops further claims, so only running copies are waited for.
    FNext = FJobs ? FJobs->size() : 0;
    FIdle.wait(lock, [&] { return FActive == 0; });
    FJobs = nullptr;
}

bool TKRSmallFileCopier::runOne()
{
    size_t k;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (!FJobs || FNext >= FJobs->size())
            return false;
        k = FNext++;
        ++FActive;
    }
    Job& job = (*FJobs)[k];
    job.result = FAborted ? DWORD(ERROR_REQUEST_ABORTED)
                          : CopyFileAt(FSrc, job.name, &job.id, FDst, job.name, cmFailIfExistsNew, {});
    // Release pairs with the acquire in Wait, so a caller that sees done also sees result.
    job.done.store(true, std::memory_order_release);
    job.done.notify_all();
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (--FActive == 0)
            FIdle.notify_all();
    }
    return true;
}

void TKRSmallFileCopier::loop()
{
    unsigned seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(FMutex);
            FWake.wait(lock, [&] { return FQuit || (FBatch != seen && FJobs); });
            if (FQuit)
                return;
            seen = FBatch;
        }
        while (runOne()) {
        }
    }
}
