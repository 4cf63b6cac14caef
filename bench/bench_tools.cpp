// Speed of the file tools against the reference programs, measured in the same run on the same
// file system, five rounds each, the reference and the program alternating (and taking turns
// to go first) so that drift of the machine hits both alike:
//  - MD5, SHA-1 and CRC-32 of a 1 GiB file against md5sum, sha1sum and a plain read + zlib
//    crc32 loop: target >= 0.95x each;
//  - MD5 of 10,000 small files against one md5sum over the same files: target >= 1.0x;
//  - splitting 1 GiB into 100 MiB pieces against split -b, joining them (with the check against
//    the info file) against cat: target >= 0.9x each.
// A ratio is the reference's time over the program's (above 1: the program is faster). Each
// figure shows the five rounds' ratios and their median, which decides met / NOT MET.
// Usage: bench_tools [folder on the file system to measure]  (default: the temporary folder)
#include "BenchFolder.h"
#include "BenchReport.h"
#include "operations/Checksum.h"
#include "operations/KRFileSplitter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

const int kRounds = BenchSize(5, 1);

double Seconds(const std::function<void()>& fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e9;
}

// Runs a program; its standard output goes to outFile when given, else is dropped.
void RunProgram(const QString& program, const QStringList& args, const QString& outFile = {})
{
    QProcess p;
    if (outFile.isEmpty())
        p.setStandardOutputFile(QProcess::nullDevice());
    else
        p.setStandardOutputFile(outFile);
    p.start(program, args);
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
}

void Drop(const QStringList& files)
{
    for (const QString& f : files)
        QFile::remove(f);
    ::sync(); // the previous round's write-back must not land in the next one's time
}

// Rounds of the reference and the program, which of them goes first alternating. Before every
// run the outputs of earlier runs are removed and everything written is on the disk, so that no
// run pays for another's write-back; each run's own output is left in the page cache, as it is
// for a user (neither split nor cat waits for the disk). A round of each that is not counted
// comes first: for seconds after a large write-back (the input just written) new writes on this
// machine's disk are several times slower, and that would fall on whichever ran first.
void Alternate(std::vector<double>& ref, std::vector<double>& prog, const std::function<void()>& runRef,
               const std::function<void()>& runProg, const std::function<void()>& clean)
{
    for (const auto* run : {&runRef, &runProg}) {
        clean();
        (*run)();
    }
    for (int r = 0; r < kRounds; ++r) {
        for (int side = 0; side < 2; ++side) {
            const bool refNow = (side == 0) == (r % 2 == 0);
            clean();
            (refNow ? ref : prog).push_back(Seconds(refNow ? runRef : runProg));
        }
    }
    clean();
}

void Report(const char* what, const std::vector<double>& ref, const std::vector<double>& ours, double target,
            const char* refName)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ref.size(); ++i)
        ratios.push_back(ref[i] / ours[i]);
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    std::printf("%s\n", what);
    for (size_t i = 0; i < ref.size(); ++i)
        std::printf("  round %zu: %-8s %7.3f s  program %7.3f s  ratio %.2fx\n", i + 1, refName, ref[i], ours[i], ratios[i]);
    std::printf("  %s: median %.2fx %s (spread %.2f to %.2f), target >= %.2fx: %s\n", what, median, refName,
                sorted.front(), sorted.back(), target, Verdict(median >= target));
}

