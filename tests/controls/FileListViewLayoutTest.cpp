#include "FileListViewTestSupport.h"
#include "TestSupport.h"
#include "platform/NameCodec.h"

#include <QPixmap>
#include <QWindow>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

const TKRListStyle kStyles[] = {qlsAuto, qlsNames, qlsDetails, qlsThumbnails};

} // namespace

TEST(FileListViewLayout, HitTestsMatchRectanglesInEveryStyle)
{
    for (TKRListStyle style : kStyles) {
        auto v = MakeView(500, 300, style);
        FillList(*v, NumberedNames(200));
        v->grab(); // a paint sets TopIndex
        int checked = 0;
        for (int i = 0; i < v->FileList()->Count(); ++i) {
            const QRect r = v->GetItemRect(v->FileList()->GetItems(i));
            if (r.left() < 0 || r.top() < (style == qlsDetails ? v->HeaderHeight() : 0)
                || r.right() >= v->GetRealClientWidth() || r.bottom() >= v->GetRealClientHeight())
                continue;
            const QPoint c(r.left() + qMin(r.width() / 2, 40), r.center().y());
            EXPECT_EQ(v->GetItemAt(c.x(), c.y()), v->FileList()->GetItems(i)) << "style " << style << " item " << i;
            ++checked;
        }
        EXPECT_GT(checked, 3) << style;
        EXPECT_EQ(v->GetItemAt(-1, 5), nullptr);
        EXPECT_EQ(v->GetItemAt(5, -1), nullptr);
        if (style == qlsDetails) {
            EXPECT_EQ(v->GetItemAt(40, v->HeaderHeight() / 2), nullptr);
        }
    }
}

TEST(FileListViewLayout, NewspaperColumnsAndBars)
{
    auto v = MakeView(400, 20 * 18 + 40);
    FillList(*v, NumberedNames(10));
    // Everything fits one column: full width, no bar.
    EXPECT_EQ(v->ColCount(), 1);
    EXPECT_EQ(v->ItemWidth(), v->ClientWidth());
    EXPECT_FALSE(v->HScrollBar()->isVisibleTo(v.get()));

    FillList(*v, NumberedNames(500));
    const int pitch = v->RowHeight() + v->LineSpace();
    EXPECT_TRUE(v->HScrollBar()->isVisibleTo(v.get()));
    // The bar must not hide the last row.
    EXPECT_LE(v->RowCount() * pitch, v->GetRealClientHeight());
    EXPECT_LE(v->ItemWidth() * v->ColCount(), v->ClientWidth());
    EXPECT_EQ(v->ContentWidth(), (500 + v->RowCount() - 1) / v->RowCount() * v->ItemWidth());
    // qssLine: one step per column, a page of ColCount.
    EXPECT_EQ(v->HScrollBar()->Max(), (500 + v->RowCount() - 1) / v->RowCount() - 1);
    EXPECT_EQ(v->HScrollBar()->PageSize(), v->ColCount());
    // Scrolling by the bar moves by whole columns and the hit test follows.
    v->HScrollBar()->Scroll(scLineDown, 2);
    EXPECT_EQ(v->ScrollLeft(), 2 * v->ItemWidth());
    v->grab();
    EXPECT_EQ(v->TopIndex(), 2 * v->RowCount());
    EXPECT_EQ(v->GetItemAt(3, 3), v->FileList()->GetItems(2 * v->RowCount()));
}

TEST(FileListViewLayout, DetailsScrollRangesByLineAndPage)
{
    auto v = MakeView(500, 300, qlsDetails);
    FillList(*v, NumberedNames(1000));
    const int pitch = v->RowHeight() + v->LineSpace();
    EXPECT_EQ(v->RowCount(), (v->ClientHeight() - v->HeaderHeight()) / pitch);
    ASSERT_TRUE(v->VScrollBar()->isVisibleTo(v.get()));
    EXPECT_EQ(v->ContentHeight(), 1000 * v->RowHeight());
    EXPECT_EQ(v->VScrollBar()->Max(), v->ContentHeight() - 1);
    v->SetScrollTop(1 << 30);
    EXPECT_EQ(v->ScrollTop(), v->ContentHeight() + v->HeaderHeight() - v->GetRealClientHeight());

    v->SetScrollStep(qssPage);
    v->UpdateDisplay(false);
    const int pages = (1000 + v->RowCount() - 1) / v->RowCount();
    EXPECT_EQ(v->VScrollBar()->Max(), pages - 1);
    v->SetScrollTop(1 << 30);
    EXPECT_EQ(v->ScrollTop(), (pages - 1) * v->RowCount() * pitch);
    v->VScrollBar()->Scroll(scPosition, 3);
    EXPECT_EQ(v->ScrollTop(), 3 * v->RowCount() * pitch);
    v->grab();
    EXPECT_EQ(v->TopIndex(), 3 * v->RowCount());
}

