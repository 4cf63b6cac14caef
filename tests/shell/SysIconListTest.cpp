// The single-size icon list: the theme's icons at its size, plain files cached by extension,
// programs and folders told apart, and drawing that draws only what the registry holds.
#include "shell/KRSysImageList.h"
#include "TestSupport.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace quaneShell;

namespace {

// Sum of the alpha of every pixel: how much was drawn.
qint64 inkOf(const QImage& img)
{
    qint64 sum = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            sum += qAlpha(img.pixel(x, y));
    return sum;
}

QImage drawn(TKRSysImageList& l, int index, bool dim)
{
    QImage img(l.IconSize() + 4, l.IconSize() + 4, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    l.Draw(&p, 2, 2, index, dim, false, 0);
    p.end();
    return img;
}

} // namespace

TEST(SysIconList, IndexesByExtensionAndTheFileItself)
{
    TestDir t;
    const QString a = t.createFile("a.txt", 1), b = t.createFile("B.TXT", 1);
    const QString tool = t.createFileWithContent("tool", "#!/bin/sh\n");
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString folder = t.createDir("x.txt"); // a folder with a file's extension
    TKRShellImageList registry;
    TKRSysImageList list(qitSmall, &registry);

    const int txt = list.GetIconIndex(a, true, true);
    EXPECT_EQ(registry.IconName(txt), registry.IconName(registry.GetIconIndex(a, 0, false)));
    EXPECT_EQ(list.GetIconIndex(b, true, true), txt); // one cached index per extension, any case
    EXPECT_EQ(list.CachedCount(), 1);
    EXPECT_EQ(list.GetIconIndex(folder, false, true), registry.FolderIndex());
    EXPECT_EQ(list.CachedCount(), 2);
    // A program is looked at itself, each time, and not cached.
    EXPECT_EQ(registry.IconName(list.GetIconIndex(tool, true, true)), "application-x-executable");
    EXPECT_EQ(list.CachedCount(), 2);
    // Without the cache: files themselves, everything else the folder icon.
    EXPECT_EQ(list.GetIconIndex(tool, true, false), list.GetIconIndex(tool, true, true));
    EXPECT_EQ(list.GetIconIndex(t.filePath("nothing.here"), false, false), registry.FolderIndex());

    // Sizes of the three kinds.
    EXPECT_EQ(TKRSysImageList(qitSmall, &registry).IconSize(), 16);
    EXPECT_EQ(TKRSysImageList(qitLarge, &registry).IconSize(), 32);
    EXPECT_EQ(TKRSysImageList(qitExtraLarge, &registry).IconSize(), 48);
}

// Drawn into an image: a held index draws an icon of the list's size at the place given, dimmed
// it draws about half as much, and an index the registry does not hold draws nothing.
TEST(SysIconList, DrawsHeldIconsAtItsSize)
{
    TKRShellImageList registry;
    for (TKRIconType type : {qitSmall, qitLarge, qitExtraLarge}) {
        SCOPED_TRACE(int(type));
        TKRSysImageList list(type, &registry);
        const int folder = registry.FolderIndex();
        const QImage normal = drawn(list, folder, false);
        const qint64 ink = inkOf(normal);
        EXPECT_GT(ink, 0);
        // Inside the icon's square: the 2-pixel margin stays empty.
        for (int x = 0; x < normal.width(); ++x) {
            EXPECT_EQ(qAlpha(normal.pixel(x, 0)), 0);
            EXPECT_EQ(qAlpha(normal.pixel(x, normal.height() - 1)), 0);
        }
        const qint64 dim = inkOf(drawn(list, folder, true));
        EXPECT_GT(dim, ink / 3);
        EXPECT_LT(dim, ink * 2 / 3);
        EXPECT_EQ(inkOf(drawn(list, registry.IconCount(), false)), 0);
        EXPECT_EQ(inkOf(drawn(list, -1, false)), 0);
    }
}
