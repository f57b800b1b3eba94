#pragma once

#include "app/common/utils/json_qt.h"
#include "app/protocol/vda5050/vda_header.h"

#include <QString>

// A VDA 5050 message of either version, held with the version 3 meaning of
// every field. The reader and the writer translate version 2 on the way.
class VdaMessage {
public:
    virtual ~VdaMessage() = default;

    // The topic word of the message's class ("order", "state", …).
    virtual QString topic() const = 0;

    VdaHeader header;
    // Top-level keys of a read message that its class does not model, as
    // decoded and in input order ("agvGeometry" and "vehicleConfig" under
    // their version 3 names). Always a JSON object; empty for a built message.
    ordered_json otherFields = ordered_json::object();

protected:
    VdaMessage() = default;
    explicit VdaMessage(VdaHeader h) : header(std::move(h)) {}
    VdaMessage(const VdaMessage&) = default;
    VdaMessage& operator=(const VdaMessage&) = default;
    VdaMessage(VdaMessage&&) = default;
    VdaMessage& operator=(VdaMessage&&) = default;

public:
    // Same header and other fields; each class compares its own fields too.
    bool operator==(const VdaMessage&) const = default;
};
