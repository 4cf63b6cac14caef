// ftpsite.ini: its lines, the old scrambled form, and passwords kept in the secret store
// (a gnome-keyring daemon on a private D-Bus session) and never in the file.
#include "network/FTPConnection.h"
#include "network/formFTPDialogs.h"

#include "SecretStoreTestSupport.h"
#include "SftpTestSupport.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QFile>
#include <QStringDecoder>
#include <QThread>

#include <gtest/gtest.h>
#undef signals // a GLib header uses the word
#include <gio/gio.h>
#define signals Q_SIGNALS
#include <csignal>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QStringList FileLines(const QString& path, QByteArray* raw = nullptr)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    if (raw)
        *raw = bytes;
    QStringDecoder dec(QStringConverter::Utf16LE);
    QString text = dec(bytes.mid(2));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

class FakeStore : public TKRSecretStore {
public:
    TKRSecretResult Answer = srNoStore;
    TKRSecretResult ReadPassword(const QString&, QString&) override { return Answer; }
    TKRSecretResult WritePassword(const QString&, const QString&) override { return Answer; }
    TKRSecretResult DeletePassword(const QString&) override { return Answer; }
};

TKRFTPSiteInfo* Site(const QString& name, const QString& pass)
{
    auto* s = new TKRFTPSiteInfo;
    s->Name = name;
    s->Host = "sftp.example.org";
    s->Port = 2222;
    s->User = "ann";
    s->Pass = pass;
    s->RemoteDir = "/srv";
    s->Passive = false;
    s->ServerType = "SFTP";
    return s;
}

// A D-Bus session bus of the test's own with a gnome-keyring daemon on it, its login keyring
// unlocked with a throwaway password, in a private home folder.
class KeyringSession {
public:
    KeyringSession()
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        m_dbus = Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, -1, out[1], -1);
        ::close(out[1]);
        QByteArray address;
        QElapsedTimer t;
        t.start();
        while (!address.contains('\n') && t.elapsed() < 10000) {
            pollfd p{out[0], POLLIN, 0};
            char buf[512];
            if (::poll(&p, 1, 100) > 0) {
                const ssize_t n = ::read(out[0], buf, sizeof buf);
                if (n <= 0)
                    break;
                address.append(buf, n);
            }
        }
        ::close(out[0]);
        if (!address.contains('\n')) {
            Reason = "dbus-daemon gave no address";
            return;
        }
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "HOME", "XDG_DATA_HOME"})
            m_saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.trimmed());
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toLocal8Bit());
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return;
        m_keyring = Spawn({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, in[0], -1, -1);
        ::close(in[0]);
        if (::write(in[1], "throwaway", 9) != 9)
            Reason = "cannot unlock the keyring";
        ::close(in[1]);
        t.restart();
        while (t.elapsed() < 10000) {
            QByteArray reply;
            RunCommand({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"},
                       &reply, 5000);
            if (reply.contains("boolean true")) {
                m_ready = true;
                return;
            }
            QThread::msleep(50);
        }
        Reason = "gnome-keyring-daemon did not come up";
    }
    ~KeyringSession()
    {
        // The secret-store client's bus connection would raise SIGTERM when its bus goes away.
        if (GDBusConnection* bus = m_ready ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr) : nullptr) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_object_unref(bus);
        }
        for (pid_t pid : {m_keyring, m_dbus})
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        for (const Saved& v : m_saved)
            v.set ? qputenv(v.name, v.value) : qunsetenv(v.name);
    }
    bool Ready() const { return m_ready; }
    std::string Reason;

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    std::vector<Saved> m_saved;
    QTemporaryDir m_home;
    pid_t m_dbus = -1, m_keyring = -1;
    bool m_ready = false;
};

