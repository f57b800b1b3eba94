/*
 * Plays the fleet control for simulated robots: it gives idle ones a new order, releases more of
 * the route to moving ones, and answers zone requests. tick drives all of it, and time comes in
 * only through its argument. A robot's plan holds the whole route, while the orders sent show just
 * the released base and a short horizon beyond it. Routes and base extensions avoid nodes reserved
 * by other robots, and a base blocked for too long gets a new route.
 */
#include "app/simulator/vda5050/fleet_controller.h"

#include "app/simulator/engine/random_source.h"
#include "app/model/simulation/vda5050_source.h"
#include "app/simulator/vda5050/fleet_layout.h"
#include "app/simulator/vda5050/simulated_fleet.h"
#include "app/simulator/vda5050/simulated_robot.h"

#include <algorithm>
#include <cmath>

FleetController::FleetController(SimulatedFleet& fleet, RandomSource& random) : _fleet(fleet), _random(random) {}

// The pointer leads into _plans and must not be kept across a tick, which erases the plan once the
// robot is idle.
const FleetController::Plan* FleetController::planOf(const SimulatedRobot& robot) const {
    const auto it = _plans.find(&robot);
    return it == _plans.end() ? nullptr : &it->second;
}

void FleetController::forget(const SimulatedRobot& robot) { _plans.erase(&robot); }

void FleetController::tick(const DateTime& now) {
    for (const auto& owned : _fleet.robots()) {
        SimulatedRobot& robot = *owned;
        // A robot that is not online keeps its plan and its idle deadline and carries on from them
        // when it is back.
        if (robot.connectionState != u"ONLINE") continue;
        if (robot.isIdle()) {
            _plans.erase(&robot);
            auto idle = _idleUntil.find(&robot);
            // The first tick that finds the robot idle draws the deadline; later ticks only
            // compare with it. It is removed when it expires, so the next idle spell gets a new
            // one.
            if (idle == _idleUntil.end()) {
                idle = _idleUntil.emplace(&robot, now.addMicroseconds(_idleTimeMicros())).first;
            }
            if (!now.isBefore(idle->second)) {
                _idleUntil.erase(idle);
                if (!_newOrder(robot, now)) _idleUntil[&robot] = now.addMicroseconds(kRetryMicros);
            }
        } else if (const auto plan = _plans.find(&robot); plan != _plans.end()) {
            _extendBase(robot, plan->second, now);
        }
    }
    _answerRequests(now);
}

qint64 FleetController::_idleTimeMicros() {
    const Vda5050Source& s = _fleet.source();
    const double spread = double(std::max<qint64>(s.maxIdleSec - s.minIdleSec, 0));
    const double seconds = double(s.minIdleSec) + _random.real() * spread;
    // Rounded to whole milliseconds. With a range of 5 to 15 s and a draw of 0.25 this is 7.5 s,
    // or 7500000 microseconds. A maximum below the minimum counts as no spread.
    return qint64(std::llround(seconds * 1000)) * 1000;
}

// The robot's own reservations are left out, since they would block its own way.
QSet<QString> FleetController::_reservedByOthers(const SimulatedRobot& robot) const {
    QSet<QString> out;
    for (const auto& other : _fleet.robots()) {
        if (other.get() != &robot) out.unite(other->reservedNodes());
    }
    return out;
}

bool FleetController::_newOrder(SimulatedRobot& robot, const DateTime& now) {
    const QSet<QString> reserved = _reservedByOthers(robot);
    std::optional<QStringList> route;
    bool toCharger = false;
    if (robot.charge < kChargeBelow && !robot.charging) {
        route = _routeToCharger(robot, reserved);
        toCharger = route.has_value();
    }
    // Also the way out for a low battery when no free charger can be reached.
    if (!route) route = _routeToRandomNode(robot.lastNodeId, reserved);
    if (!route) return false;
    Plan plan;
    plan.orderId = robot.serialNumber + QStringLiteral("-o") + QString::number(++_orderCounter);
    plan.route = *route;
    plan.goal = route->back();
    plan.charge = toCharger;
    // The index of the last released node, at most two beyond the start: 2 on a route of five
    // nodes, 1 on a route of two.
    plan.baseEnd = std::min<qint64>(route->size() - 1, 2);
    _addActions(plan, 1, !robot.loads.empty());
    _startPlan(robot, std::move(plan), now);
    return true;
}

