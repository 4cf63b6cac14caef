#include "platform/Trash.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"

#include <QDir>

#include <atomic>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace KRTrash {

using namespace KRFileSys;

namespace {

DWORD lastError() { return ErrnoToWin32(errno); }

// What the system said, in its own words.
QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept { std::swap(fd, o.fd); return *this; }
    ~Fd() { if (fd >= 0) ::close(fd); }
};

// Why a folder cannot serve as (part of) a trash.
struct Refusal {
    DWORD code = ERROR_SUCCESS;
    QString why;
};

// Opens the folder name in dir, making it (mode 0700) when missing. It must be a real folder
// (never a link) owned by the user, and with privateMode also closed to everyone else.
Fd openOwnFolder(int dir, const QByteArray& name, const QString& shown, bool privateMode, Refusal& refusal)
{
    if (::mkdirat(dir, name.constData(), 0700) != 0 && errno != EEXIST) {
        refusal = {lastError(), QStringLiteral("The trash folder %1 cannot be made: %2").arg(shown, Win32ErrorText(lastError()))};
        return Fd();
    }
    Fd fd(OpenSubfolder(dir, name));
    if (fd.fd < 0) {
        const bool link = errno == ELOOP || errno == ENOTDIR;
        refusal = {link ? DWORD(ERROR_ACCESS_DENIED) : lastError(),
                   link ? QStringLiteral("The trash folder %1 is a link or not a folder.").arg(shown)
                        : QStringLiteral("The trash folder %1 cannot be opened: %2").arg(shown, Win32ErrorText(lastError()))};
        return Fd();
    }
    struct stat st;
    if (::fstat(fd.fd, &st) != 0) {
        refusal = {lastError(), Win32ErrorText(lastError())};
        return Fd();
    }
    if (st.st_uid != ::geteuid()) {
        refusal = {ERROR_ACCESS_DENIED, QStringLiteral("The trash folder %1 belongs to another user.").arg(shown)};
        return Fd();
    }
    if (privateMode && (st.st_mode & 07777) != 0700) {
        refusal = {ERROR_ACCESS_DENIED,
                   QStringLiteral("The trash folder %1 is open to other users (mode %2).").arg(shown).arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))};
        return Fd();
    }
    return fd;
}

// Which mount an open entry lies on: the kernel's mount id where it tells it (a bind mount is a
// mount of its own even on the same device, and nothing is renamed across it), else the device.
struct MountKey {
    dev_t dev = 0;
    quint64 mount = 0;
    bool operator==(const MountKey&) const = default;
};

bool mountKeyOf(int fd, MountKey& key)
{
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_MNT_ID, &sx) == 0) {
        key.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        key.mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
        return true;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    key = {st.st_dev, 0};
    return true;
}

// The path the kernel has for an open folder, as its exact bytes; empty when it cannot tell.
QString pathOfFd(int fd)
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    QByteArray buf(4096, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink(link.constData(), buf.data(), size_t(buf.size()));
        if (n < 0)
            return QString();
        if (n < buf.size()) {
            buf.truncate(n);
            // A folder removed meanwhile, or one outside this process's root, has no path.
            return buf.startsWith('/') ? platform::DecodeName(buf) : QString();
        }
        if (buf.size() >= (1 << 20))
            return QString();
        buf.resize(buf.size() * 2);
    }
}

