#include "operations/FileOperation.h"

#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "platform/Trash.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <dirent.h>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace KRFileSys;

namespace {

constexpr quint64 kSameVolumeUnit = 4000; // what one renamed entry counts in the progress
// Files up to this size are copied side by side (their time is system calls, not bytes), in
// batches of at most this many files.
constexpr quint64 kSmallFile = 64 * 1024;
constexpr qsizetype kSmallBatch = 256;
constexpr unsigned kCopyThreads = 8;
constexpr size_t kShredBlock = 65535;
// A ContentIsFolder mark: a folder of the tree that could not be read.
constexpr char kUnreadable = 2;
const char* const kIntoItself = "The destination folder is a subfolder of the source folder.";
constexpr DWORD kAttrConfirm = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

bool isDone(int r) { return r >= frFolderReplaced && r <= frDone; }

QString changedText(const QString& path)
{
    return QStringLiteral("%1\nhas been replaced since it was looked at (by a link or another entry) and is left alone.").arg(path);
}

TKRIdentity identityOf(const TKRStat& st) { return {st.Dev, st.Ino, mode_t(st.Mode & S_IFMT)}; }

// The attributes the delete confirmation asks about, from the entry itself (never through a link).
DWORD attributesOf(const struct stat& st, const QByteArray& name)
{
    DWORD a = S_ISDIR(st.st_mode) ? DWORD(FILE_ATTRIBUTE_DIRECTORY) : 0;
    if (S_ISLNK(st.st_mode))
        return a | FILE_ATTRIBUTE_REPARSE_POINT | (name.startsWith('.') ? DWORD(FILE_ATTRIBUTE_HIDDEN) : 0);
    if (name.startsWith('.'))
        a |= FILE_ATTRIBUTE_HIDDEN;
    const mode_t w = st.st_uid == geteuid() ? S_IWUSR : st.st_gid == getegid() ? S_IWGRP : S_IWOTH;
    if (!(st.st_mode & w))
        a |= FILE_ATTRIBUTE_READONLY;
    return a;
}

bool isRealFolder(const QString& path)
{
    TKRStat st;
    return GetStat(path, st) == ERROR_SUCCESS && st.IsDir;
}

quint64 sizeOf(const QString& path)
{
    TKRStat st;
    return GetStat(path, st) == ERROR_SUCCESS && !st.IsDir ? st.Size : 0;
}

struct DirFd {
    int fd = -1;
    explicit DirFd(int f) : fd(f) {}
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
    ~DirFd() { if (fd >= 0) ::close(fd); }
};

// The parent folder of a source or target path, opened along the user's own path.
struct ParentRef {
    DirFd dir;
    QByteArray name;
    explicit ParentRef(const QString& path)
        : dir(OpenFolder(ParentOf(path).isEmpty() ? QStringLiteral(".") : ParentOf(path))), name(NativePath(FileNameOf(path))) {}
};

// The names in a folder (without "." and ".."), read before anything in it changes.
std::vector<QByteArray> readNames(int dirFd)
{
    std::vector<QByteArray> names;
    const int dup = ::dup(dirFd);
    if (dup < 0)
        return names;
    DIR* d = ::fdopendir(dup);
    if (!d) {
        ::close(dup);
        return names;
    }
    ::rewinddir(d);
    while (dirent* e = ::readdir(d)) {
        if (qstrcmp(e->d_name, ".") == 0 || qstrcmp(e->d_name, "..") == 0)
            continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

// A name the user typed for a copy: one path component.
bool isUsableName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The name a conflict's Rename proposes: the taken name with " (2)", " (3)", ... before its
// extension (a folder's whole name), the first that nothing in the target's folder holds.
QString freeNameBeside(const QString& target)
{
    const QString folder = ParentOf(target), name = FileNameOf(target);
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool hasExt = dot > 0 && !isRealFolder(target);
    const QString base = hasExt ? name.left(dot) : name, ext = hasExt ? name.mid(dot) : QString();
    for (int n = 2; n < 10000; ++n) {
        const QString candidate = base + QStringLiteral(" (%1)").arg(n) + ext;
        if (!Exists(JoinPath(folder, candidate)))
            return candidate;
    }
    return name;
}

// A random name of eight letters A to Y not yet used in the folder (one more letter while taken).
QByteArray randomSiblingName(int dirFd)
{
    static thread_local std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<int> letter(0, 24);
    QByteArray name;
    for (int i = 0; i < 8; ++i)
        name += char('A' + letter(gen));
    struct stat st;
    while (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        name += char('A' + letter(gen));
    return name;
}

} // namespace

// Small files cost their system calls, not their bytes: a few threads copy them side by side.
// The operation's worker hands out a batch of files of one folder that the operation made itself
// (so no conflict can be asked about), helps with it, and takes the outcomes in the batch's
// order, so results, labels, progress and any question come in the order of a one-by-one copy.
// Nothing here touches the operation: a job only copies and records its outcome.
class TKRSmallFileCopier {
public:
    struct Job {
        QByteArray name;
        TKRIdentity id;
        DWORD result = ERROR_SUCCESS;
        std::atomic<bool> done{false};
    };

    explicit TKRSmallFileCopier(const std::atomic<bool>& aborted) : FAborted(aborted)
    {
        const unsigned n = std::max(2u, std::min(kCopyThreads, std::thread::hardware_concurrency()));
        for (unsigned k = 1; k < n; ++k) // the worker itself is one of them
            FThreads.emplace_back([this] { loop(); });
    }
    ~TKRSmallFileCopier()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FQuit = true;
        }
        FWake.notify_all();
        for (std::thread& t : FThreads)
            t.join();
    }

    // Starts the batch; the descriptors stay open until Finish.
    void Begin(int srcDir, int dstDir, std::vector<Job>* jobs)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FSrc = srcDir;
        FDst = dstDir;
        FJobs = jobs;
        FNext = 0;
        FActive = 0;
        ++FBatch;
        FWake.notify_all();
    }
    // Waits for job k, copying others meanwhile.
    void Wait(size_t k)
    {
        Job& job = (*FJobs)[k];
        while (!job.done.load(std::memory_order_acquire)) {
            if (!runOne())
                job.done.wait(false, std::memory_order_acquire);
        }
    }
    // Waits until no job of the batch runs any more (the rest are left undone).
    void Finish()
    {
        std::unique_lock<std::mutex> lock(FMutex);
        FNext = FJobs ? FJobs->size() : 0;
        FIdle.wait(lock, [&] { return FActive == 0; });
        FJobs = nullptr;
    }

private:
    bool runOne()
    {
        size_t k;
        {
            std::lock_guard<std::mutex> lock(FMutex);
            if (!FJobs || FNext >= FJobs->size())
                return false;
            k = FNext++;
            ++FActive;
        }
        Job& job = (*FJobs)[k];
        job.result = FAborted ? DWORD(ERROR_REQUEST_ABORTED)
                              : CopyFileAt(FSrc, job.name, &job.id, FDst, job.name, cmFailIfExistsNew, {});
        job.done.store(true, std::memory_order_release);
        job.done.notify_all();
        {
            std::lock_guard<std::mutex> lock(FMutex);
            if (--FActive == 0)
                FIdle.notify_all();
        }
        return true;
    }
    void loop()
    {
        unsigned seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(FMutex);
                FWake.wait(lock, [&] { return FQuit || (FBatch != seen && FJobs); });
                if (FQuit)
                    return;
                seen = FBatch;
            }
            while (runOne()) {
            }
        }
    }

    const std::atomic<bool>& FAborted;
    std::vector<std::thread> FThreads;
    std::mutex FMutex;
    std::condition_variable FWake, FIdle;
    bool FQuit = false;
    unsigned FBatch = 0;
    int FSrc = -1, FDst = -1;
    std::vector<Job>* FJobs = nullptr;
    size_t FNext = 0;
    int FActive = 0;
};

