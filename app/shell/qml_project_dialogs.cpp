/*
 * Shows the two project dialogs by loading a QML screen and handing it to the dialog service. Both
 * methods are coroutines whose local objects, such as the component and the view model, live until
 * the dialog has closed. A screen that fails to load ends the task with a StateError before a
 * dialog is shown.
 */
#include "app/shell/qml_project_dialogs.h"

#include "app/shell/project_edit_viewmodel.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/vlm_translator.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_service.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>

namespace {

// Loads a screen of the module; a broken file is a fault of the program.
std::unique_ptr<QQmlComponent> component(QQmlEngine* engine, const char* path) {
    auto made = std::make_unique<QQmlComponent>(engine, QUrl(QString::fromLatin1(path)));
    // A qrc file loads synchronously, so its errors are already known here.
    if (made->isError()) throw StateError(QStringLiteral("%1 could not be loaded: %2").arg(QString::fromLatin1(path), made->errorString()));
    return made;
}

}  // namespace

QmlProjectDialogs::QmlProjectDialogs(VlmDialogService& dialogs) : _dialogs(dialogs) {}

QCoro::Task<std::shared_ptr<Project>> QmlProjectDialogs::editProject(QQuickItem* context,
                                                                     std::shared_ptr<Project> openProject,
                                                                     QSet<QString> otherNames) {
    auto content = component(_dialogs.engine(), "qrc:/Ombrix/shell/ProjectEditDialog.qml");
    auto viewmodel = std::make_unique<ProjectEditViewmodel>(std::move(openProject), std::move(otherNames));
    // The unique_ptr deletes the view model. Without this mark the QML engine might claim the
    // parentless object and delete it as well.
    QQmlEngine::setObjectOwnership(viewmodel.get(), QQmlEngine::CppOwnership);
    const QString title = VlmTranslator::instance().t(QStringLiteral("projectedit.title"));
    const QVariantMap properties{{QStringLiteral("viewmodel"), QVariant::fromValue<QObject*>(viewmodel.get())}};
    const QVariant result = co_await _dialogs.showSimple(title, content.get(), properties, context, 640);
    // A dialog closed without a result gives an invalid value, which reads as false and so yields
    // null. When editing, the returned pointer is the project that was passed in.
    std::shared_ptr<Project> saved = result.toBool() ? viewmodel->project() : std::shared_ptr<Project>();
    viewmodel->dispose();
    co_return saved;
}

QCoro::Task<> QmlProjectDialogs::chooseProject(QQuickItem* context) {
    // The component stays in the coroutine until the dialog closes, as the service gets only a
    // plain pointer.
    auto content = component(_dialogs.engine(), "qrc:/Ombrix/shell/OpenProjectDialog.qml");
    const QString title = VlmTranslator::instance().t(QStringLiteral("open_project.title"));
    (void)co_await _dialogs.showSimple(title, content.get(), {}, context, 560);
}
