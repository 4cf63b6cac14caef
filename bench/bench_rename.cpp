// Rename by rules: the preview of 100,000 names under five rules, and a batch of 10,000 renames
// on disk against a plain C loop of renameat2 over the same names in the same run.
//
// Targets: the preview <= 100 ms; the batch >= 0.8x the C loop's speed (C time / batch time).
// Each figure is taken in three rounds; the rounds are printed with their spread.
// Usage: bench_rename [folder on the file system to measure]  (default: the temporary folder)
#include "BenchReport.h"
#include "operations/Rename.h"
#include "platform/NameCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const int kPreviewNames = BenchSize(100000, 2000);
const int kRenames = BenchSize(10000, 200);

void addRules(TKRRenameManager& m)
{
    for (const char* line : {"rep;File;Photo;All;name", "cas;upperword;name", "num;1;1;6;first;name",
                             "del;<last>;;2;backward;name", "cas;lower;ext"})
        m.AddAction(RenameActionFromLine(QString::fromLatin1(line)));
}

void makeFiles(const QByteArray& dir, const char* prefix)
{
    for (int i = 0; i < kRenames; ++i) {
        const QByteArray name = dir + '/' + prefix + QByteArray::number(i) + ".txt";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}

double seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

void printRounds(const char* what, const std::vector<double>& v, const char* unit, double scale)
{
    std::printf("  %s:", what);
    for (double x : v)
        std::printf(" %.2f", x * scale);
    std::printf(" %s (spread %.2f)\n", unit, (*std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end())) * scale);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir work(base + QStringLiteral("/bench_rename-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }

    // Preview: names only, nothing on disk.
    QStringList paths;
    paths.reserve(kPreviewNames);
    const char* exts[] = {"txt", "JPG", "cpp", "tar.gz", "Md"};
    for (int i = 0; i < kPreviewNames; ++i)
        paths << QStringLiteral("/data/photos/File %1 v%2.%3").arg(i % 997).arg(i).arg(QLatin1String(exts[i % 5]));
    std::vector<double> preview;
    for (int round = 0; round < 3; ++round) {
        TKRRenameManager m;
        m.SetFiles(paths, std::vector<bool>(paths.size(), false));
        addRules(m); // each rule added previews once; the last preview is timed on its own
        QElapsedTimer t;
        t.start();
        m.Preview();
        preview.push_back(seconds(t));
    }
    const double previewBest = *std::min_element(preview.begin(), preview.end());
    std::printf("preview of %d names under five rules\n", kPreviewNames);
    printRounds("rounds", preview, "ms", 1000);
    std::printf("  best %.1f ms, target <= 100 ms: %s\n", previewBest * 1000, Verdict(previewBest <= 0.100));
    {
        // The preview did rename: the first rule turns "File" into "Photo".
        TKRRenameManager m;
        m.SetFiles(paths, std::vector<bool>(paths.size(), false));
        addRules(m);
        m.Preview();
        BenchCheck(m.NewNames.size() == kPreviewNames && m.NewNames[0] != m.Names[0], "the preview gives the names new ones");
    }

    // The batch: the C loop and the engine rename the same names in one folder, rounds alternating.
    const QByteArray dir = platform::EncodeName(work.path());
    std::vector<double> loop, engine, ratio;
    for (int round = 0; round < 3; ++round) {
        const QByteArray cdir = dir + "/c" + QByteArray::number(round), edir = dir + "/e" + QByteArray::number(round);
        ::mkdir(cdir.constData(), 0755);
        ::mkdir(edir.constData(), 0755);
        makeFiles(cdir, "f");
        makeFiles(edir, "f");
        ::sync();

        auto cLoop = [&] {
            QElapsedTimer t;
            t.start();
            const int cfd = ::open(cdir.constData(), O_RDONLY | O_DIRECTORY);
            for (int i = 0; i < kRenames; ++i) {
                const QByteArray from = "f" + QByteArray::number(i) + ".txt", to = "g" + QByteArray::number(i) + ".txt";
                if (::renameat2(cfd, from.constData(), cfd, to.constData(), RENAME_NOREPLACE) != 0)
                    std::perror("renameat2");
            }
            ::close(cfd);
            loop.push_back(seconds(t));
        };
        auto batch = [&] {
            QStringList files;
            for (int i = 0; i < kRenames; ++i)
                files << platform::DecodeName(edir) + QStringLiteral("/f%1.txt").arg(i);
            TKRRenameManager m;
            m.SetFiles(files, std::vector<bool>(files.size(), false));
            m.AddAction(RenameActionFromLine(QStringLiteral("rep;f;g;First;name")));
            QElapsedTimer t;
            t.start();
            const bool ran = m.Execute();
            engine.push_back(seconds(t));
            int failed = 0;
            for (int e : m.Errors)
                failed += e != 0;
            if (!BenchCheck(ran && !failed, "the batch renames every file"))
                std::printf("the batch failed for %d items\n", failed);
            BenchCheck(::access((edir + "/g0.txt").constData(), F_OK) == 0 && ::access((edir + "/f0.txt").constData(), F_OK) != 0,
                       "the renamed file is there under its new name only");
        };
        // The order alternates, so that neither side always meets the warmer caches.
        if (round % 2 == 0) {
            cLoop();
            batch();
        } else {
            batch();
            cLoop();
        }
        ratio.push_back(loop.back() / engine.back());
    }
    std::printf("applying %d renames (speed as a multiple of a C loop of renameat2)\n", kRenames);
    printRounds("C loop", loop, "ms", 1000);
    printRounds("batch", engine, "ms", 1000);
    printRounds("ratio", ratio, "x", 1);
    const double median = [&] { auto r = ratio; std::sort(r.begin(), r.end()); return r[1]; }();
    std::printf("  median %.2fx, target >= 0.8x: %s\n", median, Verdict(median >= 0.8));
    return BenchEnd();
}
