/*
 * Walks a folder's subtree on several threads and turns what they find into a tree model; a second
 * class loads a cached tree on a worker. Start checks the folder and queues it as the first task.
 * Work takes tasks from the queue, List opens one by its path, and ListOpen descends through open
 * descriptors, putting sub-folders back on the queue when it runs short. FLock covers the queue,
 * the busy count and the current folder, while a node belongs to the one worker that lists it.
 * TakeResult must join the workers before it reads the nodes.
 */
#include "controls/KRFolderScan.h"

#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "platform/SmallFile.h"
#include "platform/ThreadCrew.h"

#include <QStringDecoder>
#include <algorithm>
#include <dirent.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

struct TKRFolderScan::TNode {
    QString Name;
    bool Unreadable = false;
    // Listed to its end, or found unreadable or not to be entered: the scan's last word on it.
    // Written by the one worker that lists the node, read after the workers ended.
    bool Reached = false;
    std::vector<std::unique_ptr<TNode>> Kids;
};

struct TKRFolderScan::TTask {
    TNode* Node;
    QByteArray Path;
    unsigned long long Device;
    unsigned long long Inode;
    int Level;
};

struct TKRFolderScan::TJobHolder {
    platform::TThreadCrew::TJob Job;
};

namespace {

// The record getdents64 fills in.
struct linux_dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

bool StatNoFollow(int dirFd, const char* name, struct statx& st)
{
    // An empty name asks about dirFd itself, which is how Verify checks a folder already open.
    // AT_STATX_DONT_SYNC lets a network file system answer from its cached attributes.
    const int flags = AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | (*name ? 0 : AT_EMPTY_PATH);
    return ::statx(dirFd, name, flags, STATX_TYPE | STATX_INO | STATX_MNT_ID, &st) == 0;
}

unsigned long long DeviceOf(const struct statx& st)
{
    // Major and minor are packed into one number so that devices compare with one test: 8:1
    // becomes (8 << 32) | 1 = 34359738369.
    return (static_cast<unsigned long long>(st.stx_dev_major) << 32) | st.stx_dev_minor;
}

} // namespace

TKRFolderScan::TKRFolderScan() = default;

// The order matters: the stop flag is set first, sleeping workers are woken to see it, and then
// the jobs are waited for while the members they use still exist.
TKRFolderScan::~TKRFolderScan()
{
    Stop();
    FWake.notify_all();
    FJob.reset();
    FFree.reset();
}

QString TKRFolderScan::CurrentFolder() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FCurrent;
}

