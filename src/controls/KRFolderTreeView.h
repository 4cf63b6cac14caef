// The column-per-level folder tree of one drive.
//
// TKRCustomFolderTreeView shows a TKRTreeItems model: every depth level has a column of its
// own, a node's first child is drawn on the same row one column to the right, each further
// sibling opens a row below, and the focused row repeats the focused folder's ancestors in a
// muted colour.  Keys, mouse, quick search and the scroll bars live here; it knows nothing of
// the file system.  TKRFolderTreeView adds the drives: it loads a drive's tree from its cache
// file or scans it, rescans the drive, a subtree or the first level, follows a path by scanning
// only the missing part, and saves the tree.  Scans run on worker threads; while one runs the
// caller's event loop keeps turning (the host shows the scan window from OnBeforeScan to
// OnAfterScan and may stop the scan from OnScan).  Main thread only.
#pragma once

#include "controls/KRTreeItems.h"
#include "platform/Win32.h"

#include <QAbstractScrollArea>
#include <QIcon>
#include <QStringList>
#include <functional>
#include <memory>

struct TKRTreeColorMap {
    TColor Back = 0xFFFFFF;
    TColor Line = 0xC0C0C0;
    TColor Font = 0x000000;
    TColor Focused = 0x000000;
    TColor Opened = 0x0000FF;
    TColor Hint = 0x808080;
};

enum TKRAlignMode { qamTop = 0, qamCenter = 1, qamBottom = 2 };

class TKRCustomFolderTreeView : public QAbstractScrollArea, public TKRTreeItemsView {
    Q_OBJECT
public:
    explicit TKRCustomFolderTreeView(QWidget* parent = nullptr);
    ~TKRCustomFolderTreeView() override;

    int RowHeight = 16;
    int NameWidth = 88;
    int RootColumnWidth = 50;
    int ColumnWidth = 100;
    int VisibleRows = 0;
    int LeftOffset = 0;
    int TopRow = 0;
    int MaxLevel = 0;
    QString SearchText;
    bool Composing = false;
    TKRTreeColorMap ColorMap;
    TKRTreeItem* TopItem = nullptr;
    TKRTreeItem* LastItem = nullptr;
    bool Busy = false;
    QString CurrentDrive; // the mount point shown
    std::unique_ptr<TKRTreeItems> Items;
    QStringList LastPaths; // "root=folder" per drive
    bool QuickSearchAll = false;
    unsigned DriveType = DRIVE_FIXED;

    std::function<void(QObject* sender)> OnSelect;
    std::function<void(QObject* sender)> OnChange;
    std::function<void(QObject* sender, const QString& text)> OnFindChange;

    int UserColumnWidth() const { return FUserColumnWidth; }
    void SetUserColumnWidth(int width);
    QString RootLabel() const { return FRootLabel; }
    void SetRootLabel(const QString& label);
    bool ShowIcon() const { return FShowIcon; }
    void SetShowIcon(bool show);

    void CalculateParams();
    void Redraw();
    void AlignFocused(TKRAlignMode mode);
    TKRTreeItem* Focused() const { return FFocused; }
    void SetFocused(TKRTreeItem* node) override;
    TKRTreeItem* GetFocused() const override { return FFocused; }
    void FreeingSubtree(TKRTreeItem* top) override;
    void GetItemPos(const TKRTreeItem* node, int& x, int& y) const;
    TKRTreeItem* GetItemAt(int x, int y) const;
    TKRTreeItem* GetButtonAt(int x, int y) const;
    bool ArrowKey(int key, Qt::KeyboardModifiers shift);
    TKRTreeItem* QuickSearch(const QString& text, bool fromCurrent) const;
    void QuickSearch(const QString& typed);
    void FindNext();
    void DoFindChange(const QString& text);
    // The drive's short name ("/" for the root file system); empty without a root.
    QString GetRootName() const;
    // The remembered last folder of the current drive (LastPaths), empty when none.
    QString LastPathOfDrive() const;
    virtual void ItemsChanged(TKRTreeItems* sender);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }

