#include "platform/Spawn.h"

#include "platform/NameCodec.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Writes the whole buffer; only async-signal-safe calls, for use between fork and exec.
void writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        size -= size_t(n);
    }
}

bool readAll(int fd, void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

bool StartDetached(const QString& program, const QStringList& arguments, const QString& workDir, qint64* pid)
{
    if (program.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    // Everything the child needs is made before fork: after it, in a process with threads, only
    // async-signal-safe calls are allowed.
    const QByteArray path = EncodeName(program);
    const QByteArray dir = EncodeName(workDir);
    std::vector<QByteArray> bytes;
    bytes.reserve(size_t(arguments.size()) + 1);
    bytes.push_back(path);
    for (const QString& a : arguments)
        bytes.push_back(EncodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    // The middle child reports the program's pid, then the program reports errno if its exec
    // fails; a successful exec closes the pipe (O_CLOEXEC) with nothing more written.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        errno = e;
        return false;
    }
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child != 0) {
            writeAll(report[1], &child, sizeof child);
            ::_exit(0);
        }
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dfl, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!dir.isEmpty() && ::chdir(dir.constData()) != 0) {
            const int e = errno;
            writeAll(report[1], &e, sizeof e);
            ::_exit(127);
        }
        ::execv(path.constData(), argv.data());
        const int e = errno;
        writeAll(report[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t child = -1;
    int error = 0;
    const bool havePid = readAll(report[0], &child, sizeof child) && child > 0;
    const bool failed = readAll(report[0], &error, sizeof error);
    ::close(report[0]);
    if (!havePid) {
        errno = EAGAIN;
        return false;
    }
    if (failed) {
        errno = error;
        return false;
    }
    if (pid)
        *pid = child;
    return true;
}

} // namespace platform
