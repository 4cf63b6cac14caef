#include "archive/Archive.h"
#include "controls/KRButtonBar.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRPngButton.h"
#include "controls/KRTabSet.h"
#include "main/formMain.h"
#include "main/formMainParts.h"
#include "panels/History.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "platform/Spawn.h"
#include "settings/Setting.h"
#include "settings/ShortCut.h"
#include "settings/InternalCommand.h"
#include "settings/ToolBar.h"
#include "shell/KRShellUtils.h"
#include "main/formMainArchive.h"
#include "main/formMainFileOps.h"
#include "operations/formFileExists.h"
#include "shell/KRLabel.h"
#include "../shell/DlgTestSupport.h"
#include "shell/Common.h"
#include "ArchiveFixtures.h"
#include "TestSupport.h"
#include "WindowWait.h"

#include <QAction>
#include <QApplication>
#include <atomic>
#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QThreadPool>
#include <QStyleOptionMenuItem>
#include <QTest>
#include <gtest/gtest.h>
#include <cstring>

#include <memory>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool waitFor(const std::function<bool()>& done, int ms = kEventWaitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The window tests' fixture; a question is answered No, and the right folder is given in quotes.
struct MainWindowEnv : TWindowTestEnv {
    MainWindowEnv()
    {
        BoxAnswer = [](const QString&, UINT flags) { return (flags & 0x0F) == MB_YESNO ? IDNO : IDOK; };
    }
    QStringList args() const
    {
        return {"/userdir:" + t.filePath("user"), "/dir1:" + t.filePath("left"), "/dir2:\"" + t.filePath("right") + "\""};
    }
};

// Where the pane is once the move under way (read in the background) has arrived.
QString currentPath(TfMain& w, int pane)
{
    if (!w.GetView(pane))
        return QString();
    EXPECT_TRUE(WaitForPane(w.GetView(pane)));
    return w.GetView(pane)->FAdapter->GetCurrentPath();
}

void pressKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(target, &release);
}

// left/c.zip holding one file of the left folder.
::testing::AssertionResult zipLeftFile(const MainWindowEnv& env, const QString& name)
{
    TKRArchive zip;
    zip.FFileName = env.t.filePath("left/c.zip");
    zip.FSourceFolder = env.t.filePath("left");
    zip.FSelection = QStringList{name};
    if (zip.Compress())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << zip.CompressError().toStdString();
}

} // namespace

TEST(MainWindow, StartsWithTwoPanesAndSavesTheStateAtClose)
{
    MainWindowEnv env;
    env.t.createFile("left/a.txt", 3);
    {
        TfMain w(env.args(), KORV_DATA_DIR);
        ASSERT_FALSE(w.QuitAtStart());
        w.show();
        waitListed(w);
        ASSERT_EQ(w.FViewCount, 2);
        EXPECT_EQ(currentPath(w, 0), env.t.filePath("left"));
        EXPECT_EQ(currentPath(w, 1), env.t.filePath("right"));
        ASSERT_NE(GlobalSetting, nullptr);
        EXPECT_NE(w.MenuItem("miRefresh"), nullptr);
        // Commands of later work are there, switched off.
        ASSERT_NE(w.MenuItem("miArcMove"), nullptr);
        EXPECT_FALSE(w.MenuItem("miArcMove")->isEnabled());
        w.FActiveView = w.GetView(0);
        w.GetView(0)->FListView->SetItemIndex(w.GetView(0)->FListView->FileList()->IndexOfName(QStringLiteral("a.txt")));
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.MenuItem("miArcAdd")->isEnabled());
        EXPECT_FALSE(w.MenuItem("miMapNetworkDrive")->isEnabled());
        EXPECT_TRUE(w.MenuItem("miFTPQuickConnect")->isEnabled());
        w.close();
        EXPECT_EQ(GlobalSetting, nullptr);
        EXPECT_EQ(GlobalSkin, nullptr);
        EXPECT_EQ(GlobalDriveList, nullptr);
    }
    const QByteArray ini = env.t.readFile("user/korvandel.ini");
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(ini.constData()), ini.size() / 2);
    EXPECT_TRUE(text.contains("lastpath1=" + env.t.filePath("left"))) << text.left(400).toStdString();
    EXPECT_TRUE(QFileInfo(env.t.filePath("user/shortcut.ini")).isFile());
    EXPECT_TRUE(QFileInfo(env.t.filePath("user/treedata")).isDir());
    EXPECT_TRUE(QDir(env.t.filePath("home/.config")).isEmpty());
}

// A first start writes the file of the key bindings in force once the window has been
// painted, not while it is made (the file's sync to the disk would hold up the first frame);
// at the latest before the first key is handled, or when a window never shown is closed.
TEST(MainWindow, AFirstStartWritesTheBindingsFileOnceTheWindowIsPainted)
{
    enum Then { Painted, KeyPressed, Closed };
    for (Then then : {Painted, KeyPressed, Closed}) {
        MainWindowEnv env;
        const QString file = env.t.filePath("user/shortcut.ini");
        auto w = std::make_unique<TfMain>(env.args(), KORV_DATA_DIR);
        EXPECT_FALSE(QFileInfo::exists(file)) << then;
        if (then == Painted) {
            w->show();
            EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(file); })) << then;
        } else if (then == KeyPressed) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QCoreApplication::sendEvent(w->GetView(0)->FListView, &key);
            EXPECT_TRUE(QFileInfo::exists(file)) << then;
        } else {
            w.reset();
            EXPECT_TRUE(QFileInfo::exists(file)) << then;
        }
        TKRShortCutList read;
        bool missing = true;
        ASSERT_EQ(read.Load(file, missing), 0u) << then;
        EXPECT_FALSE(missing);
        EXPECT_EQ(read.Entries, TKRShortCutList().Entries) << then;
    }
}

TEST(MainWindow, MissingUserDirEndsWithoutWritingAnything)
{
    MainWindowEnv env;
    TfMain w({"/userdir:" + env.t.filePath("nowhere")}, KORV_DATA_DIR);
    EXPECT_TRUE(w.QuitAtStart());
    ASSERT_FALSE(w.StartUpProblems().isEmpty());
    EXPECT_TRUE(w.StartUpProblems().first().contains(env.t.filePath("nowhere")));
    EXPECT_EQ(GlobalSetting, nullptr);
    EXPECT_FALSE(QFileInfo::exists(env.t.filePath("nowhere")));
    EXPECT_TRUE(QDir(env.t.filePath("home/.config")).isEmpty());
}

// The fonts looked up on a worker at the start are read from the font database, which goes
// with the application object: a lookup still waiting for a worker when the window goes must
// not run after it.  The workers are kept busy until the application object is gone (in a
// process of its own, which ends the way the program does).
TEST(MainWindow, TheStartsFontLookupNeverOutlivesTheWindow)
{
    if (qEnvironmentVariableIsSet("KORV_TEST_FONT_CHILD")) {
        MainWindowEnv env;
        QThreadPool* pool = QThreadPool::globalInstance();
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            pool->start([] {
                QElapsedTimer t;
                t.start();
                while (QCoreApplication::instance() && t.elapsed() < 5000)
                    QThread::msleep(2);
            });
        TfMain w({"/userdir:" + env.t.filePath("nowhere")}, KORV_DATA_DIR);
        EXPECT_TRUE(w.QuitAtStart());
        return;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KORV_TEST_FONT_CHILD", "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=MainWindow.TheStartsFontLookupNeverOutlivesTheWindow"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
}

// The boxes of the start name folders as they are written, never read as rich text: the list
// of what could not be read, and the user-data folder that ends the start.
TEST(MainWindow, TheStartUpBoxesShowNamesAsWritten)
{
    MainWindowEnv env;
    const TMessageBoxHook hook = SetMessageBoxHook(nullptr); // the program's own boxes
    {
        const QString gone = env.t.filePath("<b>gone</b> <i>x");
        TfMain w(QStringList(env.args()) << "/dir2:" + gone, KORV_DATA_DIR);
        ASSERT_TRUE(w.StartFolderNotes().join('\n').contains(gone));
        w.show();
        QMessageBox* box = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (box = w.findChild<QMessageBox*>("StartUpProblems")) != nullptr; }));
        int naming = 0;
        for (QLabel* l : box->findChildren<QLabel*>())
            if (l->text().contains(gone)) {
                ++naming;
                EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->objectName().toStdString();
            }
        EXPECT_EQ(naming, 1);
        box->close();
    }
    const QString nowhere = env.t.filePath("<b>no</b>where");
    QString said;
    Qt::TextFormat format = Qt::AutoText;
    WhenModal<QMessageBox>([&](QMessageBox* m) {
        said = m->text();
        format = m->textFormat();
        m->button(QMessageBox::Ok)->click();
    });
    TfMain quits({"/userdir:" + nowhere}, KORV_DATA_DIR);
    SetMessageBoxHook(hook);
    EXPECT_TRUE(quits.QuitAtStart());
    EXPECT_TRUE(said.contains(nowhere)) << said.toStdString();
    EXPECT_EQ(format, Qt::PlainText);
}

