/*
 * Puts FTP and SFTP behind one client interface for browsing, changing and transferring remote
 * files, and builds the recursive delete on top of it. MakeRemoteClient picks the implementation
 * from the site's server type; both forward to their protocol client and turn its failures into
 * ERemoteError, which says whether the connection was lost, or into ERemoteAborted. A client comes
 * back unconnected, so wait bounds can be set before Connect. The delete uses the interface alone,
 * but asks for the protocol because links are told from folders differently on each. Remote paths
 * stay raw bytes and are decoded only for messages.
 */
#include "network/RemoteClient.h"

#include "platform/NameCodec.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

// Case is ignored, so "SFTP" and "sftp" agree. MakeRemoteClient treats whatever else the type
// says, an empty text included, as FTP.
bool IsSFTPSite(const QString& serverType)
{
    return serverType.compare(QLatin1String("sftp"), Qt::CaseInsensitive) == 0;
}

// Adds a slash only where the folder does not end in one: "/" and "a" give "/a", "/pub" and "a"
// give "/pub/a". An empty folder gives the bare name, which stays relative.
QByteArray CombineUrlPath(const QByteArray& folder, const QByteArray& name)
{
    if (folder.isEmpty() || folder.endsWith('/'))
        return folder + name;
    return folder + '/' + name;
}

