/*
 * Backs the "AppProviders" singleton: it borrows the connection and navigation service from the
 * registry and builds the rest on demand. The project view model and the commands are made on
 * first read as children of this object, and asking for the commands makes the project first.
 * Failures of both end in showError, so a page needs to listen to one signal only. Dialogs exist
 * only after attachWindow has run; it ties the dialog service to the root navigator, which must
 * let go of it before it is freed. Link actions start as coroutines that nobody waits for.
 */
#include "app/shell/app_providers.h"

#include "app/common/utils/diagnostics.h"
#include "app/shell/about_ombrix.h"
#include "app/shell/mqtt_connection_viewmodel.h"
#include "app/shell/project_commands.h"
#include "app/shell/project_dialogs.h"
#include "app/shell/project_viewmodel.h"
#include "app/shell/qml_project_dialogs.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_navigation_service.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_service.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// Runs a link action without waiting; it reports nothing.
void detach(QCoro::Task<> task) {
    // The lambda captures nothing and takes the task as a parameter, because parameters are moved
    // into the coroutine frame. A capture would die with the temporary lambda while the coroutine
    // is still suspended.
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            writeDiagnostic(QString::fromUtf8(e.what()));
        }
    }(std::move(task));
}

}  // namespace

AppProviders::AppProviders(QQmlEngine* engine, QObject* parent)
    : QObject(parent),
      _engine(engine),
      _navigation(ServiceRegistry::instance().get<VlmNavigationService>()),
      _connection(&ServiceRegistry::instance().get<MqttConnectionViewmodel>()) {}

AppProviders::~AppProviders() {
    // The navigator was given a plain pointer, so it is detached here, before the unique_ptr
    // member frees the service.
    if (_dialogs) _navigation.navigatorKey().detach(_dialogs.get());
    // The project is a QObject child, deleted only in the base destructor after this body, so it
    // is still alive to be disposed here.
    if (_project) _project->dispose();
}

AppProviders* AppProviders::create(QQmlEngine* engine, QJSEngine*) {
    auto* providers = new AppProviders(engine);
    providers->setParent(engine);
    // The engine deletes the object as its child; C++ ownership keeps the JavaScript collector
    // from doing so as well.
    QJSEngine::setObjectOwnership(providers, QJSEngine::CppOwnership);
    return providers;
}

AppProviders* AppProviders::of(QQmlEngine* engine) {
    // The module name, version and type name must match the QML registration, or the lookup finds
    // no type.
    const int id = qmlTypeId("Ombrix", 1, 0, "AppProviders");
    return engine ? engine->singletonInstance<AppProviders*>(id) : nullptr;
}

ProjectViewmodel* AppProviders::project() {
    if (!_project) {
        _project = new ProjectViewmodel(nullptr, this);
        connect(_project, &ProjectViewmodel::openFailed, this, &AppProviders::showError);
        QJSEngine::setObjectOwnership(_project, QJSEngine::CppOwnership);
    }
    return _project;
}

ProjectCommands* AppProviders::commands() {
    if (!_commands) {
        // Calling project() rather than reading the field guarantees that the view model exists
        // before the commands take a reference to it.
        _commands = new ProjectCommands(*project(), *_connection, _navigation, this);
        _commands->setDialogs(_projectDialogs);
        connect(_commands, &ProjectCommands::failed, this, &AppProviders::showError);
        QJSEngine::setObjectOwnership(_commands, QJSEngine::CppOwnership);
    }
    return _commands;
}

void AppProviders::setProjectDialogs(std::shared_ptr<ProjectDialogs> dialogs) {
    _projectDialogs = std::move(dialogs);
    // Either order works: dialogs set before the commands exist are kept and handed over in
    // commands(), later ones are passed on at once.
    if (_commands) _commands->setDialogs(_projectDialogs);
}

void AppProviders::attachWindow(QQuickWindow* window) {
    // The service of an earlier window leaves the navigator before the next line destroys it.
    if (_dialogs) _navigation.navigatorKey().detach(_dialogs.get());
    _dialogs = std::make_unique<VlmDialogService>(_engine);
    // The root's theme item when there is one: every dialog then reads the
    // application's dialog theme.
    auto* themed = window->findChild<QQuickItem*>(QStringLiteral("appTheme"));
    _dialogs->setHost(themed ? themed : window->contentItem());
    _navigation.navigatorKey().attach(_dialogs.get());
    if (!_projectDialogs) setProjectDialogs(std::make_shared<QmlProjectDialogs>(*_dialogs));
    Q_EMIT dialogsChanged();
}

void AppProviders::hostDialogsIn(QQuickItem* theme) {
    // Does nothing before attachWindow has made the service, or when no theme item is given.
    if (_dialogs && theme) _dialogs->setHost(theme);
}

bool AppProviders::dialogOpen() const { return _dialogs && !_dialogs->openDialogs().isEmpty(); }

QString AppProviders::websiteUrl() const { return AboutOmbrix::websiteUrl().toString(); }
QString AppProviders::websiteText() const { return AboutOmbrix::websiteText(); }
QString AppProviders::makerWebsiteUrl() const { return AboutOmbrix::makerWebsiteUrl().toString(); }
QString AppProviders::makerWebsiteText() const { return AboutOmbrix::makerWebsiteText(); }
QString AppProviders::makerEmail() const { return AboutOmbrix::makerEmail(); }

void AppProviders::showAbout() { detach(AboutOmbrix::showAboutOmbrix()); }
void AppProviders::openWebsite() { detach(AboutOmbrix::openWebsite()); }
void AppProviders::writeEmail() { detach(AboutOmbrix::writeEmail()); }
void AppProviders::openTermsOfUse() { detach(AboutOmbrix::openTermsOfUse()); }
void AppProviders::openBannerLink(const QString& url, const QString& action) {
    detach(AboutOmbrix::openBannerLink(QUrl(url), action));
}
