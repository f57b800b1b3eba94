#include "launch_mode.h"

#include <cstring>

LaunchMode launchMode(int argc, const char* const* argv) {
    // Arguments are compared byte for byte, as the command line compares
    // them once decoded from UTF-8.
    if (argc < 2 || std::strcmp(argv[1], "--cli") != 0) return LaunchMode::window;
    if (argc == 3 && std::strcmp(argv[2], "--version") == 0) return LaunchMode::versionLine;
    return LaunchMode::commandLine;
}
