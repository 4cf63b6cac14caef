#include "controls/KRShellTreeView.h"

#include "TestSupport.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProxyStyle>
#include <QStyleOption>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <algorithm>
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

namespace {

// The names of a node's children, as the tree has them.
QStringList ChildNames(const TKRShellFolder* f)
{
    QStringList out;
    for (const auto& c : f->Children)
        out << c->DisplayName;
    return out;
}

// Where the style is asked to draw a branch's expand sign (the rows' rectangles).
class TBranchSigns : public QProxyStyle {
public:
    mutable QList<QRect> Signs;
    void drawPrimitive(PrimitiveElement e, const QStyleOption* o, QPainter* p, const QWidget* w) const override
    {
        if (e == PE_IndicatorBranch && (o->state & State_Children))
            Signs << o->rect;
        QProxyStyle::drawPrimitive(e, o, p, w);
    }
    bool SignOn(const QRect& row) const
    {
        return std::any_of(Signs.begin(), Signs.end(), [&](const QRect& r) { return r.top() <= row.center().y() && r.bottom() >= row.center().y(); });
    }
};

} // namespace

// The root is the desktop, another root name, or a folder path; a name this desktop has no
// place for and a text that is no path are refused, and the tree keeps its root.
TEST(ShellTreeView, TheRootIsARootNameOrAFolderPath)
{
    TestDir dir, data;
    for (const char* d : {"a/b/c", "e"})
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QString::fromUtf8(d))));
    data.createDir(QStringLiteral("Trash/files/x"));
    EnvGuard env("XDG_DATA_HOME", data.path().toLocal8Bit());
    TKRShellTreeView tree;
    TKRShellTreeModel* model = tree.Model();
    EXPECT_EQ(QStringLiteral("rfDesktop"), tree.Root());
    EXPECT_EQ(TKRShellFolder::skDesktop, model->Root()->Kind);

    ASSERT_TRUE(tree.SetRoot(QStringLiteral("rfMyComputer")));
    EXPECT_EQ(TKRShellFolder::skComputer, model->Root()->Kind);
    ASSERT_FALSE(model->Root()->Children.empty());
    EXPECT_EQ(QStringLiteral("/"), model->Root()->Children[0]->Path);
    tree.SetPath(dir.filePath(QStringLiteral("a/b")));
    EXPECT_TRUE(WaitUntil([&] { return tree.Path() == dir.filePath(QStringLiteral("a/b")); }));

    ASSERT_TRUE(tree.SetRoot(dir.path() + u'/'));
    EXPECT_EQ(TKRShellFolder::skFolder, model->Root()->Kind);
    EXPECT_EQ(dir.path(), model->Root()->Path);
    EXPECT_EQ(platform::LastComponent(dir.path()), model->Root()->DisplayName);
    EXPECT_TRUE(WaitUntil([&] { return model->Root()->Listed; })) << "the root is opened";
    EXPECT_EQ((QStringList{QStringLiteral("a"), QStringLiteral("e")}), ChildNames(model->Root()));
    tree.SetPath(dir.filePath(QStringLiteral("a/b/c")));
    EXPECT_TRUE(WaitUntil([&] { return tree.Path() == dir.filePath(QStringLiteral("a/b/c")); }));
    tree.SetPath(QStringLiteral("/"));
    EXPECT_EQ(dir.filePath(QStringLiteral("a/b/c")), tree.Path()) << "outside the root: nothing to select";
    // Names that differ in case only are two folders.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("a/B"))));
    ASSERT_TRUE(tree.SetRoot(dir.filePath(QStringLiteral("a/b"))));
    ASSERT_TRUE(tree.SetRoot(dir.filePath(QStringLiteral("a/B"))));
    EXPECT_EQ(dir.filePath(QStringLiteral("a/B")), model->Root()->Path);
    ASSERT_TRUE(tree.SetRoot(dir.path()));

    for (const char* refused : {"rfNetwork", "rfControlPanel", "relative/path", ""}) {
        EXPECT_FALSE(tree.SetRoot(QString::fromUtf8(refused))) << refused;
        EXPECT_EQ(dir.path(), model->Root()->Path);
    }
    ASSERT_TRUE(tree.SetRoot(QStringLiteral("RFRECYCLEBIN")));
    EXPECT_TRUE(model->Root()->Trash);
    EXPECT_EQ(data.filePath(QStringLiteral("Trash/files")), model->Root()->Path);
    EXPECT_EQ(QStringLiteral("Trash"), model->Root()->DisplayName);
    EXPECT_TRUE(WaitUntil([&] { return model->Root()->Listed && ChildNames(model->Root()) == QStringList{QStringLiteral("x")}; }));
    ASSERT_TRUE(tree.SetRoot(QStringLiteral("rfDesktop")));
    EXPECT_EQ(TKRShellFolder::skDesktop, model->Root()->Kind);
}

