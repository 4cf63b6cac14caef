// One file pane of the main window: a file list control showing one location (a local folder,
// the inside of an archive, a folder on a remote site), its content adapter, the change
// monitor of the shown folder and the back/forward history.  Main thread.
//
// The pane reaches the main window only through TKRViewHost, which the main window installs.
#pragma once

#include "controls/KRFileListView.h"
#include "controls/KRPaintPanel.h"
#include "panels/FolderReader.h"
#include "panels/ListAdapter.h"
#include "platform/Aside.h"
#include "platform/Win32.h"

#include <QFont>
#include <QHash>
#include <QPoint>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class TKRFileListView;
class TKRFileItem;
class TKRFileList;
class TKRSelectedFiles;
class TKRWorkingFileList;
class TKRStringHistory;
class TKorvandelView;
class TKRShellTreeView;
class QSplitter;
class TKRDropFileTarget;
class TKRTabSet;
class TKRPathLabel;
class TKRImageButton;
class TKRLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QSplitter;
class QPushButton;
struct TKRPathMenuEntry;
class TKorvandelSetting;
class TKRFileColorMap;
class TKRFileSkin;
struct TKRFontSetting;
class QPainter;
class TKRDropFileSource;
class TKRArchiveSource;
class TKRCalcFolderSize;
struct TKRFolderSize;
namespace Krshellchangenotify { class TKRShellChangeNotify; }
using Krshellchangenotify::TKRShellChangeNotify;

enum TKRLocationKind { lkLocal = 0, lkArchive = 1, lkFTP = 2 };

// What a tab on a remote site needs to connect again (kept in memory only: the password is
// never written into the tab file).
struct TKRRemoteTabSite {
    QString Host;
    int Port = 21;
    QString User;
    QString Pass;
    bool Passive = true;
    QString ServerType;
    QString RemoteDir;
};

