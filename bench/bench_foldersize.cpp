// Folder sizes.  A tree of 200,000 files in 10,000 folders: 1,000 sibling folders, each with 20
// files and 9 subfolders of 20 files.
//  1. The size of the whole tree, warm, against `du -s` on it in the same run (median of
//     rounds).  Target: <= 0.5x du's time.
//  2. The sizes of the 1,000 siblings computed in a pane that shows them: they must appear one
//     after another while the calculation runs (the first within the first quarter of the
//     calculation, paints in between showing some), and a Down key pressed every few
//     milliseconds meanwhile must be painted within 20 ms (the slowest one counts).
#include "BenchPane.h"
#include "BenchReport.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "panels/CalcFolderSize.h"
#include "panels/Favorites.h"
#include "panels/View.h"
#include "settings/Setting.h"
#include "shell/Common.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const int kSiblings = BenchSize(1000, 40);
constexpr int kSubfolders = 9;
constexpr int kFilesPerFolder = 20;
const int kRounds = BenchSize(5, 1);

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void makeFiles(const QByteArray& dir, int seed)
{
    ::mkdir(dir.constData(), 0755);
    for (int i = 0; i < kFilesPerFolder; ++i) {
        const QByteArray name = dir + "/file " + QByteArray::number(i) + ".dat";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            continue;
        // Sizes from 0 to a few KiB, so that the totals differ.
        const int size = (seed * 7 + i * 131) % 5000;
        if (size > 0 && ::ftruncate(fd, size) != 0)
            std::perror("ftruncate");
        ::close(fd);
    }
}

void makeTree(const QString& root)
{
    const QByteArray r = QFile::encodeName(root);
    ::mkdir(r.constData(), 0755);
    for (int s = 0; s < kSiblings; ++s) {
        const QByteArray sib = r + "/sibling " + QByteArray::number(s);
        makeFiles(sib, s);
        for (int k = 0; k < kSubfolders; ++k)
            makeFiles(sib + "/part " + QByteArray::number(k), s + k);
    }
}

// du -s's time (ms) and its apparent size (-b).
double timeDu(const QString& root, quint64* bytes)
{
    QProcess p;
    const double t0 = nowMs();
    p.start(QStringLiteral("du"), {QStringLiteral("-sb"), QStringLiteral("--apparent-size"), root});
    p.waitForFinished(120000);
    const double ms = nowMs() - t0;
    if (bytes)
        *bytes = p.readAllStandardOutput().split('\t').value(0).toULongLong();
    return ms;
}

// The time of one calculation of the whole tree on the calculator's threads, to its result.
double timeCalc(const QString& root, quint64* bytes)
{
    TKRCalcFolderSize calc;
    bool done = false;
    calc.OnFolderSize = [&](TKRCalcFolderSize*, const TKRFolderSize& r) {
        *bytes = r.Bytes;
        done = true;
    };
    calc.FFolders = {root};
    const double t0 = nowMs();
    calc.Start();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return nowMs() - t0;
}

