// The Disk Clean-Up dialog: the program's temporary files, the thumbnail cache, the trash and
// files of chosen extensions found in chosen folders, all only the user's own (see CleanUp.h).
// Start asks once, then hands them to the delete of the file operations, which asks nothing
// more and shows no box per file. The dialog waits, disabled, while the delete runs, drops each
// found file's row as the file goes, lists what could not be deleted and says when the clean-up
// is complete. Modal, main thread.
#pragma once

#include "operations/CleanUp.h"

#include <QDialog>
#include <QStringList>
#include <atomic>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;

class TfCleanup : public QDialog {
    Q_OBJECT
public:
    explicit TfCleanup(QWidget* parent = nullptr);
    ~TfCleanup() override;

    void btnSearchClick(); // search, or stop a running search
    void btnOkClick();     // start
    // What Start would delete now; trash (may be null) receives the trash's part of it, whose
    // info files go after the delete, each with its entry.
    QStringList SelectedEntries(TKRTrashEmptying* trash = nullptr) const;
    // The folders the search looks in, as paths.
    QStringList LocationPaths() const;
    bool Searching() const { return FSearching; }

    // Deletes the entries (the file operations' delete with its confirmation); set by the owner.
    // It tells each entry it has dealt with (afterFile) and its end (done, with whether it was
    // cancelled), both on the main thread; false when no delete started.
    using TAfterFile = std::function<void(const QString& path)>;
    using TDone = std::function<void(bool aborted)>;
    std::function<bool(const QStringList& entries, const TAfterFile& afterFile, const TDone& done)> DeleteEntries;
    bool Deleting() const { return FDeleting; }
    // A deleted entry: the row of a found file that is gone leaves the list.
    void CleanupAfterFile(const QString& path);

    QCheckBox *chkTemp, *chkThumbnails, *chkRecycleBin, *chkUserDefined;
    QListWidget* lbLocation;
    QPushButton *btnAdd, *btnDelete;
    QComboBox* cbExtensions;
    QPushButton* btnSearch;
    QLabel* lResult;
    QTreeWidget* lvResult;
    QPushButton *btnSelectAll, *btnDeselectAll, *btnOk, *btnClose;
    // What the last clean-up could not delete (hidden when it deleted everything).
    QLabel* lFailures;
    QListWidget* lbFailures;

protected:
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void EnableUserDefined(bool on);
    void OperationDone(bool aborted);
    std::atomic<bool> FStopSearch{false};
    bool FSearching = false;
    bool FDeleting = false;
    QStringList FDeletingEntries;
    TKRTrashEmptying FDeletingTrash;
};
