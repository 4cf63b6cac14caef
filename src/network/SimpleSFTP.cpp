/*
 * Speaks version 3 of the SFTP protocol over a byte channel: requests become length-prefixed
 * packets, replies are matched to them by id, and remote files and folders are listed, changed and
 * transferred. Connect opens the channel and ConnectChannel runs the handshake on it, which has to
 * succeed before other operations can work. Simple operations go through Request, one packet out
 * and one reply back, while the transfers keep several requests in flight and take the replies in
 * whatever order they arrive. FChannel and FRequestID are shared by all of them, so two operations
 * on one client must not overlap. Public operations run inside Guarded, which ends the connection
 * after a protocol or channel failure but keeps it after a plain refusal by the server.
 */
#include "network/SimpleSFTP.h"

#include "platform/NameCodec.h"

#include <QRandomGenerator>

#include <algorithm>
#include <climits>
#include <optional>
#include <type_traits>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The type byte of a packet. The client sends INIT and the types from 3 to 18; VERSION answers
// INIT, and the types from 101 up answer the other requests and repeat the request's id.
enum : std::uint8_t {
    SSH_FXP_INIT = 1,
    SSH_FXP_VERSION = 2,
    SSH_FXP_OPEN = 3,
    SSH_FXP_CLOSE = 4,
    SSH_FXP_READ = 5,
    SSH_FXP_WRITE = 6,
    SSH_FXP_LSTAT = 7,
    SSH_FXP_FSTAT = 8,
    SSH_FXP_SETSTAT = 9,
    SSH_FXP_OPENDIR = 11,
    SSH_FXP_READDIR = 12,
    SSH_FXP_REMOVE = 13,
    SSH_FXP_MKDIR = 14,
    SSH_FXP_RMDIR = 15,
    SSH_FXP_REALPATH = 16,
    SSH_FXP_STAT = 17,
    SSH_FXP_RENAME = 18,
    SSH_FXP_STATUS = 101,
    SSH_FXP_HANDLE = 102,
    SSH_FXP_DATA = 103,
    SSH_FXP_NAME = 104,
    SSH_FXP_ATTRS = 105,
};

// Bits of the pflags field of SSH_FXP_OPEN, combined with |: PutFile creating and emptying a file
// sends 0x02 | 0x08 | 0x10 = 0x1A.
enum : std::uint32_t {
    SSH_FXF_READ = 0x01,
    SSH_FXF_WRITE = 0x02,
    SSH_FXF_CREAT = 0x08,
    SSH_FXF_TRUNC = 0x10,
};

// The status codes the client tells apart; the others end as an error in CheckStatus. EOF is the
// normal end of a listing or of a file, not a failure.
enum : std::uint32_t { SSH_FX_OK = 0, SSH_FX_EOF = 1, SSH_FX_NO_SUCH_FILE = 2 };

// The draft bounds a handle at 256 bytes.
constexpr qsizetype kMaxHandleLength = 256;
// Replies to requests given up on (an aborted transfer) arrive later and are dropped; more
// foreign replies than could ever be outstanding means the server is not answering us.
constexpr int kMaxDroppedReplies = 16 * TSimpleSFTP::kMaxRequestsInFlight;

// For messages only: requests carry the bytes of a remote name as the caller gave them.
QString Text(const QByteArray& bytes) { return platform::DecodeName(bytes); }
// Handles are opaque bytes (OpenSSH's are binary numbers): shown as hexadecimal text.
QString HandleText(const QByteArray& handle) { return QString::fromLatin1(handle.toHex()); }
QString SysError(int err) { return QString::fromLocal8Bit(strerror(err)); }

// Str and U32 each give one encoded field, so a request's fields can be joined with +. Str("abc")
// is 00 00 00 03 followed by the three letters.
QByteArray Str(const QByteArray& s)
{
    QByteArray out;
    sftpwire::PutString(out, s);
    return out;
}
QByteArray U32(std::uint32_t v)
{
    QByteArray out;
    sftpwire::PutU32(out, v);
    return out;
}

// The file-type bits of the mode decide first: 0x41ED (octal 040755) & 0xF000 is 0x4000, a folder,
// so 2. Without those bits the first character of the ls-style long name decides, and with neither
// the answer is 0. 5 stands for whatever is not a file, folder or link.
std::uint8_t FileTypeOf(std::uint32_t permissions, const QByteArray& longName)
{
    switch (permissions & 0xF000) {
    case 0xA000: return 3;
    case 0x8000: return 1;
    case 0x4000: return 2;
    case 0: break;
    default: return 5;
    }
    if (longName.isEmpty())
        return 0;
    switch (longName[0]) {
    case '-': return 1;
    case 'd': return 2;
    case 'l': return 3;
    case '/': return 2;
    default: return 5;
    }
}

// Closes its descriptor on every way out of a scope, exceptions included; -1 means there is none.
// It must not be copied, as both copies would close the same number.
struct FdCloser {
    int fd = -1;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The folder and the last component of a local path, as bytes for openat.
void SplitLocal(const QString& path, QByteArray& folder, QByteArray& name)
{
    const QByteArray bytes = platform::EncodeName(path);
    const qsizetype slash = bytes.lastIndexOf('/');
    // "a" gives "." and "a", so a bare name is looked up in the working directory.
    if (slash < 0) {
        folder = ".";
        name = bytes;
    } else {
        // "/a" has its slash at 0, where left(0) would give an empty folder, so the root is
        // spelled out; "/tmp/a" gives "/tmp" and "a".
        folder = slash == 0 ? QByteArray("/") : bytes.left(slash);
        name = bytes.mid(slash + 1);
    }
}

} // namespace

// --- Wire helpers -----------------------------------------------------------------------------

