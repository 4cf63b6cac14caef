// The window's remote pane while a site stalls (a scripted server on 127.0.0.1 that sends the
// first folder's listing a line every 0.4 s): the pane keeps its list, which answers keys;
// the reading sign and a Cancel button show; Escape or the button stops the wait.
#include "FtpTestSupport.h"
#include "TestSupport.h"
#include "WindowWait.h"
#include "controls/KRFileListView.h"
#include "main/formMain.h"
#include "main/formMainFTP.h"
#include "network/KRFTPEnumerator.h"
#include "shell/Common.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

TEST(RemotePaneMain, TheListAnswersWhileTheSiteStallsAndCancelStopsTheWait)
{
    TSlowFtpServer server(0, 400, 50, 60);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    TWindowTestEnv env;
    TestDir& t = env.t;
    for (const char* f : {"left/a.txt", "left/b.txt", "left/c.txt"}) {
        QFile file(t.filePath(QString::fromLatin1(f)));
        file.open(QIODevice::WriteOnly);
    }
    QStringList& boxes = env.boxes;
    {
        TfMain w({"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")}, KORV_DATA_DIR);
        w.show();
        waitListed(w);
        TKorvandelView* pane = w.GetView(0);
        TKRFTPSiteInfo site;
        site.Host = QStringLiteral("127.0.0.1");
        site.Port = server.Port;
        site.User = QStringLiteral("u");
        site.Pass = QStringLiteral("p");
        // A main-thread timer: how long the window went without running it.
        QTimer timer;
        QElapsedTimer since;
        qint64 longest = 0;
        QObject::connect(&timer, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
        for (const bool escape : {true, false}) {
            SCOPED_TRACE(escape ? "Escape" : "the Cancel button");
            ASSERT_TRUE(w.FFTPCmds->ConnectFTP(pane, site));
            since.start();
            longest = 0;
            timer.start(10);
            // The greeting and the login are quick; the first folder's listing stalls.
            QElapsedTimer t0;
            t0.start();
            while (t0.elapsed() < 1200)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            TKRFTPEnumerator* e = TKRFTPCommands::EnumeratorOf(pane);
            ASSERT_NE(e, nullptr);
            ASSERT_TRUE(e->IsWaiting());
            EXPECT_EQ(pane->LocationKind(), lkLocal);
            EXPECT_TRUE(pane->FListView->Reading());
            QPushButton* cancel = pane->RemoteCancelButton();
            ASSERT_NE(cancel, nullptr);
            EXPECT_TRUE(cancel->isVisible());

            // The old list answers a key meanwhile.
            pane->FListView->SetItemIndex(0);
            QTest::keyClick(pane->FListView, Qt::Key_Down);
            EXPECT_EQ(pane->FListView->ItemIndex(), 1);

            if (escape)
                QTest::keyClick(pane->FListView, Qt::Key_Escape);
            else
                cancel->click();
            EXPECT_FALSE(e->IsWaiting());
            EXPECT_FALSE(cancel->isVisible());
            EXPECT_FALSE(pane->FListView->Reading());
            EXPECT_TRUE(server.WaitClosed(kEventWaitMs));
            timer.stop();
            // Generous: the stalled listing alone takes twenty seconds.
            EXPECT_LT(longest, 1000);
            EXPECT_EQ(pane->LocationKind(), lkLocal);
            EXPECT_EQ(pane->FAdapter->GetCurrentPath(), t.filePath("left"));
            EXPECT_FALSE(w.isMinimized());
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        }
        w.close();
    }
}