// As the program reads a site's stored password: off the main thread, the answer taken by the
// list; waits for it at most ten seconds.
QString StoredPasswordOf(TKRFTPManager& m, int index)
{
    TKRFTPSiteInfo* site = m.GetSite(index);
    EXPECT_TRUE(site->PassUnread);
    QObject receiver;
    bool done = false;
    ReadPasswordAsync(m.SecretStore, site->StoredKey, &receiver, [&](TKRSecretResult result, const QString& password) {
        m.TakeStoredPassword(site->StoredKey, result, password);
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(done);
    EXPECT_FALSE(site->PassUnread);
    return site->Pass;
}

// One session for the whole run: the secret-store client keeps its first bus connection.
KeyringSession& SharedKeyring()
{
    static KeyringSession session;
    return session;
}

} // namespace

TEST(FTPSiteList, OldScrambledFormAndParsing)
{
    // RC4's published vector: key "Key", text "Plaintext".
    TKRFTPManager m;
    std::u16string text = u"Plaintext";
    m.ScramblePassword(text.data(), unsigned(text.size()), u"Key", 3);
    EXPECT_EQ(TKRFTPManager::PasswordToHex(text.data(), int(text.size())), "BBF316E8D940AF0AD3");
    m.ScramblePassword(text.data(), unsigned(text.size()), u"Key", 3);
    EXPECT_EQ(QString::fromStdU16String(text), "Plaintext");
    EXPECT_EQ(TKRFTPManager::HexToPassword("4142zz43"), QString::fromUtf16(u"AB\0C", 4));
    EXPECT_EQ(TKRFTPManager::HexToPassword("414"), QString::fromUtf16(u"A\u0004", 2));

    // A file of the old form, read with the installation's key.
    std::u16string pw = u"hunter2";
    m.ScramblePassword(pw.data(), unsigned(pw.size()), nullptr, 0);
    const QString hex = TKRFTPManager::PasswordToHex(pw.data(), int(pw.size()));
    TestDir dir;
    const QString path = dir.filePath("ftpsite.ini");
    QStringEncoder enc(QStringConverter::Utf16LE);
    dir.createFileWithContent("ftpsite.ini", QByteArray("\xFF\xFE", 2) + enc(QStringLiteral(
        "stray line\r\n[abc\r\nPASS=%1\r\nHost=h1\r\nport=x\r\npassive=y\r\n[Two]\r\nhost=h2\r\nport=2121\r\npassive=0\r\n"
        "servertype=sftp\r\nhost=ignored\r\n[two]\r\nhost=h3\r\n").arg(hex)));
    m.SecretStore = std::make_shared<FakeStore>();
    ASSERT_EQ(m.LoadFromFile(path), ERROR_SUCCESS);
    ASSERT_EQ(m.Count(), 3);
    struct Expect {
        QString name, host, pass, type;
        int port;
        bool passive;
    } expected[] = {
        {"ab", "h1", "hunter2", "", 21, true},
        {"Two", "h2", "", "sftp", 2121, false},
        {"two", "h3", "", "", 21, true},
    };
    for (int i = 0; i < 3; ++i) {
        const TKRFTPSiteInfo* s = m.GetSite(i);
        EXPECT_EQ(s->Name, expected[i].name);
        EXPECT_EQ(s->Host, expected[i].host);
        EXPECT_EQ(s->Pass, expected[i].pass);
        EXPECT_EQ(s->ServerType, expected[i].type);
        EXPECT_EQ(s->Port, expected[i].port);
        EXPECT_EQ(s->Passive, expected[i].passive);
    }
    EXPECT_EQ(m.IndexOfSite("TWO"), 1);
    EXPECT_EQ(m.IndexOfSite("none"), -1);
    EXPECT_THROW(m.GetSite(3), std::out_of_range);

    // A missing file keeps what is loaded.
    EXPECT_EQ(m.LoadFromFile(dir.filePath("missing.ini")), ERROR_SUCCESS);
    EXPECT_EQ(m.Count(), 3);
}

// Without a secret store a password reaches the file only when the user agrees, and then in
// the old form; the file is private either way and holds no site that would break its lines.
TEST(FTPSiteList, WithoutAStoreThePasswordStaysOutUnlessTheUserAgrees)
{
    TestDir dir;
    const QString path = dir.filePath("ftpsite.ini");
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree);
        const auto none = std::make_shared<FakeStore>();
        int asked = 0;
        TKRFTPManager m;
        m.SecretStore = none;
        m.OnAskKeepPasswordInFile = [&] {
            ++asked;
            return agree;
        };
        m.AddSite(Site("one", "pw-1"));
        m.AddSite(Site("two", "pw-2"));
        m.AddSite(Site("bad\nname", "x"));
        ASSERT_EQ(m.SaveToFile(path), ERROR_SUCCESS);
        EXPECT_EQ(asked, 1);
        QByteArray raw;
        const QStringList lines = FileLines(path, &raw);
        EXPECT_TRUE(raw.startsWith("\xFF\xFE"));
        ASSERT_EQ(lines.size(), 16);
        EXPECT_EQ(lines.mid(0, 8), (QStringList{"[one]", "host=sftp.example.org", "port=2222", "user=ann",
                                                lines[4], "remotedir=/srv", "passive=0", "servertype=SFTP"}));
        EXPECT_EQ(lines[4] == "pass=", !agree);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        TKRFTPManager back;
        back.SecretStore = none;
        back.LoadFromFile(path);
        ASSERT_EQ(back.Count(), 2);
        EXPECT_EQ(back.GetSite(1)->Pass, agree ? "pw-2" : "");
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"ftpsite.ini"});
}

