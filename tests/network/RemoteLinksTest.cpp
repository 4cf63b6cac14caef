// Remote trees that try to do harm: links on the server that a delete must not enter and a
// transfer must not go round, links in a download's local target, endless trees, files that
// arrive other than listed, and the transfer connection kept for the whole queue.
#include "network/KRFTPEngine.h"
#include "network/KRFTPEnumerator.h"

#include "RemoteTestSupport.h"
#include "SftpTestSupport.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Plays the user: every conflict gets the same prepared answer, and the counters tell a test how
// often it was asked. A new name is refused each time.
class TAnswers : public TKRFTPQuestions {
public:
    int Answer = feCancel;
    bool Take = false;
    int Asked = 0, AskedChanged = 0;
    int AskFileExists(const TKRFTPConflict&) override
    {
        ++Asked;
        return Answer;
    }
    bool AskNewName(const TKRFTPConflict&, QString&) override { return false; }
    bool AskTakeChanged(const TKRFTPConflict&) override
    {
        ++AskedChanged;
        return Take;
    }
};

// The target is stored as given, so a relative one is resolved from the folder that holds the
// link: "../keep" in doomed leads to doomed's neighbour.
bool Link(const QString& target, const QString& at)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

bool IsLink(const QString& path)
{
    // lstat looks at the entry itself, where stat would follow it; a link whose target is gone
    // still counts. Nothing at the path gives false.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Every file below the folder, as paths relative to it, links not followed.
QStringList FilesBelow(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(folder).relativeFilePath(it.next()));
    // The iterator promises no order; sorting lets tests compare with a fixed list.
    out.sort();
    return out;
}

// The pane on a site, in "/".
void ConnectPane(TKRFTPEnumerator& pane, const TKRFTPSiteInfo& site)
{
    // Neither the server type nor the SFTP options are handed over, so this suits the FTP sites;
    // the test that runs on all kinds fills in the fields itself.
    pane.FHost = site.Host;
    pane.FPort = site.Port;
    pane.FUser = site.User;
    pane.FPassword = site.Pass;
    pane.Connect();
    pane.SetPath(QStringLiteral("/"));
}

void ConnectPane(TKRFTPEnumerator& pane, const TScriptedFtpServer& server)
{
    ConnectPane(pane, ScriptedSite(server));
}

} // namespace

// The parameter is the kind of server, so each TEST_P below runs once for each kind listed in the
// instantiation.
class RemoteLinks : public ::testing::TestWithParam<TTestSiteKind> {};

// The delete could get into "keep" by a link inside the doomed folder or by one passed in as a
// folder, and the ".." link could send it round in circles. The content of "keep" must survive it
// all.
TEST_P(RemoteLinks, DeleteRemovesALinkAsItselfAndNeverWhatItLeadsTo)
{
    TTestSite site(GetParam());
    if (!site.Running())
        GTEST_SKIP() << site.Reason().toStdString();
    MakeFolder(site.Root + "/keep");
    MakeFolder(site.Root + "/keep/sub");
    WriteFile(site.Root + "/keep/k1", "1");
    WriteFile(site.Root + "/keep/sub/k2", "2");
    MakeFolder(site.Root + "/doomed");
    MakeFolder(site.Root + "/doomed/inner");
    WriteFile(site.Root + "/doomed/d1", "d");
    WriteFile(site.Root + "/doomed/inner/d2", "d");
    ASSERT_TRUE(Link("../keep", site.Root + "/doomed/tokeep"));
    ASSERT_TRUE(Link("..", site.Root + "/doomed/inner/loop"));
    // A folder that became a link after the pane listed it: still asked for as a folder.
    ASSERT_TRUE(Link("keep", site.Root + "/wasfolder"));

    TKRFTPEnumerator pane;
    pane.FHost = site.Site.Host;
    pane.FPort = site.Site.Port;
    pane.FUser = site.Site.User;
    pane.FPassword = site.Site.Pass;
    pane.FServerType = site.Site.ServerType;
    pane.FSFTPOptions = site.Options;
    pane.Connect();
    pane.SetPath(QFile::decodeName(site.RemoteRoot));
    pane.DeleteItems({{RemoteOf(site, "doomed"), true}, {RemoteOf(site, "wasfolder"), true}});

    EXPECT_FALSE(QFileInfo::exists(site.Root + "/doomed"));
    // IsLink and not exists(), which follows links: had "keep" been lost, a link left behind would
    // look as if it were gone.
    EXPECT_FALSE(IsLink(site.Root + "/wasfolder"));
    EXPECT_EQ(FilesBelow(site.Root + "/keep"), (QStringList{"k1", "sub/k2"}));
}

