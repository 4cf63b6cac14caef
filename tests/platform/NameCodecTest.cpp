#include "platform/NameCodec.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace platform;

// Every byte string round-trips, valid or not.
TEST(NameCodec, BytesRoundTrip)
{
    const QByteArray cases[] = {
        "", "plain.txt", "caf\xC3\xA9", "\xE2\x82\xAC euro", "\xF0\x9F\x98\x80 emoji",
        "caf\xE9",                 // Latin-1 e-acute: invalid
        "\xC3",                    // truncated two-byte sequence at the end
        "a\xC3(b",                 // truncated in the middle
        "\xC0\xAF",                // overlong "/"
        "\xE0\x80\xAF",            // overlong three-byte
        "\xED\xA0\x80",            // an encoded surrogate
        "\xED\xB2\x80",            // the encoding of U+DC80 itself
        "\xF4\x90\x80\x80",        // above U+10FFFF
        "\xFF\xFE\x80\xBF",        // never valid
        "mixed \xE9 and \xC3\xA9",
    };
    for (const QByteArray& b : cases)
        EXPECT_EQ(EncodeName(DecodeName(b)), b) << b.toHex().constData();

    // Exhaustive over all two-byte strings.
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            const char raw[2] = {char(a), char(c)};
            const QByteArray b(raw, 2);
            ASSERT_EQ(EncodeName(DecodeName(b)), b) << b.toHex().constData();
        }
}

// Names that display alike decode to different texts, and invalid bytes are visible.
TEST(NameCodec, LookAlikesStayApart)
{
    const QString valid = DecodeName(QByteArray("caf\xC3\xA9"));
    const QString latin1 = DecodeName(QByteArray("caf\xE9"));
    const QString replacement = DecodeName(QByteArray("caf\xEF\xBF\xBD"));
    EXPECT_EQ(valid, QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_NE(valid, latin1);
    EXPECT_NE(latin1, replacement);
    EXPECT_TRUE(HasEscapedBytes(latin1));
    EXPECT_FALSE(HasEscapedBytes(valid));
    EXPECT_FALSE(HasEscapedBytes(replacement));
    EXPECT_EQ(VisibleName(latin1), QStringLiteral("caf\\xE9"));
    EXPECT_EQ(VisibleName(valid), valid);
}

TEST(NameCodec, ValidTextEncodesAsUtf8)
{
    const QString s = QString::fromUtf8("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(EncodeName(s), s.toUtf8());
    // A lone surrogate that stands for no byte never becomes a byte another name could hold.
    const QString stray = QString(QChar(char16_t(0xD800))) + QLatin1String("x");
    EXPECT_EQ(EncodeName(stray), QByteArray("\xEF\xBF\xBDx"));
}

TEST(NameCodec, ControlCharactersAreMarked)
{
    struct { QString in; const char* out; } cases[] = {
        {QStringLiteral("a\nb"), "a\\nb"}, {QStringLiteral("tab\there"), "tab\\there"},
        {QStringLiteral("cr\r"), "cr\\r"}, {QString(QChar(0x1B)) + QLatin1String("[0m"), "\\x1B[0m"},
        {QString(QChar(0x85)), "\\x85"}, {QStringLiteral("normal name"), "normal name"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VisibleName(c.in), QString::fromUtf8(c.out)) << c.out;
}

TEST(NameCodec, FileUrlsCarryTheBytesOfTheName)
{
    struct { const char* path; const char* url; } cases[] = {
        {"/tmp/caf\xE9", "file:///tmp/caf%E9"},
        {"/tmp/caf\xEF\xBF\xBD", "file:///tmp/caf%EF%BF%BD"},
        {"/tmp/caf\xC3\xA9", "file:///tmp/caf%C3%A9"},
        {"/a b/100%#?.txt", "file:///a%20b/100%25%23%3F.txt"},
    };
    for (const auto& c : cases) {
        const QString path = DecodeName(QByteArray(c.path));
        EXPECT_EQ(EncodedFileUrl(path), QByteArray(c.url)) << c.url;
        EXPECT_EQ(FileUrl(path).toEncoded(), QByteArray(c.url)) << c.url;
    }
    // A valid name gives the URL Qt (and so every other program) gives it.
    for (const char* valid : {"/a b/100%#?.txt", "/x/it's (1)+a,b;c=d:e@f!$&*[]{}^`|\\\"<>", "/caf\xC3\xA9/\xE6\x97\xA5"}) {
        const QString path = QString::fromUtf8(valid);
        EXPECT_EQ(EncodedFileUrl(path), QUrl::fromLocalFile(path).toEncoded()) << valid;
    }
}
