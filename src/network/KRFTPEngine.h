// Uploads and downloads in the background: a request queue filled by the main window, expanded
// by a worker thread into a flat work queue (a folder before its content; a remote folder's
// files before its sub-folders), then transferred item by item over the worker's own
// connection to the site, so the pane that shows the site browses undisturbed meanwhile.
//
// Threads: Start, Pause, Resume, Abort, Stop and the queues' reading are for the main thread.
// The worker reaches the main thread only through queued progress calls, the blocking
// questions (conflicts, new names) and the queued end-of-run call. Stop (also run by the
// destructor) aborts, answers open questions with Cancel and waits for the worker while the
// main thread keeps processing events.
//
// Safety: a download is written through folder descriptors from the folder the request named
// down, each folder opened without following a link (a link in the target is reported, never
// entered), into an unnamed or temporary file that takes its name only when complete and as
// long as the server listed it (a resumed one appends, after its size was checked); an upload
// that is stopped or fails once it has begun is removed from the server (not a resumed one),
// and its error names the partial file where that fails; remote names that could lead
// elsewhere are not transferred; a failed item stays not done with its error, the run goes on
// with the next.
//
// Walks on the server never enter a folder twice (by the server's identity of it, or its
// resolved path) and stop at MaxDepth folders deep or MaxItems items: the run then transfers
// what was listed before and ends with RunError naming the bound and the folder.
//
// The worker's connection stays open from run to run while the site stays the same; Release
// (the site left), Stop and the destructor close it.
#pragma once

#include "network/RemoteClient.h"
#include "operations/FileOperation.h" // the conflict answers (feOverwrite, ...)

#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <sys/types.h>
#include <vector>

struct TKRFTPQueueItem {
    QString LocalPath;
    QString RemotePath;
    int Done = 0;          // 1 once transferred, created, or skipped by the user
    std::uint8_t Direction = 0; // 1 upload, 0 download
    std::uint8_t IsFolder = 0;
    std::uint64_t Size = 0;
    std::int64_t RemoteTime = 0; // downloads: the listing's time (seconds since 1970), 0 unknown
    QString Error;         // why the item is not done
    bool HasSize = true;   // downloads: Size is the length the server gave (the file must arrive so)
    // Downloads: the folder the request chose; LocalPath lies inside it and is written only
    // through it. Empty: the folder that holds the request's LocalPath.
    QString LocalBase;
    // Not a regular file or folder (a device, a pipe, a socket, a link back into a folder being
    // walked): listed in the queue with Error and never transferred.
    bool Refused = false;
};

class TKRFTPQueue {
public:
    int Count() const { return int(FItems.size()); }
    // Raises std::out_of_range outside the list.
    TKRFTPQueueItem* GetItem(int index) const { return FItems.at(std::size_t(index)).get(); }
    void Add(const QString& localPath, const QString& remotePath, std::uint8_t direction, std::uint8_t isFolder);
    int AddItem(std::unique_ptr<TKRFTPQueueItem> item);
    void Delete(int index);
    void Clear();
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    void Changed();
    std::function<void(TKRFTPQueue* Sender)> OnChange;

private:
    std::vector<std::unique_ptr<TKRFTPQueueItem>> FItems;
    int FUpdateCount = 0;
};

enum TKRFTPProgressKind { fpkItemStart = 0, fpkItemBytes = 1, fpkItemDone = 2, fpkItemCount = 3, fpkTotalBytes = 4 };

struct TKRFTPConflict {
    int Index = 0;
    TKRFTPQueueItem Item;
    QString ExistingPath, IncomingPath;
    std::int64_t ExistingSize = -1, IncomingSize = -1;
    std::int64_t ExistingTime = 0, IncomingTime = 0; // seconds since 1970, 0 unknown
};

// Asked on the main thread while the worker waits.
class TKRFTPQuestions {
public:
    virtual ~TKRFTPQuestions() = default;
    // The target exists: fe* bits (feCancel stops the run).
    virtual int AskFileExists(const TKRFTPConflict& conflict) = 0;
    // A new last name for the target; false: cancelled (the item is skipped).
    virtual bool AskNewName(const TKRFTPConflict& conflict, QString& name) = 0;
    // The file changed on the server while it was downloaded: IncomingSize bytes arrived where
    // the listing said Item.Size. True keeps it as it arrived; false leaves the item not done.
    virtual bool AskTakeChanged(const TKRFTPConflict&) { return false; }
};

class TKRFTPEngine;
// (Sender, Index, Source, Target, Kind, Value) on the main thread.
using TKRFTPProgressEvent = std::function<void(TKRFTPEngine* Sender, int Index, const QString& Source, const QString& Target, int Kind, std::int64_t Value)>;

class TKRFTPEngine {
public:
    // Results of TransferItem.
    static constexpr int kDone = 0, kExists = 183, kCancelled = 1223, kBadIndex = 1413;

    TKRFTPEngine();
    ~TKRFTPEngine();

