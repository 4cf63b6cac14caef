/*
 * Checks folder listings against references made another way: a read on one thread, a list's own
 * sort, the order of readdir, and widths the control measures itself. A request goes to
 * ReadFolder, and the list takes the resulting items, order and measures through Adopt. For a
 * refresh, the list first lends its entries through MakeReuseSource, and the listing names those
 * that can stay, which Adopt then moves over. A read begun ahead goes through Start, Claim and
 * Finish, and must equal a read made on the spot. The last test holds a worker just before its
 * delivery while the receiver is deleted.
 */
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "panels/FileSystemEnumerator.h"
#include "panels/FolderReader.h"
#include "platform/NameCodec.h"
#include "TestSupport.h"

#include <QFile>
#include <QCoreApplication>
#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <thread>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

// Many entries, so that the read is shared among threads: names whose natural and plain
// orders differ, names differing only in case, several extensions, folders, a non-Latin name.
void fillBigFolder(TestDir& t)
{
    // The empty extension adds no dot at all, and "tar.gz" puts two dots in a name.
    const char* exts[] = {"txt", "JPG", "cpp", "", "tar.gz"};
    for (int i = 0; i < 6000; ++i) {
        // The number is i % 997 followed by i itself: i = 1 gives "File 11.JPG", i = 4 gives "file
        // 44.tar.gz". The refresh test looks entries up by these names, so a change to the pattern
        // breaks it.
        const QString name = QString("dir/%1 %2%3%4").arg(i % 2 ? "File" : "file").arg(i % 997).arg(i)
                                 .arg(*exts[i % 5] ? QString(".") + exts[i % 5] : QString());
        const QByteArray path = QFile::encodeName(t.filePath(name));
        if (i == 0)
            t.createDir("dir");
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Sizes run from 0 to 8 only, so a sort by size meets hundreds of equal entries and its
        // way of settling ties is compared too.
        ASSERT_EQ(::write(fd, "abcdefgh", size_t(i % 9)), i % 9);
        ::close(fd);
    }
    for (int i = 0; i < 40; ++i)
        t.createDir(QString("dir/Sub %1").arg(i));
    t.createFile("dir/\u65E5\u672C\u8A9E\u306E\u540D\u524D.txt", 1);
}

// Writes an entry as one line of text, its Index included, so comparing two results checks order
// and numbering as well as content. Time and raw attributes are left to describeFully.
QStringList describe(const std::vector<std::unique_ptr<TKRFileItem>>& items)
{
    QStringList out;
    for (const auto& it : items)
        out << QString("%1|%2|%3|%4|%5|%6|%7|%8").arg(it->Name, it->Ext, it->FileType, it->AttrText).arg(it->Size)
                   .arg(it->Kind).arg(it->Color).arg(it->Index);
    return out;
}

} // namespace

