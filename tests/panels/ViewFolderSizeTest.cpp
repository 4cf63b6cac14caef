/*
 * Runs real panes over temporary trees to check how folder sizes are worked out and shown. A test
 * opens a folder, marks entries and calls CalculateSelectedFolderSizes, which returns at once; the
 * sizes reach the list items later, so the checks wait on FRunning and on the order of the list.
 * The tests cover sorting by the new sizes, results that belong to another folder, and folders
 * that can be read only in part.
 */
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "panels/CalcFolderSize.h"
#include "panels/View.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct NoticeHost : TKRViewHost {
    QStringList notices;
    void ShowNotice(TKorvandelView*, const QString& text) override { notices << text; }
};

// Gives null when the name is not listed. Callers look the item up again after a refresh or a move
// instead of keeping the pointer.
TKRFileItem* entry(TKorvandelView& v, const QString& name)
{
    const int i = v.FListView->FileList()->IndexOfName(name);
    return i < 0 ? nullptr : v.FListView->FileList()->Items(i);
}

// Adds to the marks already set. The names must be in the list, since the index goes to Select
// unchecked and a missing name gives a negative one.
void select(TKorvandelView& v, const QStringList& names)
{
    for (const QString& n : names)
        v.FListView->Select(v.FListView->FileList()->IndexOfName(n), true);
}

// The ".." entry is a folder item too, so it is left out to compare just the folders the test
// made.
QStringList folderOrder(TKorvandelView& v)
{
    QStringList out;
    TKRFileList* l = v.FListView->FileList();
    for (int i = 0; i < l->Count(); ++i)
        if (l->Items(i)->Kind == fkFolder && l->Items(i)->GetFileName() != "..")
            out << l->Items(i)->GetFileName();
    return out;
}

// Also true before any calculation was started, so first check that CalculateSelectedFolderSizes
// returned true. It says nothing about the re-sort, which comes later.
bool settled(TKorvandelView& v) { return !v.FFolderSizeCalc || !v.FFolderSizeCalc->FRunning; }

} // namespace

TEST(ViewFolderSize, SizesShowSortAndStayThroughARefresh)
{
    TestDir t;
    // By descending name the folders run small, mid, big, and by descending size big, mid, small.
    // The two orders are exact opposites, so the list shows which one is in force.
    t.createFile("top/small/a", 10);
    t.createFile("top/big/b", 500000);
    t.createFile("top/mid/c", 20000);
    t.createFile("top/file.txt", 3);
    NoticeHost host;
    TKorvandelView v(nullptr, &host);
    v.resize(500, 400);
    ASSERT_TRUE(v.GoToFolder(t.filePath("top")));
    EXPECT_TRUE(WaitForPane(&(v)));
    v.FListView->SetSortType(qfstSize);
    v.FListView->SetSortDescend(true);
    EXPECT_EQ(folderOrder(v), (QStringList{"small", "mid", "big"})); // by name while unknown, descending

    // Only a file chosen: nothing starts and the marks stay.
    select(v, {"file.txt"});
    EXPECT_FALSE(v.CalculateSelectedFolderSizes());
    EXPECT_EQ(v.FListView->GetSelCount(), 1);
    v.FListView->ClearSelection();

    // A file among the marked folders does not prevent the start, and its mark is cleared with
    // theirs.
    select(v, {"small", "big", "mid", "file.txt"});
    ASSERT_TRUE(v.CalculateSelectedFolderSizes());
    EXPECT_EQ(v.FListView->GetSelCount(), 0);
    EXPECT_FALSE(v.CalculateSelectedFolderSizes()); // one calculation at a time
    ASSERT_TRUE(WaitUntil([&] { return settled(v); }));
    // Arrived sizes re-sort the list a little later, not at each arrival.
    EXPECT_TRUE(WaitUntil([&] { return folderOrder(v) == QStringList{"big", "mid", "small"}; }));
    for (const char* name : {"small", "big", "mid"}) {
        SCOPED_TRACE(name);
        TKRFileItem* it = entry(v, name);
        ASSERT_NE(it, nullptr);
        EXPECT_TRUE(it->FolderSizeDone);
        // Compared with Measure on the same folder, not with the 500000 written above, so the test
        // does not fix how bytes are counted.
        EXPECT_EQ(it->Size, TKRCalcFolderSize::Measure(t.filePath(QStringLiteral("top/") + name)).Bytes);
        EXPECT_EQ(it->FolderFileCount, 1);
        EXPECT_FALSE(v.FListView->SizeCellText(it).contains("DIR"));
    }
    // The order follows a moment after the sizes.
    EXPECT_TRUE(WaitUntil([&] { return folderOrder(v) == QStringList{"big", "mid", "small"}; }))
        << folderOrder(v).join(' ').toStdString();
    EXPECT_TRUE(host.notices.isEmpty());

    // A refresh keeps the sizes; the order by size holds.
    t.createFile("top/new.txt", 1);
    v.RefreshList(true, true, QStringLiteral("new.txt"));
    // Finding the new file proves that the list was read again, so the sizes checked next did
    // survive a refresh.
    ASSERT_NE(entry(v, "new.txt"), nullptr);
    EXPECT_TRUE(entry(v, "big")->FolderSizeDone);
    EXPECT_EQ(folderOrder(v), (QStringList{"big", "mid", "small"}));
}

