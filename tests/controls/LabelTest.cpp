/*
 * Checks the labels from markup parsing through measuring to painting, and the custom drawing of
 * the paint panel. Parsed runs are compared as strings, sizes against figures worked out from the
 * font in use, and painting by grabbing the widget and looking at its pixels. As the expected
 * sizes come from QFontMetrics, they follow whatever font the machine supplies.
 */
#include "controls/KRAALabel.h"
#include "shell/KRLabel.h"
#include "controls/KRControlTypes.h"
#include "controls/KRPaintPanel.h"
#include "TestSupport.h"

#include <QFontMetrics>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Runs as "text|b i u|#rrggbb" strings, for compact comparison.
QString Describe(const std::vector<TKRMarkupRun>& runs)
{
    // A run without a colour of its own ends in an empty part: "x|b|" is bold text in the font
    // colour.
    QStringList parts;
    for (const auto& r : runs) {
        QString style = QString(r.Bold ? "b" : "") + (r.Italic ? "i" : "") + (r.Underline ? "u" : "");
        parts << r.Text + "|" + style + "|" + (r.Color.isValid() ? r.Color.name() : QString());
    }
    return parts.join(" / ");
}

// Adds up the advances of the single characters, so kerning between neighbours does not count.
// TextWidth is expected to give this same sum; measuring the string as a whole could differ from
// it.
int Advance(const QFont& f, const QString& s)
{
    int w = 0;
    const QFontMetrics fm(f);
    for (QChar c : s)
        w += fm.horizontalAdvance(c);
    return w;
}

} // namespace

TEST(Markup, TagsStylesAndColours)
{
    // Styles end independently of the order they began in: in the fourth case </i> leaves the
    // underline on for "c". Colours do not unwind like a stack: in the fifth case the first </c>
    // goes back to #ff8000, and the second leaves "d" in that colour too.
    struct { const char* line; const char* runs; } cases[] = {
        {"<c000000><b>12 GB</b></c> Free", "12 GB|b|#000000 /  Free||"},
        {"<B>x</b>y", "x|b| / y||"},
        {"<b><b>x</b>y", "x|b| / y||"},                         // no nesting
        {"<i>a<u>b</i>c</U>", "a|i| / b|iu| / c|u|"},
        {"<cff8000>a<c0000FF>b</c>c</c>d", "a||#ff8000 / b||#0000ff / c||#ff8000 / d||#ff8000"},
        {"</c>x", "x||"},                                      // back to the font colour
        {"<c1234>x", "c1234>x||"},                             // too short: "<" dropped
        {"<cZZZZZZ>x", "x||"},                                 // bad digits: consumed, colour kept
        {"a<x>b", "a<x>b||"},                                  // unknown tag is text
        {"&lt;b&gt;", "&lt;b&gt;||"},                          // entities are drawn as written
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe(ParseMarkupLine(c.line)), QString(c.runs)) << c.line;
}

