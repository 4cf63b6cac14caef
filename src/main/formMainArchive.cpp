#include "main/formMainArchive.h"

#include "archive/Archive.h"
#include "archive/ArchiveEnumerator.h"
#include "archive/ArchiveExtract.h"
#include "archive/formAddToArchive.h"
#include "controls/KRDateSizeText.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "operations/formFileExists.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/CommonText.h"
#include "shell/KRShellChangeNotify.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"
#include "shell/MarkupText.h"
#include "shell/KRLabel.h"
#include "shell/formGetText.h"
#include "shell/formMsgBox.h"
#include "shell/formProgress.h"

#include <QCryptographicHash>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QMutex>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs fn on the main thread and waits for it; directly when already there.
void OnMainThread(const std::function<void()>& fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        fn();
    else
        QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

QString Caption(const char* key, const char* text) { return LangText(QLatin1String(key), QLatin1String(text)); }

} // namespace

bool TakesCopiesIn(const QString& archivePath)
{
    return platform::LastComponent(archivePath).endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

namespace {

// Where an edited copy is kept, as a line of a message (markup, or plain for the error box).
QString CopyKeptText(const QString& copy, bool markup = true)
{
    const QString folder = platform::VisibleName(KRFileSys::ParentOf(copy));
    return LangFormat(LangText(QStringLiteral("MSG_ARCCOPYKEPT"), QStringLiteral("The edited copy is kept in \"%s\".")),
                      markup ? MarkupEscape(folder) : folder);
}

} // namespace

QString ExtractDestination(const TKRArchive& archive, const QString& archivePath, const QString& destFolder, int mode,
                           QString* error)
{
    bool newFolder = mode == emNewFolder;
    if (mode == emAuto) {
        int rootFolders = 0;
        for (const auto& f : archive.Folders())
            if (f->ParentIndex < 0 && ++rootFolders == 2)
                break;
        bool rootFile = false;
        for (const auto& f : archive.Files())
            if (f->ParentIndex < 0) {
                rootFile = true;
                break;
            }
        newFolder = rootFolders != 1 || rootFile;
    }
    if (!newFolder)
        return destFolder;
    QString base = platform::LastComponent(archivePath);
    const qsizetype dot = base.lastIndexOf(u'.');
    if (dot > 0)
        base.truncate(dot);
    for (int n = 1; n < 10000; ++n) {
        const QString name = n == 1 ? base : base + QStringLiteral("(%1)").arg(n);
        const QString path = platform::JoinPath(destFolder, name);
        if (::mkdir(platform::EncodeName(path).constData(), 0777) == 0)
            return path;
        if (errno != EEXIST) {
            if (error)
                *error = ArkExtractErrorText(arkCannotCreate, archivePath) + u'\n' + ArkPathErrorText(path, errno);
            return {};
        }
    }
    if (error)
        *error = ArkExtractErrorText(arkCannotCreate, archivePath) + u'\n' + ArkPathErrorText(platform::JoinPath(destFolder, base), EEXIST);
    return {};
}

TKRArchiveCommands::TKRArchiveCommands()
{
    AskOverwrite = [](const TKRArchiveItem& entry, const QString& archivePath, const QString& localPath) {
        TfFileExists dlg(ApplicationMainForm());
        dlg.FDisabled = feRename;
        TfeFileInfo existing;
        existing.Path = localPath;
        existing.Size = -1;
        // The entry reads as a file inside the archive, as the pane's path bar shows it there:
        // its folder line names the archive and the folder inside; size and time are the
        // archive's own.
        TfeFileInfo incoming;
        incoming.Path = platform::JoinPath(archivePath, entry.Key);
        incoming.Size = qint64(entry.Size);
        incoming.LastWrite = entry.Time;
        incoming.DisplayTime = QDateTime::fromSecsSinceEpoch(FileTimeToUnix(entry.Time)).toLocalTime();
        incoming.IsFolder = entry.Attributes & FILE_ATTRIBUTE_DIRECTORY;
        dlg.SetFileInfo(existing, incoming);
        return dlg.exec() == 1 ? int(dlg.Answer) : int(feCancel);
    };
    AskPassword = [](const QString&, QString& password) {
        QString text;
        const int r = InputTextDialog(ApplicationMainForm(), Caption("TITLE_PASSWORD", "Password"),
                                      Caption("MSG_PASSWORD", "Type password"), text, nullptr, qitPassword);
        if (r != 1 || text.isEmpty())
            return false;
        password = text;
        return true;
    };
    // The archive's errors are plain texts holding entry and file names.
    ShowError = [](const QString& text) { ShowMsgBox(QStringLiteral("Korvandel"), QString(), MarkupEscape(text), MB_OK | MB_ICONERROR); };
}

TKRArchiveCommands::~TKRArchiveCommands()
{
    KREditedCopies::CloseSession(FSession);
    if (FServing)
        TKRArchiveEnumerator::LongStepRunner = nullptr;
}

void TKRArchiveCommands::ServePanes()
{
    FServing = true;
    TKRArchiveEnumerator::LongStepRunner = [this](TKRArchive& archive, const std::function<bool()>& step) {
        return RunReadStep(archive, step);
    };
}

bool TKRArchiveCommands::RunReadStep(TKRArchive& archive, const std::function<bool()>& step)
{
    if (Busy())
        return step();
    return RunJob(archive, Caption("EXTRACTING", "Extracting..."), step, false);
}

void TKRArchiveCommands::CancelJob()
{
    if (FRunningCancel)
        *FRunningCancel = true;
}

bool TKRArchiveCommands::RunJob(TKRArchive& archive, const QString& caption, const std::function<bool()>& job, bool done)
{
    struct Handlers {
        TKRArchive& a;
        TKRArchive::TErrorEvent error = a.OnError;
        TKRArchive::TOverwriteEvent overwrite = a.OnOverwrite;
        TKRArchive::TPasswordEvent password = a.OnPassword;
        TKRArchive::TProgressEvent progress = a.OnProgress;
        ~Handlers()
        {
            a.OnError = error;
            a.OnOverwrite = overwrite;
            a.OnPassword = password;
            a.OnProgress = progress;
        }
    } restore{archive};
    // Errors are collected and shown once the job is over, not in the middle of it.
    QMutex errorLock;
    QStringList errors;
    archive.OnError = [&](TKRArchive*, const QString& text) {
        QMutexLocker l(&errorLock);
        errors << text;
    };
    archive.OnOverwrite = [this](TKRArchive* sender, const TKRArchiveItem* item, const QString& local, int& answer) {
        if (answer & TKRArchive::feApplyToAll)
            return; // the kept answer applies
        const TKRArchiveItem copy = *item;
        const QString archivePath = sender->FFileName;
        int result = TKRArchive::feCancel;
        OnMainThread([&] { result = AskOverwrite ? AskOverwrite(copy, archivePath, local) : int(TKRArchive::feSkip); });
        answer = result;
    };
    archive.OnPassword = [this](TKRArchive*, const QString& name, QString& password, bool& cancel) {
        bool ok = false;
        QString typed;
        OnMainThread([&] { ok = AskPassword && AskPassword(name, typed); });
        cancel = !ok;
        if (ok)
            password = typed;
    };
    // Progress goes to the window queued; the worker never waits for painting.  The window is
    // modal to the owner: the owner takes no input while the job runs yet draws as it is (a
    // disabled owner would draw its bars and buttons greyed the whole time, questions included).
    QWidget* owner = Owner.data();
    QPointer<TfProgress> progress = new TfProgress(owner);
    progress->setWindowModality(owner ? Qt::WindowModal : Qt::NonModal);
    progress->setAttribute(Qt::WA_DeleteOnClose, false);
    progress->setWindowTitle(caption);
    for (TKRLabel* l : {progress->lFrom, progress->lTo, progress->lRemaining, progress->lFileName, progress->lCount})
        l->setText(QString());
    progress->FCancelFlag = &archive.FCancel;
    archive.OnProgress = [progress](TKRArchive*, TKRArchiveProgressKind kind, const QString& text, qint64 value) {
        QMetaObject::invokeMethod(progress, [progress, kind, text, value] {
            if (!progress)
                return;
            TfProgress& w = *progress;
            switch (kind) {
            case apStartFile:
                w.lFileName->setText(platform::VisibleName(platform::LastComponent(text)));
                ++w.FFileIndex;
                w.lCount->setText(QStringLiteral("(%1)").arg(std::max(0, w.FFileCount - w.FFileIndex + 1)));
                break;
            case apProgress:
                w.FDoneBytes = std::uint64_t(double(w.FTotalBytes) * double(value) * 0.01);
                w.ProgressBar1->setValue(int(value));
                w.lRemaining->setText(ByteSizeToStr(w.FTotalBytes - std::min(w.FTotalBytes, w.FDoneBytes)));
                break;
            case apItemCount:
                w.FFileCount = int(value);
                w.FFileIndex = 0;
                w.lCount->setText(QStringLiteral("(%1)").arg(value));
                break;
            case apTotalSize:
                w.ProgressBar1->setMaximum(100);
                w.FTotalBytes = std::uint64_t(value);
                w.FDoneBytes = 0;
                break;
            case apFinished:
                break;
            }
        }, Qt::QueuedConnection);
    };
    if (owner)
        progress->move(owner->geometry().center() - progress->rect().center());
    if (archive.FShowProgress)
        progress->show();

    ++FBusy;
    FRunningCancel = &archive.FCancel;
    bool result = false;
    QThread* worker = QThread::create([&] { result = job(); });
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    if (!worker->isFinished())
        loop.exec();
    worker->wait();
    delete worker;
    FRunningCancel = nullptr;
    --FBusy;

    if (progress) {
        progress->CloseProgress();
        delete progress.data();
    }
    archive.OnProgress = nullptr;
    if (!errors.isEmpty() && ShowError)
        ShowError(errors.join(u'\n'));
    if (JobDone && done)
        JobDone();
    return result;
}

bool TKRArchiveCommands::ExtractArchive(const QString& archivePath, const QString& destFolder, const QStringList* entries,
                                        int& answer, int mode, const QString& innerBase)
{
    if (ArchiveKindFromExt(archivePath) == akNone || Busy())
        return false;
    TKRArchive archive;
    if (entries)
        archive.FSelection = *entries;
    archive.FExtractBase = innerBase;
    // Only "apply to all" with overwrite or skip goes on from one archive to the next.
    if ((answer & TKRArchive::feApplyToAll) && (answer & (TKRArchive::feOverwrite | TKRArchive::feSkip)))
        archive.FOverwriteMode = answer;
    const bool ok = RunJob(archive, Caption("EXTRACTING", "Extracting..."), [&]() -> bool {
        archive.Open(archivePath);
        if (archive.GetErrorCode() != 0 || archive.FCancel)
            return false;
        QString error;
        const QString dest = ExtractDestination(archive, archivePath, destFolder, mode, &error);
        if (dest.isEmpty()) {
            if (archive.OnError)
                archive.OnError(&archive, error);
            return false;
        }
        return archive.Extract(dest);
    });
    answer = archive.FOverwriteMode;
    if (!archive.FPassword.isEmpty())
        FPasswords.insert(archivePath, archive.FPassword);
    return ok;
}

void TKRArchiveCommands::ExtractSelection(int mode, const QString& dest)
{
    TKorvandelView* view = ActiveView ? ActiveView() : nullptr;
    if (!view || Busy() || (view->LocationKind() != lkLocal && view->LocationKind() != lkArchive) || !WorkingList)
        return;
    if (view->FillWorkingFileList(WorkingList, false, false, false) <= 0)
        return;
    const QStringList items = WorkingList->FileNames();
    const bool inArchive = view->LocationKind() == lkArchive;
    if (!inArchive && items.size() == 1 && ArchiveKindFromExt(items.first()) == akNone)
        return;
    QString destination;
    if (mode == emGiven)
        destination = dest;
    else if (!inArchive && mode != emAsk)
        destination = view->FAdapter->GetCurrentPath();
    else
        destination = AskDestination ? AskDestination(Caption("EXTRACT", "Extract") + Caption("SELECTDEST", " - Select a destination"))
                                     : QString();
    if (destination.isEmpty() || !quaneShell::FolderExists(destination))
        return;
    if (SetLastDestination)
        SetLastDestination(destination);
    if (LastSelection)
        view->FListView->CopySelection(LastSelection);
    view->FListView->ClearSelection();
    int answer = 0;
    if (view->FChangeNotify)
        view->FChangeNotify->SetActive(false);
    if (inArchive) {
        if (TKRArchiveSource* source = view->ArchiveSource())
            // As a copy from a local folder: what is chosen in the pane's inner folder lands
            // directly in the destination, a folder with its own subtree.
            ExtractArchive(source->GetArchiveName(), destination, &items, answer, mode, view->FAdapter->GetCurrentPath());
    } else {
        for (const QString& path : items)
            ExtractArchive(path, destination, nullptr, answer, mode);
    }
    view->RefreshList(true, false);
    if (view->FChangeNotify && view->LocationKind() == lkLocal)
        view->FChangeNotify->SetActive(true);
    // The other pane shows what arrived when it looks at the destination.
    for (int i = 0; i < 2 && GetView; ++i)
        if (TKorvandelView* other = GetView(i); other && other != view && other->LocationKind() == lkLocal
            && platform::PathsEqual(other->FAdapter->GetCurrentPath(), destination))
            other->RefreshList(true, true);
}

void TKRArchiveCommands::ExtractFromPane(TKorvandelView* view, const QString& dest)
{
    if (!view || view->LocationKind() != lkArchive)
        return;
    TKorvandelView* active = ActiveView ? ActiveView() : nullptr;
    if (active != view)
        return;
    ExtractSelection(quaneShell::FolderExists(dest) ? emGiven : emAsk, dest);
}

QString TKRArchiveCommands::ExtractEntryCopy(TKorvandelView* view, const QString& innerPath)
{
    TKRArchiveSource* source = view ? view->ArchiveSource() : nullptr;
    if (!source || Busy())
        return {};
    QStringList parts;
    if (!TKRExtractTarget::CheckInnerPath(innerPath, &parts).isEmpty())
        return {};
    const QString temp = GetAppTempFolder();
    if (temp.isEmpty())
        return {};
    // A folder of its own per archive: entries of one inner path from two archives never meet,
    // and a copy is only ever opened for the archive it came from.
    const QString archive = source->GetArchiveName();
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(platform::EncodeName(archive), QCryptographicHash::Sha1).toHex().left(16));
    const QString folder = PrivateFolderIn(temp, QStringLiteral("archive-") + key);
    if (folder.isEmpty())
        return {};
    const QString copy = platform::JoinPath(folder, parts.join(u'/'));
    // An edited copy that nobody was asked about yet is not replaced unasked.
    TEditedCopy* edited = nullptr;
    for (TEditedCopy& e : FEdited)
        if (e.Copy == copy)
            edited = &e;
    if (edited) {
        // One whose put-back failed holds the only change: asked again, and kept while it does.
        AskAboutEditedCopy(*edited, edited->Kept);
        if (edited->Kept)
            return {};
    }
    // An old copy must never be opened in place of the entry: it goes first, and nothing is
    // opened unless the new one arrived whole.
    ::unlink(platform::EncodeName(copy).constData());
    int answer = TKRArchive::feOverwrite | TKRArchive::feApplyToAll;
    const QStringList entries{parts.join(u'/')};
    const bool whole = ExtractArchive(archive, folder, &entries, answer, emGiven) && IsRegularFile(copy);
    for (TEditedCopy& e : FEdited)
        if (e.Copy == copy) {
            e.Stamp = TKRFileStamp::Of(copy); // the fresh copy is no edit
            e.Kept = false;
            KREditedCopies::Save(e, FSession);
        }
    return whole ? copy : QString();
}

