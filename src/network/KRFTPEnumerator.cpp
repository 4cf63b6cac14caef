/*
 * Gives a file pane the folders of an FTP or SFTP site without blocking it: requests are queued to
 * a detached worker thread that alone uses the connection, and their results return as queued
 * calls on the main thread. A folder change runs in steps: ReadPathAsync reads the folder, SetPath
 * makes the arrived listing current, GetList turns it into list items. Each step reads from the
 * server itself when the earlier result is absent or belongs to another move. An epoch number,
 * raised by CancelWait, makes older requests void wherever they are, in the queue, on the worker
 * or on their way back. Commands share one path that either answers through a callback or, given
 * none, blocks and raises the error.
 */
#include "network/KRFTPEnumerator.h"

#include "controls/KRFileList.h"
#include "platform/NameCodec.h"
#include "platform/Win32.h"

#include <QCoreApplication>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Listing times have two-second resolution, as the panes show them for every remote entry.
FILETIME64 RemoteTime(std::int64_t seconds)
{
    // Rounds down to the even second, so 1001 becomes 1000. Zero or a negative time, meaning
    // unknown, gives 0 and is not converted.
    return seconds > 0 ? UnixToFileTime(seconds - seconds % 2) : 0;
}

// The listing entries that may be shown and acted on.
std::vector<TKRRemoteEntry> Actionable(std::vector<TKRRemoteEntry> entries)
{
    std::erase_if(entries, [](const TKRRemoteEntry& e) { return !IsActionableRemoteName(e.Name); });
    return entries;
}

// --- on the worker ---------------------------------------------------------------------------

TKRRemoteClient& Need(std::unique_ptr<TKRRemoteClient>& client)
{
    // Only the work of ConnectAsync makes a client, so a request that comes before the first
    // connect ends here.
    if (!client)
        throw ERemoteError(QStringLiteral("Not connected."), true);
    return *client;
}

// A connection given up (the server closed it, a wait was cancelled) is opened again.
TKRRemoteClient& Ready(std::unique_ptr<TKRRemoteClient>& client)
{
    TKRRemoteClient& c = Need(client);
    if (c.Connected())
        c.EnsureConnected();
    else
        c.Connect();
    return c;
}

// The client back in the pane's folder (it may have been moved or reconnected meanwhile).
void BackTo(TKRRemoteClient& c, const QByteArray& folder)
{
    // An empty folder means the pane has none yet, so the client stays where it is. The comparison
    // saves a command when it is already there.
    if (!folder.isEmpty() && c.CurrentDir() != folder)
        c.ChangeDir(folder);
}

// Puts the client back into the pane's folder when a command that changes folders ends, also
// on an error (which then goes on to the caller).
struct TBackTo {
    // Held by reference: the client must outlive this object, so declare it inside the job that
    // uses the client.
    TKRRemoteClient& c;
    QByteArray folder;
    ~TBackTo()
    {
        // The destructor may run while another error is unwinding, and an exception leaving it
        // would end the program. The command's own error is the one the caller gets.
        try {
            BackTo(c, folder);
        } catch (const ERemoteError&) {
        }
    }
};

// WasCancelled recognises a cancelled request by this text alone, so no other failure may carry
// the same message.
const QString kCancelled = QStringLiteral("Cancelled.");

} // namespace

// What the worker and the pane share. The worker owns the client; the pane may be gone before
// the worker's last request ends, so nothing here points back at the pane but Receiver, which
// the pane clears (under Lock) before it goes.
struct TKRFTPEnumerator::TShared {
    // Guards Jobs, Stop and Receiver. Cancel and Epoch are atomics, because the worker reads them
    // in the middle of a job without the lock.
    std::mutex Lock;
    std::condition_variable Wake;
    std::deque<std::function<void()>> Jobs;
    bool Stop = false;
    QObject* Receiver = nullptr;
    std::atomic<bool> Cancel{false};
    // The worker's view of the pane's FEpoch. A job remembers the epoch it was posted in and is
    // void once this one is higher.
    std::atomic<std::uint64_t> Epoch{0};
    std::unique_ptr<TKRRemoteClient> Client; // the worker's alone

    // Runs f on the main thread later, unless the pane is gone by then.
    void Deliver(std::function<void()> f)
    {
        // The lock is held across the posting as well as the test: the destructor clears Receiver
        // under the same lock, so the object cannot vanish between the two.
        const std::lock_guard<std::mutex> hold(Lock);
        if (Receiver)
            QMetaObject::invokeMethod(Receiver, std::move(f), Qt::QueuedConnection);
    }

