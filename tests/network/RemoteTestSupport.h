// Sites for the remote pane and transfer tests: a real FTP server, OpenSSH's sftp-server over
// pipes or the real sshd, each serving a folder the test fills; and small file helpers.
#pragma once

#include "FtpTestSupport.h"
#include "network/RemoteClient.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

enum TTestSiteKind { tsPyFtpdlib, tsVsftpd, tsSftp, tsSshd };
const char* SiteKindName(TTestSiteKind kind);

class TTestSite {
public:
    explicit TTestSite(TTestSiteKind kind);
    ~TTestSite();
    bool Running() const;
    QString Reason() const;
    // The served folder on this machine, and how the site names it.
    QString Root;
    QByteArray RemoteRoot;
    TKRFTPSiteInfo Site;
    TKRSFTPOptions Options;
    TTestSiteKind Kind;

private:
    std::unique_ptr<TFtpServer> m_ftp;
    std::unique_ptr<QTemporaryDir> m_sftpDir;
    std::unique_ptr<class TSshdServer> m_sshd;
    std::unique_ptr<class TRecordingQuestion> m_question;
};

// A scripted server as a site.
TKRFTPSiteInfo ScriptedSite(const TScriptedFtpServer& server);
// Remote path of a name in the site's served folder.
QString RemoteOf(const TTestSite& site, const QString& name);

class TKRFTPEngine;
// Starts the engine and processes events until its run has ended (at most timeoutMs).
bool RunToEnd(TKRFTPEngine& engine, int timeoutMs = 60000);

void WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);
// Made as the FTP test user would, so its servers may change and delete it.
void MakeFolder(const QString& path);
