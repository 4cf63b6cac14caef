#include "operations/formSelectDest.h"
#include "settings/Setting.h"
#include "settings/TabHistory.h"
#include "shell/Common.h"
#include "shell/KRDriveList.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

TEST(SelectDest, SizeFollowsEntriesAndTheLongestPath)
{
    struct { int items, groups, width, screen; QSize size; } cases[] = {
        {11, 2, 0, 1000, {350, 300}},                  // 204 pixels: below the threshold
        {12, 1, 321, 1000, {350, 12 * 18 + 3 + 82}},   // 219: grows by 82
        {40, 3, 400, 1000, {428, 40 * 18 + 9 + 82}},   // the longest path plus 28
        {100, 4, 2000, 1000, {800, 950}},              // capped by the screen and at 800
    };
    for (const auto& c : cases)
        EXPECT_EQ(SelectDestClientSize(c.items, c.groups, c.width, c.screen), c.size) << c.items << " " << c.width;
}

TEST(SelectDest, RecentListLeavesOutGoneFoldersAndTheSuggestion)
{
    TestDir t;
    TKRDestPathHistory history;
    for (const char* name : {"a", "b", "c", "d"}) {
        t.createDir(name);
        history.AddPath(t.filePath(name));
    }
    history.AddPath(t.filePath("gone"));
    for (int i = 0; i < history.Count(); ++i)
        history.GetItem(i)->LastUse = QDateTime::currentDateTime().addSecs(i); // "gone" is newest
    const QStringList all = GatherRecentDestinations(history, t.filePath("c"), 10);
    EXPECT_EQ(all, QStringList({t.filePath("d"), t.filePath("b"), t.filePath("a")}));
    EXPECT_EQ(GatherRecentDestinations(history, QString(), 2).size(), 2);
    EXPECT_TRUE(GatherRecentDestinations(history, QString(), 0).isEmpty());
}

TEST(SelectDest, KeysPickEntriesDirectly)
{
    TestDir t;
    t.createDir("recent1");
    t.createDir("suggested");
    struct Case { int key; Qt::KeyboardModifiers mods; QString expect; } cases[] = {
        {Qt::Key_2, Qt::NoModifier, "/no/longer/there"}, // a work folder's key works even when it is gone
        {Qt::Key_1, Qt::ControlModifier, t.filePath("recent1")},
        {Qt::Key_0, Qt::NoModifier, t.filePath("suggested")},
    };
    for (const Case& c : cases) {
        TfSelectDest dlg;
        dlg.Drives = nullptr;
        dlg.RecentList = {t.filePath("recent1")};
        dlg.WorkFolderList = {"", "/no/longer/there", "", "", ""};
        dlg.SuggestedPath = t.filePath("suggested");
        dlg.show();
        ASSERT_EQ(dlg.GetItemKind(0), int(dkSuggested));
        EXPECT_EQ(dlg.GetItemKind(1), int(dkRecent));
        EXPECT_EQ(dlg.GetItemKind(2), -1); // the missing work folder is not listed
        QTest::keyClick(dlg.lbList, Qt::Key(c.key), c.mods);
        EXPECT_EQ(dlg.result(), int(QDialog::Accepted)) << c.key;
        EXPECT_EQ(dlg.ResultPath, c.expect);
    }
}

TEST(SelectDest, OkOnADriveRootOpensTheTreeAndAPathMustExist)
{
    quaneShell::TKRDriveList drives(false, 0xFF);
    drives.Drives.push_back(std::make_unique<quaneShell::TKRDriveInfo>("/", false));
    QStringList asked;
    SetFolderTreePicker([&](const QString& start, const QString&) { asked << start; return QString(); });
    TfSelectDest dlg;
    dlg.Drives = &drives;
    dlg.show();
    ASSERT_EQ(dlg.GetItemKind(0), int(dkDrive));
    dlg.lbList->setCurrentRow(0);
    dlg.cbPath->setEditText("/");
    dlg.btnOkClick();
    EXPECT_EQ(asked, QStringList({"/"}));
    EXPECT_TRUE(dlg.isVisible()); // the picker was cancelled
    QStringList questions;
    dlg.AskYesNo = [&](const QString& text) {
        questions << text;
        return int(IDNO);
    };
    dlg.cbPath->setEditText("/no/such/folder");
    dlg.btnOkClick();
    EXPECT_TRUE(dlg.isVisible()); // not made: the question was answered No
    EXPECT_EQ(questions.size(), 1);
    EXPECT_FALSE(QFileInfo::exists("/no/such/folder"));
    TestDir t;
    dlg.cbPath->setEditText(t.path());
    dlg.btnOkClick();
    EXPECT_EQ(dlg.ResultPath, t.path());
    SetFolderTreePicker({});
}

