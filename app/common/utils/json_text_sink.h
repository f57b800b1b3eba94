#pragma once

// A JSON sink that writes JSON text: either compact, byte for byte what
// ordered_json::dump() gives for the same tree, or indented by two blanks per
// level, each member and element on a line of its own, ": " after keys, {}
// and [] when empty, no line end after the last brace (what dump(2) gives).
// Reals in their shortest round-trip form with a fraction or exponent
// ("5.0", "1e-07"); NaN and infinities as null.

#include "app/common/utils/json_sink.h"

#include <string>
#include <vector>

class JsonTextSink : public JsonSink {
public:
    enum class Layout { compact, indented };
    // Texts that are not UTF-8 (only trees read from elsewhere can hold them):
    // refused as ordered_json::dump() refuses them (nlohmann's type_error 316),
    // or written with each ill-formed sequence as U+FFFD.
    enum class InvalidUtf8 { fail, replace };

    explicit JsonTextSink(Layout layout = Layout::compact, InvalidUtf8 invalid = InvalidUtf8::fail);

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
    // The text written; the sink is empty afterwards.
    std::string take();

    // `text` as a JSON string in double quotes: ", \ and the control
    // characters escaped (\b \t \n \f \r, else \u00xx), everything else as is.
    static void appendQuoted(std::string& out, std::string_view text, InvalidUtf8 invalid);
    // A real as the JSON library writes it.
    static void appendReal(std::string& out, double value);

private:
    struct Frame {
        bool array;
        bool empty;
    };
    void beforeValue();
    void open(bool array, char brace);
    void close(char brace);
    void newLine();

    std::string _out;
    std::vector<Frame> _frames;
    Layout _layout;
    InvalidUtf8 _invalid;
};