    static void Run(const std::shared_ptr<TShared>& s)
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> hold(s->Lock);
                s->Wake.wait(hold, [&] { return s->Stop || !s->Jobs.empty(); });
                // Stop is tested before the queue, so jobs still waiting are not begun once the
                // pane has gone.
                if (s->Stop)
                    break;
                job = std::move(s->Jobs.front());
                s->Jobs.pop_front();
            }
            // Run without the lock, so the main thread can queue further requests or cancel while
            // this one waits for the server.
            job();
        }
        // The client is destroyed on the thread that used it, so closing the connection does not
        // hold up the main thread.
        s->Client.reset();
    }
};

// A folder read on the worker: where the move from From by Requested arrived, and its entries.
struct TKRFTPEnumerator::TListed {
    // Requested and From together identify a move, since a relative path such as ".." leads
    // elsewhere from another folder. The worker fills the object and the main thread reads it only
    // after the result was delivered, so it needs no lock.
    QString Requested;
    QString From;
    QString Folder;
    std::vector<TKRRemoteEntry> Entries;
    // The count that List reports, kept apart from Entries because names that cannot be acted on
    // are removed from those.
    int Raw = 0;
};

TKRFTPEnumerator::TKRFTPEnumerator() : FShared(std::make_shared<TShared>()), FReceiver(std::make_unique<QObject>())
{
    FMask = QStringLiteral("*.*");
    // Set before the thread starts, so it needs no lock here. The thread holds its own share of
    // TShared, which therefore outlives the pane for as long as a job runs.
    FShared->Receiver = FReceiver.get();
    std::thread([s = FShared] { TShared::Run(s); }).detach();
}

TKRFTPEnumerator::~TKRFTPEnumerator()
{
    // The worker may still wait for a server: it is told to stop and left to end on its own,
    // closing the connection; nothing it delivers reaches this source any more.
    {
        const std::lock_guard<std::mutex> hold(FShared->Lock);
        FShared->Receiver = nullptr;
        FShared->Stop = true;
        // Requests not yet begun are dropped, and callbacks still in FOutstanding are not called.
        FShared->Jobs.clear();
    }
    FShared->Cancel = true;
    FShared->Wake.notify_all();
}

