/*
 * Checks how a command line typed with macros becomes a program and its argument list. A
 * hand-built two-pane context goes through macro expansion, and the results are compared as whole
 * lists, so argument boundaries count as much as text. The splitting, joining and edit-mark
 * helpers are checked on plain strings, without a context.
 */
#include "main/CommandMacros.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Pane 1's path lacks the trailing slash and pane 2's has it, so the path cases show that
// expansion yields exactly one either way.
TMacroContext twoPanes()
{
    TMacroContext c;
    c.ActivePane = 0;
    c.Panes[0] = {true, "/home/u/docs", "/home", {}, "report.final.txt", "report.final", "txt"};
    c.Panes[1] = {true, "/mnt/usb/", "/mnt/usb", {}, "", "", ""};
    return c;
}

} // namespace

TEST(CommandMacros, ExpansionTable)
{
    TMacroContext c = twoPanes();
    struct Case { QString args; QStringList expected; } cases[] = {
        {"!.!", {"report.final.txt"}},
        {"$(filename) !, ,!", {"report.final.txt", "report.final", "txt"}},
        {"$(PATH) !\\ $(path2)", {"/home/u/docs/", "/home/u/docs/", "/mnt/usb/"}},
        {"$(DRIVE1) !: $(Drive2)", {"/home", "/home", "/mnt/usb"}},
        {"!..!", {"/home/u/docs/report.final.txt"}},       // nothing selected: the focused item
        {"$(SELECTED2)", {}},                                // neither selected nor focused
        {"$(NAME2)", {}},                                    // empty expansion gives no argument
        {"-o \"$(PATH2)out dir\"", {"-o", "/mnt/usb/out dir"}},
        {"--in=$(FILENAME)", {"--in=report.final.txt"}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ExpandCommandMacros(c, k.args), k.expected) << k.args.toStdString();
}

TEST(CommandMacros, SelectionGivesOneArgumentPerItemWhateverTheNamesHold)
{
    TMacroContext c = twoPanes();
    c.Panes[0].SelectedNames = {"a b.txt", "it's \"quoted\"; rm -rf $HOME", "$(PATH2)x"};
    EXPECT_EQ(ExpandCommandMacros(c, "$(SELECTED)"),
              (QStringList{"/home/u/docs/a b.txt", "/home/u/docs/it's \"quoted\"; rm -rf $HOME",
                           "/home/u/docs/$(PATH2)x"})); // a name holding a macro is not expanded again
    // With text attached, the selection stays one argument: each path is quoted and joined by
    // spaces, and quotes inside a name are left unescaped.
    EXPECT_EQ(ExpandCommandMacros(c, "--files=!..!"),
              QStringList{"--files=\"/home/u/docs/a b.txt\" \"/home/u/docs/it's \"quoted\"; rm -rf $HOME\" "
                          "\"/home/u/docs/$(PATH2)x\""});
    // The selection is still set here, yet !.! takes the focused name, and its macro-like text
    // stays literal.
    c.Panes[0].FocusedName = "$(PATH1)";
    EXPECT_EQ(ExpandCommandMacros(c, "!.!"), QStringList{"$(PATH1)"});
}

TEST(CommandMacros, MissingPaneLeavesItsMacroAsTyped)
{
    TMacroContext c = twoPanes();
    c.Panes[1].Exists = false;
    EXPECT_EQ(ExpandCommandMacros(c, "$(path2) $(SELECTED2) !.!"),
              (QStringList{"$(path2)", "$(SELECTED2)", "report.final.txt"}));
    // With no active pane !.! has nothing to refer to, while $(FILENAME1) names its pane by number
    // and still expands.
    c.ActivePane = -1;
    EXPECT_EQ(ExpandCommandMacros(c, "!.! $(FILENAME1)"), (QStringList{"!.!", "report.final.txt"}));
}

TEST(CommandMacros, SplittingAndJoiningRoundTrip)
{
    QString program, args;
    SplitCommandString("\"/opt/my tools/view\" -a \"b c\"", program, args);
    EXPECT_EQ(program, "/opt/my tools/view");
    EXPECT_EQ(args, "-a \"b c\"");
    // args still holds the previous call's text, so the empty check below also proves it is
    // overwritten.
    SplitCommandString("/usr/bin/gedit", program, args);
    EXPECT_EQ(program, "/usr/bin/gedit");
    EXPECT_TRUE(args.isEmpty());

    const QStringList hostile{"plain", "two words", "quote\"inside", "back\\slash \"", "", "$(X);|&"};
    EXPECT_EQ(SplitCommandArguments(JoinCommandArguments(hostile)), hostile);
    // A quoted empty string survives as an argument, unlike a macro that expands to nothing.
    EXPECT_EQ(SplitCommandArguments("  a   \"\"  b\t\"c d\""), (QStringList{"a", "", "b", "c d"}));
}

TEST(CommandMacros, EditParameterMark)
{
    QString a = "-x %p";
    EXPECT_TRUE(TakeEditParameterMark(a));
    EXPECT_EQ(a, "-x ");
    // One call removes only the first mark, in either letter case.
    a = "%P and %P";
    EXPECT_TRUE(TakeEditParameterMark(a));
    EXPECT_EQ(a, " and %P");
    a = "-x";
    EXPECT_FALSE(TakeEditParameterMark(a));
}
