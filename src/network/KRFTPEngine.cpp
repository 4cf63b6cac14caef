/*
 * Transfers requested files and folders between the local disk and an FTP or SFTP server on a
 * worker thread. Start launches ThreadExecute, which connects, expands the requests into the list
 * FWork by walking folders, and then takes the items in order; a name conflict leads to a question
 * and a further try of the same item. FMutex guards FWork and the run's error text, while pausing
 * and aborting go through flags that Work tests on transfer progress. Progress is queued to the
 * thread that built the engine, and questions block the worker until that thread answers, so it
 * must keep handling events during a run.
 */
#include "network/KRFTPEngine.h"

#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// --- queue -----------------------------------------------------------------------------------

void TKRFTPQueue::Add(const QString& localPath, const QString& remotePath, std::uint8_t direction, std::uint8_t isFolder)
{
    // Adding raises no OnChange, unlike Delete and Clear; EndUpdate raises it for the whole batch.
    auto item = std::make_unique<TKRFTPQueueItem>();
    item->LocalPath = localPath;
    item->RemotePath = remotePath;
    item->Direction = direction;
    item->IsFolder = isFolder;
    FItems.push_back(std::move(item));
}

int TKRFTPQueue::AddItem(std::unique_ptr<TKRFTPQueueItem> item)
{
    FItems.push_back(std::move(item));
    return Count() - 1;
}

// An index outside 0..Count()-1 is ignored without a notification. Later items move down by one,
// so indices held elsewhere go stale.
void TKRFTPQueue::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    FItems.erase(FItems.begin() + index);
    Changed();
}

void TKRFTPQueue::Clear()
{
    FItems.clear();
    Changed();
}

// Updates may nest: at a count of 2 the first call only lowers it to 1 and stays silent, the
// second reaches 0 and notifies. A call at 0 leaves the count there and still notifies.
void TKRFTPQueue::EndUpdate()
{
    if (FUpdateCount > 0)
        --FUpdateCount;
    Changed();
}

void TKRFTPQueue::Changed()
{
    if (FUpdateCount == 0 && OnChange)
        OnChange(this);
}

// --- engine ----------------------------------------------------------------------------------

namespace {

std::int64_t NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// "/a/b" gives "b". Without a slash lastIndexOf is -1, so the whole text is returned; a path
// ending in "/" gives an empty name.
QString LastName(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// "/a/b" with "c" becomes "/a/c"; a path without a slash is replaced whole.
QString WithLastName(const QString& path, const QString& name)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? name : path.left(slash + 1) + name;
}

// Uses lstat, so a link is described by its own size and time, not those of what it points at.
bool LocalStat(const QString& path, struct stat& st)
{
    return ::lstat(platform::EncodeName(path).constData(), &st) == 0;
}

} // namespace

// FContext belongs to the thread that constructs the engine, and the callbacks and questions run
// on that thread.
TKRFTPEngine::TKRFTPEngine() : FContext(std::make_unique<QObject>()) {}

TKRFTPEngine::~TKRFTPEngine()
{
    Stop();
}

// Ignored during a run, because the worker reads FSite and the options without a lock.
void TKRFTPEngine::SetSite(const TKRFTPSiteInfo& site, const TKRSFTPOptions& options)
{
    if (FBusy)
        return;
    const bool same = site.Host == FSite.Host && site.Port == FSite.Port && site.User == FSite.User && site.Pass == FSite.Pass &&
                      site.Passive == FSite.Passive && IsSFTPSite(site.ServerType) == IsSFTPSite(FSite.ServerType);
    // The mark gathers over several calls: switching to another site and back before the next run
    // still leads to a new connection. ConnectForRun clears it.
    FSiteChanged = FSiteChanged || !same;
    FSite = site;
    FSFTPOptions = options;
}

void TKRFTPEngine::Start()
{
    if (FBusy || FSite.Host.isEmpty() || FRequests.Count() == 0)
        return;
    // A finished run leaves its thread object joinable, and assigning a new thread to a joinable
    // one would terminate the program.
    if (FWorker.joinable())
        FWorker.join();
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FWork.Clear();
        FRunError.clear();
    }
    // The flags are set before the thread exists: a second Start returns at once, and an abort
    // left from an earlier run cannot end this one.
    FBusy = true;
    FAbort = false;
    FPaused = false;
    FIndex = 0;
    FWorkerRunning = true;
    FWorker = std::thread([this] { ThreadExecute(); });
}

void TKRFTPEngine::Pause()
{
    if (FBusy)
        FPaused = true;
}

// The flag changes under FPauseMutex so that a worker which has just tested it, but does not sleep
// yet, cannot miss the wake-up.
void TKRFTPEngine::Resume()
{
    {
        std::lock_guard<std::mutex> lock(FPauseMutex);
        FPaused = false;
    }
    FPauseWake.notify_all();
}

// FAbort is set before Resume wakes the worker; a paused worker would otherwise sleep on and not
// see it.
void TKRFTPEngine::Abort()
{
    FAbort = true;
    Resume();
}

