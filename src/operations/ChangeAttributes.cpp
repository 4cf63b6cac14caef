/*
 * Changes mode bits and times of local entries through descriptors of their parent folders. A
 * caller builds a TKRAttrChange with ModeChange or LocalTimeToChange, then hands it to
 * ApplyAttrChange for one entry or to SetAttributesRecursive for a tree. Both end in applyAt,
 * which does the system calls on a name below an open folder. The recursive change and
 * CountFilesBelow share walk, so the preview counts the same entries that the change visits.
 */
#include "operations/ChangeAttributes.h"

#include "platform/NameCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The nine rwx bits and the three special ones; st_mode also holds the file type, which must be
// masked off before modes are compared or set.
constexpr mode_t kPermissionBits = 07777;

// The effective group is tested by itself because getgroups need not list it.
bool inGroup(gid_t group)
{
    if (group == ::getegid())
        return true;
    gid_t groups[256];
    const int n = ::getgroups(256, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] == group)
            return true;
    return false;
}

// Tries both the mode and the times even when the first fails, and returns the first error.
DWORD applyAt(int dir, const char* name, const struct stat& st, const TKRAttrChange& change)
{
    DWORD result = ERROR_SUCCESS;
    // fchmodat is called without a no-follow flag, so on a link it would change the target; links
    // skip this step and only get their own times set below.
    if (change.ChangesMode() && !S_ISLNK(st.st_mode)) {
        const mode_t mode = change.Apply(st.st_mode & kPermissionBits);
        // A mode that already fits makes no call, so such an entry cannot fail here, for instance
        // for belonging to another user.
        if (mode != (st.st_mode & kPermissionBits) && ::fchmodat(dir, name, mode, 0) != 0)
            result = ErrnoToWin32(errno);
    }
    if (change.SetTime) {
        const struct timespec times[2] = {{time_t(change.Sec), change.Nsec}, {time_t(change.Sec), change.Nsec}};
        if (::utimensat(dir, name, times, AT_SYMLINK_NOFOLLOW) != 0 && result == ERROR_SUCCESS)
            result = ErrnoToWin32(errno);
    }
    return result;
}

QString join(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Calls fn(dir, name, stat, path) for every entry below the folder open as dir, depth first;
// folders are entered from their parent without following a link. The walk stops when fn or
// enter returns false.
template <class Fn, class Fail>
bool walk(int dir, const QString& path, Fn&& fn, Fail&& fail)
{
    // From here the stream owns dir and closedir closes it; only when fdopendir fails must dir be
    // closed by hand.
    DIR* d = ::fdopendir(dir);
    if (!d) {
        fail(path, ErrnoToWin32(errno));
        ::close(dir);
        // An unreadable folder is reported but does not end the walk of its siblings.
        return true;
    }
    bool go = true;
    while (go) {
        // readdir returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) {
            if (errno != 0)
                fail(path, ErrnoToWin32(errno));
            break;
        }
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        const QString child = join(path, platform::DecodeName(e->d_name));
        struct stat st;
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            fail(child, ErrnoToWin32(errno));
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if the folder was replaced by a link since the stat
            // above.
            const int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                fail(child, ErrnoToWin32(errno));
            else
                go = walk(sub, child, fn, fail);
        } else {
            // Only entries that are not folders reach fn; links are among them, with their own
            // stat.
            go = fn(::dirfd(d), e->d_name, st, child);
        }
    }
    ::closedir(d);
    return go;
}

