/*
 * Computes file sums and writes, parses and verifies the lists that hold them. SumOfFd is the
 * core: it feeds an open file block by block to the CRC or the digest, and FileChecksum,
 * FileChecksums and VerifyCheckFile all end there. The latter two spread their files over threads
 * with ForEachParallel, where each worker has its own buffer and writes only its own result
 * element. VerifyCheckFile first turns the list into entries with ParseCheckFile, then opens each
 * name relative to the list's folder and compares sums.
 */
#include "operations/Checksum.h"

#include "operations/ToolFiles.h"
#include "platform/LazyLibrary.h"
#include "platform/NameCodec.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace KRTools;

namespace {

// Bytes per read (one buffer per hashing thread).
constexpr std::size_t kBlock = 1 << 20;

// Call only after LoadCrypto has succeeded, since the first call already uses libcrypto. The
// statics are initialised once even when several workers arrive together, and are kept for the
// life of the process.
const EVP_MD* Digest(int kind)
{
    // Fetched once: an implicit fetch on every init costs more than hashing a small file.
    static EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    static EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return kind == qckMD5 ? md5 : kind == qckSHA1 ? sha1 : nullptr;
}

struct TCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Feeds the whole file to update(block, size) in blocks; false with *error set on a read error,
// a failing update or a stop.
bool ReadBlocks(int fd, char* buf, std::size_t bufSize, const std::atomic<bool>* stop, DWORD* error,
                const std::function<bool(const char*, std::size_t)>& update)
{
    // An empty file reaches the end without a single update, so its sum is that of no data.
    for (;;) {
        const ssize_t n = ReadFull(fd, buf, bufSize);
        if (n < 0) {
            *error = ErrnoToWin32(errno);
            return false;
        }
        if (n == 0)
            return true;
        if (!update(buf, std::size_t(n))) {
            *error = ERROR_GEN_FAILURE;
            return false;
        }
        // Tested after the block is hashed, so a stop takes effect at most one block late.
        if (stop && *stop) {
            *error = ERROR_CANCELLED;
            return false;
        }
    }
}

// The sum of an open regular file, read with buf.
QString SumOfFd(int fd, int kind, char* buf, std::size_t bufSize, const std::atomic<bool>* stop, DWORD* error)
{
    *error = ERROR_SUCCESS;
    // CRC-32 is handled before libcrypto is touched and so works without it. An empty file gives
    // "00000000".
    if (kind == qckCRC32) {
        std::uint32_t crc = 0;
        const bool ok = ReadBlocks(fd, buf, bufSize, stop, error, [&crc](const char* p, std::size_t n) {
            crc = Crc32(crc, p, n);
            return true;
        });
        return ok ? QString::asprintf("%08X", unsigned(crc)) : QString();
    }
    // MD5 and SHA-1 are libcrypto's, opened on first use.
    const EVP_MD* md = platform::LoadCrypto(nullptr) ? Digest(kind) : nullptr;
    // Without a digest no context is made, as EVP_MD_CTX_new belongs to the same library that may
    // be absent.
    std::unique_ptr<EVP_MD_CTX, TCtxFree> ctx(md ? EVP_MD_CTX_new() : nullptr);
    if (!md || !ctx || !EVP_DigestInit_ex(ctx.get(), md, nullptr)) {
        *error = ERROR_NOT_SUPPORTED;
        return {};
    }
    if (!ReadBlocks(fd, buf, bufSize, stop, error,
                    [&ctx](const char* p, std::size_t n) { return EVP_DigestUpdate(ctx.get(), p, n) == 1; }))
        return {};
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_DigestFinal_ex(ctx.get(), value, &length)) {
        *error = ERROR_GEN_FAILURE;
        return {};
    }
    // length is the digest's size in bytes, 16 for MD5, which toHex turns into 32 lower-case
    // digits.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(value), int(length)).toHex());
}

