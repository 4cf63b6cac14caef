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
#pragma once

#include "platform/Win32.h"
#include "settings/Setting.h"

#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

struct TKRFTPSiteInfo {
    QString Name;
    QString Host;
    int Port = 21;
    QString User;
    QString Pass; // plain text in memory only
    QString RemoteDir;
    bool Passive = true;
    QString ServerType = QStringLiteral("FTP");
};

enum TKRSecretResult {
    srOk = 0,
    srNotFound = 1,
    srNoStore = 2, // no secret store answered (none running, locked and refused, timed out)
};

// Blocking; on the main thread (the store's client runs a local event loop while it waits).
class TKRSecretStore {
public:
    virtual ~TKRSecretStore() = default;
    virtual TKRSecretResult ReadPassword(const QString& key, QString& password) = 0;
    virtual TKRSecretResult WritePassword(const QString& key, const QString& password) = 0;
    virtual TKRSecretResult DeletePassword(const QString& key) = 0;
};

// The desktop's store over the Secret Service (QtKeychain), service name "Korvandel".
class TKRKeychainStore : public TKRSecretStore {
public:
    explicit TKRKeychainStore(int timeoutMs = 10000) : m_timeoutMs(timeoutMs) {}
    TKRSecretResult ReadPassword(const QString& key, QString& password) override;
    TKRSecretResult WritePassword(const QString& key, const QString& password) override;
    TKRSecretResult DeletePassword(const QString& key) override;

private:
    int m_timeoutMs;
};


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

    // A missing file keeps the sites in memory. Returns ERROR_SUCCESS or the read error.
    DWORD LoadFromFile(const QString& path);
    // Replaces the file atomically with mode 0600. A site with CR, LF or NUL in a value cannot
    // stand in the file and is left out. Returns ERROR_SUCCESS or the write error.
    DWORD SaveToFile(const QString& path);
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
    TKRSecretStore* SecretStore = nullptr;
    // Asked at most once per save when no store answers and a site has a password.
    std::function<bool()> OnAskKeepPasswordInFile;

private:
    std::vector<std::unique_ptr<TKRFTPSiteInfo>> FSites;
    // The keys the store holds a password under for this list, as last read or written.
    QSet<QString> FStoredKeys;
};
