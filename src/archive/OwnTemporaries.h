// The archive layer's temporaries in the program's temporary folder (unpacked archives, links
// to volumes, list files for the archivers) carry their writer in their names: its pid and the
// process's start time.  What a killed program left is removed at the next start, and only
// once the process that made it is gone, so that a second instance's work stays untouched.
#pragma once

#include <QByteArray>
#include <QString>

// A process's start time in clock ticks since boot (field 22 of /proc/PID/stat); 0 when there
// is no such process.  With the pid it names one process for good.  Any thread.
quint64 ProcessStartTicks(qint64 pid);
// The same for this process, read once.
quint64 OwnStartTicks();
// The path template of a new temporary in the program's temporary folder: prefix, this
// process, "XXXXXX" (for mkdtemp, QTemporaryDir or QTemporaryFile), then suffix.  Any thread.
QString OwnTempTemplate(const QString& prefix, const QString& suffix = QString());
// Removes from the temporary folder what processes that have ended left there, folders whole
// (never following a link).  Blocking; at start.
void RemoveDeadTemporaries();
// Removes a folder this user owns with everything in it, whatever modes the entries carry.
void RemoveOwnTree(const QByteArray& path);
