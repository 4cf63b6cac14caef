// Programs started as children get their arguments and working folder as exact bytes, and their
// output, errors and exit status come back.
#include "platform/NameCodec.h"
#include "platform/Spawn.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>

using platform::ChildProcess;

namespace {

const QString kShell = QStringLiteral("/bin/sh");
// Prints each argument followed by a NUL, then the working folder.
const QString kEcho = QStringLiteral("for a; do printf '%s\\0' \"$a\"; done; pwd");

} // namespace

TEST(ChildProcess, ArgumentsAndFolderArriveAsTheirBytes)
{
    TestDir dir;
    const QByteArray folder = platform::EncodeName(dir.path()) + "/dir\xE9";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    // Two look-alikes: the Latin-1 byte and the replacement character's UTF-8.
    const QList<QByteArray> args = {"caf\xE9", "caf\xEF\xBF\xBD", "-n", "a b;$x\n\"'"};
    QStringList list = {QStringLiteral("-c"), kEcho, QStringLiteral("sh")};
    for (const QByteArray& a : args)
        list << platform::DecodeName(a);
    ChildProcess p;
    ASSERT_TRUE(p.Start(kShell, list, platform::DecodeName(folder), {.CaptureOutput = true}));
    ASSERT_TRUE(p.WaitForFinished(20000));
    EXPECT_TRUE(p.NormalExit());
    EXPECT_EQ(p.ExitCode(), 0);
    QByteArray expected;
    for (const QByteArray& a : args)
        expected += a + '\0';
    EXPECT_EQ(p.TakeOutput(), expected + folder + '\n');
    ::rmdir(folder.constData());
}

