/*
 * Points a tracking service at a loopback server and compares the request line the server recorded
 * with the expected query. trackAction returns a task and runTask runs it; the tests then look at
 * the server's requests, at the captured diagnostic lines, or at both. The capture is created
 * before the task runs, so that lines printed meanwhile are caught.
 */
#include "app/service/piwik_tracking_service.h"

#include "qt_print.h"
#include "app/common/utils/diagnostics.h"
#include "diagnostic_capture.h"
#include "loopback_http_server.h"
#include "run_task.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTime>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace piwik_tracking_service_test {

using test_support::DiagnosticCapture;
using test_support::LoopbackHttpServer;

constexpr auto kSiteId = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";

TEST(PiwikTrackingService, SendsTheQueryInOrderEncodedOnce) {
    LoopbackHttpServer server;
    DiagnosticCapture diagnostics;
    // These characters would spoil a query if left raw: "&" would begin a new pair, and "=", "+"
    // and "%" have meanings of their own there.
    const QString action = QStringLiteral("Topic subscribed & ä+ü=1/%");
    const QTime before = QTime::currentTime();
    test_support::runTask(PiwikTrackingService::withEndpoint(server.endpoint(QStringLiteral("/ppms.php")), QString::fromLatin1(kSiteId)).trackAction(action));
    const QTime after = QTime::currentTime();

    ASSERT_EQ(server.requests.size(), 1u);
    const QByteArray line = server.requests[0].requestLine;
    ASSERT_TRUE(line.startsWith("GET /ppms.php?")) << line.toStdString();
    ASSERT_TRUE(line.endsWith(" HTTP/1.1")) << line.toStdString();
    // 14 is the length of "GET /ppms.php?" and 9 that of " HTTP/1.1", both asserted above, so the
    // query alone remains.
    const QByteArray query = line.mid(14, line.size() - 14 - 9);

    QStringList names;
    std::map<QString, QString> values;
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        ASSERT_GT(eq, 0) << pair.toStdString();
        const QString name = QString::fromLatin1(pair.left(eq));
        names << name;
        // One percent-decoding gives the value back; blanks are %20, never "+".
        EXPECT_FALSE(pair.contains(' ') || pair.mid(eq + 1).contains('+')) << pair.toStdString();
        // A "%" sent as %25 decodes to "%"; encoded twice it would be %2525 and come back as
        // "%25", failing the comparison below.
        values[name] = QUrl::fromPercentEncoding(pair.mid(eq + 1));
    }
    // The list also catches a wrong order or a repeated name, which the map would hide.
    EXPECT_EQ(names, (QStringList{"idsite", "rec", "action_name", "r", "h", "m", "s", "ua"}));
    EXPECT_EQ(values["idsite"], QString::fromLatin1(kSiteId));
    EXPECT_EQ(values["rec"], "1");
    EXPECT_EQ(values["action_name"], action);
    EXPECT_EQ(values["ua"], "macos");
    bool ok = false;
    const int r = values["r"].toInt(&ok);
    EXPECT_TRUE(ok && r >= 0 && r <= 9'999'998);

    // Local clock time at sending, decimal without leading zeros.
    for (const char* part : {"h", "m", "s"}) {
        const QString v = values[part];
        EXPECT_TRUE(v == "0" || !v.startsWith(u'0')) << part << "=" << v.toStdString();
    }
    const QTime sent(values["h"].toInt(), values["m"].toInt(), values["s"].toInt());
    // The query carries whole seconds, so the lower bound drops its milliseconds: with before at
    // 10:00:05.700, a report sent at once reads 10:00:05 and would otherwise seem too early.
    EXPECT_TRUE(sent >= QTime(before.hour(), before.minute(), before.second()) && sent <= after)
        << sent.toString().toStdString();
    EXPECT_TRUE(diagnostics.lines.isEmpty()) << diagnostics.lines.join(u'\n').toStdString();
}

TEST(PiwikTrackingService, AnyAnswerCountsAsSent) {
    LoopbackHttpServer server("404 Not Found");
    DiagnosticCapture diagnostics;
    test_support::runTask(PiwikTrackingService::withEndpoint(server.endpoint(QStringLiteral("/ppms.php")), QString::fromLatin1(kSiteId))
                              .trackAction(QStringLiteral("App started")));
    EXPECT_EQ(server.requests.size(), 1u);
    EXPECT_TRUE(diagnostics.lines.isEmpty());
}

TEST(PiwikTrackingService, AFailedRequestPrintsOneLineAndCompletes) {
    quint16 closedPort;
    {
        // Port 0 lets the system pick a free port. It is read while the probe listens, and leaving
        // the block closes the probe, so the request below finds no listener.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    DiagnosticCapture diagnostics;
    const QUrl endpoint(QStringLiteral("http://127.0.0.1:%1/ppms.php").arg(closedPort));
    EXPECT_NO_THROW(test_support::runTask(
        PiwikTrackingService::withEndpoint(endpoint, QString::fromLatin1(kSiteId)).trackAction(QStringLiteral("App started"))));
    ASSERT_EQ(diagnostics.lines.size(), 1);
    // The network error's own text follows this prefix and is not compared.
    EXPECT_TRUE(diagnostics.lines[0].startsWith(QStringLiteral("PiwikTrackingService: Error tracking action=App started: ")))
        << diagnostics.lines[0].toStdString();
}

TEST(PiwikTrackingService, WithoutAHostNothingIsSentOrPrinted) {
    DiagnosticCapture diagnostics;
    test_support::runTask(PiwikTrackingService(QString(), QString::fromLatin1(kSiteId)).trackAction(QStringLiteral("App started")));
    EXPECT_TRUE(diagnostics.lines.isEmpty());
    // With a host configured, the default instance could send a real report, so this half runs
    // only without one.
    if (PiwikTrackingService::configuredHost().isEmpty()) {
        test_support::runTask(PiwikTrackingService().trackAction(QStringLiteral("App started")));
        EXPECT_TRUE(diagnostics.lines.isEmpty());
    }
}

TEST(PiwikTrackingService, TheReportOutlivesItsInstance) {
    LoopbackHttpServer server;
    // The lambda is a plain function, not a coroutine: the service is destroyed when it returns,
    // before runTask gets the task. Whatever the task still needs by then must not be read through
    // the instance.
    QCoro::Task<> task = [&] {
        const PiwikTrackingService service = PiwikTrackingService::withEndpoint(server.endpoint(QStringLiteral("/ppms.php")), QStringLiteral("id"));
        return service.trackAction(QStringLiteral("Message published"));
    }();
    test_support::runTask(std::move(task));
    EXPECT_EQ(server.requests.size(), 1u);
}

}  // namespace piwik_tracking_service_test
