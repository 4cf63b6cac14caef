// Copy throughput of the file operation engine against cp, measured in the same run on the same
// file system: one 1 GiB file, and a tree of 10,000 files of 4 KiB. The engine runs twice:
// without a user interface, and with the program's progress window (labels per file, the bar per
// percent, handed to the main thread), which is what a user sees and what the targets are for.
//
// Targets (throughput as a multiple of cp's, with progress shown): the 1 GiB file >= 1.0x cp,
// the 10,000 small files >= 1.2x cp -r.
// Usage: bench_copy [folder on the file system to measure]  (default: the temporary folder)
#include "BenchFolder.h"
#include "BenchReport.h"
#include "operations/FileOpDialogs.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

void dropTree(const QString& path)
{
    QFileInfo fi(path);
    if (fi.isDir() && !fi.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
    ::sync(); // write-back of the previous round must not land in the next one's time
}

double timeCp(const QStringList& args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("cp"), args);
    p.waitForFinished(-1);
    const double s = t.nsecsElapsed() / 1e9;
    if (p.exitCode() != 0)
        std::fprintf(stderr, "cp failed: %s\n", p.readAllStandardError().constData());
    return s;
}

double timeEngine(const QString& src, const QString& destFolder, TKRFileOpUI* ui, bool* ok)
{
    QElapsedTimer t;
    t.start();
    TKRFileOperation op(nullptr, {}, ui);
    op.OperationType = KRFO_COPY;
    op.SourceList = {src};
    op.DestFolder = destFolder;
    op.Start();
    op.WaitForWorker(-1);
    QCoreApplication::processEvents();
    const double s = t.nsecsElapsed() / 1e9;
    *ok = op.GetResult(0) == frDone;
    return s;
}

// The copy holds what the source holds: the same files with the same bytes.
bool sameTree(const QString& src, const QString& copy)
{
    QStringList a, b;
    for (const auto& [root, list] : {std::pair{src, &a}, std::pair{copy, &b}}) {
        if (QFileInfo(root).isFile()) {
            *list << QString();
            continue;
        }
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            *list << QDir(root).relativeFilePath(it.next());
        list->sort();
    }
    if (a != b || a.isEmpty())
        return false;
    for (const QString& rel : a)
        if (!SameFileContent(rel.isEmpty() ? src : src + u'/' + rel, rel.isEmpty() ? copy : copy + u'/' + rel))
            return false;
    return true;
}

double best(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }

struct Figures {
    double cp, engine, withProgress;
};

// Rounds alternate cp and the engine so that drift of the machine hits both alike, and the
// three take turns in each place of a round: under load the run after cp's was seen slower
// than the others, which must not always fall on the same one.
Figures measure(const QString& src, const QString& work, int rounds, bool folder)
{
    std::vector<double> times[3]; // cp, engine, engine with progress
    TKRFileOpDialogs ui; // the program's own progress window
    const QString name = QFileInfo(src).fileName();
    for (int r = 0; r < rounds; ++r) {
        for (int place = 0; place < 3; ++place) {
            const int which = (place + r) % 3;
            const QString dest = work + (which == 0 ? QStringLiteral("/cp") : QStringLiteral("/engine"));
            QDir().mkpath(dest);
            if (which == 0) {
                times[0].push_back(timeCp(folder ? QStringList{QStringLiteral("-r"), src, dest + "/" + name}
                                                 : QStringList{src, dest + "/" + name}));
            } else {
                bool ok = false;
                times[which].push_back(timeEngine(src, dest, which == 2 ? &ui : nullptr, &ok));
                BenchCheck(ok, "the engine reports the copy done");
                if (r == 0)
                    BenchCheck(sameTree(src, dest + "/" + name), "the engine's copy holds the source's files and bytes");
            }
            dropTree(dest);
        }
    }
    return {best(times[0]), best(times[1]), best(times[2])};
}

void report(const char* what, double amountMiB, const Figures& f, double target)
{
    const double ratio = f.cp / f.engine;
    const double ratioUi = f.cp / f.withProgress;
    std::printf("%s\n", what);
    std::printf("  cp                 %8.3f s  %9.1f MiB/s\n", f.cp, amountMiB / f.cp);
    std::printf("  engine             %8.3f s  %9.1f MiB/s  %.2fx cp\n", f.engine, amountMiB / f.engine, ratio);
    std::printf("  engine + progress  %8.3f s  %9.1f MiB/s  %.2fx cp  (progress costs %+.1f%%)\n", f.withProgress,
                amountMiB / f.withProgress, ratioUi, (f.withProgress / f.engine - 1) * 100);
    std::printf("  %s with progress: %.2fx cp, target >= %.1fx: %s\n", what, ratioUi, target, Verdict(ratioUi >= target));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir work(base + QStringLiteral("/korv-bench-copy-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot create a folder in %s\n", qPrintable(base));
        return 1;
    }
    std::printf("folder: %s\n", qPrintable(base));

    // One 1 GiB file of non-repeating blocks.
    const QString big = work.filePath(QStringLiteral("big.bin"));
    const int bigMiB = BenchSize(1024, 8);
    const int rounds = BenchSize(5, 1);
    MakeNoiseFile(big, bigMiB);
    ::sync();
    report(BenchQuick() ? "8 MiB file" : "1 GiB file", bigMiB, measure(big, work.path(), rounds, false), 1.0);
    QFile::remove(big);

    // 10,000 files of 4 KiB in 100 folders.
    const QString tree = work.filePath(QStringLiteral("tree"));
    quint64 bytes = 0;
    for (int d = 0; d < BenchSize(100, 4); ++d) {
        const QString dir = tree + QStringLiteral("/d%1").arg(d);
        QDir().mkpath(dir);
        for (int i = 0; i < 100; ++i) {
            QFile f(dir + QStringLiteral("/f%1.txt").arg(i));
            f.open(QIODevice::WriteOnly);
            const int size = 4096;
            f.write(QByteArray(size, char('a' + i % 26)));
            bytes += quint64(size);
        }
    }
    ::sync();
    report(BenchQuick() ? "400 files of 4 KiB" : "10,000 files of 4 KiB", bytes / 1048576.0, measure(tree, work.path(), rounds, true), 1.2);
    return BenchEnd(); // the temporary folder and everything in it go with `work`
}
