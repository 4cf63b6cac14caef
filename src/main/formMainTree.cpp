/*
 * Turns finished folder operations into patches of the tree caches and installs the folder-tree
 * window as the picker. Each patch gets a fresh manager from Manager(), fills its Paths with old
 * paths and new names, and ends in one Delete, Copy, Rename or Add call. No state is kept between
 * patches.
 */
#include "main/formMainTree.h"

#include "controls/KRTreeItems.h"
#include "operations/FileOperation.h"
#include "panels/formFolderTree.h"
#include "platform/Paths.h"
#include "settings/Setting.h"
#include "shell/Common.h"

#include <QHash>

namespace MainTree {

namespace {

TKRTreeListManager Manager()
{
    TKRTreeListManager m;
    if (GlobalSetting) {
        m.FileInRoot = GlobalSetting->TreeFileInRoot;
        m.TreeDataDir = platform::JoinPath(GlobalSetting->SettingFolder, QStringLiteral("treedata"));
    }
    return m;
}

} // namespace

void InstallFolderTreePicker()
{
    SetFolderTreePicker([](const QString& start, const QString& caption) {
        TfFolderTree window(ApplicationMainForm());
        if (!caption.isEmpty())
            window.setWindowTitle(caption);
        return window.Execute(start);
    });
}

void PatchAfterOperation(const TKRFileOperation& op)
{
    if (op.OperationType == KRFO_DELETE) {
        TKRTreeListManager m = Manager();
        // Items that failed or were skipped still exist, so only those marked frDone leave the
        // cache.
        for (int i = 0; i < op.SourceList.size(); ++i)
            if (op.GetResult(i) == frDone)
                m.Paths.push_back({op.SourceList[i], {}});
        m.Delete();
        return;
    }
    if (op.OperationType != KRFO_COPY && op.OperationType != KRFO_MOVE)
        return;
    // One patch per destination folder (items may go to folders of their own).
    QHash<QString, std::vector<TKRTreeListManager::TPathItem>> byDest;
    // QHash has no fixed order, so this list keeps the destinations in the order first met.
    QStringList order;
    for (int i = 0; i < op.SourceList.size(); ++i) {
        if (op.GetResult(i) != frDone)
            continue;
        const QString& src = op.SourceList[i];
        // An item's own target wins; value(i) gives an empty string past the end of DestList,
        // which falls back to DestFolder.
        const QString target = !op.DestList.value(i).isEmpty() ? op.DestList[i] : platform::JoinPath(op.DestFolder, platform::LastComponent(src));
        // At least one character is kept, so the parent of "/docs" is "/" and not empty.
        const QString dest = platform::CleanPath(target.left(std::max<qsizetype>(1, target.lastIndexOf(u'/'))));
        const QString name = platform::LastComponent(target);
        if (!byDest.contains(dest))
            order << dest;
        // An empty name means unchanged: "/a/x" copied to "/b/y" is stored under "/b" with the
        // name "y".
        byDest[dest].push_back({src, name == platform::LastComponent(src) ? QString() : name});
    }
    for (const QString& dest : order) {
        TKRTreeListManager m = Manager();
        m.Paths = byDest.value(dest);
        m.Copy(dest, op.OperationType == KRFO_MOVE);
    }
}

void PatchAfterRename(const QString& path, const QString& newName)
{
    TKRTreeListManager m = Manager();
    m.Paths.push_back({path, newName});
    m.Rename();
}

void PatchAfterRenames(const std::vector<std::pair<QString, QString>>& renamed)
{
    TKRTreeListManager m = Manager();
    for (const auto& [path, name] : renamed)
        m.Paths.push_back({path, name});
    m.Rename();
}

void PatchAfterNewFolder(const QString& parent, const QString& name)
{
    Manager().Add(parent, name);
}

} // namespace MainTree
