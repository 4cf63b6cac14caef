// The update check: one small text file read over HTTP(S) that names the newest build; the
// program only learns whether a newer build exists. It never downloads or runs anything else.
//
// The request runs on the main thread's event loop (QNetworkAccessManager, in a module of the
// program opened on the first check: see src/modules), so starting a check
// never blocks; the body is capped and the request times out. The result event runs at most
// once, on the main thread, and only for a valid answer. The checker deletes itself afterwards.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

// What an update file says (Valid false: not an update file; nothing else is set then).
struct TKRUpdateInfo {
    bool Valid = false;
    bool UpdateAvailable = false;
    QString ThirdLine, LatestStamp, Notice;
};
// The pure reading of an answer: lines ended by CR LF, CR or LF; line 1 begins "KRUPDATEINFO",
// line 2 the newest build stamp (compared as text with buildStamp), line 3 a further value;
// "KRUPDATEINFO2" adds the notice between NOTICE_BEGIN and NOTICE_END.
TKRUpdateInfo ParseUpdateResponse(const QString& body, const QString& buildStamp);
// The address asked for: url + "?_=" (or "&_=" when url has a "?") + tick, then ".test" for a
// tester's copy.
QString UpdateRequestUrl(const QString& url, std::uint64_t tick, bool tester);

class TKRUpdateChecker : public QObject {
    Q_OBJECT
public:
    using TKRUpdateCheckedEvent = std::function<void(TKRUpdateChecker* sender, bool updateAvailable,
                                                     const QString& thirdLine, const QString& latestStamp,
                                                     const QString& notice)>;
    // Sets the tester flag when a file "tester" lies in programDir.
    explicit TKRUpdateChecker(const QString& programDir = QString(), QObject* parent = nullptr);

    // Main thread: starts the request and returns at once.
    void Start();

    QString FBuildStamp;
    QString FUrl;
    bool FSilent = false;
    bool FTester = false;
    int TimeoutMs = 20000;
    qint64 MaxBody = 64 * 1024; // an update file is a few lines; more is no update file
    TKRUpdateCheckedEvent OnUpdateChecked;
    // After the check, whatever its outcome (tests wait for it); the checker is deleted next.
    std::function<void(TKRUpdateChecker* sender)> OnFinished;

private:
    void Finish(const QByteArray& body, bool ok);
    bool FDone = false;
};
