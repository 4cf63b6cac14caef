// Switching between two tabs of 100,000-entry folders: from the tab's click to the pane
// painted with the other folder's list.  Target: <= 50 ms.  The same switch with the list read
// again (what a tab that kept nothing costs) is measured in the same run for comparison.
#include "BenchReport.h"
#include "BenchFolder.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "controls/KRTabSet.h"
#include "panels/Favorites.h"
#include "panels/View.h"
#include "settings/Setting.h"
#include "shell/Common.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int kEntries = BenchSize(100000, 2000);
const int kRounds = BenchSize(7, 1);

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool waitForRead(TKorvandelView& v)
{
    QElapsedTimer t;
    t.start();
    while (v.IsReading() && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !v.IsReading();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir root;
    const QString a = root.path() + QStringLiteral("/a"), b = root.path() + QStringLiteral("/b");
    MakeBenchFolder(a, kEntries);
    MakeBenchFolder(b, kEntries);
    RegisterFolderFavorites();
    TKorvandelSetting settings(root.path());
    settings.UseTab = true;
    settings.LastPath[0] = a;
    GlobalSetting = &settings;

    TKorvandelView view(nullptr);
    view.resize(800, 600);
    view.Initialize();
    waitForRead(view);
    view.NewTab();
    if (!BenchCheck(view.GoToFolder(b) && view.FTabSet->Tabs().size() == 2, "the pane holds two tabs"))
        return BenchEnd();
    view.grab();

    // One switch: the click on the other tab and the pane painted; then the read behind it is
    // let finish outside the timing.
    auto switchOnce = [&](bool keep) {
        if (!keep)
            view.FTabLists.clear();
        const int to = 1 - view.FTabSet->TabIndex();
        QElapsedTimer t;
        t.start();
        view.FTabSet->SetTabIndex(to);
        view.grab();
        const double ms = t.nsecsElapsed() / 1e6;
        waitForRead(view);
        return ms;
    };
    switchOnce(true); // the first switch has nothing kept yet
    std::vector<double> kept, relisted;
    for (int r = 0; r < kRounds; ++r) {
        kept.push_back(switchOnce(true));
        relisted.push_back(switchOnce(false));
    }
    const int shown = view.FListView->FileList()->Count();
    const double k = median(kept), rl = median(relisted);
    std::printf("entries per folder: %d (+%d folders); the list shows %d\n", kEntries, kEntries / 100, shown);
    std::printf("tab switch, the tab keeps its list:  %7.1f ms (runs %.1f .. %.1f)  target <= 50 ms: %s\n", k,
                *std::min_element(kept.begin(), kept.end()), *std::max_element(kept.begin(), kept.end()),
                Verdict(k <= 50));
    std::printf("tab switch, the list read again:     %7.1f ms (runs %.1f .. %.1f)  (reference; %.1fx the kept switch)\n",
                rl, *std::min_element(relisted.begin(), relisted.end()),
                *std::max_element(relisted.begin(), relisted.end()), rl / std::max(k, 0.001));
    // Each folder holds its files, its folders and the entry that leads up.
    BenchCheck(shown == kEntries + kEntries / 100 + 1, "the tab switched to shows its whole folder");
    GlobalSetting = nullptr;
    return BenchEnd();
}
