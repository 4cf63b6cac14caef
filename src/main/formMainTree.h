// The main window's side of the folder tree: the folder-tree window behind the common folder
// picker, and the tree caches kept in step with the program's own folder operations (a drive
// without a cache gets none).  Main thread.
#pragma once

#include <QString>
#include <utility>
#include <vector>

class TKRFileOperation;

namespace MainTree {

// Makes PickFolderFromTree open the folder-tree window.
void InstallFolderTreePicker();
// After a finished copy, move or delete: the folders done are patched into the caches.
void PatchAfterOperation(const TKRFileOperation& op);
// After a folder was renamed to newName (a name, not a path).
void PatchAfterRename(const QString& path, const QString& newName);
// After several renames in one folder: (old path, new name) pairs; the folders among them are
// patched with one read and write of the cache.
void PatchAfterRenames(const std::vector<std::pair<QString, QString>>& renamed);
// After a folder name was made in parent.
void PatchAfterNewFolder(const QString& parent, const QString& name);

} // namespace MainTree
