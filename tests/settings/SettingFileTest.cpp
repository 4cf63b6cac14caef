// korvandel.ini and the file choice of LoadSettings / SaveSettings.
#include "settings/Setting.h"
#include "settings/Skin.h"
#include "controls/KRFileColorMap.h"
#include "controls/KRTreeItems.h"
#include "platform/FileOps.h"
#include "platform/SmallFile.h"
#include "panels/Favorites.h"
#include "SettingTestText.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every field that korvandel.ini stores and reads back.
#define KORV_INI_FIELDS(F)                                                                         \
    F(WorkFolders) F(Left) F(Top) F(Width) F(Height) F(Maximized) F(ViewWidth) F(TreeWidth)        \
    F(ShowTree) F(LastFocus) F(DualView) F(ShowToolBar) F(ShowButtonBar) F(ShowFolderInfoBar)      \
    F(ShowFileInfoBar) F(ShowExtInfoBar) F(ShowVertBar) F(ShowDriveBtns) F(ShowAddressBar)         \
    F(UseWndAlpha) F(WndAlpha) F(Skin) F(HideWhenMinimized) F(TreeWndLeft) F(TreeWndTop)           \
    F(TreeWndWidth) F(TreeWndHeight) F(TreeWndMaximized) F(TreeMainWndSize) F(TreeFileInRoot)      \
    F(TreeItemWidth) F(TreeShowHidden) F(TreeShowIcon) F(TreeFullRefreshLevel) F(CharCase)         \
    F(ShowIcon) F(ListFont) F(TreeFont) F(ShowDriveList) F(ShowColLine) F(ShowRowLine)             \
    F(AttachExt) F(LineSpace) F(UseMenuAlpha) F(DateFormat) F(TimeFormat) F(UseDateAge)            \
    F(SizeFormat) F(ThousandsSeparator) F(ThumbSize) F(ShowFileType) F(ConfirmDrop) F(DelConfirm)  \
    F(RenameWithExt) F(SelectFolder) F(ExplorerMenu) F(ShortCutKey) F(RemReadOnly)                 \
    F(SaveDriveFolders) F(EscKey) F(CompleteSound) F(DefDelBtn) F(ShowDelBtn) F(MufCount)          \
    F(UseExtArc) F(CheckUpdate) F(UseION) F(RunOnce) F(PlayWav) F(HanShDrive) F(UseLogSort)        \
    F(UseTab) F(DefDest) F(Overlay) F(PathClick) F(UseCopyHandler) F(CopyHandler)                  \
    F(AutoSaveSettings) F(Sort) F(SortDesc) F(ViewStyle) F(ScrollStep) F(AlwaysShowSize)           \
    F(ListColumn) F(UseStartPath) F(StartPath) F(LastPath) F(ShowHidden) F(TextViewer)             \
    F(TextEditor) F(RarProg) F(SevenZipProg) F(ArjProg) F(AlzProg) F(ArcFormat) F(ArcCompLevel)    \
    F(PathDocuments) F(PathPictures) F(PathMusics) F(PathVideos) F(PathDownloads) F(Lang)          \
    F(FuncKeys) F(FTPPasswordKey)

// Gives every stored field a value other than its default.
void FillEveryField(TKorvandelSetting& s)
{
    // Empty folders sit between filled ones on purpose. An empty slot gets no WF key, so after a
    // load /w5 must come back at index 4 by the number in its key WF5, not by its place among the
    // lines.
    s.WorkFolders = {"/w1", "", "/w 3", "", "/w5"};
    // A negative position has to come back with its sign.
    s.Left = -20; s.Top = 31; s.Width = 1024; s.Height = 700; s.Maximized = 1;
    // The two elements of each pair differ here, so a save or load that mixes up the two panels is
    // caught by the comparison.
    s.ViewWidth = {30, 70}; s.TreeWidth = {90, 200}; s.ShowTree = {true, false};
    s.LastFocus = 1; s.DualView = false;
    s.ShowToolBar = s.ShowButtonBar = s.ShowFolderInfoBar = s.ShowFileInfoBar = false;
    s.ShowExtInfoBar = s.ShowVertBar = s.ShowAddressBar = false; s.ShowDriveBtns = true;
    s.UseWndAlpha = true; s.WndAlpha = 200; s.Skin = "white"; s.HideWhenMinimized = true;
    s.TreeWndLeft = 1; s.TreeWndTop = 2; s.TreeWndWidth = 3; s.TreeWndHeight = 4;
    s.TreeWndMaximized = true; s.TreeMainWndSize = false; s.TreeFileInRoot = true;
    s.TreeItemWidth = 99; s.TreeShowHidden = true; s.TreeShowIcon = false; s.TreeFullRefreshLevel = 3;
    s.CharCase = 3; s.ShowIcon = false;
    s.ListFont = {"DejaVu Sans", 11, TKRFontSetting::fsBold | TKRFontSetting::fsItalic};
    // The name holds a comma and double quotes, the characters that also delimit the parts of a
    // stored font, so this value only survives if the writer and the reader agree on quoting.
    s.TreeFont = {"Mono, \"odd\"", 7, TKRFontSetting::fsStrikeOut};
    s.ShowDriveList = s.ShowColLine = false; s.ShowRowLine = s.AttachExt = true;
    s.LineSpace = -2; s.UseMenuAlpha = false; s.DateFormat = "dd.MM.yy"; s.TimeFormat = "HH:mm:ss";
    s.UseDateAge = false; s.SizeFormat = 4; s.ThousandsSeparator = false; s.ThumbSize = 256;
    s.ShowFileType = s.ConfirmDrop = s.DelConfirm = s.RenameWithExt = false;
    s.SelectFolder = s.ExplorerMenu = true; s.ShortCutKey = u'ß'; s.RemReadOnly = false;
    s.SaveDriveFolders = false; s.EscKey = 4; s.CompleteSound = false; s.DefDelBtn = 0;
    s.ShowDelBtn = false; s.MufCount = 25; s.UseExtArc = true; s.CheckUpdate = s.UseION = false;
    s.RunOnce = true; s.PlayWav = false; s.HanShDrive = true; s.UseLogSort = s.UseTab = false;
    s.DefDest = 1; s.Overlay = false; s.PathClick = 2; s.UseCopyHandler = true;
    // The value has an equals sign of its own and a macro. The reader must split the line at the
    // first equals sign, and the macro must come back as it was typed, not expanded.
    s.CopyHandler = "$(PROGRAMDIR)/copy=fast"; s.AutoSaveSettings = false;
    s.Sort = {3, 6}; s.SortDesc = {true, false}; s.ViewStyle = {2, 3}; s.ScrollStep = {1, 1};
    s.AlwaysShowSize = {false, true}; s.ListColumn = {4, 6}; s.UseStartPath = {true, true};
    // Letters outside ASCII and another equals sign check that neither the encoding nor the split
    // at the first equals sign damages a path.
    s.StartPath = {"/start/one", "$(PROGRAMDRIVE)start"}; s.LastPath = {"/last/Ünïcode", "/a=b"};
    s.ShowHidden = {true, true};
    s.TextViewer = "\"$(PROGRAMDIR)/view\" -x"; s.TextEditor = "/usr/bin/ed"; s.RarProg = "r";
    s.SevenZipProg = "7z"; s.ArjProg = "arj"; s.AlzProg = "alz"; s.ArcFormat = 5; s.ArcCompLevel = 9;
    s.PathDocuments = "/d"; s.PathPictures = "/p"; s.PathMusics = "/m"; s.PathVideos = "/v";
    s.PathDownloads = "/dl"; s.Lang = 1031;
    // Index 0 is the slot of F2, so index 6 is F8 and index 17 is the key written as ^F11. Slots
    // left empty here must come back empty, although no line is written for them.
    s.FuncKeys[0] = "[Edit]#Edit"; s.FuncKeys[6] = "#MkDir"; s.FuncKeys[7] = "vim \"%f\"";
    s.FuncKeys[17] = "#CopyTo:arg";
    s.FTPPasswordKey = "another key!!";
}

