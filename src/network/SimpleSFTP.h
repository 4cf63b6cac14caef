// The program's SFTP client: SFTP version 3 over one channel (SSHChannel.h, or any TSFTPChannel).
//
// Blocking and single-threaded: one caller at a time, every operation returns after its replies
// arrived. Remote paths, names and handles are byte strings, sent as the caller gives them; only
// SetCurrentDir resolves a relative name against the current folder. Local file names are texts,
// turned into bytes by the name codec. Every failure raises ESimpleSFTPError with the text shown
// to the user; a protocol violation or a broken channel also ends the session.
//
// The wire is not trusted: a packet longer than kMaxPacketLength or shorter than its header, a
// string or count that runs past its packet, or DATA longer than asked is a protocol error, and
// nothing is allocated from a length before it was checked.
//
// Transfers keep up to kMaxRequestsInFlight READ or WRITE requests of FBufferSize bytes on the
// wire. A download goes to a temporary sibling of the local file and replaces the file only when
// complete; a resumed one appends to the file and cuts it back to its old length on failure.
#pragma once

#include "network/SFTPChannel.h"
#include "network/SSHChannel.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct TSFTPFileAttributes {
    QByteArray FileName;
    QByteArray LongName;
    std::uint32_t valid_attribute_flags = 0;
    std::uint8_t file_type = 0; // 1 file, 2 folder, 3 symbolic link, 5 other, 0 unknown
    std::int64_t size = 0;
    std::uint32_t permissions = 0;
    std::int64_t atime = 0;
    std::int64_t mtime = 0;
    std::uint32_t extended_count = 0;
};
using PSFTPFileAttributes = TSFTPFileAttributes*;

class TSFTPFileList {
public:
    int Count() const { return int(FList.size()); }
    void Clear() { FList.clear(); }
    void Add(const TSFTPFileAttributes& file) { FList.push_back(file); }
    void Delete(int index);
    void Exchange(int i, int j);
    // Compare returns < 0, 0 or > 0 like strcmp.
    void Sort(const std::function<int(const TSFTPFileAttributes&, const TSFTPFileAttributes&)>& compare);
    TSFTPFileAttributes* GetFile(int index);
    TSFTPFileAttributes* Files(int index) { return GetFile(index); }

private:
    std::vector<TSFTPFileAttributes> FList;
};

// Progress of a transfer: (UserData, Current, Total); false aborts it.
using TSimpleSFTPProgressCallback = bool (*)(void* UserData, std::int64_t Current, std::int64_t Total);
using TSimpleSFTPLogEvent = std::function<void(class TSimpleSFTP* Sender, const QString& Log)>;

// Attribute flags of version 3.
enum : std::uint32_t {
    SSH_FILEXFER_ATTR_SIZE = 0x00000001,
    SSH_FILEXFER_ATTR_UIDGID = 0x00000002,
    SSH_FILEXFER_ATTR_PERMISSIONS = 0x00000004,
    SSH_FILEXFER_ATTR_ACMODTIME = 0x00000008,
    SSH_FILEXFER_ATTR_EXTENDED = 0x80000000,
};

class TSimpleSFTP {
public:
    // OpenSSH's own bound on an SFTP message.
    static constexpr std::uint32_t kMaxPacketLength = 256 * 1024;
    // As OpenSSH's client: 64 requests of 32 KiB keep a loopback or LAN link busy.
    static constexpr int kMaxRequestsInFlight = 64;

    TSimpleSFTP();
    ~TSimpleSFTP();
    TSimpleSFTP(const TSimpleSFTP&) = delete;
    TSimpleSFTP& operator=(const TSimpleSFTP&) = delete;

    // Known-hosts files and the question for unknown keys, used by Connect.
    QString UserKnownHostsFile;
    QString OwnKnownHostsFile;
    THostKeyQuestion* HostKeyQuestion = nullptr;
    // Connect makes an SSH connection of its own rather than joining one of the process.
    bool NewSession = false;

    // SSH connection, host-key check, login, "sftp" channel, version exchange. Raises on failure
    // (disconnected then).
    void Connect(const QString& Host, const QString& Port, const QString& UserName, const QString& Password);
    // The same over a channel that is already open (a local sftp-server, a test's channel).
    void ConnectChannel(std::unique_ptr<TSFTPChannel> channel);
    void Disconnect();
    bool Connected() const { return FConnected; }

    QByteArray GetCurrentDir();
    QByteArray SetCurrentDir(const QByteArray& DirName);
    // The server's absolute form of the path, its links resolved (REALPATH).
    QByteArray RealPath(const QByteArray& path);
    // Raises when the folder's entries take more than MaxListingBytes on the wire.
    void ListDir(const QByteArray& DirName, TSFTPFileList& FileList);
    // STAT: false only when the server says there is no such file; other failures raise.
    bool FileExists(const QByteArray& FileName);
    std::int64_t GetFileSize(const QByteArray& FileName);
    void GetFileAtributes(const QByteArray& FileName, TSFTPFileAttributes& Attributes, bool FollowLink);
    void SetFileAtributes(const QByteArray& FileName, const TSFTPFileAttributes& Attributes);
    void GetFileTimes(const QByteArray& FileName, std::int64_t& AccessTime, std::int64_t& CreateTime, std::int64_t& ModifyTime);
    void SetFileTimes(const QByteArray& FileName, std::int64_t AccessTime, std::int64_t CreateTime, std::int64_t ModifyTime);
    void CreateDir(const QByteArray& DirName, const TSFTPFileAttributes* Attributes = nullptr);
    void DeleteDir(const QByteArray& DirName);
    void DeleteFileA(const QByteArray& FileName);
    void RenameFile(const QByteArray& OldName, const QByteArray& NewName, bool FailIfExists);
    std::int64_t PutFile(const QString& LocalFileName, const QByteArray& RemoteFileName, bool PreserveFileTimes,
                         bool Overwrite, bool Append, std::int64_t SourceStartPos,
                         TSimpleSFTPProgressCallback Callback, void* UserData);
    std::int64_t GetFile(const QByteArray& RemoteFileName, const QString& LocalFileName, bool PreserveFileTimes,
                         bool Overwrite, bool Append, std::int64_t SourceStartPos,
                         TSimpleSFTPProgressCallback Callback, void* UserData);
    // The remote file from SourceStartPos to the end it had when opened, written into fd at the
    // same offsets. Returns the bytes received.
    std::int64_t GetFileInto(const QByteArray& RemoteFileName, int fd, std::int64_t SourceStartPos,
                             TSimpleSFTPProgressCallback Callback, void* UserData);

