/*
 * Turns byte counts and file times into the text shown for them. Sizes are worked out in whole
 * numbers, split into an integer part and a fraction, and written by fixedText with the locale's
 * decimal point. File times become local date-times, which are shown as a word for recent days, in
 * the locale's short form or by a Windows-style picture that WinPictureToQt translates for Qt. The
 * one state kept between calls is a cache of number symbols per thread.
 */
#include "controls/KRDateSizeText.h"

#include <QDateTime>
#include <QTimeZone>

#include <charconv>

namespace {

// What a locale writes numbers with, looked up once per thread and locale: the lookups go
// through the system's locale settings, and a refill formats a size per entry.
struct NumberSymbols {
    QLocale Locale;
    QString Point;
    bool AsciiDigits = false;
    // Tells a filled entry from a fresh one, whose default locale could equal the one asked for
    // while Point is still empty.
    bool Known = false;
};

// The reference points to the thread's single entry, which a call with another locale overwrites,
// so it should not be held across such a call.
const NumberSymbols& symbolsOf(const QLocale& locale)
{
    thread_local NumberSymbols s;
    if (!s.Known || !(s.Locale == locale)) {
        s.Locale = locale;
        s.Point = locale.decimalPoint();
        s.AsciiDigits = locale.zeroDigit() == QLatin1String("0");
        s.Known = true;
    }
    return s;
}

// Integer part with or without grouping, then exactly `decimals` digits of `frac`, then
// `suffix`.
QString fixedText(std::uint64_t whole, std::uint64_t frac, int decimals, bool group, const QLocale& locale,
                  QLatin1StringView suffix = {})
{
    const NumberSymbols& symbols = symbolsOf(locale);
    QString s;
    if (!group && symbols.AsciiDigits) {
        // The common case, written straight: the same digits QLocale writes without grouping.
        char digits[24];
        // to_chars writes no terminator, so the length comes from the returned end; 24 characters
        // are enough for the 20 digits of the largest 64-bit value.
        const auto end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
        s.reserve(int(end - digits) + 1 + decimals + int(suffix.size()));
        s.append(QLatin1StringView(digits, end - digits));
    } else {
        // The options are set on a copy, as the caller's locale is const.
        QLocale l = locale;
        l.setNumberOptions(group ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
        s = l.toString(qulonglong(whole));
    }
    if (decimals > 0) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, frac).ptr;
        s += symbols.Point;
        // Leading zeros are part of the fraction: 5 with two decimals must give "05", or 1.05
        // would read as 1.5.
        for (int pad = decimals - int(end - digits); pad > 0; --pad)
            s += QLatin1Char('0');
        s.append(QLatin1StringView(digits, end - digits));
    }
    s.append(suffix);
    return s;
}

// value = v / 1024 cut to three significant digits, then the unit (" KB").
QString cutThree(std::uint64_t v, const char* unit, const QLocale& locale)
{
    const QLatin1StringView tail(unit);
    // Values are cut, not rounded, which keeps to three digits: 10239 gives 999 hundredths and
    // "9.99", where rounding would give "10.00". Likewise 12800 gives 125 tenths and "12.5".
    if (v >= 100 * 1024ULL)
        return fixedText(v / 1024, 0, 0, false, locale, tail);
    if (v >= 10 * 1024ULL) {
        const std::uint64_t tenths = v * 10 / 1024;
        return fixedText(tenths / 10, tenths % 10, 1, false, locale, tail);
    }
    const std::uint64_t hundredths = v * 100 / 1024;
    return fixedText(hundredths / 100, hundredths % 100, 2, false, locale, tail);
}

} // namespace

QString SizeToAutoStr(std::uint64_t size, const QLocale& locale)
{
    // Each limit is 1000 of the smaller unit, so a unit changes before its number needs four
    // digits: 1024000 bytes are shown as "0.97 MB", not "1000 KB". The shift leaves the value in
    // 1/1024 of the unit, as cutThree expects.
    if (size >= 1073741824000ULL)
        return cutThree(size >> 30, " TB", locale);
    if (size >= 1048576000ULL)
        return cutThree(size >> 20, " GB", locale);
    if (size >= 1024000ULL)
        return cutThree(size >> 10, " MB", locale);
    if (size >= 1024)
        return cutThree(size, " KB", locale);
    return QString::number(size);
}

