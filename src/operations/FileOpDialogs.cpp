/*
 * Lets a file operation on a worker thread use windows that live on the main thread. Progress
 * flows one way: the worker stores its newest values in a shared state, and a delayed Flush shows
 * them. Questions go both ways: Ask registers a TPending, posts the window to the main thread and
 * blocks until somebody calls Answer. FLock guards FPending and FStates, while the window maps
 * FProgress and FOpenQuestion are used without it, on the main thread. The asking methods and
 * Synchronize must not be called there, since they would block the very event loop they wait for.
 */
#include "operations/FileOpDialogs.h"

#include "operations/formDelConfirm.h"
#include "operations/formFileExists.h"
#include "platform/FileOps.h"
#include "shell/LangManager.h"
#include "shell/KRLabel.h"
#include "shell/formGetText.h"
#include "shell/formMsgBox.h"
#include "shell/formProgress.h"

#include <QComboBox>
#include <QLocale>
#include <QProgressBar>
#include <QTimer>
#include <condition_variable>

namespace {
// With one flush per interval, an operation redraws at most about 20 times a second.
constexpr int kProgressIntervalMs = 50;
}

// The meeting point of one question, held by shared pointer: the blocked worker and the window's
// handlers each keep it alive, so a late answer still finds a valid object.
struct TKRFileOpDialogs::TPending {
    std::mutex m;
    std::condition_variable cv;
    bool answered = false;
    int value = 0;
    int cancelValue = 0;
    QString text; // written on the main thread before the answer

    // The first answer wins. A window closed after CancelQuestions has already answered reports
    // again, and that second value is dropped.
    void Answer(int v)
    {
        std::lock_guard<std::mutex> lock(m);
        if (answered)
            return;
        answered = true;
        value = v;
        cv.notify_all();
    }
};

// The newest progress values of one operation; `posted` while an update is on its way.
struct TKRFileOpDialogs::TProgressState {
    std::mutex m;
    bool posted = false;
    bool haveLabels = false, haveBar = false;
    QString src, dst;
    int remaining = 0;
    quint64 done = 0, total = 0;
};

TKRFileOpDialogs::TKRFileOpDialogs(QObject* parent) : QObject(parent) {}

TKRFileOpDialogs::~TKRFileOpDialogs()
{
    // A worker still waiting must not wait for a window that will never come.
    std::lock_guard<std::mutex> lock(FLock);
    // Answer takes the question's own lock while FLock is held. Ask lets go of that lock before it
    // takes FLock again, so the two cannot block each other.
    for (auto& [op, p] : FPending)
        p->Answer(p->cancelValue);
}

// The map holds guarded pointers, so a window already destroyed gives null just like an operation
// that has none.
TfProgress* TKRFileOpDialogs::ProgressOf(TKRFileOperation* op) const
{
    const auto it = FProgress.find(op);
    return it == FProgress.end() ? nullptr : it->second.data();
}

QWidget* TKRFileOpDialogs::OpenQuestionOf(TKRFileOperation* op) const
{
    const auto it = FOpenQuestion.find(op);
    return it == FOpenQuestion.end() ? nullptr : it->second.data();
}

void TKRFileOpDialogs::ShowProgress(TKRFileOperation* op)
{
    auto* form = new TfProgress(qobject_cast<QWidget*>(op->Owner.data()));
    // Closing must not free the form, because CloseProgress deletes it.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    // The form points into the operation from here on, so CloseProgress has to run before the
    // operation is destroyed.
    form->FCancelFlag = &op->Aborted;
    QString caption, preparing;
    switch (op->OperationType) {
    case KRFO_COPY:
        caption = LangText(QStringLiteral("COPYING"), QStringLiteral("Copying..."));
        preparing = LangText(QStringLiteral("MSG_COPY_PREPARING"), QStringLiteral("Preparing for copying file/folder(s)"));
        break;
    case KRFO_MOVE:
        caption = LangText(QStringLiteral("MOVING"), QStringLiteral("Moving..."));
        preparing = LangText(QStringLiteral("MSG_MOVE_PREPARING"), QStringLiteral("Preparing for moving file/folder(s)"));
        break;
    default:
        caption = (op->Flags & fofRecycle) ? LangText(QStringLiteral("RECYCLING"), QStringLiteral("Sending to the Trash..."))
                                           : LangText(QStringLiteral("DELETING"), QStringLiteral("Deleting..."));
        preparing = LangText(QStringLiteral("MSG_DEL_PREPARING"), QStringLiteral("Preparing for deleting file/folder(s)"));
        break;
    }
    form->setWindowTitle(caption);
    form->Animate->SetCommonAVI(op->OperationType != KRFO_DELETE ? aviCopyFiles
                                : (op->Flags & fofRecycle)        ? aviRecycleFile
                                                                  : aviDeleteFile);
    form->lFileName->setText(preparing);
    for (TKRLabel* l : {form->lCount, form->lFrom, form->lTo, form->lRemaining})
        l->setText(QString());
    form->FCancelled = false;
    form->Animate->SetActive(true);
    // adjustSize comes before move because the centring needs the final width and height.
    if (op->ProgressPosition == 1 && form->parentWidget()) {
        const QRect owner = form->parentWidget()->frameGeometry();
        form->adjustSize();
        form->move(owner.center() - QPoint(form->width() / 2, form->height() / 2));
    }
    form->show();
    FProgress[op] = form;
}

