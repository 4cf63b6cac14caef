/*
 * Checks the commands that mark entries, match masks and move the focus in a file list, using
 * controls filled from plain names, so no folder on disk is read. A test that needs a list builds
 * one with listOf, sets marks or the focus, calls the command and compares what the list then
 * holds. A selection is recorded twice, as a flag on each item and in the control's SelectedFiles
 * set, so several tests check both. Larger tests are tables of cases with a fresh list per row,
 * while steps within a row or a plain test build on the state left by the step before.
 */
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "main/SelectionCommands.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A list control holding entries given as names: "name/" a folder, "*name" a drive entry.
std::unique_ptr<TKRFileListView> listOf(const QStringList& names)
{
    auto v = std::make_unique<TKRFileListView>();
    v->resize(400, 300);
    // Entries stay in the order they are given, which the comparisons with marked rely on.
    v->SetSortType(qfstNone);
    TKRFileList* l = v->FileList();
    // The update object spans all the additions and ends only when the function returns.
    TKRFileListUpdate u(*l);
    for (const QString& n : names) {
        // The sign is cut off before the entry is added, so "d1/" is later found as "d1" and "../"
        // becomes "..". Plain files get size 10 and folders and drives 0, which the total size
        // checks count on.
        if (n.startsWith(u'*'))
            l->AddItem(n.mid(1), QStringLiteral("disk"), 0, 0, 0, fkDrive);
        else if (n.endsWith(u'/'))
            l->AddFile(n.chopped(1), FILE_ATTRIBUTE_DIRECTORY, 0, 0);
        else
            l->AddFile(n, 0, 10, 0);
    }
    return v;
}

// The marked names in list order, and the selection set's names in its own order.
QStringList marked(const TKRCustomFileListView& v)
{
    // Reads the flags on the items and not the selection set, so a command that updated just one
    // of the two would show up when a test compares both.
    QStringList out;
    for (int k = 0; k < v.FileList()->Count(); ++k)
        if (v.FileList()->GetItems(k)->Selected)
            out << v.FileList()->GetItems(k)->GetFileName();
    return out;
}

void focus(TKRCustomFileListView& v, const QString& name) { v.SetItemIndex(v.FileList()->IndexOfName(name)); }

// Used as the input of listOf, while kFiles and kAll double as expected results. The entry ".." is
// missing from kAll because selecting all must leave it unmarked.
const QStringList kFolder{"../", "a.txt", "b.txt", "c.doc", "d1/", "d2/"};
const QStringList kFiles{"a.txt", "b.txt", "c.doc"};
const QStringList kAll{"a.txt", "b.txt", "c.doc", "d1", "d2"};

} // namespace

TEST(SelectionCommands, WithFoldersIsTheSettingInvertedByShift)
{
    // The two arguments act as an exclusive or: folders are included when exactly one of them is
    // true.
    EXPECT_FALSE(KRSelect::WithFolders(false, false));
    EXPECT_TRUE(KRSelect::WithFolders(false, true));
    EXPECT_TRUE(KRSelect::WithFolders(true, false));
    EXPECT_FALSE(KRSelect::WithFolders(true, true));
}

// Each press of the menu's Select All, and of the vertical bar's, from nothing marked.
TEST(SelectionCommands, SelectAllCyclesAndTheBarToggles)
{
    const QStringList folders{"d1", "d2"};
    struct Row {
        const char* what;
        QStringList names;
        bool bar;
        bool withFolders;
        std::vector<QStringList> afterEachPress;
    };
    // With kFolder and no folders asked for, the menu goes from nothing to the three files, then
    // to all five entries, then to nothing, and the fourth press starts over. Where a list has no
    // files, the first step would mark nothing, so the folders are taken at once.
    const Row rows[] = {
        {"menu: files, then folders too, then nothing", kFolder, false, false, {kFiles, kAll, {}, kFiles}},
        {"menu with folders (Shift or the setting): all, then nothing", kFolder, false, true, {kAll, {}, kAll}},
        {"menu on a list of folders only takes them at once", {"../", "d1/", "d2/"}, false, false, {folders, {}}},
        {"menu on a list of files only: files, then nothing", kFiles, false, false, {kFiles, {}}},
        {"bar: files, files and folders, files, ... never nothing", kFolder, true, false, {kFiles, kAll, kFiles, kAll}},
        {"bar with folders: all, then files alone", kFolder, true, true, {kAll, kFiles, kAll}},
    };
    for (const Row& r : rows) {
        auto v = listOf(r.names);
        // The presses of a row act on the same list, so each expected entry also depends on the
        // one before it.
        for (std::size_t press = 0; press < r.afterEachPress.size(); ++press) {
            if (r.bar)
                KRSelect::SelectAllToggle(v.get(), r.withFolders);
            else
                KRSelect::SelectAllCycle(v.get(), r.withFolders);
            EXPECT_EQ(marked(*v), r.afterEachPress[press]) << r.what << ", press " << press + 1;
            EXPECT_EQ(v->SelectedFiles()->Count(), r.afterEachPress[press].size()) << r.what;
        }
    }
}

