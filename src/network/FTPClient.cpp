/*
 * Speaks FTP over one control socket and opens a second socket for each listing or transfer.
 * Connect logs in and learns what the server offers; later calls go through Command, which sends a
 * line and reads its whole reply, so commands and replies have to stay in step. Get, Put and List
 * take a socket from OpenData, move the bytes, then let FinishData read the closing reply, or
 * AbortData clear up after a stopped transfer. The sockets are non-blocking, and Wait is the one
 * place that applies time-outs, the shared deadline m_until and Cancel. Errors that leave the two
 * sides out of step go through Fail, which closes the control connection before it throws.
 */
#include "network/FTPClient.h"

#include <QDateTime>
#include <QTimeZone>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// The base class gets the text as UTF-8 for what(), while Message keeps the QString for display.
EFTPError::EFTPError(const QString& message) : std::runtime_error(message.toStdString()), Message(message) {}

EFTPReplyError::EFTPReplyError(int code, const QString& text) : EFTPError(text), Code(code) {}

namespace {


QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    // One write may take only part of the data, so the loop goes on from where it stopped. A
    // result of 0 counts as failure, since repeating it could loop for ever.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool HasUnsafeByte(const QByteArray& s)
{
    // A line break inside a name would end the command early, and the server would read the rest
    // as a further command.
    return s.contains('\r') || s.contains('\n') || s.contains('\0');
}

} // namespace

std::int64_t TFTPClient::Now()
{
    // The steady clock does not jump when the system time is set, so deadlines computed from it
    // keep their length.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sets the deadline of a whole reply or listing, unless an outer one comes sooner; the old one
// comes back at the end of the scope.
struct TFTPClient::TDeadline {
    TFTPClient& c;
    std::int64_t saved;
    explicit TDeadline(TFTPClient& client) : c(client), saved(client.m_until)
    {
        // A ReplyDeadlineMs of 0 adds no deadline, but one already set by an outer scope stays in
        // force.
        if (c.ReplyDeadlineMs > 0) {
            const std::int64_t until = Now() + c.ReplyDeadlineMs;
            // The sooner deadline wins: with m_until at 5000 and a new one of 32000, 5000 stays. A
            // reply read inside a listing therefore cannot extend the listing's time.
            if (c.m_until == 0 || until < c.m_until)
                c.m_until = until;
        }
    }
    // Runs on exceptions too, so a failed read leaves no stale deadline behind for the next
    // command.
    ~TDeadline() { c.m_until = saved; }
};

// Waits for the socket at most timeoutMs, and not past the deadline; false with errno
// ETIMEDOUT, or ECANCELED once Cancel is set (looked at every tenth of a second).
bool TFTPClient::Wait(int fd, short events, int timeoutMs)
{
    // The end is fixed once, before the loop, so the short polls and interrupted calls below do
    // not lengthen the wait.
    std::int64_t end = Now() + std::max(timeoutMs, 0);
    if (m_until != 0 && m_until < end)
        end = m_until;
    pollfd p{fd, events, 0};
    for (;;) {
        if (Cancel && Cancel->load(std::memory_order_relaxed)) {
            errno = ECANCELED;
            return false;
        }
        const std::int64_t left = std::max<std::int64_t>(end - Now(), 0);
        // Polling in slices of at most 100 ms lets Cancel be seen between them. With timeoutMs 250
        // the slices are about 100, 100 and 50; with 0 the socket is checked once without waiting.
        const int r = ::poll(&p, 1, int(std::min<std::int64_t>(left, 100)));
        // Any event ends the wait, including an error or hang-up; the caller's next socket call
        // then reports what happened.
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
        // An empty poll is the time-out only if it covered all the time left. With 150 ms left the
        // poll ran for just 100, so the loop goes round again.
        if (r == 0 && left <= 100) {
            errno = ETIMEDOUT;
            return false;
        }
    }
}

// Sends every byte; errno and false on failure or time-out (ETIMEDOUT).
bool TFTPClient::SendAll(int fd, const char* data, std::size_t size, int timeoutMs)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an EPIPE error; without it
        // SIGPIPE would by default end the whole program.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Each wait gets the full timeoutMs again, so it bounds the time without progress and
            // not the whole send. m_until, when set, still bounds the whole.
            if (!Wait(fd, POLLOUT, timeoutMs))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// Reads what is there: > 0 bytes, 0 at the end, -1 with errno (ETIMEDOUT after timeoutMs of
// silence or at the deadline, ECANCELED).
ssize_t TFTPClient::RecvSome(int fd, char* buffer, std::size_t size, int timeoutMs)
{
    for (;;) {
        // Tries to read first and waits only when nothing is there, so data that has already
        // arrived costs no poll.
        const ssize_t n = ::recv(fd, buffer, size, 0);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        if (!Wait(fd, POLLIN, timeoutMs))
            return -1;
    }
}

// A non-blocking TCP connection to the address, within timeoutMs; -1 with errno.
int TFTPClient::ConnectTo(const sockaddr* address, socklen_t length, int timeoutMs)
{
    // Non-blocking mode lets connect return at once so that Wait can bound it, and the later reads
    // and writes on this socket rely on it too. SOCK_CLOEXEC keeps the socket out of programs
    // started by exec.
    const int s = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return -1;
    if (::connect(s, address, length) != 0) {
        if (errno != EINPROGRESS) {
            // The close may overwrite errno, which callers read for their message, so it is put
            // back afterwards.
            const int e = errno;
            ::close(s);
            errno = e;
            return -1;
        }
        if (!Wait(s, POLLOUT, timeoutMs)) {
            const int e = errno;
            ::close(s);
            errno = e;
            return -1;
        }
        // A socket turns writable when the connection attempt ends, whether it worked or not; only
        // SO_ERROR tells which.
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len);
        if (error != 0) {
            ::close(s);
            errno = error;
            return -1;
        }
    }
    return s;
}

