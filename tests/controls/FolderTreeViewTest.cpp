#include "controls/KRFolderTreeView.h"

#include "TestSupport.h"
#include "TmpfsMount.h"

#include "platform/NameCodec.h"

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A tree view over a small tmpfs drive of its own, with its caches in a test folder.
class FolderTreeView : public ::testing::Test {
public:
    void SetUp() override
    {
        if (!drive.isMounted())
            GTEST_SKIP() << drive.skipReason().toStdString();
        for (const char* d : {"Data/Photos/2020", "Data/Music", "Docs", "apps/x"})
            ASSERT_TRUE(QDir().mkpath(drive.path() + u'/' + QString::fromUtf8(d)));
        view = MakeView();
    }
    std::unique_ptr<TKRFolderTreeView> MakeView()
    {
        auto v = std::make_unique<TKRFolderTreeView>();
        v->TreeDataDir = data.path();
        v->resize(600, 300);
        v->OnBeforeScan = [this](QObject*) { ++scans; };
        v->OnNotice = [this](const QString& text) { notices << text; };
        return v;
    }
    QString Path(const char* rel) const { return drive.path() + u'/' + QString::fromUtf8(rel); }
    TmpfsMount drive{QStringLiteral("size=4m")};
    TestDir data;
    std::unique_ptr<TKRFolderTreeView> view;
    int scans = 0;
    QStringList notices;
};

TEST_F(FolderTreeView, ScansADriveOnceThenOpensItFromItsCache)
{
    view->SetDrive(drive.path());
    EXPECT_EQ(1, scans);
    ASSERT_NE(nullptr, view->Items->FindPath(Path("Data/Photos/2020")));
    EXPECT_EQ(view->Items->Root, view->Focused());
    view->SaveTree();
    ASSERT_TRUE(QFile::exists(view->CacheFileName));

    auto second = MakeView();
    second->SetDrive(drive.path());
    EXPECT_EQ(1, scans); // read from the cache
    EXPECT_EQ(view->Items->Count, second->Items->Count);

    // A damaged cache is not trusted: a notice, then a rescan.
    QFile f(view->CacheFileName);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(QByteArray("x\0", 2));
    f.close();
    auto third = MakeView();
    third->SetDrive(drive.path());
    EXPECT_EQ(2, scans);
    ASSERT_EQ(1, notices.size());
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("Invalid Tree Data: ")));
    EXPECT_NE(nullptr, third->Items->FindPath(Path("Docs")));
}

TEST_F(FolderTreeView, SetPathScansOnlyTheMissingPart)
{
    view->FullRefreshLevel = 1;
    view->SetDrive(drive.path());
    EXPECT_EQ(nullptr, view->Items->FindPath(Path("Data/Photos")));
    ASSERT_TRUE(QDir().mkpath(Path("Docs/new")));
    // Each scan honours the depth limit; the path is followed one scanned level after another.
    view->SetPath(Path("Data/Photos/2020"));
    EXPECT_EQ(3, scans);
    ASSERT_NE(nullptr, view->Focused());
    EXPECT_EQ(Path("Data/Photos/2020"), view->GetPath());
    EXPECT_EQ(nullptr, view->Items->FindPath(Path("Docs/new"))); // Docs was not scanned again
    view->SetFocused(view->Items->FindPath(Path("Docs")));
    view->PartRefresh();
    EXPECT_NE(nullptr, view->Items->FindPath(Path("Docs/new")));
}

