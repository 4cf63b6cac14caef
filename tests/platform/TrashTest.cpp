#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "platform/Trash.h"
#include "DroppedUid.h"
#include "TestSupport.h"
#include "TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QUrl>
#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace KRTrash;
using KRFileSys::NativePath;

namespace {

// Points the home trash into a test folder for the scope of one test.
struct HomeTrashScope {
    QByteArray old = qgetenv("XDG_DATA_HOME");
    explicit HomeTrashScope(const QString& dir) { qputenv("XDG_DATA_HOME", KRFileSys::NativePath(dir)); }
    ~HomeTrashScope()
    {
        if (old.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", old);
    }
};

// Reads an info file the way any reader of the layout does: the [Trash Info] group, a
// percent-encoded Path, a DeletionDate of the form yyyy-MM-ddThh:mm:ss.
QMap<QString, QString> parseInfo(const QString& file)
{
    QMap<QString, QString> m;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return m;
    const QList<QByteArray> lines = f.readAll().split('\n');
    m["group"] = QString::fromUtf8(lines.value(0));
    for (const QByteArray& l : lines) {
        const qsizetype eq = l.indexOf('=');
        if (eq > 0)
            m[QString::fromUtf8(l.left(eq))] = QString::fromUtf8(l.mid(eq + 1));
    }
    return m;
}

} // namespace

TEST(Trash, HomeTrashEntriesFollowTheLayoutAndRestore)
{
    TestDir t;
    HomeTrashScope scope(t.filePath("data"));
    const QString file = t.createFileWithContent("my dir/100% ü.txt", "content");
    const QString twin = t.createFileWithContent("other/100% ü.txt", "twin");
    QString stored, info, stored2, info2;
    ASSERT_EQ(MoveToTrash(file, &stored, &info), ERROR_SUCCESS);
    ASSERT_EQ(MoveToTrash(twin, &stored2, &info2), ERROR_SUCCESS);
    EXPECT_FALSE(KRFileSys::Exists(file));
    EXPECT_EQ(stored, t.filePath("data/Trash/files/100% ü.txt"));
    EXPECT_NE(stored2, stored); // the second one of that name gets a name of its own
    EXPECT_TRUE(info2.endsWith(".trashinfo"));

    const auto m = parseInfo(info);
    EXPECT_EQ(m["group"], "[Trash Info]");
    EXPECT_EQ(m["Path"], QString::fromLatin1(QUrl::toPercentEncoding(file, "/")));
    EXPECT_TRUE(m["Path"].contains("my%20dir/100%25%20%C3%BC.txt")) << m["Path"].toStdString();
    const QDateTime when = QDateTime::fromString(m["DeletionDate"], "yyyy-MM-ddTHH:mm:ss");
    ASSERT_TRUE(when.isValid()) << m["DeletionDate"].toStdString();
    EXPECT_LE(qAbs(when.secsTo(QDateTime::currentDateTime())), 120);

    // Restore by the info file alone, as another program would: the decoded Path.
    const QString back = QUrl::fromPercentEncoding(m["Path"].toLatin1());
    EXPECT_EQ(back, file);
    ASSERT_EQ(RestoreFromTrash(info), ERROR_SUCCESS);
    EXPECT_EQ(t.readFile("my dir/100% ü.txt"), "content");
    EXPECT_FALSE(QFile::exists(info));
    // A restore never replaces what has come back in the meantime.
    t.createFileWithContent("other/100% ü.txt", "newer");
    EXPECT_EQ(RestoreFromTrash(info2), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(t.readFile("other/100% ü.txt"), "newer");
}

TEST(Trash, OtherMountsUseTheirOwnTrashWithItsChecks)
{
    TmpfsMount mnt(QStringLiteral("size=4m"));
    if (!mnt.isMounted())
        GTEST_SKIP() << mnt.skipReason().toStdString();
    TestDir home;
    HomeTrashScope scope(home.filePath("data"));
    const QString uid = QString::number(::getuid());
    const QString top = mnt.path();
    auto make = [&](const QString& rel) {
        const QString p = top + "/" + rel;
        QDir().mkpath(KRFileSys::ParentOf(p));
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return p;
    };

    // No .Trash: the per-user .Trash-$uid, with a Path relative to the mount's top.
    const QString a = make("sub/a");
    QString stored, info;
    ASSERT_EQ(MoveToTrash(a, &stored, &info), ERROR_SUCCESS);
    EXPECT_EQ(stored, top + "/.Trash-" + uid + "/files/a");
    EXPECT_EQ(parseInfo(info)["Path"], "sub/a");
    EXPECT_FALSE(QDir(home.filePath("data/Trash")).exists()); // never crossed to the home trash
    ASSERT_EQ(RestoreFromTrash(info), ERROR_SUCCESS);
    EXPECT_TRUE(QFile::exists(a));

    // A .Trash without the sticky bit, or a link in its place, is not used.
    QDir().mkdir(top + "/.Trash");
    ::chmod(QFile::encodeName(top + "/.Trash").constData(), 0777);
    ASSERT_EQ(MoveToTrash(a, &stored, &info), ERROR_SUCCESS);
    EXPECT_TRUE(stored.startsWith(top + "/.Trash-" + uid + "/")) << stored.toStdString();
    ASSERT_EQ(RestoreFromTrash(info), ERROR_SUCCESS);

    // A sticky .Trash holds the user's own folder.
    ::chmod(QFile::encodeName(top + "/.Trash").constData(), 01777);
    ASSERT_EQ(MoveToTrash(a, &stored, &info), ERROR_SUCCESS);
    EXPECT_EQ(stored, top + "/.Trash/" + uid + "/files/a");
    EXPECT_EQ(parseInfo(info)["Path"], "sub/a");
    TKRTrashInfo ti;
    ASSERT_TRUE(ReadTrashInfo(info, ti));
    EXPECT_EQ(ti.OriginalPath, a);
    ASSERT_EQ(RestoreFromTrash(info), ERROR_SUCCESS);

    QDir(top + "/.Trash").removeRecursively();
    QFile::link("/tmp", top + "/.Trash");
    ASSERT_EQ(MoveToTrash(a, &stored, &info), ERROR_SUCCESS);
    EXPECT_TRUE(stored.startsWith(top + "/.Trash-" + uid + "/")) << stored.toStdString();
}

TEST(Trash, NoUsableTrashLeavesTheFileInPlace)
{
    TmpfsMount mnt;
    if (!mnt.isMounted())
        GTEST_SKIP() << mnt.skipReason().toStdString();
    TestDir home;
    HomeTrashScope scope(home.filePath("data"));
    QFile f(mnt.path() + "/keep");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("k");
    f.close();
    ASSERT_TRUE(mnt.remountReadOnly());
    EXPECT_NE(MoveToTrash(mnt.path() + "/keep"), DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(QFile::exists(mnt.path() + "/keep"));
}

TEST(Trash, PathsThatLeaveTheirVolumeAreNotRestored)
{
    struct {
        const char* stored;
        const char* trash;
        const char* target; // "" when refused
    } cases[] = {
        {"sub/a", "/mnt/usb/.Trash-1000", "/mnt/usb/sub/a"},
        {"sub/a", "/mnt/usb/.Trash/1000", "/mnt/usb/sub/a"},
        {"/mnt/usb/sub/a", "/mnt/usb/.Trash-1000", "/mnt/usb/sub/a"},
        {"/home/ann/a", "/home/ann/.local/share/Trash", "/home/ann/a"},
        {"../../etc/passwd", "/mnt/usb/.Trash-1000", ""},
        {"sub/../../x", "/mnt/usb/.Trash-1000", ""},
        {"./a", "/mnt/usb/.Trash-1000", ""},
        {"sub//a", "/mnt/usb/.Trash-1000", ""},
        {"sub/", "/mnt/usb/.Trash-1000", ""},
        {"/etc/passwd", "/mnt/usb/.Trash-1000", ""},
        {"/mnt/usbstick/a", "/mnt/usb/.Trash-1000", ""},
        {"a", "/home/ann/.local/share/Trash", ""},
        {"/home/ann/../../etc/x", "/home/ann/.local/share/Trash", ""},
        {"", "/home/ann/.local/share/Trash", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RestoreTargetOf(c.stored, c.trash), QString::fromUtf8(c.target)) << c.stored << " in " << c.trash;
    EXPECT_EQ(RestoreTargetOf(QString::fromUtf16(u"/home/a\0b", 9), "/home/ann/.local/share/Trash"), "");

    // An info file planted in a mount's trash cannot move its entry out of the volume.
    TestDir t;
    const QString trash = t.createDir("vol/.Trash-1000");
    t.createDir("vol/.Trash-1000/info");
    t.createFileWithContent("vol/.Trash-1000/files/x", "x");
    const QString info = t.createFileWithContent("vol/.Trash-1000/info/x.trashinfo",
                                                 "[Trash Info]\nPath=../outside\nDeletionDate=2026-01-01T00:00:00\n");
    EXPECT_EQ(RestoreFromTrash(info), DWORD(ERROR_INVALID_NAME));
    EXPECT_FALSE(QFile::exists(t.filePath("outside")));
    EXPECT_TRUE(QFile::exists(trash + "/files/x"));
    EXPECT_TRUE(QFile::exists(info));
}

// The trash folders of a mount are used only when they are what the layout requires of them;
// ones planted by another user (root here), links in their place, or folders open to others are
// passed over, and when no trash can be used the file stays and the reason names the folder.
// The trashing runs as a user who is not root (uid 65534), whom root's plants do not belong to.
TEST(Trash, PlantedTrashFoldersOfAnotherUserAreNeverUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting folders of another user needs root";
    const uid_t user = 65534;
    const QString uid = QString::number(user);
    struct Case {
        const char* name;
        std::function<void(const QString& top)> plant;
        const char* expectIn; // the trash folder used, relative to the mount; null: none
        const char* why;      // part of the reason given when none
    } cases[] = {
        {"nothing there", [](const QString&) {}, ".Trash-65534", nullptr},
        {"a proper shared trash", [&](const QString& top) {
             QDir().mkpath(top + "/.Trash/" + uid);
             ::chmod(NativePath(top + "/.Trash").constData(), 01777);
             ::chmod(NativePath(top + "/.Trash/" + uid).constData(), 0700);
             ::chown(NativePath(top + "/.Trash/" + uid).constData(), user, user);
         }, ".Trash/65534", nullptr},
        {"the user's folder planted by root", [&](const QString& top) {
             QDir().mkpath(top + "/.Trash/" + uid + "/files");
             QDir().mkpath(top + "/.Trash/" + uid + "/info");
             ::chmod(NativePath(top + "/.Trash").constData(), 01777);
             for (const char* d : {"", "/files", "/info"})
                 ::chmod(NativePath(top + "/.Trash/" + uid + d).constData(), 0777);
         }, ".Trash-65534", nullptr},
        {"the user's folder open to others", [&](const QString& top) {
             QDir().mkpath(top + "/.Trash/" + uid);
             ::chmod(NativePath(top + "/.Trash").constData(), 01777);
             ::chmod(NativePath(top + "/.Trash/" + uid).constData(), 0777);
             ::chown(NativePath(top + "/.Trash/" + uid).constData(), user, user);
         }, ".Trash-65534", nullptr},
        {"a link as the user's folder", [&](const QString& top) {
             QDir().mkpath(top + "/.Trash");
             QDir().mkpath(top + "/elsewhere");
             ::chown(NativePath(top + "/elsewhere").constData(), user, user);
             ::chmod(NativePath(top + "/elsewhere").constData(), 0700);
             ::chmod(NativePath(top + "/.Trash").constData(), 01777);
             QFile::link(top + "/elsewhere", top + "/.Trash/" + uid);
         }, ".Trash-65534", nullptr},
        {"an own trash planted by root", [&](const QString& top) {
             QDir().mkpath(top + "/.Trash-" + uid + "/files");
             QDir().mkpath(top + "/.Trash-" + uid + "/info");
             for (const char* d : {"", "/files", "/info"})
                 ::chmod(NativePath(top + "/.Trash-" + uid + d).constData(), 0777);
         }, nullptr, "belongs to another user"},
        {"an own trash that is a link", [&](const QString& top) {
             QDir().mkpath(top + "/mine");
             ::chown(NativePath(top + "/mine").constData(), user, user);
             ::chmod(NativePath(top + "/mine").constData(), 0700);
             QFile::link(top + "/mine", top + "/.Trash-" + uid);
         }, nullptr, "is a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TmpfsMount mnt(QStringLiteral("size=4m"));
        ASSERT_TRUE(mnt.isMounted()) << mnt.skipReason().toStdString();
        const QString top = mnt.path();
        ::chmod(NativePath(top).constData(), 01777);
        for (QString p = KRFileSys::ParentOf(top); p != "/"; p = KRFileSys::ParentOf(p))
            ::chmod(NativePath(p).constData(), 0755); // the user reaches the mount
        c.plant(top);
        const QString file = top + "/file";
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        ::chown(NativePath(file).constData(), user, user);
        TestDir home;
        HomeTrashScope scope(home.filePath("data")); // another file system, and not the user's
        int pipeFd[2];
        ASSERT_EQ(::pipe(pipeFd), 0);
        const int rc = RunAsUser([&] {
            ::close(pipeFd[0]);
            QString stored, why;
            const DWORD r = MoveToTrash(file, &stored, nullptr, &why);
            const QByteArray out = NativePath(stored) + '\n' + why.toUtf8();
            (void)!::write(pipeFd[1], out.constData(), size_t(out.size()));
            ::close(pipeFd[1]);
            return r == ERROR_SUCCESS ? 0 : 1;
        }, user, user);
        ::close(pipeFd[1]);
        QByteArray out;
        char buf[1024];
        for (ssize_t n; (n = ::read(pipeFd[0], buf, sizeof buf)) > 0;)
            out.append(buf, n);
        ::close(pipeFd[0]);
        const QString stored = QString::fromUtf8(out.left(out.indexOf('\n')));
        const QString why = QString::fromUtf8(out.mid(out.indexOf('\n') + 1));
        if (c.expectIn) {
            EXPECT_EQ(rc, 0) << why.toStdString();
            EXPECT_EQ(stored, top + "/" + c.expectIn + "/files/file");
            struct stat st;
            ASSERT_EQ(::lstat(NativePath(top + "/" + c.expectIn).constData(), &st), 0);
            EXPECT_EQ(st.st_uid, user);
            EXPECT_EQ(st.st_mode & 07777, mode_t(0700));
        } else {
            EXPECT_EQ(rc, 1);
            EXPECT_TRUE(QFile::exists(file));
            EXPECT_TRUE(why.contains(".Trash-65534") && why.contains(c.why)) << why.toStdString();
        }
    }
}

// A home trash that is a link never takes a file of another mount, even when the link leads
// onto that mount: the mount's own trash does.
TEST(Trash, AHomeTrashThatIsALinkIsNotUsedForAnotherMount)
{
    TmpfsMount mnt(QStringLiteral("size=4m"));
    if (!mnt.isMounted())
        GTEST_SKIP() << mnt.skipReason().toStdString();
    TestDir home;
    HomeTrashScope scope(home.filePath("data"));
    QDir().mkpath(mnt.path() + "/homeTrash");
    QDir().mkpath(home.filePath("data"));
    ASSERT_TRUE(QFile::link(mnt.path() + "/homeTrash", home.filePath("data/Trash")));
    const QString file = mnt.path() + "/f";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QString stored;
    ASSERT_EQ(MoveToTrash(file, &stored), ERROR_SUCCESS);
    EXPECT_EQ(stored, mnt.path() + "/.Trash-" + QString::number(::geteuid()) + "/files/f");
    EXPECT_TRUE(QDir(mnt.path() + "/homeTrash").isEmpty());
}

// The home trash is found by the exact bytes of its folder, and a bind mount is a mount of its
// own: what lies on it goes to its own trash, never across it (a rename there cannot cross).
TEST(Trash, TrashFoldersAreFoundByExactNamesAndOnTheEntrysOwnMount)
{
    TestDir t;
    const QByteArray base = NativePath(t.path());
    const QByteArray data = base + "/data\xE9";
    ASSERT_EQ(::mkdir(data.constData(), 0700), 0);
    {
        HomeTrashScope scope(platform::DecodeName(data));
        const QByteArray file = base + "/f\xE9";
        ASSERT_TRUE(CreateFileBytes(file, "x"));
        QString stored, info;
        ASSERT_EQ(MoveToTrash(platform::DecodeName(file), &stored, &info), ERROR_SUCCESS);
        EXPECT_EQ(NativePath(stored), data + "/Trash/files/f\xE9");
        EXPECT_EQ(ReadFileBytes(data + "/Trash/files/f\xE9"), "x");
        EXPECT_EQ(FolderNameBytes(base), (QList<QByteArray>{"data\xE9"}));
        ASSERT_EQ(RestoreFromTrash(info), ERROR_SUCCESS);
        EXPECT_EQ(ReadFileBytes(file), "x");
        ::unlink(file.constData());
        for (const char* sub : {"/Trash/files", "/Trash/info", "/Trash", ""})
            ::rmdir((data + sub).constData());
    }

    TmpfsMount mnt(QStringLiteral("size=4m"));
    if (!mnt.isMounted())
        GTEST_SKIP() << mnt.skipReason().toStdString();
    HomeTrashScope scope(t.filePath("home"));
    const QByteArray top = NativePath(mnt.path());
    ASSERT_EQ(::mkdir((top + "/a").constData(), 0755), 0);
    ASSERT_EQ(::mkdir((top + "/b\xE9").constData(), 0755), 0);
    ASSERT_EQ(::mount((top + "/a").constData(), (top + "/b\xE9").constData(), nullptr, MS_BIND, nullptr), 0);
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{top + "/b\xE9"};
    ASSERT_EQ(::mkdir((top + "/b\xE9/sub\xE9").constData(), 0755), 0);
    ASSERT_TRUE(CreateFileBytes(top + "/b\xE9/sub\xE9/f", "y"));
    const QString uid = QString::number(::geteuid());
    QString stored, info;
    ASSERT_EQ(MoveToTrash(platform::DecodeName(top + "/b\xE9/sub\xE9/f"), &stored, &info), ERROR_SUCCESS);
    EXPECT_EQ(NativePath(stored), top + "/b\xE9/.Trash-" + uid.toLatin1() + "/files/f");
    EXPECT_EQ(TopDirOf(platform::DecodeName(top + "/b\xE9/sub\xE9")), platform::DecodeName(top + "/b\xE9"));
    TKRTrashInfo ti;
    ASSERT_TRUE(ReadTrashInfo(info, ti));
    EXPECT_EQ(NativePath(ti.StoredPath), QByteArray("sub\xE9/f"));
    ASSERT_EQ(RestoreFromTrash(info), ERROR_SUCCESS);
    EXPECT_EQ(ReadFileBytes(top + "/a/sub\xE9/f"), "y");
}

// A restore goes back into the folders the entry came from and never through a link that has
// taken a folder's place since (which would put it wherever the link leads); a folder that is
// gone is named.
TEST(Trash, ARestoreNeverWritesThroughALinkWhereAFolderWas)
{
    TestDir t;
    HomeTrashScope scope(t.filePath("data"));
    const QString f = t.createFileWithContent("pp/dir/f", "f");
    t.createDir("outside");
    QString stored, info;
    ASSERT_EQ(MoveToTrash(f, &stored, &info), ERROR_SUCCESS);
    ASSERT_TRUE(QDir(t.filePath("pp/dir")).removeRecursively());
    t.createSymlink("pp/dir", t.filePath("outside"));

    QString why;
    EXPECT_EQ(RestoreFromTrash(info, {}, false, &why), DWORD(KRFileSys::ERROR_ENTRY_CHANGED));
    EXPECT_FALSE(KRFileSys::Exists(t.filePath("outside/f")));
    EXPECT_TRUE(why.contains(t.filePath("pp/dir")) && why.contains("link")) << why.toStdString();
    // Renamed or replacing, the way is the same.
    why.clear();
    EXPECT_NE(RestoreFromTrash(info, t.filePath("pp/dir/g"), false, &why), DWORD(ERROR_SUCCESS));
    EXPECT_NE(RestoreFromTrash(info, {}, true, &why), DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(QDir(t.filePath("outside")).isEmpty());
    EXPECT_EQ(t.readFile("data/Trash/files/f"), "f");
    EXPECT_TRUE(QFile::exists(info));

    // A folder above that is gone is named as the one missing.
    ASSERT_TRUE(QFile::remove(t.filePath("pp/dir")));
    ASSERT_TRUE(QDir(t.filePath("pp")).removeRecursively());
    why.clear();
    EXPECT_EQ(RestoreFromTrash(info, {}, false, &why), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(why, "The folder " + t.filePath("pp") + " no longer exists.");
    EXPECT_TRUE(QFile::exists(info));

    // Back in place, it is restored.
    t.createDir("pp/dir");
    EXPECT_EQ(RestoreFromTrash(info), ERROR_SUCCESS);
    EXPECT_EQ(t.readFile("pp/dir/f"), "f");
}

// A link (or a file) where the home trash should be is refused as one in the place of files/ or
// info/ is: the file stays, with the reason, and no trash of the file system's top folder is
// made for it instead.
TEST(Trash, AHomeTrashThatIsALinkIsRefusedOnItsOwnFileSystem)
{
    TmpfsMount mnt(QStringLiteral("size=4m"));
    if (!mnt.isMounted())
        GTEST_SKIP() << mnt.skipReason().toStdString();
    const QString top = mnt.path();
    QDir().mkpath(top + "/data");
    QDir().mkpath(top + "/elsewhere");
    HomeTrashScope scope(top + "/data");
    const QString file = top + "/f";
    ASSERT_TRUE(CreateFileBytes(NativePath(file), "x"));
    for (bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link" : "a file");
        if (link)
            ASSERT_TRUE(QFile::link(top + "/elsewhere", top + "/data/Trash"));
        else
            ASSERT_TRUE(CreateFileBytes(NativePath(top + "/data/Trash"), ""));
        QString why;
        EXPECT_NE(MoveToTrash(file, nullptr, nullptr, &why), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(why, "The trash folder " + top + "/data/Trash is a link or not a folder.");
        EXPECT_EQ(ReadFileBytes(NativePath(file)), "x");
        EXPECT_TRUE(QDir(top + "/elsewhere").isEmpty());
        EXPECT_FALSE(KRFileSys::Exists(top + "/.Trash-" + QString::number(::geteuid())));
        ASSERT_TRUE(QFile::remove(top + "/data/Trash"));
    }
}

// Folders trashed at the same time all keep their line in directorysizes.
TEST(Trash, FoldersTrashedAtOnceAllKeepTheirSizeLine)
{
    TestDir t;
    HomeTrashScope scope(t.filePath("data"));
    constexpr int kFolders = 30;
    for (int i = 0; i < kFolders; ++i)
        t.createFileWithContent(QStringLiteral("d%1/f").arg(i), "content");
    ASSERT_EQ(MoveToTrash(t.createFileWithContent("first/f", "x")), ERROR_SUCCESS); // the trash exists
    std::atomic<int> ready{0}, failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kFolders; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < kFolders)
                std::this_thread::yield();
            if (MoveToTrash(t.filePath(QStringLiteral("d%1").arg(i))) != ERROR_SUCCESS)
                ++failed;
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failed, 0);
    QSet<QString> named;
    for (const QByteArray& line : ReadFileBytes(NativePath(t.filePath("data/Trash/directorysizes"))).split('\n'))
        if (const QList<QByteArray> parts = line.split(' '); parts.size() == 3)
            named.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(parts[2])));
    EXPECT_EQ(named.size(), kFolders);
    for (int i = 0; i < kFolders; ++i)
        EXPECT_TRUE(named.contains(QStringLiteral("d%1").arg(i))) << i;
}

// A trash whose file system is full says which trash, which file and what the system said.
TEST(Trash, AFullTrashSaysWhichTrashAndWhy)
{
    TmpfsMount mnt(QStringLiteral("size=256k,nr_inodes=1000")); // room for new files, none for their content
    if (!mnt.isMounted())
        GTEST_SKIP() << mnt.skipReason().toStdString();
    TestDir home;
    HomeTrashScope scope(home.filePath("data"));
    const QString top = mnt.path();
    const QString trash = top + "/.Trash-" + QString::number(::geteuid());
    const QString file = top + "/f";
    ASSERT_TRUE(CreateFileBytes(NativePath(file), "x"));
    for (const QString& d : {trash, trash + "/files", trash + "/info"})
        ASSERT_EQ(::mkdir(NativePath(d).constData(), 0700), 0);
    {
        QFile fill(top + "/fill");
        ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (fill.write(block) == block.size() && fill.flush()) {
        }
    }
    QString why;
    EXPECT_NE(MoveToTrash(file, nullptr, nullptr, &why), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(why, "The trash folder " + trash + " cannot be written (" + trash + "/info/f.trashinfo): "
                       + QString::fromLocal8Bit(std::strerror(ENOSPC)));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(QDir(trash + "/info").isEmpty()) << why.toStdString();
}
