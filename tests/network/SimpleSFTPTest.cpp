// The SFTP packet layer against a scripted server (exact bytes, hostile replies) and against
// OpenSSH's sftp-server over pipes (operations, transfers, resume).
#include "SftpTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// fromHex skips characters that are not hex digits, and adjacent literals join before the call, so
// a packet can be written field by field in the tests below.
QByteArray Hex(const char* text) { return QByteArray::fromHex(text); }

// The same seed gives the same bytes on every run, so a failing transfer can be repeated. The
// buffer starts uninitialized, which is fine only because the loop writes every byte, keeping the
// low 8 bits of each 32-bit number.
QByteArray RandomBytes(qsizetype n, quint32 seed)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char(g.generate());
    return b;
}

// State behind a transfer's progress callback. Progress is static so that it fits a plain function
// pointer, and the object itself travels through the void pointer handed over beside it.
struct Counter {
    int calls = 0;
    int abortAfter = -1;
    std::int64_t lastCurrent = -1;
    static bool Progress(void* self, std::int64_t current, std::int64_t)
    {
        auto* c = static_cast<Counter*>(self);
        ++c->calls;
        c->lastCurrent = current;
        // Returning false asks the transfer to stop. A negative abortAfter lets it run to the end;
        // with abortAfter = 10, calls 1 to 9 return true and the tenth returns false.
        return c->abortAfter < 0 || c->calls < c->abortAfter;
    }
};

