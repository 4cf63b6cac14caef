// The folder tree of one drive in memory (one node per folder) and its cache file.
//
// A model's root is the drive: its name is the mount point ("/", "/media/ann/USB"), and a node's
// full path is the root's path joined with the names down to it.  Children are kept in ascending
// order of their names ignoring case (texts equal but for case are ordered exactly, so the order
// is total); within one parent a name occurs once, compared exactly, as names on this system are
// case-sensitive.
//
// The cache file: UTF-16LE without a byte-order mark, one line per node in pre-order, each line
// "%d%2d%s\r\n" (expanded flag 0/1, the level right-aligned in two characters, the name); the
// first line is the root.  The reader checks every line and takes nothing on trust: a damaged or
// cut file gives an empty model and the line it stopped at, and the caller rescans.
//
// Main thread for a model that a control shows; a model without a control may live on any one
// thread at a time (the scanner builds its results on a worker).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <utility>
#include <vector>

class TKRTreeItems;

class TKRTreeItem {
public:
    explicit TKRTreeItem(TKRTreeItems* owner = nullptr) : Owner(owner) {}
    TKRTreeItem(const TKRTreeItem&) = delete;
    TKRTreeItem& operator=(const TKRTreeItem&) = delete;

    // The fields are ordered to pack a node into 72 bytes: a drive holds millions of them.
    TKRTreeItems* Owner = nullptr;
    // A name read from a cache file shares one buffer with the file's other names (see
    // TKRTreeItems::LoadFromFile); like any QString it is copied when changed.
    QString Name;
    TKRTreeItem* Parent = nullptr;
    TKRTreeItem* FirstChild = nullptr;
    TKRTreeItem* NextSibling = nullptr;

private:
    friend class TKRTreeItems;
    TKRTreeItem* FLastChild = nullptr; // keeps appending in order cheap

public:
    int Row = 0; // display row of a visible node, assigned by the control
    qint16 Level = 0; // at most TKRTreeItems::MaxLevel
    bool Expanded = true;
    // The folder could not be read when it was scanned; shown as such, not kept in the cache.
    bool Unreadable = false;

    void SetName(const QString& name) { Name = name; }
    // The root's name with one trailing "/" for the root (empty when the name is no absolute
    // path); else the root's path joined with the names down to this node.
    QString GetFullPath() const;
    TKRTreeItem* GetBefore() const; // previous sibling
    int GetCount() const;           // children
    bool IsFirstChild() const { return Parent && Parent->FirstChild == this; }
    void SetExpanded(bool value);
    bool GetIsVisible() const; // every ancestor is expanded
    void Collapse(bool recursive);
    void Expand(bool recursive);
    void MakeVisible(); // expands every ancestor
    bool HasAsParent(const TKRTreeItem* node) const; // node is a strict ancestor

private:
    void SetFlagRecurse(bool expanded);
};

// What a control showing a model is told by it.  The model calls FreeingSubtree before it frees
// a node with its subtree, so that the control drops every pointer into it (focus, top row,
// last row) first.
class TKRTreeItemsView {
public:
    virtual ~TKRTreeItemsView() = default;
    virtual TKRTreeItem* GetFocused() const = 0;
    virtual void SetFocused(TKRTreeItem* node) = 0;
    virtual void FreeingSubtree(TKRTreeItem* top) = 0;
};

// Order of sibling names: ignoring case, then exact.
int CompareTreeNames(const QString& a, const QString& b);

class TKRTreeItems {
public:
    explicit TKRTreeItems(TKRTreeItemsView* view = nullptr) : View(view) {}
    virtual ~TKRTreeItems();
    TKRTreeItems(const TKRTreeItems&) = delete;
    TKRTreeItems& operator=(const TKRTreeItems&) = delete;

    TKRTreeItemsView* View = nullptr;
    int Count = 0;
    int UpdateCount = 0;
    std::function<void(TKRTreeItems* sender)> OnChange;
    TKRTreeItem* Root = nullptr;
    TKRTreeItem* Last = nullptr; // last node in pre-order, set by Changed

    // Links node into sibling's parent in sorted position (sibling null: node becomes the root of
    // an empty model).  Returns node, or null when it was not linked (the
    // caller still owns it).
    TKRTreeItem* InsertSibling(TKRTreeItem* sibling, TKRTreeItem* node);
    // Null when parent has a child of node's name (the caller still owns node).
    TKRTreeItem* AddChild(TKRTreeItem* parent, TKRTreeItem* node);
    // Appends node as parent's last child without comparing: for builders whose names come
    // sorted and unique already (the scanner).  No Changed.
    void AppendChildInOrder(TKRTreeItem* parent, TKRTreeItem* node);
    TKRTreeItem* AddChildNamed(TKRTreeItem* parent, const QString& name);
    // Frees node, its following siblings and all their descendants (no relinking).
    void DeleteChildren(TKRTreeItem* node);
    // Unlinks and frees a node below the root with its subtree; a focused node inside it hands
    // the focus to its next sibling or its parent first.
    void Delete(TKRTreeItem* node);
    void Clear();

    TKRTreeItem* GetNext(const TKRTreeItem* node) const;
    TKRTreeItem* GetNextVisible(const TKRTreeItem* node) const;
    TKRTreeItem* GetPrev(const TKRTreeItem* node) const;
    TKRTreeItem* GetPrevVisible(const TKRTreeItem* node) const;
    // The node of a full path below the root (the root's own path gives the root); null when a
    // piece has no node, for a path outside the root and for a trailing "/".
    TKRTreeItem* FindPath(const QString& path) const;
    // Copies source (of any model) with its subtree under destParent, named newName when not
    // empty.  Null when destParent has a child of that name or lies inside source's subtree.
    TKRTreeItem* CopySubtree(TKRTreeItem* destParent, const TKRTreeItem* source, const QString& newName = QString());
    // Moves the whole of other's tree below destParent (named newName when not empty), leaving
    // other empty.  Null (other unchanged) when destParent already has a child of that name.
    TKRTreeItem* AdoptTree(TKRTreeItem* destParent, TKRTreeItems& other, const QString& newName = QString());

