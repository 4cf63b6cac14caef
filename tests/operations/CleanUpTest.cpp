#include "operations/CleanUp.h"
#include "operations/FileOperation.h"
#include "operations/formCleanup.h"
#include "platform/Trash.h"
#include "DroppedUid.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Deletes without questions and records nothing.
struct SilentUI : TKRFileOpUI {
    unsigned AskFileExists(TKRFileOperation*, const QString&, const QString&, bool, unsigned) override { return feCancel; }
    int ConfirmAttrDelete(TKRFileOperation*, const QString&, DWORD) override { return dcAll; }
    bool AskNewName(TKRFileOperation*, QString&) override { return false; }
    void ShowError(TKRFileOperation*, DWORD, const QString&) override {}
    bool AskContinue(TKRFileOperation*, const QString&) override { return true; }
};

void GiveTo(const QString& path, uid_t uid)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, uid), 0) << path.toStdString();
}

void Delete(const QStringList& sources)
{
    SilentUI ui;
    TKRFileOperation op(nullptr, {}, &ui);
    op.OperationType = KRFO_DELETE;
    op.Flags = fofNoAttrConfirm | fofNoContinueAsk | fofNoErrorBox;
    op.SourceList = sources;
    op.Start();
    op.WaitForWorker(-1);
    QCoreApplication::processEvents();
}

} // namespace

// The clean-up offers only the user's own things and never a link's target: run as an ordinary
// user over a tree where root planted files (in CI the suite is root, so root's files stand for
// another user's), the search and the places' entries leave root's files and every link target
// out, and deleting what they offer leaves them all in place.
TEST(CleanUp, NeverOffersAnotherUsersFileOrALinksTarget)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting another user's files needs root";
    const uid_t me = AsOrdinaryUser::kId;
    const uid_t other = 0;
    TestDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QStringList mine = {
        dir.createFileWithContent("home/a.tmp", "1"),
        dir.createFileWithContent("home/sub/b.BAK", "2"),
        dir.createFileWithContent("home/cache/own", "3"),
        dir.createFileWithContent("home/cache/full/inner", "4"),
        dir.createFileWithContent("home/cache/mixed/own", "5"),
        dir.createFileWithContent("home/keep.txt", "6"),
    };
    const QStringList planted = {dir.createFileWithContent("home/root.tmp", "r"),
                                 dir.createFileWithContent("home/cache/mixed/root", "r")};
    const QString target = dir.createFileWithContent("target.tmp", "t");
    const QString targetDir = dir.createFileWithContent("elsewhere/c.tmp", "t");
    const QStringList links = {dir.createSymlink("home/link.tmp", target), dir.createSymlink("home/cache/link", target),
                               dir.createSymlink("home/linkdir", dir.filePath("elsewhere"))};
    for (const char* folder : {"home", "home/sub", "home/cache", "home/cache/full", "home/cache/mixed"})
        GiveTo(dir.filePath(folder), me);
    for (const QString& f : mine + links + QStringList{target, targetDir})
        GiveTo(f, me);
    for (const QString& f : planted)
        GiveTo(f, other);

    std::vector<TKRCleanupHit> hits;
    QStringList entries;
    {
        AsOrdinaryUser user;
        hits = SearchCleanupFiles({dir.filePath("home")}, {"tmp", "bak"});
        entries = CleanupEntries({dir.filePath("home/cache")});
    }
    QStringList found;
    for (const TKRCleanupHit& h : hits)
        found << h.Path;
    // Sub-folders' files come before the folder's own.
    EXPECT_EQ(found, (QStringList{dir.filePath("home/sub/b.BAK"), dir.filePath("home/a.tmp")}));
    entries.sort();
    EXPECT_EQ(entries, (QStringList{dir.filePath("home/cache/full"), dir.filePath("home/cache/link"),
                                    dir.filePath("home/cache/mixed/own"), dir.filePath("home/cache/own")}));

    {
        AsOrdinaryUser user;
        Delete(found + entries);
    }
    for (const QString& f : planted + QStringList{target, targetDir, dir.filePath("home/keep.txt")})
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    for (const QString& f : found + entries)
        EXPECT_FALSE(QFileInfo(f).exists() || QFileInfo(f).isSymLink()) << f.toStdString();
}

