/*
 * Moves the program's settings between memory and the line-based files of the settings folder, and
 * answers questions about the stored values. LoadSettings and SaveSettings walk the files their
 * flags choose, and both send the ini keys through exchangeIni, where a TKRIniExchange decides the
 * direction. The map m_unread ties the two together: loading records each path it failed to read,
 * and saving refuses such a path while a file is still there. Favorites are reached through hooks
 * that must be set before a TKorvandelSetting is built. The accessors at the end interpret the
 * stored "name=value" lines and function key texts.
 */
#include "settings/Setting.h"

#include "platform/FileOps.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"
#include "settings/InternalCommand.h"
#include "shell/Common.h"
#include "shell/CommonText.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace {

// Shared by all setting objects. The constructor takes Create and Destroy from it once, while
// LoadSettings and SaveSettings look up Load and Save at each call, and each use first tests that
// the hook it needs is set.
TKRFolderFavoritesOps g_favoritesOps;

// Deleter for a Favorites pointer that holds nothing, so that the member can be built, and
// destroyed, when no favorites hooks were set.
void noDestroy(TKRFolderFavorites*) {}

// The shell's helpers (delete warning, user folders) read these few settings through hooks.
void installCommonSettingAccess()
{
    // The hooks capture nothing and read GlobalSetting when they are called, so they may be
    // installed before it is assigned and follow it if it changes. Until then they answer true and
    // 2, the same values exchangeIni gives for missing "showdelbtn" and "defdelbtn" keys.
    CommonSettingAccess.ShowDelBtn = [] { return GlobalSetting ? GlobalSetting->ShowDelBtn : true; };
    CommonSettingAccess.DefDelBtn = [] { return GlobalSetting ? GlobalSetting->DefDelBtn : 2; };
    CommonSettingAccess.UserFolderPath = [](int kind) -> QString {
        if (!GlobalSetting)
            return {};
        // The order is the meaning of kind, counted from 1: kind 2 reads overrides[1], the
        // pictures folder. Reordering the entries would hand out the wrong folder without any
        // error.
        const QString* overrides[] = {&GlobalSetting->PathDocuments, &GlobalSetting->PathPictures,
                                      &GlobalSetting->PathMusics, &GlobalSetting->PathVideos,
                                      &GlobalSetting->PathDownloads};
        // The range is tested first, as kind - 1 is used as an index right after it. An empty
        // result says that the user has set no folder of this kind.
        if (kind < 1 || kind > 5 || overrides[kind - 1]->isEmpty())
            return {};
        // Macros are expanded at each call and not when loading, so the field keeps the text as
        // the user wrote it and a save writes that text back.
        return ExpandProgramMacros(*overrides[kind - 1]);
    };
}

} // namespace

// Call this before the first TKorvandelSetting is constructed: an object built earlier has no
// Favorites, and LoadSettings and SaveSettings then pass over the favorites file.
void SetFolderFavoritesOps(const TKRFolderFavoritesOps& ops)
{
    g_favoritesOps = ops;
}

// ---- line formats ----

QString FormatIntValue(const QString& key, int value)
{
    return key + u'=' + QString::number(value);
}

// Nothing is checked or escaped here. A value with a line break would become two lines of the
// file, so callers test it with IsSafeLineText first, as WriteStr does.
QString FormatStrValue(const QString& key, const QString& value)
{
    return key + u'=' + value;
}

// The name is always quoted, since a blank or comma in it would otherwise split it into several
// items when read back. Quotes inside it are doubled: the name A"B with size 9 and style 1 becomes
// key="A""B",9,1, which ParseFontValue turns into the same three parts.
QString FormatFontValue(const QString& key, const TKRFontSetting& font)
{
    QString name = font.Name;
    name.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return key + QLatin1String("=\"") + name + QLatin1String("\",") + QString::number(font.Size) + u','
           + QString::number(font.Style);
}

namespace {

// Tabs and other control characters count as blanks too, codes 1 to 32 in all. NUL does not;
// commaTextItems cuts the text before the first one.
bool isBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= u' ';
}

