/*
 * Collects what the user ticked for deletion and hands it to the owner's DeleteEntries, which
 * reports back through callbacks. btnSearchClick fills lvResult from a worker thread while a
 * nested event loop keeps the dialog alive. btnOkClick confirms, gathers the paths with
 * SelectedEntries and starts the delete; CleanupAfterFile then drops rows as files go, and
 * OperationDone finishes the trash and lists what is left. FSearching and FDeleting belong to the
 * main thread and decide whether reject may close the dialog. List items carry the real path in
 * Qt::UserRole, because their visible text may differ from it.
 */
#include "operations/formCleanup.h"

#include "archive/EditedCopies.h"
#include "operations/CleanUp.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"
#include "shell/formMsgBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cerrno>
#include <mutex>
#include <utility>
#include <sys/stat.h>

QStringList TfCleanup::LocationPaths() const
{
    QStringList out;
    for (int i = 0; i < lbLocation->count(); ++i) {
        const QListWidgetItem* item = lbLocation->item(i);
        // Folders added with Add carry their path as item data; the home folder put in by the
        // constructor has none, so its text is the path.
        const QVariant path = item->data(Qt::UserRole);
        out << (path.isValid() ? path.toString() : item->text());
    }
    return out;
}

TfCleanup::TfCleanup(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fCleanup"));
    setWindowTitle(QStringLiteral("Disk Clean-Up"));
    resize(554, 507);
    auto* layout = new QVBoxLayout(this);
    auto place = [](int p) { return CleanupPlaceFolders(p).join(QStringLiteral("\n")); };
    chkTemp = new QCheckBox(QStringLiteral("Korvandel's &Temporary Files"), this);
    // The three fixed places start ticked; the user-defined files stay unticked and must be
    // chosen.
    chkTemp->setChecked(true);
    chkTemp->setToolTip(place(qcpAppTemp));
    chkThumbnails = new QCheckBox(QStringLiteral("T&humbnail Cache"), this);
    chkThumbnails->setChecked(true);
    chkThumbnails->setToolTip(place(qcpThumbnails));
    chkRecycleBin = new QCheckBox(QStringLiteral("Empty T&rash"), this);
    chkRecycleBin->setChecked(true);
    chkRecycleBin->setToolTip(place(qcpTrash));
    chkUserDefined = new QCheckBox(QStringLiteral("&User Defined Files"), this);
    for (QCheckBox* c : {chkTemp, chkThumbnails, chkRecycleBin, chkUserDefined})
        layout->addWidget(c);

    auto* group = new QGroupBox(this);
    auto* grid = new QGridLayout(group);
    lbLocation = new QListWidget(group);
    grid->addWidget(NewBuddyLabel(QStringLiteral("&Location to Search"), lbLocation, group), 0, 0);
    lbLocation->addItem(platform::HomeFolder()); // the user's own files; never the whole file system
    grid->addWidget(lbLocation, 1, 0, 2, 1);
    btnAdd = new QPushButton(QStringLiteral("&Add"), group);
    btnDelete = new QPushButton(QStringLiteral("&Delete"), group);
    grid->addWidget(btnAdd, 1, 1);
    grid->addWidget(btnDelete, 2, 1);
    cbExtensions = new QComboBox(group);
    grid->addWidget(NewBuddyLabel(QStringLiteral("Exte&nsions"), cbExtensions, group), 3, 0);
    cbExtensions->setEditable(true);
    cbExtensions->setEditText(QStringLiteral("tmp;$$$;bak;old;chk;bkg;wbk;prv;syd;1st"));
    grid->addWidget(cbExtensions, 4, 0);
    btnSearch = new QPushButton(QStringLiteral("&Search"), group);
    grid->addWidget(btnSearch, 4, 1);
    lvResult = new QTreeWidget(group);
    lResult = NewBuddyLabel(QStringLiteral("Result(&V)"), lvResult, group);
    grid->addWidget(lResult, 5, 0);
    lvResult->setRootIsDecorated(false);
    lvResult->setHeaderLabels({QStringLiteral("Filename"), QStringLiteral("Location"), QStringLiteral("Size(bytes)")});
    lvResult->setColumnWidth(0, 140);
    lvResult->setColumnWidth(1, 250);
    grid->addWidget(lvResult, 6, 0, 1, 2);
    auto* selRow = new QHBoxLayout;
    btnSelectAll = new QPushButton(QStringLiteral("Select All(&Z)"), group);
    btnDeselectAll = new QPushButton(QStringLiteral("Deselect All(&X)"), group);
    selRow->addWidget(btnSelectAll);
    selRow->addWidget(btnDeselectAll);
    selRow->addStretch(1);
    grid->addLayout(selRow, 7, 0, 1, 2);
    layout->addWidget(group, 1);
    lFailures = new QLabel(this);
    lbFailures = new QListWidget(this);
    lbFailures->setMaximumHeight(90);
    layout->addWidget(lFailures);
    layout->addWidget(lbFailures);
    lFailures->hide();
    lbFailures->hide();

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("Start"), this);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    row->addWidget(btnOk);
    row->addWidget(btnClose);
    layout->addLayout(row);
    // chkUserDefined starts unticked and toggled is sent only on a change, so the matching state
    // has to be set once by hand.
    EnableUserDefined(false);

    connect(chkUserDefined, &QCheckBox::toggled, this, [this](bool on) { EnableUserDefined(on); });
    connect(btnAdd, &QPushButton::clicked, this, [this] {
        const QString folder = quaneShell::BrowseForFolder(QString());
        // Cancelling gives an empty folder; one already listed is not added again, compared by
        // path and not by shown name.
        if (folder.isEmpty() || LocationPaths().contains(folder))
            return;
        // Shown as the panes show names; the item keeps the path itself.
        auto* item = new QListWidgetItem(platform::VisibleName(folder), lbLocation);
        item->setData(Qt::UserRole, folder);
    });
    connect(btnDelete, &QPushButton::clicked, this, [this] {
        const int row = lbLocation->currentRow();
        if (row < 0)
            return;
        // takeItem removes the item from the list and passes its ownership on, so it has to be
        // deleted here.
        delete lbLocation->takeItem(row);
        // Keeps the selection in place: removing row 2 of three selects row 1, and removing the
        // last remaining row gives -1, which means none.
        lbLocation->setCurrentRow(std::min(row, lbLocation->count() - 1));
    });
    lbLocation->installEventFilter(this);
    connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(); });
    // Both buttons share one handler; the state is copied into it because the loop variables are
    // gone when a click comes.
    for (auto [button, state] : {std::pair{btnSelectAll, Qt::Checked}, std::pair{btnDeselectAll, Qt::Unchecked}})
        connect(button, &QPushButton::clicked, this, [this, state = state] {
            for (int i = 0; i < lvResult->topLevelItemCount(); ++i)
                lvResult->topLevelItem(i)->setCheckState(0, state);
        });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    TranslateForm(QStringLiteral("formCleanup"), this);
}

