/*
 * Keeps one small text file for each watched copy and decides, from the owner noted in it, which
 * session may ask about that copy. Save formats a record and writes it under a name hashed from
 * the copy's path; ReadAll reads and parses the folder back for TakeOrphans and KeptPaths. A
 * session takes its number from OpenSession first, since Save stamps that number with the
 * process's pid and start time. TakeOrphans compares those three values with the running processes
 * and with the set of open sessions. That set is plain static state without a lock.
 */
#include "archive/EditedCopies.h"
#include "archive/OwnTemporaries.h"

#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "platform/SmallFile.h"
#include "shell/Common.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <set>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Made only when a record is written: reading finds none without it.
QString RecordFolder(bool create = false)
{
    // An empty result stands for "no records" as well as "no temporary folder", and the callers
    // stop or return an empty list on it.
    const QString temp = GetAppTempFolder();
    if (temp.isEmpty() || (!create && !KRFileSys::Exists(platform::JoinPath(temp, QStringLiteral("edited")))))
        return {};
    return PrivateFolderIn(temp, QStringLiteral("edited"));
}

QString RecordName(const QString& copy)
{
    // The name depends on the copy's path alone, so saving the same copy again replaces its record
    // and Remove finds it without reading the folder. 24 hex digits keep 96 bits of the hash.
    return QString::fromLatin1(QCryptographicHash::hash(platform::EncodeName(copy), QCryptographicHash::Sha1).toHex().left(24));
}

// A record as read from disk, with its owner. An owner left at zeros matches no running process,
// so such a record counts as an orphan.
struct TRecord {
    TKREditedCopyRecord Rec;
    qint64 Pid = 0;
    quint64 Start = 0;
    quint64 Session = 0;
};

// One line per field; paths as hex of their bytes (a name may hold a line break).
QByteArray Format(const TKREditedCopyRecord& r, qint64 pid, quint64 start, quint64 session)
{
    QByteArray out;
    out += "copy " + platform::EncodeName(r.Copy).toHex() + '\n';
    out += "archive " + platform::EncodeName(r.Archive).toHex() + '\n';
    out += "inner " + platform::EncodeName(r.InnerPath).toHex() + '\n';
    out += "pane " + QByteArray::number(r.Pane) + '\n';
    out += "stamp " + QByteArray::number(quint64(r.Stamp.Dev)) + ' ' + QByteArray::number(quint64(r.Stamp.Ino)) + ' '
         + QByteArray::number(qint64(r.Stamp.Size)) + ' ' + QByteArray::number(r.Stamp.MtimeNs) + '\n';
    out += "kept " + QByteArray(r.Kept ? "1" : "0") + '\n';
    out += "owner " + QByteArray::number(pid) + ' ' + QByteArray::number(start) + ' ' + QByteArray::number(session) + '\n';
    return out;
}

bool Parse(const QByteArray& data, TRecord& out)
{
    // One bit for each field a record cannot do without: copy 1, archive 2, inner 4, stamp 8,
    // together 15. Pane, kept and owner may be missing and then keep their defaults.
    int seen = 0;
    for (const QByteArray& line : data.split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        // This also passes over the empty piece after the last line break.
        if (blank < 0)
            continue;
        const QByteArray key = line.left(blank);
        const QByteArray value = line.mid(blank + 1);
        const QList<QByteArray> parts = value.split(' ');
        if (key == "copy")
            out.Rec.Copy = platform::DecodeName(QByteArray::fromHex(value)), seen |= 1;
        else if (key == "archive")
            out.Rec.Archive = platform::DecodeName(QByteArray::fromHex(value)), seen |= 2;
        else if (key == "inner")
            out.Rec.InnerPath = platform::DecodeName(QByteArray::fromHex(value)), seen |= 4;
        else if (key == "pane")
            out.Rec.Pane = value.toInt() == 1 ? 1 : 0;
        else if (key == "stamp" && parts.size() == 4) {
            out.Rec.Stamp.Dev = dev_t(parts[0].toULongLong());
            out.Rec.Stamp.Ino = ino_t(parts[1].toULongLong());
            out.Rec.Stamp.Size = off_t(parts[2].toLongLong());
            out.Rec.Stamp.MtimeNs = parts[3].toLongLong();
            // Set only when all four numbers are there; a stamp line of another length leaves the
            // bit clear and the record is refused.
            seen |= 8;
        } else if (key == "kept")
            out.Rec.Kept = value == "1";
        else if (key == "owner" && parts.size() == 3) {
            out.Pid = parts[0].toLongLong();
            out.Start = parts[1].toULongLong();
            out.Session = parts[2].toULongLong();
        }
    }
    // The inner path may be empty, but its line must be present. A copy's path must be absolute.
    return seen == 15 && out.Rec.Copy.startsWith(u'/') && !out.Rec.Archive.isEmpty();
}

