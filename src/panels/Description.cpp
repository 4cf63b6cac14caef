/*
 * Reads, rewrites and carries along the comment lines that belong to files and folders. Text comes
 * in through readLines, which decodes the bytes and splits them into lines, and goes out through
 * writeLines. Loading, saving and looking up handle one folder and work on its lines directly;
 * deleting, copying and renaming take path lists and go through CommentFiles, which holds the
 * lines in memory until writeChanged. There a null string marks a line for removal, dropMarked
 * takes marked lines out, and the name index must be rebuilt whenever lines shift. The calls share
 * no state except the files on disk.
 */
#include "panels/Description.h"

#include "controls/KRFileList.h"
#include "platform/AtomicFile.h"
#include "platform/NameCodec.h"
#include "platform/SmallFile.h"

#include <QHash>
#include <cerrno>
#include <unistd.h>

namespace {

// The check keeps the root folder from giving "//name".
QString joinPath(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // "/home/u/a.txt" gives "/home/u". For "/a.txt" the slash is at 0, where left(0) would be
    // empty, so the root is named outright; a path without a slash (-1) gets the root as well.
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The first "=" ends the name, so "a=b=c" belongs to "a" with the comment "b=c". A line without
// "=" is all name.
QString lineName(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? line : line.left(eq);
}

bool holdsLineBreak(const QString& s)
{
    return s.contains(u'\r') || s.contains(u'\n') || s.contains(QChar(0));
}

// Whether name=comment can be written as one line that reads back as that name and comment.
bool writable(const QString& name, const QString& comment)
{
    // Only the name is barred from holding "=": a later "=" is read back as part of the comment.
    // An empty comment passes.
    return !name.isEmpty() && !name.contains(u'=') && !holdsLineBreak(name) && !holdsLineBreak(comment);
}

// UTF-16 code units as they stand: lone surrogates (bytes of names that are not valid UTF-8)
// survive the round trip, which no converter would let through.
QString fromUtf16(const QByteArray& raw, qsizetype from, bool bigEndian)
{
    // The halving drops an odd last byte. With a two-byte mark skipped, the bytes 41 00 give one
    // unit: low byte 41, high byte 00, the letter "A".
    QString out((raw.size() - from) / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); ++i) {
        const auto lo = uchar(raw[from + 2 * i + (bigEndian ? 1 : 0)]), hi = uchar(raw[from + 2 * i + (bigEndian ? 0 : 1)]);
        out[i] = QChar(char16_t(lo | (hi << 8)));
    }
    return out;
}

// A text file by its byte-order mark; without one, `plain` says how (UTF-16LE for the program's
// own file, UTF-8 for other programs' files).
QString decodeText(const QByteArray& raw, bool plainIsUtf16)
{
    // The mark is skipped in each branch; left in, it would become part of the first line's name
    // and that name would match no file.
    if (raw.startsWith("\xFF\xFE"))
        return fromUtf16(raw, 2, false);
    if (raw.startsWith("\xFE\xFF"))
        return fromUtf16(raw, 2, true);
    if (raw.startsWith("\xEF\xBB\xBF"))
        return platform::DecodeName(raw.mid(3));
    return plainIsUtf16 ? fromUtf16(raw, 0, false) : platform::DecodeName(raw);
}

// Splits at LF and takes one CR off each end, so LF and CR LF files read alike: "a=1", CR LF, CR
// LF, "b=2" gives two lines. Empty lines are dropped, so no line read from a file is null, the
// value that later marks a line for removal.
QStringList splitLines(const QString& text)
{
    QStringList lines;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines.append(line.toString());
    }
    return lines;
}

// A missing file or folder counts as success with no lines, as a folder without comments has no
// file. On other errors the list comes back empty too, so only the return value tells the two
// apart.
DWORD readLines(const QString& path, bool plainIsUtf16, QStringList& lines)
{
    lines.clear();
    QByteArray raw;
    const DWORD r = platform::ReadWholeFile(path, platform::kMaxTextFileSize, raw);
    if (r == ERROR_FILE_NOT_FOUND || r == ERROR_PATH_NOT_FOUND)
        return ERROR_SUCCESS;
    if (r != ERROR_SUCCESS)
        return r;
    lines = splitLines(decodeText(raw, plainIsUtf16));
    return ERROR_SUCCESS;
}