TFTPClient::~TFTPClient()
{
    CloseControl();
}

void TFTPClient::CloseControl()
{
    if (m_control >= 0)
        ::close(m_control);
    m_control = -1;
    // Bytes left over from the old connection would otherwise be read as the greeting of the next
    // one.
    m_in.clear();
}

QString TFTPClient::WaitFailure(int error, const QString& otherwise) const
{
    if (error == ECANCELED)
        return QStringLiteral("Cancelled.");
    // ETIMEDOUT can mean plain silence or the end of the whole-reply deadline, and only a look at
    // m_until tells them apart. The seconds are rounded up: 1500 ms gives (1500 + 999) / 1000 = 2.
    if (error == ETIMEDOUT && m_until != 0 && Now() >= m_until)
        return QStringLiteral("The server did not send its whole reply within %1 seconds.").arg((ReplyDeadlineMs + 999) / 1000);
    return otherwise.endsWith(QLatin1String(": ")) ? otherwise + ErrnoText(error) : otherwise;
}

void TFTPClient::Fail(const QString& text)
{
    // Closing comes before the throw, so Connected() is already false when a handler runs.
    CloseControl();
    throw EFTPConnectionError(text);
}

void TFTPClient::ReplyFail(const Reply& r)
{
    // Leaves the connection open: the refusal was read in full, so the next command meets its own
    // reply.
    throw EFTPReplyError(r.Code, QString::fromUtf8(r.Text));
}

void TFTPClient::SendLine(const QByteArray& line)
{
    if (m_control < 0)
        throw EFTPConnectionError(QStringLiteral("Not connected."));
    // The space in the pattern matters: it hides the password but leaves other commands, such as
    // PASV, readable in the log.
    if (OnLog)
        OnLog(line.startsWith("PASS ") ? QByteArray("PASS ***") : line, 0);
    const QByteArray wire = line + "\r\n";
    if (!SendAll(m_control, wire.constData(), std::size_t(wire.size()), TimeoutMs))
        Fail(WaitFailure(errno, QStringLiteral("Connection lost: ")));
}