// Notes each paint of the list, after it was done.
class PaintWatch : public QObject {
public:
    std::function<void()> painted;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::Paint)
            return false;
        watched->event(e);
        if (painted)
            painted();
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir base;
    const QString root = base.path() + QStringLiteral("/tree");
    makeTree(root);

    // 1. The whole tree, warm: one walk of each first.
    quint64 duBytes = 0, calcBytes = 0;
    timeDu(root, nullptr);
    timeCalc(root, &calcBytes);
    std::vector<double> duMs, calcMs;
    for (int r = 0; r < kRounds; ++r) {
        duMs.push_back(timeDu(root, &duBytes));
        calcMs.push_back(timeCalc(root, &calcBytes));
    }
    const double ratio = median(calcMs) / median(duMs);
    std::printf("tree_files %d tree_folders %d threads %d\n", kSiblings * (kSubfolders + 1) * kFilesPerFolder,
                kSiblings * (kSubfolders + 1), std::clamp(int(std::thread::hardware_concurrency()), 2, 8));
    std::printf("du_ms %.1f calc_ms %.1f ratio %.3f (target <= 0.5) %s\n", median(duMs), median(calcMs), ratio,
                Verdict(ratio <= 0.5));
    std::printf("bytes du %llu calc %llu %s\n", (unsigned long long)duBytes, (unsigned long long)calcBytes,
                duBytes == calcBytes ? "equal" : "DIFFERENT");
    BenchCheck(duBytes == calcBytes && calcBytes > 0, "the tree's size is du's");

    // 2. The 1,000 siblings in a pane, with Down keys pressed while their sizes arrive.
    RegisterFolderFavorites();
    TKorvandelSetting settings(base.path());
    GlobalSetting = &settings;
    TKorvandelView view(nullptr);
    view.resize(800, 600);
    view.show();
    if (!BenchCheck(BenchGoToFolder(view, root), "the pane enters the tree"))
        return BenchEnd();
    TKRCustomFileListView* list = view.FListView;
    list->SetSortType(qfstSize);
    list->SetSortDescend(true);
    list->SetItemIndex(0);
    view.grab();
    PaintWatch watch;
    list->installEventFilter(&watch);

    TKRFileList* files = list->FileList();
    auto sized = [&] {
        int n = 0;
        for (int i = 0; i < files->Count(); ++i)
            n += files->Items(i)->FolderSizeDone ? 1 : 0;
        return n;
    };
    std::vector<int> shownAt; // sizes shown at each paint
    double firstShown = -1;   // when a paint first showed a size
    bool keyPending = false;
    int keyIndex = -1;
    double keyAt = 0;
    std::vector<double> keyMs;
    watch.painted = [&] {
        shownAt.push_back(sized());
        if (firstShown < 0 && shownAt.back() > 0)
            firstShown = nowMs();
        if (keyPending && list->ItemIndex() == keyIndex) {
            keyPending = false;
            keyMs.push_back(nowMs() - keyAt);
        }
    };
    // A Down key every 4 ms while the sizes arrive; the next waits for the last to be painted.
    QTimer keys;
    keys.setInterval(4);
    QObject::connect(&keys, &QTimer::timeout, [&] {
        if (keyPending)
            return;
        if (list->ItemIndex() + 1 >= files->Count())
            list->SetItemIndex(0);
        keyIndex = list->ItemIndex() + 1;
        keyPending = true;
        keyAt = nowMs();
        QCoreApplication::postEvent(list, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
        QCoreApplication::postEvent(list, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier));
    });
    QTimer tick;
    tick.start(1);
    // Three rounds, the sizes read afresh each time (a re-list forgets them).
    double totalMs = 0;
    int partialPaints = 0, lastSized = 0;
    double worstFirstShare = 0; // the first size's time as a share of its round's
    for (int round = 0; round < 3; ++round) {
        if (round > 0) {
            BenchGoToFolder(view, base.path());
            BenchGoToFolder(view, root);
            list->SetItemIndex(0);
        }
        shownAt.clear();
        firstShown = -1;
        for (int i = 0; i < files->Count(); ++i)
            if (files->Items(i)->Kind == fkFolder && files->Items(i)->GetFileName() != QLatin1String(".."))
                list->Select(i, true);
        const double t0 = nowMs();
        if (!BenchCheck(view.CalculateSelectedFolderSizes(), "the size calculation starts"))
            return BenchEnd();
        keys.start();
        while (view.FFolderSizeCalc->FRunning && nowMs() - t0 < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const double roundMs = nowMs() - t0;
        totalMs += roundMs;
        worstFirstShare = std::max(worstFirstShare, firstShown < 0 ? 1.0 : (firstShown - t0) / roundMs);
        keys.stop();
        keyPending = false;
        QCoreApplication::processEvents();
        lastSized = sized();
        // Progressive: paints that showed some but not all of the sizes.
        int partial = 0;
        for (int n : shownAt)
            partial += n > 0 && n < kSiblings ? 1 : 0;
        partialPaints = round == 0 ? partial : std::min(partialPaints, partial);
    }
    const double worstKey = keyMs.empty() ? 1e9 : *std::max_element(keyMs.begin(), keyMs.end());
    // Progressive: in every round the first size is painted within the first quarter of the
    // round, and paints between showed some but not all of the sizes.
    const bool progressive = worstFirstShare <= 0.25 && partialPaints >= 3 && lastSized == kSiblings;
    std::printf("siblings %d sized %d in %.1f ms a round; first size painted at %.0f%% of its round at the latest; "
                "paints with some sizes shown %d (fewest of 3 rounds)\n",
                kSiblings, lastSized, totalMs / 3, worstFirstShare * 100, partialPaints);
    std::printf("sizes appear progressively (first within 25%% of the round, >= 3 partial paints) %s\n", Verdict(progressive));
    std::printf("keys %zu median_key_ms %.2f worst_key_ms %.2f (target <= 20) %s\n", keyMs.size(),
                keyMs.empty() ? 0.0 : median(keyMs), worstKey, Verdict(!keyMs.empty() && worstKey <= 20));
    BenchCheck(lastSized == kSiblings, "every sibling folder got its size");
    list->removeEventFilter(&watch);
    GlobalSetting = nullptr;
    return BenchEnd();
}
