#include "panels/FileSystemEnumerator.h"
#include "platform/NameCodec.h"

#include "controls/KRFileList.h"
#include "platform/Paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QHash>
#include <QMimeDatabase>
#include <QStorageInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <future>
#include <vector>

std::unique_ptr<TKRFileListEnumerator> MakeFileSystemEnumerator()
{
    return std::make_unique<TKRFileSystemEnumerator>();
}

namespace {

FILETIME64 fileTime(const struct stat& st) { return UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec); }

// Whether this user may write the entry by its mode bits (root may write anything).
bool writable(const struct stat& st)
{
    static const uid_t uid = geteuid();
    static const gid_t gid = getegid();
    if (uid == 0)
        return true;
    if (st.st_uid == uid)
        return st.st_mode & S_IWUSR;
    if (st.st_gid == gid)
        return st.st_mode & S_IWGRP;
    return st.st_mode & S_IWOTH;
}

QString makeModeText(mode_t m, bool link);

// Permission texts are few per folder; shared copies cost no allocation per entry.
QString modeText(quint32 mode, bool link)
{
    static QHash<quint32, QString> cache;
    const quint32 key = mode | (link ? 0x80000000u : 0);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    return *cache.insert(key, makeModeText(mode_t(mode), link));
}

QString makeModeText(mode_t m, bool link)
{
    QChar t = u'-';
    if (link)
        t = u'l';
    else if (S_ISDIR(m))
        t = u'd';
    else if (S_ISCHR(m))
        t = u'c';
    else if (S_ISBLK(m))
        t = u'b';
    else if (S_ISFIFO(m))
        t = u'p';
    else if (S_ISSOCK(m))
        t = u's';
    const QChar s[10] = {t,
                         m & S_IRUSR ? u'r' : u'-', m & S_IWUSR ? u'w' : u'-',
                         (m & S_ISUID) ? (m & S_IXUSR ? u's' : u'S') : (m & S_IXUSR ? u'x' : u'-'),
                         m & S_IRGRP ? u'r' : u'-', m & S_IWGRP ? u'w' : u'-',
                         (m & S_ISGID) ? (m & S_IXGRP ? u's' : u'S') : (m & S_IXGRP ? u'x' : u'-'),
                         m & S_IROTH ? u'r' : u'-', m & S_IWOTH ? u'w' : u'-',
                         (m & S_ISVTX) ? (m & S_IXOTH ? u't' : u'T') : (m & S_IXOTH ? u'x' : u'-')};
    return QString(s, 10);
}

// Type names by extension: the MIME database's description, looked up by name only, so no
// file is opened.  Kept for the process: the database does not change while it runs.
class TypeNames {
public:
    QString forFolder()
    {
        if (folder.isEmpty())
            folder = db.mimeTypeForName(QStringLiteral("inode/directory")).comment();
        return folder;
    }
    QString forExtension(const QString& ext)
    {
        // Neighbouring entries mostly share their extension: skip the lookup for a repeat.
        if (ext == lastExt && !lastName.isNull())
            return lastName;
        lastExt = ext;
        lastName = lookup(ext);
        return lastName;
    }

private:
    QString lookup(const QString& ext)
    {
        const QString key = ext.toLower();
        auto it = cache.constFind(key);
        if (it != cache.constEnd())
            return *it;
        QString name;
        if (!ext.isEmpty()) {
            const QList<QMimeType> types = db.mimeTypesForFileName(QStringLiteral("x.") + ext);
            if (!types.isEmpty())
                name = types.first().comment();
        }
        if (name.isEmpty())
            name = ext.isEmpty() ? db.mimeTypeForName(QStringLiteral("application/octet-stream")).comment()
                                 : ext.toUpper() + QStringLiteral(" file");
        cache.insert(key, name);
        return name;
    }

    QMimeDatabase db;
    QString lastExt, lastName;
    QHash<QString, QString> cache;
    QString folder;
};

TypeNames& typeNames()
{
    static TypeNames t;
    return t;
}

