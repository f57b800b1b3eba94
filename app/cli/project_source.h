#pragma once

#include "app/model/project.h"

#include <QCoro/QCoroTask>
#include <vector>

// Where the command line reads the saved projects.
class ProjectSource {
public:
    virtual ~ProjectSource() = default;
    virtual QCoro::Task<std::vector<Project>> projects() = 0;
};