// Runs job(i, buffer) for i in [0, count) on up to `threads` threads, each with a buffer of its own.
void ForEachParallel(int count, int threads, const std::function<void(int i, char* buf)>& job)
{
    // hardware_concurrency may return 0 when the count is unknown; at least one thread is used
    // then.
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    // No more threads than jobs; a count of 0 gives 0 threads, and neither the pool nor the caller
    // runs body.
    threads = std::min(threads, count);
    // The shared counter hands out each index exactly once, so a slow large file holds up one
    // worker while the others take the rest.
    std::atomic<int> next{0};
    auto body = [&] {
        std::unique_ptr<char[]> buf(new char[kBlock]);
        for (int i = next++; i < count; i = next++)
            job(i, buf.get());
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread does a share of the work itself.
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(body);
    if (threads > 0)
        body();
    // The workers use next, job and the caller's results by reference, so nothing may return
    // before they have all ended.
    for (std::thread& t : pool)
        t.join();
}

bool IsHex(QStringView s, int digits)
{
    if (s.size() != digits)
        return false;
    // isxdigit is defined only for values of an unsigned char, so other characters are replaced by
    // 0, which is no digit.
    return std::all_of(s.begin(), s.end(), [](QChar c) { return std::isxdigit(c.unicode() < 128 ? c.unicode() : 0); });
}

// 0 marks an unknown kind; VerifyCheckFile relies on it to turn such a kind away before reading
// anything.
int SumDigits(int kind) { return kind == qckCRC32 ? 8 : kind == qckMD5 ? 32 : kind == qckSHA1 ? 40 : 0; }

} // namespace

QString ChecksumKindName(int kind)
{
    switch (kind) {
    case qckCRC32: return QStringLiteral("CRC");
    case qckMD5: return QStringLiteral("MD5");
    case qckSHA1: return QStringLiteral("SHA1");
    default: return {};
    }
}

QString CheckFileExtension(int kind)
{
    switch (kind) {
    case qckCRC32: return QStringLiteral(".sfv");
    case qckMD5: return QStringLiteral(".md5");
    case qckSHA1: return QStringLiteral(".sha1");
    default: return {};
    }
}

// Tells only by the name; the content is not looked at.
int CheckFileKind(const QString& path)
{
    const QString lower = path.toLower();
    if (lower.endsWith(u".sfv"))
        return qckCRC32;
    if (lower.endsWith(u".md5") || lower.endsWith(u".md5sum"))
        return qckMD5;
    if (lower.endsWith(u".sha1") || lower.endsWith(u".sha1sum"))
        return qckSHA1;
    return -1;
}

QString FileChecksum(const QString& path, int kind, const std::atomic<bool>* stop, DWORD* error)
{
    DWORD e = ERROR_SUCCESS;
    QString sum;
    TReadFile f;
    e = f.Open(path);
    if (!e) {
        std::unique_ptr<char[]> buf(new char[kBlock]);
        sum = SumOfFd(f.Fd, kind, buf.get(), kBlock, stop, &e);
    }
    if (error)
        *error = e;
    return sum;
}

std::vector<TKRChecksumResult> FileChecksums(const QStringList& paths, int kind, const std::atomic<bool>* stop,
                                             const std::function<void(int done)>& progress, int threads)
{
    // Sized before the threads start and never resized, so each worker can write its own element
    // without a lock.
    std::vector<TKRChecksumResult> out(size_t(paths.size()));
    std::atomic<int> done{0};
    ForEachParallel(int(paths.size()), threads, [&](int i, char* buf) {
        TKRChecksumResult& r = out[size_t(i)];
        r.Path = paths[i];
        // After a stop the remaining files are still visited, but only marked cancelled; they are
        // not opened and do not count as progress.
        if (stop && *stop) {
            r.Error = ERROR_CANCELLED;
            return;
        }
        TReadFile f;
        r.Error = f.Open(r.Path);
        if (!r.Error)
            r.Sum = SumOfFd(f.Fd, kind, buf, kBlock, stop, &r.Error);
        // Called from several threads at once, so the callee must allow that, and a lower count
        // may arrive after a higher one.
        if (progress)
            progress(++done);
    });
    return out;
}