// ---- edited copies -----------------------------------------------------------------------------

void TKRArchiveCommands::WatchEditedCopy(TKorvandelView* view, const QString& copy, const QString& innerPath,
                                         const TKRFileStamp& stamp)
{
    TKRArchiveSource* source = view ? view->ArchiveSource() : nullptr;
    if (!source || copy.isEmpty())
        return;
    TEditedCopy edited{copy, source->GetArchiveName(), innerPath, view->FIndex, stamp};
    KREditedCopies::Save(edited, FSession);
    Watch(edited);
}

void TKRArchiveCommands::ResumeEditedCopies()
{
    for (const TEditedCopy& e : KREditedCopies::TakeOrphans(FSession))
        Watch(e);
    if (!FEdited.empty())
        ScheduleEditCheck(0);
}

void TKRArchiveCommands::Watch(const TEditedCopy& edited)
{
    const QString& copy = edited.Copy;
    FEdited.remove_if([&](const TEditedCopy& e) { return e.Copy == copy; });
    FEdited.push_back(edited);
    if (!FEditCheck) {
        FEditCheck = std::make_unique<QTimer>();
        FEditCheck->setSingleShot(true);
        QObject::connect(FEditCheck.get(), &QTimer::timeout, FEditCheck.get(), [this] { CheckEditedCopies(); });
        // A change the watch could not see (no watch to be had) shows when the user comes back.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QObject::connect(app, &QGuiApplication::applicationStateChanged, FEditCheck.get(), [this](Qt::ApplicationState s) {
                if (s == Qt::ApplicationActive && !FEdited.empty())
                    ScheduleEditCheck(0);
            });
    }
    const QString folder = KRFileSys::ParentOf(copy);
    for (const auto& w : FEditWatches)
        if (w->Folder() == folder)
            return;
    auto watch = std::make_unique<TKRShellChangeNotify>();
    watch->SetFilter(Krshellchangenotify::cfFileName | Krshellchangenotify::cfSize | Krshellchangenotify::cfLastWrite);
    // An editor's save is a few steps (write, rename, times): looked at once it is quiet.
    watch->Delay = 300;
    watch->OnChange = [this](TKRShellChangeNotify*) { ScheduleEditCheck(0); };
    watch->SetFolder(folder);
    watch->SetActive(true);
    FEditWatches.push_back(std::move(watch));
}

