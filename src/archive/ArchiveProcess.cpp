/*
 * Starts a program with fork and execve, exchanges bytes with it and collects its exit status.
 * Start builds the pipes or pseudo-terminal and hands the parent's ends to FIn, FOut and FErr,
 * which Write, Read and CloseInput then use until the end of a stream or the destructor closes
 * them. On a terminal FIn and FOut are one descriptor, so the code takes care to close it once.
 * Read also drains standard error into FErrors, and Wait goes through Read while it polls for the
 * child's end. Reap alone calls waitpid and sets FEnded, on which Running, Kill and the destructor
 * depend.
 */
#include "archive/ArchiveProcess.h"

#include "platform/NameCodec.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace {

void closeFd(int& fd)
{
    // The reset to -1 makes a second call harmless, which cleanup, CloseInput and the destructor
    // rely on.
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// What standard error may hold at most: its end, where the reason of a failure is.
constexpr qsizetype kErrorsKept = 64 * 1024;

} // namespace

TKRArchiveProcess::~TKRArchiveProcess()
{
    if (Running()) {
        Kill();
        Reap(true);
    }
    // Dropping the second reference keeps the shared terminal descriptor from being closed twice,
    // when its number might already belong to another open file.
    if (FOut == FIn)
        FOut = -1;
    closeFd(FIn);
    closeFd(FOut);
    closeFd(FErr);
}

// Returns only once the child's fate is known: a successful execve closes the child's end of the
// report pipe, so the parent reads 0 bytes, while a failed chdir or execve sends its errno through
// it.
bool TKRArchiveProcess::Start(const QString& program, const QStringList& arguments, const QString& workDir, int flags)
{
    // Everything the child needs is made before the fork: after it only async-signal-safe calls.
    const QByteArray path = platform::EncodeName(program);
    const QByteArray dir = platform::EncodeName(workDir);
    std::vector<QByteArray> args;
    args.push_back(path);
    for (const QString& a : arguments)
        args.push_back(platform::EncodeName(a));
    // These pointers lead into the buffers held by args, so args must not change or go away before
    // execve.
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, report[2] = {-1, -1};
    int master = -1, slave = -1;
    auto cleanup = [&] {
        for (int* p : {inPipe, outPipe, errPipe, report})
            for (int i = 0; i < 2; ++i)
                closeFd(p[i]);
        closeFd(master);
        closeFd(slave);
    };
    FTerminal = flags & cpTerminal;
    FKeepOutput = FTerminal || (flags & cpMergeErrors);
    bool ok = ::pipe2(report, O_CLOEXEC) == 0;
    if (ok && FTerminal) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        ok = master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0 && ::ptsname_r(master, name, sizeof name) == 0
             && (slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) >= 0;
        if (ok) {
            // Raw: the bytes pass unchanged, and the password is not echoed back.
            struct termios t;
            ok = ::tcgetattr(slave, &t) == 0;
            if (ok) {
                ::cfmakeraw(&t);
                ok = ::tcsetattr(slave, TCSANOW, &t) == 0;
            }
        }
    } else if (ok) {
        ok = ((flags & cpInputPipe) ? ::pipe2(inPipe, O_CLOEXEC) == 0 : true) && ::pipe2(outPipe, O_CLOEXEC) == 0;
    }
    if (ok && !(flags & cpMergeErrors))
        ok = ::pipe2(errPipe, O_CLOEXEC) == 0;
    int devNull = ok ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
    if (!ok || devNull < 0) {
        // Closing descriptors can overwrite errno, which is the caller's only word on the cause.
        const int e = errno;
        cleanup();
        closeFd(devNull);
        errno = e;
        return false;
    }
    const int childIn = FTerminal ? slave : (flags & cpInputPipe) ? inPipe[0] : devNull;
    const int childOut = FTerminal ? slave : outPipe[1];
    // On a terminal without cpMergeErrors, standard error still gets its own pipe, so its text
    // stays out of what Read returns.
    const int childErr = (flags & cpMergeErrors) ? childOut : errPipe[1];
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Its own session, so that it never reaches the terminal this program may run in; the
        // pseudo-terminal, when there is one, becomes its controlling terminal.
        ::setsid();
        if (FTerminal)
            ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(childIn, 0);
        ::dup2(childOut, 1);
        ::dup2(childErr, 2);
        // Ignored signals and the blocked mask survive execve, so both are reset; otherwise the
        // program would inherit whatever this process had set.
        for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD})
            ::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Done in the child, so this process keeps its own working folder. A relative program path
        // is therefore resolved from workDir, and execve searches no PATH.
        if (!dir.isEmpty() && ::chdir(dir.constData()) != 0) {
            const int e = errno;
            (void)!::write(report[1], &e, sizeof e);
            ::_exit(127);
        }
        ::execve(path.constData(), argv.data(), environ);
        const int e = errno;
        (void)!::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    const int forkErr = errno;
    ::close(devNull);
    // The parent must drop its copies of the child's ends: with report[1] still open the read
    // below would never see the end, and with outPipe[1] open neither would Read.
    closeFd(report[1]);
    closeFd(inPipe[0]);
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    closeFd(slave);
    if (pid < 0) {
        cleanup();
        errno = forkErr;
        return false;
    }
    FPid = pid;
    int childErrno = 0;
    ssize_t n;
    do
        n = ::read(report[0], &childErrno, sizeof childErrno);
    while (n < 0 && errno == EINTR);
    closeFd(report[0]);
    // The child has already given up, so the blocking Reap returns soon and leaves no zombie.
    if (n == sizeof childErrno) {
        Reap(true);
        cleanup();
        errno = childErrno;
        return false;
    }
    // Without cpInputPipe or a terminal, inPipe[1] is still -1, so Write returns false at once.
    FIn = FTerminal ? master : inPipe[1];
    FOut = FTerminal ? master : outPipe[0];
    FErr = errPipe[0];
    master = -1;
    inPipe[1] = outPipe[0] = errPipe[0] = -1;
    return true;
}

