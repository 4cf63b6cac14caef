/*
 * Holds the FTP site list, reads and writes its file, and carries the sites' passwords to and from
 * the desktop's secret store. Store calls are queued to one worker thread: the blocking calls wait
 * there for an answer, while ReadPasswordAsync returns at once and hands its result back through
 * the main thread's event loop. Loading only marks a site whose file entry has no password, and
 * TakeStoredPassword later settles that mark. Saving brings the store in line with the list first,
 * using the keys remembered in FStoredKeys, and then replaces the file in a single rename.
 */
#include "network/FTPConnection.h"

#include "modules/ModuleApi.h"
#include "platform/LazyLibrary.h"
#include "platform/NameCodec.h"
#include "settings/IniFile.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringEncoder>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// Each store job is run under this service name together with its key, so entries saved under one
// name are not found under another.
const QString kService = QStringLiteral("Korvandel");

// One job of the desktop's store, through the module that links QtKeychain; no store answers
// when the module is missing.
TKRSecretResult RunKeychain(int op, const QString& key, QString* password, int timeoutMs)
{
    // Looked up once, at the first call. A module that was missing then stays missing for the life
    // of the process, and each later call answers srNoStore straight away.
    static const auto run = reinterpret_cast<TKeychainRun>(
        platform::ProgramModuleFunction(kKeychainModule, kKeychainRunName, nullptr));
    if (!run)
        return srNoStore;
    // Code 2 and unknown codes both end as srNoStore, so a new code from the module is taken as a
    // failure until it gets a case here.
    switch (run(op, kService, key, password, timeoutMs)) {
    case 0: return srOk;
    case 1: return srNotFound;
    case 3: return srWaiting;
    default: return srNoStore;
    }
}

// The store's worker: one thread running its jobs in order, so the store's client always lives
// on the same thread. Made at first use; it outlives every owner (a job may wait on a prompt
// of the store past the window's end), so its state is never freed.
struct TSecretWorker {
    std::mutex Lock;
    std::condition_variable Wake;
    std::deque<std::function<void()>> Jobs;
    std::thread::id Id;
};

TSecretWorker& SecretWorker()
{
    // The thread starts before Id is set, but that does no harm: jobs can be posted only through
    // this function, and it returns to nobody until the initialiser has finished.
    static TSecretWorker* const worker = [] {
        auto* w = new TSecretWorker;
        std::thread t([w] {
            for (;;) {
                // Declared inside the loop so that a finished job, with the store pointer and
                // password it captured, is destroyed before the thread goes back to waiting.
                std::function<void()> job;
                {
                    std::unique_lock<std::mutex> hold(w->Lock);
                    w->Wake.wait(hold, [w] { return !w->Jobs.empty(); });
                    job = std::move(w->Jobs.front());
                    w->Jobs.pop_front();
                }
                // Runs with the lock released, so other threads can queue jobs during a long one.
                // An exception leaving a job would end the process.
                job();
            }
        });
        // Must be read before detach(), after which the thread object no longer reports the id
        // that RunKeychainOnWorker compares against.
        w->Id = t.get_id();
        t.detach();
        return w;
    }();
    return *worker;
}

void PostSecretJob(std::function<void()> job)
{
    TSecretWorker& w = SecretWorker();
    {
        const std::lock_guard<std::mutex> hold(w.Lock);
        w.Jobs.push_back(std::move(job));
    }
    w.Wake.notify_one();
}

