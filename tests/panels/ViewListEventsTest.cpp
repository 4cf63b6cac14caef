/*
 * Drives a pane through key presses and direct calls to its event handlers, and checks what it
 * does in response. Most tests build a SettingScope, a temporary tree and a Pane, whose host and
 * opener write down the calls they get instead of acting on them. Folders are read in the
 * background, so a test waits after each move before it looks at the path or the focus. The
 * settings and the drive list are reached through global pointers, which must be set before the
 * pane uses them and cleared before their objects go.
 */
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "panels/Favorites.h"
#include "panels/History.h"
#include "panels/View.h"
#include "platform/NameCodec.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/KRShellChangeNotify.h"
#include "shell/KRShellUtils.h"
#include "shell/KRDriveList.h"
#include "TestSupport.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Minimizing and closing only leave a word in calls, so the Escape test can ask for them without
// losing its window. backHint and active keep the latest value, not a history.
struct RecordingHost : TKRViewHost {
    std::vector<int> keySlots;
    std::vector<int> hints;
    QStringList calls;
    QList<QPoint> popups;
    QString backHint;
    TKorvandelView* active = nullptr;
    void RunFunctionKey(int slot) override { keySlots.push_back(slot); }
    void ShowKeyHint(int mode) override { hints.push_back(mode); }
    void MinimizeApplication() override { calls << "minimize"; }
    void CloseMainWindow() override { calls << "close"; }
    void CommandLine() override { calls << "commandline"; }
    void ShowMainPopup(TKorvandelView*, const QPoint& p) override { popups << p; }
    void ViewActivated(TKorvandelView* v) override { active = v; }
    void UpdateHistoryButtons(TKorvandelView*, const QString& b, bool, const QString&, bool) override { backHint = b; }
};

// A settings object for the length of a test, as the main window would make it.
struct SettingScope {
    // Must stay above setting: members are built in the order of declaration, and setting needs
    // the path of this folder.
    TestDir dir;
    // The comma operator runs RegisterFolderFavorites first and then passes on the path, so the
    // registration is in place before the settings object is built.
    TKorvandelSetting setting{(RegisterFolderFavorites(), dir.path())};
    SettingScope() { GlobalSetting = &setting; }
    // A destructor body runs before the members are destroyed, so the global never points to a
    // dead object. Declare the scope before the Pane, so that the pane goes first.
    ~SettingScope() { GlobalSetting = nullptr; }
};

// A pane over a temporary tree, with a recording host and a recording opener.
struct Pane {
    // Comes before view, which keeps its address, and so is destroyed after it.
    RecordingHost host;
    TKorvandelView view{nullptr, &host};
    QList<QPair<QString, QString>> opened; // file, working folder
    QStringList played;

    Pane()
    {
        view.resize(500, 400);
        // Both hooks capture this, so a Pane has to stay where it was built. Returning true
        // reports a successful start; tests that need a failure replace the hook.
        view.FExecuteFile = [this](const QString& f, const QString& folder) {
            opened.append({f, folder});
            return true;
        };
        view.FPlaySound = [this](const QString& f) {
            played << f;
            return true;
        };
    }
    TKRFileListView* list() const { return view.FListView; }
    QString path() const { return view.FAdapter->GetCurrentPath(); }
    // Gives an empty name when nothing has the focus, so a comparison fails instead of reading
    // through a null pointer.
    QString focused() const
    {
        TKRFileItem* f = list()->ItemFocused();
        return f ? f->GetFileName() : QString();
    }
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    void focus(const QString& name)
    {
        const int i = list()->FileList()->IndexOfName(name);
        ASSERT_GE(i, 0) << name.toStdString();
        list()->SetItemIndex(i);
    }
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(list(), Qt::Key(key), mods); }
    // A folder is entered once it has been read.
    void enter()
    {
        press(Qt::Key_Return);
        ASSERT_TRUE(WaitUntil([&] { return !view.IsReading(); }));
    }
};

} // namespace

