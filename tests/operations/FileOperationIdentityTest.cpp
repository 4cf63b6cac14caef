// The engine acts on what it scanned: entries swapped for links meanwhile, links named with a
// trailing "/", folders shown twice by a bind mount, folders it may not read, and leftovers of
// a killed writer.
#include "operations/FileOperation.h"
#include "platform/FileOps.h"
#include "DroppedUid.h"
#include "TestSupport.h"
#include "TmpfsMount.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KRFileSys;

namespace {

// Answers every conflict with one answer and records the errors shown.
struct RecordingUI : TKRFileOpUI {
    unsigned answer = feCancel;
    std::vector<std::pair<DWORD, QString>> errors;
    unsigned AskFileExists(TKRFileOperation*, const QString&, const QString&, bool, unsigned) override { return answer; }
    int ConfirmAttrDelete(TKRFileOperation*, const QString&, DWORD) override { return dcAll; }
    bool AskNewName(TKRFileOperation*, QString&) override { return false; }
    void ShowError(TKRFileOperation*, DWORD code, const QString& text) override { errors.emplace_back(code, text); }
    bool AskContinue(TKRFileOperation*, const QString&) override { return true; }
};

struct OpRun {
    RecordingUI ui;
    TKRFileOperation op{nullptr, {}, &ui};
    OpRun(int type, const QStringList& sources, const QString& dest = {}, quint8 flags = 0)
    {
        op.OperationType = type;
        op.SourceList = sources;
        op.DestFolder = dest;
        op.Flags = flags;
    }
    bool go()
    {
        op.Start();
        return op.WaitForWorker(120000);
    }
};

// Copies the test folder's "src" into its "dst" and waits for the end.
bool CopyTree(TKRFileOperation& op, const TestDir& t)
{
    op.OperationType = KRFO_COPY;
    op.SourceList = {t.filePath("src")};
    op.DestFolder = t.filePath("dst");
    op.Start();
    return op.WaitForWorker(120000);
}

// Points the home trash into a test folder for the scope of one test.
struct HomeTrashScope {
    QByteArray old = qgetenv("XDG_DATA_HOME");
    explicit HomeTrashScope(const QString& dir) { qputenv("XDG_DATA_HOME", NativePath(dir)); }
    ~HomeTrashScope()
    {
        if (old.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", old);
    }
};

// Every file's content below a folder, to show that nothing of another tree arrived there.
QByteArray allContent(const QString& dir)
{
    QByteArray all;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll() + '\n';
    }
    return all;
}

struct BindMount {
    QByteArray at;
    bool mounted = false;
    BindMount(const QString& from, const QString& to) : at(NativePath(to))
    {
        mounted = ::mount(NativePath(from).constData(), at.constData(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount()
    {
        if (mounted)
            ::umount2(at.constData(), MNT_DETACH);
    }
};

} // namespace

// A racer swaps a folder of the source for a link to a private folder after the scan, before
// the work reaches it (the engine's before-file hook is its window): nothing is read from the
// private folder, nothing in it is moved, trashed or deleted, and the swap is reported.
TEST(FileOpIdentity, AFolderSwappedForALinkAfterTheScanIsNeverFollowed)
{
    // A subfolder swapped for a link in a delete is removed as the link it now is.
    struct Case { const char* name; int type; quint8 flags; const char* swapped; int result; bool reported; } cases[] = {
        {"copy, subfolder", KRFO_COPY, 0, "src/d/sub", frFolderPartial, true},
        {"copy, the source folder", KRFO_COPY, 0, "src/d", int(ERROR_ENTRY_CHANGED), true},
        {"move, subfolder", KRFO_MOVE, 0, "src/d/sub", frFolderPartial, true},
        {"move, the source folder", KRFO_MOVE, 0, "src/d", int(ERROR_ENTRY_CHANGED), true},
        {"delete, subfolder", KRFO_DELETE, 0, "src/d/sub", frDone, false},
        {"delete, the source folder", KRFO_DELETE, 0, "src/d", int(ERROR_ENTRY_CHANGED), true},
        {"trash, subfolder", KRFO_DELETE, fofRecycle, "src/d/sub", frDone, false},
        {"trash, the source folder", KRFO_DELETE, fofRecycle, "src/d", int(ERROR_ENTRY_CHANGED), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir t;
        HomeTrashScope trash(t.filePath("data"));
        const QString first = t.createFileWithContent("src/first", "first");
        t.createFileWithContent("src/d/sub/f", "mine");
        t.createFileWithContent("private/sub/f", "secret");
        t.createFileWithContent("private/f", "secret");
        t.createDir("dst");
        // The move goes file by file across the folders' merge, as across file systems.
        if (c.type == KRFO_MOVE)
            t.createDir("dst/d");
        const QString swapped = t.filePath(c.swapped);
        const QString target = QString(c.swapped) == "src/d" ? t.filePath("private") : t.filePath("private/sub");
        OpRun run(c.type, {first, t.filePath("src/d")}, c.type == KRFO_DELETE ? QString() : t.filePath("dst"), c.flags);
        run.ui.answer = feOverwrite; // merge
        bool swappedNow = false;
        run.op.OnBeforeFile = [&](TKRFileOperation*, const QString& src, const QString&) {
            if (src != first || swappedNow)
                return;
            swappedNow = QFile::rename(swapped, swapped + ".old") && QFile::link(target, swapped);
        };
        ASSERT_TRUE(run.go());
        ASSERT_TRUE(swappedNow);
        EXPECT_EQ(t.readFile("private/sub/f"), "secret");
        EXPECT_EQ(t.readFile("private/f"), "secret");
        EXPECT_FALSE(allContent(t.filePath("dst")).contains("secret"));
        EXPECT_FALSE(allContent(t.filePath("data")).contains("secret")); // nothing of it trashed
        EXPECT_EQ(run.op.GetResult(1), c.result);
        EXPECT_EQ(run.ui.errors.empty(), !c.reported);
        if (c.reported) {
            ASSERT_FALSE(run.ui.errors.empty());
            if (c.flags & fofRecycle)
                EXPECT_EQ(run.ui.errors.size(), 1u); // told once, not also as a failed trash
            EXPECT_EQ(run.ui.errors.back().first, ERROR_ENTRY_CHANGED);
            EXPECT_TRUE(run.ui.errors.back().second.contains("replaced")) << run.ui.errors.back().second.toStdString();
        }
    }
}

// "link/" names the link: a delete, shred, trash or move acts on the link alone and never on
// the folder it leads to.
TEST(FileOpIdentity, ATrailingSlashOnALinkNeverReachesItsTarget)
{
    struct Case { const char* name; int type; quint8 flags; } cases[] = {
        {"delete", KRFO_DELETE, 0},
        {"shred", KRFO_DELETE, fofShred},
        {"trash", KRFO_DELETE, fofRecycle},
        {"move", KRFO_MOVE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir t;
        HomeTrashScope trash(t.filePath("data"));
        t.createFileWithContent("target/keep", "keep");
        t.createSymlink("panel/link", t.filePath("target"));
        t.createDir("dst");
        OpRun run(c.type, {t.filePath("panel/link") + "/"}, c.type == KRFO_MOVE ? t.filePath("dst") : QString(), c.flags);
        ASSERT_TRUE(run.go());
        EXPECT_EQ(run.op.GetResult(0), frDone);
        EXPECT_EQ(t.readFile("target/keep"), "keep");
        EXPECT_TRUE(QFileInfo(t.filePath("target")).isDir());
        EXPECT_FALSE(QFileInfo(t.filePath("target")).isSymLink());
        EXPECT_FALSE(Exists(t.filePath("panel/link")));
        if (c.type == KRFO_MOVE) {
            EXPECT_TRUE(QFileInfo(t.filePath("dst/link")).isSymLink());
        }
    }
}

// A folder is the same folder wherever a bind mount shows it: Replace Folder never deletes the
// source that lies inside the folder to be replaced, and a move into a bind mount of the
// source's own subfolder is "into itself". Needs root for the mounts (CI runs as root).
TEST(FileOpIdentity, BindMountsCannotTurnAReplaceOrAMoveAgainstTheSource)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "bind mounts need root";
    {
        // The source T/d/sub/d is shown as B/d; copying it into T meets T/d, which holds it.
        TestDir t;
        t.createFileWithContent("T/d/sub/d/file", "the source");
        t.createFileWithContent("T/d/other", "other");
        t.createDir("B");
        BindMount bind(t.filePath("T/d/sub"), t.filePath("B"));
        ASSERT_TRUE(bind.mounted);
        OpRun run(KRFO_COPY, {t.filePath("B/d")}, t.filePath("T"));
        run.ui.answer = feOverwriteNewer; // Replace Folder
        ASSERT_TRUE(run.go());
        EXPECT_EQ(run.op.GetResult(0), int(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(t.readFile("T/d/sub/d/file"), "the source");
        EXPECT_EQ(t.readFile("T/d/other"), "other");
        ASSERT_EQ(run.ui.errors.size(), 1u);
        EXPECT_TRUE(run.ui.errors[0].second.contains("holds the source")) << run.ui.errors[0].second.toStdString();
    }
    for (int type : {KRFO_COPY, KRFO_MOVE}) {
        SCOPED_TRACE(type == KRFO_COPY ? "copy into itself" : "move into itself");
        TestDir t;
        t.createFileWithContent("s/sub/f", "f");
        t.createFileWithContent("s/g", "g");
        t.createDir("B");
        BindMount bind(t.filePath("s/sub"), t.filePath("B"));
        ASSERT_TRUE(bind.mounted);
        OpRun run(type, {t.filePath("s")}, t.filePath("B"));
        ASSERT_TRUE(run.go());
        EXPECT_EQ(run.op.GetResult(0), int(ERROR_INVALID_PARAMETER));
        ASSERT_EQ(run.ui.errors.size(), 1u);
        EXPECT_EQ(run.ui.errors[0].second, "\"" + t.filePath("s") + "\"\nThe destination folder is a subfolder of the source folder.");
        EXPECT_FALSE(Exists(t.filePath("s/sub/s")));
        EXPECT_EQ(t.readFile("s/g"), "g");
    }
}

// Moving a folder into its own subfolder says what copying says, not "The parameter is
// incorrect.", and leaves everything in place.
TEST(FileOpIdentity, AMoveIntoItsOwnSubfolderIsRefusedAsACopyIs)
{
    for (int type : {KRFO_COPY, KRFO_MOVE}) {
        SCOPED_TRACE(type == KRFO_COPY ? "copy" : "move");
        TestDir t;
        t.createFileWithContent("p/q/f", "f");
        t.createSymlink("viaLink", t.filePath("p/q"));
        for (const QString& dest : {t.filePath("p/q"), t.filePath("viaLink")}) {
            OpRun run(type, {t.filePath("p")}, dest);
            ASSERT_TRUE(run.go());
            EXPECT_EQ(run.op.GetResult(0), int(ERROR_INVALID_PARAMETER));
            ASSERT_EQ(run.ui.errors.size(), 1u);
            EXPECT_EQ(run.ui.errors[0].second, "\"" + t.filePath("p") + "\"\nThe destination folder is a subfolder of the source folder.");
            EXPECT_EQ(t.readFile("p/q/f"), "f");
            EXPECT_FALSE(Exists(t.filePath("p/q/p")));
        }
    }
}

// A folder that cannot be read inside a copied tree fails with its error and leaves the
// folder's result partial; the rest is copied. Run under a user who may not read it.
TEST(FileOpIdentity, AnUnreadableFolderInACopiedTreeIsAnError)
{
    TestDir t;
    t.createFileWithContent("src/a", "a");
    t.createFileWithContent("src/locked/hidden", "h");
    t.createDir("dst");
    ::chmod(NativePath(t.path()).constData(), 0755);
    ::chmod(NativePath(t.filePath("dst")).constData(), 0777);
    ::chmod(NativePath(t.filePath("src/locked")).constData(), 0700);
    if (::geteuid() != 0 && ::access(NativePath(t.filePath("src/locked")).constData(), R_OK) == 0)
        GTEST_SKIP() << "this user can read every folder";
    const int rc = RunAsUser([&] {
        OpRun run(KRFO_COPY, {t.filePath("src")}, t.filePath("dst"));
        if (!run.go())
            return 10;
        if (run.op.GetResult(0) != frFolderPartial)
            return 11;
        if (run.ui.errors.size() != 1 || run.ui.errors[0].first != ERROR_ACCESS_DENIED
            || !run.ui.errors[0].second.contains(t.filePath("src/locked")))
            return 12;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(t.readFile("dst/src/a"), "a");
    EXPECT_FALSE(Exists(t.filePath("dst/src/locked/hidden")));
}

// A folder the user may list but not enter holds nothing a copy can reach: each such folder is
// named with its error and none is made in the target, so every folder made there can be entered.
TEST(FileOpIdentity, ACopyNamesEachFolderItCannotEnterAndMakesNoneOfThem)
{
    TestDir t;
    t.createFileWithContent("src/a", "a");
    t.createFileWithContent("src/shut/f", "f");
    t.createFileWithContent("src/shut/inner/g", "g");
    t.createDir("src/shutEmpty");
    t.createFileWithContent("src/open/c", "c");
    t.createFileWithContent("listonly/x", "x");
    t.createFileWithContent("locked/y", "y");
    t.createDir("dst");
    ::chmod(NativePath(t.path()).constData(), 0755);
    ::chmod(NativePath(t.filePath("dst")).constData(), 0777);
    for (const char* shut : {"src/shut", "src/shutEmpty", "listonly"})
        ::chmod(NativePath(t.filePath(shut)).constData(), 0644);
    ::chmod(NativePath(t.filePath("locked")).constData(), 0);
    if (::geteuid() != 0 && ::access(NativePath(t.filePath("src/shut")).constData(), X_OK) == 0)
        GTEST_SKIP() << "this user can enter every folder";
    const int rc = RunAsUser([&] {
        OpRun run(KRFO_COPY, {t.filePath("src"), t.filePath("listonly"), t.filePath("locked")}, t.filePath("dst"));
        if (!run.go())
            return 10;
        if (run.op.GetResult(0) != frFolderPartial || run.op.GetResult(1) != int(ERROR_ACCESS_DENIED)
            || run.op.GetResult(2) != int(ERROR_ACCESS_DENIED))
            return 11;
        const QStringList named = {t.filePath("src/shut"), t.filePath("src/shutEmpty"), t.filePath("listonly"), t.filePath("locked")};
        if (run.ui.errors.size() != size_t(named.size()))
            return 12;
        for (const QString& folder : named) {
            const bool told = std::any_of(run.ui.errors.begin(), run.ui.errors.end(), [&](const auto& e) {
                return e.first == ERROR_ACCESS_DENIED && e.second.contains(folder + "\n") && e.second.contains("Access is denied.");
            });
            if (!told)
                return 13;
        }
        QDirIterator it(t.filePath("dst"), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (::access(NativePath(it.next()).constData(), R_OK | X_OK) != 0)
                return 14;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(t.readFile("dst/src/a"), "a");
    EXPECT_EQ(t.readFile("dst/src/open/c"), "c");
    for (const char* none : {"dst/src/shut", "dst/src/shutEmpty", "dst/listonly", "dst/locked"})
        EXPECT_FALSE(Exists(t.filePath(none))) << none;
}

// Shredding a file overwrites it only when it may then be removed: another user's file in a
// sticky folder and the user's own files in a folder of mode 0555 stay as they were, each named.
TEST(FileOpIdentity, ShredLeavesWhatItMayNotRemoveAsItWas)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to own the files of two users";
    TestDir t;
    ::chmod(NativePath(t.path()).constData(), 0755);
    const QString sticky = t.createDir("sticky");
    ::chmod(NativePath(sticky).constData(), 01777);
    const QString others = t.createFileWithContent("sticky/others", "not yours");
    ::chmod(NativePath(others).constData(), 0666);
    const QString mine = t.filePath("sticky/mine");
    const QString ro = t.createDir("ro");
    QStringList own;
    for (int k = 1; k <= 5; ++k) {
        own << t.createFileWithContent(QStringLiteral("ro/f%1").arg(k), QByteArray("keep ") + QByteArray::number(k));
        ASSERT_EQ(::chown(NativePath(own.last()).constData(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chown(NativePath(ro).constData(), 65534, 65534), 0);
    ::chmod(NativePath(ro).constData(), 0555);
    const int rc = RunAsUser([&] {
        if (!CreateFileBytes(NativePath(mine), "mine"))
            return 9;
        OpRun run(KRFO_DELETE, QStringList{others, mine} + own, {}, fofShred);
        if (!run.go())
            return 10;
        if (run.op.GetResult(0) != int(ERROR_ACCESS_DENIED) || run.op.GetResult(1) != frDone)
            return 11;
        for (int k = 2; k < 7; ++k)
            if (run.op.GetResult(k) != int(ERROR_ACCESS_DENIED))
                return 12;
        if (run.ui.errors.size() != 6)
            return 13;
        const QStringList refused = QStringList{others} + own;
        for (size_t k = 0; k < run.ui.errors.size(); ++k)
            if (run.ui.errors[k].second != QStringLiteral("\"%1\"\nAccess is denied.").arg(refused[qsizetype(k)]))
                return 14;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(t.readFile("sticky/others"), "not yours");
    EXPECT_FALSE(Exists(mine));
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(t.readFile(QStringLiteral("ro/f%1").arg(k)), QByteArray("keep ") + QByteArray::number(k));
    EXPECT_EQ(QDir(ro).entryList(QDir::Files).size(), 5); // no file left under another name
    EXPECT_EQ(QDir(sticky).entryList(QDir::Files), QStringList{"others"});
}

// A file system mounted inside a folder that is deleted, shredded or sent to the trash is
// another file system: it stays mounted where it is, with everything on it, and one message
// names it. The delete and the shred take the rest; the trash takes nothing of a folder that
// holds it, nor the mount point itself; a copy's Replace Folder does not empty it.
TEST(FileOpIdentity, DeleteShredAndTrashStopAtAMountPoint)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a tmpfs";
    TestDir t;
    HomeTrashScope scope(t.filePath("data"));
    auto devOf = [](const QString& path) {
        struct stat st {};
        ::lstat(NativePath(path).constData(), &st);
        return st.st_dev;
    };
    const struct {
        const char* name;
        quint8 flags;
    } cases[] = {{"delete", 0}, {"shred", fofShred}, {"trash", fofRecycle}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString top = t.filePath(c.name);
        t.createFileWithContent(QString(c.name) + "/a", "a");
        t.createFileWithContent(QString(c.name) + "/sub/b", "b");
        const QString mp = t.createDir(QString(c.name) + "/sub/mnt");
        const TmpfsMount mnt(QStringLiteral("size=1m"), mp);
        ASSERT_TRUE(mnt.isMounted()) << mnt.skipReason().toStdString();
        ASSERT_TRUE(CreateFileBytes(NativePath(mp + "/p"), "p"));
        // A file bind-mounted over another is a mount point too.
        const QString over = t.createFileWithContent(QString(c.name) + "/over", "under");
        const QString shown = t.createFileWithContent(QString(c.name) + "-shown", "shown");
        const BindMount bind(shown, over);
        ASSERT_TRUE(bind.mounted);

        if (c.flags == 0) {
            // Replace Folder never empties a folder that holds a mount to make room.
            t.createFileWithContent("incoming/sub/new", "new");
            OpRun replace(KRFO_COPY, {t.filePath("incoming/sub")}, top);
            replace.ui.answer = feOverwriteNewer;
            ASSERT_TRUE(replace.go());
            EXPECT_EQ(replace.op.GetResult(0), int(ERROR_BUSY));
            EXPECT_EQ(t.readFile(QString(c.name) + "/sub/b"), "b");
            EXPECT_FALSE(Exists(top + "/sub/new"));
            ASSERT_EQ(replace.ui.errors.size(), 1u);
            EXPECT_TRUE(replace.ui.errors[0].second.contains(top + "/sub")) << replace.ui.errors[0].second.toStdString();
        }

        OpRun run(KRFO_DELETE, {top}, {}, c.flags);
        ASSERT_TRUE(run.go());
        EXPECT_NE(devOf(mp), devOf(top)); // still mounted there
        EXPECT_EQ(t.readFile(QString(c.name) + "/sub/mnt/p"), "p");
        EXPECT_EQ(t.readFile(QString(c.name) + "-shown"), "shown");
        ASSERT_EQ(run.ui.errors.size(), 1u);
        const QString& text = run.ui.errors[0].second;
        EXPECT_TRUE(text.contains(mp)) << text.toStdString();
        EXPECT_TRUE(text.contains("mount point", Qt::CaseInsensitive)) << text.toStdString();
        if (c.flags & fofRecycle) {
            EXPECT_GT(run.op.GetResult(0), 0);
            EXPECT_EQ(t.readFile(QString(c.name) + "/a"), "a"); // left whole
            EXPECT_EQ(t.readFile(QString(c.name) + "/sub/b"), "b");
            EXPECT_TRUE(QDir(t.filePath("data/Trash/files")).isEmpty());
        } else {
            EXPECT_EQ(run.op.GetResult(0), frFolderPartial);
            EXPECT_FALSE(Exists(top + "/a"));
            EXPECT_FALSE(Exists(top + "/sub/b"));
            EXPECT_TRUE(text.contains(over)) << text.toStdString();
            EXPECT_EQ(QDir(top).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList({"over", "sub"}));
        }

        // The mount point itself, chosen: nothing on it is touched.
        OpRun itself(KRFO_DELETE, {mp, over}, {}, c.flags);
        ASSERT_TRUE(itself.go());
        EXPECT_LE(itself.op.GetResult(0), 0 + int((c.flags & fofRecycle) ? ERROR_BUSY : 0));
        EXPECT_EQ(t.readFile(QString(c.name) + "/sub/mnt/p"), "p");
        EXPECT_EQ(t.readFile(QString(c.name) + "-shown"), "shown");
        ASSERT_EQ(itself.ui.errors.size(), 1u);
        EXPECT_TRUE(itself.ui.errors[0].second.contains(mp)) << itself.ui.errors[0].second.toStdString();
        EXPECT_TRUE(itself.ui.errors[0].second.contains(over)) << itself.ui.errors[0].second.toStdString();
    }
}

// The named temporary of a writer that was killed is removed by the next operation that writes
// into its folder.
TEST(FileOpIdentity, TheNextOperationInAFolderRemovesADeadWritersTemporary)
{
    TestDir t;
    const QString big = t.createFile("big", qint64(16) << 20);
    const QString small = t.createFileWithContent("small", "s");
    t.createDir("dst");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SetUnnamedTemporaries(false);
        CopyFile(big, t.filePath("dst/big"), cmFailIfExists, [](quint64, quint64) {
            ::kill(::getpid(), SIGKILL);
            return true;
        });
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    ASSERT_EQ(QDir(t.filePath("dst")).entryList(QDir::Files | QDir::Hidden).size(), 1);
    OpRun run(KRFO_COPY, {small}, t.filePath("dst"));
    ASSERT_TRUE(run.go());
    EXPECT_EQ(run.op.GetResult(0), frDone);
    EXPECT_EQ(QDir(t.filePath("dst")).entryList(QDir::Files | QDir::Hidden), QStringList{"small"});
}

// Small files copied side by side still give their labels, progress and results in the order of
// the folder's scan, with every byte in place.
TEST(FileOpIdentity, SmallFilesCopiedSideBySideKeepTheOrderOfAOneByOneCopy)
{
    struct OrderUI : RecordingUI {
        QStringList labels;
        std::vector<quint64> done;
        void UpdateFileLabels(TKRFileOperation*, const QString& src, const QString&, int) override { labels << src; }
        void UpdateProgressBar(TKRFileOperation*, quint64 d, quint64) override { done.push_back(d); }
    };
    TestDir t;
    for (int d = 0; d < 3; ++d)
        for (int f = 0; f < 150; ++f)
            t.createFileWithContent(QStringLiteral("src/d%1/f%2").arg(d).arg(f), QByteArray::number(d * 1000 + f).repeated(f + 1));
    t.createFile("src/d1/big", 1 << 20); // copied on its own between the small ones
    t.createDir("dst");
    OrderUI ui;
    TKRFileOperation op(nullptr, {}, &ui);
    ASSERT_TRUE(CopyTree(op, t));
    EXPECT_EQ(op.GetResult(0), frDone);
    EXPECT_TRUE(ui.errors.empty());
    const TKRFileWorkItem& wi = *op.WorkItems[0];
    QStringList files;
    for (qsizetype j = 0; j < wi.Contents.size(); ++j)
        if (!wi.ContentIsFolder[size_t(j)])
            files << wi.Contents[j];
    EXPECT_EQ(ui.labels, files);
    EXPECT_TRUE(std::is_sorted(ui.done.begin(), ui.done.end()));
    ASSERT_FALSE(ui.done.empty());
    EXPECT_EQ(ui.done.back(), op.TotalBytes);
    for (const QString& f : files)
        EXPECT_EQ(t.readFile("dst/" + f.mid(t.path().size() + 1)), t.readFile(f.mid(t.path().size() + 1))) << f.toStdString();
}

// A file of the side-by-side copy that fails (here: replaced after the scan) is asked about in
// its place: after the labels of the files before it, before those of the files after it.
TEST(FileOpIdentity, AFailureAmongSmallFilesCopiedSideBySideComesInItsPlace)
{
    struct EventUI : RecordingUI {
        TestDir* dir = nullptr;
        QStringList events;
        QString victim;
        void UpdateFileLabels(TKRFileOperation*, const QString& src, const QString&, int) override
        {
            events << src;
            if (victim.isEmpty()) {
                // A file of the folder copied second, whose batch has not begun yet; the new file
                // is made beside it first, so that it cannot take over the freed inode number.
                victim = src.contains("/d0/") ? "d1/f050" : "d0/f050";
                const QString other = dir->createFileWithContent("src/other", "another file");
                EXPECT_EQ(::rename(NativePath(other).constData(), NativePath(dir->filePath("src/" + victim)).constData()), 0);
            }
        }
        void ShowError(TKRFileOperation* op, DWORD code, const QString& text) override
        {
            events << QStringLiteral("error %1").arg(code);
            RecordingUI::ShowError(op, code, text);
        }
        bool AskContinue(TKRFileOperation*, const QString& path) override
        {
            events << QStringLiteral("continue? ") + path;
            return true;
        }
    };
    TestDir t;
    for (int d = 0; d < 2; ++d)
        for (int f = 0; f < 100; ++f)
            t.createFileWithContent(QStringLiteral("src/d%1/f%2").arg(d).arg(f, 3, 10, QLatin1Char('0')), QByteArray(4096, char('a' + f % 26)));
    t.createDir("dst");
    EventUI ui;
    ui.dir = &t;
    TKRFileOperation op(nullptr, {}, &ui);
    ASSERT_TRUE(CopyTree(op, t));
    QStringList expected;
    const TKRFileWorkItem& wi = *op.WorkItems[0];
    for (qsizetype j = 0; j < wi.Contents.size(); ++j) {
        if (wi.ContentIsFolder[size_t(j)])
            continue;
        expected << wi.Contents[j];
        if (wi.Contents[j].endsWith(ui.victim))
            expected << QStringLiteral("error %1").arg(ERROR_ENTRY_CHANGED) << QStringLiteral("continue? ") + wi.Contents[j];
    }
    ASSERT_FALSE(ui.victim.isEmpty());
    EXPECT_EQ(ui.events, expected);
    EXPECT_FALSE(QFileInfo::exists(t.filePath("dst/src/" + ui.victim)));
    EXPECT_EQ(t.readFile("dst/src/" + ui.victim.left(3) + "f051"), QByteArray(4096, char('a' + 51 % 26)));
}

// Cancel while small files are copied side by side: the target holds exactly the files the
// operation reported, each whole, and no temporary, with unnamed and with named temporaries.
TEST(FileOpIdentity, CancelAmongSmallFilesCopiedSideBySideLeavesOnlyTheReportedFiles)
{
    struct CancelUI : RecordingUI {
        TKRFileOperation* op = nullptr;
        QStringList labels;
        void UpdateFileLabels(TKRFileOperation*, const QString& src, const QString&, int) override
        {
            labels << src;
            if (labels.size() == 20)
                op->SetAborted(true);
        }
    };
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporaries" : "named temporaries");
        SetUnnamedTemporaries(unnamed);
        TestDir t;
        for (int f = 0; f < 200; ++f)
            t.createFileWithContent(QStringLiteral("src/f%1").arg(f, 3, 10, QLatin1Char('0')), QByteArray::number(f).repeated(8000));
        t.createDir("dst");
        CancelUI ui;
        TKRFileOperation op(nullptr, {}, &ui);
        ui.op = &op;
        ASSERT_TRUE(CopyTree(op, t));
        EXPECT_NE(op.GetResult(0), frDone);
        QStringList reported;
        for (const QString& l : ui.labels)
            reported << QFileInfo(l).fileName();
        reported.sort();
        ASSERT_EQ(reported.size(), 20);
        EXPECT_EQ(QDir(t.filePath("dst/src")).entryList(QDir::Files | QDir::Hidden, QDir::Name), reported);
        for (const QString& name : reported)
            EXPECT_EQ(t.readFile("dst/src/" + name), t.readFile("src/" + name)) << name.toStdString();
    }
    SetUnnamedTemporaries(true);
}
