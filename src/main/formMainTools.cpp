// The tool commands of the main window: split and join, compare folders, checksums, disk
// clean-up, the update check and the web pages.
#include "main/formMain.h"

#include "controls/KRFileListView.h"
#include "main/formMainFileOps.h"
#include "network/UpdateChecker.h"
#include "operations/CleanUp.h"
#include "operations/KRFileSplitter.h"
#include "operations/formCleanup.h"
#include "operations/formChecksum.h"
#include "operations/formCompareFolder.h"
#include "operations/formFileJoin.h"
#include "operations/formFileSplit.h"
#include "platform/NameCodec.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/CommonText.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"
#include "shell/KRLabel.h"
#include "shell/formMsgBox.h"
#include "shell/formProgress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <memory>
#include <utility>

#ifndef KORV_BUILD_STAMP
// Used only when the build defines no stamp; CheckForUpdate passes it to the checker as
// FBuildStamp.
#define KORV_BUILD_STAMP "000000000000"
#endif

namespace {

// The focused item of a pane when it is a file: its full path.
QString FocusedFile(TKorvandelView* v)
{
    // An empty result also covers a missing pane, no focused item and a focused folder, so callers
    // need only test for an empty path.
    if (!v || !v->FListView)
        return {};
    const TKRFileItem* item = v->FListView->GetItemFocused();
    if (!item || item->Kind != fkFile)
        return {};
    return platform::JoinPath(v->FAdapter->GetCurrentPath(), item->GetFileName());
}

} // namespace

// Runs s on a worker thread and holds the caller in a local event loop until it ends, so s may
// live on the caller's stack. FSplitBase picks the job: empty joins, anything else splits to that
// base name. The result is true only for ERROR_SUCCESS; the reason for a failure stays in
// s.LastError and s.Check for the caller to report.
bool TfMain::RunSplitterJob(TKRFileSplitter& s, const QString& caption)
{
    // Progress goes to the window queued; the worker never waits for painting.  The window is
    // modal to this one, which so takes no input while the job runs yet draws as it is (disabled,
    // its bars and buttons would be drawn greyed the whole time).
    QPointer<TfProgress> progress = new TfProgress(this);
    progress->setWindowModality(Qt::WindowModal);
    // Closing the window must not delete it, because it is deleted by hand after the worker has
    // ended.
    progress->setAttribute(Qt::WA_DeleteOnClose, false);
    progress->setWindowTitle(caption);
    for (TKRLabel* l : {progress->lFrom, progress->lTo, progress->lRemaining, progress->lFileName, progress->lCount})
        l->setText(QString());
    // The window and FToolCancel below share this one flag, which lives inside s.
    progress->FCancelFlag = &s.Aborted;
    // The bar counts thousandths of the total, since a byte count may not fit the int it takes.
    progress->ProgressBar1->setMaximum(1000);
    // Text and value are captured by copy because the queued call runs later, when the caller's
    // arguments may be gone.
    s.OnProgress = [progress](TKRFileSplitter*, int kind, const QString& text, std::int64_t value) {
        QMetaObject::invokeMethod(progress, [progress, kind, text, value] {
            if (!progress)
                return;
            TfProgress& w = *progress;
            switch (kind) {
            // A new total or count starts its own tally again from zero.
            case spTotal: w.FTotalBytes = std::uint64_t(value); w.FDoneBytes = 0; break;
            case spCount: w.FFileCount = int(value); w.FFileIndex = 0; break;
            case spItemStart:
                // Counted up before it is shown, so the first of three items reads (1/3).
                ++w.FFileIndex;
                w.lFileName->setText(platform::VisibleName(text.mid(text.lastIndexOf(u'/') + 1)));
                w.lCount->setText(QStringLiteral("(%1/%2)").arg(w.FFileIndex).arg(w.FFileCount));
                break;
            case spBytes:
                // The value is the number of bytes added since the last report, not a running
                // total.
                w.FDoneBytes += std::uint64_t(value);
                // Multiplying first keeps the integer division from giving 0 until the end: 3000
                // of 12000 bytes sets the bar to 250. A total of 0 leaves it at 0 instead of
                // dividing by it.
                w.ProgressBar1->setValue(w.FTotalBytes ? int(w.FDoneBytes * 1000 / w.FTotalBytes) : 0);
                // The minimum keeps the unsigned subtraction from wrapping: 1010 bytes done of
                // 1000 shows 0 left, not a huge number.
                w.lRemaining->setText(ByteSizeToStr(w.FTotalBytes - std::min(w.FTotalBytes, w.FDoneBytes)));
                break;
            default: break;
            }
        }, Qt::QueuedConnection);
    };
    progress->move(geometry().center() - progress->rect().center());
    progress->show();
    FToolCancel = &s.Aborted;
    // The base name is copied into the thread, while s is used by reference; that holds because
    // this method does not return before the worker has ended.
    QThread* worker = QThread::create([&s, split = FSplitBase] {
        if (split.isEmpty())
            s.JoinFiles();
        else
            s.Split(split);
    });
    QEventLoop loop;
    // Connected before the start so that the finish cannot be missed. If it falls between the test
    // below and exec, the quit is already posted to the loop and ends it at once.
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    if (!worker->isFinished())
        loop.exec();
    // The finished signal comes just before the thread really ends, and a QThread must not be
    // deleted while it runs.
    worker->wait();
    delete worker;
    // The flag belongs to s, which the caller soon destroys, so no pointer to it may stay behind.
    FToolCancel = nullptr;
    // The event loop ran in between, so the window may already be gone. Deleting it here also
    // drops progress calls still queued for it.
    if (progress) {
        progress->CloseProgress();
        delete progress.data();
    }
    if (GlobalSetting && GlobalSetting->CompleteSound && FFileOps && FFileOps->PlaySound) {
        const QString wav = FProgramDir + QStringLiteral("/complete.wav");
        if (platform::IsFile(wav))
            FFileOps->PlaySound(wav);
    }
    return s.LastError == ERROR_SUCCESS;
}

