// The folder-tree window (F10) over big files: a tree cache of 2,000,000 folders (about 52 MB)
// and an exclusion list (treeexcludes.ini) of 200,000 lines.  For each: the time from asking for
// the window to its first frame, and the slowest answer to a key while it loads (keys are posted
// from another thread every 10 ms, so a main thread that waits shows as a late answer); for the
// cache also the time until the tree is in, the peak memory of reading it and of writing it
// again, in bytes a folder.
// Targets: the first frame within 100 ms; every key answered within 100 ms; reading at most 100
// bytes a folder (the tree kept included); writing at most 10 bytes a folder beyond the tree.
// A quick run (KORV_BENCH_QUICK=1) takes 20,000 folders and 20,000 lines, judges no time and
// checks what was read: every folder, the exclusions each once, the written file read back.
#include "controls/KRFolderTreeView.h"
#include "controls/KRTreeItems.h"
#include "platform/Paths.h"
#include "panels/formFolderTree.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "shell/KRShellUtils.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

bool Quick()
{
    const char* q = std::getenv("KORV_BENCH_QUICK");
    return q && *q && std::strcmp(q, "0") != 0;
}

int failedChecks = 0;
int missedTargets = 0;

const char* Verdict(bool met)
{
    if (Quick())
        return "not judged (quick run)";
    if (!met)
        ++missedTargets;
    return met ? "met" : "NOT MET";
}

void Check(bool ok, const char* what)
{
    if (!ok) {
        ++failedChecks;
        std::printf("CHECK FAILED: %s\n", what);
        std::fflush(stdout);
    }
}

// The process's resident memory now, and at its peak since the last ResetPeak, in bytes.
long long StatusBytes(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0)
            return std::atoll(line.c_str() + n + 1) * 1024;
    return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

qint64 Now()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A key posted from another thread, stamped with the time it was posted.
struct TStampedKey : QKeyEvent {
    explicit TStampedKey(qint64 sent) : QKeyEvent(QEvent::KeyPress, Qt::Key_F24, Qt::NoModifier), Sent(sent) {}
    qint64 Sent;
};

// Watches the window: its first frame and how late each stamped key arrives.
class TWatch : public QObject {
public:
    QWidget* Window = nullptr;
    qint64 Start = 0, FirstFrame = 0;
    qint64 WorstKey = 0;
    int Keys = 0;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && !FirstFrame && o->isWidgetType() && static_cast<QWidget*>(o)->window() == Window)
            FirstFrame = Now();
        if (e->type() == QEvent::KeyPress)
            if (auto* k = dynamic_cast<TStampedKey*>(e)) {
                WorstKey = std::max(WorstKey, Now() - k->Sent);
                ++Keys;
                return true;
            }
        return false;
    }
};

struct TOpened {
    double FirstFrameMs = 0, WorstKeyMs = 0, LoadedMs = 0;
    int Keys = 0;
    int Count = 0;
    long long PeakBytes = 0;
    QStringList Excludes;
};

