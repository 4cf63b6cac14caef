// The window's FTP commands against pyftpdlib on 127.0.0.1: a pane connects to the site and
// lists it, copies between the site pane and the local pane are downloads and uploads through
// the transfer panel, the remote delete asks first, and Disconnect brings the pane home.
#include "FtpTestSupport.h"
#include "../shell/DlgTestSupport.h"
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
#include "main/formMainRename.h"
#include "operations/formSelectDest.h"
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
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <QSet>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A key pressed in a pane's list with the keyboard there (the window is active again after a
// question closed), as the user presses it.
void Type(TKorvandelView* view, Qt::Key key)
{
    view->window()->activateWindow();
    view->FListView->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == view->FListView; }));
    QTest::keyClick(QApplication::focusWidget(), key);
}

// What the destination question showed when it came.
struct TDestSeen {
    int shown = 0;
    QString caption, proposed;
    QStringList recent;
    bool elsewhere = false, treeButton = false;
};

// Answers the next destination question: typed text (each key where the question's keyboard
// is, then Enter), or Cancel when typed is empty.
void AnswerDestination(TDestSeen& seen, const QString& typed)
{
    WhenModal<TfSelectDest>([&seen, typed](TfSelectDest* d) {
        ++seen.shown;
        seen.caption = d->windowTitle();
        seen.proposed = d->cbPath->currentText();
        seen.recent = d->RecentList;
        seen.elsewhere = d->SuggestionElsewhere;
        seen.treeButton = d->btnTree->isVisible();
        if (typed.isEmpty()) {
            d->btnCancel->click();
            return;
        }
        for (const QChar ch : typed)
            QTest::keyClicks(d->focusWidget(), QString(ch));
        QTest::keyClick(d->focusWidget(), Qt::Key_Return);
    });
}

// Whether a TCP socket of this process is connected to the port: the process's socket
// descriptors against the kernel's table of connections.
bool ConnectedTo(int port)
{
    QSet<QByteArray> inodes;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d)) {
            char target[64] = {};
            const QByteArray link = QByteArray("/proc/self/fd/") + e->d_name;
            const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
            const QByteArray t(target, n > 0 ? n : 0);
            if (t.startsWith("socket:[") && t.endsWith(']'))
                inodes.insert(t.mid(8, t.size() - 9));
        }
        ::closedir(d);
    }
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> cols = line.simplified().split(' ');
            if (cols.size() < 10 || cols[0] == "sl")
                continue;
            if (cols[2].split(':').value(1).toInt(nullptr, 16) == port && inodes.contains(cols[9]))
                return true;
        }
    }
    return false;
}

void Mark(TKorvandelView* view, const QStringList& names)
{
    for (const QString& n : names) {
        const int i = view->FListView->FileList()->IndexOfName(n);
        ASSERT_GE(i, 0) << n.toStdString();
        view->FListView->Select(i, true);
    }
}

} // namespace

