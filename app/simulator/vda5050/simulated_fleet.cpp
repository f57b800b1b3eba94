/*
 * Runs the robots and the master control of one simulated fleet on a shared clock and publishes
 * what both sides say. The constructor places the robots, start() announces them and starts the
 * timer, and each tick moves the robots, lets the controller react, adds random faults and then
 * publishes what is due. Messages leave through _send(), which also counts them. Orders, responses
 * and instant actions are published and also handed straight to the robot object. inject() works
 * between ticks and publishes its effect at once.
 */
#include "app/simulator/vda5050/simulated_fleet.h"

#include "app/common/utils/clock.h"
#include "app/protocol/vda5050/vda_connection.h"
#include "app/protocol/vda5050/vda_instant_actions.h"
#include "app/protocol/vda5050/vda_responses.h"
#include "app/protocol/vda5050/vda_visualization.h"
#include "app/protocol/vda5050/vda_zone_set_message.h"
#include "app/simulator/engine/placeholders.h"
#include "vlm_kit/src/service/errors.h"

#include <algorithm>
#include <cmath>

namespace {

// JSON has no notation for NaN or infinity, so such a value becomes 0.
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

}  // namespace

// The device must carry VDA 5050 settings. Without a clock of its own the fleet runs on the system
// clock.
SimulatedFleet::SimulatedFleet(const SimulatedDevice& device, Publish publish, RandomSource random,
                               StatsChanged statsChanged, const Clock* clock)
    : _device(device.copy()),
      _layout(FleetLayout::grid(device.vda5050.value())),
      _writer(device.vda5050->version),
      _publish(std::move(publish)),
      _statsChanged(std::move(statsChanged)),
      _random(random),
      _clock(clock ? *clock : Clock::system()) {
    const Vda5050Source& s = source();
    _controller = std::make_unique<FleetController>(*this, _random);
    std::vector<const LayoutNode*> starts;
    for (const LayoutNode& node : _layout.nodes()) {
        if (!node.chargingStation) starts.push_back(&node);
    }
    // The shuffle, the start charges, the controller and the random faults draw from one sequence,
    // so adding or moving a draw changes what follows it.
    _random.shuffle(starts);
    // Also keeps the remainder below from dividing by zero. A fleet without robots may have an
    // empty map.
    if (starts.empty() && _device.instanceCount > 0) throw StateError(QStringLiteral("The fleet's map has no node to start on"));
    qint64 k = 0;
    for (const qint64 n : _device.instanceNumbers()) {
        const QString serial = Placeholders::resolve(s.serialNumber, _device.name, n);
        const QString prefix = Placeholders::resolve(s.topicPrefix(), _device.name, n);
        // With more robots than nodes the starts repeat: on 5 nodes, the sixth robot shares the
        // node of the first.
        const LayoutNode& start = *starts[std::size_t(k % qint64(starts.size()))];
        // A whole number from 60 to 100: a draw of 0.26 gives 70.4 and so 70.
        const double charge = double(std::llround(_random.real() * 40 + 60));
        // Robots are held by pointer so that their addresses stay the same while the list grows;
        // the due times, last orders and fault marks refer to robots by address.
        _robots.push_back(std::make_unique<SimulatedRobot>(n, _layout, _random, serial, s, charge, start, prefix));
        ++k;
    }
}

// Sends no OFFLINE; that takes a call of stop(true) beforehand.
SimulatedFleet::~SimulatedFleet() = default;

DateTime SimulatedFleet::now() const { return DateTime::fromMicrosecondsSinceEpoch(_clock.nowMicros(), true); }

qint64 SimulatedFleet::sent() const {
    qint64 total = 0;
    for (const auto& robot : _robots) total += robot->sent;
    return total;
}

// Estimated messages per second: 10 robots with a visualization every 200 ms give 10 * (5 + 2) =
// 70. An interval below 1 ms counts as no visualization, a negative robot count as zero.
double SimulatedFleet::rateOf(const SimulatedDevice& device) {
    if (!device.vda5050) return 0;
    const qint64 ms = device.vda5050->visualizationMs;
    const double visualization = ms >= 1 ? 1000.0 / double(ms) : 0.0;
    return double(std::max<qint64>(device.instanceCount, 0)) * (visualization + 2);
}