TEST(SelectionCommands, ThreeStepsFromAUserSelection)
{
    // A file left unmarked: the menu clears, the bar completes the files and keeps the folder.
    auto v = listOf(kFolder);
    v->Select(v->FileList()->IndexOfName(u"a.txt"), true);
    v->Select(v->FileList()->IndexOfName(u"d1"), true);
    // One of three files is marked, so the bar adds b.txt and c.doc and leaves d1 alone. With all
    // files marked, the next press adds d2, and the menu then finds everything marked and clears
    // it.
    KRSelect::SelectAllToggle(v.get(), false);
    EXPECT_EQ(marked(*v), (QStringList{"a.txt", "b.txt", "c.doc", "d1"}));
    KRSelect::SelectAllToggle(v.get(), false);
    EXPECT_EQ(marked(*v), kAll);
    KRSelect::SelectAllCycle(v.get(), false);
    EXPECT_EQ(marked(*v), QStringList());
}

TEST(SelectionCommands, InvertTouchesFoldersOnlyWithTheSetting)
{
    auto v = listOf({"../", "a.txt", "b.txt", "d1/", "d2/", "*disk"});
    v->Select(v->FileList()->IndexOfName(u"a.txt"), true);
    v->Select(v->FileList()->IndexOfName(u"d1"), true);
    // Without folders just the files flip: a.txt goes off, b.txt comes on and d1 stays marked. The
    // second call flips the folders too, giving a.txt and d2. Neither ".." nor the drive entry is
    // marked by either call.
    KRSelect::InvertSelection(v.get(), false);
    EXPECT_EQ(marked(*v), (QStringList{"b.txt", "d1"}));
    KRSelect::InvertSelection(v.get(), true);
    EXPECT_EQ(marked(*v), (QStringList{"a.txt", "d2"}));
    EXPECT_EQ(v->SelectedFiles()->NameList(), (QStringList{"a.txt", "d2"}));
    // The marked file counts 10 and the folder d2 adds nothing.
    EXPECT_EQ(v->SelectedFiles()->TotalSize(), 10u);
    // An entry that cannot be clicked keeps its state.
    v->FileList()->GetItems(v->FileList()->IndexOfName(u"b.txt"))->Clickable = false;
    // a.txt flips off, b.txt stays unmarked because it is not clickable, and d2 stays marked
    // because folders are left out.
    KRSelect::InvertSelection(v.get(), false);
    EXPECT_EQ(marked(*v), (QStringList{"d2"}));
}

TEST(SelectionCommands, SameTypeAndSameNameGroups)
{
    const QStringList names{"../", "photo.JPG", "b.jpg", "c.Jpg", "d.png", "README", "Makefile", "photo.txt",
                            "PHOTO.raw", "photo.old.jpg", "x/", "y/"};
    struct Row {
        const char* focused;
        bool sameName;
        QStringList group;
    };
    // Extensions and base names are compared without regard to case. The extension starts at the
    // last dot, so photo.old.jpg belongs to the jpg group, but its base name is "photo.old" and it
    // stays out of the group of photo.txt.
    const Row rows[] = {
        {"photo.JPG", false, {"photo.JPG", "b.jpg", "c.Jpg", "photo.old.jpg"}},
        {"README", false, {"README", "Makefile"}}, // no extension: a group of its own
        {"x", false, {"x", "y"}},                  // a folder: all folders
        {"photo.txt", true, {"photo.JPG", "photo.txt", "PHOTO.raw"}},
        {"x", true, {}},                           // same name only for a file
    };
    for (const Row& r : rows) {
        auto v = listOf(names);
        focus(*v, QString::fromUtf8(r.focused));
        auto run = [&] { r.sameName ? KRSelect::SelectSameName(v.get()) : KRSelect::SelectSameExt(v.get()); };
        run();
        EXPECT_EQ(marked(*v), r.group) << r.focused;
        run(); // the whole group marked: unmarked again
        EXPECT_EQ(marked(*v), QStringList()) << r.focused;
        // The second run left nothing marked, so this starts from one group member and one
        // outsider. The size check also guards group[1], as the last row has an empty group.
        if (r.group.size() > 1) {
            // One member unmarked: the whole group is marked, the rest left as it is.
            v->Select(v->FileList()->IndexOfName(r.group[1]), true);
            v->Select(v->FileList()->IndexOfName(u"d.png"), true);
            run();
            QStringList want = r.group + QStringList{"d.png"}, got = marked(*v);
            // The marks come in list order, where d.png stands before photo.old.jpg, but want has
            // it at the end, so both are sorted before comparing.
            want.sort();
            got.sort();
            EXPECT_EQ(got, want) << r.focused;
        }
    }
}

