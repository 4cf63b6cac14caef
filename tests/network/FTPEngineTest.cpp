// The transfer engine on its worker thread against real sites and scripted servers: the order
// of the work queue, every conflict answer, pause and resume with the pane browsing meanwhile,
// cancel inside a file, a server dropping the data connection, hostile names, shutdown.
#include "network/KRFTPEngine.h"
#include "network/KRFTPEnumerator.h"

#include "RemoteTestSupport.h"
#include "SftpTestSupport.h"
#include "TestSupport.h"
#include "controls/KRFileList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

// The seed comes from the size alone, so a given size yields the same bytes on each run and a
// failure can be repeated: Random(1000) seeds with 7001. Two calls with equal sizes return equal
// contents, so files that must differ need different sizes.
QByteArray Random(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator rng(quint32(size) * 7u + 1u);
    for (char& c : b)
        c = char(rng.generate());
    return b;
}

// Starts the engine and pauses it at its first bytes (inside the first file).
// The question about the local file that is there already holds the worker, so the pause asked
// then is in force before the file's first block, however busy the machine (a pause asked from a
// progress report, which reaches the main thread late, could come after the whole file).
class TPauseAtTheQuestion : public TKRFTPQuestions {
public:
    // Has to be set before the first question arrives, since AskFileExists uses it unchecked;
    // StartAndPauseInTheFirstFile does this before it starts the run.
    TKRFTPEngine* Engine = nullptr;
    bool Asked = false;
    int AskFileExists(const TKRFTPConflict&) override
    {
        // Latched, so one question pauses the engine. A later conflict, after Resume, is answered
        // without pausing again.
        if (!Asked) {
            Asked = true;
            Engine->Pause();
        }
        return feOverwrite;
    }
    // Not needed for the overwrite answer given above; false declines to give a name.
    bool AskNewName(const TKRFTPConflict&, QString&) override { return false; }
};

// The first item's local file must exist.
bool StartAndPauseInTheFirstFile(TKRFTPEngine& engine, TPauseAtTheQuestion& questions)
{
    questions.Engine = &engine;
    engine.Questions = &questions;
    engine.Start();
    QElapsedTimer t;
    t.start();
    // Turning the event loop here lets calls handed to the main thread run while the test waits.
    // After 30 seconds without a question the function returns false, so the caller's ASSERT fails
    // instead of the test hanging.
    while (!questions.Asked && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return questions.Asked && engine.IsPaused();
}

// Plays the user: it answers conflicts from a prepared list and keeps each conflict it was shown,
// so a test can check both how many questions came and what they said.
class TScriptedQuestions : public TKRFTPQuestions {
public:
    std::vector<int> Answers; // one per question, the last one repeated
    // False plays a user who closes the name prompt without choosing. NewName is still written to
    // the argument then, and the return value alone says that it does not count.
    bool GiveName = true;
    QString NewName;
    std::vector<TKRFTPConflict> Asked;
    int AskFileExists(const TKRFTPConflict& c) override
    {
        Asked.push_back(c);
        // The conflict is recorded first, so Asked.size() is at least 1 and the index cannot go
        // below zero. With {feRename, feSkip} the first question takes index 0, the second index
        // 1, and a third takes min(3, 2) - 1 = 1 again. An empty list answers with cancel.
        return Answers.empty() ? int(feCancel) : Answers[std::min(Asked.size(), Answers.size()) - 1];
    }
    bool AskNewName(const TKRFTPConflict&, QString& name) override
    {
        name = NewName;
        return GiveName;
    }
};

// Once the server holds the file's rest back, the engine is told to stop and the server lets
// the rest go: the stop comes inside the file.
void AbortWhenHolding(QTimer& stop, TKRFTPEngine& engine, TScriptedFtpServer& server)
{
    // The order matters: the timer stops first so that this happens once, and Abort comes before
    // Release, because a server let go earlier could send the whole rest before the engine heard
    // of the stop. The lambda holds references, so the engine and the server must live as long as
    // the timer can fire.
    QObject::connect(&stop, &QTimer::timeout, [&] {
        if (server.Holding()) {
            stop.stop();
            engine.Abort();
            server.Release();
        }
    });
    // The timer fires while this thread's event loop turns, so it may be armed before the run
    // starts; until the server is holding, each tick does nothing.
    stop.start(10);
}

// A local sftp-server whose channel takes After bytes from the client and then holds every
// further write until Released (at most a minute): an upload is inside its file meanwhile.
struct THold {
    std::size_t After = 0;
    // Atomic because the channel's writer and the test's timer touch them from different threads.
    // Holding is set by the channel and not cleared again; Released is set by the test.
    std::atomic<bool> Holding{false}, Released{false};
};

// Wraps the pipe channel and delays its writes. The hold is shared because the channel is handed
// over to the SFTP client, while the test still needs the flags to see the hold begin and to end
// it.
class THoldingChannel : public TSFTPChannel {
public:
    THoldingChannel(const QString& root, std::shared_ptr<THold> hold) : m_inner(root), m_hold(std::move(hold)) {}
    void Write(const char* data, std::size_t size) override
    {
        QElapsedTimer held;
        held.start();
        // The count is checked before the write, so the write that crosses After still goes
        // through whole and the next one waits. The minute runs per call: if Released is not set,
        // each further write waits that long and then passes, so the worker is slowed but not
        // blocked for good.
        while (m_written >= m_hold->After && !m_hold->Released && held.elapsed() < 60000) {
            m_hold->Holding = true;
            QThread::msleep(5);
        }
        m_written += size;
        m_inner.Write(data, size);
    }
    void ReadExact(char* data, std::size_t size, int timeoutMs) override
    {
        // The caller sets the deadline and the cancel check on this outer channel, but the inner
        // one does the reading. They are copied before each read because they may have changed
        // since the last; without this the inner read would go by its own old values.
        m_inner.Until = Until;
        m_inner.Cancel = Cancel;
        m_inner.ReadExact(data, size, timeoutMs);
    }
    void Close() override { m_inner.Close(); }

private:
    TPipeChannel m_inner;
    std::shared_ptr<THold> m_hold;
    // Counts what the client writes to the channel, protocol messages included, so it runs
    // somewhat ahead of the file bytes sent.
    std::size_t m_written = 0;
};

// The names start with a dot, so QDir::Hidden is needed: without it the list would be empty even
// with partial files left behind, and the checks for leftovers would prove nothing.
QStringList PartFiles(const QString& folder)
{
    return QDir(folder).entryList({".korvdl-*"}, QDir::Files | QDir::Hidden);
}

// Sets both access and modification time, in whole seconds. It works on local paths, which
// includes the server's side, since the test sites keep their files under a folder on this
// machine.
void SetAge(const QString& path, qint64 secondsAgo)
{
    utimbuf t;
    t.actime = t.modtime = time_t(QDateTime::currentSecsSinceEpoch() - secondsAgo);
    ::utime(QFile::encodeName(path).constData(), &t);
}

} // namespace

