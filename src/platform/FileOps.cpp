#include "platform/FileOps.h"
#include "platform/NameCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <signal.h>
#include <sys/file.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace KRFileSys {

namespace {

// copy_file_range is asked for this much at a time, so that a cancel is seen and the progress
// moves during a large file; on ext4 8 MiB chunks run at the same speed as one unbounded call
// (bench_copy, 1 GiB file).
constexpr size_t kCopyChunk = 8u << 20;
// The read/write fallback (another file system type, or one without copy_file_range) uses a
// 1 MiB buffer: beyond 256 KiB the figures stop improving, below it they drop.
constexpr size_t kBufferSize = 1u << 20;

DWORD lastError() { return ErrnoToWin32(errno); }

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { if (fd >= 0) ::close(fd); }
    int release() { return std::exchange(fd, -1); }
};

void fillStat(const struct stat& s, TKRStat& st)
{
    st.IsDir = S_ISDIR(s.st_mode);
    st.IsLink = S_ISLNK(s.st_mode);
    st.IsRegular = S_ISREG(s.st_mode);
    st.Size = quint64(s.st_size);
    st.MTimeSec = s.st_mtim.tv_sec;
    st.MTimeNsec = s.st_mtim.tv_nsec;
    st.LastWrite = UnixToFileTime(s.st_mtim.tv_sec, s.st_mtim.tv_nsec);
    st.Mode = s.st_mode;
    st.Dev = s.st_dev;
    st.Ino = s.st_ino;
    st.Links = s.st_nlink;
    st.Uid = s.st_uid;
    st.Gid = s.st_gid;
}

// Mode bits a copy may carry: set-id bits only when the copy keeps the source's owner (asked
// only for such a file: most files cost no call for it).
mode_t copyableMode(const struct stat& s)
{
    return (s.st_mode & 06000) && s.st_uid != geteuid() ? (s.st_mode & 01777) : (s.st_mode & 07777);
}

std::atomic<bool> gUnnamedTemporaries{true};

// The process's umask, read once (umask(2) cannot be read without being set, which would race
// with other threads); -1 when unknown.
int processUmask()
{
    static const int mask = [] {
        QFile f(QStringLiteral("/proc/self/status"));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const int m = line.mid(6).trimmed().toInt(&ok, 8);
                return ok ? m : -1;
            }
        return -1;
    }();
    return mask;
}

constexpr char kTempPrefix[] = ".korv-tmp-";

// A free-looking name for a named temporary: the writer's pid (so that a later operation can
// tell whether the writer still runs) and a random part.
QByteArray tempName()
{
    return QByteArray(kTempPrefix) + QByteArray::number(qint64(::getpid())) + '-'
        + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

bool sameIdentity(const struct stat& st, const TKRIdentity* expect)
{
    return !expect || (st.st_dev == expect->Dev && st.st_ino == expect->Ino && (st.st_mode & S_IFMT) == expect->Type);
}

// On ext4 the blocks of a file copied in more than one chunk are reserved in one call before the
// copy. Its delayed allocation then has nothing to do per block, which took a quarter of a 1 GiB
// copy's time once writeback ran beside it (0.27 s against 0.36 s for 1 GiB). The reservation
// keeps the file's size, so a source that shrinks while copied still gives its real length; the
// blocks it reserved past the end the copy reached are given back when the copy ends, whatever
// the result, since a resumed target is the user's own file and stays after a failure. Where the
// reservation fails (no room, no support) the copy runs as it would without it, and the write
// itself tells whether there is room.
class TReservation {
public:
    TReservation(int out, quint64 from, quint64 to) : m_out(out), m_end(to)
    {
        struct statfs fs;
        m_tried = to > from && to - from > kCopyChunk && ::fstatfs(out, &fs) == 0 && fs.f_type == EXT4_SUPER_MAGIC;
        if (m_tried)
            ::fallocate(out, FALLOC_FL_KEEP_SIZE, off_t(from), off_t(to - from));
    }
    TReservation(const TReservation&) = delete;
    TReservation& operator=(const TReservation&) = delete;
    ~TReservation()
    {
        struct stat st;
        if (m_tried && ::fstat(m_out, &st) == 0 && quint64(st.st_size) < m_end)
            ::ftruncate(m_out, st.st_size); // cutting at the size frees the blocks past it
    }

private:
    int m_out;
    quint64 m_end;
    bool m_tried = false;
};

// Copies in to out from offset at the same offsets, up to the source's end (a source that grew
// meanwhile is read to its new end, and then refused by the caller's check). Files whose size
// the kernel does not report (pseudo files, size 0) are read until their end.
DWORD copyData(int in, int out, quint64 offset, quint64 size, const TKRCopyProgress& progress)
{
    const TReservation reserved(out, offset, size);
    // A size of 0 goes straight to read(2): copy_file_range gives 0 for such files.
    bool useRange = size != 0;
    quint64 done = offset;
    std::unique_ptr<char[]> buffer;
    for (bool atEnd = false; !atEnd;) {
        if (useRange) {
            if (done >= size && progress) {
                // Time passed in the progress call: the file may have grown meanwhile.
                struct stat now;
                if (::fstat(in, &now) != 0)
                    return lastError();
                if (quint64(now.st_size) <= done)
                    break;
                size = quint64(now.st_size);
            }
            // Each call asks for a whole chunk, so one that gives less has met the file's end:
            // without progress calls a small file takes one call and no look at its size
            // afterwards; a file that grew while copied is copied on to its new end.
            loff_t inOff = loff_t(done), outOff = loff_t(done);
            const ssize_t n = ::copy_file_range(in, &inOff, out, &outOff, kCopyChunk, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                    || errno == EBADF || errno == EPERM || errno == ETXTBSY) {
                    useRange = false;
                    continue;
                }
                return lastError();
            }
            if (n == 0) {
                // The source shrank, or this file system copies nothing here: read(2) tells
                // which (it finds the real end).
                useRange = false;
                continue;
            }
            done += quint64(n);
            atEnd = !progress && size_t(n) < kCopyChunk && done >= size;
            size = std::max(size, done);
        } else {
            if (!buffer)
                buffer.reset(new char[kBufferSize]);
            const ssize_t n = ::pread(in, buffer.get(), kBufferSize, off_t(done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return lastError();
            }
            if (n == 0)
                break;
            ssize_t written = 0;
            while (written < n) {
                const ssize_t w = ::pwrite(out, buffer.get() + written, size_t(n - written), off_t(done) + written);
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return lastError();
                }
                written += w;
            }
            done += quint64(n);
        }
        if (progress && !progress(std::max(size, done), done))
            return ERROR_REQUEST_ABORTED;
    }
    return ERROR_SUCCESS;
}