// Copy To from a site pane (F5, Insert, and F6, a move carried out as a copy) asks where the
// download goes in the question of a local copy, proposing the local pane's folder: Cancel
// fetches nothing, and the folder typed is where it goes. From the local pane the question
// proposes the site's folder, and that answer uploads there.
TEST(FTPCommandsMain, ACopyBetweenASiteAndHereAsksWhereItGoes)
{
    TFtpServer server(TFtpServer::PyFtpdlib);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    Write(server.Root + "/remote.txt", "from the site");
    QDir(server.Root).mkdir("in");
    TWindowTestEnv env;
    TestDir& t = env.t;
    Write(t.filePath("right/local.txt"), "from here");
    const QString chosen = t.createDir("chosen");
    const QString earlier = t.createDir("earlier");
    {
        TfMain w(env.args(), KORV_DATA_DIR);
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w, kEventWaitMs));
        waitListed(w);
        GlobalSetting->DestPathHistory.AddPath(earlier);
        TKorvandelView* remote = w.GetView(0);
        TKorvandelView* local = w.GetView(1);
        ASSERT_TRUE(w.FFTPCmds->ConnectFTP(remote, FtpSiteOf(server))) << env.boxes.join('\n').toStdString();
        ASSERT_TRUE(waitRemote(remote)) << env.boxes.join('\n').toStdString();
        Focus(remote, "remote.txt");

        for (const Qt::Key key : {Qt::Key_F5, Qt::Key_Insert, Qt::Key_F6}) {
            SCOPED_TRACE(int(key));
            TDestSeen seen;
            AnswerDestination(seen, QString());
            Type(remote, key);
            EXPECT_EQ(seen.shown, 1);
            EXPECT_EQ(seen.proposed, t.filePath("right"));
            EXPECT_FALSE(seen.elsewhere);
            EXPECT_TRUE(seen.treeButton);
            EXPECT_EQ(seen.recent, QStringList{earlier});
            EXPECT_FALSE(w.FFTPCmds->Busy());
            EXPECT_TRUE(w.FFTPCmds->TransferPanel()->isHidden());
        }
        EXPECT_FALSE(QFile::exists(t.filePath("right/remote.txt")));

        // Confirmed with a folder typed over the proposal: the download goes there.
        TDestSeen seen;
        AnswerDestination(seen, chosen);
        Type(remote, Qt::Key_F5);
        EXPECT_EQ(seen.shown, 1);
        EXPECT_EQ(seen.caption, QStringLiteral("FTP Download - Select a destination"));
        ASSERT_TRUE(WaitUntil([&] { return !w.FFTPCmds->Busy() && QFile::exists(chosen + "/remote.txt"); }));
        EXPECT_EQ(Read(chosen + "/remote.txt"), QByteArray("from the site"));
        EXPECT_FALSE(QFile::exists(t.filePath("right/remote.txt")));
        EXPECT_TRUE(QFile::exists(server.Root + "/remote.txt"));

        // From the local pane: the site's folder is proposed; Cancel sends nothing, OK uploads.
        // (The site pane moves once it is idle again: the download's end reads the panes anew.)
        ASSERT_TRUE(waitRemote(remote));
        remote->FAdapter->ChangePath(QStringLiteral("/in"), true);
        ASSERT_TRUE(WaitUntil([&] { return waitRemote(remote) && remote->FAdapter->GetCurrentPath() == QStringLiteral("/in"); })) << remote->FAdapter->GetCurrentPath().toStdString();
        Focus(local, "local.txt");
        for (const bool confirm : {false, true}) {
            SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
            TDestSeen up;
            WhenModal<TfSelectDest>([&up, confirm](TfSelectDest* d) {
                ++up.shown;
                up.proposed = d->cbPath->currentText();
                up.elsewhere = d->SuggestionElsewhere;
                if (confirm)
                    QTest::keyClick(d->focusWidget(), Qt::Key_Return);
                else
                    d->btnCancel->click();
            });
            Type(local, confirm ? Qt::Key_F5 : Qt::Key_Insert);
            EXPECT_EQ(up.shown, 1);
            EXPECT_EQ(up.proposed, QStringLiteral("/in"));
            EXPECT_TRUE(up.elsewhere);
            if (!confirm) {
                EXPECT_FALSE(w.FFTPCmds->Busy());
                EXPECT_FALSE(QFile::exists(server.Root + "/in/local.txt"));
            }
        }
        ASSERT_TRUE(WaitUntil([&] { return !w.FFTPCmds->Busy() && QFile::exists(server.Root + "/in/local.txt"); }));
        EXPECT_EQ(Read(server.Root + "/in/local.txt"), QByteArray("from here"));
        EXPECT_FALSE(QFile::exists(server.Root + "/local.txt"));
        EXPECT_FALSE(QFile::exists("/in/local.txt"));
        w.close();
    }
}

