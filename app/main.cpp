#include "main.h"

#include "cli/cli_runner.h"
#include "common/utils/diagnostics.h"
#include "controller/vlm_local_database_controller.h"
#include "controller/vlm_session_controller.h"
#include "service/service_registry.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUrl>
#include <cstdio>
#include <memory>

namespace {

std::unique_ptr<QQmlApplicationEngine>& engine() {
    static std::unique_ptr<QQmlApplicationEngine> e;
    return e;
}

QCoro::Task<> runCommandLine(QStringList arguments) {
    int code = 1;
    try {
        code = co_await runCli(arguments.mid(1));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    std::fflush(stdout);
    std::fflush(stderr);
    QCoreApplication::exit(code);
}

void startScreens(const EntryHooks& hooks) {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    engine() = std::make_unique<QQmlApplicationEngine>();
    engine()->load(QUrl(QStringLiteral("qrc:/Ombrix/MyApp.qml")));
    const auto roots = engine()->rootObjects();
    auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (!window) {
        writeDiagnostic(QStringLiteral("The main window could not be loaded"));
        QCoreApplication::exit(1);
        return;
    }
    if (hooks.mainWindowCreated) hooks.mainWindowCreated(window);
    window->show();
}

}  // namespace

bool isCommandLineMode(const QStringList& arguments) {
    return !arguments.isEmpty() && arguments.first() == QStringLiteral("--cli");
}

QCoro::Task<> openLocalDatabase() {
    auto& controller = ServiceRegistry::instance().registerSingleton(
        std::make_unique<VlmLocalDatabaseController>(QStringLiteral("local.db")));
    co_await controller.openDatabase();
}

void setupServiceLocator() {
    auto& registry = ServiceRegistry::instance();
    registry.registerSingleton(
        std::make_unique<VlmSessionController>(QStringLiteral("session"), QStringLiteral("sessionKey")));
}

QCoro::Task<> appMain(QStringList arguments, EntryHooks hooks) {
    if (isCommandLineMode(arguments)) {
        co_await runCommandLine(std::move(arguments));
        co_return;
    }
    try {
        co_await openLocalDatabase();
        setupServiceLocator();
        co_await ServiceRegistry::instance().get<VlmSessionController>().restoreSession();
        startScreens(hooks);
    } catch (const std::exception& e) {
        writeDiagnostic(QStringLiteral("Start failed: %1").arg(QString::fromUtf8(e.what())));
        QCoreApplication::exit(1);
    }
}

QCoro::Task<QString> _appVersion() {
    try {
        co_return QCoreApplication::applicationVersion();
    } catch (...) {
        co_return QString();
    }
}

void appShutdown() {
    engine().reset();
    ServiceRegistry::instance().reset();
}
