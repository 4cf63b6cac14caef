#include "panels/CalcFolderSize.h"

#include "platform/NameCodec.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_set>

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace {

struct TInodeKey {
    unsigned long long Dev, Ino;
    bool operator==(const TInodeKey&) const = default;
};
struct TInodeHash {
    std::size_t operator()(const TInodeKey& k) const noexcept { return std::hash<unsigned long long>()(k.Ino * 1000003u ^ k.Dev); }
};

struct TLinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// 64 KiB of entries per getdents64 call: a thousand names of common length in one call, and
// the buffer stays in the worker's cache.
constexpr std::size_t kListBuffer = 64 * 1024;
// Subfolders found are handed to the other workers in groups of this many (one lock each).
constexpr std::size_t kPushGroup = 32;
// The workers' nice value above the process's.  Measured with bench_foldersize on 8 loaded
// cores: 0 gave keys a median of 2-8 ms, 4 gave 2-3 ms but the walk 0.43-0.46x du instead of
// 0.26-0.45x; 2 gave 1.7-2.8 ms and 0.26-0.45x.
constexpr int kWorkerNice = 2;

} // namespace

struct TKRCalcFolderSize::TDirHandle {
    int Fd = -1;
    std::string Path;
    TDirHandle(int fd, std::string path) : Fd(fd), Path(std::move(path)) {}
    ~TDirHandle()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

// One folder of a calculation. The totals are summed by every worker that lists a part of it;
// the rest is written under Lock. RootDev is written by the worker of the first task before
// any other task of the job is queued (the queue's lock orders it before their reads).
struct TKRCalcFolderSize::TJob {
    quint64 Generation = 0;
    QString Path;
    std::atomic<bool> Cancelled{false};
    std::atomic<qint64> Pending{1}; // tasks queued or running
    unsigned long long RootDev = 0;
    bool Exists = true;
    std::atomic<quint64> Bytes{0}, Allocated{0};
    std::atomic<qint64> Files{0}, Folders{0};
    std::mutex Lock;
    std::unordered_set<TInodeKey, TInodeHash> Links; // files with more than one link, counted
    int Unreadable = 0;
    std::string FirstUnreadable;
    DWORD FirstError = 0;

    void NoteUnreadable(const std::string& path, int err)
    {
        std::lock_guard<std::mutex> g(Lock);
        if (Unreadable++ == 0) {
            FirstUnreadable = path;
            FirstError = ErrnoToWin32(err);
        }
    }
    TKRFolderSize Result()
    {
        TKRFolderSize r;
        r.Path = Path;
        r.Bytes = Bytes;
        r.Allocated = Allocated;
        r.Files = Files;
        r.Folders = Folders;
        std::lock_guard<std::mutex> g(Lock);
        r.Unreadable = Unreadable;
        r.FirstUnreadable = platform::DecodeName(FirstUnreadable.data(), qsizetype(FirstUnreadable.size()));
        r.FirstError = FirstError;
        return r;
    }
};

TKRCalcFolderSize::TKRCalcFolderSize(int threads)
{
    if (threads <= 0)
        threads = std::clamp(int(std::thread::hardware_concurrency()), 2, 8);
    FThreadCount = threads;
}

TKRCalcFolderSize::~TKRCalcFolderSize()
{
    Stop();
    {
        std::lock_guard<std::mutex> g(FLock);
        FQuit = true;
        FQueue.clear();
    }
    FWake.notify_all();
    FResume.notify_all();
    for (std::thread& t : FWorkers)
        t.join();
    // Only now: a worker may post to the context until it has ended.
    FContext.reset();
}

void TKRCalcFolderSize::EnsureWorkers()
{
    if (!FContext)
        FContext = std::make_unique<QObject>();
    if (!FWorkers.empty())
        return;
    for (int i = 0; i < FThreadCount; ++i)
        FWorkers.emplace_back([this] {
            // A little behind the window's thread: on a busy machine a key pressed during a
            // long walk is painted first.
            errno = 0;
            const int base = ::getpriority(PRIO_PROCESS, 0);
            if (errno == 0)
                (void)::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), std::min(base + kWorkerNice, 19));
            std::vector<char> buffer(kListBuffer);
            WorkerLoop(buffer);
        });
}

