#include "modules/ModuleApi.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <type_traits>

namespace {

// Runs a QtKeychain job to its end, waiting at most timeoutMs. A store that reports an error
// cannot be used (2); one that has not answered by then is waiting on something, most often a
// prompt of its own (unlock the keyring, make a new one) that the user has not answered yet (3).
template <class Job>
int runJob(Job* job, int timeoutMs)
{
    QPointer<Job> guard(job);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    int result = 3;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
        finished = true;
        switch (j->error()) {
        case QKeychain::NoError: result = 0; break;
        case QKeychain::EntryNotFound: result = 1; break;
        default: result = 2; break;
        }
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec();
    // A job that outlives the wait must not reach this frame's variables when it ends later.
    if (!finished && guard)
        QObject::disconnect(guard, &QKeychain::Job::finished, nullptr, nullptr);
    return result;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int korvKeychainRun(int op, const QString& service,
                                                                      const QString& key, QString* password,
                                                                      int timeoutMs)
{
    static_assert(std::is_same_v<decltype(&korvKeychainRun), TKeychainRun>);
    switch (op) {
    case kKeychainRead: {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        QString text;
        QObject::connect(job, &QKeychain::Job::finished, job, [&text](QKeychain::Job* j) {
            text = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
        });
        const int r = runJob(job, timeoutMs);
        if (r == 0 && password)
            *password = text;
        return r;
    }
    case kKeychainWrite: {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(key);
        job->setTextData(password ? *password : QString());
        return runJob(job, timeoutMs);
    }
    case kKeychainDelete: {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(key);
        return runJob(job, timeoutMs);
    }
    default:
        return 2;
    }
}
