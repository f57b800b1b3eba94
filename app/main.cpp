#include "main.h"

#include "cli/cli_runner.h"
#include "common/utils/diagnostics.h"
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

void setupServiceLocator() {
    // The services register here, in their fixed order, as they are built.
}

QCoro::Task<> appMain(QStringList arguments, EntryHooks hooks) {
    if (isCommandLineMode(arguments)) {
        co_await runCommandLine(std::move(arguments));
        co_return;
    }
    try {
        setupServiceLocator();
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
