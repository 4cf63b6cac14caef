#include "controls/KRFileColorMap.h"
#include "controls/KRFileListView.h"
#include "controls/KRShellTreeView.h"
#include "panels/ListAdapter.h"
#include "panels/View.h"
#include "settings/Setting.h"
#include "settings/Skin.h"
#include "shell/Common.h"
#include "shell/KRDropSource.h"
#include "shell/KRDropTarget.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

struct TreeHost : TKRViewHost {
    struct Call {
        QStringList files;
        QString dest;
        bool move;
    };
    QList<Call> calls;
    void CopyMoveFiles(TKorvandelView*, const QStringList& f, const QString& d, bool m) override { calls.push_back({f, d, m}); }
    void ViewActivated(TKorvandelView*) override { ++activated; }
    int activated = 0;
    bool ConfirmDrop(TKorvandelView*, int, bool) override { return true; }
    void RunFunctionKey(int slot) override { keySlots << slot; }
    void ShowKeyHint(int mode) override { hints << mode; }
    QList<int> keySlots, hints;
};

// A pane with its folder tree shown, over a test folder.
class ViewTree : public ::testing::Test {
public:
    void SetUp() override
    {
        for (const char* d : {"a/b/c", "a/d", "e", ".hidden/x"})
            ASSERT_TRUE(QDir().mkpath(dir.filePath(QString::fromUtf8(d))));
        GlobalSetting = &setting;
        setting.TreeWidth[0] = 400; // wide enough for the folders of a test folder's depth
        view = std::make_unique<TKorvandelView>(nullptr, &host);
        view->resize(900, 400);
        view->FSameDrive = [](const QString&, const QString&) { return true; };
        ASSERT_TRUE(view->GoToFolder(dir.path()));
        EXPECT_TRUE(WaitForPane(view));
        view->ShowFolderTree(true);
        ASSERT_NE(nullptr, view->FFolderTree);
        view->show();
    }
    void TearDown() override
    {
        view.reset();
        GlobalSetting = nullptr;
    }
    QPoint PointOf(const QString& path)
    {
        TKRShellTreeView* tree = view->FFolderTree;
        tree->SetPath(path); // the nodes on the way are read on workers
        EXPECT_TRUE(WaitUntil([&] { return tree->Path() == path; }));
        QCoreApplication::processEvents();
        return tree->visualRect(tree->currentIndex()).center();
    }
    // The node of a folder of the test folder, collapsed, with the tree opening nodes a drag
    // rests on after 10 ms.
    QPersistentModelIndex CollapsedNode(const char* rel)
    {
        TKRShellTreeView* tree = view->FFolderTree;
        tree->HoverDelay = 10;
        PointOf(dir.filePath(QString::fromUtf8(rel)));
        const QPersistentModelIndex node = tree->currentIndex();
        tree->collapse(node);
        return node;
    }
    // The data of a drag of one file, file.
    std::unique_ptr<QMimeData> DraggedFile()
    {
        file = src.createFile(QStringLiteral("f.txt"), 3);
        return std::unique_ptr<QMimeData>(Krdropsource::CreateFileMimeData({file}, DROPEFFECT_COPY));
    }
    static constexpr DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    TestDir dir, settingsDir, src;
    QString file;
    TKorvandelSetting setting{settingsDir.path()};
    TreeHost host;
    std::unique_ptr<TKorvandelView> view;
};

