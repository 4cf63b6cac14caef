// FTP throughput against reference clients in the same run, to one vsftpd on 127.0.0.1 that
// the benchmark starts itself (needs root for vsftpd and its test user):
//   download and upload of one 256 MiB file     target >= 0.9x curl's speed
//   the same upload through the window          target: within curl's time
//   a tree of 1,000 small files, both ways      target >= 0.8x lftp mirror's speed
// Each figure is the best of several runs; every client logs in as part of its run.  The
// window's upload is the user's: a pane on the site, the file chosen in the local pane and
// Copy to the other pane, up to the end of the run in the transfer panel (the connection of
// the window's transfers made and the file sent, with the progress shown meanwhile).
#include "BenchReport.h"
#include "FtpTestSupport.h"
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "main/formMain.h"
#include "main/formMainFTP.h"
#include "network/FTPClient.h"
#include "network/KRFTPEngine.h"
#include "network/KRFTPEnumerator.h"
#include "panels/View.h"
#include "shell/Common.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kRuns = BenchSize(5, 1);
const qint64 kBigSize = BenchSize(qint64(256), qint64(4)) << 20;
const int kTreeFolders = BenchSize(10, 2), kTreeFiles = BenchSize(100, 10);
constexpr int kTreeFileSize = 4096;

double Seconds(const std::function<void()>& job)
{
    QElapsedTimer t;
    t.start();
    job();
    return t.nsecsElapsed() / 1e9;
}

