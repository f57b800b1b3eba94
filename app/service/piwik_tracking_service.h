#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

// Reports a few user actions of the window mode to the web analytics service,
// one GET request per action. It keeps no state: each use makes a new
// instance, and a running report does not need its instance any more.
//
// The endpoint's host and the site id are build settings (OMBRIX_PIWIK_HOST,
// OMBRIX_PIWIK_SITE_ID); a build without a host sends nothing and prints
// nothing.
class PiwikTrackingService {
public:
    // The build's settings.
    PiwikTrackingService();
    // "https://<host>/ppms.php"; an empty host sends nothing.
    PiwikTrackingService(const QString& host, QString siteId);
    // Any endpoint, such as a plain HTTP server of a test.
    static PiwikTrackingService withEndpoint(QUrl endpoint, QString siteId);

    // The host that the build was configured with ("" for none).
    static QString configuredHost();

    // Sends one event and completes when it was answered or failed. Never
    // fails: a failure is reported as one diagnostic line.
    QCoro::Task<> trackAction(QString actionName) const;

    // The request for an action: idsite, rec, action_name, r, h, m, s and ua
    // in this order, each value percent-encoded once.
    static QUrl requestUrl(const QUrl& endpoint, const QString& siteId, const QString& actionName);

private:
    PiwikTrackingService(QUrl endpoint, QString siteId, int);

    QUrl _endpoint;
    QString _siteId;
    bool _configured = false;  // false: nothing is sent
};
