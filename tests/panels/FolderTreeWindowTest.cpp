#include "panels/formFolderTree.h"
#include "panels/formSearchFolder.h"

#include "TestSupport.h"

#include "controls/KRFolderScan.h"
#include "controls/KRFolderTreeView.h"
#include "shell/Common.h"
#include "shell/KRShellUtils.h"
#include "controls/KRButtonBar.h"
#include "shell/MarkupText.h"
#include "shell/KRLabel.h"
#include "shell/formGetText.h"
#include "../shell/DlgTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The window with its tree filled from a scan of a test folder standing in for a drive.
class FolderTreeWindow : public ::testing::Test {
public:
    void SetUp() override
    {
        for (const char* d : {"Data/Photos/2020/Jan", "Data/Music", "Docs/old", "apps"})
            ASSERT_TRUE(QDir().mkpath(dir.filePath(QString::fromUtf8(d))));
        TKRTreeItems scanned;
        TKRFolderScan scan;
        ASSERT_TRUE(scan.Run(dir.path(), 0, dir.path(), TKRScanOptions{}, scanned));
        tree()->CurrentDrive = dir.path();
        tree()->Items->TakeTree(scanned);
        tree()->SetFocused(tree()->Items->Root);
        previousHook = SetMessageBoxHook([this](const QString&, const QString& text, UINT) {
            messages << text;
            return IDOK;
        });
    }
    void TearDown() override { SetMessageBoxHook(previousHook); }
    TKRFolderTreeView* tree() { return window.TreeView; }
    TKRTreeItem* Node(const char* rel) { return tree()->Items->FindPath(dir.filePath(QString::fromUtf8(rel))); }
    TestDir dir;
    TfFolderTree window;
    TMessageBoxHook previousHook;
    QStringList messages;
};

TEST_F(FolderTreeWindow, ExpandByLevelAndAll)
{
    tree()->SetFocused(Node("Data"));
    window.ExpandByLevel(2); // Data and its children stay open, deeper levels close
    EXPECT_TRUE(Node("Data")->Expanded);
    EXPECT_TRUE(Node("Data/Photos")->Expanded);
    EXPECT_FALSE(Node("Data/Photos/2020")->Expanded);
    window.ExpandAll(false);
    EXPECT_FALSE(Node("Data")->Expanded);
    EXPECT_EQ(tree()->Items->Root, tree()->Focused());
    window.ExpandAll(true);
    EXPECT_TRUE(Node("Data/Photos/2020")->Expanded);
}

TEST_F(FolderTreeWindow, AcceptingAPath)
{
    // A folder that is gone: the message, and its node leaves the tree (not the disk).
    tree()->SetFocused(Node("Docs/old"));
    ASSERT_TRUE(QDir().rmdir(dir.filePath(QStringLiteral("Docs/old"))));
    window.AcceptPath(dir.filePath(QStringLiteral("Docs/old")));
    EXPECT_EQ(QStringList{QStringLiteral("Invalid Path")}, messages);
    EXPECT_EQ(nullptr, Node("Docs/old"));
    EXPECT_NE(QDialog::Accepted, window.result());

    // Choosing a node fills the address box; Enter in the tree accepts it.
    tree()->SetFocused(Node("Data/Music"));
    EXPECT_EQ(dir.filePath(QStringLiteral("Data/Music")), window.cbAddress->currentText());
    window.show();
    QTest::keyClick(tree(), Qt::Key_Return);
    EXPECT_EQ(QDialog::Accepted, window.result());
}

// The rename question names the folder as it is written: markup, an entity or a "%d" in the
// name stay as they are.
TEST_F(FolderTreeWindow, RenameAsksWithTheFolderNameAsWritten)
{
    const QString odd = QStringLiteral("<c0000FF>r<b>x &lt; %d");
    ASSERT_TRUE(QDir().mkpath(dir.filePath(odd)));
    TKRTreeItem* node = tree()->Items->AddChildNamed(tree()->Items->Root, odd);
    ASSERT_TRUE(node);
    tree()->SetFocused(node);
    QString message;
    WhenModal<TfGetText>([&](TfGetText* f) {
        message = f->lMessage->text();
        f->btnCancel->click();
    });
    window.RenameFolder();
    EXPECT_TRUE(MarkupPlainText(message).contains(odd)) << message.toStdString();
    EXPECT_TRUE(MarkupTextOnly(message).contains(odd)) << message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(odd))); // cancelled: nothing renamed
}

TEST(SearchFolder, FindsNamesHoldingTheTextAsItIsTyped)
{
    TestDir dir;
    for (const char* d : {"Reports/2020", "music/Report card", "Docs"})
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QString::fromUtf8(d))));
    TKRFolderTreeView tree;
    TKRTreeItems scanned;
    TKRFolderScan scan;
    ASSERT_TRUE(scan.Run(dir.path(), 0, dir.path(), TKRScanOptions{}, scanned));
    tree.Items->TakeTree(scanned);
    TfSearchFolder search;
    search.SetTree(&tree);
    search.show();
    search.cbSearch->setFocus();
    QTest::keyClicks(search.cbSearch->lineEdit(), QStringLiteral("repo"));
    EXPECT_EQ((QStringList{dir.filePath(QStringLiteral("music/Report card")), dir.filePath(QStringLiteral("Reports"))}),
              search.ResultPaths());
    // Typing in the list goes on in the search box.
    search.lbResult->setFocus();
    QTest::keyClick(search.lbResult, Qt::Key_R);
    EXPECT_EQ(QStringLiteral("repor"), search.SearchText());
    EXPECT_EQ(2, search.ResultPaths().size());
    QTest::keyClicks(search.cbSearch->lineEdit(), QStringLiteral("xyz"));
    EXPECT_TRUE(search.ResultPaths().isEmpty());
    search.cbSearch->lineEdit()->setText(QStringLiteral("OC"));
    search.Search(search.SearchText());
    EXPECT_EQ(QStringList{dir.filePath(QStringLiteral("Docs"))}, search.ResultPaths());
}

} // namespace

// Properties of the focused folder go to the program's properties dialog (F9, the menu, the
// function bar); without that dialog the commands are off.
TEST_F(FolderTreeWindow, PropertiesShowTheFocusedFolder)
{
    QStringList shown;
    quaneShell::SetFilePropertiesHook([&](const QString& path) {
        shown << path;
        return true;
    });
    {
        TfFolderTree withDialog;
        EXPECT_TRUE(withDialog.findChild<QAction*>(QStringLiteral("miProperties"))->isEnabled());
        EXPECT_TRUE(withDialog.bbFunctions->ItemEnabled(5));
    }
    tree()->SetFocused(Node("Data/Music"));
    window.show();
    QTest::keyClick(&window, Qt::Key_F9);
    EXPECT_EQ(shown, QStringList{dir.filePath(QStringLiteral("Data/Music"))});
    quaneShell::SetFilePropertiesHook({});
    TfFolderTree without;
    EXPECT_FALSE(without.findChild<QAction*>(QStringLiteral("miProperties"))->isEnabled());
    EXPECT_FALSE(without.bbFunctions->ItemEnabled(5));
}
