#pragma once

#include "app/common/utils/async_lock.h"
#include "app/model/project.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Owns the open project of the window: opens, closes, saves and deletes
// projects, lists the stored ones by last use, lets other services veto a
// close, asks whether a changed project is to be saved, and tells the rest of
// the program through its three events. Projects are stored through the local
// store.
class ProjectManager : public QObject {
    Q_OBJECT

public:
    // A close guard answers whether the open project may be closed.
    using CloseGuard = std::function<QCoro::Task<bool>()>;
    // Guards are added and removed by handle: the same handle removes it.
    using CloseGuardHandle = std::shared_ptr<const CloseGuard>;
    // The save question: true to save, false not to save, none to cancel.
    using SaveQuestion = std::function<QCoro::Task<std::optional<bool>>()>;
    // Disconnects the main broker connection (also when it is not connected).
    using Disconnect = std::function<QCoro::Task<>()>;

    explicit ProjectManager(Disconnect disconnectMainConnection = {}, QObject* parent = nullptr);

    // The open project, shared: screens and services change it in place and
    // the manager saves it in its current state. Null while none is open.
    const std::shared_ptr<Project>& currentProject() const { return _currentProject; }

    // Asked when a changed project is closed without forced saving. Without
    // one, the changes are saved, so that nothing is lost.
    SaveQuestion onClosingNotSaved;

    void setMainConnectionDisconnect(Disconnect disconnect) { _disconnectMainConnection = std::move(disconnect); }

    // Closes the open project (saving it without asking) and opens `project`
    // with the current time as its last use; false when the open project could
    // not be closed.
    QCoro::Task<bool> openProject(std::shared_ptr<Project> project);
    // False when a guard refused or the save question was cancelled.
    QCoro::Task<bool> closeProject(bool saveWithoutAsking = false);
    // Stores the open project (replacing its entry under the name it was last
    // stored with); nothing without an open project.
    QCoro::Task<> saveProject();
    bool hasProjectChanged() const;

    // The stored projects, most recently used first; never-used ones count as
    // used at 2000-01-01 00:00 local time.
    QCoro::Task<std::vector<Project>> getProjects();
    // Removes the stored entry under the project's name and returns the
    // remaining projects, most recently used first. The open project stays open.
    QCoro::Task<std::vector<Project>> deleteProject(Project project);
    // The names of the stored projects except the one the open project was
    // last stored under. Stored entries that cannot be read count too, so
    // that no new project takes their name.
    QCoro::Task<QSet<QString>> otherProjectNames();

    void addCloseGuard(CloseGuardHandle guard);
    CloseGuardHandle addCloseGuard(CloseGuard guard);
    void removeCloseGuard(const CloseGuardHandle& guard);
    const std::vector<CloseGuardHandle>& closeGuards() const { return _closeGuards; }

    // Sorts newest first by last use (stable for equal times).
    static void sortByLastUse(std::vector<Project>& projects);

Q_SIGNALS:
    void projectOpenedEvent();
    void projectClosedEvent();
    void projectSavedEvent();

private:
    std::shared_ptr<Project> _currentProject;
    Disconnect _disconnectMainConnection;
    std::optional<std::size_t> _lastHash;
    std::optional<QString> _lastSavedName;
    std::vector<CloseGuardHandle> _closeGuards;
    AsyncLock _saving;
};
