// The SSH transport against a real sshd on 127.0.0.1: the host key is settled before any
// password leaves, the login, and a file through the channel.
#include "SftpTestSupport.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QDir>
#include <QThread>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QByteArray ReadAll(const QString& path)
{
    // A file that cannot be opened gives an empty array. Descendants counts on that when a process
    // ends between the listing of /proc and the read.
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The processes below `parent` (by /proc's parent links), nearest first.
QList<pid_t> Descendants(pid_t parent)
{
    // The list is both the result and the work still to do: children found are appended and later
    // searched for their own children. With 10 the parent of 11 and 11 the parent of 12 it grows
    // from {10} to {10, 11, 12}, and the start is dropped at the end.
    QList<pid_t> out{parent};
    for (qsizetype i = 0; i < out.size(); ++i)
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool ok = false;
            const pid_t pid = pid_t(entry.toInt(&ok));
            if (!ok)
                continue;
            const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
            // The name in parentheses may hold spaces, so the split starts after the last ")". "12
            // (sshd) S 10 ..." gives "S" and "10", the state and the parent's pid; the size check
            // below passes over an empty read.
            const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && pid_t(fields[1].toInt()) == out[i])
                out << pid;
        }
    out.removeFirst();
    return out;
}

// Accepts the key once and then stops the server's processes of the connection, so that the
// login that follows is never answered; they go on when it is destroyed.
class TStallingQuestion : public TRecordingQuestion {
public:
    explicit TStallingQuestion(pid_t server) : m_server(server) { Answer = hkaAcceptOnce; }
    ~TStallingQuestion() override
    {
        // A stopped process acts on SIGTERM only once it goes on, so they must be woken before the
        // server can end in an orderly way.
        for (pid_t p : Stopped)
            ::kill(p, SIGCONT);
    }
    THostKeyAnswer AskUnknownHostKey(const THostKeyInfo& key) override
    {
        // The question comes after the server has sent its key and before the login, so the
        // processes of this connection exist by now. The listening process is not among them, as
        // Descendants leaves out its start. A stopped process keeps its socket open: the client
        // meets silence, not a closed connection.
        Stopped = Descendants(m_server);
        for (pid_t p : Stopped)
            ::kill(p, SIGSTOP);
        return TRecordingQuestion::AskUnknownHostKey(key);
    }
    QList<pid_t> Stopped;

private:
    pid_t m_server;
};

} // namespace

// Gives each test a server, a folder and a client of its own. The client is declared last and so
// destroyed first, while the question it points to and the server still exist. SetUp points both
// known_hosts paths into the test's folder, which keeps the real user's files out of play, and
// skips the test when sshd cannot run here.
class SshdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.Running())
            GTEST_SKIP() << server.Reason.toStdString();
        ownFile = dir.filePath("own_known_hosts");
        userFile = dir.filePath("user_known_hosts");
        c.OwnKnownHostsFile = ownFile;
        c.UserKnownHostsFile = userFile;
        c.HostKeyQuestion = &question;
        c.FTimeout = 20000;
    }
    QString Port() const { return QString::number(server.Port); }
    void Connect(const QString& password = QString::fromLatin1(TSshdServer::kPassword))
    {
        c.Connect("127.0.0.1", Port(), TSshdServer::User(), password);
    }
    // sshd writes its log as it goes: wait until the connection's end is in it.
    QString LogAfterDisconnect() const
    {
        QElapsedTimer t;
        t.start();
        QString log;
        // After ten seconds the log is returned as it stands, so a missing end shows up in the
        // caller's checks and does not hang the test.
        while (t.elapsed() < 10000) {
            log = server.Log();
            if (log.contains("Connection closed") || log.contains("Disconnected from") || log.contains("disconnect"))
                break;
            QThread::msleep(50);
        }
        return log;
    }

    TSshdServer server;
    TestDir dir;
    QString ownFile, userFile;
    TRecordingQuestion question;
    TSimpleSFTP c;
};

