// Options and Shortcut Keys from the running window: the dialog's Apply and OK reach the window,
// the panes and the files at once, Cancel leaves them, and the single-instance rule is switched
// on and off with a second process started against it.
#include "controls/KRButtonBar.h"
#include "controls/KRFileColorMap.h"
#include "controls/KRFileListView.h"
#include "main/formMain.h"
#include "settings/Setting.h"
#include "settings/ShortCut.h"
#include "settings/formPreferences.h"
#include "settings/formShortcut.h"
#include "shell/Common.h"
#include "TestSupport.h"
#include "WindowWait.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// With a runtime folder of its own (the single-instance lock lives there).
struct OptionsEnv : TWindowTestEnv {
    QString run = t.createDir("run");
    EnvGuard runtime{"XDG_RUNTIME_DIR", QFile::encodeName(run)};
    OptionsEnv() { QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
};

// Runs `drive` on the options dialog once the menu item has opened it (it is modal).
bool withOptionsDialog(TfMain& w, const std::function<void(TfPreferences&)>& drive)
{
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TfPreferences*>(QApplication::activeModalWidget());
        if (!d)
            return;
        seen = true;
        drive(*d);
        if (d->isVisible())
            d->reject();
    });
    w.MenuItem(QStringLiteral("miOptions"))->trigger();
    return seen;
}

// A second instance of the program against the same user folder and runtime folder: the exit
// code says whether it ended at the start (3) or ran (0).
int startSecondInstance(const OptionsEnv& env)
{
    QProcess child;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("KORV_TEST_SECOND_INSTANCE", env.t.path());
    child.setProcessEnvironment(e);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=Options.TheSingleInstanceRuleIsSwitchedThroughTheDialog"});
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished(5000);
        return -1;
    }
    if (child.exitStatus() != QProcess::NormalExit)
        return -2;
    return child.exitCode();
}

} // namespace

