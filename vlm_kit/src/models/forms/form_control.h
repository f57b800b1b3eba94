#pragma once

#include "vlm_kit/src/models/forms/abstract_control.h"

// One value of a form: a text, a number, a boolean or any other value.
class FormControl : public AbstractControl {
    Q_OBJECT

public:
    explicit FormControl(const QVariant& value = QVariant(), std::vector<Validator> validators = {},
                         QObject* parent = nullptr);

    QVariant value() const override { return _value; }
    // Sets the value and re-validates; emits valueChanged only on a change.
    void setValue(const QVariant& value) override;
    // Sets the value as the user does: also marks the control dirty.
    Q_INVOKABLE void updateFromUser(const QVariant& value);
    // A new value, untouched and pristine.
    Q_INVOKABLE void reset(const QVariant& value = QVariant());

private:
    QVariant _value;
};
