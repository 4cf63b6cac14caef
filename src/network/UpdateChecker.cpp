/*
 * Asks a web address for a small text reply and compares the build stamp in it with the program's
 * own. Start builds the address and hands the request to a function looked up in a module; each
 * path it takes leads to Finish, which parses the reply, reports through the callbacks and
 * schedules the object's deletion. One checker therefore serves one check.
 */
#include "network/UpdateChecker.h"

#include "modules/ModuleApi.h"
#include "platform/LazyLibrary.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"
#include "shell/CommonText.h"

#include <QTimer>
#include <QUrl>

#include <chrono>

TKRUpdateInfo ParseUpdateResponse(const QString& body, const QString& buildStamp)
{
    TKRUpdateInfo info;
    QStringList lines = SplitLineBreaks(body);
    // A final line break ends the last line; it opens no line of its own.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // The prefix test also accepts "KRUPDATEINFO2". With fewer than three lines the result keeps
    // Valid as false, and Finish then reports no update data.
    if (lines.size() < 3 || !lines[0].startsWith(QLatin1String("KRUPDATEINFO")))
        return info;
    info.Valid = true;
    info.LatestStamp = lines[1];
    info.ThirdLine = lines[2];
    // This is a text comparison, so stamps need a fixed width to sort by age: "20240102" is above
    // "20240101", but "9" is above "10". Equal stamps mean no update.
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
    FTester = !programDir.isEmpty() && platform::PathExists(platform::JoinPath(programDir, QStringLiteral("tester")));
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
        // Queued rather than called directly, so that the callbacks run after Start has returned.
        // With this as context, the timer's call is dropped if the checker is destroyed first.
        QTimer::singleShot(0, this, [this] { Finish({}, false); });
        return;
    }
    // Without the module there is no check: as with no network.
    static const auto get = reinterpret_cast<THttpGet>(platform::ProgramModuleFunction(kHttpModule, kHttpGetName, nullptr));
    // The lookup result is static, so a null one lasts for the rest of the process.
    if (!get) {
        QTimer::singleShot(0, this, [this] { Finish({}, false); });
        return;
    }
    // The reply may come after the checker is gone; the QPointer is null by then and the reply is
    // ignored.
    QPointer<TKRUpdateChecker> self(this);
    get(this, url, QStringLiteral("quaneHTTP"), TimeoutMs, MaxBody, [self](const QByteArray& body, bool ok) {
        if (self)
            self->Finish(body, ok);
    });
}

void TKRUpdateChecker::Finish(const QByteArray& body, bool ok)
{
    // Keeps a second call from reporting twice.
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
    // Needs a checker created with new; holders of a plain pointer must drop it once OnFinished
    // has run.
    deleteLater();
}
