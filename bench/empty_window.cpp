// An empty Qt window: the time from its process start (argv[1], CLOCK_MONOTONIC ms) to its
// first paint is printed as "qt_painted MS", and once it has been idle for half a second after
// it, its processor time and resident memory as "qt_cpu_ms MS" and "qt_rss_kb KB".  bench_panel
// starts it as it starts the program.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <time.h>

namespace {

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

long residentKb()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kb = std::atol(line + 7);
    std::fclose(f);
    return kb;
}

class Window : public QWidget {
public:
    double start = 0;
    bool done = false;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QWidget::paintEvent(e);
        if (!done) {
            done = true;
            std::printf("qt_painted %.3f\n", nowMs() - start);
            std::fflush(stdout);
            QTimer::singleShot(500, qApp, [] {
                rusage u {};
                ::getrusage(RUSAGE_SELF, &u);
                std::printf("qt_cpu_ms %.3f\nqt_rss_kb %ld\n",
                            (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e3 +
                                (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1e3,
                            residentKb());
                std::fflush(stdout);
                QApplication::quit();
            });
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    const double start = argc > 1 ? std::atof(argv[1]) : nowMs();
    int qargc = 1;
    QApplication app(qargc, argv);
    Window w;
    w.start = start;
    w.resize(813, 778);
    w.show();
    return app.exec();
}
