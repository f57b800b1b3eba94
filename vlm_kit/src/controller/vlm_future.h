#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

// The outcome of an asynchronous operation handed to screens: QML cannot
// await a coroutine, so a view model returns one of these and the screen
// listens for `finished` or `failed`. C++ code awaits `result()`.
class VlmFuture : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool done READ done NOTIFY settled)
    Q_PROPERTY(bool hasFailed READ hasFailed NOTIFY settled)
    Q_PROPERTY(QVariant value READ value NOTIFY settled)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY settled)

public:
    explicit VlmFuture(QObject* parent = nullptr);

    // Runs `task` to its end and settles the future with its value or its
    // error. Futures made here without a parent delete themselves one turn
    // of the loop after they settle.
    static VlmFuture* fromTask(QCoro::Task<QVariant> task, QObject* parent = nullptr);
    static VlmFuture* ready(const QVariant& value, QObject* parent = nullptr);

    // Whether the future deletes itself after it settles.
    void setAutoDelete(bool autoDelete) { _autoDelete = autoDelete; }

    bool done() const { return _done; }
    bool hasFailed() const { return _failed; }
    QVariant value() const { return _value; }
    QString errorMessage() const { return _errorMessage; }

    // Settles the future once; later calls are ignored.
    void finish(const QVariant& value);
    void fail(const QString& message);

    // Waits for the value; throws StateError with the message when it failed.
    QCoro::Task<QVariant> result();

Q_SIGNALS:
    void finished(const QVariant& value);
    void failed(const QString& message);
    void settled();

private:
    bool _autoDelete = false;
    bool _done = false;
    bool _failed = false;
    QVariant _value;
    QString _errorMessage;
};
