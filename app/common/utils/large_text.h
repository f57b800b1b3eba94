#pragma once

// Room for a text of many megabytes (an export, a stored documentation).
// Fresh memory is mapped in page by page as it is first written, and on a
// text of tens of megabytes that costs more than writing the text itself;
// where the system offers large pages, the room asks for them.

#include <cstddef>
#include <string>

class LargeText {
public:
    // Below this, `reserve` is a plain reserve.
    static constexpr std::size_t kLargePagesFrom = 8 * 1024 * 1024;

    static void reserve(std::string& text, std::size_t bytes);
};
