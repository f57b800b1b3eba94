#pragma once

// A receiver of JSON values event by event: a writer of a record's JSON form
// or of an exported document calls these in document order, and the sink
// builds a tree, writes text or writes YAML from them. One writer then serves
// every output, and large documents are written without an intermediate tree.
//
// A writer never repeats a key within one object (see `uniqueKeys`) and
// passes keys and texts as UTF-8.

#include "app/common/utils/json_qt.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class JsonSink {
public:
    virtual ~JsonSink() = default;

    virtual void beginObject() = 0;
    virtual void key(std::string_view name) = 0;
    virtual void endObject() = 0;
    virtual void beginArray() = 0;
    virtual void endArray() = 0;
    virtual void string(std::string_view utf8) = 0;
    virtual void integer(std::int64_t value) = 0;
    virtual void unsignedInteger(std::uint64_t value) = 0;
    virtual void real(double value) = 0;
    virtual void boolean(bool value) = 0;
    virtual void null() = 0;

    // Texts as QString give the UTF-8 bytes of QString::toStdString.
    void string(const QString& text) { string(utf8(text)); }
    void key(const QString& name) { key(utf8(name)); }
    void string(const char* utf8Text) { string(std::string_view(utf8Text)); }
    void key(const char* name) { key(std::string_view(name)); }

    // A whole value given as a tree.
    void tree(const ordered_json& value);

    // The UTF-8 form of `text` in a buffer of the sink's, valid until the
    // next call.
    std::string_view utf8(const QString& text);

private:
    std::unique_ptr<char[]> _buffer;  // ASCII texts
    std::size_t _capacity = 0;
    std::string _scratch;  // other texts
};

// For keys that may collide once written as UTF-8 (two QStrings with lone
// surrogates, a list with repeated names): the positions to write, in the
// order of each key's first occurrence, each paired with the position of its
// last occurrence. An object filled through operator[] in list order holds
// exactly these members.
std::vector<std::pair<std::size_t, std::size_t>> uniqueKeys(const std::vector<std::string>& keys);