QStringList FolderEntries(const QString& folder)
{
    // Hidden and System entries are listed too, so a temporary file left behind by a transfer
    // shows up even when its name begins with a dot.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Pins the exact bytes of a login and of the upload of an empty file. Request ids count on from 6
// across both calls, so any extra or missing request shifts the ids and breaks the comparisons
// below.
TEST(SimpleSFTPWire, FirstPacketsAndAnUploadAreByteExact)
{
    TestDir dir;
    const QString empty = dir.createFile("empty", 0);
    // The client takes ownership of the channel. The raw pointer is kept to read Sent afterwards
    // and is good only while the client still holds the channel.
    auto* channel = new TScriptedChannel(reply::Default);
    TSimpleSFTP c;
    c.ConnectChannel(std::unique_ptr<TSFTPChannel>(channel));
    EXPECT_EQ(c.FCurrentDir, "/home/u");
    EXPECT_EQ(c.PutFile(empty, "/r", false, true, false, 0, nullptr, nullptr), 0);

    const std::vector<TSentPacket> sent = SplitPackets(channel->Sent);
    // Three packets of the login pair up with INIT, then come OPEN, WRITE and CLOSE of the upload:
    // 1 + 3 + 3 = 7. It is an ASSERT because the indexes below would run past a shorter vector.
    ASSERT_EQ(sent.size(), 7u);
    // INIT version 3, then REALPATH of "./." with id 6, OPENDIR and CLOSE of the login folder.
    EXPECT_EQ(sent[0].Bytes, Hex("000000050100000003"));
    // The length field counts what follows it: type 1 + id 4 + string length 4 + "./." 3 = 12, or
    // 0x0c.
    EXPECT_EQ(sent[1].Bytes, Hex("0000000c1000000006000000032e2f2e"));
    EXPECT_EQ(sent[2].Type, 11);
    EXPECT_EQ(sent[3].Type, 4);
    // A new file: pflags WRITE|CREAT|TRUNC and the blank attributes.
    EXPECT_EQ(sent[4].Bytes.toHex(), Hex("00000013030000000900000002" "2f72" "0000001a" "00000000").toHex());
    // The closing write carries its empty data string with its length.
    EXPECT_EQ(sent[5].Bytes.toHex(), Hex("00000017060000000a" "000000026831" "0000000000000000" "00000000").toHex());
    // CLOSE takes the id after the write's (0x0b after 0x0a) and gives back the two-byte handle
    // that the scripted server returned for OPEN.
    EXPECT_EQ(sent[6].Bytes, Hex("0000000b040000000b000000026831"));
}

// First the version handshake: a server newer than 3 is refused, an older one is accepted. Then
// how replies are matched to requests by id and by type.
TEST(SimpleSFTPWire, VersionAndReplyRouting)
{
    struct Case {
        QByteArray version;
        QString error; // empty: accepted
    } cases[] = {
        {reply::Version(6), QStringLiteral("Invalid protocol version: 3<6")},
        {reply::Version(2), {}},
        {reply::Version(3, Hex("000000076e65776c696e65000000010a")), {}}, // "newline" = "\n"
    };
    for (const Case& k : cases) {
        TSimpleSFTP c;
        const QString err = ErrorOf([&] {
            c.ConnectChannel(std::make_unique<TScriptedChannel>([&](const TSentPacket& r) {
                // Type 1 is INIT, so only the handshake reply changes; the rest of the login gets
                // ordinary answers and can finish when the version is accepted.
                return r.Type == 1 ? k.version : reply::Default(r);
            }));
        });
        if (k.error.isEmpty()) {
            EXPECT_TRUE(c.Connected()) << err.toStdString();
        } else {
            EXPECT_EQ(err, k.error);
            EXPECT_FALSE(c.Connected());
        }
    }
    TSimpleSFTP n;
    n.ConnectChannel(std::make_unique<TScriptedChannel>([](const TSentPacket& r) {
        // The extension is a pair of strings, each with its length in front: 7 bytes "newline",
        // then 1 byte 0x0a. The client has to take the value over as its line ending.
        return r.Type == 1 ? reply::Version(3, Hex("000000076e65776c696e65000000010a")) : reply::Default(r);
    }));
    EXPECT_EQ(n.FEndOfLine, "\n");

    // A reply with a foreign id is skipped; a wrong type is named; READDIR repeats its packet.
    auto* channel = new TScriptedChannel([](const TSentPacket& r) -> QByteArray {
        // REMOVE (13) gets two replies: an OK under a foreign id, then ATTRS under the right one.
        // Were the foreign OK accepted, the deletion would pass without an error; the message
        // naming 101 (STATUS) and 105 (ATTRS) shows that it was skipped.
        if (r.Type == 13)
            return reply::Status(r.Id + 100, 0) + reply::Attrs(r.Id, 1);
        if (r.Type == 12) {
            // The counter is static and is not reset: rounds 1 and 2 each give one name, and from
            // round 3 on the answer is status 1, end of file. A second listing in this test would
            // therefore come back empty.
            static int round = 0;
            return ++round <= 2 ? reply::Name(r.Id, "f" + QByteArray::number(round)) : reply::Status(r.Id, 1);
        }
        return reply::Default(r);
    });
    TSimpleSFTP c;
    c.ConnectChannel(std::unique_ptr<TSFTPChannel>(channel));
    EXPECT_EQ(ErrorOf([&] { c.DeleteFileA("x"); }), QStringLiteral("Unexpected packet type: 101<>105"));
    TSFTPFileList list;
    c.ListDir("/d", list);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Files(1)->FileName, "f2");
    std::vector<QByteArray> readdirs;
    for (const TSentPacket& p : SplitPackets(channel->Sent))
        if (p.Type == 12)
            readdirs.push_back(p.Bytes);
    ASSERT_EQ(readdirs.size(), 3u);
    // The whole packets are compared, ids included: the client sends one READDIR packet again and
    // again, so the replies of all rounds carry the same id.
    EXPECT_EQ(readdirs[0], readdirs[2]);
}

// A folder of endless entries: the listing stops at its bound (the FTP client's) and says so,
// with the bound a setting that may be lowered.
TEST(SimpleSFTPWire, AListingIsBoundedLikeTheFTPClients)
{
    struct Case {
        std::int64_t bound; // 0: the default
        std::int64_t sent;  // bytes of entries the server has, then EOF
        bool refused;
    } cases[] = {
        {0, std::int64_t(80) << 20, true},
        {0, std::int64_t(1) << 20, false},
        {std::int64_t(1) << 20, std::int64_t(2) << 20, true},
    };
    EXPECT_EQ(TSimpleSFTP::kMaxListingBytes, std::int64_t(64) << 20);
    for (const Case& k : cases) {
        std::int64_t served = 0;
        TSimpleSFTP c;
        c.ConnectChannel(std::make_unique<TScriptedChannel>([&](const TSentPacket& r) -> QByteArray {
            if (r.Type != 12)
                return reply::Default(r);
            // Status 1 is end of file. In the 1 MiB case it comes after six rounds of 202,404
            // bytes, the first total to reach 1,048,576.
            if (served >= k.sent)
                return reply::Status(r.Id, 1);
            // 200 entries of 1,000-byte names a round.
            QByteArray f;
            sftpwire::PutU32(f, 200);
            for (int i = 0; i < 200; ++i) {
                // served grows by more than 200 a round, so the numbers differ between rounds as
                // well as within one, and no name comes twice.
                const QByteArray name = QByteArray::number(served + i).rightJustified(1000, 'n');
                sftpwire::PutString(f, name);
                sftpwire::PutString(f, {});
                sftpwire::PutU32(f, 0);
            }
            // A round is 4 + 200 * (4 + 1000 + 4 + 4) = 202,404 bytes, which stays below the 256
            // KiB packet limit; a larger round would fail as an oversized packet instead of
            // reaching the listing bound.
            served += f.size();
            return reply::Packet(104, r.Id, f);
        }));
        if (k.bound)
            c.MaxListingBytes = k.bound;
        TSFTPFileList list;
        const QString error = ErrorOf([&] { c.ListDir("/d", list); });
        EXPECT_EQ(error, k.refused ? QStringLiteral("The server's listing is too long.") : QStringLiteral("(no error)"));
        // The reply that crosses the bound has already been served when the client stops, hence
        // the slack of one largest packet. With a bound of 1 MiB six rounds make 1,214,424 bytes,
        // within 1,310,720; a seventh would make 1,416,828 and fail here.
        EXPECT_LE(served, (k.bound ? k.bound : TSimpleSFTP::kMaxListingBytes) + 256 * 1024);
    }
}

