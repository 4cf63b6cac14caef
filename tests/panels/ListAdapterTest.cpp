/*
 * Checks how a list adapter drives its sources, and how the file system source moves and lists.
 * The adapter tests use a scripted source that logs its calls, then the real ones; the others
 * mostly call TKRFileSystemEnumerator directly on temporary folders or a tmpfs mount. SetPath must
 * succeed before GetList fills the caller's list, and a refused move leaves the source at its old
 * path with the reason in LastError. The tests of slow folders depend on this thread's event loop
 * turning during a call, which they measure by counting timer ticks.
 */
#include "controls/KRFileList.h"
#include "panels/FileSystemEnumerator.h"
#include "panels/ListAdapter.h"
#include "platform/NameCodec.h"
#include "TestSupport.h"
#include "TmpfsMount.h"
#include "controls/KRDateSizeText.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A source over a fixed tree of names, recording what was asked of it.
class FakeSource : public TKRFileListEnumerator {
public:
    // Borrowed from the test, so the list must outlive every source that writes to it.
    QStringList* log;
    explicit FakeSource(QStringList* l) : log(l) { FPath = "/top"; }
    bool SetPath(const QString& p) override
    {
        *log << "SetPath " + p;
        // The call is logged before this refusal, so a failed move still shows in the log, and
        // FPath keeps its old value.
        if (p == "bad")
            return false;
        // The tree is one level deep, so ".." gives "/top" from anywhere.
        FPath = p == ".." ? "/top" : p;
        return true;
    }
    QString GetPath() override { return FPath; }
    bool IsRoot() override { return FPath == "/top"; }
    int GetList(TKRFileList* list) override
    {
        // The update object lives until the return, so it also spans whatever the OnListed handler
        // adds.
        TKRFileListUpdate u(*list);
        list->Clear();
        // "zeta" comes before "alpha" so that a sorted result can only be the adapter's work.
        list->AddItem("zeta", "txt", 1, 0, 0);
        list->AddItem("alpha", "txt", 1, 0, 0);
        if (OnListed)
            OnListed(this, list);
        return list->Count();
    }
    int GetImageIndex(int) override { return 0; }
    bool SetToParent() override { return SetPath(".."); }
    bool SetToRoot() override { return SetPath("/top"); }
};

// Keeps the list's own order, because the tests compare the order as well as the names.
QStringList names(TKRFileList& list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.Items(i)->GetFileName();
    return out;
}

} // namespace

TEST(ListAdapter, ChangePathRaisesChangingListedChangedInOrder)
{
    QStringList log;
    // The factory is registered for the class, not for one adapter, and its lambda refers to this
    // test's local log. It therefore has to be taken out again before the test ends.
    TKRFileListAdapter::RegisterEnumeratorFactory(lmArchive, [&](TKRFileListAdapter*) {
        return std::make_unique<FakeSource>(&log);
    });
    TKRFileList list;
    TKRFileListAdapter a(&list);
    ASSERT_TRUE(a.SetMode(lmArchive));
    a.OnPathChanging = [&](TKRFileListAdapter*, const QString& o, const QString& n, TKRPathChangeKind k) {
        log << QString("changing %1 -> %2 (%3)").arg(o, n).arg(k);
    };
    a.OnPathChanged = [&](TKRFileListAdapter*, const QString& o, const QString& n, TKRPathChangeKind k) {
        log << QString("changed %1 -> %2 (%3)").arg(o, n).arg(k);
    };
    a.OnListed = [&](TKRFileListEnumerator*, TKRFileList* l) {
        log << "listed " + names(*l).join(',');   // before the sort
        l->AddItem("beta", "txt", 1, 0, 0);         // sorted with the rest
    };
    ASSERT_TRUE(a.ChangePath("/top/sub", true));
    // The changing event comes before the source is touched, and the changed event only after the
    // listing. The log shows the unsorted names because the handler runs before the sort.
    EXPECT_EQ(log, (QStringList{"changing /top -> /top/sub (0)", "SetPath /top/sub", "listed zeta.txt,alpha.txt",
                                "changed /top -> /top/sub (0)"}));
    EXPECT_EQ(names(list), (QStringList{"alpha.txt", "beta.txt", "zeta.txt"}));

    log.clear();
    EXPECT_FALSE(a.ChangePath("bad", true));
    // A refused path has already raised the changing event, but no listing and no changed event
    // follow it.
    EXPECT_EQ(log, (QStringList{"changing /top/sub -> bad (0)", "SetPath bad"}));

    log.clear();
    list.Clear();
    EXPECT_TRUE(a.ChangePath("..", false)); // moves and raises both events, lists nothing
    // The event carries the path the source arrived at, "/top", not the ".." that was asked for.
    EXPECT_EQ(log.last(), "changed /top/sub -> /top (1)");
    EXPECT_EQ(list.Count(), 0);

    log.clear();
    EXPECT_FALSE(a.GoParent(true)); // at the root: nothing, no event
    EXPECT_TRUE(log.isEmpty());
    TKRFileListAdapter::RegisterEnumeratorFactory(lmArchive, nullptr);
}

