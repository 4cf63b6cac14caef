// Start-up decisions of the main window that need no window: the command line, the program
// folder, the user-data folder and its templates, the single-instance lock.  All blocking, main
// thread; nothing here uses the process's current folder except to resolve a relative "/dir"
// given on the command line, once, when it is parsed.
#pragma once

#include "settings/IniFile.h" // CompanionFile

#include <QLockFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

enum TPaneModeOption { qpmNone = -1, qpmSingle = 0, qpmDual = 1 };

struct TCommandLineOptions {
    QString Dir1;          // start folder of the first pane; empty unless it exists
    QString Dir2;          // start folder of the second pane; empty unless it exists
    QString UserDir;       // "/userdir" value, unchanged
    bool HasUserDir = false;
    TPaneModeOption PaneMode = qpmNone;
};

// Reads the options "/dir" (or "/dir1"), "/dir2", "/userdir" and "/pane", each written as
// option, colon, value.  `args` are the arguments after the program's own.  Arguments without a
// colon and unknown options are ignored; a later option replaces an earlier one of the same name.
// `baseDir` resolves a relative folder value; `exists` decides whether a folder is kept.
TCommandLineOptions ParseCommandLine(const QStringList& args, const QString& baseDir,
                                     const std::function<bool(const QString&)>& exists);

// Called first of all, before the application object is made: begins loading the font
// configuration on a thread of its own, which the window's first text otherwise waits for.
void PrepareBeforeApplication();

// The program folder: the folder holding default/, skin/ and lang/.  In a build tree that is
// the executable's own folder; when installed, <prefix>/share/korvandel.
QString FindProgramDir(const QString& exeDir);

struct TUserDirChoice {
    QString Dir;              // the folder to use (may be missing when nothing could be created)
    bool Quit = false;        // start-up must end: the "/userdir" folder is missing
    QString ErrorText;        // the text to show when Quit is set
    bool CopyTemplates = false;
};

// Chooses the user-data folder: the "/userdir" folder (relative to the program folder; the
// templates copied on every start, as to "userdata"); else
// "userdata" beside the program (templates copied on every start); else "Korvandel" in
// `appDataDir`; else a newly created "userdata" beside the program; else a newly created
// "Korvandel" in `appDataDir`.  Creates at most one folder and writes nothing else.
TUserDirChoice ChooseUserDataDir(const TCommandLineOptions& options, const QString& programDir,
                                 const QString& appDataDir);

// The per-user application-data folder: $XDG_CONFIG_HOME, else ~/.config.
QString UserAppDataDir();

// Copies korvandel.col, korvandel.ini, toolbar.xml and treeexcludes.ini from `sourceDir` into
// `targetDir`, each only when the target has no such file.  Failures are ignored.
void CopyDefaultUserFiles(const QString& sourceDir, const QString& targetDir);


// The single-instance rule: a lock in the user's runtime folder.  Returns the held lock, or null
// when another instance holds it.
std::unique_ptr<QLockFile> AcquireSingleInstanceLock();
