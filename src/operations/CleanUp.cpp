/*
 * Finds what a clean-up may delete and returns paths; the only step here that acts on the result
 * is FinishEmptyingTrash. CleanupPlaceFolders turns a place into existing folders of the user, and
 * CleanupEntries or TrashToEmpty then lists what in them may go, both through Collect.
 * SearchCleanupFiles is a separate route that looks for files by extension below chosen locations.
 * Folders are walked through open descriptors, without following links below the start and without
 * leaving its file system. For a trash the order is TrashToEmpty, deletion of its Entries, then
 * FinishEmptyingTrash.
 */
#include "operations/CleanUp.h"

#include "platform/MountTable.h"
#include "platform/NameCodec.h"
#include "platform/Trash.h"
#include "shell/Common.h"

#include <QSet>
#include <QStandardPaths>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder of the user's own, opened without following a link in its last component.
int OpenOwnFolder(const QString& path, struct stat* out = nullptr)
{
    const int fd = ::open(platform::EncodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    // Checked on the open descriptor, not the path, so the folder tested is the one that was
    // opened.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    if (out)
        *out = st;
    return fd;
}

// A trash folder below dir: a real folder (no link) of the user's own, closed to others.
int OpenPrivateFolder(int dir, const QByteArray& name)
{
    const int fd = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    // The mode must be exactly 0700: 0750 fails, and so does 01700, as the mask includes the
    // special bits.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// files/ and info/ of the trash folder `path` (open as dir), when both pass.
void AddTrashParts(int dir, const QString& path, QStringList& out)
{
    // Gathered apart and handed over only at the end, so a trash with just one good part adds
    // nothing.
    QStringList parts;
    for (const char* part : {"files", "info"}) {
        const int fd = OpenPrivateFolder(dir, part);
        if (fd < 0)
            return;
        ::close(fd);
        parts << path + u'/' + QLatin1String(part);
    }
    out << parts;
}

struct TEntry {
    QByteArray Name;
    struct stat St;
};

// The entries of an open folder (the descriptor stays the caller's).
std::vector<TEntry> ReadEntries(int dirFd)
{
    std::vector<TEntry> out;
    // closedir would close the caller's descriptor, so the stream gets a duplicate. A duplicate
    // shares the read position with the original, hence the rewind before reading.
    const int dup = ::dup(dirFd);
    DIR* d = dup < 0 ? nullptr : ::fdopendir(dup);
    if (!d) {
        if (dup >= 0)
            ::close(dup);
        return out;
    }
    ::rewinddir(d);
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        TEntry entry{QByteArray(e->d_name), {}};
        // Links are described as themselves; an entry that cannot be examined is left out.
        if (::fstatat(dirFd, e->d_name, &entry.St, AT_SYMLINK_NOFOLLOW) == 0)
            out.push_back(std::move(entry));
    }
    ::closedir(d);
    return out;
}

// Adds what of the folder's entries may go; true when every entry below it is the user's own
// and on its file system, and none is to be kept (then the caller may offer the folder whole
// instead).
bool Collect(int dirFd, dev_t dev, const QString& path, const QSet<QString>& keep, QStringList& out)
{
    // Becomes false as soon as something below has to stay; the caller then must not offer this
    // folder as a whole.
    bool whole = true;
    QStringList mine;
    for (const TEntry& e : ReadEntries(dirFd)) {
        const QString child = path + u'/' + platform::DecodeName(e.Name);
        // keep is compared with the full decoded path, so its paths must be spelled like the
        // folder passed in plus "/" and the names. A kept folder is not entered, which keeps
        // everything in it too.
        if (e.St.st_uid != ::geteuid() || e.St.st_dev != dev || keep.contains(child)) {
            whole = false;
            continue;
        }
        if (S_ISDIR(e.St.st_mode)) {
            const int sub = ::openat(dirFd, e.Name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            QStringList inner;
            // A folder that cannot be opened counts as not whole: its content is unknown, so it is
            // neither offered nor lets its parents be offered.
            const bool all = sub >= 0 && Collect(sub, dev, child, keep, inner);
            if (sub >= 0)
                ::close(sub);
            // A folder that may go entirely is one path and its inner list is dropped. If a holds
            // b and c and c is kept, only a/b is offered, and a itself stays.
            if (all) {
                mine << child;
            } else {
                whole = false;
                mine << inner;
            }
        } else {
            // A link is offered as an entry of its own; its target is not looked at.
            mine << child;
        }
    }
    out << mine;
    return whole;
}

void Search(int dirFd, dev_t dev, const QString& path, const QStringList& suffixes, const std::atomic<bool>* stop,
            const std::function<void(const QString&)>& folder, std::vector<TKRCleanupHit>& out)
{
    // Subfolders are searched first, so their hits come before those of the folder itself. Each
    // level keeps one descriptor open until its subfolders are done.
    if (stop && *stop)
        return;
    if (folder)
        folder(path);
    const std::vector<TEntry> entries = ReadEntries(dirFd);
    for (const TEntry& e : entries) {
        // Another file system mounted below the start is not entered. Folders of other users are,
        // as far as they can be read, but only the user's own files become hits.
        if (!S_ISDIR(e.St.st_mode) || e.St.st_dev != dev)
            continue;
        const int sub = ::openat(dirFd, e.Name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        Search(sub, dev, path + u'/' + platform::DecodeName(e.Name), suffixes, stop, folder, out);
        ::close(sub);
        if (stop && *stop)
            return;
    }
    // The extension is the outer loop, so within a folder the hits are grouped in the order the
    // extensions were given.
    for (const QString& suffix : suffixes) {
        for (const TEntry& e : entries) {
            if (!S_ISREG(e.St.st_mode) || e.St.st_uid != ::geteuid())
                continue;
            const QString name = platform::DecodeName(e.Name);
            // Something must stand before the suffix: "a.bak" matches ".bak", a file named just
            // ".bak" does not.
            if (name.size() > suffix.size() && name.endsWith(suffix, Qt::CaseInsensitive))
                out.push_back({path + u'/' + name, std::uint64_t(e.St.st_size)});
        }
    }
}

} // namespace

// Looks for the two places where the freedesktop.org trash layout puts a user's trash on a mount:
// .Trash/<uid> in a shared folder and .Trash-<uid>. Either, both or neither may be added.
QStringList CleanupMountTrashFolders(const QStringList& topFolders)
{
    const QByteArray uid = QByteArray::number(qulonglong(::geteuid()));
    QStringList out;
    for (QString top : topFolders) {
        if (top.size() > 1 && top.endsWith(u'/'))
            top.chop(1);
        // Empty for the root, so that appending "/.Trash" does not give a double slash.
        const QString base = top == u"/" ? QString() : top;
        const int topFd = ::open(platform::EncodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (topFd < 0)
            continue;
        const int shared = ::openat(topFd, ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        // The shared folder counts only with the sticky bit, which keeps users from removing or
        // renaming each other's folders in it.
        if (shared >= 0 && ::fstat(shared, &st) == 0 && (st.st_mode & S_ISVTX)) {
            const int own = OpenPrivateFolder(shared, uid);
            if (own >= 0) {
                AddTrashParts(own, base + QStringLiteral("/.Trash/") + QString::fromLatin1(uid), out);
                ::close(own);
            }
        }
        if (shared >= 0)
            ::close(shared);
        // Tried whatever became of the shared folder, since a mount can hold both.
        const int own = OpenPrivateFolder(topFd, ".Trash-" + uid);
        if (own >= 0) {
            AddTrashParts(own, base + QStringLiteral("/.Trash-") + QString::fromLatin1(uid), out);
            ::close(own);
        }
        ::close(topFd);
    }
    return out;
}

// Gathers candidates for the place, then lets only those through that exist, are no link and
// belong to the user. An unknown place has no candidates and gives an empty list.
QStringList CleanupPlaceFolders(int place)
{
    QStringList candidates;
    switch (place) {
    case qcpTrash: {
        const QString trash = KRTrash::HomeTrashDir();
        candidates << trash + QStringLiteral("/files") << trash + QStringLiteral("/info");
        // The trash folders the other drives keep for this user; network mounts are left out,
        // since a server that does not answer would hold the window.
        QStringList tops;
        // One drive may be listed more than once under the same mount point, which is looked at
        // once.
        for (const platform::MountEntry& m : platform::MountTable::ReadSystem().Drives())
            if (m.DriveType != DRIVE_REMOTE && !tops.contains(m.MountPoint))
                tops << m.MountPoint;
        for (const QString& f : CleanupMountTrashFolders(tops))
            if (!candidates.contains(f))
                candidates << f;
        break;
    }
    case qcpThumbnails:
        candidates << QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails");
        break;
    case qcpAppTemp:
        candidates << GetAppTempFolder();
        break;
    default:
        break;
    }
    QStringList out;
    for (const QString& c : candidates) {
        // An empty candidate is dropped here, before it could be opened as a path.
        const int fd = c.isEmpty() ? -1 : OpenOwnFolder(c);
        if (fd >= 0) {
            out << c;
            ::close(fd);
        }
    }
    return out;
}

QStringList CleanupEntries(const QStringList& folders, const QStringList& keep)
{
    // A set, since every entry of every folder is looked up in it.
    const QSet<QString> kept(keep.begin(), keep.end());
    QStringList out;
    for (const QString& f : folders) {
        struct stat st {};
        const int fd = OpenOwnFolder(f, &st);
        if (fd < 0)
            continue;
        // The result of Collect is ignored: the folders themselves are never offered, only what
        // lies in them. The device of each folder bounds its own walk.
        Collect(fd, st.st_dev, f, kept, out);
        ::close(fd);
    }
    return out;
}

TKRTrashEmptying TrashToEmpty(const QStringList& folders)
{
    TKRTrashEmptying out;
    // files and info name the same trash, so each trash is noted once and handled as a pair below.
    QStringList trashes;
    for (const QString& f : folders) {
        const qsizetype slash = f.lastIndexOf(u'/');
        const QString part = f.mid(slash + 1), trash = f.left(slash);
        if ((part == u"files" || part == u"info") && !trash.isEmpty() && !trashes.contains(trash))
            trashes << trash;
    }
    for (const QString& trash : trashes) {
        const QString files = trash + QStringLiteral("/files"), info = trash + QStringLiteral("/info");
        if (!folders.contains(files) || !folders.contains(info))
            continue; // only a trash whose both parts passed
        struct stat st {};
        const int filesFd = OpenOwnFolder(files, &st);
        if (filesFd < 0)
            continue;
        TKRTrashContents contents{trash, {}};
        // Names holds every entry directly in files, also those Collect will not offer; Entries
        // holds the paths that may be deleted.
        for (const TEntry& e : ReadEntries(filesFd))
            contents.Names << platform::DecodeName(e.Name);
        // Counted before the leftover info files are added, so Items is the number of things the
        // user sees in the trash.
        out.Items += int(contents.Names.size());
        Collect(filesFd, st.st_dev, files, {}, out.Entries);
        ::close(filesFd);
        // Info files of entries that are gone already go too.
        if (const int infoFd = OpenOwnFolder(info); infoFd >= 0) {
            // Tells leftovers from entries still present: with "a.txt.trashinfo" in info but no
            // "a.txt" in files, "a.txt" is added to Names.
            const QSet<QString> there(contents.Names.begin(), contents.Names.end());
            static const QByteArray suffix = ".trashinfo";
            for (const TEntry& e : ReadEntries(infoFd)) {
                const QString entry = platform::DecodeName(e.Name.left(e.Name.size() - suffix.size()));
                if (S_ISREG(e.St.st_mode) && e.Name.endsWith(suffix) && !there.contains(entry))
                    contents.Names << entry;
            }
            ::close(infoFd);
        }
        out.Trashes.push_back(std::move(contents));
    }
    return out;
}

// Call after the deletion. It passes on the names noted by TrashToEmpty, as entries already
// deleted can no longer be read from the folder, and joins what each trash returns into one list.
QStringList FinishEmptyingTrash(const TKRTrashEmptying& emptying)
{
    QStringList left;
    for (const TKRTrashContents& t : emptying.Trashes)
        left << KRTrash::ForgetDeletedEntries(t.Trash, t.Names);
    return left;
}

std::vector<TKRCleanupHit> SearchCleanupFiles(const QStringList& locations, const QStringList& extensions,
                                              const std::atomic<bool>* stop,
                                              const std::function<void(const QString& folder)>& folder)
{
    // Extensions come without the dot: " bak " becomes ".bak". A blank one is skipped, as a bare
    // "." would match every name that ends in a dot.
    QStringList suffixes;
    for (const QString& e : extensions)
        if (!e.trimmed().isEmpty())
            suffixes << u'.' + e.trimmed();
    std::vector<TKRCleanupHit> out;
    for (QString loc : locations) {
        // Paths are built by adding "/" and a name, so a slash at the end would be doubled.
        if (loc.size() > 1 && loc.endsWith(u'/'))
            loc.chop(1);
        // A location the user chose may be a link to a folder; below it nothing is followed.
        const int fd = ::open(platform::EncodeName(loc).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // The location's own device is the limit for everything below it. The root is passed as an
        // empty path, so hits read "/name" and not "//name".
        if (::fstat(fd, &st) == 0)
            Search(fd, st.st_dev, loc == u"/" ? QString() : loc, suffixes, stop, folder, out);
        ::close(fd);
        // A stop ends the search but keeps the hits found so far, so the result may be incomplete.
        if (stop && *stop)
            break;
    }
    return out;
}
