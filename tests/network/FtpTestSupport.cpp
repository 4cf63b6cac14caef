/*
 * Gives the network tests FTP servers to talk to: real daemons as child processes, a scripted
 * server on threads of the test process, and a slow python one whose output is read through a
 * pipe. Where a child process cannot be started, the constructor leaves a text in Reason instead
 * of throwing, so a test asks Running() first. In the scripted server, Serve accepts control
 * connections and hands them to Session, which answers from Replies, then Answer, then its
 * built-in verbs, and moves file bytes through SendData and ReceiveData. The session threads share
 * m_stop, which ends their loops, and m_mutex, which guards the received lines and Files.
 */
#include "FtpTestSupport.h"

#include "SftpTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Each check that fails writes Reason and returns with m_pid still -1, so Running() stays false
// and a test can skip itself with that text.
TFtpServer::TFtpServer(Kind kind, bool asTestUser)
{
    if (::geteuid() != 0) {
        Reason = QStringLiteral("the FTP servers and their test user need root");
        return;
    }
    const QString program = kind == PyFtpdlib ? QStringLiteral("/usr/bin/python3") : QStringLiteral("/usr/sbin/vsftpd");
    // The interpreter alone does not suffice for pyftpdlib: a trial import in a child process
    // tells whether the module is there, any result but 0 counting as not installed.
    if (!QFile::exists(program) || (kind == PyFtpdlib && RunCommand({"/usr/bin/python3", "-c", "import pyftpdlib"}) != 0)) {
        Reason = program + QStringLiteral(" (or pyftpdlib) is not installed; scripts/setup installs it");
        return;
    }
    if (!EnsureTestUser(Reason))
        return;
    User = TSshdServer::User();
    Password = TSshdServer::kPassword;
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    // Root lies inside the temporary folder, which QTemporaryDir makes for its owner alone. The
    // chmod to 0755 just above lets the test user pass through it; without that, owning Root would
    // not help.
    Root = m_dir.filePath("root");
    QDir().mkpath(Root);
    QByteArray out;
    RunCommand({"/usr/bin/id", "-u", TSshdServer::User()}, &out);
    // The numeric ids serve twice: for the chown of Root, and for setpriv when pyftpdlib is to run
    // as the test user.
    const uid_t uid = uid_t(out.trimmed().toUInt());
    RunCommand({"/usr/bin/id", "-g", TSshdServer::User()}, &out);
    const gid_t gid = gid_t(out.trimmed().toUInt());
    if (::chown(QFile::encodeName(Root).constData(), uid, gid) != 0) {
        Reason = QStringLiteral("cannot give the served folder to the test user");
        return;
    }
    // A port picked here can be taken by another process before the server binds it, so up to five
    // ports are tried. The loop ends early at the first positive pid.
    for (int attempt = 0; attempt < 5 && m_pid <= 0; ++attempt) {
        Port = FreePort();
        QStringList args;
        if (kind == PyFtpdlib) {
            // Without -w pyftpdlib gives the user read-only rights, and uploads and deletes would
            // fail.
            args = {program, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", QString::number(Port), "-w", "-d", Root,
                    "-u", QString::fromLatin1(User), "-P", QString::fromLatin1(Password)};
            // setpriv changes the ids and then executes the rest of the line in the same process.
            // --clear-groups takes away root's supplementary groups, which would otherwise still
            // open folders to the server.
            if (asTestUser)
                args = QStringList{"/usr/bin/setpriv", QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                                   "--clear-groups"} + args;
        } else {
            // background=NO keeps vsftpd in the foreground, so that the process started here is
            // the one that serves and can be stopped by its pid. The log settings make it write
            // the command lines that ProtocolLog reads.
            const QString config = m_dir.filePath("vsftpd.conf");
            QFile c(config);
            c.open(QIODevice::WriteOnly | QIODevice::Truncate);
            // The first arg fills %1 with the port; %2 and %3 are then the lowest markers left,
            // and the two-string arg fills them in one pass, so a percent sign in Root is not
            // taken for a marker.
            c.write(QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\n"
                                   "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
                                   "seccomp_sandbox=NO\npam_service_name=vsftpd\nlocal_root=%2\nchroot_local_user=NO\n"
                                   "userlist_enable=NO\ncheck_shell=NO\nsecure_chroot_dir=/var/run/vsftpd/empty\n"
                                   "log_ftp_protocol=YES\nxferlog_enable=YES\nxferlog_std_format=NO\nvsftpd_log_file=%3\n"
                                   "dirlist_enable=YES\ndownload_enable=YES\nport_enable=YES\npasv_enable=YES\n"
                                   "max_per_ip=0\nmax_clients=0\n")
                        .arg(Port)
                        .arg(Root, m_dir.filePath("vsftpd.log"))
                        .toLocal8Bit());
            // Closing flushes the buffered text; the server must find the whole configuration when
            // it starts.
            c.close();
            args = {program, config};
        }
        m_pid = StartServer(args, m_dir.filePath("server.out"), Port);
    }
    // The server's own output becomes part of Reason, so that a failed start explains itself in
    // the skipped test.
    if (m_pid <= 0) {
        QFile f(m_dir.filePath("server.out"));
        f.open(QIODevice::ReadOnly);
        Reason = program + QStringLiteral(" did not start: ") + QString::fromLocal8Bit(f.readAll());
    }
}

