#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include "vlm_kit/src/models/forms/abstract_control.h"
#include "vlm_kit/src/models/forms/form_group.h"

// Binds a labelled checkbox to a boolean control of the enclosing reactive
// form (the nearest VlmReactiveForm above the field, or `formGroup` when
// given). The field is enabled unless the control is disabled; a click on
// the label toggles the value (an empty value becomes true) and marks the
// control touched and dirty. A field often gets its group a moment after it
// is built (a binding that resolves later, a dialog that hands its body the
// view model once loaded): it binds whenever the group arrives, and says
// that it has no form only when it still has none once the event loop has
// turned.
class VlmCheckboxFieldBinding : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* field READ field WRITE setField NOTIFY bindingChanged)
    Q_PROPERTY(QString formControlName READ formControlName WRITE setFormControlName NOTIFY bindingChanged)
    Q_PROPERTY(QObject* formGroup READ formGroup WRITE setFormGroup NOTIFY bindingChanged)
    Q_PROPERTY(AbstractControl* control READ control NOTIFY bindingChanged)
    Q_PROPERTY(bool checked READ checked NOTIFY stateChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY bindingChanged)

public:
    explicit VlmCheckboxFieldBinding(QObject* parent = nullptr);

    QQuickItem* field() const { return _field; }
    void setField(QQuickItem* field);
    QString formControlName() const { return _name; }
    void setFormControlName(const QString& name);
    QObject* formGroup() const;
    void setFormGroup(QObject* group);
    AbstractControl* control() const { return _control; }
    bool checked() const;
    bool enabled() const;
    QString error() const { return _error; }

    // The label was clicked.
    Q_INVOKABLE void labelClicked();
    // The box itself was toggled to `value`.
    Q_INVOKABLE void boxToggled(bool value);

    // The nearest VlmReactiveForm at or above `item`.
    static QQuickItem* enclosingForm(QQuickItem* item);

Q_SIGNALS:
    void bindingChanged();
    void stateChanged();

private Q_SLOTS:
    void rebindLater() { rebind(); }

private:
    void rebind();
    // Warns, once the current work is done, when the field is still unbound.
    void warnLaterIfUnbound();

    QPointer<QQuickItem> _field;
    QString _name;
    QPointer<FormGroup> _explicitGroup;
    QPointer<AbstractControl> _control;
    QMetaObject::Connection _statusConnection;
    QMetaObject::Connection _valueConnection;
    QMetaObject::Connection _formConnection;
    QString _error;
    bool _warningPending = false;
};