TfCleanup::~TfCleanup() = default;

void TfCleanup::EnableUserDefined(bool on)
{
    for (QWidget* w : std::initializer_list<QWidget*>{lbLocation, btnAdd, btnDelete, cbExtensions, btnSearch, lvResult,
                                                      btnSelectAll, btnDeselectAll})
        w->setEnabled(on);
}

// Runs the search on a worker and returns only when it has ended. The nested loop keeps handling
// events meanwhile, so a second click enters this method again and takes the stop branch.
void TfCleanup::btnSearchClick()
{
    if (FSearching) {
        FStopSearch = true;
        return;
    }
    FSearching = true;
    FStopSearch = false;
    lvResult->clear();
    // Start stays off until the new rows are in, as SelectedEntries reads them.
    btnOk->setEnabled(false);
    btnSearch->setText(LangText(QStringLiteral("STOP"), QStringLiteral("Stop")));
    // The widgets are read here, on the main thread; the worker sees only these copies.
    const QStringList locations = LocationPaths();
    const QStringList extensions = cbExtensions->currentText().split(u';');
    std::vector<TKRCleanupHit> hits;
    std::mutex lock;
    QString current;
    // The worker uses this method's locals by reference, which holds only because the method waits
    // for it before returning. hits needs no lock, as it is read after that wait; current is read
    // during the search and does.
    QThread* worker = QThread::create([&] {
        hits = SearchCleanupFiles(locations, extensions, &FStopSearch, [&](const QString& folder) {
            std::lock_guard g(lock);
            current = folder;
        });
    });
    QEventLoop loop;
    // The loop lives on the main thread, so quit arrives as a queued event and is not lost if the
    // worker ends just before exec.
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer* poll = new QTimer(this);
    // Shows the folder being searched five times a second, so the worker never touches a widget
    // itself.
    connect(poll, &QTimer::timeout, this, [&] {
        std::lock_guard g(lock);
        lResult->setText(platform::VisibleName(current).replace(u'&', QStringLiteral("&&"))); // no accelerator
    });
    poll->start(200);
    worker->start();
    // A worker that has already finished needs no loop.
    if (!worker->isFinished())
        loop.exec();
    // finished is sent from the ending thread, which may still be running for a moment; deleting a
    // running QThread would abort the program.
    worker->wait();
    delete worker;
    // The timer's handler refers to lock and current, so it must be gone before they are.
    delete poll;
    QList<QTreeWidgetItem*> items;
    for (const TKRCleanupHit& h : hits) {
        // For /home/a/b.tmp the last slash is at 7, giving the name b.tmp and the location
        // /home/a.
        const qsizetype slash = h.Path.lastIndexOf(u'/');
        auto* item = new QTreeWidgetItem({platform::VisibleName(h.Path.mid(slash + 1)), platform::VisibleName(h.Path.left(slash)),
                                          QLocale().toString(qulonglong(h.Size))});
        // SelectedEntries and CleanupAfterFile work with this path; the columns hold only display
        // text.
        item->setData(0, Qt::UserRole, h.Path);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setCheckState(0, Qt::Checked);
        items << item;
    }
    lvResult->addTopLevelItems(items);
    lResult->setText(LangText(QStringLiteral("SEARCHRESULT"), QStringLiteral("Search Result")) + QStringLiteral(" (%1)").arg(hits.size()));
    btnSearch->setText(LangText(QStringLiteral("SEARCH"), QStringLiteral("Search")));
    btnOk->setEnabled(true);
    FSearching = false;
}

