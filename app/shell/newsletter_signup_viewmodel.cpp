/*
 * Holds the dialog's form, turns it into a record for the sender, and stores whether the prompt is
 * to be offered again. signUp() checks the privacy box, lets saveModel() validate and hand over
 * the record, and only then stores the choice. The variants for the screen wrap the same work in a
 * VlmFuture with a boolean result. Status changes of the form are passed on to listeners until
 * dispose().
 */
#include "app/shell/newsletter_signup_viewmodel.h"

#include "app/project/local_store.h"
#include "vlm_kit/src/controller/vlm_future.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/validators.h"

#include <QPointer>

namespace {

const QString kFirstname = QStringLiteral("firstname");
const QString kLastname = QStringLiteral("lastname");
const QString kCompanyName = QStringLiteral("companyName");
const QString kEmailAddress = QStringLiteral("emailAddress");
const QString kPrivacyAccepted = QStringLiteral("privacyAccepted");

}  // namespace

NewsletterSignupViewmodel::NewsletterSignupViewmodel(QObject* parent) : NewsletterSignupViewmodel(ServiceFactory(), parent) {}

// An empty factory, which the other constructor passes, is replaced by one that makes a service
// for the build's endpoint.
NewsletterSignupViewmodel::NewsletterSignupViewmodel(ServiceFactory serviceFactory, QObject* parent)
    : VlmChangeNotifier(parent),
      _serviceFactory(serviceFactory ? std::move(serviceFactory) : [] { return NewsletterSignupService(); }),
      _form(new FormGroup(this)) {
    _form->addControl(kFirstname, new FormControl(QVariant(), {Validators::maxLength(kMaxNameLength)}));
    _form->addControl(kLastname, new FormControl(QVariant(), {Validators::maxLength(kMaxNameLength)}));
    _form->addControl(kCompanyName, new FormControl(QVariant(), {Validators::maxLength(kMaxNameLength)}));
    auto* email = new FormControl(QVariant(), {Validators::email(), Validators::required()});
    email->setValidationMessage(QStringLiteral("required"), QStringLiteral("vlm.common.fieldrequired"));
    email->setValidationMessage(QStringLiteral("email"), QStringLiteral("vlm.common.emailnotvalid"));
    _form->addControl(kEmailAddress, email);
    _form->addControl(kPrivacyAccepted, new FormControl());
    // The group re-validates on every change below it; touched flags change
    // its state.
    _formChanged = QObject::connect(_form, &AbstractControl::statusChanged, this, [this] { notifyListeners(); });
}

NewsletterSignupViewmodel::~NewsletterSignupViewmodel() = default;

bool NewsletterSignupViewmodel::privacyAccepted() const {
    // An unset box holds an invalid QVariant and counts as not accepted. The type check also turns
    // away values that toBool() would convert, such as the number 1 or the text "true".
    const QVariant value = _form->control(kPrivacyAccepted)->value();
    return value.typeId() == QMetaType::Bool && value.toBool();
}

void NewsletterSignupViewmodel::toNewsletterSignup() {
    const auto text = [this](const QString& name) {
        const QVariant value = _form->control(name)->value();
        return Validators::isEmptyValue(value) ? QString() : value.toString();
    };
    NewsletterSignup signup;
    signup.firstname = text(kFirstname);
    signup.lastname = text(kLastname);
    signup.companyName = text(kCompanyName);
    signup.emailAddress = text(kEmailAddress);
    signup.privacyAccepted = privacyAccepted();
    _newsletterSignup = signup;
}

QCoro::Task<bool> NewsletterSignupViewmodel::saveModel() {
    // Touched before the check, so that fields the user did not visit are marked even when the
    // form turns out invalid.
    _form->markAllAsTouched();
    notifyListeners();
    // Personal data leaves only with the user's consent, whoever calls this.
    if (!_form->valid() || !privacyAccepted()) co_return false;
    toNewsletterSignup();
    // The service is a local of the coroutine and so stays alive across the await below.
    const NewsletterSignupService service = _serviceFactory();
    // Completes without the answer, and also when the service refuses its endpoint; the true below
    // therefore means handed over, not accepted.
    co_await service.signup(*_newsletterSignup);
    co_return true;
}

QCoro::Task<> NewsletterSignupViewmodel::storeDoNotShow(bool doNotShow) {
    // The store lives in the coroutine's frame until the save ends. Being static, this method
    // needs no view model while it waits.
    LocalStore store;
    co_await store.saveNewsletterSignupDoNotShow(doNotShow);
}

QCoro::Task<bool> NewsletterSignupViewmodel::signUp() {
    if (!privacyAccepted()) {
        // The form is not checked in this case.
        _privacyMessageHidden = false;
        notifyListeners();
        co_return false;
    }
    // An invalid form ends here, before the choice is stored, so the prompt can still be offered
    // again.
    if (!co_await saveModel()) co_return false;
    co_await storeDoNotShow(true);
    co_return true;
}

QCoro::Task<> NewsletterSignupViewmodel::doNotShowAgain() { co_await storeDoNotShow(true); }

QCoro::Task<> NewsletterSignupViewmodel::later() { co_await storeDoNotShow(false); }

VlmFuture* NewsletterSignupViewmodel::signUpFromScreen() {
    // The guarded pointer is passed as a parameter because the closure is a temporary that does
    // not outlive this statement. Once signUp() is running, what follows its inner awaits uses no
    // members.
    return VlmFuture::fromTask([](QPointer<NewsletterSignupViewmodel> self) -> QCoro::Task<QVariant> {
        if (!self) co_return false;
        co_return QVariant(co_await self->signUp());
    }(this));
}

VlmFuture* NewsletterSignupViewmodel::doNotShowAgainFromScreen() {
    // Takes no pointer to the view model, so the save can finish after the dialog has closed.
    return VlmFuture::fromTask([]() -> QCoro::Task<QVariant> {
        co_await storeDoNotShow(true);
        co_return true;
    }());
}

VlmFuture* NewsletterSignupViewmodel::laterFromScreen() {
    return VlmFuture::fromTask([]() -> QCoro::Task<QVariant> {
        co_await storeDoNotShow(false);
        co_return true;
    }());
}

void NewsletterSignupViewmodel::dispose() {
    // Cut first, so that a late status change of the form does not notify through a disposed
    // object.
    QObject::disconnect(_formChanged);
    VlmChangeNotifier::dispose();
}
