/*
 * Drives two image buttons with synthetic mouse and enter events and checks the state they report
 * and the pixels they paint. Strip builds an image whose cells each have one flat colour, so one
 * pixel of a Render shot tells which cell was drawn and how it was darkened, tinted or faded. The
 * menu tests work in a fixed order: CloseMenuSoon arms a timer first, then the press opens the
 * menu, and the counters are read once the menu has closed again.
 */
#include "controls/KRImageButton.h"
#include "controls/KRPngButton.h"
#include "TestSupport.h"

#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A strip of `n` 10 x 10 cells, cell i filled with colours[i].
QImage Strip(int n, const QList<QColor>& colours, bool vertical = false)
{
    // The image starts with undefined pixels, but the n fills below cover all of it, so nothing
    // needs clearing. `colours` must hold at least n entries.
    QImage img(vertical ? 10 : 10 * n, vertical ? 10 * n : 10, QImage::Format_ARGB32);
    QPainter p(&img);
    for (int i = 0; i < n; ++i)
        p.fillRect(vertical ? QRect(0, i * 10, 10, 10) : QRect(i * 10, 0, 10, 10), colours[i]);
    return img;
}

// The widget's own pixels over a transparent background.
QImage Render(QWidget& w)
{
    // The format keeps an alpha channel because several tests read back the opacity the widget
    // painted with, not just its colour.
    QImage img(w.size(), QImage::Format_ARGB32);
    // A new QImage is not cleared. Without this fill, pixels the widget leaves alone would hold
    // leftovers, and a check for alpha 0 would mean nothing.
    img.fill(Qt::transparent);
    // DrawChildren is passed without DrawWindowBackground, so the window background is not painted
    // behind the button and does not hide its transparency.
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

void SendMove(QWidget& w, QPoint pt, Qt::MouseButtons held)
{
    // A move event has no causing button, hence NoButton; the buttons still held go in the next
    // argument. The event goes straight to the widget, so `pt` may lie outside it, as during a
    // drag that left the button.
    QMouseEvent e(QEvent::MouseMove, pt, w.mapToGlobal(pt), Qt::NoButton, held, {});
    QCoreApplication::sendEvent(&w, &e);
}

void SendEnter(QWidget& w)
{
    // Delivers the hover directly, so the test does not depend on where the real mouse pointer is.
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w.mapToGlobal(QPointF(1, 1)));
    QCoreApplication::sendEvent(&w, &e);
}

// Closes whatever popup menu is open once the event loop runs, recording where it appeared.
void CloseMenuSoon(QMenu& menu, QPoint* where = nullptr)
{
    // Call this before the press that opens the menu, since nothing after that press runs until
    // the menu is gone. With the menu as context object the timer is dropped if the menu is
    // destroyed first. `where` must stay valid until the timer fires.
    QTimer::singleShot(20, &menu, [&menu, where] {
        if (where)
            *where = menu.pos();
        menu.close();
    });
}

const QList<QColor> kColours = {QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200), QColor(100, 100, 100)};

} // namespace

