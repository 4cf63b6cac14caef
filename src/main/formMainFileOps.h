// The main window's copy, move and delete commands: a pane's selection (or a given list)
// becomes a background file operation, or a call of the configured external copy program;
// the completion of an operation refreshes the panes and frees it. Main thread only.
//
// Kept apart from the window so that it can be driven with real panes and scripted questions:
// the window fills in the members and the question hooks once, at start-up.
#pragma once

#include "operations/BaseOperation.h"
#include "operations/FileOpCommands.h"
#include "panels/View.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

class QObject;
class TKorvandelSetting;
class TKRFileOpUI;
class TKRSelectedFiles;
class TKRWorkingFileList;

// What the Recycle Bin button does for the modifiers held: a delete mode (0 trash, 1 delete,
// 2 shred), rbOpenTrash for the trash window, or rbNothing.
enum { rbNothing = -1, rbOpenTrash = -2 };
int RecycleButtonAction(Qt::KeyboardModifiers mods);

class TKRFileOpCommands {
public:
    // Panes by index (null when there is none) and the active pane.
    std::function<TKorvandelView*(int index)> GetView;
    std::function<TKorvandelView*()> ActiveView;

    TKorvandelSetting* Settings = nullptr;
    TKRWorkingFileList* WorkingList = nullptr;
    TKRSelectedFiles* LastSelection = nullptr;
    TKROperations* Operations = nullptr;
    TKRFileOpUI* UI = nullptr;
    QPointer<QObject> Owner;
    TKRNotifyWindow NotifyWindow;
    QString ProgramDir;
    QString* LastDestination = nullptr;
    QStringList* TempListFiles = nullptr; // list files of the external program, deleted at exit

    // The questions; each has a default that shows the program's own window.
    // (caption, active folder, suggested folder, whether the suggestion is a site's or an
    // archive's folder rather than a local one) -> chosen folder or empty.
    std::function<QString(const QString& caption, const QString& current, const QString& suggested, bool elsewhere)>
        AskDestination;
    // ConfirmDelete of the shell layer: may turn mode 0 into 1.
    std::function<bool(int count, const QString& name, int& mode)> AskDelete;
    // (caption, text) -> true for Yes.
    std::function<bool(const QString& caption, const QString& text)> AskYesNo;
    // Starts a program detached with its arguments as they are; false when it could not start.
    std::function<bool(const QString& program, const QStringList& arguments)> StartProgram;
    std::function<bool(const QString& file)> PlaySound;
    std::function<void()> FocusMainWindow;
    // After the last destination changed (Go to Last Destination can run from now on).
    std::function<void()> LastDestinationChanged;
    // Copy and move out of an archive pane: its selection is extracted into dest (asked for
    // when it is no folder).
    std::function<void(TKorvandelView* view, const QString& dest)> ExtractFromArchive;
    // Delete inside an archive pane (its entries as inner paths), copy from a local pane into
    // the inner folder an archive pane shows.
    std::function<void(TKorvandelView* view, const QStringList& innerPaths)> DeleteInArchive;
    std::function<void(TKorvandelView* from, TKorvandelView* to)> CopyIntoArchive;
    // Whether a pane is on a site, and the upload of a local pane's selection into a folder of
    // the site the other pane shows.
    std::function<bool(TKorvandelView* view)> OnSite;
    std::function<void(TKorvandelView* from, TKorvandelView* to, const QString& remoteFolder)> Upload;

    TKRFileOpCommands();
    ~TKRFileOpCommands();

    // dest empty, or with files null no existing folder: the destination is asked for. files
    // null: the pane's selection (or focused item) of a local pane; files given (a drop or a
    // paste): dest was checked by the caller and is not checked here. Asked for a local pane's
    // selection, the question proposes the other pane's folder: a local one, a site's (its
    // answer uploads) or, for a copy, the one a ZIP pane shows (its answer adds to the archive).
    void CopyMoveFiles(int paneIndex, const QStringList* files, QString dest, bool move);
    // mode 0 trash, 1 delete, 2 shred; extraFlags join the operation's flags. afterFile hears
    // each entry the delete has dealt with (main thread, done or not), done the end (with
    // whether it was cancelled). True when the delete started.
    bool DeleteFiles(int paneIndex, const QStringList* files, int mode, int extraFlags, bool confirm,
                     const TKRFileOperation::TKRFileEvent& afterFile = {}, std::function<void(bool aborted)> done = {});
    void CopyMoveToRight(bool move);
    void CopyMoveToLeft(bool move);
    void SetLastDestination(const QString& folder);
    // The destination question with the other pane's folder proposed; empty when cancelled.
    QString SelectDestination(const QString& caption);
    // "Do you want to Copy to the right?" (target 1) or to the left: whether the user said Yes.
    bool ConfirmToOther(int target, bool move);
    // WM_OPERATION_DONE: op is looked up among the running operations before it is used.
    void OperationDone(WPARAM op);

private:
    std::map<const TKRFileOperation*, std::function<void(bool aborted)>> FDoneHooks;
    TKorvandelView* OtherPane(TKorvandelView* view) const;
    // The question with the active pane's folder as its start.
    QString Ask(const QString& caption, const QString& suggested, bool elsewhere);
    void CopyMoveToOther(int source, int target, bool move);
    bool RunExternalCopy(const QStringList& sources, TKorvandelView* view, const QString& dest, bool move);
    TKRFileOperation* NewOperation();
};