TKRFTPSiteInfo TKRFTPEnumerator::Site() const
{
    TKRFTPSiteInfo s;
    s.Host = FHost;
    s.Port = FPort;
    s.User = FUser;
    s.Pass = FPassword;
    s.Passive = FPassive;
    s.ServerType = FServerType;
    // ConnectAsync clears FPath before it calls this, so the site it connects with has no start
    // folder; the wanted folder travels separately.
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

// --- requests ----------------------------------------------------------------------------------

void TKRFTPEnumerator::Post(TWork work, std::function<void()> apply, TDone done)
{
    // The callback stays on the main thread under this id and the job carries only the number.
    // CancelWait can thus answer the caller at once, while the job is still stuck on the server.
    const std::uint64_t id = FNextId++;
    const std::uint64_t epoch = FEpoch;
    FOutstanding[id] = std::move(done);
    const std::shared_ptr<TShared> shared = FShared;
    auto job = [shared, epoch, id, work = std::move(work), apply = std::move(apply), self = this] {
        if (epoch < shared->Epoch.load())
            return; // cancelled before it began
        // The flag may still be set from a cancel meant for earlier requests. CancelWait stores
        // Epoch before Cancel, so the second test is needed: a cancel whose flag this line wiped
        // has already raised Epoch and is caught there, while a later one sets the flag again.
        shared->Cancel = false;
        if (epoch < shared->Epoch.load())
            return;
        std::shared_ptr<ERemoteError> failure;
        try {
            work(*shared);
        } catch (const ERemoteError& e) {
            failure = std::make_shared<ERemoteError>(e);
        } catch (const std::exception& e) {
            // An exception leaving the worker's thread function would end the program, so other
            // errors also become a failure for the callback.
            failure = std::make_shared<ERemoteError>(QString::fromLocal8Bit(e.what()), true);
        }
        // The raw self is used only inside this call, which runs through Receiver and so not after
        // the pane is gone. The epoch is compared again because the result may have been queued
        // just before a cancel. apply runs before Finished, so the callback already sees the new
        // state.
        shared->Deliver([self, id, epoch, failure, apply] {
            if (epoch != self->FEpoch)
                return;
            if (!failure && apply)
                apply();
            self->Finished(id, failure);
        });
    };
    {
        const std::lock_guard<std::mutex> hold(FShared->Lock);
        FShared->Jobs.push_back(std::move(job));
    }
    FShared->Wake.notify_one();
    SetWaiting();
}

void TKRFTPEnumerator::Finished(std::uint64_t id, const std::shared_ptr<ERemoteError>& failure)
{
    auto it = FOutstanding.find(id);
    if (it == FOutstanding.end())
        return;
    // Taken out of the map before it is called, since the callback may post or cancel requests and
    // so change the map.
    TDone done = std::move(it->second);
    FOutstanding.erase(it);
    // A failure that left the connection standing, such as a refused command, changes nothing in
    // FConnected; any success sets it.
    if (failure && failure->ConnectionLost)
        FConnected = false;
    else if (!failure)
        FConnected = true;
    SetWaiting();
    // The pointer is null on success and otherwise valid only during the call; a callback that
    // needs the error later must copy it.
    if (done)
        done(failure.get());
}

void TKRFTPEnumerator::SetWaiting()
{
    if (OnWaiting)
        OnWaiting(this, IsWaiting());
}

void TKRFTPEnumerator::WaitFor(const bool& ended)
{
    // The worker delivers its result to the receiver: taken here instead of by the event loop.
    while (!ended) {
        // Delivers only what was posted to the receiver, so no user input is handled during the
        // wait. Results of earlier requests come through here too, in their order. Must run on the
        // main thread, where the receiver lives.
        QCoreApplication::sendPostedEvents(FReceiver.get(), 0);
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TKRFTPEnumerator::Await(const std::function<void(TDone done)>& start)
{
    std::shared_ptr<ERemoteError> failure;
    bool ended = false;
    // Refers to locals of this function, which works because WaitFor does not return before the
    // callback has run. The error is copied since its pointer ends with the call.
    start([&](const ERemoteError* e) {
        ended = true;
        if (e)
            failure = std::make_shared<ERemoteError>(*e);
    });
    WaitFor(ended);
    if (failure)
        throw *failure;
}

void TKRFTPEnumerator::RunAndWait(TWork work, std::function<void()> apply)
{
    Await([&](TDone done) { Post(std::move(work), std::move(apply), std::move(done)); });
}

void TKRFTPEnumerator::CancelWait()
{
    // Quiet jobs are not in FOutstanding, so with nothing else pending they are left to run.
    if (FOutstanding.empty())
        return;
    // Epoch must be stored before Cancel; the double test at the start of each job relies on this
    // order.
    ++FEpoch;
    FShared->Epoch = FEpoch;
    FShared->Cancel = true;
    std::map<std::uint64_t, TDone> dones;
    // Emptied before any callback runs, so a request posted from within a callback lands in the
    // fresh map under the new epoch and is not cancelled with the old ones.
    dones.swap(FOutstanding);
    FArrived.reset();
    SetWaiting();
    const ERemoteError cancelled(kCancelled, false);
    for (auto& [id, done] : dones)
        if (done)
            done(&cancelled);
}

bool TKRFTPEnumerator::WasCancelled(const ERemoteError& failure)
{
    return failure.Message == kCancelled;
}

// --- connection --------------------------------------------------------------------------------

void TKRFTPEnumerator::ConnectAsync(const QString& folder, TDone done)
{
    // Callers of earlier requests get their cancelled answer now, before the connection they were
    // using is replaced.
    CancelWait();
    FPath.clear();
    FArrived.reset();
    FConnected = false;
    // No keep-alive while connecting (the host-key question runs an event loop).
    if (FKeepAliveTimer)
        FKeepAliveTimer->stop();
    // Site, options, deadline and mode are copied here because the worker must not read the pane's
    // members.
    const TKRFTPSiteInfo site = Site();
    // Each connect of the pane is a session of its own, its host key checked before any password;
    // the transfers join it.
    TKRSFTPOptions options = FSFTPOptions;
    options.NewSession = true;
    const int deadline = FReplyDeadlineMs;
    auto listed = std::make_shared<TListed>();
    listed->Requested = folder;
    const bool sftp = IsSFTPMode();
    const QByteArray to = Remote(folder);
    const std::uint64_t read = ++FReadId;
    Post(
        [site, options, deadline, listed, sftp, to, self = this](TShared& shared) {
            // Settings may have changed since the last connection: a fresh client takes them.
            // It is made on the worker, whose alone it is.
            shared.Client.reset();
            shared.Client = MakeRemoteClient(site, options);
            TKRRemoteClient& c = *shared.Client;
            // The client keeps the address of Cancel to end its waits early. Both live in the same
            // TShared, so the flag is there as long as the client.
            c.SetWaitBounds(deadline, &shared.Cancel);
            // A plain pointer to the shared state: a shared one would make TShared own a client
            // whose handler owns TShared, and neither would be freed. Log lines carry no epoch, so
            // those of a cancelled request are still shown.
            c.OnLog = [s = &shared, self](const QByteArray& line, int direction) {
                s->Deliver([self, line, direction] { self->Logged(line, direction); });
            };
            c.Connect();
            // With no folder given the request only connects; listed->Folder then stays empty and
            // nothing counts as arrived.
            if (!to.isEmpty())
                ReadOn(c, sftp, {}, to, *listed);
        },
        [this, listed, read] {
            if (!FKeepAliveTimer) {
                FKeepAliveTimer = std::make_unique<QTimer>();
                QObject::connect(FKeepAliveTimer.get(), &QTimer::timeout, [this] { KeepAliveTick(); });
            }
            FKeepAliveTimer->start(FKeepAliveInterval);
            if (!listed->Folder.isEmpty() && read == FReadId)
                Arrived(listed);
        },
        std::move(done));
}

// Runs on the main thread. Starting the active timer again keeps its interval and begins it anew,
// so traffic of any kind puts off the next keep-alive.
void TKRFTPEnumerator::Logged(const QByteArray& line, int direction)
{
    // Idle time counts from the last line.
    if (FKeepAliveTimer && FKeepAliveTimer->isActive())
        FKeepAliveTimer->start();
    if (OnLog) {
        const QString text = platform::DecodeName(line);
        OnLog(this, FLogContext, FPath, text, text, direction);
    }
}

void TKRFTPEnumerator::Connect()
{
    Await([&](TDone done) { ConnectAsync({}, std::move(done)); });
}

void TKRFTPEnumerator::PostQuietly(std::function<void(TShared&)> work)
{
    // Like Post, but without an id or callback: the request does not count as outstanding, and its
    // result is reported to nobody. A cancel of other requests still voids it through the epoch.
    const std::shared_ptr<TShared> shared = FShared;
    const std::uint64_t epoch = FEpoch;
    {
        const std::lock_guard<std::mutex> hold(FShared->Lock);
        FShared->Jobs.push_back([shared, epoch, work = std::move(work)] {
            if (epoch < shared->Epoch.load())
                return;
            // A Cancel before this request was meant for the ones before it.
            shared->Cancel = false;
            if (epoch >= shared->Epoch.load())
                work(*shared);
        });
    }
    FShared->Wake.notify_one();
}

void TKRFTPEnumerator::KeepAliveTick()
{
    if (!FConnected) {
        FKeepAliveTimer->stop();
        return;
    }
    // A pending request already occupies the connection, and a keep-alive would only queue behind
    // it.
    if (IsWaiting())
        return;
    // Quietly: no sign, nothing to cancel; a dropped connection is opened again by the next
    // folder change.
    PostQuietly([](TShared& shared) {
        // Tests the client directly instead of calling Ready, which would open a dropped
        // connection again just because the timer fired.
        if (!shared.Client || !shared.Client->Connected())
            return;
        try {
            shared.Client->KeepAlive();
        } catch (const ERemoteError&) {
        }
    });
}

void TKRFTPEnumerator::DisconnectAsync()
{
    // Must come before the disconnect is queued: it may raise the epoch, and a job posted earlier
    // would be void with the rest.
    CancelWait();
    if (FKeepAliveTimer)
        FKeepAliveTimer->stop();
    FConnected = false;
    FArrived.reset();
    // The client object is kept, so a later request can connect again through Ready. OnDisconnect
    // is called without waiting for this job.
    PostQuietly([](TShared& shared) {
        if (shared.Client)
            shared.Client->Disconnect();
    });
    if (OnDisconnect)
        OnDisconnect(this);
}

void TKRFTPEnumerator::Disconnect()
{
    // Jobs run in the order they were queued, so the empty request that follows ends only after
    // the disconnect has.
    DisconnectAsync();
    // The QUIT is bounded by the client; waiting for it here keeps the server's log in order.
    RunAndWait([](TShared&) {});
    // Needed again: the empty request succeeded, and Finished takes every success as a sign of a
    // live connection.
    FConnected = false;
}

// --- folders -----------------------------------------------------------------------------------

void TKRFTPEnumerator::ReadOn(TKRRemoteClient& c, bool sftp, const QByteArray& from, const QByteArray& to, TListed& listed)
{
    // The two protocols differ on refusal: with SFTP any error ends the read, with FTP only a lost
    // connection does. Going back to from first makes a relative target start at the pane's
    // folder.
    if (sftp) {
        BackTo(c, from);
        c.ChangeDir(to);
    } else {
        try {
            BackTo(c, from);
            c.ChangeDir(to);
        } catch (const ERemoteError& e) {
            // A refused folder shows as the unchanged folder; a lost connection is an error.
            if (e.ConnectionLost)
                throw;
        }
    }
    // Asked of the client instead of taken from the request, since the two can differ, for example
    // after ".." or a refused change.
    const QByteArray folder = c.CurrentDir();
    listed.Folder = platform::DecodeName(folder);
    if (sftp) {
        listed.Entries = c.List(folder, &listed.Raw);
    } else {
        // A listing refused over FTP leaves Entries empty, so the folder shows as empty instead of
        // failing.
        try {
            listed.Entries = c.List({}, &listed.Raw);
        } catch (const ERemoteError& e) {
            if (e.ConnectionLost)
                throw;
        }
    }
    listed.Entries = Actionable(std::move(listed.Entries));
}

void TKRFTPEnumerator::Read(const QString& path, std::function<void()> arrived, bool wait)
{
    auto listed = std::make_shared<TListed>();
    listed->Requested = path;
    listed->From = FPath;
    const bool sftp = IsSFTPMode();
    const QByteArray from = Remote(FPath), to = Remote(path);
    // Each read takes a new number, so of several reads under way only the last one asked for is
    // applied; the others end without calling arrived.
    const std::uint64_t read = ++FReadId;
    auto work = [listed, sftp, from, to](TShared& shared) { ReadOn(Ready(shared.Client), sftp, from, to, *listed); };
    auto apply = [this, listed, read, arrived = std::move(arrived)] {
        // A newer read makes this one stale.
        if (read != FReadId)
            return;
        Arrived(listed);
        if (arrived)
            arrived();
    };
    // A waiting read raises its error to the caller, while the other kind reports it through
    // OnFailure, except a cancel, which the user need not be told of.
    if (wait) {
        RunAndWait(std::move(work), std::move(apply));
        return;
    }
    Post(std::move(work), std::move(apply), [this](const ERemoteError* failure) {
        if (failure && !WasCancelled(*failure) && OnFailure)
            OnFailure(this, *failure);
    });
}

void TKRFTPEnumerator::Arrived(const std::shared_ptr<TListed>& listed)
{
    FArrived = listed;
    // The names feed KnownFolderNames. Once 256 folders are remembered, a new one pushes out
    // whichever stands first in the container, not the oldest; a folder read again just replaces
    // its own names.
    QStringList folders;
    for (const TKRRemoteEntry& e : listed->Entries)
        if (e.Type == fitFolder)
            folders.append(platform::DecodeName(e.Name));
    // The folder menu's memory stays small.
    if (FFolderNames.size() >= 256 && !FFolderNames.count(listed->Folder))
        FFolderNames.erase(FFolderNames.begin());
    FFolderNames[listed->Folder] = folders;
}

bool TKRFTPEnumerator::ReadPathAsync(const QString& path, std::function<void()> arrived)
{
    // False means the listing for this very move is already here: the caller can go on to SetPath,
    // and arrived is not called.
    if (FArrived && FArrived->Requested == path && FArrived->From == FPath)
        return false;
    Read(path, std::move(arrived), false);
    return true;
}

QStringList TKRFTPEnumerator::KnownFolderNames(const QString& path) const
{
    const auto it = FFolderNames.find(path);
    return it == FFolderNames.end() ? QStringList() : it->second;
}

bool TKRFTPEnumerator::SetPath(const QString& path)
{
    // Without a matching listing this blocks until the folder is read; an error is raised from
    // here and leaves FPath as it was.
    if (!(FArrived && FArrived->Requested == path && FArrived->From == FPath))
        Read(path, {}, true);
    if (!FArrived)
        return false;
    // Moved, not copied: a listing serves one folder change, and GetList then uses it up.
    FTaken = std::exchange(FArrived, nullptr);
    // The folder reached, not the one asked for. After a change refused over FTP it is the old
    // folder, and the result is still true.
    FPath = FTaken->Folder;
    return true;
}

int TKRFTPEnumerator::GetList(TKRFileList* list)
{
    TKRFileListUpdate update(*list);
    // Used once, so a second call without a new SetPath, a refresh, reads the folder from the
    // server again.
    std::shared_ptr<TListed> listed = std::exchange(FTaken, nullptr);
    if (!listed || listed->Folder != FPath) {
        listed = std::make_shared<TListed>();
        const bool sftp = IsSFTPMode();
        const QByteArray folder = Remote(FPath);
        RunAndWait([listed, sftp, folder](TShared& shared) {
            // A pane that never connected gets an empty list here instead of the error that Ready
            // would raise.
            if (!shared.Client)
                return;
            ReadOn(Ready(shared.Client), sftp, folder, folder, *listed);
        });
    }
    FillList(list, listed->Entries);
    return listed->Raw;
}

void TKRFTPEnumerator::FillList(TKRFileList* list, const std::vector<TKRRemoteEntry>& entries)
{
    list->Clear();
    if (!IsRoot()) {
        TKRFileItem* up = list->AddItem(QStringLiteral(".."), QString(), 0, 0, FILE_ATTRIBUTE_DIRECTORY);
        if (up && IsSFTPMode()) {
            up->AttrText = QStringLiteral("d---------");
            up->UseAttrText = true;
        }
    }
    auto hidden = [](const QByteArray& name) { return name.startsWith('.'); };
    // The entries are gone through twice, folders first and the rest after, so folders precede
    // files in the order of adding.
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
        // In ".profile" the last dot is at 0, so the whole name is added as it stands with an
        // empty second text. In ".config.json" it is at 7, so the name goes through AddFile like
        // any other.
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
}

void TKRFTPEnumerator::GetFolderNames(const QString& path, QStringList& names)
{
    names.clear();
    // Shared with the job instead of referring to names, because a cancelled wait returns while
    // the worker may still be adding to the list.
    auto found = std::make_shared<QStringList>();
    const QByteArray folder = Remote(path), back = Remote(FPath);
    RunAndWait([found, folder, back](TShared& shared) {
        if (!shared.Client)
            return;
        TKRRemoteClient& c = Ready(shared.Client);
        // Declared before the folder change, so the client returns to the pane's folder even when
        // the change or the listing fails.
        const TBackTo restore{c, back};
        c.ChangeDir(folder);
        for (const TKRRemoteEntry& e : Actionable(c.List(c.CurrentDir())))
            if (e.Type == fitFolder)
                found->append(platform::DecodeName(e.Name));
    });
    names = *found;
}

// --- commands ----------------------------------------------------------------------------------

namespace {

QByteArray CheckedName(const QString& name)
{
    const QByteArray n = platform::EncodeName(name);
    if (!IsActionableRemoteName(n))
        throw ERemoteError(QStringLiteral("The name cannot be used on the server."), false);
    return n;
}

} // namespace

void TKRFTPEnumerator::Command(std::function<void(TKRRemoteClient&)> work, TDone done)
{
    // Ready runs inside the job, so a dropped connection is opened again on the worker before the
    // command is sent.
    auto run = [work = std::move(work)](TShared& shared) { work(Ready(shared.Client)); };
    // An empty done selects the blocking form; MakeDir, RenameItem, DeleteItems and ChangeMode
    // pass {} for this and so raise their errors.
    if (done) {
        Post(std::move(run), {}, std::move(done));
        return;
    }
    RunAndWait(std::move(run));
}

// A name that cannot be used fails at once: done (later, as every answer) or raised.
template <class F> void TKRFTPEnumerator::Checked(F&& make, TDone& done)
{
    // done comes by reference and make moves it away only after the name has passed, so it is
    // still whole when the check fails.
    try {
        make();
    } catch (const ERemoteError& e) {
        if (!done)
            throw;
        // Thrown again on the worker so that the failure takes the usual way back and done is not
        // called from inside the request itself.
        Post([e](TShared&) { throw e; }, {}, std::move(done));
    }
}

void TKRFTPEnumerator::RawCommandAsync(const QString& line, TDone done)
{
    const QByteArray bytes = platform::EncodeName(line);
    Command([bytes](TKRRemoteClient& c) { c.SendRawCommand(bytes); }, std::move(done));
}

void TKRFTPEnumerator::MakeDirAsync(const QString& name, TDone done)
{
    Checked([&] {
        // The full path is fixed at the time of the request, so a folder change before the worker
        // gets to it does not move the new folder elsewhere.
        const QByteArray path = CombineUrlPath(Remote(FPath), CheckedName(name));
        Command([path](TKRRemoteClient& c) { c.MakeDir(path); }, std::move(done));
    }, done);
}

bool TKRFTPEnumerator::MakeDir(const QString& name)
{
    MakeDirAsync(name, {});
    return true;
}

void TKRFTPEnumerator::RenameAsync(const QString& oldPath, const QString& newName, TDone done)
{
    Checked([&] {
        const QByteArray n = CheckedName(newName);
        const QByteArray old = Remote(oldPath);
        // The item stays in its folder: for "/a/b.txt" and "c.txt" the parent of the old path is
        // joined with the new name. An old path without a slash has no parent to take, so an empty
        // one is used.
        const QByteArray to = CombineUrlPath(old.contains('/') ? GetParentUrlPath(old) : QByteArray(), n);
        Command([old, to](TKRRemoteClient& c) { c.Rename(old, to); }, std::move(done));
    }, done);
}

void TKRFTPEnumerator::RenameItem(const QString& oldPath, const QString& newName)
{
    RenameAsync(oldPath, newName, {});
}

void TKRFTPEnumerator::DeleteAsync(const std::vector<std::pair<QString, bool>>& paths, TDone done)
{
    std::vector<std::pair<QByteArray, bool>> remote;
    for (const auto& [path, isFolder] : paths)
        remote.emplace_back(Remote(path), isFolder);
    const QByteArray back = Remote(FPath);
    const int depth = FMaxDepth;
    Command([remote, back, depth](TKRRemoteClient& c) {
        const TBackTo restore{c, back};
        // The first error ends the loop: entries before it are already deleted, those after it are
        // untouched.
        for (const auto& [path, isFolder] : remote)
            DeleteRemoteEntry(c, path, isFolder, depth);
    }, std::move(done));
}

void TKRFTPEnumerator::DeleteItems(const std::vector<std::pair<QString, bool>>& paths)
{
    DeleteAsync(paths, {});
}

void TKRFTPEnumerator::ChangeModesAsync(const std::vector<std::pair<QString, int>>& modes, TDone done)
{
    std::vector<std::pair<QByteArray, int>> remote;
    // For 755 the sum is 7*64 + 5*8 + 5 = 493, which is 0755. Only the last three digits count, so
    // 1755 gives 493 as well.
    for (const auto& [path, mode] : modes) {
        // 755 written in decimal digits is the octal mode 0755.
        const int octal = (mode / 100 % 10) * 64 + (mode / 10 % 10) * 8 + mode % 10;
        remote.emplace_back(Remote(path), octal);
    }
    // Modes are set one by one and the first failure ends the job, so earlier paths keep their new
    // mode.
    Command([remote](TKRRemoteClient& c) {
        for (const auto& [path, mode] : remote)
            c.ChangeMode(path, mode);
    }, std::move(done));
}

bool TKRFTPEnumerator::ChangeMode(const QString& path, int mode)
{
    // Blocks until the server has answered; failure is raised, so the result is true whenever
    // there is one.
    ChangeModesAsync({{path, mode}}, {});
    return true;
}

void RegisterFTPEnumerator(const std::function<void(TKRFTPEnumerator*)>& setup)
{
    // The factory keeps its own copy of setup and runs it on each new source before the file list
    // receives it, so handlers and options are in place before the first request.
    TKRFileListAdapter::RegisterEnumeratorFactory(lmFTP, [setup](TKRFileListAdapter*) {
        auto e = std::make_unique<TKRFTPEnumerator>();
        if (setup)
            setup(e.get());
        return std::unique_ptr<TKRFileListEnumerator>(std::move(e));
    });
}