TEST(ChildProcess, OutputErrorsInputAndStatus)
{
    const struct {
        const char* script;
        ChildProcess::TErrors errors;
        QByteArray input, output, errorText;
        int code;
    } cases[] = {
        {"echo out; echo err >&2; exit 3", ChildProcess::ErrorsCaptured, {}, "out\n", "err\n", 3},
        {"echo out; echo err >&2", ChildProcess::ErrorsWithOutput, {}, "out\nerr\n", {}, 0},
        {"echo err >&2", ChildProcess::ErrorsDiscarded, {}, {}, {}, 0},
        {"cat; cat >&2", ChildProcess::ErrorsCaptured, "typed\n", "typed\n", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ChildProcess p;
        ASSERT_TRUE(p.Start(kShell, {QStringLiteral("-c"), QString::fromLatin1(c.script)}, {},
                            {.InputPipe = !c.input.isEmpty(), .CaptureOutput = true, .Errors = c.errors}));
        EXPECT_TRUE(p.Write(c.input));
        p.CloseInput();
        ASSERT_TRUE(p.WaitForFinished(20000));
        EXPECT_EQ(p.ExitCode(), c.code);
        EXPECT_EQ(p.TakeOutput(), c.output);
        EXPECT_EQ(p.TakeErrors(), c.errorText);
    }
}

// What a program writes just before it ends is kept, also when it ends in the middle of a pump,
// between the reading of its pipes and the look at whether it has ended.
TEST(ChildProcess, WhatAProgramWritesAsItEndsIsKept)
{
    TestDir dir;
    const QString go = dir.filePath(QStringLiteral("go"));
    ChildProcess p;
    // It writes and ends only once the pump has begun.
    const QString script = QStringLiteral("while [ ! -e '%1' ]; do sleep 0.01; done; echo out; echo err >&2").arg(go);
    ASSERT_TRUE(p.Start(kShell, {QStringLiteral("-c"), script}, {}, {.CaptureOutput = true, .Errors = ChildProcess::ErrorsCaptured}));
    bool released = false;
    p.DuringPump = [&] {
        if (released)
            return;
        released = true;
        QFile(go).open(QIODevice::WriteOnly);
        // Until the program has ended (it stays unreaped until the pump looks).
        pollfd end{p.EndFd(), POLLIN, 0};
        ::poll(&end, 1, kEventWaitMs);
    };
    QElapsedTimer t;
    t.start();
    while (p.Pump(100) && t.elapsed() < kEventWaitMs) {
    }
    EXPECT_EQ(p.TakeOutput(), "out\n");
    EXPECT_EQ(p.TakeErrors(), "err\n");
}

TEST(ChildProcess, FailuresToStartAndKillsLeaveNothingBehind)
{
    TestDir dir;
    ChildProcess missing;
    EXPECT_FALSE(missing.Start(dir.filePath("no such program"), {}, {}, {}));
    EXPECT_EQ(errno, ENOENT);
    ChildProcess badFolder;
    EXPECT_FALSE(badFolder.Start(kShell, {QStringLiteral("-c"), QStringLiteral("true")}, dir.filePath("no such folder"), {}));
    EXPECT_EQ(errno, ENOENT);

    // A killed program ends abnormally; one still running when its object goes is killed and
    // reaped (no zombie is left: it is no child any more).
    ChildProcess killed;
    ASSERT_TRUE(killed.Start(kShell, {QStringLiteral("-c"), QStringLiteral("sleep 30")}, {}, {}));
    EXPECT_TRUE(killed.Running());
    killed.Kill();
    ASSERT_TRUE(killed.WaitForFinished(20000));
    EXPECT_FALSE(killed.NormalExit());
    EXPECT_FALSE(killed.Running());

    {
        ChildProcess left;
        ASSERT_TRUE(left.Start(kShell, {QStringLiteral("-c"), QStringLiteral("sleep 30")}, {}, {}));
        EXPECT_TRUE(left.Running());
    }
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcess, TerminalIsTheProgramsOwnControllingTerminalInRawMode)
{
    // Input and output are a terminal, it is the controlling one of a session of the program's
    // own, and what is typed arrives unchanged without being echoed back.
    const QString script = QStringLiteral(
        "test -t 0 && test -t 1 && : </dev/tty || exit 4;"
        "set -- $(cat /proc/$$/stat); [ \"$6\" = \"$$\" ] || exit 5;"
        "printf 'word: '; IFS= read -r x; printf '[%s]\\n' \"$x\"");
    ChildProcess p;
    ASSERT_TRUE(p.Start(kShell, {QStringLiteral("-c"), script}, {}, {.CaptureOutput = true, .Terminal = true}));
    QByteArray said;
    while (!said.contains("word: ") && p.Pump(100))
        said += p.TakeOutput();
    ASSERT_TRUE(p.Write("a b $x \"'\n"));
    ASSERT_TRUE(p.WaitForFinished(20000));
    EXPECT_EQ(p.ExitCode(), 0);
    EXPECT_EQ(said + p.TakeOutput(), QByteArray("word: [a b $x \"']\n"));
}

TEST(ChildProcess, InheritsOnlyTheDescriptorItIsGiven)
{
    TestDir dir;
    const QByteArray path = platform::EncodeName(dir.path()) + "/f\xFF";
    const int write = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(write, 0);
    ASSERT_EQ(::write(write, "bytes", 5), 5);
    ::close(write);
    const int given = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    const int other = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(given, 0);
    ASSERT_GE(other, 0);
    ChildProcess p;
    ASSERT_TRUE(p.Start(kShell, {QStringLiteral("-c"), QStringLiteral("cat /dev/fd/%1; test -e /dev/fd/%2 && echo leaked").arg(given).arg(other)},
                        {}, {.CaptureOutput = true, .InheritFd = given}));
    ASSERT_TRUE(p.WaitForFinished(20000));
    EXPECT_EQ(p.TakeOutput(), QByteArray("bytes"));
    // Still closed on exec in this process for every other child.
    EXPECT_EQ(::fcntl(given, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(given);
    ::close(other);
    ::unlink(path.constData());
}
