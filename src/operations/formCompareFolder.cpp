/*
 * Compares two folders on a detached thread and lists the rows by result. btnOkClick shares a TJob
 * with the thread, FPoll reads its progress on the main thread, and JobDone takes over the rows
 * once Finished is set. FRows is the one source for the list, the summary and the saved report, so
 * sorting it changes the order in the report too. Stop lets the job end through JobDone, whereas
 * closing drops it at once and loses its rows. SetFolders has to come before a comparison.
 */
#include "operations/formCompareFolder.h"

#include "platform/NameCodec.h"
#include "operations/ToolFiles.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"
#include "shell/KRLabel.h"
#include "shell/MarkupText.h"
#include "shell/formMsgBox.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

// The four counts stand in the order identical, different, left only, right only, the same order
// as the colours in FillList: {5, 1, 0, 2} reads five identical, one different, none only left and
// two only right.
QString CompareSummaryText(const std::array<int, 4>& n)
{
    return LangFormat(LangText(QStringLiteral("FOLDERCOMPARE_RESULT"),
                               QStringLiteral("<c666666>Identical: <b>%d</b></c>, <cFF0000>Different: <b>%d</b></c>, "
                                              "<c008000>Only in left: <b>%d</b></c>, <c0000FF>Only in right: <b>%d</b></c>")),
                      n[0], n[1], n[2], n[3]);
}

QString CompareResultText(const std::vector<TKRCompareRow>& rows, const std::vector<TKRCompareUnread>& unread,
                          const QString& left, const QString& right)
{
    QStringList lines{CompareSummaryText(CompareCounts(rows))};
    for (const TKRCompareUnread& u : unread) {
        // Joined without adding a slash, so the name must bring its own: /a and /sub give /a/sub.
        const QString path = (u.Right ? right : left) + u.Name;
        lines << LangFormat(u.Right ? LangText(QStringLiteral("FOLDERCOMPARE_UNREAD_RIGHT"),
                                               QStringLiteral("<cFF0000>Not read on the right: \"%s\": %s</c>"))
                                    : LangText(QStringLiteral("FOLDERCOMPARE_UNREAD_LEFT"),
                                               QStringLiteral("<cFF0000>Not read on the left: \"%s\": %s</c>")),
                            MarkupEscape(platform::VisibleName(path)), MarkupEscape(QString::fromLocal8Bit(std::strerror(u.Error))));
    }
    return lines.join(u'\n');
}

// The sorts are stable, so rows that compare equal keep the order of the previous sort: sorting by
// column 1 and then 3 leaves equal right names ordered by the left. Any other column leaves the
// rows as they are.
void SortCompareRows(std::vector<TKRCompareRow>& rows, int column)
{
    auto cmp = [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b); };
    if (column == 1)
        std::stable_sort(rows.begin(), rows.end(), [&](const TKRCompareRow& a, const TKRCompareRow& b) { return cmp(a.Left, b.Left) < 0; });
    else if (column == 3)
        std::stable_sort(rows.begin(), rows.end(), [&](const TKRCompareRow& a, const TKRCompareRow& b) { return cmp(a.Right, b.Right) < 0; });
    else if (column == 2)
        std::stable_sort(rows.begin(), rows.end(), [&](const TKRCompareRow& a, const TKRCompareRow& b) {
            // Groups by result first, then by left name within each group.
            return a.Code != b.Code ? a.Code < b.Code : cmp(a.Left, b.Left) < 0;
        });
}

// What the worker and the window share; the worker writes Rows before Done.
struct TfCompareFolder::TJob {
    // Set by the window and read by the worker, which is given only its address.
    std::atomic<bool> Stop{false};
    // Total starts at 1, so the bar shows 0 before the first progress report.
    std::atomic<int> Done{0}, Total{1};
    std::atomic<bool> Finished{false};
    std::vector<TKRCompareRow> Rows;
    std::vector<TKRCompareUnread> Unread;
};