void TKRArchiveProcess::keep(const char* data, ssize_t size)
{
    FErrors.append(data, size);
    // Drops the oldest bytes: 65000 held plus a chunk of 4096 makes 69096, so the first 3560 go
    // and 65536 stay.
    if (FErrors.size() > kErrorsKept)
        FErrors.remove(0, FErrors.size() - kErrorsKept);
}

bool TKRArchiveProcess::Write(const QByteArray& data)
{
    if (FIn < 0)
        return false;
    // A child that has gone already must not take this process with it: SIGPIPE is held back
    // for this thread while writing, and one it raised is taken off again.
    sigset_t pipeOnly, before;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &before);
    const char* p = data.constData();
    qsizetype left = data.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t w = ::write(FIn, p, size_t(left));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EPIPE) {
                const struct timespec now = {0, 0};
                ::sigtimedwait(&pipeOnly, nullptr, &now);
            }
            ok = false;
            break;
        }
        // A write may take only part of the data; the loop goes on from the first byte not taken.
        p += w;
        left -= w;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ok;
}

void TKRArchiveProcess::CloseInput()
{
    // On a terminal this does nothing, since closing FIn would also end the reading of output.
    if (!FTerminal)
        closeFd(FIn);
}

ssize_t TKRArchiveProcess::Read(char* buffer, size_t size, int timeoutMs)
{
    for (;;) {
        if (FOut < 0)
            return -1;
        struct pollfd fds[2] = {{FOut, POLLIN, 0}, {FErr, POLLIN, 0}};
        const int r = ::poll(fds, FErr >= 0 ? 2 : 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return 0;
        // Emptied even though the caller asked for output, because a child blocked on a full error
        // pipe would never write any. If only errors came, the loop polls again with the whole
        // timeout.
        if (FErr >= 0 && fds[1].revents) {
            char chunk[4096];
            const ssize_t n = ::read(FErr, chunk, sizeof chunk);
            if (n > 0)
                keep(chunk, n);
            else if (n == 0 || errno != EINTR) {
                closeFd(FErr);
            }
        }
        if (fds[0].revents) {
            const ssize_t n = ::read(FOut, buffer, size);
            if (n > 0)
                return n;
            if (n < 0 && errno == EINTR)
                continue;
            // The end, or EIO on a terminal whose other side has closed.
            if (FOut == FIn)
                FIn = -1;
            closeFd(FOut);
            return -1;
        }
    }
}

// True when nothing is left to wait for, which includes a child never started; false only when a
// non-blocking call finds it still running. A pid already collected is not waited for again, as
// the system may reuse it.
bool TKRArchiveProcess::Reap(bool block)
{
    if (FPid <= 0 || FEnded)
        return true;
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(FPid, &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0)
        return false;
    FEnded = true;
    // After death by a signal FExited stays false, so ExitCode gives -1 and Succeeded false.
    if (r == FPid && WIFEXITED(status)) {
        FExited = true;
        FCode = WEXITSTATUS(status);
    }
    return true;
}

bool TKRArchiveProcess::Wait(int timeoutMs)
{
    // Output is read on while waiting, so that a child blocked on a full pipe can end.
    const qint64 step = 50;
    for (qint64 waited = 0; !Reap(false); waited += step) {
        if (timeoutMs >= 0 && waited >= timeoutMs)
            return false;
        char chunk[65536];
        // Read's poll paces this loop; once the output has ended, the sleep below does so instead,
        // or the loop would spin.
        const ssize_t n = FOut >= 0 ? Read(chunk, sizeof chunk, int(step)) : 0;
        if (n > 0 && FKeepOutput)
            keep(chunk, n);
        else if (FOut < 0)
            ::usleep(useconds_t(step * 1000));
    }
    // What the child wrote last.
    char chunk[65536];
    // Takes only what is already there, as a process the child left behind may hold the pipe open
    // and the end might not come.
    for (ssize_t n; FOut >= 0 && (n = Read(chunk, sizeof chunk, 0)) > 0;)
        if (FKeepOutput)
            keep(chunk, n);
    return true;
}

void TKRArchiveProcess::Kill()
{
    // Sends the signal without collecting the child: Running stays true until Wait or the
    // destructor reaps it.
    if (Running())
        ::kill(FPid, SIGKILL);
}
