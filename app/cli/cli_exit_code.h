#pragma once

// The exit codes of the command line.
enum class CliExitCode : int {
    ok = 0,             // finished; also after usage, help or the version
    failure = 1,        // any other error
    usage = 2,          // the command line cannot be parsed or was rejected
    notFound = 3,       // a named project, recording, device or file is missing
    invalid = 4,        // an input or option value cannot be used
    connectFailed = 5,  // the broker connection cannot be opened
    connectionLost = 6, // the broker connection was lost during a run
    rateLimit = 7,      // a publishing rate above the limit was asked for
    mismatch = 8,       // a comparison or check found differences
    damaged = 9,        // a recording was read only up to a damaged record: what was before it was used
    interrupted = 130,  // Ctrl+C ended the run before it began its work (while connecting)
};

// The code with which the long-running commands end the process at once on a
// second interrupt signal.
inline constexpr int kCliSecondInterruptExitCode = 130;

inline int toInt(CliExitCode code) { return static_cast<int>(code); }
