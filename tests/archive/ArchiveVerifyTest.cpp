// Extraction writes what the archive holds or nothing: every file is checked against the
// archive's own figures as it is written, and a file that does not match is reported and gone.
#include "ArchiveFixtures.h"
#include "TestSupport.h"

#include "archive/Archive.h"
#include "archive/ArchiveChecks.h"
#include "platform/FileOps.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <span>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sets the uncompressed size a ZIP's directory (and its local header, with localToo) give for
// an entry.
void setZipSize(QByteArray& zip, const QByteArray& name, quint32 size, bool localToo = true)
{
    const struct { const char* sig; int nameAt, nameLenAt, sizeAt; } records[] = {{"PK\x01\x02", 46, 28, 24}, {"PK\x03\x04", 30, 26, 22}};
    for (const auto& r : std::span(records, localToo ? 2 : 1))
        for (qsizetype at = zip.indexOf(r.sig); at >= 0; at = zip.indexOf(r.sig, at + 4))
            if (zip.mid(at + r.nameAt, qFromLittleEndian<quint16>(zip.constData() + at + r.nameLenAt)) == name)
                qToLittleEndian<quint32>(size, zip.data() + at + r.sizeAt);
}

// A 7z of the entries made by 7zz (with `solid` as its option), read for its files' CRCs.
archivesums::StoredChecks sevenZipOf(TestDir& dir, const std::vector<FixtureEntry>& entries, const QString& solid)
{
    QStringList top;
    for (const FixtureEntry& f : entries) {
        const QString path = QString::fromUtf8(f.path);
        if (f.type == 'd')
            dir.createDir("tree/" + path);
        else
            dir.createFileWithContent("tree/" + path, f.content);
        if (!path.contains(u'/'))
            top << path;
    }
    EXPECT_EQ(RunTool("7zz", QStringList{"a", "-bd", "-mx=1", solid, "--", dir.filePath("a.7z")} + top, dir.filePath("tree")), 0);
    return archivesums::Read7zChecks({dir.filePath("a.7z")});
}

} // namespace

// An entry whose data does not match its CRC and one whose data is shorter than its size: each
// is reported by its name, nothing is left under its name, and the entries beside it come out.
TEST(ArchiveVerify, WrongDataIsReportedAndLeavesNothing)
{
    const QByteArray good = "good content\n", bad = QByteArray("payload of the damaged entry\n").repeated(300);
    // One byte of the stored data changed: the stored CRC no longer matches.
    const auto changeData = [](QByteArray& z) {
        const qsizetype at = z.indexOf("payload");
        ASSERT_GE(at, 0);
        z[at] = 'P';
    };
    const struct {
        const char* name;
        const char* format;
        const char* options;
        std::function<void(QByteArray&)> damage;
        const char* badName = "a/bad.txt";
    } cases[] = {
        {"crc.zip", "zip", "zip:compression=store", changeData},
        // The library's own check of a 7z's CRC is heard.
        {"crc.7z", "7zip", "7zip:compression=store", changeData},
        // Files stored in a RAR 5.0 or a RAR 4, whose CRC the library does not look at; a name
        // beyond ASCII is kept as UTF-16 in both a RAR 4 and a 7z.
        {"crc.rar", "rar5", nullptr, changeData},
        {"crc4.rar", "rar4", nullptr, changeData},
        {"crc4u.rar", "rar4", nullptr, changeData, "a/b\xC3\xA4" "d\xE2\x82\xAC.txt"},
        {"crcu.7z", "7zip", "7zip:compression=store", changeData, "a/b\xC3\xA4" "d\xE2\x82\xAC.txt"},
        // Its data ends before the size the archive gives for it.
        {"short.zip", "zip", nullptr, [&](QByteArray& z) { setZipSize(z, "a/bad.txt", quint32(bad.size() + 1)); }},
        // Data changed in an entry whose record in the directory gives another size, so that our
        // own sum has nothing to hold it to: the library's sum is what finds it.
        {"crcsize.zip", "zip", "zip:compression=store", [&](QByteArray& z) {
             changeData(z);
             setZipSize(z, "a/bad.txt", quint32(bad.size() + 1), false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        const QString path = dir.filePath(c.name);
        const std::vector<FixtureEntry> entries{{"a/good.txt", good}, {QByteArray(c.badName), bad}};
        QByteArray bytes;
        if (QByteArray(c.format).startsWith("rar")) {
            bytes = HandMadeArchive(c.format, entries);
        } else {
            ASSERT_TRUE(WriteFixtureArchive(path, c.format, "", entries, c.options));
            bytes = dir.readFile(c.name);
        }
        c.damage(bytes);
        dir.createFileWithContent(c.name, bytes);
        TKRArchive a;
        QString shown;
        a.OnError = [&](TKRArchive*, const QString& text) { shown += text; };
        a.Open(path);
        ASSERT_EQ(a.GetErrorCode(), 0);
        const QString out = dir.createDir("out");
        EXPECT_FALSE(a.Extract(out));
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.badName))) << shown.toStdString();
        EXPECT_EQ(dir.readFile("out/a/good.txt"), good);
        EXPECT_EQ(FilesBelow(out), QStringList{"a/good.txt"});
    }
}