TEST(FileListViewLayout, DegenerateSizesAndNamesNeverBreakTheLayout)
{
    const struct { int w, h, cols; } sizes[] = {{0, 0, 0}, {1, 300, 0}, {5, 300, 19}, {300, 1, 0}, {1, 1, 19}};
    const QString longName = QString(1000, QLatin1Char('x')) + QStringLiteral(".txt");
    for (TKRListStyle style : kStyles)
        for (const auto& s : sizes)
            for (const QStringList& names : {QStringList{}, QStringList{QStringLiteral("one.txt")},
                                             QStringList{longName, longName + "2", QStringLiteral("a/")}, NumberedNames(50)}) {
                auto v = MakeView(s.w, s.h, style);
                v->SetCustomColCount(s.cols);
                FillList(*v, names);
                EXPECT_GE(v->RowCount(), 1);
                EXPECT_GE(v->ColCount(), 1);
                EXPECT_GE(v->ItemWidth(), 1);
                v->grab();
                v->GetItemAt(0, 0);
                v->GetSelAreaAt(0, 0);
                if (!names.isEmpty()) {
                    v->SetItemIndex(int(names.size()) - 1);
                    WORD k = VK_NEXT;
                    v->KeyDown(k, 0);
                    k = VK_PRIOR;
                    v->KeyDown(k, 0);
                }
            }
}

TEST(FileListViewLayout, AttachExtensionHidesExtInEveryStyle)
{
    for (TKRListStyle style : kStyles) {
        auto v = MakeView(600, 300, style);
        v->SetAttachExtension(true);
        FillList(*v, NumberedNames(30));
        const TKRFileListField* ext = v->Fields()->FindById(qfifExt);
        if (style != qlsThumbnails) {
            EXPECT_FALSE(ext->Shown) << style;
            EXPECT_EQ(ext->Width, 0) << style;
        }
    }
}

TEST(FileListViewLayout, FewLongNamesDoNotWidenTheNameColumn)
{
    auto v = MakeView(2000, 200, qlsNames);
    QStringList names = NumberedNames(100, QStringLiteral("n%1"));
    names << QString(300, QLatin1Char('W'));
    FillList(*v, names);
    const int longest = v->GetTextWidth(names.last());
    const int typical = v->GetTextWidth(names.first());
    EXPECT_LT(v->GetAdjustedNameWidth(), longest / 2);
    EXPECT_GE(v->GetAdjustedNameWidth(), typical + 10);
    // Five or fewer entries: the plain maximum.
    FillList(*v, QStringList{QStringLiteral("a"), names.last()});
    EXPECT_EQ(v->GetAdjustedNameWidth(), longest + 10);
    // No extension anywhere: no division by zero, plain maximum.
    FillList(*v, NumberedNames(20, QStringLiteral("noext%1")));
    EXPECT_EQ(v->GetAdjustedExtWidth(), 10);
}

TEST(FileListViewLayout, ColumnClicksHitTitlesOnly)
{
    auto v = MakeView(800, 300, qlsDetails);
    FillList(*v, NumberedNames(5));
    std::vector<int> clicked;
    v->OnColumnClick = [&](TKRCustomFileListView*, TKRFileInfoField f) { clicked.push_back(f); };
    int x = v->GetListHeaderWidth();
    int sizeMid = -1, border = -1;
    for (int i = 0; i < v->Fields()->Count(); ++i) {
        const TKRFileListField* f = v->Fields()->GetItems(i);
        if (!f->Visible || !f->Shown || f->Width == 0)
            continue;
        if (f->Id == qfifSize) {
            sizeMid = x + f->Width / 2;
            border = x;
        }
        x += f->Width;
    }
    ASSERT_GT(sizeMid, 0);
    v->ColumnClick(sizeMid, 5);
    v->ColumnClick(border, 5);  // on the border between two titles
    v->ColumnClick(10, 5);      // over the icon gutter
    v->ColumnClick(sizeMid, v->HeaderHeight() + 3); // below the header
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0], qfifSize);
}

