// The main window: one or two file panes between the main-menu bar, the toolbar and the
// function bar; the key dispatch, the command executor and the owner-drawn menus.  It creates
// and frees the process-wide objects (settings, skin, language manager, drive list).  Main
// thread only.
#pragma once

#include "main/StartUp.h"
#include "panels/View.h"
#include "platform/Win32.h"
#include "settings/SettingsHost.h"
#include "shell/Wyrmessagetrap.h"

#include <QIcon>
#include <QLockFile>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QAction;
class QTimer;
class QKeyEvent;
class QLabel;
class TKRButtonBar;
class TKRPaintPanel;
class TKRPngButton;
class TKRSelectedFiles;
class TKRShortCutList;
class TKRToolBar;
class TKRToolButton;
class TKRWorkingFileList;
class TKRMainMenuBar;
class TKRDragBar;
class TKRMenuStyle;
class TKROperations;
class TKRFileOpDialogs;
class TKRFileOpCommands;
class TKRRenameCommands;
class TKRArchiveCommands;
class TKRFTPCommands;
class TKRDropFileSource;
class TKRFileColorMap;
class TKRFileSplitter;
class TfFileSplit;
class TfFileJoin;
class TfSaveList;
class QDialog;
class QPushButton;
class TKRGlobalHotKey;
class QSystemTrayIcon;
class TfProperties;
class TfAbout;
struct TKRShellMenuVerbs;
class TKRFolderFavorites;

// Command strings of a function-bar hint cell, in cell order.
extern const char* const AltFunctionCommands[8];
extern const char* const CtrlFunctionCommands[8];

// Whether the internal command of this id has a handler in this build; id 0 ("None") has none.
bool InternalCommandBuilt(int id);

// Pane widths: pane 1's width from the available width and its percentage, and the
// percentages (left, right) that the current widths make, always summing to 100.
int PaneWidthFromPercent(int available, int percent);
std::array<int, 2> PanePercents(int pane0Width, int available);
// A new width for pane 1 while the thumb or splitter is dragged: at least 100 pixels, and at
// least 100 left for pane 0.
int ClampPaneWidth(int wanted, int available);

// One left- or right-aligned run of toolbar buttons: the x of each button.
struct TKRToolbarSlot {
    int Width = 0;
    bool RightAligned = false;
};
QList<int> LayoutToolbarButtons(const QList<TKRToolbarSlot>& cells, int clientWidth, int leftMargin, int rightMargin);

// A designed menu caption: "&Q. Open/Execute\tEnter" with a literal backslash-t.  Splits it
// into the accelerator prefix ("&Q."), the label after it and the shortcut text.
struct TKRMenuCaption {
    QString Prefix;   // "&Q." or empty when the caption has no such prefix
    QString Label;    // the text after the prefix and its blank
    QString Shortcut; // text after backslash-t (at most 512 characters)
};
TKRMenuCaption SplitMenuCaption(const QString& caption);

// The error of a file, program or address that could not be opened, the name escaped for the
// message box's markup.
QString CannotOpenText(const QString& name);

class TfMain : public QWidget, public TKRViewHost, public TKRSettingsHost {
    Q_OBJECT
public:
    // `arguments` are the command-line arguments after the program's own.
    // `programDir` empty: the folder found beside the executable.
    explicit TfMain(const QStringList& arguments, const QString& programDir = QString(), QWidget* parent = nullptr);
    ~TfMain() override;

    bool QuitAtStart() const { return FQuitAtStart; }
    // The texts of files that could not be read at start-up (shown once the window is up).
    const QStringList& StartUpProblems() const { return FStartUpProblems; }
    const QStringList& StartFolderNotes() const { return FStartFolderNotes; }

    // The part of the screen the program's windows may use: the desktop's work area of the
    // window's screen, or WorkAreaHook's rectangle where a test sets one.
    QRect WorkArea() const;
    static inline std::function<QRect()> WorkAreaHook;
    // Gives a top-level window the client geometry `client`, moved (and shrunk) as far as needed
    // to keep its whole frame, title bar and close button included, inside the work area.
    void PlaceInWorkArea(QWidget* window, const QRect& client) const;
    // The frame the desktop puts around a top-level window (title bar, borders), as far as known.
    QMargins FrameMargins(const QWidget* window) const;

