#include "platform/AtomicFile.h"

#include "platform/NameCodec.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

DWORD WriteFileAtomically(const QString& path, const QByteArray& data)
{
    bool given = false;
    return WriteFileAtomically(path, [&](QByteArray& chunk) {
        if (!given)
            chunk = data;
        given = true;
        return false;
    });
}

DWORD WriteFileAtomically(const QString& path, const std::function<bool(QByteArray& chunk)>& next)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return ERROR_INVALID_PARAMETER;
    const QByteArray folder = slash == 0 ? QByteArray("/") : EncodeName(path.left(slash));
    const QByteArray name = EncodeName(path.mid(slash + 1));
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return ErrnoToWin32(errno);
    struct stat old {};
    const bool replacing = ::fstatat(dir, name.constData(), &old, 0) == 0 && S_ISREG(old.st_mode);
    static std::atomic<unsigned> counter{0};
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = '.' + name.left(64) + ".korv-save-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(++counter);
        fd = ::openat(dir, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      replacing ? 0600 : 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    DWORD result = ERROR_SUCCESS;
    if (fd < 0) {
        result = ErrnoToWin32(errno);
    } else {
        QByteArray data;
        for (bool more = true; more && result == ERROR_SUCCESS;) {
            data.clear();
            more = next(data);
            for (qsizetype done = 0; done < data.size() && result == ERROR_SUCCESS;) {
                const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    result = ErrnoToWin32(errno);
                else
                    done += n;
            }
        }
        // A replaced file keeps its mode, whatever the umask.
        if (result == ERROR_SUCCESS && replacing && ::fchmod(fd, old.st_mode & 07777) != 0)
            result = ErrnoToWin32(errno);
        if (result == ERROR_SUCCESS && ::fsync(fd) != 0)
            result = ErrnoToWin32(errno);
        if (::close(fd) != 0 && result == ERROR_SUCCESS)
            result = ErrnoToWin32(errno);
        // Replacing is what a save means: the plain rename is meant here.
        if (result == ERROR_SUCCESS && ::renameat(dir, temp.constData(), dir, name.constData()) != 0)
            result = ErrnoToWin32(errno);
        if (result != ERROR_SUCCESS)
            ::unlinkat(dir, temp.constData(), 0);
    }
    ::close(dir);
    return result;
}

} // namespace platform
