// The FTP client against real servers on 127.0.0.1 (pyftpdlib with MLSD and UTF-8, vsftpd with
// LIST and raw byte names; passive and active data connections) and against a scripted server
// that lies, floods, stalls and drops.
#include "network/FTPClient.h"

#include "FtpTestSupport.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray RandomBytes(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator rng(size);
    for (char& c : b)
        c = char(rng.generate());
    return b;
}

// A temporary file holding the bytes, open for reading at its start.
struct TLocalFile {
    QTemporaryDir Dir;
    QString Path;
    int Fd = -1;
    explicit TLocalFile(const QByteArray& bytes = {})
    {
        Path = Dir.filePath("local");
        QFile f(Path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        Fd = ::open(QFile::encodeName(Path).constData(), O_RDWR | O_CLOEXEC);
    }
    ~TLocalFile() { ::close(Fd); }
    QByteArray Contents() const
    {
        QFile f(Path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

void Login(TFTPClient& c, int port, const QByteArray& user = "u", const QByteArray& password = "p")
{
    c.Host = QStringLiteral("127.0.0.1");
    c.Port = port;
    c.Username = user;
    c.Password = password;
    c.Connect();
}

const TFTPListItem* Find(const std::vector<TFTPListItem>& items, const QByteArray& name)
{
    for (const TFTPListItem& i : items)
        if (i.Name == name)
            return &i;
    return nullptr;
}

} // namespace

struct ServerCase {
    TFtpServer::Kind Kind;
    bool Passive;
};

class FTPRealServer : public ::testing::TestWithParam<ServerCase> {};

TEST_P(FTPRealServer, FoldersFilesTransfersAndAbort)
{
    TFtpServer server(GetParam().Kind);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    TFTPClient c;
    c.Passive = GetParam().Passive;
    c.TimeoutMs = 20000;
    QList<QByteArray> log;
    c.OnLog = [&](const QByteArray& line, int direction) { log.append(QByteArray::number(direction) + line); };
    Login(c, server.Port, server.User, server.Password);
    const bool py = GetParam().Kind == TFtpServer::PyFtpdlib;
    EXPECT_EQ(c.Utf8(), py);
    EXPECT_EQ(c.HasMLSD(), py);
    EXPECT_TRUE(log.contains("0PASS ***"));
    for (const QByteArray& line : log)
        EXPECT_FALSE(line.contains(server.Password));

    const QByteArray home = c.RetrieveCurrentDir();
    c.MakeDir("sub dir");
    c.ChangeDir("sub dir");
    EXPECT_EQ(c.RetrieveCurrentDir(), home + (home.endsWith('/') ? "" : "/") + "sub dir");

    const QByteArray content = RandomBytes(3 * 1024 * 1024 + 5);
    TLocalFile up(content);
    EXPECT_EQ(c.Put("f.bin", up.Fd, false, {}), std::uint64_t(content.size()));
    EXPECT_EQ(c.Size("f.bin"), content.size());
    EXPECT_EQ(c.Size("missing"), -1);
    EXPECT_GT(c.ModifiedTime("f.bin"), 0);
    QList<QByteArray> raw;
    const auto items = c.List(&raw);
    const TFTPListItem* f = Find(items, "f.bin");
    ASSERT_NE(f, nullptr) << raw.join('\n').constData();
    EXPECT_EQ(f->Type, fitFile);
    EXPECT_EQ(f->Size, std::uint64_t(content.size()));

    TLocalFile down;
    std::uint64_t lastSeen = 0;
    EXPECT_EQ(c.Get("f.bin", down.Fd, 0, [&](std::uint64_t n) { lastSeen = n; return true; }), std::uint64_t(content.size()));
    EXPECT_EQ(lastSeen, std::uint64_t(content.size()));
    EXPECT_EQ(down.Contents(), content);

    // Resume: the rest from an offset; append: more at the end.
    TLocalFile tail;
    EXPECT_EQ(c.Get("f.bin", tail.Fd, 1000000, {}), std::uint64_t(content.size() - 1000000));
    EXPECT_EQ(tail.Contents(), content.mid(1000000));
    TLocalFile more("appended");
    c.Put("f.bin", more.Fd, true, {});
    EXPECT_EQ(c.Size("f.bin"), content.size() + 8);

    // Stopped inside the file: the session goes on.
    TLocalFile part;
    EXPECT_THROW(c.Get("f.bin", part.Fd, 0, [](std::uint64_t) { return false; }), EFTPAbortError);
    EXPECT_TRUE(c.Connected());
    EXPECT_NO_THROW(c.Noop());
    EXPECT_EQ(c.Size("f.bin"), content.size() + 8);

    c.Rename("f.bin", "g.bin");
    EXPECT_EQ(c.Size("g.bin"), content.size() + 8);
    try {
        c.Delete("f.bin");
        ADD_FAILURE() << "deleting a missing file succeeded";
    } catch (const EFTPReplyError& e) {
        EXPECT_EQ(e.Code / 100, 5);
    }
    c.Delete("g.bin");
    c.ChangeDirUp();
    EXPECT_EQ(c.RetrieveCurrentDir(), home);
    c.RemoveDir("sub dir");
    EXPECT_EQ(Find(c.List(), "sub dir"), nullptr);
    c.Disconnect();
    EXPECT_FALSE(c.Connected());
}

INSTANTIATE_TEST_SUITE_P(Servers, FTPRealServer,
                         ::testing::Values(ServerCase{TFtpServer::PyFtpdlib, true}, ServerCase{TFtpServer::PyFtpdlib, false},
                                           ServerCase{TFtpServer::Vsftpd, true}, ServerCase{TFtpServer::Vsftpd, false}),
                         [](const auto& info) {
                             return std::string(info.param.Kind == TFtpServer::PyFtpdlib ? "pyftpdlib" : "vsftpd") +
                                    (info.param.Passive ? "Passive" : "Active");
                         });

TEST(FTPClient, NamesComeBackByteForByte)
{
    // vsftpd passes names as bytes (no UTF-8 offered); pyftpdlib speaks UTF-8.
    struct Case {
        TFtpServer::Kind Kind;
        QByteArray Name;
    };
    const Case cases[] = {{TFtpServer::Vsftpd, QByteArray("caf\xe9 \xff.txt")}, {TFtpServer::PyFtpdlib, QByteArray("Gr\xc3\xbc\xc3\x9f" "e.txt")}};
    for (const Case& k : cases) {
        TFtpServer server(k.Kind);
        if (!server.Running())
            GTEST_SKIP() << server.Reason.toStdString();
        const QByteArray local = QFile::encodeName(server.Root) + '/' + k.Name;
        const int fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "bytes", 5), 5);
        ::close(fd);
        TFTPClient c;
        Login(c, server.Port, server.User, server.Password);
        const auto items = c.List();
        ASSERT_NE(Find(items, k.Name), nullptr) << k.Name.toHex().constData();
        TLocalFile down;
        c.Get(k.Name, down.Fd, 0, {});
        EXPECT_EQ(down.Contents(), QByteArray("bytes"));
        c.Rename(k.Name, k.Name + "2");
        struct stat st;
        EXPECT_EQ(::stat((local + "2").constData(), &st), 0);
        ::unlink((local + "2").constData()); // the temporary folder's own clean-up reads names as text
    }
}

TEST(FTPClient, WrongPasswordIsTheServersRefusal)
{
    TFtpServer server(TFtpServer::Vsftpd);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    TFTPClient c;
    try {
        Login(c, server.Port, server.User, "wrong");
        ADD_FAILURE() << "logged in with a wrong password";
    } catch (const EFTPReplyError& e) {
        EXPECT_EQ(e.Code, 530);
    }
    EXPECT_FALSE(c.Connected());
}

TEST(FTPClient, NoCommandCarriesALineBreakOrNul)
{
    TScriptedFtpServer server;
    server.Files["ok"] = "x";
    TFTPClient c;
    Login(c, server.Port);
    const QByteArray bad = "a\r\nDELE victim";
    TLocalFile file("x");
    const std::function<void()> calls[] = {
        [&] { c.ChangeDir(bad); },
        [&] { c.MakeDir(bad); },
        [&] { c.RemoveDir(bad); },
        [&] { c.Delete(bad); },
        [&] { c.Rename("ok", bad); },
        [&] { c.Rename(bad, "ok"); },
        [&] { c.Size(QByteArray("a\nDELE victim")); },
        [&] { c.Get(bad, file.Fd, 0, {}); },
        [&] { c.Put(QByteArray("a\0DELE victim", 13), file.Fd, false, {}); },
        [&] { c.SendCmd(bad); },
    };
    for (const auto& call : calls)
        EXPECT_THROW(call(), EFTPUnsafeArgument);
    EXPECT_NO_THROW(c.Noop());
    c.Disconnect();
    for (const QByteArray& line : server.Received()) {
        EXPECT_FALSE(line.contains("victim")) << line.constData();
        EXPECT_NE(line, QByteArray("a"));
    }
}

TEST(FTPClient, PassiveAddressOfTheServerIsNotUsed)
{
    // A reply naming another host (a bounce) must not send the data connection there.
    TScriptedFtpServer server;
    server.Replies["EPSV"] = "502 no\r\n";
    server.PasvAddress = "10,99,88,77";
    server.Listing = "type=file;size=1; one\r\n";
    TFTPClient c;
    c.ConnectTimeoutMs = 3000;
    Login(c, server.Port);
    const auto items = c.List();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Name, QByteArray("one"));
}

