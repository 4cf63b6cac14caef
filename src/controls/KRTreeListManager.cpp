/*
 * Keeps saved tree caches in step with deletes, copies, moves, renames and new folders. Each
 * operation copies the paths and cache names it needs into a job on the calling thread, and one
 * process-wide queue runs the jobs in the order they were added. A job loads the cache, looks its
 * nodes up by path, changes them in memory and writes the file back, so it builds on what the job
 * before it saved. A cache that is absent or does not load makes the job end without writing.
 */
#include "controls/KRTreeItems.h"

#include "platform/Paths.h"
#include "platform/ThreadCrew.h"
#include "shell/KRShellUtils.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {

// The patches asked for, run one after the other on a thread of the crew; the last one waited
// for when the process ends.  Added to on the main thread.
class TPatchQueue {
public:
    // Waits until the queue has run dry before the handle of the last drainer is dropped, because
    // Drain() works on the members of this object.
    ~TPatchQueue()
    {
        Wait();
        FDrainer.reset();
    }
    // Starts a drainer only when none is at work. While FDraining is true the running one is bound
    // to take FLock again and look at FJobs, so the new job is picked up without a second thread,
    // and two jobs never run side by side.
    void Add(std::function<void()> job)
    {
        std::unique_lock<std::mutex> lock(FLock);
        FJobs.push_back(std::move(job));
        if (FDraining)
            return;
        FDraining = true;
        // Drain() takes FLock itself, so the lock is given up before the old handle is dropped and
        // a new drainer started.
        lock.unlock();
        FDrainer.reset(); // the last drainer, ended already
        FDrainer = std::make_unique<platform::TThreadCrew::TJob>(platform::TThreadCrew::Shared().Start(1, [this](int) { Drain(); }));
    }
    bool Pending()
    {
        std::lock_guard<std::mutex> guard(FLock);
        return FDraining;
    }
    // Returns at once when nothing is queued. It must not be called from inside a job: FDraining
    // stays true while a job runs, so the wait would never end.
    void Wait()
    {
        std::unique_lock<std::mutex> lock(FLock);
        FIdle.wait(lock, [this] { return !FDraining; });
    }

private:
    void Drain()
    {
        for (;;) {
            std::unique_lock<std::mutex> lock(FLock);
            // The test for an empty queue and the clearing of FDraining share one hold of the
            // lock. Were they apart, Add() could queue a job in between, still see a drainer and
            // leave that job lying.
            if (FJobs.empty()) {
                FDraining = false;
                FIdle.notify_all();
                return;
            }
            std::function<void()> job = std::move(FJobs.front());
            FJobs.pop_front();
            // The job runs without the lock, so Add() and Pending() do not have to wait for a slow
            // load or save.
            lock.unlock();
            job();
        }
    }
    std::mutex FLock; // guards FJobs and FDraining
    std::condition_variable FIdle;
    std::deque<std::function<void()>> FJobs;
    bool FDraining = false;
    std::unique_ptr<platform::TThreadCrew::TJob> FDrainer; // main thread only
};

TPatchQueue& Patches()
{
    // One queue for all managers: patches of the same cache file from different managers still
    // follow one another.
    static TPatchQueue queue;
    return queue;
}

bool CacheExists(const QString& file)
{
    return !file.isEmpty() && quaneShell::FileExists(file);
}

// A cache that exists and reads whole; a damaged one is left for the tree to rebuild.
bool LoadCache(const QString& file, TKRTreeItems& items)
{
    return CacheExists(file) && items.LoadFromFile(file);
}

} // namespace

// An empty path stands for the first entry of Paths, whose cache then serves the whole list.
QString TKRTreeListManager::GetTreeFileName(const QString& path) const
{
    const QString p = path.isEmpty() ? (Paths.empty() ? QString() : Paths.front().Path) : path;
    if (p.isEmpty())
        return QString();
    return GetTreeCacheFileName(p, TreeDataDir, FileInRoot);
}

bool TKRTreeListManager::PatchesPending() { return Patches().Pending(); }

void TKRTreeListManager::WaitForPatches() { Patches().Wait(); }

