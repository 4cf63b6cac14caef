// FTP peers for the tests, all on 127.0.0.1 and stopped by their destructors: pyftpdlib (MLSD,
// UTF-8), vsftpd (LIST only, names as raw bytes), a scripted server that answers whatever a
// test wants and records every command line it received, and a scripted one that is slow.
#pragma once

#include "network/FTPConnection.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

// A real server serving Root (a folder of the test user's, so uploads work under its rights).
// asTestUser: pyftpdlib runs as the test user rather than as root, so that the folders' modes
// bind it as they bind vsftpd (which takes the user's rights at login).
class TFtpServer {
public:
    enum Kind { PyFtpdlib, Vsftpd };
    explicit TFtpServer(Kind kind, bool asTestUser = false);
    ~TFtpServer();
    bool Running() const { return m_pid > 0; }
    QString Reason;
    int Port = 0;
    QString Root;
    QByteArray User, Password;
    // vsftpd's protocol log (every command line it received).
    QByteArray ProtocolLog() const;

private:
    QTemporaryDir m_dir;
    pid_t m_pid = -1;
};

// The server as a site to connect to (127.0.0.1, its port, the test user).
TKRFTPSiteInfo FtpSiteOf(const TFtpServer& server);

// One control connection at a time (or, Concurrent, each on a thread of its own, as a pane and
// the transfers beside it need), served on a thread of its own. Default answers make a
// well-behaved server with UTF8 and MLSD in FEAT, "/" as its folder, EPSV and PASV data
// connections serving Listing for LIST/MLSD and Files for RETR, STOR and DELE changing Files (see
// FilesNow while a session runs); Replies overrides the answer to a
// verb with raw bytes (a hostile line, a lie, nothing at all with an empty array).
class TScriptedFtpServer {
public:
    TScriptedFtpServer();
    ~TScriptedFtpServer();
    int Port = 0;

    // Set before the first connection.
    bool Concurrent = false;
    QByteArray Greeting = "220 scripted\r\n";
    QByteArray Features = "211-Features:\r\n UTF8\r\n MLST type*;size*;modify*;\r\n211 End\r\n";
    QByteArray Listing;
    QMap<QByteArray, QByteArray> Files;
    QMap<QByteArray, QByteArray> Replies;
    // The address a PASV reply names (the client must not use it).
    QByteArray PasvAddress = "127,0,0,1";
    // Serving a file: after this many bytes the data and control connections are dropped.
    qint64 DropAfter = -1;
    // Serving a file, or taking one (STOR): after this many bytes the rest waits until Release()
    // (at most a minute), so that a client is inside the file for as long as a test needs.
    qint64 HoldAfter = -1;
    void Release();
    // Whether a served file has come to its hold point.
    bool Holding() const { return m_holding; }
    // A server of many folders: CWD and CDUP move a current folder ("/" first) that PWD reports;
    // ListingOf gives the listing of the current folder (Listing when unset), Answer any other
    // reply to a verb and its argument made absolute (an empty array: the default answer).
    std::function<QByteArray(const QByteArray& folder)> ListingOf;
    std::function<QByteArray(const QByteArray& verb, const QByteArray& path)> Answer;

    // Every command line received, in order.
    QList<QByteArray> Received() const;
    // Files as the sessions have left them so far.
    QMap<QByteArray, QByteArray> FilesNow() const;

private:
    void Serve();
    void Session(int control);
    void SendData(int control, int& dataListener, const QByteArray& bytes);
    void ReceiveData(int control, int& dataListener, const QByteArray& path);

    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_holding{false}, m_released{false};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_received;
    std::thread m_thread;
    std::vector<std::thread> m_sessions; // Concurrent's
};

// A scripted FTP server in python that takes its time: each byte of its greeting after
// greetingMs, each line of a listing after lineMs (`lines` of them); every other reply at
// once. It serves any number of control connections and ends after lifeS seconds.
class TSlowFtpServer {
public:
    TSlowFtpServer(int greetingMs, int lineMs, int lines, int lifeS = 60);
    ~TSlowFtpServer();
    bool Running() const { return Port > 0; }
    int Port = 0;
    QString Reason;
    // Waits at most ms for the server to see a control connection end; true when it did.
    bool WaitClosed(int ms);

private:
    pid_t m_pid = -1;
    int m_out = -1;
    QByteArray m_read;
};