QString SizeToFormatStr(std::uint64_t size, int format, bool useSizeComma, const QLocale& locale)
{
    int shift = 0;
    const char* unit = nullptr;
    switch (format) {
    case qfsfAuto: return SizeToAutoStr(size, locale);
    case qfsfBytes: return fixedText(size, 0, 0, useSizeComma, locale);
    case qfsfKB: shift = 10; unit = " KB"; break;
    case qfsfMB: shift = 20; unit = " MB"; break;
    case qfsfGB: shift = 30; unit = " GB"; break;
    default: return QString();
    }
    // Hundredths rounded half up, in 128 bits so that no 64-bit size overflows.
    const unsigned __int128 div = (unsigned __int128)1 << shift;
    // Unlike the automatic form this rounds: 1048575 bytes give 100 hundredths and "1.00 MB" here,
    // but "0.99 MB" from SizeToAutoStr.
    const unsigned __int128 h = ((unsigned __int128)size * 100 + div / 2) / div;
    return fixedText(std::uint64_t(h / 100), std::uint64_t(h % 100), 2, useSizeComma, locale, QLatin1StringView(unit));
}

QString ByteSizeToStr(std::uint64_t size, const QLocale& locale)
{
    if (size < 1024)
        return QString::number(size) + QLatin1String(" bytes");
    const char* units[] = {" KB", " MB", " GB", " TB", " PB", " EB"};
    int u = 0;
    std::uint64_t v = size; // value = v / 1024 in units[u]
    // 1048576 bytes exceed the limit of 1024000, so one shift gives 1024 and "1.00 MB". The bound
    // on u keeps it inside the table, whose last unit covers the whole 64-bit range.
    while (v >= 1000 * 1024ULL && u < 5) {
        v >>= 10;
        ++u;
    }
    return cutThree(v, units[u], locale);
}

// Counts how many days `date` lies before `today`. Any future date gives -1, and the cap keeps
// very old dates within an int.
int CompareDays(const QDate& date, const QDate& today)
{
    const qint64 n = date.daysTo(today);
    return n < 0 ? -1 : int(qMin<qint64>(n, 1 << 30));
}

QString FillDayCount(const QString& text, int n)
{
    // A plain search instead of a printf format, so other percent signs in a translated text stay
    // as they are. Only the first "%d" is filled in, and a text without one comes back unchanged.
    const int at = text.indexOf(QLatin1String("%d"));
    if (at < 0)
        return text;
    QString out = text;
    out.replace(at, 2, QString::number(n));
    return out;
}

