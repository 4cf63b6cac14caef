/*
 * Checks the bars around a pane's file list, first through the functions that build their texts
 * and then on a real pane. BarScope supplies the folder, settings, skin and menu-recording host,
 * and openPane starts a pane on it and waits for the first read. The pane finds settings and skin
 * through the globals GlobalSetting and GlobalSkin, so a BarScope must be declared before its pane
 * and outlive it. Navigation finishes later than the call that starts it, so each move is followed
 * by a wait before the result is read.
 */
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRScrollBar.h"
#include "controls/KRImageButton.h"
#include "shell/KRLabel.h"
#include "controls/KRPathLabel.h"
#include "platform/NameCodec.h"
#include "panels/Favorites.h"
#include "panels/History.h"
#include "panels/View.h"
#include "settings/Setting.h"
#include "settings/Skin.h"
#include "shell/Common.h"
#include "shell/KRDriveList.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// A host that records the menus the pane opens instead of running them.
struct MenuHost : TKRViewHost {
    // One entry per opened menu: the item texts joined by "|", with a separator written as "-".
    // Tests compare a whole menu with one string, or just count the entries.
    QStringList Shown;
    // Holds the last value the pane sent, so a test can see the window's keys go off when typing
    // starts and come back when it ends.
    bool ShortcutsOff = false;
    void PopupMenu(TKorvandelView*, QMenu* menu, const QPoint&) override
    {
        // The texts are copied at once, because the menu belongs to the pane and may be refilled
        // later. No action is triggered here; a test triggers the one it wants itself.
        QStringList items;
        for (QAction* a : menu->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        Shown << items.join(u'|');
    }
    void SetShortcutsOff(bool off) override { ShortcutsOff = off; }
};

struct BarScope {
    TestDir t;
    // The comma operator runs RegisterFolderFavorites() before the settings are constructed.
    // Members are built in declaration order, so t has to stay above s, which needs its path.
    TKorvandelSetting s{(RegisterFolderFavorites(), t.path())};
    TKRFileSkin skin;
    MenuHost host;
    BarScope()
    {
        // Tabs are off and all four bars are on, which gives each test the same starting layout
        // whatever the defaults are.
        s.UseTab = false;
        s.ShowAddressBar = true;
        s.ShowDriveBtns = true;
        s.ShowFolderInfoBar = true;
        s.ShowFileInfoBar = true;
        // The globals point into this object, so a BarScope must stay where it was built and only
        // one can be in effect at a time.
        GlobalSetting = &s;
        GlobalSkin = &skin;
    }
    ~BarScope()
    {
        // A destructor's body runs before the members are destroyed, so the globals are cleared
        // while s and skin still exist.
        GlobalSetting = nullptr;
        GlobalSkin = nullptr;
    }
};

std::unique_ptr<TKorvandelView> openPane(BarScope& env, const QString& folder)
{
    // The start folder goes in before Initialize(), which opens the pane there; callers rely on
    // this and make no GoToFolder call of their own.
    env.s.LastPath[0] = folder;
    auto v = std::make_unique<TKorvandelView>(nullptr, &env.host);
    v->Initialize();
    v->resize(700, 400);
    // Counts, captions and list rows are complete only after the folder has been read, so the pane
    // is not handed out earlier.
    WaitUntil([&] { return !v->IsReading(); });
    return v;
}

} // namespace

