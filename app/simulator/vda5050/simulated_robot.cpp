/*
 * Drives one simulated robot along its order and answers with header and state data. tick() is the
 * engine: it ends the startup phase, advances the action runs, starts or continues an edge and
 * watches the battery. receiveOrder, applyInstantAction and answerRequest change the order, the
 * pause flag and the zone requests that the following ticks act on. lastNodeSequenceId ties it
 * together: what lies above it is still ahead, and arriving at a node raises it. Changes worth
 * reporting set stateDue, while buildState reads the robot without altering it.
 */
#include "app/simulator/vda5050/simulated_robot.h"

#include "app/simulator/engine/random_source.h"
#include "app/model/simulation/vda5050_source.h"
#include "app/simulator/vda5050/fleet_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// What is published must be a number the standard allows: a value that is
// no finite number (only reachable through settings the rules refuse)
// becomes 0.
double finiteValue(double value) { return std::isfinite(value) ? value : 0.0; }
// Rounds half away from zero, so 1.23456 with 3 decimals gives 1.235. A product that overflows to
// infinity also ends as 0.
double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return finiteValue(std::round(value * scale) / scale);
}

// WAITING, INITIALIZING, RUNNING and PAUSED all count as open.
bool isOpen(const QString& status) { return status != u"FINISHED" && status != u"FAILED"; }

}  // namespace

// The robot stands on its start node from the beginning, so lastNodeId is valid before the first
// order arrives.
SimulatedRobot::SimulatedRobot(qint64 instanceNumber, const FleetLayout& fleetLayout, RandomSource& random,
                               QString serial, const Vda5050Source& settings, double initialCharge,
                               const LayoutNode& start, QString prefix)
    : instance(instanceNumber),
      serialNumber(std::move(serial)),
      topicPrefix(std::move(prefix)),
      source(settings),
      layout(fleetLayout),
      x(start.x),
      y(start.y),
      lastNodeId(start.id),
      charge(initialCharge),
      _random(random) {
    // Takes one draw from the random source, so constructing robots in another order changes the
    // values later draws give. A draw of 0.5 gives a score of 0.95.
    localizationScore = 0.9 + 0.1 * _random.real();
}

// A version 3 robot is held in STARTUP, which blockedBy reports as a reason not to drive, until a
// tick reaches startupEnd. For the other versions the end time is cleared, so that tick has no
// phase to finish.
void SimulatedRobot::startup(const DateTime& now) {
    if (source.version == VdaVersion::v3) {
        operatingMode = QStringLiteral("STARTUP");
        startupEnd = now.addMicroseconds(kStartupMicros);
    } else {
        operatingMode = QStringLiteral("AUTOMATIC");
        startupEnd.reset();
    }
    stateDue = true;
}

// Counts ids separately for each topic, starting at 0. A pending skip is used up by the robot's
// next state message alone: with 7 as the next id and 5 skipped, that state carries 12 and the
// following one 13.
VdaHeader SimulatedRobot::header(const QString& topic, const DateTime& now, bool fromRobot) {
    qint64 id = headerIds.value(topic, 0);
    if (fromRobot && topic == u"state" && skippedHeaderIds > 0) {
        id += skippedHeaderIds;
        skippedHeaderIds = 0;
    }
    headerIds.insert(topic, id + 1);
    VdaHeader h;
    h.headerId = id;
    // The skewed clock runs 10 seconds ahead. It applies just to messages the robot itself sends,
    // as does the altered serial number below.
    h.timestamp = (fromRobot && clockSkew ? now.addMicroseconds(10'000'000) : now).toUtc();
    h.version = source.version.versionString();
    h.manufacturer = source.manufacturer;
    h.serialNumber = fromRobot && wrongSerialNumber ? serialNumber + QStringLiteral("-X") : serialNumber;
    return h;
}

void SimulatedRobot::_stop() {
    // A state is requested only on the change from driving to standing; otherwise a standing robot
    // would ask for one on every tick.
    if (driving) stateDue = true;
    driving = false;
    speed = 0;
}

