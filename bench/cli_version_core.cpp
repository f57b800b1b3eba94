// `--version` through the command-line frame in a program that links only
// the headless core: the start-up cost of the command line without the
// window libraries that the `ombrix` runner loads. bench/cli_startup.py
// measures it beside `ombrix --cli --version`.

#include "app/cli/cli_runner.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList words{QStringLiteral("--app-version=core")};
    for (int i = 1; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
    QTimer::singleShot(0, &app, [words] {
        [](QStringList args) -> QCoro::Task<> {
            const int code = co_await runCli(args);
            std::fflush(stdout);
            std::fflush(stderr);
            QCoreApplication::exit(code);
        }(words);
    });
    return app.exec();
}