// An extraction killed halfway through a file leaves nothing under the file's name.
TEST(ArchiveVerify, KilledExtractionLeavesNoPartialFile)
{
    TestDir dir;
    QByteArray big(24 << 20, '\0');
    QRandomGenerator rng(9);
    for (qsizetype i = 0; i < big.size(); i += 4096)
        big[i] = char(rng.generate());
    const QString zip = dir.filePath("k.zip");
    ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", {{"big.bin", big}}));
    const QString out = dir.createDir("out");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TKRArchive a;
        a.OnProgress = [](TKRArchive*, TKRArchiveProgressKind kind, const QString&, qint64 value) {
            if (kind == apProgress && value >= 50)
                ::kill(::getpid(), SIGKILL);
        };
        a.Open(zip);
        a.Extract(out);
        std::_Exit(3); // the file was finished before the kill
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(FolderNameBytes(QFile::encodeName(out)), QList<QByteArray>{});

    // Where the file system has no unnamed files, a temporary name is written and renamed; a
    // finished extraction leaves the entry alone, over an old file too.
    KRFileSys::SetUnnamedTemporaries(false);
    for (int round = 0; round < 2; ++round) {
        TKRArchive a;
        a.OnOverwrite = [](TKRArchive*, const TKRArchiveItem*, const QString&, int& answer) { answer = TKRArchive::feOverwrite; };
        a.Open(zip);
        EXPECT_TRUE(a.Extract(out)) << round;
        EXPECT_EQ(FolderNameBytes(QFile::encodeName(out)), QList<QByteArray>{"big.bin"}) << round;
        EXPECT_TRUE(dir.readFile("out/big.bin") == big) << round;
    }
    KRFileSys::SetUnnamedTemporaries(true);
}

// "x.txt", "../x.txt" and "/x.txt" are three entries: the plain one is listed and extracted, the
// others are listed apart under a mark and refused by their names, whichever comes first.
TEST(ArchiveVerify, EntriesLeadingOutAreListedApartAndRefused)
{
    const std::vector<FixtureEntry> plainFirst{{"x.txt", "plain"}, {"../x.txt", "up"}, {"/x.txt", "abs"}};
    const std::vector<FixtureEntry> plainLast{{"../x.txt", "up"}, {"/x.txt", "abs"}, {"x.txt", "plain"}};
    for (const auto* entries : {&plainFirst, &plainLast}) {
        SCOPED_TRACE(entries == &plainFirst ? "plain first" : "plain last");
        TestDir dir;
        const QString zip = dir.filePath("box/h.zip");
        dir.createDir("box");
        ASSERT_TRUE(WriteFixtureArchive(zip, "zip", "", *entries));
        TKRArchive a;
        a.Open(zip);
        ASSERT_EQ(a.GetErrorCode(), 0);
        std::vector<const TKRArchiveItem*> listed;
        a.ListFolder(listed, true);
        QStringList names;
        for (const TKRArchiveItem* it : listed)
            names << it->Name;
        names.sort();
        EXPECT_EQ(names, (QStringList{"(unsafe) ../x.txt", "(unsafe) /x.txt", "x.txt"}));

        const QString out = dir.createDir("box/out");
        EXPECT_FALSE(a.Extract(out));
        EXPECT_EQ(dir.readFile("box/out/x.txt"), "plain");
        EXPECT_EQ(FilesBelow(dir.filePath("box")), (QStringList{"h.zip", "out/x.txt"}));
        QStringList refused;
        for (const TKRArchiveRefusal& r : a.Refusals())
            refused << r.InnerPath;
        refused.sort();
        EXPECT_EQ(refused, (QStringList{"../x.txt", "/x.txt"}));

        // Chosen by the name it is listed under, it is refused alone.
        a.FSelection = QStringList{a.UnsafeKeyOf("(unsafe) ../x.txt")};
        EXPECT_FALSE(a.Extract(out));
        ASSERT_EQ(a.Refusals().size(), 1u);
        EXPECT_EQ(a.Refusals()[0].InnerPath, "../x.txt");
    }
}

