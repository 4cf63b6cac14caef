/*
 * Computes or verifies checksums on a worker thread and shows the outcome in a modal dialog. Start
 * prepares the window for one file or many and launches the worker; StartVerify does the same for
 * a check file. Both put a TJob in FJob, shared with the worker, and JobDone turns it into text
 * and rows on the main thread once the thread has finished. A non-null FJob means work is running,
 * and a finished job that is no longer in FJob is ignored. FResults keeps the sums from which
 * CheckFileContent and SaveCheckFile make the check file.
 */
#include "operations/formChecksum.h"

#include "operations/ToolFiles.h"
#include "platform/LazyLibrary.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "shell/Common.h"
#include "shell/LangManager.h"
#include "shell/formMsgBox.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

// What the worker and the window share; the worker fills the results before it ends.
struct TfChecksum::TJob {
    // Written by the window while the worker runs, hence atomic; the plain fields need no lock
    // because the window reads the results only after the thread has finished.
    std::atomic<bool> Stop{false};
    std::vector<TKRChecksumResult> Sums;
    std::vector<TKRVerifyResult> Verified;
    bool Verify = false;
    DWORD Error = ERROR_SUCCESS;
};

TfChecksum::TfChecksum(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fChecksum"));
    setWindowTitle(QStringLiteral("Checksum"));
    resize(560, 160);
    auto* layout = new QVBoxLayout(this);
    eChecksum = new QLineEdit(this);
    eChecksum->setReadOnly(true);
    eChecksum->setFrame(false);
    eChecksum->setAlignment(Qt::AlignCenter);
    eChecksum->setText(QStringLiteral("Calculating..."));
    layout->addWidget(eChecksum);
    lvFiles = new QTreeWidget(this);
    lvFiles->setRootIsDecorated(false);
    lvFiles->setHeaderLabels({QStringLiteral("Filename"), QStringLiteral("Checksum")});
    lvFiles->hide();
    layout->addWidget(lvFiles, 1);
    auto* row = new QHBoxLayout;
    btnCopy = new QPushButton(QStringLiteral("&Copy to Clipboard"), this);
    btnCopy->setEnabled(false);
    btnSave = new QPushButton(QStringLiteral("&Save Check File..."), this);
    btnSave->hide();
    btnVerify = new QPushButton(QStringLiteral("&Verify Listed Files"), this);
    btnVerify->hide();
    row->addStretch(1);
    row->addWidget(btnVerify);
    row->addWidget(btnSave);
    row->addWidget(btnCopy);
    layout->addLayout(row);
    connect(btnCopy, &QPushButton::clicked, this, [this] { CopyTextToClipboard(eChecksum->text()); });
    connect(btnSave, &QPushButton::clicked, this, [this] {
        // The folder's last part becomes the suggested name: /home/u/music gives music plus the
        // kind's extension, while the root / leaves an empty name and falls back to checksums.
        const QString name = FFolder.mid(FFolder.lastIndexOf(u'/') + 1);
        const QString path = QFileDialog::getSaveFileName(
            this, QString(), platform::JoinPath(FFolder, (name.isEmpty() ? QStringLiteral("checksums") : name) + CheckFileExtension(FKind)));
        if (!path.isEmpty())
            SaveCheckFile(path);
    });
    TranslateForm(QStringLiteral("formChecksum"), this);
}

TfChecksum::~TfChecksum()
{
    // done clears FJob, so a job is found here only when the window is destroyed without having
    // been closed through done.
    if (FJob)
        FJob->Stop = true; // the worker keeps its own share and ends after its block
}

int TfChecksum::Execute(const QString& folder, const QStringList& files, int kind)
{
    Start(folder, files, kind);
    return exec();
}

void TfChecksum::Start(const QString& folder, const QStringList& files, int kind)
{
    FFolder = folder;
    FKind = kind;
    setWindowTitle(ChecksumKindName(kind));
    eChecksum->setText(LangText(QStringLiteral("CALCULATING"), QStringLiteral("Calculating...")));
    btnCopy->setEnabled(false);
    const bool many = files.size() > 1;
    lvFiles->setVisible(many);
    btnSave->setVisible(many);
    btnCopy->setVisible(!many);
    if (many)
        resize(width(), 420);
    // Verifying is offered only for a single file whose kind CheckFileKind recognises; it returns
    // a negative value for others.
    btnVerify->setVisible(files.size() == 1 && CheckFileKind(files.first()) >= 0);
    // Start may run again on the same window; without this, each earlier click handler would stay
    // connected and verify its own old file too.
    disconnect(btnVerify, nullptr, this, nullptr);
    if (!files.isEmpty())
        connect(btnVerify, &QPushButton::clicked, this, [this, f = files.first()] { StartVerify(f); });
    if (!CanSum(kind))
        return;
    auto job = std::make_shared<TJob>();
    FJob = job;
    // Qt stacks override cursors, so this one needs exactly one restore: it is done by JobDone or
    // by done, whichever resets FJob.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The lambda owns a share of the job, so the address of Stop stays valid even after the window
    // has dropped its own.
    QThread* t = QThread::create([job, files, kind] { job->Sums = FileChecksums(files, kind, &job->Stop); });
    // The thread has no parent, so closing the window does not destroy it while it runs; it
    // deletes itself once finished.
    connect(t, &QThread::finished, t, &QObject::deleteLater);
    // With this as context the call runs on the window's thread, and is dropped if the window is
    // gone by then.
    connect(t, &QThread::finished, this, [this, job] { JobDone(job); });
    t->start();
}

