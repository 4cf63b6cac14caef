#include "network/KRFTPEngine.h"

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

QString LastName(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString WithLastName(const QString& path, const QString& name)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? name : path.left(slash + 1) + name;
}

bool LocalStat(const QString& path, struct stat& st)
{
    return ::lstat(platform::EncodeName(path).constData(), &st) == 0;
}

} // namespace

TKRFTPEngine::TKRFTPEngine() : FContext(std::make_unique<QObject>()) {}

TKRFTPEngine::~TKRFTPEngine()
{
    Stop();
}

void TKRFTPEngine::SetSite(const TKRFTPSiteInfo& site, const TKRSFTPOptions& options)
{
    if (FBusy)
        return;
    FSite = site;
    FSFTPOptions = options;
}

void TKRFTPEngine::Start()
{
    if (FBusy || FSite.Host.isEmpty() || FRequests.Count() == 0)
        return;
    if (FWorker.joinable())
        FWorker.join();
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FWork.Clear();
        FRunError.clear();
    }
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

void TKRFTPEngine::Resume()
{
    {
        std::lock_guard<std::mutex> lock(FPauseMutex);
        FPaused = false;
    }
    FPauseWake.notify_all();
}

void TKRFTPEngine::Abort()
{
    FAbort = true;
    Resume();
}

void TKRFTPEngine::Stop()
{
    FStopping = true;
    Abort();
    // The worker may be waiting for a question on this thread: keep events flowing.
    while (FWorkerRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (FWorker.joinable())
        FWorker.join();
    FStopping = false;
}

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
    if (FBusy)
        return;
    std::lock_guard<std::mutex> lock(FMutex);
    for (int i = FWork.Count() - 1; i >= 0; --i)
        if (FWork.GetItem(i)->Done == 1)
            FWork.Delete(i);
}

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

TKRFTPQueueItem TKRFTPEngine::Item(int index) const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return *FWork.GetItem(index);
}

void TKRFTPEngine::Append(const TKRFTPQueueItem& item)
{
    std::lock_guard<std::mutex> lock(FMutex);
    FWork.AddItem(std::make_unique<TKRFTPQueueItem>(item));
}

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

void TKRFTPEngine::WaitWhilePaused()
{
    std::unique_lock<std::mutex> lock(FPauseMutex);
    FPauseWake.wait(lock, [this] { return !FPaused || FAbort; });
}

void TKRFTPEngine::WorkBegin(int index)
{
    FIndex = index;
    FItemStartMs = NowMs();
    FItemBytes = 0;
    FSpeed = 0;
    Post(index, fpkItemStart, std::int64_t(Item(index).Size));
}

bool TKRFTPEngine::Work(std::uint64_t count)
{
    WaitWhilePaused();
    if (FAbort)
        return false;
    const std::int64_t now = NowMs();
    const std::int64_t ms = now - FItemStartMs;
    if (ms > 0)
        FSpeed = double(count) / 1024.0 / (double(ms) / 1000.0);
    FDoneBytes = FFinishedBytes + count;
    FItemBytes = count;
    // The transfer panel is repainted a few times a second; more calls would only queue up.
    if (now - FLastPostMs >= 50) {
        FLastPostMs = now;
        Post(FIndex, fpkItemBytes, std::int64_t(count));
    }
    return true;
}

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

void TKRFTPEngine::ThreadExecute()
{
    FDoneBytes = 0;
    FFinishedBytes = 0;
    FIndex = 0;
    FSpeed = 0;
    try {
        FClient = MakeRemoteClient(FSite, FSFTPOptions);
        FClient->Connect();
        BuildWorkQueue();
        if (!FAbort) {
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
                const int r = TransferItem(i, flags);
                if (!(answer & feApplyToAll))
                    answer = 0;
                if (r != kExists) {
                    flags = 0;
                    ++i;
                    continue;
                }
                bool newer = false;
                if (!(answer & feApplyToAll))
                    answer = Ask(i, newer, true);
                else if (answer & feOverwriteNewer)
                    Ask(i, newer, false);
                if (answer & feCancel)
                    break;
                flags = answer & ~feApplyToAll;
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
                        flags = 0;
                    } else {
                        flags = feSkip;
                    }
                }
                if (flags & feSkip) {
                    flags = 0;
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
    if (FClient)
        FClient->Disconnect();
    FClient.reset();
    FBusy = false;
    QMetaObject::invokeMethod(
        FContext.get(), [this] {
            if (OnQueueDone)
                OnQueueDone(this);
        },
        Qt::QueuedConnection);
    FWorkerRunning = false;
}

void TKRFTPEngine::RefuseSpecial(TKRFTPQueueItem& item)
{
    item.Refused = true;
    item.Error = QStringLiteral("Not a regular file (a device, a pipe or a socket): not transferred.");
}

void TKRFTPEngine::BuildWorkQueue()
{
    FTotalBytes = 0;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FWork.Clear();
    }
    for (int r = 0; r < FRequests.Count() && !FAbort; ++r) {
        TKRFTPQueueItem item = *FRequests.GetItem(r);
        item.Done = 0;
        item.Error.clear();
        if (item.Direction == 0 && !IsActionableRemoteName(platform::EncodeName(LastName(item.RemotePath))))
            continue;
        if (item.IsFolder) {
            item.Size = 0;
            Append(item);
            if (item.Direction == 1) {
                std::vector<std::pair<dev_t, ino_t>> walked;
                struct stat st {};
                if (::stat(platform::EncodeName(item.LocalPath).constData(), &st) == 0)
                    walked.emplace_back(st.st_dev, st.st_ino);
                AddLocalFolder(item.RemotePath, item.LocalPath, walked);
            } else {
                AddRemoteFolder(item.RemotePath, item.LocalPath);
            }
        } else {
            if (item.Direction == 1) {
                struct stat st {};
                const bool found = ::stat(platform::EncodeName(item.LocalPath).constData(), &st) == 0;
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
                }
            }
            Append(item);
        }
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

void TKRFTPEngine::AddLocalFolder(const QString& remoteFolder, const QString& localFolder, std::vector<std::pair<dev_t, ino_t>>& walked)
{
    DIR* dir = ::opendir(platform::EncodeName(localFolder).constData());
    if (!dir)
        throw ERemoteError(QStringLiteral("Unable to open directory: ") + localFolder, false);
    std::vector<std::pair<QString, struct stat>> entries;
    while (dirent* d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name == "." || name == "..")
            continue;
        // A link is uploaded as what it leads to, a file or a folder; a link that leads nowhere
        // stays a file whose upload then says why it failed.
        struct stat st {};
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
            const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
            if (std::find(walked.begin(), walked.end(), id) != walked.end()) {
                item.Refused = true;
                item.Error = QStringLiteral("A link back into a folder being uploaded: not followed.");
                Append(item);
                continue;
            }
            Append(item);
            walked.push_back(id);
            AddLocalFolder(item.RemotePath, item.LocalPath, walked);
            walked.pop_back();
        } else {
            if (S_ISREG(st.st_mode))
                item.Size = std::uint64_t(st.st_size);
            else if (!S_ISLNK(st.st_mode))
                RefuseSpecial(item);
            Append(item);
        }
    }
}