// What a pane asks of the window that holds it.  Every operation has a harmless default so
// that a pane also works on its own (tests, demos).
class TKRViewHost {
public:
    virtual ~TKRViewHost() = default;
    // Escape in a list, as the "esckey" setting chooses.
    virtual void MinimizeApplication() {}
    virtual void CloseMainWindow() {}
    // The list's main popup menu at a point in screen coordinates.
    virtual void ShowMainPopup(TKorvandelView*, const QPoint& /*globalPos*/) {}
    // The desktop's menu of the list's items (Open, Open With, the program's verbs).
    virtual void ShowShellPopup(TKorvandelView*, const QPoint& /*globalPos*/) {}
    // The same for one folder of the pane's folder tree.
    virtual void ShowFolderShellPopup(TKorvandelView*, const QString& /*path*/, const QPoint& /*globalPos*/) {}
    // The menu bar shows the active list's quick-search state: it is repainted on changes.
    virtual void RepaintMenuBar() {}
    // The pane's list got the focus: it is the active pane now.
    virtual void ViewActivated(TKorvandelView*) {}
    // The pane switched its kind of location (enables the synchronise buttons).
    virtual void UpdateSyncButtons(int /*index*/, TKRListMode /*mode*/) {}
    // The history moved: hints and states of the window's Back and Forward buttons.
    virtual void UpdateHistoryButtons(TKorvandelView*, const QString& /*backHint*/, bool /*canBack*/,
                                      const QString& /*forwardHint*/, bool /*canForward*/) {}
    // Leaving a remote site: false keeps the pane there (a transfer still runs).
    virtual bool DisconnectFTP(TKRFileListAdapter*) { return true; }
    // A short notice for the user (the fading on-screen message).
    virtual void ShowNotice(TKorvandelView*, const QString& /*text*/) {}
    // A folder could not be opened: the system's reason.
    virtual void ShowFolderError(TKorvandelView*, const QString& /*path*/, DWORD /*code*/) {}
    // The pane's path or status changed (the window's title, the toolbar, the tabs).
    virtual void PathAndStatusChanged(TKorvandelView*) {}
    // The pane's focused entry or its marks changed (what the commands would act on).
    virtual void SelectionChanged(TKorvandelView*) {}
    // Function keys of the list: slot 0-6 is F2-F8, 7-17 Ctrl+F1-Ctrl+F11.
    virtual void RunFunctionKey(int /*slot*/) {}
    // The function bar's hint while Alt (1) or Ctrl (2) is held; 0 back to the key captions.
    virtual void ShowKeyHint(int /*mode*/) {}
    // Runs a command string of the window (internal when forced or written "#Name").
    virtual void ExecuteCommand(const QString& /*command*/, bool /*forceInternal*/) {}
    // Opens the window's command-line box.
    virtual void CommandLine() {}
    // An archive needs a password to be read: the typed one, or cancel.
    virtual void AskPassword(TKorvandelView*, const QString& /*name*/, QString& /*password*/, bool& cancel) { cancel = true; }
    // An archive could not be read, or some of it was not extracted: the reason.
    virtual void ShowArchiveError(TKorvandelView*, const QString& /*text*/) {}
    // Enter on a file inside an archive: the window extracts it and opens the copy.
    virtual void OpenArchiveEntry(TKorvandelView*, const QString& /*innerPath*/) {}
    // The address edit has the focus: the window's key bindings stand aside meanwhile.
    virtual void SetShortcutsOff(bool /*off*/) {}
    // Files dropped or pasted on a pane: copy or move them into dest (in the background).
    virtual void CopyMoveFiles(TKorvandelView*, const QStringList& /*files*/, const QString& /*dest*/, bool /*move*/) {}
    // The question before a drop copies or moves `count` items; true goes ahead.
    virtual bool ConfirmDrop(TKorvandelView*, int /*count*/, bool /*move*/) { return true; }
    // The user-data folder (where korvandel.col lives); empty: none.
    virtual QString UserDataDir() const { return QString(); }
    // The host of the remote site a pane shows (the address bar's first level).
    virtual QString RemoteSiteName(const TKorvandelView*) const { return QString(); }
    // An "ftp://" address typed into the address bar; false when no FTP client takes it.
    virtual bool QuickConnectFTP(TKorvandelView*, const QString& /*address*/) { return false; }
    // The site a pane shows, for its tab; false when the pane is on none.
    virtual bool RemoteTabSite(const TKorvandelView*, TKRRemoteTabSite&) const { return false; }
    // Connects the pane to a remote tab's site in its folder; false when that fails.
    // Begins connecting a pane to a tab's site (false: it cannot begin); `failed` runs when the
    // connection fails later.
    virtual bool ConnectRemoteTab(TKorvandelView*, const TKRRemoteTabSite&, std::function<void()> /*failed*/) { return false; }
    // The sub-folder names of a folder on the pane's remote site (the path label's drop-down).
    virtual QStringList RemoteFolderNames(TKorvandelView*, const QString& /*remotePath*/) { return {}; }
    // The favorites commands of the address-bar menu (add, organise): null while not built.
    virtual QAction* AddToFavoritesAction() const { return nullptr; }
    virtual QAction* OrganizeFavoritesAction() const { return nullptr; }
    // A pop-up menu at a screen point, run until it closes; tests answer it themselves.
    virtual void PopupMenu(TKorvandelView*, QMenu* menu, const QPoint& globalPos);
};

// The colour of frame ring `ring` (0 the innermost) of a pane: the frame colour mixed with the
// panel colour, more of the panel colour outwards and while the pane has no focus.
TColor FrameRingColor(TColor panel, TColor frame, int ring, bool focused);
// The list font of a font setting: the named family when installed, else the desktop's.
QFont ListFontOf(const TKRFontSetting& f);
// Where a pane starts: its start folder when that is on and exists, else its last folder,
// else the home folder.
QString StartFolderOf(const TKorvandelSetting& s, int index);
// What a tab's value opens: the value, or the nearest existing folder above it (an archive tab
// whose inner folder is gone opens the archive's folder); empty when nothing exists.
QString TabTargetOf(const QString& value);

