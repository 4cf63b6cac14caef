#include "archive/ArchiveExtract.h"

#include "shell/LangManager.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"

#include "platform/FileOps.h"

#include <QRandomGenerator>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray enc(const QString& s) { return platform::EncodeName(s); }

struct timespec toTimespec(FILETIME64 t)
{
    const std::int64_t d = t - FILETIME_UNIX_EPOCH;
    struct timespec ts;
    ts.tv_sec = time_t(FileTimeToUnix(t));
    ts.tv_nsec = long((d - std::int64_t(ts.tv_sec) * FILETIME_TICKS_PER_SECOND) * 100);
    if (ts.tv_nsec < 0 || ts.tv_nsec >= 1000000000L)
        ts.tv_nsec = 0;
    return ts;
}

// Files get their permission bits from the archive, never set-id or sticky bits; an archive
// without modes gives the usual defaults.
mode_t fileMode(quint32 mode) { return mode ? mode_t(mode & 0777) : mode_t(0644); }

// A short name of our own beside the target.
QByteArray temporaryName()
{
    return ".korv-" + QByteArray::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFFFull, 36) + ".part";
}

// A file under a temporary name, free at the moment it is made (O_EXCL).
int createTemporary(int dir, QByteArray* name)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        *name = temporaryName();
        const int fd = ::openat(dir, name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// CRC-32 as ZIP, 7z and RAR keep it: libdeflate's where it is installed (folding with carry-less
// multiplication: about three times zlib's speed, which takes half a second of a 1 GiB
// extraction), zlib's otherwise.  Both give the same value.
quint32 crc32Update(quint32 crc, const void* data, size_t n)
{
    using Fast = std::uint32_t (*)(std::uint32_t, const void*, size_t);
    static const Fast fast = [] {
        void* lib = ::dlopen("libdeflate.so.0", RTLD_NOW | RTLD_LOCAL);
        return lib ? reinterpret_cast<Fast>(::dlsym(lib, "libdeflate_crc32")) : nullptr;
    }();
    return fast ? fast(crc, data, n) : quint32(::crc32_z(crc, static_cast<const Bytef*>(data), n));
}

} // namespace

TKRExtractTarget::TKRExtractTarget(const QString& destFolder) : FDest(platform::CleanPath(destFolder))
{
    FRoot = ::open(enc(FDest).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FRoot < 0)
        FOpenErrno = errno;
}

TKRExtractTarget::~TKRExtractTarget()
{
    if (FCachedFd >= 0 && FCachedFd != FRoot)
        ::close(FCachedFd);
    if (FRoot >= 0)
        ::close(FRoot);
}

QString TKRExtractTarget::CheckInnerPath(const QString& innerPath, QStringList* components)
{
    if (innerPath.startsWith(u'/'))
        return LangText("ARC_ABSOLUTEPATH", "The entry has an absolute path.");
    if (innerPath.contains(QChar(0)))
        return LangText("ARC_BADNAME", "The entry's name is not valid.");
    QStringList parts;
    for (const QString& p : innerPath.split(u'/')) {
        if (p.isEmpty() || p == u".")
            continue;
        if (p == u"..")
            return LangText("ARC_DOTDOT", "The entry's path leads out of the destination folder (\"..\").");
        parts.push_back(p);
    }
    if (parts.isEmpty())
        return LangText("ARC_BADNAME", "The entry's name is not valid.");
    if (components)
        *components = parts;
    return {};
}

QString TKRExtractTarget::CheckLinkTarget(const QStringList& linkComponents, const QString& target)
{
    const QString outside = LangText("ARC_LINKOUTSIDE", "The link leads out of the destination folder.");
    if (target.isEmpty() || target.startsWith(u'/'))
        return outside;
    // ".." only at the start: a ".." after a name could climb back out through a link made
    // meanwhile, which no reading of the text can tell.
    qsizetype depth = linkComponents.size() - 1;
    bool named = false;
    for (const QString& p : target.split(u'/')) {
        if (p.isEmpty() || p == u".")
            continue;
        if (p == u"..") {
            if (named || --depth < 0)
                return outside;
        } else {
            named = true;
        }
    }
    return {};
}

