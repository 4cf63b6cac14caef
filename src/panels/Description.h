// File comments: one line of text per file or folder, kept per folder in "descript.dat" beside
// the files (UTF-16LE with a byte-order mark, CR LF lines of name=comment; the first line of a
// name counts). "descript.ion" files of other programs (name, blank, comment; a name with blanks
// in double quotes) are read too when asked, never written.
//
// Names match exactly, as the file system tells files apart. A name holding "=" cannot carry a
// comment (the name ends at the first "="), and no name or comment holding CR, LF or NUL is
// written (such a line could make another entry); those are left out, never written half.
// Every write replaces the file atomically; a folder left without comments has no file.
//
// All functions block and run on the main thread; they return the error of a file that could not
// be read or written (ERROR_SUCCESS otherwise, also when there is nothing to do). Path lists may
// mix folders: each path's line is looked up in its own folder's file.
#pragma once

#include "platform/Win32.h"

#include <QString>
#include <QStringList>

class TKRFileList;

inline constexpr const char* kDescriptionFile = "descript.dat";
inline constexpr const char* kDescriptionIonFile = "descript.ion";

// Gives every item of the list the comment stored for its name; items without one keep theirs.
DWORD LoadDescriptions(const QString& folder, TKRFileList* list, bool readDescriptIon);
// Rewrites the folder's comments from the items' descriptions. Lines of names that are not in
// the list (hidden or filtered out of this listing) are kept. leftOut (may be null) gets the
// names whose comment could not be written.
DWORD SaveDescriptions(const QString& folder, TKRFileList* list, QStringList* leftOut = nullptr);
// Removes the lines of deleted items.
DWORD DeleteDescriptions(const QStringList& paths);
// Copies (with move: moves) the lines of copied items into destFolder's file. destNames, when
// given, holds per source the name the copy got (a copy made under a new name takes its line
// under that name); empty entries or no list mean the source's own name.
DWORD CopyDescriptions(const QStringList& sourcePaths, const QString& destFolder, bool move,
                       const QStringList& destNames = {});
// The lines of renamed items take the new names. Nothing happens unless both lists are of one
// length; a pair whose paths are equal is left alone.
DWORD RenameDescriptions(const QStringList& oldPaths, const QStringList& newPaths);

// Removes the folder's "descript.dat" (a "descript.ion" stays: it is another program's).
DWORD RemoveDescriptionFile(const QString& folder);

// The comment stored for one name in the folder's "descript.dat" (empty when none).
QString DescriptionOf(const QString& folder, const QString& name);