TEST(FolderReader, ThreadsGiveTheListOfOneThreadInEverySortOrder)
{
    TestDir t;
    fillBigFolder(t);
    TKRFileListView view;
    const struct {
        TKRFileSortType type;
        bool descend, logical;
    } orders[] = {{qfstName, false, true}, {qfstName, true, false}, {qfstType, false, true},
                  {qfstSize, true, true}, {qfstNone, false, true}};
    for (const auto& o : orders) {
        view.FileList()->SetSortType(o.type);
        view.FileList()->SetSortDescend(o.descend);
        view.FileList()->SetUseLogicalSort(o.logical);
        TKRFolderRequest rq;
        rq.Path = t.filePath("dir");
        // Taken after the sort settings above have changed, since the request itself is given no
        // order here.
        rq.Spec = view.RefillSpec();
        rq.Threads = 1;
        const TKRFolderListing one = ReadFolder(rq);
        rq.Threads = 5;
        const TKRFolderListing many = ReadFolder(rq);
        // 6000 files, 40 folders, the file with the non-Latin name, and the ".." entry.
        ASSERT_EQ(one.Items.size(), 6000u + 40 + 1 + 1) << o.type;
        EXPECT_EQ(describe(one.Items), describe(many.Items)) << o.type;
        // Counted as made: as a walk of the list counts.
        TKRListTally walked;
        for (const auto& it : many.Items)
            walked.Add(*it);
        // Both tallies are held against one walk of the entries, so threads that miss an entry or
        // count it twice would show up here.
        for (const TKRFolderListing* l : {&one, &many}) {
            ASSERT_TRUE(l->Tally) << o.type;
            EXPECT_EQ(l->Tally->Kinds, walked.Kinds) << o.type;
            EXPECT_EQ(l->Tally->FileBytes, walked.FileBytes) << o.type;
        }

        // And the order a list's own sort gives the same entries.
        TKRFileList own;
        own.SetSortType(o.type);
        own.SetSortDescend(o.descend);
        own.SetUseLogicalSort(o.logical);
        {
            TKRFileListUpdate update(own);
            for (const auto& it : many.Items) {
                // AddItem is not given the type text, attribute text or color, so these are copied
                // by hand. The inner scope ends the update before the list is read below.
                TKRFileItem* copy = own.AddItem(it->Name, it->Ext, it->Size, it->Time, it->Attributes, it->Kind);
                copy->FileType = it->FileType;
                copy->AttrText = it->AttrText;
                copy->Color = it->Color;
            }
        }
        QStringList names, ownNames;
        for (const auto& it : many.Items)
            names << it->GetFileName();
        for (int i = 0; i < own.Count(); ++i)
            ownNames << own.Items(i)->GetFileName();
        EXPECT_EQ(names, ownNames) << o.type;
    }
}

TEST(FolderReader, AnUnsortedListHasTheOrderTheFolderGivesWhateverTheThreads)
{
    // Enough names for many batches, so that the threads take turns with them.
    TestDir t;
    const QByteArray dir = QFile::encodeName(t.createDir("many"));
    for (int i = 0; i < 24000; ++i) {
        // 7919 shares no factor with 24000, so each number from 0 to 23999 comes up once, in
        // scrambled order: i = 1 gives 7919, i = 4 gives 7676. Every fiftieth i makes a folder,
        // 480 in all, marked by ".d".
        const QByteArray name = dir + "/n" + QByteArray::number(i * 7919 % 24000) + (i % 50 ? "" : ".d");
        // Closing the result of a failed open fails too, so one check covers both calls.
        if (i % 50)
            ASSERT_EQ(::close(::open(name.constData(), O_WRONLY | O_CREAT, 0644)), 0);
        else
            ASSERT_EQ(::mkdir(name.constData(), 0755), 0);
    }
    // The folder's own order: folders first, then files, each as readdir gives them.
    QStringList expected, files;
    DIR* d = ::opendir(dir.constData());
    ASSERT_NE(d, nullptr);
    // The ".d" ending tells folders from files here, so the expected order does not lean on the
    // reader's own way of finding out.
    while (dirent* e = ::readdir(d)) {
        const QString name = QString::fromUtf8(e->d_name);
        if (name == u"." || name == u"..")
            continue;
        (name.endsWith(u".d") ? expected : files) << name;
    }
    ::closedir(d);
    expected += files;

    for (int threads : {1, 3, 8}) {
        TKRFolderRequest rq;
        rq.Path = QFile::decodeName(dir);
        rq.WithParent = false;
        // Folders have a sort type of their own. Both must be off, or one of the two groups could
        // come sorted.
        rq.Order.SortType = qfstNone;
        rq.Order.FolderSortType = qfstNone;
        rq.Threads = threads;
        const TKRFolderListing listing = ReadFolder(rq);
        QStringList got;
        for (const auto& it : listing.Items)
            got << it->GetFileName();
        EXPECT_EQ(got, expected) << threads << " threads";
    }
}

