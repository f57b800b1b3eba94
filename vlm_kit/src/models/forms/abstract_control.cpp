/*
 * Keeps a tree of form controls consistent: recompute() turns a control's validators and its
 * children's state into errors and a status, and updateValueAndValidity() repeats that in each
 * ancestor up to the root. Value changes climb the same way through emitValueChanged(), while
 * setEnabled() also goes down to the children. Validity is updated before a value change is
 * announced, because groups and arrays choose the children in their value by status.
 */
#include "vlm_kit/src/models/forms/abstract_control.h"

#include "vlm_kit/src/service/vlm_translator.h"

AbstractControl::AbstractControl(QObject* parent) : QObject(parent) {}

QString AbstractControl::defaultMessageKey(const QString& errorName) {
    if (errorName == QStringLiteral("required") || errorName == QStringLiteral("requiredTrue"))
        return QStringLiteral("vlm.common.fieldrequired");
    if (errorName == QStringLiteral("maxLength")) return QStringLiteral("common.fieldcontenttolong.error");
    if (errorName == QStringLiteral("minLength")) return QStringLiteral("common.fieldcontenttoshort.error");
    if (errorName == QStringLiteral("email")) return QStringLiteral("vlm.common.emailnotvalid");
    return errorName;
}

QString AbstractControl::errorKey() const {
    if (_errors.isEmpty()) return {};
    // Errors keep the order in which validators were given: QVariantMap
    // sorts by name, so the first validator's error is found by walking the
    // validators again.
    for (const Validator& validator : _validators) {
        // For example, with minLength given before email and both failing, _errors sorts email
        // first, but this walk stops at minLength. Validators run again here, so they must give
        // the same answer for the same value.
        const QVariantMap found = validator(*this);
        if (!found.isEmpty()) {
            const QString name = found.firstKey();
            return _messages.contains(name) ? _messages.value(name).toString() : defaultMessageKey(name);
        }
    }
    const QString name = _errors.firstKey();
    return _messages.contains(name) ? _messages.value(name).toString() : defaultMessageKey(name);
}

QVariantMap AbstractControl::errorArguments() const {
    for (const Validator& validator : _validators) {
        const QVariantMap found = validator(*this);
        // An error whose value is not a map, such as {"required": true}, gives no arguments.
        if (!found.isEmpty()) return found.first().toMap();
    }
    return _errors.isEmpty() ? QVariantMap() : _errors.first().toMap();
}

QString AbstractControl::errorText() const {
    if (!_touched || !invalid()) return {};
    const QString key = errorKey();
    // A group or array that is invalid only through a child has no error of its own, so it shows
    // no text.
    if (key.isEmpty()) return {};
    return VlmTranslator::instance().t(key, errorArguments());
}

void AbstractControl::setValidators(std::vector<Validator> validators) {
    _validators = std::move(validators);
    updateValueAndValidity(false);
}

void AbstractControl::addValidator(Validator validator) {
    _validators.push_back(std::move(validator));
    updateValueAndValidity(false);
}

void AbstractControl::setValidationMessage(const QString& errorName, const QString& translationKey) {
    _messages.insert(errorName, translationKey);
    Q_EMIT stateChanged();
}

void AbstractControl::recompute() {
    if (_selfDisabled) {
        _errors.clear();
        _status = Disabled;
        return;
    }
    QVariantMap errors;
    for (const Validator& validator : _validators) {
        const QVariantMap found = validator(*this);
        for (auto it = found.begin(); it != found.end(); ++it) errors.insert(it.key(), it.value());
    }
    _errors = errors;
    // Own errors come first: a group with a failing validator is invalid even when all its
    // children are disabled.
    if (!_errors.isEmpty()) _status = Invalid;
    else if (allChildrenDisabled()) _status = Disabled;
    else _status = childrenStatus();
}

void AbstractControl::updateValueAndValidity(bool emitEvent) {
    recompute();
    if (emitEvent) {
        Q_EMIT statusChanged(_status);
        Q_EMIT stateChanged();
    }
    if (_parentControl) _parentControl->updateValueAndValidity(emitEvent);
}

void AbstractControl::emitValueChanged() {
    Q_EMIT valueChanged(value());
    if (_parentControl) _parentControl->emitValueChanged();
}

void AbstractControl::setEnabled(bool enabled) {
    if (_selfDisabled == !enabled) return;
    _selfDisabled = !enabled;
    // The own flag is already set, so the updates that children send back up while they switch see
    // the new state.
    setEnabledChildren(enabled);
    recompute();
    Q_EMIT statusChanged(_status);
    Q_EMIT stateChanged();
    // The parent's value leaves out disabled children, so it changes too.
    if (_parentControl) {
        _parentControl->updateValueAndValidity(true);
        _parentControl->emitValueChanged();
    }
}

void AbstractControl::markAsTouched() {
    if (_touched) return;
    _touched = true;
    Q_EMIT stateChanged();
}

void AbstractControl::markAllAsTouched() { markAsTouched(); }

void AbstractControl::markAsUntouched() {
    if (!_touched) return;
    _touched = false;
    Q_EMIT stateChanged();
}

void AbstractControl::markAsDirty() {
    if (!_dirty) {
        _dirty = true;
        Q_EMIT stateChanged();
    }
    // Passed on even when this control was dirty already, since it may have been dirtied before it
    // got its parent.
    if (_parentControl) _parentControl->markAsDirty();
}

void AbstractControl::markAsPristine() {
    if (!_dirty) return;
    _dirty = false;
    Q_EMIT stateChanged();
}
