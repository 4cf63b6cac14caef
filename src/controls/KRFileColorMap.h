// The colour scheme of the file lists: twenty basic colours and a colour per file extension,
// with the colour file that holds them (korvandel.col and exported *.col files).
//
// The current file form is UTF-16LE with a byte-order mark and CR LF line ends:
//   [KORVANDELCOLOR5]
//   KRBACK=RRGGBB ... one line per basic colour, in TKRBasicColor order
//   [Ext]
//   ext=RRGGBB ...    one line per extension, in list order
// A file without the header line is of the older form (decimal colour numbers under the old
// keys); it is read, converted and written back in the current form.  Main thread only.
#pragma once

#include "platform/Win32.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <array>
#include <vector>

// The basic colours in the order of their keys in the colour file.
enum TKRBasicColor : int {
    KRBACK = 0,     // list background, base of the painting's blended shades
    KRFORE = 1,     // names of files without a colour of their own; the list's font colour
    KRFOLDER = 2,   // folder names
    KRDRIVE = 3,    // names of drive and special entries
    KRREADONLY = 4, // size text of a read-only entry
    KRHIDDEN = 5,   // size text of a hidden entry
    KRDESC = 6,     // description and file-type texts
    KRMB = 7,       // unit of a size in megabytes
    KRGB = 8,       // unit of a size in gigabytes
    KRSIZE = 9,     // size texts
    KRTIME = 10,    // date and time texts
    KRATTR = 11,    // attribute texts
    KRSELECT = 12,  // selected entries and the selection mark
    KRLINE = 13,    // grid lines
    KRTBACK = 14,   // folder-tree background
    KRTFORE = 15,   // folder-tree text
    KRTOPENED = 16, // folder-tree opened folders
    KRTFOCUSED = 17, // folder-tree focused folder
    KRTLINE = 18,   // folder-tree lines
    KRTHINT = 19,   // folder-tree hint text
};
constexpr int KR_BASIC_COLOR_COUNT = 20;

namespace Krfilelistview {

// The colour of a six-digit RRGGBB text (red first); any other length gives fallback, a pair
// that is not two hexadecimal digits gives 0 for that part.
TColor RGBStrToColor(QStringView text, TColor fallback);
// The RRGGBB text (upper case) of a colour; a system colour is resolved first.
QString ColorToRGBStr(TColor colour);
// A system colour (such as clWindow) as its current RGB value from the application's palette;
// any other colour unchanged.
TColor ColorToRGB(TColor colour);

} // namespace Krfilelistview

class TKRFileColorMap {
public:
    TKRFileColorMap();

    // Every basic colour to its default; the extensions stay.
    void SetDefault();
    // The key of a basic colour in the colour file ("KRBACK"), empty outside 0..19.
    static QString BasicKey(int index);
    static TColor DefaultBasic(int index);

    TColor GetBasic(TKRBasicColor index) const;
    // An index outside 0..19 changes nothing.
    void SetBasic(TKRBasicColor index, TColor colour);

    // The colour of an extension (looked up without regard to case); KRFORE when it has no
    // entry or an empty value; black when its value is malformed.
    TColor GetExtension(QStringView ext) const;
    bool ExtensionExists(QStringView ext) const;
    // Changes the colour of an extension that has an entry; adds none.
    void SetExtension(QStringView ext, TColor colour);
    // Adds an extension or replaces its colour.  A text that cannot stand as the name of a line
    // (empty, or holding "=", CR, LF or NUL) is refused: it could not be read back.
    void Add(const QString& ext, TColor colour);
    void Delete(QStringView ext);
    // Removes every extension; the basic colours stay.
    void Clear();
    int GetCount() const { return int(FExtensions.size()); }
    // The extension of entry index; std::out_of_range outside 0..GetCount()-1.
    QString GetExtensions(int index) const;
    // Clear, then the basic colours and every extension of src; nothing when src is null.
    void Assign(const TKRFileColorMap* src);

    // Reads a colour file; ERROR_SUCCESS, or the error code of a file that cannot be read, in
    // which case nothing changes.  Malformed content never fails: bad values give black, lines
    // without a name are skipped.  A file of the older form is rewritten in the current form
    // (best effort: when the rewrite fails the loaded colours stay and the file is left).
    DWORD LoadFromFile(const QString& path);
    // Writes the current form atomically; ERROR_SUCCESS or the error code.
    DWORD SaveToFile(const QString& path) const;

private:
    struct TExtLine {
        QString Ext;   // the name part, as typed
        QString Value; // the text after the first "=", normally RRGGBB
    };
    int Find(QStringView ext) const;
    void AppendLine(const QString& ext, const QString& value);
    void Reindex();

    std::array<TColor, KR_BASIC_COLOR_COUNT> FBasic{};
    std::vector<TExtLine> FExtensions;
    QHash<QString, int> FIndex; // case-folded extension -> its first entry
};