TEST(SelectionCommands, MaskMatching)
{
    struct Row {
        const char* name;
        const char* mask;
        bool match;
    };
    const Row rows[] = {
        {"a.txt", "*.txt", true},          {"a.TXT", "*.txt", true},       {"A.txt", "a.*", true},
        {"a.txt", "*.doc", false},         {"a.txt", " *.txt", false},     {"a.txt", "*.txt ", false},
        {"today123.xls", "today???.xls", true}, {"today12.xls", "today???.xls", false},
        {"README", "*.*", true},           {"README", "*", true},          {"README", "*.", false},
        {"README", "read*", true},         {"README", "r?adme", true},     {"a.tar.gz", "*.gz", true},
        {"a.tar.gz", "*.tar", false},      {"a.tar.gz", "*.tar*", true},   {"abcabd", "*abd", true},
        {"abc", "a*b*c*", true},           {"ab", "a*b*c", false},         {"a.txt", "", false},
        {"[x].txt", "[x].txt", true},      {"x.txt", "[x].txt", false},    {"ÄRGER.md", "ärger.MD", true},
        {"\xF0\x9F\x98\x80.png", "?.png", true},
        {"a.txt", "*.t?t", true},          {"a.tt", "*.t?t", false},       {"x.TXT", "*X.t?t", true},
        {"\xF0\x9F\x98\x80.png", "*??.png", false}, {"x\xF0\x9F\x98\x80.png", "*??.png", true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(KRSelect::MatchesMask(QString::fromUtf8(r.name), QString::fromUtf8(r.mask)), r.match)
            << r.name << " / " << r.mask;
}

TEST(SelectionCommands, SelectionAndDeselectionByMasks)
{
    const QStringList names{"../", "a.txt", "B.TXT", "c.doc", "notes", "x.txt/", "today001.xls", "today01.xls"};
    struct Row {
        const char* what;
        QStringList preselected;
        const char* masks;
        bool select;
        QStringList after;
    };
    // Masks are split at semicolons without trimming, so "*.txt; *.doc" looks for names beginning
    // with a blank and c.doc stays unmarked. Empty pieces, as in ";;", are harmless. The folder
    // x.txt keeps its state whether its name matches a selecting or a deselecting mask.
    const Row rows[] = {
        {"a blank before the second mask is part of it", {}, "*.txt; *.doc", true, {"a.txt", "B.TXT"}},
        {"several masks, letter case ignored", {}, "*.TXT;*.doc;today???.xls", true, {"a.txt", "B.TXT", "c.doc", "today001.xls"}},
        {"a name without extension", {}, "not*", true, {"notes"}},
        {"*.* takes files without a dot", {}, "*.*", true, {"a.txt", "B.TXT", "c.doc", "notes", "today001.xls", "today01.xls"}},
        {"folders are never touched", {"x.txt"}, "*.txt", false, {"x.txt"}},
        {"deselection takes out what matches", {"a.txt", "B.TXT", "c.doc"}, "b*;*.doc", false, {"a.txt"}},
        {"empty masks match nothing", {}, ";;", true, {}},
    };
    for (const Row& r : rows) {
        auto v = listOf(names);
        for (const QString& p : r.preselected)
            v->Select(v->FileList()->IndexOfName(p), true);
        KRSelect::SelectByMasks(v.get(), QString::fromUtf8(r.masks), r.select);
        EXPECT_EQ(marked(*v), r.after) << r.what;
        EXPECT_EQ(v->SelectedFiles()->Count(), r.after.size()) << r.what;
    }
}

TEST(SelectionCommands, RestoreTakesTheNamesStillListed)
{
    // Enough names for the lookup table; exact names: "A.txt" is not "a.txt".
    QStringList names;
    for (int i = 0; i < 20; ++i)
        names << QStringLiteral("f%1.txt").arg(i);
    auto v = listOf(names + QStringList{"A.txt", "my.dir/", "noext"});
    // Holds 14 names, of which 12 are still listed: gone.txt has no entry, and a.txt differs in
    // case from the listed A.txt.
    TKRSelectedFiles last;
    last.Add("my.dir", nullptr); // a folder's dot is part of its name
    last.Add("noext", nullptr);
    last.Add("f3.txt", nullptr);
    last.Add("gone.txt", nullptr);
    last.Add("a.txt", nullptr);
    for (int i = 10; i < 19; ++i)
        last.Add(QStringLiteral("f%1.txt").arg(i), nullptr);
    // This marks f0.txt, which is not in the saved set, to show that restoring replaces the
    // current selection and does not add to it.
    v->Select(0, true);
    v->RestoreSelection(&last);
    QStringList want{"my.dir", "noext", "f3.txt"};
    for (int i = 10; i < 19; ++i)
        want << QStringLiteral("f%1.txt").arg(i);
    // The selection set follows the order of the saved names, not of the list, where f3.txt comes
    // before my.dir. The item flags are therefore compared sorted below.
    EXPECT_EQ(v->SelectedFiles()->NameList(), want);
    QStringList inListOrder = marked(*v), sorted = want;
    inListOrder.sort();
    sorted.sort();
    EXPECT_EQ(inListOrder, sorted);
    // Eleven files of 10 each, and the folder my.dir adds 0.
    EXPECT_EQ(v->SelectedFiles()->TotalSize(), 110u);
}

TEST(SelectionCommands, FindMovesTheFocusAndWraps)
{
    // The last name is split into two literals because "e" is a hex digit and would otherwise be
    // read as part of the escape before it.
    const QStringList names{"../", "report.doc", "export.txt", "readme", "Passport.png", "zeta", "\xC3\xA4rger.md",
                            "\xE2\x84\xAA" "elvin"};
    struct Row {
        const char* what;
        const char* focused;
        const char* text;
        bool prefix;
        const char* after; // null: no match, the focus stays
    };
    // The search starts after the focused entry, wraps at the end and tries the focused entry
    // last. From readme the prefix "re" thus reaches report.doc, although readme begins with it
    // too, while "adm" comes back to readme and still counts as found.
    const Row rows[] = {
        {"from the last entry to the first containing it", "zeta", "port", false, "report.doc"},
        {"the next after the focus", "report.doc", "PORT", false, "export.txt"},
        {"only the focused entry holds it: the focus stays", "readme", "adm", false, "readme"},
        {"prefix: the next beginning with it, wrapping", "readme", "re", true, "report.doc"},
        {"prefix does not take a substring", "zeta", "port", true, nullptr},
        {"nothing matches", "zeta", "qqq", false, nullptr},
        {"a prefix that runs into the extension", "zeta", "REPORT.D", true, "report.doc"},
        {"a text that holds the dot", "readme", "t.t", false, "export.txt"},
        {"a text without the dot is not sought across it", "zeta", "tdoc", false, nullptr},
        {"letters beyond ASCII ignore case too", "readme", "\xC3\x84RGER", true, "\xC3\xA4rger.md"},
        {"a plain letter finds the sign that folds to it", "zeta", "kel", true, "\xE2\x84\xAA" "elvin"},
    };
    for (const Row& r : rows) {
        auto v = listOf(names);
        focus(*v, QString::fromUtf8(r.focused));
        const bool found = KRSelect::FindInList(v.get(), QString::fromUtf8(r.text), r.prefix);
        // The result tells a match from none even where the focus ends on the same entry, which
        // the focus check alone could not.
        EXPECT_EQ(found, r.after != nullptr) << r.what;
        EXPECT_EQ(v->ItemFocused()->GetFileName(), QString::fromUtf8(r.after ? r.after : r.focused)) << r.what;
    }
    auto v = listOf({});
    ASSERT_EQ(v->ItemIndex(), -1);
    EXPECT_FALSE(KRSelect::FindInList(v.get(), "port", false)); // no focus, nothing happens
}
