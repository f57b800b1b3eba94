/*
 * Turns a sequence of JSON values into block-style YAML text, appended to _out as the calls
 * arrive. _frames holds one entry per open container, with its indentation and whether it is still
 * empty. Values go through beginValue, which finds their place at the root, after a key or after a
 * dash; how a container is laid out is settled only by its first item or by its close. Begin and
 * end calls must pair, and inside a map each value needs a key call before it.
 */
#include "app/documentation/export/yaml_writer.h"

#include "app/common/utils/json_text_sink.h"
#include "app/common/utils/large_text.h"
#include "app/common/utils/utf8_text.h"
#include "app/documentation/export/doc_export.h"

#include <cmath>

namespace {

constexpr char kYamlHex[] = "0123456789abcdef";

// A key longer than this cannot be an implicit key (YAML limits those to
// 1024 characters); it is written as an explicit "? " key instead.
constexpr std::size_t kImplicitKeyLimit = 1000;

void indentBy(std::string& out, int n) { out.append(std::size_t(n), ' '); }

// Characters that YAML allows raw in a document, tab and line feed aside;
// the YAML 1.1 line breaks and the byte-order mark are left out because
// readers of either version would not give them back as they were.
bool isPrintable(char32_t c) {
    if (c < 0x20) return false;
    if (c < 0x7F) return true;
    if (c < 0xA0) return false;  // DEL and the C1 controls, U+0085 among them
    if (c == 0x2028 || c == 0x2029 || c == 0xFEFF) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    return c <= 0x10FFFF;
}

// The digit count is fixed at four or eight, as YAML requires. For U+0085 the shifts 12, 8, 4 and
// 0 pick the digits 0, 0, 8 and 5.
void appendU(std::string& out, char32_t c) {
    if (c > 0xFFFF) {
        out += "\\U";
        for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kYamlHex[(c >> shift) & 0xF]);
        return;
    }
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kYamlHex[(c >> shift) & 0xF]);
}

}  // namespace

std::string YamlWriter::write(const ordered_json& root) {
    YamlWriter writer;
    // The block form has no closing braces or commas, and the output
    // is sized once from the JSON text's estimate.
    writer.reserve(DocExport::textSizeEstimate(root, 0));
    writer.tree(root);
    return writer.take();
}

void YamlWriter::reserve(std::size_t bytes) { LargeText::reserve(_out, bytes); }

std::string YamlWriter::take() {
    _frames.clear();
    return std::move(_out);
}

// Needs an open container. A map below key "a" starts with a line feed and its own indentation,
// whereas a map in a list starts right behind the dash, as in "- b: 1", and its next key is
// indented to line up with "b".
void YamlWriter::beginItem() {
    Frame& f = _frames.back();
    const bool first = f.empty;
    f.empty = false;
    // A non-empty container below a key starts on the next line.
    if (first && f.place == Place::entry) _out.push_back('\n');
    // The first item of a list element continues the dash's line.
    if (!(first && f.place == Place::element)) indentBy(_out, f.indent);
}

YamlWriter::Place YamlWriter::beginValue(int& indent) {
    if (_frames.empty()) {
        indent = 0;
        return Place::root;
    }
    // In a map, key() has already started the entry. In a list the value is itself the item, so
    // the item is started below, along with its dash.
    if (_frames.back().map) {
        indent = _frames.back().indent;
        return Place::entry;
    }
    beginItem();
    _out += "- ";
    indent = _frames.back().indent;
    return Place::element;
}

void YamlWriter::open(bool map) {
    int indent = 0;
    const Place place = beginValue(indent);
    // Nothing is written for the container yet, because an empty one needs "{}" or "[]" on the
    // current line and a filled one does not.
    _frames.push_back(Frame{map, place, place == Place::root ? 0 : indent + 2, true});
}

void YamlWriter::close(const char* emptyForm) {
    // A copy, since the frame is removed before it is used. A container with items needs no
    // closing text, as its last item has already ended the line.
    const Frame f = _frames.back();
    _frames.pop_back();
    if (!f.empty) return;
    // After a key a blank is still missing; after a dash it was written with "- ".
    if (f.place == Place::entry) _out.push_back(' ');
    _out += emptyForm;
    _out.push_back('\n');
}

void YamlWriter::beginObject() { open(true); }
void YamlWriter::endObject() { close("{}"); }
void YamlWriter::beginArray() { open(false); }
void YamlWriter::endArray() { close("[]"); }

void YamlWriter::key(std::string_view name) {
    beginItem();
    const int indent = _frames.back().indent;
    // Declared outside the branch because `written` may view it until the end of the function.
    std::string quoted;
    std::string_view written = name;
    if (!_plainKey(name)) {
        _quoted(quoted, name);
        written = quoted;
    }
    // Measured on the written form, so quotes and escapes count too. No blank follows the colon
    // here: a scalar or empty container adds one, and a filled container adds a line feed.
    if (written.size() <= kImplicitKeyLimit) {
        _out += written;
        _out.push_back(':');
    } else {
        _out += "? ";
        _out += written;
        _out.push_back('\n');
        indentBy(_out, indent);
        _out.push_back(':');
    }
}

