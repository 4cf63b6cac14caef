#include "operations/FileOperation.h"
#include "platform/FileOps.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace KRFileSys;

namespace {

// Merges an existing folder, cancels any other conflict, and records errors.
struct MergingUI : TKRFileOpUI {
    std::vector<DWORD> errors;
    int folderConflicts = 0;
    unsigned AskFileExists(TKRFileOperation*, const QString&, const QString&, bool isFolder, unsigned) override
    {
        folderConflicts += isFolder;
        return isFolder ? unsigned(feOverwrite) : unsigned(feCancel);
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