TfCompareFolder::TfCompareFolder(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fCompareFolder"));
    setWindowTitle(QStringLiteral("Compare Folders"));
    setSizeGripEnabled(true);
    resize(760, 520);
    auto* layout = new QVBoxLayout(this);
    lResult = NewDialogLabel(this);
    layout->addWidget(lResult);
    lvList = new QTreeWidget(this);
    lvList->setRootIsDecorated(false);
    lvList->setColumnCount(4);
    lvList->setHeaderLabels({QString(), QString(), QStringLiteral("Result"), QString()});
    lvList->header()->setSectionsClickable(true);
    // FitColumns sets the widths itself, which a stretched last section would override.
    lvList->header()->setStretchLastSection(false);
    lvList->viewport()->installEventFilter(this);
    lvList->setColumnWidth(0, 30);
    lvList->setColumnWidth(2, 80);
    layout->addWidget(lvList, 1);
    chkRecursive = new QCheckBox(QStringLiteral("Include Subfolders(&R)"), this);
    chkCompareContents = new QCheckBox(QStringLiteral("&Compare Files Contents - If you uncheck this, compare only file time"), this);
    chkCompareContents->setChecked(true);
    layout->addWidget(chkRecursive);
    layout->addWidget(chkCompareContents);
    ProgressBar = new QProgressBar(this);
    ProgressBar->hide();
    layout->addWidget(ProgressBar);
    auto* row = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("Compare"), this);
    btnStop = new QPushButton(QStringLiteral("Stop"), this);
    btnStop->hide();
    btnSave = new QPushButton(QStringLiteral("Save"), this);
    btnSave->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("Close"), this);
    row->addWidget(btnOk);
    row->addWidget(btnStop);
    row->addStretch(1);
    row->addWidget(btnSave);
    row->addWidget(btnCancel);
    layout->addLayout(row);
    FPoll = new QTimer(this);
    FPoll->setInterval(100);
    // The worker knows nothing of the window, so the window asks it ten times a second.
    connect(FPoll, &QTimer::timeout, this, [this] {
        if (!FJob)
            return;
        // 30 of 120 gives 25. The lower bound of 1 avoids a division by zero when there is nothing
        // to compare.
        ProgressBar->setValue(FJob->Done * 100 / std::max(1, int(FJob->Total)));
        // Must come last in the handler, because JobDone resets FJob.
        if (FJob->Finished)
            JobDone();
    });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSave, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QString(), QStringLiteral("compare result.html"),
                                                          QStringLiteral("*.html"));
        if (!path.isEmpty())
            SaveReport(path);
    });
    connect(lvList->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (Running() || column == 0)
            return;
        // Reorders FRows itself and rebuilds the list from it; the items have no order of their
        // own.
        SortCompareRows(FRows, column);
        FillList();
    });
    TranslateForm(QStringLiteral("formCompareFolder"), this);
}

TfCompareFolder::~TfCompareFolder()
{
    // The worker holds its own share of the job and ends after its current row, or whenever
    // a folder that hangs answers: nothing waits for it.
    if (FJob)
        FJob->Stop = true;
}

void TfCompareFolder::SetFolders(const QString& left, const QString& right)
{
    auto strip = [](QString s) {
        // /a/ becomes /a, while the root / is kept, since removing its only character would leave
        // an empty path.
        if (s.size() > 1 && s.endsWith(u'/'))
            s.chop(1);
        return s;
    };
    FLeft = strip(left);
    FRight = strip(right);
    lvList->headerItem()->setText(1, platform::VisibleName(FLeft));
    lvList->headerItem()->setText(3, platform::VisibleName(FRight));
}

int TfCompareFolder::Execute(const QString& left, const QString& right)
{
    SetFolders(left, right);
    return exec();
}

void TfCompareFolder::btnOkClick()
{
    // One comparison at a time; a stopped job still blocks a new one until JobDone has cleared it.
    if (FJob)
        return;
    btnOk->hide();
    btnStop->show();
    ProgressBar->setValue(0);
    ProgressBar->show();
    auto job = std::make_shared<TJob>();
    FJob = job;
    // Copied so that the thread uses no member of the dialog, which may be destroyed while the
    // thread still runs.
    const QString left = FLeft, right = FRight;
    const bool recursive = chkRecursive->isChecked(), contents = chkCompareContents->isChecked();
    // A thread of its own, left to end by itself when the window goes: a folder on a dead
    // mount may keep it for good.
    std::thread([job, left, right, recursive, contents] {
        // The progress callback refers to the thread's own job pointer, which lives as long as
        // this call.
        job->Rows = CompareFolders(left, right, recursive, contents, &job->Stop, [&job](int done, int total) {
            job->Done = done;
            job->Total = total;
        }, &job->Unread);
        // Stored last: a window that sees Finished true is then sure to see the complete Rows and
        // Unread.
        job->Finished = true;
    }).detach();
    FPoll->start();
}

