#pragma once

#include <QCoro/QCoroTask>
#include <QJSValue>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "vlm_kit/src/controller/vlm_future.h"

// The behaviour of the asynchronous button: a press runs the action and
// keeps the button busy (and disabled) until the action completes, so a
// second press while it runs does nothing. The action is either a QML
// function, which may return a plain value or a VlmFuture, or a C++
// coroutine. A failed action leaves the button usable again and is reported
// through `failed`.
class VlmAsyncButtonController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QJSValue action READ action WRITE setAction NOTIFY actionChanged)
    Q_PROPERTY(bool hasAction READ hasAction NOTIFY actionChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)

public:
    using TaskAction = std::function<QCoro::Task<QVariant>()>;

    explicit VlmAsyncButtonController(QObject* parent = nullptr);

    QJSValue action() const { return _action; }
    void setAction(const QJSValue& action);
    void setTaskAction(TaskAction action);
    void clearAction();
    bool hasAction() const { return _action.isCallable() || static_cast<bool>(_taskAction); }
    bool busy() const { return _busy; }
    bool enabled() const { return hasAction() && !_busy; }

    // Runs the action unless there is none or it is already running.
    Q_INVOKABLE void press();

Q_SIGNALS:
    void actionChanged();
    void busyChanged();
    void enabledChanged();
    // The action completed with `value` (invalid for none).
    void completed(const QVariant& value);
    // The action threw; the button is usable again.
    void failed(const QString& message);

private:
    void setBusy(bool busy);
    void follow(VlmFuture* future);
    void finish(const QVariant& value);
    void fail(const QString& message);

    QJSValue _action;
    TaskAction _taskAction;
    bool _busy = false;
};