// Reads the boxes and rows as they stand at the call and changes nothing, so it can also be asked
// without starting a delete.
QStringList TfCleanup::SelectedEntries(TKRTrashEmptying* trash) const
{
    QStringList folders;
    if (chkTemp->isChecked())
        folders << CleanupPlaceFolders(qcpAppTemp);
    if (chkThumbnails->isChecked())
        folders << CleanupPlaceFolders(qcpThumbnails);
    // An archive entry's edited copy that holds a change not yet put back stays.
    QStringList entries = CleanupEntries(folders, KREditedCopies::KeptPaths());
    if (chkRecycleBin->isChecked()) {
        TKRTrashEmptying emptying = TrashToEmpty(CleanupPlaceFolders(qcpTrash));
        // Copied into the list before emptying is moved out below; the caller keeps the rest for
        // FinishEmptyingTrash.
        entries << emptying.Entries;
        if (trash)
            *trash = std::move(emptying);
    }
    // Ticked rows count only while the user-defined box is on; switching it off leaves them in the
    // list but out of the delete.
    if (chkUserDefined->isChecked())
        for (int i = 0; i < lvResult->topLevelItemCount(); ++i)
            if (lvResult->topLevelItem(i)->checkState(0) == Qt::Checked)
                entries << lvResult->topLevelItem(i)->data(0, Qt::UserRole).toString();
    return entries;
}