// A TColor keeps red in its lowest byte while the markup writes red first, so 0x00112233 comes out
// as "332211". The size is divided by 1024: 2048 bytes read "2.00 KB".
TEST(ViewBars, InformationTexts)
{
    // Numbers in the skin's colour, counts, sizes, and the selection with "+" for a folder.
    EXPECT_EQ(FolderInfoText(2, 3, 2048, 0x00112233),
              "<c332211><b>2</b></c> Folder, <c332211><b>3</b></c> File (<b>2.00 KB</b>)");
    // 1024 * 1024 bytes is exactly one megabyte, and 0x000000FF is pure red, written "FF0000" in
    // the markup.
    EXPECT_EQ(DiskFreeText(1024 * 1024, 0x000000FF), "<cFF0000><b>1.00 MB</b></c> Free");
    // The selection shows exact bytes with thousands separators, not a rounded unit: 1536 + 512
    // gives "2,048". The last argument only adds the "+" seen in the next case.
    EXPECT_EQ(SelectionInfoText(2, 1536 + 512, false), "Selected: <b>2</b> objects (<b>2,048</b> bytes)");
    EXPECT_EQ(SelectionInfoText(3, 1234567, true), "Selected: <b>3</b> objects (<b>1,234,567+</b> bytes)");
    EXPECT_EQ(SelectionInfoText(0, 0, false), "");

    // Entries 0 to 9 get their digit as access key and later ones a letter counted from A, so 10
    // is K and 11 is L. An "&" in a path is doubled, since a menu would otherwise take it as an
    // access key mark.
    struct {
        int i;
        const char* entry;
        const char* caption;
    } history[] = {{0, "/a", "&0. /a"}, {9, "/b", "&9. /b"}, {10, "/c", "&K. /c"}, {11, "/R&D", "&L. /R&&D"}};
    for (const auto& h : history)
        EXPECT_EQ(HistoryCaption(h.i, h.entry), h.caption);
}

// A drive's line and the folder bar name a drive by its label and short name, each once: a
// drive whose label is its short name ("/") is not drawn as "/ (/)".
TEST(ViewBars, ADriveIsNamedOnce)
{
    TKRFileList list;
    // The short name is the last part of the root, "usb" for "/media/usb". It is added in brackets
    // only when it differs from the label, and an empty label leaves just the root.
    const struct {
        const char *root, *label, *line;
    } cases[] = {{"/", "/", "/"}, {"/", "", "/"}, {"/media/usb", "Photos", "Photos (usb)"}};
    for (const auto& c : cases) {
        const TKRFileItem* drive = list.AddItem(QString::fromLatin1(c.root), QString::fromLatin1(c.label), 0, 0, 0, fkDrive);
        ASSERT_NE(drive, nullptr);
        // Only the first field, up to the first "  |  ", is compared, because the fields after it
        // are not what this case is about.
        EXPECT_TRUE(FileInfoLine(drive, false).section(QStringLiteral("  |  "), 0, 0) == QLatin1String(c.line))
            << FileInfoLine(drive, false).toStdString();
    }
    BarScope env;
    auto v = openPane(env, env.t.path());
    v->show();
    // The width matters: a narrow bar leaves the drive's name out, and the caption checked below
    // would then be empty.
    v->resize(900, 300);
    v->UpdateDiskInfo();
    const QString caption = MarkupTextOnly(v->FDiskNameLabel->Caption());
    ASSERT_FALSE(caption.isEmpty());
    // The drive depends on the machine, so the form is checked and not a fixed name. The pattern
    // splits "X (Y) " into X and Y, and only equal parts fail; a caption without brackets passes.
    const QRegularExpressionMatch twice = QRegularExpression(QStringLiteral("^(.+) \\((.+)\\) $")).match(caption);
    EXPECT_FALSE(twice.hasMatch() && twice.captured(1) == twice.captured(2)) << caption.toStdString();
}