TEST_P(RemoteLinks, DownloadFollowsAFolderLinkOnceAndNeverRound)
{
    // "flink" is a second name for "real", "back" leads from "real" up to "down", and "self" is
    // "down" itself. A transfer that followed them blindly would not end.
    TTestSite site(GetParam());
    if (!site.Running())
        GTEST_SKIP() << site.Reason().toStdString();
    MakeFolder(site.Root + "/down");
    MakeFolder(site.Root + "/down/real");
    WriteFile(site.Root + "/down/real/f.txt", "f");
    ASSERT_TRUE(Link("real", site.Root + "/down/flink"));
    ASSERT_TRUE(Link("..", site.Root + "/down/real/back"));
    ASSERT_TRUE(Link(".", site.Root + "/down/self"));
    QTemporaryDir local;
    TKRFTPEngine engine;
    engine.SetSite(site.Site, site.Options);
    // The third argument is the direction, 0 for a download and 1 for an upload; the fourth is 1
    // for a folder and 0 for a single file.
    engine.FRequestQueue()->Add(local.filePath("down"), RemoteOf(site, "down"), 0, 1);
    ASSERT_TRUE(RunToEnd(engine));
    EXPECT_EQ(engine.RunError(), QString());
    // The folder and its link are one folder on the server: it comes once, under either name.
    const QStringList files = FilesBelow(local.filePath("down"));
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    EXPECT_TRUE(files[0] == "real/f.txt" || files[0] == "flink/f.txt") << files[0].toStdString();
    // A refused link carries its reason in its own item and does not turn into an error of the
    // run, which is why RunError() is empty above.
    int refused = 0;
    for (const TKRFTPQueueItem& i : engine.WorkItems()) {
        if (i.Refused) {
            ++refused;
            EXPECT_FALSE(i.Error.isEmpty());
        } else {
            EXPECT_EQ(i.Done, 1) << i.RemotePath.toStdString() << ": " << i.Error.toStdString();
        }
    }
    // self, back, and the second name of real
    EXPECT_EQ(refused, 3);
}

// A resume adds the missing rest, and here there is none: the source has 5 bytes and the target
// 12. The item must end with an error, and the target must keep its bytes.
TEST_P(RemoteLinks, ResumeOntoALongerTargetIsRefusedBothWays)
{
    TTestSite site(GetParam());
    if (!site.Running())
        GTEST_SKIP() << site.Reason().toStdString();
    for (const int direction : {0, 1}) {
        SCOPED_TRACE(direction ? "upload" : "download");
        QTemporaryDir local;
        // For a download the short file lies on the server and the long one locally; for an upload
        // the two change places.
        const QString incoming = direction == 0 ? site.Root : local.path();
        const QString target = direction == 0 ? local.path() : site.Root;
        WriteFile(incoming + "/f", "short");
        WriteFile(target + "/f", "much longer!");
        TKRFTPEngine engine;
        TAnswers answers;
        answers.Answer = feResume;
        engine.Questions = &answers;
        engine.SetSite(site.Site, site.Options);
        engine.FRequestQueue()->Add(local.filePath("f"), RemoteOf(site, "f"), std::uint8_t(direction), 0);
        ASSERT_TRUE(RunToEnd(engine));
        const auto items = engine.WorkItems();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].Done, 0);
        EXPECT_FALSE(items[0].Error.isEmpty());
        EXPECT_EQ(ReadFile(target + "/f"), QByteArray("much longer!"));
    }
}

