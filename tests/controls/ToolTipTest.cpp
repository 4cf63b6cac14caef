/*
 * Checks a hint window's size, hide timer, showing rules and focus behaviour, and the static
 * filters that classify messages and events. Show(rect, text) places the window at once, while
 * Show() works from the stored TipText and TipRect. The timer step is called directly, so no test
 * waits for the hide delay to run out.
 */
#include "controls/KRToolTipWnd.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

TEST(ToolTip, ShowSizesToTheRectanglePlusFourAndRestartsTheDelay)
{
    TKRToolTipWnd tip;
    tip.HideDelay = 3000;
    tip.Show(QRect(100, 50, 120, 18), QString());
    EXPECT_TRUE(tip.isVisible());
    // Only the height grows: 18 + 4 = 22, with position and width kept. Empty text does not stop
    // this form of Show.
    EXPECT_EQ(tip.geometry(), QRect(100, 50, 120, 22));
    EXPECT_TRUE(tip.HideTimer().isActive());
    EXPECT_EQ(tip.HideTimer().interval(), 3000);
    EXPECT_TRUE(tip.TipRect.isNull()) << "Show(rect, text) leaves TipRect alone";

    tip.HideDelay = 1000;
    tip.Show(QRect(10, 10, 50, 10), "name.txt");
    EXPECT_EQ(tip.HideTimer().interval(), 1000);
    EXPECT_EQ(tip.TipText, "name.txt");
    EXPECT_EQ(tip.height(), 14);

    // Stands in for the timeout: it hides the window and also stops the timer.
    tip.Timer();
    EXPECT_FALSE(tip.isVisible());
    EXPECT_FALSE(tip.HideTimer().isActive());
}

TEST(ToolTip, ShowWithoutArgumentsNeedsTextAndRectangle)
{
    TKRToolTipWnd tip;
    tip.Show();
    EXPECT_FALSE(tip.isVisible());
    tip.TipText = "x";
    tip.Show();
    // Text alone is not enough while TipRect is still null.
    EXPECT_FALSE(tip.isVisible());
    tip.TipRect = QRect(0, 0, 30, 10);
    tip.Show();
    EXPECT_TRUE(tip.isVisible());
    tip.Hide();
    EXPECT_FALSE(tip.isVisible());
}

TEST(ToolTip, NeverTakesFocusOrMouse)
{
    QWidget owner;
    auto* edit = new QLineEdit(&owner);
    owner.show();
    owner.activateWindow();
    // A widget has keyboard focus only in the active window, so the focus checks must wait for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner, kEventWaitMs));
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    // Declared after owner so that it is destroyed first; otherwise the parent would delete an
    // object on the stack.
    TKRToolTipWnd tip(&owner);
    tip.Show(QRect(owner.mapToGlobal(QPoint(0, 0)), QSize(80, 16)), "long name");
    EXPECT_TRUE(tip.isWindow());
    EXPECT_TRUE(tip.windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(tip.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(tip.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(tip.hasFocus());
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(QApplication::activeWindow(), &owner);
}

TEST(ToolTip, HintMessagesAndEvents)
{
    // 0xB002 below is refused although it lies between accepted values, so one range test from
    // 0xB000 to 0xB017 would be wrong. A failure prints the number in decimal, 0x020A as 522.
    for (unsigned m : {0x0008u, 0x0046u, 0x0047u, 0x0111u, 0x020Au, 0xB000u, 0xB001u, 0xB016u, 0xB017u})
        EXPECT_TRUE(TKRToolTipWnd::IsHintMsg(m)) << m;
    for (unsigned m : {0x0000u, 0x0200u, 0x0100u, 0xB002u})
        EXPECT_FALSE(TKRToolTipWnd::IsHintMsg(m)) << m;
    EXPECT_TRUE(TKRToolTipWnd::IsHintEvent(QEvent::FocusOut));
    EXPECT_TRUE(TKRToolTipWnd::IsHintEvent(QEvent::Wheel));
    EXPECT_FALSE(TKRToolTipWnd::IsHintEvent(QEvent::MouseMove));
    EXPECT_FALSE(TKRToolTipWnd::IsHintEvent(QEvent::Paint));
}
