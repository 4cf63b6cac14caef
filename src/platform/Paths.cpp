/*
 * Handles paths as text and finds the current, temporary and home folders. CleanPath is the common
 * base: comparison, ancestry, short drive names and the folders taken from the environment rely on
 * its normal form. It never consults the file system, so ".." is removed by text even where the
 * folder before it is a link.
 */
#include "platform/Paths.h"

#include "platform/MountTable.h"
#include "platform/NameCodec.h"

#include <QStringList>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

namespace platform {

QString CleanPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    QStringList parts;
    for (const QString& c : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (c == QLatin1String("."))
            continue;
        if (c == QLatin1String("..")) {
            // "a/../../x" drops "a", keeps the second ".." and gives "../x", while "/a/../../x"
            // gives "/x".
            if (!parts.isEmpty() && parts.last() != QLatin1String(".."))
                parts.removeLast();
            else if (!absolute)
                parts << c; // "/.." is "/", but "../x" keeps its way up
            continue;
        }
        parts << c;
    }
    const QString joined = parts.join(QLatin1Char('/'));
    if (absolute)
        return QLatin1Char('/') + joined;
    // A relative path that cancels out, such as "a/..", becomes "."; only empty input gives an
    // empty result.
    return joined.isEmpty() ? QStringLiteral(".") : joined;
}

QString JoinPath(const QString& folder, const QString& name)
{
    // The root is stripped to nothing, so "/" and "etc" give "/etc" without a doubled slash.
    // Leading slashes of name go too, so an absolute name still lands below folder.
    qsizetype end = folder.size();
    while (end > 0 && folder[end - 1] == QLatin1Char('/'))
        --end;
    qsizetype begin = 0;
    while (begin < name.size() && name[begin] == QLatin1Char('/'))
        ++begin;
    return folder.left(end) + QLatin1Char('/') + name.mid(begin);
}

QString LastComponent(const QString& path)
{
    if (path.size() <= 1)
        return path;
    // The search starts before the last character, so a trailing slash is not taken for the
    // separator but stays in the result: "/a/b/" gives "b/".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), path.size() - 2);
    return slash < 0 ? path : path.mid(slash + 1);
}

QString BaseNameOf(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // Only the last extension is cut: "a.tar.gz" gives "a.tar", and ".bashrc" gives an empty
    // string.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

bool PathsEqual(const QString& a, const QString& b)
{
    return a == b || CleanPath(a) == CleanPath(b);
}

int ComparePathOrder(const QString& a, const QString& b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    // The exact comparison breaks ties, so 0 is returned only for identical texts.
    return c != 0 ? c : QString::compare(a, b, Qt::CaseSensitive);
}

bool IsPathUnder(const QString& parent, const QString& child)
{
    const QString p = CleanPath(parent);
    const QString c = CleanPath(child);
    // A path is not under itself, and the length check also keeps the index c[p.size()] below in
    // range.
    if (p.isEmpty() || c.size() <= p.size())
        return false;
    // The root already ends in the separator, so the general test would look one character too far
    // and find the "e" of "/etc".
    if (p == QLatin1String("/"))
        return c.startsWith(QLatin1Char('/'));
    // Without the slash test "/ab" would count as lying under "/a".
    return c.startsWith(p) && c[p.size()] == QLatin1Char('/');
}

QString MountRootOf(const MountTable& table, const QString& path)
{
    if (path.isEmpty())
        return QString();
    // A relative path has no mount to look up and is returned as its own root, ending in a slash.
    if (!path.startsWith(QLatin1Char('/')))
        return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    const MountEntry* e = table.DriveOf(path);
    return e ? e->MountPoint : QStringLiteral("/");
}

QString DriveShortName(const QString& root)
{
    const QString clean = CleanPath(root);
    if (clean == QLatin1String("/") || clean.isEmpty())
        return QStringLiteral("/");
    return clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
}

QString CurrentFolder()
{
    QByteArray buf(4096, Qt::Uninitialized);
    for (;;) {
        if (::getcwd(buf.data(), size_t(buf.size())))
            return DecodeName(buf.constData());
        // Only a buffer that is too small is worth another try. It doubles from 4096 bytes up to
        // 16 MiB; any other error gives an empty string.
        if (errno != ERANGE || buf.size() >= (1 << 24))
            return {};
        buf.resize(buf.size() * 2);
    }
}

QString TempFolder()
{
    const QByteArray tmp = qgetenv("TMPDIR");
    // An unset or relative TMPDIR is ignored.
    return tmp.startsWith('/') ? CleanPath(DecodeName(tmp)) : QStringLiteral("/tmp");
}

QString HomeFolder()
{
    QByteArray home = qgetenv("HOME");
    if (home.isEmpty() || home[0] != '/')
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
            home = pw->pw_dir;
    // The password entry is checked like HOME was, since it may also be empty or relative.
    if (home.isEmpty() || home[0] != '/')
        return QStringLiteral("/");
    return CleanPath(DecodeName(home));
}

} // namespace platform
