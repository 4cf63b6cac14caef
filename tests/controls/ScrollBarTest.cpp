/*
 * Checks a scroll bar widget through its public calls and through real mouse events, then the
 * image helpers and the skinned buttons. The tests first fix the geometry, thumb length and place,
 * since the mouse tests aim at pixels worked out from it. Events are gathered in a log that a test
 * attaches itself, so setup done before that goes unrecorded. Repeats are stepped by calling the
 * timer's handler directly, so no test waits for real time to pass.
 */
#include "controls/KRScrollBar.h"
#include "TestSupport.h"

#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct ScrollLog {
    // Holds the code and the position as passed to the handler, in the order raised; the handler
    // takes the position by reference but leaves it as it is.
    std::vector<std::pair<TScrollCode, int>> scrolls;
    int changes = 0;
    // Both handlers capture this log's address, so it must not be moved or destroyed while the bar
    // can still raise events.
    void attach(TKRScrollBar& bar)
    {
        bar.OnScroll = [this](TKRScrollBar*, TScrollCode code, int& pos) { scrolls.push_back({code, pos}); };
        bar.OnChange = [this](TKRScrollBar*) { ++changes; };
    }
};

// A vertical bar 18 x 200 with 16-pixel buttons: a track of 168 pixels.
struct Bar : ::testing::Test {
    TKRScrollBar bar;
    ScrollLog log;
    void SetUp() override
    {
        bar.resize(18, 200);
        bar.show(); // a hidden widget gets its resize events only when shown
    }
};

} // namespace

TEST_F(Bar, ThumbLengthFollowsPageAndIsBoundedByThicknessTwentyAndTrack)
{
    // The length is track * page / (range + 1), rounded down, so a page of 50 gives 8400 / 101 =
    // 83. It is then raised to the larger of 20 and the thickness, and last cut to the track,
    // which wins over both minimums.
    struct { int w, h, page; int thumb; } cases[] = {
        {18, 200, 0, 20},     // no page: the 20-pixel minimum
        {30, 200, 0, 30},     // at least the bar's thickness
        {18, 200, 50, 168 * 50 / 101},
        {18, 200, 100, 166},  // 168 * 100 / 101
        {18, 40, 50, 8},      // a track of 8 pixels holds a thumb of 8
        {18, 20, 50, 0},      // shorter than both buttons: no thumb, no negative length
    };
    for (const auto& c : cases) {
        bar.resize(c.w, c.h);
        bar.SetPageSize(c.page);
        EXPECT_EQ(bar.ThumbWidth(), c.thumb) << c.w << "x" << c.h << " page " << c.page;
        bar.SetPageSize(0);
    }
}

TEST_F(Bar, ThumbPositionMapsThePositionOntoTheFreeTrack)
{
    bar.SetPageSize(10); // thumb 168 * 10 / 101 = 16 -> 20; free track 148; positions 0..91
    ASSERT_EQ(bar.ThumbWidth(), 20);
    // 148 * 46 / 91 rounds down to 74, which puts the thumb at 90. The last case asks for 100 and
    // gets the place of 91, the last position at which a whole page still fits: 100 - 10 + 1.
    struct { int pos, thumbPos; } cases[] = {{0, 16}, {46, 16 + 148 * 46 / 91}, {91, 16 + 148}, {100, 16 + 148}};
    for (const auto& c : cases) {
        bar.SetPosition(c.pos);
        EXPECT_EQ(bar.ThumbPos(), c.thumbPos) << c.pos;
    }
    EXPECT_EQ(bar.Position(), 91) << "a page of 10 in 0..100 stops at 91";
}

