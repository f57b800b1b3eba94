/*
 * Sends one user action as an HTTP GET to an analytics endpoint and waits for the answer. The
 * constructors turn a host into an endpoint and settle whether sending is enabled; trackAction
 * checks that flag and the address, has requestUrl build the query and awaits the reply.
 * Exceptions and network errors become text for a diagnostic line instead of reaching the caller.
 */
#include "app/service/piwik_tracking_service.h"

#include "app/common/utils/diagnostics.h"
#include "piwik_build_settings.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTime>
#include <exception>

namespace {

// Strict parsing makes a malformed host give an invalid URL rather than a repaired one, so
// trackAction can detect it.
QUrl endpointOf(const QString& host) {
    if (host.isEmpty()) return {};
    return QUrl(QStringLiteral("https://%1/ppms.php").arg(host), QUrl::StrictMode);
}

// A request that nobody answers must still end.
constexpr int kTransferTimeoutMs = 30'000;

}  // namespace

PiwikTrackingService::PiwikTrackingService()
    : PiwikTrackingService(QString::fromUtf8(kPiwikHost), QString::fromUtf8(kPiwikSiteId)) {}

PiwikTrackingService::PiwikTrackingService(const QString& host, QString siteId)
    : PiwikTrackingService(endpointOf(host), std::move(siteId), 0) {
    // A host that makes no valid address still counts as configured: the
    // failure is reported when an action is tracked.
    _configured = !host.isEmpty();
}

// The int is unused; it only sets this overload's signature apart from the public host
// constructor.
PiwikTrackingService::PiwikTrackingService(QUrl endpoint, QString siteId, int)
    : _endpoint(std::move(endpoint)), _siteId(std::move(siteId)), _configured(!_endpoint.isEmpty()) {}

PiwikTrackingService PiwikTrackingService::withEndpoint(QUrl endpoint, QString siteId) {
    return PiwikTrackingService(std::move(endpoint), std::move(siteId), 0);
}

QString PiwikTrackingService::configuredHost() { return QString::fromUtf8(kPiwikHost); }

QUrl PiwikTrackingService::requestUrl(const QUrl& endpoint, const QString& siteId, const QString& actionName) {
    // Read once, so hour, minute and second belong to the same moment.
    const QTime now = QTime::currentTime();
    const std::pair<const char*, QString> parameters[] = {
        {"idsite", siteId},
        {"rec", QStringLiteral("1")},
        {"action_name", actionName},
        {"r", QString::number(QRandomGenerator::system()->bounded(9'999'999))},
        {"h", QString::number(now.hour())},
        {"m", QString::number(now.minute())},
        {"s", QString::number(now.second())},
        {"ua", QStringLiteral("macos")},
    };
    QByteArray query;
    for (const auto& [name, value] : parameters) {
        if (!query.isEmpty()) query += '&';
        query += name;
        query += '=';
        // Encoding each value keeps separators inside it from splitting the query: "a&b" is sent
        // as "a%26b".
        query += QUrl::toPercentEncoding(value);
    }
    QUrl url = endpoint;
    // Replaces any query the endpoint had. The text is already encoded, so it must not be set in
    // decoded mode, which would encode the percent signs again.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QCoro::Task<> PiwikTrackingService::trackAction(QString actionName) const {
    // Everything this report needs is copied before the first suspension:
    // the instance may be gone when the answer comes.
    const QUrl endpoint = _endpoint;
    const QString siteId = _siteId;
    if (!_configured) co_return;

    QString error;
    try {
        if (!endpoint.isValid() || endpoint.host().isEmpty()) {
            error = QStringLiteral("Invalid analytics address");
        } else {
            QNetworkRequest request(requestUrl(endpoint, siteId, actionName));
            request.setTransferTimeout(kTransferTimeoutMs);
            // The manager owns the reply, and both end with this block, so the error text is
            // copied out before then.
            QNetworkAccessManager manager;
            QNetworkReply* reply = manager.get(request);
            // A finished reply does not emit its signal again; awaiting it would never resume.
            if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
            // An answer of any status counts as sent; only a request that got
            // no answer failed.
            if (reply->error() != QNetworkReply::NoError &&
                !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
                error = reply->errorString();
            }
        }
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    // Null means no failure; an empty but non-null text is still reported.
    if (!error.isNull()) {
        writeDiagnostic(QStringLiteral("PiwikTrackingService: Error tracking action=%1: %2").arg(actionName, error));
    }
}
