/*
 * Exercises the file list: how added entries get their kind and name parts, how they are sorted,
 * counted and looked up, and when the list reports a change. Many tests fill a list through Fill,
 * whose bracket holds back the sort until the last entry is in, and then compare the joined names
 * from Order with the expected sequence. Sorting is checked against written-out orders, against a
 * second list sorted only once, and against pairwise comparison of neighbours. One test runs its
 * body in a child process that is refused new threads and learns the result from the exit status
 * alone.
 */
#include "controls/KRFileList.h"
#include "platform/NaturalCompare.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <tuple>

namespace {

// The display names of the list, in list order, joined by spaces.
QString Order(const TKRFileList& list)
{
    // The names used with this helper contain no spaces, so the joined text shows the sequence
    // without ambiguity.
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names << list.GetItems(i)->GetFileName();
    return names.join(u' ');
}

// A plain aggregate, so test data can be written as brace lists. The fields stand in the order of
// AddFile's arguments; the colour key comes last because it is set on the item afterwards.
struct Entry {
    const char* name;
    DWORD attributes;
    quint64 size;
    FILETIME64 time;
    DWORD colorKey;
};

// Fills the list inside one bracket, in the order the content sources add entries.
void Fill(TKRFileList& list, std::initializer_list<Entry> entries)
{
    // The bracket closes when the function returns, after all colour keys are set. Without it each
    // AddFile would report and sort on its own, before line by line assignment had given the new
    // entry its key, and a sort by colour would see the wrong value.
    TKRFileListUpdate update(list);
    list.Clear();
    for (const Entry& e : entries) {
        TKRFileItem* item = list.AddFile(QString::fromUtf8(e.name), e.attributes, e.size, e.time);
        item->ColorKey = e.colorKey;
    }
}

// A refill as a reader hands it over: files of two bytes each, named in the order given.
std::vector<std::unique_ptr<TKRFileItem>> Refill(TKRFileList& list, std::initializer_list<const char*> names)
{
    // The entries name the list as their owner but are not in it yet. The vector holds them until
    // the caller moves it into Adopt.
    std::vector<std::unique_ptr<TKRFileItem>> items;
    for (const char* name : names) {
        items.push_back(std::make_unique<TKRFileItem>(&list));
        // The name is set directly and not through SetFileName, so nothing is split off and the
        // extension stays empty.
        items.back()->Name = QString::fromLatin1(name);
        items.back()->Kind = fkFile;
        items.back()->Size = 2;
    }
    return items;
}

constexpr DWORD D = FILE_ATTRIBUTE_DIRECTORY;
constexpr DWORD U = 0xFFFFFFFF; // no colour of its own

} // namespace

// The item pointers are kept across EndUpdate, which sorts the list. That works because sorting
// gives entries new positions but does not replace them.
TEST(FileListTest, KindsAndNamesFromAttributes)
{
    TKRFileList list;
    list.BeginUpdate();
    TKRFileItem* dir = list.AddFile(QStringLiteral("my.dir"), D, 4096, 7);
    TKRFileItem* file = list.AddFile(QStringLiteral("archive.tar.gz"), FILE_ATTRIBUTE_ARCHIVE, 12, 8);
    TKRFileItem* dotFile = list.AddFile(QStringLiteral(".profile"), 0, 1, 0);
    TKRFileItem* trailing = list.AddFile(QStringLiteral("notes."), 0, 1, 0);
    // Attribute words of archive or remote entries may carry the entry marker bits.
    TKRFileItem* foreignDrive = list.AddFile(QStringLiteral("x.bin"), KR_ATTR_DRIVE_ENTRY | 0x20, 5, 0);
    // No kind is passed here, so it has to come from the attributes. The marker bit in them must
    // not turn the entry into a special one.
    TKRFileItem* foreignSpecial = list.AddItem(QStringLiteral("y"), QStringLiteral("dat"), 5, 0, KR_ATTR_SPECIAL_ENTRY);
    TKRFileItem* foreignDir = list.AddFile(QStringLiteral("sub"), D | KR_ATTR_ENTRY_MARKERS, 5, 0);
    TKRFileItem* drive = list.AddItem(QStringLiteral("/media/usb"), QStringLiteral("USB stick"), 0, 0, 0, fkDrive);
    TKRFileItem* special = list.AddItem(QStringLiteral("Network"), QString(), 0, 0, 0, fkSpecial);
    list.EndUpdate();

    EXPECT_EQ(dir->Kind, fkFolder);
    EXPECT_EQ(dir->Name, u"my.dir");
    EXPECT_TRUE(dir->Ext.isEmpty());
    // The 4096 passed in is dropped: a folder starts with size 0, and its dot does not split the
    // name.
    EXPECT_EQ(dir->Size, 0u);
    EXPECT_EQ(dir->GetFileName(), u"my.dir");

    EXPECT_EQ(file->Kind, fkFile);
    // The split is at the last dot, so "archive.tar.gz" becomes "archive.tar" and "gz", and
    // GetFileName joins them again.
    EXPECT_EQ(file->Name, u"archive.tar");
    EXPECT_EQ(file->Ext, u"gz");
    EXPECT_EQ(file->Size, 12u);
    EXPECT_EQ(file->Time, 8);
    EXPECT_EQ(file->GetFileName(), u"archive.tar.gz");

    // With the only dot in front, everything before it is empty and the whole rest counts as the
    // extension.
    EXPECT_TRUE(dotFile->Name.isEmpty());
    EXPECT_EQ(dotFile->Ext, u"profile");
    EXPECT_EQ(dotFile->GetFileName(), u".profile");
    // The name shown is the name on disk, also with a trailing dot.
    EXPECT_EQ(trailing->GetFileName(), u"notes.");

    EXPECT_EQ(foreignDrive->Kind, fkFile);
    // Only the marker bit is stripped from the attribute word; the ordinary 0x20 beside it
    // survives.
    EXPECT_EQ(foreignDrive->Attributes, 0x20u);
    EXPECT_EQ(foreignDrive->GetFileName(), u"x.bin");
    EXPECT_EQ(foreignSpecial->Kind, fkFile);
    EXPECT_EQ(foreignDir->Kind, fkFolder);
    EXPECT_EQ(foreignDir->Attributes, D);

    EXPECT_EQ(drive->Kind, fkDrive);
    // When the kind is given explicitly the marker bit is derived from it: the attributes passed
    // were 0.
    EXPECT_EQ(drive->Attributes, KR_ATTR_DRIVE_ENTRY);
    // For a drive the first argument is the path and the second a label. The file name and the
    // root are both the path, not the label.
    EXPECT_EQ(drive->GetFileName(), u"/media/usb");
    EXPECT_EQ(drive->DriveRoot(), u"/media/usb");
    EXPECT_EQ(special->Kind, fkSpecial);
    EXPECT_EQ(special->Attributes, KR_ATTR_SPECIAL_ENTRY);

    // The folders are "my.dir" and "sub". The five files are "archive.tar.gz", ".profile",
    // "notes.", "x.bin" and "y", so the two entries with foreign marker bits count as files.
    EXPECT_EQ(list.CountOfKind(fkFolder), 2);
    EXPECT_EQ(list.CountOfKind(fkFile), 5);
    EXPECT_EQ(list.CountOfKind(fkDrive), 1);
}

