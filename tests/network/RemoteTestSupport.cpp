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
    return kind == tsPyFtpdlib ? "pyftpdlib" : kind == tsVsftpd ? "vsftpd" : "sftp";
}

TTestSite::TTestSite(TTestSiteKind kind) : Kind(kind)
{
    if (kind == tsSftp) {
        m_sftpDir = std::make_unique<QTemporaryDir>();
        Root = m_sftpDir->path();
        RemoteRoot = QFile::encodeName(Root);
        Site.Host = QStringLiteral("local");
        Site.ServerType = QStringLiteral("SFTP");
        Site.Port = 22;
        const QString root = Root;
        Options.Connector = [root](TSimpleSFTP& client, const TKRFTPSiteInfo&) {
            client.ConnectChannel(std::make_unique<TPipeChannel>(root));
        };
        return;
    }
    m_ftp = std::make_unique<TFtpServer>(kind == tsPyFtpdlib ? TFtpServer::PyFtpdlib : TFtpServer::Vsftpd);
    Root = m_ftp->Root;
    RemoteRoot = kind == tsPyFtpdlib ? QByteArray("/") : QFile::encodeName(Root);
    Site.Host = QStringLiteral("127.0.0.1");
    Site.Port = m_ftp->Port;
    Site.User = QString::fromLatin1(m_ftp->User);
    Site.Pass = QString::fromLatin1(m_ftp->Password);
    Site.ServerType = QStringLiteral("FTP");
}

bool TTestSite::Running() const
{
    return m_ftp ? m_ftp->Running() : QFile::exists("/usr/lib/openssh/sftp-server");
}

QString TTestSite::Reason() const
{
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
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("(missing)");
    return f.readAll();
}

void MakeFolder(const QString& path)
{
    QDir().mkpath(path);
    GiveToTestUser(path);
}