TEST(ViewBars, TheFileLineShowsNamesAsTheyAre)
{
    TKRFileList list;
    // The name itself contains markup tags, so it would turn bold if it were put into the line
    // unescaped.
    TKRFileItem* file = list.AddFile(QStringLiteral("<b>bold</b>.txt"), 0, 1234567, 0);
    TKRFileItem* folder = list.AddFile(QStringLiteral("sub"), FILE_ATTRIBUTE_DIRECTORY, 0, 0);
    TKRFileItem* commented = list.AddFile(QStringLiteral("notes"), 0, 0, 0);
    // An item with a description ends its line with that description instead of its name, inside a
    // colour run, hence the "</c>" at the end of the expected text.
    commented->Description = QStringLiteral("a <c00FF00> tag");
    struct {
        TKRFileItem* item;
        const char* starts;
        const char* ends;
    } cases[] = {
        {file, "1,234,567  |  ", ".txt"},
        {folder, "Folder  |  ", "  |  sub"},
        {commented, "0  |  ", " tag</c>"},
    };
    for (const auto& c : cases) {
        const QString line = FileInfoLine(c.item, false);
        EXPECT_TRUE(line.startsWith(QLatin1String(c.starts))) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QLatin1String(c.ends))) << line.toStdString();
    }
    // A name with a byte that is not UTF-8, or a control character, reads as the list shows it.
    for (const QByteArray& bytes : {QByteArray("caf\xE9.txt"), QByteArray("tab\there")}) {
        // DecodeName turns the raw bytes into the string the program works with, and VisibleName
        // gives the form meant for the eye. The line must contain the second and nowhere the
        // first.
        const QString name = platform::DecodeName(bytes);
        const QString line = FileInfoLine(list.AddFile(name, 0, 0, 0), false);
        EXPECT_TRUE(MarkupTextOnly(line).endsWith(platform::VisibleName(name))) << line.toStdString();
        EXPECT_FALSE(line.contains(name)) << line.toStdString();
    }
    // Once a folder's size has been worked out, the number takes the place of the word "Folder" at
    // the start of the line.
    folder->FolderFileCount = 2;
    folder->FolderSizeDone = true;
    folder->Size = 4096;
    EXPECT_TRUE(FileInfoLine(folder, false).startsWith(QLatin1String("4,096  |  ")));
    // Drawn, and in its plain-text form, a name or comment shows as it is written: no run turns
    // bold or takes a colour from it, and no entity in it is read.
    const char* hostile[] = {"<c0000FF>red<b>x", "a&amp;b", "&lt;", "x&gt;<i>y"};
    // Descriptions are put into the line separately from names, so they get a case of their own
    // with both an entity and a tag.
    TKRFileItem* hostileComment = list.AddFile(QStringLiteral("c"), 0, 0, 0);
    hostileComment->Description = QStringLiteral("&lt;<b>x");
    // Each item is paired with the exact text a reader should see, which is the raw name or
    // description with nothing removed or replaced.
    std::vector<std::pair<TKRFileItem*, QString>> all = {
        {file, "<b>bold</b>.txt"}, {commented, "a <c00FF00> tag"}, {hostileComment, "&lt;<b>x"}};
    for (const char* name : hostile)
        all.emplace_back(list.AddFile(QString::fromLatin1(name), 0, 0, 0), QString::fromLatin1(name));
    for (const auto& [item, shown] : all) {
        ASSERT_NE(item, nullptr);
        const QString line = FileInfoLine(item, false);
        QString drawn;
        bool styled = false;
        // The text of all runs is put together again as it would be drawn. The one colour let
        // through is 6B9FFF, which the line itself gives to a description; any other colour, bold
        // or italic must have come from the item's own text.
        for (const TKRMarkupRun& r : ParseMarkupLine(line)) {
            drawn += r.Text;
            styled = styled || r.Bold || r.Italic || (r.Color.isValid() && r.Color != QColor(0x6B, 0x9F, 0xFF));
        }
        EXPECT_TRUE(drawn.endsWith(shown)) << drawn.toStdString();
        EXPECT_FALSE(styled) << shown.toStdString();
        // The plain-text form has to undo the escaping too, otherwise "&lt;" in a name would show
        // up changed there.
        EXPECT_TRUE(MarkupTextOnly(line).endsWith(shown)) << MarkupTextOnly(line).toStdString();
    }
}