void TKRFileOpDialogs::CloseProgress(TKRFileOperation* op)
{
    const auto it = FProgress.find(op);
    if (it != FProgress.end()) {
        if (TfProgress* form = it->second.data()) {
            form->FCancelFlag = nullptr; // the operation goes away with its flag
            form->CloseProgress();
            delete form;
        }
        FProgress.erase(it);
    }
    std::lock_guard<std::mutex> lock(FLock);
    // This drops only the map's share. A flush already on its way holds the state too, and finds
    // no form when it arrives.
    FStates.erase(op);
}

std::shared_ptr<TKRFileOpDialogs::TProgressState> TKRFileOpDialogs::StateOf(TKRFileOperation* op, bool create)
{
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FStates.find(op);
    if (it != FStates.end())
        return it->second;
    if (!create)
        return nullptr;
    auto s = std::make_shared<TProgressState>();
    FStates.emplace(op, s);
    return s;
}

void TKRFileOpDialogs::Flush(TKRFileOperation* op, const std::shared_ptr<TProgressState>& state)
{
    // On the main thread: take the newest values and show them.
    bool labels, bar;
    QString src, dst;
    int remaining;
    quint64 done, total;
    {
        std::lock_guard<std::mutex> lock(state->m);
        // Cleared under the same lock that copies the values: an update arriving later sees false
        // and posts a new flush, so the last values are not lost.
        state->posted = false;
        labels = std::exchange(state->haveLabels, false);
        bar = std::exchange(state->haveBar, false);
        src = state->src;
        dst = state->dst;
        remaining = state->remaining;
        done = state->done;
        total = state->total;
    }
    TfProgress* form = ProgressOf(op);
    // The operation may already be gone when a delayed flush runs. Up to here op has served only
    // as a map key; it must not be dereferenced before this check.
    if (!form)
        return;
    if (labels) {
        form->lFrom->setText(KRFileSys::ParentOf(src));
        form->lTo->setText(op->OperationType == KRFO_DELETE ? QString() : KRFileSys::ParentOf(dst));
        form->lFileName->setText(KRFileSys::FileNameOf(src));
        form->lCount->setText(QStringLiteral("(%1)").arg(remaining));
    }
    // A total of zero would divide by zero below. Otherwise 50 of 200 bytes sets the bar to 25.
    if (bar && total) {
        form->FTotalBytes = total;
        form->FDoneBytes = done;
        form->ProgressBar1->setValue(int(done * 100 / total));
        // The remainder is held at 0 when done has passed total, as the unsigned subtraction would
        // wrap to a huge number.
        if (op->OperationType != KRFO_DELETE)
            form->lRemaining->setText(QLocale::system().formattedDataSize(qint64(total > done ? total - done : 0), 2,
                                                                          QLocale::DataSizeTraditionalFormat));
    }
    // A cancel noted by the form is passed on to the operation with each flush.
    if (form->FCancelled)
        op->SetAborted(true);
}

void TKRFileOpDialogs::PostFlush(TKRFileOperation* op, const std::shared_ptr<TProgressState>& state)
{
    // A person reads a few updates a second; one per file would cost a small file's copy time
    // again on the main thread (bench_copy, 10,000 small files).
    QMetaObject::invokeMethod(this, [this, op, state] {
        // The timer is started from inside the queued call because it needs the event loop of this
        // object's thread, which the worker may not have. Flush reads the state when the timer
        // fires, so everything stored in the meantime is covered by it.
        QTimer::singleShot(kProgressIntervalMs, this, [this, op, state] { Flush(op, state); });
    }, Qt::QueuedConnection);
}

