#pragma once

#include "app/cli/project_source.h"

// The saved projects of the local store, read afresh on every call in their
// stored order. The command line never writes the store.
class LocalStoreProjectSource : public ProjectSource {
public:
    QCoro::Task<std::vector<Project>> projects() override;
    QCoro::Task<std::vector<UnreadableProject>> unreadableProjects() override;
};
