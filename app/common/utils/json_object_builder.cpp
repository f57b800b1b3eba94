/*
 * Appends members to a vector and finds repeated keys through a flat hash table of positions.
 * Setting a key probes the table, then overwrites the value in place or appends a member. Taking
 * the object moves the members out and drops the table, after which the builder can be filled
 * again.
 */
#include "app/common/utils/json_object_builder.h"

#include <functional>
#include <utility>

namespace {

std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

JsonObjectBuilder::JsonObjectBuilder(std::size_t expectedMembers) {
    _members.reserve(expectedMembers);
    reindex(expectedMembers);
}

const std::string& JsonObjectBuilder::keyAt(std::size_t member) const {
    return _members.begin()[std::ptrdiff_t(member)].first;
}

void JsonObjectBuilder::set(std::string key, ordered_json value) {
    // At most half the slots are ever taken, so a probe always reaches a free one and the loop
    // ends. The ninth member finds 2 * 9 > 16 and moves to 32 slots.
    if (2 * (_members.size() + 1) > _slots.size()) reindex(_members.size() + 1);
    const std::size_t mask = _slots.size() - 1;
    std::size_t slot = hashOf(key) & mask;
    for (; _slots[slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t member = _slots[slot] - 1;
        if (keyAt(member) == key) {
            _members.begin()[std::ptrdiff_t(member)].second = std::move(value);
            return;
        }
    }
    _members.emplace_back(std::move(key), std::move(value));
    _slots[slot] = std::uint32_t(_members.size());
}

ordered_json JsonObjectBuilder::take() {
    ordered_json object(ordered_json::value_t::object);
    object.get_ref<ordered_json::object_t&>() = std::move(_members);
    _members = {};
    // Positions left here would point at members that are gone; with no slots, the next set builds
    // a new table.
    _slots.clear();
    return object;
}

void JsonObjectBuilder::reindex(std::size_t members) {
    // A power of two at least twice the members keeps probe runs short;
    // the table doubles, so rebuilding it stays linear overall.
    std::size_t size = 16;
    while (size < 2 * members) size *= 2;
    _slots.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < _members.size(); ++i) {
        std::size_t slot = hashOf(keyAt(i)) & mask;
        while (_slots[slot] != 0) slot = (slot + 1) & mask;
        _slots[slot] = std::uint32_t(i + 1);
    }
}
