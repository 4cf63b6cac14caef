/*
 * Checks how a pane moves between folders, records history, refreshes and follows changes on disk,
 * using real folders. A move or refresh is started on the view or its adapter while the read runs
 * on another thread, so the tests wait with WaitForPane or WaitUntil before they look at the new
 * entries. RecordingHost collects what the pane reports to its owner, and HeldReads stops the
 * reading thread so that the state between request and arrival can be examined. Results are read
 * from FAdapter for the folder, FListView for entries, focus and marks, and FHistory for the
 * trail.
 */
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "panels/FileSystemEnumerator.h"
#include "panels/History.h"
#include "panels/View.h"
#include "shell/KRShellChangeNotify.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Keeps the pane's reports for later checks. It is declared before the view in each test, so it
// outlives the pane that calls it.
struct RecordingHost : TKRViewHost {
    QStringList notices;
    struct FolderError { QString path; DWORD code; };
    std::vector<FolderError> folderErrors;
    void ShowFolderError(TKorvandelView*, const QString& path, DWORD code) override { folderErrors.push_back({path, code}); }
    QString backHint;
    // Like backHint, holds only the latest update; the forward values are not kept.
    bool canBack = false;
    void ShowNotice(TKorvandelView*, const QString& text) override { notices << text; }
    void UpdateHistoryButtons(TKorvandelView*, const QString& b, bool cb, const QString&, bool) override
    {
        backHint = b;
        canBack = cb;
    }
};

// Gives an empty name when nothing has the focus, so a comparison fails with a message and does
// not read through a null pointer.
QString focusedName(TKorvandelView& v)
{
    TKRFileItem* f = v.FListView->ItemFocused();
    return f ? f->GetFileName() : QString();
}

} // namespace

TEST(View, GoingUpAndToTheRootFocusesTheFolderCameFrom)
{
    TestDir t;
    t.createDir("Data/Work/deep");
    t.createFile("Data/a.txt", 1);
    RecordingHost host;
    TKorvandelView v(nullptr, &host);
    v.resize(400, 300);
    // A true result means the move was begun, not that the folder is shown; the wait after it is
    // what makes the following checks valid.
    ASSERT_TRUE(v.GoToFolder(t.filePath("Data/Work")));
    EXPECT_TRUE(WaitForPane(&(v)));
    EXPECT_EQ(v.LocationKind(), lkLocal);
    // Going up from Work to Data must put the focus on "Work", the entry the pane came out of.
    ASSERT_TRUE(v.FAdapter->GoParent(true));
    EXPECT_TRUE(WaitForPane(&(v)));
    EXPECT_EQ(v.FAdapter->GetCurrentPath(), t.filePath("Data"));
    EXPECT_EQ(focusedName(v), "Work");
    EXPECT_TRUE(host.canBack);
    EXPECT_EQ(host.backHint, "Back (" + t.filePath("Data/Work") + ")");

    ASSERT_TRUE(v.GoToFolder(t.filePath("Data/Work/deep")));
    EXPECT_TRUE(WaitForPane(&(v)));
    // Jumps up several levels at once. The folder left, deep, is not an entry of "/", so the focus
    // belongs on the ancestor that is.
    ASSERT_TRUE(v.FAdapter->ChangePath("/", true));
    EXPECT_TRUE(WaitForPane(&(v)));
    // The path starts with a slash, so section 0 is empty and section 1 is the first name:
    // "/tmp/x" gives "tmp".
    const QString top = t.path().section('/', 1, 1); // the first folder below "/" on the way
    EXPECT_EQ(focusedName(v), top);
}

TEST(View, BackAndForwardDoNotRecordAndMissingFolderChangesNothing)
{
    TestDir t;
    t.createDir("one");
    t.createDir("two");
    TKorvandelView v(nullptr);
    ASSERT_TRUE(v.GoToFolder(t.filePath("one")));
    EXPECT_TRUE(WaitForPane(&(v)));
    ASSERT_TRUE(v.GoToFolder(t.filePath("two")));
    EXPECT_TRUE(WaitForPane(&(v)));
    // Two folders have been visited by now. Going back must move within the trail and not append
    // to it, so this index has to stay the same.
    const int last = v.FHistory->LastIndex();
    v.GoBack();
    EXPECT_TRUE(WaitForPane(&(v)));
    EXPECT_EQ(v.FAdapter->GetCurrentPath(), t.filePath("one"));
    EXPECT_EQ(v.FHistory->LastIndex(), last);
    v.GoForward();
    EXPECT_TRUE(WaitForPane(&(v)));
    EXPECT_EQ(v.FAdapter->GetCurrentPath(), t.filePath("two"));
    // The flag marks a move made by Back or Forward. It must be down again after arrival, or the
    // next ordinary move would be taken for travel and go unrecorded.
    EXPECT_FALSE(v.FHistoryTravel);

    v.GoToFolder(t.filePath("missing")); // read in the background: nothing comes of it
    EXPECT_TRUE(WaitForPane(&(v)));
    EXPECT_EQ(v.FAdapter->GetCurrentPath(), t.filePath("two"));
}

