// The FTP/SFTP site list and its file ftpsite.ini (UTF-16LE with BOM, CR LF, eight lines per
// site), with the sites' passwords kept in the desktop's secret store.
//
// Passwords: "pass=" is written empty and the password goes to the secret store under a key made
// of the site's name, user, host and port. A file written by an older version may hold the old
// scrambled form; it is read, and moves to the store at the next save. Where no secret store
// answers, a password is written in the old form only when OnAskKeepPasswordInFile agrees
// (the caller warns the user that the form can be read back by anyone with the file); otherwise
// it is not stored at all. Passwords are never logged. A save removes from the store the
// passwords it holds for sites no longer in the list, or no longer under that key (a site
// renamed, or its user, host or port changed: the password moves to the new key).
//
// Loading the list never asks the store: a site whose password may be in the store is marked
// PassUnread, and its password is read when the site is connected or edited, on the store's
// worker thread (ReadPasswordAsync), so a store that waits on the user (a locked keyring asking
// to be opened) never holds up the window.
#pragma once

#include "platform/Win32.h"
#include "settings/Setting.h"

#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QObject;

struct TKRFTPSiteInfo {
    QString Name;
    QString Host;
    int Port = 21;
    QString User;
    QString Pass; // plain text in memory only
    QString RemoteDir;
    bool Passive = true;
    QString ServerType = QStringLiteral("FTP");
    // Pass was not read yet: the store may hold the password under StoredKey (the key the
    // site had when the list was read).
    bool PassUnread = false;
    QString StoredKey;
};

enum TKRSecretResult {
    srOk = 0,
    srNotFound = 1,
    srNoStore = 2, // no secret store can be reached (none running, an error, locked and refused)
    srWaiting = 3, // the store took the request and did not answer in time (a prompt of its own open)
};

// Blocking. The main thread calls it only to save the list; reads go through ReadPasswordAsync.
class TKRSecretStore {
public:
    virtual ~TKRSecretStore() = default;
    virtual TKRSecretResult ReadPassword(const QString& key, QString& password) = 0;
    virtual TKRSecretResult WritePassword(const QString& key, const QString& password) = 0;
    virtual TKRSecretResult DeletePassword(const QString& key) = 0;
};

// The desktop's store over the Secret Service (QtKeychain), service name "Korvandel". Every job
// runs on the store's worker thread (the client is not safe across threads); a caller on another
// thread waits for its answer. A read may wait readTimeoutMs (the user may be typing the keyring's
// password into its prompt; connecting shows a Cancel meanwhile), a write or delete timeoutMs.
class TKRKeychainStore : public TKRSecretStore {
public:
    explicit TKRKeychainStore(int timeoutMs = 10000, int readTimeoutMs = 120000)
        : m_timeoutMs(timeoutMs), m_readTimeoutMs(readTimeoutMs) {}
    TKRSecretResult ReadPassword(const QString& key, QString& password) override;
    TKRSecretResult WritePassword(const QString& key, const QString& password) override;
    TKRSecretResult DeletePassword(const QString& key) override;

private:
    int m_timeoutMs;
    int m_readTimeoutMs;
};

// A password read under way; Cancel (or the receiver going) drops its answer.
class TKRPasswordRead {
public:
    void Cancel() { m_cancelled.store(true); }
    bool Cancelled() const { return m_cancelled.load(); }

private:
    std::atomic<bool> m_cancelled{false};
};

// Reads key's password from store on the store's worker thread (one for every store: jobs run
// one after another) and returns at once; done(result, password) runs later on the main thread,
// unless the read was cancelled or receiver is gone by then. Main thread.
std::shared_ptr<TKRPasswordRead> ReadPasswordAsync(std::shared_ptr<TKRSecretStore> store, const QString& key, QObject* receiver,
                                                   std::function<void(TKRSecretResult, const QString&)> done);


class TKRFTPManager {
public:
    TKRFTPManager() = default;
    ~TKRFTPManager() { ClearSites(); }
    TKRFTPManager(const TKRFTPManager&) = delete;
    TKRFTPManager& operator=(const TKRFTPManager&) = delete;

    int Count() const { return int(FSites.size()); }
    // The record itself; an index outside the list raises std::out_of_range.
    TKRFTPSiteInfo* GetSite(int index) const;
    int AddSite(TKRFTPSiteInfo* site); // takes ownership, returns the new index
    void DeleteSite(int index);
    void ClearSites() { FSites.clear(); }
    // First site whose name equals `name` ignoring case, else -1.
    int IndexOfSite(const QString& name) const;

    // A missing file keeps the sites in memory. Returns ERROR_SUCCESS or the read error. Asks the
    // store nothing: with a store, a site without a password in the file is left PassUnread.
    DWORD LoadFromFile(const QString& path);
    // Replaces the file atomically with mode 0600. A site with CR, LF or NUL in a value cannot
    // stand in the file and is left out. Returns ERROR_SUCCESS or the write error. A site still
    // PassUnread keeps its stored password as it is (moved to its new key when that changed).
    DWORD SaveToFile(const QString& path);
    // The answer of a read of site's stored password: the sites of this list still waiting for
    // that password (same StoredKey) take it. srOk and srNotFound settle them; any other answer
    // leaves them unread.
    void TakeStoredPassword(const QString& storedKey, TKRSecretResult result, const QString& password);
    void ParseSite(const QStringList& block, TKRFTPSiteInfo* site) const;

    // The key of a site's password in the secret store.
    static QString SecretKey(const TKRFTPSiteInfo& site);

    // The old scrambled form (RC4 over UTF-16 units; only the low byte of each unit changes).
    // keyLength 0 uses PasswordKey.
    void ScramblePassword(char16_t* buffer, unsigned count, const char16_t* key, int keyLength) const;
    static QString PasswordToHex(const char16_t* units, int count);
    // At most 255 units; a pair that is not hexadecimal gives 0.
    static QString HexToPassword(const QString& hex);

    // The installation's key of the old form: a setting, this default unless changed.
    QString PasswordKey = QString::fromLatin1(kDefaultFTPPasswordKey);
    std::shared_ptr<TKRSecretStore> SecretStore;
    // Asked at most once per save when no store can be reached and a site has a password (not
    // when the store is merely waiting on the user).
    std::function<bool()> OnAskKeepPasswordInFile;

private:
    std::vector<std::unique_ptr<TKRFTPSiteInfo>> FSites;
    // The keys the store holds a password under for this list, as last read or written.
    QSet<QString> FStoredKeys;
};