TEST_F(ViewTree, FollowsThePaneAndOpensTheFolderChosen)
{
    // The list's background colour, taken when the tree is made.
    ASSERT_NE(nullptr, view->FListView->ColorMap());
    view->ShowFolderTree(false);
    EXPECT_EQ(nullptr, view->FFolderTree);
    view->FListView->ColorMap()->SetBasic(KRBACK, RGB(0x20, 0x40, 0x60));
    view->ShowFolderTree(true);
    TKRShellTreeView* tree = view->FFolderTree;
    ASSERT_NE(nullptr, tree);
    EXPECT_EQ(QColor(0x20, 0x40, 0x60), tree->palette().color(QPalette::Base));
    EXPECT_TRUE(WaitUntil([&] { return tree->Path() == dir.path(); }));
    ASSERT_TRUE(view->GoToFolder(dir.filePath(QStringLiteral("a/b"))));
    EXPECT_TRUE(WaitForPane(view));
    ASSERT_TRUE(WaitUntil([&] { return tree->Path() == dir.filePath(QStringLiteral("a/b")); }));
    // Working in the tree activates its pane; the user's choice there moves the pane, the
    // tree's own following does not.
    view->activateWindow();
    tree->setFocus();
    EXPECT_TRUE(WaitUntil([&] { return host.activated > 0; }));
    const QModelIndex e = tree->indexAt(PointOf(dir.filePath(QStringLiteral("e"))));
    EXPECT_EQ(dir.filePath(QStringLiteral("a/b")), view->FAdapter->GetCurrentPath());
    tree->SetPath(dir.filePath(QStringLiteral("a")));
    tree->setCurrentIndex(e);
    EXPECT_TRUE(WaitUntil([&] { return view->FAdapter->GetCurrentPath() == dir.filePath(QStringLiteral("e")); }));
    // Hidden folders follow the pane's option.
    tree->SetPath(dir.filePath(QStringLiteral(".hidden/x")));
    EXPECT_EQ(dir.path(), tree->Path()); // not shown: the deepest folder on the way
    view->FAdapter->SetShowHidden(true);
    view->SyncFolderTree();
    tree->SetPath(dir.filePath(QStringLiteral(".hidden/x")));
    EXPECT_TRUE(WaitUntil([&] { return tree->Path() == dir.filePath(QStringLiteral(".hidden/x")); }));
}

TEST_F(ViewTree, TakesDropsOnItsNodesAndOpensOneADragRestsOn)
{
    TKRShellTreeView* tree = view->FFolderTree;
    // Where the node is when the drag reaches it: nodes above it may still come in from their
    // workers on a busy machine and move it down.
    const QPersistentModelIndex a = CollapsedNode("a");
    auto onA = [&] { return tree->visualRect(a).center(); };
    tree->scrollTo(a, QAbstractItemView::PositionAtCenter); // off the edges, where a drag scrolls
    const auto data = DraggedFile();
    TKRDropFileTarget* target = view->FTreeDropTarget.get();
    ASSERT_NE(nullptr, target);
    QPoint p = onA();
    target->DragEnter(data.get(), 0, p, all);
    p = onA();
    EXPECT_NE(DWORD(DROPEFFECT_NONE), target->DragOver(0, p, all));
    EXPECT_TRUE(WaitUntil([&] { return tree->isExpanded(a); }));
    p = onA();
    target->Drop(data.get(), 0, p, all);
    ASSERT_TRUE(WaitUntil([&] { return !host.calls.isEmpty(); })); // the node's folder is checked on a worker
    ASSERT_EQ(1, host.calls.size());
    EXPECT_EQ(QStringList{file}, host.calls[0].files);
    EXPECT_EQ(dir.filePath(QStringLiteral("a")), host.calls[0].dest);
    EXPECT_EQ(dir.path(), view->FAdapter->GetCurrentPath()); // a drop never moves the pane
}

// A drag resting on a node opens it every HoverDelay while it rests there, but not within 5
// pixels of the tree's top or 15 of its bottom, where the drag scrolls the tree.
TEST_F(ViewTree, ADragRestingOnANodeOpensItAgainAndAgainAwayFromTheEdges)
{
    TKRShellTreeView* tree = view->FFolderTree;
    const QPersistentModelIndex a = CollapsedNode("a");
    view->resize(900, 160); // a few rows: the node can be scrolled to the top
    QCoreApplication::processEvents();
    const auto data = DraggedFile();
    TKRDropFileTarget* target = view->FTreeDropTarget.get();
    const struct {
        QAbstractItemView::ScrollHint where;
        int y; // in the node's row, from the viewport's top
        bool timer;
    } points[] = {
        {QAbstractItemView::PositionAtTop, 3, false},
        {QAbstractItemView::PositionAtTop, 5, false},
        {QAbstractItemView::PositionAtTop, 6, true},
    };
    for (const auto& pt : points) {
        SCOPED_TRACE(pt.y);
        tree->scrollTo(a, pt.where);
        QCoreApplication::processEvents();
        const QRect row = tree->visualRect(a);
        const QPoint p(row.center().x(), pt.y);
        ASSERT_TRUE(row.contains(p)) << row.top() << ".." << row.bottom();
        target->DragEnter(data.get(), 0, p, all);
        target->DragOver(0, p, all);
        EXPECT_EQ(pt.timer, tree->HoverTimerRunning());
        if (!pt.timer)
            target->DragLeave();
    }
    // Within 15 pixels of the bottom, neither.
    target->DragLeave();
    tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel); // the row flush with the bottom
    tree->scrollTo(a, QAbstractItemView::PositionAtBottom);
    QCoreApplication::processEvents();
    QPoint low(tree->visualRect(a).center().x(), tree->viewport()->height() - 3);
    ASSERT_TRUE(tree->visualRect(a).contains(low)) << tree->visualRect(a).bottom() << " of " << tree->viewport()->height();
    target->DragEnter(data.get(), 0, low, all);
    target->DragOver(0, low, all);
    EXPECT_FALSE(tree->HoverTimerRunning());
    target->DragLeave();
    tree->scrollTo(a, QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    QPoint rest(tree->visualRect(a).center().x(), 6);
    target->DragEnter(data.get(), 0, rest, all);
    target->DragOver(0, rest, all);
    ASSERT_TRUE(tree->HoverTimerRunning());
    // The drag rests: the node opens, and opens again after it was shut meanwhile.
    EXPECT_TRUE(WaitUntil([&] { return tree->isExpanded(a); }));
    tree->collapse(a);
    EXPECT_TRUE(WaitUntil([&] { return tree->isExpanded(a); }));
    EXPECT_TRUE(tree->HoverTimerRunning());
    target->DragLeave();
    EXPECT_FALSE(tree->HoverTimerRunning());
}

