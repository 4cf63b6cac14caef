/*
 * Turns mount tables in the kernel's mountinfo text form into MountTable objects and checks which
 * mounts count as drives, which type each drive gets and which drive a path belongs to. Many cases
 * start from one desktop fixture, while others write their lines inline or read the running
 * system's table. MountEnv points the lookups of device details at temporary folders, so links and
 * flags can be set up without real hardware. The Volume cases go on from a single entry, filled in
 * by hand, to its label, serial number and space.
 */
#include "platform/MountTable.h"
#include "platform/Paths.h"
#include "platform/Volume.h"
#include "platform/Win32.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// A fixture that can't be opened reads as an empty array, just like an empty file. The entry count
// asserted on the desktop table is what turns a lost fixture into a failure.
QByteArray ReadFixture(const QString& name)
{
    QFile f(fixturePath(QStringLiteral("mountinfo/") + name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

MountTable Desktop(const MountEnv& env = MountEnv{QString(), QString()})
{
    return MountTable::Parse(ReadFixture(QStringLiteral("desktop.txt")), env);
}

} // namespace

TEST(MountInfo, DesktopTableKeepsRealDrivesAndLeavesPseudoAndSystemMountsOut)
{
    const MountTable t = Desktop();
    ASSERT_TRUE(t.Errors().isEmpty()) << t.Errors().join(QLatin1Char('\n')).toStdString();
    // Entries holds more than the drives: 25 mounts here, against the 13 that Drives returns
    // below.
    ASSERT_EQ(t.Entries().size(), 25u);

    // The order counts too, because the loop below compares by position.
    struct { const char* mountPoint; unsigned type; } drives[] = {
        {"/", DRIVE_FIXED},
        {"/boot/efi", DRIVE_FIXED},
        {"/home", DRIVE_FIXED}, // btrfs: anonymous device number, source names the disk
        {"/home/ann/projects", DRIVE_FIXED},
        {"/tmp", DRIVE_RAMDISK},
        {"/run/media/ann/USB STICK", DRIVE_REMOVABLE},
        {"/mnt/cdrom", DRIVE_CDROM},
        {"/mnt/nas", DRIVE_REMOTE},
        {"/home/ann/remote", DRIVE_REMOTE},
        {"/mnt/ram", DRIVE_RAMDISK},
        {"/mnt/share", DRIVE_REMOTE},
        {"/mnt/usb", DRIVE_FIXED},
        {"/mnt/back\\slash", DRIVE_FIXED},
    };
    const std::vector<MountEntry> got = t.Drives();
    // This has to be an assertion that stops the test: the loop runs to the size of the result,
    // and a longer result would index past the end of the expected array.
    ASSERT_EQ(got.size(), std::size(drives));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].MountPoint, QString::fromUtf8(drives[i].mountPoint));
        EXPECT_EQ(got[i].DriveType, drives[i].type) << drives[i].mountPoint;
    }

    for (const char* hidden : {"/sys", "/proc", "/dev", "/dev/pts", "/run", "/dev/shm", "/sys/fs/cgroup",
                               "/run/user/1000", "/run/user/1000/gvfs", "/snap/core22/864", "/sys/kernel/security"})
        EXPECT_EQ(t.DriveAt(QString::fromUtf8(hidden)), nullptr) << hidden;
}

TEST(MountInfo, FieldsAreDecodedAndTheLaterOfTwoMountsOnOnePointWins)
{
    const MountTable t = Desktop();
    const MountEntry* usb = t.DriveAt(QStringLiteral("/mnt/usb"));
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(usb->Source, QStringLiteral("/dev/sdd1"));
    EXPECT_EQ(usb->FsType, QStringLiteral("exfat"));
    // SCSI disks take 16 minor numbers each, so 49 = 3 * 16 + 1 is the first partition of the
    // fourth disk, which agrees with sdd1.
    EXPECT_EQ(usb->Major, 8u);
    EXPECT_EQ(usb->Minor, 49u);

    const MountEntry* share = t.DriveAt(QStringLiteral("/mnt/share"));
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(share->Source, QStringLiteral("//server/share\ttab"));
    const MountEntry* home = t.DriveAt(QStringLiteral("/home"));
    ASSERT_NE(home, nullptr);
    // Root is the folder inside the file system that is mounted, here a btrfs subvolume instead of
    // "/".
    EXPECT_EQ(home->Root, QStringLiteral("/@home"));
    EXPECT_FALSE(home->ReadOnly());
    EXPECT_TRUE(t.DriveAt(QStringLiteral("/mnt/cdrom"))->ReadOnly());

    // The escapes are three octal digits: 040 is 32, a space; 011 is 9, a tab; 012 is 10, a
    // newline; 134 is 92, the backslash itself.
    EXPECT_EQ(DecodeMountField("a\\040b\\011c\\012d\\134e"), QStringLiteral("a b\tc\nd\\e"));
    EXPECT_EQ(DecodeMountField("keep\\09x\\"), QStringLiteral("keep\\09x\\")); // not an octal escape
}