void TKRFTPEngine::Stop()
{
    // From here on questions are no longer put: Ask answers feCancel and AskNewName gives no name,
    // so the worker cannot wait for a user.
    FStopping = true;
    Abort();
    // The worker may be waiting for a question on this thread: keep events flowing.
    while (FWorkerRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (FWorker.joinable())
        FWorker.join();
    // The kept connection is closed on a thread of its own: its goodbye may wait on the server.
    Release();
    // Done is set after the client is destroyed, so each join returns almost at once and the
    // waiting happens in the loop, with events flowing.
    for (TCloser& c : FClosers) {
        while (!*c.Done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        c.Thread.join();
    }
    FClosers.clear();
    // Cleared again, so the engine can be started anew after a Stop.
    FStopping = false;
}

void TKRFTPEngine::Release()
{
    // The worker sets FBusy last after its use of FClient.
    if (FBusy)
        return;
    // FBusy falls shortly before FWorkerRunning. In that gap the join is left to a later call, so
    // this one does not wait for the worker.
    if (FWorker.joinable() && !FWorkerRunning)
        FWorker.join();
    // Closers that are done are joined; the list stays short.
    for (auto c = FClosers.begin(); c != FClosers.end();) {
        if (*c->Done) {
            c->Thread.join();
            c = FClosers.erase(c);
        } else {
            ++c;
        }
    }
    if (!FClient)
        return;
    // The flag is shared by the thread and its list entry, so it lives as long as either of them
    // needs it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The client moves into the closing thread, which leaves FClient null; the next run then
    // builds a new client and never meets the one being closed.
    FClosers.push_back({std::thread([client = std::move(FClient), done]() mutable {
                            client->Disconnect();
                            client.reset();
                            *done = true;
                        }),
                        done});
    FSiteChanged = true;
}

// Returns copies made under the lock, so the caller can read them while the worker goes on
// changing the items.
std::vector<TKRFTPQueueItem> TKRFTPEngine::WorkItems() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    std::vector<TKRFTPQueueItem> out;
    for (int i = 0; i < FWork.Count(); ++i)
        out.push_back(*FWork.GetItem(i));
    return out;
}

void TKRFTPEngine::DeleteDoneItems()
{
    // The worker addresses items by index, so none may be removed during a run.
    if (FBusy)
        return;
    std::lock_guard<std::mutex> lock(FMutex);
    // Backwards, since a deletion shifts only the items behind it. Skipped items count as done and
    // go too; failed and refused ones stay with their Error.
    for (int i = FWork.Count() - 1; i >= 0; --i)
        if (FWork.GetItem(i)->Done == 1)
            FWork.Delete(i);
}

// Gives -1 while no speed is known. FSpeed is in units of 1024 bytes per second: 3145728 bytes
// left at a speed of 512 make 3145728 / 524288 = 6 seconds. The comparison keeps the unsigned
// difference from wrapping when more was done than listed.
double TKRFTPEngine::SecondsLeft() const
{
    const double speed = FSpeed;
    if (speed <= 0)
        return -1;
    const std::uint64_t total = FTotalBytes, done = FDoneBytes;
    return total > done ? double(total - done) / (speed * 1024.0) : 0.0;
}

QString TKRFTPEngine::RunError() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FRunError;
}

// The index must name an existing item. The copy lets the caller work without holding the lock.
TKRFTPQueueItem TKRFTPEngine::Item(int index) const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return *FWork.GetItem(index);
}

int TKRFTPEngine::Append(const TKRFTPQueueItem& item)
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FWork.AddItem(std::make_unique<TKRFTPQueueItem>(item));
}

// Must not be called with FMutex held: for an item start, Item locks it, and the mutex is not
// recursive. An index of -1 marks values of the whole run. The captured values are copies, so a
// rename before the queued call runs does not alter them.
void TKRFTPEngine::Post(int index, int kind, std::int64_t value)
{
    // OnProgress is read on the main thread only (the window may change it meanwhile).
    QString source, target;
    if (kind == fpkItemStart) {
        const TKRFTPQueueItem item = Item(index);
        source = item.Direction == 1 ? item.LocalPath : item.RemotePath;
        target = item.Direction == 1 ? item.RemotePath : item.LocalPath;
    }
    QMetaObject::invokeMethod(
        FContext.get(), [this, index, source, target, kind, value] {
            if (OnProgress)
                OnProgress(this, index, source, target, kind, value);
        },
        Qt::QueuedConnection);
}

// Returns at once when not paused. An abort ends the wait as well, so callers test FAbort
// afterwards.
void TKRFTPEngine::WaitWhilePaused()
{
    std::unique_lock<std::mutex> lock(FPauseMutex);
    FPauseWake.wait(lock, [this] { return !FPaused || FAbort; });
}

// Restarts the clock and byte count that Work computes the speed from, so it has to come before
// the item's first progress call.
void TKRFTPEngine::WorkBegin(int index)
{
    FIndex = index;
    FItemStartMs = NowMs();
    FItemBytes = 0;
    FSpeed = 0;
    Post(index, fpkItemStart, std::int64_t(Item(index).Size));
}

// The progress callback of uploads and downloads. `count` is taken as the item's running total,
// not as the bytes since the last call: 1048576 after 2000 ms gives 1024 / 2 = 512 KB/s. Returning
// false asks the client to stop. A pause blocks right here, inside the transfer, and its time
// counts in the speed.
bool TKRFTPEngine::Work(std::uint64_t count)
{
    WaitWhilePaused();
    if (FAbort)
        return false;
    const std::int64_t now = NowMs();
    const std::int64_t ms = now - FItemStartMs;
    // Skips the first millisecond, where the division would be by zero, and a wall clock that was
    // set back; the last speed then stays.
    if (ms > 0)
        FSpeed = double(count) / 1024.0 / (double(ms) / 1000.0);
    FDoneBytes = FFinishedBytes + count;
    FItemBytes = count;
    // The transfer panel is repainted a few times a second; more calls would only queue up.
    if (now - FLastPostMs >= 50) {
        // At least 50 ms lie between two posts, so at most about 20 a second. A final count
        // dropped here does no harm, as WorkEnd posts the full size.
        FLastPostMs = now;
        Post(FIndex, fpkItemBytes, std::int64_t(count));
    }
    return true;
}

// Ends an item that succeeded or was skipped. It adds the listed Size, not the bytes counted by
// Work, because FTotalBytes is the sum of the same sizes. Failed items do not come here and keep
// Done at 0.
void TKRFTPEngine::WorkEnd(int index)
{
    std::uint64_t size;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        TKRFTPQueueItem* item = FWork.GetItem(index);
        item->Done = 1;
        item->Error.clear();
        size = item->Size;
    }
    FFinishedBytes += size;
    FDoneBytes = FFinishedBytes;
    FItemBytes = size;
    Post(index, fpkItemBytes, std::int64_t(size));
    Post(index, fpkItemDone, 0);
}

