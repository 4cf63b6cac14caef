/*
 * Turns marked-up text into styled runs and into plain text. ParseMarkupLine scans a line once
 * from left to right, collects text in a current run and closes that run when a style changes;
 * ParseMarkup splits the caption first and calls it for each line, so no style carries over.
 * MarkupEscape puts a mark behind "<" and "&", which both readers test before looking for tags.
 * MarkupTextOnly is a looser reader: it removes whatever stands between "<" and ">" and decodes
 * two entities that the parser leaves as written.
 */
#include "shell/MarkupText.h"
#include "shell/CommonText.h"

namespace {

constexpr char16_t kEscapeMark = u'\u200B';

bool StartsWithAt(const QString& s, qsizetype i, QLatin1StringView tag)
{
    // Near the end of the string mid gives a shorter piece, which compares unequal, so callers
    // need no length check.
    return QStringView(s).mid(i, tag.size()).compare(tag, Qt::CaseInsensitive) == 0;
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// The colour of the six characters at i, when all of them are hexadecimal digits (no sign, no
// blank, no "0x": QString's number reading would take those).
bool colourAt(const QString& s, qsizetype i, QColor& out)
{
    // The index is not checked here: the caller must know that six characters follow, as
    // ParseMarkupLine does by first finding the ">" behind them.
    for (qsizetype k = 0; k < 6; ++k)
        if (!isHexDigit(s[i + k]))
            return false;
    const uint rgb = QStringView(s).mid(i, 6).toUInt(nullptr, 16);
    // "FF8000" gives red 255, green 128 and blue 0.
    out = QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    return true;
}

} // namespace

QString MarkupEscape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        out += c;
        // The mark goes behind the character, where the readers look for it: "a<b" grows from
        // three characters to four.
        if (c == u'<' || c == u'&')
            out += QChar(kEscapeMark);
    }
    return out;
}

QStringList SplitCaptionLines(const QString& text)
{
    // No regular expression: it matches nothing in text that is not valid UTF-16.
    return SplitLineBreaks(text);
}

std::vector<TKRMarkupRun> ParseMarkupLine(const QString& line)
{
    std::vector<TKRMarkupRun> runs;
    TKRMarkupRun cur;
    QColor saved; // the colour to return to at "</c>"
    // Ends the current run but keeps its style for the next one. Empty text makes no run, so
    // adjacent tags add nothing.
    auto flush = [&] {
        if (!cur.Text.isEmpty()) {
            runs.push_back(cur);
            cur.Text.clear();
        }
    };
    struct Toggle { QLatin1StringView tag; bool TKRMarkupRun::*flag; bool on; };
    static const Toggle toggles[] = {
        {QLatin1StringView("<b>"), &TKRMarkupRun::Bold, true}, {QLatin1StringView("</b>"), &TKRMarkupRun::Bold, false},
        {QLatin1StringView("<i>"), &TKRMarkupRun::Italic, true}, {QLatin1StringView("</i>"), &TKRMarkupRun::Italic, false},
        {QLatin1StringView("<u>"), &TKRMarkupRun::Underline, true}, {QLatin1StringView("</u>"), &TKRMarkupRun::Underline, false},
    };
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar ch = line[i];
        // Tested first, because the branches below would leave the mark in the text.
        if ((ch == u'<' || ch == u'&') && i + 1 < n && line[i + 1] == QChar(kEscapeMark)) {
            cur.Text += ch; // escaped: text, its mark dropped
            i += 2;
            continue;
        }
        if (ch != u'<') {
            cur.Text += ch;
            ++i;
            continue;
        }
        bool matched = false;
        for (const auto& t : toggles) {
            if (StartsWithAt(line, i, t.tag)) {
                // A tag that repeats the present state does not split the run. The flush comes
                // before the change, as the pending text belongs to the old style.
                if (cur.*t.flag != t.on) {
                    flush();
                    cur.*t.flag = t.on;
                }
                i += t.tag.size();
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        if (StartsWithAt(line, i, QLatin1StringView("</c>"))) {
            flush();
            // Only one colour is remembered, and it is not reset here: in
            // "<cFF0000>a<c00FF00>b</c>c</c>d" both c and d are red.
            cur.Color = saved;
            i += 4;
            continue;
        }
        if (i + 1 < n && (line[i + 1] == u'c' || line[i + 1] == u'C')) {
            // The tag is nine characters long: "<c" at i, the digits from i + 2 to i + 7, and ">"
            // at i + 8. Anything else, such as "<cat", is drawn as "cat".
            if (i + 8 < n && line[i + 8] == u'>') {
                QColor c;
                if (colourAt(line, i + 2, c)) {
                    flush();
                    saved = cur.Color;
                    cur.Color = c;
                }
                i += 9; // consumed either way; digits that are no colour leave it unchanged
            } else {
                ++i; // a broken colour tag: drop its "<", draw the rest
            }
            continue;
        }
        cur.Text += ch;
        ++i;
    }
    // Text after the last tag is still pending here.
    flush();
    return runs;
}

QString MarkupTextOnly(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = text[i];
        if ((ch == u'<' || ch == u'&') && i + 1 < n && text[i + 1] == QChar(kEscapeMark)) {
            out += ch;
            ++i;
            continue;
        }
        if (ch == u'<') {
            // The search covers the whole text, so a tag may span a line break. i lands on the ">"
            // and the loop steps past it.
            const qsizetype close = text.indexOf(u'>', i + 1);
            if (close >= 0)
                i = close;
            continue;
        }
        if (ch == u'&') {
            if (StartsWithAt(text, i, QLatin1StringView("&lt;"))) {
                out += u'<';
                // Three, because the loop's own step passes the fourth character of the entity.
                i += 3;
                continue;
            }
            if (StartsWithAt(text, i, QLatin1StringView("&gt;"))) {
                out += u'>';
                i += 3;
                continue;
            }
        }
        out += ch;
    }
    return out;
}

QVector<TMarkupLine> ParseMarkup(const QString& caption)
{
    QVector<TMarkupLine> lines;
    for (const QString& l : SplitCaptionLines(caption)) {
        const std::vector<TKRMarkupRun> runs = ParseMarkupLine(l);
        lines.push_back(TMarkupLine(runs.begin(), runs.end()));
    }
    return lines;
}

QString MarkupPlainText(const QString& caption)
{
    QStringList out;
    for (const TMarkupLine& line : ParseMarkup(caption)) {
        QString s;
        for (const TMarkupRun& r : line)
            s += r.Text;
        out << s;
    }
    return out.join(u'\n');
}
