/*
 * Builds the small archives that tests read back, either through libarchive's writer or byte by
 * byte for RAR, LZH and ALZ. The hand-made writers take the same list of entries and keep the data
 * uncompressed, using small helpers that append little-endian numbers, checksums, DOS times and
 * RAR 5.0 variable-length integers to a growing buffer. Both RAR writers split into volumes alike:
 * one step starts a fresh buffer, blocks are appended to it, and a closing step copies it into the
 * result. The remaining code runs external programs, lists files and redirects XDG_RUNTIME_DIR for
 * the lifetime of an object.
 */
#include "ArchiveFixtures.h"
#include "TestSupport.h"

#include "platform/NameCodec.h"
#include "shell/Common.h"

#include <QDir>
#include <QDirIterator>

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <QProcess>
#include <QStandardPaths>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <sys/stat.h>
#include <zlib.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <memory>

// The steps share one flag: once a call fails, ok stays false and the later steps are skipped, but
// control still reaches the close and the free at the end.
bool WriteFixtureArchive(const QString& path, const char* format, const char* filter,
                         const std::vector<FixtureEntry>& entries, const char* options, const char* passphrase)
{
    struct archive* a = archive_write_new();
    bool ok = archive_write_set_format_by_name(a, format) == ARCHIVE_OK;
    if (ok && filter && *filter)
        ok = archive_write_add_filter_by_name(a, filter) == ARCHIVE_OK;
    // Options are addressed to the format and filter modules, so both have to be set by now, and
    // all of this has to come before the open.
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
        // A hard link is a regular-file entry with a link target; it gets neither a size nor data
        // of its own.
        case 'h': archive_entry_set_filetype(e, AE_IFREG); archive_entry_set_perm(e, 0644);
                  archive_entry_copy_hardlink(e, f.target.constData()); break;
        // The size has to be known before the header is written, because libarchive puts it ahead
        // of the data and takes no more data than was announced.
        default: archive_entry_set_filetype(e, AE_IFREG); archive_entry_set_perm(e, 0644);
                 archive_entry_set_size(e, f.content.size()); break;
        }
        // A warning still counts as written; ARCHIVE_FAILED and ARCHIVE_FATAL are lower values
        // than ARCHIVE_WARN and end the loop at its next turn.
        ok = archive_write_header(a, e) >= ARCHIVE_WARN;
        if (ok && f.type == 'f' && !f.content.isEmpty())
            ok = archive_write_data(a, f.content.constData(), size_t(f.content.size())) == f.content.size();
        archive_entry_free(e);
    }
    // Asked for before the close, while the archive object still holds the message of the call
    // that failed.
    if (!ok)
        std::fprintf(stderr, "fixture %s: %s\n", qPrintable(path), archive_error_string(a) ? archive_error_string(a) : "?");
    // The close stands left of && so that it runs even after a failure. It writes what a format
    // keeps at its end, such as a zip's central directory, so a failure here also makes the result
    // false.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// The old value is read in the initializer, before the body replaces it. The variable belongs to
// the whole process, so objects whose lifetimes overlap must be destroyed in reverse order. The
// folder gets mode 0700 because a runtime directory has to be accessible to its owner alone.
OwnTempFolder::OwnTempFolder(TestDir& dir) : saved(qgetenv("XDG_RUNTIME_DIR"))
{
    const QByteArray runtime = platform::EncodeName(dir.createDir("runtime"));
    ::chmod(runtime.constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", runtime);
}

OwnTempFolder::~OwnTempFolder() { qputenv("XDG_RUNTIME_DIR", saved); }

QStringList OwnTempFolder::Left() const
{
    // Hidden and System are needed for a full picture: without them dot files, sockets, pipes and
    // broken links left behind would go unnoticed.
    return QDir(GetAppTempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Gives -1 not just for a program that did not start within 10 seconds, but also for one still
// running after 120 seconds or ended by a crash.
int RunTool(const QString& program, const QStringList& args, const QString& folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    // Closing its input gives a program that asks a question an end of file instead of letting it
    // wait for an answer until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        return -1;
    }
    // The channels are merged, so this output includes what the program wrote to stderr.
    if (p.exitCode() != 0)
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), p.readAll().constData());
    // After a crash the exit code means nothing, so the exit status decides first.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QStringList FilesBelow(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order; sorting lets a test compare the result with a fixed list.
    out.sort();
    return out;
}

