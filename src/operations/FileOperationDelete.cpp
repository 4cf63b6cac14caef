/*
 * Removes the source items of an operation one by one, by recycling, shredding or plain unlinking,
 * according to the flags. DeleteItems sends folders to RecycleFolder or DeleteFolder and the rest
 * to DeleteOneFile, while DeleteFolderContents recurses through what a folder holds. Names are
 * resolved against an open parent descriptor, and the full path serves for messages, events and
 * exclusion. Result codes above zero are errors that may be shown and followed by a question
 * whether to go on; zero and below pass quietly. ConfirmState, Aborted, FMountsKept and
 * FRecycleFailures are shared by the whole walk, so an answer or failure deep in a tree affects
 * what follows.
 */
#include "operations/FileOperation.h"

#include "operations/FileOperationShared.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "platform/Trash.h"

#include <QHash>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KRFileSys;
using namespace KRFileOpShared;

// --- Delete, recycle, shred -------------------------------------------------------------------

void TKRFileOperation::DeleteItems()
{
    // An earlier "all" answer must not carry over into this run.
    ConfirmState = 0;
    FRecycleFailures.clear();
    for (int i = 0; i < int(SourceList.size()) && !Stopping(); ++i) {
        const QString path = SourceList[i];
        // An entry with a zero Type has no recorded identity, so a null pointer is passed on and
        // the comparisons with the scan are left out.
        const TKRIdentity* scanned = FSourceIds[size_t(i)].Type ? &FSourceIds[size_t(i)] : nullptr;
        // Through its folder's descriptor, as inside a walk (the shred renames beside it), and
        // only while it is the entry that was scanned.
        ParentRef at(path);
        struct stat st;
        int r;
        if (at.dir.fd < 0) {
            // errno still belongs to the failed opening of the parent, so no other call may come
            // between the two.
            r = int(ErrnoToWin32(errno));
        } else if (const DWORD e = StatAt(at.dir.fd, at.name, st)) {
            r = int(e);
        } else if (scanned && IdentityOf(st) != *scanned) {
            r = int(ERROR_ENTRY_CHANGED);
        } else if (S_ISDIR(st.st_mode)) {
            // Taken before the folder is handled, so that afterwards the counters can be raised to
            // the folder's full scanned share, even if parts were skipped or it went to the Trash
            // whole.
            const quint64 bytesBefore = DoneBytes;
            const int filesBefore = DoneFiles;
            // Recycling moves the folder itself, so a top folder that must stay goes through
            // DeleteFolder instead, which recycles its contents entry by entry.
            r = (Flags & fofRecycle) && !(Flags & fofKeepTopFolder) ? RecycleFolder(at.dir.fd, at.name, path, scanned)
                                                                     : DeleteFolder(at.dir.fd, at.name, path, true, scanned);
            const TKRFileWorkItem* wi = WorkItems[size_t(i)].get();
            bool changed = false;
            // Only the shortfall is added. With 100 bytes done before, a folder of 50 and a
            // counter now at 120, FinishedBytes grows by 30 and DoneBytes becomes 150. A counter
            // already at or past the target is never lowered.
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
            // A changed entry is reported even when error boxes are turned off; other errors obey
            // the flags, and recycle failures are gathered for the closing report.
            if (r == int(ERROR_ENTRY_CHANGED))
                ShowError(DWORD(r), path, changedText(path));
            else if (!(Flags & (fofNoErrorBox | fofRecycle)))
                ShowError(DWORD(r), path);
            if (!IsLast(i) && !AskContinue(path))
                SetAborted(true);
        }
    }
    // A failed recycle never turns into a permanent delete; what stayed is told once, each path
    // under the reason it stayed for.
    if (!FRecycleFailures.empty() && !(Flags & fofNoErrorBox)) {
        // QHash has no dependable order, so this list keeps the reasons in the order they first
        // occurred.
        QStringList reasons;
        QHash<QString, QStringList> paths;
        for (const TRecycleFailure& f : FRecycleFailures) {
            const QString why = f.Why.isEmpty() ? Win32ErrorText(f.Code) : f.Why;
            if (!paths.contains(why))
                reasons << why;
            paths[why] << f.Path;
        }
        QStringList parts;
        for (const QString& why : reasons) {
            const QStringList& list = paths[why];
            QString part = why + QStringLiteral("\n\nNot sent to the Trash (left where it is):\n");
            // At most ten paths are listed for a reason: 13 failures give ten lines and "... (3
            // more)".
            part += QStringList(list.mid(0, 10)).join(QLatin1Char('\n'));
            if (list.size() > 10)
                part += QStringLiteral("\n... (%1 more)").arg(list.size() - 10);
            parts << part;
        }
        // One message carries all the reasons, but it can take only one code, that of the latest
        // failure.
        ShowError(FRecycleFailures.back().Code, QString(), parts.join(QStringLiteral("\n\n")));
    }
}

