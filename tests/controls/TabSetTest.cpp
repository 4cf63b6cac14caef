/*
 * Checks a tab strip's layout arithmetic, scrolling, selection reports, closing, menu, hints and
 * painting. The fixture starts with a strip 300 pixels wide that is not shown and records the
 * index passed to OnClickTab. Its Fill loads tabs of equal caption width measured in the running
 * font, so positions are computed rather than tied to one font. Loading tabs already reports the
 * first one, so tests that look at later reports clear the record after filling.
 */
#include "controls/KRPngButton.h"
#include "controls/KRTabSet.h"
#include "TestSupport.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A caption of at most `px` pixels in the tab set's font, exactly `px` when the font allows.
QString CaptionOf(const QFont& f, int px)
{
    // Wide letters go in first and narrow ones fill the rest. With an m of 9 pixels, an i of 3 and
    // px 50, five m make 45 and one i makes 48; a second i would reach 51.
    const QFontMetrics fm(f);
    QString s;
    while (fm.horizontalAdvance(s + "m") <= px)
        s += "m";
    while (fm.horizontalAdvance(s + "i") <= px)
        s += "i";
    return s;
}

struct Strip : ::testing::Test {
    TKRTabSet tabs;
    std::vector<int> clicks;
    // Measured width of the caption from the last Fill, which may be less than the 50 pixels asked
    // for; 0 until then.
    int w = 0;
    void SetUp() override
    {
        tabs.resize(300, 24);
        // Set before any tabs are loaded, so that the report of the first tab is caught too.
        tabs.OnClickTab = [this](QWidget*, int i) { clicks.push_back(i); };
    }
    void Fill(int n)
    {
        const QString cap = CaptionOf(tabs.font(), 50);
        w = QFontMetrics(tabs.font()).horizontalAdvance(cap);
        QStringList lines;
        for (int i = 0; i < n; ++i)
            lines << cap + "\t/data/" + QString::number(i);
        tabs.SetTabs(lines);
    }
};

} // namespace

TEST_F(Strip, ThreeTabsFitWithoutScrolling)
{
    Fill(3);
    // With w = 50 a tab is 78 pixels wide, and the 284 pixels right of the 16-pixel left margin
    // hold 284 / 78 = 3 of them.
    EXPECT_EQ(tabs.TabWidth(), w + 28);
    EXPECT_EQ(tabs.VisibleCount(), 284 / (w + 28));
    // The strip is not shown, so isVisible() would be false for its buttons in any case;
    // isVisibleTo() tells whether they would appear with it.
    EXPECT_FALSE(tabs.LeftScrollButton()->isVisibleTo(&tabs));
    EXPECT_EQ(tabs.TabIndex(), 0);
    EXPECT_EQ(clicks, std::vector<int>{0}) << "the first tab is selected and reported";
    EXPECT_TRUE(tabs.CloseButton()->isVisibleTo(&tabs));
    EXPECT_EQ(tabs.CloseButton()->x(), 16 + tabs.TabWidth() - 12 - 4);
    // A single tab cannot be closed.
    Fill(1);
    EXPECT_FALSE(tabs.CloseButton()->isVisibleTo(&tabs));
}