// Every malformed reply ends the session with a protocol error; nothing is allocated from the
// lengths it claims (ASan would see an allocation of gigabytes or a read past the buffer).
TEST(SimpleSFTPWire, HostileRepliesEndTheSession)
{
    // Writes a length field that need not match the bytes after it, which reply::Packet is not
    // meant for. raw(100, 4 bytes) promises 100 bytes and then the stream runs dry.
    const auto raw = [](std::uint32_t length, const QByteArray& rest) {
        QByteArray out;
        sftpwire::PutU32(out, length);
        return out + rest;
    };
    // Each case spoils one reply and names the start of the error it must cause. onType also
    // selects the client call further down, so a case with a new type needs a look at both places.
    struct Case {
        const char* what;
        std::uint8_t onType; // the request whose reply is replaced
        std::function<QByteArray(std::uint32_t id)> reply;
        const char* error; // beginning of the message
    } cases[] = {
        {"packet of 4 GiB", 17, [&](std::uint32_t) { return raw(0xFFFFFFF0u, "x"); }, "Protocol error: packet of 4294967280 bytes"},
        {"packet over 256 KiB", 17, [&](std::uint32_t) { return raw(256 * 1024 + 1, "x"); }, "Protocol error: packet of 262145 bytes"},
        {"packet shorter than its header", 17, [&](std::uint32_t) { return raw(3, "abc"); }, "Protocol error: packet of 3 bytes is too short"},
        {"stream ends inside a packet", 17, [&](std::uint32_t) { return raw(100, Hex("69000000")); }, "Connection closed by the server"},
        {"string longer than its packet", 11,
         [](std::uint32_t id) { return reply::Packet(102, id, Hex("000003e8616263")); }, "Protocol error: truncated packet"},
        {"attributes cut short", 17,
         [](std::uint32_t id) { return reply::Packet(105, id, Hex("0000000100")); }, "Protocol error: truncated packet"},
        {"name count beyond its packet", 11,
         [](std::uint32_t id) { return reply::Handle(id, "h"); }, "Protocol error: truncated packet"},
        {"data longer than asked", 5,
         [](std::uint32_t id) {
             QByteArray f;
             // One byte more than the 32,768 (0x8000) that a READ asks for, in a packet that is
             // otherwise well formed, so only the check against the request can catch it.
             sftpwire::PutString(f, QByteArray(0x8000 + 1, 'x'));
             return reply::Packet(103, id, f);
         },
         "Protocol error: 32769 bytes of data for a request of 32768"},
        {"handle of 1000 bytes", 3,
         [](std::uint32_t id) { return reply::Handle(id, QByteArray(1000, 'h')); }, "Protocol error: handle of 1000 bytes"},
    };
    TestDir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The login sends OPENDIR as well, so the spoiled replies are held back until the session
        // stands; otherwise ConnectChannel would fail and not the call under test.
        bool armed = false;
        auto* channel = new TScriptedChannel([&](const TSentPacket& r) -> QByteArray {
            if (!armed)
                return reply::Default(r);
            // This case lets OPENDIR succeed and spoils READDIR: a count of 0xffffffff with a
            // single one-byte name behind it. Reserving room by the count would ask for gigabytes.
            if (r.Type == 12 && std::string(k.what).find("name count") != std::string::npos)
                return reply::Packet(104, r.Id, Hex("ffffffff0000000161"));
            // STAT (17) and FSTAT (8) report 0x20000 bytes, four blocks of 0x8000, unless STAT is
            // the reply to spoil. With a size of 0 the download would send no READ and the "data
            // longer than asked" case would not be reached.
            if (r.Type == 17 || r.Type == 8)
                return r.Type == k.onType ? k.reply(r.Id) : reply::Attrs(r.Id, 0x20000);
            if (r.Type == k.onType && r.Type != 11)
                return k.reply(r.Id);
            if (r.Type == 11 && k.onType == 11 && std::string(k.what).find("string") != std::string::npos)
                return k.reply(r.Id);
            return reply::Default(r);
        });
        // Copied before the channel changes hands, so the flag can still be read if the client has
        // destroyed the channel by the time of the check.
        const std::shared_ptr<bool> closed = channel->Closed;
        TSimpleSFTP c;
        c.ConnectChannel(std::unique_ptr<TSFTPChannel>(channel));
        armed = true;
        const QString err = ErrorOf([&] {
            // STAT is provoked by asking for a size, OPENDIR and READDIR by a listing, OPEN and
            // READ by a download.
            if (k.onType == 17)
                c.GetFileSize("/f");
            else if (k.onType == 11) {
                TSFTPFileList list;
                c.ListDir("/d", list);
            } else
                c.GetFile("/f", dir.filePath("out"), false, true, false, 0, nullptr, nullptr);
        });
        EXPECT_TRUE(err.startsWith(QString::fromLatin1(k.error))) << err.toStdString();
        EXPECT_FALSE(c.Connected());
        EXPECT_TRUE(*closed);
        EXPECT_FALSE(QFile::exists(dir.filePath("out")));
        // The folder must be quite empty: the target alone being absent would not rule out a
        // partial file under another name.
        EXPECT_EQ(FolderEntries(dir.path()), QStringList());
    }
}

