#include "operations/Rename.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "DroppedUid.h"
#include "TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace {

std::unique_ptr<TKRRenameAction> rule(const char* line)
{
    auto a = RenameActionFromLine(QString::fromUtf8(line));
    EXPECT_TRUE(a) << line;
    return a;
}

// The names in a folder with their contents.
std::map<QString, QByteArray> folderContents(const QString& folder)
{
    std::map<QString, QByteArray> out;
    for (const QByteArray& name : FolderNameBytes(platform::EncodeName(folder)))
        out[platform::DecodeName(name)] = ReadFileBytes(platform::EncodeName(folder) + '/' + name);
    return out;
}

} // namespace

TEST(RenameRules, SplitNameAndExtension)
{
    struct Case { const char* path; const char* name; const char* ext; };
    const Case cases[] = {
        {"report.final.doc", "report.final", "doc"},
        {".profile", "", "profile"},
        {"readme", "readme", ""},
        {"name.", "name", "."},
        {"/a/b/photo.jpg", "photo", "jpg"},
        {"my file.v2 draft", "my file.v2 draft", ""}, // a blank after the dot: no extension
        {"a.b c.txt", "a.b c", "txt"},
    };
    for (const Case& c : cases) {
        QString name, ext;
        SplitNameExt(QString::fromUtf8(c.path), name, ext);
        EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.path;
        EXPECT_EQ(ext, QString::fromUtf8(c.ext)) << c.path;
    }
}

// Each rule as its line of text, applied to one name.
TEST(RenameRules, EachRuleEditsItsPartOfTheName)
{
    struct Case { const char* rule; const char* name; bool folder; const char* expected; };
    const Case cases[] = {
        {"cas;upper;ext", "photo.jpg", false, "photo.JPG"},
        {"cas;upper;name", "photo.jpg", false, "PHOTO.jpg"},
        {"cas;lower;name", "MiXeD.TXT", false, "mixed.TXT"},
        {"cas;upperword;name", "my file_name(2).TXT", true, "My File_Name(2).Txt"},
        {"cas;upperfirst;name", "hELLO wORLD.txt", false, "Hello world.txt"},
        {"ins;z;3;name", "abcd", false, "abzcd"},
        {"ins;z;4;name", "abcd", false, "abczd"},
        {"ins;z;5;name", "abcd", false, "abcdz"},
        {"ins;z;first;name", "abcd.txt", false, "zabcd.txt"},
        {"ins;z;last;name", "abcd.txt", false, "abcdz.txt"},
        {"ins;z;first;ext", "abcd", false, "abcd.z"}, // an empty extension part gets the text
        {"ins;_x;last;name", "data.old", true, "data.old_x"}, // a folder: the whole name
        {"rep;A;b;All;name", "banana", false, "bbnbnb"},
        {"rep;A;b;First;name", "banana", false, "bbnana"},
        {"rep;A;b;Last;name", "banana", false, "bananb"},
        {"rep;aa;X;All;name", "aaa", false, "Xa"},  // occurrences do not overlap
        {"rep;aa;X;Last;name", "aaa", false, "aX"}, // the last start position that matches
        {"rep;;X;All;name", "abc", false, "abc"},
        {"rep;txt;md;All;ext", "txt.txt", false, "txt.md"},
        {"del;3;;2;forward;name", "abcdefgh", false, "abefgh"},
        {"del;<last>;;3;backward;name", "abcdefgh", false, "abcde"},
        {"del;\"cd\";g;0;forward;name", "abcdefgh", false, "abcdgh"},
        {"del;\"zz\";;2;forward;name", "abcdefgh", false, "abcdefgh"}, // the start text is absent
        {"del;3;;0;forward;name", "abcdefgh", false, "abcdefgh"},     // count 0
        {"del;<first>;;50;forward;name", "abc.txt", false, ".txt"},  // clamped to the part
        {"del;\"c\";a;0;forward;name", "abcdef", false, "ef"},       // delimiter before the start: swapped
        {"num;1;1;3;first;name", "a", false, "001a"},
        {"ext;md", "a.b.txt", false, "a.b.md"},
        {"ext;txt", "readme", false, "readme.txt"},
        {"ext;", "a.txt", false, "a"},
        {"ext;bak", "data.old", true, "data.bak"}, // folders too
        {"cas;upper;name", "file.", false, "FILE."}, // the trailing dot stays one dot
    };
    for (const Case& c : cases) {
        auto a = rule(c.rule);
        ASSERT_TRUE(a);
        QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(a->Apply(name, c.folder), QString::fromUtf8(c.expected)) << c.rule << " on " << c.name;
    }
    // A name that is not valid UTF-8 keeps its odd byte through every case rule.
    for (const char* line : {"cas;upper;name", "cas;lower;name", "cas;upperword;name", "cas;upperfirst;name"}) {
        QString odd = platform::DecodeName(QByteArray("\xE9" "caf\xE9 x.txt"));
        QByteArray bytes = platform::EncodeName(rule(line)->Apply(odd, false));
        EXPECT_EQ(bytes.toLower(), QByteArray("\xE9" "caf\xE9 x.txt")) << line;
    }
}

