/*
 * Checks what a drag, drop or paste onto a pane leads to. It starts with the pure rule in
 * ProposeDropEffect, goes on to the pane's drop targets for the list, the tabs and the drive
 * buttons, and ends with folders that are slow to answer. A target is driven as the system would
 * do it: DragEnter, DragOver, then Drop or DragLeave. The pane hands copies and moves to its host,
 * where DropHost only records them, but makes links itself. A drop's folder is checked on a
 * worker, so tests wait for the host's call.
 */
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRTabSet.h"
#include "panels/Favorites.h"
#include "panels/View.h"
#include "platform/NameCodec.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/KRDriveList.h"
#include "shell/KRDropSource.h"
#include "shell/KRDropTarget.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct DropHost : TKRViewHost {
    // The arguments of one CopyMoveFiles call; move is false for a copy.
    struct Call {
        QStringList files;
        QString dest;
        bool move;
    };
    QList<Call> calls;
    QStringList notices;
    // Counts the ConfirmDrop calls, so a test can show that no question was asked and not merely
    // that the answer was yes.
    int questions = 0;
    bool answer = true;
    // Nothing is copied or moved on disk, so the source files stay in place for the next case and
    // anything that turns up in a target folder was put there by the pane.
    void CopyMoveFiles(TKorvandelView*, const QStringList& f, const QString& d, bool m) override { calls.push_back({f, d, m}); }
    bool ConfirmDrop(TKorvandelView*, int, bool) override
    {
        ++questions;
        return answer;
    }
    void ShowNotice(TKorvandelView*, const QString& t) override { notices << t; }
};

// A source that offers every effect, which leaves the choice to the pane's own rules.
const DWORD All = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;

// A drag of `files` over the pane's list, as the drop target sees it.
std::unique_ptr<QMimeData> dragOf(const QStringList& files)
{
    // The caller owns the data and must keep it alive for the whole drag. The DROPEFFECT_COPY
    // given here does not decide the outcome: the same data leads to moves and links below.
    return std::unique_ptr<QMimeData>(Krdropsource::CreateFileMimeData(files, DROPEFFECT_COPY));
}

} // namespace

