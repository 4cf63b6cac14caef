/*
 * Turns the kernel's list of mounts into a table of entries with Win32-style drive types, and
 * finds the drive that holds a path. Parse splits and decodes each line, and Classify picks the
 * type from the finished fields. ReadSystem feeds Parse the live list, then corrects entries that
 * need a look at the file system. CurrentMountTablePtr shares one such table under a lock and
 * replaces it when the kernel reports a change. IsUserVisibleMount is a separate filter over
 * entries already classified.
 */
#include "platform/MountTable.h"
#include "platform/NameCodec.h"

#include "platform/Paths.h"
#include "platform/Win32.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QSet<QString>& NetworkTypes()
{
    // Compared as whole strings, so a type seen both with and without the "fuse." prefix needs
    // both spellings. A network type absent from this list usually has major 0 and a source
    // outside /dev, and Classify then makes it no drive at all.
    static const QSet<QString> s{"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "sshfs",
                                 "davfs", "fuse.davfs2", "ncpfs", "afs", "ceph", "glusterfs",
                                 "fuse.glusterfs"};
    return s;
}

const QSet<QString>& OpticalTypes()
{
    static const QSet<QString> s{"iso9660", "udf"};
    return s;
}

// File systems without a medium of their own. Most have device major 0 and a source that is no
// device path and would be left out anyway; naming them keeps the odd ones out too.
const QSet<QString>& PseudoTypes()
{
    static const QSet<QString> s{
        "proc",     "sysfs",   "cgroup",      "cgroup2",     "devpts",   "devtmpfs", "securityfs",
        "tracefs",  "debugfs", "bpf",         "autofs",      "mqueue",   "hugetlbfs", "pstore",
        "configfs", "fusectl", "binfmt_misc", "efivarfs",    "rpc_pipefs", "nsfs",   "selinuxfs",
        "overlay",  "aufs",    "nfsd",        "fuse.portal", "fuse.gvfsd-fuse", "fuse.lxcfs",
        "cpuset"};
    return s;
}

// The added slash keeps the match on whole path components: "/run/user" is under "/run", "/runner"
// is not.
bool UnderOrAt(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// tmpfs mounts the system makes for itself: runtime folders, shared memory, cgroup roots.
bool IsSystemLocation(const QString& mp)
{
    // Media mounted for users live below /run/media/ and are not the system's:
    // "/run/media/ann/USB" gives false, "/run/user/1000" true.
    if (UnderOrAt(mp, QStringLiteral("/run")))
        return !mp.startsWith(QLatin1String("/run/media/"));
    for (const char* f : {"/dev", "/sys", "/proc", "/var/run", "/var/lock", "/snap"})
        if (UnderOrAt(mp, QLatin1String(f)))
            return true;
    return false;
}

bool IsRemovableMedium(const MountEntry& e, const MountEnv& env)
{
    if (e.MountPoint.startsWith(QLatin1String("/media/")) || e.MountPoint.startsWith(QLatin1String("/run/media/")))
        return true;
    if (env.SysRoot.isEmpty())
        return false;
    // <sys>/dev/block/M:m links to the partition's folder; the "removable" flag sits on the
    // whole disk, which is the partition folder's parent.
    const QString link = QStringLiteral("%1/dev/block/%2:%3").arg(env.SysRoot).arg(e.Major).arg(e.Minor);
    // Empty when the link does not exist, as for the anonymous device numbers of btrfs; such a
    // mount then counts as fixed.
    const QString dev = QFileInfo(link).canonicalFilePath();
    if (dev.isEmpty())
        return false;
    // For a partition the first folder, such as sdb1, has no flag file and its parent sdb answers;
    // for a whole disk the first folder answers itself.
    for (const QString& dir : {dev, QFileInfo(dev).path()}) {
        QFile f(dir + QStringLiteral("/removable"));
        if (f.open(QIODevice::ReadOnly))
            return f.readAll().trimmed() == "1";
    }
    return false;
}

} // namespace

bool MountEntry::ReadOnly() const
{
    // Splitting first makes "ro" match only as a whole option, not inside "errors=remount-ro".
    return Options.split(QLatin1Char(',')).contains(QStringLiteral("ro"));
}