QString TKRExtractTarget::LocalPath(const QStringList& components) const
{
    return platform::JoinPath(FDest, components.join(u'/'));
}

TKRExtractTarget::TResult TKRExtractTarget::Failed(int err, const QString& what)
{
    FErrno = err;
    FReason = what.isEmpty() ? QString::fromLocal8Bit(std::strerror(err)) : what;
    return erFailed;
}

TKRExtractTarget::TResult TKRExtractTarget::Refused(const QString& reason)
{
    FErrno = 0;
    FReason = reason;
    return erRefused;
}

TKRExtractTarget::TResult TKRExtractTarget::AnswerFor(const struct stat& st, const QStringList& components,
                                                      const TAskOverwrite& ask)
{
    if (S_ISDIR(st.st_mode))
        return Refused(LangText("ARC_FOLDEREXISTS", "A folder of the same name exists."));
    return ask ? ask(LocalPath(components), UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)) : erSkipped;
}

bool TKRExtractTarget::Exists(int dir, const QByteArray& name, struct stat* st) const
{
    return ::fstatat(dir, name.constData(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

int TKRExtractTarget::OpenParent(const QStringList& components, bool create)
{
    const QStringList parent = components.mid(0, components.size() - 1);
    if (FCachedFd >= 0 && FCachedPath == parent)
        return FCachedFd;
    // Start from the longest cached prefix: entries come folder by folder.
    int fd = FRoot;
    qsizetype start = 0;
    if (FCachedFd >= 0 && FCachedPath.size() <= parent.size()
        && std::equal(FCachedPath.begin(), FCachedPath.end(), parent.begin())) {
        fd = ::dup(FCachedFd);
        start = FCachedPath.size();
        if (fd < 0) {
            Failed(errno, {});
            return -1;
        }
    }
    if (FCachedFd >= 0 && FCachedFd != FRoot)
        ::close(FCachedFd);
    FCachedFd = -1;
    FCachedPath.clear();
    for (qsizetype i = start; i < parent.size(); ++i) {
        const QByteArray name = enc(parent[i]);
        int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(fd, name.constData(), 0755) != 0 && errno != EEXIST) {
                const int e = errno;
                if (fd != FRoot)
                    ::close(fd);
                Failed(e, {});
                return -1;
            }
            next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        const int e = errno;
        if (fd != FRoot)
            ::close(fd);
        if (next < 0) {
            if (e == ELOOP || e == ENOTDIR)
                Refused(LangText("ARC_THROUGHLINK", "The entry would be written through a link or a file of the same name."));
            else
                Failed(e, {});
            return -1;
        }
        fd = next;
    }
    FCachedFd = fd;
    FCachedPath = parent;
    return fd;
}

TKRExtractTarget::TResult TKRExtractTarget::MakeFolder(const QStringList& components, quint32 mode)
{
    const int dir = OpenParent(components, true);
    if (dir < 0)
        return FErrno ? erFailed : erRefused;
    const QByteArray name = enc(components.last());
    struct stat st;
    if (Exists(dir, name, &st)) {
        if (S_ISDIR(st.st_mode))
            return erWritten;
        return Refused(LangText("ARC_NOTAFOLDER", "Something that is no folder stands in the folder's place."));
    }
    if (::mkdirat(dir, name.constData(), mode ? mode_t((mode & 0777) | 0700) : mode_t(0755)) != 0 && errno != EEXIST)
        return Failed(errno, {});
    return erWritten;
}

TKRExtractTarget::TResult TKRExtractTarget::WriteFile(const QStringList& components, quint32 mode, FILETIME64 time,
                                                      const TReader& read, const TAskOverwrite& ask, const TExpect& expect)
{
    const int dir = OpenParent(components, true);
    if (dir < 0)
        return FErrno ? erFailed : erRefused;
    const QByteArray name = enc(components.last());
    struct stat st;
    const bool exists = Exists(dir, name, &st);
    if (exists) {
        const TResult answer = AnswerFor(st, components, ask);
        if (answer != erWritten)
            return answer;
    }
    // Unnamed until complete and checked; a named temporary where the file system has no
    // unnamed files.
    QByteArray tmpName;
    int fd = KRFileSys::OpenUnnamed(dir, 0600);
    if (fd < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            return Failed(errno, {});
        fd = createTemporary(dir, &tmpName);
        if (fd < 0)
            return Failed(errno, {});
    }
    auto discard = [&](TResult r) {
        ::close(fd);
        if (!tmpName.isEmpty())
            ::unlinkat(dir, tmpName.constData(), 0);
        return r;
    };
    qint64 end = 0;
    // The checksum of the bytes as written, in order (a format with a checksum has no holes).
    quint32 crc = 0;
    qint64 crcAt = 0;
    bool inOrder = true;
    FReadErrno = 0;
    for (bool atEnd = false; !atEnd;) {
        const void* data = nullptr;
        qint64 offset = 0;
        const ssize_t n = read(&data, &offset, &atEnd);
        if (n < 0)
            return discard(Failed(FReadErrno ? FReadErrno : EIO, FReadError));
        // A sparse file's last hole comes as an empty piece at the file's end.
        end = std::max<qint64>(end, offset + n);
        if (n == 0)
            continue;
        if (expect.HasCrc) {
            inOrder = inOrder && offset == crcAt;
            crc = crc32Update(crc, data, size_t(n));
            crcAt = offset + n;
        }
        const char* p = static_cast<const char*>(data);
        size_t left = size_t(n);
        off_t at = off_t(offset);
        while (left > 0) {
            const ssize_t w = ::pwrite(fd, p, left, at);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return discard(Failed(errno, {}));
            }
            p += w;
            at += w;
            left -= size_t(w);
        }
    }
    if (expect.Size >= 0 && end != expect.Size)
        return discard(Failed(EBADMSG, LangText("ARC_WRONGSIZE", "The entry's data does not come to the size the archive gives for it: the archive is damaged.")
                                           + QStringLiteral(" (%1 / %2)").arg(end).arg(expect.Size)));
    if (expect.HasCrc && (!inOrder || crc != expect.Crc))
        return discard(Failed(EBADMSG, LangText("ARC_WRONGCRC", "The entry's data does not match its checksum (CRC-32): the archive is damaged.")));
    struct stat now;
    if (::fstat(fd, &now) == 0 && now.st_size < end && ::ftruncate(fd, end) != 0)
        return discard(Failed(errno, {}));
    ::fchmod(fd, fileMode(mode));
    if (time) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, toTimespec(time)};
        ::futimens(fd, times);
    }
    // The complete file takes the entry's name: a new name is never taken over from someone
    // who made it meanwhile; an answered overwrite replaces the old file in one rename.
    if (tmpName.isEmpty()) {
        if (!exists) {
            if (!KRFileSys::LinkUnnamed(fd, dir, name))
                return discard(Failed(errno, {}));
        } else {
            for (int tries = 0; tmpName.isEmpty(); ++tries) {
                const QByteArray n = temporaryName();
                if (KRFileSys::LinkUnnamed(fd, dir, n))
                    tmpName = n;
                else if (errno != EEXIST || tries > 16)
                    return discard(Failed(errno, {}));
            }
        }
    }
    if (::close(fd) != 0) {
        const int e = errno;
        if (!tmpName.isEmpty())
            ::unlinkat(dir, tmpName.constData(), 0);
        else
            ::unlinkat(dir, name.constData(), 0);
        return Failed(e, {});
    }
    if (!tmpName.isEmpty()) {
        int r = exists ? ::renameat(dir, tmpName.constData(), dir, name.constData())
                       : ::renameat2(dir, tmpName.constData(), dir, name.constData(), RENAME_NOREPLACE);
        // No RENAME_NOREPLACE here: link + unlink never replaces either.
        if (r != 0 && !exists && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            && (r = ::linkat(dir, tmpName.constData(), dir, name.constData(), 0)) == 0)
            ::unlinkat(dir, tmpName.constData(), 0);
        if (r != 0) {
            const int e = errno;
            ::unlinkat(dir, tmpName.constData(), 0);
            return Failed(e, {});
        }
    }
    return erWritten;
}

