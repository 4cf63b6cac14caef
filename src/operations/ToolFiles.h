// Small file helpers of the tools (split and join, checksums, compare folders): opening only
// regular files, writing new files that get their name when complete, and a CRC-32 that runs
// beside the copy loop. Blocking; any thread. Errors are the program's Win32 codes.
#pragma once

#include "platform/Win32.h"

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <sys/types.h>

namespace KRTools {

// A file opened for reading that is known to be a regular file: the open never blocks and
// never takes a terminal (a FIFO or a device is refused with ERROR_NOT_SUPPORTED, a folder with
// ERROR_DIRECTORY), so a name cannot make the caller wait on a pipe or wake a device.
// The kernel is told the file is read front to back.
struct TReadFile {
    int Fd = -1;
    std::uint64_t Size = 0;
    TReadFile() = default;
    TReadFile(const TReadFile&) = delete;
    TReadFile& operator=(const TReadFile&) = delete;
    ~TReadFile();
    DWORD Open(const QString& path);
    // The same relative to a folder descriptor, with openat2's flags (RESOLVE_BENEATH and the
    // like); where the kernel has no openat2, only names without ".." and links are taken. A
    // name that leads out gives ERROR_NOT_SAME_DEVICE.
    DWORD OpenAt(int dir, const QByteArray& name, std::uint64_t resolveFlags);
    DWORD FromFd(int fd); // takes over fd after the checks
};

// A file created for writing under its final name: new (ERROR_FILE_EXISTS when the name is
// taken) or, with replace, truncated; never through a symbolic link.
struct TWriteFile {
    int Fd = -1;
    TWriteFile() = default;
    TWriteFile(const TWriteFile&) = delete;
    TWriteFile& operator=(const TWriteFile&) = delete;
    ~TWriteFile();
    DWORD Create(const QString& path, bool replace);
    DWORD Close(); // a late write error of the file system
};

// A file written without a name in its folder (or under a hidden temporary name where the file
// system cannot do that) that takes its name only in Publish, never over an existing entry.
// Fd is open for reading too, so that what was written can be checked.
// Destroyed unpublished, nothing of it stays.
class TNewFile {
public:
    int Fd = -1;
    TNewFile() = default;
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;
    ~TNewFile();
    // ERROR_FILE_EXISTS when the name is taken already.
    DWORD Create(const QString& path);
    DWORD Publish();

private:
    int FDir = -1;
    QByteArray FName, FTempName;
};

// read and write that go on after a short transfer or EINTR; read gives -1 with errno set,
// write false.
ssize_t ReadFull(int fd, char* buf, size_t count);
bool WriteFull(int fd, const char* buf, size_t count);
bool WriteFullAt(int fd, const char* buf, size_t count, std::uint64_t at); // pwrite: the position stays

// The file's first up to `count` bytes; the whole file when it is no larger than limit (else
// ERROR_FILE_TOO_LARGE); only regular files.
DWORD ReadFileHead(const QString& path, qsizetype count, QByteArray& out);
DWORD ReadSmallFile(const QString& path, qsizetype limit, QByteArray& out);
DWORD ReadWholeFile(const QString& path, QByteArray& out);
bool EntryExists(const QString& path); // anything by that name, a dangling link included
std::uint64_t FileSizeOf(const QString& path); // 0 when it cannot be read
// Text of a small settings-like file: UTF-16 or UTF-8 by its byte-order mark, else UTF-8.
QString DecodeText(const QByteArray& bytes);

// zlib's crc32(crc, data, count), the same value; on processors with carry-less multiplication
// a large block is folded sixteen bytes at a step, several times faster than the table.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t count);

// CRC-32 (zlib) of ranges of open files, taken in the order they are added and summed by a few
// threads of their own meanwhile: each range is read on its own and the sums are joined with
// crc32_combine, so a copy loop that adds what it has just copied never waits for the sum (it
// waits only in Finish, for the last ranges). A file must stay open until Finish. One thread
// only calls the object.
class TCrcOfRanges {
public:
    explicit TCrcOfRanges(int threads = 2);
    ~TCrcOfRanges();
    void Add(int fd, std::uint64_t offset, std::uint64_t count);
    // The CRC of every range in order; ERROR_SUCCESS, or the first failing read's error
    // (ERROR_HANDLE_EOF for a range that ended early).
    DWORD Finish(std::uint32_t& crc);

private:
    struct Range {
        int Fd;
        std::uint64_t Offset, Count;
        std::uint32_t Crc = 0;
        DWORD Error = ERROR_SUCCESS;
    };
    void Run();
    std::mutex FLock;
    std::condition_variable FWake, FDoneWake;
    std::deque<Range> FRanges;    // guarded by FLock (a taken range's fields are its worker's)
    std::size_t FNextFree = 0;    // guarded by FLock: the first range no worker took
    std::size_t FDone = 0;        // guarded by FLock
    bool FStop = false;           // guarded by FLock
    std::vector<std::thread> FThreads;
};

} // namespace KRTools