// Returns the decoded text of the saved file without the byte order mark but with its CR LF line
// ends, which is why callers split or compare with \r\n.
QString IniText(const TestDir& dir)
{
    return Utf16Text(dir.readFile("korvandel.ini"));
}

} // namespace

// Uses three objects on one folder: one loaded before any file exists, one filled and saved, and
// one loaded from that file. Each listed field must equal what was saved and differ from what an
// empty folder gives.
TEST(SettingFile, EveryFieldSurvivesSaveAndLoad)
{
    TestDir dir;
    // This load has to come before the save below. Afterwards it would read the stored values, and
    // the check that each field was changed would fail.
    TKorvandelSetting defaults(dir.path());
    defaults.LoadSettings(sfIni); // nothing stored: the missing-key values
    TKorvandelSetting src(dir.path());
    FillEveryField(src);
    ASSERT_TRUE(src.SaveSettings(sfIni).isEmpty());

    TKorvandelSetting loaded(dir.path());
    EXPECT_TRUE(loaded.LoadSettings(sfIni).isEmpty());
// The second check guards the first: a field left at its default would compare equal even if it
// were never stored. A field added to KORV_INI_FIELDS therefore also needs a value in
// FillEveryField.
#define KORV_CHECK(f) EXPECT_EQ(loaded.f, src.f) << #f; EXPECT_NE(src.f, defaults.f) << #f << " is not changed by the test";
    KORV_INI_FIELDS(KORV_CHECK)
#undef KORV_CHECK
}

// Constructed and loaded settings are not the same thing. A load assigns the missing-key value
// even when there is no file, so TreeWndWidth goes from 580 to 800. A missing file is not an
// error.
TEST(SettingFile, MissingFileGivesTheMissingKeyValues)
{
    TestDir dir;
    TKorvandelSetting s(dir.path());
    EXPECT_EQ(s.ShortCutKey, QChar(u'Q'));
    EXPECT_EQ(s.TreeWndWidth, 580);
    EXPECT_TRUE(s.LoadSettings(sfAll).isEmpty());
    EXPECT_TRUE(s.ShortCutKey.isNull()); // the constructor's Q does not survive a load
    EXPECT_EQ(s.TreeWndWidth, 800);
    EXPECT_EQ(s.TreeWndHeight, 600);
    EXPECT_EQ(s.Skin, "black");
    EXPECT_EQ(s.DateFormat, "yyyy-MM-dd");
    // The outer parentheses are needed because the preprocessor would otherwise split the macro
    // arguments at the commas inside the braces.
    EXPECT_EQ(s.ListFont, (TKRFontSetting{"Tahoma", 8, 0}));
    EXPECT_EQ(s.Sort, (std::array<qint16, 2>{1, 1}));
    EXPECT_EQ(s.ScrollStep, (std::array<qint16, 2>{2, 2}));
    EXPECT_EQ(s.MufCount, 10);
    EXPECT_EQ(s.DefDelBtn, 2);
    EXPECT_TRUE(s.DualView);
    EXPECT_FALSE(s.SelectFolder);
    EXPECT_EQ(s.ArcFormat, 1);
    EXPECT_TRUE(s.FuncKeys[0].isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("korvandel.ini"))); // loading writes nothing
}

// The shipped template holds the defaults and the function keys of a first start: a new user
// starts as with no file at all, with F2 to F8 assigned.
TEST(SettingFile, ShippedTemplateHoldsTheDefaults)
{
    // The expected text is produced by the program itself: load from an empty folder, assign the
    // seven keys, save. A changed default, a new key or a different order in the writer therefore
    // requires the template to be updated too.
    TestDir dir;
    TKorvandelSetting fromNothing(dir.path());
    fromNothing.LoadSettings(sfIni);
    const QStringList keys = {"[Rename]#Rename", "[View]#View", "[Edit]#Edit", "[Copy]#CopyTo",
                              "[Move]#MoveTo", "[New Folder]#NewFolder", "[Delete]#RecycleBin"};
    // Slot 0 is F2, so the seven entries fill slots 0 to 6, and the last one, the recycle bin,
    // lands on F8.
    for (int slot = 0; slot < 7; ++slot)
        fromNothing.FuncKeys[size_t(slot)] = keys[slot];
    ASSERT_TRUE(fromNothing.SaveSettings(sfIni).isEmpty());

    QFile tpl(QStringLiteral(KORV_DATA_DIR "/default/korvandel.ini"));
    ASSERT_TRUE(tpl.open(QIODevice::ReadOnly));
    const QByteArray shipped = tpl.readAll();
    EXPECT_EQ(Utf16Text(shipped), IniText(dir));
    // Checks the raw bytes, not the decoded text: the template must end in CR LF as UTF-16LE. The
    // length 4 is given because the literal contains zero bytes, at which a plain C string would
    // end.
    EXPECT_TRUE(shipped.endsWith(QByteArray("\r\0\n\0", 4)));
}