// A pane left on a site at exit starts next time in the last local folder it showed, not in
// the folder of the site path's name on this machine.
TEST(FTPCommandsMain, APaneLeftOnASiteStartsWhereItWasHere)
{
    TFtpServer server(TFtpServer::PyFtpdlib);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    TWindowTestEnv env;
    TestDir& t = env.t;
    {
        TfMain w(env.args(), KORV_DATA_DIR);
        w.show();
        waitListed(w);
        ASSERT_TRUE(w.FFTPCmds->ConnectFTP(w.GetView(0), FtpSiteOf(server))) << env.boxes.join('\n').toStdString();
        ASSERT_TRUE(waitRemote(w.GetView(0))) << env.boxes.join('\n').toStdString();
        EXPECT_EQ(w.GetView(0)->FAdapter->GetCurrentPath(), QStringLiteral("/"));
        w.close();
    }
    TfMain again({"/userdir:" + t.filePath("user")}, KORV_DATA_DIR);
    again.show();
    waitListed(again);
    EXPECT_EQ(again.GetView(0)->LocationKind(), lkLocal);
    EXPECT_EQ(again.GetView(0)->FAdapter->GetCurrentPath(), t.filePath("left"));
    EXPECT_EQ(again.GetView(1)->FAdapter->GetCurrentPath(), t.filePath("right"));
    again.close();
}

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

        // Site to local: a download into the local pane's folder, after the question a copy to
        // the other pane asks between local folders too; No fetches nothing.
        QStringList asked;
        bool yes = false;
        w.FFileOps->AskYesNo = [&](const QString&, const QString& text) {
            asked << text;
            return yes;
        };
        w.FActiveView = remote;
        Focus(remote, "remote.txt");
        w.ExecuteInternalCommand(QStringLiteral("CopyToRight"), {});
        EXPECT_EQ(asked, QStringList{QStringLiteral("Do you want to Copy to the right?")});
        EXPECT_FALSE(w.FFTPCmds->Busy());
        EXPECT_FALSE(QFile::exists(t.filePath("right/remote.txt")));
        yes = true;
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
        EXPECT_EQ(asked.value(2), QStringLiteral("Do you want to Copy to the left?"));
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
        // Upload takes the local pane's chosen entries: none there, nothing to send.
        EXPECT_FALSE(enabled("miFTPPut"));
        Focus(local, "local.txt");
        w.UpdateCommandStates();
        EXPECT_TRUE(enabled("miFTPPut"));
        local->FListView->SetItemIndex(0);
        w.UpdateCommandStates();
        EXPECT_TRUE(enabled("miFTPDisconnect"));

        // Rename on the site, through the window's command.
        w.FRenameCmds->AskName = [](const QString&, QString& name, QString& ext) {
            EXPECT_EQ(name, QStringLiteral("a"));
            EXPECT_EQ(ext, QStringLiteral("txt"));
            name = QStringLiteral("b");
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

        const TKRFTPSiteInfo site = sshd.Site();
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

// Every command a site pane offers acts there: Rename takes each marked item in turn through the
// rename box with its counter, the toolbar's Recycle Bin deletes on the server after the
// question; and Disconnect leaves no connection to the server, the transfers' one included.
TEST(FTPCommandsMain, RenameOfMarkedItemsRecycleBinAndDisconnectOnASite)
{
    TFtpServer server(TFtpServer::PyFtpdlib);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    Write(server.Root + "/x1.txt", "1");
    Write(server.Root + "/x2", "2");
    Write(server.Root + "/gone.txt", "g");
    TWindowTestEnv env;
    env.BoxAnswer = [](const QString&, UINT flags) { return (flags & 0x0F) == MB_YESNO ? IDYES : IDOK; };
    TestDir& t = env.t;
    QStringList& boxes = env.boxes;
    Write(t.filePath("right/up.txt"), "up");
    {
        TfMain w({"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")}, KORV_DATA_DIR);
        w.show();
        waitListed(w);
        TKorvandelView* remote = w.GetView(0);
        TKorvandelView* local = w.GetView(1);
        ASSERT_TRUE(w.FFTPCmds->ConnectFTP(remote, FtpSiteOf(server))) << boxes.join('\n').toStdString();
        ASSERT_TRUE(waitRemote(remote)) << boxes.join('\n').toStdString();
        w.FActiveView = remote;

        QStringList messages;
        std::vector<std::pair<QString, QString>> fields;
        w.FRenameCmds->AskName = [&](const QString& message, QString& name, QString& ext) {
            messages << message;
            fields.emplace_back(name, ext);
            name += QStringLiteral("-new");
            return true;
        };
        Mark(remote, {"x1.txt", "x2"});
        w.ExecuteCommand(QStringLiteral("Rename"), true);
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(server.Root + "/x2-new") || !boxes.isEmpty(); })) << messages.join('\n').toStdString();
        ASSERT_TRUE(waitRemote(remote));
        ASSERT_EQ(messages.size(), 2);
        EXPECT_TRUE(messages[0].contains("x1.txt") && messages[0].contains("(1 / 2)")) << messages[0].toStdString();
        EXPECT_TRUE(messages[1].contains("x2") && messages[1].contains("(2 / 2)")) << messages[1].toStdString();
        EXPECT_EQ(fields, (std::vector<std::pair<QString, QString>>{{"x1", "txt"}, {"x2", ""}}));
        EXPECT_TRUE(QFile::exists(server.Root + "/x1-new.txt"));
        EXPECT_TRUE(QFile::exists(server.Root + "/x2-new"));
        EXPECT_FALSE(QFile::exists(server.Root + "/x1.txt"));
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

        // The toolbar's Recycle Bin: the question, then the item goes from the server.
        remote->FListView->ClearSelection();
        Focus(remote, "gone.txt");
        w.UpdateCommandStates();
        EXPECT_TRUE(w.CommandAvailable(QStringLiteral("RecycleBin"), true));
        w.RecycleBinButtonClick();
        ASSERT_TRUE(WaitUntil([&] { return !QFile::exists(server.Root + "/gone.txt"); }));
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains("gone.txt")) << boxes[0].toStdString();
        ASSERT_TRUE(waitRemote(remote));
        EXPECT_LT(remote->FListView->FileList()->IndexOfName(QStringLiteral("gone.txt")), 0);

        // An upload keeps the transfers' own connection for the next run; Disconnect ends it too.
        Focus(local, "up.txt");
        w.FFTPCmds->FTPUpload(local, remote);
        ASSERT_TRUE(WaitUntil([&] { return !w.FFTPCmds->Busy() && QFile::exists(server.Root + "/up.txt"); }));
        EXPECT_TRUE(ConnectedTo(server.Port));
        w.FFTPCmds->Disconnect(remote);
        EXPECT_EQ(remote->LocationKind(), lkLocal);
        EXPECT_TRUE(WaitUntil([&] { return !ConnectedTo(server.Port); }));
        w.close();
    }
}

