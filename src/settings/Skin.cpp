/*
 * Holds a skin as a list of key=value lines and answers lookups by scanning that list. Loading
 * reads and decodes the file, stores its lines in Values, and only then fills the colour fields
 * and the frame width through the same getters other callers use. Those fields are therefore a
 * snapshot: SetString changes Values alone, and SaveToFile writes Values alone, so a colour
 * assigned directly to a field does not reach the file.
 */
#include "settings/Skin.h"
#include "shell/KRLabel.h"
#include "shell/LangManager.h"
#include "shell/formMsgBox.h"
#include "platform/SmallFile.h"
#include "settings/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

const QLatin1StringView TKRFileSkin::Header("KORVANDELSKIN1.0");

namespace {

struct ColorField {
    const char* key;
    TColor TKRFileSkin::*field;
    TColor def; // written RRGGBB in the file, stored as a TColor
};

// RGB keeps red in the lowest byte, so the digits of the file turn round: 0x112233 becomes the
// TColor 0x332211.
constexpr TColor Rrggbb(unsigned v) { return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }

// LoadFromFile fills colour fields only through this table, so a field without a row here keeps
// its initial 0. The last column applies when the key is absent or its value is not six characters
// long.
const ColorField kColorFields[] = {
    {"lframelocal", &TKRFileSkin::LFrameLocal, 0},
    {"lframearc", &TKRFileSkin::LFrameArc, 0},
    {"lframeftp", &TKRFileSkin::LFrameFtp, 0},
    {"lframenet", &TKRFileSkin::LFrameNet, 0},
    {"lframeinactive", &TKRFileSkin::LFrameInactive, 0},
    {"lframetree", &TKRFileSkin::LFrameTree, Rrggbb(0x3C3C3C)},
    {"mmainback", &TKRFileSkin::MMainBack, 0},
    {"mmaintext", &TKRFileSkin::MMainText, 0},
    {"mmainover", &TKRFileSkin::MMainOver, 0},
    {"mmainoverback", &TKRFileSkin::MMainOverBack, Rrggbb(0x5A5A5A)},
    {"mback", &TKRFileSkin::MBack, 0},
    {"mtext", &TKRFileSkin::MText, 0},
    {"mborder", &TKRFileSkin::MBorder, 0},
    {"mdisabled", &TKRFileSkin::MDisabled, 0},
    {"mhighlight", &TKRFileSkin::MHighlight, 0},
    {"mover", &TKRFileSkin::MOver, 0},
    {"mrback", &TKRFileSkin::MRBack, 0},
    {"mrtext", &TKRFileSkin::MRText, 0},
    {"mrover", &TKRFileSkin::MROver, 0},
    {"mdivider", &TKRFileSkin::MDivider, 0},
    {"lfoldersubtext1", &TKRFileSkin::LFolderSubText1, 0},
    {"ldisksubtext1", &TKRFileSkin::LDiskSubText1, 0},
    {"lfilesubtext1", &TKRFileSkin::LFileSubText1, 0},
    {"ldrivesback", &TKRFileSkin::LDrivesBack, Rrggbb(0x202020)},
    {"ldrivestext", &TKRFileSkin::LDrivesText, Rrggbb(0xCCCCCC)},
    {"ldriveshot", &TKRFileSkin::LDrivesHot, Rrggbb(0xFFFFFF)},
    {"ldrivesframe", &TKRFileSkin::LDrivesFrame, Rrggbb(0x1A1A1A)},
    {"lfolderdivider", &TKRFileSkin::LFolderDivider, Rrggbb(0x3C3C3C)},
};
// Catches a lost or extra row at compile time, but not a key paired with the wrong field.
static_assert(std::size(kColorFields) == 28);

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Decodes a text file: a byte-order mark chooses UTF-8 or UTF-16; without one the text is read
// as UTF-8, and as Latin-1 when it is not valid UTF-8.
QString DecodeText(const QByteArray& data)
{
    if (auto enc = QStringConverter::encodingForData(data)) {
        QStringDecoder dec(*enc);
        QString s = dec(data);
        // A mark left in front would become part of the first line and make the header comparison
        // fail.
        if (!s.isEmpty() && s.front() == QChar(0xFEFF))
            s.remove(0, 1);
        return s;
    }
    // Stateless makes a sequence cut off at the end of the data count as an error, so such a text
    // also falls back to Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = utf8(data);
    if (!utf8.hasError())
        return s;
    return QString::fromLatin1(data);
}

} // namespace

TColor ParseSkinColor(const QString& text, TColor def)
{
    // The length is exact, so "#FF8000" with its seven characters gives the default.
    if (text.size() != 6)
        return def;
    int bytes[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
        // One bad digit zeroes its whole pair and leaves the others alone: "FF80zz" gives 255,
        // 128, 0.
        bytes[i] = (hi < 0 || lo < 0) ? 0 : hi * 16 + lo;
    }
    return RGB(bytes[0], bytes[1], bytes[2]);
}

