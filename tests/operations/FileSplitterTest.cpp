/*
 * Splits real files in temporary folders into numbered pieces plus a .crc info file, joins them
 * back, and judges by the files left on disk together with LastError and Check. The last test is
 * the exception: it only forms names. A run is set up through the splitter's fields, then Split or
 * JoinFiles is called, and the results are read once it returns. Pattern makes the larger sources,
 * Pieces rebuilds the names a split should have produced so that a join can be fed from them, and
 * Attach copies progress events into an Events record. Joins that set InfoFile are checked against
 * the stored size and CRC; the others are judged by their bytes or error code.
 */
#include "operations/KRFileSplitter.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is 33536 +
// 1, which masks to 1. With i * 131 alone, whole pieces of 4096 bytes would be identical, and a
// join in the wrong order would still compare equal.
QByteArray Pattern(qint64 size)
{
    // The array starts with undefined bytes, so the loop has to set each one; a size of 0 gives an
    // empty array.
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char((i * 131 + i / 251) & 0xFF);
    return b;
}

// Upper-case hexadecimal without padding: a CRC below 0x10000000 gives fewer than eight digits.
// The info file is compared with this text exactly, so padding on one side only would show up for
// some data and not for other.
QString CrcText(const QByteArray& b)
{
    return QString::number(::crc32(0, reinterpret_cast<const Bytef*>(b.constData()), uInt(b.size())), 16).toUpper();
}

// Keeps kind and value in order of arrival, and Ended depends on that order: it holds only if
// spEnd came last, and is false when nothing was reported.
struct Events {
    std::vector<std::pair<int, std::int64_t>> list;
    std::vector<std::int64_t> Starts() const
    {
        std::vector<std::int64_t> s;
        for (const auto& [k, v] : list)
            if (k == spItemStart)
                s.push_back(v);
        return s;
    }
    bool Ended() const { return !list.empty() && list.back().first == spEnd; }
};

// The callback holds ev by reference, so ev has to outlive any run of s. The text argument of the
// event is dropped.
void Attach(TKRFileSplitter& s, Events& ev)
{
    s.OnProgress = [&ev](TKRFileSplitter*, int kind, const QString&, std::int64_t value) { ev.list.emplace_back(kind, value); };
}

// Numbers run from 1 to count in join order. The names are only formed, not looked up, so a wrong
// count shows up as a missing piece or a short join.
QStringList Pieces(const QString& base, int count)
{
    QStringList l;
    for (int i = 1; i <= count; ++i)
        l << SplitPieceName(base, i);
    return l;
}

} // namespace