void FleetController::_startPlan(SimulatedRobot& robot, Plan plan, const DateTime& now) {
    // Stored before sending, so that planOf already finds it during sendOrder. An earlier plan of
    // the robot is replaced.
    Plan& stored = _plans[&robot] = std::move(plan);
    _fleet.sendOrder(robot, _buildOrder(stored, 0), now);
}

std::optional<QStringList> FleetController::_routeToCharger(const SimulatedRobot& robot,
                                                            const QSet<QString>& reserved) const {
    const FleetLayout& layout = _fleet.layout();
    std::optional<QStringList> best;
    for (const LayoutNode& node : layout.nodes()) {
        if (!node.chargingStation || reserved.contains(node.id)) continue;
        auto route = layout.route(robot.lastNodeId, node.id, reserved);
        // The fewest nodes win, not the shortest distance; on a tie the earlier node of the layout
        // stays. A route of one node leads nowhere and is passed over.
        if (route && route->size() >= 2 && (!best || route->size() < best->size())) best = std::move(route);
    }
    return best;
}

std::optional<QStringList> FleetController::_routeToRandomNode(const QString& from, const QSet<QString>& reserved) {
    const FleetLayout& layout = _fleet.layout();
    const Vda5050Source& s = _fleet.source();
    std::vector<QString> candidates;
    for (const LayoutNode& node : layout.nodes()) {
        if (!node.chargingStation && node.id != from && !reserved.contains(node.id)) candidates.push_back(node.id);
    }
    _random.shuffle(candidates);
    std::optional<QStringList> first;
    const std::size_t tried = std::min<std::size_t>(candidates.size(), kRandomCandidates);
    // No candidate is reserved, so one search from the start gives each
    // candidate's route as `route` would.
    const FleetLayout::RouteTree tree = layout.routeTree(from, reserved);
    for (std::size_t i = 0; i < tried; ++i) {
        auto route = tree.pathTo(candidates[i]);
        if (!route) continue;
        const qint64 n = route->size();
        // The first route with an allowed length wins, otherwise the first one found. With limits
        // of 4 to 8 and routes of 3, 10 and 5 nodes the result is the one of 5; without it, the
        // one of 3.
        if (n >= s.minOrderNodes && n <= s.maxOrderNodes) return route;
        if (!first) first = std::move(route);
    }
    return first;
}

// Fills the nodes from fromIndex to the end. A charging plan gets a single action at its last
// node. On other plans each node gets one by chance, and picks and drops alternate from the load
// at the start: an empty robot with actions at nodes 1, 3 and 4 picks, drops and picks.
void FleetController::_addActions(Plan& plan, qint64 fromIndex, bool carrying) {
    const qint64 last = plan.route.size() - 1;
    for (qint64 i = fromIndex; i <= last; ++i) {
        plan.actions.erase(i);
        if (plan.charge) {
            if (i == last) {
                plan.actions[i] = {VdaAction(QStringLiteral("a") + QString::number(++_actionCounter),
                                             QStringLiteral("startCharging"), QStringLiteral("HARD"))};
            }
            continue;
        }
        if (_random.real() < _fleet.source().actionProbability) {
            VdaAction action(QStringLiteral("a") + QString::number(++_actionCounter),
                             carrying ? QStringLiteral("drop") : QStringLiteral("pick"), QStringLiteral("HARD"));
            action.parameters = {VdaActionParameter{QStringLiteral("loadType"), ordered_json("EPAL")}};
            plan.actions[i] = {std::move(action)};
            carrying = !carrying;
        }
    }
}

