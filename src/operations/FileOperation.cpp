/*
 * Drives one copy, move or delete from Start to its completion message and holds the conflict
 * rules and progress counting that the work steps use. Start fills the lists and launches the
 * worker on ThreadExecute, which prepares, does the work and notifies last. Stop only sets Aborted
 * and cancels open questions, so the worker ends at its next check. FinishedBytes counts completed
 * files, while DoneBytes adds the part of the current one.
 */
#include "operations/FileOperation.h"

#include "operations/FileOperationShared.h"
#include "operations/SmallFileCopier.h"
#include "platform/FileOps.h"

using namespace KRFileSys;
using namespace KRFileOpShared;

// Tries " (2)" to " (9999)" before the last dot, so "a.tar.gz" gives "a.tar (2).gz". If all are
// taken, the taken name itself comes back and the caller meets the conflict again.
QString FreeNameBeside(const QString& target)
{
    const QString folder = ParentOf(target), name = FileNameOf(target);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot starts no extension: ".profile" becomes ".profile (2)". A folder "v1.2"
    // becomes "v1.2 (2)".
    const bool hasExt = dot > 0 && !isRealFolder(target);
    const QString base = hasExt ? name.left(dot) : name, ext = hasExt ? name.mid(dot) : QString();
    for (int n = 2; n < 10000; ++n) {
        const QString candidate = base + QStringLiteral(" (%1)").arg(n) + ext;
        if (!Exists(JoinPath(folder, candidate)))
            return candidate;
    }
    return name;
}

unsigned ConflictDisabledAnswers(const QString& existing, const QString& incoming, bool incomingIsFolder)
{
    unsigned disabled = 0;
    TKRStat ex, in;
    const bool haveEx = GetStat(existing, ex) == ERROR_SUCCESS;
    const bool haveIn = GetStat(incoming, in) == ERROR_SUCCESS;
    // Hard links to one file match here too, as they share device and inode.
    if (haveEx && haveIn && ex.Dev == in.Dev && ex.Ino == in.Ino)
        disabled |= feOverwrite | feOverwriteNewer;
    if (incomingIsFolder) {
        // Replacing deletes the existing folder first, and the source with it; merging stays
        // allowed.
        if (IsAncestorFolder(existing, incoming))
            disabled |= feOverwriteNewer;
        if (IsAncestorFolder(incoming, existing))
            disabled |= feOverwriteNewer | feOverwrite;
        if (haveEx && !ex.IsDir)
            disabled |= feOverwrite; // nothing to merge into
        disabled |= feResume;
    } else {
        if (haveEx && ex.IsDir)
            disabled |= feOverwrite | feOverwriteNewer;
        // A link put over the file it leads to would leave nothing but a link to itself.
        TKRStat through;
        if (haveEx && haveIn && in.IsLink && GetStat(incoming, through, true) == ERROR_SUCCESS
            && through.Dev == ex.Dev && through.Ino == ex.Ino)
            disabled |= feOverwrite | feOverwriteNewer;
        // Resuming needs a strictly shorter existing file: 4 MB of 10 MB qualifies, equal sizes do
        // not.
        if (!haveEx || !haveIn || !ex.IsRegular || !in.IsRegular || ex.Size >= in.Size)
            disabled |= feResume;
    }
    return disabled;
}

TKRFileOperation::TKRFileOperation(QObject* owner, TKRNotifyWindow notifyWindow, TKRFileOpUI* ui)
    : TKRBaseOperation(std::move(notifyWindow)), Owner(owner), UI(ui)
{
}

TKRFileOperation::~TKRFileOperation()
{
    if (Worker) {
        // Must come before the wait: it also releases a worker blocked on a question.
        Stop();
        // Keeps the main thread's events going: the worker may be waiting in a call to it.
        Worker->WaitFor(-1);
    }
    if (UI)
        UI->CloseProgress(this);
}

void TKRFileOperation::Start()
{
    if (SourceList.isEmpty() || Worker)
        return;
    SetAborted(false);
    // "link/" would make every call act on the folder the link leads to: a source is the entry
    // its name ends in.
    for (QString& src : SourceList)
        while (src.size() > 1 && src.endsWith(QLatin1Char('/')))
            src.chop(1);
    Results.assign(size_t(SourceList.size()), frPending);
    if (!(Flags & fofDestPerItem)) {
        DestList.clear();
        for (qsizetype i = 0; i < SourceList.size(); ++i)
            DestList << QString();
    }
    // Rename writes its new target to DestList[i], so every source needs a line.
    while (DestList.size() < SourceList.size())
        DestList << QString();
    if (UI)
        UI->ShowProgress(this);
    Worker = std::make_unique<TWYRThread>(true, [](TWYRThread*, void* data) {
        static_cast<TKRFileOperation*>(data)->ThreadExecute();
    }, this);
    Worker->setObjectName(QStringLiteral("file operation"));
    Worker->Start();
}

