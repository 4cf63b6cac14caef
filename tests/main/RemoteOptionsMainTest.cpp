// The window's remote commands and options that reach past one dialog: Show Hidden Files on a
// site pane and in an archive, an ftp:// address typed on the command line, the site manager's
// OK with its password question, and Options > Apply after a sort chosen by a column header.
#include "ArchiveFixtures.h"
#include "FtpTestSupport.h"
#include "SftpTestSupport.h"
#include "TestSupport.h"
#include "WindowWait.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRShellTreeView.h"
#include "main/formMain.h"
#include "main/formMainFTP.h"
#include "main/formMainParts.h"
#include "network/formFTPDialogs.h"
#include "settings/Setting.h"
#include "settings/formPreferences.h"
#include "shell/Common.h"
#include "shell/KRLabel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

bool Shows(TKorvandelView* v, const QString& name)
{
    return v->FListView->FileList()->IndexOfName(name) >= 0;
}

// Processes events until the condition holds (true) or the bound has passed.
template <class F> bool WaitFor(F&& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Runs `drive` on the first modal dialog of type D that opens while `open` runs.
template <class D> bool WithModal(const std::function<void()>& open, const std::function<void(D&)>& drive)
{
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!d)
            return;
        poll.stop();
        seen = true;
        drive(*d);
        if (d->isVisible())
            d->reject();
    });
    poll.start(20);
    open();
    poll.stop();
    return seen;
}

// The window shown, its left pane connected to the server's root and active; null when the
// connection did not come up.
TKorvandelView* paneOnSite(TfMain& w, TFtpServer& server)
{
    w.show();
    waitListed(w);
    TKorvandelView* pane = w.GetView(0);
    if (!w.FFTPCmds->ConnectFTP(pane, FtpSiteOf(server)) || !waitRemote(pane))
        return nullptr;
    w.FActiveView = pane;
    return pane;
}

// No password store answers: the site list offers to keep passwords in its file.
class TNoStore : public TKRSecretStore {
public:
    TKRSecretResult ReadPassword(const QString&, QString&) override { return srNoStore; }
    TKRSecretResult WritePassword(const QString&, const QString&) override { return srNoStore; }
    TKRSecretResult DeletePassword(const QString&) override { return srNoStore; }
};

} // namespace

// Show Hidden Files lists a site pane again with its dot names, and again without them.
TEST(RemoteOptionsMain, ShowHiddenFilesRelistsASitePane)
{
    TFtpServer server(TFtpServer::PyFtpdlib);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    Write(server.Root + "/.hidden", "h");
    Write(server.Root + "/shown.txt", "s");
    TWindowTestEnv env;
    TfMain w(env.args(), KORV_DATA_DIR);
    TKorvandelView* pane = paneOnSite(w, server);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(Shows(pane, "shown.txt"));
    const bool before = pane->FAdapter->GetShowHidden();
    QAction* item = w.MenuItem(QStringLiteral("miShowHidden"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_NE(pane->FAdapter->GetShowHidden(), before);
    EXPECT_TRUE(WaitFor([&] { return Shows(pane, ".hidden") != before; })) << "the site was not listed again";
    EXPECT_TRUE(Shows(pane, "shown.txt"));
    item->trigger();
    EXPECT_TRUE(WaitFor([&] { return Shows(pane, ".hidden") == before; }));
}

// Letters typed to find an entry of a site's folder go as soon as another folder is asked for,
// not when the server's listing of it arrives.
TEST(RemoteOptionsMain, QuickSearchLettersGoAsASiteFolderIsEntered)
{
    TFtpServer server(TFtpServer::PyFtpdlib);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    QDir().mkpath(server.Root + "/sub");
    Write(server.Root + "/sub/inner.txt", "i");
    Write(server.Root + "/sun.txt", "s");
    TWindowTestEnv env;
    TfMain w(env.args(), KORV_DATA_DIR);
    TKorvandelView* pane = paneOnSite(w, server);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Shows(pane, "sub"); }));
    TKRCustomFileListView* list = pane->FListView;
    list->setFocus();
    QTest::keyClicks(list, "su");
    ASSERT_EQ(w.tbMainMenu->QuickSearchText(), "su");
    list->SetItemIndex(list->FileList()->IndexOfName(u"sub"));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(w.tbMainMenu->QuickSearchText().isEmpty()) << "letters kept while the site's folder was read";
    EXPECT_TRUE(WaitFor([&] { return Shows(pane, "inner.txt"); }));
    EXPECT_TRUE(w.tbMainMenu->QuickSearchText().isEmpty());
}

