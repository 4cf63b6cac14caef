// The main window with its left pane on an FTP site (pyftpdlib on 127.0.0.1, started here) and
// a download held in the transfer panel; saves screenshots of both for looking at under Xvfb.
//   demo_ftp OUTPUT_FOLDER
#include "FtpTestSupport.h"
#include "main/formMain.h"
#include "main/formMainFTP.h"
#include "network/KRFTPEngine.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Drives the real main window against a local FTP server and takes pictures at fixed stages. The
// server's folder is filled first, then the window connects its left pane, and a download is
// started and paused midway so that the queue can be pictured while busy. No exec() is called:
// Wait and the polling loop process events themselves, which keeps the window and transfer running
// between steps.
void Wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Sets the length without writing any content, so even the large sample file is quick to make.
void Write(const QString& path, qint64 size)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.resize(size);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    TFtpServer server(TFtpServer::PyFtpdlib);
    if (!server.Running()) {
        std::printf("%s\n", qPrintable(server.Reason));
        return 1;
    }
    QDir().mkpath(server.Root + "/pub/docs");
    QDir().mkpath(server.Root + "/incoming");
    Write(server.Root + "/pub/README.txt", 2345);
    // 48 shifted by 20 bits is 50331648 bytes, well above the 8 MiB at which the download is
    // paused below.
    Write(server.Root + "/pub/release-1.2.tar.gz", 48 << 20);
    Write(server.Root + "/pub/notes.md", 812);
    Write(server.Root + "/pub/.hidden", 3);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("user"));
    QDir().mkpath(dir.filePath("left"));
    QDir().mkpath(dir.filePath("right"));
    TfMain w({"/userdir:" + dir.filePath("user"), "/dir1:" + dir.filePath("left"), "/dir2:" + dir.filePath("right")});
    w.resize(1200, 760);
    w.show();
    Wait(800);
    TKRFTPSiteInfo site;
    site.Host = QStringLiteral("127.0.0.1");
    site.Port = server.Port;
    site.User = QString::fromLatin1(server.User);
    site.Pass = QString::fromLatin1(server.Password);
    site.RemoteDir = QStringLiteral("/pub");
    if (!w.FFTPCmds->ConnectFTP(w.GetView(0), site))
        return 1;
    Wait(500);
    w.grab().save(out + "/ftp-pane.png");
    w.FFTPCmds->LogOf(w.GetView(0))->grab().save(out + "/ftp-log.png");

    // A download of the pane's files, held after its first bytes.
    TKRFTPEngine& engine = w.FFTPCmds->Engine();
    // Keeps the handler already installed, so that the replacement can pass every report on to it
    // and the window still follows the transfer.
    const auto progress = engine.OnProgress;
    bool held = false;
    engine.OnProgress = [&](TKRFTPEngine* e, int index, const QString& s, const QString& t, int kind, std::int64_t value) {
        progress(e, index, s, t, kind, value);
        // The held flag makes sure that Pause is called once, at the first byte report above
        // 8388608.
        if (kind == fpkItemBytes && value > (8 << 20) && !held) {
            held = true;
            e->Pause();
        }
    };
    w.FActiveView = w.GetView(0);
    w.GetView(0)->FListView->SelectAll(true);
    w.ExecuteInternalCommand(QStringLiteral("CopyToRight"), {});
    QElapsedTimer t;
    t.start();
    // Gives up after 20 seconds, so a transfer that never reaches the mark cannot hang the
    // program; the picture is then taken anyway.
    while (!held && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    Wait(300);
    w.grab().save(out + "/ftp-queue.png");
    // Comes after the grab, so that the picture shows the transfer still queued.
    engine.Stop();
    std::printf("saved %s/ftp-pane.png, ftp-log.png, ftp-queue.png\n", qPrintable(out));
    return 0;
}
