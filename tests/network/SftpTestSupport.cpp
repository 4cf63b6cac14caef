/*
 * Provides the servers the SFTP and SSH tests talk to: an sftp-server child on pipes, a scripted
 * peer in memory, and a real sshd with a temporary system account. Both channels record what the
 * client writes and cut it into packets with SplitPackets, one to count unanswered requests, the
 * other to feed its script, for whose answers the reply functions build packets. TSshdServer needs
 * the account first, then the folder, host key and config, and starts the daemon last. One account
 * serves all the servers of a test process, and TTestAccount makes and removes it under a lock
 * shared between processes.
 */
#include "SftpTestSupport.h"

#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::uint32_t Be32(const char* p)
{
    // Read as unsigned, since a char of 0x80 or more could be negative and spoil the upper bits.
    // The bytes 00 00 01 02 give 258. The caller makes sure that four bytes are there.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(u[0]) << 24 | std::uint32_t(u[1]) << 16 | std::uint32_t(u[2]) << 8 | u[3];
}

} // namespace

// Ends a child: SIGTERM, then SIGKILL when it is still there after a second.
void StopChild(pid_t pid)
{
    // kill with 0 or -1 would signal the caller's own process group or every process it may reach,
    // so a child that was never started must stop here.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    QElapsedTimer t;
    t.start();
    // waitpid gives 0 while the child runs. Its pid, or -1 when there is no such child left, ends
    // the loop, and the child is reaped either way.
    while (::waitpid(pid, nullptr, WNOHANG) == 0) {
        if (t.elapsed() > 1000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return;
        }
        QThread::msleep(10);
    }
}

// Starts a program by its full path, as execv does not search PATH, and returns its pid, or -1
// when fork fails. A negative descriptor leaves that stream as it is, and uid 0 keeps the user.
// The caller still owns the descriptors it passes and closes its copies afterwards.
pid_t Spawn(const QStringList& args, int in, int out, int err, uid_t uid)
{
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(QFile::encodeName(a));
    // The pointers lead into the buffers of bytes, so that list must be complete before the first
    // one is taken. All of this happens before fork, because the child of a threaded process
    // should not allocate memory.
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A session of its own: a daemon that signals its process group on exit hits only itself.
        ::setsid();
        if (in >= 0)
            ::dup2(in, 0);
        if (out >= 0)
            ::dup2(out, 1);
        if (err >= 0)
            ::dup2(err, 2);
        // The group goes first, because after setuid the right to change it is gone; the uid
        // serves as the group's number too. Exit code 126 tells a failed change of user from 127,
        // a program that could not be run. _exit keeps the child from running the parent's exit
        // handlers.
        if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0))
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}


QString ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ESimpleSFTPError& e) {
        // Other exception types pass through to the test.
        return e.Message;
    }
    return QStringLiteral("(no error)");
}

// Returns the exit code, or -1 when the pipe cannot be made, the time runs out or a signal ended
// the program. Standard output and errors arrive mixed in output, which is filled only when the
// program ended by itself in time.
int RunCommand(const QStringList& args, QByteArray* output, int timeoutMs, const QString& inputFile)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const int devnull = ::open(inputFile.isEmpty() ? "/dev/null" : QFile::encodeName(inputFile).constData(), O_RDONLY | O_CLOEXEC);
    // The writing end is closed here right afterwards: while this process held it, read would
    // never report the end of the output.
    const pid_t pid = Spawn(args, devnull, fds[1], fds[1], 0);
    ::close(fds[1]);
    ::close(devnull);
    QByteArray out;
    QElapsedTimer t;
    t.start();
    char buf[4096];
    while (t.elapsed() < timeoutMs) {
        pollfd p{fds[0], POLLIN, 0};
        // Waits in slices of 100 ms, so the time limit is noticed even when the program prints
        // nothing.
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, n);
        }
    }
    ::close(fds[0]);
    int status = 0;
    // The end of the output is not yet the end of the program, which may close its streams and run
    // on. When the loop above ran out of time, the limit has passed and the program is killed
    // here.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (t.elapsed() > timeoutMs) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        QThread::msleep(10);
    }
    if (output)
        *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Cuts a byte stream into whole SFTP packets. A packet still incomplete at the end is left out, so
