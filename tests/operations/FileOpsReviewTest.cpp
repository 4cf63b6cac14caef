#include "operations/FileOperation.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KRFileSys;

namespace {

// Merges an existing folder, answers a file conflict with fileAnswer, and records errors.
struct MergingUI : TKRFileOpUI {
    std::vector<DWORD> errors;
    int folderConflicts = 0, fileConflicts = 0;
    unsigned fileAnswer = feCancel;
    unsigned lastDisabled = 0;
    unsigned AskFileExists(TKRFileOperation*, const QString&, const QString&, bool isFolder, unsigned disabled) override
    {
        (isFolder ? folderConflicts : fileConflicts) += 1;
        lastDisabled = disabled;
        return isFolder ? unsigned(feOverwrite) : fileAnswer;
    }
    int ConfirmAttrDelete(TKRFileOperation*, const QString&, DWORD) override { return dcCancel; }
    bool AskNewName(TKRFileOperation*, QString&) override { return false; }
    void ShowError(TKRFileOperation*, DWORD code, const QString&) override { errors.push_back(code); }
    bool AskContinue(TKRFileOperation*, const QString&) override { return true; }
};

} // namespace

// A source folder named with a trailing separator is copied into the target folder of its own
// name, its files inside it, never beside it under joined names.
TEST(FileOpsReview, AFolderNamedWithATrailingSlashKeepsItsFilesInside)
{
    for (const TKRFileOpType type : {KRFO_COPY, KRFO_MOVE}) {
        SCOPED_TRACE(type == KRFO_COPY ? "copy" : "move");
        TestDir t;
        t.createFileWithContent("src/dir/a", "one");
        t.createFileWithContent("src/dir/sub/b", "two");
        t.createDir("dst");
        t.createDir("dst/dir"); // an existing target: its contents are merged file by file
        MergingUI ui;
        TKRFileOperation op(nullptr, {}, &ui);
        op.OperationType = type;
        op.SourceList = {t.filePath("src/dir") + QLatin1Char('/')};
        op.DestFolder = t.filePath("dst");
        op.Start();
        ASSERT_TRUE(op.WaitForWorker(60000));
        EXPECT_EQ(op.GetResult(0), frDone);
        EXPECT_EQ(ui.folderConflicts, 1);
        EXPECT_TRUE(ui.errors.empty());
        EXPECT_EQ(t.readFile("dst/dir/a"), "one");
        EXPECT_EQ(t.readFile("dst/dir/sub/b"), "two");
        EXPECT_EQ(QDir(t.filePath("dst")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"dir"});
    }
}

// A name that is not valid UTF-8 is copied and moved under its exact bytes, in a folder and
// as a source of its own, and never taken for a sibling whose valid name reads alike.
TEST(FileOpsReview, ANameThatIsNotUtf8IsCopiedUnderItsExactBytes)
{
    for (const TKRFileOpType type : {KRFO_COPY, KRFO_MOVE}) {
        SCOPED_TRACE(type == KRFO_COPY ? "copy" : "move");
        TestDir t;
        t.createFileWithContent("src/dir/ok", "fine");
        const QByteArray srcRoot = NativePath(t.filePath("src/"));
        const QByteArray folder = srcRoot + "dir/";
        // In the folder: "caf\xE9" and its look-alike "caf\xEF\xBF\xBD"; beside it: a folder
        // "dir\xFF" that holds one more such name.
        const QByteArray names[] = {"dir/caf\xe9", "dir/caf\xef\xbf\xbd", "dir\xff/in\xfe"};
        ASSERT_EQ(::mkdir((srcRoot + "dir\xff").constData(), 0755), 0);
        for (const QByteArray& n : names) {
            const QByteArray p = srcRoot + n;
            const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, n.constData(), size_t(n.size())), n.size());
            ::close(fd);
        }
        t.createDir("dst/dir"); // merged file by file, also by the move
        MergingUI ui;
        TKRFileOperation op(nullptr, {}, &ui);
        op.OperationType = type;
        op.SourceList = {t.filePath("src/dir"), platform::DecodeName(srcRoot + "dir\xff")};
        op.DestFolder = t.filePath("dst");
        op.Start();
        ASSERT_TRUE(op.WaitForWorker(60000));
        EXPECT_EQ(op.GetResult(0), frDone);
        EXPECT_EQ(op.GetResult(1), frDone);
        EXPECT_EQ(ui.fileConflicts, 0); // nothing was copied twice
        EXPECT_TRUE(ui.errors.empty());
        EXPECT_EQ(t.readFile("dst/dir/ok"), "fine");
        const QByteArray dstRoot = NativePath(t.filePath("dst/"));
        for (const QByteArray& n : names) {
            const int fd = ::open((dstRoot + n).constData(), O_RDONLY);
            ASSERT_GE(fd, 0) << n.toHex().constData();
            char buf[64];
            const ssize_t got = ::read(fd, buf, sizeof buf);
            ::close(fd);
            EXPECT_EQ(QByteArray(buf, int(got)), n);
            struct stat st;
            EXPECT_EQ(::lstat((srcRoot + n).constData(), &st) == 0, type == KRFO_COPY) << n.toHex().constData();
        }
    }
}

