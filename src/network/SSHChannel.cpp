#include "network/SSHChannel.h"

#include "platform/LazyLibrary.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "platform/SmallFile.h"

#include <QStringList>
#include <QCryptographicHash>
#include <QElapsedTimer>

#include <libssh/libssh.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <vector>
#include <unistd.h>

ESimpleSFTPError::ESimpleSFTPError(const QString& message)
    : std::runtime_error(message.toStdString()), Message(message)
{
}

std::int64_t TSFTPChannel::Now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

QString SshError(ssh_session s)
{
    return QString::fromUtf8(ssh_get_error(s)).trimmed();
}

struct SessionFree {
    void operator()(ssh_session s) const
    {
        if (ssh_is_connected(s))
            ssh_disconnect(s);
        ssh_free(s);
    }
};
using SessionPtr = std::unique_ptr<ssh_session_struct, SessionFree>;

// One SSH connection (transport and log-in) that the SFTP channels of the process to the same
// site and user share: the pane that browses a site and the transfers to it each open a channel
// of their own (each its own sftp-server on the far side, so their requests never mix), over one
// log-in. libssh lets one thread at a time into a session: every call into it holds Lock, and a
// read beside another call waits for the socket outside it. Lives as long as one of its channels.
struct TSharedSession {
    SessionPtr Session;
    std::mutex Lock;
    int Channels = 0; // under Lock
    // Threads in a call on the session (a read, a write, a channel being opened or closed):
    // a read with no other beside it may wait inside libssh, holding Lock.
    std::atomic<int> Busy{0};
    QByteArray Key; // what a connection must match to share it (SessionKey)
};

// Counts the calling thread in the session's Busy for its scope.
struct TBusy {
    explicit TBusy(TSharedSession& s) : Session(s) { ++Session.Busy; }
    ~TBusy() { --Session.Busy; }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;
    TSharedSession& Session;
};

// Sessions open for sharing; an entry expires with its last channel.
std::mutex g_sessionsLock;
std::vector<std::weak_ptr<TSharedSession>> g_sessions;

// The site, the user, the password (as its digest) and the known-hosts files the session was
// checked against: a connection that differs in any of them makes its own.
QByteArray SessionKey(const TSSHConnectOptions& o)
{
    QByteArray key = o.Host.toUtf8() + '\0' + QByteArray::number(o.Port) + '\0' + o.UserName + '\0';
    key += QCryptographicHash::hash(o.Password, QCryptographicHash::Sha256) + '\0';
    key += platform::EncodeName(o.UserKnownHostsFile) + '\0' + platform::EncodeName(o.OwnKnownHostsFile);
    return key;
}

class TSSHChannel final : public TSFTPChannel {
public:
    TSSHChannel(std::shared_ptr<TSharedSession> shared, ssh_channel channel) : m_shared(std::move(shared)), m_channel(channel) {}
    ~TSSHChannel() override { Close(); }

    void Write(const char* data, std::size_t size) override
    {
        if (!m_channel)
            throw ESFTPChannelError(QStringLiteral("Connection closed"));
        const TBusy busy(*m_shared);
        std::lock_guard<std::mutex> g(m_shared->Lock);
        while (size > 0) {
            const std::uint32_t chunk = std::uint32_t(std::min<std::size_t>(size, 1u << 20));
            const int n = ssh_channel_write(m_channel, data, chunk);
            if (n <= 0)
                throw ESFTPChannelError(QStringLiteral("Connection lost: ") + SshError(m_shared->Session.get()));
            data += n;
            size -= std::size_t(n);
        }
    }

