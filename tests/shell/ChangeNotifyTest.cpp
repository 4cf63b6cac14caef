#include "shell/KRShellChangeNotify.h"

#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Krshellchangenotify;

namespace {

class Notifier : public TKRShellChangeNotify {
public:
    Notifier()
    {
        OnChange = [this](TKRShellChangeNotify* sender) {
            EXPECT_EQ(sender, this);
            ++reports;
            lastReport.restart();
        };
        lastReport.start();
    }
    int Restarts() const { return FRestarts; }
    int RemainingMs() const { return FTimer ? FTimer->remainingTime() : -1; }
    void Signal() { ThreadNotification(nullptr); }
    int reports = 0;
    QElapsedTimer lastReport;
};

// Processes events until `done` or the time is up; true when `done`.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

// Appends a byte to the file of that path's own bytes.
void touchBytes(const QString& path)
{
    const int fd = ::open(platform::EncodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
}

} // namespace

TEST(ChangeNotifyTest, ZeroOrNegativeDelayReportsEverySignalAtOnce)
{
    for (int delay : {0, -5}) {
        Notifier n;
        n.Delay = delay;
        n.Signal();
        n.Signal();
        EXPECT_EQ(n.reports, 2) << delay;
        EXPECT_FALSE(n.GetCounting());
    }
}

TEST(ChangeNotifyTest, BurstGivesOneReportDelayAfterItsLastSignal)
{
    Notifier n;
    n.Delay = 400;
    QElapsedTimer sinceLast;
    for (int i = 0; i < 10; ++i) {
        n.Signal();
        sinceLast.start();
        pumpFor(20); // well inside the delay: the timer is restarted before it can fire
    }
    EXPECT_EQ(n.reports, 0);
    EXPECT_EQ(n.Restarts(), 9);
    ASSERT_TRUE(pumpUntil([&] { return n.reports > 0; }));
    EXPECT_GE(sinceLast.elapsed(), 400 - 5);
    EXPECT_EQ(n.reports, 1);
    EXPECT_FALSE(n.GetCounting());

    n.Signal(); // a signal after the report starts a new delay
    EXPECT_TRUE(n.GetCounting());
    EXPECT_EQ(n.Restarts(), 0);
}

TEST(ChangeNotifyTest, StreamOfSignalsStopsPostponingAfterTwentyRestarts)
{
    Notifier n;
    n.Delay = 400;
    for (int i = 0; i < 21; ++i)
        n.Signal();
    EXPECT_EQ(n.Restarts(), 20);
    QThread::msleep(200);
    n.Signal(); // no longer restarts: the report keeps its time
    EXPECT_EQ(n.Restarts(), 20);
    EXPECT_LE(n.RemainingMs(), 400 - 150);
    ASSERT_TRUE(pumpUntil([&] { return n.reports > 0; }));
    EXPECT_EQ(n.reports, 1);
}

TEST(ChangeNotifyTest, TriggerAndClear)
{
    TestDir dir;
    Notifier n;
    n.Delay = 5000;
    n.SetFolder(dir.path());
    n.SetActive(true);
    ASSERT_TRUE(n.GetActive());

    n.Signal();
    ASSERT_TRUE(n.GetCounting());
    n.Trigger(); // pending: delivered now
    EXPECT_EQ(n.reports, 1);
    n.Signal(); // and the next one is delayed again
    EXPECT_EQ(n.reports, 1);
    EXPECT_TRUE(n.GetCounting());

    n.Clear(); // dropped
    EXPECT_FALSE(n.GetCounting());
    pumpFor(50);
    EXPECT_EQ(n.reports, 1);

    n.Trigger(); // nothing pending: the next signal reports at once, once
    EXPECT_EQ(n.reports, 1);
    n.Signal();
    EXPECT_EQ(n.reports, 2);
    n.Signal();
    EXPECT_EQ(n.reports, 2);
    EXPECT_TRUE(n.GetCounting());
}

TEST(ChangeNotifyTest, StaysInactiveWhenDisabledOrNotAFolder)
{
    TestDir dir;
    const QString file = dir.createFile("plain.txt", 3);
    struct Case {
        QString folder;
        bool disabled;
    };
    const Case cases[] = {
        {dir.path(), true},
        {dir.filePath("missing"), false},
        {file, false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        Notifier n;
        n.FDisabled = c.disabled;
        n.SetFolder(c.folder);
        n.SetActive(true);
        EXPECT_FALSE(n.GetActive()) << c.folder.toStdString();
    }
}

TEST(ChangeNotifyTest, ReportsRealChangesByFilter)
{
    TestDir dir;
    Notifier n;
    n.Delay = 0;
    n.SetFolder(dir.path());
    n.SetActive(true);

    dir.createFile("a.txt", 1);
    ASSERT_TRUE(pumpUntil([&] { return n.reports >= 1; }));
    const int afterCreate = n.reports;
    ASSERT_TRUE(QFile::rename(dir.filePath("a.txt"), dir.filePath("b.txt")));
    ASSERT_TRUE(pumpUntil([&] { return n.reports > afterCreate; }));
    const int afterRename = n.reports;
    ASSERT_TRUE(QFile::remove(dir.filePath("b.txt")));
    ASSERT_TRUE(pumpUntil([&] { return n.reports > afterRename; }));

    // Folder names only: a new file is no change, a new folder is.
    Notifier folders;
    folders.Delay = 0;
    folders.SetFilter(cfFolderName);
    folders.SetFolder(dir.path());
    folders.SetActive(true);
    dir.createFile("c.txt", 1);
    pumpFor(200);
    EXPECT_EQ(folders.reports, 0);
    dir.createDir("sub");
    EXPECT_TRUE(pumpUntil([&] { return folders.reports == 1; }));
}

TEST(ChangeNotifyTest, LostEventsCountAsAChange)
{
    QFile limit("/proc/sys/fs/inotify/max_queued_events");
    int maxQueued = 16384;
    if (limit.open(QIODevice::ReadOnly))
        maxQueued = limit.readAll().trimmed().toInt();
    if (maxQueued <= 0 || maxQueued > 200000)
        GTEST_SKIP() << "inotify queue limit " << maxQueued << " too large to overflow in a test";

    TestDir dir;
    Notifier n;
    n.Delay = 0;
    n.SetFilter(cfFolderName); // the files below are no change by themselves
    n.SetFolder(dir.path());
    n.SetActive(true);
    const QString path = dir.filePath("f");
    for (int i = 0; i < maxQueued / 2 + 16; ++i) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ASSERT_TRUE(QFile::remove(path));
    }
    EXPECT_TRUE(pumpUntil([&] { return n.reports >= 1; }));
}

TEST(ChangeNotifyTest, FollowsARenamedFolderAndEndsWithADeletedOne)
{
    TestDir dir;
    const QString watched = dir.createDir("watched");
    Notifier n;
    n.Delay = 0;
    n.SetFolder(watched);
    n.SetActive(true);

    ASSERT_TRUE(QDir().rename(watched, dir.filePath("moved")));
    ASSERT_TRUE(pumpUntil([&] { return n.reports >= 1; }));
    const int afterMove = n.reports;
    dir.createFile("moved/inside.txt", 1); // still watched under its new name
    ASSERT_TRUE(pumpUntil([&] { return n.reports > afterMove; }));

    const int beforeDelete = n.reports;
    ASSERT_TRUE(QDir(dir.filePath("moved")).removeRecursively());
    ASSERT_TRUE(pumpUntil([&] { return n.reports > beforeDelete; }));
    EXPECT_TRUE(n.GetActive()); // until the owner resets it
    const int afterDelete = n.reports;
    dir.createDir("moved");
    dir.createFile("moved/again.txt", 1);
    pumpFor(200);
    EXPECT_EQ(n.reports, afterDelete);
}

TEST(ChangeNotifyTest, FolderNamesDifferingInCaseAreTwoFolders)
{
    TestDir dir;
    dir.createDir("Data");
    dir.createDir("data");
    Notifier n;
    n.Delay = 0;
    n.SetFolder(dir.filePath("Data"));
    n.SetActive(true);
    n.SetFolder(dir.filePath("data"));
    EXPECT_EQ(n.Folder(), dir.filePath("data"));
    dir.createFile("data/x.txt", 1);
    EXPECT_TRUE(pumpUntil([&] { return n.reports >= 1; }));
}

// Also in a sub-folder whose name is not valid UTF-8, and below a folder whose name is not.
TEST(ChangeNotifyTest, SubFoldersAreWatchedWhenAsked)
{
    const struct {
        QByteArray top, sub;
    } cases[] = {{"top", "b"}, {"top", "caf\xE9"}, {"t\xFFop", "b"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::VisibleName(platform::DecodeName(c.top + '/' + c.sub)).toStdString());
        TestDir dir;
        const QString top = platform::DecodeName(platform::EncodeName(dir.path()) + '/' + c.top);
        const QString deep = platform::JoinPath(platform::JoinPath(top, "a"), platform::DecodeName(c.sub));
        for (const QString& f : {top, platform::JoinPath(top, "a"), deep})
            ASSERT_EQ(::mkdir(platform::EncodeName(f).constData(), 0755), 0);
        Notifier n;
        n.Delay = 0;
        n.SetSubFolder(true);
        n.SetFolder(top);
        n.SetActive(true);
        ASSERT_TRUE(n.GetActive());
        touchBytes(platform::JoinPath(deep, "deep.txt"));
        ASSERT_TRUE(pumpUntil([&] { return n.reports >= 1; }));
        const int before = n.reports;
        const QString made = platform::JoinPath(top, "a/new");
        ASSERT_EQ(::mkdir(platform::EncodeName(made).constData(), 0755), 0);
        ASSERT_TRUE(pumpUntil([&] { return n.reports > before; }));
        const int afterNew = n.reports;
        touchBytes(platform::JoinPath(made, "file.txt")); // a folder made after the start is watched too
        EXPECT_TRUE(pumpUntil([&] { return n.reports > afterNew; }));
    }
}

// A change queued but not yet read, and a report waiting for its delay: both arrive while the
// notifiers live (so the set-up does report), and nothing does once they are gone.
TEST(ChangeNotifyTest, NothingArrivesAfterTheNotifierIsGone)
{
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "gone" : "alive");
        TestDir dir;
        int reports = 0;
        auto n = std::make_unique<TKRShellChangeNotify>();
        n->Delay = 0;
        n->OnChange = [&](TKRShellChangeNotify*) { ++reports; };
        n->SetFolder(dir.path());
        n->SetActive(true);
        dir.createFile("x.txt", 1); // queued but not yet read
        auto pending = std::make_unique<TKRShellChangeNotify>();
        pending->Delay = 50;
        pending->OnChange = [&](TKRShellChangeNotify*) { reports += 100; };
        pending->ThreadNotification(nullptr);
        if (gone) {
            n.reset();
            pending.reset();
        }
        pumpFor(300);
        if (gone)
            EXPECT_EQ(reports, 0);
        else
            EXPECT_GE(reports, 101); // each notifier reported
    }
}