// A link copied or moved over the very file it points to would leave only a link to itself:
// Overwrite is not offered there, and a remembered Overwrite skips the entry.
TEST(FileOpsReview, ALinkNeverReplacesTheFileItPointsTo)
{
    for (const TKRFileOpType type : {KRFO_COPY, KRFO_MOVE}) {
        SCOPED_TRACE(type == KRFO_COPY ? "copy" : "move");
        TestDir t;
        const QString real = t.createFileWithContent("dst/x", "only copy");
        t.createSymlink("src/x", real);
        MergingUI ui;
        ui.fileAnswer = feOverwrite | feApplyToAll;
        TKRFileOperation op(nullptr, {}, &ui);
        op.OperationType = type;
        op.SourceList = {t.filePath("src/x")};
        op.DestFolder = t.filePath("dst");
        op.Start();
        ASSERT_TRUE(op.WaitForWorker(60000));
        EXPECT_EQ(op.GetResult(0), frSkipped);
        ASSERT_EQ(ui.fileConflicts, 1);
        EXPECT_TRUE(ui.lastDisabled & feOverwrite);
        EXPECT_TRUE(ui.lastDisabled & feOverwriteNewer);
        EXPECT_FALSE(QFileInfo(real).isSymLink());
        EXPECT_EQ(t.readFile("dst/x"), "only copy");
    }
}

// Merging into a target whose subfolder is a link (or a file): the subfolder cannot be made,
// and its contents are not written through that link into a folder outside the target.
TEST(FileOpsReview, ContentsOfASubfolderThatCannotBeMadeStayOutOfALinkInItsPlace)
{
    for (const TKRFileOpType type : {KRFO_COPY, KRFO_MOVE}) {
        SCOPED_TRACE(type == KRFO_COPY ? "copy" : "move");
        TestDir t;
        t.createFileWithContent("src/dir/sub/f", "new");
        t.createFileWithContent("src/dir/g", "also");
        t.createDir("elsewhere");
        t.createSymlink("dst/dir/sub", t.filePath("elsewhere"));
        MergingUI ui;
        TKRFileOperation op(nullptr, {}, &ui);
        op.OperationType = type;
        op.SourceList = {t.filePath("src/dir")};
        op.DestFolder = t.filePath("dst");
        op.Start();
        ASSERT_TRUE(op.WaitForWorker(60000));
        EXPECT_EQ(op.GetResult(0), frFolderPartial);
        EXPECT_FALSE(Exists(t.filePath("elsewhere/f")));
        EXPECT_EQ(t.readFile("src/dir/sub/f"), "new");
        EXPECT_EQ(t.readFile("dst/dir/g"), "also");
        EXPECT_FALSE(ui.errors.empty());
    }
}
