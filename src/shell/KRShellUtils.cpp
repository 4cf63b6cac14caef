/*
 * Answers questions about paths, files, folders and volumes through system calls and the mount
 * table, and starts programs or opens documents and addresses. A failed lookup comes back as an
 * empty, zero, false or similar neutral result, in some functions with an optional flag or error
 * that tells it from a real value. ExecuteFile is where the running side meets: it sorts its input
 * into address, folder, document or program, and only a program can be waited for. The two hooks
 * are the only state kept between calls; one lock guards them, and they are called after it is
 * released.
 */
#include "shell/KRShellUtils.h"
#include "platform/NameCodec.h"

#include "platform/MountTable.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"
#include "platform/Spawn.h"
#include "platform/Volume.h"
#include "shell/CommonText.h"
#include "shell/LangManager.h"
#include "shell/formSelectFolder.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMutex>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

namespace quaneShell {

namespace {

QByteArray Native(const QString& path) { return platform::EncodeName(path); }

// With follow off, the data is that of a symbolic link itself, so a link whose target is gone
// still counts as existing.
bool StatPath(const QString& path, struct stat& st, bool follow = true)
{
    if (path.isEmpty())
        return false;
    const QByteArray p = Native(path);
    return (follow ? ::stat(p.constData(), &st) : ::lstat(p.constData(), &st)) == 0;
}

FILETIME64 MTimeOf(const struct stat& st) { return UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec); }

// Goes through milliseconds, so the finer part of a file time is lost; compare the FILETIME64
// values instead.
QDateTime LocalTimeOf(FILETIME64 t)
{
    return QDateTime::fromMSecsSinceEpoch(FileTimeToUnixMSecs(t)).toLocalTime();
}

// One lock for both hooks. The lock and the hooks are local statics, made on first use, so a hook
// can be set even while other static objects are still being built.
QMutex& HookLock()
{
    static QMutex m;
    return m;
}
OpenUrlHook& UrlHook()
{
    static OpenUrlHook hook;
    return hook;
}
FilePropertiesHook& PropertiesHook()
{
    static FilePropertiesHook hook;
    return hook;
}

bool OpenUrl(const QUrl& url)
{
    OpenUrlHook hook;
    {
        QMutexLocker l(&HookLock());
        // The hook is copied under the lock and called without it: QMutex is not recursive by
        // default, so a hook that calls SetOpenUrlHook would otherwise wait for a lock its own
        // caller holds.
        hook = UrlHook();
    }
    return hook ? hook(url) : QDesktopServices::openUrl(url);
}

bool LooksLikeUrl(const QString& s)
{
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    if (colon < 2) // "c:" and ":x" are no schemes
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = s[i];
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')) || c.unicode() > 127)
            return false;
    }
    return s.mid(colon).startsWith(QLatin1String("://")) || s.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive);
}

