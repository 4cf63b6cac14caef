// SFTP throughput and listing against OpenSSH's sftp, in the same run, to one sshd on 127.0.0.1
// that the benchmark starts itself (needs root for sshd and its test user):
//   download and upload of one 256 MiB file   target >= 0.9x sftp's speed
//   listing a folder of 10,000 entries        target <= 1.5x the time of sftp's "ls -l"
//   the window's download: the transfer engine beside a connected pane, as the window runs it
//                                             no second log-in; time <= 1.1x sftp's "get"
// Each figure is the best of several runs, ours and sftp's taken in turns, with the connection's
// own cost (log-in alone, measured the same way for each client) taken off, so that the transfer
// and the listing are compared.
#include "BenchFolder.h"
#include "BenchReport.h"
#include "SftpTestSupport.h"
#include "network/KRFTPEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kRuns = BenchSize(5, 1);
const int kListings = BenchSize(10, 1);
const int kBigMiB = BenchSize(256, 4);
const int kMany = BenchSize(10000, 100);

class AcceptAll : public THostKeyQuestion {
public:
    THostKeyAnswer AskUnknownHostKey(const THostKeyInfo&) override { return hkaAcceptOnce; }
};

struct Bench {
    TSshdServer& server;
    QString askpass;
    QString knownHosts;
    AcceptAll accept;

    // Seconds for our client: log-in, then the job, then log-out.
    double Ours(const std::function<void(TSimpleSFTP&)>& job)
    {
        QElapsedTimer t;
        t.start();
        TSimpleSFTP c;
        c.HostKeyQuestion = &accept;
        c.UserKnownHostsFile = knownHosts;
        c.OwnKnownHostsFile = knownHosts;
        c.Connect("127.0.0.1", QString::number(server.Port), TSshdServer::User(), TSshdServer::kPassword);
        if (job)
            job(c);
        c.Disconnect();
        return t.nsecsElapsed() / 1e9;
    }

    // Seconds for OpenSSH's sftp running the commands, its password given by an askpass helper.
    double Theirs(const QByteArray& commands)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SSH_ASKPASS", askpass);
        env.insert("SSH_ASKPASS_REQUIRE", "force");
        env.insert("DISPLAY", ":0");
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start("/usr/bin/sftp", {"-q", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=" + knownHosts,
                                  "-o", "PubkeyAuthentication=no", "-o", "BatchMode=no", "-P", QString::number(server.Port),
                                  QStringLiteral("%1@127.0.0.1").arg(TSshdServer::User())});
        p.write(commands + "bye\n");
        p.closeWriteChannel();
        p.waitForFinished(600000);
        const double s = t.nsecsElapsed() / 1e9;
        if (p.exitCode() != 0)
            std::fprintf(stderr, "sftp failed: %s\n", p.readAllStandardError().constData());
        return s;
    }
};

