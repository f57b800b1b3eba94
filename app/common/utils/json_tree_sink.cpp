/*
 * Builds the tree in place: each value goes straight into the innermost open container, the last
 * pointer in `_open`, or becomes the root when none is open. A member's name waits in `_key` until
 * its value arrives, so `key` must come first.
 */
#include "app/common/utils/json_tree_sink.h"

// Returns the value where it is stored, so that the begin calls can keep a pointer to it.
ordered_json& JsonTreeSink::place(ordered_json value) {
    if (_open.empty()) {
        _root = std::move(value);
        return _root;
    }
    ordered_json& parent = *_open.back();
    if (parent.is_object()) {
        // Writers never repeat a key, so the member is appended without a look-up.
        auto& members = parent.get_ref<ordered_json::object_t&>();
        members.emplace_back(std::move(_key), std::move(value));
        return members.back().second;
    }
    auto& items = parent.get_ref<ordered_json::array_t&>();
    items.push_back(std::move(value));
    return items.back();
}

// The pointer stays valid while it is open: only the innermost container grows, and its own
// children have all ended by then.
void JsonTreeSink::beginObject() { _open.push_back(&place(ordered_json::object())); }
void JsonTreeSink::key(std::string_view name) { _key.assign(name); }
void JsonTreeSink::endObject() { _open.pop_back(); }
void JsonTreeSink::beginArray() { _open.push_back(&place(ordered_json::array())); }
void JsonTreeSink::endArray() { _open.pop_back(); }
void JsonTreeSink::string(std::string_view utf8) { place(ordered_json(std::string(utf8))); }
void JsonTreeSink::integer(std::int64_t value) { place(ordered_json(value)); }
void JsonTreeSink::unsignedInteger(std::uint64_t value) { place(ordered_json(value)); }
void JsonTreeSink::real(double value) { place(ordered_json(value)); }
void JsonTreeSink::boolean(bool value) { place(ordered_json(value)); }
void JsonTreeSink::null() { place(ordered_json(nullptr)); }

ordered_json JsonTreeSink::take() {
    _open.clear();
    return std::move(_root);
}