TEST_F(Bar, HitTestAreasAndTheirExactEdges)
{
    bar.SetPageSize(10);
    bar.SetPosition(46); // thumb at 90..110
    ASSERT_EQ(bar.ThumbPos(), 90);
    // Edges belong to no button and not to the thumb: 16 and 184 border the buttons, 90 and 110
    // the thumb, and all four give 4, as do 0 and 200. One pixel further in, 91 is already the
    // thumb. Only points outside the widget, such as x = 19 on a bar 18 wide, give 0.
    struct { int x, y, area; } cases[] = {
        {5, -1, 0}, {19, 100, 0}, {5, 8, 2}, {5, 16, 4}, {5, 0, 4}, {5, 190, 3}, {5, 184, 4},
        {5, 200, 4}, {5, 91, 1}, {5, 90, 4}, {5, 110, 4}, {5, 50, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bar.GetAreaAt(c.x, c.y), c.area) << c.x << "," << c.y;
}

TEST_F(Bar, ProgrammaticPositionRaisesScrollAndChangeButPageSizeNeither)
{
    log.attach(bar);
    bar.SetPosition(30);
    ASSERT_EQ(log.scrolls.size(), 1u);
    EXPECT_EQ(log.scrolls[0].first, scPosition);
    EXPECT_EQ(log.scrolls[0].second, 30);
    EXPECT_EQ(log.changes, 1);

    bar.SetPageSize(20);
    EXPECT_EQ(log.scrolls.size(), 1u);
    EXPECT_EQ(log.changes, 1);

    // Each of the two setters raises OnChange once, which takes the count from 1 to 3.
    bar.SetSmallChange(5);
    bar.SetLargeChange(7);
    EXPECT_EQ(log.changes, 3);
    bar.SetLargeChange(7); // unchanged: no event
    EXPECT_EQ(log.changes, 3);
}

TEST_F(Bar, MinAndMaxThatWouldCrossAreIgnoredAndPageFollowsMax)
{
    bar.SetPageSize(80);
    bar.SetMax(-5);
    EXPECT_EQ(bar.Max(), 100);
    // A minimum equal to the maximum is refused as well, so the range cannot become empty.
    bar.SetMin(100);
    EXPECT_EQ(bar.Min(), 0);
    // Lowering the maximum cuts the page of 80 down to 50, and a later larger page is held to the
    // same limit.
    bar.SetMax(50);
    EXPECT_EQ(bar.Max(), 50);
    EXPECT_EQ(bar.PageSize(), 50);
    bar.SetPageSize(500);
    EXPECT_EQ(bar.PageSize(), 50);
}

TEST_F(Bar, OnScrollHandlerMayChangeTheNewPosition)
{
    // The bar must read the position back after the handler returns: 40 is asked for, 12 is kept.
    bar.OnScroll = [](TKRScrollBar*, TScrollCode, int& pos) { pos = 12; };
    bar.Scroll(scLineDown, 40);
    EXPECT_EQ(bar.Position(), 12);
}

TEST_F(Bar, ButtonRepeatStepsAtOnceThenEvery80msAfterAFirst300)
{
    log.attach(bar);
    bar.SetSmallChange(3);
    // SetSmallChange has just raised OnChange; without this reset the last check would count it as
    // the mouse's doing.
    log.changes = 0;
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(8, 192));
    ASSERT_EQ(log.scrolls.size(), 1u);
    EXPECT_EQ(log.scrolls[0], std::make_pair(scLineDown, 3));
    EXPECT_TRUE(bar.ScrollTimer().isActive());
    EXPECT_EQ(bar.ScrollTimer().interval(), 300);
    // Stands for the first timeout: it makes the second step, from 3 to 6, and shortens the
    // interval from the first delay to the repeat rate.
    bar.DoScrollTimer();
    EXPECT_EQ(bar.ScrollTimer().interval(), 80);
    EXPECT_EQ(bar.Position(), 6);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(8, 192));
    EXPECT_FALSE(bar.ScrollTimer().isActive());
    EXPECT_EQ(log.changes, 0) << "user scrolling raises OnScroll only";
}

TEST_F(Bar, FirstButtonAtTheStartRaisesNothing)
{
    log.attach(bar);
    // The position is already at the minimum, so a step up changes nothing, and a step that
    // changes nothing must not raise OnScroll, neither on the press nor on a repeat.
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(8, 8));
    bar.DoScrollTimer();
    EXPECT_TRUE(log.scrolls.empty());
    EXPECT_EQ(bar.Position(), 0);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(8, 8));
}

