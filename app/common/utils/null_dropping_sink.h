#pragma once

// A JSON sink that passes one object on to another sink without its members
// whose value is null (members of nested values are passed as they are).

#include "app/common/utils/json_sink.h"

#include <string>

class NullDroppingSink : public JsonSink {
public:
    explicit NullDroppingSink(JsonSink& target) : _target(target) {}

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

private:
    // Passes on the key held back, now that its value is not null.
    void release();

    JsonSink& _target;
    int _depth = 0;
    bool _held = false;
    std::string _key;
};