// The texts of the pane's information bars.  `sub` is the skin colour of the numbers.
QString FolderInfoText(int folders, int files, quint64 bytes, TColor sub);
QString DiskFreeText(quint64 free, TColor sub);
QString DiskLongText(quint64 free, quint64 total);
// Empty with nothing selected; "+" after the bytes when a folder is among them.
QString SelectionInfoText(int count, quint64 bytes, bool withFolder);
// The first line of the file-information bar for an item of `list` (drive entries get their
// drive's line); names and comments are escaped so they never draw as markup.
QString FileInfoLine(const TKRFileItem* item, bool remote);
// A number with thousands separators and no decimals.
QString ThousandsText(quint64 n);
// Caption of history entry i in the history menu: "&0." to "&9.", then letters from "&K.".
QString HistoryCaption(int i, const QString& entry);
// Caption of a drive in the address bar's drive list.
QString DriveMenuCaption(const QString& name, const QString& root);

// What decides the effect a drop on a pane proposes.
struct TKRDropProposal {
    bool RightDrag = false;    // the menu decides later: the offered effects stay
    bool LocalPane = true;     // only a local folder takes drops
    bool MixedFolders = false; // the files come from more than one folder
    bool SameDrive = false;    // the files' folder lies on the target folder's drive
    QString SourceFolder;      // the folder of the first file
    QString DropPath;          // where the drop would go now
    unsigned Shift = 0;        // ssShift, ssCtrl
    DWORD Allowed = 0;         // the effects the source offers
    int Y = 0;                 // the point, for the scroll bands
    int ClientHeight = 0;
    bool ScrollBands = true;   // a list scrolls; a bar does not
};
// The proposed effect, with DROPEFFECT_SCROLL in the bands at the top and bottom.
DWORD ProposeDropEffect(const TKRDropProposal& p);

class TKorvandelView : public TKRPaintPanel {
    Q_OBJECT
public:
    explicit TKorvandelView(QWidget* parent, TKRViewHost* host = nullptr);
    ~TKorvandelView() override;

    // Applies the settings, shows the pane.  Called once, after FIndex and FWorkingList are set.
    void Initialize();
    // The settings of this pane to the list, the adapter and the start folder (initial); later
    // calls take the edited colour map and re-list (ViewSettings.cpp).
    void ApplySettings(TKorvandelSetting* settings, TKRFileColorMap* colors, bool initial);
    void ApplySkin(TKRFileSkin* skin, bool initial);
    // The location frame in the client panel's padding.
    void PaintFrame(QPainter* p, const QRect& r);
    TColor FListColor = 0;

    TKRLocationKind LocationKind() const;
    // Fills the working list with full paths (names with namesOnly) of the selected items, or of
    // the focused file or folder when nothing is selected (or focusedOnly).  With nothing
    // selected or focused the working list is emptied and 0 returned.
    int FillWorkingFileList(TKRWorkingFileList* list, bool focusedOnly, bool namesOnly, bool withItems);
    // Re-lists the current folder, keeping the focus, the selection and computed folder sizes
    // by name as asked.
    void RefreshList(bool keepFocus, bool keepSelection, const QString& focusName = QString());
    // Opens a local folder.  The folder is checked and read on a worker while the old list
    // stays and answers (the reading sign, Escape and Cancel stop it); true once the move has
    // begun or is made.  A folder that cannot be entered goes to `failed` (null: said so,
    // unless it does not exist) and leaves the pane as it was; `focus` names the entry focused
    // when the folder arrives.
    bool GoToFolder(const QString& path, std::function<void(DWORD error)> failed = {}, const QString& focus = QString());
    // Stops the local read the pane waits for (a move, an enter or a refresh): the pane stays
    // as it is.
    void StopLocalRead();
    // Moves to a local folder at once (path, history, change monitor) and reads it on a worker:
    // the pane shows the folder's name now and its entries when they arrive.  False when the
    // folder cannot be entered.
    bool GoToFolderInBackground(const QString& path);
    // Enters a folder of the shown local folder (a name, ".." included) once a worker has read
    // it: until then the pane stays where it is and its list answers input.  A folder that
    // cannot be read is reported and the pane stays.  False when the pane shows no local
    // folder (the caller enters it at once).
    bool EnterInBackground(const QString& name);
    // A folder read on a worker has not arrived yet (a background start, enter or refresh).
    bool IsReading() const { return FReadTicket != 0; }
    // A move to another folder, or into an archive, waits for its read: the pane still shows
    // where it was.
    bool IsMoving() const;
    bool GoToFavorite(int slot);
    void GoBack();
    void GoForward();
    void UpdatePathAndStatus();

