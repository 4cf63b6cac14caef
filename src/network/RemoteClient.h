// One connection to a remote site, FTP or SFTP, as the remote pane and the transfer engine use
// it. Blocking; one thread at a time. Paths are the server's bytes ('/'-separated); the callers
// turn them into texts with the name codec, so a name goes back to the server byte for byte.
#pragma once

#include "network/FTPClient.h"
#include "network/FTPConnection.h"
#include "network/SimpleSFTP.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct TKRRemoteEntry {
    QByteArray Name;
    TFTPItemType Type = fitFile;
    std::uint64_t Size = 0;
    std::int64_t ModTime = 0; // seconds since 1970, 0 unknown
    QByteArray PermissionText;
    bool HasSize = true;     // Size is the file's length as the server gave it
    bool MaybeLink = false;  // a folder entry that may be a link the server followed (FTP MLSD)
    QByteArray Unique;       // the server's identity of the entry's folder or file (FTP MLSD), else empty
};

// Every failure of a remote operation; Message is shown to the user.
class ERemoteError : public std::runtime_error {
public:
    ERemoteError(const QString& message, bool connectionLost)
        : std::runtime_error(message.toStdString()), Message(message), ConnectionLost(connectionLost) {}
    QString Message;
    bool ConnectionLost;
};

// The transfer was stopped by its progress callback.
class ERemoteAborted : public ERemoteError {
public:
    ERemoteAborted() : ERemoteError(QStringLiteral("Transfer aborted."), false) {}
};

// Server type "sftp" (any case) is SFTP; everything else is FTP.
bool IsSFTPSite(const QString& serverType);

class TKRRemoteClient {
public:
    virtual ~TKRRemoteClient() = default;
    virtual bool IsSFTP() const = 0;
    // A whole reply (greeting, reply, listing) within replyDeadlineMs (0: each read bounded
    // only); `cancel`, set from any thread, ends a wait for the server and the connection.
    // Before Connect.
    virtual void SetWaitBounds(int replyDeadlineMs, const std::atomic<bool>* cancel) = 0;
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    virtual bool Connected() const = 0;
    // FTP: reconnects when the server closed the idle connection. SFTP: nothing.
    virtual void EnsureConnected() = 0;
    // One cheap request on an idle connection, so that the server does not close it for
    // inactivity (FTP: NOOP; SFTP: the current folder's attributes).
    virtual void KeepAlive() = 0;
    virtual QByteArray CurrentDir() = 0;
    // Changes folder (absolute, relative, ".."); raises when it cannot be entered.
    virtual void ChangeDir(const QByteArray& path) = 0;
    // The entries of a folder (full path), without "." and "..".
    virtual std::vector<TKRRemoteEntry> List(const QByteArray& folder, int* rawCount = nullptr) = 0;
    virtual void MakeDir(const QByteArray& path) = 0;
    virtual void RemoveDir(const QByteArray& path) = 0;
    virtual void DeleteFile(const QByteArray& path) = 0;
    virtual void Rename(const QByteArray& from, const QByteArray& to) = 0;
    // mode as octal permission bits (0755)
    virtual void ChangeMode(const QByteArray& path, int mode) = 0;
    // -1 when there is no such file
    virtual std::int64_t FileSize(const QByteArray& path) = 0;
    // The path (its link followed) is a device, a pipe or a socket: no data to copy, and reading
    // one may never end. FTP cannot tell (false); an error also gives false.
    virtual bool IsSpecialFile(const QByteArray& path) = 0;
    // The kind of the entry itself (followLink false) or of what it leads to; nothing when the
    // protocol cannot tell (FTP). Raises when there is no such entry.
    virtual std::optional<TFTPItemType> TypeOf(const QByteArray& path, bool followLink) = 0;
    // The folder's path with its links resolved, as the server gives it (SFTP REALPATH; FTP the
    // folder it reports after entering it). Raises when the path is no folder that can be entered.
    virtual QByteArray ResolvedFolder(const QByteArray& path) = 0;
    // A command line typed by the user, sent to an FTP server as it is (no line break or NUL);
    // the reply code, whatever it is. An SFTP site has no such commands.
    virtual int SendRawCommand(const QByteArray& line);

    using Progress = std::function<bool(std::uint64_t bytes)>;
    // The remote file from offset on, written into fd at the same offsets. Returns the bytes
    // received; the caller owns fd and what it holds on failure.
    virtual std::uint64_t DownloadInto(const QByteArray& remote, int fd, std::uint64_t offset, const Progress& progress) = 0;
    // Upload of localPath; resuming appends what the remote file lacks.
    virtual std::uint64_t Upload(const QString& localPath, const QByteArray& remote, bool resume, const Progress& progress) = 0;

    // Protocol lines (FTP only): direction 0 sent, 1 received; passwords masked.
    std::function<void(const QByteArray& line, int direction)> OnLog;
};

// What SFTP connections need from the program: the known-hosts files and the host-key question.
struct TKRSFTPOptions {
    QString UserKnownHostsFile;
    QString OwnKnownHostsFile;
    THostKeyQuestion* HostKeyQuestion = nullptr;
    // The client's connections are its own SSH sessions (the pane's, each connect of which checks
    // the host key and logs in); otherwise it joins a session of the process to the same site
    // (the transfers beside the pane).
    bool NewSession = false;
    // Tests connect to a local sftp-server; null: SSH to the site.
    std::function<void(TSimpleSFTP& client, const TKRFTPSiteInfo& site)> Connector;
};

// A new, unconnected client for the site.
std::unique_ptr<TKRRemoteClient> MakeRemoteClient(const TKRFTPSiteInfo& site, const TKRSFTPOptions& sftp);

// How deep a remote walk (a delete, a transfer) goes below the folder it starts in.
constexpr int kDefaultRemoteMaxDepth = 64;

// Removes one remote entry the pane listed, isFolder as it showed it. A folder is emptied depth
// first and removed; a link is removed as itself and never entered, also when the server listed
// it as a folder (SFTP tells by lstat; an FTP machine listing may have followed it, so such a
// folder is first removed by name, which takes a link and is refused for a real folder).
// Raises ERemoteError at the first failure, or when the tree is deeper than maxDepth.
void DeleteRemoteEntry(TKRRemoteClient& client, const QByteArray& path, bool isFolder, int maxDepth = kDefaultRemoteMaxDepth);

// '/'-path helpers: folder + '/' (unless it ends in one, or is empty) + name; and the folder
// part of a path ("/" for "/x", the path itself when it has no '/').
QByteArray CombineUrlPath(const QByteArray& folder, const QByteArray& name);
QByteArray GetParentUrlPath(const QByteArray& path);
