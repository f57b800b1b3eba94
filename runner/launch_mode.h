#pragma once

#include <string_view>

// What the program does, read from its arguments before any library is
// loaded. Plain C++: the program links no library of its own.
enum class LaunchMode {
    // Anything but "--cli" as the first argument: the main window.
    window,
    // "--cli" first: the command line on the headless core.
    commandLine,
    // Exactly "--cli --version": the command line's version line, which
    // needs nothing from the core; the program prints it itself.
    versionLine,
};

LaunchMode launchMode(int argc, const char* const* argv);

// The version as the command line shows it: `version` up to its first "+".
constexpr std::string_view shownVersion(std::string_view version) { return version.substr(0, version.find('+')); }
