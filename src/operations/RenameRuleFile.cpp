/*
 * Holds a rule file as a plain list of lines: Load decodes the bytes into Lines, the lookups and
 * edits work on that list, and Save encodes it again. A section is its header line plus what
 * follows up to the next line that starts with '[', and HeaderIndex finds it for the reading,
 * storing and deleting methods. Edits stay in memory until Save, which depends on the encoding
 * that Load noted in FEncoding. RuleFilePaths works apart from the class and only picks where to
 * read and write.
 */
#include "operations/RenameRuleFile.h"

#include "platform/AtomicFile.h"
#include "platform/NameCodec.h"
#include "platform/SmallFile.h"

#include <unistd.h>

namespace {

// Expects raw to begin with a two-byte mark, which it skips. The division drops an odd last byte:
// 7 bytes give (7 - 2) / 2 = 2 characters.
QString utf16(const QByteArray& raw, bool bigEndian)
{
    QString out((raw.size() - 2) / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); ++i) {
        const auto a = uchar(raw[2 + 2 * i]), b = uchar(raw[3 + 2 * i]);
        out[i] = QChar(char16_t(bigEndian ? (a << 8) | b : a | (b << 8)));
    }
    return out;
}

} // namespace

bool TKRRuleFile::IsRuleLine(const QString& line)
{
    static const struct { const char16_t* code; qsizetype fields; } rules[] = {
        {u"ins", 4}, {u"rep", 5}, {u"del", 6}, {u"cas", 3}, {u"num", 6}, {u"ext", 2},
    };
    // One field more than there are semicolons, so "ext;a" counts 2 and passes, while "ext;a;b"
    // counts 3 and fails.
    const qsizetype fields = line.count(u';') + 1;
    for (const auto& r : rules)
        if (fields == r.fields && line.startsWith(QStringView(r.code)) && line.size() > 3 && line[3] == u';')
            return true;
    return false;
}

void TKRRuleFile::Load(const QString& path)
{
    Lines.clear();
    Notice.clear();
    FEncoding = 0;
    QByteArray raw;
    const DWORD r = platform::ReadWholeFile(path, platform::kMaxTextFileSize, raw);
    if (r == ERROR_FILE_NOT_FOUND || r == ERROR_PATH_NOT_FOUND)
        return;
    if (r != ERROR_SUCCESS) {
        Notice = QStringLiteral("The rule file \"%1\" could not be read (%2); no saved rules are offered.")
                     .arg(path, Win32ErrorText(r).trimmed());
        return;
    }
    QString text;
    if (raw.startsWith("\xFF\xFE")) {
        FEncoding = 2;
        text = utf16(raw, false);
    } else if (raw.startsWith("\xFE\xFF")) {
        FEncoding = 3;
        text = utf16(raw, true);
    } else {
        FEncoding = raw.startsWith("\xEF\xBB\xBF") ? 1 : 0;
        if (FEncoding == 1)
            raw.remove(0, 3);
        // Tested only here, after the UTF-16 marks: UTF-16 text holds zero bytes for ordinary
        // letters.
        if (raw.contains('\0')) {
            Notice = QStringLiteral("The rule file \"%1\" is not a text file; no saved rules are offered.").arg(path);
            return;
        }
        text = platform::DecodeName(raw);
    }
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        Lines.append(line.toString());
    }
    // "a\r\nb\r\n" splits into three parts, the last one empty. Just that one goes, so blank lines
    // before it survive a round trip; an empty file ends with no lines.
    if (!Lines.isEmpty() && Lines.last().isEmpty())
        Lines.removeLast(); // the final line break
    QStringList bad;
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        const QString& l = Lines[i];
        if (!l.isEmpty() && !l.startsWith(u'[') && !IsRuleLine(l))
            bad << QStringLiteral("%1: %2").arg(i + 1).arg(platform::VisibleName(l));
    }
    if (!bad.isEmpty())
        Notice = QStringLiteral("These lines of the rule file \"%1\" are no rules; a macro that holds one gets that rule "
                                "with its default values:\n")
                     .arg(path)
               + bad.mid(0, 10).join(u'\n') + (bad.size() > 10 ? QStringLiteral("\n...") : QString());
}

