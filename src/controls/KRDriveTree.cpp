// The drive tree of TKRFolderTreeView: its cache file, its scans and its refreshes.
#include "controls/KRFolderTreeView.h"

#include "controls/KRFolderScan.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "shell/KRShellUtils.h"

#include <QEventLoop>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <sys/stat.h>
#include <utility>

TKRFolderTreeView::TKRFolderTreeView(QWidget* parent) : TKRCustomFolderTreeView(parent) {}

TKRFolderTreeView::~TKRFolderTreeView() = default;

// Marks the tree as differing from its cache file on each change notice. SetDrive clears the flag
// again once a tree has been read from the cache, because it then matches the file.
void TKRFolderTreeView::ItemsChanged(TKRTreeItems* sender)
{
    TKRCustomFolderTreeView::ItemsChanged(sender);
    Modified = true;
}

// Runs a worker scan of one folder and returns only when the workers are done, while window events
// go on being handled. False means that a scan was already running, that this one could not start,
// or that it gave no root. A stopped scan can still return true with a partial tree, and only the
// end argument tells the caller so.
bool TKRFolderTreeView::Scan(const QString& folder, int level, const QString& name, bool limited, TKRTreeItems& out,
                             TScanEnd* end)
{
    // The wait below turns the event loop, so a click can lead back here in the middle of a scan;
    // the flag turns such a nested call away.
    if (FScanning)
        return false;
    TKRScanOptions options;
    options.ShowHidden = FShowHidden;
    for (const QString& e : ExcludeList)
        options.Exclude.insert(platform::CleanPath(e));
    options.DepthLimit = limited ? FullRefreshLevel : 0;
    options.Threads = ScanThreads;
    options.BeforeList = ScanBeforeList;
    TKRFolderScan scan;
    if (!scan.Start(folder, level, name, options))
        return false;
    WaitWithSign([&] { return scan.IsDone(); },
                 [&] {
                     if (OnScan)
                         OnScan(this, scan.CurrentFolder(), scan.FolderCount());
                 },
                 [&] { scan.Stop(); });
    // The result is taken after a stop as well, so what was listed up to then is not lost.
    scan.TakeResult(out);
    if (end) {
        end->Stopped = scan.Stopped();
        end->TopReached = scan.TopReached();
        end->Unreached = scan.UnreachedTop();
    }
    return out.Root != nullptr;
}

// Shared by Scan and ReadCache. FScanning stays set for the whole wait, which makes SetDrive,
// SetPath and Refresh return at once when an event handler calls them.
void TKRFolderTreeView::WaitWithSign(const std::function<bool()>& done, const std::function<void()>& progress,
                                     const std::function<void()>& stop)
{
    FScanning = true;
    // Reset before OnBeforeScan runs, so that a cancel set by that handler still counts.
    ScanCancel = false;
    if (OnBeforeScan)
        OnBeforeScan(this);
    // The caller's event loop turns while the workers run, so the windows keep painting and
    // the scan window answers its keys.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        progress();
        // Until done() reports true, stop() is called again on every tick, so it has to bear
        // repeated calls.
        if (ScanCancel)
            stop();
        if (done())
            loop.quit();
    });
    poll.start();
    // Work that is already finished skips the loop; work that finishes just after this test is
    // noticed by the next tick, at most about 50 ms later.
    if (!done())
        loop.exec(QEventLoop::AllEvents);
    poll.stop();
    // Cleared before OnAfterScan, so that its handler may start another scan.
    FScanning = false;
    if (OnAfterScan)
        OnAfterScan(this);
}

namespace {
// Caches and lists up to this size together are read at once: about 10,000 folders, a few
// milliseconds.
constexpr qint64 kReadAtOnce = qint64(256) << 10;

// A missing or unnamed file counts as 0 bytes, so it never pushes ReadCache onto the worker path.
qint64 FileSizeOf(const QString& file)
{
    struct stat st {};
    return !file.isEmpty() && ::stat(platform::EncodeName(file).constData(), &st) == 0 ? qint64(st.st_size) : 0;
}
} // namespace