QString FreeNameBeside(const QString& target) { return freeNameBeside(target); }

unsigned ConflictDisabledAnswers(const QString& existing, const QString& incoming, bool incomingIsFolder)
{
    unsigned disabled = 0;
    TKRStat ex, in;
    const bool haveEx = GetStat(existing, ex) == ERROR_SUCCESS;
    const bool haveIn = GetStat(incoming, in) == ERROR_SUCCESS;
    if (haveEx && haveIn && ex.Dev == in.Dev && ex.Ino == in.Ino)
        disabled |= feOverwrite | feOverwriteNewer;
    if (incomingIsFolder) {
        if (IsAncestorFolder(existing, incoming))
            disabled |= feOverwriteNewer;
        if (IsAncestorFolder(incoming, existing))
            disabled |= feOverwriteNewer | feOverwrite;
        if (haveEx && !ex.IsDir)
            disabled |= feOverwrite; // nothing to merge into
        disabled |= feResume;
    } else {
        if (haveEx && ex.IsDir)
            disabled |= feOverwrite | feOverwriteNewer;
        // A link put over the file it leads to would leave nothing but a link to itself.
        TKRStat through;
        if (haveEx && haveIn && in.IsLink && GetStat(incoming, through, true) == ERROR_SUCCESS
            && through.Dev == ex.Dev && through.Ino == ex.Ino)
            disabled |= feOverwrite | feOverwriteNewer;
        if (!haveEx || !haveIn || !ex.IsRegular || !in.IsRegular || ex.Size >= in.Size)
            disabled |= feResume;
    }
    return disabled;
}

TKRFileOperation::TKRFileOperation(QObject* owner, TKRNotifyWindow notifyWindow, TKRFileOpUI* ui)
    : TKRBaseOperation(std::move(notifyWindow)), Owner(owner), UI(ui)
{
}

TKRFileOperation::~TKRFileOperation()
{
    if (Worker) {
        Stop();
        // Keeps the main thread's events going: the worker may be waiting in a call to it.
        Worker->WaitFor(-1);
    }
    if (UI)
        UI->CloseProgress(this);
}

void TKRFileOperation::Start()
{
    if (SourceList.isEmpty() || Worker)
        return;
    SetAborted(false);
    // "link/" would make every call act on the folder the link leads to: a source is the entry
    // its name ends in.
    for (QString& src : SourceList)
        while (src.size() > 1 && src.endsWith(QLatin1Char('/')))
            src.chop(1);
    Results.assign(size_t(SourceList.size()), frPending);
    if (!(Flags & fofDestPerItem)) {
        DestList.clear();
        for (qsizetype i = 0; i < SourceList.size(); ++i)
            DestList << QString();
    }
    while (DestList.size() < SourceList.size())
        DestList << QString();
    if (UI)
        UI->ShowProgress(this);
    Worker = std::make_unique<TWYRThread>(true, [](TWYRThread*, void* data) {
        static_cast<TKRFileOperation*>(data)->ThreadExecute();
    }, this);
    Worker->setObjectName(QStringLiteral("file operation"));
    Worker->Start();
}

void TKRFileOperation::Stop()
{
    SetAborted(true);
    if (UI)
        UI->CancelQuestions(this);
}

bool TKRFileOperation::WaitForWorker(int ms)
{
    return !Worker || Worker->WaitFor(ms);
}

void TKRFileOperation::ThreadExecute()
{
    PrepareWork();
    if (!Aborted) {
        if (OperationType == KRFO_COPY || OperationType == KRFO_MOVE)
            CopyMoveItems();
        else if (OperationType == KRFO_DELETE)
            DeleteItems();
    }
    if (PostDone == 1 && NotifyWindow)
        NotifyWindow(WM_OPERATION_DONE, WPARAM(this), LPARAM(OperationType));
}

// --- Preparation ------------------------------------------------------------------------------

void TKRFileOperation::PrepareWork()
{
    std::fill(Results.begin(), Results.end(), int(frPending));
    TotalFiles = DoneFiles = 0;
    TotalBytes = DoneBytes = FinishedBytes = 0;
    GetFileListToWork();
}

void TKRFileOperation::GetFileListToWork()
{
    WorkItems.clear();
    WorkItems.resize(size_t(SourceList.size()));
    FSourceIds.assign(size_t(SourceList.size()), TKRIdentity());
    FCleanedFolders.clear();
    const bool shred = Flags & fofShred;
    for (qsizetype i = 0; i < SourceList.size() && !Aborted; ++i) {
        const QString& src = SourceList[i];
        TKRStat st;
        const bool known = GetStat(src, st) == ERROR_SUCCESS;
        if (known)
            FSourceIds[size_t(i)] = identityOf(st);
        const bool folder = known && st.IsDir; // a link to a folder is handled as a link
        auto& wi = WorkItems[size_t(i)];
        auto collectAsCopy = [&] {
            wi = std::make_unique<TKRFileWorkItem>();
            wi->IsFolder = true;
            CollectFolder(src, wi.get(), &wi->FileCount, &wi->Size);
            TotalBytes += wi->Size;
            TotalFiles += wi->FileCount;
        };
        if (OperationType == KRFO_COPY) {
            if (folder) {
                collectAsCopy();
            } else {
                TotalBytes += known ? st.Size : 0;
                TotalFiles += 1;
            }
        } else if (OperationType == KRFO_MOVE) {
            const QString target = (Flags & fofDestPerItem) ? DestList.value(i) : JoinPath(DestFolder, FileNameOf(src));
            const bool sameVolume = known && VolumeId(ParentOf(target)) == st.Dev;
            if (!sameVolume || (folder && isRealFolder(target))) {
                if (folder) {
                    collectAsCopy(); // moved file by file: across volumes, or merged into the target
                    continue;
                }
            }
            wi = std::make_unique<TKRFileWorkItem>();
            wi->FileCount = 1;
            if (sameVolume) {
                wi->Size = kSameVolumeUnit;
                wi->SameVolumeMove = true;
            } else {
                wi->Size = known ? st.Size : 0;
            }
            TotalBytes += wi->Size;
            TotalFiles += 1;
        } else if (OperationType == KRFO_DELETE) {
            if (folder) {
                wi = std::make_unique<TKRFileWorkItem>();
                wi->IsFolder = true;
                quint64 bytes = 0;
                int files = 0;
                CollectFolder(src, nullptr, &files, &bytes);
                wi->Size = shred ? bytes : quint64(files);
                wi->FileCount = files;
                TotalFiles += files;
                TotalBytes += shred ? bytes : 0;
            } else {
                TotalFiles += 1;
                TotalBytes += shred && known && st.IsRegular ? st.Size : 0;
            }
        }
    }
    if (OperationType == KRFO_DELETE && !shred)
        TotalBytes = quint64(TotalFiles); // a plain delete or a recycle shows progress by files
}

