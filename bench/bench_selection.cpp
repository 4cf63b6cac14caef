// The selection, sort, find and list-style commands on a pane showing a folder of 100,000
// files, read as the program reads it.  Each is timed with the repaint that shows its result,
// and set beside a floor measured in the same run: one pass over the entries that builds every
// name and searches it.  Target: every command answers within 30 ms.
#include "BenchReport.h"
#include "controls/KRFileListView.h"
#include "main/SelectionCommands.h"
#include "panels/View.h"

#include "BenchFolder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

// Both sizes divide evenly by 8 (12,500 and 250), which the *.jpg check in main relies on when it
// expects exactly kEntries / 8 marked files. A new size has to keep that.
const int kEntries = BenchSize(100000, 2000);
// Not const, because the second command-line argument replaces it.
int g_rounds = BenchSize(7, 1);
constexpr double kTargetMs = 30.0;

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

struct Figure {
    double median, slowest;
};

// Runs prepare and run once per round with only run inside the clock, so prepare can restore the
// starting state at no cost to the figure. The median is the sorted sample at size / 2: index 3 of
// 7 rounds, or the upper of the two middle samples when the count is even. At least one round is
// needed, as an empty vector has no back().
Figure Time(const std::function<void()>& prepare, const std::function<void()>& run)
{
    std::vector<double> t;
    for (int r = 0; r < g_rounds; ++r) {
        prepare();
        QElapsedTimer e;
        e.start();
        run();
        t.push_back(Ms(e));
    }
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t.back()};
}

const char* g_only = nullptr; // a text the commands timed must hold (for profiling one of them)

// The match is case-sensitive and may fall anywhere in the line; with no text given, every command
// is wanted.
bool Wanted(const char* what) { return !g_only || std::strstr(what, g_only); }

// The verdict rests on the median alone; the slowest round is only printed. floorMs is a divisor
// and must not be zero.
void Report(const char* what, const Figure& f, double floorMs)
{
    std::printf("  %-44s median %6.2f ms, slowest %6.2f ms, %5.1fx the floor: %s\n", what, f.median, f.slowest,
                f.median / floorMs, Verdict(f.median <= kTargetMs));
}

