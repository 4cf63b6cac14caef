// The folder-tree window: one drive's folders as a column tree (opened from the drive's cache
// file, so a drive shows without a scan), to pick a folder, with a few folder commands on the
// way (new folder, rename, delete, expand and collapse, rescans, favorites, the user's folders,
// a search over the names).  Created for one use.  Main thread.
#pragma once

#include <QDialog>
#include <QPointer>

class QComboBox;
class QMenu;
class QToolBar;
class QToolButton;
class QWidget;
class TKRButtonBar;
class TKRFolderTreeView;
class TfTreeScan;

class TfFolderTree : public QDialog {
    Q_OBJECT
public:
    explicit TfFolderTree(QWidget* owner = nullptr);
    ~TfFolderTree() override;

    // Shows the window modally at startPath; the accepted folder, or empty.
    QString Execute(const QString& startPath);

    // The commands of the menus (public for the keys and for tests).
    void NewFolder();
    void RenameFolder();
    // The focused folder's properties (the main window's dialog).
    void FolderProperties();
    void DeleteFolder(bool permanently);
    void ExpandByLevel(int levels);
    void ExpandAll(bool expand);
    void SearchFolder();
    void GoUserFolder(int kind);
    void SetShowHidden(bool on);
    // Accepts a path (the address box's text, or the folder double-clicked).
    void AcceptPath(const QString& path);
    QString SearchTextShown() const { return FSearchText; }

    TKRFolderTreeView* TreeView;
    QComboBox* cbAddress;
    QToolBar* tbMainMenu;
    QWidget* pDrives;
    TKRButtonBar* bbFunctions;
    QMenu* pmFavorites;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildMenus();
    void BuildDrives();
    void BuildFavorites();
    void LoadTreeSettings();
    void SetSearchText(const QString& text);
    void SaveOnClose();
    QString FResult;
    QString FSearchText;
    QPointer<TfTreeScan> FScanWindow;
    QList<QToolButton*> FDriveButtons;
    bool FClosing = false;
};
