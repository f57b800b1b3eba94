#pragma once

#include "app/shell/project_dialogs.h"

class VlmDialogService;

// The project dialogs of the window: the project settings dialog and the
// list of stored projects, each shown as a simple dialog of the standard
// dialog service.
class QmlProjectDialogs : public ProjectDialogs {
public:
    explicit QmlProjectDialogs(VlmDialogService& dialogs);

    QCoro::Task<std::shared_ptr<Project>> editProject(QQuickItem* context, std::shared_ptr<Project> openProject,
                                                      QSet<QString> otherNames) override;
    QCoro::Task<> chooseProject(QQuickItem* context) override;

private:
    VlmDialogService& _dialogs;
};
