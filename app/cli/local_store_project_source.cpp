#include "app/cli/local_store_project_source.h"

#include "app/project/local_store.h"

QCoro::Task<std::vector<Project>> LocalStoreProjectSource::projects() {
    LocalStore store;
    co_return co_await store.getProjects();
}