TEST(MountInfo, MalformedLinesAreSkippedAndReportedWithTheirNumbers)
{
    const MountTable t = MountTable::Parse(ReadFixture(QStringLiteral("malformed.txt")), MountEnv{QString(), QString()});
    QStringList points;
    for (const MountEntry& e : t.Entries())
        points << e.MountPoint;
    EXPECT_EQ(points, (QStringList{"/", "/good", "/no-super"}));
    ASSERT_EQ(t.Errors().size(), 6);
    for (int line : {2, 3, 4, 5, 6, 7})
        EXPECT_TRUE(t.Errors().join(QLatin1Char('|')).contains(QStringLiteral("line %1:").arg(line))) << line;

    // Garbage of any shape parses to an empty table without failing.
    static const char garbage[] = "\0\0 - - -\n\\\\\\ 1 2 3:4 x";
    // The length is passed because the data begins with NUL bytes, at which a plain C string would
    // end at once and leave nothing to parse. The 1 taken off is the literal's own terminator.
    EXPECT_TRUE(MountTable::Parse(QByteArray(garbage, sizeof garbage - 1)).Entries().empty());
}

TEST(MountInfo, RemovableFlagComesFromTheWholeDiskInSysfs)
{
    TestDir dir;
    ASSERT_TRUE(dir.isValid());
    // Only the disk's folder gets a "removable" file, not the partition's folder below it. The
    // lookup therefore has to climb from sdd1 to sdd to find the flag.
    dir.createDir(QStringLiteral("devices/pci0/block/sdd/sdd1"));
    dir.createFileWithContent(QStringLiteral("devices/pci0/block/sdd/removable"), "1\n");
    dir.createDir(QStringLiteral("devices/pci0/block/sdc/sdc1"));
    dir.createFileWithContent(QStringLiteral("devices/pci0/block/sdc/removable"), "0\n");
    // Links in dev/block are named major:minor, and 8:49 is the number the fixture gives for
    // /mnt/usb.
    dir.createSymlink(QStringLiteral("dev/block/8:49"), dir.filePath(QStringLiteral("devices/pci0/block/sdd/sdd1")));
    dir.createSymlink(QStringLiteral("dev/block/8:65"), dir.filePath(QStringLiteral("devices/pci0/block/sdc/sdc1")));

    const MountTable t = Desktop(MountEnv{dir.path(), QString()});
    // Without a sysfs folder this same mount is DRIVE_FIXED, as the desktop test expects, so the
    // "1" in the flag file is what changes it.
    EXPECT_EQ(t.DriveAt(QStringLiteral("/mnt/usb"))->DriveType, unsigned(DRIVE_REMOVABLE));
    EXPECT_EQ(t.DriveAt(QStringLiteral("/mnt/back\\slash"))->DriveType, unsigned(DRIVE_FIXED));
    EXPECT_EQ(t.DriveAt(QStringLiteral("/home/ann/projects"))->DriveType, unsigned(DRIVE_FIXED)); // no sysfs entry
}