    // The site the worker connects to (its own connection, kept from run to run for this site).
    void SetSite(const TKRFTPSiteInfo& site, const TKRSFTPOptions& options = {});
    void Start();
    // Held at the next progress step or between items; Resume lets it go on.
    void Pause();
    void Resume();
    bool IsPaused() const { return FPaused; }
    // Abort was asked in the run under way, or in the last one.
    bool AbortAsked() const { return FAbort; }
    // Stops the run: a transfer inside a file ends at its next block, nothing more starts.
    void Abort();
    // Abort, then wait for the worker (processing events), so nothing it uses goes away early.
    void Stop();
    // Between runs: closes the connection kept for the next run, on a thread of its own (its
    // goodbye may wait on the server), so that nothing of the site stays open. Stop waits for it.
    void Release();
    bool Busy() const { return FBusy; }
    // The site of the last SetSite.
    const TKRFTPSiteInfo& Site() const { return FSite; }

    // Copies of the work queue's items (the worker changes them while it runs).
    std::vector<TKRFTPQueueItem> WorkItems() const;
    // Drops the finished work items (after a run).
    void DeleteDoneItems();
    TKRFTPQueue* FRequestQueue() { return &FRequests; }

    std::uint64_t TotalBytes() const { return FTotalBytes; }
    std::uint64_t DoneBytes() const { return FDoneBytes; }
    // KB/s of the current item; seconds left for the whole run at that speed (-1 unknown).
    double Speed() const { return FSpeed; }
    double SecondsLeft() const;
    // Why the last run stopped early (no connection, ...); empty when it did not.
    QString RunError() const;

    TKRFTPProgressEvent OnProgress;
    std::function<void(TKRFTPEngine* Sender)> OnQueueDone;
    TKRFTPQuestions* Questions = nullptr;
    // Bounds of the walks of a run (set before Start).
    int MaxDepth = kDefaultRemoteMaxDepth;
    int MaxItems = 1000000;
    // How long a whole reply of the server (a listing) may take on the worker's connection, as
    // on the panes' (0: no bound but the client's own on each read). Taken at the next Start.
    int ReplyDeadlineMs = 30000;

    // The worker's steps, public for the tests that drive them on the worker's connection.
    int TransferItem(int index, int flags);

private:
    void ThreadExecute();
    void BuildWorkQueue();
    // walked: the (device, inode) of the folders from the request's folder down to this one, so
    // that a link back into one of them is not followed round and round.
    void AddLocalFolder(const QString& remoteFolder, const QString& localFolder, std::vector<std::pair<dev_t, ino_t>>& walked, int depth);
    // index: the folder's own work item, which takes the error when the folder cannot be listed.
    void AddRemoteFolder(const TKRFTPQueueItem& folder, int depth, int index);
    // The server's identity of a folder: its unique fact when listed with one, else its path
    // with links resolved.
    QByteArray FolderKey(const QByteArray& remote, const QByteArray& unique);
    QByteArray RequestFolderKey(const QByteArray& remote);
    // Both give the item's index in the work queue.
    int Append(const TKRFTPQueueItem& item);
    // Append for the walks: counts the item against MaxItems (raising at the bound, in folder).
    int AppendWalked(const TKRFTPQueueItem& item, const QString& folder);
    void ConnectForRun();
    void CloseConnection();
    // The local folder that holds the download item's target, opened from its LocalBase down
    // without following links; name gets the target's last name. Raises ERemoteError.
    int LocalFolderOf(const TKRFTPQueueItem& item, QByteArray& name);
    void DropLocalFolder();
    int DownloadFile(int index, const TKRFTPQueueItem& item, int flags);
    // Removes what a stopped upload left under the target's name: empty when it is gone, else
    // why it stays.
    QString RemovePartialUpload(const QByteArray& remote);
    // Whether got bytes are the file as listed, or the user took a file the server changed.
    bool ArrivedWhole(int index, const TKRFTPQueueItem& item, std::uint64_t got, QString& error);
    static void RefuseSpecial(TKRFTPQueueItem& item);
    int Ask(int index, bool& newer, bool ask);
    bool AskNewName(int index, QString& target);
    void Post(int index, int kind, std::int64_t value);
    bool Work(std::uint64_t count); // false: aborted
    void WorkBegin(int index);
    void WorkEnd(int index);
    void WaitWhilePaused();
    TKRFTPQueueItem Item(int index) const;

    TKRFTPSiteInfo FSite;
    TKRSFTPOptions FSFTPOptions;
    std::unique_ptr<TKRRemoteClient> FClient; // the worker's; kept between runs
    // Connections given up by Release, each closed on its thread; Done once it is closed.
    struct TCloser {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    std::vector<TCloser> FClosers;
    bool FSiteChanged = true;                  // FClient is for another site
    QSet<QByteArray> FSeenFolders;             // this run's remote folders, by FolderKey
    int FWalkedItems = 0;
    int FLocalDir = -1;                        // the folder of the last download target
    QString FLocalDirPath;
    TKRFTPQueue FRequests;
    TKRFTPQueue FWork;
    mutable std::mutex FMutex; // guards FWork and FRunError
    QString FRunError;
    std::unique_ptr<QObject> FContext; // lives on the main thread: receives the worker's calls
    std::thread FWorker;
    std::atomic<bool> FBusy{false}, FAbort{false}, FPaused{false}, FStopping{false}, FWorkerRunning{false};
    std::mutex FPauseMutex;
    std::condition_variable FPauseWake;
    std::atomic<std::uint64_t> FTotalBytes{0}, FDoneBytes{0};
    std::uint64_t FFinishedBytes = 0, FItemBytes = 0;
    std::atomic<double> FSpeed{0};
    std::int64_t FItemStartMs = 0;
    std::int64_t FLastPostMs = 0;
    int FIndex = 0;
};