// Back or Forward with nowhere to go (the mouse's side buttons reach them without a check)
// leave the history as it was: the next folder change is recorded.
TEST(View, BackAndForwardWithoutHistoryRecordNothingAndKeepRecording)
{
    TestDir t;
    t.createDir("one");
    t.createDir("two");
    TKorvandelView v(nullptr);
    ASSERT_TRUE(v.GoToFolder(t.filePath("one")));
    EXPECT_TRUE(WaitForPane(&(v)));
    // Precondition of the test: a single visited folder leaves nothing to go back to.
    ASSERT_FALSE(v.FHistory->CanBack());
    v.GoBack();
    EXPECT_TRUE(WaitForPane(&(v)));
    v.GoForward();
    EXPECT_TRUE(WaitForPane(&(v)));
    EXPECT_EQ(v.FAdapter->GetCurrentPath(), t.filePath("one"));
    // Neither call started a move, so no arrival could lower the flag; it must not be left up.
    EXPECT_FALSE(v.FHistoryTravel);
    ASSERT_TRUE(v.GoToFolder(t.filePath("two")));
    EXPECT_TRUE(WaitForPane(&(v)));
    EXPECT_TRUE(v.FHistory->CanBack());
    EXPECT_EQ(v.FHistory->Get(v.FHistory->LastIndex()), t.filePath("two"));
}

// The cases go from no usable entry, to the focused entry, to a marked one, and finally to the
// focused one although another is marked.
TEST(View, FillWorkingFileListRules)
{
    TestDir t;
    t.createFile("dir/a.txt", 1);
    t.createFile("dir/b.txt", 1);
    TKorvandelView v(nullptr);
    ASSERT_TRUE(v.GoToFolder(t.filePath("dir")));
    EXPECT_TRUE(WaitForPane(&(v)));
    TKRWorkingFileList work;
    // Left in the list on purpose: the next call returns 0, and Files must be empty, so filling
    // clears old content even when it adds nothing.
    work.AddFile("stale");
    TKRFileList* list = v.FListView->FileList();

    v.FListView->SetItemIndex(list->IndexOfName(u".."));
    EXPECT_EQ(v.FillWorkingFileList(&work, false, false, false), 0); // ".." alone gives nothing
    EXPECT_TRUE(work.Files.empty());

    v.FListView->SetItemIndex(list->IndexOfName(u"a.txt"));
    // Nothing is marked, so the focused file is taken. The second flag is off here and the name is
    // the full path; with it on, as below, the name is bare.
    EXPECT_EQ(v.FillWorkingFileList(&work, false, false, true), 1);
    EXPECT_EQ(work.Files[0].Name, t.filePath("dir/a.txt"));
    // Item points at the list's own entry, not at a copy, so it is tied to the life of that entry.
    EXPECT_EQ(work.Files[0].Item, list->Items(list->IndexOfName(u"a.txt")));

    v.FListView->Select(list->IndexOfName(u"b.txt"), true);
    // The focus is still on a.txt, but a marked file takes precedence: the result is b.txt alone.
    EXPECT_EQ(v.FillWorkingFileList(&work, false, true, false), 1);
    EXPECT_EQ(work.Files[0].Name, "b.txt");
    EXPECT_EQ(v.FillWorkingFileList(&work, true, true, false), 1); // focused only
    EXPECT_EQ(work.Files[0].Name, "a.txt");
}