// A source with holes: only its data extents are copied (SEEK_DATA / SEEK_HOLE), the rest stays
// unwritten in the new file, which is then cut to the source's length.
DWORD copySparse(int in, int out, quint64 size, const TKRCopyProgress& progress)
{
    off_t pos = 0;
    while (quint64(pos) < size) {
        const off_t data = ::lseek(in, pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // a hole up to the end
            return lastError();
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            return lastError();
        hole = std::min<off_t>(hole, off_t(size));
        for (off_t at = data; at < hole;) {
            loff_t inOff = at, outOff = at;
            const ssize_t n = ::copy_file_range(in, &inOff, out, &outOff, size_t(std::min<off_t>(hole - at, off_t(kCopyChunk))), 0);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                // No in-kernel copy here: the plain loop copies this extent.
                if (const DWORD r = n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP
                        ? lastError() : ERROR_SUCCESS)
                    return r;
                std::unique_ptr<char[]> buffer(new char[kBufferSize]);
                const ssize_t got = ::pread(in, buffer.get(), size_t(std::min<off_t>(hole - at, off_t(kBufferSize))), at);
                if (got <= 0)
                    return got < 0 ? lastError() : DWORD(ERROR_HANDLE_EOF);
                if (::pwrite(out, buffer.get(), size_t(got), at) != got)
                    return lastError();
                at += got;
            } else {
                at += n;
            }
            if (progress && !progress(size, quint64(at)))
                return ERROR_REQUEST_ABORTED;
        }
        pos = hole;
    }
    if (::ftruncate(out, off_t(size)) != 0)
        return lastError();
    if (progress && !progress(size, size))
        return ERROR_REQUEST_ABORTED;
    return ERROR_SUCCESS;
}

// ERROR_SOURCE_CHANGED when the open source no longer has the size and modification time it
// had when the copy began (st).
DWORD checkUnchanged(int in, const struct stat& st)
{
    struct stat now;
    if (::fstat(in, &now) != 0)
        return lastError();
    if (now.st_size != st.st_size || now.st_mtim.tv_sec != st.st_mtim.tv_sec || now.st_mtim.tv_nsec != st.st_mtim.tv_nsec)
        return ERROR_SOURCE_CHANGED;
    return ERROR_SUCCESS;
}

void copyTimes(int fd, const struct stat& s)
{
    const struct timespec times[2] = {s.st_atim, s.st_mtim};
    ::futimens(fd, times);
}

QByteArray readLinkAt(int dir, const QByteArray& name, const struct stat& st, DWORD* error)
{
    QByteArray target(qMax<qsizetype>(st.st_size, 255) + 1, '\0');
    ssize_t n;
    while ((n = ::readlinkat(dir, name.constData(), target.data(), size_t(target.size()))) == target.size())
        target.resize(target.size() * 2);
    if (n < 0) {
        *error = lastError();
        return QByteArray();
    }
    target.truncate(n);
    *error = ERROR_SUCCESS;
    return target;
}