// Each test below runs once per site kind. The body builds its own site and skips, with the
// reason, when that server cannot run here.
class Transfers : public ::testing::TestWithParam<TTestSiteKind> {};

TEST_P(Transfers, TreesGoBothWaysInQueueOrder)
{
    TTestSite site(GetParam());
    if (!site.Running())
        GTEST_SKIP() << site.Reason().toStdString();
    QTemporaryDir local;
    MakeFolder(local.filePath("up/sub/deep"));
    // 204803 bytes: an odd length, so a transfer in blocks of any even size ends with a short
    // block.
    const QByteArray b = Random(200 * 1024 + 3);
    WriteFile(local.filePath("up/a.txt"), Random(1000));
    WriteFile(local.filePath("up/sub/b.bin"), b);
    // An empty file sends no data but must still appear at the other end. The later comparison
    // with an empty array does prove that, because ReadFile gives "(missing)" for a file that is
    // not there.
    WriteFile(local.filePath("up/sub/deep/c"), QByteArray());
    WriteFile(local.filePath("up/z.txt"), "z");

    TKRFTPEngine engine;
    engine.SetSite(site.Site, site.Options);
    std::vector<int> kinds;
    std::int64_t total = -1;
    engine.OnProgress = [&](TKRFTPEngine*, int, const QString&, const QString&, int kind, std::int64_t value) {
        kinds.push_back(kind);
        // Keeps the latest total reported, which is the one compared after the run.
        if (kind == fpkTotalBytes)
            total = value;
    };
    // One queue entry stands for the whole tree; the engine expands it into the work items. The
    // third argument is the direction, 1 for upload and 0 for download, and the last marks a
    // folder.
    engine.FRequestQueue()->Add(local.filePath("up"), RemoteOf(site, "up"), 1, 1);
    ASSERT_TRUE(RunToEnd(engine));
    EXPECT_EQ(engine.RunError(), QString());
    // 1000 + 204803 + 1 = 205804 bytes: the empty file adds nothing and folders are not counted.
    EXPECT_EQ(total, 1000 + b.size() + 1);
    // Folders report their end as files do: three folders (up, sub, deep) and four files (a.txt,
    // b.bin, c, z.txt) make seven.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), int(fpkItemDone)), 7);
    std::vector<TKRFTPQueueItem> items = engine.WorkItems();
    ASSERT_EQ(items.size(), 7u);
    // Every folder comes before what it holds.
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].Done, 1) << items[i].LocalPath.toStdString() << ": " << items[i].Error.toStdString();
        // Looks at each earlier item and fails if it lies beneath item i. The added slash keeps a
        // mere name prefix, such as "up/sub" against "up/subway", from counting as a parent.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(items[j].LocalPath.startsWith(items[i].LocalPath + '/'));
    }
    EXPECT_EQ(ReadFile(site.Root + "/up/sub/b.bin"), b);
    EXPECT_EQ(ReadFile(site.Root + "/up/sub/deep/c"), QByteArray());

    QTemporaryDir down;
    // The engine is used again for the way back, so the upload entry must go first or it would be
    // part of the second run too.
    engine.FRequestQueue()->Clear();
    engine.FRequestQueue()->Add(down.filePath("up"), RemoteOf(site, "up"), 0, 1);
    ASSERT_TRUE(RunToEnd(engine));
    items = engine.WorkItems();
    ASSERT_EQ(items.size(), 7u);
    // A remote folder's files come before its sub-folders.
    auto position = [&](const QString& name) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].LocalPath == down.filePath(name))
                return int(i);
        return -1;
    };
    EXPECT_LT(position("up/a.txt"), position("up/sub"));
    EXPECT_LT(position("up/z.txt"), position("up/sub"));
    EXPECT_LT(position("up/sub"), position("up/sub/b.bin"));
    EXPECT_EQ(ReadFile(down.filePath("up/sub/b.bin")), b);
    EXPECT_EQ(ReadFile(down.filePath("up/z.txt")), QByteArray("z"));
    EXPECT_TRUE(QFileInfo(down.filePath("up/sub/deep")).isDir());
    EXPECT_EQ(ReadFile(down.filePath("up/sub/deep/c")), QByteArray());
    EXPECT_TRUE(PartFiles(down.filePath("up/sub")).isEmpty());
}

