#include "FileListViewTestSupport.h"
#include "TestSupport.h"

#include "controls/KRControlTypes.h"
#include "controls/KRFileColorMap.h"
#include "platform/NameCodec.h"

#include <QImage>
#include <QTimeZone>
#include <algorithm>
#include <cstdlib>
#include <random>
#include <gtest/gtest.h>

TEST(FileListViewPaint, FocusColourTable)
{
    const TColor back = RGB(255, 255, 255), text = RGB(0, 0, 0), select = RGB(0, 0, 128), brush = RGB(40, 80, 120);
    // Focused entry of an unfocused list: a flat 6% tint of the text colour, lines at 25%.
    const TKRFocusColors a = ListFocusColors(back, text, select, back, true, false, false);
    EXPECT_EQ(a.Top, a.Bottom);
    EXPECT_EQ(a.Top, ColorBlend(ColorAdjustLuma(text, 20), back, 0.06f));
    EXPECT_EQ(a.Pen, ColorBlend(text, back, 0.25f));
    EXPECT_TRUE(a.Lines);
    // Selected entry of a focused list: the selection colour at 15%, no lines.
    const TKRFocusColors b = ListFocusColors(back, text, select, back, false, true, true);
    EXPECT_EQ(b.Top, ColorBlend(select, back, 0.15f));
    EXPECT_EQ(b.Bottom, ColorBlend(ColorAdjustLuma(select, -20), back, 0.15f));
    EXPECT_FALSE(b.Lines);
    // Focused entry of a focused list: its own colours, a gradient darker towards the bottom.
    const TKRFocusColors c = ListFocusColors(brush, back, select, back, true, false, true);
    EXPECT_EQ(c.Top, brush);
    EXPECT_EQ(c.Bottom, ColorAdjustLuma(brush, -20));
    EXPECT_EQ(ColorBlend(RGB(200, 100, 0), RGB(0, 100, 200), 0.5f), RGB(100, 100, 100));
}

TEST(FileListViewPaint, SizeSplitAndThumbnailLines)
{
    const struct { const char* text; const char* number; } sizes[] = {
        {"1.50 GB", "1.50"}, {"999 KB", "999"}, {"1,234,567", "1,234,567"}, {"1023", "1023"}, {"", ""}};
    for (const auto& s : sizes)
        EXPECT_EQ(NumberPrefix(QString::fromLatin1(s.text)), QString::fromLatin1(s.number));

    TKRTextMeasure m;
    m.SetFont(QFont());
    const int w = m.Width(QStringLiteral("WWWWWW"));
    bool cut = false;
    const QStringList shortLines = BreakThumbnailText(m, QStringLiteral("abc"), w, 4, cut);
    EXPECT_EQ(shortLines, QStringList{QStringLiteral("abc")});
    EXPECT_FALSE(cut);
    const QStringList lines = BreakThumbnailText(m, QString(200, QLatin1Char('W')), w, 4, cut);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(cut);
    EXPECT_TRUE(lines[3].endsWith(QLatin1String("...")));
    for (const QString& l : lines)
        EXPECT_LE(m.Width(l), w);
    // A width too small for one character still advances (no endless loop).
    EXPECT_EQ(BreakThumbnailText(m, QStringLiteral("WW"), 1, 4, cut).size(), 2);
}

