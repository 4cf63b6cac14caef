// The file list control with 100,000 entries, against references measured in the same run:
//   1. painting one screen of 100,000 entries against one screen of 1,000 (target <= 1.2x);
//   2. refilling the control and painting its first screen against refilling and sorting the
//      plain TKRFileList (target < 2x);
//   3. scrolling page by page through 100,000 entries in details style: the slowest repaint
//      against one 60 Hz frame (16.7 ms).
#include "BenchReport.h"
#include "controls/KRFileListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <time.h>

namespace {

const int kRounds = BenchSize(5, 1);
const int kPaintRounds = BenchSize(40, 2); // paints are short: more rounds keep the best clear of noise

struct Source {
    QString name;
    DWORD attrs;
    quint64 size;
    FILETIME64 time;
};

std::vector<Source> MakeEntries(int n)
{
    static const char* const stems[] = {"IMG_", "report ", "Track", "scan-", "photo", "Backup_", "Chapter ", "DSC",
                                        "invoice-", "setup", "Notes"};
    static const char* const exts[] = {"jpg", "txt", "pdf", "tar.gz", "mp3", "", "cpp", "h", "png", "LOG"};
    std::mt19937_64 rng(777);
    std::vector<Source> out;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        QString name = QString::fromLatin1(stems[rng() % std::size(stems)]) + QString::number(rng() % 1000000);
        const bool folder = i < n / 20;
        const char* ext = exts[rng() % std::size(exts)];
        if (!folder && *ext)
            name += u'.' + QString::fromLatin1(ext);
        out.push_back({name, folder ? DWORD(FILE_ATTRIBUTE_DIRECTORY) : 0u, folder ? 0 : rng() % (quint64(1) << 34),
                       UnixToFileTime(qint64(1.6e9) + qint64(rng() % 100000000))});
    }
    return out;
}

void Refill(TKRFileList& l, const std::vector<Source>& src)
{
    TKRFileListUpdate u(l);
    l.Clear();
    for (const Source& s : src)
        l.AddFile(s.name, s.attrs, s.size, s.time);
}

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// CPU time of this thread in milliseconds: a repaint's own cost, without the time the
// scheduler gave to other processes on a shared machine.
double ThreadMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double Best(const std::function<void()>& prepare, const std::function<void()>& run, int rounds = kRounds)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        prepare();
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, Ms(t));
        if (std::getenv("KORV_BENCH_TRACE"))
            std::printf("  round %d: %.1f ms\n", r, Ms(t));
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const auto big = MakeEntries(BenchSize(100000, 5000));
    const auto small = MakeEntries(BenchSize(1000, 200));
    TKRFileListView view;
    view.SetBorderStyle(bsNone);
    view.resize(800, 1000);
    view.show();
    QPixmap screen(view.size());
    auto paint = [&] { view.render(&screen); };

    std::printf("file list control, %d entries, %dx%d client\n", int(big.size()), view.ClientWidth(), view.ClientHeight());
    for (TKRListStyle style : {qlsAuto, qlsDetails}) {
        view.SetListStyle(style);
        // The same kind of entries on screen in both lists: the middle of the file block.
        Refill(*view.FileList(), small);
        view.SetItemIndex(int(small.size()) / 2);
        paint();
        const double s = Best([] {}, paint, kPaintRounds);
        Refill(*view.FileList(), big);
        view.SetItemIndex(int(big.size()) / 2);
        paint();
        const double b = Best([] {}, paint, kPaintRounds);
        BenchCheck(view.FileList()->Count() == int(big.size()) && view.ItemIndex() == int(big.size()) / 2,
                   "the control holds every entry and the focus set");
        std::printf("paint one screen (%s): %d entries %.2f ms, %d entries %.2f ms, ratio %.2f (target <= 1.20): %s\n",
                    style == qlsAuto ? "auto" : "details", int(small.size()), s, int(big.size()), b, b / s,
                    Verdict(b / s <= 1.20));
    }

    view.SetListStyle(qlsDetails);
    TKRFileList plain;
    // Both refills start from the small list, so that neither times the freeing of the big one,
    // and both run on memory that earlier refills of the big one left, as the control's does:
    // a first fill on fresh pages takes half the time of the ones that come after it.
    Refill(plain, big);
    const double ref = Best([&] { Refill(plain, small); }, [&] { Refill(plain, big); });
    const double full = Best([&] { Refill(*view.FileList(), small); paint(); },
                             [&] { Refill(*view.FileList(), big); paint(); });
    BenchCheck(plain.Count() == int(big.size()) && view.FileList()->Count() == int(big.size()),
               "both lists refilled with every entry");
    std::printf("refill and sort plain TKRFileList %.1f ms; refill control and paint first screen %.1f ms, ratio %.2f (target < 2.00): %s\n",
                ref, full, full / ref, Verdict(full / ref < 2.0));

    Refill(*view.FileList(), big);
    view.SetItemIndex(0);
    paint();
    std::vector<double> times, cpu;
    const int pages = view.FileList()->Count() / std::max(1, view.RowCount());
    for (int p = 0; p < pages; ++p) {
        QElapsedTimer t;
        const double c0 = ThreadMs();
        t.start();
        WORD key = VK_NEXT;
        view.KeyDown(key, 0);
        paint();
        times.push_back(Ms(t));
        cpu.push_back(ThreadMs() - c0);
        if (std::getenv("KORV_BENCH_TRACE") && cpu.back() > 6)
            std::printf("  page %d: %.2f ms of CPU\n", p, cpu.back());
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("page down through details: %d pages, focus ended at %d of %d\n", int(times.size()), view.ItemIndex(),
                view.FileList()->Count());
    std::printf("  wall time per repaint: median %.2f ms, 99th percentile %.2f ms, slowest %.2f ms\n",
                times[times.size() / 2], times[times.size() * 99 / 100], times.back());
    BenchCheck(view.ItemIndex() >= view.FileList()->Count() - view.RowCount(), "paging down reaches the end of the list");
    std::printf("  thread CPU per repaint: median %.2f ms, slowest %.2f ms (target < 16.7 ms): %s\n", cpu[cpu.size() / 2],
                cpu.back(), Verdict(cpu.back() < 16.7));
    return BenchEnd();
}
