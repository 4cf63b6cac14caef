// Helpers shared by the test suites: printing Qt strings in assertion messages and a temporary
// folder that creates files with given sizes and times.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>

void PrintTo(const QString& s, std::ostream* os);
void PrintTo(const QByteArray& s, std::ostream* os);

class TestDir {
public:
    TestDir();
    // Removes the folder by its names' bytes (QTemporaryDir's own removal re-encodes them and
    // leaves a name that is not valid UTF-8 behind).
    ~TestDir();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    // Absolute path of a name inside the folder.
    QString filePath(const QString& rel) const;
    // Creates a file (and its parent folders) of `size` bytes of a repeating pattern, or with
    // the given content; sets its modification time when `mtime` is valid.
    QString createFile(const QString& rel, qint64 size = 0, const QDateTime& mtime = {});
    QString createFileWithContent(const QString& rel, const QByteArray& content, const QDateTime& mtime = {});
    QString createDir(const QString& rel);
    QString createSymlink(const QString& rel, const QString& target);
    QByteArray readFile(const QString& rel) const;

private:
    QTemporaryDir m_dir;
};

// For the rest of a scope the process acts as an ordinary user (uid and gid 65534) when it
// runs as root, so that permission bits count (root ignores them); as any other user it changes
// nothing. Every thread of the process changes with it. Files made before it are root's.
class AsOrdinaryUser {
public:
    AsOrdinaryUser();
    ~AsOrdinaryUser();
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
    static constexpr unsigned kId = 65534;

private:
    bool m_switched = false;
};

// Sets an environment variable for the rest of a scope, then restores it (or unsets it).
class EnvGuard {
public:
    EnvGuard(const char* name, const QByteArray& value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvGuard() { m_had ? void(qputenv(m_name, m_old)) : void(qunsetenv(m_name)); }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// A path that does not answer until the test lets it (at most a minute): the worker that
// calls Hook's function with it waits there.  Shared with the workers, which may outlive the
// test's frame.
struct PathGate {
    QString Blocked;
    std::mutex Lock;
    std::condition_variable Opened;
    bool Open = false;
    std::atomic<int> Waiting{0};
    std::atomic<bool> TimedOut{false};

    static std::function<void(const QString&)> Hook(const std::shared_ptr<PathGate>& gate)
    {
        return [gate](const QString& path) {
            if (path != gate->Blocked)
                return;
            std::unique_lock<std::mutex> lock(gate->Lock);
            ++gate->Waiting;
            if (!gate->Opened.wait_for(lock, std::chrono::seconds(60), [&] { return gate->Open; }))
                gate->TimedOut = true;
        };
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(Lock);
        Open = true;
        Opened.notify_all();
    }
};

// Creates a file under a path given as bytes (a name need not be valid UTF-8); true on success.
bool CreateFileBytes(const QByteArray& path, const QByteArray& content);
// The names in a folder given as bytes, sorted, without "." and "..".
QList<QByteArray> FolderNameBytes(const QByteArray& folder);
// The content of a file given as bytes; empty when it cannot be read.
QByteArray ReadFileBytes(const QByteArray& path);

// Handles events until `done` holds or `ms` milliseconds passed; returns `done`'s last answer.
// The bound is for a machine whose every core is busy with other work: what takes a moment on a
// quiet one may take many seconds there.
constexpr int kEventWaitMs = 30000;
bool WaitUntil(const std::function<bool()>& done, int ms = kEventWaitMs);
// How many of this process's descriptors lead to what `match` accepts (the target of their
// /proc/self/fd link: a path, or "anon_inode:inotify" and the like).
int OpenDescriptors(const std::function<bool(const QByteArray& target)>& match);

// Whether a shared object whose path holds `name` (a soname, or a part of one) is mapped.
bool LibraryLoaded(const char* name);

// The folder of the test fixture files.
QString fixturePath(const QString& rel);

class TKorvandelView;
// Waits until the pane has no folder read under way (a move, an enter or a refresh read in the
// background), within the bound; true when it came to rest.
bool WaitForPane(TKorvandelView* view, int ms = kEventWaitMs);
inline bool WaitForPane(const std::unique_ptr<TKorvandelView>& view, int ms = kEventWaitMs) { return WaitForPane(view.get(), ms); }
