#include "controls/KRShellTreeView.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Turns the event loop for a while (the late results of released workers come in).
void Settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(ShellTreeView, AFolderThatDoesNotAnswerLeavesTheWindowAnswering)
{
    TestDir dir;
    for (const char* d : {"slow/in", "slow/other", "quick"})
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QString::fromUtf8(d))));
    auto gate = std::make_shared<PathGate>();
    gate->Blocked = dir.filePath(QStringLiteral("slow"));
    TKRShellTreeView tree;
    tree.Model()->BeforeRead = PathGate::Hook(gate);
    tree.resize(300, 400);
    tree.show();

    tree.SetPath(dir.filePath(QStringLiteral("slow/in")));
    // The window goes on answering while the folder hangs: timers fire, the walk has come as
    // far as the hanging node, which shows that it is being read.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    ASSERT_TRUE(WaitUntil([&] { return gate->Waiting == 1 && tree.Path() == gate->Blocked; }));
    ASSERT_TRUE(WaitUntil([&] { return ticks >= 3; }));
    const TKRShellFolder* slow = tree.Model()->FolderOf(tree.currentIndex());
    ASSERT_NE(nullptr, slow);
    EXPECT_TRUE(slow->Reading);
    EXPECT_FALSE(tree.Model()->data(tree.currentIndex(), Qt::ToolTipRole).toString().isEmpty());
    (void)tree.grab(); // painted meanwhile

    // Once it answers, the walk goes on to the folder asked for.
    gate->Release();
    EXPECT_TRUE(WaitUntil([&] { return tree.Path() == dir.filePath(QStringLiteral("slow/in")); }));
    EXPECT_FALSE(gate->TimedOut);
    EXPECT_FALSE(tree.Model()->FolderOf(tree.currentIndex().parent())->Reading);
}

TEST(ShellTreeView, AnAnswerForANodeFreedMeanwhileIsDropped)
{
    TestDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("slow/in"))));
    auto gate = std::make_shared<PathGate>();
    gate->Blocked = dir.filePath(QStringLiteral("slow"));
    // The nodes are freed (hidden folders switched on) while the model stays; then a second
    // tree goes away whole while its read hangs.  Neither late answer touches what is gone.
    TKRShellTreeView tree;
    tree.Model()->BeforeRead = PathGate::Hook(gate);
    auto second = std::make_unique<TKRShellTreeView>();
    second->Model()->BeforeRead = PathGate::Hook(gate);
    tree.SetPath(dir.filePath(QStringLiteral("slow/in")));
    second->SetPath(dir.filePath(QStringLiteral("slow/in")));
    ASSERT_TRUE(WaitUntil([&] { return gate->Waiting == 2; }));
    tree.Model()->BeforeRead = nullptr;
    tree.SetShowHidden(true);
    second.reset();
    gate->Release();
    Settle(300);
    EXPECT_FALSE(gate->TimedOut);
    // The rebuilt tree reads the folder again and reaches it.
    EXPECT_TRUE(WaitUntil([&] { return tree.Path() == dir.filePath(QStringLiteral("slow/in")); }));
}