QByteArray TFTPClient::ReadLine(int timeoutMs)
{
    for (;;) {
        // One receive can bring several lines or part of one. Whatever follows the line feed stays
        // in m_in for the next call, so a line is looked for there before the socket is read.
        const qsizetype lf = m_in.indexOf('\n');
        if (lf >= 0) {
            QByteArray line = m_in.left(lf);
            m_in.remove(0, lf + 1);
            // Lines should end in CR LF, but a bare line feed is accepted as well.
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.size() > kMaxLine)
                Fail(QStringLiteral("The server sent a reply line that is too long."));
            return line;
        }
        // This check stops a line that never ends from filling memory; the one above catches a
        // long line whose end has already arrived.
        if (m_in.size() > kMaxLine)
            Fail(QStringLiteral("The server sent a reply line that is too long."));
        char buffer[4096];
        const ssize_t n = RecvSome(m_control, buffer, sizeof buffer, timeoutMs);
        if (n == 0)
            Fail(QStringLiteral("Connection closed by the server."));
        if (n < 0) {
            // errno is copied first because building the message strings could change it.
            const int e = errno;
            Fail(WaitFailure(e, e == ETIMEDOUT ? QStringLiteral("The server did not answer in time.") : QStringLiteral("Connection lost: ")));
        }
        m_in.append(buffer, n);
    }
}

TFTPClient::Reply TFTPClient::ReadReply(int timeoutMs)
{
    // Gives the three-digit code, or 0 for a line that is no reply. The first digit must be 1 to
    // 5, so 0 can never be a real code: "220 Ready" gives 220, "999 x" gives 0.
    auto codeOf = [](const QByteArray& line) -> int {
        if (line.size() < 3)
            return 0;
        for (int i = 0; i < 3; ++i)
            if (line[i] < '0' || line[i] > '9')
                return 0;
        if (line[0] < '1' || line[0] > '5')
            return 0;
        return line.left(3).toInt();
    };
    // timeoutMs restarts with every piece received; this deadline covers all lines of the reply
    // together.
    const TDeadline deadline(*this);
    Reply r;
    QByteArray first = ReadLine(timeoutMs);
    if (OnLog)
        OnLog(first, 1);
    r.Code = codeOf(first);
    if (r.Code == 0)
        Fail(QStringLiteral("The server sent a reply that is no FTP reply."));
    r.Text = first;
    if (first.size() > 3 && first[3] == '-') {
        // Multi-line: ends at "<code> "; every line counts against the bound.
        const QByteArray end = first.left(3) + ' ';
        for (;;) {
            QByteArray line = ReadLine(timeoutMs);
            if (OnLog)
                OnLog(line, 1);
            // The lines are joined with "\n", which is what Connect splits on to read the feature
            // list.
            r.Text += '\n' + line;
            if (r.Text.size() > kMaxReply)
                Fail(QStringLiteral("The server sent a reply that is too long."));
            // After "211-Features" only "211 ..." or a bare "211" ends the reply. A line in
            // between that starts with another code, or with "211-", is part of the text.
            if (line.startsWith(end) || line == first.left(3))
                break;
        }
    }
    // Set only once the reply is whole. OpenData uses these for errors it raises after the reply
    // itself is out of reach.
    m_lastCode = r.Code;
    m_lastText = r.Text;
    return r;
}

TFTPClient::Reply TFTPClient::Command(const QByteArray& verb, const QByteArray& argument)
{
    // Checked before anything is sent, so a refused name leaves the session as it was.
    if (HasUnsafeByte(verb) || HasUnsafeByte(argument))
        throw EFTPUnsafeArgument(QStringLiteral("The name holds a line break or a NUL character and cannot be sent to the server."));
    SendLine(argument.isEmpty() ? verb : verb + ' ' + argument);
    Reply r = ReadReply(TimeoutMs);
    // 421 means that the server is closing the connection, whatever command was sent, so it is
    // handled here for every caller. Other codes are returned unjudged.
    if (r.Code == 421)
        Fail(QString::fromUtf8(r.Text));
    return r;
}

TFTPClient::Reply TFTPClient::Expect(const QByteArray& verb, const QByteArray& argument, const QList<int>& expected)
{
    Reply r = Command(verb, argument);
    // An empty list accepts every code that Command lets through.
    if (!expected.isEmpty() && !expected.contains(r.Code))
        ReplyFail(r);
    return r;
}

int TFTPClient::SendCmd(const QByteArray& command, const QList<int>& expected)
{
    return Expect(command, {}, expected).Code;
}

