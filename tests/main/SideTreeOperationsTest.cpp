// The folder tree beside a pane after the window's own operations in the other pane: a new
// folder appears in it, a deleted one goes.
#include "controls/KRShellTreeView.h"
#include "main/formMain.h"
#include "panels/View.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "WindowWait.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

TEST(SideTreeOperations, NewFolderAndDeleteInTheOtherPaneReachTheTree)
{
    TWindowTestEnv env;
    for (const char* d : {"right/gone", "right/keep"})
        env.t.createDir(d);
    auto w = env.openWindow();
    TKorvandelView* left = w->GetView(0);
    TKorvandelView* right = w->GetView(1);
    left->ShowFolderTree(true);
    TKRShellTreeView* tree = left->FFolderTree;
    ASSERT_NE(nullptr, tree);
    // The right pane's folder opened in the left pane's tree (which the left pane's refreshes
    // do not read again).
    const QString folder = env.t.filePath("right");
    tree->SetPath(folder);
    ASSERT_TRUE(WaitUntil([&] { return tree->Path() == folder; }));
    const QPersistentModelIndex node = tree->currentIndex();
    tree->expand(node);
    auto shown = [&] {
        QStringList names;
        if (const TKRShellFolder* f = tree->Model()->FolderOf(node))
            for (const auto& c : f->Children)
                names << c->DisplayName;
        return names;
    };
    ASSERT_TRUE(WaitUntil([&] { return shown() == QStringList({"gone", "keep"}); }));

    w->FActiveView = right;
    w->AskText = [](const QString&, const QString&, QString& text) {
        text = QStringLiteral("made");
        return true;
    };
    w->RunFunctionKey(5); // F7
    EXPECT_TRUE(WaitUntil([&] { return shown() == QStringList({"gone", "keep", "made"}); })) << shown().join(u' ').toStdString();

    GlobalSetting->DelConfirm = false;
    const QStringList files{env.t.filePath("right/gone")};
    w->DeleteFiles(1, &files, 0, 0, false); // to the trash
    EXPECT_TRUE(WaitUntil([&] { return shown() == QStringList({"keep", "made"}); }, 30000)) << shown().join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(env.t.filePath("right/gone")));
}

} // namespace