// Showing, hiding and recreating a bar must keep the order from top to bottom, with the list
// between the folder bar and the file bar. A hidden bar is deleted and its pointer set to null,
// not just made invisible.
TEST(ViewBars, TheBarsFollowTheSettingsInTheirOrder)
{
    BarScope env;
    const QString folder = env.t.createDir("here");
    auto v = openPane(env, folder);
    auto* layout = v->FClientPanel->layout();
    ASSERT_TRUE(v->FDriveBar && v->FAddressBar && v->FFolderInfoBar && v->FFileInfoBar);
    const QWidget* expected[] = {v->FDriveBar, v->FAddressBar, v->FFolderInfoBar, v->FListView, v->FFileInfoBar};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(layout->itemAt(i)->widget(), expected[i]) << i;
    EXPECT_EQ(v->FDriveBar->height(), 22);
    EXPECT_EQ(v->FAddressBar->height(), 19);
    EXPECT_EQ(v->FFileInfoBar->height(), 20);
    // One 36-pixel button per drive, side by side; a click shows the drive.
    quaneShell::TKRDriveList drives;
    // Ordinary folders stand in for drives, so the result does not depend on what is mounted on
    // the machine.
    const QString roots[] = {QStringLiteral("/"), env.t.createDir("d1"), env.t.createDir("d2"), env.t.createDir("d3")};
    for (const QString& root : roots) {
        auto d = std::make_unique<quaneShell::TKRDriveInfo>(QStringLiteral("/"), false);
        d->RootPath = root;
        // The part after the last slash becomes the button's caption, "d2" for the third one; for
        // "/" it is empty.
        d->ShortName = root.section(u'/', -1);
        drives.Drives.push_back(std::move(d));
    }
    GlobalDriveList = &drives;
    // The pane does not watch the global list. DrivesChanged() makes it build its buttons again
    // from whatever the global points to now.
    v->DrivesChanged();
    ASSERT_EQ(v->FDriveButtons.size(), 4u);
    // Button i starts at 36 * i, so the third one covers x from 72 to 107. The buttons are 20 high
    // inside a bar of 22.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(v->FDriveButtons[i]->geometry(), QRect(int(36 * i), 0, 36, 20));
    EXPECT_EQ(v->FDriveButtons[2]->Caption(), "d2");
    v->DriveButtonClick(v->FDriveButtons[2]);
    EXPECT_TRUE(WaitForPane(v.get()));
    EXPECT_EQ(v->FAdapter->GetCurrentPath(), roots[2]);
    // drives is declared after the pane and so is destroyed before it. The global has to be
    // cleared and the buttons dropped while the list still exists.
    GlobalDriveList = nullptr;
    v->DrivesChanged();
    EXPECT_TRUE(v->FDriveButtons.empty());

    // Only the folder bar stays on, so it must move up to place 0 with the list directly below it.
    env.s.ShowDriveBtns = false;
    env.s.ShowAddressBar = false;
    env.s.ShowFileInfoBar = false;
    v->ApplySettings(&env.s, nullptr, false);
    EXPECT_EQ(v->FDriveBar, nullptr);
    EXPECT_EQ(v->FAddressBar, nullptr);
    // The path label lives in the address bar and goes with it, so code that uses it has to allow
    // for null while the bar is off.
    EXPECT_EQ(v->FPathLabel, nullptr);
    EXPECT_EQ(v->FFileInfoBar, nullptr);
    EXPECT_EQ(layout->itemAt(0)->widget(), v->FFolderInfoBar);
    EXPECT_EQ(layout->itemAt(1)->widget(), v->FListView);
    env.s.ShowAddressBar = true;
    // The new address bar must take its place above the folder bar instead of being added at the
    // end, and its label must show the current folder without any navigation.
    v->ApplySettings(&env.s, nullptr, false);
    EXPECT_EQ(layout->itemAt(0)->widget(), v->FAddressBar);
    EXPECT_EQ(v->FPathLabel->GetPath(), roots[2]);
}