TKRExtractTarget::TResult TKRExtractTarget::MakeSymlink(const QStringList& components, const QString& target,
                                                        const TAskOverwrite& ask)
{
    const QString why = CheckLinkTarget(components, target);
    if (!why.isEmpty())
        return Refused(why);
    const int dir = OpenParent(components, true);
    if (dir < 0)
        return FErrno ? erFailed : erRefused;
    const QByteArray name = enc(components.last());
    struct stat st;
    if (Exists(dir, name, &st)) {
        const TResult answer = AnswerFor(st, components, ask);
        if (answer != erWritten)
            return answer;
        QByteArray tmp;
        const int fd = createTemporary(dir, &tmp);
        if (fd < 0)
            return Failed(errno, {});
        ::close(fd);
        ::unlinkat(dir, tmp.constData(), 0);
        if (::symlinkat(enc(target).constData(), dir, tmp.constData()) != 0)
            return Failed(errno, {});
        if (::renameat(dir, tmp.constData(), dir, name.constData()) != 0) {
            const int e = errno;
            ::unlinkat(dir, tmp.constData(), 0);
            return Failed(e, {});
        }
        return erWritten;
    }
    if (::symlinkat(enc(target).constData(), dir, name.constData()) != 0)
        return Failed(errno, {});
    return erWritten;
}