    // The path a name of the shown folder has (joined with "/"); inside an archive the inner path.
    QString FullPathOf(const QString& name) const;
    // The location as the user reads it: the folder, or the archive's path followed by the
    // inner folder.
    QString DisplayPath() const;

    // The archive mode's source (null when no archive layer provides one).
    TKRArchiveSource* ArchiveSource() const;
    // Shows the inside of an archive file at its root; false when the file is no archive the
    // pane can open (it is then opened like any file).  An archive that cannot be read leaves
    // the pane where it was.
    bool EnterArchive(const QString& path);
    // Back to the folder that holds the archive, with the archive file focused.
    void LeaveArchive();
    // One level up: at an archive's root out to the folder that holds it, else the adapter's
    // parent (nothing at a root).
    void GoToParent();

    // List event handlers (ViewListEvents.cpp).
    // Opens an item: a folder is entered, a file opened, a drive entry gone to.
    void ExecuteItem(TKRFileItem* item);
    void ListKeyDown(TKRCustomFileListView* sender, WORD& key, TShiftState shift);
    void ListKeyUp(TKRCustomFileListView* sender, WORD& key, TShiftState shift);
    void ListEnter(TKRCustomFileListView* sender);
    void ListExit(TKRCustomFileListView* sender);
    void ListSearchChange(TKRCustomFileListView* sender);
    // mousePos in list client coordinates; (-1, -1) when the menu was asked for by a key.
    void ListContextPopup(TKRCustomFileListView* sender, QPoint mousePos, bool& handled);
    void ListMouseDown(TKRCustomFileListView* sender, TMouseButton button, TShiftState shift, int x, int y);
    void HeaderSortClick(TKRCustomFileListView* sender, TKRFileInfoField field);
    // Shows a drive in the file system: the folder last shown on it when that still exists,
    // else its root.  False when the pane could not move there.
    bool GoToDrive(const QString& root);
    // Hints and states of the window's Back and Forward buttons for this pane's history.
    void UpdateHistoryButtons();

    // How files are opened (file, working folder) and sounds played (an empty file stops the
    // one playing; false when no player could start).  Tests replace them.
    std::function<bool(const QString& file, const QString& folder)> FExecuteFile;
    std::function<bool(const QString& file)> FPlaySound;

    // Drop and paste (ViewDrop.cpp).  Copy and move go to the host; links are made here.
    // Nothing when destFolder is gone; files that vanished meanwhile are left out with a notice.
    // A folder may sit on a mount that does not answer: with aside (every drop with the mouse,
    // and a paste into a node of the folder tree) it and the files are checked, and links
    // made, on a worker, and the drop goes on when the check answers; returns at once.
    void ExecuteDrop(DWORD effect, const QString& destFolder, bool noConfirm, bool aside = false);
    // Called on a worker with a drop's folder before the worker checks it (whether it is a
    // folder, before a drop or for a tab's folder under a drag): lets a test stand in for a
    // folder that does not answer.
    std::function<void(const QString& folder)> BeforeDropCheck;
    // Paste of the clipboard's files into the shown folder, or into folder when given (a node
    // of the folder tree, checked on a worker as above), as links with asShortcut; the effect
    // used, 0 when nothing was pasted.
    int PasteFromClipboard(bool asShortcut, const QString& folder = QString());
    void DropEnter(unsigned shift, QPoint& point, DWORD& effect);
    void DropDragOver(unsigned shift, QPoint& point, DWORD& effect);
    void DropGetEffect(unsigned shift, QPoint& point, DWORD& effect);
    void DropLeave();
    void DropDrop(unsigned shift, QPoint& point, DWORD& effect);
    void ListMouseMove(TShiftState shift, int x, int y);
    // The picture under the cursor while files are dragged out of the list.
    static QImage BuildDragImage(TKRCustomFileListView* list, const QStringList& files);
    // Whether two folders lie on one drive (same device); tests replace it.  Called on a
    // worker.
    std::function<bool(const QString& a, const QString& b)> FSameDrive;
    // Whether every check the current drag asked of a worker has answered: its effects are then
    // no longer guesses.
    bool DragChecksAnswered() const { return FAsideSeen.size() == FAsideAsked.size(); }

