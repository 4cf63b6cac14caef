/*
 * Asks the user for a line of text, modally on the main thread or for a waiting worker.
 * InputTextDialog fills a TfGetText, runs it and writes text and history back after OK.
 * WorkerInputText builds the same box on the main thread through its sync call, then blocks on a
 * shared TGetTextCloseEvent that done() or the destructor signals. OK, Cancel, Enter and Esc end
 * in TfGetText::done, where FResult and not the argument decides the answer. Open worker boxes are
 * kept in a main-thread list so that shutdown can close them, and an atomic flag turns later
 * requests away.
 */
#include "shell/formGetText.h"

#include "shell/Common.h"
#include "shell/LangManager.h"
#include "shell/KRLabel.h"
#include "shell/wyrThread.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <atomic>
#include <chrono>

// Set by InputTextDialog to its modal box and cleared by that box's destructor; worker boxes are
// not recorded here.
TfGetText* fGetText = nullptr;

namespace {

// Worker text boxes still open; main thread only.
QList<QPointer<TfGetText>>& WorkerBoxes()
{
    // The entries are QPointers because a box can be freed by its parent while still listed; its
    // entry then reads null instead of dangling.
    static QList<QPointer<TfGetText>> boxes;
    return boxes;
}
// Atomic because workers read it directly in WorkerInputText while the main thread sets it.
std::atomic<bool> WorkerRequestsCancelled{false};

} // namespace

// --- TGetTextCloseEvent -------------------------------------------------------------------

void TGetTextCloseEvent::Signal(int result, const QString& text)
{
    {
        // The three fields change under one lock, so a waiter that sees m_signalled also sees the
        // matching result and text. A later call, such as the destructor's after done(), leaves
        // them alone.
        std::lock_guard<std::mutex> g(m_lock);
        if (m_signalled)
            return;
        m_signalled = true;
        m_result = result;
        m_text = text;
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    m_cond.notify_all();
}

bool TGetTextCloseEvent::Wait(int timeoutMs)
{
    std::unique_lock<std::mutex> g(m_lock);
    if (timeoutMs < 0) {
        // The predicate absorbs spurious wake-ups and lets the call return at once when the signal
        // came before the wait.
        m_cond.wait(g, [this] { return m_signalled; });
        return true;
    }
    // wait_for returns the predicate's last value, so a timeout of 0 simply tells whether the
    // signal has come.
    return m_cond.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return m_signalled; });
}

bool TGetTextCloseEvent::IsSignalled() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_signalled;
}

// Reads 2 until the event is signalled, so an early caller sees a cancel.
int TGetTextCloseEvent::Result() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_result;
}

QString TGetTextCloseEvent::Text() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_text;
}

// --- Names ----------------------------------------------------------------------------------

bool IsValidFileNameText(const QString& text)
{
    // The file system's own rule: everything else, ":" and "?" included, is a name.
    return !text.isEmpty() && text != QLatin1StringView(".") && text != QLatin1StringView("..")
        && !text.contains(u'/') && !text.contains(QChar(0));
}

QString InvalidFileNameText()
{
    return LangText(QStringLiteral("MSG_INVALID_FILENAME"),
                    QStringLiteral("A file name cannot contain \"/\" or a NUL character, and cannot be \".\" or \"..\"."));
}

void ShowInvalidFileNameMessage(QWidget* parent)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), InvalidFileNameText(), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("InvalidFileNameMessage"));
    // Plain text keeps Qt from taking a translated message for rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void AddTextToHistory(QStringList& history, const QString& text)
{
    if (text.isEmpty())
        return;
    if (history.isEmpty()) {
        history.append(text);
        return;
    }
    // With "a" in front, entering "A" changes nothing: the older spelling and the order both stay.
    if (history.first().compare(text, Qt::CaseInsensitive) == 0)
        return;
    // Stopping at the first match is enough while the list has no repeats. For example, "b"
    // entered into a, B, c removes B and gives b, a, c.
    for (int i = 0; i < history.size(); ++i)
        if (history[i].compare(text, Qt::CaseInsensitive) == 0) {
            history.removeAt(i);
            break;
        }
    history.prepend(text);
}

// --- TKRInputCombo ---------------------------------------------------------------------------

TKRInputCombo::TKRInputCombo(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
}

void TKRInputCombo::SetSimple(bool simple)
{
    if (simple == FSimple)
        return;
    FSimple = simple;
    if (simple)
        hidePopup();
    // Both styles need the edit placed anew, since changing the flag alone causes no resize event.
    updateGeometry();
    PlaceEdit();
    update();
}

void TKRInputCombo::showPopup()
{
    if (!FSimple)
        QComboBox::showPopup();
}

// The edit over the whole field, inside the frame an edit of its own would have.
void TKRInputCombo::PlaceEdit()
{
    if (!lineEdit())
        return;
    // Leaving the simple style hands the edit back to the base class, which lays it out in its
    // resize handler; a resize event to the same size triggers just that.
    if (!FSimple) {
        // The combo box lays its edit out again beside the button.
        QResizeEvent re(size(), size());
        QComboBox::resizeEvent(&re);
        return;
    }
    const int fw = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // With a frame width of 2, a field 413 wide gets an edit 407 wide: 3 pixels off at each side,
    // 2 at top and bottom.
    lineEdit()->setGeometry(rect().adjusted(fw + 1, fw, -fw - 1, -fw));
}