    TSimpleSFTPLogEvent OnLog;

    // As the FTP client's bound on a listing.
    static constexpr std::int64_t kMaxListingBytes = std::int64_t(64) << 20;
    std::int64_t MaxListingBytes = kMaxListingBytes;

    int FTimeout = 60000;
    // A whole reply and a whole listing arrive within this, whatever trickles in meanwhile (0:
    // no bound); it also bounds the SSH handshake and login.
    int FReplyDeadline = 30000;
    // Set from any thread: a wait for the server ends (the session is over then). Not seen
    // during the SSH handshake and login, which FReplyDeadline bounds.
    const std::atomic<bool>* FCancel = nullptr;
    int FProtocolVersion = 3;
    std::uint32_t FRequestID = 5;
    QByteArray FEndOfLine = "\r\n";
    int FBufferSize = 0x8000;
    QByteArray FRemotePathSeparator = "/";
    QByteArray FCurrentDir = ".";

private:
    friend class TSFTPHandle;
    struct TReplyDeadline;
    struct Packet {
        std::uint8_t Type = 0;
        std::uint32_t Id = 0;
        QByteArray Body;
    };
    // A READ or WRITE on the wire.
    struct InFlight {
        std::uint32_t Id;
        std::int64_t Offset;
        std::int64_t Length;
    };

    void ResetSessionParams();
    void Init();
    // Builds the packet with the next id (none for INIT) and advances the id counter.
    QByteArray BuildPacket(std::uint8_t type, const QByteArray& fields, bool addId = true);
    void SendPacket(const QByteArray& packet);
    // Reads one packet; hasId says whether an id follows the type.
    Packet ReadPacket(bool hasId);
    Packet ReadPacketBounded(bool hasId);
    // Reads packets until the one with the id (others are dropped); expectedType 0: any type.
    Packet ReceivePacket(std::uint32_t id, std::uint8_t expectedType);
    // Reads packets until one answers a request of the list; takes that request off the list.
    Packet ReceiveOneOf(std::vector<InFlight>& inFlight, InFlight& answered);
    // Sends a request and waits for its reply.
    Packet Request(std::uint8_t type, const QByteArray& fields, std::uint8_t expectedType = 0);
    bool CheckStatus(const Packet& reply, const QString& message);
    [[noreturn]] void DoError(const QString& text);
    // OPEN or OPENDIR: the handle of a HANDLE reply, else the message.
    QByteArray OpenHandle(std::uint8_t type, const QByteArray& fields, const QString& message);
    QByteArray OpenFile(const QByteArray& path, std::uint32_t pflags);
    QByteArray OpenDir(const QByteArray& path);
    void CloseHandle(const QByteArray& handle);
    bool ReadDir(const QByteArray& readdirPacket, std::uint32_t id, const QByteArray& handle, TSFTPFileList& list,
                 std::int64_t& bytes);
    // The open file's data from start to its size at open time, written into fd from base on;
    // local names the file in messages.
    std::int64_t ReadInto(const QByteArray& handle, const QByteArray& remote, int fd, std::int64_t base, std::int64_t start,
                          const QString& local, TSimpleSFTPProgressCallback Callback, void* UserData);
    void InternalGetFileAtributes(std::uint8_t type, const QByteArray& pathOrHandle, TSFTPFileAttributes& attributes);
    std::int64_t GetFileSizeByHandle(const QByteArray& handle);
    QByteArray SetRealPath(const QByteArray& path);
    QByteArray ValidateRemoteDirName(const QByteArray& path) const;
    void Log(const QString& text);
    // Ends the session after a protocol or channel failure and raises it again.
    template <class F> auto Guarded(F&& f) -> decltype(f());

    std::unique_ptr<TSFTPChannel> FChannel;
    bool FConnected = false;
};

// Wire helpers, public for the tests' scripted servers.
namespace sftpwire {
void PutU32(QByteArray& out, std::uint32_t v);
void PutU64(QByteArray& out, std::uint64_t v);
void PutString(QByteArray& out, const QByteArray& s); // length first, also for an empty string
QByteArray Attributes(const TSFTPFileAttributes& a);
// Reads fields from a packet body; any read past its end raises ESFTPProtocolError.
class Reader {
public:
    explicit Reader(const QByteArray& body) : m_body(body) {}
    std::uint8_t U8();
    std::uint32_t U32();
    std::uint64_t U64();
    QByteArray String();
    void Attributes(TSFTPFileAttributes& a);
    qsizetype Left() const { return m_body.size() - m_pos; }

private:
    void Need(qsizetype n) const;
    const QByteArray& m_body;
    qsizetype m_pos = 0;
};
} // namespace sftpwire