DWORD writeLines(const QString& folder, const QStringList& lines)
{
    const QString path = joinPath(folder, QLatin1StringView(kDescriptionFile));
    // No lines means no file: it is removed, and one that is already gone is no error.
    if (lines.isEmpty()) {
        if (::unlink(platform::EncodeName(path).constData()) != 0 && errno != ENOENT)
            return ErrnoToWin32(errno);
        return ERROR_SUCCESS;
    }
    QByteArray out("\xFF\xFE", 2);
    for (const QString& line : lines) {
        // The low byte goes first whatever the machine's own byte order, to match the FF FE mark:
        // U+0416 is written as 16 04.
        for (const QChar c : line + QStringLiteral("\r\n")) {
            out.append(char(c.unicode() & 0xFF));
            out.append(char(c.unicode() >> 8));
        }
    }
    return platform::WriteFileAtomically(path, out);
}

// The "descript.ion" line as name=comment.
QString convertIonLine(QString line)
{
    // A quoted name runs to the next quote, which turns into "=", and the one character after it,
    // the separator, is removed: "my file.txt" in quotes, a blank, then "notes" becomes my
    // file.txt=notes. Without a closing quote the rest of the line stays as a name with no
    // comment.
    if (line.startsWith(u'"')) {
        line.remove(0, 1);
        const qsizetype quote = line.indexOf(u'"');
        if (quote >= 0) {
            line[quote] = u'=';
            if (quote + 1 < line.size())
                line.remove(quote + 1, 1);
        }
        return line;
    }
    // Only the first blank is replaced, so the comment keeps its own blanks: "a.txt hello world"
    // becomes "a.txt=hello world".
    const qsizetype blank = line.indexOf(u' ');
    if (blank >= 0)
        line[blank] = u'=';
    return line;
}

// The comment files of the folders a call touches, each read once and written once at the end.
class CommentFiles {
public:
    struct File {
        QStringList lines;
        bool changed = false;
        QHash<QString, qsizetype> first; // name -> index of its first line

        // Goes from the last line to the first, so that the earliest line of a doubled name is
        // inserted last and stays: for a=1, b=2, a=3 the name "a" ends up at 0. Call it again
        // after adding, removing or renaming lines, or find() gives old positions.
        void index()
        {
            first.clear();
            for (qsizetype i = lines.size() - 1; i >= 0; --i)
                first.insert(lineName(lines[i]), i);
        }
        qsizetype find(const QString& name) const { return first.value(name, -1); }
    };

    // Reads the folder's file on first use and hands out the copy in memory. Whoever edits the
    // lines must also set changed, or writeChanged passes the file over. A read error is
    // remembered and comes back from writeChanged.
    File& get(const QString& folder)
    {
        auto it = m_files.find(folder);
        if (it == m_files.end()) {
            it = m_files.insert(folder, File());
            const DWORD r = readLines(joinPath(folder, QLatin1StringView(kDescriptionFile)), true, it->lines);
            if (r != ERROR_SUCCESS && m_error == ERROR_SUCCESS)
                m_error = r;
            it->index();
        }
        return *it;
    }
    // One failing file does not stop the others from being written; the first error met, reading
    // included, is the one returned.
    DWORD writeChanged()
    {
        for (auto it = m_files.begin(); it != m_files.end(); ++it)
            if (it->changed) {
                const DWORD r = writeLines(it.key(), it->lines);
                if (r != ERROR_SUCCESS && m_error == ERROR_SUCCESS)
                    m_error = r;
            }
        return m_error;
    }

private:
    QHash<QString, File> m_files;
    DWORD m_error = ERROR_SUCCESS;
};

// Removes marked lines (null strings) from a file's lines.
void dropMarked(CommentFiles::File& f)
{
    // Tests for null, not for empty: null is the mark. The lines after a removed one move up,
    // hence the new index.
    f.lines.removeIf([](const QString& l) { return l.isNull(); });
    f.index();
}

} // namespace

DWORD RemoveDescriptionFile(const QString& folder)
{
    return writeLines(folder, {});
}

