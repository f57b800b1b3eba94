/*
 * Turns a decoded list or map into the text it gets as a map key. The whole value is searched for
 * a NaN or an infinity first, and that one answer picks compact JSON or the plain form for all of
 * it.
 */
#include "app/common/utils/decoded_key_text.h"

#include "app/common/utils/compact_json.h"
#include "app/common/utils/double_text.h"

#include <cmath>

// Both walks are recursive: values from the readers are at most their
// kMaxDepth deep.

std::string DecodedKeyText::of(const ordered_json& value) {
    // The form is not mixed: a single NaN deep inside makes every text around it lose its quotes.
    std::string text;
    if (holdsNonFiniteNumber(value)) {
        appendPlain(text, value);
    } else {
        CompactJson::write(text, value);
    }
    return text;
}

bool DecodedKeyText::holdsNonFiniteNumber(const ordered_json& v) {
    if (v.is_number_float()) return !std::isfinite(v.get<double>());
    if (v.is_object()) {
        for (const auto& member : v.get_ref<const ordered_json::object_t&>()) {
            if (holdsNonFiniteNumber(member.second)) return true;
        }
    } else if (v.is_array()) {
        for (const auto& e : v.get_ref<const ordered_json::array_t&>()) {
            if (holdsNonFiniteNumber(e)) return true;
        }
    }
    return false;
}

// Different values can share a plain text: the list of "a, b" and the list of "a" and "b" both
// give "[a, b]". The text is a name and cannot be read back.
void DecodedKeyText::appendPlain(std::string& out, const ordered_json& v) {
    if (v.is_string()) {
        out += v.get_ref<const std::string&>();
    } else if (v.is_array()) {
        out.push_back('[');
        bool first = true;
        for (const auto& e : v.get_ref<const ordered_json::array_t&>()) {
            if (!first) out += ", ";
            first = false;
            appendPlain(out, e);
        }
        out.push_back(']');
    } else if (v.is_object()) {
        out.push_back('{');
        bool first = true;
        for (const auto& [k, m] : v.get_ref<const ordered_json::object_t&>()) {
            if (!first) out += ", ";
            first = false;
            out += k;
            out += ": ";
            appendPlain(out, m);
        }
        out.push_back('}');
    } else if (v.is_number_float()) {
        // Floating-point numbers are taken out before the last branch, because CompactJson would
        // put quotes around a NaN or an infinity.
        out += DoubleText::toText(v.get<double>());
    } else if (v.is_binary()) {
        out += CompactJson::hexText(v.get_binary());
    } else {
        CompactJson::write(out, v);
    }
}