void Report(const char* what, double ours, double theirs, bool higherIsBetter, double target)
{
    const double ratio = higherIsBetter ? theirs / ours : ours / theirs;
    const bool met = higherIsBetter ? ratio >= target : ratio <= target;
    std::printf("%-34s ours %8.3f s  sftp %8.3f s  ratio %.2f  target %s %.2f  %s\n", what, ours, theirs, ratio,
                higherIsBetter ? ">=" : "<=", target, Verdict(met));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TSshdServer server;
    if (!server.Running()) {
        // Without root there is no sshd to measure against; CI runs as root and must run it.
        std::printf("bench_sftp: not run: %s\n", qPrintable(server.Reason));
        return ::geteuid() == 0 ? 1 : 0;
    }
    QTemporaryDir local;
    Bench b{server, local.filePath("askpass"), local.filePath("known_hosts"), {}};
    {
        QFile f(b.askpass);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("#!/bin/sh\necho '") + TSshdServer::kPassword + "'\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString remote = server.UserFolder;
    const QString big = remote + "/big";
    {
        QFile f(big);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 7 + (i >> 9));
        for (int i = 0; i < kBigMiB; ++i)
            f.write(block);
    }
    QDir().mkpath(remote + "/many");
    for (int i = 0; i < kMany; ++i) {
        QFile f(QStringLiteral("%1/many/entry-%2.txt").arg(remote).arg(i));
        f.open(QIODevice::WriteOnly);
    }
    ::chmod(QFile::encodeName(remote + "/big").constData(), 0644);
    const QByteArray bigRemote = QFile::encodeName(big);
    const QString down = local.filePath("down");
    const QString up = local.filePath("up");
    QFile::copy(big, up);

    const auto [oursLogin, theirsLogin] = BestOfBoth(kRuns, [&] { return b.Ours({}); }, [&] { return b.Theirs({}); });
    std::printf("log-in alone: ours %.3f s, sftp %.3f s\n", oursLogin, theirsLogin);

    const auto theirsGetOnce = [&] {
        QFile::remove(down);
        return b.Theirs("get " + bigRemote + " " + QFile::encodeName(down) + "\n");
    };
    const auto [oursGetAll, theirsGetAll] = BestOfBoth(
        kRuns,
        [&] {
            QFile::remove(down);
            const double s = b.Ours([&](TSimpleSFTP& c) { c.GetFile(bigRemote, down, false, true, false, 0, nullptr, nullptr); });
            BenchCheck(SameFileContent(big, down), "the download holds the remote file's bytes");
            return s;
        },
        theirsGetOnce);
    const double oursGet = oursGetAll - oursLogin, theirsGet = theirsGetAll - theirsLogin;
    Report("download 256 MiB (speed)", oursGet, theirsGet, true, 0.9);

    const QByteArray upRemote = QFile::encodeName(remote + "/up");
    const auto [oursPutAll, theirsPutAll] = BestOfBoth(
        kRuns,
        [&] {
            const double s = b.Ours([&](TSimpleSFTP& c) { c.PutFile(up, upRemote, false, true, false, 0, nullptr, nullptr); });
            BenchCheck(SameFileContent(up, remote + "/up"), "the upload holds the local file's bytes");
            return s;
        },
        [&] { return b.Theirs("put " + QFile::encodeName(up) + " " + upRemote + "\n"); });
    const double oursPut = oursPutAll - oursLogin, theirsPut = theirsPutAll - theirsLogin;
    Report("upload 256 MiB (speed)", oursPut, theirsPut, true, 0.9);

    // Ten listings in one session each, so that the listing and not the log-in is measured.
    const QByteArray many = QFile::encodeName(remote + "/many");
    QByteArray listCommands;
    for (int i = 0; i < kListings; ++i)
        listCommands += "ls -l " + many + "\n";
    const auto [oursListAll, theirsListAll] = BestOfBoth(
        kRuns,
        [&] {
            return b.Ours([&](TSimpleSFTP& c) {
                for (int i = 0; i < kListings; ++i) {
                    TSFTPFileList list;
                    c.ListDir(many, list);
                    if (!BenchCheck(list.Count() == kMany + 2, "the listing gives every entry, \".\" and \"..\""))
                        std::printf("listing gave %d entries\n", list.Count());
                }
            });
        },
        [&] { return b.Theirs(listCommands); });
    const double oursList = (oursListAll - oursLogin) / kListings, theirsList = (theirsListAll - theirsLogin) / kListings;
    Report("list 10,000 entries (time each)", oursList, theirsList, false, 1.5);

    // The window's download: the pane stays connected while the transfer engine fetches the file
    // beside it, on a connection of its own that logs in no second time.
    TKRFTPSiteInfo site;
    site.Host = QStringLiteral("127.0.0.1");
    site.Port = server.Port;
    site.User = TSshdServer::User();
    site.Pass = QString::fromLatin1(TSshdServer::kPassword);
    site.ServerType = QStringLiteral("sftp");
    TKRSFTPOptions options;
    options.UserKnownHostsFile = b.knownHosts;
    options.OwnKnownHostsFile = b.knownHosts;
    options.HostKeyQuestion = &b.accept;
    const auto logins = [&] { return int(server.Log().count(QStringLiteral("Accepted password for "))); };
    const int loginsBefore = logins();
    std::unique_ptr<TKRRemoteClient> pane = MakeRemoteClient(site, options);
    pane->Connect();
    const int loginsWithPane = logins();
    bool transferred = true;
    int engineLogins = 0; // counted over the engine's rounds alone: each of sftp's logs in once
    // Set beside sftp's "get" measured again in the same rounds, in turns with it.
    const auto [engineGet, theirsGetBeside] = BestOfBoth(
        kRuns,
        [&] {
            QFile::remove(down);
            const int loginsBefore = logins();
            QElapsedTimer t;
            t.start();
            TKRFTPEngine engine;
            engine.SetSite(site, options);
            bool done = false;
            engine.OnQueueDone = [&](TKRFTPEngine*) { done = true; };
            engine.FRequestQueue()->Add(down, big, 0, 0);
            engine.Start();
            while (!done && t.elapsed() < 600000)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
            const double s = t.nsecsElapsed() / 1e9;
            for (const TKRFTPQueueItem& i : engine.WorkItems())
                transferred &= i.Done == 1;
            transferred &= done && SameFileContent(big, down);
            engineLogins += logins() - loginsBefore;
            return s;
        },
        theirsGetOnce);
    pane->KeepAlive(); // the pane's connection still answers after the transfers
    pane->Disconnect();
    std::printf("window's download: %d log-in(s) for the pane, %d for the %d transfer(s) beside it\n",
                loginsWithPane - loginsBefore, engineLogins, kRuns);
    BenchCheck(transferred, "the engine's download is done and holds the remote file's bytes");
    BenchCheck(engineLogins == 0, "a transfer beside the connected pane logs in no second time");
    Report("window's download 256 MiB (time)", engineGet, theirsGetBeside - theirsLogin, false, 1.1);
    return BenchEnd();
}
