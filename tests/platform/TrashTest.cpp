#include "platform/FileOps.h"
#include "platform/Trash.h"
#include "TestSupport.h"
#include "TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KRTrash;

namespace {

// Points the home trash into a test folder for the scope of one test.
struct HomeTrashScope {
    QByteArray old = qgetenv("XDG_DATA_HOME");
    explicit HomeTrashScope(const QString& dir) { qputenv("XDG_DATA_HOME", QFile::encodeName(dir)); }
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