TKRExtractTarget::TResult TKRExtractTarget::MakeHardlink(const QStringList& components, const QStringList& targetComponents,
                                                         const TAskOverwrite& ask)
{
    const int from = OpenParent(targetComponents, false);
    if (from < 0)
        return FErrno ? erFailed : erRefused;
    const int fromDir = ::dup(from);
    if (fromDir < 0)
        return Failed(errno, {});
    const QByteArray fromName = enc(targetComponents.last());
    struct stat src;
    if (!Exists(fromDir, fromName, &src) || !S_ISREG(src.st_mode)) {
        ::close(fromDir);
        return Refused(LangText("ARC_LINKOUTSIDE", "The link leads out of the destination folder."));
    }
    const int dir = OpenParent(components, true);
    if (dir < 0) {
        ::close(fromDir);
        return FErrno ? erFailed : erRefused;
    }
    const QByteArray name = enc(components.last());
    struct stat st;
    if (Exists(dir, name, &st)) {
        const TResult answer = AnswerFor(st, components, ask);
        if (answer != erWritten || ::unlinkat(dir, name.constData(), 0) != 0) {
            ::close(fromDir);
            return answer != erWritten ? answer : Failed(errno, {});
        }
    }
    const int r = ::linkat(fromDir, fromName.constData(), dir, name.constData(), 0);
    const int e = errno;
    ::close(fromDir);
    return r == 0 ? erWritten : Failed(e, {});
}

void TKRExtractTarget::FinishFolders()
{
    std::stable_sort(FFolderTimes.begin(), FFolderTimes.end(),
                     [](const MadeFolder& a, const MadeFolder& b) { return a.path.size() > b.path.size(); });
    for (const MadeFolder& f : FFolderTimes) {
        if (f.path.isEmpty() || !f.time)
            continue;
        const int dir = OpenParent(f.path, false);
        if (dir < 0)
            continue;
        const struct timespec times[2] = {{0, UTIME_OMIT}, toTimespec(f.time)};
        ::utimensat(dir, enc(f.path.last()).constData(), times, AT_SYMLINK_NOFOLLOW);
    }
    FFolderTimes.clear();
}

TKRExtractTarget::TResult TKRExtractTarget::CopyFile(const QStringList& components, quint32 mode, FILETIME64 time, int fd,
                                                     const TAskOverwrite& ask, const std::function<void(quint64)>& progress,
                                                     const TExpect& expect)
{
    std::vector<char> buffer(1 << 16);
    qint64 at = 0;
    FReadError.clear();
    return WriteFile(components, mode, time,
        [&](const void** data, qint64* offset, bool* end) -> ssize_t {
            ssize_t n;
            while ((n = ::read(fd, buffer.data(), buffer.size())) < 0 && errno == EINTR) {
            }
            if (n < 0) {
                FReadError = Win32ErrorText(ErrnoToWin32(errno));
                return -1;
            }
            *data = buffer.data();
            *offset = at;
            *end = n == 0;
            at += n;
            if (progress && n > 0)
                progress(quint64(n));
            return n;
        }, ask, expect);
}