TEST(ViewDrop, ProposedEffect)
{
    // One drag per row. The drop folder is always "/b", so a source of "/b" means the files would
    // land where they already are.
    struct Case {
        const char* what;
        unsigned shift;
        bool sameDrive, mixed, local;
        const char* source;
        DWORD allowed;
        DWORD expected;
    } cases[] = {
        {"same drive moves", 0, true, false, true, "/a", All, DROPEFFECT_MOVE},
        {"other drive copies", 0, false, false, true, "/a", All, DROPEFFECT_COPY},
        {"Ctrl always copies", ssCtrl, true, false, true, "/a", All, DROPEFFECT_COPY},
        {"Shift always moves", ssShift, false, false, true, "/a", All, DROPEFFECT_MOVE},
        {"Ctrl+Shift links", ssShift | ssCtrl, true, false, true, "/a", All, DROPEFFECT_LINK},
        {"two folders never get the drive move", 0, true, true, true, "/a", All, DROPEFFECT_COPY},
        {"into the folder it came from: nothing", 0, true, false, true, "/b", All, DROPEFFECT_NONE},
        {"archive or remote pane: nothing", 0, false, false, false, "/a", All, DROPEFFECT_NONE},
        {"only link offered", 0, false, false, true, "/a", DROPEFFECT_LINK, DROPEFFECT_LINK},
        {"Shift without move offered", ssShift, false, false, true, "/a", DROPEFFECT_COPY, DROPEFFECT_COPY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TKRDropProposal p;
        p.Shift = c.shift;
        p.SameDrive = c.sameDrive;
        p.MixedFolders = c.mixed;
        p.LocalPane = c.local;
        p.SourceFolder = QString::fromLatin1(c.source);
        p.DropPath = QStringLiteral("/b");
        p.Allowed = c.allowed;
        // Y lies well inside the height of 300, away from the scroll bands, so the result is the
        // bare effect without DROPEFFECT_SCROLL.
        p.Y = 100;
        p.ClientHeight = 300;
        EXPECT_EQ(ProposeDropEffect(p), c.expected);
    }
    // With the right button all allowed effects come back, because the user picks one from the
    // menu afterwards. Even the source's own folder is accepted, where a left drag would give
    // nothing.
    TKRDropProposal right;
    right.RightDrag = true;
    right.Allowed = All;
    right.SourceFolder = right.DropPath = QStringLiteral("/b"); // the menu decides
    right.Y = 100;
    right.ClientHeight = 300;
    EXPECT_EQ(ProposeDropEffect(right), All);
    // The scroll bands at the top and bottom of the list, also for an effect of nothing.
    for (const int y : {10, 290}) {
        TKRDropProposal p;
        p.SourceFolder = p.DropPath = QStringLiteral("/b");
        p.Allowed = All;
        p.Y = y;
        p.ClientHeight = 300;
        EXPECT_EQ(ProposeDropEffect(p), DWORD(DROPEFFECT_SCROLL)) << y;
    }
}

TEST(ViewDrop, DropOnListAndFolderItem)
{
    TestDir src, dst;
    const QString a = src.createFile("a.txt", 3);
    const QString b = src.createFile("b.txt", 4);
    dst.createDir("sub");
    DropHost host;
    TKorvandelView v(nullptr, &host);
    v.resize(400, 300);
    // The list is sized by hand because the points below are in its coordinates: (200, 250) must
    // lie inside it and under its single row.
    v.FListView->resize(400, 300);
    // Replaces the real drive comparison, so that the expected move does not depend on where the
    // temporary folders are.
    v.FSameDrive = [](const QString&, const QString&) { return true; };
    ASSERT_TRUE(v.GoToFolder(dst.path()));
    EXPECT_TRUE(WaitForPane(&(v)));
    TKRDropFileTarget* target = v.FDropTarget.get();
    auto data = dragOf({a, b});

    // Empty space of the list: the pane's folder, a move on the same drive.
    const QPoint empty(200, 250);
    target->DragEnter(data.get(), 0, empty, All);
    // No key is held and the drive counts as the same, so the rule gives a move, and Drop must
    // report the same effect as the last DragOver.
    EXPECT_EQ(target->DragOver(0, empty, All), DWORD(DROPEFFECT_MOVE));
    EXPECT_EQ(target->Drop(data.get(), 0, empty, All), DWORD(DROPEFFECT_MOVE));
    ASSERT_TRUE(WaitUntil([&] { return host.calls.size() == 1; })); // the folder is checked on a worker
    EXPECT_EQ(host.calls[0].files, QStringList({a, b}));
    EXPECT_EQ(host.calls[0].dest, dst.path());
    EXPECT_TRUE(host.calls[0].move);

    // Over the folder item "sub": the drop goes into it; the next drag starts from the pane's
    // folder again, not from where the last one ended.
    const int sub = v.FListView->FileList()->IndexOfName(QStringLiteral("sub"));
    // The index is used to fetch the item on the next line, so the test stops here if the folder
    // is not listed.
    ASSERT_GE(sub, 0);
    const QPoint onSub = v.FListView->GetItemRect(v.FListView->FileList()->Items(sub)).center();
    // Ctrl turns what would be a move on the same drive into a copy, which is why move is false in
    // the recorded call.
    target->DragEnter(data.get(), ssCtrl, onSub, All);
    target->DragOver(ssCtrl, onSub, All);
    // The folder under the pointer is marked while the drag is over it, and the mark must be back
    // at -1 after the drop.
    EXPECT_EQ(v.FListView->DropTargetIndex(), sub);
    target->Drop(data.get(), ssCtrl, onSub, All);
    ASSERT_TRUE(WaitUntil([&] { return host.calls.size() == 2; }));
    EXPECT_EQ(host.calls[1].dest, dst.filePath("sub"));
    EXPECT_FALSE(host.calls[1].move);
    EXPECT_EQ(v.FListView->DropTargetIndex(), -1);
    target->DragEnter(data.get(), 0, empty, All);
    EXPECT_EQ(v.FDropPath, dst.path());
    target->DragLeave();

    // Files dragged from the pane's own folder onto its empty space: nothing.
    auto own = dragOf({dst.filePath("sub")});
    // The dragged item already lies in the pane's folder, so dropping it on empty space would
    // change nothing and is turned down.
    target->DragEnter(own.get(), 0, empty, All);
    EXPECT_EQ(target->DragOver(0, empty, All), DWORD(DROPEFFECT_NONE));
    target->DragLeave();
}

TEST(ViewDrop, ExecuteDropLeavesOutWhatVanishedAndAsksOnlyWhenSet)
{
    TestDir src, dst;
    const QString a = src.createFile("a.txt", 3);
    // Only the path is formed and no file is created, so it looks like one that was deleted after
    // the drag began.
    const QString gone = src.filePath("gone.txt");
    TestDir settingsDir;
    RegisterFolderFavorites();
    TKorvandelSetting setting(settingsDir.path());
    GlobalSetting = &setting;
    DropHost host;
    {
        // The inner block destroys the pane before GlobalSetting is cleared, so the pane has its
        // settings for its whole life.
        TKorvandelView v(nullptr, &host);
        ASSERT_TRUE(v.GoToFolder(dst.path()));
        EXPECT_TRUE(WaitForPane(&(v)));
        auto data = dragOf({a, gone});
        v.FDropTarget->DragEnter(data.get(), 0, QPoint(10, 100), All);
        v.FDropTarget->DragLeave();
        // ExecuteDrop takes its files from the target and not as an argument, and empties the list
        // when it is done. That is why Files is filled again before each call.
        v.FDropTarget->Files = {a, gone};

        setting.ConfirmDrop = true;
        host.answer = false;
        // The last argument is false for a drop and true for a paste. Here the question is asked
        // and answered No, so the host gets no call.
        v.ExecuteDrop(DROPEFFECT_COPY, dst.path(), false);
        EXPECT_EQ(host.questions, 1);
        EXPECT_TRUE(host.calls.isEmpty());
        EXPECT_TRUE(v.FDropTarget->Files.isEmpty()); // cleared also on No
        ASSERT_EQ(host.notices.size(), 1);           // the vanished file is named in a notice

        // Paste never asks; a missing destination does nothing.
        v.FDropTarget->Files = {a};
        // ConfirmDrop is still on and the answer still No, so a paste that asked would raise the
        // count and be stopped.
        v.ExecuteDrop(DROPEFFECT_COPY, dst.filePath("missing"), true);
        EXPECT_TRUE(host.calls.isEmpty());
        v.FDropTarget->Files = {a};
        v.ExecuteDrop(DROPEFFECT_COPY, dst.path(), true);
        EXPECT_EQ(host.questions, 1);
        ASSERT_EQ(host.calls.size(), 1);
        EXPECT_EQ(host.calls[0].files, QStringList{a});

        // A link is made here, named after the file, without a question.
        v.FDropTarget->Files = {a};
        // No question comes up although this is a drop with ConfirmDrop on: links are left out of
        // it, unlike copies and moves.
        v.ExecuteDrop(DROPEFFECT_LINK, dst.path(), false);
        EXPECT_EQ(host.questions, 1);
        EXPECT_TRUE(QFileInfo(dst.path()).isDir());
        bool linked = false;
        // The recording host never copied a.txt here, so an entry starting with that name can only
        // be the link. Only the start is compared because the link's name may carry an ending such
        // as ".lnk".
        for (const QString& n : QDir(dst.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            linked |= n.startsWith(u"a.txt");
        EXPECT_TRUE(linked);
    }
    GlobalSetting = nullptr;
}

TEST(ViewDrop, PasteTakesTheClipboardsCutAsMove)
{
    TestDir src, dst;
    const QString a = src.createFile(QString::fromUtf8("\xC3\xA9t\xC3\xA9.txt"), 3);
    // The name holds a byte that is not valid UTF-8 and has to pass through the clipboard like any
    // other. No such file exists, so it must be left out of the paste.
    const QString odd = platform::DecodeName(platform::EncodeName(src.path()) + "/caf\xE9");
    TestDir settingsDir;
    DropHost host;
    TKorvandelView v(nullptr, &host);
    ASSERT_TRUE(v.GoToFolder(dst.path()));
    EXPECT_TRUE(WaitForPane(&(v)));
    TKRDropFileSource source;
    source.Files = {a, odd};
    ASSERT_TRUE(source.CutToClipboard());
    // The clipboard carries the cut along with the files, and that makes the paste a move without
    // any key or argument asking for it.
    EXPECT_EQ(v.PasteFromClipboard(false), DROPEFFECT_MOVE);
    ASSERT_EQ(host.calls.size(), 1);
    EXPECT_TRUE(host.calls[0].move);
    EXPECT_EQ(host.calls[0].files, QStringList{a}); // the second one does not exist
    ASSERT_TRUE(source.CopyToClipboard());
    // With true the paste makes links, whatever the clipboard proposes. The pane does this itself,
    // so the host's count stays at one.
    EXPECT_EQ(v.PasteFromClipboard(true), DROPEFFECT_LINK);
    EXPECT_EQ(host.calls.size(), 1);

    QGuiApplication::clipboard()->setText(QStringLiteral("no files"));
    // A clipboard without files is no error; the result is 0 and nothing is done.
    EXPECT_EQ(v.PasteFromClipboard(false), 0);
}

TEST(ViewDrop, DropOfOnlyRemoteUrlsGivesANotice)
{
    TestDir dst;
    DropHost host;
    TKorvandelView v(nullptr, &host);
    ASSERT_TRUE(v.GoToFolder(dst.path()));
    EXPECT_TRUE(WaitForPane(&(v)));
    QMimeData remote;
    // A list of addresses in its usual format, one per line ending in CR LF, but with none that
    // names a local file.
    remote.setData(QStringLiteral("text/uri-list"), "sftp://host/etc/passwd\r\n");
    v.FDropTarget->DragEnter(&remote, 0, QPoint(10, 100), All);
    EXPECT_EQ(v.FDropTarget->DragOver(0, QPoint(10, 100), All), DWORD(DROPEFFECT_NONE));
    EXPECT_EQ(v.FDropTarget->Drop(&remote, 0, QPoint(10, 100), All), DWORD(DROPEFFECT_NONE));
    EXPECT_TRUE(host.calls.isEmpty());
    // Exactly one notice for the whole drag: the user is told why nothing happened, and not once
    // for each event.
    EXPECT_EQ(host.notices.size(), 1);
}

TEST(ViewDrop, DragImageListsAtMostFifteenNames)
{
    // With no files there is nothing to draw, and callers get a null image instead of an empty
    // frame.
    EXPECT_TRUE(TKorvandelView::BuildDragImage(nullptr, {}).isNull());
    QStringList many;
    for (int i = 0; i < 40; ++i)
        many << QStringLiteral("/x/file%1").arg(i);
    const QImage one = TKorvandelView::BuildDragImage(nullptr, many.mid(0, 1));
    const QImage fifteen = TKorvandelView::BuildDragImage(nullptr, many.mid(0, 15));
    const QImage forty = TKorvandelView::BuildDragImage(nullptr, many);
    // The image for one file is two text lines plus 4 pixels, so this gives the line height on any
    // font. Fifteen names then take 16 lines: at 15 pixels a line that is 16 * 15 + 4 = 244, and
    // forty names must not be taller.
    const int line = (one.height() - 4) / 2;
    EXPECT_EQ(fifteen.height(), 16 * line + 4);
    EXPECT_EQ(forty.height(), fifteen.height());
}

namespace {

// Answers a pop-up menu with the item whose text is `Choose`.
struct MenuDropHost : DropHost {
    // Must equal the action's full text, including the "&" of its access key. If nothing matches,
    // no action is triggered, as when the user closes the menu.
    QString Choose;
    void PopupMenu(TKorvandelView*, QMenu* menu, const QPoint&) override
    {
        for (QAction* a : menu->actions())
            if (a->text() == Choose)
                a->trigger();
    }
};

} // namespace

// A pane showing `src` with tabs for `src`, `other` and a folder that is gone, and a drive bar
// with one button for the drive holding `drive`.
class ViewDropBars : public ::testing::Test {
protected:
    // The folders are declared first because setting is built from settingsDir.path(), and members
    // are constructed in this order and destroyed in reverse.
    TestDir src, other, drive, settingsDir;
    TKorvandelSetting setting{settingsDir.path()};
    quaneShell::TKRDriveList drives{false, 0xFF};
    MenuDropHost host;
    std::unique_ptr<TKorvandelView> view;
    QString root; // the drive button's folder

    void SetUp() override
    {
        RegisterFolderFavorites();
        setting.UseTab = true;
        // Each entry is a caption and a folder separated by a tab character. The third folder is
        // never created, which gives a tab that must refuse drops.
        setting.TabSetting.GetTabList(0) = {"src\t" + src.path(), "other\t" + other.path(), "gone\t" + other.filePath("gone")};
        setting.LastPath[0] = src.path();
        // Both globals are set before the pane is built, since it reads its tabs and drives
        // through them.
        GlobalSetting = &setting;
        drives.Drives.push_back(std::make_unique<quaneShell::TKRDriveInfo>(drive.path(), false));
        GlobalDriveList = &drives;
        // Taken from the drive entry and not from drive.path(), so the tests compare with the very
        // path the button uses.
        root = drives.Items(0)->RootPath;
        view = std::make_unique<TKorvandelView>(nullptr, &host);
        view->resize(600, 400);
        view->Initialize();
        view->ShowDriveBar(true);
        view->UpdateDriveButtons(); // no skin here to build them
        // A fatal failure in SetUp keeps the test body from running, so the tests can use these
        // three pointers without checking them again.
        ASSERT_NE(view->FTabSet, nullptr);
        ASSERT_NE(view->FTabDropTarget, nullptr);
        ASSERT_NE(view->FDriveDropTarget, nullptr);
        // A fixed size keeps the three tabs at the left, so that a point at x = 590 is beside
        // them, and puts y = 12 at mid-height.
        view->FTabSet->resize(600, 24);
    }
    void TearDown() override
    {
        // The pane goes first, while the drive list and settings it uses are still set; the
        // globals are cleared before the fixture's members are destroyed.
        view.reset();
        GlobalDriveList = nullptr;
        GlobalSetting = nullptr;
    }
    // A point 10 pixels into tab i. With tabs starting at 0 and 100 wide, tab 1 would give x =
    // 110.
    QPoint TabPoint(int i) const { return QPoint(view->FTabSet->TabsLeft() + i * view->FTabSet->TabWidth() + 10, 12); }
    // The effect of a drag over point once the checks it asked for have answered.
    DWORD SettledEffect(TKRDropFileTarget* target, unsigned shift, QPoint point)
    {
        // The first call only starts the checks, and its effect is provisional because the folder
        // has not answered yet. The second call, after the answers are in, gives the settled
        // effect.
        target->DragOver(shift, point, All);
        EXPECT_TRUE(WaitUntil([&] { return view->DragChecksAnswered(); }));
        return target->DragOver(shift, point, All);
    }
};

// The tabs and the drive buttons take drops into their folders, with the list's effect rules.
TEST_F(ViewDropBars, DropOnATabOrADriveButtonGoesIntoItsFolder)
{
    const QString a = src.createFile("a.txt", 3);
    // "other" shares the files' drive, the drive button's root does not.
    view->FSameDrive = [&](const QString&, const QString& b) { return b == other.path(); };
    auto data = dragOf({a});

    struct Case {
        const char* what;
        bool onTab;
        QPoint point;
        unsigned shift;
        DWORD effect;
        QString dest;
    } cases[] = {
        {"a tab on the same drive: move", true, TabPoint(1), 0, DROPEFFECT_MOVE, other.path()},
        {"a tab with Ctrl: copy", true, TabPoint(1), ssCtrl, DROPEFFECT_COPY, other.path()},
        {"the tab of the files' own folder: nothing", true, TabPoint(0), 0, DROPEFFECT_NONE, {}},
        {"a tab whose folder is gone: nothing", true, TabPoint(2), 0, DROPEFFECT_NONE, {}},
        {"beside the tabs: nothing", true, QPoint(590, 12), 0, DROPEFFECT_NONE, {}},
        {"a drive button on another drive: copy", false, QPoint(10, 10), 0, DROPEFFECT_COPY, root},
        {"a drive button with Shift: move", false, QPoint(10, 10), ssShift, DROPEFFECT_MOVE, root},
        {"beside the drive buttons: nothing", false, QPoint(300, 10), 0, DROPEFFECT_NONE, {}},
    };
    // The cases share one pane and one data object, so the recorded calls are cleared each time
    // and each drag starts with its own DragEnter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.calls.clear();
        TKRDropFileTarget* target = c.onTab ? view->FTabDropTarget.get() : view->FDriveDropTarget.get();
        target->DragEnter(data.get(), c.shift, c.point, All);
        EXPECT_EQ(SettledEffect(target, c.shift, c.point), c.effect);
        // Drop must return what the settled DragOver showed, or the drag's source would be told of
        // a different effect than the user saw.
        EXPECT_EQ(target->Drop(data.get(), c.shift, c.point, All), c.effect);
        if (c.effect == DROPEFFECT_NONE) {
            EXPECT_TRUE(host.calls.isEmpty());
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return !host.calls.isEmpty(); })); // the folder is checked on a worker
        // The wait ends at the first call, so the count is checked separately to catch a drop that
        // was handed over twice.
        ASSERT_EQ(host.calls.size(), 1);
        EXPECT_EQ(host.calls[0].files, QStringList{a});
        EXPECT_EQ(host.calls[0].dest, c.dest);
        EXPECT_EQ(host.calls[0].move, c.effect == DROPEFFECT_MOVE);
    }
    EXPECT_EQ(view->FAdapter->GetCurrentPath(), src.path()); // a drop never moves the pane

    // A right-button drag on a tab asks with the drop menu: a link there.
    host.calls.clear();
    // The text has to be set before Drop, because the menu host answers from inside the PopupMenu
    // call.
    host.Choose = QStringLiteral("Create &Shortcut Here");
    view->FTabDropTarget->DragEnter(data.get(), ssRight, TabPoint(1), All);
    view->FTabDropTarget->Drop(data.get(), ssRight, TabPoint(1), All);
    // The link is made some time after Drop returns, so its appearance is waited for. The host
    // gets no call, since links do not go through it.
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo(other.filePath("a.txt.lnk")).isSymLink(); }));
    EXPECT_TRUE(host.calls.isEmpty());
}

