/*
 * Checks the texts made from file sizes, dates and times. Locale, current day and translations are
 * all passed in as arguments, so the results do not depend on the machine's settings or clock.
 * Most tests are tables of input and expected text run through one formatter. Times are built from
 * local wall clock values by localFileTime and the formatters turn them back into local time, so
 * the tables hold in different time zones.
 */
#include "controls/KRDateSizeText.h"

#include "TestSupport.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Two fixed locales that swap the roles of point and comma, so a separator taken from the wrong
// locale shows up.
const QLocale en(QLocale::English, QLocale::UnitedStates);
const QLocale de(QLocale::German, QLocale::Germany);

FILETIME64 localFileTime(const QDate& d, const QTime& t)
{
    // The wall clock time is read in the system's zone and converted to seconds since 1970 in UTC,
    // which UnixToFileTime takes. An invalid QTime, passed as {} further down, makes QDateTime use
    // midnight.
    const QDateTime local(d, t, QTimeZone::systemTimeZone());
    return UnixToFileTime(local.toSecsSinceEpoch());
}

} // namespace

TEST(DateSizeText, AutoSizeCutsToThreeDigits)
{
    // Digits are cut, not rounded: 10239 / 1024 = 9.999 gives 9.99. A value that would need four
    // digits moves up a unit, so 1024000, exactly 1000 KB, becomes 0.97 MB. TB is the last unit
    // and may grow longer, as the largest 64-bit size shows.
    const struct { std::uint64_t size; const char* text; } cases[] = {
        {0, "0"}, {1023, "1023"}, {1024, "1.00 KB"}, {10239, "9.99 KB"}, {10240, "10.0 KB"},
        {1023999, "999 KB"}, {1024000, "0.97 MB"}, {1048576, "1.00 MB"},
        {1048576000ULL, "0.97 GB"}, {1610612736ULL, "1.50 GB"}, {1073741824000ULL, "0.97 TB"},
        {~0ULL, "16777215 TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SizeToAutoStr(c.size, en), QString::fromLatin1(c.text)) << c.size;
    EXPECT_EQ(SizeToAutoStr(1536, de), QStringLiteral("1,50 KB"));
    EXPECT_EQ(SizeToAutoStr(1536, en), QStringLiteral("1.50 KB")) << "each locale keeps its own decimal point";
    // A locale that writes other digits writes the whole part in them.
    const QLocale ar(QLocale::Arabic, QLocale::Egypt);
    // Guards the next check, which would prove nothing if this locale wrote ordinary digits. Only
    // the whole part uses the locale's digits; the "50" after the decimal sign stays as it is.
    ASSERT_NE(ar.zeroDigit(), QStringLiteral("0"));
    EXPECT_EQ(SizeToAutoStr(1536, ar), ar.toString(1) + ar.decimalPoint() + QStringLiteral("50 KB"));
}

TEST(DateSizeText, FixedFormats)
{
    // The unit is fixed by the format, so 1536 GB does not turn into TB. 2^53 + 1 cannot be held
    // by a double, so the bytes format has to stay in integers. An unknown format such as 7 gives
    // an empty text.
    const struct { std::uint64_t size; int format; bool comma; const QLocale* loc; const char* text; } cases[] = {
        {1234567, qfsfBytes, true, &en, "1,234,567"},
        {1234567, qfsfBytes, false, &en, "1234567"},
        {1234567, qfsfBytes, true, &de, "1.234.567"},
        {(1ULL << 53) + 1, qfsfBytes, false, &en, "9007199254740993"},
        {1536, qfsfKB, true, &en, "1.50 KB"},
        {0, qfsfKB, true, &en, "0.00 KB"},
        {3ULL << 20, qfsfMB, true, &en, "3.00 MB"},
        {1536ULL << 30, qfsfGB, true, &en, "1,536.00 GB"},
        {1536ULL << 30, qfsfGB, false, &de, "1536,00 GB"},
        {5, 7, true, &en, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SizeToFormatStr(c.size, c.format, c.comma, *c.loc), QString::fromLatin1(c.text)) << c.size;
}

TEST(DateSizeText, FreeSpaceText)
{
    EXPECT_EQ(ByteSizeToStr(999, en), QStringLiteral("999 bytes"));
    EXPECT_EQ(ByteSizeToStr(1536, en), QStringLiteral("1.50 KB"));
    // This size is just under 12.3 * 2^30 = 13207024435.2, so cutting gives 12.2 where rounding
    // would give 12.3.
    EXPECT_EQ(ByteSizeToStr(13207024435ULL, en), QStringLiteral("12.2 GB"));
}

TEST(DateSizeText, CompareDaysAcrossMonthsAndYears)
{
    // The result is today minus date in calendar days, negative for a date in the future. February
    // 28 to March 1 is 2 days in the leap year 2024 but 1 in 2023.
    const struct { QDate date, today; int days; } cases[] = {
        {{2024, 5, 3}, {2024, 5, 3}, 0},
        {{2023, 12, 31}, {2024, 1, 1}, 1},
        {{2024, 2, 28}, {2024, 3, 1}, 2},
        {{2023, 2, 28}, {2023, 3, 1}, 1},
        {{2100, 2, 28}, {2100, 3, 1}, 1}, // no leap day in a century year
        {{2024, 5, 4}, {2024, 5, 3}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareDays(c.date, c.today), c.days) << c.date.toString(Qt::ISODate).toStdString();
}

TEST(DateSizeText, AgeWordsAndCalendarDates)
{
    const QDate today(2024, 5, 31);
    const TKRTextLookup english; // no language manager: English defaults
    // Age words reach back 30 days: May 1 still has them, April 30 at 31 days gets the calendar
    // date. A future date never gets an age.
    const struct { QDate date; bool age; const char* text; } cases[] = {
        {{2024, 5, 31}, true, "Today"},
        {{2024, 5, 30}, true, "Yesterday"},
        {{2024, 5, 1}, true, "30 days ago"},
        {{2024, 4, 30}, true, "2024-04-30"},
        {{2024, 6, 1}, true, "2024-06-01"},
        {{2024, 5, 31}, false, "2024-05-31"},
    };
    // The time 23:59 shows that whole days count: late yesterday is "Yesterday", however few hours
    // have passed.
    for (const auto& c : cases)
        EXPECT_EQ(FormatFileDate(localFileTime(c.date, QTime(23, 59)), c.age, QStringLiteral("yyyy-MM-dd"), today, english, en),
                  QString::fromLatin1(c.text));
    // Only the first %d is replaced by the number of days. The remaining %s and %d come out
    // unchanged, so a translated text cannot act as a format string with missing arguments.
    const TKRTextLookup translated = [](const QString& key, const QString& def) {
        if (key == QLatin1String("DATEAGE"))
            return QStringLiteral("vor %d Tagen (%s %d)");
        if (key == QLatin1String("TODAY"))
            return QString();
        return def;
    };
    EXPECT_EQ(FormatFileDate(localFileTime({2024, 5, 26}, {}), true, "dd.MM.yyyy", today, translated, en),
              QStringLiteral("vor 5 Tagen (%s %d)"));
    // An empty translation falls back to the calendar date.
    EXPECT_EQ(FormatFileDate(localFileTime(today, {}), true, "dd'.'MM", today, translated, en), QStringLiteral("31.05"));
    // An unknown time (0) has no text, with or without a picture.
    for (const QString& picture : {QString(), QStringLiteral("yyyy-MM-dd")}) {
        EXPECT_EQ(FormatFileDate(0, false, picture, today, english, en), QString());
        EXPECT_EQ(FormatFileTime(0, picture.isEmpty() ? picture : QStringLiteral("HH:mm"), en), QString());
    }
}

TEST(DateSizeText, WindowsPicturesRenderAsWindowsWould)
{
    const FILETIME64 t = localFileTime({2009, 3, 7}, {15, 4, 9});
    const FILETIME64 morning = localFileTime({2009, 3, 7}, {0, 5, 0});
    // The letters follow Windows rules: a single y gives 9 for 2009, tt gives PM and t just its
    // first letter. Five past midnight is 12:05 with h but 0:05 with H. Text in single quotes is
    // copied without the quotes.
    const struct { FILETIME64 t; const char* picture; const char* text; bool date; } cases[] = {
        {t, "yyyy-MM-dd", "2009-03-07", true},
        {t, "d/M/y", "7/3/9", true},
        {t, "dddd, MMMM dd", "Saturday, March 07", true},
        {t, "dd'.'MM", "07.03", true},
        {t, "'at' yyyy", "at 2009", true},
        {t, "HH:mm", "15:04", false},
        {t, "h:mm tt", "3:04 PM", false},
        {t, "hh:mm:ss", "03:04:09", false},
        {morning, "h:mm t", "12:05 A", false},
        {morning, "H:mm", "0:05", false},
    };
    for (const auto& c : cases) {
        // The day and the text lookup can stay empty because age words are switched off here.
        const QString got = c.date ? FormatFileDate(c.t, false, QString::fromLatin1(c.picture), {}, {}, en)
                                   : FormatFileTime(c.t, QString::fromLatin1(c.picture), en);
        EXPECT_EQ(got, QString::fromLatin1(c.text)) << c.picture;
    }
}