// One job of the desktop's store on the worker; a caller on another thread waits for it, a
// little longer than the job's own limit, and past that takes the store as waiting.
TKRSecretResult RunKeychainOnWorker(int op, const QString& key, QString* password, int timeoutMs)
{
    // A job already on the worker runs directly, as ReadPasswordAsync's does. Queued, it would
    // wait for a thread that is busy waiting for it.
    if (std::this_thread::get_id() == SecretWorker().Id)
        return RunKeychain(op, key, password, timeoutMs);
    // Shared by caller and job, because the caller may give up first. The job then still has a
    // place to write, and it never touches the caller's password pointer.
    struct TCall {
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false;
        TKRSecretResult Result = srWaiting;
        QString Text;
    };
    auto call = std::make_shared<TCall>();
    PostSecretJob([call, op, key, text = password ? *password : QString(), timeoutMs]() mutable {
        const TKRSecretResult r = RunKeychain(op, key, op == kKeychainDelete ? nullptr : &text, timeoutMs);
        const std::lock_guard<std::mutex> hold(call->Lock);
        call->Result = r;
        call->Text = std::move(text);
        call->Finished = true;
        call->Done.notify_all();
    });
    std::unique_lock<std::mutex> hold(call->Lock);
    // The limit also covers time spent queued behind other jobs: with 10000 ms the caller leaves
    // after 12 seconds, even if its job has not begun. The job is not withdrawn and may still take
    // effect.
    if (!call->Done.wait_for(hold, std::chrono::milliseconds(timeoutMs) + std::chrono::seconds(2), [&] { return call->Finished; }))
        return srWaiting;
    if (op == kKeychainRead && password && call->Result == srOk)
        *password = call->Text;
    return call->Result;
}

int ErrnoToWin32(int err)
{
    switch (err) {
    // The file being opened is a new one, so ENOENT means that a folder on the path is missing,
    // not the file.
    case ENOENT: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOSPC: return ERROR_DISK_FULL;
    default: return ERROR_WRITE_FAULT;
    }
}

// Writes bytes to path through a sibling made with mode 0600 and renamed over the file.
DWORD WritePrivateFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = platform::EncodeName(path);
    // The temporary file sits beside the target, hence on the same file system, which rename needs
    // to swap the two in one step. The random suffix keeps two saves apart, and O_EXCL refuses a
    // name already taken.
    const QByteArray temp = target + ".korv-" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return ErrnoToWin32(errno);
    qsizetype done = 0;
    // write may accept only part of the data, so the loop continues from the first byte not yet
    // written.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0) {
            // errno is kept first, since close and unlink may overwrite it.
            const int err = errno;
            ::close(fd);
            ::unlink(temp.constData());
            return ErrnoToWin32(err);
        }
        done += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return ErrnoToWin32(err);
    }
    // Comes after the flush, so the old file gives way only to complete contents. Until this
    // succeeds the target is untouched.
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return ErrnoToWin32(err);
    }
    return ERROR_SUCCESS;
}

// The old form holds at most 125 units of at most 0xFF each (two hex digits per unit on a line
// of 255 units).
bool FitsOldForm(const QString& pass)
{
    // "pass=" takes 5 units and 125 units take 250 digits, which makes 255. NUL is refused below
    // because ParseSite ends the password at the first one.
    if (pass.size() > 125)
        return false;
    for (QChar c : pass)
        if (c.unicode() > 0xFF || c.unicode() == 0)
            return false;
    return true;
}

} // namespace

// --- Secret store ----------------------------------------------------------------------------

TKRSecretResult TKRKeychainStore::ReadPassword(const QString& key, QString& password)
{
    // Read into a local, so the caller's password changes only on srOk.
    QString text;
    const TKRSecretResult r = RunKeychainOnWorker(kKeychainRead, key, &text, m_readTimeoutMs);
    if (r == srOk)
        password = text;
    return r;
}

TKRSecretResult TKRKeychainStore::WritePassword(const QString& key, const QString& password)
{
    // The job interface takes a pointer it could write through, so it gets a copy of the const
    // argument.
    QString text = password;
    return RunKeychainOnWorker(kKeychainWrite, key, &text, m_timeoutMs);
}

TKRSecretResult TKRKeychainStore::DeletePassword(const QString& key)
{
    return RunKeychainOnWorker(kKeychainDelete, key, nullptr, m_timeoutMs);
}

