#include "network/KRFTPEnumerator.h"

#include "controls/KRFileList.h"
#include "platform/NameCodec.h"
#include "platform/Win32.h"

#include <QCursor>
#include <QGuiApplication>

namespace {

// The wait cursor while the user waits for the server.
struct TWaitCursor {
    bool Shown = false;
    TWaitCursor()
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            Shown = true;
        }
    }
    ~TWaitCursor()
    {
        if (Shown)
            QGuiApplication::restoreOverrideCursor();
    }
};

// Listing times have two-second resolution, as the panes show them for every remote entry.
FILETIME64 RemoteTime(std::int64_t seconds)
{
    return seconds > 0 ? UnixToFileTime(seconds - seconds % 2) : 0;
}

// The listing entries that may be shown and acted on.
std::vector<TKRRemoteEntry> Actionable(std::vector<TKRRemoteEntry> entries)
{
    std::erase_if(entries, [](const TKRRemoteEntry& e) { return !IsActionableRemoteName(e.Name); });
    return entries;
}

} // namespace

// Puts the client back into the pane's folder when a command that changes folders ends, also on
// an error (which then goes on to the caller).
struct TKRFTPEnumerator::TBackToPath {
    TKRFTPEnumerator* e;
    ~TBackToPath()
    {
        try {
            if (e->FClient)
                e->BackToPath();
        } catch (const ERemoteError&) {
        }
    }
};

TKRFTPEnumerator::TKRFTPEnumerator()
{
    FMask = QStringLiteral("*.*");
}

TKRFTPEnumerator::~TKRFTPEnumerator() = default;

TKRFTPSiteInfo TKRFTPEnumerator::Site() const
{
    TKRFTPSiteInfo s;
    s.Host = FHost;
    s.Port = FPort;
    s.User = FUser;
    s.Pass = FPassword;
    s.Passive = FPassive;
    s.ServerType = FServerType;
    s.RemoteDir = FPath;
    return s;
}

QByteArray TKRFTPEnumerator::Remote(const QString& path) const
{
    return platform::EncodeName(path);
}

QString TKRFTPEnumerator::PermissionText(unsigned mode, bool isFolder)
{
    return QString::fromLatin1(ftplist::PermissionTextOfMode(mode, isFolder));
}

void TKRFTPEnumerator::CreateTransport()
{
    FClient = MakeRemoteClient(Site(), FSFTPOptions);
    FClient->OnLog = [this](const QByteArray& line, int direction) {
        // Idle time counts from the last line.
        if (FKeepAliveTimer && FKeepAliveTimer->isActive())
            FKeepAliveTimer->start();
        if (OnLog) {
            const QString text = platform::DecodeName(line);
            OnLog(this, FLogContext, FPath, text, text, direction);
        }
    };
}

void TKRFTPEnumerator::Connect()
{
    TWaitCursor wait;
    FPath.clear();
    // No keep-alive while connecting (the host-key question runs an event loop).
    if (FKeepAliveTimer)
        FKeepAliveTimer->stop();
    // Settings may have changed since the last connection: a fresh client takes them.
    CreateTransport();
    FClient->Connect();
    if (!FKeepAliveTimer) {
        FKeepAliveTimer = std::make_unique<QTimer>();
        QObject::connect(FKeepAliveTimer.get(), &QTimer::timeout, [this] { KeepAliveTick(); });
    }
    FKeepAliveTimer->start(FKeepAliveInterval);
}

void TKRFTPEnumerator::KeepAliveTick()
{
    if (!IsConnected()) {
        FKeepAliveTimer->stop();
        return;
    }
    try {
        FClient->KeepAlive();
    } catch (const ERemoteError&) {
        // A dropped connection is opened again by the next folder change.
    }
}

void TKRFTPEnumerator::Disconnect()
{
    if (FKeepAliveTimer)
        FKeepAliveTimer->stop();
    if (FClient)
        FClient->Disconnect();
    if (OnDisconnect)
        OnDisconnect(this);
}

bool TKRFTPEnumerator::IsConnected() const
{
    return FClient && FClient->Connected();
}

void TKRFTPEnumerator::BackToPath()
{
    if (!FPath.isEmpty() && FClient->CurrentDir() != Remote(FPath))
        FClient->ChangeDir(Remote(FPath));
}

bool TKRFTPEnumerator::SetPath(const QString& path)
{
    TWaitCursor wait;
    if (!FClient)
        throw ERemoteError(QStringLiteral("Not connected."), true);
    FClient->EnsureConnected();
    if (IsSFTPMode()) {
        BackToPath();
        FClient->ChangeDir(Remote(path));
    } else {
        try {
            BackToPath();
            FClient->ChangeDir(Remote(path));
        } catch (const ERemoteError& e) {
            // A refused folder shows as the unchanged folder; a lost connection is an error.
            if (e.ConnectionLost)
                throw;
        }
    }
    FPath = platform::DecodeName(FClient->CurrentDir());
    return true;
}

