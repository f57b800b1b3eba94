#pragma once

#include "app/model/project.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <vector>

class ProjectManager;
class ProjectViewmodel;
Q_MOC_INCLUDE("app/shell/project_viewmodel.h")

// The recent-projects panel of the no-project view: the six most recently
// used stored projects. It loads when made and again after every save or
// delete of the project manager; when loads overlap, only the latest one
// started publishes its result.
class RecentProjectsViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    // One map per project, most recently used first (see projectMap).
    Q_PROPERTY(QVariantList projects READ projectMaps NOTIFY changed)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY changed)

public:
    static constexpr std::size_t kMaxProjects = 6;
    // Reads the stored projects, most recently used first.
    using Loader = std::function<QCoro::Task<std::vector<Project>>()>;

    // Takes the project manager from the service registry.
    explicit RecentProjectsViewmodel(QObject* parent = nullptr);
    // `load` reads the projects in place of the manager's getProjects.
    explicit RecentProjectsViewmodel(ProjectManager& manager, Loader load = {}, QObject* parent = nullptr);
    ~RecentProjectsViewmodel() override;

    const std::vector<Project>& projects() const { return _projects; }
    // False until the first load has completed, successfully or not.
    bool isLoaded() const { return _isLoaded; }
    // How many loads were started.
    int loadCount() const { return _loadCount; }
    QVariantList projectMaps() const;

    // Starts opening the project at `index` through the window's project
    // view model, without waiting for it.
    Q_INVOKABLE void openProject(int index, ProjectViewmodel* opener) const;

    void dispose() override;

    // What a screen shows of a stored project: "name", "host", "port",
    // "protocol" ("MQTT 5" or "MQTT 3.1.1"), "broker" (host:port | protocol)
    // and "lastUsed" (formatLastUsed, empty for a project never opened).
    static QVariantMap projectMap(const Project& project);
    // The one way the program writes a project's time of last use: local
    // time as "yyyy-MM-dd HH:mm".
    static QString formatLastUsed(const DateTime& lastUsed);

private:
    QCoro::Task<> _loadProjects();
    void _projectsChanged();

    ProjectManager& _projectManager;
    Loader _load;
    std::vector<Project> _projects;
    bool _isLoaded = false;
    int _loadCount = 0;
    QMetaObject::Connection _savedConnection;
};
