/*
 * Holds one value and validates it before announcing a change.
 */
#include "vlm_kit/src/models/forms/form_control.h"

FormControl::FormControl(const QVariant& value, std::vector<Validator> validators, QObject* parent)
    : AbstractControl(parent), _value(value) {
    setValidators(std::move(validators));
}

void FormControl::setValue(const QVariant& value) {
    // The type counts too: the integer 1 and the double 1.0 compare equal as variants, yet are a
    // change here.
    const bool changed = !(value == _value) || value.typeId() != _value.typeId();
    _value = value;
    updateValueAndValidity(true);
    if (changed) emitValueChanged();
}

void FormControl::updateFromUser(const QVariant& value) {
    setValue(value);
    markAsDirty();
}

void FormControl::reset(const QVariant& value) {
    markAsUntouched();
    markAsPristine();
    setValue(value);
}
