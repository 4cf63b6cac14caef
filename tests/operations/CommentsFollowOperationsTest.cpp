#include "operations/FileOpCommands.h"
#include "operations/FileOperation.h"
#include "panels/Description.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Gives a conflicting copy a new name; nothing else is asked in these runs.
struct RenamingUI : TKRFileOpUI {
    unsigned AskFileExists(TKRFileOperation*, const QString&, const QString&, bool, unsigned) override { return feRename; }
    int ConfirmAttrDelete(TKRFileOperation*, const QString&, DWORD) override { return dcCancel; }
    bool AskNewName(TKRFileOperation*, QString& name) override
    {
        name = QStringLiteral("b (2)");
        return true;
    }
    void ShowError(TKRFileOperation*, DWORD, const QString&) override {}
    bool AskContinue(TKRFileOperation*, const QString&) override { return true; }
};

QByteArray dat(const char* text)
{
    QByteArray out("\xFF\xFE", 2);
    for (const char* p = text; *p; ++p)
        out.append(*p).append('\0');
    return out;
}

void run(TKRFileOpType type, const QStringList& sources, const QString& dest, quint8 flags = 0)
{
    RenamingUI ui;
    TKRFileOperation op(nullptr, {}, &ui);
    op.OperationType = type;
    op.SourceList = sources;
    op.DestFolder = dest;
    op.Flags = flags;
    op.Start();
    ASSERT_TRUE(op.WaitForWorker(60000));
    CarryDescriptions(op);
}

} // namespace

// Comments go where the engine took the files: a copy (one under a new name beside a file that
// keeps its own comment), a move and a permanent delete.
TEST(CommentsFollowOperations, CopyMoveAndDelete)
{
    TestDir t;
    for (const char* f : {"src/a", "src/b", "src/c", "src/d", "dst/b"})
        t.createFileWithContent(f, "x");
    t.createFileWithContent("src/descript.dat", dat("a=A\r\nb=B\r\nc=C\r\nd=D\r\n"));
    t.createFileWithContent("dst/descript.dat", dat("b=the target's own\r\n"));
    const QString s = t.filePath("src"), d = t.filePath("dst");

    run(KRFO_COPY, {s + "/a", s + "/b"}, d);
    EXPECT_TRUE(t.readFile("dst/b (2)").size());
    EXPECT_EQ(DescriptionOf(d, "a"), "A");
    EXPECT_EQ(DescriptionOf(d, "b (2)"), "B");
    EXPECT_EQ(DescriptionOf(d, "b"), "the target's own");
    EXPECT_EQ(DescriptionOf(s, "a"), "A");

    run(KRFO_MOVE, {s + "/c"}, d);
    EXPECT_EQ(DescriptionOf(d, "c"), "C");
    EXPECT_EQ(DescriptionOf(s, "c"), "");

    run(KRFO_DELETE, {s + "/d"}, {});
    EXPECT_FALSE(t.readFile("src/d").size());
    EXPECT_EQ(DescriptionOf(s, "d"), "");
    EXPECT_EQ(DescriptionOf(s, "b"), "B");
}