    std::unique_ptr<TKRDropFileTarget> FDropTarget;
    // Drops on the tab bar and the drive bar: into the folder of the tab or the root of the
    // drive button under the point, by the list's effect rules.  Null while the bar is hidden.
    std::unique_ptr<TKRDropFileTarget> FTabDropTarget;
    std::unique_ptr<TKRDropFileTarget> FDriveDropTarget;
    // The folder a point of the tab bar or the drive bar stands for; empty: none.  A tab's
    // folder is checked aside: until the check answers, the tab takes the drag.
    QString TabDropFolder(QPoint point);
    QString DriveDropFolder(QPoint point);

    // The folder tree at the left of the list (Show Folders): made or removed.  It follows the
    // pane's folder, opens the folder chosen in it, takes drops on its nodes by the list's
    // rules, and waits hidden while the pane shows a remote site.
    void ShowFolderTree(bool show);
    // The tree selects the pane's folder (without navigating) and takes its hidden option.
    void SyncFolderTree();
    // The tree takes the list's background and text colours and its font.
    void ApplyTreeColors();
    // A folder was renamed (oldPath to newPath, full paths): the tree's nodes take the new
    // name, a pane showing that folder or one below it follows it, one showing its parent
    // lists it anew.
    void FolderRenamed(const QString& oldPath, const QString& newPath);
    // The pane re-lists its folder: the tree reads its selected node again, with the listed
    // folders below it (off the main thread); a node whose folder went is taken out.
    void RefreshFolderTree();
    // Items were made, deleted, copied or moved (their paths and the folders holding them):
    // the tree's nodes of those folders are read again.
    void FolderTreeChanged(const QStringList& paths);
    TKRShellTreeView* FFolderTree = nullptr; // null while hidden
    TKRPaintPanel* FTreePanel = nullptr;     // holds the tree, its right pixel column the edge line
    QSplitter* FTreeSplitter = nullptr;
    // The tree panel's edge: a line in the skin's LFrameTree down its rightmost pixel column.
    static void TreePanelPaint(TKRPaintPanel* panel, QPainter* canvas, const QRect& rect);
    std::unique_ptr<TKRDropFileTarget> FTreeDropTarget;
    // The folder of the tree node under a point of its viewport (marked as the drop target).
    QString TreeDropFolder(QPoint point);
    std::unique_ptr<TKRDropFileSource> FDropSource;
    bool FRightDrag = false;
    bool FMixedSourceFolders = false;
    QString FDragSourceFolder;
    QString FDropPath;
    QPoint FDragStart{-1, -1};