bool TKRFolderScan::Start(const QString& folder, int level, const QString& rootName, const TKRScanOptions& options)
{
    // Waits for an earlier scan before the plain fields below are overwritten, since its workers
    // read them without a lock.
    FJob.reset();
    FOptions = options;
    FStop = false;
    FCount = 0;
    FQueue.clear();
    FBusy = 0;
    QByteArray path = platform::EncodeName(folder);
    // "/home/a//" becomes "/home/a", while "/" stays. A trailing slash would make the system
    // follow a link despite O_NOFOLLOW, and ListOpen adds its own slash before a child's name.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    struct statx st {};
    if (path.isEmpty() || !StatNoFollow(AT_FDCWD, path.constData(), st) || !S_ISDIR(st.stx_mode))
        return false;
    // Opened just to learn whether it can be, so that false is returned before a worker runs. List
    // opens the folder again by path, and the inode stored in the task ties the two together.
    const int probe = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (probe < 0)
        return false;
    ::close(probe);
    FDevice = DeviceOf(st);
    // 0 means the kernel reported no mount id; Verify then compares the device alone.
    FMountId = (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0;
    FTop = std::make_unique<TNode>();
    FTop->Name = rootName;
    FQueue.push_back(TTask{FTop.get(), path, FDevice, st.stx_ino, level});
    int threads = FOptions.Threads;
    // hardware_concurrency may answer 0 when it does not know, which the clamp turns into 1; 16
    // cores give 8 threads.
    if (threads <= 0)
        threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    // These are set before the crew starts: Work counts FRunning down from the number of threads,
    // and ListOpen reads FThreads and FQueued without the lock.
    FDone = false;
    FThreads = threads;
    FQueued = 1;
    FRunning = threads;
    FJob.reset(new TJobHolder{platform::TThreadCrew::Shared().Start(threads, [this](int) { Work(); })});
    return true;
}

void TKRFolderScan::Work()
{
    for (;;) {
        std::unique_lock<std::mutex> lock(FLock);
        // An empty queue is not yet the end: while FBusy is above 0, a worker still listing may
        // hand out more folders, so the others sleep. Empty queue and FBusy 0 together mean that
        // nothing more can come.
        FWake.wait(lock, [this] { return Stopped() || !FQueue.empty() || FBusy == 0; });
        if (Stopped() || FQueue.empty())
            break;
        TTask task = std::move(FQueue.front());
        FQueue.pop_front();
        FQueued.store(int(FQueue.size()), std::memory_order_relaxed);
        // Counted under the same lock as the pop. Otherwise another worker could see an empty
        // queue with nobody busy and leave too early.
        ++FBusy;
        lock.unlock();
        List(task);
        lock.lock();
        --FBusy;
        if (FBusy == 0 && FQueue.empty())
            FWake.notify_all();
    }
    // Stop wakes nobody by itself, so a worker leaving because of it wakes those still asleep.
    FWake.notify_all();
    // fetch_sub gives the value before the subtraction, so 1 marks the last worker out. The
    // release pairs with the acquire in IsDone, so a thread that sees FDone also sees the finished
    // nodes.
    if (FRunning.fetch_sub(1) == 1)
        FDone.store(true, std::memory_order_release);
}

// Looks at the open descriptor rather than the path, so what is checked is the very folder that
// will be listed, whatever the path names by now.
bool TKRFolderScan::Verify(int fd, const TTask& task) const
{
    struct statx self {};
    if (!StatNoFollow(fd, "", self) || !S_ISDIR(self.stx_mode))
        return false;
    // Another file system or a bind mount: listed, not entered.
    if (DeviceOf(self) != FDevice || ((self.stx_mask & STATX_MNT_ID) && FMountId && self.stx_mnt_id != FMountId))
        return false;
    // No longer the folder its parent listed (swapped meanwhile).
    return task.Inode == 0 || self.stx_ino == task.Inode;
}

// Called without FLock, possibly by several workers at once, so a hook that keeps state has to
// guard it itself.
bool TKRFolderScan::MayList(const QByteArray& path)
{
    if (!FOptions.BeforeList || FOptions.BeforeList(path))
        return true;
    Stop();
    return false;
}

void TKRFolderScan::List(const TTask& task)
{
    if (!MayList(task.Path))
        return;
    const int fd = ::open(task.Path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    task.Node->Reached = true; // unless its listing below is cut short
    if (fd < 0) {
        // Just a refused permission marks the node. A folder that vanished meanwhile stays in the
        // tree as an ordinary one without children.
        task.Node->Unreadable = errno == EACCES || errno == EPERM;
        return;
    }
    if (!Verify(fd, task)) {
        ::close(fd);
        return;
    }
    QByteArray path = task.Path;
    ListOpen(fd, task.Node, task.Level, path, 0);
}

// Lists an open folder (and closes it): its sub-folders become its node's children; each one
// that may be entered is listed here at once through this folder's descriptor, unless the
// queue runs short of work for the other workers, which then get it by its path.
void TKRFolderScan::ListOpen(int fd, TNode* node, int level, QByteArray& path, int inlineDepth)
{
    // Name keeps the raw bytes for openat, beside the decoded text in the node. Node stays valid
    // through the sort below, which moves the owning pointers and not the nodes.
    struct Child {
        TNode* Node;
        unsigned long long Inode;
        QByteArray Name;
    };
    std::vector<Child> enter;
    const int childLevel = level + 1;
    // A child is entered when its own children would still be within the limit. With DepthLimit 3,
    // a folder at level 1 has children at level 2, which are entered; one at level 2 has children
    // at level 3, which are listed and not entered.
    const bool mayEnter = childLevel < TKRTreeItems::MaxLevel && (FOptions.DepthLimit == 0 || childLevel + 1 <= FOptions.DepthLimit);
    // One buffer per nested call lies on the worker's stack. The inline depth ends at 32, so at
    // most 33 of them, a little over 1 MB, and as many open descriptors exist at once in a worker.
    alignas(8) char buffer[32768];
    node->Reached = false;
    for (;;) {
        if (Stopped())
            break;
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) {
            node->Reached = true;
            break;
        }
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct linux_dirent64*>(buffer + at);
            // Moved on before the tests below, so that a skipped record cannot be met again.
            at += e->d_reclen;
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN)
                continue; // files, and links: a link to a folder is not followed
            if (name[0] == '.' && !FOptions.ShowHidden)
                continue;
            const size_t len = strlen(name);
            if (memchr(name, '\n', len) || memchr(name, '\r', len))
                continue; // the cache's lines cannot carry it
            // Some file systems leave the type out, and then the entry itself is asked, without
            // following a link.
            if (e->d_type == DT_UNKNOWN) {
                struct statx st {};
                if (!StatNoFollow(fd, name, st) || !S_ISDIR(st.stx_mode))
                    continue;
            }
            QString text = platform::DecodeName(name, qsizetype(len));
            if (!FOptions.Exclude.isEmpty()) {
                const QString full = platform::DecodeName(path) + (path == "/" ? QString() : QStringLiteral("/")) + text;
                if (FOptions.Exclude.contains(full))
                    continue;
            }
            auto child = std::make_unique<TNode>();
            child->Name = std::move(text);
            child->Reached = !mayEnter; // below the depth limit: listed as all it will be
            if (mayEnter)
                enter.push_back({child.get(), e->d_ino, QByteArray(name, qsizetype(len))});
            node->Kids.push_back(std::move(child));
        }
    }
    // TakeResult appends the children in this order and relies on it.
    std::sort(node->Kids.begin(), node->Kids.end(),
              [](const std::unique_ptr<TNode>& a, const std::unique_ptr<TNode>& b) { return CompareTreeNames(a->Name, b->Name) < 0; });
    const int listed = FCount.fetch_add(int(node->Kids.size()), std::memory_order_relaxed);
    // Published when the count before this folder is a multiple of 256, or for a folder with more
    // than 256 sub-folders, so that the lock is seldom taken: 512 publishes, 513 does not.
    if ((listed & 255) == 0 || node->Kids.size() > 256) {
        const QString current = platform::DecodeName(path);
        std::lock_guard<std::mutex> guard(FLock);
        FCurrent = current;
    }
    // One path buffer serves the whole descent: from "/a/b" (base 4) it grows to "/a/b/c" and is
    // cut back to 4 before the next child.
    const qsizetype base = path.size();
    const bool atRoot = path == "/";
    std::vector<TTask> handOut;
    for (Child& c : enter) {
        if (Stopped())
            break;
        path.truncate(base);
        if (!atRoot)
            path += '/';
        path += c.Name;
        // With 4 threads, children are handed out while fewer than 8 tasks wait. The length may be
        // slightly stale, which affects the balance of work and not the result. Past depth 32
        // sharing is forced, to bound the stack and the open descriptors.
        const bool share = inlineDepth >= 32 || FQueued.load(std::memory_order_relaxed) < FThreads * 2;
        if (share) {
            handOut.push_back(TTask{c.Node, path, FDevice, c.Inode, childLevel});
            continue;
        }
        // Asked here just for folders entered inline; a shared one is asked about in List when its
        // turn comes.
        if (!MayList(path))
            break;
        const int sub = ::openat(fd, c.Name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        c.Node->Reached = true;
        if (sub < 0) {
            c.Node->Unreadable = errno == EACCES || errno == EPERM;
            continue;
        }
        TTask probe{c.Node, {}, FDevice, c.Inode, childLevel};
        if (!Verify(sub, probe)) {
            ::close(sub);
            continue;
        }
        // Takes over sub and closes it. It also sets Reached back to false until the listing has
        // come to its end.
        ListOpen(sub, c.Node, childLevel, path, inlineDepth + 1);
    }
    path.truncate(base);
    ::close(fd);
    if (handOut.empty())
        return;
    // This worker still counts as busy here, so no other can have taken the empty queue for the
    // end before these tasks arrive.
    std::lock_guard<std::mutex> guard(FLock);
    for (TTask& t : handOut)
        FQueue.push_back(std::move(t));
    FQueued.store(int(FQueue.size()), std::memory_order_relaxed);
    FWake.notify_all();
}