// The order of steps matters: startup ends and actions advance before driving, so a robot freed by
// either can move in the same tick. dt is in seconds.
void SimulatedRobot::tick(const DateTime& now, double dt) {
    // While not online nothing advances, but the end times of actions are absolute. Phases that
    // ran out meanwhile are therefore noticed on the first tick after the robot is back online.
    if (connectionState != u"ONLINE") {
        _stop();
        return;
    }
    if (startupEnd && !now.isBefore(*startupEnd)) {
        startupEnd.reset();
        operatingMode = QStringLiteral("AUTOMATIC");
        stateDue = true;
    }
    _advanceRuns(now);
    // The rate is per hour and dt in seconds: 36 per hour over 0.1 s adds 0.001.
    if (charging) charge = std::min(100.0, charge + source.chargePerHour * dt / 3600);
    if (!currentEdge) _startNextEdge();
    // Tested again because _startNextEdge may just have set the edge, which is then driven in this
    // same tick.
    if (!currentEdge) {
        _stop();
    } else {
        _drive(dt, now);
    }
    const QString battery = QStringLiteral("batteryLow");
    // The warning is added once and then left alone, since addError would replace it and make a
    // state due on each tick. Charging removes it even while the charge is still below 10.
    if (charge < 10 && !charging) {
        if (std::none_of(errors.begin(), errors.end(), [&](const VdaError& e) { return e.errorType == battery; })) {
            addError(battery, QStringLiteral("WARNING"), QStringLiteral("Battery below 10.0 %"));
        }
    } else {
        removeError(battery);
    }
}

// Moves each run by at most one status per call, so a phase that has ended takes effect one step
// per tick. It changes the runs in place and must not add or remove entries while looping.
void SimulatedRobot::_advanceRuns(const DateTime& now) {
    for (ActionRun& run : actionRuns) {
        if (paused && run.status == u"RUNNING") {
            run.status = QStringLiteral("PAUSED");
            // phaseEnd is a point in time and would pass during a pause, so the time left is kept
            // instead. A run paused with 3 s to go ends 3 s after it resumes.
            run.remainingMicros = run.phaseEnd ? std::max<qint64>(0, run.phaseEnd->microsecondsSince(now)) : 0;
            stateDue = true;
        } else if (!paused && run.status == u"PAUSED") {
            run.status = QStringLiteral("RUNNING");
            run.phaseEnd = now.addMicroseconds(run.remainingMicros.value_or(0));
            run.remainingMicros.reset();
            stateDue = true;
        } else if (run.status == u"INITIALIZING" && run.phaseEnd && !now.isBefore(*run.phaseEnd)) {
            // A maximum below the minimum gives a spread of 0, and so the minimum duration. With 2
            // and 5 seconds and a draw of 0.5 the action runs 3.5 s, rounded to whole
            // milliseconds.
            const double spread = double(std::max<qint64>(source.maxActionSec - source.minActionSec, 0));
            const double seconds = double(source.minActionSec) + _random.real() * spread;
            run.status = QStringLiteral("RUNNING");
            run.phaseEnd = now.addMicroseconds(qint64(std::llround(seconds * 1000)) * 1000);
            if (run.action.actionType == u"startCharging") charging = true;
            stateDue = true;
        } else if (run.status == u"RUNNING") {
            // Charging ends by level, not by time: it runs until the charge reaches 80, whatever
            // phaseEnd says.
            const bool done = run.action.actionType == u"startCharging" ? charge >= 80
                                                                         : run.phaseEnd && !run.phaseEnd->isAfter(now);
            if (done) _finishRun(run);
        }
    }
}

// Applies the effect of an action at its end, so a load appears or disappears when the run
// finishes and not when it starts.
void SimulatedRobot::_finishRun(ActionRun& run) {
    run.status = QStringLiteral("FINISHED");
    run.phaseEnd.reset();
    const QString& type = run.action.actionType;
    if (type == u"pick") {
        ++loadCounter;
        const QString loadId = serialNumber + QStringLiteral("-L") + QString::number(loadCounter);
        // Replaces what was carried, so the robot holds at most one load. The counter keeps load
        // ids distinct, ending in -L1, -L2 and so on.
        loads = {ordered_json{{"loadId", loadId.toStdString()}, {"loadType", "EPAL"}, {"loadPosition", "front"}}};
        run.result = QStringLiteral("picked ") + loadId;
    } else if (type == u"drop") {
        loads.clear();
    } else if (type == u"startCharging") {
        charging = false;
    }
    stateDue = true;
}