// One control adopts a listing along with the widths measured during the read. The other gets the
// same entries one by one and has to measure them itself, which makes it the reference.
TEST(FolderReader, WidthsMeasuredWithTheReadAreTheControlsOwn)
{
    TestDir t;
    fillBigFolder(t);
    // The widest name and extension, in letters past Latin-1: the reading threads leave them
    // to the control, which must come to the same widths.
    t.createFile("dir/\u0141\u00F3d\u017A \u017C\u00F3\u0142w \u0174\u0175 \u0152\u0153\u0160\u0161 "
                 "\u0100\u0101\u0102\u0103\u0104\u0105\u0106\u0107\u0108\u0109\u010A\u010B\u010C.\u017D\u017E\u0178\u0178\u0178",
                 1);
    for (TKRCharCase cc : {qccNormal, qccUpper}) {
        TKRFileListView read, added;
        for (TKRFileListView* v : {&read, &added}) {
            // Letter case and size format change the text that is drawn, and so its width. They
            // are set alike on both controls, and before RefillSpec is taken for the read.
            v->SetCharCase(cc);
            v->SetSizeFormat(qfsfBytes);
        }
        TKRFolderRequest rq;
        rq.Path = t.filePath("dir");
        rq.Spec = read.RefillSpec();
        rq.Owner = read.FileList();
        TKRFolderListing listing = ReadFolder(rq);
        {
            TKRFileListUpdate update(*added.FileList());
            for (const auto& it : listing.Items) {
                // Must come before Adopt below, which moves the items out of the listing.
                TKRFileItem* copy = added.FileList()->AddItem(it->Name, it->Ext, it->Size, it->Time, it->Attributes, it->Kind);
                copy->FileType = it->FileType;
            }
        }
        read.FileList()->Adopt(std::move(listing.Items), listing.Order, listing.Measures);
        // Without this check the test could pass with no measures adopted, both controls measuring
        // for themselves.
        ASSERT_NE(read.FileList()->Measures(), nullptr);
        for (int field : {qfifName, qfifExt, qfifSize, qfifDesc}) {
            const int index = read.Fields()->IndexOfId(field);
            EXPECT_EQ(read.GetFieldMaxWidth(index, true), added.GetFieldMaxWidth(index, true)) << field << " " << cc;
        }
        // An entry added by hand makes the measured widths stale.
        read.FileList()->AddFile(QStringLiteral("a much much much much much longer name than any.txt"), 0, 1, 0);
        EXPECT_EQ(read.FileList()->Measures(), nullptr);
    }
}

TEST(FolderReader, NamesSplitAtTheirLastDotWhateverTheirBytes)
{
    TestDir t;
    t.createDir("dir");
    // Name as on disk -> the split a list makes of the decoded name.
    const QList<QByteArray> names = {"notes.", ".profile", "a.tar.gz", "README", "caf\xE9.t\xFFt", "\xE9.", "x..y",
                                     "\xE6\x97\xA5\xE6\x9C\xAC.\xE8\xAA\x9E"};
    for (const QByteArray& n : names) {
        // The file is made from raw bytes, since several of these names are not valid UTF-8 and
        // must reach the disk exactly as listed.
        const int fd = ::open((platform::EncodeName(t.filePath("dir")) + "/" + n).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0) << n.constData();
        ::close(fd);
    }
    TKRFolderRequest rq;
    rq.Path = t.filePath("dir");
    rq.WithParent = false;
    // Otherwise ".profile" would be missing and the count below would not match.
    rq.ShowHidden = true;
    const TKRFolderListing listing = ReadFolder(rq);
    ASSERT_EQ(listing.Items.size(), std::size_t(names.size()));
    for (const auto& it : listing.Items) {
        const QString whole = it->GetFileName();
        QStringView base, ext;
        // SplitFileName is the reference: the reader must split a name just as it splits the
        // decoded whole.
        SplitFileName(whole, base, ext);
        EXPECT_EQ(it->Name, base.toString()) << whole.toStdString();
        EXPECT_EQ(it->Ext, ext.toString()) << whole.toStdString();
        // Encoding the decoded name must give back the bytes on disk, even where they are not
        // UTF-8.
        EXPECT_TRUE(names.contains(platform::EncodeName(whole))) << whole.toStdString();
    }
}