// The line of each rule reads back into the same rule; a malformed line changes nothing.
TEST(RenameRules, LinesReadBackIntoTheSameRule)
{
    const char* lines[] = {
        "ins;abc;first;name", "ins;abc;7;ext", "rep;a;b;All;name", "rep;a;;Last;ext",
        "del;\"x\";-;0;forward;name", "del;<first>;;3;backward;ext", "del;<last>;;1;forward;name", "del;4;;2;forward;name",
        "cas;upper;name", "cas;upperfirst;ext", "num;5;-2;4;last;name", "num;1;1;3;2;ext", "ext;md", "ext;",
    };
    for (const char* line : lines) {
        auto a = rule(line);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->GetText(false), QString::fromUtf8(line));
    }
    // A Delete rule made in code writes the line the rule file holds.
    TKRRenameDelete d;
    d.Start = -3;
    d.StartText = QStringLiteral("x");
    d.ToDelimiter = QStringLiteral("-");
    EXPECT_EQ(d.GetText(false), QStringLiteral("del;\"x\";-;0;forward;name"));

    struct Bad { const char* line; };
    const Bad bad[] = {{"ins;a;b;first;name"}, {"INS;a;first;name"}, {"cas;upper"}, {"num;1;1;3;first"}, {"ext;a;b"}};
    for (const Bad& b : bad) {
        TKRRenameInsert ins;
        TKRRenameCase cas;
        TKRRenameNumbering num;
        TKRRenameChangeExtension ext;
        for (TKRRenameAction* a : std::initializer_list<TKRRenameAction*>{&ins, &cas, &num, &ext}) {
            const QString before = a->GetText(false);
            a->SetText(QString::fromUtf8(b.line));
            EXPECT_EQ(a->GetText(false), before) << b.line;
        }
    }
    // A text with ";" is written as it stands and reads back as a fresh rule.
    TKRRenameInsert semi;
    semi.Text = QStringLiteral("a;b");
    semi.Position = -2;
    TKRRenameInsert back;
    back.SetText(semi.GetText(false));
    EXPECT_EQ(back.Text, QString());
    EXPECT_EQ(back.Position, -1);
    EXPECT_FALSE(RenameActionFromLine(QStringLiteral("abc;def")));
    EXPECT_EQ(TKRRenameCase().GetText(true), QStringLiteral("Capitalize Word"));
    EXPECT_EQ(rule("num;1;1;3;first;name")->GetText(true), QStringLiteral("Start: 1, Step: 1, Digit: 3, First"));
    EXPECT_EQ(rule("rep;a;b;Last;name")->GetText(true), QStringLiteral("a -> b, Last"));
    EXPECT_EQ(rule("del;\"x\";-;0;backward;name")->GetText(true), QStringLiteral("From: \"x\", ToDelimiter: -, Backward"));
}

TEST(RenameRules, NumberingCountsPerRuleAndRestartsEachPreview)
{
    TKRRenameManager m;
    m.SetFiles({"/f/a", "/f/b", "/f/c"}, {false, false, false});
    m.AddAction(rule("num;1;1;3;first;name"));
    EXPECT_EQ(m.NewNames, QStringList({"001a", "002b", "003c"}));
    m.Preview();
    EXPECT_EQ(m.NewNames, QStringList({"001a", "002b", "003c"}));
    m.AddAction(rule("num;1;-1;3;last;name"));
    EXPECT_EQ(m.NewNames, QStringList({"001a001", "002b000", "003c-01"}));
    m.ExchangeActions(0, 1);
    EXPECT_EQ(m.NewNames, QStringList({"001a001", "002b000", "003c-01"}));
    m.AddAction(rule("ins;X;1;name"));
    m.ExchangeActions(0, 2); // the insert runs first now
    EXPECT_EQ(m.NewNames, QStringList({"001Xa001", "002Xb000", "003Xc-01"}));
    for (int i = 0; i < 3; ++i)
        m.DeleteAction(0);
    EXPECT_EQ(m.NewNames, m.Names); // no rule left: every name as it was
    m.AddAction(rule("cas;upper;name"));
    m.ClearActions();
    EXPECT_TRUE(m.NewNames.isEmpty());
}

