// An external archiver or reader run as a child process, its program, arguments and working
// folder handed over as the exact bytes of their names (no shell, no re-encoding through the
// locale), with its standard streams on pipes or on a pseudo-terminal of our own.
//
// Blocking; one object per run, used by one thread.  The destructor kills a child still running
// and waits for it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class TKRArchiveProcess {
public:
    enum : int {
        // Standard input is a pipe written by Write (else it reads nothing).
        cpInputPipe = 0x01,
        // Standard input and output are a pseudo-terminal: for a program that asks for a
        // password only when it talks to a terminal.  Its output then comes through Read.
        cpTerminal = 0x02,
        // Standard error goes where standard output goes.
        cpMergeErrors = 0x04,
    };

    TKRArchiveProcess() = default;
    ~TKRArchiveProcess();
    TKRArchiveProcess(const TKRArchiveProcess&) = delete;
    TKRArchiveProcess& operator=(const TKRArchiveProcess&) = delete;

    // False, with errno set, when the program could not be started (not found, not runnable,
    // the working folder missing).
    bool Start(const QString& program, const QStringList& arguments, const QString& workDir, int flags);
    // Writes to the child's standard input (pipe or terminal); false when it is gone.
    bool Write(const QByteArray& data);
    // Closes the child's standard input pipe (end of input).
    void CloseInput();
    // Up to `size` bytes of standard output, waiting at most timeoutMs for some; 0 when nothing
    // came in that time, -1 at the end of the output.  Standard error is gathered meanwhile.
    ssize_t Read(char* buffer, size_t size, int timeoutMs);
    // Waits until the child has ended (-1: for ever); false on timeout.  Output not read is
    // kept with the errors when it is merged with them or comes through the terminal, else dropped.
    bool Wait(int timeoutMs);
    void Kill();
    bool Running() const { return FPid > 0 && !FEnded; }
    // After Wait: true when the child exited with status 0.
    bool Succeeded() const { return FEnded && FExited && FCode == 0; }
    int ExitCode() const { return FExited ? FCode : -1; }
    // The end of what the child wrote to standard error (and of the output Wait kept).
    const QByteArray& Errors() const { return FErrors; }

private:
    bool Reap(bool block);
    void keep(const char* data, ssize_t size);
    pid_t FPid = -1;
    int FIn = -1, FOut = -1, FErr = -1;
    bool FTerminal = false;
    bool FKeepOutput = false; // output not read by Read goes into FErrors
    bool FEnded = false, FExited = false;
    int FCode = 0;
    QByteArray FErrors;
};