namespace {

// A list control showing a big folder as the pane reads it.
struct ShownFolder {
    TestDir t;
    TKRFileListView view;
    // Points to the list that view hands out, so it has to be declared after view, as members are
    // initialized in the order of their declaration.
    TKRFileList* list = view.FileList();
    TKRFolderRequest rq;
    explicit ShownFolder(const QByteArray& extra = {})
    {
        fillBigFolder(t);
        // Made before the first read, so the extra entry is already in the list when a test
        // begins. It takes raw bytes to allow names that are not UTF-8.
        if (!extra.isEmpty())
            ::close(::open((platform::EncodeName(t.filePath("dir")) + "/" + extra).constData(), O_WRONLY | O_CREAT, 0644));
        rq.Path = t.filePath("dir");
        rq.Spec = view.RefillSpec();
        rq.Owner = list;
        TKRFolderListing first = ReadFolder(rq);
        list->Adopt(std::move(first.Items), first.Order, first.Measures);
    }
};

// Adds time and raw attributes to what describe gives, so that a kept entry with an outdated time
// or mode does not pass as equal.
QString describeFully(const TKRFileItem& it)
{
    return QString("%1|%2|%3|%4|%5|%6|%7|%8|%9").arg(it.Name, it.Ext, it.FileType, it.AttrText).arg(it.Size).arg(it.Kind)
        .arg(it.Color).arg(it.Index).arg(QString::number(it.Time) + "|" + QString::number(it.Attributes));
}

} // namespace

TEST(FolderReader, ARefreshKeepsTheEntriesThatDidNotChangeAndGivesTheListAFreshReadGives)
{
    ShownFolder f("caf\xE9.t\xFFt"); // not UTF-8
    TestDir& t = f.t;
    TKRFileList* list = f.list;
    TKRFolderRequest& rq = f.rq;
    const QByteArray dir = platform::EncodeName(t.filePath("dir"));
    // Looks the name up anew at each call, since an entry's place changes when a listing is
    // adopted. The pointer it returns is used further down to tell whether the very same object
    // stayed.
    auto entry = [&](const char* name) { return list->Items(list->IndexOfName(platform::DecodeName(QByteArray(name)))); };

    // What the pane and the control added to an entry that stays goes, as on a new entry.
    TKRFileItem* stays = entry("File 11.JPG");
    ASSERT_NE(stays, nullptr);
    stays->Selected = true;
    stays->IconIndex = 4;
    stays->Description = QStringLiteral("a comment");
    TKRFileItem* odd = entry("caf\xE9.t\xFFt");

    // Changed: a size, a time, permissions, a name (old gone, new there), and one new file.
    const auto append = [&](const char* name) {
        // Appending one byte changes the size as well as the modification time.
        const int fd = ::open((dir + "/" + name).constData(), O_WRONLY | O_APPEND);
        ASSERT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
    };
    append("file 22.cpp");
    // Leaves the access time alone and sets the modification time to 1000000 seconds after the
    // epoch. The size does not change, so the time alone must give this file away.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/File 33").constData(), times, 0), 0);
    // Size and modification time stay as they were here, so a refresh that compared only those two
    // would keep an outdated entry.
    ASSERT_EQ(::chmod((dir + "/file 66.JPG").constData(), 0600), 0);
    ASSERT_EQ(::rename((dir + "/file 44.tar.gz").constData(), (dir + "/renamed.tar.gz").constData()), 0);
    t.createFile("dir/added.txt", 3);
    // Collected before the listing is adopted, while the list still holds the old entries, the
    // renamed file's old name among them.
    const std::vector<const TKRFileItem*> changed = {entry("file 22.cpp"), entry("File 33"), entry("file 66.JPG"), entry("file 44.tar.gz")};

    rq.Reuse = MakeReuseSource(*list);
    ASSERT_NE(rq.Reuse, nullptr);
    TKRFolderListing again = ReadFolder(rq);
    // Ends this request's hold on the lent entries. The read that follows makes all its entries
    // new and serves as the reference.
    rq.Reuse.reset();
    const TKRFolderListing fresh = ReadFolder(rq);

    // Every file but the four changed ones, and neither a folder nor "..", is kept.
    EXPECT_EQ(again.Reused.Moves.size(), 6000u + 1 + 1 - 4);
    // Each move pairs a place in the new listing with a place in the old list. The new place is
    // null until Adopt fills it with the old entry.
    for (const auto& [to, from] : again.Reused.Moves) {
        EXPECT_EQ(again.Items[to], nullptr);
        EXPECT_EQ(list->Items(int(from))->Kind, fkFile);
        for (const TKRFileItem* c : changed)
            EXPECT_NE(list->Items(int(from)), c);
    }
    // The old places in the moves mean something only while the list is as it was when lent, and
    // the equal generation shows that it is.
    ASSERT_EQ(again.Reused.Generation, list->Generation());
    list->Adopt(std::move(again.Items), again.Order, again.Measures, &again.Reused);
    ASSERT_EQ(std::size_t(list->Count()), fresh.Items.size());
    for (int i = 0; i < list->Count(); ++i)
        ASSERT_EQ(describeFully(*list->Items(i)), describeFully(*fresh.Items[std::size_t(i)])) << i;
    // Same pointer as before the refresh: the object itself was kept, not replaced by an equal
    // one.
    EXPECT_EQ(entry("File 11.JPG"), stays);
    EXPECT_EQ(entry("caf\xE9.t\xFFt"), odd);
    // A kept entry drops its selection, icon and comment, so it cannot be told from a newly read
    // one.
    EXPECT_FALSE(stays->Selected);
    EXPECT_EQ(stays->IconIndex, -1);
    EXPECT_TRUE(stays->Description.isEmpty());
    // The widths are those of the fresh read.
    const TKRListMeasures* m = list->Measures();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::tuple(m->NameMax, m->NameTotal, m->ExtMax, m->ExtTotal, m->SizeMax, m->DescMax),
              std::tuple(fresh.Measures->NameMax, fresh.Measures->NameTotal, fresh.Measures->ExtMax,
                         fresh.Measures->ExtTotal, fresh.Measures->SizeMax, fresh.Measures->DescMax));
}

