#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

class MqttConnectionViewmodel;
class ProjectCommands;
class ProjectDialogs;
class ProjectViewmodel;
class QJSEngine;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class VlmDialogService;
class VlmNavigationService;
Q_MOC_INCLUDE(<QQuickItem>)
Q_MOC_INCLUDE("app/shell/mqtt_connection_viewmodel.h")
Q_MOC_INCLUDE("app/shell/project_viewmodel.h")
Q_MOC_INCLUDE("app/shell/project_commands.h")
Q_MOC_INCLUDE("vlm_kit/src/ui/dialog/vlm_dialog_service.h")

// What the application root gives every screen below it: the main
// connection's view model (the registry's), the one project view model of
// the window (made on first read, disposed with the root), the project
// commands and the link actions. Screens read it as the singleton
// "AppProviders"; one instance per QML engine.
class AppProviders : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(MqttConnectionViewmodel* connection READ connection CONSTANT)
    Q_PROPERTY(ProjectViewmodel* project READ project CONSTANT)
    Q_PROPERTY(ProjectCommands* commands READ commands CONSTANT)
    Q_PROPERTY(VlmDialogService* dialogs READ dialogService NOTIFY dialogsChanged)
    Q_PROPERTY(QString websiteUrl READ websiteUrl CONSTANT)
    Q_PROPERTY(QString websiteText READ websiteText CONSTANT)
    Q_PROPERTY(QString makerWebsiteUrl READ makerWebsiteUrl CONSTANT)
    Q_PROPERTY(QString makerWebsiteText READ makerWebsiteText CONSTANT)
    Q_PROPERTY(QString makerEmail READ makerEmail CONSTANT)

public:
    // Takes the navigation service and the connection view model from the
    // service registry.
    explicit AppProviders(QQmlEngine* engine, QObject* parent = nullptr);
    ~AppProviders() override;

    static AppProviders* create(QQmlEngine* engine, QJSEngine*);
    // The instance of `engine`, made when first asked for.
    static AppProviders* of(QQmlEngine* engine);

    MqttConnectionViewmodel* connection() const { return _connection; }
    ProjectViewmodel* project();
    ProjectCommands* commands();

    // Makes the window the host of the standard dialogs and attaches them to
    // the root navigator; the project dialogs are shown there too unless
    // others were set. Called once the main window exists.
    void attachWindow(QQuickWindow* window);
    // Shows the dialogs over `theme` from now on: the window's screens call
    // it once they are created into a window attached before them (the
    // dialogs were hosted by the window's content until then).
    Q_INVOKABLE void hostDialogsIn(QQuickItem* theme);
    VlmDialogService* dialogService() const { return _dialogs.get(); }
    // Whether a dialog stands in front of the main page.
    Q_INVOKABLE bool dialogOpen() const;

    void setProjectDialogs(std::shared_ptr<ProjectDialogs> dialogs);

    QString websiteUrl() const;
    QString websiteText() const;
    QString makerWebsiteUrl() const;
    QString makerWebsiteText() const;
    QString makerEmail() const;

    Q_INVOKABLE void showAbout();
    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void writeEmail();
    Q_INVOKABLE void openTermsOfUse();
    // A link of the maker's banner: opens it, then reports `action`.
    Q_INVOKABLE void openBannerLink(const QString& url, const QString& action);

    // The error snack bar of every screen: the page shows `message` for 10
    // seconds on the theme's error colour.
    Q_INVOKABLE void showError(const QString& message) { Q_EMIT errorShown(message); }

Q_SIGNALS:
    void errorShown(const QString& message);
    void dialogsChanged();

private:
    QQmlEngine* _engine;
    VlmNavigationService& _navigation;
    MqttConnectionViewmodel* _connection;
    ProjectViewmodel* _project = nullptr;
    ProjectCommands* _commands = nullptr;
    std::shared_ptr<ProjectDialogs> _projectDialogs;
    std::unique_ptr<VlmDialogService> _dialogs;
};
