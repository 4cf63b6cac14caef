#include "operations/Checksum.h"
#include "platform/NameCodec.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A reference tool's output run in the folder: "<tool> args..." -> (exit code, stdout).
std::pair<int, QByteArray> RunTool(const QString& folder, const QString& tool, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(tool, args);
    if (!p.waitForFinished(30000))
        return {-1, {}};
    return {p.exitCode(), p.readAllStandardOutput()};
}

QByteArray Sized(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(i * 7 + 3);
    return b;
}

} // namespace

// The sums of single files agree with md5sum and sha1sum; CRC-32 with the standard's check
// values; every kind of a file that is not there, or no regular file, is an error, not a sum.
TEST(Checksum, SumsOfFilesAgreeWithTheReferenceTools)
{
    TestDir dir;
    const struct {
        const char* name;
        QByteArray content;
        const char* crc;
    } files[] = {
        {"empty", {}, "00000000"},
        {"abc", "abc", "352441C2"},
        {"check", "123456789", "CBF43926"},
        {"two blocks", Sized((1 << 20) + 3), nullptr},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const QString path = dir.createFileWithContent(QString::fromLatin1(f.name), f.content);
        const QString name = QString::fromLatin1(f.name);
        for (const auto& [kind, tool] : {std::pair{qckMD5, "md5sum"}, std::pair{qckSHA1, "sha1sum"}}) {
            const auto [code, out] = RunTool(dir.path(), QString::fromLatin1(tool), {name});
            ASSERT_EQ(code, 0);
            DWORD error = 99;
            EXPECT_EQ(FileChecksum(path, kind, nullptr, &error), QString::fromLatin1(out.left(out.indexOf(' '))));
            EXPECT_EQ(error, 0u);
        }
        if (f.crc) {
            EXPECT_EQ(FileChecksum(path, qckCRC32), QString::fromLatin1(f.crc));
        }
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    for (const char* bad : {"missing", "fifo", ""}) {
        for (int kind : {qckCRC32, qckMD5, qckSHA1}) {
            DWORD error = 0;
            EXPECT_TRUE(FileChecksum(dir.filePath(QString::fromLatin1(bad)), kind, nullptr, &error).isEmpty()) << bad;
            EXPECT_NE(error, 0u) << bad;
        }
    }
}

// Check files written for a selection are read by md5sum -c and sha1sum -c (names with blanks,
// a backslash and a line feed included), and what those tools write is verified here; each
// file's sum is the same as when hashed alone, several at a time.
TEST(Checksum, CheckFilesAreTheFormatOfTheReferenceTools)
{
    TestDir dir;
    const QStringList names = {QStringLiteral("plain.txt"), QStringLiteral("with blank"), QStringLiteral("back\\slash"),
                               QStringLiteral("line\nfeed"), QStringLiteral("sub/inner")};
    QStringList paths;
    for (int i = 0; i < names.size(); ++i)
        paths << dir.createFileWithContent(names[i], Sized(1000 * i + 1));
    for (const auto& [kind, tool] : {std::pair{qckMD5, "md5sum"}, std::pair{qckSHA1, "sha1sum"}}) {
        SCOPED_TRACE(tool);
        const std::vector<TKRChecksumResult> sums = FileChecksums(paths, kind, nullptr, {}, 3);
        ASSERT_EQ(sums.size(), size_t(names.size()));
        QByteArray content;
        for (int i = 0; i < names.size(); ++i) {
            EXPECT_EQ(sums[size_t(i)].Sum, FileChecksum(paths[i], kind));
            content += CheckFileLine(kind, names[i], sums[size_t(i)].Sum);
        }
        const QString check = dir.createFileWithContent(QStringLiteral("mine") + CheckFileExtension(kind), content);
        EXPECT_EQ(RunTool(dir.path(), QString::fromLatin1(tool), {QStringLiteral("-c"), QStringLiteral("--strict"), check}).first, 0);

        const auto [code, theirs] = RunTool(dir.path(), QString::fromLatin1(tool), names);
        ASSERT_EQ(code, 0);
        const QString theirFile = dir.createFileWithContent(QStringLiteral("theirs") + CheckFileExtension(kind), theirs);
        int malformed = -1;
        const std::vector<TKRVerifyResult> results = VerifyCheckFile(theirFile, -1, nullptr, nullptr, &malformed);
        EXPECT_EQ(malformed, 0);
        ASSERT_EQ(results.size(), size_t(names.size()));
        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].Name, names[int(i)]);
            EXPECT_EQ(results[i].Verdict, qcvOk) << results[i].Name.toStdString();
        }
    }
    // SFV: name, blank, eight upper-case digits; a name with a line feed has no line.
    EXPECT_EQ(CheckFileLine(qckCRC32, QStringLiteral("a b.txt"), QStringLiteral("352441C2")), "a b.txt 352441C2\n");
    EXPECT_TRUE(CheckFileLine(qckCRC32, QStringLiteral("a\nb"), QStringLiteral("352441C2")).isEmpty());
    EXPECT_TRUE(CheckFileLine(qckMD5, QStringLiteral("a\rb"), QStringLiteral("0")).isEmpty());
}

// Verifying reads names safely: nothing outside the check file's folder by a relative name (also
// not through a link), no pipe, device, socket or folder opened; damaged and missing files are
// told apart from good ones; an absolute name is looked for where it says.
TEST(Checksum, VerifyingOpensOnlyRegularFilesBeneathTheFolder)
{
    TestDir dir;
    const QString outside = dir.createFileWithContent(QStringLiteral("outside.txt"), "abc");
    dir.createDir(QStringLiteral("set"));
    dir.createFileWithContent(QStringLiteral("set/good"), "abc");
    dir.createFileWithContent(QStringLiteral("set/damaged"), "abd");
    dir.createFileWithContent(QStringLiteral("set/sub/deep"), "abc");
    dir.createDir(QStringLiteral("set/folder"));
    dir.createSymlink(QStringLiteral("set/link-out"), outside);
    dir.createSymlink(QStringLiteral("set/link-in"), QStringLiteral("sub/../good"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("set/fifo"))).constData(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray sockPath = QFile::encodeName(dir.filePath(QStringLiteral("set/sock")));
    ASSERT_LT(size_t(sockPath.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sockPath.constData(), size_t(sockPath.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    const QString abc = FileChecksum(outside, qckMD5);
    const struct {
        QByteArray name;
        int verdict;
    } cases[] = {
        {"good", qcvOk},
        {"./sub/../good", qcvOk},
        {"sub/deep", qcvOk},
        {"link-in", qcvOk},
        {"damaged", qcvFailed},
        {"gone", qcvMissing},
        {"../outside.txt", qcvRefused},
        {"sub/../../outside.txt", qcvRefused},
        {"link-out", qcvRefused},
        {"fifo", qcvRefused},
        {"sock", qcvRefused},
        {"folder", qcvRefused},
        {"/dev/zero", qcvRefused},
        {QFile::encodeName(outside), qcvOk},
    };
    QByteArray content;
    for (const auto& c : cases)
        content += abc.toLatin1() + "  " + c.name + '\n';
    content += "not a line\n";
    const QString check = dir.createFileWithContent(QStringLiteral("set/all.md5"), content);
    int malformed = 0;
    DWORD error = 99;
    const std::vector<TKRVerifyResult> results = VerifyCheckFile(check, -1, nullptr, &error, &malformed);
    ::close(sock);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(malformed, 1);
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].Verdict, cases[i].verdict) << cases[i].name.constData();
}
