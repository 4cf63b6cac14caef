// Starting other programs with names passed byte for byte.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <sys/types.h>

namespace platform {

// Starts `program` (a path; no search, no shell) detached from this process: it is never this
// process's child, so it leaves no zombie and outlives it. The program path, each argument and
// the working folder reach the program as the exact bytes EncodeName gives, so a file name that
// is not valid UTF-8 arrives as the very name of the file (QProcess would re-encode them through
// the locale). Returns false, with errno set, when it could not be started; `pid` gets its id.
// Any thread.
bool StartDetached(const QString& program, const QStringList& arguments, const QString& workDir,
                   qint64* pid = nullptr);

// Tests: called on the starting thread with the program's path whenever StartDetached or
// ChildProcess::Start is about to start a program. Returns the observer that was in place.
using StartObserver = std::function<void(const QString& program)>;
StartObserver SetStartObserver(StartObserver observer);

// The path (links followed) is a regular file this user may run, looked up by its exact bytes.
bool IsProgramFile(const QString& path);

// A program run as this process's child, with its path, arguments and working folder passed as
// their exact bytes (as StartDetached does), standard input from /dev/null or a pipe, and its
// output read through pipes. Used from one thread at a time. A child still running when the
// object goes is killed and reaped, so none is left behind.
class ChildProcess {
public:
    enum TErrors { ErrorsDiscarded, ErrorsCaptured, ErrorsWithOutput };
    struct TOptions {
        bool InputPipe = false;     // else /dev/null
        bool CaptureOutput = false; // else /dev/null
        TErrors Errors = ErrorsDiscarded;
        // Standard input and output on a pseudo-terminal of its own (raw, its controlling
        // terminal, in a session of its own): for a program that asks for a password only on a
        // terminal. Write types into it; what it shows there comes as output.
        bool Terminal = false;
        // A descriptor of this process the program inherits under the same number (for a
        // program given "/dev/fd/N" in place of a name it cannot take); -1 for none.
        int InheritFd = -1;
    };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // False, with errno set, when the program could not be started (also when its exec failed).
    bool Start(const QString& program, const QStringList& arguments, const QString& workDir, const TOptions& options);
    // Waits up to `msecs` for output or the end, keeps what came; false once the program has
    // ended and its output is read.
    bool Pump(int msecs);
    // Pumps until the end or until `msecs` passed (-1: no limit); true when it ended.
    bool WaitForFinished(int msecs);
    QByteArray TakeOutput();
    QByteArray TakeErrors();
    bool Write(const QByteArray& bytes);
    void CloseInput();
    // Reaps the program when it has ended meanwhile.
    bool Running();
    void Kill();
    bool NormalExit() const { return FEnded && FNormalExit; }
    int ExitCode() const { return FExitCode; }
    // A descriptor that becomes readable when the program ends (for an event loop's notifier).
    int EndFd() const { return FPidFd; }
    // Tests: runs inside every Pump between its looking at the program's end and its reading of
    // the pipes, where a program may end at any moment.
    std::function<void()> DuringPump;

private:
    void Reap(bool block);
    void Drain(int fd, QByteArray& into);
    void CloseAll();

    pid_t FPid = -1;
    int FPidFd = -1;
    int FIn = -1, FOut = -1, FErr = -1;
    QByteArray FOutput, FErrors;
    bool FEnded = false, FNormalExit = false;
    int FExitCode = -1;
};

} // namespace platform