void TKRArchiveCommands::ScheduleEditCheck(int ms)
{
    if (FEditCheck && !(FEditCheck->isActive() && FEditCheck->remainingTime() <= ms))
        FEditCheck->start(ms);
}

void TKRArchiveCommands::CheckEditedCopies()
{
    if (FCheckingEdits)
        return;
    // Not in the middle of a job or of another question: the user answers one thing at a time.
    if (Busy() || QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        ScheduleEditCheck(500);
        return;
    }
    FCheckingEdits = true;
    for (TEditedCopy& e : FEdited)
        AskAboutEditedCopy(e);
    FCheckingEdits = false;
    // Copies that are gone are watched no more (a pane's later F4 watches anew).
    FEdited.remove_if([](const TEditedCopy& e) {
        if (TKRFileStamp::Of(e.Copy).Size >= 0)
            return false;
        KREditedCopies::Remove(e.Copy);
        return true;
    });
    DropUnusedEditWatches();
}

void TKRArchiveCommands::ForgetEditedCopy(const QString& copy)
{
    KREditedCopies::Remove(copy);
    FEdited.remove_if([&](const TEditedCopy& e) { return e.Copy == copy; });
    DropUnusedEditWatches();
}

void TKRArchiveCommands::DropUnusedEditWatches()
{
    std::erase_if(FEditWatches, [this](const std::unique_ptr<TKRShellChangeNotify>& w) {
        return std::none_of(FEdited.begin(), FEdited.end(),
                            [&](const TEditedCopy& e) { return KRFileSys::ParentOf(e.Copy) == w->Folder(); });
    });
}

