#include "operations/FileOperation.h"

#include "operations/FileOperationShared.h"
#include "operations/SmallFileCopier.h"
#include "platform/FileOps.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KRFileSys;
using namespace KRFileOpShared;

namespace {

// Files up to this size are copied side by side (their time is system calls, not bytes), in
// batches of at most this many files.
constexpr quint64 kSmallFile = 64 * 1024;
constexpr qsizetype kSmallBatch = 256;

bool isDone(int r) { return r >= frFolderReplaced && r <= frDone; }

// An error of a copy or move of one entry: where from, where to, then the system's text.
QString copyErrorText(const QString& src, const QString& dst, DWORD code)
{
    return QStringLiteral("\"%1\" -> \"%2\"\n%3").arg(src, dst, Win32ErrorText(code));
}

QString intoItselfText(const QString& src)
{
    return QStringLiteral("\"%1\"\nThe destination folder is a subfolder of the source folder.").arg(src);
}

QString unreadableText(const QString& folder, DWORD code)
{
    return QStringLiteral("The folder cannot be read, so nothing in it is copied:\n%1\n%2").arg(folder, Win32ErrorText(code));
}

quint64 sizeOf(const QString& path)
{
    TKRStat st;
    return GetStat(path, st) == ERROR_SUCCESS && !st.IsDir ? st.Size : 0;
}

// A name the user typed for a copy: one path component.
bool isUsableName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

// --- Copy and move ----------------------------------------------------------------------------

void TKRFileOperation::CopyMoveItems()
{
    FFileAnswer = FFolderAnswer = 0;
    const bool move = OperationType == KRFO_MOVE;
    for (int i = 0; i < int(SourceList.size()) && !Stopping(); ++i) {
        const QString src = SourceList[i];
        FLastSrcFile = src;
        FLastDestFile = (Flags & fofDestPerItem) ? DestList[i] : JoinPath(DestFolder, FileNameOf(src));
        // The mount table is read once per folder the sources come from.
        if (i == 0 || ParentOf(src) != ParentOf(SourceList[i - 1]))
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
            refuse(ERROR_INVALID_PARAMETER, intoItselfText(src));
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
                    refuse(ERROR_INVALID_PARAMETER, intoItselfText(src));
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
    ShowError(code, src, text);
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
        ShowError(code, src, code == ERROR_ENTRY_CHANGED ? changedText(src) : copyErrorText(src, target, code));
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
        else if (!isRealFolder(target))
            r = ::unlinkat(at.dir.fd, at.name.constData(), 0) == 0 ? int(ERROR_SUCCESS) : int(ErrnoToWin32(errno));
        else if (!MountPointOf(at.dir.fd, at.name, target, true).isEmpty())
            r = int(ERROR_BUSY); // a mounted file system is never emptied to make room
        else
            r = DeleteFolder(at.dir.fd, at.name, target, false);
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
        QString name = FreeNameBeside(target);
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

    for (const auto& [at, code] : wi->ContentErrors)
        if (at < 0) {
            // Nothing in it can be reached: no empty copy of it is made.
            result = int(code);
            FailItem(i, src, code, unreadableText(src, code));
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
            ShowError(ERROR_ALREADY_EXISTS, target);
            return;
        }
        if (itemAnswer & feOverwriteNewer) {
            if (result > 0) {
                const QString why = result == int(ERROR_INVALID_PARAMETER)
                    ? QStringLiteral("The folder to be replaced holds the source folder:\n%1").arg(target)
                    : result == int(ERROR_BUSY)
                    ? QStringLiteral("The folder to be replaced is or holds a mount point (another file system is mounted there), "
                                     "so it is left as it is:\n%1").arg(target)
                    : fileErrorText(target, DWORD(result));
                FailItem(i, src, DWORD(result), why);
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
            ShowError(targetError, target);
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
            ShowError(code, content, unreadableText(content, code));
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
                ShowError(err, t, err == ERROR_ENTRY_CHANGED ? changedText(content) : QString());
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
