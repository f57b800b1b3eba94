#pragma once

#include "app/model/project.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <memory>

class QQuickItem;

// The two project dialogs as the project commands use them: the settings
// dialog that edits the open project or makes a new one, and the list of
// stored projects to open.
class ProjectDialogs {
public:
    virtual ~ProjectDialogs() = default;

    // Shows the settings dialog over `context`: it edits `openProject` in
    // place when one is given and builds a new project otherwise. Completes
    // with the project on OK and with null on Cancel or dismissal.
    // `otherNames` are the names the project may not take.
    virtual QCoro::Task<std::shared_ptr<Project>> editProject(QQuickItem* context, std::shared_ptr<Project> openProject,
                                                              QSet<QString> otherNames) = 0;
    // Shows the list of stored projects over `context` and completes once it
    // is closed; the dialog opens the chosen project itself.
    virtual QCoro::Task<> chooseProject(QQuickItem* context) = 0;
};
