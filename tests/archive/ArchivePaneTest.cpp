/*
 * Drives a file pane with key presses and checks how it enters, walks, refreshes and leaves
 * archives. The tests make a zip or a broken file in a temporary folder, point a pane at that
 * folder and send Return or Escape to its list. Archives are read in the background, so a check on
 * the outcome comes after a wait for the pane, except where the reading itself is under test. What
 * the pane reports to its surroundings is collected in lists that the tests compare.
 */
#include "ArchiveFixtures.h"
#include "TestSupport.h"

#include "archive/Archive.h"
#include "archive/ArchiveEnumerator.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "panels/Favorites.h"
#include "panels/View.h"
#include "settings/Setting.h"
#include "shell/Common.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Stands in for the window around the pane and records its calls, so a test can check both what
// was reported and how often.
struct Host : TKRViewHost {
    QStringList errors, opened, folderErrors;
    void ShowArchiveError(TKorvandelView*, const QString& text) override { errors << text; }
    void ShowFolderError(TKorvandelView*, const QString& path, DWORD) override { folderErrors << path; }
    void OpenArchiveEntry(TKorvandelView*, const QString& inner) override { opened << inner; }
};

// Member order matters: settingsDir must exist before setting takes its path, and the comma
// expression registers the favorites before setting is constructed.
struct Pane {
    TestDir settingsDir;
    TKorvandelSetting setting{(RegisterFolderFavorites(), settingsDir.path())};
    Host host;
    std::unique_ptr<TKorvandelView> view;
    Pane()
    {
        TKRArchiveEnumerator::Register();
        // Set before the view is made and cleared after it is gone, so the view has valid settings
        // for its whole life.
        GlobalSetting = &setting;
        view = std::make_unique<TKorvandelView>(nullptr, &host);
        view->resize(500, 400);
        // Replaces the launching of files, so that Return on a file in a test starts no program.
        view->FExecuteFile = [](const QString&, const QString&) { return true; };
    }
    ~Pane()
    {
        view.reset();
        GlobalSetting = nullptr;
    }
    TKRFileList* list() const { return view->FListView->FileList(); }
    QString path() const { return view->FAdapter->GetCurrentPath(); }
    QStringList names() const
    {
        QStringList n;
        for (int i = 0; i < list()->Count(); ++i)
            n << list()->Items(i)->GetFileName();
        return n;
    }
    QString focused() const
    {
        TKRFileItem* f = view->FListView->ItemFocused();
        return f ? f->GetFileName() : QString();
    }
    TKRFileItem* item(const QString& name) const
    {
        const int i = list()->IndexOfName(name);
        return i >= 0 ? list()->Items(i) : nullptr;
    }
    // Returns void because ASSERT_TRUE needs it. A missing name ends just this helper; the calling
    // test goes on with a failure recorded.
    void open(const QString& name)
    {
        TKRFileItem* it = item(name);
        ASSERT_TRUE(it) << name.toStdString();
        view->FListView->SetItemIndex(it->Index);
        QTest::keyClick(view->FListView, Qt::Key_Return);
        EXPECT_TRUE(WaitForPane(view)); // an archive is read in the background
    }
    // Usable once the view has an archive source. The tests compare the pointer itself to tell
    // whether the same archive object is still in use.
    TKRArchive* archive() const { return static_cast<TKRArchiveEnumerator*>(view->ArchiveSource())->Archive(); }
};

void setTime(const QString& path, qint64 secs)
{
    // Access and modification time are set alike, in whole seconds, so that the expected value
    // does not depend on when the test runs.
    const struct timespec t[2] = {{secs, 0}, {secs, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0);
}

} // namespace