// Reuses the connection of the last run when the site is the same and the server still answers;
// otherwise it connects anew. Runs on the worker, which is the one using FClient during a run.
void TKRFTPEngine::ConnectForRun()
{
    if (FClient && FSiteChanged)
        CloseConnection();
    if (FClient && FClient->Connected()) {
        FClient->SetWaitBounds(ReplyDeadlineMs, nullptr);
        // A connection kept from the last run may have been closed by the server meanwhile.
        try {
            // These two calls test the kept connection. A loss found here is no error of the run
            // and falls through to a new Connect; another failure is passed on and ends the run.
            FClient->EnsureConnected();
            FClient->KeepAlive();
            return;
        } catch (const ERemoteError& e) {
            if (!e.ConnectionLost)
                throw;
        }
        FClient->Disconnect();
    }
    if (!FClient)
        FClient = MakeRemoteClient(FSite, FSFTPOptions);
    FSiteChanged = false;
    FClient->SetWaitBounds(ReplyDeadlineMs, nullptr);
    FClient->Connect();
}

void TKRFTPEngine::CloseConnection()
{
    if (FClient)
        FClient->Disconnect();
    FClient.reset();
}

// The worker's main function. Errors of single items are stored in the items by TransferItem; what
// reaches the handlers here, such as a failed connect, ends the run and becomes FRunError.
void TKRFTPEngine::ThreadExecute()
{
    FDoneBytes = 0;
    FFinishedBytes = 0;
    FIndex = 0;
    FSpeed = 0;
    try {
        ConnectForRun();
        BuildWorkQueue();
        if (!FAbort) {
            // `answer` is the user's last reply and outlives an item only with feApplyToAll.
            // `flags` is what the next TransferItem call is told to do; 0 means to look for a
            // conflict first.
            int answer = 0, flags = 0;
            int count;
            {
                std::lock_guard<std::mutex> lock(FMutex);
                count = FWork.Count();
            }
            for (int i = 0; i < count && !FAbort;) {
                WaitWhilePaused();
                if (FAbort)
                    break;
                // Example: item 3 exists on the other side, so the call with flags 0 gives
                // kExists. The reply feOverwrite becomes flags and `i` stays, so the next round
                // calls TransferItem(3, feOverwrite); when that is done, flags return to 0 and `i`
                // becomes 4.
                const int r = TransferItem(i, flags);
                if (!(answer & feApplyToAll))
                    answer = 0;
                // Done and failed items alike lead on to the next one; after an abort the loop
                // condition ends the run.
                if (r != kExists) {
                    flags = 0;
                    ++i;
                    continue;
                }
                bool newer = false;
                // A reply for all is used again without asking. With feOverwriteNewer the two
                // times still differ per item, so Ask is called just to compare them.
                if (!(answer & feApplyToAll))
                    answer = Ask(i, newer, true);
                else if (answer & feOverwriteNewer)
                    Ask(i, newer, false);
                // Cancelling leaves this item and those behind it not done, without an error text.
                if (answer & feCancel)
                    break;
                flags = answer & ~feApplyToAll;
                // Incoming time 200 against existing 100 overwrites; equal times or an older
                // incoming file skip.
                if (answer & feOverwriteNewer)
                    flags = newer ? feOverwrite : feSkip;
                if (flags & feRename) {
                    // The new name is checked again for a conflict; no name means Skip, never
                    // a silent overwrite.
                    const TKRFTPQueueItem item = Item(i);
                    QString target = item.Direction == 1 ? item.RemotePath : item.LocalPath;
                    if (AskNewName(i, target)) {
                        std::lock_guard<std::mutex> lock(FMutex);
                        (item.Direction == 1 ? FWork.GetItem(i)->RemotePath : FWork.GetItem(i)->LocalPath) = target;
                        // Zero makes the next round test the new name for a conflict, like a fresh
                        // item.
                        flags = 0;
                    } else {
                        flags = feSkip;
                    }
                }
                if (flags & feSkip) {
                    flags = 0;
                    // A skipped item is marked done and its size counted, so the progress can
                    // still reach the total.
                    WorkEnd(i);
                    ++i;
                }
            }
        }
    } catch (const ERemoteError& e) {
        std::lock_guard<std::mutex> lock(FMutex);
        FRunError = e.Message;
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(FMutex);
        FRunError = QString::fromLocal8Bit(e.what());
    }
    // Closes the kept folder descriptor on each way out, after errors too.
    DropLocalFolder();
    // A connection that broke is not kept for the next run.
    if (FClient && !FClient->Connected())
        FClient.reset();
    // Cleared before OnQueueDone is posted, so the handler finds the engine idle and can call
    // SetSite, Release or Start.
    FBusy = false;
    QMetaObject::invokeMethod(
        FContext.get(), [this] {
            if (OnQueueDone)
                OnQueueDone(this);
        },
        Qt::QueuedConnection);
    // The last step, since Stop waits for this flag and Release joins the thread only once it is
    // down.
    FWorkerRunning = false;
}

// TransferItem returns early for a refused item, so its Done stays 0 and this Error stays with it.
void TKRFTPEngine::RefuseSpecial(TKRFTPQueueItem& item)
{
    item.Refused = true;
    item.Error = QStringLiteral("Not a regular file (a device, a pipe or a socket): not transferred.");
}

namespace {

// A walk reached one of its bounds: the run transfers what was listed before it.
class ETransferBound : public ERemoteError {
public:
    // A type of its own lets BuildWorkQueue catch a bound apart from errors that end the run. The
    // `false` says that the connection is not lost.
    explicit ETransferBound(const QString& message) : ERemoteError(message, false) {}
};

// The folder below which a download follows no links. "/home/u/x.txt" gives "/home/u", and "/x"
// gives "/". Items found by a walk already carry the base of their request.
QString LocalBaseOf(const TKRFTPQueueItem& item)
{
    if (!item.LocalBase.isEmpty())
        return item.LocalBase;
    const qsizetype slash = item.LocalPath.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : item.LocalPath.left(slash);
}

} // namespace

