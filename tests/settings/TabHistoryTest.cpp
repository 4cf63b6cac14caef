// tabs.save, history_dest.save and the plain history lists.
#include "settings/Setting.h"
#include "settings/TabHistory.h"
#include "SettingTestText.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

// Lines ahead of the first section go to pane 0, so "early" lands before "A" in list 0. Blank
// lines, before or inside a section, make no entries.
TEST(TabSetting, CurrentFormWithEarlyAndEmptyLines)
{
    TestDir dir;
    const QString f = dir.createFileWithContent(
        "tabs.save", Utf16File("KORVANDELTABS.VER1\nearly\t/e\n\n[Tab0]\nA\t/a\n[Tab1]\n\nB\t/b\nC\t/c\n"));
    TKRTabSetting t(2);
    EXPECT_EQ(t.LoadFromFile(f), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(t.GetTabList(0), (QStringList{"early\t/e", "A\t/a"}));
    EXPECT_EQ(t.GetTabList(1), (QStringList{"B\t/b", "C\t/c"}));
}

// With two panes only sections 0 and 1 have a list. The lines under 7, "z" and -1 are dropped with
// their section instead of joining another pane. The empty list 0 also shows that "z" is not taken
// as 0, which is what QString::toInt gives for text that is no number.
TEST(TabSetting, SectionsOutsideThePanesAreSkipped)
{
    TestDir dir;
    const QString f = dir.createFileWithContent(
        "tabs.save", Utf16File("KORVANDELTABS.VER1\n[Tab7]\nX\t/x\n[Tabz]\nY\t/y\n[Tab-1]\nZ\t/z\n[Tab1]\nB\t/b\n"));
    TKRTabSetting t(2);
    t.LoadFromFile(f);
    EXPECT_TRUE(t.GetTabList(0).isEmpty());
    EXPECT_EQ(t.GetTabList(1), QStringList{"B\t/b"});
}

// Without panes even the early line, which otherwise goes to pane 0, has nowhere to land. The load
// still counts as a success.
TEST(TabSetting, NoPanesTakeNothing)
{
    TestDir dir;
    const QString f = dir.createFileWithContent(
        "tabs.save", Utf16File("KORVANDELTABS.VER1\nearly\t/e\n[Tab0]\nA\t/a\n"));
    TKRTabSetting t(0);
    EXPECT_EQ(t.LoadFromFile(f), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(t.Count(), 0);
}

TEST(TabSetting, OlderFormIsReadAndRewritten)
{
    TestDir dir;
    // Loading the older form writes to the file it read, so the test works on a copy and the
    // fixture keeps its old content.
    QFile::copy(fixturePath("settings/tabs_old.save"), dir.filePath("tabs.save"));
    TKRTabSetting t(2);
    t.LoadFromFile(dir.filePath("tabs.save"));
    EXPECT_EQ(t.GetTabList(0), QStringList{"Root\t/"});
    EXPECT_EQ(t.GetTabList(1), (QStringList{"Docs\t/home/u/docs", "Music\t/srv/music"}));
    EXPECT_EQ(Utf16Text(dir.readFile("tabs.save")),
              "KORVANDELTABS.VER1\r\n[Tab0]\r\nRoot\t/\r\n[Tab1]\r\nDocs\t/home/u/docs\r\nMusic\t/srv/music\r\n");
}

TEST(TabSetting, HeaderInOtherCaseCountsAsOlderForm)
{
    TestDir dir;
    const QString f = dir.createFileWithContent("tabs.save", Utf16File("korvandeltabs.ver1\n[Tab0]\nA\t/a\n"));
    TKRTabSetting t(2);
    // Seeds pane 0 to show that a load which finds its file clears what the lists held. Here
    // nothing takes the place of the seed: the header is compared with case, and read as the older
    // form this text gives no tabs.
    t.GetTabList(0) << "kept?";
    t.LoadFromFile(f);
    EXPECT_TRUE(t.GetTabList(0).isEmpty());
    EXPECT_TRUE(t.GetTabList(1).isEmpty());
    EXPECT_EQ(Utf16Text(dir.readFile("tabs.save")), "KORVANDELTABS.VER1\r\n[Tab0]\r\n[Tab1]\r\n");
}

TEST(TabSetting, MissingFileChangesNothingAndRoundTrip)
{
    TestDir dir;
    TKRTabSetting t(2);
    t.AddTab(0, "a\tb", "/x/a\tb"); // a TAB in the caption must not move the folder
    t.AddTab(1, "line\t/y");
    EXPECT_EQ(t.LoadFromFile(dir.filePath("none")), DWORD(ERROR_FILE_NOT_FOUND));
    // The first TAB of a line divides caption and folder. The caption's own TAB has become a
    // space, giving "a b", while the TAB inside the folder stays, since it comes after the
    // divider.
    EXPECT_EQ(t.GetTabList(0), QStringList{"a b\t/x/a\tb"});
    ASSERT_EQ(t.SaveToFile(dir.filePath("tabs.save")), DWORD(ERROR_SUCCESS));
    TKRTabSetting r(2);
    r.LoadFromFile(dir.filePath("tabs.save"));
    EXPECT_EQ(r.Lists, t.Lists);
    r.ClearTabs(0);
    EXPECT_TRUE(r.GetTabList(0).isEmpty());
    r.ClearAll();
    EXPECT_TRUE(r.GetTabList(1).isEmpty());
    // Pane numbers run from 0 to one below the number given to the constructor, so 2 is already
    // out of range here.
    EXPECT_THROW(r.GetTabList(2), std::out_of_range);
}

TEST(DestPathHistory, ParseHistoryTime)
{
    struct {
        const char* text;
        QDateTime expected;
    } cases[] = {
        {"2024/03/05 07:08:09", QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))},
        {"2024-03-05T23:59:00", QDateTime(QDate(2024, 3, 5), QTime(23, 59, 0))}, // separators not looked at
        {"2024/13/05 07:08:09", QDateTime()},
        {"2024/03/05 07:08", QDateTime()},
        {"20x4/03/05 07:08:09", QDateTime()},
    };
    // The last three rows expect an invalid time: month 13, missing seconds and a letter in the
    // year. Qt treats invalid QDateTime values as equal, so EXPECT_EQ works for them too.
    for (const auto& c : cases)
        EXPECT_EQ(ParseHistoryTime(c.text), c.expected) << c.text;
    const QDateTime t(QDate(2001, 2, 3), QTime(4, 5, 6));
    EXPECT_EQ(ParseHistoryTime(FormatHistoryTime(t)), t);
}

