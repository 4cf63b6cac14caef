// The quick-search letters shown in the menu bar's corner belong to the folder they were typed
// in: every way of leaving it clears them.
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRPathLabel.h"
#include "main/formMain.h"
#include "main/formMainParts.h"
#include "panels/View.h"
#include "WindowWait.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

TEST(QuickSearchCorner, LeavingTheFolderClearsTheLetters)
{
    TWindowTestEnv env;
    env.t.createFile("left/sub/inner.txt", 1);
    env.t.createFile("left/alpha.txt", 1);
    env.t.createFile("left/sun.txt", 1);
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    TKRCustomFileListView* list = v->FListView;
    list->setFocus();
    const QString left = env.t.filePath("left"), sub = env.t.filePath("left/sub");
    auto path = [&] { return v->FAdapter->GetCurrentPath(); };
    enum { enterKey, pathLabel, parentItem };
    for (int way : {enterKey, parentItem, pathLabel}) {
        SCOPED_TRACE(way);
        const bool down = way == enterKey;
        ASSERT_TRUE(v->GoToFolder(down ? left : sub));
        EXPECT_TRUE(WaitForPane(v));
        ASSERT_TRUE(WaitUntil([&] { return path() == (down ? left : sub); }));
        QTest::keyClicks(list, down ? "su" : "in");
        ASSERT_EQ(w.tbMainMenu->QuickSearchText(), down ? "su" : "in");
        switch (way) {
        case enterKey:
            list->SetItemIndex(list->FileList()->IndexOfName(u"sub"));
            QTest::keyClick(list, Qt::Key_Return);
            // At once, while the folder is still read behind the old list.
            EXPECT_TRUE(w.tbMainMenu->QuickSearchText().isEmpty()) << "letters kept while the folder entered was read";
            break;
        case parentItem: // while letters are typed Backspace edits them: the menu's Parent Folder
            w.MenuItem("miToParent")->trigger();
            break;
        case pathLabel:
            v->FPathLabel->OnPathClick(v->FPathLabel, left);
            break;
        }
        ASSERT_TRUE(WaitUntil([&] { return path() == (down ? sub : left); })) << path().toStdString();
        EXPECT_TRUE(w.tbMainMenu->QuickSearchText().isEmpty()) << w.tbMainMenu->QuickSearchText().toStdString();
    }
    w.close();
}

// The letters go when the keys go elsewhere: the other pane taking them ends the search, and
// coming back finds none.
TEST(QuickSearchCorner, TheKeysGoingElsewhereEndTheSearch)
{
    TWindowTestEnv env;
    env.t.createFile("left/sun.txt", 1);
    auto w = env.openWindow();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    TKRCustomFileListView* list = w->GetView(0)->FListView;
    TKRCustomFileListView* other = w->GetView(1)->FListView;
    list->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == list; }));
    QTest::keyClicks(list, "su");
    ASSERT_EQ(w->tbMainMenu->QuickSearchText(), "su");
    other->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == other; }));
    list->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == list && w->FActiveView == w->GetView(0); }));
    EXPECT_TRUE(w->tbMainMenu->QuickSearchText().isEmpty()) << w->tbMainMenu->QuickSearchText().toStdString();
    EXPECT_TRUE(list->SearchText().isEmpty());
}
