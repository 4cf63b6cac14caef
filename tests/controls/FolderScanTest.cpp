/*
 * The tests build folder trees on disk, scan them with TKRFolderScan and compare the result as a
 * list of relative paths. Scan runs a complete scan and Scanned flattens its tree, so a missing,
 * extra or misplaced folder shows up as a plain difference between lists. The stop test calls
 * Start, Stop and TakeResult itself to catch a scan halfway. The mount test needs the right to
 * mount, and the last test covers the reader of exclusion lists.
 */
#include "controls/KRFolderScan.h"

#include "TestSupport.h"
#include "TmpfsMount.h"

#include "platform/NameCodec.h"

#include <QDir>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

// The scanned folders as relative paths in pre-order, an unreadable one marked with "!".
QStringList Scanned(const TKRTreeItems& items)
{
    QStringList out;
    if (!items.Root)
        return out;
    // The root's path has to end in a slash for the remainder to read "a/deep" and not "/a/deep".
    const QString top = items.Root->GetFullPath();
    // Begins after the root, so the scanned folder itself is not in the list.
    for (TKRTreeItem* n = items.GetNext(items.Root); n; n = items.GetNext(n))
        out << n->GetFullPath().mid(top.size()) + (n->Unreadable ? QStringLiteral("!") : QString());
    return out;
}

QStringList Scan(const QString& folder, const TKRScanOptions& options = {})
{
    TKRFolderScan scan;
    TKRTreeItems items;
    EXPECT_TRUE(scan.Run(folder, 0, folder, options, items));
    EXPECT_FALSE(scan.Stopped());
    return Scanned(items);
}

