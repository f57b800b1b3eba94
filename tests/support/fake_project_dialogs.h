#pragma once

// The project dialogs as a test plays them: each call is logged, the
// settings dialog answers with `edit` (null: Cancel), and the open dialog
// runs `choose` (nothing: Cancel).

#include "app/shell/project_dialogs.h"
#include "app/common/utils/yield_to_loop.h"

#include <QStringList>
#include <functional>

class FakeProjectDialogs : public ProjectDialogs {
public:
    QStringList log;
    // Given the project to edit (null for a new one): the dialog's answer.
    std::function<std::shared_ptr<Project>(std::shared_ptr<Project>)> edit;
    std::function<QCoro::Task<>()> choose;
    QSet<QString> lastOtherNames;

    QCoro::Task<std::shared_ptr<Project>> editProject(QQuickItem*, std::shared_ptr<Project> openProject,
                                                      QSet<QString> otherNames) override {
        log << (openProject ? QStringLiteral("edit ") + openProject->name : QStringLiteral("edit new"));
        lastOtherNames = otherNames;
        co_await yieldToLoop();
        co_return edit ? edit(openProject) : std::shared_ptr<Project>();
    }
    QCoro::Task<> chooseProject(QQuickItem*) override {
        log << QStringLiteral("choose");
        co_await yieldToLoop();
        if (choose) co_await choose();
    }
};
