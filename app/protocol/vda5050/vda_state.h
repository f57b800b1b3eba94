/*
 * Holds one report of a robot as plain data: order progress, motion, power, errors, maps and
 * requests. VdaState owns its parts by value, so a copy stands alone. Plain members show a default
 * when nothing was set, while std::optional members keep unset apart from zero, false or empty
 * text. Equality runs member by member down through the nested structs, and the order of list
 * elements counts.
 */
#pragma once

#include "app/protocol/vda5050/vda_message.h"
#include "app/protocol/vda5050/vda_order.h"
#include "app/protocol/vda5050/vda_path.h"

#include <optional>
#include <vector>

// Carries no actions, unlike VdaNode; their progress is in VdaState::actionStates, found by
// actionId.
struct VdaNodeState {
    QString nodeId;
    qint64 sequenceId = 0;
    bool released = false;
    std::optional<QString> descriptor;
    std::optional<VdaNodePosition> nodePosition;

    bool operator==(const VdaNodeState&) const = default;
};

struct VdaEdgeState {
    QString edgeId;
    qint64 sequenceId = 0;
    bool released = false;
    std::optional<QString> descriptor;

    bool operator==(const VdaEdgeState&) const = default;
};

// The robot's position in a state or a visualization.
struct VdaPosition {
    double x = 0;
    double y = 0;
    // Plain here but optional in VdaNodePosition, so 0 can mean either a real heading or one that
    // was not filled in.
    double theta = 0;
    QString mapId;
    bool localized = false;
    std::optional<double> localizationScore;
    std::optional<double> deviationRange;

    bool operator==(const VdaPosition&) const = default;
};

// Each component can be missing alone, and unset does not mean standing still.
struct VdaVelocity {
    std::optional<double> vx;
    std::optional<double> vy;
    std::optional<double> omega;

    bool operator==(const VdaVelocity&) const = default;
};

// An element of "actionStates", "instantActionStates" or "zoneActionStates".
struct VdaActionState {
    QString actionId;
    std::optional<QString> actionType;
    QString actionStatus;
    std::optional<QString> descriptor;
    std::optional<QString> result;

    bool operator==(const VdaActionState&) const = default;
};

struct VdaPowerSupply {
    // Starts at 0, so a charge that was not filled in looks like an empty battery.
    double stateOfCharge = 0;
    bool charging = false;
    std::optional<double> batteryVoltage;
    std::optional<double> batteryCurrent;  // version 3 only
    std::optional<double> batteryHealth;
    std::optional<double> range;

    bool operator==(const VdaPowerSupply&) const = default;
};

struct VdaReference {
    QString referenceKey;
    QString referenceValue;

    bool operator==(const VdaReference&) const = default;
};

struct VdaError {
    QString errorType;
    QString errorLevel;
    std::optional<QString> errorDescription;
    std::optional<QString> errorHint;
    std::vector<VdaReference> errorReferences;

    bool operator==(const VdaError&) const = default;
};

struct VdaInfo {
    QString infoType;
    QString infoLevel;
    std::optional<QString> descriptor;
    std::vector<VdaReference> infoReferences;

    bool operator==(const VdaInfo&) const = default;
};

struct VdaSafetyState {
    // Starts as a definite value rather than empty text, so a default state already makes a
    // statement here.
    QString activeEmergencyStop = QStringLiteral("NONE");
    bool fieldViolation = false;

    bool operator==(const VdaSafetyState&) const = default;
};

struct VdaMapInfo {
    QString mapId;
    QString mapVersion;
    QString mapStatus;

    bool operator==(const VdaMapInfo&) const = default;
};

struct VdaZoneSetInfo {
    QString zoneSetId;
    QString mapId;
    QString zoneSetStatus;

    bool operator==(const VdaZoneSetInfo&) const = default;
};

struct VdaZoneRequest {
    QString requestId;
    QString requestType;
    QString zoneId;
    QString zoneSetId;
    QString requestStatus;

    bool operator==(const VdaZoneRequest&) const = default;
};

// Names the edge by both edgeId and sequenceId, because one edge can occur more than once in an
// order.
struct VdaEdgeRequest {
    QString requestId;
    QString requestType;
    QString edgeId;
    qint64 sequenceId = 0;
    QString requestStatus;

    bool operator==(const VdaEdgeRequest&) const = default;
};

// Topic "state".
class VdaState : public VdaMessage {
public:
    VdaState() = default;
    explicit VdaState(VdaHeader h) : VdaMessage(std::move(h)) {}
    QString topic() const override { return QStringLiteral("state"); }

    QString orderId;
    qint64 orderUpdateId = 0;
    QString lastNodeId;
    qint64 lastNodeSequenceId = 0;
    std::vector<VdaNodeState> nodeStates;
    std::vector<VdaEdgeState> edgeStates;
    std::optional<VdaPosition> position;
    std::optional<VdaVelocity> velocity;
    std::vector<ordered_json> loads;  // each a JSON object, as held
    bool driving = false;
    // Has three values: unset, false and true. Testing the optional itself only tells whether a
    // value is present, not whether the robot is paused.
    std::optional<bool> paused;
    std::optional<bool> newBaseRequest;
    std::optional<double> distanceSinceLastNode;
    std::vector<VdaActionState> actionStates;
    VdaPowerSupply powerSupply;
    QString operatingMode;
    std::vector<VdaError> errors;
    std::vector<VdaInfo> information;
    VdaSafetyState safetyState;
    std::vector<VdaMapInfo> maps;
    std::vector<VdaActionState> instantActionStates;
    std::vector<VdaActionState> zoneActionStates;
    std::vector<VdaZoneSetInfo> zoneSets;
    std::vector<VdaZoneRequest> zoneRequests;
    std::vector<VdaEdgeRequest> edgeRequests;
    std::optional<VdaPlannedPath> plannedPath;
    std::optional<VdaIntermediatePath> intermediatePath;
    std::optional<QString> zoneSetId;  // version 2 only

    // The base part is compared too, so two reports with the same content but another headerId or
    // timestamp are unequal.
    bool operator==(const VdaState&) const = default;
};
