/*
 * Checks the folder tree model, its cache format and the patches that file operations make to a
 * cache on disk. Model tests build trees by hand or from literal lines and compare them as
 * pre-order text through Dump. The fixture at the end writes a small cache for a test folder, lets
 * a list manager patch it, and reads it back. Patches are saved on a worker, so a test must call
 * WaitForPatches before it looks at the file itself.
 */
#include "controls/KRTreeItems.h"
#include "controls/KRFolderTreeView.h"

#include "TestSupport.h"

#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "shell/KRShellUtils.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// Writes the low byte of each UTF-16 unit first and adds no byte order mark, so "1" becomes 0x31
// 0x00.
QByteArray Utf16(const QString& text)
{
    QByteArray out;
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// The model as "flag level name" lines in pre-order, for comparing whole trees.
QStringList Dump(const TKRTreeItems& items)
{
    QStringList out;
    // Flag and level stand side by side, so "12 x" means flag 1, level 2, name x. The name is
    // filled in last, which keeps a percent sign in it from being taken for a placeholder.
    for (TKRTreeItem* n = items.Root; n; n = items.GetNext(n))
        out << QStringLiteral("%1%2 %3").arg(n->Expanded ? 1 : 0).arg(n->Level).arg(n->Name);
    return out;
}

TEST(TreeItems, CacheRoundTripKeepsNamesLevelsOrderAndFlags)
{
    TKRTreeItems items;
    auto* root = new TKRTreeItem;
    root->Name = QStringLiteral("/");
    // Inserting with no sibling into an empty model makes the node its Root.
    items.InsertSibling(nullptr, root);
    TKRTreeItem* data = items.AddChildNamed(root, QStringLiteral("data"));
    items.AddChildNamed(root, QStringLiteral("Apps"));
    TKRTreeItem* photos = items.AddChildNamed(data, QStringLiteral("Photos"));
    // A name that starts with digits has to survive, since level and name touch in a cache line:
    // level 3 and 2020 read as "32020".
    items.AddChildNamed(photos, QStringLiteral("2020"));
    // Cleared by hand so that the comparison also covers a flag of 0.
    photos->Expanded = false;
    // A name that is not valid UTF-8 (an escaped byte) and one differing only by case.
    items.AddChildNamed(data, QString(QChar(0xDCFF)) + QStringLiteral("x"));
    // Accepted beside "Photos", because duplicates are judged by exact name although sorting
    // ignores case.
    items.AddChildNamed(data, QStringLiteral("photos"));
    EXPECT_EQ(nullptr, items.AddChildNamed(data, QStringLiteral("Photos"))); // exact duplicate

    TKRTreeItems back;
    ASSERT_TRUE(back.LoadFromData(items.SaveToData()));
    EXPECT_EQ(Dump(items), Dump(back));
    EXPECT_EQ(items.Count, back.Count);
    EXPECT_EQ(QStringLiteral("/data/Photos/2020"), back.FindPath(QStringLiteral("/data/Photos/2020"))->GetFullPath());

    // Siblings written out of order come back sorted (ignoring case).
    TKRTreeItems sorted;
    ASSERT_TRUE(sorted.LoadFromData(Utf16(QStringLiteral("1 0/\r\n1 1b\r\n1 1C\r\n1 1a\r\n1 2x\r\n"))));
    // The x line follows a, so it is a's child and moves to the front together with it. By plain
    // character codes C would come before a.
    EXPECT_EQ((QStringList{"10 /", "11 a", "12 x", "11 b", "11 C"}), Dump(sorted));
}

TEST(TreeItems, DamagedCacheLeavesAnEmptyModelAndTheLine)
{
    // A line holds the flag, a space or minus sign, the level digit and the name, and ends with CR
    // LF. So "1-5c" reads as flag 1, level -5, name c. A null badLine means that the reported line
    // is not compared.
    struct Case {
        const char* what;
        QByteArray data;
        const char* badLine;
    } cases[] = {
        {"third line without a level", Utf16("1 0/\r\n1 1a\r\nabc\r\n"), "abc"},
        {"cut inside a name", Utf16("1 0/\r\n1 1alph"), "1 1alph"},
        {"odd byte count", Utf16("1 0/\r\n1 1a\r\n") + "x", "1 1a"},
        {"empty line inside", Utf16("1 0/\r\n\r\n1 1a\r\n"), ""},
        {"climbs above the root", Utf16("1 0/\r\n1 1a\r\n1 2b\r\n1-5c\r\n"), "1-5c"},
        {"name with a separator", Utf16("1 0/\r\n1 1a/b\r\n"), "1 1a/b"},
        {"name dot-dot", Utf16("1 0/\r\n1 1..\r\n"), "1 1.."},
        {"root no absolute path", Utf16("1 0C:\\\r\n1 1a\r\n"), "1 0C:\\"},
        {"two entries of one name", Utf16("1 0/\r\n1 1Data\r\n0 2P\r\n1 1Data\r\n"), "1 1Data"},
        {"flag not a digit", Utf16("1 0/\r\nx 1a\r\n"), "x 1a"},
        {"overlong line", Utf16("1 0/\r\n1 1" + QString(5000, u'n') + "\r\n"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TKRTreeItems items;
        // Preset so that a reported empty line can be told from a report that was never written.
        QString bad = QStringLiteral("unset");
        EXPECT_FALSE(items.LoadFromData(c.data, &bad));
        // Good lines read before the damage must not remain: a failed load leaves no partial tree.
        EXPECT_EQ(nullptr, items.Root);
        EXPECT_EQ(0, items.Count);
        if (c.badLine) {
            EXPECT_EQ(QString::fromUtf8(c.badLine), bad);
        }
    }
}

TEST(TreeItems, LenientLinesOfTheFormat)
{
    // These inputs load with success even where something is dropped. A jump from level 1 to 3 is
    // pulled up to level 2, and a second level 0 line ends the reading, so c is lost. The two zero
    // bytes form one NUL character, and the four bytes of junk keep the total even, which the odd
    // byte count check requires.
    struct Case {
        const char* what;
        QByteArray data;
        QStringList dump;
    } cases[] = {
        {"deeper level becomes a child", Utf16("1 0/\r\n1 1a\r\n1 3x\r\n"), {"10 /", "11 a", "12 x"}},
        {"a second root stops reading", Utf16("1 0/\r\n1 1a\r\n1 2b\r\n1 0/other\r\n1 1c\r\n"), {"10 /", "11 a", "12 b"}},
        {"text ends at a NUL", Utf16("1 0/\r\n0 1a\r\n") + QByteArray(2, '\0') + "junk", {"10 /", "01 a"}},
        {"empty file", QByteArray(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TKRTreeItems items;
        EXPECT_TRUE(items.LoadFromData(c.data));
        EXPECT_EQ(c.dump, Dump(items));
        EXPECT_EQ(c.dump.size(), items.Count);
    }
}

TEST(TreeItems, FindPathAndPathHelpers)
{
    TKRTreeItems items;
    ASSERT_TRUE(items.LoadFromData(Utf16("1 0/media/usb\r\n1 1Data\r\n1 2Photos\r\n")));
    EXPECT_EQ(items.Root, items.FindPath(QStringLiteral("/media/usb")));
    // Only the root is found with a trailing slash; the same slash after Data finds nothing.
    EXPECT_EQ(items.Root, items.FindPath(QStringLiteral("/media/usb/")));
    EXPECT_EQ(QStringLiteral("/media/usb/Data/Photos"), items.FindPath(QStringLiteral("/media/usb/Data/Photos"))->GetFullPath());
    EXPECT_EQ(nullptr, items.FindPath(QStringLiteral("/media/usb/Data/")));
    EXPECT_EQ(nullptr, items.FindPath(QStringLiteral("/media/usb/DATA"))); // names are case-sensitive
    // The root's name must match up to a separator, not merely as a prefix of the text.
    EXPECT_EQ(nullptr, items.FindPath(QStringLiteral("/media/usbx/Data")));
    // The root's full path ends with a slash, unlike that of the folders below it.
    EXPECT_EQ(QStringLiteral("/media/usb/"), items.Root->GetFullPath());

    EXPECT_EQ(0, PathDepth(QStringLiteral("/")));
    // A trailing slash adds no depth, whereas SplitPath keeps it as an empty last piece.
    EXPECT_EQ(2, PathDepth(QStringLiteral("/a/b/")));
    // With a base given, only the folders below it count, here just "a".
    EXPECT_EQ(1, PathDepth(QStringLiteral("/media/usb/a"), QStringLiteral("/media/usb")));
    EXPECT_EQ((QStringList{"a", "b", ""}), SplitPath(QStringLiteral("a/b/")));
}

// Walks, expand/collapse, copy and delete over folders of many siblings run without recursion
// along the sibling chain, which would exhaust the stack.
TEST(TreeItems, WideFoldersDoNotExhaustTheStack)
{
    TKRTreeItems items;
    auto* root = new TKRTreeItem;
    root->Name = QStringLiteral("/");
    items.InsertSibling(nullptr, root);
    TKRTreeItem* wide = items.AddChildNamed(root, QStringLiteral("wide"));
    TKRTreeItem* target = items.AddChildNamed(root, QStringLiteral("target"));
    {
        // The update object covers only the bulk insert; the block ends it before the tree is
        // counted and walked.
        TKRTreeUpdate update(&items);
        for (int i = 0; i < 200000; ++i)
            items.AddChildNamed(wide, QStringLiteral("d%1").arg(i, 6, 10, QChar(u'0')));
    }
    // 200000 folders plus the root, wide and target.
    EXPECT_EQ(200003, items.Count);
    root->Collapse(true);
    // Passing true carries the collapse down to the leaves, two levels below the root.
    EXPECT_FALSE(items.FindPath(QStringLiteral("/wide/d199999"))->Expanded);
    root->Expand(true);
    ASSERT_NE(nullptr, items.CopySubtree(target, wide));
    // The copy adds wide and its 200000 children: 200003 + 200001 = 400004. Deleting the original
    // takes the same number away again.
    EXPECT_EQ(400004, items.Count);
    EXPECT_EQ(nullptr, items.CopySubtree(wide->FirstChild, wide)); // into itself
    items.Delete(wide);
    EXPECT_EQ(200003, items.Count);
    EXPECT_NE(nullptr, items.FindPath(QStringLiteral("/target/wide/d100000")));
}

// A cache file bigger than one written part, read back: the names share the file's buffer, yet
// each behaves as a string of its own (changing one leaves the others, a copy outlives the
// model), and a reading told to stop leaves nothing.
TEST(TreeItems, BigCacheFilesReadIntoSharedNamesAndWriteInParts)
{
    TestDir dir;
    TKRTreeItems items;
    auto* root = new TKRTreeItem;
    root->Name = QStringLiteral("/");
    items.InsertSibling(nullptr, root);
    {
        TKRTreeUpdate update(&items);
        for (int i = 0; i < 300; ++i) {
            TKRTreeItem* a = items.AddChildNamed(root, QStringLiteral("folder %1").arg(i, 3, 10, QChar(u'0')));
            for (int j = 0; j < 200; ++j)
                items.AddChildNamed(a, QStringLiteral("sub %1").arg(j, 3, 10, QChar(u'0')));
        }
    }
    const QString file = dir.filePath(QStringLiteral("big.qcd"));
    ASSERT_TRUE(items.SaveToFile(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    // An inner line such as "1 2sub 000" has 12 characters with its line end, or 24 bytes, so the
    // 60000 inner folders alone make 1440000 bytes, above the 1048576 compared here.
    EXPECT_GT(written.size(), 1 << 20); // more than one part
    // Writing in parts must give the same bytes as saving in one piece, with nothing lost or
    // repeated where parts meet.
    EXPECT_EQ(items.SaveToData(), written);

    QString copy;
    {
        TKRTreeItems back;
        std::atomic<int> read{0};
        ASSERT_TRUE(back.LoadFromFile(file, nullptr, nullptr, &read));
        EXPECT_EQ(items.Count, back.Count);
        // The progress counter ends at the number of folders, root included.
        EXPECT_EQ(items.Count, read.load());
        EXPECT_EQ(Dump(items), Dump(back));
        TKRTreeItem* first = back.Root->FirstChild->FirstChild;
        TKRTreeItem* second = first->NextSibling;
        EXPECT_EQ(QStringLiteral("sub 000"), first->Name);
        EXPECT_EQ(u'\0', first->Name.utf16()[first->Name.size()]); // terminated like any QString
        // Growing this name must not write into the next one, as both may point into the same
        // buffer.
        first->Name += QStringLiteral(" and more");
        EXPECT_EQ(QStringLiteral("sub 000 and more"), first->Name);
        EXPECT_EQ(QStringLiteral("sub 001"), second->Name);
        // Taken from a name that was not changed, so it is the case where the text could still
        // depend on the file's buffer.
        copy = second->Name;
    }
    EXPECT_EQ(QStringLiteral("sub 001"), copy); // the model is gone, the copy stands

    // Already set when the load starts, so the outcome does not depend on timing.
    const std::atomic<bool> stop{true};
    TKRTreeItems stopped;
    QString bad;
    EXPECT_FALSE(stopped.LoadFromFile(file, &bad, &stop));
    EXPECT_EQ(nullptr, stopped.Root);
    EXPECT_EQ(0, stopped.Count);
    // Both a stopped and a damaged load return false; the bad line stays null only when the
    // reading was stopped.
    EXPECT_TRUE(bad.isNull());
}

// A cache in a test folder: the drive's root with the chain of folders down to `base`, then the
// given folders below it.
class TreeCacheFiles : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        base = dir.createDir(QStringLiteral("tree"));
        dataDir = dir.createDir(QStringLiteral("treedata"));
    }
    QString CacheFile(const QString& path) const { return GetTreeCacheFileName(path, dataDir, false); }
    // Builds the chain from the drive's root to base, then hangs each relative path below it. A
    // failed ASSERT in here leaves only this helper, and the calling test runs on.
    void WriteCache(const QStringList& below)
    {
        TKRTreeItems items;
        auto* root = new TKRTreeItem;
        root->Name = quaneShell::RootPath(base);
        items.InsertSibling(nullptr, root);
        TKRTreeItem* n = root;
        // What remains after the root's name may begin with a slash, and the empty piece this
        // gives must be skipped because it is no folder.
        for (const QString& piece : QStringView(base).mid(root->Name.size()).toString().split(u'/', Qt::SkipEmptyParts))
            n = items.AddChildNamed(n, piece);
        for (const QString& rel : below) {
            TKRTreeItem* p = n;
            for (const QString& piece : rel.split(u'/')) {
                // Paths may share their first folders. AddChildNamed returns null for a name that
                // exists, so the existing node has to be looked up and reused.
                TKRTreeItem* found = items.FindPath(platform::JoinPath(p->GetFullPath(), piece));
                p = found ? found : items.AddChildNamed(p, piece);
            }
        }
        ASSERT_FALSE(CacheFile(base).isEmpty());
        ASSERT_TRUE(items.SaveToFile(CacheFile(base)));
    }
    // The folders below base in the cache, as relative paths in pre-order.
    QStringList Below()
    {
        // Without this wait the file could still be the one from before the patch.
        TKRTreeListManager::WaitForPatches();
        TKRTreeItems items;
        EXPECT_TRUE(items.LoadFromFile(CacheFile(base)));
        QStringList out;
        TKRTreeItem* top = items.FindPath(base);
        // A marker instead of an empty list, so that losing base cannot pass for base having no
        // subfolders.
        if (!top)
            return {QStringLiteral("<no base>")};
        // In pre-order the folders under top follow it without a gap, so the first one outside
        // ends the walk.
        for (TKRTreeItem* n = items.GetNext(top); n && n->HasAsParent(top); n = items.GetNext(n))
            out << n->GetFullPath().mid(base.size() + 1);
        return out;
    }
    // Callers use the result as a temporary that is gone at the end of the statement, so a patch
    // still being saved must not need its manager.
    TKRTreeListManager Manager(std::vector<TKRTreeListManager::TPathItem> paths)
    {
        TKRTreeListManager m;
        m.TreeDataDir = dataDir;
        m.Paths = std::move(paths);
        return m;
    }
    QString P(const QString& rel) const { return base + u'/' + rel; }
    TestDir dir;
    QString base, dataDir;
};

TEST_F(TreeCacheFiles, PatchesAfterOperations)
{
    // Each path comes with a target name, and an empty one keeps the old name. The bool of Copy
    // chooses a move, after which the source folder is gone from the cache. Expected lists are in
    // pre-order with sorted siblings, which is why Zeta comes after Data once Backup is renamed.
    struct Case {
        const char* what;
        std::function<void(TreeCacheFiles&)> op;
        QStringList after;
    } cases[] = {
        {"delete", [](TreeCacheFiles& t) { t.Manager({{t.P("Data/Photos"), {}}}).Delete(); }, {"Backup", "Data"}},
        {"copy", [](TreeCacheFiles& t) { t.Manager({{t.P("Data"), {}}}).Copy(t.P("Backup"), false); },
         {"Backup", "Backup/Data", "Backup/Data/Photos", "Backup/Data/Photos/2020", "Data", "Data/Photos", "Data/Photos/2020"}},
        {"move with a new name", [](TreeCacheFiles& t) { t.Manager({{t.P("Data"), "Data (2)"}}).Copy(t.P("Backup"), true); },
         {"Backup", "Backup/Data (2)", "Backup/Data (2)/Photos", "Backup/Data (2)/Photos/2020"}},
        {"name holding =", [](TreeCacheFiles& t) { t.Manager({{t.P("Data"), "a=b"}}).Copy(t.P("Backup"), false); },
         {"Backup", "Backup/a=b", "Backup/a=b/Photos", "Backup/a=b/Photos/2020", "Data", "Data/Photos", "Data/Photos/2020"}},
        {"copy into itself skipped", [](TreeCacheFiles& t) { t.Manager({{t.P("Data"), {}}}).Copy(t.P("Data/Photos"), false); },
         {"Backup", "Data", "Data/Photos", "Data/Photos/2020"}},
        {"rename keeps the subtree, sorted", [](TreeCacheFiles& t) { t.Manager({{t.P("Backup"), "Zeta"}}).Rename(); },
         {"Data", "Data/Photos", "Data/Photos/2020", "Zeta"}},
        {"new folder", [](TreeCacheFiles& t) { t.Manager({}).Add(t.P("Data"), "New"); },
         {"Backup", "Data", "Data/New", "Data/Photos", "Data/Photos/2020"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, so that no patch builds on the one before.
        WriteCache({"Data/Photos/2020", "Backup"});
        c.op(*this);
        EXPECT_EQ(c.after, Below());
    }
}

// A patch is saved on a worker: a tree that opens the drive right after asking for it reads the
// patched cache.
TEST_F(TreeCacheFiles, ATreeOpenedRightAfterAPatchShowsIt)
{
    WriteCache({"Data/Photos/2020", "Backup"});
    TKRFolderTreeView view;
    view.TreeDataDir = dataDir;
    const QString root = quaneShell::RootPath(base);
    Manager({{P("Data/Photos"), {}}}).Delete();
    // No wait is called in between on purpose: opening the drive itself has to see the finished
    // patch.
    view.SetDrive(root);
    // Shows that the cache was really loaded; in an empty tree the next check would pass for
    // nothing.
    ASSERT_NE(nullptr, view.Items->FindPath(P("Data")));
    EXPECT_EQ(nullptr, view.Items->FindPath(P("Data/Photos")));
}

TEST_F(TreeCacheFiles, NoCacheIsMadeAndUnknownPathsChangeNothing)
{
    const QString file = CacheFile(base);
    ASSERT_FALSE(QFileInfo::exists(file));
    Manager({{P("Data"), {}}}).Delete();
    Manager({{P("Data"), {}}}).Copy(P("Backup"), true);
    Manager({{P("Data"), "x"}}).Rename();
    Manager({}).Add(P("Data"), QStringLiteral("New"));
    // A file made late by the worker would escape the check if it ran at once.
    TKRTreeListManager::WaitForPatches();
    EXPECT_FALSE(QFileInfo::exists(file));

    WriteCache({"Data"});
    // Whole bytes are compared, so even a changed flag or order would show. Data does exist here,
    // and a move to an unknown destination must not remove it.
    const QByteArray before = ReadFileBytes(platform::EncodeName(file));
    Manager({{P("file.txt"), {}}}).Delete();                     // no folder of the cache
    Manager({{P("Data"), {}}}).Copy(P("nowhere/else"), true);    // destination not in the cache
    TKRTreeListManager::WaitForPatches();
    EXPECT_EQ(before, ReadFileBytes(platform::EncodeName(file)));
}

} // namespace