// On an SFTP pane: "cd" moves the pane on the site (no server commands there otherwise).
// Disconnect after a transfer leaves no connection to sshd, and the next Connect is a session
// of its own: a host key that has changed meanwhile is refused, before any password, in one
// box that names the known-hosts file and both fingerprints.
TEST(FTPCommandsMain, SftpCdDisconnectAndAChangedHostKey)
{
    TSshdServer sshd;
    if (!sshd.Running())
        GTEST_SKIP() << sshd.Reason.toStdString();
    ASSERT_TRUE(QDir().mkpath(sshd.UserFolder + "/inner dir"));
    TWindowTestEnv env;
    TestDir& t = env.t;
    t.createDir("home/.ssh");
    QStringList& boxes = env.boxes;
    Write(t.filePath("right/up.txt"), "up");
    QTimer hostKey;
    QObject::connect(&hostKey, &QTimer::timeout, [&] {
        if (auto* dlg = qobject_cast<TfHostKey*>(QApplication::activeModalWidget()))
            dlg->SaveButton->click();
    });
    hostKey.start(10);
    {
        TfMain w({"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")}, KORV_DATA_DIR);
        w.show();
        waitListed(w);
        TKorvandelView* remote = w.GetView(0);
        TKorvandelView* local = w.GetView(1);
        const TKRFTPSiteInfo site = sshd.Site();
        ASSERT_TRUE(w.FFTPCmds->ConnectFTP(remote, site)) << boxes.join('\n').toStdString();
        ASSERT_TRUE(waitRemote(remote)) << boxes.join('\n').toStdString();
        w.FActiveView = remote;

        w.RunCommandLine(QStringLiteral("cd \"inner dir\""));
        ASSERT_TRUE(waitRemote(remote));
        EXPECT_EQ(remote->FAdapter->GetCurrentPath(), sshd.UserFolder + "/inner dir");
        w.RunCommandLine(QStringLiteral("CD .."));
        ASSERT_TRUE(waitRemote(remote));
        EXPECT_EQ(remote->FAdapter->GetCurrentPath(), sshd.UserFolder);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        w.RunCommandLine(QStringLiteral("ls -la"));
        ASSERT_TRUE(WaitUntil([&] { return !boxes.isEmpty(); }));
        EXPECT_EQ(boxes.value(0), QStringLiteral("Server commands can be sent to FTP sites only."));
        boxes.clear();

        Focus(local, "up.txt");
        w.FFTPCmds->FTPUpload(local, remote);
        ASSERT_TRUE(WaitUntil([&] { return !w.FFTPCmds->Busy() && QFile::exists(sshd.UserFolder + "/up.txt"); }));
        ASSERT_TRUE(w.FFTPCmds->Engine().RunError().isEmpty()) << w.FFTPCmds->Engine().RunError().toStdString();
        w.FActiveView = remote;
        w.UpdateCommandStates();
        QAction* disconnect = w.findChild<QAction*>(QStringLiteral("miFTPDisconnect"));
        ASSERT_TRUE(disconnect && disconnect->isEnabled());
        disconnect->trigger();
        EXPECT_EQ(remote->LocationKind(), lkLocal);
        EXPECT_TRUE(WaitUntil([&] { return !ConnectedTo(sshd.Port); }));

        // The other pane on the site keeps a session to it open meanwhile.
        ASSERT_TRUE(w.FFTPCmds->ConnectFTP(local, site)) << boxes.join('\n').toStdString();
        ASSERT_TRUE(waitRemote(local)) << boxes.join('\n').toStdString();

        // The key the program keeps for the site is now another one.
        TestDir other;
        const TOtherKey old = MakeOtherKey(other.path());
        ASSERT_FALSE(old.Line.isEmpty());
        const QString known = t.filePath("user/known_hosts");
        ASSERT_TRUE(QFile::exists(known));
        Write(known, QStringLiteral("[127.0.0.1]:%1 ").arg(sshd.Port).toLatin1() + old.Line + '\n');
        const int logins = int(sshd.Log().count(QStringLiteral("Accepted password")));

        ASSERT_TRUE(w.FFTPCmds->ConnectFTP(remote, site));
        ASSERT_TRUE(WaitUntil([&] { return !boxes.isEmpty(); }));
        ASSERT_TRUE(waitRemote(remote, false));
        EXPECT_EQ(remote->LocationKind(), lkLocal);
        ASSERT_EQ(boxes.size(), 1) << boxes.join("\n--\n").toStdString();
        EXPECT_TRUE(boxes[0].contains("has changed")) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains("Known key (in " + known + "): ssh-ed25519 " + old.Fingerprint)) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains("offers now: ssh-ed25519 " + sshd.HostKeyFingerprint())) << boxes[0].toStdString();
        EXPECT_EQ(int(sshd.Log().count(QStringLiteral("Accepted password"))), logins);
        w.close();
    }
}

