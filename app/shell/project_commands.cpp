#include "app/shell/project_commands.h"

#include "app/common/utils/diagnostics.h"
#include "app/shell/mqtt_connection_viewmodel.h"
#include "app/shell/project_dialogs.h"
#include "app/shell/project_viewmodel.h"
#include "vlm_kit/src/controller/vlm_future.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/vlm_navigation_service.h"

#include <QQuickItem>

ProjectCommands::ProjectCommands(ProjectViewmodel& project, MqttConnectionViewmodel& connection,
                                 VlmNavigationService& navigation, QObject* parent)
    : QObject(parent), _project(project), _connection(connection), _navigation(navigation) {}

ProjectCommands::~ProjectCommands() = default;

QQuickItem* ProjectCommands::context() const {
    return qobject_cast<QQuickItem*>(_navigation.navigatorKey().currentContext());
}

QCoro::Task<> ProjectCommands::newProject() {
    const bool closed = co_await _project.closeProject();
    if (!closed) co_return;
    co_await editProjectSettings();
}

QCoro::Task<> ProjectCommands::openProject() {
    // The open project stays open (and connected) while the list is shown;
    // the project picked from it replaces it (ProjectViewmodel::startOpenProject).
    if (!_dialogs) throw StateError(QStringLiteral("The project dialogs are not available"));
    co_await _dialogs->chooseProject(context());
}

QCoro::Task<> ProjectCommands::saveProject() { co_await _project.saveProject(); }

QCoro::Task<> ProjectCommands::closeProject() { (void)co_await _project.closeProject(); }

QCoro::Task<> ProjectCommands::editProjectSettings() {
    // Read before the dialog: a project that was down stays down. One that
    // was still connecting (the broker has not answered yet, or its answer
    // is not announced yet) connects again as well: reopening the project
    // ends that attempt, and the user asked for a connection.
    const bool wasUp = _connection.isConnected() || _connection.isConnecting();
    const std::shared_ptr<Project> project = co_await editAndOpenProject(context());
    if (!project || !wasUp) co_return;
    MqttSettings settings = project->mqttSettings;
    co_await _connection.connect(std::move(settings));
}

QCoro::Task<std::shared_ptr<Project>> ProjectCommands::editAndOpenProject(QQuickItem* context) {
    QPointer<QQuickItem> where(context);
    const bool onScreen = context && context->window();
    const QSet<QString> otherNames = co_await _project.otherProjectNames();
    // The place the dialog would open from went away while waiting.
    if (onScreen && (!where || !where->window())) co_return std::shared_ptr<Project>();
    if (!_dialogs) throw StateError(QStringLiteral("The project dialogs are not available"));
    std::shared_ptr<Project> project = co_await _dialogs->editProject(where, _project.currentProject(), otherNames);
    if (!project) co_return std::shared_ptr<Project>();
    const bool opened = co_await _project.openProject(project);
    if (!opened) co_return std::shared_ptr<Project>();
    co_return project;
}

QCoro::Task<> ProjectCommands::run(QString command) {
    if (command == QStringLiteral("newProject")) {
        co_await newProject();
    } else if (command == QStringLiteral("openProject")) {
        co_await openProject();
    } else if (command == QStringLiteral("saveProject")) {
        co_await saveProject();
    } else if (command == QStringLiteral("closeProject")) {
        co_await closeProject();
    } else if (command == QStringLiteral("editProjectSettings")) {
        co_await editProjectSettings();
    } else {
        throw ArgumentError(QStringLiteral("Unknown project command \"%1\"").arg(command));
    }
}

namespace {

// Runs `task` to its end; its failure becomes the commands' failed signal.
void reportFailure(QPointer<ProjectCommands> commands, QCoro::Task<> task) {
    [](QPointer<ProjectCommands> self, QCoro::Task<> t) -> QCoro::Task<> {
        QString error;
        try {
            co_await std::move(t);
        } catch (const VlmError& e) {
            error = e.message();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        if (!error.isEmpty() && self) Q_EMIT self->failed(error);
    }(std::move(commands), std::move(task));
}

}  // namespace

void ProjectCommands::start(const QString& command) { reportFailure(this, run(command)); }

void ProjectCommands::startEditAndOpen() {
    reportFailure(this, [](ProjectCommands* self) -> QCoro::Task<> {
        (void)co_await self->editAndOpenProject(self->context());
    }(this));
}

void ProjectCommands::startChooseProject() {
    reportFailure(this, [](ProjectCommands* self) -> QCoro::Task<> {
        if (!self->_dialogs) throw StateError(QStringLiteral("The project dialogs are not available"));
        co_await self->_dialogs->chooseProject(self->context());
    }(this));
}
