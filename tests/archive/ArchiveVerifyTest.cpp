// Extraction writes what the archive holds or nothing: every file is checked against the
// archive's own figures as it is written, and a file that does not match is reported and gone.
#include "ArchiveFixtures.h"
#include "TestSupport.h"

#include "archive/Archive.h"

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
    const struct {
        const char* name;
        const char* format;
        const char* options;
        std::function<void(QByteArray&)> damage;
    } cases[] = {
        {"crc.zip", "zip", "zip:compression=store", [&](QByteArray& z) {
             const qsizetype at = z.indexOf("payload");
             ASSERT_GE(at, 0);
             z[at] = 'P'; // the stored CRC no longer matches
         }},
        // Its data ends before the size the archive gives for it.
        {"short.zip", "zip", nullptr, [&](QByteArray& z) { setZipSize(z, "a/bad.txt", quint32(bad.size() + 1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(WriteFixtureArchive(path, c.format, "", {{"a/good.txt", good}, {"a/bad.txt", bad}}, c.options));
        QByteArray bytes = dir.readFile(c.name);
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
}