// A start folder that is not there leaves the pane on its usual folder, and the box says just
// that: nothing of the settings was put aside for it.
TEST(MainWindow, AMissingStartFolderOpensTheUsualOneAndSaysSo)
{
    MainWindowEnv env;
    env.t.createDir("usual");
    {
        TfMain first({"/userdir:" + env.t.filePath("user"), "/dir1:" + env.t.filePath("usual")}, KORV_DATA_DIR);
        first.show();
        waitListed(first);
    }
    env.boxes.clear();
    const QString gone = env.t.filePath("gone");
    TfMain w({"/userdir:" + env.t.filePath("user"), "/dir1:" + gone}, KORV_DATA_DIR);
    w.show();
    waitListed(w);
    EXPECT_EQ(currentPath(w, 0), env.t.filePath("usual"));
    ASSERT_TRUE(WaitUntil([&] { return !env.boxes.isEmpty(); }));
    EXPECT_EQ(env.boxes, QStringList{"\"" + gone + "\"\n" + QString::fromLocal8Bit(std::strerror(ENOENT))
                                     + "\nThe pane opened its usual folder."});
    EXPECT_TRUE(w.StartUpProblems().isEmpty()) << w.StartUpProblems().join('\n').toStdString();
}

// The bar's Ctrl or Alt layer lasts while the key is held: let go in a window its key opened
// (Ctrl+F12), or with the window left behind, the bar shows the function keys again.
TEST(MainWindow, TheFunctionBarLeavesItsModifierLayerWhenTheKeyIsLetGoElsewhere)
{
    MainWindowEnv env;
    auto w = env.openWindow();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    TKRCustomFileListView* list = w->GetView(0)->FListView;
    list->setFocus();
    const QStringList plain = w->bbFunctions->Items();
    QTest::keyPress(list, Qt::Key_Control, Qt::ControlModifier);
    ASSERT_TRUE(w->bbFunctions->Items().first().startsWith("Z=")) << w->bbFunctions->Items().join('|').toStdString();
    bool opened = false;
    QStringList behind; // the bar behind the open window, Ctrl let go in it
    WhenModal<QDialog>([&](QDialog* d) {
        opened = true;
        QTest::keyRelease(d, Qt::Key_Control);
        behind = w->bbFunctions->Items();
        d->reject();
    });
    QTest::keyPress(list, Qt::Key_F12, Qt::ControlModifier);
    ASSERT_TRUE(opened);
    EXPECT_EQ(behind, plain);
    EXPECT_EQ(w->bbFunctions->Items(), plain);

    QTest::keyPress(list, Qt::Key_Alt, Qt::AltModifier);
    ASSERT_TRUE(w->bbFunctions->Items().first().startsWith("C=")) << w->bbFunctions->Items().join('|').toStdString();
    QEvent left(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(w.get(), &left);
    EXPECT_EQ(w->bbFunctions->Items(), plain);
}

// A menu title is lit while the mouse is over it or its menu is open: a menu closed with the
// mouse elsewhere leaves no title lit.
TEST(MainWindow, AClosedMenuLeavesItsTitleUnlit)
{
    MainWindowEnv env;
    auto w = env.openWindow();
    TKRMainMenuBar* bar = w->tbMainMenu;
    const QPoint over = bar->ButtonRect(1).center();
    QCursor::setPos(bar->mapToGlobal(over));
    QMouseEvent move(QEvent::MouseMove, QPointF(over), QPointF(bar->mapToGlobal(over)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &move);
    ASSERT_EQ(bar->HotButton(), 1);
    bar->DropDown(1);
    QMenu* menu = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
    // Under X11 the bar is told nothing of the mouse while the menu holds it (no leave, as the
    // test platform would send): the title stays as the mouse left it.
    QCoreApplication::sendEvent(bar, &move);
    ASSERT_EQ(bar->HotButton(), 1);
    QCursor::setPos(w->GetView(0)->FListView->mapToGlobal(QPoint(20, 40)));
    menu->hide();
    EXPECT_EQ(bar->HotButton(), -1);
}

TEST(MainWindow, CorruptFilesStartWithDefaultsAndSaySo)
{
    MainWindowEnv env;
    env.t.createFileWithContent("user/toolbar.xml", "<toolbar><button");
    QStringList args = env.args();
    args << "/dir2:" + env.t.filePath("gone");
    TfMain w(args, KORV_DATA_DIR);
    ASSERT_FALSE(w.QuitAtStart());
    EXPECT_EQ(w.FToolBar->ButtonCount(), 0);
    EXPECT_TRUE(w.StartUpProblems().join('\n').contains("toolbar.xml")) << w.StartUpProblems().join('\n').toStdString();
    EXPECT_TRUE(w.StartFolderNotes().join('\n').contains(env.t.filePath("gone")));
    ASSERT_EQ(w.FViewCount, 2);
    EXPECT_NE(currentPath(w, 1), env.t.filePath("gone"));
}

// A relative folder on the command line is taken from the working folder, also when the
// working folder's name is not valid UTF-8.
TEST(MainWindow, RelativeCommandLineFoldersStartFromTheWorkingFolder)
{
    MainWindowEnv env;
    const QByteArray work = platform::EncodeName(env.t.path()) + "/w\xE9";
    ASSERT_EQ(::mkdir(work.constData(), 0755), 0);
    ASSERT_EQ(::mkdir((work + "/here").constData(), 0755), 0);
    const QString before = platform::CurrentFolder();
    ASSERT_EQ(::chdir(work.constData()), 0);
    {
        TfMain w({"/userdir:" + env.t.filePath("user"), "/dir1:here", "/dir2:" + env.t.filePath("right")}, KORV_DATA_DIR);
        EXPECT_EQ(::chdir(platform::EncodeName(before).constData()), 0);
        ASSERT_FALSE(w.QuitAtStart());
        EXPECT_EQ(currentPath(w, 0), platform::DecodeName(work + "/here"));
        EXPECT_EQ(w.StartUpProblems(), QStringList());
    }
    ::rmdir((work + "/here").constData());
    ::rmdir(work.constData());
}

// A pane given a folder on the command line reads that one only, in the window's colours
// (the program's shipped ones when the user has none): no read of its usual start folder
// comes first, so there is no way back to a folder it never showed.
TEST(MainWindow, ACommandLineFolderIsTheOnlyOneReadAndHasTheWindowsColours)
{
    MainWindowEnv env;
    const QDir data(QStringLiteral(KORV_DATA_DIR));
    env.t.createDir("prog/default");
    for (const QString& entry : data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (entry != u"default")
            QFile::link(data.filePath(entry), env.t.filePath("prog/" + entry));
    for (const char* f : {"korvandel.ini", "toolbar.xml", "treeexcludes.ini"})
        QFile::copy(data.filePath(QStringLiteral("default/") + f), env.t.filePath(QStringLiteral("prog/default/") + f));
    env.t.createFileWithContent("prog/default/korvandel.col", "[KORVANDELCOLOR5]\nKRFORE=000000\n[Ext]\ntxt=FF0000\n");
    env.t.createFile("left/a.txt", 3);
    env.t.createFile("right/b.txt", 3);
    TfMain w(env.args(), env.t.filePath("prog"));
    ASSERT_FALSE(w.QuitAtStart());
    w.show();
    waitListed(w);
    for (int pane = 0; pane < 2; ++pane) {
        TKorvandelView* v = w.GetView(pane);
        ASSERT_NE(v, nullptr);
        EXPECT_FALSE(v->FHistory->CanBack()) << pane;
        EXPECT_EQ(v->FHistory->LastIndex(), 0) << pane;
        TKRFileList* list = v->FListView->FileList();
        const int i = list->IndexOfName(pane == 0 ? QStringLiteral("a.txt") : QStringLiteral("b.txt"));
        ASSERT_GE(i, 0) << pane;
        const TColor txt = v->FListView->ColorMap()->GetExtension(u"txt");
        EXPECT_NE(txt, v->FListView->ColorMap()->GetBasic(KRFORE));
        EXPECT_EQ(list->GetItems(i)->Color, txt) << pane;
    }
    EXPECT_EQ(currentPath(w, 0), env.t.filePath("left"));
    EXPECT_EQ(currentPath(w, 1), env.t.filePath("right"));
}

TEST(MainWindow, SinglePaneOptionOverridesTheSetting)
{
    MainWindowEnv env;
    QStringList args = env.args();
    args << "/pane:SINGLE";
    TfMain w(args, KORV_DATA_DIR);
    EXPECT_EQ(w.FViewCount, 1);
    EXPECT_FALSE(GlobalSetting->DualView);
    w.SetDualPane(true);
    EXPECT_EQ(w.FViewCount, 2);
}

// Which of menu item, key binding and list a key ends at.
TEST(MainWindow, KeysGoToMenusThenBindingsThenTheList)
{
    MainWindowEnv env;
    env.t.createFile("left/a.txt", 1);
    env.t.createFile("left/b.txt", 1);
    env.t.createDir("left/sub");
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKRFileListView* list = w.GetView(0)->FListView;
    w.FActiveView = w.GetView(0);
    const TShortCut ctrlJ = ShortCut('J', ssCtrl);
    const TShortCut ctrlK = ShortCut('K', ssCtrl | ssShift);

    // A key bound to an internal command runs it: the panes exchange their folders.
    w.FShortCutList->SetShortCut("ExchangePath", ctrlJ);
    pressKey(list, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(currentPath(w, 0), env.t.filePath("right"));
    EXPECT_EQ(currentPath(w, 1), env.t.filePath("left"));

    // The same key on a menu item as well: the menu is served first.
    w.FShortCutList->SetShortCut("miDualView", ctrlJ);
    w.SaveAndApplyShortcuts();
    pressKey(list, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(w.FViewCount, 1);
    EXPECT_EQ(currentPath(w, 0), env.t.filePath("right"));
    EXPECT_TRUE(w.MenuItem("miDualView")->text().endsWith("\tCtrl+J")) << w.MenuItem("miDualView")->text().toStdString();

    // A binding to a name that is no command leaves the key to the list.
    w.FShortCutList->SetShortCut("ExchangePath", 0);
    w.FShortCutList->Entries << "NoSuchCommand=Ctrl+Shift+K";
    w.SaveAndApplyShortcuts();
    list = w.GetView(0)->FListView;
    ASSERT_TRUE(w.GetView(0)->GoToFolder(env.t.filePath("left")));
    EXPECT_TRUE(WaitForPane(w.GetView(0)));
    EXPECT_EQ(w.FShortCutList->FindCommandByShortCut(ctrlK), "NoSuchCommand");
    pressKey(list, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(currentPath(w, 0), env.t.filePath("left"));

    // An unbound key reaches the list.
    TKRFileItem* before = list->ItemFocused();
    pressKey(list, Qt::Key_Down);
    EXPECT_NE(list->ItemFocused(), before);

    // Backspace goes to the parent, except while a quick-search text is typed.
    list->WMChar(u'b', false);
    ASSERT_EQ(list->SearchText(), "b");
    pressKey(list, Qt::Key_Backspace, Qt::NoModifier, "\b");
    EXPECT_EQ(currentPath(w, 0), env.t.filePath("left"));
    EXPECT_EQ(list->SearchText(), "");
    pressKey(list, Qt::Key_Backspace, Qt::NoModifier, "\b");
    EXPECT_EQ(currentPath(w, 0), env.t.path());

    // With the address edit focused nothing is dispatched.
    w.SetShortcutsOff(true);
    pressKey(list, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(w.FViewCount, 1);
    w.SetShortcutsOff(false);
    pressKey(list, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(w.FViewCount, 2);

    // The mouse's back and forward buttons walk the active pane's history.
    w.FActiveView = w.GetView(0);
    const QString pathBefore = currentPath(w, 0);
    ASSERT_TRUE(w.GetView(0)->GoToFolder(env.t.filePath("left/sub")));
    EXPECT_TRUE(WaitForPane(w.GetView(0)));
    for (Qt::MouseButton b : {Qt::BackButton, Qt::ForwardButton}) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), b, b, Qt::NoModifier);
        QCoreApplication::sendEvent(w.GetView(0)->FListView, &press);
        EXPECT_EQ(currentPath(w, 0), b == Qt::BackButton ? pathBefore : env.t.filePath("left/sub"));
    }

    // Alt and a menu-bar letter no binding takes opens that menu; it stays lit while open.
    pressKey(list, Qt::Key_W, Qt::AltModifier);
    EXPECT_EQ(w.FHotMenuIndex, 3);
    EXPECT_TRUE(w.FMainMenus[3]->isVisible());
    w.FMainMenus[3]->hide();
    EXPECT_EQ(w.FHotMenuIndex, -1);
    w.close();
}

TEST(MainWindow, ExternalCommandGetsEachSelectedNameAsOneArgument)
{
    MainWindowEnv env;
    const QStringList hostile = {"a \"b\".txt", "x;y $(PATH2)", "$HOME", "c d", "!.! %p"};
    for (const QString& n : hostile)
        env.t.createFile("left/" + n, 1);
    const QString out = env.t.filePath("argv.out");
    const QString script = env.t.createFileWithContent(
        "args.sh", QByteArray("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$KORV_ARGV_OUT.tmp\"\n"
                              "mv \"$KORV_ARGV_OUT.tmp\" \"$KORV_ARGV_OUT\"\n"));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("KORV_ARGV_OUT", QFile::encodeName(out));

    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* left = w.GetView(0);
    w.FActiveView = left;
    TKRFileList* list = left->FListView->FileList();
    for (int i = 0; i < list->Count(); ++i)
        if (hostile.contains(list->Items(i)->GetFileName()))
            left->FListView->Select(i, true);

    struct Case {
        QString arguments;
        QStringList expected;
    };
    QStringList selected;
    for (const QString& n : left->FListView->SelectedFiles()->NameList())
        selected << env.t.filePath("left/" + n);
    ASSERT_EQ(selected.size(), hostile.size());
    for (int i = 0; i < list->Count(); ++i)
        if (list->Items(i)->GetFileName() == "c d")
            left->FListView->SetItemFocused(list->Items(i));
    const Case cases[] = {
        {"$(SELECTED)", selected},
        {"-o $(PATH2) !.!", {"-o", env.t.filePath("right") + "/", "c d"}},
    };
    for (const Case& c : cases) {
        QFile::remove(out);
        w.ExecuteCommand("\"" + script + "\" " + c.arguments, false);
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(out); })) << c.arguments.toStdString();
        QStringList got = QString::fromUtf8(env.t.readFile("argv.out")).split('\n');
        got.removeLast();
        EXPECT_EQ(got, c.expected) << c.arguments.toStdString();
    }
    qunsetenv("KORV_ARGV_OUT");

    // A folder as the program opens it in the active pane; an unforced "*" command does nothing.
    w.ExecuteCommand(env.t.filePath("right") + " ignored", false);
    EXPECT_EQ(currentPath(w, 0), env.t.filePath("right"));
    w.ExecuteCommand("*GoToParent", false);
    EXPECT_EQ(currentPath(w, 0), env.t.filePath("right"));
    w.ExecuteCommand("#gotoPARENT:whatever", false);
    EXPECT_EQ(currentPath(w, 0), env.t.path());
    w.close();
}

TEST(MainWindow, PaneWidthArithmetic)
{
    EXPECT_EQ(PaneWidthFromPercent(801, 50), 400);
    const std::array<int, 2> p = PanePercents(300, 900);
    EXPECT_EQ(p[0], 33);
    EXPECT_EQ(p[0] + p[1], 100);
    EXPECT_EQ(ClampPaneWidth(20, 800), 100);
    EXPECT_EQ(ClampPaneWidth(780, 800), 700);
    EXPECT_EQ(ClampPaneWidth(400, 800), 400);
    // Two right-aligned buttons keep their order and end at the right margin.
    const QList<int> x = LayoutToolbarButtons({{32, false}, {15, false}, {32, true}, {32, true}}, 500, 4, 6);
    EXPECT_EQ(x, (QList<int>{4, 40, 500 - 6 - 72, 500 - 6 - 36}));
}

TEST(MainWindow, MenuCaptionsSplitIntoPrefixLabelAndShortcut)
{
    struct Case {
        QString caption, prefix, label, shortcut;
    } const cases[] = {
        {"&Q. Open/Execute\\tEnter", "&Q.", "Open/Execute", "Enter"},
        {"&1. black", "&1.", "black", ""},
        {"Work Folder &1", "", "Work Folder &1", ""},
        {"&D. Dual Pane\tCtrl+J", "&D.", "Dual Pane", "Ctrl+J"},
    };
    for (const Case& c : cases) {
        const TKRMenuCaption m = SplitMenuCaption(c.caption);
        EXPECT_EQ(m.Prefix, c.prefix) << c.caption.toStdString();
        EXPECT_EQ(m.Label, c.label) << c.caption.toStdString();
        EXPECT_EQ(m.Shortcut, c.shortcut) << c.caption.toStdString();
    }
}

TEST(MainWindow, SecondInstanceEndsSilentlyWhileRunOnceIsOn)
{
    MainWindowEnv env;
    const QString run = env.t.createDir("run");
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
    {
        TKorvandelSetting s(env.t.filePath("user"));
        s.RunOnce = true;
        ASSERT_TRUE(s.SaveSettings(sfIni).isEmpty());
    }
    {
        // The first instance holds the lock.
        std::unique_ptr<QLockFile> first = AcquireSingleInstanceLock();
        ASSERT_TRUE(first);
        TfMain second(env.args(), KORV_DATA_DIR);
        EXPECT_TRUE(second.QuitAtStart());
        EXPECT_TRUE(second.StartUpProblems().isEmpty());
    }
    EXPECT_EQ(GlobalSetting, nullptr);
    {
        TfMain alone(env.args(), KORV_DATA_DIR);
        EXPECT_FALSE(alone.QuitAtStart());
        // While it runs, the lock is taken.
        EXPECT_FALSE(AcquireSingleInstanceLock());
    }
    EXPECT_TRUE(AcquireSingleInstanceLock());
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

TEST(MainWindow, FunctionBarHintsRunTheirCommandsForced)
{
    MainWindowEnv env;
    env.t.createFile("left/a.txt", 1);
    env.t.createFile("left/b.txt", 1);
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    w.FActiveView = w.GetView(0);
    GlobalSetting->FuncKeys[3] = "[Up]#GoToParent";
    w.FillFunctionBar();
    EXPECT_TRUE(w.FFunctionBarText.contains("F5=Up")) << w.FFunctionBarText.toStdString();
    // F5 from the list (slot 3) and the bar's F5 cell run the same command.
    w.RunFunctionKey(3);
    EXPECT_EQ(currentPath(w, 0), env.t.path());
    ASSERT_TRUE(w.GetView(0)->GoToFolder(env.t.filePath("left")));
    EXPECT_TRUE(WaitForPane(w.GetView(0)));
    w.ShowKeyHint(1);
    EXPECT_TRUE(w.bbFunctions->Items().first().startsWith("C=")) << w.bbFunctions->Items().join('|').toStdString();
    // The Alt hint's sixth cell selects all.
    w.bbFunctions->OnClick(w.bbFunctions, 5);
    EXPECT_EQ(w.GetView(0)->FListView->GetSelCount(), 2);
    EXPECT_EQ(w.bbFunctions->Items().join('\n'), w.FFunctionBarText);
    w.close();
}

// An empty user-data folder: the shipped toolbar, the template's function keys, no warning; a
// control is enabled exactly when its command has a handler and can run.
TEST(MainWindow, FreshStartHasTheShippedToolbarAndLabelledFunctionKeysWithoutWarning)
{
    MainWindowEnv env;
    env.t.createFile("left/a.txt", 1);
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.StartUpProblems().isEmpty()) << w.StartUpProblems().join('\n').toStdString();
    EXPECT_TRUE(env.boxes.isEmpty()) << env.boxes.join('\n').toStdString();

    EXPECT_EQ(w.bbFunctions->Items(), QStringList({"F2=Rename", "F3=View", "F4=Edit", "F5=Copy", "F6=Move",
                                                   "F7=New Folder", "F8=Delete"}));
    // With a file under the cursor every built command has something to act on (once the
    // pane's background read has brought the file).
    waitListed(w);
    w.FActiveView = w.GetView(0);
    w.GetView(0)->FListView->SetItemIndex(w.GetView(0)->FListView->FileList()->IndexOfName(QStringLiteral("a.txt")));
    QCoreApplication::processEvents();
    for (int slot = 0; slot < 7; ++slot) {
        const QString command = GlobalSetting->GetFuncKeyCommand(slot);
        ASSERT_TRUE(command.startsWith('#')) << slot;
        EXPECT_EQ(w.bbFunctions->ItemEnabled(slot), InternalCommandBuilt(InternalCommandIndex(command.mid(1))))
            << command.toStdString();
    }
    EXPECT_TRUE(w.bbFunctions->ItemEnabled(0)); // Rename
    EXPECT_TRUE(w.bbFunctions->ItemEnabled(3));

    ASSERT_GT(w.FToolBar->ButtonCount(), 10);
    int disabled = 0;
    for (int i = 0; i < w.FToolBar->ButtonCount(); ++i) {
        TKRToolButton* b = w.FToolBar->GetButton(i);
        if (b->Info->Type != tbtInternalCommand)
            continue;
        const int id = InternalCommandIndex(b->Info->Command);
        const TKRStringHistory& h = *w.GetView(0)->FHistory;
        const bool expected = InternalCommandBuilt(id) && (id != 45 || h.CanBack()) && (id != 46 || h.CanForward());
        EXPECT_EQ(b->isEnabled(), expected) << b->Info->Command.toStdString();
        disabled += expected ? 0 : 1;
    }
    EXPECT_GE(disabled, 2); // Back and Forward at least: a fresh start has nowhere to go back to

    // A disabled key and a binding to a command that has nothing to act on reach nothing: no
    // command, no box, and not the list either.
    TKRFileListView* list = w.GetView(0)->FListView;
    list->setFocus();
    w.FActiveView = w.GetView(0);
    list->SetItemIndex(0); // "..": nothing to rename
    QCoreApplication::processEvents();
    w.FShortCutList->Entries << "Properties=Down";
    ASSERT_EQ(w.FShortCutList->FindCommandByShortCut(ShortCut(VK_DOWN, 0)), "Properties");
    TKRFileItem* focused = list->ItemFocused();
    pressKey(list, Qt::Key_Down);
    EXPECT_EQ(list->ItemFocused(), focused);
    GlobalSetting->FuncKeys[0] = QStringLiteral("#Properties"); // nothing to show on ".."
    w.UpdateCommandStates();
    w.RunFunctionKey(0);
    w.bbFunctions->OnClick(w.bbFunctions, 0);
    EXPECT_TRUE(env.boxes.isEmpty()) << env.boxes.join('\n').toStdString();
    w.close();
}

// Whether the toolbar button of a command is enabled; a command without a button fails.
static bool toolbarButtonEnabled(TfMain& w, const char* command)
{
    for (int i = 0; i < w.FToolBar->ButtonCount(); ++i)
        if (w.FToolBar->GetButton(i)->Info->Command.compare(QLatin1String(command), Qt::CaseInsensitive) == 0)
            return w.FToolBar->GetButton(i)->isEnabled();
    ADD_FAILURE() << command << " has no toolbar button";
    return false;
}

// The enabled states follow what the commands would act on, the kind of pane and the other
// pane, in menus, toolbar, function-key bar and pane buttons alike, as soon as it changes.
TEST(MainWindow, CommandStatesFollowTheCursorTheMarksAndThePanes)
{
    MainWindowEnv env;
    env.t.createFile("left/a.txt", 1);
    env.t.createFile("left/b.txt", 1);
    env.t.createDir("left/sub");
    ASSERT_TRUE(zipLeftFile(env, "a.txt"));
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    TKRFileListView* list = v->FListView;
    auto focus = [&](const QString& name) {
        list->SetItemIndex(list->FileList()->IndexOfName(name));
        QCoreApplication::processEvents();
    };
    auto toolbar = [&](const char* command) { return toolbarButtonEnabled(w, command); };
    // F3 View (slot 1), F5 Copy (slot 3), F8 Delete (slot 6).
    const struct {
        const char* focused;
        const char* marked;
        bool copy, view, rename;
    } cases[] = {
        {"..", nullptr, false, false, false},
        {"a.txt", nullptr, true, true, true},
        {"sub", nullptr, true, false, true},
        {"..", "b.txt", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.focused) + (c.marked ? std::string(" + ") + c.marked : std::string()));
        list->ClearSelection();
        if (c.marked) {
            focus(QString::fromLatin1(c.marked));
            w.ExecuteInternalCommand("Select", {});
        }
        focus(QString::fromLatin1(c.focused));
        EXPECT_EQ(w.MenuItem("miCopyTo")->isEnabled(), c.copy);
        EXPECT_EQ(w.MenuItem("mipDelete")->isEnabled(), c.copy);
        EXPECT_EQ(w.MenuItem("miCopyFullPath")->isEnabled(), c.copy);
        EXPECT_EQ(toolbar("CopyTo"), c.copy);
        EXPECT_EQ(w.bbFunctions->ItemEnabled(3), c.copy);
        EXPECT_EQ(w.bbFunctions->ItemEnabled(6), c.copy);
        EXPECT_EQ(w.bCopyToRight->isEnabled(), c.copy);
        EXPECT_FALSE(w.bCopyToLeft->isEnabled()); // the right pane has nothing chosen
        EXPECT_EQ(w.bbFunctions->ItemEnabled(1), c.view);
        EXPECT_EQ(w.MenuItem("miRename")->isEnabled(), c.rename);
        EXPECT_EQ(w.bbFunctions->ItemEnabled(0), c.rename);
        EXPECT_EQ(w.MenuItem("mipDescription")->isEnabled(), c.rename);
        EXPECT_TRUE(w.MenuItem("miClearDescriptions")->isEnabled());
    }
    list->ClearSelection();

    // Inside an archive: copying out works (it extracts), also by the arrow to the other pane;
    // viewing works on a copy of the entry; renaming and new folders do not.
    ASSERT_TRUE(v->EnterArchive(env.t.filePath("left/c.zip")));
    EXPECT_TRUE(WaitForPane(v));
    QCoreApplication::processEvents();
    focus("a.txt");
    EXPECT_TRUE(w.MenuItem("miCopyTo")->isEnabled());
    EXPECT_TRUE(w.bbFunctions->ItemEnabled(3));
    EXPECT_TRUE(w.bCopyToRight->isEnabled());
    EXPECT_FALSE(w.MenuItem("miRename")->isEnabled());
    EXPECT_FALSE(w.MenuItem("miDescription")->isEnabled());
    EXPECT_FALSE(w.MenuItem("miClearDescriptions")->isEnabled());
    EXPECT_FALSE(w.MenuItem("miNewFolder")->isEnabled());
    EXPECT_TRUE(w.bbFunctions->ItemEnabled(1)); // View opens an extracted copy
    EXPECT_FALSE(w.MenuItem("miArcExtractToCurr")->isEnabled());

    // One pane: nothing to copy to the other.
    w.SetDualPane(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.bCopyToRight && w.bCopyToRight->isVisible() && w.bCopyToRight->isEnabled());
    EXPECT_FALSE(w.CommandAvailable("CopyToRight", true));
    EXPECT_TRUE(w.CommandAvailable("CopyTo", true));
    w.close();
}

// Controls whose command would do nothing where the cursor is are off there: the tree window
// for a local folder only, parameters for a folder or a local file, the desktop's menu for
// chosen entries or a drive, and setting a work folder (also by an unset button) from a local
// pane only.
TEST(MainWindow, ControlsThatWouldDoNothingHereAreOff)
{
    MainWindowEnv env;
    env.t.createFile("left/a.txt", 1);
    env.t.createDir("left/sub");
    ASSERT_TRUE(zipLeftFile(env, "a.txt"));
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    TKRFileListView* list = v->FListView;
    for (int i = 0; i < 5; ++i)
        GlobalSetting->SetWorkFolder(i, QString());
    GlobalSetting->SetWorkFolder(1, env.t.filePath("right"));
    ASSERT_TRUE(w.FWorkFolderButtons[0] && w.FWorkFolderButtons[1]);
    auto toolbar = [&](const char* command) { return toolbarButtonEnabled(w, command); };
    const struct {
        const char* where;
        const char* focused; // null: the first drive entry
        bool archive;
        bool tree, parameters, desktopMenu, setWorkFolder;
    } rows[] = {
        {"a local file", "a.txt", false, true, true, true, true},
        {"a local folder", "sub", false, true, true, true, true},
        {"..", "..", false, true, true, false, true},
        {"a drive entry", nullptr, false, true, false, true, true},
        {"a file in an archive", "a.txt", true, false, false, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.where);
        if (r.archive) {
            ASSERT_TRUE(v->EnterArchive(env.t.filePath("left/c.zip")));
            EXPECT_TRUE(WaitForPane(v));
        }
        QCoreApplication::processEvents();
        int index = -1;
        for (int i = 0; i < list->FileList()->Count() && index < 0; ++i)
            if (r.focused ? list->FileList()->GetItems(i)->GetFileName() == QLatin1String(r.focused)
                          : list->FileList()->GetItems(i)->Kind == fkDrive)
                index = i;
        ASSERT_GE(index, 0);
        list->SetItemIndex(index);
        QCoreApplication::processEvents();
        w.UpdateCommandStates();
        EXPECT_EQ(w.MenuItem("miFolderTree")->isEnabled(), r.tree);
        EXPECT_EQ(toolbar("FolderTree"), r.tree);
        EXPECT_EQ(w.MenuItem("miParameterOpen")->isEnabled(), r.parameters);
        EXPECT_EQ(w.MenuItem("mipExplorerMenu")->isEnabled(), r.desktopMenu);
        EXPECT_EQ(w.MenuItem("miWorkFolder1")->isEnabled(), r.setWorkFolder);
        EXPECT_EQ(w.FWorkFolderButtons[0]->isEnabled(), r.setWorkFolder); // not set
        EXPECT_TRUE(w.FWorkFolderButtons[1]->isEnabled());                // set: it goes there
    }
    w.close();
}

// An extraction's conflict question shows where the entry comes from as the copy's shows the
// source: the archive and the folder inside it, with the size and time the archive holds. Under
// it the window takes no keys, yet its bars are drawn as before the job, not greyed. After it
// (the question and the progress window took the window's focus away), the keys reach the pane
// again.
TEST(MainWindow, ThePaneHasTheKeysAfterAnExtractionThatAsked)
{
    MainWindowEnv env;
    const QString entry = env.t.createFile("left/sub/a.txt", 1);
    const struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(entry).constData(), times, 0), 0);
    TKRArchive zip;
    zip.FFileName = env.t.filePath("left/c.zip");
    zip.FSourceFolder = env.t.filePath("left");
    zip.FSelection = QStringList{"sub"};
    zip.FOptions = 0x02; // with what the folder holds
    ASSERT_TRUE(zip.Compress()) << zip.CompressError().toStdString();
    env.t.createFile("right/sub/a.txt", 5);
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    TKRFileListView* list = v->FListView;
    list->SetItemIndex(list->FileList()->IndexOfName(u"c.zip"));
    list->setFocus();
    ASSERT_EQ(w.focusWidget(), list);
    QCoreApplication::processEvents();
    const TPaneBarLook look(v);
    ASSERT_GE(look.Bars.size(), 3);

    w.FArchiveCmds->AskDestination = [&](const QString&) { return env.t.filePath("right"); };
    int asked = 0;
    WhenModal<TfFileExists>([&](TfFileExists* d) {
        ++asked;
        EXPECT_EQ(d->lOrgDir->text(), env.t.filePath("right/sub") + "/");
        EXPECT_EQ(d->lNewDir->text(), env.t.filePath("left/c.zip") + "/sub/");
        TfeFileInfo stored;
        stored.Size = 1;
        stored.DisplayTime = QDateTime::fromSecsSinceEpoch(1600000000).toLocalTime();
        EXPECT_EQ(d->lNewFile->text(), FileExistsSideText(stored, false));
        EXPECT_EQ(QStringList(), look.Changed()); // the bars drawn otherwise
        const int focused = list->ItemIndex();
        QTest::keyClick(w.windowHandle(), Qt::Key_Down);
        EXPECT_EQ(list->ItemIndex(), focused);
        d->btnOverwrite->click();
    });
    w.miArcExtractClick(0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(QFileInfo(env.t.filePath("right/sub/a.txt")).size(), 1); // overwritten: the job ran
    EXPECT_EQ(w.focusWidget(), list);
    w.close();
}

