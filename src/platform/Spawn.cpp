/*
 * Runs programs through fork and execv, either detached or as a child whose output and end are
 * followed. Both ways encode the arguments before forking, then read a close-on-exec report pipe:
 * an errno arriving there means the start failed, end of file that the exec went through. A
 * ChildProcess goes through Start, then Pump or WaitForFinished, which gather output into buffers
 * that TakeOutput and TakeErrors empty. Reap alone marks the program as ended, and FEnded then
 * keeps the pid from being signalled or waited for again. The start observer is shared by all
 * threads under its own mutex.
 */
#include "platform/Spawn.h"

#include "platform/NameCodec.h"

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <utility>
#include <sys/wait.h>
#include <termios.h>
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

// The program's path and argv as the exact bytes of their names, made before fork: after it, in
// a process with threads, only async-signal-safe calls are allowed.
struct ExactArgv {
    std::vector<QByteArray> bytes;
    std::vector<char*> argv;
    ExactArgv(const QString& program, const QStringList& arguments)
    {
        bytes.reserve(size_t(arguments.size()) + 1);
        bytes.push_back(EncodeName(program));
        for (const QString& a : arguments)
            bytes.push_back(EncodeName(a));
        // The pointers are taken only once bytes is complete, and hold while it is left unchanged.
        // For "/bin/ls" with "-l", argv is {"/bin/ls", "-l", nullptr}; execv needs the closing
        // null.
        for (QByteArray& b : bytes)
            argv.push_back(b.data());
        argv.push_back(nullptr);
    }
    const char* path() const { return bytes.front().constData(); }
};

// The child's side after fork: default signals, the working folder, exec; an errno that stops it
// goes to `report` (closed on a successful exec by O_CLOEXEC).
[[noreturn]] void execReporting(const ExactArgv& a, const QByteArray& dir, int report)
{
    // An ignored SIGPIPE and the signal mask both survive exec, so without this reset the program
    // would inherit what this process had set.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // An empty dir keeps the current folder. A failed chdir skips the exec, and execv returns only
    // on failure, so either way errno holds the reason.
    if (dir.isEmpty() || ::chdir(dir.constData()) == 0)
        ::execv(a.path(), a.argv.data());
    const int e = errno;
    writeAll(report, &e, sizeof e);
    ::_exit(127);
}

} // namespace

bool IsProgramFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray bytes = EncodeName(path);
    struct stat st;
    // Folders often carry the execute bit too, hence the test for a regular file.
    return ::stat(bytes.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(bytes.constData(), X_OK) == 0;
}

namespace {

std::mutex gObserverLock;
StartObserver gObserver;

void observeStart(const QString& program)
{
    StartObserver observer;
    {
        // The copy is made under the lock but called after its release, so an observer may itself
        // call SetStartObserver without a deadlock.
        const std::lock_guard<std::mutex> lock(gObserverLock);
        observer = gObserver;
    }
    if (observer)
        observer(program);
}

} // namespace

StartObserver SetStartObserver(StartObserver observer)
{
    const std::lock_guard<std::mutex> lock(gObserverLock);
    std::swap(gObserver, observer);
    return observer;
}