TEST_P(Transfers, EveryConflictAnswer)
{
    // One row is one full run over two conflicting files, f and then g. The answers are used up in
    // that order, so {feRename, feSkip} renames f and skips g.
    struct Case {
        const char* What;
        int Direction;
        std::vector<int> Answers;
        bool GiveName;
        // Resume keeps the target's bytes and appends the incoming file from that offset. For f,
        // "old" is 3 bytes and "new content" from offset 3 is " content", giving "old content".
        // For g, "kept" is 4 bytes and "incoming g" from offset 4 is "ming g", giving "keptming
        // g". The mixed text shows that the start was not sent again.
        QByteArray F, G, F2; // the target side's f, g and f2 afterwards
        // A skipped item counts as done, so g is left not done just in the row where cancel ends
        // the run.
        bool GDone;
    };
    // The incoming f is "new content" and newer than the target's "old"; the incoming g is older.
    const Case cases[] = {
        {"skip", 0, {feSkip}, true, "old", "kept", "(missing)", true},
        {"overwrite", 0, {feOverwrite}, true, "new content", "incoming g", "(missing)", true},
        {"resume", 0, {feResume}, true, "old content", "keptming g", "(missing)", true},
        {"rename", 0, {feRename, feSkip}, true, "old", "kept", "new content", true},
        {"rename cancelled is skip", 0, {feRename, feSkip}, false, "old", "kept", "(missing)", true},
        {"cancel stops the run", 0, {feCancel}, true, "old", "kept", "(missing)", false},
        {"overwrite newer for all", 0, {feApplyToAll | feOverwriteNewer}, true, "new content", "kept", "(missing)", true},
        {"upload overwrite", 1, {feOverwrite}, true, "new content", "incoming g", "(missing)", true},
        {"upload resume", 1, {feResume}, true, "old content", "keptming g", "(missing)", true},
    };
    for (const Case& k : cases) {
        // A fresh site and local folder for each row, so that no file or time stamp from one
        // answer affects the next.
        TTestSite site(GetParam());
        if (!site.Running())
            GTEST_SKIP() << site.Reason().toStdString();
        QTemporaryDir local;
        // The same expectations serve both directions: for a download the server's folder is the
        // source and the local one the target, for an upload the other way round.
        const QString incoming = k.Direction == 0 ? site.Root : local.path();
        const QString target = k.Direction == 0 ? local.path() : site.Root;
        WriteFile(incoming + "/f", "new content");
        WriteFile(incoming + "/g", "incoming g");
        WriteFile(target + "/f", "old");
        WriteFile(target + "/g", "kept");
        // Gaps of an hour and more make the newer-or-older decision clear even where a server
        // reports coarse times. The target's f is an hour old against a fresh incoming one, and
        // the incoming g is two hours old against a fresh target.
        SetAge(target + "/f", 3600);
        SetAge(incoming + "/g", 7200);
        TKRFTPEngine engine;
        engine.SetSite(site.Site, site.Options);
        TScriptedQuestions questions;
        questions.Answers = k.Answers;
        questions.GiveName = k.GiveName;
        questions.NewName = "f2";
        engine.Questions = &questions;
        for (const char* name : {"f", "g"})
            engine.FRequestQueue()->Add(local.filePath(name), RemoteOf(site, name), std::uint8_t(k.Direction), 0);
        ASSERT_TRUE(RunToEnd(engine)) << k.What;
        EXPECT_EQ(ReadFile(target + "/f"), k.F) << k.What;
        EXPECT_EQ(ReadFile(target + "/g"), k.G) << k.What;
        EXPECT_EQ(ReadFile(target + "/f2"), k.F2) << k.What;
        const auto items = engine.WorkItems();
        ASSERT_EQ(items.size(), 2u) << k.What;
        EXPECT_EQ(items[1].Done == 1, k.GDone) << k.What;
        // Two conflicts but one question: the apply-to-all flag settles g without asking, and g is
        // kept because the incoming one is older.
        if (std::string(k.What) == "overwrite newer for all") {
            EXPECT_EQ(questions.Asked.size(), 1u);
        }
        if (!questions.Asked.empty()) {
            // The first question is about f: "old" is 3 bytes and "new content" is 11. The sizes
            // must not be swapped between the two directions.
            EXPECT_EQ(questions.Asked[0].ExistingSize, 3) << k.What;
            EXPECT_EQ(questions.Asked[0].IncomingSize, 11) << k.What;
        }
        EXPECT_TRUE(PartFiles(target).isEmpty()) << k.What;
    }
}