TEST(Options, ApplyReachesTheRunningWindowAndItsFilesAndCancelKeepsThem)
{
    OptionsEnv env;
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    QAction* options = w.MenuItem(QStringLiteral("miOptions"));
    ASSERT_TRUE(options && options->isEnabled());
    TKorvandelView* left = w.GetView(0);
    ASSERT_TRUE(left && left->FListView);
    const QString ini = env.t.filePath("user/korvandel.ini");
    const QString col = env.t.filePath("user/korvandel.col");
    const QString viewer = env.t.createFile("bin/view");

    const bool seen = withOptionsDialog(w, [&](TfPreferences& d) {
        // One control on every page.
        d.chkShowIcon->setChecked(false);                 // File List
        const QString face = QFontDatabase::families().value(0);
        d.PickFont = [face](const QFont&) {
            QFont f(face);
            f.setPointSize(11);
            f.setBold(true);
            return std::optional<QFont>(f);
        };
        d.btnFontClick(0);
        d.udTreeItemWidth->setValue(250);                 // Folder Tree
        d.ColorMap()->Add("KORV", 0x00ABCDEF & 0xFFFFFF); // Color (the map the page edits)
        d.ColorMap()->SetBasic(KRBACK, 0x202122);
        d.chkConfirmDrop->setChecked(false);              // Option
        d.eProgram[4]->setText(viewer);                   // Programs
        d.eSystemPath[0]->setText(env.t.filePath("left")); // Path
        QTreeWidgetItem* f3 = d.lvFunctionKey->topLevelItem(1);
        d.lvFunctionKey->setCurrentItem(f3);
        d.EditFunction = [](QString& name, QString& command) {
            name = "Pager";
            command = "\"/usr/bin/less\" $(SELECTED)";
            return true;
        };
        d.btnEditFuncClick();                             // Function Key
        d.chkAlphaWindow->setChecked(true);               // Etc
        d.tbAlphaValue->setValue(200);
        d.btnApply->click();
        // Applied while the dialog stays open.
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(left->FListView->ShowIcon());
        EXPECT_EQ(left->FListView->font().pointSize(), 11);
        EXPECT_TRUE(left->FListView->font().bold());
        EXPECT_NEAR(w.windowOpacity(), 200 / 255.0, 0.01);
        EXPECT_EQ(w.bbFunctions->Items().value(1), "F3=Pager");
        EXPECT_EQ(left->FListView->ColorMap()->GetExtension(u"KORV"), TColor(0xABCDEF));
        EXPECT_EQ(left->FListView->ColorMap()->GetBasic(KRBACK), TColor(0x202122));
        // Cancel after Apply: what Apply stored stays.
        d.chkShowRowLine->setChecked(true);
        d.btnCancel->click();
    });
    ASSERT_TRUE(seen);
    EXPECT_FALSE(GlobalSetting->ShowIcon);
    EXPECT_FALSE(GlobalSetting->ShowRowLine);
    EXPECT_EQ(GlobalSetting->TreeItemWidth, 250);
    EXPECT_FALSE(GlobalSetting->ConfirmDrop);
    EXPECT_EQ(GlobalSetting->TextViewer, viewer);
    EXPECT_EQ(GlobalSetting->PathDocuments, env.t.filePath("left"));
    EXPECT_EQ(GlobalSetting->FuncKeys[1], "[Pager]\"/usr/bin/less\" $(SELECTED)");
    {
        // The files were written at Apply, whether or not settings save themselves at exit.
        TKorvandelSetting saved(env.t.filePath("user"));
        saved.LoadSettings(sfIni);
        EXPECT_FALSE(saved.ShowIcon);
        EXPECT_EQ(saved.TreeItemWidth, 250);
        EXPECT_TRUE(saved.UseWndAlpha);
        EXPECT_EQ(saved.WndAlpha, 200);
        EXPECT_EQ(saved.FuncKeys[1], "[Pager]\"/usr/bin/less\" $(SELECTED)");
        TKRFileColorMap colours;
        ASSERT_EQ(colours.LoadFromFile(col), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(colours.GetExtension(u"KORV"), TColor(0xABCDEF));
    }

    // Changes then Cancel: nothing stored, no file touched.
    const QByteArray iniBefore = env.t.readFile("user/korvandel.ini");
    const QByteArray colBefore = env.t.readFile("user/korvandel.col");
    ASSERT_FALSE(iniBefore.isEmpty());
    withOptionsDialog(w, [&](TfPreferences& d) {
        d.chkShowIcon->setChecked(true);
        d.ColorMap()->Add("GONE", 0x112233);
        d.udThumbSize->setValue(77);
        d.btnCancel->click();
    });
    EXPECT_FALSE(GlobalSetting->ShowIcon);
    EXPECT_EQ(GlobalSetting->ThumbSize, 120);
    EXPECT_FALSE(left->FListView->ColorMap()->ExtensionExists(u"GONE"));
    EXPECT_EQ(env.t.readFile("user/korvandel.ini"), iniBefore);
    EXPECT_EQ(env.t.readFile("user/korvandel.col"), colBefore);

    // OK applies as Apply does.
    withOptionsDialog(w, [&](TfPreferences& d) {
        EXPECT_FALSE(d.chkShowIcon->isChecked());
        d.chkShowIcon->setChecked(true);
        d.chkAlphaWindow->setChecked(false);
        d.btnOk->click();
    });
    EXPECT_TRUE(left->FListView->ShowIcon());
    EXPECT_NEAR(w.windowOpacity(), 1.0, 0.01);
    EXPECT_NE(env.t.readFile("user/korvandel.ini"), iniBefore);
}

TEST(Options, TheSingleInstanceRuleIsSwitchedThroughTheDialog)
{
    if (const QByteArray base = qgetenv("KORV_TEST_SECOND_INSTANCE"); !base.isEmpty()) {
        // The second instance: it tells by its exit code whether it ended at its start.
        const QString dir = QFile::decodeName(base);
        SetMessageBoxHook([](const QString&, const QString&, UINT) { return IDOK; });
        bool quit = false;
        {
            TfMain second({"/userdir:" + dir + "/user", "/dir1:" + dir + "/left", "/dir2:" + dir + "/right"}, KORV_DATA_DIR);
            quit = second.QuitAtStart();
        }
        std::fflush(nullptr);
        std::_Exit(quit ? 3 : 0);
    }
    OptionsEnv env;
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    ASSERT_FALSE(w.HoldsSingleInstanceLock());
    // Off: another instance runs.
    EXPECT_EQ(startSecondInstance(env), 0);

    withOptionsDialog(w, [](TfPreferences& d) {
        d.chkRunOnce->setChecked(true);
        d.btnOk->click();
    });
    EXPECT_TRUE(GlobalSetting->RunOnce);
    EXPECT_TRUE(w.HoldsSingleInstanceLock());
    // On: the second instance ends at its start.
    EXPECT_EQ(startSecondInstance(env), 3);

    withOptionsDialog(w, [](TfPreferences& d) {
        d.chkRunOnce->setChecked(false);
        d.btnApply->click();
        d.btnOk->click();
    });
    EXPECT_FALSE(w.HoldsSingleInstanceLock());
    // Off again, and the second instance reads the same file: it runs.
    EXPECT_EQ(startSecondInstance(env), 0);
}

TEST(Options, ASettingsFileThatCannotBeWrittenIsSaid)
{
    OptionsEnv env;
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    // A folder where the colour file belongs: the save cannot replace it.
    QFile::remove(env.t.filePath("user/korvandel.col"));
    env.t.createDir("user/korvandel.col");
    // The boxes from here on; the fixture's hook outlives the window, and so does its list.
    QStringList& said = env.boxes;
    said.clear();
    withOptionsDialog(w, [](TfPreferences& d) {
        d.chkShowRowLine->setChecked(true);
        d.btnApply->click();
    });
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains("korvandel.col")) << said[0].toStdString();
    // What could be written was written.
    TKorvandelSetting saved(env.t.filePath("user"));
    saved.LoadSettings(sfIni);
    EXPECT_TRUE(saved.ShowRowLine);
}