// Starts the waiting actions of one node together, whatever their blocking type. Runs that have
// already begun are left alone, so a second call for the same node restarts nothing.
void SimulatedRobot::_startNodeActions(qint64 sequenceId, const DateTime& now) {
    for (ActionRun& run : actionRuns) {
        if (run.nodeSequenceId == sequenceId && run.status == u"WAITING") {
            run.status = QStringLiteral("INITIALIZING");
            run.phaseEnd = now.addMicroseconds(kInitializingMicros);
            stateDue = true;
        }
    }
}

// The pointer refers into orderNodes and is valid only until that list changes.
const VdaNode* SimulatedRobot::_nodeAt(qint64 sequenceId) const {
    for (const VdaNode& node : orderNodes) {
        if (node.sequenceId == sequenceId) return &node;
    }
    return nullptr;
}

// Nodes and edges share one numbering: from node 4 the next edge is 5 and its end node 6. Both
// must be released and the node must have a position, otherwise the robot stays and the next tick
// tries again.
void SimulatedRobot::_startNextEdge() {
    if (blockedBy()) return;
    const VdaEdge* edge = nullptr;
    for (const VdaEdge& e : orderEdges) {
        if (e.sequenceId == lastNodeSequenceId + 1 && e.released) {
            edge = &e;
            break;
        }
    }
    const VdaNode* node = _nodeAt(lastNodeSequenceId + 2);
    if (!edge || !node || !node->released || !node->nodePosition) return;
    // Asked last because it can file a zone request, which should not happen for an edge the robot
    // could not take anyway.
    if (!_mayEnter(node->nodePosition->x, node->nodePosition->y)) return;
    // A copy, so the edge being driven survives changes to orderEdges.
    currentEdge = *edge;
    // The edge starts where the robot really is, and its length is the straight line from there to
    // the end node.
    edgeStartX = x;
    edgeStartY = y;
    edgeEndX = node->nodePosition->x;
    edgeEndY = node->nodePosition->y;
    edgeLength = std::hypot(edgeEndX - x, edgeEndY - y);
    edgeTravelled = 0;
    theta = std::atan2(edgeEndY - y, edgeEndX - x);
    stateDue = true;
}

// Decides by the end node's position, and a robot already inside the zone needs no grant. The
// first refusal files a request; later calls find it by zone and wait for GRANTED, so no second
// request for the same zone piles up.
bool SimulatedRobot::_mayEnter(double tx, double ty) {
    if (!source.usesRequests()) return true;
    const VdaZone* zone = layout.releaseZoneAt(tx, ty);
    if (!zone || zone->contains(x, y)) return true;
    for (const VdaZoneRequest& request : zoneRequests) {
        if (request.zoneId == zone->zoneId) return request.requestStatus == u"GRANTED";
    }
    ++requestCounter;
    zoneRequests.push_back(VdaZoneRequest{serialNumber + QStringLiteral("-r") + QString::number(requestCounter),
                                          QStringLiteral("ACCESS"), zone->zoneId, FleetLayout::kZoneSetId,
                                          QStringLiteral("REQUESTED")});
    stateDue = true;
    return false;
}

void SimulatedRobot::_drive(double dt, const DateTime& now) {
    // The edge and the distance travelled are kept, so the robot continues from the same spot once
    // nothing blocks it.
    if (blockedBy()) {
        _stop();
        return;
    }
    // The lowest limit wins: 1.5 for the robot, 1.0 for the edge and 0.5 for the zone give 0.5. A
    // negative or non-finite result becomes 0, so the robot never moves backwards.
    double v = source.speed;
    if (currentEdge->maximumSpeed) v = std::min(v, *currentEdge->maximumSpeed);
    if (const auto limit = layout.speedLimitAt(x, y)) v = std::min(v, *limit);
    v = std::max(finiteValue(v), 0.0);
    // Cuts off the overshoot: on an edge of 2.0 with 1.95 travelled, a step of 0.15 ends at 2.0.
    edgeTravelled = std::min(edgeLength, edgeTravelled + v * dt);
    // An edge without length counts as fully driven, which avoids dividing by 0 and lets the robot
    // arrive at once.
    const double share = edgeLength > 0 ? edgeTravelled / edgeLength : 1.0;
    x = edgeStartX + (edgeEndX - edgeStartX) * share;
    y = edgeStartY + (edgeEndY - edgeStartY) * share;
    distanceSinceLastNode += v * dt;
    charge = std::max(0.0, charge - source.batteryPerHour * dt / 3600);
    if (!driving) stateDue = true;
    driving = true;
    speed = v;
    if (edgeTravelled >= edgeLength) _arrive(now);
}

