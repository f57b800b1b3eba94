#pragma once

#include "vlm_kit/src/ui/button/vlm_async_button_controller.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The behaviour of the standard dialog: its kind's texts and the value it
// closes with. The primary button (and Enter) runs the confirm action; a
// true result closes the dialog with true, a false result closes an error
// dialog with true and keeps any other open, any other value (none
// included) closes it with that value. No closes with false; Cancel, Escape
// and a click outside close it with no value. It closes once.
class VlmDialogController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(QString defaultTitleKey READ defaultTitleKey NOTIFY typeChanged)
    Q_PROPERTY(QString primaryLabelKey READ primaryLabelKey NOTIFY typeChanged)
    Q_PROPERTY(VlmAsyncButtonController* confirm READ confirm CONSTANT)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    explicit VlmDialogController(QObject* parent = nullptr);

    int type() const { return _type; }
    void setType(int type);
    QString defaultTitleKey() const;
    QString primaryLabelKey() const;
    VlmAsyncButtonController* confirm() const { return _confirm; }
    bool shown() const { return _shown; }
    // The message of the confirm action's last failure, until the next press.
    QString errorText() const { return _errorText; }

    // The default confirm action: completes with true.
    static QVariant defaultConfirmResult() { return true; }

    // The dialog became visible.
    Q_INVOKABLE void open();
    // Enter: runs the confirm step when there is an action.
    Q_INVOKABLE void activate();
    // The primary button.
    Q_INVOKABLE void pressPrimary() { activate(); }
    // The No button: closes with false.
    Q_INVOKABLE void pressNo();
    // The Cancel button, Escape and a click outside: close with no value.
    Q_INVOKABLE void dismiss();
    // Closes with `value` (the navigator's pop); ignored once closed.
    Q_INVOKABLE void closeWith(const QVariant& value);
    // Applies the confirm step to an action's value.
    Q_INVOKABLE void decide(const QVariant& value);

Q_SIGNALS:
    void typeChanged();
    void shownChanged();
    void errorTextChanged();
    // The dialog ends with `result`; an invalid QVariant is no value.
    void closed(const QVariant& result);

private:
    void setErrorText(const QString& text);

    int _type = 0;
    bool _shown = false;
    bool _closed = false;
    QString _errorText;
    VlmAsyncButtonController* _confirm;
};
