// The one settings object of the program: every value of korvandel.ini as a public field, and
// the lists kept in the companion files of the user-data folder. Nothing here validates,
// clamps or notifies; the fields are read and written directly. Main thread only (the copy
// worker reads RemReadOnly, which is written only while no operation starts).
#pragma once

#include "settings/IniFile.h"
#include "settings/TabHistory.h"

#include "platform/MountTable.h"

#include <QChar>
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <memory>

// Font of the lists and trees: face name, size in points and style bits.
struct TKRFontSetting {
    enum : int { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
    QString Name;
    int Size = 8;
    int Style = 0;
    bool operator==(const TKRFontSetting&) const = default;
};

// Which files LoadSettings and SaveSettings take; 0 takes all seven.
enum SettingFiles : int {
    sfIni = 0x01,
    sfDriveHistory = 0x02,
    sfCommandHistory = 0x04,
    sfFavorites = 0x08,
    sfDestHistory = 0x10,
    sfTabs = 0x20,
    sfExeHistory = 0x40,
    sfAll = 0,
    sfAllButIni = 0x7E,
};

// File names in the settings folder.
inline constexpr char16_t kIniFileName[] = u"korvandel.ini";
inline constexpr char16_t kDriveHistoryFileName[] = u"history_drive.save";
inline constexpr char16_t kFavoritesFileName[] = u"favorits.save";
inline constexpr char16_t kCommandHistoryFileName[] = u"history_cmd.save";
inline constexpr char16_t kDestHistoryFileName[] = u"history_dest.save";
inline constexpr char16_t kExeHistoryFileName[] = u"history_exe.save";
inline constexpr char16_t kTabsFileName[] = u"tabs.save";
// The key of the old scrambled password form in ftpsite.ini: any 13 characters serve, and a
// file written with one key cannot be read with another.
inline constexpr char kDefaultFTPPasswordKey[] = "K0rv&ndel-pwK";

// The favorites class belongs to the panels, which sit above this library. The panels install
// how it is made, freed, read and written (RegisterFolderFavorites in panels/Favorites.h) before
// a settings object is built; without that the settings object has no favorites and leaves
// favorits.save alone.
class TKRFolderFavorites;
struct TKRFolderFavoritesOps {
    TKRFolderFavorites* (*Create)() = nullptr;
    void (*Destroy)(TKRFolderFavorites*) = nullptr;
    DWORD (*Load)(TKRFolderFavorites&, const QString& path) = nullptr;
    DWORD (*Save)(const TKRFolderFavorites&, const QString& path) = nullptr;
};
void SetFolderFavoritesOps(const TKRFolderFavoritesOps& ops);

// One line of korvandel.ini: key, "=" and the value.
QString FormatIntValue(const QString& key, int value);
QString FormatStrValue(const QString& key, const QString& value);
// key="Face",size,style
QString FormatFontValue(const QString& key, const TKRFontSetting& font);
// Reads a font text ("Face",size,style; items separated by commas or blanks, double quotes
// group). Leaves the font unchanged unless the text has exactly three items.
void ParseFontValue(const QString& text, TKRFontSetting& font);
// True when the desktop has a font family of this name (the names the font picker offers).
bool FontFaceInstalled(const QString& name);
// The first limit UTF-16 units of a function-key value (or caption), never half a character.
QString FuncKeyValueBounded(const QString& value, qsizetype limit = 511);
// The font a list draws with for this setting: the named face when it is installed, else the
// desktop's own, at the size and style given.
QFont FontOfSetting(const TKRFontSetting& f);

class TKorvandelSetting {
public:
    explicit TKorvandelSetting(const QString& settingFolder);
    ~TKorvandelSetting();
    TKorvandelSetting(const TKorvandelSetting&) = delete;
    TKorvandelSetting& operator=(const TKorvandelSetting&) = delete;

