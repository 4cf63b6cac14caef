// The main window's side of a finished or handed-off copy, move or delete, kept apart from the
// window so that it can be tested: which items an operation finished, and how a configured
// external copy program is called instead of the engine.
#pragma once

#include "operations/FileOperation.h"

#include <QStringList>

// The source paths whose result counts as done (-3 to 0), and the lines for the folder-tree
// cache: each done source that is a folder or no longer exists, as "source=new name" when it
// went under a new name.
void CollectDoneItems(const TKRFileOperation& op, QStringList& donePaths, QStringList& treePaths);

// The file comments follow what a finished operation did: the lines of deleted items go, those
// of copied items are copied (moved items take theirs along), each under the name its copy got.
void CarryDescriptions(const TKRFileOperation& op);

// How an external copy program is run for one copy or move.
struct TKRExternalCopy {
    QString Program;
    QStringList Arguments;      // handed over as they are, never through a shell
    bool DeleteListAtExit = false;
};

// The program of the setting (macros already expanded) when the setting is on and the file
// exists; empty otherwise, and then the engine copies.
QString ExternalCopyProgram(bool useCopyHandler, const QString& expandedPath);

// The call for a recognised program ("teracopy" or "killcopy" in its path, any case); false for
// any other program, which then leaves the copy to the engine.
bool BuildExternalCopy(const QString& program, const QString& listFile, const QString& dest, bool move,
                       TKRExternalCopy& call);

// Writes the sources, one per line, as UTF-16LE with a byte-order mark, to a new file "KV..."
// in the temporary folder; empty when it cannot be written or a path holds a line break (such
// a list could not be read back as it was meant).
QString WriteCopyListFile(const QStringList& paths);