    // Tabs (ViewTabs.cpp): the bar exists while the setting is on and shows with two tabs.
    void ShowTabBar(bool show);
    void ApplyTabSkin(TKRFileSkin* skin);
    void TabClick(int index);
    void TabClose(int index, bool& canClose);
    // The current tab follows the pane's folder.
    void UpdateCurrentTab();
    // The remote branch of the tabs: the current tab follows the site pane; a remote tab
    // connects again when chosen, and goes when it cannot.
    void UpdateRemoteTab(int index);
    void OpenRemoteTab(int index);
    // Site records of tabs by their value ("ftp://host/path"), while a tab holds that value.
    std::map<QString, TKRRemoteTabSite> FTabSites;
    // A tab for `path` (empty: NewTabPath(false)) appended and made current, which moves the
    // pane there; the bar shows from two tabs on.  Nothing while tabs are off.
    void NewTab(const QString& path = QString());
    // Where a new tab opens: the shown location; "/" on a remote site, and from the tab menu
    // also inside an archive.
    QString NewTabPath(bool fromTabMenu) const;
    // Closes a tab (-1: the current one) and shows the tab that is current then.  Nothing
    // while the bar is hidden.
    void CloseTab(int index);
    // Keeps only the tab at index (nothing when there is none); the bar hides.
    void CloseOtherTabs(int index);
    // The focused folder (the parent for "..") in a new tab.
    void OpenInNewTab();
    // The tab menu (New Tab, Close Tab, Close All Other Tabs) at a point of the tab bar;
    // (-1, -1) from the keyboard: the current tab.
    void TabContextPopup(QPoint point, bool& handled);
    QMenu* FTabMenu = nullptr;
    // Ctrl+Tab / Ctrl+Shift+Tab: the next or previous tab, which moves the pane.
    void CycleTab(bool backwards);
    // The tab lines (caption, TAB, folder) for the tab file; remote tabs are not kept there.
    QStringList TabLines() const;
    TKRTabSet* FTabSet = nullptr;
    // What a tab left behind keeps, so that coming back shows its list at once: the entries,
    // the focus, the scroll position and the marks.  Keyed by the tab's folder.
    struct TKRTabList {
        TKRFolderListing Listing;
        QString Focus;
        int Scroll = 0;
        QStringList Selected;
    };
    std::map<QString, TKRTabList> FTabLists;
    // Moves to a tab's folder, showing the list the tab kept when it has one, and keeps the
    // list it leaves for the tab it leaves.  False when the pane did not move.
    bool SwitchTabFolder(const QString& folder);


    // The drive list changed: the drive entries (and the pane's drive bar) follow it.
    void DrivesChanged();

    // Folder sizes (ViewFolderSize.cpp).  The calculator is made on first use; a result lands
    // in the entry of the shown folder it belongs to, a folder that could not be read through
    // is marked as such and reported.  A move to another folder stops the calculation.
    TKRCalcFolderSize* EnsureFolderSizeCalculator();
    void FolderSizeDone(const TKRFolderSize& result);
    // The sizes of the marked folders (or of the focused one) of a local pane, the marks
    // cleared; false when none is among them or a calculation already runs.
    bool CalculateSelectedFolderSizes();
    std::unique_ptr<TKRCalcFolderSize> FFolderSizeCalc;

    // Address bar (ViewAddressBar.cpp): a breadcrumb path with drop-down lists, an entry field
    // for typing an address, the history and refresh buttons.  All null while hidden.
    void ShowAddressBar(bool show);
    void ApplyAddressBarSkin(TKRFileSkin* skin);
    // Switches the bar to typing with the current path filled in.
    void EditAddress();
    // Leaves typing: the path label back, the list focused.
    void LeaveAddressEdit();
    // Enter in the entry field: opens what was typed (then leaves typing).
    void OpenTypedAddress(const QString& text);
    void PathLabelClick(const QString& path);
    void PathLabelGetDropDown(int index, const QString& path, std::vector<TKRPathMenuEntry>& list);
    // The drop-down of a level of a remote site's path: its sub-folders from the server.
    void RemoteDropDown(const QString& path, const QIcon& folderIcon, std::vector<TKRPathMenuEntry>& list);
    void PathLabelMouseDown(Qt::MouseButton button, int x, int y);
    void RefreshButtonClick();
    void HistoryMenuPopup();
    // The address-bar menu (copy and edit the address, the favorites) at a screen point.
    void ShowAddressBarMenu(const QPoint& globalPos);
    void FillAddressBarMenu(QMenu* menu);
    TKRPaintPanel* FAddressBar = nullptr;
    TKRPathLabel* FPathLabel = nullptr;
    QLineEdit* FPathEdit = nullptr;
    TKRImageButton* FHistoryButton = nullptr;
    TKRImageButton* FRefreshButton = nullptr;
    QMenu* FHistoryMenu = nullptr;
    QMenu* FAddressBarMenu = nullptr;

