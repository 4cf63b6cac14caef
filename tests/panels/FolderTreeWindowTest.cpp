#include "panels/formFolderTree.h"
#include "panels/formSearchFolder.h"

#include "TestSupport.h"
#include "TmpfsMount.h"

#include "controls/KRFolderScan.h"
#include "controls/KRFolderTreeView.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/KRShellUtils.h"
#include "controls/KRButtonBar.h"
#include "shell/MarkupText.h"
#include "shell/KRLabel.h"
#include "shell/formDelWarning.h"
#include "shell/formGetText.h"
#include "shell/formTreeScan.h"
#include "../shell/DlgTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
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
    QStringList shown;
    bool fits = false;
    WhenModal<TfGetText>([&](TfGetText* f) {
        message = f->lMessage->text();
        shown = f->lMessage->DisplayedLines();
        fits = f->lMessage->TextRect().height() <= f->lMessage->height() && f->lMessage->geometry().bottom() < f->cbText->y();
        f->btnCancel->click();
    });
    window.RenameFolder();
    EXPECT_TRUE(MarkupPlainText(message).contains(odd)) << message.toStdString();
    EXPECT_TRUE(MarkupTextOnly(message).contains(odd)) << message.toStdString();
    // The rules it states are this system's, and the box shows them whole.
    EXPECT_TRUE(shown.join(u' ').contains(
        QStringLiteral("A name cannot contain \"/\" or a NUL character, and cannot be \".\" or \"..\".")))
        << shown.join('|').toStdString();
    EXPECT_TRUE(fits);
    EXPECT_FALSE(MarkupPlainText(message).contains(QStringLiteral(":*?"))) << message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(odd))); // cancelled: nothing renamed
}

// A folder that holds a mount point: the trash takes nothing of it, and Delete takes the rest but
// leaves the mount point with what is mounted there; each says so once, naming it.
TEST_F(FolderTreeWindow, TrashAndDeleteLeaveAMountedFileSystemAlone)
{
    const QString mp = dir.filePath(QStringLiteral("Data/Music/mnt"));
    ASSERT_TRUE(QDir().mkpath(mp));
    const TmpfsMount mnt(QStringLiteral("size=1m"), mp);
    if (!mnt.isMounted())
        GTEST_SKIP() << mnt.skipReason().toStdString();
    ASSERT_TRUE(CreateFileBytes(QFile::encodeName(mp + "/p"), "p"));
    const EnvGuard data("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    for (const bool permanently : {false, true}) {
        SCOPED_TRACE(permanently ? "delete" : "trash");
        messages.clear();
        tree()->SetFocused(Node("Data"));
        WhenModal<TfDelWarning>([](TfDelWarning* f) { f->btnYes->click(); });
        window.DeleteFolder(permanently);
        EXPECT_EQ(QFileInfo::exists(dir.filePath(QStringLiteral("Data/Photos/2020/Jan"))), !permanently);
        EXPECT_EQ(dir.readFile(QStringLiteral("Data/Music/mnt/p")), "p");
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(mp)) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains(QStringLiteral("mount point"), Qt::CaseInsensitive)) << messages[0].toStdString();
    }
}

// A few folders in dir, scanned into tree.
void ScanSearchFolders(const TestDir& dir, TKRFolderTreeView& tree)
{
    for (const char* d : {"Reports/2020", "music/Report card", "Docs"})
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QString::fromUtf8(d))));
    TKRTreeItems scanned;
    TKRFolderScan scan;
    ASSERT_TRUE(scan.Run(dir.path(), 0, dir.path(), TKRScanOptions{}, scanned));
    tree.Items->TakeTree(scanned);
}

TEST(SearchFolder, FindsNamesHoldingTheTextAsItIsTyped)
{
    TestDir dir;
    TKRFolderTreeView tree;
    ASSERT_NO_FATAL_FAILURE(ScanSearchFolders(dir, tree));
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

// The window over a drive of its own whose cache or exclusion list is big: it shows at once and
// its event loop keeps turning while a worker reads.
class FolderTreeWindowReading : public ::testing::Test {
public:
    void SetUp() override
    {
        if (!drive.isMounted())
            GTEST_SKIP() << drive.skipReason().toStdString();
        setting.TreeMainWndSize = false;
        GlobalSetting = &setting;
        cache = GetTreeCacheFileName(drive.path(), settings.filePath(QStringLiteral("treedata")), false);
        ASSERT_FALSE(cache.isEmpty());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(cache).path()));
    }
    void TearDown() override { GlobalSetting = nullptr; }
    // A cache of the drive with 1 + a + a * b folders, made through the writer.
    int WriteCache(int a, int b)
    {
        TKRTreeItems items;
        auto* root = new TKRTreeItem;
        root->Name = drive.path();
        items.InsertSibling(nullptr, root);
        TKRTreeUpdate update(&items);
        for (int i = 0; i < a; ++i) {
            auto* top = new TKRTreeItem;
            top->Name = QStringLiteral("folder %1").arg(i, 4, 10, QChar(u'0'));
            items.AppendChildInOrder(root, top);
            for (int j = 0; j < b; ++j) {
                auto* sub = new TKRTreeItem;
                sub->Name = QStringLiteral("sub %1").arg(j, 4, 10, QChar(u'0'));
                items.AppendChildInOrder(top, sub);
            }
        }
        EXPECT_TRUE(items.SaveToFile(cache));
        return items.Count;
    }
    // Runs the window at the drive; onTick runs on every tick of a main-thread timer.  The
    // ticks that come while the window is shown and a worker reads are counted.
    int TicksWhileReading(TfFolderTree& window, const std::function<void()>& onTick = {})
    {
        int ticks = 0;
        QTimer timer;
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, &window, [&] {
            if (window.isVisible() && window.TreeView->Reading()) {
                ++ticks;
                const TfTreeScan* sign = window.findChild<TfTreeScan*>();
                signShown = signShown || (sign && sign->isVisible());
            }
            if (onTick)
                onTick();
            else if (window.isVisible() && window.TreeView->Items->Root && !window.TreeView->Scanning())
                window.reject();
        });
        timer.start();
        QTimer::singleShot(60000, &window, [&] {
            ADD_FAILURE() << "the window did not load within a minute";
            window.TreeView->ScanCancel = true;
            QTimer::singleShot(0, &window, [&] { window.reject(); });
        });
        result = window.Execute(drive.path());
        return ticks;
    }
    TmpfsMount drive{QStringLiteral("size=1m")};
    TestDir settings;
    TKorvandelSetting setting{settings.path()};
    QString cache;
    QString result;
    bool signShown = false; // the scan window, while reading
};