TEST(ViewListEvents, EnterOpensFoldersParentAndFolderLinks)
{
    SettingScope s;
    TestDir t;
    t.createFile("top/sub/inner.txt", 1);
    t.createFile("target/only-in-target.txt", 1);
    t.createSymlink("top/link", t.filePath("target"));
    Pane p;
    ASSERT_TRUE(p.view.GoToFolder(t.filePath("top")));
    EXPECT_TRUE(WaitForPane(&(p.view)));

    p.focus("sub");
    p.enter();
    EXPECT_EQ(p.path(), t.filePath("top/sub"));

    p.focus("..");
    p.enter();
    EXPECT_EQ(p.path(), t.filePath("top"));
    EXPECT_EQ(p.focused(), "sub"); // the folder it came out of

    // A link to a folder is entered as the folder, keeping the path as walked.
    p.focus("link");
    p.enter();
    EXPECT_EQ(p.path(), t.filePath("top/link"));
    // This file exists just in the target, so the link's contents were really read although the
    // path still ends in "link".
    EXPECT_GE(p.list()->FileList()->IndexOfName(u"only-in-target.txt"), 0);
    // From inside the link ".." leads back to "top", where the link lies, and not to the parent of
    // the target folder.
    p.view.ExecuteItem(p.list()->FileList()->Items(p.list()->FileList()->IndexOfName(u"..")));
    ASSERT_TRUE(WaitUntil([&] { return !p.view.IsReading(); }));
    EXPECT_EQ(p.path(), t.filePath("top"));
    EXPECT_TRUE(p.opened.isEmpty());
}

TEST(ViewListEvents, FilesGoToTheOpenerWithTheirFolder)
{
    SettingScope s;
    TestDir t;
    const QString dir = t.createDir("files");
    t.createFileWithContent("files/notes.txt", "text");
    const QString script = t.createFileWithContent("files/run.sh", "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
    t.createFile("files/ring.wav", 10);
    t.createSymlink("files/doc.lnk", t.filePath("files/notes.txt"));
    Pane p;
    ASSERT_TRUE(p.view.GoToFolder(dir));
    EXPECT_TRUE(WaitForPane(&(p.view)));

    // The flags say whether "playwav" is on, whether the opener is called, whether the player is
    // called, and whether the file joins ExeHistory.
    struct Case { const char* name; bool playWav; bool opened; bool played; bool recorded; } cases[] = {
        {"notes.txt", true, true, false, false},
        {"run.sh", true, true, false, true}, // a program joins the programs run
        {"doc.lnk", true, true, false, false}, // a link to a document opens the link
        {"ring.wav", true, false, true, false},
        {"ring.wav", false, true, false, false}, // with "playwav" off the desktop opens it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The records and the history start empty for each case, so the exact comparisons below
        // see one key press.
        p.opened.clear();
        p.played.clear();
        s.setting.ExeHistory.clear();
        s.setting.PlayWav = c.playWav;
        p.focus(QString::fromUtf8(c.name));
        p.press(Qt::Key_Return);
        const QString full = t.filePath(QStringLiteral("files/") + QString::fromUtf8(c.name));
        // Stops the test on a wrong count, before opened[0] is read.
        ASSERT_EQ(p.opened.size(), c.opened ? 1 : 0);
        if (c.opened) {
            EXPECT_EQ(p.opened[0].first, full);
            EXPECT_EQ(p.opened[0].second, dir);
        }
        EXPECT_EQ(p.played, c.played ? QStringList{full} : QStringList());
        // An entry is the file name without its extension, "=", and the full path: run.sh is
        // stored as "run=" followed by the path of run.sh.
        EXPECT_EQ(s.setting.ExeHistory, c.recorded ? QStringList{"run=" + full} : QStringList());
        EXPECT_EQ(p.path(), dir);
    }

    // A player that cannot start leaves the sound to the desktop.
    p.opened.clear();
    s.setting.PlayWav = true;
    // With the player returning false the same key press goes on to FExecuteFile, which is still
    // the recording one here, so opened grows to 1.
    p.view.FPlaySound = [](const QString&) { return false; };
    p.focus("ring.wav");
    p.press(Qt::Key_Return);
    EXPECT_EQ(p.opened.size(), 1);

    // A file that nothing opens says so in a box.
    QStringList boxes;
    // The hook answers IDOK itself, so no box waits for a user.
    const TMessageBoxHook oldHook = SetMessageBoxHook([&](const QString&, const QString& text, UINT) {
        boxes << text;
        return int(IDOK);
    });
    p.view.FExecuteFile = [](const QString&, const QString&) { return false; };
    p.focus("notes.txt");
    p.press(Qt::Key_Return);
    // Put back before the ASSERT, which may leave the test: the hook refers to the local boxes and
    // must not outlive it.
    SetMessageBoxHook(oldHook);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains("notes.txt")) << boxes[0].toStdString();
}

