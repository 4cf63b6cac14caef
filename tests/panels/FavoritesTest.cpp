// favorits.save and the favorite slots.
#include "panels/Favorites.h"
#include "settings/Setting.h"
#include "../settings/SettingTestText.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Works on a copy in the test's own folder because a load can rewrite the file it reads, as the
// older version's test shows. A failed load is recorded without stopping the test, and the
// returned path is that of the copy.
QString LoadCopy(const char* fixture, TKRFolderFavorites& f, TestDir& dir)
{
    const QString p = dir.filePath("favorits.save");
    QFile::copy(fixturePath(QStringLiteral("settings/") + fixture), p);
    // QFile::copy carries the source's permissions over, so the copy of a read-only fixture could
    // not be rewritten without this.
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
    // Written through the index operator, past SetFavorite. The save leaves it out: the text
    // expected below has no line for slot 5.
    f[5] = {5, "NoPath", ""};
    ASSERT_EQ(f.SaveToFile(dir.filePath("favorits.save")), DWORD(ERROR_SUCCESS));
    // A line is two digits of slot, the name, a tab and the path. The slot has a fixed width, so
    // "122024 photos" reads as slot 12 and the name "2024 photos", and slot 3 is padded to "03".
    EXPECT_EQ(Utf16Text(dir.readFile("favorits.save")),
              "KORVANDELFAV.VER2.1\r\n03Work\t/data/jobs\r\n122024 photos\t/p/2024\r\n");

    TKRFolderFavorites r;
    // A load replaces the slots instead of merging into them: slot 0 is filled here, the file has
    // no line for it, and it must be empty afterwards.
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
    // Nothing has been saved by the test, so this text, with its new header and its lines in slot
    // order, is the load's own work.
    EXPECT_EQ(Utf16Text(dir.readFile("favorits.save")),
              "KORVANDELFAV.VER2.1\r\n03Work\t/home/u/jobs\r\n12Music\t/srv/music\r\n");
    (void)p;
}

// With no header there are no slot digits either: the line's place is its slot, so the third line,
// "Two", lands in slot 2.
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
    // Slot -1 asks for the first free one. From an empty set the calls give 0 to 19 in turn, and
    // the next one finds no room and returns -1.
    for (int i = 0; i < TKRFolderFavorites::SlotCount; ++i)
        EXPECT_EQ(f.SetFavorite(-1, QString::number(i), "/f"), i);
    EXPECT_EQ(f.SetFavorite(-1, "full", "/f"), -1);
    EXPECT_EQ(f.Count(), 20);
    f.Clear();
    EXPECT_EQ(f.Count(), 0);
    EXPECT_EQ(f[7].Index, 7);
    EXPECT_EQ(f.SetFavorite(20, "x", "/x"), -1);
    // A tab ends the name and a line break ends the whole line in the file, so a field holding
    // either could not be read back as it was. SetFavorite refuses it and changes nothing.
    EXPECT_EQ(f.SetFavorite(0, "tab\tname", "/x"), -1);
    EXPECT_EQ(f.SetFavorite(0, "n", "/x\nF3=evil"), -1);
    EXPECT_EQ(f.Count(), 0);
    // IsEmpty accepts a number outside the slots and answers true, while the index operator throws
    // from 20 on, the first number past the last slot.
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
        // The writer is gone before the reader is made, so what the reader shows can only have
        // come from the folder.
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

TEST(Favorites, WhatASaveWouldLoseIsKeptAsideFirst)
{
    // 45 letters over the 255 that a name keeps, so this load alters what it read and must keep a
    // copy.
    const QString longName(300, u'n');
    const QString longPath = u'/' + QString(100000, u'p');
    struct Row {
        const char* what;
        QString text; // the file's lines
        int count;     // favorites read
        bool aside;    // a copy of the file is kept
    };
    const Row rows[] = {
        {"whole file", "KORVANDELFAV.VER2.1\n00A\t/a\n05B\t/b\n", 2, false},
        {"slot out of range", "KORVANDELFAV.VER2.1\n00A\t/a\n25Far\t/x\n", 1, true},
        {"line without a slot", "KORVANDELFAV.VER2.1\nxxName\t/z\n01B\t/b\n", 1, true},
        {"a slot twice", "KORVANDELFAV.VER2.1\n02First\t/1\n02Second\t/2\n", 1, true},
        {"a NUL in a path", "KORVANDELFAV.VER2.1\n00A\t/a" + QString(QChar(0)) + "b\n01B\t/b\n", 1, true},
        {"a name cut to 255", "KORVANDELFAV.VER2.1\n00" + longName + "\t/a\n", 1, true},
        {"a long path is kept whole", "KORVANDELFAV.VER2.1\n00A\t" + longPath + "\n", 1, false},
        {"more than 20 lines without a header", QString("A\t/a\n").repeated(21), 20, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestDir dir;
        const QByteArray bytes = Utf16File(row.text);
        ASSERT_TRUE(CreateFileBytes(QFile::encodeName(dir.filePath("favorits.save")), bytes));
        TKRFolderFavorites f;
        EXPECT_EQ(f.LoadFromFile(dir.filePath("favorits.save")), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(f.Count(), row.count);
        EXPECT_EQ(QFile::exists(dir.filePath("favorits.save.bak")), row.aside);
        EXPECT_EQ(f.LoadNotice.isEmpty(), !row.aside);
        if (row.aside) {
            // The copy holds the bytes from before the load, including the lines that the slots
            // could not take.
            EXPECT_EQ(dir.readFile("favorits.save.bak"), bytes);
            EXPECT_TRUE(f.LoadNotice.contains(dir.filePath("favorits.save.bak")));
        }
        if (row.text.contains(longPath)) {
            EXPECT_EQ(f[0].Path, longPath);
        }
    }

    // A file too big to read goes aside whole, so that saving the empty slots loses nothing;
    // an older copy is not replaced.
    TestDir dir;
    const QString p = dir.filePath("favorits.save");
    // Takes the first backup name, so that the load has to move on to ".1.bak".
    ASSERT_TRUE(CreateFileBytes(QFile::encodeName(p + ".bak"), "older"));
    QFile big(p);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 9 MiB, set by resizing, with no data written.
    ASSERT_TRUE(big.resize(qint64(9) << 20));
    big.close();
    TKRFolderFavorites f;
    EXPECT_NE(f.LoadFromFile(p), DWORD(ERROR_SUCCESS));
    // Moved, not copied: the old name is free, and the next save starts a new file there.
    EXPECT_FALSE(QFile::exists(p));
    EXPECT_EQ(QFileInfo(p + ".1.bak").size(), qint64(9) << 20);
    EXPECT_EQ(dir.readFile("favorits.save.bak"), "older");
    EXPECT_TRUE(f.LoadNotice.contains(p + ".1.bak"));
}