TEST(RenameRules, InvalidNames)
{
    struct Case { QString name; bool valid; };
    const Case cases[] = {
        {"", false}, {".", false}, {"..", false}, {"a/b", false}, {QString("a") + QChar(0) + "b", false},
        {"10:30 a:b", true}, {"what?<>|*\"\\", true}, {QString(255, u'x'), true}, {QString(256, u'x'), false},
        {QString(128, QChar(0xE9)), false}, // 256 bytes
        {"...", true}, {".hidden", true}, {platform::DecodeName(QByteArray("caf\xE9")), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidFileName(c.name), c.valid) << c.name.toStdString();
}

// Batches on disk: each case gives the folder's files, the new names, which items must fail,
// and the folder afterwards. No case may lose or overwrite a file.
TEST(RenameBatch, ConflictsAreReportedAndNoFileIsLost)
{
    struct Case {
        const char* what;
        std::vector<std::pair<QString, QString>> files; // name, content
        std::vector<std::pair<QString, QString>> renames; // old name, new name
        std::vector<int> errors;
        std::vector<TKRNameProblem> problems;
        std::map<QString, QByteArray> after;
    };
    const Case cases[] = {
        {"a name taken outside the batch", {{"a", "A"}, {"b", "B"}}, {{"a", "b"}}, {183}, {npTaken},
         {{"a", "A"}, {"b", "B"}}},
        {"a swap", {{"a", "A"}, {"b", "B"}}, {{"a", "b"}, {"b", "a"}}, {0, 0}, {npNone, npNone},
         {{"a", "B"}, {"b", "A"}}},
        {"a cycle of three", {{"a", "A"}, {"b", "B"}, {"c", "C"}}, {{"a", "b"}, {"b", "c"}, {"c", "a"}}, {0, 0, 0},
         {npNone, npNone, npNone}, {{"a", "C"}, {"b", "A"}, {"c", "B"}}},
        {"a chain", {{"a", "A"}, {"b", "B"}}, {{"a", "b"}, {"b", "c"}}, {0, 0}, {npNone, npNone},
         {{"b", "A"}, {"c", "B"}}},
        {"a chain whose end is taken", {{"a", "A"}, {"b", "B"}, {"c", "C"}}, {{"a", "b"}, {"b", "c"}}, {183, 183},
         {npNone, npTaken}, {{"a", "A"}, {"b", "B"}, {"c", "C"}}},
        {"a case-only change", {{"readme", "r"}}, {{"readme", "README"}}, {0}, {npNone}, {{"README", "r"}}},
        {"a case-only change onto another file", {{"a.txt", "a"}, {"A.txt", "other"}}, {{"a.txt", "A.txt"}}, {183},
         {npTaken}, {{"a.txt", "a"}, {"A.txt", "other"}}},
        {"two items onto one name", {{"x1", "1"}, {"x2", "2"}, {"z", "z"}}, {{"x1", "y"}, {"x2", "y"}, {"z", "w"}},
         {183, 183, 0}, {npDuplicate, npDuplicate, npNone}, {{"x1", "1"}, {"x2", "2"}, {"w", "z"}}},
        {"an unchanged name", {{"same", "s"}}, {{"same", "same"}}, {0}, {npNone}, {{"same", "s"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir t;
        for (const auto& [name, content] : c.files)
            t.createFileWithContent(name, content.toUtf8());
        QStringList paths, newNames;
        for (const auto& [from, to] : c.renames) {
            paths << t.filePath(from);
            newNames << to;
        }
        TKRRenameManager m;
        m.SetFiles(paths);
        m.NewNames = newNames;
        m.MarkConflicts();
        EXPECT_EQ(m.Problems, c.problems);
        ASSERT_TRUE(m.Execute());
        EXPECT_EQ(m.Errors, c.errors);
        EXPECT_EQ(folderContents(t.path()), c.after);
        for (std::size_t i = 0; i < c.renames.size(); ++i)
            EXPECT_EQ(m.CurrentNames[qsizetype(i)], c.errors[i] == 0 ? c.renames[i].second : c.renames[i].first);
    }
}

// A batch with one invalid new name touches nothing and says which name and why.
TEST(RenameBatch, AnInvalidNameRefusesTheWholeBatch)
{
    TestDir t;
    t.createFileWithContent("a", "A");
    t.createFileWithContent("b", "B");
    TKRRenameManager m;
    m.SetFiles({t.filePath("a"), t.filePath("b")});
    m.NewNames = QStringList{"ok", "bad/name"};
    EXPECT_FALSE(m.Execute());
    EXPECT_EQ(m.InvalidNames(), QStringList{"bad/name: a name cannot hold \"/\""});
    EXPECT_EQ(folderContents(t.path()), (std::map<QString, QByteArray>{{"a", "A"}, {"b", "B"}}));
}

// A folder the user may not change, in the middle of a batch: what came before it is renamed,
// its item and everything after it keep their names, and each item says which it is.
TEST(RenameBatch, AFailureInTheMiddleLeavesEveryFileAccountedFor)
{
    TestDir t;
    t.createFileWithContent("open/1", "o1");
    t.createFileWithContent("open/2", "o2");
    t.createFileWithContent("open/3", "o3");
    t.createFileWithContent("locked/1", "l1");
    for (const char* dir : {"", "/open"})
        ::chmod(platform::EncodeName(t.path() + QLatin1String(dir)).constData(), 0777);
    ::chmod(platform::EncodeName(t.filePath("locked")).constData(), 0555);
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the batch as a user who cannot write the folder";
    TKRRenameManager m;
    m.SetFiles({t.filePath("open/1"), t.filePath("open/2"), t.filePath("locked/1"), t.filePath("open/3")});
    m.AddAction(rule("ins;new-;first;name"));
    const int rc = RunAsUser([&] {
        if (!m.Execute())
            return 10;
        if (m.Errors != std::vector<int>{0, 0, int(ERROR_ACCESS_DENIED), int(ERROR_CANCELLED)})
            return 11;
        if (m.CurrentNames != QStringList({"new-1", "new-2", "1", "3"}))
            return 12;
        if (!m.ResultText(2).contains(QStringLiteral("Access is denied")) || !m.ResultText(3).contains(QStringLiteral("stopped")))
            return 13;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(folderContents(t.filePath("open")),
              (std::map<QString, QByteArray>{{"new-1", "o1"}, {"new-2", "o2"}, {"3", "o3"}}));
    EXPECT_EQ(folderContents(t.filePath("locked")), (std::map<QString, QByteArray>{{"1", "l1"}}));
}

// A cycle that fails part-way (in a sticky folder the user may not rename root's file b): the
// members already renamed go back, the one who stepped aside comes back from its temporary
// name, nothing after the cycle is touched, and every item says what it is called now.
TEST(RenameBatch, ACycleThatFailsPartWayIsUndone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant a file the batch's user may not rename";
    TestDir t;
    const std::map<QString, QByteArray> files{{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}};
    for (const auto& [name, content] : files) {
        const QByteArray path = platform::EncodeName(t.createFileWithContent("sticky/" + name, content));
        if (name != u"b") {
            ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
        }
    }
    ::chmod(platform::EncodeName(t.path()).constData(), 0777);
    ::chmod(platform::EncodeName(t.filePath("sticky")).constData(), 01777);
    TKRRenameManager m;
    m.SetFiles({t.filePath("sticky/a"), t.filePath("sticky/b"), t.filePath("sticky/c"), t.filePath("sticky/d")});
    m.NewNames = QStringList{"b", "c", "a", "e"};
    const int rc = RunAsUser([&] {
        if (!m.Execute())
            return 10;
        // c went to a before b failed; both a and c are back under their own names.
        if (m.Errors != std::vector<int>{183, int(ERROR_ACCESS_DENIED), 183, int(ERROR_CANCELLED)})
            return 11;
        if (m.CurrentNames != QStringList({"a", "b", "c", "d"}))
            return 12;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(folderContents(t.filePath("sticky")), files);
}