    void ReadExact(char* data, std::size_t size, int timeoutMs) override
    {
        if (!m_channel)
            throw ESFTPChannelError(QStringLiteral("Connection closed"));
        const TBusy busy(*m_shared);
        QElapsedTimer clock;
        clock.start();
        while (size > 0) {
            if (Cancel && Cancel->load(std::memory_order_relaxed))
                throw ESFTPChannelError(QStringLiteral("Cancelled."));
            qint64 left = timeoutMs - clock.elapsed();
            if (Until != 0)
                left = std::min<qint64>(left, Until - Now());
            if (left <= 0)
                throw ESFTPChannelError(QStringLiteral("Connection timed out"));
            const std::uint32_t chunk = std::uint32_t(std::min<std::size_t>(size, 1u << 20));
            int n;
            bool alone;
            socket_t fd;
            {
                std::lock_guard<std::mutex> g(m_shared->Lock);
                // With no other call on the connection, the read waits inside libssh until the
                // whole chunk is there (one call, as a transfer needs); beside another call it
                // takes what has come and waits outside the lock.
                alone = m_shared->Busy.load() == 1;
                n = alone ? ssh_channel_read_timeout(m_channel, data, chunk, 0, int(std::min<qint64>(left, 100)))
                          : ssh_channel_read_nonblocking(m_channel, data, chunk, 0);
                if (n == SSH_ERROR)
                    throw ESFTPChannelError(QStringLiteral("Connection lost: ") + SshError(m_shared->Session.get()));
                if (n == SSH_EOF || (n == 0 && (ssh_channel_is_eof(m_channel) || ssh_channel_is_closed(m_channel))))
                    throw ESFTPChannelError(QStringLiteral("Connection closed by the server"));
                fd = ssh_get_fd(m_shared->Session.get());
            }
            if (n > 0) {
                clock.restart();
                data += n;
                size -= std::size_t(n);
                continue;
            }
            if (alone)
                continue; // its wait was the tenth of a second, after which Cancel is looked at
            // Nothing yet: wait for the socket. Another channel's read may take in this
            // channel's data meanwhile (the session reads every channel's packets), which no
            // wake-up tells: the wait is short.
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, int(std::min<qint64>(left, 5)));
        }
    }

    void Close() override
    {
        if (!m_shared)
            return;
        {
            const TBusy busy(*m_shared);
            std::lock_guard<std::mutex> g(m_shared->Lock);
            if (m_channel) {
                ssh_channel_close(m_channel);
                ssh_channel_free(m_channel);
                m_channel = nullptr;
                --m_shared->Channels;
            }
        }
        m_shared.reset(); // the last channel ends the connection
    }

private:
    std::shared_ptr<TSharedSession> m_shared;
    ssh_channel m_channel = nullptr;
};

// A channel with the "sftp" subsystem on the session; null (and nothing left open) when it fails.
ssh_channel OpenSftpChannel(ssh_session s, QString* error)
{
    ssh_channel channel = ssh_channel_new(s);
    if (!channel) {
        *error = QStringLiteral("Unable to open a channel: ") + SshError(s);
        return nullptr;
    }
    if (ssh_channel_open_session(channel) != SSH_OK || ssh_channel_request_subsystem(channel, "sftp") != SSH_OK) {
        *error = QStringLiteral("Unable to start the sftp subsystem: ") + SshError(s);
        ssh_channel_free(channel);
        return nullptr;
    }
    return channel;
}

// A new channel on a session of the process that matches the key and is still connected; null
// when there is none (or it fails: the caller then connects anew).
std::unique_ptr<TSFTPChannel> ShareSession(const QByteArray& key)
{
    std::shared_ptr<TSharedSession> shared;
    {
        std::lock_guard<std::mutex> g(g_sessionsLock);
        for (const std::weak_ptr<TSharedSession>& w : g_sessions) {
            std::shared_ptr<TSharedSession> s = w.lock();
            if (s && s->Key == key) {
                shared = std::move(s);
                break;
            }
        }
    }
    if (!shared)
        return nullptr;
    const TBusy busy(*shared); // a read alone on the session lets go of the lock for this
    std::lock_guard<std::mutex> g(shared->Lock);
    if (!shared->Channels || !ssh_is_connected(shared->Session.get()))
        return nullptr;
    QString error;
    ssh_channel channel = OpenSftpChannel(shared->Session.get(), &error);
    if (!channel)
        return nullptr;
    ++shared->Channels;
    return std::make_unique<TSSHChannel>(shared, channel);
}

// "SHA256:" and the unpadded base64 of the key's SHA-256, as OpenSSH shows it; empty when it
// cannot be taken.
QString Sha256Fingerprint(ssh_key key)
{
    unsigned char* hash = nullptr;
    size_t hashLen = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLen) != 0)
        return {};
    const QString text = QStringLiteral("SHA256:") +
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(hash), qsizetype(hashLen))
                                .toBase64(QByteArray::OmitTrailingEquals));
    ssh_clean_pubkey_hash(&hash);
    return text;
}

THostKeyInfo ServerKeyInfo(ssh_session s, const TSSHConnectOptions& o)
{
    THostKeyInfo info;
    info.Host = o.Host;
    info.Port = o.Port;
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(s, &key) != SSH_OK)
        throw ESimpleSFTPError(QStringLiteral("Unable to read the server's host key: ") + SshError(s));
    info.KeyType = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
    info.Fingerprint = Sha256Fingerprint(key);
    ssh_key_free(key);
    if (info.Fingerprint.isEmpty())
        throw ESimpleSFTPError(QStringLiteral("Unable to read the server's host key: ") + SshError(s));
    return info;
}

// A key a known-hosts file holds for the server.
struct TKnownKey {
    QString File;
    QString KeyType;
    QString Fingerprint;
};