std::shared_ptr<TKRPasswordRead> ReadPasswordAsync(std::shared_ptr<TKRSecretStore> store, const QString& key, QObject* receiver,
                                                   std::function<void(TKRSecretResult, const QString&)> done)
{
    auto read = std::make_shared<TKRPasswordRead>();
    // The job shares ownership of the store and of the cancel flag, so both outlive a caller that
    // drops them. Cancellation is tested before the read, after it, and again on the main thread,
    // because it can arrive during a long wait or while the answer is queued.
    PostSecretJob([store = std::move(store), key, read, guard = QPointer<QObject>(receiver), done = std::move(done)]() mutable {
        if (read->Cancelled())
            return;
        QString password;
        const TKRSecretResult r = store ? store->ReadPassword(key, password) : srNoStore;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || read->Cancelled())
            return;
        // The guard is looked at on the main thread only, where the receiver lives and goes.
        QMetaObject::invokeMethod(
            app,
            [read, guard = std::move(guard), done = std::move(done), r, password] {
                if (!read->Cancelled() && guard)
                    done(r, password);
            },
            Qt::QueuedConnection);
    });
    return read;
}

// --- Site list -------------------------------------------------------------------------------

TKRFTPSiteInfo* TKRFTPManager::GetSite(int index) const
{
    // Checked while index is still signed; cast to size_t, a negative index would become a huge
    // one. The pointer returned stays owned by the list and dies with DeleteSite, ClearSites or a
    // successful reload.
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds");
    return FSites[size_t(index)].get();
}

int TKRFTPManager::AddSite(TKRFTPSiteInfo* site)
{
    FSites.emplace_back(site);
    return Count() - 1;
}

void TKRFTPManager::DeleteSite(int index)
{
    // Called only for its range check. The site's key stays in FStoredKeys, which is how the next
    // save knows to erase its password.
    GetSite(index);
    FSites.erase(FSites.begin() + index);
}

int TKRFTPManager::IndexOfSite(const QString& name) const
{
    // Null entries are skipped, and with duplicate names the lowest index wins.
    for (int i = 0; i < Count(); ++i)
        if (FSites[size_t(i)] && FSites[size_t(i)]->Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TKRFTPManager::SecretKey(const TKRFTPSiteInfo& site)
{
    // User bob on host box, port 21, site Work gives "bob@box:21 Work". A change to any of the
    // four, even in letter case, makes another key, so changing this format would orphan the
    // passwords already stored.
    return QStringLiteral("%1@%2:%3 %4").arg(site.User, site.Host).arg(site.Port).arg(site.Name);
}

void TKRFTPManager::ScramblePassword(char16_t* buffer, unsigned count, const char16_t* key, int keyLength) const
{
    // Holds the key's text for the whole call, because key points into it when keyLength is 0.
    QString own;
    if (keyLength == 0) {
        own = PasswordKey;
        key = reinterpret_cast<const char16_t*>(own.utf16());
        keyLength = int(own.size());
    }
    // An empty key leaves the buffer as it was, and the modulo below never divides by zero.
    if (keyLength <= 0)
        return;
    unsigned char S[256], K[256];
    for (int i = 0; i < 256; ++i) {
        S[i] = static_cast<unsigned char>(i);
        K[i] = static_cast<unsigned char>(key[i % keyLength]);
    }
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + S[i] + K[i]) & 0xFF;
        std::swap(S[i], S[j]);
    }
    int i = 0, j = 0;
    for (unsigned n = 0; n < count; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + S[i]) & 0xFF;
        std::swap(S[i], S[j]);
        // The XOR is its own inverse, so the same call scrambles and restores. S holds bytes,
        // which is why a unit's high byte passes unchanged.
        buffer[n] = char16_t(buffer[n] ^ S[(S[i] + S[j]) & 0xFF]);
    }
}

QString TKRFTPManager::PasswordToHex(const char16_t* units, int count)
{
    QString out;
    // The width of 2 is a minimum: 0x0A gives "0A", but a unit above 0xFF would take more digits
    // and shift the pairs after it. SaveToFile keeps those out through FitsOldForm.
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("%1").arg(unsigned(units[i]), 2, 16, QLatin1Char('0')).toUpper();
    return out;
}