// In a folder the list is read again with the cursor kept on its entry and the marks dropped.
TEST(RemoteOptionsMain, ShowHiddenFilesRelistsAFolderKeepingTheFocusNotTheMarks)
{
    TWindowTestEnv env;
    for (const char* name : {"left/a.txt", "left/b.txt", "left/c.txt", "left/.h"})
        env.t.createFile(name, 1);
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* pane = w.GetView(0);
    w.FActiveView = pane;
    TKRFileListView* lv = pane->FListView;
    const int b = lv->FileList()->IndexOfName(QStringLiteral("b.txt"));
    ASSERT_GE(b, 0);
    lv->Select(lv->FileList()->IndexOfName(QStringLiteral("a.txt")), true);
    lv->Select(b, true);
    lv->SetItemIndex(b);
    ASSERT_EQ(lv->GetSelCount(), 2);
    const bool before = pane->FAdapter->GetShowHidden();
    w.MenuItem(QStringLiteral("miShowHidden"))->trigger();
    ASSERT_TRUE(WaitFor([&] { return Shows(pane, ".h") != before; })) << "the folder was not listed again";
    EXPECT_EQ(lv->GetSelCount(), 0);
    ASSERT_GE(lv->ItemIndex(), 0);
    EXPECT_EQ(lv->FileList()->Items(lv->ItemIndex())->GetFileName(), QStringLiteral("b.txt"));
}

// In an archive the list stays as it is (nothing of the archive is hidden), the side tree takes
// the option, and the folder bar says so.
TEST(RemoteOptionsMain, ShowHiddenFilesInAnArchiveReachesTheSideTree)
{
    TWindowTestEnv env;
    ASSERT_TRUE(WriteFixtureArchive(env.t.filePath("left/c.zip"), "zip", "", {{"a.txt", "a"}, {".b", "b"}}));
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* pane = w.GetView(0);
    w.FActiveView = pane;
    pane->ShowFolderTree(true);
    ASSERT_NE(pane->FFolderTree, nullptr);
    ASSERT_TRUE(pane->EnterArchive(env.t.filePath("left/c.zip")));
    EXPECT_TRUE(WaitForPane(pane));
    ASSERT_TRUE(WaitFor([&] { return pane->LocationKind() == lkArchive && Shows(pane, "a.txt"); }));
    const bool before = pane->FAdapter->GetShowHidden();
    ASSERT_EQ(pane->FFolderTree->ShowHidden(), before);
    w.FActiveView = pane;
    QAction* item = w.MenuItem(QStringLiteral("miShowHidden"));
    ASSERT_TRUE(item && item->isEnabled());
    item->trigger();
    EXPECT_EQ(pane->FAdapter->GetShowHidden(), !before);
    EXPECT_EQ(pane->FFolderTree->ShowHidden(), !before);
    EXPECT_EQ(pane->LocationKind(), lkArchive);
    if (pane->FHiddenLabel)
        EXPECT_EQ(pane->FHiddenLabel->Caption(), before ? QString() : QStringLiteral(" H"));
}