// The list has to keep its counts and its total right through adding, deleting, adopting and
// clearing, whether or not they were asked for in between.
TEST(FileListTest, CountsByKindFollowEveryChangeOfTheEntries)
{
    TKRFileList list;
    // Asked after each step, and first asked after several steps.
    auto counts = [&] {
        return std::make_tuple(list.CountOfKind(fkFolder), list.CountOfKind(fkFile), list.CountOfKind(fkDrive),
                               list.GetTotalSize());
    };
    list.AddFile(QStringLiteral("a.txt"), 0, 7, 0);
    // The size of 100 given for the folder must not reach the total, which stays at the 7 bytes of
    // a.txt.
    list.AddItem(QStringLiteral("sub"), QString(), 100, 0, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(counts(), std::make_tuple(1, 1, 0, 7ull));
    list.AddItem(QStringLiteral("/media/usb"), QStringLiteral("usb"), 0, 0, 0, fkDrive);
    list.AddFile(QStringLiteral("b.txt"), 0, 5, 0);
    EXPECT_EQ(counts(), std::make_tuple(1, 2, 1, 12ull));
    // Removing a.txt takes 7 bytes off the 12, leaving the 5 of b.txt.
    list.Delete(list.IndexOfName(u"a.txt"));
    EXPECT_EQ(counts(), std::make_tuple(1, 1, 1, 5ull));

    // Each call builds new entries, since Adopt takes over the ones it is handed.
    auto refill = [&] { return Refill(list, {"x", "y", "z"}); };
    // Adopt replaces the earlier contents, the drive included: three files of 2 bytes, plus the 1
    // byte of w.txt, make 4 files and 7 bytes. The Order called here is the list's own method, not
    // the helper above that joins names.
    list.Adopt(refill(), list.Order(), nullptr);
    list.AddFile(QStringLiteral("w.txt"), 0, 1, 0);
    EXPECT_EQ(counts(), std::make_tuple(0, 4, 0, 7ull));
    // A refill counted where it was made.
    TKRListTally tally;
    // The tally is taken over one refill and passed along with another of the same make-up, so its
    // figures, 3 files and 6 bytes, fit both.
    for (const auto& it : refill())
        tally.Add(*it);
    list.Adopt(refill(), list.Order(), nullptr, nullptr, &tally);
    EXPECT_EQ(counts(), std::make_tuple(0, 3, 0, 6ull));
    // Counting has to go on from the figures that were handed in: 3 files and 6 bytes become 2 and
    // 4.
    list.Delete(0);
    EXPECT_EQ(counts(), std::make_tuple(0, 2, 0, 4ull));
    list.Clear();
    EXPECT_EQ(counts(), std::make_tuple(0, 0, 0, 0ull));
    list.AddFile(QStringLiteral("c.txt"), 0, 3, 0);
    EXPECT_EQ(counts(), std::make_tuple(0, 1, 0, 3ull));
}

// Kind decides how SetFileName splits, so it must be set before the name. As a file "a.b.c"
// becomes "a.b" and "c"; as a folder "x.y" stays in one piece.
TEST(FileListTest, SetFileNameSplitsByKind)
{
    TKRFileItem item;
    item.SetFileName(QStringLiteral("a.b.c"));
    EXPECT_EQ(item.Name, u"a.b");
    EXPECT_EQ(item.Ext, u"c");
    item.Kind = fkFolder;
    item.Ext.clear();
    item.SetFileName(QStringLiteral("x.y"));
    EXPECT_EQ(item.Name, u"x.y");
    EXPECT_EQ(item.GetFileName(), u"x.y");
}

// The entry ".." stays first in both directions, folders come before files, and descending order
// mirrors each block including its tie breaks. Equal values fall back on the name, then on the
// extension: "b.c" stands before "B.txt" because the names match without regard to case and "c" is
// less than "txt". The unknown type 42 falls back on the name order.
TEST(FileListTest, SortsByEveryTypeWithTieBreaks)
{
    // Worked row: by size, B.txt and c10.txt have 10, c2.txt has 100, a.txt and b.c have 300. Each
    // tie is settled by name, which gives "B.txt c10.txt c2.txt a.txt b.c". Folders have no sizes
    // to compare and stay in name order, while by time they go B2 (5), a1 (9), b10 (20).
    struct Row {
        TKRFileSortType type;
        bool descend;
        const char* expected;
    };
    // Folders: "..", b10, B2 (time 5), a1 (time 9).  Files with sizes, times and colour keys.
    const Row rows[] = {
        {qfstName, false, ".. a1 B2 b10 a.txt b.c B.txt c2.txt c10.txt"},
        {qfstName, true, ".. b10 B2 a1 c10.txt c2.txt B.txt b.c a.txt"},
        {qfstType, false, ".. a1 B2 b10 b.c a.txt B.txt c2.txt c10.txt"},
        {qfstSize, false, ".. a1 B2 b10 B.txt c10.txt c2.txt a.txt b.c"},
        {qfstSize, true, ".. b10 B2 a1 b.c a.txt c2.txt c10.txt B.txt"},
        {qfstTime, false, ".. B2 a1 b10 c2.txt b.c c10.txt a.txt B.txt"},
        {qfstAttr, false, ".. a1 B2 b10 a.txt b.c c2.txt c10.txt B.txt"},
        {qfstColor, false, ".. a1 B2 b10 b.c c10.txt B.txt c2.txt a.txt"},
        {qfstColor, true, ".. b10 B2 a1 a.txt c2.txt B.txt c10.txt b.c"},
        {qfstLocation, false, ".. a1 B2 b10 a.txt b.c B.txt c2.txt c10.txt"},
        {TKRFileSortType(42), false, ".. a1 B2 b10 a.txt b.c B.txt c2.txt c10.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "sort type " << int(row.type) << (row.descend ? " descending" : ""));
        TKRFileList list;
        // Type and direction are set while the list is empty, so the sort at the end of Fill is
        // the one being checked.
        list.SetSortType(row.type);
        list.SetSortDescend(row.descend);
        Fill(list, {
                       {"..", D, 0, 0, 0},
                       {"b10", D, 0, 20, 0},
                       {"B2", D, 0, 5, 0},
                       {"a1", D, 0, 9, 0},
                       {"c10.txt", 0x20, 10, 30, 1},
                       {"a.txt", 0x01, 300, 40, U},
                       {"B.txt", 0x21, 10, 50, 5},
                       {"b.c", 0x01, 300, 20, 1},
                       {"c2.txt", 0x20, 100, 10, 7},
                   });
        EXPECT_EQ(Order(list), QString::fromUtf8(row.expected));
        // Each entry carries its own position, which must be renumbered after a sort.
        for (int i = 0; i < list.Count(); ++i)
            EXPECT_EQ(list.GetItems(i)->Index, i);
    }
}

TEST(FileListTest, ANewOrderOfTheSameEntriesIsTheOrderOfAFreshSort)
{
    // A list sorted once by name orders its entries anew by what it kept of that sort; each
    // order, reached from the one before, must be the one a list sorted only by it has.
    const std::initializer_list<Entry> entries = {
        {"..", D, 0, 0, 0},          {"b10", D, 0, 20, 0},        {"B2", D, 0, 5, 0},
        {"a1", D, 0, 9, 0},          {"c10.txt", 0x20, 10, 30, 1}, {"a.txt", 0x01, 300, 40, U},
        {"B.txt", 0x21, 10, 50, 5},  {"b.c", 0x01, 300, 20, 1},   {"c2.txt", 0x20, 100, 10, 7},
        {"c2.TXT", 0x20, 100, 10, 7}, {"C2.txt", 0x20, 10, 10, 7}, {"file9", 0, 0, 40, U},
        {"file10.c", 0, 0, 40, 1},   {".profile", 0, 3, 1, U},    {"notes.", 0, 3, 2, U},
        {"a.tar.gz", 0, 10, 3, 5},   {"A.TXT", 0x01, 300, 40, U}, {"x.Txt", 0x20, 0, 30, 7},
    };
    // The sequence matters, as each order starts from the one before it. The size sort after
    // qfstNone checks that a proper order is reached again from a state in which the files were
    // left alone.
    const std::pair<TKRFileSortType, bool> orders[] = {
        {qfstSize, false}, {qfstType, false}, {qfstTime, true},  {qfstColor, false}, {qfstName, true},
        {qfstAttr, false}, {qfstColor, true}, {qfstType, true},  {qfstSize, true},   {qfstLocation, false},
        {qfstTime, false}, {qfstAttr, true},  {qfstName, false}, {qfstNone, false},  {qfstSize, false},
    };
    // Starting both upwards and downwards makes the name sort that later orders build on come from
    // either direction.
    for (bool logical : {true, false})
        for (bool startDown : {false, true}) {
            TKRFileList list;
            list.SetUseLogicalSort(logical);
            list.SetSortDescend(startDown);
            Fill(list, entries);
            for (const auto& [type, down] : orders) {
                SCOPED_TRACE(::testing::Message() << (logical ? "natural" : "plain") << (startDown ? ", from descending" : "")
                                                  << ", sort type " << int(type) << (down ? " descending" : ""));
                // Type and direction are two separate changes, so the list may pass through an
                // order in between. Only the result after both is compared.
                list.SetSortType(type);
                list.SetSortDescend(down);
                if (type == qfstNone)
                    continue; // files stay where they were: no fresh order to compare with
                // The reference list gets its settings before its entries and so never holds any
                // other order. Entries such as "c2.txt" and "c2.TXT", equal in size, time,
                // attributes and colour key, make the final tie breaks count.
                TKRFileList fresh;
                fresh.SetUseLogicalSort(logical);
                fresh.SetSortType(type);
                fresh.SetSortDescend(down);
                Fill(fresh, entries);
                EXPECT_EQ(Order(list), Order(fresh));
                for (int i = 0; i < list.Count(); ++i)
                    EXPECT_EQ(list.GetItems(i)->Index, i);
            }
        }
}

namespace {

// In a child process that may start no thread (clone is refused as the system refuses it when
// out of threads), runs body; its exit status comes back: 0 is success.  -1: no such filter
// here.
int RunWithoutThreads(const std::function<int()>& body)
{
    // The filter can't be taken off again once installed, so it goes into a child process and the
    // rest of the test run keeps its threads.
    const pid_t pid = fork();
    if (pid == 0) {
        // The program loads the system call number and compares it twice. A match on clone skips
        // two instructions and a match on clone3 skips one; both land on the last line, which
        // fails the call with EAGAIN. Anything else falls through to the allow line. Adding an
        // instruction in between means adjusting these jump distances.
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        };
        sock_fprog prog{static_cast<unsigned short>(std::size(code)), code};
        // Without privileges the kernel accepts a filter only after the no-new-privileges flag is
        // set, so the order of the two calls matters. Status 100 tells the parent that the filter
        // could not be installed.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
            _exit(100);
        try {
            // A trial start proves that the filter takes effect. The expected outcome is the
            // system_error caught below; a thread that does start ends the child with 101.
            std::thread([] {}).join();
            _exit(101); // threads still start
        } catch (const std::system_error&) {
        }
        // Statuses 99, 100 and 101 have meanings of their own here, so body should not return
        // them.
        int status = 99; // body let an exception out
        try {
            status = body();
        } catch (...) {
        }
        // _exit ends the child without running exit handlers or flushing buffers copied from the
        // parent, which would otherwise print output twice.
        _exit(status);
    }
    int status = 0;
    // A failed fork or wait gives -2 and not -1, so that the caller fails and does not skip.
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -2;
    // A child ended by a signal is reported the way shells do it: signal 6 gives 134.
    if (!WIFEXITED(status))
        return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    const int code = WEXITSTATUS(status);
    // Both "no filter" and "threads still start" become -1, meaning the condition could not be set
    // up.
    return code == 100 || code == 101 ? -1 : code;
}

} // namespace

TEST(FileListTest, ABigNewOrderIsMadeOnThisThreadWhenNoOtherCanBeHad)
{
    // A block this big is sorted in parts on other threads where the machine has cores for it.
    if (std::thread::hardware_concurrency() < 4)
        GTEST_SKIP() << "fewer than four cores: a big block is sorted on one thread anyway";
    // The body answers with a number and uses no test macros, because a failure recorded in the
    // child would never reach the parent's results.
    const int result = RunWithoutThreads([] {
        TKRFileList list;
        {
            TKRFileListUpdate update(list);
            // Five-digit padding makes plain string order equal to number order, as the check
            // below needs. 7919 shares no factor with 1000, so each size from 0 to 999 occurs 40
            // times, well mixed, and the name has to break many ties.
            for (int i = 0; i < 40000; ++i)
                list.AddFile(QStringLiteral("f%1.txt").arg(i, 5, 10, QLatin1Char('0')), 0, quint64(i * 7919 % 1000), 0);
        }
        list.SetSortType(qfstSize);
        for (int i = 1; i < list.Count(); ++i) {
            const TKRFileItem& a = *list.GetItems(i - 1);
            const TKRFileItem& b = *list.GetItems(i);
            // Using >= on the names also catches an entry that appears twice, not just a wrong
            // order.
            if (a.Size > b.Size || (a.Size == b.Size && a.Name >= b.Name))
                return 1;
        }
        return 0;
    });
    if (result == -1)
        GTEST_SKIP() << "threads cannot be refused to a process here";
    EXPECT_EQ(result, 0) << "1: out of order; 99: an exception; over 128: ended by that signal";
}

TEST(FileListTest, ARefillsNameOrderStandsThroughDriveEntriesAddedBehindIt)
{
    // A listing's refill comes sorted by name where it was read, and a sort change then orders
    // the files by their places in it.  The refill here says "c" goes first, which the list takes
    // on trust as it takes a reader's order: the drive entries a pane adds or removes behind the
    // files change nothing of it, a file added does.
    auto files = [](const TKRFileList& list) {
        // Only files are collected, so the drive entries behind them do not show up in the
        // comparison.
        QStringList names;
        for (int i = 0; i < list.Count(); ++i)
            if (list.GetItems(i)->Kind == fkFile)
                names << list.GetItems(i)->Name;
        return names.join(u' ');
    };
    // 0 adds no drive, 1 adds one, and 2 adds two and deletes the last again, so both adding and
    // removing behind the files are covered.
    for (int drives : {0, 1, 2}) {
        SCOPED_TRACE(drives);
        TKRFileList list;
        list.Adopt(Refill(list, {"c", "a", "b"}), list.Order(), nullptr);
        for (int d = 0; d < drives; ++d)
            list.AddItem(QStringLiteral("/media/d%1").arg(d), QStringLiteral("d%1").arg(d), 0, 0, 0, fkDrive);
        if (drives == 2)
            list.Delete(list.Count() - 1);
        // The refilled files are all 2 bytes long, so the order by size rests wholly on the name
        // order handed in, "c a b".
        list.SetSortType(qfstSize);
        EXPECT_EQ(files(list), u"c a b");
        list.SetSortType(qfstName);
        EXPECT_EQ(files(list), u"c a b");
        // The added file ends the reliance on the order handed in. Names are compared for real
        // from here on, and with equal sizes the result is "a b c d".
        list.AddFile(QStringLiteral("d"), 0, 2, 0);
        list.SetSortType(qfstSize);
        EXPECT_EQ(files(list), u"a b c d");
    }
}

TEST(FileListTest, AnEntryRenamedInPlaceTakesItsNewPlace)
{
    TKRFileList list;
    Fill(list, {{"a.txt", 0, 5, 0, 0}, {"b.txt", 0, 5, 0, 0}, {"c.txt", 0, 5, 0, 0}});
    // Sorting by size and back by name first makes sure that the list already has a name order
    // when the rename makes it out of date.
    list.SetSortType(qfstSize);
    list.SetSortType(qfstName);
    ASSERT_EQ(Order(list), u"a.txt b.txt c.txt");
    // The entry is changed directly and the list is not told, so Resort has to be called. It must
    // compare the names anew and not reuse places from before the rename.
    list.GetItems(0)->SetFileName(QStringLiteral("d.txt"));
    list.Resort();
    EXPECT_EQ(Order(list), u"b.txt c.txt d.txt");
    // Equal sizes fall back on the names, the new one included.
    list.SetSortType(qfstSize);
    EXPECT_EQ(Order(list), u"b.txt c.txt d.txt");
    list.SetSortDescend(true);
    EXPECT_EQ(Order(list), u"d.txt c.txt b.txt");
}

TEST(FileListTest, NamesWithALongCommonBeginningSortAsComparedOneByOne)
{
    // Names that differ only after a long common beginning, at every place from its end on,
    // some ending right there or in a run of zeros; in every case form.
    QStringList stems;
    // 27 tails on 3 beginnings make 81 different stems. As files with four extensions each that is
    // 324 entries, as folders 81.
    for (const char* tail : {"", "0", "00", "000", "a", "A", "b", "0a", "1", "01", "001", "10", "9", "a0", "a00",
                             "aa", "aaa", "aaaa", "aaaaa", "aaab", "aab", "ab", "b0", "z", "~", "a1b", "a1a"})
        for (const char* base : {"IMG_2024_", "img_2024_", "IMG_2024_x"})
            stems << QString::fromUtf8(base) + QString::fromUtf8(tail);
    for (bool logical : {true, false})
        for (bool descend : {false, true})
            for (bool folders : {false, true}) {
                SCOPED_TRACE(::testing::Message() << (logical ? "natural" : "plain") << (descend ? " descending" : "")
                                                  << (folders ? " folders" : " files"));
                TKRFileList list;
                list.SetUseLogicalSort(logical);
                list.SetSortDescend(descend);
                {
                    TKRFileListUpdate update(list);
                    for (const QString& s : stems)
                        for (const char* ext : {"", ".txt", ".TXT", ".c"})
                            if (!folders || !*ext)
                                list.AddFile(s + QString::fromUtf8(ext), folders ? D : 0, 0, 0);
                }
                // Guards the loop below, which would pass without checking anything if the list
                // were empty.
                ASSERT_GT(list.Count(), 60);
                for (int i = 1; i < list.Count(); ++i) {
                    const TKRFileItem& a = *list.GetItems(i - 1);
                    const TKRFileItem& b = *list.GetItems(i);
                    // The expected order in steps: names without regard to case, then extensions
                    // likewise, then the exact name, and last the exact extension. So the
                    // extension is compared before the case of the name is.
                    int r = logical ? NaturalCompare(a.Name, b.Name) : CaseInsensitiveCompare(a.Name, b.Name);
                    if (!r)
                        r = CaseInsensitiveCompare(a.Ext, b.Ext);
                    if (!r)
                        r = QStringView(a.Name).compare(QStringView(b.Name));
                    if (!r)
                        r = QStringView(a.Ext).compare(QStringView(b.Ext));
                    // No two entries share an exact name, so a result of 0 is an error in either
                    // direction.
                    EXPECT_TRUE(descend ? r > 0 : r < 0) << a.GetFileName().toStdString() << " before "
                                                          << b.GetFileName().toStdString();
                }
            }
}

// Each block gets its own sorted keys, and merging them has to give the same sequence as one sort
// over everything. For the first case that is abc5, abc7, xyz1, xyz9.
TEST(FileListTest, BlocksSortedApartMergeIntoTheOrderOfOneSort)
{
    // Blocks whose names begin alike within each block, alike or not across them.
    const std::vector<std::vector<const char*>> cases[] = {
        {{"abc7", "abc5"}, {"xyz9", "xyz1"}},
        {{"abc7", "abc5"}, {"abd6", "abd2"}, {"abc8", "abc1"}},
        {{"abc7", "abc5"}, {"xyz9", "xyz0"}},
        {{"abc7", "abc5"}, {"abc6", "abc0"}, {"abd1", "abd"}},
        {{"IMG_10", "IMG_2"}, {"img_1", "IMG_3x"}, {"b"}},
    };
    for (const auto& blocks : cases) {
        std::vector<std::unique_ptr<TKRFileItem>> items;
        std::vector<std::unique_ptr<TKRSortKeys>> keys;
        std::vector<TKRSortKeys*> parts;
        TKRSortOrder order;
        for (const auto& names : blocks) {
            keys.push_back(std::make_unique<TKRSortKeys>(order, false));
            for (const char* n : names) {
                // The keys are given raw pointers to the entries. Each entry is allocated
                // separately, so the pointers stay good when the vector grows; the entries must
                // outlive the merge.
                items.push_back(std::make_unique<TKRFileItem>());
                items.back()->Name = QString::fromUtf8(n);
                keys.back()->Add(items.back().get());
            }
            // Every part has to be in order before the merge plan is made from it.
            keys.back()->Sort();
            parts.push_back(keys.back().get());
        }
        QStringList merged;
        // The plan is made for one piece, so merging piece 0 yields all the entries.
        const TKRSortKeys::TMergePlan plan(parts, 1);
        plan.MergePiece(0, [&](std::size_t, TKRFileItem* item, quint32) { merged << item->Name; });
        QStringList sorted;
        for (const auto& item : items)
            sorted << item->Name;
        // The reference sort breaks natural ties by the exact string, which gives names that
        // differ only in case a fixed order.
        std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
            const int r = NaturalCompare(a, b);
            return r ? r < 0 : a < b;
        });
        EXPECT_EQ(merged, sorted);
    }
}