bool TfCleanup::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == lbLocation && e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        // Delete and Insert act as the two buttons while the list has the focus. click does
        // nothing on a disabled button, and with a modifier the key goes on to the list.
        if (k->modifiers() == Qt::NoModifier && (k->key() == Qt::Key_Delete || k->key() == Qt::Key_Insert)) {
            (k->key() == Qt::Key_Delete ? btnDelete : btnAdd)->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// Ordered so that nothing changes until there is something to delete: the question, the gathering
// of paths, then the state for the callbacks, then the start.
void TfCleanup::btnOkClick()
{
    if (FDeleting)
        return;
    if (ShowMsgBox(windowTitle(), QString(),
                   LangText(QStringLiteral("MSG_CLEANUP"), QStringLiteral("Are you sure you want to delete all selected files?")),
                   MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return;
    TKRTrashEmptying trash;
    const QStringList entries = SelectedEntries(&trash);
    // Calling an empty std::function would throw, so an owner that set none ends here as well.
    if (entries.isEmpty() || !DeleteEntries)
        return; // nothing to delete: the dialog stays usable
    // The delete may outlive the dialog; the callbacks hold this guarded pointer, which turns null
    // when the dialog is destroyed.
    QPointer<TfCleanup> self(this);
    // From here reject refuses to close and another Start returns at once, until OperationDone or
    // a failed start clears it.
    FDeleting = true;
    FDeletingEntries = entries;
    FDeletingTrash = std::move(trash);
    lFailures->hide();
    lbFailures->clear();
    lbFailures->hide();
    const bool started = DeleteEntries(
        entries,
        [self](const QString& path) {
            if (self)
                self->CleanupAfterFile(path);
        },
        [self](bool aborted) {
            if (self)
                self->OperationDone(aborted);
        });
    // No callback will clear the state, so it is undone here; the stored entries and trash are
    // simply overwritten by the next Start.
    if (!started) {
        FDeleting = false;
        return;
    }
    setEnabled(false);
}

void TfCleanup::CleanupAfterFile(const QString& path)
{
    struct stat st;
    // lstat looks at a link itself and not its target, so a deleted link counts as gone. Only
    // ENOENT proves absence; after any other error the row stays.
    if (::lstat(platform::EncodeName(path).constData(), &st) == 0 || errno != ENOENT)
        return; // still there (in use, not allowed): its row stays
    // Entries from the temporary files, thumbnails or trash usually have no row here, and then the
    // loop ends without a change.
    for (int i = 0; i < lvResult->topLevelItemCount(); ++i)
        if (lvResult->topLevelItem(i)->data(0, Qt::UserRole).toString() == path) {
            delete lvResult->takeTopLevelItem(i);
            return;
        }
}

// Puts the dialog back in use, then compares the disk with the entries handed over instead of
// relying on a list of errors.
void TfCleanup::OperationDone(bool aborted)
{
    FDeleting = false;
    setEnabled(true);
    // Whatever is still there could not be deleted (in use, not the user's to delete, a
    // read-only file system): said here, not one box per file.
    FinishEmptyingTrash(std::exchange(FDeletingTrash, {}));
    QStringList left;
    // exchange empties the member for the next run, and the loop keeps the returned list alive
    // until its end.
    for (const QString& path : std::exchange(FDeletingEntries, {})) {
        struct stat st;
        // After a cancelled delete, entries it had not reached are still on disk and are listed
        // too.
        if (::lstat(platform::EncodeName(path).constData(), &st) == 0)
            left << path;
    }
    for (const QString& path : left)
        lbFailures->addItem(platform::VisibleName(path));
    lFailures->setText(LangFormat(LangText(QStringLiteral("CLEANUP_FAILED"), QStringLiteral("Not deleted (%d):")), int(left.size())));
    lFailures->setVisible(!left.isEmpty());
    lbFailures->setVisible(!left.isEmpty());
    // A cancelled clean-up gets no completion message; a finished one gets it even when some
    // entries are left.
    if (!aborted)
        ShowMsgBox(windowTitle(), QString(), LangText(QStringLiteral("MSG_CLEANUP_DONE"), QStringLiteral("Cleanup completed.")),
                   MB_OK | MB_ICONINFORMATION);
}

// Close and Esc both come here. Nothing may close the dialog while a delete or search still
// depends on it; a running search is asked to stop, and the user closes again afterwards.
void TfCleanup::reject()
{
    if (FDeleting)
        return; // the delete reports back to this window: it stays until the delete has ended
    if (FSearching) {
        FStopSearch = true; // the search ends at its next folder, then the dialog may close
        return;
    }
    QDialog::reject();
}
