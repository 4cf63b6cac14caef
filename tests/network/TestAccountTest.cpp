// The network tests' system accounts: a left-over is told from a live account by its maker's pid
// and start time, and every change of the account files waits for the one lock of the machine.
#include "SftpTestSupport.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray CommentOf(const QByteArray& name)
{
    QFile passwd(QStringLiteral("/etc/passwd"));
    passwd.open(QIODevice::ReadOnly);
    for (const QByteArray& line : passwd.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() >= 5 && fields[0] == name)
            return fields[4];
    }
    return {};
}

bool Exists(const QByteArray& name)
{
    return RunCommand({"/usr/bin/id", "-u", QString::fromLatin1(name)}) == 0;
}

// A process that only waits, ended (and reaped) on destruction.
struct TSleeper {
    pid_t Pid = Spawn({QStringLiteral("/bin/sleep"), QStringLiteral("120")}, -1, -1, -1);
    ~TSleeper() { End(); }
    void End()
    {
        StopChild(Pid);
        Pid = -1;
    }
};

} // namespace

TEST(TestAccounts, AnAccountIsLeftOverOnlyWhenItsVeryMakerHasGone)
{
    const QByteArray self = TestAccountMark(::getpid());
    ASSERT_TRUE(self.startsWith("korv test " + QByteArray::number(::getpid()) + ' ')) << self.toStdString();
    TSleeper gone;
    gone.End();
    EXPECT_TRUE(TestAccountMark(gone.Pid).isEmpty());

    const QByteArray pid = QByteArray::number(::getpid());
    struct Case {
        const char* What;
        QByteArray Name, Comment;
        bool Alive;
    };
    const Case cases[] = {
        {"its maker", "korvsftp" + pid, self, true},
        // The pid is alive, but it is another process than the one that made the account.
        {"a later process of the same pid", "korvsftp" + pid, "korv test " + pid + " 1", false},
        {"a maker that has gone", "korvsftp1", "korv test 4194304 5", false},
        {"a broken mark", "korvsftp" + pid, "korv test x", false},
        // Accounts of older test programs name their maker by the pid in the name alone.
        {"an older account of a live pid", "korvsftp" + pid, "", true},
        {"an older account of a gone pid", "korvsftp4194304", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TestAccountOwnerAlive(c.Name, c.Comment), c.Alive) << c.What;
}

TEST(TestAccounts, LeftOversAreRemovedAndLiveAccountsKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making system accounts needs root";
    TSleeper maker;
    const QByteArray name = "korvsftp" + QByteArray::number(maker.Pid);
    {
        TTestAccountLock lock;
        ASSERT_TRUE(lock.Held()) << lock.Reason.toStdString();
        QString reason;
        ASSERT_TRUE(MakeTestAccount(name, maker.Pid, reason)) << reason.toStdString();
        EXPECT_EQ(CommentOf(name), TestAccountMark(maker.Pid));
        EXPECT_FALSE(RemoveLeftTestAccounts().contains(name));
        EXPECT_TRUE(Exists(name));
    }
    maker.End();
    TTestAccountLock lock;
    ASSERT_TRUE(lock.Held()) << lock.Reason.toStdString();
    // Another test process may have been first to take it away.
    RemoveLeftTestAccounts();
    EXPECT_FALSE(Exists(name));
}

TEST(TestAccounts, ChangesWaitForTheOneLockOfTheMachine)
{
    std::optional<TTestAccountLock> held(std::in_place);
    ASSERT_TRUE(held->Held()) << held->Reason.toStdString();
    // Another process cannot take it meanwhile (flock(1) on the same file)...
    const QStringList tryLock{QStringLiteral("/usr/bin/flock"), QStringLiteral("-n"), TTestAccountLock::Path(), QStringLiteral("/bin/true")};
    EXPECT_EQ(RunCommand(tryLock), 1);
    // ...nor another holder in this process, which waits until it is let go.
    EXPECT_FALSE(TTestAccountLock(0).Held());
    std::atomic<bool> got{false};
    std::thread waiter([&] { got = TTestAccountLock().Held(); });
    held.reset();
    waiter.join();
    EXPECT_TRUE(got);
    // Free again for other processes (which may hold it a moment themselves).
    EXPECT_EQ(RunCommand({QStringLiteral("/usr/bin/flock"), QStringLiteral("-w"), QStringLiteral("60"), TTestAccountLock::Path(),
                          QStringLiteral("/bin/true")},
                         nullptr, 90000),
              0);
}
