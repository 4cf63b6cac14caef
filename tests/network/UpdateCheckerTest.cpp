/*
 * Tests the update check at two levels: literal answers go straight through the parser and the URL
 * builder, then whole checks run over HTTP against a local Python server. Each whole check fills
 * an Outcome through the checker's two callbacks, so a test can tell a check that ended from one
 * that reported something. The server must accept connections before the first check, and its port
 * is known only after it has started.
 */
#include "network/UpdateChecker.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

// A free port of 127.0.0.1 (closed again at once).
quint16 FreePort()
{
    QTcpServer s;
    // Port 0 lets the system pick a free port; serverPort() has to be read while the socket still
    // listens.
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Python's HTTP server on 127.0.0.1 serving a folder; stopped with the object.
struct HttpServer {
    QProcess process;
    quint16 port = 0;
    bool Start(const QString& folder)
    {
        port = FreePort();
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port), QStringLiteral("--bind"),
                       QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), folder});
        if (!process.waitForStarted(10000))
            return false;
        // A started process need not be listening yet, so connections are tried until one
        // succeeds; a fresh socket serves each try.
        return WaitUntil([this] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(200);
        }, 15000);
    }
    ~HttpServer()
    {
        process.kill();
        // Waits for the killed process to end before the QProcess member is destroyed.
        process.waitForFinished(5000);
    }
};

// Counts events rather than flagging them, so a second report would show. Without an event the
// other values keep their defaults.
struct Outcome {
    int events = 0;
    bool finished = false, available = false;
    QString third, latest, notice;
};

Outcome Check(const QString& url, const QString& buildStamp, qint64 maxBody = 64 * 1024)
{
    Outcome out;
    auto* c = new TKRUpdateChecker();
    c->FUrl = url;
    c->FBuildStamp = buildStamp;
    c->MaxBody = maxBody;
    // Shorter than the 20000 waited below, so a check that times out can still finish within the
    // wait.
    c->TimeoutMs = 5000;
    c->OnUpdateChecked = [&out](TKRUpdateChecker*, bool available, const QString& third, const QString& latest,
                                const QString& notice) {
        ++out.events;
        out.available = available;
        out.third = third;
        out.latest = latest;
        out.notice = notice;
    };
    c->OnFinished = [&out](TKRUpdateChecker*) { out.finished = true; };
    c->Start();
    WaitUntil([&] { return out.finished; }, 20000);
    // Runs pending deleteLater() deletions now, since the callbacks refer to the local result that
    // ends with this function.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return out;
}

} // namespace

TEST(UpdateChecker, ParsesTheUpdateFile)
{
    const QString own = QStringLiteral("202001011200");
    // Against the own stamp 202001011200, one minute later is an update, while the same or an
    // older stamp is valid but none. LF, CRLF and lone CR all end lines. A notice keeps a line
    // feed before each of its lines and stops at NOTICE_END, so "More" is left out.
    const struct {
        const char* body;
        bool valid, available;
        const char* notice;
    } cases[] = {
        {"KRUPDATEINFO\r\n202001011201\r\nthird\r\n", true, true, ""},
        {"KRUPDATEINFO\n202001011200\nthird", true, false, ""},
        {"KRUPDATEINFO\r201912312359\rthird\r", true, false, ""},
        {"krupdateinfo\n202101011200\nthird\n", false, false, ""},
        {"KRUPDATEINFO\n202101011200\n", false, false, ""},
        {"<html>Not Found</html>", false, false, ""},
        {"KRUPDATEINFO2\n202101011200\nthird\nNOTICE_BEGIN\nHello\nWorld\nNOTICE_END\nMore\n", true, true, "\nHello\nWorld"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const TKRUpdateInfo info = ParseUpdateResponse(QString::fromLatin1(c.body), own);
        EXPECT_EQ(info.Valid, c.valid);
        EXPECT_EQ(info.UpdateAvailable, c.available);
        EXPECT_EQ(info.Notice, QString::fromLatin1(c.notice));
        if (c.valid) {
            EXPECT_EQ(info.ThirdLine, QStringLiteral("third"));
        }
    }
    // The number is joined with "?", or with "&" when the address already has a query.
    EXPECT_EQ(UpdateRequestUrl(QStringLiteral("https://h/u"), 42, false), QStringLiteral("https://h/u?_=42"));
    EXPECT_EQ(UpdateRequestUrl(QStringLiteral("https://h/u?a=1"), 42, false), QStringLiteral("https://h/u?a=1&_=42"));
    EXPECT_EQ(UpdateRequestUrl(QStringLiteral("https://h/u"), 42, true), QStringLiteral("https://h/u?_=42.test"));
}

// Against a real server: the event comes once, for a valid file only; a malformed or oversize
// answer and a closed port end the check without it.
TEST(UpdateChecker, AsksTheServerAndReportsOnlyAValidAnswer)
{
    TestDir dir;
    dir.createFileWithContent(QStringLiteral("valid"), "KRUPDATEINFO\r\n209912312359\r\nthird\r\n");
    dir.createFileWithContent(QStringLiteral("malformed"), "KRUPDATE\r\n209912312359\r\n");
    // The first three lines are valid; only the length, over the default limit of 65536 bytes,
    // makes this answer fail.
    dir.createFileWithContent(QStringLiteral("oversize"), "KRUPDATEINFO\r\n209912312359\r\nthird\r\n" + QByteArray(200000, 'x'));
    HttpServer server;
    ASSERT_TRUE(server.Start(dir.path()));
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.port);

    const Outcome valid = Check(base + QStringLiteral("valid"), QStringLiteral("202001011200"));
    EXPECT_TRUE(valid.finished);
    EXPECT_EQ(valid.events, 1);
    EXPECT_TRUE(valid.available);
    EXPECT_EQ(valid.latest, QStringLiteral("209912312359"));
    // An equal stamp still brings the event, now with available false.
    const Outcome current = Check(base + QStringLiteral("valid"), QStringLiteral("209912312359"));
    EXPECT_EQ(current.events, 1);
    EXPECT_FALSE(current.available);

    // No file named "missing" was made, so the server answers with an error page.
    for (const char* bad : {"malformed", "oversize", "missing"}) {
        const Outcome o = Check(base + QString::fromLatin1(bad), QStringLiteral("202001011200"));
        EXPECT_TRUE(o.finished) << bad;
        EXPECT_EQ(o.events, 0) << bad;
    }
    const Outcome closed = Check(QStringLiteral("http://127.0.0.1:%1/valid").arg(FreePort()), QStringLiteral("202001011200"));
    EXPECT_TRUE(closed.finished);
    EXPECT_EQ(closed.events, 0);
    // An address that is not HTTP must also reach OnFinished, without an event.
    const Outcome notWeb = Check(QStringLiteral("file:///etc/passwd"), QStringLiteral("202001011200"));
    EXPECT_TRUE(notWeb.finished);
    EXPECT_EQ(notWeb.events, 0);
}