TEST(SettingFile, WrittenFormIsUtf16WithSectionsAndUnexpandedMacros)
{
    TestDir dir;
    TKorvandelSetting s(dir.path());
    // Loading first replaces the constructor's values with the missing-key ones, among them empty
    // function keys, which the checks for absent lines rely on.
    s.LoadSettings(sfIni);
    s.TextViewer = "$(PROGRAMDIR)/viewer";
    s.StartPath[1] = "$(PROGRAMDRIVE)data";
    s.FuncKeys[1] = "#View";
    s.WorkFolders[4] = "/wf";
    ASSERT_TRUE(s.SaveSettings(sfIni).isEmpty());

    const QString text = IniText(dir);
    const QStringList lines = text.split(QLatin1String("\r\n"));
    EXPECT_TRUE(text.endsWith(QLatin1String("\r\n")));
    QStringList sections;
    for (const QString& l : lines)
        if (l.startsWith('['))
            sections << l;
    // Compares the whole list, so a section that is missing, added or moved fails the test.
    EXPECT_EQ(sections, (QStringList{"[Window]", "[Show]", "[Tree]", "[Display]", "[Confirm]", "[Operation]",
                                     "[View1]", "[View2]", "[ExtProg]", "[ArcDlg]", "[Paths]", "[FuncKey]",
                                     "[WorkFolder]"}));
    EXPECT_TRUE(lines.contains("textviewer=$(PROGRAMDIR)/viewer"));
    EXPECT_TRUE(lines.contains("startpath2=$(PROGRAMDRIVE)data"));
    // Index 1 is F3, because the slots begin at F2. The work folders are numbered from 1, so index
    // 4 becomes WF5.
    EXPECT_TRUE(lines.contains("F3=#View"));
    EXPECT_TRUE(lines.contains("WF5=/wf"));
    EXPECT_FALSE(text.contains("F2=")) << "empty function keys are not written";
    EXPECT_FALSE(text.contains("WF1="));
    // Keys are unique across the file.
    QSet<QString> keys;
    // Uniqueness matters because the reader ignores sections and takes the first line with a given
    // key. The same key in two sections would make the second value unreachable.
    for (const QString& l : lines) {
        if (!l.contains('='))
            continue;
        // Only the text before the first equals sign is the key. It is lowered because the reader
        // treats LEFT and left as the same key.
        const QString k = l.section('=', 0, 0).toLower();
        EXPECT_FALSE(keys.contains(k)) << k.toStdString();
        keys.insert(k);
    }
}

// Each case is a small ini text and a check on what a load makes of it. The cases are independent,
// and anything a text does not mention keeps its missing-key value. That is why dualview=yes
// proves little alone: true is also the default, while 0 gives false and 7 gives true.
TEST(SettingFile, ReaderRules)
{
    // Sections do not scope keys and the first occurrence wins: left=42 under [Tree] beats left=7
    // under [Window]. A line without a key, a line without an equals sign and an unclosed section
    // header are skipped. The value starts right after the first equals sign, so lastpath1==/x
    // yields =/x.
    struct Case {
        // Numbers are read leniently: a leading blank is skipped, 12px gives 12, and abc gives the
        // default 800. Values are cut to the width of the field: sort1=65539 is 65536 + 3 and
        // becomes 3 in a qint16, and a font style of 300 keeps its low byte, 44.
        const char* ini;
        // An empty value is not treated alike everywhere. Skin, the date and time formats and the
        // FTP key fall back to their defaults, while the shortcut key becomes null. If mydocuments
        // is present, even empty, the path_ keys are ignored, so path_downloads=/dl then leaves
        // PathDownloads empty.
        std::function<void(const TKorvandelSetting&)> check;
    } cases[] = {
        {"[Tree]\nleft=42\n[Window]\nleft=7\n", [](auto& s) { EXPECT_EQ(s.Left, 42); }},
        {"LEFT=5\nSkin=blue\n", [](auto& s) { EXPECT_EQ(s.Left, 5); EXPECT_EQ(s.Skin, "blue"); }},
        {"dualview=yes\n", [](auto& s) { EXPECT_TRUE(s.DualView); }},
        {"dualview=0\n", [](auto& s) { EXPECT_FALSE(s.DualView); }},
        {"dualview=7\nshowrowline=-1\n", [](auto& s) { EXPECT_TRUE(s.DualView); EXPECT_TRUE(s.ShowRowLine); }},
        {"width=abc\nheight= 480\ntop=12px\n", [](auto& s) { EXPECT_EQ(s.Width, 800); EXPECT_EQ(s.Height, 480); EXPECT_EQ(s.Top, 12); }},
        {"skin=\ndateformat=\ntimeformat=\n", [](auto& s) { EXPECT_EQ(s.Skin, "black"); EXPECT_EQ(s.DateFormat, "yyyy-MM-dd"); EXPECT_EQ(s.TimeFormat, "HH:mm"); }},
        {"shortcutkey=\n", [](auto& s) { EXPECT_TRUE(s.ShortCutKey.isNull()); }},
        {"ftppasswordkey=\n", [](auto& s) { EXPECT_EQ(s.FTPPasswordKey, QString::fromLatin1(kDefaultFTPPasswordKey)); }},
        {"shortcutkey=Wxy\n", [](auto& s) { EXPECT_EQ(s.ShortCutKey, QChar(u'W')); }},
        {"listfont=\"Segoe UI\",9,1\n", [](auto& s) { EXPECT_EQ(s.ListFont, (TKRFontSetting{"Segoe UI", 9, 1})); }},
        {"listfont=Tahoma,8\ntreefont=a,b,c,d\n", [](auto& s) { EXPECT_EQ(s.ListFont, (TKRFontSetting{"Tahoma", 8, 0})); EXPECT_EQ(s.TreeFont.Name, "Tahoma"); }},
        {"listfont=Mono x 300\n", [](auto& s) { EXPECT_EQ(s.ListFont, (TKRFontSetting{"Mono", 8, 300 & 0xFF})); }},
        {"sort1=65539\nlinespace=-3\n", [](auto& s) { EXPECT_EQ(s.Sort[0], 3); EXPECT_EQ(s.LineSpace, -3); }},
        {"foldersort1=4\nfoldersortdesc2=1\n", [](auto& s) { EXPECT_EQ(s.FolderSort[0], 0); EXPECT_FALSE(s.FolderSortDesc[1]); }},
        {"mydocuments=\nmypictures=/pics\npath_documents=/new\npath_downloads=/dl\n",
         [](auto& s) { EXPECT_EQ(s.PathDocuments, ""); EXPECT_EQ(s.PathPictures, "/pics"); EXPECT_EQ(s.PathDownloads, ""); }},
        {"path_documents=/docs\npath_downloads=/dl\n", [](auto& s) { EXPECT_EQ(s.PathDocuments, "/docs"); EXPECT_EQ(s.PathDownloads, "/dl"); }},
        {"[FuncKey]\n", [](auto& s) { for (auto& f : s.FuncKeys) EXPECT_TRUE(f.isEmpty()); }},
        {"^F11=#Quit\nF8=x=y\n", [](auto& s) { EXPECT_EQ(s.FuncKeys[17], "#Quit"); EXPECT_EQ(s.FuncKeys[6], "x=y"); }},
        {"=orphan\nno separator\n[Window\nlastpath1==/x\n", [](auto& s) { EXPECT_EQ(s.LastPath[0], "=/x"); }},
    };
    for (const Case& c : cases) {
        // The ini text itself names the case in a failure message, as the rows have no title.
        SCOPED_TRACE(c.ini);
        TestDir dir;
        dir.createFileWithContent("korvandel.ini", Utf16File(QString::fromUtf8(c.ini)));
        TKorvandelSetting s(dir.path());
        EXPECT_TRUE(s.LoadSettings(sfIni).isEmpty());
        c.check(s);
    }
}