bool HaveTool(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

// --- archives made byte by byte --------------------------------------------------------------

namespace {

// Low byte first, and bits above the sixteenth are dropped: 0x1234 becomes 34 12.
void put16(QByteArray& b, quint32 v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }
// Low half first, so 0x12345678 becomes 78 56 34 12.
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
        // The cast keeps a byte above 0x7F from being sign-extended into the high half of the sum
        // where char is signed.
        c ^= quint8(ch);
        for (int i = 0; i < 8; ++i)
            c = (c & 1) ? quint16((c >> 1) ^ 0xA001) : quint16(c >> 1);
    }
    return c;
}

// Seven bits per byte, the lowest first, with the high bit set while more bytes follow. For 300
// the low seven bits are 0x2C, written as AC, and the remaining 2 is written as 02. Zero still
// takes one byte, which is why the loop tests at its end.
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

// Packs local time into 32 bits, the date in the upper half, with seconds halved, so an odd second
// is lost. Where local time is UTC, 1600000000 (2020-09-13 12:26:40) gives 0x512D6354. The year
// must not be before 1980.
quint32 dosTime(qint64 unix)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(unix);
    const QDate d = t.date();
    const QTime h = t.time();
    return quint32((d.year() - 1980) << 25 | d.month() << 21 | d.day() << 16 | h.hour() << 11 | h.minute() << 5 | h.second() / 2);
}

// Callers may write a folder as "sub/" or "sub"; the formats here mark folders by other means, so
// the slash is dropped.
QByteArray folderPath(const FixtureEntry& f) { return f.path.endsWith('/') ? f.path.chopped(1) : f.path; }

// --- RAR 5.0, stored, optionally encrypted and split into volumes ---

QByteArray randomBytes(int n)
{
    QByteArray b(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), n);
    return b;
}

QByteArray pbkdf2(const QByteArray& password, const QByteArray& salt, int rounds)
{
    QByteArray out(32, '\0');
    PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                      int(salt.size()), rounds, EVP_sha256(), 32, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// AES-256-CBC of data padded with zeros to whole blocks.
QByteArray aes256cbc(const QByteArray& key, const QByteArray& iv, QByteArray data)
{
    // The outer remainder avoids a needless block: 20 bytes get 12 zeros, while 32 bytes and empty
    // data get none.
    data.append(QByteArray((16 - data.size() % 16) % 16, '\0'));
    QByteArray out(data.size(), '\0');
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    EVP_EncryptInit_ex(c, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    // The data already fills whole blocks. With OpenSSL's own padding left on, the final call
    // would write one block more than out has room for.
    EVP_CIPHER_CTX_set_padding(c, 0);
    EVP_EncryptUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &n, reinterpret_cast<const unsigned char*>(data.constData()),
                      int(data.size()));
    EVP_EncryptFinal_ex(c, reinterpret_cast<unsigned char*>(out.data()) + n, &m);
    EVP_CIPHER_CTX_free(c);
    return out;
}

// Holds one salt and the key derived from it for a whole archive; headers and files differ just in
// their IVs. The salt must be initialized before the constructor's body, which derives both the
// key and the check from it.
struct Rar5Crypto {
    static constexpr int kLog2Rounds = 15;
    QByteArray salt, key, check; // check: 8 bytes folded from the key chain run 32 rounds on, 4 of their SHA-256
    explicit Rar5Crypto(const QByteArray& password) : salt(randomBytes(16))
    {
        key = pbkdf2(password, salt, 1 << kLog2Rounds);
        // 32768 rounds give the key and 32800 the value for the check, so the check can be stored
        // openly without containing the key.
        const QByteArray more = pbkdf2(password, salt, (1 << kLog2Rounds) + 32);
        QByteArray fold(8, '\0');
        // Each of the 8 result bytes is the XOR of four: byte 0 takes bytes 0, 8, 16 and 24.
        for (int i = 0; i < 32; ++i)
            fold[i % 8] = char(fold[i % 8] ^ more[i]);
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(fold.constData()), 8, digest);
        check = fold + QByteArray(reinterpret_cast<const char*>(digest), 4);
    }
    // The parameters as the archive's encryption header and each file's encryption record hold them.
    QByteArray Parameters(const QByteArray& iv) const
    {
        return vint(0) + vint(1) + char(kLog2Rounds) + salt + iv + check;
    }
};

} // namespace

