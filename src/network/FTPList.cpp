/*
 * Turns the text of an FTP directory listing into TFTPListItem records. SplitLines cuts the raw
 * reply into lines, and ParseListing sends each one to the MLSD parser or, for plain LIST output,
 * to the DOS or Unix parser according to its first character. A line that fits no format yields
 * nothing and is dropped, so headings and totals do no harm. Names stay as the server's raw bytes
 * and are not filtered while parsing; IsActionableRemoteName is the separate test for that. The
 * functions share no state, and the current date is passed in.
 */
#include "network/FTPList.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

std::int64_t Seconds(QDate date, int hour, int minute, int second = 0)
{
    // Anything out of range gives 0. Second 60, a leap second, is let through and stored as 59,
    // since QTime has no such value.
    if (!date.isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return 0;
    return QDateTime(date, QTime(hour, minute, std::min(second, 59)), Qt::UTC).toSecsSinceEpoch();
}

bool AllDigits(const QByteArray& s)
{
    // Empty text is not a number. Signs and blanks fail too, although Qt's own conversions would
    // accept them.
    if (s.isEmpty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::optional<std::uint64_t> Number(const QByteArray& s)
{
    // The largest 64-bit value has 20 digits, so longer text is refused at once; 20 digits that
    // still overflow are caught by ok.
    if (!AllDigits(s) || s.size() > 20)
        return std::nullopt;
    bool ok = false;
    const std::uint64_t v = s.toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(v) : std::nullopt;
}

int MonthOf(const QByteArray& token)
{
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    // English abbreviations only, in any letter case; 0 means the field is not a month.
    if (token.size() != 3)
        return 0;
    const QByteArray lower = token.toLower();
    for (int i = 0; i < 12; ++i)
        if (lower == kMonths[i])
            return i + 1;
    return 0;
}

// Whitespace-separated fields with the offset just past each one, so the name can be cut out
// of the line with its own spaces.
struct Token {
    QByteArray Text;
    qsizetype End;
};

std::vector<Token> Tokens(const QByteArray& line, int max)
{
    std::vector<Token> out;
    qsizetype i = 0;
    // Stops at max fields, so a name of many words is not cut up. In "a  bc" the fields end at
    // offsets 1 and 5.
    while (i < line.size() && int(out.size()) < max) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const qsizetype start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            out.push_back({line.mid(start, i - start), i});
    }
    return out;
}

bool IsPermissionToken(const QByteArray& t)
{
    // Only the first ten characters are judged, so a trailing mark as in "drwxr-xr-x+" is
    // accepted; ParseUnixLine cuts it off.
    if (t.size() < 10 || !QByteArray("-dlcbpsDL").contains(t[0]))
        return false;
    for (int i = 1; i < 10; ++i)
        if (!QByteArray("rwxsStTl-").contains(t[i]))
            return false;
    return true;
}

// "HH:MM" -> hour and minute.
bool ClockTime(const QByteArray& t, int& hour, int& minute)
{
    const qsizetype colon = t.indexOf(':');
    // One or two digits before the colon and exactly two after: "9:05" and "11:00" pass,
    // "11:00:30" does not.
    if (colon <= 0 || colon > 2 || t.size() - colon - 1 != 2)
        return false;
    const QByteArray h = t.left(colon), m = t.mid(colon + 1);
    if (!AllDigits(h) || !AllDigits(m))
        return false;
    // Both outputs are set before the range check, so they mean something only when the result is
    // true.
    hour = h.toInt();
    minute = m.toInt();
    return hour < 24 && minute < 60;
}

// "name -> target" of a link line.
void SplitLinkTarget(TFTPListItem& item)
{
    // Other kinds may have " -> " in a real name, so only links are split. "cur -> v2" becomes
    // name "cur" and target "v2".
    if (item.Type != fitLink)
        return;
    const qsizetype arrow = item.Name.indexOf(" -> ");
    if (arrow >= 0) {
        item.LinkTarget = item.Name.mid(arrow + 4);
        item.Name = item.Name.left(arrow);
    }
}

} // namespace

namespace ftplist {

QByteArray PermissionTextOfMode(std::uint32_t mode, bool isFolder)
{
    QByteArray t(10, '-');
    t[0] = isFolder ? 'd' : '-';
    static const char kLetters[] = "rwxrwxrwx";
    // The mask moves from owner read (0400) down to others' execute (0001): 0755 on a folder gives
    // "drwxr-xr-x", 0644 on a file "-rw-r--r--". Higher bits such as setuid are not shown.
    for (int i = 0; i < 9; ++i)
        if (mode & (0400u >> i))
            t[i + 1] = kLetters[i];
    return t;
}

std::optional<TFTPListItem> ParseMLSDLine(const QByteArray& line)
{
    // Facts end at the first "; "... but a fact may be followed directly by the space: the name
    // starts after the first space of the line.
    const qsizetype space = line.indexOf(' ');
    if (space < 0)
        return std::nullopt;
    TFTPListItem item;
    // In "type=file;size=12; a b.txt" the first space ends the facts, and the name "a b.txt" keeps
    // its own. Should the name begin with a space, that stays too.
    item.Name = line.mid(space + 1);
    bool typed = false;
    std::optional<std::uint32_t> mode;
    for (const QByteArray& fact : line.left(space).split(';')) {
        const qsizetype eq = fact.indexOf('=');
        // Also passes over the empty piece that the closing ";" leaves after the split.
        if (eq <= 0)
            continue;
        const QByteArray key = fact.left(eq).toLower();
        const QByteArray value = fact.mid(eq + 1);
        if (key == "type") {
            const QByteArray v = value.toLower();
            typed = true;
            // These entries stand for the listed folder itself and its parent, not for something
            // inside it.
            if (v == "cdir" || v == "pdir")
                return std::nullopt;
            if (v == "file")
                item.Type = fitFile;
            else if (v == "dir")
                item.Type = fitFolder;
            else if (v == "os.unix=slink" || v.startsWith("os.unix=slink:") || v == "os.unix=symlink")
                item.Type = fitLink;
            else
                item.Type = fitOther;
        } else if (key == "size" || key == "sizd") {
            if (const auto n = Number(value)) {
                item.Size = *n;
                item.HasSize = true;
            }
        } else if (key == "unique") {
            item.Unique = value;
        } else if (key == "modify") {
            // YYYYMMDDHHMMSS[.sss], UTC
            if (value.size() >= 14 && AllDigits(value.left(14))) {
                const QDate d(value.mid(0, 4).toInt(), value.mid(4, 2).toInt(), value.mid(6, 2).toInt());
                item.ModTime = Seconds(d, value.mid(8, 2).toInt(), value.mid(10, 2).toInt(), value.mid(12, 2).toInt());
            }
        } else if (key == "unix.mode") {
            // "0644", and "0o644" as Python servers write it
            const QByteArray digits = value.startsWith("0o") || value.startsWith("0O") ? value.mid(2) : value;
            bool ok = false;
            const std::uint32_t m = digits.toUInt(&ok, 8);
            if (ok)
                mode = m;
        }
    }
    // Without a type fact the line is not taken as an MLSD entry, whatever else it holds.
    if (!typed)
        return std::nullopt;
    // Settled after the loop because facts come in any order: a size may precede the type, and the
    // permission text below needs to know whether this is a folder.
    if (item.Type == fitFolder) {
        item.Size = 0;
        item.MaybeLink = true;
    }
    if (mode)
        item.PermissionText = PermissionTextOfMode(*mode, item.Type == fitFolder);
    return item;
}

std::optional<TFTPListItem> ParseUnixLine(const QByteArray& line, QDate today)
{
    const std::vector<Token> tokens = Tokens(line, 10);
    if (tokens.size() < 6 || !IsPermissionToken(tokens[0].Text))
        return std::nullopt;
    // The month finds the date: owner or group may be missing, a device shows "major, minor".
    for (std::size_t m = 3; m + 2 < tokens.size(); ++m) {
        // In "-rw-r--r-- 1 bob staff 120 Jan 15 2024 a b.txt" the month is field 5, the size field
        // 4, and the name follows the year. A group called "may" passes this test, but the fields
        // after it then fail as day and time, and the search goes on.
        const int month = MonthOf(tokens[m].Text);
        if (!month)
            continue;
        const QByteArray& dayText = tokens[m + 1].Text;
        const QByteArray& when = tokens[m + 2].Text;
        if (!AllDigits(dayText) || dayText.size() > 2)
            continue;
        const int day = dayText.toInt();
        int hour = 0, minute = 0, year = 0;
        if (ClockTime(when, hour, minute)) {
            // No year: the last six months, as ls writes it; a date more than a day ahead is last year's.
            year = today.year();
            // The day is clamped only for this comparison. On 10 January 2025, "Feb 29 10:00"
            // compares as 28 February 2025, which is ahead, so the year becomes 2024, where the
            // 29th exists. Unclamped, the date would be invalid and the line lost.
            const QDate d(year, month, std::min(day, QDate(year, month, 1).daysInMonth()));
            // The day of slack allows for a server whose clock is already on tomorrow's date. On 5
            // January 2024, "Dec 30" becomes 30 December 2023.
            if (d.isValid() && d > today.addDays(1))
                --year;
        } else if (AllDigits(when) && when.size() == 4) {
            year = when.toInt();
        } else {
            continue;
        }
        if (!QDate(year, month, day).isValid())
            continue;
        // Skips exactly one separator, so further spaces count as part of the name.
        const qsizetype nameStart = tokens[m + 2].End + 1;
        if (nameStart > line.size())
            return std::nullopt;
        TFTPListItem item;
        const char kind = tokens[0].Text[0];
        item.Type = kind == 'd' || kind == 'D' ? fitFolder : kind == '-' ? fitFile : kind == 'l' || kind == 'L' ? fitLink : fitOther;
        item.PermissionText = tokens[0].Text.left(10);
        // Files and links must have a number before the month, or the line is refused. Folders and
        // devices are not checked, as a device shows its minor number there.
        if (item.Type == fitFile || item.Type == fitLink) {
            const auto size = Number(tokens[m - 1].Text);
            if (!size)
                return std::nullopt;
            item.Size = *size;
        }
        item.ModTime = Seconds(QDate(year, month, day), hour, minute);
        item.Name = line.mid(nameStart);
        SplitLinkTarget(item);
        return item;
    }
    // ls --time-style=long-iso: "2024-01-15 11:00"
    for (std::size_t m = 3; m + 1 < tokens.size(); ++m) {
        const QByteArray& d = tokens[m].Text;
        int hour = 0, minute = 0;
        if (d.size() != 10 || d[4] != '-' || d[7] != '-' || !ClockTime(tokens[m + 1].Text, hour, minute))
            continue;
        const QDate date(d.left(4).toInt(), d.mid(5, 2).toInt(), d.mid(8, 2).toInt());
        if (!date.isValid())
            continue;
        TFTPListItem item;
        const char kind = tokens[0].Text[0];
        item.Type = kind == 'd' ? fitFolder : kind == '-' ? fitFile : kind == 'l' ? fitLink : fitOther;
        item.PermissionText = tokens[0].Text.left(10);
        if (item.Type != fitFolder) {
            if (const auto size = Number(tokens[m - 1].Text))
                item.Size = *size;
        }
        item.ModTime = Seconds(date, hour, minute);
        item.Name = line.mid(tokens[m + 1].End + 1);
        SplitLinkTarget(item);
        return item;
    }
    return std::nullopt;
}

std::optional<TFTPListItem> ParseDOSLine(const QByteArray& line)
{
    // "01-15-24  11:00AM       <DIR>          folder", "2024-01-15  23:59   12345 file.txt"
    const std::vector<Token> tokens = Tokens(line, 3);
    if (tokens.size() < 3)
        return std::nullopt;
    const QList<QByteArray> date = tokens[0].Text.split('-');
    if (date.size() != 3 || !AllDigits(date[0]) || !AllDigits(date[1]) || !AllDigits(date[2]))
        return std::nullopt;
    int year, month, day;
    // A four-digit first part means year-month-day; otherwise the order is month-day-year.
    if (date[0].size() == 4) {
        year = date[0].toInt();
        month = date[1].toInt();
        day = date[2].toInt();
    } else {
        month = date[0].toInt();
        day = date[1].toInt();
        year = date[2].toInt();
        if (date[2].size() == 2)
            year += year < 70 ? 2000 : 1900;
    }
    if (!QDate(year, month, day).isValid())
        return std::nullopt;
    QByteArray clock = tokens[1].Text.toUpper();
    int add = 0;
    bool twelve = false;
    if (clock.endsWith("AM") || clock.endsWith("PM")) {
        twelve = true;
        add = clock.endsWith("PM") ? 12 : 0;
        clock.chop(2);
    }
    int hour = 0, minute = 0;
    if (!ClockTime(clock, hour, minute))
        return std::nullopt;
    if (twelve) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        // Twelve wraps to 0 before the half-day is added: 12AM gives 0, 12PM gives 12, 11PM gives
        // 23.
        hour = hour % 12 + add;
    }
    TFTPListItem item;
    const QByteArray& third = tokens[2].Text;
    if (third.toUpper() == "<DIR>") {
        item.Type = fitFolder;
    } else if (const auto size = Number(QByteArray(third).replace(",", ""))) {
        item.Type = fitFile;
        item.Size = *size;
    } else {
        return std::nullopt;
    }
    qsizetype i = tokens[2].End;
    // The column is padded with a varying number of spaces, so a name's own leading spaces cannot
    // be told apart and are lost.
    while (i < line.size() && line[i] == ' ')
        ++i;
    if (i >= line.size())
        return std::nullopt;
    item.Name = line.mid(i);
    item.ModTime = Seconds(QDate(year, month, day), hour, minute);
    return item;
}

std::optional<TFTPListItem> ParseListLine(const QByteArray& line, QDate today)
{
    if (line.isEmpty())
        return std::nullopt;
    // A Unix line must open with a permission letter or "-", so a leading digit is enough to
    // choose the DOS format.
    if (line[0] >= '0' && line[0] <= '9')
        return ParseDOSLine(line);
    return ParseUnixLine(line, today);
}

QList<QByteArray> SplitLines(const QByteArray& data)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        qsizetype stop = end;
        // Removes one CR before the LF. Empty lines are dropped, and a last line without LF still
        // counts: "a\r\n\r\nb" gives "a" and "b".
        if (stop > start && data[stop - 1] == '\r')
            --stop;
        if (stop > start)
            lines.append(data.mid(start, stop - start));
        start = end + 1;
    }
    return lines;
}

std::vector<TFTPListItem> ParseListing(const QList<QByteArray>& lines, bool machine, QDate today)
{
    std::vector<TFTPListItem> items;
    for (const QByteArray& line : lines) {
        auto item = machine ? ParseMLSDLine(line) : ParseListLine(line, today);
        if (!item)
            continue;
        // The plain parsers leave HasSize alone, so it is set here, for files only: the size ls
        // prints for a link is that of the link itself. MLSD items keep what their facts said.
        if (!machine)
            item->HasSize = item->Type == fitFile;
        items.push_back(*item);
    }
    return items;
}

} // namespace ftplist

bool IsActionableRemoteName(const QByteArray& name)
{
    // Empty, "." and ".." name no entry of the folder. Below, "/" would lead into another folder,
    // and CR or LF would end an FTP command line early.
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\0' || c == '\r' || c == '\n')
            return false;
    return true;
}
