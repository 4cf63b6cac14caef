#include "platform/SmallFile.h"

#include "platform/NameCodec.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

DWORD ReadWholeFile(const QString& path, qint64 maxSize, QByteArray& out)
{
    out.clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    const int fd = ::open(EncodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ErrnoToWin32(errno);
    struct stat st {};
    DWORD result = ERROR_SUCCESS;
    if (::fstat(fd, &st) != 0)
        result = ErrnoToWin32(errno);
    else if (S_ISDIR(st.st_mode))
        result = ERROR_ACCESS_DENIED;
    else if (!S_ISREG(st.st_mode))
        result = ERROR_OPEN_FAILED;
    else if (st.st_size > maxSize)
        result = ERROR_FILE_TOO_LARGE;
    if (result == ERROR_SUCCESS) {
        // The file may grow while it is read: never more than the limit and one byte.
        out.resize(qsizetype(std::min<qint64>(st.st_size, maxSize) + 1));
        qsizetype have = 0;
        for (;;) {
            if (have == out.size()) {
                if (have > maxSize)
                    break;
                out.resize(qsizetype(std::min<qint64>(qint64(have) * 2 + 4096, maxSize + 1)));
            }
            const ssize_t n = ::read(fd, out.data() + have, size_t(out.size() - have));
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
        out.truncate(have);
    }
    ::close(fd);
    if (result != ERROR_SUCCESS)
        out.clear();
    return result;
}

} // namespace platform