std::vector<std::pair<QString, TRecord>> ReadAll(const QString& folder)
{
    std::vector<std::pair<QString, TRecord>> out;
    if (folder.isEmpty())
        return out;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        const QString path = platform::JoinPath(folder, name);
        QByteArray data;
        TRecord r;
        // A file that cannot be read or parsed is skipped and stays on disk.
        if (platform::ReadWholeFile(path, 64 * 1024, data) == ERROR_SUCCESS && Parse(data, r))
            out.emplace_back(path, r);
    }
    return out;
}

// The sessions of this process that are open (main thread only).
std::set<quint64>& LiveSessions()
{
    static std::set<quint64> live;
    return live;
}

qint64 OwnPid() { return qint64(::getpid()); }

} // namespace

namespace KREditedCopies {

quint64 OpenSession()
{
    // Numbers start at 1 and are not reused while the process runs, so a closed session's records
    // cannot be taken for those of a later one.
    static quint64 next = 0;
    LiveSessions().insert(++next);
    return next;
}

void CloseSession(quint64 session) { LiveSessions().erase(session); }

void Save(const TKREditedCopyRecord& rec, quint64 session)
{
    const QString folder = RecordFolder(true);
    if (!folder.isEmpty())
        platform::WriteFileAtomically(platform::JoinPath(folder, RecordName(rec.Copy)), Format(rec, OwnPid(), OwnStartTicks(), session));
}

void Remove(const QString& copy)
{
    const QString folder = RecordFolder();
    if (!folder.isEmpty())
        ::unlink(platform::EncodeName(platform::JoinPath(folder, RecordName(copy))).constData());
}

std::vector<TKREditedCopyRecord> TakeOrphans(quint64 session)
{
    std::vector<TKREditedCopyRecord> out;
    // The whole folder is read before the loop starts, so the unlinks and rewrites below do not
    // disturb the listing.
    for (auto& [path, r] : ReadAll(RecordFolder())) {
        // A session still open (of this process or of one that runs) asks about its own.
        if (r.Pid == OwnPid() && r.Start == OwnStartTicks()) {
            if (LiveSessions().count(r.Session))
                continue;
        } else if (r.Pid > 0 && r.Start != 0 && ProcessStartTicks(r.Pid) == r.Start) {
            // The pid alone is not enough, as the system reuses pids: a record of pid 500 with
            // start 9000 is an orphan when pid 500 now started at 12000.
            continue;
        }
        // A negative size means that no stamp could be taken of the copy, so there is nothing left
        // to ask about and the record goes too.
        if (TKRFileStamp::Of(r.Rec.Copy).Size < 0) {
            ::unlink(platform::EncodeName(path).constData());
            continue;
        }
        // Rewrites the same file with the new owner, so a later call passes over it while this
        // session is open. The stamp and the kept flag go over unchanged.
        Save(r.Rec, session);
        out.push_back(r.Rec);
    }
    return out;
}

QStringList KeptPaths()
{
    const QString folder = RecordFolder();
    if (folder.isEmpty())
        return {};
    QStringList out{folder};
    for (const auto& [path, r] : ReadAll(folder)) {
        const TKRFileStamp now = TKRFileStamp::Of(r.Rec.Copy);
        // A copy that still equals its stamp holds no change of the user's and is left out, unless
        // it is marked as kept.
        if (now.Size >= 0 && (r.Rec.Kept || !(now == r.Rec.Stamp)))
            out << r.Rec.Copy;
    }
    return out;
}

} // namespace KREditedCopies