// The older folder keys are converted by the next save.
TEST(SettingFile, OlderFolderKeysAreRewrittenAsTheCurrentOnes)
{
    TestDir dir;
    // The load maps the older names onto the same fields as the current keys, so the following
    // save needs no conversion step and simply writes the current names.
    dir.createFileWithContent("korvandel.ini", Utf16File("mydocuments=/old/docs\nmyvideos=/v\n"));
    TKorvandelSetting s(dir.path());
    s.LoadSettings(sfIni);
    ASSERT_TRUE(s.SaveSettings(sfIni).isEmpty());
    const QString text = IniText(dir);
    // The older key must really disappear. If it stayed, the next load would prefer it and ignore
    // the path_ keys just written.
    EXPECT_FALSE(text.contains("mydocuments"));
    EXPECT_TRUE(text.contains("path_documents=/old/docs\r\n"));
    EXPECT_TRUE(text.contains("path_videos=/v\r\n"));
    // An empty folder is still written as a key with no value, unlike an empty function key, which
    // gets no line.
    EXPECT_TRUE(text.contains("path_downloads=\r\n"));
}

// The same two values are stored in different encodings, and the reader has to tell them apart by
// the byte order mark or, without one, by the content. Damaged content is not an error: what can
// be decoded is used and the rest stays at its default, 10 for Left.
TEST(SettingFile, EncodingsAndDamagedFiles)
{
    // The left line stands last so that the truncated case hits it and spares the path. It belongs
    // to no [View1] setting, but sections do not matter to the reader.
    const QString body = QString::fromUtf8("[View1]\nlastpath1=/home/jürgen/Mūsic\nleft=77\n");
    // The encoder writes no byte order mark by default, so the big-endian case puts FE FF in front
    // itself.
    QStringEncoder be(QStringConverter::Utf16BE);
    QByteArray crlf = body.toUtf8().replace("\n", "\r\n");
    // Cutting 7 bytes from the UTF-16 file takes CR LF (4 bytes), the last digit (2) and half of
    // the digit before it, so left= has no number and stays 10. In the Latin-1 case the byte E9
    // followed by CR is not valid UTF-8, and the reader has to fall back to reading it as é.
    struct Case {
        const char* what;
        QByteArray bytes;
        QString lastPath;
        int left;
    } cases[] = {
        {"UTF-16LE with BOM", Utf16File(body), "/home/jürgen/Mūsic", 77},
        {"UTF-16LE without BOM", Utf16File(body, false), "/home/jürgen/Mūsic", 77},
        {"UTF-16BE with BOM", QByteArray("\xFE\xFF", 2) + QByteArray(be(QString(body).replace("\n", "\r\n"))), "/home/jürgen/Mūsic", 77},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + crlf, "/home/jürgen/Mūsic", 77},
        {"UTF-8 without BOM, LF only", body.toUtf8(), "/home/jürgen/Mūsic", 77},
        {"Latin-1", QByteArray("lastpath1=/caf\xE9\r\nleft=77\r\n"), QString::fromUtf8("/café"), 77},
        {"one UTF-16 line", Utf16File("left=77"), "", 77},
        {"truncated in the middle of a line", Utf16File(body).left(Utf16File(body).size() - 7), "/home/jürgen/Mūsic", 10},
        {"odd byte count", Utf16File(body) + QByteArray("\x41", 1), "/home/jürgen/Mūsic", 77},
        {"empty", QByteArray(), "", 10},
        {"BOM only", QByteArray("\xFF\xFE", 2), "", 10},
        {"binary noise", QByteArray("\x00\xFF\x13\xD8\x00\xDC\x0D\x00=\x00", 10), "", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir;
        dir.createFileWithContent("korvandel.ini", c.bytes);
        TKorvandelSetting s(dir.path());
        EXPECT_TRUE(s.LoadSettings(sfIni).isEmpty());
        EXPECT_EQ(s.LastPath[0], c.lastPath);
        EXPECT_EQ(s.Left, c.left);
        // No case sets the skin, so another value here would mean that misread bytes were taken
        // for a key.
        EXPECT_EQ(s.Skin, "black");
    }
}

