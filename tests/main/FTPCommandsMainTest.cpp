// The window's FTP commands against pyftpdlib on 127.0.0.1: a pane connects to the site and
// lists it, copies between the site pane and the local pane are downloads and uploads through
// the transfer panel, the remote delete asks first, and Disconnect brings the pane home.
#include "FtpTestSupport.h"
#include "SecretStoreTestSupport.h"
#include "SftpTestSupport.h"
#include "TestSupport.h"
#include "shell/formSelectFolder.h"
#include "WindowWait.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "shell/KRLabel.h"
#include "controls/KRPathLabel.h"
#include "main/formMain.h"
#include "main/formMainFTP.h"
#include "main/formMainFileOps.h"
#include "network/KRFTPEnumerator.h"
#include "network/formFTPDialogs.h"
#include "network/formHostKey.h"
#include "controls/KRTabSet.h"
#include "settings/Setting.h"
#include "shell/formGetText.h"
#include "shell/Common.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <sys/stat.h>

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
    Write(server.Root + "/<i>r&amp;.txt", "named like markup");
    TWindowTestEnv env;
    env.BoxAnswer = [](const QString&, UINT flags) { return (flags & 0x0F) == MB_YESNO ? IDNO : IDOK; };
    TestDir& t = env.t;
    QStringList& boxes = env.boxes;
    Write(t.filePath("right/local.txt"), "from here");
    {
        TfMain w({"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")}, KORV_DATA_DIR);
        w.show();
        waitListed(w);
        const TKRFTPSiteInfo site = FtpSiteOf(server);
        TKorvandelView* remote = w.GetView(0);
        TKorvandelView* local = w.GetView(1);
        QStringList sounds;
        w.FFileOps->PlaySound = [&](const QString& file) {
            sounds << file;
            return true;
        };
        ASSERT_TRUE(w.FFTPCmds->ConnectFTP(remote, site)) << boxes.join('\n').toStdString();
        ASSERT_TRUE(waitRemote(remote)) << boxes.join('\n').toStdString();
        EXPECT_EQ(remote->LocationKind(), lkFTP);
        EXPECT_EQ(remote->FAdapter->GetCurrentPath(), QString("/"));
        // The local disk's labels are no information about the site.
        ASSERT_NE(remote->FDiskFreeLabel, nullptr);
        EXPECT_TRUE(remote->FDiskFreeLabel->isHidden());
        EXPECT_GE(remote->FListView->FileList()->IndexOfName(QStringLiteral("remote.txt")), 0);
        // The pane's log shows the dialogue with the password masked.
        // The pane's log bar shows the dialogue with the password masked.
        QListWidget* log = w.FFTPCmds->LogOf(remote);
        ASSERT_NE(log, nullptr);
        EXPECT_TRUE(remote->isAncestorOf(log));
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
        EXPECT_EQ(sounds, QStringList{QStringLiteral(KORV_DATA_DIR "/complete.wav")});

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
        // The question names a server's file as it is written.
        Focus(remote, "<i>r&amp;.txt");
        boxes.clear();
        w.ExecuteInternalCommand(QStringLiteral("Delete"), {});
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(MarkupPlainText(boxes[0]).contains("<i>r&amp;.txt")) << boxes[0].toStdString();

        // Disconnect is offered for the site pane, and takes it back to its local folder.
        QAction* disconnect = w.findChild<QAction*>(QStringLiteral("miFTPDisconnect"));
        ASSERT_NE(disconnect, nullptr);
        w.ViewActivated(remote);
        ASSERT_TRUE(disconnect->isEnabled());
        disconnect->trigger();
        EXPECT_TRUE(WaitForPane(remote));
        EXPECT_EQ(remote->LocationKind(), lkLocal);
        EXPECT_EQ(w.FFTPCmds->LogOf(remote), nullptr);
        EXPECT_FALSE(remote->FDiskFreeLabel->isHidden());
        EXPECT_EQ(remote->FAdapter->GetCurrentPath(), t.filePath("left"));

        // The address bar on a site: the site's own path (as the field shows it) and a relative
        // one stay on the site; a local folder leaves the site for it; a missing one is said.
        QDir(server.Root).mkpath("sub/deeper");
        ASSERT_TRUE(w.FFTPCmds->ConnectFTP(remote, site)) << boxes.join('\n').toStdString();
        ASSERT_TRUE(waitRemote(remote)) << boxes.join('\n').toStdString();
        ASSERT_TRUE(remote->FPathEdit);
        auto type = [&](const QString& text) {
            remote->EditAddress();
            remote->FPathEdit->setText(text);
            QTest::keyClick(remote->FPathEdit, Qt::Key_Return);
            waitRemote(remote, false);
            EXPECT_TRUE(WaitForPane(remote)); // a local folder is read in the background too
        };
        type("/127.0.0.1/sub");
        EXPECT_EQ(remote->LocationKind(), lkFTP);
        EXPECT_EQ(remote->FAdapter->GetCurrentPath(), QString("/sub"));
        type("deeper");
        EXPECT_EQ(remote->FAdapter->GetCurrentPath(), QString("/sub/deeper"));
        boxes.clear();
        type(t.filePath("missing"));
        EXPECT_EQ(remote->LocationKind(), lkFTP);
        EXPECT_EQ(boxes.size(), 1);
        EXPECT_TRUE(remote->FPathEdit->isVisibleTo(remote));
        type(t.filePath("right"));
        EXPECT_EQ(remote->LocationKind(), lkLocal);
        EXPECT_EQ(remote->FAdapter->GetCurrentPath(), t.filePath("right"));
        w.close();
    }
}

