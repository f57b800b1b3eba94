// The Ombrix program: runs the application library headless for `--cli`, or
// shows its main window.

#include "main.h"
#include "main_window_frame.h"
#include "runner_arguments.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <memory>

namespace {

void identify() {
    QCoreApplication::setOrganizationName(QStringLiteral("Ombrix"));
    QCoreApplication::setApplicationName(QStringLiteral("Ombrix"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OMBRIX_VERSION));
}

QStringList processArguments(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    const QStringList process = processArguments(argc, argv);
    std::unique_ptr<QCoreApplication> app;
    EntryHooks hooks;
    if (isHeadlessCli(process)) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
        hooks.mainWindowCreated = &MainWindowFrame::restoreAndTrack;
    }
    identify();
    const QStringList entry = entryPointArguments(process, QStringLiteral(OMBRIX_VERSION));
    // The entry point starts inside the running loop, so that a command that
    // ends at once can still end the loop with its exit code.
    QTimer::singleShot(0, app.get(), [entry, hooks] { appMain(entry, hooks); });
    const int code = app->exec();
    appShutdown();
    return code;
}