TEST(FileListTest, FolderOrderFollowsOwnSortType)
{
    TKRFileList list;
    list.SetSortType(qfstName);
    list.SetFolderSortType(qfstTime);
    Fill(list, {{"a", D, 0, 3, 0}, {"b", D, 0, 1, 0}, {"c", D, 0, 2, 0}, {"z.txt", 0, 0, 0, 0}, {"y.txt", 0, 0, 9, 0}});
    // Folders go by time, b (1), c (2), a (3), while files go by name, so y.txt comes first
    // despite its later time.
    EXPECT_EQ(Order(list), u"b c a y.txt z.txt");
    EXPECT_EQ(list.FolderSortType(), qfstTime);
    // There is one direction for both blocks: folders and files are each reversed.
    list.SetSortDescend(true);
    EXPECT_EQ(Order(list), u"a c b z.txt y.txt");
}

TEST(FileListTest, LogicalSortSwitch)
{
    TKRFileList list;
    Fill(list, {{"file10", 0, 0, 0, 0}, {"file2", 0, 0, 0, 0}, {"File1", 0, 0, 0, 0}});
    EXPECT_EQ(Order(list), u"File1 file2 file10");
    // The switch alone sorts the list again. Character by character "file10" comes before "file2",
    // since "1" is less than "2".
    list.SetUseLogicalSort(false);
    EXPECT_EQ(Order(list), u"File1 file10 file2");
}