// Callers store the answer in ConfirmState, so the dcAll returned under fofNoAttrConfirm also
// stops later questions. Without a UI nobody can agree, and the answer is cancel.
int TKRFileOperation::ConfirmAttrDelete(const QString& path, DWORD attributes)
{
    if (Flags & fofNoAttrConfirm)
        return dcAll;
    FLastSrcFile = path;
    return UI ? UI->ConfirmAttrDelete(this, path, attributes) : int(dcCancel);
}

// Handles a folder named in parentFd: checks it, empties it through its own descriptor, then
// removes it by name. A null expect leaves out the comparison with the scan; top matters for
// keeping the folder and for which skip code is returned.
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
    // A kept top folder is not removed itself, so it may be a mount point and still be emptied.
    const bool keepTop = top && (Flags & fofKeepTopFolder);
    if (!keepTop && IsMountPointAt(parentFd, name)) {
        // What is mounted there is another file system: it is neither emptied nor unmounted.
        KeepMountPoint(path);
        return top ? frSkipped : frFolderSkipped;
    }
    // The identity just read is handed to the open, so the folder that gets emptied is the one
    // checked above; ESTALE from there is reported as a changed entry.
    const TKRIdentity id = IdentityOf(st);
    DirFd dir(OpenSubfolder(parentFd, name, &id));
    if (dir.fd < 0)
        return errno == ESTALE ? int(ERROR_ENTRY_CHANGED) : int(ErrnoToWin32(errno));
    const bool deleting = OperationType == KRFO_DELETE;
    if (deleting) {
        // A "no" holds for one entry only, while "all" lasts for the rest of the run.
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
    // Anything but success keeps the folder and passes the code up, including skips.
    if (r != ERROR_SUCCESS)
        return r;
    if (keepTop)
        return ERROR_SUCCESS;
    // AT_REMOVEDIR removes only an empty directory, so entries still inside make this fail rather
    // than vanish.
    return ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0 ? int(ERROR_SUCCESS) : int(ErrnoToWin32(errno));
}

int TKRFileOperation::DeleteFolderContents(int dirFd, const QString& folder)
{
    const bool deleting = OperationType == KRFO_DELETE;
    // The names are collected before anything is removed, so deleting entries cannot disturb the
    // listing.
    const std::vector<QByteArray> names = ReadNames(dirFd);
    // Mount points kept at any depth below raise this count. If it was 2 and is 3 after the loop,
    // a result that is no error becomes frFolderPartial, and the callers then leave this folder
    // and its parents in place.
    const qsizetype mountsBefore = FMountsKept.size();
    int result = ERROR_SUCCESS;
    for (size_t k = 0; k < names.size(); ++k) {
        const QByteArray& name = names[k];
        const QString full = JoinPath(folder, platform::DecodeName(name));
        struct stat st;
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            result = int(ErrnoToWin32(errno));
        } else if (S_ISDIR(st.st_mode) && IsMountPointAt(dirFd, name)) {
            KeepMountPoint(full); // another file system: not entered, not removed
            result = frFolderSkipped;
        } else if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if the name has become a symbolic link, so the walk
            // cannot leave the tree through it.
            DirFd sub(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.fd < 0) {
                result = int(ErrnoToWin32(errno));
            } else {
                // Zero means that no question was asked, and the folder is processed.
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
                    // Removed only after its contents succeeded; otherwise the inner code stands
                    // and the subfolder stays.
                    if (result == ERROR_SUCCESS && ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) != 0)
                        result = int(ErrnoToWin32(errno));
                }
            }
        } else if (deleting) {
            result = DeleteOneFile(dirFd, name, full);
        } else if (::unlinkat(dirFd, name.constData(), 0) == 0) {
            result = ERROR_SUCCESS; // Replace Folder of a copy or move: removed plainly, nothing asked
        } else if (errno == EBUSY && IsMountPointAt(dirFd, name)) {
            KeepMountPoint(full); // a file with a bind mount on it
            result = frSkipped;
        } else {
            result = int(ErrnoToWin32(errno));
        }
        // Tested before the error handling, so a cancelled run shows no further error or question.
        if (Aborted)
            break;
        if (result <= 0)
            continue;
        if (!(Flags & (fofNoErrorBox | fofRecycle)))
            ShowError(DWORD(result), full);
        // With no names left there is nothing to continue here; the code goes to the caller, which
        // decides about its own remaining entries.
        if (k + 1 == names.size())
            break;
        if (!AskContinue(full)) {
            SetAborted(true);
            break;
        }
    }
    // A folder that holds a mount point stays, and says so only through that mount point.
    if (FMountsKept.size() > mountsBefore && result <= 0)
        result = frFolderPartial;
    return result;
}