// Items of a comma text: separated by commas or blanks; an item in double quotes keeps both,
// and two double quotes inside it stand for one.
QStringList commaTextItems(const QString& text)
{
    // Traced on a,,"b ""c""", the items are a, an empty one, b "c" and a last empty one for the
    // comma at the very end. The empty text gives no items at all.
    QStringList items;
    // The text ends at a NUL, as the items are names handed on as C strings; a NUL is neither a
    // blank nor part of an item, and going on past it would read it as an empty item forever.
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    const qsizetype n = nul < 0 ? text.size() : nul;
    qsizetype i = 0;
    while (i < n && isBlank(text[i]))
        ++i;
    // At the top of each pass text[i] is no blank, as blanks were skipped before. A pass therefore
    // uses up an item, a comma or both, which is what makes the loop end.
    while (i < n) {
        QString item;
        if (text[i] == u'"') {
            ++i;
            // Runs to the closing quote, or to the end of the text when there is none; a missing
            // quote is no error, and the rest simply becomes the item.
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < n && text[i] > u' ' && text[i] != u',')
                ++i;
            item = text.mid(start, i - start);
        }
        items.append(item);
        while (i < n && isBlank(text[i]))
            ++i;
        if (i < n && text[i] == u',') {
            // A comma as the last character stands before one more, empty item, which the outer
            // loop would not reach. When blanks follow the comma, as in "a, ", no empty item is
            // added.
            if (i + 1 == n)
                items.append(QString());
            do
                ++i;
            while (i < n && isBlank(text[i]));
        }
    }
    return items;
}

} // namespace

bool FontFaceInstalled(const QString& name)
{
    // hasFamily first resolves the name through the desktop's aliases, and so says no to some
    // families the font database itself lists and the picker offers (a generic "Sans Serif").
    return !name.isEmpty()
           && (QFontDatabase::hasFamily(name) || QFontDatabase::families().contains(name, Qt::CaseInsensitive));
}

// Starts from the application's font, so a face that is not installed or a size of 0 or less
// leaves that part as the desktop has it. The four style flags are set either way and replace
// those of the application's font.
QFont FontOfSetting(const TKRFontSetting& f)
{
    QFont font = QGuiApplication::font();
    if (FontFaceInstalled(f.Name))
        font.setFamily(f.Name);
    if (f.Size > 0)
        font.setPointSize(f.Size);
    font.setBold(f.Style & TKRFontSetting::fsBold);
    font.setItalic(f.Style & TKRFontSetting::fsItalic);
    font.setUnderline(f.Style & TKRFontSetting::fsUnderline);
    font.setStrikeOut(f.Style & TKRFontSetting::fsStrikeOut);
    return font;
}

// All or nothing on the number of items: unless there are exactly three, the font keeps what it
// had, which while loading is its value from before. With three, a size that is no number becomes
// 8 and a bad style 0. Only the low eight bits of the style are kept, so 257 is read as 1.
void ParseFontValue(const QString& text, TKRFontSetting& font)
{
    const QStringList items = commaTextItems(text);
    if (items.size() != 3)
        return;
    font.Name = items[0];
    font.Size = StrToIntDef(items[1], 8);
    font.Style = StrToIntDef(items[2], 0) & 0xFF;
}

// ---- korvandel.ini ----

// Runs the one list of keys of korvandel.ini either way: while saving it appends the lines,
// while loading it assigns each field its stored value or its default. Keeping both directions
// in one list keeps the writer and the reader from drifting apart.
class TKRIniExchange {
public:
    // The pointer chooses the direction: null means saving, anything else loading. An empty list
    // is still loading, and gives every key its default.
    explicit TKRIniExchange(const QStringList* lines) : m_loading(lines != nullptr)
    {
        if (lines)
            m_values = TKRIniValues(*lines);
    }

    bool Loading() const { return m_loading; }
    const TKRIniValues& Values() const { return m_values; }
    QStringList& Lines() { return m_lines; }

    // Sections only make the file readable. As loading finds keys by name in the whole file and
    // ignores case, a key name must be unique across all sections, not just within its own.
    void Section(const char16_t* name) { if (!m_loading) m_lines.append(u'[' + QString::fromUtf16(name) + u']'); }

    void Int(const QString& key, int& f, int missing)
    {
        if (m_loading)
            f = m_values.Int(key, missing);
        else
            m_lines.append(FormatIntValue(key, f));
    }
    void Int16(const QString& key, qint16& f, qint16 missing)
    {
        if (m_loading)
            f = m_values.Int16(key, missing);
        else
            m_lines.append(FormatIntValue(key, f));
    }
    void Bool(const QString& key, bool& f, bool missing)
    {
        if (m_loading)
            f = m_values.Bool(key, missing);
        else
            m_lines.append(FormatIntValue(key, f ? 1 : 0));
    }
    // A string with the default "" for a missing key.
    void Str(const QString& key, QString& f)
    {
        if (m_loading)
            f = m_values.Str(key);
        else
            WriteStr(key, f);
    }
    // A string that keeps its value when the key is missing or empty; with `fallback` set,
    // a missing or empty key gives that text instead.
    void StrNonEmpty(const QString& key, QString& f, const QString* fallback = nullptr)
    {
        // Saving writes an empty text as "key=", which loading treats like a missing key. An
        // emptied field therefore comes back as the fallback, or leaves the field's current value
        // in place.
        if (!m_loading) {
            WriteStr(key, f);
            return;
        }
        const QString v = m_values.Str(key);
        if (!v.isEmpty())
            f = v;
        else if (fallback)
            f = *fallback;
    }
    void Font(const QString& key, TKRFontSetting& f)
    {
        // Without the key, the font is not touched, so its default is whatever the object holds
        // before loading. A name that cannot stand on one line is not written, which has the same
        // effect at the next load.
        if (m_loading) {
            if (m_values.Has(key))
                ParseFontValue(m_values.Str(key), f);
        } else if (IsSafeLineText(f.Name)) {
            m_lines.append(FormatFontValue(key, f));
        }
    }
    void WriteOnlyInt(const QString& key, int value)
    {
        if (!m_loading)
            m_lines.append(FormatIntValue(key, value));
    }
    // Left out when the value could break the line (L7): its key then reads as missing.
    void WriteStr(const QString& key, const QString& value)
    {
        if (IsSafeLineText(value))
            m_lines.append(FormatStrValue(key, value));
    }

private:
    bool m_loading;
    TKRIniValues m_values;
    QStringList m_lines;
};

