// The progress window of a long job.  The user cannot close it, only cancel: the title-bar
// close and Esc set the cancel flags, and the job's owner ends it with CloseProgress.  Its
// counters are filled by the caller; a worker changes the window only through its
// SyncFunction, and may read FCancelled directly.
#pragma once

#include <QDialog>
#include <atomic>
#include <cstdint>

#include <QTimer>
#include <QWidget>

class QProgressBar;
class QPushButton;
class TKRLabel;

// The common animations of a long job: a sheet flying from folder to folder (copy and move),
// into the trash (recycle) or into nothing (delete), drawn by the program.  Playing it runs
// through its frames in a loop; stopped, it shows StopFrame.  Main thread.
enum TKRCommonAVI { aviNone = 0, aviCopyFiles = 1, aviRecycleFile = 2, aviDeleteFile = 3 };

class TKRAnimate : public QWidget {
    Q_OBJECT
public:
    explicit TKRAnimate(QWidget* parent = nullptr);

    static constexpr int FrameCount = 24;
    int StopFrame = 23;
    TKRCommonAVI CommonAVI() const { return FCommonAVI; }
    void SetCommonAVI(TKRCommonAVI kind);
    bool Active() const { return FTimer.isActive(); }
    void SetActive(bool on);
    int CurrentFrame() const { return FFrame; }
    // Shows one frame (stops the playing).
    void Seek(int frame);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TKRCommonAVI FCommonAVI = aviNone;
    int FFrame = 23;
    QTimer FTimer;
};

class TfProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfProgress(QWidget* parent = nullptr);

    // Main thread: allows closing and closes.
    void CloseProgress();

    TKRAnimate* Animate; // the job's common animation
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
