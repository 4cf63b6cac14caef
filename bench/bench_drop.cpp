// A drop of 10,000 files on a pane: from the drag entering the list (the file URLs read, the
// source folders compared, the folder and the files checked on a worker) to the copy being
// handed on.  Target: <= 200 ms.
#include "BenchPane.h"
#include "BenchReport.h"
#include "panels/View.h"
#include "shell/KRDropSource.h"
#include "shell/KRDropTarget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <memory>

namespace {

const int kFiles = BenchSize(10000, 200);
const int kRounds = BenchSize(5, 2);

struct StartHost : TKRViewHost {
    int started = 0;
    qsizetype files = 0;
    void CopyMoveFiles(TKorvandelView*, const QStringList& f, const QString&, bool) override
    {
        ++started;
        files = f.size();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir src, dst;
    QStringList paths;
    for (int i = 0; i < kFiles; ++i) {
        const QString p = src.path() + QStringLiteral("/file %1.dat").arg(i);
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        paths << p;
    }
    StartHost host;
    TKorvandelView view(nullptr, &host);
    view.resize(600, 400);
    view.FListView->resize(600, 400);
    view.FSameDrive = [](const QString&, const QString&) { return false; };
    if (!BenchGoToFolder(view, dst.path()))
        return 1;
    const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    std::vector<double> runs;
    for (int r = 0; r < kRounds; ++r) {
        std::unique_ptr<QMimeData> data(Krdropsource::CreateFileMimeData(paths, DROPEFFECT_COPY));
        QElapsedTimer t;
        t.start();
        view.FDropTarget->DragEnter(data.get(), 0, QPoint(300, 200), all);
        view.FDropTarget->DragOver(0, QPoint(300, 200), all);
        view.FDropTarget->Drop(data.get(), 0, QPoint(300, 200), all);
        // The drop's folder is checked on a worker: its answer comes back through the event loop.
        QTimer tick;
        tick.start(1);
        while (host.started == r && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        runs.push_back(t.nsecsElapsed() / 1e6);
    }
    if (!BenchCheck(host.started == kRounds && host.files == kFiles, "every drop reaches the copy with all its files")) {
        std::printf("drop did not reach the copy: %d starts of %d, %lld files of %d\n", host.started, kRounds,
                    qlonglong(host.files), kFiles);
        return BenchEnd();
    }
    std::sort(runs.begin(), runs.end());
    const double median = runs[runs.size() / 2];
    std::printf("drop of %d files to the start of the copy: %.1f ms (runs %.1f .. %.1f)  target <= 200 ms: %s\n", kFiles,
                median, runs.front(), runs.back(), Verdict(median <= 200));
    return BenchEnd();
}
