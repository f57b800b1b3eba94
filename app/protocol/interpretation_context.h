#pragma once

#include "app/protocol/protocol_data.h"

#include <QString>
#include <optional>

// What a profile may ask about the traffic around the payload it interprets.
class InterpretationContext {
public:
    virtual ~InterpretationContext() = default;
    // The protocol data of the last message seen on exactly `topic`, or none.
    virtual std::optional<ProtocolData> lastData(const QString& topic) const = 0;
};

// The context that knows no message: what `interpret` uses when its caller
// has none to give.
class NoContext final : public InterpretationContext {
public:
    std::optional<ProtocolData> lastData(const QString&) const override { return std::nullopt; }

    static const NoContext& instance() {
        static const NoContext context;
        return context;
    }
};
