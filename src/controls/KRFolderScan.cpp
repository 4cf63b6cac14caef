#include "controls/KRFolderScan.h"

#include "platform/NameCodec.h"
#include "platform/ThreadCrew.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

struct TKRFolderScan::TNode {
    QString Name;
    bool Unreadable = false;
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

bool StatNoFollow(int dirFd, const char* name, struct statx& st)
{
    const int flags = AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | (*name ? 0 : AT_EMPTY_PATH);
    return ::statx(dirFd, name, flags, STATX_TYPE | STATX_INO | STATX_MNT_ID, &st) == 0;
}

unsigned long long DeviceOf(const struct statx& st)
{
    return (static_cast<unsigned long long>(st.stx_dev_major) << 32) | st.stx_dev_minor;
}

} // namespace

TKRFolderScan::TKRFolderScan() = default;

TKRFolderScan::~TKRFolderScan()
{
    Stop();
    FWake.notify_all();
    FJob.reset();
}

QString TKRFolderScan::CurrentFolder() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FCurrent;
}

bool TKRFolderScan::Start(const QString& folder, int level, const QString& rootName, const TKRScanOptions& options)
{
    FJob.reset();
    FOptions = options;
    FStop = false;
    FCount = 0;
    FQueue.clear();
    FBusy = 0;
    QByteArray path = platform::EncodeName(folder);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    struct statx st {};
    if (path.isEmpty() || !StatNoFollow(AT_FDCWD, path.constData(), st) || !S_ISDIR(st.stx_mode))
        return false;
    const int probe = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (probe < 0)
        return false;
    ::close(probe);
    FDevice = DeviceOf(st);
    FMountId = (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0;
    FTop = std::make_unique<TNode>();
    FTop->Name = rootName;
    FQueue.push_back(TTask{FTop.get(), path, FDevice, st.stx_ino, level});
    int threads = FOptions.Threads;
    if (threads <= 0)
        threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    FDone = false;
    FRunning = threads;
    FJob.reset(new TJobHolder{platform::TThreadCrew::Shared().Start(threads, [this](int) { Work(); })});
    return true;
}

void TKRFolderScan::Work()
{
    for (;;) {
        std::unique_lock<std::mutex> lock(FLock);
        FWake.wait(lock, [this] { return Stopped() || !FQueue.empty() || FBusy == 0; });
        if (Stopped() || FQueue.empty())
            break;
        TTask task = std::move(FQueue.front());
        FQueue.pop_front();
        ++FBusy;
        lock.unlock();
        List(task);
        lock.lock();
        --FBusy;
        if (FBusy == 0 && FQueue.empty())
            FWake.notify_all();
    }
    FWake.notify_all();
    if (FRunning.fetch_sub(1) == 1)
        FDone.store(true, std::memory_order_release);
}

void TKRFolderScan::List(const TTask& task)
{
    const int fd = ::open(task.Path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        task.Node->Unreadable = true;
        return;
    }
    struct statx self {};
    if (!StatNoFollow(fd, "", self) || DeviceOf(self) != task.Device || self.stx_ino != task.Inode) {
        ::close(fd); // no longer the folder its parent listed
        return;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        task.Node->Unreadable = true;
        return;
    }
    struct Enter {
        TNode* Node;
        unsigned long long Inode;
    };
    std::vector<Enter> enter;
    const int childLevel = task.Level + 1;
    const bool mayEnter = childLevel < TKRTreeItems::MaxLevel && (FOptions.DepthLimit == 0 || childLevel + 1 <= FOptions.DepthLimit);
    while (!Stopped()) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e)
            break;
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
        struct statx st {};
        if (!StatNoFollow(::dirfd(dir), name, st) || !S_ISDIR(st.stx_mode))
            continue;
        QString text = platform::DecodeName(name, qsizetype(len));
        if (!FOptions.Exclude.isEmpty()) {
            const QString full = platform::DecodeName(task.Path) + (task.Path == "/" ? QString() : QStringLiteral("/")) + text;
            if (FOptions.Exclude.contains(full))
                continue;
        }
        auto node = std::make_unique<TNode>();
        node->Name = std::move(text);
        const bool sameMount = DeviceOf(st) == FDevice && (!(st.stx_mask & STATX_MNT_ID) || !FMountId || st.stx_mnt_id == FMountId);
        if (mayEnter && sameMount)
            enter.push_back({node.get(), st.stx_ino});
        task.Node->Kids.push_back(std::move(node));
    }
    ::closedir(dir);
    std::sort(task.Node->Kids.begin(), task.Node->Kids.end(),
              [](const std::unique_ptr<TNode>& a, const std::unique_ptr<TNode>& b) { return CompareTreeNames(a->Name, b->Name) < 0; });
    FCount.fetch_add(int(task.Node->Kids.size()), std::memory_order_relaxed);
    if (Stopped())
        return;
    std::vector<TTask> tasks;
    tasks.reserve(enter.size());
    const bool atRoot = task.Path == "/";
    for (const Enter& e : enter) {
        QByteArray path = task.Path;
        if (!atRoot)
            path += '/';
        path += platform::EncodeName(e.Node->Name);
        tasks.push_back(TTask{e.Node, std::move(path), FDevice, e.Inode, childLevel});
    }
    std::lock_guard<std::mutex> guard(FLock);
    FCurrent = platform::DecodeName(task.Path);
    for (TTask& t : tasks)
        FQueue.push_back(std::move(t));
    if (!tasks.empty())
        FWake.notify_all();
}

void TKRFolderScan::TakeResult(TKRTreeItems& out)
{
    FJob.reset(); // waits for the workers
    TKRTreeUpdate update(&out);
    out.Clear();
    if (!FTop)
        return;
    auto* root = new TKRTreeItem(&out);
    root->Name = FTop->Name;
    root->Unreadable = FTop->Unreadable;
    out.InsertSibling(nullptr, root);
    // Pre-order over the scanned nodes; the two levels below the scanned folder come expanded.
    struct Step {
        TNode* From;
        TKRTreeItem* To;
    };
    std::vector<Step> stack{{FTop.get(), root}};
    while (!stack.empty()) {
        const Step s = stack.back();
        stack.pop_back();
        for (auto& kid : s.From->Kids) {
            auto* node = new TKRTreeItem(&out);
            node->Name = std::move(kid->Name);
            node->Unreadable = kid->Unreadable;
            node->Expanded = s.To->Level < 2;
            if (!out.AddChild(s.To, node)) {
                delete node;
                continue;
            }
            if (!kid->Kids.empty())
                stack.push_back({kid.get(), node});
        }
    }
    FTop.reset();
}

bool TKRFolderScan::Run(const QString& folder, int level, const QString& rootName, const TKRScanOptions& options, TKRTreeItems& out)
{
    if (!Start(folder, level, rootName, options))
        return false;
    TakeResult(out);
    return true;
}
