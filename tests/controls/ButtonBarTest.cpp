/*
 * Drives a TKRButtonBar directly: mouse events are sent straight to the widget and grab() renders
 * it into an image, so most tests never show a window. The bar reports back through its callbacks,
 * which the tests replace with lambdas that count or record, and through its index getters.
 * Expected positions are worked out from the bar's width, so a change to the item layout touches
 * the click tests as well as the geometry test.
 */
#include "controls/KRButtonBar.h"
#include "TestSupport.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Lines such as "F1=Item 1", joined with CR LF; other tests here use a bare LF, so both line ends
// are exercised.
QString TenKeys()
{
    QStringList lines;
    for (int i = 1; i <= 10; ++i)
        lines << QStringLiteral("F%1=Item %1").arg(i);
    return lines.join("\r\n");
}

// The held buttons are a parameter because a drag is a move with the button still down.
void SendMove(QWidget& w, QPoint pt, Qt::MouseButtons held = Qt::NoButton)
{
    QMouseEvent e(QEvent::MouseMove, pt, w.mapToGlobal(pt), Qt::NoButton, held, {});
    QCoreApplication::sendEvent(&w, &e);
}

} // namespace

TEST(ButtonBar, GeometryOfTenItemsWithTheGrip)
{
    TKRButtonBar bar;
    bar.resize(700, 19);
    bar.SetText(TenKeys());
    ASSERT_EQ(bar.Items().size(), 10);
    // The items end at 682, which leaves 18 of the 700 pixels for the grip. 682 / 10 gives 68,
    // item 9 starts at 9 * 68 = 612, and the 2 pixels left over make it 70 wide.
    EXPECT_EQ(bar.ItemWidth(), 68);
    const QRect last = bar.ItemRect(9);
    EXPECT_EQ(last.left(), 612);
    EXPECT_EQ(last.left() + last.width(), 682);
    const QRect first = bar.ItemRect(0);
    EXPECT_EQ(first.left() + first.width(), 66) << "two pixels before the next item";
    EXPECT_EQ(first.top(), 1);

    // The edges of each area: 65 is the last column of item 0, 66 and 67 are the gap, 68 starts
    // item 1. Row 0 lies above the items and row 18 is the last one inside the bar.
    struct { int x, y, item; } hits[] = {
        {0, 5, 0}, {65, 5, 0}, {66, 5, -1}, {67, 5, -1}, {68, 5, 1}, {681, 10, 9}, {682, 10, -1},
        {690, 10, -1}, {100, 0, -1}, {100, 18, 1}, {100, 19, -1},
    };
    for (const auto& h : hits)
        EXPECT_EQ(bar.GetItemAt(h.x, h.y), h.item) << h.x << "," << h.y;

    // Without the grip the whole width is shared out: 700 / 10 = 70, and the last item reaches the
    // right edge.
    bar.SetSizeGrip(false);
    EXPECT_EQ(bar.ItemWidth(), 70);
    EXPECT_EQ(bar.ItemRect(9).left() + bar.ItemRect(9).width(), 700);

    bar.resize(3, 19); // narrower than the items: no crash, nothing negative divides
    bar.grab();
    bar.SetItems({});
    EXPECT_EQ(bar.GetItemAt(1, 5), -1);
    bar.grab();
}

TEST(ButtonBar, TextKeepsOldItemsWhenEmptyAndSplitsKeyAndCaption)
{
    TKRButtonBar bar;
    // The line end after the last item adds no third, empty one.
    bar.SetText("F3=View\nF4=Edit\n");
    bar.SetText("");
    ASSERT_EQ(bar.Items().size(), 2);
    EXPECT_EQ(bar.ItemKey(0), "F3");
    EXPECT_EQ(bar.ItemCaption(1), "Edit");
    // The key is what stands before the "="; a line without one is all caption and has an empty
    // key.
    bar.SetText("<-=Copy To Left\nNoKey");
    EXPECT_EQ(bar.ItemKey(0), "<-");
    EXPECT_EQ(bar.ItemCaption(0), "Copy To Left");
    EXPECT_EQ(bar.ItemKey(1), "");
    EXPECT_EQ(bar.ItemCaption(1), "NoKey");
}

TEST(ButtonBar, ClickOnlyWhenReleasedOverThePressedItem)
{
    TKRButtonBar bar;
    bar.resize(700, 19);
    bar.SetText(TenKeys());
    std::vector<int> clicks;
    bar.OnClick = [&](QWidget*, int i) { clicks.push_back(i); };
    // With items 68 wide, x = 100 is in item 1 (68 to 133) and x = 300 in item 4 (272 to 337). Of
    // the three presses on item 1 only this first one is also released there, so one click is
    // expected.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_EQ(bar.DownIndex(), 1);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(300, 10)); // another item
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(67, 10)); // the gap
    EXPECT_EQ(clicks, std::vector<int>{1});
    EXPECT_EQ(bar.DownIndex(), -1);

    SendMove(bar, QPoint(250, 10));
    EXPECT_EQ(bar.HotIndex(), 3);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&bar, &leave);
    EXPECT_EQ(bar.HotIndex(), -1);
}

