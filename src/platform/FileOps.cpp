#include "platform/FileOps.h"
#include "platform/NameCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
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

// Mode bits a copy may carry: set-id bits only when the copy keeps the source's owner.
mode_t copyableMode(const struct stat& s)
{
    return s.st_uid == geteuid() ? (s.st_mode & 07777) : (s.st_mode & 01777);
}

// A free name for a temporary sibling of target, in the target's folder.
QString tempSibling(const QString& target)
{
    return JoinPath(ParentOf(target),
                    QStringLiteral(".korv-tmp-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
}

// Copies in to out from offset at the same offsets, up to the source's end: a source that grew
// while it was copied is copied to its new end (a move removes it afterwards). Files whose size
// the kernel does not report (pseudo files, size 0) are read until their end.
DWORD copyData(int in, int out, quint64 offset, quint64 size, const TKRCopyProgress& progress)
{
    // A size of 0 goes straight to read(2): copy_file_range gives 0 for such files.
    bool useRange = size != 0;
    quint64 done = offset;
    std::unique_ptr<char[]> buffer;
    for (;;) {
        if (useRange) {
            if (done >= size) {
                struct stat now;
                if (::fstat(in, &now) != 0)
                    return lastError();
                if (quint64(now.st_size) <= done)
                    break;
                size = quint64(now.st_size);
            }
            loff_t inOff = loff_t(done), outOff = loff_t(done);
            const size_t want = size_t(std::min<quint64>(kCopyChunk, size - done));
            const ssize_t n = ::copy_file_range(in, &inOff, out, &outOff, want, 0);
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

void copyTimes(int fd, const struct stat& s)
{
    const struct timespec times[2] = {s.st_atim, s.st_mtim};
    ::futimens(fd, times);
}

DWORD copySpecial(const QByteArray& s, const QByteArray& d, const struct stat& st)
{
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(qMax<qsizetype>(st.st_size, 255) + 1, '\0');
        ssize_t n;
        while ((n = ::readlink(s.constData(), target.data(), size_t(target.size()))) == target.size())
            target.resize(target.size() * 2);
        if (n < 0)
            return lastError();
        target.truncate(n);
        if (::symlink(target.constData(), d.constData()) != 0)
            return lastError();
    } else if (S_ISFIFO(st.st_mode)) {
        if (::mkfifo(d.constData(), copyableMode(st)) != 0)
            return lastError();
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        if (::mknod(d.constData(), st.st_mode, st.st_rdev) != 0)
            return lastError();
    } else {
        return ERROR_NOT_SUPPORTED;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, d.constData(), times, AT_SYMLINK_NOFOLLOW);
    return ERROR_SUCCESS;
}

// Creates (or, resuming, opens) the target and copies into it; removes what it created when
// anything fails. durable: the content is on disk before it counts as copied (it is about to
// replace a target or to be the only one left of a moved source).
DWORD copyInto(int in, const struct stat& st, const QString& dst, bool resume, bool durable,
               const TKRCopyProgress& progress)
{
    const QByteArray d = NativePath(dst);
    quint64 offset = 0;
    Fd out;
    if (resume) {
        out.fd = ::open(d.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (out.fd < 0)
            return lastError();
        struct stat ds;
        if (::fstat(out.fd, &ds) != 0)
            return lastError();
        if (!S_ISREG(ds.st_mode) || quint64(ds.st_size) > quint64(st.st_size))
            return ERROR_INVALID_PARAMETER;
        offset = quint64(ds.st_size);
    } else {
        out.fd = ::open(d.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out.fd < 0)
            return lastError();
    }
    DWORD r = copyData(in, out.fd, offset, quint64(st.st_size), progress);
    if (r == ERROR_SUCCESS) {
        ::fchmod(out.fd, copyableMode(st));
        copyTimes(out.fd, st);
        if (durable && ::fsync(out.fd) != 0)
            r = lastError();
        if (r == ERROR_SUCCESS && ::close(out.release()) != 0) // a network file system reports a late write error here
            r = lastError();
    }
    if (r != ERROR_SUCCESS && !resume) {
        if (out.fd >= 0)
            ::close(out.release());
        ::unlink(d.constData());
    }
    return r;
}

// Makes the folder's entries durable (a new name in it); some file systems cannot, which is no error.
void syncFolder(const QString& folder)
{
    Fd d(::open(NativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd >= 0)
        ::fsync(d.fd);
}

DWORD copyFile(const QString& src, const QString& dst, TKRCopyMode mode, bool durable, const TKRCopyProgress& progress)
{
    const QByteArray s = NativePath(src);
    struct stat st;
    if (::lstat(s.constData(), &st) != 0)
        return lastError();
    if (S_ISDIR(st.st_mode))
        return ERROR_DIRECTORY;
    if (mode == cmResume && !S_ISREG(st.st_mode))
        mode = cmReplace;

    const QString target = mode == cmReplace ? tempSibling(dst) : dst;
    DWORD r;
    if (!S_ISREG(st.st_mode)) {
        r = copySpecial(s, NativePath(target), st);
    } else {
        // O_NONBLOCK: should the entry have been swapped for a FIFO since the lstat, opening it
        // must not hang; fstat below then refuses it.
        Fd in(::open(s.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (in.fd < 0)
            return lastError();
        if (::fstat(in.fd, &st) != 0)
            return lastError();
        if (!S_ISREG(st.st_mode))
            return ERROR_NOT_SUPPORTED;
        ::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);
        r = copyInto(in.fd, st, target, mode == cmResume, durable, progress);
    }
    if (r == ERROR_SUCCESS && mode == cmReplace) {
        // The only deliberate replacing rename: the complete new content takes the target's name.
        if (::rename(NativePath(target).constData(), NativePath(dst).constData()) != 0) {
            r = lastError();
            ::unlink(NativePath(target).constData());
        }
    }
    return r;
}

} // namespace

QByteArray NativePath(const QString& path) { return platform::EncodeName(path); }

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

DWORD CopyFile(const QString& src, const QString& dst, TKRCopyMode mode, const TKRCopyProgress& progress)
{
    return copyFile(src, dst, mode, mode == cmReplace, progress);
}

DWORD RenameNoReplace(const QString& src, const QString& dst)
{
    const QByteArray s = NativePath(src), d = NativePath(dst);
    if (::renameat2(AT_FDCWD, s.constData(), AT_FDCWD, d.constData(), RENAME_NOREPLACE) == 0)
        return ERROR_SUCCESS;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return lastError();
    // The file system lacks RENAME_NOREPLACE (or the rename is invalid anyway, which the plain
    // rename below reports again).
    struct stat st;
    if (::lstat(s.constData(), &st) != 0)
        return lastError();
    if (!S_ISDIR(st.st_mode)) {
        if (::link(s.constData(), d.constData()) == 0) {
            if (::unlink(s.constData()) != 0) {
                const DWORD r = lastError();
                ::unlink(d.constData());
                return r;
            }
            return ERROR_SUCCESS;
        }
        if (errno == EEXIST)
            return ERROR_ALREADY_EXISTS;
    }
    struct stat ds;
    if (::lstat(d.constData(), &ds) == 0)
        return ERROR_ALREADY_EXISTS;
    if (::rename(s.constData(), d.constData()) != 0)
        return lastError();
    return ERROR_SUCCESS;
}

DWORD MoveFile(const QString& src, const QString& dst, TKRCopyMode mode, const TKRCopyProgress& progress)
{
    const QByteArray s = NativePath(src);
    if (mode == cmFailIfExists) {
        const DWORD r = RenameNoReplace(src, dst);
        if (r != ERROR_NOT_SAME_DEVICE)
            return r;
    } else if (mode == cmReplace) {
        if (::rename(s.constData(), NativePath(dst).constData()) == 0)
            return ERROR_SUCCESS;
        if (errno != EXDEV)
            return lastError();
    }
    // Across file systems (or completing a resumed copy): copy, then remove the source.
    struct stat st;
    if (::lstat(s.constData(), &st) != 0)
        return lastError();
    if (S_ISDIR(st.st_mode))
        return ERROR_NOT_SAME_DEVICE;
    DWORD r = copyFile(src, dst, mode, true, progress);
    if (r != ERROR_SUCCESS)
        return r;
    syncFolder(ParentOf(dst)); // the copy's name too must outlast a power cut before the source goes
    if (::unlink(s.constData()) != 0) {
        r = lastError();
        // The move failed as a whole: take back the copy it made (a replaced target is the
        // source's content by now and stays).
        if (mode == cmFailIfExists)
            ::unlink(NativePath(dst).constData());
        return r;
    }
    return ERROR_SUCCESS;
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

bool IsAncestorFolder(const QString& ancestor, const QString& path)
{
    struct stat sa;
    if (::stat(NativePath(ancestor).constData(), &sa) != 0 || !S_ISDIR(sa.st_mode))
        return false;
    // Walk the real parents of path's existing part.
    QString p = path;
    while (!p.isEmpty() && !Exists(p))
        p = ParentOf(p);
    const QString canon = QFileInfo(p).canonicalFilePath();
    if (canon.isEmpty())
        return false;
    struct stat sp;
    const bool pathExists = p == path;
    for (QString q = pathExists ? ParentOf(canon) : canon; !q.isEmpty(); q = ParentOf(q)) {
        if (::stat(NativePath(q).constData(), &sp) == 0 && sp.st_dev == sa.st_dev && sp.st_ino == sa.st_ino)
            return true;
        if (q == QLatin1String("/"))
            break;
    }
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

QString MountType(const QString& path)
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QString canon = QFileInfo(path).canonicalFilePath().isEmpty() ? path : QFileInfo(path).canonicalFilePath();
    QString best, bestType;
    const auto unescape = [](QByteArray s) {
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
    while (!f.atEnd()) {
        const QList<QByteArray> fields = f.readLine().trimmed().split(' ');
        const qsizetype sep = fields.indexOf("-");
        if (fields.size() < 5 || sep < 0 || sep + 1 >= fields.size())
            continue;
        const QString mp = unescape(fields[4]);
        const bool holds = mp == QLatin1String("/") || canon == mp || canon.startsWith(mp + QLatin1Char('/'));
        if (holds && mp.size() >= best.size()) {
            best = mp;
            bestType = QString::fromLatin1(fields[sep + 1]);
        }
    }
    return bestType;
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
