#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "main/formMainRename.h"
#include "operations/Rename.h"
#include "operations/formChangeAttr.h"
#include "panels/Description.h"
#include "panels/View.h"
#include "platform/NameCodec.h"
#include "settings/Setting.h"
#include "shell/KRLabel.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <tuple>
#include <sys/stat.h>

namespace {

QByteArray dat(const char* text)
{
    QByteArray out("\xFF\xFE", 2);
    for (const char* p = text; *p; ++p)
        out.append(*p).append('\0');
    return out;
}

// A real pane on a temporary folder and the commands with scripted answers.
struct Fixture {
    TestDir t;
    std::unique_ptr<TKorvandelSetting> settings;
    TKRWorkingFileList working;
    TKRSelectedFiles lastSelection;
    std::unique_ptr<TKorvandelView> pane;
    TKRRenameCommands c;
    QStringList messages;             // the rename box's messages, in order
    std::vector<QStringList> answers; // per box: name, extension; an empty list cancels
    std::vector<std::tuple<QString, DWORD, bool>> errors; // the file, its error, whether more follow
    std::vector<int> attrResults;     // per dialog shown
    std::function<void(const TKRAttrItem&, TKRAttrAnswer&)> attrAnswer;
    std::vector<TKRAttrFailure> failures;

    Fixture()
    {
        t.createDir("user");
        t.createDir("dir");
        settings = std::make_unique<TKorvandelSetting>(t.filePath("user"));
        pane = std::make_unique<TKorvandelView>(nullptr);
        c.ActiveView = [this] { return pane.get(); };
        c.WorkingList = &working;
        c.LastSelection = &lastSelection;
        c.ProgramDir = t.filePath("user");
        c.UserDataDir = t.filePath("user");
        c.AskName = [this](const QString& message, QString& name, QString& ext) {
            messages << message + QStringLiteral(" [") + name + u'|' + ext + u']';
            if (answers.empty() || answers.front().isEmpty())
                return false;
            name = answers.front()[0];
            ext = answers.front()[1];
            answers.erase(answers.begin());
            return true;
        };
        c.ShowRenameError = [this](const QString& path, DWORD e, bool more) {
            errors.emplace_back(path, e, more);
            return true;
        };
        c.AskAttributes = [this](const TKRAttrItem& item, TKRAttrAnswer& a) {
            const int r = attrResults.empty() ? 2 : attrResults.front();
            if (!attrResults.empty())
                attrResults.erase(attrResults.begin());
            if (attrAnswer)
                attrAnswer(item, a);
            return r;
        };
        c.ReportAttrFailures = [this](const std::vector<TKRAttrFailure>& f) { failures.insert(failures.end(), f.begin(), f.end()); };
    }
    void open()
    {
        ASSERT_TRUE(pane->GoToFolder(t.filePath("dir")));
        ASSERT_TRUE(WaitForPane(pane));
    }
    void select(const QStringList& names)
    {
        for (const QString& n : names)
            pane->FListView->Select(pane->FListView->FileList()->IndexOfName(n), true);
    }
    void focus(const QString& name) { pane->FListView->SetItemIndex(pane->FListView->FileList()->IndexOfName(name)); }
    QString focused() const
    {
        TKRFileItem* f = pane->FListView->ItemFocused();
        return f ? f->GetFileName() : QString();
    }
};

} // namespace