// The plain text form is not just the joined text of the parsed runs. It drops unknown tags and
// decodes entities, while the parser keeps both as text: "a<x>b" gives "ab" here but "a<x>b" as a
// run.
TEST(Markup, PlainTextForm)
{
    TKRLabel label;
    struct { const char* in; const char* out; } cases[] = {
        {"<c000000><b>12 GB</b></c> Free", "12 GB Free"},
        {"a<x>b", "ab"},
        {"a<b", "ab"},                    // a "<" with no ">" after it is dropped alone
        {"&lt;dir&GT;", "<dir>"},
        {"one\r\n<b>two</b>", "one\r\ntwo"},
        {"a & b", "a & b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(label.GetTextOnly(c.in), QString(c.out)) << c.in;
}

TEST(Markup, WidthCountsVisibleCharactersInTheirStyle)
{
    TKRLabel label;
    QFont bold = label.font();
    bold.setBold(true);
    // The space after </b> is measured in the plain font, as it belongs to the second run; the
    // colour tag adds no width.
    const int expected = Advance(bold, "12 GB") + Advance(label.font(), " Free");
    EXPECT_EQ(label.TextWidth("<c000000><b>12 GB</b></c> Free"), expected);
    EXPECT_EQ(label.TextWidth("<b>x</b>"), Advance(bold, "x"));
    // With no visible character the extent is zero in height as well, not one line high.
    EXPECT_EQ(label.TextExtent("<b></b>"), QSize(0, 0));
}

TEST(Label, LinesAddLineHeightPlusLineSpaceAndBoldDoesNotCarryOver)
{
    TKRLabel label;
    label.SetLineSpace(2);
    label.SetCaption("<b>first\nsecond\r\nthird");
    const int h = QFontMetrics(label.font()).height();
    EXPECT_EQ(label.LineHeight(), QFontMetrics([&] { QFont f = label.font(); f.setBold(true); return f; }()).height());
    // Line space goes between lines only. With a line height of 15, three lines take 15 + 2 * (2 +
    // 15) = 49 pixels. The bold height applies to the lines without bold too.
    EXPECT_EQ(label.height(), label.LineHeight() + 2 * (2 + label.LineHeight()));
    ASSERT_GT(label.TextWidth("<b>second"), label.TextWidth("second")) << "test font must show bold wider";
    // The <b> is never closed, yet it ends with its line, so "second" is measured in the plain
    // font.
    EXPECT_EQ(label.width(), std::max(label.TextWidth("<b>first"), label.TextWidth("second")));
    // Without bold the lines are as high as the plain font.
    TKRLabel plain;
    plain.SetLineSpace(2);
    plain.SetCaption("first\nsecond");
    EXPECT_EQ(plain.height(), h + 2 + h);
}

TEST(Label, RightAlignedShadowGrowsLeftAndKeepsTheRightEdge)
{
    QWidget host;
    TKRLabel label(&host);
    label.SetAlignment(taRightJustify);
    label.setGeometry(100, 10, 50, 20);
    label.SetDropShadowOffsetX(2);
    label.SetDropShadowOffsetY(2);
    label.SetDropShadow(true);
    const int right = label.geometry().right();
    // The captions grow and then shrink, so the left edge has to move both ways while the right
    // one stays.
    for (const char* caption : {"short", "a longer caption", "x", "short"}) {
        label.SetCaption(caption);
        EXPECT_EQ(label.geometry().right(), right) << caption;
        // The shadow's offset of 2 is added once to each dimension, whatever the caption.
        EXPECT_EQ(label.width(), label.TextWidth(caption) + 2) << caption;
        EXPECT_EQ(label.height(), label.LineHeight() + 2) << caption;
    }
}

TEST(Label, NegativeShadowOffsetsShiftTheText)
{
    TKRLabel label;
    label.SetDropShadowOffsetX(-2);
    label.SetDropShadowOffsetY(-2);
    label.SetDropShadow(true);
    label.SetDropShadowColor(clRed);
    label.SetFontColor(clBlack);
    label.SetTransparent(false);
    label.SetColor(clWhite);
    label.SetCaption("<b>MMMM</b>");
    const QImage img = label.grab().toImage();
    // Nothing of the text in the leftmost two columns but the shadow; black text further right.
    bool blackInFirstColumns = false, blackAnywhere = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The shadow blended with the white ground keeps its red at 255, so its soft edges
            // never count as black.
            if (c.red() < 60 && c.green() < 60 && c.blue() < 60) {
                blackAnywhere = true;
                // With an offset of -2 the shadow starts at the left edge and the text itself 2
                // pixels further right, so columns 0 and 1 must hold no black.
                if (x < 2)
                    blackInFirstColumns = true;
            }
        }
    EXPECT_TRUE(blackAnywhere);
    EXPECT_FALSE(blackInFirstColumns);
}

TEST(Label, DisabledLabelDrawsThePlainTextEmbossed)
{
    TKRLabel label;
    label.SetTransparent(false);
    label.SetColor(RGB(128, 128, 0));
    label.SetCaption("<cff0000>MMM</c>");
    label.setEnabled(false);
    const QImage img = label.grab().toImage();
    const QColor shadow = KRColorToQColor(clBtnShadow, label.palette());
    bool red = false, shade = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The background's red of 128 stays below the limit of 200, so it cannot be taken for
            // the tag's colour.
            red |= c.red() > 200 && c.green() < 50 && c.blue() < 50;
            shade |= c.rgb() == shadow.rgb();
        }
    EXPECT_FALSE(red) << "colour tags are ignored when disabled";
    EXPECT_TRUE(shade);
}

