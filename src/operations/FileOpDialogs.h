// The file operations' questions and progress shown as the program's windows: the progress
// window, the conflict dialog, the delete confirmation, the rename prompt and the message
// boxes. One instance (main thread) serves every running operation; each operation gets its own
// progress window and its own dialogs.
//
// The worker posts each question to the main thread and waits for the answer; the dialogs are
// modeless, so several operations can ask at once. Progress and label updates never block the
// worker: the newest values are kept and reach the window at most every 50 ms.
#pragma once

#include "operations/FileOperation.h"

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <mutex>

class TfProgress;

class TKRFileOpDialogs : public QObject, public TKRFileOpUI {
    Q_OBJECT
public:
    explicit TKRFileOpDialogs(QObject* parent = nullptr);
    ~TKRFileOpDialogs() override;

    void ShowProgress(TKRFileOperation* op) override;
    void CloseProgress(TKRFileOperation* op) override;
    void UpdateFileLabels(TKRFileOperation* op, const QString& src, const QString& dst, int remaining) override;
    void UpdateProgressBar(TKRFileOperation* op, quint64 done, quint64 total) override;
    unsigned AskFileExists(TKRFileOperation* op, const QString& src, const QString& dst, bool isFolder,
                           unsigned disabled) override;
    int ConfirmAttrDelete(TKRFileOperation* op, const QString& path, DWORD attributes) override;
    bool AskNewName(TKRFileOperation* op, QString& name) override;
    void ShowError(TKRFileOperation* op, DWORD code, const QString& text) override;
    bool AskContinue(TKRFileOperation* op, const QString& path) override;
    void Synchronize(TKRFileOperation* op, const std::function<void()>& fn) override;
    void CancelQuestions(TKRFileOperation* op) override;

    // Main thread: the progress window of a running operation, or null (tests, placement).
    TfProgress* ProgressOf(TKRFileOperation* op) const;
    // Main thread: the question dialog an operation has open now, or null.
    QWidget* OpenQuestionOf(TKRFileOperation* op) const;

    struct TPending; // one question waiting for its answer
    struct TProgressState;

private:
    // Worker: runs show(pending) on the main thread and waits until pending is answered.
    // cancelValue answers at once when the operation has stopped; text receives a typed text.
    int Ask(TKRFileOperation* op, int cancelValue, const std::function<void(const std::shared_ptr<TPending>&)>& show,
            QString* text = nullptr);
    std::shared_ptr<TProgressState> StateOf(TKRFileOperation* op, bool create);
    void Flush(TKRFileOperation* op, const std::shared_ptr<TProgressState>& state);
    void PostFlush(TKRFileOperation* op, const std::shared_ptr<TProgressState>& state);

    mutable std::mutex FLock; // guards FStates and FPending (workers and main thread)
    std::map<TKRFileOperation*, std::shared_ptr<TProgressState>> FStates;
    std::multimap<TKRFileOperation*, std::shared_ptr<TPending>> FPending;
    std::map<TKRFileOperation*, QPointer<TfProgress>> FProgress;   // main thread only
    std::map<TKRFileOperation*, QPointer<QWidget>> FOpenQuestion;  // main thread only
};
