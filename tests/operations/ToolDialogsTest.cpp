#include "operations/Checksum.h"
#include "operations/KRFileSplitter.h"
#include "operations/formChecksum.h"
#include "operations/formCleanup.h"
#include "operations/formCompareFolder.h"
#include "operations/formFileJoin.h"
#include "operations/formFileSplit.h"
#include "shell/Common.h"
#include "shell/KRShellUtils.h"
#include "shell/KRLabel.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QFile>
#include <QHeaderView>
#include <QProgressBar>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <gtest/gtest.h>

TEST(ToolDialogs, SplitSizeProposalAndPieceCount)
{
    constexpr std::uint64_t MB = 1048576;
    const struct {
        std::uint64_t size;
        const char* proposed;
        std::uint64_t pieces; // with the proposed size
    } cases[] = {
        {1474559, "720 KB", 2}, {1474560, "1440 KB", 1}, {5 * MB - 1, "1440 KB", 4}, {5 * MB, "5 MB", 1},
        {20 * MB, "10 MB", 2},  {50 * MB, "20 MB", 3},   {100 * MB, "50 MB", 2},     {300 * MB, "100 MB", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProposeSplitSize(c.size), QString::fromLatin1(c.proposed)) << c.size;
        TfFileSplit dlg;
        dlg.FilePath = QStringLiteral("/x/file.bin");
        dlg.FileSize = c.size;
        dlg.Prepare();
        EXPECT_EQ(dlg.cbSplitSize->currentText(), QString::fromLatin1(c.proposed));
        EXPECT_TRUE(dlg.lSplitCount->text().endsWith(u' ' + QString::number(c.pieces))) << c.size;
        // A size text that is no number leaves the count as it was.
        const QString before = dlg.lSplitCount->text();
        dlg.cbSplitSize->setEditText(QStringLiteral("many"));
        EXPECT_EQ(dlg.lSplitCount->text(), before);
    }
    // The destination comes from the folder-tree picker, started at the field's folder.
    QStringList asked;
    SetFolderTreePicker([&](const QString& start, const QString& caption) {
        asked << start << caption;
        return QStringLiteral("/chosen");
    });
    TfFileSplit dlg;
    dlg.ePath->setText(QStringLiteral("/start"));
    dlg.bBrowse->click();
    SetFolderTreePicker(nullptr);
    EXPECT_EQ(asked, QStringList({"/start", "Split File - Select a destination"}));
    EXPECT_EQ(dlg.ePath->text(), "/chosen");
}

// The join list a single choice stands for, and the name proposed for the result: never a
// path that leads out of the pane's folder, whatever the pieces' info file or header says.
TEST(ToolDialogs, JoinListAndProposedName)
{
    TestDir dir;
    for (const char* n : {"x.001", "x.002", "x.003", "x.005", "y.001", "z.001"})
        dir.createFileWithContent(QString::fromLatin1(n), "data");
    dir.createFileWithContent("x.crc", "filename=../../etc/evil\r\nsize=12\r\ncrc32=0\r\n");
    dir.createFileWithContent("z.crc", "filename=..\r\n");
    dir.createFileWithContent("y.002", "more");
    const QString x1 = dir.filePath("x.001"), x2 = dir.filePath("x.002"), x3 = dir.filePath("x.003");
    EXPECT_EQ(FillJoinList({dir.filePath("x.crc")}), (QStringList{x1, x2, x3}));
    EXPECT_EQ(FillJoinList({x2}), (QStringList{x1, x2, x3}));
    EXPECT_EQ(FillJoinList({x3, x1}), (QStringList{x3, x1}));
    EXPECT_EQ(FillJoinList({dir.filePath("x.005")}), (QStringList{x1, x2, x3, dir.filePath("x.005")}));

    EXPECT_EQ(ProposeJoinName(x1), QStringLiteral("evil"));
    EXPECT_EQ(ProposeJoinName(dir.filePath("z.001")), QStringLiteral("z"));
    dir.createFileWithContent("h.001", "report.doc  1048576/DATA");
    EXPECT_EQ(ProposeJoinName(dir.filePath("h.001")), QStringLiteral("report.doc"));
    dir.createFileWithContent("k.001", ".. 5/DATA");
    EXPECT_EQ(ProposeJoinName(dir.filePath("k.001")), QStringLiteral("k"));
    EXPECT_EQ(ProposeJoinName(dir.filePath("y.002")), QStringLiteral("y"));

    TfFileJoin dlg;
    dlg.SetFiles({dir.filePath("x.crc")});
    EXPECT_EQ(dlg.Files(), (QStringList{x1, x2, x3}));
    EXPECT_EQ(dlg.lSizeInfo->text(), QStringLiteral("12 bytes"));
}

// The checksum window of a selection writes a check file md5sum reads, with names relative to
// the folder; closing it while it works returns at once.
TEST(ToolDialogs, ChecksumWindowWritesTheCheckFile)
{
    TestDir dir;
    const QStringList files = {dir.createFileWithContent("a.txt", "abc"), dir.createFileWithContent("sub/b c", "")};
    TfChecksum dlg;
    dlg.Start(dir.path(), files, qckMD5);
    ASSERT_TRUE(WaitUntil([&] { return !dlg.Running(); }));
    EXPECT_EQ(dlg.CheckFileContent(), "900150983cd24fb0d6963f7d28e17f72  a.txt\nd41d8cd98f00b204e9800998ecf8427e  sub/b c\n");
    EXPECT_EQ(dlg.lvFiles->topLevelItemCount(), 2);

    TfChecksum one;
    one.Start(dir.path(), {files.first()}, qckCRC32);
    ASSERT_TRUE(WaitUntil([&] { return !one.Running(); }));
    EXPECT_EQ(one.eChecksum->text(), QStringLiteral("352441C2"));
    EXPECT_TRUE(one.btnCopy->isEnabled());
    TfChecksum missing;
    missing.Start(dir.path(), {dir.filePath("gone")}, qckSHA1);
    ASSERT_TRUE(WaitUntil([&] { return !missing.Running(); }));
    EXPECT_EQ(missing.eChecksum->text(), QStringLiteral("Error"));
    EXPECT_FALSE(missing.btnCopy->isEnabled());
}

