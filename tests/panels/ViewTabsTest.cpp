/*
 * Drives a pane with a tab bar over real folders in a temporary directory and checks that tabs,
 * shown folder and file list stay in step. Each test first builds a TabScope, which publishes its
 * settings through GlobalSetting, then writes the last path and, where needed, the saved tabs of
 * pane 0, and only then constructs the view and calls Initialize. After that tabs are changed by
 * key, by index, by direct calls or through the tab menu. The outcome is read back from FTabSet
 * for the tabs, FAdapter for the folder and FListView for focus and marks.
 */
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRTabSet.h"
#include "panels/Favorites.h"
#include "panels/View.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "TestSupport.h"

#include <QMenu>
#include <QTest>
#include <map>
#include <gtest/gtest.h>

namespace {

// Member order matters: t comes before s, so the directory exists when the settings take its path
// and is still there when they are destroyed. Declare the scope before the view, so that the view
// is gone before GlobalSetting is cleared.
struct TabScope {
    TestDir t;
    // The inner parentheses make this a comma expression: the favorites are registered first, the
    // result is dropped, and only the path reaches the constructor.
    TKorvandelSetting s{(RegisterFolderFavorites(), t.path())};
    TabScope()
    {
        s.UseTab = true;
        GlobalSetting = &s;
    }
    // The destructor body runs before the members are destroyed, so the global pointer never
    // refers to a dead setting.
    ~TabScope() { GlobalSetting = nullptr; }
    // Builds a saved tab as caption, tab character, absolute path. The caption is the last path
    // component: "c/deeper" gives "deeper", then the full path of c/deeper.
    QString line(const QString& rel) { return rel.section(u'/', -1) + u'\t' + t.filePath(rel); }
};

} // namespace