// Cuts at the last slash: "/pub/a" gives "/pub", and "/a" gives "/" instead of an empty path. A
// path without a slash comes back unchanged.
QByteArray GetParentUrlPath(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return path;
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

namespace {

// A folder entry that may be a link and that would not go by DELE: where the server resolves
// links in its current folder, a link shows by a resolved path other than its parent's own plus
// its name, and is never entered (what it leads to is not the delete's).
void RefuseFolderLink(TKRRemoteClient& client, const QByteArray& parent, const QByteArray& entry)
{
    // A normal return is the permission to enter the entry. Both refusals below carry
    // ConnectionLost false, so a caller can tell them from a dead connection.
    QByteArray resolved;
    try {
        resolved = client.ResolvedFolder(entry);
    } catch (const ERemoteError& error) {
        // The server's own words may name another path than the entry (some say "/" for
        // anything outside what they serve): the entry is named.
        if (error.ConnectionLost)
            throw;
        throw ERemoteError(QStringLiteral("%1 could not be removed, and the server does not let it be entered (a link that leads "
                                          "elsewhere?): nothing in it was deleted.")
                               .arg(platform::VisibleName(platform::DecodeName(entry))),
                           false);
    }
    // The parent is resolved as well, so a link higher up does not count against the entry: if
    // /home resolves to /data/home, then /home/a has to resolve to /data/home/a. On FTP the first
    // call has already moved the current folder, so the paths need to be absolute.
    const QByteArray expected = CombineUrlPath(client.ResolvedFolder(parent), entry.mid(entry.lastIndexOf('/') + 1));
    if (resolved != expected)
        throw ERemoteError(QStringLiteral("%1 leads to %2 and could not be removed as a link: nothing in it was deleted.")
                               .arg(platform::DecodeName(entry), platform::DecodeName(resolved)),
                           false);
}

// Removes what the folder holds, depth levels below the walk's start.
void DeleteRemoteContent(TKRRemoteClient& client, const QByteArray& folder, int depth, int maxDepth)
{
    // The folder the delete was asked for has depth 1. With maxDepth 2 that folder and its direct
    // subfolders are emptied, and a folder inside those throws before it is listed. What was
    // deleted up to then stays deleted.
    if (depth > maxDepth)
        throw ERemoteError(QStringLiteral("The depth bound of %1 folders was reached in %2: nothing below it was deleted.")
                               .arg(maxDepth)
                               .arg(platform::DecodeName(folder)),
                           false);
    // Subfolders are put aside until the loop has removed the other entries of this level.
    std::vector<QByteArray> folders;
    for (const TKRRemoteEntry& e : client.List(folder)) {
        // A name that cannot be acted on stays on the server, so the folder still holds it when
        // its RemoveDir comes.
        if (!IsActionableRemoteName(e.Name))
            continue;
        const QByteArray full = CombineUrlPath(folder, e.Name);
        // Links and other non-folders are removed as themselves; only an entry of type fitFolder
        // can be descended into.
        if (e.Type != fitFolder) {
            client.DeleteFile(full);
        } else if (!e.MaybeLink) {
            folders.push_back(full);
        } else {
            // The listing could not tell a link from a folder, so a file delete is tried: it
            // removes a link and is expected to be refused for a real folder. A lost connection
            // says nothing about the entry and is passed on.
            try {
                client.DeleteFile(full);
            } catch (const ERemoteError& error) {
                if (error.ConnectionLost)
                    throw;
                RefuseFolderLink(client, folder, full);
                folders.push_back(full);
            }
        }
    }
    // Content goes before the folder, because servers remove only empty folders. The first failure
    // ends the whole walk.
    for (const QByteArray& f : folders) {
        DeleteRemoteContent(client, f, depth + 1, maxDepth);
        client.RemoveDir(f);
    }
}

QString ErrnoText(int e)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

// Runs f and turns the FTP client's failures into ERemoteError.
template <class F> auto FtpGuard(F&& f) -> decltype(f())
{
    // Handlers are tried from top to bottom, so the general EFTPError stands last and reports a
    // living connection only for what the two above did not take.
    try {
        return f();
    } catch (const EFTPAbortError&) {
        throw ERemoteAborted();
    } catch (const EFTPConnectionError& e) {
        throw ERemoteError(e.Message, true);
    } catch (const EFTPError& e) {
        throw ERemoteError(e.Message, false);
    }
}

// Whether the connection was lost is read from the client's state after the failure. A stop by the
// progress callback is not recognised here, which is why the transfers catch for themselves.
template <class F> auto SftpGuard(TSimpleSFTP& c, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const ESimpleSFTPError& e) {
        throw ERemoteError(e.Message, !c.Connected());
    }
}

class TKRFTPRemote : public TKRRemoteClient {
public:
    explicit TKRFTPRemote(const TKRFTPSiteInfo& site)
    {
        QString host = site.Host;
        if (host.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive))
            host = host.mid(6);
        FFTP.Host = host;
        FFTP.Port = site.Port;
        FFTP.Username = site.User.toUtf8();
        FFTP.Password = site.Pass.toUtf8();
        FFTP.Passive = site.Passive;
        // OnLog is looked up at each line, so a handler set after construction is still reached.
        // The lambda holds this, so the object must stay where it was built.
        FFTP.OnLog = [this](const QByteArray& line, int direction) {
            if (OnLog)
                OnLog(line, direction);
        };
    }
    bool IsSFTP() const override { return false; }
    void SetWaitBounds(int replyDeadlineMs, const std::atomic<bool>* cancel) override
    {
        // Only the pointer to the cancel flag is handed on, so the flag must live as long as the
        // client may look at it.
        FFTP.ReplyDeadlineMs = replyDeadlineMs;
        FFTP.Cancel = cancel;
    }
    void Connect() override { FtpGuard([&] { FFTP.Connect(); }); }
    void Disconnect() override { FFTP.Disconnect(); }
    bool Connected() const override { return FFTP.Connected(); }
    void EnsureConnected() override
    {
        // A connection can look open after the server has closed it, so it is probed first. The
        // connection error is swallowed on purpose and leads to a new Connect; this method does
        // not go back to the former folder.
        if (FFTP.Connected()) {
            try {
                FFTP.CheckForGracefulDisconnect();
                return;
            } catch (const EFTPConnectionError&) {
            }
        }
        Connect();
    }
    void KeepAlive() override { FtpGuard([&] { FFTP.Noop(); }); }
    QByteArray CurrentDir() override { return FtpGuard([&] { return FFTP.RetrieveCurrentDir(); }); }
    void ChangeDir(const QByteArray& path) override
    {
        FtpGuard([&] {
            if (path == "..")
                FFTP.ChangeDirUp();
            else
                FFTP.ChangeDir(path);
        });
    }
    std::vector<TKRRemoteEntry> List(const QByteArray& folder, int* rawCount) override
    {
        return FtpGuard([&] {
            // The listing is of the current folder, so a given folder is entered first and the
            // client stays in it. An empty folder lists where the client stands.
            if (!folder.isEmpty())
                FFTP.ChangeDir(folder);
            QList<QByteArray> raw;
            std::vector<TKRRemoteEntry> out;
            for (const TFTPListItem& i : FFTP.List(&raw)) {
                if (i.Name == "." || i.Name == "..")
                    continue;
                out.push_back({i.Name, i.Type, i.Size, i.ModTime, i.PermissionText, i.HasSize, i.MaybeLink, i.Unique});
            }
            // Counts the raw lines, so it can be higher than the number of entries returned.
            if (rawCount)
                *rawCount = int(raw.size());
            return out;
        });
    }
    void MakeDir(const QByteArray& path) override { FtpGuard([&] { FFTP.MakeDir(path); }); }
    void RemoveDir(const QByteArray& path) override { FtpGuard([&] { FFTP.RemoveDir(path); }); }
    void DeleteFile(const QByteArray& path) override { FtpGuard([&] { FFTP.Delete(path); }); }
    int SendRawCommand(const QByteArray& line) override { return FtpGuard([&] { return FFTP.SendCmd(line); }); }
    void Rename(const QByteArray& from, const QByteArray& to) override { FtpGuard([&] { FFTP.Rename(from, to); }); }
    void ChangeMode(const QByteArray& path, int mode) override
    {
        // The mode is the bit value here, not decimal digits: 493 is sent as "755", and 7 is
        // padded to "007". The mask keeps the permission bits with setuid, setgid and sticky.
        FtpGuard([&] { FFTP.SendCmd("SITE CHMOD " + QByteArray::number(mode & 07777, 8).rightJustified(3, '0') + ' ' + path, {200}); });
    }
    std::int64_t FileSize(const QByteArray& path) override { return FtpGuard([&] { return FFTP.Size(path); }); }
    bool IsSpecialFile(const QByteArray&) override { return false; }

    // FTP gives no type here, so DeleteRemoteEntry has to find out by trying.
    std::optional<TFTPItemType> TypeOf(const QByteArray&, bool) override { return std::nullopt; }
    QByteArray ResolvedFolder(const QByteArray& path) override
    {
        // The path is resolved by entering it and asking where that led, so the current folder
        // stays changed afterwards.
        return FtpGuard([&] {
            FFTP.ChangeDir(path);
            return FFTP.RetrieveCurrentDir();
        });
    }
    std::uint64_t DownloadInto(const QByteArray& remote, int fd, std::uint64_t offset, const Progress& progress) override
    {
        // The local file is positioned before the server is asked, so a descriptor that cannot
        // seek fails without starting a transfer.
        if (::lseek(fd, off_t(offset), SEEK_SET) < 0)
            throw ERemoteError(QStringLiteral("Unable to write file: ") + ErrnoText(errno), false);
        return FtpGuard([&] { return FFTP.Get(remote, fd, offset, progress); });
    }

    std::uint64_t Upload(const QString& localPath, const QByteArray& remote, bool resume, const Progress& progress) override
    {
        // Opened before the first request, so an unreadable local file fails without touching the
        // remote one.
        const int fd = ::open(platform::EncodeName(localPath).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw ERemoteError(QStringLiteral("Unable to open file: ") + localPath + ": " + ErrnoText(errno), false);
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        return FtpGuard([&] {
            std::int64_t offset = 0;
            if (resume) {
                // A negative size counts as 0, which makes the upload start afresh. With 500 bytes
                // on the server, reading starts at local byte 500 and Put is told to continue.
                offset = std::max<std::int64_t>(FFTP.Size(remote), 0);
                ::lseek(fd, offset, SEEK_SET);
            }
            return FFTP.Put(remote, fd, resume && offset > 0, progress);
        });
    }

    TFTPClient FFTP;
};

// Handed through the SFTP client as a plain pointer. Aborted records that the callback asked to
// stop, since the stop comes back as the same exception type as a real failure.
struct TSftpProgress {
    const TKRRemoteClient::Progress* Callback;
    std::int64_t Start;
    bool Aborted = false;
};

bool SftpProgress(void* data, std::int64_t current, std::int64_t)
{
    auto* p = static_cast<TSftpProgress*>(data);
    // Reports what this run moved, not the position in the file: at 700 with Start 500 the
    // callback gets 200. The clamp keeps a position below Start from becoming a huge unsigned
    // number. An empty callback never stops the transfer.
    if (*p->Callback && !(*p->Callback)(std::uint64_t(std::max<std::int64_t>(current - p->Start, 0)))) {
        p->Aborted = true;
        return false;
    }
    return true;
}

class TKRSFTPRemote : public TKRRemoteClient {
public:
    TKRSFTPRemote(const TKRFTPSiteInfo& site, const TKRSFTPOptions& options) : FSite(site), FOptions(options)
    {
        FSFTP.UserKnownHostsFile = options.UserKnownHostsFile;
        FSFTP.OwnKnownHostsFile = options.OwnKnownHostsFile;
        FSFTP.HostKeyQuestion = options.HostKeyQuestion;
        FSFTP.NewSession = options.NewSession;
    }
    bool IsSFTP() const override { return true; }
    void Connect() override
    {
        SftpGuard(FSFTP, [&] {
            // A Connector, where set, replaces the log-in with host, user and password.
            if (FOptions.Connector)
                FOptions.Connector(FSFTP, FSite);
            else
                FSFTP.Connect(FSite.Host, QString::number(FSite.Port), FSite.User, FSite.Pass);
        });
    }
    void SetWaitBounds(int replyDeadlineMs, const std::atomic<bool>* cancel) override
    {
        FSFTP.FReplyDeadline = replyDeadlineMs;
        FSFTP.FCancel = cancel;
    }
    void Disconnect() override { FSFTP.Disconnect(); }
    bool Connected() const override { return FSFTP.Connected(); }
    void EnsureConnected() override
    {
        // Unlike the FTP client, this one does not log in again: the caller gets a lost-connection
        // failure and has to call Connect.
        if (!FSFTP.Connected())
            throw ERemoteError(QStringLiteral("Not connected."), true);
    }
    // The answer is thrown away; the request is made for its traffic and to notice a failure.
    void KeepAlive() override { SftpGuard(FSFTP, [&] { FSFTP.FileExists(FSFTP.GetCurrentDir()); }); }
    QByteArray CurrentDir() override { return SftpGuard(FSFTP, [&] { return FSFTP.GetCurrentDir(); }); }
    void ChangeDir(const QByteArray& path) override { SftpGuard(FSFTP, [&] { FSFTP.SetCurrentDir(path); }); }
    std::vector<TKRRemoteEntry> List(const QByteArray& folder, int* rawCount) override
    {
        return SftpGuard(FSFTP, [&] {
            TSFTPFileList list;
            // The folder is listed by its path, without the ChangeDir that the FTP client needs.
            FSFTP.ListDir(folder.isEmpty() ? FSFTP.GetCurrentDir() : folder, list);
            if (rawCount)
                *rawCount = list.Count();
            std::vector<TKRRemoteEntry> out;
            for (int i = 0; i < list.Count(); ++i) {
                const TSFTPFileAttributes* a = list.GetFile(i);
                if (a->FileName == "." || a->FileName == "..")
                    continue;
                TKRRemoteEntry e;
                e.Name = a->FileName;
                e.Type = a->file_type == 2 ? fitFolder : a->file_type == 3 ? fitLink : a->file_type == 5 ? fitOther : fitFile;
                e.Size = e.Type == fitFolder ? 0 : std::uint64_t(std::max<std::int64_t>(a->size, 0));
                // A size is claimed only for a plain file whose attributes carried one, so Size 0
                // without HasSize does not mean an empty file.
                e.HasSize = e.Type == fitFile && (a->valid_attribute_flags & SSH_FILEXFER_ATTR_SIZE);
                e.ModTime = a->mtime;
                e.PermissionText = ftplist::PermissionTextOfMode(a->permissions, e.Type == fitFolder);
                out.push_back(e);
            }
            return out;
        });
    }
    void MakeDir(const QByteArray& path) override { SftpGuard(FSFTP, [&] { FSFTP.CreateDir(path); }); }
    void RemoveDir(const QByteArray& path) override { SftpGuard(FSFTP, [&] { FSFTP.DeleteDir(path); }); }
    void DeleteFile(const QByteArray& path) override { SftpGuard(FSFTP, [&] { FSFTP.DeleteFileA(path); }); }
    void Rename(const QByteArray& from, const QByteArray& to) override { SftpGuard(FSFTP, [&] { FSFTP.RenameFile(from, to, true); }); }
    void ChangeMode(const QByteArray& path, int mode) override
    {
        SftpGuard(FSFTP, [&] {
            TSFTPFileAttributes a;
            // The flags name the fields the attributes carry, so size, owner and times are left
            // out of the change.
            a.valid_attribute_flags = SSH_FILEXFER_ATTR_PERMISSIONS;
            a.permissions = std::uint32_t(mode & 07777);
            FSFTP.SetFileAtributes(path, a);
        });
    }
    std::int64_t FileSize(const QByteArray& path) override
    {
        // A missing file gives -1, which keeps it apart from an empty one with 0.
        return SftpGuard(FSFTP, [&]() -> std::int64_t { return FSFTP.FileExists(path) ? FSFTP.GetFileSize(path) : -1; });
    }
    bool IsSpecialFile(const QByteArray& path) override
    {
        try {
            TSFTPFileAttributes a;
            SftpGuard(FSFTP, [&] { FSFTP.GetFileAtributes(path, a, true); });
            // The top four mode bits hold the file type: 0x8000 regular, 0x4000 folder, 0xA000
            // link. A FIFO with mode 0x1180 gives 0x1000 and is special; without permissions the
            // type is 0 and the answer is false.
            const std::uint32_t type = a.valid_attribute_flags & SSH_FILEXFER_ATTR_PERMISSIONS ? a.permissions & 0xF000 : 0;
            return type != 0 && type != 0x8000 && type != 0x4000 && type != 0xA000;
        } catch (const ERemoteError&) {
            // A question that fails, even by a lost connection, counts as no, so false does not
            // prove a plain file.
            return false;
        }
    }
    std::optional<TFTPItemType> TypeOf(const QByteArray& path, bool followLink) override
    {
        TSFTPFileAttributes a;
        SftpGuard(FSFTP, [&] { FSFTP.GetFileAtributes(path, a, followLink); });
        // No value compares unequal to fitFolder, so DeleteRemoteEntry does not enter an entry of
        // unknown type.
        if (!(a.valid_attribute_flags & SSH_FILEXFER_ATTR_PERMISSIONS))
            return std::nullopt;
        const std::uint32_t type = a.permissions & 0xF000;
        return type == 0x4000 ? fitFolder : type == 0xA000 ? fitLink : type == 0x8000 ? fitFile : fitOther;
    }
    QByteArray ResolvedFolder(const QByteArray& path) override
    {
        return SftpGuard(FSFTP, [&] {
            const QByteArray real = FSFTP.RealPath(path);
            TSFTPFileAttributes a;
            FSFTP.GetFileAtributes(real, a, true);
            // Without permissions the type cannot be checked and the path is accepted. The throw
            // is inside the guard, so it leaves as ERemoteError.
            if ((a.valid_attribute_flags & SSH_FILEXFER_ATTR_PERMISSIONS) && (a.permissions & 0xF000) != 0x4000)
                throw ESimpleSFTPError(QStringLiteral("Not a folder: ") + platform::DecodeName(path));
            return real;
        });
    }
    std::uint64_t DownloadInto(const QByteArray& remote, int fd, std::uint64_t offset, const Progress& progress) override
    {
        TSftpProgress p{&progress, std::int64_t(offset)};
        try {
            return std::uint64_t(FSFTP.GetFileInto(remote, fd, std::int64_t(offset), &SftpProgress, &p));
        } catch (const ESimpleSFTPError& e) {
            // Aborted is checked first, because a stop by the callback must not be reported as a
            // server failure.
            if (p.Aborted)
                throw ERemoteAborted();
            throw ERemoteError(e.Message, !FSFTP.Connected());
        }
    }
    std::uint64_t Upload(const QString& localPath, const QByteArray& remote, bool resume, const Progress& progress) override
    {
        TSftpProgress p{&progress, 0};
        try {
            std::int64_t start = 0;
            if (resume && FSFTP.FileExists(remote))
                start = FSFTP.GetFileSize(remote);
            // Set before PutFile runs, so that progress counts from the resume point; it stays 0
            // for a new upload or when nothing is there to resume.
            p.Start = start;
            return std::uint64_t(FSFTP.PutFile(localPath, remote, false, !resume, resume, start, &SftpProgress, &p));
        } catch (const ESimpleSFTPError& e) {
            if (p.Aborted)
                throw ERemoteAborted();
            throw ERemoteError(e.Message, !FSFTP.Connected());
        }
    }

    TKRFTPSiteInfo FSite;
    TKRSFTPOptions FOptions;
    TSimpleSFTP FSFTP;
};

} // namespace

