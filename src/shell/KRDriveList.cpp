/*
 * Keeps the sorted list of mounted drives in step with the mount table. Refresh and Add each take
 * one table from the mount source and hand it on to the drives they create or refresh, so all of
 * them see the same state. Refresh builds the list anew, while ApplyMountTable changes only what
 * differs and is the one place that raises OnChange. StartWatching connects the kernel's change
 * signal to MountsChanged, which fetches a new table and goes through ApplyMountTable;
 * StopWatching ends this and also runs in the destructor.
 */
#include "shell/KRDriveList.h"

#include "platform/Paths.h"
#include "platform/Volume.h"

#include <QHash>
#include <QSet>
#include <QSocketNotifier>

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace quaneShell {

// --- TKRDriveInfo ------------------------------------------------------------------------------

TKRDriveInfo::TKRDriveInfo(const QString& path, bool detailed)
    : TKRDriveInfo(path, detailed, *platform::CurrentMountTablePtr())
{
}

// RootPath must be set before Refresh, which looks the drive up by it; a path inside a drive thus
// becomes its mount point.
TKRDriveInfo::TKRDriveInfo(const QString& path, bool detailed, const platform::MountTable& table)
    : RootPath(platform::MountRootOf(table, path)), Detailed(detailed)
{
    Refresh(table);
}

void TKRDriveInfo::Refresh() { Refresh(*platform::CurrentMountTablePtr()); }

void TKRDriveInfo::Refresh(const platform::MountTable& table)
{
    const platform::MountEntry* e = table.DriveAt(RootPath);
    ShortName = platform::DriveShortName(RootPath);
    DriveType = e ? TKRDriveType(e->DriveType) : TKRDriveType(DRIVE_NO_ROOT_DIR);
    Source = e ? e->Source : QString();
    FsType = e ? e->FsType : QString();
    // A new medium may sit at the same root: nothing of the old one's sizes stays.
    TotalBytes = FreeBytes = 0;
    VolumeSerial.clear();
    if (!e) {
        DriveName = ShortName;
        return;
    }
    const QString label = platform::VolumeLabel(*e, table.Env());
    DriveName = label.isEmpty() ? ShortName : label;
    if (DriveType == DRIVE_FIXED || Detailed) {
        platform::VolumeSpace space;
        // A failed read leaves both sizes at the 0 set above.
        if (platform::ReadVolumeSpace(RootPath, space)) {
            TotalBytes = space.Total;
            FreeBytes = space.Free;
        }
        VolumeSerial = platform::VolumeSerial(*e, table.Env());
    }
}

void TKRDriveInfo::UpdateFreeSize()
{
    if (DriveType != DRIVE_FIXED)
        return;
    platform::VolumeSpace space;
    // A failed read keeps the last known value, unlike Refresh, which starts from 0.
    if (platform::ReadVolumeSpace(RootPath, space))
        FreeBytes = space.Free;
}

// --- TKRDriveList ------------------------------------------------------------------------------

TKRDriveList::TKRDriveList(bool useDefaultFilter, TKRDriveTypeSet filter)
    : TypeFilter(useDefaultFilter ? DefaultDriveTypes : filter), m_source(&platform::CurrentMountTablePtr)
{
}

TKRDriveList::~TKRDriveList()
{
    StopWatching();
    Clear();
}

void TKRDriveList::SetMountSource(MountSource source)
{
    m_source = source ? std::move(source) : MountSource(&platform::CurrentMountTablePtr);
}

MountTablePtr TKRDriveList::MountTable() const
{
    MountTablePtr t = m_source();
    // A source without a table counts as one without mounts, so callers may dereference the result
    // unchecked.
    return t ? t : std::make_shared<const platform::MountTable>();
}

TKRDriveInfo* TKRDriveList::GetItems(int index) const
{
    if (index < 0 || index >= GetCount())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return Drives[size_t(index)].get();
}

TKRDriveInfo* TKRDriveList::FindRoot(const QString& root) const
{
    for (const auto& d : Drives)
        if (d->RootPath == root)
            return d.get();
    return nullptr;
}

TKRDriveInfo* TKRDriveList::GetDrive(const QString& path) const
{
    if (path.isEmpty())
        return nullptr;
    // The root is looked up in the current table, not in the list: with /home mounted but filtered
    // out, a path under /home gives null, not the drive at "/".
    return FindRoot(platform::MountRootOf(*MountTable(), path));
}

void TKRDriveList::Sort()
{
    // ComparePathOrder's order with each root folded once, not once per comparison: a table
    // of many thousand mounts makes as many drives.
    struct Keyed {
        QString folded;
        std::unique_ptr<TKRDriveInfo> drive;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(Drives.size());
    for (auto& d : Drives)
        keyed.push_back({d->RootPath.toCaseFolded(), std::move(d)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // Case decides only between roots that are otherwise equal: "/Data" goes before "/data"
        // because D is 68 and d is 100, while "/a" stays before "/B".
        const int c = QString::compare(a.folded, b.folded, Qt::CaseSensitive);
        return c != 0 ? c < 0 : QString::compare(a.drive->RootPath, b.drive->RootPath, Qt::CaseSensitive) < 0;
    });
    // During the sort Drives holds only empty pointers; every slot is filled again here, as keyed
    // has the same size.
    for (std::size_t i = 0; i < keyed.size(); ++i)
        Drives[i] = std::move(keyed[i].drive);
}

void TKRDriveList::Refresh()
{
    // The pointer keeps the table alive while its entries are walked. Clear frees every entry, so
    // a TKRDriveInfo pointer taken earlier is dead afterwards, even for a drive that is still
    // mounted.
    const MountTablePtr table = MountTable();
    Clear();
    for (const platform::MountEntry& e : table->Drives())
        if (Accepts(e))
            Drives.push_back(std::make_unique<TKRDriveInfo>(e.MountPoint, false, *table));
    Sort();
}

void TKRDriveList::Add(const QString& path)
{
    if (path.isEmpty())
        return;
    const MountTablePtr table = MountTable();
    const QString root = platform::MountRootOf(*table, path);
    // A known drive is refreshed without asking the filter again and keeps its object, so pointers
    // to it stay valid.
    if (TKRDriveInfo* known = FindRoot(root)) {
        known->Refresh(*table);
    } else if (const platform::MountEntry* e = table->DriveAt(root); e && Accepts(*e)) {
        Drives.push_back(std::make_unique<TKRDriveInfo>(root, false, *table));
    }
    Sort();
}

void TKRDriveList::Update(const QString& path) { Add(path); }

void TKRDriveList::Delete(const QString& path)
{
    if (path.isEmpty())
        return;
    const QString root = platform::CleanPath(path);
    Drives.erase(std::remove_if(Drives.begin(), Drives.end(), [&](const auto& d) { return d->RootPath == root; }),
                 Drives.end());
}

void TKRDriveList::Clear() { Drives.clear(); }

bool TKRDriveList::ApplyMountTable(const MountTablePtr& table)
{
    if (!table)
        return false;
    std::vector<platform::MountEntry> wanted;
    for (const platform::MountEntry& e : table->Drives())
        if (Accepts(e))
            wanted.push_back(e);

    // Hashed by root: a table of many thousand mounts is matched in linear time.
    QSet<QString> wantedRoots;
    for (const platform::MountEntry& e : wanted)
        wantedRoots.insert(e.MountPoint);
    bool changed = false;
    const auto before = Drives.size();
    Drives.erase(std::remove_if(Drives.begin(), Drives.end(),
                                [&](const auto& d) { return !wantedRoots.contains(d->RootPath); }),
                 Drives.end());
    changed = Drives.size() != before;
    // The objects do not move when push_back below enlarges the vector, since it holds pointers to
    // them; the addresses in the map stay valid.
    QHash<QString, TKRDriveInfo*> byRoot;
    for (const auto& d : Drives)
        byRoot.insert(d->RootPath, d.get());
    for (const platform::MountEntry& e : wanted) {
        if (TKRDriveInfo* known = byRoot.value(e.MountPoint)) {
            // A new medium at the same root shows as another device, file system or kind; only
            // then is the entry read again.
            if (known->Source != e.Source || known->FsType != e.FsType || known->DriveType != TKRDriveType(e.DriveType)) {
                known->Refresh(*table);
                changed = true;
            }
        } else {
            Drives.push_back(std::make_unique<TKRDriveInfo>(e.MountPoint, false, *table));
            changed = true;
        }
    }
    Sort();
    // Raised after the sort, so the handler sees the list complete and in order.
    if (changed && OnChange)
        OnChange(this);
    return changed;
}

bool TKRDriveList::StartWatching()
{
    if (m_notifier)
        return true;
    m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    // The kernel signals a change of the mount table as an exceptional condition (POLLPRI).
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Exception);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { MountsChanged(); });
    return true;
}

void TKRDriveList::StopWatching()
{
    // The notifier goes before its descriptor is closed: otherwise it would watch a closed number,
    // which the next open may reuse.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    // With -1 a second call closes nothing.
    m_fd = -1;
}

void TKRDriveList::MountsChanged()
{
    // The event dispatcher's poll has consumed the change flag of our descriptor; a poll here
    // makes sure of it for dispatchers that only peek, so one change wakes us once.
    pollfd p{m_fd, POLLPRI, 0};
    ::poll(&p, 1, 0);
    ApplyMountTable(MountTable());
}

} // namespace quaneShell