TEST(FTPSiteList, PasswordsLiveInTheSecretStoreAndNotInTheFile)
{
    KeyringSession& session = SharedKeyring();
    if (!session.Ready())
        GTEST_SKIP() << session.Reason;
    TestDir dir;
    const QString path = dir.filePath("ftpsite.ini");
    const QString password = QString::fromUtf16(u"s\u20ACcr3t-pw");
    const auto store = std::make_shared<TKRKeychainStore>();
    {
        TKRFTPManager m;
        m.SecretStore = store;
        bool asked = false;
        m.OnAskKeepPasswordInFile = [&] { return asked = true; };
        m.AddSite(Site("work", password));
        m.AddSite(Site("open", ""));
        ASSERT_EQ(m.SaveToFile(path), ERROR_SUCCESS);
        EXPECT_FALSE(asked);
    }
    QByteArray raw;
    const QStringList lines = FileLines(path, &raw);
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines[4], "pass=");
    EXPECT_EQ(lines[12], "pass=");
    EXPECT_FALSE(raw.contains(QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)));

    QString inStore;
    EXPECT_EQ(store->ReadPassword(TKRFTPManager::SecretKey(*std::unique_ptr<TKRFTPSiteInfo>(Site("work", ""))), inStore), srOk);
    EXPECT_EQ(inStore, password);

    TKRFTPManager back;
    back.SecretStore = store;
    ASSERT_EQ(back.LoadFromFile(path), ERROR_SUCCESS);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(StoredPasswordOf(back, 0), password);
    EXPECT_EQ(StoredPasswordOf(back, 1), "");
}

// A site deleted or renamed in the site manager takes its password out of the store at the
// next save; a renamed site's password moves to its new key, and the other sites keep theirs.
TEST(FTPSiteList, DeletedAndRenamedSitesLeaveNoPasswordBehind)
{
    KeyringSession& session = SharedKeyring();
    if (!session.Ready())
        GTEST_SKIP() << session.Reason;
    TestDir dir;
    const QString path = dir.filePath("ftpsite.ini");
    const auto store = std::make_shared<TKRKeychainStore>();
    auto inStore = [&](const QString& name, QString* password = nullptr) {
        const std::unique_ptr<TKRFTPSiteInfo> s(Site(name, ""));
        QString text;
        const TKRSecretResult r = store->ReadPassword(TKRFTPManager::SecretKey(*s), text);
        if (password)
            *password = text;
        return r;
    };
    {
        TKRFTPManager m;
        m.SecretStore = store;
        for (const char* name : {"gone", "old-name", "kept"})
            m.AddSite(Site(name, QStringLiteral("pw-") + name));
        ASSERT_EQ(m.SaveToFile(path), ERROR_SUCCESS);
    }
    for (const char* name : {"gone", "old-name", "kept"})
        ASSERT_EQ(inStore(name), srOk) << name;

    // As the program does it: the list read back (passwords from the store), edited in the
    // site manager, saved.
    TKRFTPManager m;
    m.SecretStore = store;
    ASSERT_EQ(m.LoadFromFile(path), ERROR_SUCCESS);
    ASSERT_EQ(m.Count(), 3);
    TfFTPSiteManager d;
    d.OnMessage = [](const QString&, unsigned) { return int(IDYES); };
    QTimer::singleShot(0, &d, [&] {
        d.lbSites->setCurrentRow(0);
        d.DeleteSelected(false);
        d.lbSites->setCurrentRow(0);
        d.eName->setText("new-name");
        d.btnOk->click();
    });
    ASSERT_TRUE(d.Execute(&m));
    ASSERT_EQ(m.SaveToFile(path), ERROR_SUCCESS);

    struct Case {
        const char* Name;
        TKRSecretResult Result;
        QString Password;
    };
    for (const Case& c : {Case{"gone", srNotFound, {}}, Case{"old-name", srNotFound, {}}, Case{"new-name", srOk, "pw-old-name"},
                          Case{"kept", srOk, "pw-kept"}}) {
        SCOPED_TRACE(c.Name);
        QString password;
        EXPECT_EQ(inStore(c.Name, &password), c.Result);
        EXPECT_EQ(password, c.Password);
    }
    TKRFTPManager back;
    back.SecretStore = store;
    ASSERT_EQ(back.LoadFromFile(path), ERROR_SUCCESS);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.GetSite(0)->Name, "new-name");
    EXPECT_EQ(StoredPasswordOf(back, 0), "pw-old-name");
}

