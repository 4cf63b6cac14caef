// The accessors of the settings object.
#include "settings/Setting.h"
#include "platform/MountTable.h"
#include "shell/Common.h"
#include "shell/CommonText.h"
#include "SettingTestText.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(Setting, WorkFolders)
{
    TKorvandelSetting s(QString{});
    s.SetWorkFolder(0, "/w0");
    s.SetWorkFolder(4, "/w4");
    s.SetWorkFolder(5, "/out");
    s.SetWorkFolder(-1, "/out");
    EXPECT_EQ(s.GetWorkFolder(0), "/w0");
    EXPECT_EQ(s.GetWorkFolder(4), "/w4");
    EXPECT_EQ(s.GetWorkFolder(5), "");
    EXPECT_EQ(s.GetWorkFolder(-1), "");
}

TEST(Setting, ExeHistoryMovesKnownProgramsUpAndAppendsNewOnes)
{
    TKorvandelSetting s(QString{});
    s.AddExeHistory("/usr/bin/gimp");
    s.AddExeHistory("/opt/a.tar.run");
    s.AddExeHistory("/opt/Gimp"); // another file on Linux
    EXPECT_EQ(s.ExeHistory, (QStringList{"gimp=/usr/bin/gimp", "a.tar=/opt/a.tar.run", "Gimp=/opt/Gimp"}));
    s.AddExeHistory("/opt/Gimp");
    EXPECT_EQ(s.ExeHistory.first(), "Gimp=/opt/Gimp");
    EXPECT_EQ(s.ExeHistory.size(), 3);
    s.AddExeHistory("/opt/a=b");      // a name with "=" could not be looked up again
    s.AddExeHistory("/opt/x\nrm=/y"); // nor a line break
    s.AddExeHistory("");
    EXPECT_EQ(s.ExeHistory.size(), 3);
}

TEST(Setting, SavingTheExeHistoryDropsDeletedPrograms)
{
    TestDir dir;
    const QString a = dir.createFile("a.sh", 1), c = dir.createFile("c.sh", 1);
    TKorvandelSetting s(dir.path());
    s.ExeHistory = {"a=" + a, "b=" + dir.filePath("b.sh"), "gone=" + dir.filePath("gone"), "c=" + c,
                    "dir=" + dir.path()};
    ASSERT_TRUE(s.SaveSettings(sfExeHistory).isEmpty());
    EXPECT_EQ(s.ExeHistory, (QStringList{"a=" + a, "c=" + c}));
    EXPECT_EQ(Utf16Text(dir.readFile("history_exe.save")), "a=" + a + "\r\nc=" + c + "\r\n");
}

TEST(Setting, DriveFolderLookupIsByExactRoot)
{
    TKorvandelSetting s(QString{});
    s.DriveFolders = {"/media/usb=/media/usb/photos", "/=/home/u"};
    EXPECT_EQ(s.GetDriveFolder("/"), "/home/u");
    EXPECT_EQ(s.GetDriveFolder("/media/usb"), "/media/usb/photos");
    EXPECT_EQ(s.GetDriveFolder("/media/USB"), "/media/USB"); // nothing stored: the root itself
    s.ClearDriveFolders();
    EXPECT_EQ(s.GetDriveFolder("/"), "/");
}

TEST(Setting, DriveFoldersAreKeyedByTheMountRoot)
{
    const platform::MountTable mounts = platform::MountTable::Parse(
        "28 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 28 8:17 / /media/usb rw,relatime shared:9 - vfat /dev/sdb1 rw\n"
        "41 28 8:18 / /media/a=b rw,relatime shared:9 - vfat /dev/sdb2 rw\n",
        platform::MountEnv{QString(), QString()});
    TKorvandelSetting s(QString{});
    s.SetDriveFolder("/media/usb/photos", mounts);
    s.SetDriveFolder("/home/u", mounts);
    s.SetDriveFolder("/media/usb/music", mounts); // the same drive again: one line
    s.SetDriveFolder("/home/u\nevil", mounts);
    s.SetDriveFolder("/media/a=b/x", mounts); // a root that cannot be a line's name
    s.SetDriveFolder("ftp://user:secret@host/pub", mounts);
    EXPECT_EQ(s.DriveFolders, (QStringList{"/media/usb=/media/usb/music", "/=/home/u"}));
    EXPECT_EQ(s.GetDriveFolder("/media/usb"), "/media/usb/music");
    EXPECT_EQ(s.GetDriveFolder("/media/usb/"), "/media/usb/music");
    EXPECT_EQ(s.GetDriveFolder("/mnt/none/"), "/mnt/none/");
    EXPECT_EQ(s.GetDriveFolder("/"), "/home/u");
}