bool StartDetached(const QString& program, const QStringList& arguments, const QString& workDir, qint64* pid)
{
    if (program.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    observeStart(program);
    const ExactArgv a(program, arguments);
    const QByteArray dir = EncodeName(workDir);

    // The middle child reports the program's pid, then the program reports errno if its exec
    // fails; a successful exec closes the pipe (O_CLOEXEC) with nothing more written.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    // Two forks: the middle child starts the program and exits at once, which orphans the program,
    // so this process never has to reap it. The setsid in the middle child takes both out of this
    // session and away from its controlling terminal.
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
        execReporting(a, dir, report[1]);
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
        // A failed second fork sends -1 as the pid, which the child > 0 test turns down; its errno
        // is not passed on, so EAGAIN stands for it.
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


// --- ChildProcess ---------------------------------------------------------------------------

ChildProcess::~ChildProcess()
{
    if (FPid > 0 && !FEnded) {
        ::kill(FPid, SIGKILL);
        Reap(true);
    }
    CloseAll();
}

void ChildProcess::CloseAll()
{
    for (int* fd : {&FIn, &FOut, &FErr, &FPidFd})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

namespace {

// A pseudo-terminal pair in raw mode: bytes pass unchanged and nothing typed is echoed.
bool openTerminal(int* master, int* slave)
{
    *master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    struct termios t;
    if (*master >= 0 && ::grantpt(*master) == 0 && ::unlockpt(*master) == 0 && ::ptsname_r(*master, name, sizeof name) == 0
        && (*slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) >= 0 && ::tcgetattr(*slave, &t) == 0) {
        ::cfmakeraw(&t);
        if (::tcsetattr(*slave, TCSANOW, &t) == 0)
            return true;
    }
    // An early failure leaves *slave unassigned, so the caller must pass it as -1. Both are -1
    // afterwards, which keeps Start's own cleanup from closing them twice; errno is kept across
    // the closes.
    const int e = errno;
    for (int* fd : {master, slave})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    errno = e;
    return false;
}

} // namespace

bool ChildProcess::Start(const QString& program, const QStringList& arguments, const QString& workDir, const TOptions& options)
{
    // FPid stays set after the program has ended, so an object runs one program only; a failed
    // start sets it back to -1 and may be tried again.
    if (FPid > 0) {
        errno = EBUSY;
        return false;
    }
    if (program.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    observeStart(program);
    const ExactArgv a(program, arguments);
    const QByteArray dir = EncodeName(workDir);
    // Pipes: [0] read end, [1] write end; -1 where /dev/null stands instead.
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1};
    auto closePair = [](int* p) {
        for (int i = 0; i < 2; ++i)
            if (p[i] >= 0)
                ::close(p[i]);
    };
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // Once a step fails, ok skips the rest and errno still tells of that step; descriptors not
    // reached stay -1 and the cleanup passes over them.
    bool ok = null >= 0 && ::pipe2(report, O_CLOEXEC) == 0;
    if (ok && options.InputPipe && !options.Terminal)
        ok = ::pipe2(in, O_CLOEXEC) == 0;
    if (ok && options.CaptureOutput && !options.Terminal)
        ok = ::pipe2(out, O_CLOEXEC) == 0;
    if (ok && options.Errors == ErrorsCaptured)
        ok = ::pipe2(err, O_CLOEXEC) == 0;
    int master = -1, slave = -1;
    if (ok && options.Terminal)
        ok = openTerminal(&master, &slave);
    if (!ok) {
        const int e = errno;
        for (int* p : {in, out, err, report})
            closePair(p);
        if (null >= 0)
            ::close(null);
        for (int fd : {master, slave})
            if (fd >= 0)
                ::close(fd);
        errno = e;
        return false;
    }
    // The terminal wins over a pipe, and a pipe over /dev/null. With CaptureOutput and
    // ErrorsWithOutput, childOut and childErr are both out[1]; with neither CaptureOutput nor
    // Terminal, ErrorsWithOutput sends the errors to /dev/null as well.
    const int childIn = slave >= 0 ? slave : in[0] >= 0 ? in[0] : null;
    const int childOut = slave >= 0 ? slave : out[1] >= 0 ? out[1] : null;
    const int childErr = err[1] >= 0 ? err[1] : options.Errors == ErrorsWithOutput ? childOut : null;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only a session leader can acquire a controlling terminal, so setsid must come before
        // TIOCSCTTY.
        if (slave >= 0) {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
        }
        // dup2 clears O_CLOEXEC on the copies, so exactly these three reach the program.
        if (::dup2(childIn, 0) < 0 || ::dup2(childOut, 1) < 0 || ::dup2(childErr, 2) < 0) {
            const int e = errno;
            writeAll(report[1], &e, sizeof e);
            ::_exit(127);
        }
        // Descriptors 0 to 2 have just been replaced, so they are left out. The close-on-exec flag
        // is cleared after the fork, in the child alone; this process's own descriptor keeps its
        // flag.
        if (options.InheritFd > 2 && ::fcntl(options.InheritFd, F_SETFD, 0) != 0) {
            const int e = errno;
            writeAll(report[1], &e, sizeof e);
            ::_exit(127);
        }
        execReporting(a, dir, report[1]);
    }
    const int forkError = errno;
    ::close(null);
    ::close(report[1]);
    if (slave >= 0)
        ::close(slave);
    // The child's ends must be closed here: a write end kept open in this process would hold back
    // end of file on FOut and FErr.
    for (int fd : {in[0], out[1], err[1]})
        if (fd >= 0)
            ::close(fd);
    if (pid < 0) {
        for (int fd : {report[0], in[1], out[0], err[0], master})
            if (fd >= 0)
                ::close(fd);
        errno = forkError;
        return false;
    }
    FPid = pid;
    FEnded = false;
    // The terminal's one descriptor serves as input and, duplicated, as output.
    FIn = master >= 0 ? master : in[1];
    // Two descriptors let CloseInput and Drain each close their own without touching the other.
    FOut = master >= 0 ? ::fcntl(master, F_DUPFD_CLOEXEC, 0) : out[0];
    FErr = err[0];
    int error = 0;
    const bool failed = readAll(report[0], &error, sizeof error);
    ::close(report[0]);
    if (failed) {
        Reap(true);
        CloseAll();
        FPid = -1;
        errno = error;
        return false;
    }
    // Drain reads until nothing is left and must not block there. A terminal's FIn and FOut share
    // one open file description, so FIn becomes non-blocking too, while an input pipe stays
    // blocking.
    for (int fd : {FOut, FErr})
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Without a pidfd this is -1: Pump then cannot be woken by the end itself, and WaitForFinished
    // notices it through its slices of at most 100 ms.
    FPidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    return true;
}

void ChildProcess::Reap(bool block)
{
    if (FPid <= 0 || FEnded)
        return;
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(FPid, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    // ECHILD means the status can no longer be had: the program counts as ended, with no normal
    // exit and code -1, just as after a signal. A result of 0 means it still runs, and nothing
    // changes.
    if (r == FPid || (r < 0 && errno == ECHILD)) {
        FEnded = true;
        FNormalExit = r == FPid && WIFEXITED(status);
        FExitCode = FNormalExit ? WEXITSTATUS(status) : -1;
    }
}

void ChildProcess::Drain(int fd, QByteArray& into)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // End of file: no write end is open any more. The field becomes -1 so that Pump stops
        // polling a descriptor that would report a hang-up at once.
        if (n == 0) {
            ::close(fd);
            if (fd == FOut)
                FOut = -1;
            else if (fd == FErr)
                FErr = -1;
        }
        return;
    }
}

bool ChildProcess::Pump(int msecs)
{
    if (FPid <= 0)
        return false;
    pollfd fds[3];
    nfds_t n = 0;
    // An ended program's pidfd stays readable and would cut the wait short, so it is left out.
    // With no descriptor at all, poll merely sleeps for msecs.
    for (int fd : {FOut, FErr, FEnded ? -1 : FPidFd})
        if (fd >= 0)
            fds[n++] = {fd, POLLIN, 0};
    ::poll(n > 0 ? fds : nullptr, n, msecs);
    // The end first, then the pipes: once the program is seen to have ended, everything it
    // wrote is in them and is read below (it may end just after they were read).
    Reap(false);
    if (DuringPump)
        DuringPump();
    if (FOut >= 0)
        Drain(FOut, FOutput);
    if (FErr >= 0)
        Drain(FErr, FErrors);
    if (!FEnded)
        return true;
    // What the program left in its pipes has been read; a pipe that something it started still
    // holds open is not waited for.
    for (int* fd : {&FOut, &FErr})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    return false;
}

bool ChildProcess::WaitForFinished(int msecs)
{
    timespec start {};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int left = 100;
        if (msecs >= 0) {
            timespec now {};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            // The nanosecond part may be negative and the sum still holds: from 10.9 s to 12.1 s
            // it is 2 * 1000 - 800 = 1200 ms.
            const qint64 spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (spent >= msecs)
                return FEnded;
            left = int(std::min<qint64>(msecs - spent, 100));
        }
        if (!Pump(left))
            return FEnded;
    }
}