// A setting is added by one call here, which both writes and reads it. The last argument of Int,
// Int16 and Bool is used only while loading, when the key is missing or its value cannot be used.
// The order of the calls is the order of the lines in the file; loading does not depend on it.
void TKorvandelSetting::exchangeIni(TKRIniExchange& io)
{
    io.Section(u"Window");
    io.Int(QStringLiteral("left"), Left, 10);
    io.Int(QStringLiteral("top"), Top, 10);
    io.Int(QStringLiteral("width"), Width, 800);
    io.Int(QStringLiteral("height"), Height, 600);
    io.Int(QStringLiteral("maximized"), Maximized, 0);
    io.Bool(QStringLiteral("dualview"), DualView, true);
    io.Int16(QStringLiteral("lastfocus"), LastFocus, 0);
    io.Bool(QStringLiteral("usewndalpha"), UseWndAlpha, false);
    io.Int(QStringLiteral("wndalpha"), WndAlpha, 255);
    {
        const QString black = QStringLiteral("black");
        io.StrNonEmpty(QStringLiteral("skin"), Skin, &black);
    }
    io.Bool(QStringLiteral("hidewhenminimized"), HideWhenMinimized, false);

    io.Section(u"Show");
    io.Bool(QStringLiteral("stoolbar"), ShowToolBar, true);
    io.Bool(QStringLiteral("sbuttonbar"), ShowButtonBar, true);
    io.Bool(QStringLiteral("sfolderinfobar"), ShowFolderInfoBar, true);
    io.Bool(QStringLiteral("sfileinfobar"), ShowFileInfoBar, true);
    io.Bool(QStringLiteral("sextinfobar"), ShowExtInfoBar, true);
    io.Bool(QStringLiteral("svertbar"), ShowVertBar, true);
    io.Bool(QStringLiteral("sdrivebtns"), ShowDriveBtns, false);
    io.Bool(QStringLiteral("saddressbar"), ShowAddressBar, true);

    io.Section(u"Tree");
    io.Bool(QStringLiteral("tmainwndsize"), TreeMainWndSize, true);
    io.Int(QStringLiteral("tleft"), TreeWndLeft, 10);
    io.Int(QStringLiteral("ttop"), TreeWndTop, 10);
    io.Int(QStringLiteral("twidth"), TreeWndWidth, 800);
    io.Int(QStringLiteral("theight"), TreeWndHeight, 600);
    io.Bool(QStringLiteral("tmaximized"), TreeWndMaximized, false);
    io.Bool(QStringLiteral("tfileinroot"), TreeFileInRoot, false);
    io.Int(QStringLiteral("titemwidth"), TreeItemWidth, 130);
    io.Bool(QStringLiteral("tshowhidden"), TreeShowHidden, false);
    io.Bool(QStringLiteral("tshowicon"), TreeShowIcon, true);
    io.Font(QStringLiteral("treefont"), TreeFont);
    io.Int(QStringLiteral("tfullrefreshlevel"), TreeFullRefreshLevel, 8);

    io.Section(u"Display");
    io.Int16(QStringLiteral("charcase"), CharCase, 0);
    io.Bool(QStringLiteral("showicon"), ShowIcon, true);
    io.Font(QStringLiteral("listfont"), ListFont);
    io.Bool(QStringLiteral("showdrivelist"), ShowDriveList, true);
    io.Bool(QStringLiteral("showcolline"), ShowColLine, true);
    io.Bool(QStringLiteral("showrowline"), ShowRowLine, false);
    io.Bool(QStringLiteral("attachext"), AttachExt, false);
    io.Int16(QStringLiteral("linespace"), LineSpace, 0);
    io.Bool(QStringLiteral("usemenualpha"), UseMenuAlpha, true);
    io.Int(QStringLiteral("lang"), Lang, 0);
    io.StrNonEmpty(QStringLiteral("dateformat"), DateFormat);
    io.StrNonEmpty(QStringLiteral("timeformat"), TimeFormat);
    io.Bool(QStringLiteral("usedateage"), UseDateAge, true);
    io.Int16(QStringLiteral("sizeformat"), SizeFormat, 0);
    io.Bool(QStringLiteral("thousandsseparator"), ThousandsSeparator, true);
    io.Int(QStringLiteral("thumbsize"), ThumbSize, 120);
    io.Bool(QStringLiteral("showfiletype"), ShowFileType, true);

    io.Section(u"Confirm");
    io.Bool(QStringLiteral("confirmdrop"), ConfirmDrop, true);
    io.Bool(QStringLiteral("delconfirm"), DelConfirm, true);

    io.Section(u"Operation");
    io.Bool(QStringLiteral("renamewithext"), RenameWithExt, true);
    io.Bool(QStringLiteral("selectfolder"), SelectFolder, false);
    io.Bool(QStringLiteral("explorermenu"), ExplorerMenu, false);
    // Only the first character of the stored text counts. A null character is written as an empty
    // value, because a string made from it would hold a NUL, and WriteStr would leave the whole
    // line out.
    if (io.Loading()) {
        const QString v = io.Values().Str(QStringLiteral("shortcutkey"));
        ShortCutKey = v.isEmpty() ? QChar() : v[0];
    } else {
        io.WriteStr(QStringLiteral("shortcutkey"), ShortCutKey.isNull() ? QString() : QString(ShortCutKey));
    }
    {
        // Bool needs a reference to a plain bool, so the value passes through a local one. While
        // saving, the assignment back stores the value just read.
        bool remReadOnly = RemReadOnly;
        io.Bool(QStringLiteral("remreadonly"), remReadOnly, true);
        RemReadOnly = remReadOnly;
    }
    io.Bool(QStringLiteral("savedrivefolders"), SaveDriveFolders, true);
    io.Int(QStringLiteral("esckey"), EscKey, 0);
    io.Bool(QStringLiteral("completesound"), CompleteSound, true);
    io.Int(QStringLiteral("defdelbtn"), DefDelBtn, 2);
    io.Bool(QStringLiteral("showdelbtn"), ShowDelBtn, true);
    io.Int(QStringLiteral("mufcount"), MufCount, 10);
    io.Int(QStringLiteral("remotemaxdepth"), RemoteMaxDepth, 64);
    io.Int(QStringLiteral("remotemaxitems"), RemoteMaxItems, 1000000);
    io.Bool(QStringLiteral("useextarc"), UseExtArc, false);
    io.Bool(QStringLiteral("checkupdate"), CheckUpdate, true);
    // No address is built in: the program asks nothing of any server until one is set.
    io.Str(QStringLiteral("website"), WebSite);
    io.Str(QStringLiteral("updateurl"), UpdateUrl);
    io.Str(QStringLiteral("email"), Email);
    {
        const QString key = QString::fromLatin1(kDefaultFTPPasswordKey);
        io.StrNonEmpty(QStringLiteral("ftppasswordkey"), FTPPasswordKey, &key);
    }
    io.Int(QStringLiteral("remotereplydeadline"), RemoteReplyDeadline, 30);
    io.Bool(QStringLiteral("useION"), UseION, true);
    io.Bool(QStringLiteral("runonce"), RunOnce, false);
    io.Bool(QStringLiteral("playwav"), PlayWav, true);
    io.Bool(QStringLiteral("hanshdrive"), HanShDrive, false);
    io.Bool(QStringLiteral("uselogsort"), UseLogSort, true);
    io.Bool(QStringLiteral("usetab"), UseTab, true);
    io.Int16(QStringLiteral("defdest"), DefDest, 0);
    io.Bool(QStringLiteral("overlay"), Overlay, true);
    io.Int16(QStringLiteral("pathclick"), PathClick, 0);
    io.Bool(QStringLiteral("usecopyhandler"), UseCopyHandler, false);
    io.Str(QStringLiteral("copyhandler"), CopyHandler);
    io.Bool(QStringLiteral("autosavesettings"), AutoSaveSettings, true);

    // Since sections are not looked at, the pane number is part of each key: pane 0 has
    // "viewwidth1" and pane 1 "viewwidth2".
    for (int pane = 0; pane < 2; ++pane) {
        const QString n = QString::number(pane + 1);
        io.Section(pane == 0 ? u"View1" : u"View2");
        io.Int(QStringLiteral("viewwidth") + n, ViewWidth[pane], 50);
        io.Int(QStringLiteral("treewidth") + n, TreeWidth[pane], 120);
        io.Bool(QStringLiteral("showtree") + n, ShowTree[pane], false);
        io.Bool(QStringLiteral("showhidden") + n, ShowHidden[pane], false);
        io.Str(QStringLiteral("lastpath") + n, LastPath[pane]);
        io.Int16(QStringLiteral("sort") + n, Sort[pane], 1);
        io.Bool(QStringLiteral("sortdesc") + n, SortDesc[pane], false);
        // These two keys are only written; loading leaves FolderSort and FolderSortDesc as they
        // are.
        io.WriteOnlyInt(QStringLiteral("foldersort") + n, FolderSort[pane]);
        io.WriteOnlyInt(QStringLiteral("foldersortdesc") + n, FolderSortDesc[pane] ? 1 : 0);
        io.Int16(QStringLiteral("viewstyle") + n, ViewStyle[pane], 0);
        io.Int16(QStringLiteral("scrollstep") + n, ScrollStep[pane], 2);
        io.Bool(QStringLiteral("alwaysshowsize") + n, AlwaysShowSize[pane], false);
        io.Int16(QStringLiteral("listcolumn") + n, ListColumn[pane], 0);
        io.Bool(QStringLiteral("usestartpath") + n, UseStartPath[pane], false);
        io.Str(QStringLiteral("startpath") + n, StartPath[pane]);
    }

    io.Section(u"ExtProg");
    io.Str(QStringLiteral("textviewer"), TextViewer);
    io.Str(QStringLiteral("texteditor"), TextEditor);
    io.Str(QStringLiteral("rarprog"), RarProg);
    io.Str(QStringLiteral("arjprog"), ArjProg);
    io.Str(QStringLiteral("7zprog"), SevenZipProg);
    io.Str(QStringLiteral("alzprog"), AlzProg);

    io.Section(u"ArcDlg");
    io.Int16(QStringLiteral("arcformat"), ArcFormat, 1);
    io.Int16(QStringLiteral("arccomplevel"), ArcCompLevel, 1);

    io.Section(u"Paths");
    // The one key "mydocuments" decides for all five folders. A save always writes the "path_"
    // names and replaces the whole file, so the older key is gone afterwards and the next load
    // takes the other branch.
    if (io.Loading() && io.Values().Has(QStringLiteral("mydocuments"))) {
        // An older file: four folders under other names and no downloads folder.
        PathDocuments = io.Values().Str(QStringLiteral("mydocuments"));
        PathPictures = io.Values().Str(QStringLiteral("mypictures"));
        PathMusics = io.Values().Str(QStringLiteral("mymusics"));
        PathVideos = io.Values().Str(QStringLiteral("myvideos"));
        PathDownloads.clear();
    } else {
        io.Str(QStringLiteral("path_documents"), PathDocuments);
        io.Str(QStringLiteral("path_pictures"), PathPictures);
        io.Str(QStringLiteral("path_musics"), PathMusics);
        io.Str(QStringLiteral("path_videos"), PathVideos);
        io.Str(QStringLiteral("path_downloads"), PathDownloads);
    }

    // Only the assigned keys and work folders are written; all are read.
    io.Section(u"FuncKey");
    // Slots 0 to 6 are F2 to F8, and slots 7 to 17 are ^F1 to ^F11: slot 7 gives 7 - 6 = 1. An
    // empty slot has no line, and a missing line is read as an empty text, so clearing a key lasts
    // through save and load.
    for (int slot = 0; slot < 18; ++slot) {
        const QString key = slot < 7 ? QStringLiteral("F") + QString::number(slot + 2) : QStringLiteral("^F") + QString::number(slot - 6);
        if (io.Loading())
            FuncKeys[slot] = FuncKeyValueBounded(io.Values().Str(key), kFuncKeyValueMax);
        else if (!FuncKeys[slot].isEmpty())
            io.WriteStr(key, FuncKeys[slot]);
    }
    io.Section(u"WorkFolder");
    for (int i = 0; i < 5; ++i) {
        const QString key = QStringLiteral("WF") + QString::number(i + 1);
        if (io.Loading())
            WorkFolders[i] = io.Values().Str(key);
        else if (!WorkFolders[i].isEmpty())
            io.WriteStr(key, WorkFolders[i]);
    }
}

