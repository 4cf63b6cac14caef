// An archive whose names are encrypted, for a reader that takes the password only on its command
// line (where every user can read it) or typed at its own prompt on a terminal: unar runs on a
// private pseudo-terminal, is told the password there, and unpacks the whole archive into a
// private folder (mode 0700 in the program's temporary folder).  The listing is made from that
// folder and extraction copies out of it through the checked writer, so unar's idea of names and
// links never reaches a destination.  unar itself keeps inside its folder: it writes through no
// link, and turns ".." and absolute names into names below it.

#include "archive/Archive.h"

#include "archive/ArchiveExtract.h"
#include "archive/ExternalArchiveArg.h"
#include "archive/OwnTemporaries.h"
#include "shell/Common.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "platform/Spawn.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

TKRFileStamp TKRFileStamp::Of(const QString& path)
{
    TKRFileStamp s;
    struct stat st;
    if (::stat(platform::EncodeName(path).constData(), &st) == 0) {
        s.Dev = st.st_dev;
        s.Ino = st.st_ino;
        s.Size = st.st_size;
        s.MtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return s;
}

namespace {

// The names in a folder (its descriptor), bytewise sorted.
std::vector<QByteArray> namesIn(int dir)
{
    std::vector<QByteArray> names;
    DIR* d = ::fdopendir(::dup(dir));
    if (!d)
        return names;
    while (struct dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
            names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Empties a folder we own and opened, whatever modes the archive gave what is in it.
void emptyFolder(int dir, int depth)
{
    ::fchmod(dir, 0700);
    for (const QByteArray& name : namesIn(dir)) {
        struct stat st;
        if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode) && depth < 4096) {
            const int sub = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                emptyFolder(sub, depth + 1);
                ::close(sub);
            }
            ::unlinkat(dir, name.constData(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dir, name.constData(), 0);
        }
    }
}

void removeTree(const QByteArray& path)
{
    const int dir = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return;
    emptyFolder(dir, 0);
    ::close(dir);
    ::rmdir(path.constData());
}

} // namespace

void RemoveOwnTree(const QByteArray& path) { removeTree(path); }

struct TKRUnpackedFolder {
    QByteArray Path; // empty when it could not be made (errno in Error)
    int Error = 0;
    TKRUnpackedFolder()
    {
        QByteArray name = platform::EncodeName(OwnTempTemplate(QStringLiteral("KRUnpack")));
        if (::mkdtemp(name.data()))
            Path = name;
        else
            Error = errno;
    }
    ~TKRUnpackedFolder()
    {
        if (!Path.isEmpty())
            removeTree(Path);
    }
    TKRUnpackedFolder(const TKRUnpackedFolder&) = delete;
    TKRUnpackedFolder& operator=(const TKRUnpackedFolder&) = delete;
};

namespace {

// The unpacked folders alive, by the archive they hold; what is still there when the program
// ends goes then.
struct UnpackedRegistry {
    struct Entry {
        QString Archive;
        TKRFileStamp Stamp;
        std::weak_ptr<TKRUnpackedFolder> Folder;
        QByteArray Path;
    };
    std::mutex Lock;
    std::vector<Entry> Entries;
    ~UnpackedRegistry()
    {
        for (const Entry& e : Entries)
            if (!e.Folder.expired())
                removeTree(e.Path);
    }
    void Add(const QString& archive, const TKRFileStamp& stamp, const std::shared_ptr<TKRUnpackedFolder>& folder)
    {
        std::lock_guard<std::mutex> g(Lock);
        std::erase_if(Entries, [](const Entry& e) { return e.Folder.expired(); });
        Entries.push_back({archive, stamp, folder, folder->Path});
    }
    std::shared_ptr<TKRUnpackedFolder> Find(const QString& archive, const TKRFileStamp& stamp)
    {
        std::lock_guard<std::mutex> g(Lock);
        for (const Entry& e : Entries)
            if (e.Archive == archive && e.Stamp == stamp)
                if (std::shared_ptr<TKRUnpackedFolder> f = e.Folder.lock())
                    return f;
        return nullptr;
    }
};

UnpackedRegistry& registry()
{
    static UnpackedRegistry r;
    return r;
}

} // namespace

QString TKRArchive::UnpackedFolder() const { return FUnpacked ? platform::DecodeName(FUnpacked->Path) : QString(); }

bool TKRArchive::TakeUnpacked()
{
    const TKRFileStamp stamp = TKRFileStamp::Of(FFileName);
    if (stamp.Size < 0)
        return false;
    std::shared_ptr<TKRUnpackedFolder> folder = registry().Find(FFileName, stamp);
    if (!folder)
        return false;
    FUnpacked = folder;
    if (ListUnpacked())
        return true;
    Clear();
    return false;
}

bool TKRArchive::ReadByUnpacking()
{
    if (UnarProgram().isEmpty()) {
        Fail(arkUnsupported);
        return false;
    }
    const TKRFileStamp stamp = TKRFileStamp::Of(FFileName);
    QString password = FPassword;
    for (;;) {
        if (password.isEmpty() && !NextPassword(platform::LastComponent(FFileName), password))
            return false;
        auto folder = std::make_shared<TKRUnpackedFolder>();
        if (folder->Path.isEmpty()) {
            Fail(arkCannotCreate, ArkPathErrorText(GetAppTempFolder(), folder->Error));
            return false;
        }
        bool wrong = false;
        const std::function<bool()> step = [&] { return UnpackInto(folder->Path, password, wrong); };
        const bool ok = OnLongStep ? OnLongStep(this, step) : step();
        if (FCancel)
            return false;
        if (wrong) {
            password.clear(); // asked again; this folder goes
            continue;
        }
        if (!ok)
            return false;
        FPassword = password;
        FUnpacked = folder;
        if (!ListUnpacked()) {
            Fail(arkExtractFailed);
            return false;
        }
        registry().Add(FFileName, stamp, folder);
        return true;
    }
}

bool TKRArchive::UnpackInto(const QByteArray& folder, const QString& password, bool& wrongPassword)
{
    wrongPassword = false;
    quint64 total = 0;
    for (const QString& part : VolumeParts(FFileName))
        total += quint64(std::max<off_t>(0, TKRFileStamp::Of(part).Size));
    if (OnProgress)
        OnProgress(this, apTotalSize, QString(), qint64(total));
    const ExternalArchiveArg name(FFileName);
    platform::ChildProcess p;
    // Straight into the folder (no folder of its own), archives inside left packed, no
    // resource-fork files beside the entries.
    if (!p.Start(UnarProgram(), {QStringLiteral("-f"), QStringLiteral("-D"), QStringLiteral("-nr"), QStringLiteral("-k"), QStringLiteral("skip"),
                                 QStringLiteral("-o"), platform::DecodeName(folder), QStringLiteral("--"), name.Arg},
                 name.Folder, {.CaptureOutput = true, .Errors = platform::ChildProcess::ErrorsCaptured, .Terminal = true, .InheritFd = name.Fd})) {
        Fail(arkUnsupported, Win32ErrorText(ErrnoToWin32(errno)));
        return false;
    }
    // unar shows "  name  (N B)... " as it starts an entry and "OK." when it is done.
    static const QRegularExpression entryLine(QStringLiteral("^  (.+)  \\((\\d+) B\\)\\.\\.\\. ?(.*)$"));
    QByteArray said;
    qsizetype promptEnd = -1, parsed = -1;
    int typed = 0;
    bool announced = false;
    quint64 done = 0;
    int lastPct = -1;
    QStringList failures;
    QElapsedTimer quiet;
    quiet.start();
    auto takeLine = [&](const QByteArray& raw, bool complete) {
        const QRegularExpressionMatch m = entryLine.match(QString::fromUtf8(raw.endsWith('\r') ? raw.chopped(1) : raw));
        if (!m.hasMatch())
            return;
        if (!announced && OnProgress)
            OnProgress(this, apStartFile, m.captured(1), m.captured(2).toLongLong());
        announced = !complete;
        if (!complete)
            return;
        if (m.captured(3).startsWith(QLatin1String("OK"))) {
            done += m.captured(2).toULongLong();
            const int pct = total ? int(std::min<quint64>(100, done * 100 / total)) : 100;
            if (pct != lastPct && OnProgress)
                OnProgress(this, apProgress, QString(), pct);
            lastPct = pct;
        } else {
            failures << m.captured(1) + u' ' + m.captured(3);
        }
    };
    for (bool running = true; running;) {
        running = p.Pump(100);
        if (FCancel)
            return false; // p is killed on the way out, the folder removed by its owner
        const QByteArray more = p.TakeOutput() + p.TakeErrors();
        if (!more.isEmpty()) {
            said += more;
            quiet.restart();
        }
        if (promptEnd < 0) {
            // Its prompt line: "Password (will not be shown): ".
            const qsizetype at = said.startsWith("Password") ? 0 : said.indexOf("\nPassword");
            const qsizetype colon = at < 0 ? -1 : said.indexOf(':', at);
            if (colon >= 0)
                promptEnd = parsed = colon + 1;
        }
        if (promptEnd < 0)
            continue;
        // Typed once the prompt shows, and again after a second of silence while nothing came
        // after it, since unar may throw away what was typed before it switched the terminal to
        // its password mode.
        const bool answered = !said.mid(promptEnd).trimmed().isEmpty();
        if (running && (typed == 0 || (!answered && typed < 5 && quiet.elapsed() > 1000))) {
            p.Write(password.toUtf8() + '\n');
            ++typed;
            quiet.restart();
        }
        for (qsizetype nl; (nl = said.indexOf('\n', parsed)) >= 0; parsed = nl + 1)
            takeLine(said.mid(parsed, nl - parsed), true);
        if (running)
            takeLine(said.mid(parsed), false);
    }
    if (p.NormalExit() && p.ExitCode() == 0)
        return true;
    const QString after = QString::fromUtf8(promptEnd < 0 ? said : said.mid(promptEnd)).trimmed();
    if (promptEnd >= 0 && after.contains(QLatin1String("wrong password"), Qt::CaseInsensitive)) {
        wrongPassword = true;
        return false;
    }
    // Its own words: the entries that failed and why, else its last line.
    const QStringList lines = after.split(u'\n', Qt::SkipEmptyParts);
    Fail(promptEnd < 0 ? arkUnsupported : arkExtractFailed,
         !failures.isEmpty() ? failures.join(u'\n') : lines.isEmpty() ? QString() : lines.last().trimmed());
    return false;
}

bool TKRArchive::ListUnpacked()
{
    if (!FUnpacked)
        return false;
    const int root = ::open(FUnpacked->Path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root < 0)
        return false;
    int index = 0;
    // Folders before what they hold, so that extraction makes them first.
    std::function<void(int, const QString&, int)> walk = [&](int dir, const QString& prefix, int depth) {
        for (const QByteArray& name : namesIn(dir)) {
            struct stat st;
            if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            TKRArchiveItem item;
            item.Key = prefix + platform::DecodeName(name);
            item.Time = UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
            item.Mode = quint32(st.st_mode) & 07777;
            if (S_ISDIR(st.st_mode)) {
                item.LibIndex = index++;
                const QString key = item.Key;
                AddEntry(std::move(item), true);
                const int sub = depth < 4096 ? ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
                if (sub >= 0) {
                    walk(sub, key + u'/', depth + 1);
                    ::close(sub);
                }
                continue;
            }
            if (S_ISLNK(st.st_mode)) {
                QByteArray target(qsizetype(st.st_size) + 1, '\0');
                const ssize_t n = ::readlinkat(dir, name.constData(), target.data(), size_t(target.size()));
                if (n <= 0 || n >= target.size())
                    continue;
                target.resize(n);
                item.LinkTarget = platform::DecodeName(target);
            } else if (S_ISREG(st.st_mode)) {
                item.Size = quint64(st.st_size);
                item.PackedSize = item.Size;
            } else {
                continue;
            }
            item.LibIndex = index++;
            AddEntry(std::move(item), false);
        }
    };
    walk(root, QString(), 0);
    ::close(root);
    FEntryCount = index;
    FExternal = true;
    return true;
}

TKRExtractTarget::TResult TKRArchive::CopyUnpacked(TKRExtractTarget& target, const QStringList& parts, const TKRArchiveItem& item,
                                                   const TKRExtractTarget::TAskOverwrite& ask,
                                                   const std::function<void(quint64)>& progress)
{
    // Opened component by component below the folder, following no link.
    int fd = ::open(FUnpacked->Path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const QStringList inner = item.Key.split(u'/');
    for (qsizetype i = 0; fd >= 0 && i < inner.size(); ++i) {
        const bool last = i + 1 == inner.size();
        const int next = ::openat(fd, platform::EncodeName(inner[i]).constData(),
                                  O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY));
        ::close(fd);
        fd = next;
    }
    if (fd < 0) {
        target.FErrno = EIO;
        target.FReason = Win32ErrorText(ErrnoToWin32(errno));
        target.FReadError = target.FReason;
        return TKRExtractTarget::erFailed;
    }
    const TKRExtractTarget::TResult res = target.CopyFile(parts, item.Mode, item.Time, fd, ask, progress);
    ::close(fd);
    return res;
}