TEST_F(FolderTreeWindowReading, ABigCacheIsReadWhileTheWindowRuns)
{
    const int folders = WriteCache(400, 250); // about 2.4 MB
    {
        TfFolderTree window;
        EXPECT_GT(TicksWhileReading(window), 0);
        EXPECT_TRUE(signShown);
        EXPECT_EQ(folders, window.TreeView->Items->Count);
        EXPECT_NE(nullptr, window.TreeView->Items->FindPath(drive.path() + QStringLiteral("/folder 0399/sub 0249")));
    }

    // Esc while it reads stops the reading: no drive is shown, the window stays until the next
    // Esc, and the cache file is left as it was.
    QFile f(cache);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    f.close();
    TfFolderTree window;
    bool stopped = false, shownStopped = false;
    const int ticks = TicksWhileReading(window, [&] {
        if (!stopped && window.TreeView->Reading()) {
            if (TfTreeScan* sign = window.findChild<TfTreeScan*>(); sign && sign->isVisible()) {
                stopped = true;
                QTest::keyClick(sign, Qt::Key_Escape);
            }
        } else if (!stopped && window.TreeView->Items->Root && !window.TreeView->Scanning()) {
            ADD_FAILURE() << "the cache was read before Esc could stop it";
            window.reject();
        } else if (stopped && window.isVisible() && !window.TreeView->Scanning()) {
            shownStopped = window.TreeView->Items->Root == nullptr && window.TreeView->CurrentDrive.isEmpty();
            window.reject();
        }
    });
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(shownStopped);
    EXPECT_TRUE(result.isEmpty());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(content == f.readAll()); // (not printed: megabytes)
}

TEST_F(FolderTreeWindowReading, ALongExclusionListIsReadWhileTheWindowRuns)
{
    WriteCache(10, 10);
    QByteArray text;
    for (int i = 0; i < 40000; ++i) {
        const QByteArray line = "/srv/excluded/folder " + QByteArray::number(i) + '\n';
        text += line;
        if (i % 10 == 0)
            text += "  " + line; // the same folder again
    }
    settings.createFileWithContent(QStringLiteral("treeexcludes.ini"), text);
    TfFolderTree window;
    EXPECT_GT(TicksWhileReading(window), 0);
    const QStringList& excludes = window.TreeView->ExcludeList;
    EXPECT_EQ(40000, excludes.size());
    EXPECT_TRUE(std::is_sorted(excludes.begin(), excludes.end()));
    EXPECT_TRUE(std::binary_search(excludes.begin(), excludes.end(), QStringLiteral("/srv/excluded/folder 39999")));
}

// Search with Enter (or the button): the first row found is selected and the list has the
// focus, so a second Enter picks that folder.
TEST(SearchFolder, EnterThenEnterPicksTheFirstFolderFound)
{
    TestDir dir;
    TKRFolderTreeView tree;
    ASSERT_NO_FATAL_FAILURE(ScanSearchFolders(dir, tree));
    TfSearchFolder search;
    QWidget* focusAfterSearch = nullptr;
    int selected = -1;
    QTimer::singleShot(0, &search, [&] {
        search.cbSearch->setFocus();
        search.cbSearch->lineEdit()->setText(QStringLiteral("nothing like it"));
        QTest::keyClick(search.cbSearch->lineEdit(), Qt::Key_Return);
        EXPECT_NE(search.lbResult, search.focusWidget()); // nothing found: the focus stays
        search.cbSearch->lineEdit()->setText(QStringLiteral("REPO"));
        QTest::keyClick(search.cbSearch->lineEdit(), Qt::Key_Return);
        focusAfterSearch = search.focusWidget();
        const QModelIndexList rows = search.lbResult->selectionModel()->selectedRows();
        selected = rows.size() == 1 ? rows[0].row() : -1;
        QTest::keyClick(search.focusWidget(), Qt::Key_Return);
        if (search.isVisible())
            search.reject();
    });
    EXPECT_EQ(dir.filePath(QStringLiteral("music/Report card")), search.Execute(&tree));
    EXPECT_EQ(search.lbResult, focusAfterSearch);
    EXPECT_EQ(0, selected);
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
