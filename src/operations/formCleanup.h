// The Disk Clean-Up dialog: the program's temporary files, the thumbnail cache, the trash and
// files of chosen extensions found in chosen folders, all only the user's own (see CleanUp.h),
// handed to the delete of the file operations, which confirms and runs it. Modal, main thread.
#pragma once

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
    // What Start would delete now.
    QStringList SelectedEntries() const;
    bool Searching() const { return FSearching; }

    // Deletes the entries (the file operations' delete with its confirmation); set by the owner.
    std::function<void(const QStringList& entries)> DeleteEntries;

    QCheckBox *chkTemp, *chkThumbnails, *chkRecycleBin, *chkUserDefined;
    QListWidget* lbLocation;
    QPushButton *btnAdd, *btnDelete;
    QComboBox* cbExtensions;
    QPushButton* btnSearch;
    QLabel* lResult;
    QTreeWidget* lvResult;
    QPushButton *btnSelectAll, *btnDeselectAll, *btnOk, *btnClose;

protected:
    void reject() override;

private:
    void EnableUserDefined(bool on);
    std::atomic<bool> FStopSearch{false};
    bool FSearching = false;
};
