#pragma once

// What the documentation tab's shared form controls need from C++: the
// messages of the documentation fields by error key, the text of a number
// field, the choices of the drop-downs with their labels, and the clipboard.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class AbstractControl;

class DocWidgets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit DocWidgets(QObject* parent = nullptr);

    // The translation key shown for a control's errors: "maxLength",
    // "pattern", "duration" and "range" by the documentation's keys, "min"
    // and "number" by the message expiry's; "" without an error.
    static QString messageKey(const QVariantMap& errors);
    // The translated message of a touched, invalid control; "" otherwise.
    Q_INVOKABLE static QString errorText(AbstractControl* control);

    // The number field's text of a value ("" for none).
    Q_INVOKABLE static QString numberText(const QVariant& value);
    // The value of a number field's text: none (null) for blank text or
    // text that is no number.
    Q_INVOKABLE static QVariant numberValue(const QString& text);
    // A whole-number field's text: the number, null for blank text, the text
    // itself when it is no whole number (its control then says so).
    Q_INVOKABLE static QVariant wholeNumberValue(const QString& text);

    // The choices of a drop-down, each {value, label}, in the order shown:
    // "status", "format", "qos" (none first, as null), "retain", "interval",
    // "sensitivity".
    Q_INVOKABLE static QVariantList choices(const QString& kind);

    Q_INVOKABLE static void copyText(const QString& text);
};
