// One background copy, move or delete.
//
// Phases, all on the operation's own worker thread:
//  1. preparation: every source is looked at once (lstat, never through a link); folders are
//     listed with their whole contents and counted, so the progress has fixed totals;
//  2. the work: copy and move walk that list (no second listing), delete walks the folders
//     through directory descriptors;
//  3. completion: WM_OPERATION_DONE goes to NotifyWindow; the main thread's handler reads
//     Results and destroys the operation (the destructor waits for the worker).
// Every question (a conflict, a delete confirmation, a new name, an error, whether to go on)
// goes through TKRFileOpUI, which the main window implements with dialogs on the main thread
// and tests with scripted answers. Cancel (Aborted) is seen between steps and inside a file.
#pragma once

#include "operations/BaseOperation.h"
#include "platform/FileOps.h"
#include "shell/wyrThread.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

enum TKRFileOpType { KRFO_COPY = 0, KRFO_MOVE = 1, KRFO_DELETE = 2 };

enum TKRFileOpFlags : quint8 {
    fofDestPerItem = 0x02,
    fofRecycle = 0x04,
    fofShred = 0x08,
    fofKeepTopFolder = 0x10,
    fofNoAttrConfirm = 0x20,
    fofNoContinueAsk = 0x40,
    fofNoErrorBox = 0x80,
};

// One result per source entry; a value above 0 is an error code (1223 cancelled, 1235 a copy
// aborted). -3 to 0 count as done.
enum TKRFileOpResult {
    frDone = 0,
    frRenamed = -1,
    frOverwritten = -2,
    frFolderReplaced = -3,
    frSkipped = -4,
    frFolderSkipped = -5,
    frFolderPartial = -6,
    frPending = -7,
    frExcluded = -8,
};

// The conflict dialog's answer: one button's value, plus feApplyToAll when ticked.
// For folders feOverwrite is "Merge" and feOverwriteNewer "Replace Folder".
enum TFileExistsAnswer : unsigned {
    feApplyToAll = 0x02,
    feOverwrite = 0x04,
    feOverwriteNewer = 0x08,
    feRename = 0x10,
    feSkip = 0x20,
    feResume = 0x40,
    feCancel = 0x80,
};

enum TDelConfirmAnswer { dcNo = 2, dcYes = 4, dcAll = 8, dcCancel = 16 };

struct TKRFileWorkItem {
    bool IsFolder = false;
    // Every path below the folder, a folder before its contents (copy and move only), with
    // ContentIsFolder telling which of them are real folders (links are not; 2 marks a folder
    // that could not be read, whose error is in ContentErrors, where index -1 stands for the
    // folder itself) and ContentIds what each entry was when scanned: the work acts only on
    // entries that still are what was scanned.
    QStringList Contents;
    std::vector<char> ContentIsFolder;
    std::vector<KRFileSys::TKRIdentity> ContentIds;
    std::vector<quint64> ContentSizes;
    std::vector<std::pair<qsizetype, DWORD>> ContentErrors;
    KRFileSys::TKRIdentity Id; // the folder itself as scanned
    quint64 Size = 0;
    int FileCount = 0;
    bool SameVolumeMove = false;
};

// The answers that may not be given to a conflict between the existing and the incoming entry,
// because they would lose data: overwriting or replacing an entry with itself, replacing a
// folder that holds the incoming one, merging a folder into its own subfolder or into a
// non-folder, overwriting a folder with a file, resuming what is not a shorter file.
unsigned ConflictDisabledAnswers(const QString& existing, const QString& incoming, bool incomingIsFolder);
// The name a conflict's Rename proposes: the taken name with " (2)", " (3)", ... before its
// extension (a folder's whole name), the first that nothing in the target's folder holds.
QString FreeNameBeside(const QString& target);

class TKRFileOperation;
class TKRSmallFileCopier;

// The operation's view of the user. Unless a method says otherwise it is called on the worker
// thread and blocks until answered; an implementation that is torn down answers Cancel.
class TKRFileOpUI {
public:
    virtual ~TKRFileOpUI() = default;
    // Main thread: from Start, and from the destructor.
    virtual void ShowProgress(TKRFileOperation* op) {}
    virtual void CloseProgress(TKRFileOperation* op) {}
    // Worker, must not block: the file that starts now (remaining files counting it) and the
    // progress (called at most once per whole percent).
    virtual void UpdateFileLabels(TKRFileOperation* op, const QString& src, const QString& dst, int remaining) {}
    virtual void UpdateProgressBar(TKRFileOperation* op, quint64 done, quint64 total) {}
    // A conflict: returns TFileExistsAnswer bits. disabled holds the answers not to offer.
    virtual unsigned AskFileExists(TKRFileOperation* op, const QString& src, const QString& dst, bool isFolder,
                                   unsigned disabled) = 0;
    // An item with read-only, hidden or system attributes in a delete: TDelConfirmAnswer.
    virtual int ConfirmAttrDelete(TKRFileOperation* op, const QString& path, DWORD attributes) = 0;
    // The new file name for a copy under another name; false when cancelled.
    virtual bool AskNewName(TKRFileOperation* op, QString& name) = 0;
    virtual void ShowError(TKRFileOperation* op, DWORD code, const QString& text) = 0;
    virtual bool AskContinue(TKRFileOperation* op, const QString& path) = 0;
    // Runs fn on the main thread and returns when it has run (OnBeforeFile, OnAfterFile).
    virtual void Synchronize(TKRFileOperation* op, const std::function<void()>& fn) { fn(); }
    // Main thread: answers every open question of op with Cancel.
    virtual void CancelQuestions(TKRFileOperation* op) {}
};