// a caller that collects pieces removes the returned bytes and keeps the rest for its next call.
std::vector<TSentPacket> SplitPackets(const QByteArray& stream)
{
    std::vector<TSentPacket> out;
    qsizetype pos = 0;
    // Five bytes are the 4-byte length and the type, the least that can be examined.
    while (stream.size() - pos >= 5) {
        const qsizetype len = qsizetype(Be32(stream.constData() + pos));
        if (stream.size() - pos - 4 < len)
            break;
        TSentPacket p;
        p.Bytes = stream.mid(pos, 4 + len);
        p.Type = std::uint8_t(stream[pos + 4]);
        // The opening packet, type 1, carries a version where others have a request id. 00 00 00
        // 05 01 00 00 00 03 has length 5, no Id and the four version bytes as Fields. A packet of
        // another type with length 13 has its id at offset 5 and eight bytes of Fields from offset
        // 9.
        const bool hasId = p.Type != 1 && len >= 5;
        if (hasId)
            p.Id = Be32(stream.constData() + pos + 5);
        p.Fields = stream.mid(pos + (hasId ? 9 : 5), len - (hasId ? 5 : 1));
        out.push_back(p);
        pos += 4 + len;
    }
    return out;
}

// --- sftp-server over pipes ------------------------------------------------------------------

TPipeChannel::TPipeChannel(const QString& startDir, uid_t uid)
{
    // Both pairs are close-on-exec, so children started later do not inherit them and hold the
    // pipes open.
    int toServer[2], fromServer[2];
    if (::pipe2(toServer, O_CLOEXEC) != 0 || ::pipe2(fromServer, O_CLOEXEC) != 0)
        return;
    m_pid = Spawn({QStringLiteral("/usr/lib/openssh/sftp-server"), QStringLiteral("-d"), startDir, QStringLiteral("-e"),
                   QStringLiteral("-l"), QStringLiteral("QUIET")},
                  toServer[0], fromServer[1], -1, uid);
    ::close(toServer[0]);
    ::close(fromServer[1]);
    // This side keeps one end of each pipe. With the server's ends closed here, a read reports the
    // end once the server has gone.
    m_in = fromServer[0];
    m_out = toServer[1];
}

TPipeChannel::~TPipeChannel()
{
    Close();
}

void TPipeChannel::Write(const char* data, std::size_t size)
{
    Sent.append(data, qsizetype(size));
    // One call may bring part of a packet or several at once, so bytes collect here until
    // SplitPackets finds whole ones. The packets are copies, which allows the buffer to be
    // shortened within the loop.
    m_partial.append(data, qsizetype(size));
    for (const TSentPacket& p : SplitPackets(m_partial)) {
        m_partial.remove(0, p.Bytes.size());
        ++m_outstanding;
    }
    // Taken before the bytes go out. Three requests written before the first answer is read make
    // it 3.
    MaxOutstanding = std::max(MaxOutstanding, m_outstanding);
    while (size > 0) {
        // A pipe may take fewer bytes than offered, so the rest is sent in further rounds.
        const ssize_t n = ::write(m_out, data, size);
        if (n <= 0)
            throw ESFTPChannelError(QStringLiteral("Connection closed"));
        data += n;
        size -= size_t(n);
    }
}

void TPipeChannel::ReadExact(char* data, std::size_t size, int timeoutMs)
{
    // The client reads a packet as its 4-byte length and then the rest.
    if (m_header && size == 4)
        --m_outstanding;
    // Tells the two reads of a packet apart. A read of 4 bytes with the flag set is a length: it
    // counts one answer and clears the flag. The next read is the body and sets the flag again, so
    // a body of exactly 4 bytes is not counted as another answer.
    m_header = !(m_header && size == 4);
    while (size > 0) {
        pollfd p{m_in, POLLIN, 0};
        // The limit holds for each wait for more bytes, not for the read as a whole.
        if (::poll(&p, 1, timeoutMs) <= 0)
            throw ESFTPChannelError(QStringLiteral("Connection timed out"));
        const ssize_t n = ::read(m_in, data, size);
        if (n <= 0)
            throw ESFTPChannelError(QStringLiteral("Connection closed by the server"));
        data += n;
        size -= size_t(n);
    }
}