void SimulatedFleet::start() {
    const DateTime t = now();
    // Set before the timer runs, so that the first tick measures its step from here.
    _lastTick = t;
    for (const auto& owned : _robots) {
        SimulatedRobot& robot = *owned;
        robot.startup(t);
        _sendConnection(robot, QStringLiteral("ONLINE"), t);
        if (source().factsheet) _send(robot, _factsheet(robot, t));
        if (_layout.zoneSet()) {
            // Messages from the master control's side (zone set, order, responses, instant
            // actions) pass false to header(); the robot's own messages leave the argument out.
            VdaZoneSetMessage message(robot.header(QStringLiteral("zoneSet"), t, false));
            message.zoneSet = *_layout.zoneSet();
            _send(robot, message);
            robot.zoneSetKnown = true;
        }
    }
    // Sends the first states now rather than at the first tick.
    _publishDue(t);
    _timer = _clock.timer(Qt::PreciseTimer);
    // The timer is also the context object, so the connection ends with it and no tick reaches the
    // fleet after stop() has reset it.
    QObject::connect(_timer.get(), &ClockTimer::timeout, _timer.get(), [this] { _tick(); });
    _timer->start(kTickMicros);
}

// The timer goes first, so no tick follows the OFFLINE messages. Calling it again does no harm:
// the timer is already gone and robots that are OFFLINE are passed over.
void SimulatedFleet::stop(bool publish) {
    if (_timer) {
        _timer->stop();
        _timer.reset();
    }
    if (!publish) return;
    const DateTime t = now();
    for (const auto& owned : _robots) {
        // A robot whose connection was broken keeps that as its last published state.
        if (owned->connectionState == u"ONLINE" || owned->connectionState == u"HIBERNATING") {
            _changeConnection(*owned, QStringLiteral("OFFLINE"), t);
        }
    }
}

void SimulatedFleet::_tick() {
    const DateTime t = now();
    // The real time since the last tick in seconds, so a late tick moves the robots further:
    // 250,000 µs give 0.25. A clock that went backwards gives 0 instead of a negative step.
    const double step = std::max<qint64>(0, t.microsecondsSince(_lastTick)) / 1e6;
    _lastTick = t;
    // The controller has to see the new positions, and publishing comes last so that a state holds
    // everything this tick changed.
    for (const auto& robot : _robots) robot->tick(t, step);
    _controller->tick(t);
    _randomFaults(t, step);
    _publishDue(t);
}

void SimulatedFleet::_publishDue(const DateTime& t) {
    const Vda5050Source& s = source();
    for (const auto& owned : _robots) {
        SimulatedRobot& robot = *owned;
        // A state that falls due while the robot is not online keeps its mark and goes out after
        // the reconnect.
        if (robot.connectionState != u"ONLINE") continue;
        // A state is sent when something asked for it, when there has been none yet, or when the
        // heartbeat interval has passed.
        if (robot.stateDue || !robot.lastStateTime ||
            t.microsecondsSince(*robot.lastStateTime) >= s.stateHeartbeatSec * 1'000'000) {
            const VdaHeader h = robot.header(QStringLiteral("state"), t);
            _send(robot, robot.buildState(h, t));
            robot.stateDue = false;
            robot.lastStateTime = t;
            // Kept for the visualization below, which in version 3 refers to the latest state. The
            // state must therefore come first.
            robot.lastStateHeaderId = h.headerId;
        }
        if (s.visualizationMs > 0) {
            auto due = _visualizationDue.find(&robot);
            if (due == _visualizationDue.end() || !due->second.isAfter(t)) {
                VdaVisualization v(robot.header(QStringLiteral("visualization"), t));
                v.position = robot.position();
                v.velocity = robot.velocity();
                if (s.version == VdaVersion::v3) v.referenceStateHeaderId = robot.lastStateHeaderId;
                _send(robot, v);
                // Counted from now and not from the missed due time, so a delay causes no burst:
                // due at 1.000 s, sent at 1.050 s, every 200 ms, the next is due at 1.250 s.
                _visualizationDue[&robot] = t.addMicroseconds(s.visualizationMs * 1000);
            }
        }
    }
}