// A folder may sit on a mount that does not answer: a drag over a tab, a drive button, the list
// or a folder in it and a drop there check it on workers; the window answers meanwhile, and the
// drop goes on when the folder answers.
TEST_F(ViewDropBars, ADropOntoAFolderThatDoesNotAnswerLeavesTheWindowAnswering)
{
    // The dragged file has a folder of its own. If it came from src, the drop on the list would be
    // refused as a drop onto its own folder.
    TestDir files;
    const QString a = files.createFile("a.txt", 3);
    src.createDir("sub");
    // The pane first read src before "sub" was created, so it is read again to get a row for it.
    ASSERT_TRUE(view->GoToFolder(src.path()));
    EXPECT_TRUE(WaitForPane(view.get()));
    view->FListView->resize(600, 300);
    const int sub = view->FListView->FileList()->IndexOfName(QStringLiteral("sub"));
    ASSERT_GE(sub, 0);
    const QPoint onSub = view->FListView->GetItemRect(view->FListView->FileList()->Items(sub)).center();
    // The timer can only tick while the main thread's event loop runs, so the count shows whether
    // the window is still answering.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    auto data = dragOf({a});
    struct Case {
        const char* what;
        TKRDropFileTarget* target;
        QPoint point;
        QString folder;
        int checks; // the workers that reach the folder: is it one, same drive, the drop's
    } cases[] = {
        {"a tab", view->FTabDropTarget.get(), TabPoint(1), other.path(), 3},
        {"a drive button", view->FDriveDropTarget.get(), QPoint(10, 10), root, 2},
        {"the list", view->FDropTarget.get(), QPoint(300, 250), src.path(), 2},
        {"a folder in the list", view->FDropTarget.get(), onSub, src.filePath("sub"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.calls.clear();
        // Shared ownership lets the hooks keep the gate alive as long as a worker still uses it,
        // even after this round of the loop has ended.
        auto gate = std::make_shared<PathGate>();
        gate->Blocked = c.folder;
        const auto hook = PathGate::Hook(gate);
        view->BeforeDropCheck = hook;
        // The drive comparison goes through the same gate, so a comparison made on the main thread
        // would be caught as well. It answers false, which counts as another drive.
        view->FSameDrive = [hook](const QString&, const QString& folder) {
            hook(folder);
            return false;
        };
        c.target->DragEnter(data.get(), 0, c.point, All);
        // An unanswered folder is taken as a possible target for the time being. DragOver is
        // repeated because it comes with each mouse movement and must not start new checks each
        // time; the scroll flag is masked out as it does not matter here.
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(DWORD(DROPEFFECT_NONE), c.target->DragOver(0, c.point, All) & ~DWORD(DROPEFFECT_SCROLL));
        c.target->Drop(data.get(), 0, c.point, All);
        EXPECT_FALSE(gate->TimedOut) << "checked on the main thread";
        // Waits until the expected number of workers is held at the gate, so that the ticks
        // counted next fall in the time when the folder is silent.
        ASSERT_TRUE(WaitUntil([&] { return gate->Waiting == c.checks; })) << gate->Waiting;
        const int before = ticks;
        // Three more ticks while the workers are still held prove that the event loop goes on
        // running.
        EXPECT_TRUE(WaitUntil([&] { return ticks >= before + 3; }));
        EXPECT_EQ(c.checks, gate->Waiting); // each asked once
        EXPECT_TRUE(host.calls.isEmpty());
        // From here the folder answers, and the drop that was waiting must go on by itself, with
        // the same files and folder.
        gate->Release();
        ASSERT_TRUE(WaitUntil([&] { return !host.calls.isEmpty(); }));
        EXPECT_EQ(QStringList{a}, host.calls[0].files);
        EXPECT_EQ(c.folder, host.calls[0].dest);
        EXPECT_FALSE(gate->TimedOut);
    }
}