void TPipeChannel::Close()
{
    // The pipes are closed first, so the server sees the end of its input and can leave by itself
    // before StopChild signals it. Resetting the members makes a second call, such as the
    // destructor's after an explicit Close, do nothing.
    if (m_out >= 0)
        ::close(m_out);
    if (m_in >= 0)
        ::close(m_in);
    m_in = m_out = -1;
    StopChild(m_pid);
    m_pid = -1;
}

// --- Scripted server -------------------------------------------------------------------------

void TScriptedChannel::Write(const char* data, std::size_t size)
{
    Sent.append(data, qsizetype(size));
    m_pending.append(data, qsizetype(size));
    for (const TSentPacket& p : SplitPackets(m_pending)) {
        m_pending.remove(0, p.Bytes.size());
        // The script runs at once for each whole request, and its answers queue up in request
        // order. It may return several packets, or nothing to leave a request unanswered.
        m_toRead += m_script(p);
    }
}

void TScriptedChannel::ReadExact(char* data, std::size_t size, int)
{
    // Nothing can arrive later, so too few bytes count as a closed connection and not as a
    // timeout. Scripts can use a short or empty answer to play a server that drops out. The
    // remainder is discarded, so later reads fail too.
    if (m_toRead.size() < qsizetype(size)) {
        m_toRead.clear();
        throw ESFTPChannelError(QStringLiteral("Connection closed by the server"));
    }
    std::memcpy(data, m_toRead.constData(), size);
    m_toRead.remove(0, qsizetype(size));
}

namespace reply {

QByteArray Packet(std::uint8_t type, std::uint32_t id, const QByteArray& fields)
{
    QByteArray out;
    // The length counts what follows it: one byte of type, four of id, then the fields. With empty
    // fields it is 5 and the packet is nine bytes long.
    sftpwire::PutU32(out, std::uint32_t(5 + fields.size()));
    out.append(char(type));
    sftpwire::PutU32(out, id);
    return out + fields;
}

QByteArray Version(std::uint32_t version, const QByteArray& extensions)
{
    QByteArray out;
    sftpwire::PutU32(out, std::uint32_t(5 + extensions.size()));
    out.append(char(2));
    // The version stands where other packets have the request id, so Packet cannot build this one.
    sftpwire::PutU32(out, version);
    return out + extensions;
}

QByteArray Status(std::uint32_t id, std::uint32_t code, const QByteArray& message)
{
    QByteArray f;
    sftpwire::PutU32(f, code);
    sftpwire::PutString(f, message);
    // The language tag, left empty; the protocol puts it after the message.
    sftpwire::PutString(f, QByteArray());
    return Packet(101, id, f);
}

QByteArray Handle(std::uint32_t id, const QByteArray& handle)
{
    QByteArray f;
    sftpwire::PutString(f, handle);
    return Packet(102, id, f);
}

QByteArray Name(std::uint32_t id, const QByteArray& name)
{
    QByteArray f;
    // One entry: the name, its long form with the same text, and attribute flags of 0, after which
    // no attributes follow.
    sftpwire::PutU32(f, 1);
    sftpwire::PutString(f, name);
    sftpwire::PutString(f, name);
    sftpwire::PutU32(f, 0);
    return Packet(104, id, f);
}

QByteArray Attrs(std::uint32_t id, std::int64_t size)
{
    TSFTPFileAttributes a;
    // The flags say which values are present, so the size is marked as the one given.
    a.valid_attribute_flags = SSH_FILEXFER_ATTR_SIZE;
    a.size = size;
    return Packet(105, id, sftpwire::Attributes(a));
}

// Plays a plain server on which everything succeeds, for scripts that care about one request and
// pass the rest on. Opening a file or folder gives the handle "h1", the stat requests give size 0,
// and reading a folder gives status 1, the end, so folders look empty. Types not listed get status
// 0, success.
QByteArray Default(const TSentPacket& r)
{
    switch (r.Type) {
    case 1: return Version(3);
    case 16: return Name(r.Id, "/home/u");
    case 3:
    case 11: return Handle(r.Id, "h1");
    case 7:
    case 8:
    case 17: return Attrs(r.Id, 0);
    case 12: return Status(r.Id, 1);
    default: return Status(r.Id, 0);
    }
}

} // namespace reply

