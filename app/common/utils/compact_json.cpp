/*
 * Writes a JSON value as text without spaces, appending to one output string. Containers are
 * walked with an explicit stack, scalars go through writeScalar, and both keys and string values
 * pass through appendQuoted, which repairs invalid UTF-8 and escapes what JSON requires. Values
 * that JSON cannot express become strings: binary as hex, non-finite numbers as their quoted text.
 */
#include "app/common/utils/compact_json.h"

#include "app/common/utils/double_text.h"
#include "app/common/utils/utf8_text.h"

#include <cmath>
#include <vector>

namespace {

constexpr char kHex[] = "0123456789abcdef";

void writeScalar(std::string& out, const ordered_json& v) {
    switch (v.type()) {
    case ordered_json::value_t::null:
        out += "null";
        break;
    case ordered_json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned:
        out += CompactJson::numberText(v);
        break;
    case ordered_json::value_t::number_float: {
        const double d = v.get<double>();
        // JSON has no literal for NaN or the infinities, so these are quoted to keep the output
        // parseable.
        if (std::isfinite(d)) {
            out += DoubleText::toText(d);
        } else {
            out.push_back('"');
            out += DoubleText::toText(d);
            out.push_back('"');
        }
        break;
    }
    case ordered_json::value_t::string:
        CompactJson::appendQuoted(out, v.get_ref<const std::string&>());
        break;
    case ordered_json::value_t::binary:
        out.push_back('"');
        out += CompactJson::hexText(v.get_binary());
        out.push_back('"');
        break;
    default:
        out += "null";
        break;
    }
}

}  // namespace

std::string CompactJson::write(const ordered_json& value) {
    std::string out;
    write(out, value);
    return out;
}

// Iterative, so that no depth of nesting can exhaust the stack; linear in
// the size of the value.
void CompactJson::write(std::string& out, const ordered_json& value) {
    // A container being written and the index of its next child. It points into the caller's
    // value, which must not change during the walk.
    struct Frame {
        const ordered_json* container;
        std::size_t next;
    };
    if (!value.is_structured()) {
        writeScalar(out, value);
        return;
    }
    std::vector<Frame> stack;
    auto open = [&](const ordered_json& v) {
        out.push_back(v.is_object() ? '{' : '[');
        stack.push_back({&v, 0});
    };
    open(value);
    // Each turn writes one child or closes one container. For [1,{"a":2}] the turns append 1, then
    // a comma and {, then "a":2, then }, then ].
    while (!stack.empty()) {
        Frame& top = stack.back();
        const ordered_json& c = *top.container;
        const std::size_t size = c.is_object() ? c.get_ref<const ordered_json::object_t&>().size()
                                               : c.get_ref<const ordered_json::array_t&>().size();
        if (top.next == size) {
            out.push_back(c.is_object() ? '}' : ']');
            stack.pop_back();
            continue;
        }
        if (top.next > 0) out.push_back(',');
        const ordered_json* child;
        if (c.is_object()) {
            // The object type of ordered_json is a vector of pairs, so a member is reached by
            // index in constant time and keeps its insertion order.
            const auto& member = c.get_ref<const ordered_json::object_t&>().begin()[std::ptrdiff_t(top.next)];
            appendQuoted(out, member.first);
            out.push_back(':');
            child = &member.second;
        } else {
            child = &c.get_ref<const ordered_json::array_t&>()[top.next];
        }
        // Must come before open, whose push_back may move the frames and leave `top` dangling.
        ++top.next;
        if (child->is_structured()) {
            open(*child);  // invalidates `top`
        } else {
            writeScalar(out, *child);
        }
    }
}

void CompactJson::appendEscaped(std::string& out, unsigned char c) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\f': out += "\\f"; break;
    case '\r': out += "\\r"; break;
    default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
}

std::string CompactJson::quote(std::string_view text) {
    std::string out;
    appendQuoted(out, text);
    return out;
}

void CompactJson::appendQuoted(std::string& out, std::string_view text) {
    std::string repaired;
    if (!Utf8Text::isValid(text)) {
        repaired = Utf8Text::toValidUtf8(text);
        // The view now points into `repaired`, which is declared outside this block so that it
        // lives until the text is written.
        text = repaired;
    }
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Ordinary bytes are only passed over and later appended as one run. For a"b the quote
        // flushes a, the escape follows, and b goes out after the loop. Bytes from 0x80 up count
        // as ordinary, so UTF-8 characters stay whole.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + runStart, i - runStart);
        runStart = i + 1;
        appendEscaped(out, c);
    }
    out.append(text.data() + runStart, text.size() - runStart);
    out.push_back('"');
}

std::string CompactJson::numberText(const ordered_json& number) {
    // Must be tested first, because is_number_integer is also true for unsigned numbers and values
    // above the signed range would come out negative.
    if (number.is_number_unsigned()) return std::to_string(number.get<std::uint64_t>());
    if (number.is_number_integer()) return std::to_string(number.get<std::int64_t>());
    return DoubleText::toText(number.get<double>());
}

std::string CompactJson::hexText(const ordered_json::binary_t& bytes) {
    // No bytes give an empty text, without the prefix. The bytes 0A FF give 0x0aff.
    if (bytes.empty()) return std::string();
    std::string out;
    out.reserve(2 + bytes.size() * 2);
    out += "0x";
    for (const std::uint8_t b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    return out;
}