// The kernel writes blanks, tabs, newlines and backslashes in a field as a backslash and three
// octal digits. They are turned back into bytes before DecodeName sees the name, since it has to
// work on the real bytes.
QString DecodeMountField(QByteArrayView field)
{
    if (!field.contains('\\'))
        return platform::DecodeName(field.data(), field.size());
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            const char d0 = field[i + 1], d1 = field[i + 2], d2 = field[i + 3];
            if (d0 >= '0' && d0 <= '7' && d1 >= '0' && d1 <= '7' && d2 >= '0' && d2 <= '7') {
                // For "\040" this is 0 | 4 << 3 | 0 = 32, a space. The step of 3 plus the loop's
                // own skips all four characters.
                out.append(char(((d0 - '0') << 6) | ((d1 - '0') << 3) | (d2 - '0')));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return platform::DecodeName(out);
}

UserPlaces UserPlaces::Current()
{
    UserPlaces u;
    u.Home = QDir::homePath();
    // IsUserVisibleMount appends its own slash to Home, so a trailing one would keep every path
    // from matching. A lone "/" is kept.
    while (u.Home.size() > 1 && u.Home.endsWith(QLatin1Char('/')))
        u.Home.chop(1);
    u.Root = ::getuid() == 0;
    if (const passwd* pw = ::getpwuid(::getuid()))
        u.UserName = QString::fromLocal8Bit(pw->pw_name);
    else
        u.UserName = qEnvironmentVariable("USER");
    return u;
}

bool IsUserVisibleMount(const MountEntry& e, const UserPlaces& places)
{
    const QString& mp = e.MountPoint;
    if (mp == QLatin1String("/"))
        return true;
    if (PseudoTypes().contains(e.FsType) || e.DriveType < DRIVE_REMOVABLE)
        return false;
    // Drops a mount with a hidden folder anywhere in its path, and does so before the /media/ rule
    // can accept it.
    if (mp.contains(QLatin1String("/.")))
        return false;
    if (mp.startsWith(QLatin1String("/media/")))
        return true;
    static const QLatin1String runMedia("/run/media/");
    if (mp.startsWith(runMedia)) {
        if (places.Root)
            return true;
        // The slash after the name keeps user "ann" from seeing the media of "annabel".
        return !places.UserName.isEmpty() && mp.mid(runMedia.size()).startsWith(places.UserName + QLatin1Char('/'));
    }
    // Only mounts strictly inside the home folder count; one at the home folder itself is not
    // shown.
    return !places.Home.isEmpty() && places.Home != QLatin1String("/") && mp.startsWith(places.Home + QLatin1Char('/'));
}

// The first matching rule wins, so the order matters: the root is a drive whatever its type, even
// an overlay in a container, and tmpfs is settled before the rule for system locations.
unsigned MountTable::Classify(const MountEntry& e, const MountEnv& env)
{
    const QString& t = e.FsType;
    if (e.MountPoint == QLatin1String("/"))
        return NetworkTypes().contains(t) ? DRIVE_REMOTE : DRIVE_FIXED;
    if (NetworkTypes().contains(t))
        return DRIVE_REMOTE;
    if (OpticalTypes().contains(t) || e.Source.startsWith(QLatin1String("/dev/sr")))
        return DRIVE_CDROM;
    if (t == QLatin1String("tmpfs") || t == QLatin1String("ramfs"))
        return IsSystemLocation(e.MountPoint) ? DRIVE_NO_ROOT_DIR : DRIVE_RAMDISK;
    if (PseudoTypes().contains(t) || IsSystemLocation(e.MountPoint))
        return DRIVE_NO_ROOT_DIR;
    // btrfs and fuseblk report an anonymous device (major 0) while their source names the disk.
    const bool blockDevice = e.Source.startsWith(QLatin1String("/dev/")) || e.Major != 0 || t == QLatin1String("zfs");
    if (!blockDevice)
        return DRIVE_NO_ROOT_DIR;
    return IsRemovableMedium(e, env) ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

MountTable MountTable::Parse(const QByteArray& text, const MountEnv& env)
{
    MountTable table;
    table.m_env = env;
    // Fields are views into the text: a table of many thousand mounts costs no allocation per
    // field, only the strings an entry keeps.
    std::vector<QByteArrayView> f;
    const QByteArrayView all(text);
    qsizetype n = 0;
    // Running while pos <= size also takes a last line without a newline. Counting n in the loop
    // header keeps line numbers right past every continue.
    for (qsizetype pos = 0; pos <= all.size(); ++n) {
        qsizetype end = all.indexOf('\n', pos);
        if (end < 0)
            end = all.size();
        QByteArrayView line = all.sliced(pos, end - pos);
        pos = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        f.clear();
        for (qsizetype from = 0;;) {
            const qsizetype sp = line.indexOf(' ', from);
            f.push_back(line.sliced(from, (sp < 0 ? line.size() : sp) - from));
            if (sp < 0)
                break;
            from = sp + 1;
        }
        auto fail = [&](const char* why) {
            table.m_errors << QStringLiteral("line %1: %2").arg(n + 1).arg(QLatin1String(why));
        };
        // Six fixed fields, the "-" separator, type and source make nine at the least.
        if (f.size() < 9) {
            fail("too few fields");
            continue;
        }
        MountEntry e;
        bool okMaj = false, okMin = false;
        const qsizetype colon = f[2].indexOf(':');
        if (colon >= 0 && f[2].indexOf(':', colon + 1) < 0) {
            e.Major = f[2].first(colon).toUInt(&okMaj);
            e.Minor = f[2].sliced(colon + 1).toUInt(&okMin);
        }
        bool okId = false, okParent = false;
        e.MountId = f[0].toInt(&okId);
        e.ParentId = f[1].toInt(&okParent);
        if (!okId || !okParent || !okMaj || !okMin) {
            fail("bad mount id or device number");
            continue;
        }
        std::size_t sep = 0;
        // Any number of optional fields may stand before the "-", so it has to be searched for. In
        // "36 25 8:17 / /media/ann/USB rw shared:5 - vfat /dev/sdb1 rw" it is field 7, the type
        // field 8 and the source field 9. Starting at 6 leaves 0 free to mean not found.
        for (std::size_t i = 6; i < f.size(); ++i) {
            if (f[i] == "-") {
                sep = i;
                break;
            }
        }
        if (sep == 0 || sep + 2 >= f.size()) {
            fail("no file system type and source");
            continue;
        }
        e.Root = DecodeMountField(f[3]);
        e.MountPoint = DecodeMountField(f[4]);
        if (!e.MountPoint.startsWith(QLatin1Char('/'))) {
            fail("mount point is not absolute");
            continue;
        }
        e.Options = QString::fromLatin1(f[5]);
        e.FsType = QString::fromLatin1(f[sep + 1]);
        e.Source = DecodeMountField(f[sep + 2]);
        if (sep + 3 < f.size())
            e.SuperOptions = QString::fromLatin1(f[sep + 3]);
        e.DriveType = Classify(e, env);
        // A later mount on the same point hides the earlier one.
        const std::size_t index = table.m_entries.size();
        // If entries 3 and 7 share a mount point, m_hidden[3] becomes true and m_visible points to
        // 7. Both vectors grow together below, so one index serves both.
        auto it = table.m_visible.find(e.MountPoint);
        if (it != table.m_visible.end()) {
            table.m_hidden[*it] = true;
            *it = index;
        } else {
            table.m_visible.insert(e.MountPoint, index);
        }
        table.m_entries.push_back(std::move(e));
        table.m_hidden.push_back(false);
    }
    return table;
}

MountTable MountTable::ReadSystem()
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    MountTable t;
    if (f.open(QIODevice::ReadOnly))
        t = Parse(f.readAll());
    t.DropFileBindMounts();
    // Without a usable root the whole table is replaced by a single fixed drive at "/", so that
    // DriveOf has a place to end its climb.
    if (!t.DriveAt(QStringLiteral("/")))
        t = Parse("1 0 0:0 / / rw - rootfs rootfs rw\n");
    return t;
}

void MountTable::DropFileBindMounts()
{
    for (MountEntry& e : m_entries) {
        // Only a mount of part of a file system can be a bound single file, such as a container's
        // /etc/hosts. Remote mounts are skipped because lstat may hang on a server that does not
        // answer.
        if (!e.IsDrive() || e.Root == QLatin1String("/") || e.DriveType == DRIVE_REMOTE)
            continue;
        struct stat st {};
        // The entry is retyped, not erased, which keeps the indexes in m_visible valid. A failed
        // lstat leaves it a drive.
        if (::lstat(platform::EncodeName(e.MountPoint).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            e.DriveType = DRIVE_NO_ROOT_DIR;
    }
}

std::vector<MountEntry> MountTable::Drives() const
{
    std::vector<MountEntry> out;
    out.reserve(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const MountEntry& e = m_entries[i];
        if (e.IsDrive() && !m_hidden[i])
            out.push_back(e);
    }
    return out;
}

const MountEntry* MountTable::DriveAt(const QString& mountPoint) const
{
    const auto it = m_visible.constFind(mountPoint);
    if (it == m_visible.constEnd())
        return nullptr;
    // The pointer leads into the table and is good only as long as the table lives.
    const MountEntry& e = m_entries[*it];
    return e.IsDrive() ? &e : nullptr;
}

// Climbs from the path to the root until a drive is met. Mounts that are no drives are passed
// over, so "/proc/self" ends at the drive of "/".
const MountEntry* MountTable::DriveOf(const QString& path) const
{
    if (!path.startsWith(QLatin1Char('/')))
        return nullptr;
    QString p = CleanPath(path);
    for (;;) {
        if (const MountEntry* e = DriveAt(p))
            return e;
        if (p == QLatin1String("/"))
            return nullptr;
        const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
        p = slash <= 0 ? QStringLiteral("/") : p.left(slash);
    }
}

MountTable CurrentMountTable() { return *CurrentMountTablePtr(); }

// A caller keeps its table alive and unchanged through the pointer while a newer one takes its
// place here.
std::shared_ptr<const MountTable> CurrentMountTablePtr()
{
    static std::mutex lock;
    static int fd = -1;
    static bool loaded = false;
    static std::shared_ptr<const MountTable> cached;
    std::lock_guard<std::mutex> guard(lock);
    // Opened before the first read and never closed: a change made during or after that read is
    // then flagged on this descriptor and found by the next call.
    if (fd < 0)
        fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    bool changed = !loaded;
    if (fd >= 0 && loaded) {
        // The kernel flags POLLPRI|POLLERR once per change of the mount table and clears the
        // flag for this descriptor as it reports it.
        pollfd p{fd, POLLPRI, 0};
        // A timeout of 0 only asks and does not wait. Asking also clears the flag, so a reported
        // change must lead to a new read at once.
        changed = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR));
    }
    if (changed) {
        cached = std::make_shared<const MountTable>(MountTable::ReadSystem());
        loaded = true;
    }
    return cached;
}

} // namespace platform
