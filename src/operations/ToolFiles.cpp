/*
 * Reads and writes files with Win32 error codes as results, and sums CRC-32 on several threads.
 * Both ways of opening for reading end in FromFd, which accepts regular files only. TWriteFile
 * writes straight to the final name, whereas TNewFile fills a file that has no name or a temporary
 * one, and Publish gives it its name without replacing anything. TCrcOfRanges takes ranges through
 * Add, lets its threads read and sum them in blocks, and Finish joins the sums in the order of the
 * Add calls.
 */
#include "operations/ToolFiles.h"

#include "platform/NameCodec.h"

#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace KRTools {

namespace {

QByteArray Native(const QString& path) { return platform::EncodeName(path); }

DWORD lastError() { return ErrnoToWin32(errno); }

// Splits an absolute path into its folder and last name.
void SplitPath(const QByteArray& path, QByteArray& folder, QByteArray& name)
{
    // "/x/y" gives "/x" and "y", "/y" gives "/" and "y", and a bare "y" gives "." and "y". A
    // trailing slash leaves name empty, which TNewFile::Create refuses.
    const qsizetype slash = path.lastIndexOf('/');
    folder = slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : path.left(slash);
    name = path.mid(slash + 1);
}

std::atomic<unsigned> gTempCounter{0};

} // namespace

// ---- reading ---------------------------------------------------------------------------------

TReadFile::~TReadFile()
{
    if (Fd >= 0)
        ::close(Fd);
}

// Takes over fd: on success it becomes Fd, on failure it is closed here, so callers never close
// it.
DWORD TReadFile::FromFd(int fd)
{
    if (fd < 0)
        return lastError();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const DWORD e = lastError();
        ::close(fd);
        return e;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? ERROR_DIRECTORY : ERROR_NOT_SUPPORTED;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The old file is let go only once the new one is accepted; a failed open leaves it usable.
    if (Fd >= 0)
        ::close(Fd);
    Fd = fd;
    Size = std::uint64_t(st.st_size);
    return ERROR_SUCCESS;
}