TEST_F(Strip, TwentyTabsScrollByWholeTabs)
{
    tabs.SetMinTabWidth(60);
    Fill(20);
    ASSERT_LE(w, 50);
    // Scrolling leaves 252 of the 300 pixels for tabs. Four tabs of at least 60 fit, and sharing
    // the room gives 252 / 4 = 63 each, less than the natural w + 28 may ask for.
    EXPECT_EQ(tabs.AvailWidth(), 252);
    EXPECT_EQ(tabs.TabWidth(), 63);
    EXPECT_EQ(tabs.VisibleCount(), 4);
    EXPECT_TRUE(tabs.LeftScrollButton()->isVisibleTo(&tabs));
    EXPECT_TRUE(tabs.RightScrollButton()->isVisibleTo(&tabs));
    EXPECT_EQ(tabs.RightScrollButton()->x(), 300 - 12 - 2);
    EXPECT_FALSE(tabs.LeftScrollButton()->isEnabled());

    // Tabs start at x = 32, so tab 0 covers 32 to 94 and tab 3 ends at 283; the pixels on either
    // side of the row belong to no tab.
    struct { int x, tab; } hits[] = {{31, -1}, {32, 0}, {94, 0}, {95, 1}, {32 + 4 * 63 - 1, 3}, {32 + 4 * 63, -1}};
    for (const auto& h : hits)
        EXPECT_EQ(tabs.IndexOfTabAt(h.x, 5), h.tab) << h.x;

    clicks.clear();
    tabs.RightScroll();
    EXPECT_EQ(tabs.FirstIndex(), 1);
    EXPECT_EQ(tabs.TabIndex(), 4) << "the rightmost visible tab becomes active";
    EXPECT_TRUE(tabs.LeftScrollButton()->isEnabled());
    // Scrolling left activates the leftmost visible tab, the mirror of scrolling right, and both
    // moves are reported.
    tabs.LeftScroll();
    EXPECT_EQ(tabs.FirstIndex(), 0);
    EXPECT_EQ(tabs.TabIndex(), 0);
    EXPECT_EQ(clicks, (std::vector<int>{4, 0}));

    // Four tabs are visible, so showing tab 19 at the right end puts tab 16 first. An index past
    // the end, such as 99, is clamped to the last tab.
    tabs.SetTabIndex(19);
    EXPECT_EQ(tabs.FirstIndex(), 16) << "the active tab is kept visible";
    EXPECT_FALSE(tabs.RightScrollButton()->isEnabled());
    tabs.SetTabIndex(99);
    EXPECT_EQ(tabs.TabIndex(), 19);
    tabs.grab();
}

TEST_F(Strip, SelectingRaisesOnlyOnChangeAlsoByProgram)
{
    Fill(3);
    clicks.clear();
    tabs.SetTabIndex(0);
    EXPECT_TRUE(clicks.empty());
    tabs.SetTabIndex(2);
    EXPECT_EQ(clicks, std::vector<int>{2});
    // The point lies 3 pixels inside the second tab. A press alone selects, without waiting for
    // the release.
    QTest::mousePress(&tabs, Qt::LeftButton, {}, QPoint(16 + tabs.TabWidth() + 3, 10));
    EXPECT_EQ(clicks, (std::vector<int>{2, 1}));
}