// A program field naming nothing: OK and Apply say so and keep the dialog open, and nothing
// reaches the window or the files until the field is mended.  A function-key caption holding
// markup reaches the bar as it was typed (the bar draws captions as plain text).
TEST(Options, AMissingProgramIsRefusedUntilMendedAndACaptionIsKeptAsTyped)
{
    OptionsEnv env;
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* left = w.GetView(0);
    ASSERT_TRUE(left && left->FListView && left->FListView->ShowIcon());
    const QString missing = env.t.filePath("bin/no-viewer");
    const QString caption = "<b>Pager</b> & <c FF0000>red</c>";
    // The boxes from here on; the fixture's hook outlives the window, and so does its list.
    QStringList& said = env.boxes;
    said.clear();
    const QByteArray iniBefore = env.t.readFile("user/korvandel.ini");
    const bool seen = withOptionsDialog(w, [&](TfPreferences& d) {
        d.chkShowIcon->setChecked(false);
        d.eProgram[4]->setText(missing);
        d.btnApply->click();
        d.btnOk->click();
        EXPECT_TRUE(d.isVisible());
        ASSERT_EQ(said.size(), 2);
        EXPECT_TRUE(said[1].contains(missing)) << said[1].toStdString();
        EXPECT_TRUE(left->FListView->ShowIcon());
        EXPECT_TRUE(GlobalSetting->ShowIcon);
        EXPECT_EQ(GlobalSetting->TextViewer, "");
        EXPECT_EQ(env.t.readFile("user/korvandel.ini"), iniBefore);
        // Emptied (no viewer of the user's), the field lets OK through.
        d.eProgram[4]->clear();
        d.lvFunctionKey->setCurrentItem(d.lvFunctionKey->topLevelItem(1));
        d.EditFunction = [&](QString& name, QString& command) {
            name = caption;
            command = "#Refresh";
            return true;
        };
        d.btnEditFuncClick();
        d.btnOk->click();
    });
    ASSERT_TRUE(seen);
    EXPECT_EQ(said.size(), 2);
    EXPECT_FALSE(left->FListView->ShowIcon());
    EXPECT_EQ(GlobalSetting->FuncKeys[1], u'[' + caption + QStringLiteral("]#Refresh"));
    EXPECT_EQ(w.bbFunctions->ItemCaption(1), caption);
}

