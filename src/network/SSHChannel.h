// The SSH-2 transport of the SFTP client (libssh): connection, the server's host key checked
// against the known-hosts files, password or keyboard-interactive login, and a session channel
// with the "sftp" subsystem. Connections of the process to the same site as the same user (the
// pane that browses it, the transfers beside it) share one SSH connection and its log-in, each on
// a channel of its own; the connection ends with its last channel.
//
// Order of the connection, each step only after the one before succeeded:
//   1. TCP connection and key exchange (nothing secret is sent);
//   2. the host key against the user's known_hosts and the program's own known-hosts file:
//      known -> on; changed (or known with a key of another type) -> refused, the error naming
//      the file that holds the old key and the fingerprints of both, and nothing can let it
//      pass; unknown -> the question interface decides (refuse, accept once, accept and save
//      into the program's file);
//   3. login: the password, or keyboard-interactive with the password as the answer;
//   4. the channel and its "sftp" subsystem.
#pragma once

#include "network/SFTPChannel.h"

#include <QByteArray>
#include <QString>
#include <memory>

struct THostKeyInfo {
    QString Host;        // as connected to
    int Port = 22;
    QString KeyType;     // "ssh-ed25519", "ecdsa-sha2-nistp256", "rsa-sha2-512", ...
    QString Fingerprint; // "SHA256:" + unpadded base64 of the key's SHA-256, as OpenSSH shows it
};

enum THostKeyAnswer {
    hkaRefuse = 0,
    hkaAcceptOnce = 1,
    hkaAcceptAndSave = 2,
};

// Asked by the transport (on whatever thread connects); an implementation that shows a dialog
// runs it on the main thread and blocks the caller until the user answered.
class THostKeyQuestion {
public:
    virtual ~THostKeyQuestion() = default;
    // The server's key is in neither known-hosts file.
    virtual THostKeyAnswer AskUnknownHostKey(const THostKeyInfo& key) = 0;
};

struct TSSHConnectOptions {
    QString Host;
    int Port = 22;
    QByteArray UserName; // UTF-8
    QByteArray Password; // UTF-8; never logged
    QString UserKnownHostsFile; // normally ~/.ssh/known_hosts; read only
    QString OwnKnownHostsFile;  // the program's file in the user-data folder; read, and written on "save"
    THostKeyQuestion* Question = nullptr; // none: unknown keys are refused
    int TimeoutMs = 60000;
    // A connection of its own (a pane connecting to a site: its host key is checked and it logs
    // in, whatever else of the process is on that site); later ones may share it.
    bool NewSession = false;
};

// Connects (or, unless NewSession, opens a channel on a connection of the process that matches
// host, port, user, password and known-hosts files) and returns the open channel, or raises
// ESimpleSFTPError with the reason. Blocking; any thread.
std::unique_ptr<TSFTPChannel> OpenSSHChannel(const TSSHConnectOptions& options);

// The default of TSSHConnectOptions::UserKnownHostsFile: $HOME/.ssh/known_hosts.
QString DefaultUserKnownHostsFile();
// The program's own known-hosts file in a user-data folder.
QString OwnKnownHostsFile(const QString& userDataFolder);
