/*
 * Connects coroutines with signal-based code. fromTask starts a detached driver that awaits the
 * task and then calls finish or fail; these store the outcome before they emit, so slots can
 * already read it. result goes the other way and lets a coroutine wait for the outcome. The first
 * call to settle wins, guarded by _done.
 */
#include "vlm_kit/src/controller/vlm_future.h"

#include "vlm_kit/src/service/errors.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

VlmFuture::VlmFuture(QObject* parent) : QObject(parent) {}

VlmFuture* VlmFuture::ready(const QVariant& value, QObject* parent) {
    auto* future = new VlmFuture(parent);
    future->setAutoDelete(!parent);
    // The signals fire before the caller has the pointer, so a caller must check done() or await
    // result() rather than wait for finished.
    future->finish(value);
    return future;
}

VlmFuture* VlmFuture::fromTask(QCoro::Task<QVariant> task, QObject* parent) {
    auto* future = new VlmFuture(parent);
    future->setAutoDelete(!parent);
    // The lambda captures nothing because its closure is gone once fromTask returns, while
    // parameters live on in the coroutine frame. The QPointer lets the driver notice that the
    // future was deleted, for example with its parent, while the task ran.
    auto driver = [](QCoro::Task<QVariant> t, QPointer<VlmFuture> f) -> QCoro::Task<> {
        QVariant value;
        QString error;
        bool ok = true;
        try {
            value = co_await std::move(t);
        } catch (const VlmError& e) {
            ok = false;
            error = e.message();
        } catch (const std::exception& e) {
            ok = false;
            error = QString::fromUtf8(e.what());
        } catch (...) {
            ok = false;
            error = QStringLiteral("Unknown error");
        }
        if (!f) co_return;
        if (ok) f->finish(value);
        else f->fail(error);
    };
    driver(std::move(task), QPointer<VlmFuture>(future));
    return future;
}

void VlmFuture::finish(const QVariant& value) {
    if (_done) return;
    _done = true;
    _value = value;
    Q_EMIT finished(value);
    Q_EMIT settled();
    if (_autoDelete) deleteLater();
}

void VlmFuture::fail(const QString& message) {
    if (_done) return;
    _done = true;
    _failed = true;
    _errorMessage = message;
    Q_EMIT failed(message);
    Q_EMIT settled();
    if (_autoDelete) deleteLater();
}

QCoro::Task<QVariant> VlmFuture::result() {
    QPointer<VlmFuture> self(this);
    // A settled future does not emit settled again, so waiting for it then would never end.
    if (!_done) co_await qCoro(this, &VlmFuture::settled);
    // The object may have been deleted during the wait, so members may be read only after this
    // check.
    if (!self) throw StateError(QStringLiteral("The operation was abandoned"));
    if (_failed) throw StateError(_errorMessage);
    co_return _value;
}