// The lambda puts the kind's name into the test's name, so that a run can be filtered by server.
INSTANTIATE_TEST_SUITE_P(Sites, RemoteLinks, ::testing::Values(tsPyFtpdlib, tsVsftpd, tsSftp),
                         [](const auto& info) { return std::string(SiteKindName(info.param)); });

// The local target already holds links where the download needs a folder and a file. The folder
// link must be refused with all below it; the file link is replaced by a real file, and what it
// led to stays as it was.
TEST(RemoteTarget, DownloadNeverWritesThroughALinkInTheLocalTarget)
{
    TScriptedFtpServer server;
    server.ListingOf = [](const QByteArray& folder) -> QByteArray {
        if (folder == "/dir")
            return "type=dir;unique=2; sub\r\ntype=file;size=2; top\r\n";
        if (folder == "/dir/sub")
            return "type=file;size=2; inner\r\n";
        return {};
    };
    server.Files["/dir/top"] = "hi";
    server.Files["/dir/sub/inner"] = "hi";
    QTemporaryDir top;
    const QString chosen = top.filePath("chosen"), elsewhere = top.filePath("elsewhere");
    MakeFolder(chosen + "/dir");
    MakeFolder(elsewhere);
    WriteFile(elsewhere + "/victim", "keep");
    ASSERT_TRUE(Link(elsewhere, chosen + "/dir/sub"));
    ASSERT_TRUE(Link(elsewhere + "/victim", chosen + "/dir/top"));
    TKRFTPEngine engine;
    TAnswers answers;
    // The overwrite answer covers all conflicts, and yet it must not open the way through the
    // folder link.
    answers.Answer = feOverwrite | feApplyToAll;
    engine.Questions = &answers;
    engine.SetSite(ScriptedSite(server));
    engine.FRequestQueue()->Add(chosen + "/dir", "/dir", 0, 1);
    ASSERT_TRUE(RunToEnd(engine));
    EXPECT_EQ(FilesBelow(elsewhere), QStringList{"victim"});
    EXPECT_EQ(ReadFile(elsewhere + "/victim"), QByteArray("keep"));
    EXPECT_TRUE(IsLink(chosen + "/dir/sub"));
    // The file link was a conflict the user answered: replaced as itself.
    EXPECT_FALSE(IsLink(chosen + "/dir/top"));
    EXPECT_EQ(ReadFile(chosen + "/dir/top"), QByteArray("hi"));
    for (const TKRFTPQueueItem& i : engine.WorkItems()) {
        // The prefix takes in "/dir/sub" itself and "/dir/sub/inner" if it is listed as an item:
        // these are expected undone and with an error, "/dir" and "/dir/top" done and without one.
        const bool below = i.RemotePath.startsWith("/dir/sub");
        EXPECT_EQ(i.Done, below ? 0 : 1) << i.RemotePath.toStdString();
        EXPECT_EQ(i.Error.isEmpty(), !below) << i.RemotePath.toStdString();
    }
}