TEST_P(Transfers, AFailedItemStaysNotDoneWithItsErrorAndTheRunGoesOn)
{
    TTestSite site(GetParam());
    if (!site.Running())
        GTEST_SKIP() << site.Reason().toStdString();
    WriteFile(site.Root + "/there", "t");
    QTemporaryDir local;
    TKRFTPEngine engine;
    engine.SetSite(site.Site, site.Options);
    // The failing item is queued first, so that the second one's arrival shows the run went on
    // past the error.
    engine.FRequestQueue()->Add(local.filePath("missing"), RemoteOf(site, "missing"), 0, 0);
    engine.FRequestQueue()->Add(local.filePath("there"), RemoteOf(site, "there"), 0, 0);
    ASSERT_TRUE(RunToEnd(engine));
    const auto items = engine.WorkItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Done, 0);
    EXPECT_FALSE(items[0].Error.isEmpty());
    EXPECT_EQ(items[1].Done, 1);
    EXPECT_EQ(ReadFile(local.filePath("there")), QByteArray("t"));
    // Hidden files are listed too, so neither an empty "missing" nor a partial file may be left
    // from the failed download.
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"there"});
}

TEST_P(Transfers, LinksAreFollowedAndPipesStayInTheQueueNotTransferred)
{
    TTestSite site(GetParam());
    if (!site.Running())
        GTEST_SKIP() << site.Reason().toStdString();
    auto path = [](const QString& p) { return QFile::encodeName(p); };
    QTemporaryDir local;
    MakeFolder(local.filePath("up/real"));
    WriteFile(local.filePath("up/real/f.txt"), "f");
    // Link targets are relative to the folder that holds the link, so "real" means up/real, and
    // the ".." placed inside up/real means up. Following the second without a check would go
    // up/real/back/real/back and so on without end.
    ASSERT_EQ(::symlink("real", path(local.filePath("up/linked")).constData()), 0);   // to a folder
    ASSERT_EQ(::symlink("..", path(local.filePath("up/real/back")).constData()), 0);  // back into "up"
    ASSERT_EQ(::mkfifo(path(local.filePath("up/pipe")).constData(), 0644), 0);
    ASSERT_EQ(::mkfifo(path(local.filePath("lonepipe")).constData(), 0644), 0);
    TKRFTPEngine engine;
    engine.SetSite(site.Site, site.Options);
    engine.FRequestQueue()->Add(local.filePath("up"), RemoteOf(site, "up"), 1, 1);
    engine.FRequestQueue()->Add(local.filePath("lonepipe"), RemoteOf(site, "lonepipe"), 1, 0);
    ASSERT_TRUE(RunToEnd(engine));
    auto byLocal = [&](const QString& name) {
        for (const TKRFTPQueueItem& i : engine.WorkItems())
            if (i.LocalPath == local.filePath(name))
                return i;
        // A name that is not in the list gives a default item. That is why the loop over the
        // refused names compares LocalPath first: it tells a missing row from one that is present
        // and not done.
        return TKRFTPQueueItem{};
    };
    EXPECT_EQ(byLocal("up/linked/f.txt").Done, 1);
    EXPECT_EQ(ReadFile(site.Root + "/up/linked/f.txt"), QByteArray("f"));
    EXPECT_EQ(ReadFile(site.Root + "/up/real/f.txt"), QByteArray("f"));
    // Not followed round again, and no data to copy: each stays not done and says why.
    for (const char* refused : {"up/real/back", "up/linked/back", "up/pipe", "lonepipe"}) {
        const TKRFTPQueueItem i = byLocal(refused);
        EXPECT_EQ(i.LocalPath, local.filePath(refused));
        EXPECT_EQ(i.Done, 0) << refused;
        EXPECT_FALSE(i.Error.isEmpty()) << refused;
    }
    for (const char* absent : {"up/pipe", "lonepipe", "up/real/back"})
        EXPECT_FALSE(QFileInfo::exists(site.Root + '/' + absent)) << absent;

    // pyftpdlib lists a pipe as a file and would block its only thread reading it.
    if (GetParam() == tsPyFtpdlib)
        return;
    MakeFolder(site.Root + "/down");
    WriteFile(site.Root + "/down/a.txt", "a");
    ASSERT_EQ(::mkfifo(path(site.Root + "/down/pipe").constData(), 0644), 0);
    QTemporaryDir target;
    engine.FRequestQueue()->Clear();
    engine.FRequestQueue()->Add(target.filePath("down"), RemoteOf(site, "down"), 0, 1);
    // Over SFTP the pane lists a pipe among the files, so it can be asked for by itself.
    if (GetParam() == tsSftp)
        engine.FRequestQueue()->Add(target.filePath("p2"), RemoteOf(site, "down/pipe"), 0, 0);
    ASSERT_TRUE(RunToEnd(engine));
    int refused = 0;
    for (const TKRFTPQueueItem& i : engine.WorkItems()) {
        // Matched by remote path, because the pipe that is asked for by itself has the local name
        // p2.
        if (i.RemotePath.endsWith("/pipe")) {
            ++refused;
            EXPECT_EQ(i.Done, 0) << i.LocalPath.toStdString();
            EXPECT_FALSE(i.Error.isEmpty());
        } else {
            EXPECT_EQ(i.Done, 1) << i.LocalPath.toStdString() << ": " << i.Error.toStdString();
        }
    }
    // Over SFTP the pipe turns up twice, once from walking the folder and once from its own entry;
    // elsewhere the walk alone finds it. The exact count also keeps the loop from passing when no
    // pipe row exists at all.
    EXPECT_EQ(refused, GetParam() == tsSftp ? 2 : 1);
    EXPECT_EQ(ReadFile(target.filePath("down/a.txt")), QByteArray("a"));
    EXPECT_FALSE(QFileInfo::exists(target.filePath("down/pipe")));
    EXPECT_FALSE(QFileInfo::exists(target.filePath("p2")));
}