void TKRFTPEngine::AddRemoteFolder(const QString& remoteFolder, const QString& localFolder)
{
    const QByteArray remote = platform::EncodeName(remoteFolder);
    std::vector<TKRRemoteEntry> folders;
    for (const TKRRemoteEntry& e : FClient->List(remote)) {
        if (FAbort)
            return;
        // A name that could lead out of the local folder, or into another command, is left.
        if (!IsActionableRemoteName(e.Name))
            continue;
        if (e.Type == fitFolder) {
            folders.push_back(e);
            continue;
        }
        TKRFTPQueueItem item;
        item.Direction = 0;
        item.LocalPath = platform::JoinPath(localFolder, platform::DecodeName(e.Name));
        item.RemotePath = platform::DecodeName(CombineUrlPath(remote, e.Name));
        item.Size = e.Size;
        item.RemoteTime = e.ModTime;
        if (e.Type == fitOther) {
            item.Size = 0;
            RefuseSpecial(item);
        }
        Append(item);
    }
    for (const TKRRemoteEntry& e : folders) {
        if (FAbort)
            return;
        TKRFTPQueueItem item;
        item.Direction = 0;
        item.IsFolder = 1;
        item.LocalPath = platform::JoinPath(localFolder, platform::DecodeName(e.Name));
        item.RemotePath = platform::DecodeName(CombineUrlPath(remote, e.Name));
        Append(item);
        AddRemoteFolder(item.RemotePath, item.LocalPath);
    }
}

int TKRFTPEngine::TransferItem(int index, int flags)
{
    TKRFTPQueueItem item;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (index < 0 || index >= FWork.Count())
            return kBadIndex;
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
        if (!FClient->Connected()) {
            FClient->Connect();
        } else {
            FClient->EnsureConnected();
        }
        if (item.Direction == 1 && item.IsFolder) {
            try {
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
            if (flags == 0 && FClient->FileSize(remote) >= 0)
                return kExists;
            WorkBegin(index);
            FClient->Upload(item.LocalPath, remote, (flags & feResume) && !(flags & feOverwrite),
                            [this](std::uint64_t n) { return Work(n); });
            WorkEnd(index);
        } else if (item.IsFolder) {
            struct stat st {};
            const QByteArray local = platform::EncodeName(item.LocalPath);
            if (::mkdir(local.constData(), 0777) != 0 && !(errno == EEXIST && LocalStat(item.LocalPath, st) && S_ISDIR(st.st_mode)))
                throw ERemoteError(QStringLiteral("Unable to create directory: ") + item.LocalPath + ": " +
                                       QString::fromLocal8Bit(std::strerror(errno)), false);
            WorkEnd(index);
        } else {
            struct stat st {};
            if (flags == 0 && LocalStat(item.LocalPath, st))
                return kExists;
            WorkBegin(index);
            FClient->Download(remote, item.LocalPath, (flags & feResume) && !(flags & feOverwrite),
                              [this](std::uint64_t n) { return Work(n); });
            WorkEnd(index);
        }
    } catch (const ERemoteAborted&) {
        fail(QStringLiteral("Transfer aborted."));
        return kCancelled;
    } catch (const ERemoteError& e) {
        fail(e.Message);
    }
    return kDone;
}

int TKRFTPEngine::Ask(int index, bool& newer, bool ask)
{
    const TKRFTPQueueItem item = Item(index);
    TKRFTPConflict c;
    c.Index = index;
    c.Item = item;
    const QByteArray remote = platform::EncodeName(item.RemotePath);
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
        c.IncomingTime = item.RemoteTime ? item.RemoteTime : remoteTime;
    }
    newer = c.IncomingTime > c.ExistingTime;
    if (!ask)
        return 0;
    int answer = feCancel;
    if (FStopping)
        return answer;
    QMetaObject::invokeMethod(
        FContext.get(), [&] {
            if (Questions && !FStopping)
                answer = Questions->AskFileExists(c);
        },
        Qt::BlockingQueuedConnection);
    return answer;
}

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