// --- sshd ------------------------------------------------------------------------------------

int FreePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    // Binding to port 0 lets the system choose a free port, which getsockname then tells. The
    // result is 0 when either call fails. The port is not reserved once the socket is closed, so
    // the caller must be ready to try another.
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool PortAnswers(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    // The connection is dropped again at once; the server sees a client that comes and goes
    // without a word.
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

pid_t StartServer(const QStringList& args, const QString& logPath, int port)
{
    // Appending keeps the messages of earlier attempts when a server is started again with the
    // same log.
    const int log = ::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = Spawn(args, devnull, log, log, 0);
    ::close(log);
    ::close(devnull);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kEventWaitMs) {
        // Any result but 0 means there is no running child, and waitpid has already reaped it, so
        // its pid must not be used again.
        if (::waitpid(pid, nullptr, WNOHANG) != 0)
            return -1; // it ended: the port was taken, or the config is bad
        if (PortAnswers(port)) {
            // Another test's server may have taken the port between FreePort and this start:
            // then the port answers while this one is on its way out for want of it.
            QThread::msleep(50);
            if (::waitpid(pid, nullptr, WNOHANG) != 0)
                return -1;
            return pid;
        }
        QThread::msleep(20);
    }
    StopChild(pid);
    return -1;
}

namespace {

constexpr const char* kUserPrefix = "korvsftp";
constexpr const char* kMarkPrefix = "korv test ";

bool userExists(const QByteArray& name)
{
    return RunCommand({"/usr/bin/id", "-u", QString::fromLatin1(name)}) == 0;
}

// The start of a process in clock ticks since boot (field 22 of /proc/PID/stat), 0 when it is
// gone: with its pid it names that one process, whatever later takes the pid.
quint64 startTicks(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // The name in parentheses may hold spaces and ")": the fields follow the last ")".
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // Cutting off the pid and the name makes field 3 the first of the list, so field 22 has index
    // 19.
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

// Each test account's line of /etc/passwd: its name and its comment.
QList<std::pair<QByteArray, QByteArray>> testAccounts()
{
    QList<std::pair<QByteArray, QByteArray>> out;
    QFile passwd(QStringLiteral("/etc/passwd"));
    if (!passwd.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : passwd.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() >= 5 && fields[0].startsWith(kUserPrefix))
            out.push_back({fields[0], fields[4]});
    }
    return out;
}

// The account of this process: made by the first server that needs it, removed at the
// process's end, after every server (and so every session of the user) has stopped.
struct TTestAccount {
    QByteArray Name = TSshdServer::User();
    pid_t Owner = ::getpid(); // a forked child that exits leaves the account to its parent
    bool Made = false;
    QString Reason;
    TTestAccount()
    {
        // Held over both the clean-up and the creation, so two test processes do not change
        // accounts at the same time.
        TTestAccountLock lock;
        if (!lock.Held()) {
            Reason = lock.Reason;
            return;
        }
        RemoveLeftTestAccounts();
        Made = MakeTestAccount(Name, Owner, Reason);
    }
    ~TTestAccount()
    {
        if (!Made || ::getpid() != Owner)
            return;
        TTestAccountLock lock;
        // Without the lock the account stays; a later test process removes it, as its owner is
        // gone by then.
        if (lock.Held())
            RemoveTestAccount(Name);
    }
};

TTestAccount& testAccount()
{
    // Made at the first call and destroyed at the process's end. A failure is kept as well: later
    // servers get the same Reason without another try.
    static TTestAccount account;
    return account;
}

} // namespace

