// An empty Qt window: the time from its process start (argv[1], CLOCK_MONOTONIC ms) to its
// first paint is printed as "qt_painted MS".  bench_panel starts it as it starts the program.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <time.h>

namespace {

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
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
            QTimer::singleShot(0, qApp, &QApplication::quit);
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