TEST(ArchivePane, WalkInAndOut)
{
    TestDir dir;
    const QString zip = dir.filePath("t.zip");
    // The zip has no entries for "sub" or "deep"; the pane has to make both up from the path of
    // x.txt. The times of the file, of top.txt (1600000000 by default) and of x.txt all differ, so
    // the checks on ".." show which one was taken.
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"top.txt", "t"}, {"sub/deep/x.txt", "x", 'f', {}, 1700000000}}));
    setTime(zip, 1500000000);
    Pane p;
    ASSERT_TRUE(p.view->GoToFolder(dir.path()));
    EXPECT_TRUE(WaitForPane(p.view));
    p.open("t.zip");
    ASSERT_EQ(p.view->LocationKind(), lkArchive);
    EXPECT_EQ(p.path(), QString());
    EXPECT_EQ(p.view->DisplayPath(), zip + u'/');
    EXPECT_EQ(p.names(), (QStringList{"..", "sub", "top.txt"}));
    EXPECT_EQ(p.item("..")->Time, UnixToFileTime(1500000000)); // the archive file's own time

    TKRArchive* read = p.archive();
    p.open("sub");
    EXPECT_EQ(p.path(), QStringLiteral("sub"));
    EXPECT_EQ(p.view->DisplayPath(), zip + QStringLiteral("/sub"));
    EXPECT_EQ(p.names(), (QStringList{"..", "deep"}));
    EXPECT_EQ(p.item("..")->Time, UnixToFileTime(1700000000)); // a made-up folder has its child's time
    p.open("deep");
    p.open("x.txt");
    // Return on a file inside the archive is handed to the host with its full inner path, and the
    // pane stays in "sub/deep".
    EXPECT_EQ(p.host.opened, QStringList{"sub/deep/x.txt"});
    EXPECT_EQ(p.archive(), read); // walking does not read the archive again

    p.open("..");
    EXPECT_EQ(p.path(), QStringLiteral("sub"));
    // Going up puts the focus on the folder just left, and on the archive file when leaving the
    // archive.
    EXPECT_EQ(p.focused(), QStringLiteral("deep"));
    // Two steps from "sub": first to the archive's root, whose ".." then leads back to the folder
    // on disk.
    p.open("..");
    p.open("..");
    EXPECT_EQ(p.view->LocationKind(), lkLocal);
    EXPECT_EQ(p.path(), dir.path());
    EXPECT_EQ(p.focused(), QStringLiteral("t.zip"));

    // Esc leaves from any depth.
    p.open("t.zip");
    p.open("sub");
    p.open("deep");
    QTest::keyClick(p.view->FListView, Qt::Key_Escape);
    EXPECT_EQ(p.view->LocationKind(), lkLocal);
    EXPECT_EQ(p.focused(), QStringLiteral("t.zip"));
    EXPECT_TRUE(p.host.errors.isEmpty());
}

TEST(ArchivePane, ChangedArchiveIsReadAgain)
{
    TestDir dir;
    const QString zip = dir.filePath("t.zip");
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"sub/a.txt", "a"}}));
    setTime(zip, 1500000000);
    Pane p;
    ASSERT_TRUE(p.view->GoToFolder(dir.path()));
    EXPECT_TRUE(WaitForPane(p.view));
    p.open("t.zip");
    p.open("sub");
    EXPECT_EQ(p.names(), (QStringList{"..", "a.txt"}));
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"sub/a.txt", "a"}, {"sub/b.txt", "b"}}));
    // Puts the two versions 100000000 seconds apart, so the change shows in the file's time
    // however quickly the writes follow each other.
    setTime(zip, 1600000000);
    // No wait follows, so this call has to have read the archive again by the time it returns,
    // while keeping the pane in "sub".
    p.view->RefreshList(true, true);
    EXPECT_EQ(p.path(), QStringLiteral("sub"));
    EXPECT_EQ(p.names(), (QStringList{"..", "a.txt", "b.txt"}));
}

TEST(ArchivePane, UnreadableArchiveLeavesThePaneWhereItWas)
{
    TestDir dir;
    // The name promises a zip, but the 220 bytes are plain text, so the failure comes while the
    // archive is being opened.
    dir.createFileWithContent("bad.zip", QByteArray("no zip here").repeated(20));
    Pane p;
    ASSERT_TRUE(p.view->GoToFolder(dir.path()));
    EXPECT_TRUE(WaitForPane(p.view));
    p.open("bad.zip");
    EXPECT_EQ(p.view->LocationKind(), lkLocal);
    EXPECT_EQ(p.path(), dir.path());
    // Exactly one message: neither silence nor a repeated report passes.
    ASSERT_EQ(p.host.errors.size(), 1);
    EXPECT_FALSE(p.host.errors[0].isEmpty());
}