    TKorvandelView* GetView(int index) const;
    TKorvandelView* CreateView();
    void DestroyView(int index);
    void SetDualPane(bool dual);
    bool IsDualPane() const;
    int AvailablePaneWidth() const;
    void ApplyPaneWidths();
    void StorePaneWidths();

    void ExecuteCommand(const QString& command, bool forceInternal) override;
    void ExecuteInternalCommand(const QString& name, const QString& argument);
    // The arguments of an external command with the macros filled in, as an argument list.
    QStringList ExpandCommandMacros(int paneIndex, const QString& arguments) const;

    // Whether a command string does something now: an external command always; an internal
    // one when it is built and its condition holds: what it acts on (the marks, else the
    // focused entry), the kind of the pane and of the other pane, the history, the last
    // destination, the clipboard.
    bool CommandAvailable(const QString& command, bool forceInternal) const;
    // Brings the enabled state of every control that runs a command (toolbar buttons, function
    // bar cells, menu items, the pane buttons) in line with its command: the one place they
    // are decided. Key bindings ask CommandAvailable when pressed.
    void UpdateCommandStates();
    // The same once the events in hand are handled (a burst of cursor moves updates once).
    void ScheduleCommandStates();
    // Asks for a text (caption, message, in/out text); true for OK.  InputTextDialog unless a
    // test replaces it.
    std::function<bool(const QString& caption, const QString& message, QString& text)> AskText;

    void FillFunctionBar();
    void RunFunctionKey(int slot) override;
    void ShowKeyHint(int mode) override;
    void LoadShortcuts();
    void SaveAndApplyShortcuts() override;
    // The options and the key bindings, edited in their dialogs (formMainSettings).
    void ApplySettingsMessage(TKRFileColorMap* colors) override { ApplySettings(colors); }
    QString MenuItemCaption(const QString& name) const override;
    QString ProgramDir() const override { return FProgramDir; }
    void miOptionsClick();
    void miShortcutClick();
    QPointer<QWidget> fShortcut; // the shortcut keys window while it is open
    // Start-up work that the first frame does not need: it runs just after the window's first
    // paint, or at the latest before the first input event is handled or at shut-down.
    void AfterFirstPaint(std::function<void()> work);
    void FinishStartUp();
    // The form-level shortcut handling; true when the key was taken.
    // `target` is the control the key goes to.
    bool TntFormShortCut(QWidget* target, QKeyEvent* event);

    void BuildToolbar();
    // Places the toolbar buttons for the toolbar's current width (right-aligned ones stay at the right edge).
    void PlaceToolbarButtons();
    // `panes` off: the panes keep the skin they were made with (the window's first skinning).
    void ApplySkin(bool panes = true);
    // The "UI Language" menu: one item per language file; choosing one translates the window
    // and the panes at once.
    void BuildLanguageMenu();
    void LanguageMenuClick(int languageId);
    QMenu* miLanguage = nullptr;

    // Back from the notification area or from a minimised state (tray click, hot key).
    void RestoreFromTray();
    // Minimising hides the window only when the setting is on and a tray exists to come back from.
    bool HidesWhenMinimized() const;
    // (Re)grabs the global hot key of the setting; a key another program holds is reported.
    void RegisterHotKey();
    // The program's own icon: the window's, the tray's and the application's.
    static QIcon ProgramIcon();
    QSystemTrayIcon* FTrayIcon = nullptr;
    std::unique_ptr<TKRGlobalHotKey> FHotKey;
    Qt::WindowStates FRestoreState = Qt::WindowNoState;

    // TKRViewHost
    void ViewActivated(TKorvandelView* view) override;
    void UpdateSyncButtons(int index, TKRListMode mode) override;
    void UpdateHistoryButtons(TKorvandelView* view, const QString& backHint, bool canBack,
                              const QString& forwardHint, bool canForward) override;
    void ShowNotice(TKorvandelView* view, const QString& text) override;
    void ShowFolderError(TKorvandelView* view, const QString& path, DWORD code) override;
    void PathAndStatusChanged(TKorvandelView* view) override;
    void CommandLine() override { miCommandLineClick(); }
    void ShowShellPopup(TKorvandelView* view, const QPoint& globalPos) override;
    void ShowFolderShellPopup(TKorvandelView* view, const QString& path, const QPoint& globalPos) override;
    void SelectionChanged(TKorvandelView* view) override;
    void MinimizeApplication() override { showMinimized(); }
    void CloseMainWindow() override { close(); }
    void RepaintMenuBar() override;
    void ShowMainPopup(TKorvandelView* view, const QPoint& globalPos) override;
    void SetShortcutsOff(bool off) override { FShortcutsOff = off; }
    void AskPassword(TKorvandelView* view, const QString& name, QString& password, bool& cancel) override;
    void ShowArchiveError(TKorvandelView* view, const QString& text) override;
    void OpenArchiveEntry(TKorvandelView* view, const QString& innerPath) override;