TEST(DestPathHistory, OldRecordsAreDroppedAndBadLinesSkipped)
{
    TestDir dir;
    const QDateTime now = QDateTime::currentDateTime();
    // The first record is 61 days old and is dropped for its age, although its folder exists. "y"
    // and "z" are one day old and are kept, although neither was created: reading does not ask
    // whether a folder exists. All five texts go to a single arg() call, which fills the places in
    // one pass, so a percent sign in a path cannot be replaced again.
    const QString text = QStringLiteral("KORVANDELDEST.VER1\n%1\t3\t%2\n%3\t2\t%4\n/too\tmany\tfields\tx\n/nodate\t1\tyesterday\n%5\tabc\t%4\n")
                             .arg(dir.path(), FormatHistoryTime(now.addDays(-61)), dir.filePath("y"),
                                  FormatHistoryTime(now.addDays(-1)), dir.filePath("z"));
    const QString f = dir.createFileWithContent("history_dest.save", Utf16File(text));
    TKRDestPathHistory h;
    h.AddPath("/already");
    EXPECT_EQ(h.LoadFromFile(f), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(h.Count(), 3); // appended after what was held
    EXPECT_EQ(h.GetItem(0)->Path, "/already");
    EXPECT_EQ(h.GetItem(1)->Path, dir.filePath("y"));
    EXPECT_EQ(h.GetItem(1)->Count, 2);
    EXPECT_EQ(h.GetItem(2)->Count, 1); // a count that is no number
    EXPECT_THROW(h.GetItem(3), std::out_of_range);
}

TEST(DestPathHistory, OlderFormBecomesRecordsAndIsRewritten)
{
    TestDir dir;
    const QString f = dir.createFileWithContent("history_dest.save",
                                                Utf16File(QStringLiteral("%1=4\n/gone=x\n").arg(dir.path())));
    TKRDestPathHistory h;
    h.LoadFromFile(f);
    ASSERT_EQ(h.Count(), 2);
    EXPECT_EQ(h.GetItem(0)->Count, 4);
    EXPECT_EQ(h.GetItem(1)->Count, 1);
    // The older form is "path=count" without a time, so the time of loading stands in for the last
    // use. The minute leaves room for a slow run.
    EXPECT_LE(h.GetItem(0)->LastUse.secsTo(QDateTime::currentDateTime()), 60);
    const QString saved = Utf16Text(dir.readFile("history_dest.save"));
    EXPECT_TRUE(saved.startsWith("KORVANDELDEST.VER1\r\n" + dir.path() + "\t4\t")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("/gone")); // a folder that no longer exists is not written
    EXPECT_EQ(h.Count(), 2);               // but stays in memory
}

// Paths are compared after a trailing slash is taken off, so "/data/x/" and "/data/x" share one
// record with count 2. Root keeps its slash, and an empty path adds nothing.
TEST(DestPathHistory, AddRemoveAndSort)
{
    TKRDestPathHistory h;
    h.AddPath("");
    EXPECT_EQ(h.Count(), 0);
    h.AddPath("/data/x/");
    h.AddPath("/data/x");
    h.AddPath("/Data/x"); // another folder on Linux
    h.AddPath("/");
    ASSERT_EQ(h.Count(), 3);
    EXPECT_EQ(h.GetItem(0)->Path, "/data/x");
    EXPECT_EQ(h.GetItem(0)->Count, 2);
    EXPECT_EQ(h.GetItem(2)->Path, "/");

    // The additions above happen almost at the same moment, so distinct times are set by hand to
    // give the sort by time a definite order.
    h.GetItem(0)->LastUse = QDateTime(QDate(2020, 1, 1), QTime(0, 0));
    h.GetItem(1)->LastUse = QDateTime(QDate(2023, 1, 1), QTime(0, 0));
    h.GetItem(2)->LastUse = QDateTime(QDate(2021, 1, 1), QTime(0, 0));
    h.SortHistory(5);
    EXPECT_EQ(h.GetItem(0)->Path, "/data/x");
    // Mode 1 puts the latest use first: 2023 "/Data/x", 2021 "/", 2020 "/data/x". Mode 0 goes by
    // rising count, so "/data/x" with 2 comes after the two records with 1.
    h.SortHistory(1);
    EXPECT_EQ(h.GetItem(0)->Path, "/Data/x");
    EXPECT_EQ(h.GetItem(2)->Path, "/data/x");
    h.SortHistory(0);
    EXPECT_EQ(h.GetItem(2)->Path, "/data/x"); // the most used last

    h.RemovePath("/");
    // Removal strips the trailing slash as adding does, but still minds case, so "/Data/x" stays.
    h.RemovePath("/data/x/");
    ASSERT_EQ(h.Count(), 1);
    EXPECT_EQ(h.GetItem(0)->Path, "/Data/x");
}

TEST(DestPathHistory, RoundTripThroughTheSettings)
{
    TestDir dir;
    // Both folders must really exist, because saving leaves out records whose folder is gone.
    const QString a = dir.createDir("a"), b = dir.createDir("b b");
    TKorvandelSetting s(dir.path());
    s.DestPathHistory.AddPath(a);
    s.DestPathHistory.AddPath(b);
    s.DestPathHistory.AddPath(b);
    ASSERT_TRUE(s.SaveSettings(sfDestHistory).isEmpty());
    TKorvandelSetting r(dir.path());
    r.LoadSettings(sfDestHistory);
    ASSERT_EQ(r.DestPathHistory.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.DestPathHistory.GetItem(i)->Path, s.DestPathHistory.GetItem(i)->Path);
        EXPECT_EQ(r.DestPathHistory.GetItem(i)->Count, s.DestPathHistory.GetItem(i)->Count);
        // The file holds whole seconds, so the fraction of the time kept in memory is lost on the
        // way and the two may differ by up to a second.
        EXPECT_LE(qAbs(r.DestPathHistory.GetItem(i)->LastUse.secsTo(s.DestPathHistory.GetItem(i)->LastUse)), 1);
    }
}

