/*
 * Checks the list of selected files, which pairs names with item pointers and keeps a running
 * total of sizes, and the list of files being worked on. The tests own the items and hand over
 * plain pointers, so the items are declared before the list and outlive it. The total has to stay
 * right through additions, deletions, lines without an item, and items whose size changes while
 * they are listed.
 */
#include "controls/KRFileList.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

std::unique_ptr<TKRFileItem> MakeItem(const char* name, quint64 size)
{
    auto item = std::make_unique<TKRFileItem>();
    item->SetFileName(QString::fromUtf8(name));
    item->Size = size;
    return item;
}

} // namespace

TEST(SelectionTest, TotalFollowsAddAndDelete)
{
    auto a = MakeItem("a.txt", 1), b = MakeItem("b.txt", 2), c = MakeItem("c.txt", 3);
    a->Selected = true;
    TKRSelectedFiles set;
    set.Add(a->GetFileName(), a.get());
    set.Add(b->GetFileName(), b.get());
    set.Add(c->GetFileName(), c.get());
    EXPECT_EQ(set.TotalSize(), 6u);

    // With sizes 1, 2 and 3 the remaining 4 shows that exactly b.txt was taken out. The names and
    // items behind it move up together, so c is then found at index 1.
    set.Delete(u"b.txt");
    EXPECT_EQ(set.TotalSize(), 4u);
    EXPECT_EQ(set.NameList(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("c.txt")}));
    EXPECT_EQ(set.GetItems(1), c.get());

    set.Add(QStringLiteral("bare"), nullptr); // a line without an entry adds no size
    EXPECT_EQ(set.Count(), 3);
    EXPECT_EQ(set.TotalSize(), 4u);
    EXPECT_EQ(set.GetItems(2), nullptr);
    set.Delete(u"bare");
    EXPECT_EQ(set.Count(), 2);
    EXPECT_EQ(set.TotalSize(), 4u);

    set.Delete(u"missing");
    EXPECT_EQ(set.Count(), 2);

    set.Clear();
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(set.TotalSize(), 0u);
    EXPECT_TRUE(a->Selected); // the set never touches the flags
    EXPECT_THROW(set.GetNames(0), std::out_of_range);
    // A negative index must throw too, and not turn into a huge unsigned one.
    EXPECT_THROW(set.GetItems(-1), std::out_of_range);
}

TEST(SelectionTest, TotalsBeyondFourGiB)
{
    const quint64 GiB = quint64(1) << 30;
    struct Row {
        std::vector<quint64> sizes;
        quint64 total;
    };
    // The first two rows have sizes that each fit in 32 bits while their sum does not: 0xFFFFFFFF
    // + 1 would come out as 0. In the last row single sizes are already beyond that.
    const Row rows[] = {
        {{3 * GiB, 3 * GiB}, 6 * GiB},
        {{quint64(0xFFFFFFFF), 1}, quint64(1) << 32},
        {{5000 * GiB, 7 * GiB + 5, 1}, 5007 * GiB + 6},
    };
    for (const Row& row : rows) {
        // Growing the vector moves the owning pointers but not the items, so the addresses given
        // to the set stay valid.
        std::vector<std::unique_ptr<TKRFileItem>> items;
        TKRSelectedFiles set;
        for (std::size_t i = 0; i < row.sizes.size(); ++i) {
            items.push_back(MakeItem(("f" + std::to_string(i)).c_str(), row.sizes[i]));
            set.Add(items.back()->GetFileName(), items.back().get());
        }
        EXPECT_EQ(set.TotalSize(), row.total);
        set.Delete(u"f0");
        EXPECT_EQ(set.TotalSize(), row.total - row.sizes[0]);
    }
}

TEST(SelectionTest, SizeChangedWhileSelectedDoesNotWrap)
{
    // A folder joins the selection before its size is known; unselecting it after the size
    // computation must take back only what it added.
    auto folder = MakeItem("dir", 0);
    folder->Kind = fkFolder;
    auto file = MakeItem("f", 10);
    TKRSelectedFiles set;
    set.Add(QStringLiteral("dir"), folder.get());
    set.Add(QStringLiteral("f"), file.get());
    // The set must remember the 0 it added. Taking off the size as it is now would compute 10 - (9
    // << 32) in unsigned numbers and wrap to a huge total.
    folder->Size = quint64(9) << 32;
    set.Delete(u"dir");
    EXPECT_EQ(set.TotalSize(), 10u);
}

TEST(SelectionTest, DeleteMatchesTheExactNameOnly)
{
    auto upper = MakeItem("A.txt", 1), lower = MakeItem("a.txt", 2);
    TKRSelectedFiles set;
    // A.txt goes in first, so a search that ignored case would find it before a.txt and delete the
    // wrong line.
    set.Add(QStringLiteral("A.txt"), upper.get());
    set.Add(QStringLiteral("a.txt"), lower.get());
    set.Delete(u"a.txt");
    ASSERT_EQ(set.Count(), 1);
    EXPECT_EQ(set.GetNames(0), u"A.txt");
    set.Delete(u"A.TXT"); // another name: the line of A.txt stays
    EXPECT_EQ(set.Count(), 1);
    EXPECT_EQ(set.TotalSize(), 1u);
}

TEST(SelectionTest, UpdateCounterNestsAndStopsAtZero)
{
    TKRSelectedFiles set;
    EXPECT_FALSE(set.GetIsUpdating());
    set.BeginUpdate();
    set.BeginUpdate();
    set.EndUpdate();
    EXPECT_TRUE(set.GetIsUpdating());
    set.EndUpdate();
    // One EndUpdate too many: at -1 the next BeginUpdate would only reach 0, and the set would not
    // count as updating.
    set.EndUpdate();
    EXPECT_FALSE(set.GetIsUpdating());
    set.BeginUpdate();
    EXPECT_TRUE(set.GetIsUpdating()); // the extra EndUpdate did not go below zero
}

TEST(SelectionTest, WorkingFileListKeepsLinesAndItems)
{
    auto item = MakeItem("x.bin", 1);
    TKRWorkingFileList work;
    work.AddFile(QStringLiteral("docs/x.bin"), item.get());
    work.AddFile(QStringLiteral("y"));
    // NewNames is filled by the caller and not by AddFile, yet Clear has to empty it along with
    // the files.
    work.NewNames = work.FileNames();
    ASSERT_EQ(work.Files.size(), 2u);
    EXPECT_EQ(work.Files[0].Item, item.get());
    EXPECT_EQ(work.Files[1].Item, nullptr);
    EXPECT_EQ(work.NewNames, (QStringList{QStringLiteral("docs/x.bin"), QStringLiteral("y")}));
    work.Clear();
    EXPECT_TRUE(work.Files.empty());
    EXPECT_TRUE(work.NewNames.isEmpty());
}