void TKRCalcFolderSize::Start()
{
    const QStringList folders = FFolders;
    if (FRunning)
        Stop();
    FFolders = folders;
    ++FGeneration;
    FJobs.clear();
    FStopping = false;
    FOutstanding = int(FFolders.size());
    FRunning = FOutstanding > 0;
    FPaused = !FRunning;
    if (!FRunning)
        return;
    EnsureWorkers();
    {
        std::lock_guard<std::mutex> g(FLock);
        FPauseFlag = false;
        for (const QString& path : FFolders) {
            auto job = std::make_shared<TJob>();
            job->Generation = FGeneration;
            job->Path = path;
            FJobs.push_back(job);
            TTask t;
            t.Job = std::move(job);
            FQueue.push_back(std::move(t)); // behind any subfolder: a started folder ends first
        }
    }
    FWake.notify_all();
}

void TKRCalcFolderSize::Stop()
{
    if (FStopping)
        return;
    FStopping = true;
    {
        std::lock_guard<std::mutex> g(FLock);
        for (const auto& job : FJobs)
            job->Cancelled = true;
        FPauseFlag = false;
        // Queued tasks of stopped folders go now, with the descriptors they hold.
        std::erase_if(FQueue, [](const TTask& t) { return t.Job->Cancelled.load(); });
    }
    FResume.notify_all();
    FJobs.clear();
    FFolders.clear();
    ++FGeneration;
    FOutstanding = 0;
    FRunning = false;
    FPaused = true;
    FStopping = false;
}

void TKRCalcFolderSize::SetPaused(bool paused)
{
    if (paused == FPaused || (!paused && !FRunning))
        return;
    FPaused = paused;
    {
        std::lock_guard<std::mutex> g(FLock);
        FPauseFlag = paused;
    }
    if (!paused)
        FResume.notify_all();
}

bool TKRCalcFolderSize::HoldWhilePaused(const TJob& job)
{
    if (FPauseFlag.load(std::memory_order_relaxed)) {
        std::unique_lock<std::mutex> lk(FLock);
        FResume.wait(lk, [&] { return !FPauseFlag || job.Cancelled || FQuit; });
    }
    return !job.Cancelled.load(std::memory_order_relaxed);
}

void TKRCalcFolderSize::WorkerLoop(std::vector<char>& buffer)
{
    for (;;) {
        TTask t;
        {
            std::unique_lock<std::mutex> lk(FLock);
            FWake.wait(lk, [this] { return FQuit || !FQueue.empty(); });
            if (FQuit)
                return;
            t = std::move(FQueue.front());
            FQueue.pop_front();
        }
        std::shared_ptr<TJob> job = t.Job;
        if (HoldWhilePaused(*job))
            RunTask(t, buffer, nullptr);
        t = TTask();
        Finish(job);
    }
}

void TKRCalcFolderSize::Push(TTask&& task)
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FQueue.push_front(std::move(task));
    }
    FWake.notify_one();
}

void TKRCalcFolderSize::Finish(const std::shared_ptr<TJob>& job)
{
    if (job->Pending.fetch_sub(1) != 1 || job->Cancelled)
        return;
    const TKRFolderSize result = job->Result();
    const quint64 generation = job->Generation;
    const bool exists = job->Exists;
    QMetaObject::invokeMethod(FContext.get(), [this, generation, result, exists] { Deliver(generation, result, exists); },
                              Qt::QueuedConnection);
}

void TKRCalcFolderSize::Deliver(quint64 generation, const TKRFolderSize& result, bool exists)
{
    if (generation != FGeneration || FOutstanding <= 0)
        return; // a folder of a stopped or replaced calculation
    if (--FOutstanding == 0) {
        FRunning = false;
        FPaused = true;
        FJobs.clear();
    }
    // The handler may start, stop or free the calculator: nothing of it is used after this.
    if (exists && OnFolderSize)
        OnFolderSize(this, result);
}

