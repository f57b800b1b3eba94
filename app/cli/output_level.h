#pragma once

// How important an output event is.
enum class OutputLevel {
    detail,  // per-topic or per-step detail: only with "verbose"
    info,    // progress: text form unless "quiet", JSON always
    result,  // results and the final summary: always
};
