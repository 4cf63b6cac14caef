/*
 * Pins down the rules for handling paths as text: cleaning, joining, comparing, containment and
 * naming. The examples need no files on disk. Identity is case-sensitive, while the sorting order
 * puts case second.
 */
#include "platform/Paths.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(PathRules, CleanPath)
{
    // In the first case the double slash shrinks to one, "." goes, ".." cancels "c" and the slash
    // at the end is dropped. A ".." can't climb above "/", but it stays at the front of a relative
    // path.
    struct { const char* in; const char* out; } cases[] = {
        {"/a//b/./c/../", "/a/b"}, {"/", "/"}, {"//", "/"}, {"/..", "/"}, {"/a/../..", "/"},
        {"a/./b", "a/b"}, {"../x", "../x"}, {"a/..", "."}, {"", ""}, {"/a b/c\\d", "/a b/c\\d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanPath(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(PathRules, JoinPutsExactlyOneSeparator)
{
    // Slashes are merged only where the two parts meet; one at the end of the name stays. An empty
    // name still gets the separator.
    struct { const char* folder; const char* name; const char* out; } cases[] = {
        {"/pub/", "x", "/pub/x"}, {"/a", "", "/a/"}, {"/a/", "/b", "/a/b"}, {"/a//", "//b", "/a/b"},
        {"/", "x", "/x"}, {"/", "", "/"}, {"", "x", "/x"}, {"/a", "b/c/", "/a/b/c/"},
        {"/a\\", "b", "/a\\/b"}, // a backslash is part of a Linux name
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(QString::fromUtf8(c.folder), QString::fromUtf8(c.name)), QString::fromUtf8(c.out))
            << c.folder << " + " << c.name;
}

TEST(PathRules, IdentityIsExactAndOrderIgnoresCase)
{
    EXPECT_TRUE(PathsEqual(QStringLiteral("/a/b/"), QStringLiteral("/a//b")));
    EXPECT_FALSE(PathsEqual(QStringLiteral("/a/B"), QStringLiteral("/a/b")));
    // By character code 'B' (66) would come before 'a' (97), so this fails if case is not ignored.
    EXPECT_LT(ComparePathOrder(QStringLiteral("apple"), QStringLiteral("Banana")), 0);
    EXPECT_GT(ComparePathOrder(QStringLiteral("banana"), QStringLiteral("Apple")), 0);
    // Equal but for case: still a strict, stable order, and only equal texts compare 0.
    const int ab = ComparePathOrder(QStringLiteral("Readme"), QStringLiteral("readme"));
    EXPECT_NE(ab, 0);
    EXPECT_EQ(ComparePathOrder(QStringLiteral("readme"), QStringLiteral("Readme")) > 0, ab < 0);
    EXPECT_EQ(ComparePathOrder(QStringLiteral("x"), QStringLiteral("x")), 0);
}

TEST(PathRules, UnderIsComponentWiseAndCaseSensitive)
{
    // A path is not under itself, and an empty parent holds nothing. "/a/../a/b" counts as "/a/b".
    struct { const char* parent; const char* child; bool under; } cases[] = {
        {"/a", "/a/b/c", true}, {"/a", "/a", false}, {"/a", "/ab", false}, {"/", "/x", true},
        {"/", "/", false}, {"/a/", "/a/b", true}, {"/a", "/A/b", false}, {"/a/b", "/a", false},
        {"/a", "/a/../a/b", true}, {"", "/a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPathUnder(QString::fromUtf8(c.parent), QString::fromUtf8(c.child)), c.under)
            << c.parent << " / " << c.child;
}

TEST(PathRules, LastComponentAndShortName)
{
    // A slash at the end stays with the component, unlike in DriveShortName below, which drops it.
    struct { const char* path; const char* last; } cases[] = {
        {"/a/b", "b"}, {"/a/b/", "b/"}, {"/", "/"}, {"name", "name"}, {"", ""}, {"/x", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LastComponent(QString::fromUtf8(c.path)), QString::fromUtf8(c.last)) << c.path;
    EXPECT_EQ(DriveShortName(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(DriveShortName(QStringLiteral("/run/media/ann/USB STICK")), QStringLiteral("USB STICK"));
    EXPECT_EQ(DriveShortName(QStringLiteral("/home/")), QStringLiteral("home"));
}