// The top folder of the mount holding the open folder dir: ".." is followed from the folder
// itself (never a path that could be swapped) while it stays on the same mount. Gives an O_PATH
// descriptor of it and how many levels above dir it lies.
Fd topDirOf(int dir, int* levels)
{
    MountKey key;
    Fd cur(::openat(dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (cur.fd < 0 || !mountKeyOf(cur.fd, key))
        return Fd();
    int up = 0;
    for (; up < 4096; ++up) {
        Fd parent(::openat(cur.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat a, b;
        MountKey pk;
        if (parent.fd < 0 || !mountKeyOf(parent.fd, pk) || !(pk == key) || ::fstat(cur.fd, &a) != 0
            || ::fstat(parent.fd, &b) != 0 || (a.st_dev == b.st_dev && a.st_ino == b.st_ino))
            break; // another mount above, or "/" (its own parent)
        cur = std::move(parent);
    }
    if (levels)
        *levels = up;
    return cur;
}

// Makes a folder and the folders above it that are missing, by the path's exact bytes.
void makeFolders(const QString& path)
{
    const QByteArray p = NativePath(path);
    for (qsizetype i = 1; i <= p.size(); ++i)
        if (i == p.size() || p[i] == '/')
            ::mkdir(p.left(i).constData(), 0700);
}

// A usable trash: its folder and its files/ and info/ folders, opened.
struct OpenTrash {
    QString path;
    Fd dir, files, info;
    bool home = false;
    bool valid() const { return info.fd >= 0; }
};

// files/ and info/ of an opened trash folder.
bool openParts(OpenTrash& t, bool privateMode, Refusal& refusal)
{
    t.files = openOwnFolder(t.dir.fd, "files", t.path + QStringLiteral("/files"), privateMode, refusal);
    if (t.files.fd < 0)
        return false;
    t.info = openOwnFolder(t.dir.fd, "info", t.path + QStringLiteral("/info"), privateMode, refusal);
    return t.info.fd >= 0;
}

// The mount's own trash: $topdir/.Trash/$uid under a sticky real .Trash, else $topdir/.Trash-$uid.
OpenTrash topDirTrash(const Fd& topFd, const QString& top, Refusal& refusal)
{
    OpenTrash t;
    const QByteArray uid = QByteArray::number(qulonglong(::geteuid()));
    struct stat st;
    if (::fstatat(topFd.fd, ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        Fd shared(OpenSubfolder(topFd.fd, ".Trash"));
        if (shared.fd >= 0) {
            Refusal ignored; // a shared trash that does not suit is passed over for the own one
            t.path = JoinPath(top, QStringLiteral(".Trash/") + QString::fromLatin1(uid));
            t.dir = openOwnFolder(shared.fd, uid, t.path, true, ignored);
            if (t.dir.fd >= 0 && openParts(t, true, ignored))
                return t;
        }
    }
    t = OpenTrash();
    t.path = JoinPath(top, QStringLiteral(".Trash-") + QString::fromLatin1(uid));
    t.dir = openOwnFolder(topFd.fd, ".Trash-" + uid, t.path, true, refusal);
    if (t.dir.fd < 0 || !openParts(t, true, refusal))
        return OpenTrash();
    return t;
}

// The trash for an entry of the open folder dir (whose mount is key); top and levels receive
// the mount's top folder and how far above dir it lies.
OpenTrash trashFor(int dir, const MountKey& key, QString* top, int* levels, Refusal& refusal)
{
    const QString home = HomeTrashDir();
    // The home trash serves the entries of its own mount, and only as a real folder: a link
    // there could lead into another mount (or another user's folder).
    const QByteArray h = NativePath(home);
    Fd homeFd(::open(h.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (homeFd.fd < 0 && errno == ENOENT) {
        makeFolders(ParentOf(home));
        homeFd = Fd(::open(NativePath(ParentOf(home)).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    // What stands there (a link too: as the entry of its own folder) decides whose mount it is;
    // on the entry's mount a link or a file in its place is refused below, never passed over
    // for the mount's top-folder trash.
    MountKey homeKey;
    if (homeFd.fd >= 0 && mountKeyOf(homeFd.fd, homeKey) && homeKey == key) {
        OpenTrash t;
        t.path = home;
        t.home = true;
        Fd parent(OpenFolder(ParentOf(home)));
        if (parent.fd < 0) {
            refusal = {lastError(), QStringLiteral("The trash folder %1 cannot be opened: %2").arg(home, Win32ErrorText(lastError()))};
            return OpenTrash();
        }
        t.dir = openOwnFolder(parent.fd, NativePath(FileNameOf(home)), home, false, refusal);
        if (t.dir.fd < 0 || !openParts(t, false, refusal))
            return OpenTrash();
        return t;
    }
    const Fd topFd = topDirOf(dir, levels);
    const QString topPath = topFd.fd >= 0 ? pathOfFd(topFd.fd) : QString();
    if (topPath.isEmpty()) {
        refusal = {ERROR_PATH_NOT_FOUND, QStringLiteral("No trash folder can be found for %1.").arg(pathOfFd(dir))};
        return OpenTrash();
    }
    if (top)
        *top = topPath;
    return topDirTrash(topFd, topPath, refusal);
}

QString realPathOf(const QString& path)
{
    QString out = path;
    if (char* real = ::realpath(NativePath(path).constData(), nullptr)) {
        out = platform::DecodeName(real);
        std::free(real);
    }
    return out;
}

// The folder holding this trash's files/ and info/, seen from an info file.
QString trashOfInfo(const QString& infoFile) { return ParentOf(ParentOf(infoFile)); }

// The top folder a mount's trash belongs to ($topdir/.Trash/$uid or $topdir/.Trash-$uid).
QString topOfTrash(const QString& trash)
{
    const QString name = FileNameOf(trash);
    if (name.startsWith(QLatin1String(".Trash-")))
        return ParentOf(trash);
    return ParentOf(ParentOf(trash));
}

// The disk use of a trashed folder in bytes, counted as du -B1 does (blocks of the folder and
// everything below it, a hard-linked file once), never through a link or into another file
// system. False when it cannot be counted whole (too deep, a folder that cannot be read): the
// cache then gets no line, which readers take as "count it yourself".
bool diskUseOf(int dir, dev_t dev, std::set<std::pair<dev_t, ino_t>>& seen, int depth, quint64& total)
{
    if (depth > 256)
        return false;
    const int dup = ::dup(dir);
    DIR* d = dup >= 0 ? ::fdopendir(dup) : nullptr;
    if (!d) {
        if (dup >= 0)
            ::close(dup);
        return false;
    }
    std::vector<QByteArray> folders;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != dev)
            continue;
        if (S_ISDIR(st.st_mode)) {
            total += quint64(st.st_blocks) * 512;
            folders.emplace_back(e->d_name);
        } else if (st.st_nlink < 2 || seen.insert({st.st_dev, st.st_ino}).second) {
            total += quint64(st.st_blocks) * 512;
        }
    }
    ::closedir(d);
    for (const QByteArray& name : folders) {
        Fd sub(OpenSubfolder(dir, name));
        if (sub.fd < 0 || !diskUseOf(sub.fd, dev, seen, depth + 1, total))
            return false;
    }
    return true;
}

// The lines of a trash's directorysizes cache ("size mtime name", the name percent-encoded)
// but the one of entry; with files, also without the lines of folders no longer in files/.
QByteArray sizesWithout(int trashDir, const QByteArray& entry, int files)
{
    QByteArray text;
    Fd fd(::openat(trashDir, "directorysizes", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd >= 0) {
        char buf[4096];
        for (ssize_t n; (n = ::read(fd.fd, buf, sizeof buf)) > 0 && text.size() < (8 << 20);)
            text.append(buf, n);
    }
    QByteArray kept;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 3)
            continue;
        const QByteArray name = QByteArray::fromPercentEncoding(parts[2]);
        struct stat st;
        if (name == entry || (files >= 0 && ::fstatat(files, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0))
            continue;
        kept += line + '\n';
    }
    return kept;
}

// Replaces the cache as a whole (a reader never sees half of it).
void writeSizes(int trashDir, const QByteArray& text)
{
    WriteNewFileAt(trashDir, "directorysizes", 0600, true, false, [&](int out) { return WriteWhole(out, text); });
}

// Holds the trash folder's lock while the cache is read and written again, so that two writers
// (threads or programs) never drop each other's lines.
struct SizesLock {
    int fd;
    explicit SizesLock(int trashDir) : fd(trashDir)
    {
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~SizesLock() { ::flock(fd, LOCK_UN); }
    SizesLock(const SizesLock&) = delete;
    SizesLock& operator=(const SizesLock&) = delete;
};

// Notes a folder just trashed as entry in the cache, with the time of its info file.
void noteFolderSize(const OpenTrash& t, const QByteArray& entry, const QByteArray& infoName)
{
    struct stat info, top;
    Fd folder(OpenSubfolder(t.files.fd, entry));
    if (folder.fd < 0 || ::fstat(folder.fd, &top) != 0 || ::fstatat(t.info.fd, infoName.constData(), &info, 0) != 0)
        return;
    std::set<std::pair<dev_t, ino_t>> seen;
    quint64 total = quint64(top.st_blocks) * 512;
    if (!diskUseOf(folder.fd, top.st_dev, seen, 0, total))
        return;
    const SizesLock lock(t.dir.fd);
    writeSizes(t.dir.fd, sizesWithout(t.dir.fd, entry, t.files.fd) + QByteArray::number(total) + ' '
                             + QByteArray::number(qlonglong(info.st_mtim.tv_sec)) + ' ' + entry.toPercentEncoding() + '\n');
}

// The Path line's text for target in the trash folder trash: absolute in the home trash,
// below the top folder in a mount's trash.
QByteArray storedFormOf(const QString& target, const QString& trash)
{
    const bool mountTrash = FileNameOf(trash).startsWith(QLatin1String(".Trash-"))
        || FileNameOf(ParentOf(trash)) == QLatin1String(".Trash");
    if (!mountTrash)
        return NativePath(target);
    const QString top = topOfTrash(trash);
    return NativePath(target.mid(top == QLatin1String("/") ? 1 : top.size() + 1));
}

QByteArray infoText(const QByteArray& stored)
{
    return "[Trash Info]\nPath=" + stored.toPercentEncoding("/") + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + "\n";
}

// The folder that is to hold `to` (an entry put back from the trash folder trashDir, open),
// reached by descriptors from its root (the mount's top folder for a mount's trash, else "/"),
// never through a link: every folder on the way must be a real one, and a restore never writes
// through a link that stands where a folder was. why names the folder that is missing or not one.
Fd openRestoreFolder(int trashDir, const QString& trash, const QString& to, DWORD& code, QString* why)
{
    const bool mountTrash = FileNameOf(trash).startsWith(QLatin1String(".Trash-"))
        || FileNameOf(ParentOf(trash)) == QLatin1String(".Trash");
    QString root = QStringLiteral("/");
    Fd cur;
    if (mountTrash) {
        // The top folder is the trash's own parent (.Trash-$uid) or grandparent (.Trash/$uid).
        root = topOfTrash(trash);
        Fd up(::openat(trashDir, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (up.fd >= 0 && !FileNameOf(trash).startsWith(QLatin1String(".Trash-")))
            up = Fd(::openat(up.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        cur = std::move(up);
    } else {
        cur = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (cur.fd < 0) {
        code = lastError();
        return Fd();
    }
    const QString below = root == QLatin1String("/") ? to.mid(1) : to.mid(root.size() + 1);
    QStringList parts = below.split(u'/');
    parts.removeLast(); // the entry's own name
    QString at = root == QLatin1String("/") ? QString() : root;
    for (const QString& part : parts) {
        at += u'/' + part;
        const QByteArray name = NativePath(part);
        Fd next(::openat(cur.fd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd < 0) {
            const int err = errno;
            struct stat st;
            const bool there = ::fstatat(cur.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (err == ENOENT || !there) {
                code = ERROR_PATH_NOT_FOUND;
                if (why)
                    *why = QStringLiteral("The folder %1 no longer exists.").arg(at);
            } else if (S_ISLNK(st.st_mode)) {
                code = ERROR_ENTRY_CHANGED;
                if (why)
                    *why = QStringLiteral("%1 is a link in the place of a folder: nothing is restored through it.").arg(at);
            } else if (!S_ISDIR(st.st_mode)) {
                code = ERROR_PATH_NOT_FOUND;
                if (why)
                    *why = QStringLiteral("%1 is no folder any more.").arg(at);
            } else {
                code = ErrnoToWin32(err);
                if (why)
                    *why = QStringLiteral("The folder %1 cannot be opened: %2").arg(at, errnoText(err));
            }
            return Fd();
        }
        cur = std::move(next);
    }
    return cur;
}

} // namespace

QString HomeTrashDir()
{
    // Environment values are names too: taken as their bytes.
    QString data = platform::DecodeName(qgetenv("XDG_DATA_HOME"));
    if (data.isEmpty() || !data.startsWith(u'/'))
        data = platform::DecodeName(qgetenv("HOME")) + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Trash");
}

QString TopDirOf(const QString& path)
{
    QString p = path;
    Fd fd;
    while (!p.isEmpty() && (fd.fd = ::open(NativePath(p).constData(), O_PATH | O_CLOEXEC)) < 0)
        p = ParentOf(p);
    if (fd.fd < 0)
        return QString();
    struct stat st;
    if (::fstat(fd.fd, &st) != 0)
        return QString();
    if (!S_ISDIR(st.st_mode))
        fd = Fd(::open(NativePath(ParentOf(p)).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const Fd top = fd.fd >= 0 ? topDirOf(fd.fd, nullptr) : Fd();
    return top.fd >= 0 ? pathOfFd(top.fd) : QString();
}

QString TrashDirFor(const QString& path, DWORD* error, QString* why)
{
    Fd dir(OpenFolder(ParentOf(path).isEmpty() ? QStringLiteral(".") : ParentOf(path)));
    MountKey key;
    if (dir.fd < 0 || !mountKeyOf(dir.fd, key)) {
        if (error)
            *error = lastError();
        return QString();
    }
    Refusal refusal;
    const OpenTrash t = trashFor(dir.fd, key, nullptr, nullptr, refusal);
    if (!t.valid()) {
        if (error)
            *error = refusal.code;
        if (why)
            *why = refusal.why;
        return QString();
    }
    return t.path;
}

DWORD MoveToTrashAt(int dirFd, const QByteArray& name, const QString& path, const TKRIdentity* expect,
                    QString* trashedPath, QString* infoPath, QString* why)
{
    struct stat st;
    MountKey key;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !mountKeyOf(dirFd, key))
        return lastError();
    if (expect && IdentityOf(st) != *expect)
        return ERROR_ENTRY_CHANGED;
    // Where the folder really is, from its descriptor (the path it was reached by may hold links).
    QString realParent = pathOfFd(dirFd);
    if (realParent.isEmpty())
        realParent = realPathOf(ParentOf(path));
    Refusal refusal;
    QString top;
    int levels = 0;
    const OpenTrash trash = trashFor(dirFd, key, &top, &levels, refusal);
    if (!trash.valid()) {
        if (why)
            *why = refusal.why;
        return refusal.code ? refusal.code : DWORD(ERROR_ACCESS_DENIED);
    }
    MountKey trashKey;
    if (!mountKeyOf(trash.files.fd, trashKey) || !(trashKey == key)) {
        if (why)
            *why = QStringLiteral("The trash folder %1 lies on another file system.").arg(trash.path);
        return ERROR_NOT_SAME_DEVICE;
    }

    // The home trash keeps the absolute path; a mount's trash the path below its top folder,
    // which is the last `levels` folders of the real parent.
    QByteArray stored = NativePath(JoinPath(realParent, platform::DecodeName(name)));
    if (!trash.home) {
        QByteArray below = name;
        QByteArray parentBytes = NativePath(realParent);
        for (int i = 0; i < levels; ++i) {
            const qsizetype slash = parentBytes.lastIndexOf('/');
            if (slash < 0)
                break;
            below = parentBytes.mid(slash + 1) + '/' + below;
            parentBytes.truncate(slash);
        }
        stored = below;
    }
    const QByteArray info = infoText(stored);

    for (int n = 1; n < 100000; ++n) {
        const QByteArray entry = n == 1 ? name : name + '.' + QByteArray::number(n);
        const QByteArray infoName = entry + ".trashinfo";
        // The info file is claimed first with O_EXCL: whoever holds it owns the name.
        const int fd = ::openat(trash.info.fd, infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const QString infoShown = trash.path + QStringLiteral("/info/") + platform::DecodeName(infoName);
        const auto cannotWrite = [&](const QString& shown, int err) {
            if (why)
                *why = QStringLiteral("The trash folder %1 cannot be written (%2): %3").arg(trash.path, shown, errnoText(err));
        };
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            const int err = errno;
            cannotWrite(infoShown, err);
            return ErrnoToWin32(err);
        }
        const ssize_t wrote = ::write(fd, info.constData(), size_t(info.size()));
        int err = wrote < 0 ? errno : wrote != info.size() ? ENOSPC : 0;
        if (::close(fd) != 0 && !err)
            err = errno;
        if (err) {
            ::unlinkat(trash.info.fd, infoName.constData(), 0);
            cannotWrite(infoShown, err);
            return ErrnoToWin32(err);
        }
        // Still the entry that was looked at: one swapped in meanwhile is not taken.
        struct stat now;
        DWORD r = ::fstatat(dirFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ? lastError()
            : IdentityOf(now) != IdentityOf(st)                                  ? ERROR_ENTRY_CHANGED
                                                                                 : RenameNoReplaceAt(dirFd, name, trash.files.fd, entry);
        if (r == ERROR_SUCCESS) {
            if (S_ISDIR(st.st_mode))
                noteFolderSize(trash, entry, infoName);
            if (trashedPath)
                *trashedPath = trash.path + QStringLiteral("/files/") + platform::DecodeName(entry);
            if (infoPath)
                *infoPath = trash.path + QStringLiteral("/info/") + platform::DecodeName(infoName);
            return ERROR_SUCCESS;
        }
        const int renameErr = errno;
        ::unlinkat(trash.info.fd, infoName.constData(), 0);
        if (r == ERROR_ALREADY_EXISTS)
            continue;
        if (r != ERROR_ENTRY_CHANGED && (renameErr == ENOSPC || renameErr == EDQUOT || renameErr == EIO))
            cannotWrite(trash.path + QStringLiteral("/files/") + platform::DecodeName(entry), renameErr);
        return r;
    }
    return ERROR_CANNOT_MAKE;
}

DWORD MoveToTrash(const QString& path, QString* trashedPath, QString* infoPath, QString* why)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1); // "link/" names the link here, never the folder it leads to
    Fd dir(OpenFolder(ParentOf(p).isEmpty() ? QStringLiteral(".") : ParentOf(p)));
    if (dir.fd < 0)
        return lastError();
    return MoveToTrashAt(dir.fd, NativePath(FileNameOf(p)), p, nullptr, trashedPath, infoPath, why);
}

bool ReadTrashInfo(const QString& infoFile, TKRTrashInfo& info)
{
    Fd fd(::open(NativePath(infoFile).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0)
        return false;
    QByteArray text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd.fd, buf, sizeof buf)) > 0 && text.size() < (1 << 20);)
        text.append(buf, n);
    bool inSection = false, havePath = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inSection = line == "[Trash Info]";
            continue;
        }
        if (!inSection)
            continue;
        if (line.startsWith("Path=")) {
            QString p = platform::DecodeName(QByteArray::fromPercentEncoding(line.mid(5)));
            info.StoredPath = p;
            if (!QDir::isAbsolutePath(p))
                p = QDir::cleanPath(JoinPath(topOfTrash(trashOfInfo(infoFile)), p));
            info.OriginalPath = p;
            havePath = true;
        } else if (line.startsWith("DeletionDate=")) {
            info.DeletionDate = QDateTime::fromString(QString::fromLatin1(line.mid(13)), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        }
    }
    return havePath;
}

QString RestoreTargetOf(const QString& storedPath, const QString& trash)
{
    if (storedPath.isEmpty() || storedPath.contains(QChar(u'\0')))
        return QString();
    const bool absolute = storedPath.startsWith(u'/');
    const QStringList parts = (absolute ? storedPath.mid(1) : storedPath).split(u'/');
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return QString();
    const bool mountTrash = FileNameOf(trash).startsWith(QLatin1String(".Trash-"))
        || FileNameOf(ParentOf(trash)) == QLatin1String(".Trash");
    if (!mountTrash)
        return absolute ? storedPath : QString();
    const QString top = topOfTrash(trash);
    if (!absolute)
        return JoinPath(top, storedPath);
    return storedPath.startsWith(top == QLatin1String("/") ? top : top + u'/') ? storedPath : QString();
}

DWORD RestoreFromTrash(const QString& infoFile, const QString& target, bool replace, QString* why)
{
    TKRTrashInfo info;
    if (!ReadTrashInfo(infoFile, info))
        return ERROR_FILE_NOT_FOUND;
    const QString trash = trashOfInfo(infoFile);
    const QString original = RestoreTargetOf(info.StoredPath, trash);
    if (original.isEmpty())
        return ERROR_INVALID_NAME;
    QString to = original;
    if (!target.isEmpty()) {
        // Another name, in the folder the entry came from.
        const QString name = FileNameOf(target);
        if (ParentOf(target) != ParentOf(original) || name.isEmpty() || name.contains(u'/') || name.contains(QChar(u'\0'))
            || name == QLatin1String(".") || name == QLatin1String(".."))
            return ERROR_INVALID_NAME;
        to = target;
    }
    QByteArray entry = NativePath(FileNameOf(infoFile));
    entry.chop(int(qstrlen(".trashinfo")));
    const QByteArray infoName = NativePath(FileNameOf(infoFile));
    Fd trashDir(OpenFolder(trash));
    Fd files(trashDir.fd >= 0 ? OpenSubfolder(trashDir.fd, "files") : -1);
    Fd infoDir(trashDir.fd >= 0 ? OpenSubfolder(trashDir.fd, "info") : -1);
    if (files.fd < 0 || infoDir.fd < 0)
        return lastError();
    DWORD walked = ERROR_SUCCESS;
    Fd toDir = openRestoreFolder(trashDir.fd, trash, to, walked, why);
    if (toDir.fd < 0)
        return walked;
    const QByteArray toName = NativePath(FileNameOf(to));

    bool displaced = false;
    DWORD r = ERROR_SUCCESS;
    if (!replace) {
        r = RenameNoReplaceAt(files.fd, entry, toDir.fd, toName);
    } else if (::renameat2(files.fd, entry.constData(), toDir.fd, toName.constData(), RENAME_EXCHANGE) == 0) {
        displaced = true;
    } else if (struct stat there; errno == ENOENT && ::fstatat(toDir.fd, toName.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
        r = RenameNoReplaceAt(files.fd, entry, toDir.fd, toName); // nothing there any more to replace
    } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        r = lastError();
    } else {
        // No exchange on this file system: the existing entry steps aside into files/ first.
        static std::atomic<unsigned> counter{0};
        const QByteArray aside = ".korv-displaced-" + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(++counter);
        r = RenameNoReplaceAt(toDir.fd, toName, files.fd, aside);
        if (r == ERROR_SUCCESS) {
            r = RenameNoReplaceAt(files.fd, entry, toDir.fd, toName);
            if (r != ERROR_SUCCESS)
                RenameNoReplaceAt(files.fd, aside, toDir.fd, toName);
            else if (RenameNoReplaceAt(files.fd, aside, files.fd, entry) == ERROR_SUCCESS)
                displaced = true;
        }
    }
    if (r != ERROR_SUCCESS)
        return r;
    // What stood at the target is not lost: it takes the restored entry's place in the trash,
    // trashed now from where it stood.
    if (displaced) {
        const QByteArray text = infoText(storedFormOf(to, trash));
        WriteNewFileAt(infoDir.fd, infoName, 0600, true, true, [&](int out) { return WriteWhole(out, text); });
    } else {
        ::unlinkat(infoDir.fd, infoName.constData(), 0);
    }
    if (struct stat cache; ::fstatat(trashDir.fd, "directorysizes", &cache, AT_SYMLINK_NOFOLLOW) == 0) {
        const SizesLock lock(trashDir.fd);
        writeSizes(trashDir.fd, sizesWithout(trashDir.fd, entry, -1));
    }
    return ERROR_SUCCESS;
}

QStringList ForgetDeletedEntries(const QString& trash, const QStringList& names)
{
    QStringList left;
    Fd trashDir(OpenFolder(trash));
    Fd files(trashDir.fd >= 0 ? OpenSubfolder(trashDir.fd, "files") : -1);
    Fd info(trashDir.fd >= 0 ? OpenSubfolder(trashDir.fd, "info") : -1);
    if (files.fd < 0 || info.fd < 0)
        return left;
    for (const QString& name : names) {
        const QByteArray entry = NativePath(name);
        struct stat st;
        if (::fstatat(files.fd, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
            left << trash + QStringLiteral("/files/") + name;
        else
            ::unlinkat(info.fd, (entry + ".trashinfo").constData(), 0);
    }
    if (struct stat cache; ::fstatat(trashDir.fd, "directorysizes", &cache, AT_SYMLINK_NOFOLLOW) == 0) {
        const SizesLock lock(trashDir.fd);
        writeSizes(trashDir.fd, sizesWithout(trashDir.fd, QByteArray(), files.fd));
    }
    return left;
}

} // namespace KRTrash