void TKRFolderScan::TakeResult(TKRTreeItems& out)
{
    FJob.reset(); // waits for the workers
    TKRTreeUpdate update(&out);
    out.Clear();
    FTopReached = false;
    FUnreachedTop.clear();
    if (!FTop)
        return;
    FTopReached = FTop->Reached;
    // Collected before the loop below moves the names out of the nodes.
    for (const auto& kid : FTop->Kids)
        if (!kid->Reached)
            FUnreachedTop << kid->Name;
    auto* root = new TKRTreeItem(&out);
    root->Name = FTop->Name;
    root->Unreadable = FTop->Unreadable;
    out.InsertSibling(nullptr, root);
    // Pre-order over the scanned nodes; the two levels below the scanned folder come expanded.
    struct Step {
        TNode* From;
        TKRTreeItem* To;
    };
    // An explicit stack instead of recursion, so a deep tree costs heap and not call stack.
    std::vector<Step> stack{{FTop.get(), root}};
    while (!stack.empty()) {
        const Step s = stack.back();
        stack.pop_back();
        for (auto& kid : s.From->Kids) {
            auto* node = new TKRTreeItem(&out);
            node->Name = std::move(kid->Name);
            node->Unreadable = kid->Unreadable;
            node->Expanded = s.To->Level < 2;
            out.AppendChildInOrder(s.To, node); // sorted and unique: one folder's listing
            if (!kid->Kids.empty())
                stack.push_back({kid.get(), node});
        }
    }
    // The scanned nodes are freed on a thread of their own while the caller goes on.
    FFree.reset(new TJobHolder{platform::TThreadCrew::Shared().Start(1, [top = FTop.release()](int) { delete top; })});
}