TEST(View, RefreshKeepsFocusSelectionAndFolderSizes)
{
    TestDir t;
    for (const char* n : {"a", "b", "c", "d"})
        t.createFile(QString("dir/%1.txt").arg(n), 1);
    t.createDir("dir/sub");
    TKorvandelView v(nullptr);
    ASSERT_TRUE(v.GoToFolder(t.filePath("dir")));
    EXPECT_TRUE(WaitForPane(&(v)));
    TKRFileList* list = v.FListView->FileList();
    v.FListView->Select(list->IndexOfName(u"a.txt"), true);
    TKRFileItem* sub = list->Items(list->IndexOfName(u"sub"));
    // Set by hand as if the folder had been counted. Reading the directory cannot produce these
    // numbers, so finding them later shows they were carried over.
    sub->Size = 12345;
    sub->FolderFileCount = 3;
    sub->FolderSizeDone = true;
    v.FListView->SetItemIndex(list->IndexOfName(u"d.txt"));

    QFile::remove(t.filePath("dir/d.txt")); // the focused file goes
    // With the second argument true the marks survive; the refresh further down passes false and
    // ends with none.
    v.RefreshList(true, true);
    ASSERT_TRUE(WaitUntil([&] { return !v.IsReading(); }));
    EXPECT_EQ(focusedName(v), "c.txt"); // its index is past the end: the last entry
    EXPECT_EQ(v.FListView->SelectedFiles()->Count(), 1);
    EXPECT_EQ(v.FListView->SelectedFiles()->Names(0), "a.txt");
    // Looked up again by name, because the refresh may have replaced the entry that sub points to.
    const TKRFileItem* again = list->Items(list->IndexOfName(u"sub"));
    EXPECT_TRUE(again->FolderSizeDone);
    EXPECT_EQ(again->Size, 12345u);

    v.FListView->SetItemIndex(list->IndexOfName(u"b.txt"));
    // c.txt follows b.txt in the list, so it moves up into the freed index and gets the focus.
    QFile::remove(t.filePath("dir/b.txt"));
    v.RefreshList(true, false);
    ASSERT_TRUE(WaitUntil([&] { return !v.IsReading(); }));
    EXPECT_EQ(focusedName(v), "c.txt"); // the entry now at the same index
    EXPECT_EQ(v.FListView->SelectedFiles()->Count(), 0);
}

// Nothing here asks for a refresh: both the new file and the loss of the folder must reach the
// pane through its change monitor.
TEST(View, FollowsChangesAndLeavesAFolderThatIsGone)
{
    TestDir t;
    t.createDir("top/shown");
    RecordingHost host;
    TKorvandelView v(nullptr, &host);
    ASSERT_TRUE(v.GoToFolder(t.filePath("top/shown")));
    EXPECT_TRUE(WaitForPane(&(v)));
    v.FChangeNotify->Delay = 50;
    TKRFileList* list = v.FListView->FileList();
    t.createFile("top/shown/new.txt", 1);
    EXPECT_TRUE(WaitUntil([&] { return list->IndexOfName(u"new.txt") >= 0; }));

    // The parent "top" remains, so the pane goes there and sends a single notice naming the folder
    // that was lost.
    QDir(t.filePath("top/shown")).removeRecursively();
    EXPECT_TRUE(WaitUntil([&] { return v.FAdapter->GetCurrentPath() == t.filePath("top"); }));
    // ASSERT and not EXPECT, since the next line reads element 0.
    ASSERT_EQ(host.notices.size(), 1);
    EXPECT_TRUE(host.notices[0].contains(t.filePath("top/shown")));
}