void TFTPClient::Connect()
{
    CloseControl();
    // What an earlier server offered or refused must not carry over, so each connection starts
    // from the defaults and learns again.
    m_utf8 = m_mlsd = m_listAll = false;
    m_epsv = m_eprt = true;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const QByteArray host = Host.toUtf8();
    const QByteArray port = QByteArray::number(Port);
    const int gai = ::getaddrinfo(host.constData(), port.constData(), &hints, &found);
    if (gai != 0)
        throw EFTPConnectionError(QStringLiteral("Cannot find the host %1: %2").arg(Host, QString::fromLocal8Bit(::gai_strerror(gai))));
    int error = 0;
    // Tries the host's addresses in the order given until one connects, each with its own
    // ConnectTimeoutMs. If none does, the error of the last one is reported.
    for (addrinfo* a = found; a && m_control < 0; a = a->ai_next) {
        m_control = ConnectTo(a->ai_addr, a->ai_addrlen, ConnectTimeoutMs);
        if (m_control < 0)
            error = errno;
    }
    ::freeaddrinfo(found);
    if (m_control < 0)
        throw EFTPConnectionError(QStringLiteral("Cannot connect to %1:%2: %3").arg(Host).arg(Port).arg(ErrnoText(error)));
    // Command lines are short; without TCP_NODELAY the system may hold one back to join it with
    // later data.
    const int one = 1;
    ::setsockopt(m_control, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    try {
        Reply greeting = ReadReply(ConnectTimeoutMs);
        // 120 says that the service will be ready later, and the real greeting follows on the same
        // connection.
        while (greeting.Code == 120)
            greeting = ReadReply(TimeoutMs);
        if (greeting.Code != 220)
            Fail(QString::fromUtf8(greeting.Text));
        Reply r = Command("USER", Username.isEmpty() ? QByteArray("anonymous") : Username);
        // 331 asks for a password. A server that needs none answers USER with 230 at once, and
        // PASS is then skipped.
        if (r.Code == 331 || r.Code == 332)
            r = Command("PASS", Password);
        if (r.Code != 230 && r.Code != 202)
            throw EFTPReplyError(r.Code, QString::fromUtf8(r.Text));
        // Binary type makes the server send files byte for byte; in text type it could convert
        // line ends.
        Expect("TYPE", "I", {200});
        const Reply feat = Command("FEAT");
        bool modeFact = false, uniqueFact = false;
        if (feat.Code == 211) {
            // Feature lines are indented and may be in any case, hence the trimming and upper
            // case. " MLST type*;size*;UNIX.mode*;" sets m_mlsd and modeFact; offering MLST stands
            // for MLSD as well.
            for (QByteArray line : feat.Text.split('\n')) {
                line = line.trimmed().toUpper();
                if (line == "UTF8") {
                    m_utf8 = true;
                } else if (line.startsWith("MLST")) {
                    m_mlsd = true;
                    modeFact = line.contains("UNIX.MODE");
                    uniqueFact = line.contains("UNIQUE");
                }
            }
        }
        if (m_utf8)
            Command("OPTS", "UTF8 ON");
        // Permissions are shown for every entry, and a walk knows a folder it reached before by
        // its unique fact: both are asked for when they are not sent by default.
        if (modeFact || uniqueFact)
            Command("OPTS", QByteArray("MLST type;size;modify;") + (modeFact ? "unix.mode;" : "") + (uniqueFact ? "unique;" : ""));
        // Unix servers leave dot names out of LIST unless asked with "-a".
        m_listAll = Command("SYST").Text.mid(4).startsWith("UNIX");
    } catch (...) {
        // A refused login or TYPE throws with the socket still open. Closing here means that a
        // failed Connect leaves no half-set-up session.
        CloseControl();
        throw;
    }
}

void TFTPClient::Disconnect()
{
    // QUIT is only a courtesy: an error while sending it or reading the answer is swallowed,
    // because the socket is closed either way.
    if (m_control >= 0) {
        try {
            const int saved = TimeoutMs;
            TimeoutMs = std::min(saved, 2000);
            SendLine("QUIT");
            ReadReply(TimeoutMs);
            TimeoutMs = saved;
        } catch (const EFTPError&) {
        }
    }
    CloseControl();
}

void TFTPClient::CheckForGracefulDisconnect()
{
    if (m_control < 0)
        throw EFTPConnectionError(QStringLiteral("Not connected."));
    // Whatever waits unread at an idle moment is a 421 or the end of the connection.
    while (Wait(m_control, POLLIN, 0)) {
        char buffer[4096];
        const ssize_t n = ::recv(m_control, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0)
            Fail(QStringLiteral("Connection closed by the server."));
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                break;
            Fail(QStringLiteral("Connection lost: ") + ErrnoText(errno));
        }
        m_in.append(buffer, n);
        if (m_in.size() > kMaxReply)
            Fail(QStringLiteral("The server sent a reply that is too long."));
    }
    // Replies other than 421 are read and dropped, so that they are not taken for the answer to
    // the next command. An unfinished line stays in m_in.
    while (m_in.contains('\n')) {
        const Reply r = ReadReply(TimeoutMs);
        if (r.Code == 421)
            Fail(QString::fromUtf8(r.Text));
    }
}