TEST(RemoteBounds, EndlessTreesStopAtTheirBoundWithWhatCameBefore)
{
    // In the first case each folder gives its child a `unique` fact made from its own path, so no
    // folder looks like one seen before and only the depth bound can end the run. In the second,
    // 100 files meet a limit of 50 items.
    struct Case {
        const char* what;
        int maxItems;
        QByteArray (*listing)(const QByteArray& folder);
        const char* bound;   // in the run's message, with the folder
        const char* folder;
    } cases[] = {
        {"a folder in every folder", 1000000,
         [](const QByteArray& folder) -> QByteArray { return "type=file;size=1; f\r\ntype=dir;unique=" + folder + "; d\r\n"; },
         "depth bound of 64 folders", "/top/d/d/d/d/d/d/d/d/d/d"},
        {"many files", 50,
         [](const QByteArray&) -> QByteArray {
             QByteArray l;
             for (int i = 0; i < 100; ++i)
                 l += "type=file;size=1; f" + QByteArray::number(i) + "\r\n";
             return l;
         },
         "bound of 50 items", "/top"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TScriptedFtpServer server;
        server.ListingOf = k.listing;
        // Of the files listed, only these two can be fetched, one for each case. The others get a
        // 550, which must not keep the served one from arriving.
        server.Files["/top/f"] = "x";
        server.Files["/top/f0"] = "x";
        QTemporaryDir local;
        TKRFTPEngine engine;
        engine.MaxItems = k.maxItems;
        engine.SetSite(ScriptedSite(server));
        engine.FRequestQueue()->Add(local.filePath("top"), "/top", 0, 1);
        ASSERT_TRUE(RunToEnd(engine, 30000));
        EXPECT_TRUE(engine.RunError().contains(k.bound)) << engine.RunError().toStdString();
        EXPECT_TRUE(engine.RunError().contains(k.folder)) << engine.RunError().toStdString();
        // What was listed before the bound is transferred and kept.
        EXPECT_EQ(ReadFile(local.filePath(QFileInfo::exists(local.filePath("top/f")) ? "top/f" : "top/f0")), QByteArray("x"));
    }

    // A delete stops at the depth bound before it removes anything below it.
    TScriptedFtpServer server;
    // Every DELE is refused as on a folder, so the delete has to go down level by level until its
    // bound.
    server.ListingOf = [](const QByteArray& folder) -> QByteArray { return "type=dir;unique=" + folder + "; d\r\n"; };
    server.Answer = [](const QByteArray& verb, const QByteArray&) -> QByteArray {
        return verb == "DELE" ? QByteArray("550 Is a folder\r\n") : QByteArray();
    };
    TKRFTPEnumerator pane;
    ConnectPane(pane, server);
    pane.FMaxDepth = 5;
    try {
        pane.DeleteItems({{QStringLiteral("/top"), true}});
        ADD_FAILURE() << "the endless delete ended without its bound";
    } catch (const ERemoteError& e) {
        EXPECT_TRUE(e.Message.contains("depth bound of 5")) << e.Message.toStdString();
    }
    // Folders are removed on the way back up, so a delete that stops on the way down must not have
    // sent a single RMD.
    for (const QByteArray& line : server.Received())
        EXPECT_FALSE(line.startsWith("RMD")) << line.constData();
}

TEST(RemoteBounds, AFolderLinkListedAsAFolderIsRemovedByNameFirst)
{
    // As a server whose machine listing follows links: "link" leads to "/precious".
    TScriptedFtpServer server;
    server.ListingOf = [](const QByteArray& folder) -> QByteArray {
        if (folder == "/doomed")
            return "type=dir;unique=p; link\r\ntype=dir;unique=r; real\r\n";
        if (folder == "/doomed/link" || folder == "/doomed/real")
            return "type=file;size=1; f\r\n";
        return {};
    };
    // "link" accepts a DELE as a link does, while "real" and "doomed" answer as folders do.
    server.Answer = [](const QByteArray& verb, const QByteArray& path) -> QByteArray {
        if (verb == "DELE")
            return path == "/doomed/real" || path == "/doomed" ? QByteArray("550 Is a folder\r\n") : QByteArray("250 Deleted\r\n");
        return verb == "RMD" ? QByteArray("250 Removed\r\n") : QByteArray();
    };
    TKRFTPEnumerator pane;
    ConnectPane(pane, server);
    pane.DeleteItems({{QStringLiteral("/doomed"), true}});
    QList<QByteArray> acts;
    for (const QByteArray& line : server.Received())
        if (line.startsWith("DELE") || line.startsWith("RMD"))
            acts.append(line);
    // Each name is tried with DELE first and entered only if that is refused. "link" is gone at
    // that step, so the "f" its listing would show is not asked for; "real" is emptied before its
    // RMD, and "/doomed" goes last.
    EXPECT_EQ(acts, (QList<QByteArray>{"DELE /doomed", "DELE /doomed/link", "DELE /doomed/real", "DELE /doomed/real/f",
                                       "RMD /doomed/real", "RMD /doomed"}));
}

// The same link where the server refuses to DELE it (no right to): a server that resolves links
// in its current folder shows it by its path, and nothing behind it is touched.
TEST(RemoteBounds, AFolderLinkThatCannotBeRemovedIsNeverEntered)
{
    TScriptedFtpServer server;
    server.ListingOf = [](const QByteArray& folder) -> QByteArray {
        if (folder == "/doomed")
            return "type=dir; link\r\ntype=file;size=1; g\r\n";
        if (folder == "/doomed/link" || folder == "/precious")
            return "type=file;size=1; f\r\n";
        return {};
    };
    // Answer runs on the server's thread, and the mutex guards the folder it remembers between
    // calls. For CWD it returns an empty array, so the session still moves its own folder and
    // sends the 250.
    std::mutex m;
    QByteArray cwd = "/";
    server.Answer = [&](const QByteArray& verb, const QByteArray& path) -> QByteArray {
        std::lock_guard<std::mutex> l(m);
        if (verb == "CWD")
            cwd = path;
        // After a CWD to "/doomed/link" the server names "/precious", which is the sign by which a
        // client can tell that it went through a link.
        if (verb == "PWD")
            return "257 \"" + (cwd == "/doomed/link" ? QByteArray("/precious") : cwd) + "\" is the folder\r\n";
        if (verb == "DELE")
            return path == "/doomed/g" ? QByteArray("250 Deleted\r\n") : QByteArray("550 Permission denied\r\n");
        return verb == "RMD" ? QByteArray("550 Not empty\r\n") : QByteArray();
    };
    TKRFTPEnumerator pane;
    ConnectPane(pane, server);
    // The link cannot be removed, so its folder is not empty and the delete has to end in an
    // exception.
    EXPECT_ANY_THROW(pane.DeleteItems({{QStringLiteral("/doomed"), true}}));
    for (const QByteArray& line : server.Received()) {
        // The slash at the end matters: a DELE of the link itself is allowed, one of something
        // below it is not. The next line looks for the same files under their resolved path.
        EXPECT_FALSE(line.startsWith("DELE /doomed/link/")) << line.constData();
        EXPECT_FALSE(line.startsWith("DELE /precious")) << line.constData();
    }
}

// pyftpdlib refuses both to delete and to enter a link that leads out of what it serves, and
// says so naming "/": the failure names the entry, and nothing behind the link is touched.
TEST(RemoteBounds, ALinkTheServerWillNotEnterIsNamedInTheFailure)
{
    TTestSite site(tsPyFtpdlib);
    if (!site.Running())
        GTEST_SKIP() << site.Reason().toStdString();
    QTemporaryDir outside;
    WriteFile(outside.filePath("precious"), "p");
    MakeFolder(site.Root + "/doomed");
    ASSERT_TRUE(Link(outside.path(), site.Root + "/doomed/out"));
    TKRFTPEnumerator pane;
    ConnectPane(pane, site.Site);
    // Stays empty if nothing is thrown, and then the first check on the message fails.
    QString failure;
    try {
        pane.DeleteItems({{QStringLiteral("/doomed"), true}});
    } catch (const ERemoteError& e) {
        failure = e.Message;
    }
    EXPECT_TRUE(failure.contains(QStringLiteral("/doomed/out"))) << failure.toStdString();
    EXPECT_FALSE(failure.contains(QStringLiteral("\"/\""))) << failure.toStdString();
    EXPECT_EQ(ReadFile(outside.filePath("precious")), QByteArray("p"));
    EXPECT_TRUE(IsLink(site.Root + "/doomed/out"));
}

TEST(RemoteSizes, AFileThatArrivesOtherThanListedIsNotDone)
{
    // A row's listed size and served bytes disagree where something is to go wrong. In "short", 5
    // of 10 bytes come and SIZE still says 10, so the file fails without a question. In "changed
    // meanwhile", SIZE says 5 after the transfer, which fits what came, and the user is asked
    // whether to keep it. "(missing)" means that no local file is expected.
    struct Case {
        const char* what;
        QByteArray local;     // an existing local file, answered with `answer`
        int answer;
        std::int64_t listed;  // by the listing and at first by SIZE
        QByteArray served;
        std::int64_t sizeAfter; // SIZE once the bytes came (-1: as listed)
        bool take;            // the user keeps a file that changed meanwhile
        bool done;
        QByteArray result;    // the local file afterwards
        int askedChanged;
    } cases[] = {
        {"short", {}, 0, 10, "01234", -1, true, false, "(missing)", 0},
        {"long", {}, 0, 5, "0123456789", -1, true, false, "(missing)", 0},
        {"changed meanwhile, taken", {}, 0, 10, "01234", 5, true, true, "01234", 1},
        {"changed meanwhile, not taken", {}, 0, 10, "01234", 5, false, false, "(missing)", 1},
        {"short over an old file", "old", feOverwrite, 10, "01234", -1, false, false, "old", 0},
        {"resume of a longer local file", "0123456789AB", feResume, 10, "0123456789", -1, false, false, "0123456789AB", 0},
        {"resume", "01234", feResume, 10, "0123456789", -1, false, true, "0123456789", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TScriptedFtpServer server;
        server.ListingOf = [&](const QByteArray& folder) -> QByteArray {
            return folder == "/dir" ? "type=file;size=" + QByteArray::number(k.listed) + "; f\r\n" : QByteArray();
        };
        std::atomic<bool> served{false};
        // An empty array for RETR leaves the sending to the server and only notes that it began;
        // from then on SIZE can give the other size.
        server.Answer = [&](const QByteArray& verb, const QByteArray& path) -> QByteArray {
            if (verb == "RETR")
                served = true;
            // The argument comes made absolute, so the offset is what follows the last slash. In
            // "resume" it is 5: the served file shrinks to "56789", which completes the local
            // "01234".
            if (verb == "REST") {
                // The rest of the file from there on.
                const int from = path.mid(path.lastIndexOf('/') + 1).toInt();
                server.Files["/dir/f"] = k.served.mid(from);
                return "350 Restarting\r\n";
            }
            // Must not be left to the server, which would report the length of the shortened file
            // after a REST.
            if (verb == "SIZE" && path == "/dir/f")
                return "213 " + QByteArray::number(served && k.sizeAfter >= 0 ? k.sizeAfter : k.listed) + "\r\n";
            return {};
        };
        server.Files["/dir/f"] = k.served;
        QTemporaryDir local;
        MakeFolder(local.filePath("dir"));
        if (!k.local.isEmpty())
            WriteFile(local.filePath("dir/f"), k.local);
        TKRFTPEngine engine;
        TAnswers answers;
        answers.Answer = k.answer;
        answers.Take = k.take;
        engine.Questions = &answers;
        engine.SetSite(ScriptedSite(server));
        engine.FRequestQueue()->Add(local.filePath("dir"), "/dir", 0, 1);
        ASSERT_TRUE(RunToEnd(engine));
        const auto items = engine.WorkItems();
        // The first item is the folder, the second its only file.
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[1].Done, k.done ? 1 : 0) << items[1].Error.toStdString();
        EXPECT_EQ(items[1].Error.isEmpty(), k.done) << items[1].Error.toStdString();
        EXPECT_EQ(ReadFile(local.filePath("dir/f")), k.result);
        EXPECT_EQ(answers.AskedChanged, k.askedChanged);
        // Counts hidden files too, so a leftover partial file would show. Nothing may remain when
        // there was no local file before and the download was not done.
        EXPECT_EQ(QDir(local.filePath("dir")).entryList(QDir::Files | QDir::Hidden).size(), k.local.isEmpty() && !k.done ? 0 : 1);
    }
}

TEST(TransferConnection, AQueueOfRunsLogsInOnce)
{
    for (const bool sftp : {false, true}) {
        SCOPED_TRACE(sftp ? "SFTP" : "FTP");
        TScriptedFtpServer server;
        server.Files["/a"] = "a";
        server.Files["/b"] = "b";
        TTestSite sftpSite(tsSftp);
        if (sftp && !sftpSite.Running())
            continue;
        WriteFile(sftpSite.Root + "/a", "a");
        WriteFile(sftpSite.Root + "/b", "b");
        int connects = 0;
        TKRSFTPOptions options = sftpSite.Options;
        // Copied before options.Connector is replaced; the counting wrapper calls this copy, where
        // calling the option would be a call of itself.
        const auto connector = options.Connector;
        options.Connector = [&](TSimpleSFTP& client, const TKRFTPSiteInfo& s) {
            ++connects;
            connector(client, s);
        };
        QTemporaryDir local;
        TKRFTPEngine engine;
        for (const char* name : {"a", "b"}) {
            // The site is set anew before each run, as for separate requests; as it is the same
            // one, the connection must be kept.
            engine.SetSite(sftp ? sftpSite.Site : ScriptedSite(server), options);
            engine.FRequestQueue()->Clear();
            engine.FRequestQueue()->Add(local.filePath(name), sftp ? RemoteOf(sftpSite, name) : QString("/") + name, 0, 0);
            ASSERT_TRUE(RunToEnd(engine));
            EXPECT_EQ(engine.RunError(), QString());
            EXPECT_EQ(ReadFile(local.filePath(name)), QByteArray(name));
        }
        // count compares whole lines, so it gives the number of USER commands for this name.
        const int logins = sftp ? connects : int(server.Received().count("USER u"));
        EXPECT_EQ(logins, 1);
    }
}

TEST(RemoteTarget, AFolderUnderAParentThatCannotBeListedIsDownloaded)
{
    TScriptedFtpServer server;
    server.ListingOf = [](const QByteArray& folder) -> QByteArray {
        return folder == "/dir" ? QByteArray("type=file;size=2; f\r\n") : QByteArray();
    };
    // An MLSD without an argument arrives with the current folder as its path: "/" in the root,
    // which is refused, but "/dir/" inside the folder, which is listed as usual.
    server.Answer = [](const QByteArray& verb, const QByteArray& path) -> QByteArray {
        return verb == "MLSD" && path == "/" ? QByteArray("550 Not for you\r\n") : QByteArray();
    };
    server.Files["/dir/f"] = "hi";
    QTemporaryDir local;
    TKRFTPEngine engine;
    engine.SetSite(ScriptedSite(server));
    engine.FRequestQueue()->Add(local.filePath("dir"), "/dir", 0, 1);
    ASSERT_TRUE(RunToEnd(engine));
    EXPECT_EQ(engine.RunError(), QString());
    EXPECT_EQ(ReadFile(local.filePath("dir/f")), QByteArray("hi"));
}

// The same through sshd, counted in its own log.
TEST(TransferConnection, AQueueOfRunsLogsInOnceToSshd)
{
    TSshdServer server;
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    WriteFile(server.UserFolder + "/a", "a");
    WriteFile(server.UserFolder + "/b", "b");
    QTemporaryDir local;
    TRecordingQuestion question;
    question.Answer = hkaAcceptOnce;
    TKRSFTPOptions options;
    // Both known-hosts files lie in the temporary folder, so the run neither depends on nor
    // changes the ones of the account it runs under.
    options.OwnKnownHostsFile = local.filePath("known_hosts");
    options.UserKnownHostsFile = local.filePath("user_known_hosts");
    options.HostKeyQuestion = &question;
    TKRFTPSiteInfo site;
    site.Host = QStringLiteral("127.0.0.1");
    site.Port = server.Port;
    site.User = QString::fromLatin1(TSshdServer::User());
    site.Pass = QString::fromLatin1(TSshdServer::kPassword);
    site.ServerType = QStringLiteral("SFTP");
    TKRFTPEngine engine;
    for (const char* name : {"a", "b"}) {
        engine.SetSite(site, options);
        engine.FRequestQueue()->Clear();
        engine.FRequestQueue()->Add(local.filePath(name), server.UserFolder + '/' + name, 0, 0);
        ASSERT_TRUE(RunToEnd(engine));
        EXPECT_EQ(engine.RunError(), QString());
        EXPECT_EQ(ReadFile(local.filePath(name)), QByteArray(name));
    }
    // sshd writes this line once for each password login it accepts, so one line for two runs
    // means one connection.
    EXPECT_EQ(server.Log().count(QStringLiteral("Accepted password for ")), 1) << server.Log().toStdString();
}

TEST(RemoteBounds, ALinkLoopOnAScriptedServerIsRefusedOnce)
{
    // "loop" is "top" again, as the server's unique fact says.
    TScriptedFtpServer server;
    // Every folder but "/" lists "f" and another "loop", so following the link would go on without
    // end. The fact T is given to "top" in its parent's listing and to "loop" inside it, which
    // marks them as one folder.
    server.ListingOf = [](const QByteArray& folder) -> QByteArray {
        if (folder == "/")
            return "type=dir;unique=T; top\r\n";
        return "type=file;size=1; f\r\ntype=dir;unique=T; loop\r\n";
    };
    server.Files["/top/f"] = "x";
    QTemporaryDir local;
    TKRFTPEngine engine;
    engine.SetSite(ScriptedSite(server));
    engine.FRequestQueue()->Add(local.filePath("top"), "/top", 0, 1);
    ASSERT_TRUE(RunToEnd(engine, 30000));
    EXPECT_EQ(engine.RunError(), QString());
    EXPECT_EQ(FilesBelow(local.filePath("top")), QStringList{"f"});
    const auto items = engine.WorkItems();
    // The items are the folder, its file and the loop, in the order in which they were listed; the
    // refused loop keeps its place.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[2].Refused);
    EXPECT_EQ(items[2].RemotePath, QStringLiteral("/top/loop"));
}

// A server command typed on the command line goes to the server exactly as typed, on the pane's
// worker; a line break in it is never sent, and an SFTP site says it takes none.
TEST(RemoteCommands, ARawCommandIsSentAsTyped)
{
    TScriptedFtpServer server;
    server.Answer = [](const QByteArray& verb, const QByteArray&) -> QByteArray {
        return verb == "SITE" ? QByteArray("200 Done\r\n") : QByteArray();
    };
    TKRFTPEnumerator pane;
    ConnectPane(pane, server);
    int done = 0;
    QString error;
    // The callback gets a null pointer on success. Clearing the error there keeps a text from one
    // command from being taken for the next one's.
    auto finish = [&](const ERemoteError* failure) {
        ++done;
        error = failure ? failure->Message : QString();
    };
    pane.RawCommandAsync(QStringLiteral("SITE CHMOD 644 a b;c $(x)"), finish);
    ASSERT_TRUE(WaitUntil([&] { return done == 1; }));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // A line break ends an FTP command, so sent as it stands this would make the server run "DELE
    // x" as a second one. The pane must report an error instead.
    pane.RawCommandAsync(QStringLiteral("NOOP\r\nDELE x"), finish);
    ASSERT_TRUE(WaitUntil([&] { return done == 2; }));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(server.Received().contains("SITE CHMOD 644 a b;c $(x)"));
    for (const QByteArray& line : server.Received())
        EXPECT_FALSE(line.startsWith("DELE")) << line.constData();
}