// The keys the program's and the user's known-hosts files hold for the server (as libssh names
// it: "[host]:port" off port 22), each file read up to a bound.
std::vector<TKnownKey> KnownKeysOf(const TSSHConnectOptions& o)
{
    const QByteArray host = o.Port == 22 ? o.Host.toUtf8() : '[' + o.Host.toUtf8() + "]:" + QByteArray::number(o.Port);
    std::vector<TKnownKey> keys;
    for (const QString& file : {o.OwnKnownHostsFile, o.UserKnownHostsFile}) {
        QByteArray text;
        if (file.isEmpty() || platform::ReadWholeFile(file, platform::kMaxTextFileSize, text) != 0)
            continue;
        for (const QByteArray& raw : text.split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            ssh_knownhosts_entry* entry = nullptr;
            if (ssh_known_hosts_parse_line(host.constData(), line.constData(), &entry) == SSH_OK && entry && entry->publickey)
                keys.push_back({file, QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(entry->publickey))),
                                Sha256Fingerprint(entry->publickey)});
            ssh_knownhosts_entry_free(entry);
        }
    }
    return keys;
}

void SaveKnownHost(ssh_session s, const QString& file)
{
    char* entry = nullptr;
    if (ssh_session_export_known_hosts_entry(s, &entry) != SSH_OK)
        throw ESimpleSFTPError(QStringLiteral("Unable to save the host key: ") + SshError(s));
    QByteArray line(entry);
    ssh_string_free_char(entry);
    line = line.trimmed() + '\n';
    const QByteArray path = platform::EncodeName(file);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw ESimpleSFTPError(QStringLiteral("Unable to save the host key: ") + file + QStringLiteral("\r\n") +
                               QString::fromLocal8Bit(strerror(errno)));
    const ssize_t n = ::write(fd, line.constData(), size_t(line.size()));
    const int err = errno;
    ::close(fd);
    if (n != line.size())
        throw ESimpleSFTPError(QStringLiteral("Unable to save the host key: ") + file + QStringLiteral("\r\n") +
                               QString::fromLocal8Bit(strerror(err)));
}

void CheckHostKey(ssh_session s, const TSSHConnectOptions& o)
{
    const ssh_known_hosts_e state = ssh_session_is_known_server(s);
    switch (state) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: {
        // One refusal that says it all: where the old key is kept and both fingerprints.
        const THostKeyInfo info = ServerKeyInfo(s, o);
        QString known;
        QStringList files;
        for (const TKnownKey& k : KnownKeysOf(o)) {
            known += QStringLiteral("\nKnown key (in %1): %2 %3").arg(platform::VisibleName(k.File), k.KeyType, k.Fingerprint);
            if (!files.contains(platform::VisibleName(k.File)))
                files << platform::VisibleName(k.File);
        }
        throw ESimpleSFTPError(QStringLiteral("The host key of %1 has changed. The connection was refused: someone may be "
                                              "intercepting it.%2\nKey the server offers now: %3 %4\n"
                                              "If the server's administrator confirms the new key, remove the old one from %5.")
                                   .arg(o.Host, known, info.KeyType, info.Fingerprint,
                                        files.isEmpty() ? QStringLiteral("the known-hosts file") : files.join(QStringLiteral(" and "))));
    }
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND: {
        const THostKeyInfo info = ServerKeyInfo(s, o);
        const THostKeyAnswer answer = o.Question ? o.Question->AskUnknownHostKey(info) : hkaRefuse;
        if (answer == hkaRefuse)
            throw ESimpleSFTPError(QStringLiteral("The host key of %1 was not accepted (%2 %3).")
                                       .arg(o.Host, info.KeyType, info.Fingerprint));
        if (answer == hkaAcceptAndSave)
            SaveKnownHost(s, o.OwnKnownHostsFile);
        return;
    }
    case SSH_KNOWN_HOSTS_ERROR:
    default:
        throw ESimpleSFTPError(QStringLiteral("Unable to check the host key: ") + SshError(s));
    }
}

