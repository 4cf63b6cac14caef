#include "FileListViewTestSupport.h"
#include "TestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>

namespace {

std::vector<int> SelectedIndexes(const TKRCustomFileListView& v)
{
    std::vector<int> out;
    for (int i = 0; i < v.FileList()->Count(); ++i)
        if (v.FileList()->GetItems(i)->Selected)
            out.push_back(i);
    return out;
}

// The selection set and the flags agree.
void ExpectConsistent(const TKRCustomFileListView& v)
{
    int flagged = 0;
    for (int i = 0; i < v.FileList()->Count(); ++i)
        flagged += v.FileList()->GetItems(i)->Selected ? 1 : 0;
    EXPECT_EQ(flagged, v.SelectedFiles()->Count());
    for (int k = 0; k < v.SelectedFiles()->Count(); ++k)
        EXPECT_TRUE(v.SelectedFiles()->GetItems(k)->Selected);
}

// Key events as a keyboard sends them (QTest would press and release Shift around each key).
void Key(QWidget* w, QEvent::Type type, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent e(type, key, mods);
    QCoreApplication::sendEvent(w, &e);
}

void Arrow(TKRCustomFileListView& v, WORD key, TShiftState shift = 0)
{
    v.ArrowKey(key, shift);
}

} // namespace

TEST(FileListViewInput, ArrowKeysInNewspaperAndThumbnailStyles)
{
    auto v = MakeView(600, 100);
    v->SetCustomColCount(3);
    FillList(*v, NumberedNames(25));
    const int pitch = v->RowHeight();
    v->resize(600, 10 * pitch + pitch / 2);
    ASSERT_EQ(v->RowCount(), 10);
    const struct { WORD key; int from, to; } news[] = {
        {VK_RIGHT, 12, 22}, {VK_RIGHT, 17, 24}, {VK_RIGHT, 21, 22}, {VK_LEFT, 5, 4}, {VK_LEFT, 15, 5},
        {VK_DOWN, 24, 24}, {VK_UP, 0, 0}, {VK_HOME, 13, 0}, {VK_END, 3, 24},
    };
    for (const auto& c : news) {
        v->SetItemIndex(c.from);
        Arrow(*v, c.key);
        EXPECT_EQ(v->ItemIndex(), c.to) << "key " << c.key << " from " << c.from;
    }

    auto t = MakeView(4 * (48 + 12) + 5, 2000, qlsThumbnails);
    t->SetThumbSize(48);
    FillList(*t, NumberedNames(10));
    ASSERT_EQ(t->ColCount(), 4);
    const struct { WORD key; int from, to; } thumbs[] = {
        {VK_DOWN, 5, 9}, {VK_DOWN, 8, 9}, {VK_UP, 2, 1}, {VK_UP, 6, 2}, {VK_RIGHT, 3, 4}, {VK_NEXT, 1, 9}, {VK_PRIOR, 9, 5}, {VK_PRIOR, 3, 0},
    };
    for (const auto& c : thumbs) {
        t->SetItemIndex(c.from);
        Arrow(*t, c.key);
        EXPECT_EQ(t->ItemIndex(), c.to) << "key " << c.key << " from " << c.from;
    }
}

TEST(FileListViewInput, BlockJumpsAndDriveWalk)
{
    auto v = MakeView(400, 400, qlsDetails);
    // 3 folders, 5 files, 2 drive entries.
    FillList(*v, {"a/", "b/", "c/", "f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt", "*/mnt/x", "*/mnt/y"});
    const struct { WORD key; TShiftState shift; int from, to; } cases[] = {
        {VK_HOME, ssCtrl, 6, 3}, {VK_END, ssCtrl, 0, 7}, {VK_PRIOR, ssCtrl, 5, 0}, {VK_NEXT, ssCtrl, 5, 2},
        {VK_OEM_4, 0, 4, 8}, {VK_OEM_4, 0, 8, 9}, {VK_OEM_4, 0, 9, 8},
        {VK_OEM_6, 0, 4, 9}, {VK_OEM_6, 0, 9, 8}, {VK_OEM_6, 0, 8, 9},
    };
    for (const auto& c : cases) {
        v->SetItemIndex(c.from);
        Arrow(*v, c.key, c.shift);
        EXPECT_EQ(v->ItemIndex(), c.to) << "key " << c.key << " from " << c.from;
    }
}

