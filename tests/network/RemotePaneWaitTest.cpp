// The remote pane against scripted servers that take their time (FTP: a greeting byte by byte,
// a listing line by line; SFTP behind the real sshd: a reply byte by byte, a listing name by
// name): a whole reply has a deadline of its own, Cancel stops the wait at once, and the main
// thread goes on while the server stalls.
#include "network/KRFTPEnumerator.h"

#include "FtpTestSupport.h"
#include "RemoteTestSupport.h"
#include "SftpTestSupport.h"
#include "TestSupport.h"
#include "controls/KRFileList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

void Configure(TKRFTPEnumerator& e, int port)
{
    e.FHost = QStringLiteral("127.0.0.1");
    e.FPort = port;
    e.FUser = QStringLiteral("u");
    e.FPassword = QStringLiteral("p");
}

// Counts the ticks of a main-thread timer and the longest time between two of them.
struct TTicks {
    QTimer Timer;
    QElapsedTimer Since;
    int Count = 0;
    qint64 LongestGap = 0;
    TTicks()
    {
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            ++Count;
            LongestGap = std::max(LongestGap, Since.restart());
        });
        Since.start();
        Timer.start(10);
    }
};

void RunEvents(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// An SFTP server for sshd's "sftp" subsystem, in python: VERSION and the first `fast` replies at
// once, every later reply a byte every byteMs; a listing of `rounds` names, each READDIR
// answered after roundMs.
const char kSlowSftpScript[] = R"PY(
import struct, sys, time
fast, byte_ms, rounds, round_ms = (int(a) for a in sys.argv[1:5])
inp, out = sys.stdin.buffer, sys.stdout.buffer
start = time.time()
def u32(v): return struct.pack('>I', v)
def s(b): return u32(len(b)) + b
def packet():
    head = inp.read(4)
    if len(head) < 4 or time.time() - start > 60: sys.exit(0)
    return inp.read(struct.unpack('>I', head)[0])
answered = 0
def send(body):
    global answered
    data = u32(len(body)) + body
    if answered >= fast and byte_ms > 0:
        for b in data:
            out.write(bytes([b])); out.flush(); time.sleep(byte_ms / 1000.0)
    else:
        out.write(data); out.flush()
    answered += 1
packet()
out.write(u32(5) + bytes([2]) + u32(3)); out.flush()
listed = 0
while True:
    p = packet()
    kind, rid = p[0], p[1:5]
    if kind == 16:  # REALPATH
        send(bytes([104]) + rid + u32(1) + s(b'/') + s(b'/') + u32(0))
    elif kind == 11:  # OPENDIR
        listed = 0
        send(bytes([102]) + rid + s(b'h'))
    elif kind == 12:  # READDIR
        time.sleep(round_ms / 1000.0)
        if listed >= rounds:
            send(bytes([101]) + rid + u32(1) + s(b'') + s(b''))
        else:
            name = b'n%03d' % listed
            listed += 1
            send(bytes([104]) + rid + u32(1) + s(name) + s(name) + u32(0))
    else:
        send(bytes([101]) + rid + u32(0) + s(b'') + s(b''))
)PY";

// sshd with the slow script as its sftp subsystem.
struct TSlowSftpSite {
    QTemporaryDir Dir;
    std::unique_ptr<TSshdServer> Sshd;
    TRecordingQuestion Question;
    TSlowSftpSite(int fast, int byteMs, int rounds, int roundMs)
    {
        // The script runs as the test user: readable by it.
        QFile::setPermissions(Dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        QFile f(Dir.filePath("slow_sftp.py"));
        f.open(QIODevice::WriteOnly);
        f.write(kSlowSftpScript);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        Sshd = std::make_unique<TSshdServer>(false, QStringLiteral("/usr/bin/python3 %1 %2 %3 %4 %5")
                                                        .arg(f.fileName()).arg(fast).arg(byteMs).arg(rounds).arg(roundMs));
        Question.Answer = hkaAcceptOnce;
    }
    void Configure(TKRFTPEnumerator& e)
    {
        e.FHost = QStringLiteral("127.0.0.1");
        e.FPort = Sshd->Port;
        e.FUser = QString::fromLatin1(TSshdServer::User());
        e.FPassword = QString::fromLatin1(TSshdServer::kPassword);
        e.FServerType = QStringLiteral("SFTP");
        e.FSFTPOptions.UserKnownHostsFile = Dir.filePath("user_known_hosts");
        e.FSFTPOptions.OwnKnownHostsFile = Dir.filePath("own_known_hosts");
        e.FSFTPOptions.HostKeyQuestion = &Question;
    }
};

} // namespace