bool RunProgram(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

// Runs the event loop until done() (looked at after each event, and at least every five
// milliseconds) or the bound: whether done() came.  The thread sleeps while no event comes, as
// the program's own loop does: one that polled would take a processor from the transfer.
bool SpinUntil(const std::function<bool()>& done, int ms = 600000)
{
    QTimer tick;
    tick.start(5);
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

void Report(const char* what, double ours, double theirs, const char* reference, double target)
{
    const double ratio = theirs / ours;
    std::printf("%-34s ours %7.3f s, %s %7.3f s -> %.2fx %s's speed (target >= %.1f)  %s\n", what, ours, reference,
                theirs, ratio, reference, target, Verdict(ratio >= target));
}

struct Bench {
    TFtpServer& server;
    QString url() const
    {
        return QStringLiteral("ftp://%1:%2@127.0.0.1:%3/").arg(QString::fromLatin1(server.User), QString::fromLatin1(server.Password)).arg(server.Port);
    }
    void Login(TFTPClient& c)
    {
        c.Host = QStringLiteral("127.0.0.1");
        c.Port = server.Port;
        c.Username = server.User;
        c.Password = server.Password;
        c.Connect();
    }
    bool Engine(const QString& local, const QString& remote, int direction)
    {
        TKRFTPEngine engine;
        TKRFTPSiteInfo site;
        site.Host = QStringLiteral("127.0.0.1");
        site.Port = server.Port;
        site.User = QString::fromLatin1(server.User);
        site.Pass = QString::fromLatin1(server.Password);
        engine.SetSite(site);
        bool done = false;
        engine.OnQueueDone = [&](TKRFTPEngine*) { done = true; };
        engine.FRequestQueue()->Add(local, remote, std::uint8_t(direction), 1);
        engine.Start();
        SpinUntil([&] { return done; });
        for (const TKRFTPQueueItem& i : engine.WorkItems())
            if (!BenchCheck(i.Done == 1, "the engine transfers every item")) {
                std::printf("not transferred: %s: %s\n", qPrintable(i.LocalPath), qPrintable(i.Error));
                return false;
            }
        if (!BenchCheck(engine.WorkItems().size() == std::size_t(kTreeFolders * (kTreeFiles + 1) + 1),
                        "the engine's queue holds every file and folder of the tree"))
            std::printf("the queue held %zu items\n", engine.WorkItems().size());
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window reads and writes nothing of the user's own.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(".local/share")));
    QApplication app(argc, argv);
    for (const char* tool : {"/usr/bin/curl", "/usr/bin/lftp"})
        if (!QFile::exists(tool)) {
            std::printf("%s is not installed (scripts/setup installs it)\n", tool);
            return 1;
        }
    TFtpServer server(TFtpServer::Vsftpd);
    if (!server.Running()) {
        std::printf("vsftpd did not start: %s\n", qPrintable(server.Reason));
        return 1;
    }
    Bench b{server};
    QTemporaryDir local;
    const QString big = server.Root + "/big.bin";
    {
        QFile f(big);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, 'x');
        for (int i = 0; i < int(block.size()); ++i)
            block[i] = char(i * 131 + i / 7);
        for (qint64 done = 0; done < kBigSize; done += block.size())
            f.write(block);
    }
    ::chmod(QFile::encodeName(big).constData(), 0644);

    const QString got = local.filePath("got.bin");
    const auto [oursDown, curlDown] = BestOfBoth(
        kRuns,
        [&] {
            ::unlink(QFile::encodeName(got).constData());
            const double s = Seconds([&] {
                TFTPClient c;
                b.Login(c);
                const int fd = ::open(QFile::encodeName(got).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                c.Get("big.bin", fd, 0, {});
                ::close(fd);
                c.Disconnect();
            });
            BenchCheck(QFileInfo(got).size() == kBigSize, "our download is whole");
            return s;
        },
        [&] {
            ::unlink(QFile::encodeName(got).constData());
            return Seconds([&] { RunProgram("/usr/bin/curl", {"-s", "-S", "-o", got, b.url() + "big.bin"}); });
        });
    Report("download 256 MiB", oursDown, curlDown, "curl", 0.9);

    // Each upload makes a new file: neither side pays for the server cutting the last one.
    const QString up = server.Root + "/up.bin";
    const auto [oursUp, curlUp] = BestOfBoth(
        kRuns,
        [&] {
            ::unlink(QFile::encodeName(up).constData());
            const double s = Seconds([&] {
                TFTPClient c;
                b.Login(c);
                const int fd = ::open(QFile::encodeName(got).constData(), O_RDONLY | O_CLOEXEC);
                c.Put("up.bin", fd, false, {});
                ::close(fd);
                c.Disconnect();
            });
            BenchCheck(QFileInfo(up).size() == kBigSize, "our upload is whole");
            return s;
        },
        [&] {
            ::unlink(QFile::encodeName(up).constData());
            return Seconds([&] { RunProgram("/usr/bin/curl", {"-s", "-S", "-T", got, b.url() + "up.bin"}); });
        });
    Report("upload 256 MiB", oursUp, curlUp, "curl", 0.9);
    ::unlink(QFile::encodeName(up).constData());

    // The same upload through the window, the first of its session as curl's is the first of
    // its own (each logs in): a fresh window, its right pane connected to the site, got.bin
    // focused in its left pane (the local folder), then Copy to Right, up to the end of the
    // run in the transfer panel.  Each side starts with neither side's upload on the server.
    // Copy to Right asks whether to copy, as between two local folders: answered Yes. No other
    // message box may come: each is counted and answered OK.
    {
        int boxes = 0;
        const TMessageBoxHook oldHook = SetMessageBoxHook([&](const QString&, const QString& text, UINT flags) {
            if ((flags & 0x0F) == MB_YESNO && text.contains(QLatin1String("Copy to the right")))
                return int(IDYES);
            ++boxes;
            std::printf("message box: %s\n", qPrintable(text));
            return int(IDOK);
        });
        const QString sent = server.Root + "/got.bin";
        auto clear = [&] {
            ::unlink(QFile::encodeName(sent).constData());
            ::unlink(QFile::encodeName(up).constData());
        };
        const auto [oursWindow, curlWindow] = BestOfBoth(
            kRuns,
            [&] {
                clear();
                QTemporaryDir user, right;
                TfMain w({"/userdir:" + user.path(), "/dir1:" + local.path(), "/dir2:" + right.path()}, KORV_BENCH_DATA_DIR);
                w.show();
                TKorvandelView* from = w.GetView(0);
                TKorvandelView* site = w.GetView(1);
                SpinUntil([&] { return !from->IsReading() && !site->IsReading(); }, 60000);
                const bool connected = w.FFTPCmds->ConnectFTP(site, FtpSiteOf(server)) && SpinUntil([&] {
                    TKRFTPEnumerator* e = TKRFTPCommands::EnumeratorOf(site);
                    return TKRFTPCommands::OnSite(site) && e && !e->IsWaiting();
                }, 60000);
                if (!BenchCheck(connected, "the window's pane connects to the site"))
                    return 1e9;
                from->FListView->SetItemIndex(from->FListView->FileList()->IndexOfName(QStringLiteral("got.bin")));
                w.FActiveView = from;
                const double s = Seconds([&] {
                    w.ExecuteInternalCommand(QStringLiteral("CopyToRight"), {});
                    SpinUntil([&] { return !w.FFTPCmds->Busy() && w.FFTPCmds->TransferPanel()->isHidden(); });
                });
                BenchCheck(QFileInfo(sent).size() == kBigSize && !w.FFTPCmds->Busy(), "the window's upload is whole");
                w.FFTPCmds->Stop();
                w.close();
                return s;
            },
            [&] {
                clear();
                return Seconds([&] { RunProgram("/usr/bin/curl", {"-s", "-S", "-T", got, b.url() + "up.bin"}); });
            });
        std::printf("%-34s ours %7.3f s, curl %7.3f s -> %.2fx curl's time (target <= 1.00)  %s\n",
                    "upload 256 MiB through the window", oursWindow, curlWindow, oursWindow / curlWindow,
                    Verdict(oursWindow <= curlWindow));
        BenchCheck(boxes == 0, "the window's upload asks nothing but whether to copy");
        SetMessageBoxHook(oldHook);
        clear();
    }

    // The tree: 10 folders of 100 files of 4 KiB.
    const QString tree = local.filePath("tree");
    QByteArray content(kTreeFileSize, 'y');
    for (int d = 0; d < kTreeFolders; ++d) {
        QDir().mkpath(tree + QStringLiteral("/d%1").arg(d));
        for (int f = 0; f < kTreeFiles; ++f) {
            QFile file(tree + QStringLiteral("/d%1/f%2.txt").arg(d).arg(f));
            file.open(QIODevice::WriteOnly);
            file.write(content);
        }
    }
    auto clearRemote = [&](const QString& name) { QDir(server.Root + '/' + name).removeRecursively(); };
    auto lftp = [&](const QString& commands) {
        return RunProgram("/usr/bin/lftp", {"-u", QString::fromLatin1(server.User) + ',' + QString::fromLatin1(server.Password), "-p",
                                            QString::number(server.Port), "-e", "set ftp:ssl-allow no; " + commands + "; quit", "127.0.0.1"});
    };
    const auto [oursTreeUp, lftpTreeUp] = BestOfBoth(
        kRuns,
        [&] {
            clearRemote("treeup");
            return Seconds([&] { b.Engine(tree, server.Root + "/treeup", 1); });
        },
        [&] {
            clearRemote("treeup");
            return Seconds([&] { lftp("mirror -R " + tree + " " + server.Root + "/treeup"); });
        });
    Report("1,000 files upload", oursTreeUp, lftpTreeUp, "lftp", 0.8);

    const QString down = local.filePath("down");
    const auto [oursTreeDown, lftpTreeDown] = BestOfBoth(
        kRuns,
        [&] {
            QDir(down).removeRecursively();
            return Seconds([&] { b.Engine(down, server.Root + "/treeup", 0); });
        },
        [&] {
            QDir(down).removeRecursively();
            return Seconds([&] { lftp("mirror " + server.Root + "/treeup " + down); });
        });
    Report("1,000 files download", oursTreeDown, lftpTreeDown, "lftp", 0.8);
    return BenchEnd();
}
