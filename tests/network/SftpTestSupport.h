// Peers for the SFTP tests: OpenSSH's sftp-server over pipes, a scripted server that answers
// with whatever bytes a test wants, a channel that records what the client sent, and sshd on
// 127.0.0.1 with its own host key, config, port and test user.
#pragma once

#include "network/FTPConnection.h"
#include "network/SimpleSFTP.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <vector>

// One packet as the client wrote it.
struct TSentPacket {
    std::uint8_t Type = 0;
    std::uint32_t Id = 0; // 0 for INIT
    QByteArray Bytes;     // the whole packet, length field included
    QByteArray Fields;    // after the id
};
std::vector<TSentPacket> SplitPackets(const QByteArray& stream);

// The client's side of /usr/lib/openssh/sftp-server started in `startDir`, as root or, with
// `uid`, as that user.
class TPipeChannel : public TSFTPChannel {
public:
    explicit TPipeChannel(const QString& startDir, uid_t uid = 0);
    ~TPipeChannel() override;
    bool Started() const { return m_pid > 0; }
    void Write(const char* data, std::size_t size) override;
    void ReadExact(char* data, std::size_t size, int timeoutMs) override;
    void Close() override;

    // Everything written, and how many READ/WRITE requests were outstanding at most.
    QByteArray Sent;
    int MaxOutstanding = 0;

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    QByteArray m_partial; // bytes written not yet split into packets
    int m_outstanding = 0;
    bool m_header = true;
};

// A server made of a function: given each packet the client sends, it returns the bytes to put
// on the wire (any bytes at all). When the bytes run out a read fails as a closed connection.
class TScriptedChannel : public TSFTPChannel {
public:
    using Script = std::function<QByteArray(const TSentPacket& request)>;
    explicit TScriptedChannel(Script script) : m_script(std::move(script)) {}
    void Write(const char* data, std::size_t size) override;
    void ReadExact(char* data, std::size_t size, int timeoutMs) override;
    void Close() override { *Closed = true; }

    QByteArray Sent;
    std::shared_ptr<bool> Closed = std::make_shared<bool>(false);

private:
    Script m_script;
    QByteArray m_pending, m_toRead;
};

// Replies for scripted servers.
namespace reply {
QByteArray Packet(std::uint8_t type, std::uint32_t id, const QByteArray& fields);
QByteArray Version(std::uint32_t version, const QByteArray& extensions = {});
QByteArray Status(std::uint32_t id, std::uint32_t code, const QByteArray& message = {});
QByteArray Handle(std::uint32_t id, const QByteArray& handle);
QByteArray Name(std::uint32_t id, const QByteArray& name);
QByteArray Attrs(std::uint32_t id, std::int64_t size);
// A well-behaved answer: VERSION 3, "/home/u" for REALPATH, a handle for OPEN and OPENDIR,
// size 0 for STAT and FSTAT, OK for the rest.
QByteArray Default(const TSentPacket& request);
} // namespace reply

// sshd on 127.0.0.1 at a free port with a generated ed25519 host key, password login through
// PAM for the test user, and its debug log in a file. Needs root; Reason says why it did not start.
class TSshdServer {
public:
    // The test user's name (one per test process, see EnsureTestUser) and password.
    static const char* User();
    static constexpr const char* kPassword = "Ko-rv1-test-pw";
    // keyboardInteractiveOnly: PAM through keyboard-interactive, password login switched off.
    // sftpSubsystem: the command line of the "sftp" subsystem (empty: sshd's own).
    explicit TSshdServer(bool keyboardInteractiveOnly = false, const QString& sftpSubsystem = {});
    ~TSshdServer();
    bool Running() const { return m_pid > 0; }
    QString Reason;
    int Port = 0;
    QString Folder() const { return m_dir.path(); }
    // A folder the test user owns, for the files of a test.
    QString UserFolder;
    QString HostKeyLine() const;        // "ssh-ed25519 AAAA..." of the server's key
    QString HostKeyFingerprint() const; // "SHA256:..."
    // The server as an SFTP site (127.0.0.1, its port, the test user and password), its remote
    // folder the test user's.
    TKRFTPSiteInfo Site() const;
    QString Log() const;
    // sshd's own process (each connection is served by processes below it).
    pid_t Pid() const { return m_pid; }

private:
    QTemporaryDir m_dir;
    pid_t m_pid = -1;
};