TEST(ListAdapter, ModeSwitchesKeepEachSourceAndHonourAVeto)
{
    TestDir t;
    t.createDir("inner");
    TKRFileList list;
    TKRFileListAdapter a(&list);
    int asked = 0;
    bool allow = true;
    // The handler answers through the reference: setting ok to false vetoes the switch.
    a.OnModeChanging = [&](TKRFileListAdapter*, TKRListMode, TKRListMode, bool& ok) { ++asked; ok = allow; };
    EXPECT_EQ(a.GetCurrentPath(), QString());
    EXPECT_FALSE(a.ChangePath("/", true)); // no source yet
    ASSERT_TRUE(a.SetMode(lmFileSystem));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(a.SetMode(lmFileSystem)); // the current mode: no event
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(a.ChangePath(t.filePath("inner"), false));
    // Kept to compare after the round trip through lmShell, where a newly made source would have
    // another address and would have lost its folder.
    TKRFileListEnumerator* fs = a.Enumerator();

    a.SetMask("*.txt");
    a.SetShowHidden(true);
    ASSERT_TRUE(a.SetMode(lmShell));
    // The shell source begins at its own path and does not take over the folder of the previous
    // source.
    EXPECT_EQ(a.GetCurrentPath(), "0");
    EXPECT_EQ(a.Enumerator()->FMask, "*.txt"); // settings follow into the new source
    EXPECT_TRUE(a.Enumerator()->FShowHidden);
    allow = false;
    EXPECT_FALSE(a.SetMode(lmFileSystem));
    EXPECT_EQ(a.GetMode(), lmShell);
    allow = true;
    ASSERT_TRUE(a.SetMode(lmFileSystem));
    EXPECT_EQ(a.Enumerator(), fs); // the same source, still where it stood
    EXPECT_EQ(a.GetCurrentPath(), t.filePath("inner"));
    // Passes either when the switch is refused or when it succeeds but leaves no enumerator.
    EXPECT_FALSE(a.SetMode(lmFTP) && a.Enumerator()); // nobody provides remote sites here
}