QString TKRFTPManager::HexToPassword(const QString& hex)
{
    QString out;
    for (qsizetype p = 0; p < hex.size() && out.size() < 255; p += 2) {
        bool ok = false;
        const unsigned v = hex.mid(p, 2).toUInt(&ok, 16);
        // A bad pair still yields a unit, so the ones after it stay in step with the key stream:
        // "4Bzz" gives 0x4B and 0.
        out += QChar(char16_t(ok ? v : 0));
    }
    return out;
}

void TKRFTPManager::ParseSite(const QStringList& block, TKRFTPSiteInfo* site) const
{
    if (block.isEmpty())
        return;
    // Drops the first and last characters without looking at them: "[Work]" gives "Work".
    site->Name = block[0].mid(1, block[0].size() - 2);
    TKRIniValues values(block.mid(1));
    site->Host = values.Str("host");
    site->Port = values.Int("port", 21);
    site->User = values.Str("user");
    site->RemoteDir = values.Str("remotedir");
    site->Passive = values.Int("passive", 1) != 0;
    site->ServerType = values.Str("servertype");
    const QString hex = values.Str("pass");
    QString units = HexToPassword(hex);
    std::u16string buffer(size_t(units.size()), u'\0');
    std::copy(units.utf16(), units.utf16() + units.size(), buffer.begin());
    // One unit per two digits, held to the buffer: 20 digits restore 10 units, 600 digits the 255
    // that HexToPassword keeps.
    ScramblePassword(buffer.data(), unsigned(std::min<qsizetype>(hex.size() / 2, qsizetype(buffer.size()))), nullptr, 0);
    const size_t zero = buffer.find(u'\0');
    site->Pass = QString::fromUtf16(buffer.data(), qsizetype(zero == std::u16string::npos ? buffer.size() : zero));
    units.fill(QChar(0));
    std::fill(buffer.begin(), buffer.end(), u'\0');
}

DWORD TKRFTPManager::LoadFromFile(const QString& path)
{
    QStringList lines;
    const DWORD rc = ReadTextLines(path, lines);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND)
        return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS)
        return rc;
    // Reached only after a good read, so a failed load leaves the current list as it was. Pointers
    // from GetSite end here.
    ClearSites();
    FStoredKeys.clear();
    // -1 means no header seen yet, so lines before the first "[" belong to no site and are
    // dropped.
    qsizetype start = -1;
    const auto flush = [&](qsizetype end) {
        if (start < 0)
            return;
        auto* site = new TKRFTPSiteInfo;
        ParseSite(lines.mid(start, end - start), site);
        // An empty "pass=" cannot tell "no password" from "kept in the store", so the site is
        // marked and its key remembered. A password found in the file leaves the site unmarked,
        // and the next save offers it to the store.
        if (site->Pass.isEmpty() && SecretStore) {
            site->PassUnread = true;
            site->StoredKey = SecretKey(*site);
            FStoredKeys.insert(site->StoredKey);
        }
        AddSite(site);
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].isEmpty() && lines[i][0] == u'[') {
            flush(i);
            start = i;
        }
    }
    flush(lines.size());
    return ERROR_SUCCESS;
}

void TKRFTPManager::TakeStoredPassword(const QString& storedKey, TKRSecretResult result, const QString& password)
{
    if (result != srOk && result != srNotFound)
        return;
    // Sites already settled are passed over, so a late answer cannot replace a password set in the
    // meantime. Several sites may share one key and all take it.
    for (const auto& s : FSites)
        if (s && s->PassUnread && s->StoredKey == storedKey) {
            s->Pass = result == srOk ? password : QString();
            s->PassUnread = false;
        }
}

