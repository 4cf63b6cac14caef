// The window's keys from the tree beside a pane and from the transfer list: the commands bound
// to them run as from the file list; the tree keeps only the keys that move in it.
#include "WindowWait.h"

#include "controls/KRShellTreeView.h"
#include "controls/KRTabSet.h"
#include "main/formMainFTP.h"
#include "main/formProperties.h"

#include <QApplication>
#include <QTest>
#include <QTreeWidget>

namespace {

void pressKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(target, &release);
}

} // namespace

TEST(TreeKeys, TheWindowsKeysWorkFromTheSideTreeAndItKeepsItsOwn)
{
    TWindowTestEnv env;
    env.t.createDir("left/sub");
    auto w = env.openWindow();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    TKorvandelView* v = w->GetView(0);
    w->MenuItem(QStringLiteral("miShowFolders"))->trigger();
    ASSERT_NE(v->FFolderTree, nullptr);
    TKRShellTreeView* tree = v->FFolderTree;
    auto focusTree = [&] {
        tree->setFocus();
        return WaitUntil([&] { return QApplication::focusWidget() == tree; });
    };
    ASSERT_TRUE(focusTree());
    const QString here = v->FAdapter->GetCurrentPath();

    // "/" is the command line's key: the line is asked for, and the tree's "/" node is not
    // chosen (the pane stays where it is).
    int lines = 0;
    w->AskCommandLine = [&](QString&) {
        ++lines;
        return false;
    };
    pressKey(tree, Qt::Key_Slash, Qt::NoModifier, QStringLiteral("/"));
    EXPECT_EQ(lines, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(v->FAdapter->GetCurrentPath(), here);

    // F9 opens Properties (of the list's focused item), Ctrl+T a new tab.
    v->FListView->SetItemIndex(v->FListView->FileList()->IndexOfName(QStringLiteral("sub")));
    ASSERT_TRUE(focusTree());
    int properties = 0;
    w->ShowPropertiesHook = [&](TfProperties*) { ++properties; };
    pressKey(tree, Qt::Key_F9);
    EXPECT_EQ(properties, 1);
    ASSERT_TRUE(focusTree());
    const qsizetype tabs = v->FTabSet ? v->FTabSet->Tabs().size() : 0;
    pressKey(tree, Qt::Key_T, Qt::ControlModifier);
    ASSERT_NE(v->FTabSet, nullptr);
    EXPECT_EQ(v->FTabSet->Tabs().size(), tabs + (tabs == 0 ? 2 : 1));

    // The transfer list is a key target too: F9 there is Properties of the active pane's item.
    waitListed(*w);
    v->FListView->SetItemIndex(v->FListView->FileList()->IndexOfName(QStringLiteral("sub")));
    QTreeWidget* transfers = w->FFTPCmds->TransferList();
    w->MenuItem(QStringLiteral("miResults"))->trigger();
    transfers->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == transfers; }));
    pressKey(transfers, Qt::Key_F9);
    EXPECT_EQ(properties, 2);

    // The moving keys stay the tree's own: Down moves its current node.
    ASSERT_TRUE(focusTree());
    const QModelIndex before = tree->currentIndex();
    pressKey(tree, Qt::Key_Down);
    EXPECT_NE(tree->currentIndex(), before);
}

// Open with Parameters on ".." goes up in the active pane only.
TEST(TreeKeys, OpenWithParametersOnTheParentMovesTheActivePaneOnly)
{
    TWindowTestEnv env;
    env.t.createDir("left/in");
    env.t.createDir("right/in");
    auto w = env.openWindow();
    TKorvandelView* left = w->GetView(0);
    TKorvandelView* right = w->GetView(1);
    ASSERT_TRUE(left->GoToFolder(env.t.filePath("left/in")));
    ASSERT_TRUE(right->GoToFolder(env.t.filePath("right/in")));
    waitListed(*w);
    w->FActiveView = left;
    const int up = left->FListView->FileList()->IndexOfName(QStringLiteral(".."));
    ASSERT_GE(up, 0);
    left->FListView->SetItemIndex(up);
    w->miParameterOpenClick();
    EXPECT_TRUE(WaitUntil([&] { return left->FAdapter->GetCurrentPath() == env.t.filePath("left"); }))
        << left->FAdapter->GetCurrentPath().toStdString();
    waitListed(*w);
    EXPECT_EQ(right->FAdapter->GetCurrentPath(), env.t.filePath("right/in"));
}