// Runs the start once per case, with a fresh view each time. The folder is compared straight after
// Initialize, with no wait for its entries.
TEST(ViewTabs, FilledFromTheSavedTabsWithoutNavigating)
{
    TabScope env;
    env.t.createDir("one");
    env.t.createDir("two");
    env.t.createDir("start");
    struct Case {
        const char* what;
        QStringList saved;
        bool useStart;
        // Serves twice: as the stored last path and as the folder the pane must show. In the case
        // with the start folder on, both sources name "start", so one field is enough.
        const char* startIn;
        int tabs, current;
    } cases[] = {
        {"the pane's folder is the second tab", {env.line("one"), env.line("two")}, false, "two", 2, 1},
        {"one saved tab, start folder on: replaced", {env.line("one")}, true, "start", 1, 0},
        {"one saved tab, start folder off: appended", {env.line("one")}, false, "start", 2, 1},
        {"no saved tab: one for the folder, bar hidden", {}, false, "start", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Overwrites the whole saved list, so no tabs carry over from the case before.
        env.s.TabSetting.GetTabList(0) = c.saved;
        env.s.UseStartPath[0] = c.useStart;
        env.s.StartPath[0] = env.t.filePath("start");
        env.s.LastPath[0] = env.t.filePath(QString::fromLatin1(c.startIn));
        TKorvandelView v(nullptr);
        v.Initialize();
        ASSERT_NE(v.FTabSet, nullptr);
        EXPECT_EQ(v.FAdapter->GetCurrentPath(), env.t.filePath(QString::fromLatin1(c.startIn)));
        EXPECT_EQ(v.FTabSet->Tabs().size(), c.tabs);
        EXPECT_EQ(v.FTabSet->TabIndex(), c.current);
        EXPECT_EQ(v.FTabSet->TabData(c.current), v.FAdapter->GetCurrentPath());
        // The view itself is not shown here, so isVisible would be false in every case;
        // isVisibleTo tells whether the bar would appear together with its pane.
        EXPECT_EQ(v.FTabSet->isVisibleTo(&v), c.tabs > 1);
    }
}

// Besides the cycling, this checks that moving to another folder rewrites the current tab in
// place, both in the bar and in the lines TabLines returns for saving.
TEST(ViewTabs, CtrlTabCyclesAndTheTabFollowsThePane)
{
    TabScope env;
    for (const char* d : {"a", "b", "c", "c/deeper"})
        env.t.createDir(QString::fromLatin1(d));
    env.s.TabSetting.GetTabList(0) = {env.line("a"), env.line("b"), env.line("c")};
    env.s.LastPath[0] = env.t.filePath("a");
    TKorvandelView v(nullptr);
    v.Initialize();
    // Starting on "a", three presses give b, c and then a again, so the last one proves the wrap
    // at the end.
    for (const char* expected : {"b", "c", "a"}) {
        QTest::keyClick(v.FListView, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(v.FAdapter->GetCurrentPath(), env.t.filePath(QString::fromLatin1(expected)));
    }
    // Qt reports Shift+Tab as Key_Backtab, so the backward step needs that key. From the first tab
    // it wraps to the last, "c".
    QTest::keyClick(v.FListView, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(v.FAdapter->GetCurrentPath(), env.t.filePath("c"));
    ASSERT_TRUE(v.GoToFolder(env.t.filePath("c/deeper")));
    EXPECT_TRUE(WaitForPane(&(v)));
    // Tab 2 was saved as "c" and is still current, so it takes the new path and caption.
    EXPECT_EQ(v.FTabSet->TabData(2), env.t.filePath("c/deeper"));
    EXPECT_EQ(v.FTabSet->TabCaption(2), "deeper");
    EXPECT_EQ(v.TabLines().value(2), "deeper\t" + env.t.filePath("c/deeper"));
}

TEST(ViewTabs, AVanishedTabOpensWhatIsLeftAboveIt)
{
    TabScope env;
    env.t.createDir("A");
    const QString zip = env.t.createFile("A/x.zip", 10);
    // Neither B nor C was created, so the search climbs from A/B/C past A/B and stops at A.
    EXPECT_EQ(TabTargetOf(env.t.filePath("A/B/C")), env.t.filePath("A"));
    // The climb stops at the first thing that exists, here the file itself, not its folder.
    EXPECT_EQ(TabTargetOf(zip + "/docs"), zip);
    env.s.TabSetting.GetTabList(0) = {env.line("A"), "docs\t" + zip + "/docs"};
    env.s.LastPath[0] = env.t.filePath("A");
    TKorvandelView v(nullptr);
    v.Initialize();
    // Leaves A first; otherwise the pane would already be in the folder the archive tab is
    // expected to open, and the switch would prove nothing.
    ASSERT_TRUE(v.GoToFolder(env.t.path()));
    EXPECT_TRUE(WaitForPane(&(v)));
    v.FTabSet->SetTabIndex(1); // the archive tab: its folder, the archive focused
    EXPECT_TRUE(WaitForPane(&v));
    EXPECT_EQ(v.FAdapter->GetCurrentPath(), env.t.filePath("A"));
    ASSERT_NE(v.FListView->ItemFocused(), nullptr);
    EXPECT_EQ(v.FListView->ItemFocused()->GetFileName(), "x.zip");
}

// Follows one list through leaving its tab, coming back and being read again. Entries are compared
// by pointer right after the return and by name after the new read.
TEST(ViewTabs, ATabComingBackShowsTheListItKeptThenCatchesUp)
{
    TabScope env;
    env.t.createDir("a");
    env.t.createDir("b");
    for (const char* f : {"a/one", "a/two", "a/three", "b/other"})
        env.t.createFile(QString::fromLatin1(f), 1);
    env.s.TabSetting.GetTabList(0) = {env.line("a"), env.line("b")};
    env.s.LastPath[0] = env.t.filePath("a");
    TKorvandelView v(nullptr);
    v.Initialize();
    ASSERT_TRUE(WaitUntil([&] { return !v.IsReading(); }));
    // Fetched once and used after both switches: the list object stays the same while its contents
    // change.
    TKRFileList* list = v.FListView->FileList();
    v.FListView->Select(list->IndexOfName(QStringLiteral("one")), true);
    v.FListView->SetItemIndex(list->IndexOfName(QStringLiteral("two")));
    // Kept for its address alone: it is compared after the return to show that the kept entries
    // are the same objects and not equal new ones.
    TKRFileItem* focused = v.FListView->ItemFocused();

    v.FTabSet->SetTabIndex(1);
    EXPECT_EQ(v.FAdapter->GetCurrentPath(), env.t.filePath("b"));
    // No wait comes before this check, so the entries of "b" must be in the list by the time
    // SetTabIndex returns.
    EXPECT_NE(list->IndexOfName(QStringLiteral("other")), -1);
    // The kept list of "a" cannot contain this file, so finding it later proves that the folder
    // was read again.
    env.t.createFile("a/new", 1); // changed while its tab was away

    v.FTabSet->SetTabIndex(0);
    EXPECT_EQ(v.FAdapter->GetCurrentPath(), env.t.filePath("a"));
    // At once: the very entries it kept, with the focus and the marks.
    EXPECT_EQ(v.FListView->ItemFocused(), focused);
    EXPECT_EQ(v.FListView->SelectedFiles()->NameList(), QStringList{QStringLiteral("one")});
    EXPECT_EQ(v.FTabSet->TabIndex(), 0);
    // Then the folder read again behind it, keeping both.
    ASSERT_TRUE(WaitUntil([&] { return !v.IsReading(); }));
    EXPECT_NE(list->IndexOfName(QStringLiteral("new")), -1);
    // By name this time, since the new read may have put other objects in place of the old
    // entries.
    EXPECT_EQ(v.FListView->ItemFocused()->GetFileName(), "two");
    EXPECT_EQ(v.FListView->SelectedFiles()->NameList(), QStringList{QStringLiteral("one")});
    // A closed tab's list is let go.
    v.FTabSet->DeleteTab(1);
    v.SwitchTabFolder(env.t.filePath("a"));
    // FTabLists is keyed by folder path. It is looked at after a switch to "a" and not directly
    // after DeleteTab.
    EXPECT_EQ(v.FTabLists.count(env.t.filePath("b")), 0u);
}

TEST(ViewTabs, ADamagedTabFileKeepsTheGoodTabsAndThePanesFolder)
{
    TabScope env;
    env.t.createDir("good");
    env.t.createDir("start");
    // Three kinds of bad line come before the good one: no separator, a relative path and an empty
    // path. None of them may stop the lines after it from being read.
    env.s.TabSetting.GetTabList(0) = {QStringLiteral("no tab in this line"), QStringLiteral("rel\trelative/path"),
                                      QStringLiteral("empty\t"), env.line("good")};
    env.s.LastPath[0] = env.t.filePath("start");
    TKorvandelView v(nullptr);
    v.Initialize();
    ASSERT_NE(v.FTabSet, nullptr);
    // Only "good" survives. The pane's folder is not among the tabs, so it is appended and becomes
    // current at index 1.
    EXPECT_EQ(v.FTabSet->Tabs(), (QStringList{env.line("good"), env.line("start")}));
    EXPECT_EQ(v.FTabSet->TabIndex(), 1);
    EXPECT_EQ(v.FAdapter->GetCurrentPath(), env.t.filePath("start"));
}

namespace {

// Records the tab menu the pane opens and runs the item asked for.
struct TabMenuHost : TKRViewHost {
    QString Run;                 // object name of the item to trigger
    // State of the items of the latest menu by object name. Reading a name the menu did not have
    // through operator[] gives false.
    std::map<QString, bool> Enabled;
    // Stands in for showing the menu: it returns after running the chosen item, so a test can
    // check the effect right after TabContextPopup.
    void PopupMenu(TKorvandelView*, QMenu* menu, const QPoint&) override
    {
        Enabled.clear();
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            Enabled[a->objectName()] = a->isEnabled();
            if (a->objectName() == Run)
                chosen = a;
        }
        // Triggered after the loop, so that Enabled describes the whole menu as it was before the
        // action changed the tabs.
        if (chosen && chosen->isEnabled())
            chosen->trigger();
    }
};

} // namespace

TEST(ViewTabs, NewCloseAndCloseOtherTabs)
{
    TabScope env;
    for (const char* d : {"a", "b", "b/inner"})
        env.t.createDir(QString::fromLatin1(d));
    env.s.LastPath[0] = env.t.filePath("a");
    TabMenuHost host;
    TKorvandelView v(nullptr, &host);
    v.resize(600, 400);
    v.Initialize();
    ASSERT_NE(v.FTabSet, nullptr);
    auto path = [&] { return v.FAdapter->GetCurrentPath(); };
    // Tab folders relative to the test directory; the + 1 also drops the slash, so the path of
    // b/inner becomes "b/inner".
    auto folders = [&] {
        QStringList out;
        for (int i = 0; i < v.FTabSet->Tabs().size(); ++i)
            out << v.FTabSet->TabData(i).mid(env.t.path().size() + 1);
        return out;
    };

    // One tab: the bar is hidden and closing does nothing.
    v.CloseTab(-1);
    EXPECT_EQ(folders(), QStringList{"a"});
    EXPECT_EQ(path(), env.t.filePath("a"));

    // A new tab for the shown folder stays there; one for another folder goes there.
    v.NewTab();
    EXPECT_EQ(folders(), (QStringList{"a", "a"}));
    EXPECT_FALSE(v.FTabSet->isHidden());
    v.NewTab(env.t.filePath("b"));
    EXPECT_EQ(path(), env.t.filePath("b"));
    // The new tab went to the end and became current: a, a, b gives index 2.
    EXPECT_EQ(v.FTabSet->TabIndex(), 2);

    // The focused folder, and ".." (the parent), each in a new tab.
    v.FListView->SetItemIndex(v.FListView->FileList()->IndexOfName(QStringLiteral("inner")));
    v.OpenInNewTab();
    EXPECT_EQ(path(), env.t.filePath("b/inner"));
    v.FListView->SetItemIndex(v.FListView->FileList()->IndexOfName(QStringLiteral("..")));
    // The parent "b" already has a tab, yet a second one is added: folders may repeat among the
    // tabs.
    v.OpenInNewTab();
    EXPECT_EQ(path(), env.t.filePath("b"));
    EXPECT_EQ(folders(), (QStringList{"a", "a", "b", "b/inner", "b"}));

    // Closing the current (last) tab shows the one before it.
    v.CloseTab(-1);
    EXPECT_EQ(folders(), (QStringList{"a", "a", "b", "b/inner"}));
    EXPECT_EQ(path(), env.t.filePath("b/inner"));
    // Closing another tab keeps the pane where it is.
    v.CloseTab(0);
    EXPECT_EQ(folders(), (QStringList{"a", "b", "b/inner"}));
    // The current tab moved from index 3 to 2 when the one before it went, so the index has to
    // shift along for this to hold.
    EXPECT_EQ(v.FTabSet->TabData(v.FTabSet->TabIndex()), path());

    // The tab menu: closing items only over a tab; Close All Other Tabs keeps the one under
    // the mouse, goes there and hides the bar.
    v.FTabSet->resize(600, 24);
    bool handled = false;
    host.Run.clear();
    // x = 599 is the last pixel of the 600 wide bar, to the right of the three tabs, so no tab is
    // under the mouse.
    v.TabContextPopup(QPoint(599, 5), handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(host.Enabled["pmiNewTab"]);
    EXPECT_FALSE(host.Enabled["pmiCloseTab"]);
    EXPECT_FALSE(host.Enabled["pmiCloseAllTab"]);
    // Two pixels into the first tab, which is "a" while the pane shows "b/inner"; the tab under
    // the mouse and the current one therefore differ.
    const int first = v.FTabSet->TabsLeft() + 2;
    host.Run = QStringLiteral("pmiCloseAllTab");
    v.TabContextPopup(QPoint(first, 5), handled);
    EXPECT_TRUE(host.Enabled["pmiCloseTab"]);
    EXPECT_EQ(folders(), QStringList{"a"});
    EXPECT_EQ(path(), env.t.filePath("a"));
    EXPECT_TRUE(v.FTabSet->isHidden());
    host.Run = QStringLiteral("pmiNewTab");
    v.TabContextPopup(QPoint(first, 5), handled);
    EXPECT_EQ(folders(), (QStringList{"a", "a"}));
    EXPECT_FALSE(v.FTabSet->isHidden());
}