TEST(Options, CtrlF12OpensTheDialog)
{
    OptionsEnv env;
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* left = w.GetView(0);
    ASSERT_TRUE(left && left->FListView);
    left->FListView->setFocus();
    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (auto* d = qobject_cast<TfPreferences*>(QApplication::activeModalWidget())) {
            opened = true;
            d->reject();
        }
    });
    QTest::keyClick(left->FListView, Qt::Key_F12, Qt::ControlModifier);
    EXPECT_TRUE(opened);
}

TEST(Options, AnEditedKeyIsSavedAndTakesEffectAtOnce)
{
    OptionsEnv env;
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    QAction* item = w.MenuItem(QStringLiteral("miShortcut"));
    ASSERT_TRUE(item && item->isEnabled());
    item->trigger();
    auto* window = qobject_cast<TfShortcut*>(w.fShortcut.data());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // Placed at 300 pixels wide, and wider when the captions in the desktop's font need it.
    EXPECT_GE(window->width(), 300);
    EXPECT_EQ(window->frameGeometry().height(), w.frameGeometry().height());
    EXPECT_GT(window->lvShortCut->topLevelItemCount(), 100);
    item->trigger(); // it exists already: nothing happens
    EXPECT_EQ(w.fShortcut.data(), window);
    // The Refresh item moves from Ctrl+R to Ctrl+Alt+F9.
    window->eSearch->setText("Ctrl+R");
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < window->lvShortCut->topLevelItemCount(); ++i) {
        QTreeWidgetItem* r = window->lvShortCut->topLevelItem(i);
        if (w.FShortCutList->GetName(r->data(0, Qt::UserRole).toInt()) == "miRefresh")
            row = r;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(0), "Refresh"); // the window's own menu caption, cleaned
    window->lvShortCut->setCurrentItem(row);
    window->RunEditor = [](TfEditShortCut& e) {
        e.eShortCut->setText("Ctrl+Alt+F9");
        return e.btnOk->isEnabled();
    };
    window->lvShortCutDblClick();
    // The window takes the key at once (it dispatches keys by this property) and shows it.
    QAction* refresh = w.MenuItem(QStringLiteral("miRefresh"));
    EXPECT_EQ(TShortCut(refresh->property("ShortCut").toUInt()), KeyTextToShortCut("Ctrl+Alt+F9"));
    EXPECT_TRUE(refresh->text().endsWith("\tCtrl+Alt+F9")) << refresh->text().toStdString();
    TKRShortCutList saved;
    bool missing = false;
    ASSERT_EQ(saved.Load(env.t.filePath("user/shortcut.ini"), missing), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(saved.GetShortCut(QStringLiteral("miRefresh")), KeyTextToShortCut("Ctrl+Alt+F9"));
    // A key already bound cannot be confirmed: the editor's OK stays off.
    window->RunEditor = [](TfEditShortCut& e) {
        e.eShortCut->setText("Ctrl+C");
        EXPECT_FALSE(e.btnOk->isEnabled());
        return false;
    };
    window->lvShortCutDblClick();
    EXPECT_EQ(TShortCut(refresh->property("ShortCut").toUInt()), KeyTextToShortCut("Ctrl+Alt+F9"));
    // Escape closes the window, which goes.
    QTest::keyClick(window, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.fShortcut.isNull());
}
