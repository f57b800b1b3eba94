#include "app/common/utils/json_object_builder.h"

#include <utility>

JsonObjectBuilder::JsonObjectBuilder(std::size_t expectedMembers) {
    _members.reserve(expectedMembers);
    _index.reserve(expectedMembers);
}

void JsonObjectBuilder::set(std::string key, ordered_json value) {
    if (const auto found = _index.find(key); found != _index.end()) {
        _members.begin()[std::ptrdiff_t(found->second)].second = std::move(value);
        return;
    }
    // Growing moves the keys, and short keys live inside their strings: the
    // views must then be taken afresh. Capacity doubles, so this stays linear.
    const bool moves = _members.size() == _members.capacity();
    _members.emplace_back(std::move(key), std::move(value));
    if (moves) {
        reindex();
    } else {
        _index.emplace(_members.back().first, _members.size() - 1);
    }
}

ordered_json JsonObjectBuilder::take() {
    _index.clear();
    ordered_json object(ordered_json::value_t::object);
    object.get_ref<ordered_json::object_t&>() = std::move(_members);
    _members = {};
    return object;
}

void JsonObjectBuilder::reindex() {
    _index.clear();
    for (std::size_t i = 0; i < _members.size(); ++i) _index.emplace(_members.begin()[std::ptrdiff_t(i)].first, i);
}
