/*
 * Posts a sign-up as JSON and turns its outcome into a diagnostic line. signup() first turns away
 * an empty or unacceptable endpoint, then builds the request and gives it to a network manager of
 * its own, returning without awaiting the reply. The finished handler reports the answer and frees
 * both the reply and the manager, so nothing after the post depends on the service instance.
 */
#include "app/shell/newsletter_signup_service.h"

#include "app/common/utils/diagnostics.h"
#include "newsletter_build_settings.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <exception>

namespace {

// A request that nobody answers must still end.
constexpr int kTransferTimeoutMs = 30'000;

const QString kSucceeded = QStringLiteral("NewsletterSignupService: Sign up successful!");
const QString kFailedPrefix = QStringLiteral("NewsletterSignupService: Sign up failed: ");
const QString kError = QStringLiteral("NewsletterSignupService: Error signing up!");

// A missing HTTP status means that no answer came, as after a timeout or a refused connection.
// Only 200 counts as success: 201 or 302 is written as a failure with its number.
void reportAnswer(QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        writeDiagnostic(kError);
    } else if (status.toInt() == 200) {
        writeDiagnostic(kSucceeded);
    } else {
        writeDiagnostic(kFailedPrefix + QString::number(status.toInt()));
    }
}

}  // namespace

NewsletterSignupService::NewsletterSignupService() : NewsletterSignupService(configuredEndpoint()) {}

NewsletterSignupService::NewsletterSignupService(QUrl endpoint) : _endpoint(std::move(endpoint)) {}

QUrl NewsletterSignupService::configuredEndpoint() {
    // Strict parsing makes a malformed setting an invalid URL instead of repairing it.
    return QUrl(QString::fromUtf8(kNewsletterSignupEndpoint), QUrl::StrictMode);
}

bool NewsletterSignupService::isAcceptableEndpoint(const QUrl& endpoint) {
    if (!endpoint.isValid() || endpoint.host().isEmpty()) return false;
    const QString scheme = endpoint.scheme().toLower();
    if (scheme == QStringLiteral("https")) return true;
    if (scheme != QStringLiteral("http")) return false;
    const QString host = endpoint.host();
    return host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

QCoro::Task<> NewsletterSignupService::signup(NewsletterSignup signup) const {
    // Copied before anything else: the instance may be gone when the answer comes.
    const QUrl endpoint = _endpoint;
    if (endpoint.isEmpty()) {
        writeDiagnostic(QStringLiteral("NewsletterSignupService: No sign-up endpoint in this build, nothing sent"));
        co_return;
    }
    if (!isAcceptableEndpoint(endpoint)) {
        writeDiagnostic(kError);
        co_return;
    }
    try {
        QUrl url = endpoint;
        url.setPath(QStringLiteral("/"));
        url.setQuery(QString());
        url.setFragment(QString());
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setTransferTimeout(kTransferTimeoutMs);
        // The personal data goes to the configured endpoint only: a redirect
        // counts as an answer that is not a success.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Writes compact JSON; with the replace handler, invalid UTF-8 becomes a replacement
        // character instead of throwing.
        const std::string body = signup.toJson().dump(-1, ' ', false, ordered_json::error_handler_t::replace);

        // The manager lives until the answer (or the failure) has been reported.
        auto* manager = new QNetworkAccessManager;
        QNetworkReply* reply = manager->post(request, QByteArray::fromStdString(body));
        // Both objects are freed with deleteLater() because this handler runs inside the reply's
        // own signal.
        QObject::connect(reply, &QNetworkReply::finished, manager, [manager, reply] {
            reportAnswer(reply);
            reply->deleteLater();
            manager->deleteLater();
        });
    } catch (...) {
        writeDiagnostic(kError);
    }
}