struct Mask {
    std::vector<QByteArray> pieces; // empty: everything matches
    explicit Mask(const QString& text)
    {
        for (QString piece : text.split(u';', Qt::SkipEmptyParts)) {
            piece = piece.trimmed();
            if (piece.isEmpty())
                continue;
            if (piece == u"*.*" || piece == u"*") { // "*.*" matches names without a dot too
                pieces.clear();
                return;
            }
            pieces.push_back(platform::EncodeName(piece));
        }
    }
    bool matches(const char* name) const
    {
        if (pieces.empty())
            return true;
        for (const QByteArray& p : pieces)
            if (fnmatch(p.constData(), name, FNM_CASEFOLD) == 0)
                return true;
        return false;
    }
};

// What a listing keeps of one directory entry until it is added: a folder holds 100,000 of
// them, so only what the list shows.
struct Entry {
    QString name;
    quint64 size;
    FILETIME64 time;
    DWORD attributes;
    quint32 mode;
    bool link;
    bool folder;
};

} // namespace

TKRFileSystemEnumerator::TKRFileSystemEnumerator()
{
    FMask = QStringLiteral("*.*");
    FShowHidden = false;
}

QString TKRFileSystemEnumerator::ResolvePath(const QString& path) const
{
    if (path == u"\\") {
        const QString base = FPath.isEmpty() ? QStringLiteral("/") : FPath;
        const QString root = QStorageInfo(base).rootPath();
        return root.isEmpty() ? QStringLiteral("/") : root;
    }
    if (QDir::isAbsolutePath(path))
        return platform::CleanPath(path);
    if (FPath.isEmpty() || path.isEmpty())
        return {};
    return platform::CleanPath(FPath + u'/' + path);
}

bool TKRFileSystemEnumerator::SetPath(const QString& path)
{
    const QString target = ResolvePath(path);
    if (target.isEmpty()) {
        FLastError = ERROR_PATH_NOT_FOUND;
        return false;
    }
    FLastError = FolderListError(target, FCheckTimeoutMs, OnCheckFolder);
    if (FLastError != 0)
        return false;
    FPath = target;
    return true;
}

namespace {

bool onGuiThread()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

DWORD folderAccess(const QByteArray& native)
{
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToWin32(errno);
    if (!S_ISDIR(st.st_mode))
        return ERROR_DIRECTORY;
    // The effective ids decide, as they do for the open that lists the folder.
    if (::faccessat(AT_FDCWD, native.constData(), R_OK | X_OK, AT_EACCESS) != 0)
        return ErrnoToWin32(errno);
    return 0;
}

} // namespace

DWORD FolderListError(const QString& path, int timeoutMs, const std::function<void()>& beforeCheck)
{
    const QByteArray native = platform::EncodeName(path);
    if (!onGuiThread()) {
        if (beforeCheck)
            beforeCheck();
        return folderAccess(native);
    }
    // A worker of its own that is left behind when the mount does not answer: nothing waits for
    // it then, and it drops its answer whenever the call returns.
    struct State {
        std::mutex lock;
        std::condition_variable ready;
        bool done = false;
        DWORD result = 0;
    };
    auto state = std::make_shared<State>();
    std::thread([state, native, beforeCheck] {
        if (beforeCheck)
            beforeCheck();
        const DWORD r = folderAccess(native);
        std::lock_guard<std::mutex> g(state->lock);
        state->result = r;
        state->done = true;
        state->ready.notify_all();
    }).detach();
    QElapsedTimer waited;
    waited.start();
    std::unique_lock<std::mutex> l(state->lock);
    // A folder that answers at once is the common case: no events are handled for it.
    if (state->ready.wait_for(l, std::chrono::milliseconds(20), [&] { return state->done; }))
        return state->result;
    while (!state->done) {
        if (waited.elapsed() >= timeoutMs)
            return ERROR_NOT_READY;
        l.unlock();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        l.lock();
        state->ready.wait_for(l, std::chrono::milliseconds(5), [&] { return state->done; });
    }
    return state->result;
}

