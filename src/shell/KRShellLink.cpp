/*
 * Makes and reads shortcuts that are plain symbolic links, so nothing but the target's path is
 * stored. The two functions share no state and report failure in different ways: creating gives an
 * error code, reading gives an empty string. The reader goes by the link itself and does not look
 * at the ".lnk" ending.
 */
#include "shell/KRShellLink.h"
#include "platform/NameCodec.h"

#include "platform/FileOps.h"
#include "platform/Paths.h"

#include <cerrno>
#include <climits>
#include <unistd.h>
#include <vector>

DWORD CreateShortcut(const QString& target, const QString& folder)
{
    if (target.isEmpty() || !target.startsWith(u'/') || folder.isEmpty())
        return ERROR_INVALID_PARAMETER;
    const QString cleanTarget = platform::CleanPath(target);
    const QString name = KRFileSys::FileNameOf(cleanTarget);
    if (name.isEmpty())
        return ERROR_INVALID_NAME;
    const QString link = KRFileSys::JoinPath(folder, name + QStringLiteral(".lnk"));
    // symlink() never replaces an existing entry, so a file of that name is safe.
    if (::symlink(platform::EncodeName(cleanTarget).constData(), platform::EncodeName(link).constData()) != 0)
        return errno == EEXIST ? DWORD(ERROR_ALREADY_EXISTS) : ErrnoToWin32(errno);
    return ERROR_SUCCESS;
}

QString GetShortcutTarget(const QString& shortcutFile, TKRLinkTargetData* findData)
{
    const QByteArray native = platform::EncodeName(shortcutFile);
    std::vector<char> buf(PATH_MAX + 1);
    // readlink() writes no terminating zero, so the text is taken by its length n. It resolves a
    // single step: a link to a link gives the second link's path.
    const ssize_t n = ::readlink(native.constData(), buf.data(), buf.size() - 1);
    if (n <= 0)
        return {}; // not a link, or unreadable
    QString target = platform::DecodeName(QByteArray(buf.data(), int(n)));
    if (!target.startsWith(u'/'))
        target = platform::JoinPath(KRFileSys::ParentOf(shortcutFile), target);
    // A link "/home/u/Links/a" holding "../b" is joined to "/home/u/Links/../b", which becomes
    // "/home/u/b" here.
    target = platform::CleanPath(target);

    KRFileSys::TKRStat st;
    if (KRFileSys::GetStat(target, st, true) != 0)
        return {}; // the target is gone
    if (findData) {
        DWORD attrs = KRFileSys::GetAttributes(target);
        // Unreadable attributes count as none; the folder bit can still be added, and the normal
        // flag stands in when no bit is left.
        if (attrs == INVALID_FILE_ATTRIBUTES)
            attrs = 0;
        if (st.IsDir)
            attrs |= FILE_ATTRIBUTE_DIRECTORY;
        findData->dwFileAttributes = attrs ? attrs : DWORD(FILE_ATTRIBUTE_NORMAL);
        findData->ftLastWriteTime = st.LastWrite;
        findData->nFileSize = st.IsDir ? 0 : st.Size;
        findData->cFileName = KRFileSys::FileNameOf(target);
    }
    return target;
}
