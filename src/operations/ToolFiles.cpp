#include "operations/ToolFiles.h"

#include "platform/NameCodec.h"

#include <QStringDecoder>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

namespace KRTools {

namespace {

QByteArray Native(const QString& path) { return platform::EncodeName(path); }

DWORD lastError() { return ErrnoToWin32(errno); }

// Splits an absolute path into its folder and last name.
void SplitPath(const QByteArray& path, QByteArray& folder, QByteArray& name)
{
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

bool WriteFull(int fd, const char* buf, size_t count)
{
    while (count > 0) {
        const ssize_t n = ::write(fd, buf, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        buf += n;
        count -= size_t(n);
    }
    return true;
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
    const int r = ::close(Fd);
    Fd = -1;
    return r == 0 ? ERROR_SUCCESS : lastError();
}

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
    Fd = ::openat(FDir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); // the umask applies
    if (Fd >= 0)
        return ERROR_SUCCESS;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
        return lastError();
    for (int tries = 0; Fd < 0; ++tries) {
        FTempName = ".korv-join-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(++gTempCounter);
        Fd = ::openat(FDir, FTempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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
        r = ::linkat(AT_FDCWD, proc, FDir, FName.constData(), AT_SYMLINK_FOLLOW);
        if (r != 0 && errno == ENOENT)
            r = ::linkat(Fd, "", FDir, FName.constData(), AT_EMPTY_PATH);
    } else {
        r = ::renameat2(FDir, FTempName.constData(), FDir, FName.constData(), RENAME_NOREPLACE);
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
    const int c = ::close(Fd);
    Fd = -1;
    return c == 0 ? ERROR_SUCCESS : lastError();
}

// ---- CRC beside the copy ---------------------------------------------------------------------

TCrcPipe::TCrcPipe(std::size_t blockSize)
    : FBlockSize(blockSize), FMemory(new char[blockSize * kBlocks]), FThread([this] { Run(); })
{
}

TCrcPipe::~TCrcPipe()
{
    Finish();
}

char* TCrcPipe::Buffer()
{
    std::unique_lock lock(FLock);
    // The block was last used by the submission kBlocks back; its sum must be done.
    FWake.wait(lock, [this] { return FDone + kBlocks > FSubmitted; });
    return FMemory.get() + std::size_t(FSubmitted % kBlocks) * FBlockSize;
}

void TCrcPipe::Submit(const char* data, std::size_t count)
{
    {
        std::lock_guard lock(FLock);
        FQueue.emplace_back(data, count);
        ++FSubmitted;
    }
    FWake.notify_all();
}

std::uint32_t TCrcPipe::Finish()
{
    if (FThread.joinable()) {
        {
            std::lock_guard lock(FLock);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }
    return FCrc;
}

void TCrcPipe::Run()
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::unique_lock lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return !FQueue.empty() || FStop; });
        if (FQueue.empty())
            break;
        const auto [data, count] = FQueue.front();
        FQueue.erase(FQueue.begin());
        lock.unlock();
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(data), uInt(count));
        lock.lock();
        ++FDone;
        FWake.notify_all();
    }
    FCrc = std::uint32_t(crc);
}

} // namespace KRTools
