// The mount table: what the kernel reports in /proc/self/mountinfo, parsed from its text and
// classified into the drive kinds the rest of the program knows (DRIVE_* of Win32.h).
//
// A "drive" is a mount the user cares about: "/" itself, mounts of real block devices, network
// file systems and RAM disks the user made. Pseudo file systems (proc, sysfs, cgroup...) and the
// system's own tmpfs mounts (/run, /dev/shm...) are classified DRIVE_NO_ROOT_DIR and are never
// drives. Parsing is pure text work; only classification of removable media and the volume
// lookups touch the file system, below roots the caller may redirect (MountEnv) for tests.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace platform {

// Where classification and volume lookups look; tests point these into a temporary folder.
struct MountEnv {
    QString SysRoot = QStringLiteral("/sys");          // for <SysRoot>/dev/block/M:m/.../removable
    QString DevDiskRoot = QStringLiteral("/dev/disk"); // for by-label/ and by-uuid/
};

struct MountEntry {
    int MountId = 0;
    int ParentId = 0;
    unsigned Major = 0;
    unsigned Minor = 0;
    QString Root;         // the folder of the file system that is mounted (bind mounts, subvolumes)
    QString MountPoint;   // decoded: "\040" and the other octal escapes are turned back into bytes
    QString Options;      // per-mount options ("rw,relatime")
    QString FsType;       // "ext4", "fuse.sshfs"...
    QString Source;       // decoded: "/dev/sda1", "server:/export", "//host/share"
    QString SuperOptions; // per-superblock options
    unsigned DriveType = 0; // DRIVE_* classification

    bool IsDrive() const { return DriveType >= 2; }
    bool ReadOnly() const;
};

// Whose desktop the drives are shown on: the places the desktop's own rule looks at.
struct UserPlaces {
    QString Home;     // the user's home folder, no trailing "/"
    QString UserName; // for /run/media/<user>/
    bool Root = false;
    // The running user's.
    static UserPlaces Current();
};

// The desktop's rule (GIO's user-visible mounts) for which mounts a user is shown as places:
// never file systems the system keeps for itself or mounts inside a hidden folder ("/." in the
// path, where sandboxes and portals live); otherwise what lies in /media/, in the user's
// /run/media/<user>/ (any /run/media/ for root) or below the home folder.  The root "/" is always
// shown: every other path lies on it.  Pure text work.
bool IsUserVisibleMount(const MountEntry& e, const UserPlaces& places);

// One parsed mount table. Later mounts on the same mount point hide earlier ones; lookups honour
// that by keeping only the last entry for each mount point in Drives().
class MountTable {
public:
    MountTable() = default;

    // Parses the text of a mountinfo file. Lines that do not have the kernel's shape are skipped
    // and listed in Errors() with their 1-based line number; nothing in the text can make it fail.
    static MountTable Parse(const QByteArray& text, const MountEnv& env = MountEnv());
    // Reads /proc/self/mountinfo now. Blocking, cheap (one small read). An unreadable file gives
    // a table holding only "/", so that every path still has a root.
    static MountTable ReadSystem();

    const std::vector<MountEntry>& Entries() const { return m_entries; }
    // The drives in mount-table order, one entry per mount point (the visible one).
    std::vector<MountEntry> Drives() const;
    // The visible drive mounted exactly at mountPoint, or null.
    const MountEntry* DriveAt(const QString& mountPoint) const;
    // The drive holding an absolute path: the deepest drive mount point that is the path or one of
    // its ancestors (component-wise, with case). Null for a relative or empty path.
    const MountEntry* DriveOf(const QString& path) const;
    const QStringList& Errors() const { return m_errors; }
    const MountEnv& Env() const { return m_env; }

    // Bind mounts of single files (containers get /etc/hosts that way) look like drives of a
    // block device; this makes them no drives. It looks only at entries with a Root other than
    // "/" and only at what their mount point is (lstat); ReadSystem calls it.
    void DropFileBindMounts();

    // Classification of one entry (used by Parse; public for tests and for single lookups).
    static unsigned Classify(const MountEntry& e, const MountEnv& env);

private:
    std::vector<MountEntry> m_entries;
    QHash<QString, std::size_t> m_visible; // mount point -> index of its last (visible) entry
    std::vector<bool> m_hidden;            // per entry: a later entry has its mount point
    QStringList m_errors;
    MountEnv m_env;
};

// Turns the kernel's octal escapes ("\040" space, "\011" tab, "\012" newline, "\134" backslash)
// back into bytes and decodes the result as a local file name.
QString DecodeMountField(QByteArrayView field);

// The system's mount table, re-read only when the kernel reports a change on its file (the
// poll of a kept descriptor costs one system call). Thread-safe.
MountTable CurrentMountTable();
// The same without a copy; the table pointed to never changes.
std::shared_ptr<const MountTable> CurrentMountTablePtr();

} // namespace platform
