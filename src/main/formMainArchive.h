// The main window's archive commands: extracting the selected archives of a local pane or the
// selected entries of an archive pane, opening an entry of an archive pane, and packing a
// selection through the add-to-archive dialog.
//
// Each job runs on a worker thread while the main thread shows the progress window and goes on
// painting: the worker raises the archive's events, progress goes to the window queued, and the
// overwrite and password questions are asked on the main thread while the worker waits.  The
// archive object lives on the job's stack frame, which the main thread does not leave before
// the worker has ended, so nothing the worker uses can be freed under it; the window refuses to
// close meanwhile (Busy).  Main thread only.
#pragma once

#include "archive/Archive.h"
#include "panels/View.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <list>
#include <memory>

class QTimer;
class QWidget;
namespace Krshellchangenotify { class TKRShellChangeNotify; }
class TKRArchive;
struct TKRArchiveItem;
class TKorvandelSetting;
class TKRSelectedFiles;
class TKRWorkingFileList;
class TfProgress;

enum TKRExtractMode { emAsk = 0, emCurrentFolder = 1, emNewFolder = 2, emAuto = 3, emGiven = 4 };

struct TKRArcAddInfo {
    QString ArchivePath;
    int Format = 0; // 1 ZIP, 2 RAR, 3 ALZ, 4 ARJ, 5 7z
    QString ExternalProgram;
    bool Recursive = false;
    int Level = 1;
    qint64 VolumeSize = 0;
    QString Password;
    bool Move = false;
};

// The folder an archive is extracted into for a mode (2 and 3: a new folder named after the
// archive, "(2)", "(3)" ... when taken, made here); empty with the reason in *error when it
// cannot be made.  Blocking.
QString ExtractDestination(const TKRArchive& archive, const QString& archivePath, const QString& destFolder, int mode,
                           QString* error);

// Only a ZIP is written by this program itself; the other formats take no changes in a pane.
bool TakesCopiesIn(const QString& archivePath);

class TKRArchiveCommands {
public:
    std::function<TKorvandelView*(int index)> GetView;
    std::function<TKorvandelView*()> ActiveView;
    TKorvandelSetting* Settings = nullptr;
    TKRWorkingFileList* WorkingList = nullptr;
    TKRSelectedFiles* LastSelection = nullptr;
    QPointer<QWidget> Owner; // takes no input while a job runs (the progress window is modal to it)

    // The questions, asked on the main thread; each has a default that shows the program's own
    // window.  (caption) -> folder, empty when cancelled.
    std::function<QString(const QString& caption)> AskDestination;
    // The overwrite question for an entry of the archive at archivePath: the file-exists
    // dialog's answer bits.
    std::function<int(const TKRArchiveItem& entry, const QString& archivePath, const QString& localPath)> AskOverwrite;
    // False when cancelled (or nothing typed).
    std::function<bool(const QString& name, QString& password)> AskPassword;
    std::function<void(const QString& text)> ShowError;
    // Extracts one entry of the pane's archive into a private folder of that archive under the
    // program's temporary folder; the copy's path, or empty when it did not arrive whole.
    QString ExtractEntryCopy(TKorvandelView* view, const QString& innerPath);
    std::function<void(const QString& file)> OpenFile;
    std::function<void(const QString& folder)> SetLastDestination;
    std::function<void()> JobDone; // the completion sound, the focus back to the window
    // The add-to-archive dialog, filled and read back; false when cancelled.
    std::function<bool(TKRArcAddInfo& info, const QStringList& names, TKorvandelView* view)> AskAddInfo;

    TKRArchiveCommands();
    ~TKRArchiveCommands();

