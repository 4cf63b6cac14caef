// The progress window of a long job.  The user cannot close it, only cancel: the title-bar
// close and Esc set the cancel flags, and the job's owner ends it with CloseProgress.  Its
// counters are filled by the caller; a worker changes the window only through its
// SyncFunction, and may read FCancelled directly.
#pragma once

#include <QDialog>
#include <atomic>
#include <cstdint>

class QProgressBar;
class QPushButton;
class TKRLabel;

class TfProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfProgress(QWidget* parent = nullptr);

    // Main thread: allows closing and closes.
    void CloseProgress();

    TKRLabel* lFrom;     // path ellipsis
    TKRLabel* lTo;       // path ellipsis
    TKRLabel* lFileName; // end ellipsis
    QProgressBar* ProgressBar1;
    QPushButton* btnCancel;
    TKRLabel* lRemaining;
    TKRLabel* lCount;

    bool FCanClose = false;
    std::uint64_t FTotalBytes = 0;
    std::uint64_t FDoneBytes = 0;
    int FFileCount = 0;
    int FFileIndex = 0;
    std::atomic<bool> FCancelled{false}; // read by the job's worker
    std::atomic<bool>* FCancelFlag = nullptr; // the caller's flag, set together with FCancelled

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void btnCancelClick();
};