// ---- the object ----

TKorvandelSetting::TKorvandelSetting(const QString& settingFolder)
    : SettingFolder(settingFolder), Favorites(nullptr, noDestroy)
{
    // Both hooks are required: an object that was created without a matching Destroy could not be
    // released. Otherwise Favorites stays null, which loading and saving test for.
    if (g_favoritesOps.Create && g_favoritesOps.Destroy)
        Favorites = {g_favoritesOps.Create(), g_favoritesOps.Destroy};
    installCommonSettingAccess();
}

TKorvandelSetting::~TKorvandelSetting() = default;

// A given path wins over the file name. With several flags set, every chosen file would resolve to
// that one path, so pass a path only together with a single flag.
QString TKorvandelSetting::SettingFilePath(const QString& fileName, const QString& path) const
{
    return path.isEmpty() ? platform::JoinPath(SettingFolder, fileName) : path;
}

// Flags of 0 choose every file. A failure with one file does not stop the others; the list
// returned names those that are there but could not be read, while a missing file is normal and
// not reported.
QList<TKRFileError> TKorvandelSetting::LoadSettings(int flags, const QString& path)
{
    QList<TKRFileError> errors;
    auto chosen = [flags](int bit) { return flags == 0 || (flags & bit) != 0; };
    auto note = [&](const QString& file, DWORD code) {
        // The old entry goes first, so that a file read well this time, or no longer there, can be
        // saved again. Entries are keyed by the full path, which SaveSettings builds the same way
        // through SettingFilePath.
        m_unread.remove(file);
        if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) {
            errors.append({file, code, {}});
            m_unread.insert(file, code);
        }
    };
    // A companion list is replaced only by a file that exists and could be read.
    auto loadList = [&](int bit, const char16_t* name, QStringList& list) {
        if (!chosen(bit))
            return;
        const QString file = SettingFilePath(QString::fromUtf16(name), path);
        QStringList lines;
        const DWORD code = ReadTextLines(file, lines);
        if (code == ERROR_SUCCESS)
            list = lines;
        note(file, code);
    };

    if (chosen(sfIni)) {
        const QString file = SettingFilePath(QString::fromUtf16(kIniFileName), path);
        QStringList lines;
        note(file, ReadTextLines(file, lines));
        // Runs even when nothing could be read: with no lines, the keys take their defaults. The
        // note made just before keeps those defaults from being saved over a file that exists but
        // was unreadable.
        TKRIniExchange io(&lines);
        exchangeIni(io);
    }
    loadList(sfDriveHistory, kDriveHistoryFileName, DriveFolders);
    if (chosen(sfFavorites) && Favorites && g_favoritesOps.Load) {
        const QString file = SettingFilePath(QString::fromUtf16(kFavoritesFileName), path);
        // A missing favorites file never reaches the hook or note. An entry that an earlier
        // failure left in m_unread is dropped by SaveSettings once it finds the file gone.
        if (KRFileSys::Exists(file))
            note(file, g_favoritesOps.Load(*Favorites, file));
    }
    loadList(sfCommandHistory, kCommandHistoryFileName, CommandHistory);
    if (chosen(sfDestHistory)) {
        const QString file = SettingFilePath(QString::fromUtf16(kDestHistoryFileName), path);
        note(file, DestPathHistory.LoadFromFile(file));
    }
    loadList(sfExeHistory, kExeHistoryFileName, ExeHistory);
    if (chosen(sfTabs)) {
        const QString file = SettingFilePath(QString::fromUtf16(kTabsFileName), path);
        note(file, TabSetting.LoadFromFile(file));
    }
    return errors;
}

