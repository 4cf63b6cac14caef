/*
 * Checks LoadImageFile from two sides: which files it can read, and what reading one brings into
 * the process. The first test writes encoded images under names that may disagree with their
 * content and compares size and colour after loading. The second reads a PNG in a child process,
 * counts the loaded image plug-ins before and after, and hands its verdict back as the exit code.
 */
#include "controls/KRImageFile.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QColor>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <link.h>

namespace {

// The sides differ, 3 by 2, so a reader that swapped width and height would fail the size check.
QByteArray encoded(const char* format)
{
    QImage img(3, 2, QImage::Format_ARGB32);
    img.fill(QColor(10, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format);
    return bytes;
}

// A 1 x 1 PNG of that colour, made without Qt (writing one may load the plug-ins).
const QByteArray kPng("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01"
                      "\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xe0\x3a\x21"
                      "\x07\x00\x01\xd0\x00\xf1\x24\x5c\x91\xf4\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 69);

// Counts the shared objects now loaded whose path has an "imageformats" folder in it. A higher
// count after a read than before it means that the read loaded a plug-in.
int loadedImagePlugins()
{
    int count = 0;
    dl_iterate_phdr([](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "/imageformats/"))
            ++*static_cast<int*>(data);
        // Zero keeps the walk going; any other value would end it at this object.
        return 0;
    }, &count);
    return count;
}

} // namespace

TEST(ImageFile, ReadsByTheSuffixAndByContentWhereTheSuffixIsWrongOrMissing)
{
    TestDir t;
    struct Case {
        const char* name;
        const char* format; // of the content; null: no file
        bool read;
    };
    const Case cases[] = {
        {"a.png", "PNG", true},
        {"b.PNG", "PNG", true},
        {"c.bmp", "BMP", true},
        {"d.bmp", "PNG", true}, // the name lies about the content
        {"plain", "PNG", true},
        {"e.png", nullptr, false},
    };
    for (const Case& c : cases) {
        if (c.format)
            t.createFileWithContent(c.name, encoded(c.format));
        const QImage img = LoadImageFile(t.filePath(c.name));
        EXPECT_EQ(!img.isNull(), c.read) << c.name;
        if (c.read) {
            EXPECT_EQ(img.size(), QSize(3, 2)) << c.name;
            // PNG and BMP both store this colour without loss, so an exact comparison holds.
            EXPECT_EQ(QColor(img.pixel(1, 1)), QColor(10, 200, 30)) << c.name;
        }
    }
    EXPECT_TRUE(LoadImageFile(QString()).isNull());
}

// Run in a fresh process, where no image has been read yet.
TEST(ImageFileDeathTest, APngIsReadWithoutLoadingAnImagePlugIn)
{
    // This style starts the test program anew for the child instead of only forking it, so
    // plug-ins loaded by an earlier test are not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestDir t;
    const QString png = t.createFileWithContent("skin.png", kPng);
    EXPECT_EXIT(
        {
            const int before = loadedImagePlugins();
            const bool read = LoadImageFile(png).pixel(0, 0) == QColor(10, 200, 30).rgb();
            std::_Exit(read && loadedImagePlugins() == before ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
