// The window's FTP commands against pyftpdlib on 127.0.0.1: a pane connects to the site and
// lists it, copies between the site pane and the local pane are downloads and uploads through
// the transfer panel, the remote delete asks first, and Disconnect brings the pane home.
#include "FtpTestSupport.h"
#include "TestSupport.h"
#include "WindowWait.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "main/formMain.h"
#include "main/formMainFTP.h"
#include "network/KRFTPEnumerator.h"
#include "shell/Common.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void Focus(TKorvandelView* view, const QString& name)
{
    const int i = view->FListView->FileList()->IndexOfName(name);
    ASSERT_GE(i, 0) << name.toStdString();
    view->FListView->SetItemIndex(i);
}

} // namespace

TEST(FTPCommandsMain, PaneOnASiteCopiesBothWaysAndComesHome)
{
    TFtpServer server(TFtpServer::PyFtpdlib);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    Write(server.Root + "/remote.txt", "from the site");
    TestDir t;
    t.createDir("home/.config");
    t.createDir("user");
    t.createDir("left");
    t.createDir("right");
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(t.filePath("home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(t.filePath("home/.config")));
    QStringList boxes;
    const TMessageBoxHook oldHook = SetMessageBoxHook([&](const QString&, const QString& text, UINT flags) {
        boxes << text;
        return (flags & 0x0F) == MB_YESNO ? IDNO : IDOK;
    });
    Write(t.filePath("right/local.txt"), "from here");
    {
        TfMain w({"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")}, KORV_DATA_DIR);
        w.show();
        waitListed(w);
        TKRFTPSiteInfo site;
        site.Host = QStringLiteral("127.0.0.1");
        site.Port = server.Port;
        site.User = QString::fromLatin1(server.User);
        site.Pass = QString::fromLatin1(server.Password);
        TKorvandelView* remote = w.GetView(0);
        TKorvandelView* local = w.GetView(1);
        ASSERT_TRUE(w.FFTPCmds->ConnectFTP(remote, site)) << boxes.join('\n').toStdString();
        EXPECT_EQ(remote->LocationKind(), lkFTP);
        EXPECT_EQ(remote->FAdapter->GetCurrentPath(), QString("/"));
        EXPECT_GE(remote->FListView->FileList()->IndexOfName(QStringLiteral("remote.txt")), 0);
        // The pane's log shows the dialogue with the password masked.
        QListWidget* log = w.FFTPCmds->LogOf(remote);
        ASSERT_GT(log->count(), 0);
        for (int i = 0; i < log->count(); ++i)
            EXPECT_FALSE(log->item(i)->text().contains(QString::fromLatin1(server.Password)));

        // Site to local: a download into the local pane's folder.
        w.FActiveView = remote;
        Focus(remote, "remote.txt");
        w.ExecuteInternalCommand(QStringLiteral("CopyToRight"), {});
        ASSERT_TRUE(WaitUntil([&] { return !w.FFTPCmds->Busy() && QFile::exists(t.filePath("right/remote.txt")); }));
        EXPECT_EQ(Read(t.filePath("right/remote.txt")), QByteArray("from the site"));
        ASSERT_TRUE(WaitUntil([&] { return w.FFTPCmds->TransferPanel()->isHidden(); }));

        // Local to site: an upload into the site pane's folder.
        w.FActiveView = local;
        local->RefreshList(false, false);
        waitListed(w);
        Focus(local, "local.txt");
        w.ExecuteInternalCommand(QStringLiteral("CopyToLeft"), {});
        ASSERT_TRUE(WaitUntil([&] { return !w.FFTPCmds->Busy() && QFile::exists(server.Root + "/local.txt"); }));
        EXPECT_EQ(Read(server.Root + "/local.txt"), QByteArray("from here"));
        ASSERT_TRUE(WaitUntil([&] { return remote->FListView->FileList()->IndexOfName(QStringLiteral("local.txt")) >= 0; }));

        // Delete on the site asks first; the hook says No, so nothing goes.
        w.FActiveView = remote;
        Focus(remote, "remote.txt");
        boxes.clear();
        w.ExecuteInternalCommand(QStringLiteral("Delete"), {});
        EXPECT_EQ(boxes.size(), 1);
        EXPECT_TRUE(QFile::exists(server.Root + "/remote.txt"));

        // Disconnect is offered for the site pane, and takes it back to its local folder.
        QAction* disconnect = w.findChild<QAction*>(QStringLiteral("miFTPDisconnect"));
        ASSERT_NE(disconnect, nullptr);
        disconnect->trigger();
        EXPECT_EQ(remote->LocationKind(), lkLocal);
        EXPECT_EQ(remote->FAdapter->GetCurrentPath(), t.filePath("left"));
        w.close();
    }
    SetMessageBoxHook(oldHook);
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(FTPCommandsMain, ARefusedLoginLeavesThePaneLocalAndSaysWhy)
{
    TFtpServer server(TFtpServer::Vsftpd);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    TestDir t;
    t.createDir("user");
    t.createDir("left");
    t.createDir("right");
    QStringList boxes;
    const TMessageBoxHook oldHook = SetMessageBoxHook([&](const QString&, const QString& text, UINT) {
        boxes << text;
        return IDOK;
    });
    {
        TfMain w({"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")}, KORV_DATA_DIR);
        waitListed(w);
        TKRFTPSiteInfo site;
        site.Host = QStringLiteral("127.0.0.1");
        site.Port = server.Port;
        site.User = QString::fromLatin1(server.User);
        site.Pass = QStringLiteral("wrong");
        EXPECT_FALSE(w.FFTPCmds->ConnectFTP(w.GetView(0), site));
        EXPECT_EQ(w.GetView(0)->LocationKind(), lkLocal);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains("530")) << boxes[0].toStdString();
        w.close();
    }
    SetMessageBoxHook(oldHook);
}
