#pragma once

// A JSON sink that builds the tree of the values it is given.

#include "app/common/utils/json_sink.h"

#include <string>
#include <vector>

class JsonTreeSink : public JsonSink {
public:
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

    // The value built; the sink is empty afterwards.
    ordered_json take();

private:
    ordered_json& place(ordered_json value);

    ordered_json _root;
    std::vector<ordered_json*> _open;  // the containers not yet ended
    std::string _key;
};
