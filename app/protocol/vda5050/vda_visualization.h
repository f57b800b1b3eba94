/*
 * A message whose parts are all optional, so an absent part stays apart from one with default
 * values. Two messages are equal only when their VdaMessage bases and all five fields compare
 * equal, an empty field matching only an empty one.
 */
#pragma once

#include "app/protocol/vda5050/vda_message.h"
#include "app/protocol/vda5050/vda_path.h"
#include "app/protocol/vda5050/vda_state.h"

#include <optional>

// Topic "visualization".
class VdaVisualization : public VdaMessage {
public:
    VdaVisualization() = default;
    explicit VdaVisualization(VdaHeader h) : VdaMessage(std::move(h)) {}
    QString topic() const override { return QStringLiteral("visualization"); }

    std::optional<VdaPosition> position;
    std::optional<VdaVelocity> velocity;
    std::optional<qint64> referenceStateHeaderId;  // version 3 only
    std::optional<VdaPlannedPath> plannedPath;     // version 3 only
    std::optional<VdaIntermediatePath> intermediatePath;  // version 3 only

    bool operator==(const VdaVisualization&) const = default;
};