// Flags and path mean the same as in LoadSettings. Each chosen file is written independently, so
// one failure leaves the others saved. A file held back because it was unreadable is reported too,
// with the code from when it was loaded.
QList<TKRFileError> TKorvandelSetting::SaveSettings(int flags, const QString& path)
{
    QList<TKRFileError> errors;
    auto chosen = [flags](int bit) { return flags == 0 || (flags & bit) != 0; };
    auto note = [&errors](const QString& file, DWORD code) {
        if (code != ERROR_SUCCESS)
            errors.append({file, code, {}});
    };
    // A file that could not be read stays as it is while it is there (a loader may have put it
    // aside meanwhile): what it held is not in memory, and a save would lose it.
    auto unread = [&](const QString& file) {
        const auto it = m_unread.constFind(file);
        if (it == m_unread.constEnd())
            return false;
        if (!KRFileSys::Exists(file)) {
            m_unread.erase(it); // what is written from now on is the program's own
            return false;
        }
        errors.append({file, *it, {}});
        return true;
    };
    auto saveList = [&](int bit, const char16_t* name, const QStringList& list) {
        // The order of the tests matters, as unread adds an error when it holds a file back. Asked
        // first, it would report files the caller did not choose.
        if (!chosen(bit) || unread(SettingFilePath(QString::fromUtf16(name), path)))
            return;
        QStringList out;
        // A line that would break into two is dropped from the file only; the list in memory keeps
        // it.
        for (const QString& line : list) {
            if (IsSafeLineText(line))
                out.append(line);
        }
        const QString file = SettingFilePath(QString::fromUtf16(name), path);
        note(file, WriteTextLines(file, out));
    };

    if (chosen(sfIni) && !unread(SettingFilePath(QString::fromUtf16(kIniFileName), path))) {
        TKRIniExchange io(nullptr);
        exchangeIni(io);
        const QString file = SettingFilePath(QString::fromUtf16(kIniFileName), path);
        note(file, WriteTextLines(file, io.Lines()));
    }
    saveList(sfDriveHistory, kDriveHistoryFileName, DriveFolders);
    if (chosen(sfFavorites) && Favorites && g_favoritesOps.Save
        && !unread(SettingFilePath(QString::fromUtf16(kFavoritesFileName), path))) {
        const QString file = SettingFilePath(QString::fromUtf16(kFavoritesFileName), path);
        note(file, g_favoritesOps.Save(*Favorites, file));
    }
    saveList(sfCommandHistory, kCommandHistoryFileName, CommandHistory);
    if (chosen(sfDestHistory) && !unread(SettingFilePath(QString::fromUtf16(kDestHistoryFileName), path))) {
        const QString file = SettingFilePath(QString::fromUtf16(kDestHistoryFileName), path);
        note(file, DestPathHistory.SaveToFile(file));
    }
    if (chosen(sfExeHistory)) {
        // Programs that were deleted leave the list itself, not only the file.
        ExeHistory.removeIf([](const QString& line) {
            const QString program = LineValue(line);
            return !platform::PathExists(program) || platform::IsFolder(program);
        });
        saveList(sfExeHistory, kExeHistoryFileName, ExeHistory);
    }
    if (chosen(sfTabs) && !unread(SettingFilePath(QString::fromUtf16(kTabsFileName), path))) {
        const QString file = SettingFilePath(QString::fromUtf16(kTabsFileName), path);
        note(file, TabSetting.SaveToFile(file));
    }
    return errors;
}

