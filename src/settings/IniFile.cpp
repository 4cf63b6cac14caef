/*
 * Reads and writes the program's line-based text files and looks up name=value pairs in them.
 * Bytes read from disk are decoded by their mark or content, split into lines, and then searched
 * in place or loaded into a TKRIniValues map. Writing goes the other way and produces marked
 * UTF-16LE with CRLF line ends, which the reading side recognises. Other functions move unreadable
 * files aside before they could be overwritten, clear temporary files left by ended processes, and
 * choose between a user's file and the supplied default.
 */
#include "settings/IniFile.h"

#include "shell/CommonText.h"
#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "platform/SmallFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cctype>
#include <cstring>
#include <cstdlib>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A line break inside a value would split it into two lines when the file is read again, so text
// meant for one line can be tested here first. Empty text passes.
bool IsSafeLineText(const QString& text)
{
    for (QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return false;
    }
    return true;
}

namespace {

QString decodeWith(QStringConverter::Encoding enc, QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end of the input an error now, where a stateful
    // decoder would hold it back for a next call that never comes.
    QStringDecoder dec(enc, QStringConverter::Flag::Stateless);
    return dec(bytes);
}

bool isValidUtf8(QByteArrayView bytes)
{
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = dec(bytes); // the decoder works only when its result is taken
    return !dec.hasError();
}

} // namespace

// The order of the tests matters: a byte-order mark decides at once, then NUL bytes point to
// UTF-16, then strict UTF-8 is tried, and Latin-1 comes last because it accepts any byte. Decoding
// therefore has no failure result.
QString DecodeSettingText(const QByteArray& bytes)
{
    const QByteArrayView v(bytes);
    if (v.startsWith("\xFF\xFE"))
        return decodeWith(QStringConverter::Utf16LE, v.sliced(2));
    if (v.startsWith("\xFE\xFF"))
        return decodeWith(QStringConverter::Utf16BE, v.sliced(2));
    if (v.startsWith("\xEF\xBB\xBF"))
        return decodeWith(QStringConverter::Utf8, v.sliced(3));

    // No mark. Text files of 8-bit encodings never hold NUL bytes; UTF-16 of Latin text is full
    // of them, at odd offsets for little-endian.
    qsizetype zeroEven = 0, zeroOdd = 0;
    // "AB" in little-endian UTF-16 is 41 00 42 00, with NULs at offsets 1 and 3, so zeroOdd is 2
    // and zeroEven 0. A tie is read as little-endian.
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == '\0')
            (i % 2 ? zeroOdd : zeroEven)++;
    }
    if (zeroEven + zeroOdd > 0)
        return decodeWith(zeroEven > zeroOdd ? QStringConverter::Utf16BE : QStringConverter::Utf16LE, v);
    // Plain ASCII is valid UTF-8 and ends here. A lone byte E9, as in a Latin-1 "café", is not,
    // and falls through to the last line.
    if (isValidUtf8(v))
        return decodeWith(QStringConverter::Utf8, v);
    return decodeWith(QStringConverter::Latin1, v);
}

QStringList SplitTextLines(const QString& text)
{
    QStringList lines = SplitLineBreaks(text);
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast(); // a break at the very end adds no line
    return lines;
}

// The list is emptied before reading, so after an error the caller holds no lines from an earlier
// call.
DWORD ReadTextLines(const QString& path, QStringList& lines)
{
    lines.clear();
    QByteArray bytes;
    const DWORD err = platform::ReadWholeFile(path, platform::kMaxTextFileSize, bytes);
    if (err != ERROR_SUCCESS)
        return err;
    lines = SplitTextLines(DecodeSettingText(bytes));
    return ERROR_SUCCESS;
}

// An empty list gives a file of just the two-byte mark. The lines are not checked for breaks
// inside them; IsSafeLineText is the test for that.
DWORD WriteTextLines(const QString& path, const QStringList& lines)
{
    QString text;
    qsizetype total = 0;
    for (const QString& l : lines)
        total += l.size() + 2;
    text.reserve(total);
    for (const QString& l : lines) {
        text += l;
        text += QLatin1String("\r\n");
    }
    // The encoder is created without the flag that writes a byte-order mark, so the mark is put in
    // front by hand.
    QStringEncoder enc(QStringConverter::Utf16LE);
    QByteArray bytes("\xFF\xFE", 2);
    bytes += enc(text);

    return WriteSettingFile(path, bytes);
}

DWORD WriteSettingFile(const QString& path, const QByteArray& bytes)
{
    return platform::WriteFileThroughLink(path, bytes);
}

