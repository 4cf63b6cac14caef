// Extraction writes what the archive holds or nothing: every file is checked against the
// archive's own figures as it is written, and a file that does not match is reported and gone.
#include "ArchiveFixtures.h"
#include "TestSupport.h"

#include "archive/Archive.h"
#include "platform/FileOps.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sets the uncompressed size a ZIP's directory and local header give for an entry.
void setZipSize(QByteArray& zip, const QByteArray& name, quint32 size)
{
    const struct { const char* sig; int nameAt, nameLenAt, sizeAt; } records[] = {{"PK\x01\x02", 46, 28, 24}, {"PK\x03\x04", 30, 26, 22}};
    for (const auto& r : records)
        for (qsizetype at = zip.indexOf(r.sig); at >= 0; at = zip.indexOf(r.sig, at + 4))
            if (zip.mid(at + r.nameAt, qFromLittleEndian<quint16>(zip.constData() + at + r.nameLenAt)) == name)
                qToLittleEndian<quint32>(size, zip.data() + at + r.sizeAt);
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
    } cases[] = {
        {"crc.zip", "zip", "zip:compression=store", changeData},
        // The library's own check of a 7z's CRC is heard.
        {"crc.7z", "7zip", "7zip:compression=store", changeData},
        // A file stored in a RAR 5.0, whose CRC the library does not look at.
        {"crc.rar", "rar5", nullptr, changeData},
        // Its data ends before the size the archive gives for it.
        {"short.zip", "zip", nullptr, [&](QByteArray& z) { setZipSize(z, "a/bad.txt", quint32(bad.size() + 1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        const QString path = dir.filePath(c.name);
        const std::vector<FixtureEntry> entries{{"a/good.txt", good}, {"a/bad.txt", bad}};
        QByteArray bytes;
        if (QByteArray(c.format) == "rar5") {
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
        EXPECT_TRUE(shown.contains("a/bad.txt")) << shown.toStdString();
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
        a.FSelection = QStringList{"(unsafe) ../x.txt"};
        EXPECT_FALSE(a.Extract(out));
        ASSERT_EQ(a.Refusals().size(), 1u);
        EXPECT_EQ(a.Refusals()[0].InnerPath, "../x.txt");
    }
}