// Expands FRequests into FWork. A folder's row is placed before the rows of its content, so the
// target folder exists when its files are transferred. Requests are copied and stay unchanged.
void TKRFTPEngine::BuildWorkQueue()
{
    FTotalBytes = 0;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FWork.Clear();
    }
    FSeenFolders.clear();
    FWalkedItems = 0;
    try {
        for (int r = 0; r < FRequests.Count() && !FAbort; ++r) {
            TKRFTPQueueItem item = *FRequests.GetItem(r);
            item.Done = 0;
            item.Error.clear();
            // The last part of a remote path becomes a local name, so a request ending in "/" or
            // ".." is left out.
            if (item.Direction == 0 && !IsActionableRemoteName(platform::EncodeName(LastName(item.RemotePath))))
                continue;
            if (item.Direction == 0)
                item.LocalBase = LocalBaseOf(item);
            if (item.IsFolder) {
                item.Size = 0;
                if (item.Direction == 1) {
                    AppendWalked(item, item.LocalPath);
                    // Device and inode of the folders on the way from the request down to the
                    // current one, not of all folders seen. Thus loops are stopped, while a folder
                    // reached by two separate links is uploaded for both.
                    std::vector<std::pair<dev_t, ino_t>> walked;
                    struct stat st {};
                    // stat follows a link, so a requested link is known by the folder it leads to.
                    if (::stat(platform::EncodeName(item.LocalPath).constData(), &st) == 0)
                        walked.emplace_back(st.st_dev, st.st_ino);
                    AddLocalFolder(item.RemotePath, item.LocalPath, walked, 1);
                } else {
                    const QByteArray key = RequestFolderKey(platform::EncodeName(item.RemotePath));
                    if (FSeenFolders.contains(key)) {
                        item.Refused = true;
                        item.Error = QStringLiteral("The same folder as one transferred before: not transferred again.");
                        AppendWalked(item, item.RemotePath);
                        continue;
                    }
                    FSeenFolders.insert(key);
                    // The row's index goes along so that a failed listing can be noted in the
                    // folder's own row.
                    AddRemoteFolder(item, 1, AppendWalked(item, item.RemotePath));
                }
            } else {
                if (item.Direction == 1) {
                    struct stat st {};
                    const bool found = ::stat(platform::EncodeName(item.LocalPath).constData(), &st) == 0;
                    // A file that is not there stays in the list with size 0; its upload then
                    // fails and gives the reason.
                    item.Size = found ? std::uint64_t(st.st_size) : 0;
                    if (found && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
                        RefuseSpecial(item);
                } else {
                    const QByteArray remote = platform::EncodeName(item.RemotePath);
                    if (FClient->IsSpecialFile(remote)) {
                        RefuseSpecial(item);
                    } else {
                        const std::int64_t size = FClient->FileSize(remote);
                        item.Size = size > 0 ? std::uint64_t(size) : 0;
                        // A negative size means the server did not tell it. HasSize then stays
                        // false, and ArrivedWhole does not compare lengths.
                        item.HasSize = size >= 0;
                    }
                }
                AppendWalked(item, item.RemotePath);
            }
        }
    } catch (const ETransferBound& bound) {
        // The rows gathered so far stay, and the code below totals them like a full list.
        std::lock_guard<std::mutex> lock(FMutex);
        FRunError = bound.Message;
    }
    if (FAbort)
        return;
    std::uint64_t total = 0;
    int count;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        count = FWork.Count();
        for (int i = 0; i < count; ++i)
            total += FWork.GetItem(i)->Size;
    }
    FTotalBytes = total;
    Post(-1, fpkItemCount, count);
    Post(-1, fpkTotalBytes, std::int64_t(total));
}

// Counts over all requests of a run. Exactly MaxItems rows are accepted; the next one throws
// before it is added.
int TKRFTPEngine::AppendWalked(const TKRFTPQueueItem& item, const QString& folder)
{
    if (++FWalkedItems > MaxItems)
        throw ETransferBound(QStringLiteral("The bound of %1 items per transfer was reached in %2: what was listed before it is transferred.")
                                 .arg(MaxItems)
                                 .arg(platform::VisibleName(folder)));
    return Append(item);
}

// Depth starts at 1 for the requested folder, so MaxDepth levels are read. A folder one level
// deeper already has its row when the bound is thrown.
void TKRFTPEngine::AddLocalFolder(const QString& remoteFolder, const QString& localFolder, std::vector<std::pair<dev_t, ino_t>>& walked, int depth)
{
    if (depth > MaxDepth)
        throw ETransferBound(QStringLiteral("The depth bound of %1 folders was reached in %2: nothing below it is transferred.")
                                 .arg(MaxDepth)
                                 .arg(platform::VisibleName(localFolder)));
    DIR* dir = ::opendir(platform::EncodeName(localFolder).constData());
    if (!dir)
        throw ERemoteError(QStringLiteral("Unable to open directory: ") + localFolder, false);
    // The whole folder is read and closed before going deeper, so only one directory is open at a
    // time, however deep the tree is.
    std::vector<std::pair<QString, struct stat>> entries;
    while (dirent* d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name == "." || name == "..")
            continue;
        // A link is uploaded as what it leads to, a file or a folder; a link that leads nowhere
        // stays a file whose upload then says why it failed.
        struct stat st {};
        // The first call follows links, and the second describes a dead link itself. An entry for
        // which both fail, for instance one deleted meanwhile, is left out.
        if (::fstatat(::dirfd(dir), d->d_name, &st, 0) != 0 && ::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entries.emplace_back(platform::DecodeName(name), st);
    }
    ::closedir(dir);
    for (const auto& [name, st] : entries) {
        if (FAbort)
            return;
        TKRFTPQueueItem item;
        item.Direction = 1;
        item.LocalPath = platform::JoinPath(localFolder, name);
        item.RemotePath = platform::DecodeName(CombineUrlPath(platform::EncodeName(remoteFolder), platform::EncodeName(name)));
        if (S_ISDIR(st.st_mode)) {
            item.IsFolder = 1;
            // With "/a" on the way and "/a/b" a link to "/a", the id of "b" equals that of "/a"
            // and the walk stops there.
            const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
            if (std::find(walked.begin(), walked.end(), id) != walked.end()) {
                item.Refused = true;
                item.Error = QStringLiteral("A link back into a folder being uploaded: not followed.");
                AppendWalked(item, localFolder);
                continue;
            }
            AppendWalked(item, localFolder);
            walked.push_back(id);
            AddLocalFolder(item.RemotePath, item.LocalPath, walked, depth + 1);
            // Popped again, so that a sibling leading to the same folder does not count as a loop.
            walked.pop_back();
        } else {
            if (S_ISREG(st.st_mode))
                item.Size = std::uint64_t(st.st_size);
            else if (!S_ISLNK(st.st_mode))
                RefuseSpecial(item);
            AppendWalked(item, localFolder);
        }
    }
}

