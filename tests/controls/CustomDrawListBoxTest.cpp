// The owner-drawn list box (scrolling, selection, keys, the hot item) and the progress bar
// (steps, segments, the smooth bar, the ignored values).
#include "controls/KRCustomDrawListBox.h"
#include "controls/KRProgressBar.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

QStringList numbered(int n)
{
    QStringList items;
    for (int i = 0; i < n; ++i)
        items << QString::number(i);
    return items;
}

void wheel(QWidget* w, int delta)
{
    QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

TEST(CustomDrawListBox, ScrollsOnlyWhenTheItemsDoNotFit)
{
    TKRCustomDrawListBox box;
    box.resize(100, 100);
    box.show();
    box.SetItems(numbered(10));
    EXPECT_TRUE(box.ScrollBar->isVisibleTo(&box));
    EXPECT_EQ(box.ScrollBar->Max(), 200);
    EXPECT_EQ(box.ScrollBar->PageSize(), 100);
    box.ScrollBar->SetPosition(1000);
    EXPECT_EQ(box.TopPos(), 101);
    box.ScrollBar->SetPosition(0);
    // A turn towards the user scrolls down by one item.
    wheel(&box, -120);
    EXPECT_EQ(box.TopPos(), 20);
    wheel(&box, 120);
    EXPECT_EQ(box.TopPos(), 0);
    // The tenth item comes to the middle of the view, as far as the range allows.
    box.SetItemIndex(9);
    EXPECT_EQ(box.TopPos(), 101);
    EXPECT_EQ(box.GetItemRect(9).top(), 180 - 101);
    // An item above the view comes to its top.
    box.SetItemIndex(1);
    EXPECT_EQ(box.TopPos(), 20);
    EXPECT_EQ(box.GetItemAt(5, 0), 1);

    box.SetItems(numbered(5));
    EXPECT_FALSE(box.ScrollBar->isVisibleTo(&box));
    wheel(&box, -120);
    EXPECT_EQ(box.TopPos(), 0);
    EXPECT_EQ(box.GetItemAt(5, 99), 4);
    EXPECT_EQ(box.GetItemAt(5, 100), -1);
}

TEST(CustomDrawListBox, KeysAndClicksSelectAndTheOwnerDrawsTheItemsInView)
{
    TKRCustomDrawListBox box;
    box.resize(100, 100);
    box.show();
    box.SetItems(numbered(10));
    int changes = 0;
    box.OnChange = [&](TKRCustomDrawListBox*) { ++changes; };
    QList<int> drawn;
    box.OnDrawItem = [&](TKRCustomDrawListBox*, QPainter*, int index, const QRect&) { drawn << index; };
    QTest::keyClick(&box, Qt::Key_Up);
    EXPECT_EQ(box.ItemIndex(), -1);
    QTest::keyClick(&box, Qt::Key_Down);
    EXPECT_EQ(box.ItemIndex(), 0);
    QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(box.ItemIndex(), 0);
    QTest::keyClick(&box, Qt::Key_End);
    EXPECT_EQ(box.ItemIndex(), 9);
    QTest::keyClick(&box, Qt::Key_Home);
    EXPECT_EQ(box.ItemIndex(), 0);
    EXPECT_EQ(changes, 3);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(10, 45));
    EXPECT_EQ(box.ItemIndex(), 2);
    box.SetItems(numbered(2)); // the selection past the new end is let go
    EXPECT_EQ(box.ItemIndex(), -1);
    box.SetItems(numbered(10));
    box.ScrollBar->SetPosition(30);
    QImage img(100, 100, QImage::Format_ARGB32);
    box.render(&img);
    EXPECT_EQ(drawn, QList<int>({1, 2, 3, 4, 5, 6}));
    QTest::mouseMove(&box, QPoint(10, 5));
    EXPECT_EQ(box.HotIndex(), 1);
}

TEST(ProgressBar, StepsAndTheBarsEnd)
{
    TKRProgressBar bar;
    bar.resize(100, 20);
    EXPECT_EQ(bar.TotalStep(), 6);
    struct Case { std::uint64_t progress; int step; int end; };
    for (const Case& c : {Case{50, 3, 48}, Case{100, 6, 97}, Case{10, 0, 0}}) {
        bar.SetProgress(c.progress);
        EXPECT_EQ(bar.CurrentStep(), c.step) << c.progress;
        EXPECT_EQ(bar.BarEnd(), c.end) << c.progress;
    }
    // The gaps after each segment show the background.
    bar.SetColor(0xFFFFFF);
    bar.SetInnerShadow(false);
    bar.SetProgress(50);
    QImage img(100, 20, QImage::Format_ARGB32);
    bar.render(&img);
    const QRgb green = qRgb(46, 211, 49);
    EXPECT_EQ(img.pixel(10, 10), green);
    for (int gap : {16, 17, 31, 32, 46, 47})
        EXPECT_EQ(img.pixel(gap, 10), qRgb(255, 255, 255)) << gap;
    EXPECT_EQ(img.pixel(48, 10), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(45, 10), green);
    // Gloss: the top row is lighter by 60.
    EXPECT_EQ(img.pixel(10, 3), qRgb(106, 255, 109));

    // Values outside the range change nothing.
    bar.SetProgress(101);
    bar.SetMaxValue(0);
    bar.SetTotalStep(10);
    EXPECT_EQ(bar.Progress(), 50u);
    EXPECT_EQ(bar.MaxValue(), 100u);
    EXPECT_EQ(bar.TotalStep(), 6);

    bar.SetSmooth(true);
    bar.SetTotalStep(94);
    EXPECT_EQ(bar.CurrentStep(), 47);
    EXPECT_EQ(bar.BarEnd(), 50);
    bar.SetTotalStep(95); // more than width - 6
    EXPECT_EQ(bar.TotalStep(), 94);

    // A 64-bit range.
    bar.SetMaxValue(std::uint64_t(1) << 40);
    bar.SetProgress(std::uint64_t(1) << 39);
    EXPECT_EQ(bar.CurrentStep(), 47);

    bar.resize(100, 4);
    EXPECT_EQ(bar.height(), 6);
}