// Opens the window at root as F10 does and closes it once the tree is in.
TOpened OpenWindow(const QString& root, const QString& dataDir)
{
    TOpened r;
    TWatch watch;
    qApp->installEventFilter(&watch);
    QKeyEvent first(QEvent::KeyPress, Qt::Key_F24, Qt::NoModifier); // the keyboard device is made here, not on the poster
    // The keys go to an object of the main thread from before the window is made, as F10's time
    // begins with making the window.
    QObject sink;
    std::atomic<bool> posting{true};
    std::thread keys([&] {
        while (posting) {
            QCoreApplication::postEvent(&sink, new TStampedKey(Now()));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    watch.Start = Now();
    TfFolderTree window;
    window.TreeView->TreeDataDir = dataDir;
    watch.Window = &window;
    qint64 loaded = 0;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (!loaded && window.isVisible() && window.TreeView->Items->Root && !window.TreeView->Scanning()) {
            loaded = Now();
            r.Count = window.TreeView->Items->Count;
            r.PeakBytes = StatusBytes("VmHWM:");
        }
        // Closed once the tree is in and the window painted.
        if (loaded && watch.FirstFrame) {
            poll.stop();
            window.reject();
        }
    });
    poll.start();
    // The memory of the reading, not of making the window.
    const long long before = StatusBytes("VmRSS:");
    ResetPeak();
    window.Execute(root);
    posting = false;
    keys.join();
    QCoreApplication::processEvents(); // the last keys
    qApp->removeEventFilter(&watch);
    r.FirstFrameMs = (watch.FirstFrame - watch.Start) / 1000.0;
    r.LoadedMs = (loaded - watch.Start) / 1000.0;
    r.WorstKeyMs = watch.WorstKey / 1000.0;
    r.Keys = watch.Keys;
    r.PeakBytes -= before;
    r.Excludes = window.TreeView->ExcludeList;
    return r;
}

// A cache of 1 + a + a*b + a*b*c folders, written line by line as the program writes it (sorted,
// the two first levels open).
int WriteCache(const QString& file, const QString& root, int a, int b, int c)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    QByteArray chunk;
    auto line = [&](bool open, int level, const QString& name) {
        const QString text = QStringLiteral("%1%2%3\r\n").arg(open ? 1 : 0).arg(level, 2).arg(name);
        chunk.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    };
    int count = 1;
    line(true, 0, root);
    for (int i = 0; i < a; ++i) {
        line(true, 1, QStringLiteral("Projects %1").arg(i, 3, 10, QChar(u'0')));
        ++count;
        for (int j = 0; j < b; ++j) {
            line(true, 2, QStringLiteral("module %1").arg(j, 3, 10, QChar(u'0')));
            ++count;
            for (int k = 0; k < c; ++k) {
                line(false, 3, QStringLiteral("item %1").arg(k, 3, 10, QChar(u'0')));
                ++count;
            }
        }
    }
    f.write(chunk);
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TKorvandelSetting setting(dir.path());
    setting.TreeMainWndSize = false;
    GlobalSetting = &setting;
    const QString dataDir = dir.path() + QStringLiteral("/treedata");
    const QString root = quaneShell::RootPath(dir.path());
    const QString cache = GetTreeCacheFileName(root, dataDir, false);
    Check(!cache.isEmpty(), "the drive of the temporary folder has a cache file name");
    QDir().mkpath(dataDir);

    // 100 x 100 x 200 folders (2,010,101), quick 10 x 10 x 200 (20,111).
    const int a = Quick() ? 10 : 100, b = a, c = 200;
    const int folders = WriteCache(cache, root, a, b, c);
    const double mb = QFileInfo(cache).size() / 1e6;
    const TOpened big = OpenWindow(root, dataDir);
    Check(big.Count == folders, "every folder of the cache is read");
    Check(big.Keys > 0, "keys arrived");
    const double perFolder = double(big.PeakBytes) / folders;
    std::printf("F10 with a cache of %d folders (%.1f MB): tree in after %.0f ms, reading peaks at %.1f bytes a folder  target <= 100: %s\n",
                folders, mb, big.LoadedMs, perFolder, Verdict(perFolder <= 100));
    std::printf("F10 with a cache of %d folders: first frame %.1f ms  target <= 100 ms: %s\n", folders, big.FirstFrameMs,
                Verdict(big.FirstFrameMs <= 100));
    std::printf("F10 with a cache of %d folders: slowest key while loading %.1f ms (%d keys)  target <= 100 ms: %s\n", folders,
                big.WorstKeyMs, big.Keys, Verdict(big.WorstKeyMs <= 100));

    // Writing it back: the tree in memory, the file streamed.
    {
        TKRTreeItems items;
        Check(items.LoadFromFile(cache) && items.Count == folders, "the cache reads back whole");
        const QString copy = dir.path() + QStringLiteral("/copy.qcd");
        const long long before = StatusBytes("VmRSS:");
        ResetPeak();
        QElapsedTimer t;
        t.start();
        Check(items.SaveToFile(copy), "the cache is written");
        const double ms = t.nsecsElapsed() / 1e6;
        const double extra = double(StatusBytes("VmHWM:") - before) / folders;
        TKRTreeItems back;
        Check(back.LoadFromFile(copy) && back.Count == folders, "the written cache reads back whole");
        Check(QFile(copy).size() == QFile(cache).size(), "the written cache is the file read");
        std::printf("writing the cache of %d folders: %.0f ms, %.1f bytes a folder beyond the tree  target <= 10: %s\n", folders, ms,
                    extra, Verdict(extra <= 10));
    }

    // A patch after a delete in a pane: the main thread only asks for it.
    {
        TKRTreeListManager m;
        m.TreeDataDir = dataDir;
        const QString gone = platform::JoinPath(root, QStringLiteral("Projects 000"));
        m.Paths.push_back({gone, {}});
        QElapsedTimer t;
        t.start();
        m.Delete();
        const double asked = t.nsecsElapsed() / 1e6;
        TKRTreeListManager::WaitForPatches();
        const double saved = t.nsecsElapsed() / 1e6;
        TKRTreeItems items;
        Check(items.LoadFromFile(cache) && !items.FindPath(gone) && items.Count == folders - (1 + b + b * c),
              "the patched cache lacks the deleted folder and its subtree");
        std::printf("patching the cache of %d folders after a delete: main thread %.1f ms, saved after %.0f ms  target <= 100 ms: %s\n",
                    folders, asked, saved, Verdict(asked <= 100));
    }

    // An exclusion list of 200,000 lines (quick: 20,000), every tenth one twice, over a small cache.
    const int lines = Quick() ? 20000 : 200000;
    {
        QFile f(dir.path() + QStringLiteral("/treeexcludes.ini"));
        Check(f.open(QIODevice::WriteOnly), "the exclusion list is written");
        std::string text;
        for (int i = 0; i < lines; ++i) {
            const std::string l = "/srv/excluded/folder " + std::to_string(i) + "\n";
            text += l;
            if (i % 10 == 0)
                text += l;
        }
        f.write(text.data(), qint64(text.size()));
    }
    WriteCache(cache, root, 10, 10, 10);
    const TOpened excl = OpenWindow(root, dataDir);
    Check(excl.Excludes.size() == lines, "each exclusion is read once");
    Check(std::is_sorted(excl.Excludes.begin(), excl.Excludes.end()), "the exclusions are sorted");
    std::printf("F10 with an exclusion list of %d lines: first frame %.1f ms, tree in after %.0f ms  target <= 100 ms: %s\n", lines,
                excl.FirstFrameMs, excl.LoadedMs, Verdict(excl.FirstFrameMs <= 100));
    std::printf("F10 with an exclusion list of %d lines: slowest key while loading %.1f ms (%d keys)  target <= 100 ms: %s\n", lines,
                excl.WorstKeyMs, excl.Keys, Verdict(excl.WorstKeyMs <= 100));
    GlobalSetting = nullptr;

    if (failedChecks)
        std::printf("benchmark FAILED: %d check(s) of its results failed\n", failedChecks);
    else if (Quick())
        std::printf("quick run: results checked, times not judged\n");
    else
        std::printf("%s\n", missedTargets ? "targets NOT MET" : "all targets met");
    return failedChecks ? 1 : 0;
}