// Each run of one letter becomes a Qt field, and all other text is quoted so that Qt does not read
// its letters as fields: "dd/MM yyyy" becomes dd'/'MM' 'yyyy. Parts for which Qt has no matching
// field are worked out from `moment` and put in as literals, so the result is valid for that
// moment only.
QString WinPictureToQt(const QString& picture, const QDateTime& moment, const QLocale& locale)
{
    const QTime time = moment.time();
    QString out;
    QString literal;
    // Literal text is gathered until a field or the end comes, because two quoted pieces side by
    // side, as in 'a''b', would read as one holding a quote.
    auto flushLiteral = [&] {
        if (literal.isEmpty())
            return;
        QString q = literal;
        q.replace(QLatin1Char('\''), QLatin1String("''"));
        out += QLatin1Char('\'') + q + QLatin1Char('\'');
        literal.clear();
    };
    // Qt renders h as 12-hour only beside its AP field, which only "tt" becomes.
    const bool hasMarker = picture.contains(QLatin1String("tt"));
    const int n = int(picture.size());
    for (int i = 0; i < n;) {
        const QChar c = picture[i];
        if (c == QLatin1Char('\'')) {
            // Quoted literal; '' inside stands for one quote.
            ++i;
            // A quote that is never closed takes the rest of the picture as literal text.
            while (i < n) {
                if (picture[i] == QLatin1Char('\'')) {
                    if (i + 1 < n && picture[i + 1] == QLatin1Char('\'')) {
                        literal += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal += picture[i++];
            }
            continue;
        }
        int run = 1;
        while (i + run < n && picture[i + run] == c)
            ++run;
        // Characters outside Latin-1 become 0 here and reach the default case, which appends the
        // original character.
        const char ch = c.toLatin1();
        QString token;
        bool isToken = true;
        switch (ch) {
        case 'd': token = QString(qMin(run, 4), QLatin1Char('d')); break;
        case 'M': token = QString(qMin(run, 4), QLatin1Char('M')); break;
        case 'y':
            if (run == 1) {
                // The year without its century and without a leading zero: 2005 gives "5".
                literal += QString::number(moment.date().year() % 100);
                isToken = false;
            } else
                token = run == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
            break;
        case 'g': token.clear(); break; // era: none in the calendars used here
        case 'h':
            if (hasMarker)
                token = run == 1 ? QStringLiteral("h") : QStringLiteral("hh");
            else {
                // Without a marker Qt would write 24-hour values, so the hour is computed here: 15
                // gives 3, and 0 gives 12 after the correction below.
                int h12 = time.hour() % 12;
                if (h12 == 0)
                    h12 = 12;
                literal += run == 1 ? QString::number(h12) : QString::number(h12).rightJustified(2, QLatin1Char('0'));
                isToken = false;
            }
            break;
        case 'H': token = run == 1 ? QStringLiteral("H") : QStringLiteral("HH"); break;
        case 'm': token = run == 1 ? QStringLiteral("m") : QStringLiteral("mm"); break;
        case 's': token = run == 1 ? QStringLiteral("s") : QStringLiteral("ss"); break;
        case 't':
            if (run == 1) {
                const QString marker = time.hour() < 12 ? locale.amText() : locale.pmText();
                literal += marker.left(1);
                isToken = false;
            } else
                token = QStringLiteral("AP");
            break;
        default: isToken = false; literal += QString(run, c); break;
        }
        if (isToken) {
            flushLiteral();
            out += token;
        }
        i += run;
    }
    flushLiteral();
    return out;
}

QDateTime FileTimeToLocal(FILETIME64 ft)
{
    // Read as UTC first and then converted, so the local offset in force at that moment applies,
    // daylight saving included.
    return QDateTime::fromMSecsSinceEpoch(FileTimeToUnixMSecs(ft), QTimeZone::utc()).toLocalTime();
}

QString FormatFileDate(FILETIME64 ft, bool useDateAge, const QString& datePicture, const QDate& today,
                       const TKRTextLookup& lookup, const QLocale& locale)
{
    if (ft == 0)
        return QString();
    const QDateTime local = FileTimeToLocal(ft);
    QString text;
    if (useDateAge) {
        // Future dates (-1) and ages over 30 days match no case below, leave `text` empty and so
        // fall through to the plain date. An empty text from the lookup has the same effect.
        const int n = CompareDays(local.date(), today);
        auto word = [&](const char* key, const char* def) {
            return lookup ? lookup(QLatin1String(key), QLatin1String(def)) : QString::fromLatin1(def);
        };
        if (n == 0)
            text = word("TODAY", "Today");
        else if (n == 1)
            text = word("YESTERDAY", "Yesterday");
        else if (n >= 2 && n <= 30) {
            const QString fmt = word("DATEAGE", "%d days ago");
            if (!fmt.isEmpty())
                text = FillDayCount(fmt, n);
        }
    }
    if (text.isEmpty()) {
        if (datePicture.isEmpty())
            text = locale.toString(local.date(), QLocale::ShortFormat);
        else
            text = locale.toString(local.date(), WinPictureToQt(datePicture, local, locale));
    }
    return text;
}

QString FormatFileTime(FILETIME64 ft, const QString& timePicture, const QLocale& locale)
{
    if (ft == 0)
        return QString();
    const QDateTime local = FileTimeToLocal(ft);
    if (timePicture.isEmpty())
        return locale.toString(local.time(), QLocale::ShortFormat);
    // Picture and output must use the same time, since WinPictureToQt may have written the hour
    // into the format as a literal.
    return locale.toString(local.time(), WinPictureToQt(timePicture, local, locale));
}
