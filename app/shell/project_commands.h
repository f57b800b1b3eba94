#pragma once

#include "app/model/project.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

class MqttConnectionViewmodel;
class ProjectDialogs;
class ProjectViewmodel;
class QQuickItem;
class VlmFuture;
class VlmNavigationService;
Q_MOC_INCLUDE("vlm_kit/src/controller/vlm_future.h")

// The five project commands of the menu bar and the drawer (New, Open, Save,
// Close, Settings) and the common road from the settings dialog to an opened
// project. The commands decide the order of closing, asking, editing,
// reopening and reconnecting; the project manager does the work. They catch
// nothing: errors reach the caller.
class ProjectCommands : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the application root")

public:
    ProjectCommands(ProjectViewmodel& project, MqttConnectionViewmodel& connection, VlmNavigationService& navigation,
                    QObject* parent = nullptr);
    ~ProjectCommands() override;

    void setDialogs(std::shared_ptr<ProjectDialogs> dialogs) { _dialogs = std::move(dialogs); }
    ProjectDialogs* dialogs() const { return _dialogs.get(); }

    // Closes the open project (asking to save a changed one), then the
    // settings dialog for a new project.
    QCoro::Task<> newProject();
    // Shows the list of stored projects. The open project is closed (asking
    // to save a changed one) only once another one was picked; Cancel
    // leaves it open and connected.
    QCoro::Task<> openProject();
    QCoro::Task<> saveProject();
    QCoro::Task<> closeProject();
    // Edits the open project: on OK it is closed, stored and opened again,
    // and connected again with its new settings when it was connected or
    // connecting before the dialog.
    QCoro::Task<> editProjectSettings();
    // Shows the settings dialog over `context` and opens what it gives: the
    // opened project, or null when cancelled or not opened.
    QCoro::Task<std::shared_ptr<Project>> editAndOpenProject(QQuickItem* context);

    // The command of that name: "newProject", "openProject", "saveProject",
    // "closeProject" or "editProjectSettings".
    QCoro::Task<> run(QString command);
    // For screens: runs the command; a failure goes to the error snack bar.
    Q_INVOKABLE void start(const QString& command);
    // For screens: the settings dialog for a new project, then opens it.
    Q_INVOKABLE void startEditAndOpen();
    // For screens: the list of stored projects, without closing the open one.
    Q_INVOKABLE void startChooseProject();


    // The navigator's current context, from which dialogs are opened.
    QQuickItem* context() const;

Q_SIGNALS:
    // A command failed with this message.
    void failed(const QString& message);

private:
    ProjectViewmodel& _project;
    MqttConnectionViewmodel& _connection;
    VlmNavigationService& _navigation;
    std::shared_ptr<ProjectDialogs> _dialogs;
};
