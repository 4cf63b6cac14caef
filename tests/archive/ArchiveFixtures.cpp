#include "ArchiveFixtures.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <QProcess>
#include <QStandardPaths>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <zlib.h>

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

// --- archives made byte by byte --------------------------------------------------------------

namespace {

void put16(QByteArray& b, quint32 v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }
void put32(QByteArray& b, quint32 v) { put16(b, v & 0xFFFF); put16(b, v >> 16); }

quint32 crc32Of(const QByteArray& b)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(b.constData()), uInt(b.size())));
}

// CRC-16 as LZH uses it (reflected polynomial 0xA001, start 0).
quint16 crc16Of(const QByteArray& b)
{
    quint16 c = 0;
    for (char ch : b) {
        c ^= quint8(ch);
        for (int i = 0; i < 8; ++i)
            c = (c & 1) ? quint16((c >> 1) ^ 0xA001) : quint16(c >> 1);
    }
    return c;
}

QByteArray vint(quint64 n)
{
    QByteArray out;
    do {
        const char byte = char(n & 0x7F);
        n >>= 7;
        out.append(n ? char(byte | 0x80) : byte);
    } while (n);
    return out;
}

quint32 dosTime(qint64 unix)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(unix);
    const QDate d = t.date();
    const QTime h = t.time();
    return quint32((d.year() - 1980) << 25 | d.month() << 21 | d.day() << 16 | h.hour() << 11 | h.minute() << 5 | h.second() / 2);
}

QByteArray folderPath(const FixtureEntry& f) { return f.path.endsWith('/') ? f.path.chopped(1) : f.path; }

QByteArray rar5(const std::vector<FixtureEntry>& entries)
{
    QByteArray out("Rar!\x1A\x07\x01\x00", 8);
    auto header = [&](const QByteArray& body, const QByteArray& data) {
        const QByteArray h = vint(quint64(body.size())) + body;
        put32(out, crc32Of(h));
        out += h + data;
    };
    header(vint(1) + vint(0) + vint(0), {});
    for (const FixtureEntry& f : entries) {
        const bool dir = f.type == 'd';
        // Header type 2 (file) with a data area; file flags: time, and CRC or folder.
        QByteArray body = vint(2) + vint(0x02) + vint(quint64(f.content.size())) + vint(dir ? 0x03 : 0x06)
                          + vint(quint64(f.content.size())) + vint(dir ? 040755 : 0100644);
        put32(body, quint32(f.mtime));
        if (!dir)
            put32(body, crc32Of(f.content));
        const QByteArray name = folderPath(f);
        body += vint(0) + vint(1) + vint(quint64(name.size())) + name; // stored, made on Unix
        header(body, f.content);
    }
    header(vint(5) + vint(0) + vint(0), {});
    return out;
}

QByteArray rar4(const std::vector<FixtureEntry>& entries)
{
    QByteArray out("Rar!\x1A\x07\x00", 7);
    auto block = [&](int type, quint32 flags, const QByteArray& rest, const QByteArray& data) {
        QByteArray h;
        h.append(char(type));
        put16(h, flags);
        put16(h, quint32(7 + rest.size()));
        h += rest;
        put16(out, crc32Of(h) & 0xFFFF);
        out += h + data;
    };
    block(0x73, 0, QByteArray(6, '\0'), {});
    for (const FixtureEntry& f : entries) {
        const bool dir = f.type == 'd';
        const QByteArray name = folderPath(f);
        QByteArray rest;
        put32(rest, quint32(f.content.size()));
        put32(rest, quint32(f.content.size()));
        rest.append(char(3)); // made on Unix
        put32(rest, crc32Of(f.content));
        put32(rest, dosTime(f.mtime));
        rest.append(char(20)).append(char(0x30)); // version 2.0, stored
        put16(rest, quint32(name.size()));
        put32(rest, dir ? 040755 : 0100644);
        block(0x74, 0x8000 | (dir ? 0xE0 : 0), rest + name, f.content);
    }
    block(0x7B, 0x4000, {}, {});
    return out;
}

// Level-2 headers: the name and the folder in extended headers, the header's own CRC in the first.
QByteArray lzh(const std::vector<FixtureEntry>& entries)
{
    QByteArray out;
    for (const FixtureEntry& f : entries) {
        const bool dir = f.type == 'd';
        QList<QByteArray> parts = folderPath(f).split('/');
        const QByteArray name = dir ? QByteArray() : parts.takeLast();
        QByteArray folders;
        for (const QByteArray& p : parts)
            folders += p + '\xFF';
        std::vector<std::pair<char, QByteArray>> ext = {{0x00, QByteArray(2, '\0')}, {0x01, name}};
        if (!folders.isEmpty())
            ext.push_back({0x02, folders});
        QByteArray extBytes;
        for (size_t i = 0; i < ext.size(); ++i) {
            extBytes.append(ext[i].first).append(ext[i].second);
            put16(extBytes, i + 1 < ext.size() ? quint32(3 + ext[i + 1].second.size()) : 0);
        }
        QByteArray h;
        put16(h, quint32(26 + extBytes.size()));
        h += dir ? "-lhd-" : "-lh0-";
        put32(h, quint32(f.content.size()));
        put32(h, quint32(f.content.size()));
        put32(h, quint32(f.mtime));
        h.append(char(0x20)).append(char(2));
        put16(h, crc16Of(f.content));
        h.append('U');
        put16(h, quint32(3 + ext[0].second.size()));
        h += extBytes;
        const quint16 crc = crc16Of(h);
        h[27] = char(crc & 0xFF);
        h[28] = char(crc >> 8);
        out += h + f.content;
    }
    return out + QByteArray(1, '\0');
}

QByteArray alz(const std::vector<FixtureEntry>& entries)
{
    QByteArray out("ALZ\x01\x0A\x00\x00\x00", 8);
    for (const FixtureEntry& f : entries) {
        const bool dir = f.type == 'd';
        const QByteArray name = folderPath(f).replace('/', '\\');
        out += "BLZ\x01";
        put16(out, quint32(name.size()));
        out.append(char(dir ? 0x10 : 0x20));
        put32(out, dosTime(f.mtime));
        out.append(char(dir ? 0 : 0x40)).append('\0'); // sizes in 4 bytes
        if (!dir) {
            out.append('\0').append('\0'); // stored
            put32(out, crc32Of(f.content));
            put32(out, quint32(f.content.size()));
            put32(out, quint32(f.content.size()));
        }
        out += name + f.content;
    }
    return out + QByteArray("CLZ\x01", 4) + QByteArray(12, '\0') + QByteArray("CLZ\x02", 4);
}

} // namespace

QByteArray HandMadeArchive(const char* format, const std::vector<FixtureEntry>& entries)
{
    const QByteArray f(format);
    if (f == "rar5")
        return rar5(entries);
    if (f == "rar4")
        return rar4(entries);
    if (f == "lzh")
        return lzh(entries);
    if (f == "alz")
        return alz(entries);
    return {};
}