bool TKRInputCombo::event(QEvent* e)
{
    // The base class goes first because it may lay the edit out beside the drop-down button;
    // PlaceEdit then overrides that.
    const bool r = QComboBox::event(e);
    switch (e->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange:
        if (FSimple)
            PlaceEdit();
        break;
    default:
        break;
    }
    return r;
}

void TKRInputCombo::paintEvent(QPaintEvent* e)
{
    if (!FSimple) {
        QComboBox::paintEvent(e);
        return;
    }
    // Draws just the panel of a line edit, so neither the combo box frame nor its arrow button
    // appears.
    QPainter p(this);
    QStyleOptionFrame opt;
    opt.initFrom(this);
    opt.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this);
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &p, this);
}

// --- TfGetText ------------------------------------------------------------------------------

TfGetText::TfGetText(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fGetText"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(444, 127);

    lMessage = NewDialogLabel(this);
    lMessage->setObjectName(QStringLiteral("lMessage"));
    lMessage->SetAutoSize(false);
    lMessage->SetLineSpace(2);
    lMessage->SetLayout(tlBottom);
    lMessage->setGeometry(18, 8, 411, 53);

    cbText = new TKRInputCombo(this);
    cbText->setObjectName(QStringLiteral("cbText"));
    cbText->setInsertPolicy(QComboBox::NoInsert);
    // Names differ by case: a typed text must not turn into a history entry of other case.
    cbText->completer()->setCaseSensitivity(Qt::CaseSensitive);
    cbText->setGeometry(16, 67, 413, cbText->sizeHint().height());
    // The keys arrive at the inner edit, not at the combo box, so the filter has to sit there.
    cbText->lineEdit()->installEventFilter(this);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(270, 96, 78, 25);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(351, 96, 78, 25);
    // Without auto-default, Cancel does not take the default role from OK when it gets the focus.
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &TfGetText::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });

    TranslateForm(QStringLiteral("formGetText"), this);
}

TfGetText::~TfGetText()
{
    // A box freed while a worker waits (shutdown) answers Cancel.
    if (FCloseEvent)
        FCloseEvent->Signal(2, QString());
    if (fGetText == this)
        fGetText = nullptr;
}

void TfGetText::SetMessage(const QString& message)
{
    lMessage->setText(message);
    // The label keeps its bottom at the field; more lines grow the box downwards.
    const int grow = lMessage->TextRect().height() - lMessage->height();
    if (grow <= 0)
        return;
    // A text 80 high in the designed 53 gives a growth of 27: the label becomes 80 high, the combo
    // box and the buttons move down by 27, and the box grows from 127 to 154.
    lMessage->resize(lMessage->width(), lMessage->height() + grow);
    for (QWidget* w : std::initializer_list<QWidget*>{cbText, btnOK, btnCancel})
        w->move(w->x(), w->y() + grow);
    setFixedSize(width(), height() + grow);
}

QString TfGetText::GetInputText() const
{
    return FPasswordMode && FPasswordEdit ? FPasswordEdit->text() : cbText->currentText();
}

void TfGetText::SetInputText(const QString& text)
{
    if (FPasswordMode && FPasswordEdit)
        FPasswordEdit->setText(text);
    else
        cbText->setEditText(text);
}

// SetInputText and GetInputText pick their field by this mode, so set it before putting the text
// in. The password edit is created on first need and takes the combo box's current place.
void TfGetText::SetPasswordMode(bool on)
{
    if (on == FPasswordMode)
        return;
    FPasswordMode = on;
    if (on) {
        if (!FPasswordEdit) {
            FPasswordEdit = new QLineEdit(this);
            FPasswordEdit->setObjectName(QStringLiteral("FPasswordEdit"));
            FPasswordEdit->setEchoMode(QLineEdit::Password);
            FPasswordEdit->setGeometry(cbText->geometry());
            FPasswordEdit->installEventFilter(this);
            FPasswordEdit->show();
        }
    } else {
        // The typed password goes with the edit; nothing is carried over to the combo box.
        delete FPasswordEdit;
        FPasswordEdit = nullptr;
    }
    cbText->setVisible(!on);
}

void TfGetText::btnOKClick()
{
    // The text the user typed is checked, also in password mode.
    if (FCheckFileName && !IsValidFileNameText(GetInputText())) {
        // The box stays open with the text untouched, so the user can correct it.
        ShowInvalidFileNameMessage(this);
        return;
    }
    // Must be set before done(), which treats any other value as a cancel.
    FResult = 1;
    done(1);
}

// The argument is ignored. A rejection that arrives as 0 therefore still ends as 2, and a late
// done(2) cannot turn an accepted box into a cancelled one.
void TfGetText::done(int)
{
    if (FResult != 1)
        FResult = 2;
    // The text is copied here while the widgets exist. It is passed on a cancel too, but
    // WorkerInputText drops it unless the result is 1.
    if (FCloseEvent)
        FCloseEvent->Signal(FResult, GetInputText());
    QDialog::done(FResult);
}

