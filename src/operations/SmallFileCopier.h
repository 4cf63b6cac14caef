#pragma once

#include "platform/FileOps.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Small files cost their system calls, not their bytes: a few threads copy them side by side.
// The operation's worker hands out a batch of files of one folder that the operation made itself
// (so no conflict can be asked about), helps with it, and takes the outcomes in the batch's
// order, so results, labels, progress and any question come in the order of a one-by-one copy.
// Nothing here touches the operation: a job only copies and records its outcome.
class TKRSmallFileCopier {
public:
    struct Job {
        QByteArray name;
        KRFileSys::TKRIdentity id;
        DWORD result = ERROR_SUCCESS;
        std::atomic<bool> done{false};
    };

    explicit TKRSmallFileCopier(const std::atomic<bool>& aborted);
    ~TKRSmallFileCopier();

    // Starts the batch; the descriptors stay open until Finish.
    void Begin(int srcDir, int dstDir, std::vector<Job>* jobs);
    // Waits for job k, copying others meanwhile.
    void Wait(size_t k);
    // Waits until no job of the batch runs any more (the rest are left undone).
    void Finish();

private:
    bool runOne();
    void loop();

    const std::atomic<bool>& FAborted;
    std::vector<std::thread> FThreads;
    std::mutex FMutex;
    std::condition_variable FWake, FIdle;
    bool FQuit = false;
    unsigned FBatch = 0;
    int FSrc = -1, FDst = -1;
    std::vector<Job>* FJobs = nullptr;
    size_t FNext = 0;
    int FActive = 0;
};
