/*
 * Sets up the server that a test site needs and describes how to reach it, so that one test body
 * can run over FTP, sshd or a bare sftp-server process. The constructor chooses one of three
 * setups by kind, and Running and Reason then ask whichever server object it made. Tests fill Root
 * through WriteFile and MakeFolder and name the same entries for the client through RemoteOf,
 * which builds on RemoteRoot. RunToEnd drives an engine from the calling thread's event loop.
 */
#include "RemoteTestSupport.h"

#include "SftpTestSupport.h"
#include "network/KRFTPEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

const char* SiteKindName(TTestSiteKind kind)
{
    return kind == tsPyFtpdlib ? "pyftpdlib" : kind == tsVsftpd ? "vsftpd" : kind == tsSftp ? "sftp" : "sshd";
}

TTestSite::TTestSite(TTestSiteKind kind) : Kind(kind)
{
    if (kind == tsSshd) {
        // Through SSH to the test user's folder; each connection accepts the server's key once.
        m_sshd = std::make_unique<TSshdServer>();
        // Holds just the two known_hosts files here; the served folder belongs to the sshd object.
        m_sftpDir = std::make_unique<QTemporaryDir>();
        m_question = std::make_unique<TRecordingQuestion>();
        m_question->Answer = hkaAcceptOnce;
        Root = m_sshd->UserFolder;
        RemoteRoot = QFile::encodeName(Root);
        Site.Host = QStringLiteral("127.0.0.1");
        Site.Port = m_sshd->Port;
        Site.User = QString::fromLatin1(TSshdServer::User());
        Site.Pass = QString::fromLatin1(TSshdServer::kPassword);
        Site.ServerType = QStringLiteral("SFTP");
        Options.UserKnownHostsFile = m_sftpDir->filePath("user_known_hosts");
        Options.OwnKnownHostsFile = m_sftpDir->filePath("own_known_hosts");
        // A plain pointer: m_question keeps the object, so copies of Options must not be used
        // after the site is destroyed.
        Options.HostKeyQuestion = m_question.get();
        return;
    }
    if (kind == tsSftp) {
        m_sftpDir = std::make_unique<QTemporaryDir>();
        Root = m_sftpDir->path();
        RemoteRoot = QFile::encodeName(Root);
        Site.Host = QStringLiteral("local");
        Site.ServerType = QStringLiteral("SFTP");
        Site.Port = 22;
        const QString root = Root;
        // The lambda keeps its own copy of the path, and each connection it makes starts an
        // sftp-server of its own.
        Options.Connector = [root](TSimpleSFTP& client, const TKRFTPSiteInfo&) {
            client.ConnectChannel(std::make_unique<TPipeChannel>(root));
        };
        return;
    }
    m_ftp = std::make_unique<TFtpServer>(kind == tsPyFtpdlib ? TFtpServer::PyFtpdlib : TFtpServer::Vsftpd);
    Root = m_ftp->Root;
    // pyftpdlib shows the served folder as "/", vsftpd by its real path: "a" is "/a" on the first
    // and Root + "/a" on the second.
    RemoteRoot = kind == tsPyFtpdlib ? QByteArray("/") : QFile::encodeName(Root);
    Site.Host = QStringLiteral("127.0.0.1");
    Site.Port = m_ftp->Port;
    Site.User = QString::fromLatin1(m_ftp->User);
    Site.Pass = QString::fromLatin1(m_ftp->Password);
    Site.ServerType = QStringLiteral("FTP");
}

TTestSite::~TTestSite() = default;

bool TTestSite::Running() const
{
    if (m_sshd)
        return m_sshd->Running();
    return m_ftp ? m_ftp->Running() : QFile::exists("/usr/lib/openssh/sftp-server");
}

QString TTestSite::Reason() const
{
    if (m_sshd)
        return m_sshd->Reason;
    return m_ftp ? m_ftp->Reason : QStringLiteral("/usr/lib/openssh/sftp-server is not installed");
}

TKRFTPSiteInfo ScriptedSite(const TScriptedFtpServer& server)
{
    TKRFTPSiteInfo s;
    s.Host = QStringLiteral("127.0.0.1");
    s.Port = server.Port;
    s.User = QStringLiteral("u");
    s.Pass = QStringLiteral("p");
    return s;
}

QString RemoteOf(const TTestSite& site, const QString& name)
{
    return QFile::decodeName(CombineUrlPath(site.RemoteRoot, QFile::encodeName(name)));
}

bool RunToEnd(TKRFTPEngine& engine, int timeoutMs)
{
    bool done = false;
    // Set before Start, so that a run which ends inside Start is noticed too.
    engine.OnQueueDone = [&](TKRFTPEngine*) { done = true; };
    engine.Start();
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done;
}

namespace {
void GiveToTestUser(const QString& path)
{
    QByteArray out;
    // Without such an account id fails, and the file keeps its owner.
    if (RunCommand({"/usr/bin/id", "-u", TSshdServer::User()}, &out) != 0)
        return;
    const uid_t uid = uid_t(out.trimmed().toUInt());
    RunCommand({"/usr/bin/id", "-g", TSshdServer::User()}, &out);
    if (::chown(QFile::encodeName(path).constData(), uid, gid_t(out.trimmed().toUInt())) != 0) {
    }
}
} // namespace

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    f.close();
    GiveToTestUser(path);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // The marker lets a comparison tell a missing file from an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("(missing)");
    return f.readAll();
}

void MakeFolder(const QString& path)
{
    QDir().mkpath(path);
    GiveToTestUser(path);
}
