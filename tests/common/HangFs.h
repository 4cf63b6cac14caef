// A FUSE file system mounted for one test, whose folder "slow" (and all below it: "a.txt",
// "b.txt", "sub") stops answering while the test holds it, as a dead network mount does; the
// folder "fast" ("x.txt") always answers. Needs root and /dev/fuse; without them isMounted()
// is false and skipReason() says why, for GTEST_SKIP.
#pragma once

#include "TestSupport.h"

#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class HangFs {
public:
    HangFs();
    ~HangFs(); // lets go of a held read first, so no thread stays stuck in the mount
    HangFs(const HangFs&) = delete;
    HangFs& operator=(const HangFs&) = delete;

    bool isMounted() const { return m_pid > 0; }
    QString skipReason() const { return m_reason; }
    QString path() const { return m_root.path() + QStringLiteral("/mnt"); }
    QString slow() const { return path() + QStringLiteral("/slow"); }
    QString fast() const { return path() + QStringLiteral("/fast"); }

    // From now on every look at "slow" waits, until release().
    void hold();
    void release();

private:
    QTemporaryDir m_root;
    QString m_reason;
    long m_pid = 0;
};

// Lets a held mount go after a while, so that a test whose code waits on the mount fails
// instead of hanging; fired() tells.
class HangFsWatchdog {
public:
    explicit HangFsWatchdog(HangFs& fs) : m_thread([this, &fs] {
        std::unique_lock<std::mutex> l(m_lock);
        if (!m_done.wait_for(l, std::chrono::milliseconds(kEventWaitMs), [this] { return m_stop; })) {
            m_fired = true;
            fs.release();
        }
    }) {}
    ~HangFsWatchdog()
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_stop = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    bool fired() const { return m_fired; }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_stop = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};
