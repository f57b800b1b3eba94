/*
 * Connects a checkbox field to a named control of a form group and passes the control's state on
 * to QML. Changes to the field, its parent, the name or the group all lead to rebind, which starts
 * afresh: it finds the group, looks up the control and listens to it. User clicks go the other
 * way, writing to the control, whose signals then refresh the checkbox.
 */
#include "vlm_kit/src/ui/form/vlm_checkbox_field_binding.h"

#include "vlm_kit/src/models/forms/form_group.h"

#include <QQmlInfo>

VlmCheckboxFieldBinding::VlmCheckboxFieldBinding(QObject* parent) : QObject(parent) {}

void VlmCheckboxFieldBinding::setField(QQuickItem* field) {
    if (_field == field) return;
    _field = field;
    if (_field) connect(_field, &QQuickItem::parentChanged, this, &VlmCheckboxFieldBinding::rebind);
    rebind();
}

void VlmCheckboxFieldBinding::setFormControlName(const QString& name) {
    if (_name == name) return;
    _name = name;
    rebind();
}

QObject* VlmCheckboxFieldBinding::formGroup() const { return _explicitGroup.data(); }

void VlmCheckboxFieldBinding::setFormGroup(QObject* group) {
    // An object that is not a FormGroup becomes null here, and rebind then looks for an enclosing
    // form.
    auto* formGroup = qobject_cast<FormGroup*>(group);
    if (_explicitGroup == formGroup) return;
    _explicitGroup = formGroup;
    rebind();
}

QQuickItem* VlmCheckboxFieldBinding::enclosingForm(QQuickItem* item) {
    for (QQuickItem* p = item; p; p = p->parentItem())
        if (p->property("vlmReactiveForm").toBool()) return p;
    return nullptr;
}

void VlmCheckboxFieldBinding::rebind() {
    // The old connections go first; otherwise a rebind would leave the previous control or form
    // still reporting here.
    disconnect(_statusConnection);
    disconnect(_valueConnection);
    disconnect(_formConnection);
    _control = nullptr;
    _error.clear();
    FormGroup* group = _explicitGroup.data();
    QQuickItem* form = group ? nullptr : enclosingForm(_field);
    // The form is known only as a QQuickItem, so its signal is connected by name, which needs a
    // real slot. Despite its name, rebindLater rebinds immediately.
    if (form) {
        // The form's group may be set after the field is built.
        _formConnection = connect(form, SIGNAL(formGroupChanged()), this, SLOT(rebindLater()));
        group = qobject_cast<FormGroup*>(qvariant_cast<QObject*>(form->property("formGroup")));
    }
    if (!group && form) {
        // A form without its group yet: nothing to bind.
    } else if (!group) {
        if (_field && !_name.isEmpty()) {
            _error = QStringLiteral("ReactiveFormsException: the field \"%1\" has no enclosing reactive form").arg(_name);
            // A field without a parent is still being put together, so the error is stored but no
            // warning is queued.
            if (_field->parentItem()) warnLaterIfUnbound();
        }
    } else if (!_name.isEmpty()) {
        _control = group->control(_name);
        if (!_control) {
            _error = QStringLiteral("ReactiveFormsException: the form has no control named \"%1\"").arg(_name);
            qmlWarning(_field) << _error;
        } else {
            _statusConnection = connect(_control, &AbstractControl::statusChanged, this, &VlmCheckboxFieldBinding::stateChanged);
            _valueConnection = connect(_control, &AbstractControl::valueChanged, this, &VlmCheckboxFieldBinding::stateChanged);
        }
    }
    Q_EMIT bindingChanged();
    Q_EMIT stateChanged();
}

void VlmCheckboxFieldBinding::warnLaterIfUnbound() {
    // Several rebinds in one turn of the event loop share a single queued warning.
    if (_warningPending) return;
    _warningPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _warningPending = false;
            // The search is repeated because a group or an enclosing form may have arrived since
            // the warning was queued.
            const bool unbound = !_explicitGroup && !enclosingForm(_field);
            if (unbound && _field && _field->parentItem() && !_error.isEmpty()) qmlWarning(_field) << _error;
        },
        Qt::QueuedConnection);
}

// Reads as unchecked when no control is bound or its value is empty.
bool VlmCheckboxFieldBinding::checked() const { return _control && _control->value().toBool(); }

bool VlmCheckboxFieldBinding::enabled() const { return _control && _control->enabled(); }

void VlmCheckboxFieldBinding::labelClicked() {
    // Being enabled implies a bound control, so the pointer can be used below without another
    // check.
    if (!enabled()) return;
    const QVariant value = _control->value();
    const bool next = (!value.isValid() || value.isNull()) ? true : !value.toBool();
    _control->setValue(next);
    _control->markAllAsTouched();
    _control->markAsDirty();
}

// Takes the box's new state as given instead of inverting the control's value, so the two cannot
// end up opposite.
void VlmCheckboxFieldBinding::boxToggled(bool value) {
    if (!enabled()) return;
    _control->setValue(value);
    _control->markAllAsTouched();
    _control->markAsDirty();
}
