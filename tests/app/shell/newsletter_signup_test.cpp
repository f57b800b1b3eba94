/*
 * Exercises the newsletter sign-up from its JSON form through the service that posts it to the
 * view model that decides whether it may be sent. The service tests run against a loopback HTTP
 * server and read the outcome from captured console lines, because the call completes before the
 * answer arrives. The view model tests set form controls by name, run its tasks to completion and
 * then look at the return value, the requests received and the stored do-not-show flag. Tests that
 * read the flag create a settings sandbox first, which must outlive the view model.
 */
#include "app/common/utils/diagnostics.h"
#include "app/project/local_store.h"
#include "app/shell/newsletter_signup.h"
#include "app/shell/newsletter_signup_service.h"
#include "app/shell/newsletter_signup_viewmodel.h"

#include "qt_print.h"
#include "diagnostic_capture.h"
#include "loopback_http_server.h"
#include "run_task.h"
#include "settings_sandbox.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace newsletter_signup_test {

using test_support::DiagnosticCapture;
using test_support::LoopbackHttpServer;
using test_support::runTask;
using test_support::waitUntil;

// Compared as whole lines, so a change in the service's wording, even in punctuation, fails the
// tests.
constexpr auto kSucceeded = "NewsletterSignupService: Sign up successful!";
constexpr auto kError = "NewsletterSignupService: Error signing up!";

// Opens a new LocalStore for each read, so the answer comes from what was stored and not from
// anything the view model holds. A store without the flag reads as false.
bool storedDoNotShow() {
    LocalStore store;
    return runTask(store.getNewsletterSignupDoNotShow());
}

// A sign-up view model whose sender posts to `server`.
std::unique_ptr<NewsletterSignupViewmodel> viewmodelFor(const LoopbackHttpServer& server) {
    // The URL is copied into the factory, so the view model keeps no reference to the server
    // object. The server must still be listening when the sign-up is posted.
    const QUrl endpoint = server.endpoint();
    return std::make_unique<NewsletterSignupViewmodel>([endpoint] { return NewsletterSignupService(endpoint); });
}

// The control is dereferenced without a check, so the name must be one of the form's own. The
// reference is good for as long as the view model's form is.
AbstractControl& control(NewsletterSignupViewmodel& vm, const char* name) { return *vm.form()->control(QString::fromLatin1(name)); }

// Compares the dumped text rather than parsed values, as parsing would hide the difference between
// a changed and a kept key order. Fields left unset come out as empty strings, and consent as
// false.
TEST(NewsletterSignupTest, JsonFormHasTheFiveKeysInOrderAndNoNulls) {
    EXPECT_EQ(NewsletterSignup{}.toJson().dump(),
              R"({"firstname":"","lastname":"","companyName":"","emailAddress":"","privacyAccepted":false})");
    const NewsletterSignup filled{QStringLiteral("Zoë"), QStringLiteral("Ødegård"), QStringLiteral("ACME \"Labs\""),
                                  QStringLiteral("zoe@example.org"), true};
    // The expected text is spelled in UTF-8 bytes: Ø is C3 98 and å is C3 A5. The "de" after Ø is
    // written \x64\x65 because a hex escape takes in every hex digit that follows, so \x98de would
    // be read as one number.
    EXPECT_EQ(filled.toJson().dump(),
              "{\"firstname\":\"Zo\xc3\xab\",\"lastname\":\"\xc3\x98\x64\x65g\xc3\xa5rd\",\"companyName\":\"ACME \\\"Labs\\\"\","
              "\"emailAddress\":\"zoe@example.org\",\"privacyAccepted\":true}");
}

// The server holds its answer back until release(), which splits the exchange in two: first the
// request is checked with no console line yet, then the outcome line is awaited.
TEST(NewsletterSignupServiceTest, PostsTheJsonFormToTheRootPathWithoutWaitingForTheAnswer) {
    LoopbackHttpServer server("200 OK", /*holdAnswers=*/true);
    DiagnosticCapture diagnostics;
    const NewsletterSignup signup{QStringLiteral("Zoë"), QString(), QStringLiteral("ACME"), QStringLiteral("zoe@example.org"), true};

    // The endpoint's own path is not where the sign-up goes.
    runTask(NewsletterSignupService(server.endpoint(QStringLiteral("/signup?x=1"))).signup(signup));
    // The task may finish before the request has crossed the loopback connection, so its arrival
    // is awaited separately. The assertion also guards the access to requests[0] below.
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; }));
    // The call has completed although the server has not answered yet.
    EXPECT_TRUE(diagnostics.lines.isEmpty()) << diagnostics.lines.join(u'\n').toStdString();

    const auto& request = server.requests[0];
    EXPECT_EQ(request.requestLine, QByteArray("POST / HTTP/1.1"));
    EXPECT_EQ(request.header("Content-Type"), QList<QByteArray>{"application/json"});
    const ordered_json body = ordered_json::parse(request.body.toStdString());
    EXPECT_EQ(body, signup.toJson());
    EXPECT_EQ(body.dump(), signup.toJson().dump());  // the same keys in the same order

    // The service was a temporary and is gone by now, so reporting the outcome must not depend on
    // that object still being alive.
    server.release();
    ASSERT_TRUE(waitUntil([&] { return !diagnostics.lines.isEmpty(); }));
    EXPECT_EQ(diagnostics.lines, QStringList{kSucceeded});
}