QByteArray CheckFileLine(int kind, const QString& name, const QString& sum)
{
    const QByteArray bytes = platform::EncodeName(name);
    if (bytes.isEmpty() || bytes.contains('\r'))
        return {};
    // SFV lines have no escaping, so a line feed in the name would break the entry in two. Blanks
    // in the name are fine because ParseCheckFile splits at the last one.
    if (kind == qckCRC32) {
        if (bytes.contains('\n'))
            return {};
        return bytes + ' ' + sum.toLatin1() + '\n';
    }
    if (bytes.contains('\\') || bytes.contains('\n')) {
        QByteArray escaped = bytes;
        // Backslashes are doubled first; the other way round, the backslash of a fresh "\n" would
        // be doubled too and read back as a backslash and an n.
        escaped.replace("\\", "\\\\").replace("\n", "\\n");
        return '\\' + sum.toLatin1() + "  " + escaped + '\n';
    }
    return sum.toLatin1() + "  " + bytes + '\n';
}

// Each line is first split into name and sum by its format, then one common test decides whether
// it is an entry. Line numbers start at 1 and count skipped lines too.
std::vector<TKRCheckEntry> ParseCheckFile(int kind, const QByteArray& content, int* malformed)
{
    std::vector<TKRCheckEntry> out;
    int bad = 0;
    const int digits = SumDigits(kind);
    int lineNo = 0;
    for (QByteArray line : content.split('\n')) {
        ++lineNo;
        // Accepts lists with CR LF line ends; otherwise the CR would become part of the sum or the
        // name.
        if (line.endsWith('\r'))
            line.chop(1);
        // A UTF-8 byte order mark can stand only at the very start; left in, it would spoil the
        // first sum or name.
        if (lineNo == 1 && line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
        if (line.trimmed().isEmpty() || (kind == qckCRC32 && line.startsWith(';')) || (kind != qckCRC32 && line.startsWith('#')))
            continue;
        TKRCheckEntry e;
        e.Line = lineNo;
        if (kind == qckCRC32) {
            // Split at the last blank, so "my file.txt 1234ABCD" gives the name "my file.txt". A
            // line without a blank leaves the name empty and is counted as malformed below.
            const qsizetype blank = line.lastIndexOf(' ');
            if (blank > 0) {
                e.Name = line.left(blank);
                e.Expected = QString::fromLatin1(line.mid(blank + 1));
            }
        } else {
            // The marker stands before the whole line, in the tagged form too, so it is removed
            // before either format is tried.
            const bool escaped = line.startsWith('\\');
            if (escaped)
                line.remove(0, 1);
            const QByteArray tag = kind == qckMD5 ? "MD5 (" : "SHA1 (";
            if (line.startsWith(tag) && line.contains(") = ")) {
                // The tagged form md5sum --tag writes.
                const qsizetype end = line.lastIndexOf(") = ");
                // Cut at the last ") = ", so a name that holds the same text stays whole; the 4
                // below is the length of that separator.
                e.Name = line.mid(tag.size(), end - tag.size());
                e.Expected = QString::fromLatin1(line.mid(end + 4));
            } else if (line.size() > digits + 2 && line[digits] == ' ' && (line[digits + 1] == ' ' || line[digits + 1] == '*')) {
                // The sum has a fixed width, then come two separator characters, the second a
                // blank or "*" (binary mode). For MD5 the name starts at 32 + 2 = 34, and any
                // further blanks belong to it.
                e.Expected = QString::fromLatin1(line.left(digits));
                e.Name = line.mid(digits + 2);
            }
            if (escaped && !e.Name.isEmpty()) {
                QByteArray name;
                bool ok = true;
                // Undoes the escaping of CheckFileLine. It must go left to right in one pass: two
                // replacements in a row would misread an escaped backslash followed by an n.
                for (qsizetype i = 0; i < e.Name.size(); ++i) {
                    if (e.Name[i] != '\\') {
                        name += e.Name[i];
                    } else if (i + 1 < e.Name.size() && (e.Name[i + 1] == '\\' || e.Name[i + 1] == 'n')) {
                        name += e.Name[++i] == 'n' ? '\n' : '\\';
                    } else {
                        // An unknown escape or a lone backslash at the end voids the name, so the
                        // line counts as malformed and no wrong file is looked up.
                        ok = false;
                        break;
                    }
                }
                e.Name = ok ? name : QByteArray();
            }
        }
        // A zero byte would end the name early in a system call, so that a different file would be
        // opened than the one listed.
        if (e.Name.isEmpty() || e.Name.contains('\0') || !IsHex(e.Expected, digits)) {
            ++bad;
            continue;
        }
        out.push_back(std::move(e));
    }
    if (malformed)
        *malformed = bad;
    return out;
}

std::vector<TKRVerifyResult> VerifyCheckFile(const QString& checkFile, int kind, const std::atomic<bool>* stop,
                                             DWORD* error, int* malformed)
{
    if (kind < 0)
        kind = CheckFileKind(checkFile);
    if (error)
        *error = ERROR_SUCCESS;
    if (malformed)
        *malformed = 0;
    QByteArray content;
    // Lists over 64 MiB are not accepted, as the content is held in memory whole.
    DWORD e = SumDigits(kind) ? ReadSmallFile(checkFile, qsizetype(64) << 20, content) : ERROR_NOT_SUPPORTED;
    const QByteArray native = platform::EncodeName(checkFile);
    const qsizetype slash = native.lastIndexOf('/');
    // "sums.md5" gives ".", "/sums.md5" gives "/", and "/a/sums.md5" gives "/a".
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
    const int dir = e ? -1 : ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!e && dir < 0)
        e = ErrnoToWin32(errno);
    // Covers an unknown kind, an unreadable list and a folder that cannot be opened; in each case
    // dir is not open, so nothing needs closing.
    if (e) {
        if (error)
            *error = e;
        return {};
    }
    const std::vector<TKRCheckEntry> entries = ParseCheckFile(kind, content, malformed);
    std::vector<TKRVerifyResult> out(entries.size());
    ForEachParallel(int(entries.size()), 0, [&](int i, char* buf) {
        const TKRCheckEntry& entry = entries[size_t(i)];
        TKRVerifyResult& r = out[size_t(i)];
        r.Name = platform::DecodeName(entry.Name);
        // A relative name must stay beneath the folder, also through links; an absolute one
        // is where the file says. Magic links of /proc never count.
        const bool absolute = entry.Name.startsWith('/');
        TReadFile f;
        r.Error = f.OpenAt(dir, entry.Name, RESOLVE_NO_MAGICLINKS | (absolute ? 0 : RESOLVE_BENEATH));
        if (r.Error) {
            // These errors mean the path led outside, through a link that may not be used, or to
            // something other than a regular file; any other open error counts as missing.
            const bool outside = r.Error == ERROR_NOT_SAME_DEVICE || r.Error == ERROR_NOT_SUPPORTED
                              || r.Error == ERROR_DIRECTORY || r.Error == ERROR_CANT_RESOLVE_FILENAME;
            r.Verdict = outside ? qcvRefused : qcvMissing;
            return;
        }
        const QString sum = SumOfFd(f.Fd, kind, buf, kBlock, stop, &r.Error);
        // A read error or a stop during hashing is also qcvMissing, with the reason in Error, so
        // qcvFailed means a sum was really computed and differs. Case is ignored because a list
        // may hold either.
        r.Verdict = r.Error ? qcvMissing : sum.compare(entry.Expected, Qt::CaseInsensitive) == 0 ? qcvOk : qcvFailed;
    });
    ::close(dir);
    return out;
}
