// A tab on an FTP site: it connects again when chosen, goes when the site lets us in no more,
// and stays out of the tab file.  Against pyftpdlib on 127.0.0.1.
#include "FtpTestSupport.h"
#include "TestSupport.h"
#include "WindowWait.h"
#include "controls/KRTabSet.h"
#include "main/formMain.h"
#include "main/formMainFTP.h"
#include "network/FTPConnection.h"
#include "settings/Setting.h"
#include "shell/Common.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(RemoteTabs, ARemoteTabConnectsAgainAndIsNotSaved)
{
    TFtpServer server(TFtpServer::PyFtpdlib);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    ASSERT_TRUE(QDir().mkpath(server.Root + "/docs"));
    TWindowTestEnv env;
    TestDir& t = env.t;
    QStringList& boxes = env.boxes;
    {
        TfMain w({"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")}, KORV_DATA_DIR);
        w.show();
        waitListed(w);
        TKorvandelView* v = w.GetView(0);
        ASSERT_NE(v->FTabSet, nullptr);
        TKRFTPSiteInfo site;
        site.Host = QStringLiteral("127.0.0.1");
        site.Port = server.Port;
        site.User = QString::fromLatin1(server.User);
        site.Pass = QString::fromLatin1(server.Password);
        ASSERT_TRUE(w.FFTPCmds->ConnectFTP(v, site)) << boxes.join('\n').toStdString();
        ASSERT_TRUE(waitRemote(v)) << boxes.join('\n').toStdString();
        ASSERT_TRUE(v->FAdapter->ChangePath(QStringLiteral("/docs"), true));
        EXPECT_TRUE(WaitForPane(v));
        ASSERT_TRUE(waitRemote(v));
        // The current tab follows the site's folder.
        EXPECT_EQ(v->FTabSet->TabData(0), "ftp://127.0.0.1/docs");
        EXPECT_EQ(v->FTabSet->TabCaption(0), "docs");

        // A new tab on a site opens the root folder here: the pane leaves the site.
        v->NewTab();
        EXPECT_TRUE(WaitForPane(v));
        EXPECT_EQ(v->LocationKind(), lkLocal);
        EXPECT_EQ(v->FAdapter->GetCurrentPath(), "/");

        // Back on the remote tab: the same site, user and folder.
        v->FTabSet->SetTabIndex(0);
        ASSERT_TRUE(waitRemote(v)) << boxes.join('\n').toStdString();
        EXPECT_EQ(v->LocationKind(), lkFTP);
        EXPECT_EQ(v->FAdapter->GetCurrentPath(), "/docs");
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        // The tab file keeps the local tabs only.
        EXPECT_EQ(v->TabLines(), QStringList{v->FTabSet->Tabs()[1]});

        // A remote tab whose site no longer lets us in goes away; the pane comes home.
        ASSERT_EQ(v->FTabSites.count(QStringLiteral("ftp://127.0.0.1/docs")), 1u);
        v->FTabSites[QStringLiteral("ftp://127.0.0.1/docs")].Pass = QStringLiteral("wrong");
        v->FTabSet->SetTabIndex(1);
        v->FTabSet->SetTabIndex(0);
        EXPECT_TRUE(waitRemote(v, false));
        EXPECT_EQ(v->LocationKind(), lkLocal);
        EXPECT_EQ(v->FTabSet->Tabs().size(), 1);
        EXPECT_FALSE(v->FTabSet->TabData(0).contains("ftp://"));
        w.close();
    }
}