// The desktop's associations decide whether a document has an application; a type no desktop
// knows has none, so opening it reports failure rather than leaving it to the desktop's opener.
TEST(ViewListEvents, ADocumentWithoutApplicationIsNotStarted)
{
    TestDir t;
    const QString file = t.createFileWithContent("data.korvandel-unknown-kind", QByteArray("\x01\x02\x03\x04 no known type"));
    // Checked first to show why ExecuteFile fails below: there is no application to start, and the
    // file itself exists.
    EXPECT_FALSE(quaneShell::HasDefaultApplication(file));
    EXPECT_FALSE(quaneShell::ExecuteFile(file, QStringList(), t.path(), false));
}

TEST(ViewListEvents, BackspaceAndPeriodGoUpOnlyWithoutSearchText)
{
    SettingScope s;
    TestDir t;
    t.createFile("a/b/apple.txt", 1);
    t.createFile("a/b/avocado.txt", 1);
    Pane p;
    for (int key : {int(Qt::Key_Backspace), int(Qt::Key_Period)}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(p.view.GoToFolder(t.filePath("a/b")));
        EXPECT_TRUE(WaitForPane(&(p.view)));
        // Both files begin with "a", so the second letter is needed to move the focus to
        // avocado.txt.
        QTest::keyClicks(p.list(), "av");
        ASSERT_EQ(p.list()->SearchText(), "av");
        EXPECT_EQ(p.focused(), "avocado.txt");
        p.press(key);
        EXPECT_TRUE(WaitForPane(&p.view));
        EXPECT_EQ(p.path(), t.filePath("a/b"));
        // Checks only that some text is left, not which, as the two keys need not change it in the
        // same way.
        EXPECT_FALSE(p.list()->SearchText().isEmpty());
        p.list()->ClearSearchText();
        // The same key with no search text goes up, and the focus lands on "b", the folder just
        // left.
        p.press(key);
        EXPECT_TRUE(WaitForPane(&p.view));
        EXPECT_EQ(p.path(), t.filePath("a"));
        EXPECT_EQ(p.focused(), "b");
        EXPECT_TRUE(p.list()->SearchText().isEmpty());
    }
}

