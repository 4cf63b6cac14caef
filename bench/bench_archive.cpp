// The archive layer against bsdtar, measured in the same run on the same files:
//   list a ZIP of 100,000 entries into a pane's list        <= 1.2x  bsdtar -tf
//   walk into a sub-folder of it afterwards                  <= 20 ms
//   extract a 1 GiB ZIP of mixed files                       >= 0.9x  bsdtar -xf (speed)
//     and every file extracted as bsdtar -xf has it           0 files differ
//   create a ZIP of 10,000 small files at the normal level   >= 0.9x  bsdtar -a -cf (speed)
// The rounds of ours and bsdtar's alternate on the same files (which goes first alternates too),
// so a change of the machine's load reaches both sides alike; a ratio is the median of the
// rounds' own ratios, each taken from two runs next to each other in time.
// Usage: bench_archive [folder to work in]  (default: the temporary folder)
#include "BenchReport.h"
#include "BenchZip.h"
#include "archive/Archive.h"
#include "archive/ArchiveEnumerator.h"
#include "controls/KRFileList.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

// Alternating rounds: before() prepares each run (not timed).  Gives the best time of each side
// and the median of the rounds' ratios ours / tool.
struct Paired {
    double tool = 1e30, ours = 1e30, ratio = 0;
    QString rounds; // "ours/tool" seconds of each round, in order
};
Paired paired(int rounds, const std::function<void()>& before, const std::function<double()>& toolOnce,
              const std::function<double()>& oursOnce)
{
    Paired p;
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i) {
        double t, o;
        if (i % 2 == 0) {
            before();
            t = toolOnce();
            before();
            o = oursOnce();
        } else {
            before();
            o = oursOnce();
            before();
            t = toolOnce();
        }
        p.tool = std::min(p.tool, t);
        p.ours = std::min(p.ours, o);
        ratios.push_back(o / t);
        p.rounds += QStringLiteral(" %1/%2").arg(o, 0, 'f', 3).arg(t, 0, 'f', 3);
    }
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    p.ratio = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    return p;
}

double timed(const std::function<void()>& fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e9;
}