namespace sftpwire {

// Most significant byte first, as SFTP sends its numbers: 0x01020304 is appended as 01 02 03 04.
void PutU32(QByteArray& out, std::uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

// The high half goes first, which makes the eight bytes one big-endian number.
void PutU64(QByteArray& out, std::uint64_t v)
{
    PutU32(out, std::uint32_t(v >> 32));
    PutU32(out, std::uint32_t(v));
}

// The length is a 32-bit field, so s must be shorter than 4 GiB.
void PutString(QByteArray& out, const QByteArray& s)
{
    PutU32(out, std::uint32_t(s.size()));
    out.append(s);
}

// The flags word tells the receiver which fields follow, so each flag written must be matched by
// its field, in the same order in which Reader::Attributes takes them. A missing or swapped field
// would shift everything after it.
QByteArray Attributes(const TSFTPFileAttributes& a)
{
    QByteArray out;
    const std::uint32_t f = a.valid_attribute_flags;
    PutU32(out, f);
    if (f & SSH_FILEXFER_ATTR_SIZE)
        PutU64(out, std::uint64_t(a.size));
    if (f & SSH_FILEXFER_ATTR_UIDGID) {
        PutU32(out, 0);
        PutU32(out, 0);
    }
    if (f & SSH_FILEXFER_ATTR_PERMISSIONS)
        PutU32(out, a.permissions);
    // Times travel as 32-bit seconds, so only the low 32 bits of atime and mtime are sent.
    if (f & SSH_FILEXFER_ATTR_ACMODTIME) {
        PutU32(out, std::uint32_t(a.atime));
        PutU32(out, std::uint32_t(a.mtime));
    }
    // The flag has already gone out in the word above, so a count has to follow; zero announces no
    // pairs.
    if (f & SSH_FILEXFER_ATTR_EXTENDED)
        PutU32(out, 0);
    return out;
}

// The reads below call this, directly or through U32, before they move m_pos, so the position
// never passes the end of the body whatever lengths the server claims.
void Reader::Need(qsizetype n) const
{
    if (n < 0 || n > Left())
        throw ESFTPProtocolError(QStringLiteral("Protocol error: truncated packet"));
}

std::uint8_t Reader::U8()
{
    Need(1);
    return std::uint8_t(m_body[m_pos++]);
}

// The bytes are read as unsigned char: a plain char of 0x80 or more could be negative and spill
// ones into the higher bits.
std::uint32_t Reader::U32()
{
    Need(4);
    const auto* p = reinterpret_cast<const unsigned char*>(m_body.constData() + m_pos);
    m_pos += 4;
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The high half is read in a statement of its own, because C++ does not fix which operand of | is
// evaluated first and the halves could otherwise change places.
std::uint64_t Reader::U64()
{
    const std::uint64_t hi = U32();
    return hi << 32 | U32();
}

// The length comes from the server. Where qsizetype has 32 bits, a length of 2^31 or more turns
// negative, which Need refuses as well.
QByteArray Reader::String()
{
    const std::uint32_t n = U32();
    Need(qsizetype(n)); // checked before anything is allocated
    QByteArray s = m_body.mid(m_pos, qsizetype(n));
    m_pos += qsizetype(n);
    return s;
}

// Fills only the fields whose flags are set and leaves the others as they were, so callers pass a
// fresh or reset structure and check valid_attribute_flags before they trust a value.
void Reader::Attributes(TSFTPFileAttributes& a)
{
    const std::uint32_t f = U32();
    a.valid_attribute_flags = f;
    if (f & SSH_FILEXFER_ATTR_SIZE)
        a.size = std::int64_t(U64());
    // Owner and group are not kept, but their eight bytes must be consumed for the permissions to
    // be read from the right place.
    if (f & SSH_FILEXFER_ATTR_UIDGID) {
        U32();
        U32();
    }
    if (f & SSH_FILEXFER_ATTR_PERMISSIONS)
        a.permissions = U32();
    if (f & SSH_FILEXFER_ATTR_ACMODTIME) {
        a.atime = U32();
        a.mtime = U32();
    }
    // Of the extended pairs only the count is kept; the strings are read to move past them, since
    // in a listing the next entry begins right behind.
    if (f & SSH_FILEXFER_ATTR_EXTENDED) {
        a.extended_count = U32();
        // Each pair takes at least 8 bytes, so a count larger than the packet ends in Need().
        for (std::uint32_t i = 0; i < a.extended_count; ++i) {
            String();
            String();
        }
    }
}

} // namespace sftpwire

// --- File list -------------------------------------------------------------------------------

void TSFTPFileList::Delete(int index)
{
    // Called for its range check alone: it throws before erase could get an iterator outside the
    // list.
    GetFile(index);
    FList.erase(FList.begin() + index);
}

// Both indexes are checked before the swap, so a bad one throws and leaves the list unchanged.
void TSFTPFileList::Exchange(int i, int j)
{
    std::swap(*GetFile(i), *GetFile(j));
}

// compare returns a negative number when its first argument belongs in front. Entries it calls
// equal keep their order, so sorting by one key and then by another keeps the first order within
// equal entries.
void TSFTPFileList::Sort(const std::function<int(const TSFTPFileAttributes&, const TSFTPFileAttributes&)>& compare)
{
    std::stable_sort(FList.begin(), FList.end(),
                     [&](const TSFTPFileAttributes& a, const TSFTPFileAttributes& b) { return compare(a, b) < 0; });
}

// The pointer leads into the list's own storage, so it should not be held across calls that add,
// delete or sort entries.
TSFTPFileAttributes* TSFTPFileList::GetFile(int index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds");
    return &FList[size_t(index)];
}

// --- Client ----------------------------------------------------------------------------------

TSimpleSFTP::TSimpleSFTP()
{
    UserKnownHostsFile = DefaultUserKnownHostsFile();
}

TSimpleSFTP::~TSimpleSFTP()
{
    Disconnect();
}

// Must run before Init, which replaces the version and line end with what the server announces and
// needs "." as the folder to start from.
void TSimpleSFTP::ResetSessionParams()
{
    FProtocolVersion = 3;
    FRequestID = 5;
    FEndOfLine = "\r\n";
    // The payload of one READ or WRITE, 32768 bytes; the transfers cut files into blocks of this
    // size.
    FBufferSize = 0x8000;
    FRemotePathSeparator = "/";
    FCurrentDir = ".";
}

// After a protocol or channel error it is no longer known where the next packet begins or which
// replies are still to come, so the connection is dropped before the error goes on. A plain
// ESimpleSFTPError passes through untouched: its reply was read whole and the session can go on.
// Nested use is harmless, since a second Disconnect finds nothing to do.
template <class F>
auto TSimpleSFTP::Guarded(F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const ESFTPProtocolError&) {
        Disconnect();
        throw;
    } catch (const ESFTPChannelError&) {
        Disconnect();
        throw;
    }
}

// Ends an existing connection first, even if the new one then fails on its port. The port comes as
// text: " 22 " is accepted, while an empty string, "0" and "70000" are refused before anything is
// opened.
void TSimpleSFTP::Connect(const QString& Host, const QString& Port, const QString& UserName, const QString& Password)
{
    Disconnect();
    bool ok = false;
    const int port = Port.trimmed().toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
        DoError(QStringLiteral("Invalid port: ") + Port);
    TSSHConnectOptions o;
    o.Host = Host;
    o.Port = port;
    o.UserName = UserName.toUtf8();
    o.Password = Password.toUtf8();
    o.UserKnownHostsFile = UserKnownHostsFile;
    o.OwnKnownHostsFile = OwnKnownHostsFile;
    o.Question = HostKeyQuestion;
    o.NewSession = NewSession;
    // The shorter limit wins: with FTimeout 60000 and FReplyDeadline 30000 connecting gets 30000
    // ms. A deadline of 0 means none, and then FTimeout counts alone.
    o.TimeoutMs = FReplyDeadline > 0 ? std::min(FTimeout, FReplyDeadline) : FTimeout;
    std::unique_ptr<TSFTPChannel> channel = OpenSSHChannel(o);
    o.Password.fill('\0');
    ConnectChannel(std::move(channel));
}

// Takes ownership of an open channel, which must not be null, and performs the SFTP handshake on
// it. If the handshake fails the channel is closed again and the client is left unconnected.
void TSimpleSFTP::ConnectChannel(std::unique_ptr<TSFTPChannel> channel)
{
    Disconnect();
    FChannel = std::move(channel);
    // Set before Init, so that the handshake already runs with it.
    FChannel->Cancel = FCancel;
    ResetSessionParams();
    try {
        Init();
    } catch (...) {
        Disconnect();
        throw;
    }
    // Set only after the whole handshake. Init can still use SetCurrentDir before that, because
    // sending and reading look at FChannel and not at this flag.
    FConnected = true;
}

// May be called at any time and repeatedly; Guarded, ConnectChannel and the destructor rely on
// that. It sends no SFTP request, so handles still open end with the channel.
void TSimpleSFTP::Disconnect()
{
    if (FChannel) {
        FChannel->Close();
        FChannel.reset();
    }
    FConnected = false;
}

void TSimpleSFTP::Log(const QString& text)
{
    if (OnLog)
        OnLog(this, text);
}

// Always throws, and callers such as CheckStatus end with it instead of a return. The type is the
// plain ESimpleSFTPError, for which Guarded keeps the connection.
void TSimpleSFTP::DoError(const QString& text)
{
    const QString t = text.trimmed();
    throw ESimpleSFTPError(t.isEmpty() ? QStringLiteral("Unknown error") : t);
}

// The length field counts the type, the id and the fields, but not itself: closing a 4-byte handle
// has 8 bytes of fields, so the length is 1 + 4 + 8 = 13 and the packet 17 bytes. FRequestID moves
// on with each packet built, so a caller that waits for the reply must note the id before calling.
QByteArray TSimpleSFTP::BuildPacket(std::uint8_t type, const QByteArray& fields, bool addId)
{
    QByteArray p;
    p.reserve(9 + fields.size());
    sftpwire::PutU32(p, std::uint32_t(1 + (addId ? 4 : 0) + fields.size()));
    p.append(char(type));
    if (addId)
        sftpwire::PutU32(p, FRequestID);
    p.append(fields);
    ++FRequestID;
    return p;
}

// An operation on a client without a connection ends here with a channel error instead of reaching
// through a null pointer.
void TSimpleSFTP::SendPacket(const QByteArray& packet)
{
    if (!FChannel)
        throw ESFTPChannelError(QStringLiteral("Not connected"));
    Log(QStringLiteral("Send Packet: %1, ID: %2").arg(packet.size()).arg(FRequestID));
    FChannel->Write(packet.constData(), size_t(packet.size()));
    Log(QStringLiteral("Packet Sent: %1").arg(packet.size()));
}

// Bounds the reading of a whole reply (or listing) by FReplyDeadline, unless an outer bound
// comes sooner; the outer one holds again afterwards.
struct TSimpleSFTP::TReplyDeadline {
    TSimpleSFTP& c;
    std::int64_t saved = 0;
    explicit TReplyDeadline(TSimpleSFTP& client) : c(client)
    {
        if (!c.FChannel)
            return;
        // An Until of 0 means that no bound is set.
        saved = c.FChannel->Until;
        // Suppose ListDir starts at 1000 with a deadline of 60000: Until becomes 61000. A packet
        // read at 5000 would ask for 65000, which is later, so 61000 stays and the listing as a
        // whole remains bounded.
        const std::int64_t until = TSFTPChannel::Now() + c.FReplyDeadline;
        if (c.FReplyDeadline > 0 && (saved == 0 || until < saved))
            c.FChannel->Until = until;
    }
    ~TReplyDeadline()
    {
        if (c.FChannel)
            c.FChannel->Until = saved;
    }
    // A channel's time-out at the deadline says so.
    [[noreturn]] void Rethrow(const ESFTPChannelError& e) const
    {
        // The clock decides whether the bound was the cause; any other channel error goes on as it
        // came. The seconds are rounded up, so 1500 ms is reported as 2.
        if (c.FChannel && c.FChannel->Until != 0 && TSFTPChannel::Now() >= c.FChannel->Until)
            throw ESFTPChannelError(QStringLiteral("The server did not send its whole reply within %1 seconds.")
                                        .arg((c.FReplyDeadline + 999) / 1000));
        throw e;
    }
};

TSimpleSFTP::Packet TSimpleSFTP::ReadPacket(bool hasId)
{
    if (!FChannel)
        throw ESFTPChannelError(QStringLiteral("Not connected"));
    // Stands outside the try because Rethrow compares the time with the bound in force, and the
    // destructor would already have put the outer one back.
    const TReplyDeadline deadline(*this);
    try {
        return ReadPacketBounded(hasId);
    } catch (const ESFTPChannelError& e) {
        deadline.Rethrow(e);
    }
}

// Reads one packet: four bytes of length, then that many bytes of content. The length is checked
// before the buffer is allocated, so a wrong one cannot claim gigabytes. Both failures are
// protocol errors, because without a valid length the start of the next packet is unknown.
TSimpleSFTP::Packet TSimpleSFTP::ReadPacketBounded(bool hasId)
{
    unsigned char head[4];
    FChannel->ReadExact(reinterpret_cast<char*>(head), 4, FTimeout);
    const std::uint32_t length = std::uint32_t(head[0]) << 24 | std::uint32_t(head[1]) << 16 |
                                 std::uint32_t(head[2]) << 8 | head[3];
    if (length > kMaxPacketLength)
        throw ESFTPProtocolError(QStringLiteral("Protocol error: packet of %1 bytes exceeds the limit of %2")
                                     .arg(length).arg(kMaxPacketLength));
    // Every reply holds a type and one uint32 (the id, or VERSION's version).
    if (length < 5)
        throw ESFTPProtocolError(QStringLiteral("Protocol error: packet of %1 bytes is too short").arg(length));
    QByteArray data(qsizetype(length), Qt::Uninitialized);
    Log(QStringLiteral("Receive Packet: %1").arg(length));
    FChannel->ReadExact(data.data(), length, FTimeout);
    Log(QStringLiteral("Packet Received: %1").arg(length));
    Packet p;
    sftpwire::Reader r(data);
    p.Type = r.U8();
    if (hasId)
        p.Id = r.U32();
    // Body begins behind the type and, if there is one, the id. The minimum length of 5 has made
    // sure that both were there to read.
    p.Body = data.mid(hasId ? 5 : 1);
    return p;
}

// Waits for the reply to one request and drops those with other ids, such as late answers to an
// aborted transfer. The id 0xFFFFFFFF accepts any reply and the type 0 any type. A wrong type is a
// plain error: the packet was read whole, so the stream is still in step.
TSimpleSFTP::Packet TSimpleSFTP::ReceivePacket(std::uint32_t id, std::uint8_t expectedType)
{
    for (int dropped = 0;; ++dropped) {
        if (dropped > kMaxDroppedReplies)
            throw ESFTPProtocolError(QStringLiteral("Protocol error: too many replies to unknown requests"));
        Packet p = ReadPacket(true);
        if (id != 0xFFFFFFFFu && p.Id != id)
            continue;
        if (expectedType != 0 && p.Type != expectedType)
            DoError(QStringLiteral("Unexpected packet type: %1<>%2").arg(expectedType).arg(p.Type));
        return p;
    }
}

TSimpleSFTP::Packet TSimpleSFTP::Request(std::uint8_t type, const QByteArray& fields, std::uint8_t expectedType)
{
    // Noted before BuildPacket moves the counter on: at 7 the packet carries 7, the reply is
    // awaited under 7, and the next request gets 8.
    const std::uint32_t id = FRequestID;
    SendPacket(BuildPacket(type, fields));
    return ReceivePacket(id, expectedType);
}

// Has three outcomes: false if the reply is no status at all, true for OK, and an exception for
// any other code. Callers that expect data must therefore still check the type afterwards, since
// an OK status passes here without bringing any.
bool TSimpleSFTP::CheckStatus(const Packet& reply, const QString& message)
{
    if (reply.Type != SSH_FXP_STATUS)
        return false;
    sftpwire::Reader r(reply.Body);
    if (r.U32() == SSH_FX_OK)
        return true;
    QString text = message;
    // A status may carry an error text and a language tag behind its code. Each string found
    // becomes a line of the message, and a server that sends none is accepted too.
    while (r.Left() > 0)
        text += QStringLiteral("\r\n") + QString::fromUtf8(r.String());
    DoError(text);
}

// INIT and VERSION carry the protocol version where other packets have their id, hence the false
// in both calls. A server may answer with a lower version than the 3 offered, but not with a
// higher one.
void TSimpleSFTP::Init()
{
    SendPacket(BuildPacket(SSH_FXP_INIT, U32(3), false));
    const Packet p = ReadPacket(false);
    if (p.Type != SSH_FXP_VERSION)
        DoError(QStringLiteral("Unexpected packet type: %1<>%2").arg(SSH_FXP_VERSION).arg(p.Type));
    sftpwire::Reader r(p.Body);
    const std::uint32_t version = r.U32();
    if (version > 3)
        DoError(QStringLiteral("Invalid protocol version: 3<%1").arg(version));
    FProtocolVersion = int(version);
    // The rest of VERSION is pairs of an extension's name and data. Only "newline" matters here,
    // so the search ends with it; a last name without data ends it as well, without an error.
    while (r.Left() > 0) {
        const QByteArray name = r.String();
        if (r.Left() == 0)
            break;
        const QByteArray data = r.String();
        if (name == "newline") {
            FEndOfLine = data;
            break;
        }
    }
    // Turns the initial "." into the server's absolute path: SetCurrentDir asks for "./." and
    // stores the answer. It also proves that requests with an id work before the client counts as
    // connected.
    FCurrentDir = SetCurrentDir(FCurrentDir);
}

// Sends an OPEN or OPENDIR and returns the server's handle. The caller owns it and has to close
// it, which the operations here do through WithHandle or CloseHandle.
QByteArray TSimpleSFTP::OpenHandle(std::uint8_t type, const QByteArray& fields, const QString& message)
{
    const Packet reply = Request(type, fields);
    CheckStatus(reply, message);
    // Also catches an OK status, which CheckStatus lets pass although it brings no handle.
    if (reply.Type != SSH_FXP_HANDLE)
        DoError(message);
    sftpwire::Reader r(reply.Body);
    QByteArray handle = r.String();
    if (handle.size() > kMaxHandleLength)
        throw ESFTPProtocolError(QStringLiteral("Protocol error: handle of %1 bytes").arg(handle.size()));
    return handle;
}

QByteArray TSimpleSFTP::OpenFile(const QByteArray& path, std::uint32_t pflags)
{
    // The last U32(0) is an attribute block with no flags set, so the server chooses the
    // attributes of a file it creates.
    return OpenHandle(SSH_FXP_OPEN, Str(path) + U32(pflags) + U32(0), QStringLiteral("Unable to open file: ") + Text(path));
}

QByteArray TSimpleSFTP::OpenDir(const QByteArray& path)
{
    return OpenHandle(SSH_FXP_OPENDIR, Str(path), QStringLiteral("Unable to open directory: ") + Text(path));
}

void TSimpleSFTP::CloseHandle(const QByteArray& handle)
{
    CheckStatus(Request(SSH_FXP_CLOSE, Str(handle)), QStringLiteral("Unable to close handle: ") + HandleText(handle));
}

// Runs body with an open remote handle and closes the handle on every way out. After a protocol
// or channel failure nothing more is sent: the session ends anyway.
template <class F>
static auto WithHandle(TSimpleSFTP& c, const QByteArray& handle, bool closeErrorsCount, F&& body,
                       void (TSimpleSFTP::*close)(const QByteArray&)) -> decltype(body())
{
    // A refusal to close is swallowed, but a protocol or channel error still goes out, so that
    // Guarded around it ends the connection.
    const auto closeQuietly = [&] {
        try {
            (c.*close)(handle);
        } catch (const ESFTPProtocolError&) {
            throw;
        } catch (const ESFTPChannelError&) {
            throw;
        } catch (const ESimpleSFTPError&) {
        }
    };
    using R = decltype(body());
    // The result has to wait here until the handle is closed. For a body without a result an int
    // takes its place, since optional<void> does not exist.
    std::optional<std::conditional_t<std::is_void_v<R>, int, R>> result;
    try {
        if constexpr (std::is_void_v<R>) {
            body();
            result = 0;
        } else {
            result = body();
        }
    } catch (const ESFTPProtocolError&) {
        throw;
    } catch (const ESFTPChannelError&) {
        throw;
    } catch (...) {
        // The body's own error is the one the caller should see, so a refused close must not
        // replace it. Replies to requests still in flight are dropped by their ids while the
        // answer to the close is awaited.
        closeQuietly();
        throw;
    }
    // ListDir lets a refused close fail the whole call; the transfers ignore it.
    if (closeErrorsCount)
        (c.*close)(handle);
    else
        closeQuietly();
    if constexpr (!std::is_void_v<R>)
        return *result;
}

// Ends a folder with one separator for joining: "/home" becomes "/home/", while "/" and an empty
// path stay as they are.
QByteArray TSimpleSFTP::ValidateRemoteDirName(const QByteArray& path) const
{
    if (path.isEmpty() || path.endsWith(FRemotePathSeparator))
        return path;
    return path + FRemotePathSeparator;
}

// Only asks the server for the canonical form of the path; FCurrentDir is changed by SetCurrentDir
// alone. The reply is a list of names, of which the first counts and an empty one is an error.
QByteArray TSimpleSFTP::SetRealPath(const QByteArray& path)
{
    const QString message = QStringLiteral("Unable to set path: ") + Text(path);
    const Packet reply = Request(SSH_FXP_REALPATH, Str(path));
    CheckStatus(reply, message);
    if (reply.Type != SSH_FXP_NAME)
        DoError(message);
    sftpwire::Reader r(reply.Body);
    if (r.U32() == 0)
        DoError(message);
    return r.String();
}

QByteArray TSimpleSFTP::RealPath(const QByteArray& path)
{
    return Guarded([&] { return SetRealPath(path); });
}

// Asks the server again instead of returning FCurrentDir, so it takes three requests and fails if
// the folder can no longer be opened.
QByteArray TSimpleSFTP::GetCurrentDir()
{
    return SetCurrentDir(".");
}

QByteArray TSimpleSFTP::SetCurrentDir(const QByteArray& DirName)
{
    return Guarded([&] {
        QByteArray name = DirName.isEmpty() ? QByteArray(".") : DirName;
        // A relative name is taken from the current folder: "docs" in "/home/u" becomes
        // "/home/u/docs" before the server resolves it.
        if (!name.startsWith(FRemotePathSeparator))
            name = ValidateRemoteDirName(FCurrentDir) + name;
        const QByteArray canonical = SetRealPath(name);
        // Opening and closing the folder shows that it exists and can be read. FCurrentDir is set
        // only afterwards, so a failure leaves the old folder in force.
        CloseHandle(OpenDir(canonical));
        FCurrentDir = canonical;
        return canonical;
    });
}

// One round of a listing: appends the entries of one reply and returns true if there may be more,
// false at the end. The caller's byte count runs over all rounds and bounds the listing as a
// whole.
bool TSimpleSFTP::ReadDir(const QByteArray& packet, std::uint32_t id, const QByteArray& handle, TSFTPFileList& list,
                          std::int64_t& bytes)
{
    SendPacket(packet);
    const Packet reply = ReceivePacket(id, 0);
    const QString message = QStringLiteral("Unable to read directory: ") + HandleText(handle);
    bytes += reply.Body.size();
    if (bytes > MaxListingBytes)
        DoError(QStringLiteral("The server's listing is too long."));
    if (reply.Type == SSH_FXP_STATUS) {
        sftpwire::Reader r(reply.Body);
        const std::uint32_t code = r.U32();
        if (code == SSH_FX_EOF)
            return false;
        // An OK without names counts as an empty round. It cannot go on forever, since each status
        // adds at least its 4-byte code to the byte count.
        if (code == SSH_FX_OK)
            return true;
        // Throws for every code that gets here, as OK and EOF have been dealt with.
        CheckStatus(reply, message);
    }
    if (reply.Type != SSH_FXP_NAME)
        DoError(message + QStringLiteral(" (Unexpected packet type %1)").arg(reply.Type));
    sftpwire::Reader r(reply.Body);
    const std::uint32_t count = r.U32();
    // Every entry takes at least 12 bytes: a count beyond the packet ends in the reader.
    for (std::uint32_t i = 0; i < count; ++i) {
        TSFTPFileAttributes a;
        const QByteArray name = r.String();
        const QByteArray longName = r.String();
        r.Attributes(a);
        a.FileName = name;
        if (!longName.isEmpty())
            a.LongName = longName;
        // Permissions the server did not send are passed as 0, which makes FileTypeOf turn to the
        // long name.
        a.file_type = FileTypeOf(a.valid_attribute_flags & SSH_FILEXFER_ATTR_PERMISSIONS ? a.permissions : 0, longName);
        list.Add(a);
    }
    return true;
}

// The list is emptied first and filled as replies arrive, so after an error it holds the entries
// read until then. The deadline covers the opening, all rounds and the close together.
void TSimpleSFTP::ListDir(const QByteArray& DirName, TSFTPFileList& FileList)
{
    Guarded([&] {
        const TReplyDeadline deadline(*this);
        FileList.Clear();
        const QByteArray handle = OpenDir(DirName);
        WithHandle(*this, handle, true, [&] {
            // The same bytes, same id, for every round.
            const std::uint32_t id = FRequestID;
            const QByteArray packet = BuildPacket(SSH_FXP_READDIR, Str(handle));
            std::int64_t bytes = 0;
            // Reusing one id works because each round waits for its reply before the next is sent,
            // so no two requests with this id are open at once.
            while (ReadDir(packet, id, handle, FileList, bytes)) {
            }
        }, &TSimpleSFTP::CloseHandle);
    });
}

// Serves STAT and LSTAT with a path and FSTAT with a handle; the type must fit what is passed, as
// both travel as the same kind of string. It does not guard itself, so callers run it inside
// Guarded.
void TSimpleSFTP::InternalGetFileAtributes(std::uint8_t type, const QByteArray& pathOrHandle, TSFTPFileAttributes& a)
{
    const QString message = QStringLiteral("Unable to get file attributes: ") +
                            (type == SSH_FXP_FSTAT ? HandleText(pathOrHandle) : Text(pathOrHandle));
    const Packet reply = Request(type, Str(pathOrHandle));
    CheckStatus(reply, message);
    if (reply.Type != SSH_FXP_ATTRS)
        DoError(message);
    // Reader::Attributes leaves absent fields alone, so values from an earlier use of the
    // structure have to go first.
    a = TSFTPFileAttributes();
    sftpwire::Reader r(reply.Body);
    r.Attributes(a);
}

// Asks about the open file itself, so the answer holds even if its name has meanwhile been given
// to another file. A server may leave out the size, and a missing one must not pass for a real
// length.
std::int64_t TSimpleSFTP::GetFileSizeByHandle(const QByteArray& handle)
{
    TSFTPFileAttributes a;
    InternalGetFileAtributes(SSH_FXP_FSTAT, handle, a);
    if (!(a.valid_attribute_flags & SSH_FILEXFER_ATTR_SIZE))
        DoError(QStringLiteral("Unable to get file size"));
    return a.size;
}

// Only "no such file" means false. Other refusals, such as a folder that may not be searched, are
// thrown, because they do not tell whether the file is there.
bool TSimpleSFTP::FileExists(const QByteArray& FileName)
{
    return Guarded([&] {
        const QString message = QStringLiteral("Unable to get file attributes: ") + Text(FileName);
        const Packet reply = Request(SSH_FXP_STAT, Str(FileName));
        if (reply.Type == SSH_FXP_STATUS) {
            sftpwire::Reader r(reply.Body);
            if (r.U32() == SSH_FX_NO_SUCH_FILE)
                return false;
            CheckStatus(reply, message);
        }
        if (reply.Type != SSH_FXP_ATTRS)
            DoError(message);
        TSFTPFileAttributes a;
        sftpwire::Reader r(reply.Body);
        // The values are not used, but a truncated reply is noticed here and ends as a protocol
        // error.
        r.Attributes(a);
        return true;
    });
}

std::int64_t TSimpleSFTP::GetFileSize(const QByteArray& FileName)
{
    return Guarded([&] {
        TSFTPFileAttributes a;
        InternalGetFileAtributes(SSH_FXP_STAT, FileName, a);
        if (!(a.valid_attribute_flags & SSH_FILEXFER_ATTR_SIZE))
            DoError(QStringLiteral("Unable to get file size"));
        return a.size;
    });
}

// With FollowLink a link gives the attributes of its target, without it those of the link itself.
void TSimpleSFTP::GetFileAtributes(const QByteArray& FileName, TSFTPFileAttributes& Attributes, bool FollowLink)
{
    Guarded([&] { InternalGetFileAtributes(FollowLink ? SSH_FXP_STAT : SSH_FXP_LSTAT, FileName, Attributes); });
}

// The server is told only the fields whose flags are set in Attributes; the flags say which ones
// it is to change.
void TSimpleSFTP::SetFileAtributes(const QByteArray& FileName, const TSFTPFileAttributes& Attributes)
{
    Guarded([&] {
        CheckStatus(Request(SSH_FXP_SETSTAT, Str(FileName) + sftpwire::Attributes(Attributes), SSH_FXP_STATUS),
                    QStringLiteral("Unable to set file attributes: ") + Text(FileName));
    });
}

// A time the server does not send stays 0, and GetFile reads 0 as "unknown". CreateTime is 0 in
// every case, as version 3 attributes have only access and modification times.
void TSimpleSFTP::GetFileTimes(const QByteArray& FileName, std::int64_t& AccessTime, std::int64_t& CreateTime,
                               std::int64_t& ModifyTime)
{
    AccessTime = CreateTime = ModifyTime = 0;
    TSFTPFileAttributes a;
    GetFileAtributes(FileName, a, true);
    if (a.valid_attribute_flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        AccessTime = a.atime;
        ModifyTime = a.mtime;
    }
}

// Flags the two times alone, so size, owner and permissions are not part of the request.
void TSimpleSFTP::SetFileTimes(const QByteArray& FileName, std::int64_t AccessTime, std::int64_t, std::int64_t ModifyTime)
{
    TSFTPFileAttributes a;
    a.valid_attribute_flags = SSH_FILEXFER_ATTR_ACMODTIME;
    a.atime = AccessTime;
    a.mtime = ModifyTime;
    SetFileAtributes(FileName, a);
}

void TSimpleSFTP::CreateDir(const QByteArray& DirName, const TSFTPFileAttributes* Attributes)
{
    Guarded([&] {
        // Without Attributes a flags word of 0 is sent; the field itself may not be missing from
        // the packet.
        CheckStatus(Request(SSH_FXP_MKDIR, Str(DirName) + (Attributes ? sftpwire::Attributes(*Attributes) : U32(0)),
                            SSH_FXP_STATUS),
                    QStringLiteral("Unable to create directory: ") + Text(DirName));
    });
}

void TSimpleSFTP::DeleteDir(const QByteArray& DirName)
{
    Guarded([&] {
        CheckStatus(Request(SSH_FXP_RMDIR, Str(DirName), SSH_FXP_STATUS),
                    QStringLiteral("Unable to delete directory: ") + Text(DirName));
    });
}

void TSimpleSFTP::DeleteFileA(const QByteArray& FileName)
{
    Guarded([&] {
        CheckStatus(Request(SSH_FXP_REMOVE, Str(FileName), SSH_FXP_STATUS),
                    QStringLiteral("Unable to delete file: ") + Text(FileName));
    });
}

// The request carries only the two names, the old one first; what happens when NewName already
// exists is up to the server.
void TSimpleSFTP::RenameFile(const QByteArray& OldName, const QByteArray& NewName, bool)
{
    Guarded([&] {
        CheckStatus(Request(SSH_FXP_RENAME, Str(OldName) + Str(NewName), SSH_FXP_STATUS),
                    QStringLiteral("Unable to rename file: ") + Text(OldName) + QStringLiteral(" -> ") + Text(NewName));
    });
}

// --- Transfers -------------------------------------------------------------------------------

TSimpleSFTP::Packet TSimpleSFTP::ReceiveOneOf(std::vector<InFlight>& inFlight, InFlight& answered)
{
    // Like ReceivePacket, but accepts the answer to any open request. The entry is copied out
    // before it is erased, so the caller learns which offset and length the reply belongs to, and
    // its place is free for the next request.
    for (int dropped = 0;; ++dropped) {
        if (dropped > kMaxDroppedReplies)
            throw ESFTPProtocolError(QStringLiteral("Protocol error: too many replies to unknown requests"));
        Packet p = ReadPacket(true);
        const auto it = std::find_if(inFlight.begin(), inFlight.end(), [&](const InFlight& r) { return r.Id == p.Id; });
        if (it == inFlight.end())
            continue;
        answered = *it;
        inFlight.erase(it);
        return p;
    }
}

std::int64_t TSimpleSFTP::PutFile(const QString& LocalFileName, const QByteArray& RemoteFileName, bool PreserveFileTimes,
                                  bool Overwrite, bool Append, std::int64_t SourceStartPos,
                                  TSimpleSFTPProgressCallback Callback, void* UserData)
{
    return Guarded([&]() -> std::int64_t {
        // Overwrite without Append gives 0x1A: create if needed and empty. Append without
        // Overwrite gives 0x02, which writes to an existing file only and keeps its content.
        std::uint32_t pflags = SSH_FXF_WRITE;
        if (Overwrite)
            pflags |= SSH_FXF_CREAT;
        if (!Append)
            pflags |= SSH_FXF_TRUNC;
        const QByteArray handle = OpenFile(RemoteFileName, pflags);
        return WithHandle(*this, handle, false, [&]() -> std::int64_t {
            // Appending starts at the remote file's present size: with 40000 bytes there, the
            // first block goes to offset 40000.
            std::int64_t offset = Append ? GetFileSizeByHandle(handle) : 0;
            if (FBufferSize <= 0)
                DoError(QStringLiteral("Invalid buffer size"));
            const QByteArray localPath = platform::EncodeName(LocalFileName);
            FdCloser local{::open(localPath.constData(), O_RDONLY | O_CLOEXEC)};
            if (local.fd < 0)
                DoError(QStringLiteral("Unable to open file: ") + LocalFileName + QStringLiteral("\r\n") + SysError(errno));
            struct stat st {};
            if (::fstat(local.fd, &st) != 0)
                DoError(QStringLiteral("Unable to open file: ") + LocalFileName + QStringLiteral("\r\n") + SysError(errno));
            const std::int64_t total = st.st_size;
            // A start equal to the size is allowed; no blocks are sent then, only the closing
            // empty write.
            if (SourceStartPos < 0 || SourceStartPos > total)
                DoError(QStringLiteral("Invalid file position: %1 (%2)").arg(LocalFileName).arg(SourceStartPos));

            const std::int64_t toSend = total - SourceStartPos;
            // readPos runs through the local file and offset through the remote one. With 100000
            // local bytes and a start at 40000, the blocks are read at 40000 (32768 bytes) and at
            // 72768 (27232 bytes), 60000 in all.
            std::int64_t readPos = SourceStartPos, sent = 0;
            bool readingDone = toSend <= 0;
            std::vector<InFlight> inFlight;
            QByteArray block(FBufferSize, Qt::Uninitialized);
            while (!readingDone || !inFlight.empty()) {
                // Fills the window of open requests before waiting for a reply, so the speed does
                // not hang on one round trip per block.
                while (!readingDone && int(inFlight.size()) < kMaxRequestsInFlight) {
                    const ssize_t n = ::pread(local.fd, block.data(), size_t(FBufferSize), readPos);
                    if (n < 0)
                        DoError(QStringLiteral("Unable to read file: ") + LocalFileName + QStringLiteral("\r\n") + SysError(errno));
                    if (n > 0) {
                        // Built in place: the block is copied once, into the packet.
                        QByteArray packet;
                        packet.reserve(4 + 1 + 4 + 4 + handle.size() + 8 + 4 + qsizetype(n));
                        // Type, id, handle length, handle, offset, data length, data: for a 4-byte
                        // handle and a full block 25 + 32768 = 32793. The sum must match what is
                        // appended below, or the server loses track of where packets begin.
                        sftpwire::PutU32(packet, std::uint32_t(1 + 4 + 4 + handle.size() + 8 + 4 + n));
                        packet.append(char(SSH_FXP_WRITE));
                        sftpwire::PutU32(packet, FRequestID);
                        sftpwire::PutString(packet, handle);
                        sftpwire::PutU64(packet, std::uint64_t(offset));
                        sftpwire::PutU32(packet, std::uint32_t(n));
                        packet.append(block.constData(), n);
                        // This packet does not go through BuildPacket, so the id is recorded and
                        // moved on by hand.
                        inFlight.push_back({FRequestID++, offset, n});
                        SendPacket(packet);
                        offset += n;
                        readPos += n;
                        sent += n;
                    }
                    // A short or empty read is taken as the end of the file, also when the file
                    // has shrunk since its size was taken.
                    if (n < FBufferSize || sent >= toSend)
                        readingDone = true;
                }
                // Reached when the first read brought nothing: with no request open, waiting for a
                // reply would last until the time-out.
                if (inFlight.empty())
                    break;
                InFlight w{};
                const Packet reply = ReceiveOneOf(inFlight, w);
                if (reply.Type != SSH_FXP_STATUS)
                    DoError(QStringLiteral("Unexpected packet type: %1<>%2").arg(SSH_FXP_STATUS).arg(reply.Type));
                CheckStatus(reply, QStringLiteral("Unable to write to file: ") + HandleText(handle));
                // Progress is told for full blocks only, once the server has confirmed them. A
                // false from the callback aborts the upload; WithHandle then closes the handle.
                if (w.Length == FBufferSize && Callback && !Callback(UserData, w.Offset + w.Length, total))
                    DoError(QStringLiteral("File transfer aborted: ") + LocalFileName);
            }
            // A closing write of no bytes at the end, as the file's last word.
            QByteArray fields = Str(handle);
            sftpwire::PutU64(fields, std::uint64_t(offset));
            sftpwire::PutString(fields, QByteArray());
            CheckStatus(Request(SSH_FXP_WRITE, fields, SSH_FXP_STATUS),
                        QStringLiteral("Unable to write to file: ") + HandleText(handle));
            // Comes after the last write, as a later one would change the modification time again.
            if (PreserveFileTimes)
                SetFileTimes(RemoteFileName, st.st_atim.tv_sec, 0, st.st_mtim.tv_sec);
            return sent;
        }, &TSimpleSFTP::CloseHandle);
    });
}

// The download loop shared by GetFile and GetFileInto: the remote byte at start lands at base in
// fd, and the return value is the number of bytes written. Replies may come in any order, since
// each block is written at its own position. If start is at or past the end, nothing is requested
// and the result is 0.
std::int64_t TSimpleSFTP::ReadInto(const QByteArray& handle, const QByteArray& remote, int fd, std::int64_t base, std::int64_t start,
                                   const QString& local, TSimpleSFTPProgressCallback Callback, void* UserData)
{
    const std::int64_t total = GetFileSizeByHandle(handle);
    // The size is an unsigned 64-bit number on the wire, so 2^63 or more shows up as negative
    // here.
    if (total < 0)
        DoError(QStringLiteral("Invalid file position: %1 (%2)").arg(Text(remote)).arg(start));
    std::int64_t next = start, received = 0;
    std::int64_t endSeen = INT64_MAX; // the lowest offset the server said lies past the end
    std::vector<InFlight> inFlight;
    const auto ask = [&](std::int64_t offset, std::int64_t length) {
        QByteArray fields = Str(handle);
        sftpwire::PutU64(fields, std::uint64_t(offset));
        sftpwire::PutU32(fields, std::uint32_t(length));
        // Recorded before BuildPacket, which moves FRequestID on.
        inFlight.push_back({FRequestID, offset, length});
        SendPacket(BuildPacket(SSH_FXP_READ, fields));
    };
    const QString readError = QStringLiteral("Unable to read file: ") + HandleText(handle);
    while (true) {
        // For 100000 bytes the requests start at 0, 32768, 65536 and 98304, each for a full 32768.
        // The last brings 1696 bytes, and as 98304 + 1696 reaches the total, the missing rest is
        // not asked for. Once an early end was seen, no further blocks are requested.
        while (next < total && next < endSeen && int(inFlight.size()) < kMaxRequestsInFlight) {
            ask(next, FBufferSize);
            next += FBufferSize;
        }
        if (inFlight.empty())
            break;
        InFlight r{};
        const Packet reply = ReceiveOneOf(inFlight, r);
        if (reply.Type == SSH_FXP_STATUS) {
            sftpwire::Reader s(reply.Body);
            const std::uint32_t code = s.U32();
            if (code == SSH_FX_EOF || code == SSH_FX_OK) {
                endSeen = std::min(endSeen, r.Offset); // the file ended early
                continue;
            }
            // Throws for every code that gets here, as EOF and OK were handled above.
            CheckStatus(reply, readError);
        }
        if (reply.Type != SSH_FXP_DATA)
            DoError(readError);
        sftpwire::Reader d(reply.Body);
        const std::uint32_t n = d.U32();
        // More data than requested would run into the place of the next block, so it is refused
        // before anything is written.
        if (n > r.Length)
            throw ESFTPProtocolError(QStringLiteral("Protocol error: %1 bytes of data for a request of %2")
                                         .arg(n).arg(r.Length));
        // The data is taken through a pointer below and not through the reader, so the claimed
        // length has to be checked against the packet here.
        if (qsizetype(n) > d.Left())
            throw ESFTPProtocolError(QStringLiteral("Protocol error: truncated packet"));
        // An empty block counts as the end; treated as a short one, it would be asked for again
        // without end.
        if (n == 0) {
            endSeen = std::min(endSeen, r.Offset);
            continue;
        }
        if (r.Offset >= endSeen)
            continue;
        // Skips the 4-byte length in front of the data.
        const char* data = reply.Body.constData() + 4;
        // With base 0 and start 40000, the block from remote offset 72768 goes to 32768 in the
        // file; with both at 40000 it goes to 72768.
        const std::int64_t at = base + (r.Offset - start);
        // pwrite may take less than it is given, so the rest is written in further turns.
        for (std::uint32_t put = 0; put < n;) {
            const ssize_t w = ::pwrite(fd, data + put, n - put, at + put);
            if (w < 0)
                DoError(QStringLiteral("Unable to write to file: ") + local + QStringLiteral("\r\n") + SysError(errno));
            put += std::uint32_t(w);
        }
        // If a request for 32768 bytes at 0 brought only 20000, the step below asks for 12768 more
        // at 20000.
        received += n;
        // A short block inside the file: the rest of it is asked for again.
        if (n < r.Length && r.Offset + n < total)
            ask(r.Offset + n, r.Length - n);
        // Counts the bytes received instead of using the block's offset, so the progress never
        // runs backwards when replies arrive out of order.
        if (std::int64_t(n) == FBufferSize && Callback && !Callback(UserData, base + received, total))
            DoError(QStringLiteral("File transfer aborted: ") + Text(remote));
    }
    return received;
}

// Writes into a descriptor of the caller, who keeps and closes it. Local and remote positions are
// the same: a start at 40000 writes from byte 40000 on. After a failure the blocks written so far
// stay, possibly with gaps, as they need not arrive in order.
std::int64_t TSimpleSFTP::GetFileInto(const QByteArray& RemoteFileName, int fd, std::int64_t SourceStartPos,
                                      TSimpleSFTPProgressCallback Callback, void* UserData)
{
    return Guarded([&]() -> std::int64_t {
        if (FBufferSize <= 0)
            DoError(QStringLiteral("Invalid buffer size"));
        const QByteArray handle = OpenFile(RemoteFileName, SSH_FXF_READ);
        return WithHandle(*this, handle, false, [&]() -> std::int64_t {
            return ReadInto(handle, RemoteFileName, fd, SourceStartPos, SourceStartPos, Text(RemoteFileName), Callback, UserData);
        }, &TSimpleSFTP::CloseHandle);
    });
}

std::int64_t TSimpleSFTP::GetFile(const QByteArray& RemoteFileName, const QString& LocalFileName, bool PreserveFileTimes,
                                  bool Overwrite, bool Append, std::int64_t SourceStartPos,
                                  TSimpleSFTPProgressCallback Callback, void* UserData)
{
    return Guarded([&]() -> std::int64_t {
        const QByteArray handle = OpenFile(RemoteFileName, SSH_FXF_READ);
        return WithHandle(*this, handle, false, [&]() -> std::int64_t {
            if (FBufferSize <= 0)
                DoError(QStringLiteral("Invalid buffer size"));
            const QString cannotOpen = QStringLiteral("Unable to open file: ") + LocalFileName + QStringLiteral("\r\n");
            QByteArray folder, name;
            SplitLocal(LocalFileName, folder, name);
            // Later steps name the file relative to this descriptor, so the check, the temporary
            // file and the rename all act in one folder even if its path is renamed meanwhile.
            FdCloser dir{::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
            if (dir.fd < 0)
                DoError(cannotOpen + SysError(errno));
            struct stat existing {};
            // A link is looked at itself and not followed, so it counts as existing and is refused
            // below as no regular file.
            const bool exists = ::fstatat(dir.fd, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
            // Without Overwrite the local file has to exist already; a missing one is not created.
            if (!Overwrite && !exists)
                DoError(cannotOpen + SysError(ENOENT));
            if (exists && !S_ISREG(existing.st_mode))
                DoError(cannotOpen + SysError(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL));

            // Resume appends to the file itself (a failure cuts it back to where it was); every
            // other download is written to a hidden sibling that replaces the file once complete,
            // so a failure never leaves a partial file in the place of a whole one.
            const bool inPlace = Append && !Overwrite;
            QByteArray tempName;
            FdCloser out;
            std::int64_t base = 0;
            if (inPlace) {
                // O_NOFOLLOW repeats the link check at the moment of opening, as the name may have
                // changed since fstatat.
                out.fd = ::openat(dir.fd, name.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
                if (out.fd < 0)
                    DoError(cannotOpen + SysError(errno));
                // New data goes behind what is there, and this length is also what a failure cuts
                // the file back to.
                base = ::lseek(out.fd, 0, SEEK_END);
            } else {
                // A replaced file passes its permission bits on to the new one; a new file asks
                // for 0666, which the umask reduces.
                const mode_t mode = exists ? (existing.st_mode & 07777) : 0666;
                // O_EXCL guarantees a file that did not exist before. Only a name already taken is
                // worth another try; any other error would come again, so it ends the loop at
                // once.
                for (int attempt = 0; attempt < 16 && out.fd < 0; ++attempt) {
                    tempName = ".korvdl-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".part";
                    out.fd = ::openat(dir.fd, tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
                    if (out.fd < 0 && errno != EEXIST)
                        break;
                }
                if (out.fd < 0)
                    DoError(cannotOpen + SysError(errno));
                // The umask also cut the mode given to openat, so the old file's exact bits are
                // set again here.
                if (exists)
                    ::fchmod(out.fd, mode);
            }
            const std::int64_t originalLength = base;
            bool done = false;
            // Undoes an unfinished download unless done was set. Declared after dir and out, it is
            // destroyed before them, while both descriptors are still open. It holds a copy of the
            // descriptor number, so out.fd must already have its final value.
            struct Cleanup {
                bool& done;
                int dirFd;
                const QByteArray& temp;
                int fd;
                bool inPlace;
                std::int64_t length;
                ~Cleanup()
                {
                    if (done)
                        return;
                    if (inPlace) {
                        if (::ftruncate(fd, length) != 0) {
                        }
                    } else if (!temp.isEmpty()) {
                        ::unlinkat(dirFd, temp.constData(), 0);
                    }
                }
            } cleanup{done, dir.fd, tempName, out.fd, inPlace, originalLength};

            const std::int64_t received = ReadInto(handle, RemoteFileName, out.fd, base, SourceStartPos, LocalFileName, Callback, UserData);
            // Comes after the last write, which would change the modification time, and before the
            // rename, so that the file appears under its name with its times in place.
            if (PreserveFileTimes) {
                std::int64_t atime = 0, ctime = 0, mtime = 0;
                GetFileTimes(RemoteFileName, atime, ctime, mtime);
                struct timespec times[2] = {{atime, 0}, {mtime, 0}};
                // 0 means the server sent no such time; UTIME_OMIT then leaves the local one alone
                // instead of setting 1970.
                if (atime == 0)
                    times[0].tv_nsec = UTIME_OMIT;
                if (mtime == 0)
                    times[1].tv_nsec = UTIME_OMIT;
                if (::futimens(out.fd, times) != 0)
                    DoError(QStringLiteral("Unable to set file times: ") + LocalFileName);
            }
            if (!inPlace) {
                // The old file goes only once the new content is on disk.
                if (exists && ::fsync(out.fd) != 0)
                    DoError(QStringLiteral("Unable to write to file: ") + LocalFileName + QStringLiteral("\r\n") + SysError(errno));
                // Both names are in one folder, so the rename replaces the old file in a single
                // step: whoever opens the name finds either the old content or the complete new
                // one.
                if (::renameat(dir.fd, tempName.constData(), dir.fd, name.constData()) != 0)
                    DoError(cannotOpen + SysError(errno));
            }
            // Set only after the rename, so that a failure there still removes the temporary file.
            done = true;
            return received;
        }, &TSimpleSFTP::CloseHandle);
    });
}