TEST(ViewBars, EverySkinKeyReachesItsBar)
{
    BarScope env;
    // No byte is used twice among the colours, so a key wired to the wrong bar or a swap of red
    // and blue gives a value that cannot match. A new skin key for a bar needs a row here.
    struct {
        const char* key;
        TColor colour;
        std::function<TColor(TKorvandelView&)> shown;
    } keys[] = {
        {"laback", 0x00010203, [](TKorvandelView& v) { return v.FPathLabel->Color(); }},
        {"latext", 0x00040506, [](TKorvandelView& v) { return v.FPathLabel->FontColor(); }},
        {"laover", 0x00070809, [](TKorvandelView& v) { return v.FPathLabel->HighlightColor(); }},
        {"lacurr", 0x000A0B0C, [](TKorvandelView& v) { return v.FPathLabel->LastFolderColor(); }},
        {"ladivider", 0x000D0E0F, [](TKorvandelView& v) { return v.FPathLabel->DividerColor(); }},
        {"lafocus", 0x00101112, [](TKorvandelView& v) { return v.FPathLabel->FocusBackColor(); }},
        {"ldrivesback", 0x00131415, [](TKorvandelView& v) { return v.FDriveBar->Color(); }},
        {"lfolderback", 0x00161718, [](TKorvandelView& v) { return v.FFolderInfoBar->Color(); }},
        {"lfoldertext", 0x00191A1B, [](TKorvandelView& v) { return v.FLocationLabel->FontColor(); }},
        {"lselinfotext", 0x001C1D1E, [](TKorvandelView& v) { return v.FSelectionLabel->FontColor(); }},
        {"lfileback", 0x001F2021, [](TKorvandelView& v) { return v.FFileInfoBar->Color(); }},
        {"lfiletext", 0x00222324, [](TKorvandelView& v) { return v.FFileInfoLabel->FontColor(); }},
        {"lback", 0x00252627, [](TKorvandelView& v) { return v.FClientPanel->Color(); }},
    };
    auto v = openPane(env, env.t.path());
    // A skin switched at run time reaches the bars that exist.
    for (const auto& k : keys)
        env.skin.SetString(QString::fromLatin1(k.key), Krfilelistview::ColorToRGBStr(k.colour));
    // All keys are set first and applied in one call on a pane that was built without them, so
    // nothing here can come from construction.
    v->ApplySkin(&env.skin, false);
    for (const auto& k : keys)
        EXPECT_EQ(k.shown(*v), k.colour) << k.key;
    // The scroll bars' background image gives the bars their breadth.
    QImage background(16, 8, QImage::Format_ARGB32);
    // Width and height differ on purpose: the expected 16 can only be the image's width, and it
    // sets both the vertical bar's width and the horizontal bar's height.
    background.fill(Qt::gray);
    TestDir skinDir;
    ASSERT_TRUE(background.save(skinDir.filePath("wide_bg.png")));
    // The skin names its image by file name alone, which is looked up in SkinDir, so the folder
    // must be set before the skin is applied.
    env.skin.SkinDir = skinDir.path();
    env.skin.SetString(QStringLiteral("scrollbg"), QStringLiteral("wide_bg.png"));
    v->ApplySkin(&env.skin, false);
    EXPECT_EQ(v->FListView->ScrollBarSize(), 16);
    EXPECT_EQ(v->FListView->VScrollBar()->width(), 16);
    EXPECT_EQ(v->FListView->HScrollBar()->height(), 16);
    // Without the selection key its label takes the bar's text colour.
    TKRFileSkin plain;
    // Skin text is written red first, so "445566" becomes 0x00665544 as a TColor.
    plain.SetString(QStringLiteral("lfoldertext"), QStringLiteral("445566"));
    v->ApplyFolderInfoSkin(&plain);
    EXPECT_EQ(v->FSelectionLabel->FontColor(), TColor(0x00665544));
}

