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
    // Lists ".." (below the root), the folders, then the files that match the mask.  Blocking.
    int GetList(TKRFileList* list) override;
    int GetImageIndex(int) override { return -1; }
    bool SetToParent() override { return SetPath(QStringLiteral("..")); }
    bool SetToRoot() override { return SetPath(QStringLiteral("\\")); }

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

private:
    TKRFolderRequest Request(TKRFileList* list) const;

    DWORD FLastError = 0;
    quint64 FTicket = 0;
    std::shared_ptr<std::atomic<quint64>> FCurrent = std::make_shared<std::atomic<quint64>>(0);
    bool FListing = false; // a read is under way and events are being handled meanwhile
};