// The prefixes keep a server's "unique" value from matching a path that happens to have the same
// text.
QByteArray TKRFTPEngine::FolderKey(const QByteArray& remote, const QByteArray& unique)
{
    return unique.isEmpty() ? "p:" + FClient->ResolvedFolder(remote) : "u:" + unique;
}

// Looks for the "unique" value in the parent's listing, so a requested folder gets the same key as
// when a walk meets its entry. Two overlapping requests are recognised that way.
QByteArray TKRFTPEngine::RequestFolderKey(const QByteArray& remote)
{
    // An FTP server's identity of the folder is in its parent's listing only.
    if (!FClient->IsSFTP() && remote != "/") {
        const QByteArray name = remote.mid(remote.lastIndexOf('/') + 1);
        std::vector<TKRRemoteEntry> entries;
        try {
            entries = FClient->List(GetParentUrlPath(remote));
        } catch (const ERemoteError& e) {
            // A parent that cannot be listed leaves the resolved path.
            if (e.ConnectionLost)
                throw;
        }
        for (const TKRRemoteEntry& e : entries)
            if (e.Name == name && !e.Unique.isEmpty())
                return FolderKey(remote, e.Unique);
    }
    return FolderKey(remote, {});
}

// Works in two passes: files are added at once and subfolders gathered, then each subfolder is
// added and walked. A folder's own files thus stand together in FWork, which lets LocalFolderOf
// reuse its open folder. `index` is this folder's row.
void TKRFTPEngine::AddRemoteFolder(const TKRFTPQueueItem& folder, int depth, int index)
{
    if (depth > MaxDepth)
        throw ETransferBound(QStringLiteral("The depth bound of %1 folders was reached in %2: nothing below it is transferred.")
                                 .arg(MaxDepth)
                                 .arg(platform::VisibleName(folder.RemotePath)));
    const QByteArray remote = platform::EncodeName(folder.RemotePath);
    const QString& localFolder = folder.LocalPath;
    struct TFolder {
        TKRFTPQueueItem Item;
        QByteArray Key;
    };
    std::vector<TFolder> folders;
    std::vector<TKRRemoteEntry> entries;
    try {
        entries = FClient->List(remote);
    } catch (const ERemoteError& e) {
        const QString message = e.Message + QStringLiteral(" (") + platform::VisibleName(folder.RemotePath) + QLatin1Char(')');
        // A lost connection ends the run, now with the folder's name in the message.
        if (e.ConnectionLost)
            throw ERemoteError(message, true);
        // A folder the server will not list (no right to, ...) stays behind with its reason;
        // the rest of the run goes on.
        std::lock_guard<std::mutex> lock(FMutex);
        // The row exists already. Marked as refused, it is passed over by TransferItem, so no
        // empty local folder is made for it.
        TKRFTPQueueItem* own = FWork.GetItem(index);
        own->Refused = true;
        own->Error = QStringLiteral("The folder could not be listed: ") + message;
        return;
    }
    for (const TKRRemoteEntry& e : entries) {
        if (FAbort)
            return;
        // A name that could lead out of the local folder, or into another command, is left.
        if (!IsActionableRemoteName(e.Name))
            continue;
        TKRFTPQueueItem item;
        item.Direction = 0;
        item.LocalBase = folder.LocalBase;
        item.LocalPath = platform::JoinPath(localFolder, platform::DecodeName(e.Name));
        item.RemotePath = platform::DecodeName(CombineUrlPath(remote, e.Name));
        item.Size = e.Size;
        item.HasSize = e.HasSize;
        item.RemoteTime = e.ModTime;
        const QByteArray full = CombineUrlPath(remote, e.Name);
        QByteArray key;
        TFTPItemType type = e.Type;
        if (type == fitFolder) {
            // Without a "unique" value the key stays empty here and is resolved in the second
            // loop, just before the folder is walked.
            key = e.Unique.isEmpty() ? QByteArray() : FolderKey(full, e.Unique);
        } else if (type == fitLink) {
            // A link is followed to what it leads to; where that cannot be told, it is a file.
            type = fitFile;
            try {
                const std::optional<TFTPItemType> target = FClient->TypeOf(full, true);
                // No value from TypeOf is taken for a folder; an error that leaves the connection
                // intact makes it a file. The key is fetched before `type` changes, so a failure
                // there leaves a file too.
                if (!target || *target == fitFolder) {
                    key = FolderKey(full, {});
                    type = fitFolder;
                } else if (*target == fitOther) {
                    type = fitOther;
                }
            } catch (const ERemoteError& error) {
                if (error.ConnectionLost)
                    throw;
            }
            if (type == fitFile) {
                // The listed size is the link's own, so the size of what it leads to is asked for.
                const std::int64_t size = FClient->FileSize(full);
                item.Size = size > 0 ? std::uint64_t(size) : 0;
                item.HasSize = size >= 0;
            }
        }
        if (type == fitFolder) {
            item.IsFolder = 1;
            item.Size = 0;
            folders.push_back({item, key});
            continue;
        }
        if (type == fitOther) {
            item.Size = 0;
            RefuseSpecial(item);
        }
        AppendWalked(item, folder.RemotePath);
    }
    for (TFolder& f : folders) {
        if (FAbort)
            return;
        if (f.Key.isEmpty())
            f.Key = FolderKey(platform::EncodeName(f.Item.RemotePath), {});
        if (FSeenFolders.contains(f.Key)) {
            f.Item.Refused = true;
            f.Item.Error = QStringLiteral("A folder reached again (through a link): not followed.");
            AppendWalked(f.Item, folder.RemotePath);
            continue;
        }
        // Entered before going down, so a link inside that leads back here is recognised. The set
        // lasts for the whole run: unlike in the local walk, a folder with a known key is fetched
        // once, by whichever way it is reached first.
        FSeenFolders.insert(f.Key);
        AddRemoteFolder(f.Item, depth + 1, AppendWalked(f.Item, folder.RemotePath));
    }
}