DWORD TKRRuleFile::Save(const QString& path) const
{
    QString text;
    // Line ends are made uniform here: a file read with bare LF is written with CR LF, also after
    // its last line.
    for (const QString& l : Lines)
        text += l + QStringLiteral("\r\n");
    QByteArray out;
    if (FEncoding >= 2) {
        out = FEncoding == 2 ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
        for (const QChar c : std::as_const(text)) {
            const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
            out.append(FEncoding == 2 ? lo : hi);
            out.append(FEncoding == 2 ? hi : lo);
        }
    } else {
        out = (FEncoding == 1 ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + platform::EncodeName(text);
    }
    return platform::WriteFileAtomically(path, out);
}

qsizetype TKRRuleFile::HeaderIndex(const QString& name) const
{
    const QString header = u'[' + name + u']';
    // With two headers of the same name the first one wins, here and so in each method that looks
    // a section up.
    for (qsizetype i = 0; i < Lines.size(); ++i)
        if (Lines[i].compare(header, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList TKRRuleFile::MacroNames() const
{
    QStringList names;
    for (const QString& l : Lines)
        if (l.startsWith(u'[') && l.size() >= 2)
            names << l.mid(1, l.size() - 2);
    return names;
}

bool TKRRuleFile::HasMacro(const QString& name) const
{
    return HeaderIndex(name) >= 0;
}

QStringList TKRRuleFile::ReadMacroSection(const QString& name, QStringList* badLines) const
{
    QStringList out;
    const qsizetype h = HeaderIndex(name);
    if (h < 0)
        return out;
    for (qsizetype i = h + 1; i < Lines.size() && !Lines[i].startsWith(u'['); ++i)
        if (!Lines[i].isEmpty()) {
            out << Lines[i];
            if (badLines && !IsRuleLine(Lines[i]))
                *badLines << Lines[i];
        }
    return out;
}

void TKRRuleFile::StoreMacro(const QString& name, const QStringList& ruleLines)
{
    qsizetype h = HeaderIndex(name);
    if (h < 0) {
        Lines << u'[' + name + u']' << ruleLines;
        return;
    }
    // The old body goes first, blank lines included, and h stays valid because only lines below it
    // change.
    while (h + 1 < Lines.size() && !Lines[h + 1].startsWith(u'['))
        Lines.removeAt(h + 1);
    for (qsizetype i = 0; i < ruleLines.size(); ++i)
        Lines.insert(h + 1 + i, ruleLines[i]);
}

void TKRRuleFile::DeleteMacroSection(const QString& name)
{
    const qsizetype h = HeaderIndex(name);
    if (h < 0)
        return;
    while (h + 1 < Lines.size() && !Lines[h + 1].startsWith(u'['))
        Lines.removeAt(h + 1);
    Lines.removeAt(h);
}

TKRRuleFilePaths RuleFilePaths(const QString& programDir, const QString& userDataDir)
{
    const QString inProgram = programDir + u'/' + QLatin1StringView(kRuleFileName);
    const QString inUserData = userDataDir + u'/' + QLatin1StringView(kRuleFileName);
    const QByteArray dir = platform::EncodeName(programDir), file = platform::EncodeName(inProgram);
    const bool fileThere = ::access(file.constData(), F_OK) == 0;
    // An existing file must be writable as well as the folder; a file that is not there yet needs
    // only the folder.
    const bool programWritable = !programDir.isEmpty() && ::access(dir.constData(), W_OK) == 0
                                 && (!fileThere || ::access(file.constData(), W_OK) == 0);
    if (programWritable || userDataDir.isEmpty())
        return {inProgram, inProgram};
    const bool own = ::access(platform::EncodeName(inUserData).constData(), F_OK) == 0;
    // With no copy in either place both paths name the user-data folder. With a copy only in the
    // program folder, that one is read and the first save creates the user's own, which is read
    // from then on.
    return {own || !fileThere ? inUserData : inProgram, inUserData};
}
