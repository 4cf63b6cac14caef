/*
 * Reads numbers, sizes, command lines and program macros out of plain text, and trims, splits and
 * replaces inside it. The functions keep no state between calls; results are returned or written
 * into the caller's own strings and lists. Both number readers share one digit test and answer
 * unreadable input with a fallback value, while an unclosed quotation mark is reported as a
 * failure with a message.
 */
#include "shell/CommonText.h"

#include "platform/Paths.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"

#include <QCoreApplication>
#include <limits>

// Reading stops at the first character that is not a digit, so "12abc" gives 12; without a digit
// after the optional sign the answer is def.
int StrToIntDef(const QString& text, int def)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    const qsizetype first = i;
    std::int64_t value = 0;
    for (; i < text.size() && IsDigitChar(text[i]); ++i) {
        value = value * 10 + (text[i].unicode() - '0');
        // One more than the largest int is let through because the sign is applied later:
        // "-2147483648" is valid. Stopping here also keeps a long digit string from overflowing
        // the 64-bit value.
        if (value > std::int64_t(std::numeric_limits<int>::max()) + 1)
            return def;
    }
    if (i == first)
        return def;
    if (negative)
        value = -value;
    // Refuses 2147483648 without a minus sign, which the looser limit in the loop let pass.
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return def;
    return int(value);
}

// Cuts blanks only, not tabs, and changes the caller's string in place; the returned reference is
// that same string.
QString& TrimRightSpaces(QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == QLatin1Char(' '))
        --end;
    text.truncate(end);
    return text;
}

QString& TrimSpaces(QString& text)
{
    TrimRightSpaces(text);
    qsizetype begin = 0;
    while (begin < text.size() && text[begin] == QLatin1Char(' '))
        ++begin;
    text.remove(0, begin);
    return text;
}