    // Archive commands (formMainArchiveCmds): extract modes 0-3 by the item's Tag; add to an
    // archive (move with Tag 1).
    void miArcExtractClick(int tag);
    void miArcAddToArchiveClick(int tag);
    // The archive menu's items that work only from a local pane are disabled in an archive pane.
    void pmArchivePopup();
    std::unique_ptr<TKRArchiveCommands> FArchiveCmds;
    // FTP and SFTP commands (formMainFTP): sites, remote panes, transfers.
    bool DisconnectFTP(TKRFileListAdapter* adapter) override;
    void CreateFTPCommands();
    // The remote case of a pane command; false when the command is not a remote one.
    bool RunRemoteCommand(int id);
    // Whether a command has a remote case now; on says whether it can run.
    bool RemoteCommandState(int id, bool& on) const;
    // FTP Download, Upload and Disconnect follow the panes.
    void UpdateFTPMenuStates();
    QString RemoteSiteName(const TKorvandelView* view) const override;
    bool QuickConnectFTP(TKorvandelView* view, const QString& address) override;
    QStringList RemoteFolderNames(TKorvandelView* view, const QString& path) override;
    bool RemoteTabSite(const TKorvandelView* view, TKRRemoteTabSite& site) const override;
    // The active pane's file mask, typed into the input box ("*.txt;a??.doc").
    void miFilterCustomClick();
    void miNetworkClick();
    bool ConnectRemoteTab(TKorvandelView* view, const TKRRemoteTabSite& site, std::function<void()> failed) override;
    std::unique_ptr<TKRFTPCommands> FFTPCmds;
    void CopyMoveFiles(TKorvandelView* view, const QStringList& files, const QString& dest, bool move) override;
    bool ConfirmDrop(TKorvandelView* view, int count, bool move) override;
    QString UserDataDir() const override { return FUserDataDir; }
    // The edited options to the window and both panes; the ini file and the colour file are
    // written at once, and the single-instance lock is taken or let go (formMainWindow).
    void ApplySettings(TKRFileColorMap* colors);
    // One box naming each settings file that could not be written and why; none when all were.
    void ReportUnsavedFiles(const QList<TKRFileError>& failed);
    bool HoldsSingleInstanceLock() const { return FRunOnceLock != nullptr; }

    // Clipboard commands (formMainClipboard): the active pane's selection cut or copied, the
    // clipboard's files pasted into it (as links with asShortcut).
    void EditCopyToClipboard(bool cut);
    void EditPaste(bool asShortcut);
    // Paste is enabled while the clipboard holds files.
    void UpdatePasteItems();
    bool RunClipboardCommand(const QString& name);
    std::unique_ptr<TKRDropFileSource> FDropSource;

    // Members read by the panes and the other command handlers.
    QString FUserDataDir;
    QString FProgramDir;
    TKorvandelView* FActiveView = nullptr;
    bool FShortcutsOff = false;
    int FViewCount = 0;
    std::array<TKorvandelView*, 2> FViews{nullptr, nullptr};
    QString FLastDestination;
    QString FLastFindText;
    QString FFunctionBarText;
    int FHotMenuIndex = -1;
    QPointer<TKRToolButton> FToolbarBackButton;
    QPointer<TKRToolButton> FToolbarForwardButton;
    std::unique_ptr<TKROperations> FOperations;
    std::unique_ptr<TKRShortCutList> FShortCutList;
    std::unique_ptr<TKRToolBar> FToolBar;
    std::unique_ptr<TKRWorkingFileList> FWorkingList;
    std::unique_ptr<TKRSelectedFiles> FLastSelection;
    QStringList FTempListFiles;