// Fills Items from the cache file and merges the exclude file into ExcludeList. The return value
// is false only when the read was stopped; a missing or damaged cache returns true with loaded
// false, which makes SetDrive scan the drive instead.
bool TKRFolderTreeView::ReadCache(bool& loaded, QString& badLine)
{
    auto addExcludes = [this](const QStringList& more) {
        if (more.isEmpty())
            return;
        if (ExcludeList.isEmpty()) {
            ExcludeList = more; // sorted and unique already: a long list costs no sort here
            return;
        }
        ExcludeList += more;
        ExcludeList.sort();
        // std::unique drops only neighbouring duplicates, so the merged list has to be sorted
        // first.
        ExcludeList.erase(std::unique(ExcludeList.begin(), ExcludeList.end()), ExcludeList.end());
    };
    // A patch still on its way is waited for on the worker.
    if (FileSizeOf(CacheFileName) + FileSizeOf(ExcludeFile) <= kReadAtOnce && !TKRTreeListManager::PatchesPending()) {
        // The name is emptied as it is handed over, so the exclude file is merged once and not
        // again for the next drive.
        addExcludes(ReadTreeExcludes(std::exchange(ExcludeFile, QString())));
        loaded = !CacheFileName.isEmpty() && Items->LoadFromFile(CacheFileName, &badLine);
        return true;
    }
    TKRTreeCacheRead reading;
    reading.Start(CacheFileName, ExcludeFile, Items.get());
    FReading = true;
    WaitWithSign([&] { return reading.IsDone(); },
                 [&] {
                     if (OnScan)
                         OnScan(this, CurrentDrive, reading.FolderCount());
                 },
                 [&] { reading.Stop(); });
    FReading = false;
    QStringList excludes;
    loaded = reading.TakeResult(*Items, &badLine, &excludes);
    // After a stop ExcludeFile keeps its name and the excludes read so far are dropped, so the
    // next SetDrive reads the list from its start.
    if (reading.Stopped())
        return false;
    ExcludeFile.clear();
    addExcludes(excludes);
    return true;
}

// Shows a drive from its cache, or scans it when the cache gives no tree. The same drive is loaded
// again only with force. A drive that is not ready leaves the present tree and CurrentDrive in
// place.
void TKRFolderTreeView::SetDrive(const QString& drive, bool force)
{
    if (drive.isEmpty() || FScanning)
        return;
    const QString root = quaneShell::RootPath(drive);
    if (root.isEmpty() || (root == CurrentDrive && !force))
        return;
    const unsigned type = quaneShell::GetDriveType(root);
    if (quaneShell::IsDriveReady(root)) {
        CurrentDrive = root;
        DriveType = type;
        CacheFileName = GetTreeCacheFileName(root, TreeDataDir, FileInRoot);
        Items->Clear();
        QString bad;
        bool loaded = false;
        Busy = true;
        const bool read = ReadCache(loaded, bad);
        Busy = false;
        // The text stays null unless the loader named a bad line, so a drive that merely has no
        // cache yet gives no notice.
        if (!loaded && !bad.isNull() && OnNotice)
            OnNotice(QStringLiteral("Invalid Tree Data: ") + bad);
        if (!read) {
            // Stopped: no drive is shown, so nothing can be saved over its cache.
            CurrentDrive.clear();
            CacheFileName.clear();
            Modified = false;
            SetFocused(nullptr);
        } else if (loaded && Items->Root) {
            // A volume that turns up under another mount point keeps its tree.
            if (Items->Root->Name != root) {
                Items->Root->SetName(root);
                SaveTree();
            }
            // Loading and renaming the root can both pass through ItemsChanged, so the flag is
            // cleared after them.
            Modified = false;
            CalculateParams();
            const QString last = LastPathOfDrive();
            if (!last.isEmpty() && quaneShell::FolderExists(last))
                SetPath(last);
            else
                SetFocused(Items->Root);
        } else {
            Refresh();
        }
    }
    DoFindChange(QString());
    if (OnChangeDrive)
        OnChangeDrive(this, CurrentDrive, Items->Count, type);
}

QString TKRFolderTreeView::GetPath() const
{
    return Focused() ? Focused()->GetFullPath() : QString();
}