// The names PrepareSettingFolder checks for unreadable files. It holds more than LoadSettings
// reads, such as toolbar.xml and ftpsite.ini; a settings file not listed here is not put aside
// when it cannot be read.
QStringList SettingFolderFileNames()
{
    return {QString::fromUtf16(kIniFileName),          QString::fromUtf16(kDriveHistoryFileName),
            QString::fromUtf16(kFavoritesFileName),    QString::fromUtf16(kCommandHistoryFileName),
            QString::fromUtf16(kDestHistoryFileName),  QString::fromUtf16(kExeHistoryFileName),
            QString::fromUtf16(kTabsFileName),         QStringLiteral("shortcut.ini"),
            QStringLiteral("toolbar.xml"),             QStringLiteral("korvandel.col"),
            QStringLiteral("ftpsite.ini")};
}

QList<TKRFileError> TKorvandelSetting::PrepareSettingFolder() const
{
    // An empty path has to stop here, because QDir takes it as the working directory, and
    // leftovers would be looked for in a "treedata" folder there.
    if (SettingFolder.isEmpty())
        return {};
    RemoveSettingLeftovers(SettingFolder);
    RemoveSettingLeftovers(QDir(SettingFolder).filePath(QStringLiteral("treedata")));
    // Files are moved but m_unread is not changed. If a load had already failed on one of them,
    // SaveSettings notices that it is gone from its place and writes a new one.
    return KeepUnreadableSettingFiles(SettingFolder, SettingFolderFileNames());
}

