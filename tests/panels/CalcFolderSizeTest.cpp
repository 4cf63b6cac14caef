#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "panels/CalcFolderSize.h"
#include "panels/View.h"
#include "TestSupport.h"
#include "TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What du says of a folder: the apparent size (-sb --apparent-size) or the allocated bytes (-sB1).
quint64 du(const QString& path, bool apparent, bool oneFileSystem = false)
{
    QStringList args = apparent ? QStringList{"-sb", "--apparent-size"} : QStringList{"-sB1"};
    if (oneFileSystem)
        args << "-x";
    QProcess p;
    p.start("du", args << path);
    if (!p.waitForFinished(60000))
        return quint64(-1);
    return p.readAllStandardOutput().split('\t').value(0).toULongLong();
}

struct Expected {
    quint64 bytes, allocated;
};
Expected duOf(const QString& path, bool oneFileSystem = false)
{
    return {du(path, true, oneFileSystem), du(path, false, oneFileSystem)};
}

// A tree with files of several sizes, a sparse file, hard links (inside and to outside), a
// symbolic-link loop, a link to a big folder outside and an empty folder.
void buildTree(TestDir& t, const QString& root)
{
    t.createFile(root + "/a.txt", 1234);
    t.createFile(root + "/sub/b.bin", 70000);
    t.createFile(root + "/sub/deeper/c", 5);
    t.createDir(root + "/empty");
    t.createFile(root + "/sub/linked", 9000);
    ASSERT_EQ(::link(QFile::encodeName(t.filePath(root + "/sub/linked")), QFile::encodeName(t.filePath(root + "/hard1"))), 0);
    ASSERT_EQ(::link(QFile::encodeName(t.filePath(root + "/sub/linked")), QFile::encodeName(t.filePath(root + "/sub/deeper/hard2"))), 0);
    t.createFile("outside/big", 300000);
    ASSERT_EQ(::link(QFile::encodeName(t.filePath("outside/big")), QFile::encodeName(t.filePath(root + "/fromOutside"))), 0);
    t.createSymlink(root + "/sub/loop", "..");
    t.createSymlink(root + "/toOutside", t.filePath("outside"));
    const int fd = ::open(QFile::encodeName(t.filePath(root + "/sparse")), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "x", 1, 5 << 20), 1);
    ::close(fd);
}

// Runs the events until the calculator has delivered what it will (bounded).
std::vector<TKRFolderSize> runToEnd(TKRCalcFolderSize& calc)
{
    std::vector<TKRFolderSize> got;
    calc.OnFolderSize = [&](TKRCalcFolderSize*, const TKRFolderSize& r) { got.push_back(r); };
    calc.Start();
    WaitUntil([&] { return !calc.FRunning; }, 30000);
    return got;
}

} // namespace

TEST(CalcFolderSize, CountsAsDuDoesWithLinksLoopsAndHoles)
{
    TestDir t;
    buildTree(t, "tree");
    const Expected want = duOf(t.filePath("tree"));
    ASSERT_GT(want.bytes, 0u);

    const TKRFolderSize m = TKRCalcFolderSize::Measure(t.filePath("tree"));
    EXPECT_EQ(m.Bytes, want.bytes);
    EXPECT_EQ(m.Allocated, want.allocated);
    // a.txt, b.bin, c, the linked file once, fromOutside, sparse, two links.
    EXPECT_EQ(m.Files, 8);
    EXPECT_EQ(m.Folders, 3);
    EXPECT_TRUE(m.Complete());

    TKRCalcFolderSize calc(4);
    calc.FFolders = {t.filePath("tree"), t.filePath("tree/sub"), t.filePath("tree/empty"), t.filePath("gone")};
    const std::vector<TKRFolderSize> got = runToEnd(calc);
    ASSERT_EQ(got.size(), 3u); // the missing folder delivers nothing
    for (const TKRFolderSize& r : got) {
        SCOPED_TRACE(r.Path.toStdString());
        const Expected e = duOf(r.Path);
        EXPECT_EQ(r.Bytes, e.bytes);
        EXPECT_EQ(r.Allocated, e.allocated);
        EXPECT_TRUE(r.Complete());
        if (r.Path.endsWith("empty")) {
            EXPECT_EQ(r.Files, 0);
        }
    }
    EXPECT_TRUE(calc.FPaused);
}