// Returns false when there is no publisher or it refuses the message; such a message is not
// counted.
bool SimulatedFleet::_send(SimulatedRobot& robot, const VdaMessage& message, const Change& change, MqttQos qos,
                           bool retain) {
    ordered_json json = _writer.toJson(message);
    // Works on the encoded JSON only, so a message can be spoiled on the wire while the typed one
    // stays intact.
    if (change) change(json);
    const QString topic = robot.topicPrefix + u'/' + message.topic();
    if (!_publish || !_publish(topic, json, qos, retain)) return false;
    ++robot.sent;
    if (_statsChanged) _statsChanged();
    return true;
}

void SimulatedFleet::_sendConnection(SimulatedRobot& robot, const QString& state, const DateTime& t) {
    VdaConnection message(robot.header(QStringLiteral("connection"), t));
    message.connectionState = state;
    // Retained, so that the broker gives a client that subscribes later the robot's last
    // connection state.
    _send(robot, message, {}, MqttQos::atLeastOnce, true);
}

void SimulatedFleet::_changeConnection(SimulatedRobot& robot, const QString& state, const DateTime& t) {
    // _publishDue() reads this state: anything but ONLINE stops the robot's states and
    // visualizations.
    robot.connectionState = state;
    _sendConnection(robot, state, t);
}

void SimulatedFleet::sendOrder(SimulatedRobot& robot, const VdaOrder& order, const DateTime& t) {
    VdaOrder sent = order;
    sent.header = robot.header(QStringLiteral("order"), t, false);
    // remove() is true only if the robot was marked, and clears the mark, so one injected fault
    // spoils one order.
    if (brokenOrder.remove(&robot)) {
        _send(robot, sent, &SimulatedFleet::_breakSequence);
    } else {
        _send(robot, sent);
    }
    lastOrders.insert_or_assign(&robot, sent);
    // The robot gets the intact order even when the published one was broken, so the simulation
    // drives on.
    robot.receiveOrder(order, t);
}

void SimulatedFleet::sendResponse(SimulatedRobot& robot, const QString& requestId, const QString& grantType,
                                  const DateTime& t) {
    VdaResponses message(robot.header(QStringLiteral("responses"), t, false));
    message.responses.push_back(VdaResponse{requestId, grantType, std::nullopt});
    _send(robot, message);
    robot.answerRequest(requestId, grantType);
}

void SimulatedFleet::_sendInstantAction(SimulatedRobot& robot, const QString& actionType, const DateTime& t) {
    // Raised first, so ids run ia1, ia2 and so on across the whole fleet.
    ++instantActionCounter;
    const VdaAction action(QStringLiteral("ia") + QString::number(instantActionCounter), actionType);
    VdaInstantActions message(robot.header(QStringLiteral("instantActions"), t, false));
    message.actions.push_back(action);
    _send(robot, message);
    robot.applyInstantAction(action);
}

// In VDA 5050 nodes and edges share one sequence, nodes even and edges odd. Adding 2 turns edges 1
// and 3 between nodes 0, 2 and 4 into 3 and 5, so the first edge no longer follows node 0. An
// order without edges stays as it is.
void SimulatedFleet::_breakSequence(ordered_json& order) {
    const auto edges = order.find("edges");
    if (edges == order.end() || !edges->is_array()) return;
    for (ordered_json& edge : *edges) {
        if (!edge.is_object()) continue;
        const auto id = edge.find("sequenceId");
        // A missing or non-integer number counts as 0 and becomes 2.
        const qint64 old = id != edge.end() && id->is_number_integer() ? id->get<qint64>() : 0;
        edge["sequenceId"] = old + 2;
    }
}