// The desktop's folders and bookmarks may sit on mounts that do not answer: the top level is
// made at once from names, and each of its folders is settled when its check answers.  One
// that does not answer stays shown as being read; a user folder or bookmark that is no folder
// goes; the others keep their order.
TEST(ShellTreeView, TheTopLevelIsMadeAtOnceAndCheckedAside)
{
    TestDir dir, config;
    for (const char* d : {"docs/inner", "slow/in", "empty"})
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QString::fromUtf8(d))));
    dir.createFile(QStringLiteral("plain"), 1);
    config.createFileWithContent(QStringLiteral("user-dirs.dirs"),
                                 "XDG_DOCUMENTS_DIR=\"" + dir.filePath(QStringLiteral("docs")).toUtf8() + "\"\nXDG_MUSIC_DIR=\""
                                     + dir.filePath(QStringLiteral("gone")).toUtf8() + "\"\n");
    QByteArray bookmarks;
    for (const char* name : {"slow", "plain", "empty"})
        bookmarks += QUrl::fromLocalFile(dir.filePath(QString::fromUtf8(name))).toEncoded() + " Mark " + name + "\n";
    config.createFileWithContent(QStringLiteral("gtk-3.0/bookmarks"), bookmarks);
    EnvGuard env("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    auto gate = std::make_shared<PathGate>(), plainGate = std::make_shared<PathGate>();
    gate->Blocked = dir.filePath(QStringLiteral("slow"));
    plainGate->Blocked = dir.filePath(QStringLiteral("plain"));
    TKRShellTreeView tree;
    TKRShellTreeModel* model = tree.Model();
    model->BeforeRead = [slowHook = PathGate::Hook(gate), plainHook = PathGate::Hook(plainGate)](const QString& path) {
        slowHook(path);
        plainHook(path);
    };
    tree.resize(300, 400);
    tree.show();
    model->Rebuild();
    EXPECT_FALSE(gate->TimedOut) << "the checks ran on the main thread";
    const QStringList ours{QStringLiteral("Home"), QStringLiteral("docs"), QStringLiteral("gone"), QStringLiteral("Computer"),
                           QStringLiteral("Mark slow"), QStringLiteral("Mark plain"), QStringLiteral("Mark empty")};
    auto shown = [&] {
        QStringList names;
        for (const auto& c : model->Root()->Children)
            if (ours.contains(c->DisplayName))
                names << c->DisplayName;
        return names;
    };
    auto node = [&](const char* name) -> const TKRShellFolder* {
        for (const auto& c : model->Root()->Children)
            if (c->DisplayName == QString::fromUtf8(name))
                return c.get();
        return nullptr;
    };
    // Made from the names alone, every folder not yet known.
    EXPECT_EQ(ours, shown());
    for (const auto& c : model->Root()->Children)
        EXPECT_TRUE(c->Kind != TKRShellFolder::skFolder || c->Checking) << c->DisplayName.toStdString();

    // A node chosen before its check answers, and then taken out: the tree's current node
    // moves off it, which is no choice of the user's and opens nothing.
    ASSERT_TRUE(WaitUntil([&] { return plainGate->Waiting == 1; }));
    tree.setCurrentIndex(model->IndexOf(node("Mark plain")));
    QStringList chosen;
    tree.OnChange = [&](TKRShellTreeView*, const QString& path) { chosen << path; };
    plainGate->Release();

    // The others answer while the slow one hangs.
    ASSERT_TRUE(WaitUntil([&] {
        const TKRShellFolder* empty = node("Mark empty");
        return gate->Waiting == 1 && !node("Mark plain") && !node("gone") && empty && !empty->Checking
               && !node("docs")->Checking;
    }));
    EXPECT_EQ((QStringList{QStringLiteral("Home"), QStringLiteral("docs"), QStringLiteral("Computer"), QStringLiteral("Mark slow"),
                           QStringLiteral("Mark empty")}),
              shown());
    EXPECT_TRUE(model->hasChildren(model->IndexOf(node("docs"))));
    EXPECT_FALSE(model->hasChildren(model->IndexOf(node("Mark empty"))));
    EXPECT_TRUE(chosen.isEmpty()) << chosen.join(u' ').toStdString();
    const TKRShellFolder* slow = node("Mark slow");
    ASSERT_NE(nullptr, slow);
    EXPECT_TRUE(slow->Checking);
    EXPECT_FALSE(model->data(model->IndexOf(slow), Qt::ToolTipRole).toString().isEmpty());
    (void)tree.grab(); // painted meanwhile

    gate->Release();
    EXPECT_TRUE(WaitUntil([&] { return !node("Mark slow")->Checking; }));
    EXPECT_TRUE(model->hasChildren(model->IndexOf(node("Mark slow"))));
    EXPECT_FALSE(gate->TimedOut);
}

} // namespace

// The tree shown first at a small width (before the window's layout gave it its own) and then
// widened shows its folders from the left edge when the chosen one fits in its left part: a
// sideways scroll taken at the small width is not kept, which left the names cut after a start.
TEST(ShellTreeView, AWidenedTreeIsNotLeftScrolledSideways)
{
    TestDir dir;
    const QString deep = dir.filePath(QStringLiteral("a/b/c"));
    ASSERT_TRUE(QDir().mkpath(deep));
    // A sibling whose name is wider than the tree keeps a sideways scroll range at any width.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("a/b/") + QString(120, u'w'))));
    TKRShellTreeView tree;
    tree.resize(40, 300);
    tree.show();
    tree.SetPath(deep);
    ASSERT_TRUE(WaitUntil([&] { return tree.Path() == deep; }));
    Settle(50);
    tree.resize(900, 300);
    Settle(50);
    ASSERT_GT(tree.horizontalScrollBar()->maximum(), 0);
    const QRect r = tree.visualRect(tree.currentIndex());
    const int leftAtZero = r.left() + tree.horizontalScrollBar()->value();
    ASSERT_LE(leftAtZero, tree.viewport()->width() / 3) << "the fixture's folder should fit in the left third";
    EXPECT_EQ(tree.horizontalScrollBar()->value(), 0);
    // Narrowed again, the chosen folder is brought into sight.
    tree.resize(60, 300);
    Settle(50);
    const QRect narrow = tree.visualRect(tree.currentIndex());
    EXPECT_GE(narrow.left(), 0);
    EXPECT_LT(narrow.left(), tree.viewport()->width());
}