void TKRFTPEngine::DropLocalFolder()
{
    if (FLocalDir >= 0)
        ::close(FLocalDir);
    FLocalDir = -1;
    FLocalDirPath.clear();
}

// Opens the folder that holds the item's local path and returns its descriptor; `name` receives
// the last part. The descriptor stays the engine's: callers must not close it, and it holds until
// another folder is asked for or DropLocalFolder runs.
int TKRFTPEngine::LocalFolderOf(const TKRFTPQueueItem& item, QByteArray& name)
{
    const QString base = LocalBaseOf(item);
    const qsizetype slash = item.LocalPath.lastIndexOf(u'/');
    const QString parent = slash <= 0 ? QStringLiteral("/") : item.LocalPath.left(slash);
    name = platform::EncodeName(LastName(item.LocalPath));
    // Always throws; the return type only gives the lambda a form.
    auto fail = [&](const QString& where, int error) -> int {
        throw ERemoteError(QStringLiteral("Unable to open directory: ") + platform::VisibleName(where) + QStringLiteral(": ") +
                               (error == ELOOP || error == ENOTDIR ? QStringLiteral("a link or a file in the target, not followed")
                                                                   : QString::fromLocal8Bit(std::strerror(error))),
                           false);
    };
    if (!IsActionableRemoteName(name))
        fail(item.LocalPath, EINVAL);
    // Files of one folder come one after another, so the path is mostly opened only once for them.
    if (FLocalDir >= 0 && FLocalDirPath == parent)
        return FLocalDir;
    DropLocalFolder();
    // Base "/home/u" and parent "/home/u/a/b" give "a/b"; base "/" already ends in a slash, so
    // just one character is cut.
    const QString below = parent.size() > base.size() ? parent.mid(base.endsWith(u'/') ? base.size() : base.size() + 1) : QString();
    // The character behind the base must be a slash: "/home/u2" starts with "/home/u" but is not
    // below it.
    if (!(parent == base || (parent.startsWith(base) && (base.endsWith(u'/') || parent.at(base.size()) == u'/'))))
        fail(item.LocalPath, EINVAL);
    // The chosen folder is the user's own path; below it nothing is followed.
    int dir = KRFileSys::OpenFolder(base);
    if (dir < 0)
        fail(base, errno);
    QString reached = base;
    // Each part is opened relative to the descriptor of the one before, so a folder swapped for a
    // link during the run is not followed either.
    for (const QString& part : below.split(u'/', Qt::SkipEmptyParts)) {
        const QByteArray bytes = platform::EncodeName(part);
        reached = platform::JoinPath(reached, part);
        const int next = IsActionableRemoteName(bytes) ? KRFileSys::OpenSubfolder(dir, bytes) : -1;
        // Read before close, which may change errno.
        const int error = IsActionableRemoteName(bytes) ? errno : EINVAL;
        ::close(dir);
        if (next < 0)
            fail(reached, error);
        dir = next;
    }
    // Stored only once the whole path is open. After a failure no folder is kept, as the old one
    // was dropped above.
    FLocalDir = dir;
    FLocalDirPath = parent;
    return dir;
}

// `got` is the length of the whole local file, with the part that was there before a resume.
// Listed 1000, arrived 1200: if the server now says 1200, the user may take the changed file; if
// it still says 1000, the result is an error. An unknown listed size passes unchecked.
bool TKRFTPEngine::ArrivedWhole(int index, const TKRFTPQueueItem& item, std::uint64_t got, QString& error)
{
    if (!item.HasSize || got == item.Size)
        return true;
    // The same length on the server now: the file changed there while it came.
    const std::int64_t now = FClient->FileSize(platform::EncodeName(item.RemotePath));
    if (now >= 0 && std::uint64_t(now) == got && !FStopping) {
        TKRFTPConflict c;
        c.Index = index;
        c.Item = item;
        c.IncomingPath = item.RemotePath;
        c.IncomingSize = std::int64_t(got);
        c.ExistingPath = item.LocalPath;
        bool take = false;
        QMetaObject::invokeMethod(
            FContext.get(), [&] {
                if (Questions && !FStopping)
                    take = Questions->AskTakeChanged(c);
            },
            Qt::BlockingQueuedConnection);
        if (take)
            return true;
    }
    error = QStringLiteral("The file arrived %1 than the server listed it (%2 of %3 bytes): not kept.")
                .arg(got < item.Size ? QStringLiteral("shorter") : QStringLiteral("longer"))
                .arg(got)
                .arg(item.Size);
    return false;
}

