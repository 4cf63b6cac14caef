#include "panels/Description.h"

#include "controls/KRFileList.h"
#include "platform/NameCodec.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The UTF-16LE bytes of "descript.dat" lines, with the byte-order mark and CR LF.
QByteArray datFile(const QStringList& lines)
{
    QByteArray out("\xFF\xFE", 2);
    for (const QString& l : lines)
        for (const QChar c : l + QStringLiteral("\r\n")) {
            out.append(char(c.unicode() & 0xFF));
            out.append(char(c.unicode() >> 8));
        }
    return out;
}

QStringList datLines(const TestDir& t, const QString& folder = QString())
{
    const QByteArray raw = t.readFile(folder.isEmpty() ? QStringLiteral("descript.dat") : folder + QStringLiteral("/descript.dat"));
    if (raw.isEmpty())
        return {};
    EXPECT_TRUE(raw.startsWith("\xFF\xFE"));
    QString text;
    for (qsizetype i = 2; i + 1 < raw.size(); i += 2)
        text.append(QChar(char16_t(uchar(raw[i]) | (uchar(raw[i + 1]) << 8))));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    text.chop(2);
    return text.split(QStringLiteral("\r\n"));
}

QString comment(const TKRFileList& list, const QString& name)
{
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items(i)->GetFileName() == name)
            return list.Items(i)->Description;
    return QStringLiteral("<no item>");
}

} // namespace

TEST(Descriptions, LoadReadsBothFilesAndTheProgramsOwnWins)
{
    TestDir t;
    t.createFileWithContent("descript.dat", datFile({"both.txt=from dat", "Case.txt=exact", "both.txt=second line"}));
    t.createFileWithContent("descript.ion", "\"with blank.txt\" notes\r\nplain.txt several words here\r\nboth.txt from ion\r\n\r\nlonely\r\n");
    TKRFileList list;
    for (const char* name : {"both.txt", "with blank.txt", "plain.txt", "case.txt", "Case.txt", "lonely", "none.txt"})
        list.AddFile(QString::fromUtf8(name), 0, 0, 0);
    list.AddItem(QStringLiteral("sub"), QString(), 0, 0, FILE_ATTRIBUTE_DIRECTORY);
    ASSERT_EQ(LoadDescriptions(t.path(), &list, true), ERROR_SUCCESS);
    EXPECT_EQ(comment(list, "both.txt"), "from dat");
    EXPECT_EQ(comment(list, "with blank.txt"), "notes");
    EXPECT_EQ(comment(list, "plain.txt"), "several words here");
    EXPECT_EQ(comment(list, "Case.txt"), "exact");
    EXPECT_EQ(comment(list, "case.txt"), ""); // names differ by case on this file system
    EXPECT_EQ(comment(list, "lonely"), "");
    EXPECT_EQ(comment(list, "none.txt"), "");

    TKRFileList noIon;
    noIon.AddFile(QStringLiteral("plain.txt"), 0, 0, 0);
    ASSERT_EQ(LoadDescriptions(t.path(), &noIon, false), ERROR_SUCCESS);
    EXPECT_EQ(comment(noIon, "plain.txt"), "");
}