void TKRFileOperation::CollectFolder(const QString& folder, TKRFileWorkItem* item, int* files, quint64* bytes)
{
    // Walks by directory descriptors and never through a link, so a link loop or a link to
    // "/" is an entry of its own, not a way out of the tree.
    struct Walker {
        TKRFileOperation* op;
        TKRFileWorkItem* item;
        int* files;
        quint64* bytes;
        void add(const QString& full, char kind, const struct stat& st)
        {
            item->Contents << full;
            item->ContentIsFolder.push_back(kind);
            item->ContentIds.push_back(IdentityOf(st));
            item->ContentSizes.push_back(S_ISREG(st.st_mode) ? quint64(st.st_size) : 0);
        }
        void walk(int dirFd, const QString& path)
        {
            for (const QByteArray& name : readNames(dirFd)) {
                if (op->Aborted)
                    return;
                struct stat st;
                if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                const QString full = JoinPath(path, platform::DecodeName(name));
                if (S_ISDIR(st.st_mode)) {
                    DirFd sub(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                    if (sub.fd < 0) {
                        // A copy must not end as if it had it all: the folder fails on its own.
                        if (item) {
                            item->ContentErrors.emplace_back(item->Contents.size(), ErrnoToWin32(errno));
                            add(full, kUnreadable, st);
                        }
                        continue;
                    }
                    if (item)
                        add(full, 1, st);
                    walk(sub.fd, full);
                } else {
                    if (item)
                        add(full, 0, st);
                    if (files)
                        ++*files;
                    if (bytes)
                        *bytes += S_ISREG(st.st_mode) ? quint64(st.st_size) : 0;
                }
            }
        }
    };
    DirFd top(::open(NativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (top.fd < 0)
        return;
    struct stat st;
    if (item && ::fstat(top.fd, &st) == 0)
        item->Id = IdentityOf(st);
    Walker{this, item, files, bytes}.walk(top.fd, folder);
}

bool TKRFileOperation::ChangedSinceScan(int i, const QString& path, int dirFd, const QByteArray& name)
{
    const TKRIdentity& scanned = FSourceIds[size_t(i)];
    if (scanned.Type == 0)
        return false; // not there when scanned: the work reports that it is missing
    struct stat st;
    DWORD r;
    if (dirFd >= 0) {
        r = StatAt(dirFd, name, st);
    } else {
        ParentRef at(path);
        r = at.dir.fd < 0 ? ErrnoToWin32(errno) : StatAt(at.dir.fd, at.name, st);
    }
    return r == ERROR_SUCCESS && IdentityOf(st) != scanned;
}

bool TKRFileOperation::IntoItself(int i, const QString& target)
{
    // The real chain of the target's parents, compared by identity with the source folder and
    // with every folder scanned inside it: a symlinked path or a bind mount that shows a folder
    // of the source elsewhere is seen through.
    const std::vector<TKRIdentity> chain = AncestorChain(target);
    const TKRIdentity& src = FSourceIds[size_t(i)];
    const TKRFileWorkItem* wi = WorkItems[size_t(i)].get();
    const bool targetExists = Exists(target);
    for (size_t k = 0; k < chain.size(); ++k) {
        if (k == 0 && targetExists && chain[k] == src)
            continue; // onto itself: the conflict's own answers decide that
        if (chain[k] == src)
            return true;
        if (wi)
            for (size_t j = 0; j < wi->ContentIds.size(); ++j)
                if (wi->ContentIsFolder[j] && wi->ContentIds[j] == chain[k])
                    return true;
    }
    return false;
}

bool TKRFileOperation::HoldsSource(const QString& folder, const QString& src)
{
    // Replacing folder deletes everything in it: it must hold neither the source nor any
    // folder on the source's real chain of parents, however it is reached (a bind mount shows
    // the same folders under another path, with the same identities).
    const std::vector<TKRIdentity> chain = AncestorChain(src);
    auto onChain = [&](const struct stat& st) {
        return std::find(chain.begin(), chain.end(), IdentityOf(st)) != chain.end();
    };
    struct Walker {
        const std::function<bool(const struct stat&)>& hit;
        TKRFileOperation* op;
        bool walk(int dirFd)
        {
            for (const QByteArray& name : readNames(dirFd)) {
                if (op->Aborted)
                    return true;
                struct stat st;
                if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
                    continue;
                if (hit(st))
                    return true;
                DirFd sub(OpenSubfolder(dirFd, name));
                if (sub.fd >= 0 && walk(sub.fd))
                    return true;
            }
            return false;
        }
    };
    DirFd top(::open(NativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (top.fd < 0 || ::fstat(top.fd, &st) != 0)
        return false;
    if (onChain(st))
        return true;
    const std::function<bool(const struct stat&)> hit = onChain;
    return Walker{hit, this}.walk(top.fd);
}

void TKRFileOperation::CleanTargetFolder(int dirFd)
{
    struct stat st;
    if (::fstat(dirFd, &st) != 0)
        return;
    const TKRIdentity id = IdentityOf(st);
    if (std::find(FCleanedFolders.begin(), FCleanedFolders.end(), id) != FCleanedFolders.end())
        return;
    FCleanedFolders.push_back(id);
    RemoveStaleTemporaries(dirFd);
}

// --- User interface steps ---------------------------------------------------------------------

void TKRFileOperation::UpdateFileLabels()
{
    const int remaining = TotalFiles - DoneFiles;
    ++DoneFiles;
    if (UI)
        UI->UpdateFileLabels(this, FLastSrcFile, FLastDestFile, remaining);
}

void TKRFileOperation::UpdateProgressBar()
{
    if (UI && TotalBytes != 0)
        UI->UpdateProgressBar(this, DoneBytes, TotalBytes);
}

void TKRFileOperation::ShowError(DWORD code, const QString& text)
{
    if (UI)
        UI->ShowError(this, code, text.isEmpty() ? Win32ErrorText(code) : text);
}

bool TKRFileOperation::AskContinue(const QString& path)
{
    if (Flags & fofNoContinueAsk)
        return true;
    return UI && UI->AskContinue(this, path);
}

void TKRFileOperation::CallFileEvent(const TKRFileEvent& event)
{
    if (!event)
        return;
    const QString src = FLastSrcFile, dst = FLastDestFile;
    auto call = [&] { event(this, src, dst); };
    if (UI)
        UI->Synchronize(this, call);
    else
        call();
}

bool TKRFileOperation::CopyProgressRoutine(quint64 fileSize, quint64 transferred)
{
    if (transferred > 0) {
        const quint64 old = DoneBytes;
        if (transferred < fileSize) {
            DoneBytes = FinishedBytes + transferred;
        } else {
            FinishedBytes += fileSize;
            DoneBytes = FinishedBytes;
        }
        if (TotalBytes != 0 && DoneBytes * 100 / TotalBytes != old * 100 / TotalBytes)
            UpdateProgressBar();
    }
    return !Aborted;
}

void TKRFileOperation::AddDoneBytes(quint64 bytes)
{
    FinishedBytes += bytes;
    DoneBytes = FinishedBytes;
    UpdateProgressBar();
}

// --- Copy and move ----------------------------------------------------------------------------

void TKRFileOperation::CopyMoveItems()
{
    FFileAnswer = FFolderAnswer = 0;
    const bool move = OperationType == KRFO_MOVE;
    for (int i = 0; i < int(SourceList.size()) && !Stopping(); ++i) {
        const QString src = SourceList[i];
        FLastSrcFile = src;
        FLastDestFile = (Flags & fofDestPerItem) ? DestList[i] : JoinPath(DestFolder, FileNameOf(src));
        FSourceOptical = RemReadOnly && IsOpticalMount(src);
        TKRFileWorkItem* wi = WorkItems[size_t(i)].get();
        const bool folder = FSourceIds[size_t(i)].Type == S_IFDIR;

        auto refuse = [&](DWORD code, const QString& text) {
            UpdateFileLabels();
            Results[size_t(i)] = int(code);
            FailItem(i, src, code, text);
        };
        if (folder && IntoItself(i, FLastDestFile)) {
            // Into itself: the copy would never end and a move is impossible.
            refuse(ERROR_INVALID_PARAMETER, QString::fromLatin1(kIntoItself));
            continue;
        }
        if (ChangedSinceScan(i, src)) {
            refuse(ERROR_ENTRY_CHANGED, changedText(src));
            continue;
        }

        if (wi && wi->SameVolumeMove && folder) {
            // A folder moved as one rename; when its target has appeared since the preparation,
            // or the rename crosses a mount after all, it is moved file by file instead.
            ParentRef s(src), d(FLastDestFile);
            const DWORD r = s.dir.fd < 0 || d.dir.fd < 0
                ? ErrnoToWin32(errno)
                : MoveFileAt(s.dir.fd, s.name, &FSourceIds[size_t(i)], d.dir.fd, d.name, cmFailIfExists, {});
            if (r == ERROR_SUCCESS) {
                UpdateFileLabels();
                Results[size_t(i)] = frDone;
                AddDoneBytes(wi->Size);
                continue;
            }
            if (r == ERROR_ALREADY_EXISTS || r == ERROR_NOT_SAME_DEVICE) {
                const quint64 unit = wi->Size;
                *wi = TKRFileWorkItem();
                wi->IsFolder = true;
                CollectFolder(src, wi, &wi->FileCount, &wi->Size);
                TotalBytes = TotalBytes - unit + wi->Size;
                TotalFiles += wi->FileCount - 1;
                if (wi->Id != FSourceIds[size_t(i)]) {
                    refuse(ERROR_ENTRY_CHANGED, changedText(src));
                    continue;
                }
                // Its folders are known now: a bind mount of one of them may be the target.
                if (IntoItself(i, FLastDestFile)) {
                    refuse(ERROR_INVALID_PARAMETER, QString::fromLatin1(kIntoItself));
                    continue;
                }
            }
        }
        if (wi && wi->IsFolder) {
            CopyMoveFolder(i);
            if (move && !Aborted && isDone(Results[size_t(i)])) {
                // The emptied source tree, as scanned: a folder put in its place stays.
                ParentRef s(src);
                DirFd dir(s.dir.fd < 0 ? -1 : OpenSubfolder(s.dir.fd, s.name, &wi->Id));
                if (dir.fd >= 0 && RemoveFolderTree(dir.fd, false) == ERROR_SUCCESS)
                    ::unlinkat(s.dir.fd, s.name.constData(), AT_REMOVEDIR);
            }
        } else {
            CopyMoveFile(i, src, FLastDestFile, true);
        }
    }
}

void TKRFileOperation::FailItem(int i, const QString& src, DWORD code, const QString& text)
{
    const TKRFileWorkItem* wi = WorkItems[size_t(i)].get();
    ShowError(code, text);
    if (!IsLast(i) && !AskContinue(src))
        SetAborted(true);
    if (!Aborted) {
        AddDoneBytes(wi ? wi->Size : sizeOf(src));
        DoneFiles += wi ? wi->FileCount - 1 : 0;
    }
}

void TKRFileOperation::CopyMoveFile(int i, const QString& src, QString target, bool topLevel, int srcDir,
                                    const TKRIdentity* id, int dstDir)
{
    FLastSrcFile = src;
    FLastDestFile = target;
    UpdateFileLabels();
    CallFileEvent(OnBeforeFile);

    const bool move = OperationType == KRFO_MOVE;
    TKRFileWorkItem* wi = topLevel ? WorkItems[size_t(i)].get() : nullptr;
    // Taken now: after a move the source is gone.
    const quint64 itemBytes = (move && wi && !wi->IsFolder) ? wi->Size : sizeOf(src);
    int& result = Results[size_t(i)];
    unsigned itemAnswer = 0;
    int mode = cmFailIfExists;
    auto progress = [this](quint64 size, quint64 done) { return CopyProgressRoutine(size, done); };
    auto failed = [&](DWORD code) {
        ShowError(code, code == ERROR_ENTRY_CHANGED ? changedText(src) : QString());
        if (!IsLast(i) && !AskContinue(src))
            SetAborted(true);
        if (!Aborted)
            AddDoneBytes(itemBytes);
    };

    // At the top level the folders are the ones the paths name; inside a folder the walk's.
    std::unique_ptr<ParentRef> srcAt, dstAt;
    DWORD openError = ERROR_SUCCESS;
    if (topLevel) {
        srcAt = std::make_unique<ParentRef>(src);
        if (srcAt->dir.fd < 0)
            openError = ErrnoToWin32(errno);
        dstAt = std::make_unique<ParentRef>(target);
        if (dstAt->dir.fd < 0 && openError == ERROR_SUCCESS)
            openError = ErrnoToWin32(errno);
        srcDir = srcAt->dir.fd;
        dstDir = dstAt->dir.fd;
        id = FSourceIds[size_t(i)].Type ? &FSourceIds[size_t(i)] : nullptr;
        if (dstDir >= 0)
            CleanTargetFolder(dstDir);
    }
    const QByteArray srcName = NativePath(FileNameOf(src));

    // Bounded: each pass either ends or follows a fresh answer; a conflict that keeps coming
    // back (a name taken again and again) ends as an error instead of looping.
    for (int pass = 0;; ++pass) {
        if (pass == 50) {
            result = ERROR_ALREADY_EXISTS;
            failed(ERROR_ALREADY_EXISTS);
            break;
        }
        if (Aborted) {
            result = ERROR_REQUEST_ABORTED;
            break;
        }
        const quint64 finishedBefore = FinishedBytes;
        const QByteArray dstName = NativePath(FileNameOf(target));
        const DWORD r = openError ? openError
            : move ? MoveFileAt(srcDir, srcName, id, dstDir, dstName, TKRCopyMode(mode), progress)
                   : CopyFileAt(srcDir, srcName, id, dstDir, dstName, TKRCopyMode(mode), progress);
        if (r == ERROR_SUCCESS) {
            if (FSourceOptical)
                ClearReadOnly(target);
            result = (itemAnswer & feRename) ? frRenamed : (itemAnswer & feOverwrite) ? frOverwritten : frDone;
            if (move && wi && wi->SameVolumeMove)
                AddDoneBytes(wi->Size);
            else if (FinishedBytes == finishedBefore && itemBytes > 0)
                AddDoneBytes(itemBytes); // renamed without copying: nothing was reported
            break;
        }
        if (r == ERROR_ALREADY_EXISTS || r == ERROR_FILE_EXISTS) {
            if (!ResolveExisting(i, src, false, itemAnswer, FFileAnswer, target, topLevel, mode))
                continue;
            if (result > 0)
                failed(DWORD(result));
            break;
        }
        if (r == ERROR_REQUEST_ABORTED) {
            result = ERROR_REQUEST_ABORTED;
            SetAborted(true);
            break;
        }
        result = int(r);
        failed(r);
        break;
    }
    CallFileEvent(OnAfterFile);
}

bool TKRFileOperation::ResolveExisting(int i, const QString& src, bool isFolder, unsigned& itemAnswer,
                                       unsigned& answer, QString& target, bool topLevel, int& copyMode)
{
    int& result = Results[size_t(i)];
    FLastSrcFile = src;
    FLastDestFile = target;
    const unsigned disabled = ConflictDisabledAnswers(target, src, isFolder);
    // A remembered answer is reused only where it is allowed: "Overwrite all" never overwrites
    // a file with itself, "Replace all" never deletes a folder that holds the incoming one.
    if (!(answer & feApplyToAll) || (answer & disabled))
        answer = UI ? UI->AskFileExists(this, src, target, isFolder, disabled) : unsigned(feCancel);
    itemAnswer = answer & ~unsigned(feApplyToAll);
    if (itemAnswer & disabled)
        itemAnswer = feSkip;
    if (itemAnswer == 0)
        itemAnswer = feCancel; // the dialog closed without an answer

    auto countSkipped = [&] {
        TKRFileWorkItem* wi = topLevel ? WorkItems[size_t(i)].get() : nullptr;
        if (wi) {
            AddDoneBytes(wi->Size);
            DoneFiles += wi->FileCount - 1;
        } else {
            AddDoneBytes(sizeOf(src));
        }
    };

    if (!isFolder && (itemAnswer & feOverwriteNewer)) {
        TKRStat s, t;
        const bool newer = GetStat(src, s) == ERROR_SUCCESS && GetStat(target, t) == ERROR_SUCCESS
            && (s.MTimeSec > t.MTimeSec || (s.MTimeSec == t.MTimeSec && s.MTimeNsec > t.MTimeNsec));
        itemAnswer = newer ? feOverwrite : feSkip;
    }
    if (isFolder && (itemAnswer & feOverwriteNewer)) {
        if (HoldsSource(target, src)) {
            // Replacing it would delete the source too (a bind mount, a link to a parent).
            result = ERROR_INVALID_PARAMETER;
            return true;
        }
        ParentRef at(target);
        int r;
        if (at.dir.fd < 0)
            r = int(ErrnoToWin32(errno));
        else if (isRealFolder(target))
            r = DeleteFolder(at.dir.fd, at.name, target, false);
        else
            r = ::unlinkat(at.dir.fd, at.name.constData(), 0) == 0 ? int(ERROR_SUCCESS) : int(ErrnoToWin32(errno));
        if (r > 0)
            result = r;
        return true;
    }
    if (isFolder && (itemAnswer & feOverwrite))
        return true; // merge
    if (itemAnswer & feSkip) {
        result = frSkipped;
        countSkipped();
        return true;
    }
    if (itemAnswer & feOverwrite) {
        copyMode = cmReplace;
        return false;
    }
    if (itemAnswer & feResume) {
        copyMode = cmResume;
        return false;
    }
    if (itemAnswer & feRename) {
        QString name = freeNameBeside(target);
        if (UI && UI->AskNewName(this, name) && isUsableName(name)) {
            target = JoinPath(ParentOf(target), name);
            FLastDestFile = target;
            if (topLevel)
                DestList[i] = target; // a file inside a folder keeps the folder's line
            copyMode = cmFailIfExists;
            return false;
        }
        // A cancelled prompt skips this item and keeps the answer for the next conflict.
        result = frSkipped;
        countSkipped();
        return true;
    }
    SetAborted(true); // feCancel
    return true;
}

void TKRFileOperation::CopyMoveFolder(int i)
{
    const QString src = SourceList[i];
    QString target = FLastDestFile;
    TKRFileWorkItem* wi = WorkItems[size_t(i)].get();
    int& result = Results[size_t(i)];

    if (Exists(target)) {
        unsigned itemAnswer = 0;
        int mode = cmFailIfExists;
        for (int pass = 0; pass < 50; ++pass) {
            const bool done = ResolveExisting(i, src, true, itemAnswer, FFolderAnswer, target, true, mode);
            if (!(itemAnswer & feRename) || done)
                break;
            if (!Exists(target)) {
                result = frRenamed;
                break;
            }
        }
        if (Aborted || (itemAnswer & feCancel))
            return;
        if (result == frSkipped)
            return;
        if ((itemAnswer & feRename) && result != frRenamed) {
            result = ERROR_ALREADY_EXISTS;
            ShowError(ERROR_ALREADY_EXISTS);
            return;
        }
        if (itemAnswer & feOverwriteNewer) {
            if (result > 0) {
                FailItem(i, src, DWORD(result), result == int(ERROR_INVALID_PARAMETER)
                         ? QStringLiteral("The folder to be replaced holds the source folder:\n%1").arg(target) : QString());
                return;
            }
            result = frFolderReplaced;
        }
    }

    bool partial = false;
    bool created = false;
    DWORD targetError = ERROR_SUCCESS;
    if (!Exists(target)) {
        const DWORD r = CreateFolder(target);
        if (r != ERROR_SUCCESS) {
            result = int(r); // its files then fail one by one
            targetError = r;
        } else {
            created = true;
        }
    }
    if (wi->Contents.isEmpty() && result == frPending && isRealFolder(target))
        result = frDone;
    int own = result;

    // The walk holds the folders it is in, on both sides, as descriptors: every entry is reached
    // from the folder that was scanned, never again through a path, and only while it is still
    // the scanned entry.
    struct Level {
        QString path;        // the source folder's path
        DirFd src{-1}, dst{-1};
        bool made = false;   // made by this walk: it gets the source's mode and times when done
        struct stat srcSt {};
    };
    std::vector<std::unique_ptr<Level>> levels;
    auto popLevel = [&] {
        Level& l = *levels.back();
        if (l.made && l.src.fd >= 0 && l.dst.fd >= 0) {
            ::fchmod(l.dst.fd, l.srcSt.st_uid == geteuid() ? (l.srcSt.st_mode & 07777) : (l.srcSt.st_mode & 01777));
            const struct timespec times[2] = {l.srcSt.st_atim, l.srcSt.st_mtim};
            ::futimens(l.dst.fd, times);
        }
        levels.pop_back();
    };
    auto askOn = [&](qsizetype j, qsizetype n, const QString& content) {
        if (j != n - 1 && !AskContinue(content)) {
            SetAborted(true);
            return false;
        }
        return true;
    };

    // The contents' paths begin with the source folder joined to their names; a source named
    // with a trailing "/" must not lose the separator between the target and those names.
    qsizetype srcLen = src.size();
    while (srcLen > 0 && src[srcLen - 1] == QLatin1Char('/'))
        --srcLen;
    {
        auto top = std::make_unique<Level>();
        top->path = src.left(srcLen);
        top->made = created;
        ParentRef s(src);
        top->src.fd = s.dir.fd < 0 ? -1 : OpenSubfolder(s.dir.fd, s.name, &wi->Id);
        if (top->src.fd < 0) {
            const DWORD r = errno == ESTALE || errno == ELOOP || errno == ENOTDIR ? ERROR_ENTRY_CHANGED : ErrnoToWin32(errno);
            result = int(r);
            FailItem(i, src, r, r == ERROR_ENTRY_CHANGED ? changedText(src) : QString());
            return;
        }
        ::fstat(top->src.fd, &top->srcSt);
        if (targetError == ERROR_SUCCESS) {
            ParentRef t(target);
            top->dst.fd = t.dir.fd < 0 ? -1 : OpenSubfolder(t.dir.fd, t.name);
            if (top->dst.fd >= 0 && !created)
                CleanTargetFolder(top->dst.fd);
            if (top->dst.fd < 0)
                targetError = ErrnoToWin32(errno);
        }
        levels.push_back(std::move(top));
    }

    const qsizetype n = wi->Contents.size();
    for (qsizetype j = 0; j < n; ++j) {
        if (Aborted) {
            if (result <= 0)
                result = ERROR_REQUEST_ABORTED;
            break;
        }
        const QString& content = wi->Contents[j];
        const char kind = wi->ContentIsFolder[size_t(j)];
        const TKRIdentity& id = wi->ContentIds[size_t(j)];
        while (levels.size() > 1) {
            const QString& p = levels.back()->path;
            if (content.size() > p.size() && content.startsWith(p) && content[p.size()] == QLatin1Char('/'))
                break;
            popLevel();
        }
        Level& level = *levels.back();
        const QByteArray name = NativePath(content.mid(level.path.size() + 1));
        const QString t = target + content.mid(srcLen);
        auto enterNothing = [&] {
            // A folder whose contents are not reached: what is below it is passed over.
            auto l = std::make_unique<Level>();
            l->path = content;
            levels.push_back(std::move(l));
        };

        if (levels.size() == 1 && targetError != ERROR_SUCCESS) {
            // The target folder could not be made: each of its entries fails with that error.
            if (kind == 1 || kind == kUnreadable) {
                enterNothing();
                continue;
            }
            FLastSrcFile = content;
            FLastDestFile = t;
            UpdateFileLabels();
            partial = true;
            result = int(targetError);
            ShowError(targetError);
            AddDoneBytes(sizeOf(content));
            if (IsLast(i) && !askOn(j, n, content))
                break;
            continue;
        }
        if (level.src.fd < 0 || level.dst.fd < 0) {
            // Below a folder that could not be made or was replaced: its error was shown, and
            // what stands in its place receives nothing.
            partial = true;
            if (kind == 1 || kind == kUnreadable) {
                enterNothing();
            } else {
                ++DoneFiles;
                AddDoneBytes(sizeOf(content));
            }
            continue;
        }
        if (kind == kUnreadable) {
            DWORD code = ERROR_ACCESS_DENIED;
            for (const auto& e : wi->ContentErrors)
                if (e.first == j)
                    code = e.second;
            FLastSrcFile = content;
            FLastDestFile = t;
            partial = true;
            result = int(code);
            ShowError(code, QStringLiteral("The folder cannot be read, so nothing in it is copied:\n%1\n%2").arg(content, Win32ErrorText(code)));
            enterNothing();
            if (!askOn(j, n, content))
                break;
            continue;
        }
        if (kind == 1) {
            auto l = std::make_unique<Level>();
            l->path = content;
            DWORD err = ERROR_SUCCESS;
            if (::mkdirat(level.dst.fd, name.constData(), 0777) == 0)
                l->made = true;
            else if (errno != EEXIST)
                err = ErrnoToWin32(errno);
            if (err == ERROR_SUCCESS) {
                l->dst.fd = OpenSubfolder(level.dst.fd, name);
                if (l->dst.fd < 0)
                    err = l->made ? ErrnoToWin32(errno) : DWORD(ERROR_ALREADY_EXISTS); // a link or a file in its place
                else if (!l->made)
                    CleanTargetFolder(l->dst.fd);
            }
            if (err == ERROR_SUCCESS) {
                l->src.fd = OpenSubfolder(level.src.fd, name, &id);
                if (l->src.fd < 0) {
                    err = ERROR_ENTRY_CHANGED;
                    if (l->made)
                        ::unlinkat(level.dst.fd, name.constData(), AT_REMOVEDIR);
                    l->made = false;
                } else {
                    ::fstat(l->src.fd, &l->srcSt);
                }
            }
            levels.push_back(std::move(l));
            if (err != ERROR_SUCCESS) {
                partial = true;
                result = int(err);
                FLastSrcFile = content;
                FLastDestFile = t;
                ShowError(err, err == ERROR_ENTRY_CHANGED ? changedText(content) : QString());
                if (!askOn(j, n, content))
                    break;
            } else if (result == frPending) {
                result = own = frDone;
            }
            continue;
        }
        if (OperationType == KRFO_COPY && level.made && !OnBeforeFile && !OnAfterFile && id.Type == S_IFREG
            && wi->ContentSizes[size_t(j)] <= kSmallFile) {
            // A run of small files straight in this new folder goes to the copier; their outcomes
            // are then taken one by one, as the one-by-one copy would give them.
            qsizetype end = j;
            while (end < n && end - j < kSmallBatch && wi->ContentIsFolder[size_t(end)] == 0
                   && wi->ContentIds[size_t(end)].Type == S_IFREG && wi->ContentSizes[size_t(end)] <= kSmallFile
                   && wi->Contents[end].lastIndexOf(QLatin1Char('/')) == level.path.size())
                ++end;
            if (end - j >= 2) {
                if (!FCopier)
                    FCopier = std::make_unique<TKRSmallFileCopier>(Aborted);
                std::vector<TKRSmallFileCopier::Job> jobs(size_t(end - j));
                for (qsizetype k = j; k < end; ++k) {
                    jobs[size_t(k - j)].name = NativePath(wi->Contents[k].mid(level.path.size() + 1));
                    jobs[size_t(k - j)].id = wi->ContentIds[size_t(k)];
                }
                FCopier->Begin(level.src.fd, level.dst.fd, &jobs);
                qsizetype k = j;
                for (; k < end; ++k) {
                    FCopier->Wait(size_t(k - j));
                    const DWORD r = jobs[size_t(k - j)].result;
                    const QString& c = wi->Contents[k];
                    const QString ct = target + c.mid(srcLen);
                    if (r == ERROR_REQUEST_ABORTED || Aborted)
                        break;
                    if (r != ERROR_SUCCESS) {
                        // Asked, reported and counted by the one-by-one copy.
                        CopyMoveFile(i, c, ct, false, level.src.fd, &wi->ContentIds[size_t(k)], level.dst.fd);
                    } else {
                        FLastSrcFile = c;
                        FLastDestFile = ct;
                        UpdateFileLabels();
                        if (FSourceOptical)
                            ClearReadOnly(ct);
                        result = frDone;
                        if (const quint64 size = wi->ContentSizes[size_t(k)])
                            CopyProgressRoutine(size, size);
                    }
                    if (result > 0) {
                        if (Aborted)
                            break;
                        partial = true;
                        if (IsLast(i) && !askOn(k, n, c))
                            break;
                    }
                }
                FCopier->Finish();
                if (k < end && Aborted) {
                    // The helpers ran ahead of what was reported: their later files are taken
                    // back, so a cancel leaves what a one-by-one copy would have left.
                    for (qsizetype m = k; m < end; ++m) {
                        const TKRSmallFileCopier::Job& job = jobs[size_t(m - j)];
                        if (job.done.load(std::memory_order_acquire) && job.result == ERROR_SUCCESS)
                            ::unlinkat(level.dst.fd, job.name.constData(), 0);
                    }
                    if (result <= 0)
                        result = ERROR_REQUEST_ABORTED;
                    break;
                }
                j = end - 1;
                continue;
            }
        }
        CopyMoveFile(i, content, t, false, level.src.fd, &id, level.dst.fd);
        if (result > 0) {
            if (Aborted)
                break;
            partial = true;
            if (IsLast(i) && !askOn(j, n, content))
                break;
        }
    }
    while (!levels.empty())
        popLevel();
    if (isDone(result))
        result = own;
    if (result == frPending)
        result = frDone;
    if (partial && !Aborted)
        result = frFolderPartial;
}

DWORD TKRFileOperation::RemoveFolderTree(int dirFd, bool deleteFiles)
{
    DWORD result = ERROR_SUCCESS;
    for (const QByteArray& name : readNames(dirFd)) {
        struct stat st;
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            DirFd sub(OpenSubfolder(dirFd, name));
            result = sub.fd < 0 ? ErrnoToWin32(errno) : RemoveFolderTree(sub.fd, deleteFiles);
            if (result == ERROR_SUCCESS && ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) != 0)
                result = ErrnoToWin32(errno);
        } else if (deleteFiles && ::unlinkat(dirFd, name.constData(), 0) != 0) {
            result = ErrnoToWin32(errno);
        }
    }
    return result;
}

// --- Delete, recycle, shred -------------------------------------------------------------------

void TKRFileOperation::DeleteItems()
{
    ConfirmState = 0;
    FRecycleFailures.clear();
    for (int i = 0; i < int(SourceList.size()) && !Stopping(); ++i) {
        const QString path = SourceList[i];
        const TKRIdentity* scanned = FSourceIds[size_t(i)].Type ? &FSourceIds[size_t(i)] : nullptr;
        // Through its folder's descriptor, as inside a walk (the shred renames beside it), and
        // only while it is the entry that was scanned.
        ParentRef at(path);
        struct stat st;
        int r;
        if (at.dir.fd < 0) {
            r = int(ErrnoToWin32(errno));
        } else if (const DWORD e = StatAt(at.dir.fd, at.name, st)) {
            r = int(e);
        } else if (scanned && IdentityOf(st) != *scanned) {
            r = int(ERROR_ENTRY_CHANGED);
        } else if (S_ISDIR(st.st_mode)) {
            const quint64 bytesBefore = DoneBytes;
            const int filesBefore = DoneFiles;
            r = (Flags & fofRecycle) && !(Flags & fofKeepTopFolder) ? RecycleFolder(at.dir.fd, at.name, path, scanned)
                                                                     : DeleteFolder(at.dir.fd, at.name, path, true, scanned);
            const TKRFileWorkItem* wi = WorkItems[size_t(i)].get();
            bool changed = false;
            if (wi && bytesBefore + wi->Size > DoneBytes) {
                FinishedBytes += bytesBefore + wi->Size - DoneBytes;
                DoneBytes = bytesBefore + wi->Size;
                changed = true;
            }
            if (wi && filesBefore + wi->FileCount > DoneFiles) {
                DoneFiles = filesBefore + wi->FileCount;
                changed = true;
            }
            if (changed)
                UpdateProgressBar();
        } else {
            r = DeleteOneFile(at.dir.fd, at.name, path, scanned);
        }
        Results[size_t(i)] = r;
        if (!Aborted && r > 0) {
            if (r == int(ERROR_ENTRY_CHANGED))
                ShowError(DWORD(r), changedText(path));
            else if (!(Flags & (fofNoErrorBox | fofRecycle)))
                ShowError(DWORD(r));
            if (!IsLast(i) && !AskContinue(path))
                SetAborted(true);
        }
    }
    // A failed recycle never turns into a permanent delete; what stayed is told once.
    if (!FRecycleFailures.isEmpty() && !(Flags & fofNoErrorBox)) {
        QString text = (FRecycleWhy.isEmpty() ? Win32ErrorText(FRecycleError) : FRecycleWhy)
            + QStringLiteral("\n\nNot sent to the Trash (left where it is):\n");
        text += QStringList(FRecycleFailures.mid(0, 10)).join(QLatin1Char('\n'));
        if (FRecycleFailures.size() > 10)
            text += QStringLiteral("\n... (%1 more)").arg(FRecycleFailures.size() - 10);
        ShowError(FRecycleError, text);
    }
}

int TKRFileOperation::ConfirmAttrDelete(const QString& path, DWORD attributes)
{
    if (Flags & fofNoAttrConfirm)
        return dcAll;
    FLastSrcFile = path;
    return UI ? UI->ConfirmAttrDelete(this, path, attributes) : int(dcCancel);
}

int TKRFileOperation::DeleteFolder(int parentFd, const QByteArray& name, const QString& path, bool top,
                                   const TKRIdentity* expect)
{
    struct stat st;
    if (const DWORD r = StatAt(parentFd, name, st))
        return int(r);
    if (expect && IdentityOf(st) != *expect)
        return int(ERROR_ENTRY_CHANGED);
    if (S_ISLNK(st.st_mode)) // removed as a link; its target is never entered
        return ::unlinkat(parentFd, name.constData(), 0) == 0 ? int(ERROR_SUCCESS) : int(ErrnoToWin32(errno));
    const TKRIdentity id = IdentityOf(st);
    DirFd dir(OpenSubfolder(parentFd, name, &id));
    if (dir.fd < 0)
        return errno == ESTALE ? int(ERROR_ENTRY_CHANGED) : int(ErrnoToWin32(errno));
    const bool deleting = OperationType == KRFO_DELETE;
    if (deleting) {
        if (ConfirmState != dcAll)
            ConfirmState = 0;
        const DWORD attrs = attributesOf(st, name);
        if (ConfirmState != dcAll && (attrs & kAttrConfirm)) {
            ConfirmState = ConfirmAttrDelete(path, attrs);
            if (ConfirmState == dcCancel) {
                SetAborted(true);
                return frPending;
            }
            if (ConfirmState == dcNo)
                return frSkipped;
        }
    }
    const int r = DeleteFolderContents(dir.fd, path);
    if (r != ERROR_SUCCESS)
        return r;
    if (top && (Flags & fofKeepTopFolder))
        return ERROR_SUCCESS;
    return ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0 ? int(ERROR_SUCCESS) : int(ErrnoToWin32(errno));
}

int TKRFileOperation::RecycleFolder(int parentFd, const QByteArray& name, const QString& path, const TKRIdentity* expect,
                                    bool asked)
{
    FLastSrcFile = path;
    FLastDestFile.clear();
    const int filesBefore = DoneFiles;
    UpdateFileLabels();
    DoneFiles = filesBefore; // the folder is no file: what it holds is counted once it is gone
    CallFileEvent(OnBeforeFile);
    struct stat st;
    int result = int(StatAt(parentFd, name, st));
    const TKRIdentity id = result == ERROR_SUCCESS ? IdentityOf(st) : TKRIdentity();
    if (result == ERROR_SUCCESS && expect && id != *expect)
        result = int(ERROR_ENTRY_CHANGED);
    if (result == ERROR_SUCCESS && !asked) {
        if (ConfirmState != dcAll)
            ConfirmState = 0;
        const DWORD attrs = attributesOf(st, name);
        if (ConfirmState != dcAll && (attrs & kAttrConfirm))
            ConfirmState = ConfirmAttrDelete(path, attrs);
        if (ConfirmState == dcCancel) {
            SetAborted(true);
            result = frPending;
        } else if (ConfirmState == dcNo) {
            result = frSkipped;
        }
    }
    if (result == ERROR_SUCCESS && Aborted)
        result = int(ERROR_CANCELLED);
    if (result == ERROR_SUCCESS) {
        // Only the entry looked at goes (one swapped in for it since stays), in one rename.
        QString why;
        result = int(KRTrash::MoveToTrashAt(parentFd, name, path, &id, nullptr, nullptr, &why));
        // A top entry that changed is told on its own by the caller.
        if (result != ERROR_SUCCESS && !(expect && result == int(ERROR_ENTRY_CHANGED))) {
            FRecycleFailures << path;
            FRecycleError = DWORD(result);
            FRecycleWhy = why;
        }
    }
    CallFileEvent(OnAfterFile);
    return result;
}

int TKRFileOperation::DeleteFolderContents(int dirFd, const QString& folder)
{
    const bool deleting = OperationType == KRFO_DELETE;
    const std::vector<QByteArray> names = readNames(dirFd);
    int result = ERROR_SUCCESS;
    for (size_t k = 0; k < names.size(); ++k) {
        const QByteArray& name = names[k];
        const QString full = JoinPath(folder, platform::DecodeName(name));
        struct stat st;
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            result = int(ErrnoToWin32(errno));
        } else if (S_ISDIR(st.st_mode)) {
            DirFd sub(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.fd < 0) {
                result = int(ErrnoToWin32(errno));
            } else {
                int answer = 0;
                if (deleting) {
                    if (ConfirmState != dcAll)
                        ConfirmState = 0;
                    const DWORD attrs = attributesOf(st, name);
                    if (ConfirmState != dcAll && (attrs & kAttrConfirm))
                        answer = ConfirmState = ConfirmAttrDelete(full, attrs);
                }
                if (answer == dcCancel) {
                    SetAborted(true);
                    result = ERROR_CANCELLED;
                } else if (answer == dcNo) {
                    result = frFolderSkipped;
                } else if (deleting && (Flags & fofRecycle)) {
                    result = RecycleFolder(dirFd, name, full, nullptr, true); // whole, as it is
                } else {
                    result = DeleteFolderContents(sub.fd, full);
                    if (result == ERROR_SUCCESS && ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) != 0)
                        result = int(ErrnoToWin32(errno));
                }
            }
        } else if (deleting) {
            result = DeleteOneFile(dirFd, name, full);
        } else {
            // Replace Folder of a copy or move: removed plainly, nothing asked.
            result = ::unlinkat(dirFd, name.constData(), 0) == 0 ? int(ERROR_SUCCESS) : int(ErrnoToWin32(errno));
        }
        if (Aborted)
            break;
        if (result <= 0)
            continue;
        if (!(Flags & (fofNoErrorBox | fofRecycle)))
            ShowError(DWORD(result));
        if (k + 1 == names.size())
            break;
        if (!AskContinue(full)) {
            SetAborted(true);
            break;
        }
    }
    return result;
}

int TKRFileOperation::DeleteOneFile(int dirFd, const QByteArray& name, const QString& path, const TKRIdentity* expect)
{
    FLastSrcFile = path;
    FLastDestFile.clear();
    UpdateFileLabels();
    CallFileEvent(OnBeforeFile);

    if (ConfirmState != dcAll)
        ConfirmState = 0;
    struct stat st;
    const bool known = ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const DWORD attrs = known ? attributesOf(st, name) : INVALID_FILE_ATTRIBUTES;
    const bool shred = Flags & fofShred;
    const quint64 size = shred && known && S_ISREG(st.st_mode) ? quint64(st.st_size) : 0;
    // What is acted on below is this entry: one swapped in for it since is left alone.
    const TKRIdentity id = known ? IdentityOf(st) : TKRIdentity();
    if (known && expect && id != *expect) {
        CallFileEvent(OnAfterFile);
        return int(ERROR_ENTRY_CHANGED);
    }
    if (OperationType == KRFO_DELETE && ConfirmState != dcAll && attrs != INVALID_FILE_ATTRIBUTES && (attrs & kAttrConfirm))
        ConfirmState = ConfirmAttrDelete(path, attrs);

    int result;
    if (Aborted || ConfirmState == dcCancel) {
        SetAborted(true);
        result = ERROR_CANCELLED;
    } else if (ConfirmState == dcNo) {
        result = frSkipped;
    } else if (ExcludeList.contains(FileNameOf(path), Qt::CaseInsensitive)) {
        result = frExcluded;
    } else if (Flags & fofRecycle) {
        QString why;
        const DWORD r = KRTrash::MoveToTrashAt(dirFd, name, path, known ? &id : nullptr, nullptr, nullptr, &why);
        result = int(r);
        if (r != ERROR_SUCCESS && !(expect && r == ERROR_ENTRY_CHANGED)) { // a changed top entry is told by the caller
            FRecycleFailures << path;
            FRecycleError = r;
            FRecycleWhy = why;
        }
    } else if (shred) {
        result = ShredFile(dirFd, name, path);
    } else {
        struct stat now;
        if (known && (::fstatat(dirFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || IdentityOf(now) != id))
            result = int(ERROR_ENTRY_CHANGED);
        else
            result = ::unlinkat(dirFd, name.constData(), 0) == 0 ? int(ERROR_SUCCESS) : int(ErrnoToWin32(errno));
    }

    if (!Aborted) {
        if (!shred)
            AddDoneBytes(1);
        else if (result == frSkipped || result == frExcluded || result > 0)
            AddDoneBytes(size);
    }
    CallFileEvent(OnAfterFile);
    return result;
}

int TKRFileOperation::ShredFile(int dirFd, const QByteArray& name, const QString& path)
{
    auto unlinkName = [&](const QByteArray& n) {
        return ::unlinkat(dirFd, n.constData(), 0) == 0 ? int(ERROR_SUCCESS) : int(ErrnoToWin32(errno));
    };
    int fd = ::openat(dirFd, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat before;
    if (fd < 0 && errno == EACCES && ::fstatat(dirFd, name.constData(), &before, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(before.st_mode) && ::fchmodat(dirFd, name.constData(), (before.st_mode & 07777) | S_IWUSR, 0) == 0)
        fd = ::openat(dirFd, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            return unlinkName(name); // a link: only the link goes, never what it points to
        return int(ErrnoToWin32(errno)); // not shredded, so it stays
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int r = int(ErrnoToWin32(errno));
        ::close(fd);
        return r;
    }
    if (!S_ISREG(st.st_mode)) { // a FIFO or a device holds no data of its own
        ::close(fd);
        return unlinkName(name);
    }
    const quint64 size = quint64(st.st_size);
    const size_t chunk = size >= kShredBlock ? kShredBlock : size_t(size);
    const std::vector<char> zeros(kShredBlock, 0);
    quint64 written = 0;
    int result = ERROR_SUCCESS;
    while (written < size) {
        const ssize_t n = ::write(fd, zeros.data(), chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result = int(ErrnoToWin32(errno));
            break;
        }
        written += quint64(n);
        CopyProgressRoutine(size, std::min(written, size));
        if (Aborted) {
            result = ERROR_CANCELLED;
            break;
        }
    }
    if (result == ERROR_SUCCESS && ::fsync(fd) != 0)
        result = int(ErrnoToWin32(errno));
    if (result == ERROR_SUCCESS && ::ftruncate(fd, 0) != 0)
        result = int(ErrnoToWin32(errno));
    ::close(fd);
    if (result != ERROR_SUCCESS)
        return result; // a failed or cancelled shred leaves the file where it is
    const QByteArray hidden = randomSiblingName(dirFd);
    if (::renameat2(dirFd, name.constData(), dirFd, hidden.constData(), RENAME_NOREPLACE) == 0)
        return unlinkName(hidden);
    return unlinkName(name);
}
