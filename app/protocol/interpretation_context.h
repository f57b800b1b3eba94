#pragma once

#include "app/protocol/protocol_data.h"

#include <QString>
#include <optional>

// What a profile may ask about the traffic around the payload it interprets.
class InterpretationContext {
public:
    virtual ~InterpretationContext() = default;
    // The protocol data of the last message seen on `topic`, or none.
    virtual std::optional<ProtocolData> lastData(const QString& topic) const = 0;
};
