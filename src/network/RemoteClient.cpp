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

bool IsSFTPSite(const QString& serverType)
{
    return serverType.compare(QLatin1String("sftp"), Qt::CaseInsensitive) == 0;
}

QByteArray CombineUrlPath(const QByteArray& folder, const QByteArray& name)
{
    if (folder.isEmpty() || folder.endsWith('/'))
        return folder + name;
    return folder + '/' + name;
}

QByteArray GetParentUrlPath(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return path;
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

namespace {

QString ErrnoText(int e)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

// Runs f and turns the FTP client's failures into ERemoteError.
template <class F> auto FtpGuard(F&& f) -> decltype(f())
{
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

template <class F> auto SftpGuard(TSimpleSFTP& c, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const ESimpleSFTPError& e) {
        throw ERemoteError(e.Message, !c.Connected());
    }
}

// Where a download is written until it is complete: a hidden sibling of the target.
struct TPartFile {
    QByteArray Path;
    int Fd = -1;
    ~TPartFile()
    {
        if (Fd >= 0)
            ::close(Fd);
        if (!Path.isEmpty())
            ::unlink(Path.constData());
    }
};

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
        FFTP.OnLog = [this](const QByteArray& line, int direction) {
            if (OnLog)
                OnLog(line, direction);
        };
    }
    bool IsSFTP() const override { return false; }
    void SetWaitBounds(int replyDeadlineMs, const std::atomic<bool>* cancel) override
    {
        FFTP.ReplyDeadlineMs = replyDeadlineMs;
        FFTP.Cancel = cancel;
    }
    void Connect() override { FtpGuard([&] { FFTP.Connect(); }); }
    void Disconnect() override { FFTP.Disconnect(); }
    bool Connected() const override { return FFTP.Connected(); }
    void EnsureConnected() override
    {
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
            if (!folder.isEmpty())
                FFTP.ChangeDir(folder);
            QList<QByteArray> raw;
            std::vector<TKRRemoteEntry> out;
            for (const TFTPListItem& i : FFTP.List(&raw)) {
                if (i.Name == "." || i.Name == "..")
                    continue;
                out.push_back({i.Name, i.Type, i.Size, i.ModTime, i.PermissionText});
            }
            if (rawCount)
                *rawCount = int(raw.size());
            return out;
        });
    }
    void MakeDir(const QByteArray& path) override { FtpGuard([&] { FFTP.MakeDir(path); }); }
    void RemoveDir(const QByteArray& path) override { FtpGuard([&] { FFTP.RemoveDir(path); }); }
    void DeleteFile(const QByteArray& path) override { FtpGuard([&] { FFTP.Delete(path); }); }
    void Rename(const QByteArray& from, const QByteArray& to) override { FtpGuard([&] { FFTP.Rename(from, to); }); }
    void ChangeMode(const QByteArray& path, int mode) override
    {
        FtpGuard([&] { FFTP.SendCmd("SITE CHMOD " + QByteArray::number(mode & 07777, 8).rightJustified(3, '0') + ' ' + path, {200}); });
    }
    std::int64_t FileSize(const QByteArray& path) override { return FtpGuard([&] { return FFTP.Size(path); }); }
    bool IsSpecialFile(const QByteArray&) override { return false; }

    std::uint64_t Download(const QByteArray& remote, const QString& localPath, bool resume, const Progress& progress) override
    {
        const QByteArray local = platform::EncodeName(localPath);
        if (resume) {
            const int fd = ::open(local.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                throw ERemoteError(QStringLiteral("Unable to open file: ") + localPath + ": " + ErrnoText(errno), false);
            struct stat st {};
            ::fstat(fd, &st);
            try {
                const std::uint64_t n = FtpGuard([&] { return FFTP.Get(remote, fd, std::uint64_t(st.st_size), progress); });
                ::close(fd);
                return n;
            } catch (...) {
                if (::ftruncate(fd, st.st_size) != 0) {
                }
                ::close(fd);
                throw;
            }
        }
        struct stat old {};
        const bool replacing = ::lstat(local.constData(), &old) == 0;
        if (replacing && !S_ISREG(old.st_mode))
            throw ERemoteError(QStringLiteral("Unable to open file: ") + localPath + ": " + ErrnoText(EEXIST), false);
        TPartFile part;
        const QByteArray folder = local.left(std::max<qsizetype>(local.lastIndexOf('/'), 0));
        part.Path = (folder.isEmpty() ? QByteArray(".") : folder) + "/.korvdl-XXXXXX.part";
        part.Fd = ::mkostemps(part.Path.data(), 5, O_CLOEXEC);
        if (part.Fd < 0) {
            const int e = errno;
            part.Path.clear();
            throw ERemoteError(QStringLiteral("Unable to open file: ") + localPath + ": " + ErrnoText(e), false);
        }
        ::fchmod(part.Fd, replacing ? (old.st_mode & 07777) : 0644);
        const std::uint64_t n = FtpGuard([&] { return FFTP.Get(remote, part.Fd, 0, progress); });
        // A replaced file must not be lost to a crash right after the rename.
        if ((replacing && ::fsync(part.Fd) != 0) || ::close(part.Fd) != 0) {
            part.Fd = -1;
            throw ERemoteError(QStringLiteral("Unable to write file: ") + localPath + ": " + ErrnoText(errno), false);
        }
        part.Fd = -1;
        const int r = replacing ? ::rename(part.Path.constData(), local.constData())
                                : ::renameat2(AT_FDCWD, part.Path.constData(), AT_FDCWD, local.constData(), RENAME_NOREPLACE);
        if (r != 0)
            throw ERemoteError(QStringLiteral("Unable to write file: ") + localPath + ": " + ErrnoText(errno), false);
        part.Path.clear();
        return n;
    }

    std::uint64_t Upload(const QString& localPath, const QByteArray& remote, bool resume, const Progress& progress) override
    {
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
                offset = std::max<std::int64_t>(FFTP.Size(remote), 0);
                ::lseek(fd, offset, SEEK_SET);
            }
            return FFTP.Put(remote, fd, resume && offset > 0, progress);
        });
    }

    TFTPClient FFTP;
};