// Returns kExists when a conflict needs an answer and kDone when the file is complete; failures
// are thrown. Resuming writes into the existing file, while the other way goes through
// WriteNewFileAt.
int TKRFTPEngine::DownloadFile(int index, const TKRFTPQueueItem& item, int flags)
{
    QByteArray name;
    const int dir = LocalFolderOf(item, name);
    const QByteArray remote = platform::EncodeName(item.RemotePath);
    const auto progress = [this](std::uint64_t n) { return Work(n); };
    struct stat st {};
    const bool exists = ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // A link in the target is a conflict like a file: replacing it replaces the link itself.
    if (flags == 0 && exists)
        return kExists;
    const auto cannot = [&](const QString& what, int error) {
        return ERemoteError(what + item.LocalPath + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)), false);
    };
    // Resuming needs a file to continue; without one the download below fetches it whole.
    if ((flags & feResume) && !(flags & feOverwrite) && exists) {
        // Opened without O_TRUNC, as the bytes already there are to be kept.
        const int fd = ::openat(dir, name.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            throw cannot(QStringLiteral("Unable to open file: "), errno);
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        // Asks the open descriptor rather than the name, so type and length belong to the very
        // file that is written.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            throw cannot(QStringLiteral("Unable to open file: "), EINVAL);
        const std::uint64_t have = std::uint64_t(st.st_size);
        // The size first: a local file longer than the server's is no part of it.
        const std::int64_t size = FClient->FileSize(remote);
        if (size < 0)
            throw ERemoteError(QStringLiteral("The server does not tell the file's size, so it cannot be resumed: ") + item.RemotePath, false);
        if (have > std::uint64_t(size))
            throw ERemoteError(QStringLiteral("The local file is longer than the server's, so it cannot be resumed: ") + item.LocalPath, false);
        // The check at the end uses the size just asked for, as the one from the walk may be
        // outdated.
        TKRFTPQueueItem current = item;
        current.Size = std::uint64_t(size);
        current.HasSize = true;
        WorkBegin(index);
        std::uint64_t got = 0;
        try {
            // With 400 bytes here and 1000 on the server, the transfer starts at 400 and brings
            // 600, which makes 1000. Equal lengths fetch nothing and count as done.
            if (have < std::uint64_t(size))
                got = FClient->DownloadInto(remote, fd, have, progress);
        } catch (...) {
            // Cuts the file back to the length it had before, so a failed try leaves the old
            // partial file and not an uncertain longer one. The bare throw passes on the original
            // error.
            if (::ftruncate(fd, off_t(have)) != 0) {
            }
            throw;
        }
        QString error;
        if (!ArrivedWhole(index, current, have + got, error)) {
            if (::ftruncate(fd, off_t(have)) != 0) {
            }
            throw ERemoteError(error, false);
        }
        return kDone;
    }
    const bool replace = exists;
    // A replaced regular file hands its permission bits to the new one; links and new names get
    // 0666.
    const mode_t mode = exists && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : 0666;
    WorkBegin(index);
    std::exception_ptr failure;
    QString error;
    // Exceptions are kept in `failure` and turned into an error code, so that none passes through
    // WriteNewFileAt. They are thrown again after it has returned.
    const DWORD r = KRFileSys::WriteNewFileAt(dir, name, mode, replace, replace, [&](int fd) -> DWORD {
        try {
            const std::uint64_t got = FClient->DownloadInto(remote, fd, 0, progress);
            return ArrivedWhole(index, item, got, error) ? ERROR_SUCCESS : DWORD(ERROR_INVALID_DATA);
        } catch (...) {
            failure = std::current_exception();
            return ERROR_REQUEST_ABORTED;
        }
    });
    // The order matters: after a failed download `r` holds just the code returned by the callback,
    // so the real reason is looked at first.
    if (failure)
        std::rethrow_exception(failure);
    if (!error.isEmpty())
        throw ERemoteError(error, false);
    // Taken meanwhile by another file.
    if (r == ERROR_ALREADY_EXISTS && !replace)
        return kExists;
    if (r != ERROR_SUCCESS)
        throw ERemoteError(QStringLiteral("Unable to write file: ") + item.LocalPath + QStringLiteral(": ") + Win32ErrorText(r), false);
    return kDone;
}

// Handles one item. With flags 0 an existing target file gives kExists; other flags carry the
// user's answer and skip that test. A failure is written to the item's Error and still gives
// kDone, so the run goes on with the next item.
int TKRFTPEngine::TransferItem(int index, int flags)
{
    TKRFTPQueueItem item;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (index < 0 || index >= FWork.Count())
            return kBadIndex;
        // A copy, so that FMutex is not held during the transfer and the other thread can read the
        // list.
        item = *FWork.GetItem(index);
    }
    FIndex = index;
    // Its Error says why it stays not done.
    if (item.Refused)
        return kDone;
    const QByteArray remote = platform::EncodeName(item.RemotePath);
    auto fail = [&](const QString& message) {
        std::lock_guard<std::mutex> lock(FMutex);
        FWork.GetItem(index)->Error = message;
    };
    try {
        // Reconnects when an earlier item lost the connection, so that loss does not fail the
        // items after it.
        if (!FClient->Connected()) {
            FClient->Connect();
        } else {
            FClient->EnsureConnected();
        }
        if (item.Direction == 1 && item.IsFolder) {
            try {
                // The folder is simply created, and the parent is listed only if that fails.
                FClient->MakeDir(remote);
            } catch (const ERemoteError& e) {
                // An existing folder is what was asked for.
                bool exists = false;
                if (!e.ConnectionLost)
                    for (const TKRRemoteEntry& x : FClient->List(GetParentUrlPath(remote)))
                        exists = exists || (x.Type == fitFolder && x.Name == remote.mid(remote.lastIndexOf('/') + 1));
                if (!exists)
                    throw;
            }
            WorkEnd(index);
        } else if (item.Direction == 1) {
            // A size of 0 or more means the file is there already.
            if (flags == 0 && FClient->FileSize(remote) >= 0)
                return kExists;
            const bool resume = (flags & feResume) && !(flags & feOverwrite);
            struct stat st {};
            // The size first: a server's file longer than the local one is no part of it.
            if (resume && ::stat(platform::EncodeName(item.LocalPath).constData(), &st) == 0 && FClient->FileSize(remote) > st.st_size)
                throw ERemoteError(QStringLiteral("The server's file is longer than the local one, so it cannot be resumed: ") + item.RemotePath, false);
            WorkBegin(index);
            // Set by the first progress call. An upload that fails earlier has written nothing, so
            // the server's file must not be removed.
            bool began = false;
            try {
                FClient->Upload(item.LocalPath, remote, resume, [this, &began](std::uint64_t n) {
                    began = true;
                    return Work(n);
                });
            } catch (ERemoteError& e) {
                // What a stopped or failed upload wrote is no whole file: it goes (a resumed one
                // was partial before and stays); where it cannot, the row says it is there.
                if (began) {
                    const QString left = resume ? QStringLiteral("it was not removed") : RemovePartialUpload(remote);
                    // The error is caught by non-const reference, so the bare throw below carries
                    // the longer message.
                    if (!left.isEmpty())
                        e.Message += QStringLiteral(" The partial file %1 is on the server (%2).")
                                         .arg(platform::VisibleName(item.RemotePath), left);
                }
                throw;
            }
            WorkEnd(index);
        } else if (item.IsFolder) {
            QByteArray name;
            const int dir = LocalFolderOf(item, name);
            struct stat st {};
            if (::mkdirat(dir, name.constData(), 0777) != 0) {
                // Saved because fstatat may change errno. An existing real folder counts as
                // success; a link to a folder does not.
                const int e = errno;
                if (!(e == EEXIST && ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)))
                    throw ERemoteError(QStringLiteral("Unable to create directory: ") + item.LocalPath + ": " +
                                           (e == EEXIST ? QStringLiteral("a link or a file of that name is there, not followed")
                                                        : QString::fromLocal8Bit(std::strerror(e))),
                                       false);
            }
            WorkEnd(index);
        } else {
            if (DownloadFile(index, item, flags) == kExists)
                return kExists;
            WorkEnd(index);
        }
    } catch (const ERemoteAborted& e) {
        fail(e.Message);
        return kCancelled;
    } catch (const ERemoteError& e) {
        fail(e.Message);
    }
    return kDone;
}

