/*
 * Passes project commands to the project manager and tells listeners when the open project may
 * have changed. Reads go straight to the manager, so there is no cached state to keep in step.
 * Changes made elsewhere arrive through the manager's opened and closed events, which dispose
 * disconnects. startOpenProject chains closeProject and openProject as a task that nobody awaits
 * and therefore handles its own failures.
 */
#include "app/shell/project_viewmodel.h"

#include "app/common/utils/diagnostics.h"
#include "app/project/project_manager.h"
#include "vlm_kit/src/service/service_registry.h"

#include <QPointer>
#include <exception>

ProjectViewmodel::ProjectViewmodel(ProjectManager* manager, QObject* parent)
    : VlmChangeNotifier(parent),
      _projectService(manager ? manager : &ServiceRegistry::instance().get<ProjectManager>()) {
    _openedConnection = connect(_projectService, &ProjectManager::projectOpenedEvent, this, &ProjectViewmodel::_projectOpened);
    _closedConnection = connect(_projectService, &ProjectManager::projectClosedEvent, this, &ProjectViewmodel::_projectClosed);
}

ProjectViewmodel::~ProjectViewmodel() = default;

bool ProjectViewmodel::isProjectOpen() const { return _projectService->currentProject() != nullptr; }

std::shared_ptr<Project> ProjectViewmodel::currentProject() const { return _projectService->currentProject(); }

QString ProjectViewmodel::projectName() const {
    const auto& project = _projectService->currentProject();
    return project ? project->name : QString();
}

QString ProjectViewmodel::brokerAddress() const {
    const auto& project = _projectService->currentProject();
    if (!project) return {};
    return project->mqttSettings.hostname + QLatin1Char(':') + QString::number(project->mqttSettings.port);
}

// Notifies after a refused open too, but an exception from the manager goes to the caller and
// skips it. Together with the opened event, one open can notify more than once.
QCoro::Task<bool> ProjectViewmodel::openProject(std::shared_ptr<Project> project) {
    const bool opened = co_await _projectService->openProject(std::move(project));
    notifyListeners();
    co_return opened;
}

void ProjectViewmodel::startOpenProject(std::shared_ptr<Project> project) {
    // The lambda captures nothing and takes its data as parameters: these are copied into the
    // coroutine, while captures would vanish with the temporary lambda at the first wait.
    [](QPointer<ProjectViewmodel> self, std::shared_ptr<Project> p) -> QCoro::Task<> {
        try {
            // The project open now goes first, asking to save it when changed;
            // a cancelled question keeps it.
            if (self->isProjectOpen()) {
                const bool closed = co_await self->closeProject();
                // The view model may be destroyed while the question is shown, so the pointer is
                // tested again after the wait.
                if (!closed || !self) co_return;
            }
            (void)co_await self->openProject(std::move(p));
        } catch (const std::exception& e) {
            // Nobody awaits this task, so an exception has to be dealt with here. The diagnostic
            // is written even when the view model is gone; the signal needs it alive.
            const QString message = QString::fromUtf8(e.what());
            writeDiagnostic(QStringLiteral("Opening the project failed: ") + message);
            if (self) Q_EMIT self->openFailed(message);
        }
    }(this, std::move(project));
}

QCoro::Task<bool> ProjectViewmodel::closeProject() {
    const bool closed = co_await _projectService->closeProject();
    if (closed) notifyListeners();
    co_return closed;
}

QCoro::Task<> ProjectViewmodel::saveProject() { co_await _projectService->saveProject(); }

QCoro::Task<QSet<QString>> ProjectViewmodel::otherProjectNames() { co_return co_await _projectService->otherProjectNames(); }

void ProjectViewmodel::_projectOpened() { notifyListeners(); }

void ProjectViewmodel::_projectClosed() { notifyListeners(); }

void ProjectViewmodel::dispose() {
    // The manager can go on sending events after this object is disposed, so both connections are
    // cut before the base class.
    disconnect(_openedConnection);
    disconnect(_closedConnection);
    VlmChangeNotifier::dispose();
}
