// A mount table of 60,000 mounts (containers and automounters make such tables): parsing it,
// listing its drives, and the drive list built from it and brought up to date with it.
// Target: all of it within 1 s (work linear in the number of mounts).
#include "platform/MountTable.h"
#include "shell/KRDriveList.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <cstdio>

namespace {

constexpr int kMounts = 60000;

QByteArray MakeTable()
{
    QByteArray text = "1 0 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n";
    for (int i = 0; i < kMounts; ++i)
        text += QByteArray::number(i + 2) + " 1 0:" + QByteArray::number(i + 40) + " / /mnt/auto/m" + QByteArray::number(i)
            + " rw,relatime - tmpfs tmpfs rw\n";
    return text;
}

} // namespace

int main()
{
    const QByteArray text = MakeTable();
    platform::MountEnv env;
    env.SysRoot.clear();
    env.DevDiskRoot.clear();

    QElapsedTimer total;
    total.start();
    QElapsedTimer t;
    t.start();
    auto table = std::make_shared<const platform::MountTable>(platform::MountTable::Parse(text, env));
    const qint64 parse = t.restart();
    const auto drives = table->Drives();
    const qint64 list = t.restart();

    quaneShell::TKRDriveList driveList(true, 0);
    driveList.SetMountSource([&] { return table; });
    driveList.Refresh();
    const qint64 refresh = t.restart();
    // One mount fewer: the list is matched against the new table.
    auto smaller = std::make_shared<const platform::MountTable>(
        platform::MountTable::Parse(text.left(text.lastIndexOf('\n', text.size() - 2) + 1), env));
    driveList.ApplyMountTable(smaller);
    const qint64 apply = t.restart();
    const qint64 all = total.elapsed();

    std::printf("mounts %d, drives %zu, drive list %d\n", kMounts + 1, drives.size(), driveList.GetCount());
    std::printf("parse %lld ms, drives %lld ms, drive list refresh %lld ms, update %lld ms\n", (long long)parse,
                (long long)list, (long long)refresh, (long long)apply);
    std::printf("total %lld ms (target: within 1000 ms) %s\n", (long long)all, all <= 1000 ? "PASS" : "FAIL");
    return 0;
}
