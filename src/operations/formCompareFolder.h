// The Compare Folders window: the two panes' folders compared (on a worker, Stop ends it after
// the current row), the rows coloured by result and counted, and the HTML report saved and
// opened in the desktop's browser. Modal, main thread.
#pragma once

#include "operations/CompareFolder.h"

#include <QDialog>
#include <atomic>
#include <memory>
#include <vector>

class QCheckBox;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class TKRLabel;

// The summary of the rows' counts in the label's markup.
QString CompareSummaryText(const std::array<int, 4>& counts);
// The summary with a line for each folder of either side that could not be read.
QString CompareResultText(const std::vector<TKRCompareRow>& rows, const std::vector<TKRCompareUnread>& unread,
                          const QString& left, const QString& right);
// The rows in the order a click on column 1 (left name), 2 (result, then left name) or 3 (right
// name) gives; column 0 keeps the order.
void SortCompareRows(std::vector<TKRCompareRow>& rows, int column);

class TfCompareFolder : public QDialog {
    Q_OBJECT
public:
    explicit TfCompareFolder(QWidget* parent = nullptr);
    ~TfCompareFolder() override;
    // Sets both folders (one trailing "/" removed) and shows the window modally.
    int Execute(const QString& left, const QString& right);
    void SetFolders(const QString& left, const QString& right);

    void btnOkClick();   // compare
    void btnStopClick();
    // Writes the report to path and opens it; false (with a message) when it cannot be written.
    bool SaveReport(const QString& path);
    bool Running() const { return FJob != nullptr; }
    const std::vector<TKRCompareRow>& Rows() const { return FRows; }
    // The list's widths for its client width: the result column keeps its width unless it is
    // under 30 (then 80); the two name columns share the rest beside the first column's 30.
    void FitColumns();

    QString FLeft, FRight;
    TKRLabel* lResult;
    QTreeWidget* lvList;
    QCheckBox* chkRecursive;
    QCheckBox* chkCompareContents;
    QProgressBar* ProgressBar;
    QPushButton *btnOk, *btnStop, *btnSave, *btnCancel;

protected:
    void reject() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    struct TJob;
    void JobDone();
    void FillList();
    std::shared_ptr<TJob> FJob;
    QTimer* FPoll;
    std::vector<TKRCompareRow> FRows;
};