// The same over SFTP: a reply that comes a byte a second, or a listing whose names come two a
// second, fails at a deadline of five seconds with a failure that says so. The deadline bounds
// the SSH login too, which a machine with every core busy may take a few seconds for.
TEST(RemotePaneDeadline, AWholeSftpReplyAndListingHaveDeadlinesOfTheirOwn)
{
    struct Case {
        const char* Name;
        int ByteMs, Rounds, RoundMs;
    };
    // The connection's own three replies come at once.
    for (const Case& c : {Case{"reply", 1000, 1, 0}, Case{"listing", 0, 40, 500}}) {
        SCOPED_TRACE(c.Name);
        TSlowSftpSite site(3, c.ByteMs, c.Rounds, c.RoundMs);
        if (!site.Sshd->Running())
            GTEST_SKIP() << site.Sshd->Reason.toStdString();
        TKRFTPEnumerator e;
        site.Configure(e);
        e.FReplyDeadlineMs = 5000;
        QString failure;
        try {
            e.Connect();
            e.SetPath(QStringLiteral("/"));
        } catch (const ERemoteError& error) {
            failure = error.Message;
        }
        EXPECT_TRUE(failure.contains(QStringLiteral("whole reply within 5 seconds"))) << failure.toStdString();
        EXPECT_TRUE(e.GetPath().isEmpty());
    }
}

// Cancel over SFTP: the worker leaves a reply that trickles in, so the next request is
// answered long before that reply would have ended.
TEST(RemotePaneWait, CancelLeavesAnSftpReplyThatTrickles)
{
    TSlowSftpSite site(3, 500, 1, 0);
    if (!site.Sshd->Running())
        GTEST_SKIP() << site.Sshd->Reason.toStdString();
    TKRFTPEnumerator e;
    site.Configure(e);
    e.Connect();
    bool arrived = false;
    ASSERT_TRUE(e.ReadPathAsync(QStringLiteral("/"), [&] { arrived = true; }));
    RunEvents(700);
    ASSERT_TRUE(e.IsWaiting());
    e.CancelWait();
    EXPECT_FALSE(e.IsWaiting());
    QElapsedTimer t;
    t.start();
    e.Disconnect();
    // Generous: the trickling reply alone takes fifteen seconds.
    EXPECT_LT(t.elapsed(), 5000);
    RunEvents(100);
    EXPECT_FALSE(arrived);
}

// A greeting sent a byte every half second, or a listing a line every half second, takes twenty
// seconds in all; with a deadline of five seconds for a whole reply (the login's replies, which
// come at once, fit in it on a busy machine too) each ends as a failure that says so, though no
// single read waits long.
TEST(RemotePaneDeadline, AWholeReplyHasADeadlineOfItsOwn)
{
    struct Case {
        const char* Name;
        int GreetingMs, LineMs, Lines;
    };
    for (const Case& c : {Case{"greeting", 500, 0, 1}, Case{"listing", 0, 500, 40}}) {
        SCOPED_TRACE(c.Name);
        TSlowFtpServer server(c.GreetingMs, c.LineMs, c.Lines, 40);
        if (!server.Running())
            GTEST_SKIP() << server.Reason.toStdString();
        TKRFTPEnumerator e;
        Configure(e, server.Port);
        e.FReplyDeadlineMs = 5000;
        QString failure;
        try {
            e.Connect();
            e.SetPath(QStringLiteral("/"));
        } catch (const ERemoteError& error) {
            failure = error.Message;
        }
        EXPECT_TRUE(failure.contains(QStringLiteral("whole reply within 5 seconds"))) << failure.toStdString();
        EXPECT_TRUE(e.GetPath().isEmpty());
    }
}

// A folder read while the server sends its listing a line every 0.4 s: the move returns at
// once, the main thread's timer keeps firing, the old list stays; Cancel ends the wait there and
// then, and the worker gives the stalled server up rather than waiting out its listing.
TEST(RemotePaneWait, TheMainThreadGoesOnAndCancelStopsTheWait)
{
    TSlowFtpServer server(0, 400, 50, 40);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    TKRFileList list;
    list.AddItem(QStringLiteral("old entry"), QString(), 1, 0, FILE_ATTRIBUTE_ARCHIVE);
    TKRFileListAdapter adapter(&list);
    RegisterFTPEnumerator([&](TKRFTPEnumerator* e) { Configure(*e, server.Port); });
    ASSERT_TRUE(adapter.SetMode(lmFTP));
    auto* e = dynamic_cast<TKRFTPEnumerator*>(adapter.Enumerator());
    ASSERT_NE(e, nullptr);
    e->Connect();
    std::vector<bool> signs;
    e->OnWaiting = [&](TKRFTPEnumerator*, bool waiting) { signs.push_back(waiting); };
    int moved = 0;
    adapter.OnPathChanged = [&](TKRFileListAdapter*, const QString&, const QString&, TKRPathChangeKind) { ++moved; };

    TTicks ticks;
    QElapsedTimer call;
    call.start();
    EXPECT_TRUE(adapter.ChangePath(QStringLiteral("/"), true));
    RunEvents(1500);
    EXPECT_TRUE(e->IsWaiting());
    EXPECT_EQ(signs, std::vector<bool>{true});
    // Generous bounds: the listing alone would take twenty seconds.
    EXPECT_LT(ticks.LongestGap, 1000);
    EXPECT_GT(ticks.Count, 10);
    EXPECT_EQ(moved, 0);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->GetFileName(), QStringLiteral("old entry"));

    e->CancelWait();
    EXPECT_FALSE(e->IsWaiting());
    EXPECT_EQ(signs, (std::vector<bool>{true, false}));
    EXPECT_TRUE(server.WaitClosed(kEventWaitMs));
    RunEvents(300);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(list.Items(0)->GetFileName(), QStringLiteral("old entry"));
    EXPECT_LT(call.elapsed(), 10000);
    RegisterFTPEnumerator();
}