// The report is written where asked and opened with the desktop's application for it.
TEST(ToolDialogs, CompareWindowSavesAndOpensTheReport)
{
    TestDir l, r, out;
    l.createFileWithContent("<b>.txt", "1");
    r.createFileWithContent("only right", "1");
    QList<QUrl> opened;
    const quaneShell::OpenUrlHook old = quaneShell::SetOpenUrlHook([&](const QUrl& u) {
        opened << u;
        return true;
    });
    TfCompareFolder dlg;
    dlg.SetFolders(l.path() + "/", r.path());
    dlg.btnOkClick();
    ASSERT_TRUE(WaitUntil([&] { return !dlg.Running(); }));
    EXPECT_EQ(dlg.Rows().size(), 2u);
    EXPECT_TRUE(dlg.btnSave->isEnabled());
    EXPECT_EQ(dlg.lvList->topLevelItemCount(), 2);
    const QString report = out.filePath("compare result.html");
    EXPECT_TRUE(dlg.SaveReport(report));
    quaneShell::SetOpenUrlHook(old);
    EXPECT_TRUE(out.readFile("compare result.html").contains("&lt;b&gt;.txt"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toLocalFile(), report);
}

namespace {
// A file of holes: reading it through takes long, keeping the disk free.
void makeSparse(const QString& path, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(size));
}
} // namespace

// The compare window: the name columns share the width on a resize; Stop during a long content
// compare keeps the rows so far, and closing during a run closes at once.
TEST(ToolDialogs, CompareWindowFitsItsColumnsAndStops)
{
    TestDir l, r;
    for (TestDir* d : {&l, &r}) {
        d->createFileWithContent("a", "same");
        makeSparse(d->filePath("big"), qint64(64) << 30);
    }
    TfCompareFolder dlg;
    dlg.SetFolders(l.path(), r.path());
    dlg.show();
    dlg.lvList->setColumnWidth(2, 10);
    dlg.resize(700, 400);
    ASSERT_TRUE(WaitUntil([&] { return dlg.lvList->columnWidth(2) == 80; }));
    const int half = (dlg.lvList->viewport()->width() - 80 - 30) / 2;
    EXPECT_EQ(dlg.lvList->columnWidth(1), half);
    EXPECT_EQ(dlg.lvList->columnWidth(3), half);
    dlg.lvList->setColumnWidth(2, 120);
    dlg.resize(900, 400);
    ASSERT_TRUE(WaitUntil([&] { return dlg.lvList->columnWidth(1) == (dlg.lvList->viewport()->width() - 150) / 2; }));
    EXPECT_EQ(dlg.lvList->columnWidth(2), 120);

    dlg.btnOkClick();
    EXPECT_TRUE(dlg.btnStop->isVisible());
    EXPECT_FALSE(dlg.btnOk->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return dlg.ProgressBar->value() >= 50; })); // "a" paired, "big" under way
    dlg.btnStop->click();
    ASSERT_TRUE(WaitUntil([&] { return !dlg.Running(); }));
    ASSERT_EQ(dlg.Rows().size(), 1u);
    EXPECT_EQ(dlg.Rows()[0].Left, "/a");
    EXPECT_EQ(dlg.lvList->topLevelItemCount(), 1);
    EXPECT_TRUE(dlg.btnOk->isVisible());
    EXPECT_FALSE(dlg.btnStop->isVisible());

    dlg.btnOkClick();
    ASSERT_TRUE(WaitUntil([&] { return dlg.ProgressBar->value() >= 50; }));
    dlg.btnCancel->click();
    EXPECT_TRUE(dlg.isVisible() || !dlg.Running());
    ASSERT_TRUE(WaitUntil([&] { return !dlg.isVisible(); }));
    EXPECT_FALSE(dlg.Running());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

namespace {
// How many of this process's descriptors are open on path.
int openDescriptors(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    return OpenDescriptors([&](const QByteArray& target) { return target == native; });
}

// The ids of this process's threads that Qt started for a function (QThread::create).
QSet<QString> functionThreads()
{
    QSet<QString> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "QThread")
            out.insert(id);
    }
    return out;
}
} // namespace

// Closing the checksum window while a big file is hashed returns at once, and the worker
// lets go of the file after its block.
TEST(ToolDialogs, ClosingTheChecksumWindowStopsTheWorker)
{
    TestDir t;
    const QString big = t.filePath("big");
    makeSparse(big, qint64(64) << 30);
    const QSet<QString> before = functionThreads();
    TfChecksum dlg;
    dlg.Start(t.path(), {big}, qckMD5);
    dlg.show();
    ASSERT_TRUE(WaitUntil([&] { return openDescriptors(big) > 0; }));
    ASSERT_FALSE(functionThreads().subtract(before).isEmpty()) << "the worker is not seen";
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.Running());
    EXPECT_TRUE(WaitUntil([&] { return openDescriptors(big) == 0; }));
    // And the worker ends: a thread still on its way out when the process ends leaves what the
    // crypto library keeps for it, which the leak check at exit then reports.
    EXPECT_TRUE(WaitUntil([&] { return functionThreads().subtract(before).isEmpty(); }));
}
