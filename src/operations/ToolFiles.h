// Small file helpers of the tools (split and join, checksums, compare folders): opening only
// regular files, writing new files that get their name when complete, and a CRC-32 that runs
// beside the copy loop. Blocking; any thread. Errors are the program's Win32 codes.
#pragma once

#include "platform/Win32.h"

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <cstdint>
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

// read and write that go on after a short transfer or EINTR; read gives -1 with errno set.
ssize_t ReadFull(int fd, char* buf, size_t count);
bool WriteFull(int fd, const char* buf, size_t count);

// The file's first up to `count` bytes; the whole file when it is no larger than limit (else
// ERROR_FILE_TOO_LARGE); only regular files.
DWORD ReadFileHead(const QString& path, qsizetype count, QByteArray& out);
DWORD ReadSmallFile(const QString& path, qsizetype limit, QByteArray& out);
DWORD ReadWholeFile(const QString& path, QByteArray& out);
bool EntryExists(const QString& path); // anything by that name, a dangling link included
std::uint64_t FileSizeOf(const QString& path); // 0 when it cannot be read
// Text of a small settings-like file: UTF-16 or UTF-8 by its byte-order mark, else UTF-8.
QString DecodeText(const QByteArray& bytes);

// CRC-32 (zlib) of the blocks a copy loop passes through, computed on a thread of its own while
// the loop writes, so that the sum costs no time of the copy. Buffer() hands out one of a few
// blocks of blockSize bytes in turn, waiting until the sum is done with its earlier use; a block
// submitted must stay unchanged until then. One thread only uses the object.
class TCrcPipe {
public:
    explicit TCrcPipe(std::size_t blockSize);
    ~TCrcPipe();
    char* Buffer();
    void Submit(const char* data, std::size_t count);
    std::uint32_t Finish(); // the CRC of everything submitted (waits for it)

private:
    void Run();
    static constexpr int kBlocks = 4;
    std::size_t FBlockSize;
    std::unique_ptr<char[]> FMemory;
    int FNext = 0;
    std::mutex FLock;
    std::condition_variable FWake;
    std::vector<std::pair<const char*, std::size_t>> FQueue; // guarded by FLock
    std::uint64_t FSubmitted = 0, FDone = 0;                 // guarded by FLock
    bool FStop = false;                                      // guarded by FLock
    std::uint32_t FCrc = 0;                                  // worker's until Finish
    std::thread FThread;
};

} // namespace KRTools