// A command that is filtered out runs neither prepare nor run, so a later one can't count on the
// state an earlier one leaves behind. Each prepare therefore sets up what its own command needs.
void Measure(const char* what, const std::function<void()>& prepare, const std::function<void()>& run, double floorMs)
{
    if (Wanted(what))
        Report(what, Time(prepare, run), floorMs);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // bench_selection [TEXT [ROUNDS]]: only the commands whose line holds TEXT, as many rounds.
    if (argc > 1)
        g_only = argv[1];
    // atoi gives 0 for text that is no number; the lower bound of 1 keeps Time from ending up
    // without samples.
    if (argc > 2)
        g_rounds = std::max(1, std::atoi(argv[2]));
    const QString dir = QDir::tempPath() + QStringLiteral("/korv-bench-selection");
    // Clears what an interrupted run may have left, since the checks below expect exact counts.
    QDir(dir).removeRecursively();
    MakeBenchFolder(dir, kEntries);
    TKorvandelView pane(nullptr);
    pane.resize(800, 1000);
    pane.Initialize();
    pane.show();
    pane.GoToFolder(dir);
    QElapsedTimer reading;
    reading.start();
    // The count is tested as well as IsReading, so the loop doesn't end merely because no reading
    // is reported yet. It gives up after 120 s.
    while ((pane.IsReading() || pane.FListView->FileList()->Count() < kEntries) && reading.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    TKRCustomFileListView* l = pane.FListView;
    l->SetSortType(qfstName);
    QPixmap screen(l->size());
    // render draws at once into the pixmap, so the repaint falls inside the timed call instead of
    // waiting for a paint event.
    auto paint = [&] { l->render(&screen); };
    const TKRFileList* list = l->FileList();
    l->SetItemIndex(list->Count() / 2);
    paint();
    // The floor: one pass that builds every name and looks for a text in it.
    int hits = 0;
    // The matches are added up over all rounds and checked at the end, so the pass has a result
    // that is used.
    const Figure floor = Time([] {}, [&] {
        for (int k = 0; k < list->Count(); ++k)
            hits += list->GetItems(k)->GetFileName().contains(QLatin1String("zzq"), Qt::CaseInsensitive);
    });
    std::printf("selection, sort, find and list style on %d entries, %dx%d client (target %.0f ms each)\n",
                list->Count(), l->ClientWidth(), l->ClientHeight(), kTargetMs);
    std::printf("  floor: a pass building and searching every name: median %.2f ms\n", floor.median);
    // Keeps the ratio in Report finite if the floor measures as zero.
    const double f = std::max(floor.median, 0.01);

    auto none = [&] { l->ClearSelection(); };
    // Odd indexes get 1 and even ones -1; of 100,000 entries that makes the 50,000 names in the
    // restore commands below.
    auto half = [&] {
        l->ClearSelection();
        l->SetSelectionWhere([](const TKRFileItem& it) { return it.Index % 2 ? 1 : -1; });
    };
    auto files = [&] {
        l->ClearSelection();
        l->SelectAll(false);
    };
    // Searches from the middle of the list to its end for a file with this extension; if there is
    // none, the focus stays where it was.
    auto focusOn = [&](const char* ext) {
        for (int k = list->Count() / 2; k < list->Count(); ++k)
            if (list->GetItems(k)->Kind == fkFile && list->GetItems(k)->Ext == QLatin1String(ext)) {
                l->SetItemIndex(k);
                return;
            }
    };
    // The command is captured by value because the parameter is gone once this lambda returns,
    // while the closure is called later by Time. The paint after it puts the repaint into the
    // figure.
    auto run = [&](auto command) { return [&, command] { command(); paint(); }; };

    Measure("Select All, first step (files)", none, run([&] { KRSelect::SelectAllCycle(l, false); }), f);
    // These checks run outside any timing, and only in a full run.
    if (!g_only) {
        none();
        KRSelect::SelectAllCycle(l, false);
        BenchCheck(l->GetSelCount() == kEntries, "Select All marks every file");
        none();
        KRSelect::SelectByMasks(l, "*.jpg", true);
        BenchCheck(l->GetSelCount() == kEntries / 8, "Advanced Selection *.jpg marks an eighth of the files");
    }
    Measure("Select All, second step (folders too)", files, run([&] { KRSelect::SelectAllCycle(l, false); }), f);
    // The preparation marks the files and takes the second step untimed, so the timed call is the
    // third.
    Measure("Select All, third step (clear)", [&] { files(); KRSelect::SelectAllCycle(l, false); },
            run([&] { KRSelect::SelectAllCycle(l, false); }), f);
    Measure("vertical bar's Select All (files alone)", [&] { l->SelectAll(true); },
            run([&] { KRSelect::SelectAllToggle(l, false); }), f);
    Measure("Deselect All", [&] { l->SelectAll(true); }, run([&] { l->ClearSelection(); }), f);
    Measure("Invert Selection (half marked)", half, run([&] { KRSelect::InvertSelection(l, true); }), f);
    focusOn("jpg");
    Measure("Select All Same File Type", half, run([&] { KRSelect::SelectSameExt(l); }), f);
    Measure("Select All Same Name", half, run([&] { KRSelect::SelectSameName(l); }), f);
    Measure("Advanced Selection \"*.jpg;File 1*;*.t?t\"", none, run([&] { KRSelect::SelectByMasks(l, "*.jpg;File 1*;*.t?t", true); }), f);
    Measure("Advanced Deselection \"*.jpg;File 2*\"", half, run([&] { KRSelect::SelectByMasks(l, "*.jpg;File 2*", false); }), f);
    // Filled once from the half selection and read by both restore commands, before and after the
    // folder is read again.
    TKRSelectedFiles last;
    half();
    l->CopySelection(&last);
    Measure("Restore Last Selection (50,000 names)", none, run([&] { l->RestoreSelection(&last); }), f);
    // After the folder was read again, as after a file operation: other entries, found by name.
    const char* again = "Restore Last Selection, folder read again";
    if (Wanted(again)) {
        none();
        // Taken before the refresh, so that a change in the number shows the new reading has
        // arrived; the old entries alone would already satisfy the count.
        const quint64 before = list->ContentGeneration();
        pane.RefreshList(true, false);
        reading.restart();
        while ((pane.IsReading() || list->ContentGeneration() == before) && reading.elapsed() < 120000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!BenchCheck(list->ContentGeneration() != before && list->Count() >= kEntries, "the folder is read again"))
            return BenchEnd();
    }
    Measure(again, none, run([&] { l->RestoreSelection(&last); }), f);
    none();
    // Looks for the same text as the floor, so the two passes compare directly. The focus goes
    // back to the middle so that every round starts from the same entry.
    Measure("Find, no entry holds the text (whole pass)", [&] { l->SetItemIndex(list->Count() / 2); },
            run([&] { KRSelect::FindInList(l, "zzq", false); }), f);
    Measure("Find Next by a typed prefix", [&] { l->SetItemIndex(list->Count() / 2); },
            run([&] { KRSelect::FindInList(l, "File 99", true); }), f);
    const struct {
        const char* what;
        TKRFileSortType from, to;
    } sorts[] = {{"sort change name -> size", qfstName, qfstSize}, {"sort change size -> type", qfstSize, qfstType},
                 {"sort change type -> time", qfstType, qfstTime}, {"sort change time -> colour", qfstTime, qfstColor},
                 {"sort change colour -> name", qfstColor, qfstName}};
    // The starting order is set and painted in the preparation, so the figure holds only the
    // change to the new order and its repaint.
    for (const auto& s : sorts)
        Measure(s.what, [&] { l->SetSortType(s.from); paint(); }, run([&] { l->SetSortType(s.to); }), f);
    Measure("Descend", [&] { l->SetSortDescend(false); paint(); }, run([&] { l->SetSortDescend(true); }), f);
    const struct {
        const char* what;
        TKRListStyle from, to;
    } styles[] = {{"list style auto -> details, repainted", qlsAuto, qlsDetails},
                  {"list style details -> names, repainted", qlsDetails, qlsNames},
                  {"list style names -> thumbnails, repainted", qlsNames, qlsThumbnails},
                  {"list style thumbnails -> auto, repainted", qlsThumbnails, qlsAuto}};
    for (const auto& s : styles)
        Measure(s.what, [&] { l->SetListStyle(s.from); paint(); }, run([&] { l->SetListStyle(s.to); }), f);
    // Thumbnail rows are laid out as they are shown: with the focus on the last entry, and on
    // the jump to it, every row is laid out.
    l->SetItemIndex(list->Count() - 1);
    Measure("list style names -> thumbnails, focus last", [&] { l->SetListStyle(qlsNames); paint(); },
            run([&] { l->SetListStyle(qlsThumbnails); }), f);
    // Passing through the names style makes each round enter thumbnails anew, with the focus on
    // the first entry so that End has the whole list to cross.
    Measure("thumbnails, End (every row laid out)", [&] {
        l->SetItemIndex(0);
        l->SetListStyle(qlsNames);
        l->SetListStyle(qlsThumbnails);
        paint();
    }, run([&] { l->ArrowKey(VK_END, 0); }), f);
    if (!g_only) {
        // Undoes the descending order left by the Descend command; the check below expects sizes
        // to rise.
        l->SetSortDescend(false);
        l->SetSortType(qfstSize);
        bool ordered = true;
        // Only neighbouring pairs of files are compared, so a pair with a folder in it is skipped;
        // equal sizes count as ordered.
        for (int k = 1; k < list->Count(); ++k)
            if (list->GetItems(k)->Kind == fkFile && list->GetItems(k - 1)->Kind == fkFile)
                ordered &= list->GetItems(k - 1)->Size <= list->GetItems(k)->Size;
        BenchCheck(ordered, "the files are in size order after the sort change");
    }
    // A match would mean the find for this text could stop early and not be the whole pass its
    // line claims.
    BenchCheck(hits == 0, "no name holds the floor's text");
    QDir(dir).removeRecursively();
    return BenchEnd();
}