// The tree's panel draws its edge: a line in the skin's LFrameTree down its rightmost column.
TEST_F(ViewTree, ThePanelDrawsTheTreesEdgeLine)
{
    TKRFileSkin skin;
    skin.LFrameTree = RGB(0xFF, 0x20, 0x10);
    GlobalSkin = &skin;
    TKRPaintPanel* panel = view->FTreePanel;
    ASSERT_NE(nullptr, panel);
    EXPECT_TRUE(panel->isAncestorOf(view->FFolderTree));
    const QImage image = panel->grab().toImage();
    GlobalSkin = nullptr;
    ASSERT_GT(image.height(), 10);
    const int x = image.width() - 1;
    for (int y = 0; y < image.height(); ++y)
        ASSERT_EQ(QColor(0xFF, 0x20, 0x10).rgb(), image.pixelColor(x, y).rgb()) << y;
    EXPECT_NE(QColor(0xFF, 0x20, 0x10).rgb(), image.pixelColor(x - 1, image.height() / 2).rgb());
}

// A node's folder may sit on a mount that does not answer: a drag over it, a drop and a paste
// onto it check it on workers, the window answers meanwhile, and the drop goes on when the
// folder answers.
TEST_F(ViewTree, ADropOrPasteOntoAFolderThatDoesNotAnswerLeavesTheWindowAnswering)
{
    TestDir src;
    const QString file = src.createFile(QStringLiteral("f.txt"), 3);
    const QString a = dir.filePath(QStringLiteral("a"));
    QPoint onA = PointOf(a);
    TKRDropFileTarget* target = view->FTreeDropTarget.get();
    const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    std::unique_ptr<QMimeData> data(Krdropsource::CreateFileMimeData({file}, DROPEFFECT_COPY));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    const struct {
        const char* what;
        int checks; // the workers that reach the folder
        std::function<void()> act;
    } ways[] = {
        {"drop", 2,
         [&] {
             target->DragEnter(data.get(), 0, onA, all);
             EXPECT_EQ(DWORD(DROPEFFECT_MOVE), target->DragOver(0, onA, all)); // the mount table's guess meanwhile
             target->Drop(data.get(), 0, onA, all);
         }},
        {"paste", 1,
         [&] {
             TKRDropFileSource source;
             source.Files = {file};
             ASSERT_TRUE(source.CopyToClipboard());
             EXPECT_EQ(DROPEFFECT_COPY, view->PasteFromClipboard(false, a));
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        host.calls.clear();
        auto gate = std::make_shared<PathGate>();
        gate->Blocked = a;
        const auto hook = PathGate::Hook(gate);
        view->BeforeDropCheck = hook;
        view->FSameDrive = [hook](const QString&, const QString& folder) {
            hook(folder);
            return true;
        };
        way.act();
        EXPECT_FALSE(gate->TimedOut) << "checked on the main thread";
        ASSERT_TRUE(WaitUntil([&] { return gate->Waiting == way.checks; })) << gate->Waiting;
        const int before = ticks;
        EXPECT_TRUE(WaitUntil([&] { return ticks >= before + 3; }));
        EXPECT_EQ(way.checks, gate->Waiting); // one check each, none against an earlier drag
        EXPECT_TRUE(host.calls.isEmpty());
        gate->Release();
        ASSERT_TRUE(WaitUntil([&] { return !host.calls.isEmpty(); }));
        EXPECT_EQ(QStringList{file}, host.calls[0].files);
        EXPECT_EQ(a, host.calls[0].dest);
        EXPECT_FALSE(gate->TimedOut);
    }
}

TEST_F(ViewTree, TheListsKeysWorkInTheTreeBesideItsOwn)
{
    TKRShellTreeView* tree = view->FFolderTree;
    ASSERT_TRUE(view->GoToFolder(dir.filePath(QStringLiteral("a/b"))));
    EXPECT_TRUE(WaitForPane(view));
    ASSERT_TRUE(WaitUntil([&] { return tree->Path() == dir.filePath(QStringLiteral("a/b")); }));
    tree->setFocus();
    // The function keys run the slots the list runs.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int slot;
    } keys[] = {
        {Qt::Key_F2, Qt::NoModifier, 0},   {Qt::Key_F5, Qt::NoModifier, 3},   {Qt::Key_F8, Qt::NoModifier, 6},
        {Qt::Key_F1, Qt::ControlModifier, 7}, {Qt::Key_F11, Qt::ControlModifier, 17},
    };
    QList<int> expected;
    for (const auto& k : keys) {
        QTest::keyClick(tree, k.key, k.mods);
        expected << k.slot;
    }
    EXPECT_EQ(expected, host.keySlots);
    EXPECT_TRUE(host.hints.contains(2)); // Ctrl going down shows the Ctrl captions ...
    EXPECT_EQ(0, host.hints.last());     // ... and going up the plain ones again

    // "." and Esc (set to go up) take the pane to the parent folder, as in the list.
    QTest::keyClick(tree, Qt::Key_Period);
    EXPECT_TRUE(WaitForPane(view));
    EXPECT_EQ(dir.filePath(QStringLiteral("a")), view->FAdapter->GetCurrentPath());
    setting.EscKey = 4;
    QTest::keyClick(tree, Qt::Key_Escape);
    EXPECT_TRUE(WaitForPane(view));
    EXPECT_EQ(dir.path(), view->FAdapter->GetCurrentPath());

    // The tree keeps its own keys: moving and typing to find a folder run no slot.
    ASSERT_TRUE(WaitUntil([&] { return tree->Path() == dir.path(); }));
    host.keySlots.clear();
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_NE(dir.path(), tree->Path());
    QTest::keyClick(tree, Qt::Key_E);
    EXPECT_TRUE(WaitUntil([&] { return view->FAdapter->GetCurrentPath() == dir.filePath(QStringLiteral("e")); }));
    EXPECT_TRUE(host.keySlots.isEmpty());
}

TEST_F(ViewTree, ARenamedFolderKeepsItsNodeInOrderAndThePaneFollows)
{
    TKRShellTreeView* tree = view->FFolderTree;
    ASSERT_TRUE(view->GoToFolder(dir.filePath(QStringLiteral("a/b/c"))));
    EXPECT_TRUE(WaitForPane(view));
    ASSERT_TRUE(WaitUntil([&] { return tree->Path() == dir.filePath(QStringLiteral("a/b/c")); }));
    ASSERT_TRUE(QDir(dir.path()).rename(QStringLiteral("a"), QStringLiteral("z")));
    view->FolderRenamed(dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("z")));
    EXPECT_TRUE(WaitForPane(view));
    EXPECT_EQ(dir.filePath(QStringLiteral("z/b/c")), view->FAdapter->GetCurrentPath());
    EXPECT_TRUE(WaitUntil([&] { return tree->Path() == dir.filePath(QStringLiteral("z/b/c")); }));
    // The node moved behind "e", its sub-folders' paths with it.
    const QModelIndex top = tree->currentIndex().parent().parent().parent();
    ASSERT_TRUE(top.isValid());
    QStringList names;
    for (int r = 0; r < tree->model()->rowCount(top); ++r)
        names << tree->model()->index(r, 0, top).data().toString();
    EXPECT_EQ((QStringList{"e", "z"}), names);
    EXPECT_EQ(dir.filePath(QStringLiteral("z/b")), tree->Model()->FolderOf(tree->currentIndex().parent())->Path);
}

} // namespace
