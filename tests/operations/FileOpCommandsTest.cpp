/*
 * Tests the helpers around a file operation without running the engine: which sources count as
 * done, which lines go to the tree cache, how an external copy program is called and what its list
 * file contains. The operation in the first test is never started; its lists and results are
 * filled in by hand. The other tests pass plain paths and check the returned values or the bytes
 * written.
 */
#include "operations/FileOpCommands.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(FileOpCommands, DoneItemsAndTreeCacheLines)
{
    // The file and the folder exist on disk while the other four paths do not, which lets the tree
    // lines depend on what is still there.
    TestDir t;
    const QString keptFile = t.createFile("file", 1);
    const QString keptDir = t.createDir("dir");
    TKRFileOperation op(nullptr, {}, nullptr);
    // SourceList, DestList and Results belong together by index. For example, index 3 is
    // "renamed", with the target "/dst/new name" and the result frRenamed.
    op.SourceList = {keptFile, keptDir, t.filePath("moved"), t.filePath("renamed"), t.filePath("skipped"), t.filePath("failed")};
    op.DestList = {"", "", "", "/dst/new name", "", ""};
    op.Results = {frDone, frOverwritten, frFolderReplaced, frRenamed, frSkipped, int(ERROR_ACCESS_DENIED)};
    QStringList done, tree;
    CollectDoneItems(op, done, tree);
    // The first four results count as done; the skipped item and the one with an error code are
    // left out.
    EXPECT_EQ(done, QStringList({keptFile, keptDir, t.filePath("moved"), t.filePath("renamed")}));
    // A file that is still there is no tree entry; a folder or a gone source is.
    EXPECT_EQ(tree, QStringList({keptDir, t.filePath("moved"), t.filePath("renamed") + "=new name"}));
}

TEST(FileOpCommands, ExternalCopyProgramsGetTheirArgumentsAsAList)
{
    TestDir t;
    const QString tera = t.createFile("TeraCopy/TeraCopy.exe", 1);
    EXPECT_EQ(ExternalCopyProgram(true, tera), tera);
    EXPECT_TRUE(ExternalCopyProgram(false, tera).isEmpty());
    EXPECT_TRUE(ExternalCopyProgram(true, t.filePath("missing")).isEmpty()); // the engine copies
    // The destination holds spaces, a semicolon and $HOME, which must arrive unchanged as plain
    // text. TeraCopy gets it as an argument of its own, KillCopy gets one argument that holds both
    // paths, and rsync is not a known program.
    struct Case { QString program; bool move; QStringList args; bool deleteList; bool known; } cases[] = {
        {"/opt/TeraCopy/teracopy", false, {"Copy", "*/tmp/KV1.tmp", "/my dest; rm -rf $HOME"}, true, true},
        {"/opt/TeraCopy/teracopy", true, {"Move", "*/tmp/KV1.tmp", "/my dest; rm -rf $HOME"}, true, true},
        {"/usr/bin/KillCopy", true, {"//tmp/KV1.tmp//my dest; rm -rf $HOME/ -m"}, false, true},
        {"/usr/bin/rsync", false, {}, false, false},
    };
    for (const Case& c : cases) {
        TKRExternalCopy call;
        EXPECT_EQ(BuildExternalCopy(c.program, "/tmp/KV1.tmp", "/my dest; rm -rf $HOME", c.move, call), c.known);
        if (!c.known)
            continue;
        EXPECT_EQ(call.Arguments, c.args) << c.program.toStdString();
        EXPECT_EQ(call.DeleteListAtExit, c.deleteList);
    }
}

TEST(FileOpCommands, CopyListFileIsUtf16WithAByteOrderMark)
{
    const QString file = WriteCopyListFile({"/a/ü", "/b"});
    ASSERT_FALSE(file.isEmpty());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    // Removed before the checks below, so a failing one leaves no file behind.
    QFile::remove(file);
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith("KV"));
    // The length is given because the data contains zero bytes. It adds up as 2 for the mark, 12
    // for "/a/ü" with its line end and 8 for "/b" with its own, 22 in all.
    EXPECT_EQ(bytes, QByteArray("\xFF\xFE/\0a\0/\0\xFC\0\r\0\n\0/\0b\0\r\0\n\0", 22));
    // The list has one path per line, so a name with a line break would read as two; no file name
    // is returned for it.
    EXPECT_TRUE(WriteCopyListFile({"/a\nb"}).isEmpty());
}