QString SkinColorText(TColor c)
{
    // Padding each part to two digits keeps the text at the six characters ParseSkinColor demands;
    // 255, 128, 0 becomes "FF8000".
    return QStringLiteral("%1%2%3")
        .arg(GetRValue(c), 2, 16, QChar(u'0'))
        .arg(GetGValue(c), 2, 16, QChar(u'0'))
        .arg(GetBValue(c), 2, 16, QChar(u'0'))
        .toUpper();
}

TKRFileSkin::TKRFileSkin()
{
    OnMessage = [](const QString& text) { ShowMsgBox(QString(), QString(), text, MB_ICONINFORMATION | MB_OK); };
}

bool TKRFileSkin::LoadFromFile(const QString& path)
{
    QByteArray bytes;
    const DWORD err = platform::ReadWholeFile(path, platform::kMaxTextFileSize, bytes);
    if (err != ERROR_SUCCESS) {
        // Only an oversized file is reported; other read errors just answer false. Values and the
        // fields are still untouched here, so the previous skin stays in use.
        if (err == ERROR_FILE_TOO_LARGE && OnMessage)
            OnMessage(LangFormat(LangText(QStringLiteral("SKIN_TOO_LARGE"), QStringLiteral("The skin file \"%s\" was not read: %s")),
                                 path, Win32ErrorText(err)));
        return false;
    }
    QString text = DecodeText(bytes);
    QStringList lines = SplitCaptionLines(text);
    // SaveToFile adds its own final line break, so keeping this empty entry would add a blank line
    // to the saved file.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    Values = lines;
    SkinDir = QFileInfo(path).absolutePath();
    // A wrong header is reported but does not stop the load, and the result is still true. An
    // empty file gives no message and leaves the defaults.
    if (!Values.isEmpty() && Values.first().compare(Header, Qt::CaseInsensitive) != 0 && OnMessage)
        OnMessage(LangText(QStringLiteral("INVALID_SKIN"), QStringLiteral("Skin is invalid for this version.")));
    // Each row is assigned whether or not its key is present, so no colour of an earlier skin
    // survives a reload.
    for (const ColorField& c : kColorFields)
        this->*c.field = GetColor(QLatin1StringView(c.key), c.def);
    LFrameWidth = GetInteger(QStringLiteral("lframewidth"), 3);
    return true;
}

bool TKRFileSkin::SaveToFile(const QString& path) const
{
    QStringList lines = Values;
    // The header goes in front of a copy; a differing first line is kept as the second one.
    if (lines.isEmpty() || lines.first().compare(Header, Qt::CaseInsensitive) != 0)
        lines.prepend(Header);
    return WriteSettingFile(path, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()) == ERROR_SUCCESS;
}

// Returns the address of `out`, or null when the key is absent, so an empty value can be told from
// a missing one. The first matching line wins.
const QString* TKRFileSkin::FindValue(const QString& key, QString& out) const
{
    for (const QString& line : Values) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        // The whole text before the first "=" is compared, spaces included. The value keeps later
        // equal signs: "a=b=c" gives "b=c" for "a".
        if (QStringView(line).left(eq).compare(key, Qt::CaseInsensitive) == 0) {
            out = line.mid(eq + 1);
            return &out;
        }
    }
    return nullptr;
}

QString TKRFileSkin::GetString(const QString& key, const QString& def) const
{
    QString v;
    // A key present with an empty value gives the empty text, not the default.
    return FindValue(key, v) ? v : def;
}

TColor TKRFileSkin::GetColor(const QString& key, TColor def) const
{
    QString v;
    return FindValue(key, v) ? ParseSkinColor(v, def) : def;
}

int TKRFileSkin::GetInteger(const QString& key, int def) const
{
    QString v;
    if (!FindValue(key, v))
        return def;
    bool ok = false;
    int n;
    // "$1F" and "0x1F" both give 31; a text that does not convert as a whole, such as "12px",
    // gives the default.
    if (v.startsWith(u'$'))
        n = v.mid(1).toInt(&ok, 16);
    else if (v.startsWith(QLatin1StringView("0x"), Qt::CaseInsensitive))
        n = v.mid(2).toInt(&ok, 16);
    else
        n = v.toInt(&ok, 10);
    return ok ? n : def;
}

QString TKRFileSkin::ImagePath(const QString& key, const QString& def) const
{
    const QString name = GetString(key, def);
    if (name.isEmpty())
        return QString();
    return SkinDir.isEmpty() ? name : SkinDir + u'/' + name;
}

void TKRFileSkin::SetString(const QString& key, const QString& value)
{
    for (QString& line : Values) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && QStringView(line).left(eq).compare(key, Qt::CaseInsensitive) == 0) {
            // Replacing in place keeps the order of the lines, but the key takes the caller's
            // spelling.
            line = key + u'=' + value;
            return;
        }
    }
    if (Values.isEmpty())
        Values << Header;
    Values << key + u'=' + value;
}