bool TKRArchiveCommands::AskAboutEditedCopy(TEditedCopy& edited, bool again)
{
    const TKRFileStamp now = TKRFileStamp::Of(edited.Copy);
    if (now.Size < 0 || (now == edited.Stamp && !again))
        return false;
    // Asked once per change: a watch firing while the question is open asks nothing more.  On
    // disk the change stays unanswered until the answer's work is done, so that a program
    // ending meanwhile asks again at its next start.
    edited.Stamp = now;
    TEditedCopy e = edited;
    const QString entry = MarkupEscape(platform::VisibleName(e.InnerPath));
    const QString archiveName = MarkupEscape(platform::VisibleName(platform::LastComponent(e.Archive)));
    // A ZIP takes the copy back only where its entries stay protected as they are: else the
    // user learns why before anything is written, and may keep the copy elsewhere.
    const QString obstacle = TakesCopiesIn(e.Archive) ? TKRArchive::ZipRewriteObstacle(e.Archive) : QString();
    if (TakesCopiesIn(e.Archive) && obstacle.isEmpty()) {
        const QString text = LangFormat(LangText(QStringLiteral("MSG_ARCPUTBACK"),
                                                 QStringLiteral("\"%s\" was changed. Do you want to put it back into the archive \"%s\"?")),
                                        entry, archiveName);
        e.Kept = ShowMsgBox(QString(), QString(), text, MB_YESNO | MB_ICONQUESTION) == IDYES && !PutBack(e);
        Answered(e);
        return true;
    }
    QString cannot = LangFormat(LangText(QStringLiteral("MSG_ARCNOPUTBACK"),
                                         QStringLiteral("\"%s\" was changed, but the archive \"%s\" cannot be changed.")),
                                entry, archiveName);
    if (!obstacle.isEmpty())
        cannot += u'\n' + MarkupEscape(obstacle);
    // The change stays only in the copy where saving it elsewhere did not start, or where the
    // user had no choice but to be told (once: opening the entry again then takes a fresh copy).
    TKorvandelView* other = GetView ? GetView(e.Pane == 0 ? 1 : 0) : nullptr;
    if (other && other->LocationKind() == lkLocal && SaveCopyTo) {
        const QString folder = other->FAdapter->GetCurrentPath();
        const QString text = cannot + u'\n'
                           + LangFormat(LangText(QStringLiteral("MSG_ARCSAVECOPY"),
                                                 QStringLiteral("Do you want to save the edited copy in \"%s\"?")),
                                        MarkupEscape(platform::VisibleName(folder)));
        e.Kept = ShowMsgBox(QString(), QString(), text, MB_YESNO | MB_ICONQUESTION) == IDYES && !SaveCopyTo(e.Copy, folder);
    } else {
        ShowMsgBox(QString(), QString(), cannot + u'\n' + CopyKeptText(e.Copy), MB_OK | MB_ICONINFORMATION);
        e.Kept = !again;
    }
    Answered(e);
    return true;
}

