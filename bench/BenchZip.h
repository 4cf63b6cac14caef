// A ZIP of many small stored entries, for the archive benchmarks: `folders` folders d0000...
// of `files` files each, four bytes apiece.
#pragma once

#include <QFile>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

// Streams the archive to disk through libarchive, a header and then its data for each file, with
// one entry object reused throughout. Only files get entries, so a reader has to derive the
// folders from the paths.
inline void makeManyEntries(const QString& path, int folders, int files)
{
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_options(a, "zip:compression=store");
    archive_write_open_filename(a, QFile::encodeName(path).constData());
    struct archive_entry* e = archive_entry_new();
    for (int d = 0; d < folders; ++d)
        for (int f = 0; f < files; ++f) {
            archive_entry_clear(e);
            // Only the folder number is padded: d = 7, f = 12 gives d0007/file-12.txt.
            const QByteArray name = QStringLiteral("d%1/file-%2.txt").arg(d, 4, 10, QChar(u'0')).arg(f).toUtf8();
            archive_entry_copy_pathname(e, name.constData());
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            // Goes into the header, so it has to match the length of the data written after it.
            archive_entry_set_size(e, 4);
            archive_entry_set_mtime(e, 1600000000, 0);
            archive_write_header(a, e);
            archive_write_data(a, "data", 4);
        }
    archive_entry_free(e);
    // Finishes the ZIP by writing its central directory after the last entry.
    archive_write_close(a);
    archive_write_free(a);
}
