// The main window in a folder of 100,000 files, measured from the process start: when the
// window is first painted, when the listing is visible, how long a refresh takes and how soon
// a key pressed in its middle is painted, how long the Down key, a sort change (the first one of
// a fresh window, and later ones) and Select by Pattern take to repaint, and the memory a listing
// costs.  The references of the same run are two C loops over the same folder: readdir +
// fstatat on one thread, and the names first, then fstatat on eight threads.  The window's
// start in an empty folder, and its first paint in the big one, are set beside the same
// controls in stock Qt (bench/empty_window --stock): its paint, its processor time and its
// resident memory; an empty Qt window that draws no text is shown beside them.
//
// Times from a process start hold the dynamic loader, the platform plugin and the scheduler of
// a shared machine, none of which the program controls: each is judged as a ratio to a
// reference started the same way in the same run (the stock window, the eight-thread loop).
//
// The program runs the window in a child process (this binary again, started per run) so
// that "after the process start" means what it says; each figure is printed with its target
// and whether it is met, runs are repeated and their spread shown.
#include "BenchFolder.h"
#include "BenchReport.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "main/formMain.h"
#include "main/StartUp.h"
#include "panels/View.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// --- references ----------------------------------------------------------------------------

long loopOneThread(const char* dir)
{
    long total = 0;
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY);
    DIR* d = ::fdopendir(fd);
    while (dirent* e = ::readdir(d)) {
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            total += long(st.st_size);
    }
    ::closedir(d);
    return total;
}

long loopEightThreads(const char* dir)
{
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY);
    DIR* d = ::fdopendir(fd);
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
        names.emplace_back(e->d_name);
    std::atomic<long> total{0};
    std::vector<std::thread> threads;
    const std::size_t n = names.size();
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            long sum = 0;
            for (std::size_t i = n * std::size_t(k) / 8; i < n * std::size_t(k + 1) / 8; ++i) {
                struct stat st;
                if (::fstatat(fd, names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                    sum += long(st.st_size);
            }
            total += sum;
        });
    for (std::thread& t : threads)
        t.join();
    ::closedir(d);
    return total;
}

double bestMs(int runs, const std::function<void()>& f)
{
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        const double t = nowMs();
        f();
        best = std::min(best, nowMs() - t);
    }
    return best;
}

// --- the child: the window ----------------------------------------------------------------

std::size_t heapInUse()
{
    // The entries live in a slab of their own, beside the heap.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd + FileItemBytesInUse();
}

long statusKb(const char* key)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0)
            value = std::atol(line + n + 1);
    std::fclose(f);
    return value;
}

// Processor time of the whole process so far (every thread), in milliseconds.
double cpuMs()
{
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e3 + (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1e3;
}

// Notes when a list has painted (after the paint was done).
class PaintWatch : public QObject {
public:
    std::function<void(QObject*)> painted;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::Paint)
            return false;
        static_cast<QObject*>(watched)->event(e);
        if (painted)
            painted(watched);
        return true;
    }
};

