// Windows as a desktop places them: these run on a real X server under a window manager
// (tests/wm/under-wm.sh starts both); on the offscreen platform they are skipped.
#include "WindowWait.h"

#include "main/formProperties.h"
#include "settings/formShortcut.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

namespace {

bool underWindowManager()
{
    return QGuiApplication::platformName() == u"xcb" && qEnvironmentVariableIsSet("KORV_WINDOW_MANAGER");
}

#define REQUIRE_WINDOW_MANAGER()                                                                     \
    do {                                                                                         \
        if (!underWindowManager())                                                               \
            GTEST_SKIP() << "needs a window manager: tests/wm/under-wm.sh runs these";           \
    } while (false)

// The window the X server sends the keyboard to, as the desktop set it.
QString xFocus()
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
    p.waitForFinished(kEventWaitMs);
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

std::string rectText(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x"
           + std::to_string(r.height());
}

// The frame the window manager put around a shown window, once it has.
bool framed(const QWidget* w)
{
    return w->isVisible() && w->frameGeometry() != w->geometry();
}

} // namespace

// System > Shortcut Keys, opened four times beside the main window: each time its frame (title
// bar and all) is inside the work area, it has the same size, and it has the keyboard, its
// filter box first.
TEST(WindowManager, TheShortcutKeysWindowOpensWholeAtOneSizeAndTakesTheKeyboard)
{
    REQUIRE_WINDOW_MANAGER();
    TWindowTestEnv env;
    auto w = env.openWindow();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    const QRect area = w->screen()->availableGeometry();
    // The main window at the top of the screen, with room beside it.
    w->move(area.topLeft());
    ASSERT_TRUE(WaitUntil([&] { return framed(w.get()) && w->frameGeometry().topLeft() == area.topLeft(); }))
        << rectText(w->frameGeometry());
    QSize size;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        w->miShortcutClick();
        QPointer<TfShortcut> keys = qobject_cast<TfShortcut*>(w->fShortcut.data());
        ASSERT_NE(keys, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return framed(keys); }));
        ASSERT_TRUE(QTest::qWaitForWindowActive(keys));
        // Let the desktop's last moves of the new window arrive.
        QRect last;
        ASSERT_TRUE(WaitUntil([&] {
            const QRect now = keys->frameGeometry();
            const bool still = now == last;
            last = now;
            return still;
        }));
        EXPECT_TRUE(area.contains(keys->frameGeometry())) << rectText(keys->frameGeometry()) << " in " << rectText(area)
                                                           << " beside " << rectText(w->frameGeometry());
        if (round == 0)
            size = keys->size();
        else
            EXPECT_EQ(keys->size(), size) << keys->width() << "x" << keys->height();
        // The desktop gave it the keyboard, and in it the filter box has it: what is typed at
        // once is a filter.
        EXPECT_TRUE(WaitUntil([&] { return xFocus() == QString::number(keys->winId()); }))
            << "the keyboard is on " << xFocus().toStdString() << ", the window is " << keys->winId()
            << ", the main window " << w->winId();
        ASSERT_EQ(QApplication::focusWidget(), keys->eSearch);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("refresh"));
        EXPECT_EQ(keys->eSearch->text(), u"refresh");
        keys->close();
        ASSERT_TRUE(WaitUntil([&] { return w->fShortcut.isNull(); }));
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
}

// Properties (F9) of a folder: once its count is in, the window is as big as its rows need
// (no scroll bar, every row shown whole) and inside the work area.
TEST(WindowManager, PropertiesOfAFolderOpensAtTheSizeOfItsRows)
{
    REQUIRE_WINDOW_MANAGER();
    TWindowTestEnv env;
    for (int i = 0; i < 20; ++i)
        env.t.createFile(QStringLiteral("left/folder/f%1").arg(i), 100 * i);
    env.t.createFile(QStringLiteral("left/folder/sub/g"), 1);
    auto w = env.openWindow();
    const QRect area = w->screen()->availableGeometry();
    bool checked = false;
    w->ShowPropertiesHook = [&](TfProperties* dlg) {
        dlg->show();
        ASSERT_TRUE(WaitUntil([&] { return framed(dlg) && !dlg->Counting(); }));
        QCoreApplication::processEvents();
        auto* rows = dlg->findChild<QScrollArea*>(QStringLiteral("Rows"));
        ASSERT_NE(rows, nullptr);
        EXPECT_TRUE(WaitUntil([&] {
            return !rows->verticalScrollBar()->isVisible() && !rows->horizontalScrollBar()->isVisible();
        })) << rectText(dlg->geometry());
        EXPECT_GE(rows->viewport()->height(), rows->widget()->sizeHint().height());
        EXPECT_GE(rows->viewport()->width(), rows->widget()->sizeHint().width());
        EXPECT_TRUE(area.contains(dlg->frameGeometry())) << rectText(dlg->frameGeometry());
        checked = true;
    };
    w->ShowProperties(env.t.filePath("left"), {QStringLiteral("folder")});
    EXPECT_TRUE(checked);
}