// Follows a link in the last component, unlike the steps inside walk: the starting folder may
// itself be a link.
int openFolder(const QString& folder)
{
    return ::open(platform::EncodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

// Bits equal in both modes land in neither set and so stay as each item has them. From 0644 to
// 0600 gives ModeClear 0044, which turns another item's 0755 into 0711.
TKRAttrChange ModeChange(mode_t from, mode_t to)
{
    TKRAttrChange c;
    from &= kPermissionBits;
    to &= kPermissionBits;
    c.ModeSet = to & ~from;
    c.ModeClear = from & ~to;
    return c;
}

// The first class that matches decides alone, as in the kernel's own check: for its owner a 0464
// file is read-only although the group may write.
bool ModeIsReadOnly(mode_t mode, uid_t owner, gid_t group)
{
    if (owner == ::geteuid())
        return !(mode & S_IWUSR);
    if (inGroup(group))
        return !(mode & S_IWGRP);
    return !(mode & S_IWOTH);
}

// Not a round trip: 0664 becomes 0444 when set, and clearing that gives 0644, without the group's
// write bit.
mode_t WithReadOnly(mode_t mode, bool readOnly)
{
    return readOnly ? mode & ~mode_t(0222) : mode | S_IWUSR;
}

QString ModeText(mode_t mode)
{
    QString s(9, u'-');
    const char rwx[] = "rwx";
    for (int i = 0; i < 9; ++i)
        if (mode & (0400 >> i))
            s[i] = QLatin1Char(rwx[i % 3]);
    // Runs after the rwx letters because it reads the x position: 04755 gives "rwsr-xr-x", while
    // 04644, with no x to replace, gives "rwSr--r--".
    auto special = [&](int at, mode_t bit, char on, char onWithoutX) {
        if (mode & bit)
            s[at] = QLatin1Char(s[at] == u'-' ? onWithoutX : on);
    };
    special(2, S_ISUID, 's', 'S');
    special(5, S_ISGID, 's', 'S');
    special(8, S_ISVTX, 't', 'T');
    return s;
}

DWORD ApplyAttrChange(const QString& path, const TKRAttrChange& change)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return ERROR_INVALID_PARAMETER;
    // For an entry directly below the root, left(0) would be empty, so the root is named
    // explicitly.
    const int dir = openFolder(slash == 0 ? QStringLiteral("/") : path.left(slash));
    if (dir < 0)
        return ErrnoToWin32(errno);
    const QByteArray name = platform::EncodeName(path.mid(slash + 1));
    struct stat st;
    DWORD r = ERROR_SUCCESS;
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        r = ErrnoToWin32(errno);
    else
        r = applyAt(dir, name.constData(), st, change);
    ::close(dir);
    return r;
}

bool SetAttributesRecursive(const QString& folder, const TKRAttrChange& change, std::vector<TKRAttrFailure>& failures)
{
    // The caller's list may already hold failures; only those added by this call decide the
    // result.
    const std::size_t before = failures.size();
    const int dir = openFolder(folder);
    auto fail = [&](const QString& path, DWORD error) { failures.push_back({path, error}); };
    if (dir < 0) {
        fail(folder, ErrnoToWin32(errno));
        return false;
    }
    walk(dir, folder, [&](int d, const char* name, const struct stat& st, const QString& path) {
        const DWORD r = applyAt(d, name, st, change);
        if (r != ERROR_SUCCESS)
            fail(path, r);
        return true;
    }, fail);
    return failures.size() == before;
}

int CountFilesBelow(const QString& folder, int limit)
{
    int count = 0;
    const int dir = openFolder(folder);
    if (dir < 0)
        return 0;
    // Returning false at the limit ends the whole walk, so a huge tree costs no more than limit
    // files.
    walk(dir, folder, [&](int, const char*, const struct stat&, const QString&) { return ++count < limit; },
         [](const QString&, DWORD) {});
    return count;
}

void LocalTimeToChange(const QDateTime& local, long nsec, TKRAttrChange& change)
{
    // QDateTime in local time resolves the offset of its own date.
    const qint64 ms = QDateTime(local.date(), local.time(), Qt::LocalTime).toMSecsSinceEpoch();
    change.SetTime = true;
    // Division truncates towards zero, so times before 1970 need rounding down: -1500 ms gives -1
    // - 1 = -2 seconds. The fraction comes from nsec, not from the milliseconds of local.
    change.Sec = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    change.Nsec = std::clamp(nsec, 0L, 999999999L);
}