TEST(SettingFile, HandEditedUtf8Fixture)
{
    TestDir dir;
    TKorvandelSetting s(dir.path());
    // The settings folder is empty, so the values checked below can only come from the path given
    // as the second argument.
    EXPECT_TRUE(s.LoadSettings(sfIni, fixturePath("settings/korvandel_utf8.ini")).isEmpty());
    EXPECT_EQ(s.Left, 42);
    EXPECT_EQ(s.Top, 33);
    EXPECT_TRUE(s.DualView);
    EXPECT_EQ(s.LastPath[0], QString::fromUtf8("/home/jürgen/Mūsic"));
    EXPECT_EQ(s.Sort[0], 3);
    EXPECT_EQ(s.ListFont, (TKRFontSetting{"DejaVu Sans", 11, 3}));
    EXPECT_EQ(s.TreeFont, (TKRFontSetting{"Tahoma", 8, 0}));
    EXPECT_EQ(s.ShortCutKey, QChar(u'Z'));
    EXPECT_EQ(s.PathPictures, "/pics");
    EXPECT_EQ(s.PathDownloads, "");
}

// A value with a line break must not plant a key for the next start (a folder named
// "x\ntextviewer=/tmp/evil" left open at exit).
TEST(SettingFile, LineBreaksInValuesNeverReachAFile)
{
    // Called before the settings object is built, since the test needs its Favorites further down.
    RegisterFolderFavorites();
    TestDir dir;
    dir.createFile("prog", 1);
    // A file and a folder with these names really exist, so their entries cannot be dropped merely
    // because the path is missing. The break in the name has to be the reason.
    const QString progWithBreak = dir.createFile("prog\nevil=1", 1);
    const QString folderWithBreak = dir.createDir("dest\nevil");
    const QString evil = "x\ntextviewer=/tmp/evil";
    TKorvandelSetting s(dir.path());
    s.LoadSettings(sfIni);
    s.LastPath[0] = evil;
    // The ini values try different breaks: LF above, CR LF here, then a zero character and a lone
    // CR. Each is followed by text that would set another key if it began a line, and the second
    // load checks those keys.
    s.StartPath[1] = "y\r\n7zprog=/tmp/evil";
    // The zero character is appended separately because a string literal converted to a QString
    // would end at it.
    s.WorkFolders[0] = QString("z") + QChar(0) + "rarprog=/tmp/evil";
    s.FuncKeys[0] = "a\rF3=/tmp/evil";
    // A harmless value among the others shows that only the affected values are left out, not the
    // whole file.
    s.CopyHandler = "/ok/handler";
    // In the lists only the entry with the break is dropped. Its neighbours must survive, as the
    // second load checks.
    s.CommandHistory = {"ls", "rm x\nevil"};
    s.DriveFolders = {"/=/home", "/media=/media/a\nevil"};
    s.ExeHistory = {"prog=" + dir.filePath("prog"), "p2=" + progWithBreak};
    s.TabSetting.AddTab(0, "cap", "/tab\nevil");
    s.TabSetting.AddTab(1, "good", "/tab/ok");
    // Stops the test before the pointer is dereferenced if no favorites object was registered.
    ASSERT_TRUE(s.Favorites);
    (*s.Favorites)[2] = {2, "Fav", "/fav\nevil"};
    s.DestPathHistory.AddPath(folderWithBreak);
    ASSERT_TRUE(s.SaveSettings(sfAll).isEmpty());

    // Each planted value contains the word evil, so one search through the contents of all files
    // covers them without knowing which file holds what.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
        EXPECT_FALSE(Utf16Text(dir.readFile(name)).contains("evil")) << name.toStdString();

    TKorvandelSetting r(dir.path());
    r.LoadSettings(sfAll);
    EXPECT_EQ(r.TextViewer, "");
    EXPECT_EQ(r.SevenZipProg, "");
    EXPECT_EQ(r.RarProg, "");
    EXPECT_EQ(r.FuncKeys[1], "");
    // The value is dropped as a whole and not cut at the break, otherwise x would be found here.
    EXPECT_EQ(r.LastPath[0], "");
    EXPECT_EQ(r.CopyHandler, "/ok/handler");
    EXPECT_EQ(r.CommandHistory, QStringList{"ls"});
    EXPECT_EQ(r.DriveFolders, QStringList{"/=/home"});
    EXPECT_EQ(r.ExeHistory.size(), 1);
    EXPECT_TRUE(r.TabSetting.GetTabList(0).isEmpty());
    EXPECT_EQ(r.TabSetting.GetTabList(1), QStringList{"good\t/tab/ok"});
    EXPECT_TRUE(r.Favorites->IsEmpty(2));
    EXPECT_EQ(r.DestPathHistory.Count(), 0);
}