// The file is announced with ten blocks, but only three arrive before the stream ends. The
// existing local file must keep its content, and no partial file may stay beside it.
TEST(SimpleSFTPWire, ServerClosingMidDownloadLeavesTheLocalFileAlone)
{
    TestDir dir;
    const QString local = dir.createFileWithContent("keep.txt", "the old content");
    int reads = 0;
    auto* channel = new TScriptedChannel([&](const TSentPacket& r) -> QByteArray {
        if (r.Type == 8)
            return reply::Attrs(r.Id, 10 * 0x8000);
        if (r.Type == 5) {
            // Requests may be sent ahead of their replies, so the script counts READs and answers
            // the fourth and later ones with no bytes; a client waiting for more then sees a
            // closed connection.
            if (++reads > 3)
                return {}; // the server is gone
            QByteArray f;
            sftpwire::PutString(f, QByteArray(0x8000, 'n'));
            return reply::Packet(103, r.Id, f);
        }
        return reply::Default(r);
    });
    TSimpleSFTP c;
    c.ConnectChannel(std::unique_ptr<TSFTPChannel>(channel));
    EXPECT_EQ(ErrorOf([&] { c.GetFile("/f", local, false, true, false, 0, nullptr, nullptr); }),
              QStringLiteral("Connection closed by the server"));
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(dir.readFile("keep.txt"), "the old content");
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{"keep.txt"});
}

// --- Against OpenSSH's sftp-server -----------------------------------------------------------

