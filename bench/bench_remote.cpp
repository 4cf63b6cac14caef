// The window while a remote site stalls: a pane connects to a scripted FTP server on 127.0.0.1
// that sends the first folder's listing a line every 0.4 s, and keys pressed in the pane's list
// meanwhile are timed from the press to the list's paint.
//   a Down key painted while the site stalls   target <= 50 ms (the worst of 30)
// Then Escape stops the wait; the time to the pane's paint without the reading sign is shown.
// With a file name as its argument it saves a picture of the window while it waits.
#include "BenchReport.h"
#include "FtpTestSupport.h"
#include "controls/KRFileListView.h"
#include "main/formMain.h"
#include "main/formMainFTP.h"
#include "network/KRFTPEnumerator.h"
#include "panels/View.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QElapsedTimer gClock;

double nowMs()
{
    return gClock.nsecsElapsed() / 1e6;
}

// Notes when a widget has painted (after the paint was done).
class PaintWatch : public QObject {
public:
    std::function<void(QObject*)> painted;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::Paint)
            return false;
        watched->event(e);
        if (painted)
            painted(watched);
        return true;
    }
};

// Runs the event loop until `done` or the limit, sleeping while no event comes.
void spin(const std::function<bool()>& done, double limitMs)
{
    QTimer tick;
    tick.start(1);
    const double start = nowMs();
    while (!done() && nowMs() - start < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void press(QWidget* w, int key)
{
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

} // namespace

int main(int argc, char** argv)
{
    gClock.start();
    QApplication app(argc, argv);
    TSlowFtpServer server(0, 400, 500, 120);
    if (!server.Running()) {
        std::printf("the scripted server did not start: %s\n", qPrintable(server.Reason));
        return 1;
    }
    QTemporaryDir dir;
    for (const char* d : {"user", "left", "right"})
        QDir(dir.path()).mkdir(QString::fromLatin1(d));
    for (int i = 0; i < 200; ++i) {
        QFile f(dir.filePath(QStringLiteral("left/file-%1.txt").arg(i, 3, 10, QLatin1Char('0'))));
        f.open(QIODevice::WriteOnly);
    }
    PaintWatch watch;
    TKRCustomFileListView* list = nullptr;
    double listPainted = -1;
    watch.painted = [&](QObject* w) {
        if (w == list)
            listPainted = nowMs();
    };
    app.installEventFilter(&watch);

    TfMain w({"/userdir:" + dir.filePath("user"), "/dir1:" + dir.filePath("left"), "/dir2:" + dir.filePath("right")},
             QStringLiteral(KORV_BENCH_DATA_DIR));
    TKorvandelView* pane = w.GetView(0);
    list = pane->FListView;
    w.show();
    spin([&] { return !pane->IsReading() && list->FileList()->Count() > 100 && listPainted > 0; }, 20000);

    TKRFTPSiteInfo site;
    site.Host = QStringLiteral("127.0.0.1");
    site.Port = server.Port;
    site.User = QStringLiteral("u");
    site.Pass = QStringLiteral("p");
    w.FFTPCmds->ConnectFTP(pane, site);
    spin([] { return false; }, 800);
    TKRFTPEnumerator* e = TKRFTPCommands::EnumeratorOf(pane);
    if (!BenchCheck(e && e->IsWaiting(), "the pane waits for the stalling site"))
        return BenchEnd();
    std::vector<double> keys;
    list->SetItemIndex(0);
    spin([] { return false; }, 50);
    for (int i = 0; i < BenchSize(30, 5); ++i) {
        const int before = list->ItemIndex();
        listPainted = -1;
        const double t0 = nowMs();
        press(list, Qt::Key_Down);
        spin([&] { return listPainted > 0 && list->ItemIndex() == before + 1; }, 5000);
        keys.push_back(listPainted > 0 ? listPainted - t0 : 1e9);
        spin([] { return false; }, 40);
    }
    const bool stillWaiting = e->IsWaiting();
    if (argc > 1) {
        spin([] { return false; }, 300); // the reading sign shows after a moment
        w.grab().save(QString::fromLocal8Bit(argv[1]));
    }
    std::sort(keys.begin(), keys.end());
    const double worst = keys.back();
    std::printf("%-44s median %6.2f ms, worst %6.2f ms (target <= 50 ms)  %s\n", "a Down key painted while the site stalls",
                keys[keys.size() / 2], worst, Verdict(worst <= 50));
    BenchCheck(stillWaiting, "the pane still waits for the site after the keys");
    BenchCheck(worst < 1e9, "every key pressed is painted");

    listPainted = -1;
    const double t0 = nowMs();
    press(list, Qt::Key_Escape);
    spin([&] { return !e->IsWaiting() && !list->Reading() && listPainted > 0; }, 5000);
    std::printf("%-44s %6.2f ms\n", "Escape to the pane painted without the sign", listPainted > 0 ? listPainted - t0 : -1.0);
    BenchCheck(!e->IsWaiting() && listPainted > 0, "Escape ends the wait and the pane is painted");
    w.close();
    return BenchEnd();
}