protected:
    void UpdateScrollRange();
    void FollowFocusHorizontally();
    void DrawItem(QPainter& p, int x, const TKRTreeItem* node, int y, bool focused) const;
    int ColumnLeft(int level) const { return level <= 0 ? 0 : (level - 1) * ColumnWidth + RootColumnWidth; }
    TKRTreeItem* FirstOfRow(int row) const;
    void ScrollToRow(int row);
    bool IsOpened(const TKRTreeItem* node) const;

    TKRTreeItem* FFocused = nullptr;
    int FUserColumnWidth = 0;
    QString FRootLabel;
    bool FShowIcon = true;
    bool FClickedItem = false;
    bool FSettingScroll = false;
    QIcon FFolderIcon, FDriveIcon;
};

class TKRFolderTreeView : public TKRCustomFolderTreeView {
    Q_OBJECT
public:
    explicit TKRFolderTreeView(QWidget* parent = nullptr);
    ~TKRFolderTreeView() override;

    bool Modified = false;
    QString CacheFileName;
    QStringList ExcludeList; // full folder paths that scans skip
    bool LimitDepth = false;
    bool FileInRoot = false;
    QString TreeDataDir;
    bool ScanCancel = false;
    int FullRefreshLevel = 8;
    int ScanThreads = 0; // 0: a number fitting the machine
    // A list of folders to exclude (ReadTreeExcludes), read with the next drive's cache and
    // added to ExcludeList.
    QString ExcludeFile;
    // Handed to each scan (TKRScanOptions::BeforeList): lets a test stop a scan at a folder.
    std::function<bool(const QByteArray& path)> ScanBeforeList;

    std::function<void(QObject* sender)> OnBeforeScan;
    std::function<void(QObject* sender)> OnAfterScan;
    // Called about twenty times a second while a scan runs: the folder read last and the
    // count of folders found; setting ScanCancel stops the scan.
    std::function<void(QObject* sender, const QString& folder, int count)> OnScan;
    std::function<void(QObject* sender, const QString& drive, int folderCount, unsigned driveType)> OnChangeDrive;
    // A cache that could not be used: the text to show; the drive is rescanned afterwards.
    std::function<void(const QString& text)> OnNotice;

    bool ShowHiddenFolder() const { return FShowHidden; }
    void SetShowHiddenFolder(bool on);
    // Shows a drive (a mount point); force reloads the current drive from its cache file.
    void SetDrive(const QString& drive, bool force = false);
    void SetPath(const QString& path);
    QString GetPath() const;
    void Refresh();            // the whole drive
    void PartRefresh();        // the focused subtree, without a depth limit
    TKRTreeItem* Refresh(TKRTreeItem* node);
    void RefreshFirstLevel();
    void SaveTree();
    // A scan or the reading of a big cache runs (the event loop turns meanwhile).
    bool Scanning() const { return FScanning; }
    // Reading a big cache on a worker, with the same sign and Cancel as a scan (OnBeforeScan,
    // OnScan with the count of folders read, OnAfterScan).  A stopped reading shows no drive
    // and saves nothing; choosing the drive again reads it again.
    bool Reading() const { return FReading; }

    void ItemsChanged(TKRTreeItems* sender) override;

private:
    // Scans folder (at level below the drive root) into out; false when it cannot be read.
    // How a scan ended: stopped or not, whether the scanned folder was listed to its end, and
    // the names of its sub-folders the scan did not list.
    struct TScanEnd {
        bool Stopped = false;
        bool TopReached = true;
        QStringList Unreached;
    };
    // The scan of folder (at level) into out while the event loop turns.
    bool Scan(const QString& folder, int level, const QString& name, bool limited, TKRTreeItems& out,
              TScanEnd* end = nullptr);
    void KeepUnreached(TKRTreeItems& scanned, const TScanEnd& end) const;
    // Waits for a worker while the caller's event loop turns, between OnBeforeScan and
    // OnAfterScan: progress is called now and then, ScanCancel calls stop.
    void WaitWithSign(const std::function<bool()>& done, const std::function<void()>& progress,
                      const std::function<void()>& stop);
    // Reads the drive's cache file and ExcludeFile, a big one on a worker; false when stopped.
    bool ReadCache(bool& loaded, QString& badLine);
    bool FShowHidden = false;
    bool FScanning = false;
    bool FReading = false;
};
