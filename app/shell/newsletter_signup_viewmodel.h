#pragma once

#include "app/shell/newsletter_signup.h"
#include "app/shell/newsletter_signup_service.h"
#include "vlm_kit/src/controller/vlm_future.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QCoro/QCoroTask>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

// The newsletter sign-up dialog's form and actions. The form's controls are
// "firstname", "lastname", "companyName" (at most 50 characters each),
// "emailAddress" (required, an e-mail address) and "privacyAccepted"; none
// has a value at first. The dialog makes one when it is first shown and
// disposes it when it closes; a request already started goes on.
class NewsletterSignupViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FormGroup* form READ form CONSTANT)
    Q_PROPERTY(bool privacyMessageHidden READ privacyMessageHidden NOTIFY changed)

public:
    static constexpr int kMaxNameLength = 50;

    // Makes the sender of each sign-up; the build's endpoint unless given.
    using ServiceFactory = std::function<NewsletterSignupService()>;

    explicit NewsletterSignupViewmodel(QObject* parent = nullptr);
    explicit NewsletterSignupViewmodel(ServiceFactory serviceFactory, QObject* parent = nullptr);
    ~NewsletterSignupViewmodel() override;

    FormGroup* form() const { return _form; }
    // The record last made from the form; none before the first sign-up.
    const std::optional<NewsletterSignup>& newsletterSignup() const { return _newsletterSignup; }
    // Whether the message asking to accept the privacy terms is hidden: true
    // until a sign-up is tried without them, then false until the dialog closes.
    bool privacyMessageHidden() const { return _privacyMessageHidden; }

    // Marks every control touched and, when the form is valid and the privacy
    // terms are accepted, hands the record to the sender. True when it was
    // handed over; the answer is not waited for.
    QCoro::Task<bool> saveModel();
    // Makes `newsletterSignup` from the form: empty texts for empty fields,
    // false for an unset privacy box.
    void toNewsletterSignup();

    // The dialog's buttons. Each completes when the dialog may close (true)
    // or has to stay open (false).
    // Sign up: without accepted privacy terms only the privacy message shows;
    // otherwise the form is checked and sent, and the prompt is not offered again.
    QCoro::Task<bool> signUp();
    // Do not show again: the prompt is never offered again.
    QCoro::Task<> doNotShowAgain();
    // Later: the prompt is offered again at the next start.
    QCoro::Task<> later();

    // The same for the screen, which cannot await a coroutine: the future's
    // value is whether the dialog closes.
    Q_INVOKABLE VlmFuture* signUpFromScreen();
    Q_INVOKABLE VlmFuture* doNotShowAgainFromScreen();
    Q_INVOKABLE VlmFuture* laterFromScreen();

    void dispose() override;

private:
    static QCoro::Task<> storeDoNotShow(bool doNotShow);
    bool privacyAccepted() const;

    ServiceFactory _serviceFactory;
    FormGroup* _form;
    std::optional<NewsletterSignup> _newsletterSignup;
    bool _privacyMessageHidden = true;
    QMetaObject::Connection _formChanged;
};
