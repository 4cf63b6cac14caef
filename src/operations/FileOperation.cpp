#include "operations/FileOperation.h"
#include "platform/NameCodec.h"

#include "platform/FileOps.h"
#include "platform/Trash.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace KRFileSys;

namespace {

constexpr quint64 kSameVolumeUnit = 4000; // what one renamed entry counts in the progress
constexpr size_t kShredBlock = 65535;
// A ContentIsFolder mark: an entry whose name cannot be spelled as a path (not valid UTF-8).
constexpr char kUnaddressable = 2;
constexpr DWORD kAttrConfirm = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

bool isDone(int r) { return r >= frFolderReplaced && r <= frDone; }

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
    const bool shred = Flags & fofShred;
    for (qsizetype i = 0; i < SourceList.size() && !Aborted; ++i) {
        const QString& src = SourceList[i];
        TKRStat st;
        const bool known = GetStat(src, st) == ERROR_SUCCESS;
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
        void walk(int dirFd, const QString& path)
        {
            for (const QByteArray& name : readNames(dirFd)) {
                if (op->Aborted)
                    return;
                struct stat st;
                if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                const QString full = JoinPath(path, platform::DecodeName(name));
                if (item && NativePath(FileNameOf(full)) != name) {
                    // Not valid UTF-8: its decoded path names no entry, or another one. A copy
                    // lists it to fail on its own and does not enter a folder of such a name
                    // (a delete works by descriptors and names, so it reaches them).
                    item->Contents << full;
                    item->ContentIsFolder.push_back(kUnaddressable);
                    if (files)
                        ++*files;
                    continue;
                }
                if (S_ISDIR(st.st_mode)) {
                    // Entered only when it can be opened (the access check).
                    DirFd sub(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                    if (sub.fd < 0)
                        continue;
                    if (item) {
                        item->Contents << full;
                        item->ContentIsFolder.push_back(1);
                    }
                    walk(sub.fd, full);
                } else {
                    if (item) {
                        item->Contents << full;
                        item->ContentIsFolder.push_back(0);
                    }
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
    Walker{this, item, files, bytes}.walk(top.fd, folder);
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

        if (wi && wi->SameVolumeMove && isRealFolder(src)) {
            // A folder moved as one rename; when its target has appeared since the preparation,
            // or the rename crosses a mount after all, it is moved file by file instead.
            const DWORD r = RenameNoReplace(src, FLastDestFile);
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
            }
        }
        if (wi && wi->IsFolder) {
            CopyMoveFolder(i);
            if (move && !Aborted && isDone(Results[size_t(i)]) && RemoveFolderTree(src, false) == ERROR_SUCCESS)
                RemoveFolder(src);
        } else {
            CopyMoveFile(i, src, FLastDestFile, true);
        }
    }
}

void TKRFileOperation::CopyMoveFile(int i, const QString& src, QString target, bool topLevel)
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
        ShowError(code);
        if (!IsLast(i) && !AskContinue(src))
            SetAborted(true);
        if (!Aborted)
            AddDoneBytes(itemBytes);
    };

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
        const DWORD r = move ? MoveFile(src, target, TKRCopyMode(mode), progress)
                             : CopyFile(src, target, TKRCopyMode(mode), progress);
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
        const int r = isRealFolder(target) ? DeleteFolder(target, false) : int(DeleteFile(target));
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
        QString name = FileNameOf(target);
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

    if (SameFile(src, target) ? false : IsAncestorFolder(src, target)) {
        // Into itself: the copy would never end and a move is impossible.
        result = ERROR_INVALID_PARAMETER;
        ShowError(ERROR_INVALID_PARAMETER, QStringLiteral("The destination folder is a subfolder of the source folder."));
        if (!IsLast(i) && !AskContinue(src))
            SetAborted(true);
        if (!Aborted) {
            AddDoneBytes(wi->Size);
            DoneFiles += wi->FileCount;
        }
        return;
    }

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
                ShowError(DWORD(result));
                if (!IsLast(i) && !AskContinue(src))
                    SetAborted(true);
                if (!Aborted) {
                    AddDoneBytes(wi->Size);
                    DoneFiles += wi->FileCount - 1;
                }
                return;
            }
            result = frFolderReplaced;
        }
    }

    bool partial = false;
    std::vector<std::pair<QString, QString>> folders; // attributes are given once filled
    if (!Exists(target)) {
        const DWORD r = CreateFolder(target);
        if (r != ERROR_SUCCESS)
            result = int(r); // its files then fail one by one
        else
            folders.emplace_back(src, target);
    }
    if (wi->Contents.isEmpty() && result == frPending && isRealFolder(target))
        result = frDone;
    int own = result;

    // The contents' paths begin with the source folder joined to their names; a source named
    // with a trailing "/" must not lose the separator between the target and those names.
    qsizetype srcLen = src.size();
    while (srcLen > 0 && src[srcLen - 1] == QLatin1Char('/'))
        --srcLen;
    const qsizetype n = wi->Contents.size();
    QString unmade; // a subfolder that could not be made: its contents are not copied
    for (qsizetype j = 0; j < n; ++j) {
        if (Aborted) {
            if (result <= 0)
                result = ERROR_REQUEST_ABORTED;
            break;
        }
        const QString& content = wi->Contents[j];
        const QString t = target + content.mid(srcLen);
        if (!unmade.isEmpty() && content.startsWith(unmade)) {
            // What stands in its place (a link, a file) must not receive them; the folder's
            // error was shown.
            partial = true;
            if (wi->ContentIsFolder[size_t(j)] != 1) {
                ++DoneFiles;
                AddDoneBytes(sizeOf(content));
            }
            continue;
        }
        if (wi->ContentIsFolder[size_t(j)] == kUnaddressable) {
            FLastSrcFile = content;
            UpdateFileLabels();
            partial = true;
            result = ERROR_INVALID_NAME;
            ShowError(ERROR_INVALID_NAME, QStringLiteral("The name is not valid UTF-8 and cannot be copied or moved:\n%1").arg(content));
            if (j != n - 1 && !AskContinue(content)) {
                SetAborted(true);
                break;
            }
            continue;
        }
        if (wi->ContentIsFolder[size_t(j)]) {
            if (isRealFolder(t))
                continue;
            const DWORD r = CreateFolder(t);
            if (r != ERROR_SUCCESS) {
                partial = true;
                result = int(r);
                unmade = content + QLatin1Char('/');
                FLastSrcFile = content;
                FLastDestFile = t;
                ShowError(r);
                if (j != n - 1 && !AskContinue(content)) {
                    SetAborted(true);
                    break;
                }
            } else {
                folders.emplace_back(content, t);
                if (result == frPending)
                    result = own = frDone;
            }
            continue;
        }
        CopyMoveFile(i, content, t, false);
        if (result > 0) {
            if (Aborted)
                break;
            partial = true;
            if (IsLast(i) && j != n - 1 && !AskContinue(content)) {
                SetAborted(true);
                break;
            }
        }
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        CopyAttributes(it->first, it->second);
    if (isDone(result))
        result = own;
    if (result == frPending)
        result = frDone;
    if (partial && !Aborted)
        result = frFolderPartial;
}