TEST(FileListTest, BlocksAndFixedPositions)
{
    // ".." not first is sorted like any folder; ".." alone is not moved; drive and special
    // entries after the blocks stay where they were added.
    TKRFileList list;
    Fill(list, {{"b", D, 0, 0, 0}, {"..", D, 0, 0, 0}, {"a", D, 0, 0, 0}, {"y", 0, 0, 0, 0}, {"x", 0, 0, 0, 0}});
    EXPECT_EQ(Order(list), u".. a b x y");

    list.BeginUpdate();
    list.Clear();
    list.AddFile(QStringLiteral(".."), D, 0, 0);
    list.AddFile(QStringLiteral("b"), 0, 0, 0);
    list.AddFile(QStringLiteral("a"), 0, 0, 0);
    // The drives are added as /z before /m, so a sort that touched them would show in the expected
    // text.
    list.AddItem(QStringLiteral("/z"), QString(), 0, 0, 0, fkDrive);
    list.AddItem(QStringLiteral("/m"), QString(), 0, 0, 0, fkDrive);
    list.AddItem(QStringLiteral("Net"), QString(), 0, 0, 0, fkSpecial);
    list.EndUpdate();
    EXPECT_EQ(Order(list), u".. a b /z /m Net");
    list.SetSortDescend(true);
    EXPECT_EQ(Order(list), u".. b a /z /m Net");

    // A drive entry that strays into the file block stays after the files in both directions.
    list.BeginUpdate();
    list.Clear();
    list.AddItem(QStringLiteral("/d"), QString(), 0, 0, 0, fkDrive);
    list.AddFile(QStringLiteral("a"), 0, 0, 0);
    list.AddFile(QStringLiteral("c"), 0, 0, 0);
    list.AddFile(QStringLiteral("b"), 0, 0, 0);
    // Three files are counted, so the sorted block covers "/d", "a" and "c" and leaves "b"
    // outside. Descending gives "c a /d" with "b" untouched, and turning the direction gives "a c
    // /d" from the same three places.
    list.EndUpdate();
    // The file block is taken by count: positions 0 to 2.
    EXPECT_EQ(Order(list), u"c a /d b");
    list.SetSortDescend(false);
    EXPECT_EQ(Order(list), u"a c /d b");
}

