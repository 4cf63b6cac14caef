// The drive list: the program's one picture of the mounted drives with their kinds, names,
// serial numbers and sizes. A drive is known by its root path (its mount point); callers that
// keep a drive beyond the current event keep its root and look it up again with GetDrive, since
// an entry is freed when its drive goes away. Main thread only.
#pragma once

#include "platform/MountTable.h"
#include "platform/Win32.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace quaneShell {

// The kinds of drive, numbered as DRIVE_* (0 unknown, 1 no root folder, 2 removable, 3 fixed,
// 4 network, 5 CD-ROM, 6 RAM disk); a set holds bit n for kind n.
using TKRDriveType = int;
using TKRDriveTypeSet = std::uint8_t;
constexpr TKRDriveTypeSet DriveTypeBit(TKRDriveType t) { return TKRDriveTypeSet(1u << t); }
constexpr TKRDriveTypeSet DefaultDriveTypes = DriveTypeBit(DRIVE_REMOVABLE) | DriveTypeBit(DRIVE_FIXED) |
                                              DriveTypeBit(DRIVE_REMOTE) | DriveTypeBit(DRIVE_CDROM) |
                                              DriveTypeBit(DRIVE_RAMDISK);

using MountTablePtr = std::shared_ptr<const platform::MountTable>;

class TKRDriveInfo {
public:
    // RootPath = the root of path in the system's mount table, then Refresh.
    TKRDriveInfo(const QString& path, bool detailed);
    // The same over a given mount table (the drive list passes its own).
    TKRDriveInfo(const QString& path, bool detailed, const platform::MountTable& table);

    // Kind and name from the mount table; sizes and serial only for a fixed drive or when
    // Detailed (reading them may wait on a slow medium). A root that is no drive gets kind 1 and
    // nothing more.
    void Refresh();
    void Refresh(const platform::MountTable& table);
    // A fixed drive re-reads its free bytes; other kinds are left as they are.
    void UpdateFreeSize();

    QString RootPath;           // the mount point: "/", "/home", "/run/media/ann/USB STICK"
    std::uint64_t TotalBytes = 0;
    std::uint64_t FreeBytes = 0; // bytes available to the user
    TKRDriveType DriveType = DRIVE_UNKNOWN;
    QString DriveName;           // label, else the short name
    QString VolumeSerial;        // eight hex digits; empty unless read
    bool Detailed = false;
    QString ShortName;           // shown where a drive letter would be: last component, "/" for "/"
    QString Source;              // the mounted device or share, to tell a new medium at the same root
    QString FsType;
};

class TKRDriveList {
public:
    using MountSource = std::function<MountTablePtr()>;

    // With useDefaultFilter the list takes removable, fixed, network, CD-ROM and RAM drives and
    // filter is ignored; otherwise it takes the kinds in filter. Starts empty.
    explicit TKRDriveList(bool useDefaultFilter = true, TKRDriveTypeSet filter = 0);
    ~TKRDriveList();
    TKRDriveList(const TKRDriveList&) = delete;
    TKRDriveList& operator=(const TKRDriveList&) = delete;

    int GetCount() const { return int(Drives.size()); }
    int Count() const { return GetCount(); }
    // The drive at index; an index outside the list throws std::out_of_range.
    TKRDriveInfo* GetItems(int index) const;
    TKRDriveInfo* Items(int index) const { return GetItems(index); }
    // The drive whose root is the root of path (exact, with case), or null. Valid until the
    // next change of the list.
    TKRDriveInfo* GetDrive(const QString& path) const;

    // Rebuilds the whole list from the mount table, sorted by root.
    void Refresh();
    // A known drive is refreshed; otherwise the drive holding path is added when its kind passes
    // the filter. The list is sorted either way.
    void Add(const QString& path);
    void Update(const QString& path);
    // Frees the drive whose root is path (a mount point). A path inside a drive deletes nothing:
    // once a drive is unmounted its inner paths belong to the drive above it, and a late or
    // repeated notice must not remove that one. Nothing happens when there is no such drive.
    void Delete(const QString& path);
    void Clear();

    // Brings the list in line with a mount table: drives gone are freed, new ones added, ones
    // with a new medium refreshed; entries that stay keep their identity. True when anything
    // changed, and then OnChange is raised.
    bool ApplyMountTable(const MountTablePtr& table);

    // Watches the kernel's mount table and applies each change (QSocketNotifier on
    // /proc/self/mountinfo). False when the file cannot be watched.
    bool StartWatching();
    void StopWatching();
    bool Watching() const { return m_notifier != nullptr; }

    // Where the mount table comes from: the system's by default; tests give fixtures.
    void SetMountSource(MountSource source);
    MountTablePtr MountTable() const;

    // Raised after the watcher or ApplyMountTable changed the list.
    std::function<void(TKRDriveList* sender)> OnChange;

    std::vector<std::unique_ptr<TKRDriveInfo>> Drives; // owned, sorted by root
    TKRDriveTypeSet TypeFilter = DefaultDriveTypes;
    // Only the mounts the desktop shows the user as places (platform::IsUserVisibleMount over
    // Places); off, every mount of an accepted kind is a drive.
    bool UserVisibleOnly = false;
    platform::UserPlaces Places = platform::UserPlaces::Current();

private:
    bool Accepts(TKRDriveType t) const { return t > TKRDriveType(DRIVE_NO_ROOT_DIR) && (TypeFilter & DriveTypeBit(t)); }
    bool Accepts(const platform::MountEntry& e) const
    {
        return Accepts(TKRDriveType(e.DriveType)) && (!UserVisibleOnly || platform::IsUserVisibleMount(e, Places));
    }
    void Sort();
    TKRDriveInfo* FindRoot(const QString& root) const;
    void MountsChanged();

    MountSource m_source;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_fd = -1;
};

} // namespace quaneShell