void TKRCalcFolderSize::RunTask(TTask& task, std::vector<char>& buffer, std::deque<TTask>* local)
{
    TJob& job = *task.Job;
    std::string path;
    int fd = -1;
    struct stat st {};
    if (!task.Parent) {
        path = platform::EncodeName(job.Path).toStdString();
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                job.Exists = false;
            else
                job.NoteUnreadable(path, errno);
            return;
        }
        if (::fstat(fd, &st) != 0) {
            job.NoteUnreadable(path, errno);
            ::close(fd);
            return;
        }
        job.RootDev = st.st_dev;
        job.Bytes += quint64(st.st_size);
        job.Allocated += quint64(st.st_blocks) * 512;
    } else {
        path = task.Parent->Path;
        if (path.empty() || path.back() != '/')
            path += '/';
        path += task.Name;
        fd = ::openat(task.Parent->Fd, task.Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT) // a folder removed meanwhile has nothing left to count
                job.NoteUnreadable(path, errno);
            return;
        }
        // Swapped for another folder (or a link) since it was listed: not what was counted.
        if (::fstat(fd, &st) != 0 || st.st_dev != dev_t(task.Dev) || st.st_ino != ino_t(task.Ino)) {
            job.NoteUnreadable(path, ESTALE);
            ::close(fd);
            return;
        }
        task.Parent.reset();
    }
    auto handle = std::make_shared<TDirHandle>(fd, std::move(path));

    quint64 bytes = 0, allocated = 0;
    qint64 files = 0, folders = 0;
    std::vector<TTask> found;
    auto hand = [&] {
        if (local) {
            for (TTask& t : found)
                local->push_front(std::move(t));
        } else if (!found.empty()) {
            {
                std::lock_guard<std::mutex> g(FLock);
                for (TTask& t : found)
                    FQueue.push_front(std::move(t));
            }
            // One waiting worker per folder handed over, never the whole crew for one.
            for (std::size_t i = 0, n = std::min<std::size_t>(found.size(), std::size_t(FThreadCount)); i < n; ++i)
                FWake.notify_one();
        }
        found.clear();
    };
    for (;;) {
        if (!HoldWhilePaused(job))
            break;
        const long n = ::syscall(SYS_getdents64, handle->Fd, buffer.data(), buffer.size());
        if (n < 0) {
            job.NoteUnreadable(handle->Path, errno);
            break;
        }
        if (n == 0)
            break;
        for (long off = 0; off < n;) {
            const auto* d = reinterpret_cast<const TLinuxDirent64*>(buffer.data() + off);
            off += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            struct statx sx {};
            if (::statx(handle->Fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                        STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_BLOCKS, &sx) != 0) {
                if (errno != ENOENT)
                    job.NoteUnreadable(handle->Path + '/' + name, errno);
                continue;
            }
            if (S_ISDIR(sx.stx_mode)) {
                const unsigned long long dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
                const bool mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
                if (mountRoot || dev != job.RootDev)
                    continue; // another mount: not part of this folder's size
                bytes += sx.stx_size;
                allocated += sx.stx_blocks * 512;
                ++folders;
                TTask t;
                t.Job = task.Job;
                t.Parent = handle;
                t.Name = name;
                t.Dev = dev;
                t.Ino = sx.stx_ino;
                job.Pending.fetch_add(1);
                found.push_back(std::move(t));
                if (found.size() >= kPushGroup)
                    hand();
                continue;
            }
            if (sx.stx_nlink > 1) {
                const TInodeKey key{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino};
                std::lock_guard<std::mutex> g(job.Lock);
                if (!job.Links.insert(key).second)
                    continue;
            }
            bytes += sx.stx_size;
            allocated += sx.stx_blocks * 512;
            ++files;
        }
    }
    hand();
    job.Bytes += bytes;
    job.Allocated += allocated;
    job.Files += files;
    job.Folders += folders;
}

TKRFolderSize TKRCalcFolderSize::Measure(const QString& path, const std::atomic<bool>* stop,
                                         const std::function<void(const TKRFolderSize&)>& progress)
{
    TKRCalcFolderSize calc(1);
    std::vector<char> buffer(kListBuffer);
    auto job = std::make_shared<TJob>();
    job->Path = path;
    std::deque<TTask> tasks;
    TTask first;
    first.Job = job;
    tasks.push_back(std::move(first));
    unsigned ran = 0;
    while (!tasks.empty()) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            job->Cancelled = true;
            break;
        }
        TTask t = std::move(tasks.front());
        tasks.pop_front();
        calc.RunTask(t, buffer, &tasks);
        job->Pending.fetch_sub(1);
        if (progress && ++ran % 256 == 0 && job->Exists)
            progress(job->Result());
    }
    if (!job->Exists)
        return TKRFolderSize();
    return job->Result();
}