bool TKRFolderScan::Run(const QString& folder, int level, const QString& rootName, const TKRScanOptions& options, TKRTreeItems& out)
{
    if (!Start(folder, level, rootName, options))
        return false;
    TakeResult(out);
    return true;
}

// --- Exclusion lists and cache reading ---------------------------------------------------------

QStringList ReadTreeExcludes(const QString& file)
{
    QByteArray data;
    if (file.isEmpty() || platform::ReadWholeFile(file, platform::kMaxTextFileSize, data) != ERROR_SUCCESS)
        return {};
    QString text;
    if (data.startsWith("\xFF\xFE"))
        text = QStringDecoder(QStringConverter::Utf16LE).decode(QByteArrayView(data).sliced(2));
    else
        text = QString::fromUtf8(data);
    data.clear();
    QStringList out;
    for (QStringView line : QStringView(text).split(u'\n')) {
        const QStringView t = line.trimmed();
        // Blank lines and others not beginning with "/" are dropped. The trim has already taken
        // off the "\r" of a Windows line end.
        if (t.startsWith(u'/'))
            out << platform::CleanPath(t.toString());
    }
    // Sorted first, so that a duplicate is next to its twin: a long list stays linear.
    out.sort();
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

struct TKRTreeCacheRead::TJobHolder {
    platform::TThreadCrew::TJob Job;
};

TKRTreeCacheRead::TKRTreeCacheRead() = default;

TKRTreeCacheRead::~TKRTreeCacheRead()
{
    Stop();
    FJob.reset();
}

void TKRTreeCacheRead::Start(const QString& cacheFile, const QString& excludeFile, TKRTreeItems* owner)
{
    // The worker owns the fields below while it runs, so an earlier one is waited for before they
    // are reset.
    FJob.reset();
    FCacheFile = cacheFile;
    FExcludeFile = excludeFile;
    FOwner = owner;
    FModel = std::make_unique<TKRTreeItems>();
    FLoaded = false;
    FBadLine = QString();
    FExcludes.clear();
    FStop = false;
    FCount = 0;
    FDone = false;
    FJob.reset(new TJobHolder{platform::TThreadCrew::Shared().Start(1, [this](int) {
        FExcludes = ReadTreeExcludes(FExcludeFile);
        TKRTreeListManager::WaitForPatches(); // the program's own changes are in the file first
        if (!FCacheFile.isEmpty() && !Stopped())
            FLoaded = FModel->LoadFromFile(FCacheFile, &FBadLine, &FStop, &FCount);
        // The nodes name the model that will show them: handing them over costs no walk.
        if (FModel->Root && FOwner && !Stopped()) {
            for (TKRTreeItem* n = FModel->Root; n; n = FModel->GetNext(n))
                n->Owner = FOwner;
        }
        if (Stopped())
            FModel->Clear(); // freed here, not on the thread that waits for nothing now
        FDone.store(true, std::memory_order_release);
    })});
}

bool TKRTreeCacheRead::TakeResult(TKRTreeItems& out, QString* badLine, QStringList* excludes)
{
    FJob.reset(); // waits for the worker
    // FModel is also null once a result was taken, so a second call without a new Start empties
    // out and answers false.
    if (Stopped() || !FModel) {
        FModel.reset();
        TKRTreeUpdate update(&out);
        out.Clear();
        return false;
    }
    if (excludes)
        *excludes = std::move(FExcludes);
    // Null means that no bad line was noted, and the caller's string is then left alone; an empty
    // but non-null one is passed on.
    if (badLine && !FBadLine.isNull())
        *badLine = FBadLine;
    out.TakeTree(*FModel);
    FModel.reset();
    return FLoaded;
}