// Each case signs up once and expects exactly one line. The last case has no server at all and
// stands for a transport failure, which has no status code to report.
TEST(NewsletterSignupServiceTest, EachOutcomeIsOneConsoleLineWithoutPersonalData) {
    struct Case {
        QByteArray status;  // empty: nobody listens
        QString line;
    };
    // Success means status 200 alone: 201 is reported as a failure with its number, just like 400
    // or 503.
    const Case cases[] = {
        {"200 OK", kSucceeded},
        {"201 Created", "NewsletterSignupService: Sign up failed: 201"},
        {"400 Bad Request", "NewsletterSignupService: Sign up failed: 400"},
        {"503 Service Unavailable", "NewsletterSignupService: Sign up failed: 503"},
        {"302 Found", "NewsletterSignupService: Sign up failed: 302"},
        {"", kError},
    };
    const NewsletterSignup signup{QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("Engines"),
                                  QStringLiteral("ada@example.org"), true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        DiagnosticCapture diagnostics;
        QUrl endpoint;
        // Declared outside the branch so that a server, where there is one, lives until its answer
        // has been handled.
        std::unique_ptr<LoopbackHttpServer> server;
        if (c.status.isEmpty()) {
            // Port 0 lets the system choose a free port. The probe closes at the end of this
            // block, so the URL then names a port where a connection is refused.
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
            endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort()));
        } else {
            server = std::make_unique<LoopbackHttpServer>(c.status);
            endpoint = server->endpoint();
        }
        runTask(NewsletterSignupService(endpoint).signup(signup));
        ASSERT_TRUE(waitUntil([&] { return !diagnostics.lines.isEmpty(); }));
        // One more turn of the event loop gives a second line the chance to show up before the
        // exact comparison.
        QCoreApplication::processEvents();
        // Equality with the whole list covers both promises of the test: no second line, and no
        // name, company or address added to the expected one.
        EXPECT_EQ(diagnostics.lines, QStringList{c.line});
        if (server) {
            EXPECT_EQ(server->requests.size(), 1u);  // a redirect is not followed
        }
    }
}

TEST(NewsletterSignupServiceTest, SendsNothingWithoutASafeEndpoint) {
    const NewsletterSignup signup{QStringLiteral("Ada"), QString(), QString(), QStringLiteral("ada@example.org"), true};
    struct Case {
        QUrl endpoint;
        QString line;
    };
    // Plain http is refused here for a remote host, while the tests above use it with 127.0.0.1.
    // The ftp case shows that a loopback host does not make up for a wrong scheme.
    const Case cases[] = {
        // A build without an endpoint.
        {QUrl(), QStringLiteral("NewsletterSignupService: No sign-up endpoint in this build, nothing sent")},
        // Personal data does not travel in clear beyond this machine.
        {QUrl(QStringLiteral("http://192.0.2.1/")), kError},
        {QUrl(QStringLiteral("ftp://127.0.0.1/")), kError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint.toString().toStdString());
        DiagnosticCapture diagnostics;
        runTask(NewsletterSignupService(c.endpoint).signup(signup));
        // Said at once, before any request could have been tried.
        EXPECT_EQ(diagnostics.lines, QStringList{c.line});
    }
    // Guarded because in a build with an endpoint this call could post the sample sign-up to it.
    if (NewsletterSignupService::configuredEndpoint().isEmpty()) {
        DiagnosticCapture diagnostics;
        runTask(NewsletterSignupService().signup(signup));
        EXPECT_EQ(diagnostics.lines, QStringList{cases[0].line});
    }
    // Asks the predicate instead of signing up, so the accepted https case causes no network
    // traffic.
    EXPECT_TRUE(NewsletterSignupService::isAcceptableEndpoint(QUrl(QStringLiteral("https://signup.example.com/"))));
}