TEST(Setting, FunctionKeyCommands)
{
    TKorvandelSetting s(QString{});
    s.FuncKeys = {"[Pack]#AddToArchive", "[Pack", "[]#View", "#CopyTo:x", "\"/opt/my tool\" -a [b]", ""};
    const char* expected[] = {"#AddToArchive", "", "#View", "#CopyTo:x", "\"/opt/my tool\" -a [b]", ""};
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_EQ(s.GetFuncKeyCommand(slot), expected[slot]) << slot;
    EXPECT_EQ(s.GetFuncKeyCommand(18), "");
}

TEST(Setting, FunctionKeyCaptions)
{
    TKorvandelSetting s(QString{});
    s.FuncKeys = {"[Pack]#AddToArchive", "[Pack", "[]#View", "#copyto", "#CopyTo:x", "#NoSuchCommand",
                  "\"/opt/my tool.sh\" -a [b]", "/usr/bin/a.tar.run x", "", "#none"};
    // Without a language the display text of a command is its name as the table spells it.
    const QString expected[] = {"Pack", "Pack", "]#View", "CopyTo", "CopyTo:x",
                                "NoSuchCommand", "my tool", "a.tar", "", "None"};
    for (int slot = 0; slot < 10; ++slot)
        EXPECT_EQ(s.GetFuncKeyCaption(slot), expected[slot]) << slot;
    EXPECT_EQ(s.GetFuncKeyCaption(-1), "");
}

TEST(Setting, FontValueLines)
{
    const TKRFontSetting f{"Segoe UI", 9, TKRFontSetting::fsBold | TKRFontSetting::fsUnderline};
    EXPECT_EQ(FormatFontValue("listfont", f), "listfont=\"Segoe UI\",9,5");
    EXPECT_EQ(FormatIntValue("left", -3), "left=-3");
    EXPECT_EQ(FormatStrValue("skin", "black"), "skin=black");
    struct {
        const char* text;
        TKRFontSetting expected;
    } cases[] = {
        {"\"Segoe UI\",9,1", {"Segoe UI", 9, 1}},
        {" Mono , 10 , 2 ", {"Mono", 10, 2}},
        {"\"Say \"\"hi\"\"\",x,y", {"Say \"hi\"", 8, 0}},
        {"a,b", {"old", 1, 1}},
        {"a,b,", {"a", 8, 0}},
        {"a,b,c,d", {"old", 1, 1}},
        {"", {"old", 1, 1}},
    };
    for (const auto& c : cases) {
        TKRFontSetting font{"old", 1, 1};
        ParseFontValue(c.text, font);
        EXPECT_EQ(font, c.expected) << c.text;
    }
    // A NUL ends the value (a file may hold one anywhere).
    struct {
        QString text;
        TKRFontSetting expected;
    } nulCases[] = {
        {QString::fromUtf16(u"Mono,9,1\0junk", 13), {"Mono", 9, 1}},
        {QString::fromUtf16(u"Mono\0,9,1", 9), {"old", 1, 1}},
        {QString::fromUtf16(u"\0\0", 2), {"old", 1, 1}},
    };
    for (const auto& c : nulCases) {
        TKRFontSetting font{"old", 1, 1};
        ParseFontValue(c.text, font);
        EXPECT_EQ(font, c.expected) << c.text.toStdString();
    }
}

TEST(Setting, UserFolderOverridesReachTheShellExpanded)
{
    TestDir dir;
    TKorvandelSetting s(dir.path());
    s.PathDocuments = dir.createDir("docs");
    s.PathPictures = "$(PROGRAMDIR)";
    s.PathMusics = dir.filePath("missing");
    GlobalSetting = &s;
    EXPECT_EQ(GetUserFolder(qufDocuments), dir.filePath("docs"));
    EXPECT_EQ(GetUserFolder(qufPictures), ExpandProgramMacros("$(PROGRAMDIR)"));
    EXPECT_NE(GetUserFolder(qufMusic), dir.filePath("missing")); // a missing folder falls back
    s.ShowDelBtn = false;
    s.DefDelBtn = 1;
    EXPECT_FALSE(CommonSettingAccess.ShowDelBtn());
    EXPECT_EQ(CommonSettingAccess.DefDelBtn(), 1);
    GlobalSetting = nullptr;
    EXPECT_EQ(CommonSettingAccess.DefDelBtn(), 2);
}