// Enter on a file inside an archive opens its checked copy through the program's opener, as a
// local file is opened; when nothing opens it, a box says so.
TEST(MainWindow, AFileInsideAnArchiveOpensThroughTheProgramsOpener)
{
    MainWindowEnv env;
    env.t.createFileWithContent("left/a.txt", "inside");
    ASSERT_TRUE(zipLeftFile(env, "a.txt"));
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    ASSERT_TRUE(v->EnterArchive(env.t.filePath("left/c.zip")));
    EXPECT_TRUE(WaitForPane(v));
    QCoreApplication::processEvents();
    v->FListView->SetItemIndex(v->FListView->FileList()->IndexOfName(u"a.txt"));
    QList<QUrl> opened;
    bool opens = true;
    const quaneShell::OpenUrlHook oldHook = quaneShell::SetOpenUrlHook([&](const QUrl& u) {
        opened << u;
        return opens;
    });
    env.boxes.clear();
    pressKey(v->FListView, Qt::Key_Return, Qt::NoModifier, "\r");
    ASSERT_EQ(opened.size(), 1);
    QFile copy(opened[0].toLocalFile());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << opened[0].toString().toStdString();
    EXPECT_EQ(copy.readAll(), QByteArray("inside"));
    EXPECT_TRUE(env.boxes.isEmpty());
    opens = false;
    pressKey(v->FListView, Qt::Key_Return, Qt::NoModifier, "\r");
    ASSERT_EQ(env.boxes.size(), 1);
    EXPECT_TRUE(env.boxes[0].contains("could not be opened")) << env.boxes[0].toStdString();
    quaneShell::SetOpenUrlHook(oldHook);
    w.close();
}