class SftpServerTest : public ::testing::Test {
protected:
    // The remote folder must exist before the server starts in it, and the server must run before
    // the client connects. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists("/usr/lib/openssh/sftp-server"));
        remote = QDir(dir.path()).filePath("remote");
        local = QDir(dir.path()).filePath("local");
        QDir().mkpath(remote);
        QDir().mkpath(local);
        channel = new TPipeChannel(remote);
        ASSERT_TRUE(channel->Started());
        c.ConnectChannel(std::unique_ptr<TSFTPChannel>(channel));
    }
    // Remote paths go to the client as encoded bytes, local ones as QString. Both are absolute and
    // lie on the same disk, so the tests can prepare and check the "remote" files directly.
    QByteArray R(const QString& name) const { return QFile::encodeName(remote + "/" + name); }
    QString L(const QString& name) const { return local + "/" + name; }
    // A file that cannot be opened reads as empty, so a comparison with empty data does not prove
    // that the file exists.
    QByteArray ReadFile(const QString& path) const
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // An ASSERT needs a function returning void, and it leaves only this helper: the calling test
    // is marked as failed but runs on.
    void WriteFile(const QString& path, const QByteArray& data) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
    // `from` has to lie on a packet boundary, because the split takes the first byte as the start
    // of a length field. Taking Sent.size() between two client calls gives such a mark.
    std::vector<TSentPacket> SentSince(qsizetype from) const { return SplitPackets(channel->Sent.mid(from)); }

    TestDir dir;
    QString remote, local;
    // Owned by c once SetUp has connected. c is declared last and so destroyed first, which ends
    // the session before the temporary folder goes.
    TPipeChannel* channel = nullptr;
    TSimpleSFTP c;
};

TEST_F(SftpServerTest, TransfersKeepTheirCallbacksAndEndWithAnEmptyWrite)
{
    // Only full blocks of 0x8000 bytes reach the callback: 0x10000 + 5 bytes make two calls, and
    // the last 5 bytes make none.
    struct Case {
        qsizetype size;
        int callbacks;
    } cases[] = {{0, 0}, {0x8000, 1}, {0x10000, 2}, {0x10000 + 5, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        const QByteArray data = RandomBytes(k.size, quint32(k.size));
        const QString name = QStringLiteral("f%1").arg(k.size);
        WriteFile(L(name), data);
        const qsizetype mark = channel->Sent.size();
        Counter up;
        EXPECT_EQ(c.PutFile(L(name), R(name), false, true, false, 0, &Counter::Progress, &up), k.size);
        EXPECT_EQ(up.calls, k.callbacks);
        EXPECT_EQ(ReadFile(remote + "/" + name), data);
        std::vector<TSentPacket> writes;
        for (const TSentPacket& p : SentSince(mark))
            if (p.Type == 6)
                writes.push_back(p);
        ASSERT_FALSE(writes.empty());
        // The fields of a WRITE are handle, offset and data. The handle is read only to get past
        // it; the last write must then stand at offset k.size with no data.
        sftpwire::Reader last(writes.back().Fields);
        last.String();
        EXPECT_EQ(last.U64(), std::uint64_t(k.size));
        EXPECT_EQ(last.String(), QByteArray());

        Counter down;
        const QString back = L(name + ".back");
        EXPECT_EQ(c.GetFile(R(name), back, false, true, false, 0, &Counter::Progress, &down), k.size);
        EXPECT_EQ(down.calls, k.callbacks);
        EXPECT_EQ(ReadFile(back), data);
        if (k.size == 0) {
            // The mark was set before the upload, so this looks through the packets of both
            // transfers.
            for (const TSentPacket& p : SentSince(mark))
                EXPECT_NE(p.Type, 5) << "no READ for an empty file";
        }
    }
    // The filter matches parts of names, so any leftover with this text in its name is found,
    // whichever file it belonged to.
    EXPECT_EQ(FolderEntries(local).filter(".korvdl").size(), 0);
    // ReadFile gives empty bytes for a missing file too, so the empty upload needs this check that
    // the file was really made.
    EXPECT_TRUE(c.FileExists(R("f0")));
}

// The steps build on each other: the remote file written first serves every download, and the
// local copy is reset before each one to the state that step needs.
TEST_F(SftpServerTest, LargeFileAbortResumeAndPipelining)
{
    // 3,145,851 bytes are 96 full blocks and 123 bytes, enough for many requests in flight and for
    // a short block at the end.
    const QByteArray data = RandomBytes(3 * 1024 * 1024 + 123, 7);
    WriteFile(remote + "/big", data);

    // An aborted download over an existing file keeps the old file whole and leaves nothing.
    WriteFile(L("big"), "old");
    const qsizetype beforeAbort = channel->Sent.size();
    Counter abort;
    // The tenth callback stops the transfer, long before the 96 full blocks are through, while
    // replies to requests already sent may still be on their way.
    abort.abortAfter = 10;
    EXPECT_EQ(ErrorOf([&] { c.GetFile(R("big"), L("big"), true, true, false, 0, &Counter::Progress, &abort); }),
              QStringLiteral("File transfer aborted: ") + remote + "/big");
    EXPECT_EQ(ReadFile(L("big")), "old");
    EXPECT_EQ(FolderEntries(local), QStringList{"big"});
    EXPECT_TRUE(c.Connected());
    EXPECT_TRUE(c.FileExists(R("big"))); // the session goes on after the drained replies
    const std::vector<TSentPacket> aborted = SentSince(beforeAbort);
    EXPECT_EQ(std::count_if(aborted.begin(), aborted.end(), [](const TSentPacket& p) { return p.Type == 4; }), 1)
        << "the remote handle is closed after the abort";

    // Resume: the first part is there, the rest is appended from where it ends.
    const qsizetype part = 1000 * 1000;
    WriteFile(L("big"), data.left(part));
    // The maximum keeps growing over the session, so it is reset; otherwise the aborted download
    // could satisfy the check below.
    channel->MaxOutstanding = 0;
    Counter resume;
    EXPECT_EQ(c.GetFile(R("big"), L("big"), false, false, true, part, &Counter::Progress, &resume), data.size() - part);
    EXPECT_EQ(ReadFile(L("big")), data);
    EXPECT_GT(channel->MaxOutstanding, 8) << "reads are pipelined";
    // The callback counts from the start of the file and not from the resume point. 2,145,851
    // bytes remain, which is 65 full blocks or 2,129,920 bytes, so the last call reports
    // 3,129,920; the final 15,931 bytes raise none.
    EXPECT_EQ(resume.lastCurrent, part + (data.size() - part) / 0x8000 * 0x8000);

    // A whole download replaces the existing file and takes its times along.
    WriteFile(L("big"), "old");
    // The first entry is the access time, the second the modification time. They are set after the
    // file's last write, which would otherwise replace the modification time.
    struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(remote + "/big").constData(), times, 0), 0);
    EXPECT_EQ(c.GetFile(R("big"), L("big"), true, true, false, 0, nullptr, nullptr), data.size());
    EXPECT_EQ(ReadFile(L("big")), data);
    EXPECT_EQ(QFileInfo(L("big")).lastModified().toSecsSinceEpoch(), 1200000000);

    // Upload resume: open with WRITE alone and write on at the remote size.
    WriteFile(L("up"), data);
    WriteFile(remote + "/up", data.left(part));
    const qsizetype mark = channel->Sent.size();
    channel->MaxOutstanding = 0;
    // The result is the number of bytes sent in this call, not the size of the finished file.
    EXPECT_EQ(c.PutFile(L("up"), R("up"), false, false, true, part, nullptr, nullptr), data.size() - part);
    EXPECT_EQ(ReadFile(remote + "/up"), data);
    EXPECT_GT(channel->MaxOutstanding, 8) << "writes are pipelined";
    const std::vector<TSentPacket> sent = SentSince(mark);
    ASSERT_FALSE(sent.empty());
    // OPEN is the very first packet: the client takes the resume offset from its caller and does
    // not ask the server for the size.
    ASSERT_EQ(sent[0].Type, 3);
    sftpwire::Reader open(sent[0].Fields);
    open.String();
    // 0x02 is WRITE. With TRUNC added the server would cut off the part that is already there.
    EXPECT_EQ(open.U32(), 0x02u);
}