TEST_F(Bar, LeavingThePressedButtonPausesTheRepeatAndComingBackResumesIt)
{
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(8, 192));
    ASSERT_TRUE(bar.ScrollTimer().isActive());
    // A move has no button of its own, hence NoButton, but the held left button has to be in the
    // state that follows; y = 100 lies on the track, off the button.
    QMouseEvent away(QEvent::MouseMove, QPointF(8, 100), QPointF(8, 100), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&bar, &away);
    EXPECT_FALSE(bar.ScrollTimer().isActive());
    QMouseEvent back(QEvent::MouseMove, QPointF(8, 193), QPointF(8, 193), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&bar, &back);
    EXPECT_TRUE(bar.ScrollTimer().isActive());
    EXPECT_EQ(bar.HotArea(), TKRScrollBar::areaSecondButton);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(8, 193));
    // The release clears the hot area although the mouse is still over the button.
    EXPECT_EQ(bar.HotArea(), 0);
}

TEST_F(Bar, TrackClickPagesUntilTheThumbReachesTheMouse)
{
    bar.SetPageSize(10);
    bar.SetLargeChange(10);
    log.attach(bar);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(8, 120));
    EXPECT_EQ(log.scrolls.back(), std::make_pair(scPageDown, 10));
    // The thumb covers 97..117 at position 50 and 113..133 at 60, so paging stops at 60 with the
    // mouse at 120 inside it. The limit of 20 rounds keeps the test from hanging should the timer
    // not stop.
    for (int i = 0; i < 20 && bar.ScrollTimer().isActive(); ++i)
        bar.DoScrollTimer();
    EXPECT_FALSE(bar.ScrollTimer().isActive());
    EXPECT_LE(bar.ThumbPos(), 120);
    EXPECT_GE(bar.ThumbPos() + bar.ThumbWidth(), 120);
    EXPECT_EQ(bar.Position(), 60);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(8, 120));
}

TEST_F(Bar, DraggingTheThumbToTheEndGivesTheLastPageExactly)
{
    bar.SetPageSize(10);
    log.attach(bar);
    // The thumb starts at 16, so it is held 4 pixels below its top, and that distance is kept: a
    // mouse at 94 puts it at 90.
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(8, 20));
    ASSERT_TRUE(bar.Dragging());
    QMouseEvent mid(QEvent::MouseMove, QPointF(8, 94), QPointF(8, 94), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&bar, &mid);
    EXPECT_EQ(bar.ThumbPos(), 90);
    // 74 * 91 / 148 rounds down to 45. Mapped back, 45 would give a thumb at 89, so the 90 above
    // shows that a dragged thumb follows the mouse and not the rounded position.
    EXPECT_EQ(bar.Position(), 74 * 91 / 148);
    // Far below the bar the thumb is held at the end of the free track, where 148 * 91 / 148 gives
    // 91 without rounding loss.
    QMouseEvent end(QEvent::MouseMove, QPointF(8, 400), QPointF(8, 400), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&bar, &end);
    EXPECT_EQ(bar.Position(), 91);
    EXPECT_EQ(log.scrolls.back().first, scTrack);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(8, 400));
    EXPECT_FALSE(bar.Dragging());
    EXPECT_EQ(bar.ThumbPos(), 16 + 148);
}

TEST_F(Bar, TinyBarShowsAThumbAsLongAsTheTrackAndDraggingChangesNothing)
{
    // The thumb fills the track, so the free track is 0 and a drag has no length to divide by; the
    // position must simply stay.
    bar.resize(18, 50); // track 18 pixels
    EXPECT_EQ(bar.ThumbWidth(), 18);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(8, 25));
    ASSERT_TRUE(bar.Dragging());
    QMouseEvent mv(QEvent::MouseMove, QPointF(8, 45), QPointF(8, 45), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&bar, &mv);
    EXPECT_EQ(bar.Position(), 0);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(8, 45));

    // Squeezed to nothing, in both directions, and painted: no crash, no thumb.
    for (QSize s : {QSize(0, 0), QSize(18, 5), QSize(1, 1)}) {
        bar.resize(s);
        bar.SetPageSize(50);
        bar.SetPosition(40);
        bar.grab();
        EXPECT_EQ(bar.ThumbWidth(), 0);
    }
    bar.SetMin(10);
    bar.SetMax(12);
    bar.resize(18, 200);
    // 12 - 10 - 12 + 1 = -9: with no positions to spread over the track, the thumb stays at its
    // start, even for position 11.
    bar.SetPageSize(12); // Max - Min - PageSize + 1 is negative
    bar.SetPosition(11);
    EXPECT_EQ(bar.ThumbPos(), 16);
}