// Completes the current edge. lastNodeSequenceId must be raised before the node's actions start or
// a cancel runs, because _cancelOrder cuts the order behind that number.
void SimulatedRobot::_arrive(const DateTime& now) {
    const qint64 endSequenceId = currentEdge->sequenceId + 1;
    const VdaNode* end = _nodeAt(endSequenceId);
    x = edgeEndX;
    y = edgeEndY;
    if (end) lastNodeId = end->nodeId;
    lastNodeSequenceId = endSequenceId;
    distanceSinceLastNode = 0;
    currentEdge.reset();
    // Leaving a release zone drops its request, so entering it again needs a new grant.
    if (const VdaZone* zone = layout.releaseZoneAt(edgeStartX, edgeStartY); zone && !zone->contains(x, y)) {
        const QString left = zone->zoneId;
        std::erase_if(zoneRequests, [&](const VdaZoneRequest& r) { return r.zoneId == left; });
    }
    _startNodeActions(endSequenceId, now);
    // A cancel received on the edge takes effect here. The actions just started at this node are
    // failed with the rest, and the instant action changes from RUNNING to FINISHED.
    if (pendingCancel) {
        _cancelOrder();
        for (VdaActionState& state : instantActionStates) {
            if (state.actionId == *pendingCancel) state.actionStatus = QStringLiteral("FINISHED");
        }
        pendingCancel.reset();
    }
    stateDue = true;
}

// Takes over a new order or merges an update with the same order id; an order without nodes is
// ignored.
void SimulatedRobot::receiveOrder(const VdaOrder& order, const DateTime& now) {
    if (order.nodes.empty()) return;
    auto addRuns = [this](const VdaNode& node) {
        for (const VdaAction& action : node.actions) {
            actionRuns.push_back(ActionRun{action, node.sequenceId, QStringLiteral("WAITING"), {}, {}, {}});
        }
    };
    if (order.orderId == orderId) {
        // The update's first node is where it joins the existing order. With 4 there, what lies
        // above 4 is replaced, while node 4 stays and its actions are not added a second time.
        // Runs above it that have already begun are kept.
        const qint64 s = order.nodes.front().sequenceId;
        std::erase_if(orderNodes, [s](const VdaNode& n) { return n.sequenceId > s; });
        std::erase_if(orderEdges, [s](const VdaEdge& e) { return e.sequenceId > s; });
        std::erase_if(actionRuns, [s](const ActionRun& r) { return r.nodeSequenceId > s && r.status == u"WAITING"; });
        for (std::size_t i = 1; i < order.nodes.size(); ++i) {
            orderNodes.push_back(order.nodes[i]);
            addRuns(order.nodes[i]);
        }
        orderEdges.insert(orderEdges.end(), order.edges.begin(), order.edges.end());
    } else {
        orderId = order.orderId;
        orderNodes = order.nodes;
        orderEdges = order.edges;
        actionRuns.clear();
        for (const VdaNode& node : orderNodes) addRuns(node);
        // A new order counts the robot as standing on its first node, so that node's actions start
        // without any driving.
        lastNodeSequenceId = order.nodes.front().sequenceId;
        lastNodeId = order.nodes.front().nodeId;
        _startNodeActions(lastNodeSequenceId, now);
    }
    orderUpdateId = order.orderUpdateId;
    stateDue = true;
}

