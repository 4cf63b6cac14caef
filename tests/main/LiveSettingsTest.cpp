// The window's settings that take effect while it runs: skin, language, hiding when minimised,
// the global hot key.
#include "shell/KRLabel.h"
#include "controls/KRPathLabel.h"
#include "main/HotKey.h"
#include "main/formMain.h"
#include "main/formMainParts.h"
#include "settings/Setting.h"
#include "settings/Skin.h"
#include "shell/Common.h"
#include "TestSupport.h"
#include "WindowWait.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace {

// A program folder of its own: the shipped data, and a second language beside English.
struct LiveEnv : TWindowTestEnv {
    LiveEnv()
    {
        const QDir data(QStringLiteral(KORV_DATA_DIR));
        t.createDir("prog/lang");
        for (const QString& entry : data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (entry != u"lang")
                QFile::link(data.filePath(entry), t.filePath("prog/" + entry));
        QFile::copy(data.filePath("lang/en-US.lang"), t.filePath("prog/lang/en-US.lang"));
        t.createFileWithContent("prog/lang/de-DE.lang",
                                "[RES]\n"
                                "FOLDERINFO=<b>%d</b> Ordner, <b>%d</b> Dateien (<b>%s</b>)\n"
                                "[formMain]\n"
                                "Menu.miRefresh=&A. Aktualisieren\n");
    }
};

QAction* itemOf(QMenu* menu, const QString& caption)
{
    for (QAction* a : menu->actions())
        if (a->text().contains(caption))
            return a;
    return nullptr;
}

} // namespace

TEST(LiveSettings, ASkinOrLanguageChosenAtRunTimeReachesTheWholeWindow)
{
    LiveEnv env;
    TfMain w(env.args(), env.t.filePath("prog"));
    w.show();
    waitListed(w);
    TKorvandelView* pane = w.GetView(1);
    ASSERT_TRUE(pane && pane->FAddressBar && pane->FLocationLabel);

    // Another skin: the menu bar, the function bar and the panes' bars take its colours.
    QAction* steel = itemOf(w.miSkin, QStringLiteral("steel"));
    ASSERT_NE(steel, nullptr);
    steel->trigger();
    TKRFileSkin expected;
    ASSERT_TRUE(expected.LoadFromFile(env.t.filePath("prog/skin/steel/conf.ini")));
    EXPECT_EQ(GlobalSkin->SkinDir, QFileInfo(env.t.filePath("prog/skin/steel/conf.ini")).path());
    EXPECT_EQ(w.tbMainMenu->Color, expected.MMainBack);
    EXPECT_EQ(pane->FAddressBar->Color(), expected.GetColor(QStringLiteral("laback"), 0));
    EXPECT_EQ(pane->FPathLabel->LastFolderColor(), expected.GetColor(QStringLiteral("lacurr"), 0));
    EXPECT_EQ(pane->FFolderInfoBar->Color(), expected.GetColor(QStringLiteral("lfolderback"), 0));
    EXPECT_EQ(pane->FClientPanel->Color(), expected.GetColor(QStringLiteral("lback"), 0));
    EXPECT_EQ(GlobalSetting->Skin, "steel");

    // Another language: menus and the panes' texts at once.
    ASSERT_EQ(w.miLanguage->actions().size(), 2);
    QAction* german = nullptr;
    for (QAction* a : w.miLanguage->actions())
        if (a->data().toInt() == 1031)
            german = a;
    ASSERT_NE(german, nullptr);
    german->trigger();
    EXPECT_EQ(GlobalSetting->Lang, 1031);
    EXPECT_TRUE(german->isChecked());
    EXPECT_EQ(w.MenuItem(QStringLiteral("miRefresh"))->text(), "&A. Aktualisieren");
    EXPECT_TRUE(pane->FLocationLabel->Caption().contains(QLatin1String("Ordner")))
        << pane->FLocationLabel->Caption().toStdString();
}

TEST(LiveSettings, MinimisingNeverHidesTheWindowWithoutATray)
{
    LiveEnv env;
    TfMain w(env.args(), env.t.filePath("prog"));
    GlobalSetting->HideWhenMinimized = true;
    w.show();
    waitListed(w);
    w.showMinimized();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // This platform has no notification area: there would be no way back from hiding.
    EXPECT_FALSE(w.HidesWhenMinimized());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.FTrayIcon, nullptr);
    // The way back (tray click, hot key) shows the window in the state it had.
    w.RestoreFromTray();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.windowState() & Qt::WindowMinimized);
}

TEST(LiveSettings, TheHotKeyIsGrabbedOnX11AndATakenOneIsReported)
{
    TKRGlobalHotKey key;
    // Away from X11 the setting has no effect.
    if (!qApp->nativeInterface<QNativeInterface::QX11Application>()) {
        EXPECT_EQ(key.Register(QChar(u'Q')), hkNotX11);
    }
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        GTEST_SKIP() << "no X display to grab keys on (the X11 part runs under Xvfb with DISPLAY set)";
    xcb_connection_t* other = xcb_connect(display.constData(), nullptr);
    xcb_connection_t* mine = xcb_connect(display.constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    ASSERT_FALSE(xcb_connection_has_error(mine));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(mine)).data->root;
    EXPECT_EQ(key.Register(QChar(), mine, root), hkNoKey);
    EXPECT_EQ(key.Register(QChar(u'Q'), mine, root), hkRegistered);
    EXPECT_TRUE(key.Registered());
    // While we hold it, another program cannot have it; once let go it can.
    TKRGlobalHotKey second;
    EXPECT_EQ(second.Register(QChar(u'Q'), other, root), hkTaken);
    EXPECT_FALSE(second.Registered());
    key.Unregister();
    EXPECT_EQ(second.Register(QChar(u'q'), other, root), hkRegistered);
    EXPECT_EQ(key.Register(QChar(u'Q'), mine, root), hkTaken);
    second.Unregister();
    xcb_disconnect(other);
    xcb_disconnect(mine);
}

// The window carries the program's own picture (the tray icon takes it); a changed hot key is
// grabbed again when the settings are applied; moving the window writes its place at once,
// resizing it does not.
TEST(LiveSettings, IconHotKeyAndThePlaceOfTheWindow)
{
    LiveEnv env;
    TfMain w(env.args(), env.t.filePath("prog"));
    EXPECT_FALSE(w.windowIcon().pixmap(32, 32).isNull());
    w.show();
    waitListed(w);
    ASSERT_NE(w.FHotKey, nullptr);
    GlobalSetting->ShortCutKey = QChar(u'W');
    w.ApplySettings(nullptr);
    EXPECT_EQ(w.FHotKey->Key(), QChar(u'W'));

    const QRect before = w.geometry();
    w.move(before.topLeft() + QPoint(17, 9));
    QCoreApplication::processEvents();
    EXPECT_EQ(GlobalSetting->Left, w.geometry().left());
    EXPECT_EQ(GlobalSetting->Top, w.geometry().top());
    EXPECT_EQ(GlobalSetting->Width, before.width());
    const int storedWidth = GlobalSetting->Width;
    w.resize(before.width() + 40, before.height());
    QCoreApplication::processEvents();
    EXPECT_EQ(GlobalSetting->Width, storedWidth);
}