TEST_F(Bar, HorizontalKindSwapsSizeAndHitTestsAlongX)
{
    bar.SetKind(sbHorizontal);
    EXPECT_EQ(bar.size(), QSize(200, 18));
    EXPECT_EQ(bar.GetAreaAt(8, 5), TKRScrollBar::areaFirstButton);
    EXPECT_EQ(bar.GetAreaAt(192, 5), TKRScrollBar::areaSecondButton);
    // With no page the thumb is 20 long and covers 16..36, now along x.
    EXPECT_EQ(bar.GetAreaAt(25, 5), TKRScrollBar::areaThumb);
}

TEST(ScrollBarImages, BlockOperationsCutAndTurnPixels)
{
    QImage img(3, 2, QImage::Format_ARGB32);
    // a b c
    // d e f
    const QRgb px[2][3] = {{0xff000001, 0xff000002, 0xff000003}, {0xff000004, 0xff000005, 0xff000006}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            img.setPixel(x, y, px[y][x]);

    // The helpers change the image they are given, so each gets its own copy and img stays whole
    // for the next.
    QImage rot = img;
    RotatePngClockwise(rot); // d a / e b / f c
    ASSERT_EQ(rot.size(), QSize(2, 3));
    EXPECT_EQ(rot.pixel(0, 0), px[1][0]);
    EXPECT_EQ(rot.pixel(1, 0), px[0][0]);
    EXPECT_EQ(rot.pixel(1, 2), px[0][2]);

    QImage tr = img;
    TransposePng(tr); // a d / b e / c f
    ASSERT_EQ(tr.size(), QSize(2, 3));
    EXPECT_EQ(tr.pixel(0, 0), px[0][0]);
    EXPECT_EQ(tr.pixel(1, 0), px[1][0]);
    EXPECT_EQ(tr.pixel(0, 2), px[0][2]);

    QImage fl = img;
    FlipPngVertical(fl);
    EXPECT_EQ(fl.pixel(2, 0), px[1][2]);

    QImage dest;
    CopyPngRect(img, 1, 1, 2, 1, dest);
    // The target may be wider than the cut; what counts is that the pixels read below exist.
    ASSERT_GE(dest.width(), 2);
    EXPECT_EQ(dest.pixel(0, 0), px[1][1]);
    EXPECT_EQ(dest.pixel(1, 0), px[1][2]);
}

TEST(ScrollBarImages, SkinnedButtonsShowThePressedHalfOnlyWhenHotAndPressed)
{
    TKRScrollBar bar;
    bar.resize(18, 200);
    bar.show();
    // Two pictures of 18 x 16 side by side: the left half for the normal state, the right one,
    // from x = 18, for the pressed state.
    QImage strip(36, 16, QImage::Format_ARGB32);
    strip.fill(QColor(10, 20, 30));
    for (int y = 0; y < 16; ++y)
        for (int x = 18; x < 36; ++x)
            strip.setPixel(x, y, qRgb(200, 100, 50));
    bar.SetImageButton(strip);
    EXPECT_EQ(bar.grab().toImage().pixel(5, 195), qRgb(10, 20, 30));
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(8, 192));
    // A move within the button after the press makes it hot as well as pressed, which the pressed
    // picture needs.
    QMouseEvent mv(QEvent::MouseMove, QPointF(8, 193), QPointF(8, 193), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&bar, &mv);
    const QImage shot = bar.grab().toImage();
    EXPECT_EQ(shot.pixel(5, 195), qRgb(200, 100, 50));
    // The first button keeps the normal half, so the state is looked up for each button and not
    // for the bar.
    EXPECT_EQ(shot.pixel(5, 5), qRgb(10, 20, 30));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(8, 193));
}