VdaFactsheet SimulatedFleet::_factsheet(SimulatedRobot& robot, const DateTime& t) {
    VdaFactsheet f(robot.header(QStringLiteral("factsheet"), t));
    f.seriesName = QStringLiteral("Ombrix simulated robot");
    f.seriesDescription = QStringLiteral("Simulated by the Ombrix simulator");
    f.kinematics = QStringLiteral("DIFFERENTIAL");
    f.robotClass = QStringLiteral("CARRIER");
    f.maximumLoadMass = 1000;
    f.localizationTypes = {QStringLiteral("NATURAL")};
    f.navigationTypes = {QStringLiteral("VIRTUAL_LINE_GUIDED")};
    f.minimumSpeed = 0;
    f.maximumSpeed = finiteOrZero(source().speed);
    f.maximumAcceleration = 0.5;
    f.maximumDeceleration = 0.5;
    f.minimumHeight = 0.3;
    f.maximumHeight = 1.5;
    f.width = 0.8;
    f.length = 1.2;
    f.minimumOrderInterval = 0.5;
    f.minimumStateInterval = 0.1;
    for (const char* type : {"pick", "drop", "startCharging"}) {
        f.actions.push_back(VdaFactsheetAction{QString::fromLatin1(type), {QStringLiteral("NODE")}, true, true});
    }
    // The instant actions that inject() sends; a new one there belongs in this list too.
    for (const char* type : {"startPause", "stopPause", "cancelOrder"}) {
        f.actions.push_back(VdaFactsheetAction{QString::fromLatin1(type), {QStringLiteral("INSTANT")}, false, false});
    }
    return f;
}

void SimulatedFleet::_randomFaults(const DateTime& t, double step) {
    // Ends errors whose time is up, also on robots that are not online. After an erase the index
    // stays, because the next entry has moved into its place.
    for (std::size_t i = 0; i < scheduledClears.size();) {
        if (scheduledClears[i].at.isAfter(t)) {
            ++i;
            continue;
        }
        scheduledClears[i].robot->removeError(scheduledClears[i].errorType);
        scheduledClears.erase(scheduledClears.begin() + std::ptrdiff_t(i));
    }
    const double perHour = source().randomFaultsPerHour;
    // Written as a negation so that NaN ends here too.
    if (!(perHour > 0)) return;
    for (const auto& owned : _robots) {
        SimulatedRobot& robot = *owned;
        if (robot.connectionState != u"ONLINE") continue;
        // The hourly rate spread over the step: 36 per hour and a step of 0.1 s give a chance of
        // 0.001 per tick, which over 36,000 ticks makes about 36.
        if (!(_random.real() < perHour * step / 3600)) continue;
        const bool fatal = _random.real() < 0.3;
        const QString type = fatal ? QStringLiteral("randomFatal") : QStringLiteral("randomWarning");
        robot.addError(type, fatal ? QStringLiteral("FATAL") : QStringLiteral("WARNING"),
                       fatal ? QStringLiteral("Random fatal error of the simulation")
                             : QStringLiteral("Random warning of the simulation"));
        // From 20 to 60 seconds, since the draw gives 0 to 40.
        const qint64 seconds = 20 + qint64(_random.below(41));
        scheduledClears.push_back(ScheduledClear{&robot, type, t.addMicroseconds(seconds * 1'000'000)});
    }
}

// ---- faults ----

bool SimulatedFleet::isFaultAvailable(const SimulatedRobot& robot, RobotFault fault) const {
    // inject() does not repeat these checks, so a caller asks here first.
    const Vda5050Source& s = source();
    if (RobotFaults::v3Only(fault) && s.version != VdaVersion::v3) return false;
    const bool online = robot.connectionState == u"ONLINE";
    switch (fault) {
    case RobotFault::connectionBroken:
    case RobotFault::offline:
    case RobotFault::hibernate: return online;
    case RobotFault::reconnect: return !online;
    case RobotFault::cancelOrder: return !robot.isIdle();
    case RobotFault::lowerOrderUpdate: {
        const auto last = lastOrders.find(&robot);
        // The fault sends the last order with its update number lowered by one, which must not
        // fall below 0.
        return last != lastOrders.end() && last->second.orderUpdateId >= 1;
    }
    case RobotFault::unansweredRequest: return s.version == VdaVersion::v3 && s.zones && s.requests;
    case RobotFault::clearErrors: return !robot.errors.empty() || robot.emergencyStop != u"NONE" || robot.fieldViolation;
    default: return true;
    }
}

// Faults that are no switch are reported as off, even when their error is still present.
bool SimulatedFleet::isFaultActive(const SimulatedRobot& robot, RobotFault fault) const {
    switch (fault) {
    case RobotFault::emergencyStop: return robot.emergencyStop != u"NONE";
    case RobotFault::fieldViolation: return robot.fieldViolation;
    case RobotFault::pause: return robot.paused;
    case RobotFault::clockSkew: return robot.clockSkew;
    case RobotFault::wrongSerialNumber: return robot.wrongSerialNumber;
    default: return false;
    }
}

