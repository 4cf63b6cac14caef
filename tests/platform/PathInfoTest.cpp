// The questions the program asks of a user's path, on names that are not valid UTF-8 too.
#include "platform/NameCodec.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A path below the folder made of raw bytes.
QString bytesPath(const TestDir& t, const QByteArray& rel) { return platform::DecodeName(platform::EncodeName(t.path()) + '/' + rel); }

} // namespace

// Each kind of entry, under a plain name and under one whose bytes are not UTF-8 (Qt's classes
// would ask about another name there).
TEST(PathInfo, KindsAndIdentityOfEachEntryByItsBytes)
{
    for (const QByteArray& n : {QByteArray("name"), QByteArray("caf\xE9"), QByteArray("bad\xFF\xFE")}) {
        SCOPED_TRACE(n.toStdString());
        TestDir t;
        const QByteArray base = platform::EncodeName(t.path()) + '/';
        ASSERT_EQ(::mkdir(base + "dir-" + n, 0755), 0);
        const int fd = ::open(base + "file-" + n, O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_EQ(::symlink("dir-" + n, base + "linkdir-" + n), 0);
        ASSERT_EQ(::symlink("gone-" + n, base + "dangling-" + n), 0);
        const struct {
            QByteArray name;
            bool entry, exists, folder, file;
        } cases[] = {
            {"dir-", true, true, true, false},
            {"file-", true, true, false, true},
            {"linkdir-", true, true, true, false},
            {"dangling-", true, false, false, false},
            {"missing-", false, false, false, false},
        };
        for (const auto& c : cases) {
            const QString p = bytesPath(t, c.name + n);
            SCOPED_TRACE(c.name.toStdString());
            EXPECT_EQ(platform::EntryExists(p), c.entry);
            EXPECT_EQ(platform::PathExists(p), c.exists);
            EXPECT_EQ(platform::IsFolder(p), c.folder);
            EXPECT_EQ(platform::IsEnterableFolder(p), c.folder);
            EXPECT_EQ(platform::IsFile(p), c.file);
            EXPECT_EQ(platform::IdentityOfPath(p).has_value(), c.exists);
        }
        // A link is the folder it leads to, and itself when not followed.
        EXPECT_EQ(platform::IdentityOfPath(bytesPath(t, "linkdir-" + n)), platform::IdentityOfPath(bytesPath(t, "dir-" + n)));
        EXPECT_EQ(platform::IdentityOfPath(bytesPath(t, "linkdir-" + n), false)->Type, mode_t(S_IFLNK));
    }
    EXPECT_FALSE(platform::EntryExists(QString()));
    EXPECT_FALSE(platform::IsFolder(QString()));
}

// One folder reader for every list of sub-folders: links to folders count, files and dangling
// links do not, dot names only when asked; the walk below a folder never follows a link.
TEST(PathInfo, SubfoldersAndTheWalkBelowAFolder)
{
    TestDir t;
    const QByteArray base = platform::EncodeName(t.path()) + "/top/";
    for (const QByteArray& d : {QByteArray(""), QByteArray("Beta"), QByteArray("alpha"), QByteArray("caf\xE9"),
                                QByteArray("caf\xE9/inner"), QByteArray(".hidden"), QByteArray("alpha/deep")})
        ASSERT_EQ(::mkdir(base + d, 0755), 0) << d.toStdString();
    ASSERT_EQ(::close(::open(base + "file", O_WRONLY | O_CREAT, 0644)), 0);
    ASSERT_EQ(::symlink("alpha", base + "link"), 0);
    ASSERT_EQ(::symlink("nowhere", base + "dangling"), 0);
    const QString top = platform::DecodeName(base.chopped(1));
    const QString cafe = platform::DecodeName(base + "caf\xE9");

    bool read = false;
    EXPECT_EQ(platform::Subfolders(top, false, &read), QStringList({"alpha", "Beta", platform::LastComponent(cafe), "link"}));
    EXPECT_TRUE(read);
    EXPECT_EQ(platform::Subfolders(top, true), QStringList({".hidden", "alpha", "Beta", platform::LastComponent(cafe), "link"}));
    EXPECT_TRUE(platform::HasSubfolders(cafe, false));
    EXPECT_FALSE(platform::HasSubfolders(platform::JoinPath(cafe, "inner"), true));
    EXPECT_TRUE(platform::Subfolders(platform::JoinPath(top, "missing"), true, &read).isEmpty());
    EXPECT_FALSE(read);

    QStringList below = platform::FoldersBelow(top, 100);
    below.sort();
    QStringList want = {".hidden", "Beta", "alpha", "alpha/deep", platform::LastComponent(cafe),
                        platform::LastComponent(cafe) + "/inner"};
    for (QString& w : want)
        w = platform::JoinPath(top, w);
    want.sort();
    EXPECT_EQ(below, want); // "link" is not walked into
    EXPECT_EQ(platform::FoldersBelow(top, 2).size(), 2);
}
