#pragma once

#include "vlm_kit/src/models/forms/abstract_control.h"

#include <QList>
#include <QPair>

// Named controls that make up one form. Its value is a map of its enabled
// controls' values; it is valid when its own validators and every enabled
// control are.
class FormGroup : public AbstractControl {
    Q_OBJECT
    Q_PROPERTY(QStringList controlNames READ controlNames CONSTANT)

public:
    explicit FormGroup(QObject* parent = nullptr);

    // Takes ownership of `control`; the order of adding is kept.
    AbstractControl* addControl(const QString& name, AbstractControl* control);
    void removeControl(const QString& name);
    // The control named `name`, or nullptr.
    Q_INVOKABLE AbstractControl* control(const QString& name) const;
    bool contains(const QString& name) const { return control(name) != nullptr; }
    QStringList controlNames() const;

    QVariant value() const override;
    QVariant rawValue() const override;
    // Sets the named controls from a map; names not in the map keep their values.
    void setValue(const QVariant& value) override;

    void markAllAsTouched() override;
    void markAsUntouched() override;
    void markAsPristine() override;

protected:
    QString childrenStatus() const override;
    bool allChildrenDisabled() const override;
    void setEnabledChildren(bool enabled) override;

private:
    QList<QPair<QString, AbstractControl*>> _controls;
};
