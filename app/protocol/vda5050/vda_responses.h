/*
 * Carries a list of answers, each tied by its requestId to a request such as VdaZoneRequest or
 * VdaEdgeRequest in a state.
 */
#pragma once

#include "app/common/utils/date_time.h"
#include "app/protocol/vda5050/vda_message.h"

#include <optional>
#include <vector>

// The answer to one zone or edge request.
struct VdaResponse {
    QString requestId;
    QString grantType;
    // Unset is different from a default DateTime, which is a real moment in 1970.
    std::optional<DateTime> leaseExpiry;

    bool operator==(const VdaResponse&) const = default;
};

// Topic "responses" (version 3).
class VdaResponses : public VdaMessage {
public:
    VdaResponses() = default;
    explicit VdaResponses(VdaHeader h) : VdaMessage(std::move(h)) {}
    QString topic() const override { return QStringLiteral("responses"); }

    std::vector<VdaResponse> responses;

    bool operator==(const VdaResponses&) const = default;
};