void TKRFileOpDialogs::UpdateFileLabels(TKRFileOperation* op, const QString& src, const QString& dst, int remaining)
{
    const auto state = StateOf(op, true);
    std::lock_guard<std::mutex> lock(state->m);
    state->src = src;
    state->dst = dst;
    state->remaining = remaining;
    state->haveLabels = true;
    // exchange sets the flag and gives its old value, so only the first update of a burst posts: a
    // hundred files within one interval cost one flush.
    if (!std::exchange(state->posted, true))
        PostFlush(op, state);
}

void TKRFileOpDialogs::UpdateProgressBar(TKRFileOperation* op, quint64 done, quint64 total)
{
    const auto state = StateOf(op, true);
    std::lock_guard<std::mutex> lock(state->m);
    state->done = done;
    state->total = total;
    state->haveBar = true;
    if (!std::exchange(state->posted, true))
        PostFlush(op, state);
}

int TKRFileOpDialogs::Ask(TKRFileOperation* op, int cancelValue,
                          const std::function<void(const std::shared_ptr<TPending>&)>& show, QString* text)
{
    auto p = std::make_shared<TPending>();
    p->cancelValue = cancelValue;
    // An operation already stopped gets the cancel value without a window being shown.
    if (op->Aborted)
        return cancelValue;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Registered before the window is posted, so CancelQuestions can release the worker even
        // while the question is still queued.
        FPending.emplace(op, p);
    }
    QMetaObject::invokeMethod(this, [op, p, show] {
        if (op->Aborted || p->answered) // stopped while the question was on its way
            p->Answer(p->cancelValue);
        else
            show(p);
    }, Qt::QueuedConnection);
    int value;
    {
        std::unique_lock<std::mutex> lock(p->m);
        // The condition covers an answer that came before the wait began, as well as wake-ups
        // without one.
        p->cv.wait(lock, [&] { return p->answered; });
        value = p->value;
        if (text)
            *text = p->text;
    }
    std::lock_guard<std::mutex> lock(FLock);
    // An operation can have several entries under its key, so the one to remove is found by its
    // pointer.
    for (auto it = FPending.lower_bound(op); it != FPending.end() && it->first == op; ++it) {
        if (it->second == p) {
            FPending.erase(it);
            break;
        }
    }
    return value;
}

// Main thread: shows a modeless question that answers p once when it closes.
template <typename Dialog>
static void openQuestion(Dialog* dlg, std::map<TKRFileOperation*, QPointer<QWidget>>& open, TKRFileOperation* op)
{
    // The dialog frees itself on closing, and the guarded pointer stored next then turns null, so
    // the map does not keep a dangling window.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    open[op] = dlg;
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
}

unsigned TKRFileOpDialogs::AskFileExists(TKRFileOperation* op, const QString& src, const QString& dst, bool isFolder,
                                         unsigned disabled)
{
    return unsigned(Ask(op, feCancel, [this, op, src, dst, isFolder, disabled](const std::shared_ptr<TPending>& p) {
        auto* dlg = new TfFileExists(ProgressOf(op));
        dlg->FDisabled = disabled;
        // Resuming is offered for files, not for folders.
        dlg->ShowResume(!isFolder);
        dlg->SetMoving(op->OperationType == KRFO_MOVE);
        TfeFileInfo existing, incoming;
        // The existing side is the destination, the incoming side the source.
        existing.Path = dst;
        incoming.Path = src;
        dlg->SetFileInfo(existing, incoming);
        dlg->AnsweredEvent = [p](unsigned a) { p->Answer(int(a)); };
        openQuestion(dlg, FOpenQuestion, op);
    }));
}

int TKRFileOpDialogs::ConfirmAttrDelete(TKRFileOperation* op, const QString& path, DWORD attributes)
{
    return Ask(op, dcCancel, [this, op, path, attributes](const std::shared_ptr<TPending>& p) {
        auto* dlg = new TfDelConfirm(ProgressOf(op));
        dlg->Path = path;
        dlg->Attributes = attributes;
        dlg->AnsweredEvent = [p](int a) { p->Answer(a); };
        openQuestion(dlg, FOpenQuestion, op);
    });
}

