/*
 * Feeds texts and whole JSON trees to a sink as events, and works out which entries of a key list
 * to write when keys repeat. Texts are converted into buffers the sink keeps between calls, so the
 * returned view must be used before the next conversion. A tree is walked recursively, in the
 * order its members are stored.
 */
#include "app/common/utils/json_sink.h"

#include <algorithm>
#include <unordered_map>

std::string_view JsonSink::utf8(const QString& text) {
    const qsizetype n = text.size();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    // Grown without filling: every byte is written below.
    if (std::size_t(n) > _capacity) {
        // Growing to at least double keeps the number of reallocations small when texts get longer
        // bit by bit.
        _capacity = std::max<std::size_t>(std::size_t(n), 2 * _capacity);
        _buffer = std::make_unique<char[]>(_capacity);
    }
    char* out = _buffer.get();
    for (qsizetype i = 0; i < n; ++i) {
        // Units below 0x80 are one byte each in UTF-8. The first one above sends the whole text
        // through toStdString, and the bytes copied so far are ignored.
        if (units[i] >= 0x80) {
            _scratch = text.toStdString();
            return _scratch;
        }
        out[i] = char(units[i]);
    }
    return std::string_view(out, std::size_t(n));
}

void JsonSink::tree(const ordered_json& value) {
    switch (value.type()) {
    case ordered_json::value_t::object:
        beginObject();
        for (const auto& [name, child] : value.get_ref<const ordered_json::object_t&>()) {
            key(std::string_view(name));
            tree(child);
        }
        endObject();
        return;
    case ordered_json::value_t::array:
        beginArray();
        for (const ordered_json& child : value.get_ref<const ordered_json::array_t&>()) tree(child);
        endArray();
        return;
    case ordered_json::value_t::string: string(std::string_view(value.get_ref<const std::string&>())); return;
    case ordered_json::value_t::number_integer: integer(value.get<std::int64_t>()); return;
    // Kept apart from signed integers, so that values above the int64 maximum arrive intact.
    case ordered_json::value_t::number_unsigned: unsignedInteger(value.get<std::uint64_t>()); return;
    case ordered_json::value_t::number_float: real(value.get<double>()); return;
    case ordered_json::value_t::boolean: boolean(value.get<bool>()); return;
    // Takes null, and also binary and discarded values.
    default: null(); return;
    }
}

std::vector<std::pair<std::size_t, std::size_t>> uniqueKeys(const std::vector<std::string>& keys) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    out.reserve(keys.size());
    // Short lists are scanned directly, without building a hash map; both ways give the same
    // result. For the keys b, a, b it is (0,2), (1,1): b is written first with its third entry's
    // value, then a.
    if (keys.size() <= 16) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            bool seen = false;
            for (auto& entry : out) {
                if (keys[entry.first] == keys[i]) {
                    entry.second = i;
                    seen = true;
                    break;
                }
            }
            if (!seen) out.emplace_back(i, i);
        }
        return out;
    }
    // Maps each key to its position in `out`. The views point into `keys`, which stays unchanged
    // throughout.
    std::unordered_map<std::string_view, std::size_t> slot;
    slot.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // out.size() is the position a new entry is about to get; for a known key emplace changes
        // nothing and `it` leads to the earlier entry.
        const auto [it, added] = slot.emplace(keys[i], out.size());
        if (added) {
            out.emplace_back(i, i);
        } else {
            out[it->second].second = i;
        }
    }
    return out;
}