TEST(FTPCommandsMain, ARefusedLoginLeavesThePaneLocalAndSaysWhy)
{
    TFtpServer server(TFtpServer::Vsftpd);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    TWindowTestEnv env;
    TestDir& t = env.t;
    QStringList& boxes = env.boxes;
    {
        TfMain w({"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")}, KORV_DATA_DIR);
        waitListed(w);
        TKRFTPSiteInfo site = FtpSiteOf(server);
        site.Pass = QStringLiteral("wrong");
        EXPECT_TRUE(w.FFTPCmds->ConnectFTP(w.GetView(0), site));
        EXPECT_TRUE(waitRemote(w.GetView(0), false));
        EXPECT_EQ(w.GetView(0)->LocationKind(), lkLocal);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains("530")) << boxes[0].toStdString();
        w.close();
    }
}

// On a site pane the window offers the commands that have a remote case, and only those; Rename
// and the permissions act on the server; the FTP menu's items follow the panes.
TEST(FTPCommandsMain, SitePaneCommandsFollowThePanesAndActOnTheServer)
{
    TFtpServer server(TFtpServer::PyFtpdlib);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    Write(server.Root + "/a.txt", "remote");
    QDir(server.Root).mkdir("sub b");
    QDir(server.Root).mkdir("Sub A");
    TWindowTestEnv env;
    TestDir& t = env.t;
    Write(t.filePath("right/local.txt"), "here");
    // The key of the old password form is a setting of the installation.
    const QString ini = QStringLiteral("[Operation]\r\nftppasswordkey=another key!!\r\n");
    Write(t.filePath("user/korvandel.ini"), QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(ini.utf16()), ini.size() * 2));
    QStringList& boxes = env.boxes;
    {
        TfMain w({"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")}, KORV_DATA_DIR);
        w.show();
        waitListed(w);
        const TKRFTPSiteInfo site = FtpSiteOf(server);
        EXPECT_EQ(w.FFTPCmds->Sites().PasswordKey, QStringLiteral("another key!!"));
        TKorvandelView* remote = w.GetView(0);
        TKorvandelView* local = w.GetView(1);
        auto enabled = [&](const char* item) {
            QAction* a = w.findChild<QAction*>(QLatin1String(item));
            return a && a->isEnabled();
        };
        w.FActiveView = remote;
        w.UpdateCommandStates();
        EXPECT_FALSE(enabled("miFTPGet"));
        EXPECT_FALSE(enabled("miFTPPut"));
        EXPECT_TRUE(w.CommandAvailable(QStringLiteral("FTPSiteManager"), true));

        // An "ftp://" address typed into the pane's address bar opens quick connect with it.
        QString shownHost;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dlg = qobject_cast<TfFTPQuickConnect*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            answer.stop();
            shownHost = dlg->cbHost->currentText();
            dlg->cbHost->setEditText(QStringLiteral("127.0.0.1"));
            dlg->ePort->setText(QString::number(server.Port));
            dlg->eUser->setText(site.User);
            dlg->ePassword->setText(site.Pass);
            dlg->btnConnect->click();
        });
        answer.start(20);
        remote->OpenTypedAddress(QStringLiteral("ftp://127.0.0.1"));
        answer.stop();
        EXPECT_EQ(shownHost, QStringLiteral("ftp://127.0.0.1"));
        ASSERT_TRUE(waitRemote(remote)) << boxes.join('\n').toStdString();
        w.FActiveView = remote;

        // The path label's drop-down lists the site's folders; choosing one goes there.
        std::vector<TKRPathMenuEntry> folders;
        remote->PathLabelGetDropDown(1, QStringLiteral("/127.0.0.1"), folders);
        ASSERT_EQ(folders.size(), 2u);
        EXPECT_EQ(folders[0].Caption, QStringLiteral("Sub A"));
        EXPECT_EQ(folders[1].Caption, QStringLiteral("sub b"));
        remote->PathLabelClick(folders[1].Path);
        ASSERT_TRUE(waitRemote(remote));
        EXPECT_EQ(remote->FAdapter->GetCurrentPath(), QStringLiteral("/sub b"));
        remote->FAdapter->ChangePath(QStringLiteral("/"), true);
        EXPECT_TRUE(WaitForPane(remote));
        ASSERT_TRUE(waitRemote(remote));
        Focus(remote, "a.txt");
        w.UpdateCommandStates();
        const struct {
            const char* Command;
            bool On;
        } rows[] = {
            {"Rename", true},     {"ChangeAttr", true},   {"Delete", true},     {"RecycleBin", true},
            {"CopyTo", true},     {"CopyToRight", true},  {"MoveToRight", true}, {"NewFolder", true},
            {"CopyToLeft", false}, {"AdvRename", false},  {"View", false},      {"Edit", false},
            {"AddToArchive", false}, {"EditCopy", false}, {"ExchangePath", false},
        };
        for (const auto& r : rows)
            EXPECT_EQ(w.CommandAvailable(QLatin1String(r.Command), true), r.On) << r.Command;
        EXPECT_TRUE(enabled("miRename"));
        EXPECT_TRUE(enabled("miChangeAttributes"));
        EXPECT_TRUE(enabled("miFTPGet"));
        EXPECT_TRUE(enabled("miFTPPut"));
        EXPECT_TRUE(enabled("miFTPDisconnect"));

        // Rename on the site, through the window's command.
        w.FFTPCmds->AskRemoteName = [](QString& name) {
            EXPECT_EQ(name, QStringLiteral("a.txt"));
            name = QStringLiteral("b.txt");
            return true;
        };
        w.ExecuteCommand(QStringLiteral("Rename"), true);
        ASSERT_TRUE(waitRemote(remote));
        EXPECT_FALSE(QFile::exists(server.Root + "/a.txt"));
        EXPECT_TRUE(QFile::exists(server.Root + "/b.txt"));
        ASSERT_GE(remote->FListView->FileList()->IndexOfName(QStringLiteral("b.txt")), 0);

        // The permissions on the server.
        Focus(remote, "b.txt");
        w.FFTPCmds->AskPermissions = [](const QString& name, const QString& attrText, bool isFolder, int& mode) {
            EXPECT_EQ(name, QStringLiteral("b.txt"));
            EXPECT_TRUE(attrText.startsWith('-')) << attrText.toStdString();
            EXPECT_FALSE(isFolder);
            mode = 640;
            return 1;
        };
        w.ExecuteCommand(QStringLiteral("ChangeAttr"), true);
        ASSERT_TRUE(waitRemote(remote));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(server.Root + "/b.txt").constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

        // From the local pane: upload is offered, the site pane's own commands are not.
        w.FActiveView = local;
        Focus(local, "local.txt");
        w.UpdateCommandStates();
        EXPECT_TRUE(w.CommandAvailable(QStringLiteral("CopyToLeft"), true));
        EXPECT_TRUE(w.CommandAvailable(QStringLiteral("CopyTo"), true));
        EXPECT_TRUE(w.CommandAvailable(QStringLiteral("Rename"), true)); // the local rename
        EXPECT_FALSE(enabled("miFTPGet"));
        EXPECT_TRUE(enabled("miFTPPut"));

        // The transfer panel folds to its top bar and unfolds again.
        auto* detail = w.FFTPCmds->TransferPanel()->findChild<QPushButton*>(QStringLiteral("btnFTPShowDetail"));
        ASSERT_NE(detail, nullptr);
        detail->click();
        EXPECT_LE(w.FFTPCmds->TransferPanel()->height(), 40);
        EXPECT_TRUE(w.FFTPCmds->TransferList()->isHidden());
        detail->click();
        EXPECT_EQ(w.FFTPCmds->TransferPanel()->height(), 100);

        // Both panes on sites: no copy or move between them is offered.
        ASSERT_TRUE(w.FFTPCmds->ConnectFTP(local, site)) << boxes.join('\n').toStdString();
        ASSERT_TRUE(waitRemote(local)) << boxes.join('\n').toStdString();
        Focus(local, "b.txt");
        w.UpdateCommandStates();
        for (const char* command : {"CopyToLeft", "CopyToRight", "MoveToLeft", "MoveToRight"})
            EXPECT_FALSE(w.CommandAvailable(QLatin1String(command), true)) << command;
        w.FFTPCmds->Disconnect(local);

        w.FActiveView = remote;
        w.FFTPCmds->Disconnect(remote);
        w.UpdateCommandStates();
        EXPECT_FALSE(enabled("miFTPGet"));
        EXPECT_FALSE(enabled("miFTPPut"));
        EXPECT_FALSE(enabled("miFTPDisconnect"));
        w.close();
    }
}

