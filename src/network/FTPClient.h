// The program's FTP client: one control connection over a POSIX socket, a data connection per
// listing or transfer (EPSV, then PASV; or EPRT/PORT when active mode is chosen).
//
// Blocking and single-threaded: one caller at a time. Every wait on the network is bounded by
// TimeoutMs (ConnectTimeoutMs for connecting), and a whole reply (the greeting, any reply of
// one or more lines) and a whole listing by ReplyDeadlineMs besides, so that a server that
// sends a byte now and then cannot hold the caller for long. Cancel, set from any thread, ends
// a wait within a tenth of a second; the connection is closed then. Paths and names are the server's bytes and are
// sent as given; with UTF-8 on (OPTS UTF8 when the server offers it) they are UTF-8, otherwise
// whatever bytes the server uses, so a name read from a listing goes back byte for byte.
//
// The server is not trusted: no command is sent whose argument holds CR, LF or NUL; reply lines
// and replies are bounded in length; a passive reply's address is ignored (the data connection
// goes to the control connection's peer) and an active data connection must come from it.
#pragma once

#include "network/FTPList.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <sys/types.h>
#include <vector>

// Every failure of the client; Message is shown to the user.
class EFTPError : public std::runtime_error {
public:
    explicit EFTPError(const QString& message);
    QString Message;
};

// The server answered with another code than the command needed. The session goes on.
class EFTPReplyError : public EFTPError {
public:
    EFTPReplyError(int code, const QString& text);
    int Code;
};

// The control connection failed (closed, time-out, a reply out of bounds). The session is over.
class EFTPConnectionError : public EFTPError {
public:
    using EFTPError::EFTPError;
};

// A transfer stopped because its progress callback said so. The session goes on.
class EFTPAbortError : public EFTPError {
public:
    EFTPAbortError() : EFTPError(QStringLiteral("Transfer aborted.")) {}
};

// The argument would change the command line (CR, LF or NUL). Nothing was sent.
class EFTPUnsafeArgument : public EFTPError {
public:
    using EFTPError::EFTPError;
};

class TFTPClient {
public:
    // Longest reply line and whole reply taken from a server; longest listing.
    static constexpr int kMaxLine = 8192;
    static constexpr int kMaxReply = 1 << 20;
    static constexpr qint64 kMaxListing = qint64(64) << 20;
    static constexpr std::size_t kDataBuffer = 1 << 20;
    static constexpr std::size_t kUploadStep = 64 << 10;

    TFTPClient() = default;
    ~TFTPClient();
    TFTPClient(const TFTPClient&) = delete;
    TFTPClient& operator=(const TFTPClient&) = delete;

    QString Host;
    int Port = 21;
    QByteArray Username;
    QByteArray Password; // never logged
    bool Passive = true;
    int ConnectTimeoutMs = 15000;
    int TimeoutMs = 60000;
    int ReplyDeadlineMs = 30000; // 0: none
    const std::atomic<bool>* Cancel = nullptr;

    // Every protocol line: direction 0 sent (a password as "PASS ***"), 1 received.
    std::function<void(const QByteArray& line, int direction)> OnLog;

    // Greeting, login, TYPE I, FEAT, OPTS UTF8 ON when offered. Raises; disconnected then.
    void Connect();
    // QUIT when connected (bounded), then closes. Never raises.
    void Disconnect();
    bool Connected() const { return m_control >= 0; }
    // Raises EFTPConnectionError when the server has closed the control connection (421, EOF);
    // does not block.
    void CheckForGracefulDisconnect();

    bool Utf8() const { return m_utf8; }
    bool HasMLSD() const { return m_mlsd; }

    QByteArray RetrieveCurrentDir();
    void ChangeDir(const QByteArray& path);
    void ChangeDirUp();
    void MakeDir(const QByteArray& path);
    void RemoveDir(const QByteArray& path);
    void Delete(const QByteArray& path);
    void Rename(const QByteArray& from, const QByteArray& to);
    void Noop();
    // SIZE: -1 when the server does not say (no such file, a folder, no SIZE).
    std::int64_t Size(const QByteArray& path);
    // MDTM: seconds since 1970 UTC, 0 when the server does not say.
    std::int64_t ModifiedTime(const QByteArray& path);

    // The current folder's entries (MLSD when offered, else LIST), with the raw lines when asked.
    std::vector<TFTPListItem> List(QList<QByteArray>* rawLines = nullptr);

    // Progress: the bytes of this transfer so far; returning false stops it (EFTPAbortError).
    using Progress = std::function<bool(std::uint64_t bytes)>;
    // RETR into fd, after REST restartAt when it is not 0. Returns the bytes received.
    std::uint64_t Get(const QByteArray& path, int fd, std::uint64_t restartAt, const Progress& progress);
    // STOR (or APPE when append) of fd from its current offset to its end. Returns the bytes sent.
    std::uint64_t Put(const QByteArray& path, int fd, bool append, const Progress& progress);

    // Sends one command and reads its reply; raises EFTPReplyError unless the code is one of
    // `expected` (any code when empty). Returns the code.
    int SendCmd(const QByteArray& command, const QList<int>& expected = {});
    int LastReplyCode() const { return m_lastCode; }
    QByteArray LastReplyText() const { return m_lastText; }

    // The listing's idea of "this year" for Unix lines without a year; today's date when unset.
    QDate Today;

private:
    struct TDeadline;
    static std::int64_t Now();
    bool Wait(int fd, short events, int timeoutMs);
    bool SendAll(int fd, const char* data, std::size_t size, int timeoutMs);
    ssize_t RecvSome(int fd, char* buffer, std::size_t size, int timeoutMs);
    int ConnectTo(const struct sockaddr* address, unsigned length, int timeoutMs);
    // The text of a failed wait: cancelled, the deadline passed, else `otherwise` (with the
    // system's text when it ends in ": ").
    QString WaitFailure(int error, const QString& otherwise) const;
    struct Reply {
        int Code = 0;
        QByteArray Text; // every line, joined with "\n"
    };
    void SendLine(const QByteArray& line);
    Reply ReadReply(int timeoutMs);
    QByteArray ReadLine(int timeoutMs);
    Reply Command(const QByteArray& verb, const QByteArray& argument = {});
    Reply Expect(const QByteArray& verb, const QByteArray& argument, const QList<int>& expected);
    [[noreturn]] void Fail(const QString& text);
    [[noreturn]] void ReplyFail(const Reply& r);
    void CloseControl();

    // A data connection for the command (REST first when restartAt is not 0); returns the
    // connected data socket after the server's preliminary reply (125/150).
    int OpenData(const QByteArray& verb, const QByteArray& argument, std::uint64_t restartAt = 0);
    // Reads the final reply of a transfer; raises unless 2xx.
    void FinishData(int dataSocket);
    // After a stopped transfer: ABOR, the data connection closed, the replies read.
    void AbortData(int dataSocket);
    // Counts bytes of a transfer and asks the progress callback whether to go on.
    char* DataBuffer();
    void Advance(int dataSocket, std::uint64_t& total, std::uint64_t bytes, const Progress& progress);

    int m_control = -1;
    std::int64_t m_until = 0; // the deadline of the reply or listing being read (steady ms), 0 none
    QByteArray m_in; // control bytes read but not yet taken
    bool m_utf8 = false;
    bool m_mlsd = false;
    bool m_listAll = false; // "LIST -a" (Unix servers)
    bool m_epsv = true;  // until the server refuses it
    bool m_eprt = true;
    std::unique_ptr<char[]> m_buffer;
    int m_lastCode = 0;
    QByteArray m_lastText;
};