QByteArray TFTPClient::RetrieveCurrentDir()
{
    const Reply r = Expect("PWD", {}, {257});
    // 257 "/a ""quoted"" name" is the folder
    const qsizetype open = r.Text.indexOf('"');
    if (open < 0)
        throw EFTPReplyError(r.Code, QStringLiteral("The server did not name its folder."));
    QByteArray path;
    for (qsizetype i = open + 1; i < r.Text.size(); ++i) {
        if (r.Text[i] == '"') {
            // Inside the quoted path a doubled quote stands for one quote character, and a single
            // one ends the path: "/a ""b"" c" gives /a "b" c.
            if (i + 1 < r.Text.size() && r.Text[i + 1] == '"') {
                path += '"';
                ++i;
                continue;
            }
            return path;
        }
        // A path that has no closing quote on its line is refused, not cut short.
        if (r.Text[i] == '\n')
            break;
        path += r.Text[i];
    }
    throw EFTPReplyError(r.Code, QStringLiteral("The server did not name its folder."));
}

void TFTPClient::ChangeDir(const QByteArray& path)
{
    Expect("CWD", path, {250, 200});
}

void TFTPClient::ChangeDirUp()
{
    Expect("CDUP", {}, {250, 200});
}

void TFTPClient::MakeDir(const QByteArray& path)
{
    Expect("MKD", path, {257, 250});
}

void TFTPClient::RemoveDir(const QByteArray& path)
{
    Expect("RMD", path, {250});
}

void TFTPClient::Delete(const QByteArray& path)
{
    Expect("DELE", path, {250, 200});
}

void TFTPClient::Rename(const QByteArray& from, const QByteArray& to)
{
    // The new name is checked before RNFR goes out; a failure only at RNTO would leave the server
    // with a rename half begun.
    if (HasUnsafeByte(to))
        throw EFTPUnsafeArgument(QStringLiteral("The name holds a line break or a NUL character and cannot be sent to the server."));
    Expect("RNFR", from, {350});
    Expect("RNTO", to, {250});
}

void TFTPClient::Noop()
{
    Expect("NOOP", {}, {200});
}

std::int64_t TFTPClient::Size(const QByteArray& path)
{
    // Uses Command and not Expect because a refusal is an ordinary answer here and becomes -1.
    const Reply r = Command("SIZE", path);
    if (r.Code != 213)
        return -1;
    bool ok = false;
    const qint64 size = r.Text.mid(4).trimmed().toLongLong(&ok);
    return ok && size >= 0 ? size : -1;
}

std::int64_t TFTPClient::ModifiedTime(const QByteArray& path)
{
    const Reply r = Command("MDTM", path);
    const QByteArray v = r.Text.mid(4).trimmed();
    // The time is fourteen digits, YYYYMMDDHHMMSS, in UTC; a fraction after them is ignored. "213
    // 19700102000000" gives 86400.
    if (r.Code != 213 || v.size() < 14)
        return 0;
    const QDateTime t(QDate(v.mid(0, 4).toInt(), v.mid(4, 2).toInt(), v.mid(6, 2).toInt()),
                      QTime(v.mid(8, 2).toInt(), v.mid(10, 2).toInt(), v.mid(12, 2).toInt()), Qt::UTC);
    return t.isValid() ? t.toSecsSinceEpoch() : 0;
}