    // The optional bars (ViewBars.cpp).  Each exists only while shown.
    void ShowDriveBar(bool show);
    void ApplyDriveBarSkin(TKRFileSkin* skin);
    void UpdateDriveButtons();
    void DriveButtonClick(TKRImageButton* button);
    void ShowFolderInfoBar(bool show);
    void ApplyFolderInfoSkin(TKRFileSkin* skin);
    void UpdateFolderInfo();
    void UpdateDiskInfo();
    void UpdateSelectionInfo();
    void ShowFileInfoBar(bool show, bool twoLines);
    void ApplyFileInfoSkin(TKRFileSkin* skin);
    void UpdateFileInfo(TKRFileItem* item);
    void ShowFtpLog(bool show);
    // The pane waits for a server (connecting, a folder being read, a command): the reading
    // sign and a Cancel button on the list, and Escape, call `cancel`; the list stays usable.
    void ShowRemoteWait(bool waiting, std::function<void()> cancel = {});
    QPushButton* RemoteCancelButton() const { return FRemoteCancel; }
    // The log's colours; an open log follows a skin change.
    void ApplyFtpLogSkin(TKRFileSkin* skin);
    // A line of the remote site's conversation, when the log is shown.
    void AddFtpLogLine(const QString& line);
    // The bars that exist, re-skinned.
    void ApplyBarSkins(TKRFileSkin* skin);
    // Texts that follow the language, re-read.
    void Retranslate();
    TKRPaintPanel* FDriveBar = nullptr;
    std::vector<TKRImageButton*> FDriveButtons;
    TKRPaintPanel* FFolderInfoBar = nullptr;
    TKRLabel* FLocationLabel = nullptr;
    TKRLabel* FHiddenLabel = nullptr;
    TKRLabel* FDiskNameLabel = nullptr;
    TKRLabel* FDiskFreeLabel = nullptr;
    TKRLabel* FSelectionLabel = nullptr;
    TKRPaintPanel* FFileInfoBar = nullptr;
    TKRLabel* FFileInfoLabel = nullptr;
    TKRLabel* FFileInfoLabel2 = nullptr;
    QListWidget* FFtpLog = nullptr;
    QPushButton* FRemoteCancel = nullptr; // made when first shown
    std::function<void()> FCancelRemote;
    bool FLocalWait = false; // the wait shown is a local read's (StopLocalRead cancels it)
    QSplitter* FFtpLogSplitter = nullptr;

    // Adapter event handlers.
    void PathChanging(const QString& oldPath, const QString& newPath, TKRPathChangeKind kind);
    void PathChanged(const QString& oldPath, const QString& newPath, TKRPathChangeKind kind);
    void ModeChanging(TKRListMode oldMode, TKRListMode newMode, bool& allow);
    void ListFilled(TKRFileListEnumerator* sender, TKRFileList* list);
    // Change monitor handler: re-lists, or leaves a folder that is gone.
    void FolderChanged();

