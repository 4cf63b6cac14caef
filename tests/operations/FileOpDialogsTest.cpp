/*
 * Drives the conflict, delete and rename dialogs, first on their own with files on disk and then
 * through a running operation. In the second kind the worker asks through TKRFileOpDialogs, the
 * test fetches the open question with OpenQuestionOf, clicks a button and waits for the worker.
 * The dialogs live on the test's own thread, so events must be processed while waiting; waitUntil
 * does that.
 */
#include "operations/FileOpDialogs.h"
#include "operations/formDelConfirm.h"
#include "operations/formFileExists.h"
#include "platform/NameCodec.h"
#include "shell/KRLabel.h"
#include "shell/formGetText.h"
#include "shell/formProgress.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Processes events until cond holds or 30 s have passed.
template <typename F>
bool waitUntil(F cond)
{
    // The condition is tested before the time, so one that already holds returns true without
    // processing an event.
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > 30000)
            return false;
        // Handles pending events for at most 10 ms at a time, so the condition is looked at again
        // soon.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

// Fills the dialog from real entries and checks which buttons it offers, with no operation behind
// it.
TEST(FileOpDialogs, ConflictButtonsFollowTheSafetyRules)
{
    TestDir t;
    // The sizes matter: the incoming "a/f" has 5 bytes, against existing files of 2 and 9 bytes.
    // Resume is expected for 2 against 5 and not for 9 against 5.
    t.createFileWithContent("a/f", "12345");
    t.createFileWithContent("b/f", "12");
    t.createFileWithContent("b/big", "123456789");
    t.createDir("p/q");
    // The replace column is compared for folders, and overNewer and resume for files; in the other
    // rows these values are not looked at. When the existing folder holds the incoming one, Merge
    // stays possible but Replace does not, since replacing would remove the source too.
    struct Case {
        const char* name;
        QString existing, incoming;
        bool overwrite, overNewer, replace, resume;
    } cases[] = {
        {"file onto itself", t.filePath("a/f"), t.filePath("a/f"), false, false, false, false},
        {"shorter existing file", t.filePath("b/f"), t.filePath("a/f"), true, true, false, true},
        {"longer existing file", t.filePath("b/big"), t.filePath("a/f"), true, true, false, false},
        {"existing folder holds the incoming", t.filePath("p"), t.filePath("p/q"), true, false, false, false},
        {"incoming folder holds the existing", t.filePath("p/q"), t.filePath("p"), false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfFileExists dlg;
        // Resume is allowed up front, so that a hidden or disabled button can be put down to the
        // files and not to this setting.
        dlg.ShowResume(true);
        dlg.SetFileNames(c.existing, c.incoming);
        EXPECT_EQ(dlg.btnOverwrite->isEnabled(), c.overwrite);
        if (dlg.Incoming.IsFolder) {
            // The dialog is never shown, so isVisible would be false for every button; isHidden
            // tells whether the button itself was hidden.
            EXPECT_TRUE(dlg.btnOverNewer->isHidden());
            EXPECT_EQ(dlg.btnReplace->isEnabled(), c.replace);
            EXPECT_EQ(dlg.btnOverwrite->text(), "Mer&ge");
        } else {
            EXPECT_TRUE(dlg.btnReplace->isHidden());
            EXPECT_EQ(dlg.btnOverNewer->isEnabled(), c.overNewer);
            EXPECT_EQ(!dlg.btnResume->isHidden() && dlg.btnResume->isEnabled(), c.resume);
        }
    }
}

TEST(FileOpDialogs, TheNewerSideIsHighlighted)
{
    TestDir t;
    // Fixed times in UTC, a year apart, keep the result independent of the machine's time zone.
    const QDateTime older(QDate(2020, 1, 1), QTime(10, 0), Qt::UTC), newer(QDate(2021, 1, 1), QTime(10, 0), Qt::UTC);
    t.createFileWithContent("old", "1234", older);
    t.createFileWithContent("new", "1", newer);
    t.createFileWithContent("same", "1", older);
    TfFileExists dlg;
    dlg.SetFileNames(t.filePath("old"), t.filePath("new"));
    // The colour tag marks the newer side. Here that is the incoming file, although it is the
    // smaller one with 1 byte against 4.
    EXPECT_FALSE(dlg.lOrgFile->text().contains("<c0000FF>"));
    EXPECT_TRUE(dlg.lNewFile->text().startsWith("<c0000FF>"));
    EXPECT_TRUE(dlg.lOrgFile->text().contains("<b>4</b> bytes"));
    TfFileExists same;
    // With equal times neither side may be marked, although the sizes still differ.
    same.SetFileNames(t.filePath("old"), t.filePath("same"));
    EXPECT_FALSE(same.lOrgFile->text().contains("<c0000FF>"));
    EXPECT_FALSE(same.lNewFile->text().contains("<c0000FF>"));
}

TEST(FileOpDialogs, NamesThatAreNotUtf8ReadAsThePanesShowThem)
{
    // A lone byte E9 is not valid UTF-8. DecodeName turns the bytes into a QString, and EncodeName
    // is used below to get them back for the system calls.
    TestDir t;
    const QString name = platform::DecodeName(QByteArray("caf\xE9.txt"));
    // One folder name has such a byte as well, so the folder label is tested along with the file
    // label.
    const QString folders[] = {t.filePath(platform::DecodeName(QByteArray("d\xE9p"))), t.filePath("plain")};
    for (const QString& folder : folders) {
        ASSERT_EQ(::mkdir(platform::EncodeName(folder).constData(), 0755), 0);
        const int fd = ::open(platform::EncodeName(folder + u'/' + name).constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    TfFileExists dlg;
    dlg.SetFileNames(folders[0] + u'/' + name, folders[1] + u'/' + name);
    // The label must show a backslash, an x and the two hex digits as ordinary characters.
    EXPECT_EQ(dlg.lFileName->text(), "caf\\xE9.txt");
    EXPECT_TRUE(dlg.lOrgDir->text().endsWith("/d\\xE9p/")) << dlg.lOrgDir->text().toStdString();
}

TEST(FileOpDialogs, ClosingWithoutAnAnswerIsCancelAndSignalsOnce)
{
    // The count is read after the dialog is destroyed. Escape, close and the destructor could each
    // send an answer, and just one may arrive.
    int calls = 0;
    unsigned got = 0;
    {
        TfFileExists dlg;
        dlg.AnsweredEvent = [&](unsigned a) { ++calls; got = a; };
        dlg.show();
        QTest::keyClick(&dlg, Qt::Key_Escape);
        dlg.close();
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, unsigned(feCancel));

    TfFileExists apply;
    apply.AnsweredEvent = [&](unsigned a) { got = a; };
    apply.chkApplyAll->setChecked(true);
    apply.btnSkip->click();
    // "Apply to all" is a flag added to the answer of the button, so whoever receives it has to
    // separate the two.
    EXPECT_EQ(got, unsigned(feSkip | feApplyToAll));

    int confirm = 0;
    TfDelConfirm del;
    // Two attributes are set to show how their names are joined: in a fixed order with a comma
    // between them.
    del.Attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    del.AnsweredEvent = [&](int a) { confirm = a; };
    EXPECT_EQ(DelConfirmAttributeNames(del.Attributes), "Readonly, Hidden");
    del.show();
    del.close();
    EXPECT_EQ(confirm, int(dcCancel));
}

TEST(FileOpDialogs, AWorkerAsksThroughTheDialogsAndShowsProgress)
{
    TestDir t;
    const QString a = t.createFileWithContent("a/f", "new");
    t.createFileWithContent("b/f", "old");
    // Declared before the operation, which keeps a pointer to it; locals are destroyed in reverse
    // order, so ui outlives op. The same holds for done, which the callback captures by reference.
    TKRFileOpDialogs ui;
    bool done = false;
    TKRFileOperation op(nullptr, [&](UINT, WPARAM, LPARAM) { done = true; }, &ui);
    op.OperationType = KRFO_COPY;
    op.SourceList = {a};
    op.DestFolder = t.filePath("b");
    op.Start();
    ASSERT_NE(ui.ProgressOf(&op), nullptr);
    EXPECT_EQ(ui.ProgressOf(&op)->windowTitle(), "Copying...");
    // The worker reaches the conflict in its own time, and the dialog can appear only while this
    // thread processes events.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<TfFileExists*>(ui.OpenQuestionOf(&op)) != nullptr; }));
    auto* dlg = qobject_cast<TfFileExists*>(ui.OpenQuestionOf(&op));
    EXPECT_EQ(dlg->Existing.Path, t.filePath("b/f"));
    dlg->btnOverwrite->click();
    ASSERT_TRUE(op.WaitForWorker(30000));
    EXPECT_EQ(op.GetResult(0), frOverwritten);
    EXPECT_EQ(t.readFile("b/f"), "new");
    // The end of the worker does not mean that the window has caught up, so events are processed
    // until the bar stands at 100. The completion callback is checked after that.
    ASSERT_TRUE(waitUntil([&] { return ui.ProgressOf(&op)->ProgressBar1->value() == 100; }));
    EXPECT_TRUE(done);
}

// Rename in a conflict: the box names the taken name as the original and offers a free one.
TEST(FileOpDialogs, TheRenameBoxNamesTheOriginalAndProposesAFreeName)
{
    TestDir t;
    const QString a = t.createFileWithContent("a/f.txt", "new");
    t.createFileWithContent("b/f.txt", "old");
    TKRFileOpDialogs ui;
    TKRFileOperation op(nullptr, {}, &ui);
    op.OperationType = KRFO_COPY;
    op.SourceList = {a};
    op.DestFolder = t.filePath("b");
    op.Start();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<TfFileExists*>(ui.OpenQuestionOf(&op)) != nullptr; }));
    qobject_cast<TfFileExists*>(ui.OpenQuestionOf(&op))->btnRename->click();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<TfGetText*>(ui.OpenQuestionOf(&op)) != nullptr; }));
    auto* box = qobject_cast<TfGetText*>(ui.OpenQuestionOf(&op));
    // The start of the message is left open; what counts is that it ends with the name that is
    // taken.
    EXPECT_TRUE(box->lMessage->Caption().endsWith("Original filename:f.txt")) << box->lMessage->Caption().toStdString();
    // "f.txt" is taken and "f (2).txt" is free, so the first number tried is offered.
    EXPECT_EQ(box->GetInputText(), "f (2).txt");
    box->btnOK->click();
    ASSERT_TRUE(op.WaitForWorker(30000));
    // The result must say frRenamed and not frDone, since the copy has another name than its
    // source.
    EXPECT_EQ(op.GetResult(0), frRenamed);
    EXPECT_EQ(t.readFile("b/f (2).txt"), "new");
    EXPECT_EQ(t.readFile("b/f.txt"), "old");
}

// Shuts down while the worker is waiting for an answer that no one will give.
TEST(FileOpDialogs, StoppingAnOperationAnswersItsOpenQuestion)
{
    TestDir t;
    const QString a = t.createFileWithContent("a/f", "new");
    t.createFileWithContent("b/f", "old");
    TKRFileOpDialogs ui;
    TKROperations ops;
    // Created with new and handed over to ops; the test does not delete it.
    auto* op = new TKRFileOperation(nullptr, {}, &ui);
    op->OperationType = KRFO_COPY;
    op->SourceList = {a};
    op->DestFolder = t.filePath("b");
    ops.Add(op);
    op->Start();
    ASSERT_TRUE(waitUntil([&] { return ui.OpenQuestionOf(op) != nullptr; }));
    // A QPointer becomes null when its widget is destroyed, so the dialog's end can be seen
    // without touching a dead object.
    QPointer<QWidget> question = ui.OpenQuestionOf(op);
    ops.Clear(); // shutdown: no deadlock, the dialog goes away
    EXPECT_TRUE(waitUntil([&] { return question.isNull(); }));
    // Without an answer the existing file must keep its content.
    EXPECT_EQ(t.readFile("b/f"), "old");
}