    // Extracts one archive (all of it, or the inner paths in entries) for a mode; answer carries
    // the overwrite answer from one archive to the next.  Entries are written relative to the
    // inner folder innerBase (a pane's folder inside the archive; empty: under their whole inner
    // paths).  False when it failed or was cancelled.
    bool ExtractArchive(const QString& archivePath, const QString& destFolder, const QStringList* entries, int& answer,
                        int mode, const QString& innerBase = QString());
    // Extracts what the active pane has selected (Extract, Extract Here, Auto Extract; Copy To
    // of an archive pane).
    void ExtractSelection(int mode, const QString& dest);
    // Extracts the selection of an archive pane into a folder (copy and move out of an archive).
    void ExtractFromPane(TKorvandelView* view, const QString& dest);
    // Enter on a file inside an archive: a fresh copy in the private temporary folder, opened
    // only when the extraction succeeded.
    void OpenArchiveEntry(TKorvandelView* view, const QString& innerPath);
    // Add to Archive: the dialog, then the archive is built from the active local pane's
    // selection.
    void AddToArchive(bool move);
    bool CompressFiles(const TKRArcAddInfo& info, const QStringList& sources, const QString& sourceFolder,
                       const QString& innerFolder = QString());
    // Delete inside a ZIP pane: the archive is written anew without the entries.
    void DeleteInArchive(TKorvandelView* view, const QStringList& innerPaths);
    // Copy from a local pane into the inner folder a ZIP pane shows.
    void CopyIntoArchive(TKorvandelView* from, TKorvandelView* to);

    // Edit on an entry of an archive pane: its copy (extracted as `stamp` says, before the
    // editor started) is watched from now on.  Once the copy has changed, the user is asked:
    // an archive that takes copies in (a ZIP) gets it back through the copy-in path; for any
    // other, the copy is offered to the other pane's folder.  The copy itself is never removed
    // here.  The editor runs on its own: changes are noticed by the folder watcher on the
    // copy's folder and, besides, whenever the program becomes active again.
    void WatchEditedCopy(TKorvandelView* view, const QString& copy, const QString& innerPath, const TKRFileStamp& stamp);
    // The editor did not start: the copy is watched no more.
    void ForgetEditedCopy(const QString& copy);
    // Looks at the watched copies now and asks about each that changed since it was last
    // answered for; while a job runs or a window waits for input, it looks again later.
    void CheckEditedCopies();
    // Saves an edited copy into a local folder, through the file operations (with their
    // conflict question); false when that could not be started.
    std::function<bool(const QString& file, const QString& folder)> SaveCopyTo;

    // From now on, the long step of reading an archive into a pane (unpacking it whole) runs
    // behind the progress window with Cancel (in place while another job runs); until this
    // object goes.
    void ServePanes();
    bool RunReadStep(TKRArchive& archive, const std::function<bool()>& step);

    // A job is running: the window must not close or start another.
    bool Busy() const { return FBusy > 0; }
    // Asks the running job to stop (at shutdown).
    void CancelJob();

private:
    // Runs job on a worker with the archive's events carried to the main thread, behind the
    // progress window titled caption, the archive's own handlers back afterwards.  Returns the
    // job's result; `done`: the job's end is announced (JobDone).
    bool RunJob(TKRArchive& archive, const QString& caption, const std::function<bool()>& job, bool done = true);

    struct TEditedCopy {
        QString Copy;      // the copy's path
        QString Archive;   // the archive it came from
        QString InnerPath; // the entry's inner path
        int Pane = 0;      // the pane it was edited from
        TKRFileStamp Stamp; // the copy as last extracted or answered for
    };
    // Asks about one copy when it changed; true when it had.
    bool AskAboutEditedCopy(TEditedCopy& edited);
    void ScheduleEditCheck(int ms);
    void DropUnusedEditWatches();

    std::list<TEditedCopy> FEdited;
    // One watch per folder holding watched copies.
    std::vector<std::unique_ptr<Krshellchangenotify::TKRShellChangeNotify>> FEditWatches;
    std::unique_ptr<QTimer> FEditCheck;
    bool FCheckingEdits = false;

    int FBusy = 0;
    std::atomic<bool>* FRunningCancel = nullptr;
    QPointer<TfProgress> FProgress;
    bool FServing = false;
};
