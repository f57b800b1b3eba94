/*
 * Builds dialogs from QML type names, opens them over the host item and hands back the value each
 * one closes with. Standard and simple dialogs differ in how their properties are gathered, then
 * share instantiate, which creates the object, and openTracked, which lists and opens it. C++
 * callers wait for the end in closedValue, while screens get a future from futureOf; both listen
 * to the closed signal of the dialog's controller. The list of open dialogs is kept in opening
 * order, and popRoute works on its end. A host must be set before a dialog is built, or
 * instantiate throws.
 */
#include "vlm_kit/src/ui/dialog/vlm_dialog_service.h"

#include "vlm_kit/src/controller/vlm_future.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_controller.h"
#include "vlm_kit/src/ui/theme/vlm_theme.h"

#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>

namespace {

// The dialog is a QML-made object known here as a plain QObject, so its controller is read by
// property name; the result is null when the property holds no such pointer.
VlmDialogController* controllerOf(QObject* dialog) {
    return qvariant_cast<VlmDialogController*>(dialog->property("controller"));
}

// The options that QML passes, under the dialog's own property names.
QVariantMap dialogProperties(const QVariantMap& options, std::initializer_list<QString> keys) {
    // Keys the caller left out stay out, so the dialog keeps its own defaults for them. With the
    // key title, the options {title: "A", width: 300} give {title: "A", bodyWidth: 300}.
    QVariantMap properties;
    for (const QString& key : keys)
        if (options.contains(key)) properties.insert(key, options.value(key));
    if (options.contains(QStringLiteral("width"))) properties.insert(QStringLiteral("bodyWidth"), options.value(QStringLiteral("width")));
    if (options.contains(QStringLiteral("barrierDismissible")))
        properties.insert(QStringLiteral("dismissible"), options.value(QStringLiteral("barrierDismissible")));
    return properties;
}

}  // namespace

VlmDialogService::VlmDialogService(QQmlEngine* engine, QObject* parent) : QObject(parent), _engine(engine) {}

VlmDialogService::~VlmDialogService() {
    // Instantiate gave the dialogs C++ ownership, so those still open have to be deleted here;
    // entries whose dialog is already gone read as null.
    for (const auto& dialog : _dialogs)
        if (dialog) dialog->deleteLater();
}

void VlmDialogService::setHost(QQuickItem* host) { _host = host; }

QList<QObject*> VlmDialogService::openDialogs() const {
    QList<QObject*> out;
    for (const auto& dialog : _dialogs)
        if (dialog) out.append(dialog.data());
    return out;
}

QObject* VlmDialogService::instantiate(const QByteArray& type, QVariantMap initial, QQuickItem* context) {
    if (!_host) throw StateError(QStringLiteral("Dialogs cannot be shown before the window exists"));
    QQmlComponent component(_engine);
    // The source is compiled from memory, so the component must be ready straight after this call;
    // any other state, such as a QML error, is reported as a failure to build.
    component.setData("import VlmKit\n" + type + " {}\n", QUrl(QStringLiteral("qrc:/vlm_kit/dialog_service.qml")));
    if (!component.isReady())
        throw StateError(QStringLiteral("The dialog could not be built: %1").arg(component.errorString()));
    // The parent and the theme are inserted last and so replace values that the caller passed
    // under the same keys.
    initial.insert(QStringLiteral("parent"), QVariant::fromValue<QObject*>(_host.data()));
    // The dialog takes the theme of the place it is opened from.
    initial.insert(QStringLiteral("themeData"),
                   QVariant::fromValue<QObject*>(VlmTheme::of(context ? context : _host.data())));
    // The dialog is created in the host's QML context, or in the engine's root context when the
    // host has none.
    QObject* dialog = component.createWithInitialProperties(initial, qmlContext(_host) ? qmlContext(_host) : _engine->rootContext());
    if (!dialog) throw StateError(QStringLiteral("The dialog could not be built: %1").arg(component.errorString()));
    // Without this the script engine could collect a dialog that no script refers to; it is
    // deleted on closing or with the service instead.
    QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
    return dialog;
}

QObject* VlmDialogService::build(const QVariantMap& properties, const VlmDialogRequest& request,
                                 QQuickItem* context, const QVariant& jsAction) {
    QVariantMap initial = properties;
    // An invalid action leaves confirmAction unset, so the dialog's default applies. A script null
    // wrapped in a QVariant is valid and is passed on.
    if (jsAction.isValid()) initial.insert(QStringLiteral("confirmAction"), jsAction);
    QObject* dialog = instantiate("VlmDialog", initial, context);
    // The confirm action is installed before openTracked shows the dialog, so it is in place by
    // the first press.
    if (request.action == VlmDialogRequest::Action::Custom && request.onConfirmPressed)
        controllerOf(dialog)->confirm()->setTaskAction(request.onConfirmPressed);
    if (request.action == VlmDialogRequest::Action::None) dialog->setProperty("confirmAction", QVariant::fromValue(QJSValue(QJSValue::NullValue)));
    return openTracked(dialog);
}

QObject* VlmDialogService::openTracked(QObject* dialog) {
    // Listing and connecting come before opening, so a close during the open call is still
    // handled, and listeners of dialogOpened find the dialog in the list.
    _dialogs.append(dialog);
    connect(controllerOf(dialog), &VlmDialogController::closed, this, [this, dialog](const QVariant&) {
        _dialogs.removeAll(QPointer<QObject>(dialog));
        // Deletion is deferred because this runs inside the controller's signal, and other
        // receivers of the same signal may still have to read the value.
        dialog->deleteLater();
    });
    QMetaObject::invokeMethod(dialog, "open");
    Q_EMIT dialogOpened(dialog);
    return dialog;
}

