/*
 * Answers questions about paths with direct POSIX calls. The yes/no queries and IdentityOfPath go
 * through statPath, while the listings open the folder and end in forEachEntryOf, which hands
 * names to a callback until that returns false. FoldersBelow repeats the listing level by level,
 * relative to open descriptors. No result is cached, so an answer holds only for the moment of the
 * call.
 */
#include "platform/PathInfo.h"

#include "platform/NameCodec.h"
#include "platform/Paths.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Every failure gives false, so a path that may not be looked up reads the same as one that does
// not exist.
bool statPath(const QString& path, struct stat& st, bool follow = true)
{
    if (path.isEmpty())
        return false;
    const QByteArray p = EncodeName(path);
    return (follow ? ::stat(p.constData(), &st) : ::lstat(p.constData(), &st)) == 0;
}

// Reads the folder open at fd (taken over and closed): each name, and whether it is a folder.
bool forEachEntryOf(int fd, bool hidden, bool followLinks, const std::function<bool(const char*, bool)>& take)
{
    // On success the stream owns fd and closedir closes it; on failure fd still belongs to this
    // function and must be closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        // With hidden set only "." and ".." are dropped, so names such as ".x" and "..." pass;
        // without it a leading dot is enough to skip the entry.
        if (name[0] == '.' && (!hidden || name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        bool folder = e->d_type == DT_DIR;
        // The type from readdir saves a system call per entry. A stat is needed only where the
        // file system reports no type, or for a link whose target matters. If it fails, as for a
        // dangling link, the entry is still handed on, as a non-folder.
        if (e->d_type == DT_UNKNOWN || (followLinks && e->d_type == DT_LNK)) {
            struct stat st {};
            folder = ::fstatat(::dirfd(dir), name, &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        // Stopping early is no error: the function still returns true.
        if (!take(name, folder))
            break;
    }
    ::closedir(dir);
    return true;
}

bool forEachSubfolderOf(int fd, bool hidden, bool followLinks, const std::function<bool(const char*)>& take)
{
    // Anything that is not a folder answers true without reaching take, so the scan goes on past
    // it.
    return forEachEntryOf(fd, hidden, followLinks, [&take](const char* name, bool folder) { return !folder || take(name); });
}

int openFolder(const QString& path)
{
    // O_DIRECTORY makes the open fail for anything but a folder, so callers need no check of their
    // own.
    return path.isEmpty() ? -1 : ::open(EncodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

bool EntryExists(const QString& path)
{
    struct stat st {};
    return statPath(path, st, false);
}

bool PathExists(const QString& path)
{
    struct stat st {};
    return statPath(path, st);
}

bool IsFolder(const QString& path)
{
    struct stat st {};
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

bool IsEnterableFolder(const QString& path)
{
    // The folder test is needed because X_OK means search permission on a folder but execute
    // permission on a file. access judges by the real user id, not the effective one.
    return IsFolder(path) && ::access(EncodeName(path).constData(), X_OK) == 0;
}

bool IsFile(const QString& path)
{
    struct stat st {};
    return statPath(path, st) && S_ISREG(st.st_mode);
}

bool IsExecutableFile(const QString& path)
{
    return IsFile(path) && ::access(EncodeName(path).constData(), X_OK) == 0;
}

std::optional<KRFileSys::TKRIdentity> IdentityOfPath(const QString& path, bool followLinks)
{
    struct stat st {};
    if (!statPath(path, st, followLinks))
        return std::nullopt;
    return KRFileSys::IdentityOf(st);
}

bool ForEachSubfolder(const QString& path, bool hidden, bool followLinks, const std::function<bool(const char*)>& take)
{
    const int fd = openFolder(path);
    return fd >= 0 && forEachSubfolderOf(fd, hidden, followLinks, take);
}

QStringList Subfolders(const QString& path, bool hidden, bool* read)
{
    // Sorted by names folded once each: a big folder sorts in a third of the time it takes
    // folding both names in every comparison.
    std::vector<std::pair<QString, QString>> keyed;
    const bool ok = ForEachSubfolder(path, hidden, true, [&keyed](const char* name) {
        QString n = DecodeName(name);
        // std::move is only a cast here; the name is moved when the pair is built, after the
        // folded copy has been made, so the order of the arguments does not matter.
        keyed.emplace_back(n.toCaseFolded(), std::move(n));
        return true;
    });
    // An unreadable folder and one without sub-folders both give an empty list; only this flag
    // tells them apart.
    if (read)
        *read = ok;
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const int c = QString::compare(a.first, b.first, Qt::CaseSensitive);
        // "A" and "a" fold to the same key, and the exact comparison then puts "A" first, so the
        // order does not depend on how the folder lists them.
        return c != 0 ? c < 0 : QString::compare(a.second, b.second, Qt::CaseSensitive) < 0;
    });
    QStringList out;
    out.reserve(qsizetype(keyed.size()));
    for (auto& k : keyed)
        out.push_back(std::move(k.second));
    return out;
}

bool HasSubfolders(const QString& path, bool hidden)
{
    bool any = false;
    // The result can be ignored: when the folder cannot be read, the callback never runs and any
    // stays false.
    ForEachSubfolder(path, hidden, true, [&any](const char*) {
        any = true;
        return false; // one is enough
    });
    return any;
}

bool ForEachEntry(const QString& path, bool hidden, const std::function<bool(const char* name, bool folder)>& take)
{
    const int fd = openFolder(path);
    return fd >= 0 && forEachEntryOf(fd, hidden, true, take);
}

bool HasEntries(const QString& path)
{
    bool any = false;
    ForEachEntry(path, true, [&any](const char*, bool) {
        any = true;
        return false; // one is enough
    });
    return any;
}

namespace {

// Each folder is opened below its parent's descriptor without following a link, so a folder
// swapped for a link meanwhile is not walked into; one descriptor is open per level.
void foldersBelow(int fd, const QString& path, int limit, QStringList& out)
{
    // The names are collected first so that the scan's descriptor is closed before the walk goes
    // deeper.
    std::vector<QByteArray> names;
    // The scan closes the descriptor it is given, but fd is still needed for openat below, so it
    // gets a duplicate.
    const int scan = ::dup(fd);
    if (scan >= 0)
        forEachSubfolderOf(scan, true, false, [&names](const char* name) {
            names.emplace_back(name);
            return true;
        });
    for (const QByteArray& name : names) {
        // out is shared by all levels, so the limit bounds the whole walk and not each folder.
        if (out.size() >= limit)
            return;
        const int sub = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A folder that cannot be opened, or has become a link since the scan, is left out of the
        // result altogether.
        if (sub < 0)
            continue;
        out.push_back(JoinPath(path, DecodeName(name)));
        foldersBelow(sub, out.last(), limit, out);
        ::close(sub);
    }
}

} // namespace

QStringList FoldersBelow(const QString& path, int limit)
{
    QStringList out;
    // Unlike the levels below, the starting folder may itself be a link. It is not part of the
    // result, and if it cannot be opened the list is empty.
    const int fd = openFolder(path);
    if (fd >= 0) {
        foldersBelow(fd, path, limit, out);
        ::close(fd);
    }
    return out;
}

} // namespace platform
