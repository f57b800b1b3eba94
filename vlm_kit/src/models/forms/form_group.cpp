/*
 * Holds named child controls that it owns and builds a map value and one status from them. Adding
 * and removing re-validate this group and its ancestors, and edits of a child arrive through its
 * link to the parent control. The value map sorts by name; controlNames() keeps the order of
 * adding.
 */
#include "vlm_kit/src/models/forms/form_group.h"

FormGroup::FormGroup(QObject* parent) : AbstractControl(parent) {}

AbstractControl* FormGroup::addControl(const QString& name, AbstractControl* control) {
    // Deletes a control already held under this name, so names stay unique; `control` must not be
    // that same object. A replacement moves to the end.
    removeControl(name);
    control->setParent(this);
    control->setParentControl(this);
    _controls.append({name, control});
    updateValueAndValidity(true);
    return control;
}

void FormGroup::removeControl(const QString& name) {
    for (qsizetype i = 0; i < _controls.size(); ++i) {
        if (_controls.at(i).first == name) {
            delete _controls.at(i).second;
            _controls.removeAt(i);
            updateValueAndValidity(true);
            return;
        }
    }
}

AbstractControl* FormGroup::control(const QString& name) const {
    for (const auto& entry : _controls)
        if (entry.first == name) return entry.second;
    return nullptr;
}

QStringList FormGroup::controlNames() const {
    QStringList names;
    for (const auto& entry : _controls) names << entry.first;
    return names;
}

QVariant FormGroup::value() const {
    QVariantMap map;
    // A disabled group gives the values of all its children, because leaving out the disabled ones
    // could empty the map.
    const bool all = disabled();
    for (const auto& entry : _controls)
        if (all || entry.second->enabled()) map.insert(entry.first, entry.second->value());
    return map;
}

QVariant FormGroup::rawValue() const {
    QVariantMap map;
    for (const auto& entry : _controls) map.insert(entry.first, entry.second->rawValue());
    return map;
}

void FormGroup::setValue(const QVariant& value) {
    const QVariantMap map = value.toMap();
    // Names without a control are skipped, and controls that the map does not name keep their
    // value.
    for (auto it = map.begin(); it != map.end(); ++it)
        if (AbstractControl* c = control(it.key())) c->setValue(it.value());
}

QString FormGroup::childrenStatus() const {
    for (const auto& entry : _controls)
        if (entry.second->invalid()) return Invalid;
    return Valid;
}

bool FormGroup::allChildrenDisabled() const {
    if (_controls.isEmpty()) return false;
    for (const auto& entry : _controls)
        if (entry.second->enabled()) return false;
    return true;
}

void FormGroup::setEnabledChildren(bool enabled) {
    for (const auto& entry : _controls) entry.second->setEnabled(enabled);
}

void FormGroup::markAllAsTouched() {
    // Returns early on a group that is touched already, but the children are still visited.
    markAsTouched();
    for (const auto& entry : _controls) entry.second->markAllAsTouched();
}

void FormGroup::markAsUntouched() {
    AbstractControl::markAsUntouched();
    for (const auto& entry : _controls) entry.second->markAsUntouched();
}

void FormGroup::markAsPristine() {
    AbstractControl::markAsPristine();
    for (const auto& entry : _controls) entry.second->markAsPristine();
}