// A path typed into the address bar inside an archive: one of the archive stays in it, any other
// leaves for that folder; one that cannot be opened is said, with the text kept to be put right.
TEST(ArchivePane, TypedAddressStaysInTheArchiveOnlyForItsOwnPaths)
{
    TestDir dir;
    dir.createDir("elsewhere/deeper");
    const QString zip = dir.filePath("t.zip");
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"sub/deep/x.txt", "x"}}));
    Pane p;
    p.view->ShowAddressBar(true);
    p.view->show();
    // Each case starts at the archive's root, so a refused one expects lkArchive with an empty
    // path, meaning the pane has not moved. The address with ".." and a slash at its end must come
    // out as a plain folder path.
    const struct {
        QString typed;
        TKRLocationKind kind;
        QString path;
        bool refused;
    } cases[] = {
        {zip + "/sub/deep", lkArchive, "sub/deep", false},
        {"sub", lkArchive, "sub", false}, // relative to the archive's root
        {zip, lkArchive, "", false},
        {dir.filePath("elsewhere"), lkLocal, dir.filePath("elsewhere"), false},
        {dir.filePath("elsewhere/../elsewhere/deeper/"), lkLocal, dir.filePath("elsewhere/deeper"), false},
        {zip + "/nothing", lkArchive, "", true},
        {dir.filePath("missing"), lkArchive, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Goes back to the folder on disk first, because the case before may have ended in the
        // archive or in another folder.
        ASSERT_TRUE(p.view->GoToFolder(dir.path()));
        EXPECT_TRUE(WaitForPane(p.view));
        p.open("t.zip");
        ASSERT_EQ(p.view->LocationKind(), lkArchive);
        // Cleared in each round so that the count below belongs to this address alone.
        p.host.folderErrors.clear();
        p.view->EditAddress();
        p.view->FPathEdit->setText(c.typed);
        QTest::keyClick(p.view->FPathEdit, Qt::Key_Return);
        EXPECT_TRUE(WaitForPane(p.view));
        EXPECT_EQ(p.view->LocationKind(), c.kind);
        EXPECT_EQ(p.path(), c.path);
        EXPECT_EQ(p.host.folderErrors.size(), c.refused ? 1 : 0);
        // The edit field stays open after a refusal and closes after a success.
        EXPECT_EQ(p.view->FPathEdit->isVisibleTo(p.view.get()), c.refused);
        if (c.refused) {
            EXPECT_EQ(p.view->FPathEdit->text(), c.typed);
        }
        // Closes the field that a refused address left open, so the next round starts from the
        // same state.
        p.view->LeaveAddressEdit();
    }
}

TEST(ArchivePane, AnArchiveIsReadOnAWorkerWhileTheListAnswersAndEscapeGivesItUp)
{
    TestDir dir;
    const QString zip = dir.filePath("big.zip");
    std::vector<FixtureEntry> entries;
    // Spreads 3000 files over 30 folders, 100 in each: many entries so that the reading takes a
    // while, few folders so that the root is quick to check.
    for (int i = 0; i < 3000; ++i)
        entries.push_back(FixtureEntry(QStringLiteral("d%1/f%2.txt").arg(i % 30).arg(i).toUtf8(), QByteArray("x")));
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", entries));
    // Sorts just before big.zip, which gives the Up key below a known row to land on.
    dir.createFile("after.txt", 1);
    Pane p;
    ASSERT_TRUE(p.view->GoToFolder(dir.path()));
    ASSERT_TRUE(WaitForPane(p.view));
    // Giving up comes first, so the second round also shows that the same archive can still be
    // opened after a cancelled read.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "escape" : "arrives");
        // Does by hand what open() does but without its wait, since the checks that follow need
        // the reading to be still under way.
        p.view->FListView->SetItemIndex(p.item("big.zip")->Index);
        QTest::keyClick(p.view->FListView, Qt::Key_Return);
        // Still the folder, its list answering, while the archive is read.
        TKRArchiveSource* source = p.view->ArchiveSource();
        ASSERT_TRUE(source->IsOpening());
        EXPECT_EQ(p.view->LocationKind(), lkLocal);
        EXPECT_NE(p.view->RemoteCancelButton(), nullptr);
        // Moving the focus during the read shows that the list still handles keys.
        QTest::keyClick(p.view->FListView, Qt::Key_Up);
        EXPECT_EQ(p.view->FListView->ItemFocused()->GetFileName(), "after.txt");
        if (cancel) {
            QTest::keyClick(p.view->FListView, Qt::Key_Escape);
            EXPECT_FALSE(source->IsOpening());
            // Waits before checking, so that a late result of the cancelled read would show up as
            // a change of location.
            ASSERT_TRUE(WaitForPane(p.view));
            EXPECT_EQ(p.view->LocationKind(), lkLocal);
            EXPECT_TRUE(source->GetArchiveName().isEmpty());
        } else {
            ASSERT_TRUE(WaitForPane(p.view));
            ASSERT_EQ(p.view->LocationKind(), lkArchive);
            EXPECT_EQ(p.names().size(), 31); // "..", d0 ... d29
            p.view->LeaveArchive();
            ASSERT_TRUE(WaitForPane(p.view));
        }
    }
}
