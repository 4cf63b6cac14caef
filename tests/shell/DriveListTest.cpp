/*
 * Tests the drive list against mount tables parsed from text, so that most results do not depend
 * on the mounts of the machine. FixtureList hands its list a table through SetMountSource; a test
 * replaces that table and then calls Refresh, Add, Delete or ApplyMountTable to see how the
 * entries follow. Two tests do reach the real system: sizes and serials are read at real paths
 * even though the table is invented, and the watcher test mounts a small tmpfs. Pointers to
 * entries are compared as well, since an entry that stays listed must remain the same object.
 */
#include "shell/KRDriveList.h"
#include "platform/Paths.h"
#include "TestSupport.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/mount.h>

using namespace quaneShell;

namespace {

QByteArray DesktopText()
{
    QFile f(fixturePath(QStringLiteral("mountinfo/desktop.txt")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The table is shared and const, so a change of mounts is always a new table in place of the old
// one, not an edit of one that a list may still hold.
MountTablePtr TableOf(const QByteArray& text)
{
    return std::make_shared<const platform::MountTable>(platform::MountTable::Parse(text, platform::MountEnv{QString(), QString()}));
}

// The roots come in list order, so comparing them with a fixed list checks the sorting along with
// the contents.
QStringList Roots(const TKRDriveList& list)
{
    QStringList out;
    for (int i = 0; i < list.GetCount(); ++i)
        out << list.GetItems(i)->RootPath;
    return out;
}

// A drive list over a mount table the test can swap.
struct FixtureList {
    MountTablePtr table = TableOf(DesktopText());
    TKRDriveList list;
    explicit FixtureList(bool defaults = true, TKRDriveTypeSet filter = 0) : list(defaults, filter)
    {
        // The source looks up the member at each call, so assigning to table is all a test needs
        // to do before the next refresh. The lambda holds this, so a FixtureList must stay where
        // it was built.
        list.SetMountSource([this] { return table; });
    }
};

} // namespace

TEST(DriveList, RefreshListsTheAcceptedDrivesSortedByRoot)
{
    FixtureList f;
    f.list.Refresh();
    EXPECT_EQ(Roots(f.list), (QStringList{"/", "/boot/efi", "/home", "/home/ann/projects", "/home/ann/remote",
                                          "/mnt/back\\slash", "/mnt/cdrom", "/mnt/nas", "/mnt/ram", "/mnt/share",
                                          "/mnt/usb", "/run/media/ann/USB STICK", "/tmp"}));

    // Without the defaults only the types in the filter are accepted; here that drops the
    // removable, CD, network and RAM drives.
    FixtureList fixedOnly(false, DriveTypeBit(DRIVE_FIXED));
    fixedOnly.list.Refresh();
    EXPECT_EQ(Roots(fixedOnly.list), (QStringList{"/", "/boot/efi", "/home", "/home/ann/projects", "/mnt/back\\slash", "/mnt/usb"}));

    const TKRDriveInfo* usb = f.list.GetDrive(QStringLiteral("/run/media/ann/USB STICK"));
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(usb->DriveType, DRIVE_REMOVABLE);
    EXPECT_EQ(usb->ShortName, QStringLiteral("USB STICK"));
    EXPECT_EQ(usb->DriveName, QStringLiteral("USB STICK")); // no label: the short name
    EXPECT_EQ(f.list.GetDrive(QStringLiteral("/"))->ShortName, QStringLiteral("/"));

    EXPECT_THROW(f.list.GetItems(-1), std::out_of_range);
    // The index equal to the count is already one past the last entry and throws, just like a
    // negative one.
    EXPECT_THROW(f.list.GetItems(f.list.GetCount()), std::out_of_range);
}

TEST(DriveList, GetDriveFindsTheDriveOfAPathWithCase)
{
    FixtureList f;
    f.list.Refresh();
    // The drive is the deepest listed root that contains the path: "/home/ann/notes" belongs to
    // "/home", as "/home/ann" itself is no mount. Case matters, so "/HOME/ann" falls back to "/",
    // and a trailing slash changes nothing.
    struct { const char* path; const char* root; } cases[] = {
        {"/home/ann/projects/src/x.cpp", "/home/ann/projects"}, {"/home/ann/notes", "/home"},
        {"/proc/1/fd", "/"}, {"/HOME/ann", "/"}, {"/mnt/usb", "/mnt/usb"}, {"/mnt/usb/", "/mnt/usb"},
    };
    for (const auto& c : cases) {
        const TKRDriveInfo* d = f.list.GetDrive(QString::fromUtf8(c.path));
        ASSERT_NE(d, nullptr) << c.path;
        EXPECT_EQ(d->RootPath, QString::fromUtf8(c.root)) << c.path;
    }
    // Relative and empty paths belong to no drive, not even to "/".
    EXPECT_EQ(f.list.GetDrive(QStringLiteral("pub/incoming")), nullptr);
    EXPECT_EQ(f.list.GetDrive(QString()), nullptr);

    FixtureList noCd(false, DriveTypeBit(DRIVE_FIXED));
    noCd.list.Refresh();
    // The list does hold "/", but a path on the disc is not credited to it.
    EXPECT_EQ(noCd.list.GetDrive(QStringLiteral("/mnt/cdrom/disc")), nullptr); // its drive is filtered out
}

TEST(DriveList, SizesAndSerialAreReadForFixedOrDetailedDrivesOnly)
{
    // Mount points of this machine, kinds from a table made for the test.
    const QByteArray text = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                            "2 1 0:40 / /tmp rw - iso9660 /dev/sr0 ro\n";
    const MountTablePtr table = TableOf(text);
    // The path is first taken to its root, "/usr" to "/" here, and the figures are those of the
    // root. A fixed drive is read even without asking for details.
    const TKRDriveInfo fixed(QStringLiteral("/usr"), false, *table);
    EXPECT_EQ(fixed.RootPath, QStringLiteral("/"));
    EXPECT_EQ(fixed.DriveType, DRIVE_FIXED);
    EXPECT_GT(fixed.TotalBytes, 0u);
    EXPECT_EQ(fixed.VolumeSerial.size(), 8);

    // Without details a CD drive is not read, so its sizes stay 0 and its serial empty.
    const TKRDriveInfo cd(QStringLiteral("/tmp/x"), false, *table);
    EXPECT_EQ(cd.RootPath, QStringLiteral("/tmp"));
    EXPECT_EQ(cd.DriveType, DRIVE_CDROM);
    EXPECT_EQ(cd.TotalBytes, 0u);
    EXPECT_EQ(cd.FreeBytes, 0u);
    EXPECT_TRUE(cd.VolumeSerial.isEmpty());

    // The second argument asks for details, which makes the same kind of drive be read after all.
    TKRDriveInfo detailed(QStringLiteral("/tmp"), true, *table);
    EXPECT_GT(detailed.TotalBytes, 0u);
    EXPECT_EQ(detailed.VolumeSerial.size(), 8);
    // The value 1 is a marker: were the free space read again, it would be replaced.
    detailed.FreeBytes = 1;
    detailed.UpdateFreeSize(); // not a fixed drive: left alone
    EXPECT_EQ(detailed.FreeBytes, 1u);

    // The same root now holds a medium that is not read: the old figures go.
    TKRDriveInfo reused(QStringLiteral("/tmp"), false, *TableOf("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                                 "2 1 8:2 / /tmp rw - ext4 /dev/sdb1 rw\n"));
    ASSERT_EQ(reused.DriveType, DRIVE_FIXED);
    ASSERT_GT(reused.TotalBytes, 0u);
    // Refreshing with the first table turns the same object from a fixed drive into a CD drive,
    // for which nothing is read.
    reused.Refresh(*table);
    EXPECT_EQ(reused.DriveType, DRIVE_CDROM);
    EXPECT_EQ(reused.TotalBytes, 0u);
    EXPECT_TRUE(reused.VolumeSerial.isEmpty());
}

TEST(DriveList, AddUpdateAndDelete)
{
    FixtureList f;
    f.list.Refresh();
    const int n = f.list.GetCount();
    TKRDriveInfo* home = f.list.GetDrive(QStringLiteral("/home"));
    // The false name shows whether Add reads the entry again. The path lies inside "/home", so
    // that entry is updated in place and keeps its address.
    home->DriveName = QStringLiteral("stale");
    f.list.Add(QStringLiteral("/home/ann/x")); // known: refreshed, never doubled
    EXPECT_EQ(f.list.GetCount(), n);
    EXPECT_EQ(f.list.GetDrive(QStringLiteral("/home")), home);
    EXPECT_EQ(home->DriveName, QStringLiteral("home"));

    FixtureList fixed(false, DriveTypeBit(DRIVE_FIXED));
    fixed.list.Refresh();
    // The order is spoilt by hand to show that Add sorts the list even when it adds nothing.
    std::reverse(fixed.list.Drives.begin(), fixed.list.Drives.end());
    fixed.list.Add(QStringLiteral("/mnt/cdrom")); // outside the filter: nothing added, still sorted
    EXPECT_EQ(Roots(fixed.list), (QStringList{"/", "/boot/efi", "/home", "/home/ann/projects", "/mnt/back\\slash", "/mnt/usb"}));

    // Only a listed root is deleted: a stale notice about a path inside "/" must not drop "/".
    f.list.Delete(QStringLiteral("/mnt/nas/films"));
    f.list.Delete(QStringLiteral("/not/mounted"));
    EXPECT_EQ(f.list.GetCount(), n);
    // The table still holds this mount. Delete goes by the given root, with or without a trailing
    // slash, and the refresh below brings the drive back, so the count is n again.
    f.list.Delete(QStringLiteral("/mnt/usb/"));
    EXPECT_EQ(f.list.GetDrive(QStringLiteral("/mnt/usb")), nullptr);
    EXPECT_EQ(f.list.GetCount(), n - 1);
    f.list.Refresh();

    // The medium at /mnt/cdrom went away; neither an inner path nor a repeated notice deletes
    // the drive above it.
    QByteArray text = DesktopText();
    // The line has to match the fixture to the letter; if it differed, nothing would be removed
    // and the table would stay the same.
    text.replace("48 28 11:0 / /mnt/cdrom ro,nosuid,nodev,relatime shared:430 - iso9660 /dev/sr0 ro,nojoliet\n", "");
    f.table = TableOf(text);
    // In the new table this path lies on "/", so looking up its drive and deleting that would
    // remove the wrong entry.
    f.list.Delete(QStringLiteral("/mnt/cdrom/sub"));
    EXPECT_EQ(f.list.GetCount(), n);
    ASSERT_NE(f.list.GetDrive(QStringLiteral("/")), nullptr);
    f.list.Delete(QStringLiteral("/mnt/cdrom"));
    EXPECT_EQ(f.list.GetCount(), n - 1);
    f.list.Delete(QStringLiteral("/mnt/cdrom")); // gone already: nothing happens
    EXPECT_EQ(f.list.GetCount(), n - 1);
    f.list.Clear();
    EXPECT_EQ(f.list.GetCount(), 0);
}

TEST(DriveList, MountChangesAreDiffedIntoTheList)
{
    FixtureList f;
    f.list.Refresh();
    int raised = 0;
    f.list.OnChange = [&](TKRDriveList* sender) {
        EXPECT_EQ(sender, &f.list);
        ++raised;
    };
    TKRDriveInfo* home = f.list.GetDrive(QStringLiteral("/home"));
    const int n = f.list.GetCount();

    QByteArray text = DesktopText();
    // Three changes go into one table: a stick leaves, another device appears at "/mnt/usb", and a
    // card is added. One entry less and one more keep the count at n, and OnChange is raised once
    // for all of them. In the mount table a space is written as its octal code, \040.
    text.replace("47 26 8:17 / /run/media/ann/USB\\040STICK rw,nosuid,nodev,relatime shared:420 - vfat /dev/sdb1 rw,uid=1000\n", "");
    text.replace("- exfat /dev/sdd1", "- ext4 /dev/sdf1");
    text += "60 28 8:81 / /media/ann/CARD rw,relatime - vfat /dev/sdf2 rw\n";
    f.table = TableOf(text);
    EXPECT_TRUE(f.list.ApplyMountTable(f.table));
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(f.list.GetCount(), n);
    EXPECT_EQ(f.list.GetDrive(QStringLiteral("/home")), home); // entries that stay keep their identity
    // With the stick gone, its former path belongs to the drive above it.
    EXPECT_EQ(f.list.GetDrive(QStringLiteral("/run/media/ann/USB STICK"))->RootPath, QStringLiteral("/"));
    ASSERT_EQ(f.list.GetDrive(QStringLiteral("/media/ann/CARD"))->RootPath, QStringLiteral("/media/ann/CARD"));
    EXPECT_EQ(f.list.GetDrive(QStringLiteral("/media/ann/CARD"))->DriveType, DRIVE_REMOVABLE);
    EXPECT_EQ(f.list.GetDrive(QStringLiteral("/mnt/usb"))->Source, QStringLiteral("/dev/sdf1")); // a new medium
    // The new entry is put in its sorted place, right before the first root under "/mnt", and not
    // at the end.
    EXPECT_EQ(Roots(f.list).indexOf(QStringLiteral("/media/ann/CARD")), Roots(f.list).indexOf(QStringLiteral("/mnt/back\\slash")) - 1);

    EXPECT_FALSE(f.list.ApplyMountTable(f.table)); // nothing new: no event
    EXPECT_EQ(raised, 1);
}

TEST(DriveList, WatcherSeesARealMountComeAndGo)
{
    TestDir dir;
    const QString point = dir.createDir(QStringLiteral("ramdisk"));
    const QByteArray native = QFile::encodeName(point);
    TKRDriveList list;
    list.Refresh();
    // Watching starts before the mount is made, so that the change cannot come too early to be
    // noticed.
    ASSERT_TRUE(list.StartWatching());
    int raised = 0;
    list.OnChange = [&](TKRDriveList*) { ++raised; };
    if (::mount("korvtest", native.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting needs privileges this run does not have";
    // The outcome is kept in a variable and asserted only after the unmount; an assertion here
    // would leave the test and the mount behind.
    const bool seen = QTest::qWaitFor([&] { return Roots(list).contains(point); }, kEventWaitMs);
    const TKRDriveInfo* d = seen ? list.GetDrive(point) : nullptr;
    // The type is copied now because the pointer refers to a list entry that goes away with the
    // mount.
    const int type = d ? d->DriveType : -1;
    ::umount(native.constData());
    ASSERT_TRUE(seen);
    EXPECT_EQ(type, DRIVE_RAMDISK);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Roots(list).contains(point); }, kEventWaitMs));
    EXPECT_GE(raised, 2); // other mounts of the machine may change meanwhile
    list.StopWatching();
    EXPECT_FALSE(list.Watching());
}

TEST(DriveList, OnlyTheMountsTheDesktopShowsAsPlaces)
{
    // The same table gives different lists depending on whose places are asked for. Mounts inside
    // ann's home and her media folder are hers, bob gets only "/", and root sees the media but not
    // the mounts in ann's home.
    struct Case {
        platform::UserPlaces places;
        QStringList roots;
    } cases[] = {
        {{"/home/ann", "ann", false}, {"/", "/home/ann/projects", "/home/ann/remote", "/run/media/ann/USB STICK"}},
        {{"/home/bob", "bob", false}, {"/"}},          // another user's media and home are not bob's places
        {{"/root", "root", true}, {"/", "/run/media/ann/USB STICK"}}, // root sees every user's media
    };
    for (const Case& c : cases) {
        FixtureList f;
        // The filter and the user have to be set before Refresh, which builds the list by them.
        f.list.UserVisibleOnly = true;
        f.list.Places = c.places;
        f.list.Refresh();
        EXPECT_EQ(Roots(f.list), c.roots) << c.places.UserName.toStdString();
    }
    // Mounts in hidden folders (sandboxes, portals) and the system's own file systems never are.
    platform::MountEntry e;
    e.DriveType = DRIVE_FIXED;
    const platform::UserPlaces ann{"/home/ann", "ann", false};
    // "/home/annex/x" begins with the same letters as ann's home but is not inside it, so paths
    // must be compared by whole folder names. "/mnt/usb" is an ordinary mount outside the places
    // shown to a user.
    for (const char* hidden : {"/home/ann/.cache/doc", "/media/ann/.snapshot", "/home/annex/x", "/mnt/usb"}) {
        e.MountPoint = QString::fromLatin1(hidden);
        EXPECT_FALSE(platform::IsUserVisibleMount(e, ann)) << hidden;
    }
    e.MountPoint = QStringLiteral("/media/ann/CARD");
    EXPECT_TRUE(platform::IsUserVisibleMount(e, ann));
    // The mount point stays the accepted one, so the file system type alone turns the answer.
    e.FsType = QStringLiteral("fuse.portal");
    EXPECT_FALSE(platform::IsUserVisibleMount(e, ann));
}
