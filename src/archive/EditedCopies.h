// The edited copies of archive entries that the user is still to be asked about, kept on disk
// beside the copies (a folder "edited" in the program's temporary folder, one small record per
// copy), so that a program that ends before the question (killed, or the session ended) asks at
// its next start, and so that a clean-up of the temporary folder leaves them alone.
//
// A record belongs to the session (main window) that wrote it; another takes it only once that
// one has ended (its process's pid and start time, and the session's number, tell).  Blocking (small files); main thread.
#pragma once

#include "archive/Archive.h"

#include <QString>
#include <QStringList>

#include <vector>

struct TKREditedCopyRecord {
    QString Copy;      // the copy's path
    QString Archive;   // the archive it came from
    QString InnerPath; // the entry's inner path
    int Pane = 0;      // the pane it was edited from
    TKRFileStamp Stamp; // the copy as last extracted or answered for
    // Its put-back failed: the copy is the only place the change is in, until it is answered
    // for again.
    bool Kept = false;
};

namespace KREditedCopies {

// A watcher of copies (one per main window) for its lifetime: its records are its own while it
// is open.
quint64 OpenSession();
void CloseSession(quint64 session);
// Writes (or rewrites) the record of rec.Copy as the session's own.
void Save(const TKREditedCopyRecord& rec, quint64 session);
void Remove(const QString& copy);
// The records of sessions that have ended (in this process or with a process that has), whose
// copies still exist, taken over by `session`.
std::vector<TKREditedCopyRecord> TakeOrphans(quint64 session);
// What a clean-up of the temporary folder must leave: the record folder and every copy that
// changed since it was answered for, or whose put-back failed (whichever process watches it).
QStringList KeptPaths();

} // namespace KREditedCopies
