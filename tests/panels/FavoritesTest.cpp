// favorits.save and the favorite slots.
#include "panels/Favorites.h"
#include "settings/Setting.h"
#include "../settings/SettingTestText.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QString LoadCopy(const char* fixture, TKRFolderFavorites& f, TestDir& dir)
{
    const QString p = dir.filePath("favorits.save");
    QFile::copy(fixturePath(QStringLiteral("settings/") + fixture), p);
    QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(f.LoadFromFile(p), DWORD(ERROR_SUCCESS));
    return p;
}

} // namespace

TEST(Favorites, CurrentFormLineAndRoundTrip)
{
    TestDir dir;
    TKRFolderFavorites f;
    EXPECT_EQ(f.SetFavorite(3, "Work", "/data/jobs"), 3);
    EXPECT_EQ(f.SetFavorite(12, "2024 photos", "/p/2024"), 12);
    f[5] = {5, "NoPath", ""};
    ASSERT_EQ(f.SaveToFile(dir.filePath("favorits.save")), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(Utf16Text(dir.readFile("favorits.save")),
              "KORVANDELFAV.VER2.1\r\n03Work\t/data/jobs\r\n122024 photos\t/p/2024\r\n");

    TKRFolderFavorites r;
    r.SetFavorite(0, "stale", "/stale");
    EXPECT_EQ(r.LoadFromFile(dir.filePath("favorits.save")), DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(r.IsEmpty(0));
    EXPECT_EQ(r.Count(), 2);
    EXPECT_EQ(r[3].Name, "Work");
    EXPECT_EQ(r[3].Path, "/data/jobs");
    EXPECT_EQ(r[12].Index, 12);
    EXPECT_EQ(r[12].Name, "2024 photos");
}

TEST(Favorites, CurrentFormSkipsLinesThatDoNotFit)
{
    TestDir dir;
    TKRFolderFavorites f;
    LoadCopy("favorits_ver21.save", f, dir);
    EXPECT_EQ(f.Count(), 3);
    EXPECT_EQ(f[0].Name, "07"); // two digits of slot, then a name of digits
    EXPECT_EQ(f[0].Path, "/data/seven");
    EXPECT_EQ(f[3].Path, "/home/u/jobs");
    EXPECT_EQ(f[19].Name, "Last");
    EXPECT_TRUE(f.IsEmpty(4)); // a name without a path
}

TEST(Favorites, OlderVersionIsReadAndRewritten)
{
    TestDir dir;
    TKRFolderFavorites f;
    const QString p = LoadCopy("favorits_ver2.save", f, dir);
    EXPECT_EQ(f[12].Name, "Music");
    EXPECT_EQ(f[12].Path, "/srv/music");
    EXPECT_EQ(f[3].Name, "Work");
    EXPECT_EQ(Utf16Text(dir.readFile("favorits.save")),
              "KORVANDELFAV.VER2.1\r\n03Work\t/home/u/jobs\r\n12Music\t/srv/music\r\n");
    (void)p;
}

TEST(Favorites, FileWithoutHeaderFillsSlotsByLine)
{
    TestDir dir;
    TKRFolderFavorites f;
    LoadCopy("favorits_noheader.save", f, dir);
    EXPECT_EQ(f.Count(), 3);
    EXPECT_EQ(f[0].Name, "Zero");
    EXPECT_EQ(f[2].Path, "/z2");
    // Not rewritten by the load.
    EXPECT_EQ(Utf16Text(dir.readFile("favorits.save")), "Zero\t/z0\r\nOne\t/z1\r\nTwo\t/z2\r\n");
}

TEST(Favorites, SlotsAndRefusals)
{
    TKRFolderFavorites f;
    for (int i = 0; i < TKRFolderFavorites::SlotCount; ++i)
        EXPECT_EQ(f.SetFavorite(-1, QString::number(i), "/f"), i);
    EXPECT_EQ(f.SetFavorite(-1, "full", "/f"), -1);
    EXPECT_EQ(f.Count(), 20);
    f.Clear();
    EXPECT_EQ(f.Count(), 0);
    EXPECT_EQ(f[7].Index, 7);
    EXPECT_EQ(f.SetFavorite(20, "x", "/x"), -1);
    EXPECT_EQ(f.SetFavorite(0, "tab\tname", "/x"), -1);
    EXPECT_EQ(f.SetFavorite(0, "n", "/x\nF3=evil"), -1);
    EXPECT_EQ(f.Count(), 0);
    EXPECT_TRUE(f.IsEmpty(25));
    try {
        (void)f[20];
        FAIL() << "no range error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Index out of bounds(20)");
    }
}

TEST(Favorites, SettingsReadAndWriteThem)
{
    RegisterFolderFavorites();
    TestDir dir;
    {
        TKorvandelSetting s(dir.path());
        ASSERT_TRUE(s.Favorites);
        s.LoadSettings(sfAll); // no file: stays empty
        EXPECT_EQ(s.Favorites->Count(), 0);
        s.Favorites->SetFavorite(-1, "Home", "/home/u");
        ASSERT_TRUE(s.SaveSettings(sfFavorites).isEmpty());
    }
    TKorvandelSetting r(dir.path());
    r.LoadSettings(sfFavorites);
    EXPECT_EQ((*r.Favorites)[0].Path, "/home/u");
}