void TKRArchiveCommands::Answered(const TEditedCopy& e)
{
    for (TEditedCopy& w : FEdited)
        if (w.Copy == e.Copy)
            w.Kept = e.Kept;
    KREditedCopies::Save(e, FSession);
}

bool TKRArchiveCommands::PutBack(const TEditedCopy& e)
{
    const qsizetype slash = e.InnerPath.lastIndexOf(u'/');
    TKRArcAddInfo info;
    info.ArchivePath = e.Archive;
    info.Format = akZIP;
    // The entry goes back protected as it came out: with the password that opened it (asked
    // for again when this run has none).
    info.Password = FPasswords.value(e.Archive);
    QString error;
    const bool ok = CompressFiles(info, {KRFileSys::FileNameOf(e.Copy)}, KRFileSys::ParentOf(e.Copy),
                                  slash < 0 ? QString() : e.InnerPath.left(slash), &error);
    // The panes inside that archive list what it holds now.
    for (int i = 0; i < 2 && GetView; ++i)
        if (TKorvandelView* v = GetView(i); v && v->ArchiveSource() && v->ArchiveSource()->GetArchiveName() == e.Archive)
            v->RefreshList(true, true);
    if (!ok && ShowError) {
        // The change lives only in the copy now: the user learns which archive it is for and
        // where the copy is.
        const QString text = LangFormat(LangText(QStringLiteral("MSG_ARCPUTBACKFAILED"),
                                                 QStringLiteral("\"%s\" could not be put back into the archive \"%s\".")),
                                        platform::VisibleName(e.InnerPath), platform::VisibleName(e.Archive));
        ShowError(text + u'\n' + error + u'\n' + CopyKeptText(e.Copy, false));
    }
    return ok;
}

