#include "platform/SmallFile.h"

#include "platform/NameCodec.h"

#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Opens the file at path for a whole read of at most maxSize bytes: fd is the open file (-1
// when it could not be opened), st its status, and the result what the read would meet first.
DWORD OpenBounded(const QString& path, qint64 maxSize, int& fd, struct stat& st)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    fd = ::open(EncodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ErrnoToWin32(errno);
    if (::fstat(fd, &st) != 0)
        return ErrnoToWin32(errno);
    if (S_ISDIR(st.st_mode))
        return ERROR_ACCESS_DENIED;
    if (!S_ISREG(st.st_mode))
        return ERROR_OPEN_FAILED;
    return st.st_size > maxSize ? ERROR_FILE_TOO_LARGE : ERROR_SUCCESS;
}

// Reads the regular file at path whole, at most maxSize bytes, into the buffer that room(n)
// gives for n bytes (keeping what it held); have is the count read.
template <class Room>
DWORD ReadBounded(const QString& path, qint64 maxSize, qsizetype& have, Room room)
{
    have = 0;
    int fd = -1;
    struct stat st {};
    DWORD result = OpenBounded(path, maxSize, fd, st);
    if (fd < 0)
        return result;
    if (result == ERROR_SUCCESS) {
        // The file may grow while it is read: never more than the limit and one byte.
        qsizetype size = qsizetype(std::min<qint64>(st.st_size, maxSize) + 1);
        char* data = room(size);
        for (;;) {
            if (have == size) {
                if (have > maxSize)
                    break;
                size = qsizetype(std::min<qint64>(qint64(have) * 2 + 4096, maxSize + 1));
                data = room(size);
            }
            const ssize_t n = ::read(fd, data + have, size_t(size - have));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = ErrnoToWin32(errno);
                break;
            }
            if (n == 0)
                break;
            have += n;
        }
        if (result == ERROR_SUCCESS && have > maxSize)
            result = ERROR_FILE_TOO_LARGE;
    }
    ::close(fd);
    return result;
}

} // namespace

DWORD CheckWholeFile(const QString& path, qint64 maxSize)
{
    int fd = -1;
    struct stat st {};
    const DWORD result = OpenBounded(path, maxSize, fd, st);
    if (fd >= 0)
        ::close(fd);
    return result;
}

DWORD ReadWholeFile(const QString& path, qint64 maxSize, QByteArray& out)
{
    out.clear();
    qsizetype have = 0;
    const DWORD result = ReadBounded(path, maxSize, have, [&out](qsizetype n) {
        out.resize(n);
        return out.data();
    });
    out.truncate(result == ERROR_SUCCESS ? have : 0);
    return result;
}

DWORD ReadWholeUtf16File(const QString& path, qint64 maxSize, QString& out, qint64& bytes)
{
    out.clear();
    qsizetype have = 0;
    const DWORD result = ReadBounded(path, maxSize, have, [&out](qsizetype n) {
        out.resize((n + 1) / 2);
        return reinterpret_cast<char*>(out.data());
    });
    if (result != ERROR_SUCCESS) {
        out.clear();
        bytes = 0;
        return result;
    }
    bytes = have;
    if (have % 2)
        reinterpret_cast<char*>(out.data())[have] = 0; // the high half of a cut character
    out.truncate((have + 1) / 2);
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        for (QChar& c : out)
            c = QChar(char16_t((c.unicode() >> 8) | (c.unicode() << 8)));
    }
    return result;
}

} // namespace platform