TEST(SettingFile, FlagsChooseTheFiles)
{
    RegisterFolderFavorites();
    // The ini file must stay first, as the case for sfAllButIni takes everything after it with
    // mid(1).
    const QStringList all = {"korvandel.ini", "history_drive.save", "favorits.save", "history_cmd.save",
                             "history_dest.save", "history_exe.save", "tabs.save"};
    struct Case {
        int flags;
        QStringList written;
    } cases[] = {
        {sfAll, all},
        {sfAllButIni, all.mid(1)},
        {sfIni, {"korvandel.ini"}},
        {sfDestHistory, {"history_dest.save"}},
        {sfTabs | sfCommandHistory, {"history_cmd.save", "tabs.save"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        TestDir dir;
        TKorvandelSetting s(dir.path());
        // No entries were added to any list, so this also shows that a chosen file is created when
        // there is nothing to put in it.
        EXPECT_TRUE(s.SaveSettings(c.flags).isEmpty());
        QStringList written = QDir(dir.path()).entryList(QDir::Files);
        QStringList expected = c.written;
        // Both lists are sorted because only the set of files matters, not the order in which they
        // are listed or saved.
        written.sort();
        expected.sort();
        EXPECT_EQ(written, expected);
    }
}

// At exit without automatic saving (0x7E) korvandel.ini keeps what the user had.
TEST(SettingFile, ExitWithoutAutoSaveLeavesTheIniAlone)
{
    TestDir dir;
    dir.createFileWithContent("korvandel.ini", Utf16File("left=5\n"));
    TKorvandelSetting s(dir.path());
    s.LoadSettings(sfAll);
    // Changed in memory only; the value must not show up in the ini file after the save below.
    s.Left = 600;
    s.CommandHistory = {"make"};
    EXPECT_TRUE(s.SaveSettings(sfAllButIni).isEmpty());
    // Compares the whole text, not just the value: rewriting the file even with Left still 5 would
    // add the other sections and keys.
    EXPECT_EQ(Utf16Text(dir.readFile("korvandel.ini")), "left=5\r\n");
    EXPECT_EQ(Utf16Text(dir.readFile("history_cmd.save")), "make\r\n");
}

// One file that cannot be written is reported; the others are written all the same, and the
// settings in memory stay.
TEST(SettingFile, AFailedFileIsReportedAndTheOthersAreWritten)
{
    RegisterFolderFavorites();
    TestDir dir;
    dir.createDir("tabs.save"); // a folder where the file should be
    TKorvandelSetting s(dir.path());
    s.LoadSettings(sfAll);
    s.Left = 123;
    s.CommandHistory = {"one"};
    s.TabSetting.AddTab(0, "t", "/t");
    const QList<TKRFileError> errors = s.SaveSettings(sfAll);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].Path, dir.filePath("tabs.save"));
    // Only failure as such is required here, not a particular code, while the path must name the
    // exact file.
    EXPECT_NE(errors[0].Code, DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(QFileInfo(dir.filePath("tabs.save")).isDir());
    for (const char* f : {"korvandel.ini", "history_drive.save", "favorits.save", "history_cmd.save",
                          "history_dest.save", "history_exe.save"})
        EXPECT_TRUE(QFileInfo(dir.filePath(f)).isFile()) << f;

    TKorvandelSetting r(dir.path());
    const QList<TKRFileError> loadErrors = r.LoadSettings(sfAll);
    EXPECT_EQ(r.Left, 123);
    EXPECT_EQ(r.CommandHistory, QStringList{"one"});
    ASSERT_EQ(loadErrors.size(), 1); // the folder cannot be read as tabs.save either
    EXPECT_EQ(loadErrors[0].Path, dir.filePath("tabs.save"));
    // The failed save must not clear the tabs in memory, so a later save can still write them.
    EXPECT_EQ(s.TabSetting.GetTabList(0).size(), 1);
}

// Saving does not create the settings folder. It also does not stop at the first failure: two
// files are chosen, so two errors come back.
TEST(SettingFile, MissingFolderIsReportedForEveryFile)
{
    TestDir dir;
    TKorvandelSetting s(dir.filePath("no/such/folder"));
    EXPECT_EQ(s.SaveSettings(sfIni | sfCommandHistory).size(), 2);
}

TEST(SettingFile, AnExplicitPathTakesTheChosenFile)
{
    TestDir dir;
    TKorvandelSetting s(dir.path());
    // The empty entry in the middle must keep its place, so the list file may not skip blank lines
    // when it is written or read.
    s.CommandHistory = {"a", "", "b"};
    const QString other = dir.filePath("elsewhere.txt");
    ASSERT_TRUE(s.SaveSettings(sfCommandHistory, other).isEmpty());
    // The given path replaces the usual one; the file in the settings folder must not be written
    // as well.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("history_cmd.save")));
    TKorvandelSetting r(dir.path());
    r.LoadSettings(sfCommandHistory, other);
    EXPECT_EQ(r.CommandHistory, (QStringList{"a", "", "b"}));
}

TEST(SettingFile, AnOversizedFileIsReportedAndNotRead)
{
    TestDir t;
    // One byte above the limit is the smallest size that must be refused.
    const QString ini = t.createFile("korvandel.ini", platform::kMaxTextFileSize + 1);
    TKorvandelSetting s(t.path());
    const QList<TKRFileError> errors = s.LoadSettings(sfIni);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].Path, ini);
    EXPECT_EQ(errors[0].Code, DWORD(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(Win32ErrorText(ERROR_FILE_TOO_LARGE), "The file is too large to be read.");
    EXPECT_EQ(s.Width, 800); // the defaults stand
}

namespace {

// A process id that no process has any more: a child that has ended and been reaped.
pid_t GonePid()
{
    // The child ends at once and waitpid then collects it. Until then it would remain a zombie
    // that still holds its process id, and a check for a living process would find it.
    const pid_t child = ::fork();
    // _exit is used instead of exit so that the child does not run the exit handlers or flush the
    // output buffers it inherited from the test program.
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

} // namespace

// A save killed on the way keeps the old file whole, and what it left beside it is gone after
// the next start: the temporaries this program names with its writer's process id, that writer
// being gone, in the settings folder and in its tree caches. Every other file stays, the user's
// look-alikes of older leftovers among them, and so does a live writer's temporary.
TEST(SettingFile, AStartRemovesOnlyWhatAKilledSaveLeft)
{
    TestDir dir;
    TKorvandelSetting before(dir.path());
    before.Left = 77;
    ASSERT_TRUE(before.SaveSettings(sfIni).isEmpty());
    const QByteArray whole = dir.readFile("korvandel.ini");

    // Killed while writing the new content (as where the file system has no unnamed files).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set after the fork, so the switch affects only the child and the test process keeps its
        // own way of saving.
        KRFileSys::SetUnnamedTemporaries(false);
        const int fd = KRFileSys::OpenFolder(dir.path());
        // The callback stands in for the content writer. It writes four bytes and kills its own
        // process; SIGKILL cannot be caught, so no cleanup code runs and the named temporary stays
        // behind.
        KRFileSys::WriteNewFileAt(fd, "korvandel.ini", 0644, true, true, [](int out) -> DWORD {
            (void)!::write(out, "half", 4);
            ::kill(::getpid(), SIGKILL);
            return ERROR_SUCCESS;
        });
        ::_exit(0); // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The planted names need a process id that belongs to nobody, since a leftover is only removed
    // when its writer is gone.
    const QString gone = QString::number(GonePid());
    // A tree cache of an earlier version, killed while saved.
    dir.createFileWithContent("treedata/.tree-1.dat.korv-save-" + gone + "-4", "half a tree");
    // The user's own files, some looking like what older saves left.
    const QStringList kept = {"korvandel.ini.bak",   "korvandel.ini.backup", "korvandel.ini.201612",
                              "shortcut.ini.before", "toolbar.xml.v2copy",   "korvandel.col.AbC123",
                              "notes.txt.aB3xYz",    ".korv-tmp-notes",      ".x.korv-save-" + gone + "-4b",
                              ".korv-save-" + gone + "-1"};
    // Two of these names carry the dead process id and still must stay: one ends in 4b instead of
    // a plain number, the other has no file name before the korv-save part. A looser pattern in
    // the cleanup would delete them.
    for (const QString& k : kept)
        dir.createFileWithContent(k, "user's");
    // The names have both temporary forms with the id of this running test process, so their
    // writer counts as alive.
    const QStringList live = {QStringLiteral(".korv-tmp-%1-9").arg(::getpid()),
                              QStringLiteral(".tree.dat.korv-save-%1-2").arg(::getpid())};
    for (const QString& l : live)
        dir.createFileWithContent(l, "being written");
    dir.createFileWithContent("treedata/" + live[1], "being written");
    // Hidden files must be listed explicitly, because the temporaries begin with a dot.
    const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // The file, the dead writer's temporary, the user's files, the live ones.
    ASSERT_EQ(files.size(), 1 + 1 + kept.size() + live.size()) << files.join(' ').toStdString();
    EXPECT_EQ(dir.readFile("korvandel.ini"), whole);

    TKorvandelSetting start(dir.path()); // as the main window starts
    // The cleanup happens in this call, which covers both the settings folder and treedata. It
    // comes before the loads, as at a real start.
    EXPECT_TRUE(start.PrepareSettingFolder().isEmpty());
    EXPECT_TRUE(start.LoadSettings(sfAllButIni).isEmpty());
    EXPECT_TRUE(start.LoadSettings(sfIni, dir.filePath("korvandel.ini")).isEmpty());
    EXPECT_EQ(start.Left, 77);
    QStringList expected = kept + live;
    expected << "korvandel.ini";
    expected.sort();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    EXPECT_EQ(QDir(dir.filePath("treedata")).entryList(QDir::Files | QDir::Hidden), QStringList{live[1]});
    for (const QString& k : kept)
        EXPECT_EQ(dir.readFile(k), "user's") << k.toStdString();
}

// A settings file that cannot be read (here: beyond the size a reader takes) is kept byte for
// byte under a name beside it before anything is saved, and the start names both; every file
// of the folder that the program writes follows that rule. The templates then stand in for it.
TEST(SettingFile, AFileThatCannotBeReadIsKeptAsItWas)
{
    RegisterFolderFavorites();
    TestDir dir;
    const QStringList names = SettingFolderFileNames();
    ASSERT_EQ(names.size(), 11);
    QHash<QString, QByteArray> content;
    for (const QString& name : names) {
        QByteArray bytes = name.toUtf8() + '\n';
        // Each file starts with its own name and is padded to one byte over the limit: for
        // tabs.save, 10 bytes of name and newline, then the rest as k. The differing first lines
        // reveal if two files were swapped when put aside.
        bytes += QByteArray(platform::kMaxTextFileSize + 1 - bytes.size(), 'k');
        dir.createFileWithContent(name, bytes);
        content.insert(name, bytes);
    }
    dir.createFileWithContent("korvandel.ini.bak", "an older copy of the user's"); // taken: the next free name
    // A folder occupies the name just as a file does, so history_cmd.save also has to move on to
    // .1.bak.
    dir.createDir("history_cmd.save.bak");

    TKorvandelSetting s(dir.path());
    const QList<TKRFileError> kept = s.PrepareSettingFolder();
    ASSERT_EQ(kept.size(), names.size());
    for (int i = 0; i < kept.size(); ++i) {
        const QString& name = names[i];
        const QString aside = name == u"korvandel.ini" || name == u"history_cmd.save" ? name + ".1.bak" : name + ".bak";
        EXPECT_EQ(kept[i].Path, dir.filePath(name));
        EXPECT_EQ(kept[i].Code, DWORD(ERROR_FILE_TOO_LARGE)) << name.toStdString();
        EXPECT_EQ(kept[i].KeptAs, dir.filePath(aside)) << name.toStdString();
        // The file is moved and not copied, so the name is free for a new file and the load below
        // meets nothing unreadable.
        EXPECT_FALSE(KRFileSys::Exists(dir.filePath(name))) << name.toStdString();
    }
    EXPECT_TRUE(s.LoadSettings(sfAll).isEmpty());
    s.Left = 5;
    EXPECT_TRUE(s.SaveSettings(sfAll).isEmpty()); // new files, the kept ones untouched
    for (const QString& name : names) {
        const QString aside = name == u"korvandel.ini" || name == u"history_cmd.save" ? name + ".1.bak" : name + ".bak";
        // Compared with == inside EXPECT_TRUE so that a failure does not print two oversized
        // contents.
        EXPECT_TRUE(dir.readFile(aside) == content[name]) << name.toStdString();
    }
    EXPECT_EQ(dir.readFile("korvandel.ini.bak"), "an older copy of the user's");
}

// Loaded without the start's care (or where it could not be put aside), a file that could not
// be read is never saved over: the save names it with the read's error, and the other files
// are written. Once it is gone, it is written again. Content no reader would take back is
// never written either.
TEST(SettingFile, AFileThatCouldNotBeReadIsNeverSavedOver)
{
    TestDir dir;
    const QByteArray big(platform::kMaxTextFileSize + 1, 'k');
    dir.createFileWithContent("korvandel.ini", big);
    dir.createFileWithContent("history_exe.save", big);
    TKorvandelSetting s(dir.path());
    // The object remembers which files failed to load. The save below relies on that, so both must
    // use the same object.
    EXPECT_EQ(s.LoadSettings(sfAll).size(), 2);
    s.Left = 5;
    s.CommandHistory = {"make"};
    const QList<TKRFileError> errors = s.SaveSettings(sfAll);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0].Path, dir.filePath("korvandel.ini"));
    EXPECT_EQ(errors[0].Code, DWORD(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(errors[1].Path, dir.filePath("history_exe.save"));
    EXPECT_TRUE(dir.readFile("korvandel.ini") == big);
    EXPECT_TRUE(dir.readFile("history_exe.save") == big);
    EXPECT_EQ(Utf16Text(dir.readFile("history_cmd.save")), "make\r\n");

    // Removing the file lifts the block without another load: the same object may now write it.
    ASSERT_TRUE(QFile::remove(dir.filePath("korvandel.ini")));
    EXPECT_EQ(s.SaveSettings(sfIni).size(), 0);
    TKorvandelSetting r(dir.path());
    r.LoadSettings(sfIni);
    EXPECT_EQ(r.Left, 5);

    // A value that would make the file too big for the next start: the file stays as it was.
    const QByteArray saved = dir.readFile("korvandel.ini");
    // In UTF-16 each x takes two bytes, so this value alone comes to about the limit, and its key
    // and the rest of the file push the total over it.
    s.CopyHandler = QString(platform::kMaxTextFileSize / 2, u'x');
    const QList<TKRFileError> tooBig = s.SaveSettings(sfIni);
    ASSERT_EQ(tooBig.size(), 1);
    EXPECT_EQ(tooBig[0].Code, DWORD(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(dir.readFile("korvandel.ini"), saved);
}

// A save replaces the file in one step and keeps what the user made of it: its mode, and a
// link in its place leading to the file written.
TEST(SettingFile, ASaveKeepsTheFilesModeAndALinkInItsPlace)
{
    TestDir dir;
    TestDir elsewhere;
    const QString real = elsewhere.createFileWithContent("dotfiles-korvandel.ini", "");
    ::chmod(QFile::encodeName(real).constData(), 0600);
    ASSERT_TRUE(QFile::link(real, dir.filePath("korvandel.ini")));
    TKorvandelSetting s(dir.path());
    s.Top = 55;
    ASSERT_TRUE(s.SaveSettings(sfIni).isEmpty());
    // Replacing a file by renaming onto the link's own name would destroy the link, so the save
    // has to work on the file the link leads to.
    EXPECT_TRUE(QFileInfo(dir.filePath("korvandel.ini")).isSymLink());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    // The mask keeps only the permission bits, as st_mode also holds the file type.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    TKorvandelSetting r(dir.path());
    r.LoadSettings(sfIni);
    EXPECT_EQ(r.Top, 55);
    // One entry in each folder means that no temporary was left, neither beside the link nor
    // beside the real file. The count must come before new.ini is made in the second folder below.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);

    // A link to a file not made yet gets that file.
    TestDir fresh;
    ASSERT_TRUE(QFile::link(elsewhere.filePath("new.ini"), fresh.filePath("korvandel.ini")));
    TKorvandelSetting n(fresh.path());
    n.Top = 66;
    ASSERT_TRUE(n.SaveSettings(sfIni).isEmpty());
    EXPECT_TRUE(QFileInfo(fresh.filePath("korvandel.ini")).isSymLink());
    TKorvandelSetting nr(fresh.path());
    nr.LoadSettings(sfIni);
    EXPECT_EQ(nr.Top, 66);
}

// A save killed half-way (here by the file-size limit, which ends the writer as it passes it)
// leaves the old file whole, and nothing of its own for good: where the file system has
// unnamed files nothing at all, else a temporary that the next start removes. The same for
// every file the program rewrites in its folders: settings, colours, skins and tree caches.
TEST(SettingFile, AKilledSaveLeavesNothingForGood)
{
    // Each row saves one kind of file: with big false it makes the old file, with big true a
    // content far larger than that. The killed child and the test share the same function, so both
    // go through the normal save path.
    const struct {
        const char* file; // in the settings folder
        std::function<bool(const QString& path, bool big)> save;
    } writers[] = {
        {"korvandel.ini",
         [](const QString& path, bool big) {
             TKorvandelSetting s(QFileInfo(path).path());
             // 16384 characters are 32768 bytes in UTF-16, far more than the 1024 bytes that the
             // limit below leaves above the old size.
             s.CopyHandler = big ? QString(16384, u'x') : QString();
             return s.SaveSettings(sfIni).isEmpty();
         }},
        {"korvandel.col",
         [](const QString& path, bool big) {
             TKRFileColorMap colors;
             for (int i = 0; i < (big ? 2000 : 2); ++i)
                 colors.Add(QStringLiteral("e%1").arg(i), TColor(i));
             return colors.SaveToFile(path) == ERROR_SUCCESS;
         }},
        {"skin/conf.ini",
         [](const QString& path, bool big) {
             TKRFileSkin skin;
             skin.SetString(QStringLiteral("note"), big ? QString(16384, u'x') : QStringLiteral("s"));
             return skin.SaveToFile(path);
         }},
        {"treedata/tree-1.dat",
         [](const QString& path, bool big) {
             TKRTreeItems tree;
             auto* root = new TKRTreeItem;
             root->Name = QStringLiteral("/");
             tree.InsertSibling(nullptr, root);
             for (int i = 0; i < (big ? 2000 : 2); ++i)
                 tree.AddChildNamed(root, QStringLiteral("folder-%1").arg(i));
             return tree.SaveToFile(path);
         }},
    };
    // Both ways of writing are tested, as the outcome right after the kill may differ: unnamed
    // files vanish with their process, named ones can remain.
    for (const bool unnamed : {true, false}) {
        for (const auto& w : writers) {
            SCOPED_TRACE(std::string(w.file) + (unnamed ? " (unnamed files)" : " (named temporaries)"));
            TestDir dir;
            dir.createDir("skin");
            dir.createDir("treedata");
            const QString path = dir.filePath(w.file);
            ASSERT_TRUE(w.save(path, false));
            const QByteArray old = dir.readFile(w.file);
            // The limit applies to every file the child writes. It lies just above the old size,
            // so the large content crosses it partway through the write.
            const rlim_t limit = rlim_t(old.size()) + 1024; // the new content is far beyond it
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                KRFileSys::SetUnnamedTemporaries(unnamed);
                // SIGXFSZ dumps core by default; a core limit of zero prevents that file. Both
                // limits are set in the child, so the test process can go on writing normally.
                const rlimit none{0, 0}, small{limit, limit};
                ::setrlimit(RLIMIT_CORE, &none);
                ::setrlimit(RLIMIT_FSIZE, &small);
                w.save(path, true);
                ::_exit(0); // the limit ends the writer first
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // Requiring this very signal proves that the save was interrupted. Had the content
            // fitted, the child would have reached _exit(0) and the checks below would prove
            // nothing.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
            EXPECT_EQ(dir.readFile(w.file), old);
            const QString folder = QFileInfo(path).path();
            const QStringList after = QDir(folder).entryList(QDir::Files | QDir::Hidden);
            // Nothing is asserted here for named temporaries, since a leftover is allowed until
            // the next start cleans up.
            if (unnamed) {
                EXPECT_EQ(after, QStringList{QFileInfo(path).fileName()});
            }
            // By now waitpid has collected the child, so its process id counts as gone and its
            // temporary may be removed.
            TKorvandelSetting(dir.path()).PrepareSettingFolder();
            // The skin folder is cleaned by this separate call, while PrepareSettingFolder takes
            // care of the settings folder and the tree caches. After both, only the old file may
            // remain.
            RemoveSettingLeftovers(dir.filePath("skin")); // as the next writer in that folder does
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()})
                << after.join(' ').toStdString();
        }
    }
}