// F3 on an entry kept apart for leading out of the destination is refused; the box names it as
// the list shows it.
TEST(MainWindow, ViewingAnEntryKeptApartNamesItAsListed)
{
    MainWindowEnv env;
    ASSERT_TRUE(WriteFixtureArchive(env.t.filePath("left/h.zip"), "zip", "", {{"../x.txt", "up"}}));
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    ASSERT_TRUE(v->EnterArchive(env.t.filePath("left/h.zip")));
    EXPECT_TRUE(WaitForPane(v));
    QCoreApplication::processEvents();
    const int marked = v->FListView->FileList()->IndexOfName(u"(unsafe) ../x.txt");
    ASSERT_GE(marked, 0);
    v->FListView->SetItemIndex(marked);
    env.boxes.clear();
    w.RunFunctionKey(1);
    ASSERT_EQ(env.boxes.size(), 1);
    EXPECT_EQ(env.boxes[0], QStringLiteral("\"(unsafe) ../x.txt\" could not be extracted from the archive: nothing was opened."));
    EXPECT_EQ(FilesBelow(env.t.filePath("left")), QStringList{"h.zip"});
    w.close();
}

// At an archive's root each way up leaves the archive for its folder, the archive focused.
TEST(MainWindow, EveryWayUpLeavesAnArchiveAtItsRoot)
{
    MainWindowEnv env;
    env.t.createFile("left/a.txt", 1);
    ASSERT_TRUE(zipLeftFile(env, "a.txt"));
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    TKRToolButton* parentButton = nullptr;
    for (int i = 0; i < w.FToolBar->ButtonCount(); ++i)
        if (w.FToolBar->GetButton(i)->Info->Command == u"GoToParent")
            parentButton = w.FToolBar->GetButton(i);
    ASSERT_TRUE(parentButton);
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Backspace", [&] { pressKey(v->FListView, Qt::Key_Backspace, Qt::NoModifier, "\b"); }},
        {"menu", [&] { w.MenuItem("miToParent")->trigger(); }},
        {"toolbar", [&] { parentButton->Click(); }},
    };
    for (const auto& [name, goUp] : ways) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(v->EnterArchive(env.t.filePath("left/c.zip")));
        EXPECT_TRUE(WaitForPane(v));
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.MenuItem("miToParent")->isEnabled());
        goUp();
        EXPECT_EQ(v->LocationKind(), lkLocal);
        EXPECT_EQ(currentPath(w, 0), env.t.filePath("left"));
        ASSERT_TRUE(v->FListView->ItemFocused());
        EXPECT_EQ(v->FListView->ItemFocused()->GetFileName(), QStringLiteral("c.zip"));
    }
    w.close();
}