TEST(ViewListEvents, ShiftLetterJumpsToTheDriveByItsShortName)
{
    SettingScope s;
    TestDir t;
    const QString alpha = t.createDir("Alpha");
    const QString beta = t.createDir("beta");
    t.createDir("beta/deep");
    t.createDir("elsewhere");
    // A mount table with the two folders as drives; ext4 on block devices counts as fixed.
    const QByteArray mountinfo = "28 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                                 "40 28 8:1 / " + QFile::encodeName(alpha) + " rw,relatime shared:2 - ext4 /dev/sda1 rw\n"
                                 "41 28 8:2 / " + QFile::encodeName(beta) + " rw,relatime shared:3 - ext4 /dev/sdb1 rw\n";
    // The mount table is parsed from the text above, so the drives do not depend on the machine
    // that runs the test.
    auto table = std::make_shared<const platform::MountTable>(
        platform::MountTable::Parse(mountinfo, platform::MountEnv{QString(), QString()}));
    quaneShell::TKRDriveList drives;
    drives.SetMountSource([table] { return table; });
    drives.Refresh();
    // The root and the two folders.
    ASSERT_EQ(drives.Count(), 3);
    GlobalDriveList = &drives;
    // Clears the global on every way out, a failed ASSERT included. It is declared after drives
    // and before the pane, so the pane goes first, then the pointer, then the list.
    struct Reset { ~Reset() { GlobalDriveList = nullptr; } } reset;

    Pane p;
    ASSERT_TRUE(p.view.GoToFolder(t.filePath("elsewhere")));
    EXPECT_TRUE(WaitForPane(&(p.view)));
    // Each entry is a drive's root, "=", and the folder last shown there. "beta/deep" was created
    // above; "Alpha/gone" was not.
    s.setting.DriveFolders = QStringList{beta + "=" + beta + "/deep", alpha + "=" + alpha + "/gone"};
    // The order matters: Z comes after A, so staying in Alpha shows that the key did nothing.
    struct Case { Qt::Key key; QString expected; } cases[] = {
        {Qt::Key_B, beta + "/deep"}, // the folder last shown on that drive
        {Qt::Key_A, alpha},          // that folder is gone: the drive's root
        {Qt::Key_Z, alpha},          // no drive with that letter: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // Turns the key code into its capital, for example Key_B into 'A' + 1 = 'B'. The drive
        // folder is called "beta", so the case of its name makes no difference.
        QTest::keyClick(p.list(), char('A' + (c.key - Qt::Key_A)), Qt::ShiftModifier);
        EXPECT_TRUE(WaitForPane(&p.view));
        EXPECT_EQ(p.path(), c.expected);
        // The letter was taken as a drive key and not typed into the search as well.
        EXPECT_TRUE(p.list()->SearchText().isEmpty());
    }
}

