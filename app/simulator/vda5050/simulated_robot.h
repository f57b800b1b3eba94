#pragma once

#include "app/common/utils/date_time.h"
#include "app/common/utils/json_qt.h"
#include "app/protocol/vda5050/vda_header.h"
#include "app/protocol/vda5050/vda_order.h"
#include "app/protocol/vda5050/vda_state.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

class FleetLayout;
class RandomSource;
class Vda5050Source;
struct LayoutNode;

// One simulated VDA 5050 mobile robot of a fleet. It stands on a node of the
// layout, takes the master control's orders, instant actions and zone
// answers, drives the released part of its order at a constant speed, runs
// the actions of the nodes it reaches, drains and charges its battery and
// builds the headers and contents of its messages. It never publishes: the
// fleet ticks it and publishes for it. Everything runs on the event loop.
class SimulatedRobot {
public:
    // The execution of one action of an order node.
    struct ActionRun {
        VdaAction action;
        qint64 nodeSequenceId = 0;
        QString status;  // WAITING, INITIALIZING, RUNNING, PAUSED, FINISHED, FAILED
        std::optional<QString> result;
        std::optional<DateTime> phaseEnd;
        std::optional<qint64> remainingMicros;
    };

    static constexpr int kMaxInstantActionStates = 10;
    static constexpr qint64 kStartupMicros = 2'000'000;
    static constexpr qint64 kInitializingMicros = 500'000;

    SimulatedRobot(qint64 instance, const FleetLayout& layout, RandomSource& random, QString serialNumber,
                   const Vda5050Source& source, double charge, const LayoutNode& start, QString topicPrefix);

    // Version 3: "STARTUP" for 2 s from now; version 2: "AUTOMATIC".
    void startup(const DateTime& now);
    // The next header of a topic; robot messages carry the protocol faults.
    VdaHeader header(const QString& topic, const DateTime& now, bool fromRobot = true);
    void tick(const DateTime& now, double dt);
    void receiveOrder(const VdaOrder& order, const DateTime& now);
    void applyInstantAction(const VdaAction& action);
    void answerRequest(const QString& requestId, const QString& grantType);
    void addError(const QString& type, const QString& level, const QString& description);
    void removeError(const QString& type);
    void clearErrors();
    // Adds 5 to the header ids the next state skips; the new total.
    qint64 skipHeaderIds();
    VdaState buildState(const VdaHeader& header, const DateTime& now) const;

    VdaPosition position() const;
    VdaVelocity velocity() const;
    // Reported heading: 4 decimals, within [−π, π].
    double reportedTheta() const;
    std::vector<const VdaNode*> remainingNodes() const;
    std::vector<const VdaEdge*> remainingEdges() const;
    QSet<QString> reservedNodes() const;
    qint64 lastBaseSequenceId() const;
    bool waitsForBase() const;
    bool hasOpenActions() const;
    bool isIdle() const;
    bool hasHardActionRunning() const;
    bool hasFatalError() const;
    // Why the robot may not drive: connection, startup, paused, safety,
    // error, action, battery; none when it may.
    std::optional<QString> blockedBy() const;
    int openRequests() const;

    // Identity and setting.
    const qint64 instance;
    const QString serialNumber;
    const QString topicPrefix;
    const Vda5050Source& source;
    const FleetLayout& layout;
    double localizationScore = 1;

    // Connection and mode.
    QString connectionState = QStringLiteral("ONLINE");
    QString operatingMode = QStringLiteral("AUTOMATIC");
    std::optional<DateTime> startupEnd;

    // Position and motion.
    double x = 0;
    double y = 0;
    double theta = 0;
    QString lastNodeId;
    qint64 lastNodeSequenceId = 0;
    double distanceSinceLastNode = 0;
    bool driving = false;
    double speed = 0;  // the velocity, m/s
    std::optional<VdaEdge> currentEdge;
    double edgeStartX = 0;
    double edgeStartY = 0;
    double edgeEndX = 0;
    double edgeEndY = 0;
    double edgeLength = 0;
    double edgeTravelled = 0;

    // Battery.
    double charge = 0;
    bool charging = false;

    // Order and actions.
    QString orderId;
    qint64 orderUpdateId = 0;
    std::vector<VdaNode> orderNodes;
    std::vector<VdaEdge> orderEdges;
    std::vector<ActionRun> actionRuns;
    std::optional<QString> pendingCancel;
    std::vector<VdaActionState> instantActionStates;

    // Errors, safety and loads.
    std::vector<VdaError> errors;
    bool paused = false;
    QString emergencyStop = QStringLiteral("NONE");
    bool fieldViolation = false;
    std::vector<ordered_json> loads;
    qint64 loadCounter = 0;

    // Zones.
    std::vector<VdaZoneRequest> zoneRequests;
    qint64 requestCounter = 0;
    bool zoneSetKnown = false;

    // Protocol bookkeeping.
    QHash<QString, qint64> headerIds;
    qint64 skippedHeaderIds = 0;
    bool clockSkew = false;
    bool wrongSerialNumber = false;
    qint64 sent = 0;
    bool stateDue = true;
    std::optional<DateTime> lastStateTime;
    qint64 lastStateHeaderId = 0;

private:
    void _stop();
    void _advanceRuns(const DateTime& now);
    void _finishRun(ActionRun& run);
    void _startNodeActions(qint64 sequenceId, const DateTime& now);
    void _startNextEdge();
    void _drive(double dt, const DateTime& now);
    void _arrive(const DateTime& now);
    bool _mayEnter(double tx, double ty);
    void _cancelOrder();
    const VdaNode* _nodeAt(qint64 sequenceId) const;

    RandomSource& _random;
};