struct TSftpProgress {
    const TKRRemoteClient::Progress* Callback;
    std::int64_t Start;
    bool Aborted = false;
};

bool SftpProgress(void* data, std::int64_t current, std::int64_t)
{
    auto* p = static_cast<TSftpProgress*>(data);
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
    }
    bool IsSFTP() const override { return true; }
    void Connect() override
    {
        SftpGuard(FSFTP, [&] {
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
        if (!FSFTP.Connected())
            throw ERemoteError(QStringLiteral("Not connected."), true);
    }
    void KeepAlive() override { SftpGuard(FSFTP, [&] { FSFTP.FileExists(FSFTP.GetCurrentDir()); }); }
    QByteArray CurrentDir() override { return SftpGuard(FSFTP, [&] { return FSFTP.GetCurrentDir(); }); }
    void ChangeDir(const QByteArray& path) override { SftpGuard(FSFTP, [&] { FSFTP.SetCurrentDir(path); }); }
    std::vector<TKRRemoteEntry> List(const QByteArray& folder, int* rawCount) override
    {
        return SftpGuard(FSFTP, [&] {
            TSFTPFileList list;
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
            a.valid_attribute_flags = SSH_FILEXFER_ATTR_PERMISSIONS;
            a.permissions = std::uint32_t(mode & 07777);
            FSFTP.SetFileAtributes(path, a);
        });
    }
    std::int64_t FileSize(const QByteArray& path) override
    {
        return SftpGuard(FSFTP, [&]() -> std::int64_t { return FSFTP.FileExists(path) ? FSFTP.GetFileSize(path) : -1; });
    }
    bool IsSpecialFile(const QByteArray& path) override
    {
        try {
            TSFTPFileAttributes a;
            SftpGuard(FSFTP, [&] { FSFTP.GetFileAtributes(path, a, true); });
            const std::uint32_t type = a.valid_attribute_flags & SSH_FILEXFER_ATTR_PERMISSIONS ? a.permissions & 0xF000 : 0;
            return type != 0 && type != 0x8000 && type != 0x4000 && type != 0xA000;
        } catch (const ERemoteError&) {
            return false;
        }
    }
    std::uint64_t Download(const QByteArray& remote, const QString& localPath, bool resume, const Progress& progress) override
    {
        std::int64_t start = 0;
        if (resume) {
            struct stat st {};
            if (::stat(platform::EncodeName(localPath).constData(), &st) == 0)
                start = st.st_size;
        }
        TSftpProgress p{&progress, start};
        try {
            return std::uint64_t(FSFTP.GetFile(remote, localPath, false, !resume, resume, start, &SftpProgress, &p));
        } catch (const ESimpleSFTPError& e) {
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