TFtpServer::~TFtpServer()
{
    // The body runs before the members are destroyed, so the server is stopped before m_dir
    // removes the folder it serves and logs into.
    StopChild(m_pid);
}

TKRFTPSiteInfo FtpSiteOf(const TFtpServer& server)
{
    TKRFTPSiteInfo site;
    site.Host = QStringLiteral("127.0.0.1");
    site.Port = server.Port;
    site.User = QString::fromLatin1(server.User);
    site.Pass = QString::fromLatin1(server.Password);
    return site;
}

// Reads the whole log anew at each call. For pyftpdlib there is no vsftpd.log, the open fails and
// the result is empty.
QByteArray TFtpServer::ProtocolLog() const
{
    QFile f(m_dir.filePath("vsftpd.log"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// --- the scripted server ---------------------------------------------------------------------

namespace {

// The address leaves the port 0, so the kernel picks a free one at bind and getsockname reads it
// back into port. Unlike picking a number first, this leaves no gap in which another process could
// take it. The caller owns the socket.
int ListenLoopback(int& port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(s, 4);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
}

// Also true when the peer has closed or the socket has an error, since poll reports those as
// events; the recv after it then returns 0 or less. A time-out gives false, which lets callers
// look at m_stop between waits.
bool Readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// send may take only a part, hence the loop. MSG_NOSIGNAL turns a connection closed by the client
// into an error return; the SIGPIPE sent otherwise would end the whole test process. An empty
// array sends nothing, which is how a reply can be silence.
void Put(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, std::size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += n;
    }
}

} // namespace

TScriptedFtpServer::TScriptedFtpServer()
{
    // The listener exists before the thread starts, so Port is valid when the constructor returns
    // and early clients wait in the backlog. The settings are looked at only after a client has
    // connected, which lets a test fill them in after construction.
    m_listener = ListenLoopback(Port);
    m_thread = std::thread([this] { Serve(); });
}

TScriptedFtpServer::~TScriptedFtpServer()
{
    // The join waits for the sessions too, as Serve joins them before it returns. The listener is
    // closed last because Serve polls it until then.
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

QList<QByteArray> TScriptedFtpServer::Received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void TScriptedFtpServer::Serve()
{
    while (!m_stop) {
        // The short wait bounds how long the destructor waits for m_stop to be seen here.
        if (!Readable(m_listener, 50))
            continue;
        const int control = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (control < 0)
            continue;
        // m_sessions is touched by this thread alone and needs no lock. Without Concurrent the
        // session runs right here, and a second client stays in the backlog until the first one
        // ends.
        if (Concurrent) {
            m_sessions.emplace_back([this, control] {
                Session(control);
                ::close(control);
            });
            continue;
        }
        Session(control);
        ::close(control);
    }
    // The session threads use this object, so they must have ended before the destructor goes on.
    for (std::thread& t : m_sessions)
        t.join();
}

namespace {

// The data connection the client opened to the listener (which is closed then), announced
// with `opening`; -1 when none came.
int AcceptData(int control, int& dataListener, const QByteArray& opening)
{
    // The connection is accepted before the opening reply goes out, so a client that waits for the
    // 150 before it connects runs into the five seconds. The opening is sent even when nobody
    // came. The listener serves one transfer; the next needs its own EPSV or PASV.
    int data = -1;
    if (Readable(dataListener, 5000))
        data = ::accept4(dataListener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(dataListener);
    dataListener = -1;
    Put(control, opening);
    return data;
}

} // namespace

void TScriptedFtpServer::SendData(int control, int& dataListener, const QByteArray& bytes)
{
    if (dataListener < 0) {
        Put(control, "425 No data connection\r\n");
        return;
    }
    const int data = AcceptData(control, dataListener, "150 Here it comes\r\n");
    // With DropAfter 3, ten bytes are cut to three and both connections end without a 226; three
    // bytes or fewer go out whole. Listings pass through here as well and obey the same limit. The
    // control socket is only shut down: Session then reads its end, and Serve closes it.
    if (DropAfter >= 0 && DropAfter < bytes.size()) {
        Put(data, bytes.left(DropAfter));
        ::close(data);
        ::shutdown(control, SHUT_RDWR);
        return;
    }
    if (HoldAfter >= 0 && HoldAfter < bytes.size()) {
        Put(data, bytes.left(HoldAfter));
        // Set once the first part is sent, and not taken back afterwards. A release lasts too, so
        // later transfers no longer wait. The server's stop also ends the wait, so the destructor
        // need not sit out the minute.
        m_holding = true;
        QElapsedTimer held;
        held.start();
        while (!m_released && !m_stop && held.elapsed() < 60000)
            QThread::msleep(5);
        Put(data, bytes.mid(HoldAfter));
    } else {
        Put(data, bytes);
    }
    ::close(data);
    Put(control, "226 Done\r\n");
}

// Files[path] is emptied at the start and replaced after each block, so FilesNow shows an upload
// as it grows, and an overwritten file has lost its old content before the first byte arrives.
void TScriptedFtpServer::ReceiveData(int control, int& dataListener, const QByteArray& path)
{
    if (dataListener < 0) {
        Put(control, "425 No data connection\r\n");
        return;
    }
    const int data = AcceptData(control, dataListener, "150 Send it\r\n");
    QByteArray got;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Files[path] = got;
    }
    // Counts from the start of the transfer and not from the hold, so the minute includes the time
    // the first bytes took.
    QElapsedTimer held;
    held.start();
    while (data >= 0 && !m_stop) {
        // Held, the client's sends fill the socket's buffers and then wait.
        if (HoldAfter >= 0 && got.size() >= HoldAfter && !m_released && held.elapsed() < 60000) {
            // The size is looked at between blocks of up to 65536 bytes, so with HoldAfter 1000
            // the hold may begin well beyond 1000 bytes.
            m_holding = true;
            QThread::msleep(5);
            continue;
        }
        if (!Readable(data, 50))
            continue;
        char buffer[65536];
        const ssize_t n = ::recv(data, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, n);
        std::lock_guard<std::mutex> lock(m_mutex);
        Files[path] = got;
    }
    if (data >= 0)
        ::close(data);
    Put(control, "226 Stored\r\n");
}

void TScriptedFtpServer::Release()
{
    m_released = true;
}

QMap<QByteArray, QByteArray> TScriptedFtpServer::FilesNow() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Files;
}

// Bytes gather in `in` and leave it one line at a time, so commands that arrive together are
// answered in turn and half a line waits for its rest. dataListener carries the socket opened by
// EPSV or PASV to the transfer that follows, and is -1 in between.
void TScriptedFtpServer::Session(int control)
{
    Put(control, Greeting);
    QByteArray in;
    int dataListener = -1;
    QByteArray cwd = "/";
    // In "/a" the path "b" becomes "/a/b", in "/" it becomes "/b". An empty path gives "/a/", and
    // ".." is left as it stands.
    const auto absolute = [&cwd](const QByteArray& path) {
        if (path.startsWith('/'))
            return path;
        return cwd.endsWith('/') ? cwd + path : cwd + '/' + path;
    };
    while (!m_stop) {
        const qsizetype lf = in.indexOf('\n');
        if (lf < 0) {
            if (!Readable(control, 50))
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(control, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            in.append(buffer, n);
            continue;
        }
        QByteArray line = in.left(lf);
        in.remove(0, lf + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        {
            // Recorded before it is answered, so a client that has its reply can rely on the line
            // being in Received().
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.append(line);
        }
        const qsizetype space = line.indexOf(' ');
        // Only the verb used for the choice is upper-cased; the recorded line stays as sent. The
        // argument is all that follows the first space, so names with spaces stay whole.
        const QByteArray verb = (space < 0 ? line : line.left(space)).toUpper();
        const QByteArray arg = space < 0 ? QByteArray() : line.mid(space + 1);
        // Replaces the action along with the reply: an EPSV overridden here opens no listener. The
        // test is for the key and not for a non-empty value, since an empty array means that
        // nothing is sent.
        if (Replies.contains(verb)) {
            Put(control, Replies.value(verb));
            continue;
        }
        // Called for verbs without a path too, which then get the current folder. A non-empty
        // answer skips the built-in action, so a CWD answered here does not move cwd.
        if (Answer) {
            const QByteArray answer = Answer(verb, absolute(arg));
            if (!answer.isEmpty()) {
                Put(control, answer);
                continue;
            }
        }
        if (verb == "USER")
            Put(control, "331 Password please\r\n");
        else if (verb == "PASS")
            Put(control, "230 In\r\n");
        else if (verb == "FEAT")
            Put(control, Features);
        else if (verb == "PWD")
            Put(control, "257 \"" + cwd + "\" is the folder\r\n");
        else if (verb == "CWD" && ListingOf) {
            // Whether the folder exists is not asked. Trailing slashes go, so "/a//" is kept as
            // "/a", while "/" stays. Without ListingOf, CWD falls to the final 200 and cwd remains
            // "/".
            cwd = absolute(arg);
            while (cwd.size() > 1 && cwd.endsWith('/'))
                cwd.chop(1);
            Put(control, "250 OK\r\n");
        } else if (verb == "CDUP" && ListingOf) {
            // "/a/b" has its last slash at 2 and becomes "/a"; "/a" has it at 0, and the lower
            // limit of 1 keeps the "/".
            cwd = cwd.left(std::max<qsizetype>(cwd.lastIndexOf('/'), 1));
            Put(control, "250 OK\r\n");
        }
        else if (verb == "EPSV" || verb == "PASV") {
            // A listener that no transfer used is closed before it is replaced. PASV gives the
            // port as two bytes: 50000 goes out as 195,80, since 195 * 256 + 80 = 50000.
            int port = 0;
            if (dataListener >= 0)
                ::close(dataListener);
            dataListener = ListenLoopback(port);
            Put(control, verb == "EPSV" ? QByteArray("229 Extended (|||") + QByteArray::number(port) + "|)\r\n"
                                        : QByteArray("227 Passive (") + PasvAddress + "," + QByteArray::number(port / 256) + ',' +
                                              QByteArray::number(port % 256) + ")\r\n");
        } else if (verb == "LIST" || verb == "MLSD" || verb == "NLST")
            SendData(control, dataListener, ListingOf ? ListingOf(cwd) : Listing);
        else if (verb == "RETR") {
            // Works on a copy, so the mutex is free while SendData runs; a held transfer would
            // otherwise block Received() and FilesNow(). Here, and for SIZE, STOR and DELE, the
            // key is the argument as sent, not made absolute.
            if (const auto files = FilesNow(); files.contains(arg))
                SendData(control, dataListener, files.value(arg));
            else
                Put(control, "550 No such file\r\n");
        } else if (verb == "SIZE") {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (Files.contains(arg))
                Put(control, "213 " + QByteArray::number(Files.value(arg).size()) + "\r\n");
            else
                Put(control, "550 No such file\r\n");
        } else if (verb == "STOR") {
            ReceiveData(control, dataListener, arg);
        } else if (verb == "DELE") {
            std::lock_guard<std::mutex> lock(m_mutex);
            Put(control, Files.remove(arg) ? QByteArray("250 Deleted\r\n") : QByteArray("550 No such file\r\n"));
        } else if (verb == "ABOR") {
            // Transfers run on this same thread, so an ABOR sent during one is read only after it
            // has ended.
            Put(control, "226 Aborted\r\n");
        } else if (verb == "QUIT") {
            Put(control, "221 Bye\r\n");
            break;
        } else
            Put(control, "200 OK\r\n");
    }
    if (dataListener >= 0)
        ::close(dataListener);
}

// --- TSlowFtpServer --------------------------------------------------------------------------

namespace {

// The first line printed is the port, and each session prints "closed" when it ends; both are
// flushed because python buffers output to a pipe. The accept loop wakes every 0.2 seconds to
// check the life time, and the session threads are daemons, so they end with it.
const char kSlowFtpScript[] = R"PY(
import socket, sys, time, threading
# A slow FTP server on 127.0.0.1 for one test: argv: greeting_delay_ms line_delay_ms lines life_s
greet_ms, line_ms, lines, life = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
start = time.time()
ls = socket.socket(); ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(('127.0.0.1', 0)); ls.listen(4)
print(ls.getsockname()[1], flush=True)
def left(): return max(0.01, life - (time.time() - start))
def session(c):
    f = c.makefile('rb')
    def send(b):
        c.sendall(b)
    try:
        g = b'220 slow greeting of a scripted server\r\n'
        if greet_ms > 0:
            for ch in g:
                send(bytes([ch])); time.sleep(greet_ms / 1000.0)
        else:
            send(g)
        data = None
        while True:
            line = f.readline()
            if not line: break
            verb = line.split(b' ')[0].strip().upper()
            if verb == b'USER': send(b'331 password\r\n')
            elif verb == b'PASS': send(b'230 in\r\n')
            elif verb == b'TYPE': send(b'200 ok\r\n')
            elif verb == b'FEAT': send(b'211-Features:\r\n MLST type*;size*;modify*;\r\n211 End\r\n')
            elif verb == b'SYST': send(b'215 UNIX Type: L8\r\n')
            elif verb == b'PWD': send(b'257 "/" is the folder\r\n')
            elif verb == b'CWD': send(b'250 ok\r\n')
            elif verb == b'EPSV':
                data = socket.socket(); data.bind(('127.0.0.1', 0)); data.listen(1)
                send(b'229 Entering Extended Passive Mode (|||%d|)\r\n' % data.getsockname()[1])
            elif verb in (b'MLSD', b'LIST'):
                send(b'150 here it comes\r\n')
                d, _ = data.accept()
                for i in range(lines):
                    d.sendall(b'type=file;size=1; slow-%03d.txt\r\n' % i)
                    time.sleep(line_ms / 1000.0)
                d.close(); data.close(); data = None
                send(b'226 done\r\n')
            elif verb == b'QUIT': send(b'221 bye\r\n'); break
            else: send(b'502 no\r\n')
    except OSError:
        pass
    finally:
        print('closed', flush=True)
        c.close()
ls.settimeout(0.2)
while time.time() - start < life:
    try:
        c, _ = ls.accept()
    except socket.timeout:
        continue
    c.settimeout(left())
    threading.Thread(target=session, args=(c,), daemon=True).start()
)PY";

} // namespace

TSlowFtpServer::TSlowFtpServer(int greetingMs, int lineMs, int lines, int lifeS)
{
    int out[2];
    // O_CLOEXEC keeps the pipe's ends out of unrelated child processes, where an inherited write
    // end would hold the pipe open.
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")) || ::pipe2(out, O_CLOEXEC) != 0) {
        Reason = QStringLiteral("/usr/bin/python3 is not installed");
        return;
    }
    m_pid = Spawn({"/usr/bin/python3", "-c", QString::fromLatin1(kSlowFtpScript), QString::number(greetingMs),
                   QString::number(lineMs), QString::number(lines), QString::number(lifeS)},
                  -1, out[1], -1, ::geteuid());
    ::close(out[1]);
    // The write end was closed on this side just above, so that the child's death shows as end of
    // file in the reads below.
    m_out = out[0];
    QElapsedTimer t;
    t.start();
    while (!m_read.contains('\n') && t.elapsed() < kEventWaitMs) {
        pollfd p{m_out, POLLIN, 0};
        char buffer[256];
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_read.append(buffer, n);
        }
    }
    const qsizetype lf = m_read.indexOf('\n');
    if (lf > 0)
        Port = m_read.left(lf).trimmed().toInt();
    // What follows the port line stays for WaitClosed: "40123\nclosed\n" gives the port 40123 and
    // leaves "closed\n". Without a line break lf is -1 and nothing is removed.
    m_read.remove(0, lf + 1);
    if (Port <= 0)
        Reason = QStringLiteral("the scripted slow server did not start");
}

TSlowFtpServer::~TSlowFtpServer()
{
    // The waitpid after the signal collects the child, which would otherwise remain as a zombie
    // for the rest of the test run.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        ::close(m_out);
}

// Each success uses up one "closed", so two ended connections satisfy two calls, even when both
// words came in one read. Half a word stays in m_read for the next round or call.
bool TSlowFtpServer::WaitClosed(int ms)
{
    QElapsedTimer t;
    t.start();
    while (!m_read.contains("closed") && t.elapsed() < ms) {
        pollfd p{m_out, POLLIN, 0};
        char buffer[256];
        if (::poll(&p, 1, 50) > 0) {
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_read.append(buffer, n);
        }
    }
    const qsizetype at = m_read.indexOf("closed");
    if (at < 0)
        return false;
    m_read.remove(0, at + 6);
    return true;
}