// Bind-mounts a folder onto another for one test (needs root).
class BindMount {
public:
    BindMount(const QString& from, const QString& onto) : FOnto(platform::EncodeName(onto))
    {
        // A failure is kept in FMounted without a report, so a test has to check it before relying
        // on the mount.
        FMounted = ::mount(platform::EncodeName(from).constData(), FOnto.constData(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount()
    {
        // Unmounts just what was mounted here; MNT_DETACH takes the mount out of the tree even if
        // it is still in use.
        if (FMounted)
            ::umount2(FOnto.constData(), MNT_DETACH);
    }
    bool FMounted = false;

private:
    QByteArray FOnto;
};

TEST(FolderScan, ListsFoldersSortedWithoutLinksHiddenOrExcluded)
{
    TestDir dir;
    for (const char* d : {"b/x", "a/deep/er/est", ".hidden/in", "skip/me", "C"})
        dir.createDir(QString::fromUtf8(d));
    dir.createFile(QStringLiteral("a/file.txt"), 10);
    dir.createSymlink(QStringLiteral("loop"), QStringLiteral("."));       // a loop
    dir.createSymlink(QStringLiteral("b/up"), dir.path());                // another way up
    ASSERT_TRUE(CreateFileBytes(platform::EncodeName(dir.path()) + "/bad\xff", QByteArray())); // a file, not listed
    // The byte 0xFF is not valid UTF-8, so the name is made from raw bytes; the scan gives it back
    // as the lone surrogate 0xDC00 + 0xFF = 0xDCFF.
    ASSERT_EQ(0, ::mkdir((platform::EncodeName(dir.path()) + "/n\xffme").constData(), 0755));

    TKRScanOptions options;
    options.Exclude.insert(dir.filePath(QStringLiteral("skip/me")));
    // Sorting ignores case, or "C" would come before "a". The excluded "skip/me" is left out while
    // its parent stays.
    EXPECT_EQ((QStringList{"a", "a/deep", "a/deep/er", "a/deep/er/est", "b", "b/x", "C", QStringLiteral("n") + QChar(0xDCFF) + "me", "skip"}),
              Scan(dir.path(), options));

    options.ShowHidden = true;
    // Depth counts from the scanned folder: "a/deep" is at level 2 and stays, "a/deep/er" is at
    // level 3 and goes.
    options.DepthLimit = 2;
    EXPECT_EQ((QStringList{".hidden", ".hidden/in", "a", "a/deep", "b", "b/x", "C", QStringLiteral("n") + QChar(0xDCFF) + "me", "skip"}),
              Scan(dir.path(), options));
}

TEST(FolderScan, UnreadableFolderIsMarkedAndTheScanGoesOn)
{
    TestDir dir;
    dir.createDir(QStringLiteral("closed/inside"));
    dir.createDir(QStringLiteral("open/inside"));
    ASSERT_EQ(0, ::chmod(platform::EncodeName(dir.filePath(QStringLiteral("closed"))).constData(), 0));
    // The top folder must be open to others, or the ordinary user could not even begin the scan.
    ASSERT_EQ(0, ::chmod(platform::EncodeName(dir.path()).constData(), 0755));
    QStringList result;
    {
        // Root may read a folder of mode 0, so the scan has to run without root's rights for the
        // folder to be unreadable.
        AsOrdinaryUser user;
        result = Scan(dir.path());
    }
    ::chmod(platform::EncodeName(dir.filePath(QStringLiteral("closed"))).constData(), 0755);
    EXPECT_EQ((QStringList{"closed!", "open", "open/inside"}), result);
}

TEST(FolderScan, OtherMountsAndBindMountsAreListedButNotEntered)
{
    TestDir dir;
    dir.createDir(QStringLiteral("tmp"));
    dir.createDir(QStringLiteral("a/b"));
    dir.createDir(QStringLiteral("bound"));
    TmpfsMount tmpfs;
    if (!tmpfs.isMounted())
        GTEST_SKIP() << tmpfs.skipReason().toStdString();
    // Something to find behind the mount: a scan that entered it would list "tmp/inside" as well.
    ASSERT_TRUE(QDir().mkpath(tmpfs.path() + QStringLiteral("/inside")));
    // Both mounts are declared after the folders they use, so they are undone before those folders
    // are removed.
    BindMount other(tmpfs.path(), dir.filePath(QStringLiteral("tmp")));
    // A bind mount of the scanned folder's own file system, leading back up: a loop on one device.
    BindMount loop(dir.path(), dir.filePath(QStringLiteral("bound")));
    ASSERT_TRUE(other.FMounted && loop.FMounted);
    EXPECT_EQ((QStringList{"a", "a/b", "bound", "tmp"}), Scan(dir.path()));
}

TEST(FolderScan, StopEndsTheScanWithWhatWasListed)
{
    TestDir dir;
    const QByteArray base = platform::EncodeName(dir.path());
    for (int i = 0; i < 40; ++i) {
        const QByteArray d = base + "/d" + QByteArray::number(i);
        ASSERT_EQ(0, ::mkdir(d.constData(), 0755));
        for (int j = 0; j < 40; ++j)
            ASSERT_EQ(0, ::mkdir((d + "/e" + QByteArray::number(j)).constData(), 0755));
    }
    TKRScanOptions options;
    // One thread and 1641 folders make it likely that Stop arrives before the scan has finished.
    options.Threads = 1;
    TKRFolderScan scan;
    ASSERT_TRUE(scan.Start(dir.path(), 0, dir.path(), options));
    scan.Stop();
    TKRTreeItems items;
    scan.TakeResult(items);
    EXPECT_TRUE(scan.IsDone());
    ASSERT_NE(nullptr, items.Root);
    EXPECT_LT(items.Count, 1 + 40 + 40 * 40);
    // Count includes the root, which Scanned leaves out. The two must agree even when the scan was
    // cut short.
    EXPECT_EQ(items.Count, 1 + Scanned(items).size());

    TKRFolderScan missing;
    EXPECT_FALSE(missing.Start(dir.filePath(QStringLiteral("nothing")), 0, QString(), options));
}

} // namespace

// An exclusion list: absolute paths only, cleaned, sorted, each once; in UTF-8 or in UTF-16
// with its byte-order mark.
TEST(FolderScan, ExclusionListsAreCleanedSortedAndUnique)
{
    TestDir dir;
    const QString text = QStringLiteral("/srv/b\r\n  /srv/a//x/ \nrelative/path\n/srv/b\n\n/srv/a/x\n/caf\u00e9\n");
    QByteArray utf16("\xFF\xFE");
    // Low byte first, as the mark FF FE announces: U+00E9 becomes E9 00.
    for (QChar c : text)
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    // "  /srv/a//x/ " is trimmed and cleaned to "/srv/a/x", the same as a later line, and "/srv/b"
    // also occurs twice; the relative path is dropped. Six filled lines leave three entries.
    const QStringList expected{QStringLiteral("/caf\u00e9"), QStringLiteral("/srv/a/x"), QStringLiteral("/srv/b")};
    EXPECT_EQ(expected, ReadTreeExcludes(dir.createFileWithContent(QStringLiteral("utf8.ini"), text.toUtf8())));
    EXPECT_EQ(expected, ReadTreeExcludes(dir.createFileWithContent(QStringLiteral("utf16.ini"), utf16)));
    EXPECT_TRUE(ReadTreeExcludes(dir.filePath(QStringLiteral("missing.ini"))).isEmpty());
}
