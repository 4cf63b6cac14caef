// The content source of a pane that shows a folder on an FTP or SFTP site (list mode lmFTP).
// Main thread; every call that talks to the server blocks (the wait cursor is shown) and is
// bounded by the client's time-outs. The pane browses on this connection alone: transfers open
// their own (KRFTPEngine.h), so browsing during a transfer never interleaves commands.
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
#include <functional>
#include <memory>
#include <utility>
#include <vector>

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
    bool IsConnected() const;
    void CreateTransport();
    bool MakeDir(const QString& name);
    void RenameItem(const QString& oldPath, const QString& newName);
    // Full remote paths, each with whether it is a folder (emptied first, depth first; a link
    // is removed as itself, never entered).
    void DeleteItems(const std::vector<std::pair<QString, bool>>& paths);
    // mode as three decimal digits (755 = rwxr-xr-x).
    bool ChangeMode(const QString& path, int mode);
    static QString PermissionText(unsigned mode, bool isFolder);

    // The site this pane is on, as the transfer engine needs it for its own connection.
    TKRFTPSiteInfo Site() const;
    TKRRemoteClient* Client() const { return FClient.get(); }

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

private:
    bool IsSFTPMode() const { return IsSFTPSite(FServerType); }
    QByteArray Remote(const QString& path) const;
    // The client back in FPath (it may have been moved or reconnected meanwhile).
    void BackToPath();
    struct TBackToPath;

    void KeepAliveTick();

    std::unique_ptr<TKRRemoteClient> FClient;
    std::unique_ptr<QTimer> FKeepAliveTimer; // null until the first connect
};

// Registers the lmFTP source maker of the panes' adapters.
void RegisterFTPEnumerator(const std::function<void(TKRFTPEnumerator*)>& setup = {});
