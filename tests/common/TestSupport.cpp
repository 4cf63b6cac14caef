/*
 * Builds the files, folders and links that tests work on, and reads them back, partly through Qt
 * and partly through plain system calls where a name is only bytes. The creating helpers of
 * TestDir make missing parent folders and return the absolute path whether or not the creation
 * worked, so a test that depends on it has to check. The other helpers look at the process itself
 * (its rights, mapped libraries and open descriptors) or run the event loop until a condition
 * holds.
 */
#include "TestSupport.h"

#include "panels/View.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <link.h>
#include <stdexcept>
#include <unistd.h>

// GoogleTest finds these by argument-dependent lookup, so they belong in the global namespace,
// next to the Qt types they print.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

TestDir::TestDir() : m_dir(QDir::tempPath() + "/korv-test-XXXXXX") {}

TestDir::~TestDir()
{
    // FTW_DEPTH visits what a folder holds before the folder itself, so remove() meets it already
    // emptied. FTW_PHYS does not follow symbolic links, so a link is removed and its target
    // outside the folder stays.
    if (m_dir.isValid())
        ::nftw(QFile::encodeName(m_dir.path()).constData(),
               [](const char* p, const struct stat*, int, FTW*) {
                   ::remove(p);
                   return 0; // what cannot go is left to QTemporaryDir
               },
               16,
               FTW_DEPTH | FTW_PHYS);
}

QString TestDir::filePath(const QString& rel) const { return m_dir.filePath(rel); }

static void setMTime(const QString& path, const QDateTime& mtime)
{
    if (!mtime.isValid())
        return;
    // The time is set through an open file. ReadWrite is the mode that allows it without
    // truncating the content just written.
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(mtime, QFileDevice::FileModificationTime);
}

QString TestDir::createFile(const QString& rel, qint64 size, const QDateTime& mtime)
{
    QByteArray content;
    content.resize(size);
    // The letters a to z over and over: a size of 28 gives the alphabet followed by "ab".
    for (qint64 i = 0; i < size; ++i)
        content[i] = char('a' + i % 26);
    return createFileWithContent(rel, content, mtime);
}

QString TestDir::createFileWithContent(const QString& rel, const QByteArray& content, const QDateTime& mtime)
{
    const QString p = filePath(rel);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(content);
        f.close();
    }
    // Only after the close, since writing the content would move the time again.
    setMTime(p, mtime);
    return p;
}

QString TestDir::createDir(const QString& rel)
{
    const QString p = filePath(rel);
    QDir().mkpath(p);
    return p;
}

QString TestDir::createSymlink(const QString& rel, const QString& target)
{
    const QString p = filePath(rel);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile::link(target, p);
    return p;
}

QByteArray TestDir::readFile(const QString& rel) const
{
    // A missing file and an empty one both give an empty array.
    QFile f(filePath(rel));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString fixturePath(const QString& rel) { return QStringLiteral(KORV_FIXTURES_DIR "/") + rel; }

AsOrdinaryUser::AsOrdinaryUser()
{
    if (::geteuid() != 0)
        return;
    // The group goes first: once the effective uid is no longer 0, the process may not switch to a
    // gid it does not hold. Only the effective ids change, so the saved uid stays 0 and the
    // destructor can come back.
    if (::setegid(kId) != 0 || ::seteuid(kId) != 0)
        throw std::runtime_error("cannot act as an ordinary user");
    m_switched = true;
}

AsOrdinaryUser::~AsOrdinaryUser()
{
    if (m_switched && (::seteuid(0) != 0 || ::setegid(0) != 0))
        std::abort(); // the rest of the suite would run with the wrong rights
}

bool CreateFileBytes(const QByteArray& path, const QByteArray& content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure. The close stands first in the return expression so that
    // it runs even then.
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && ok;
}

QList<QByteArray> FolderNameBytes(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* d = ::opendir(folder.constData())) {
        while (const dirent* e = ::readdir(d))
            if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
                names << QByteArray(e->d_name);
        ::closedir(d);
    }
    // Sorted by byte value, whatever the locale: "B" comes before "a".
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray ReadFileBytes(const QByteArray& path)
{
    QByteArray out;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, n);
    ::close(fd);
    return out;
}

bool WaitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    // A condition that already holds returns without handling an event. It is asked once more
    // after the loop, so it must bear being called again after it was true.
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

bool LibraryLoaded(const char* name)
{
    struct Search {
        const char* name;
        bool found;
    } search{name, false};
    // The callback is a plain function pointer and can capture nothing, so the search travels
    // through the data pointer. Returning 0 goes on to the next object.
    dl_iterate_phdr([](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name && std::strstr(info->dlpi_name, s->name))
            s->found = true;
        return 0;
    }, &search);
    return search.found;
}

int OpenDescriptors(const std::function<bool(const QByteArray& target)>& match)
{
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (dirent* e = d ? ::readdir(d) : nullptr) {
        char target[4096];
        const QByteArray link = QByteArray("/proc/self/fd/") + e->d_name;
        // readlink() adds no terminating zero, hence the explicit length. It fails for "." and
        // "..", which are folders, so these are not counted. The descriptor that opendir() holds
        // is offered to match as well.
        const ssize_t len = ::readlink(link.constData(), target, sizeof target);
        if (len > 0 && match(QByteArray(target, qsizetype(len))))
            ++n;
    }
    if (d)
        ::closedir(d);
    return n;
}

bool WaitForPane(TKorvandelView* view, int ms)
{
    // A null view counts as at rest and gives true at once.
    return WaitUntil([&] { return !view || (!view->IsReading() && !view->IsMoving()); }, ms);
}
