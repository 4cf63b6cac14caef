// Replacing a small file as a whole so that a reader sees the old content or the new, never a
// part: the content goes into a new sibling that takes the file's name only when it is on disk.
#pragma once

#include "platform/Win32.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace platform {

// Writes data as the file at path (replacing it, a read-only one too, when the folder may be
// written). A new file gets mode 0644 less the umask; a replaced one keeps its mode. Blocking.
DWORD WriteFileAtomically(const QString& path, const QByteArray& data);
// The same for content made a part at a time, so that a big file needs no copy of itself in
// memory: next fills chunk with the next part (it comes cleared) and answers false once
// nothing is left (what it put into chunk then is written too).
DWORD WriteFileAtomically(const QString& path, const std::function<bool(QByteArray& chunk)>& next);
// The same for a file of the user's own settings, which may be a link to where the user keeps
// it: the file the link leads to is written and the link stays (a link to a file not made yet
// makes that file). Content beyond kMaxTextFileSize, which no reader takes back, is refused
// (ERROR_FILE_TOO_LARGE) and the old file stays; a folder in the file's place gives
// ERROR_ACCESS_DENIED.
DWORD WriteFileThroughLink(const QString& path, const QByteArray& data);

} // namespace platform
