#pragma once

#include "app/shell/newsletter_signup.h"

#include <QCoro/QCoroTask>
#include <QUrl>

// Sends a newsletter sign-up to the maker's sign-up endpoint: one POST of the
// record's JSON form to the endpoint's root path. The answer is not waited
// for and reaches only the console. The service keeps no state: each sign-up
// makes a new instance, and a request under way does not need it any more.
//
// The endpoint is a build setting (OMBRIX_NEWSLETTER_SIGNUP_ENDPOINT), empty
// by default: such a build sends nothing. The body holds personal data, so it
// goes only over HTTPS (plain HTTP only to a loopback address, as tests do)
// and never into a console line.
class NewsletterSignupService {
public:
    // The build's endpoint.
    NewsletterSignupService();
    // Any endpoint; the request goes to its root path "/".
    explicit NewsletterSignupService(QUrl endpoint);

    // The endpoint the build was configured with (empty for none).
    static QUrl configuredEndpoint();
    // HTTPS to any host, or plain HTTP to a loopback address.
    static bool isAcceptableEndpoint(const QUrl& endpoint);

    // Starts the request and completes as soon as it is under way, not when
    // it is answered. Never fails: every outcome is one console line.
    QCoro::Task<> signup(NewsletterSignup signup) const;

private:
    QUrl _endpoint;
};