TEST(FileListViewLayout, ThumbnailCellsAndSizeClamp)
{
    auto v = MakeView(1000, 600, qlsThumbnails);
    v->SetThumbSize(30);
    EXPECT_EQ(v->EffectiveThumbSize(), 48);
    v->SetThumbSize(500);
    v->resize(300, 600);
    EXPECT_EQ(v->EffectiveThumbSize(), 280);
    v->resize(40, 600);
    EXPECT_EQ(v->EffectiveThumbSize(), 48);
    v->resize(1000, 600);
    EXPECT_EQ(v->EffectiveThumbSize(), 500); // the user's value comes back when the pane widens

    v->SetThumbSize(100);
    v->resize(250, 2000);
    FillList(*v, NumberedNames(6));
    ASSERT_EQ(v->ColCount(), 2);
    ASSERT_GT(v->ItemWidth(), 100 + 12 + 4);
    v->grab();
    const TKRFileItem* second = v->FileList()->GetItems(1);
    const int pad = (v->ItemWidth() - 100 - 12) / 2;
    const int y = v->ThumbnailTop(1) + 20;
    // Beside the image square inside the wide cell: nothing; on it: the entry.
    EXPECT_EQ(v->GetItemAt(v->ThumbnailLeft(1) + pad / 2, y), nullptr);
    EXPECT_EQ(v->GetItemAt(v->ThumbnailLeft(1) + pad + 50, y), second);
    // Row heights: the next row starts where this one ends.
    EXPECT_EQ(v->ThumbnailTop(2), v->GetThumbnailRowHeight(0));
}

// In the details view a long name gives way (it is drawn elided) so that the other columns
// stay in sight, down to a width that still shows the name's start.
TEST(FileListViewLayout, ALongNameLeavesTheOtherDetailColumnsInSight)
{
    for (const int count : {2, 40}) {
        SCOPED_TRACE(count);
        auto v = MakeView(600, 300, qlsDetails);
        QStringList names = NumberedNames(count - 1, QStringLiteral("n%1.txt"));
        names << QString(300, QLatin1Char('W')) + QStringLiteral(".txt");
        FillList(*v, names);
        const int room = v->ClientWidth() - (v->RowCount() < count ? 12 : 0);
        int right = v->GetListHeaderWidth(), shownOthers = 0;
        for (int i = 0; i < v->Fields()->Count(); ++i) {
            const TKRFileListField* f = v->Fields()->GetItems(i);
            if (!f->Visible || !f->Shown)
                continue;
            right += f->Width;
            if (f->Id != qfifName && f->Id != qfifExt && f->Width > 0)
                ++shownOthers;
        }
        EXPECT_LE(right, room);
        EXPECT_GE(shownOthers, 2);
        const TKRFileListField* name = v->Fields()->FindById(qfifName);
        EXPECT_GE(name->Width, v->GetTextWidth(QStringLiteral("WWWWAAAA")));
        EXPECT_LT(name->Width, v->GetTextWidth(names.last()));
    }
}

