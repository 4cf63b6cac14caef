// The file-system layer under the file operations: copying, moving, renaming and identity of
// local files, with errors as the program's Win32 codes.
//
// Every call here is blocking and may run on any thread; paths are absolute local paths.
// Rules kept by every call:
//  - a rename or move never replaces an existing target unless the caller asks for it
//    (RENAME_NOREPLACE, or link + unlink / a check just before the rename where a file system
//    lacks it), so that "target exists" (183) reaches the caller;
//  - a symbolic link is copied and moved as a link, never through it;
//  - a new file or an overwrite is written into an unnamed file of the target folder (O_TMPFILE)
//    that gets its name only when its content, mode and times are complete, so a failure, a
//    cancel or a killed process leaves nothing that looks whole (resuming writes into the user's
//    own partial file); where the file system has no O_TMPFILE a named temporary sibling
//    ".korv-tmp-<pid>-<n>" is written under an flock and removed by the next operation in that
//    folder once its writer is gone;
//  - a replacing copy's new content is on disk before it takes the target's name;
//  - holes of a sparse source stay holes;
//  - a source that changes while it is copied fails the copy (ERROR_SOURCE_CHANGED);
//  - a move across file systems removes its source only once the copy is on disk;
//  - the *At calls act relative to folder descriptors and, given an expected identity, refuse an
//    entry whose (device, inode) or kind is no longer the scanned one (ERROR_ENTRY_CHANGED).
#pragma once

#include "platform/Win32.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <sys/stat.h>
#include <vector>
#include <sys/types.h>

