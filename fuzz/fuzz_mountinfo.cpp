// The kernel's mount table text and the lookups over it.
#include "FuzzSupport.h"

#include "platform/MountTable.h"
#include "platform/Paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::MountEnv env;
    env.SysRoot.clear(); // classification from the text alone
    env.DevDiskRoot.clear();
    const platform::MountTable table = platform::MountTable::Parse(fuzz::Bytes(data, size), env);
    for (const platform::MountEntry& d : table.Drives()) {
        // Every listed drive is the visible one at its mount point.
        const platform::MountEntry* at = table.DriveAt(d.MountPoint);
        if (!at || at->MountId != d.MountId)
            __builtin_trap();
        if (platform::CleanPath(d.MountPoint) == d.MountPoint && !table.DriveOf(d.MountPoint + QStringLiteral("/x")))
            __builtin_trap();
    }
    for (const platform::MountEntry& e : table.Entries())
        (void)e.ReadOnly();
    return 0;
}