// The server takes the upload's first bytes and holds the rest until Abort was clicked: the
// file's partial content goes from the server, and the panel shows a run that ended, with its
// row's reason, no time left and nothing to pause.
TEST(FTPCommandsMain, AnAbortedUploadEndsInThePanelAndLeavesNoFile)
{
    TScriptedFtpServer server;
    server.Concurrent = true;
    server.HoldAfter = 256 * 1024;
    TWindowTestEnv env;
    TestDir& t = env.t;
    QStringList& boxes = env.boxes;
    Write(t.filePath("right/big.bin"), QByteArray(48 << 20, 'b'));
    {
        TfMain w({"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:" + t.filePath("right")}, KORV_DATA_DIR);
        w.show();
        waitListed(w);
        TKorvandelView* remote = w.GetView(0);
        TKorvandelView* local = w.GetView(1);
        TKRFTPSiteInfo site;
        site.Host = QStringLiteral("127.0.0.1");
        site.Port = server.Port;
        site.User = QStringLiteral("u");
        site.Pass = QStringLiteral("p");
        ASSERT_TRUE(w.FFTPCmds->ConnectFTP(remote, site)) << boxes.join('\n').toStdString();
        ASSERT_TRUE(waitRemote(remote)) << boxes.join('\n').toStdString();
        Focus(local, "big.bin");
        w.FFTPCmds->FTPUpload(local, remote);
        QWidget* panel = w.FFTPCmds->TransferPanel();
        auto* pause = panel->findChild<QPushButton*>(QStringLiteral("btnFTPPause"));
        auto* abort = panel->findChild<QPushButton*>(QStringLiteral("btnFTPAbort"));
        auto* label = panel->findChild<QLabel*>(QStringLiteral("lFTPTransferred"));
        ASSERT_TRUE(pause && abort && label);
        ASSERT_TRUE(WaitUntil([&] { return server.Holding(); }));
        EXPECT_TRUE(pause->isEnabled());
        abort->click();
        EXPECT_FALSE(pause->isEnabled());
        server.Release();
        ASSERT_TRUE(WaitUntil([&] { return !w.FFTPCmds->Busy() && w.FFTPCmds->TransferList()->topLevelItemCount() == 1
                                           && !w.FFTPCmds->TransferList()->topLevelItem(0)->text(2).isEmpty(); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(panel->isVisible());
        EXPECT_FALSE(pause->isEnabled());
        EXPECT_FALSE(label->text().contains("left")) << label->text().toStdString();
        EXPECT_TRUE(label->text().endsWith("Aborted")) << label->text().toStdString();
        EXPECT_EQ(w.FFTPCmds->TransferList()->topLevelItem(0)->text(2), QStringLiteral("Transfer aborted."));
        EXPECT_FALSE(server.FilesNow().contains("/big.bin"));
        EXPECT_TRUE(server.Received().contains("DELE /big.bin"));
        w.close();
    }
}
