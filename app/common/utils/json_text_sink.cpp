/*
 * Turns a sequence of begin, key, value and end calls into JSON text appended to one string. A
 * stack of frames, one per open container, records whether it is an array and whether it is still
 * empty, and commas and line breaks follow from these two flags. An array element gets its comma
 * from `beforeValue`, an object member from `key`, so inside an object a `key` call must come
 * before each value. Begin and end calls must balance, since `key` and `close` use the top frame
 * without testing for one.
 */
#include "app/common/utils/json_text_sink.h"

#include "app/common/utils/compact_json.h"
#include "app/common/utils/large_text.h"
#include "app/common/utils/utf8_text.h"

#include <charconv>
#include <cmath>

namespace {

// Bytes that a JSON string cannot hold as they are, and the start of
// multi-byte sequences, which are checked once per text.
struct ByteClasses {
    bool escapedOrMultiByte[256] = {};
    constexpr ByteClasses() {
        for (int c = 0; c < 0x20; ++c) escapedOrMultiByte[c] = true;
        escapedOrMultiByte[int('"')] = true;
        escapedOrMultiByte[int('\\')] = true;
        for (int c = 0x80; c < 0x100; ++c) escapedOrMultiByte[c] = true;
    }
};
constexpr ByteClasses kClasses;

}  // namespace

JsonTextSink::JsonTextSink(Layout layout, InvalidUtf8 invalid) : _layout(layout), _invalid(invalid) {}

// Plain bytes are copied in runs: `run` is the first byte not yet written. For a"b the quote at
// index 1 flushes a, sets `run` to 2 and is escaped; b follows with the tail.
void JsonTextSink::appendQuoted(std::string& out, std::string_view text, InvalidUtf8 invalid) {
    const std::size_t start = out.size();
    out.push_back('"');
    std::size_t run = 0;
    bool checked = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!kClasses.escapedOrMultiByte[c]) continue;
        if (c >= 0x80) {
            if (checked) continue;
            checked = true;
            // All bytes before the first multi-byte one are ASCII, so checking from here on covers
            // the whole text.
            if (Utf8Text::isValid(text.substr(i))) continue;
            // Drops the opening quote and the runs already written, so `out` is as it was before
            // the call if the error below is thrown.
            out.resize(start);
            // The JSON library's own error, as its dump() raises it.
            if (invalid == InvalidUtf8::fail) (void)ordered_json(std::string(text)).dump();
            appendQuoted(out, Utf8Text::toValidUtf8(text), InvalidUtf8::replace);
            return;
        }
        out.append(text.data() + run, i - run);
        run = i + 1;
        CompactJson::appendEscaped(out, c);
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

void JsonTextSink::appendReal(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[64];
    const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, std::size_t(end - buffer));
}

void JsonTextSink::reserve(std::size_t bytes) { LargeText::reserve(_out, bytes); }

// Indents by the frames now open, so callers must push or pop before or after it with care: in [1]
// the element gets two blanks, the closing bracket none.
void JsonTextSink::newLine() {
    _out.push_back('\n');
    _out.append(_frames.size() * 2, ' ');
}

void JsonTextSink::beforeValue() {
    if (_frames.empty() || !_frames.back().array) return;
    Frame& f = _frames.back();
    if (!f.empty) _out.push_back(',');
    f.empty = false;
    if (_layout == Layout::indented) newLine();
}

// The separator belongs to the parent, so it is written before the new frame goes on the stack.
void JsonTextSink::open(bool array, char brace) {
    beforeValue();
    _out.push_back(brace);
    _frames.push_back(Frame{array, true});
}

// `empty` is read before the pop, and the pop comes before `newLine` so that the brace lines up
// with the parent's level.
void JsonTextSink::close(char brace) {
    const bool empty = _frames.back().empty;
    _frames.pop_back();
    if (!empty && _layout == Layout::indented) newLine();
    _out.push_back(brace);
}

void JsonTextSink::beginObject() { open(false, '{'); }
void JsonTextSink::endObject() { close('}'); }
void JsonTextSink::beginArray() { open(true, '['); }
void JsonTextSink::endArray() { close(']'); }

void JsonTextSink::key(std::string_view name) {
    Frame& f = _frames.back();
    if (!f.empty) _out.push_back(',');
    f.empty = false;
    if (_layout == Layout::indented) newLine();
    appendQuoted(_out, name, _invalid);
    if (_layout == Layout::indented) {
        _out += ": ";
    } else {
        _out.push_back(':');
    }
}

void JsonTextSink::string(std::string_view utf8) {
    beforeValue();
    appendQuoted(_out, utf8, _invalid);
}

void JsonTextSink::integer(std::int64_t value) {
    beforeValue();
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    _out.append(buffer, std::size_t(r.ptr - buffer));
}

void JsonTextSink::unsignedInteger(std::uint64_t value) {
    beforeValue();
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    _out.append(buffer, std::size_t(r.ptr - buffer));
}

void JsonTextSink::real(double value) {
    beforeValue();
    appendReal(_out, value);
}

void JsonTextSink::boolean(bool value) {
    beforeValue();
    _out += value ? "true" : "false";
}

void JsonTextSink::null() {
    beforeValue();
    _out += "null";
}

std::string JsonTextSink::take() {
    _frames.clear();
    return std::move(_out);
}