// Each site's password is settled in the store before its lines are added; then keys no longer in
// use are erased, and the file is written last. `stored` gathers the keys to keep.
DWORD TKRFTPManager::SaveToFile(const QString& path)
{
    QStringList lines;
    int askedKeep = -1; // not asked yet
    QSet<QString> stored;
    // Once the store is waiting (on its own prompt, most often), the rest of the save is handed
    // to its worker without a wait: one wait per save, not one per site.
    bool waiting = false;
    const auto write = [&](const QString& key, const QString& password) {
        if (!SecretStore)
            return srNoStore;
        if (waiting) {
            // The job holds its own reference to the store, so it can run after this manager is
            // gone. The srWaiting answer makes the caller count the key as kept.
            PostSecretJob([store = SecretStore, key, password] { store->WritePassword(key, password); });
            return srWaiting;
        }
        const TKRSecretResult r = SecretStore->WritePassword(key, password);
        waiting = r == srWaiting;
        return r;
    };
    const auto erase = [&](const QString& key) {
        if (!SecretStore)
            return;
        if (waiting)
            PostSecretJob([store = SecretStore, key] { store->DeletePassword(key); });
        else
            waiting = SecretStore->DeletePassword(key) == srWaiting;
    };
    for (const auto& s : FSites) {
        if (!s)
            continue;
        const QString port = QString::number(s->Port);
        if (!IsSafeLineText(s->Name) || !IsSafeLineText(s->Host) || !IsSafeLineText(s->User) ||
            !IsSafeLineText(s->RemoteDir) || !IsSafeLineText(s->ServerType))
            continue;
        const QString key = SecretKey(*s);
        QString pass;
        if (s->PassUnread && SecretStore && key != s->StoredKey && !waiting) {
            // Renamed, or another user, host or port: the password is read to move it.
            QString moved;
            // Renaming Work to Home reads the password under "bob@box:21 Work". The code below
            // writes it under "bob@box:21 Home", and the last loop erases the first key because
            // nothing put it in `stored`.
            const TKRSecretResult r = SecretStore->ReadPassword(s->StoredKey, moved);
            waiting = r == srWaiting;
            if (r == srOk || r == srNotFound) {
                s->Pass = moved;
                s->PassUnread = false;
            }
        }
        if (s->PassUnread) {
            // Never read, so never changed: the store keeps it where it is.
            stored.insert(s->StoredKey);
        } else if (!s->Pass.isEmpty()) {
            const TKRSecretResult written = write(key, s->Pass);
            // A store waiting on the user still has the job and may finish it.
            if (written == srOk || written == srWaiting)
                stored.insert(key);
            if (written == srNoStore && FitsOldForm(s->Pass)) {
                // The answer is kept for the sites that follow; with no callback set it counts as
                // a refusal.
                if (askedKeep < 0)
                    askedKeep = OnAskKeepPasswordInFile && OnAskKeepPasswordInFile() ? 1 : 0;
                if (askedKeep == 1) {
                    // Scrambled in a copy, so the site's own password stays readable in memory.
                    std::u16string buffer(reinterpret_cast<const char16_t*>(s->Pass.utf16()), size_t(s->Pass.size()));
                    ScramblePassword(buffer.data(), unsigned(buffer.size()), nullptr, 0);
                    pass = PasswordToHex(buffer.data(), int(buffer.size()));
                    std::fill(buffer.begin(), buffer.end(), u'\0');
                }
            }
        } else {
            // The password is known to be empty here, so whatever the store still has under this
            // key goes.
            erase(key);
        }
        lines << QStringLiteral("[%1]").arg(s->Name) << QStringLiteral("host=") + s->Host
              << QStringLiteral("port=") + port << QStringLiteral("user=") + s->User
              << QStringLiteral("pass=") + pass << QStringLiteral("remotedir=") + s->RemoteDir
              << QStringLiteral("passive=%1").arg(s->Passive ? 1 : 0) << QStringLiteral("servertype=") + s->ServerType;
    }
    // A site deleted, renamed or moved to another user, host or port leaves no password behind.
    for (const QString& key : std::as_const(FStoredKeys))
        if (!stored.contains(key))
            erase(key);
    FStoredKeys = stored;
    QString text;
    for (const QString& l : lines)
        text += l + QStringLiteral("\r\n");
    QStringEncoder enc(QStringConverter::Utf16LE);
    // The byte order mark is put in by hand, as the encoder does not write one by default.
    QByteArray bytes("\xFF\xFE", 2);
    bytes += enc(text);
    return WritePrivateFile(path, bytes);
}