TEST(ViewBars, SelectionTakesThePlaceOfTheDiskTexts)
{
    BarScope env;
    // The sizes add up to 2048, which the selection text must show as "2,048".
    env.t.createFile("a.bin", 1536);
    env.t.createFile("b.bin", 512);
    env.t.createDir("sub");
    auto v = openPane(env, env.t.path());
    // isVisible() is false for a child of a window that is not shown, so the checks on the disk
    // label need the pane on screen.
    v->show();
    EXPECT_TRUE(v->FLocationLabel->Caption().contains(QLatin1String("<b>2</b></c> File")))
        << v->FLocationLabel->Caption().toStdString();
    EXPECT_TRUE(v->FDiskFreeLabel->isVisible());
    EXPECT_FALSE(v->FDiskFreeLabel->Caption().isEmpty());
    TKRFileList* list = v->FListView->FileList();
    for (const char* name : {"a.bin", "b.bin"})
        v->FListView->Select(list->IndexOfName(QString::fromLatin1(name)), true);
    EXPECT_EQ(v->FSelectionLabel->Caption(), "Selected: <b>2</b> objects (<b>2,048</b> bytes)");
    EXPECT_FALSE(v->FDiskFreeLabel->isVisible());
    // A folder's content is not part of the sum, so adding one turns the total into a lower bound
    // marked with "+".
    v->FListView->Select(list->IndexOfName(QStringLiteral("sub")), true);
    EXPECT_TRUE(v->FSelectionLabel->Caption().contains(QLatin1String("+</b>")));
    v->FListView->ClearSelection();
    EXPECT_TRUE(v->FSelectionLabel->Caption().isEmpty());
    EXPECT_TRUE(v->FDiskFreeLabel->isVisible());
    // A narrow bar drops the drive's name and keeps the free space.
    v->resize(120, 300);
    // Called directly so that the captions are fitted to the new width before they are read.
    v->UpdateDiskInfo();
    EXPECT_TRUE(v->FDiskNameLabel->Caption().isEmpty());
    EXPECT_FALSE(v->FDiskFreeLabel->Caption().isEmpty());
    // The file line follows the focus.
    v->FListView->SetItemIndex(list->IndexOfName(QStringLiteral("a.bin")));
    EXPECT_TRUE(v->FFileInfoLabel->Caption().startsWith(QLatin1String("1,536  |  ")))
        << v->FFileInfoLabel->Caption().toStdString();
}

