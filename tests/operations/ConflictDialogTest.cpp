// The conflict dialog of a running operation: it names the incoming side by what the operation
// does (moving, not copying, during a move), its Rename proposes a name that is free, and the
// progress window plays the operation's animation.
#include "operations/FileOpDialogs.h"
#include "operations/formFileExists.h"
#include "shell/KRLabel.h"
#include "shell/formGetText.h"
#include "shell/formProgress.h"
#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>

// Runs a real copy and a real move into a folder that already holds the name, and answers the
// questions by clicking the dialogs' buttons. The files read at the end show that the chosen name
// reached the worker.
TEST(ConflictDialog, NamesTheMoveAndRenameProposesAFreeName)
{
    struct Case {
        int type;
        const char* label;
        // A move is expected to play the same animation as a copy; the label is what tells them
        // apart.
        TKRCommonAVI animation;
    } cases[] = {{KRFO_COPY, "Copying File:", aviCopyFiles}, {KRFO_MOVE, "Moving File:", aviCopyFiles}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestDir t;
        const QString src = t.createFileWithContent("a/report.txt", "new");
        t.createFileWithContent("b/report.txt", "old");
        // Takes the first name a rename would try, so the proposal has to go on to "report
        // (3).txt".
        t.createFileWithContent("b/report (2).txt", "taken too");
        TKRFileOpDialogs ui;
        TKRFileOperation op(nullptr, {}, &ui);
        op.OperationType = c.type;
        op.SourceList = {src};
        op.DestFolder = t.filePath("b");
        op.Start();
        // The progress window must exist as soon as Start returns. The check is an ASSERT because
        // the next lines dereference the pointer.
        ASSERT_NE(ui.ProgressOf(&op), nullptr);
        EXPECT_EQ(ui.ProgressOf(&op)->Animate->CommonAVI(), c.animation);
        EXPECT_TRUE(ui.ProgressOf(&op)->Animate->Active());
        // The question is opened for the worker at some later moment, so it is waited for. The
        // cast also tells which dialog is open, since OpenQuestionOf returns conflict dialogs and
        // name prompts alike.
        ASSERT_TRUE(WaitUntil([&] { return qobject_cast<TfFileExists*>(ui.OpenQuestionOf(&op)) != nullptr; }));
        auto* dlg = qobject_cast<TfFileExists*>(ui.OpenQuestionOf(&op));
        EXPECT_EQ(dlg->lNewLabel->text(), QString::fromUtf8(c.label));
        // After this click the open question changes from the conflict dialog to the name prompt,
        // so it has to be looked up again instead of using dlg.
        dlg->btnRename->click();
        // The name prompt proposes the first name nothing holds.
        ASSERT_TRUE(WaitUntil([&] { return qobject_cast<TfGetText*>(ui.OpenQuestionOf(&op)) != nullptr; }));
        auto* prompt = qobject_cast<TfGetText*>(ui.OpenQuestionOf(&op));
        // "report.txt" and "report (2).txt" are both taken in the target, and the number goes
        // before the extension.
        EXPECT_EQ(prompt->GetInputText(), "report (3).txt");
        prompt->btnOK->click();
        ASSERT_TRUE(op.WaitForWorker(30000));
        EXPECT_EQ(t.readFile("b/report (3).txt"), "new");
        EXPECT_EQ(t.readFile("b/report.txt"), "old");
        EXPECT_EQ(t.readFile("b/report (2).txt"), "taken too");
    }
}

// A folder's proposal has no extension split off; a dot-file keeps its whole name.
TEST(ConflictDialog, FolderAndDotFileProposals)
{
    // Both names contain a dot that must not count as the start of an extension. Split like
    // "report.txt", they would become "photos (2).2020" and " (2).profile".
    struct Case {
        const char* name;
        bool folder;
        const char* proposed;
    } cases[] = {{"photos.2020", true, "photos.2020 (2)"}, {".profile", false, ".profile (2)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir t;
        const QString name = QString::fromUtf8(c.name);
        const QString src = c.folder ? t.createDir("a/" + name) : t.createFileWithContent("a/" + name, "x");
        // The target needs an entry of the same kind and name, folder against folder or file
        // against file, for the conflict to come up.
        if (c.folder) {
            t.createFileWithContent("a/" + name + "/in.txt", "x");
            t.createDir("b/" + name);
        } else {
            t.createFileWithContent("b/" + name, "y");
        }
        TKRFileOpDialogs ui;
        TKRFileOperation op(nullptr, {}, &ui);
        op.OperationType = KRFO_COPY;
        op.SourceList = {src};
        op.DestFolder = t.filePath("b");
        op.Start();
        ASSERT_TRUE(WaitUntil([&] { return qobject_cast<TfFileExists*>(ui.OpenQuestionOf(&op)) != nullptr; }));
        qobject_cast<TfFileExists*>(ui.OpenQuestionOf(&op))->btnRename->click();
        ASSERT_TRUE(WaitUntil([&] { return qobject_cast<TfGetText*>(ui.OpenQuestionOf(&op)) != nullptr; }));
        auto* prompt = qobject_cast<TfGetText*>(ui.OpenQuestionOf(&op));
        EXPECT_EQ(prompt->GetInputText(), QString::fromUtf8(c.proposed));
        // The proposal is all that is tested here. After the cancel the worker has to end without
        // another question, because the test would not answer one.
        prompt->btnCancel->click();
        ASSERT_TRUE(op.WaitForWorker(30000));
    }
}