TEST(View, AFolderThatCannotBeReadIsLeftOrNotEnteredAndTheUserIsTold)
{
    TestDir t;
    t.createDir("top/shown/inner");
    t.createDir("top/locked");
    t.createFile("top/a.txt", 1);
    // The ordinary user needs search permission on every level of the path, the test directory
    // itself ("") included; one closed level would cut off everything below it.
    for (const char* p : {"", "top", "top/shown", "top/shown/inner"})
        ::chmod(QFile::encodeName(t.filePath(p)).constData(), 0755);
    // The ordinary user owns the shown folder, so that it can close it to itself.
    ::chown(QFile::encodeName(t.filePath("top/shown")).constData(), AsOrdinaryUser::kId, AsOrdinaryUser::kId);
    ::chmod(QFile::encodeName(t.filePath("top/locked")).constData(), 0);
    // Made after the setup, because giving a folder to another user needs more rights than an
    // ordinary user has. The checks need the ordinary user, since mode bits do not stop root from
    // reading.
    AsOrdinaryUser user;
    RecordingHost host;
    TKorvandelView v(nullptr, &host);
    ASSERT_TRUE(v.GoToFolder(t.filePath("top")));
    EXPECT_TRUE(WaitForPane(&(v)));
    TKRFileList* list = v.FListView->FileList();

    // Enter on a folder that cannot be read: the pane stays, and says why.
    v.FListView->SetItemIndex(list->IndexOfName(u"locked"));
    WORD enter = VK_RETURN;
    v.FListView->KeyDown(enter, 0);
    ASSERT_TRUE(WaitUntil([&] { return !v.IsReading(); }));
    EXPECT_EQ(v.FAdapter->GetCurrentPath(), t.filePath("top"));
    // A refused entry is reported as a folder error with path and code, while losing the shown
    // folder, further down, comes as a notice.
    ASSERT_EQ(host.folderErrors.size(), 1u);
    EXPECT_EQ(host.folderErrors[0].path, t.filePath("top/locked"));
    EXPECT_EQ(host.folderErrors[0].code, DWORD(ERROR_ACCESS_DENIED));

    // The shown folder becomes unreadable: the pane goes to the nearest readable parent.
    ASSERT_TRUE(v.GoToFolder(t.filePath("top/shown")));
    EXPECT_TRUE(WaitForPane(&(v)));
    v.FChangeNotify->Delay = 50;
    // The owner may change the mode even though reading is then refused, which is why the folder
    // was handed to this user.
    ASSERT_EQ(::chmod(QFile::encodeName(t.filePath("top/shown")).constData(), 0), 0);
    EXPECT_TRUE(WaitUntil([&] { return v.FAdapter->GetCurrentPath() == t.filePath("top"); }));
    ASSERT_EQ(host.notices.size(), 1);
    EXPECT_TRUE(host.notices[0].contains(t.filePath("top/shown")));
}

