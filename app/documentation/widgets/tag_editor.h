#pragma once

// The state behind a tag field: the list of texts held by a form control and
// the text pending in the field's inline input. Typing a comma, Enter and
// leaving the input add what is pending; a chip's delete button removes one
// value. Every change of the list reaches the control as a change made by
// the user; the editor never changes its list by itself.

#include "vlm_kit/src/models/forms/abstract_control.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

class TagEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AbstractControl* control READ control WRITE setControl NOTIFY controlChanged)
    Q_PROPERTY(QStringList values READ values NOTIFY valuesChanged)
    Q_PROPERTY(QString pending READ pending NOTIFY pendingChanged)

public:
    explicit TagEditor(QObject* parent = nullptr);

    // The list after adding `text`: split at every ",", each piece trimmed,
    // empty pieces and pieces already in the list (letter case counts)
    // dropped. None when nothing was new.
    static std::optional<QStringList> added(const QStringList& values, const QString& text);
    // The list without the first value equal to `value`.
    static QStringList removed(const QStringList& values, const QString& value);

    AbstractControl* control() const { return _control; }
    void setControl(AbstractControl* control);
    // The control's list; empty when the control holds no value.
    QStringList values() const;
    QString pending() const { return _pending; }

    // The input's text as typed: once it holds a comma, all of it is added.
    Q_INVOKABLE void setPending(const QString& text);
    // Adds the pending text (Enter, or the input losing the focus).
    Q_INVOKABLE void commit();
    // Adds `text` and clears the pending text; false when nothing was new.
    Q_INVOKABLE bool add(const QString& text);
    // The delete button of the chip at `index`: the first value equal to
    // that chip's value leaves the list.
    Q_INVOKABLE void removeAt(int index);

Q_SIGNALS:
    void controlChanged();
    void valuesChanged();
    void pendingChanged();
    // A new list handed to the control.
    void edited(const QStringList& values);

private:
    void write(const QStringList& values);
    void clearPending();

    QPointer<AbstractControl> _control;
    QMetaObject::Connection _subscription;
    QString _pending;
};
