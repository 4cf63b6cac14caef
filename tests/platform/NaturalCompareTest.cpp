/*
 * Checks two orders for names, a natural one that compares digit runs by value and a plain
 * case-insensitive one. Each exists both as a direct comparison and as sort keys, and the two ways
 * must give the same sign. A fixed table pins down the special cases, Qt serves as the reference
 * for the plain order, and generated names look for disagreements the table misses.
 */
#include "platform/NaturalCompare.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Only the sign of a comparison has meaning, so results are brought to -1, 0 or 1 before they are
// compared.
int Sign(int v) { return (v > 0) - (v < 0); }

// Both keys must come from the same Append function, as keys of different kinds don't compare.
// They start in empty vectors because the functions append.
int KeyCompare(const QString& a, const QString& b, bool natural)
{
    std::vector<char16_t> ka, kb;
    if (natural) {
        AppendNaturalSortKey(a, ka);
        AppendNaturalSortKey(b, kb);
    } else {
        AppendCaseInsensitiveSortKey(a, ka);
        AppendCaseInsensitiveSortKey(b, kb);
    }
    return CompareSortKeys(ka.data(), ka.size(), kb.data(), kb.size());
}

struct Case {
    const char16_t* a;
    const char16_t* b;
    int natural;     // expected sign of NaturalCompare(a, b)
    int insensitive; // expected sign of CaseInsensitiveCompare(a, b)
};

// In "file2" against "file10" the natural order sees 2 < 10 and gives -1, while the plain order
// sees '2' after '1' and gives 1. A 0 means equal in rank, not the same text.
const Case kCases[] = {
    {u"file2", u"file10", -1, 1},
    {u"file10", u"file9", 1, -1},
    {u"File2", u"file2", 0, 0},
    {u"ABC", u"abd", -1, -1},
    {u"a", u"ab", -1, -1},
    {u"", u"", 0, 0},
    {u"", u"a", -1, -1},
    {u"x007", u"x7", 0, -1},           // leading zeros do not count
    {u"x0", u"x00", 0, -1},
    {u"x0", u"x", 1, 1},
    {u"2a", u"10", -1, 1},
    {u"v1.10", u"v1.9", 1, -1},       // each run on its own
    {u"a1b2", u"a1b10", -1, 1},
    {u"12345678901234567890123", u"12345678901234567890124", -1, -1}, // beyond 64 bits
    {u"99999999999999999999", u"100000000000000000000", -1, 1},
    {u"a 1", u"a1", -1, -1},           // a space goes before a digit
    {u"a_1", u"a1", 1, 1},             // an underscore after it
    {u"1", u"a", -1, -1},              // digits before letters
    {u"\u00c4rger", u"\u00e4rger", 0, 0}, // non-ASCII letters fold too
    {u"\u0416", u"\u0436", 0, 0},
};

} // namespace

TEST(NaturalCompareTest, OrdersByTable)
{
    for (const Case& c : kCases) {
        const QString a = QString::fromUtf16(c.a), b = QString::fromUtf16(c.b);
        SCOPED_TRACE(a.toStdString() + " vs " + b.toStdString());
        EXPECT_EQ(Sign(NaturalCompare(a, b)), c.natural);
        EXPECT_EQ(Sign(NaturalCompare(b, a)), -c.natural);
        EXPECT_EQ(Sign(CaseInsensitiveCompare(a, b)), c.insensitive);
        EXPECT_EQ(Sign(CaseInsensitiveCompare(b, a)), -c.insensitive);
        // The sort keys must order exactly as the direct comparisons do.
        EXPECT_EQ(Sign(KeyCompare(a, b, true)), c.natural);
        EXPECT_EQ(Sign(KeyCompare(a, b, false)), c.insensitive);
    }
}

TEST(NaturalCompareTest, CaseInsensitiveMatchesQtForBmpText)
{
    // '[' and '_' lie between 'Z' and 'a' in the character codes, so their place shows whether
    // letters are folded to lower or to upper case.
    const QStringList words = {QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("beta2"), QStringLiteral("BETA10"), QStringLiteral("\u00e9t\u00e9"), QStringLiteral("\u00c9T\u00c9"),
                               QStringLiteral("z"), QStringLiteral("Z_"), QStringLiteral("[x]"), QStringLiteral("~")};
    for (const QString& a : words)
        for (const QString& b : words)
            EXPECT_EQ(Sign(CaseInsensitiveCompare(a, b)), Sign(a.compare(b, Qt::CaseInsensitive))) << a.toStdString()
                                                                                               << " " << b.toStdString();
}

TEST(NaturalCompareTest, KeysAgreeWithDirectCompareOnRandomNames)
{
    // Sorting uses the keys and lookups the direct compare: they must never disagree, and the
    // order must be consistent (antisymmetric, transitive along a sorted run).
    const char16_t alphabet[] = u"aA0019._ \u00e9\u00c9z";
    // Leaves out the literal's terminating NUL.
    const int letters = int(std::size(alphabet)) - 1;
    // The fixed seed yields the same names on every run, so a failure can be repeated. The
    // unsigned arithmetic wraps at 32 bits by design of such generators.
    quint32 seed = 2024;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    QStringList names;
    for (int i = 0; i < 400; ++i) {
        QString s;
        // The top four bits give 0 to 15, and the remainder a length of 0 to 8: 12 becomes 3.
        // Empty names therefore occur too.
        for (int n = int(next() >> 28) % 9; n > 0; --n)
            s += QChar(alphabet[(next() >> 16) % letters]);
        names << s;
    }
    // Starting at i includes each name against itself; the step of 7 cuts 80,200 pairs to 11,629.
    for (int i = 0; i < names.size(); ++i)
        for (int j = i; j < names.size(); j += 7) {
            const int direct = Sign(NaturalCompare(names[i], names[j]));
            ASSERT_EQ(direct, Sign(KeyCompare(names[i], names[j], true))) << names[i].toStdString() << " | "
                                                                           << names[j].toStdString();
            ASSERT_EQ(direct, -Sign(NaturalCompare(names[j], names[i])));
        }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return KeyCompare(a, b, true) < 0; });
    // Neighbours may be equal, as "0" and "00" are, hence "not greater" instead of "less".
    for (int i = 1; i < names.size(); ++i)
        EXPECT_LE(NaturalCompare(names[i - 1], names[i]), 0) << names[i - 1].toStdString() << " | " << names[i].toStdString();
}
