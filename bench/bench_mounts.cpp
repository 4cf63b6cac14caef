// A mount table of 60,000 mounts (containers and automounters make such tables): parsing it,
// listing its drives, and the drive list built from it and brought up to date with it.
// Targets: all of it within 1 s, and the work linear in the number of mounts (the table of
// 60,000 costs at most 2.5x the table of 30,000: twice the work, with room for noise).
#include "BenchReport.h"
#include "platform/MountTable.h"
#include "shell/KRDriveList.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

namespace {

QByteArray MakeTable(int mounts)
{
    QByteArray text = "1 0 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n";
    for (int i = 0; i < mounts; ++i)
        text += QByteArray::number(i + 2) + " 1 0:" + QByteArray::number(i + 40) + " / /mnt/auto/m" + QByteArray::number(i)
            + " rw,relatime - tmpfs tmpfs rw\n";
    return text;
}

struct Figures {
    double parse = 0, drives = 0, refresh = 0, reparse = 0, update = 0;
    double total() const { return parse + drives + refresh + reparse + update; }
};

Figures Run(int mounts)
{
    const QByteArray text = MakeTable(mounts);
    platform::MountEnv env;
    env.SysRoot.clear();
    env.DevDiskRoot.clear();
    Figures f;
    QElapsedTimer t;
    t.start();
    auto table = std::make_shared<const platform::MountTable>(platform::MountTable::Parse(text, env));
    f.parse = t.nsecsElapsed() / 1e6;
    t.restart();
    const auto drives = table->Drives();
    f.drives = t.nsecsElapsed() / 1e6;

    quaneShell::TKRDriveList driveList(true, 0);
    driveList.SetMountSource([&] { return table; });
    t.restart();
    driveList.Refresh();
    f.refresh = t.nsecsElapsed() / 1e6;
    // One mount fewer: the new table is read and the list matched against it.
    t.restart();
    auto smaller = std::make_shared<const platform::MountTable>(
        platform::MountTable::Parse(text.left(text.lastIndexOf('\n', text.size() - 2) + 1), env));
    f.reparse = t.nsecsElapsed() / 1e6;
    t.restart();
    driveList.ApplyMountTable(smaller);
    f.update = t.nsecsElapsed() / 1e6;
    if (!BenchCheck(drives.size() == std::size_t(mounts + 1) && driveList.GetCount() == mounts,
                    "every mount is a drive, and the drive list follows the smaller table"))
        std::printf("unexpected: %zu drives, drive list %d\n", drives.size(), driveList.GetCount());
    return f;
}

// Best of three: on a shared machine the other processes only ever add time.
Figures Best(int mounts)
{
    Figures best = Run(mounts);
    for (int i = 0; i < 2; ++i) {
        const Figures f = Run(mounts);
        if (f.total() < best.total())
            best = f;
    }
    return best;
}

} // namespace

int main()
{
    const int kMounts = BenchSize(60000, 2000);
    const Figures half = Best(kMounts / 2);
    const Figures full = Best(kMounts);
    std::printf("mounts %d (+ \"/\"), best of 3\n", kMounts);
    std::printf("parse %.0f ms, drives %.0f ms, drive list refresh %.0f ms, re-read %.0f ms, update %.0f ms\n", full.parse,
                full.drives, full.refresh, full.reparse, full.update);
    const double growth = full.total() / std::max(0.001, half.total());
    std::printf("total %.0f ms  target <= 1000 ms: %s\n", full.total(), Verdict(full.total() <= 1000));
    std::printf("%d / %d mounts %.2fx  target <= 2.5x (linear): %s\n", kMounts, kMounts / 2, growth, Verdict(growth <= 2.5));
    return BenchEnd();
}
