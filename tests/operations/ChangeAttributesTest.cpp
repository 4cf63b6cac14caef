#include "operations/ChangeAttributes.h"
#include "platform/NameCodec.h"
#include "DroppedUid.h"
#include "TestSupport.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct stat statOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(platform::EncodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

mode_t modeOf(const QString& path) { return statOf(path).st_mode & 07777; }

} // namespace

TEST(ChangeAttributes, ModeChangesAndTheirText)
{
    struct Case { mode_t from, to, other, otherAfter; const char* text; };
    const Case cases[] = {
        {0644, 0444, 0755, 0555, "r--r--r--"},  // read-only taken from the shown item: no write bits
        {0600, 0640, 0700, 0740, "rw-r-----"},  // one bit added
        {0755, 04755, 0700, 04700, "rwsr-xr-x"},
        {01777, 01770, 01707, 01700, "rwxrwx--T"},
        {0644, 0644, 0600, 0600, "rw-r--r--"},  // unchanged: nothing for other items either
    };
    for (const Case& c : cases) {
        const TKRAttrChange ch = ModeChange(c.from, c.to);
        EXPECT_EQ(ch.Apply(c.from), c.to);
        EXPECT_EQ(ch.Apply(c.other), c.otherAfter) << std::oct << c.from << " -> " << c.to;
        EXPECT_EQ(ModeText(c.to), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(WithReadOnly(0664, true), mode_t(0444));
    EXPECT_EQ(WithReadOnly(0444, false), mode_t(0644));
    EXPECT_TRUE(ModeIsReadOnly(0444, ::geteuid(), ::getegid()));
    EXPECT_FALSE(ModeIsReadOnly(0644, ::geteuid(), ::getegid()));
}

// A local date and time is stored with the offset of its own date: 1 June 2012 12:00 in a zone
// one hour east of UTC (two in summer) is 10:00 UTC, whatever the season is now.
TEST(ChangeAttributes, ALocalTimeUsesTheOffsetOfItsOwnDate)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    TKRAttrChange c;
    LocalTimeToChange(QDateTime(QDate(2012, 6, 1), QTime(12, 0)), 123456789, c);
    EXPECT_TRUE(c.SetTime);
    EXPECT_EQ(c.Sec, QDateTime(QDate(2012, 6, 1), QTime(10, 0), Qt::UTC).toSecsSinceEpoch());
    EXPECT_EQ(c.Nsec, 123456789);
    LocalTimeToChange(QDateTime(QDate(2012, 1, 1), QTime(12, 0)), 0, c);
    EXPECT_EQ(c.Sec, QDateTime(QDate(2012, 1, 1), QTime(11, 0), Qt::UTC).toSecsSinceEpoch());
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// On a tree: every file below gets the new mode bits and times to the nanosecond, folders keep
// theirs, a link is neither changed nor followed; a file that cannot be changed is reported and
// the others still change.
TEST(ChangeAttributes, ATreeChangesItsFilesAndReportsWhatFails)
{
    TestDir t;
    const QString outside = t.createFileWithContent("outside/secret", "s");
    t.createFileWithContent("tree/a", "a");
    t.createFileWithContent("tree/sub/b", "b");
    t.createFileWithContent("tree/sub/deeper/c", "c");
    t.createSymlink("tree/link", t.filePath("outside"));
    const QString tree = t.filePath("tree");
    for (const char* p : {"tree/a", "tree/sub/b", "tree/sub/deeper/c", "outside/secret"})
        ::chmod(platform::EncodeName(t.filePath(p)).constData(), 0644);
    ::chmod(platform::EncodeName(t.filePath("tree/sub")).constData(), 0755);

    TKRAttrChange change = ModeChange(0644, 0600);
    change.SetTime = true;
    change.Sec = 1338544800;
    change.Nsec = 987654321;
    std::vector<TKRAttrFailure> failures;
    EXPECT_TRUE(SetAttributesRecursive(tree, change, failures));
    EXPECT_TRUE(failures.empty());
    for (const char* p : {"tree/a", "tree/sub/b", "tree/sub/deeper/c"}) {
        const struct stat st = statOf(t.filePath(p));
        EXPECT_EQ(st.st_mode & 07777, mode_t(0600)) << p;
        EXPECT_EQ(st.st_mtim.tv_sec, 1338544800) << p;
        EXPECT_EQ(st.st_mtim.tv_nsec, 987654321) << p;
        EXPECT_EQ(st.st_atim.tv_nsec, 987654321) << p;
    }
    EXPECT_EQ(modeOf(t.filePath("tree/sub")), mode_t(0755));
    EXPECT_EQ(modeOf(outside), mode_t(0644));
    EXPECT_NE(statOf(outside).st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(statOf(t.filePath("tree/link")).st_mtim.tv_nsec, 987654321); // the link's own time
    EXPECT_EQ(CountFilesBelow(tree, 100), 4);
    EXPECT_EQ(CountFilesBelow(tree, 2), 2);

    // One file of another owner, as an ordinary user: it fails, the user's own files change.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another owner";
    t.createFileWithContent("mixed/mine1", "1");
    t.createFileWithContent("mixed/theirs", "2");
    t.createFileWithContent("mixed/mine2", "3");
    for (const char* p : {"", "/mixed"})
        ::chmod(platform::EncodeName(t.path() + QLatin1String(p)).constData(), 0777);
    for (const char* p : {"mixed/mine1", "mixed/mine2"})
        ::chown(platform::EncodeName(t.filePath(p)).constData(), 65534, 65534);
    const int rc = RunAsUser([&] {
        std::vector<TKRAttrFailure> f;
        if (SetAttributesRecursive(t.filePath("mixed"), ModeChange(0644, 0640), f))
            return 10;
        if (f.size() != 1 || f[0].Path != t.filePath("mixed/theirs") || f[0].Error == 0)
            return 11;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(modeOf(t.filePath("mixed/mine1")), mode_t(0640));
    EXPECT_EQ(modeOf(t.filePath("mixed/mine2")), mode_t(0640));
    EXPECT_EQ(modeOf(t.filePath("mixed/theirs")), mode_t(0644));
}