// Nodes take the even sequence numbers and edges the odd ones between them, counted from the start
// of the route even in an update. With five nodes, baseEnd 2 and a horizon of 1, the order has
// nodes 0, 2, 4 and 6, of which 6 is not released, and edges 1, 3 and 5, of which 5 is not.
VdaOrder FleetController::_buildOrder(const Plan& plan, qint64 firstIndex) const {
    const FleetLayout& layout = _fleet.layout();
    const Vda5050Source& s = _fleet.source();
    const qint64 last = std::min<qint64>(plan.route.size() - 1, plan.baseEnd + std::max<qint64>(s.horizonNodes, 0));
    VdaOrder order;
    order.orderId = plan.orderId;
    order.orderUpdateId = plan.updateId;
    for (qint64 i = firstIndex; i <= last; ++i) {
        const LayoutNode& at = layout[plan.route[i]];
        VdaNode node;
        node.nodeId = at.id;
        node.sequenceId = 2 * i;
        node.released = i <= plan.baseEnd;
        node.nodePosition = VdaNodePosition{at.x, at.y, std::nullopt, s.mapId};
        // An update starts with the last node of the old base. Its actions went out when that node
        // was released and are not repeated.
        if (!(firstIndex > 0 && i == firstIndex)) {
            if (const auto it = plan.actions.find(i); it != plan.actions.end()) node.actions = it->second;
        }
        order.nodes.push_back(std::move(node));
        if (i < last) {
            VdaEdge edge;
            edge.edgeId = plan.route[i] + u'_' + plan.route[i + 1];
            edge.sequenceId = 2 * i + 1;
            edge.released = i + 1 <= plan.baseEnd;
            edge.startNodeId = plan.route[i];
            edge.endNodeId = plan.route[i + 1];
            order.edges.push_back(std::move(edge));
        }
    }
    return order;
}

void FleetController::_extendBase(SimulatedRobot& robot, Plan& plan, const DateTime& now) {
    const qint64 lastIndex = plan.route.size() - 1;
    // Waits until the robot is at most one node before the end of the base. Half a node's sequence
    // number is its route index, so with baseEnd 2 it must have reached sequence 2.
    if (plan.baseEnd >= lastIndex || robot.lastNodeSequenceId / 2 < plan.baseEnd - 1) return;
    const qint64 newEnd = std::min(plan.baseEnd + 2, lastIndex);
    const QSet<QString> reserved = _reservedByOthers(robot);
    bool taken = false;
    for (qint64 i = plan.baseEnd + 1; i <= newEnd; ++i) taken = taken || reserved.contains(plan.route[i]);
    if (taken) {
        // Keeps the time of the first blocked tick; only an extension that succeeds clears it.
        if (!plan.blockedSince) plan.blockedSince = now;
        if (now.microsecondsSince(*plan.blockedSince) >= kReplanMicros) _replan(robot, plan, reserved, now);
        return;
    }
    plan.blockedSince.reset();
    ++plan.updateId;
    const qint64 oldEnd = plan.baseEnd;
    // The order id stays and the update id has gone up. The message begins at the old end so that
    // it joins what the robot already has.
    plan.baseEnd = newEnd;
    _fleet.sendOrder(robot, _buildOrder(plan, oldEnd), now);
}