bool TKRFileOpDialogs::AskNewName(TKRFileOperation* op, QString& name)
{
    QString typed;
    // The box names the taken name it replaces and offers the proposed free one to edit.
    const QString proposed = name;
    // Falls back to the proposed name when the operation has no last destination recorded.
    const QString original = KRFileSys::FileNameOf(op->FLastDestFile.isEmpty() ? name : op->FLastDestFile);
    // 2 is the value for a stopped operation. Any result but 1 returns false and leaves name as
    // the caller passed it.
    const int r = Ask(op, 2, [this, op, original, proposed](const std::shared_ptr<TPending>& p) {
        auto* dlg = new TfGetText(nullptr);
        dlg->setWindowTitle(LangText(QStringLiteral("TITLE_RENAME_AND_COPY"), QStringLiteral("Rename and Copy")));
        dlg->lMessage->setText(LangFormat(LangText(QStringLiteral("MSG_RENAME_AND_COPY"),
                                                   QStringLiteral("Type a new name.\nThis file will be copied with a new name.\nOriginal filename:%s")),
                                          MarkupEscape(original)));
        dlg->SetInputText(proposed);
        dlg->FCheckFileName = true;
        dlg->setWindowFlag(Qt::WindowStaysOnTopHint);
        dlg->FCloseEvent = std::make_shared<TGetTextCloseEvent>();
        connect(dlg, &QDialog::finished, dlg, [dlg, p] {
            // The text must be stored before Answer, which wakes the worker that reads it.
            p->text = dlg->GetInputText();
            p->Answer(dlg->FResult);
        });
        openQuestion(dlg, FOpenQuestion, op);
    }, &typed);
    if (r != 1)
        return false;
    name = typed;
    return true;
}

void TKRFileOpDialogs::ShowError(TKRFileOperation* op, DWORD code, const QString& text)
{
    // This box is not entered in FOpenQuestion, so CancelQuestions releases the worker but does
    // not close the box.
    Ask(op, 0, [text](const std::shared_ptr<TPending>& p) {
        ShowMsgBox(LangText(QStringLiteral("TITLE_FILEOPERROR"), QStringLiteral("File Operation Error")), QString(),
                   MarkupEscape(text), MB_OK | MB_ICONERROR | MB_TOPMOST);
        p->Answer(0);
    });
    Q_UNUSED(code);
}

bool TKRFileOpDialogs::AskContinue(TKRFileOperation* op, const QString& path)
{
    // IDNO is the cancel value, so a stopped operation is told not to go on.
    return Ask(op, IDNO, [path](const std::shared_ptr<TPending>& p) {
        const QString text = LangFormat(LangText(QStringLiteral("MSG_WANTTOCONTINUE"),
                                                 QStringLiteral("%s\nError occurred while doing operation for this file. Do you want to keep working on the rest of the file/folder(s)?")),
                                        MarkupEscape(path));
        p->Answer(ShowMsgBox(QString(), QString(), text, MB_YESNO | MB_ICONQUESTION));
    }) == IDYES;
}

void TKRFileOpDialogs::Synchronize(TKRFileOperation* op, const std::function<void()>& fn)
{
    // Not skipped when the operation stops: the caller's event must still see every file.
    auto p = std::make_shared<TPending>();
    // The question is not put into FPending, so CancelQuestions cannot end the wait early. fn has
    // returned before the caller goes on, and may therefore use the caller's locals by reference.
    QMetaObject::invokeMethod(this, [p, fn] {
        fn();
        p->Answer(1);
    }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(p->m);
    p->cv.wait(lock, [&] { return p->answered; });
    Q_UNUSED(op);
}

void TKRFileOpDialogs::CancelQuestions(TKRFileOperation* op)
{
    {
        // The worker gets its cancel value first, so the answer given by the closing window below
        // comes too late to count. Entries stay in the map, because Ask removes its own. The lock
        // ends with this block, before close runs the window's handlers.
        std::lock_guard<std::mutex> lock(FLock);
        for (auto it = FPending.lower_bound(op); it != FPending.end() && it->first == op; ++it)
            it->second->Answer(it->second->cancelValue);
    }
    const auto it = FOpenQuestion.find(op);
    if (it != FOpenQuestion.end()) {
        if (QWidget* w = it->second.data())
            w->close();
        FOpenQuestion.erase(it);
    }
}
