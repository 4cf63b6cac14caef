#include "platform/AtomicFile.h"

#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "platform/SmallFile.h"

#include <cstdlib>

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
    // The content goes into an unnamed file (or a locked temporary of this process where the
    // file system has none) that takes the name only when whole and on disk: a kill on the way
    // leaves the old file and at most a temporary that the folder's next writer removes.  A
    // replaced file keeps its mode, owner and group before it takes the name.
    const auto fill = [&](int out) {
        QByteArray data;
        for (bool more = true; more;) {
            data.clear();
            more = next(data);
            if (const DWORD r = KRFileSys::WriteWhole(out, data); r != ERROR_SUCCESS)
                return r;
        }
        return DWORD(ERROR_SUCCESS);
    };
    const DWORD result = replacing ? KRFileSys::ReplaceFileAt(dir, name, old, true, fill)
                                   : KRFileSys::WriteNewFileAt(dir, name, 0644, true, true, fill);
    ::close(dir);
    return result;
}

DWORD WriteFileThroughLink(const QString& path, const QByteArray& data)
{
    if (data.size() > kMaxTextFileSize)
        return ERROR_FILE_TOO_LARGE;
    // A link stays a link: what it leads to is what gets written (the path's own bytes).
    QString file = path;
    KRFileSys::TKRStat st;
    if (KRFileSys::GetStat(path, st) == ERROR_SUCCESS && st.IsLink) {
        if (char* real = ::realpath(KRFileSys::NativePath(path).constData(), nullptr)) {
            file = DecodeName(real);
            std::free(real);
        } else {
            // A link to a file not made yet: the file it names is made.
            QByteArray target(4096, Qt::Uninitialized);
            const ssize_t n = ::readlink(KRFileSys::NativePath(path).constData(), target.data(), size_t(target.size()));
            if (n <= 0 || n >= target.size())
                return ErrnoToWin32(n < 0 ? errno : ENAMETOOLONG);
            target.truncate(n);
            const QString to = DecodeName(target);
            file = to.startsWith(u'/') ? to : KRFileSys::JoinPath(KRFileSys::ParentOf(path), to);
        }
    }
    if (KRFileSys::GetStat(file, st, true) == ERROR_SUCCESS && st.IsDir)
        return ERROR_ACCESS_DENIED;
    if (!file.contains(u'/'))
        file.prepend(QStringLiteral("./"));
    return WriteFileAtomically(file, data);
}

} // namespace platform
