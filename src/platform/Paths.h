// Path text rules of the program: "/" separates, joins put exactly one "/" between the parts,
// identity is exact (file names are case-sensitive) and order ignores case. Nothing here touches
// the file system except where a function says so.
#pragma once

#include <QString>

namespace platform {

class MountTable;

// "/a//b/./c/../" -> "/a/b": collapses repeated separators, resolves "." and "..", drops a
// trailing "/" (the root stays "/"). A relative path stays relative.
QString CleanPath(const QString& path);

// folder + "/" + name with exactly one "/" between them, whatever separators either side brings.
// An empty name gives the folder with one trailing "/"; an empty folder gives "/" + name.
QString JoinPath(const QString& folder, const QString& name);

// The text after the last "/" that is not the final character: "/a/b" -> "b", "/a/b/" -> "b/",
// "/" -> "/", "name" -> "name".
QString LastComponent(const QString& path);

// The last component without its last ".suffix": "/a/x.tar.gz" -> "x.tar", "/a/run" -> "run",
// "/a/.rc" -> "".
QString BaseNameOf(const QString& path);

// Identity: two texts name the same path when they are equal after CleanPath, with case.
bool PathsEqual(const QString& a, const QString& b);
// Order: case-insensitive, with the exact comparison deciding between texts equal but for case
// so that the order is total. Negative, zero or positive like strcmp.
int ComparePathOrder(const QString& a, const QString& b);

// True when child lies strictly below parent, compared component-wise and with case after
// CleanPath ("/a" holds "/a/b" but not "/ab" and not "/a" itself).
bool IsPathUnder(const QString& parent, const QString& child);

// The root of a path over a mount table: the deepest drive mount point that is the path or one of
// its ancestors ("/" when no other drive holds it). An empty text gives "". A text that is not an
// absolute local path (a remote path, a URL) is its own root and comes back with a trailing "/".
QString MountRootOf(const MountTable& table, const QString& path);

// The process's working folder as its exact bytes decode (the system is asked); empty when it
// cannot be told (it was removed, or its path is too long to report).
QString CurrentFolder();

// The user's home folder as its bytes decode ($HOME, else the password database's; "/" when
// neither names an absolute path), without a trailing "/".
QString HomeFolder();
// The shared temporary folder as its bytes decode ($TMPDIR when absolute, else "/tmp").
QString TempFolder();

// The short name shown for a drive root: the mount point's last component, "/" for the root.
QString DriveShortName(const QString& root);

} // namespace platform