// Tabs on remote sites, over sshd with its host-key question: the first connection asks about
// the unknown key and keeps it; the tab follows the site's folder; going to a local tab leaves the
// site, and coming back connects again with the same protocol, user and folder without asking.
// A remote tab without its record (read from the tab file) goes when chosen.
TEST(FTPCommandsMain, SftpTabsConnectAgainWithTheSameSiteAndFolder)
{
    TSshdServer sshd;
    if (!sshd.Running())
        GTEST_SKIP() << sshd.Reason.toStdString();
    ASSERT_TRUE(QDir().mkpath(sshd.UserFolder + "/inner dir"));
    Write(sshd.UserFolder + "/inner dir/file.txt", "x");
    TWindowTestEnv env;
    TestDir& t = env.t;
    t.createDir("home/.ssh");
    QStringList& boxes = env.boxes;
    int asked = 0;
    QTimer hostKey;
    QObject::connect(&hostKey, &QTimer::timeout, [&] {
        if (auto* dlg = qobject_cast<TfHostKey*>(QApplication::activeModalWidget())) {
            ++asked;
            dlg->SaveButton->click();
        }
    });
    hostKey.start(10);
    {
        TfMain w({"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")}, KORV_DATA_DIR);
        w.show();
        waitListed(w);
        GlobalSetting->UseTab = true;
        TKorvandelView* pane = w.GetView(0);
        pane->ShowTabBar(true);
        ASSERT_NE(pane->FTabSet, nullptr);
        pane->NewTab();
        ASSERT_EQ(pane->FTabSet->Tabs().size(), 2);
        ASSERT_EQ(pane->FTabSet->TabIndex(), 1);

        TKRFTPSiteInfo site;
        site.Host = QStringLiteral("127.0.0.1");
        site.Port = sshd.Port;
        site.User = QString::fromLatin1(TSshdServer::User());
        site.Pass = QString::fromLatin1(TSshdServer::kPassword);
        site.ServerType = QStringLiteral("SFTP");
        site.RemoteDir = sshd.UserFolder;
        ASSERT_TRUE(w.FFTPCmds->ConnectFTP(pane, site)) << boxes.join('\n').toStdString();
        ASSERT_TRUE(waitRemote(pane)) << boxes.join('\n').toStdString();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(w.FFTPCmds->LogOf(pane), nullptr); // no protocol log for SFTP
        QByteArray known;
        for (const QString& f : QDir(t.filePath("user")).entryList({"*known*"}, QDir::Files)) {
            QFile k(t.filePath("user/" + f));
            if (k.open(QIODevice::ReadOnly))
                known += k.readAll();
        }
        EXPECT_TRUE(known.contains(sshd.HostKeyLine().section(' ', 1, 1).toLatin1())) << known.toStdString();

        pane->FAdapter->ChangePath(sshd.UserFolder + "/inner dir", true);
        EXPECT_TRUE(WaitForPane(pane));
        ASSERT_TRUE(waitRemote(pane));
        EXPECT_EQ(pane->FTabSet->TabData(1), "ftp://127.0.0.1" + sshd.UserFolder + "/inner dir");
        EXPECT_EQ(pane->FTabSet->TabCaption(1), QStringLiteral("inner dir"));

        // To the local tab: the site is left.
        pane->FTabSet->SetTabIndex(0);
        EXPECT_EQ(pane->LocationKind(), lkLocal);
        EXPECT_EQ(pane->FAdapter->GetCurrentPath(), t.filePath("left"));
        EXPECT_EQ(pane->FTabSet->TabData(1), "ftp://127.0.0.1" + sshd.UserFolder + "/inner dir");

        // Back: the same site, user and folder, the key known now.
        pane->FTabSet->SetTabIndex(1);
        ASSERT_TRUE(waitRemote(pane)) << boxes.join('\n').toStdString();
        EXPECT_EQ(asked, 1);
        const TKRFTPSiteInfo again = TKRFTPCommands::EnumeratorOf(pane)->Site();
        EXPECT_EQ(again.ServerType, QStringLiteral("SFTP"));
        EXPECT_EQ(again.User, site.User);
        EXPECT_EQ(pane->FAdapter->GetCurrentPath(), sshd.UserFolder + "/inner dir");
        EXPECT_GE(pane->FListView->FileList()->IndexOfName(QStringLiteral("file.txt")), 0);

        // A remote tab that holds no record goes, and the pane stays where it is.
        pane->FTabSet->AddTab(QStringLiteral("old"), QStringLiteral("ftp://127.0.0.1/old"));
        pane->FTabSet->SetTabIndex(2);
        EXPECT_EQ(pane->FTabSet->Tabs().size(), 2);
        EXPECT_TRUE(TKRFTPCommands::OnSite(pane));
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        w.FFTPCmds->Disconnect(pane);
        w.close();
    }
    hostKey.stop();
}

