#pragma once

#include "vlm_kit/src/models/forms/abstract_control.h"

#include <QList>

// A list of controls of the same kind, such as the user properties of a
// message. Its value is the list of its enabled controls' values.
class FormArray : public AbstractControl {
    Q_OBJECT
    Q_PROPERTY(int length READ length NOTIFY lengthChanged)

public:
    explicit FormArray(QObject* parent = nullptr);

    // Takes ownership of `control`.
    AbstractControl* append(AbstractControl* control);
    AbstractControl* insert(int index, AbstractControl* control);
    Q_INVOKABLE void removeAt(int index);
    Q_INVOKABLE void clear();
    Q_INVOKABLE AbstractControl* at(int index) const;
    int length() const { return static_cast<int>(_controls.size()); }

    QVariant value() const override;
    QVariant rawValue() const override;
    // Sets the controls by position; extra values are ignored.
    void setValue(const QVariant& value) override;

    void markAllAsTouched() override;
    void markAsUntouched() override;
    void markAsPristine() override;

Q_SIGNALS:
    void lengthChanged();

protected:
    QString childrenStatus() const override;
    bool allChildrenDisabled() const override;
    void setEnabledChildren(bool enabled) override;

private:
    void changed();

    QList<AbstractControl*> _controls;
};