TEST(FileListTest, NoSortKeepsInsertionOrder)
{
    TKRFileList list;
    list.SetSortType(qfstNone);
    list.SetFolderSortType(qfstName);
    const auto entries = {Entry{"z", D, 0, 0, 0}, Entry{"a", D, 0, 0, 0}, Entry{"c", 0, 0, 0, 0},
                          Entry{"A", 0, 0, 0, 0}, Entry{"b", 0, 0, 0, 0}};
    Fill(list, entries);
    EXPECT_EQ(Order(list), u"a z c A b"); // the files keep their order
    // Switching the sort off can't bring the insertion order back, so the list is filled again
    // before the order is compared.
    list.SetFolderSortType(qfstNone);
    Fill(list, entries);
    EXPECT_EQ(Order(list), u"z a c A b");
}

TEST(FileListTest, UpdateBracketReportsOnce)
{
    TKRFileList list;
    int before = 0, changed = 0;
    list.OnBeforeSort = [&](TKRFileList* sender) {
        EXPECT_EQ(sender, &list);
        ++before;
    };
    list.OnChange = [&](TKRFileList* sender) {
        EXPECT_EQ(before, changed + 1); // before-sort comes first
        ++changed;
    };

    list.AddFile(QStringLiteral("one"), 0, 0, 0); // a single entry still reports and renumbers
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(list.GetItems(0)->Index, 0);

    // The brackets nest. Everything up to the outer EndUpdate, including the change of sort type,
    // must add up to a single report; the inner EndUpdate reports nothing.
    list.BeginUpdate();
    list.BeginUpdate();
    list.Clear();
    for (int i = 0; i < 50; ++i)
        list.AddFile(QStringLiteral("f%1").arg(i), 0, 0, 0);
    list.Delete(0);
    list.SetSortType(qfstSize);
    list.EndUpdate();
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(list.IsUpdating());
    list.EndUpdate();
    EXPECT_EQ(changed, 2);
    EXPECT_FALSE(list.IsUpdating());

    list.Clear(); // reports nothing
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
    list.EndUpdate(); // without a bracket: one change, counter stays 0
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(list.UpdateCount(), 0);

    // Setting an equal sort value reports nothing.
    list.SetSortType(qfstSize);
    list.SetSortDescend(false);
    list.SetUseLogicalSort(true);
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(before, 3);
}

