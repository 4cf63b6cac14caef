// Starting other programs with names passed byte for byte.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Starts `program` (a path; no search, no shell) detached from this process: it is never this
// process's child, so it leaves no zombie and outlives it. The program path, each argument and
// the working folder reach the program as the exact bytes EncodeName gives, so a file name that
// is not valid UTF-8 arrives as the very name of the file (QProcess would re-encode them through
// the locale). Returns false, with errno set, when it could not be started; `pid` gets its id.
// Any thread.
bool StartDetached(const QString& program, const QStringList& arguments, const QString& workDir,
                   qint64* pid = nullptr);

} // namespace platform