// A host-key question that records what it was asked and answers as told.
class TRecordingQuestion : public THostKeyQuestion {
public:
    THostKeyAnswer Answer = hkaRefuse;
    std::vector<THostKeyInfo> Asked;
    THostKeyAnswer AskUnknownHostKey(const THostKeyInfo& key) override
    {
        Asked.push_back(key);
        return Answer;
    }
};

// fork + exec with stdin/stdout/stderr given (-1 leaves one alone), as root or as uid.
pid_t Spawn(const QStringList& args, int in, int out, int err, uid_t uid = 0);
// The message of the ESimpleSFTPError that f raises, or "(no error)".
QString ErrorOf(const std::function<void()>& f);

// Ends a child: SIGTERM, then SIGKILL when it is still there after a second.
void StopChild(pid_t pid);
// A port on 127.0.0.1 that was free a moment ago, and whether something listens on one.
int FreePort();
bool PortAnswers(int port);
// Starts a server with its output into logPath and waits (at most half a minute) until it listens on
// the port; its pid, or -1 when it ended or never listened.
pid_t StartServer(const QStringList& args, const QString& logPath, int port);
// The system user TSshdServer::User() with its password (root only): made on first use for this
// process alone and removed again when the process ends, so no account stays on the machine;
// accounts that processes killed before their end left behind are removed on the way.
bool EnsureTestUser(QString& reason);

// Test accounts are made, taken and removed only under an exclusive lock on one file of the
// machine (flock), which every test process of every run takes, so that two runs at once never
// meet half-way through each other's changes of the account files. Each account's comment names
// its maker by pid and start time: an account is left over only when that very process has gone,
// whichever process holds its pid by now (pids are reused within minutes on a busy machine).
class TTestAccountLock {
public:
    // Waits at most timeoutMs for the lock; Held() tells whether it got it, Reason why not.
    explicit TTestAccountLock(int timeoutMs = 120000);
    ~TTestAccountLock();
    TTestAccountLock(const TTestAccountLock&) = delete;
    TTestAccountLock& operator=(const TTestAccountLock&) = delete;
    bool Held() const { return m_fd >= 0; }
    QString Reason;
    static QString Path();

private:
    int m_fd = -1;
};
// The comment of an account made for process pid now ("korv test PID START"); empty when gone.
QByteArray TestAccountMark(pid_t pid);
// Whether the maker of a test account (name and comment of its passwd line) is still running.
bool TestAccountOwnerAlive(const QByteArray& name, const QByteArray& comment);
// With the lock held: makes the account `name` for process `owner`, with the test password,
// in place of a left-over of that name.
bool MakeTestAccount(const QByteArray& name, pid_t owner, QString& reason);
// With the lock held: removes an account, or every test account whose maker has gone (their names).
void RemoveTestAccount(const QByteArray& name);
QList<QByteArray> RemoveLeftTestAccounts();

// A new ed25519 key made in folder: its public line ("ssh-ed25519 AAAA...") and its SHA-256
// fingerprint ("SHA256:..."); both empty when ssh-keygen fails.
struct TOtherKey {
    QByteArray Line;
    QString Fingerprint;
};
TOtherKey MakeOtherKey(const QString& folder);

// Runs a command (argument list, no shell) and returns its exit code, waiting at most timeoutMs;
// its standard input is the file `inputFile` (none: /dev/null).
int RunCommand(const QStringList& args, QByteArray* output = nullptr, int timeoutMs = 30000, const QString& inputFile = {});