    // Takes the whole of other's tree in place of this one's, leaving other empty.
    void TakeTree(TKRTreeItems& other);

    // The cache file.  LoadFromFile: a missing file leaves the model as it is (false, badLine
    // untouched); a file that cannot be read or is invalid leaves it empty (false, badLine = the
    // line it stopped at, or a short reason).  True when the file was read whole.  The file is
    // read straight into one buffer that the names then share (about 100 bytes a folder in all,
    // the buffer included), in one pass.  stop (set from any thread) ends the reading with an
    // empty model (false, badLine untouched); read counts the folders read so far.  Blocking:
    // a big file is read on a worker (TKRTreeCacheRead) into a model of its own.
    bool LoadFromFile(const QString& path, QString* badLine = nullptr, const std::atomic<bool>* stop = nullptr,
                      std::atomic<int>* read = nullptr);
    bool LoadFromData(const QByteArray& data, QString* badLine = nullptr);
    QByteArray SaveToData() const;
    // Written atomically, a part at a time (no copy of the file in memory); false when the file
    // could not be written.
    bool SaveToFile(const QString& path) const;
    // The largest cache file read.
    static constexpr qint64 MaxCacheFile = qint64(256) << 20;

    virtual void Changed();
    void BeginUpdate() { ++UpdateCount; }
    void EndUpdate()
    {
        if (UpdateCount > 0)
            --UpdateCount;
        Changed();
    }
    bool IsUpdating() const { return UpdateCount != 0; }

    // The deepest level a cache line can carry.
    static constexpr int MaxLevel = 99;

private:
    // Builds the model from the cache text read from bytes bytes, in place: the names are
    // left in text's buffer and share it.
    bool ParseCacheText(QString& text, qint64 bytes, QString* badLine, const std::atomic<bool>* stop, std::atomic<int>* read);
    void Unlink(TKRTreeItem* node);
    bool LinkSorted(TKRTreeItem* parent, TKRTreeItem* node); // false: the name is there
    TKRTreeItem* FindChildExact(const TKRTreeItem* parent, const QString& name) const;
    void FreeSubtree(TKRTreeItem* node); // node and its descendants, not its siblings
    void SetLevels(TKRTreeItem* top, int level);
};

// Scope of BeginUpdate/EndUpdate.
class TKRTreeUpdate {
public:
    explicit TKRTreeUpdate(TKRTreeItems* items) : FItems(items)
    {
        if (FItems)
            FItems->BeginUpdate();
    }
    ~TKRTreeUpdate()
    {
        if (FItems)
            FItems->EndUpdate();
    }
    TKRTreeUpdate(const TKRTreeUpdate&) = delete;
    TKRTreeUpdate& operator=(const TKRTreeUpdate&) = delete;

private:
    TKRTreeItems* FItems;
};

// The cache file of the drive holding path: "treeinfo.qcd" in the drive's root when fileInRoot
// is set, the drive is neither removable nor a CD and its root may be written; else the volume's
// serial with ".qcd" in treeDataDir (the program's folder when empty).  Empty when the volume has
// no serial.  Blocking (reads the mount table and the volume).
QString GetTreeCacheFileName(const QString& path, const QString& treeDataDir, bool fileInRoot);
// Components below a drive root: "/" 0, "/a" 1, "/a/b/" 2.  The root given is the drive's mount
// point (empty for "/").
int PathDepth(const QString& path, const QString& root = QString());
// The pieces between separators, empty ones and the last one included ("a/b/" -> a, b, "").
QStringList SplitPath(const QString& path, QChar separator = u'/');

// After the program's own operations, the cache files that exist are patched without a scan;
// a drive without a cache file gets none.  One object per operation, on the main thread, which
// names the files and returns at once: loading, patching and saving run on a worker, one patch
// after the other in the order asked, so that a big cache keeps no window waiting.
class TKRTreeListManager {
public:
    struct TPathItem {
        QString Path;    // full path of the item
        QString NewName; // its name at the destination, empty for the same name
    };
    std::vector<TPathItem> Paths;
    bool FileInRoot = false;
    QString TreeDataDir;

    QString GetTreeFileName(const QString& path) const;
    // After a delete: the nodes of Paths go; the file is saved when one went.
    void Delete();
    // After a copy or a move into destPath.
    void Copy(const QString& destPath, bool move);
    // After renames: each path's node takes its NewName.
    void Rename();
    // After a new folder name was made in parentPath.
    void Add(const QString& parentPath, const QString& name);

    // Whether patches asked for are not saved yet.  Any thread.
    static bool PatchesPending();
    // Until every patch asked for is saved (a reader of a cache file calls it first).  Blocking:
    // the main thread checks PatchesPending and leaves the waiting to a worker.
    static void WaitForPatches();

private:
    // Loads the cache of Paths' drive, calls patch for each path that has a node below the root
    // and saves the file when one of the calls answered true (on the worker).
    void PatchEach(std::function<bool(TKRTreeItems&, TKRTreeItem*, const TPathItem&)> patch);
    static void CopyPatch(const QString& sourceFile, const QString& destFile, const QString& dest,
                          const std::vector<TPathItem>& paths, bool move);
};