TEST_F(SftpServerTest, FolderAndFileOperations)
{
    c.CreateDir(R("sub"));
    // The server answers with resolved paths, so the expected one is resolved as well, in case the
    // temporary folder is reached through a link.
    const QByteArray sub = QFile::encodeName(QDir(remote).canonicalPath() + "/sub");
    EXPECT_EQ(c.SetCurrentDir("sub"), sub);
    EXPECT_EQ(c.GetCurrentDir(), sub);
    EXPECT_TRUE(c.SetCurrentDir("").endsWith("/sub"));
    EXPECT_EQ(ErrorOf([&] { c.SetCurrentDir("missing"); }), "Unable to open directory: " + sub + "/missing\r\nNo such file");
    // A failed change must leave the current folder as it was, or later relative paths would be
    // resolved against a folder that does not exist.
    EXPECT_EQ(c.FCurrentDir, sub);

    WriteFile(remote + "/sub/a.txt", "12345");
    ASSERT_EQ(::symlink("a.txt", QFile::encodeName(remote + "/sub/link").constData()), 0);
    TSFTPFileList list;
    c.ListDir(R("sub"), list);
    // The server lists in no promised order; comparing names puts them as ".", "..", "a.txt",
    // "link", which the indexes below rely on.
    list.Sort([](const TSFTPFileAttributes& a, const TSFTPFileAttributes& b) { return a.FileName.compare(b.FileName); });
    ASSERT_EQ(list.Count(), 4); // ".", "..", "a.txt", "link" as the server sends them
    EXPECT_EQ(list.Files(0)->FileName, ".");
    EXPECT_EQ(list.Files(0)->file_type, 2);
    EXPECT_EQ(list.Files(2)->FileName, "a.txt");
    EXPECT_EQ(list.Files(2)->file_type, 1);
    EXPECT_EQ(list.Files(2)->size, 5);
    EXPECT_TRUE(list.Files(2)->LongName.startsWith("-rw"));
    EXPECT_EQ(list.Files(3)->file_type, 3);

    TSFTPFileAttributes a;
    // With false the link itself is described, its type bits being 0xA000; with true the link is
    // followed and the size is that of the 5-byte target.
    c.GetFileAtributes(R("sub/link"), a, false);
    EXPECT_EQ(a.permissions & 0xF000, 0xA000u);
    c.GetFileAtributes(R("sub/link"), a, true);
    EXPECT_EQ(a.size, 5);
    EXPECT_EQ(c.GetFileSize(R("sub/a.txt")), 5);

    c.SetFileTimes(R("sub/a.txt"), 1111111111, 0, 1222222222);
    // Starting at -1 shows that all three values are written. Version 3 of the protocol carries
    // access and modification time only, so the creation time comes back as 0.
    std::int64_t at = -1, ct = -1, mt = -1;
    c.GetFileTimes(R("sub/a.txt"), at, ct, mt);
    EXPECT_EQ(at, 1111111111);
    EXPECT_EQ(ct, 0);
    EXPECT_EQ(mt, 1222222222);

    c.RenameFile(R("sub/a.txt"), R("sub/b.txt"), true);
    EXPECT_FALSE(c.FileExists(R("sub/a.txt")));
    EXPECT_EQ(ErrorOf([&] { c.DeleteFileA(R("sub/a.txt")); }),
              QStringLiteral("Unable to delete file: ") + remote + "/sub/a.txt\r\nNo such file");
    c.DeleteFileA(R("sub/b.txt"));
    // Its target was renamed away above, so the link dangles by now; deleting has to act on the
    // link and not on what it points to.
    c.DeleteFileA(R("sub/link"));
    // Leaves the folder before it is deleted, so the session does not keep a current folder that
    // is gone.
    c.SetCurrentDir("/");
    c.DeleteDir(R("sub"));
    EXPECT_FALSE(QFileInfo::exists(remote + "/sub"));
    EXPECT_TRUE(ErrorOf([&] { c.DeleteDir(R("sub")); }).startsWith("Unable to delete directory: "));
}

