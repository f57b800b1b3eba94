/*
 * Carries a list of actions that belong to no node or edge. Equality includes the header and
 * leftover keys, and the actions' order counts.
 */
#pragma once

#include "app/protocol/vda5050/vda_action.h"
#include "app/protocol/vda5050/vda_message.h"

#include <vector>

// Topic "instantActions".
class VdaInstantActions : public VdaMessage {
public:
    VdaInstantActions() = default;
    explicit VdaInstantActions(VdaHeader h) : VdaMessage(std::move(h)) {}
    QString topic() const override { return QStringLiteral("instantActions"); }

    std::vector<VdaAction> actions;

    bool operator==(const VdaInstantActions&) const = default;
};
