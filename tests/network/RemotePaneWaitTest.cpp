// The remote pane against a scripted server that takes its time (a greeting byte by byte, a
// listing line by line): a whole reply has a deadline of its own, Cancel stops the wait at
// once, and the main thread goes on while the server stalls.
#include "network/KRFTPEnumerator.h"

#include "FtpTestSupport.h"
#include "RemoteTestSupport.h"
#include "TestSupport.h"
#include "controls/KRFileList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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

} // namespace

// A greeting sent a byte every quarter second, or a listing a line every quarter second, takes
// ten seconds in all; with a deadline of one second for a whole reply each ends as a failure
// that says so, though no single read waits long.
TEST(RemotePaneDeadline, AWholeReplyHasADeadlineOfItsOwn)
{
    struct Case {
        const char* Name;
        int GreetingMs, LineMs, Lines;
    };
    for (const Case& c : {Case{"greeting", 250, 0, 1}, Case{"listing", 0, 250, 40}}) {
        SCOPED_TRACE(c.Name);
        TSlowFtpServer server(c.GreetingMs, c.LineMs, c.Lines, 40);
        if (!server.Running())
            GTEST_SKIP() << server.Reason.toStdString();
        TKRFTPEnumerator e;
        Configure(e, server.Port);
        e.FReplyDeadlineMs = 1000;
        QString failure;
        try {
            e.Connect();
            e.SetPath(QStringLiteral("/"));
        } catch (const ERemoteError& error) {
            failure = error.Message;
        }
        EXPECT_TRUE(failure.contains(QStringLiteral("whole reply within 1 seconds"))) << failure.toStdString();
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
    EXPECT_TRUE(server.WaitClosed(5000));
    RunEvents(300);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(list.Items(0)->GetFileName(), QStringLiteral("old entry"));
    EXPECT_LT(call.elapsed(), 10000);
    RegisterFTPEnumerator();
}
