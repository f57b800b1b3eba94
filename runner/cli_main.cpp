// The command-line half of the Ombrix program, a library of its own that the
// program loads for `ombrix --cli …`: QCoreApplication and the headless core,
// no window library.

#include "app/cli/cli_runner.h"
#include "runner_arguments.h"

#include <QCoreApplication>
#include <QTimer>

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

extern "C" __attribute__((visibility("default"))) int ombrixCliMain(int argc, char** argv) {
    const QStringList process = processArguments(argc, argv);
    QCoreApplication app(argc, argv);
    identify();
    const QStringList entry = entryPointArguments(process, QStringLiteral(OMBRIX_VERSION));
    // The command line starts inside the running loop, so that a command that
    // ends at once can still end the loop with its exit code.
    QTimer::singleShot(0, &app, [entry] { runCliAndExit(entry.mid(1)); });
    return app.exec();
}
