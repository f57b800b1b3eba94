/*
 * Runs one button action at a time and reports how it ended. `press()` marks the button busy and
 * starts the action; a plain result goes directly to `finish()` or `fail()`, while a future goes
 * through `follow()`, which leads to the same two. Both release the button before they emit their
 * signal.
 */
#include "vlm_kit/src/ui/button/vlm_async_button_controller.h"

#include "vlm_kit/src/controller/vlm_future.h"

#include <QJSEngine>
#include <QtDebug>

VlmAsyncButtonController::VlmAsyncButtonController(QObject* parent) : QObject(parent) {}

void VlmAsyncButtonController::setAction(const QJSValue& action) {
    // `enabled` is derived from the action and the busy flag, so it is compared before and after
    // to signal only a real change.
    const bool before = enabled();
    _action = action;
    // The two kinds of action exclude each other, and the one set last wins.
    _taskAction = nullptr;
    Q_EMIT actionChanged();
    if (before != enabled()) Q_EMIT enabledChanged();
}

void VlmAsyncButtonController::setTaskAction(TaskAction action) {
    const bool before = enabled();
    _taskAction = std::move(action);
    _action = QJSValue();
    Q_EMIT actionChanged();
    if (before != enabled()) Q_EMIT enabledChanged();
}

void VlmAsyncButtonController::clearAction() { setAction(QJSValue()); }

void VlmAsyncButtonController::setBusy(bool busy) {
    if (_busy == busy) return;
    _busy = busy;
    Q_EMIT busyChanged();
    Q_EMIT enabledChanged();
}

void VlmAsyncButtonController::press() {
    if (!enabled()) return;
    // Set before the action is called, so a press made from inside the action is already ignored.
    setBusy(true);
    if (_taskAction) {
        follow(VlmFuture::fromTask(_taskAction()));
        return;
    }
    const QJSValue result = _action.call();
    if (result.isError()) {
        fail(result.property(QStringLiteral("message")).toString().isEmpty()
                 ? result.toString()
                 : result.property(QStringLiteral("message")).toString());
        return;
    }
    if (auto* future = qobject_cast<VlmFuture*>(result.toQObject())) {
        follow(future);
        return;
    }
    finish(result.isUndefined() || result.isNull() ? QVariant() : result.toVariant());
}

void VlmAsyncButtonController::follow(VlmFuture* future) {
    // A future that QML handed over must live until it settles; a parentless
    // future deletes itself then.
    QJSEngine::setObjectOwnership(future, QJSEngine::CppOwnership);
    // A future that is already done is answered from its stored outcome instead of waiting for a
    // signal.
    if (future->done()) {
        if (future->hasFailed()) fail(future->errorMessage());
        else finish(future->value());
        return;
    }
    // `this` is the context: a button that went away hears nothing.
    connect(future, &VlmFuture::finished, this, &VlmAsyncButtonController::finish);
    connect(future, &VlmFuture::failed, this, &VlmAsyncButtonController::fail);
}

void VlmAsyncButtonController::finish(const QVariant& value) {
    // Released first, so a handler of `completed` sees an enabled button and may press it again.
    setBusy(false);
    Q_EMIT completed(value);
}

void VlmAsyncButtonController::fail(const QString& message) {
    setBusy(false);
    // Reported like any uncaught error of the screens.
    qWarning().noquote() << "Unhandled error in a button action:" << message;
    Q_EMIT failed(message);
}