// "ftp://user:password@host:port/path" typed on the command line opens quick connect with the
// user, password and port filled in, and Connect takes the pane to that folder of that site.
TEST(RemoteOptionsMain, AnAddressOnTheCommandLineFillsQuickConnect)
{
    TFtpServer server(TFtpServer::PyFtpdlib);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    QDir().mkpath(server.Root + "/pub");
    Write(server.Root + "/pub/inside.txt", "i");
    TWindowTestEnv env;
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* pane = w.GetView(0);
    w.FActiveView = pane;
    const QString line = QStringLiteral("ftp://%1:%2@127.0.0.1:%3/pub")
                             .arg(QString::fromLatin1(server.User), QString::fromLatin1(server.Password))
                             .arg(server.Port);
    w.AskCommandLine = [&](QString& text) {
        text = line;
        return true;
    };
    QString user, password, port, host;
    ASSERT_TRUE(WithModal<TfFTPQuickConnect>([&] { w.miCommandLineClick(); },
                                             [&](TfFTPQuickConnect& d) {
                                                 user = d.eUser->text();
                                                 password = d.ePassword->text();
                                                 port = d.ePort->text();
                                                 host = d.cbHost->currentText();
                                                 d.btnConnect->click();
                                             }));
    EXPECT_EQ(user, QString::fromLatin1(server.User));
    EXPECT_EQ(password, QString::fromLatin1(server.Password));
    EXPECT_EQ(port, QString::number(server.Port));
    EXPECT_EQ(host, QStringLiteral("ftp://127.0.0.1/pub"));
    ASSERT_TRUE(waitRemote(pane));
    EXPECT_EQ(pane->FAdapter->GetCurrentPath(), QStringLiteral("/pub"));
    EXPECT_TRUE(Shows(pane, "inside.txt"));
}

// OK in the site manager saves the list once, so the question about keeping passwords in the
// file (no store answers) comes once.
TEST(RemoteOptionsMain, SiteManagerOkAsksThePasswordQuestionOnce)
{
    TWindowTestEnv env;
    int asked = 0;
    env.BoxAnswer = [&](const QString& text, UINT) {
        if (text.contains(QStringLiteral("Keep the passwords")))
            ++asked;
        return int(IDNO);
    };
    {
        TfMain w(env.args(), KORV_DATA_DIR);
        w.show();
        waitListed(w);
        TKRFTPManager& sites = w.FFTPCmds->Sites();
        sites.SecretStore = std::make_shared<TNoStore>();
        auto* site = new TKRFTPSiteInfo;
        site->Name = QStringLiteral("one");
        site->Host = QStringLiteral("h.example");
        site->Pass = QStringLiteral("pw");
        sites.AddSite(site);
        ASSERT_TRUE(WithModal<TfFTPSiteManager>([&] { w.FFTPCmds->ManageSites(); }, [](TfFTPSiteManager& d) { d.btnOk->click(); }));
        EXPECT_TRUE(QFile::exists(env.t.filePath("user/ftpsite.ini")));
    }
    EXPECT_EQ(asked, 1);
}

// A sort chosen by a column header is what the Options page shows, and Apply keeps it.
TEST(RemoteOptionsMain, OptionsApplyKeepsASortChosenByAColumnHeader)
{
    TWindowTestEnv env;
    env.t.createFile("left/a.txt", 30);
    env.t.createFile("left/b.txt", 10);
    env.t.createFile("left/c.txt", 20);
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* pane = w.GetView(0);
    ASSERT_NE(GlobalSetting->Sort[0], qint16(qfstSize));
    pane->HeaderSortClick(pane->FListView, qfifSize);
    ASSERT_EQ(pane->FListView->GetSortType(), qfstSize);
    const bool descend = pane->FListView->GetSortDescend();
    int shown = -1;
    ASSERT_TRUE(WithModal<TfPreferences>([&] { w.miOptionsClick(); },
                                         [&](TfPreferences& d) {
                                             shown = d.cbSort[0]->currentIndex();
                                             d.btnApply->click();
                                         }));
    EXPECT_EQ(shown, int(qfstSize));
    EXPECT_EQ(pane->FListView->GetSortType(), qfstSize);
    EXPECT_EQ(pane->FListView->GetSortDescend(), descend);
    EXPECT_EQ(GlobalSetting->Sort[0], qint16(qfstSize));
}