void SimulatedFleet::inject(SimulatedRobot& robot, RobotFault fault) {
    const DateTime t = now();
    switch (fault) {
    case RobotFault::warning:
        robot.addError(QStringLiteral("simulatedWarning"), QStringLiteral("WARNING"), QStringLiteral("Simulated warning"));
        break;
    case RobotFault::urgent:
        robot.addError(QStringLiteral("simulatedUrgent"), QStringLiteral("URGENT"), QStringLiteral("Simulated urgent error"));
        break;
    case RobotFault::critical:
        robot.addError(QStringLiteral("simulatedCritical"), QStringLiteral("CRITICAL"),
                       QStringLiteral("Simulated critical error"));
        break;
    case RobotFault::fatal:
        robot.addError(QStringLiteral("simulatedFatal"), QStringLiteral("FATAL"), QStringLiteral("Simulated fatal error"));
        break;
    case RobotFault::emergencyStop:
        robot.emergencyStop = robot.emergencyStop == u"NONE" ? QStringLiteral("MANUAL") : QStringLiteral("NONE");
        break;
    case RobotFault::fieldViolation: robot.fieldViolation = !robot.fieldViolation; break;
    case RobotFault::pause:
        // Goes through an instant action instead of setting the flag, so the pause also shows up
        // as a message.
        _sendInstantAction(robot, robot.paused ? QStringLiteral("stopPause") : QStringLiteral("startPause"), t);
        break;
    // Below FleetController::kChargeBelow, which is 20.
    case RobotFault::lowBattery: robot.charge = 5; break;
    case RobotFault::cancelOrder:
        // The plan goes first, so that the controller does not carry on with an order the robot is
        // about to drop.
        _controller->forget(robot);
        _sendInstantAction(robot, QStringLiteral("cancelOrder"), t);
        break;
    case RobotFault::clearErrors: robot.clearErrors(); break;
    case RobotFault::connectionBroken: _changeConnection(robot, QStringLiteral("CONNECTION_BROKEN"), t); break;
    case RobotFault::offline: _changeConnection(robot, QStringLiteral("OFFLINE"), t); break;
    case RobotFault::hibernate: _changeConnection(robot, QStringLiteral("HIBERNATING"), t); break;
    case RobotFault::reconnect:
        // Sets ONLINE before the publishing at the end, which would otherwise skip this robot.
        _changeConnection(robot, QStringLiteral("ONLINE"), t);
        robot.startup(t);
        break;
    case RobotFault::skipHeaderIds: robot.skipHeaderIds(); break;
    case RobotFault::clockSkew: robot.clockSkew = !robot.clockSkew; break;
    case RobotFault::wrongSerialNumber: robot.wrongSerialNumber = !robot.wrongSerialNumber; break;
    // Sends nothing yet; the next sendOrder() for this robot uses up the mark.
    case RobotFault::brokenOrder: brokenOrder.insert(&robot); break;
    case RobotFault::lowerOrderUpdate: _resendLowerUpdate(robot, t); break;
    case RobotFault::responseWithoutRequest: {
        ++responseWithoutRequestCounter;
        VdaResponses message(robot.header(QStringLiteral("responses"), t, false));
        // The first one for a robot R1 has the id R1-unknown1. Unlike in sendResponse(), the robot
        // object is not told.
        message.responses.push_back(VdaResponse{
            robot.serialNumber + QStringLiteral("-unknown") + QString::number(responseWithoutRequestCounter),
            QStringLiteral("GRANTED"), std::nullopt});
        _send(robot, message);
        break;
    }
    case RobotFault::unansweredRequest: unanswered.insert(&robot); break;
    }
    // Asks for a state right away, so the effect is visible without waiting for the next tick or
    // heartbeat.
    robot.stateDue = true;
    _publishDue(t);
}

// The lowered copy is neither stored nor handed to the robot. If the last update was 3, each call
// sends 2 until a newer order goes out.
void SimulatedFleet::_resendLowerUpdate(SimulatedRobot& robot, const DateTime& t) {
    const auto last = lastOrders.find(&robot);
    if (last == lastOrders.end() || last->second.orderUpdateId < 1) return;
    VdaOrder order = last->second;
    order.orderUpdateId -= 1;
    order.header = robot.header(QStringLiteral("order"), t, false);
    _send(robot, order);
}