    // Reads the chosen files from the settings folder, or, when `path` is given, that one file
    // for every chosen bit. Fields of korvandel.ini always get a value: the stored one or the
    // default; a missing companion file leaves its list unchanged. Returns the files that exist
    // but could not be read (their lists keep or get their defaults). Blocking.
    // A file that is there and could not be read is never written over by this object: its
    // saves are refused with the read's error while it stays where it is.
    QList<TKRFileError> LoadSettings(int flags = sfAll, const QString& path = {});
    // Writes the chosen files, each atomically; a file that fails does not stop the others.
    // Values holding CR, LF or NUL are left out of every file. Returns the files that could not
    // be written (those on disk stay as they were). Blocking.
    QList<TKRFileError> SaveSettings(int flags = sfAll, const QString& path = {});
    // The start's care of the settings folder, before anything is read: what killed saves left
    // there and in its "treedata" is removed (RemoveSettingLeftovers), and every settings file
    // of the folder that cannot be read (SettingFolderFileNames) is kept aside as it was
    // (KeepUnreadableSettingFiles), which the list returned names. Blocking.
    QList<TKRFileError> PrepareSettingFolder() const;

    // The remembered folder of a drive, keyed by the drive's root path (exact comparison); the
    // root itself when nothing is remembered.
    QString GetDriveFolder(const QString& root) const;
    // Remembers the folder as the last one of its drive (the mount point that holds it, from
    // the system's mount table or the one given). A folder or root that cannot stand in a
    // root=folder line is not remembered.
    void SetDriveFolder(const QString& folder);
    void SetDriveFolder(const QString& folder, const platform::MountTable& mounts);
    void ClearDriveFolders() { DriveFolders.clear(); }

    // Work folders 0 to 4; other indexes read "" and store nothing.
    QString GetWorkFolder(int index) const;
    void SetWorkFolder(int index, const QString& path);

    // Records a program that was run: an existing line for the path moves to the top, a new one
    // (name without extension, "=", path) goes to the end. A path whose name holds "=" or that
    // holds CR, LF or NUL is not recorded.
    void AddExeHistory(const QString& programPath);

    // The caption shown for a function key (slot 0 to 17): the "[caption]" in front, the
    // display text of a "#" internal command, or a program's file name without extension.
    // (At most kFuncKeyCaptionMax characters.)
    QString GetFuncKeyCaption(int slot) const;
    // A function-key value holds at most kFuncKeyValueMax characters, its caption at most
    // kFuncKeyCaptionMax: a longer value in the file is cut where it is read.
    static constexpr qsizetype kFuncKeyValueMax = 511, kFuncKeyCaptionMax = 255;
    // The command run by a function key (slot 0 to 17): a "[caption]" in front is dropped;
    // a caption that is never closed runs nothing. "" for an empty slot or a slot outside.
    QString GetFuncKeyCommand(int slot) const;

    // The path of a settings file: `path` when given, else the settings folder and the name.
    QString SettingFilePath(const QString& fileName, const QString& path = {}) const;

    QString SettingFolder;
    QStringList CommandHistory;       // history_cmd.save, one command per line
    TKRDestPathHistory DestPathHistory; // history_dest.save
    QStringList ExeHistory;           // history_exe.save, name=path lines
    QStringList DriveFolders;         // history_drive.save, root=folder lines
    std::unique_ptr<TKRFolderFavorites, void (*)(TKRFolderFavorites*)> Favorites; // favorits.save
    std::array<QString, 5> WorkFolders;

