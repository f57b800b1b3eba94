// The Ombrix program: a small launcher that loads the half it needs, both
// beside its own file. `--cli …` runs the command line from
// libombrix_cli.so (QCoreApplication and the headless core); anything else
// opens the main window from libombrix_window.so. It links nothing but the
// C library, so that the version line, which needs no library, is printed
// before any is loaded.

#include "launch_mode.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

constexpr std::string_view kVersionLine = shownVersion(OMBRIX_VERSION);

// The command line's answer to `--version`, written as it writes it: one
// line, flushed; a failed write does not change the exit code.
int printVersionLine() {
    std::fwrite("Ombrix ", 1, 7, stdout);
    std::fwrite(kVersionLine.data(), 1, kVersionLine.size(), stdout);
    std::fwrite("\n", 1, 1, stdout);
    std::fflush(stdout);
    return 0;
}

// Loads `file` from this program's folder and runs its entry point `entry`;
// `what` names the library in the messages when that fails.
int runHalf(const char* file, const char* entry, const char* what, int argc, char** argv) {
    // The folder of this program's file, "." when it cannot be read.
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const char* folder = ".";
    if (n > 0) {
        self[n] = '\0';
        if (char* slash = std::strrchr(self, '/')) {
            *slash = '\0';
            folder = self;
        }
    }
    char path[sizeof self + 64];
    const int length = std::snprintf(path, sizeof path, "%s/%s", folder, file);
    if (length < 0 || size_t(length) >= sizeof path) {
        std::fprintf(stderr, "The %s library cannot be loaded: its path is too long\n", what);
        return 1;
    }
    // Lazy binding, as for the libraries a program links: a symbol is looked
    // up when first called, not all of them before the first frame.
    void* handle = ::dlopen(path, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "The %s library cannot be loaded: %s\n", what, ::dlerror());
        return 1;
    }
    using EntryPoint = int (*)(int, char**);
    auto run = reinterpret_cast<EntryPoint>(::dlsym(handle, entry));
    if (!run) {
        std::fprintf(stderr, "The %s library has no entry point: %s\n", what, ::dlerror());
        return 1;
    }
    return run(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    switch (launchMode(argc, argv)) {
    case LaunchMode::versionLine:
        return printVersionLine();
    case LaunchMode::commandLine:
        return runHalf("libombrix_cli.so", "ombrixCliMain", "command-line", argc, argv);
    case LaunchMode::window:
        break;
    }
    return runHalf("libombrix_window.so", "ombrixWindowMain", "window", argc, argv);
}
