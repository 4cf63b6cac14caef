// The folder tree beside a pane lists its folders again: on the pane's refresh, on the change
// monitor's reports and after operations elsewhere.
#include "controls/KRShellTreeView.h"
#include "panels/ListAdapter.h"
#include "panels/View.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/KRShellChangeNotify.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

namespace {

class ViewTreeRefresh : public ::testing::Test {
public:
    void SetUp() override
    {
        for (const char* d : {"a/b", "e"})
            ASSERT_TRUE(QDir().mkpath(dir.filePath(QString::fromUtf8(d))));
        GlobalSetting = &setting;
        view = std::make_unique<TKorvandelView>(nullptr, &host);
        view->resize(900, 400);
        ASSERT_TRUE(view->GoToFolder(dir.path()));
        EXPECT_TRUE(WaitForPane(view));
        view->ShowFolderTree(true);
        tree = view->FFolderTree;
        ASSERT_NE(nullptr, tree);
        view->show();
        ASSERT_TRUE(WaitUntil([&] { return tree->Path() == dir.path(); }));
        tree->expand(tree->currentIndex()); // the pane's folder shows its sub-folders
        ASSERT_TRUE(WaitUntil([&] { return Node(dir.filePath("e")); }));
    }
    void TearDown() override
    {
        view.reset();
        GlobalSetting = nullptr;
    }
    // The node of a folder listed in its parent (not Home or a drive, which may show it too).
    TKRShellFolder* Node(const QString& path) const
    {
        std::vector<TKRShellFolder*> stack{tree->Model()->Root()};
        while (!stack.empty()) {
            TKRShellFolder* f = stack.back();
            stack.pop_back();
            if (f->Path == path && f->Parent && f->Parent->Kind == TKRShellFolder::skFolder)
                return f;
            for (auto& c : f->Children)
                stack.push_back(c.get());
        }
        return nullptr;
    }
    // The node's sub-folders as shown, in order.
    QStringList Shown(const QString& path) const
    {
        QStringList out;
        if (const TKRShellFolder* f = Node(path))
            for (const auto& c : f->Children)
                out << c->DisplayName;
        return out;
    }
    TestDir dir, settingsDir;
    TKorvandelSetting setting{settingsDir.path()};
    TKRViewHost host;
    std::unique_ptr<TKorvandelView> view;
    TKRShellTreeView* tree = nullptr;
};

TEST_F(ViewTreeRefresh, ThePanesRefreshListsTheShownBranchAgainKeepingWhatIsOpen)
{
    // Only the refresh reads: the monitor's report would come far later.
    view->FChangeNotify->Delay = 3600 * 1000;
    // A sub-folder opened in the tree, the pane's folder selected.
    const QModelIndex a = tree->Model()->IndexOf(Node(dir.filePath("a")));
    tree->expand(a);
    ASSERT_TRUE(WaitUntil([&] { return Shown(dir.filePath("a")) == QStringList{"b"}; }));
    ASSERT_TRUE(tree->isExpanded(a));

    ASSERT_TRUE(QDir().mkpath(dir.filePath("c")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("a/aa")));
    ASSERT_TRUE(QDir(dir.filePath("e")).removeRecursively());
    view->RefreshList(true, true); // what Refresh (Ctrl+R) does
    EXPECT_TRUE(WaitUntil([&] { return Shown(dir.path()) == QStringList({"a", "c"}); })) << Shown(dir.path()).join(u',').toStdString();
    EXPECT_TRUE(WaitUntil([&] { return Shown(dir.filePath("a")) == QStringList({"aa", "b"}); }));
    // The node that stayed is the same one, still open; the selection did not move.
    EXPECT_EQ(tree->Model()->IndexOf(Node(dir.filePath("a"))), QModelIndex(a));
    EXPECT_TRUE(tree->isExpanded(tree->Model()->IndexOf(Node(dir.filePath("a")))));
    EXPECT_EQ(dir.path(), tree->Path());
}

TEST_F(ViewTreeRefresh, TheMonitorsReportsBringNewFoldersAndTakeGoneOnesOut)
{
    view->FChangeNotify->Delay = 50;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("made")));
    EXPECT_TRUE(WaitUntil([&] { return Shown(dir.path()).contains("made"); }));
    ASSERT_TRUE(QDir(dir.filePath("made")).removeRecursively());
    EXPECT_TRUE(WaitUntil([&] { return !Shown(dir.path()).contains("made"); }));

    // The pane's own folder goes: the pane moves up, the tree's node goes and its parent is
    // selected, without the tree moving the pane anywhere else.
    ASSERT_TRUE(view->GoToFolder(dir.filePath("a/b")));
    EXPECT_TRUE(WaitForPane(view));
    ASSERT_TRUE(WaitUntil([&] { return tree->Path() == dir.filePath("a/b"); }));
    ASSERT_TRUE(QDir(dir.filePath("a/b")).removeRecursively());
    EXPECT_TRUE(WaitUntil([&] { return view->FAdapter->GetCurrentPath() == dir.filePath("a") && !Node(dir.filePath("a/b")); }));
    EXPECT_EQ(dir.filePath("a"), tree->Path());
}

// The pane's folder went and only the refresh sees it: the pane and its tree move up together.
TEST_F(ViewTreeRefresh, ARefreshOfAFolderThatWentMovesThePaneAndTheTreeUp)
{
    view->FChangeNotify->Delay = 3600 * 1000;
    ASSERT_TRUE(view->GoToFolder(dir.filePath("a/b")));
    EXPECT_TRUE(WaitForPane(view));
    ASSERT_TRUE(WaitUntil([&] { return tree->Path() == dir.filePath("a/b"); }));
    ASSERT_TRUE(QDir(dir.filePath("a/b")).removeRecursively());
    view->RefreshList(true, true);
    EXPECT_TRUE(WaitUntil([&] { return view->FAdapter->GetCurrentPath() == dir.filePath("a") && tree->Path() == dir.filePath("a"); }))
        << view->FAdapter->GetCurrentPath().toStdString() << " / " << tree->Path().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return !Node(dir.filePath("a/b")); }));
}

TEST_F(ViewTreeRefresh, FoldersChangedElsewhereAreReadAgain)
{
    view->FChangeNotify->Delay = 3600 * 1000;
    // A folder not the pane's selected in the tree (the pane stays), and e listed empty.
    tree->SetPath(dir.filePath("a/b"));
    ASSERT_TRUE(WaitUntil([&] { return tree->Path() == dir.filePath("a/b"); }));
    tree->Model()->Populate(Node(dir.filePath("e")));
    ASSERT_TRUE(WaitUntil([&] { return Node(dir.filePath("e"))->Listed; }));
    ASSERT_TRUE(Shown(dir.filePath("e")).isEmpty());
    EXPECT_EQ(dir.path(), view->FAdapter->GetCurrentPath());
    // A move of b into e (as an operation reports it): b's node goes, e lists it.
    ASSERT_TRUE(QDir().rename(dir.filePath("a/b"), dir.filePath("e/b")));
    const QStringList touched{dir.filePath("a/b"), dir.filePath("a"), dir.filePath("e/b"), dir.filePath("e")};
    view->FolderTreeChanged(touched);
    EXPECT_TRUE(WaitUntil([&] { return !Node(dir.filePath("a/b")) && Shown(dir.filePath("e")) == QStringList{"b"}; }));
    EXPECT_EQ(dir.filePath("a"), tree->Path()); // the gone node's parent took the selection
}

} // namespace
