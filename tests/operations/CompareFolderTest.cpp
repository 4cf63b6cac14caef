/*
 * Builds pairs of small folder trees, compares them with CompareFolders and checks the rows that
 * come back: left name, result code, right name, in order. Most rules sit in one table whose
 * entries fill two fresh folders and list the expected rows. The other tests take the same rows
 * further: into the counts after a stop, into the HTML report, and into the text that names
 * folders that could not be read. The unreadable case runs its comparison through RunAsUser and
 * hands its findings back as a bit mask.
 */
#include "operations/CompareFolder.h"
#include "TestSupport.h"
#include "DroppedUid.h"
#include "operations/formCompareFolder.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include <QFile>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// One expected row in plain literals. An empty string stands for the side that has no entry, as in
// {"/a.txt", qccOnlyLeft, ""}.
struct Row {
    const char* left;
    int code;
    const char* right;
};

// Compares position by position, so the order of the rows is part of what is tested.
void ExpectRows(const std::vector<TKRCompareRow>& rows, const std::vector<Row>& expected)
{
    // The sizes must agree before the loop indexes both vectors. A failed ASSERT leaves this
    // helper but not the calling test.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].Left, QString::fromUtf8(expected[i].left)) << i;
        EXPECT_EQ(rows[i].Code, expected[i].code) << i;
        EXPECT_EQ(rows[i].Right, QString::fromUtf8(expected[i].right)) << i;
    }
}

} // namespace

// The rules of a comparison, one folder pair per case.
TEST(CompareFolder, RowsFollowTheRules)
{
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1600000000);
    const QDateTime t1 = QDateTime::fromSecsSinceEpoch(1600000600);
    // Both contents are 300000 bytes long and differ in their last byte alone, so neither the size
    // nor the beginning of the file can give the difference away.
    const QByteArray big(300000, 'x');
    QByteArray bigEnd = big;
    bigEnd[bigEnd.size() - 1] = 'y';
    // Each entry's make fills the left and right folder; recursive and contents are then passed on
    // to CompareFolders. The lambdas capture the times and contents above by reference, so those
    // must outlive the table.
    const struct {
        const char* what;
        std::function<void(TestDir& l, TestDir& r)> make;
        bool recursive, contents;
        std::vector<Row> rows;
    } cases[] = {
        {"one only left, one pair, one only right",
         [&](TestDir& l, TestDir& r) {
             l.createFileWithContent("a.txt", "A");
             l.createFileWithContent("b.txt", "B");
             r.createFileWithContent("b.txt", "B");
             r.createFileWithContent("c.txt", "C");
         },
         false, true, {{"/a.txt", qccOnlyLeft, ""}, {"/b.txt", qccSame, "/b.txt"}, {"", qccOnlyRight, "/c.txt"}}},
        {"names are exact: a and A are two entries",
         [&](TestDir& l, TestDir& r) {
             // Needs a file system that tells case apart; otherwise the second call would write to
             // the first file. The expected order puts "/A" before "/a".
             l.createFileWithContent("a", "1");
             l.createFileWithContent("A", "1");
             r.createFileWithContent("a", "1");
         },
         false, true, {{"/A", qccOnlyLeft, ""}, {"/a", qccSame, "/a"}}},
        {"the last block differs",
         [&](TestDir& l, TestDir& r) {
             // Size and time are equal on both sides, so a comparison by content has to read to
             // the end to find qccDiff.
             l.createFileWithContent("f", big, t0);
             r.createFileWithContent("f", bigEnd, t0);
         },
         false, true, {{"/f", qccDiff, "/f"}}},
        {"by time: equal times are equal, whatever the content",
         [&](TestDir& l, TestDir& r) {
             // With contents false the time decides both ways: f has different bytes but the same
             // time and is qccSame, while g has the same bytes with times 600 seconds apart and is
             // qccDiff.
             l.createFileWithContent("f", big, t0);
             r.createFileWithContent("f", bigEnd, t0);
             l.createFileWithContent("g", "same", t0);
             r.createFileWithContent("g", "same", t1);
         },
         false, false, {{"/f", qccSame, "/f"}, {"/g", qccDiff, "/g"}}},
        {"a folder against a file is different; folders are equal; subfolders follow with recursion",
         [&](TestDir& l, TestDir& r) {
             // "/sub" is expected as qccSame although the file in it differs: a folder's row does
             // not sum up what is below it. The difference shows in the row "/sub/in", which
             // recursion adds right after its folder.
             l.createDir("x");
             r.createFileWithContent("x", "file");
             l.createFileWithContent("sub/in", "1");
             r.createFileWithContent("sub/in", "2");
         },
         true, true, {{"/sub", qccSame, "/sub"}, {"/sub/in", qccDiff, "/sub/in"}, {"/x", qccDiff, "/x"}}},
        {"a link is compared as a link, never followed",
         [&](TestDir& l, TestDir& r) {
             // Recursion is on, so following "lnk" would add rows from /etc. The targets "one" and
             // "two" do not exist, so the links can differ only by the target they store.
             l.createSymlink("lnk", "/etc");
             r.createSymlink("lnk", "/etc");
             l.createSymlink("other", "one");
             r.createSymlink("other", "two");
         },
         true, true, {{"/lnk", qccSame, "/lnk"}, {"/other", qccDiff, "/other"}}},
        {"two empty folders", [](TestDir&, TestDir&) {}, true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // New folders for each case keep one case's entries out of the next one's rows.
        TestDir l, r;
        c.make(l, r);
        ExpectRows(CompareFolders(l.path(), r.path(), c.recursive, c.contents), c.rows);
    }
}