// The custom filter: the input box shows the pane's mask, and the typed one lists only what matches.
TEST(FTPCommandsMain, CustomFilterListsOnlyWhatTheTypedMasksMatch)
{
    TestDir t;
    t.createDir("user");
    t.createDir("left");
    t.createDir("right");
    for (const char* name : {"a.txt", "b.TXT", "c.doc", "abc.dll", "abcd.dll"})
        Write(t.filePath(QStringLiteral("left/") + name), "x");
    TfMain w({"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")}, KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* pane = w.GetView(0);
    w.FActiveView = pane;
    QString shown;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<TfGetText*>(QApplication::activeModalWidget())) {
            answer.stop();
            shown = box->GetInputText();
            box->SetInputText(QStringLiteral("*.txt; a??.dll"));
            box->btnOK->click();
        }
    });
    answer.start(10);
    QAction* item = w.findChild<QAction*>(QStringLiteral("miFilterCustom"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    // In the view menu's "Filter" submenu.
    auto* filterMenu = w.findChild<QMenu*>(QStringLiteral("miFilter"));
    ASSERT_NE(filterMenu, nullptr);
    EXPECT_EQ(filterMenu->title(), QStringLiteral("&F. Filter"));
    auto* viewMenu = w.findChild<QMenu*>(QStringLiteral("pmView"));
    ASSERT_NE(viewMenu, nullptr);
    EXPECT_TRUE(viewMenu->actions().contains(filterMenu->menuAction()));
    EXPECT_EQ(filterMenu->actions(), QList<QAction*>{item});
    EXPECT_EQ(item->property("Caption").toString(), QStringLiteral("&C. Custom..."));
    item->trigger();
    EXPECT_EQ(shown, QStringLiteral("*.*"));
    EXPECT_EQ(pane->FAdapter->GetMask(), QStringLiteral("*.txt; a??.dll"));
    QStringList names;
    ASSERT_TRUE(WaitUntil([&] {
        names.clear();
        for (int i = 0; i < pane->FListView->FileList()->Count(); ++i)
            if (pane->FListView->FileList()->Items(i)->Kind == fkFile)
                names << pane->FListView->FileList()->Items(i)->GetFileName();
        names.sort();
        return names == QStringList{"a.txt", "abc.dll", "b.TXT"};
    })) << names.join(' ').toStdString();
    w.close();
}

// The network browser opens at the pane's folder; the folder chosen there opens in the pane,
// and a cancelled browser leaves the pane where it was.
TEST(FTPCommandsMain, NetworkBrowserStartsAtThePaneFolderAndOpensTheChosenOne)
{
    TestDir t;
    t.createDir("user");
    t.createDir("left");
    t.createDir("right/share");
    TfMain w({"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")}, KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* pane = w.GetView(0);
    w.FActiveView = pane;
    QAction* item = w.findChild<QAction*>(QStringLiteral("miNetwork"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    for (const bool choose : {false, true}) {
        QString shownAt;
        QStringList unexpected;
        QTimer answer;
        // The program's folder chooser is answered; any other window that comes up is closed
        // (and named below), so that the test never waits on it.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dlg = qobject_cast<TfSelectFolder*>(modal)) {
                shownAt = dlg->Folder();
                if (choose) {
                    dlg->SetFolder(t.filePath("right/share"));
                    dlg->btnOK->click();
                } else {
                    dlg->reject();
                }
            } else if (modal) {
                unexpected << QString::fromLatin1(modal->metaObject()->className()) + u' ' + modal->windowTitle();
                modal->close();
            }
        });
        answer.start(10);
        item->trigger();
        answer.stop();
        EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(u',').toStdString();
        EXPECT_EQ(shownAt, t.filePath("left"));
        if (!choose) {
            EXPECT_EQ(QDir(pane->FAdapter->GetCurrentPath()).absolutePath(), t.filePath("left"));
        }
    }
    EXPECT_TRUE(WaitUntil([&] { return QDir(pane->FAdapter->GetCurrentPath()).absolutePath() == t.filePath("right/share"); }))
        << pane->FAdapter->GetCurrentPath().toStdString();
    w.close();
}