TEST(FileListTest, CapacityGrowsInSteps)
{
    TKRFileList list;
    TKRFileListUpdate update(list);
    std::vector<int> seen;
    for (int i = 0; i < 96; ++i) {
        // The open bracket keeps the list from sorting on each addition, and capacity is noted
        // only when it differs from the last value seen.
        list.Add(new TKRFileItem(&list));
        if (seen.empty() || seen.back() != list.Capacity())
            seen.push_back(list.Capacity());
    }
    // Growth is by 4 up to 12, then by 16 up to 76, then by a quarter rounded down: 76 / 4 = 19
    // gives 95, and 95 / 4 = 23 gives 118. The 96th entry is the one that forces the last step,
    // which is why the loop runs that far.
    EXPECT_EQ(seen, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
}

TEST(FileListTest, LookupsAndTotals)
{
    TKRFileList list;
    // The two large sizes lie beyond 32 bits, so a total kept in a narrower type would come out
    // wrong: 5 and 3 times 2^32, plus 1, give the sum expected below.
    Fill(list, {{"..", D, 0, 0, 0},
                {"Docs", D, 0, 0, 0},
                {"README.txt", 0, 1, 0, 0},
                {"a.txt", 0, quint64(5) << 32, 0, 0},
                {"A.txt", 0, quint64(3) << 32, 0, 0}});
    list.GetItems(1)->Size = 999; // a computed folder size does not count

    EXPECT_EQ(list.GetTotalSize(), (quint64(8) << 32) + 1);
    // Names are exact: a name that differs in case names another file, or none.
    EXPECT_EQ(list.IndexOfName(u"readme.TXT"), -1);
    EXPECT_GE(list.IndexOfName(u"README.txt"), 0);
    EXPECT_EQ(list.GetItems(list.IndexOfName(u"a.txt"))->GetFileName(), u"a.txt");
    EXPECT_EQ(list.GetItems(list.IndexOfName(u"A.txt"))->GetFileName(), u"A.txt");
    EXPECT_EQ(list.IndexOfName(u"docs"), -1);
    EXPECT_EQ(list.IndexOfName(u"Docs"), 1);
    // Neither a shortened name nor the name without its extension may match "a.txt".
    EXPECT_EQ(list.IndexOfName(u"a.tx"), -1);
    EXPECT_EQ(list.IndexOfName(u"a"), -1);

    TKRFileItem* docs = list.GetItems(1);
    EXPECT_EQ(list.IndexOf(docs), 1);
    // This entry was never added to the list, so the search by pointer has to fail.
    TKRFileItem stranger;
    EXPECT_EQ(list.IndexOf(&stranger), -1);

    TKRFileList folders;
    Fill(folders, {{"x", D, 0, 0, 0}, {"y", D, 0, 0, 0}});
    folders.GetItems(0)->Size = 100;
    EXPECT_EQ(folders.GetTotalSize(), 0u);
}

TEST(FileListTest, RangeErrorsLeaveListAlone)
{
    TKRFileList list;
    Fill(list, {{"a", 0, 0, 0, 0}, {"b", 0, 0, 0, 0}});
    int changed = 0;
    list.OnChange = [&](TKRFileList*) { ++changed; };
    for (int bad : {-1, 2, 1000}) {
        try {
            // The call must throw; reaching the next line is the failure. The message has to
            // contain the index asked for.
            list.GetItems(bad);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const std::out_of_range& e) {
            EXPECT_NE(std::string(e.what()).find(std::to_string(bad)), std::string::npos);
        }
        EXPECT_THROW(list.Delete(bad), std::out_of_range);
    }
    // The failed calls must neither remove an entry nor report a change, while the valid Delete
    // below does each once.
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(changed, 0);
    list.Delete(0);
    EXPECT_EQ(Order(list), u"b");
    EXPECT_EQ(changed, 1);
}

TEST(FileListTest, AssignCopiesAllButKeyExtraAndOwner)
{
    TKRFileList a, b;
    // The numeric fields get different values, so a copy that mixes up two of them is noticed.
    TKRFileItem src(&a);
    src.Name = QStringLiteral("n");
    src.Ext = QStringLiteral("e");
    src.FileType = QStringLiteral("t");
    src.Description = QStringLiteral("d");
    src.Location = QStringLiteral("l");
    src.Size = 1;
    src.Time = 2;
    src.Attributes = 3;
    src.Color = 4;
    src.ColorKey = 5;
    src.Kind = fkFolder;
    src.IconIndex = 6;
    src.ThumbIndex = 7;
    src.Ghosted = true;
    src.Clickable = false;
    src.AttrText = QStringLiteral("-rw-r--r--");
    src.UseAttrText = true;
    src.CreateExtraInfo();
    src.ExtraInfo->append(QStringLiteral("x"));
    EXPECT_TRUE(src.HasExtraInfo());

    TKRFileItem dst(&b);
    dst.Assign(&src);
    // The copied kind decides what is shown: as a folder the entry gives "n" only, although "e"
    // was copied into Ext as well.
    EXPECT_EQ(dst.GetFileName(), u"n"); // a folder: the extension is not shown
    EXPECT_EQ(dst.Ext, u"e");
    EXPECT_EQ(dst.FileType, u"t");
    EXPECT_EQ(dst.Description, u"d");
    EXPECT_EQ(dst.Location, u"l");
    EXPECT_EQ(dst.Size, 1u);
    EXPECT_EQ(dst.Time, 2);
    EXPECT_EQ(dst.Attributes, 3u);
    EXPECT_EQ(dst.Color, 4);
    EXPECT_EQ(dst.Kind, fkFolder);
    EXPECT_EQ(dst.IconIndex, 6);
    EXPECT_EQ(dst.ThumbIndex, 7);
    EXPECT_TRUE(dst.Ghosted);
    EXPECT_FALSE(dst.Clickable);
    EXPECT_EQ(dst.AttrText, u"-rw-r--r--");
    EXPECT_TRUE(dst.UseAttrText);
    // The key of 5 in the source is not carried over, nor is the extra information, and the owner
    // remains the list the target was made for.
    EXPECT_EQ(dst.ColorKey, 0u);
    EXPECT_FALSE(dst.HasExtraInfo());
    EXPECT_EQ(dst.Owner, &b);
}