TEST(CompareFolder, StopKeepsTheRowsFoundSoFar)
{
    TestDir l, r;
    for (const char* n : {"1", "2", "3", "4"}) {
        l.createFileWithContent(n, "x");
        r.createFileWithContent(n, "x");
    }
    // The flag is atomic and is passed by address, so the callback can set it while the comparison
    // is still running.
    std::atomic<bool> stop{false};
    // Stop is requested from inside the progress callback, at the first report of 4 or more. Two
    // rows are expected rather than four, so done does not advance by one per row; the pairs "3"
    // and "4" must not appear.
    const auto rows = CompareFolders(l.path(), r.path(), false, true, &stop, [&](int done, int) {
        if (done >= 4)
            stop = true;
    });
    ExpectRows(rows, {{"/1", qccSame, "/1"}, {"/2", qccSame, "/2"}});
    // The equal pairs are counted in the first slot. The sum is 2, so pairs that were not reached
    // are not counted anywhere.
    EXPECT_EQ(CompareCounts(rows), (std::array<int, 4>{2, 0, 0, 0}));
}

// Every name in the report is text: a file named <script> cannot open an element, and the page
// is well-formed.
TEST(CompareFolder, TheReportEscapesEveryName)
{
    TestDir l, r;
    // The name has no closing tag because a file name cannot contain "/". The right-hand name
    // covers the ampersand and both kinds of quote.
    l.createFileWithContent("<script>alert(1)", "1");
    r.createFileWithContent("a&b \"c\" 'd'", "1");
    const auto rows = CompareFolders(l.path(), r.path(), false, true);
    // The left path is made up and passed just for display, so the folder path in the report is
    // tested for escaping along with the file names.
    const QByteArray html = CompareReportHtml(QStringLiteral("/left<b>"), r.path(), rows);
    ASSERT_TRUE(html.startsWith("\xEF\xBB\xBF"));
    EXPECT_FALSE(html.contains("<script>"));
    EXPECT_FALSE(html.contains("<b>"));
    EXPECT_TRUE(html.contains("&lt;script&gt;alert(1)"));
    EXPECT_TRUE(html.contains("a&amp;b &quot;c&quot; &#39;d&#39;"));
    // This cell holds a mark of the report itself, not a name, and its "<" must be escaped too.
    EXPECT_TRUE(html.contains(">&lt;  </td>"));
    EXPECT_TRUE(html.contains("\r\n"));

    // The character data a browser would show, read back with an XML reader.
    QXmlStreamReader xml(QString::fromUtf8(html.mid(3)).replace(QLatin1String("&nbsp;"), QLatin1String("&#160;")));
    QStringList cells;
    int elements = 0;
    while (!xml.atEnd()) {
        // readElementText reads up to the closing tag and raises an error if it meets a child
        // element, so a name that opened an element inside a cell would show up in the hasError
        // check.
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            ++elements;
            if (xml.name() == u"td")
                cells << xml.readElementText();
        }
    }
    // XML does not define &nbsp;, which would count as an error here; that is why it was replaced
    // by &#160; before parsing.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_TRUE(cells.contains(QStringLiteral("/<script>alert(1)")));
    EXPECT_TRUE(cells.contains(QStringLiteral("/left<b>")));
    EXPECT_TRUE(cells.contains(QStringLiteral("<  ")));
    // Makes sure that the reader really walked through a page and did not stop after a few
    // elements.
    EXPECT_GT(elements, 10);
}

