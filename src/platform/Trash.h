// The desktop's trash (the freedesktop.org Trash layout), written so that other file managers
// list and restore what this program trashes.
//
// A file on the file system of the home trash ($XDG_DATA_HOME/Trash, a real folder of the user,
// never a link) goes there; a link or a file in its place fails the call (it is never passed
// over for the top folder's trash of that file system). A file on any other mount goes to $topdir/.Trash/$uid when
// $topdir/.Trash is a real folder (no link) with the sticky bit and $topdir/.Trash/$uid is a
// real folder owned by the user with mode 0700 (made so when missing); else to
// $topdir/.Trash-$uid under the same checks of its own. A folder planted by someone else, a link
// in the place of one, or one open to others is never used. Each trashed entry is files/<name>
// plus info/<name>.trashinfo with "Path=" (the name's bytes percent-encoded; absolute in the home
// trash, relative to $topdir in a mount's trash) and "DeletionDate=" (local time). A trash is
// never crossed to another file system: when none can be used on the entry's own, the call fails,
// the entry stays where it is and `why` names the trash folder and the reason. All calls are
// blocking and safe on any thread.
#pragma once

#include "platform/FileOps.h"
#include "platform/Win32.h"

#include <QDateTime>
#include <QString>

namespace KRTrash {

// The trash folder (holding files/ and info/) that would receive path; empty when none can
// be used. Creates the folders it needs.
QString TrashDirFor(const QString& path, DWORD* error = nullptr, QString* why = nullptr);

// Moves path (a file, link or folder, a folder as one entry) into its trash. trashedPath/infoPath receive where it went;
// why, on failure, the reason with the trash folder's name.
DWORD MoveToTrash(const QString& path, QString* trashedPath = nullptr, QString* infoPath = nullptr,
                  QString* why = nullptr);
// The same for the entry name in the folder dirFd (path is its full path, for the info file);
// with expect, only while the entry is still the scanned one.
DWORD MoveToTrashAt(int dirFd, const QByteArray& name, const QString& path, const KRFileSys::TKRIdentity* expect,
                    QString* trashedPath = nullptr, QString* infoPath = nullptr, QString* why = nullptr);

// One entry of an info file.
struct TKRTrashInfo {
    QString OriginalPath; // absolute, decoded
    QString StoredPath;   // the Path line as the file holds it, decoded
    QDateTime DeletionDate;
};
// Reads an info file; the trash folder it lies in resolves a relative Path.
bool ReadTrashInfo(const QString& infoFile, TKRTrashInfo& info);

// Where a stored Path puts an entry of the trash folder `trash` back; empty when it must not be
// restored: a Path that is empty, holds a NUL or an empty, "." or ".." component, is relative in
// the home trash, or lies outside the top folder of a mount's trash.
QString RestoreTargetOf(const QString& storedPath, const QString& trash);
// Puts a trashed entry back at its original path, or with target at another name in the same
// folder, and removes its info file. ERROR_INVALID_NAME when its Path may not be restored
// (RestoreTargetOf) or target is not a name beside it. An existing entry there gives
// ERROR_ALREADY_EXISTS, unless replace: then the two change places, so that the entry that
// stood there is now the trashed one (trashed from there, now), never lost. The folder it goes
// into is reached by descriptors from the mount's top folder (the home trash: from "/") and
// never through a link: a link or a missing folder on the way fails the call, and why names it.
// A folder trashed whole is also noted in the trash's directorysizes cache (written under the
// trash folder's lock), and dropped from it here.
DWORD RestoreFromTrash(const QString& infoFile, const QString& target = {}, bool replace = false, QString* why = nullptr);

// After the entries names (of files/) of the trash folder trash were deleted: removes the info
// file of each one that is gone whole (never of one still there, even in part), and the
// directorysizes lines of folders no longer there. Gives those still there (full paths).
QStringList ForgetDeletedEntries(const QString& trash, const QStringList& names);

QString HomeTrashDir();
// The mount point that holds path (the deepest folder on the path's device).
QString TopDirOf(const QString& path);

} // namespace KRTrash