// ---- accessors ----

QString TKorvandelSetting::GetDriveFolder(const QString& root) const
{
    // Roots are stored as the mount table names them, without a trailing "/".
    const QString key = root.startsWith(u'/') ? platform::CleanPath(root) : root;
    // Letter case counts, since two mount points may differ in it alone. A root of "/mnt/usb/" is
    // cleaned to "/mnt/usb" and so finds the line "/mnt/usb=/mnt/usb/photos", giving
    // "/mnt/usb/photos"; without a line, the root comes back as it was passed.
    const int i = IndexOfLineName(DriveFolders, key, Qt::CaseSensitive);
    return i < 0 ? root : LineValue(DriveFolders[i]);
}

void TKorvandelSetting::SetDriveFolder(const QString& folder)
{
    // For callers without a mount table at hand; the overload does the work against the table it
    // is given.
    SetDriveFolder(folder, platform::CurrentMountTable());
}

void TKorvandelSetting::SetDriveFolder(const QString& folder, const platform::MountTable& mounts)
{
    // Only local folders: a remote location is no drive, and its address may carry a login.
    if (!folder.startsWith(u'/'))
        return;
    const QString root = platform::MountRootOf(mounts, folder);
    // The root is the line's name: it may not hold the "=" that ends the name.
    if (root.isEmpty() || root.contains(u'=') || !IsSafeLineText(root) || !IsSafeLineText(folder))
        return;
    // Each root has one line, replaced in place when its folder changes. The folder itself may
    // hold "=", as a value is everything after the first one.
    const int i = IndexOfLineName(DriveFolders, root, Qt::CaseSensitive);
    if (i < 0)
        DriveFolders.append(root + u'=' + folder);
    else
        DriveFolders[i] = root + u'=' + folder;
}

