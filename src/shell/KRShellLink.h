// Shortcuts to files and folders, kept as symbolic links.
//
// Both calls are blocking and may run on any thread; paths are absolute.
#pragma once

#include "platform/Win32.h"

#include <QString>

// What a resolved shortcut tells about its target.
struct TKRLinkTargetData {
    DWORD dwFileAttributes = 0; // FILE_ATTRIBUTE_DIRECTORY tells a folder from a file
    FILETIME64 ftLastWriteTime = 0;
    quint64 nFileSize = 0;
    QString cFileName; // the target's last component
};

// Writes into `folder` a shortcut to `target`, named after the target's last component with
// ".lnk" appended ("/opt/tools/edit" into "/home/u/Links" gives "/home/u/Links/edit.lnk").
// 0 on success, else the error: ERROR_ALREADY_EXISTS when that name is taken (nothing is
// replaced), the error of the folder (missing, no access), ERROR_INVALID_PARAMETER for a target
// that is not an absolute path.
DWORD CreateShortcut(const QString& target, const QString& folder);

// The full path of the target of a shortcut, with the target's data written to *findData. Empty
// (and *findData untouched) when the file is no shortcut or its target no longer exists. A
// relative link is resolved against the shortcut's own folder.
QString GetShortcutTarget(const QString& shortcutFile, TKRLinkTargetData* findData);