// A watch whose set-up runs elsewhere: a change made once the set-up has run is reported (also
// in a sub-folder), even when the set-up ran on another thread before the first event was read;
// with the notifier gone before its set-up ran, the set-up still runs and nothing arrives.
TEST(ChangeNotifyTest, AWatchSetUpOnAnotherThreadReportsWhatChangesAfterIt)
{
    TestDir dir;
    dir.createDir("sub");
    for (bool sub : {false, true}) {
        Notifier n;
        n.Delay = 0;
        n.SetSubFolder(sub);
        std::function<void()> arm = n.WatchLater(dir.path());
        ASSERT_TRUE(arm);
        EXPECT_TRUE(n.GetActive());
        EXPECT_EQ(n.Folder(), dir.path());
        std::thread(arm).join();
        // Made before the main thread took the set-up's result: held in the queue, not lost.
        dir.createFile(sub ? "sub/a.txt" : "a.txt", 1);
        EXPECT_TRUE(pumpUntil([&] { return n.reports >= 1; })) << sub;
        QFile::remove(dir.filePath(sub ? "sub/a.txt" : "a.txt"));
    }

    Notifier disabled;
    disabled.FDisabled = true;
    EXPECT_FALSE(disabled.WatchLater(dir.path()));
    Notifier missing;
    EXPECT_FALSE(missing.WatchLater(dir.filePath("missing")));
    EXPECT_FALSE(missing.GetActive());

    int reports = 0;
    std::function<void()> arm;
    {
        TKRShellChangeNotify gone;
        gone.Delay = 0;
        gone.OnChange = [&](TKRShellChangeNotify*) { ++reports; };
        arm = gone.WatchLater(dir.path());
    }
    std::thread(arm).join();
    dir.createFile("b.txt", 1);
    pumpFor(150);
    EXPECT_EQ(reports, 0);
}