// Comments that could be read are applied even when the other file failed; the error of the
// program's own file is returned before that of the "descript.ion". Without a list the files are
// still read and only the error counts.
DWORD LoadDescriptions(const QString& folder, TKRFileList* list, bool readDescriptIon)
{
    QStringList lines, ion;
    DWORD r = readLines(joinPath(folder, QLatin1StringView(kDescriptionFile)), true, lines);
    if (readDescriptIon) {
        const DWORD ri = readLines(joinPath(folder, QLatin1StringView(kDescriptionIonFile)), false, ion);
        if (r == ERROR_SUCCESS)
            r = ri;
        for (const QString& line : std::as_const(ion))
            lines.append(convertIonLine(line)); // after the program's own: those win
    }
    if (lines.isEmpty() || !list)
        return r;
    QHash<QString, QString> comments;
    for (const QString& line : std::as_const(lines)) {
        const qsizetype eq = line.indexOf(u'=');
        const QString name = eq < 0 ? line : line.left(eq);
        // The first line of a name wins, and as converted lines were appended last, they only fill
        // in names the program's own file lacks.
        if (!comments.contains(name))
            comments.insert(name, eq < 0 ? QString() : line.mid(eq + 1));
    }
    for (int i = 0; i < list->Count(); ++i) {
        TKRFileItem* item = list->Items(i);
        if (item->Kind != fkFile && item->Kind != fkFolder)
            continue;
        const auto it = comments.constFind(item->GetFileName());
        if (it != comments.constEnd())
            item->SetDescription(*it);
    }
    return r;
}

// Builds the new content as the items' comments in list order, followed by the old lines of names
// not in the list, in their old order. With old lines a=1 and h=2 and a list holding only "a" with
// comment "x", the result is a=x, h=2.
DWORD SaveDescriptions(const QString& folder, TKRFileList* list, QStringList* leftOut)
{
    QStringList old;
    const DWORD r = readLines(joinPath(folder, QLatin1StringView(kDescriptionFile)), true, old);
    if (r != ERROR_SUCCESS)
        return r; // a file that cannot be read is not replaced: its lines would be lost
    QStringList lines;
    QHash<QString, bool> listed;
    for (int i = 0; list && i < list->Count(); ++i) {
        const TKRFileItem* item = list->Items(i);
        if (item->Kind != fkFile && item->Kind != fkFolder)
            continue;
        const QString name = item->GetFileName();
        // Noted before the comment is looked at: an item whose comment was emptied must count as
        // listed, or its old line would be kept below and the comment would come back.
        listed.insert(name, true);
        if (item->Description.isEmpty())
            continue;
        if (!writable(name, item->Description)) {
            if (leftOut)
                leftOut->append(name);
            continue;
        }
        lines.append(name + u'=' + item->Description);
    }
    for (const QString& line : std::as_const(old))
        if (!listed.contains(lineName(line)))
            lines.append(line);
    // Spares a write when nothing changed. The order counts, so the same comments in another list
    // order are written again.
    if (lines == old)
        return ERROR_SUCCESS;
    return writeLines(folder, lines);
}

DWORD DeleteDescriptions(const QStringList& paths)
{
    CommentFiles files;
    for (const QString& path : paths) {
        CommentFiles::File& f = files.get(folderOf(path));
        const qsizetype i = f.find(nameOf(path));
        if (i < 0)
            continue;
        f.lines[i] = QString();
        // Removed at once, so the index is right again for the next path of the same folder.
        dropMarked(f);
        f.changed = true;
    }
    return files.writeChanged();
}