int TFTPClient::OpenData(const QByteArray& verb, const QByteArray& argument, std::uint64_t restartAt)
{
    if (HasUnsafeByte(argument))
        throw EFTPUnsafeArgument(QStringLiteral("The name holds a line break or a NUL character and cannot be sent to the server."));
    // The peer address of the control connection serves twice: as the target in passive mode, and
    // in active mode to check who connected.
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    if (::getpeername(m_control, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        Fail(QStringLiteral("Connection lost: ") + ErrnoText(errno));
    int data = -1;
    if (Passive) {
        int port = -1;
        if (m_epsv) {
            const Reply r = Command("EPSV");
            // 229 Entering Extended Passive Mode (|||6446|)
            const qsizetype open = r.Text.indexOf('(');
            if (r.Code == 229 && open >= 0) {
                // Splitting "|||6446|)" at the bars gives three empty parts, then 6446 at index 3,
                // then ")".
                const QList<QByteArray> parts = r.Text.mid(open + 1).split('|');
                if (parts.size() >= 4)
                    port = parts[3].toInt();
            } else if (r.Code >= 500) {
                // A 5xx reply means that EPSV is not supported, so this and later transfers of the
                // session go straight to PASV. Lower codes are real failures and are raised.
                m_epsv = false;
            } else {
                ReplyFail(r);
            }
        }
        if (port < 0) {
            const Reply r = Command("PASV");
            if (r.Code != 227)
                ReplyFail(r);
            // 227 Entering Passive Mode (h1,h2,h3,h4,p1,p2): the address is not used.
            qsizetype i = 4;
            while (i < r.Text.size() && !(r.Text[i] >= '0' && r.Text[i] <= '9'))
                ++i;
            const QList<QByteArray> nums = r.Text.mid(i).split(',');
            if (nums.size() < 6)
                ReplyFail(r);
            QByteArray p2;
            for (char c : nums[5]) {
                if (c < '0' || c > '9')
                    break;
                p2 += c;
            }
            // The port comes as two bytes, high one first: "19,137)" gives 19 * 256 + 137 = 5001.
            // The digit loop above has dropped the bracket.
            port = nums[4].trimmed().toInt() * 256 + p2.toInt();
        }
        if (port <= 0 || port > 65535)
            throw EFTPReplyError(m_lastCode, QStringLiteral("The server named no usable data port."));
        if (peer.ss_family == AF_INET)
            reinterpret_cast<sockaddr_in*>(&peer)->sin_port = htons(quint16(port));
        else
            reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port = htons(quint16(port));
        data = ConnectTo(reinterpret_cast<sockaddr*>(&peer), peerLength, ConnectTimeoutMs);
        // No transfer command has been sent yet, so no reply is outstanding and the session can go
        // on; hence a plain EFTPError and not Fail.
        if (data < 0)
            throw EFTPError(QStringLiteral("Cannot open the data connection: ") + ErrnoText(errno));
        try {
            // REST applies to the command right after it, so nothing may be sent between the two.
            if (restartAt > 0)
                Expect("REST", QByteArray::number(qulonglong(restartAt)), {350});
            const Reply r = Command(verb, argument);
            // 125 and 150 announce the transfer, and a second, final reply follows the data. That
            // one is left for FinishData.
            if (r.Code != 125 && r.Code != 150)
                ReplyFail(r);
        } catch (...) {
            ::close(data);
            throw;
        }
        return data;
    }
    // Active: listen on the control connection's own address, tell the server, take its call.
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    ::getsockname(m_control, reinterpret_cast<sockaddr*>(&local), &localLength);
    // Port 0 lets the system choose a free port; the second getsockname below finds out which.
    if (local.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&local)->sin_port = 0;
    else
        reinterpret_cast<sockaddr_in6*>(&local)->sin6_port = 0;
    const int listener = ::socket(local.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&local), localLength) != 0 || ::listen(listener, 1) != 0) {
        const int e = errno;
        if (listener >= 0)
            ::close(listener);
        throw EFTPError(QStringLiteral("Cannot open the data connection: ") + ErrnoText(e));
    }
    // Closes the listening socket on every way out, returns and exceptions alike. It takes just
    // one connection per transfer.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeListener{listener};
    localLength = sizeof local;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &localLength);
    char text[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (local.ss_family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&local);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&local);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    bool told = false;
    if (m_eprt) {
        // The first field is the address family: 1 for IPv4, 2 for IPv6.
        const Reply r = Command("EPRT", QStringLiteral("|%1|%2|%3|").arg(local.ss_family == AF_INET ? 1 : 2).arg(QLatin1String(text)).arg(port).toLatin1());
        if (r.Code == 200)
            told = true;
        else if (r.Code >= 500)
            m_eprt = false;
        else
            ReplyFail(r);
    }
    if (!told) {
        // PORT has room only for an IPv4 address, so over IPv6 there is nothing to fall back on.
        if (local.ss_family != AF_INET)
            throw EFTPReplyError(m_lastCode, QString::fromUtf8(m_lastText));
        // The dots of the address become commas and the port is split into two bytes: 5001 is sent
        // as 19,137.
        Expect("PORT", QByteArray(text).replace('.', ',') + ',' + QByteArray::number(port / 256) + ',' + QByteArray::number(port % 256), {200});
    }
    if (restartAt > 0)
        Expect("REST", QByteArray::number(qulonglong(restartAt)), {350});
    const Reply r = Command(verb, argument);
    if (r.Code != 125 && r.Code != 150)
        ReplyFail(r);
    // The server connects only after it has the transfer command, so the wait comes after it. From
    // here on the server still owes a final reply, which is why errors close the session through
    // Fail.
    if (!Wait(listener, POLLIN, TimeoutMs))
        Fail(WaitFailure(errno, QStringLiteral("The server did not open the data connection in time.")));
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    // The accepted socket does not inherit non-blocking mode from the listener, so it is asked for
    // here; RecvSome and SendAll depend on it.
    data = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &fromLength, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (data < 0)
        Fail(QStringLiteral("Cannot open the data connection: ") + ErrnoText(errno));
    // Only the server itself may connect.
    const bool samePeer = from.ss_family == peer.ss_family &&
                          (from.ss_family == AF_INET
                               ? reinterpret_cast<sockaddr_in*>(&from)->sin_addr.s_addr == reinterpret_cast<sockaddr_in*>(&peer)->sin_addr.s_addr
                               : std::memcmp(&reinterpret_cast<sockaddr_in6*>(&from)->sin6_addr, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, 16) == 0);
    if (!samePeer) {
        ::close(data);
        Fail(QStringLiteral("The data connection came from another address than the server's."));
    }
    return data;
}

