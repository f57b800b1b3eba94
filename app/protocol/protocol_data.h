#pragma once

#include "app/common/utils/json_qt.h"
#include "app/common/utils/payload_memo.h"

#include <QByteArray>
#include <memory>
#include <utility>
#include <variant>

// What a profile is given of a payload: the decoded JSON value, or the bytes
// when the payload is not JSON (a binary protocol decodes them itself).
//
// Bytes may come with the memo their holder keeps beside them (a received
// message's payload): a profile keeps its parse of the bytes there, so that
// one payload is decoded once however many screens, states and checkers ask.
// Bytes without a memo are decoded on every call.
class ProtocolData : public std::variant<ordered_json, QByteArray> {
public:
    using Variant = std::variant<ordered_json, QByteArray>;
    using Variant::Variant;

    ProtocolData(QByteArray bytes, std::shared_ptr<PayloadMemo> memo)
        : Variant(std::move(bytes)), _memo(std::move(memo)) {}

    const Variant& variant() const { return *this; }
    // The memo of the bytes; null for JSON and for bytes given without one.
    const std::shared_ptr<PayloadMemo>& memo() const { return _memo; }

private:
    std::shared_ptr<PayloadMemo> _memo;
};