TEST(ViewFolderSize, AResultNeverLandsInAnotherFolder)
{
    TestDir t;
    // Both parents hold a folder called "same", so a match by name alone would put the size of
    // one/same on two/same.
    for (int i = 0; i < 60; ++i)
        t.createFile(QStringLiteral("one/same/d%1/f").arg(i), 100);
    t.createDir("two/same");
    TKorvandelView v(nullptr);
    ASSERT_TRUE(v.GoToFolder(t.filePath("one")));
    EXPECT_TRUE(WaitForPane(&(v)));
    select(v, {"same"});
    ASSERT_TRUE(v.CalculateSelectedFolderSizes());
    v.FFolderSizeCalc->SetPaused(true); // not done before the move, whatever the machine
    ASSERT_TRUE(v.GoToFolder(t.filePath("two")));
    EXPECT_TRUE(WaitForPane(&(v)));
    // Leaving the folder ends the calculation, even a paused one.
    EXPECT_FALSE(v.FFolderSizeCalc->FRunning);
    v.FFolderSizeCalc->SetPaused(false);
    // The condition is never true, so this just gives a late result 300 ms to arrive.
    WaitUntil([] { return false; }, 300);
    ASSERT_NE(entry(v, "same"), nullptr);
    EXPECT_FALSE(entry(v, "same")->FolderSizeDone);

    // A result for the folder of that name elsewhere, arriving late, is not taken either.
    TKRFolderSize stale;
    stale.Path = t.filePath("one/same");
    stale.Bytes = 12345;
    v.FolderSizeDone(stale);
    EXPECT_FALSE(entry(v, "same")->FolderSizeDone);
}

TEST(ViewFolderSize, AnIncompleteSizeIsMarkedAndReported)
{
    TestDir t;
    t.createFile("top/part/open/a", 100);
    t.createFile("top/part/shut/b", 100);
    t.createFile("top/whole/c", 100);
    // Mode 0 on "shut" does not hold back root, so the pane runs under AsOrdinaryUser. The folders
    // above are opened to other users so that "shut" is the one obstacle.
    for (const QString& p : {t.path(), t.filePath("top"), t.filePath("top/part"), t.filePath("top/part/open"),
                             t.filePath("top/whole")})
        ::chmod(QFile::encodeName(p), 0755);
    ::chmod(QFile::encodeName(t.filePath("top/part/shut")), 0);
    // Declared outside the block, so the notices can still be read once the pane is gone.
    NoticeHost host;
    {
        AsOrdinaryUser user;
        TKorvandelView v(nullptr, &host);
        ASSERT_TRUE(v.GoToFolder(t.filePath("top")));
        EXPECT_TRUE(WaitForPane(&(v)));
        select(v, {"part", "whole"});
        ASSERT_TRUE(v.CalculateSelectedFolderSizes());
        ASSERT_TRUE(WaitUntil([&] { return settled(v); }));
        TKRFileItem* part = entry(v, "part");
        TKRFileItem* whole = entry(v, "whole");
        // A partial size still counts as done: "open" was measured, "shut" was not, and the cell
        // shows the sum with a leading ">".
        EXPECT_TRUE(part->FolderSizeDone && part->FolderSizePartial);
        EXPECT_TRUE(whole->FolderSizeDone && !whole->FolderSizePartial);
        EXPECT_TRUE(v.FListView->SizeCellText(part).startsWith('>'));
        EXPECT_FALSE(v.FListView->SizeCellText(whole).startsWith('>'));
    }
    ::chmod(QFile::encodeName(t.filePath("top/part/shut")), 0755);
    // One notice for the calculation, naming the unreadable folder itself and not just the marked
    // "part" above it.
    ASSERT_EQ(host.notices.size(), 1);
    EXPECT_TRUE(host.notices[0].contains(t.filePath("top/part/shut"))) << host.notices[0].toStdString();
}