void TFTPClient::FinishData(int dataSocket)
{
    ::close(dataSocket);
    const Reply r = ReadReply(TimeoutMs);
    if (r.Code == 421)
        Fail(QString::fromUtf8(r.Text));
    if (r.Code < 200 || r.Code >= 300)
        ReplyFail(r);
}

void TFTPClient::AbortData(int dataSocket)
{
    ::close(dataSocket);
    // Servers answer ABOR in different ways (426 then 226; 226 alone; the transfer's own 226 and
    // then 225), so a NOOP follows it and every reply up to the NOOP's is taken: the next command
    // then meets its own reply.
    SendLine("ABOR");
    SendLine("NOOP");
    // Replies such as 426, 226, 200 end the loop at the third. The limit of eight keeps a server
    // that never answers the NOOP from holding the caller.
    for (int i = 0; i < 8; ++i) {
        const Reply r = ReadReply(TimeoutMs);
        if (r.Code == 421)
            Fail(QString::fromUtf8(r.Text));
        if (r.Code == 200)
            return;
    }
    Fail(QStringLiteral("The server did not end the stopped transfer."));
}

std::vector<TFTPListItem> TFTPClient::List(QList<QByteArray>* rawLines)
{
    const bool machine = m_mlsd;
    int data = -1;
    if (!machine && m_listAll) {
        try {
            data = OpenData("LIST", "-a");
        } catch (const EFTPReplyError& e) {
            // A 5xx reply makes this and later listings use plain LIST; other refusals would not
            // be cured by dropping "-a".
            if (e.Code < 500)
                throw;
            m_listAll = false;
        }
    }
    // Reached with no socket either because "-a" was not tried or because it was refused just now.
    if (data < 0)
        data = OpenData(machine ? "MLSD" : "LIST", {});
    QByteArray listing;
    std::vector<char> buffer(65536);
    // Lasts to the end of the function, so the closing reply shares the listing's time: with 30 s
    // allowed and 28 used, FinishData has about 2 left.
    const TDeadline deadline(*this);
    for (;;) {
        const ssize_t n = RecvSome(data, buffer.data(), buffer.size(), TimeoutMs);
        if (n == 0)
            break;
        if (n < 0) {
            const int e = errno;
            ::close(data);
            Fail(WaitFailure(e, e == ETIMEDOUT ? QStringLiteral("The server did not send the listing in time.")
                                               : QStringLiteral("The listing broke off: ")));
        }
        listing.append(buffer.data(), n);
        if (listing.size() > kMaxListing) {
            // Ending the transfer in an orderly way keeps the session usable, so the error is not
            // a connection error.
            AbortData(data);
            throw EFTPError(QStringLiteral("The server's listing is too long."));
        }
    }
    FinishData(data);
    const QList<QByteArray> lines = ftplist::SplitLines(listing);
    if (rawLines)
        *rawLines = lines;
    return ftplist::ParseListing(lines, machine, Today.isValid() ? Today : QDate::currentDate());
}