TEST(FolderReader, EntriesAListLetsGoWhileTheyAreLentStayUntilTheReadIsDone)
{
    ShownFolder f;
    TKRFileList* list = f.list;
    TKRFolderRequest& rq = f.rq;
    rq.Reuse = MakeReuseSource(*list);
    ASSERT_NE(rq.Reuse, nullptr);
    EXPECT_EQ(MakeReuseSource(*list), nullptr); // one lend at a time
    // Noted before the list changes, to be compared with the listing's generation and with the
    // list's later one.
    const quint64 lentAt = list->Generation();
    // The list lets every entry go while the reader still reads them (the sanitizer sees any
    // entry freed meanwhile).
    list->Delete(list->Count() - 1);
    list->Clear();
    TKRFolderListing again = ReadFolder(rq);
    // The request holds the last share of the source; dropping it ends the lend, which ItemsLent
    // then confirms.
    rq.Reuse.reset();
    EXPECT_FALSE(ItemsLent());
    // The read could still compare the folder with the lent entries, although the list itself was
    // empty by then.
    EXPECT_GT(again.Reused.Moves.size(), 5000u);
    EXPECT_EQ(again.Reused.Generation, lentAt);
    EXPECT_NE(list->Generation(), lentAt); // the caller reads again rather than take them
    FreeItemsLater(std::move(again.Items));
}

namespace {

// Measured widths of a listing, by field, to compare two listings' measures.
QList<qint64> widthsOf(const TKRFolderListing& listing)
{
    // No measures give an empty list, so two listings without any compare equal, while one with
    // and one without differ.
    if (!listing.Measures)
        return {};
    const TKRListMeasures& m = *listing.Measures;
    return {m.NameMax, m.NameTotal, m.ExtMax, m.ExtTotal, m.ExtCount, m.SizeMax, m.DescMax,
            qint64(m.Names.size()), qint64(m.Exts.size()), qint64(m.Descs.size())};
}

} // namespace