TEST_F(SshdTest, UnknownKeyIsAskedSavedAndThenKnown)
{
    question.Answer = hkaAcceptAndSave;
    Connect();
    ASSERT_TRUE(c.Connected());
    // An ASSERT, because the lines below index the first entry.
    ASSERT_EQ(question.Asked.size(), 1u);
    EXPECT_EQ(question.Asked[0].KeyType, "ssh-ed25519");
    EXPECT_EQ(question.Asked[0].Fingerprint, server.HostKeyFingerprint());
    const QByteArray saved = ReadAll(ownFile);
    // A port other than 22 is written as "[host]:port" in a known_hosts file, so the key holds for
    // this port alone.
    EXPECT_TRUE(saved.startsWith(QStringLiteral("[127.0.0.1]:%1 ").arg(server.Port).toLatin1())) << saved.toStdString();
    EXPECT_TRUE(saved.contains(server.HostKeyLine().toLatin1()));
    EXPECT_EQ(QFile::permissions(ownFile) & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_FALSE(QFile::exists(userFile)) << "the user's file is only read";

    // A file both ways through the SSH channel.
    const QByteArray data(200000, 'k');
    const QString local = dir.createFileWithContent("up", data);
    const QByteArray remote = QFile::encodeName(server.UserFolder + "/up");
    EXPECT_EQ(c.PutFile(local, remote, false, true, false, 0, nullptr, nullptr), data.size());
    EXPECT_EQ(c.GetFile(remote, dir.filePath("down"), false, true, false, 0, nullptr, nullptr), data.size());
    EXPECT_EQ(dir.readFile("down"), data);
    c.Disconnect();

    TRecordingQuestion second;
    // A fresh question with an empty list: if it is still empty after the connection, the saved
    // key alone settled the matter.
    c.HostKeyQuestion = &second;
    Connect();
    EXPECT_TRUE(c.Connected());
    EXPECT_TRUE(second.Asked.empty());
    EXPECT_TRUE(server.Log().contains(QStringLiteral("Accepted password for ") + TSshdServer::User()));
}

TEST_F(SshdTest, KeyAcceptedOnceIsAskedAgainAndARefusedKeySendsNoPassword)
{
    question.Answer = hkaAcceptOnce;
    Connect();
    EXPECT_TRUE(c.Connected());
    c.Disconnect();
    // Accepting once leaves nothing on disk, so the next connection has to ask again.
    EXPECT_FALSE(QFile::exists(ownFile));

    question.Answer = hkaRefuse;
    EXPECT_TRUE(ErrorOf([&] { Connect(); }).startsWith("The host key of 127.0.0.1 was not accepted"));
    // The count runs over both connections; the second entry shows that the earlier answer was not
    // remembered.
    EXPECT_EQ(question.Asked.size(), 2u);
    EXPECT_FALSE(c.Connected());
}

TEST_F(SshdTest, ChangedKeyIsRefusedBeforeAnyLogin)
{
    // The user's file knows another key for this host and port.
    TestDir other;
    // Also an ed25519 key, so the client finds a known key of the same type that differs, and not
    // merely an unknown host.
    const TOtherKey old = MakeOtherKey(other.path());
    ASSERT_FALSE(old.Line.isEmpty());
    dir.createFileWithContent("user_known_hosts", QStringLiteral("[127.0.0.1]:%1 ").arg(server.Port).toLatin1() + old.Line + '\n');
    question.Answer = hkaAcceptAndSave; // cannot let it pass
    const QString err = ErrorOf([&] { Connect(); });
    // One text says it all: the file that holds the old key, and the old and the new fingerprint.
    EXPECT_TRUE(err.startsWith("The host key of 127.0.0.1 has changed")) << err.toStdString();
    EXPECT_TRUE(err.contains("Known key (in " + dir.filePath("user_known_hosts") + "): ssh-ed25519 " + old.Fingerprint))
        << err.toStdString();
    EXPECT_TRUE(err.contains("Key the server offers now: ssh-ed25519 " + server.HostKeyFingerprint())) << err.toStdString();
    EXPECT_TRUE(err.contains("remove the old one from " + dir.filePath("user_known_hosts") + ".")) << err.toStdString();
    EXPECT_TRUE(question.Asked.empty());
    EXPECT_FALSE(c.Connected());
    EXPECT_FALSE(QFile::exists(ownFile));
    // The log has to be waited for: text missing from a log that is still being written would
    // prove nothing. The server runs at LogLevel DEBUG1, where sshd notes each userauth-request it
    // gets.
    const QString log = LogAfterDisconnect();
    EXPECT_FALSE(log.contains("userauth-request")) << log.toStdString();
    EXPECT_FALSE(log.contains("password", Qt::CaseInsensitive)) << log.toStdString();
}

TEST_F(SshdTest, RefusedLoginAndAHostThatDoesNotAnswer)
{
    question.Answer = hkaAcceptOnce;
    // The key is accepted first, so the password is the one thing left that can fail.
    EXPECT_EQ(ErrorOf([&] { Connect("wrong"); }), QStringLiteral("Authentication failed for user ") + TSshdServer::User());
    EXPECT_FALSE(c.Connected());

    // Nothing listens on a port just freed.
    TSimpleSFTP lone;
    lone.OwnKnownHostsFile = ownFile;
    lone.UserKnownHostsFile = userFile;
    lone.FTimeout = 5000;
    // No question is set on this client, as the attempt is expected to end before a host key
    // arrives.
    const QString err = ErrorOf([&] { lone.Connect("127.0.0.1", "1", "u", "p"); });
    EXPECT_TRUE(err.startsWith("Unable to connect to 127.0.0.1:1")) << err.toStdString();
    EXPECT_FALSE(lone.Connected());
}

// A login the server leaves unanswered past the timeout is reported as such, not as a wrong
// password.
TEST_F(SshdTest, ALoginLeftUnansweredIsNoRefusedPassword)
{
    // Destroyed at the end of the test body, before the fixture stops the server, so the halted
    // processes are running again by then.
    TStallingQuestion stalling(server.Pid());
    c.HostKeyQuestion = &stalling;
    // In milliseconds, and the source of the "2 seconds" in the expected text. It is short because
    // the test has to sit it out.
    c.FTimeout = 2000;
    const QString err = ErrorOf([&] { Connect(); });
    // Had nothing been stopped, the login would be answered and the check below would test
    // something else.
    ASSERT_FALSE(stalling.Stopped.isEmpty());
    EXPECT_EQ(err, QStringLiteral("The server did not answer the login within 2 seconds.")) << err.toStdString();
    EXPECT_FALSE(c.Connected());
}

TEST_F(SshdTest, ConnectionsToTheSameSiteShareOneLogIn)
{
    // sshd writes this line once for each log-in, not for each channel, so the count tells a
    // shared connection from a second one.
    const auto logins = [&] { return int(server.Log().count(QStringLiteral("Accepted password for "))); };
    question.Answer = hkaAcceptOnce;
    Connect();
    TSimpleSFTP second;
    second.OwnKnownHostsFile = ownFile;
    second.UserKnownHostsFile = userFile;
    second.HostKeyQuestion = &question;
    second.FTimeout = 20000;
    second.Connect("127.0.0.1", Port(), TSshdServer::User(), TSshdServer::kPassword);
    ASSERT_TRUE(second.Connected());
    EXPECT_EQ(logins(), 1) << "the second connection opens a channel over the first one's log-in";
    EXPECT_EQ(question.Asked.size(), 1u) << "a key accepted once holds for the connection it was accepted for";

    // A wrong password does not ride on the open connection.
    TSimpleSFTP intruder;
    intruder.OwnKnownHostsFile = ownFile;
    intruder.UserKnownHostsFile = userFile;
    intruder.HostKeyQuestion = &question;
    intruder.FTimeout = 20000;
    // Host, port and user match the open connection and just the password differs, so sharing must
    // depend on the password as well.
    EXPECT_EQ(ErrorOf([&] { intruder.Connect("127.0.0.1", Port(), TSshdServer::User(), "wrong"); }),
              QStringLiteral("Authentication failed for user ") + TSshdServer::User());
    EXPECT_EQ(question.Asked.size(), 2u) << "the wrong password made a connection of its own";

    // The two channels carry their own requests at the same time: a download on one thread, listings
    // on the other.
    QByteArray data(3 << 20, Qt::Uninitialized);
    // 31 times the index repeats after 256 bytes, so the block number is added to shift the
    // pattern every 2048 bytes: byte 0 is 0 and byte 2048 is 1. The whole repeats after 512 KiB,
    // so blocks swapped within that span are noticed.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 31 + (i >> 11));
    const QString big = server.UserFolder + "/big";
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    // The file belongs to this process's user, and the test account reads it through the right
    // given to others.
    QFile::setPermissions(big, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
    const QByteArray folder = QFile::encodeName(server.UserFolder);
    std::atomic<int> gotRight{0};
    // Each client object is used by one thread at a time; what the two threads share is the
    // connection beneath. The thread counts its good downloads, and the checks wait until it has
    // been joined.
    std::thread downloads([&] {
        for (int i = 0; i < 3; ++i) {
            const QString local = dir.filePath(QStringLiteral("down%1").arg(i));
            if (second.GetFile(QFile::encodeName(big), local, false, true, false, 0, nullptr, nullptr) == data.size() && ReadAll(local) == data)
                ++gotRight;
        }
    });
    int listed = 0;
    for (int i = 0; i < 30; ++i) {
        TSFTPFileList list;
        c.ListDir(folder, list);
        // Each of the 30 listings must show the file once, so a reply that went to the wrong
        // channel would upset the total.
        for (int k = 0; k < list.Count(); ++k)
            listed += list.Files(k)->FileName == "big" ? 1 : 0;
    }
    // Joined before the first client disconnects, so the part below starts with no transfer under
    // way.
    downloads.join();
    EXPECT_EQ(gotRight.load(), 3);
    EXPECT_EQ(listed, 30);

    // Closing the first leaves the second working; once both are closed the next connects anew.
    c.Disconnect();
    EXPECT_TRUE(second.FileExists(QFile::encodeName(big)));
    second.Disconnect();
    Connect();
    EXPECT_TRUE(c.FileExists(QFile::encodeName(big)));
    // One log-in for the shared pair and one for the new connection; the refused password adds no
    // such line.
    EXPECT_EQ(logins(), 2);
    EXPECT_EQ(question.Asked.size(), 3u) << "the intruder's own connection and the new one were asked";
}

TEST(SshdKeyboardInteractive, PamPromptIsAnsweredWithThePassword)
{
    // With true the server turns PasswordAuthentication off and leaves keyboard-interactive as the
    // one way in, so a login that works must have answered the prompt.
    TSshdServer server(true);
    if (!server.Running())
        GTEST_SKIP() << server.Reason.toStdString();
    TestDir dir;
    TRecordingQuestion question;
    question.Answer = hkaAcceptOnce;
    TSimpleSFTP c;
    c.OwnKnownHostsFile = dir.filePath("own");
    c.UserKnownHostsFile = dir.filePath("user");
    c.HostKeyQuestion = &question;
    c.Connect("127.0.0.1", QString::number(server.Port), TSshdServer::User(), TSshdServer::kPassword);
    EXPECT_TRUE(c.Connected());
    EXPECT_TRUE(c.FileExists(QFile::encodeName(server.UserFolder)));
    EXPECT_TRUE(server.Log().contains("keyboard-interactive"));
}