class TKRFileOperation : public TKRBaseOperation {
public:
    using TKRFileEvent = std::function<void(TKRFileOperation* sender, const QString& src, const QString& dst)>;

    TKRFileOperation(QObject* owner, TKRNotifyWindow notifyWindow, TKRFileOpUI* ui);
    ~TKRFileOperation() override;

    // Main thread. Does nothing for an empty source list; else shows the progress and starts
    // the worker.
    void Start();
    void Stop() override;
    int GetResult(int index) const { return index >= 0 && index < int(Results.size()) ? Results[size_t(index)] : frPending; }
    // Waits up to ms for the worker to end (tests, shutdown); true when it has ended.
    bool WaitForWorker(int ms);

    // Set by the caller before Start; read by the worker afterwards.
    QPointer<QObject> Owner;
    TKRFileOpUI* UI = nullptr;
    QStringList SourceList;
    QStringList DestList;
    QStringList ExcludeList;
    int OperationType = -1;
    quint8 Flags = 0;
    QString DestFolder;
    int PostDone = 1;
    int ProgressPosition = 1;
    bool RemReadOnly = true; // the setting: copies from an optical disc become writable
    TKRFileEvent OnBeforeFile, OnAfterFile;

    // Written by the worker only; read by others after WM_OPERATION_DONE.
    std::vector<int> Results;
    std::vector<std::unique_ptr<TKRFileWorkItem>> WorkItems; // one per source, or null
    QString FLastSrcFile, FLastDestFile;
    int ConfirmState = 0;
    int TotalFiles = 0, DoneFiles = 0;
    quint64 TotalBytes = 0, DoneBytes = 0, FinishedBytes = 0;

private:
    void ThreadExecute();
    void PrepareWork();
    void GetFileListToWork();
    void CollectFolder(const QString& folder, TKRFileWorkItem* item, int* files, quint64* bytes);
    bool ChangedSinceScan(int i, const QString& path, int dirFd = -1, const QByteArray& name = {});
    bool IntoItself(int i, const QString& target);
    bool HoldsSource(const QString& folder, const QString& src);
    void CleanTargetFolder(int dirFd);
    // A whole source entry fails: the error shown, the continue question, its bytes counted.
    void FailItem(int i, const QString& src, DWORD code, const QString& text);

    void CopyMoveItems();
    // One file; inside a folder srcDir/dstDir are the folders' descriptors and id the file as
    // scanned, at the top level they are opened from the paths.
    void CopyMoveFile(int i, const QString& src, QString target, bool topLevel, int srcDir = -1,
                      const KRFileSys::TKRIdentity* id = nullptr, int dstDir = -1);
    void CopyMoveFolder(int i);
    bool ResolveExisting(int i, const QString& src, bool isFolder, unsigned& itemAnswer, unsigned& answer,
                         QString& target, bool topLevel, int& copyMode);
    bool CopyProgressRoutine(quint64 fileSize, quint64 transferred);
    void AddDoneBytes(quint64 bytes);

    void DeleteItems();
    // The folder name in parentFd (path for the questions); with expect only while it is the
    // scanned folder.
    int DeleteFolder(int parentFd, const QByteArray& name, const QString& path, bool top,
                     const KRFileSys::TKRIdentity* expect = nullptr);
    int DeleteFolderContents(int dirFd, const QString& folder);
    // Sends the folder name in parentFd to the trash as one entry (what cannot go there stays,
    // whole, and is told once at the end); asked: its attributes were confirmed already.
    int RecycleFolder(int parentFd, const QByteArray& name, const QString& path,
                      const KRFileSys::TKRIdentity* expect, bool asked = false);
    int DeleteOneFile(int dirFd, const QByteArray& name, const QString& path,
                      const KRFileSys::TKRIdentity* expect = nullptr);
    int ConfirmAttrDelete(const QString& path, DWORD attributes);
    // Overwrites and removes the file name of dirFd, only while it is the entry id and only when
    // it may be removed: what may not be removed is left as it was.
    int ShredFile(int dirFd, const QByteArray& name, const QString& path, const KRFileSys::TKRIdentity& id);
    // A mount point met by a delete: left as it is, with what is mounted there, and told once.
    void KeepMountPoint(const QString& path);
    void RecycleFailed(const QString& path, DWORD code, const QString& why);

    void UpdateFileLabels();
    void UpdateProgressBar();
    // The error of the file or folder path: text, or the system's text for code after the path.
    void ShowError(DWORD code, const QString& path, const QString& text = QString());
    bool AskContinue(const QString& path);
    void CallFileEvent(const TKRFileEvent& event);
    bool IsLast(int i) const { return i >= int(SourceList.size()) - 1; }

    bool Stopping() const { return Aborted || (Worker && Worker->GetIsTerminated()); }

    // Owned here (not freed on termination): the destructor waits for it.
    std::unique_ptr<TWYRThread> Worker;
    unsigned FFileAnswer = 0, FFolderAnswer = 0;
    bool FSourceOptical = false;
    // What stayed out of the trash: path, code, the reason (empty: the code's text).
    struct TRecycleFailure {
        QString Path;
        DWORD Code;
        QString Why;
    };
    std::vector<TRecycleFailure> FRecycleFailures;
    QStringList FMountsKept;
    // Each source as scanned (Type 0: it was not there); the target folders already cleaned of
    // dead writers' temporaries.
    std::vector<KRFileSys::TKRIdentity> FSourceIds;
    std::vector<KRFileSys::TKRIdentity> FCleanedFolders;
    // Copies the small files of a folder this operation made on a few threads (made when first
    // needed); the worker takes their outcomes in the folder's order.
    std::unique_ptr<TKRSmallFileCopier> FCopier;
};