TEST(SelectDest, RemoveFromListWritesOnlyTheDestinationHistory)
{
    TestDir t;
    t.createDir("x");
    t.createDir("y");
    TKorvandelSetting settings(t.filePath("cfg"));
    QDir().mkpath(t.filePath("cfg"));
    settings.DestPathHistory.AddPath(t.filePath("x"));
    settings.DestPathHistory.AddPath(t.filePath("y"));
    TfSelectDest dlg;
    dlg.Drives = nullptr;
    dlg.Settings = &settings;
    dlg.RecentList = {t.filePath("x"), t.filePath("y")};
    int asked = 0;
    dlg.AskYesNo = [&](const QString&) { ++asked; return int(IDYES); };
    dlg.show();
    dlg.lbList->setCurrentRow(0);
    QTest::keyClick(dlg.lbList, Qt::Key_Period);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dlg.RecentList, QStringList({t.filePath("y")}));
    ASSERT_EQ(settings.DestPathHistory.Count(), 1);
    EXPECT_EQ(settings.DestPathHistory.GetItem(0)->Path, t.filePath("y"));
    const QStringList written = QDir(t.filePath("cfg")).entryList(QDir::Files);
    EXPECT_EQ(written, QStringList({"history_dest.save"}));
}

// Enter in the path box answers the dialog; a folder that is not there is made after asking, and
// a path that cannot be a folder is refused with a message.
TEST(SelectDest, PathBoxTakesEnterAndMakesAMissingFolderAfterAsking)
{
    TestDir t;
    t.createFile("file.txt", 1);
    QStringList boxes;
    const TMessageBoxHook oldHook = SetMessageBoxHook([&](const QString&, const QString& text, UINT) {
        boxes << text;
        return int(IDOK);
    });
    const struct {
        QString text;
        int answer;     // to the make-it question
        bool accepted;
        bool asked;
        int messages;   // boxes shown
    } cases[] = {
        {t.filePath("new/deeper"), IDYES, true, true, 0},
        {t.filePath("not/made"), IDNO, false, true, 0},
        {t.filePath("file.txt"), IDYES, false, false, 1},
        {"relative/path", IDYES, false, false, 1},
        {t.path(), IDYES, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        boxes.clear();
        TfSelectDest dlg;
        dlg.Drives = nullptr;
        int asked = 0;
        dlg.AskYesNo = [&](const QString&) {
            ++asked;
            return c.answer;
        };
        dlg.show();
        // Wide enough for a real path beside the buttons.
        EXPECT_GE(dlg.cbPath->width(), dlg.cbPath->fontMetrics().averageCharWidth() * 40);
        dlg.cbPath->setEditText(c.text);
        QTest::keyClick(dlg.cbPath->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(asked, c.asked ? 1 : 0);
        EXPECT_EQ(boxes.size(), c.messages);
        EXPECT_EQ(dlg.cbPath->count(), 0); // Enter adds nothing to the box's items
        if (c.accepted) {
            EXPECT_EQ(dlg.ResultPath, c.text);
            EXPECT_TRUE(QFileInfo(c.text).isDir());
        }
    }
    EXPECT_FALSE(QFileInfo::exists(t.filePath("not")));
    SetMessageBoxHook(oldHook);
}

TEST(SelectDest, PathBoxKeepsItsRoomWhenEntriesSizeTheWindow)
{
    // Listed entries size the window; the path box must still show a real path beside the buttons.
    TestDir t;
    t.createDir("suggested");
    TfSelectDest dlg;
    dlg.Drives = nullptr;
    dlg.SuggestedPath = t.filePath("suggested");
    dlg.show();
    ASSERT_EQ(dlg.GetItemKind(0), int(dkSuggested));
    EXPECT_GE(dlg.cbPath->width(), dlg.cbPath->fontMetrics().averageCharWidth() * 40);
    EXPECT_LE(dlg.cbPath->geometry().right(), dlg.btnTree->geometry().left());
    EXPECT_LE(dlg.btnCancel->geometry().right(), dlg.width());
}

// The click that closes the completion list still reaches the button it was meant for.
TEST(SelectDest, ClickThatClosesTheCompletionListReachesItsButton)
{
    TestDir t;
    t.createDir("target");
    TfSelectDest dlg;
    dlg.Drives = nullptr;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, kEventWaitMs));
    QCompleter* completer = dlg.cbPath->completer();
    ASSERT_NE(completer, nullptr);
    dlg.cbPath->setEditText(t.filePath("target"));
    // The list as it stands after typing (its entries do not matter to the click).
    completer->popup()->show();
    ASSERT_TRUE(completer->popup()->isVisible());
    const QPoint global = dlg.btnOk->mapToGlobal(dlg.btnOk->rect().center());
    QMouseEvent press(QEvent::MouseButtonPress, completer->popup()->mapFromGlobal(global), global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(completer->popup(), &press);
    EXPECT_FALSE(completer->popup()->isVisible());
    QCoreApplication::processEvents();
    QTest::mouseRelease(dlg.btnOk, Qt::LeftButton, {}, dlg.btnOk->rect().center());
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_EQ(dlg.ResultPath, t.filePath("target"));
}

// The keyboard starts in the path box: what the user types replaces the proposal, also after a
// step into the list, and Enter answers with the typed folder, not with a listed one.
TEST(SelectDest, TypedTextGoesToThePathBox)
{
    TestDir t;
    for (const char* name : {"recent1", "recent2", "suggested", "typed"})
        t.createDir(name);
    for (const bool fromList : {false, true}) {
        SCOPED_TRACE(fromList ? "after a step into the list" : "from the start");
        TfSelectDest dlg;
        dlg.Drives = nullptr;
        dlg.RecentList = {t.filePath("recent1"), t.filePath("recent2")};
        dlg.SuggestedPath = t.filePath("suggested");
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg, kEventWaitMs));
        EXPECT_EQ(dlg.focusWidget(), dlg.cbPath);
        EXPECT_EQ(dlg.cbPath->currentText(), t.filePath("suggested"));
        if (fromList) {
            dlg.lbList->setFocus();
            dlg.lbList->setCurrentRow(1);
        }
        // Each key goes where the keyboard is at the time, as typing does.
        for (const QChar ch : t.filePath("typed"))
            QTest::keyClicks(dlg.focusWidget(), QString(ch));
        EXPECT_EQ(dlg.cbPath->currentText(), t.filePath("typed"));
        if (fromList)
            EXPECT_EQ(dlg.lbList->currentRow(), 1); // the list did not jump to a typed letter
        QTest::keyClick(dlg.focusWidget(), Qt::Key_Return);
        EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
        EXPECT_EQ(dlg.ResultPath, t.filePath("typed"));
    }
}

