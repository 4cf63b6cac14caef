// An empty Qt window: the time from its process start (argv[1], CLOCK_MONOTONIC ms) to its
// first paint is printed as "qt_painted MS", and once it has been idle for half a second after
// it, its processor time and resident memory as "qt_cpu_ms MS" and "qt_rss_kb KB".  bench_panel
// starts it as it starts the program.
//
// With "--stock" after the start, the window holds what the program's window shows at its
// start in an empty folder, in stock Qt widgets alone and nothing else: a menu bar of nine
// menus, a tool bar of fourteen buttons, two lists of two rows with a path line, an
// information line and a status line each, a column of thirteen buttons between them and the
// function-key bar.  Its figures are printed as "stock_painted", "stock_cpu_ms" and
// "stock_rss_kb".
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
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
    const char* prefix = "qt";
    bool done = false;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QWidget::paintEvent(e);
        if (!done) {
            done = true;
            std::printf("%s_painted %.3f\n", prefix, nowMs() - start);
            std::fflush(stdout);
            QTimer::singleShot(500, qApp, [prefix = prefix] {
                rusage u {};
                ::getrusage(RUSAGE_SELF, &u);
                std::printf("%s_cpu_ms %.3f\n%s_rss_kb %ld\n", prefix,
                            (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e3 +
                                (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1e3,
                            prefix, residentKb());
                std::fflush(stdout);
                QApplication::quit();
            });
        }
    }
};

void AddStockWidgets(QWidget& w)
{
    auto* rows = new QVBoxLayout(&w);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto* menus = new QMenuBar;
    rows->addWidget(menus);
    for (const char* title : {"File", "Folder", "Edit", "View", "System", "Archive", "Network", "Tools", "Help"}) {
        QMenu* menu = menus->addMenu(title);
        for (int i = 0; i < 12; ++i)
            menu->addAction(QString("Item %1").arg(i));
    }
    const auto icon = [&w](int i) { return w.style()->standardIcon(QStyle::StandardPixmap(QStyle::SP_DirIcon + i % 10)); };
    auto* tools = new QToolBar;
    rows->addWidget(tools);
    for (int i = 0; i < 14; ++i)
        tools->addAction(icon(i), QString("Tool %1").arg(i));
    auto* panes = new QHBoxLayout;
    rows->addLayout(panes, 1);
    for (int p = 0; p < 2; ++p) {
        auto* pane = new QVBoxLayout;
        panes->addLayout(pane, 1);
        pane->addWidget(new QLabel("/ > tmp > empty"));
        pane->addWidget(new QLabel("1 Folder, 0 File (0 bytes)          / 68.6 GB Free"));
        auto* list = new QTreeView;
        auto* model = new QStandardItemModel(0, 4, list);
        model->appendRow({new QStandardItem(icon(0), ".."), new QStandardItem("[DIR]"), new QStandardItem("Today 02:37"),
                          new QStandardItem("drwxr-xr-x")});
        model->appendRow({new QStandardItem(icon(1), "/"), new QStandardItem(), new QStandardItem(), new QStandardItem()});
        list->setModel(model);
        list->setRootIsDecorated(false);
        list->setHeaderHidden(true);
        pane->addWidget(list, 1);
        pane->addWidget(new QLabel("Folder | 2026-12-18 02:37 | drwxr-xr-x | .."));
        if (p == 0) {
            auto* middle = new QToolBar;
            middle->setOrientation(Qt::Vertical);
            for (int i = 0; i < 13; ++i)
                middle->addAction(icon(i), QString("Middle %1").arg(i));
            panes->addWidget(middle);
        }
    }
    auto* keys = new QHBoxLayout;
    rows->addLayout(keys);
    for (const char* key : {"F2 Rename", "F3 View", "F4 Edit", "F5 Copy", "F6 Move", "F7 New Folder", "F8 Delete"})
        keys->addWidget(new QPushButton(key));
}

} // namespace

int main(int argc, char** argv)
{
    const double start = argc > 1 ? std::atof(argv[1]) : nowMs();
    int qargc = 1;
    QApplication app(qargc, argv);
    Window w;
    w.start = start;
    if (argc > 2 && std::strcmp(argv[2], "--stock") == 0) {
        w.prefix = "stock";
        AddStockWidgets(w);
    }
    w.resize(813, 778);
    w.show();
    return app.exec();
}