TEST(HistoryLists, RoundTripOfThePlainLists)
{
    TestDir dir;
    const QString prog = dir.createFile("bin/tool.sh", 10);
    TKorvandelSetting s(dir.path());
    // The empty line in the middle must survive, unlike in the tab lists, where blank lines are
    // skipped. The "ü" checks that text beyond ASCII comes back unchanged.
    s.CommandHistory = {"ls -l", "cd /tmp", "", "echo ü"};
    s.DriveFolders = {"/=/home/u", "/media/usb=/media/usb/photos"};
    s.ExeHistory = {"tool=" + prog};
    s.TabSetting.AddTab(0, "home", "/home/u");
    ASSERT_TRUE(s.SaveSettings(sfAllButIni).isEmpty());
    EXPECT_EQ(Utf16Text(dir.readFile("history_drive.save")), "/=/home/u\r\n/media/usb=/media/usb/photos\r\n");

    TKorvandelSetting r(dir.path());
    EXPECT_TRUE(r.LoadSettings(sfAll).isEmpty());
    EXPECT_EQ(r.CommandHistory, s.CommandHistory);
    EXPECT_EQ(r.DriveFolders, s.DriveFolders);
    EXPECT_EQ(r.ExeHistory, s.ExeHistory);
    EXPECT_EQ(r.TabSetting.Lists, s.TabSetting.Lists);
}

// A missing file is neither an error nor an empty list: nothing is reported and each list keeps
// what it held before the load.
TEST(HistoryLists, MissingCompanionFilesLeaveTheListsAlone)
{
    TestDir dir;
    TKorvandelSetting s(dir.path());
    s.CommandHistory = {"keep"};
    s.DriveFolders = {"/=/x"};
    s.TabSetting.AddTab(1, "t", "/t");
    EXPECT_TRUE(s.LoadSettings(sfAllButIni).isEmpty());
    EXPECT_EQ(s.CommandHistory, QStringList{"keep"});
    EXPECT_EQ(s.DriveFolders, QStringList{"/=/x"});
    EXPECT_EQ(s.TabSetting.GetTabList(1).size(), 1);
}