// Focuses a folder, changing the drive and scanning missing parts of the tree where needed. A
// folder that does not exist leaves the focus alone.
void TKRFolderTreeView::SetPath(const QString& pathIn)
{
    const QString path = platform::CleanPath(pathIn);
    if (!quaneShell::FolderExists(path) || FScanning)
        return;
    const QString root = quaneShell::RootPath(path);
    if (root != CurrentDrive)
        SetDrive(root);
    // SetDrive may not have switched, because the drive was not ready or its read was stopped; the
    // path then has no place in the tree shown.
    if (root != CurrentDrive)
        return;
    if (TKRTreeItem* node = Items->FindPath(path)) {
        SetFocused(node);
        return;
    }
    // The deepest ancestor the tree has (or the folder right below the root) is scanned and
    // grafted; while a depth limit keeps the path out, the next level down is scanned.
    int reached = -1;
    // With the root /d, the path /d/a/b/c and a tree that knows only a, the first round tries
    // /d/a/b, finds /d/a and scans that. If the depth limit brings in b but not c, the second
    // round starts from b.
    while (Items->Root && !Items->FindPath(path)) {
        QString ancestor = path;
        TKRTreeItem* node = nullptr;
        while (PathDepth(ancestor, root) > 1) {
            // At least one character is kept, so cutting "/usr" gives "/" and not an empty path.
            ancestor = ancestor.left(std::max<qsizetype>(1, ancestor.lastIndexOf(u'/')));
            if ((node = Items->FindPath(ancestor)))
                break;
        }
        const int depth = PathDepth(ancestor, root);
        if (depth <= reached)
            break; // no deeper than the last round: the folder cannot be reached
        reached = depth;
        TKRTreeItems scanned;
        if (!Scan(ancestor, depth, platform::LastComponent(ancestor), LimitDepth, scanned))
            break;
        TKRTreeUpdate update(Items.get());
        // Parent and wasTop are read before Delete, which removes the node. Without a node the
        // ancestor lies right below the root, so the graft goes there.
        TKRTreeItem* parent = node ? node->Parent : Items->Root;
        const bool wasTop = node && TopItem == node;
        if (node)
            Items->Delete(node);
        if (TKRTreeItem* grafted = Items->AdoptTree(parent, scanned)) {
            grafted->Expanded = true;
            if (wasTop)
                TopItem = grafted;
        }
    }
    TKRTreeItem* target = Items->FindPath(path);
    SetFocused(target ? target : Items->Root);
}

// A stopped rescan of the drive: the first-level folders it never listed keep the subtrees the
// tree had for them, and first-level folders it did not even see (it stopped inside the root's
// own listing) stay as they were; what it listed replaces the old.
void TKRFolderTreeView::KeepUnreached(TKRTreeItems& scanned, const TScanEnd& end) const
{
    TKRTreeItem* oldRoot = Items->Root;
    TKRTreeItem* newRoot = scanned.Root;
    if (!oldRoot || !newRoot)
        return;
    TKRTreeUpdate update(&scanned);
    QHash<QString, TKRTreeItem*> listed;
    for (TKRTreeItem* n = newRoot->FirstChild; n; n = n->NextSibling)
        listed.insert(n->Name, n);
    const QSet<QString> unreached(end.Unreached.begin(), end.Unreached.end());
    for (TKRTreeItem* old = oldRoot->FirstChild; old; old = old->NextSibling) {
        // Say the old tree has a, b and c, and the stopped scan saw a and b but never listed b.
        // Then a stays as scanned, b gets its old subtree back, and c is copied only if the root's
        // own listing was cut short.
        TKRTreeItem* fresh = listed.value(old->Name);
        if (fresh && !unreached.contains(old->Name))
            continue; // listed anew
        // The empty new entry goes first, or the root would hold the name twice after the copy.
        if (fresh)
            scanned.Delete(fresh);
        else if (end.TopReached)
            continue; // the root was listed whole: the folder is gone
        scanned.CopySubtree(newRoot, old);
    }
}

// Scans the whole drive anew, down to the depth limit. If the scan gives nothing, the tree shrinks
// to a bare root, so the drive can still be shown.
void TKRFolderTreeView::Refresh()
{
    if (CurrentDrive.isEmpty() || FScanning)
        return;
    LimitDepth = true;
    TKRTreeItems scanned;
    TScanEnd end;
    if (Scan(CurrentDrive, 0, CurrentDrive, true, scanned, &end)) {
        // Has to come before TakeTree, since the old subtrees are copied out of Items.
        if (end.Stopped)
            KeepUnreached(scanned, end);
        Items->TakeTree(scanned);
    } else {
        TKRTreeUpdate update(Items.get());
        Items->Clear();
        auto* root = new TKRTreeItem(Items.get());
        root->Name = CurrentDrive;
        Items->InsertSibling(nullptr, root);
    }
    CalculateParams();
    // Both may still point at nodes of the replaced tree, so they move to the new root before
    // SetPath or a handler uses them.
    FFocused = TopItem = Items->Root;
    const QString last = LastPathOfDrive();
    if (!last.isEmpty() && quaneShell::FolderExists(last))
        SetPath(last);
    else {
        Items->Changed();
        if (OnChange)
            OnChange(this);
    }
}