TEST(CalcFolderSize, OtherMountsAndBindMountsAreLeftOut)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    TmpfsMount other(QStringLiteral("size=4m"));
    if (!other.isMounted())
        GTEST_SKIP() << other.skipReason().toStdString();
    TestDir t;
    buildTree(t, "tree");
    t.createDir("tree/onOther");
    t.createDir("tree/sameAgain");
    QFile f(other.path() + "/payload");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(100000, 'p'));
    f.close();
    // What du counts before anything is mounted, less the two folders that become mount points.
    const Expected before = duOf(t.filePath("tree"));
    const Expected points[2] = {duOf(t.filePath("tree/onOther")), duOf(t.filePath("tree/sameAgain"))};
    const QByteArray onOther = QFile::encodeName(t.filePath("tree/onOther"));
    const QByteArray sameAgain = QFile::encodeName(t.filePath("tree/sameAgain"));
    ASSERT_EQ(::mount(QFile::encodeName(other.path()).constData(), onOther.constData(), nullptr, MS_BIND, nullptr), 0);
    // The same file system bound into itself: a second way to the same folder, not more data.
    const bool bound = ::mount(QFile::encodeName(t.filePath("tree/sub")).constData(), sameAgain.constData(), nullptr,
                               MS_BIND, nullptr) == 0;
    const TKRFolderSize m = TKRCalcFolderSize::Measure(t.filePath("tree"));
    const Expected xdev = duOf(t.filePath("tree"), true);
    if (bound)
        ::umount2(sameAgain.constData(), MNT_DETACH);
    ::umount2(onOther.constData(), MNT_DETACH);
    ASSERT_TRUE(bound);
    EXPECT_EQ(m.Bytes, before.bytes - points[0].bytes - points[1].bytes);
    EXPECT_EQ(m.Allocated, before.allocated - points[0].allocated - points[1].allocated);
    EXPECT_LT(m.Bytes, xdev.bytes); // du -x walks a bind mount of its own file system again
    EXPECT_TRUE(m.Complete());
}

TEST(CalcFolderSize, AnUnreadableFolderMarksTheResultIncomplete)
{
    TestDir t;
    buildTree(t, "tree");
    t.createFile("tree/closed/inside", 4096 * 3);
    t.createFile("tree/closed/more/deep", 777);
    const Expected all = duOf(t.filePath("tree"));
    const Expected closed = duOf(t.filePath("tree/closed"));
    struct stat closedSelf {};
    ASSERT_EQ(::stat(QFile::encodeName(t.filePath("tree/closed")), &closedSelf), 0);
    // The ordinary user must reach the tree: only "closed" is shut.
    for (const QString& p : {t.path(), t.filePath("tree"), t.filePath("outside")})
        ::chmod(QFile::encodeName(p), 0755);
    ::chmod(QFile::encodeName(t.filePath("tree/closed")), 0);

    TKRFolderSize m, async;
    {
        AsOrdinaryUser user;
        m = TKRCalcFolderSize::Measure(t.filePath("tree"));
        TKRCalcFolderSize calc(3);
        calc.FFolders = {t.filePath("tree")};
        const auto got = runToEnd(calc);
        if (got.size() == 1)
            async = got[0];
    }
    ::chmod(QFile::encodeName(t.filePath("tree/closed")), 0755);
    for (const TKRFolderSize& r : {m, async}) {
        EXPECT_FALSE(r.Complete());
        EXPECT_EQ(r.Unreadable, 1);
        EXPECT_EQ(r.FirstUnreadable, t.filePath("tree/closed"));
        EXPECT_EQ(r.FirstError, DWORD(ERROR_ACCESS_DENIED));
        // Everything but what "closed" holds; the folder itself still counts.
        EXPECT_EQ(r.Bytes, all.bytes - closed.bytes + quint64(closedSelf.st_size));
    }
}

TEST(CalcFolderSize, StopAndRestartDeliverOnlyTheNewestFolders)
{
    TestDir t;
    for (int i = 0; i < 40; ++i)
        for (int k = 0; k < 10; ++k)
            t.createFile(QStringLiteral("old/d%1/e%2/f").arg(i).arg(k), 10);
    t.createFile("new1/x", 100);
    t.createFile("new2/y", 200);

    TKRCalcFolderSize calc(4);
    std::vector<QString> got;
    calc.OnFolderSize = [&](TKRCalcFolderSize*, const TKRFolderSize& r) { got.push_back(r.Path); };
    // Stop in the middle: paused first, so the walk is surely not done.
    calc.FFolders = {t.filePath("old")};
    calc.Start();
    calc.SetPaused(true);
    calc.SetPaused(true); // twice changes nothing
    EXPECT_TRUE(calc.FRunning);
    calc.Stop();
    EXPECT_FALSE(calc.FRunning);
    EXPECT_TRUE(calc.FFolders.isEmpty());
    calc.SetPaused(false); // resuming an idle calculator does nothing
    EXPECT_TRUE(calc.FPaused);
    WaitUntil([] { return false; }, 300);
    EXPECT_TRUE(got.empty());

    // Start while running: the running folders are dropped, even when their walk has ended.
    calc.FFolders = {t.filePath("old")};
    calc.Start();
    calc.FFolders = {t.filePath("new1"), t.filePath("new2")};
    calc.Start();
    WaitUntil([&] { return !calc.FRunning; }, 30000);
    WaitUntil([] { return false; }, 200);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<QString>{t.filePath("new1"), t.filePath("new2")}));

    // Freed in the middle of a walk: the workers end without touching it afterwards.
    auto gone = std::make_unique<TKRCalcFolderSize>(4);
    gone->OnFolderSize = [&](TKRCalcFolderSize*, const TKRFolderSize& r) { got.push_back(r.Path); };
    gone->FFolders = {t.filePath("old")};
    gone->Start();
    gone.reset();
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(got.size(), 2u);
}