QCoro::Task<QVariant> VlmDialogService::closedValue(QObject* dialog) {
    // The dialog goes away as it closes, so the value is kept by a future
    // that lives as long as this call.
    auto outcome = std::make_unique<VlmFuture>();
    // The future is also the receiver, so the connection ends with it when the coroutine finishes.
    connect(controllerOf(dialog), &VlmDialogController::closed, outcome.get(), &VlmFuture::finish);
    co_return co_await outcome->result();
}

VlmFuture* VlmDialogService::futureOf(const std::function<QObject*()>& make) {
    auto* future = new VlmFuture();
    // It deletes itself once the dialog has closed. Until then the caller's
    // script may hold it only in a local variable: the script engine must not
    // collect it (and with it the connection to the dialog's end).
    future->setAutoDelete(true);
    QQmlEngine::setObjectOwnership(future, QQmlEngine::CppOwnership);
    try {
        // Building happens inside the try, so a VlmError thrown by it turns into a failed future
        // and the calling script gets a future in either case.
        connect(controllerOf(make()), &VlmDialogController::closed, future, &VlmFuture::finish);
    } catch (const VlmError& e) {
        future->fail(e.message());
    }
    return future;
}

QObject* VlmDialogService::createSimple(const QVariantMap& properties, QQuickItem* context) {
    return openTracked(instantiate("VlmSimpleDialog", properties, context));
}

// The arguments are taken by value because the coroutine is still using its frame after the
// caller's statement has ended.
QCoro::Task<QVariant> VlmDialogService::showSimple(QString title, QQmlComponent* content, QVariantMap contentProperties,
                                                   QQuickItem* context, double width) {
    QVariantMap properties{{QStringLiteral("title"), title},
                           {QStringLiteral("content"), QVariant::fromValue<QObject*>(content)},
                           {QStringLiteral("contentProperties"), contentProperties}};
    // A width of 0, the default, or less is left out, and the dialog then chooses its own.
    if (width > 0) properties.insert(QStringLiteral("bodyWidth"), width);
    QObject* dialog = createSimple(properties, context);
    co_return co_await closedValue(dialog);
}

VlmFuture* VlmDialogService::openSimple(const QVariantMap& options, QQuickItem* context) {
    const QVariantMap properties = dialogProperties(
        options, {QStringLiteral("title"), QStringLiteral("content"), QStringLiteral("contentProperties")});
    // The lambda may capture by reference because futureOf calls it before returning.
    return futureOf([&] { return createSimple(properties, context); });
}

QObject* VlmDialogService::create(const VlmDialogRequest& request, QQuickItem* context) {
    QVariantMap properties{{QStringLiteral("type"), request.type},
                           {QStringLiteral("message"), request.message},
                           {QStringLiteral("showCancel"), request.showCancel},
                           {QStringLiteral("dismissible"), request.barrierDismissible}};
    // Unset optionals are left out so that the dialog's kind decides. An icon of 0 is a set value
    // and is passed on, unlike an absent one.
    if (request.title) properties.insert(QStringLiteral("title"), *request.title);
    if (request.icon) properties.insert(QStringLiteral("icon"), *request.icon);
    if (request.width) properties.insert(QStringLiteral("bodyWidth"), *request.width);
    if (request.content) {
        properties.insert(QStringLiteral("content"), QVariant::fromValue<QObject*>(request.content));
        properties.insert(QStringLiteral("contentProperties"), request.contentProperties);
    }
    // The empty variant means that no script action is given; build then follows the request's
    // action alone.
    return build(properties, request, context, QVariant());
}

QCoro::Task<QVariant> VlmDialogService::show(VlmDialogRequest request, QQuickItem* context) {
    // A QCoro task starts at once, so the dialog is already open when show returns its task. An
    // error while building is stored in the task and rethrown to whoever awaits it.
    QObject* dialog = create(request, context);
    co_return co_await closedValue(dialog);
}

VlmFuture* VlmDialogService::open(const QVariantMap& options, QQuickItem* context) {
    // This request keeps its defaults, so build skips its Custom and None branches; the screen's
    // choices travel in the properties and jsAction.
    VlmDialogRequest request;
    const QVariantMap properties = dialogProperties(
        options, {QStringLiteral("type"), QStringLiteral("title"), QStringLiteral("icon"), QStringLiteral("message"),
                  QStringLiteral("content"), QStringLiteral("contentProperties"), QStringLiteral("showCancel")});
    QVariant jsAction;
    if (options.contains(QStringLiteral("confirmAction"))) {
        const QVariant action = options.value(QStringLiteral("confirmAction"));
        // Three cases are kept apart: a missing key leaves jsAction invalid, null or undefined
        // becomes a script null, and a function passes through unchanged.
        jsAction = action.isValid() && !action.isNull() ? action : QVariant::fromValue(QJSValue(QJSValue::NullValue));
    }
    return futureOf([&] { return build(properties, request, context, jsAction); });
}

// Entries at the end whose dialog was destroyed are dropped first, so the last one left is a live
// dialog. Its own entry is not removed here: the closed handler set up in openTracked does that.
// With no dialog open the call does nothing.
void VlmDialogService::popRoute(const QVariant& result) {
    while (!_dialogs.isEmpty() && !_dialogs.last()) _dialogs.removeLast();
    if (_dialogs.isEmpty()) return;
    if (auto* controller = controllerOf(_dialogs.last())) controller->closeWith(result);
}