    // Designed controls.
    TKRMainMenuBar* tbMainMenu = nullptr;
    TKRPaintPanel* pToolbar = nullptr;
    QLabel* lQuickSearch = nullptr;
    QWidget* pClient = nullptr; // holds the panes, the vertical bar and the splitter
    TKRPaintPanel* pVertBar = nullptr;
    TKRDragBar* iVertThumb = nullptr;
    TKRDragBar* VertSplitter = nullptr;
    TKRPaintPanel* pBottom = nullptr;
    TKRButtonBar* bbFunctions = nullptr;
    TKRPngButton* bSyncPathToRight = nullptr;
    TKRPngButton* bSyncPathToLeft = nullptr;
    TKRPngButton* bSelectAll = nullptr;
    TKRPngButton* bClearSelection = nullptr;
    TKRPngButton* bCopyToRight = nullptr;
    TKRPngButton* bCopyToLeft = nullptr;
    TKRPngButton* bSort = nullptr;
    TKRPngButton* bColCount = nullptr;
    // The nine main menus in menu-bar order, then the other popups.
    std::array<QMenu*, 9> FMainMenus{};
    QMenu* pmVertBar = nullptr;
    QMenu* pmToolBar = nullptr;
    QMenu* pmFavorites = nullptr;
    QMenu* pmSort = nullptr;
    QMenu* pmColCount = nullptr;
    QMenu* miSkin = nullptr;
    QMenu* pmMain = nullptr; // the list's item popup
    QPoint FMainPopupPos;    // where pmMain was last opened (its Desktop Menu opens there)

    // Copy, move and delete (formMainFileOps): files null takes the pane's selection.
    void CopyMoveFiles(int paneIndex, const QStringList* files, const QString& dest, bool move);
    void DeleteFiles(int paneIndex, const QStringList* files, int mode, int extraFlags, bool confirm);
    void RecycleBinButtonClick();
    // The destination question with the other pane's folder proposed; empty when cancelled.
    QString SelectDestination(const QString& caption);
    std::unique_ptr<TKRFileOpDialogs> FOpDialogs; // answers the operations' questions; outlives them
    std::unique_ptr<TKRFileOpCommands> FFileOps;
    std::unique_ptr<TKRRenameCommands> FRenameCmds; // Rename, Advanced Rename, Change Attributes (formMainRename)

    // Tool commands (formMainTools.cpp). Each does nothing when its pane or item does not fit.
    void miSplitFileClick();
    void miJoinFileClick();
    void miCompareFolderClick();
    void ChecksumClick(int kind);
    void miCleanupDiskClick();
    void CheckForUpdate(bool silent);
    void UpdateCheckDone(bool silent, bool updateAvailable);
    // A page below the maker's web site (a setting), in the desktop's browser.
    void OpenWebPage(const QString& path);
    QPushButton* tbNewUpdateAvailable = nullptr;
    // Tests answer the tools' dialogs and questions here (unset: the windows are shown).
    std::function<bool(TfFileSplit&)> AskSplit;
    std::function<bool(TfFileJoin&)> AskJoin;
    std::function<void(QDialog*)> ShowToolDialog;
    std::function<bool(const QString& caption, const QString& text)> AskYesNoHook;
    std::function<void(const QString& caption, const QString& text)> ToolMessageHook;

    // Selection and find commands (formMainSelect): on the active pane's list; nothing without one.
    void miSelectAllClick();
    void bSelectAllClick();
    void miInvertSelectionClick();
    void miSelectSameExtClick();
    void miSelectSameNameClick();
    // tag 1 selects by the masks typed, 0 deselects.
    void miAdvSelectionClick(int tag);
    void miRestoreLastSelClick();
    void miFindClick();
    void miFindNextClick();
    // Save File List: the selection (everything when nothing is marked) into a list file; a
    // saved selection of the user's is kept as the last selection and unmarked.
    void miSaveListClick();
    // Tests answer the dialog here (unset: it is shown).
    std::function<void(TfSaveList&)> PrepareSaveList;
    // Small commands (formMainSmall).  Open with Parameters: a local file started with the
    // arguments typed (macros filled in, as a list); a folder entered here and, when it is
    // there too, in the other pane.
    void miParameterOpenClick();
    // What is this file?: the focused local file's type, MIME type and the application the
    // desktop opens it with.
    void miFileInfoClick();
    static QString FileTypeInfo(const QString& path);
    // Email: the contact address (a setting) onto the clipboard.
    void miEmailClick();