// Reading the list asks the store nothing, however long it would take to answer; a save keeps
// the passwords never read where they are.
TEST(FTPSiteList, LoadingAsksTheStoreNothing)
{
    TestDir dir;
    const QString path = dir.filePath("ftpsite.ini");
    {
        TKRFTPManager m;
        m.SecretStore = std::make_shared<FakeStore>();
        m.OnAskKeepPasswordInFile = [] { return true; };
        m.AddSite(Site("stored", ""));
        m.AddSite(Site("in-file", "old-pw"));
        ASSERT_EQ(m.SaveToFile(path), ERROR_SUCCESS);
    }
    const auto store = std::make_shared<TBlockingStore>();
    TKRFTPManager m;
    m.SecretStore = store;
    ASSERT_EQ(m.LoadFromFile(path), ERROR_SUCCESS);
    EXPECT_EQ(store->ReadCount(), 0);
    ASSERT_EQ(m.Count(), 2);
    const QString key = TKRFTPManager::SecretKey(*m.GetSite(0));
    EXPECT_TRUE(m.GetSite(0)->PassUnread);
    EXPECT_EQ(m.GetSite(0)->StoredKey, key);
    EXPECT_FALSE(m.GetSite(1)->PassUnread);
    EXPECT_EQ(m.GetSite(1)->Pass, "old-pw");

    ASSERT_EQ(m.SaveToFile(path), ERROR_SUCCESS);
    EXPECT_EQ(store->ReadCount(), 0);
    EXPECT_FALSE(store->Changed.contains(key)) << store->Changed.join(' ').toStdString();
    EXPECT_TRUE(m.GetSite(0)->PassUnread);
}