// Returns an empty text when nothing is left on the server, otherwise the reason why the file
// stayed. It may have to connect again first, as the failure may have cost the connection.
QString TKRFTPEngine::RemovePartialUpload(const QByteArray& remote)
{
    try {
        if (!FClient->Connected())
            FClient->Connect();
        else
            FClient->EnsureConnected();
        if (FClient->FileSize(remote) >= 0)
            FClient->DeleteFile(remote);
        return {};
    } catch (const ERemoteError& e) {
        return e.Message;
    }
}

// Compares both sides of a conflict. It sets `newer` in any case, and with `ask` false returns 0
// without a question.
int TKRFTPEngine::Ask(int index, bool& newer, bool ask)
{
    const TKRFTPQueueItem item = Item(index);
    TKRFTPConflict c;
    c.Index = index;
    c.Item = item;
    const QByteArray remote = platform::EncodeName(item.RemotePath);
    // Values for "not known": they stay when the parent cannot be listed, and the question is put
    // all the same.
    std::int64_t remoteSize = -1, remoteTime = 0;
    try {
        const QByteArray name = remote.mid(remote.lastIndexOf('/') + 1);
        for (const TKRRemoteEntry& e : FClient->List(GetParentUrlPath(remote)))
            if (e.Name == name) {
                remoteSize = std::int64_t(e.Size);
                remoteTime = e.ModTime;
            }
    } catch (const ERemoteError&) {
    }
    struct stat st {};
    const bool local = LocalStat(item.LocalPath, st);
    const std::int64_t localSize = local ? std::int64_t(st.st_size) : -1;
    const std::int64_t localTime = local ? std::int64_t(st.st_mtime) : 0;
    if (item.Direction == 1) {
        c.ExistingPath = item.RemotePath;
        c.ExistingSize = remoteSize;
        c.ExistingTime = remoteTime;
        c.IncomingPath = item.LocalPath;
        c.IncomingSize = localSize;
        c.IncomingTime = localTime;
    } else {
        c.ExistingPath = item.LocalPath;
        c.ExistingSize = localSize;
        c.ExistingTime = localTime;
        c.IncomingPath = item.RemotePath;
        c.IncomingSize = std::int64_t(item.Size);
        // The time from the walk comes first; a file requested directly may have none and takes it
        // from the listing just made.
        c.IncomingTime = item.RemoteTime ? item.RemoteTime : remoteTime;
    }
    // An unknown time is 0 and so older than a usual one: an upload over a file without a known
    // time counts as newer. Equal times do not.
    newer = c.IncomingTime > c.ExistingTime;
    if (!ask)
        return 0;
    // The default when nobody can answer, so that nothing is overwritten unasked.
    int answer = feCancel;
    if (FStopping)
        return answer;
    // The worker waits here, which makes capturing locals by reference valid. FMutex must not be
    // held, as the other thread may need it, for example in WorkItems. FStopping is tested again
    // inside because Stop may begin while the call is queued.
    QMetaObject::invokeMethod(
        FContext.get(), [&] {
            if (Questions && !FStopping)
                answer = Questions->AskFileExists(c);
        },
        Qt::BlockingQueuedConnection);
    return answer;
}

// Changes `target` only when it returns true. The present name is offered as a start, and an
// answer that is empty or holds a "/" counts as none, which makes the caller skip the item.
bool TKRFTPEngine::AskNewName(int index, QString& target)
{
    TKRFTPConflict c;
    c.Index = index;
    c.Item = Item(index);
    QString name = LastName(target);
    bool ok = false;
    if (FStopping)
        return false;
    QMetaObject::invokeMethod(
        FContext.get(), [&] {
            if (Questions && !FStopping)
                ok = Questions->AskNewName(c, name);
        },
        Qt::BlockingQueuedConnection);
    // The new name stays in the target's folder.
    if (!ok || !IsActionableRemoteName(platform::EncodeName(name)))
        return false;
    target = WithLastName(target, name);
    return true;
}
