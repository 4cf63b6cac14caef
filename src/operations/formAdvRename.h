// The Advanced Rename dialog: rules built from six pages, applied in order to every item with
// the old and new name of each shown at once (names that cannot be given in red, with the
// reason as a tip), rule lists saved under a name in the rule file and loaded again, and the
// renaming in one go. The rules, the preview and the renaming are the manager's. Modal, main
// thread.
#pragma once

#include "operations/Rename.h"
#include "operations/RenameRuleFile.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QToolButton;
class TKRRenamePreviewModel;

class TfAdvRename : public QDialog {
    Q_OBJECT
public:
    TfAdvRename(QWidget* owner, const TKRRuleFilePaths& ruleFile);
    ~TfAdvRename() override;

    // 1 after a rename run, 2 on Cancel.
    int Execute(const QStringList& paths);
    // What Execute does before the dialog is shown: the rule file read, the items taken.
    void Prepare(const QStringList& paths);

    void btnAddActionClick();
    void btnDeleteActionClick();
    void btnUpClick();
    void btnDownClick();
    void btnRunClick();
    void sbtnSaveClick();
    void sbtnDeleteClick();
    void cbMacroListChange(int index);
    void cbDelFromChange(int index);
    void UpdateActionList();
    void ShowPreview(bool namesOnly);
    void FillMacroList();

    TKRRuleFilePaths FMacroFileName;
    TKRRuleFile FMacroFile;
    std::unique_ptr<TKRRenameManager> FManager;
    int FProgressCount = 0;

    QTabWidget* pcActions;
    // Insert
    QLineEdit* edInsText;
    QRadioButton *rbInsPos, *rbInsPrefix, *rbInsSuffix;
    QSpinBox* seInsPos;
    // Replace
    QLineEdit *edFind, *edReplace;
    QRadioButton *rbRepAll, *rbRepFirst, *rbRepLast;
    // Delete
    QComboBox *cbDelFrom, *cbDelDirection;
    QSpinBox *seDelPos, *seDelCount;
    QLineEdit *edDelStart, *edDelTo;
    QRadioButton *rbDelCount, *rbDelTo;
    // Case
    QRadioButton* rbCase[4];
    // Numbering
    QSpinBox *seNumStart, *seNumStep, *seNumDigit, *seNumPos;
    QRadioButton *rbNumPos, *rbNumPrefix, *rbNumSuffix;
    // Extension
    QLineEdit* edNewExt;

    QRadioButton *rbApplyName, *rbApplyExt;
    QPushButton *btnAddAction, *btnDeleteAction, *btnUp, *btnDown;
    QListWidget* lbActions;
    QComboBox* cbMacroList;
    QToolButton *sbtnSave, *sbtnDelete;
    QTableView* lvPreview;
    QLabel* lPreviewProblems; // what the red names have against them, in short
    QProgressBar* pbProgress;
    QPushButton *btnRun, *btnCancel;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void RenameProgress();
    TKRRenamePreviewModel* FModel = nullptr;
};