std::vector<QByteArray> HandMadeRar5(const std::vector<FixtureEntry>& entries, const QByteArray& password, qint64 volumeSize,
                                     bool namesToo)
{
    // Without a password there is no crypto object, and namesToo then has no effect. With one, the
    // salt and IVs are random, so two calls with the same entries give different bytes.
    std::unique_ptr<Rar5Crypto> crypto = password.isEmpty() ? nullptr : std::make_unique<Rar5Crypto>(password);
    const bool headersEncrypted = crypto && namesToo;
    std::vector<QByteArray> parts;
    QByteArray out;
    // Appends one header to the current volume. The size counts the body alone, while the CRC
    // covers the size field and the body. Data belonging to a header is appended by the caller
    // afterwards and is in neither.
    auto header = [&](const QByteArray& body) {
        QByteArray h = vint(quint64(body.size())) + body;
        QByteArray block;
        put32(block, crc32Of(h));
        block += h;
        if (headersEncrypted) { // every header after the encryption header: its IV, then itself encrypted
            const QByteArray iv = randomBytes(16);
            block = iv + aes256cbc(crypto->key, iv, block);
        }
        out += block;
    };
    auto begin = [&] {
        out = QByteArray("Rar!\x1A\x07\x01\x00", 8);
        if (headersEncrypted) {
            // Built by hand instead of through header(), which would encrypt it: a reader needs
            // the salt and the round count in the clear to derive the key. No IV is given here
            // because the headers that follow bring their own.
            QByteArray e = vint(4) + vint(0) + vint(0) + vint(1) + char(Rar5Crypto::kLog2Rounds) + crypto->salt + crypto->check;
            QByteArray h = vint(quint64(e.size())) + e;
            put32(out, crc32Of(h));
            out += h;
        }
        // Counts the volumes already finished, so it relies on end() having run before begin().
        // The first volume has 0 and no number field; the third has 2.
        const quint64 number = parts.size();
        const quint64 flags = volumeSize > 0 ? (number ? 0x03 : 0x01) : 0; // a volume; its number after the first
        header(vint(1) + vint(0) + vint(flags) + (number ? vint(number) : QByteArray()));
    };
    auto end = [&](bool more) {
        header(vint(5) + vint(0) + vint(more ? 1 : 0));
        parts.push_back(out);
    };
    begin();
    // Data bytes the current volume can still take, carried over from entry to entry; headers are
    // not counted. With volumeSize 100 and files of 60 and 80 bytes, the first volume takes 60 +
    // 40 and the second the remaining 40.
    qint64 room = volumeSize;
    for (const FixtureEntry& f : entries) {
        const bool dir = f.type == 'd', link = f.type == 'l';
        QByteArray extra;
        QByteArray data = dir || link ? QByteArray() : f.content;
        if (crypto && !dir && !link) {
            // The file is encrypted as one CBC stream before it is cut, so its pieces share this
            // IV and repeat the same record; a piece from a later volume cannot be decrypted
            // without the last block before it.
            const QByteArray iv = randomBytes(16);
            const QByteArray record = vint(1) + crypto->Parameters(iv);
            extra += vint(quint64(record.size())) + record;
            data = aes256cbc(crypto->key, iv, data);
        }
        if (link) {
            const QByteArray record = vint(5) + vint(1) + vint(0) + vint(quint64(f.target.size())) + f.target; // a Unix link
            extra += vint(quint64(record.size())) + record;
        }
        const quint32 mode = dir ? 040755 : link ? 0120777 : 0100644;
        const QByteArray name = folderPath(f);
        // The data in pieces, one per volume it reaches; each piece has the whole header.
        qint64 at = 0;
        // Runs at least once, so folders, links and empty files get their header too. A new volume
        // is started just when data remains, which keeps an exactly filled last volume from being
        // followed by an empty one.
        do {
            if (volumeSize > 0 && room <= 0 && at < data.size()) {
                end(true);
                begin();
                room = volumeSize;
            }
            const qint64 piece = volumeSize > 0 ? std::min<qint64>(data.size() - at, room) : data.size() - at;
            const bool first = at == 0, last = at + piece == data.size();
            const QByteArray bytes = data.mid(at, piece);
            // Header type 2 (file) with an extra area and a data area; continued from or in the next volume.
            const quint64 flags = 0x01 | 0x02 | (first ? 0 : 0x08) | (last ? 0 : 0x10);
            // The two sizes differ under encryption: a 20-byte file in one piece has 32 stored
            // bytes, zero padding included, and the size of 20 tells a reader where to cut.
            QByteArray body = vint(2) + vint(flags) + vint(quint64(extra.size())) + vint(quint64(bytes.size()))
                              + vint(dir ? 0x03 : 0x06) + vint(quint64(f.content.size())) + vint(mode);
            put32(body, quint32(f.mtime));
            if (!dir) // a piece before the last holds the CRC of its own stored bytes, the last one the file's
                put32(body, crc32Of(last ? f.content : bytes));
            body += vint(0) + vint(1) + vint(quint64(name.size())) + name + extra; // stored, made on Unix
            header(body);
            out += bytes;
            at += piece;
            room -= piece;
        } while (at < data.size());
    }
    end(false);
    return parts;
}

