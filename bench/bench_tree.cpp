// The folder tree over 100,000 folders: scanning them (against `find DIR -type d` on the same
// warm tree, in the same run), loading their cache file and painting the tree, each key of the
// search-as-you-type over them, and the side tree opening a node of 10,000 sub-folders.
// Targets: the scan at most 0.5x find's time; load and paint at most 100 ms; every key of the
// search answered within 10 ms; a node of 10,000 sub-folders opened in the side tree within 2x
// the time a pane takes to list that folder.
#include "controls/KRFolderScan.h"
#include "controls/KRFileList.h"
#include "controls/KRFolderTreeView.h"
#include "controls/KRShellTreeView.h"
#include "panels/FileSystemEnumerator.h"
#include "panels/formSearchFolder.h"

#include "BenchReport.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <cstdio>
#include <sys/stat.h>

namespace {

// 40 x 50 x 50 folders below 40 x 50 and 40: 102,040 folders (a quick run: 4 x 5 x 5 below 4 x 5
// and 4, 124).
int MakeTree(const QByteArray& base)
{
    const int tops = BenchSize(40, 4), mids = BenchSize(50, 5), leaves = BenchSize(50, 5);
    int count = 0;
    for (int a = 0; a < tops; ++a) {
        const QByteArray pa = base + "/Projects " + QByteArray::number(a);
        ::mkdir(pa.constData(), 0755);
        ++count;
        for (int b = 0; b < mids; ++b) {
            const QByteArray pb = pa + "/module_" + QByteArray::number(b);
            ::mkdir(pb.constData(), 0755);
            ++count;
            for (int c = 0; c < leaves; ++c) {
                const QByteArray pc = pb + "/Folder " + QByteArray::number(a * 2500 + b * 50 + c);
                ::mkdir(pc.constData(), 0755);
                ++count;
            }
        }
    }
    return count;
}

double Best(int runs, const std::function<void()>& fn)
{
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString base = dir.path() + QStringLiteral("/tree");
    const QByteArray baseBytes = QFile::encodeName(base);
    ::mkdir(baseBytes.constData(), 0755);
    const int folders = MakeTree(baseBytes);

    auto find = [&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QStringLiteral("find"), {base, QStringLiteral("-type"), QStringLiteral("d")});
        p.waitForFinished(-1);
    };
    find(); // warms the tree
    const int runs = BenchSize(5, 1);
    const double findMs = Best(runs, find);
    TKRTreeItems scanned;
    const double scanMs = Best(runs, [&] {
        TKRFolderScan scan;
        scan.Run(base, 0, base, TKRScanOptions{}, scanned);
    });
    BenchCheck(scanned.Count == folders + 1, "the scan finds every folder below the base, and the base");
    std::printf("folders %d: find -type d %.1f ms, scan %.1f ms (%d nodes)\n", folders, findMs, scanMs, scanned.Count);
    const double ratio = scanMs / std::max(0.001, findMs);
    std::printf("scan / find %.2fx  target <= 0.5x: %s\n", ratio, Verdict(ratio <= 0.5));

    const QString cache = dir.path() + QStringLiteral("/tree.qcd");
    scanned.SaveToFile(cache);
    TKRFolderTreeView view;
    view.resize(800, 600);
    view.show();
    QCoreApplication::processEvents();
    const double loadMs = Best(runs, [&] {
        view.Items->LoadFromFile(cache);
        view.SetFocused(view.Items->Root);
        view.viewport()->repaint();
    });
    std::printf("load cache + paint %.1f ms  target <= 100 ms: %s\n", loadMs, Verdict(loadMs <= 100));

    TfSearchFolder search;
    search.SetTree(&view);
    search.resize(545, 226);
    search.show();
    QCoreApplication::processEvents();
    double worst = 0;
    // Each text typed key by key; the list is repainted after every key.
    for (const QString& typed : {QStringLiteral("folder 1"), QStringLiteral("modu"), QStringLiteral("o"), QStringLiteral("projects 39")}) {
        search.Search(QString());
        QString text;
        for (QChar c : typed) {
            text += c;
            QElapsedTimer t;
            t.start();
            search.Search(text);
            search.lbResult->viewport()->repaint();
            worst = std::max(worst, t.nsecsElapsed() / 1e6);
        }
    }
    search.Search(QStringLiteral("folder 1"));
    BenchCheck(search.lbResult->model() && search.lbResult->model()->rowCount() > 0, "the search finds folders");
    std::printf("search as you type: slowest key %.2f ms  target <= 10 ms: %s\n", worst, Verdict(worst <= 10));

    // A folder of 10,000 sub-folders: opening its node in the side tree against listing it in
    // a pane's file list.
    const QString wide = dir.path() + QStringLiteral("/wide");
    const QByteArray wideBytes = QFile::encodeName(wide);
    ::mkdir(wideBytes.constData(), 0755);
    const int wideCount = BenchSize(10000, 500);
    for (int i = 0; i < wideCount; ++i)
        ::mkdir((wideBytes + "/sub folder " + QByteArray::number(i)).constData(), 0755);
    TKRFileList list;
    TKRFileSystemEnumerator e;
    e.SetPath(wide);
    e.GetList(&list); // the MIME database loads once per process
    const double paneMs = Best(runs, [&] { e.GetList(&list); });
    TKRShellTreeView shellTree;
    shellTree.resize(300, 600);
    shellTree.show();
    QCoreApplication::processEvents();
    double opened = 1e18;
    // The tree reads on workers: the time runs until the node's folders are in and painted.
    QTimer wake; // the wait below wakes now and then should an answer never come
    wake.start(100);
    auto settle = [](const std::function<bool()>& done) {
        QElapsedTimer limit;
        limit.start();
        while (!done() && limit.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    for (int run = 0; run < runs; ++run) {
        shellTree.Model()->Rebuild();
        shellTree.SetPath(dir.path());
        settle([&] { return shellTree.Path() == dir.path(); });
        QElapsedTimer t;
        t.start();
        shellTree.SetPath(wide);
        settle([&] { return shellTree.Path() == wide; });
        shellTree.expand(shellTree.currentIndex());
        settle([&] { return shellTree.model()->rowCount(shellTree.currentIndex()) >= wideCount; });
        shellTree.viewport()->repaint();
        opened = std::min(opened, t.nsecsElapsed() / 1e6);
    }
    const double shellRatio = opened / std::max(0.001, paneMs);
    BenchCheck(int(list.Count()) >= wideCount, "the pane lists every sub-folder");
    std::printf("%d sub-folders: pane listing %.1f ms, side tree node opened %.1f ms (%.2fx)  target <= 2x: %s\n", wideCount, paneMs, opened,
                shellRatio, Verdict(shellRatio <= 2));
    BenchCheck(shellTree.model()->rowCount(shellTree.currentIndex()) == wideCount, "the side tree lists every sub-folder of the node");
    return BenchEnd();
}
