// Reading a whole file that only a small file can sensibly be: settings, lists, definitions,
// language texts. A file beyond its limit is refused before it is read, so that a wrong or
// hostile file in its place (a disk image renamed, a link to /dev/zero) cannot fill the memory.
#pragma once

#include "platform/Win32.h"

#include <QByteArray>
#include <QString>

namespace platform {

// The largest settings, list, skin, toolbar, colour or language file read: a hundred times the
// biggest such file in real use.
inline constexpr qint64 kMaxTextFileSize = qint64(8) << 20;

// Reads the file at path whole into out when it is a regular file of at most maxSize bytes.
// Returns ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED for a folder,
// ERROR_OPEN_FAILED for anything that is no regular file (a FIFO would never end),
// ERROR_FILE_TOO_LARGE, or the code of the system's error. out is empty on failure. Blocking.
DWORD ReadWholeFile(const QString& path, qint64 maxSize, QByteArray& out);
// What ReadWholeFile would meet before reading the file (the same codes), without reading it.
DWORD CheckWholeFile(const QString& path, qint64 maxSize);
// The same for a UTF-16LE text read straight into out's characters (no second copy of a big
// file); bytes is the file's length, which may be odd (the last character is then cut).
DWORD ReadWholeUtf16File(const QString& path, qint64 maxSize, QString& out, qint64& bytes);

} // namespace platform