TEST_F(FolderTreeView, RowsKeysAndQuickSearch)
{
    view->SetDrive(drive.path());
    TKRTreeItems& items = *view->Items;
    // An expanded chain shares its row; each further sibling opens a row.
    EXPECT_EQ(0, items.FindPath(Path("apps"))->Row);
    EXPECT_EQ(0, items.FindPath(Path("apps/x"))->Row);
    EXPECT_EQ(1, items.FindPath(Path("Data"))->Row);
    EXPECT_EQ(1, items.FindPath(Path("Data/Music"))->Row);
    EXPECT_EQ(2, items.FindPath(Path("Data/Photos"))->Row);

    view->SetFocused(items.FindPath(Path("Data/Photos")));
    QTest::keyClick(view.get(), Qt::Key_Up); // the nearest earlier node of the same level
    EXPECT_EQ(Path("Data/Music"), view->GetPath());
    QTest::keyClick(view.get(), Qt::Key_Up);
    EXPECT_EQ(Path("apps/x"), view->GetPath());
    QTest::keyClick(view.get(), Qt::Key_Home);
    EXPECT_EQ(items.Root, view->Focused());

    QTest::keyClicks(view.get(), QStringLiteral("da"));
    EXPECT_EQ(Path("Data"), view->GetPath());
    view->DoFindChange(QString());
    QTest::keyClick(view.get(), Qt::Key_D);
    QTest::keyClick(view.get(), Qt::Key_D); // the same letter again steps on
    EXPECT_EQ(Path("Docs"), view->GetPath());
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ShiftModifier); // Shift with a letter is the host's
    EXPECT_EQ(Path("Docs"), view->GetPath());
    (void)view->grab();
}

// Deleting a subtree that holds the top row (scrolled there by the bar, the focus elsewhere)
// leaves the view nothing freed to paint.
TEST_F(FolderTreeView, DeletingTheSubtreeOfTheTopRowKeepsTheViewSound)
{
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(QDir().mkpath(Path("Data/Music") + QStringLiteral("/m%1").arg(i, 2, 10, QChar(u'0'))));
    view->SetDrive(drive.path());
    TKRTreeItem* music = view->Items->FindPath(Path("Data/Music"));
    ASSERT_NE(nullptr, music);
    view->SetFocused(view->Items->FindPath(Path("Docs")));
    view->verticalScrollBar()->setValue(view->Items->FindPath(Path("Data/Music/m30"))->Row);
    ASSERT_TRUE(view->TopItem && view->TopItem->HasAsParent(music));
    view->Items->Delete(view->Items->FindPath(Path("Data")));
    EXPECT_EQ(nullptr, view->Items->FindPath(Path("Data/Music")));
    (void)view->grab();
    EXPECT_EQ(view->Items->FindPath(Path("Docs")), view->Focused());
}

TEST_F(FolderTreeView, AStoppedRescanKeepsTheOldSubtreesOfTheFoldersItNeverListed)
{
    view->SetDrive(drive.path());
    ASSERT_NE(nullptr, view->Items->FindPath(Path("Data/Photos/2020")));
    ASSERT_TRUE(QDir().mkpath(Path("apps/y")));
    ASSERT_TRUE(QDir().mkpath(Path("Data/New")));
    // One worker lists the first-level folders in order (apps, Data, Docs); the scan stops
    // where Data would be listed, as the scan window's Stop would.
    view->ScanThreads = 1;
    const QByteArray data = platform::EncodeName(Path("Data"));
    view->ScanBeforeList = [data](const QByteArray& path) { return path != data; };
    view->Refresh();
    EXPECT_NE(nullptr, view->Items->FindPath(Path("apps/y")));            // listed: the new result
    EXPECT_NE(nullptr, view->Items->FindPath(Path("Data/Photos/2020")));  // never listed: kept
    EXPECT_NE(nullptr, view->Items->FindPath(Path("Data/Music")));
    EXPECT_EQ(nullptr, view->Items->FindPath(Path("Data/New")));
    EXPECT_NE(nullptr, view->Items->FindPath(Path("Docs")));

    // Not stopped, the rescan's result stands whole.
    view->ScanBeforeList = nullptr;
    ASSERT_TRUE(QDir(Path("Data/Photos/2020")).removeRecursively());
    view->Refresh();
    EXPECT_NE(nullptr, view->Items->FindPath(Path("Data/New")));
    EXPECT_EQ(nullptr, view->Items->FindPath(Path("Data/Photos/2020")));
}

} // namespace
