/*
 * Keeps a short in-memory list of stored projects and hands it to the screen as maps of ready-made
 * texts. The constructor and the manager's save signal both run the same loading coroutine, which
 * replaces the list in one step and then notifies the listeners. A running counter decides which
 * of several overlapping loads may publish. Rows are opened by their index into the list held at
 * that moment.
 */
#include "app/shell/recent_projects_viewmodel.h"

#include "app/common/utils/diagnostics.h"
#include "app/project/project_manager.h"
#include "app/shell/project_viewmodel.h"
#include "vlm_kit/src/service/service_registry.h"

#include <QPointer>
#include <exception>
#include <memory>

RecentProjectsViewmodel::RecentProjectsViewmodel(QObject* parent)
    : RecentProjectsViewmodel(ServiceRegistry::instance().get<ProjectManager>(), {}, parent) {}

RecentProjectsViewmodel::RecentProjectsViewmodel(ProjectManager& manager, Loader load, QObject* parent)
    : VlmChangeNotifier(parent), _projectManager(manager), _load(std::move(load)) {
    // An empty loader falls back to the manager, held by pointer, so the manager must outlive this
    // object.
    if (!_load) _load = [m = &manager]() { return m->getProjects(); };
    _savedConnection = connect(&manager, &ProjectManager::projectSavedEvent, this, &RecentProjectsViewmodel::_projectsChanged);
    _loadProjects();
}

RecentProjectsViewmodel::~RecentProjectsViewmodel() {
    // Listeners may already have been released by an explicit dispose; the check keeps the
    // destructor from doing it twice.
    if (!disposed()) dispose();
}

QCoro::Task<> RecentProjectsViewmodel::_loadProjects() {
    // The object can be destroyed while the load is suspended, so after the await `self` has to be
    // tested before any member is touched.
    QPointer<RecentProjectsViewmodel> self(this);
    const int load = ++_loadCount;
    std::vector<Project> projects;
    try {
        projects = co_await _load();
    } catch (const std::exception& e) {
        // After a failure `projects` stays empty, and the code below still publishes it: the panel
        // then shows an empty list and counts as loaded.
        writeDiagnostic(QStringLiteral("Loading the recent projects failed: ") + QString::fromUtf8(e.what()));
    }
    // Gone, or overtaken by a later load: that one publishes.
    if (!self || self->_loadCount != load) co_return;
    if (projects.size() > kMaxProjects) projects.resize(kMaxProjects);
    _projects = std::move(projects);
    _isLoaded = true;
    notifyListeners();
}

void RecentProjectsViewmodel::_projectsChanged() { _loadProjects(); }

QVariantList RecentProjectsViewmodel::projectMaps() const {
    QVariantList maps;
    maps.reserve(qsizetype(_projects.size()));
    for (const Project& project : _projects) maps.append(projectMap(project));
    return maps;
}

void RecentProjectsViewmodel::openProject(int index, ProjectViewmodel* opener) const {
    if (!opener || index < 0 || std::size_t(index) >= _projects.size()) return;
    // The opener gets its own copy, because a later load replaces `_projects` while the opening
    // may still be under way.
    opener->startOpenProject(std::make_shared<Project>(_projects[std::size_t(index)]));
}

void RecentProjectsViewmodel::dispose() {
    disconnect(_savedConnection);
    VlmChangeNotifier::dispose();
}

QVariantMap RecentProjectsViewmodel::projectMap(const Project& project) {
    const MqttSettings& settings = project.mqttSettings;
    const QString protocol = settings.protocolVersion == MqttProtocolVersion::v5 ? QStringLiteral("MQTT 5")
                                                                                 : QStringLiteral("MQTT 3.1.1");
    return {
        {QStringLiteral("name"), project.name},
        {QStringLiteral("host"), settings.hostname},
        {QStringLiteral("port"), settings.port},
        {QStringLiteral("protocol"), protocol},
        {QStringLiteral("broker"), QStringLiteral("%1:%2 | %3").arg(settings.hostname).arg(settings.port).arg(protocol)},
        {QStringLiteral("lastUsed"), project.lastUsed ? formatLastUsed(*project.lastUsed) : QString()},
    };
}

QString RecentProjectsViewmodel::formatLastUsed(const DateTime& lastUsed) {
    return lastUsed.toLocal().toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}
