#pragma once

#include "app/model/project.h"

#include <QCoro/QCoroTask>
#include <vector>

// A saved project that cannot be read: its stored name and why.
struct UnreadableProject {
    QString name;
    QString reason;
};

// Where the command line reads the saved projects.
class ProjectSource {
public:
    virtual ~ProjectSource() = default;
    virtual QCoro::Task<std::vector<Project>> projects() = 0;
    // The stored projects that cannot be read; none by default.
    virtual QCoro::Task<std::vector<UnreadableProject>> unreadableProjects() { co_return {}; }
};
