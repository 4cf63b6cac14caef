// The desktop's folders as a tree beside a pane: a root "Desktop" holding Home, the user's
// folders (Documents, Pictures ...), Computer (the drives), the Trash's folder and the
// bookmarked folders, each of them holding its sub-folders.  Nodes are listed when first
// expanded, through descriptors; links to folders are shown but a folder is only listed when
// it is expanded.  Main thread only.
//
// Any folder may sit on a mount that does not answer, so the main thread touches none: the
// top level is made from names alone, each of its folders is then checked on a worker of its
// own (is it a folder, has it sub-folders) and a listing is read on one too.  A node waiting
// for its worker is drawn as being read; a user folder, the trash or a bookmark that turns out
// not to be a folder is taken out, the others keep their places.
#pragma once

#include "shell/KRShellChangeNotify.h"
#include "controls/KRFileListView.h" // the key words and shift state
#include "platform/Aside.h"

#include <QAbstractItemModel>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <memory>
#include <vector>

// One item of the namespace: a virtual folder (the desktop, the computer) or a folder path.
struct TKRShellFolder {
    enum TKind { skDesktop, skComputer, skFolder, skFile }; // a file only where non-folders are listed
    TKind Kind = skFolder;
    QString Path;        // the folder (empty for a virtual one)
    QString DisplayName; // shown text
    QString IconName;    // theme icon
    TKRShellFolder* Parent = nullptr;
    std::vector<std::unique_ptr<TKRShellFolder>> Children;
    bool Listed = false;
    bool Reading = false;    // its sub-folders are being read on a worker
    bool HasChildren = true; // until listed, a folder may have some
    bool Checking = false;   // whether it is a folder with sub-folders is asked on a worker
    bool MustBeFolder = false; // taken out when the check finds no folder there
    bool Trash = false;        // the trash's folder: its entries show their original names
    int Row = 0;
    // The texts of the detail columns (name, size, type, modified) once LoadColumnDetails of
    // the model brought them; empty until then.
    QStringList Details;
    // Column counted from 1; empty when it has not been loaded.
    QString GetDetails(int column) const;
    // Replaces column 1 .. count, adds column count + 1; any other column is left alone.
    void SetDetails(int column, const QString& text);
    quint64 ReadSerial = 0; // the latest re-read asked for; an older answer is dropped
    // Made when a read starts; a result arriving after the node was freed finds it expired.
    std::shared_ptr<char> Alive;
};

class TKRShellTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    TKRShellTreeModel();
    ~TKRShellTreeModel() override;
    // A sub-folder as listed: its name in its folder and the name shown for it.
    struct TEntry {
        QString Name;
        QString Shown;
        bool Folder = true;
        QString Icon; // of a file: its type's theme icon
    };

    bool ShowHidden = false;
    bool NonFolders = false; // files are listed beside the folders
    // Asked for every node before it goes into the tree (the top level's too); false leaves
    // it out.
    std::function<bool(TKRShellFolder* folder)> CanAdd;
    // The root: "rfDesktop" (the desktop's namespace), another of the root names (compared
    // without case; rfMyComputer the drives, rfRecycleBin the trash, rfPersonal the documents
    // ...), or an absolute folder path.  A name this desktop has no place for, or a text that
    // is no absolute path, is refused (false) and the tree keeps its root; else the tree is
    // built anew from it.
    bool SetRoot(const QString& root);
    QString RootName() const { return FRootName; }
    static bool IsRootName(const QString& name);
    TKRShellFolder* Root() const { return FRoot.get(); }
    TKRShellFolder* FolderOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const TKRShellFolder* folder) const;
    // Starts reading a folder's sub-folders on a worker of its own, unless they are listed or
    // being read; returns at once.  The children come in on the main thread later (then
    // FolderListed), when the node still exists; a folder that never answers leaves only its
    // worker waiting.
    void Populate(TKRShellFolder* folder);
    // Called on the reading or checking worker with the folder's path before it is read or
    // checked: lets a test stand in for a folder that does not answer.
    std::function<void(const QString& path)> BeforeRead;
    // The detail columns of the namespace's items, as a details view heads them.
    enum TDetailColumn { dcName, dcSize, dcType, dcModified, dcCount };
    static QStringList DetailColumns();
    // Reads the item's detail texts (TKRShellFolder::Details) on a worker; returns at once.  They
    // come in on the main thread later (then DetailsLoaded), when the node still exists; an item
    // whose texts are there is not read again.  A virtual item has its name only.
    void LoadColumnDetails(TKRShellFolder* folder);
    // The detail texts of the item at path shown as name: the size in bytes ("-1" for a
    // folder), the type's description and the local modification time; blocking, any thread.
    static QStringList ReadDetails(const QString& path, const QString& name);
    // Builds the namespace anew (after the hidden option changed); returns at once, the checks
    // of the top level's folders answer later.
    void Rebuild();
    // A node is being taken out (its check found no folder): the view's current index moving
    // off it is no choice of the user's.
    bool Removing() const { return FRemoving; }
    // A folder was renamed: the nodes of oldPath and below take newPath; a listed node keeps
    // its place in its parent's order under the new name.
    void RenameFolder(const QString& oldPath, const QString& newPath);
    // Reads a folder again on a worker, with the listed folders below it: a node whose folder
    // went is taken out, new sub-folders come in, and the nodes that stay keep their place (so
    // the view keeps its expanded nodes, the selection and the top item).  A folder not yet
    // listed is only checked again.  Returns at once.
    void Refresh(TKRShellFolder* folder);
    // The nodes of these folders, wherever they are in the tree, are read again (themselves
    // only, not the folders below them).
    void RefreshPaths(const QStringList& paths);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    void FolderListed(TKRShellFolder* folder);
    void DetailsLoaded(TKRShellFolder* folder);

private:
    struct TCheck {
        bool Folder = false;
        bool HasChildren = false;
    };
    void BuildRoot();
    void BuildDesktop();
    std::unique_ptr<TKRShellFolder> MakeComputer() const;
    std::unique_ptr<TKRShellFolder> MakeTrash() const;
    void AddAdmitted(TKRShellFolder* parent, std::unique_ptr<TKRShellFolder> node) const;
    // The node of a listed entry, or null when CanAdd refuses it.
    std::unique_ptr<TKRShellFolder> Admitted(TKRShellFolder* parent, const TEntry& entry) const;
    void SetHasChildren(TKRShellFolder* folder, bool has);
    // Asks on a worker which of a listed folder's sub-folders have something below them, so
    // that the others show no expand sign; returns at once.
    void CheckChildren(TKRShellFolder* folder);
    // While the desktop has no trash: its folders are watched, and the node comes in once
    // the trash's folder is there.
    void WatchForTrash();
    // Whether path is a folder and has a sub-folder (with files: any entry); on a worker.
    static TCheck CheckFolder(const QString& path, bool hidden, bool files);
    // Starts the check of a top-level node on a worker; returns at once.
    void Check(TKRShellFolder* folder);
    void ApplyCheck(TKRShellFolder* folder, const TCheck& check);
    void ApplyListing(TKRShellFolder* folder, const std::vector<TEntry>& names);
    struct TReread {
        bool Gone = false;     // no folder there any more
        bool Listed = false;   // Names hold its sub-folders
        bool HasChildren = false;
        std::vector<TEntry> Names;
    };
    static TReread Reread(const QString& path, bool list, bool hidden, bool trash, bool files);
    void RereadNodes(const std::vector<TKRShellFolder*>& nodes);
    void ApplyReread(TKRShellFolder* folder, TReread& read);
    void RemoveNode(TKRShellFolder* folder);
    void MergeListing(TKRShellFolder* folder, const std::vector<TEntry>& names);
    std::unique_ptr<TKRShellFolder> FRoot;
    QString FRootName = QStringLiteral("rfDesktop");
    // The data folder and the trash's own folder, watched until its "files" folder is there.
    std::unique_ptr<TKRShellChangeNotify> FTrashWatch[2];
    bool FRemoving = false;
    // Where the workers' answers come in; they are dropped once the model is gone.
    platform::TAsideBox FAside{this};
};

class TKRShellTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit TKRShellTreeView(QWidget* parent = nullptr);
    ~TKRShellTreeView() override;

    TKRShellTreeModel* Model() const { return FModel.get(); }
    // The selected folder's path; empty for a virtual item or without selection.
    QString Path() const;
    // Selects the folder, expanding the nodes on the way (the deepest one shown when the
    // folder itself is not, a hidden one say); raises no OnChange.
    void SetPath(const QString& path);
    void SetShowHidden(bool show);
    bool ShowHidden() const { return FModel->ShowHidden; }
    // Which items are listed (otFolders always): a change builds the tree anew and selects
    // the folder that was selected.
    enum TShellObjectType : unsigned { otFolders = 1, otNonFolders = 2, otHidden = 4 };
    unsigned ObjectTypes() const;
    void SetObjectTypes(unsigned types);
    // The root (the model's SetRoot): false when refused, the tree then keeps its root.
    bool SetRoot(const QString& root);
    QString Root() const { return FModel->RootName(); }
    // Asked for every node before it goes into the tree; canAdd false leaves it out.  Set it
    // before the root: the nodes made so far are not asked again until the tree is rebuilt.
    std::function<void(TKRShellTreeView* sender, TKRShellFolder* folder, bool& canAdd)> OnAddFolder;
    // Reads the node's folder and the listed folders below it again (see the model's Refresh);
    // RefreshEvent does so for the selected node.  A node taken out while it or a node below
    // it is selected leaves its parent selected, raising no OnChange.
    void Refresh(const QModelIndex& node);
    void RefreshEvent();
    // Files were made, deleted or moved: the nodes of these folders (the items themselves and
    // the folders holding them) are read again; the ones gone are taken out.
    void FoldersChanged(const QStringList& paths);
    // The folder under a viewport point, empty for none or a virtual item.
    QString FolderAt(const QPoint& point) const;
    // A drag resting over a point: its node is marked as the drop target.  Over a node with
    // sub-folders, away from the top 5 and bottom 15 pixels, the hover timer starts (a running
    // one goes on); every HoverDelay it opens the node then marked, until the drag leaves the
    // nodes (an empty point) or ends.
    void DragOverPoint(const QPoint& point);
    void DragEnded();
    bool HoverTimerRunning() const { return FHoverTimer.isActive(); }
    int HoverDelay = 1200;
    // The keys that move in the tree, open and expand: the tree keeps them; every other key is
    // the window's first (a command bound to it runs) and only then the tree's type-ahead.
    static bool NavigationKey(const QKeyEvent* e);

    // The user chose a folder (click, keys).
    std::function<void(TKRShellTreeView* sender, const QString& path)> OnChange;
    // The tree took the keyboard focus.
    std::function<void(TKRShellTreeView* sender)> OnEnter;
    // A key the tree does not use itself (all but the moving keys, Enter, Space and typed
    // text that searches), as its key word and shift state; and every key going up.
    std::function<void(TKRShellTreeView* sender, WORD& key, TShiftState shift)> OnKeyDown, OnKeyUp;

protected:
    void focusInEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::unique_ptr<TKRShellTreeModel> FModel;
    // Goes on towards FWanted as far as the listed nodes lead, asks for the next node's
    // listing and selects the deepest node reached; FWanted is cleared once it is reached.
    void WalkToWanted();
    void ScrollSidewaysToCurrent();
    // Runs rebuild (the model built anew), opens the root and selects the folder selected before.
    void Rebuilt(const std::function<void()>& rebuild);
    QPersistentModelIndex FDropIndex;
    QTimer FHoverTimer;
    bool FSetting = false;
    QString FWanted; // the folder SetPath goes to while nodes on the way are read
};