TEST(ViewBars, AddressBarNavigatesListsAndTypes)
{
    BarScope env;
    // Parents come before their children. The names cover an ampersand, a hidden folder and plain
    // ones, and "other" lies outside the path for the last check.
    for (const char* d : {"top", "top/mid", "top/mid/R&D", "top/mid/.hid", "top/mid/beta", "other"})
        env.t.createDir(QString::fromLatin1(d));
    env.t.createFile("top/mid/file.txt", 1);
    auto v = openPane(env, env.t.filePath("top/mid"));
    EXPECT_EQ(v->FPathLabel->GetPath(), env.t.filePath("top/mid"));

    // A level goes to its folder; the label follows.
    v->PathLabelClick(env.t.filePath("top"));
    EXPECT_TRUE(WaitForPane(v.get()));
    EXPECT_EQ(v->FAdapter->GetCurrentPath(), env.t.filePath("top"));
    EXPECT_EQ(v->FPathLabel->GetPath(), env.t.filePath("top"));

    // A divider's list: the sub-folders, sorted, hidden ones only while shown, paths kept
    // beside captions that escape "&".
    auto entries = [&](bool hidden) {
        // The list is built anew on each call, so the hidden setting must be changed before it is
        // asked for. Each entry is reduced to caption=name, which shows the escaped caption beside
        // the unescaped path.
        v->FAdapter->SetShowHidden(hidden);
        std::vector<TKRPathMenuEntry> list;
        v->PathLabelGetDropDown(3, env.t.filePath("top/mid"), list);
        QStringList out;
        for (const TKRPathMenuEntry& e : list)
            out << e.Caption + u'=' + e.Path.section(u'/', -1);
        return out.join(u'|');
    };
    // file.txt is missing because only folders are listed. "beta" stands before "R&D", so case
    // does not count in the sorting; by character code the capital R would come first.
    EXPECT_EQ(entries(false), "beta=beta|R&&D=R&D");
    EXPECT_EQ(entries(true), ".hid=.hid|beta=beta|R&&D=R&D");
    v->FAdapter->SetShowHidden(false);

    // Typing: the current path filled in, the window's keys off meanwhile; Enter opens a
    // relative name from the shown folder; Esc leaves without moving.
    v->EditAddress();
    EXPECT_EQ(v->FPathEdit->text(), env.t.filePath("top"));
    EXPECT_TRUE(env.host.ShortcutsOff);
    QTest::keyClick(v->FPathEdit, Qt::Key_Escape);
    // This pane is never shown, so isVisible() would be false in any case. isVisibleTo() tells
    // whether the edit would be visible if the pane were.
    EXPECT_FALSE(v->FPathEdit->isVisibleTo(v.get()));
    EXPECT_FALSE(env.host.ShortcutsOff);
    EXPECT_EQ(v->FAdapter->GetCurrentPath(), env.t.filePath("top"));
    v->EditAddress();
    // The shown folder is "top", so "mid/beta" has to resolve to top/mid/beta and not against the
    // program's working directory.
    v->FPathEdit->setText(QStringLiteral("mid/beta"));
    QTest::keyClick(v->FPathEdit, Qt::Key_Return);
    EXPECT_TRUE(WaitForPane(v.get()));
    EXPECT_EQ(v->FAdapter->GetCurrentPath(), env.t.filePath("top/mid/beta"));
    EXPECT_FALSE(v->FPathEdit->isVisibleTo(v.get()));

    // The empty part of the label starts typing with "pathclick" 0 and opens the menu with 1.
    const int emptyX = v->FPathLabel->width() - 2;
    v->PathLabelMouseDown(Qt::LeftButton, emptyX, 5);
    EXPECT_TRUE(v->FPathEdit->isVisibleTo(v.get()));
    // Typing has to end before the next click, so that the menu case starts from the same state as
    // this one.
    v->LeaveAddressEdit();
    env.s.PathClick = 1;
    v->PathLabelMouseDown(Qt::LeftButton, emptyX, 5);
    EXPECT_EQ(env.host.Shown.size(), 1);
    // With 2 a level opens the menu and does not navigate.
    env.s.PathClick = 2;
    // A click on a level would normally go to "other"; the second recorded menu and the unchanged
    // path show that it did not.
    v->PathLabelClick(env.t.filePath("other"));
    EXPECT_EQ(env.host.Shown.size(), 2);
    EXPECT_EQ(v->FAdapter->GetCurrentPath(), env.t.filePath("top/mid/beta"));
}