TEST(ButtonBar, GripPressResizesTheWindowAndRaisesNoMouseDown)
{
    QWidget win;
    win.resize(400, 300);
    auto* bar = new TKRButtonBar(&win);
    bar->setGeometry(0, 281, 400, 19);
    bar->SetText(TenKeys());
    win.show();
    int downs = 0;
    bar->OnMouseDown = [&](QWidget*, Qt::MouseButton, int, int) { ++downs; };
    // Five pixels from the right edge, on the grip. The drag to (425, 30) moves by 30 and 20,
    // which takes the window from 400 x 300 to 430 x 320.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(395, 10));
    EXPECT_EQ(downs, 0);
    SendMove(*bar, QPoint(425, 30), Qt::LeftButton);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(425, 30));
    EXPECT_EQ(win.size(), QSize(430, 320));
    // A press on an item does reach the handler, so the count of 0 above is not down to a handler
    // that never runs.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(downs, 1);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(10, 10));
}

TEST(ButtonBar, OwnerDrawnItemsGetNoDividerAndNoGrip)
{
    TKRButtonBar bar;
    bar.resize(200, 19);
    bar.SetColor(clWhite);
    bar.SetDrawDefBack(false);
    bar.SetText("F1=Help\nF2=Menu");
    std::vector<std::tuple<int, bool, bool>> drawn;
    // The handler paints nothing, so a divider or grip drawn by the bar itself would show as a
    // pixel that is not white.
    bar.OnDrawItem = [&](QWidget*, QPainter*, int i, const QRect&, bool hot, bool down) {
        drawn.emplace_back(i, hot, down);
    };
    const QImage img = bar.grab().toImage();
    img.save("/tmp/h3bar.png");
    EXPECT_EQ(drawn.size(), 2u);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ASSERT_EQ(img.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;

    bar.OnDrawItem = nullptr;
    const QImage plain = bar.grab().toImage();
    bool nonWhite = false;
    // Columns 195 and 180 of the 200 are searched over the full height for a trace of the grip.
    for (int y = 0; y < plain.height(); ++y)
        nonWhite |= plain.pixel(199 - 4, y) != qRgb(255, 255, 255) || plain.pixel(199 - 19, y) != qRgb(255, 255, 255);
    EXPECT_TRUE(nonWhite) << "the grip is drawn when items are drawn by the bar";
}

TEST(ButtonBar, UpdatesSuspendPainting)
{
    TKRButtonBar bar;
    int changes = 0;
    bar.OnItemsChange = [&](QWidget*) { ++changes; };
    bar.BeginUpdate();
    EXPECT_TRUE(bar.Updating());
    bar.EndUpdate();
    EXPECT_FALSE(bar.Updating());
    bar.SetText("F1=Help");
    // Counted over the whole test: the BeginUpdate and EndUpdate pair with nothing between them,
    // together with SetText.
    EXPECT_EQ(changes, 2);
}

TEST(ButtonBar, DisabledItemIsGreyNeverHotAndGivesNoClick)
{
    TKRButtonBar bar;
    bar.resize(400, 19);
    bar.SetText("F3=View\nF4=Edit");
    bar.SetColor(0xFFFFFF);
    bar.SetFontColor(0x000000);
    bar.SetHotColor(0x0000FF);
    bar.SetDrawHeader(false);
    bar.SetItemEnabled(1, false);
    int clicks = 0;
    bar.OnClick = [&](QWidget*, int) { ++clicks; };
    const QRect r = bar.ItemRect(1);
    const QPoint mid = r.center();
    SendMove(bar, mid);
    EXPECT_EQ(bar.HotIndex(), -1);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, mid);
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.ItemRect(0).center());
    EXPECT_EQ(clicks, 1);
    // Takes the pointer off the bar, so that item 0 is painted in the font colour and not in the
    // hot colour.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&bar, &leave);

    // The disabled caption is drawn in the palette's disabled text colour, not the font colour.
    const QImage img = bar.grab().toImage();
    const int grey = bar.palette().color(QPalette::Disabled, QPalette::WindowText).lightness();
    // Keeps the two limits below apart: the smallest grey let through, 61, gives 61 / 2 + 20 = 50
    // for the disabled caption, still above the 40 that the black caption must stay under.
    ASSERT_GT(grey, 60);
    auto darkest = [&](const QRect& area) {
        int d = 255;
        for (int y = area.top(); y < area.bottom(); ++y)
            for (int x = area.left(); x < area.right(); ++x)
                d = std::min(d, img.pixelColor(x, y).lightness());
        return d;
    };
    EXPECT_GT(darkest(r), grey / 2 + 20);
    EXPECT_LT(darkest(bar.ItemRect(0)), 40);
    // New items start enabled.
    bar.SetText("F5=Copy\nF6=Move");
    EXPECT_TRUE(bar.ItemEnabled(1));
}