void TKRArchiveCommands::OpenArchiveEntry(TKorvandelView* view, const QString& innerPath)
{
    const QString copy = ExtractEntryCopy(view, innerPath);
    if (!copy.isEmpty() && OpenFile)
        OpenFile(copy);
}

void TKRArchiveCommands::AddToArchive(bool move)
{
    TKorvandelView* view = ActiveView ? ActiveView() : nullptr;
    if (!view || Busy() || view->LocationKind() != lkLocal || !WorkingList)
        return;
    if (view->FillWorkingFileList(WorkingList, false, true, false) <= 0)
        return;
    const QStringList names = WorkingList->FileNames();
    TKRArcAddInfo info;
    info.Move = move;
    if (!AskAddInfo || !AskAddInfo(info, names, view))
        return;
    const QString folder = view->FAdapter->GetCurrentPath();
    if (!info.ArchivePath.startsWith(u'/'))
        info.ArchivePath = platform::JoinPath(folder, info.ArchivePath);
    if (LastSelection)
        view->FListView->CopySelection(LastSelection);
    if (view->FChangeNotify)
        view->FChangeNotify->SetActive(false);
    CompressFiles(info, names, folder);
    view->RefreshList(true, false, platform::LastComponent(info.ArchivePath));
    if (view->FChangeNotify)
        view->FChangeNotify->SetActive(true);
}