QByteArray ChildProcess::TakeOutput() { return std::exchange(FOutput, {}); }
QByteArray ChildProcess::TakeErrors() { return std::exchange(FErrors, {}); }

bool ChildProcess::Write(const QByteArray& bytes)
{
    // A program that closed its input must not end this process with SIGPIPE: the signal is
    // held for this thread while writing and a pending one taken away.
    sigset_t pipeSet, old;
    ::sigemptyset(&pipeSet);
    ::sigaddset(&pipeSet, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    bool broken = false;
    while (FIn >= 0 && left > 0) {
        const ssize_t n = ::write(FIn, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            broken = n < 0 && errno == EPIPE;
            break;
        }
        p += n;
        left -= n;
    }
    // The pending signal must be taken before the old mask returns, or it would be delivered at
    // that moment.
    if (broken) {
        const timespec zero {};
        while (::sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // After false, part of the bytes may have been written. Empty input gives true even when FIn
    // is closed.
    return left == 0;
}

void ChildProcess::CloseInput()
{
    // A program reading a pipe then meets end of file; with a terminal, the duplicate in FOut
    // still holds the master open.
    if (FIn >= 0) {
        ::close(FIn);
        FIn = -1;
    }
}

bool ChildProcess::Running()
{
    Reap(false);
    return FPid > 0 && !FEnded;
}

void ChildProcess::Kill()
{
    // This only sends the signal; the exit status is collected by a later Pump, Running or the
    // destructor.
    if (FPid > 0 && !FEnded)
        ::kill(FPid, SIGKILL);
}

} // namespace platform
