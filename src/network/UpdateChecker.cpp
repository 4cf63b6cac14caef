#include "network/UpdateChecker.h"

#include "shell/CommonText.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <chrono>

TKRUpdateInfo ParseUpdateResponse(const QString& body, const QString& buildStamp)
{
    TKRUpdateInfo info;
    QStringList lines = SplitLineBreaks(body);
    // A final line break ends the last line; it opens no line of its own.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() < 3 || !lines[0].startsWith(QLatin1String("KRUPDATEINFO")))
        return info;
    info.Valid = true;
    info.LatestStamp = lines[1];
    info.ThirdLine = lines[2];
    info.UpdateAvailable = info.LatestStamp.compare(buildStamp) > 0;
    if (lines[0].startsWith(QLatin1String("KRUPDATEINFO2"))) {
        for (qsizetype i = 3; i < lines.size(); ++i) {
            if (lines[i] == QLatin1String("NOTICE_BEGIN"))
                continue;
            if (lines[i] == QLatin1String("NOTICE_END"))
                break;
            if (i != 3)
                info.Notice += u'\n';
            info.Notice += lines[i];
        }
    }
    return info;
}

QString UpdateRequestUrl(const QString& url, std::uint64_t tick, bool tester)
{
    QString address = url + (url.contains(u'?') ? QLatin1String("&_=") : QLatin1String("?_=")) + QString::number(tick);
    if (tester)
        address += QLatin1String(".test");
    return address;
}

TKRUpdateChecker::TKRUpdateChecker(const QString& programDir, QObject* parent) : QObject(parent)
{
    FTester = !programDir.isEmpty() && QFileInfo::exists(QDir(programDir).filePath(QStringLiteral("tester")));
}

void TKRUpdateChecker::Start()
{
    const auto tick = std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch()).count());
    const QUrl url(UpdateRequestUrl(FUrl, tick, FTester));
    const QString scheme = url.scheme().toLower();
    // A reserved name (".example", ".invalid") names no server: the resolver is not even asked.
    const QString host = url.host().toLower();
    const bool reserved = host.endsWith(QLatin1String(".example")) || host.endsWith(QLatin1String(".invalid"));
    if (!url.isValid() || (scheme != u"https" && scheme != u"http") || reserved) {
        QTimer::singleShot(0, this, [this] { Finish({}, false); });
        return;
    }
    auto* nam = new QNetworkAccessManager(this);
    nam->setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("quaneHTTP"));
    request.setTransferTimeout(TimeoutMs);
    // Redirects only to HTTPS or within the same scheme, never from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    FReply = nam->get(request);
    connect(FReply, &QNetworkReply::readyRead, this, [this] {
        FBody += FReply->read(MaxBody + 1 - FBody.size());
        if (FBody.size() > MaxBody) {
            FReply->abort(); // too long for an update file
            Finish({}, false);
        }
    });
    connect(FReply, &QNetworkReply::finished, this, [this] {
        if (FDone)
            return;
        if (FReply->isOpen())
            FBody += FReply->read(MaxBody + 1 - FBody.size());
        const int status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool ok = FReply->error() == QNetworkReply::NoError && (status == 0 || status == 200)
                     && FBody.size() <= MaxBody;
        Finish(FBody, ok);
    });
    // The transfer timeout counts idle time; this bounds the whole request.
    QTimer::singleShot(2 * TimeoutMs, this, [this] {
        if (FReply)
            FReply->abort();
        Finish({}, false);
    });
}

void TKRUpdateChecker::Finish(const QByteArray& body, bool ok)
{
    if (FDone)
        return;
    FDone = true;
    if (ok) {
        // The update file is plain ASCII text; other bytes cannot form a stamp anyway.
        const TKRUpdateInfo info = ParseUpdateResponse(QString::fromUtf8(body), FBuildStamp);
        if (info.Valid && OnUpdateChecked)
            OnUpdateChecked(this, info.UpdateAvailable, info.ThirdLine, info.LatestStamp, info.Notice);
    }
    if (OnFinished)
        OnFinished(this);
    if (FReply)
        FReply->disconnect(this);
    deleteLater();
}