    // The view menus (formMainView): the active pane's list style (tag 0-3), column count
    // (0 auto, 1-6), sort order (0-6; the order in force again flips the direction) and
    // direction; each is kept in the pane's settings at once.
    void ListStyleClick(int tag);
    void miColCountClick(int tag);
    void miSortByClick(int tag);
    void miSortDescendClick();
    void StoreViewSettings(TKorvandelView* v);
    // Ticks the style, column and sort items (shared by the View menu and the vertical bar's drop-downs).
    void TickViewItems();
    // System commands (formMainSystem.cpp). Each does nothing when its pane does not fit.
    void miCommandLineClick();
    // What the command line does with one line on the active pane (no box asked); whether it
    // ran (a program started, a folder entered, an address opened).
    bool RunCommandLine(const QString& line);
    void CommandCandidateClick(QAction* item);
    void miAboutClick();
    void miPropertiesClick();
    void ShowProperties(const QString& folder, const QStringList& names);
    void mipOpenWithClick();
    void miCreateEmptyFileClick();
    void miCreateShortcutClick(int tag);
    void miOpenAllSelectedFilesClick();
    void miToTempClick();
    void miEmptyTempClick();
    void miRecycleBinClick();
    void miEmptyRecycleBinClick();
    // The user's trash folders' parts (files/ and info/): the home trash's and those of the
    // drives' and the other mounts' top folders, wherever the program trashes to.
    QStringList TrashFolderParts() const;
    void RestoreFromTrash(TKorvandelView* view, const QStringList& paths);
    // Whether the pane's chosen entries all lie in a trash (and can be put back).
    bool ChosenAreTrashed(TKorvandelView* view, QStringList* paths = nullptr);
    QMenu* pmTemp = nullptr; // the remembered programs of one name, or the trash folders to open
    // Tests answer or watch these (unset: the windows are shown, the programs started).
    std::function<bool(QString& line)> AskCommandLine;
    std::function<bool(const QString& program, const QStringList& arguments, const QString& folder)> StartProgramHook;
    std::function<void(QMenu*)> PopupTempMenu;
    // Stands in for TrashFolderParts (a test keeps to its own trash, never the machine's).
    std::function<QStringList()> TrashFoldersHook;
    std::function<void(QMenu*)> PopupShellMenu;
    std::function<void(TfProperties*)> ShowPropertiesHook;
    std::function<void(TfAbout*)> ShowAboutHook;
    std::function<QString(const QString& mimeType)> ChooseApplication;
    std::function<bool(const QString& appId, const QStringList& paths)> LaunchApplicationHook;
    // Favorites and work folders (formMainFavorites.cpp).  The favorites file is written at
    // once after Add and Organize; a work folder is a local folder.
    void RebuildFavoritesMenu(bool force);
    // The active pane to a favorite; a folder that is gone is said so.
    void FavoriteItemClick(int slot);
    // The favorites menu under the first toolbar button of the command, else at the mouse.
    void FavoritesCommand();
    void miAddToFavoritesClick();
    void miOrgFavoritesClick();
    QAction* AddToFavoritesAction() const override;
    QAction* OrganizeFavoritesAction() const override;
    // Set Work Folder n asks before it replaces a set one; Go to Work Folder n says when the
    // folder is not there (its drive unmounted).
    void SetWorkFolderClick(int index);
    void GoToWorkFolderClick(int index);
    // The five buttons of the vertical bar (made, and their images loaded, with reload).
    void UpdateWorkFolderButtons(bool reload);
    void WorkFolderButtonClick(int index);
    void WorkFolderButtonRightUp(int index);
    std::array<TKRPngButton*, 5> FWorkFolderButtons{};
    // Tests: a menu that would pop up, and the organize dialog's work on the favorites (true: saved).
    std::function<void(QMenu*, const QPoint&)> PopupHook;
    std::function<bool(TKRFolderFavorites&)> OrganizeHook;