// Without a suggestion nothing is proposed: not the drive of the active folder, whose root OK
// would turn into the folder tree. A suggestion of a site's or an archive's folder is answered as
// it stands, without a question about making it here.
TEST(SelectDest, ProposesOnlyWhatTheCallerSuggests)
{
    TestDir t;
    quaneShell::TKRDriveList drives(false, 0xFF);
    drives.Drives.push_back(std::make_unique<quaneShell::TKRDriveInfo>("/", false));
    QStringList trees;
    SetFolderTreePicker([&](const QString& start, const QString&) { trees << start; return QString(); });
    {
        TfSelectDest dlg;
        dlg.Drives = &drives;
        dlg.CurrentPath = t.path();
        dlg.show();
        EXPECT_EQ(dlg.lbList->currentRow(), -1);
        EXPECT_EQ(dlg.cbPath->currentText(), QString());
        QTest::keyClick(dlg.cbPath->lineEdit(), Qt::Key_Return);
        EXPECT_TRUE(trees.isEmpty());
        EXPECT_TRUE(dlg.isVisible());
    }
    const struct {
        bool elsewhere;
        bool accepted;
        int questions;
    } cases[] = {{true, true, 0}, {false, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elsewhere);
        TfSelectDest dlg;
        dlg.Drives = &drives;
        int questions = 0;
        dlg.AskYesNo = [&](const QString&) { ++questions; return int(IDNO); };
        dlg.SuggestedPath = t.filePath("site/pub");
        dlg.SuggestionElsewhere = c.elsewhere;
        dlg.show();
        EXPECT_EQ(dlg.cbPath->currentText(), t.filePath("site/pub"));
        QTest::keyClick(dlg.cbPath->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(dlg.ResultPath, c.accepted ? t.filePath("site/pub") : QString());
        EXPECT_FALSE(QFileInfo::exists(t.filePath("site")));
    }
    SetFolderTreePicker({});
}