// Splits the focused file of a local pane. Everything is asked before the job starts: the target
// folder and piece size through the dialog, then leave to replace pieces that exist already.
void TfMain::miSplitFileClick()
{
    TKorvandelView* v = FActiveView;
    if (!v || v->LocationKind() != lkLocal)
        return;
    const QString file = FocusedFile(v);
    if (file.isEmpty())
        return;
    TfFileSplit dlg(this);
    // The fields are filled before Prepare, which comes last before the dialog is shown.
    dlg.ePath->setText(v->FAdapter->GetCurrentPath());
    dlg.FilePath = file;
    dlg.FileSize = quaneShell::GetFileSize(file);
    dlg.Prepare();
    // AskSplit, when set, answers in place of the dialog. Both branches are true for a refusal,
    // which ends the command.
    if (AskSplit ? !AskSplit(dlg) : dlg.exec() != QDialog::Accepted)
        return;
    const std::int64_t pieceSize = ParseSizeText(dlg.cbSplitSize->currentText());
    if (pieceSize <= 0)
        return; // a size text that is no number starts no split
    QString name = file.mid(file.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last extension goes: "film.tar.gz" gives "film.tar". A name whose only dot comes
    // first, such as ".profile", stays whole instead of becoming empty.
    if (dot > 0)
        name.truncate(dot);
    const QString base = platform::JoinPath(dlg.ePath->text(), name);
    TKRFileSplitter s;
    s.FileName = file;
    s.PieceSize = std::uint64_t(pieceSize);
    // Must use the same base, file size and piece size as the job, or the question would be about
    // other files than those written.
    const QStringList existing = ExistingSplitOutputs(base, dlg.FileSize, s.PieceSize);
    if (!existing.isEmpty()) {
        const QString text = LangFormat(LangText(QStringLiteral("MSG_SPLIT_OVERWRITE"),
                                                 QStringLiteral("%d of the files to write exist already, the first is \"%s\".\n"
                                                                "Do you want to replace them?")),
                                        existing.size(), platform::VisibleName(existing.first()));
        if (!AskToolYesNo(LangText(QStringLiteral("FILESPLIT"), QStringLiteral("Split File")), text))
            return;
        s.Overwrite = true;
    }
    // Set just for this job and cleared after it; a base left here would turn the next join into a
    // split.
    FSplitBase = base;
    RunSplitterJob(s, LangText(QStringLiteral("SPLITTING"), QStringLiteral("Splitting a file...")));
    FSplitBase.clear();
    // A cancelled job ends without a message, as the user already knows.
    if (s.LastError && s.LastError != ERROR_CANCELLED)
        ShowToolMessage(LangText(QStringLiteral("FILESPLIT"), QStringLiteral("Split File")), Win32ErrorText(s.LastError), true);
    // Refreshed after a failed or cancelled job too, since the folder may have changed.
    v->RefreshList(true, true);
}

// Joins the pane's working files into one. RunSplitterJob takes the join branch because FSplitBase
// is empty here, and s.Check then tells a failed comparison with the info file from other errors.
void TfMain::miJoinFileClick()
{
    TKorvandelView* v = FActiveView;
    if (!v || v->LocationKind() != lkLocal || !FWorkingList)
        return;
    if (v->FillWorkingFileList(FWorkingList.get(), false, false, false) <= 0)
        return;
    const QStringList files = FWorkingList->FileNames();
    TfFileJoin dlg(this);
    dlg.eFileName->setText(ProposeJoinName(files.first()));
    dlg.SetFiles(files);
    if (AskJoin ? !AskJoin(dlg) : dlg.exec() != QDialog::Accepted)
        return;
    // The selection is saved before it is cleared, so that it is not lost.
    if (FLastSelection)
        v->FListView->CopySelection(FLastSelection.get());
    v->FListView->ClearSelection();
    QString target = dlg.eFileName->text();
    // A bare name lands in the pane's folder; a full path is taken as it stands.
    if (!target.startsWith(u'/'))
        target = platform::JoinPath(v->FAdapter->GetCurrentPath(), target);
    TKRFileSplitter s;
    s.FileName = target;
    s.TextMode = dlg.chkIsText->isChecked();
    // The list is read back from the dialog, which has the last word on it, not from the pane.
    s.FileList = dlg.Files();
    if (!s.FileList.isEmpty() && !s.TextMode) {
        // The pieces' info file, when they have one, is what the result must match.
        const QString first = s.FileList.first();
        // For pieces starting with "/a/film.001" this looks for "/a/film.crc".
        const QString info = first.left(first.lastIndexOf(u'.')) + QStringLiteral(".crc");
        // The dot must be in the file name: for "/my.dir/film" the last dot is in the folder, and
        // the cut would wrongly give "/my.crc".
        if (first.lastIndexOf(u'.') > first.lastIndexOf(u'/') && platform::IsFile(info))
            s.InfoFile = info;
    }
    RunSplitterJob(s, LangText(QStringLiteral("JOINING"), QStringLiteral("Joining files...")));
    const QString caption = LangText(QStringLiteral("FILEJOIN"), QStringLiteral("Join Files"));
    if (s.LastError == ERROR_SUCCESS) {
        // A join without an info file to compare with succeeds silently; only a real match is
        // announced.
        if (s.Check == qjcMatch)
            ShowToolMessage(caption, LangText(QStringLiteral("MSG_JOIN_VERIFIED"),
                                              QStringLiteral("The joined file matches the size and CRC-32 of its info file.")), false);
    } else if (s.LastError != ERROR_CANCELLED) {
        QString text;
        // A mismatch says more than the error code, so it is tested first and the system's text is
        // the fallback.
        if (s.Check == qjcSizeMismatch)
            text = LangText(QStringLiteral("MSG_JOIN_SIZE"), QStringLiteral("The pieces do not give the size of the original file: a piece is missing or short."));
        else if (s.Check == qjcCrcMismatch)
            text = LangText(QStringLiteral("MSG_JOIN_CRC"), QStringLiteral("The joined data does not match the CRC-32 of the info file: a piece is damaged."));
        else
            text = Win32ErrorText(s.LastError);
        ShowToolMessage(caption, text + u'\n' + LangText(QStringLiteral("MSG_JOIN_NOTKEPT"), QStringLiteral("No joined file was kept.")), true);
    }
    v->RefreshList(true, true);
}

// Compares the folders of the two panes, whichever is active, and needs both to be local.
void TfMain::miCompareFolderClick()
{
    if (!FViews[0] || !FViews[1] || FViews[0]->LocationKind() != lkLocal || FViews[1]->LocationKind() != lkLocal)
        return;
    TfCompareFolder dlg(this);
    dlg.SetFolders(FViews[0]->FAdapter->GetCurrentPath(), FViews[1]->FAdapter->GetCurrentPath());
    // The dialog lives on this stack, so ShowToolDialog must be finished with it when it returns.
    if (ShowToolDialog)
        ShowToolDialog(&dlg);
    else
        dlg.exec();
}

// Takes the selected files, or the focused file when nothing is selected, and hands them with kind
// to the checksum dialog.
void TfMain::ChecksumClick(int kind)
{
    TKorvandelView* v = FActiveView;
    // Entries inside an archive have no file of their own to read: the command works on local
    // panes only.
    if (!v || v->LocationKind() != lkLocal || !FWorkingList)
        return;
    QStringList files;
    if (v->FListView->GetSelCount() > 0) {
        v->FillWorkingFileList(FWorkingList.get(), false, false, true);
        // Selected folders are left out, and so are entries without an item.
        for (const TKRWorkingFile& f : FWorkingList->Files)
            if (f.Item && f.Item->Kind == fkFile)
                files << f.Name;
    } else {
        const QString focused = FocusedFile(v);
        if (!focused.isEmpty())
            files << focused;
    }
    // A selection of folders alone ends here; it does not fall back to the focused file.
    if (files.isEmpty())
        return;
    TfChecksum dlg(this);
    dlg.Start(v->FAdapter->GetCurrentPath(), files, kind);
    if (ShowToolDialog)
        ShowToolDialog(&dlg);
    else
        dlg.exec();
}

// Opens the clean-up dialog and lends it DeleteEntries, so the dialog deletes through FFileOps
// without knowing the panes.
void TfMain::miCleanupDiskClick()
{
    TKorvandelView* v = LocalViewForOperations();
    if (!v || !FFileOps)
        return;
    TfCleanup dlg(this);
    dlg.DeleteEntries = [this, v](const QStringList& entries, const TfCleanup::TAfterFile& afterFile,
                                  const TfCleanup::TDone& done) {
        // Through the file operations with their progress; the dialog has asked its question,
        // and what cannot go is passed over without a box or a question: the dialog lists it.
        auto ask = std::exchange(FFileOps->AskDelete, [](int, const QString&, int&) { return true; });
        const bool started = FFileOps->DeleteFiles(
            v->FIndex, &entries, 1, fofNoAttrConfirm | fofNoContinueAsk | fofNoErrorBox, false,
            [afterFile](TKRFileOperation*, const QString& src, const QString&) { afterFile(src); }, done);
        // The confirming answer holds for this one call; left in place, later deletions would go
        // ahead unasked.
        FFileOps->AskDelete = std::move(ask);
        return started;
    };
    if (ShowToolDialog)
        ShowToolDialog(&dlg);
    else
        dlg.exec();
}

// Asks the set address for an update and returns at once; the answer arrives through the
// callbacks. A silent check shows no message, whatever happens.
void TfMain::CheckForUpdate(bool silent)
{
    if (!GlobalSetting)
        return;
    const QString caption = LangText(QStringLiteral("UPDATE"), QStringLiteral("Update"));
    const QString address = GlobalSetting->UpdateUrl.trimmed();
    if (address.isEmpty()) {
        if (!silent)
            ShowToolMessage(caption, LangText(QStringLiteral("UPDATE_NOADDRESS"),
                                              QStringLiteral("No update address is set (\"updateurl\" in korvandel.ini): nothing was asked.")),
                            false);
        return;
    }
    // The window is the checker's parent, which keeps it alive after this method returns.
    auto* checker = new TKRUpdateChecker(FProgramDir, this);
    checker->FBuildStamp = QStringLiteral(KORV_BUILD_STAMP);
    checker->FUrl = address;
    checker->FSilent = silent;
    // Both callbacks outlive this call, so the flag they share is on the heap. The answer has to
    // come before OnFinished, or the user would be told there was none.
    auto answered = std::make_shared<bool>(false);
    checker->OnUpdateChecked = [this, silent, answered](TKRUpdateChecker*, bool available, const QString&, const QString&, const QString&) {
        *answered = true;
        UpdateCheckDone(silent, available);
    };
    // A check asked for by the user always ends in a word, also when no answer came.
    checker->OnFinished = [this, silent, answered, address, caption](TKRUpdateChecker*) {
        if (!silent && !*answered)
            ShowToolMessage(caption, LangFormat(LangText(QStringLiteral("UPDATE_UNREACHABLE"),
                                                         QStringLiteral("The update address gave no update information: %s")),
                                                MarkupEscape(address)),
                            true);
    };
    // Started last, when the address and both callbacks are in place.
    checker->Start();
}

// A silent check only reveals the update item; one the user asked for gets a message or the offer
// to open the site.
void TfMain::UpdateCheckDone(bool silent, bool updateAvailable)
{
    if (silent) {
        if (updateAvailable && tbNewUpdateAvailable)
            tbNewUpdateAvailable->show(); // the menu bar gives it its place
        return;
    }
    const QString caption = LangText(QStringLiteral("UPDATE"), QStringLiteral("Update"));
    if (updateAvailable) {
        if (AskToolYesNo(caption, LangText(QStringLiteral("UPDATE_NEWUPDATE"),
                                           QStringLiteral("There is a new update for this application.\nDo you want to go to download?"))))
            OpenWebPage(QStringLiteral("/"));
    } else {
        ShowToolMessage(caption, LangText(QStringLiteral("UPDATE_NOUPDATE"), QStringLiteral("This application is up-to-date.")), false);
    }
}

void TfMain::OpenWebPage(const QString& path)
{
    if (!GlobalSetting)
        return;
    QString site = GlobalSetting->WebSite.trimmed();
    // Paths passed in start with a slash, so trailing ones are cut to avoid doubling it. A setting
    // made of slashes alone becomes empty and counts as not set.
    while (site.endsWith(u'/'))
        site.chop(1);
    const QString caption = LangText(QStringLiteral("HELP"), QStringLiteral("Help"));
    if (site.isEmpty()) {
        ShowToolMessage(caption, LangText(QStringLiteral("MSG_NOWEBSITE"),
                                          QStringLiteral("No web site is set (\"website\" in korvandel.ini): there is no page to open.")),
                        false);
        return;
    }
    // QUrl lowers the scheme, so "HTTPS" passes the test below, while a bare host name has no
    // scheme and is refused.
    const QUrl url(site + path);
    // Only web pages: the setting cannot make this start a program or open a local file.
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http")) {
        ShowToolMessage(caption, LangFormat(LangText(QStringLiteral("MSG_BADWEBSITE"),
                                                     QStringLiteral("The web site setting is no http or https address: %s")),
                                            MarkupEscape(site)),
                        true);
        return;
    }
    if (!quaneShell::ExecuteFile(url.toString(), QStringList(), QString(), false))
        ShowToolMessage(caption, CannotOpenText(url.toString()),
                        true);
}

// AskYesNoHook answers in place of the box when set. Any result but IDYES counts as no.
bool TfMain::AskToolYesNo(const QString& caption, const QString& text)
{
    if (AskYesNoHook)
        return AskYesNoHook(caption, text);
    return ShowMsgBox(caption, QString(), text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// The error flag only picks the icon, so ToolMessageHook is not told of it.
void TfMain::ShowToolMessage(const QString& caption, const QString& text, bool error)
{
    if (ToolMessageHook) {
        ToolMessageHook(caption, text);
        return;
    }
    ShowMsgBox(caption, QString(), text, MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}