double timeTool(const QString& program, const QStringList& args, const QString& folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(-1);
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (p.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
    return s;
}

void report(const char* what, double value, const char* unit, const char* target, bool met)
{
    std::printf("%-52s %8.3f %-4s target %-10s %s\n", what, value, unit, target, Verdict(met));
    std::fflush(stdout);
}

// Mixed files: a few large ones and many small ones, half text-like, half random.
void makeMixedTree(const QString& root, qint64 totalBytes)
{
    QRandomGenerator rng(42);
    QByteArray text = QByteArray("The quick brown fox jumps over the lazy dog 0123456789.\n").repeated(20000);
    QByteArray noise(1 << 20, 0);
    for (int i = 0; i < noise.size(); i += 4) {
        const quint32 v = rng.generate();
        std::memcpy(noise.data() + i, &v, 4);
    }
    qint64 written = 0;
    int n = 0;
    auto write = [&](const QString& rel, qint64 size) {
        const QString path = root + u'/' + rel;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        const QByteArray& src = (n++ % 2) ? noise : text;
        for (qint64 left = size; left > 0;) {
            const qint64 k = std::min<qint64>(left, src.size());
            f.write(src.constData(), k);
            left -= k;
        }
        written += size;
    };
    for (int i = 0; i < 4; ++i)
        write(QStringLiteral("big/part-%1.bin").arg(i), totalBytes / 8);
    for (int i = 0; written < totalBytes; ++i)
        write(QStringLiteral("small/%1/f%2.dat").arg(i / 200).arg(i), 40000 + (i * 7919) % 200000);
}

// Files of one tree missing from the other or with other bytes (each named on stderr).
int treeDifferences(const QString& ref, const QString& out)
{
    QStringList a, b;
    for (const auto& [root, list] : {std::pair{ref, &a}, std::pair{out, &b}}) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            *list << QDir(root).relativeFilePath(it.next());
        list->sort();
    }
    int differ = 0;
    auto note = [&](const QString& rel, const char* why) {
        if (++differ <= 10)
            std::fprintf(stderr, "%s: %s\n", qPrintable(rel), why);
    };
    for (const QString& rel : a) {
        if (!std::binary_search(b.begin(), b.end(), rel)) {
            note(rel, "missing");
            continue;
        }
        QFile f(ref + u'/' + rel), g(out + u'/' + rel);
        if (!f.open(QIODevice::ReadOnly) || !g.open(QIODevice::ReadOnly) || f.size() != g.size()) {
            note(rel, "another size");
            continue;
        }
        while (!f.atEnd()) {
            if (f.read(1 << 20) != g.read(1 << 20)) {
                note(rel, "other bytes");
                break;
            }
        }
    }
    for (const QString& rel : b)
        if (!std::binary_search(a.begin(), a.end(), rel))
            note(rel, "not in bsdtar's tree");
    return differ;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir work(base + QStringLiteral("/bench-archive-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }
    const QString dir = work.path();
    const int rounds = BenchSize(5, 1);

    // --- listing -----------------------------------------------------------------------------
    const QString many = dir + QStringLiteral("/many.zip");
    const int manyFolders = BenchSize(1000, 20);
    makeManyEntries(many, manyFolders, 100);
    TKRFileList list;
    double walk = 1e30;
    const Paired l = paired(rounds, [] {}, [&] { return timeTool(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), many}, dir); }, [&] {
        TKRArchiveEnumerator source;
        const double t = timed([&] {
            source.OpenArchive(many);
            source.SetPath(QString());
            source.GetList(&list);
        });
        walk = std::min(walk, timed([&] {
            source.SetPath(QStringLiteral("d%1").arg(manyFolders / 2, 4, 10, QChar(u'0')));
            source.GetList(&list);
        }));
        return t;
    });
    if (!BenchCheck(list.Count() == 101, "the sub-folder lists its 100 files and the entry that leads up"))
        std::printf("sub-folder listed %d entries\n", list.Count());
    std::printf("list %d entries: ours %.3f s, bsdtar -tf %.3f s (best of each)\n", manyFolders * 100, l.ours, l.tool);
    report("list ZIP of 100,000 entries / bsdtar -tf", l.ratio, "x", "<= 1.2", l.ratio <= 1.2);
    report("walk into a sub-folder afterwards", walk * 1000, "ms", "<= 20", walk * 1000 <= 20);
    QFile::remove(many);

    // --- extraction --------------------------------------------------------------------------
    const QString tree = dir + QStringLiteral("/tree");
    makeMixedTree(tree, BenchSize(qint64(1) << 30, qint64(8) << 20));
    const QString mixed = dir + QStringLiteral("/mixed.zip");
    timeTool(QStringLiteral("bsdtar"), {QStringLiteral("-a"), QStringLiteral("-cf"), mixed, QStringLiteral("big"), QStringLiteral("small")}, tree);
    QDir(tree).removeRecursively();
    // Each side extracts into its own folder, emptied before its run (not timed); the trees of
    // the last round are compared file by file.
    const QString out = dir + QStringLiteral("/out"), ref = dir + QStringLiteral("/ref");
    auto fresh = [](const QString& folder) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        ::sync();
    };
    int refused = 0;
    const Paired x = paired(rounds, [] {}, [&] {
        fresh(ref);
        return timeTool(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), mixed}, ref);
    }, [&] {
        fresh(out);
        TKRArchive a;
        a.OnError = [&](TKRArchive*, const QString& text) { std::fprintf(stderr, "extraction: %s\n", qPrintable(text)); };
        return timed([&] {
            a.Open(mixed);
            refused += !a.Extract(out);
        });
    });
    std::printf("extract %lld MiB: ours %.3f s, bsdtar -xf %.3f s (best of each); rounds ours/bsdtar:%s\n",
                qlonglong(BenchSize(1024, 8)), x.ours, x.tool, qPrintable(x.rounds));
    report("extract 1 GiB of mixed files, speed / bsdtar -xf", 1 / x.ratio, "x", ">= 0.9", 1 / x.ratio >= 0.9);
    const int differ = treeDifferences(ref, out) + refused;
    std::printf("%-52s %8d\n", "extracted files that differ from bsdtar -xf's", differ);
    BenchCheck(differ == 0, "every file extracted as bsdtar -xf has it");
    QDir(ref).removeRecursively();
    QDir(out).removeRecursively();
    QFile::remove(mixed);

    // --- creation ----------------------------------------------------------------------------
    const QString src = dir + QStringLiteral("/src");
    const int sources = BenchSize(10000, 300);
    for (int i = 0; i < sources; ++i) {
        const QString path = src + QStringLiteral("/files/%1/f%2.txt").arg(i / 500).arg(i);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("small file content line\n").repeated(1 + i % 40));
    }
    const QString made = dir + QStringLiteral("/made.zip");
    const Paired c = paired(rounds, [&] { QFile::remove(made); },
        [&] { return timeTool(QStringLiteral("bsdtar"), {QStringLiteral("-a"), QStringLiteral("-cf"), made, QStringLiteral("files")}, src); },
        [&] {
            TKRArchive a;
            a.FFileName = made;
            a.FSourceFolder = src;
            a.FSelection = QStringList{QStringLiteral("files")};
            return timed([&] {
                if (!BenchCheck(a.Compress(), "the ZIP is created"))
                    std::printf("compress failed: %s\n", qPrintable(a.CompressError()));
            });
        });
    std::printf("create ZIP of 10,000 files: ours %.3f s, bsdtar -a -cf %.3f s (best of each)\n", c.ours, c.tool);
    report("create ZIP of 10,000 small files, speed / bsdtar", 1 / c.ratio, "x", ">= 0.9", 1 / c.ratio >= 0.9);
    {
        // What was made holds every file: listed back through the program's own reader.
        TKRArchiveEnumerator back;
        back.OpenArchive(made);
        back.SetPath(QStringLiteral("files/0"));
        back.GetList(&list);
        BenchCheck(list.Count() == std::min(sources, 500) + 1, "the ZIP made holds the files of its first folder");
    }
    return BenchEnd();
}
