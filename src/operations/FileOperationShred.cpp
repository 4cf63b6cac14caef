#include "operations/FileOperation.h"

#include "operations/FileOperationShared.h"
#include "platform/FileOps.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace KRFileSys;
using namespace KRFileOpShared;

namespace {

constexpr size_t kShredBlock = 65535;

// A random name of eight letters A to Y not yet used in the folder (one more letter while taken).
QByteArray randomSiblingName(int dirFd)
{
    static thread_local std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<int> letter(0, 24);
    QByteArray name;
    for (int i = 0; i < 8; ++i)
        name += char('A' + letter(gen));
    struct stat st;
    while (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        name += char('A' + letter(gen));
    return name;
}

} // namespace

int TKRFileOperation::ShredFile(int dirFd, const QByteArray& name, const QString& path, const TKRIdentity& id)
{
    // First out of its name, to a random one beside it: renaming an entry takes the rights its
    // removal takes (the folder's write permission, the sticky folder's owner rule, no immutable
    // or append-only flag, no mount on it), so a file that could not be removed at the end is
    // never overwritten, and the kernel, not a guess, says so.
    const QByteArray hidden = randomSiblingName(dirFd);
    if (const DWORD r = RenameNoReplaceAt(dirFd, name, dirFd, hidden))
        return int(r);
    // Whatever stops the shred puts the file back under its name, as it was (a cancel leaves
    // it partly overwritten, as the user asked).
    auto putBack = [&](int result) {
        RenameNoReplaceAt(dirFd, hidden, dirFd, name);
        return result;
    };
    auto unlinkHidden = [&] {
        return ::unlinkat(dirFd, hidden.constData(), 0) == 0 ? int(ERROR_SUCCESS) : putBack(int(ErrnoToWin32(errno)));
    };
    struct stat before;
    if (::fstatat(dirFd, hidden.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0 || IdentityOf(before) != id)
        return putBack(int(ERROR_ENTRY_CHANGED));
    if (S_ISLNK(before.st_mode) || !S_ISREG(before.st_mode))
        return unlinkHidden(); // a link goes as a link; a FIFO or a device holds no data of its own
    int fd = ::openat(dirFd, hidden.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    bool modeChanged = false;
    if (fd < 0 && errno == EACCES && ::fchmodat(dirFd, hidden.constData(), (before.st_mode & 07777) | S_IWUSR, 0) == 0) {
        modeChanged = true;
        fd = ::openat(dirFd, hidden.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }
    auto giveUp = [&](int result) {
        if (modeChanged)
            ::fchmodat(dirFd, hidden.constData(), before.st_mode & 07777, 0);
        return putBack(result);
    };
    if (fd < 0)
        return giveUp(int(ErrnoToWin32(errno))); // not shredded, so it stays
    struct stat st;
    if (::fstat(fd, &st) != 0 || IdentityOf(st) != id) {
        ::close(fd);
        return giveUp(int(ERROR_ENTRY_CHANGED));
    }
    const quint64 size = quint64(st.st_size);
    const size_t chunk = size >= kShredBlock ? kShredBlock : size_t(size);
    const std::vector<char> zeros(kShredBlock, 0);
    quint64 written = 0;
    int result = ERROR_SUCCESS;
    while (written < size) {
        const ssize_t n = ::write(fd, zeros.data(), chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result = int(ErrnoToWin32(errno));
            break;
        }
        written += quint64(n);
        CopyProgressRoutine(size, std::min(written, size));
        if (Aborted) {
            result = ERROR_CANCELLED;
            break;
        }
    }
    if (result == ERROR_SUCCESS && ::fsync(fd) != 0)
        result = int(ErrnoToWin32(errno));
    if (result == ERROR_SUCCESS && ::ftruncate(fd, 0) != 0)
        result = int(ErrnoToWin32(errno));
    ::close(fd);
    if (result != ERROR_SUCCESS)
        return giveUp(result); // a failed or cancelled shred leaves the file where it is
    return unlinkHidden();
}
