// Listing a folder of 100,000 files into a panel's file list (enumerate, stat, type names,
// sort), against a plain C loop of readdir plus one statx per entry over the same folder and
// against `ls -l`, measured in the same run with a warm cache.  Prints milliseconds (best of
// several runs) and the ratios.
#include "BenchPane.h"
#include "BenchFolder.h"
#include "BenchReport.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "panels/View.h"
#include "panels/FileSystemEnumerator.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Best of several runs: on a shared machine the other processes only ever add time.
double bestMs(int runs, const std::function<void()>& f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        t.push_back(timer.nsecsElapsed() / 1e6);
    }
    return *std::min_element(t.begin(), t.end());
}

long cLoop(const QByteArray& dir)
{
    long total = 0;
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    DIR* d = ::fdopendir(fd);
    while (dirent* e = ::readdir(d)) {
        struct statx st;
        if (::statx(fd, e->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &st) == 0)
            total += long(st.stx_size);
    }
    ::closedir(d);
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : BenchSize(100000, 2000);
    QTemporaryDir tmp(QDir::tempPath() + "/korv-bench-XXXXXX");
    const QString dir = tmp.filePath("big");
    MakeBenchFolder(dir, count);
    const QByteArray native = QFile::encodeName(dir);

    const int runs = BenchSize(7, 1);
    volatile long sink = 0;
    const double c = bestMs(runs, [&] { sink = sink + cLoop(native); });
    const double ls = bestMs(runs, [&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start("ls", {"-l", dir});
        p.waitForFinished(-1);
    });
    TKRFileList list;
    TKRFileSystemEnumerator e;
    e.SetPath(dir);
    e.GetList(&list); // the MIME database loads once per process
    const double panel = bestMs(runs, [&] { e.GetList(&list); });

    // The whole road of a panel: adapter, source, list control, first screen painted.
    TKorvandelView view(nullptr);
    view.resize(900, 700);
    view.show();
    QImage screen(900, 700, QImage::Format_RGB32);
    auto paintOnce = [&] {
        QPainter p(&screen);
        view.render(&p);
    };
    BenchGoToFolder(view, dir);
    paintOnce();
    // Entering the folder waits for its listing (a refresh is read in the background:
    // bench_panel measures that).
    const double pane = bestMs(runs, [&] {
        view.FAdapter->ChangePath(dir, true);
        BenchWaitForPane(view);
        paintOnce();
    });

    std::printf("entries: %d (+%d folders)\n", count, count / 100);
    std::printf("readdir+statx loop: %8.1f ms\n", c);
    std::printf("ls -l:              %8.1f ms\n", ls);
    std::printf("panel listing:      %8.1f ms\n", panel);
    std::printf("  %.2fx the C loop, target <= 1.5x: %s\n", panel / c, Verdict(panel / c <= 1.5));
    std::printf("  %.2fx ls -l, target <= 0.5x: %s\n", panel / ls, Verdict(panel / ls <= 0.5));
    std::printf("pane: list + first paint %6.1f ms\n", pane);
    std::printf("  %.2fx the C loop, target <= 1.5x: %s\n", pane / c, Verdict(pane / c <= 1.5));
    std::printf("  %.2fx ls -l, target <= 0.5x: %s\n", pane / ls, Verdict(pane / ls <= 0.5));
    // The files, the folders and the entry that leads up.
    BenchCheck(list.Count() == count + count / 100 + 1, "the source lists every entry of the folder");
    BenchCheck(view.FListView->FileList()->Count() == count + count / 100 + 1, "the pane lists every entry of the folder");
    return BenchEnd();
}