// Three items, the box cancelled at the third: the first two are renamed (one onto a name that
// is taken fails with its error), the focus follows the renamed focused file, and its comment
// goes with it.
TEST(RenameCommands, RenameAsksPerItemAndTheFocusAndCommentFollow)
{
    Fixture f;
    f.t.createFileWithContent("dir/a.txt", "a");
    f.t.createFileWithContent("dir/b.txt", "b");
    f.t.createFileWithContent("dir/taken.txt", "t");
    f.t.createFileWithContent("dir/end.", "p");
    f.t.createDir("dir/x.y");
    f.t.createFileWithContent("dir/descript.dat", dat("a.txt=first\r\n"));
    f.open();
    f.select({"a.txt", "b.txt", "end.", "x.y"});
    f.focus("a.txt");
    f.answers = {{"renamed", "md"}, {"taken", "txt"}, {"end 10:30?", ""}, {}};
    f.c.Rename();
    ASSERT_EQ(f.messages.size(), 4);
    EXPECT_TRUE(f.messages[0].contains("(1 / 4)"));
    EXPECT_TRUE(f.messages[0].endsWith("[a|txt]"));
    EXPECT_TRUE(f.messages[2].endsWith("[end.|]")); // its dot is no extension: it stays with the name
    EXPECT_TRUE(f.messages[3].endsWith("[x.y|]")); // a folder whole
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_EQ(f.errors[0], std::make_tuple(f.t.filePath("dir/b.txt"), DWORD(ERROR_ALREADY_EXISTS), true));
    EXPECT_EQ(f.t.readFile("dir/renamed.md"), "a");
    EXPECT_EQ(f.t.readFile("dir/b.txt"), "b");
    EXPECT_EQ(f.t.readFile("dir/taken.txt"), "t");
    EXPECT_EQ(f.t.readFile("dir/end 10:30?"), "p"); // a Linux name, not refused as on Windows
    EXPECT_TRUE(QFileInfo(f.t.filePath("dir/x.y")).isDir());
    EXPECT_EQ(DescriptionOf(f.t.filePath("dir"), "renamed.md"), "first");
    EXPECT_EQ(f.focused(), "renamed.md");
}

// Advanced Rename: the dialog's outcome per item reaches the comments and the focus.
TEST(RenameCommands, AdvancedRenameKeepsTheFocusOnTheRenamedItem)
{
    Fixture f;
    f.t.createFileWithContent("dir/one", "1");
    f.t.createFileWithContent("dir/two", "2");
    f.t.createFileWithContent("dir/descript.dat", dat("two=second\r\n"));
    f.open();
    f.select({"one", "two"});
    f.focus("two");
    f.c.RunAdvRename = [](const QStringList& paths, const TKRRuleFilePaths&, TKRRenameManager& m) {
        m.SetFiles(paths);
        m.AddAction(RenameActionFromLine("num;1;1;2;first;name"));
        return m.Execute() ? 1 : 2;
    };
    f.c.AdvRename();
    EXPECT_EQ(f.t.readFile("dir/01one"), "1");
    EXPECT_EQ(f.t.readFile("dir/02two"), "2");
    EXPECT_EQ(DescriptionOf(f.t.filePath("dir"), "02two"), "second");
    EXPECT_EQ(f.focused(), "02two");
}

// Change Attributes with All at the first of three items: the others change by their own kind
// without the dialog, a folder through its tree and itself, and every changed item is unselected.
TEST(RenameCommands, ChangeAttributesWithAllChangesTheRestByTheirKind)
{
    Fixture f;
    for (const char* p : {"dir/f1", "dir/f2", "dir/tree/inner"})
        ::chmod(platform::EncodeName(f.t.createFileWithContent(p, "x")).constData(), 0644);
    ::chmod(platform::EncodeName(f.t.filePath("dir/tree")).constData(), 0755);
    f.open();
    f.select({"f1", "f2", "tree"});
    f.attrResults = {12};
    f.attrAnswer = [](const TKRAttrItem& item, TKRAttrAnswer& a) {
        a.Change = ModeChange(item.Mode, item.Mode & ~mode_t(0044)); // no reading for group and others
        a.Recurse = true;
        a.ApplyToFolders = true;
    };
    f.c.ChangeAttributes();
    auto mode = [&](const char* p) {
        struct stat st {};
        ::lstat(platform::EncodeName(f.t.filePath(p)).constData(), &st);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode("dir/f1"), mode_t(0600));
    EXPECT_EQ(mode("dir/f2"), mode_t(0600));
    EXPECT_EQ(mode("dir/tree/inner"), mode_t(0600));
    EXPECT_EQ(mode("dir/tree"), mode_t(0711));
    EXPECT_TRUE(f.failures.empty());
    EXPECT_EQ(f.pane->FListView->SelectedFiles()->Count(), 0);
}