TEST_F(Strip, ClosingTheActiveMiddleTabReportsTheTabThatTakesItsPlace)
{
    Fill(3);
    tabs.SetTab(2, "third", "/t");
    tabs.SetTabIndex(1);
    clicks.clear();
    QTest::mouseClick(tabs.CloseButton(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(tabs.Tabs().size(), 2);
    // The index stays 1 but now means the former third tab, so it is reported although the number
    // did not change.
    EXPECT_EQ(tabs.TabIndex(), 1);
    EXPECT_EQ(tabs.TabCaption(1), "third");
    EXPECT_EQ(clicks, std::vector<int>{1});

    tabs.OnCloseTab = [](QWidget*, int, bool& can) { can = false; };
    clicks.clear();
    tabs.CloseTabClick();
    EXPECT_EQ(tabs.Tabs().size(), 2) << "a refused close keeps the tab";
    // Even a refused close reports the active tab again.
    EXPECT_EQ(clicks, std::vector<int>{1});

    tabs.OnCloseTab = nullptr;
    tabs.CloseTabClick();
    EXPECT_EQ(tabs.Tabs().size(), 1);
    // The last tab was the active one, so its index falls back from 1 to 0.
    EXPECT_EQ(tabs.TabIndex(), 0);
    EXPECT_FALSE(tabs.CloseButton()->isVisibleTo(&tabs)) << "no close button on a lone tab";
    tabs.DeleteTab(0);
    EXPECT_EQ(tabs.TabIndex(), -1);
    EXPECT_EQ(tabs.FirstIndex(), -1);
    EXPECT_EQ(tabs.IndexOfTabAt(40, 5), -1);
    tabs.grab();
}

TEST_F(Strip, MenuHotKeysAndHints)
{
    QStringList lines;
    for (int i = 0; i < 11; ++i)
        lines << QStringLiteral("T%1").arg(i) + (i == 3 ? QString() : QStringLiteral("\t/p/%1").arg(i));
    lines[4] = "R&D\t/rd";
    tabs.SetTabs(lines);
    const auto actions = tabs.TabMenu()->actions();
    ASSERT_EQ(actions.size(), 11);
    EXPECT_EQ(actions[0]->text(), "&1. T0");
    EXPECT_EQ(actions[8]->text(), "&9. T8");
    // After the nine digits the hot keys go on with letters, so the tenth entry gets A.
    EXPECT_EQ(actions[9]->text(), "&A. T9");
    EXPECT_EQ(actions[10]->text(), "&B. T10");
    EXPECT_EQ(actions[4]->text(), "&5. R&&D");
    EXPECT_TRUE(actions[0]->isChecked());
    actions[2]->trigger();
    EXPECT_EQ(tabs.TabIndex(), 2);
    // The menu is asked for again instead of reusing the earlier actions, so the check does not
    // depend on whether TabMenu() rebuilds it.
    EXPECT_TRUE(tabs.TabMenu()->actions()[2]->isChecked());
    EXPECT_FALSE(tabs.TabMenu()->actions()[0]->isChecked());

    tabs.resize(2000, 24);
    // Ending on tab 1 makes the later move to tab 3 a real change of the hot tab.
    for (int i : {3, 1}) {
        const int x = tabs.TabsLeft() + i * tabs.TabWidth() + 2;
        QMouseEvent mv(QEvent::MouseMove, QPointF(x, 5), tabs.mapToGlobal(QPointF(x, 5)), Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(&tabs, &mv);
        EXPECT_EQ(tabs.HotIndex(), i);
    }
    EXPECT_EQ(tabs.toolTip(), "/p/1");
    const int x3 = tabs.TabsLeft() + 3 * tabs.TabWidth() + 2;
    QMouseEvent mv(QEvent::MouseMove, QPointF(x3, 5), tabs.mapToGlobal(QPointF(x3, 5)), Qt::NoButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(&tabs, &mv);
    EXPECT_EQ(tabs.toolTip(), "T3") << "a line without data shows the whole line";
}

TEST_F(Strip, NarrowStripNeverDividesByZero)
{
    Fill(5);
    // These widths are all below the 48 pixels that the scrolling layout keeps back (300 - 252),
    // so the room for tabs would be negative without a lower bound.
    for (int w : {40, 16, 1, 0}) {
        tabs.resize(w, 24);
        EXPECT_GE(tabs.TabWidth(), 1);
        EXPECT_GE(tabs.VisibleCount(), 1);
        tabs.IndexOfTabAt(20, 5);
        tabs.grab();
    }
}

TEST_F(Strip, TabImageRowsByState)
{
    // Three rows of 10 pixels: red for the active tab, green for a normal one, and a blue one that
    // no expectation reads.
    QImage strip(20, 30, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.fillRect(0, 0, 20, 10, QColor(255, 0, 0));
    p.fillRect(0, 10, 20, 10, QColor(0, 255, 0));
    p.fillRect(0, 20, 20, 10, QColor(0, 0, 255));
    p.end();
    tabs.SetTabImage(strip);
    tabs.SetColor(clWhite);
    Fill(3);
    const QImage img = tabs.grab().toImage();
    // One pixel inside the second tab, which is not active. Reading the grabbed image at widget
    // coordinates relies on a device pixel ratio of 1.
    const int x1 = 16 + tabs.TabWidth() + 1;
    EXPECT_EQ(img.pixel(17, 2), qRgb(255, 0, 0)) << "active row";
    EXPECT_EQ(img.pixel(x1, 2), qRgb(0, 255, 0)) << "normal row";
    EXPECT_EQ(img.pixel(x1, 15), qRgb(255, 255, 255)) << "below the image's row height";
}
