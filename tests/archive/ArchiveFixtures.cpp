#include "ArchiveFixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>

bool WriteFixtureArchive(const QString& path, const char* format, const char* filter,
                         const std::vector<FixtureEntry>& entries, const char* options, const char* passphrase)
{
    struct archive* a = archive_write_new();
    bool ok = archive_write_set_format_by_name(a, format) == ARCHIVE_OK;
    if (ok && filter && *filter)
        ok = archive_write_add_filter_by_name(a, filter) == ARCHIVE_OK;
    if (ok && options)
        ok = archive_write_set_options(a, options) == ARCHIVE_OK;
    if (ok && passphrase)
        ok = archive_write_set_passphrase(a, passphrase) == ARCHIVE_OK;
    if (ok)
        ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const FixtureEntry& f : entries) {
        if (!ok)
            break;
        struct archive_entry* e = archive_entry_new();
        archive_entry_copy_pathname(e, f.path.constData());
        archive_entry_set_mtime(e, f.mtime, 0);
        switch (f.type) {
        case 'd': archive_entry_set_filetype(e, AE_IFDIR); archive_entry_set_perm(e, 0755); break;
        case 'l': archive_entry_set_filetype(e, AE_IFLNK); archive_entry_set_perm(e, 0777);
                  archive_entry_copy_symlink(e, f.target.constData()); break;
        case 'h': archive_entry_set_filetype(e, AE_IFREG); archive_entry_set_perm(e, 0644);
                  archive_entry_copy_hardlink(e, f.target.constData()); break;
        default: archive_entry_set_filetype(e, AE_IFREG); archive_entry_set_perm(e, 0644);
                 archive_entry_set_size(e, f.content.size()); break;
        }
        ok = archive_write_header(a, e) >= ARCHIVE_WARN;
        if (ok && f.type == 'f' && !f.content.isEmpty())
            ok = archive_write_data(a, f.content.constData(), size_t(f.content.size())) == f.content.size();
        archive_entry_free(e);
    }
    if (!ok)
        std::fprintf(stderr, "fixture %s: %s\n", qPrintable(path), archive_error_string(a) ? archive_error_string(a) : "?");
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

int RunTool(const QString& program, const QStringList& args, const QString& folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        return -1;
    }
    if (p.exitCode() != 0)
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), p.readAll().constData());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool HaveTool(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }
