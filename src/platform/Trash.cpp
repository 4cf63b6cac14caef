#include "platform/Trash.h"
#include "platform/FileOps.h"
#include "platform/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KRTrash {

using namespace KRFileSys;

namespace {

DWORD lastError() { return ErrnoToWin32(errno); }

// Creates dir (mode 0700) when missing; it must then be a real folder, not a link.
DWORD ensurePrivateDir(const QString& dir)
{
    const QByteArray d = NativePath(dir);
    if (::mkdir(d.constData(), 0700) != 0 && errno != EEXIST)
        return lastError();
    struct stat st;
    if (::lstat(d.constData(), &st) != 0)
        return lastError();
    if (!S_ISDIR(st.st_mode))
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

DWORD ensureTrash(const QString& trash)
{
    DWORD r = ensurePrivateDir(trash);
    if (r == ERROR_SUCCESS)
        r = ensurePrivateDir(trash + QStringLiteral("/files"));
    if (r == ERROR_SUCCESS)
        r = ensurePrivateDir(trash + QStringLiteral("/info"));
    return r;
}

// The mount's own trash folders in the order the layout prefers them.
QString topDirTrash(const QString& top, DWORD* error)
{
    const QString uid = QString::number(::getuid());
    const QString shared = JoinPath(top, QStringLiteral(".Trash"));
    struct stat st;
    if (::lstat(NativePath(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QString mine = JoinPath(shared, uid);
        if (ensureTrash(mine) == ERROR_SUCCESS)
            return mine;
    }
    const QString own = JoinPath(top, QStringLiteral(".Trash-") + uid);
    const DWORD r = ensureTrash(own);
    if (r == ERROR_SUCCESS) {
        if (::lstat(NativePath(own).constData(), &st) == 0 && st.st_uid == ::getuid())
            return own;
        if (error)
            *error = ERROR_ACCESS_DENIED;
        return QString();
    }
    if (error)
        *error = r;
    return QString();
}

// The folder holding this trash's files/ and info/, seen from an info file.
QString trashOfInfo(const QString& infoFile) { return ParentOf(ParentOf(infoFile)); }

// The top folder a mount's trash belongs to ($topdir/.Trash/$uid or $topdir/.Trash-$uid).
QString topOfTrash(const QString& trash)
{
    const QString name = FileNameOf(trash);
    if (name.startsWith(QLatin1String(".Trash-")))
        return ParentOf(trash);
    return ParentOf(ParentOf(trash));
}

} // namespace

QString HomeTrashDir()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Trash");
}

QString TopDirOf(const QString& path)
{
    struct stat st;
    QString p = path;
    while (!p.isEmpty() && ::lstat(NativePath(p).constData(), &st) != 0)
        p = ParentOf(p);
    if (p.isEmpty())
        return QString();
    const QString canon = QFileInfo(p).canonicalFilePath();
    QString cur = canon.isEmpty() ? p : canon;
    if (::stat(NativePath(cur).constData(), &st) != 0)
        return QString();
    const dev_t dev = st.st_dev;
    while (cur != QLatin1String("/")) {
        const QString up = ParentOf(cur);
        if (::stat(NativePath(up).constData(), &st) != 0 || st.st_dev != dev)
            break;
        cur = up;
    }
    return cur;
}

QString TrashDirFor(const QString& path, DWORD* error)
{
    const QString home = HomeTrashDir();
    // The home trash serves every entry on its own file system.
    if (VolumeId(home) == VolumeId(ParentOf(path))) {
        QDir().mkpath(ParentOf(home));
        const DWORD r = ensureTrash(home);
        if (r == ERROR_SUCCESS)
            return home;
        if (error)
            *error = r;
        return QString();
    }
    const QString top = TopDirOf(ParentOf(path));
    if (top.isEmpty()) {
        if (error)
            *error = ERROR_PATH_NOT_FOUND;
        return QString();
    }
    return topDirTrash(top, error);
}

DWORD MoveToTrash(const QString& path, QString* trashedPath, QString* infoPath)
{
    if (!Exists(path))
        return ERROR_FILE_NOT_FOUND;
    DWORD err = ERROR_SUCCESS;
    const QString trash = TrashDirFor(path, &err);
    if (trash.isEmpty())
        return err ? err : ERROR_ACCESS_DENIED;
    if (VolumeId(trash) != VolumeId(ParentOf(path)))
        return ERROR_NOT_SAME_DEVICE;

    const bool isHome = trash == HomeTrashDir();
    QString stored = QFileInfo(path).absoluteFilePath();
    if (!isHome) {
        const QString top = topOfTrash(trash);
        stored = QDir(top).relativeFilePath(stored);
    }
    const QByteArray info = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(stored, "/")
        + "\nDeletionDate=" + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
        + "\n";

    const QString base = FileNameOf(path);
    for (int n = 1; n < 100000; ++n) {
        const QString name = n == 1 ? base : QStringLiteral("%1.%2").arg(base).arg(n);
        const QString infoFile = trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
        const QString target = trash + QStringLiteral("/files/") + name;
        // The info file is claimed first with O_EXCL: whoever holds it owns the name.
        const int fd = ::open(NativePath(infoFile).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return lastError();
        }
        const bool written = ::write(fd, info.constData(), size_t(info.size())) == info.size();
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlink(NativePath(infoFile).constData());
            return ERROR_WRITE_FAULT;
        }
        const DWORD r = RenameNoReplace(path, target);
        if (r == ERROR_SUCCESS) {
            if (trashedPath)
                *trashedPath = target;
            if (infoPath)
                *infoPath = infoFile;
            return ERROR_SUCCESS;
        }
        ::unlink(NativePath(infoFile).constData());
        if (r != ERROR_ALREADY_EXISTS)
            return r;
    }
    return ERROR_CANNOT_MAKE;
}

bool ReadTrashInfo(const QString& infoFile, TKRTrashInfo& info)
{
    // An info file holds two short lines; a planted giant one is not read.
    QByteArray bytes;
    if (platform::ReadWholeFile(infoFile, 1 << 20, bytes) != ERROR_SUCCESS)
        return false;
    bool inSection = false, havePath = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inSection = line == "[Trash Info]";
            continue;
        }
        if (!inSection)
            continue;
        if (line.startsWith("Path=")) {
            QString p = QUrl::fromPercentEncoding(line.mid(5));
            info.StoredPath = p;
            if (!QDir::isAbsolutePath(p))
                p = QDir::cleanPath(JoinPath(topOfTrash(trashOfInfo(infoFile)), p));
            info.OriginalPath = p;
            havePath = true;
        } else if (line.startsWith("DeletionDate=")) {
            info.DeletionDate = QDateTime::fromString(QString::fromLatin1(line.mid(13)), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        }
    }
    return havePath;
}

QString RestoreTargetOf(const QString& storedPath, const QString& trash)
{
    if (storedPath.isEmpty() || storedPath.contains(QChar(u'\0')))
        return QString();
    const bool absolute = storedPath.startsWith(u'/');
    const QStringList parts = (absolute ? storedPath.mid(1) : storedPath).split(u'/');
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return QString();
    const bool mountTrash = FileNameOf(trash).startsWith(QLatin1String(".Trash-"))
        || FileNameOf(ParentOf(trash)) == QLatin1String(".Trash");
    if (!mountTrash)
        return absolute ? storedPath : QString();
    const QString top = topOfTrash(trash);
    if (!absolute)
        return JoinPath(top, storedPath);
    return storedPath.startsWith(top == QLatin1String("/") ? top : top + u'/') ? storedPath : QString();
}

DWORD RestoreFromTrash(const QString& infoFile)
{
    TKRTrashInfo info;
    if (!ReadTrashInfo(infoFile, info))
        return ERROR_FILE_NOT_FOUND;
    const QString target = RestoreTargetOf(info.StoredPath, trashOfInfo(infoFile));
    if (target.isEmpty())
        return ERROR_INVALID_NAME;
    QString name = FileNameOf(infoFile);
    name.chop(int(qstrlen(".trashinfo")));
    const QString stored = trashOfInfo(infoFile) + QStringLiteral("/files/") + name;
    const DWORD r = RenameNoReplace(stored, target);
    if (r != ERROR_SUCCESS)
        return r;
    ::unlink(NativePath(infoFile).constData());
    return ERROR_SUCCESS;
}

} // namespace KRTrash