// Works as far as it can and reports nothing: a folder that cannot be opened or a file that cannot
// be deleted is passed over.
void RemoveSettingLeftovers(const QString& folder)
{
    const int dir = KRFileSys::OpenFolder(folder);
    if (dir < 0)
        return;
    KRFileSys::RemoveStaleTemporaries(dir);
    // Earlier versions saved the tree caches through ".NAME.korv-save-<pid>-<n>", unlocked: one
    // goes when its writer is gone, and only a plain file of this user.
    if (DIR* d = ::fdopendir(::dup(dir))) {
        ::rewinddir(d); // the copy shares its position with the walk above
        // Names are collected first and deleted after the walk, since removing entries during
        // readdir can disturb it. closedir closes only the duplicate descriptor, so dir stays
        // usable for unlinkat.
        std::vector<QByteArray> stale;
        static constexpr char kMark[] = ".korv-save-";
        while (dirent* e = ::readdir(d)) {
            const char* mark = e->d_name[0] == '.' ? std::strstr(e->d_name + 1, kMark) : nullptr;
            if (!mark)
                continue;
            char* end = nullptr;
            // For ".Tree.korv-save-123-4" pid becomes 123 and end points at "-4". The loop below
            // then runs over the digits, and only a name that ends right after them qualifies.
            const long pid = std::strtol(mark + sizeof kMark - 1, &end, 10);
            if (pid <= 0 || *end != '-' || !std::isdigit(static_cast<unsigned char>(end[1])))
                continue;
            while (std::isdigit(static_cast<unsigned char>(*++end))) {
            }
            struct stat st;
            // Signal 0 sends nothing and only asks whether the process exists. ESRCH alone means
            // it is gone; EPERM would mean it lives under another user. errno must be tested
            // before fstatat can change it.
            if (*end == '\0' && pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH
                && ::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
                stale.emplace_back(e->d_name);
        }
        ::closedir(d);
        for (const QByteArray& n : stale)
            ::unlinkat(dir, n.constData(), 0);
    }
    ::close(dir);
}

// Tries path.bak, then path.1.bak up to path.99.bak, and takes the first free name. aside is
// filled only on success, so an empty aside means that no copy was kept.
DWORD KeepFileAside(const QString& path, bool move, QString& aside)
{
    aside.clear();
    for (int n = 0; n < 100 && aside.isEmpty(); ++n) {
        const QString candidate = n == 0 ? path + QStringLiteral(".bak") : QStringLiteral("%1.%2.bak").arg(path).arg(n);
        if (!KRFileSys::Exists(candidate))
            aside = candidate;
    }
    if (aside.isEmpty())
        return ERROR_FILE_EXISTS;
    // Never over another file: a name taken meanwhile fails rather than replaces.
    const DWORD err = move ? KRFileSys::RenameNoReplace(path, aside) : KRFileSys::CopyFile(path, aside, KRFileSys::cmFailIfExists, {});
    if (err != ERROR_SUCCESS)
        aside.clear();
    return err;
}

DWORD SettingFileReadable(const QString& path)
{
    KRFileSys::TKRStat st;
    // A folder in the file's place counts as no file, so KeepUnreadableSettingFiles leaves it
    // where it is.
    if (KRFileSys::GetStat(path, st, true) == ERROR_SUCCESS && st.IsDir)
        return ERROR_FILE_NOT_FOUND;
    return platform::CheckWholeFile(path, platform::kMaxTextFileSize);
}

QList<TKRFileError> KeepUnreadableSettingFiles(const QString& folder, const QStringList& fileNames)
{
    QList<TKRFileError> kept;
    for (const QString& name : fileNames) {
        const QString path = KRFileSys::JoinPath(folder, name);
        if (!KRFileSys::Exists(path))
            continue; // also where the folder cannot be searched: nothing is known of the file
        const DWORD code = SettingFileReadable(path);
        if (code == ERROR_SUCCESS || code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            continue;
        TKRFileError e{path, code, {}};
        // The result is not checked: when the move fails, KeptAs stays empty and the entry is
        // still reported with the original read error.
        KeepFileAside(path, true, e.KeptAs);
        kept.append(e);
    }
    return kept;
}

QString CompanionFile(const QString& userDir, const QString& programDir, const QString& name)
{
    const QString user = KRFileSys::JoinPath(userDir, name);
    if (KRFileSys::Exists(user))
        return user;
    // The default's path is returned without a check that it exists, so the caller must handle a
    // missing file.
    return KRFileSys::JoinPath(programDir, QStringLiteral("default/") + name);
}

QString LineName(const QString& line, QChar separator)
{
    const qsizetype p = line.indexOf(separator);
    return p < 0 ? QString() : line.left(p);
}

// Splits at the first separator only: "a=b=c" has the name "a" and the value "b=c". A line without
// a separator gives an empty string, the same as an empty value.
QString LineValue(const QString& line, QChar separator)
{
    const qsizetype p = line.indexOf(separator);
    return p < 0 ? QString() : line.mid(p + 1);
}

// Returns the first match, or -1. Names are compared as they stand, without trimming, so "Width
// =5" is not found under "Width".
int IndexOfLineName(const QStringList& lines, const QString& name, Qt::CaseSensitivity cs, QChar separator)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype p = lines[i].indexOf(separator);
        if (p >= 0 && QStringView(lines[i]).left(p).compare(name, cs) == 0)
            return int(i);
    }
    return -1;
}

// The first line with a key wins and later duplicates are ignored. Section headers are not
// tracked, so equal keys of two sections fall together. Keys are trimmed and lower-cased but
// values keep their spaces: "Width = 10" is stored as "width" with " 10".
TKRIniValues::TKRIniValues(const QStringList& lines)
{
    for (const QString& line : lines) {
        const qsizetype p = line.indexOf(u'=');
        if (p <= 0)
            continue;
        const QString key = line.left(p).trimmed().toLower();
        if (!key.isEmpty() && !m_values.contains(key))
            m_values.insert(key, line.mid(p + 1));
    }
}

bool TKRIniValues::Has(const QString& key) const
{
    return m_values.contains(key.toLower());
}

QString TKRIniValues::Str(const QString& key, const QString& def) const
{
    // The default applies only when the key is missing; a key with nothing after the "=" gives an
    // empty string.
    return m_values.value(key.toLower(), def);
}

int TKRIniValues::Int(const QString& key, int def) const
{
    const auto it = m_values.constFind(key.toLower());
    return it == m_values.constEnd() ? def : StrToIntDef(*it, def);
}

qint16 TKRIniValues::Int16(const QString& key, qint16 def) const
{
    // Keeps the low 16 bits instead of clamping: 65535 becomes -1 and 70000 becomes 4464.
    return qint16(quint16(quint32(Int(key, def)) & 0xFFFFu));
}

bool TKRIniValues::Bool(const QString& key, bool def) const
{
    // Any number other than 0 counts as true, negative ones included.
    return Int(key, def ? 1 : 0) != 0;
}