// The CRC-32 and size each reader of an archive's own headers gives for a file are that file's:
// a reader that takes another field, or the record of another file, fails here.
TEST(ArchiveVerify, HeaderChecksumsAreEachFilesOwn)
{
    QByteArray noise(70000, '\0');
    QRandomGenerator rng(35);
    for (char& c : noise)
        c = char(rng.generate());
    const std::vector<FixtureEntry> entries{
        {"d", {}, 'd'}, {"d/one.txt", "the first file\n"}, {"d/empty", ""}, {"noise.bin", noise},
        {"d/lines.txt", QByteArray("a line of text, again and again\n").repeated(3000)},
        {"d/\xC3\xBC\xE2\x82\xAC.txt", "a name beyond ASCII"}, {"last.txt", "x"}};
    using archivesums::StoredChecks;
    const struct {
        const char* name;
        std::function<StoredChecks(TestDir&)> read;
        const char* tool = nullptr;
    } cases[] = {
        // 7-Zip's own writer: the files' data in one folder or one each, the header with LZMA.
        {"7z by 7zz, solid", [&](TestDir& dir) { return sevenZipOf(dir, entries, "-ms=on"); }, "7zz"},
        {"7z by 7zz, a folder each", [&](TestDir& dir) { return sevenZipOf(dir, entries, "-ms=off"); }, "7zz"},
        // Four coders in one folder, bound to each other (BCJ2 and its three streams).
        {"7z by 7zz, BCJ2", [&](TestDir& dir) { return sevenZipOf(dir, entries, "-mf=BCJ2"); }, "7zz"},
        // libarchive's 7z writer packs the header with LZMA.
        {"7z", [&](TestDir& dir) {
             EXPECT_TRUE(WriteFixtureArchive(dir.filePath("a.7z"), "7zip", "", entries));
             return archivesums::Read7zChecks({dir.filePath("a.7z")});
         }},
        // Cut into volumes at any byte.
        {"7z in volumes", [&](TestDir& dir) {
             EXPECT_TRUE(WriteFixtureArchive(dir.filePath("a.7z"), "7zip", "", entries));
             const QByteArray whole = dir.readFile("a.7z");
             QStringList parts;
             for (qsizetype at = 0; at < whole.size(); at += 25000)
                 parts << dir.createFileWithContent(QStringLiteral("v.7z.%1").arg(parts.size() + 1, 3, 10, QChar(u'0')), whole.mid(at, 25000));
             EXPECT_GT(parts.size(), 2);
             return archivesums::Read7zChecks(parts);
         }},
        {"7z stored", [&](TestDir& dir) {
             EXPECT_TRUE(WriteFixtureArchive(dir.filePath("a.7z"), "7zip", "", entries, "7zip:compression=store"));
             return archivesums::Read7zChecks({dir.filePath("a.7z")});
         }},
        {"rar 4", [&](TestDir& dir) {
             return archivesums::ReadRar4Checks({dir.createFileWithContent("a.rar", HandMadeArchive("rar4", entries))});
         }},
        {"rar 4 in volumes", [&](TestDir& dir) {
             QStringList parts;
             for (const QByteArray& v : HandMadeRar4(entries, 30000))
                 parts << dir.createFileWithContent(QStringLiteral("a.part%1.rar").arg(parts.size() + 1), v);
             EXPECT_GT(parts.size(), 2);
             return archivesums::ReadRar4Checks(parts);
         }},
        {"rar 5 in volumes", [&](TestDir& dir) {
             QStringList parts;
             for (const QByteArray& v : HandMadeRar5(entries, {}, 30000))
                 parts << dir.createFileWithContent(QStringLiteral("a.part%1.rar").arg(parts.size() + 1), v);
             EXPECT_GT(parts.size(), 2);
             return archivesums::ReadRar5Checks(parts);
         }},
        {"zip", [&](TestDir& dir) {
             EXPECT_TRUE(WriteFixtureArchive(dir.filePath("a.zip"), "zip", "", entries));
             return archivesums::ReadZipChecks(dir.filePath("a.zip"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tool && !HaveTool(c.tool))
            continue;
        TestDir dir;
        const StoredChecks stored = c.read(dir);
        int files = 0;
        for (const FixtureEntry& f : entries) {
            if (f.type != 'f')
                continue;
            const auto it = stored.find(f.path);
            // A 7z keeps no data, so no CRC, for an empty file.
            if (f.content.isEmpty() && it == stored.end())
                continue;
            ASSERT_NE(it, stored.end()) << f.path.constData();
            ASSERT_EQ(it->size(), 1u) << f.path.constData();
            EXPECT_EQ(it->front().size, quint64(f.content.size())) << f.path.constData();
            EXPECT_EQ(it->front().crc, quint32(::crc32_z(0, reinterpret_cast<const Bytef*>(f.content.constData()), size_t(f.content.size()))))
                << f.path.constData();
            ++files;
        }
        // Nothing else, but a ZIP's folders (with no data, CRC 0).
        qsizetype others = 0;
        for (auto it = stored.begin(); it != stored.end(); ++it)
            others += !it.key().endsWith('/');
        EXPECT_EQ(others, files);
    }
}

// A file split over the volumes of a RAR set is held to the CRC of its last piece, which is the
// whole file's: whole it comes out, with a byte changed in a later piece it is reported and gone.
TEST(ArchiveVerify, FileSplitOverVolumesIsCheckedWhole)
{
    QByteArray big;
    for (int i = 0; big.size() < 100000; ++i)
        big += QByteArray::number(i) + ' ';
    const std::vector<FixtureEntry> entries{{"small.txt", "small"}, {"d/big.bin", big}};
    const struct {
        const char* name;
        std::vector<QByteArray> volumes;
    } cases[] = {
        {"rar 4", HandMadeRar4(entries, 40000)},
        {"rar 5", HandMadeRar5(entries, {}, 40000)},
    };
    for (const auto& c : cases) {
        for (const bool damaged : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (damaged ? ", damaged" : ""));
            ASSERT_EQ(c.volumes.size(), 3u);
            TestDir dir;
            for (size_t i = 0; i < c.volumes.size(); ++i) {
                QByteArray v = c.volumes[i];
                // A digit of the data in the second volume (past its headers).
                if (damaged && i == 1)
                    v[v.size() / 2] = v[v.size() / 2] == '1' ? '2' : '1';
                dir.createFileWithContent(QStringLiteral("v.part%1.rar").arg(i + 1), v);
            }
            TKRArchive a;
            QString shown;
            a.OnError = [&](TKRArchive*, const QString& text) { shown += text; };
            a.Open(dir.filePath("v.part1.rar"));
            ASSERT_EQ(a.GetErrorCode(), 0) << a.GetErrorText().toStdString();
            const QString out = dir.createDir("out");
            EXPECT_EQ(a.Extract(out), !damaged) << shown.toStdString();
            EXPECT_EQ(dir.readFile("out/small.txt"), "small");
            if (damaged) {
                EXPECT_TRUE(shown.contains("d/big.bin")) << shown.toStdString();
                EXPECT_EQ(FilesBelow(out), QStringList{"small.txt"});
            } else {
                EXPECT_TRUE(dir.readFile("out/d/big.bin") == big);
            }
        }
    }
}