// With otNonFolders the files are listed behind the folders, as items without children that
// choose no folder; OnAddFolder leaves out what it refuses, at the top level too.
TEST(ShellTreeView, FilesAreListedWhenAskedForAndOnAddFolderLeavesItemsOut)
{
    TestDir dir;
    for (const char* d : {"a/in", "secret", "filesonly"})
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QString::fromUtf8(d))));
    dir.createFile(QStringLiteral("b.txt"), 1);
    dir.createFile(QStringLiteral("filesonly/f"), 1);
    TKRShellTreeView tree;
    TKRShellTreeModel* model = tree.Model();
    QStringList asked;
    tree.OnAddFolder = [&](TKRShellTreeView* sender, TKRShellFolder* f, bool& canAdd) {
        EXPECT_EQ(&tree, sender);
        asked << f->DisplayName;
        canAdd = f->DisplayName != u"secret" && f->DisplayName != u"Computer";
    };
    EXPECT_EQ(unsigned(TKRShellTreeView::otFolders), tree.ObjectTypes());
    tree.SetObjectTypes(TKRShellTreeView::otFolders); // unchanged: not rebuilt
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_TRUE(tree.SetRoot(dir.path()));
    EXPECT_FALSE(ChildNames(model->Root()).contains(QStringLiteral("Computer")));
    ASSERT_TRUE(WaitUntil([&] { return model->Root()->Listed; }));
    EXPECT_EQ((QStringList{QStringLiteral("a"), QStringLiteral("filesonly")}), ChildNames(model->Root()));
    EXPECT_TRUE(asked.contains(QStringLiteral("secret")));

    tree.SetObjectTypes(TKRShellTreeView::otFolders | TKRShellTreeView::otNonFolders);
    EXPECT_EQ(unsigned(TKRShellTreeView::otFolders | TKRShellTreeView::otNonFolders), tree.ObjectTypes());
    ASSERT_TRUE(WaitUntil([&] { return model->Root()->Listed; }));
    EXPECT_EQ((QStringList{QStringLiteral("a"), QStringLiteral("filesonly"), QStringLiteral("b.txt")}), ChildNames(model->Root()));
    const TKRShellFolder* file = model->Root()->Children[2].get();
    EXPECT_EQ(TKRShellFolder::skFile, file->Kind);
    EXPECT_FALSE(model->hasChildren(model->IndexOf(file)));
    QStringList chosen;
    tree.OnChange = [&](TKRShellTreeView*, const QString& path) { chosen << path; };
    tree.setCurrentIndex(model->IndexOf(file));
    EXPECT_TRUE(tree.Path().isEmpty());
    EXPECT_TRUE(chosen.isEmpty());
    // A folder holding files only has items to show.
    TKRShellFolder* filesOnly = model->Root()->Children[1].get();
    model->Populate(filesOnly);
    ASSERT_TRUE(WaitUntil([&] { return filesOnly->Listed; }));
    EXPECT_EQ(QStringList{QStringLiteral("f")}, ChildNames(filesOnly));
    // Read again with a new file: it comes in as a file.
    dir.createFile(QStringLiteral("filesonly/g"), 1);
    model->Refresh(filesOnly);
    ASSERT_TRUE(WaitUntil([&] { return filesOnly->Children.size() == 2; }));
    EXPECT_EQ(TKRShellFolder::skFile, filesOnly->Children[1]->Kind);
    // Without files again, the tree is rebuilt with folders only.
    tree.SetObjectTypes(TKRShellTreeView::otFolders);
    ASSERT_TRUE(WaitUntil([&] { return model->Root()->Listed; }));
    EXPECT_EQ((QStringList{QStringLiteral("a"), QStringLiteral("filesonly")}), ChildNames(model->Root()));
}