char* TFTPClient::DataBuffer()
{
    // One buffer for every transfer of the session: a tree of small files would otherwise
    // allocate and clear it once per file.
    if (!m_buffer)
        m_buffer.reset(new char[kDataBuffer]);
    return m_buffer.get();
}

void TFTPClient::Advance(int dataSocket, std::uint64_t& total, std::uint64_t bytes, const Progress& progress)
{
    total += bytes;
    // The callback is asked after the bytes were written or sent, so total includes them. An empty
    // callback means that the transfer runs to its end. On a stop, AbortData reads the leftover
    // replies before the throw.
    if (progress && !progress(total)) {
        AbortData(dataSocket);
        throw EFTPAbortError();
    }
}

std::uint64_t TFTPClient::Get(const QByteArray& path, int fd, std::uint64_t restartAt, const Progress& progress)
{
    if (HasUnsafeByte(path))
        throw EFTPUnsafeArgument(QStringLiteral("The name holds a line break or a NUL character and cannot be sent to the server."));
    const int data = OpenData("RETR", path, restartAt);
    char* const buffer = DataBuffer();
    std::uint64_t total = 0;
    for (;;) {
        // The end of the data alone does not prove a whole file, as a broken transfer can end the
        // same way; FinishData's check of the final reply decides.
        const ssize_t n = RecvSome(data, buffer, kDataBuffer, TimeoutMs);
        if (n == 0)
            break;
        if (n < 0) {
            const int e = errno;
            ::close(data);
            Fail(e == ETIMEDOUT ? QStringLiteral("The server did not send data in time.")
                                : QStringLiteral("The download broke off: ") + ErrnoText(e));
        }
        // Bytes go to wherever fd stands. Get does not move it to restartAt, so a caller that
        // resumes must have placed it there.
        if (!WriteAll(fd, buffer, std::size_t(n))) {
            // AbortData makes further system calls, so the cause of the write error is saved
            // before it runs.
            const int e = errno;
            AbortData(data);
            throw EFTPError(QStringLiteral("Unable to write the local file: ") + ErrnoText(e));
        }
        Advance(data, total, std::uint64_t(n), progress);
    }
    FinishData(data);
    return total;
}

std::uint64_t TFTPClient::Put(const QByteArray& path, int fd, bool append, const Progress& progress)
{
    const int data = OpenData(append ? "APPE" : "STOR", path);
    // Read and send in steps of kUploadStep rather than sendfile: on a near server (loopback) the
    // server's copy out of the socket is the slow end, and with sendfile it would read the file's
    // pages cold from memory itself; a step that stays in the cache leaves it warm data to take.
    char* const buffer = DataBuffer();
    std::uint64_t total = 0;
    for (;;) {
        // An empty file gives 0 at the first read; the data connection is then closed with nothing
        // sent, and the result is 0.
        const ssize_t n = ::read(fd, buffer, kUploadStep);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            AbortData(data);
            throw EFTPError(QStringLiteral("Unable to read the local file: ") + ErrnoText(e));
        }
        if (n == 0)
            break;
        // A partly sent block cannot be taken back, so a failure here ends the session, whereas a
        // failed local read above only aborts the transfer.
        if (!SendAll(data, buffer, std::size_t(n), TimeoutMs)) {
            const int e = errno;
            ::close(data);
            Fail(e == ETIMEDOUT ? QStringLiteral("The server did not take data in time.")
                                : QStringLiteral("The upload broke off: ") + ErrnoText(e));
        }
        Advance(data, total, std::uint64_t(n), progress);
    }
    FinishData(data);
    return total;
}
