#pragma once

#include "vlm_kit/src/service/vlm_navigator.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_request.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QQmlEngine;
#include "vlm_kit/src/controller/vlm_future.h"

// Shows standard dialogs over the root item of the window and lets callers
// await the value each one closes with. It is also the root navigator: the
// dialog in front is the route that `popRoute` closes.
class VlmDialogService : public QObject, public VlmNavigator {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")

public:
    explicit VlmDialogService(QQmlEngine* engine, QObject* parent = nullptr);
    ~VlmDialogService() override;

    // The item over which dialogs are shown (the window's content item).
    void setHost(QQuickItem* host);
    QQuickItem* host() const { return _host; }
    // The engine that builds the dialogs and their content.
    QQmlEngine* engine() const { return _engine; }

    // Shows a dialog and waits until it closes; no value is an invalid
    // QVariant. `context` is where the dialog is opened from: it takes the
    // theme found there.
    QCoro::Task<QVariant> show(VlmDialogRequest request, QQuickItem* context = nullptr);

    // The same for screens. `options` holds type, title, icon, message,
    // content (a Component), contentProperties, confirmAction (a function,
    // or null for none), showCancel, width and barrierDismissible.
    Q_INVOKABLE VlmFuture* open(const QVariantMap& options, QQuickItem* context = nullptr);

    // Builds and opens the dialog without waiting; its `finished(result)`
    // signal reports the end. For tests and callers that manage it.
    QObject* create(const VlmDialogRequest& request, QQuickItem* context = nullptr);

    // A simple dialog: a title and a body (`content`) that brings its own
    // buttons and closes the dialog through its controller or the navigator's
    // pop. Waits until it closes; no value is an invalid QVariant.
    QCoro::Task<QVariant> showSimple(QString title, QQmlComponent* content, QVariantMap contentProperties,
                                     QQuickItem* context = nullptr, double width = 0);
    // The same for screens: `options` holds title, content (a Component),
    // contentProperties, width and barrierDismissible.
    Q_INVOKABLE VlmFuture* openSimple(const QVariantMap& options, QQuickItem* context = nullptr);
    // Builds and opens a simple dialog without waiting.
    QObject* createSimple(const QVariantMap& properties, QQuickItem* context = nullptr);

    // The open dialogs, the front one last.
    QList<QObject*> openDialogs() const;

    void popRoute(const QVariant& result) override;
    QObject* currentContext() const override { return _host; }

Q_SIGNALS:
    void dialogOpened(QObject* dialog);

private:
    QObject* build(const QVariantMap& properties, const VlmDialogRequest& request, QQuickItem* context,
                   const QVariant& jsAction);
    QObject* instantiate(const QByteArray& type, QVariantMap properties, QQuickItem* context);
    // Keeps the dialog in the list of open ones until it closes, opens it and
    // tells the listeners.
    QObject* openTracked(QObject* dialog);
    // The dialog's value once it has closed.
    static QCoro::Task<QVariant> closedValue(QObject* dialog);
    // A future, deleting itself, of the value of the dialog that `make`
    // builds; it fails with the error when building fails.
    static VlmFuture* futureOf(const std::function<QObject*()>& make);

    QQmlEngine* _engine;
    QPointer<QQuickItem> _host;
    QList<QPointer<QObject>> _dialogs;
};
