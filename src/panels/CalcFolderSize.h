// Folder sizes computed in the background.
//
// TKRCalcFolderSize measures a list of folders on a small set of worker threads that it owns
// (made on the first Start, joined by the destructor). A folder's walk is cut into one task per
// subfolder; the tasks of all folders share one queue, newest first, so that a started folder
// is finished before the next one is begun and the sizes of many siblings arrive one after
// another. Each folder's result is delivered on the main thread as soon as its last task ends.
//
// What a walk counts, as `du -s` does on one file system: every entry below the folder and the
// folder itself, the apparent size (`Bytes`, as du --apparent-size) and the space allocated
// (`Allocated`, st_blocks), a file with several hard links once. Symbolic links are counted as
// links and never followed (a link loop ends nowhere); a folder that is the root of another
// mount (a bind mount included) is left out with all it holds. The folder named itself is
// opened through links in its path, as the user named it.
//
// Limits: the walk reads each folder once with getdents64 and one statx per entry, relative to
// the folder's descriptor; a subfolder is opened without following links and only while it is
// still the folder that was listed (device, inode). Open descriptors stay few: a folder's own
// descriptor is held only while tasks of its subfolders wait. A folder that cannot be read
// (permissions, removed or swapped meanwhile) is counted with its own size, and the result says
// that it is incomplete and names the first such folder.
//
// Stop and Start never wait for a worker: a new generation makes every result of the old one
// stale, and stale results are dropped on arrival. Pause holds the workers between entries.
#pragma once

#include "platform/Win32.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QObject;

// One folder's measurement.
struct TKRFolderSize {
    QString Path;
    quint64 Bytes = 0;     // apparent size of the folder and everything below it
    quint64 Allocated = 0; // bytes allocated on disk for them
    qint64 Files = 0;      // entries that are not folders (links, devices included), each inode once
    qint64 Folders = 0;    // folders below the folder
    int Unreadable = 0;    // folders that could not be read: their contents are missing
    QString FirstUnreadable;
    DWORD FirstError = 0;  // why FirstUnreadable could not be read
    bool Complete() const { return Unreadable == 0; }
};

class TKRCalcFolderSize {
public:
    // threads 0: as many as the machine has cores, from 2 up to 8. Main thread.
    explicit TKRCalcFolderSize(int threads = 0);
    // Stops, then joins the workers (each ends at its next entry).
    ~TKRCalcFolderSize();
    TKRCalcFolderSize(const TKRCalcFolderSize&) = delete;
    TKRCalcFolderSize& operator=(const TKRCalcFolderSize&) = delete;

    // Measures every path of FFolders (absolute paths); a running calculation is stopped first.
    // Returns at once. Main thread.
    void Start();
    // No result of the running calculation is delivered any more; FFolders is emptied. Main thread.
    void Stop();
    // Holds (true) or lets go on (false) a running calculation; nothing while idle or unchanged.
    void SetPaused(bool paused);

    // True while no calculation runs or while it is paused.
    bool FPaused = true;
    // A calculation was started and not every folder has reported yet.
    bool FRunning = false;
    bool FStopping = false;
    // The folders to measure, filled before Start.
    QStringList FFolders;
    // A folder's result, on the main thread, in the order the walks end. A folder that does not
    // exist delivers nothing.
    std::function<void(TKRCalcFolderSize* sender, const TKRFolderSize& result)> OnFolderSize;
    // The generation of the running calculation (raised by every Start and Stop).
    quint64 Generation() const { return FGeneration; }

    // Measures one folder on the calling thread, with the same rules; an empty Path in the
    // result when the folder does not exist. Ends early (with what was counted) once `stop` is
    // set; `progress` hears the totals so far every few hundred folders. Blocking; any thread.
    static TKRFolderSize Measure(const QString& path, const std::atomic<bool>* stop = nullptr,
                                 const std::function<void(const TKRFolderSize&)>& progress = {});

    struct TJob;
    struct TDirHandle;
    // One folder to list: the folder named by a job (no parent), or a subfolder of a listed one.
    struct TTask {
        std::shared_ptr<TJob> Job;
        std::shared_ptr<TDirHandle> Parent; // null for the job's folder
        std::string Name;                   // the subfolder's name bytes
        unsigned long long Dev = 0, Ino = 0; // what the listing saw there
    };

private:
    void EnsureWorkers();
    void WorkerLoop(std::vector<char>& buffer);
    // Runs one task: lists the folder, queues its subfolders. With `local`, subfolders go
    // onto `local` instead of the shared queue (the blocking Measure).
    void RunTask(TTask& task, std::vector<char>& buffer, std::deque<TTask>* local);
    void Push(TTask&& task);
    void Finish(const std::shared_ptr<TJob>& job);
    void Deliver(quint64 generation, const TKRFolderSize& result, bool exists);
    // Waits while paused; false when the job was stopped meanwhile.
    bool HoldWhilePaused(const TJob& job);

    int FThreadCount;
    std::vector<std::thread> FWorkers;
    std::unique_ptr<QObject> FContext; // results are posted to it; gone with the calculator
    quint64 FGeneration = 0;           // main thread
    int FOutstanding = 0;              // folders of this generation that have not reported
    std::vector<std::shared_ptr<TJob>> FJobs; // the running generation's folders (main thread)

    // Shared with the workers, under FLock.
    std::mutex FLock;
    std::condition_variable FWake;   // a task was queued, or quit
    std::condition_variable FResume; // paused turned off, or a stop
    std::deque<TTask> FQueue;
    bool FQuit = false;
    std::atomic<bool> FPauseFlag{false}; // written by the main thread under FLock; read by workers
};