QString TTestAccountLock::Path()
{
    // /run is root's and empty after each boot; a machine without it shares /tmp.
    return ::access("/run", W_OK) == 0 ? QStringLiteral("/run/korv-test-accounts.lock") : QStringLiteral("/tmp/korv-test-accounts.lock");
}

TTestAccountLock::TTestAccountLock(int timeoutMs)
{
    // Close-on-exec matters here: a program started under the lock would otherwise inherit the
    // descriptor and could hold the lock longer than this object.
    m_fd = ::open(QFile::encodeName(Path()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        Reason = QStringLiteral("cannot open the test accounts' lock file ") + Path();
        return;
    }
    // Each change of an account takes well under a second; many test processes may queue.
    QElapsedTimer t;
    t.start();
    // Asks without blocking and sleeps in between, since a blocking flock would know no time
    // limit.
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || t.elapsed() > timeoutMs) {
            Reason = QStringLiteral("the test accounts' lock %1 was not free within %2 s").arg(Path()).arg(timeoutMs / 1000);
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        QThread::msleep(20);
    }
}

TTestAccountLock::~TTestAccountLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // and with it the lock
}

QByteArray TestAccountMark(pid_t pid)
{
    const quint64 ticks = startTicks(pid);
    // Process 4711 started at tick 98765 gives "korv test 4711 98765". A process that has gone
    // gives an empty mark.
    return ticks ? kMarkPrefix + QByteArray::number(pid) + ' ' + QByteArray::number(ticks) : QByteArray();
}

bool TestAccountOwnerAlive(const QByteArray& name, const QByteArray& comment)
{
    if (comment.startsWith(kMarkPrefix)) {
        const QList<QByteArray> parts = comment.mid(int(qstrlen(kMarkPrefix))).split(' ');
        bool ok = false;
        const pid_t pid = parts.size() == 2 ? pid_t(parts[0].toInt(&ok)) : 0;
        // The mark is worked out anew for that pid and compared as a whole. If another process has
        // the pid by now, its start ticks differ and the owner counts as gone.
        return ok && pid > 0 && TestAccountMark(pid) == comment;
    }
    // An account of an older test program carries no mark: its maker's pid is in its name.
    bool ok = false;
    const pid_t pid = pid_t(name.mid(int(qstrlen(kUserPrefix))).toInt(&ok));
    // Only ESRCH means that the process is gone. A refusal for lack of rights still proves that it
    // exists.
    return ok && pid > 0 && !(::kill(pid, 0) != 0 && errno == ESRCH);
}

bool MakeTestAccount(const QByteArray& name, pid_t owner, QString& reason)
{
    // The mark ties the account to its living owner; without one, another test process would take
    // the account for a leftover and remove it.
    const QByteArray mark = TestAccountMark(owner);
    if (mark.isEmpty()) {
        reason = QStringLiteral("the process of the test account has gone");
        return false;
    }
    // One of a process gone before its end may still hold this name: this process makes its own.
    for (const auto& [existing, comment] : testAccounts())
        if (existing == name && comment != mark)
            RemoveTestAccount(name);
    QByteArray out;
    // An account that already bears this owner's mark is kept, and useradd is not run. Success is
    // judged by whether the user exists, not by the exit code, with up to 50 tries 100 ms apart.
    for (int attempt = 0; attempt < 50 && !userExists(name); ++attempt) {
        RunCommand({"/usr/sbin/useradd", "-M", "-d", "/", "-s", "/bin/sh", "-c", QString::fromLatin1(mark), QString::fromLatin1(name)}, &out);
        if (!userExists(name))
            QThread::msleep(100);
    }
    if (!userExists(name)) {
        reason = QStringLiteral("cannot create the test user: ") + QString::fromLocal8Bit(out);
        return false;
    }
    // chpasswd reads "user:password" lines from its standard input.
    QTemporaryDir tmp;
    const QString input = tmp.filePath("pw");
    QFile f(input);
    f.open(QIODevice::WriteOnly);
    f.write(name + ":" + TSshdServer::kPassword + "\n");
    // Closing writes the buffered line to disk before chpasswd opens the file. The file goes with
    // its temporary folder when this function returns.
    f.close();
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (RunCommand({"/usr/sbin/chpasswd"}, &out, 30000, input) == 0)
            return true;
        QThread::msleep(100);
    }
    reason = QStringLiteral("cannot set the test user's password: ") + QString::fromLocal8Bit(out);
    // An account without the password would be no use to the tests, so the name is freed again.
    RemoveTestAccount(name);
    return false;
}

