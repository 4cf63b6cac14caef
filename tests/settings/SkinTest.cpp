#include "settings/Skin.h"
#include "TestSupport.h"

#include <QImage>
#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

struct SkinFixture : ::testing::Test {
    TestDir dir;
    TKRFileSkin skin;
    QStringList messages;
    void SetUp() override
    {
        skin.OnMessage = [this](const QString& t) { messages << t; };
    }
    QString Write(const QString& name, const QByteArray& content) { return dir.createFileWithContent(name, content); }
};

} // namespace

TEST(SkinColor, ParsesRrggbb)
{
    struct { const char* text; TColor expected; } cases[] = {
        {"ff8000", RGB(255, 128, 0)}, {"FF8000", RGB(255, 128, 0)}, {"000000", 0},
        {"fff", RGB(1, 2, 3)},          // wrong length: the default
        {"ff80001", RGB(1, 2, 3)},
        {"", RGB(1, 2, 3)},
        {"zz8000", RGB(0, 128, 0)},     // a bad pair counts as 0
        {"0x1234", RGB(0, 0x12, 0x34)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseSkinColor(c.text, RGB(1, 2, 3)), c.expected) << c.text;
    EXPECT_EQ(SkinColorText(RGB(255, 128, 0)), "FF8000");
}

TEST_F(SkinFixture, LoadsFieldsAndGettersWithCallerDefaults)
{
    const QString path = Write("black/conf.ini",
        "korvandelskin1.0\r\nlframelocal=ff8000\r\nLFrameWidth=2\r\ntbbtnwidth=40\r\ntbbtnheight=abc\r\n"
        "hexa=$28\r\nhexb=0x28\r\nscrollbg=scroll/bg.png\r\nmmainback=123\r\nlframelocal=00ff00\r\n");
    ASSERT_TRUE(skin.LoadFromFile(path));
    EXPECT_TRUE(messages.isEmpty()) << "the header in lower case is accepted";
    EXPECT_EQ(skin.SkinDir, dir.filePath("black"));
    EXPECT_EQ(skin.LFrameLocal, RGB(255, 128, 0)) << "the first line of a key counts";
    EXPECT_EQ(skin.LFrameWidth, 2);
    EXPECT_EQ(skin.MMainBack, 0) << "a bad colour text gives the default";
    EXPECT_EQ(skin.MMainOverBack, RGB(0x5A, 0x5A, 0x5A));
    EXPECT_EQ(skin.LDrivesText, RGB(0xCC, 0xCC, 0xCC));
    EXPECT_EQ(skin.GetInteger("tbbtnwidth", 32), 40);
    EXPECT_EQ(skin.GetInteger("tbbtnheight", 32), 32);
    EXPECT_EQ(skin.GetInteger("hexa", 0), 40);
    EXPECT_EQ(skin.GetInteger("HEXB", 0), 40);
    EXPECT_EQ(skin.GetString("vbthumb", "vertthumb.png"), "vertthumb.png");
    EXPECT_EQ(skin.ImagePath("scrollbg"), dir.filePath("black/scroll/bg.png"));
    EXPECT_EQ(skin.ImagePath("tabimgs"), QString());
    EXPECT_EQ(skin.GetColor("tabtext", RGB(0x66, 0x66, 0x66)), RGB(0x66, 0x66, 0x66));
}

TEST_F(SkinFixture, WrongHeaderShowsTheMessageAndStillLoads)
{
    const QString path = Write("odd/conf.ini", "lframelocal=ff0000\nmmainoverback=010203\n");
    ASSERT_TRUE(skin.LoadFromFile(path));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "Skin is invalid for this version.");
    EXPECT_EQ(skin.LFrameLocal, RGB(255, 0, 0));
    EXPECT_EQ(skin.MMainOverBack, RGB(1, 2, 3));

    // A next skin without mmainoverback resets it; a missing file changes nothing.
    ASSERT_TRUE(skin.LoadFromFile(Write("next/conf.ini", "KORVANDELSKIN1.0\n")));
    EXPECT_EQ(skin.MMainOverBack, RGB(0x5A, 0x5A, 0x5A));
    EXPECT_EQ(skin.LFrameLocal, 0);
    const QString before = skin.SkinDir;
    EXPECT_FALSE(skin.LoadFromFile(dir.filePath("gone/conf.ini")));
    EXPECT_FALSE(skin.LoadFromFile(dir.filePath("next")));
    EXPECT_EQ(skin.SkinDir, before);
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(SkinFixture, EncodingsByByteOrderMark)
{
    const QString text = QStringLiteral("KORVANDELSKIN1.0\r\nname=Grün\r\n");
    QStringEncoder u16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QStringEncoder u8bom(QStringEncoder::Utf8, QStringEncoder::Flag::WriteBom);
    const QByteArray files[] = {QByteArray(u16(text)), QByteArray(u8bom(text)), text.toUtf8(), text.toLatin1()};
    int i = 0;
    for (const QByteArray& data : files) {
        messages.clear();
        ASSERT_TRUE(skin.LoadFromFile(Write(QStringLiteral("enc%1/conf.ini").arg(i++), data)));
        EXPECT_TRUE(messages.isEmpty()) << i;
        EXPECT_EQ(skin.GetString("name", ""), QStringLiteral("Grün")) << i;
    }
}

TEST_F(SkinFixture, MalformedUtf16KeepsTheLines)
{
    // An unpaired surrogate in one value leaves every other line as it is.
    ASSERT_TRUE(skin.LoadFromFile(fixturePath("skin/unpaired_surrogate.ini")));
    EXPECT_EQ(skin.Values.size(), 4);
    EXPECT_EQ(skin.MBack, RGB(0x11, 0x22, 0x33));
    EXPECT_EQ(skin.LFrameWidth, 5);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SkinFixture, SavedSkinReadsBack)
{
    skin.SetString("lframearc", "102030");
    skin.SetString("tbheight", "60");
    skin.SetString("tbheight", "61");
    const QString path = dir.filePath("made/conf.ini");
    dir.createDir("made");
    ASSERT_TRUE(skin.SaveToFile(path));
    TKRFileSkin back;
    back.OnMessage = [this](const QString& t) { messages << t; };
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(back.LFrameArc, RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(back.GetInteger("tbheight", 0), 61);
    EXPECT_EQ(back.Values, skin.Values);
}

TEST(ShippedSkin, DefaultSkinLoadsCleanlyWithItsImages)
{
    TKRFileSkin skin;
    QStringList messages;
    skin.OnMessage = [&](const QString& t) { messages << t; };
    ASSERT_TRUE(skin.LoadFromFile(QStringLiteral(KORV_DATA_DIR) + "/skin/black/conf.ini"));
    EXPECT_TRUE(messages.isEmpty());
    for (const char* key : {"scrollbg", "scrollbtn", "scrollthumb", "tabimgs", "tabbtnimgs", "labtnimgs", "vbbtnimgs",
                            "vbbtnoverimgs", "vbwfimgset", "vbwfimgunset", "vbwfimgover", "tbbackimg", "bbbackimg",
                            "bbdividerimg"}) {
        const QString path = skin.ImagePath(key);
        EXPECT_FALSE(QImage(path).isNull()) << key << " " << path.toStdString();
    }
    EXPECT_FALSE(QImage(skin.ImagePath("vbthumb", "vertthumb.png")).isNull());
    EXPECT_FALSE(QImage(skin.SkinDir + "/tb_noimage.png").isNull());
    // The sizes the controls cut them by.
    const QImage btn(skin.ImagePath("scrollbtn")), bg(skin.ImagePath("scrollbg")), thumb(skin.ImagePath("scrollthumb"));
    EXPECT_EQ(btn.width(), 2 * bg.width());
    EXPECT_GE(thumb.height(), 24);
    EXPECT_EQ(QImage(skin.ImagePath("tabimgs")).height() % 3, 0);
    EXPECT_EQ(QImage(skin.ImagePath("vbbtnimgs")).size(), QSize(16 * 9, 16));
    EXPECT_EQ(QImage(skin.ImagePath("vbwfimgset")).size(), QSize(16 * 5, 16));
}