// Saving keeps the comments of files this listing does not show, writes nothing half for a
// comment or name that would break a line, and removes the file with the last comment.
TEST(Descriptions, SaveKeepsUnlistedLinesAndRefusesLineBreaks)
{
    TestDir t;
    t.createFileWithContent("descript.dat", datFile({".hidden=kept", "a=old"}));
    TKRFileList list;
    TKRFileItem* a = list.AddFile(QStringLiteral("a"), 0, 0, 0);
    TKRFileItem* b = list.AddFile(QStringLiteral("b"), 0, 0, 0);
    TKRFileItem* eq = list.AddFile(QStringLiteral("x=y"), 0, 0, 0);
    a->SetDescription(QStringLiteral("new"));
    b->SetDescription(QStringLiteral("one\r\nc=injected"));
    eq->SetDescription(QStringLiteral("lost"));
    QStringList leftOut;
    ASSERT_EQ(SaveDescriptions(t.path(), &list, &leftOut), ERROR_SUCCESS);
    EXPECT_EQ(datLines(t), QStringList({"a=new", ".hidden=kept"}));
    EXPECT_EQ(leftOut, QStringList({"b", "x=y"}));

    TKRFileList hiddenToo;
    hiddenToo.AddFile(QStringLiteral("a"), 0, 0, 0);
    hiddenToo.AddFile(QStringLiteral(".hidden"), 0, 0, 0);
    ASSERT_EQ(SaveDescriptions(t.path(), &hiddenToo), ERROR_SUCCESS);
    EXPECT_FALSE(t.readFile("descript.dat").size()) << "no comment left: no file";
}

// Comments follow their files through a rename (a swap included), a copy, a move and a delete,
// and a name that is not valid UTF-8 keeps its comment.
TEST(Descriptions, CommentsFollowRenameCopyMoveAndDelete)
{
    TestDir t;
    const QString odd = platform::DecodeName(QByteArray("caf\xE9"));
    t.createDir("src");
    t.createDir("dst");
    t.createFileWithContent("src/descript.dat",
                            datFile({"a=A", "b=B", "c=C", "d=D", odd + "=odd", "stale=line of a file that is gone"}));
    t.createFileWithContent("dst/descript.dat", datFile({"d=old D", "keep=K"}));
    const QString s = t.filePath("src"), d = t.filePath("dst");

    // A swap, a rename onto the name of a stale line, a name with a line break (its line goes).
    ASSERT_EQ(RenameDescriptions({s + "/a", s + "/b", s + "/c", s + "/" + odd}, {s + "/b", s + "/a", s + "/stale", s + "/new\nname"}),
              ERROR_SUCCESS);
    EXPECT_EQ(datLines(t, "src"), QStringList({"b=A", "a=B", "stale=C", "d=D"}));
    EXPECT_EQ(RenameDescriptions({s + "/a"}, {}), ERROR_SUCCESS); // lists of unequal length: nothing
    EXPECT_EQ(datLines(t, "src"), QStringList({"b=A", "a=B", "stale=C", "d=D"}));

    // Copy keeps the source's line and replaces the target's; a copy made under a new name
    // takes the line under that name.
    ASSERT_EQ(CopyDescriptions({s + "/d", s + "/b"}, d, false, {QString(), "b (2)"}), ERROR_SUCCESS);
    EXPECT_EQ(datLines(t, "src"), QStringList({"b=A", "a=B", "stale=C", "d=D"}));
    EXPECT_EQ(datLines(t, "dst"), QStringList({"d=D", "keep=K", "b (2)=A"}));

    // Move takes the line along.
    ASSERT_EQ(CopyDescriptions({s + "/a"}, d, true), ERROR_SUCCESS);
    EXPECT_EQ(datLines(t, "src"), QStringList({"b=A", "stale=C", "d=D"}));
    EXPECT_EQ(DescriptionOf(d, "a"), "B");

    // Delete, with paths of two folders in one list.
    ASSERT_EQ(DeleteDescriptions({s + "/b", d + "/keep", s + "/stale", s + "/d"}), ERROR_SUCCESS);
    EXPECT_TRUE(t.readFile("src/descript.dat").isEmpty()) << "the last comment went with the file";
    EXPECT_EQ(datLines(t, "dst"), QStringList({"d=D", "b (2)=A", "a=B"}));

    // The odd name round-trips through the file.
    t.createFileWithContent("src/descript.dat", datFile({odd + "=odd"}));
    ASSERT_EQ(RenameDescriptions({s + "/" + odd}, {s + "/" + odd + "2"}), ERROR_SUCCESS);
    EXPECT_EQ(DescriptionOf(s, odd + "2"), "odd");
}