// Runs the event loop until `done` (looked at after each event, and at least once a
// millisecond) or the limit.  The thread sleeps while no event comes, as in the program's own
// loop: a loop that polled instead would take a processor from the reading threads.
void spin(const std::function<bool()>& done, double limitMs = 20000)
{
    QTimer tick;
    tick.start(1);
    const double start = nowMs();
    while (!done() && nowMs() - start < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Shows the window and runs the event loop until something of it has painted: when that was.
double showUntilPainted(QWidget& w)
{
    PaintWatch watch;
    double painted = -1;
    watch.painted = [&](QObject*) {
        if (painted < 0)
            painted = nowMs();
    };
    qApp->installEventFilter(&watch);
    w.show();
    spin([&] { return painted > 0; });
    qApp->removeEventFilter(&watch);
    return painted;
}

// The floor of a window's first paint here: an empty Qt window, started the same way (the
// dynamic loader, the platform plugin and the first paint, nothing of the program's own).
int emptyChild(char** argv)
{
    const double start = std::atof(argv[2]);
    int qargc = 1;
    QApplication app(qargc, argv);
    QWidget w;
    w.resize(813, 778);
    const double painted = showUntilPainted(w);
    std::printf("empty_painted %.3f\n", painted - start);
    std::fflush(stdout);
    return 0;
}

// The window started in an empty folder (both panes): its first paint, and once it has been
// idle for half a second (what it loads after its paint counts too) its processor time and
// resident memory.  argv: --start-empty START_MS EMPTY_DIR USER_DIR DATA_DIR
int startEmptyChild(char** argv)
{
    const double start = std::atof(argv[2]);
    const QString empty = QString::fromLocal8Bit(argv[3]);
    const QString user = QString::fromLocal8Bit(argv[4]);
    const QString data = QString::fromLocal8Bit(argv[5]);
    const double atMain = nowMs();
    PrepareBeforeApplication(); // as the program's main does
    int qargc = 1;
    QApplication app(qargc, argv);
    const double made = nowMs();
    TfMain w({"/userdir:" + user, "/dir1:" + empty, "/dir2:" + empty}, data);
    const double built = nowMs();
    QApplication::setWindowIcon(TfMain::ProgramIcon()); // as the program's main does
    const double painted = showUntilPainted(w);
    // Idle as the empty window idles, on one timer: a waking tick would count as the program's
    // processor time.
    QEventLoop idle;
    QTimer::singleShot(500, &idle, &QEventLoop::quit);
    idle.exec();
    std::printf("start_empty_painted %.3f\nstart_empty_cpu_ms %.3f\nstart_empty_rss_kb %ld\n", painted - start, cpuMs(),
                statusKb("VmRSS:"));
    std::printf("start_empty_main %.3f\nstart_empty_app %.3f\nstart_empty_window %.3f\nstart_empty_shown %.3f\n",
                atMain - start, made - atMain, built - made, painted - built);
    std::fflush(stdout);
    w.close();
    return 0;
}

// The folders a child of the big folder is given: argv[3] to argv[6].
struct TChildFolders {
    QString big, empty, user, data;
    explicit TChildFolders(char** argv)
        : big(QString::fromLocal8Bit(argv[3])), empty(QString::fromLocal8Bit(argv[4])), user(QString::fromLocal8Bit(argv[5])),
          data(QString::fromLocal8Bit(argv[6]))
    {
    }
};

// Posts a sort key to the list (Ctrl+Alt+S by size, Ctrl+Alt+N by name) and runs the loop until
// the list has painted in that order: the time from the key to that paint (1e9: never).
// `wanted` and `painted` are what the paint watch compares and sets.
double sortByKey(TKRCustomFileListView* list, bool bySize, int& wanted, double& painted)
{
    painted = -1;
    wanted = bySize ? qfstSize : qfstName;
    const int key = bySize ? Qt::Key_S : Qt::Key_N;
    const double t0 = nowMs();
    QCoreApplication::postEvent(list, new QKeyEvent(QEvent::KeyPress, key, Qt::ControlModifier | Qt::AltModifier));
    QCoreApplication::postEvent(list, new QKeyEvent(QEvent::KeyRelease, key, Qt::ControlModifier | Qt::AltModifier));
    spin([&] { return painted > 0; }, 5000);
    wanted = -1;
    return painted > 0 ? painted - t0 : 1e9;
}

// Whether the list's files stand by size, smallest first, as a sort by size leaves them.
bool inSizeOrder(TKRFileList* files)
{
    quint64 last = 0;
    for (int i = 0; i < files->Count(); ++i) {
        const TKRFileItem* it = files->Items(i);
        if (it->Kind != fkFile)
            continue;
        if (it->Size < last)
            return false;
        last = it->Size;
    }
    return true;
}

// The first sort change of a session: a fresh window lists the big folder, is left idle for as
// long as a user takes to reach for a key once the list is there, and the sort key comes; then
// the later changes of the same window for comparison.  argv: --first-sort START_MS BIG_DIR
// EMPTY_DIR USER_DIR DATA_DIR
int firstSortChild(char** argv)
{
    const TChildFolders f(argv);
    PrepareBeforeApplication(); // as the program's main does
    int qargc = 1;
    QApplication app(qargc, argv);
    PaintWatch watch;
    TKRCustomFileListView* list = nullptr;
    double listed = -1, painted = -1;
    int wanted = -1;
    watch.painted = [&](QObject* w) {
        if (w != list)
            return;
        if (listed < 0 && list->FileList()->Count() > 1)
            listed = nowMs();
        if (wanted >= 0 && int(list->GetSortType()) == wanted && painted < 0)
            painted = nowMs();
    };
    app.installEventFilter(&watch);
    TfMain w({"/userdir:" + f.user, "/dir1:" + f.big, "/dir2:" + f.empty}, f.data);
    QApplication::setWindowIcon(TfMain::ProgramIcon()); // as the program's main does
    list = w.GetView(0)->FListView;
    w.show();
    spin([&] { return listed > 0; });
    QEventLoop idle;
    QTimer::singleShot(300, &idle, &QEventLoop::quit);
    idle.exec();
    const int entries = list->FileList()->Count();
    const double first = sortByKey(list, true, wanted, painted);
    const bool ordered = inSizeOrder(list->FileList()) && list->FileList()->Count() == entries;
    std::vector<double> later;
    for (int i = 1; i < 7; ++i) {
        spin([] { return false; }, 20);
        later.push_back(sortByKey(list, i % 2 == 0, wanted, painted));
    }
    std::sort(later.begin(), later.end());
    std::printf("first_sort %.3f\nlater_sort %.3f\nfirst_sort_ok %d\n", first, later[later.size() / 2],
                ordered && entries > 1 && first < 1e9 ? 1 : 0);
    std::fflush(stdout);
    w.close();
    return 0;
}

int child(int argc, char** argv)
{
    // argv: --child START_MS BIG_DIR EMPTY_DIR USER_DIR DATA_DIR HALF_REFRESH_MS (half the
    // eight-thread loop: a refresh takes longer than the loop, so the key comes in its middle)
    const double start = std::atof(argv[2]);
    const TChildFolders f(argv);
    const QString &big = f.big, &empty = f.empty, &user = f.user, &data = f.data;
    const double half = std::atof(argv[7]);
    PrepareBeforeApplication(); // as the program's main does
    int qargc = 1;
    QApplication app(qargc, argv);
    std::map<std::string, double> out;

    PaintWatch watch;
    double firstPaint = -1, listed = -1;
    TKRCustomFileListView* list = nullptr;
    bool pendingSwap = false, keyPending = false;
    int keyIndex = -1;
    double keyAt = -1, keyPainted = -1, swapPainted = -1, downPainted = -1;
    int sortWanted = -1;
    double sortPainted = -1;
    int marksWanted = -1;
    double marksPainted = -1;
    watch.painted = [&](QObject* w) {
        const double t = nowMs();
        if (firstPaint < 0)
            firstPaint = t;
        if (w != list)
            return;
        TKorvandelView* view = static_cast<TKorvandelView*>(list->parentWidget()->parentWidget());
        if (listed < 0 && list->FileList()->Count() > 1)
            listed = t;
        if (keyPending && list->ItemIndex() == keyIndex) {
            keyPending = false;
            keyPainted = t;
        }
        if (pendingSwap && !view->IsReading())
            swapPainted = t;
        if (sortWanted >= 0 && int(list->GetSortType()) == sortWanted && sortPainted < 0)
            sortPainted = t;
        if (marksWanted >= 0 && list->GetSelCount() == marksWanted && marksPainted < 0)
            marksPainted = t;
        downPainted = t;
    };
    app.installEventFilter(&watch);

    TfMain w({"/userdir:" + user, "/dir1:" + big, "/dir2:" + empty}, data);
    QApplication::setWindowIcon(TfMain::ProgramIcon()); // as the program's main does
    TKorvandelView* view = w.GetView(0);
    list = view->FListView;
    w.show();
    spin([&] { return listed > 0; });
    out["painted"] = firstPaint - start;
    out["listed"] = listed - start;
    const int entries = list->FileList()->Count();
    out["entries"] = entries;
    out["hwm_first_kb"] = double(statusKb("VmHWM:"));
    QThreadPool::globalInstance()->waitForDone();
    const std::size_t heapListed = heapInUse();
    out["rss_first_kb"] = double(statusKb("VmRSS:"));

    // Memory of the listing: the heap it holds, against the same window in an empty folder.
    view->GoToFolder(empty);
    spin([] { return false; }, 50);
    QThreadPool::globalInstance()->waitForDone();
    const std::size_t heapEmpty = heapInUse();
    out["bytes_per_entry"] = double(qint64(heapListed) - qint64(heapEmpty)) / std::max(1, entries);
    view->GoToFolder(big);
    spin([] { return false; }, 50);

    // Refresh, with a Down key pressed in its middle.
    std::vector<double> refreshes, keyLatencies;
    for (int r = 0; r < 5; ++r) {
        list->SetItemIndex(1);
        spin([] { return false; }, 20);
        pendingSwap = true;
        swapPainted = keyPainted = -1;
        const double t0 = nowMs();
        view->RefreshList(true, true);
        QTimer::singleShot(int(half), [&] {
            keyIndex = list->ItemIndex() + 1;
            keyPending = true;
            keyAt = nowMs();
            QCoreApplication::postEvent(list, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
            QCoreApplication::postEvent(list, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier));
        });
        spin([&] { return swapPainted > 0 && !keyPending; });
        pendingSwap = false;
        refreshes.push_back(swapPainted - t0);
        keyLatencies.push_back(keyPainted > 0 && keyPainted < swapPainted ? keyPainted - keyAt : 1e9);
        QThreadPool::globalInstance()->waitForDone();
    }
    std::sort(refreshes.begin(), refreshes.end());
    out["refresh"] = refreshes[refreshes.size() / 2];
    out["refresh_key"] = *std::max_element(keyLatencies.begin(), keyLatencies.end());
    out["hwm_refresh_kb"] = double(statusKb("VmHWM:"));
    out["rss_refresh_kb"] = double(statusKb("VmRSS:"));

    // Down key to repaint.
    std::vector<double> downs;
    list->SetItemIndex(0);
    for (int i = 0; i < 40; ++i) {
        spin([] { return false; }, 5);
        downPainted = -1;
        const int before = list->ItemIndex();
        const double t0 = nowMs();
        QCoreApplication::postEvent(list, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
        QCoreApplication::postEvent(list, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier));
        spin([&] { return downPainted > 0 && list->ItemIndex() == before + 1; }, 2000);
        downs.push_back(downPainted - t0);
    }
    std::sort(downs.begin(), downs.end());
    out["down"] = downs[downs.size() / 2];

    // A sort change by its key through the window (Ctrl+Alt+S by size, Ctrl+Alt+N by name), from
    // the key to the list painted in the new order.
    list->SetSortType(qfstName);
    std::vector<double> sorts;
    for (int i = 0; i < 10; ++i) {
        spin([] { return false; }, 20);
        sorts.push_back(sortByKey(list, i % 2 == 0, sortWanted, sortPainted));
    }
    std::sort(sorts.begin(), sorts.end());
    out["sort_key"] = sorts[sorts.size() / 2];

    // Select by Pattern through the window: Num + asks for the pattern, answered at once as the
    // user's Enter would answer it, and the list is painted with the entries it marks.  The
    // names are "File <n % 997> v<n>.<ext>", eight extensions in turn.
    int expected = 0;
    for (int i = 0; i < list->FileList()->Count(); ++i)
        expected += list->FileList()->Items(i)->GetFileName().endsWith(QLatin1String(".cpp"));
    w.AskText = [](const QString&, const QString&, QString& text) {
        text = QStringLiteral("*.cpp");
        return true;
    };
    std::vector<double> marks;
    bool marked = true;
    for (int i = 0; i < 10; ++i) {
        list->ClearSelection();
        spin([] { return false; }, 20);
        marksPainted = -1;
        marksWanted = expected;
        const double t0 = nowMs();
        QCoreApplication::postEvent(list, new QKeyEvent(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier));
        QCoreApplication::postEvent(list, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Plus, Qt::KeypadModifier));
        spin([&] { return marksPainted > 0; }, 5000);
        marked = marked && marksPainted > 0;
        marks.push_back(marksPainted > 0 ? marksPainted - t0 : 1e9);
        marksWanted = -1;
    }
    w.AskText = nullptr;
    std::sort(marks.begin(), marks.end());
    out["select_pattern"] = marks[marks.size() / 2];
    out["select_pattern_ok"] = marked && expected > 0 ? 1 : 0;

    for (const auto& [k, v] : out)
        std::printf("%s %.3f\n", k.c_str(), v);
    std::fflush(stdout);
    w.close();
    return 0;
}

// --- the parent -----------------------------------------------------------------------------

std::map<std::string, double> runChild(const char* self, const char* mode, const std::vector<std::string>& args)
{
    int pipefd[2];
    if (::pipe(pipefd) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::close(pipefd[0]);
        std::vector<const char*> argv{self};
        if (mode)
            argv.push_back(mode);
        std::string start = std::to_string(nowMs());
        argv.push_back(start.c_str());
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        ::execv(self, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    ::close(pipefd[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;)
        text.append(buf, std::size_t(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::map<std::string, double> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        const std::size_t sp = line.find(' ');
        if (sp != std::string::npos)
            out[line.substr(0, sp)] = std::atof(line.c_str() + sp + 1);
    }
    return out;
}

void report(const char* what, const std::vector<double>& runs, double target, const char* unit, const char* targetText)
{
    std::vector<double> s = runs;
    std::sort(s.begin(), s.end());
    const double median = s[s.size() / 2];
    // Ratios near 1 need the second decimal to show where they stand against their target.
    const int digits = target < 10 ? 2 : 1;
    std::printf("%-42s %9.*f %s  (runs %.*f .. %.*f)  target %s: %s\n", what, digits, median, unit, digits, s.front(),
                digits, s.back(), targetText, Verdict(median <= target));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--empty") == 0)
        return emptyChild(argv);
    if (argc > 1 && std::strcmp(argv[1], "--start-empty") == 0)
        return startEmptyChild(argv);
    if (argc > 1 && std::strcmp(argv[1], "--first-sort") == 0)
        return firstSortChild(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int count = argc > 1 ? std::atoi(argv[1]) : BenchSize(100000, 2000);
    const int runs = argc > 2 ? std::atoi(argv[2]) : BenchSize(5, 1);

    QTemporaryDir tmp(QDir::tempPath() + "/korv-bench-XXXXXX");
    const QString big = tmp.filePath("big"), empty = tmp.filePath("empty");
    QDir().mkpath(empty);
    MakeBenchFolder(big, count);
    const QByteArray native = QFile::encodeName(big);

    volatile long sink = 0;
    const double one = bestMs(5, [&] { sink = sink + loopOneThread(native.constData()); });
    const double eight = bestMs(5, [&] { sink = sink + loopEightThreads(native.constData()); });

    std::map<std::string, std::vector<double>> figures;
    for (int r = 0; r < runs; ++r) {
        const QString user = tmp.filePath(QString("user%1").arg(r));
        QDir().mkpath(user);
        auto out = runChild(argv[0], "--child", {big.toStdString(), empty.toStdString(), user.toStdString(),
                                                 KORV_BENCH_DATA_DIR, std::to_string(int(eight / 2))});
        const QString userSort = tmp.filePath(QString("user-sort%1").arg(r));
        QDir().mkpath(userSort);
        const auto firstSort = runChild(argv[0], "--first-sort", {big.toStdString(), empty.toStdString(), userSort.toStdString(),
                                                                  KORV_BENCH_DATA_DIR});
        const QString userEmpty = tmp.filePath(QString("user-empty%1").arg(r));
        QDir().mkpath(userEmpty);
        // The start and the stock window it is judged against, one after the other, the first
        // of the two alternating from round to round.
        std::map<std::string, double> startEmpty, stock;
        for (int k = 0; k < 2; ++k)
            if ((r + k) % 2 == 0)
                startEmpty = runChild(argv[0], "--start-empty", {empty.toStdString(), userEmpty.toStdString(), KORV_BENCH_DATA_DIR});
            else
                stock = runChild(KORV_EMPTY_WINDOW, nullptr, {"--stock"});
        const auto floor = runChild(argv[0], "--empty", {});
        const auto qt = runChild(KORV_EMPTY_WINDOW, nullptr, {});
        if (!BenchCheck(!out.empty() && !firstSort.empty() && !startEmpty.empty() && !floor.empty() && !qt.empty() && !stock.empty(),
                        "every child process gives its figures")) {
            std::printf("run %d gave no figures\n", r);
            return BenchEnd();
        }
        out.insert(firstSort.begin(), firstSort.end());
        out.insert(startEmpty.begin(), startEmpty.end());
        out.insert(floor.begin(), floor.end());
        out.insert(qt.begin(), qt.end());
        out.insert(stock.begin(), stock.end());
        for (const auto& [k, v] : out)
            figures[k].push_back(v);
    }

    std::printf("entries: %d (+%d folders), %d runs of the window\n", count, count / 100, runs);
    std::printf("reference readdir+fstatat, one thread:    %9.1f ms\n", one);
    std::printf("reference readdir+fstatat, eight threads: %9.1f ms\n", eight);
    // Each run's figure over its reference of the same run (or over the eight-thread loop).
    auto over = [&](const std::vector<double>& v, const char* ref) {
        std::vector<double> r;
        for (std::size_t i = 0; i < v.size(); ++i)
            r.push_back(v[i] / (ref ? figures[ref][i] : eight));
        return r;
    };
    auto minus = [&](const char* a, const char* b) {
        std::vector<double> r;
        for (std::size_t i = 0; i < figures[a].size(); ++i)
            r.push_back(figures[a][i] - figures[b][i]);
        return r;
    };
    auto spread = [&](const std::vector<double>& v) {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return std::make_tuple(s[s.size() / 2], s.front(), s.back());
    };
    auto show = [&](const char* what, const std::vector<double>& v, const char* unit, int digits = 1) {
        const auto [med, lo, hi] = spread(v);
        std::printf("  %-40s %9.*f %s (runs %.*f .. %.*f)\n", what, digits, med, unit, digits, lo, digits, hi);
    };
    // The start is judged against what the toolkit alone takes to show what the window shows
    // at its start (menus, tool bar, two lists with their path, information and status lines,
    // the buttons between them, the function keys; bench/empty_window --stock), measured in the
    // same round: its paint, processor time and resident memory, and the first paint of the
    // window in the big folder.  The empty Qt window, which draws no text, is information.
    show("the same controls in stock Qt, painted after", figures["stock_painted"], "ms");
    show("  processor time", figures["stock_cpu_ms"], "ms");
    auto mib = [&](const char* key) {
        std::vector<double> m;
        for (double kb : figures[key])
            m.push_back(kb / 1024);
        return m;
    };
    show("  resident", mib("stock_rss_kb"), "MiB");
    show("window painted after process start", figures["painted"], "ms");
    show("this binary's empty window painted after", figures["empty_painted"], "ms");
    show("the window's own work before its paint", minus("painted", "empty_painted"), "ms");
    report("window's first paint / stock window's", over(figures["painted"], "stock_painted"), 1.1, "x ", "<= 1.10x");
    show("start in an empty folder, painted after", figures["start_empty_painted"], "ms");
    show("  processor time", figures["start_empty_cpu_ms"], "ms");
    show("  resident", mib("start_empty_rss_kb"), "MiB");
    // Where the start's time goes: loading the program (as the empty window loads), the
    // application object, the window's constructor, and showing it up to its first paint.
    show("  from the process start to main", figures["start_empty_main"], "ms");
    show("  the application object", figures["start_empty_app"], "ms");
    show("  the window built", figures["start_empty_window"], "ms");
    show("  the window shown and painted", figures["start_empty_shown"], "ms");
    report("empty start, paint / stock window's", over(figures["start_empty_painted"], "stock_painted"), 1.1, "x ", "<= 1.10x");
    report("empty start, processor time / stock window's", over(figures["start_empty_cpu_ms"], "stock_cpu_ms"), 1.1, "x ",
           "<= 1.10x");
    report("empty start, resident / stock window's", over(figures["start_empty_rss_kb"], "stock_rss_kb"), 1.1, "x ", "<= 1.10x");
    show("an empty Qt window (no text) painted after", figures["qt_painted"], "ms");
    show("  processor time", figures["qt_cpu_ms"], "ms");
    show("  resident", mib("qt_rss_kb"), "MiB");
    show("  window's first paint / empty Qt window's", over(figures["painted"], "qt_painted"), "x ", 2);
    show("  empty start, paint / empty Qt window's", over(figures["start_empty_painted"], "qt_painted"), "x ", 2);
    show("  empty start, processor time / its", over(figures["start_empty_cpu_ms"], "qt_cpu_ms"), "x ", 2);
    show("  empty start, resident / its", over(figures["start_empty_rss_kb"], "qt_rss_kb"), "x ", 2);
    show("  stock window's paint / its", over(figures["stock_painted"], "qt_painted"), "x ", 2);
    // The listing against the eight-thread loop: from the process start, and past the start in
    // an empty folder (what listing the folder adds to a start).
    show("listing visible after process start", figures["listed"], "ms");
    report("listing after start / eight-thread loop", over(figures["listed"], nullptr), 2.0, "x ", "<= 2.00x");
    report("listing past the empty start / eight-thread loop", over(minus("listed", "start_empty_painted"), nullptr), 1.5, "x ",
           "<= 1.50x");
    show("refresh until the new list is painted", figures["refresh"], "ms");
    report("refresh / eight-thread loop", over(figures["refresh"], nullptr), 1.5, "x ", "<= 1.50x");
    report("key pressed mid-refresh, painted after", figures["refresh_key"], 20, "ms", "<= 20 ms");
    report("Down key to repaint", figures["down"], 10, "ms", "<= 10 ms");
    report("sort change by its key, painted after", figures["sort_key"], 30, "ms", "<= 30 ms");
    // The first change of a session is the one a user meets first: a fresh window, listed and
    // idle, then the key.
    report("first sort change of a fresh window, painted", figures["first_sort"], 30, "ms", "<= 30 ms");
    show("  its later changes, painted after", figures["later_sort"], "ms");
    show("  first / later", over(figures["first_sort"], "later_sort"), "x ", 2);
    report("Select by Pattern (Num +), painted after", figures["select_pattern"], 30, "ms", "<= 30 ms");
    report("heap per listed entry", figures["bytes_per_entry"], 383, "B ", "<= 383 B");
    std::vector<double> peak;
    for (std::size_t i = 0; i < figures["hwm_first_kb"].size(); ++i)
        peak.push_back(figures["hwm_refresh_kb"][i] / figures["hwm_first_kb"][i]);
    report("peak after five refreshes / first listing", peak, 1.10, "x ", "<= 1.10x");
    // The peak above holds the old and the new list at once, as a refresh that keeps the old
    // list on screen must; what stays once each refresh has settled:
    std::vector<double> settled;
    for (std::size_t i = 0; i < figures["rss_first_kb"].size(); ++i)
        settled.push_back(figures["rss_refresh_kb"][i] / figures["rss_first_kb"][i]);
    report("resident after five refreshes / first", settled, 1.10, "x ", "<= 1.10x");
    auto medianOf = [&](const char* key) {
        std::vector<double> v = figures[key];
        std::sort(v.begin(), v.end());
        return v[v.size() / 2] / 1024;
    };
    std::printf("  (medians: peak %.0f MiB after the first listing, %.0f MiB after five refreshes; resident %.0f MiB, "
                "%.0f MiB)\n", medianOf("hwm_first_kb"), medianOf("hwm_refresh_kb"), medianOf("rss_first_kb"),
                medianOf("rss_refresh_kb"));
    // Each run listed the whole folder: its files, its folders and the entry that leads up (and
    // the drive entries the window's settings add behind them).
    bool whole = true;
    for (double n : figures["entries"])
        whole &= int(n) >= count + count / 100 + 1 && int(n) <= count + count / 100 + 1 + 64;
    bool selected = true;
    for (double ok : figures["select_pattern_ok"])
        selected &= ok == 1;
    BenchCheck(selected, "Select by Pattern marks every entry the pattern names, and the list is painted with them");
    bool sorted = true;
    for (double ok : figures["first_sort_ok"])
        sorted &= ok == 1;
    BenchCheck(sorted, "the first sort change puts every file in size order, and the list is painted so");
    if (!BenchCheck(whole, "the window lists every entry of the folder"))
        for (double n : figures["entries"])
            std::printf("  the window listed %.0f entries, the folder holds %d and the entry that leads up\n", n,
                        count + count / 100);
    return BenchEnd();
}