TEST(MainWindow, UnknownOrUnbuiltCommandIsReportedOnce)
{
    MainWindowEnv env;
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    QCoreApplication::processEvents();
    env.boxes.clear();
    for (int i = 0; i < 2; ++i) {
        w.ExecuteCommand("#NoSuchCommand", false);
        w.ExecuteCommand("#nosuchcommand:x", false);
        w.ExecuteCommand("#None", false);
    }
    ASSERT_EQ(env.boxes.size(), 1) << env.boxes.join("\n|").toStdString();
    EXPECT_TRUE(env.boxes[0].contains("NoSuchCommand")) << env.boxes[0].toStdString();
    // Every command without a handler says so once, through the executor's last branch.
    for (int id = 1; id < InternalCommandCount; ++id) {
        if (InternalCommandBuilt(id))
            continue;
        const qsizetype before = env.boxes.size();
        w.ExecuteInternalCommand(InternalCommandName(id), {});
        w.ExecuteInternalCommand(InternalCommandName(id), {});
        EXPECT_EQ(env.boxes.size(), before + 1) << InternalCommandName(id).toStdString();
    }
    w.close();
}

// Back, Forward and Go to Last Destination are enabled the moment there is somewhere to go,
// also after the Folder menu was opened while there was none.
TEST(MainWindow, HistoryAndLastDestinationControlsFollowAtOnce)
{
    MainWindowEnv env;
    env.t.createDir("left/sub");
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    QCoreApplication::processEvents();
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    TKRFileListView* list = v->FListView;
    list->setFocus();
    QAction* back = w.MenuItem("miHistoryBack");
    QAction* forward = w.MenuItem("miHistoryForward");
    QAction* lastDest = w.MenuItem("miToLastDest");
    // Back to the oldest folder the pane has seen: nowhere further back.
    while (v->FHistory->CanBack())
        pressKey(list, Qt::Key_Left, Qt::AltModifier);
    const QString oldest = currentPath(w, 0);
    emit w.FMainMenus[1]->aboutToShow();
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(lastDest->isEnabled());
    ASSERT_TRUE(w.FToolbarBackButton);
    EXPECT_FALSE(w.FToolbarBackButton->isEnabled());

    ASSERT_TRUE(v->GoToFolder(env.t.filePath("left/sub")));
    EXPECT_TRUE(WaitForPane(v));
    EXPECT_TRUE(back->isEnabled());
    EXPECT_TRUE(w.FToolbarBackButton->isEnabled());
    pressKey(list, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(currentPath(w, 0), oldest);
    EXPECT_FALSE(back->isEnabled());
    EXPECT_TRUE(forward->isEnabled());
    EXPECT_TRUE(w.FToolbarForwardButton->isEnabled());
    pressKey(list, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(currentPath(w, 0), env.t.filePath("left/sub"));

    w.FFileOps->SetLastDestination(env.t.filePath("right"));
    EXPECT_TRUE(lastDest->isEnabled());
    pressKey(list, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(currentPath(w, 0), env.t.filePath("right"));
    w.close();
}

TEST(MainWindow, ViewEditAndNewFolderRunFromTheirFunctionKeys)
{
    MainWindowEnv env;
    env.t.createFile("left/a.txt", 1);
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    v->FListView->SetItemIndex(v->FListView->FileList()->IndexOfName(u"a.txt"));

    // Without a viewer or editor of the user's the desktop's application opens the file.
    QList<QUrl> opened;
    const quaneShell::OpenUrlHook oldHook = quaneShell::SetOpenUrlHook([&](const QUrl& u) {
        opened << u;
        return true;
    });
    QStringList askedTypes;
    bool desktopHasOne = true;
    const quaneShell::DefaultAppHook oldAppHook = quaneShell::SetDefaultAppHook([&](const QString& mime) {
        askedTypes << mime;
        return desktopHasOne;
    });
    w.RunFunctionKey(1);
    w.RunFunctionKey(2);
    EXPECT_EQ(opened, QList<QUrl>(2, QUrl::fromLocalFile(env.t.filePath("left/a.txt"))));
    // A file the desktop does not open, whether it names no application for the type or the
    // one it names fails to start, gets one text, which says what to set.
    const struct {
        bool desktopHasOne;
        int slot;
        const char* verb;
        const char* what;
    } unopened[] = {{true, 1, "view", "a viewer"}, {false, 1, "view", "a viewer"},
                    {true, 2, "edit", "an editor"}, {false, 2, "edit", "an editor"}};
    quaneShell::SetOpenUrlHook([](const QUrl&) { return false; });
    for (const auto& c : unopened) {
        SCOPED_TRACE(testing::Message() << c.verb << (c.desktopHasOne ? ", the desktop's fails" : ", none"));
        desktopHasOne = c.desktopHasOne;
        env.boxes.clear();
        w.RunFunctionKey(c.slot);
        ASSERT_EQ(env.boxes.size(), 1);
        EXPECT_EQ(env.boxes[0], QStringLiteral("\"%1\" could not be opened: no program is set to %2 it, and the desktop "
                                               "could not open a file of type text/plain. Set %3 in Options.")
                                    .arg(env.t.filePath("left/a.txt"), c.verb, c.what));
    }
    EXPECT_TRUE(askedTypes.contains("text/plain"));
    // An executable file is viewed in the desktop's application, never started.
    const QString script = env.t.createFileWithContent("left/run.sh", "#!/bin/sh\ntouch \"$0.ran\"\n");
    ASSERT_EQ(::chmod(QFile::encodeName(script).constData(), 0755), 0);
    v->RefreshList(true, false);
    waitListed(w);
    v->FListView->SetItemIndex(v->FListView->FileList()->IndexOfName(u"run.sh"));
    desktopHasOne = true;
    quaneShell::SetOpenUrlHook([&](const QUrl& u) {
        opened << u;
        return true;
    });
    std::atomic<bool> started{false};
    const platform::StartObserver oldObserver = platform::SetStartObserver([&](const QString& program) {
        if (program == script)
            started = true;
    });
    w.RunFunctionKey(1);
    platform::SetStartObserver(oldObserver);
    EXPECT_EQ(opened.value(2), QUrl::fromLocalFile(script));
    EXPECT_FALSE(started);
    v->FListView->SetItemIndex(v->FListView->FileList()->IndexOfName(u"a.txt"));
    quaneShell::SetDefaultAppHook(oldAppHook);
    quaneShell::SetOpenUrlHook(oldHook);

    const struct {
        QString name;
        bool made;
    } cases[] = {{"10:30 notes?", true}, {"made", true}, {"a/b", false}, {"..", false}};
    for (const auto& c : cases) {
        env.boxes.clear();
        w.AskText = [&](const QString&, const QString&, QString& text) {
            EXPECT_FALSE(text.isEmpty()); // today's date is proposed
            text = c.name;
            return true;
        };
        w.RunFunctionKey(5);
        EXPECT_EQ(QFileInfo(env.t.filePath("left/" + c.name)).isDir() && c.name != "..", c.made) << c.name.toStdString();
        EXPECT_EQ(env.boxes.isEmpty(), c.made) << c.name.toStdString();
        if (!c.made) {
            EXPECT_TRUE(env.boxes.value(0).contains("\"/\"")) << env.boxes.value(0).toStdString();
        }
    }
    ASSERT_NE(v->FListView->ItemFocused(), nullptr);
    EXPECT_EQ(v->FListView->ItemFocused()->GetFileName(), "made");
    EXPECT_FALSE(QFileInfo::exists(env.t.filePath("left/a")));
    w.close();
}

// Every menu of the window: no two visible items share an accelerator letter, and each label and
// shortcut text fits the room the item was measured with.
TEST(MainWindow, MenuLabelsFitBesideTheShortcutColumnAndAcceleratorsAreUnique)
{
    MainWindowEnv env;
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    QCoreApplication::processEvents();
    QList<QMenu*> menus(w.FMainMenus.begin(), w.FMainMenus.end());
    menus << w.pmMain << w.pmVertBar;
    for (qsizetype m = 0; m < menus.size(); ++m) {
        QMenu* menu = menus[m];
        const QFontMetrics fm(menu->font());
        int tabWidth = 0;
        for (QAction* a : menu->actions()) {
            if (a->menu())
                menus << a->menu();
            const qsizetype tab = a->text().indexOf(u'\t');
            if (tab >= 0)
                tabWidth = std::max(tabWidth, fm.horizontalAdvance(a->text().mid(tab + 1)));
        }
        menu->adjustSize();
        QMap<QChar, QString> letters;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator() || !a->isVisible())
                continue;
            const QString name = menu->objectName() + "/" + a->objectName();
            const TKRMenuCaption c = SplitMenuCaption(a->text());
            const QString withLetter = c.Prefix.isEmpty() ? c.Label : c.Prefix;
            const qsizetype amp = withLetter.indexOf(u'&');
            if (amp >= 0 && amp + 1 < withLetter.size()) {
                const QChar letter = withLetter[amp + 1].toUpper();
                EXPECT_FALSE(letters.contains(letter)) << name.toStdString() << " and " << letters.value(letter).toStdString()
                                                       << " share &" << QString(letter).toStdString();
                letters.insert(letter, name);
            }
            QStyleOptionMenuItem opt;
            opt.font = menu->font();
            opt.text = a->text();
            opt.reservedShortcutWidth = tabWidth;
            opt.menuItemType = a->menu() ? QStyleOptionMenuItem::SubMenu : QStyleOptionMenuItem::Normal;
            opt.rect = menu->actionGeometry(a);
            opt.styleObject = menu; // as the menu's own option has it
            const TKRMenuItemLayout l = MenuItemLayout(opt);
            QString label = c.Label;
            label.remove(u'&');
            EXPECT_LE(fm.horizontalAdvance(label), l.Label.width()) << name.toStdString();
            EXPECT_LT(l.Label.right(), l.Column.left()) << name.toStdString();
            EXPECT_LE(fm.horizontalAdvance(c.Shortcut), l.Column.width() - 4) << name.toStdString();
        }
    }
    w.close();
}

TEST(MainWindow, LeftAndRightMoveBetweenTheOpenMenusOfTheMenuBar)
{
    MainWindowEnv env;
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    QCoreApplication::processEvents();
    const auto& m = w.FMainMenus;
    w.tbMainMenu->DropDown(3);
    ASSERT_TRUE(m[3]->isVisible());
    QTest::keyClick(m[3], Qt::Key_Right);
    EXPECT_FALSE(m[3]->isVisible());
    EXPECT_TRUE(m[4]->isVisible());
    QTest::keyClick(m[4], Qt::Key_Left);
    QTest::keyClick(m[3], Qt::Key_Left);
    EXPECT_TRUE(m[2]->isVisible());
    m[2]->hide();
    // The ends wrap around.
    w.tbMainMenu->DropDown(0);
    QTest::keyClick(m[0], Qt::Key_Left);
    EXPECT_TRUE(m[8]->isVisible());
    EXPECT_EQ(w.FHotMenuIndex, 8);
    m[8]->hide();
    w.close();
}

TEST(MainWindow, AMountAndUnmountReachBothPanesDriveEntries)
{
    MainWindowEnv env;
    const QString point = env.t.createDir("home/stick"); // below the home folder: shown as a place
    const QByteArray native = QFile::encodeName(point);
    TfMain w(env.args(), KORV_DATA_DIR);
    ASSERT_FALSE(w.QuitAtStart());
    w.show();
    auto hasDrive = [&](int pane) {
        TKRFileList* list = w.GetView(pane)->FListView->FileList();
        const int i = list->IndexOfName(point);
        return i >= 0 && list->Items(i)->Kind == fkDrive;
    };
    ASSERT_FALSE(hasDrive(0));
    if (::mount("korvtest", native.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting needs privileges this run does not have";
    const bool seen = waitFor([&] { return hasDrive(0) && hasDrive(1); });
    ::umount(native.constData());
    EXPECT_TRUE(seen);
    EXPECT_TRUE(waitFor([&] { return !hasDrive(0) && !hasDrive(1); }));
}

TEST(MainWindow, ARestartShowsTheSameView)
{
    MainWindowEnv env;
    env.t.createFile("right/b.txt", 3);
    {
        TfMain w(env.args(), KORV_DATA_DIR);
        ASSERT_FALSE(w.QuitAtStart());
        TKRFileListView* l = w.GetView(1)->FListView;
        l->SetListStyle(qlsDetails);
        l->SetCustomColCount(2);
        l->SetSortType(qfstTime);
        l->SetSortDescend(true);
        w.FActiveView = w.GetView(1);
        w.MenuItem("miShowHidden")->trigger();
        GlobalSetting->ViewWidth = {30, 70}; // where a drag of the splitter leaves them
        w.close();
    }
    TfMain again({"/userdir:" + env.t.filePath("user")}, KORV_DATA_DIR);
    ASSERT_FALSE(again.QuitAtStart());
    ASSERT_NE(again.GetView(1), nullptr);
    const TKRFileListView* l = again.GetView(1)->FListView;
    EXPECT_EQ(l->ListStyle(), qlsDetails);
    EXPECT_EQ(l->CustomColCount(), 2);
    EXPECT_EQ(l->GetSortType(), qfstTime);
    EXPECT_TRUE(l->GetSortDescend());
    EXPECT_EQ(currentPath(again, 1), env.t.filePath("right"));
    EXPECT_TRUE(again.GetView(1)->FAdapter->GetShowHidden());
    EXPECT_FALSE(again.GetView(0)->FAdapter->GetShowHidden());
    // The panes share the width as they did.
    again.show();
    QCoreApplication::processEvents();
    const double share = double(again.GetView(1)->width()) / (again.GetView(0)->width() + again.GetView(1)->width());
    EXPECT_NEAR(share, 0.70, 0.03);
}

// Ctrl+T opens a tab and Ctrl+W closes it; Close Tab is enabled only while the bar shows.
TEST(MainWindow, TheTabKeysOpenAndCloseTabs)
{
    MainWindowEnv env;
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    ASSERT_NE(v->FTabSet, nullptr);
    w.FActiveView = v;
    w.UpdateCommandStates();
    EXPECT_TRUE(w.CommandAvailable("NewTab", true));
    EXPECT_TRUE(w.MenuItem("miNewTab")->isEnabled());
    EXPECT_FALSE(w.CommandAvailable("CloseTab", true));
    pressKey(v->FListView, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(v->FTabSet->Tabs().size(), 2);
    EXPECT_TRUE(w.CommandAvailable("CloseTab", true));
    pressKey(v->FListView, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(v->FTabSet->Tabs().size(), 1);
    EXPECT_FALSE(w.CommandAvailable("CloseTab", true));
    w.close();
}

TEST(MainWindow, TabsAreSavedAndComeBack)
{
    MainWindowEnv env;
    env.t.createDir("left/sub");
    {
        TfMain w(env.args(), KORV_DATA_DIR);
        ASSERT_FALSE(w.QuitAtStart());
        TKorvandelView* v = w.GetView(0);
        ASSERT_NE(v->FTabSet, nullptr);
        v->NewTab();
        ASSERT_TRUE(v->GoToFolder(env.t.filePath("left/sub")));
        EXPECT_TRUE(WaitForPane(v));
        w.close();
    }
    TfMain again({"/userdir:" + env.t.filePath("user")}, KORV_DATA_DIR);
    TKorvandelView* v = again.GetView(0);
    ASSERT_NE(v->FTabSet, nullptr);
    EXPECT_EQ(v->TabLines(), (QStringList{"left\t" + env.t.filePath("left"), "sub\t" + env.t.filePath("left/sub")}));
    EXPECT_EQ(v->FTabSet->TabIndex(), 1);
}