// Cuts the order after the last node reached and fails the open runs. Callers run it only when no
// edge is being driven, so the robot is not left between nodes.
void SimulatedRobot::_cancelOrder() {
    const qint64 last = lastNodeSequenceId;
    std::erase_if(orderNodes, [last](const VdaNode& n) { return n.sequenceId > last; });
    std::erase_if(orderEdges, [last](const VdaEdge& e) { return e.sequenceId > last; });
    for (ActionRun& run : actionRuns) {
        if (!isOpen(run.status)) continue;
        run.status = QStringLiteral("FAILED");
        run.result = QStringLiteral("order cancelled");
        run.phaseEnd.reset();
        run.remainingMicros.reset();
        // A failed run does not pass through _finishRun, so charging has to be switched off here.
        if (run.action.actionType == u"startCharging") charging = false;
    }
    zoneRequests.clear();
    stateDue = true;
}

// Records a result for the action in any case; an unsupported type is reported as FAILED. A pause
// only sets the flag here, and the next tick halts the robot and its running actions.
void SimulatedRobot::applyInstantAction(const VdaAction& action) {
    VdaActionState state{action.actionId, action.actionType, QStringLiteral("FINISHED"), {}, {}};
    const QString& type = action.actionType;
    if (type == u"startPause") {
        paused = true;
    } else if (type == u"stopPause") {
        paused = false;
    } else if (type == u"cancelOrder") {
        if (!currentEdge) {
            _cancelOrder();
        } else {
            // Between nodes the cancel must wait: the id is remembered and the action stays
            // RUNNING until _arrive completes it.
            pendingCancel = action.actionId;
            state.actionStatus = QStringLiteral("RUNNING");
        }
    } else {
        state.actionStatus = QStringLiteral("FAILED");
        state.result = QStringLiteral("not supported by the simulation");
    }
    // Makes room before adding by dropping the oldest entry, which keeps the list within its
    // maximum.
    if (int(instantActionStates.size()) >= kMaxInstantActionStates) instantActionStates.erase(instantActionStates.begin());
    instantActionStates.push_back(std::move(state));
    stateDue = true;
}

// A refused or revoked request is removed, so _mayEnter files a new one with a new id on its next
// try. An edge already started is not stopped by this. An unknown request id changes nothing.
void SimulatedRobot::answerRequest(const QString& requestId, const QString& grantType) {
    const bool granted = grantType == u"GRANTED";
    const bool revoked = grantType == u"REVOKED" || grantType == u"REJECTED";
    bool matched = false;
    for (VdaZoneRequest& request : zoneRequests) {
        if (request.requestId != requestId) continue;
        matched = true;
        if (granted) request.requestStatus = QStringLiteral("GRANTED");
        if (revoked) request.requestStatus = QStringLiteral("REVOKED");
    }
    if (matched) stateDue = true;
    if (revoked) std::erase_if(zoneRequests, [&](const VdaZoneRequest& r) { return r.requestId == requestId; });
}

// Keeps one error per type: a new one replaces the old and names the last node reached at this
// moment.
void SimulatedRobot::addError(const QString& type, const QString& level, const QString& description) {
    std::erase_if(errors, [&](const VdaError& e) { return e.errorType == type; });
    errors.push_back(VdaError{type, level, description, {}, {VdaReference{QStringLiteral("nodeId"), lastNodeId}}});
    stateDue = true;
}

// Makes a state due only if something was removed, which matters because tick calls this regularly
// while the battery is fine.
void SimulatedRobot::removeError(const QString& type) {
    if (std::erase_if(errors, [&](const VdaError& e) { return e.errorType == type; }) > 0) stateDue = true;
}

// Also lifts the emergency stop and the field violation, which would keep blocking the robot. If
// the battery is still low, the next online tick brings its warning back.
void SimulatedRobot::clearErrors() {
    errors.clear();
    emergencyStop = QStringLiteral("NONE");
    fieldViolation = false;
    stateDue = true;
}

// Skips add up until the next state uses them: two calls before it leave a gap of 10.
qint64 SimulatedRobot::skipHeaderIds() {
    skippedHeaderIds += 5;
    return skippedHeaderIds;
}

// ---- derived values ----

