#include "platform/FileOps.h"
#include "TestSupport.h"
#include "TmpfsMount.h"
#include "DroppedUid.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KRFileSys;

namespace {

QStringList entriesOf(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A progress routine that cancels once `after` bytes went through.
TKRCopyProgress cancelAfter(quint64 after)
{
    return [after](quint64, quint64 done) { return done < after; };
}

} // namespace

TEST(FileOps, CopyKeepsContentModeAndTimesOnThisAndAnotherFileSystem)
{
    TestDir t;
    TmpfsMount other(QStringLiteral("size=32m"));
    const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    // Sizes around the copy chunk and the fallback buffer: empty, tiny, several chunks.
    for (qint64 size : {qint64(0), qint64(1), qint64(9 << 20) + 17}) {
        const QString src = t.createFile(QStringLiteral("src-%1").arg(size), size, when);
        ::chmod(QFile::encodeName(src).constData(), 0640);
        QStringList targets = {t.filePath(QStringLiteral("dst-%1").arg(size))};
        if (other.isMounted())
            targets << other.path() + QStringLiteral("/dst-%1").arg(size);
        for (const QString& dst : targets) {
            quint64 last = 0;
            ASSERT_EQ(CopyFile(src, dst, cmFailIfExists, [&](quint64, quint64 d) { last = d; return true; }), ERROR_SUCCESS) << dst.toStdString();
            EXPECT_EQ(readAll(dst), readAll(src)) << dst.toStdString();
            EXPECT_EQ(last, quint64(size)) << dst.toStdString();
            TKRStat s, d;
            ASSERT_EQ(GetStat(src, s), ERROR_SUCCESS);
            ASSERT_EQ(GetStat(dst, d), ERROR_SUCCESS);
            EXPECT_EQ(d.Mode & 07777, mode_t(0640)) << dst.toStdString();
            EXPECT_EQ(d.MTimeSec, s.MTimeSec) << dst.toStdString();
            EXPECT_EQ(d.MTimeNsec, s.MTimeNsec) << dst.toStdString();
        }
    }
    if (!other.isMounted())
        GTEST_SKIP() << "second file system: " << other.skipReason().toStdString();
}

TEST(FileOps, ExistingTargetIsReportedAndNeverTouched)
{
    TestDir t;
    const QString src = t.createFileWithContent("a", "new");
    const QString dst = t.createFileWithContent("b", "old");
    t.createDir("dir");
    t.createFileWithContent("dir2/x", "x");
    EXPECT_EQ(CopyFile(src, dst, cmFailIfExists, {}), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(MoveFile(src, dst, cmFailIfExists, {}), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(RenameNoReplace(src, dst), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(RenameNoReplace(t.filePath("dir2"), t.filePath("dir")), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(t.readFile("a"), "new");
    EXPECT_EQ(t.readFile("b"), "old");
    EXPECT_EQ(t.readFile("dir2/x"), "x");
}

TEST(FileOps, CancelledCopyLeavesNoPartialTargetAndKeepsAReplacedTarget)
{
    TestDir t;
    const QString src = t.createFile("big", qint64(40) << 20);
    // A new target is removed.
    EXPECT_EQ(CopyFile(src, t.filePath("new"), cmFailIfExists, cancelAfter(1)), DWORD(ERROR_REQUEST_ABORTED));
    EXPECT_FALSE(Exists(t.filePath("new")));
    // A replaced target keeps its old content and no temporary sibling is left.
    t.createFileWithContent("old", "old content");
    EXPECT_EQ(CopyFile(src, t.filePath("old"), cmReplace, cancelAfter(1)), DWORD(ERROR_REQUEST_ABORTED));
    EXPECT_EQ(t.readFile("old"), "old content");
    EXPECT_EQ(entriesOf(t.path()), QStringList({"big", "old"}));
    EXPECT_EQ(QFileInfo(src).size(), qint64(40) << 20);
    // And a complete replace swaps the content in.
    ASSERT_EQ(CopyFile(src, t.filePath("old"), cmReplace, {}), ERROR_SUCCESS);
    EXPECT_EQ(t.readFile("old"), t.readFile("big"));
    EXPECT_EQ(entriesOf(t.path()), QStringList({"big", "old"}));
}

TEST(FileOps, ResumeCompletesAShorterTargetAndKeepsItWhenCancelled)
{
    TestDir t;
    const QString src = t.createFile("src", qint64(20) << 20);
    const QByteArray whole = t.readFile("src");
    t.createFileWithContent("part", whole.left(5 << 20));
    EXPECT_EQ(CopyFile(src, t.filePath("part"), cmResume, cancelAfter((5 << 20) + 1)), DWORD(ERROR_REQUEST_ABORTED));
    EXPECT_GE(QFileInfo(t.filePath("part")).size(), qint64(5) << 20); // the user's partial file stays
    quint64 first = 0;
    ASSERT_EQ(CopyFile(src, t.filePath("part"), cmResume, [&](quint64, quint64 d) { if (!first) first = d; return true; }), ERROR_SUCCESS);
    EXPECT_EQ(t.readFile("part"), whole);
    EXPECT_GT(first, quint64(5) << 20); // it went on from the target's size
}

// A source written to while it is copied (cut, or rewritten in place at its size) gives no
// copy, new or over an old target, and the copy says why.
TEST(FileOps, ASourceChangedWhileCopiedGivesNoCopy)
{
    const struct { const char* name; std::function<bool(const QByteArray&)> change; } cases[] = {
        {"cut", [](const QByteArray& p) { return ::truncate(p.constData(), 1 << 20) == 0; }},
        {"rewritten", [](const QByteArray& p) {
             QFile f(QFile::decodeName(p));
             const struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
             return f.open(QIODevice::ReadWrite) && f.write("x", 1) == 1 && ::utimensat(AT_FDCWD, p.constData(), later, 0) == 0;
         }},
    };
    for (const auto& c : cases) {
        for (const TKRCopyMode mode : {cmFailIfExists, cmReplace}) {
            SCOPED_TRACE(std::string(c.name) + (mode == cmReplace ? " over a file" : ""));
            TestDir t;
            const QString src = t.createFile("src", qint64(4) << 20);
            if (mode == cmReplace)
                t.createFileWithContent("dst", "old");
            bool changed = false;
            EXPECT_EQ(CopyFile(src, t.filePath("dst"), mode, [&](quint64, quint64) {
                if (!changed)
                    changed = c.change(NativePath(src));
                return true;
            }), DWORD(ERROR_SOURCE_CHANGED));
            EXPECT_TRUE(changed);
            if (mode == cmReplace)
                EXPECT_EQ(t.readFile("dst"), "old");
            else
                EXPECT_FALSE(Exists(t.filePath("dst")));
            EXPECT_EQ(QDir(t.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), mode == cmReplace ? 2 : 1);
        }
    }
}

// A large copy may reserve its room up front; what it reserved past the length the copy reached
// (a source that shrank meanwhile, a cancelled resume) must not stay taken.
TEST(FileOps, ALargeCopyKeepsNoRoomPastTheLengthItReached)
{
    TestDir t;
    const qint64 size = qint64(40) << 20, cut = qint64(12) << 20;
    auto roomOf = [&](const QString& path) {
        struct stat st;
        return ::stat(NativePath(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : qint64(-1);
    };
    auto expectNoRoomPast = [&](const QString& path, qint64 length) {
        EXPECT_EQ(QFileInfo(path).size(), length) << path.toStdString();
        EXPECT_LE(roomOf(path), length + (qint64(1) << 20)) << path.toStdString();
    };

    // A resume whose source is cut to 12 MiB after the first chunk ends at the cut, as a
    // source that changed, with the user's file as long as it got.
    const QString src = t.createFile("shrinking", size);
    const QByteArray head = t.readFile("shrinking").left(cut);
    t.createFileWithContent("copy", head.left(1 << 20));
    bool shrunk = false;
    ASSERT_EQ(CopyFile(src, t.filePath("copy"), cmResume, [&](quint64, quint64) {
        if (!shrunk)
            shrunk = ::truncate(NativePath(src).constData(), cut) == 0;
        return true;
    }), DWORD(ERROR_SOURCE_CHANGED));
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(t.readFile("copy"), head);
    expectNoRoomPast(t.filePath("copy"), cut);

    // A resume cancelled after its first chunk leaves the user's partial file as long as it got.
    const QString whole = t.createFile("whole", size);
    t.createFileWithContent("part", t.readFile("whole").left(5 << 20));
    EXPECT_EQ(CopyFile(whole, t.filePath("part"), cmResume, cancelAfter(1)), DWORD(ERROR_REQUEST_ABORTED));
    const qint64 reached = QFileInfo(t.filePath("part")).size();
    EXPECT_GT(reached, qint64(5) << 20);
    EXPECT_LT(reached, size);
    expectNoRoomPast(t.filePath("part"), reached);
}

TEST(FileOps, LinksAndFifosAreCopiedAsWhatTheyAre)
{
    TestDir t;
    t.createFileWithContent("target", "data");
    t.createSymlink("link", "target");
    t.createSymlink("dangling", "nowhere");
    ASSERT_EQ(::mkfifo(QFile::encodeName(t.filePath("fifo")).constData(), 0600), 0);
    for (const char* name : {"link", "dangling"}) {
        const QString dst = t.filePath(QString::fromLatin1(name) + ".copy");
        ASSERT_EQ(CopyFile(t.filePath(name), dst, cmFailIfExists, {}), ERROR_SUCCESS) << name;
        EXPECT_EQ(QFileInfo(dst).symLinkTarget(), QFileInfo(t.filePath(name)).symLinkTarget()) << name;
        EXPECT_TRUE(QFileInfo(dst).isSymLink()) << name;
    }
    ASSERT_EQ(CopyFile(t.filePath("fifo"), t.filePath("fifo.copy"), cmFailIfExists, {}), ERROR_SUCCESS);
    TKRStat st;
    ASSERT_EQ(GetStat(t.filePath("fifo.copy"), st), ERROR_SUCCESS);
    EXPECT_TRUE(S_ISFIFO(st.Mode));
    // Replacing a link replaces the link itself, never the file it points to.
    t.createFileWithContent("other", "other");
    ASSERT_EQ(CopyFile(t.filePath("other"), t.filePath("link"), cmReplace, {}), ERROR_SUCCESS);
    EXPECT_EQ(t.readFile("target"), "data");
    EXPECT_FALSE(QFileInfo(t.filePath("link")).isSymLink());
}

TEST(FileOps, MoveAcrossFileSystemsRemovesTheSourceOnlyAfterACompleteCopy)
{
    TmpfsMount small(QStringLiteral("size=1m"));
    if (!small.isMounted())
        GTEST_SKIP() << small.skipReason().toStdString();
    TestDir t;
    const QString fits = t.createFile("fits", 100000);
    const QString big = t.createFile("big", 3 << 20);
    t.createFileWithContent("dir/inner", "x");

    ASSERT_EQ(MoveFile(fits, small.path() + "/fits", cmFailIfExists, {}), ERROR_SUCCESS);
    EXPECT_FALSE(Exists(fits));
    EXPECT_EQ(QFileInfo(small.path() + "/fits").size(), 100000);

    // The disk fills: the system's error, no partial target, the source as it was.
    EXPECT_EQ(MoveFile(big, small.path() + "/big", cmFailIfExists, {}), DWORD(ERROR_DISK_FULL));
    EXPECT_EQ(QFileInfo(big).size(), 3 << 20);
    EXPECT_FALSE(Exists(small.path() + "/big"));
    EXPECT_EQ(Win32ErrorText(ERROR_DISK_FULL), QStringLiteral("There is not enough space on the disk."));

    // A folder is not moved by copying here: the caller moves its contents.
    EXPECT_EQ(MoveFile(t.filePath("dir"), small.path() + "/dir", cmFailIfExists, {}), DWORD(ERROR_NOT_SAME_DEVICE));
    EXPECT_EQ(t.readFile("dir/inner"), "x");
}

TEST(FileOps, ReadOnlyFileSystemRefusesWrites)
{
    // Root passes every mode-bit check, so a read-only mount stands in for "no permission".
    TmpfsMount ro;
    if (!ro.isMounted())
        GTEST_SKIP() << ro.skipReason().toStdString();
    TestDir t;
    const QString src = t.createFileWithContent("a", "a");
    QFile::copy(src, ro.path() + "/kept");
    ASSERT_TRUE(ro.remountReadOnly());
    EXPECT_EQ(CopyFile(src, ro.path() + "/a", cmFailIfExists, {}), DWORD(ERROR_WRITE_PROTECT));
    EXPECT_EQ(MoveFile(ro.path() + "/kept", t.filePath("kept"), cmFailIfExists, {}), DWORD(ERROR_WRITE_PROTECT));
    EXPECT_EQ(readAll(ro.path() + "/kept"), "a");
    EXPECT_FALSE(Exists(t.filePath("kept"))); // the half-done move's copy was taken back
}

TEST(FileOps, IdentityAndAncestry)
{
    TestDir t;
    t.createFileWithContent("a/b/f", "f");
    t.createSymlink("toA", t.filePath("a"));
    ASSERT_EQ(::link(QFile::encodeName(t.filePath("a/b/f")).constData(), QFile::encodeName(t.filePath("hard")).constData()), 0);
    struct { QString x, y; bool same; } same[] = {
        {t.filePath("a/b/f"), t.filePath("hard"), true},
        {t.filePath("a/b/f"), t.filePath("a/b/../b/f"), true},
        {t.filePath("a"), t.filePath("toA"), false}, // the link is an entry of its own
        {t.filePath("a/b/f"), t.filePath("missing"), false},
    };
    for (const auto& c : same)
        EXPECT_EQ(SameFile(c.x, c.y), c.same) << c.x.toStdString() << " " << c.y.toStdString();
    struct { QString anc, path; bool is; } anc[] = {
        {t.filePath("a"), t.filePath("a/b"), true},
        {t.filePath("a"), t.filePath("a/b/new/deeper"), true},
        {t.filePath("a"), t.filePath("toA/b"), true}, // through a link to the same folder
        {t.filePath("a"), t.filePath("a"), false},
        {t.filePath("a/b"), t.filePath("a"), false},
        {t.filePath("a"), t.filePath("ab"), false},
    };
    for (const auto& c : anc)
        EXPECT_EQ(IsAncestorFolder(c.anc, c.path), c.is) << c.anc.toStdString() << " " << c.path.toStdString();
}

// A process killed in the middle of a copy or an overwrite leaves nothing that looks whole: no
// target name for a new file, the old content for an overwrite, and at most the named
// temporary of the fallback, which a later cleaning of the folder removes once its writer is
// gone (and never while it runs).
TEST(FileOps, AKilledCopyLeavesNoHalfFile)
{
    struct Case { const char* name; bool overwrite, unnamed; } cases[] = {
        {"new file", false, true},
        {"overwrite", true, true},
        {"new file, named temporary", false, false},
        {"overwrite, named temporary", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir t;
        const QString src = t.createFile("src", qint64(16) << 20);
        if (c.overwrite)
            t.createFileWithContent("dst", "old content");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SetUnnamedTemporaries(c.unnamed);
            CopyFile(src, t.filePath("dst"), c.overwrite ? cmReplace : cmFailIfExists, [](quint64 size, quint64 done) {
                if (done >= size / 4)
                    ::kill(::getpid(), SIGKILL);
                return true;
            });
            ::_exit(0); // not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        if (c.overwrite)
            EXPECT_EQ(t.readFile("dst"), "old content");
        else
            EXPECT_FALSE(Exists(t.filePath("dst")));
        QStringList expected = {"src"};
        if (c.overwrite)
            expected << "dst";
        QStringList left = entriesOf(t.path());
        const QString temp = QStringLiteral(".korv-tmp-%1-").arg(child);
        if (!c.unnamed) {
            ASSERT_EQ(left.size(), expected.size() + 1) << left.join(' ').toStdString();
            EXPECT_TRUE(left.first().startsWith(temp)) << left.join(' ').toStdString();
        }
        // A live writer's temporary (this process's, a running child's) stays.
        const pid_t sleeper = ::fork();
        ASSERT_GE(sleeper, 0);
        if (sleeper == 0) {
            ::pause();
            ::_exit(0);
        }
        const QString alive = t.createFileWithContent(QStringLiteral(".korv-tmp-%1-1").arg(sleeper), "busy");
        const QString mine = t.createFileWithContent(QStringLiteral(".korv-tmp-%1-2").arg(::getpid()), "busy");
        const int dir = OpenFolder(t.path());
        ASSERT_GE(dir, 0);
        RemoveStaleTemporaries(dir);
        ::close(dir);
        ::kill(sleeper, SIGKILL);
        ::waitpid(sleeper, nullptr, 0);
        expected << FileNameOf(alive) << FileNameOf(mine);
        left = entriesOf(t.path());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected);
    }
}

// Holes stay holes: a copy of a sparse file takes the space of its data, not of its length.
TEST(FileOps, ASparseFileStaysSparse)
{
    TestDir t;
    const QString src = t.filePath("sparse");
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(64) << 20));
        for (qint64 at : {qint64(0), qint64(40) << 20, (qint64(64) << 20) - 3}) {
            f.seek(at);
            f.write("data", at == (qint64(64) << 20) - 3 ? 3 : 4);
        }
    }
    struct stat s;
    ASSERT_EQ(::stat(NativePath(src).constData(), &s), 0);
    if (quint64(s.st_blocks) * 512 >= (quint64(1) << 20))
        GTEST_SKIP() << "this file system does not keep holes";
    for (TKRCopyMode mode : {cmFailIfExists, cmReplace}) {
        const QString dst = t.filePath(mode == cmReplace ? "replaced" : "copy");
        if (mode == cmReplace)
            t.createFileWithContent("replaced", "old");
        quint64 last = 0;
        ASSERT_EQ(CopyFile(src, dst, mode, [&](quint64, quint64 d) { last = d; return true; }), ERROR_SUCCESS);
        EXPECT_EQ(last, quint64(64) << 20);
        struct stat d;
        ASSERT_EQ(::stat(NativePath(dst).constData(), &d), 0);
        EXPECT_EQ(d.st_size, s.st_size);
        EXPECT_LT(quint64(d.st_blocks) * 512, quint64(1) << 20) << mode;
        EXPECT_TRUE(readAll(dst) == readAll(src));
    }
}

// A mount point is told by the kernel's own mark, so a bind mount within one file system counts as
// a tmpfs does; the mount table gives the type of what holds a path and the mount points at or
// below a folder.
TEST(FileOps, MountPointsAndTheMountTable)
{
    TestDir t;
    const QString mp = t.createDir("in/mnt");
    t.createFileWithContent("in/file", "f");
    const QString bound = t.createDir("in/bound");
    const QString from = t.createDir("from");
    t.createDir("plain/sub");
    const TmpfsMount mnt(QStringLiteral("size=1m"), mp);
    if (!mnt.isMounted())
        GTEST_SKIP() << mnt.skipReason().toStdString();
    ASSERT_EQ(::mount(NativePath(from).constData(), NativePath(bound).constData(), nullptr, MS_BIND, nullptr), 0);
    struct Unbind {
        QByteArray at;
        ~Unbind() { ::umount2(at.constData(), MNT_DETACH); }
    } unbind{NativePath(bound)};

    const int in = OpenFolder(t.filePath("in")), plain = OpenFolder(t.filePath("plain")), inside = OpenFolder(mp);
    ASSERT_GE(in, 0);
    EXPECT_TRUE(IsMountPointAt(in, "mnt"));
    EXPECT_TRUE(IsMountPointAt(in, "bound")); // same device as its parent
    EXPECT_FALSE(IsMountPointAt(in, "file"));
    EXPECT_FALSE(IsMountPointAt(plain, "sub"));
    EXPECT_EQ(MountType(mp), "tmpfs");
    EXPECT_EQ(MountPointWithin(inside), mp); // the folder itself counts
    EXPECT_TRUE(MountPointWithin(plain).isEmpty());
    const QString within = MountPointWithin(in);
    EXPECT_TRUE(within == mp || within == bound) << within.toStdString();
    EXPECT_EQ(MountPointOf(in, "mnt", mp, true), mp);
    const int top = OpenFolder(t.path());
    EXPECT_TRUE(MountPointOf(top, "plain", t.filePath("plain"), true).isEmpty());
    for (int fd : {in, plain, inside, top})
        ::close(fd);
}

// A folder is entered only with the right to search it; reading its names is not enough.
TEST(FileOps, EnteringAFolderNeedsTheRightToSearchIt)
{
    TestDir t;
    t.createDir("open");
    t.createDir("readonly");
    t.createDir("closed");
    t.createFileWithContent("file", "x");
    ::chmod(QFile::encodeName(t.filePath("open")).constData(), 0755);
    ::chmod(QFile::encodeName(t.filePath("readonly")).constData(), 0644);
    ::chmod(QFile::encodeName(t.filePath("closed")).constData(), 0700);
    ::chmod(QFile::encodeName(t.path()).constData(), 0755);
    const struct {
        const char* name;
        int err;
    } cases[] = {{"open", 0}, {"readonly", EACCES}, {"closed", EACCES}, {"missing", ENOENT}, {"file", ENOTDIR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = t.filePath(c.name);
        EXPECT_EQ(RunAsUser([&] { return EnterFolderError(path); }), c.err);
    }
}
