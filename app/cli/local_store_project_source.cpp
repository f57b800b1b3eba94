/*
 * Reads projects through a LocalStore created for each call; it lives in the coroutine's frame
 * until the awaited read is done, and this class keeps nothing between calls.
 */
#include "app/cli/local_store_project_source.h"

#include "app/project/local_store.h"

QCoro::Task<std::vector<Project>> LocalStoreProjectSource::projects() {
    LocalStore store;
    co_return co_await store.getProjects();
}

QCoro::Task<std::vector<UnreadableProject>> LocalStoreProjectSource::unreadableProjects() {
    LocalStore store;
    std::vector<UnreadableProject> out;
    for (auto& [name, reason] : co_await store.getUnreadableProjects()) out.push_back(UnreadableProject{name, reason});
    co_return out;
}
