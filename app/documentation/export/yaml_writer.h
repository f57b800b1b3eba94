#pragma once

// YAML text of a JSON value tree, in block style. Texts are always written
// double-quoted or as literal blocks, never as plain scalars, so a YAML
// reader gives back exactly the tree that was written: a text that looks
// like a number, a boolean or null stays a text.

#include "app/common/utils/json_qt.h"
#include "app/common/utils/json_sink.h"

#include <string>
#include <string_view>
#include <vector>

class YamlWriter : public JsonSink {
public:
    // The YAML text of the root map (UTF-8): two blanks per level, every
    // line ended by one line feed, no carriage returns.
    static std::string write(const ordered_json& root);

    // As a sink: the YAML text of the values given, taken at the end.
    using JsonSink::key;
    using JsonSink::string;
    void beginObject() override;
    void key(std::string_view name) override;
    void endObject() override;
    void beginArray() override;
    void endArray() override;
    void string(std::string_view utf8) override;
    void integer(std::int64_t value) override;
    void unsignedInteger(std::uint64_t value) override;
    void real(double value) override;
    void boolean(bool value) override;
    void null() override;

    // Room for the text; a large one asks for large pages (LargeText).
    void reserve(std::size_t bytes);
    std::string take();

    // Whether a key may stand unquoted: the plain-key pattern, minus the
    // words that YAML readers take as booleans or null.
    static bool _plainKey(std::string_view key);

    static void _string(std::string& out, std::string_view text, int indent);
    // `text` between double quotes, every character that YAML does not allow
    // raw (controls, DEL, C1 controls, the YAML 1.1 line breaks U+0085,
    // U+2028, U+2029, the byte-order mark, U+FFFE and U+FFFF) escaped.
    static void _quoted(std::string& out, std::string_view text);
    // Whether `text` can be written as a literal block and read back as is.
    static bool _literalFits(std::string_view text);

private:
    // Where a value stands: the whole document, the value of a map entry
    // (on the key's line or, for a non-empty container, below it) or an
    // element of a list (after its dash).
    enum class Place { root, entry, element };
    struct Frame {
        bool map;
        Place place;
        int indent;  // of the entries or elements
        bool empty;
    };

    // Starts a value: writes what goes before it and says where it stands
    // and at which indentation its key or dash is.
    Place beginValue(int& indent);
    // Starts an entry or element of the innermost container.
    void beginItem();
    void open(bool map);
    void close(const char* emptyForm);
    // A scalar's text (`emitText` writes it at continuation indentation n).
    template <typename Emit>
    void scalar(Emit emitText);

    std::string _out;
    std::vector<Frame> _frames;
};