int TKRFTPEnumerator::GetList(TKRFileList* list)
{
    TWaitCursor wait;
    TKRFileListUpdate update(*list);
    int raw = 0;
    std::vector<TKRRemoteEntry> entries;
    if (FClient) {
        if (IsSFTPMode()) {
            entries = FClient->List(Remote(FPath), &raw);
        } else {
            try {
                BackToPath();
                entries = FClient->List({}, &raw);
            } catch (const ERemoteError& e) {
                if (e.ConnectionLost)
                    throw;
            }
        }
    }
    entries = Actionable(std::move(entries));
    list->Clear();
    if (!IsRoot()) {
        TKRFileItem* up = list->AddItem(QStringLiteral(".."), QString(), 0, 0, FILE_ATTRIBUTE_DIRECTORY);
        if (up && IsSFTPMode()) {
            up->AttrText = QStringLiteral("d---------");
            up->UseAttrText = true;
        }
    }
    auto hidden = [](const QByteArray& name) { return name.startsWith('.'); };
    for (const TKRRemoteEntry& e : entries) {
        if (e.Type != fitFolder || (hidden(e.Name) && !FShowHidden))
            continue;
        TKRFileItem* item = list->AddFile(platform::DecodeName(e.Name),
                                          hidden(e.Name) ? FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_DIRECTORY,
                                          0, RemoteTime(e.ModTime));
        if (item) {
            item->AttrText = QString::fromLatin1(e.PermissionText);
            item->UseAttrText = true;
        }
    }
    for (const TKRRemoteEntry& e : entries) {
        if (e.Type == fitFolder || (hidden(e.Name) && !FShowHidden))
            continue;
        // FTP lists files only (a link's target is unknown there); SFTP lists everything else.
        if (!IsSFTPMode() && e.Type != fitFile)
            continue;
        const QString name = platform::DecodeName(e.Name);
        TKRFileItem* item;
        if (hidden(e.Name) && e.Name.lastIndexOf('.') == 0)
            item = list->AddItem(name, QString(), e.Size, RemoteTime(e.ModTime), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
        else
            item = list->AddFile(name, hidden(e.Name) ? FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_ARCHIVE,
                                 e.Size, RemoteTime(e.ModTime));
        if (item) {
            item->AttrText = QString::fromLatin1(e.PermissionText);
            item->UseAttrText = true;
        }
    }
    if (OnListed)
        OnListed(this, list);
    return raw;
}

void TKRFTPEnumerator::GetFolderNames(const QString& path, QStringList& names)
{
    TWaitCursor wait;
    names.clear();
    if (!FClient)
        return;
    const TBackToPath back{this};
    FClient->ChangeDir(Remote(path));
    for (const TKRRemoteEntry& e : Actionable(FClient->List(FClient->CurrentDir())))
        if (e.Type == fitFolder)
            names.append(platform::DecodeName(e.Name));
}

bool TKRFTPEnumerator::MakeDir(const QString& name)
{
    const QByteArray n = Remote(name);
    if (!IsActionableRemoteName(n))
        throw ERemoteError(QStringLiteral("The name cannot be used on the server."), false);
    FClient->MakeDir(CombineUrlPath(Remote(FPath), n));
    return true;
}

void TKRFTPEnumerator::RenameItem(const QString& oldPath, const QString& newName)
{
    const QByteArray n = Remote(newName);
    if (!IsActionableRemoteName(n))
        throw ERemoteError(QStringLiteral("The name cannot be used on the server."), false);
    const QByteArray old = Remote(oldPath);
    FClient->Rename(old, CombineUrlPath(old.contains('/') ? GetParentUrlPath(old) : QByteArray(), n));
}

void TKRFTPEnumerator::DeleteItems(const std::vector<std::pair<QString, bool>>& paths)
{
    const TBackToPath back{this};
    for (const auto& [path, isFolder] : paths)
        DeleteRemoteEntry(*FClient, Remote(path), isFolder, FMaxDepth);
}

bool TKRFTPEnumerator::ChangeMode(const QString& path, int mode)
{
    // 755 written in decimal digits is the octal mode 0755.
    const int octal = (mode / 100 % 10) * 64 + (mode / 10 % 10) * 8 + mode % 10;
    FClient->ChangeMode(Remote(path), octal);
    return true;
}

void RegisterFTPEnumerator(const std::function<void(TKRFTPEnumerator*)>& setup)
{
    TKRFileListAdapter::RegisterEnumeratorFactory(lmFTP, [setup](TKRFileListAdapter*) {
        auto e = std::make_unique<TKRFTPEnumerator>();
        if (setup)
            setup(e.get());
        return std::unique_ptr<TKRFileListEnumerator>(std::move(e));
    });
}