TEST(AALabel, StrongSmoothingAveragesCoverage)
{
    QFont f;
    f.setPixelSize(12);
    const QImage img = DrawAntiAliasedText(40, 16, 4, "Wx", f, Qt::blue, Qt::AlignLeft | Qt::AlignTop);
    ASSERT_EQ(img.size(), QSize(40, 16));
    bool partial = false, full = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = img.pixel(x, y);
            if (qAlpha(px) > 0) {
                // Partial coverage must show in the alpha alone. If averaging mixed in the colour
                // of transparent pixels, the blue of the edges would drop below 255.
                EXPECT_EQ(qBlue(px), 255);
            }
            partial |= qAlpha(px) > 0 && qAlpha(px) < 255;
            full |= qAlpha(px) == 255;
        }
    EXPECT_TRUE(partial);
    EXPECT_TRUE(full);
    // An empty area gives a null image.
    EXPECT_TRUE(DrawAntiAliasedText(0, 0, 4, "x", f, Qt::blue, 0).isNull());
}

TEST(AALabel, AutoSizeAddsRoomForSmoothingAndShadow)
{
    TKRAALabel label;
    label.SetCaption("Hello");
    label.SetAntiAliasLevel(0);
    const QSize plain = label.size();
    label.SetAntiAliasLevel(9);
    // Levels above 4 are cut to 4.
    EXPECT_EQ(label.AntiAliasLevel(), 4);
    // Smoothing adds 2 pixels each way and the inner shadow 1 more: a plain size of 30 by 14
    // becomes 32 by 16, then 33 by 17.
    EXPECT_EQ(label.size(), plain + QSize(2, 2));
    label.SetInnerShadow(true);
    EXPECT_EQ(label.size(), plain + QSize(3, 3));
    label.grab();
}

TEST(PaintPanel, CustomDrawShowsPlainColourAndHandsTheCurrentRectangle)
{
    TKRPaintPanel panel;
    panel.SetColor(RGB(10, 200, 30));
    panel.SetCaption("Caption");
    panel.SetCustomDraw(true);
    const QImage plain = panel.grab().toImage();
    // Without a paint handler, custom drawing leaves just the panel's colour. The last point also
    // needs the panel to start at least 100 pixels wide and high.
    for (QPoint pt : {QPoint(0, 0), QPoint(50, 50), QPoint(99, 99)})
        EXPECT_EQ(plain.pixelColor(pt), QColor(10, 200, 30)) << pt.x();

    QRect seen;
    panel.OnPaint = [&](TKRPaintPanel* sender, QPainter* canvas, const QRect& r) {
        EXPECT_EQ(sender, &panel);
        seen = r;
        canvas->fillRect(0, 0, 5, 5, Qt::red);
    };
    // The size changes after the handler is set, so the rectangle it receives has to be taken at
    // paint time.
    panel.resize(140, 60);
    const QImage drawn = panel.grab().toImage();
    EXPECT_EQ(seen, QRect(0, 0, 140, 60));
    EXPECT_EQ(drawn.pixelColor(2, 2), QColor(Qt::red));
    // This point lies outside the handler's red square, which shows that the panel fills its
    // ground before calling the handler.
    EXPECT_EQ(drawn.pixelColor(100, 30), QColor(10, 200, 30));

    panel.SetCustomDraw(false);
    // Reset so that a call of the handler, which is still set, would show: with custom drawing off
    // it must not run.
    seen = QRect();
    const QImage beveled = panel.grab().toImage();
    EXPECT_TRUE(seen.isNull());
    // Columns 0 and 139 are the outermost of the 140; light on the left and dark on the right make
    // a raised edge.
    EXPECT_EQ(beveled.pixel(0, 30), KRColorToQColor(clBtnHighlight, panel.palette()).rgb());
    EXPECT_EQ(beveled.pixel(139, 30), KRColorToQColor(clBtnShadow, panel.palette()).rgb());
}