std::unique_ptr<TKRRemoteClient> MakeRemoteClient(const TKRFTPSiteInfo& site, const TKRSFTPOptions& sftp)
{
    if (IsSFTPSite(site.ServerType))
        return std::make_unique<TKRSFTPRemote>(site, sftp);
    return std::make_unique<TKRFTPRemote>(site);
}

// The default for a protocol without typed commands: the FTP client overrides it, the SFTP client
// does not.
int TKRRemoteClient::SendRawCommand(const QByteArray&)
{
    throw ERemoteError(QStringLiteral("Server commands can be sent to FTP sites only."), false);
}

void DeleteRemoteEntry(TKRRemoteClient& client, const QByteArray& path, bool isFolder, int maxDepth)
{
    if (isFolder) {
        // The pane's list may be old: the entry is looked at again as it is now.
        if (client.IsSFTP()) {
            // The link itself is asked about, not its target, so a link to a folder gives fitLink
            // and is removed below as a file.
            isFolder = client.TypeOf(path, false) == fitFolder;
        } else {
            try {
                // Success means the entry was not a real folder, and the work is done. After a
                // refusal RefuseFolderLink either throws or returns, and only its return lets
                // control reach the recursive delete.
                client.DeleteFile(path);
                return;
            } catch (const ERemoteError& error) {
                if (error.ConnectionLost)
                    throw;
                RefuseFolderLink(client, GetParentUrlPath(path), path);
            }
        }
    }
    if (!isFolder) {
        client.DeleteFile(path);
        return;
    }
    // Starts at depth 1 and leaves the folder itself in place, so it is removed separately
    // afterwards.
    DeleteRemoteContent(client, path, 1, maxDepth);
    client.RemoveDir(path);
}