// A folder that cannot be read is no proof of anything: its pair is different, never equal, and
// the side it lies on is named with the system's words.
TEST(CompareFolder, AFolderNotReadIsNamedAndNeverEqual)
{
    TestDir l, r;
    // Both trees are opened to other users first, so that the one folder closed below is the sole
    // obstacle.
    for (TestDir* d : {&l, &r}) {
        d->createFileWithContent("sub/a.txt", "a");
        ::chmod(QFile::encodeName(d->path()).constData(), 0755);
        ::chmod(QFile::encodeName(d->filePath("sub")).constData(), 0755);
    }
    ::chmod(QFile::encodeName(l.filePath("sub")).constData(), 0700); // root's own: closed to the user
    // The result is a bit mask: 1 for wrong rows or unread entries in the recursive run, 2 for a
    // wrong result when the left folder itself cannot be read, 0 when both are right.
    const int rc = RunAsUser([&] {
        int bad = 0;
        std::vector<TKRCompareUnread> unread;
        const auto rows = CompareFolders(l.path(), r.path(), true, true, nullptr, {}, &unread);
        // "/sub" can be seen from both parents and so stays a pair, but as qccDiff. The left
        // listing of it fails, which leaves "/sub/a.txt" as an entry found on the right alone.
        const bool rowsOk = rows.size() == 2 && rows[0].Left == "/sub" && rows[0].Code == qccDiff && rows[0].Right == "/sub"
                            && rows[1].Code == qccOnlyRight && rows[1].Right == "/sub/a.txt";
        const bool unreadOk = unread.size() == 1 && !unread[0].Right && unread[0].Name == "/sub" && unread[0].Error == EACCES;
        if (!rowsOk || !unreadOk) {
            bad |= 1;
            for (const auto& x : rows)
                std::fprintf(stderr, "row %s %d %s\n", qPrintable(x.Left), x.Code, qPrintable(x.Right));
        }
        // The side's own folder not read: the other side's entries are all that is listed.
        ::chmod(QFile::encodeName(l.filePath("sub")).constData(), 0755); // not the user's: no effect
        // The same vector is passed again and must hold one entry afterwards, so the call may not
        // add to what the first run left there. The empty Name means the compared folder itself.
        const auto none = CompareFolders(l.filePath("sub"), r.filePath("sub"), false, true, nullptr, {}, &unread);
        if (!(none.size() == 1 && none[0].Code == qccOnlyRight && unread.size() == 1 && !unread[0].Right
              && unread[0].Name.isEmpty() && unread[0].Error == EACCES))
            bad |= 2;
        return bad;
    });
    EXPECT_EQ(rc, 0);
    // Built from hand-made rows, so it needs no unreadable folder. An unread entry with an empty
    // name must be printed as the path of its side.
    const QString text = CompareResultText({{QString(), qccOnlyRight, "/a.txt"}}, {{false, QString(), EACCES}}, l.path(), r.path());
    EXPECT_TRUE(text.contains("Not read on the left: \"" + l.path() + "\": " + QString::fromLocal8Bit(std::strerror(EACCES))))
        << text.toStdString();
}