void RemoveTestAccount(const QByteArray& name)
{
    // userdel is retried while a session of the user is still ending.
    for (int attempt = 0; attempt < 50 && userExists(name); ++attempt) {
        // No -r: the account's home is "/".
        QStringList args{"/usr/sbin/userdel", QString::fromLatin1(name)};
        // After 30 failed tries, about three seconds of waiting, -f removes the user even if a
        // session still counts as logged in. It is inserted before the name.
        if (attempt >= 30)
            args.insert(1, QStringLiteral("-f"));
        RunCommand(args);
        if (userExists(name))
            QThread::msleep(100);
    }
}

QList<QByteArray> RemoveLeftTestAccounts()
{
    // Call this with the accounts' lock held, as TTestAccount does. The account list is read in
    // full before the first removal, so changes to /etc/passwd do not disturb the loop.
    QList<QByteArray> removed;
    for (const auto& [name, comment] : testAccounts())
        if (!TestAccountOwnerAlive(name, comment)) {
            RemoveTestAccount(name);
            removed << name;
        }
    return removed;
}

const char* TSshdServer::User()
{
    // The pid in the name keeps test processes that run side by side apart. Being static, the text
    // stays valid and unchanged after the first call.
    static const QByteArray name = QByteArray(kUserPrefix) + QByteArray::number(::getpid());
    return name.constData();
}

bool EnsureTestUser(QString& reason)
{
    const TTestAccount& a = testAccount();
    if (a.Made && a.Reason.isEmpty())
        return true;
    reason = a.Reason;
    return false;
}

TSshdServer::TSshdServer(bool keyboardInteractiveOnly, const QString& sftpSubsystem)
{
    // Each step that fails sets Reason and returns at once, so no daemon is started on a half-made
    // setup.
    if (::geteuid() != 0) {
        Reason = QStringLiteral("sshd and its test user need root");
        return;
    }
    if (!QFile::exists("/usr/sbin/sshd")) {
        Reason = QStringLiteral("/usr/sbin/sshd is not installed");
        return;
    }
    if (!EnsureTestUser(Reason))
        return;
    ::mkdir("/run/sshd", 0755);
    ::chmod(m_dir.path().toLocal8Bit().constData(), 0755);
    // The parent folder was opened to others just above: QTemporaryDir makes it for its owner
    // alone, and the test user has to pass through it to reach this one.
    UserFolder = m_dir.filePath("files");
    QDir().mkpath(UserFolder);
    QByteArray out;
    RunCommand({"/usr/bin/id", "-u", User()}, &out);
    const uid_t uid = uid_t(out.trimmed().toUInt());
    RunCommand({"/usr/bin/id", "-g", User()}, &out);
    const gid_t gid = gid_t(out.trimmed().toUInt());
    if (::chown(UserFolder.toLocal8Bit().constData(), uid, gid) != 0) {
        Reason = QStringLiteral("cannot give the test folder to the test user");
        return;
    }
    const QString key = m_dir.filePath("host_ed25519");
    if (RunCommand({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key}, &out) != 0) {
        Reason = QStringLiteral("ssh-keygen failed: ") + QString::fromLocal8Bit(out);
        return;
    }
    // The port may be taken between FreePort and the start of sshd, so each of up to five attempts
    // picks a new port and rewrites the config.
    for (int attempt = 0; attempt < 5 && m_pid <= 0; ++attempt) {
        Port = FreePort();
        const QString config = m_dir.filePath("sshd_config");
        QFile c(config);
        c.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The first arg fills %1 alone; the second fills %2 to %6 in one pass, in the order of its
        // arguments and not of the text, so a "%" in a path is not replaced again. Exactly one of
        // password and keyboard-interactive login is on. Tests search the log for lines that need
        // LogLevel DEBUG1.
        c.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile none\nUsePAM yes\n"
                               "PasswordAuthentication %4\nKbdInteractiveAuthentication %5\nPubkeyAuthentication no\n"
                               "AuthorizedKeysFile none\nPermitRootLogin no\nAllowUsers %3\nStrictModes no\nUseDNS no\n"
                               "MaxStartups 100\nLogLevel DEBUG1\nSubsystem sftp %6\n")
                    .arg(Port)
                    .arg(key, QString::fromLatin1(User()), keyboardInteractiveOnly ? QStringLiteral("no") : QStringLiteral("yes"),
                         keyboardInteractiveOnly ? QStringLiteral("yes") : QStringLiteral("no"),
                         sftpSubsystem.isEmpty() ? QStringLiteral("internal-sftp") : sftpSubsystem)
                    .toLocal8Bit());
        c.close();
        // -D keeps sshd in the foreground, so the pid is the daemon's own, and -e sends its
        // messages to standard error, which StartServer leads into the file that Log reads.
        m_pid = StartServer({"/usr/sbin/sshd", "-D", "-e", "-f", config}, m_dir.filePath("sshd.log"), Port);
    }
    if (m_pid <= 0)
        Reason = QStringLiteral("sshd did not start: ") + Log();
}

