/*
 * Tests the shared dialogs: text input, the text box a worker thread asks for, progress, rename,
 * tree scan, and the translation of their captions. Modal dialogs block their caller, so each test
 * registers a WhenModal callback first and answers from inside it. A worker request is different:
 * the worker waits on its own thread while the main thread runs events, shows a non-modal box and
 * hands the answer back. Results are 1 for OK and 2 for Cancel, and a cancelled dialog leaves the
 * caller's text alone.
 */
#include "DlgTestSupport.h"
#include "TestSupport.h"

#include "shell/LangManager.h"
#include "shell/KRLabel.h"
#include "shell/formMsgBox.h"
#include "shell/formGetText.h"
#include "shell/formProgress.h"
#include "shell/formRename.h"
#include "shell/formTreeScan.h"
#include "shell/wyrThread.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

// The worker text box that is open, or null.
TfGetText* OpenWorkerBox()
{
    // Widgets may be listed only on the main thread. The visibility test skips a box that has been
    // answered but may not be deleted yet.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TfGetText*>(w); f && f->isVisible())
            return f;
    return nullptr;
}

// A worker that asks for a new name through its own SyncFunction.
struct AskingWorker {
    // Written on the worker's thread, like text, so both are read only after Finish has returned.
    int result = 0;
    QString text = "old.txt";
    std::unique_ptr<TWYRThread> thread;
    void Start()
    {
        // The callback keeps a pointer to this object, so the object must stay in place until the
        // thread has ended.
        thread = std::make_unique<TWYRThread>(
            false, [this](TWYRThread* t, void*) { result = WorkerInputText(t, "Rename and Copy", "Type a new name.", text); },
            nullptr);
    }
    bool Finish() { return thread->WaitFor(5000); }
};

} // namespace

// --- InputTextDialog --------------------------------------------------------------------