TEST(ImageButton, CellChoice)
{
    // Pressed takes cell 3 if the strip has one; with fewer cells it falls back to the hot choice,
    // so {3, pressed, hot} gives 1 and {2, pressed, not hot} gives 0. Disabled takes cell 2 if
    // there is one, even when hot, and cell 0 otherwise.
    struct { int n; bool pressed, hot, enabled; int cell; } cases[] = {
        {1, true, true, true, 0}, {2, true, false, true, 0}, {4, true, true, true, 3},
        {3, true, true, true, 1}, {2, false, true, true, 1}, {2, false, true, false, 0},
        {3, false, false, false, 2}, {4, false, true, false, 2}, {4, false, false, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRImageButtonCell(c.n, c.pressed, c.hot, c.enabled), c.cell)
            << c.n << c.pressed << c.hot << c.enabled;
}

TEST(ImageButton, PressedLookDarkensWithoutAPressedCellAndUsesCellThreeWithOne)
{
    TKRImageButton two;
    two.SetNumImages(2);
    two.SetImage(Strip(2, kColours));
    // Auto size fits the button to one cell: the 20 x 10 strip split in two gives 10 x 10. The
    // points (5, 5) and (30, 30) used below count on that size.
    ASSERT_EQ(two.size(), QSize(10, 10));
    QTest::mousePress(&two, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(two.IsPressedLook());
    // Hot and pressed: cell 1 darkened to 60 %.
    EXPECT_EQ(Render(two).pixelColor(5, 5), QColor(0, 120, 0));
    // The point is outside the 10 x 10 button while the left button stays held. Both the darkening
    // and the hot cell must go, leaving plain cell 0; moving back in brings the pressed look back
    // without a new press.
    SendMove(two, QPoint(30, 30), Qt::LeftButton);
    EXPECT_FALSE(two.IsPressedLook()) << "a press whose mouse left is not drawn pressed";
    EXPECT_EQ(Render(two).pixelColor(5, 5), QColor(200, 0, 0));
    SendMove(two, QPoint(5, 5), Qt::LeftButton);
    EXPECT_TRUE(two.IsPressedLook());
    QTest::mouseRelease(&two, Qt::LeftButton, {}, QPoint(5, 5));

    TKRImageButton four;
    four.SetNumImages(4);
    four.SetImage(Strip(4, kColours));
    QTest::mousePress(&four, Qt::LeftButton, {}, QPoint(5, 5));
    // The exact grey also shows that cell 3 is not darkened on top: at 60 % it would read 60, not
    // 100.
    EXPECT_EQ(Render(four).pixelColor(5, 5), QColor(100, 100, 100));
    QTest::mouseRelease(&four, Qt::LeftButton, {}, QPoint(5, 5));
}

TEST(ImageButton, DisabledUsesCellTwoOrCellZeroAtOpacity130)
{
    TKRImageButton two;
    two.SetNumImages(2);
    two.SetImage(Strip(2, kColours));
    two.setEnabled(false);
    EXPECT_EQ(two.State(), qbsDisabled);
    const QColor c = Render(two).pixelColor(5, 5);
    // Cell 0 is painted at opacity 130 of 255 over transparency, so alpha comes out near 130 while
    // red stays near 200. The tolerances absorb the rounding of premultiplying and dividing back.
    EXPECT_NEAR(c.alpha(), 130, 2);
    EXPECT_NEAR(c.red(), 200, 3);

    TKRImageButton three;
    three.SetNumImages(3);
    three.SetImage(Strip(3, kColours, true));
    // The layout changes after the image is set, so the button must work out its cell size anew
    // each time. Cut horizontally, the 10 x 30 strip would give cells a third of 10 wide; the
    // final vertical layout must end at 10 x 10 again.
    three.SetImagesLayout(qilVertical);
    three.SetImagesLayout(qilHorizontal);
    three.SetImagesLayout(qilVertical);
    three.setEnabled(false);
    EXPECT_EQ(three.size(), QSize(10, 10));
    EXPECT_NEAR(Render(three).pixelColor(5, 5).blue(), 200, 3);
}

TEST(ImageButton, ClicksPushCheckAndReleaseOutside)
{
    TKRImageButton btn;
    btn.SetImage(Strip(1, kColours));
    int clicks = 0;
    btn.OnClick = [&](QWidget* s) { EXPECT_EQ(s, &btn); ++clicks; };
    QTest::mouseClick(&btn, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(btn.State(), qbsNormal);

    QTest::mousePress(&btn, Qt::LeftButton, {}, QPoint(5, 5));
    // The drag ends outside the button, so the release must cancel the click and still bring the
    // state back to normal.
    SendMove(btn, QPoint(40, 5), Qt::LeftButton);
    QTest::mouseRelease(&btn, Qt::LeftButton, {}, QPoint(40, 5));
    EXPECT_EQ(clicks, 1) << "released outside";
    EXPECT_EQ(btn.State(), qbsNormal);

    // As a check button each full click flips Down, and while Down is set the pressed look
    // outlasts the release. Both clicks still raise OnClick, which takes the count from 1 to 3.
    btn.SetCheckButton(true);
    QTest::mouseClick(&btn, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(btn.Down());
    EXPECT_TRUE(btn.IsPressedLook());
    QTest::mouseClick(&btn, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(btn.Down());
    EXPECT_EQ(clicks, 3);
}

TEST(ImageButton, NumImagesOutOfRangeAndAutoSizeWithCaption)
{
    TKRImageButton btn;
    EXPECT_EQ(btn.size(), QSize(2, 2)) << "no image, no caption";
    btn.SetNumImages(2);
    // 0 and 5 are refused and the earlier 2 stays; they are not clamped to the nearest allowed
    // count.
    btn.SetNumImages(0);
    btn.SetNumImages(5);
    EXPECT_EQ(btn.NumImages(), 2);
    btn.SetImage(Strip(2, kColours));
    btn.SetCaption("Home");
    btn.SetShowText(true);
    btn.SetTextLayout(qtlRight);
    const QFontMetrics fm(btn.font());
    // Beside the image, the caption adds to the width and the height is the larger of the two;
    // below the image, the heights add up instead.
    EXPECT_EQ(btn.width(), 10 + btn.Spacing() + fm.horizontalAdvance("Home"));
    EXPECT_EQ(btn.height(), std::max(10, fm.height()));
    btn.SetTextLayout(qtlBottom);
    EXPECT_EQ(btn.height(), 10 + btn.Spacing() + fm.height());

    // Auto size and stretch exclude each other and the one already on wins: stretch is ignored
    // here, and further down auto size is ignored once stretch is on.
    btn.SetStretch(true);
    EXPECT_FALSE(btn.Stretch()) << "stretch needs auto size off";
    btn.SetAutoSize(false);
    btn.SetStretch(true);
    btn.SetAutoSize(true);
    EXPECT_TRUE(btn.Stretch());
    EXPECT_FALSE(btn.AutoSize());
    btn.resize(1, 1);
    btn.SetShowText(true);
    Render(btn); // squeezed below the caption: must not crash
}

TEST(ImageButton, MenuButtonShowsTheMenuAndTheClosingPressDoesNotReopenIt)
{
    QWidget host;
    host.resize(100, 100);
    auto* btn = new TKRImageButton(&host);
    btn->SetImage(Strip(1, kColours));
    host.show();
    QMenu menu;
    menu.addAction("One");
    int shown = 0, clicks = 0;
    QObject::connect(&menu, &QMenu::aboutToShow, [&] { ++shown; });
    btn->OnClick = [&](QWidget*) { ++clicks; };
    btn->SetDropDownMenu(&menu);
    CloseMenuSoon(menu);
    // mousePress is expected to return only after the menu has been shown and closed by the timer,
    // so DroppedDown is already false on the next check.
    QTest::mousePress(btn, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(btn->DroppedDown());
    // The press that closed the menu lands on the button: swallowed.
    QTest::mousePress(btn, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(btn, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(clicks, 0);
}

TEST(PngButton, TintedOverImageAndRetintOnNewColour)
{
    TKRPngButton btn;
    QImage normal(8, 8, QImage::Format_ARGB32);
    normal.fill(QColor(0, 0, 200));
    btn.SetNormalImage(normal);
    btn.SetHighlightColor(RGB(255, 255, 255));
    btn.SetHighlightIntense(128);
    SendEnter(btn);
    ASSERT_EQ(btn.State(), qbsOver);
    // No over image was supplied, so painting in the over state makes one by blending (normal *
    // (255 - 128) + highlight * 128) / 255. For white over blue 200 that is 128 in red and green
    // and 58040 / 255 = 227 in blue.
    Render(btn);
    EXPECT_EQ(btn.ImageOver().pixelColor(0, 0), QColor(127 * 255 / 255 * 0 + 128, 128, (127 * 200 + 128 * 255) / 255));
    // The blended image is kept between paints, so a new colour has to drop it; the next Render
    // builds it from the new one. Red then gives 128, 0 and 25400 / 255 = 99.
    btn.SetHighlightColor(RGB(255, 0, 0));
    EXPECT_TRUE(btn.ImageOver().isNull());
    Render(btn);
    EXPECT_EQ(btn.ImageOver().pixelColor(0, 0), QColor(128, 0, (127 * 200) / 255));
    btn.SetHighlightIntense(300);
    EXPECT_EQ(btn.HighlightIntense(), 128);

    // With no highlight the over state shows the normal image unchanged.
    btn.SetHighlightIntense(0);
    const QImage shot = Render(btn);
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(0, 0, 200));
}

TEST(PngButton, DisabledHalvesAlphaAndPressedShiftsByOne)
{
    TKRPngButton btn;
    // Without centring the image starts at (0, 0), which the pixel positions below rely on.
    btn.SetCenter(false);
    QImage normal(8, 8, QImage::Format_ARGB32);
    normal.fill(QColor(0, 200, 0, 200));
    btn.SetNormalImage(normal);
    EXPECT_EQ(btn.size(), QSize(9, 9)) << "room for the pressed offset";
    btn.setEnabled(false);
    EXPECT_EQ(Render(btn).pixelColor(3, 3).alpha(), 100);
    btn.setEnabled(true);
    EXPECT_EQ(btn.State(), qbsNormal);

    EXPECT_EQ(Render(btn).pixelColor(0, 0).alpha(), 200);
    QTest::mousePress(&btn, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(btn.State(), qbsDown);
    // Pressed, the 8 x 8 image moves to (1, 1): pixel (0, 0) is left empty and (8, 8), the last
    // one of the 9 x 9 button, is covered.
    const QImage down = Render(btn);
    EXPECT_EQ(down.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(down.pixelColor(8, 8).alpha(), 200);
    QTest::mouseRelease(&btn, Qt::LeftButton, {}, QPoint(4, 4));

    btn.SetDown(true);
    SendEnter(btn);
    EXPECT_EQ(btn.State(), qbsDown) << "a Down push button ignores the mouse";
    btn.SetDown(false);
    EXPECT_NE(btn.State(), qbsDown);
}

TEST(PngButton, StripIsCutIntoTheFourImagesInOrder)
{
    TKRPngButton btn;
    QImage strip(64, 16, QImage::Format_ARGB32);
    QPainter p(&strip);
    for (int i = 0; i < 4; ++i)
        p.fillRect(i * 16, 0, 16, 16, kColours[i]);
    p.end();
    btn.SetImages(&strip, 4, true);
    // Here cell 2 is the down image and cell 3 the disabled one, the reverse of the order
    // TKRImageButton uses for its strip.
    const QImage* imgs[] = {&btn.ImageNormal(), &btn.ImageOver(), &btn.ImageDown(), &btn.ImageDisabled()};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(imgs[i]->size(), QSize(16, 16)) << i;
        EXPECT_EQ(imgs[i]->pixelColor(8, 8), kColours[i]) << i;
    }
    btn.SetImages(&strip, 2, true); // 32-pixel cells; no down or disabled cell
    EXPECT_EQ(btn.ImageNormal().size(), QSize(32, 16));
    EXPECT_TRUE(btn.ImageDown().isNull());
    btn.SetImages(&strip, 0, true); // ignored
    EXPECT_EQ(btn.ImageNormal().size(), QSize(32, 16));
    // Null with a valid count clears the images, whereas a count of 0 leaves them as they were.
    btn.SetImages(nullptr, 4, true);
    EXPECT_TRUE(btn.ImageNormal().isNull());
}

TEST(PngButton, CheckButtonWithMenuTogglesOnPressAndMenuButtonUsesDropDownPoint)
{
    QMenu menu;
    menu.addAction("Sort by name");
    int shown = 0, clicks = 0;
    QObject::connect(&menu, &QMenu::aboutToShow, [&] { ++shown; });

    TKRPngButton check;
    check.resize(16, 16);
    check.SetCheckButton(true);
    check.SetDropDownMenu(&menu);
    check.OnClick = [&](QWidget*) { ++clicks; };
    // With both a menu and the check mode, the check mode wins: the press itself toggles Down and
    // raises OnClick, and the menu stays closed.
    QTest::mousePress(&check, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(check.Down());
    EXPECT_EQ(clicks, 1);
    QTest::mouseRelease(&check, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 1) << "the release raises nothing";
    EXPECT_EQ(shown, 0);

    TKRPngButton btn;
    btn.resize(16, 16);
    btn.SetDropDownMenu(&menu);
    btn.OnClick = [&](QWidget*) { ++clicks; };
    bool asked = false;
    // The handler may replace the position and alignment through its references. With align set to
    // 0 the menu's top left corner lands exactly on the given point.
    btn.OnDropDown = [&](QWidget*, QPoint& pos, int& align) {
        asked = true;
        pos = QPoint(200, 150);
        align = 0;
    };
    QPoint where;
    CloseMenuSoon(menu, &where);
    QTest::mouseClick(&btn, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(asked);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(where, QPoint(200, 150));
    EXPECT_EQ(clicks, 1) << "a menu button raises no OnClick";
    EXPECT_EQ(btn.State(), qbsNormal);
}
