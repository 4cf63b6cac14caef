/*
 * Names temporaries after the process that makes them and removes those whose process is gone.
 * OwnTempTemplate writes pid and start time into the name, and RemoveDeadTemporaries reads both
 * back and compares them with what /proc says now. The name's form is therefore shared by the two
 * and must be changed in both together.
 */
#include "archive/OwnTemporaries.h"

#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "platform/SmallFile.h"
#include "shell/Common.h"

#include <QList>
#include <QRegularExpression>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

quint64 ProcessStartTicks(qint64 pid)
{
    QByteArray stat;
    if (pid <= 0 || platform::ReadWholeFile(QStringLiteral("/proc/%1/stat").arg(pid), 4096, stat) != ERROR_SUCCESS)
        return 0;
    // The command name may hold blanks and brackets: the fields begin after its last ")".
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

quint64 OwnStartTicks()
{
    static const quint64 start = ProcessStartTicks(qint64(::getpid()));
    return start;
}

QString OwnTempTemplate(const QString& prefix, const QString& suffix)
{
    // With prefix "KRabc", pid 1234 and start 56789 the name is "KRabc-1234.56789-XXXXXX". The
    // clean-up knows only prefixes of "KR" and letters; a temporary with another prefix would stay
    // for good.
    return platform::JoinPath(GetAppTempFolder(), QStringLiteral("%1-%2.%3-XXXXXX%4").arg(prefix).arg(qint64(::getpid())).arg(OwnStartTicks()).arg(suffix));
}

void RemoveDeadTemporaries()
{
    const QString temp = GetAppTempFolder();
    if (temp.isEmpty())
        return;
    const QByteArray folder = platform::EncodeName(temp);
    // The open fails if the folder's own name is a link, and the clean-up then does nothing.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    // Names are gathered first and removed after, so that the folder does not change while readdir
    // walks it.
    std::vector<QByteArray> dead;
    // closedir closes the descriptor it was given, so it gets a duplicate; dir is still needed for
    // the removals below.
    if (DIR* d = ::fdopendir(::dup(dir))) {
        static const QRegularExpression own(QStringLiteral("^KR[A-Za-z]+-([0-9]+)\\.([0-9]+)-"));
        while (struct dirent* e = ::readdir(d)) {
            // Latin-1 turns each byte into one character, so a name that is not valid UTF-8 can be
            // matched too.
            const QRegularExpressionMatch m = own.match(QString::fromLatin1(e->d_name));
            if (!m.hasMatch())
                continue;
            const qint64 pid = m.captured(1).toLongLong();
            const quint64 start = m.captured(2).toULongLong();
            // A start of 0 means the writer could not read its own start time. Nothing can be told
            // about it then, and the entry stays.
            if (start != 0 && ProcessStartTicks(pid) != start)
                dead.emplace_back(e->d_name);
        }
        ::closedir(d);
    }
    for (const QByteArray& name : dead) {
        struct stat st;
        // Looks at the entry itself, not at a link's target: a link to a folder is unlinked below
        // as a plain entry and its target is not entered.
        if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid())
            continue;
        if (S_ISDIR(st.st_mode))
            RemoveOwnTree(folder + '/' + name);
        else
            ::unlinkat(dir, name.constData(), 0);
    }
    ::close(dir);
}