void Authenticate(ssh_session s, const TSSHConnectOptions& o)
{
    const auto denied = [&] {
        return ESimpleSFTPError(QStringLiteral("Authentication failed for user ") + QString::fromUtf8(o.UserName));
    };
    // libssh answers AGAIN when the server did not answer within the session's timeout: that
    // is no refusal of the password.
    const auto late = [&](int rc) {
        if (rc == SSH_AUTH_AGAIN)
            throw ESimpleSFTPError(QStringLiteral("The server did not answer the login within %1 seconds.")
                                       .arg(std::max(1, o.TimeoutMs / 1000)));
    };
    int rc = ssh_userauth_none(s, nullptr);
    if (rc == SSH_AUTH_SUCCESS)
        return;
    late(rc);
    if (rc == SSH_AUTH_ERROR)
        throw ESimpleSFTPError(QStringLiteral("Authentication failed: ") + SshError(s));
    const int methods = ssh_userauth_list(s, nullptr);
    if (methods & SSH_AUTH_METHOD_PASSWORD) {
        rc = ssh_userauth_password(s, nullptr, o.Password.constData());
        if (rc == SSH_AUTH_SUCCESS)
            return;
        late(rc);
        if (rc == SSH_AUTH_ERROR)
            throw ESimpleSFTPError(QStringLiteral("Authentication failed: ") + SshError(s));
    }
    if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
        // A PAM conversation may take a few rounds (an empty info request first is common);
        // the password answers every hidden prompt.
        for (int round = 0; round < 8; ++round) {
            rc = ssh_userauth_kbdint(s, nullptr, nullptr);
            if (rc == SSH_AUTH_SUCCESS)
                return;
            late(rc);
            if (rc != SSH_AUTH_INFO)
                break;
            const int prompts = ssh_userauth_kbdint_getnprompts(s);
            for (int i = 0; i < prompts; ++i) {
                char echo = 0;
                ssh_userauth_kbdint_getprompt(s, unsigned(i), &echo);
                if (ssh_userauth_kbdint_setanswer(s, unsigned(i), echo ? "" : o.Password.constData()) < 0)
                    throw ESimpleSFTPError(QStringLiteral("Authentication failed: ") + SshError(s));
            }
        }
        if (rc == SSH_AUTH_ERROR)
            throw ESimpleSFTPError(QStringLiteral("Authentication failed: ") + SshError(s));
    }
    throw denied();
}

} // namespace

QString DefaultUserKnownHostsFile()
{
    return platform::HomeFolder() + QStringLiteral("/.ssh/known_hosts");
}

QString OwnKnownHostsFile(const QString& userDataFolder)
{
    return userDataFolder + QStringLiteral("/known_hosts");
}

std::unique_ptr<TSFTPChannel> OpenSSHChannel(const TSSHConnectOptions& o)
{
    QString missing;
    if (!platform::LoadSsh(&missing))
        throw ESimpleSFTPError(missing);
    // A second connection to the same site as the same user (a transfer beside the pane that
    // browses it) opens a channel on the first one's session: one log-in, not two.
    const QByteArray key = SessionKey(o);
    if (!o.NewSession)
        if (std::unique_ptr<TSFTPChannel> channel = ShareSession(key))
            return channel;
    SessionPtr session(ssh_new());
    if (!session)
        throw ESimpleSFTPError(QStringLiteral("Unable to create an SSH session"));
    ssh_session s = session.get();
    const QByteArray host = o.Host.toUtf8();
    const unsigned int port = unsigned(o.Port);
    const long timeoutSec = std::max(1, o.TimeoutMs / 1000);
    const int off = 0, on = 1;
    // Only what the caller gives counts: no ~/.ssh/config may reroute the host or switch the
    // host-key check off.
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &off);
    ssh_options_set(s, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    if (!o.UserName.isEmpty())
        ssh_options_set(s, SSH_OPTIONS_USER, o.UserName.constData());
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeoutSec);
    ssh_options_set(s, SSH_OPTIONS_NODELAY, &on);
    // AES-GCM first: with the processor's AES instructions it costs a fraction of ChaCha20's
    // time per byte, which is what bounds a transfer over a fast link. All are AEAD or CTR modes
    // OpenSSH offers by default.
    static const char kCiphers[] = "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,"
                                   "aes128-ctr,aes192-ctr,aes256-ctr";
    ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, kCiphers);
    ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, kCiphers);
    // The program's own file is the one a saved key goes to; the user's file is read as the
    // second ("global") one. libssh reports a changed key from either.
    const QByteArray own = platform::EncodeName(o.OwnKnownHostsFile);
    const QByteArray user = platform::EncodeName(o.UserKnownHostsFile);
    ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, own.constData());
    ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, user.constData());

    if (ssh_connect(s) != SSH_OK)
        throw ESimpleSFTPError(QStringLiteral("Unable to connect to %1:%2\r\n%3").arg(o.Host).arg(o.Port).arg(SshError(s)));
    CheckHostKey(s, o);
    Authenticate(s, o);

    QString error;
    ssh_channel channel = OpenSftpChannel(s, &error);
    if (!channel)
        throw ESimpleSFTPError(error);
    auto shared = std::make_shared<TSharedSession>();
    shared->Session = std::move(session);
    shared->Channels = 1;
    shared->Key = key;
    {
        std::lock_guard<std::mutex> g(g_sessionsLock);
        g_sessions.erase(std::remove_if(g_sessions.begin(), g_sessions.end(), [](const auto& w) { return w.expired(); }),
                         g_sessions.end());
        g_sessions.push_back(shared);
    }
    return std::make_unique<TSSHChannel>(std::move(shared), channel);
}
