// The content source of a pane that shows a folder on an FTP or SFTP site (list mode lmFTP).
//
// The server is talked to on the pane's own worker thread only, one request after another; the
// main thread never waits for it. The pane's side (main thread) asks with the ...Async calls and
// the folder reads the adapter starts (ReadPathAsync): the old list stays on screen and answers
// keys and the mouse meanwhile, OnWaiting says when the pane waits (its sign and Cancel), and
// the result comes back on the main thread, where a result of a request made stale by a newer
// read or by Cancel is dropped. The worker never touches a widget. The blocking calls (Connect,
// SetPath, GetList, MakeDir, ...) hand their request to the same worker and wait for it; they
// are for callers that may wait, never the window's main thread.
//
// Every reply of the server (greeting, reply, listing) has a deadline of its own
// (FReplyDeadlineMs), besides the client's bound on each read. The pane browses on this
// connection alone: transfers open their own (KRFTPEngine.h; for SFTP a channel of its own over
// the pane's log-in, SSHChannel.h), so browsing during a transfer never interleaves commands.
//
// Remote names are the server's bytes turned into texts by the name codec, and back the same
// way. Names that would reach another folder or another command line (empty, ".", "..", or
// holding "/", NUL, CR or LF) are not listed, so no action can be taken on them.
#pragma once

#include "network/RemoteClient.h"
#include "panels/ListAdapter.h"

#include <QString>
#include <QTimer>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QObject;
class TKRFTPEnumerator;
// (Sender, LogContext, Path, Text, Data, Direction): Data the protocol line, Direction 1 received, 0 sent.
using TKRFTPLogEvent = std::function<void(TKRFTPEnumerator* Sender, void* LogContext, const QString& Path,
                                          const QString& Text, const QString& Data, int Direction)>;

class TKRFTPEnumerator : public TKRFileListEnumerator {
public:
    TKRFTPEnumerator();
    ~TKRFTPEnumerator() override;

    // Changes the remote folder. FTP: a folder that cannot be entered leaves the path as it was
    // and is no error (the server's folder is shown); a closed connection is opened again first.
    // SFTP: raises ERemoteError.
    bool SetPath(const QString& path) override;
    QString GetPath() override { return FPath; }
    bool IsRoot() override { return FPath == QLatin1String("/"); }
    // Lists FPath; returns the number of entries the server sent.
    int GetList(TKRFileList* list) override;
    int GetImageIndex(int) override { return 0; }
    bool SetToParent() override { return SetPath(QStringLiteral("..")); }
    bool SetToRoot() override { return SetPath(QStringLiteral("/")); }
    // The folder names in another remote folder (the pane's folder popup); the client returns
    // to FPath afterwards, also on failure.
    void GetFolderNames(const QString& path, QStringList& names);

    // Raise ERemoteError; the callers report it.
    void Connect();
    void Disconnect();
    // Connected as far as the main thread knows (the last request's outcome).
    bool IsConnected() const { return FConnected; }
    bool MakeDir(const QString& name);
    void RenameItem(const QString& oldPath, const QString& newName);
    // Full remote paths, each with whether it is a folder (emptied first, depth first; a link
    // is removed as itself, never entered).
    void DeleteItems(const std::vector<std::pair<QString, bool>>& paths);
    // mode as three decimal digits (755 = rwxr-xr-x).
    bool ChangeMode(const QString& path, int mode);
    static QString PermissionText(unsigned mode, bool isFolder);

    // --- the pane's side: main thread, never waiting ------------------------------------------
    // `done` comes on the main thread with the failure (null on success); a request stopped by
    // Cancel is done with the failure "Cancelled." at once.
    using TDone = std::function<void(const ERemoteError* failure)>;
    // Connects and reads `folder` (empty: where the server puts the user), so that the pane's
    // first ChangePath to `folder` takes the listing without waiting.
    void ConnectAsync(const QString& folder, TDone done);
    // The connection closed on the worker; what is still asked is dropped.
    void DisconnectAsync();
    void MakeDirAsync(const QString& name, TDone done);
    void RenameAsync(const QString& oldPath, const QString& newName, TDone done);
    void DeleteAsync(const std::vector<std::pair<QString, bool>>& paths, TDone done);
    // (full path, mode as three decimal digits); stops at the first failure.
    void ChangeModesAsync(const std::vector<std::pair<QString, int>>& modes, TDone done);
    // A server command typed by the user (the command line on an FTP pane), sent as it is.
    void RawCommandAsync(const QString& line, TDone done);
    // Starts reading `path` from the shown folder; `arrived` runs once the folder and its list
    // are at hand (SetPath and GetList of `path` then take them); a failure goes to OnFailure.
    bool ReadPathAsync(const QString& path, std::function<void()> arrived) override;
    // Stops every request: the old list stays, the connection is given up when a reply was
    // being waited for (the next request connects again).
    void CancelWait() override;
    bool IsWaiting() const override { return !FOutstanding.empty(); }
    // The folder names of a folder this pane has listed, from its last listing (the pane's
    // folder menu; no request to the server).
    QStringList KnownFolderNames(const QString& path) const;