INSTANTIATE_TEST_SUITE_P(Sites, Transfers, ::testing::Values(tsPyFtpdlib, tsVsftpd, tsSftp),
                         [](const auto& info) { return std::string(SiteKindName(info.param)); });

TEST(TransferEngine, PausedRunLetsThePaneBrowseAndResumes)
{
    TTestSite site(tsPyFtpdlib);
    if (!site.Running())
        GTEST_SKIP() << site.Reason().toStdString();
    const QByteArray big = Random(24 * 1024 * 1024);
    WriteFile(site.Root + "/big", big);
    QTemporaryDir local;
    TKRFTPEngine engine;
    engine.SetSite(site.Site);
    bool done = false;
    engine.OnQueueDone = [&](TKRFTPEngine*) { done = true; };
    // The old file is what raises the conflict question, and the helper pauses at that question.
    // Without it the helper would wait out its time and fail.
    WriteFile(local.filePath("big"), "old");
    engine.FRequestQueue()->Add(local.filePath("big"), "/big", 0, 0);
    TPauseAtTheQuestion questions;
    ASSERT_TRUE(StartAndPauseInTheFirstFile(engine, questions));
    QElapsedTimer t;
    t.start();

    // The pane's own connection lists while the transfer waits in the middle of the file.
    TKRFTPEnumerator pane;
    pane.FHost = site.Site.Host;
    pane.FPort = site.Site.Port;
    pane.FUser = site.Site.User;
    pane.FPassword = site.Site.Pass;
    pane.Connect();
    pane.SetPath("/");
    TKRFileList list;
    pane.GetList(&list);
    EXPECT_GE(list.IndexOfName(QStringLiteral("big")), 0);
    // A paused run still counts as busy, and the local file keeps its old content until the
    // download is complete.
    EXPECT_TRUE(engine.Busy());
    EXPECT_EQ(ReadFile(local.filePath("big")), QByteArray("old"));

    engine.Resume();
    // The clock started once the engine was paused, so the minute covers the pane's listing as
    // well as the rest of the download.
    while (!done && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(done);
    EXPECT_EQ(ReadFile(local.filePath("big")), big);
    // Bytes are counted once: the pause and resume must neither add a block twice nor lose one.
    EXPECT_EQ(engine.DoneBytes(), std::uint64_t(big.size()));
}

// The server holds the file's rest back until the engine is told to stop, so that the stop
// comes inside the file however busy the machine is.
TEST(TransferEngine, CancelInsideAFileKeepsTheOldFile)
{
    TScriptedFtpServer server;
    server.Files["/big"] = Random(1 << 20);
    server.Files["/next"] = "n";
    // The server stops after 64 KiB of a 1 MiB file, so the old local file is at risk from a
    // transfer that has begun and cannot have finished.
    server.HoldAfter = 64 * 1024;
    QTemporaryDir local;
    WriteFile(local.filePath("big"), "old");
    TKRFTPEngine engine;
    engine.SetSite(ScriptedSite(server));
    TScriptedQuestions questions;
    questions.Answers = {feOverwrite};
    engine.Questions = &questions;
    QTimer stop;
    // Armed before the run, because nothing else releases the server once it holds.
    AbortWhenHolding(stop, engine, server);
    engine.FRequestQueue()->Add(local.filePath("big"), "/big", 0, 0);
    engine.FRequestQueue()->Add(local.filePath("next"), "/next", 0, 0);
    ASSERT_TRUE(RunToEnd(engine));
    const auto items = engine.WorkItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Done, 0);
    EXPECT_FALSE(items[0].Error.isEmpty());
    // The stop ends the whole run, not just the current file: the second item is left not done and
    // its file is not created.
    EXPECT_EQ(items[1].Done, 0);
    EXPECT_EQ(ReadFile(local.filePath("big")), QByteArray("old"));
    EXPECT_FALSE(QFileInfo::exists(local.filePath("next")));
    EXPECT_TRUE(PartFiles(local.path()).isEmpty());
}

