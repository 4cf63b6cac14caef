/*
 * Runs real copy, move and delete operations on a small folder tree and checks that the
 * folder-tree cache file of its drive follows them. Run takes an operation to its end and hands it
 * to the MainTree patch, and InCache waits for the pending saves and reads the file back from
 * disk. A cache exists only when a test calls WriteCache first; the second test leaves that out to
 * check that no patch creates one.
 */
#include "main/formMainTree.h"

#include "TestSupport.h"

#include "controls/KRTreeItems.h"
#include "operations/FileOperation.h"
#include "platform/Paths.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/KRShellUtils.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Answers each question at once, so that no operation waits for a user. ShowError drops its
// message, so a failed operation shows only in the checks made after it.
struct QuietUI : TKRFileOpUI {
    unsigned AskFileExists(TKRFileOperation*, const QString&, const QString&, bool, unsigned) override { return feSkip; }
    int ConfirmAttrDelete(TKRFileOperation*, const QString&, DWORD) override { return dcCancel; }
    bool AskNewName(TKRFileOperation*, QString&) override { return false; }
    void ShowError(TKRFileOperation*, DWORD, const QString&) override {}
    bool AskContinue(TKRFileOperation*, const QString&) override { return true; }
};

// A finished operation of the engine, and the patch the main window makes after it.
class TreeCachePatch : public ::testing::Test {
public:
    void SetUp() override
    {
        // Points at a member of the fixture, so TearDown clears it before that member is
        // destroyed.
        GlobalSetting = &setting;
        for (const char* d : {"tree/Data/Photos", "tree/Backup"})
            ASSERT_TRUE(QDir().mkpath(dir.filePath(QString::fromUtf8(d))));
        base = dir.filePath(QStringLiteral("tree"));
        cache = GetTreeCacheFileName(base, platform::JoinPath(settingsDir.path(), QStringLiteral("treedata")), false);
        ASSERT_FALSE(cache.isEmpty());
        QDir().mkpath(QFileInfo(cache).path());
    }
    void TearDown() override { GlobalSetting = nullptr; }
    void Run(TKRFileOpType type, const QStringList& sources, const QString& dest = {})
    {
        QuietUI ui;
        TKRFileOperation op(nullptr, {}, &ui);
        op.OperationType = type;
        op.SourceList = sources;
        op.DestFolder = dest;
        op.Start();
        // An ASSERT leaves only Run: on a timeout the patch is skipped, but the calling test goes
        // on.
        ASSERT_TRUE(op.WaitForWorker(60000));
        MainTree::PatchAfterOperation(op);
    }
    // A cache of the drive holding the chain of folders down to base and Data/Photos, Backup.
    void WriteCache()
    {
        TKRTreeItems items;
        auto* root = new TKRTreeItem;
        root->Name = quaneShell::RootPath(base);
        items.InsertSibling(nullptr, root);
        TKRTreeItem* n = root;
        // With a root of "/" and a base of "/tmp/x/tree" the pieces are tmp, x and tree, and n
        // ends on the node of tree.
        for (const QString& piece : base.mid(root->Name.size()).split(u'/', Qt::SkipEmptyParts))
            n = items.AddChildNamed(n, piece);
        items.AddChildNamed(items.AddChildNamed(n, QStringLiteral("Data")), QStringLiteral("Photos"));
        items.AddChildNamed(n, QStringLiteral("Backup"));
        ASSERT_TRUE(items.SaveToFile(cache));
    }
    bool InCache(const char* rel)
    {
        TKRTreeListManager::WaitForPatches(); // saved on a worker
        TKRTreeItems items;
        // False when the file does not load as well as when the path is not in it.
        return items.LoadFromFile(cache) && items.FindPath(platform::JoinPath(base, QString::fromUtf8(rel)));
    }
    TestDir dir, settingsDir;
    // Built from settingsDir's path, so it has to be declared after settingsDir.
    TKorvandelSetting setting{settingsDir.path()};
    QString base, cache;
};

// Each step starts from the cache the step before left, so their order matters. The rename and new
// folder patches are called directly, without an operation run first.
TEST_F(TreeCachePatch, CopyMoveAndDeleteReachAnExistingCache)
{
    WriteCache();
    Run(KRFO_COPY, {base + "/Data"}, base + "/Backup");
    EXPECT_TRUE(InCache("Backup/Data/Photos"));
    EXPECT_TRUE(InCache("Data/Photos"));
    Run(KRFO_DELETE, {base + "/Backup/Data"});
    EXPECT_FALSE(InCache("Backup/Data"));
    Run(KRFO_MOVE, {base + "/Data"}, base + "/Backup");
    EXPECT_TRUE(InCache("Backup/Data/Photos"));
    EXPECT_FALSE(InCache("Data"));
    MainTree::PatchAfterRename(base + "/Backup", QStringLiteral("Archive"));
    EXPECT_TRUE(InCache("Archive/Data"));
    // The batch mixes a folder with a file that WriteCache never put in the cache; the folder must
    // still get its new name.
    MainTree::PatchAfterRenames({{base + "/Archive/Data", QStringLiteral("D")}, {base + "/Archive/file.txt", QStringLiteral("f.txt")}});
    EXPECT_TRUE(InCache("Archive/D/Photos"));
    MainTree::PatchAfterRenames({{base + "/Archive/D", QStringLiteral("Data")}});
    MainTree::PatchAfterNewFolder(base + "/Archive", QStringLiteral("New"));
    EXPECT_TRUE(InCache("Archive/New"));
}

TEST_F(TreeCachePatch, NoCacheIsMadeForADriveWithoutOne)
{
    Run(KRFO_COPY, {base + "/Data"}, base + "/Backup");
    Run(KRFO_DELETE, {base + "/Backup/Data"});
    MainTree::PatchAfterNewFolder(base, QStringLiteral("New"));
    // Without this wait the check could run before a worker had written a file.
    TKRTreeListManager::WaitForPatches();
    EXPECT_FALSE(QFileInfo::exists(cache));
}

} // namespace
