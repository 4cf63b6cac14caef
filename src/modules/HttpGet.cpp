/*
 * Fetches one URL asynchronously and hands the body, or a failure, to a callback. Data gathers in
 * a shared state as it arrives; the size check, the end of the reply and an overall timer all
 * report through one closure, and the first to get there wins.
 */
#include "modules/ModuleApi.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <type_traits>

extern "C" __attribute__((visibility("default"))) void korvHttpGet(QObject* owner, const QUrl& url,
                                                                   const QString& userAgent, int transferTimeoutMs,
                                                                   qint64 maxBody,
                                                                   std::function<void(const QByteArray&, bool)> done)
{
    // Breaks the build if this signature drifts from the type declared for it.
    static_assert(std::is_same_v<decltype(&korvHttpGet), THttpGet>);
    // The handlers and the timer below use this object as context, so once the owner destroys it
    // none of them runs.
    auto* nam = new QNetworkAccessManager(owner);
    nam->setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    request.setTransferTimeout(transferTimeoutMs);
    // Redirects only to HTTPS or within the same scheme, never from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<QNetworkReply> reply = nam->get(request);
    struct State {
        QByteArray body;
        bool over = false;
        std::function<void(const QByteArray&, bool)> done;
    };
    // Shared because the handlers run after this function has returned.
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    auto finish = [state, reply](bool ok) {
        if (state->over)
            return;
        // Set before the callback: abort() can emit finished inside another handler, and the
        // second report must be dropped.
        state->over = true;
        if (reply)
            reply->disconnect();
        const QByteArray body = ok ? state->body : QByteArray();
        state->done(body, ok);
    };
    QObject::connect(reply, &QNetworkReply::readyRead, nam, [state, reply, maxBody, finish] {
        // One byte past the limit is enough to prove excess: with maxBody 1000 and 990 held, at
        // most 11 are read.
        state->body += reply->read(maxBody + 1 - state->body.size());
        if (state->body.size() > maxBody) {
            reply->abort(); // too long for what was asked
            finish(false);
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, nam, [state, reply, maxBody, finish] {
        if (state->over)
            return;
        // An aborted reply is already closed; otherwise this takes what the last readyRead left.
        if (reply->isOpen())
            state->body += reply->read(maxBody + 1 - state->body.size());
        // Reads as 0 when the reply carries no HTTP status.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        finish(reply->error() == QNetworkReply::NoError && (status == 0 || status == 200)
               && state->body.size() <= maxBody);
    });
    // The transfer timeout counts idle time; this bounds the whole request.
    QTimer::singleShot(2 * transferTimeoutMs, nam, [reply, finish] {
        if (reply)
            reply->abort();
        finish(false);
    });
}