TEST(SharedInputText, OkUpdatesTextAndHistoryCancelChangesNothing)
{
    // Follow the first case: "A" matches the entry "a" without regard to case, so "a" is removed
    // and "A" goes to the front, giving A, b. An empty answer is accepted as text but never enters
    // the history.
    struct Case {
        QStringList history;
        const char* typed;
        bool ok;
        QStringList expectHistory;
        const char* expectText;
        int expectResult;
    } cases[] = {
        {{"b", "a"}, "A", true, {"A", "b"}, "A", 1},
        {{"b", "a"}, "B", true, {"b", "a"}, "B", 1}, // the first entry already equals it
        {{"b", "a"}, "", true, {"b", "a"}, "", 1},
        {{}, "new", true, {"new"}, "new", 1},
        {{"b", "a"}, "c", false, {"b", "a"}, "start", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The dialog changes this copy, while the case keeps the starting list for the count check
        // in the callback.
        QStringList history = c.history;
        QString text = "start";
        WhenModal<TfGetText>([&](TfGetText* f) {
            EXPECT_EQ(f->cbText->count(), c.history.size());
            EXPECT_EQ(f->GetInputText(), "start");
            f->SetInputText(c.typed);
            (c.ok ? f->btnOK : f->btnCancel)->click();
        });
        EXPECT_EQ(InputTextDialog(nullptr, "Caption", "Message", text, &history, 0), c.expectResult);
        EXPECT_EQ(text, c.expectText);
        EXPECT_EQ(history, c.expectHistory);
    }
}

TEST(SharedInputText, FileNameCheckRefusesAndKeepsTheBoxOpen)
{
    QString text;
    bool stayed = false;
    WhenModal<TfGetText>([&](TfGetText* f) {
        // The inner callback has to be in place before the OK click below, because the refusal
        // message is modal and blocks that click until someone answers it.
        WhenModal<QMessageBox>([](QMessageBox* m) {
            EXPECT_TRUE(m->text().startsWith("A file name cannot contain"));
            m->button(QMessageBox::Ok)->click();
        });
        f->btnOK->click(); // empty: refused
        stayed = f->isVisible();
        f->SetInputText("ok.txt");
        QTest::keyClick(f->cbText->lineEdit(), Qt::Key_Return);
    });
    EXPECT_EQ(InputTextDialog(nullptr, "Rename", "New name", text, nullptr, qitCheckFileName), 1);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(text, "ok.txt");
}

TEST(SharedInputText, FileNameRules)
{
    // The rules are those of Linux: the slash, the empty name, "." and ".." are refused, while a
    // backslash, a colon, a wildcard or a line break is an ordinary character.
    const struct {
        const char* name;
        bool valid;
    } cases[] = {{"ok.txt", true}, {"", false},  {"10:30 notes.txt", true}, {"a\\b", true}, {"a/b", false},
                 {"..", false},    {".", false}, {"a|b*?", true},            {"a\nb", true}, {"...", true},
                 {"<x>\"", true},  {"na\u00EFve", true}};
    for (const auto& c : cases)
        EXPECT_EQ(IsValidFileNameText(QString::fromUtf8(c.name)), c.valid) << c.name;
    // Built by hand because a C string ends at its first zero character, so the table above could
    // not hold this name.
    EXPECT_FALSE(IsValidFileNameText(QString("a") + QChar(0) + "b"));
}

TEST(SharedInputText, PasswordModeUsesItsOwnEditWithTheFocus)
{
    QString text = "secret";
    WhenModal<TfGetText>([&](TfGetText* f) {
        ASSERT_NE(f->FPasswordEdit, nullptr);
        EXPECT_EQ(f->FPasswordEdit->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(f->cbText->isVisible());
        EXPECT_EQ(f->focusWidget(), f->FPasswordEdit);
        EXPECT_EQ(f->FPasswordEdit->text(), "secret");
        f->FPasswordEdit->setText("other");
        QTest::keyClick(f->FPasswordEdit, Qt::Key_Return);
    });
    EXPECT_EQ(InputTextDialog(nullptr, "Password", "", text, nullptr, qitPassword), 1);
    EXPECT_EQ(text, "other");
}

TEST(SharedInputText, UpperCaseFlagTurnsTypedTextUpper)
{
    QString text;
    WhenModal<TfGetText>([&](TfGetText* f) {
        // Sends real key events, so the conversion is tested as the user types. The semicolon has
        // no upper case and stays.
        QTest::keyClicks(f->cbText->lineEdit(), "ext;txt");
        QTest::keyClick(f->cbText->lineEdit(), Qt::Key_Return);
    });
    EXPECT_EQ(InputTextDialog(nullptr, "Extensions", "", text, nullptr, qitUpperCase), 1);
    EXPECT_EQ(text, "EXT;TXT");
}

// --- The text box of a worker ---------------------------------------------------------------

TEST(SharedWorkerText, AnsweredFromTheMainThreadInEveryWay)
{
    // Each way of leaving the box must wake the worker exactly as a button does. Only OK and Enter
    // change the text; even "x", typed before Cancel, is thrown away.
    struct Case {
        const char* how;
        std::function<void(TfGetText*)> answer;
        int expectResult;
        const char* expectText;
    } cases[] = {
        {"OK", [](TfGetText* f) { f->SetInputText("new.txt"); f->btnOK->click(); }, 1, "new.txt"},
        {"Enter", [](TfGetText* f) { f->SetInputText("n2.txt"); QTest::keyClick(f->cbText->lineEdit(), Qt::Key_Return); }, 1, "n2.txt"},
        {"Cancel", [](TfGetText* f) { f->SetInputText("x"); f->btnCancel->click(); }, 2, "old.txt"},
        {"Esc", [](TfGetText* f) { QTest::keyClick(f->cbText->lineEdit(), Qt::Key_Escape); }, 2, "old.txt"},
        {"title-bar close", [](TfGetText* f) { f->close(); }, 2, "old.txt"},
        {"destroyed", [](TfGetText* f) { delete f; }, 2, "old.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        AskingWorker w;
        w.Start();
        TfGetText* box = nullptr;
        // WaitFor keeps the main thread's events running, and the worker's request needs them
        // before its box can appear.
        ASSERT_TRUE(WaitFor([&] { return (box = OpenWorkerBox()) != nullptr; }));
        EXPECT_EQ(box->GetInputText(), "old.txt");
        // The old name is selected in full, so the first key typed replaces it.
        EXPECT_EQ(box->cbText->lineEdit()->selectedText(), "old.txt");
        EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_FALSE(box->isModal());
        // One of the answers deletes the box, so the pointer must not be used after this call.
        c.answer(box);
        // If no answer came through, the worker would stay blocked, and this wait ends with a
        // failure after its limit.
        ASSERT_TRUE(w.Finish());
        EXPECT_EQ(w.result, c.expectResult);
        EXPECT_EQ(w.text, c.expectText);
        EXPECT_EQ(OpenWorkerBox(), nullptr);
    }
}

TEST(SharedWorkerText, AtShutdownTheWorkerGetsCancel)
{
    AskingWorker open;
    open.Start();
    ASSERT_TRUE(WaitFor([] { return OpenWorkerBox() != nullptr; }));
    // Answers the open request with Cancel and also refuses later ones, a state that lasts until
    // AllowWorkerTextRequests is called.
    CancelWorkerTextRequests();
    ASSERT_TRUE(open.Finish());
    EXPECT_EQ(open.result, 2);

    AskingWorker late; // asks after shutdown began: no box, Cancel at once
    late.Start();
    ASSERT_TRUE(late.Finish());
    EXPECT_EQ(late.result, 2);
    EXPECT_EQ(late.text, "old.txt");
    EXPECT_EQ(OpenWorkerBox(), nullptr);
    // Without this, workers in later tests would be refused their box and get Cancel at once.
    AllowWorkerTextRequests();
}

TEST(SharedWorkerText, CloseEventReleasesEveryWaiterOnce)
{
    TGetTextCloseEvent ev;
    // An unsignalled event gives up after its time limit and says so by returning false.
    EXPECT_FALSE(ev.Wait(10));
    std::thread t([&] { ev.Signal(1, "first"); });
    EXPECT_TRUE(ev.Wait(kEventWaitMs));
    t.join();
    ev.Signal(2, "second"); // the first answer stands
    EXPECT_EQ(ev.Result(), 1);
    EXPECT_EQ(ev.Text(), "first");
}

// --- Progress, rename, tree scan ------------------------------------------------------------

TEST(SharedProgress, UserCanOnlyCancelTheOwnerCloses)
{
    std::atomic<bool> callerFlag{false};
    TfProgress p;
    p.FCancelFlag = &callerFlag;
    p.show();
    // A close by the user is turned into a cancel request: the form sets its own flag and stays
    // open. The caller's flag is still unset at this point and changes only with the Esc below.
    p.close(); // the title-bar close
    EXPECT_TRUE(p.isVisible());
    EXPECT_TRUE(p.FCancelled);
    EXPECT_FALSE(callerFlag);

    QTest::keyClick(&p, Qt::Key_Escape); // Esc is the Cancel button
    EXPECT_TRUE(p.isVisible());
    EXPECT_TRUE(callerFlag);

    // The owner's way out; unlike close(), it really hides the form.
    p.CloseProgress();
    EXPECT_FALSE(p.isVisible());
}

TEST(SharedProgress, LongPathsAreElidedInTheMiddle)
{
    TfProgress p;
    const QString path = "/home/user/" + QString(300, QChar('d')) + "/file.bin";
    p.lFrom->setText(path);
    const QString shown = p.lFrom->DisplayedLines().value(0);
    EXPECT_TRUE(shown.startsWith("/home/"));
    EXPECT_TRUE(shown.endsWith("file.bin"));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    p.lFileName->setText("<b>" + QString(300, QChar('n')));
    EXPECT_TRUE(p.lFileName->DisplayedLines().value(0).startsWith("<b>")); // plain: shown as text
}

TEST(SharedRename, RefusedCharactersCannotBeTypedAndEnterChecks)
{
    TfRename r;
    r.show();
    // Of the six characters typed only the slash is swallowed, which leaves "a:b*?".
    QTest::keyClicks(r.cbName->lineEdit(), "a/:b*?");
    EXPECT_EQ(r.cbName->currentText(), "a:b*?");

    r.cbName->setEditText("a");
    r.cbExt->setEditText("txt");
    QTest::keyClick(r.cbName->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(r.isVisible());
    EXPECT_EQ(r.result(), QDialog::Accepted);

    TfRename empty;
    empty.show();
    bool refused = false;
    // The refusal is modal as well, so its answer must be registered before Enter is pressed.
    WhenModal<QMessageBox>([&](QMessageBox* m) {
        refused = true;
        m->button(QMessageBox::Ok)->click();
    });
    QTest::keyClick(empty.cbExt->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(empty.isVisible());
    // Esc leaves the dialog without the name check, so an empty name cannot trap the user.
    QTest::keyClick(empty.cbName->lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(empty.isVisible());
    EXPECT_EQ(empty.result(), QDialog::Rejected);
}

TEST(SharedTreeScan, CancelIsPolledAndClosingFreesTheWindow)
{
    // QPointer becomes null when the object is deleted, which lets the test see that the window
    // frees itself after closing.
    QPointer<TfTreeScan> scan = new TfTreeScan();
    scan->show();
    EXPECT_TRUE(scan->windowFlags() & Qt::WindowStaysOnTopHint);
    scan->btnCancel->click();
    EXPECT_TRUE(scan->FCancelled);
    EXPECT_TRUE(scan->isVisible()); // the scan closes it when it sees the flag
    scan->close();
    // The deletion may come only with later events, so the test waits for it instead of checking
    // at once.
    EXPECT_TRUE(WaitFor([&] { return scan.isNull(); }));
    EXPECT_EQ(fTreeScan, nullptr);
}

TEST(SharedTranslation, FormsTakeTheirSectionAndBoxesTheirTexts)
{
    TestDir dir;
    // The file has no NO entry under RES, so the last check sees the built-in "&No" beside the
    // translated "&Ja".
    dir.createFileWithContent("en-US.lang", QString("[RES]\nYES=&Ja\n"
                                                    "[formRename]\nForm.Caption=Umbenennen\nCaption.lMessage=Neuer <b>Name</b>:\n"
                                                    "Caption.btnOK=Gut\n[formGetText]\nCaption.btnCancel=Abbrechen\n")
                                                .toUtf8());
    TKRLangManager lang(dir.path(), 1033);
    ASSERT_EQ(lang.LanguageId, 1033);
    // Set before the forms are built, since they take their texts while being constructed or
    // prepared.
    GlobalLangManager = &lang;
    TfRename r;
    TfGetText g;
    TfMsgBox box;
    box.Prepare("T", "", MB_YESNO, "?");
    // The manager is a local object, so the global pointer must be reset before the test ends. The
    // forms keep the texts they have already taken.
    GlobalLangManager = nullptr;
    EXPECT_EQ(r.windowTitle(), "Umbenennen");
    EXPECT_EQ(r.lMessage->GetActualText(), "Neuer Name:");
    EXPECT_EQ(r.btnOK->text(), "Gut");
    EXPECT_EQ(g.btnCancel->text(), "Abbrechen");
    EXPECT_EQ(box.btn2->text(), "&Ja");
    EXPECT_EQ(box.btn1->text(), "&No");
}
