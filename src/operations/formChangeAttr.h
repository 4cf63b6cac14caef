// The Change Attributes dialog, shown once per item by the Change Attributes/Time command: the
// item's read-only, hidden and archive boxes as this system has them (see ChangeAttributes.h),
// its permission bits, its modification time to the nanosecond, for folders whether the files
// below change and whether the folder itself does, and a line that says what will change.
// Results: 1 OK (Enter), 2 Cancel, 5 Skip (Esc), 12 All (End). Modal, main thread.
#pragma once

#include "operations/ChangeAttributes.h"

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QLabel;
class TKRLabel;
class QPushButton;
class QSpinBox;
class QTimeEdit;

// What the dialog shows of one item.
struct TKRAttrItem {
    QString Label; // name and counter
    QString Path;
    mode_t Mode = 0;
    uid_t Uid = 0;
    gid_t Gid = 0;
    bool IsFolder = false;
    bool Hidden = false;
    std::int64_t MTimeSec = 0;
    long MTimeNsec = 0;
};

// Reads what the dialog shows of the entry at path (not through a link); false when it cannot
// be read.
bool ReadAttrItem(const QString& path, TKRAttrItem& item);

class TfChangeAttr : public QDialog {
    Q_OBJECT
public:
    explicit TfChangeAttr(QWidget* parent = nullptr);

    int Execute(const TKRAttrItem& item);
    // The change the boxes now ask for, relative to the shown item.
    TKRAttrChange GetChange() const;
    // The line of what changes for the shown item.
    QString PreviewText() const;

    TKRLabel* lFileName; // the item's name and counter, bold with a grey shadow
    QCheckBox *cbAttrArchive, *cbReadOnly, *cbHidden, *cbSystem;
    QCheckBox* cbMode[12]; // owner rwx, group rwx, others rwx, setuid, setgid, sticky
    QCheckBox* chkChangeTime;
    QDateEdit* dtpDate;
    QTimeEdit* dtpTime;
    QSpinBox* seNanoseconds;
    QCheckBox *chkRecurse, *chkApplyFolders;
    QLabel* lPreview;
    QPushButton *btnAll, *btnSkip, *btnOK, *btnCancel;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void reject() override { done(5); } // Esc skips the item

private:
    mode_t EditedMode() const;
    void SetModeBoxes(mode_t mode);
    void UpdatePreview();
    TKRAttrItem FItem;
    bool FUpdating = false;
};