namespace {

// What one pass over a folder found; made without touching the list, so that it can run off
// the main thread.
struct Collected {
    std::vector<Entry> entries;
    struct stat parent {};
    bool haveParent = false;
    DWORD error = 0;
};

Collected collect(const QString& path, const QString& maskText, bool showHidden, std::function<void()> beforeRead)
{
    Collected c;
    if (beforeRead)
        beforeRead();
    const QByteArray native = platform::EncodeName(path);
    const int dirfd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) {
        c.error = ErrnoToWin32(errno);
        return c;
    }
    c.haveParent = ::fstatat(dirfd, "..", &c.parent, 0) == 0;
    DIR* dir = ::fdopendir(dirfd);
    if (!dir) {
        c.error = ErrnoToWin32(errno);
        ::close(dirfd);
        return c;
    }
    const Mask mask(maskText);
    c.entries.reserve(1024);
    while (const dirent* d = ::readdir(dir)) {
        const char* n = d->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        if (n[0] == '.' && !showHidden)
            continue;
        struct stat st;
        if (::fstatat(dirfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since readdir
        const bool link = S_ISLNK(st.st_mode);
        if (link) {
            struct stat target;
            if (::fstatat(dirfd, n, &target, 0) == 0)
                st = target; // shown as what it points to
        }
        const bool folder = S_ISDIR(st.st_mode);
        if (!folder && !mask.matches(n))
            continue;
        DWORD a = 0;
        if (folder)
            a |= FILE_ATTRIBUTE_DIRECTORY;
        if (link)
            a |= FILE_ATTRIBUTE_REPARSE_POINT;
        if (n[0] == '.')
            a |= FILE_ATTRIBUTE_HIDDEN;
        if (!writable(st))
            a |= FILE_ATTRIBUTE_READONLY;
        c.entries.push_back({platform::DecodeName(n), quint64(st.st_size), fileTime(st), a, quint32(st.st_mode), link, folder});
    }
    ::closedir(dir); // closes dirfd too
    return c;
}

} // namespace

int TKRFileSystemEnumerator::GetList(TKRFileList* list)
{
    // A folder on a slow or dead mount can take long to read: the reading runs on a worker
    // while the window goes on painting (input waits), unless this is no GUI thread.
    const QString path = FPath;
    Collected found;
    const bool gui = onGuiThread();
    if (gui && !FListing) {
        FListing = true;
        auto pending = std::async(std::launch::async, collect, path, FMask, FShowHidden, OnReadFolder);
        while (pending.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        found = pending.get();
        FListing = false;
        // Something handled meanwhile moved this source elsewhere and listed that: keep it.
        if (FPath != path)
            return list->Count();
    } else {
        found = collect(path, FMask, FShowHidden, OnReadFolder);
    }
    FLastError = found.error;
    const std::vector<Entry>& entries = found.entries;
    const struct stat& parent = found.parent;
    const bool haveParent = found.haveParent;

    TKRFileListUpdate update(*list);
    list->Clear();

    TypeNames& types = typeNames();
    if (!IsRoot()) {
        TKRFileItem* up = list->AddItem(QStringLiteral(".."), QString(), 0, haveParent ? fileTime(parent) : 0,
                                        FILE_ATTRIBUTE_DIRECTORY);
        if (haveParent) {
            up->AttrText = modeText(parent.st_mode, false);
            up->UseAttrText = true;
        }
    }
    for (const Entry& e : entries) {
        if (!e.folder)
            continue;
        TKRFileItem* item = list->AddItem(e.name, QString(), 0, e.time, e.attributes);
        item->FileType = types.forFolder();
        item->AttrText = modeText(e.mode, e.link);
        item->UseAttrText = true;
    }
    for (const Entry& e : entries) {
        if (e.folder)
            continue;
        TKRFileItem* item = list->AddFile(e.name, e.attributes, e.size, e.time);
        item->FileType = types.forExtension(item->Ext);
        item->AttrText = modeText(e.mode, e.link);
        item->UseAttrText = true;
    }
    if (OnListed)
        OnListed(this, list);
    return list->Count();
}
