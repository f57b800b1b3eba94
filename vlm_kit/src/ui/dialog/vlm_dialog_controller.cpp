/*
 * Carries a dialog from `open()` to the `closed` signal. `activate()` starts the confirm
 * controller, whose value comes back through `decide()` and whose failure becomes the error text
 * while the dialog stays open. `pressNo()` and `dismiss()` bypass the action and go to
 * `closeWith()`, where every showing ends.
 */
#include "vlm_kit/src/ui/dialog/vlm_dialog_controller.h"

#include "vlm_kit/src/ui/dialog/base_dialog_type.h"

VlmDialogController::VlmDialogController(QObject* parent)
    : QObject(parent), _confirm(new VlmAsyncButtonController(this)) {
    connect(_confirm, &VlmAsyncButtonController::completed, this, &VlmDialogController::decide);
    connect(_confirm, &VlmAsyncButtonController::failed, this, &VlmDialogController::setErrorText);
}

void VlmDialogController::setType(int type) {
    if (_type == type) return;
    _type = type;
    Q_EMIT typeChanged();
}

QString VlmDialogController::defaultTitleKey() const { return BaseDialogType::defaultTitleKey(_type); }

QString VlmDialogController::primaryLabelKey() const { return BaseDialogType::primaryLabelKey(_type); }

void VlmDialogController::setErrorText(const QString& text) {
    if (_errorText == text) return;
    _errorText = text;
    Q_EMIT errorTextChanged();
}

void VlmDialogController::open() {
    if (_shown) return;
    // A dialog declared in a screen may be shown again after it closed.
    _closed = false;
    setErrorText(QString());
    _shown = true;
    Q_EMIT shownChanged();
}

void VlmDialogController::activate() {
    // The confirm controller is disabled while its action runs, so a repeated Enter neither
    // restarts the action nor clears the error text.
    if (!_shown || !_confirm->enabled()) return;
    setErrorText(QString());
    _confirm->press();
}

void VlmDialogController::pressNo() { closeWith(false); }

void VlmDialogController::dismiss() { closeWith(QVariant()); }

void VlmDialogController::decide(const QVariant& value) {
    // A value that arrives after the dialog closed changes nothing.
    if (!_shown) return;
    // Only a real bool is treated as a verdict; the number 0 closes the dialog with 0.
    if (value.typeId() == QMetaType::Bool) {
        if (value.toBool() || _type == BaseDialogType::Error) closeWith(true);
        return;
    }
    closeWith(value);
}

void VlmDialogController::closeWith(const QVariant& value) {
    if (!_shown || _closed) return;
    // Both flags change before the signals, so a listener that calls `closeWith()` again is
    // ignored and `closed` is not emitted twice.
    _closed = true;
    _shown = false;
    Q_EMIT shownChanged();
    Q_EMIT closed(value);
}
