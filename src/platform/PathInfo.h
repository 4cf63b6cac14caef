// What the program asks of a path that the user typed, a listing showed or a setting held: is it
// there, is it a folder or a file, which file is it, which folders does it hold. Each path reaches
// the system as the bytes of the name codec, so a name that is not valid UTF-8 is asked about as
// itself (Qt's file classes re-encode a path through the locale and so ask about another name).
//
// Every call is blocking (one system call, or one read of one folder) and may run on any thread;
// an empty path names nothing.
#pragma once

#include "platform/FileOps.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace platform {

// Something is there by that name (lstat: a dangling link counts).
bool EntryExists(const QString& path);
// Something is there, links followed (a dangling link does not count).
bool PathExists(const QString& path);
// A folder, or a link to one.
bool IsFolder(const QString& path);
// A folder (or a link to one) this user may enter (search permission).
bool IsEnterableFolder(const QString& path);
// A regular file, or a link to one.
bool IsFile(const QString& path);
// A regular file (or a link to one) this user may run by its permissions.
bool IsExecutableFile(const QString& path);
// The device, inode and kind of what the path names (links followed unless followLinks is false).
std::optional<KRFileSys::TKRIdentity> IdentityOfPath(const QString& path, bool followLinks = true);

// Hands take the name (bytes, as the folder holds it) of each sub-folder of path in the folder's
// own order, until take returns false. "." and ".." never; names beginning with "." only with
// hidden. With followLinks a link to a folder counts as a sub-folder, else only real folders do.
// False when the folder cannot be read.
bool ForEachSubfolder(const QString& path, bool hidden, bool followLinks, const std::function<bool(const char* name)>& take);
// Hands take the name (bytes) of each entry of path and whether it is a folder (a link to a
// folder counts), in the folder's own order, until take returns false; "." and ".." never, names
// beginning with "." only with hidden. False when the folder cannot be read.
bool ForEachEntry(const QString& path, bool hidden, const std::function<bool(const char* name, bool folder)>& take);
// The sub-folders of path (links to folders too), in the order that ignores case (the exact
// comparison deciding between names equal but for case); *read tells whether it could be read.
QStringList Subfolders(const QString& path, bool hidden, bool* read = nullptr);
// The folder holds at least one sub-folder (links to folders count).
bool HasSubfolders(const QString& path, bool hidden);
// The folder holds anything at all (hidden names too); false when it cannot be read.
bool HasEntries(const QString& path);
// Every real folder below path, all levels, each before its own sub-folders; links are never
// followed. At most limit are given (a bound for a runaway tree).
QStringList FoldersBelow(const QString& path, int limit);

} // namespace platform
