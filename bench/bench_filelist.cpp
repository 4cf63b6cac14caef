// Refill and sort of a file list of 100,000 entries, against a plain std::sort of the same names
// with QString's case-insensitive compare measured in the same run.  Target: the natural-order
// refill and sort within 3x the reference.
#include "BenchReport.h"
#include "controls/KRFileList.h"

#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

namespace {

// Builds one repeatable set of pseudo-random entries, times a sort of their names in a plain
// QStringList as the yardstick, then times refills and sort-type switches on a single TKRFileList.
// That list is shared by all the measurements, so the sort type and logical-sort setting left by
// one step are the starting state of the next, and the order of the steps in main matters. The
// entries are made once, outside every timed section.
const int kEntries = BenchSize(100000, 3000);
const int kRounds = BenchSize(7, 1);

struct Source {
    QString name;
    quint64 size;
    FILETIME64 time;
};

// Names as folders hold them: digit runs of several widths, mixed case, a few extensions.
std::vector<Source> MakeEntries()
{
    static const char* const stems[] = {"IMG_", "report ", "Track", "scan-", "photo", "Backup_", "log.", "Chapter ",
                                        "DSC", "invoice-", "setup", "Notes"};
    static const char* const exts[] = {"jpg", "JPG", "txt", "pdf", "tar.gz", "mp3", "", "cpp", "h", "LOG"};
    // The fixed seed makes every run of the program draw the same entries. Each draw advances the
    // one generator, so adding or removing a draw in the loop changes all the entries after it.
    std::mt19937_64 rng(12345);
    std::vector<Source> out;
    out.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        QString name = QString::fromLatin1(stems[rng() % std::size(stems)]);
        if (rng() % 3 == 0)
            name = name.toUpper();
        name += QString::number(rng() % 100000);
        if (rng() % 4 == 0)
            name += QStringLiteral(" (%1)").arg(rng() % 20);
        if (rng() % 5 == 0)
            name += QStringLiteral("_v") + QString::number(rng() % 300);
        const char* ext = exts[rng() % std::size(exts)];
        // The empty string among the extensions yields a name without a trailing dot.
        if (*ext)
            name += u'.' + QString::fromLatin1(ext);
        // Sizes stay below 2^36 bytes (64 GiB); times start at Unix second 1.6e9 and spread over
        // 100,000,000 seconds, a little over three years.
        out.push_back({name, rng() % (quint64(1) << 36), UnixToFileTime(qint64(1.6e9) + qint64(rng() % 100000000))});
    }
    return out;
}

// The fastest of kRounds runs, in milliseconds.
double Best(const std::function<void()>& prepare, const std::function<void()>& run)
{
    // Higher than any real timing, so the first round always replaces it.
    double best = 1e300;
    for (int r = 0; r < kRounds; ++r) {
        // Runs before the timer starts, so resetting the state costs the measurement nothing.
        prepare();
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

void Refill(TKRFileList& list, const std::vector<Source>& entries)
{
    // Lives until the function returns, so Clear and every AddFile fall within its scope, and its
    // destructor still counts towards the caller's timing.
    TKRFileListUpdate update(list);
    list.Clear();
    for (const Source& e : entries)
        list.AddFile(e.name, FILE_ATTRIBUTE_ARCHIVE, e.size, e.time);
}

} // namespace

int main()
{
    const std::vector<Source> entries = MakeEntries();
    QStringList names;
    for (const Source& e : entries)
        names << e.name;

    QStringList work;
    // Each round must start from the unsorted names. The assignment only shares the data, so
    // detach makes the deep copy here; otherwise work.begin() would make it inside the timed sort.
    const double reference = Best([&] { work = names; work.detach(); },
                                  [&] {
                                      std::sort(work.begin(), work.end(), [](const QString& a, const QString& b) {
                                          return a.compare(b, Qt::CaseInsensitive) < 0;
                                      });
                                  });

    TKRFileList list;
    int changes = 0;
    list.OnChange = [&](TKRFileList*) { ++changes; };

    list.SetSortType(qfstNone);
    list.SetFolderSortType(qfstNone);
    const double refillOnly = Best([] {}, [&] { Refill(list, entries); });

    list.SetSortType(qfstName);
    const double refillName = Best([] {}, [&] { Refill(list, entries); });
    // Earlier refills have already raised the counter, so the check compares the difference across
    // one more refill.
    const int changesBefore = changes;
    Refill(list, entries);
    const bool reportedOnce = changes == changesBefore + 1;

    // A sort alone: switching the sort type re-sorts the filled list.
    const double sortName = Best([&] { list.SetSortType(qfstType); }, [&] { list.SetSortType(qfstName); });
    // Going back to name order first makes every timed call a real switch from the same starting
    // order; without it, later rounds would set the type already in force.
    const double sortSize = Best([&] { list.SetSortType(qfstName); }, [&] { list.SetSortType(qfstSize); });
    const double sortTime = Best([&] { list.SetSortType(qfstName); }, [&] { list.SetSortType(qfstTime); });
    list.SetUseLogicalSort(false);
    const double sortPlain = Best([&] { list.SetSortType(qfstType); }, [&] { list.SetSortType(qfstName); });

    // The order really is by size after the size sort.
    list.SetSortType(qfstSize);
    // A list of zero or one entries would pass this loop untested, which is why the final check
    // also compares the count.
    bool sizeOrdered = true;
    for (int i = 1; i < list.Count(); ++i)
        sizeOrdered &= list.GetItems(i - 1)->Size <= list.GetItems(i)->Size;

    std::printf("entries                                   %d\n", kEntries);
    std::printf("reference: std::sort, QString CaseInsensitive  %8.2f ms\n", reference);
    std::printf("refill, no sort                           %8.2f ms\n", refillOnly);
    // The ratio is taken on the whole refill, not the sort alone: 100 ms against a 40 ms reference
    // gives 2.50x and meets the target.
    std::printf("refill + sort by name (natural)           %8.2f ms  (%.2fx reference, target <= 3x): %s\n", refillName,
                refillName / reference, Verdict(refillName / reference <= 3));
    std::printf("sort by name (natural)                    %8.2f ms  (%.2fx reference)\n", sortName, sortName / reference);
    std::printf("sort by name (case-insensitive)           %8.2f ms  (%.2fx reference)\n", sortPlain,
                sortPlain / reference);
    std::printf("sort by size                              %8.2f ms  (%.2fx reference)\n", sortSize, sortSize / reference);
    std::printf("sort by time                              %8.2f ms  (%.2fx reference)\n", sortTime, sortTime / reference);
    BenchCheck(reportedOnce, "one change report per refill");
    BenchCheck(sizeOrdered && list.Count() == kEntries, "every entry listed, in size order after the size sort");
    return BenchEnd();
}
