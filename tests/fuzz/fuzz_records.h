#pragma once

#include <cstddef>
#include <string_view>

namespace fuzz_records {

// Splits a fuzz input into records separated by the byte 0x1e and hands each
// non-empty one of the first `most` to `take`.
template <typename Take>
void forEachRecord(std::string_view input, int most, Take take) {
    std::size_t start = 0;
    for (int n = 0; n < most && start < input.size(); ++n) {
        std::size_t end = input.find('\x1e', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view record = input.substr(start, end - start);
        start = end + 1;
        if (!record.empty()) take(record);
    }
}

}  // namespace fuzz_records