// Changes only the part behind the base, since the robot may already be driving the released
// nodes. It sends nothing itself: a later _extendBase releases the new nodes if they are free.
void FleetController::_replan(SimulatedRobot& robot, Plan& plan, const QSet<QString>& reserved, const DateTime& now) {
    const QString start = plan.route[plan.baseEnd];
    std::optional<QStringList> tail = _fleet.layout().route(start, plan.goal, reserved);
    if (!tail && !plan.charge) tail = _routeToRandomNode(start, reserved);
    // Restarted even when no way is found, so the next attempt comes a full kReplanMicros later
    // and not on the next tick.
    plan.blockedSince = now;
    if (!tail || tail->size() < 2) return;
    QStringList route = plan.route.mid(0, plan.baseEnd + 1);
    // The tail begins with the last base node, which is already there. With A B C D E, baseEnd 2
    // and the tail C F E the route becomes A B C F E.
    route.append(tail->mid(1));
    plan.route = std::move(route);
    // Later actions belong to the abandoned nodes; those up to the end of the base have been sent
    // and stay.
    plan.actions.erase(plan.actions.upper_bound(plan.baseEnd), plan.actions.end());
    _addActions(plan, plan.baseEnd + 1, !robot.loads.empty());
}

// Works in two passes: the first queues an answer for each new request, the second sends those
// that are due. The delay is drawn once per request, because one that is already queued is
// skipped.
void FleetController::_answerRequests(const DateTime& now) {
    for (const auto& owned : _fleet.robots()) {
        SimulatedRobot& robot = *owned;
        for (const VdaZoneRequest& request : robot.zoneRequests) {
            if (request.requestStatus != u"REQUESTED") continue;
            if (std::any_of(_pending.begin(), _pending.end(),
                            [&](const PendingResponse& p) { return p.requestId == request.requestId; })) {
                continue;
            }
            qint64 delay = kUnansweredMicros;
            // The mark in unanswered is used up by one request. The normal delay is 500 to 1999
            // ms.
            if (!_fleet.unanswered.remove(&robot)) delay = (500 + qint64(_random.below(1500))) * 1000;
            const bool queueFirst = _random.real() < 0.25;
            _pending.push_back(PendingResponse{&robot, request.requestId, request.zoneId, now.addMicroseconds(delay),
                                                queueFirst, false});
        }
    }
    for (std::size_t i = 0; i < _pending.size();) {
        PendingResponse& p = _pending[i];
        const bool stillAsked = std::any_of(p.robot->zoneRequests.begin(), p.robot->zoneRequests.end(),
                                            [&](const VdaZoneRequest& r) {
                                                return r.requestId == p.requestId && r.requestStatus == u"REQUESTED";
                                            });
        // The request has gone or has another status. The index stays, as the next entry moves
        // into this place.
        if (!stillAsked) {
            _pending.erase(_pending.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (now.isBefore(p.due) || p.robot->connectionState != u"ONLINE") {
            ++i;
            continue;
        }
        // A zone counts as taken while another robot holds a granted request for it.
        bool held = false;
        for (const auto& other : _fleet.robots()) {
            if (other.get() == p.robot) continue;
            for (const VdaZoneRequest& r : other->zoneRequests) {
                held = held || (r.zoneId == p.zoneId && r.requestStatus == u"GRANTED");
            }
        }
        if (!held && !p.queueFirst) {
            // Copied first, because p refers to the entry that erase removes.
            SimulatedRobot* robot = p.robot;
            const QString requestId = p.requestId;
            _pending.erase(_pending.begin() + std::ptrdiff_t(i));
            _fleet.sendResponse(*robot, requestId, QStringLiteral("GRANTED"), now);
            continue;
        }
        // QUEUED is sent once per entry. After that a zone still taken only moves the next try on
        // by 1000 to 2999 ms.
        if (!p.queuedSent) {
            p.queuedSent = true;
            SimulatedRobot* robot = p.robot;
            const QString requestId = p.requestId;
            p.queueFirst = false;
            p.due = now.addMicroseconds((1000 + qint64(_random.below(2000))) * 1000);
            _fleet.sendResponse(*robot, requestId, QStringLiteral("QUEUED"), now);
        } else {
            p.queueFirst = false;
            p.due = now.addMicroseconds((1000 + qint64(_random.below(2000))) * 1000);
        }
        ++i;
    }
}
