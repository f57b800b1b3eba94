/*
 * Keeps the dialog's list of stored projects, replaced as a whole after the first load and after
 * each delete, and then announced to listeners. The waits on the project manager can outlast the
 * view model, so their results are dropped once it is gone. Calls from the screen name a project
 * by its index in the current list and pass on a copy of it.
 */
#include "app/shell/open_project_viewmodel.h"

#include "app/common/utils/diagnostics.h"
#include "app/project/project_manager.h"
#include "app/shell/project_viewmodel.h"
#include "app/shell/recent_projects_viewmodel.h"
#include "vlm_kit/src/service/service_registry.h"

#include <QPointer>
#include <exception>
#include <memory>

OpenProjectViewmodel::OpenProjectViewmodel(QObject* parent)
    : OpenProjectViewmodel(ServiceRegistry::instance().get<ProjectManager>(), parent) {}

OpenProjectViewmodel::OpenProjectViewmodel(ProjectManager& manager, QObject* parent)
    : VlmChangeNotifier(parent), _projectManager(manager) {
    // Started but not awaited: the list may still be empty when the constructor returns.
    _loadProjects();
}

OpenProjectViewmodel::~OpenProjectViewmodel() {
    // Skips dispose() when the owner has already called it, so it does not run twice.
    if (!disposed()) dispose();
}

QCoro::Task<> OpenProjectViewmodel::_loadProjects() {
    QPointer<OpenProjectViewmodel> self(this);
    std::vector<Project> projects;
    try {
        projects = co_await _projectManager.getProjects();
    } catch (const std::exception& e) {
        writeDiagnostic(QStringLiteral("Loading the projects failed: ") + QString::fromUtf8(e.what()));
        // A failed load leaves the list as it was and does not notify.
        co_return;
    }
    if (self) _setProjects(std::move(projects));
}

QCoro::Task<> OpenProjectViewmodel::deleteProject(Project project) {
    QPointer<OpenProjectViewmodel> self(this);
    // A failure goes to the caller and leaves the shown list unchanged.
    std::vector<Project> remaining = co_await _projectManager.deleteProject(std::move(project));
    if (self) _setProjects(std::move(remaining));
}

void OpenProjectViewmodel::deleteProjectAt(int index) {
    // With three projects, 0 to 2 pass, while -1 and 3 do nothing.
    if (index < 0 || std::size_t(index) >= _projects.size()) return;
    // The project is copied into the coroutine's frame, so a list replaced during the wait does
    // not change what is deleted.
    [](QPointer<OpenProjectViewmodel> self, Project project) -> QCoro::Task<> {
        try {
            co_await self->deleteProject(std::move(project));
        } catch (const std::exception& e) {
            const QString message = QString::fromUtf8(e.what());
            writeDiagnostic(QStringLiteral("Deleting the project failed: ") + message);
            if (self) Q_EMIT self->failed(message);
        }
    }(this, _projects[std::size_t(index)]);
}

void OpenProjectViewmodel::openProject(int index, ProjectViewmodel* opener) const {
    if (!opener || index < 0 || std::size_t(index) >= _projects.size()) return;
    // The opener gets its own shared copy, which stays valid when this list is replaced or
    // destroyed.
    opener->startOpenProject(std::make_shared<Project>(_projects[std::size_t(index)]));
}

void OpenProjectViewmodel::_setProjects(std::vector<Project> projects) {
    _projects = std::move(projects);
    notifyListeners();
}

QVariantList OpenProjectViewmodel::projectMaps() const {
    QVariantList maps;
    maps.reserve(qsizetype(_projects.size()));
    for (const Project& project : _projects) maps.append(RecentProjectsViewmodel::projectMap(project));
    return maps;
}
