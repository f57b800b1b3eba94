#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <vector>

class AbstractControl;

// A validator looks at a control and returns its errors by name (for example
// {"required": true}); an empty map means valid.
using Validator = std::function<QVariantMap(const AbstractControl&)>;

// The common part of the reactive form model: a value with validators, a
// status (VALID, INVALID or DISABLED), touched and dirty flags, and change
// signals. A disabled control keeps its value but counts for no validity
// and is left out of its parent's value.
class AbstractControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY statusChanged)
    Q_PROPERTY(bool invalid READ invalid NOTIFY statusChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY statusChanged)
    Q_PROPERTY(bool disabled READ disabled NOTIFY statusChanged)
    Q_PROPERTY(QVariantMap errors READ errors NOTIFY statusChanged)
    Q_PROPERTY(bool touched READ touched NOTIFY stateChanged)
    Q_PROPERTY(bool dirty READ dirty NOTIFY stateChanged)
    Q_PROPERTY(QString errorKey READ errorKey NOTIFY statusChanged)
    Q_PROPERTY(QVariantMap errorArguments READ errorArguments NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)

public:
    static inline const QString Valid = QStringLiteral("VALID");
    static inline const QString Invalid = QStringLiteral("INVALID");
    static inline const QString Disabled = QStringLiteral("DISABLED");

    explicit AbstractControl(QObject* parent = nullptr);

    virtual QVariant value() const = 0;
    virtual void setValue(const QVariant& value) = 0;
    // The value including disabled descendants.
    virtual QVariant rawValue() const { return value(); }

    QString status() const { return _status; }
    bool valid() const { return _status == Valid; }
    bool invalid() const { return _status == Invalid; }
    bool enabled() const { return _status != Disabled; }
    bool disabled() const { return _status == Disabled; }
    QVariantMap errors() const { return _errors; }
    bool hasError(const QString& name) const { return _errors.contains(name); }
    bool touched() const { return _touched; }
    bool dirty() const { return _dirty; }

    // The translation key of the first error, or empty when valid.
    QString errorKey() const;
    QVariantMap errorArguments() const;
    // The translated first error once the control is touched; empty before.
    QString errorText() const;

    void setValidators(std::vector<Validator> validators);
    void addValidator(Validator validator);
    // Maps an error name to the translation key shown for it, overriding
    // the shared keys ("required" → "vlm.common.fieldrequired", …).
    void setValidationMessage(const QString& errorName, const QString& translationKey);

    Q_INVOKABLE void setEnabled(bool enabled);
    Q_INVOKABLE void enable() { setEnabled(true); }
    Q_INVOKABLE void disable() { setEnabled(false); }
    Q_INVOKABLE void markAsTouched();
    Q_INVOKABLE virtual void markAllAsTouched();
    Q_INVOKABLE virtual void markAsUntouched();
    Q_INVOKABLE void markAsDirty();
    Q_INVOKABLE virtual void markAsPristine();
    Q_INVOKABLE void updateValueAndValidity(bool emitEvent = true);

    AbstractControl* parentControl() const { return _parentControl; }
    void setParentControl(AbstractControl* parent) { _parentControl = parent; }

    // The translation key shown for an error name unless a control maps it
    // otherwise.
    static QString defaultMessageKey(const QString& errorName);

Q_SIGNALS:
    void valueChanged(const QVariant& value);
    // Emitted on every validity update, whether or not the status changed.
    void statusChanged(const QString& status);
    // touched, dirty or the shown error changed.
    void stateChanged();

protected:
    // The status that the children give (groups and arrays); VALID for a
    // leaf control.
    virtual QString childrenStatus() const { return Valid; }
    virtual bool allChildrenDisabled() const { return false; }
    virtual void setEnabledChildren(bool enabled) { Q_UNUSED(enabled); }
    void emitValueChanged();

private:
    void recompute();

    std::vector<Validator> _validators;
    QVariantMap _messages;
    QVariantMap _errors;
    QString _status = Valid;
    bool _selfDisabled = false;
    bool _touched = false;
    bool _dirty = false;
    QPointer<AbstractControl> _parentControl;
};