    // [Window]
    int Left = 10, Top = 10, Width = 800, Height = 600;
    int Maximized = 0;
    std::array<int, 2> ViewWidth{50, 50};
    std::array<int, 2> TreeWidth{120, 120};
    std::array<bool, 2> ShowTree{false, false};
    qint16 LastFocus = 0;
    bool DualView = true;
    // [Show]
    bool ShowToolBar = true;
    bool ShowButtonBar = true;
    bool ShowFolderInfoBar = true;
    bool ShowFileInfoBar = true;
    bool ShowExtInfoBar = true;
    bool ShowVertBar = true;
    bool ShowDriveBtns = false;
    bool ShowAddressBar = true;
    bool UseWndAlpha = false;
    int WndAlpha = 255;
    QString Skin = QStringLiteral("black");
    bool HideWhenMinimized = false;
    // [Tree]
    int TreeWndLeft = 10, TreeWndTop = 10, TreeWndWidth = 580, TreeWndHeight = 450;
    bool TreeWndMaximized = false;
    bool TreeMainWndSize = true;
    bool TreeFileInRoot = false;
    int TreeItemWidth = 130;
    bool TreeShowHidden = false;
    bool TreeShowIcon = true;
    int TreeFullRefreshLevel = 8;
    // [Display]
    qint16 CharCase = 0;
    bool ShowIcon = true;
    TKRFontSetting ListFont{QStringLiteral("Tahoma"), 8, 0};
    TKRFontSetting TreeFont{QStringLiteral("Tahoma"), 8, 0};
    bool ShowDriveList = true;
    bool ShowColLine = true;
    bool ShowRowLine = false;
    bool AttachExt = false;
    qint16 LineSpace = 0;
    bool UseMenuAlpha = true;
    QString DateFormat = QStringLiteral("yyyy-MM-dd");
    QString TimeFormat = QStringLiteral("HH:mm");
    bool UseDateAge = true;
    qint16 SizeFormat = 0;
    bool ThousandsSeparator = true;
    int ThumbSize = 120;
    bool ShowFileType = true;
    // [Confirm]
    bool ConfirmDrop = true;
    bool DelConfirm = true;
    // [Operation]
    bool RenameWithExt = true;
    bool SelectFolder = false;
    bool ExplorerMenu = false;
    QChar ShortCutKey = u'Q';
    // Read by the copy workers while the preferences may change it.
    std::atomic<bool> RemReadOnly = true;
    bool SaveDriveFolders = true;
    int EscKey = 0;
    bool CompleteSound = true;
    int DefDelBtn = 2;
    bool ShowDelBtn = true;
    int MufCount = 10;
    // Bounds of every walk on a server (deletes, transfers): folders deep, items per transfer.
    int RemoteMaxDepth = 64;
    int RemoteMaxItems = 1000000;
    bool UseExtArc = false;
    bool CheckUpdate = true;
    // The maker's web site (home, help and language pages below it) and the update file; the
    // update check only ever reads that one small file.
    // The web site (Help, More Languages, the download page) and the update file's address:
    // empty unless the user sets them.
    QString WebSite;
    QString UpdateUrl;
    // The contact address the Email command copies: empty unless the user sets it.
    QString Email;
    QString FTPPasswordKey = QString::fromLatin1(kDefaultFTPPasswordKey);
    // Seconds a server has for a whole reply (its greeting, a reply, a listing) to a pane.
    int RemoteReplyDeadline = 30;
    bool UseION = true;
    bool RunOnce = false;
    bool PlayWav = true;
    bool HanShDrive = false;
    bool UseLogSort = true;
    bool UseTab = true;
    qint16 DefDest = 0;
    bool Overlay = true;
    qint16 PathClick = 0;
    bool UseCopyHandler = false;
    QString CopyHandler;
    bool AutoSaveSettings = true;
    // [View1] / [View2]
    std::array<qint16, 2> Sort{1, 1};
    std::array<bool, 2> SortDesc{false, false};
    std::array<qint16, 2> FolderSort{0, 0};      // written only, never read
    std::array<bool, 2> FolderSortDesc{false, false};
    std::array<qint16, 2> ViewStyle{0, 0};
    std::array<qint16, 2> ScrollStep{2, 2};
    std::array<bool, 2> AlwaysShowSize{false, false};
    std::array<qint16, 2> ListColumn{0, 0};
    std::array<bool, 2> UseStartPath{false, false};
    std::array<QString, 2> StartPath;
    std::array<QString, 2> LastPath;
    std::array<bool, 2> ShowHidden{false, false};
    TKRTabSetting TabSetting{2}; // tabs.save
    // [ExtProg]; program paths keep "$(PROGRAMDIR)" and "$(PROGRAMDRIVE)" unexpanded.
    QString TextViewer;
    QString TextEditor;
    QString RarProg;
    QString SevenZipProg;
    QString ArjProg;
    QString AlzProg;
    // [ArcDlg]
    qint16 ArcFormat = 1;
    qint16 ArcCompLevel = 1;
    // [Paths]: empty means the desktop's own folder.
    QString PathDocuments;
    QString PathPictures;
    QString PathMusics;
    QString PathVideos;
    QString PathDownloads;
    int Lang = 0;
    // Function keys: slots 0-6 are F2-F8, slots 7-17 Ctrl+F1-Ctrl+F11.
    std::array<QString, 18> FuncKeys;

private:
    void exchangeIni(class TKRIniExchange& io);
    // Files that are there and could not be read, with the read's error.
    QHash<QString, DWORD> m_unread;
};

// The files of the settings folder that the program reads and writes: korvandel.ini and its six
// companions, shortcut.ini, toolbar.xml, korvandel.col and ftpsite.ini.
QStringList SettingFolderFileNames();