TEST(FileSystemEnumerator, ListsFoldersFilesHiddenRulesAndMasks)
{
    TestDir t;
    t.createDir("tree/Sub dir");
    t.createDir("tree/.hidden dir");
    t.createFile("tree/README", 5);
    t.createFile("tree/notes.TXT", 7);
    t.createFile("tree/a.txt", 3);
    t.createFile("tree/b.md", 1);
    t.createFile("tree/.profile", 2);
    t.createFile("tree/Grüße ü.txt", 4);
    t.createSymlink("tree/link to sub", t.filePath("tree/Sub dir"));
    t.createSymlink("tree/dangling", t.filePath("tree/nothing"));

    TKRFileSystemEnumerator e;
    ASSERT_TRUE(e.SetPath(t.filePath("tree")));
    TKRFileList list;
    e.GetList(&list);
    // The order is "..", then folders, then files, each group sorted without regard to case. A
    // link to a folder counts as a folder and a dangling link as a file; the two dot names stay
    // out while FShowHidden is off.
    EXPECT_EQ(names(list), (QStringList{"..", "link to sub", "Sub dir", "a.txt", "b.md", "dangling", "Grüße ü.txt",
                                        "notes.TXT", "README"}));
    const TKRFileItem* link = list.Items(list.IndexOfName(u"link to sub"));
    EXPECT_EQ(link->Kind, fkFolder);
    EXPECT_TRUE(link->Attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(link->AttrText.left(1), "l");
    EXPECT_EQ(list.Items(list.IndexOfName(u"README"))->Size, 5u);
    EXPECT_EQ(list.Items(list.IndexOfName(u"dangling"))->Kind, fkFile);
    EXPECT_FALSE(list.Items(list.IndexOfName(u"a.txt"))->FileType.isEmpty());

    e.FShowHidden = true;
    // The mask holds two patterns split at the semicolon; the space after it and the case of
    // letters do not matter. It filters files only, so all three folders stay, while README,
    // dangling and .profile match neither pattern and drop out.
    e.FMask = "*.txt; *.MD";
    e.GetList(&list);
    EXPECT_EQ(names(list), (QStringList{"..", ".hidden dir", "link to sub", "Sub dir", "a.txt", "b.md",
                                        "Grüße ü.txt", "notes.TXT"}));
    const TKRFileItem* hidden = list.Items(list.IndexOfName(u".hidden dir"));
    EXPECT_TRUE(hidden->Attributes & FILE_ATTRIBUTE_HIDDEN);
    // extensions differing in case share one type name
    EXPECT_EQ(list.Items(list.IndexOfName(u"a.txt"))->FileType, list.Items(list.IndexOfName(u"notes.TXT"))->FileType);
}

TEST(FileSystemEnumerator, TimesBeyondTheFileTimeRangeAreListedAtItsEnds)
{
    // tmpfs keeps any 64-bit second, far beyond what a file time can hold.
    TmpfsMount fs;
    if (!fs.isMounted())
        GTEST_SKIP() << fs.skipReason().toStdString();
    const struct {
        const char* name;
        std::int64_t sec;
        // 2^60 seconds is over 30 billion years from the epoch on either side. The listed time has
        // to stop at the nearest 64-bit limit instead of wrapping round to some ordinary date.
        FILETIME64 listed;
    } cases[] = {{"future", std::int64_t(1) << 60, INT64_MAX}, {"past", -(std::int64_t(1) << 60), INT64_MIN}};
    for (const auto& c : cases) {
        const QString path = fs.path() + "/" + c.name;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        // The first entry is the access time and the second the modification time. They are set
        // after the file is closed, so that writing cannot replace them.
        const timespec ts[2] = {{time_t(c.sec), 0}, {time_t(c.sec), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), ts, 0), 0) << c.name;
    }
    TKRFileSystemEnumerator e;
    ASSERT_TRUE(e.SetPath(fs.path()));
    TKRFileList list;
    e.GetList(&list);
    for (const auto& c : cases) {
        const int i = list.IndexOfName(QString::fromLatin1(c.name));
        ASSERT_GE(i, 0) << c.name;
        EXPECT_EQ(list.Items(i)->Time, c.listed) << c.name;
        // Even the two extreme values must give some text when formatted as a date.
        EXPECT_FALSE(FormatFileDate(list.Items(i)->Time, false, "yyyy-MM-dd", QDate(2026, 1, 1), nullptr).isEmpty());
    }
}

// "\\" leads to the root of the folder's own mount, also from a folder whose name is not valid
// UTF-8 (its look-alike does not exist, so asking the system by that name finds nothing).
TEST(FileSystemEnumerator, TheMountRootIsFoundFromAFolderOfAnyName)
{
    TmpfsMount fs;
    if (!fs.isMounted())
        GTEST_SKIP() << fs.skipReason().toStdString();
    // A lone E9 byte is not valid UTF-8, so the folder is made from raw bytes with mkdir, and its
    // name reaches SetPath through DecodeName.
    const QByteArray folder = platform::EncodeName(fs.path()) + "/d\xE9";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    TKRFileSystemEnumerator e;
    ASSERT_TRUE(e.SetPath(platform::DecodeName(folder)));
    ASSERT_TRUE(e.SetToRoot());
    EXPECT_EQ(e.GetPath(), fs.path());
}