namespace KRFileSys {

// The entry acted on is no longer the one that was scanned (swapped for a link or another file).
constexpr DWORD ERROR_ENTRY_CHANGED = ERROR_CANT_ACCESS_FILE;
// The source was written to while it was copied (its size or modification time at the end of
// the copy are not those of its start): the copy is neither its old nor its new content, so it
// is not kept (a resumed target, the user's own file, stays as far as it got).
constexpr DWORD ERROR_SOURCE_CHANGED = ERROR_FILE_INVALID;

// What identifies a scanned entry: its device, inode and kind (S_IFMT bits).
struct TKRIdentity {
    dev_t Dev = 0;
    ino_t Ino = 0;
    mode_t Type = 0;
    bool operator==(const TKRIdentity&) const = default;
};
TKRIdentity IdentityOf(const struct stat& st);

// What lstat (or stat) tells about one path.
struct TKRStat {
    bool IsDir = false;     // a real folder (with followLinks: also a link to one)
    bool IsLink = false;    // the entry itself is a symbolic link (lstat only)
    bool IsRegular = false;
    quint64 Size = 0;
    FILETIME64 LastWrite = 0;
    std::int64_t MTimeSec = 0;
    long MTimeNsec = 0;
    mode_t Mode = 0;
    dev_t Dev = 0;
    ino_t Ino = 0;
    nlink_t Links = 0;
    uid_t Uid = 0;
    gid_t Gid = 0;
};

// Fills st for the path; 0, or the error (2 when it does not exist).
DWORD GetStat(const QString& path, TKRStat& st, bool followLinks = false);
bool Exists(const QString& path); // the entry exists (a dangling link counts)

// The progress of one file copy: (file size, bytes transferred so far); false cancels the copy,
// which then ends with ERROR_REQUEST_ABORTED (1235).
using TKRCopyProgress = std::function<bool(quint64 fileSize, quint64 transferred)>;

enum TKRCopyMode {
    cmFailIfExists = 0, // an existing target gives 183
    cmReplace = 1,      // the target is replaced once the new content is complete
    cmResume = 2,       // the existing shorter target is completed from the source at its size
    cmFailIfExistsNew = 3, // as cmFailIfExists, in a folder this operation made: the name is not
                           // looked up first (the final link still refuses a taken one)
};

// Copies one file, symbolic link or FIFO (never a folder) with its mode bits and times.
DWORD CopyFile(const QString& src, const QString& dst, TKRCopyMode mode, const TKRCopyProgress& progress);

// The same, relative to folder descriptors; expect (may be null) is the source's scanned identity.
DWORD CopyFileAt(int srcDir, const QByteArray& srcName, const TKRIdentity* expect, int dstDir,
                 const QByteArray& dstName, TKRCopyMode mode, const TKRCopyProgress& progress);

// Opens a folder as the base of the *At calls, following links in the path (the user's own
// path); -1 with errno set on failure.
int OpenFolder(const QString& path);
// Why the user cannot enter a folder (open it and search it): 0 when they can, else the errno.
int EnterFolderError(const QString& path);
// Opens the subfolder name of dir without following a link; with expect, only when it is still
// the scanned folder (else -1 with errno ESTALE).
int OpenSubfolder(int dir, const QByteArray& name, const TKRIdentity* expect = nullptr);
// lstat of name in dir; 0 or the error.
DWORD StatAt(int dir, const QByteArray& name, struct stat& st);
// A folder's descriptor, closed when it goes.
struct DirFd {
    int fd = -1;
    explicit DirFd(int f) : fd(f) {}
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
    ~DirFd();
};
// The parent folder of a source or target path, opened along the user's own path.
struct ParentRef {
    DirFd dir;
    QByteArray name;
    explicit ParentRef(const QString& path);
};
// The names in a folder (without "." and ".."), read before anything in it changes.
std::vector<QByteArray> ReadNames(int dirFd);
// Removes the folders below dirFd, depth first and never through a link, and with deleteFiles
// the files too; 0, or the last error (a folder that still holds something stays).
DWORD RemoveFolderTree(int dirFd, bool deleteFiles);
// A new file name in dir whose content fill writes into fd (an unnamed file, or a locked
// temporary where the file system has none); it takes the name only when fill returned 0, with
// mode less the umask (as open(2) gives it). replace: an existing entry of that name is replaced
// as itself (a link too, never its target); else a taken name gives 183. durable: on disk first.
DWORD WriteNewFileAt(int dir, const QByteArray& name, mode_t mode, bool replace, bool durable, const std::function<DWORD(int fd)>& fill);
// WriteNewFileAt in place of the existing file `old` describes (what fstatat gave for name): the
// new file takes old's mode, and its owner and group where this process may give them; group
// bits are dropped when another group would get them.
DWORD ReplaceFileAt(int dir, const QByteArray& name, const struct stat& old, bool durable,
                    const std::function<DWORD(int fd)>& fill);
// Writes data whole to fd (a write cut short goes on, EINTR is retried); 0 or the error.
DWORD WriteWhole(int fd, const QByteArray& data);
// Removes the temporaries of writers that are gone (killed while writing) from the folder.
void RemoveStaleTemporaries(int dir);
// An unnamed file in dir (O_TMPFILE) opened for writing with the mode; -1 with errno where the
// file system has none (EOPNOTSUPP, EISDIR, EINVAL, ENOENT) or tests turned them off.
int OpenUnnamed(int dir, mode_t mode);
// Gives the unnamed file fd the name in dir, never replacing one; false with errno (EEXIST when
// the name is taken).
bool LinkUnnamed(int fd, int dir, const QByteArray& name);
// Tests only: false makes every write take the named temporary, as on a file system without
// O_TMPFILE.
void SetUnnamedTemporaries(bool on);

// Moves one entry. On the same file system a rename (folders included); across file systems a
// file or link is copied and its source removed only after the copy is complete, while a folder
// gives ERROR_NOT_SAME_DEVICE (17) for the caller to move its contents.
DWORD MoveFile(const QString& src, const QString& dst, TKRCopyMode mode, const TKRCopyProgress& progress);
DWORD MoveFileAt(int srcDir, const QByteArray& srcName, const TKRIdentity* expect, int dstDir,
                 const QByteArray& dstName, TKRCopyMode mode, const TKRCopyProgress& progress);

// A rename that never replaces an existing target (183 when one exists).
DWORD RenameNoReplace(const QString& src, const QString& dst);
DWORD RenameNoReplaceAt(int srcDir, const QByteArray& srcName, int dstDir, const QByteArray& dstName);

DWORD CreateFolder(const QString& path);
// Gives dst the mode bits and times of src (folders after their contents were copied).
DWORD CopyAttributes(const QString& src, const QString& dst);
DWORD DeleteFile(const QString& path);   // unlinks a file or link
DWORD RemoveFolder(const QString& path); // removes an empty folder

// The two paths name the same file (device and inode of the entries themselves).
bool SameFile(const QString& a, const QString& b);
// ancestor is a folder that holds path at any depth, by identity on the real chain of parents
// of path's existing part (links resolved, ".." from there, so a symlinked path or a bind mount
// that shows the folder elsewhere is seen through); a folder is not its own ancestor.
bool IsAncestorFolder(const QString& ancestor, const QString& path);
// The identities of path's existing part and of all its real parents up to "/", nearest first.
std::vector<TKRIdentity> AncestorChain(const QString& path);
// The device of the path, or of its nearest existing parent for a path that does not exist.
dev_t VolumeId(const QString& path);
// The path lies on an optical disc's file system (iso9660, udf).
bool IsOpticalMount(const QString& path);
// The file-system type of the mount that holds the path ("ext4", "tmpfs"...), from mountinfo.
QString MountType(const QString& path);
// The entry name in dir is a mount point: a file system, or a bind mount, is mounted on it.
bool IsMountPointAt(int dir, const QByteArray& name);
// A mount point at or below the folder dir (the folder itself counts), as the mount table names
// it; empty when there is none.
QString MountPointWithin(int dir);
// The mount point that the entry name of dir (at path) is or, for a folder, holds at any depth;
// empty when there is none.
QString MountPointOf(int dir, const QByteArray& name, const QString& path, bool isDir);
// Why path, which is or holds the mount point mp, does not go to a trash.
QString TrashMountRefusalText(const QString& path, const QString& mp);
// The message of a delete that left the mount points it met (at most ten named).
QString MountPointsLeftText(const QStringList& points);

// The read-only, hidden and directory bits of an entry as the program shows them:
// read-only when the user has no write permission by the mode bits, hidden for a dot name,
// reparse point for a symbolic link. INVALID_FILE_ATTRIBUTES when it cannot be read.
DWORD GetAttributes(const QString& path);
// Adds the owner's write permission (clearing "read-only").
DWORD ClearReadOnly(const QString& path);

QByteArray NativePath(const QString& path); // the path's bytes (the lossless name codec)
QString FileNameOf(const QString& path);
QString ParentOf(const QString& path);
// folder + "/" + name without doubling the separator.
QString JoinPath(const QString& folder, const QString& name);

} // namespace KRFileSys