TEST(FileListViewInput, ShiftRangesByKeysAndMouse)
{
    auto v = MakeView(400, 600, qlsDetails);
    FillList(*v, NumberedNames(12));
    v->Select(9, true);
    v->SetItemIndex(2);
    Key(v.get(), QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    for (int k = 0; k < 3; ++k)
        Key(v.get(), QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
    Key(v.get(), QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(SelectedIndexes(*v), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(v->SelectedFiles()->TotalSize(), 4000u);
    ExpectConsistent(*v);
    // Ctrl+Shift adds the range passed over.
    v->SetItemIndex(8);
    Key(v.get(), QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    Key(v.get(), QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier | Qt::ControlModifier);
    Key(v.get(), QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(SelectedIndexes(*v), (std::vector<int>{2, 3, 4, 5, 8, 9}));

    // Ctrl+click on 7 with nothing selected and 3 focused selects both.
    v->ClearSelection();
    v->SetItemIndex(3);
    QTest::mouseClick(v.get(), Qt::LeftButton, Qt::ControlModifier, CentreOf(*v, 7));
    EXPECT_EQ(SelectedIndexes(*v), (std::vector<int>{3, 7}));
    EXPECT_EQ(v->ItemIndex(), 7);
    // Shift+click selects from the focus to the entry clicked.
    v->ClearSelection();
    QTest::mouseClick(v.get(), Qt::LeftButton, Qt::ShiftModifier, CentreOf(*v, 10));
    EXPECT_EQ(SelectedIndexes(*v), (std::vector<int>{7, 8, 9, 10}));
    // A right click focuses without selecting.
    QTest::mouseClick(v.get(), Qt::RightButton, Qt::NoModifier, CentreOf(*v, 1));
    EXPECT_EQ(v->ItemIndex(), 1);
    EXPECT_EQ(SelectedIndexes(*v), (std::vector<int>{7, 8, 9, 10}));
    // A press in the gutter toggles; a drag from there selects the range.
    v->ClearSelection();
    const QRect r0 = v->GetItemRect(v->FileList()->GetItems(0));
    QTest::mousePress(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(r0.left() + 4, r0.center().y()));
    QMouseEvent move(QEvent::MouseMove, QPointF(CentreOf(*v, 4)), QPointF(v->mapToGlobal(CentreOf(*v, 4))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(v.get(), &move);
    QTest::mouseRelease(v.get(), Qt::LeftButton, Qt::NoModifier, CentreOf(*v, 4));
    EXPECT_EQ(SelectedIndexes(*v), (std::vector<int>{0, 1, 2, 3, 4}));
    ExpectConsistent(*v);
}

TEST(FileListViewInput, SelectionOperations)
{
    auto v = MakeView(400, 600, qlsDetails);
    int selectEvents = 0;
    v->OnSelectChange = [&](TKRCustomFileListView*) { ++selectEvents; };
    // Space and Insert run SelectCurrAndMove: harmless on an empty list.
    v->SelectCurrAndMove();
    v->Select(5, true);
    EXPECT_EQ(v->GetSelCount(), 0);

    FillList(*v, {"..", "d1/", "d2/", "a.txt", "b.txt", "*/media/usb"});
    v->SetItemIndex(0);
    v->SelectCurrAndMove(); // ".." is never selected, the focus still moves
    EXPECT_EQ(v->ItemIndex(), 1);
    v->SelectCurrAndMove();
    v->SelectCurrAndMove();
    EXPECT_EQ(SelectedIndexes(*v), (std::vector<int>{1, 2}));
    EXPECT_EQ(v->ItemIndex(), 3);
    v->SetItemIndex(1);
    v->SelectCurrAndMove(); // toggles off
    EXPECT_EQ(SelectedIndexes(*v), (std::vector<int>{2}));

    selectEvents = 0;
    v->SelectAll(true); // Ctrl+A
    EXPECT_EQ(SelectedIndexes(*v), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(selectEvents, 1);
    v->ClearSelection();
    FillList(*v, {"d1/", "d2/"});
    selectEvents = 0;
    v->SelectAll(false);
    EXPECT_TRUE(SelectedIndexes(*v).empty());
    EXPECT_EQ(selectEvents, 1);

    // A refill keeps the names still there, by exact name first.
    FillList(*v, {"A.txt", "a.txt", "b.txt", "c.txt"}, 10);
    v->Select(1, true);
    v->Select(2, true);
    FillList(*v, {"A.txt", "a.txt", "c.txt"}, 7);
    EXPECT_EQ(SelectedIndexes(*v), (std::vector<int>{1}));
    EXPECT_EQ(v->FileList()->GetItems(1)->GetFileName(), QStringLiteral("a.txt"));
    EXPECT_EQ(v->SelectedFiles()->TotalSize(), 7u);
    ExpectConsistent(*v);

    TKRSelectedFiles saved;
    saved.Add(QStringLiteral("c.txt"), nullptr);
    v->Select(0, true);
    v->RestoreSelection(&saved);
    EXPECT_EQ(SelectedIndexes(*v), (std::vector<int>{2}));
    TKRSelectedFiles copy;
    v->CopySelection(&copy);
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy.GetNames(0), QStringLiteral("c.txt"));
    EXPECT_EQ(copy.TotalSize(), 7u);
}

TEST(FileListViewInput, RestoreMarksTheEntriesTakenWhileTheyStayAndNamesAfterwards)
{
    auto v = MakeView(400, 600, qlsDetails);
    v->SetSortType(qfstNone);
    // Two entries of one name, as a list of search results holds.
    FillList(*v, {"a.txt", "b.txt", "a.txt", "c.txt"}, 10);
    v->Select(2, true);
    v->Select(3, true);
    TKRSelectedFiles last;
    v->CopySelection(&last);
    v->ClearSelection();
    v->Select(1, true);
    v->RestoreSelection(&last);
    EXPECT_EQ(SelectedIndexes(*v), (std::vector<int>{2, 3})) << "the entries taken, not the first of their name";
    EXPECT_EQ(v->SelectedFiles()->TotalSize(), 20u);
    ExpectConsistent(*v);

    // Once the entries change, the kept entries may be gone: the names are looked up.
    FillList(*v, {"c.txt", "a.txt", "x.txt"}, 10);
    v->RestoreSelection(&last);
    EXPECT_EQ(SelectedIndexes(*v), (std::vector<int>{0, 1}));
    ExpectConsistent(*v);
    // An entry that went and came back under its name is another entry.
    v->ClearSelection();
    v->Select(0, true); // c.txt
    v->CopySelection(&last);
    TKRFileList* l = v->FileList();
    l->Delete(0);
    l->AddFile(QStringLiteral("c.txt"), 0, 10, UnixToFileTime(1700000000));
    v->ClearSelection();
    v->RestoreSelection(&last);
    ASSERT_EQ(SelectedIndexes(*v), (std::vector<int>{2}));
    EXPECT_EQ(l->GetItems(2)->GetFileName(), QStringLiteral("c.txt"));
    ExpectConsistent(*v);

    // Another list of the same names: by name too.
    auto other = MakeView(400, 600, qlsDetails);
    other->SetSortType(qfstNone);
    FillList(*other, {"z.txt", "c.txt"});
    other->RestoreSelection(&last);
    EXPECT_EQ(SelectedIndexes(*other), (std::vector<int>{1}));
    ExpectConsistent(*other);
}

TEST(FileListViewInput, RestoreByNameOnABigListTakesTheFirstEntryOfEachName)
{
    // Big enough to be read in parts; names repeat far apart, so that a name's entries fall
    // in different parts.
    auto v = MakeView(400, 600, qlsDetails);
    v->SetSortType(qfstNone);
    QStringList listed;
    for (int i = 0; i < 40000; ++i)
        listed << QStringLiteral("f%1.txt").arg(std::uint64_t(i) * 7919 % 25000);
    listed << QStringLiteral("d.dir/") << QStringLiteral("..");
    FillList(*v, listed, 1);
    QHash<QString, int> first; // each name's first place
    for (int i = v->FileList()->Count(); i-- > 0;)
        first[v->FileList()->GetItems(i)->GetFileName()] = i;
    TKRSelectedFiles saved;
    QStringList want;
    std::vector<int> marked;
    for (int n = 0; n < 26000; n += 3) {
        const QString name = QStringLiteral("f%1.txt").arg(n);
        saved.Add(name, nullptr);
        const int at = first.value(name, -1);
        if (at >= 0) {
            want << name;
            marked.push_back(at);
        }
    }
    saved.Add(QStringLiteral("d.dir"), nullptr);
    saved.Add(QStringLiteral(".."), nullptr); // never selected
    saved.Add(QStringLiteral("f3.txt"), nullptr); // given twice: one entry
    want << QStringLiteral("d.dir");
    marked.push_back(40000);
    std::sort(marked.begin(), marked.end());
    v->RestoreSelection(&saved);
    EXPECT_EQ(v->SelectedFiles()->NameList(), want);
    EXPECT_EQ(SelectedIndexes(*v), marked);
    ExpectConsistent(*v);
}

TEST(FileListViewInput, SelectionFollowsNewOrdersAndEntriesThatGo)
{
    auto v = MakeView(400, 600, qlsDetails);
    FillList(*v, {"d1/", "a.txt", "b.txt", "c.txt", "e.txt"}, 10);
    TKRFileList* l = v->FileList();
    l->GetItems(3)->Size = 30; // c.txt: the sort by size moves it
    v->SelectAll(true);
    TKRSelectedFiles* sel = v->SelectedFiles();
    EXPECT_EQ(sel->NameList(), (QStringList{"d1", "a.txt", "b.txt", "c.txt", "e.txt"}));
    EXPECT_EQ(sel->FolderCount(), 1);
    EXPECT_EQ(sel->TotalSize(), 60u);

    // A new order keeps every line with its entry, and the names follow the entries.
    v->SetSortType(qfstSize);
    v->SetSortDescend(true);
    EXPECT_EQ(l->GetItems(1)->GetFileName(), u"c.txt");
    EXPECT_EQ(sel->NameList(), (QStringList{"d1", "a.txt", "b.txt", "c.txt", "e.txt"}));
    ExpectConsistent(*v);

    // An entry that goes takes its line along; one that goes and comes back in one change
    // stays marked, as a refill keeps the names still there.
    const int b = l->IndexOfName(u"b.txt");
    l->Delete(b);
    EXPECT_EQ(sel->NameList(), (QStringList{"d1", "a.txt", "c.txt", "e.txt"}));
    EXPECT_EQ(sel->TotalSize(), 50u);
    {
        TKRFileListUpdate update(*l);
        l->Delete(l->IndexOfName(u"d1"));
        l->Delete(l->IndexOfName(u"a.txt"));
        l->AddFile(QStringLiteral("a.txt"), 0, 4, 0);
    }
    EXPECT_EQ(sel->NameList(), (QStringList{"a.txt", "c.txt", "e.txt"}));
    EXPECT_EQ(sel->FolderCount(), 0);
    EXPECT_EQ(sel->TotalSize(), 44u);
    EXPECT_TRUE(l->GetItems(l->IndexOfName(u"a.txt"))->Selected);
    ExpectConsistent(*v);

    // Unmarking one entry finds its own line.
    v->Select(l->IndexOfName(u"c.txt"), false);
    EXPECT_EQ(sel->NameList(), (QStringList{"a.txt", "e.txt"}));
    EXPECT_EQ(sel->TotalSize(), 14u);
    ExpectConsistent(*v);
}

TEST(FileListViewInput, QuickSearchPrefixSubstringAndWrap)
{
    auto v = MakeView(400, 600, qlsDetails);
    FillList(*v, {"alpha.txt", "read.me", "readme.txt", "rock.txt", "tab.txt", "zeta.txt"});
    std::vector<QString> searches;
    v->OnSearchChange = [&](TKRCustomFileListView* s) { searches.push_back(s->SearchText()); };
    v->SetItemIndex(4);
    QTest::keyClicks(v.get(), "rea");
    EXPECT_EQ(v->ItemIndex(), 1); // wrapped to the top
    EXPECT_EQ(v->SearchText(), QStringLiteral("rea"));
    ASSERT_FALSE(searches.empty());
    EXPECT_EQ(searches.back(), QStringLiteral("rea"));
    v->ClearSearchText();
    // The same letter again moves on to the next name beginning with it.
    v->SetItemIndex(0);
    QTest::keyClicks(v.get(), "r");
    EXPECT_EQ(v->ItemIndex(), 1);
    QTest::keyClicks(v.get(), "r");
    EXPECT_EQ(v->ItemIndex(), 2);
    QTest::keyClicks(v.get(), "r");
    EXPECT_EQ(v->ItemIndex(), 3);
    v->ClearSearchText();
    // A prefix anywhere beats a substring; a substring is found when no name begins with it.
    EXPECT_EQ(v->QuickSearch(QStringLiteral("ta"), true), 4);
    EXPECT_EQ(v->QuickSearch(QStringLiteral("ab"), true), 4);
    EXPECT_EQ(v->QuickSearch(QStringLiteral("qq"), true), -1);
    // Capitals typed with Shift mean Caps Lock is off: ignored.  Without Shift they search.
    v->SetItemIndex(0);
    QTest::keyClick(v.get(), 'Z', Qt::ShiftModifier);
    EXPECT_EQ(v->ItemIndex(), 0);
    EXPECT_TRUE(v->SearchText().isEmpty());
    QTest::keyClick(v.get(), 'Z');
    EXPECT_EQ(v->ItemIndex(), 5);
    // Backspace that empties the text focuses the first entry; "." first does nothing.
    QTest::keyClick(v.get(), Qt::Key_Backspace);
    EXPECT_EQ(v->ItemIndex(), 0);
    EXPECT_TRUE(v->SearchText().isEmpty());
    QTest::keyClicks(v.get(), ".");
    EXPECT_TRUE(v->SearchText().isEmpty());
    // A failed search empties the text and keeps the focus; "!" ends the search.
    v->SetItemIndex(2);
    QTest::keyClicks(v.get(), "xq");
    EXPECT_EQ(v->ItemIndex(), 2);
    EXPECT_TRUE(v->SearchText().isEmpty());
    QTest::keyClicks(v.get(), "ro!");
    EXPECT_EQ(v->ItemIndex(), 3);
    EXPECT_TRUE(v->SearchText().isEmpty());
    // A key move ends the search.
    QTest::keyClicks(v.get(), "ze");
    QTest::keyClick(v.get(), Qt::Key_Up);
    EXPECT_TRUE(v->SearchText().isEmpty());
}

TEST(FileListViewInput, ListChangesFocusAndEvents)
{
    auto v = MakeView(400, 600, qlsDetails);
    std::vector<std::string> events;
    v->OnChange = [&](TKRCustomFileListView*) { events.push_back("change"); };
    v->OnFocusedChange = [&](TKRCustomFileListView*, TKRFileItem*) { events.push_back("focus"); };
    v->OnSearchChange = [&](TKRCustomFileListView*) { events.push_back("search"); };
    FillList(*v, NumberedNames(10));
    EXPECT_EQ(events, (std::vector<std::string>{"search", "change", "focus"}));
    v->SetItemIndex(8);
    events.clear();
    v->SetItemIndex(8);
    EXPECT_TRUE(events.empty()); // the same index raises nothing
    v->SetItemIndex(500);
    EXPECT_EQ(v->ItemIndex(), 9);
    EXPECT_EQ(events, (std::vector<std::string>{"focus"}));
    // A refill keeps the position, clamped.
    FillList(*v, NumberedNames(5));
    EXPECT_EQ(v->ItemIndex(), 4);
    FillList(*v, {});
    EXPECT_EQ(v->ItemIndex(), -1);
    EXPECT_EQ(v->GetItemFocused(), nullptr);
    // A sort change keeps the focus on its entry.
    FillList(*v, {"b.txt", "c.txt", "a.txt"});
    v->SetItemIndex(2);
    const QString name = v->GetItemFocused()->GetFileName();
    v->SetSortDescend(true);
    EXPECT_EQ(v->GetItemFocused()->GetFileName(), name);
    EXPECT_EQ(v->ItemIndex(), 0);
}

TEST(FileListViewInput, EnterExecutesUnlessTheKeyWasTaken)
{
    auto v = MakeView(400, 300, qlsDetails);
    FillList(*v, NumberedNames(3));
    v->SetItemIndex(1);
    std::vector<TKRFileItem*> executed;
    v->OnExecute = [&](TKRCustomFileListView*, TKRFileItem* it) { executed.push_back(it); };
    QTest::keyClick(v.get(), Qt::Key_Return);
    ASSERT_EQ(executed.size(), 1u);
    EXPECT_EQ(executed[0], v->FileList()->GetItems(1));
    QTest::keyClick(v.get(), Qt::Key_Return, Qt::ShiftModifier);
    v->OnKeyDown = [](TKRCustomFileListView*, WORD& key, TShiftState) { key = 0; };
    QTest::keyClick(v.get(), Qt::Key_Return);
    EXPECT_EQ(executed.size(), 1u);
    v->OnKeyDown = nullptr;
    QTest::mouseDClick(v.get(), Qt::LeftButton, Qt::NoModifier, CentreOf(*v, 2));
    ASSERT_EQ(executed.size(), 2u);
    EXPECT_EQ(executed[1], v->FileList()->GetItems(2));
}

TEST(FileListViewInput, WheelScrollsByNotchesOnly)
{
    auto v = MakeView(400, 200, qlsDetails);
    FillList(*v, NumberedNames(200));
    auto wheel = [&](QPoint delta) {
        QWheelEvent e(QPointF(50, 50), QPointF(v->mapToGlobal(QPoint(50, 50))), QPoint(), delta, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(v.get(), &e);
    };
    const int notch = QApplication::wheelScrollLines() * (v->RowHeight() + v->LineSpace());
    // Away from the top first, so that a horizontal turn that scrolled would show in either way.
    wheel(QPoint(0, -120));
    ASSERT_EQ(v->ScrollTop(), notch);
    wheel(QPoint(120, 0)); // horizontal only: nothing
    EXPECT_EQ(v->ScrollTop(), notch);
    wheel(QPoint(-120, 0));
    EXPECT_EQ(v->ScrollTop(), notch);
    wheel(QPoint(0, 120));
    ASSERT_EQ(v->ScrollTop(), 0);
    wheel(QPoint(0, -60));
    EXPECT_EQ(v->ScrollTop(), 0);
    wheel(QPoint(0, -60)); // two halves make one notch
    EXPECT_EQ(v->ScrollTop(), QApplication::wheelScrollLines() * (v->RowHeight() + v->LineSpace()));
    wheel(QPoint(0, 120));
    EXPECT_EQ(v->ScrollTop(), 0);
}

TEST(FileListViewInput, InputMethodAndNameTooltip)
{
    auto v = MakeView(300, 300, qlsAuto);
    const QString longName = QStringLiteral("rr") + QString(200, QLatin1Char('x')) + QStringLiteral(".txt");
    FillList(*v, {QStringLiteral("alpha.txt"), QStringLiteral("beta.txt"), longName, QStringLiteral("rex.txt")});
    // The text being composed stands at the end of the search text until it is committed.
    QInputMethodEvent pre(QStringLiteral("r"), {});
    QCoreApplication::sendEvent(v.get(), &pre);
    EXPECT_TRUE(v->Composing());
    EXPECT_EQ(v->SearchText(), QStringLiteral("r"));
    EXPECT_EQ(v->GetItemFocused()->GetFileName(), QStringLiteral("rex.txt"));
    QInputMethodEvent pre2(QStringLiteral("rr"), {});
    QCoreApplication::sendEvent(v.get(), &pre2);
    EXPECT_EQ(v->SearchText(), QStringLiteral("rr"));
    EXPECT_EQ(v->GetItemFocused()->GetFileName(), longName);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("rr"));
    QCoreApplication::sendEvent(v.get(), &commit);
    EXPECT_FALSE(v->Composing());
    EXPECT_EQ(v->SearchText(), QStringLiteral("rr"));
    EXPECT_EQ(v->GetItemFocused()->GetFileName(), longName);
    v->ClearSearchText();

    // A cut name gets its tooltip after the delay, while the list has the focus.
    QApplication::setActiveWindow(v.get());
    v->setFocus();
    if (!v->hasFocus())
        GTEST_SKIP() << "the platform gives no keyboard focus";
    v->SetItemIndex(0);
    v->grab();
    v->SetItemIndex(v->FileList()->IndexOfName(longName));
    ASSERT_TRUE(v->FileList()->GetItems(v->ItemIndex())->NameTruncated);
    v->ToolTipTimer();
    EXPECT_TRUE(v->ToolTip()->isVisible());
    EXPECT_EQ(v->ToolTip()->TipText, longName);
    v->SetItemIndex(0);
    EXPECT_FALSE(v->ToolTip()->isVisible());
}

// Keys move across thumbnail rows of different heights the same whether the rows below are
// laid out yet or not; Down goes one row down, a page goes at least a row, and every move
// leaves the focused entry whole on screen.
TEST(FileListViewInput, ThumbnailKeysAcrossRowsOfDifferentHeights)
{
    const int n = 400;
    auto full = MakeMixedThumbnailView(n);
    ASSERT_TRUE(WaitUntil([&] { return full->ThumbnailLayoutDone(); }));
    auto lazy = MakeMixedThumbnailView(n);
    ASSERT_FALSE(lazy->ThumbnailLayoutDone());
    const WORD keys[] = {VK_DOWN, VK_NEXT, VK_DOWN, VK_DOWN, VK_NEXT, VK_NEXT, VK_RIGHT, VK_NEXT, VK_UP,  VK_NEXT,
                         VK_NEXT, VK_NEXT, VK_DOWN, VK_NEXT, VK_NEXT, VK_PRIOR, VK_PRIOR, VK_NEXT, VK_NEXT, VK_NEXT};
    int step = 0;
    std::set<int> heights;
    for (const WORD key : keys) {
        SCOPED_TRACE(testing::Message() << "step " << step++ << " key " << key);
        const int from = lazy->ItemIndex();
        lazy->ArrowKey(key, 0);
        full->ArrowKey(key, 0);
        ASSERT_EQ(lazy->ItemIndex(), full->ItemIndex());
        EXPECT_EQ(lazy->ScrollTop(), full->ScrollTop());
        const int to = lazy->ItemIndex();
        if (key == VK_DOWN) {
            EXPECT_EQ(to, from + 4);
        }
        if (key == VK_NEXT) {
            EXPECT_GE(to, from + 4);
        }
        const QRect r = lazy->GetItemRect(lazy->FileList()->GetItems(to));
        EXPECT_GE(r.top(), 0);
        EXPECT_LE(r.top() + lazy->GetThumbnailRowHeight(to), lazy->GetRealClientHeight());
        heights.insert(lazy->GetThumbnailRowHeight(to));
    }
    EXPECT_GT(lazy->ItemIndex(), 100);
    EXPECT_GE(heights.size(), 3u);
}