TEST(FTPClient, HostileRepliesEndTheSession)
{
    struct Case {
        const char* What;
        QByteArray Verb;
        QByteArray Reply;
    };
    QByteArray flood = "211-start\r\n";
    while (flood.size() <= TFTPClient::kMaxReply)
        flood += " a feature line that never ends the reply\r\n";
    const Case cases[] = {
        {"overlong line", "PWD", "257 \"" + QByteArray(TFTPClient::kMaxLine + 10, 'a') + "\"\r\n"},
        {"endless multi-line reply", "PWD", flood},
        {"no reply at all", "PWD", ""},
        {"not an FTP reply", "PWD", "hello\r\n"},
        {"service closing", "PWD", "421 going down\r\n"},
    };
    for (const Case& k : cases) {
        TScriptedFtpServer server;
        server.Replies[k.Verb] = k.Reply;
        TFTPClient c;
        c.TimeoutMs = 500;
        Login(c, server.Port);
        QElapsedTimer t;
        t.start();
        EXPECT_THROW(c.RetrieveCurrentDir(), EFTPConnectionError) << k.What;
        EXPECT_FALSE(c.Connected()) << k.What;
        EXPECT_LT(t.elapsed(), 5000) << k.What;
    }
}

TEST(FTPClient, ServerDroppingMidFileFailsTheDownload)
{
    TScriptedFtpServer server;
    server.Files["big"] = RandomBytes(200000);
    server.DropAfter = 5000;
    TFTPClient c;
    c.TimeoutMs = 2000;
    Login(c, server.Port);
    TLocalFile down;
    EXPECT_THROW(c.Get("big", down.Fd, 0, {}), EFTPConnectionError);
    EXPECT_FALSE(c.Connected());
}