// `emitText` must not end its last line, as that is done here. Continuation lines stand two blanks
// deeper than the key or dash, or at 0 for a root value.
template <typename Emit>
void YamlWriter::scalar(Emit emitText) {
    int indent = 0;
    const Place place = beginValue(indent);
    if (place == Place::entry) _out.push_back(' ');
    emitText(place == Place::root ? 0 : indent + 2);
    _out.push_back('\n');
}

void YamlWriter::string(std::string_view utf8) {
    scalar([&](int indent) { _string(_out, utf8, indent); });
}

void YamlWriter::integer(std::int64_t value) {
    scalar([&](int) { _out += std::to_string(value); });
}

void YamlWriter::unsignedInteger(std::uint64_t value) {
    scalar([&](int) { _out += std::to_string(value); });
}

void YamlWriter::real(double value) {
    scalar([&](int) {
        // YAML has its own spellings for these values, which JSON number text cannot express.
        if (std::isnan(value)) {
            _out += ".nan";
        } else if (std::isinf(value)) {
            _out += value > 0 ? ".inf" : "-.inf";
        } else {
            JsonTextSink::appendReal(_out, value);
        }
    });
}

void YamlWriter::boolean(bool value) {
    scalar([&](int) { _out += value ? "true" : "false"; });
}

void YamlWriter::null() {
    scalar([&](int) { _out += "null"; });
}

bool YamlWriter::_plainKey(std::string_view key) {
    if (key.empty()) return false;
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const char first = key.front();
    // Demanding such a first character quotes keys that look like numbers, as well as those
    // starting with a dash.
    if (!isLetter(first) && first != '_' && first != '$') return false;
    for (const char c : key) {
        if (!isLetter(c) && !isDigit(c) && c != '_' && c != '.' && c != '$' && c != '-') return false;
    }
    // "false", the longest word in the list below, has five characters. A longer word added there
    // needs this limit raised.
    if (key.size() > 5) return true;
    const auto sameIgnoringCase = [&](std::string_view word) {
        if (word.size() != key.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            char c = key[i];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (c != word[i]) return false;
        }
        return true;
    };
    for (const char* word : {"y", "yes", "n", "no", "true", "false", "on", "off", "null"}) {
        if (sameIgnoringCase(word)) return false;
    }
    return true;
}

bool YamlWriter::_literalFits(std::string_view text) {
    const std::size_t firstBreak = text.find('\n');
    if (firstBreak == std::string_view::npos) return false;
    // A reader takes the block's indentation from its first non-empty line, so a leading blank
    // would be mistaken for indentation.
    if (firstBreak == 0 || text.front() == ' ') return false;
    std::size_t lineStart = 0;
    std::size_t i = 0;
    // Runs up to and including text.size(), so that the last line is checked even without a line
    // feed after it.
    while (i <= text.size()) {
        if (i == text.size() || text[i] == '\n') {
            const std::string_view line = text.substr(lineStart, i - lineStart);
            if (Utf8Text::lengthWithoutTrailingWhitespace(line) != line.size()) return false;
            lineStart = i + 1;
            ++i;
            continue;
        }
        char32_t c;
        bool valid;
        const std::size_t len = Utf8Text::decodeOne(text, i, c, valid);
        if (!valid) return false;
        if (c != '\t' && !isPrintable(c)) return false;  // a carriage return among them
        i += len;
    }
    return true;
}

// The mark after "|" tells the reader what to do with final line feeds: "a\nb" gets "|-" (none),
// "a\nb\n" gets "|" (one) and "a\nb\n\n" gets "|+" (keep all). text.back() is valid because
// _literalFits refuses an empty text.
void YamlWriter::_string(std::string& out, std::string_view text, int indent) {
    if (!_literalFits(text)) {
        _quoted(out, text);
        return;
    }
    out.push_back('|');
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\n\n") {
        out.push_back('+');
    } else if (text.back() != '\n') {
        out.push_back('-');
    }
    std::string_view rest = text;
    // One final line feed is held back, because scalar() ends the last line itself.
    if (rest.back() == '\n') rest.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = rest.find('\n', start);
        const std::string_view line = rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        out.push_back('\n');
        // Empty lines get no indentation, which would leave trailing blanks in the output.
        if (!line.empty()) {
            indentBy(out, indent);
            out += line;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

void YamlWriter::_quoted(std::string& out, std::string_view text) {
    // Must live as long as `text`, which views it after a repair. From then on decodeOne meets
    // only valid UTF-8.
    std::string repaired;
    if (!Utf8Text::isValid(text)) {
        repaired = Utf8Text::toValidUtf8(text);
        text = repaired;
    }
    out.push_back('"');
    // Runs of characters that stand as they are are copied at once.
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            ++i;
            continue;
        }
        char32_t c = b;
        std::size_t len = 1;
        if (b >= 0x80) {
            bool valid;
            len = Utf8Text::decodeOne(text, i, c, valid);
            // Printable characters beyond ASCII stay in the current run and are copied as they
            // are.
            if (isPrintable(c)) {
                i += len;
                continue;
            }
        }
        // The pending run goes out before the escape, and a new one starts behind the escaped
        // character. For a, tab, b this appends "a", then "\t", and the last append after the loop
        // adds "b".
        out.append(text.data() + run, i - run);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: appendU(out, c);
        }
        i += len;
        run = i;
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}