// FileExists asks STAT: a file that exists but cannot be read is there; a folder that cannot
// be entered is an error, not a missing file.
TEST(SftpServerAsUser, FileExistsTellsUnreadableFromMissing)
{
    // Only root can start the server under another uid, and root itself would pass the permission
    // checks this test depends on.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the server as another user";
    TestDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    // STAT needs the right to search the folders on the path, not to read the file, so mode 0000
    // on the file must not make it look missing.
    const QString secret = dir.createFileWithContent("secret", "x");
    ::chmod(QFile::encodeName(secret).constData(), 0000);
    dir.createFileWithContent("closed/inner", "x");
    ::chmod(QFile::encodeName(dir.filePath("closed")).constData(), 0700);
    // The files belong to root, so for uid 65534 the "closed" folder with mode 0700 cannot be
    // entered, while the test folder with 0755 can.
    auto* channel = new TPipeChannel(dir.path(), 65534);
    ASSERT_TRUE(channel->Started());
    TSimpleSFTP c;
    c.ConnectChannel(std::unique_ptr<TSFTPChannel>(channel));
    EXPECT_TRUE(c.FileExists(QFile::encodeName(secret)));
    EXPECT_FALSE(c.FileExists(QFile::encodeName(dir.filePath("missing"))));
    EXPECT_TRUE(ErrorOf([&] { c.FileExists(QFile::encodeName(dir.filePath("closed/inner"))); })
                    .startsWith("Unable to get file attributes: "));
    // A refusal is an ordinary status reply, so unlike a malformed packet it leaves the session
    // usable.
    EXPECT_TRUE(c.Connected());
}