// Rescans one folder and grafts the result in its place. On success the node passed in is gone,
// and callers must go on with the one returned. A scan that fails returns the old node untouched;
// null means that the folder no longer exists or the graft failed.
TKRTreeItem* TKRFolderTreeView::Refresh(TKRTreeItem* node)
{
    if (!node || !quaneShell::FolderExists(node->GetFullPath()))
        return nullptr;
    if (!node->Parent) {
        RefreshFirstLevel();
        return Items->Root;
    }
    TKRTreeItems scanned;
    if (!Scan(node->GetFullPath(), node->Level, node->Name, LimitDepth, scanned))
        return node;
    TKRTreeUpdate update(Items.get());
    TKRTreeItem* parent = node->Parent;
    const bool wasTop = TopItem == node;
    // Asked before Delete, while the parent chain still exists. A focus anywhere inside the old
    // subtree moves to its new top folder.
    const bool wasFocused = Focused() == node || (Focused() && Focused()->HasAsParent(node));
    Items->Delete(node);
    TKRTreeItem* grafted = Items->AdoptTree(parent, scanned);
    if (grafted) {
        grafted->Expanded = true;
        if (wasTop)
            TopItem = grafted;
        if (wasFocused)
            SetFocused(grafted);
    }
    return grafted;
}

void TKRFolderTreeView::PartRefresh()
{
    // Stays off after this call, so later scans by SetPath are unlimited too, until a full Refresh
    // turns the limit on again.
    LimitDepth = false;
    if (TKRTreeItem* node = Refresh(Focused()))
        SetFocused(node);
}

// Brings the folders right below the root in line with the disk and leaves the subtrees of those
// that remain alone. It calls Run directly, so neither the scan events nor the cancel flag of
// WaitWithSign take part.
void TKRFolderTreeView::RefreshFirstLevel()
{
    TKRTreeItem* root = Items->Root;
    if (!root)
        return;
    TKRScanOptions options;
    options.ShowHidden = FShowHidden;
    options.DepthLimit = 1;
    options.Threads = 1;
    TKRFolderScan scan;
    TKRTreeItems listed;
    if (!scan.Run(root->GetFullPath(), 0, root->Name, options, listed))
        return;
    TKRTreeUpdate update(Items.get());
    for (TKRTreeItem* n = root->FirstChild; n;) {
        // Fetched before Delete can remove n.
        TKRTreeItem* next = n->NextSibling;
        if (!listed.FindPath(platform::JoinPath(listed.Root->GetFullPath(), n->Name)))
            Items->Delete(n);
        n = next;
    }
    for (TKRTreeItem* n = listed.Root->FirstChild; n; n = n->NextSibling)
        if (TKRTreeItem* added = Items->AddChildNamed(root, n->Name))
            added->Unreadable = n->Unreadable;
}

// An empty tree is not written, so it cannot replace a cache that holds one.
void TKRFolderTreeView::SaveTree()
{
    const QString file = !CacheFileName.isEmpty() ? CacheFileName : GetTreeCacheFileName(CurrentDrive, TreeDataDir, FileInRoot);
    if (Items->Root)
        Items->SaveToFile(file);
}

// Turning hidden folders on lists only the first level; deeper ones come with later scans, which
// read the flag. Turning them off needs no scan, as the nodes are removed in place.
void TKRFolderTreeView::SetShowHiddenFolder(bool on)
{
    if (on == FShowHidden)
        return;
    FShowHidden = on;
    if (on) {
        RefreshFirstLevel();
        return;
    }
    if (!Items->Root)
        return;
    TKRTreeUpdate update(Items.get());
    for (TKRTreeItem* n = Items->GetNext(Items->Root); n;) {
        if (n->Name.startsWith(u'.')) {
            // The next node must lie outside the subtree being deleted, so it is found first by
            // climbing to the nearest ancestor with a later sibling. If .x is the last child of a,
            // and b follows a, the walk goes on at b; with no such sibling it ends.
            TKRTreeItem* after = n;
            while (after && !after->NextSibling)
                after = after->Parent;
            after = after ? after->NextSibling : nullptr;
            Items->Delete(n);
            n = after;
        } else {
            n = Items->GetNext(n);
        }
    }
}
