// A trash info file, and where its Path would put the entry back: never outside the volume of
// a mount's trash, never by a path that climbs.
#include "FuzzSupport.h"

#include "platform/Trash.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString top = fuzz::ScratchDir() + QStringLiteral("/vol");
    static const QString trashes[] = {fuzz::ScratchDir() + QStringLiteral("/Trash"), top + QStringLiteral("/.Trash-1000")};
    for (const QString& trash : trashes) {
        QDir().mkpath(trash + QStringLiteral("/info"));
        const QString rel = QDir(fuzz::ScratchDir()).relativeFilePath(trash + QStringLiteral("/info/entry.trashinfo"));
        KRTrash::TKRTrashInfo info;
        if (!KRTrash::ReadTrashInfo(fuzz::WriteInput(rel, data, size), info))
            continue;
        const QString target = KRTrash::RestoreTargetOf(info.StoredPath, trash);
        if (target.isEmpty())
            continue;
        if (QDir::cleanPath(target) != target || !target.startsWith(u'/'))
            __builtin_trap();
        if (trash != trashes[0] && !target.startsWith(top + u'/'))
            __builtin_trap();
    }
    return 0;
}