DWORD TReadFile::Open(const QString& path)
{
    if (path.isEmpty())
        return ERROR_FILE_NOT_FOUND;
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and is refused below.
    return FromFd(::open(Native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

DWORD TReadFile::OpenAt(int dir, const QByteArray& name, std::uint64_t resolveFlags)
{
    // Resolved as a bare reference first (O_PATH opens nothing: no device wakes, no FIFO
    // waits); only a regular file is then opened for reading, through the reference, so it is
    // the very file that was checked.
    struct open_how how {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = resolveFlags;
    int ref = int(::syscall(SYS_openat2, dir, name.constData(), &how, sizeof how));
    if (ref < 0 && errno == ENOSYS) {
        // An old kernel: nothing that could climb out is taken, and no link is followed.
        if (name.startsWith('/') || name == ".." || name.startsWith("../") || name.contains("/../")
            || name.endsWith("/..")) {
            errno = EXDEV; // as openat2 says for a name that leads out
            return ErrnoToWin32(errno);
        }
        // With O_PATH and O_NOFOLLOW a link as the last component is opened itself, not refused,
        // so the check below sees it and reports ERROR_CANT_RESOLVE_FILENAME.
        ref = ::openat(dir, name.constData(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
    }
    if (ref < 0)
        return lastError();
    struct stat st {};
    if (::fstat(ref, &st) != 0 || !S_ISREG(st.st_mode)) {
        const DWORD e = S_ISDIR(st.st_mode) ? ERROR_DIRECTORY : S_ISLNK(st.st_mode) ? ERROR_CANT_RESOLVE_FILENAME : ERROR_NOT_SUPPORTED;
        ::close(ref);
        return e;
    }
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", ref);
    const int fd = ::open(proc, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    ::close(ref);
    return FromFd(fd);
}

ssize_t ReadFull(int fd, char* buf, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, buf + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

namespace {

// write(fd, buf, n) or its like until all is written.
template <class Write> bool WriteAll(const char* buf, size_t count, Write write)
{
    for (size_t done = 0; done < count;) {
        // done goes to write as well, so that a positioned write can follow along: with at = 100
        // and 4096 of 10000 bytes written, the next call asks for 5904 bytes at 4196.
        const ssize_t n = write(buf + done, count - done, done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and could loop forever; it is treated as a full disk.
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

} // namespace

bool WriteFull(int fd, const char* buf, size_t count)
{
    return WriteAll(buf, count, [fd](const char* p, size_t n, size_t) { return ::write(fd, p, n); });
}

bool WriteFullAt(int fd, const char* buf, size_t count, std::uint64_t at)
{
    return WriteAll(buf, count, [fd, at](const char* p, size_t n, size_t done) { return ::pwrite(fd, p, n, off_t(at + done)); });
}

DWORD ReadFileHead(const QString& path, qsizetype count, QByteArray& out)
{
    out.clear();
    TReadFile f;
    if (const DWORD e = f.Open(path))
        return e;
    out.resize(count);
    const ssize_t n = ReadFull(f.Fd, out.data(), size_t(count));
    if (n < 0) {
        out.clear();
        return lastError();
    }
    out.truncate(n);
    return ERROR_SUCCESS;
}

DWORD ReadSmallFile(const QString& path, qsizetype limit, QByteArray& out)
{
    out.clear();
    TReadFile f;
    if (const DWORD e = f.Open(path))
        return e;
    if (f.Size > std::uint64_t(limit))
        return ERROR_FILE_TOO_LARGE;
    // The spare byte detects growth: for a size of 10 it asks for 11, and getting 11 means the
    // file is longer than fstat said. A file that shrank is returned at its shorter length.
    out.resize(qsizetype(f.Size) + 1);
    const ssize_t n = ReadFull(f.Fd, out.data(), size_t(out.size()));
    if (n < 0 || n > qsizetype(f.Size)) {
        out.clear();
        return n < 0 ? lastError() : ERROR_FILE_TOO_LARGE; // it grew meanwhile
    }
    out.truncate(n);
    return ERROR_SUCCESS;
}

DWORD ReadWholeFile(const QString& path, QByteArray& out)
{
    return ReadSmallFile(path, qsizetype(1) << 40, out);
}

bool EntryExists(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(Native(path).constData(), &st) == 0;
}

std::uint64_t FileSizeOf(const QString& path)
{
    struct stat st {};
    return ::stat(Native(path).constData(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

QString DecodeText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE).decode(QByteArrayView(bytes).sliced(qMin<qsizetype>(2, bytes.size())));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE).decode(QByteArrayView(bytes).sliced(qMin<qsizetype>(2, bytes.size())));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(QByteArrayView(bytes).sliced(qMin<qsizetype>(3, bytes.size())));
    return platform::DecodeName(bytes);
}

// ---- writing ---------------------------------------------------------------------------------

TWriteFile::~TWriteFile()
{
    if (Fd >= 0)
        ::close(Fd);
}

DWORD TWriteFile::Create(const QString& path, bool replace)
{
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | (replace ? O_TRUNC : O_EXCL);
    Fd = ::open(Native(path).constData(), flags, 0666);
    if (Fd < 0)
        return errno == EEXIST ? ERROR_FILE_EXISTS : lastError();
    struct stat st {};
    if (replace && (::fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(Fd);
        Fd = -1;
        return ERROR_ACCESS_DENIED; // never write into a device or pipe of that name
    }
    return ERROR_SUCCESS;
}

DWORD TWriteFile::Close()
{
    if (Fd < 0)
        return ERROR_SUCCESS;
    // Some write errors show up only at close, and the destructor discards them, so call this to
    // learn of them. Fd is reset even on an error because Linux has released the descriptor by
    // then.
    const int r = ::close(Fd);
    Fd = -1;
    return r == 0 ? ERROR_SUCCESS : lastError();
}

// An unpublished file disappears here: a nameless one with its last descriptor, a named one
// through unlinkat, which needs FDir and so comes before closing it.
TNewFile::~TNewFile()
{
    if (Fd >= 0)
        ::close(Fd);
    if (!FTempName.isEmpty())
        ::unlinkat(FDir, FTempName.constData(), 0);
    if (FDir >= 0)
        ::close(FDir);
}

DWORD TNewFile::Create(const QString& path)
{
    QByteArray folder;
    SplitPath(Native(path), folder, FName);
    if (FName.isEmpty())
        return ERROR_INVALID_NAME;
    FDir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FDir < 0)
        return lastError();
    struct stat st {};
    if (::fstatat(FDir, FName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return ERROR_FILE_EXISTS;
    Fd = ::openat(FDir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); // the umask applies
    if (Fd >= 0)
        return ERROR_SUCCESS;
    // These errors can mean that the kernel or file system has no O_TMPFILE, so a named file is
    // tried; others, such as EACCES, are final.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
        return lastError();
    for (int tries = 0; Fd < 0; ++tries) {
        FTempName = ".korv-join-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(++gTempCounter);
        Fd = ::openat(FDir, FTempName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // A name in use is retried with the next counter value, and the 18th attempt (tries = 17)
        // is the last. FTempName is cleared so that the destructor cannot unlink somebody else's
        // file.
        if (Fd < 0 && (errno != EEXIST || tries > 16)) {
            FTempName.clear();
            return lastError();
        }
    }
    return ERROR_SUCCESS;
}

DWORD TNewFile::Publish()
{
    if (Fd < 0)
        return ERROR_INVALID_HANDLE;
    int r;
    if (FTempName.isEmpty()) {
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", Fd);
        // The /proc entry is a link to the open file; without AT_SYMLINK_FOLLOW the link itself
        // would be the source. linkat fails with EEXIST on a taken name, so nothing is replaced.
        r = ::linkat(AT_FDCWD, proc, FDir, FName.constData(), AT_SYMLINK_FOLLOW);
        if (r != 0 && errno == ENOENT)
            r = ::linkat(Fd, "", FDir, FName.constData(), AT_EMPTY_PATH);
    } else {
        r = ::renameat2(FDir, FTempName.constData(), FDir, FName.constData(), RENAME_NOREPLACE);
        // For file systems or kernels without RENAME_NOREPLACE: a hard link also refuses a taken
        // name, and the temporary name is then dropped.
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            r = ::linkat(FDir, FTempName.constData(), FDir, FName.constData(), 0);
            if (r == 0)
                ::unlinkat(FDir, FTempName.constData(), 0);
        }
        if (r == 0)
            FTempName.clear();
    }
    if (r != 0)
        return errno == EEXIST ? ERROR_FILE_EXISTS : lastError();
    // The file already has its final name, so an error from close is reported with the file in
    // place.
    const int c = ::close(Fd);
    Fd = -1;
    return c == 0 ? ERROR_SUCCESS : lastError();
}

// ---- CRC beside the copy ---------------------------------------------------------------------

namespace {

#if defined(__x86_64__)
// Folds four 16-byte lanes 64 bytes at a time, then into one lane, with the constants x^k mod P
// of the reflected CRC-32 polynomial for those distances; the last lane and the bytes left over
// go through the table: the folded lane is congruent to everything before it, so the table run
// from a register of 0 over it ends where a run over the whole block would.
#define KORV_CLMUL __attribute__((target("pclmul,sse2")))
// Multiplies the low halves and the high halves without carries and XORs both products, which
// moves lane x forward by the distance k stands for; the caller XORs in the data found there.
KORV_CLMUL inline __m128i fold(__m128i x, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}
KORV_CLMUL inline __m128i load(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// Needs n of at least 64, which Crc32 ensures. For n = 300 the first load leaves 236, three rounds
// of 64 leave 44, two of 16 leave 12, and those 12 go through the table.
KORV_CLMUL std::uint32_t Crc32Fold(std::uint32_t crc, const unsigned char* p, std::size_t n)
{
    // zlib keeps its CRC complemented, so ~crc is the raw register; it enters through the first
    // four bytes.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(~crc)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    n -= 64;
    const __m128i k64 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);
    for (; n >= 64; p += 64, n -= 64) {
        x0 = _mm_xor_si128(fold(x0, k64), load(p));
        x1 = _mm_xor_si128(fold(x1, k64), load(p + 16));
        x2 = _mm_xor_si128(fold(x2, k64), load(p + 32));
        x3 = _mm_xor_si128(fold(x3, k64), load(p + 48));
    }
    const __m128i k16 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
    __m128i x = _mm_xor_si128(fold(x0, k16), x1);
    x = _mm_xor_si128(fold(x, k16), x2);
    x = _mm_xor_si128(fold(x, k16), x3);
    for (; n >= 16; p += 16, n -= 16)
        x = _mm_xor_si128(fold(x, k16), load(p));
    unsigned char lane[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x);
    // zlib complements the start value, so 0xFFFFFFFF is the register of 0 that the folded lane
    // needs.
    const uLong c = ::crc32(0xFFFFFFFFUL, lane, 16);
    return std::uint32_t(::crc32(c, p, uInt(n)));
}

bool HasClmul()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    }();
    return has;
}
#endif

} // namespace

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t count)
{
    const auto* p = static_cast<const unsigned char*>(data);
#if defined(__x86_64__)
    if (count >= 256 && HasClmul())
        return Crc32Fold(crc, p, count);
#endif
    return std::uint32_t(::crc32_z(crc, p, count));
}

TCrcOfRanges::TCrcOfRanges(int threads)
{
    for (int i = 0; i < std::max(1, threads); ++i)
        FThreads.emplace_back([this] { Run(); });
}

TCrcOfRanges::~TCrcOfRanges()
{
    {
        std::lock_guard lock(FLock);
        FStop = true; // a range being summed is finished first: its file is still open
    }
    FWake.notify_all();
    for (std::thread& t : FThreads)
        t.join();
}

// fd is only borrowed and must stay open until Finish returns or the object is destroyed.
void TCrcOfRanges::Add(int fd, std::uint64_t offset, std::uint64_t count)
{
    if (count == 0)
        return;
    {
        std::lock_guard lock(FLock);
        FRanges.push_back(Range{fd, offset, count});
    }
    FWake.notify_one();
}

DWORD TCrcOfRanges::Finish(std::uint32_t& crc)
{
    {
        std::unique_lock lock(FLock);
        FDoneWake.wait(lock, [this] { return FDone == FRanges.size(); });
    }
    uLong sum = ::crc32(0L, Z_NULL, 0);
    for (const Range& r : FRanges) {
        // The first failed range in Add order decides the result, and crc stays as it was.
        if (r.Error != ERROR_SUCCESS)
            return r.Error;
        // The length of the second part shifts the first: for ranges of 100 and 50 bytes, the sum
        // of the first is combined with that of the second and 50. With a start of 0 the first
        // round returns r.Crc unchanged.
        sum = ::crc32_combine(sum, r.Crc, z_off_t(r.Count));
    }
    crc = std::uint32_t(sum);
    return ERROR_SUCCESS;
}

void TCrcOfRanges::Run()
{
    // A block that stays in the core's cache between the read and the sum.
    constexpr std::size_t kBlock = 256 * 1024;
    std::unique_ptr<char[]> buf(new char[kBlock]);
    std::unique_lock lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return FNextFree < FRanges.size() || FStop; });
        if (FStop)
            return;
        // The index is taken under the lock, so no two threads get one range. r is used after the
        // unlock while Add may append, so FRanges must keep references valid when it grows.
        Range& r = FRanges[FNextFree++];
        lock.unlock();
        uLong crc = ::crc32(0L, Z_NULL, 0);
        for (std::uint64_t at = r.Offset, end = r.Offset + r.Count; at < end;) {
            const ssize_t n = ::pread(r.Fd, buf.get(), std::size_t(std::min<std::uint64_t>(kBlock, end - at)), off_t(at));
            if (n < 0 && errno == EINTR)
                continue;
            // 0 bytes before end means the file is shorter than the range, which is an error here,
            // not a short sum.
            if (n <= 0) {
                r.Error = n < 0 ? lastError() : DWORD(ERROR_HANDLE_EOF);
                break;
            }
            crc = Crc32(std::uint32_t(crc), buf.get(), std::size_t(n));
            at += std::uint64_t(n);
        }
        r.Crc = std::uint32_t(crc);
        lock.lock();
        if (++FDone == FRanges.size())
            FDoneWake.notify_all();
    }
}

} // namespace KRTools