TEST(ViewBars, HistoryAndAddressMenus)
{
    BarScope env;
    QStringList folders;
    for (int i = 0; i < 12; ++i)
        folders << env.t.createDir(QStringLiteral("f%1").arg(i));
    auto v = openPane(env, folders[0]);
    // The start folder is the first history entry and the loop adds eleven, twelve in all. Waiting
    // for each folder keeps one move from overtaking the next.
    for (int i = 1; i < 12; ++i) {
        ASSERT_TRUE(v->GoToFolder(folders[i]));
        EXPECT_TRUE(WaitForPane(v.get()));
    }
    // Going back from f11 to f10 moves the position but drops no entry, so the menu still has
    // twelve items and only item 10 is checked.
    v->GoBack();
    EXPECT_TRUE(WaitForPane(v.get()));
    v->HistoryMenuPopup();
    const QList<QAction*> items = v->FHistoryMenu->actions();
    ASSERT_EQ(items.size(), 12);
    EXPECT_EQ(items[0]->text(), "&0. " + folders[0]);
    EXPECT_EQ(items[9]->text(), "&9. " + folders[9]);
    EXPECT_EQ(items[10]->text(), "&K. " + folders[10]);
    EXPECT_EQ(items[11]->text(), "&L. " + folders[11]);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(items[i]->isChecked(), i == 10) << i;
    // Choosing an item goes straight to that entry, here from f10 to f3.
    items[3]->trigger();
    EXPECT_TRUE(WaitForPane(v.get()));
    EXPECT_EQ(v->FAdapter->GetCurrentPath(), folders[3]);

    // Only favorites with a name and a path, in slot order; the favorites commands are grey
    // while the window has none.
    TKRFolderFavorites& fav = *env.s.Favorites;
    // The slots are filled out of order, 4 before 1, so that the menu's order can only come from
    // the slot numbers. Slot 2 has a name but no path and must not appear.
    auto set = [&](int slot, const char* name, const QString& path) {
        fav[slot].Name = QString::fromLatin1(name);
        fav[slot].Path = path;
    };
    set(4, "Four", folders[4]);
    set(1, "One", folders[1]);
    set(2, "No path", QString());
    v->ShowAddressBarMenu(QPoint());
    ASSERT_EQ(env.host.Shown.size(), 1);
    EXPECT_EQ(env.host.Shown[0], "Copy Address|Edit Address|-|One|Four|-|Add to Favorites|Organize Favorites");
    // Counting separators, the actions are Copy 0, Edit 1, separator 2, One 3, Four 4, separator 5
    // and Add to Favorites 6.
    v->FAddressBarMenu->actions()[4]->trigger();
    EXPECT_TRUE(WaitForPane(v.get()));
    EXPECT_EQ(v->FAdapter->GetCurrentPath(), folders[4]);
    EXPECT_FALSE(v->FAddressBarMenu->actions()[6]->isEnabled());
}

TEST(ViewBars, TheRemoteLogComesAndGoesWithoutLosingTheList)
{
    BarScope env;
    auto v = openPane(env, env.t.path());
    v->ShowFtpLog(true);
    ASSERT_NE(v->FFtpLog, nullptr);
    // Opening the log moves the panel with the list into a splitter. The same panel is used again,
    // so the list keeps its content.
    EXPECT_EQ(v->FClientPanel->parentWidget(), v->FFtpLogSplitter);
    v->AddFtpLogLine(QStringLiteral("220 ready"));
    EXPECT_EQ(v->FFtpLog->count(), 1);
    v->ShowFtpLog(false);
    EXPECT_EQ(v->FFtpLog, nullptr);
    EXPECT_EQ(v->FClientPanel->parentWidget(), v.get());
    // Being a child of the pane is not enough: outside the layout the panel would no longer follow
    // the pane's size.
    EXPECT_NE(v->layout()->indexOf(v->FClientPanel), -1);
    EXPECT_TRUE(v->FListView->isVisibleTo(v.get()));
}

TEST(ViewBars, ADamagedSkinLeavesTheDefaults)
{
    BarScope env;
    auto v = openPane(env, env.t.path());
    // Kept from before the bad skin, to show that a failed image load leaves the button's picture
    // alone.
    const QImage history = v->FHistoryButton->Image();
    env.t.createFileWithContent("skin/notapng.png", "not an image");
    TKRFileSkin bad;
    // The file loads because its first line is right; bad values are dealt with one by one when
    // the skin is applied. The values are not hex, empty, an unreadable image, and a number too
    // long for 32 bits.
    ASSERT_TRUE(bad.LoadFromFile(env.t.createFileWithContent("skin/conf.ini",
        "KORVANDELSKIN1.0\r\nlaback=zz\r\nlfolderback=\r\nlabtnimgs=notapng.png\r\nldrivesback=12345678901\r\n")));
    v->ApplySkin(&bad, false);
    EXPECT_EQ(v->FAddressBar->Color(), TColor(0x00141414));
    EXPECT_EQ(v->FFolderInfoBar->Color(), TColor(0));
    EXPECT_EQ(v->FDriveBar->Color(), TColor(0x00202020));
    EXPECT_EQ(v->FHistoryButton->Image(), history);
}
