// Changing attributes and times of local items, as the Change Attributes dialog asks.
//
// The attribute boxes map to the mode bits: "read-only" is the user having no write permission
// (setting it clears every write bit, clearing it gives the owner write permission); "hidden" is
// a name that begins with "." and is shown, not changed; "archive" and "system" do not exist
// here. A change is a set of mode bits to add and to take away, so that one change suits items
// of different modes (All, a folder's tree) the way the user changed the shown item. Times are
// the access and modification times, to the nanosecond; a file's creation time cannot be set.
//
// Everything blocks and runs on the calling thread. Walks never follow a symbolic link: a link
// is neither changed nor entered.
#pragma once

#include "platform/Win32.h"

#include <QDateTime>
#include <QString>
#include <sys/stat.h>
#include <vector>

struct TKRAttrChange {
    mode_t ModeSet = 0;   // bits to add
    mode_t ModeClear = 0; // bits to take away
    bool SetTime = false;
    std::int64_t Sec = 0; // the new access and modification time, since 1970 UTC
    long Nsec = 0;
    bool ChangesMode() const { return ModeSet != 0 || ModeClear != 0; }
    bool Empty() const { return !ChangesMode() && !SetTime; }
    mode_t Apply(mode_t mode) const { return (mode & ~ModeClear) | ModeSet; }
};

// The change that turns mode `from` into `to` (the user edited the shown item's bits).
TKRAttrChange ModeChange(mode_t from, mode_t to);
// The read-only box as the program shows it for a mode: no write permission for the owner, the
// group or others that the user would get. (Root is not special here: the box tells the bits.)
bool ModeIsReadOnly(mode_t mode, uid_t owner, gid_t group);
// The mode with the read-only box set (every write bit cleared) or cleared (owner write added).
mode_t WithReadOnly(mode_t mode, bool readOnly);

// "rwxr-x---" for the nine permission bits (with s, S, t, T for the three special ones).
QString ModeText(mode_t mode);

struct TKRAttrFailure {
    QString Path;
    DWORD Error = 0;
};

// Applies the change to one entry (not through a link: a link's own times are set, its mode
// has no meaning and is left). 0 or the error.
DWORD ApplyAttrChange(const QString& path, const TKRAttrChange& change);
// Applies the change to every file below folder, at any depth, not to the folders themselves;
// a file or folder that fails is recorded and the walk goes on. True when nothing failed.
bool SetAttributesRecursive(const QString& folder, const TKRAttrChange& change, std::vector<TKRAttrFailure>& failures);
// The files SetAttributesRecursive would change, counted up to limit (the preview's count).
int CountFilesBelow(const QString& folder, int limit);

// A local date and time as the change's time: the offset from UTC is the one in force on that
// date (its summer or winter time), not today's.
void LocalTimeToChange(const QDateTime& local, long nsec, TKRAttrChange& change);
