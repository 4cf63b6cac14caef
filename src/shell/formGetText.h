// The input box: a marked-up message above a text field (a combo box with the history, or a
// password edit), OK and Cancel.  Modal through InputTextDialog; modeless for workers through
// WorkerInputText, which waits on the box's close event.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QComboBox;
class QLineEdit;
class QPushButton;
class TKRLabel;
namespace Nwyrthreads { class TWYRThread; }
using Nwyrthreads::TWYRThread;

// Flags of InputTextDialog.
enum : int { qitCheckFileName = 1, qitPassword = 2, qitUpperCase = 4 };

// Signalled once when a text box closes, and also when it is destroyed without closing, so a
// waiting worker is always released.  It carries the answer, copied on the main thread, so the
// worker never reads a widget.  Any thread.
class TGetTextCloseEvent {
public:
    // The first call wins.
    void Signal(int result, const QString& text);
    // Waits until signalled; false when `timeoutMs` (>= 0) ran out first.
    bool Wait(int timeoutMs = -1);
    bool IsSignalled() const;
    int Result() const;   // 1 OK, 2 cancel
    QString Text() const; // the text at OK

private:
    mutable std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_signalled = false;
    int m_result = 2;
    QString m_text;
};

// The input box's field: an edit with its history under a drop-down button, or, with no
// history to offer (simple style), a plain edit: no button and no list.
class TKRInputCombo : public QComboBox {
    Q_OBJECT
public:
    explicit TKRInputCombo(QWidget* parent = nullptr);
    bool Simple() const { return FSimple; }
    void SetSimple(bool simple);
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;

private:
    void PlaceEdit();
    bool FSimple = true;
};

class TfGetText : public QDialog {
    Q_OBJECT
public:
    explicit TfGetText(QWidget* parent = nullptr);
    ~TfGetText() override;

    QString GetInputText() const;
    void SetInputText(const QString& text);
    void SetPasswordMode(bool on);
    // Sets the message; a message of more lines than the box has room for makes it taller.
    void SetMessage(const QString& message);

    TKRLabel* lMessage;
    TKRInputCombo* cbText;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    int FResult = 2;
    QLineEdit* FPasswordEdit = nullptr;
    bool FPasswordMode = false;
    std::shared_ptr<TGetTextCloseEvent> FCloseEvent;
    bool FCheckFileName = false;

    // Closes the box as Cancel (OK, Cancel, Enter, Esc and the title-bar close all end here).
    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void btnOKClick();
};

extern TfGetText* fGetText;

// Asks for a text: 1 for OK (text and history updated; the history runs newest first without
// repeats), 2 for cancel (both unchanged).  Main thread.
int InputTextDialog(QWidget* owner, const QString& caption, const QString& message, QString& text,
                    QStringList* history = nullptr, int flags = 0);

// The history rule of InputTextDialog: the text goes first unless the first entry already
// equals it ignoring case, and an entry equal to it is removed.
void AddTextToHistory(QStringList& history, const QString& text);

// Whether a text may be a file name: not empty, not "." or "..", no "/" and no NUL.
bool IsValidFileNameText(const QString& text);
// What the refusal of an invalid name says.
QString InvalidFileNameText();
// The box that refuses an invalid name.  Modal.
void ShowInvalidFileNameMessage(QWidget* parent);

// Runs `fn` on the main thread and returns when it has run (a worker's SyncFunction).
using TMainThreadCall = std::function<void(const std::function<void()>&)>;
// Worker thread: shows a modeless, top-most text box through `sync` with `text` put in and
// selected, waits for it to close and frees it again.  1 with `text` replaced on OK, else 2;
// after CancelWorkerTextRequests (shutdown) it answers 2 without asking.
int WorkerInputText(const TMainThreadCall& sync, const QString& caption, const QString& message, QString& text,
                    bool checkFileName = true);
// The same through the worker's own SyncFunction.
int WorkerInputText(TWYRThread* thread, const QString& caption, const QString& message, QString& text,
                    bool checkFileName = true);
// Main thread, at shutdown: closes every open worker text box as Cancel and makes later
// requests answer Cancel at once.
void CancelWorkerTextRequests();
// Main thread: lets workers ask again (after CancelWorkerTextRequests).
void AllowWorkerTextRequests();
