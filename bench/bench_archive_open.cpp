// Opening a huge archive in a pane, against bsdtar on the same file in the same run:
//   the slowest key while a ZIP of 1,000,000 entries opens        <= 100 ms
//   the pane's listing of it (Enter to its folders on screen)    <= 1.0x  bsdtar -tf
// Keys (Down, Up) are posted to the pane's list every 5 ms while the archive is read; a key's
// wait is the time from its posting to the list handling it.  The rounds of ours and bsdtar's
// alternate; each side's best round counts.
// Usage: bench_archive_open [folder to work in]  (default: the temporary folder)
#include "BenchReport.h"
#include "BenchZip.h"
#include "archive/ArchiveEnumerator.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "panels/View.h"
#include "platform/LazyLibrary.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <deque>

namespace {

double bsdtarList(const QString& zip)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), zip});
    p.waitForFinished(-1);
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (p.exitCode() != 0)
        std::fprintf(stderr, "bsdtar failed: %s\n", p.readAllStandardError().constData());
    return s;
}

// Each key posted is stamped; the list's filter reads the stamp when the key arrives.
class KeyWaits : public QObject {
public:
    explicit KeyWaits(QWidget* list) : FList(list) { list->installEventFilter(this); }
    void Post()
    {
        FPosted.push_back(FClock.nsecsElapsed());
        const Qt::Key key = (FPosted.size() % 2) ? Qt::Key_Down : Qt::Key_Up;
        QCoreApplication::postEvent(FList, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        QCoreApplication::postEvent(FList, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
    }
    double SlowestMs() const { return double(FSlowest) / 1e6; }
    int Handled() const { return FHandled; }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress && !FPosted.empty()) {
            FSlowest = std::max(FSlowest, FClock.nsecsElapsed() - FPosted.front());
            FPosted.pop_front();
            ++FHandled;
        }
        return false;
    }

private:
    QWidget* FList;
    QElapsedTimer FClock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    std::deque<qint64> FPosted;
    qint64 FSlowest = 0;
    int FHandled = 0;
};

struct Opened {
    double seconds = 0, slowestKeyMs = 0;
    int keys = 0, listed = 0;
    bool inArchive = false;
};

// One opening of the archive in a fresh pane: Enter on its name, then keys until its root is listed.
Opened openInPane(const QString& folder, const QString& name)
{
    Opened r;
    TKorvandelView view(nullptr);
    view.resize(600, 400);
    view.show();
    view.GoToFolder(folder);
    QElapsedTimer wait;
    wait.start();
    while ((view.IsReading() || view.FListView->FileList()->IndexOfName(name) < 0) && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    TKRFileListView* list = view.FListView;
    list->SetItemIndex(list->FileList()->IndexOfName(name));
    KeyWaits keys(list);
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, &keys, [&keys] { keys.Post(); });
    QElapsedTimer t;
    t.start();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &enter);
    ticks.start();
    const TKRArchiveSource* source = view.ArchiveSource();
    while (source && source->IsOpening() && t.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    ticks.stop();
    QCoreApplication::processEvents(); // the keys still queued
    r.slowestKeyMs = keys.SlowestMs();
    r.keys = keys.Handled();
    r.inArchive = view.LocationKind() == lkArchive;
    r.listed = list->FileList()->Count();
    view.LeaveArchive();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    platform::PinTimeZone(); // as the program does at its start
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    TKRArchiveEnumerator::Register();
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir work(base + QStringLiteral("/bench-archive-open-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(base));
        return 1;
    }
    const int folders = BenchSize(1000, 20);
    const int files = BenchSize(1000, 100);
    const QString name = QStringLiteral("huge.zip");
    const QString zip = work.path() + u'/' + name;
    makeManyEntries(zip, folders, files);
    const int rounds = BenchSize(3, 1);
    Opened best;
    best.seconds = best.slowestKeyMs = 1e30;
    double tool = 1e30;
    bool opened = true;
    for (int i = 0; i < rounds; ++i) {
        const auto ours = [&] {
            const Opened o = openInPane(work.path(), name);
            opened = opened && o.inArchive && o.listed == folders + 1 && o.keys > 0;
            if (!o.inArchive || o.listed != folders + 1)
                std::printf("round %d: in the archive %d, %d entries listed\n", i, int(o.inArchive), o.listed);
            best.seconds = std::min(best.seconds, o.seconds);
            best.slowestKeyMs = std::min(best.slowestKeyMs, o.slowestKeyMs);
            best.keys = std::max(best.keys, o.keys);
        };
        if (i % 2 == 0) {
            ours();
            tool = std::min(tool, bsdtarList(zip));
        } else {
            tool = std::min(tool, bsdtarList(zip));
            ours();
        }
    }
    BenchCheck(opened, "the pane opened the archive, listed its folders and took keys meanwhile");
    std::printf("open %d entries: ours %.3f s (%d keys answered meanwhile), bsdtar -tf %.3f s (best of each)\n",
                folders * files, best.seconds, best.keys, tool);
    const double ratio = best.seconds / tool;
    std::printf("%-52s %8.1f %-4s target %-10s %s\n", "slowest key while a 1,000,000-entry ZIP opens", best.slowestKeyMs,
                "ms", "<= 100", Verdict(best.slowestKeyMs <= 100));
    std::printf("%-52s %8.3f %-4s target %-10s %s\n", "open it in a pane / bsdtar -tf", ratio, "x", "<= 1.0",
                Verdict(ratio <= 1.0));
    return BenchEnd();
}
