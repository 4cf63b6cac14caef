#include "operations/RenameRuleFile.h"
#include "operations/Rename.h"
#include "platform/NameCodec.h"
#include "DroppedUid.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

// Macros are saved, replaced under a name in another letter case (the old header's spelling
// stays), read back into the same rules, and deleted; the file keeps CR LF lines.
TEST(RenameRuleFile, MacrosRoundTripThroughTheFile)
{
    TestDir t;
    const QString path = t.filePath("advrename.save");
    TKRRuleFile f;
    f.Load(path); // missing: an empty file, no notice
    EXPECT_TRUE(f.Lines.isEmpty());
    EXPECT_TRUE(f.Notice.isEmpty());
    f.StoreMacro("Photos", {"cas;lower;ext", "num;1;1;3;first;name"});
    f.StoreMacro("Other", {"ext;md"});
    f.StoreMacro("PHOTOS", {"ins;x;last;name"});
    ASSERT_EQ(f.Save(path), ERROR_SUCCESS);
    EXPECT_EQ(t.readFile("advrename.save"), "[Photos]\r\nins;x;last;name\r\n[Other]\r\next;md\r\n");

    TKRRuleFile g;
    g.Load(path);
    EXPECT_TRUE(g.Notice.isEmpty());
    EXPECT_EQ(g.MacroNames(), QStringList({"Photos", "Other"}));
    EXPECT_TRUE(g.HasMacro("other"));
    const QStringList lines = g.ReadMacroSection("photos");
    ASSERT_EQ(lines, QStringList{"ins;x;last;name"});
    EXPECT_EQ(RenameActionFromLine(lines[0])->GetText(false), lines[0]);
    g.DeleteMacroSection("Photos");
    EXPECT_EQ(g.Lines, QStringList({"[Other]", "ext;md"}));
}

// Lines that are no rules are named in the notice, and only the rule lines of a macro load as
// rules; a file that is no text offers no macros and says so.
TEST(RenameRuleFile, MalformedFilesGiveDefaultsAndANotice)
{
    TestDir t;
    t.createFileWithContent("a.save", "[Mixed]\r\nabc;def\r\n\r\ncas;upper;name\r\ncas;upper\r\n[Next]\r\next;md\r\n");
    TKRRuleFile f;
    f.Load(t.filePath("a.save"));
    EXPECT_TRUE(f.Notice.contains("2: abc;def")) << f.Notice.toStdString();
    EXPECT_TRUE(f.Notice.contains("5: cas;upper")) << f.Notice.toStdString();
    QStringList bad;
    EXPECT_EQ(f.ReadMacroSection("Mixed", &bad), QStringList({"abc;def", "cas;upper;name", "cas;upper"}));
    EXPECT_EQ(bad, QStringList({"abc;def", "cas;upper"}));
    EXPECT_FALSE(RenameActionFromLine("abc;def"));

    t.createFileWithContent("b.save", QByteArray("[x]\r\n\0\0\x01junk", 11));
    TKRRuleFile g;
    g.Load(t.filePath("b.save"));
    EXPECT_TRUE(g.MacroNames().isEmpty());
    EXPECT_TRUE(g.Notice.contains("not a text file")) << g.Notice.toStdString();

    // A file with a byte-order mark is written back in its encoding.
    t.createFileWithContent("c.save", QByteArray("\xFF\xFE[\0A\0]\0\r\0\n\0", 12));
    TKRRuleFile h;
    h.Load(t.filePath("c.save"));
    EXPECT_EQ(h.MacroNames(), QStringList{"A"});
    h.StoreMacro("A", {"ext;"});
    ASSERT_EQ(h.Save(t.filePath("c.save")), ERROR_SUCCESS);
    EXPECT_EQ(t.readFile("c.save"), QByteArray("\xFF\xFE[\0A\0]\0\r\0\n\0e\0x\0t\0;\0\r\0\n\0", 24));
}

// The rule file lives in the program folder while that may be written; a user who may not
// write it keeps the file in the user-data folder, reading the program folder's copy until then.
TEST(RenameRuleFile, AReadOnlyProgramFolderSendsTheFileToTheUserData)
{
    TestDir t;
    const QString program = t.createDir("program"), user = t.createDir("user");
    t.createFileWithContent("program/advrename.save", "[Shipped]\r\next;txt\r\n");
    ::chmod(platform::EncodeName(t.path()).constData(), 0755);
    ::chmod(platform::EncodeName(program).constData(), 0555);
    ::chmod(platform::EncodeName(user).constData(), 0777);
    const TKRRuleFilePaths writable = RuleFilePaths(user, program);
    EXPECT_EQ(writable.Write, user + "/advrename.save"); // a writable folder keeps its own file
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as a user who cannot write the program folder";
    const int rc = RunAsUser([&] {
        TKRRuleFilePaths p = RuleFilePaths(program, user);
        if (p.Write != user + "/advrename.save" || p.Read != program + "/advrename.save")
            return 10;
        TKRRuleFile f;
        f.Load(p.Read);
        if (f.MacroNames() != QStringList{"Shipped"})
            return 11;
        f.StoreMacro("Mine", {"cas;lower;name"});
        if (f.Save(p.Write) != ERROR_SUCCESS)
            return 12;
        p = RuleFilePaths(program, user);
        return p.Read == user + "/advrename.save" ? 0 : 13;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(t.readFile("user/advrename.save"), "[Shipped]\r\next;txt\r\n[Mine]\r\ncas;lower;name\r\n");
    EXPECT_EQ(t.readFile("program/advrename.save"), "[Shipped]\r\next;txt\r\n");
}
