/*
 * Keeps the colours of the file list, a fixed set of basic ones and a list by file extension, and
 * reads and writes both as a text file. Extensions stay in file order in FExtensions, while FIndex
 * maps each case-folded name to its first entry, so code that shifts positions has to rebuild the
 * index. Their colours are held as text and parsed at lookup. LoadFromFile accepts two forms, told
 * apart by the header line; the older one has other key names and decimal numbers, and is saved
 * back in the current form.
 */
#include "controls/KRFileColorMap.h"

#include "controls/KRControlTypes.h"
#include "platform/AtomicFile.h"
#include "platform/SmallFile.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <stdexcept>

namespace {

struct TBasicInfo {
    const char* Key;
    TColor Default;
    const char* OldKey;
};

// A row's position is its TKRBasicColor value, the same index that FBasic uses, so the order must
// follow the enum. Old keys may repeat: one NORMAL line of an older file sets KRFORE, KRSIZE,
// KRTIME, KRATTR and KRSELECT.
const TBasicInfo kBasic[KR_BASIC_COLOR_COUNT] = {
    {"KRBACK", clWindow, "BACK"},        {"KRFORE", clBlack, "NORMAL"},     {"KRFOLDER", clBlack, "FOLDER"},
    {"KRDRIVE", clBlue, "DRIVE"},        {"KRREADONLY", clBlack, "READONLY"}, {"KRHIDDEN", clRed, "HIDDEN"},
    {"KRDESC", clBlack, "DESCRIPT"},     {"KRMB", clBlack, "MB"},           {"KRGB", clBlack, "MB"},
    {"KRSIZE", clBlack, "NORMAL"},       {"KRTIME", clBlack, "NORMAL"},     {"KRATTR", clBlack, "NORMAL"},
    {"KRSELECT", clBlack, "NORMAL"},     {"KRLINE", clGray, "LINE"},        {"KRTBACK", clWindow, "TBACK"},
    {"KRTFORE", clBlack, "TNORMAL"},     {"KRTOPENED", clBlack, "TOPEN"},   {"KRTFOCUSED", clBlack, "TFOCUS"},
    {"KRTLINE", clBlack, "TLINE"},       {"KRTHINT", clBlack, "THINT"},
};

const QLatin1StringView kHeader("[KORVANDELCOLOR5]");
const QLatin1StringView kExtSection("[Ext]");

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

// Needs two characters. "FF" gives 15 * 16 + 15 = 255, and a pair with any other character, such
// as "1G", gives 0 as a whole.
int HexPair(QStringView pair)
{
    const int hi = HexDigit(pair[0]), lo = HexDigit(pair[1]);
    return hi < 0 || lo < 0 ? 0 : hi * 16 + lo;
}

// The text of a file, decoded by its byte-order mark; a file without one is UTF-16LE when it
// looks like it (the second byte of ASCII text in UTF-16LE is 0), else UTF-8.
QString DecodeText(const QByteArray& bytes)
{
    auto decode = [](QStringConverter::Encoding enc, QByteArrayView data) {
        QStringDecoder decoder(enc, QStringConverter::Flag::Stateless);
        return QString(decoder.decode(data));
    };
    if (bytes.startsWith("\xFF\xFE"))
        return decode(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return decode(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decode(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3));
    // The header's "[" is stored as 5B 00 in UTF-16LE, which passes this test. An odd size cannot
    // be whole UTF-16 units and goes to UTF-8.
    if (bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes[0] != 0 && bytes[1] == 0)
        return decode(QStringConverter::Utf16LE, bytes);
    return decode(QStringConverter::Utf8, bytes);
}

// Takes both line endings, and the break that closes the last line adds no empty one: "a\r\nb\r\n"
// gives a and b.
QStringList SplitLines(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// The value of the first line whose name part (before the first "=") is key, ignoring case;
// false when no line has that name.
bool FindValue(const QStringList& lines, QLatin1StringView key, QString& value)
{
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        // Names are compared untrimmed, and a line that starts with "=" has none. Only the first
        // "=" divides, so a value may hold more of them.
        if (eq > 0 && QStringView(line).left(eq).compare(key, Qt::CaseInsensitive) == 0) {
            value = line.mid(eq + 1);
            return true;
        }
    }
    return false;
}

// The decimal colour number of the older form; text that does not read gives black.
TColor DecimalColor(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? TColor(v) : clBlack;
}

} // namespace

// --- Colour texts ------------------------------------------------------------------------------

namespace Krfilelistview {

// Only a wrong length gives the fallback. "FF8000" becomes 255, 128, 0, while "FFZZ00" has the
// right length and becomes 255, 0, 0.
TColor RGBStrToColor(QStringView text, TColor fallback)
{
    if (text.size() != 6)
        return fallback;
    return RGB(HexPair(text.mid(0, 2)), HexPair(text.mid(2, 2)), HexPair(text.mid(4, 2)));
}

TColor ColorToRGB(TColor colour)
{
    // A system colour has all bits of the mask set; other values are plain RGB already and pass
    // unchanged.
    if ((colour & clSystemColor) != clSystemColor)
        return colour;
    // Without an application there is no palette: a light one stands in.
    const QPalette palette = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        ? QGuiApplication::palette()
        : QPalette(Qt::black, QColor(240, 240, 240));
    return KRQColorToColor(KRColorToQColor(colour, palette));
}

// Each part is padded to two digits, since RGBStrToColor accepts exactly six characters: 255, 128,
// 0 gives "FF8000". A system colour is written as the RGB value it has in the palette at this
// moment and is a fixed colour from then on.
QString ColorToRGBStr(TColor colour)
{
    const TColor c = ColorToRGB(colour);
    return QStringLiteral("%1%2%3")
        .arg(GetRValue(c), 2, 16, QLatin1Char('0'))
        .arg(GetGValue(c), 2, 16, QLatin1Char('0'))
        .arg(GetBValue(c), 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace Krfilelistview

using Krfilelistview::ColorToRGBStr;
using Krfilelistview::RGBStrToColor;

// --- TKRFileColorMap ---------------------------------------------------------------------------

TKRFileColorMap::TKRFileColorMap() { SetDefault(); }

// Resets the basic colours only; the extension list stays.
void TKRFileColorMap::SetDefault()
{
    for (int i = 0; i < KR_BASIC_COLOR_COUNT; ++i)
        FBasic[std::size_t(i)] = kBasic[i].Default;
}

QString TKRFileColorMap::BasicKey(int index)
{
    return index >= 0 && index < KR_BASIC_COLOR_COUNT ? QString::fromLatin1(kBasic[index].Key) : QString();
}

TColor TKRFileColorMap::DefaultBasic(int index)
{
    return index >= 0 && index < KR_BASIC_COLOR_COUNT ? kBasic[index].Default : clBlack;
}

// An index outside the table reads as black, and SetBasic ignores it.
TColor TKRFileColorMap::GetBasic(TKRBasicColor index) const
{
    return index >= 0 && index < KR_BASIC_COLOR_COUNT ? FBasic[std::size_t(index)] : clBlack;
}

void TKRFileColorMap::SetBasic(TKRBasicColor index, TColor colour)
{
    if (index >= 0 && index < KR_BASIC_COLOR_COUNT)
        FBasic[std::size_t(index)] = colour;
}

int TKRFileColorMap::Find(QStringView ext) const
{
    return FIndex.value(ext.toString().toCaseFolded(), -1);
}

void TKRFileColorMap::AppendLine(const QString& ext, const QString& value)
{
    // A repeated extension stays in the list, but lookups find its first entry.
    const QString key = ext.toCaseFolded();
    // The size before the push is the position the new entry is about to get. Only the key is
    // folded; the entry keeps its spelling.
    if (!FIndex.contains(key))
        FIndex.insert(key, int(FExtensions.size()));
    FExtensions.push_back({ext, value});
}

void TKRFileColorMap::Reindex()
{
    FIndex.clear();
    // Runs from the back because insert overwrites: with the same extension at 3 and 0, position 0
    // is written last and wins, the same rule as in AppendLine.
    for (int i = int(FExtensions.size()) - 1; i >= 0; --i)
        FIndex.insert(FExtensions[std::size_t(i)].Ext.toCaseFolded(), i);
}

TColor TKRFileColorMap::GetExtension(QStringView ext) const
{
    const int i = Find(ext);
    // An extension that is unknown or listed without a value takes the general text colour. A
    // value that is there but not six characters long gives black instead.
    if (i < 0 || FExtensions[std::size_t(i)].Value.isEmpty())
        return FBasic[KRFORE];
    return RGBStrToColor(FExtensions[std::size_t(i)].Value, clBlack);
}

bool TKRFileColorMap::ExtensionExists(QStringView ext) const { return Find(ext) >= 0; }

// Changes an extension that is already listed and ignores others; Add is the one that appends.
void TKRFileColorMap::SetExtension(QStringView ext, TColor colour)
{
    const int i = Find(ext);
    if (i >= 0)
        FExtensions[std::size_t(i)].Value = ColorToRGBStr(colour);
}

void TKRFileColorMap::Add(const QString& ext, TColor colour)
{
    // Such a name could not be read back from the file: "=" would move the border between name and
    // value, a line break would split the line, and SaveToFile leaves out names with a null
    // character.
    if (ext.isEmpty() || ext.contains(u'=') || ext.contains(u'\r') || ext.contains(u'\n') || ext.contains(QChar(0)))
        return;
    const int i = Find(ext);
    if (i >= 0)
        FExtensions[std::size_t(i)].Value = ColorToRGBStr(colour);
    else
        AppendLine(ext, ColorToRGBStr(colour));
}

void TKRFileColorMap::Delete(QStringView ext)
{
    const int i = Find(ext);
    if (i < 0)
        return;
    FExtensions.erase(FExtensions.begin() + i);
    // Entries behind the erased one have moved down by one, and a later duplicate of the name may
    // now be its first entry.
    Reindex();
}

void TKRFileColorMap::Clear()
{
    FExtensions.clear();
    FIndex.clear();
}

// Unlike the accessors of the basic colours, this one throws on a bad index.
QString TKRFileColorMap::GetExtensions(int index) const
{
    if (index < 0 || index >= GetCount())
        throw std::out_of_range(QStringLiteral("List index out of bounds (%1)").arg(index).toStdString());
    return FExtensions[std::size_t(index)].Ext;
}

void TKRFileColorMap::Assign(const TKRFileColorMap* src)
{
    // Assigning a map to itself would otherwise clear the entries it is about to copy.
    if (!src || src == this)
        return;
    Clear();
    FBasic = src->FBasic;
    // Going through Add merges repeated extensions into one, with the colour of their first entry.
    // An entry without a value receives the source's KRFORE colour as its own.
    for (const TExtLine& line : src->FExtensions)
        Add(line.Ext, src->GetExtension(line.Ext));
}

// A failed read leaves the map as it was. After a good one the extensions are replaced, but a
// basic colour whose key is missing or empty keeps its present value, so call SetDefault first
// where defaults are wanted.
DWORD TKRFileColorMap::LoadFromFile(const QString& path)
{
    QByteArray bytes;
    if (const DWORD err = platform::ReadWholeFile(path, platform::kMaxTextFileSize, bytes); err != ERROR_SUCCESS) {
        // A file missing along with its folder is reported as a missing path, so callers can tell
        // the two cases apart.
        if (err == ERROR_FILE_NOT_FOUND && !QFileInfo::exists(QFileInfo(path).absolutePath()))
            return ERROR_PATH_NOT_FOUND;
        return err;
    }

    const QStringList lines = SplitLines(DecodeText(bytes));
    Clear();
    const bool current = std::any_of(lines.begin(), lines.end(),
                                     [](const QString& l) { return l.compare(kHeader, Qt::CaseInsensitive) == 0; });
    QString value;
    bool oldKeys = false; // some key of the older form is there
    for (int i = 0; i < KR_BASIC_COLOR_COUNT; ++i) {
        const QLatin1StringView key(current ? kBasic[i].Key : kBasic[i].OldKey);
        const bool found = FindValue(lines, key, value);
        // A key with an empty value sets no colour but still counts as a sign of the older form.
        oldKeys = oldKeys || found;
        if (found && !value.isEmpty())
            FBasic[std::size_t(i)] = current ? RGBStrToColor(value, clBlack) : DecimalColor(value);
    }

    qsizetype start = -1;
    for (qsizetype i = 0; i < lines.size() && start < 0; ++i)
        if (lines[i].compare(kExtSection, Qt::CaseInsensitive) == 0)
            start = i;
    if (start >= 0) {
        // Reads on to the end of the file; section lines without "=" are skipped like empty ones.
        for (qsizetype i = start + 1; i < lines.size(); ++i) {
            const QString& line = lines[i];
            const qsizetype eq = line.indexOf(u'=');
            if (eq <= 0)
                continue; // empty, or no name part
            const QString name = line.left(eq);
            // Text of the current form is kept as it stands, so saving writes it back unchanged.
            // Older decimal values become six hex digits here, because GetExtension parses only
            // that form.
            if (current)
                AppendLine(name, line.mid(eq + 1));
            else
                AppendLine(name, ColorToRGBStr(DecimalColor(line.mid(eq + 1))));
        }
    }

    // Only a colour file of the older form is converted; an empty or unrelated file is left as
    // it is.
    if (!current && (oldKeys || GetCount() > 0))
        SaveToFile(path);
    return ERROR_SUCCESS;
}

// Writes the current form whatever form was loaded; its header line is what the next LoadFromFile
// recognises.
DWORD TKRFileColorMap::SaveToFile(const QString& path) const
{
    QStringList lines;
    lines.reserve(KR_BASIC_COLOR_COUNT + 2 + GetCount());
    lines << kHeader;
    for (int i = 0; i < KR_BASIC_COLOR_COUNT; ++i)
        lines << QLatin1StringView(kBasic[i].Key) + u'=' + ColorToRGBStr(FBasic[std::size_t(i)]);
    lines << kExtSection;
    // A break inside a name or value would turn one entry into two lines when read back.
    auto breaksLine = [](const QString& t) {
        return t.contains(u'\r') || t.contains(u'\n') || t.contains(QChar(0));
    };
    for (const TExtLine& line : FExtensions)
        if (!breaksLine(line.Ext) && !breaksLine(line.Value)) // a line is written whole or not at all
            lines << line.Ext + u'=' + line.Value;
    QString text = lines.join(QStringLiteral("\r\n"));
    text += QStringLiteral("\r\n");

    // The mark is put in by hand because the encoder is not asked to write one; DecodeText picks
    // UTF-16LE by it.
    QByteArray bytes("\xFF\xFE", 2);
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
    bytes += encoder.encode(text);

    // Replaced whole, or not at all: a kill on the way leaves the old file and nothing else.
    return platform::WriteFileThroughLink(path, bytes);
}