TEST(FileListViewPaint, DriveCaptionsNameEachPartOnce)
{
    const struct {
        const char *root, *label, *row, *thumbnail;
    } cases[] = {
        {"/", "/", "/", "/"},
        {"/", "", "/", "/"},
        {"/media/usb", "usb", "usb", "usb"},
        {"/media/usb", "Photos", "usb  Photos", "Photos (usb)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DriveEntryCaption(c.root, c.label, false), QString::fromLatin1(c.row)) << c.root << " " << c.label;
        EXPECT_EQ(DriveEntryCaption(c.root, c.label, true), QString::fromLatin1(c.thumbnail)) << c.root << " " << c.label;
    }
}

// An unknown time (0: a remote "..", a server that gave none) has no date or time text, also
// once midnight's text is in the view's cache.
TEST(FileListViewPaint, UnknownTimeIsDrawnEmpty)
{
    auto v = MakeView(300, 200, qlsDetails);
    const FILETIME64 midnight = UnixToFileTime(QDateTime(QDate(2024, 3, 5), QTime(0, 0)).toSecsSinceEpoch());
    EXPECT_FALSE(v->TimeToStr(midnight).isEmpty());
    EXPECT_FALSE(v->DateToStr(midnight).isEmpty());
    EXPECT_EQ(v->DateToStr(0), QString());
    EXPECT_EQ(v->TimeToStr(0), QString());
}

// Times are shown in the local time of their own date, across the zone's changes: every hour
// of the days around five years' changes, asked in a shuffled order, reads as the toolkit's
// own conversion reads, and so does a time before the zone's first rule.
TEST(FileListViewPaint, TimesAcrossTheZonesChangesReadAsTheirLocalTime)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    {
        auto v = MakeView(300, 200, qlsDetails);
        v->SetTimeFormat(QStringLiteral("HH:mm:ss"));
        std::vector<qint64> moments;
        for (int year = 2019; year <= 2023; ++year)
            for (const QDate day : {QDate(year, 3, 25), QDate(year, 10, 25)})
                for (int h = 0; h < 9 * 24; ++h)
                    moments.push_back(QDateTime(day, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch() + h * 3600 + 59);
        moments.push_back(QDateTime(QDate(1601, 1, 2), QTime(13, 7, 5), QTimeZone::utc()).toSecsSinceEpoch());
        std::mt19937 shuffle(11);
        std::shuffle(moments.begin(), moments.end(), shuffle);
        int wrong = 0;
        for (const qint64 utc : moments) {
            const QString expected = QDateTime::fromSecsSinceEpoch(utc, QTimeZone::systemTimeZone()).toString(QStringLiteral("HH:mm:ss"));
            const QString shown = v->TimeToStr(UnixToFileTime(utc));
            if (shown != expected && ++wrong <= 5)
                ADD_FAILURE() << QDateTime::fromSecsSinceEpoch(utc, QTimeZone::utc()).toString(Qt::ISODate).toStdString()
                              << " UTC shown as " << shown.toStdString() << ", not " << expected.toStdString();
        }
        EXPECT_EQ(wrong, 0);
    }
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(FileListViewPaint, TruncationFlagsAndFrames)
{
    auto v = MakeView(300, 200, qlsAuto);
    v->SetCharCase(qccUpper);
    const QString longName = QString(300, QLatin1Char('n')) + QStringLiteral(".txt");
    FillList(*v, {QStringLiteral("short.txt"), longName});
    v->grab();
    const TKRFileList* l = v->FileList();
    EXPECT_FALSE(l->GetItems(l->IndexOfName(u"short.txt"))->NameTruncated); // upper case is no cut
    EXPECT_TRUE(l->GetItems(l->IndexOfName(longName))->NameTruncated);

    // While the list is refilled, a paint shows the previous frame.
    const QImage before = v->grab().toImage();
    v->FileList()->BeginUpdate();
    v->FileList()->Clear();
    v->FileList()->AddFile(QStringLiteral("other.txt"), 0, 1, 0);
    EXPECT_EQ(v->grab().toImage(), before);
    v->FileList()->EndUpdate();
    EXPECT_NE(v->grab().toImage(), before);

    // An empty list is only background.
    FillList(*v, {});
    const QImage empty = v->grab().toImage();
    const QColor bg = KRColorToQColor(v->ColorMap()->GetBasic(KRBACK), v->palette());
    for (int y = 0; y < empty.height(); y += 7)
        for (int x = 0; x < empty.width(); x += 7)
            ASSERT_EQ(empty.pixelColor(x, y).rgb(), bg.rgb()) << x << "," << y;
}

TEST(FileListViewPaint, SettersAndColourKeys)
{
    auto v = MakeView(400, 300, qlsAuto);
    v->SetCustomColCount(3);
    v->SetCustomColCount(20);
    v->SetCustomColCount(-1);
    EXPECT_EQ(v->CustomColCount(), 3);
    TestDir dir;
    v->SetColorMapFile(dir.filePath("missing.col"));
    EXPECT_TRUE(v->ColorMapFile().isEmpty());

    const TColor fore = v->ColorMap()->GetBasic(KRFORE);
    v->ColorMap()->Add(QStringLiteral("txt"), RGB(1, 2, 3));
    v->ColorMap()->Add(QStringLiteral("md"), fore); // a colour equal to KRFORE sorts as uncoloured
    FillList(*v, {"d/", "a.txt", "b.md", "c.bin", "*/mnt"});
    auto item = [&](const char* n) { return v->FileList()->GetItems(v->FileList()->IndexOfName(QString::fromLatin1(n))); };
    EXPECT_EQ(item("d")->Color, v->ColorMap()->GetBasic(KRFOLDER));
    EXPECT_EQ(item("a.txt")->Color, RGB(1, 2, 3));
    EXPECT_EQ(item("a.txt")->ColorKey, DWORD(RGB(1, 2, 3)));
    EXPECT_EQ(item("b.md")->ColorKey, 0xFFFFFFFFu);
    EXPECT_EQ(item("c.bin")->ColorKey, 0xFFFFFFFFu);
    EXPECT_EQ(v->FileList()->GetItems(4)->Color, v->ColorMap()->GetBasic(KRDRIVE));

    // A dot file shows its whole name in NAME, never an empty name beside its "extension".
    FillList(*v, {".profile", "a.txt"});
    const TKRFileItem* dot = v->FileList()->GetItems(v->FileList()->IndexOfName(u".profile"));
    EXPECT_EQ(v->NameCellText(dot), QStringLiteral(".profile"));
    EXPECT_TRUE(v->ExtCellText(dot).isEmpty());
    EXPECT_EQ(v->ExtCellText(v->FileList()->GetItems(v->FileList()->IndexOfName(u"a.txt"))), QStringLiteral("txt"));

    // A date picture is laid out again only when it changes.
    const TKRFileListField* date = v->Fields()->FindById(qfifModified);
    v->SetListStyle(qlsDetails);
    const int w = date->MaxWidth;
    v->SetDateFormat(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(date->MaxWidth, w);
    v->SetUseDateAge(false);
    v->SetDateFormat(QStringLiteral("dddd, d MMMM yyyy"));
    EXPECT_GT(date->MaxWidth, w);
}

TEST(FileListViewPaint, NamesWithInvalidBytesOrControlCharactersAreShownEscapedAndInTheirOwnColour)
{
    auto v = MakeView(600, 200, qlsDetails);
    const struct {
        QByteArray bytes;
        QString shown;
        bool marked;
    } names[] = {
        {"caf\xC3\xA9", QStringLiteral("caf\u00E9"), false},
        {"caf\xE9", QStringLiteral("caf\\xE9"), true},
        {"caf\xEF\xBF\xBD", QStringLiteral("caf\uFFFD"), false},
        {"line\nbreak", QStringLiteral("line\\nbreak"), true},
        {"bell\x07", QStringLiteral("bell\\x07"), true},
    };
    QStringList listed;
    for (const auto& n : names)
        listed << platform::DecodeName(n.bytes);
    FillList(*v, listed);
    v->SetItemIndex(v->FileList()->IndexOfName(listed[0])); // the focused row is drawn inverted
    const QImage image = v->grab().toImage();
    const QRgb escaped = qRgb(0xE0, 0x30, 0x30);
    for (const auto& n : names) {
        const TKRFileItem* it = v->FileList()->GetItems(v->FileList()->IndexOfName(platform::DecodeName(n.bytes)));
        EXPECT_EQ(v->NameCellText(it), n.shown);
        const QRect r = v->GetItemRect(it).intersected(image.rect());
        int pixels = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                pixels += image.pixel(x, y) == escaped;
        EXPECT_EQ(pixels > 0, n.marked) << n.shown.toStdString();
    }
}