TEST(ViewListEvents, FunctionKeysAndKeyHintsReachTheHost)
{
    SettingScope s;
    TestDir t;
    t.createFile("d/x.txt", 1);
    Pane p;
    ASSERT_TRUE(p.view.GoToFolder(t.filePath("d")));
    EXPECT_TRUE(WaitForPane(&(p.view)));
    // Plain F2 to F8 give the key number minus 2, so F8 is slot 6. Ctrl+F1 to Ctrl+F11 go on from
    // there with the key number plus 6, so F1 is 7 and F11 is 17. The cases test both ends of each
    // range and keys just outside, which must not reach the host.
    struct Case { int key; Qt::KeyboardModifiers mods; std::vector<int> keySlots; } cases[] = {
        {Qt::Key_F2, Qt::NoModifier, {0}}, {Qt::Key_F8, Qt::NoModifier, {6}},
        {Qt::Key_F1, Qt::ControlModifier, {7}}, {Qt::Key_F11, Qt::ControlModifier, {17}},
        {Qt::Key_F1, Qt::NoModifier, {}}, {Qt::Key_F9, Qt::NoModifier, {}},
        {Qt::Key_F2, Qt::AltModifier, {}}, {Qt::Key_F12, Qt::ControlModifier, {}},
        {Qt::Key_F2, Qt::ShiftModifier, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        p.host.keySlots.clear();
        p.press(c.key, c.mods);
        EXPECT_EQ(p.host.keySlots, c.keySlots);
    }

    // The Ctrl and Alt cases above may have left hints of their own.
    p.host.hints.clear();
    QTest::keyPress(p.list(), Qt::Key_Control);
    QTest::keyRelease(p.list(), Qt::Key_Control);
    QTest::keyPress(p.list(), Qt::Key_Alt);
    QTest::keyRelease(p.list(), Qt::Key_Alt);
    // Ctrl down gives 2 and Alt down gives 1; letting go of either gives 0.
    EXPECT_EQ(p.host.hints, (std::vector<int>{2, 0, 1, 0}));
}

TEST(ViewListEvents, ShiftF1OpensFavoriteZeroAndCtrlShiftF1FavoriteTen)
{
    SettingScope s;
    TestDir t;
    const QString first = t.createDir("first");
    const QString tenth = t.createDir("tenth");
    t.createDir("start");
    ASSERT_TRUE(s.setting.Favorites);
    // Shift+F1 stands for favorite 0, and Ctrl added to it moves the number up by ten, to favorite
    // 10.
    s.setting.Favorites->SetFavorite(0, "first", first);
    s.setting.Favorites->SetFavorite(10, "tenth", tenth);
    Pane p;
    ASSERT_TRUE(p.view.GoToFolder(t.filePath("start")));
    EXPECT_TRUE(WaitForPane(&(p.view)));
    p.press(Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_TRUE(WaitForPane(&p.view));
    EXPECT_EQ(p.path(), first);
    p.press(Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(WaitForPane(&p.view));
    EXPECT_EQ(p.path(), tenth);
    // Only 0 and 10 were filled, so this key leaves the pane in "tenth".
    p.press(Qt::Key_F2, Qt::ShiftModifier); // an empty slot
    EXPECT_TRUE(WaitForPane(&p.view));
    EXPECT_EQ(p.path(), tenth);
}

TEST(ViewListEvents, EscapeFollowsTheSetting)
{
    SettingScope s;
    TestDir t;
    t.createFile("up/here/a.txt", 1);
    // Values 0 to 2 call the host, 3 clears the marks, 4 goes to the parent folder, and 7, which
    // has no action, leaves everything as it was.
    struct Case { int esc; const char* call; bool cleared; bool wentUp; } cases[] = {
        {0, "minimize", false, false}, {1, "close", false, false}, {2, "commandline", false, false},
        {3, nullptr, true, false}, {4, nullptr, false, true}, {7, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.esc);
        // A new pane for each case, so calls and played start empty; the settings object is shared
        // and only EscKey changes.
        Pane p;
        ASSERT_TRUE(p.view.GoToFolder(t.filePath("up/here")));
        EXPECT_TRUE(WaitForPane(&(p.view)));
        p.list()->Select(p.list()->FileList()->IndexOfName(u"a.txt"), true);
        s.setting.EscKey = c.esc;
        p.press(Qt::Key_Escape);
        EXPECT_TRUE(WaitForPane(&p.view));
        EXPECT_EQ(p.host.calls, c.call ? QStringList{c.call} : QStringList());
        // Reads as (cleared or wentUp) ? 0 : 1. After going up the count is 0 because nothing is
        // marked in the parent folder.
        EXPECT_EQ(p.list()->GetSelCount(), c.cleared || c.wentUp ? 0 : 1);
        EXPECT_EQ(p.path(), c.wentUp ? t.filePath("up") : t.filePath("up/here"));
        // Exactly one call to the player whatever the setting, 7 included.
        EXPECT_EQ(p.played, QStringList{QString()}); // a playing sound stops first
    }
}

TEST(ViewListEvents, HeaderClickSortsOrReversesByTheColumn)
{
    Pane p;
    TKRFileListView* l = p.list();
    l->SetSortType(qfstName);
    l->SetSortDescend(false);
    // The cases build on each other, starting from name ascending. A click on the column already
    // sorted by reverses it: name turns to descending, then back. Another column changes the type
    // and keeps the direction, so location, clicked while attributes are descending, starts
    // descending. The description column has no sort of its own and leaves time in force.
    struct Case { TKRFileInfoField field; TKRFileSortType type; bool descend; } cases[] = {
        {qfifName, qfstName, true}, {qfifName, qfstName, false}, {qfifSize, qfstSize, false},
        {qfifModified, qfstTime, false}, {qfifDesc, qfstTime, false}, {qfifExt, qfstType, false},
        {qfifAttr, qfstAttr, false}, {qfifAttr, qfstAttr, true}, {qfifLocation, qfstLocation, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.field));
        p.view.HeaderSortClick(l, c.field);
        EXPECT_EQ(l->GetSortType(), c.type);
        EXPECT_EQ(l->GetSortDescend(), c.descend);
    }
}

TEST(ViewListEvents, ContextMenuOverItemsOfLocalFolders)
{
    SettingScope s;
    TestDir t;
    t.createFile("m/a.txt", 1);
    Pane p;
    p.view.show();
    ASSERT_TRUE(p.view.GoToFolder(t.filePath("m")));
    EXPECT_TRUE(WaitForPane(&(p.view)));
    TKRFileListView* l = p.list();
    const int a = l->FileList()->IndexOfName(u"a.txt");
    // A point in the middle of the item, in the list's own client coordinates.
    const QPoint over = l->GetItemRect(l->FileList()->Items(a)).center();

    bool handled = false;
    p.focus("..");
    p.view.ListContextPopup(l, QPoint(-1, -1), handled); // by key on ".." with nothing selected
    EXPECT_TRUE(p.host.popups.isEmpty());
    p.view.ListContextPopup(l, QPoint(l->ClientWidth() - 2, l->ClientHeight() - 2), handled); // empty area
    EXPECT_TRUE(p.host.popups.isEmpty());
    // handled is not reset between the calls, so this covers both of them: neither claimed the
    // event.
    EXPECT_FALSE(handled);

    p.view.ListContextPopup(l, over, handled);
    ASSERT_EQ(p.host.popups.size(), 1);
    // The host gets a screen position. The point was relative to the contents area, so its offset
    // inside the widget is added before mapping.
    EXPECT_EQ(p.host.popups[0], l->mapToGlobal(over + l->contentsRect().topLeft()));
    EXPECT_TRUE(handled);

    // The left-and-right chord gives the main popup when the shell's menu is the right click's.
    s.setting.ExplorerMenu = true;
    p.view.ListContextPopup(l, over, handled);
    // The count stays at 1, because with ExplorerMenu on the right click no longer goes to the
    // host's popup.
    EXPECT_EQ(p.host.popups.size(), 1);
    // The left button goes down while the right one is held, which asks for the main popup and
    // makes the count 2.
    p.view.ListMouseDown(l, mbLeft, ssLeft | ssRight, over.x(), over.y());
    EXPECT_EQ(p.host.popups.size(), 2);
}

TEST(ViewListEvents, EnteringAPaneShowsItsOwnHistoryInTheButtons)
{
    SettingScope s;
    TestDir t;
    t.createDir("one");
    t.createDir("two");
    t.createDir("other");
    Pane left, right;
    // right is declared after left and so destroyed first, which keeps this pointer valid for as
    // long as right exists.
    right.view.FHost = &left.host; // both report to one window
    ASSERT_TRUE(left.view.GoToFolder(t.filePath("one")));
    EXPECT_TRUE(WaitForPane(&(left.view)));
    ASSERT_TRUE(left.view.GoToFolder(t.filePath("two")));
    EXPECT_TRUE(WaitForPane(&(left.view)));
    ASSERT_TRUE(right.view.GoToFolder(t.filePath("other")));
    EXPECT_TRUE(WaitForPane(&(right.view)));
    // The right pane reported last and has no folder to go back to, so the hint is the general one
    // although the left pane has a history.
    EXPECT_EQ(left.host.backHint, "Back (Alt+ <-)");
    left.view.ListEnter(left.list());
    EXPECT_EQ(left.host.active, &left.view);
    // The left pane went from "one" to "two", so its way back is "one".
    EXPECT_EQ(left.host.backHint, "Back (" + t.filePath("one") + ")");
}

// After the focused file went (a move, a trash), the cursor stays among the files.
TEST(ViewListEvents, FocusStaysOnAFileWhenTheLastFileGoes)
{
    SettingScope s;
    // Puts a drive among the items, so the cursor has something besides files to fall on.
    s.setting.ShowDriveList = true;
    quaneShell::TKRDriveList drives(false, 0xFF);
    drives.Drives.push_back(std::make_unique<quaneShell::TKRDriveInfo>("/", false));
    GlobalDriveList = &drives;
    TestDir t;
    for (const char* n : {"a.txt", "b.txt"})
        t.createFile(QStringLiteral("dir/") + n, 1);
    Pane p;
    ASSERT_TRUE(p.view.GoToFolder(t.filePath("dir")));
    EXPECT_TRUE(WaitForPane(&(p.view)));
    // Only the refresh below reads the folder: the change monitor would start a read of its
    // own some time after the delete, which the wait could end before.
    p.view.FChangeNotify->SetActive(false);
    TKRFileList* list = p.list()->FileList();
    // Without a drive item in the list the check of the focus below would prove little.
    ASSERT_GT(list->CountOfKind(fkDrive), 0);
    p.focus("b.txt");
    // b.txt is the last file, so no file follows it and the focus has to step back to a.txt.
    QFile::remove(t.filePath("dir/b.txt"));
    p.view.RefreshList(true, true);
    ASSERT_TRUE(WaitUntil([&] { return !p.view.IsReading(); }));
    EXPECT_EQ(p.focused(), "a.txt");
    GlobalDriveList = nullptr;
}

// The desktop's player gets the sound file as its exact bytes, so of two look-alike names the
// one chosen is the one played.
TEST(ViewListEvents, ThePlayerGetsTheSoundFileByItsBytes)
{
    TestDir dir;
    const QByteArray record = platform::EncodeName(dir.filePath("played"));
    // All three names are provided, so it does not matter which of them the pane picks.
    for (const char* player : {"pw-play", "paplay", "aplay"}) {
        // The script writes to a temporary name and then renames it, so the record appears
        // complete and the wait below cannot catch it half written.
        const QString script = dir.createFileWithContent(QString::fromLatin1("bin/") + player,
                                                         "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" " + record + "\n");
        ASSERT_EQ(::chmod(platform::EncodeName(script).constData(), 0755), 0);
    }
    const QByteArray oldPath = qgetenv("PATH");
    // The scripts' folder goes in front of the old PATH, so they are found before any installed
    // player. This has to happen before the view is made and the sound started.
    qputenv("PATH", platform::EncodeName(dir.filePath("bin")) + ':' + oldPath);
    // The byte E9 followed by a dot is not valid UTF-8. The second file's name holds the encoded
    // replacement character in its place, which is what a lossy conversion would turn the first
    // name into.
    const QByteArray sound = platform::EncodeName(dir.path()) + "/ring\xE9.wav";
    ASSERT_TRUE(CreateFileBytes(sound, "RIFF"));
    ASSERT_TRUE(CreateFileBytes(platform::EncodeName(dir.path()) + "/ring\xEF\xBF\xBD.wav", "RIFF"));
    RecordingHost host;
    TKorvandelView view(nullptr, &host);
    ASSERT_TRUE(view.FPlaySound);
    const bool started = view.FPlaySound(platform::DecodeName(sound));
    // The environment belongs to the whole process, so PATH is restored before an ASSERT can leave
    // the test; the result waits in started.
    qputenv("PATH", oldPath);
    ASSERT_TRUE(started);
    // The player is a separate process and may still be writing when FPlaySound returns.
    EXPECT_TRUE(WaitUntil([&] { return !ReadFileBytes(record).isEmpty(); }));
    EXPECT_EQ(ReadFileBytes(record), sound);
    ::unlink(sound.constData());
}
