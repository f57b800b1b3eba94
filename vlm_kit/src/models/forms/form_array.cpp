/*
 * Holds an ordered list of child controls that it owns, and combines their values and status into
 * its own. Inserting and removing end in changed(), which validates before it announces the value
 * and the length. Edits of a child arrive through its link to the parent control, so setValue()
 * emits nothing itself.
 */
#include "vlm_kit/src/models/forms/form_array.h"

FormArray::FormArray(QObject* parent) : AbstractControl(parent) {}

AbstractControl* FormArray::append(AbstractControl* control) { return insert(length(), control); }

AbstractControl* FormArray::insert(int index, AbstractControl* control) {
    control->setParent(this);
    control->setParentControl(this);
    // An index outside the list is clamped: with two controls, 9 inserts at 2 and -1 at 0.
    _controls.insert(qBound(0, index, length()), control);
    changed();
    return control;
}

void FormArray::removeAt(int index) {
    if (index < 0 || index >= length()) return;
    delete _controls.takeAt(index);
    changed();
}

void FormArray::clear() {
    qDeleteAll(_controls);
    _controls.clear();
    changed();
}

void FormArray::changed() {
    updateValueAndValidity(true);
    emitValueChanged();
    Q_EMIT lengthChanged();
}

AbstractControl* FormArray::at(int index) const {
    return (index >= 0 && index < length()) ? _controls.at(index) : nullptr;
}

QVariant FormArray::value() const {
    QVariantList list;
    // When the array is disabled no child is left out: two disabled controls 1 and 2 give [1, 2],
    // and enabling the first gives [1].
    const bool all = disabled();
    for (AbstractControl* c : _controls)
        if (all || c->enabled()) list.append(c->value());
    return list;
}

QVariant FormArray::rawValue() const {
    QVariantList list;
    for (AbstractControl* c : _controls) list.append(c->rawValue());
    return list;
}

void FormArray::setValue(const QVariant& value) {
    const QVariantList list = value.toList();
    // Positions count disabled controls too, as in rawValue(); controls beyond the given list keep
    // their value.
    for (int i = 0; i < list.size() && i < length(); ++i) _controls.at(i)->setValue(list.at(i));
}

QString FormArray::childrenStatus() const {
    for (AbstractControl* c : _controls)
        if (c->invalid()) return Invalid;
    return Valid;
}

bool FormArray::allChildrenDisabled() const {
    // An empty array does not count as disabled by its children, so its parent still includes the
    // empty list.
    if (_controls.isEmpty()) return false;
    for (AbstractControl* c : _controls)
        if (c->enabled()) return false;
    return true;
}

void FormArray::setEnabledChildren(bool enabled) {
    for (AbstractControl* c : _controls) c->setEnabled(enabled);
}

void FormArray::markAllAsTouched() {
    markAsTouched();
    for (AbstractControl* c : _controls) c->markAllAsTouched();
}

void FormArray::markAsUntouched() {
    AbstractControl::markAsUntouched();
    for (AbstractControl* c : _controls) c->markAsUntouched();
}

void FormArray::markAsPristine() {
    AbstractControl::markAsPristine();
    for (AbstractControl* c : _controls) c->markAsPristine();
}
