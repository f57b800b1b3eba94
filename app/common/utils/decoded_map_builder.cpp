#include "app/common/utils/decoded_map_builder.h"

#include "app/common/utils/compact_json.h"
#include "app/common/utils/double_text.h"
#include "app/common/utils/payload_decoding.h"

#include <cmath>
#include <unordered_set>

namespace {

bool holdsNonFiniteNumber(const ordered_json& v) {
    if (v.is_number_float()) return !std::isfinite(v.get<double>());
    if (v.is_object()) {
        for (const auto& [k, m] : v.items()) {
            if (holdsNonFiniteNumber(m)) return true;
        }
    } else if (v.is_array()) {
        for (const auto& e : v) {
            if (holdsNonFiniteNumber(e)) return true;
        }
    }
    return false;
}

// The plain text form of a value: lists as "[a, b]", maps as "{k: v}",
// texts without quotes.
void appendPlainText(std::string& out, const ordered_json& v) {
    if (v.is_string()) {
        out += v.get_ref<const std::string&>();
    } else if (v.is_array()) {
        out.push_back('[');
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ", ";
            first = false;
            appendPlainText(out, e);
        }
        out.push_back(']');
    } else if (v.is_object()) {
        out.push_back('{');
        bool first = true;
        for (const auto& [k, m] : v.items()) {
            if (!first) out += ", ";
            first = false;
            out += k;
            out += ": ";
            appendPlainText(out, m);
        }
        out.push_back('}');
    } else if (v.is_number_float()) {
        out += DoubleText::toText(v.get<double>());
    } else {
        CompactJson::write(out, v);
    }
}

std::string tagged(char tag, const std::string& body) {
    std::string out;
    out.reserve(body.size() + 1);
    out.push_back(tag);
    out += body;
    return out;
}

// The identity of a key ("" when it equals no other key) and its text.
void describeKey(const DecodedItem& key, std::string& identity, std::string& text) {
    using Kind = DecodedItem::Kind;
    const ordered_json& v = key.value;
    switch (key.kind) {
    case Kind::text:
        text = v.get_ref<const std::string&>();
        identity = tagged('s', text);
        return;
    case Kind::integer:
        text = CompactJson::numberText(v);
        identity = tagged('n', text);
        return;
    case Kind::bigInteger:
        text = v.get_ref<const std::string&>();
        identity = tagged('B', text);
        return;
    case Kind::floating: {
        const double d = v.get<double>();
        text = DoubleText::toText(d);
        if (std::isnan(d)) {
            identity.clear();
        } else if (d == std::trunc(d) && std::fabs(d) < 9.2e18) {
            identity = tagged('n', std::to_string(static_cast<long long>(d)));  // 1.0 is the key 1
        } else {
            identity = tagged('d', text);
        }
        return;
    }
    case Kind::boolean:
        text = v.get<bool>() ? "true" : "false";
        identity = tagged('b', text);
        return;
    case Kind::null:
        text = "null";
        identity = std::string(1, 'z');
        return;
    case Kind::dateTime:
        text = v.get_ref<const std::string&>();
        identity = tagged('t', text);
        return;
    case Kind::bytes:
        text = CompactJson::hexText(v.get_binary());
        identity.clear();
        return;
    case Kind::list:
    case Kind::map:
    case Kind::breakMarker: {
        const ordered_json converted = PayloadDecoding::toJsonCompatible(v);
        text.clear();
        if (holdsNonFiniteNumber(converted)) {
            appendPlainText(text, converted);
        } else {
            CompactJson::write(text, converted);
        }
        identity.clear();
        return;
    }
    }
}

}  // namespace

void DecodedMapBuilder::add(DecodedItem&& key, ordered_json&& value) {
    Entry entry;
    describeKey(key, entry.identity, entry.text);
    if (key.kind != DecodedItem::Kind::text) _onlyTextKeys = false;
    if (!entry.identity.empty()) {
        if (_entries.size() < kLinearLimit) {
            for (Entry& e : _entries) {
                if (e.identity == entry.identity) {
                    e.value = std::move(value);
                    return;
                }
            }
        } else {
            if (_byIdentity.empty()) {
                _byIdentity.reserve(_entries.size() * 2);
                for (std::size_t i = 0; i < _entries.size(); ++i) {
                    if (!_entries[i].identity.empty()) _byIdentity.emplace(_entries[i].identity, i);
                }
            }
            const auto [it, inserted] = _byIdentity.emplace(entry.identity, _entries.size());
            if (!inserted) {
                _entries[it->second].value = std::move(value);
                return;
            }
        }
    }
    entry.value = std::move(value);
    _entries.push_back(std::move(entry));
}

ordered_json DecodedMapBuilder::finish() {
    ordered_json object(ordered_json::value_t::object);
    auto& members = object.get_ref<ordered_json::object_t&>();
    members.reserve(_entries.size());
    if (_onlyTextKeys) {
        // Identities and texts agree: the keys are distinct already.
        for (Entry& e : _entries) members.emplace_back(std::move(e.text), std::move(e.value));
    } else {
        std::unordered_map<std::string_view, std::size_t> position;
        position.reserve(_entries.size());
        for (Entry& e : _entries) {
            const auto [it, inserted] = position.emplace(e.text, members.size());
            if (inserted) {
                members.emplace_back(e.text, std::move(e.value));
            } else {
                members.begin()[std::ptrdiff_t(it->second)].second = std::move(e.value);
            }
        }
    }
    _entries.clear();
    _byIdentity.clear();
    return object;
}
