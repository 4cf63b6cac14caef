/*
 * Checks the icon list that serves several sizes, using real entries in a temporary folder. The
 * tests cover which index a name, an attribute or a look at the disk leads to, what drawing does
 * with held and unheld indexes, and how thumbnails are numbered and found. Each test builds its
 * own list, so counts and thumbnail numbers start from zero.
 */
#include "shell/KRSysImageList.h"

#include "TestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace quaneShell;

TEST(SysImageList, IndexesFollowTypeNotFile)
{
    TKRShellImageList list;
    TestDir dir;
    const QString a = dir.createFile("a.txt", 3);
    const QString sub = dir.createDir("sub.txt");
    const int txt = list.GetIconIndex(a, 0, true);
    // other.txt is never created: with the last argument false, the extension alone has to lead to
    // the same index.
    EXPECT_EQ(list.GetIconIndex(dir.filePath("other.txt"), 0, false), txt);
    // A relative name never touches the disk and follows its extension.
    EXPECT_EQ(list.GetIconIndex("readme.txt", 0, true), txt);
    EXPECT_NE(list.GetIconIndex("photo.png", 0, false), txt);
    // Folders by attribute without the disk, or by looking at the entry itself.
    EXPECT_EQ(list.GetIconIndex("x.txt", FILE_ATTRIBUTE_DIRECTORY, false), list.FolderIndex());
    EXPECT_EQ(list.GetIconIndex(sub, 0, true), list.FolderIndex());
    // Judged by its name alone, the folder sub.txt counts as a text file; only the call with true
    // sees what it is on disk.
    EXPECT_EQ(list.GetIconIndex(sub, 0, false), txt);
    const QString link = dir.createSymlink("ln", a);
    EXPECT_EQ(TKRShellImageList::OverlayOf(link), qovLink);
    EXPECT_EQ(TKRShellImageList::OverlayOf(a), qovNone);
}

TEST(SysImageList, DrawsEveryKnownIndexAndNothingForUnknown)
{
    TKRShellImageList list;
    const int png = list.GetIconIndex("p.png", 0, false);
    for (auto size : {qsisSmall, qsisLarge, qsisExtraLarge, qsisJumbo}) {
        const int px = list.PixelSize(size);
        const QPixmap pm = list.IconPixmap(png, px, qovLink);
        ASSERT_FALSE(pm.isNull());
        EXPECT_EQ(pm.width(), px);
    }
    QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    list.Draw(&p, qsisLarge, 0, 0, 9999, false, false, -1);
    p.end();
    EXPECT_EQ(canvas.pixel(16, 16), qRgba(0, 0, 0, 0));
    // An image takes one active painter at a time, so the first is ended before this one begins,
    // and this one before the pixels are read.
    QPainter p2(&canvas);
    list.Draw(&p2, qsisLarge, 0, 0, list.FolderIndex(), false, false, 0);
    p2.end();
    bool drawn = false;
    for (int y = 0; y < 32 && !drawn; ++y)
        for (int x = 0; x < 32 && !drawn; ++x)
            drawn = qAlpha(canvas.pixel(x, y)) != 0;
    EXPECT_TRUE(drawn);
}

TEST(SysImageList, ThumbnailCacheIsExactAndClears)
{
    TKRShellImageList list;
    QImage img(10, 5, QImage::Format_ARGB32);
    img.fill(Qt::red);
    EXPECT_EQ(list.AddThumbnail("/pics/a.jpg", img), 0);
    EXPECT_EQ(list.AddThumbnail(".txt", img), 1);
    // Adding a known name again makes a new entry, number 2, and does not replace entry 0.
    EXPECT_EQ(list.AddThumbnail("/pics/a.jpg", img), 2);
    EXPECT_EQ(list.GetThumbnailIndex("/pics/a.jpg"), 0); // the first entry wins
    EXPECT_EQ(list.GetThumbnailIndex("/Pics/A.JPG"), -1); // paths are case-sensitive
    EXPECT_EQ(list.GetThumbnail(1).width(), 10);
    EXPECT_THROW(list.GetThumbnail(3), std::out_of_range);
    list.ClearThumbnails();
    EXPECT_EQ(list.ThumbnailCount(), 0);
    EXPECT_EQ(list.GetThumbnailIndex(".txt"), -1);
    // Clearing an empty store is allowed.
    list.ClearThumbnails();
    EXPECT_EQ(list.ThumbnailCount(), 0);
}