void TfChecksum::StartVerify(const QString& checkFile)
{
    // A click on Verify while the file's own sum is still being computed does nothing, since FJob
    // holds one job at a time.
    if (FJob)
        return;
    lvFiles->clear();
    lvFiles->setHeaderLabels({QStringLiteral("Filename"), QStringLiteral("Result")});
    lvFiles->show();
    btnSave->hide();
    resize(width(), 420);
    if (!CanSum(CheckFileKind(checkFile)))
        return;
    auto job = std::make_shared<TJob>();
    job->Verify = true;
    FJob = job;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QThread* t = QThread::create([job, checkFile] { job->Verified = VerifyCheckFile(checkFile, -1, &job->Stop, &job->Error); });
    connect(t, &QThread::finished, t, &QObject::deleteLater);
    connect(t, &QThread::finished, this, [this, job] { JobDone(job); });
    t->start();
}

// CRC-32 needs no crypto library, so only the other kinds try to load it. On failure the loader's
// text replaces the Calculating line and the caller starts no worker.
bool TfChecksum::CanSum(int kind)
{
    QString missing;
    if (kind == qckCRC32 || platform::LoadCrypto(&missing))
        return true;
    eChecksum->setText(missing);
    return false;
}

void TfChecksum::JobDone(const std::shared_ptr<TJob>& job)
{
    // A job stopped by done still finishes later; its results must not reach the window, and its
    // cursor has already been restored.
    if (job != FJob)
        return;
    FJob.reset();
    QApplication::restoreOverrideCursor();
    if (job->Verify) {
        // Indexed by the verdict's value, so the order must follow the verdict constants; the mask
        // keeps the index within the four texts.
        static const char* const texts[] = {"OK", "FAILED", "MISSING", "REFUSED"};
        int good = 0;
        for (const TKRVerifyResult& r : job->Verified) {
            auto* item = new QTreeWidgetItem({platform::VisibleName(r.Name), QString::fromLatin1(texts[r.Verdict & 3])});
            if (r.Verdict != qcvOk)
                item->setForeground(1, Qt::red);
            good += r.Verdict == qcvOk;
            lvFiles->addTopLevelItem(item);
        }
        // An error of the whole check replaces the count; otherwise three entries with two good
        // ones read 2 / 3 OK.
        eChecksum->setText(job->Error ? Win32ErrorText(job->Error)
                                      : QStringLiteral("%1 / %2 OK").arg(good).arg(job->Verified.size()));
        return;
    }
    FResults = std::move(job->Sums);
    if (FResults.size() == 1) {
        const TKRChecksumResult& r = FResults.front();
        // An empty Sum marks a file that failed; Copy stays disabled for it.
        if (r.Sum.isEmpty()) {
            eChecksum->setText(LangText(QStringLiteral("ERROR"), QStringLiteral("Error")));
        } else {
            eChecksum->setText(r.Sum);
            btnCopy->setEnabled(true);
            btnCopy->setFocus();
        }
        return;
    }
    int failed = 0;
    for (const TKRChecksumResult& r : FResults) {
        // With FFolder /a, the path /a/b/c.txt is shown as b/c.txt. The added slash keeps
        // /ab/c.txt from matching.
        const QString name = r.Path.startsWith(FFolder + u'/') ? r.Path.mid(FFolder.size() + 1) : r.Path;
        lvFiles->addTopLevelItem(new QTreeWidgetItem(
            {platform::VisibleName(name), r.Sum.isEmpty() ? LangText(QStringLiteral("ERROR"), QStringLiteral("Error")) : r.Sum}));
        failed += r.Sum.isEmpty();
    }
    // Only the sums that succeeded are counted: five files with one failure show 4.
    eChecksum->setText(QStringLiteral("%1: %2").arg(ChecksumKindName(FKind)).arg(FResults.size() - size_t(failed)));
    btnSave->setEnabled(failed < int(FResults.size()));
}

// Files without a sum are passed over uncounted; *skipped counts only files that have a sum but
// whose name gave an empty line.
QByteArray TfChecksum::CheckFileContent(int* skipped) const
{
    QByteArray content;
    int left = 0;
    for (const TKRChecksumResult& r : FResults) {
        if (r.Sum.isEmpty())
            continue;
        const QString name = r.Path.startsWith(FFolder + u'/') ? r.Path.mid(FFolder.size() + 1) : r.Path;
        const QByteArray line = CheckFileLine(FKind, name, r.Sum);
        left += line.isEmpty();
        content += line;
    }
    if (skipped)
        *skipped = left;
    return content;
}

bool TfChecksum::SaveCheckFile(const QString& path)
{
    const QByteArray content = CheckFileContent();
    KRTools::TWriteFile out;
    DWORD e = out.Create(path, true);
    if (!e && !KRTools::WriteFull(out.Fd, content.constData(), size_t(content.size())))
        e = ErrnoToWin32(errno);
    // Close runs whatever happened before, but its error counts only when creating and writing
    // succeeded, so the first failure is the one reported.
    if (const DWORD c = out.Close(); !e)
        e = c;
    if (e)
        ShowMsgBox(windowTitle(), QString(), Win32ErrorText(e), MB_OK | MB_ICONERROR);
    return e == ERROR_SUCCESS;
}

void TfChecksum::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Stops the worker without waiting for it. Resetting FJob is what makes JobDone turn the late
// result away.
void TfChecksum::done(int r)
{
    if (FJob) {
        FJob->Stop = true;
        FJob.reset(); // a late end no longer reaches the window
        QApplication::restoreOverrideCursor();
    }
    QDialog::done(r);
}