// The job holds copies and no pointer to the manager, so the manager may change or go away before
// it runs.
void TKRTreeListManager::PatchEach(std::function<bool(TKRTreeItems&, TKRTreeItem*, const TPathItem&)> patch)
{
    if (Paths.empty())
        return;
    Patches().Add([file = GetTreeFileName(QString()), paths = Paths, patch = std::move(patch)] {
        TKRTreeItems items;
        if (!LoadCache(file, items))
            return;
        bool changed = false;
        // The call stands left of the ||, so later entries are patched too once changed is true.
        // Each node is looked up only when its turn comes, after the earlier patches have altered
        // the tree; a root, having no Parent, is passed over.
        for (const TPathItem& item : paths)
            if (TKRTreeItem* node = items.FindPath(platform::CleanPath(item.Path)); node && node->Parent)
                changed = patch(items, node, item) || changed;
        if (changed)
            items.SaveToFile(file);
    });
}

void TKRTreeListManager::Delete()
{
    PatchEach([](TKRTreeItems& items, TKRTreeItem* node, const TPathItem&) {
        items.Delete(node);
        return true;
    });
}

void TKRTreeListManager::Copy(const QString& destPath, bool move)
{
    if (Paths.empty())
        return;
    Patches().Add([sourceFile = GetTreeFileName(QString()), destFile = GetTreeFileName(destPath),
                   dest = platform::CleanPath(destPath), paths = Paths, move] { CopyPatch(sourceFile, destFile, dest, paths, move); });
}

void TKRTreeListManager::CopyPatch(const QString& sourceFile, const QString& destFile, const QString& dest,
                                   const std::vector<TPathItem>& paths, bool move)
{
    if (!CacheExists(sourceFile) || !CacheExists(destFile))
        return;
    // Within one cache a single tree has to take both sides of the change: two loaded copies saved
    // to the same file would overwrite each other.
    if (sourceFile == destFile) {
        TKRTreeItems items;
        if (!LoadCache(sourceFile, items))
            return;
        TKRTreeItem* destNode = items.FindPath(dest);
        if (!destNode)
            return;
        for (const TPathItem& item : paths) {
            TKRTreeItem* sourceNode = items.FindPath(platform::CleanPath(item.Path));
            // This also protects destNode, which is used through the whole loop: moving /a into
            // /a/b would delete the node being copied to.
            if (!sourceNode || !sourceNode->Parent || sourceNode == destNode || destNode->HasAsParent(sourceNode))
                continue; // not in the cache, or a folder into itself
            items.CopySubtree(destNode, sourceNode, item.NewName);
            if (move)
                items.Delete(sourceNode);
        }
        items.SaveToFile(sourceFile);
        return;
    }
    TKRTreeItems source, target;
    // Both trees must load before either is changed, so a damaged cache on one side leaves both
    // files as they were.
    if (!source.LoadFromFile(sourceFile) || !target.LoadFromFile(destFile))
        return;
    TKRTreeItem* destNode = target.FindPath(dest);
    if (!destNode)
        return;
    bool sourceChanged = false;
    for (const TPathItem& item : paths) {
        TKRTreeItem* sourceNode = source.FindPath(platform::CleanPath(item.Path));
        if (!sourceNode || !sourceNode->Parent)
            continue;
        target.CopySubtree(destNode, sourceNode, item.NewName);
        if (move) {
            source.Delete(sourceNode);
            sourceChanged = true;
        }
    }
    // Only a move alters the source tree; after a plain copy its file is not rewritten.
    if (sourceChanged)
        source.SaveToFile(sourceFile);
    target.SaveToFile(destFile);
}

void TKRTreeListManager::Rename()
{
    PatchEach([](TKRTreeItems& items, TKRTreeItem* node, const TPathItem& item) {
        if (item.NewName.isEmpty() || item.NewName.contains(u'/'))
            return false;
        // Moved to its sorted place at once, so that the cache stays in order.
        TKRTreeItem* moved = items.CopySubtree(node->Parent, node, item.NewName);
        if (!moved)
            return false;
        // Read from the old node, which therefore has to outlive this line and is deleted last.
        moved->Expanded = node->Expanded;
        items.Delete(node);
        return true;
    });
}

void TKRTreeListManager::Add(const QString& parentPath, const QString& name)
{
    if (name.isEmpty() || name.contains(u'/'))
        return;
    Patches().Add([file = GetTreeFileName(parentPath), parentPath = platform::CleanPath(parentPath), name] {
        TKRTreeItems items;
        if (!LoadCache(file, items))
            return;
        // Saved only when the parent is in the cache and the child was really added.
        if (TKRTreeItem* parent = items.FindPath(parentPath))
            if (items.AddChildNamed(parent, name))
                items.SaveToFile(file);
    });
}