// Processes one entry that is not entered as a folder. OnBeforeFile and OnAfterFile stay paired on
// every return path, so a new early return must call OnAfterFile too.
int TKRFileOperation::DeleteOneFile(int dirFd, const QByteArray& name, const QString& path, const TKRIdentity* expect)
{
    FLastSrcFile = path;
    FLastDestFile.clear();
    UpdateFileLabels();
    CallFileEvent(OnBeforeFile);

    if (ConfirmState != dcAll)
        ConfirmState = 0;
    struct stat st;
    // A failed stat does not end the method: exclusion and recycling still get their turn, and
    // statError is returned only if neither applies.
    const bool known = ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const DWORD statError = known ? DWORD(ERROR_SUCCESS) : ErrnoToWin32(errno);
    const DWORD attrs = known ? attributesOf(st, name) : INVALID_FILE_ATTRIBUTES;
    const bool shred = Flags & fofShred;
    // Shredding counts progress in bytes, and only regular files have any to count; links and
    // special files count as zero.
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
    // Aborted is tested along with the answer, since it may have been set before any question was
    // asked. A refusal or an exclusion comes ahead of every form of removal.
    if (Aborted || ConfirmState == dcCancel) {
        SetAborted(true);
        result = ERROR_CANCELLED;
    } else if (ConfirmState == dcNo) {
        result = frSkipped;
    } else if (ExcludeList.contains(FileNameOf(path), Qt::CaseInsensitive)) {
        result = frExcluded;
    } else if (Flags & fofRecycle) {
        if (known && IsMountPointAt(dirFd, name)) {
            result = int(ERROR_BUSY);
            RecycleFailed(path, ERROR_BUSY, TrashMountRefusalText(path, path));
        } else {
            QString why;
            result = int(KRTrash::MoveToTrashAt(dirFd, name, path, known ? &id : nullptr, nullptr, nullptr, &why));
            if (result != ERROR_SUCCESS && !(expect && result == int(ERROR_ENTRY_CHANGED))) // a changed top entry is told by the caller
                RecycleFailed(path, DWORD(result), why);
        }
    } else if (!known) {
        result = int(statError);
    } else if (shred) {
        result = ShredFile(dirFd, name, path, id);
    } else {
        // unlinkat goes by name, so the identity is compared once more directly before it, after
        // the confirmation may have waited for the user.
        struct stat now;
        if (::fstatat(dirFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || IdentityOf(now) != id)
            result = int(ERROR_ENTRY_CHANGED);
        else
            result = ::unlinkat(dirFd, name.constData(), 0) == 0 ? int(ERROR_SUCCESS) : int(ErrnoToWin32(errno));
    }
    // A file with a file system mounted on it (a bind mount) stays, with what is mounted there.
    if (result == int(ERROR_SHARING_VIOLATION) && !(Flags & fofRecycle) && IsMountPointAt(dirFd, name)) {
        KeepMountPoint(path);
        result = frSkipped;
    }

    if (!Aborted) {
        // Without shredding each file counts as one unit, whatever its outcome. A 4096-byte file
        // skipped in a shred adds 4096, so the bar still reaches its total, while a successful
        // shred adds nothing here.
        if (!shred)
            AddDoneBytes(1);
        else if (result == frSkipped || result == frExcluded || result > 0)
            AddDoneBytes(size);
    }
    CallFileEvent(OnAfterFile);
    return result;
}
