#include "TestSupport.h"

#include <gtest/gtest.h>

#include "shell/KRLabel.h"

namespace {
struct RunCase {
    const char* caption;
    const char* plain; // the text as drawn, lines joined by "\n"
    int runs;          // runs of the first line
};
} // namespace

TEST(MarkupLabel, ParsesTagsEntitiesAndBrokenTags)
{
    const RunCase cases[] = {
        {"<c000000><b>12 GB</b></c> Free", "12 GB Free", 2},
        {"<B>bold</b>", "bold", 1},
        {"<c12ab>x", "c12ab>x", 1},         // four digits: no tag, its "<" is dropped
        {"a<zb", "a<zb", 1},                // no tag at all: drawn
        {"x&lt;b&gt;y&amp;", "x&lt;b&gt;y&amp;", 1}, // entities are drawn as written
        {"<b>open\nnext", "open\nnext", 1}, // a bold left open ends with its line
        {"<cGGGGGG>x", "x", 1},             // bad digits: consumed, colour unchanged
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(MarkupPlainText(c.caption), QString(c.plain));
        EXPECT_EQ(ParseMarkup(c.caption).value(0).size(), c.runs);
    }
    const QVector<TMarkupLine> lines = ParseMarkup("<b>open\nnext");
    EXPECT_TRUE(lines[0][0].Bold);
    EXPECT_FALSE(lines[1][0].Bold);
}

TEST(MarkupLabel, ColourTagsDoNotNest)
{
    const TMarkupLine l = ParseMarkup("<cFF0000>a<c00FF00>b</c>c</c>d").value(0);
    ASSERT_EQ(l.size(), 4);
    EXPECT_EQ(l[0].Color, QColor(255, 0, 0));
    EXPECT_EQ(l[1].Color, QColor(0, 255, 0));
    EXPECT_EQ(l[2].Color, QColor(255, 0, 0));
    EXPECT_EQ(l[3].Color, QColor(255, 0, 0)); // a second "</c>" changes nothing more
}

TEST(MarkupLabel, EscapedTextShowsAsItStands)
{
    const QString names[] = {"<b>bold</b>", "a&lt;b", "<c0000FF>x</c>", "R&D <1>"};
    for (const QString& n : names)
        EXPECT_EQ(MarkupPlainText("<b>" + MarkupEscape(n) + "</b>"), n);
}

TEST(MarkupLabel, SizesItselfToLinesWithLineSpace)
{
    TKRLabel l;
    l.SetLineSpace(2);
    l.setText("one\ntwo");
    const int h = l.fontMetrics().height();
    EXPECT_EQ(l.height(), h + 2 + h);
    l.setText("");
    EXPECT_EQ(l.height(), 0);
}

TEST(MarkupLabel, LongLinesAreElidedAtWholeCharacters)
{
    TKRLabel l;
    l.SetAutoSize(false);
    l.SetElideMode(Qt::ElideRight);
    l.resize(60, 20);
    l.setText(QString::fromUtf8("<b>na\xC3\xAFve</b>-\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80-tail-of-a-long-name"));
    const QString shown = l.DisplayedLines().value(0);
    ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
    for (int i = 0; i < shown.size(); ++i) { // no half of a surrogate pair survives
        if (shown[i].isHighSurrogate()) {
            EXPECT_TRUE(i + 1 < shown.size() && shown[i + 1].isLowSurrogate());
        } else if (shown[i].isLowSurrogate()) {
            EXPECT_TRUE(i > 0 && shown[i - 1].isHighSurrogate());
        }
    }

    l.SetPlain(true);
    l.SetElideMode(Qt::ElideMiddle);
    l.setText("/home/user/a/very/long/path/to/some/file.txt");
    const QString path = l.DisplayedLines().value(0);
    EXPECT_TRUE(path.startsWith("/h"));
    EXPECT_TRUE(path.endsWith("txt"));
    EXPECT_TRUE(path.contains(QChar(0x2026)));
}