TSshdServer::~TSshdServer()
{
    // Runs before the members are destroyed, so the daemon has ended when its folder with key and
    // config is deleted.
    StopChild(m_pid);
}

QString TSshdServer::HostKeyLine() const
{
    QFile f(m_dir.filePath("host_ed25519.pub"));
    f.open(QIODevice::ReadOnly);
    const QList<QByteArray> parts = f.readAll().trimmed().split(' ');
    // Keeps the key type and the key itself and drops the comment that ssh-keygen appends, as
    // known_hosts lines are compared without it.
    return parts.size() >= 2 ? QString::fromLatin1(parts[0] + ' ' + parts[1]) : QString();
}

namespace {

QString Sha256Of(const QString& publicKeyFile)
{
    QByteArray out;
    RunCommand({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", publicKeyFile}, &out);
    const QList<QByteArray> parts = out.trimmed().split(' ');
    // ssh-keygen prints the key's bits, the fingerprint and the comment, so the second word is the
    // fingerprint, with its "SHA256:" in front.
    return parts.size() >= 2 ? QString::fromLatin1(parts[1]) : QString();
}

} // namespace

QString TSshdServer::HostKeyFingerprint() const
{
    return Sha256Of(m_dir.filePath("host_ed25519.pub"));
}

TKRFTPSiteInfo TSshdServer::Site() const
{
    TKRFTPSiteInfo site;
    site.Host = QStringLiteral("127.0.0.1");
    site.Port = Port;
    site.User = QString::fromLatin1(User());
    site.Pass = QString::fromLatin1(kPassword);
    site.ServerType = QStringLiteral("SFTP");
    // The real path on this machine, since the config sets no other root for the session.
    site.RemoteDir = UserFolder;
    return site;
}

TOtherKey MakeOtherKey(const QString& folder)
{
    // Use a folder without an other_key in it: ssh-keygen asks before it overwrites a file, and
    // RunCommand gives it no input to answer with.
    const QString key = folder + QStringLiteral("/other_key");
    QByteArray out;
    if (RunCommand({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key}, &out) != 0)
        return {};
    QFile f(key + QStringLiteral(".pub"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> parts = f.readAll().trimmed().split(' ');
    if (parts.size() < 2)
        return {};
    // The line has no host in front; the caller adds the host and port it is meant for. Each
    // failure above returns an empty result, which a test can tell by its empty Line.
    return {parts[0] + ' ' + parts[1], Sha256Of(key + QStringLiteral(".pub"))};
}

QString TSshdServer::Log() const
{
    QFile f(m_dir.filePath("sshd.log"));
    f.open(QIODevice::ReadOnly);
    // A snapshot: sshd may still be writing, so a test that waits for a message has to call this
    // again.
    return QString::fromLocal8Bit(f.readAll());
}
