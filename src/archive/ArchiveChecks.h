// The checksums an archive's own headers keep for its files, read apart from the library, so
// that extraction checks the data it writes against them (the library's readers leave some out,
// and their check covers what they read, not what is written).
//
// Every reader is bounded by the bytes it reads: a damaged or hostile header gives fewer
// records or none, never a read past the file or an endless walk.  No records means that the
// archive's data is checked by its size and by the library alone.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>

namespace archivesums {

// The CRC-32 and size the headers give for a file, with its place among the files of its name.
struct StoredCheck {
    quint64 order = 0; // the order the files' data come in
    quint64 size = 0;
    quint32 crc = 0;
};
// By stored name (the bytes the library gives as the entry's path, or its UTF-8 form); the
// files of one name in the order of their data.  Only files with a CRC are in it.
using StoredChecks = QHash<QByteArray, std::deque<StoredCheck>>;

// The central directory of a ZIP in one file.  Entries encrypted with AES (whose CRC may be
// left out) are not in it.
StoredChecks ReadZipChecks(const QString& path);
// How each entry of a ZIP in one file that has data is protected (folders and empty files left
// out unless encrypted), by stored name, as its central directory says; false (and nothing)
// when there is no directory that can be read.
enum ZipProtection : int { zpNone = 0, zpTraditional, zpAes128, zpAes192, zpAes256, zpOther };
bool ReadZipProtection(const QString& path, QHash<QByteArray, ZipProtection>& out);
// The file headers of a RAR 5.0 set (the library's reader skips a stored file's CRC).
StoredChecks ReadRar5Checks(const QStringList& parts);
// The file headers of a RAR 1.5-4.x set.
StoredChecks ReadRar4Checks(const QStringList& parts);
// The per-file digests of a 7z (in one file, or split into volumes), its header decoded where
// it is packed (LZMA, LZMA2 or stored).  None for a header packed in any other way (an encrypted
// one among them).
StoredChecks Read7zChecks(const QStringList& parts);

// Whether a RAR 5.0 set stores encrypted data: a file header carries the encryption record.
// The library's RAR 5.0 reader neither decrypts such data nor notices it (it would hand out the
// encrypted bytes as the entry's data).  False at anything the walk does not understand.
bool Rar5HasEncryptedData(const QStringList& parts);

} // namespace archivesums