// The other drives' trash folders of the user: offered only where the trash itself would put
// files, each part a real folder of the user's own closed to others; a link, another user's
// folder, one open to others or a shared .Trash without its sticky bit are passed over.
TEST(CleanUp, OffersTheUsersTrashOnOtherDrivesOnlyWhenItIsTheirOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting another user's folders needs root";
    const uid_t me = AsOrdinaryUser::kId;
    const QString own = QStringLiteral(".Trash-%1").arg(me);
    TestDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // (folder, owner, mode); links are made below.
    const struct {
        QString path;
        uid_t owner;
        mode_t mode;
    } folders[] = {
        {"good/.Trash", 0, 01777}, {QStringLiteral("good/.Trash/%1").arg(me), me, 0700},
        {QStringLiteral("good/.Trash/%1/files").arg(me), me, 0700}, {QStringLiteral("good/.Trash/%1/info").arg(me), me, 0700},
        {"good/" + own, me, 0700}, {"good/" + own + "/files", me, 0700}, {"good/" + own + "/info", me, 0700},
        {"notsticky/.Trash", 0, 0777}, {QStringLiteral("notsticky/.Trash/%1").arg(me), me, 0700},
        {QStringLiteral("notsticky/.Trash/%1/files").arg(me), me, 0700}, {QStringLiteral("notsticky/.Trash/%1/info").arg(me), me, 0700},
        {"others/" + own, 0, 0700}, {"others/" + own + "/files", me, 0700}, {"others/" + own + "/info", me, 0700},
        {"open/" + own, me, 0755}, {"open/" + own + "/files", me, 0700}, {"open/" + own + "/info", me, 0700},
        {"linkpart/" + own, me, 0700}, {"linkpart/" + own + "/info", me, 0700},
        {"elsewhere", me, 0700}, {"elsewhere/files", me, 0700}, {"elsewhere/info", me, 0700},
        {"link", 0, 0755},
    };
    for (const auto& f : folders) {
        const QByteArray p = QFile::encodeName(dir.createDir(f.path));
        ASSERT_EQ(::chown(p.constData(), f.owner, f.owner), 0);
        ASSERT_EQ(::chmod(p.constData(), f.mode), 0);
    }
    dir.createSymlink("link/" + own, dir.filePath("elsewhere"));
    dir.createSymlink("linkpart/" + own + "/files", dir.filePath("elsewhere/files"));
    QStringList tops;
    for (const char* t : {"good", "notsticky", "others", "open", "link", "linkpart"})
        tops << dir.filePath(t);
    QStringList offered;
    {
        AsOrdinaryUser user;
        offered = CleanupMountTrashFolders(tops);
    }
    EXPECT_EQ(offered, (QStringList{dir.filePath(QStringLiteral("good/.Trash/%1/files").arg(me)),
                                    dir.filePath(QStringLiteral("good/.Trash/%1/info").arg(me)),
                                    dir.filePath("good/" + own + "/files"), dir.filePath("good/" + own + "/info")}));
}

// Emptying the trash counts its items, not its files, and an entry's info file goes only with
// the whole entry: a trashed folder holding a part the user may not delete stays listed (and
// restorable), and is what the emptying says it left. Run as an ordinary user.
TEST(CleanUp, EmptyingTheTrashKeepsTheInfoOfWhatStays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a part the user may not delete needs root to plant it";
    const uid_t me = AsOrdinaryUser::kId;
    TestDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    dir.createFileWithContent("work/D/own", "o");
    dir.createFileWithContent("work/D/R/x", "r"); // root's folder and file
    dir.createFileWithContent("work/a", "a");
    dir.createDir("data");
    for (const char* p : {"work", "work/D", "work/D/own", "work/a", "data"})
        GiveTo(dir.filePath(p), me);
    const QString trash = dir.filePath("data/Trash");
    EnvGuard data("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    const int rc = RunAsUser([&] {
        if (KRTrash::MoveToTrash(dir.filePath("work/D")) != ERROR_SUCCESS || KRTrash::MoveToTrash(dir.filePath("work/a")) != ERROR_SUCCESS)
            return 10;
        const TKRTrashEmptying e = TrashToEmpty({trash + "/files", trash + "/info"});
        if (e.Items != 2)
            return 11;
        for (const QString& entry : e.Entries)
            if (!entry.startsWith(trash + "/files/"))
                return 12; // an info file would go before its entry
        Delete(e.Entries);
        if (FinishEmptyingTrash(e) != QStringList{trash + "/files/D"})
            return 13;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(QFileInfo::exists(trash + "/info/D.trashinfo"));
    EXPECT_EQ(dir.readFile("data/Trash/files/D/R/x"), "r");
    EXPECT_FALSE(QFileInfo::exists(trash + "/files/D/own"));
    EXPECT_FALSE(QFileInfo::exists(trash + "/files/a"));
    EXPECT_FALSE(QFileInfo::exists(trash + "/info/a.trashinfo"));
}

// The Disk Clean-Up takes the trash as Empty Trash does: its entries, never their info files,
// which go after the delete, each with its entry.
TEST(CleanUp, TheDiskCleanUpLeavesTheTrashsInfoFilesToTheEnd)
{
    TestDir dir;
    EnvGuard data("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    QString stored, info;
    ASSERT_EQ(KRTrash::MoveToTrash(dir.createFileWithContent("a", "a"), &stored, &info), ERROR_SUCCESS);
    TfCleanup cleanup;
    for (QCheckBox* box : {cleanup.chkTemp, cleanup.chkThumbnails, cleanup.chkUserDefined})
        box->setChecked(false);
    cleanup.chkRecycleBin->setChecked(true);
    TKRTrashEmptying trash;
    const QStringList entries = cleanup.SelectedEntries(&trash);
    EXPECT_TRUE(entries.contains(stored));
    EXPECT_FALSE(entries.contains(info));
    Delete({stored});
    EXPECT_TRUE(QFileInfo::exists(info));
    EXPECT_FALSE(FinishEmptyingTrash(trash).contains(stored));
    EXPECT_FALSE(QFileInfo::exists(info));
}