// Takes the sources one by one, and each sees the lines as the ones before left them: when two
// sources get the same name, the later comment replaces the earlier one.
DWORD CopyDescriptions(const QStringList& sourcePaths, const QString& destFolder, bool move, const QStringList& destNames)
{
    CommentFiles files;
    for (qsizetype k = 0; k < sourcePaths.size(); ++k) {
        const QString& path = sourcePaths[k];
        CommentFiles::File& src = files.get(folderOf(path));
        const qsizetype i = src.find(nameOf(path));
        if (i < 0)
            continue;
        // The text is copied out because a move removes the line from the source below.
        const QString line = src.lines[i];
        const QString comment = line.mid(line.indexOf(u'=') + 1);
        // value(k) gives an empty string past the end, so a short or missing destNames falls back
        // to the source's name.
        const QString name = destNames.value(k).isEmpty() ? nameOf(path) : destNames[k];
        CommentFiles::File& dst = files.get(destFolder);
        const bool sameFile = &dst == &src;
        if (move) {
            src.lines[i] = QString();
            dropMarked(src);
            src.changed = true;
        }
        // A move onto the same name does not stop here: its line was just taken out and has to be
        // added again.
        if (sameFile && !move && name == nameOf(path))
            continue; // a copy onto itself
        if (!writable(name, comment))
            continue;
        // For a move within one folder this relies on the index that dropMarked has just rebuilt.
        const qsizetype j = dst.find(name);
        if (j >= 0)
            dst.lines[j] = name + u'=' + comment;
        else
            dst.lines.append(name + u'=' + comment);
        dst.index();
        dst.changed = true;
    }
    return files.writeChanged();
}

// Works in passes: collect the moves, mark lines that stand in the way, put in the new lines, then
// drop the marked ones. The moves refer to lines by position, so nothing may be removed before the
// last pass; appending at the end shifts nothing.
DWORD RenameDescriptions(const QStringList& oldPaths, const QStringList& newPaths)
{
    if (oldPaths.isEmpty() || oldPaths.size() != newPaths.size())
        return ERROR_SUCCESS;
    // Every old name is looked up before any line changes, so a swap (a->b, b->a) moves each
    // comment once.
    struct Move { QString folder; qsizetype line; QString comment; QString newFolder, newName; };
    CommentFiles files;
    std::vector<Move> moves;
    for (qsizetype k = 0; k < oldPaths.size(); ++k) {
        if (oldPaths[k] == newPaths[k])
            continue;
        const QString folder = folderOf(oldPaths[k]);
        CommentFiles::File& f = files.get(folder);
        const qsizetype i = f.find(nameOf(oldPaths[k]));
        if (i < 0)
            continue;
        moves.push_back({folder, i, f.lines[i].mid(f.lines[i].indexOf(u'=') + 1), folderOf(newPaths[k]), nameOf(newPaths[k])});
    }
    // Nothing is marked as changed here, so this writes no file and only passes on a read error.
    if (moves.empty())
        return files.writeChanged();
    QHash<QString, QHash<QString, bool>> movedAway; // folder -> old names that leave
    for (const Move& m : moves)
        movedAway[m.folder].insert(lineName(files.get(m.folder).lines[m.line]), true);
    // A line already standing for a new name belongs to no file now (the rename would have
    // failed otherwise): it goes, so the moved comment is the one that counts.
    for (const Move& m : moves) {
        CommentFiles::File& f = files.get(m.newFolder);
        const qsizetype stale = f.find(m.newName);
        if (stale >= 0 && !movedAway.value(m.newFolder).contains(m.newName)) {
            f.lines[stale] = QString();
            f.changed = true;
        }
    }
    for (const Move& m : moves) {
        CommentFiles::File& from = files.get(m.folder);
        // Null when the new name or comment cannot be written, which marks the line for removal.
        const QString line = writable(m.newName, m.comment) ? m.newName + u'=' + m.comment : QString();
        if (m.newFolder == m.folder) {
            from.lines[m.line] = line; // stays in its place
        } else {
            from.lines[m.line] = QString();
            if (!line.isNull())
                files.get(m.newFolder).lines.append(line);
            files.get(m.newFolder).changed = true;
        }
        from.changed = true;
    }
    for (const Move& m : moves) {
        dropMarked(files.get(m.folder));
        dropMarked(files.get(m.newFolder));
    }
    return files.writeChanged();
}

QString DescriptionOf(const QString& folder, const QString& name)
{
    QStringList lines;
    // The error is dropped: a file that cannot be read looks the same as one without a comment for
    // the name.
    readLines(joinPath(folder, QLatin1StringView(kDescriptionFile)), true, lines);
    for (const QString& line : std::as_const(lines))
        if (lineName(line) == name)
            return line.mid(line.indexOf(u'=') + 1);
    return {};
}