namespace {

// Holds the pane's next folder reads on the reading thread until released.
struct HeldReads {
    // Set by the test's thread and polled by the reading thread, hence atomic. Setting it back to
    // false holds later reads again.
    std::atomic<bool> open{false};
    explicit HeldReads(TKorvandelView& v)
    {
        // The cast relies on the enumerator registered for lmFileSystem being of this type.
        auto* fs = static_cast<TKRFileSystemEnumerator*>(v.FAdapter->EnumeratorOf(lmFileSystem));
        // The hook waits on the reading thread, so the thread running the test goes on handling
        // keys and events. It captures this and polls the flag every millisecond.
        fs->OnReadFolder = [this] {
            while (!open.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }
};

} // namespace

TEST(View, RefreshKeepsTheOldListAnsweringInputUntilTheNewOneIsSwappedIn)
{
    // A small folder is read anew; a big one keeps its unchanged entries, also when the list
    // changes while they are read (then it is read again).
    for (const int files : {300, 5000}) {
        for (const bool changeMeanwhile : {false, true}) {
            // Leaves three runs: 300 files unchanged, 5000 unchanged, and 5000 with an entry
            // deleted during the read.
            if (files < 4096 && changeMeanwhile)
                continue;
            SCOPED_TRACE(testing::Message() << files << " files, list changed meanwhile: " << changeMeanwhile);
            TestDir t;
            // Padding to four digits, as in f0007.txt, makes the order by name the same as the
            // order by number, which the key steps below count on.
            for (int i = 0; i < files; ++i)
                t.createFile(QString("dir/f%1.txt").arg(i, 4, 10, QChar('0')), 1);
            TKorvandelView v(nullptr);
            v.resize(300, 200);
            v.show();
            ASSERT_TRUE(v.GoToFolder(t.filePath("dir")));
            EXPECT_TRUE(WaitForPane(&(v)));
            TKRFileList* list = v.FListView->FileList();
            v.FListView->SetItemIndex(list->IndexOfName(u"f0100.txt"));
            // The scroll position is in pixels, so the index is multiplied by the row height to
            // bring f0100.txt to the top.
            v.FListView->SetScrollTop(list->IndexOfName(u"f0100.txt") * v.FListView->RowHeight());
            v.FListView->Select(list->IndexOfName(u"f0050.txt"), true);
            // Both changes are made before the refresh, so the new list must lack f0000.txt and
            // contain new.txt, while the old list still has it the other way round.
            QFile::remove(t.filePath("dir/f0000.txt"));
            t.createFile("dir/new.txt", 1);

            // Created only after the first visit has finished; with the reads held earlier, that
            // wait could not succeed.
            HeldReads held(v);
            v.RefreshList(true, true);
            ASSERT_TRUE(v.IsReading());
            // The old entries stay and the keys work on them meanwhile.
            EXPECT_GE(list->IndexOfName(u"f0000.txt"), 0);
            QTest::keyClick(v.FListView, Qt::Key_Down);
            QTest::keyClick(v.FListView, Qt::Key_Down);
            // Two steps down from f0100.txt.
            EXPECT_EQ(focusedName(v), "f0102.txt");
            // The mark moves from f0050.txt to f0101.txt during the read. The swap must keep the
            // marks as they are at its own time, not as they were when the refresh began.
            v.FListView->Select(list->IndexOfName(u"f0101.txt"), true);
            v.FListView->Select(list->IndexOfName(u"f0050.txt"), false);
            const int scroll = v.FListView->ScrollTop();
            // Removed from the list only; the file is still on disk, so the finished refresh must
            // bring it back.
            if (changeMeanwhile)
                list->Delete(list->IndexOfName(u"f0200.txt"));

            held.open = true;
            ASSERT_TRUE(WaitUntil([&] { return !v.IsReading(); }));
            EXPECT_LT(list->IndexOfName(u"f0000.txt"), 0);
            EXPECT_GE(list->IndexOfName(u"new.txt"), 0);
            EXPECT_GE(list->IndexOfName(u"f0200.txt"), 0);
            // For 300 files: 300 and "..", minus f0000.txt, plus new.txt, makes 301.
            EXPECT_EQ(list->Count(), files + 1); // "..", less one, plus one
            EXPECT_EQ(focusedName(v), "f0102.txt");
            ASSERT_EQ(v.FListView->SelectedFiles()->Count(), 1);
            EXPECT_EQ(v.FListView->SelectedFiles()->Names(0), "f0101.txt");
            // The flag in each entry must agree with the selection count; a reused entry such as
            // f0050.txt could otherwise still carry its old mark.
            for (int i = 0; i < list->Count(); ++i)
                EXPECT_EQ(list->Items(i)->Selected, list->Items(i)->GetFileName() == u"f0101.txt") << i;
            EXPECT_EQ(v.FListView->ScrollTop(), scroll);
        }
    }
}

TEST(View, EnteringAFolderKeepsTheListAnsweringUntilTheFolderIsRead)
{
    TestDir t;
    t.createFile("top/a/in-a.txt", 1);
    t.createFile("top/b/in-b.txt", 1);
    t.createDir("top/gone");
    for (int i = 0; i < 5; ++i)
        t.createFile(QString("top/f%1.txt").arg(i), 1);
    RecordingHost host;
    TKorvandelView v(nullptr, &host);
    v.resize(300, 200);
    v.show();
    ASSERT_TRUE(v.GoToFolder(t.filePath("top")));
    EXPECT_TRUE(WaitForPane(&(v)));
    TKRFileList* list = v.FListView->FileList();
    // Looks the entry up at each call, because entries are replaced when a folder is read and a
    // stored pointer would go stale.
    auto item = [&](const char16_t* name) { return list->Items(list->IndexOfName(name)); };

    HeldReads held(v);
    v.ExecuteItem(item(u"a"));
    ASSERT_TRUE(v.IsReading());
    // The folder changes when the read arrives, not when it is asked for; until then the path and
    // the list both stay with "top".
    EXPECT_EQ(v.FAdapter->GetCurrentPath(), t.filePath("top"));
    v.FListView->SetItemIndex(list->IndexOfName(u"f0.txt"));
    QTest::keyClick(v.FListView, Qt::Key_Down);
    EXPECT_EQ(focusedName(v), "f1.txt");
    // Another folder entered before the first arrives: that one is where the pane goes.
    v.ExecuteItem(item(u"b"));
    // Lets the reads run after both folders were asked for; only the later request, b, may decide
    // where the pane ends up.
    held.open = true;
    ASSERT_TRUE(WaitUntil([&] { return !v.IsReading(); }));
    EXPECT_EQ(v.FAdapter->GetCurrentPath(), t.filePath("top/b"));
    EXPECT_GE(list->IndexOfName(u"in-b.txt"), 0);
    EXPECT_EQ(focusedName(v), "..");

    // A folder that goes before it is read: the pane stays and says why.
    ASSERT_TRUE(v.GoToFolder(t.filePath("top")));
    EXPECT_TRUE(WaitForPane(&(v)));
    held.open = false;
    v.ExecuteItem(item(u"gone"));
    // Deleted while its read is held, so the folder still existed when it was entered and the
    // failure arises in the read itself.
    ASSERT_TRUE(QDir(t.filePath("top")).rmdir("gone"));
    held.open = true;
    ASSERT_TRUE(WaitUntil([&] { return !v.IsReading(); }));
    EXPECT_EQ(v.FAdapter->GetCurrentPath(), t.filePath("top"));
    ASSERT_EQ(host.folderErrors.size(), 1u);
    EXPECT_EQ(host.folderErrors[0].path, t.filePath("top/gone"));
    EXPECT_NE(host.folderErrors[0].code, 0u);
    // The failed read must not have emptied the list of the folder that stays shown.
    EXPECT_GE(list->IndexOfName(u"f0.txt"), 0);
}

// The change monitor of a folder moved to in the background is set up by the read itself:
// it watches once the read has started, and what changes afterwards reaches the list.
TEST(View, ABackgroundStartFollowsChangesMadeWhileAndAfterItIsRead)
{
    TestDir t;
    t.createFile("start/a.txt", 1);
    TKorvandelView v(nullptr);
    HeldReads held(v);
    ASSERT_TRUE(v.GoToFolderInBackground(t.filePath("start")));
    v.FChangeNotify->Delay = 50;
    // The read is still held here, so the monitor is in place before any entry has arrived; a
    // change made during the read is not missed.
    EXPECT_TRUE(v.FChangeNotify->GetActive());
    EXPECT_EQ(v.FChangeNotify->Folder(), t.filePath("start"));
    held.open = true;
    ASSERT_TRUE(WaitUntil([&] { return !v.IsReading(); }));
    TKRFileList* list = v.FListView->FileList();
    // Made after the read has ended, so only the monitor can bring it into the list. The removal
    // below checks the same for a deletion.
    t.createFile("start/new.txt", 1);
    EXPECT_TRUE(WaitUntil([&] { return list->IndexOfName(u"new.txt") >= 0; }));
    QFile::remove(t.filePath("start/a.txt"));
    EXPECT_TRUE(WaitUntil([&] { return list->IndexOfName(u"a.txt") < 0; }));
}

TEST(View, BackgroundStartShowsTheFolderAtOnceAndItsEntriesWhenRead)
{
    TestDir t;
    t.createFile("start/a.txt", 1);
    t.createDir("other");
    TKorvandelView v(nullptr);
    HeldReads held(v);
    ASSERT_TRUE(v.GoToFolderInBackground(t.filePath("start")));
    // Unlike entering a folder from the list, a background start changes the path at once, and the
    // list stays empty, without even "..", until the read arrives.
    EXPECT_EQ(v.FAdapter->GetCurrentPath(), t.filePath("start"));
    EXPECT_TRUE(v.IsReading());
    EXPECT_EQ(v.FListView->FileList()->Count(), 0);
    held.open = true;
    ASSERT_TRUE(WaitUntil([&] { return !v.IsReading(); }));
    EXPECT_GE(v.FListView->FileList()->IndexOfName(u"a.txt"), 0);
    EXPECT_EQ(v.FListView->ItemIndex(), 0);

    // A move elsewhere before the read arrives drops it.
    held.open = false;
    ASSERT_TRUE(v.GoToFolderInBackground(t.filePath("start")));
    auto* fs = static_cast<TKRFileSystemEnumerator*>(v.FAdapter->EnumeratorOf(lmFileSystem));
    // Takes the hook away so that the read of "other" is not held and can finish while the one of
    // "start" is still waiting.
    fs->OnReadFolder = nullptr;
    ASSERT_TRUE(v.GoToFolder(t.filePath("other")));
    EXPECT_TRUE(WaitForPane(&(v)));
    held.open = true;
    QElapsedTimer settle;
    settle.start();
    // There is nothing to wait for when a result is meant to be dropped, so events are handled for
    // 200 ms to give the late read time to show up.
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(v.IsReading());
    EXPECT_EQ(v.FAdapter->GetCurrentPath(), t.filePath("other"));
    // The path alone would not prove it: the late entries could still have landed in the list of
    // "other".
    EXPECT_LT(v.FListView->FileList()->IndexOfName(u"a.txt"), 0);
}
