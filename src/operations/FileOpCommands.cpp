/*
 * Turns the per-item results of an operation into follow-up work, and prepares handing a copy to
 * another program. The first two functions read the source, result and destination lists of the
 * operation by the same index, so they belong after it has finished. For a hand-off,
 * ExternalCopyProgram picks the program, WriteCopyListFile stores the sources and
 * BuildExternalCopy puts that file's path into the arguments.
 */
#include "operations/FileOpCommands.h"

#include "panels/Description.h"
#include "platform/FileOps.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"

#include <QTemporaryFile>

void CollectDoneItems(const TKRFileOperation& op, QStringList& donePaths, QStringList& treePaths)
{
    for (int i = 0; i < op.SourceList.size(); ++i) {
        const int r = op.GetResult(i);
        if (r < frFolderReplaced || r > frDone)
            continue;
        const QString& src = op.SourceList[i];
        donePaths << src;
        KRFileSys::TKRStat st;
        // A source that is gone can no longer be asked whether it was a folder, so it is listed
        // for the tree in any case; only a file still in place is left out.
        const bool gone = KRFileSys::GetStat(src, st) != ERROR_SUCCESS;
        if (!gone && !st.IsDir)
            continue;
        // A folder "/a/dir" that arrived as "dir 2" gives the line "/a/dir=dir 2".
        if (r == frRenamed)
            treePaths << src + QLatin1Char('=') + KRFileSys::FileNameOf(op.DestList.value(i));
        else
            treePaths << src;
    }
}

void CarryDescriptions(const TKRFileOperation& op)
{
    QStringList done, destNames;
    for (int i = 0; i < op.SourceList.size(); ++i) {
        const int r = op.GetResult(i);
        if (r < frFolderReplaced || r > frDone)
            continue;
        // done and destNames grow together and are matched by index; an empty name means the item
        // kept its own.
        done << op.SourceList[i];
        destNames << (r == frRenamed ? KRFileSys::FileNameOf(op.DestList.value(i)) : QString());
    }
    if (done.isEmpty())
        return;
    // A comment file that cannot be written costs the comment, not the operation: nothing to ask.
    if (op.OperationType == KRFO_DELETE)
        DeleteDescriptions(done);
    else if (!op.DestFolder.isEmpty())
        CopyDescriptions(done, op.DestFolder, op.OperationType == KRFO_MOVE, destNames);
}

QString ExternalCopyProgram(bool useCopyHandler, const QString& expandedPath)
{
    if (!useCopyHandler || expandedPath.isEmpty())
        return QString();
    return platform::IsFile(expandedPath) ? expandedPath : QString();
}

bool BuildExternalCopy(const QString& program, const QString& listFile, const QString& dest, bool move,
                       TKRExternalCopy& call)
{
    const QString lower = program.toLower();
    call = TKRExternalCopy();
    call.Program = program;
    if (lower.contains(QLatin1String("teracopy"))) {
        // Move|Copy *"list" "dest"
        call.Arguments = {move ? QStringLiteral("Move") : QStringLiteral("Copy"), QLatin1Char('*') + listFile, dest};
        call.DeleteListAtExit = true;
        return true;
    }
    // Moving with list "/tmp/KV1.tmp" to "/home/dst" gives "//tmp/KV1.tmp//home/dst/ -m".
    if (lower.contains(QLatin1String("killcopy"))) {
        // "/list/dest/ -m" as one argument
        call.Arguments = {QLatin1Char('/') + listFile + QLatin1Char('/') + dest + QLatin1Char('/')
                          + (move ? QStringLiteral(" -m") : QString())};
        return true;
    }
    return false;
}

QString WriteCopyListFile(const QStringList& paths)
{
    for (const QString& p : paths)
        if (p.contains(QLatin1Char('\n')) || p.contains(QLatin1Char('\r')) || p.contains(QChar(0)))
            return QString();
    QTemporaryFile f(platform::TempFolder() + QStringLiteral("/KVXXXXXX.tmp"));
    // The list must outlive this object for the program that reads it, so on success its removal
    // is left to the caller.
    f.setAutoRemove(false);
    if (!f.open())
        return QString();
    QString text = QChar(0xFEFF);
    for (const QString& p : paths)
        text += p + QStringLiteral("\r\n");
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    // The low byte goes first whatever the machine's byte order, so the mark 0xFEFF is written as
    // FF FE.
    for (QChar c : text) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        f.remove();
        return QString();
    }
    return f.fileName();
}