TEST(FileSystemEnumerator, MovesRelativeToItsOwnFolderAndRefusesWhatItCannotEnter)
{
    TestDir t;
    t.createDir("a/sub");
    t.createDir("b/sub");
    t.createDir("a/empty");
    t.createFile("a/file", 1);
    TKRFileSystemEnumerator left, right;
    ASSERT_TRUE(left.SetPath(t.filePath("a")));
    ASSERT_TRUE(right.SetPath(t.filePath("b")));
    // Both "a" and "b" have a "sub", so resolving against the wrong folder would succeed too; only
    // the path check that follows tells them apart.
    ASSERT_TRUE(left.SetPath("sub")); // the other source's moves do not matter
    EXPECT_EQ(left.GetPath(), t.filePath("a/sub"));
    ASSERT_TRUE(left.SetToParent());
    EXPECT_EQ(left.GetPath(), t.filePath("a"));

    EXPECT_FALSE(left.SetPath("missing"));
    EXPECT_EQ(left.LastError(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(left.SetPath("file"));
    // The name exists but is a file, which is reported differently from a name that does not
    // exist.
    EXPECT_EQ(left.LastError(), DWORD(ERROR_DIRECTORY));
    EXPECT_EQ(left.GetPath(), t.filePath("a")); // stays where it was

    ASSERT_TRUE(left.SetPath("empty"));
    TKRFileList list;
    left.GetList(&list);
    // An empty folder still lists the way up, so its count is 1, not 0.
    EXPECT_EQ(names(list), QStringList{".."});

    TKRFileSystemEnumerator root;
    ASSERT_TRUE(root.SetPath("/"));
    EXPECT_TRUE(root.IsRoot());
    // Going up from "/" succeeds and stays at "/", as the system itself treats it.
    ASSERT_TRUE(root.SetPath(".."));
    EXPECT_EQ(root.GetPath(), "/");
    root.GetList(&list);
    EXPECT_NE(list.Count(), 0);
    // The root has no parent, so its listing leaves out the ".." entry other folders start with.
    EXPECT_NE(list.Items(0)->GetFileName(), "..");
}

TEST(FileSystemEnumerator, SymlinkedFolderKeepsItsLogicalParent)
{
    TestDir t;
    t.createDir("real/deep");
    t.createDir("view");
    t.createSymlink("view/shortcut", t.filePath("real/deep"));
    TKRFileSystemEnumerator e;
    ASSERT_TRUE(e.SetPath(t.filePath("view/shortcut")));
    // The parent is taken from the path as written: "view/shortcut" leads to "view", whereas
    // following the link first would lead to "real".
    ASSERT_TRUE(e.SetToParent());
    EXPECT_EQ(e.GetPath(), t.filePath("view"));
}

TEST(FileSystemEnumerator, UnreadableFolderIsRefused)
{
    TestDir t;
    const QString locked = t.createDir("locked");
    const QString open = t.createDir("open");
    ::chmod(QFile::encodeName(t.path()).constData(), 0755);
    ::chmod(QFile::encodeName(locked).constData(), 0);
    // Mode bits do not hold back root, so the checks need an ordinary user. The chmod calls come
    // first: the 0755 on the temporary folder lets that user reach both folders inside it.
    AsOrdinaryUser user;
    TKRFileSystemEnumerator e;
    // Gives the source a folder to stay in, which the refusal below must not change.
    ASSERT_TRUE(e.SetPath(open));
    EXPECT_FALSE(e.SetPath(locked));
    EXPECT_EQ(e.LastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(e.GetPath(), open);
    EXPECT_EQ(FolderListError(locked), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(FolderListError(t.filePath("none")), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST(FileSystemEnumerator, AFolderThatDoesNotAnswerIsNotReadyAndTheWindowGoesOn)
{
    TestDir t;
    t.createDir("hung");
    TKRFileSystemEnumerator e;
    ASSERT_TRUE(e.SetPath(t.path()));
    // Stands for a network mount that does not answer: the check blocks until the test ends
    // (or, should it run on this thread, for two seconds).
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The lambda holds its own share of the flag, because a check that was given up may still be
    // running when the test's locals are gone.
    e.OnCheckFolder = [release] {
        for (int i = 0; i < 200 && !*release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    // Far shorter than the hook's two seconds, so the refusal comes from this bound and not from
    // the check finishing.
    e.FCheckTimeoutMs = 400;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    EXPECT_FALSE(e.SetPath(t.filePath("hung")));
    EXPECT_EQ(e.LastError(), DWORD(ERROR_NOT_READY));
    EXPECT_EQ(e.GetPath(), t.path());
    // A 20 ms timer could tick about 20 times in 400 ms; three is a low floor for a busy machine.
    // With this thread blocked there would be none.
    EXPECT_GE(ticks, 3);
    *release = true;
}

TEST(FileSystemEnumerator, NamesThatAreNotUtf8AreListedAsThemselves)
{
    TestDir t;
    const QByteArray dir = QFile::encodeName(t.path()) + '/';
    // A valid é, a lone E9 byte, the replacement character and a line break. A lossy decoding
    // would turn the second name into the third, and the two files could no longer be told apart.
    const QList<QByteArray> names = {"caf\xC3\xA9.txt", "caf\xE9.txt", "caf\xEF\xBF\xBD.txt", "new\nline.txt"};
    for (const QByteArray& n : names)
        ASSERT_TRUE(CreateFileBytes(dir + n, n));
    TKRFileSystemEnumerator e;
    ASSERT_TRUE(e.SetPath(t.path()));
    TKRFileList list;
    e.GetList(&list);
    // The extra one is the ".." entry, so four files give five items.
    ASSERT_EQ(list.Count(), 1 + names.size());
    for (const QByteArray& n : names) {
        const int i = list.IndexOfName(platform::DecodeName(n));
        ASSERT_GE(i, 0) << n.toHex().toStdString();
        EXPECT_EQ(platform::EncodeName(list.Items(i)->GetFileName()), n);
    }
    // A mask is matched against the bytes too: the one with the invalid byte, not its neighbours.
    e.FMask = platform::DecodeName("caf\xE9*");
    e.GetList(&list);
    // The ".." entry stays whatever the mask, so the single match is at index 1.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(platform::EncodeName(list.Items(1)->GetFileName()), "caf\xE9.txt");
}

TEST(FileSystemEnumerator, SlowFolderKeepsTheWindowPaintingAndListsWhatItRead)
{
    TestDir t;
    t.createFile("slow/a.txt", 1);
    t.createFile("slow/b.txt", 1);
    TKRFileSystemEnumerator e;
    ASSERT_TRUE(e.SetPath(t.filePath("slow")));
    // The delay sits inside the folder read; were that read done on this thread, the timer below
    // could not tick.
    e.OnReadFolder = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    TKRFileList list;
    e.GetList(&list);
    EXPECT_GE(ticks, 3); // timers and painting went on while the folder was read
    EXPECT_EQ(names(list), (QStringList{"..", "a.txt", "b.txt"}));

    // A listing started while one waits for its folder: the later one wins, nothing is doubled.
    t.createFile("other/c.txt", 1);
    bool nested = false;
    // Fires 50 ms into the 300 ms read, from the event loop that turns while the outer GetList
    // waits, so this second listing runs nested inside the first.
    QTimer::singleShot(50, [&] {
        nested = true;
        // Cleared first, so that the inner listing reads its folder without the delay and ends
        // before the outer one.
        e.OnReadFolder = nullptr;
        ASSERT_TRUE(e.SetPath(t.filePath("other")));
        e.GetList(&list);
    });
    e.OnReadFolder = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    ASSERT_TRUE(e.SetPath(t.filePath("slow")));
    // By the time this call returns, the source has moved to "other". Its late result for "slow"
    // must not replace or join what the inner call listed, or a.txt and b.txt would show up beside
    // c.txt.
    e.GetList(&list);
    EXPECT_TRUE(nested);
    EXPECT_EQ(e.GetPath(), t.filePath("other"));
    EXPECT_EQ(names(list), (QStringList{"..", "c.txt"}));
}
