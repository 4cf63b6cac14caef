// The command-line box's small interpreter: what one typed line means.  It knows no macros and
// no internal commands; nothing it reads is ever handed to a shell.  Pure and thread-free: the
// main window acts on the result (formMainSystem.cpp).
#pragma once

#include <QString>
#include <QStringList>

enum TKRCommandLineKind {
    clkNothing,    // an empty line
    clkFtpAddress, // "ftp://...": the quick-connect dialog, prefilled with the line
    clkWebAddress, // "http://" or "https://...": the desktop's browser
    clkChangeDir,  // "cd FOLDER": the pane's adapter changes folder (on an SFTP site, the server's)
    clkProgram,    // a program (with its arguments): remembered ones first, else PATH
    clkRawFtp,     // on an FTP pane: the line as a raw command to the server
    clkIgnored,    // inside an archive: nothing is done
    clkError,      // a line that cannot be read (an open quote): Error says why
};

// Where the line is typed: the kind of the active pane.
enum TKRCommandLinePane { clpLocal, clpFtp, clpArchive, clpSftp };

struct TKRCommandLine {
    TKRCommandLineKind Kind = clkNothing;
    QString Program;        // the program part, quotes removed
    QString ArgumentText;   // the rest of the line as typed (for "cd" the folder)
    QStringList Arguments;  // the rest split into arguments by the quoting rule (no shell)
    QString Error;
};

// Reads one line typed on a pane of the given kind. Addresses are recognised on every pane;
// an FTP pane takes the rest as a raw server command, an SFTP pane (which has no such
// commands) takes "cd FOLDER" as a move on the site, an archive pane ignores it.
TKRCommandLine ClassifyCommandLine(const QString& line, TKRCommandLinePane pane);

// The remembered programs (lines "name=path") whose name equals `program` (any case), in
// their order. A name that holds a "/" names a path, never a remembered program.
QStringList RememberedProgramsNamed(const QStringList& exeHistory, const QString& program);

// Where a program part leads: a path with a "/" is taken relative to `folder`; a bare name is
// looked up on PATH only, never in the pane's folder, so that a file planted there cannot stand
// in for a system program. Empty when nothing runnable is found.
QString ResolveCommandProgram(const QString& program, const QString& folder);
