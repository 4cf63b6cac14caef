#include "settings/IniFile.h"

#include "shell/CommonText.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "platform/SmallFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == '\0')
            (i % 2 ? zeroOdd : zeroEven)++;
    }
    if (zeroEven + zeroOdd > 0)
        return decodeWith(zeroEven > zeroOdd ? QStringConverter::Utf16BE : QStringConverter::Utf16LE, v);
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
    QStringEncoder enc(QStringConverter::Utf16LE);
    QByteArray bytes("\xFF\xFE", 2);
    bytes += enc(text);

    return WriteSettingFile(path, bytes);
}

DWORD WriteSettingFile(const QString& path, const QByteArray& bytes)
{
    // A link stays a link: what it leads to is what gets written (the path's own bytes).
    QString file = path;
    KRFileSys::TKRStat st;
    if (KRFileSys::GetStat(path, st) == ERROR_SUCCESS && st.IsLink) {
        if (char* real = ::realpath(KRFileSys::NativePath(path).constData(), nullptr)) {
            file = platform::DecodeName(real);
            std::free(real);
        } else {
            // A link to a file not made yet: the file it names is made.
            QByteArray target(4096, Qt::Uninitialized);
            const ssize_t n = ::readlink(KRFileSys::NativePath(path).constData(), target.data(), size_t(target.size()));
            if (n <= 0 || n >= target.size())
                return ErrnoToWin32(n < 0 ? errno : ENAMETOOLONG);
            target.truncate(n);
            const QString to = platform::DecodeName(target);
            file = to.startsWith(u'/') ? to : KRFileSys::JoinPath(KRFileSys::ParentOf(path), to);
        }
    }
    if (KRFileSys::GetStat(file, st, true) == ERROR_SUCCESS && st.IsDir)
        return ERROR_ACCESS_DENIED;
    const QString folder = KRFileSys::ParentOf(file);
    const int dir = KRFileSys::OpenFolder(folder.isEmpty() ? QStringLiteral(".") : folder);
    if (dir < 0)
        return ErrnoToWin32(errno);
    const QByteArray name = KRFileSys::NativePath(KRFileSys::FileNameOf(file));
    struct stat old {};
    const mode_t mode = ::fstatat(dir, name.constData(), &old, 0) == 0 ? (old.st_mode & 07777) : 0666;
    // Written into an unnamed file (or a locked temporary where the file system has none) that
    // takes the name only when whole: a kill on the way leaves the old file and nothing else,
    // or a temporary that the next start removes (RemoveSettingLeftovers).
    const DWORD r = KRFileSys::WriteNewFileAt(dir, name, mode, true, true, [&](int out) { return KRFileSys::WriteWhole(out, bytes); });
    ::close(dir);
    return r;
}

void RemoveSettingLeftovers(const QString& folder, const QStringList& fileNames)
{
    const int dir = KRFileSys::OpenFolder(folder);
    if (dir < 0)
        return;
    KRFileSys::RemoveStaleTemporaries(dir);
    // Older saves wrote "NAME.XXXXXX" beside the file (six letters or digits) and left it when
    // killed; only such names of the program's own files go, and only plain files of the user.
    if (DIR* d = ::fdopendir(::dup(dir))) {
        ::rewinddir(d); // the copy shares its position with the walk above
        std::vector<QByteArray> stale;
        while (dirent* e = ::readdir(d)) {
            const QByteArray n(e->d_name);
            const qsizetype dot = n.size() - 7;
            if (dot <= 0 || n[dot] != '.' || !fileNames.contains(platform::DecodeName(n.left(dot))))
                continue;
            bool random = true;
            for (qsizetype i = dot + 1; i < n.size(); ++i)
                random = random && std::isalnum(static_cast<unsigned char>(n[i]));
            struct stat st;
            if (random && ::fstatat(dir, n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
                && st.st_uid == ::geteuid())
                stale.push_back(n);
        }
        ::closedir(d);
        for (const QByteArray& n : stale)
            ::unlinkat(dir, n.constData(), 0);
    }
    ::close(dir);
}

QString LineName(const QString& line, QChar separator)
{
    const qsizetype p = line.indexOf(separator);
    return p < 0 ? QString() : line.left(p);
}

QString LineValue(const QString& line, QChar separator)
{
    const qsizetype p = line.indexOf(separator);
    return p < 0 ? QString() : line.mid(p + 1);
}

int IndexOfLineName(const QStringList& lines, const QString& name, Qt::CaseSensitivity cs, QChar separator)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype p = lines[i].indexOf(separator);
        if (p >= 0 && QStringView(lines[i]).left(p).compare(name, cs) == 0)
            return int(i);
    }
    return -1;
}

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
    return m_values.value(key.toLower(), def);
}

int TKRIniValues::Int(const QString& key, int def) const
{
    const auto it = m_values.constFind(key.toLower());
    return it == m_values.constEnd() ? def : StrToIntDef(*it, def);
}

qint16 TKRIniValues::Int16(const QString& key, qint16 def) const
{
    return qint16(quint16(quint32(Int(key, def)) & 0xFFFFu));
}

bool TKRIniValues::Bool(const QString& key, bool def) const
{
    return Int(key, def ? 1 : 0) != 0;
}
