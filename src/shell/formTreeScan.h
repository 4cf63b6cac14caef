// The window shown while a folder tree is scanned: the folder being read and a count, and
// Cancel.  Always on top; frees itself when closed.  The scan polls FCancelled (from any
// thread) and closes the window; a worker sets the labels through its SyncFunction and holds
// the window in a QPointer, as it may be gone.
#pragma once

#include <QDialog>
#include <atomic>

class QPushButton;
class TKRLabel;

class TfTreeScan : public QDialog {
    Q_OBJECT
public:
    explicit TfTreeScan(QWidget* parent = nullptr);

    TKRLabel* lPath;  // path ellipsis
    TKRLabel* lCount; // path ellipsis
    QPushButton* btnCancel;
    std::atomic<bool> FCancelled{false};

protected:
    // Esc is Cancel; the window stays until the scan closes it.
    void reject() override { FCancelled = true; }
    // Closed by the user: the scan is cancelled as well.
    void closeEvent(QCloseEvent* e) override;
};

extern TfTreeScan* fTreeScan;
