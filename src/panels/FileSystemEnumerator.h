// The content source of local folders.  It keeps its own logical folder (symbolic links in the
// path stay as the user walked them) and never uses the process's current folder: a relative
// name is resolved against this source's folder whatever the other panel did.
#pragma once

#include "panels/FolderReader.h"
#include "panels/ListAdapter.h"
#include "platform/Win32.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

// A mount that does not answer this long is taken as not ready: a user who waits longer than
// this for a folder to open believes the program hung.
constexpr int kFolderCheckTimeoutMs = 5000;

// Whether this user can enter and list the folder: 0, or why not (ERROR_PATH_NOT_FOUND,
// ERROR_DIRECTORY, ERROR_ACCESS_DENIED, ERROR_NOT_READY when it did not answer in time).
// On the GUI thread the check runs on a worker while the window goes on painting, so a hung
// network mount never freezes it; `beforeCheck` runs on that worker first (for tests).
DWORD FolderListError(const QString& path, int timeoutMs = kFolderCheckTimeoutMs,
                      const std::function<void()>& beforeCheck = {});

class TKRFileSystemEnumerator : public TKRFileListEnumerator {
public:
    TKRFileSystemEnumerator();

    // Absolute path, a path relative to the current folder, "..", "/" (the root of the file
    // system) or "\" (the root of the current folder's mount).  Blocking: checks that the
    // folder exists and can be listed; on failure LastError() holds the reason.
    bool SetPath(const QString& path) override;
    QString GetPath() override { return FPath; }
    // True only at "/": from anywhere else ".." leads up.
    bool IsRoot() override { return FPath == u"/"; }
    // Lists ".." (below the root), the folders, then the files that match the mask.  Blocking;
    // on the GUI thread the read runs on a worker while the window paints, and a folder that
    // does not answer within FCheckTimeoutMs leaves the list as it was (LastError
    // ERROR_NOT_READY), its read dropped whenever it ends.  A move that ReadPathAsync read
    // takes that listing at once.
    int GetList(TKRFileList* list) override;
    int GetImageIndex(int) override { return -1; }
    bool SetToParent() override { return SetPath(QStringLiteral("..")); }
    bool SetToRoot() override { return SetPath(QStringLiteral("\\")); }
    QString RootName() const override { return QStringLiteral("\\"); }

    // Moves read in the background (ReadMovesFor): the folder is checked and read on a thread
    // of its own, which a hung mount may keep for good, while the old list stays on screen and
    // answers.  OnWaiting(true) when such a read starts, (false) when it arrives, fails or is
    // cancelled; a folder that cannot be entered is reported through OnFailure, nothing moved.
    // Main thread.
    bool ReadPathAsync(const QString& path, std::function<void()> arrived) override;
    void CancelWait() override;
    bool IsWaiting() const override { return FMoveTicket != 0; }
    // Turns background moves on for the list the moves fill (its order and colours are read
    // with the folder); null turns them off.
    void ReadMovesFor(TKRFileList* list) { FMoveList = list; }
    // `folder`, where `requested` leads from here, was just read on a worker: the next SetPath
    // of `requested` takes it without looking at the folder again.  Main thread.
    void ReadJustNow(const QString& requested, const QString& folder);
    std::function<void(TKRFileSystemEnumerator* sender, bool waiting)> OnWaiting;
    std::function<void(TKRFileSystemEnumerator* sender, const QString& folder, DWORD error)> OnFailure;

    // Starts reading the current folder for `list` on a worker and returns at once; `done` runs
    // on the main thread with the listing, unless `context` is gone or another ReadAsync or
    // CancelRead came first.  Returns the read's ticket.  With `keep` the read takes over the
    // list's entries that did not change (the listing's Reused; the list must not change until
    // it is taken, else read again).  A `path` (absolute) is read in place of the current folder.
    // `first`, if any, runs on the worker before the folder is read.
    quint64 ReadAsync(TKRFileList* list, QObject* context, std::function<void(TKRFolderListing&&)> done,
                      bool keep = false, const QString& path = QString(), std::function<void()> first = {});
    void CancelRead();
    // Tests: runs on the worker of every ReadAsync once its folder is read, just before the
    // listing is handed to the main thread, where the context may go at any moment.
    static inline std::function<void()> BeforeDelivery;
    // Puts a listing of the current folder into the list in one step (the old entries are
    // freed on a worker) and raises OnListed, as GetList does.  Main thread.
    int TakeListing(TKRFileList* list, TKRFolderListing&& listing);
    // The same, handing back the entries the list held (a tab keeps them for its return).
    std::vector<std::unique_ptr<TKRFileItem>> ExchangeListing(TKRFileList* list, TKRFolderListing&& listing);

    // Why the last SetPath or GetList failed (0 when it did not).
    DWORD LastError() const { return FLastError; }

    // Resolves a path as SetPath would, without checking it; empty when it cannot be resolved.
    QString ResolvePath(const QString& path) const;

    // Called on the reading thread just before a folder is read; lets a test stand for a slow
    // mount.  Must be safe to call from another thread.
    std::function<void()> OnReadFolder;
    // Called on the checking thread just before SetPath looks at a folder, for the same purpose.
    std::function<void()> OnCheckFolder;
    // How long SetPath waits for a folder to answer before it counts as not ready.
    int FCheckTimeoutMs = kFolderCheckTimeoutMs;

    ~TKRFileSystemEnumerator() override;

private:
    TKRFolderRequest Request(TKRFileList* list) const;
    void MoveArrived(quint64 ticket, const QString& requested, const QString& from, const QString& folder,
                     TKRFolderListing&& listing, const std::function<void()>& arrived);

    // A folder a background move read: SetPath of the same request from the same folder and
    // the GetList after it take it without looking at the folder again.
    struct TArrived {
        QString Requested, From, Folder;
        TKRFolderListing Listing;
    };
    std::unique_ptr<TArrived> FArrived; // arrived, the move not yet made
    std::unique_ptr<TArrived> FTaken;   // the move's SetPath took it; its GetList lists it
    TKRFileList* FMoveList = nullptr;
    quint64 FMoveTicket = 0; // the background move under way; 0: none
    // What a move's reader looks at when it ends: the ticket still wanted (0 when the source is gone).
    std::shared_ptr<std::atomic<quint64>> FMoveCurrent = std::make_shared<std::atomic<quint64>>(0);
    // The source, for a move's arrival on the main thread; cleared when the source goes.
    std::shared_ptr<TKRFileSystemEnumerator*> FSelf = std::make_shared<TKRFileSystemEnumerator*>(this);

    DWORD FLastError = 0;
    quint64 FTicket = 0;
    std::shared_ptr<std::atomic<quint64>> FCurrent = std::make_shared<std::atomic<quint64>>(0);
    bool FListing = false; // a read is under way and events are being handled meanwhile
};