TEST(TransferEngine, DroppedDataConnectionLeavesTheItemNotDoneAndTheOldFile)
{
    TScriptedFtpServer server;
    server.Files["/big"] = Random(200000);
    // 5000 of 200000 bytes arrive. In FTP's stream mode closing the data connection is also the
    // normal end of a file, so the engine must not take this short file for a complete one and
    // replace the old file with it.
    server.DropAfter = 5000;
    QTemporaryDir local;
    WriteFile(local.filePath("big"), "old");
    TKRFTPEngine engine;
    engine.SetSite(ScriptedSite(server));
    TScriptedQuestions questions;
    questions.Answers = {feOverwrite};
    engine.Questions = &questions;
    engine.FRequestQueue()->Add(local.filePath("big"), "/big", 0, 0);
    ASSERT_TRUE(RunToEnd(engine));
    const auto items = engine.WorkItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Done, 0);
    EXPECT_FALSE(items[0].Error.isEmpty());
    EXPECT_EQ(ReadFile(local.filePath("big")), QByteArray("old"));
    EXPECT_TRUE(PartFiles(local.path()).isEmpty());
}

TEST(TransferEngine, HostileNamesWriteNothingOutsideTheChosenFolder)
{
    TScriptedFtpServer server;
    // The fourth entry carries a line break inside what is meant as a name. The listing is split
    // at line ends, so it yields the plain name "x" and a separate line "DELE victim", which must
    // neither become a file nor be sent back as a command.
    server.Listing = "type=file;size=2; ok\r\n"
                     "type=file;size=2; ../evil\r\n"
                     "type=file;size=2; a/b\r\n"
                     "type=file;size=2; x\r\nDELE victim\r\n"
                     "type=file;size=2; ..\r\n";
    // The server has content ready for the bad paths too. A client that asked for one would get
    // data, so a file that is absent afterwards was refused by the engine and not merely
    // unavailable.
    for (const char* name : {"/dir/ok", "/dir/../evil", "/dir/a/b", "/dir/x", "/evil"})
        server.Files[name] = "hi";
    QTemporaryDir top;
    const QString chosen = top.filePath("chosen");
    MakeFolder(chosen);
    TKRFTPEngine engine;
    engine.SetSite(ScriptedSite(server));
    engine.FRequestQueue()->Add(chosen + "/dir", "/dir", 0, 1);
    // Also a bad remote path given directly in the queue, not found by listing a folder; no local
    // "evil" may come of it.
    engine.FRequestQueue()->Add(chosen + "/evil", "/dir/..", 0, 0);
    ASSERT_TRUE(RunToEnd(engine));
    // Looks one level above the chosen folder, where "../evil" would land, and includes hidden
    // entries so that leftovers of another name show as well.
    EXPECT_EQ(QDir(top.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"chosen"});
    EXPECT_EQ(QDir(chosen).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"dir"});
    QStringList inDir = QDir(chosen + "/dir").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    inDir.sort();
    EXPECT_EQ(inDir, (QStringList{"ok", "x"}));
    for (const QByteArray& line : server.Received())
        EXPECT_FALSE(line.contains("victim")) << line.constData();
}

