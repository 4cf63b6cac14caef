// A drop of 10,000 files on a pane: from the drag entering the list (the file URLs read, the
// source folders compared) to the copy being handed on.  Target: <= 200 ms.
#include "panels/View.h"
#include "shell/KRDropSource.h"
#include "shell/KRDropTarget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <memory>

namespace {

constexpr int kFiles = 10000;
constexpr int kRounds = 5;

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
    if (!view.GoToFolder(dst.path()))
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
        runs.push_back(t.nsecsElapsed() / 1e6);
    }
    if (host.started != kRounds || host.files != kFiles) {
        std::printf("drop did not reach the copy: %d starts, %lld files\n", host.started, qlonglong(host.files));
        return 1;
    }
    std::sort(runs.begin(), runs.end());
    const double median = runs[runs.size() / 2];
    std::printf("drop of %d files to the start of the copy: %.1f ms (runs %.1f .. %.1f)  target <= 200 ms: %s\n", kFiles,
                median, runs.front(), runs.back(), median <= 200 ? "met" : "NOT MET");
    return median <= 200 ? 0 : 1;
}
