/*
 * Pins down the text helpers with tables of inputs and expected results, each walked by a loop
 * that prints the failing input. The tables cover numbers and sizes, blanks, command lines,
 * replacement, splitting and the program folder macros, with the odd inputs next to the ordinary
 * ones. Several loops fill the output variables with stale text first, so a helper that leaves an
 * output untouched fails.
 */
#include "shell/CommonText.h"
#include "TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <limits>

TEST(TextHelpers, StrToIntDef)
{
    // Leading blanks and tabs are skipped, and reading stops at the first character that is no
    // digit, so "12abc" gives 12. The default, -1 here, comes back when there are no digits or the
    // value does not fit an int: 2147483647 is still accepted, 2147483648 is not.
    struct { const char* text; int value; } cases[] = {
        {"42", 42}, {"  -17", -17}, {"+8", 8}, {"12abc", 12}, {"abc", -1}, {"", -1}, {"-", -1},
        {"2147483647", 2147483647}, {"-2147483648", std::numeric_limits<int>::min()},
        {"2147483648", -1}, {"99999999999999999999", -1}, {"\t5", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToIntDef(QString::fromUtf8(c.text), -1), c.value) << c.text;
}

TEST(TextHelpers, TrimmingTouchesBlanksOnly)
{
    // Only the space character counts as a blank; a tab at either end stays.
    struct { const char* in; const char* both; const char* right; } cases[] = {
        {"  abcd  ", "abcd", "  abcd"}, {"\tx\t", "\tx\t", "\tx\t"}, {"   ", "", ""}, {"", "", ""},
        {"a b", "a b", "a b"},
    };
    for (const auto& c : cases) {
        // Two copies, so the second check starts from the untrimmed text even if the first helper
        // changes its argument.
        QString both = QString::fromUtf8(c.in), right = QString::fromUtf8(c.in);
        EXPECT_EQ(TrimSpaces(both), QString::fromUtf8(c.both)) << c.in;
        EXPECT_EQ(TrimRightSpaces(right), QString::fromUtf8(c.right)) << c.in;
    }
}

TEST(TextHelpers, SplitCommandLine)
{
    // A leading quote makes the program run to the closing quote, or to the end of the text if
    // none follows. Otherwise it ends at the first blank. Blanks around the arguments are dropped,
    // so "vim  file.txt " gives "file.txt".
    struct { const char* command; const char* program; const char* args; } cases[] = {
        {"\"/opt/My App/x\"  -a b", "/opt/My App/x", "-a b"},
        {"vim  file.txt ", "vim", "file.txt"},
        {"\"/opt/unclosed -a", "/opt/unclosed -a", ""},
        {"program", "program", ""},
        {"", "", ""},
        {"\"\" rest", "", "rest"},
        {"  lead", "", "lead"}, // the program ends at the first blank
    };
    for (const auto& c : cases) {
        QString program = "junk", args = "junk";
        SplitCommandLine(QString::fromUtf8(c.command), &program, &args);
        EXPECT_EQ(program, QString::fromUtf8(c.program)) << c.command;
        EXPECT_EQ(args, QString::fromUtf8(c.args)) << c.command;
    }
    QString program;
    SplitCommandLine(QStringLiteral("a b"), &program, nullptr); // outputs are optional
    EXPECT_EQ(program, QStringLiteral("a"));
}

TEST(TextHelpers, ParseCommandArgumentsKeepsEveryCharacterLiteral)
{
    struct { const char* text; QStringList args; } cases[] = {
        {"-a  b\tc", {"-a", "b", "c"}},
        {"\"my file.txt\" 'it''s'", {"my file.txt", "'it''s'"}},
        {"\"a \\\"q\\\" \\\\ \\n\"", {"a \"q\" \\ \\n"}},
        {"C:\\dir\\ x", {"C:\\dir\\", "x"}},
        {"$(rm -rf ~); `id` | *", {"$(rm", "-rf", "~);", "`id`", "|", "*"}},
        {"\"\" \"\"", {"", ""}},
        {"", {}},
        {"   ", {}},
        {"pre\"mid dle\"post", {"premid dlepost"}},
    };
    for (const auto& c : cases) {
        QStringList got;
        QString error = "junk";
        EXPECT_TRUE(ParseCommandArguments(QString::fromUtf8(c.text), got, &error)) << c.text;
        EXPECT_EQ(got, c.args) << c.text;
        EXPECT_TRUE(error.isEmpty());
    }
    // In the last text the backslash escapes the second quote, so the first one stays open. On
    // failure the list is emptied, so a caller gets no half-parsed arguments.
    for (const char* bad : {"\"open", "a \"b c", "x \"y\\\""}) {
        QStringList got{"stale"};
        QString error;
        EXPECT_FALSE(ParseCommandArguments(QString::fromUtf8(bad), got, &error)) << bad;
        EXPECT_TRUE(got.isEmpty()) << bad;
        EXPECT_TRUE(error.contains(QStringLiteral("not closed"))) << error.toStdString();
    }
}

TEST(TextHelpers, ReplaceAllTextI)
{
    // Matches are taken from left to right: in "aaa" the first two letters become "b" and the
    // third has no partner left, which gives "ba". Case is ignored beyond ASCII as well, and an
    // empty search text changes nothing.
    struct { const char* text; const char* find; const char* repl; const char* out; } cases[] = {
        {"abab", "ab", "X", "XX"},
        {"aaa", "aa", "b", "ba"}, // an occurrence overlapping a replaced one stays
        {"Path %P and %p", "%p", "/x", "Path /x and /x"},
        {"none", "zz", "y", "none"},
        {"", "a", "b", ""},
        {"keep", "", "x", "keep"},
        {"ÄÖ-äö", "äö", "ue", "ue-ue"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceAllTextI(QString::fromUtf8(c.text), QString::fromUtf8(c.find), QString::fromUtf8(c.repl)),
                  QString::fromUtf8(c.out)) << c.text;
    // Long results are not cut: a selection of many paths expands whole.
    const QString many = ReplaceAllTextI(QString(3000, QLatin1Char('x')), QStringLiteral("X"), QStringLiteral("ab"));
    EXPECT_EQ(many, QStringLiteral("ab").repeated(3000));
}

TEST(TextHelpers, ParseSizeText)
{
    // Units are powers of 1024, so "10 MB" is 10 * 1024 * 1024 = 10485760. A fraction is dropped
    // before the unit is applied: "1.5 GB" counts as 1 GB and "0.5 KB" as 0. Text that does not
    // begin with a number, even because of a leading blank, gives 0, as does a result too large
    // for 64 bits. A caller cannot tell these from a real zero.
    struct { const char* text; std::int64_t bytes; } cases[] = {
        {"10 MB", 10485760}, {"5 gb", 5LL << 30}, {"5GB", 5LL << 30}, {"3kb", 3072}, {"12", 12},
        {"KB", 0}, {"", 0}, {"abc", 0}, {"1.5 GB", 1LL << 30}, {"0.5 KB", 0}, {"-1 KB", -1024},
        {"-3", -3}, {"+4 KB", 4096}, {" 7 MB", 0}, {"99999999999 GB", 0},
        {"9223372036854775807", 9223372036854775807LL}, {"9223372036854775808", 0},
        {"-9223372036854775808", 0}, {"700 MBytes", 700LL << 20}, {"1.", 1}, {"2,5 MB", 2LL << 20},

    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseSizeText(QString::fromUtf8(c.text)), c.bytes) << c.text;
    // Only the first 63 characters are looked at for the unit.
    EXPECT_EQ(ParseSizeText(QStringLiteral("5 ") + QString(61, u'x') + QStringLiteral("GB")), 5);
    // The unit ends at character 62 here (2 + 58 + 2) and counts; behind the 61 fillers above it
    // starts at character 64 and is ignored.
    EXPECT_EQ(ParseSizeText(QStringLiteral("5 ") + QString(58, u' ') + QStringLiteral("GB")), 5LL << 30);
}

TEST(TextHelpers, SplitTextKeepsEmptyPieces)
{
    // There is one piece more than there are separators, so empty text gives a single empty piece
    // and not an empty list.
    struct { const char* text; QStringList pieces; } cases[] = {
        {"a;b;", {"a", "b", ""}}, {"", {""}}, {";", {"", ""}}, {"one", {"one"}},
    };
    for (const auto& c : cases) {
        QStringList list{"stale"};
        SplitText(QString::fromUtf8(c.text), QLatin1Char(';'), list);
        EXPECT_EQ(list, c.pieces) << c.text;
    }
}

TEST(TextHelpers, LastPathComponent)
{
    // A slash at the very end does not separate; it stays part of the last component.
    EXPECT_EQ(LastPathComponent(QStringLiteral("/a/b/")), QStringLiteral("b/"));
    EXPECT_EQ(LastPathComponent(QStringLiteral("/pub/x")), QStringLiteral("x"));
    EXPECT_EQ(LastPathComponent(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(TextHelpers, ExpandProgramMacros)
{
    // The folder is passed with a closing slash, which is dropped on insertion: "/opt/korv/"
    // before "/tools/run" gives no double slash. PROGRAMDRIVE becomes the root "/", so the text
    // after that macro needs no slash of its own.
    struct { const char* text; const char* out; } cases[] = {
        {"$(PROGRAMDIR)/tools/run", "/opt/korv/tools/run"},
        {"$(PROGRAMDRIVE)usr/bin/x", "/usr/bin/x"},
        {"$(programdir)/x", "$(programdir)/x"}, // matched with case
        {"a $(PROGRAMDIR) b $(PROGRAMDIR)", "a /opt/korv b /opt/korv"},
        {"plain", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandProgramMacros(QString::fromUtf8(c.text), QStringLiteral("/opt/korv/")), QString::fromUtf8(c.out))
            << c.text;
    // The program folder's own name is inserted literally.
    EXPECT_EQ(ExpandProgramMacros(QStringLiteral("$(PROGRAMDIR)"), QStringLiteral("/opt/$(PROGRAMDRIVE)")),
              QStringLiteral("/opt/$(PROGRAMDRIVE)"));
    // Without a folder given, the running program's folder is used.
    EXPECT_EQ(ExpandProgramMacros(QStringLiteral("$(PROGRAMDIR)")), QCoreApplication::applicationDirPath());
}