TEST(TransferEngine, StopWhilePausedEndsAndJoinsTheWorker)
{
    TTestSite site(tsPyFtpdlib);
    if (!site.Running())
        GTEST_SKIP() << site.Reason().toStdString();
    WriteFile(site.Root + "/big", Random(16 * 1024 * 1024));
    QTemporaryDir local;
    QElapsedTimer t;
    {
        TKRFTPEngine engine;
        engine.SetSite(site.Site);
        WriteFile(local.filePath("big"), "old");
        engine.FRequestQueue()->Add(local.filePath("big"), "/big", 0, 0);
        TPauseAtTheQuestion questions;
        ASSERT_TRUE(StartAndPauseInTheFirstFile(engine, questions));
        // Started once the engine is paused, so that it measures what the destructor takes. A
        // worker still waiting for Resume would keep the join from ending.
        t.start();
    } // the destructor stops the run
    EXPECT_LT(t.elapsed(), 20000);
    EXPECT_EQ(ReadFile(local.filePath("big")), QByteArray("old"));
    EXPECT_TRUE(PartFiles(local.path()).isEmpty());
}

// pyftpdlib under the test user's rights refuses to list a folder of mode 000: that folder stays
// in the queue with its reason, and everything else of the download arrives.
TEST(TransferEngine, AFolderTheServerWillNotListIsReportedAndTheRestArrives)
{
    TFtpServer server(TFtpServer::PyFtpdlib, true);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    MakeFolder(server.Root + "/down");
    MakeFolder(server.Root + "/down/closed");
    MakeFolder(server.Root + "/down/open");
    WriteFile(server.Root + "/down/a.txt", "a");
    WriteFile(server.Root + "/down/closed/secret", "s");
    WriteFile(server.Root + "/down/open/b.txt", "b");
    // Kept for the second chmod after the run: while the mode is 000, an ordinary user could not
    // list the folder to remove what is in it.
    const QByteArray closed = QFile::encodeName(server.Root + "/down/closed");
    ASSERT_EQ(::chmod(closed.constData(), 0), 0);
    QTemporaryDir local;
    TKRFTPEngine engine;
    engine.SetSite(FtpSiteOf(server));
    engine.FRequestQueue()->Add(local.filePath("down"), "/down", 0, 1);
    ASSERT_TRUE(RunToEnd(engine));
    ::chmod(closed.constData(), 0755);
    // A folder that cannot be listed is an error of its own item; the run as a whole reports none.
    EXPECT_TRUE(engine.RunError().isEmpty()) << engine.RunError().toStdString();
    int refused = 0;
    for (const TKRFTPQueueItem& i : engine.WorkItems()) {
        if (i.RemotePath == "/down/closed") {
            ++refused;
            EXPECT_EQ(i.Done, 0);
            EXPECT_TRUE(i.Error.contains("/down/closed")) << i.Error.toStdString();
        } else {
            EXPECT_EQ(i.Done, 1) << i.RemotePath.toStdString() << ": " << i.Error.toStdString();
        }
    }
    // Guards the loop above, which would pass without checking the closed folder if its row were
    // missing.
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(ReadFile(local.filePath("down/a.txt")), QByteArray("a"));
    EXPECT_EQ(ReadFile(local.filePath("down/open/b.txt")), QByteArray("b"));
    EXPECT_FALSE(QFileInfo::exists(local.filePath("down/closed")));
}

// The worker's connection takes the reply deadline it is given, as the panes take theirs: a
// listing sent a line every quarter second (fifteen seconds in all) ends after one second with a
// failure that says so.
TEST(TransferEngine, TheRunTakesItsReplyDeadline)
{
    // Sixty lines at 250 ms make 15 seconds. Each gap is well under the one-second deadline, so a
    // timeout that began anew with each line would not strike; the run ends early only if the
    // deadline covers the whole reply.
    TSlowFtpServer server(0, 250, 60, 60);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    QTemporaryDir local;
    TKRFTPEngine engine;
    TKRFTPSiteInfo site;
    site.Host = QStringLiteral("127.0.0.1");
    site.Port = server.Port;
    engine.SetSite(site);
    engine.ReplyDeadlineMs = 1000;
    engine.FRequestQueue()->Add(local.filePath("slow"), "/slow", 0, 1);
    ASSERT_TRUE(RunToEnd(engine, 90000));
    // The failure may be recorded for the run or for the folder's item, so both places are
    // searched for the message.
    QStringList errors{engine.RunError()};
    for (const TKRFTPQueueItem& i : engine.WorkItems())
        errors << i.Error;
    EXPECT_TRUE(errors.join('\n').contains(QStringLiteral("whole reply within 1 seconds"))) << errors.join('\n').toStdString();
}