// Add/Edit Comment over three items, cancelled at the second: the first comment is written, the
// first item leaves the selection, the rest keep their comments and marks; the box proposes
// the item's comment.
TEST(RenameCommands, EditCommentsAsksPerItemUntilCancel)
{
    Fixture f;
    for (const char* p : {"dir/a", "dir/b", "dir/c"})
        f.t.createFileWithContent(p, "x");
    f.t.createFileWithContent("dir/descript.dat", dat("b=old b\r\nc=old c\r\n"));
    f.open();
    f.select({"a", "b", "c"});
    QStringList proposed;
    f.c.AskComment = [&](const QString& message, QString& comment) {
        proposed << comment;
        if (proposed.size() == 2)
            return false;
        EXPECT_TRUE(message.contains("<b>a</b>"));
        comment = QStringLiteral("new a");
        return true;
    };
    f.c.EditComments();
    EXPECT_EQ(proposed, QStringList({"", "old b"}));
    const QString dir = f.t.filePath("dir");
    EXPECT_EQ(DescriptionOf(dir, "a"), "new a");
    EXPECT_EQ(DescriptionOf(dir, "b"), "old b");
    EXPECT_EQ(DescriptionOf(dir, "c"), "old c");
    TKRFileList* list = f.pane->FListView->FileList();
    EXPECT_EQ(list->Items(list->IndexOfName(QStringLiteral("a")))->Description, "new a");
    EXPECT_FALSE(list->Items(list->IndexOfName(QStringLiteral("a")))->Selected);
    EXPECT_TRUE(list->Items(list->IndexOfName(QStringLiteral("b")))->Selected);
    EXPECT_EQ(f.lastSelection.Count(), 3);

    // An emptied comment removes the line; the last one removes the file.
    f.c.AskComment = [](const QString&, QString& comment) { comment.clear(); return true; };
    f.select({"a"});
    f.c.EditComments();
    EXPECT_FALSE(QFileInfo::exists(f.t.filePath("dir/descript.dat")));
}

// Clear All Comments asks only when the folder has a comment file, and No keeps it; Yes removes
// it and every shown comment, leaving another program's "descript.ion" alone.
TEST(RenameCommands, ClearCommentsRemovesTheFileAfterAsking)
{
    Fixture f;
    f.t.createFileWithContent("dir/a", "x");
    f.open();
    int asked = 0;
    bool answer = false;
    f.c.AskClearComments = [&] { ++asked; return answer; };
    f.c.ClearComments();
    EXPECT_EQ(asked, 0);

    f.t.createFileWithContent("dir/descript.dat", dat("a=kept\r\n"));
    f.t.createFileWithContent("dir/descript.ion", "a other\r\n");
    f.pane->RefreshList(true, true, "a");
    TKRFileList* list = f.pane->FListView->FileList();
    ASSERT_EQ(list->Items(list->IndexOfName(QStringLiteral("a")))->Description, "kept");
    f.c.ClearComments();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(DescriptionOf(f.t.filePath("dir"), "a"), "kept");
    answer = true;
    f.c.ClearComments();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(QFileInfo::exists(f.t.filePath("dir/descript.dat")));
    EXPECT_TRUE(QFileInfo::exists(f.t.filePath("dir/descript.ion")));
    EXPECT_TRUE(list->Items(list->IndexOfName(QStringLiteral("a")))->Description.isEmpty());
}

// A name that looks like markup is shown as written in the rename and comment boxes.
TEST(RenameCommands, BoxesShowANameAsWritten)
{
    Fixture f;
    f.t.createFileWithContent("dir/<i>n", "x");
    f.open();
    f.focus("<i>n");
    QStringList shown;
    f.c.AskComment = [&](const QString& message, QString&) { shown << message; return false; };
    f.c.EditComments();
    f.c.Rename();
    ASSERT_EQ(f.messages.size(), 1);
    shown << f.messages[0].section(QStringLiteral(" ["), 0, 0); // without the fields the fixture adds
    for (const QString& m : shown) {
        EXPECT_TRUE(MarkupPlainText(m).contains("<i>n")) << m.toStdString();
        for (const TMarkupLine& line : ParseMarkup(m))
            for (const TMarkupRun& r : line)
                EXPECT_FALSE(r.Italic) << m.toStdString();
    }
}