QString TKorvandelSetting::GetWorkFolder(int index) const
{
    // An index outside the list gives an empty text, the same as a work folder that was never set;
    // SetWorkFolder ignores such an index.
    return index >= 0 && index < int(WorkFolders.size()) ? WorkFolders[size_t(index)] : QString();
}

void TKorvandelSetting::SetWorkFolder(int index, const QString& path)
{
    if (index >= 0 && index < int(WorkFolders.size()))
        WorkFolders[size_t(index)] = path;
}

// Cuts a text to at most limit UTF-16 units; limit must be at least 1, as the unit before the cut
// is looked at. With a limit of 4 and a pair at positions 3 and 4, the unit at 3 is a high
// surrogate, so only 3 units are kept.
QString FuncKeyValueBounded(const QString& value, qsizetype limit)
{
    if (value.size() <= limit)
        return value;
    // A pair of UTF-16 units is one character: it is kept whole or left out.
    const qsizetype keep = value.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
    return value.left(keep);
}

// A slot's text has one of three forms: "[caption]command", "#" with an internal command's name,
// or a plain command line. The first character decides, and GetFuncKeyCommand must split the
// bracket form at the same place.
QString TKorvandelSetting::GetFuncKeyCaption(int slot) const
{
    if (slot < 0 || slot >= int(FuncKeys.size()))
        return {};
    const QString& v = FuncKeys[size_t(slot)];
    if (v.isEmpty())
        return {};
    if (v.startsWith(u'[')) {
        const qsizetype close = v.indexOf(u']');
        // In "[Edit]prog" the bracket closes at 5, and mid(1, 4) gives "Edit". With no closing
        // bracket, or with nothing between the two, the caption is all that follows the first "[",
        // so the key still shows something.
        const QString caption = close < 0 ? QString() : v.mid(1, close - 1);
        return FuncKeyValueBounded(caption.isEmpty() ? v.mid(1) : caption, kFuncKeyCaptionMax);
    }
    if (v.startsWith(u'#')) {
        const QString name = v.mid(1);
        // For "#copyto" the index is 3, and going back through InternalCommandName gives "CopyTo",
        // so the default caption has the stored letter case. An unknown name is shown as typed,
        // without the "#".
        const int id = InternalCommandIndex(name);
        // Index 0 is both "None" and "no such command".
        if (id != 0 || name.compare(InternalCommandName(0), Qt::CaseInsensitive) == 0)
            return InternalCommandCaption(InternalCommandName(id));
        return FuncKeyValueBounded(name, kFuncKeyCaptionMax);
    }
    QString program;
    SplitCommandLine(v, &program, nullptr);
    // Only the file name of the program is shown, without its folder and arguments.
    return FuncKeyValueBounded(platform::BaseNameOf(program), kFuncKeyCaptionMax);
}

QString TKorvandelSetting::GetFuncKeyCommand(int slot) const
{
    if (slot < 0 || slot >= int(FuncKeys.size()))
        return {};
    const QString& v = FuncKeys[size_t(slot)];
    if (!v.startsWith(u'['))
        return v;
    const qsizetype close = v.indexOf(u']');
    // For "[Edit]prog" this is "prog". An unclosed bracket means no command at all, although the
    // key has a caption. Texts of the other two forms were returned whole above, including the
    // leading "#", which the caller needs to tell them apart.
    return close < 0 ? QString() : v.mid(close + 1);
}

void TKorvandelSetting::AddExeHistory(const QString& programPath)
{
    if (programPath.isEmpty() || !IsSafeLineText(programPath))
        return;
    for (qsizetype i = 0; i < ExeHistory.size(); ++i) {
        // Entries are matched by their full path, not by name, so two programs of the same name in
        // different folders both stay. A known one moves to the top and is not added twice.
        if (LineValue(ExeHistory[i]) == programPath) {
            ExeHistory.move(i, 0);
            return;
        }
    }
    const QString name = platform::BaseNameOf(programPath);
    // The name ends at the first "=" of the line. For a program "a=b" in /opt the line would be
    // "a=b=/opt/a=b", and LineValue would return "b=/opt/a=b", which is not its path.
    if (name.isEmpty() || name.contains(u'='))
        return;
    ExeHistory.append(name + u'=' + programPath);
}
