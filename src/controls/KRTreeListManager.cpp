#include "controls/KRTreeItems.h"

#include "platform/Paths.h"
#include "shell/KRShellUtils.h"


namespace {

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

QString TKRTreeListManager::GetTreeFileName(const QString& path) const
{
    const QString p = path.isEmpty() ? (Paths.empty() ? QString() : Paths.front().Path) : path;
    if (p.isEmpty())
        return QString();
    return GetTreeCacheFileName(p, TreeDataDir, FileInRoot);
}

void TKRTreeListManager::PatchEach(const std::function<bool(TKRTreeItems&, TKRTreeItem*, const TPathItem&)>& patch)
{
    if (Paths.empty())
        return;
    const QString file = GetTreeFileName(QString());
    TKRTreeItems items;
    if (!LoadCache(file, items))
        return;
    bool changed = false;
    for (const TPathItem& item : Paths)
        if (TKRTreeItem* node = items.FindPath(platform::CleanPath(item.Path)); node && node->Parent)
            changed = patch(items, node, item) || changed;
    if (changed)
        items.SaveToFile(file);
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
    const QString sourceFile = GetTreeFileName(QString());
    const QString destFile = GetTreeFileName(destPath);
    if (!CacheExists(sourceFile) || !CacheExists(destFile))
        return;
    const QString dest = platform::CleanPath(destPath);
    if (sourceFile == destFile) {
        TKRTreeItems items;
        if (!LoadCache(sourceFile, items))
            return;
        TKRTreeItem* destNode = items.FindPath(dest);
        if (!destNode)
            return;
        for (const TPathItem& item : Paths) {
            TKRTreeItem* sourceNode = items.FindPath(platform::CleanPath(item.Path));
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
    if (!source.LoadFromFile(sourceFile) || !target.LoadFromFile(destFile))
        return;
    TKRTreeItem* destNode = target.FindPath(dest);
    if (!destNode)
        return;
    bool sourceChanged = false;
    for (const TPathItem& item : Paths) {
        TKRTreeItem* sourceNode = source.FindPath(platform::CleanPath(item.Path));
        if (!sourceNode || !sourceNode->Parent)
            continue;
        target.CopySubtree(destNode, sourceNode, item.NewName);
        if (move) {
            source.Delete(sourceNode);
            sourceChanged = true;
        }
    }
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
        moved->Expanded = node->Expanded;
        items.Delete(node);
        return true;
    });
}

void TKRTreeListManager::Add(const QString& parentPath, const QString& name)
{
    const QString file = GetTreeFileName(parentPath);
    TKRTreeItems items;
    if (name.isEmpty() || name.contains(u'/') || !LoadCache(file, items))
        return;
    if (TKRTreeItem* parent = items.FindPath(platform::CleanPath(parentPath)))
        if (items.AddChildNamed(parent, name))
            items.SaveToFile(file);
}

int TKRTreeListManager::IndexOfPath(const QString& pathIn) const
{
    if (pathIn.isEmpty() || Lines.isEmpty())
        return -1;
    const QString root = platform::CleanPath(Lines.front().mid(3));
    const QString path = platform::CleanPath(pathIn);
    if (path == root)
        return 0;
    if (root.isEmpty() || !platform::IsPathUnder(root, path))
        return -1;
    const QStringList pieces = path.mid(root.size()).split(u'/', Qt::SkipEmptyParts);
    // A line is the expanded flag, the level in two characters (" 1" ... "99") and the name.
    auto target = [&pieces](int piece) { return QString::asprintf("%2d", piece + 1) + pieces[piece]; };
    int level = 0;
    int piece = 0;
    QString wanted = target(0);
    for (int i = 1; i < Lines.size(); ++i) {
        const QStringView line(Lines[i]);
        if (line.mid(1, 2).trimmed().toInt() <= level)
            return -1; // out of the subtree of the folder matched last
        if (line.mid(1) != wanted)
            continue;
        if (++piece == pieces.size())
            return i;
        level = piece;
        wanted = target(piece);
    }
    return -1;
}
