// Scanning a folder's subtree for the folder tree, on several threads at once.
//
// Phases: Start opens the folder and hands it to the workers; each worker takes a folder from
// the shared queue, lists it through its descriptor, sorts the sub-folders it found and goes on
// into them through that descriptor, handing some to the queue while it runs short of work for
// the others; the scan is done when the queue is empty and no worker lists anything.  TakeResult then
// builds the tree model in one pass (the children are sorted already).
//
// Limits: symbolic links are never followed (a link is not listed as a folder); a folder on
// another mount (another file system or a bind mount) is listed but not entered; a folder that
// cannot be opened is listed and marked unreadable; nothing below MaxLevel is entered.  An
// entered folder must still be the folder (inode) its parent listed, on the scanned mount, so a
// folder swapped meanwhile is not entered.  The process's current folder is never
// used.  Stop makes the workers end after the folder each is listing; what was scanned so far
// is the result.
#pragma once

#include "controls/KRTreeItems.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct TKRScanOptions {
    bool ShowHidden = false;  // names beginning with "." are listed
    QSet<QString> Exclude;    // full paths of folders that are neither listed nor entered
    // Deepest level listed, counted from the drive root as level 0; 0 means no limit.  The
    // scanned folder's own children are always listed.
    int DepthLimit = 0;
    int Threads = 0;          // 0: a number fitting the machine
    // Called on a worker just before a folder (its absolute path) is listed; false stops the
    // scan there, leaving that folder unlisted: a stop at a known point, for tests.
    std::function<bool(const QByteArray& path)> BeforeList;
};

class TKRFolderScan {
public:
    TKRFolderScan();
    ~TKRFolderScan(); // stops and waits for the workers
    TKRFolderScan(const TKRFolderScan&) = delete;
    TKRFolderScan& operator=(const TKRFolderScan&) = delete;

    // Starts scanning folder (an absolute path) whose level below the drive root is level; the
    // result's top node is named rootName.  False when the folder cannot be opened (nothing
    // runs).  Main thread; returns at once.
    bool Start(const QString& folder, int level, const QString& rootName, const TKRScanOptions& options);
    bool IsDone() const { return FDone.load(std::memory_order_acquire); }
    // Waits for the workers (after IsDone, at once) and moves the scanned tree into out (cleared
    // first).  Main thread.
    void TakeResult(TKRTreeItems& out);
    // Blocking scan: Start, wait, TakeResult.  False when the folder cannot be opened.
    bool Run(const QString& folder, int level, const QString& rootName, const TKRScanOptions& options, TKRTreeItems& out);

    // After TakeResult: whether the scanned folder itself was listed to its end, and the names
    // of its sub-folders that were not (a stopped scan never reached them, or stopped inside).
    bool TopReached() const { return FTopReached; }
    const QStringList& UnreachedTop() const { return FUnreachedTop; }

    void Stop() { FStop.store(true, std::memory_order_relaxed); }
    bool Stopped() const { return FStop.load(std::memory_order_relaxed); }
    int FolderCount() const { return FCount.load(std::memory_order_relaxed); }
    QString CurrentFolder() const; // the folder a worker listed last

private:
    struct TNode;
    struct TTask;
    void Work();
    void List(const TTask& task);
    void ListOpen(int fd, TNode* node, int level, QByteArray& path, int inlineDepth);
    // The open folder is the one the task means, on the scanned mount.
    bool Verify(int fd, const TTask& task) const;
    // The BeforeList hook's answer; a refusal stops the scan.
    bool MayList(const QByteArray& path);

    TKRScanOptions FOptions;
    std::unique_ptr<TNode> FTop;
    unsigned long long FMountId = 0; // written by Start before the workers run, then only read
    unsigned long long FDevice = 0;
    mutable std::mutex FLock; // guards FQueue, FBusy and FCurrent
    std::condition_variable FWake;
    std::deque<TTask> FQueue;
    int FBusy = 0;
    QString FCurrent;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FDone{true};
    std::atomic<int> FCount{0};
    std::atomic<int> FRunning{0};
    std::atomic<int> FQueued{0}; // the queue's length, read without the lock to share work
    int FThreads = 1;
    bool FTopReached = false;
    QStringList FUnreachedTop;
    struct TJobHolder;
    std::unique_ptr<TJobHolder> FJob;
    std::unique_ptr<TJobHolder> FFree; // frees the scanned nodes after TakeResult
};

// The folder paths of an exclusion list file ("treeexcludes.ini"): one absolute path a line,
// UTF-16 with its byte-order mark, else UTF-8; cleaned, sorted, each once.  A missing or
// unreadable file gives none.  Linear in the file's length (the sort aside).  Blocking.
QStringList ReadTreeExcludes(const QString& file);

// Reading a tree cache file, and an exclusion list with it, on a worker thread, so that a big
// cache (millions of folders, hundreds of megabytes) keeps no window waiting.  Start returns at
// once; the worker waits for the cache patches asked for (TKRTreeListManager), then reads into a
// model of its own whose nodes already name the model that will
// show them, so that TakeResult hands the tree over without a walk.  Stop ends the reading
// soon, with nothing read.  The main thread starts, polls and takes; the worker touches only
// its own model and the atomics.
class TKRTreeCacheRead {
public:
    TKRTreeCacheRead();
    ~TKRTreeCacheRead(); // stops and waits for the worker
    TKRTreeCacheRead(const TKRTreeCacheRead&) = delete;
    TKRTreeCacheRead& operator=(const TKRTreeCacheRead&) = delete;

    // Either file may be empty (not read).  owner: the model TakeResult will fill.
    void Start(const QString& cacheFile, const QString& excludeFile, TKRTreeItems* owner);
    bool IsDone() const { return FDone.load(std::memory_order_acquire); }
    void Stop() { FStop.store(true, std::memory_order_relaxed); }
    bool Stopped() const { return FStop.load(std::memory_order_relaxed); }
    int FolderCount() const { return FCount.load(std::memory_order_relaxed); }
    // Waits for the worker (after IsDone, at once).  Moves the tree read into out (replacing
    // its tree) and answers as TKRTreeItems::LoadFromFile; the exclusion list read goes to
    // excludes.  A stopped reading gives false with badLine untouched and no exclusions.
    bool TakeResult(TKRTreeItems& out, QString* badLine, QStringList* excludes);

private:
    std::unique_ptr<TKRTreeItems> FModel;
    QString FCacheFile, FExcludeFile;
    TKRTreeItems* FOwner = nullptr;
    // Written by the worker, read after FDone.
    bool FLoaded = false;
    QString FBadLine;
    QStringList FExcludes;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FDone{true};
    std::atomic<int> FCount{0};
    struct TJobHolder;
    std::unique_ptr<TJobHolder> FJob;
};