bool TKRArchiveCommands::CompressFiles(const TKRArcAddInfo& info, const QStringList& sources, const QString& sourceFolder,
                                       const QString& innerFolder, QString* error)
{
    if (info.Format == akNone || Busy())
        return false;
    TKRArchive archive;
    archive.FFileName = info.ArchivePath;
    archive.FExternalProgram = info.ExternalProgram;
    archive.FOptions = (info.Move ? 0x10 : 0) | (info.Recursive ? 0x02 : 0);
    archive.FPassword = info.Password;
    archive.FVolumeSize = info.VolumeSize;
    archive.FLevel = info.Level;
    archive.FSelection = sources;
    archive.FSourceFolder = sourceFolder;
    archive.FTargetFolder = innerFolder;
    // An existing protected ZIP asks for its password only once a run.
    if (archive.FPassword.isEmpty() && info.Format == akZIP && KRFileSys::Exists(info.ArchivePath))
        archive.FPassword = FPasswords.value(info.ArchivePath);
    // The external archivers show no progress of their own here: the window still offers Cancel.
    const bool ok = RunJob(archive, Caption("COMPRESSING", "Adding to the archive..."), [&] { return archive.Compress(); });
    if (info.Format == akZIP && !archive.FPassword.isEmpty())
        FPasswords.insert(info.ArchivePath, archive.FPassword);
    if (error)
        *error = archive.CompressError();
    else if (!ok && !archive.CompressError().isEmpty() && ShowError)
        ShowError(archive.CompressError());
    return ok;
}

namespace {

bool WritableArchive(const QString& path, const std::function<void(const QString&)>& showError)
{
    if (TakesCopiesIn(path))
        return true;
    if (showError)
        showError(LangText(QStringLiteral("ARC_READONLY"), QStringLiteral("Only a ZIP archive can be changed here.")));
    return false;
}

} // namespace

void TKRArchiveCommands::DeleteInArchive(TKorvandelView* view, const QStringList& innerPaths)
{
    TKRArchiveSource* source = view ? view->ArchiveSource() : nullptr;
    if (!source || Busy() || innerPaths.isEmpty() || !WritableArchive(source->GetArchiveName(), ShowError))
        return;
    TKRArchive archive;
    archive.FFileName = source->GetArchiveName();
    archive.FPassword = FPasswords.value(archive.FFileName);
    const bool ok = RunJob(archive, Caption("DELETING", "Deleting..."), [&] { return archive.DeleteEntries(innerPaths); });
    if (!archive.FPassword.isEmpty())
        FPasswords.insert(archive.FFileName, archive.FPassword);
    if (!ok && !archive.CompressError().isEmpty() && ShowError)
        ShowError(archive.CompressError());
    view->FListView->ClearSelection();
    view->RefreshList(true, false);
}

void TKRArchiveCommands::CopyIntoArchive(TKorvandelView* from, TKorvandelView* to)
{
    TKRArchiveSource* source = to ? to->ArchiveSource() : nullptr;
    if (!from || !source || Busy() || from->LocationKind() != lkLocal || !WorkingList
        || !WritableArchive(source->GetArchiveName(), ShowError))
        return;
    if (from->FillWorkingFileList(WorkingList, false, true, false) <= 0)
        return;
    const QStringList names = WorkingList->FileNames();
    TKRArcAddInfo info;
    info.ArchivePath = source->GetArchiveName();
    info.Format = akZIP;
    if (LastSelection)
        from->FListView->CopySelection(LastSelection);
    from->FListView->ClearSelection();
    CompressFiles(info, names, from->FAdapter->GetCurrentPath(), to->FAdapter->GetCurrentPath());
    to->RefreshList(true, false);
}
