/*
 * Forwards JSON events to a target sink, but keeps back a key at depth 1 until the first event of
 * its value arrives. A null then discards the key; any other value releases it first.
 */
#include "app/common/utils/null_dropping_sink.h"

void NullDroppingSink::release() {
    if (!_held) return;
    _held = false;
    _target.key(std::string_view(_key));
}

void NullDroppingSink::beginObject() {
    release();
    ++_depth;
    _target.beginObject();
}

void NullDroppingSink::key(std::string_view name) {
    // Depth 1 means directly inside the outermost container, so deeper keys pass straight through.
    if (_depth != 1) {
        _target.key(name);
        return;
    }
    _key.assign(name);
    _held = true;
}

void NullDroppingSink::endObject() {
    --_depth;
    _target.endObject();
}

void NullDroppingSink::beginArray() {
    release();
    ++_depth;
    _target.beginArray();
}

void NullDroppingSink::endArray() {
    --_depth;
    _target.endArray();
}

void NullDroppingSink::string(std::string_view utf8) {
    release();
    _target.string(utf8);
}

void NullDroppingSink::integer(std::int64_t value) {
    release();
    _target.integer(value);
}

void NullDroppingSink::unsignedInteger(std::uint64_t value) {
    release();
    _target.unsignedInteger(value);
}

void NullDroppingSink::real(double value) {
    release();
    _target.real(value);
}

void NullDroppingSink::boolean(bool value) {
    release();
    _target.boolean(value);
}

void NullDroppingSink::null() {
    // With no key held, this null is an array element, a nested member or the whole value.
    if (_held) {
        _held = false;  // the member is left out
        return;
    }
    _target.null();
}