DWORD TKRFileOperation::RemoveFolderTree(const QString& folder, bool deleteFiles)
{
    DirFd dir(::open(NativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.fd < 0)
        return ErrnoToWin32(errno);
    DWORD result = ERROR_SUCCESS;
    for (const QByteArray& name : readNames(dir.fd)) {
        struct stat st;
        if (::fstatat(dir.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            result = RemoveFolderTree(JoinPath(folder, platform::DecodeName(name)), deleteFiles);
            if (result == ERROR_SUCCESS && ::unlinkat(dir.fd, name.constData(), AT_REMOVEDIR) != 0)
                result = ErrnoToWin32(errno);
        } else if (deleteFiles && ::unlinkat(dir.fd, name.constData(), 0) != 0) {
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
        int r;
        if (isRealFolder(path)) {
            const quint64 bytesBefore = DoneBytes;
            const int filesBefore = DoneFiles;
            r = DeleteFolder(path, true);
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
            // Through its folder's descriptor, as inside a walk (the shred renames beside it).
            DirFd parent(::open(NativePath(ParentOf(path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            r = parent.fd < 0 ? int(ErrnoToWin32(errno)) : DeleteOneFile(parent.fd, NativePath(FileNameOf(path)), path);
        }
        Results[size_t(i)] = r;
        if (!Aborted && r > 0) {
            if (!(Flags & (fofNoErrorBox | fofRecycle)))
                ShowError(DWORD(r));
            if (!IsLast(i) && !AskContinue(path))
                SetAborted(true);
        }
    }
    // A failed recycle never turns into a permanent delete; what stayed is told once.
    if (!FRecycleFailures.isEmpty() && !(Flags & fofNoErrorBox)) {
        QString text = Win32ErrorText(FRecycleError) + QStringLiteral("\n\nNot sent to the Trash:\n");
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

int TKRFileOperation::DeleteFolder(const QString& path, bool top)
{
    TKRStat st;
    if (const DWORD r = GetStat(path, st))
        return int(r);
    if (st.IsLink) // removed as a link; its target is never entered
        return int(DeleteFile(path));
    DirFd dir(::open(NativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.fd < 0)
        return int(ErrnoToWin32(errno));
    const bool deleting = OperationType == KRFO_DELETE;
    if (deleting) {
        if (ConfirmState != dcAll)
            ConfirmState = 0;
        const DWORD attrs = GetAttributes(path);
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
    return int(RemoveFolder(path));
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
                    const DWORD attrs = GetAttributes(full);
                    if (ConfirmState != dcAll && (attrs & kAttrConfirm))
                        answer = ConfirmState = ConfirmAttrDelete(full, attrs);
                }
                if (answer == dcCancel) {
                    SetAborted(true);
                    result = ERROR_CANCELLED;
                } else if (answer == dcNo) {
                    result = frFolderSkipped;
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

int TKRFileOperation::DeleteOneFile(int dirFd, const QByteArray& name, const QString& path)
{
    FLastSrcFile = path;
    FLastDestFile.clear();
    UpdateFileLabels();
    CallFileEvent(OnBeforeFile);

    if (ConfirmState != dcAll)
        ConfirmState = 0;
    const DWORD attrs = GetAttributes(path);
    const bool shred = Flags & fofShred;
    quint64 size = 0;
    if (shred) {
        struct stat st;
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            size = quint64(st.st_size);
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
        const DWORD r = KRTrash::MoveToTrash(path);
        result = int(r);
        if (r != ERROR_SUCCESS) {
            FRecycleFailures << path;
            FRecycleError = r;
        }
    } else if (shred) {
        result = ShredFile(dirFd, name, path);
    } else {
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
    if (fd < 0 && errno == EACCES && ClearReadOnly(path) == ERROR_SUCCESS)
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
