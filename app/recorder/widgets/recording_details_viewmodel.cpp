/*
 * Builds a form with two text controls and hands its values on to be saved. Loading resets both
 * controls; saving marks them as touched, checks the whole form and returns the values only when
 * it is valid.
 */
#include "app/recorder/widgets/recording_details_viewmodel.h"

#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/models/forms/validators.h"

RecordingDetailsViewmodel::RecordingDetailsViewmodel(QObject* parent) : VlmChangeNotifier(parent), _form(new FormGroup(this)) {
    const Validator required = [](const AbstractControl& c) {
        // An empty map means no error. The text is trimmed before the test, so "   " fails just as
        // an empty name does.
        return c.value().toString().trimmed().isEmpty() ? QVariantMap{{QStringLiteral("required"), true}} : QVariantMap();
    };
    auto* name = new FormControl(QString(), {required, Validators::maxLength(kMaxName)});
    name->setValidationMessage(QStringLiteral("required"), QStringLiteral("vlm.common.fieldrequired"));
    name->setValidationMessage(QStringLiteral("maxLength"), QStringLiteral("common.fieldcontenttolong.error"));
    _form->addControl(QStringLiteral("name"), name);
    auto* notes = new FormControl(QString(), {Validators::maxLength(kMaxNotes)});
    notes->setValidationMessage(QStringLiteral("maxLength"), QStringLiteral("common.fieldcontenttolong.error"));
    _form->addControl(QStringLiteral("notes"), notes);
}

AbstractControl* RecordingDetailsViewmodel::control(const QString& name) const { return _form->control(name); }

void RecordingDetailsViewmodel::load(const QString& name, const QString& notes) {
    // The result of the cast is used unchecked, so the names here must match those added in the
    // constructor.
    qobject_cast<FormControl*>(_form->control(QStringLiteral("name")))->reset(name);
    qobject_cast<FormControl*>(_form->control(QStringLiteral("notes")))->reset(notes);
    notifyListeners();
}

QVariantMap RecordingDetailsViewmodel::save() {
    _form->markAllAsTouched();
    // Listeners are told before the validity check, so a refused save reaches them too.
    notifyListeners();
    if (!_form->valid()) return {};
    // "  Run 1 " is returned as "Run 1", while the notes keep their blanks.
    return {{QStringLiteral("name"), _form->control(QStringLiteral("name"))->value().toString().trimmed()},
            {QStringLiteral("notes"), _form->control(QStringLiteral("notes"))->value().toString()}};
}