TEST(MountInfo, RootOfAPathIsTheDeepestDriveHoldingIt)
{
    const MountTable t = Desktop();
    // Paths are cleaned before they are matched: "/home/ann/projects/../remote/z" becomes
    // "/home/ann/remote/z" and so belongs to the remote drive. Matching goes by whole components,
    // which is why "projectsX" falls back to "/home".
    struct { const char* path; const char* root; } cases[] = {
        {"/home/ann/projects/x/y", "/home/ann/projects"},
        {"/home/ann/projects", "/home/ann/projects"},
        {"/home/ann/projectsX", "/home"},
        {"/home/ann", "/home"},
        {"/home/ann/projects/../remote/z", "/home/ann/remote"},
        {"//home///ann/", "/home"},
        {"/HOME/ann", "/"},                    // identity is case-sensitive
        {"/proc/1/fd", "/"},                   // pseudo mounts are no drives
        {"/run/user/1000/gvfs/x", "/"},
        {"/run/media/ann/USB STICK/docs", "/run/media/ann/USB STICK"},
        {"/mnt/usb/a", "/mnt/usb"},
        {"/", "/"},
        {"", ""},
        {"pub/incoming", "pub/incoming/"},     // not a local path: its own root
        {"ftp://host/x/", "ftp://host/x/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MountRootOf(t, QString::fromUtf8(c.path)), QString::fromUtf8(c.root)) << c.path;
}

TEST(MountInfo, BindMountsOfSingleFilesAreNoDrives)
{
    TestDir dir;
    // The mount points must really exist: nothing in the fields of the two bind lines says which
    // is a file, so that has to come from the disk.
    const QString file = dir.createFile(QStringLiteral("hosts"));
    const QString folder = dir.createDir(QStringLiteral("data"));
    const QByteArray text = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                            "2 1 8:1 /var/lib/c/hosts " + QFile::encodeName(file) + " rw - ext4 /dev/sda1 rw\n"
                            "3 1 8:1 /srv/data " + QFile::encodeName(folder) + " rw - ext4 /dev/sda1 rw\n";
    MountTable t = MountTable::Parse(text, MountEnv{QString(), QString()});
    // Parsing alone still counts the bind mount of a file as a drive. Dropping it is a separate
    // step, to be made before the drives are used.
    ASSERT_EQ(t.Drives().size(), 3u);
    t.DropFileBindMounts();
    ASSERT_EQ(t.Drives().size(), 2u);
    EXPECT_EQ(t.DriveAt(file), nullptr);
    EXPECT_NE(t.DriveAt(folder), nullptr);
}

TEST(MountInfo, SystemTableAlwaysHoldsTheRoot)
{
    // This reads the machine the test runs on, so only what holds for any Linux system can be
    // expected.
    const MountTable t = CurrentMountTable();
    const MountEntry* root = t.DriveAt(QStringLiteral("/"));
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->IsDrive());
    EXPECT_EQ(MountRootOf(t, QStringLiteral("/proc/self")), QStringLiteral("/"));
    // The shared, cached table holds the root as well.  (Its size is not compared with the first
    // read: other tests mount and unmount file systems while this one runs.)
    const auto shared = CurrentMountTablePtr();
    ASSERT_TRUE(shared);
    const MountEntry* sharedRoot = shared->DriveAt(QStringLiteral("/"));
    ASSERT_NE(sharedRoot, nullptr);
    EXPECT_TRUE(sharedRoot->IsDrive());
}

TEST(Volume, LabelAndSerialComeFromTheDeviceLinks)
{
    TestDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString dev = dir.createFile(QStringLiteral("dev/sdz1"));
    dir.createFile(QStringLiteral("dev/sdz2"));
    // The lookup runs backwards: the link's name is the answer and its target is the device to
    // match. The name holds a literal \x20, which must come back as a space. The "Other" link
    // leads to another device and must not be picked.
    dir.createSymlink(QStringLiteral("disk/by-label/My\\x20Disk"), dev);
    dir.createSymlink(QStringLiteral("disk/by-uuid/1a2b-3c4d"), dev);
    dir.createSymlink(QStringLiteral("disk/by-label/Other"), dir.filePath(QStringLiteral("dev/sdz2")));

    const MountEnv env{QString(), dir.filePath(QStringLiteral("disk"))};
    MountEntry e;
    // The mount point has to be a real folder, because the serial's fallback asks the file system
    // there.
    e.MountPoint = dir.path();
    e.Source = dev;
    EXPECT_EQ(VolumeLabel(e, env), QStringLiteral("My Disk"));
    EXPECT_EQ(VolumeSerial(e, env), QStringLiteral("1A2B3C4D"));

    e.Source = dir.filePath(QStringLiteral("dev/none"));
    EXPECT_EQ(VolumeLabel(e, env), QString());
    // No UUID: the serial falls back to the file system's id, still eight hex digits.
    const QString serial = VolumeSerial(e, env);
    EXPECT_EQ(serial.size(), 8);
    EXPECT_EQ(serial, serial.toUpper());
    bool hex = false;
    serial.toUInt(&hex, 16);
    EXPECT_TRUE(hex) << serial.toStdString();

    // With neither a UUID link nor a mount point to ask, the serial is empty, not made up.
    e.MountPoint = dir.filePath(QStringLiteral("missing"));
    EXPECT_EQ(VolumeSerial(e, env), QString());
}

TEST(Volume, SerialFromUuidForms)
{
    // The form of the UUID decides which eight digits count: both halves of the short form without
    // the dash, the last eight of sixteen, or the first eight of the long dashed form. Lower case
    // is raised, and a text in none of these forms gives an empty serial.
    struct { const char* uuid; const char* serial; } cases[] = {
        {"1A2B-3C4D", "1A2B3C4D"},                            // FAT: the serial itself
        {"0a1b2c3d4e5f6071", "4E5F6071"},                     // NTFS: the low 32 bits
        {"c0ffee00-1234-5678-9abc-def012345678", "C0FFEE00"}, // ext4 and the others
        {"00000001-0000-0000-0000-000000000000", "00000001"}, // leading zeros kept
        {"abc", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SerialFromUuid(QString::fromUtf8(c.uuid)), QString::fromUtf8(c.serial)) << c.uuid;
}

TEST(Volume, SpaceOfAReadableFolderAndFailureOfAMissingOne)
{
    TestDir dir;
    VolumeSpace s;
    ASSERT_TRUE(ReadVolumeSpace(dir.path(), s));
    EXPECT_GT(s.Total, 0u);
    EXPECT_LE(s.Free, s.Total);
    // The odd values 7 and 5 show that a failed read leaves the caller's numbers as they were.
    VolumeSpace untouched{7, 5};
    EXPECT_FALSE(ReadVolumeSpace(dir.filePath(QStringLiteral("missing")), untouched));
    EXPECT_EQ(untouched.Total, 7u);
    EXPECT_EQ(untouched.Free, 5u);
}