// The server takes the upload's first bytes and then holds the rest back until the engine is
// told to stop, so that the stop comes inside the file however busy the machine is. What was
// written goes from the server; where the server will not delete it, the row names it.
TEST(TransferEngine, AnAbortedUploadLeavesNoFileUnderItsName)
{
    // An empty DeleteReply leaves the scripted server's own handling of DELE in place, which
    // removes the file; the other case answers 550 and keeps it.
    const struct {
        const char* Name;
        QByteArray DeleteReply;
    } cases[] = {{"deleted", {}}, {"refused", "550 Permission denied\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedFtpServer server;
        server.HoldAfter = 256 * 1024;
        if (!c.DeleteReply.isEmpty())
            server.Replies["DELE"] = c.DeleteReply;
        QTemporaryDir local;
        // More than the socket buffers of both ends hold, so that the hold stops the sender.
        WriteFile(local.filePath("big"), QByteArray(48 << 20, 'u'));
        WriteFile(local.filePath("next"), "n");
        TKRFTPEngine engine;
        engine.SetSite(ScriptedSite(server));
        QTimer stop;
        AbortWhenHolding(stop, engine, server);
        engine.FRequestQueue()->Add(local.filePath("big"), "/big", 1, 0);
        engine.FRequestQueue()->Add(local.filePath("next"), "/next", 1, 0);
        ASSERT_TRUE(RunToEnd(engine));
        // Makes sure the run ended through the abort; a run that failed for another reason would
        // also leave both items not done.
        ASSERT_TRUE(engine.AbortAsked());
        const auto items = engine.WorkItems();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].Done, 0);
        EXPECT_EQ(items[1].Done, 0);
        const auto files = server.FilesNow();
        EXPECT_FALSE(files.contains("/next"));
        // The delete has to be asked for in both cases, whatever the server answers.
        EXPECT_TRUE(server.Received().contains("DELE /big"));
        if (c.DeleteReply.isEmpty()) {
            EXPECT_FALSE(files.contains("/big"));
            EXPECT_EQ(items[0].Error, QStringLiteral("Transfer aborted."));
        } else {
            ASSERT_TRUE(files.contains("/big"));
            // The file left behind is truly partial: at least the 256 KiB taken before the hold
            // and less than the full 48 MiB.
            EXPECT_GE(files.value("/big").size(), server.HoldAfter);
            EXPECT_LT(files.value("/big").size(), 48 << 20);
            EXPECT_TRUE(items[0].Error.startsWith("Transfer aborted. The partial file /big is on the server (")) << items[0].Error.toStdString();
            EXPECT_TRUE(items[0].Error.contains("Permission denied")) << items[0].Error.toStdString();
        }
    }
}

// The same over SFTP: the channel holds the upload's writes until the engine is told to stop.
TEST(TransferEngine, AnAbortedSftpUploadLeavesNoFileUnderItsName)
{
    QTemporaryDir root, local;
    WriteFile(local.filePath("big"), QByteArray(16 << 20, 's'));
    auto hold = std::make_shared<THold>();
    // The hold begins after 1 MiB of a 16 MiB file, so most of the upload is still to come when
    // the stop is asked.
    hold->After = 1 << 20;
    TKRFTPSiteInfo site;
    site.Host = QStringLiteral("local");
    site.Port = 22;
    site.ServerType = QStringLiteral("SFTP");
    TKRSFTPOptions options;
    // Puts the holding channel in place of a network connection and ignores the site it is given.
    // Path and hold are captured by value, so the connector does not depend on when the engine
    // calls it.
    options.Connector = [path = root.path(), hold](TSimpleSFTP& client, const TKRFTPSiteInfo&) {
        client.ConnectChannel(std::make_unique<THoldingChannel>(path, hold));
    };
    TKRFTPEngine engine;
    engine.SetSite(site, options);
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [&] {
        // Abort before Released, for the same reason as with the FTP server: writes let through
        // first could complete the file.
        if (hold->Holding) {
            stop.stop();
            engine.Abort();
            hold->Released = true;
        }
    });
    stop.start(10);
    engine.FRequestQueue()->Add(local.filePath("big"), root.filePath("big"), 1, 0);
    ASSERT_TRUE(RunToEnd(engine));
    // Released is set in the timer alone, so this shows that the upload did reach the hold and was
    // stopped there.
    ASSERT_TRUE(hold->Released);
    const auto items = engine.WorkItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Done, 0);
    EXPECT_EQ(items[0].Error, QStringLiteral("Transfer aborted."));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("big")));
}