TEST(FolderReader, AReadBegunAheadGivesWhatTheListsOwnReadGives)
{
    TestDir t;
    fillBigFolder(t);
    for (const char* hidden : {".hidden", ".config.d"})
        t.createFile(QString("dir/") + hidden, 3);
    t.createDir("dir/.cache");
    TKRFileListView view;
    // Taken over before the read is far, and after it is done; hidden entries shown or not;
    // sorted and in the folder's order.
    for (bool late : {false, true})
        for (bool hidden : {false, true})
            for (TKRFileSortType type : {qfstName, qfstNone}) {
                view.FileList()->SetSortType(type);
                TKRFolderRequest rq;
                rq.Path = t.filePath("dir");
                rq.ShowHidden = hidden;
                rq.Spec = view.RefillSpec();
                rq.Order = view.FileList()->Order();
                // The unsorted case goes without a spec and with both sort types off. The commas
                // join the three assignments into the one statement that the condition governs.
                if (type == qfstNone)
                    rq.Spec = nullptr, rq.Order.SortType = rq.Order.FolderSortType = qfstNone;
                rq.Owner = view.FileList();
                TKRReadAhead::Start(rq);
                if (late)
                    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // read ahead, it waits for its taker
                std::shared_ptr<TKRReadAhead> ahead = TKRReadAhead::Claim(rq);
                ASSERT_NE(ahead, nullptr);
                // Starts as true so that the check below proves Finish wrote its answer.
                bool again = true;
                TKRFolderListing got = ahead->Finish(rq, &again);
                EXPECT_FALSE(again); // nothing changed
                // The same request read on the spot, the reference for items, widths and order.
                const TKRFolderListing own = ReadFolder(rq);
                const std::string what = std::string(late ? "late" : "early") + (hidden ? " hidden" : "") + " " + std::to_string(type);
                ASSERT_EQ(got.Items.size(), own.Items.size()) << what;
                EXPECT_EQ(describe(got.Items), describe(own.Items)) << what;
                EXPECT_EQ(widthsOf(got), widthsOf(own)) << what;
                EXPECT_EQ(got.Order.SortType, own.Order.SortType) << what;
                // The entries were made by a read that began before its taker came, yet they must
                // already belong to the list that will hold them.
                for (const auto& it : got.Items)
                    ASSERT_EQ(it->Owner, view.FileList()) << what;
            }
}

TEST(FolderReader, AReadBegunAheadIsTakenOnlyForWhatItListsAndOnce)
{
    TestDir t;
    t.createDir("dir");
    t.createFile("dir/a.txt", 1);
    TKRFolderRequest rq;
    rq.Path = t.filePath("dir");
    TKRReadAhead::Start(rq);
    // Each request below differs from the started one in a single field. A refused claim must
    // leave the read waiting, or the matching claim further down would get nothing.
    TKRFolderRequest other = rq;
    other.Path = t.path();
    EXPECT_EQ(TKRReadAhead::Claim(other), nullptr);
    other = rq;
    other.Mask = QStringLiteral("*.cpp");
    EXPECT_EQ(TKRReadAhead::Claim(other), nullptr);
    other = rq;
    other.WithParent = false;
    EXPECT_EQ(TKRReadAhead::Claim(other), nullptr);
    other = rq;
    other.Reuse = std::make_shared<TKRReuseSource>(); // a refresh keeps entries of its own
    EXPECT_EQ(TKRReadAhead::Claim(other), nullptr);
    std::shared_ptr<TKRReadAhead> ahead = TKRReadAhead::Claim(rq);
    ASSERT_NE(ahead, nullptr);
    EXPECT_EQ(TKRReadAhead::Claim(rq), nullptr); // taken
    // The file and the ".." entry, which this request leaves in.
    EXPECT_EQ(ahead->Finish(rq).Items.size(), 2u);

    // One nobody takes is let go, and its thread with it.
    TKRReadAhead::Start(rq);
    TKRReadAhead::DropUnclaimed();
    EXPECT_EQ(TKRReadAhead::Claim(rq), nullptr);
    // Waits for the shared pool to fall idle. A worker still waiting for a taker would hold its
    // thread, and the call would return false after ten seconds.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    // As is one taken and then given up before it was finished.
    TKRReadAhead::Start(rq);
    TKRReadAhead::Claim(rq).reset();
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
}