    // A designed menu item by its object name ("miRefresh"); null when there is none.
    QAction* MenuItem(const QString& name) const;
    // Menu handlers that more than one place reaches.
    void miExitClick();
    void miDualViewClick();
    void miVertToolbarClick();
    void miToolbarClick();
    void miFunctionBarClick();
    void GoToSpecialFolder(int kind);
    void ExchangePaths();
    void SyncPath(bool toRight);
    void EqualizeWidths(int tag);

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // A move of the normal window writes its position into the settings at once.
    void moveEvent(QMoveEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void CreateControls();
    void CreateMenus();
    void CreateFileOps();
    void CreateRenameCommands();
    void CreateArchiveCommands();
    void CreateSystemCommands();
    bool StartCommandProgram(const QString& program, const QStringList& arguments, const QString& folder);
    bool SendRawFtpCommand(TKorvandelView* view, const QString& line);
    bool AskSystemYesNo(const QString& caption, const QString& text);
    TKorvandelView* LocalViewForOperations() const;
    QMenu* TempMenu();    // pmTemp, made when missing, emptied
    void ShowTempMenu();  // pmTemp below the toolbar, its first item active
    void DeleteAlreadyAsked(TKorvandelView* view, const QStringList& entries, int flags, std::function<void(bool aborted)> done = {});
    QStringList ChosenPaths(TKorvandelView* view, bool namesOnly);
    TKRShellMenuVerbs ShellMenuVerbs(TKorvandelView* view, const QStringList& paths, bool driveAlone);
    void CreateFavoritesMenu();
    void NoteFavoritesLoad();
    void SaveFavorites();
    void LayoutWorkFolderButtons();
    void HookClipboardCommands();
public:
    // Hands the changed drive list to every pane.
    void RefreshDriveLists();
private:
    void LayoutClient();
    void SetVertBarVisible(bool visible);
    void Shutdown();
    void SaveExitState();
    void StopWorkers();
    void DeleteTempListFiles();
    void PlaceWindow();
    void BuildSkinMenu();
    void ApplyMenuStyle(QMenu* menu);
    void MainMenuPopup(QMenu* menu);
    void MainMenuHidden(QMenu* menu);
    void ViewMenuPopup();
    void FolderMenuPopup();
    void ToolbarButtonClick(TKRToolButton* button);
    void FillToolbarMenu(QMenu* menu, TKRToolButton* button);
    void FunctionBarClick(int index);
    // Whether the key dispatch may take keys now: a pane's list or tree has the focus.
    bool KeyTargetFocused(QWidget* target) const;
    QAction* FindMenuShortcut(TShortCut key) const;
    void ReportStartUpProblems();
    // An unknown command name, or one not built yet, is reported once per name.
    void ReportUnavailableCommand(const QString& name);
    void OpenWithExternalProgram(bool edit);
    void NewFolder();
    // The chosen entries' full paths (0), names (1) or folders (2) as text on the clipboard.
    void CopyPathToClipboard(int tag);
    QSet<QString> FReportedCommands;

    bool FQuitAtStart = false;
    bool FShownOnce = false;
    // While the window is made (and first shown) the states of the commands' controls are set
    // once, at the end, not again by each step that changes what they depend on.
    bool FHoldCommandStates = false;
    std::vector<std::function<void()>> FAfterFirstPaint;
    bool FFinishQueued = false;
    QSize FKnownSize; // the size of the last resize, so that a move can tell it came alone
    bool FShuttingDown = false;
    bool FDone = false;
    bool FCommandStatesPending = false;
    bool FClipboardHasFiles = false;
    int FHintMode = 0;
    int FPane1Width = 0;
    int FDragStartWidth = 0;
    TCommandLineOptions FOptions;
    std::array<QString, 2> FStartFolders; // the command line's, while the panes are first made
    QStringList FStartUpProblems;
    QStringList FStartFolderNotes; // start folders passed over: nothing of the settings is amiss
    // The fonts looked up on a worker at the start; the window lets the lookup go or waits for
    // it when it goes itself (the font database lives no longer than the application object).
    struct TFontWarmUp;
    std::shared_ptr<TFontWarmUp> FFontWarmUp;
    std::unique_ptr<QLockFile> FRunOnceLock;
    Nwyrcore::TMessageTrap FMessageTrap;
    std::unique_ptr<TKRMenuStyle> FMenuStyle;
    QImage FToolbarBackground;
    TColor FToolbarTextColor = 0xC0C0C0; // the skin's toolbar text, for captions shown on it
public:
    // The skin's three strips of the work-folder buttons (no folder set, set, under the
    // mouse), 16 x 16 cells; the buttons cut their pictures from them.
    std::array<QImage, 3> FWorkFolderStrips;
private:
    QTimer* FUpdateTimer = nullptr;
    // A split or join runs on a worker while the window waits; closing cancels it first.
    bool RunSplitterJob(TKRFileSplitter& s, const QString& caption);
    bool AskToolYesNo(const QString& caption, const QString& text);
    void ShowToolMessage(const QString& caption, const QString& text, bool error);
    std::atomic<bool>* FToolCancel = nullptr;
    QString FSplitBase; // the running split's destination base; empty for a join
};
