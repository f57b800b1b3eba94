#pragma once

#include "app/common/utils/json_qt.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Fills a JSON object member by member in linear time, for objects that may
// hold many members (a project's topic colours, the stored projects).
// ordered_json's operator[] finds a key by a linear scan, which makes filling
// a wide object quadratic; here a hash index finds it. The object is the one
// that assigning through operator[] in the same order gives: a key keeps the
// position of its first assignment and the value of its last.
class JsonObjectBuilder {
public:
    // Room for `expectedMembers` is made up front; more may be added.
    explicit JsonObjectBuilder(std::size_t expectedMembers = 0);

    void set(std::string key, ordered_json value);

    // The object built so far; the builder is empty afterwards.
    ordered_json take();

private:
    const std::string& keyAt(std::size_t member) const;
    // Makes the index hold every member in a table of at least twice as many slots.
    void reindex(std::size_t members);

    ordered_json::object_t _members;
    // Open addressing over the members: each slot holds a member's position
    // plus one, or 0 when free. One flat table, no allocation per member.
    std::vector<std::uint32_t> _slots;
};