void TfGetText::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (FPasswordMode && FPasswordEdit)
        FPasswordEdit->setFocus();
    else
        cbText->setFocus();
}

bool TfGetText::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // The Enter key of the number pad carries KeypadModifier, so it is let through as well.
        // Combinations such as Shift+Enter go on to the field.
        if (k->modifiers() == Qt::NoModifier || k->modifiers() == Qt::KeypadModifier) {
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                // Going through the button runs the file name check too; returning true keeps the
                // key from the field and its completer.
                btnOK->click();
                return true;
            }
            if (k->key() == Qt::Key_Escape) {
                btnCancel->click();
                return true;
            }
        }
    }
    return QDialog::eventFilter(o, e);
}

// --- InputTextDialog --------------------------------------------------------------------

int InputTextDialog(QWidget* owner, const QString& caption, const QString& message, QString& text, QStringList* history,
                    int flags)
{
    QWidget* centre = owner ? owner : ApplicationMainForm();
    std::unique_ptr<TfGetText> form(new TfGetText(centre));
    fGetText = form.get();
    form->SetPasswordMode(flags & qitPassword);
    form->FCheckFileName = flags & qitCheckFileName;
    if (flags & qitUpperCase) {
        QLineEdit* edit = form->cbText->lineEdit();
        // setText does not emit textEdited, so this handler does not call itself. It does move the
        // cursor to the end, hence the saved position.
        QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& t) {
            const int pos = edit->cursorPosition();
            edit->setText(t.toUpper());
            edit->setCursorPosition(pos);
        });
    }
    form->setWindowTitle(caption);
    form->SetMessage(message);
    form->cbText->clear();
    // A history makes the field a drop-down list of it; without one it stays a plain edit.
    form->cbText->SetSimple(!history || history->isEmpty());
    if (history && !history->isEmpty())
        form->cbText->addItems(*history);
    // Comes after addItems, because filling an empty combo box selects its first entry and would
    // overwrite the text.
    form->SetInputText(text);
    if (centre) {
        const QRect r = centre->window()->frameGeometry();
        form->move(r.left() + r.width() / 2 - form->width() / 2, r.top() + r.height() / 2 - form->height() / 2);
    }
    if (form->exec() != 1)
        return 2;
    text = form->GetInputText();
    if (history)
        AddTextToHistory(*history, text);
    return 1;
}

// --- Worker use -----------------------------------------------------------------------------

int WorkerInputText(const TMainThreadCall& sync, const QString& caption, const QString& message, QString& text,
                    bool checkFileName)
{
    if (WorkerRequestsCancelled)
        return 2;
    // Shared by the worker and the box, so it outlives whichever of the two lets go first.
    auto closed = std::make_shared<TGetTextCloseEvent>();
    QPointer<TfGetText> form;
    sync([&] {
        // Checked again on the main thread, where CancelWorkerTextRequests runs too: either the
        // flag is seen here, or the box is already listed when the cancel walks the list. In the
        // first case no box is made and the wait below ends at once.
        if (WorkerRequestsCancelled)
            return closed->Signal(2, QString());
        auto* f = new TfGetText(ApplicationMainForm());
        f->setWindowTitle(caption);
        f->SetMessage(message);
        f->SetInputText(text);
        f->cbText->lineEdit()->selectAll();
        f->setWindowFlag(Qt::WindowStaysOnTopHint);
        f->FCheckFileName = checkFileName;
        // Set before the box is shown, so that no close can be missed.
        f->FCloseEvent = closed;
        WorkerBoxes().append(f);
        form = f;
        f->show();
    });
    closed->Wait();
    sync([&] {
        // The box is unlisted and deleted on the main thread, which owns the widgets. If its
        // parent has already freed it, form is null, the delete does nothing and the null entry is
        // dropped.
        WorkerBoxes().removeAll(form);
        WorkerBoxes().removeAll(nullptr);
        delete form.data();
    });
    if (closed->Result() != 1)
        return 2;
    text = closed->Text();
    return 1;
}

int WorkerInputText(TWYRThread* thread, const QString& caption, const QString& message, QString& text, bool checkFileName)
{
    // Adapts SyncFunction to the sync type. fn is captured by reference, which relies on
    // SyncFunction returning only after the call has run.
    const TMainThreadCall sync = [thread](const std::function<void()>& fn) {
        thread->SyncFunction([&fn](TWYRThread*, void*) { fn(); });
    };
    return WorkerInputText(sync, caption, message, text, checkFileName);
}

void CancelWorkerTextRequests()
{
    // Set before the boxes are closed, so a worker released by the loop that asks again is
    // refused.
    WorkerRequestsCancelled = true;
    for (const QPointer<TfGetText>& f : WorkerBoxes())
        if (f)
            f->done(2);
}

// Resets the flag only; requests already answered as cancelled stay so.
void AllowWorkerTextRequests() { WorkerRequestsCancelled = false; }
