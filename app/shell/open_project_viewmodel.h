#pragma once

#include "app/model/project.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <vector>

class ProjectManager;
class ProjectViewmodel;
Q_MOC_INCLUDE("app/shell/project_viewmodel.h")

// The list of the open-project dialog: every stored project, most recently
// used first. It loads once when made and takes the remaining projects after
// each delete; a load and a delete that overlap are not kept apart, the last
// to complete is shown.
class OpenProjectViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    // One map per project (RecentProjectsViewmodel::projectMap).
    Q_PROPERTY(QVariantList projects READ projectMaps NOTIFY changed)

public:
    // Takes the project manager from the service registry.
    explicit OpenProjectViewmodel(QObject* parent = nullptr);
    explicit OpenProjectViewmodel(ProjectManager& manager, QObject* parent = nullptr);
    ~OpenProjectViewmodel() override;

    const std::vector<Project>& projects() const { return _projects; }
    QVariantList projectMaps() const;

    // Removes the stored project and shows the remaining ones.
    QCoro::Task<> deleteProject(Project project);
    // For the screen: starts deleting the project at `index`; a failure is
    // written as a diagnostic line and given to `failed`.
    Q_INVOKABLE void deleteProjectAt(int index);
    // Starts opening the project at `index` through the window's project
    // view model, without waiting for it.
    Q_INVOKABLE void openProject(int index, ProjectViewmodel* opener) const;

Q_SIGNALS:
    void failed(const QString& message);

private:
    QCoro::Task<> _loadProjects();
    void _setProjects(std::vector<Project> projects);

    ProjectManager& _projectManager;
    std::vector<Project> _projects;
};
