/*
 * Checks the colour table of the file list: colour texts, the fixed basic colours, the list of
 * extension colours, and loading and saving. The file tests compare raw bytes before and after a
 * load, because loading an older-form file rewrites it in the current form while other files must
 * stay untouched. Maps are often filled with odd values first, so that a value kept, replaced or
 * reset by the load can be told apart. Fixtures that may be rewritten are copied into a temporary
 * folder.
 */
#include "controls/KRFileColorMap.h"

#include "TestSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QStringDecoder>
#include <gtest/gtest.h>

#include <cstring>

using namespace Krfilelistview;

namespace {

QByteArray ReadAll(const QString& path)
{
    // A file that cannot be opened reads as empty rather than failing here.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Copies a fixture into the test folder, where loading may rewrite it.
QString CopyFixture(TestDir& dir, const char* name)
{
    return dir.createFileWithContent(QString::fromLatin1(name), ReadAll(fixturePath(QStringLiteral("colors/") + QString::fromLatin1(name))));
}

QString Utf16Text(const QByteArray& bytes)
{
    // Saved files are little-endian UTF-16 with a byte order mark. Its two bytes are cut off
    // before decoding, so the first line compares equal to the bare header text.
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    QStringDecoder dec(QStringConverter::Utf16LE);
    return dec.decode(QByteArrayView(bytes).sliced(2));
}

TColor PaletteColor(QPalette::ColorRole role)
{
    // Colours are taken from the running application's palette, so the expected values follow the
    // desktop theme of the machine.
    const QColor c = QGuiApplication::palette().color(QPalette::Active, role);
    return RGB(c.red(), c.green(), c.blue());
}

} // namespace

TEST(ColorMapTest, ColourTexts)
{
    struct Row {
        const char* text;
        TColor expected;
    };
    // Fuchsia is not the expected result of a well-formed row, so a text that was rejected cannot
    // be mistaken for one that was parsed.
    const TColor fallback = clFuchsia;
    // A text must have exactly six characters, otherwise the fallback is returned. Its three pairs
    // are read one by one and an unreadable pair counts as 0: "GG00FF" keeps its blue, and
    // "0x1234" is no hex prefix but the pairs 0x, 12 and 34, giving (0, 0x12, 0x34).
    const Row rows[] = {
        {"FF0000", RGB(0xFF, 0, 0)}, {"00ff80", RGB(0, 0xFF, 0x80)}, {"123456", RGB(0x12, 0x34, 0x56)},
        {"GG0000", clBlack},         {"GG00FF", RGB(0, 0, 0xFF)},    {"F00", fallback},
        {"", fallback},              {"FF00000", fallback},          {"0x1234", RGB(0, 0x12, 0x34)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(RGBStrToColor(QString::fromLatin1(row.text), fallback), row.expected) << row.text;

    // The text is upper case and padded, so 0x0F is written as 0F. System colours such as clWindow
    // are resolved through the palette first, while plain RGB values pass through unchanged.
    EXPECT_EQ(ColorToRGBStr(RGB(0x12, 0xAB, 0x0F)), u"12AB0F");
    EXPECT_EQ(ColorToRGBStr(clBlue), u"0000FF");
    EXPECT_EQ(ColorToRGBStr(clWindow), ColorToRGBStr(PaletteColor(QPalette::Base)));
    EXPECT_EQ(ColorToRGB(clBtnFace), PaletteColor(QPalette::Button));
    EXPECT_EQ(ColorToRGB(clHighlight), PaletteColor(QPalette::Highlight));
    EXPECT_EQ(ColorToRGB(RGB(1, 2, 3)), RGB(1, 2, 3));
}

TEST(ColorMapTest, DefaultsAndExtensions)
{
    TKRFileColorMap map;
    EXPECT_EQ(map.GetBasic(KRBACK), clWindow);
    // A TColor keeps blue in its high byte and red in its low one, so 0xFF0000 is blue and
    // 0x0000FF is red. The file text has the opposite order: this same default is saved as 0000FF.
    EXPECT_EQ(map.GetBasic(KRDRIVE), TColor(0xFF0000));
    EXPECT_EQ(map.GetBasic(KRHIDDEN), TColor(0x0000FF));
    EXPECT_EQ(map.GetBasic(KRLINE), TColor(0x808080));
    EXPECT_EQ(map.GetBasic(KRTBACK), clWindow);
    EXPECT_EQ(map.GetBasic(KRTHINT), clBlack);
    EXPECT_EQ(TKRFileColorMap::BasicKey(KRTFOCUSED), u"KRTFOCUSED");

    map.SetBasic(KRFORE, clGreen);
    EXPECT_EQ(map.GetExtension(u"txt"), clGreen); // no entry: the text colour

    map.SetExtension(u"txt", clRed); // no entry: nothing added
    EXPECT_FALSE(map.ExtensionExists(u"txt"));
    map.Add(QStringLiteral("txt"), clRed);
    map.Add(QStringLiteral("Zip"), clBlue);
    EXPECT_EQ(map.GetCount(), 2);
    EXPECT_EQ(map.GetExtension(u"TXT"), clRed);
    EXPECT_TRUE(map.ExtensionExists(u"zip"));
    map.SetExtension(u"ZIP", clLime);
    map.Add(QStringLiteral("TXT"), clYellow); // replaces, keeps the spelling and place
    EXPECT_EQ(map.GetCount(), 2);
    EXPECT_EQ(map.GetExtensions(0), u"txt");
    EXPECT_EQ(map.GetExtension(u"txt"), clYellow);
    EXPECT_EQ(map.GetExtension(u"zip"), clLime);

    // Extensions are saved as name=value lines, so an empty name or one holding '=' or a line
    // break could not be read back; Add ignores them.
    for (const char* bad : {"", "a=b", "x\ny", "x\rz"})
        map.Add(QString::fromLatin1(bad), clRed);
    EXPECT_EQ(map.GetCount(), 2);

    TKRFileColorMap copy;
    copy.Add(QStringLiteral("old"), clRed);
    // A null source leaves the map as it is. A real one replaces both the basic colours and the
    // whole extension list, so "old" disappears instead of being merged.
    copy.Assign(nullptr);
    EXPECT_EQ(copy.GetCount(), 1);
    copy.Assign(&map);
    EXPECT_EQ(copy.GetCount(), 2);
    EXPECT_FALSE(copy.ExtensionExists(u"old"));
    EXPECT_EQ(copy.GetBasic(KRFORE), clGreen);
    EXPECT_EQ(copy.GetExtension(u"zip"), clLime);

    // Deleting ignores case and closes the gap: "Zip" moves from index 1 to 0, and index 1 is then
    // out of range.
    map.Delete(u"TXT");
    EXPECT_EQ(map.GetCount(), 1);
    EXPECT_EQ(map.GetExtensions(0), u"Zip");
    EXPECT_THROW(map.GetExtensions(1), std::out_of_range);
    // Clear empties just the extension list; the basic colours need SetDefault to go back.
    map.Clear();
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.GetBasic(KRFORE), clGreen);
    map.SetDefault();
    EXPECT_EQ(map.GetBasic(KRFORE), clBlack);
}

TEST(ColorMapTest, LoadsCurrentForm)
{
    // The two fixtures must give the same result, and neither may be changed by loading.
    for (const char* name : {"current.col", "current-utf8.col"}) {
        SCOPED_TRACE(name);
        TestDir dir;
        const QString path = CopyFixture(dir, name);
        const QByteArray before = ReadAll(path);
        TKRFileColorMap map;
        // Preset values that show what a load does to existing content: a basic colour can survive
        // it, an extension entry cannot.
        map.SetBasic(KRDRIVE, clPurple);
        map.Add(QStringLiteral("gone"), clRed);
        ASSERT_EQ(map.LoadFromFile(path), ERROR_SUCCESS);

        EXPECT_EQ(map.GetBasic(KRBACK), clBlack);
        EXPECT_EQ(map.GetBasic(KRFORE), clBlack);             // five digits
        EXPECT_EQ(map.GetBasic(KRFOLDER), RGB(0, 0xFF, 0x80)); // key without regard to case
        EXPECT_EQ(map.GetBasic(KRDRIVE), clPurple);           // empty value: left as it was
        // The default line colour is 808080, so black here can only come from loading the file.
        EXPECT_EQ(map.GetBasic(KRLINE), RGB(0, 0, 0));
        EXPECT_EQ(map.GetBasic(KRTHINT), RGB(0, 0, 0xFF));    // the first line of a key
        EXPECT_EQ(map.GetBasic(KRHIDDEN), clRed);             // not in the file
        EXPECT_EQ(map.GetBasic(KRTBACK), clWindow);

        // Every extension line with a name, unchanged and in order; the old ones are gone.
        QStringList exts;
        for (int i = 0; i < map.GetCount(); ++i)
            exts << map.GetExtensions(i);
        // "txt" and "TXT" both stay: loading keeps repeated names, while Add would have replaced
        // the first one. A lookup then finds the earlier entry.
        EXPECT_EQ(exts.join(u' '), u"txt Doc TXT zip tar.gz");
        EXPECT_EQ(map.GetExtension(u"TXT"), map.GetBasic(KRFORE)); // first entry, empty value
        EXPECT_EQ(map.GetExtension(u"doc"), RGB(0, 0xFF, 0));
        EXPECT_EQ(map.GetExtension(u"zip"), clBlack);
        // The name is matched whole, dot included, and not cut down to its last part.
        EXPECT_EQ(map.GetExtension(u"tar.gz"), clBlue);
        EXPECT_EQ(ReadAll(path), before); // a current-form file is never rewritten
    }
}

TEST(ColorMapTest, OldFormIsConvertedAndRewrittenOnce)
{
    TestDir dir;
    const QString path = CopyFixture(dir, "old.col");
    TKRFileColorMap map;
    ASSERT_EQ(map.LoadFromFile(path), ERROR_SUCCESS);

    EXPECT_EQ(map.GetBasic(KRBACK), clWhite);
    for (TKRBasicColor c : {KRFORE, KRSIZE, KRTIME, KRATTR, KRSELECT})
        EXPECT_EQ(map.GetBasic(c), clRed) << c;
    EXPECT_EQ(map.GetBasic(KRFOLDER), clHighlight); // a negative number is a system colour
    EXPECT_EQ(map.GetBasic(KRDRIVE), clBlue);
    EXPECT_EQ(map.GetBasic(KRMB), clGreen);
    EXPECT_EQ(map.GetBasic(KRGB), clGreen);
    EXPECT_EQ(map.GetBasic(KRLINE), clBlack); // not a number
    EXPECT_EQ(map.GetBasic(KRTFORE), clLime);
    EXPECT_EQ(map.GetBasic(KRHIDDEN), clRed); // no old key in the file: the default stays
    ASSERT_EQ(map.GetCount(), 3);
    EXPECT_EQ(map.GetExtension(u"txt"), clRed);
    EXPECT_EQ(map.GetExtension(u"zip"), clBlue);
    EXPECT_EQ(map.GetExtension(u"bad"), clBlack);

    // The file now holds the current form.
    const QString text = Utf16Text(ReadAll(path));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 26); // header, 20 keys, [Ext], 3 extensions, the empty rest
    EXPECT_EQ(lines[0], u"[KORVANDELCOLOR5]");
    EXPECT_EQ(lines[1], u"KRBACK=FFFFFF");
    EXPECT_EQ(lines[2], u"KRFORE=FF0000");
    // A system colour is written as the RGB it has at that moment, so the saved file no longer
    // follows the theme.
    EXPECT_EQ(lines[3], QStringLiteral("KRFOLDER=") + ColorToRGBStr(clHighlight));
    EXPECT_EQ(lines[21], u"[Ext]");
    EXPECT_EQ(lines[22], u"txt=FF0000");
    EXPECT_EQ(lines[23], u"zip=0000FF");
    EXPECT_EQ(lines[24], u"bad=000000");
    EXPECT_TRUE(lines[25].isEmpty());

    // Read again it takes the current form and gives the same colours; the file stays as it is.
    const QByteArray rewritten = ReadAll(path);
    TKRFileColorMap again;
    ASSERT_EQ(again.LoadFromFile(path), ERROR_SUCCESS);
    // The colours are compared after resolving them, because KRFOLDER is the system colour
    // clHighlight in `map` but a plain RGB value in `again`.
    for (int i = 0; i < KR_BASIC_COLOR_COUNT; ++i)
        EXPECT_EQ(ColorToRGB(again.GetBasic(TKRBasicColor(i))), ColorToRGB(map.GetBasic(TKRBasicColor(i)))) << i;
    EXPECT_EQ(again.GetExtension(u"zip"), clBlue);
    EXPECT_EQ(ReadAll(path), rewritten);
}

TEST(ColorMapTest, SaveWritesTheCurrentFormExactly)
{
    TestDir dir;
    TKRFileColorMap map;
    map.SetBasic(KRBACK, RGB(1, 2, 3));
    map.Add(QStringLiteral("cpp"), RGB(0xAB, 0xCD, 0xEF));
    map.Add(QStringLiteral("H"), clRed);
    const QString path = dir.filePath(QStringLiteral("out.col"));
    ASSERT_EQ(map.SaveToFile(path), ERROR_SUCCESS);

    // KRTBACK still has its default clWindow, whose RGB depends on the theme, so it is filled in
    // at run time while the other lines are fixed text.
    const QString base = ColorToRGBStr(clWindow);
    QString expected = QStringLiteral("[KORVANDELCOLOR5]\r\nKRBACK=010203\r\nKRFORE=000000\r\nKRFOLDER=000000\r\n"
                                      "KRDRIVE=0000FF\r\nKRREADONLY=000000\r\nKRHIDDEN=FF0000\r\nKRDESC=000000\r\n"
                                      "KRMB=000000\r\nKRGB=000000\r\nKRSIZE=000000\r\nKRTIME=000000\r\nKRATTR=000000\r\n"
                                      "KRSELECT=000000\r\nKRLINE=808080\r\nKRTBACK=%1\r\nKRTFORE=000000\r\n"
                                      "KRTOPENED=000000\r\nKRTFOCUSED=000000\r\nKRTLINE=000000\r\nKRTHINT=000000\r\n"
                                      "[Ext]\r\ncpp=ABCDEF\r\nH=FF0000\r\n")
                           .arg(base);
    EXPECT_EQ(Utf16Text(ReadAll(path)), expected);

    TKRFileColorMap back;
    ASSERT_EQ(back.LoadFromFile(path), ERROR_SUCCESS);
    EXPECT_EQ(back.GetBasic(KRBACK), RGB(1, 2, 3));
    // The entry was added and saved as "H"; lookup after reading back still ignores case.
    EXPECT_EQ(back.GetExtension(u"h"), clRed);
    EXPECT_EQ(back.GetExtension(u"CPP"), RGB(0xAB, 0xCD, 0xEF));
}

TEST(ColorMapTest, FailuresAndMalformedFiles)
{
    TestDir dir;
    TKRFileColorMap map;
    // Values that differ from the defaults, so the checks after the failed loads would notice a
    // map that was reset or partly filled.
    map.Add(QStringLiteral("keep"), clRed);
    map.SetBasic(KRBACK, clAqua);

    // Three failures have their own codes: no file in an existing folder, no such folder, and a
    // path that is itself a folder.
    EXPECT_EQ(map.LoadFromFile(dir.filePath(QStringLiteral("missing.col"))), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(map.LoadFromFile(dir.filePath(QStringLiteral("no/such/dir.col"))), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(map.LoadFromFile(dir.path()), ERROR_ACCESS_DENIED); // a folder
    EXPECT_EQ(map.GetCount(), 1);
    EXPECT_EQ(map.GetBasic(KRBACK), clAqua);
    // Saving does not create missing folders. Only the failure is required, not a particular code.
    EXPECT_NE(map.SaveToFile(dir.filePath(QStringLiteral("no/such/dir.col"))), ERROR_SUCCESS);

    // Garbage and empty files load and keep the colours the file does not name; having no key
    // of either form, they are no colour file of the older form and are left as they are.
    for (const char* name : {"garbage.col", "empty.col"}) {
        SCOPED_TRACE(name);
        const QString path = strcmp(name, "empty.col") == 0 ? dir.createFile(QString::fromLatin1(name), 0)
                                                            : CopyFixture(dir, name);
        const QByteArray before = ReadAll(path);
        TKRFileColorMap fresh;
        ASSERT_EQ(fresh.LoadFromFile(path), ERROR_SUCCESS);
        // Comparing with DefaultBasic over all indexes shows that text without usable keys changes
        // nothing in a new map.
        for (int i = 0; i < KR_BASIC_COLOR_COUNT; ++i)
            EXPECT_EQ(fresh.GetBasic(TKRBasicColor(i)), TKRFileColorMap::DefaultBasic(i)) << i;
        EXPECT_EQ(fresh.GetCount(), 0);
        EXPECT_EQ(ReadAll(path), before);
    }
}

TEST(ColorMapTest, ShippedTemplateHoldsTheDefaults)
{
    const QString path = QStringLiteral(KORV_DATA_DIR "/default/korvandel.col");
    const QString text = Utf16Text(ReadAll(path));
    TKRFileColorMap map;
    // This entry must be gone after loading, which also shows that the template lists no
    // extensions.
    map.Add(QStringLiteral("x"), clRed);
    ASSERT_EQ(map.LoadFromFile(path), ERROR_SUCCESS);
    EXPECT_EQ(map.GetCount(), 0);
    for (int i = 0; i < KR_BASIC_COLOR_COUNT; ++i) {
        SCOPED_TRACE(TKRFileColorMap::BasicKey(i).toStdString());
        const TColor def = TKRFileColorMap::DefaultBasic(i);
        // The window colour is stored as the classic white.
        EXPECT_EQ(map.GetBasic(TKRBasicColor(i)), def == clWindow ? clWhite : def);
        // A key missing from the template would leave the default in place and could pass the
        // colour check above, so its presence in the text is checked separately.
        EXPECT_TRUE(text.contains(TKRFileColorMap::BasicKey(i) + u'='));
    }
}