std::vector<QByteArray> HandMadeRar4(const std::vector<FixtureEntry>& entries, qint64 volumeSize)
{
    std::vector<QByteArray> volumes;
    QByteArray out;
    // The size field counts the CRC, type, flags and itself (2 + 1 + 2 + 2 = 7 bytes) plus rest,
    // but not the data. The CRC is the low half of a CRC-32 over the header after the CRC field.
    auto block = [&](int type, quint32 flags, const QByteArray& rest, const QByteArray& data) {
        QByteArray h;
        h.append(char(type));
        put16(h, flags);
        put16(h, quint32(7 + rest.size()));
        h += rest;
        put16(out, crc32Of(h) & 0xFFFF);
        out += h + data;
    };
    // Each volume: the marker, the archive's header (a volume, the first one), its blocks, and
    // an end block saying whether another volume follows.
    auto begin = [&] {
        out = QByteArray("Rar!\x1A\x07\x00", 7);
        block(0x73, volumeSize > 0 ? (volumes.empty() ? 0x0101 : 0x0001) : 0, QByteArray(6, '\0'), {});
    };
    auto finish = [&](bool more) {
        block(0x7B, 0x4000 | (more ? 0x0001 : 0), {}, {});
        volumes.push_back(out);
    };
    begin();
    qint64 room = volumeSize;
    for (const FixtureEntry& f : entries) {
        const bool dir = f.type == 'd';
        QByteArray name = folderPath(f);
        // A name beyond ASCII is kept the Unicode way: bytes ('_' for the others), a NUL, a high
        // byte, then its UTF-16 units, a flag byte before each four (a byte, or a whole unit).
        const bool unicode = std::any_of(name.begin(), name.end(), [](char c) { return c & 0x80; });
        if (unicode) {
            const QString text = QString::fromUtf8(name);
            QByteArray bytes, packed(1, '\0');
            // An index and not a pointer, since appending to packed may move its bytes.
            qsizetype flagAt = 0;
            for (qsizetype i = 0; i < text.size(); ++i) {
                const char16_t c = text[i].unicode();
                bytes.append(c < 0x80 ? char(c) : '_');
                if (i % 4 == 0) {
                    flagAt = packed.size();
                    packed.append('\0');
                }
                if (c < 0x100) {
                    packed.append(char(c));
                } else {
                    // Each unit has two bits in the flag byte, from the top down: the second of
                    // four sets 0x80 >> 2 = 0x20. For "a" followed by U+4E2D the name becomes
                    // "a_", NUL, 00, 20, 61, 2D 4E.
                    packed[flagAt] = char(packed[flagAt] | (0x80 >> (2 * (i % 4))));
                    put16(packed, c);
                }
            }
            name = bytes + '\0' + packed;
        }
        // A file split over volumes: every piece gives the whole size, and the CRC of its own
        // data but the last, which gives the whole file's.
        const QByteArray& data = f.content;
        qsizetype done = 0;
        do {
            // As in the RAR 5.0 writer, room runs on across entries and a volume is closed just
            // when data remains to be placed.
            if (volumeSize > 0 && room <= 0 && done < data.size()) {
                finish(true);
                begin();
                room = volumeSize;
            }
            const qsizetype n = volumeSize > 0 ? qsizetype(std::min<qint64>(room, data.size() - done)) : data.size() - done;
            const QByteArray piece = data.mid(done, n);
            const bool before = done > 0, after = done + n < data.size();
            QByteArray rest;
            put32(rest, quint32(n));
            put32(rest, quint32(data.size()));
            rest.append(char(3)); // made on Unix
            put32(rest, crc32Of(after ? piece : data));
            put32(rest, dosTime(f.mtime));
            rest.append(char(20)).append(char(0x30)); // version 2.0, stored
            put16(rest, quint32(name.size()));
            put32(rest, dir ? 040755 : 0100644);
            // The fixed fields in rest come to 25 bytes, so with the 7 of block() a header is 32
            // bytes plus the name: 37 for "a.txt". The name must come after them, as its length is
            // among them.
            block(0x74, 0x8000 | (dir ? 0xE0 : 0) | (unicode ? 0x200 : 0) | (before ? 0x01 : 0) | (after ? 0x02 : 0), rest + name, piece);
            done += n;
            room -= n;
        } while (done < data.size());
    }
    finish(false);
    return volumes;
}