TEST(FolderReader, AFolderThatChangesAfterItsReadBeganIsReadAgainForItsTaker)
{
    TestDir t;
    t.createDir("dir");
    t.createFile("dir/kept.txt", 1);
    t.createFile("dir/grows.txt", 1);
    t.createFile("dir/goes.txt", 1);
    // The changes run one after another on the same folder, each building on what the last one
    // left. They touch different files, so none takes away what a later one needs.
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"made", [&] { t.createFile("dir/new.txt", 1); }},
        {"deleted", [&] { QFile::remove(t.filePath("dir/goes.txt")); }},
        {"renamed", [&] { QFile::rename(t.filePath("dir/kept.txt"), t.filePath("dir/moved.txt")); }},
        {"written", [&] {
             // Appending to a file does not alter the folder's own modification time, so this
             // change has to be noticed by some other means. The file is closed, and its data
             // written out, as the lambda ends.
             QFile f(t.filePath("dir/grows.txt"));
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("more");
         }},
    };
    for (const auto& c : changes) {
        TKRFolderRequest rq;
        rq.Path = t.filePath("dir");
        rq.WithParent = false;
        TKRReadAhead::Start(rq);
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // read, it waits for its taker
        c.change();
        // Starts as false, so only Finish can turn it true.
        bool again = false;
        const TKRFolderListing got = TKRReadAhead::Claim(rq)->Finish(rq, &again);
        EXPECT_TRUE(again) << c.what;
        EXPECT_EQ(describe(got.Items), describe(ReadFolder(rq).Items)) << c.what;
    }
}

// A pane that goes just as its folder's read is handed over to the main thread: the listing
// is dropped, nothing is called for the pane, and no call is left behind aimed at it.
TEST(FolderReader, AContextThatGoesAsItsReadIsHandedOverGetsNothing)
{
    TestDir t;
    t.createFile("dir/a.txt", 1);
    TKRFileSystemEnumerator e;
    ASSERT_TRUE(e.SetPath(t.filePath("dir")));
    std::mutex m;
    std::condition_variable cv;
    bool reached = false, released = false;
    // Stops the worker just before it delivers, until the test has deleted the receiver. The hook
    // is shared by the whole class and refers to locals of this test, so it must be cleared before
    // the test returns.
    TKRFileSystemEnumerator::BeforeDelivery = [&] {
        std::unique_lock<std::mutex> l(m);
        reached = true;
        cv.notify_all();
        cv.wait(l, [&] { return released; });
    };
    // The order matters: wake the worker, wait for the pool to finish, and only then clear the
    // hook, which the worker may still be running until that point.
    auto release = [&] {
        {
            std::lock_guard<std::mutex> l(m);
            released = true;
        }
        cv.notify_all();
        QThreadPool::globalInstance()->waitForDone(30000);
        TKRFileSystemEnumerator::BeforeDelivery = nullptr;
    };
    // A bare pointer, since the test has to delete it at a chosen moment.
    auto* context = new QObject;
    TKRFileList list;
    bool delivered = false;
    e.ReadAsync(&list, context, [&](TKRFolderListing&&) { delivered = true; });
    bool handing = false;
    {
        std::unique_lock<std::mutex> l(m);
        // The result is kept and asserted only after release. Returning from here would leave the
        // worker blocked and the hook aimed at locals that are gone.
        handing = cv.wait_for(l, std::chrono::seconds(30), [&] { return reached; });
    }
    delete context; // while the worker hands the listing over
    release();
    ASSERT_TRUE(handing) << "the read never reached its hand-over";
    // Runs whatever calls are still queued for this thread. Without it, a delivery left in the
    // queue would go unseen and the last check would prove nothing.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}
