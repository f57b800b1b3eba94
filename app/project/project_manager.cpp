/*
 * Runs the life of the one open project as coroutines. Opening first closes what is open, then
 * stores the new project, so a successful open ends with an entry on disk and both
 * `_lastSavedName` and `_lastHash` set. Those two describe the last store: the name tells the next
 * save which entry to replace, the hash tells whether anything changed since. Closing clears them
 * together with the project.
 */
#include "app/project/project_manager.h"

#include "app/project/local_store.h"
#include "app/common/utils/date_time.h"

#include <algorithm>

ProjectManager::ProjectManager(Disconnect disconnectMainConnection, QObject* parent)
    : QObject(parent), _disconnectMainConnection(std::move(disconnectMainConnection)) {}

QCoro::Task<bool> ProjectManager::closeProject(bool saveWithoutAsking) {
    if (_currentProject) {
        // The copied handles also share ownership, so a guard removed while it is awaited stays
        // alive until the loop ends.
        const auto guards = _closeGuards;  // a guard may add or remove guards
        for (const auto& guard : guards) {
            const bool allowed = co_await (*guard)();
            if (!allowed) co_return false;
        }
    }
    if (saveWithoutAsking) {
        // If saving throws, the steps below are not reached and the project stays open with its
        // changes.
        co_await saveProject();
    } else if (hasProjectChanged()) {
        std::optional<bool> answer = true;
        if (onClosingNotSaved) answer = co_await onClosingNotSaved();
        if (!answer) co_return false;
        if (*answer) co_await saveProject();
    }
    if (_disconnectMainConnection) co_await _disconnectMainConnection();
    // The name and hash go with the project: a kept name would make the next project's first save
    // replace this one's entry.
    _currentProject.reset();
    _lastSavedName.reset();
    _lastHash.reset();
    Q_EMIT projectClosedEvent();
    co_return true;
}

QCoro::Task<bool> ProjectManager::openProject(std::shared_ptr<Project> project) {
    // Forced saving skips the question, so false here means that a guard refused.
    const bool closed = co_await closeProject(true);
    if (!closed) co_return false;
    _currentProject = std::move(project);
    _currentProject->lastUsed = DateTime::now();
    try {
        co_await saveProject();
    } catch (...) {
        // A project that could not be stored is not left half open: nobody
        // heard that it was opened.
        _currentProject.reset();
        // The previous project is already closed by now, so the caller is left with none open.
        throw;
    }
    Q_EMIT projectOpenedEvent();
    co_return true;
}

QCoro::Task<> ProjectManager::saveProject() {
    // Saves run one at a time, so that each one replaces the entry that the
    // one before it stored (the open project may be renamed in between).
    auto guard = co_await _saving.acquire();
    // Tested only after the lock is held, because a close may have finished during the wait.
    if (!_currentProject) co_return;
    // The shared project can be edited while the store is awaited. Name and hash are taken from
    // this copy, so such an edit still counts as unsaved.
    const Project snapshot = *_currentProject;
    LocalStore store;
    co_await store.saveProject(snapshot, _lastSavedName);
    _lastSavedName = snapshot.name;
    _lastHash = snapshot.getHash();
    Q_EMIT projectSavedEvent();
}

bool ProjectManager::hasProjectChanged() const {
    if (!_currentProject) return false;
    // No hash means not stored since opening, which counts as changed.
    return !_lastHash || _currentProject->getHash() != *_lastHash;
}

void ProjectManager::sortByLastUse(std::vector<Project>& projects) {
    const qint64 neverUsed = DateTime::local(2000, 1, 1).microsecondsSinceEpoch();
    auto usedAt = [neverUsed](const Project& p) { return p.lastUsed ? p.lastUsed->microsecondsSinceEpoch() : neverUsed; };
    // Descending: projects used in 2024, never and 2023 come out as 2024, 2023, never.
    std::stable_sort(projects.begin(), projects.end(), [&](const Project& a, const Project& b) { return usedAt(a) > usedAt(b); });
}

QCoro::Task<std::vector<Project>> ProjectManager::getProjects() {
    LocalStore store;
    std::vector<Project> projects = co_await store.getProjects();
    sortByLastUse(projects);
    co_return projects;
}

QCoro::Task<std::vector<Project>> ProjectManager::deleteProject(Project project) {
    LocalStore store;
    std::vector<Project> remaining = co_await store.deleteProject(std::move(project));
    sortByLastUse(remaining);
    Q_EMIT projectSavedEvent();
    co_return remaining;
}

QCoro::Task<QSet<QString>> ProjectManager::otherProjectNames() {
    LocalStore store;
    const QStringList names = co_await store.getStoredProjectNames();
    QSet<QString> others(names.begin(), names.end());
    // Uses the stored name, not the current one: after renaming A to B without saving, A is left
    // out and an existing B is still reported.
    if (_lastSavedName) others.remove(*_lastSavedName);
    co_return others;
}

void ProjectManager::addCloseGuard(CloseGuardHandle guard) {
    if (guard) _closeGuards.push_back(std::move(guard));
}

ProjectManager::CloseGuardHandle ProjectManager::addCloseGuard(CloseGuard guard) {
    auto handle = std::make_shared<const CloseGuard>(std::move(guard));
    addCloseGuard(handle);
    return handle;
}

void ProjectManager::removeCloseGuard(const CloseGuardHandle& guard) {
    // Compares handles by pointer, since functions cannot be compared. One call removes one
    // occurrence, and an unknown handle changes nothing.
    auto it = std::find(_closeGuards.begin(), _closeGuards.end(), guard);
    if (it != _closeGuards.end()) _closeGuards.erase(it);
}