void TfCompareFolder::btnStopClick()
{
    // Only asks. The poll goes on, and JobDone shows whatever rows the comparison returned and
    // brings the Compare button back.
    if (FJob)
        FJob->Stop = true;
}

// Runs on the main thread from the poll, with FJob set and Finished true, so the worker no longer
// writes to what is moved out here.
void TfCompareFolder::JobDone()
{
    FPoll->stop();
    std::vector<TKRCompareRow> rows = std::move(FJob->Rows); // written before Finished
    const std::vector<TKRCompareUnread> unread = std::move(FJob->Unread);
    // Allows the next comparison; the rows were moved out above, as this may free the job.
    FJob.reset();
    // Two empty folders change nothing; otherwise the new rows replace the old ones.
    const bool found = !rows.empty();
    // Without rows the earlier list stays on screen and can still be saved.
    if (found) {
        FRows = std::move(rows);
        FillList();
        btnSave->setEnabled(true);
    }
    // A side that could not be read is named below the counts: its rows tell only half.
    if (found || !unread.empty())
        lResult->setText(CompareResultText(FRows, unread, FLeft, FRight));
    ProgressBar->hide();
    btnStop->hide();
    btnOk->show();
}

// Shares the width left by columns 0 and 2 between the two name columns. A viewport 740 wide with
// a result column of 80 gives (740 - 80 - 30) / 2 = 315 each, the 30 being column 0.
void TfCompareFolder::FitColumns()
{
    // A result column dragged almost shut is opened to its starting width again at the next
    // resize.
    if (lvList->columnWidth(2) < 30)
        lvList->setColumnWidth(2, 80);
    const int half = std::max(0, lvList->viewport()->width() - lvList->columnWidth(2) - 30) / 2;
    lvList->setColumnWidth(1, half);
    lvList->setColumnWidth(3, half);
}

bool TfCompareFolder::eventFilter(QObject* o, QEvent* e)
{
    // The viewport's size is watched, not the dialog's, because it also changes when a scroll bar
    // comes or goes.
    if (o == lvList->viewport() && e->type() == QEvent::Resize)
        FitColumns();
    return QDialog::eventFilter(o, e);
}

void TfCompareFolder::FillList()
{
    // Indexed by the row's code; the mask keeps the index within the four colours.
    static const QColor colours[4] = {QColor(0x66, 0x66, 0x66), QColor(0xFF, 0, 0), QColor(0, 0x80, 0), QColor(0, 0, 0xFF)};
    lvList->clear();
    QList<QTreeWidgetItem*> items;
    for (const TKRCompareRow& r : FRows) {
        auto* item = new QTreeWidgetItem({QString(), platform::VisibleName(r.Left), CompareMarker(r.Code), platform::VisibleName(r.Right)});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(2, Qt::AlignCenter);
        for (int c = 0; c < 4; ++c)
            item->setForeground(c, colours[r.Code & 3]);
        items << item;
    }
    // Added in one call, so the view is updated once and not for each row.
    lvList->addTopLevelItems(items);
}

bool TfCompareFolder::SaveReport(const QString& path)
{
    const QByteArray html = CompareReportHtml(FLeft, FRight, FRows);
    KRTools::TWriteFile out;
    DWORD e = out.Create(path, true);
    // errno is read straight after the failed write, before another call can change it.
    if (!e && !KRTools::WriteFull(out.Fd, html.constData(), size_t(html.size())))
        e = ErrnoToWin32(errno);
    // The file is closed in every case; a failure to close counts only if nothing failed earlier.
    if (const DWORD c = out.Close(); !e)
        e = c;
    if (e) {
        ShowMsgBox(windowTitle(), QString(), Win32ErrorText(e), MB_OK | MB_ICONERROR);
        return false;
    }
    // Opens the report just written; whether that works does not affect the result, which tells
    // only of the saving.
    quaneShell::ExecuteFile(path, QStringList(), QString(), false);
    return true;
}

void TfCompareFolder::reject()
{
    if (FJob) {
        // Closed at once: the worker stops by itself, after its current row or read.
        FJob->Stop = true;
        // Only the window's share goes; the thread keeps the job alive until it ends, and nobody
        // reads its rows.
        FJob.reset();
        // The buttons and bar are put back too, so the dialog is ready if it is shown again.
        FPoll->stop();
        ProgressBar->hide();
        btnStop->hide();
        btnOk->show();
    }
    QDialog::reject();
}
