// What the parts of the file operation (FileOperation*.cpp) share: limits, the texts of their
// errors, and small questions about entries.
#pragma once

#include "operations/FileOperation.h"
#include "platform/FileOps.h"

#include <sys/stat.h>
#include <unistd.h>

namespace KRFileOpShared {

using namespace KRFileSys;

// A ContentIsFolder mark: a folder of the tree that could not be read.
constexpr char kUnreadable = 2;
constexpr DWORD kAttrConfirm = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

inline QString changedText(const QString& path)
{
    return QStringLiteral("%1\nhas been replaced since it was looked at (by a link or another entry) and is left alone.").arg(path);
}

// An error of one file or folder: its path, then the system's text.
inline QString fileErrorText(const QString& path, DWORD code)
{
    return QStringLiteral("\"%1\"\n%2").arg(path, Win32ErrorText(code));
}

// The attributes the delete confirmation asks about, from the entry itself (never through a link).
inline DWORD attributesOf(const struct stat& st, const QByteArray& name)
{
    DWORD a = S_ISDIR(st.st_mode) ? DWORD(FILE_ATTRIBUTE_DIRECTORY) : 0;
    if (S_ISLNK(st.st_mode))
        return a | FILE_ATTRIBUTE_REPARSE_POINT | (name.startsWith('.') ? DWORD(FILE_ATTRIBUTE_HIDDEN) : 0);
    if (name.startsWith('.'))
        a |= FILE_ATTRIBUTE_HIDDEN;
    const mode_t w = st.st_uid == geteuid() ? S_IWUSR : st.st_gid == getegid() ? S_IWGRP : S_IWOTH;
    if (!(st.st_mode & w))
        a |= FILE_ATTRIBUTE_READONLY;
    return a;
}

inline bool isRealFolder(const QString& path)
{
    TKRStat st;
    return GetStat(path, st) == ERROR_SUCCESS && st.IsDir;
}

} // namespace KRFileOpShared
