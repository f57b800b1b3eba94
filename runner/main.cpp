// The Ombrix program: runs the command line headless for `--cli`, or loads
// the window library and shows the main window.

#include "app/cli/cli_runner.h"
#include "runner_arguments.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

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

// The folder of this program's file.
std::string programFolder() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string p(path, size_t(n));
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

int runWindow(int argc, char** argv) {
    const std::string library = programFolder() + "/libombrix_window.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "The window library cannot be loaded: %s\n", ::dlerror());
        return 1;
    }
    using WindowMain = int (*)(int, char**);
    auto windowMain = reinterpret_cast<WindowMain>(::dlsym(handle, "ombrixWindowMain"));
    if (!windowMain) {
        std::fprintf(stderr, "The window library has no entry point: %s\n", ::dlerror());
        return 1;
    }
    return windowMain(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    const QStringList process = processArguments(argc, argv);
    if (!isHeadlessCli(process)) return runWindow(argc, argv);
    QCoreApplication app(argc, argv);
    identify();
    const QStringList entry = entryPointArguments(process, QStringLiteral(OMBRIX_VERSION));
    // The command line starts inside the running loop, so that a command that
    // ends at once can still end the loop with its exit code.
    QTimer::singleShot(0, &app, [entry] { runCliAndExit(entry.mid(1)); });
    return app.exec();
}