std::vector<const VdaNode*> SimulatedRobot::remainingNodes() const {
    // The pointers refer into orderNodes, so use them before the order changes.
    std::vector<const VdaNode*> out;
    for (const VdaNode& node : orderNodes) {
        if (node.sequenceId > lastNodeSequenceId) out.push_back(&node);
    }
    return out;
}

// The edge being driven is still included, since lastNodeSequenceId rises only on arrival.
std::vector<const VdaEdge*> SimulatedRobot::remainingEdges() const {
    std::vector<const VdaEdge*> out;
    for (const VdaEdge& edge : orderEdges) {
        if (edge.sequenceId > lastNodeSequenceId) out.push_back(&edge);
    }
    return out;
}

// The node last reached plus the released nodes ahead; nodes not yet released are not reserved.
QSet<QString> SimulatedRobot::reservedNodes() const {
    QSet<QString> out{lastNodeId};
    for (const VdaNode& node : orderNodes) {
        if (node.sequenceId > lastNodeSequenceId && node.released) out.insert(node.nodeId);
    }
    return out;
}

// Starts from the last node, so the result is never lower than that. At node 4 with 6 and 8
// released and 10 not, it gives 8.
qint64 SimulatedRobot::lastBaseSequenceId() const {
    qint64 last = lastNodeSequenceId;
    for (const VdaNode& node : orderNodes) {
        if (node.released) last = std::max(last, node.sequenceId);
    }
    return last;
}

// True when the robot has used up its released nodes but the order goes on. buildState reports
// this as the request for a new base.
bool SimulatedRobot::waitsForBase() const {
    return !currentEdge && lastNodeSequenceId == lastBaseSequenceId() && !remainingNodes().empty();
}

// Actions at nodes still ahead do not count, as they cannot start before the robot gets there.
bool SimulatedRobot::hasOpenActions() const {
    return std::any_of(actionRuns.begin(), actionRuns.end(), [this](const ActionRun& r) {
        return isOpen(r.status) && r.nodeSequenceId <= lastNodeSequenceId;
    });
}

bool SimulatedRobot::isIdle() const { return !currentEdge && remainingNodes().empty() && !hasOpenActions(); }

// A HARD action holds the robot from INITIALIZING on, also while paused; one still WAITING does
// not.
bool SimulatedRobot::hasHardActionRunning() const {
    return std::any_of(actionRuns.begin(), actionRuns.end(), [](const ActionRun& r) {
        return (r.status == u"INITIALIZING" || r.status == u"RUNNING" || r.status == u"PAUSED") &&
               r.action.blockingType == u"HARD";
    });
}

bool SimulatedRobot::hasFatalError() const {
    return std::any_of(errors.begin(), errors.end(),
                       [](const VdaError& e) { return e.errorLevel == u"FATAL" || e.errorLevel == u"CRITICAL"; });
}

// Gives the first reason that applies, so the order of the tests decides what is named when
// several hold. Both starting an edge and driving on it depend on this result.
std::optional<QString> SimulatedRobot::blockedBy() const {
    if (connectionState != u"ONLINE") return QStringLiteral("connection");
    if (operatingMode == u"STARTUP") return QStringLiteral("startup");
    if (paused) return QStringLiteral("paused");
    if (emergencyStop != u"NONE" || fieldViolation) return QStringLiteral("safety");
    if (hasFatalError()) return QStringLiteral("error");
    if (hasHardActionRunning()) return QStringLiteral("action");
    if (charge <= 0) return QStringLiteral("battery");
    return std::nullopt;
}

int SimulatedRobot::openRequests() const {
    return int(std::count_if(zoneRequests.begin(), zoneRequests.end(),
                             [](const VdaZoneRequest& r) { return r.requestStatus == u"REQUESTED"; }));
}

double SimulatedRobot::reportedTheta() const {
    // Rounding can push the angle past pi: 3.14159 becomes 3.1416. The clamp brings it back into
    // range.
    return std::clamp(rounded(theta, 4), -std::numbers::pi, std::numbers::pi);
}

VdaPosition SimulatedRobot::position() const {
    VdaPosition p;
    p.x = rounded(x, 3);
    p.y = rounded(y, 3);
    p.theta = reportedTheta();
    p.mapId = source.mapId;
    p.localized = true;
    p.localizationScore = rounded(localizationScore, 2);
    return p;
}