// Walks one view model through four attempts, each mending what stopped the one before: consent, a
// missing address, a malformed address, then success. The state carries over, so the order of the
// steps matters.
TEST(NewsletterSignupViewmodelTest, SignUpAsksForThePrivacyTermsFirstThenForTheEmailThenSends) {
    test_support::SettingsSandbox sandbox;
    LoopbackHttpServer server;
    auto vm = viewmodelFor(server);
    AbstractControl& email = control(*vm, "emailAddress");

    // Everything empty, box not ticked: only the privacy message.
    EXPECT_TRUE(vm->privacyMessageHidden());
    EXPECT_FALSE(runTask(vm->signUp()));
    EXPECT_FALSE(vm->privacyMessageHidden());
    // An untouched field shows that the attempt ended at the consent check, before the form was
    // looked at.
    EXPECT_FALSE(email.touched());
    EXPECT_TRUE(email.errorText().isEmpty());

    // Ticked: now the e-mail field shows that it is required.
    control(*vm, "privacyAccepted").setValue(true);
    EXPECT_FALSE(runTask(vm->signUp()));
    EXPECT_TRUE(email.touched());
    EXPECT_EQ(email.errorKey(), QStringLiteral("vlm.common.fieldrequired"));

    email.setValue(QStringLiteral("not an address"));
    EXPECT_FALSE(runTask(vm->signUp()));
    EXPECT_EQ(email.errorKey(), QStringLiteral("vlm.common.emailnotvalid"));
    // Three refused attempts have left the flag alone, so the offer would still come at a later
    // start.
    EXPECT_FALSE(storedDoNotShow());

    email.setValue(QStringLiteral("zoe@example.org"));
    EXPECT_TRUE(runTask(vm->signUp()));
    EXPECT_TRUE(storedDoNotShow());
    EXPECT_FALSE(vm->privacyMessageHidden());  // stays until the dialog closes

    // Only the last attempt reached the endpoint, with three empty texts.
    ASSERT_TRUE(waitUntil([&] { return !server.requests.empty(); }));
    // Pending events are handled before counting, so a request from one of the refused attempts
    // would be seen here and break the count of one.
    QCoreApplication::processEvents();
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].body.toStdString(),
              R"({"firstname":"","lastname":"","companyName":"","emailAddress":"zoe@example.org","privacyAccepted":true})");
    ASSERT_TRUE(vm->newsletterSignup().has_value());
    EXPECT_EQ(vm->newsletterSignup()->emailAddress, QStringLiteral("zoe@example.org"));
}

// Tries each limited field at 50 and at 51 characters. Every case gets its own view model, while
// all of them share one server whose requests are compared at the end.
TEST(NewsletterSignupViewmodelTest, NamesAndCompanyTakeAtMostFiftyCharacters) {
    test_support::SettingsSandbox sandbox;
    LoopbackHttpServer server;
    // A character outside the basic plane is one character, two UTF-16 units.
    const QString clef = QString::fromUcs4(U"\U0001D11E");
    struct Case {
        const char* field;
        QString value;
        bool accepted;
    };
    // The clef cases tell characters from UTF-16 units: 50 clefs are 100 units and must pass, 51
    // are 102 units and must fail. A limit on QString::size() would refuse both.
    const Case cases[] = {
        {"firstname", QString(50, u'a'), true},   {"firstname", QString(51, u'a'), false},
        {"lastname", QString(50, u'b'), true},    {"lastname", QString(51, u'b'), false},
        {"companyName", QString(50, u'c'), true}, {"companyName", QString(51, u'c'), false},
        {"firstname", clef.repeated(50), true},   {"firstname", clef.repeated(51), false},
    };
    QStringList sent;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " of " + std::to_string(c.value.toUcs4().size()));
        auto vm = viewmodelFor(server);
        control(*vm, c.field).setValue(c.value);
        // Address and consent are valid in every case, which leaves the length as the one possible
        // reason for a refusal.
        control(*vm, "emailAddress").setValue(QStringLiteral("a@example.org"));
        control(*vm, "privacyAccepted").setValue(true);
        EXPECT_EQ(runTask(vm->signUp()), c.accepted);
        if (c.accepted) {
            sent << c.value;
        } else {
            EXPECT_EQ(control(*vm, c.field).errorKey(), QStringLiteral("common.fieldcontenttolong.error"));
        }
    }
    // Four of the eight values are accepted, so four requests are awaited. A refused value that
    // was sent all the same would make the received list longer than the sent one.
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() >= std::size_t(sent.size()); }));
    QCoreApplication::processEvents();
    QStringList received;
    for (const auto& request : server.requests) {
        const ordered_json body = ordered_json::parse(request.body.toStdString());
        for (const char* key : {"firstname", "lastname", "companyName"}) {
            // The body is const, so looking up a key cannot add it and the key has to be there.
            // The JSON form writes empty texts too, which is why they are filtered out here.
            const QString value = QString::fromStdString(body[key].get<std::string>());
            if (!value.isEmpty()) received << value;
        }
    }
    // The requests travel side by side: their order of arrival is free.
    received.sort();
    sent.sort();
    EXPECT_EQ(received, sent);
}