// A saved site whose password is in the secret store: connecting reads it, off the main thread,
// and logs in with it; while the store holds the read the pane waits with a Cancel, and a
// cancelled read connects nothing. Once read, the password is not asked for again.
TEST(FTPCommandsMain, AStoredPasswordIsReadOffTheMainThreadWhenTheSiteConnects)
{
    TFtpServer server(TFtpServer::PyFtpdlib);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    TWindowTestEnv env;
    QStringList& boxes = env.boxes;
    {
        TfMain w(env.args(), KORV_DATA_DIR);
        w.show();
        waitListed(w);
        const auto store = std::make_shared<TBlockingStore>();
        store->Password = QString::fromLatin1(server.Password);
        TKRFTPManager& sites = w.FFTPCmds->Sites();
        sites.SecretStore = store;
        auto* saved = new TKRFTPSiteInfo(FtpSiteOf(server));
        saved->Name = QStringLiteral("stored");
        saved->Pass.clear();
        saved->PassUnread = true;
        saved->StoredKey = TKRFTPManager::SecretKey(*saved);
        sites.AddSite(saved);
        TKorvandelView* pane = w.GetView(0);

        ASSERT_TRUE(w.FFTPCmds->ConnectFTP(pane, *sites.GetSite(0)));
        QElapsedTimer t;
        t.start();
        while (store->ReadCount() == 0 && t.elapsed() < kEventWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(store->ReadCount(), 1);
        EXPECT_NE(store->ReadOn, std::this_thread::get_id());
        EXPECT_TRUE(pane->FListView->Reading());
        QPushButton* cancel = pane->RemoteCancelButton();
        ASSERT_NE(cancel, nullptr);
        EXPECT_TRUE(cancel->isVisible());
        cancel->click();
        EXPECT_FALSE(pane->FListView->Reading());
        store->Release();
        t.restart();
        while (t.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(pane->LocationKind(), lkLocal);
        EXPECT_FALSE(TKRFTPCommands::OnSite(pane));
        EXPECT_TRUE(sites.GetSite(0)->PassUnread);

        ASSERT_TRUE(w.FFTPCmds->ConnectFTP(pane, *sites.GetSite(0)));
        ASSERT_TRUE(waitRemote(pane)) << boxes.join('\n').toStdString();
        EXPECT_EQ(store->ReadCount(), 2);
        EXPECT_EQ(TKRFTPCommands::EnumeratorOf(pane)->Site().Pass, QString::fromLatin1(server.Password));
        EXPECT_FALSE(sites.GetSite(0)->PassUnread);
        EXPECT_EQ(sites.GetSite(0)->Pass, QString::fromLatin1(server.Password));

        w.FFTPCmds->Disconnect(pane);
        ASSERT_TRUE(w.FFTPCmds->ConnectFTP(pane, *sites.GetSite(0)));
        ASSERT_TRUE(waitRemote(pane)) << boxes.join('\n').toStdString();
        EXPECT_EQ(store->ReadCount(), 2);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        w.close();
    }
}