// A link, FIFO or device node made under name in dir.
DWORD copySpecial(int srcDir, const QByteArray& s, int dstDir, const QByteArray& d, const struct stat& st)
{
    if (S_ISLNK(st.st_mode)) {
        DWORD r;
        const QByteArray target = readLinkAt(srcDir, s, st, &r);
        if (r != ERROR_SUCCESS)
            return r;
        if (::symlinkat(target.constData(), dstDir, d.constData()) != 0)
            return lastError();
    } else if (S_ISFIFO(st.st_mode)) {
        if (::mkfifoat(dstDir, d.constData(), copyableMode(st)) != 0)
            return lastError();
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        if (::mknodat(dstDir, d.constData(), st.st_mode, st.st_rdev) != 0)
            return lastError();
    } else {
        return ERROR_NOT_SUPPORTED;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(dstDir, d.constData(), times, AT_SYMLINK_NOFOLLOW);
    return ERROR_SUCCESS;
}

} // namespace

bool LinkUnnamed(int fd, int dir, const QByteArray& name)
{
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, dir, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    // No /proc: the direct form (needs CAP_DAC_READ_SEARCH).
    return ::linkat(fd, "", dir, name.constData(), AT_EMPTY_PATH) == 0;
}

int OpenUnnamed(int dir, mode_t mode)
{
    if (!gUnnamedTemporaries) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

namespace {

// The new content of dstName in dstDir: made unnamed (or under a locked temporary name), filled,
// given its mode and times, and only then named (finalMode is read again after fill, which may
// change it). replace: the name is taken over from what is there (the caller's Overwrite); else
// an existing name gives 183 and nothing changes.
DWORD writeNewWith(int dstDir, const QByteArray& dstName, const mode_t& finalMode, bool replace, bool durable,
                   const std::function<DWORD(int out)>& fill)
{
    Fd out;
    QByteArray named; // the temporary's name while it has one
    // An unnamed file is seen by no one until named: it is made with its final mode at once
    // when the umask lets that through, which spares the fchmod.
    const int mask = processUmask();
    const bool modeAtCreation = mask >= 0 && (finalMode & ~mode_t(mask)) == finalMode && !(finalMode & 07000);
    if (gUnnamedTemporaries)
        out.fd = ::openat(dstDir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, modeAtCreation ? finalMode : 0600);
    if (out.fd < 0) {
        if (gUnnamedTemporaries && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            return lastError();
        // No O_TMPFILE here: a named temporary, locked while written, so that the next
        // operation in this folder can tell a dead writer's leftover from a live one.
        for (int tries = 0; out.fd < 0; ++tries) {
            named = tempName();
            out.fd = ::openat(dstDir, named.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (out.fd < 0 && (errno != EEXIST || tries > 16))
                return lastError();
        }
        ::flock(out.fd, LOCK_EX);
    }
    auto dropNamed = [&] {
        if (!named.isEmpty())
            ::unlinkat(dstDir, named.constData(), 0);
        named.clear();
    };
    DWORD r = fill(out.fd);
    if (r == ERROR_SUCCESS) {
        if (!named.isEmpty() || !modeAtCreation)
            ::fchmod(out.fd, finalMode);
        if (durable && ::fsync(out.fd) != 0)
            r = lastError();
    }
    if (r == ERROR_SUCCESS) {
        if (named.isEmpty()) {
            if (!replace) {
                if (!LinkUnnamed(out.fd, dstDir, dstName))
                    r = lastError();
            } else {
                // linkat never replaces: the complete file gets a temporary name, which the
                // rename then puts over the target in one step.
                for (int tries = 0; named.isEmpty(); ++tries) {
                    const QByteArray n = tempName();
                    if (LinkUnnamed(out.fd, dstDir, n))
                        named = n;
                    else if (errno != EEXIST || tries > 16) {
                        r = lastError();
                        break;
                    }
                }
            }
        }
        if (r == ERROR_SUCCESS && !named.isEmpty()) {
            if (replace ? ::renameat(dstDir, named.constData(), dstDir, dstName.constData()) == 0
                        : ::renameat2(dstDir, named.constData(), dstDir, dstName.constData(), RENAME_NOREPLACE) == 0) {
                named.clear();
            } else if (!replace && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                // No RENAME_NOREPLACE: link + unlink never replaces either.
                if (::linkat(dstDir, named.constData(), dstDir, dstName.constData(), 0) == 0)
                    dropNamed();
                else
                    r = lastError();
            } else {
                r = lastError();
            }
        }
        // A network file system reports a late write error at the close.
        if (r == ERROR_SUCCESS && ::close(out.release()) != 0)
            r = lastError();
    }
    dropNamed();
    return r;
}

DWORD writeNew(int in, const struct stat& st, int dstDir, const QByteArray& dstName, bool replace, bool durable,
               const TKRCopyProgress& progress)
{
    return writeNewWith(dstDir, dstName, copyableMode(st), replace, durable, [&](int out) {
        const bool sparse = S_ISREG(st.st_mode) && st.st_size > 0 && quint64(st.st_blocks) * 512 < quint64(st.st_size);
        DWORD r = sparse ? copySparse(in, out, quint64(st.st_size), progress) : copyData(in, out, 0, quint64(st.st_size), progress);
        if (r == ERROR_SUCCESS)
            r = checkUnchanged(in, st);
        if (r == ERROR_SUCCESS)
            copyTimes(out, st); // the times only on complete content
        return r;
    });
}

// The existing shorter target completed from the source at its size (the user's own partial
// file: it stays whatever happens).
DWORD resumeInto(int in, const struct stat& st, int dstDir, const QByteArray& dstName, bool durable,
                 const TKRCopyProgress& progress)
{
    Fd out(::openat(dstDir, dstName.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (out.fd < 0)
        return lastError();
    struct stat ds;
    if (::fstat(out.fd, &ds) != 0)
        return lastError();
    if (!S_ISREG(ds.st_mode) || quint64(ds.st_size) > quint64(st.st_size))
        return ERROR_INVALID_PARAMETER;
    DWORD r = copyData(in, out.fd, quint64(ds.st_size), quint64(st.st_size), progress);
    if (r == ERROR_SUCCESS)
        r = checkUnchanged(in, st);
    if (r == ERROR_SUCCESS) {
        ::fchmod(out.fd, copyableMode(st));
        copyTimes(out.fd, st);
        if (durable && ::fsync(out.fd) != 0)
            r = lastError();
        if (r == ERROR_SUCCESS && ::close(out.release()) != 0)
            r = lastError();
    }
    return r;
}

DWORD copyFileAt(int srcDir, const QByteArray& s, const TKRIdentity* expect, int dstDir, const QByteArray& d,
                 TKRCopyMode mode, bool durable, const TKRCopyProgress& progress)
{
    struct stat st;
    Fd in;
    if (expect && expect->Type == S_IFREG) {
        // Scanned as a file: opened at once, and what was opened is checked below.
        in.fd = ::openat(srcDir, s.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (in.fd < 0)
            return errno == ELOOP ? ERROR_ENTRY_CHANGED : lastError();
        if (::fstat(in.fd, &st) != 0)
            return lastError();
    } else if (::fstatat(srcDir, s.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return lastError();
    }
    if (!sameIdentity(st, expect))
        return ERROR_ENTRY_CHANGED;
    if (S_ISDIR(st.st_mode))
        return ERROR_DIRECTORY;
    if (mode == cmResume && !S_ISREG(st.st_mode))
        mode = cmReplace;

    if (mode == cmFailIfExistsNew)
        mode = cmFailIfExists;
    else if (mode == cmFailIfExists && S_ISREG(st.st_mode)) {
        // A taken name is told before any byte is copied (the link at the end would refuse it too).
        struct stat ds;
        if (::fstatat(dstDir, d.constData(), &ds, AT_SYMLINK_NOFOLLOW) == 0)
            return ERROR_ALREADY_EXISTS;
    }
    if (!S_ISREG(st.st_mode)) {
        if (mode != cmReplace)
            return copySpecial(srcDir, s, dstDir, d, st);
        // Made under a temporary name, then put over the target.
        const QByteArray tmp = tempName();
        DWORD r = copySpecial(srcDir, s, dstDir, tmp, st);
        if (r == ERROR_SUCCESS && ::renameat(dstDir, tmp.constData(), dstDir, d.constData()) != 0) {
            r = lastError();
            ::unlinkat(dstDir, tmp.constData(), 0);
        }
        return r;
    }
    if (in.fd < 0) {
        // O_NONBLOCK: should the entry have been swapped for a FIFO since the fstatat, opening it
        // must not hang; the identity check below then refuses it.
        in.fd = ::openat(srcDir, s.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (in.fd < 0)
            return errno == ELOOP ? ERROR_ENTRY_CHANGED : lastError();
        const struct stat looked = st;
        if (::fstat(in.fd, &st) != 0)
            return lastError();
        if (!S_ISREG(st.st_mode) || st.st_dev != looked.st_dev || st.st_ino != looked.st_ino)
            return ERROR_ENTRY_CHANGED;
    }
    // O_NONBLOCK stays: it changes nothing for a regular file.
    if (mode == cmResume)
        return resumeInto(in.fd, st, dstDir, d, durable, progress);
    return writeNew(in.fd, st, dstDir, d, mode == cmReplace, durable || mode == cmReplace, progress);
}

// Makes the folder's entries durable (a new name in it); some file systems cannot, which is no error.
void syncFolder(int dir) { ::fsync(dir); }

} // namespace

QByteArray NativePath(const QString& path) { return platform::EncodeName(path); }

TKRIdentity IdentityOf(const struct stat& st) { return {st.st_dev, st.st_ino, mode_t(st.st_mode & S_IFMT)}; }

void SetUnnamedTemporaries(bool on) { gUnnamedTemporaries = on; }

int OpenFolder(const QString& path)
{
    return ::open(NativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int EnterFolderError(const QString& path)
{
    const int fd = OpenFolder(path);
    if (fd < 0)
        return errno;
    // Reading a folder is not entering it: looking up a name in it takes the search right.
    const int err = ::faccessat(fd, ".", X_OK, 0) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

int OpenSubfolder(int dir, const QByteArray& name, const TKRIdentity* expect)
{
    const int fd = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !expect)
        return fd;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !sameIdentity(st, expect)) {
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

DWORD StatAt(int dir, const QByteArray& name, struct stat& st)
{
    return ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? ERROR_SUCCESS : lastError();
}

DirFd::~DirFd()
{
    if (fd >= 0)
        ::close(fd);
}

ParentRef::ParentRef(const QString& path)
    : dir(OpenFolder(ParentOf(path).isEmpty() ? QStringLiteral(".") : ParentOf(path))), name(NativePath(FileNameOf(path)))
{
}

std::vector<QByteArray> ReadNames(int dirFd)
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

DWORD RemoveFolderTree(int dirFd, bool deleteFiles)
{
    DWORD result = ERROR_SUCCESS;
    for (const QByteArray& name : ReadNames(dirFd)) {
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

void RemoveStaleTemporaries(int dir)
{
    const int dup = ::dup(dir);
    if (dup < 0)
        return;
    DIR* d = ::fdopendir(dup);
    if (!d) {
        ::close(dup);
        return;
    }
    ::rewinddir(d);
    std::vector<QByteArray> stale;
    const size_t prefix = sizeof kTempPrefix - 1;
    while (dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, kTempPrefix, prefix) != 0)
            continue;
        // The writer named itself: while that process runs, its file is never touched (this
        // also covers the moment between its creation and its lock).
        const pid_t pid = pid_t(std::strtol(e->d_name + prefix, nullptr, 10));
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM)
            continue;
        stale.emplace_back(e->d_name);
    }
    ::closedir(d);
    for (const QByteArray& name : stale) {
        // A writer of another machine (a shared file system) holds its lock: only a file whose
        // lock can be taken is a leftover, and only the very file that was locked goes.
        Fd f(::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st, now;
        if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(f.fd, LOCK_EX | LOCK_NB) != 0)
            continue;
        if (::fstatat(dir, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev)
            ::unlinkat(dir, name.constData(), 0);
    }
}

QString FileNameOf(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype i = p.lastIndexOf(QLatin1Char('/'));
    return i < 0 ? p : p.mid(i + 1);
}

QString ParentOf(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype i = p.lastIndexOf(QLatin1Char('/'));
    if (i < 0)
        return QString();
    return i == 0 ? QStringLiteral("/") : p.left(i);
}

QString JoinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

DWORD GetStat(const QString& path, TKRStat& st, bool followLinks)
{
    struct stat s;
    const QByteArray p = NativePath(path);
    if ((followLinks ? ::stat(p.constData(), &s) : ::lstat(p.constData(), &s)) != 0)
        return lastError();
    fillStat(s, st);
    return ERROR_SUCCESS;
}

bool Exists(const QString& path)
{
    struct stat s;
    return ::lstat(NativePath(path).constData(), &s) == 0;
}

namespace {

// The two ends of a path-based call as folder descriptors and names.
struct At {
    Fd dir;
    QByteArray name;
    explicit At(const QString& path) : dir(OpenFolder(ParentOf(path).isEmpty() ? QStringLiteral(".") : ParentOf(path))), name(NativePath(FileNameOf(path))) {}
};

} // namespace

DWORD WriteWhole(int fd, const QByteArray& data)
{
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return lastError();
        done += n;
    }
    return ERROR_SUCCESS;
}

DWORD WriteNewFileAt(int dir, const QByteArray& name, mode_t mode, bool replace, bool durable, const std::function<DWORD(int fd)>& fill)
{
    const int mask = processUmask();
    return writeNewWith(dir, name, mode & ~mode_t(mask >= 0 ? mask : 022) & 07777, replace, durable, fill);
}

DWORD ReplaceFileAt(int dir, const QByteArray& name, const struct stat& old, bool durable,
                    const std::function<DWORD(int fd)>& fill)
{
    const bool root = ::geteuid() == 0;
    const bool ownerKept = root || old.st_uid == ::geteuid();
    bool groupKept = root || old.st_gid == ::getegid();
    if (!groupKept) {
        const int n = ::getgroups(0, nullptr);
        std::vector<gid_t> groups(size_t(std::max(n, 0)));
        if (n > 0 && ::getgroups(n, groups.data()) == n)
            groupKept = std::find(groups.begin(), groups.end(), old.st_gid) != groups.end();
    }
    mode_t mode = old.st_mode & 07777;
    if (!groupKept)
        mode &= ~mode_t(S_IRWXG | S_ISGID);
    if (!ownerKept)
        mode &= ~mode_t(S_ISUID);
    // The owner first: a chown clears the set-id bits, which the final chmod gives back.
    return writeNewWith(dir, name, mode, true, durable, [&](int fd) {
        const DWORD r = fill(fd);
        if (r == ERROR_SUCCESS && (ownerKept || groupKept))
            if (::fchown(fd, ownerKept ? old.st_uid : uid_t(-1), groupKept ? old.st_gid : gid_t(-1)) != 0) {
                mode &= ~mode_t(S_IRWXG | S_ISGID | S_ISUID);
                ::fchmod(fd, mode);
            }
        return r;
    });
}

DWORD RenameNoReplaceAt(int srcDir, const QByteArray& s, int dstDir, const QByteArray& d)
{
    if (::renameat2(srcDir, s.constData(), dstDir, d.constData(), RENAME_NOREPLACE) == 0)
        return ERROR_SUCCESS;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return lastError();
    // The file system lacks RENAME_NOREPLACE (or the rename is invalid anyway, which the plain
    // rename below reports again).
    struct stat st;
    if (::fstatat(srcDir, s.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return lastError();
    if (!S_ISDIR(st.st_mode)) {
        if (::linkat(srcDir, s.constData(), dstDir, d.constData(), 0) == 0) {
            if (::unlinkat(srcDir, s.constData(), 0) != 0) {
                const DWORD r = lastError();
                ::unlinkat(dstDir, d.constData(), 0);
                return r;
            }
            return ERROR_SUCCESS;
        }
        if (errno == EEXIST)
            return ERROR_ALREADY_EXISTS;
    }
    struct stat ds;
    if (::fstatat(dstDir, d.constData(), &ds, AT_SYMLINK_NOFOLLOW) == 0)
        return ERROR_ALREADY_EXISTS;
    if (::renameat(srcDir, s.constData(), dstDir, d.constData()) != 0)
        return lastError();
    return ERROR_SUCCESS;
}

DWORD CopyFileAt(int srcDir, const QByteArray& srcName, const TKRIdentity* expect, int dstDir,
                 const QByteArray& dstName, TKRCopyMode mode, const TKRCopyProgress& progress)
{
    return copyFileAt(srcDir, srcName, expect, dstDir, dstName, mode, false, progress);
}

DWORD CopyFile(const QString& src, const QString& dst, TKRCopyMode mode, const TKRCopyProgress& progress)
{
    At s(src), d(dst);
    if (s.dir.fd < 0 || d.dir.fd < 0)
        return lastError();
    return CopyFileAt(s.dir.fd, s.name, nullptr, d.dir.fd, d.name, mode, progress);
}

DWORD RenameNoReplace(const QString& src, const QString& dst)
{
    At s(src), d(dst);
    if (s.dir.fd < 0 || d.dir.fd < 0)
        return lastError();
    return RenameNoReplaceAt(s.dir.fd, s.name, d.dir.fd, d.name);
}

DWORD MoveFileAt(int srcDir, const QByteArray& s, const TKRIdentity* expect, int dstDir, const QByteArray& d,
                 TKRCopyMode mode, const TKRCopyProgress& progress)
{
    struct stat st;
    if (::fstatat(srcDir, s.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return lastError();
    if (!sameIdentity(st, expect))
        return ERROR_ENTRY_CHANGED;
    if (mode == cmFailIfExists) {
        const DWORD r = RenameNoReplaceAt(srcDir, s, dstDir, d);
        if (r != ERROR_NOT_SAME_DEVICE)
            return r;
    } else if (mode == cmReplace) {
        if (::renameat(srcDir, s.constData(), dstDir, d.constData()) == 0)
            return ERROR_SUCCESS;
        if (errno != EXDEV)
            return lastError();
    }
    // Across file systems (or completing a resumed copy): copy, then remove the source.
    if (S_ISDIR(st.st_mode))
        return ERROR_NOT_SAME_DEVICE;
    const TKRIdentity id = IdentityOf(st);
    DWORD r = copyFileAt(srcDir, s, &id, dstDir, d, mode, true, progress);
    if (r != ERROR_SUCCESS)
        return r;
    syncFolder(dstDir); // the copy's name too must outlast a power cut before the source goes
    // Only the entry that was copied goes; one put in its place meanwhile stays.
    struct stat now;
    if (::fstatat(srcDir, s.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || IdentityOf(now) != id)
        r = ERROR_ENTRY_CHANGED;
    else if (::unlinkat(srcDir, s.constData(), 0) != 0)
        r = lastError();
    if (r != ERROR_SUCCESS && mode == cmFailIfExists) {
        // The move failed as a whole: take back the copy it made (a replaced target is the
        // source's content by now and stays).
        ::unlinkat(dstDir, d.constData(), 0);
    }
    return r;
}

DWORD MoveFile(const QString& src, const QString& dst, TKRCopyMode mode, const TKRCopyProgress& progress)
{
    At s(src), d(dst);
    if (s.dir.fd < 0 || d.dir.fd < 0)
        return lastError();
    return MoveFileAt(s.dir.fd, s.name, nullptr, d.dir.fd, d.name, mode, progress);
}

DWORD CreateFolder(const QString& path)
{
    return ::mkdir(NativePath(path).constData(), 0777) == 0 ? ERROR_SUCCESS : lastError();
}

DWORD CopyAttributes(const QString& src, const QString& dst)
{
    struct stat st;
    if (::lstat(NativePath(src).constData(), &st) != 0)
        return lastError();
    const QByteArray d = NativePath(dst);
    if (!S_ISLNK(st.st_mode) && ::chmod(d.constData(), copyableMode(st)) != 0)
        return lastError();
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, d.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return lastError();
    return ERROR_SUCCESS;
}

DWORD DeleteFile(const QString& path)
{
    return ::unlink(NativePath(path).constData()) == 0 ? ERROR_SUCCESS : lastError();
}

DWORD RemoveFolder(const QString& path)
{
    return ::rmdir(NativePath(path).constData()) == 0 ? ERROR_SUCCESS : lastError();
}

bool SameFile(const QString& a, const QString& b)
{
    struct stat sa, sb;
    if (::lstat(NativePath(a).constData(), &sa) != 0 || ::lstat(NativePath(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::vector<TKRIdentity> AncestorChain(const QString& path)
{
    std::vector<TKRIdentity> chain;
    QString p = path;
    Fd fd;
    for (;;) {
        fd.fd = ::open(NativePath(p).constData(), O_PATH | O_CLOEXEC);
        if (fd.fd >= 0 || p.isEmpty() || p == QLatin1String("/"))
            break;
        p = ParentOf(p);
    }
    if (fd.fd < 0)
        return chain;
    // ".." from the real folder: its parents as the kernel sees them, whatever path led here.
    for (int depth = 0; depth < 4096; ++depth) {
        struct stat st;
        if (::fstat(fd.fd, &st) != 0)
            break;
        const TKRIdentity id = IdentityOf(st);
        if (!chain.empty() && chain.back() == id)
            break; // "/" is its own parent
        chain.push_back(id);
        const int up = ::openat(fd.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (up < 0)
            break;
        ::close(fd.release());
        fd.fd = up;
    }
    return chain;
}

bool IsAncestorFolder(const QString& ancestor, const QString& path)
{
    struct stat sa;
    if (::stat(NativePath(ancestor).constData(), &sa) != 0 || !S_ISDIR(sa.st_mode))
        return false;
    const TKRIdentity a = IdentityOf(sa);
    const std::vector<TKRIdentity> chain = AncestorChain(path);
    // The path itself (when it exists) is no ancestor of itself.
    struct stat sp;
    const bool exists = ::stat(NativePath(path).constData(), &sp) == 0;
    for (size_t i = exists ? 1 : 0; i < chain.size(); ++i)
        if (chain[i] == a)
            return true;
    return false;
}

dev_t VolumeId(const QString& path)
{
    struct stat st;
    for (QString p = path; !p.isEmpty(); p = ParentOf(p)) {
        if (::stat(NativePath(p).constData(), &st) == 0)
            return st.st_dev;
        if (p == QLatin1String("/"))
            break;
    }
    return 0;
}

namespace {

// The mount points of /proc/self/mountinfo with their file-system types, in the table's order
// (paths as the kernel names them from this process's root).
std::vector<std::pair<QString, QString>> mountPoints()
{
    std::vector<std::pair<QString, QString>> points;
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return points;
    const auto unescape = [](const QByteArray& s) {
        // mountinfo writes blanks and a few others as \ooo
        QByteArray out;
        for (int i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 3 < s.size()) {
                bool ok = false;
                const int v = s.mid(i + 1, 3).toInt(&ok, 8);
                if (ok) { out += char(v); i += 3; continue; }
            }
            out += s[i];
        }
        return platform::DecodeName(out);
    };
    // Read whole: a /proc file tells no size, so QFile would be at its end before reading it.
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        const qsizetype sep = fields.indexOf("-");
        if (fields.size() < 5 || sep < 0 || sep + 1 >= fields.size())
            continue;
        points.emplace_back(unescape(fields[4]), QString::fromLatin1(fields[sep + 1]));
    }
    return points;
}

} // namespace

QString MountType(const QString& path)
{
    QString canon = path;
    if (char* real = ::realpath(NativePath(path).constData(), nullptr)) {
        canon = platform::DecodeName(real);
        std::free(real);
    }
    QString best, bestType;
    for (const auto& [mp, type] : mountPoints()) {
        const bool holds = mp == QLatin1String("/") || canon == mp || canon.startsWith(mp + QLatin1Char('/'));
        if (holds && mp.size() >= best.size()) {
            best = mp;
            bestType = type;
        }
    }
    return bestType;
}

bool IsMountPointAt(int dir, const QByteArray& name)
{
    struct statx sx;
    if (::statx(dir, name.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_INO, &sx) != 0)
        return false;
    if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return sx.stx_attributes & STATX_ATTR_MOUNT_ROOT;
    // An older kernel: only a mount of another device shows, by the device that changes.
    struct stat parent;
    return ::fstat(dir, &parent) == 0 && (makedev(sx.stx_dev_major, sx.stx_dev_minor) != parent.st_dev);
}

QString MountPointWithin(int dirFd)
{
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", dirFd);
    QByteArray real(4096, '\0');
    const ssize_t n = ::readlink(proc, real.data(), size_t(real.size()));
    if (n <= 0 || n >= real.size() || real[0] != '/')
        return QString();
    real.truncate(n);
    const QString folder = platform::DecodeName(real);
    const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
    for (const auto& point : mountPoints())
        if (point.first == folder || point.first.startsWith(prefix))
            return point.first;
    return QString();
}

QString MountPointOf(int dir, const QByteArray& name, const QString& path, bool isDir)
{
    if (IsMountPointAt(dir, name))
        return path;
    if (!isDir)
        return QString();
    Fd fd(OpenSubfolder(dir, name));
    return fd.fd < 0 ? QString() : MountPointWithin(fd.fd); // an unreadable folder: the step that needs it tells
}

// A trash move renames: a mount would be carried into the trash, hidden there, and emptying the
// trash would lose track of it.
QString TrashMountRefusalText(const QString& path, const QString& mp)
{
    if (mp == path)
        return QStringLiteral("%1 is a mount point: another file system is mounted there (Device or resource busy), "
                              "so it cannot go to a trash.").arg(path);
    return QStringLiteral("The folder %1 holds the mount point %2: another file system is mounted there, "
                          "so the folder cannot go to a trash.").arg(path, mp);
}

QString MountPointsLeftText(const QStringList& points)
{
    QString text = QStringLiteral("Mount points are left as they are, with what is mounted on them (Device or resource busy):\n");
    text += QStringList(points.mid(0, 10)).join(QLatin1Char('\n'));
    if (points.size() > 10)
        text += QStringLiteral("\n... (%1 more)").arg(points.size() - 10);
    return text;
}

bool IsOpticalMount(const QString& path)
{
    const QString t = MountType(path);
    return t == QLatin1String("iso9660") || t == QLatin1String("udf");
}

DWORD GetAttributes(const QString& path)
{
    struct stat ls;
    const QByteArray p = NativePath(path);
    if (::lstat(p.constData(), &ls) != 0)
        return INVALID_FILE_ATTRIBUTES;
    DWORD a = 0;
    struct stat s = ls;
    if (S_ISLNK(ls.st_mode)) {
        a |= FILE_ATTRIBUTE_REPARSE_POINT;
        if (::stat(p.constData(), &s) != 0)
            s = ls;
    }
    if (S_ISDIR(s.st_mode))
        a |= FILE_ATTRIBUTE_DIRECTORY;
    if (FileNameOf(path).startsWith(QLatin1Char('.')))
        a |= FILE_ATTRIBUTE_HIDDEN;
    if (!S_ISLNK(ls.st_mode)) {
        mode_t w;
        if (ls.st_uid == geteuid())
            w = S_IWUSR;
        else if (ls.st_gid == getegid())
            w = S_IWGRP;
        else
            w = S_IWOTH;
        if (!(ls.st_mode & w))
            a |= FILE_ATTRIBUTE_READONLY;
    }
    return a;
}

DWORD ClearReadOnly(const QString& path)
{
    struct stat st;
    const QByteArray p = NativePath(path);
    if (::lstat(p.constData(), &st) != 0)
        return lastError();
    if (S_ISLNK(st.st_mode))
        return ERROR_SUCCESS;
    return ::chmod(p.constData(), (st.st_mode & 07777) | S_IWUSR) == 0 ? ERROR_SUCCESS : lastError();
}

} // namespace KRFileSys