namespace {


// Level-2 headers: the name and the folder in extended headers, the header's own CRC in the first.
QByteArray lzh(const std::vector<FixtureEntry>& entries)
{
    QByteArray out;
    for (const FixtureEntry& f : entries) {
        const bool dir = f.type == 'd';
        QList<QByteArray> parts = folderPath(f).split('/');
        // A folder keeps its whole path in the folder header and has an empty name; a file
        // "sub/a.txt" is split into "a.txt" and "sub" followed by 0xFF.
        const QByteArray name = dir ? QByteArray() : parts.takeLast();
        QByteArray folders;
        for (const QByteArray& p : parts)
            folders += p + '\xFF';
        // The CRC header must stay first with two zero bytes: its place is patched below by fixed
        // offset.
        std::vector<std::pair<char, QByteArray>> ext = {{0x00, QByteArray(2, '\0')}, {0x01, name}};
        if (!folders.isEmpty())
            ext.push_back({0x02, folders});
        QByteArray extBytes;
        for (size_t i = 0; i < ext.size(); ++i) {
            extBytes.append(ext[i].first).append(ext[i].second);
            // Each extended header ends with the size of the next one, counting type byte, data
            // and this two-byte field (3 + data); 0 ends the chain. The first one's size, 5,
            // stands in the fixed part.
            put16(extBytes, i + 1 < ext.size() ? quint32(3 + ext[i + 1].second.size()) : 0);
        }
        QByteArray h;
        // The fixed part is 26 bytes, this field and the first extended header's size included.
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
        // Taken while the CRC's own two bytes are still zero, then written over them: after 26
        // fixed bytes and the type byte at 26 they lie at 27 and 28.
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
        // A folder gets no method, CRC or sizes, so its entry must have empty content.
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
    // front() is valid even for an empty list of entries, since both RAR writers close at least
    // one volume. An unknown format name gives an empty array.
    if (f == "rar5")
        return HandMadeRar5(entries).front();
    if (f == "rar4")
        return HandMadeRar4(entries).front();
    if (f == "lzh")
        return lzh(entries);
    if (f == "alz")
        return alz(entries);
    return {};
}