// ASCII digits only: QChar::isDigit also accepts digits of other scripts, for which the callers'
// subtraction of '0' would give wrong values.
bool IsDigitChar(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Splits at the closing quote or the first blank: "/a b/c" -x in quotes as shown gives /a b/c and
// -x. Either output may be null.
void SplitCommandLine(const QString& command, QString* program, QString* arguments)
{
    QString prog;
    QString args;
    if (!command.isEmpty()) {
        if (command.startsWith(QLatin1Char('"'))) {
            const qsizetype close = command.indexOf(QLatin1Char('"'), 1);
            if (close < 0) {
                // Without a closing quote everything after the opening one is the program, and the
                // arguments stay empty.
                prog = command.mid(1);
            } else {
                prog = command.mid(1, close - 1);
                args = command.mid(close + 1);
            }
        } else {
            const qsizetype blank = command.indexOf(QLatin1Char(' '));
            if (blank < 0) {
                prog = command;
            } else {
                prog = command.left(blank);
                args = command.mid(blank + 1);
            }
        }
        TrimSpaces(prog);
        TrimSpaces(args);
    }
    if (program)
        *program = prog;
    if (arguments)
        *arguments = args;
}

// Quotes may start or end inside an argument: a"b c"d is the single argument ab cd. On failure the
// list is left empty, never half filled.
bool ParseCommandArguments(const QString& text, QStringList& arguments, QString* error)
{
    arguments.clear();
    QString current;
    bool inArgument = false; // an argument has begun (it may still be empty: "")
    qsizetype openQuote = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (openQuote >= 0) {
            // A backslash escapes only a quote or another backslash, and only inside quotes;
            // elsewhere it is kept as an ordinary character.
            if (c == QLatin1Char('\\') && i + 1 < text.size() && (text[i + 1] == QLatin1Char('"') || text[i + 1] == QLatin1Char('\\')))
                current += text[++i];
            else if (c == QLatin1Char('"'))
                openQuote = -1;
            else
                current += c;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else if (c == QLatin1Char('"')) {
            openQuote = i;
            inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (openQuote >= 0) {
        arguments.clear();
        if (error)
            *error = LangFormat(LangText(QStringLiteral("KRSTR_CMDLINE_OPENQUOTE"),
                                         QStringLiteral("The quotation mark at position %d is not closed.")),
                                openQuote + 1);
        return false;
    }
    // The last argument has no blank after it to store it. Testing the flag rather than the text
    // keeps a final "" as an empty argument.
    if (inArgument)
        arguments << current;
    if (error)
        error->clear();
    return true;
}

// Searches the original text and not the output, so a replacement that contains the searched text
// is not replaced again. Matches do not overlap: replacing "aa" by "x" in "aAa" gives "xa".
QString ReplaceAllTextI(const QString& text, const QString& find, const QString& replacement)
{
    if (text.isEmpty() || find.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = find.size();
    qsizetype copied = 0; // end of the previous occurrence
    for (qsizetype i = 0; i + n <= text.size();) {
        if (QStringView(text).mid(i, n).compare(find, Qt::CaseInsensitive) == 0) {
            out += QStringView(text).mid(copied, i - copied);
            out += replacement;
            i += n;
            copied = i;
        } else {
            ++i;
        }
    }
    out += QStringView(text).mid(copied);
    return out;
}

// "10 KB" gives 10240. Zero also stands for unreadable or too large input, so callers cannot tell
// these from a real 0.
std::int64_t ParseSizeText(const QString& text)
{
    const QString upper = text.left(63).toUpper();
    std::int64_t multiplier = 1;
    if (upper.contains(QLatin1String("GB")))
        multiplier = std::int64_t(1) << 30;
    else if (upper.contains(QLatin1String("MB")))
        multiplier = std::int64_t(1) << 20;
    else if (upper.contains(QLatin1String("KB")))
        multiplier = 1024;
    // The number is what stands before the first blank or letter: a sign and digits, ended by
    // anything else ("1.5" reads as 1).
    qsizetype end = 0;
    while (end < upper.size() && upper[end] != u' ' && !upper[end].isLetter())
        ++end;
    qsizetype i = 0;
    bool negative = false;
    if (i < end && (upper[i] == u'-' || upper[i] == u'+'))
        negative = upper[i++] == u'-';
    // 128 bits hold any accepted number times the largest multiplier, 2^30, so the range can be
    // checked after multiplying.
    __int128 value = 0;
    qsizetype digits = 0;
    for (; i < end && IsDigitChar(upper[i]); ++i, ++digits) {
        value = value * 10 + (upper[i].unicode() - '0');
        if (value > std::numeric_limits<std::int64_t>::max())
            return 0; // beyond the 64-bit range: no number
    }
    if (digits == 0)
        return 0;
    const __int128 bytes = (negative ? -value : value) * multiplier;
    if (bytes > std::numeric_limits<std::int64_t>::max() || bytes < std::numeric_limits<std::int64_t>::min())
        return 0;
    return std::int64_t(bytes);
}

// Empty parts are kept, so "a,,b" gives three items and an empty text gives one empty item.
void SplitText(const QString& text, QChar separator, QStringList& list)
{
    list = text.split(separator, Qt::KeepEmptyParts);
}

// Accepts CR, LF and CR LF. A break at the end adds an empty last line: "a\r\nb\n" gives "a", "b"
// and "".
QStringList SplitLineBreaks(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    lines.append(text.mid(start));
    return lines;
}

QString LastPathComponent(const QString& path) { return platform::LastComponent(path); }

QString ExpandProgramMacros(const QString& text, const QString& programDir)
{
    if (!text.contains(QLatin1String("$(PROGRAM")))
        return text;
    QString dir = programDir;
    // Trailing slashes go, so that "$(PROGRAMDIR)/x" gets no double slash; a lone "/" stays.
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    QString drive = quaneShell::RootPath(dir);
    if (!drive.endsWith(QLatin1Char('/')))
        drive += QLatin1Char('/');
    // One pass: a folder whose name holds "$(PROGRAMDRIVE)" is inserted as it is.
    QStringList pieces = text.split(QLatin1String("$(PROGRAMDIR)"), Qt::KeepEmptyParts, Qt::CaseSensitive);
    // Only the pieces between folder macros are searched; the folder itself enters at the join,
    // after this replacement.
    for (QString& piece : pieces)
        piece.replace(QLatin1String("$(PROGRAMDRIVE)"), drive, Qt::CaseSensitive);
    return pieces.join(dir);
}

QString ExpandProgramMacros(const QString& text)
{
    // Qt needs the application object to exist before it can tell its folder.
    return ExpandProgramMacros(text, QCoreApplication::applicationDirPath());
}