// The reference of the CRC: read in 1 MiB blocks, zlib's crc32 over each.
unsigned RawZlibCrc(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    std::vector<char> buf(1 << 20);
    uLong crc = ::crc32(0, Z_NULL, 0);
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;)
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), uInt(n));
    ::close(fd);
    return unsigned(crc);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir work(base + QStringLiteral("/korv-bench-tools-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot create a folder in %s\n", qPrintable(base));
        return 1;
    }
    std::printf("folder: %s\n", qPrintable(base));

    // One 1 GiB file of non-repeating blocks.
    const QString big = work.filePath(QStringLiteral("big.bin"));
    const int bigMiB = BenchSize(1024, 8);
    MakeNoiseFile(big, bigMiB);
    ::sync();
    {
        // The sums are the reference tools' sums.
        const QString out = work.filePath(QStringLiteral("sums.txt"));
        for (const auto& [kind, tool] : {std::pair{int(qckMD5), "md5sum"}, std::pair{int(qckSHA1), "sha1sum"}}) {
            RunProgram(QString::fromLatin1(tool), {big}, out);
            QFile f(out);
            f.open(QIODevice::ReadOnly);
            const QString theirs = QString::fromLatin1(f.readAll().split(' ').value(0));
            BenchCheck(!theirs.isEmpty() && FileChecksum(big, kind).compare(theirs, Qt::CaseInsensitive) == 0,
                       kind == qckMD5 ? "the MD5 is md5sum's" : "the SHA-1 is sha1sum's");
        }
        BenchCheck(FileChecksum(big, qckCRC32).compare(QString::number(RawZlibCrc(big), 16).rightJustified(8, u'0'), Qt::CaseInsensitive) == 0,
                   "the CRC-32 is zlib's");
    }

    // Sums of the big file; the first round also warms the page cache for both sides.
    RunProgram(QStringLiteral("cat"), {big});
    const struct {
        int kind;
        const char* name;
        const char* tool; // null: the raw zlib loop
    } sums[] = {{qckMD5, "MD5 of 1 GiB", "md5sum"}, {qckSHA1, "SHA-1 of 1 GiB", "sha1sum"}, {qckCRC32, "CRC-32 of 1 GiB", nullptr}};
    for (const auto& s : sums) {
        std::vector<double> ref, ours;
        for (int r = 0; r < kRounds; ++r) {
            ref.push_back(Seconds([&] {
                if (s.tool)
                    RunProgram(QString::fromLatin1(s.tool), {big});
                else
                    RawZlibCrc(big);
            }));
            ours.push_back(Seconds([&] {
                if (FileChecksum(big, s.kind).isEmpty())
                    std::fprintf(stderr, "checksum failed\n");
            }));
        }
        Report(s.name, ref, ours, 0.95, s.tool ? s.tool : "zlib loop");
    }

    // Split and join.
    const QString base100 = work.filePath(QStringLiteral("parts/big"));
    QDir().mkpath(work.filePath(QStringLiteral("parts")));
    QDir().mkpath(work.filePath(QStringLiteral("ref")));
    // Quick: pieces of 3 MiB, so that the last is shorter, as the 24 MiB after ten of 100 MiB.
    const std::uint64_t piece = BenchSize(100ull, 3ull) << 20;
    const int pieces = int((std::uint64_t(bigMiB) << 20) / piece + 1);
    QStringList ours;
    for (int i = 1; i <= pieces; ++i)
        ours << SplitPieceName(base100, i);
    const QString info = base100 + QStringLiteral(".crc");
    const auto theirs = [&] {
        QStringList l = QDir(work.filePath(QStringLiteral("ref"))).entryList(QDir::Files, QDir::Name);
        for (QString& t : l)
            t = work.filePath(QStringLiteral("ref/") + t);
        return l;
    };
    const auto splitOurs = [&] {
        TKRFileSplitter s;
        s.FileName = big;
        s.PieceSize = piece;
        s.Split(base100);
        if (!BenchCheck(s.LastError == 0, "the split succeeds"))
            std::printf("split failed: %u\n", s.LastError);
    };
    {
        std::vector<double> ref, prog;
        Alternate(ref, prog,
                  [&] { RunProgram(QStringLiteral("split"), {QStringLiteral("-b"), QString::number(piece), big,
                                                             work.filePath(QStringLiteral("ref/big."))}); },
                  splitOurs, [&] { Drop(theirs() + ours + QStringList{info}); });
        Report("split of 1 GiB", ref, prog, 0.9, "split");
    }
    splitOurs(); // the pieces to join, written back before the join is measured
    {
        qint64 total = 0;
        for (const QString& p : ours)
            total += QFileInfo(p).size();
        BenchCheck(total == qint64(bigMiB) << 20 && QFileInfo(ours.last()).size() < qint64(piece),
                   "the pieces hold the whole file, the last one the rest");
    }
    {
        const QString joined = work.filePath(QStringLiteral("joined.bin"));
        const QString catOut = work.filePath(QStringLiteral("cat.bin"));
        std::vector<double> ref, prog;
        Alternate(ref, prog, [&] { RunProgram(QStringLiteral("cat"), ours, catOut); },
                  [&] {
                      TKRFileSplitter j;
                      j.FileList = ours;
                      j.FileName = joined;
                      j.InfoFile = info;
                      j.JoinFiles();
                      if (!BenchCheck(!j.LastError && j.Check == qjcMatch, "the join succeeds and matches its info file"))
                          std::printf("join failed: %u\n", j.LastError);
                  },
                  [&] { Drop({catOut, joined}); });
        Report("join of 1 GiB (verified)", ref, prog, 0.9, "cat");
    }
    Drop(ours + QStringList{big});

    // 10,000 small files of 1 to 8 KiB.
    QStringList small;
    const QString tree = work.filePath(QStringLiteral("small"));
    QDir().mkpath(tree);
    for (int i = 0; i < BenchSize(10000, 200); ++i) {
        const QString path = tree + QStringLiteral("/f%1.dat").arg(i);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(1024 * (1 + i % 8), char('a' + i % 26)));
        small << path;
    }
    ::sync();
    RunProgram(QStringLiteral("md5sum"), small);
    {
        std::vector<double> ref, prog;
        for (int r = 0; r < kRounds; ++r) {
            ref.push_back(Seconds([&] { RunProgram(QStringLiteral("md5sum"), small); }));
            std::vector<TKRChecksumResult> sums;
            prog.push_back(Seconds([&] { sums = FileChecksums(small, qckMD5); }));
            bool all = sums.size() == std::size_t(small.size());
            for (std::size_t i = 0; all && i < sums.size(); ++i)
                all = sums[i].Error == ERROR_SUCCESS && sums[i].Sum.size() == 32 && sums[i].Path == small[qsizetype(i)];
            BenchCheck(all, "every small file gets its sum, in order");
        }
        Report("MD5 of 10,000 small files", ref, prog, 1.0, "md5sum");
    }
    return BenchEnd();
}