// Thumbnail rows are laid out as they are needed and in idle turns.  A jump to the end, a
// drag of the bar to its estimated end and the idle turns all come to the layout made row by
// row from the entries' text heights, with the scroll range corrected to it.
TEST(FileListViewLayout, LazyThumbnailRowsComeToTheFullLayout)
{
    const int n = 2003;
    auto end = MakeMixedThumbnailView(n);
    ASSERT_EQ(end->ColCount(), 4);
    EXPECT_FALSE(end->ThumbnailLayoutDone());
    const int ts = end->EffectiveThumbSize();
    std::vector<int> tops{0};
    std::set<int> heights;
    for (int row = 0; row * 4 < n; ++row) {
        int text = 0;
        for (int i = row * 4; i < qMin(n, row * 4 + 4); ++i)
            text = qMax(text, end->GetThumbnailTextHeight(end->FileList()->GetItems(i), ts, 4, 2));
        heights.insert(text);
        tops.push_back(tops.back() + end->RowHeight() + text);
    }
    ASSERT_GE(heights.size(), 3u);
    auto expectFull = [&](const TKRCustomFileListView& v) {
        EXPECT_TRUE(v.ThumbnailLayoutDone());
        EXPECT_EQ(v.ContentHeight(), tops.back() - 1);
        EXPECT_EQ(v.VScrollBar()->Max(), tops.back() - 2);
        EXPECT_LE(v.ScrollTop(), tops.back() - 1 - v.GetRealClientHeight());
        for (int i = 0; i < n; ++i) {
            const TKRFileItem* it = v.FileList()->GetItems(i);
            const QRect want((i % 4) * v.ItemWidth(), tops[i / 4] - v.ScrollTop(), v.ItemWidth(),
                             v.RowHeight() + v.GetThumbnailTextHeight(it, ts, 4, 2));
            ASSERT_EQ(v.GetItemRect(it), want) << i;
            ASSERT_EQ(v.GetThumbnailRowHeight(i), tops[i / 4 + 1] - tops[i / 4]) << i;
        }
    };

    end->ArrowKey(VK_END, 0);
    ASSERT_EQ(end->ItemIndex(), n - 1);
    expectFull(*end);
    const QRect last = end->GetItemRect(end->FileList()->GetItems(n - 1));
    EXPECT_GE(last.top(), 0);
    EXPECT_LE(last.bottom(), end->GetRealClientHeight());
    EXPECT_EQ(end->GetItemAt(last.left() + end->ItemWidth() / 2, last.top() + 20), end->FileList()->GetItems(n - 1));

    auto dragged = MakeMixedThumbnailView(n);
    dragged->VScrollBarScroll(dragged->VScrollBar()->Max());
    dragged->grab();
    EXPECT_TRUE(WaitUntil([&] { return dragged->ThumbnailLayoutDone(); }));
    expectFull(*dragged);
    dragged->grab();
    EXPECT_GE(dragged->TopIndex(), 0);
}

// Coming back to thumbnails starts from the top as the first visit did: the bar's place
// from an earlier visit far down does not scroll the view there (nor, painted, have every row
// above it laid out), so the focus is brought into view from the top.
TEST(FileListViewLayout, ThumbnailsComeBackFromTheTopAsOnTheFirstVisit)
{
    const int n = 2003, k = n / 2;
    auto v = MakeMixedThumbnailView(n);
    // On screen, so that a repaint paints the view at once, as in a window.
    ASSERT_TRUE(WaitUntil([&] { return v->windowHandle() && v->windowHandle()->isExposed(); }));
    v->SetListStyle(qlsNames);
    v->SetItemIndex(k);
    v->SetListStyle(qlsThumbnails);
    const int first = v->ScrollTop();
    ASSERT_GT(first, 0);
    v->ArrowKey(VK_END, 0);
    ASSERT_GT(v->VScrollBar()->Position(), first);
    v->SetListStyle(qlsNames);
    v->SetItemIndex(k);
    v->SetListStyle(qlsThumbnails);
    EXPECT_EQ(v->ScrollTop(), first);
    EXPECT_EQ(v->VScrollBar()->Position(), first);
    // Brought up from the top: the focused row ends at the bottom edge.
    EXPECT_EQ(v->ThumbnailTop(k) + v->GetThumbnailRowHeight(k), first + v->GetRealClientHeight());
}

// A thumbnail cell is as tall as the lines its name is drawn in, whether the height is told
// from the cached advances (a name that fits one line) or from breaking the name.
TEST(FileListViewLayout, ThumbnailTextHeightsCountTheLinesDrawn)
{
    const QStringList names = {"abc.txt", "notes.", ".profile", "my.dir/", "tab\there.txt", "\u00fcn\u00efc\u00f8d\u00e9.txt",
                               "\u65e5\u672c\u8a9e\u306e\u540d\u524d.txt", "a", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.longext"};
    for (const TKRCharCase cc : {qccNormal, qccUpper}) {
        auto v = MakeView(400, 400, qlsThumbnails);
        v->SetCharCase(cc);
        FillList(*v, names);
        v->RefillSpec(); // every advance cached, control characters too, as after a listing
        TKRTextMeasure m;
        m.SetFont(v->font());
        for (int i = 0; i < v->FileList()->Count(); ++i) {
            const TKRFileItem* it = v->FileList()->GetItems(i);
            const QString shown = v->StrCharCase(platform::VisibleName(it->GetFileName()));
            const int whole = m.Width(shown);
            for (const int width : {1, whole / 2, whole - 1, whole, whole + 1}) {
                bool cut = false;
                const int lines = int(BreakThumbnailText(m, shown, width, 4, cut).size());
                EXPECT_EQ(v->GetThumbnailTextHeight(it, width, 4, 2), lines * (m.Height() + 2))
                    << shown.toStdString() << " in " << width << " case " << cc;
            }
        }
    }
}