VdaVelocity SimulatedRobot::velocity() const { return VdaVelocity{rounded(speed, 3), 0.0, 0.0}; }

// Builds the message from the current values and leaves stateDue as it is, so clearing that flag
// is up to the caller.
VdaState SimulatedRobot::buildState(const VdaHeader& h, const DateTime& now) const {
    const bool v3 = source.version == VdaVersion::v3;
    VdaState s(h);
    s.orderId = orderId;
    s.orderUpdateId = orderUpdateId;
    s.lastNodeId = lastNodeId;
    s.lastNodeSequenceId = lastNodeSequenceId;
    const std::vector<const VdaNode*> ahead = remainingNodes();
    for (const VdaNode* n : ahead) s.nodeStates.push_back(VdaNodeState{n->nodeId, n->sequenceId, n->released, {}, n->nodePosition});
    for (const VdaEdge* e : remainingEdges()) s.edgeStates.push_back(VdaEdgeState{e->edgeId, e->sequenceId, e->released, {}});
    s.position = position();
    s.velocity = velocity();
    s.loads = loads;
    s.driving = driving;
    s.paused = paused;
    s.newBaseRequest = waitsForBase();
    s.distanceSinceLastNode = rounded(distanceSinceLastNode, 3);
    // Finished and failed runs stay in the report until a new order replaces them.
    for (const ActionRun& run : actionRuns) {
        s.actionStates.push_back(VdaActionState{run.action.actionId, run.action.actionType, run.status, {}, run.result});
    }
    s.instantActionStates = instantActionStates;
    const double level = std::clamp(finiteValue(charge), 0.0, 100.0);
    s.powerSupply.stateOfCharge = rounded(level, 1);
    s.powerSupply.charging = charging;
    // Voltage follows the level linearly from 24 to 28, so 50 % gives 26. The range below works
    // the same way, with 4000 at 50 %.
    s.powerSupply.batteryVoltage = rounded(24 + 4 * level / 100, 2);
    if (v3) s.powerSupply.batteryCurrent = charging ? 30.0 : driving ? -12.0 : -1.0;
    s.powerSupply.range = rounded(level / 100 * 8000, 0);
    s.operatingMode = operatingMode;
    s.errors = errors;
    s.safetyState = VdaSafetyState{emergencyStop, fieldViolation};
    s.maps = {VdaMapInfo{source.mapId, QStringLiteral("1"), QStringLiteral("ENABLED")}};
    if (v3 && zoneSetKnown) {
        s.zoneSets = {VdaZoneSetInfo{FleetLayout::kZoneSetId, source.mapId, QStringLiteral("ENABLED")}};
    }
    if (v3) s.zoneRequests = zoneRequests;
    if (v3 && !ahead.empty()) {
        VdaPlannedPath path;
        path.controlPoints.push_back(VdaPoint{rounded(x, 3), rounded(y, 3)});
        // The path runs from the robot's position through the released nodes only.
        for (const VdaNode* n : ahead) {
            if (n->released && n->nodePosition) path.controlPoints.push_back(VdaPoint{n->nodePosition->x, n->nodePosition->y});
        }
        s.plannedPath = std::move(path);
    }
    if (v3 && currentEdge) {
        const double th = reportedTheta();
        // A standing robot has no speed to estimate with, so the configured one is used. With 3
        // left to drive at 1.5 the arrival is 2000 ms from now.
        const double v = speed > 0 ? speed : source.speed;
        double ms = v > 0 ? std::round((edgeLength - edgeTravelled) / v * 1000) : 0;
        // An arrival that is no finite time, or beyond a day, is given as a day.
        if (!std::isfinite(ms) || ms > 86'400'000) ms = 86'400'000;
        VdaIntermediatePath path;
        path.polyline.push_back(VdaPathPoint{rounded(x, 3), rounded(y, 3), th, now.toUtc()});
        path.polyline.push_back(
            VdaPathPoint{finiteValue(edgeEndX), finiteValue(edgeEndY), th, now.toUtc().addMicroseconds(qint64(std::max(ms, 0.0)) * 1000)});
        s.intermediatePath = std::move(path);
    }
    return s;
}