    // The pane starts or stops waiting for the server (its sign and Cancel).
    std::function<void(TKRFTPEnumerator* Sender, bool waiting)> OnWaiting;
    // A folder read started by ReadPathAsync or the keep-alive failed (not sent for Cancel).
    std::function<void(TKRFTPEnumerator* Sender, const ERemoteError& failure)> OnFailure;
    // A whole reply of the server arrives within this (0: each read bounded only).
    int FReplyDeadlineMs = 30000;

    // The site this pane is on, as the transfer engine needs it for its own connection.
    TKRFTPSiteInfo Site() const;

    TKRFTPLogEvent OnLog;
    std::function<void(TKRFTPEnumerator* Sender)> OnDisconnect;
    QString FHost;
    QString FUser;
    QString FPassword;
    int FPort = 21;
    bool FPassive = true;
    QString FServerType = QStringLiteral("FTP");
    void* FLogContext = nullptr;
    TKRSFTPOptions FSFTPOptions;
    // After this long without a protocol line the idle connection gets a keep-alive request,
    // so that the server does not drop it while the pane is only looked at.
    int FKeepAliveInterval = 60000;
    // How deep a delete goes below the folder it removes.
    int FMaxDepth = kDefaultRemoteMaxDepth;

    // The failure of a request stopped by CancelWait.
    static bool WasCancelled(const ERemoteError& failure);

private:
    struct TShared;
    struct TListed;
    using TWork = std::function<void(TShared& shared)>;
    bool IsSFTPMode() const { return IsSFTPSite(FServerType); }
    QByteArray Remote(const QString& path) const;
    // Hands the request to the worker; `apply` then runs on the main thread after `work`
    // succeeded, before `done`.
    void Post(TWork work, std::function<void()> apply, TDone done);
    // A request with no answer, no sign and no Cancel (keep-alive, QUIT).
    void PostQuietly(TWork work);
    // Posts and waits for the answer, raising its failure (the blocking calls).
    void RunAndWait(TWork work, std::function<void()> apply = {});
    void WaitFor(const bool& ended);
    // Starts a request with the done given, waits for it, raises its failure.
    void Await(const std::function<void(TDone done)>& start);
    // A command on the connection: answered through done, or (done empty) waited for.
    void Command(std::function<void(TKRRemoteClient&)> work, TDone done);
    template <class F> void Checked(F&& make, TDone& done);
    void Finished(std::uint64_t id, const std::shared_ptr<ERemoteError>& failure);
    void SetWaiting();
    void Logged(const QByteArray& line, int direction);
    // Moves the client from `from` by `to` and lists where it arrived (on the worker).
    static void ReadOn(TKRRemoteClient& c, bool sftp, const QByteArray& from, const QByteArray& to, TListed& listed);
    // Reads the folder `path` leads to from FPath; `wait` blocks for it.
    void Read(const QString& path, std::function<void()> arrived, bool wait);
    void Arrived(const std::shared_ptr<TListed>& listed);
    void FillList(TKRFileList* list, const std::vector<TKRRemoteEntry>& entries);
    void KeepAliveTick();

    std::shared_ptr<TShared> FShared;
    std::unique_ptr<QObject> FReceiver; // results are delivered to it; gone with the source
    std::unique_ptr<QTimer> FKeepAliveTimer; // null until the first connect
    bool FConnected = false;
    std::uint64_t FNextId = 1;
    std::uint64_t FEpoch = 0;   // raised by Cancel: results of older requests are dropped
    std::uint64_t FReadId = 0;  // the newest folder read; an older one arriving is dropped
    std::map<std::uint64_t, TDone> FOutstanding; // the requests on the worker
    std::shared_ptr<TListed> FArrived; // the folder read that arrived, until SetPath takes it
    std::shared_ptr<TListed> FTaken;   // taken by SetPath, for GetList
    std::map<QString, QStringList> FFolderNames; // of the folders listed, by path
};

// Registers the lmFTP source maker of the panes' adapters.
void RegisterFTPEnumerator(const std::function<void(TKRFTPEnumerator*)>& setup = {});