// A read runs on the store's worker and returns at once; its answer comes on the main thread,
// except for a read cancelled or one whose receiver is gone.
TEST(FTPSiteList, PasswordReadsRunOffTheMainThread)
{
    const auto store = std::make_shared<TBlockingStore>();
    QObject receiver;
    auto gone = std::make_unique<QObject>();
    QStringList answers;
    auto note = [&](const QString& name) {
        return [&answers, name](TKRSecretResult result, const QString& password) {
            answers << QStringLiteral("%1 %2 %3").arg(name).arg(int(result)).arg(password);
        };
    };
    ReadPasswordAsync(store, "a", &receiver, note("a"));
    ReadPasswordAsync(store, "b", &receiver, note("b"))->Cancel();
    ReadPasswordAsync(store, "c", gone.get(), note("c"));
    ReadPasswordAsync(store, "d", &receiver, note("d"));
    gone.reset();
    QElapsedTimer t;
    t.start();
    while (store->ReadCount() == 0 && t.elapsed() < kEventWaitMs)
        QThread::msleep(5);
    // The first read is held by the store; the main thread goes on meanwhile.
    ASSERT_EQ(store->ReadCount(), 1);
    EXPECT_NE(store->ReadOn, std::this_thread::get_id());
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(answers.isEmpty());
    store->Release();
    t.restart();
    while (answers.size() < 2 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(answers, (QStringList{"a 0 pw of a", "d 0 pw of d"}));
    EXPECT_FALSE(store->Reads.contains("b"));
}

// Only a store that cannot be reached brings up the question of keeping the password in the
// file; one that is waiting on the user (its own prompt open) keeps the job and is not asked
// about again.
TEST(FTPSiteList, AStoreWaitingOnTheUserBringsNoQuestion)
{
    TestDir dir;
    const QString path = dir.filePath("ftpsite.ini");
    struct Case {
        TKRSecretResult Answer;
        int Asked;
    };
    for (const Case& c : {Case{srWaiting, 0}, Case{srNoStore, 1}}) {
        SCOPED_TRACE(int(c.Answer));
        const auto store = std::make_shared<FakeStore>();
        store->Answer = c.Answer;
        TKRFTPManager m;
        m.SecretStore = store;
        int asked = 0;
        m.OnAskKeepPasswordInFile = [&] {
            ++asked;
            return true;
        };
        m.AddSite(Site("one", "pw-1"));
        ASSERT_EQ(m.SaveToFile(path), ERROR_SUCCESS);
        EXPECT_EQ(asked, c.Asked);
        EXPECT_EQ(FileLines(path).value(4) == "pass=", c.Asked == 0);
    }
}

// The desktop's store: a job that outlives its wait says the store is waiting, not that there
// is none, and goes on to its end.
TEST(FTPSiteList, AStoreThatTakesLongIsWaitingAndTheJobGoesOn)
{
    KeyringSession& session = SharedKeyring();
    if (!session.Ready())
        GTEST_SKIP() << session.Reason;
    TKRKeychainStore impatient(0, 0);
    EXPECT_EQ(impatient.WritePassword("late@h:1 late", "late-pw"), srWaiting);
    TKRKeychainStore store;
    QString password;
    EXPECT_EQ(store.ReadPassword("late@h:1 late", password), srOk);
    EXPECT_EQ(password, "late-pw");
    EXPECT_EQ(store.DeletePassword("late@h:1 late"), srOk);
}

// The site manager reads a stored password when it shows the site, and shows it when the store
// answers; a password the user typed meanwhile wins, and a site never shown is never read.
TEST(FTPSiteList, TheSiteManagerShowsAStoredPasswordWhenTheStoreAnswers)
{
    const auto store = std::make_shared<TBlockingStore>();
    TKRFTPManager m;
    m.SecretStore = store;
    for (const char* name : {"first", "typed", "never"}) {
        TKRFTPSiteInfo* s = Site(name, "");
        s->PassUnread = true;
        s->StoredKey = TKRFTPManager::SecretKey(*s);
        m.AddSite(s);
    }
    TfFTPSiteManager d;
    QString shown;
    QTimer::singleShot(0, &d, [&] {
        // The first site's read is held: the user goes on to the next and types a password.
        d.lbSites->setCurrentRow(1);
        QTest::keyClicks(d.ePassword, "mine");
        store->Release();
        QElapsedTimer t;
        t.start();
        while (d.FSites->GetSite(1)->PassUnread && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(d.ePassword->text(), "mine");
        d.lbSites->setCurrentRow(0);
        shown = d.ePassword->text();
        d.btnOk->click();
    });
    ASSERT_TRUE(d.Execute(&m));
    const QString first = TKRFTPManager::SecretKey(*m.GetSite(0));
    EXPECT_EQ(shown, "pw of " + first);
    EXPECT_EQ(m.GetSite(0)->Pass, "pw of " + first);
    EXPECT_FALSE(m.GetSite(0)->PassUnread);
    EXPECT_EQ(m.GetSite(1)->Pass, "mine");
    EXPECT_FALSE(m.GetSite(1)->PassUnread);
    EXPECT_TRUE(m.GetSite(2)->PassUnread);
    EXPECT_EQ(store->Reads, (QStringList{first, TKRFTPManager::SecretKey(*m.GetSite(1))}));
}

// A save waits on a store that is waiting (its own prompt open) once: the rest of its calls go
// to the store's worker, in order, without holding up the window.
TEST(FTPSiteList, ASaveWaitsOnAWaitingStoreOnce)
{
    class TWaitingStore : public TKRSecretStore {
    public:
        TKRSecretResult ReadPassword(const QString& key, QString&) override { return Note(key); }
        TKRSecretResult WritePassword(const QString& key, const QString&) override { return Note(key); }
        TKRSecretResult DeletePassword(const QString& key) override { return Note(key); }
        std::mutex Lock;
        QStringList Keys;
        int OnMain = 0;

    private:
        TKRSecretResult Note(const QString& key)
        {
            const std::lock_guard<std::mutex> hold(Lock);
            Keys << key;
            OnMain += QThread::currentThread() == QCoreApplication::instance()->thread();
            return srWaiting;
        }
    };
    TestDir dir;
    const auto store = std::make_shared<TWaitingStore>();
    TKRFTPManager m;
    m.SecretStore = store;
    int asked = 0;
    m.OnAskKeepPasswordInFile = [&] { return ++asked > 0; };
    QStringList keys;
    for (const auto& [name, pass] : {std::pair{"one", "pw-1"}, {"two", "pw-2"}, {"three", ""}})
        keys << TKRFTPManager::SecretKey(*m.GetSite(m.AddSite(Site(name, pass))));
    ASSERT_EQ(m.SaveToFile(dir.filePath("ftpsite.ini")), ERROR_SUCCESS);
    EXPECT_EQ(asked, 0);
    QElapsedTimer t;
    t.start();
    auto calls = [&] {
        const std::lock_guard<std::mutex> hold(store->Lock);
        return store->Keys.size();
    };
    while (calls() < keys.size() && t.elapsed() < kEventWaitMs)
        QThread::msleep(5);
    const std::lock_guard<std::mutex> hold(store->Lock);
    EXPECT_EQ(store->Keys, keys);
    EXPECT_EQ(store->OnMain, 1);
}