// A folder with nothing below it shows no expand sign once it is known: its parent's reading
// asks each sub-folder, and one opened and found empty loses its sign.
TEST(ShellTreeView, AFolderWithoutSubfoldersShowsNoExpandSign)
{
    TestDir dir;
    for (const char* d : {"empty", "full/x", "opened"})
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QString::fromUtf8(d))));
    dir.createFile(QStringLiteral("empty/file"), 1);
    TBranchSigns style;
    TKRShellTreeView tree;
    tree.setStyle(&style);
    tree.resize(300, 300);
    tree.show();
    ASSERT_TRUE(tree.SetRoot(dir.path()));
    TKRShellTreeModel* model = tree.Model();
    ASSERT_TRUE(WaitUntil([&] { return model->Root()->Listed && model->Root()->Children.size() == 3; }));
    const TKRShellFolder* empty = model->Root()->Children[0].get();
    const TKRShellFolder* full = model->Root()->Children[1].get();
    TKRShellFolder* opened = model->Root()->Children[2].get();
    auto signOn = [&](const TKRShellFolder* f) {
        QCoreApplication::processEvents();
        style.Signs.clear();
        (void)tree.grab();
        return style.SignOn(tree.visualRect(model->IndexOf(f)));
    };
    EXPECT_TRUE(WaitUntil([&] { return !signOn(empty); }));
    EXPECT_TRUE(signOn(full));
    EXPECT_FALSE(signOn(opened));
    // One that gets a sub-folder later, opened after it was emptied again.
    ASSERT_TRUE(QDir().mkpath(opened->Path + QStringLiteral("/tmp")));
    model->Refresh(opened);
    ASSERT_TRUE(WaitUntil([&] { return signOn(opened); }));
    ASSERT_TRUE(QDir().rmdir(opened->Path + QStringLiteral("/tmp")));
    tree.expand(model->IndexOf(opened));
    ASSERT_TRUE(WaitUntil([&] { return opened->Listed; }));
    EXPECT_FALSE(signOn(opened));
    EXPECT_TRUE(signOn(full));
    // A sub-folder that comes in when its folder is read again is asked too.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("later"))));
    model->Refresh(model->Root());
    ASSERT_TRUE(WaitUntil([&] { return model->Root()->Children.size() == 4; }));
    const TKRShellFolder* later = model->Root()->Children[2].get();
    ASSERT_EQ(QStringLiteral("later"), later->DisplayName);
    EXPECT_TRUE(WaitUntil([&] { return !signOn(later); }));
    tree.setStyle(nullptr);
}

// The trash comes into the desktop, behind Computer, as soon as its folder is made, by this
// program or another; it goes when its folder goes, and comes back again.
TEST(ShellTreeView, TheTrashAppearsAsSoonAsItExists)
{
    TestDir data;
    EnvGuard env("XDG_DATA_HOME", data.path().toLocal8Bit());
    TKRShellTreeModel model;
    const QString files = data.filePath(QStringLiteral("Trash/files"));
    auto trashRow = [&]() -> int {
        for (const auto& c : model.Root()->Children)
            if (c->Trash && !c->Checking)
                return c->Row;
        return -1;
    };
    auto hasTrash = [&] {
        for (const auto& c : model.Root()->Children)
            if (c->Trash)
                return true;
        return false;
    };
    ASSERT_TRUE(WaitUntil([&] { return !hasTrash(); })) << "no trash yet";
    ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("Trash/info"))));
    ASSERT_TRUE(QDir().mkpath(files + QStringLiteral("/old")));
    ASSERT_TRUE(WaitUntil([&] { return trashRow() >= 0; }));
    int computer = -1;
    for (const auto& c : model.Root()->Children)
        if (c->Kind == TKRShellFolder::skComputer)
            computer = c->Row;
    EXPECT_EQ(computer + 1, trashRow());
    for (size_t r = 0; r < model.Root()->Children.size(); ++r)
        EXPECT_EQ(int(r), model.Root()->Children[r]->Row);
    const QModelIndex trash = model.index(trashRow(), 0, model.IndexOf(model.Root()));
    EXPECT_TRUE(model.hasChildren(trash));
    EXPECT_EQ(files, model.FolderOf(trash)->Path);

    // Gone and made again.
    ASSERT_TRUE(QDir(data.filePath(QStringLiteral("Trash"))).removeRecursively());
    model.RefreshPaths({files});
    ASSERT_TRUE(WaitUntil([&] { return !hasTrash(); }));
    ASSERT_TRUE(QDir().mkpath(files));
    EXPECT_TRUE(WaitUntil([&] { return trashRow() >= 0; }));
}