void TKRFileOperation::Stop()
{
    // Set before the questions are cancelled, so a worker woken by the Cancel answer already sees
    // it.
    SetAborted(true);
    if (UI)
        UI->CancelQuestions(this);
}

bool TKRFileOperation::WaitForWorker(int ms)
{
    return !Worker || Worker->WaitFor(ms);
}

void TKRFileOperation::ThreadExecute()
{
    PrepareWork();
    if (!Aborted) {
        if (OperationType == KRFO_COPY || OperationType == KRFO_MOVE)
            CopyMoveItems();
        else if (OperationType == KRFO_DELETE)
            DeleteItems();
    }
    // A delete that met mount points left them, with what is mounted there: told once.
    if (!FMountsKept.isEmpty() && !(Flags & fofNoErrorBox))
        ShowError(ERROR_BUSY, QString(), MountPointsLeftText(FMountsKept));
    // Stays the last step, after a cancel too: the handler may destroy this operation.
    if (PostDone == 1 && NotifyWindow)
        NotifyWindow(WM_OPERATION_DONE, WPARAM(this), LPARAM(OperationType));
}

// --- User interface steps ---------------------------------------------------------------------

void TKRFileOperation::UpdateFileLabels()
{
    // Taken before the increment: with 10 files and 3 done it reports 7.
    const int remaining = TotalFiles - DoneFiles;
    ++DoneFiles;
    if (UI)
        UI->UpdateFileLabels(this, FLastSrcFile, FLastDestFile, remaining);
}

void TKRFileOperation::UpdateProgressBar()
{
    if (UI && TotalBytes != 0)
        UI->UpdateProgressBar(this, DoneBytes, TotalBytes);
}

void TKRFileOperation::ShowError(DWORD code, const QString& path, const QString& text)
{
    if (UI)
        UI->ShowError(this, code, !text.isEmpty() ? text : path.isEmpty() ? Win32ErrorText(code) : fileErrorText(path, code));
}

void TKRFileOperation::KeepMountPoint(const QString& path)
{
    FMountsKept << path;
}

void TKRFileOperation::RecycleFailed(const QString& path, DWORD code, const QString& why)
{
    FRecycleFailures.push_back({path, code, why});
}

bool TKRFileOperation::AskContinue(const QString& path)
{
    // Without a UI the answer is no, which makes the callers abort.
    if (Flags & fofNoContinueAsk)
        return true;
    return UI && UI->AskContinue(this, path);
}

void TKRFileOperation::CallFileEvent(const TKRFileEvent& event)
{
    if (!event)
        return;
    const QString src = FLastSrcFile, dst = FLastDestFile;
    // Captures the local names by reference, which holds because Synchronize returns only after
    // the call has run.
    auto call = [&] { event(this, src, dst); };
    if (UI)
        UI->Synchronize(this, call);
    else
        call();
}

// transferred is the running total for the current file. With FinishedBytes 1000 and a 500-byte
// file, 200 gives DoneBytes 1200 and 500 moves both to 1500. Returning false stops the copy.
bool TKRFileOperation::CopyProgressRoutine(quint64 fileSize, quint64 transferred)
{
    if (transferred > 0) {
        const quint64 old = DoneBytes;
        if (transferred < fileSize) {
            DoneBytes = FinishedBytes + transferred;
        } else {
            FinishedBytes += fileSize;
            DoneBytes = FinishedBytes;
        }
        // Whole percents only: of 2000 bytes, going from 1200 to 1210 stays at 60 and sends
        // nothing.
        if (TotalBytes != 0 && DoneBytes * 100 / TotalBytes != old * 100 / TotalBytes)
            UpdateProgressBar();
    }
    return !Aborted;
}

void TKRFileOperation::AddDoneBytes(quint64 bytes)
{
    // Replaces partial progress instead of adding to it: a 500-byte file that failed at 200 after
    // 1000 finished bytes ends at 1500, not 1700.
    FinishedBytes += bytes;
    DoneBytes = FinishedBytes;
    UpdateProgressBar();
}