// A bare name on PATH: the first executable regular file of that name in a folder of PATH.
// Only absolute entries count: an empty or relative one would mean the process's current folder.
QString SearchPathFor(const QString& name)
{
    for (const QByteArray& dir : qgetenv("PATH").split(':')) {
        if (!dir.startsWith('/'))
            continue;
        const QString candidate = platform::JoinPath(platform::DecodeName(dir), name);
        struct stat st {};
        // Folders can pass the X_OK test too, where it means the right to enter them, so the
        // regular-file test keeps a folder of that name out. The stat follows links, so a link to
        // a program is found.
        if (StatPath(candidate, st) && S_ISREG(st.st_mode) && ::access(Native(candidate).constData(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// A program the kernel can start: an executable regular file that is ELF or begins with "#!".
bool IsProgram(const QString& path)
{
    struct stat st {};
    if (!StatPath(path, st) || !S_ISREG(st.st_mode) || ::access(Native(path).constData(), X_OK) != 0)
        return false;
    const int fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[4];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    // A file shorter than four bytes gives a shorter head, which can still match "#!"; a failed
    // read gives an empty one, which matches nothing.
    const QByteArray head(buf, n > 0 ? int(n) : 0);
    // The literal is split because "E" is a hexadecimal digit: written together, it would become
    // part of the \x escape.
    return head == "\x7f" "ELF" || head.startsWith("#!");
}

// Waits for a process that is not our child: a pidfd turns its end into a readable descriptor.
// The event loop keeps running, and closing the application ends the wait.
void WaitForProcess(qint64 pid)
{
    int pidfd = -1;
#ifdef SYS_pidfd_open
    // ESRCH means the process ended before the wait began. Any other failure, such as a kernel
    // without the call, leaves pidfd negative and selects the polling below.
    pidfd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (pidfd < 0 && errno == ESRCH)
        return; // already gone
#endif
    const bool mainThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!mainThread) {
        // Off the main thread there is no event loop to keep alive: block.
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
            ::close(pidfd);
        } else {
            // Signal 0 sends nothing and only tests whether the pid can be signalled. With a look
            // every 50 ms, the end may be noticed about that much late.
            while (::kill(pid_t(pid), 0) == 0)
                ::usleep(50000);
        }
        return;
    }
    // A nested loop: input and timers are still handled while the caller waits, so the caller's
    // own state may have changed when this returns.
    QEventLoop loop;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer poller;
    if (pidfd >= 0) {
        notifier = std::make_unique<QSocketNotifier>(pidfd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    } else {
        QObject::connect(&poller, &QTimer::timeout, &loop, [&] {
            if (::kill(pid_t(pid), 0) != 0)
                loop.quit();
        });
        poller.start(50);
    }
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(gui, &QGuiApplication::lastWindowClosed, &loop, &QEventLoop::quit);
    loop.exec();
    // The notifier has to go before its descriptor is closed, or it would still watch a number
    // that may already belong to another file.
    notifier.reset();
    if (pidfd >= 0)
        ::close(pidfd);
}

// Walks a folder by descriptors: no path grows beyond one name, no link is followed, the current
// folder stays where it is.
void CountTree(int dirfd, int& count, std::uint64_t& total)
{
    // fdopendir() takes over dirfd, and closedir() closes it at the end; only when fdopendir()
    // fails is the descriptor still ours to close. Each level of the recursion keeps its folder
    // open, so a very deep tree can reach the descriptor limit, and folders that then fail to open
    // are left out.
    DIR* d = ::fdopendir(dirfd);
    if (!d) {
        ::close(dirfd);
        return;
    }
    while (dirent* ent = ::readdir(d)) {
        const char* n = ent->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        struct stat st {};
        // An entry that vanished or cannot be examined is skipped, so the totals cover what could
        // be read.
        if (::fstatat(::dirfd(d), n, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW repeats the link check at the moment of opening, as the entry may have
            // been swapped for a link since fstatat().
            const int sub = ::openat(::dirfd(d), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                CountTree(sub, count, total);
        } else {
            // Everything but a folder counts as a file, links included, with the link's own size.
            // A file with two hard links in the tree is counted twice.
            ++count;
            total += std::uint64_t(st.st_size);
        }
    }
    ::closedir(d);
}

bool WalkFolder(const QString& folder, int& count, std::uint64_t& total)
{
    count = 0;
    total = 0;
    if (folder.isEmpty())
        return false;
    // The starting folder, unlike those below it, may be a link. Failing to open it is what makes
    // the walk fail; trouble further down does not.
    const int fd = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    CountTree(fd, count, total);
    return true;
}

// The path with the symbolic links of its existing leading part resolved; the rest is kept.
QString ResolveExistingPart(const QString& path)
{
    // Parts move from head to tail until realpath() succeeds. With "/a/link" pointing to "/b" and
    // no "x" in it, "/a/link/x/y" fails, then "/a/link/x" fails, and "/a/link" gives "/b"; joined
    // with the tail "x/y" that makes "/b/x/y".
    QString head = platform::CleanPath(path);
    QString tail;
    while (!head.isEmpty()) {
        QString canon;
        if (char* real = ::realpath(Native(head).constData(), nullptr)) {
            canon = platform::DecodeName(real);
            ::free(real);
        }
        if (!canon.isEmpty())
            return tail.isEmpty() ? canon : platform::JoinPath(canon, tail);
        if (head == QLatin1String("/"))
            break;
        const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
        const QString name = head.mid(slash + 1);
        tail = tail.isEmpty() ? name : name + QLatin1Char('/') + tail;
        // A slash at 0 leaves "/" as the last part to try; no slash at all empties head, which
        // ends the loop.
        head = slash <= 0 ? (slash == 0 ? QStringLiteral("/") : QString()) : head.left(slash);
    }
    return platform::CleanPath(path);
}

bool CanRemoveFrom(const QString& path)
{
    // Removing or renaming an entry changes its folder, not the entry, so write and search rights
    // on the parent decide.
    const QString parent = KRFileSys::ParentOf(platform::CleanPath(path));
    struct stat dir {};
    struct stat self {};
    if (!StatPath(parent, dir) || ::access(Native(parent).constData(), W_OK | X_OK) != 0)
        return false;
    // In a sticky folder such as /tmp those rights are not enough: the user must own the entry or
    // the folder, or be root. The entry is examined without following links, because a link's own
    // owner counts.
    if ((dir.st_mode & S_ISVTX) && StatPath(path, self, false)) {
        const uid_t me = ::geteuid();
        return me == 0 || self.st_uid == me || dir.st_uid == me;
    }
    return true;
}

} // namespace

// --- Names and item bits -----------------------------------------------------------------------

QString SHGetDisplayName(const QString& path, DWORD flags)
{
    if (path.isEmpty())
        return QString();
    const QString clean = platform::CleanPath(path);
    if (flags & SHGDN_FORPARSING)
        return clean;
    // The root of a mount gets the volume's name; the last component of "/" would be empty.
    if (clean.startsWith(QLatin1Char('/')) && RootPath(clean) == clean)
        return GetDriveName(clean);
    // Without a slash lastIndexOf() gives -1, so mid(0) keeps the whole text.
    return clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
}

std::uint8_t SHGetItemCapabilities(const QString& path)
{
    struct stat st {};
    // Examined without following links, so a link with a missing target still gets bits. The
    // access() below does follow, so such a link gets no copy bit.
    if (!StatPath(path, st, false))
        return 0;
    std::uint8_t bits = SHCAP_CANLINK | SHCAP_HASPROPSHEET;
    if (::access(Native(path).constData(), R_OK) == 0)
        bits |= SHCAP_CANCOPY;
    if (CanRemoveFrom(path))
        bits |= SHCAP_CANDELETE | SHCAP_CANMOVE | SHCAP_CANRENAME;
    if (FolderExists(path) && ::access(Native(path).constData(), W_OK | X_OK) == 0)
        bits |= SHCAP_DROPTARGET;
    return bits;
}

std::uint8_t SHGetItemProperties(const QString& path)
{
    struct stat lst {};
    if (!StatPath(path, lst, false))
        return 0;
    std::uint8_t bits = SHPROP_FILESYSTEM;
    const QString clean = platform::CleanPath(path);
    const QString name = clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
    // A leading dot is this system's mark of a hidden entry; "." and ".." are folder references,
    // not hidden names.
    if (name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") && name != QLatin1String(".."))
        bits |= SHPROP_GHOSTED;
    if (S_ISLNK(lst.st_mode))
        bits |= SHPROP_LINK;
    // access() follows links, so a link is marked by its target's rights, and is read-only too
    // when the target is gone.
    if (::access(Native(path).constData(), W_OK) != 0)
        bits |= SHPROP_READONLY;
    if (FolderExists(path))
        bits |= SHPROP_FILESYSANCESTOR;
    const unsigned type = GetDriveType(RootPath(clean));
    if (type == DRIVE_REMOVABLE || type == DRIVE_CDROM)
        bits |= SHPROP_REMOVABLE;
    return bits;
}

std::uint8_t SHGetItemDisplayAttrs(const QString& path) { return SHGetItemProperties(path) & 0x0F; }

bool SHIsFolder(const QString& path) { return FolderExists(path); }

bool SHHasSubFolders(const QString& path)
{
    return platform::HasSubfolders(path, true);
}

// --- Running things ----------------------------------------------------------------------------

bool OpenDocument(const QString& path)
{
    // The desktop's opener would only complain on standard error: a document without an
    // application is "not started" here, and the caller says so.
    bool hooked = false;
    {
        // Only looks whether a hook is set. OpenUrl takes the same lock, so it must be free again
        // by then. With a hook the application check is skipped, since the hook does the opening.
        QMutexLocker l(&HookLock());
        hooked = bool(UrlHook());
    }
    if (!hooked && !HasDefaultApplication(path))
        return false;
    return OpenUrl(platform::FileUrl(path));
}

OpenUrlHook SetOpenUrlHook(OpenUrlHook hook)
{
    QMutexLocker l(&HookLock());
    // The swap leaves the previous hook in the parameter, so the caller gets it back and can
    // restore it. Setting an empty hook returns to QDesktopServices.
    std::swap(UrlHook(), hook);
    return hook;
}

void SetFilePropertiesHook(FilePropertiesHook hook)
{
    QMutexLocker l(&HookLock());
    PropertiesHook() = std::move(hook);
}

bool CanShowFileProperties()
{
    QMutexLocker l(&HookLock());
    return bool(PropertiesHook());
}

bool ShowFileProperties(const QString& path)
{
    FilePropertiesHook hook;
    {
        QMutexLocker l(&HookLock());
        hook = PropertiesHook();
    }
    return hook && !path.isEmpty() && hook(path);
}

QString FindProgram(const QString& file)
{
    if (file.startsWith(QLatin1Char('/'))) {
        // An absolute path only has to exist; whether it can be run is not tested. A bare name
        // must be an executable on PATH, and a relative path with a slash finds nothing.
        struct stat st {};
        return StatPath(file, st) ? file : QString();
    }
    return file.isEmpty() || file.contains(QLatin1Char('/')) ? QString() : SearchPathFor(file);
}

bool ExecuteFile(const QString& file, const QStringList& arguments, const QString& folder, bool wait)
{
    if (file.isEmpty())
        return false;
    if (LooksLikeUrl(file))
        return OpenUrl(QUrl(file));
    QString path = file;
    if (!path.startsWith(QLatin1Char('/'))) {
        // The given folder comes before PATH: "tool" with the folder "/opt/a" means "/opt/a/tool"
        // if that exists, else the one on PATH.
        const QString inFolder = folder.isEmpty() ? QString() : platform::JoinPath(folder, path);
        if (!inFolder.isEmpty() && FileExists(inFolder))
            path = inFolder;
        else if (!path.contains(QLatin1Char('/')))
            path = SearchPathFor(path);
        else
            return false; // a relative path needs a folder to be relative to
        if (path.isEmpty())
            return false;
    }
    if (!FileExists(path))
        return false;
    if (FolderExists(path))
        return OpenUrl(platform::FileUrl(path));
    // A document is opened without the arguments, the folder or the wait, so true then says only
    // that the opener accepted it.
    if (!IsProgram(path))
        return OpenDocument(path);
    // An empty or missing folder is replaced by the program's own, so it does not spoil the start.
    const QString workDir = !folder.isEmpty() && FolderExists(folder) ? folder : KRFileSys::ParentOf(path);
    qint64 pid = 0;
    if (!platform::StartDetached(path, arguments, workDir, &pid))
        return false;
    // The result tells that the program started, with or without the wait; its exit status is not
    // collected.
    if (wait && pid > 0)
        WaitForProcess(pid);
    return true;
}

bool ExecuteFile(const QString& file, const QString& parameters, const QString& folder, bool wait, QString* error)
{
    QStringList args;
    QString why;
    // Parameters that cannot be split end the call before anything starts, and the parser's own
    // reason is passed on.
    if (!ParseCommandArguments(parameters, args, &why)) {
        if (error)
            *error = why;
        return false;
    }
    const bool ok = ExecuteFile(file, args, folder, wait);
    // Success clears the text, so an older message in the caller's variable does not survive.
    if (error)
        *error = ok ? QString()
                    : LangFormat(LangText(QStringLiteral("KRSTR_EXEC_CANNOTSTART"), QStringLiteral("Cannot start \"%s\".")), file);
    return ok;
}

QString BrowseForFolder(const QString& root)
{
    return ChooseFolder(nullptr, QStringLiteral("Open"), root, root);
}

// --- Files -------------------------------------------------------------------------------------

std::uint32_t UpdateCrc32(std::uint32_t crc, const void* data, qsizetype count)
{
    // zlib keeps the pre- and post-inversion inside; this interface leaves both to the caller.
    const auto* p = static_cast<const Bytef*>(data);
    // A chain of blocks starts with 0xFFFFFFFF, and its last result is inverted by the caller.
    // That start becomes 0 here, zlib's own start value, and the inversion on return undoes zlib's
    // final one, so the result can go straight into the next call.
    uLong c = ~crc & 0xFFFFFFFFu;
    while (count > 0) {
        // zlib's count is a uInt, narrower than qsizetype on 64-bit systems, so a larger buffer
        // goes in steps of 1 GiB.
        const uInt n = uInt(std::min<qsizetype>(count, 1 << 30));
        c = ::crc32(c, p, n);
        p += n;
        count -= n;
    }
    return ~std::uint32_t(c);
}

std::uint32_t GetFileCRC32(const QString& file, DWORD* error)
{
    if (error)
        *error = ERROR_SUCCESS;
    // Non-blocking open, so that a named pipe cannot stall the caller; only regular files have
    // an end to read to.
    const int fd = file.isEmpty() ? -1 : ::open(Native(file).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (error)
            *error = file.isEmpty() ? ERROR_FILE_NOT_FOUND : ErrnoToWin32(errno);
        return 0;
    }
    struct stat st {};
    // st starts zeroed, so a failed fstat() does not look like a folder and gives
    // ERROR_NOT_SUPPORTED, as pipes and devices do.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error)
            *error = S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED;
        ::close(fd);
        return 0;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    constexpr qsizetype kBlock = 65536;
    std::unique_ptr<char[]> buf(new char[kBlock]);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (;;) {
        const ssize_t n = ::read(fd, buf.get(), kBlock);
        // A signal that arrives before any data is no error; the read is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // A read error must not pass for the checksum of the part that was read.
            if (error)
                *error = ErrnoToWin32(errno);
            ::close(fd);
            return 0;
        }
        if (n == 0)
            break;
        crc = UpdateCrc32(crc, buf.get(), n);
    }
    ::close(fd);
    // An empty file leaves 0xFFFFFFFF, which inverts to 0, the value failures return too; only
    // *error tells them apart.
    return ~crc;
}

std::uint64_t GetFileSize(const QString& file, bool* ok)
{
    struct stat st {};
    // Links are followed, and a folder gives the size of its own entry; GetFolderSize adds up
    // contents. An empty file and a failure both give 0, so ok has to decide.
    const bool good = StatPath(file, st);
    if (ok)
        *ok = good;
    return good ? std::uint64_t(st.st_size) : 0;
}

bool SetFileTime(const QString& file, FILETIME64 time)
{
    if (file.isEmpty())
        return false;
    // The epoch is a whole second, so the ticks past the second are those of the file time.
    const std::int64_t sec = FileTimeToUnix(time);
    // C++ gives a negative remainder for a negative time; adding a full second and taking the
    // remainder again brings it into 0 to 9,999,999 ticks. A tick is 100 ns, so 2,500,000 ticks
    // become 250,000,000 ns below.
    const std::int64_t rest = (time % FILETIME_TICKS_PER_SECOND + FILETIME_TICKS_PER_SECOND) % FILETIME_TICKS_PER_SECOND;
    // The first entry is the access time, the second the modification time; both get the same
    // value.
    const timespec ts[2] = {{time_t(sec), long(rest * 100)}, {time_t(sec), long(rest * 100)}};
    return ::utimensat(AT_FDCWD, Native(file).constData(), ts, 0) == 0;
}

bool GetFolderTime(const QString& path, FILETIME64& out)
{
    struct stat st {};
    // Nothing here requires a folder, and CompareFileTime uses it for files. On failure out keeps
    // its value.
    if (!StatPath(path, st))
        return false;
    out = MTimeOf(st);
    return true;
}

int CompareFileTime(const QString& first, const QString& second, bool* ok)
{
    FILETIME64 a = 0;
    FILETIME64 b = 0;
    const bool okA = GetFolderTime(first, a);
    const bool okB = GetFolderTime(second, b);
    if (ok)
        *ok = okA && okB;
    // A path that could not be read keeps time 0 and so counts as older than any positive time;
    // two such paths compare equal. Look at ok before relying on the order.
    return a < b ? -1 : (a > b ? 1 : 0);
}

QDateTime GetFileSystemTime(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return QDateTime();
    return LocalTimeOf(MTimeOf(st));
}

bool GetDirSystemTime(const QString& path, QDateTime& out)
{
    FILETIME64 t = 0;
    if (!GetFolderTime(path, t))
        return false;
    out = LocalTimeOf(t);
    return true;
}

QString FormatFileTime(FILETIME64 time, int mode)
{
    if (time == 0)
        return QString(); // unknown, not 1601-01-01
    const QDateTime t = LocalTimeOf(time);
    const QDate d = t.date();
    const QTime h = t.time();
    // Padding, such as "03" for month 3, makes these texts sort in time order.
    const QString date = QStringLiteral("%1-%2-%3").arg(d.year(), 4, 10, QLatin1Char('0')).arg(d.month(), 2, 10, QLatin1Char('0')).arg(d.day(), 2, 10, QLatin1Char('0'));
    const QString clock = QStringLiteral("%1:%2").arg(h.hour(), 2, 10, QLatin1Char('0')).arg(h.minute(), 2, 10, QLatin1Char('0'));
    if (mode == 0)
        return date;
    if (mode == 1)
        return clock;
    // Reached for any mode other than 0 and 1.
    return date + QLatin1Char(' ') + clock;
}

QString GetAttrString(DWORD attributes)
{
    // Each letter has a fixed place and "_" marks an unset one: archive and read-only together
    // give "A_R_".
    QString s = QStringLiteral("____");
    if (attributes & FILE_ATTRIBUTE_ARCHIVE)
        s[0] = QLatin1Char('A');
    if (attributes & FILE_ATTRIBUTE_HIDDEN)
        s[1] = QLatin1Char('H');
    if (attributes & FILE_ATTRIBUTE_READONLY)
        s[2] = QLatin1Char('R');
    if (attributes & FILE_ATTRIBUTE_SYSTEM)
        s[3] = QLatin1Char('S');
    return s;
}

// --- Folders -----------------------------------------------------------------------------------

bool FolderExists(const QString& path) { return platform::IsFolder(path); }

bool IsDirectory(const QString& path) { return FolderExists(path); }

// ExecuteFile relies on this being true for folders as well, since it asks FolderExists only after
// this test has passed.
bool FileExists(const QString& path) { return platform::EntryExists(path); }

bool IsFolderEmpty(const QString& path)
{
    DIR* d = path.isEmpty() ? nullptr : ::opendir(Native(path).constData());
    // A folder that cannot be opened also gives true, so true does not prove that the folder
    // exists.
    if (!d)
        return true;
    bool empty = true;
    while (dirent* ent = ::readdir(d)) {
        const char* n = ent->d_name;
        if (!(n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))) {
            empty = false;
            break;
        }
    }
    ::closedir(d);
    return empty;
}

bool IsSubFolder(const QString& parent, const QString& child)
{
    if (parent.isEmpty() || child.isEmpty())
        return false;
    if (!parent.startsWith(QLatin1Char('/')) || !child.startsWith(QLatin1Char('/')))
        return platform::IsPathUnder(parent, child); // remote paths: text only
    // Links are resolved on both sides, so a child reached through a link elsewhere is still
    // recognised. Either path may be missing on disk, because the part that does not exist is kept
    // as text.
    return platform::IsPathUnder(ResolveExistingPart(parent), ResolveExistingPart(child));
}

int GetFileCountInFolder(const QString& folder)
{
    int count = 0;
    std::uint64_t total = 0;
    // -1 tells a folder that cannot be opened from one without files, which gives 0.
    return WalkFolder(folder, count, total) ? count : -1;
}

std::uint64_t GetFolderSize(const QString& folder)
{
    int count = 0;
    std::uint64_t total = 0;
    // Here a folder that cannot be opened and one without data both give 0.
    return WalkFolder(folder, count, total) ? total : 0;
}

// --- Volumes and drives ------------------------------------------------------------------------

QString RootPath(const QString& path)
{
    return platform::MountRootOf(*platform::CurrentMountTablePtr(), path);
}

unsigned GetDriveType(const QString& root)
{
    if (root.isEmpty())
        return DRIVE_NO_ROOT_DIR;
    const platform::MountEntry* e = platform::CurrentMountTablePtr()->DriveAt(platform::CleanPath(root));
    return e ? e->DriveType : DRIVE_NO_ROOT_DIR;
}

QString DriveShortName(const QString& root) { return platform::DriveShortName(root); }

bool IsDriveReady(const QString& root)
{
    platform::VolumeSpace s;
    // Ready means that the volume's space can be read; the figures themselves are dropped.
    return !root.isEmpty() && platform::ReadVolumeSpace(root, s);
}

QString GetVolumeSerial(const QString& path)
{
    // The entry and Env() are taken from one table, so a mount change between the two calls cannot
    // mix them.
    const auto table = platform::CurrentMountTablePtr();
    const platform::MountEntry* e = table->DriveAt(RootPath(path));
    return e ? platform::VolumeSerial(*e, table->Env()) : QString();
}

QString GetDriveName(const QString& path)
{
    const QString root = RootPath(path);
    if (root.isEmpty())
        return QString();
    const auto table = platform::CurrentMountTablePtr();
    if (const platform::MountEntry* e = table->DriveAt(root)) {
        // An unlabelled volume falls through to the short name, as does a root without an entry in
        // the table.
        const QString label = platform::VolumeLabel(*e, table->Env());
        if (!label.isEmpty())
            return label;
    }
    return platform::DriveShortName(root);
}

bool GetDiskFreeSpaceW(const QString& folder, std::uint64_t* total, std::uint64_t* free)
{
    platform::VolumeSpace s;
    // On failure neither output is written; on success each may be null when the caller does not
    // need it.
    if (folder.isEmpty() || !platform::ReadVolumeSpace(folder, s))
        return false;
    if (total)
        *total = s.Total;
    if (free)
        *free = s.Free;
    return true;
}

// --- Path text ---------------------------------------------------------------------------------

void ParseFileName(const QString& name, QString& base, QString& extension)
{
    // The last dot decides: "a.tar.gz" gives "a.tar" and "gz", ".profile" gives an empty base and
    // "profile". "name." and "name" both give "name" with an empty extension, so the two parts do
    // not tell whether there was a dot.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        base = name;
        extension.clear();
        return;
    }
    base = name.left(dot);
    extension = name.mid(dot + 1);
}

QString PathAppendComponent(const QString& folder, const QString& name) { return platform::JoinPath(folder, name); }

int GetPathLevel(const QString& path)
{
    if (path.size() < 2)
        return 0;
    // The last character is left out so that a closing slash adds no level: "/a/b" and "/a/b/"
    // both give 2, and "/a" gives 1.
    return int(QStringView(path).left(path.size() - 1).count(QLatin1Char('/')));
}

QString GetTempPathW() { return platform::TempFolder(); }

} // namespace quaneShell