    TKRFileListView* FListView = nullptr;
    std::unique_ptr<TKRFileListAdapter> FAdapter;
    std::unique_ptr<TKRShellChangeNotify> FChangeNotify;
    std::unique_ptr<TKRStringHistory> FHistory;
    std::unique_ptr<TKRSelectedFiles> FDraggedSelection;
    TKRPaintPanel* FClientPanel = nullptr;
    TKRWorkingFileList* FWorkingList = nullptr; // shared with the main window, not owned
    TKRViewHost* FHost;
    int FIndex = 0;
    // The folder the command line names for this pane: read at once in place of the usual
    // start folder (set before Initialize).
    QString FStartFolder;
    bool FHistoryTravel = false;

private:
    // Goes to a folder of the history (Back, Forward).
    void TravelTo(const QString& path);
    // A typed address that could not be opened: reported, and the field opened again with it.
    void TypedAddressFailed(const QString& path, DWORD error, const QString& typed);
    // Puts a bar into the client panel at its place: drive bar, address bar, folder
    // information, the list, file information.
    void PlaceInClient(QWidget* bar);
    void PlaceDiskLabels();
    void HookListEvents();
    void HookDropEvents();
    // Binds a drop target to a bar whose points stand for folders.  Its folders may not
    // answer: the checks of a drag and a drop onto them run on workers.
    void HookBarDrop(QWidget* bar, std::unique_ptr<TKRDropFileTarget>& target, QString (TKorvandelView::*folderAt)(QPoint));
    // A question about folders that may not answer, asked on a worker once per drag and key;
    // no answer until the worker's comes.
    std::optional<bool> AskAside(const QString& key, std::function<bool()> work);
    // FSameDrive asked aside; until it answers, whether the mount table puts both on one mount.
    bool SameDriveAside(const QString& a, const QString& b);
    QHash<QString, bool> FAsideSeen; // answers of this drag, by key
    QSet<QString> FAsideAsked;
    QStringList FBegunFiles; // the files BeginDrop last took
    // The drop state of a drag that enters one of the pane's targets.
    void BeginDrop(const QStringList& files, unsigned shift);
    // The right-button drop menu at a screen point; copies, moves or links the target's files.
    void RunDropMenu(TKRDropFileTarget* target, const QString& dest, const QPoint& globalPos);
    void ExecuteDropOf(TKRDropFileTarget* target, DWORD effect, const QString& destFolder, bool noConfirm, bool aside = false);
    // The drop once its folder is known to be one and the files that still exist are known
    // (links are made by then).
    void FinishDrop(DWORD effect, const QString& destFolder, const QStringList& files, qsizetype vanished, bool noConfirm);
    void OpenLocalFile(TKRFileItem* item);
    // The list's context menu at a client point; `explorerFirst` picks the shell menu first.
    void ShowListMenu(const QPoint& clientPos, bool explorerFirst);
    // The nearest folder at or above path that can be listed ("/" at the worst).
    QString NearestExistingFolder(const QString& path) const;
    // Moves the pane from a shown local folder that can no longer be listed to the nearest one above.
    void LeaveGoneFolder();
    void FocusName(const QString& name);
    // Starts reading the shown local folder on a worker; `refresh` keeps focus, selection,
    // scroll and folder sizes when it arrives (as RefreshList does), else the first entry is
    // focused.  False when the shown location is not a local folder.
    // A refresh keeps the entries that did not change (`keep`), unless the list changes meanwhile.
    bool ReadInBackground(bool refresh, bool keepFocus, bool keepSelection, const QString& focusName,
                          bool keep = true);
    // Swaps a refill in, keeping what RefreshList keeps.
    // With no listing the folder is read here and now.
    void SwapInRefill(TKRFolderListing* listing, bool keepFocus, bool keepSelection, const QString& focusName);
    void ReadingDone();

    std::unique_ptr<TKRViewHost> FOwnHost;
    quint64 FReadTicket = 0; // the background read whose result is awaited; 0: none
    bool FWatchWithRead = false;         // a move whose read sets up the change monitor's watch
    std::function<void()> FPendingWatch; // that set-up, until the read takes it
    quint64 FReadSerial = 0;
    quint64 FEnterTicket = 0; // the read of EnterInBackground, while it is FReadTicket
    // For the background move under way (set by its caller once it began, dropped when another
    // begins): what its failure does, and the entry focused when it arrives.
    std::function<void(DWORD)> FMoveFailed;
    QString FMoveFocus;
    bool FMoveTravel = false; // that move is the history's own (Back, Forward)
    void LocalWaitChanged(bool waiting);
    // GoToFolder without leaving a site first: the pane stays where it is until the folder is there.
    bool MoveToLocalFolder(const QString& path, std::function<void(DWORD)> failed, const QString& focus = QString());
    void LocalMoveFailed(const QString& folder, DWORD error);
    bool FSizeResortPending = false; // arrived sizes re-sort the list once the events in hand are done
    // Where the answers of the drop checks come in; dropped once the pane is gone.
    platform::TAsideBox FAside{this};
};