// Sizes on and around the piece boundaries: nothing is split up to one piece's size; above it,
// every piece but the last is whole, the info file holds name, size and CRC, and the join
// verified against it gives the source back. The small buffer makes pieces span reads.
TEST(FileSplitter, SplitAndJoinRoundTripAroundPieceBoundaries)
{
    constexpr qint64 P = 1000;
    const struct {
        qint64 size;
        int pieces; // 0: not split
    } cases[] = {{0, 0}, {P - 1, 0}, {P, 0}, {P + 1, 2}, {2 * P, 2}, {2 * P + 1, 3}, {3 * P - 1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TestDir dir;
        const QByteArray data = Pattern(c.size);
        const QString src = dir.createFileWithContent(QStringLiteral("my file.bin"), data);
        const QString base = dir.filePath(QStringLiteral("out/my file"));
        QDir().mkpath(dir.filePath(QStringLiteral("out")));
        TKRFileSplitter s;
        Events ev;
        Attach(s, ev);
        s.FileName = src;
        s.PieceSize = P;
        // 300 does not divide 1000, so buffer ends and piece ends do not line up: three full
        // buffers leave 100 bytes of a piece.
        s.BufferSize = 300;
        s.Split(base);
        ASSERT_EQ(s.LastError, 0u);
        // A source that fits in one piece counts as success: LastError is 0, yet there are no
        // events, no .001 and no info file.
        if (c.pieces == 0) {
            EXPECT_TRUE(ev.list.empty());
            EXPECT_FALSE(QFileInfo::exists(SplitPieceName(base, 1)));
            EXPECT_FALSE(QFileInfo::exists(base + ".crc"));
            continue;
        }
        // The last entry takes what the whole pieces leave. For 2001 bytes in 3 pieces that is
        // 1000, 1000 and 2001 - 2000 = 1; for 2000 bytes in 2 pieces it is a full 1000.
        std::vector<std::int64_t> expectStarts(size_t(c.pieces), P);
        expectStarts.back() = c.size - P * (c.pieces - 1);
        EXPECT_EQ(ev.Starts(), expectStarts);
        EXPECT_TRUE(ev.Ended());
        for (int i = 1; i <= c.pieces; ++i)
            EXPECT_EQ(QFileInfo(SplitPieceName(base, i)).size(), expectStarts[size_t(i - 1)]);
        // Matters most at exactly 2000 bytes, where a split that went one step too far would leave
        // an empty .003.
        EXPECT_FALSE(QFileInfo::exists(SplitPieceName(base, c.pieces + 1)));
        // The stored name is the source's own, with its .bin, although the pieces and the info
        // file are named after a base without it.
        EXPECT_EQ(dir.readFile(QStringLiteral("out/my file.crc")),
                  "filename=my file.bin\r\nsize=" + QByteArray::number(c.size) + "\r\ncrc32=" + CrcText(data).toLatin1() + "\r\n");

        TKRFileSplitter j;
        j.FileList = Pieces(base, c.pieces);
        j.FileName = dir.filePath(QStringLiteral("joined.bin"));
        j.InfoFile = base + ".crc";
        j.BufferSize = 300;
        j.JoinFiles();
        EXPECT_EQ(j.LastError, 0u);
        EXPECT_EQ(j.Check, qjcMatch);
        EXPECT_EQ(dir.readFile(QStringLiteral("joined.bin")), data);
    }
}

// Between two file systems the kernel may refuse to copy (a memory file system and the test's
// folder): the plain copy takes over, and pieces, info file and the verified join are the same.
TEST(FileSplitter, SplitAndJoinAcrossFileSystems)
{
    QTemporaryDir memory(QStringLiteral("/dev/shm/korv-split-XXXXXX"));
    if (!memory.isValid())
        GTEST_SKIP() << "no /dev/shm here";
    TestDir disk;
    // 12295 bytes make three pieces of 4096 and a last one of 7, hence the four names given to the
    // join.
    const QByteArray data = Pattern(3 * 4096 + 7);
    const struct {
        const char* what;
        // The source and the joined file lie in from, the pieces and info file in to, so the split
        // and the join both cross the boundary. The second row swaps the folders, which keeps its
        // pieces apart from those of the first.
        QString from, to;
    } cases[] = {{"memory to disk", memory.path(), disk.path()}, {"disk to memory", disk.path(), memory.path()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString src = c.from + QStringLiteral("/src.bin");
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        // QFile buffers what is written, so the source must be closed before the splitter opens it
        // by name.
        f.close();
        const QString base = c.to + QStringLiteral("/piece");
        TKRFileSplitter s;
        s.FileName = src;
        s.PieceSize = 4096;
        s.BufferSize = 1000;
        s.Split(base);
        ASSERT_EQ(s.LastError, 0u);
        TKRFileSplitter j;
        j.FileList = Pieces(base, 4);
        j.FileName = c.from + QStringLiteral("/joined.bin");
        j.InfoFile = base + ".crc";
        j.BufferSize = 1000;
        j.JoinFiles();
        EXPECT_EQ(j.LastError, 0u);
        EXPECT_EQ(j.Check, qjcMatch);
        QFile out(j.FileName);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        EXPECT_EQ(out.readAll(), data);
        QFile::remove(j.FileName);
    }
}

// A damaged, short or missing piece is reported, and no joined file is left under the name.
TEST(FileSplitter, AJoinThatDoesNotMatchLeavesNoFile)
{
    constexpr qint64 P = 4096;
    const struct {
        const char* what;
        // Runs between the split and the join, and may change the pieces on disk or the list
        // handed to the join. It has to return void because ASSERT_TRUE inside it expands to a
        // plain return, which leaves only the lambda.
        std::function<void(const QString& base, QStringList& list)> harm;
        DWORD error;
        int check;
    } cases[] = {
        {"a changed byte", [](const QString& base, QStringList&) {
             QFile f(SplitPieceName(base, 2));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             // Offset 17 of the second piece is source byte 4113, which Pattern sets to 0xC3, so
             // writing 0x01 really changes it. The size stays the same, and only the CRC can tell.
             f.seek(17);
             f.write("\x01", 1);
         }, ERROR_CRC, qjcCrcMismatch},
        {"a short piece", [](const QString& base, QStringList&) { QFile::resize(SplitPieceName(base, 2), P - 1); },
         ERROR_HANDLE_EOF, qjcSizeMismatch},
        {"the last piece left out", [](const QString&, QStringList& list) { list.removeLast(); },
         ERROR_HANDLE_EOF, qjcSizeMismatch},
        {"a listed piece gone", [](const QString& base, QStringList&) { QFile::remove(SplitPieceName(base, 2)); },
         ERROR_FILE_NOT_FOUND, qjcNotChecked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir;
        // 8197 bytes give pieces of 4096, 4096 and 5. Cutting one byte from the second makes the
        // join 8196 long, and leaving out the last makes it 8192; both miss the stored size. With
        // a listed piece gone the join ends before any comparison, hence qjcNotChecked.
        const QString src = dir.createFileWithContent(QStringLiteral("a.bin"), Pattern(2 * P + 5));
        const QString base = dir.filePath(QStringLiteral("a"));
        TKRFileSplitter s;
        s.FileName = src;
        s.PieceSize = P;
        s.Split(base);
        ASSERT_EQ(s.LastError, 0u);
        QStringList list = Pieces(base, 3);
        c.harm(base, list);
        TKRFileSplitter j;
        j.FileList = list;
        j.FileName = dir.filePath(QStringLiteral("joined.bin"));
        j.InfoFile = base + ".crc";
        j.JoinFiles();
        EXPECT_EQ(j.LastError, c.error);
        EXPECT_EQ(j.Check, c.check);
        EXPECT_FALSE(QFileInfo::exists(j.FileName));
        // No leftover with korv in its name may stay either, hidden files included. The filter
        // sees entry names only, not the folder's path.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("korv")).size(), 0);
    }
}

// A split never replaces an existing piece unless told the user agreed, and never writes
// through a link of a piece's name; a join never replaces its target; a cancel leaves no target.
TEST(FileSplitter, ExistingFilesAreNotReplacedUnasked)
{
    TestDir dir;
    const QByteArray data = Pattern(2500);
    const QString src = dir.createFileWithContent(QStringLiteral("s.bin"), data);
    const QString base = dir.filePath(QStringLiteral("s"));
    dir.createFileWithContent(QStringLiteral("s.002"), "keep");
    // 2500 bytes in pieces of 1000 need .001 to .003, and only the one already there is named.
    EXPECT_EQ(ExistingSplitOutputs(base, 2500, 1000), QStringList{SplitPieceName(base, 2)});

    TKRFileSplitter s;
    Events ev;
    Attach(s, ev);
    s.FileName = src;
    s.PieceSize = 1000;
    s.Split(base);
    EXPECT_EQ(s.LastError, ERROR_FILE_EXISTS);
    EXPECT_TRUE(ev.Ended());
    EXPECT_EQ(dir.readFile(QStringLiteral("s.002")), "keep");
    // The refusal comes at the second piece, so the finished first one stays on disk while the
    // info file is not written. The next split therefore meets two existing pieces.
    EXPECT_TRUE(QFileInfo::exists(SplitPieceName(base, 1)));
    EXPECT_FALSE(QFileInfo::exists(base + ".crc"));

    const QString outside = dir.createFileWithContent(QStringLiteral("outside"), "untouched");
    dir.createSymlink(QStringLiteral("s.003"), outside);
    TKRFileSplitter over;
    over.FileName = src;
    over.PieceSize = 1000;
    // Overwrite covers ordinary files only: with s.003 being a link, the run must fail and leave
    // the link's target as it was.
    over.Overwrite = true;
    over.Split(base);
    EXPECT_NE(over.LastError, 0u);
    EXPECT_EQ(dir.readFile(QStringLiteral("outside")), "untouched");
    // Removes the link itself, not the file it points to.
    QFile::remove(SplitPieceName(base, 3));
    // The same object runs again, so LastError must return to 0 instead of keeping the earlier
    // failure.
    over.Split(base);
    EXPECT_EQ(over.LastError, 0u);
    EXPECT_EQ(dir.readFile(QStringLiteral("s.002")), data.mid(1000, 1000));

    TKRFileSplitter j;
    j.FileList = Pieces(base, 3);
    j.FileName = dir.createFileWithContent(QStringLiteral("target"), "mine");
    j.JoinFiles();
    EXPECT_EQ(j.LastError, ERROR_FILE_EXISTS);
    EXPECT_EQ(dir.readFile(QStringLiteral("target")), "mine");

    TKRFileSplitter cancelled;
    cancelled.FileList = Pieces(base, 3);
    cancelled.FileName = dir.filePath(QStringLiteral("cancelled"));
    cancelled.BufferSize = 100;
    // The cancel is given from inside the callback, through the sender, as soon as bytes are
    // reported, so the run is stopped while it is under way.
    cancelled.OnProgress = [](TKRFileSplitter* sender, int kind, const QString&, std::int64_t) {
        if (kind == spBytes)
            sender->Aborted = true;
    };
    cancelled.JoinFiles();
    EXPECT_EQ(cancelled.LastError, ERROR_CANCELLED);
    EXPECT_FALSE(QFileInfo::exists(cancelled.FileName));
}

// Another tool's header before the first piece's data ("<name> <size>/") is left out of the
// join and read by ReadSplitHeader; a '/' at the start or after a letter is data.
TEST(FileSplitter, AForeignHeaderOfTheFirstPieceIsSkipped)
{
    const struct {
        QByteArray first;
        QByteArray joined;
        const char* name;
        std::uint64_t size;
    } cases[] = {
        {"report.doc 1048576/DATA", "DATA", "report.doc", 1048576},
        {"/DATA", "/DATA", "", 0},
        {"abc/DATA", "abc/DATA", "", 0},
        {"no slash", "no slash", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.constData());
        TestDir dir;
        const QString first = dir.createFileWithContent(QStringLiteral("x.001"), c.first);
        const QString second = dir.createFileWithContent(QStringLiteral("x.002"), "+MORE");
        TKRFileSplitter j;
        j.FileList = {first, second};
        j.FileName = dir.filePath(QStringLiteral("x"));
        j.JoinFiles();
        // The 1048576 in the header is not held against the joined length: DATA+MORE is 9 bytes
        // and the join still succeeds.
        EXPECT_EQ(j.LastError, 0u);
        EXPECT_EQ(dir.readFile(QStringLiteral("x")), c.joined + "+MORE");
        QString name;
        // Starts at a value no row expects, so a ReadSplitHeader that left it alone would fail the
        // check below.
        std::uint64_t size = 7;
        ReadSplitHeader(first, &name, &size);
        // A size of 0 marks the rows without a header; what ReadSplitHeader gives for them is not
        // checked.
        if (c.size) {
            EXPECT_EQ(name, QString::fromLatin1(c.name));
            EXPECT_EQ(size, c.size);
        }
    }
}

// The text join decodes the pieces as one text: a character or line cut by a piece boundary
// stays whole; mixed encodings whose last piece has no byte-order mark become UTF-16.
TEST(FileSplitter, TextJoinKeepsTextThatCrossesPieces)
{
    TestDir dir;
    const QByteArray euro = "\xE2\x82\xAC";
    // The piece ends with the first of the euro sign's three UTF-8 bytes, and the next begins with
    // the other two. Decoded piece by piece, neither half would be a valid character.
    const QString a = dir.createFileWithContent(QStringLiteral("t.001"), "\xEF\xBB\xBFline one\nli" + euro.left(1));
    const QString b = dir.createFileWithContent(QStringLiteral("t.002"), euro.mid(1) + "ne two\n");
    TKRFileSplitter j;
    j.TextMode = true;
    j.FileList = {a, b};
    j.FileName = dir.filePath(QStringLiteral("same.txt"));
    j.JoinFiles();
    // The second piece has no mark, so the pieces are mixed: UTF-16 with its mark.
    ASSERT_EQ(j.LastError, 0u);
    const QByteArray out = dir.readFile(QStringLiteral("same.txt"));
    ASSERT_TRUE(out.startsWith("\xFF\xFE"));
    // Skips the two mark bytes and halves the rest to count UTF-16 units. The cast reads them in
    // the machine's byte order, which fits the FF FE mark on a little-endian machine.
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(out.constData() + 2), (out.size() - 2) / 2),
              QStringLiteral("line one\nli\u20ACne two\n"));

    // Neither of these pieces has a mark, so the result stays UTF-8 and gets none. Here the euro
    // sign is cut after its second byte.
    const QString c = dir.createFileWithContent(QStringLiteral("u.001"), "first " + euro.left(2));
    const QString d = dir.createFileWithContent(QStringLiteral("u.002"), euro.mid(2) + " second");
    TKRFileSplitter plain;
    plain.TextMode = true;
    plain.FileList = {c, d};
    plain.FileName = dir.filePath(QStringLiteral("plain.txt"));
    plain.JoinFiles();
    EXPECT_EQ(plain.LastError, 0u);
    EXPECT_EQ(dir.readFile(QStringLiteral("plain.txt")), "first " + euro + " second");
    // The target now exists from the first run, and the text join refuses to replace it just as
    // the plain join does.
    plain.JoinFiles();
    EXPECT_EQ(plain.LastError, ERROR_FILE_EXISTS);
}

// Three digits are a minimum, not a limit: 1000 widens the name. Sorted as text, n.1000 comes
// before n.999, so a list in join order has to be built by number.
TEST(FileSplitter, PieceNamesHaveAtLeastThreeDigits)
{
    EXPECT_EQ(SplitPieceName(QStringLiteral("/d/n"), 1), QStringLiteral("/d/n.001"));
    EXPECT_EQ(SplitPieceName(QStringLiteral("/d/n"), 999), QStringLiteral("/d/n.999"));
    EXPECT_EQ(SplitPieceName(QStringLiteral("/d/n"), 1000), QStringLiteral("/d/n.1000"));
}