TEST(NewsletterSignupViewmodelTest, TheEmailAddressMustHaveTheFormOfOne) {
    // No sign-up is run in this test: the control checks its value as it is set. The factory is
    // there because the constructor needs one.
    NewsletterSignupViewmodel vm([] { return NewsletterSignupService(QUrl()); });
    AbstractControl& email = control(vm, "emailAddress");
    // Dots, a plus sign and an apostrophe are allowed before the @. The refused addresses lack a
    // part, contain a space, have an empty domain label or a second @.
    const std::pair<const char*, bool> cases[] = {
        {"zoe@example.org", true},
        {"first.last+tag@mail.example.co.uk", true},
        {"o'neil@example.com", true},
        {"plain", false},
        {"zoe@", false},
        {"@example.org", false},
        {"zoe example@example.org", false},
        {"zoe@example..org", false},
        {"zoe@@example.org", false},
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(text);
        email.setValue(QString::fromUtf8(text));
        EXPECT_EQ(email.valid(), valid);
        if (!valid) {
            EXPECT_EQ(email.errorKey(), QStringLiteral("vlm.common.emailnotvalid"));
        }
    }
}

// Calls the sending step directly, without signUp() in front of it, to show that saveModel()
// checks consent and form for itself.
TEST(NewsletterSignupViewmodelTest, SaveModelSendsNothingWithoutConsentOrWithAnInvalidForm) {
    test_support::SettingsSandbox sandbox;
    LoopbackHttpServer server;
    struct Case {
        // A QVariant rather than a bool, so that a consent value never set can be tried beside an
        // explicit false. Both must count as no.
        QVariant privacy;
        QString email;
        bool sent;
    };
    const Case cases[] = {
        {QVariant(), QStringLiteral("a@example.org"), false},
        {false, QStringLiteral("a@example.org"), false},
        {true, QString(), false},
        {true, QStringLiteral("a@"), false},
        {true, QStringLiteral("a@example.org"), true},
    };
    int expectedRequests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email.toStdString() + " / " + c.privacy.toString().toStdString());
        auto vm = viewmodelFor(server);
        control(*vm, "emailAddress").setValue(c.email);
        control(*vm, "privacyAccepted").setValue(c.privacy);
        EXPECT_EQ(runTask(vm->saveModel()), c.sent);
        EXPECT_EQ(vm->newsletterSignup().has_value(), c.sent);
        // Holds for the cases without consent as well, unlike signUp(), which leaves the fields
        // untouched until the terms are accepted.
        EXPECT_TRUE(control(*vm, "emailAddress").touched());
        expectedRequests += c.sent ? 1 : 0;
    }
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() >= std::size_t(expectedRequests); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests.size(), std::size_t(expectedRequests));
    // saveModel alone does not touch the prompt's flag.
    EXPECT_FALSE(storedDoNotShow());
}

TEST(NewsletterSignupViewmodelTest, LaterAsksAgainAndDoNotShowAgainStopsForGood) {
    test_support::SettingsSandbox sandbox;
    NewsletterSignupViewmodel vm([] { return NewsletterSignupService(QUrl()); });
    EXPECT_FALSE(storedDoNotShow());
    runTask(vm.later());
    EXPECT_FALSE(storedDoNotShow());
    runTask(vm.doNotShowAgain());
    EXPECT_TRUE(storedDoNotShow());
    // Later stores false over the true from the step before, so the last answer counts.
    runTask(vm.later());
    EXPECT_FALSE(storedDoNotShow());
}

TEST(NewsletterSignupViewmodelTest, NotifiesOnFormChangesUntilDisposed) {
    NewsletterSignupViewmodel vm([] { return NewsletterSignupService(QUrl()); });
    int notified = 0;
    vm.addListener([&] { ++notified; });
    control(vm, "firstname").setValue(QStringLiteral("Zoë"));
    // The number of notifications for one change is left open; at least one has to come.
    EXPECT_GT(notified, 0);
    vm.dispose();
    // Reset after dispose(), so that whatever disposing itself may announce is not counted against
    // the changes that follow.
    notified = 0;
    control(vm, "lastname").setValue(QStringLiteral("Ødegård"));
    control(vm, "privacyAccepted").setValue(true);
    EXPECT_EQ(notified, 0);
}

}  // namespace newsletter_signup_test
