#pragma once

#include "app/model/project.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

class ProjectManager;
class VlmFuture;
Q_MOC_INCLUDE("vlm_kit/src/controller/vlm_future.h")

// The screens' view of the project manager: whether a project is open and
// which one, and the door through which the project dialogs open, close and
// save projects. It holds no project of its own; every read asks the manager.
class ProjectViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the application root")
    Q_PROPERTY(bool isProjectOpen READ isProjectOpen NOTIFY changed)
    Q_PROPERTY(QString projectName READ projectName NOTIFY changed)
    Q_PROPERTY(QString brokerAddress READ brokerAddress NOTIFY changed)

public:
    // Takes the project manager from the service registry unless one is given.
    explicit ProjectViewmodel(ProjectManager* manager = nullptr, QObject* parent = nullptr);
    ~ProjectViewmodel() override;

    bool isProjectOpen() const;
    // The live open project, not a copy; null while none is open.
    std::shared_ptr<Project> currentProject() const;
    // The open project's name; empty while none is open.
    QString projectName() const;
    // "host:port" of the open project's broker; empty while none is open.
    QString brokerAddress() const;

    // Closes the open project (saving it without asking) and opens `project`;
    // notifies whatever the result. False when the open one could not be closed.
    QCoro::Task<bool> openProject(std::shared_ptr<Project> project);
    // For screens that close before the project is open (the open-project
    // dialog): starts closing the open project (asking to save a changed
    // one), then openProject, without waiting. A cancelled question or a
    // refused open changes nothing and says nothing; a failure is written as
    // a diagnostic line and given to `openFailed`.
    void startOpenProject(std::shared_ptr<Project> project);
    // Closes the open project, asking whether to save a changed one; notifies
    // only on success. False when a guard refused or the user cancelled.
    QCoro::Task<bool> closeProject();
    QCoro::Task<> saveProject();
    // The stored names except the one the open project was last stored under.
    QCoro::Task<QSet<QString>> otherProjectNames();

    ProjectManager& manager() const { return *_projectService; }

    void dispose() override;

Q_SIGNALS:
    void openFailed(const QString& message);

private:
    void _projectOpened();
    void _projectClosed();

    ProjectManager* _projectService;
    QMetaObject::Connection _openedConnection;
    QMetaObject::Connection _closedConnection;
};
