/*
 * Runs one command-line call: takes the version off the front of the arguments, builds a context
 * with it, lets the app run the remaining words and ends the event loop with the resulting code.
 */
#include "app/cli/cli_runner.h"

#include "app/cli/cli_app.h"
#include "app/cli/cli_diagnostics.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

const QString kVersionPrefix = QStringLiteral("--app-version=");

bool hasVersionArgument(const QStringList& arguments) {
    return !arguments.isEmpty() && arguments.first().startsWith(kVersionPrefix);
}

}  // namespace

QString cliAppVersion(const QStringList& arguments) {
    if (!hasVersionArgument(arguments)) return QStringLiteral("development build");
    const QString version = arguments.first().mid(kVersionPrefix.size());
    const qsizetype plus = version.indexOf(QLatin1Char('+'));
    // "--app-version=1.4.0+27" gives "1.4.0".
    return plus < 0 ? version : version.left(plus);
}

QCoro::Task<int> runCli(QStringList arguments, CliContextFactory makeContext) {
    const QString version = cliAppVersion(arguments);
    if (hasVersionArgument(arguments)) arguments.removeFirst();
    // Declared first so that it is destroyed last, after the diagnostics and the app that were
    // given a reference to it.
    std::unique_ptr<CliContext> context = makeContext(version);
    CliDiagnostics diagnostics(*context);
    CliApp app(*context);
    co_return co_await app.run(std::move(arguments));
}

QCoro::Task<> runCliAndExit(QStringList arguments) {
    // Stays 1 when runCli ends with an exception.
    int code = 1;
    try {
        code = co_await runCli(std::move(arguments));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    std::fflush(stdout);
    std::fflush(stderr);
    QCoreApplication::exit(code);
}
