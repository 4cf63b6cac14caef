// Checksums of files: CRC-32 (zlib), MD5 and SHA-1 (OpenSSL EVP), one file or many at a time,
// and the check files that list them.
//
// Texts: CRC-32 as 8 upper-case hexadecimal digits, MD5 and SHA-1 as 32 and 40 lower-case ones.
// Check files: MD5 and SHA-1 as the lines md5sum and sha1sum write and read ("<sum>  <name>",
// a name holding a backslash or a line feed escaped behind a leading backslash), CRC-32 as an
// SFV file ("<name> <sum>", ";" comments). Names are relative to the check file's folder.
//
// Verifying a check file never opens anything but regular files and never leaves the check
// file's folder by a relative name (".." or a link that leads out is refused); only a name the
// file gives as an absolute path is looked for where it says.
//
// Every call is blocking and may run on any thread; stop (may be null) is polled between blocks.
// MD5 and SHA-1 need libcrypto, opened on first use (platform/LazyLibrary.h): without it their
// sums fail with ERROR_NOT_SUPPORTED.
#pragma once

#include "platform/Win32.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

enum TKRChecksumKind : int { qckCRC32 = 0, qckMD5 = 1, qckSHA1 = 2 };

// "CRC", "MD5", "SHA1"; empty for an unknown kind.
QString ChecksumKindName(int kind);
// ".sfv", ".md5", ".sha1".
QString CheckFileExtension(int kind);
// The kind a check file's extension names (any case; ".sha1sum" and ".md5sum" too), or -1.
int CheckFileKind(const QString& path);

// The text of the file's sum; empty with *error set when it cannot be read (not a regular file,
// a read error) or when stopped (ERROR_CANCELLED).
QString FileChecksum(const QString& path, int kind, const std::atomic<bool>* stop = nullptr, DWORD* error = nullptr);

struct TKRChecksumResult {
    QString Path;
    QString Sum;   // empty on failure
    DWORD Error = ERROR_SUCCESS;
};
// The sums of many files in their order, several files at a time on up to `threads` threads
// (0: one per core). progress (may be null) is called from the workers with the count done.
std::vector<TKRChecksumResult> FileChecksums(const QStringList& paths, int kind, const std::atomic<bool>* stop = nullptr,
                                             const std::function<void(int done)>& progress = {}, int threads = 0);

// One line of a check file for a name relative to its folder; empty for a name no line can hold
// (a carriage return; a line feed in an SFV file).
QByteArray CheckFileLine(int kind, const QString& name, const QString& sum);

struct TKRCheckEntry {
    QByteArray Name; // as the file holds it (unescaped), bytes of the name
    QString Expected;
    int Line = 0;
};
// The entries of a check file's content; lines that are no entry (comments, blank or malformed
// lines) count in *malformed (when given) except comments and blank lines.
std::vector<TKRCheckEntry> ParseCheckFile(int kind, const QByteArray& content, int* malformed = nullptr);

enum TKRVerdict : int {
    qcvOk = 0,
    qcvFailed = 1,  // read whole, another sum
    qcvMissing = 2, // not there, or cannot be read
    qcvRefused = 3, // outside the folder, or no regular file: not opened
};
struct TKRVerifyResult {
    QString Name; // decoded for showing
    int Verdict = qcvMissing;
    DWORD Error = ERROR_SUCCESS;
};
// Verifies every entry of the check file (kind by its extension unless given); the files are
// hashed several at a time. An unreadable check file gives an empty list and *error.
std::vector<TKRVerifyResult> VerifyCheckFile(const QString& checkFile, int kind = -1,
                                             const std::atomic<bool>* stop = nullptr, DWORD* error = nullptr,
                                             int* malformed = nullptr);
