#pragma once

#include "app/common/utils/date_time.h"
#include "app/protocol/vda5050/vda_order.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

class RandomSource;
class SimulatedFleet;
class SimulatedRobot;

// The simulated master control of one fleet: gives an idle robot, after a
// random idle time, an order to a random node (with picks and drops on the
// way) or to a free charger when its battery runs low; releases the order
// piece by piece as the robot advances; replans a route that stays taken for
// 10 s; answers zone access requests. The fleet ticks it after the robots
// and sends what it decides.
class FleetController {
public:
    static constexpr qint64 kReplanMicros = 10'000'000;
    static constexpr qint64 kRetryMicros = 2'000'000;
    static constexpr qint64 kUnansweredMicros = 15'000'000;
    static constexpr int kRandomCandidates = 30;
    static constexpr double kChargeBelow = 20;

    // The master control's picture of one robot's order.
    struct Plan {
        QString orderId;
        QStringList route;  // the robot's node first
        QString goal;
        bool charge = false;
        qint64 baseEnd = 0;
        qint64 updateId = 0;
        std::map<qint64, std::vector<VdaAction>> actions;
        std::optional<DateTime> blockedSince;
    };
    // An answer owed to a zone request.
    struct PendingResponse {
        SimulatedRobot* robot = nullptr;
        QString requestId;
        QString zoneId;
        DateTime due;
        bool queueFirst = false;
        bool queuedSent = false;
    };

    FleetController(SimulatedFleet& fleet, RandomSource& random);

    void tick(const DateTime& now);
    // Drops the robot's plan (before its order is cancelled).
    void forget(const SimulatedRobot& robot);

    const Plan* planOf(const SimulatedRobot& robot) const;
    qint64 orderCounter() const { return _orderCounter; }

    // The steps of a tick, open to the tests.
    bool _newOrder(SimulatedRobot& robot, const DateTime& now);
    std::optional<QStringList> _routeToCharger(const SimulatedRobot& robot, const QSet<QString>& reserved) const;
    std::optional<QStringList> _routeToRandomNode(const QString& from, const QSet<QString>& reserved);
    QSet<QString> _reservedByOthers(const SimulatedRobot& robot) const;
    void _addActions(Plan& plan, qint64 fromIndex, bool carrying);
    VdaOrder _buildOrder(const Plan& plan, qint64 firstIndex) const;
    void _extendBase(SimulatedRobot& robot, Plan& plan, const DateTime& now);
    void _replan(SimulatedRobot& robot, Plan& plan, const QSet<QString>& reserved, const DateTime& now);
    qint64 _idleTimeMicros();
    void _answerRequests(const DateTime& now);
    // Stores a plan and sends its first order.
    void _startPlan(SimulatedRobot& robot, Plan plan, const DateTime& now);

private:
    SimulatedFleet& _fleet;
    RandomSource& _random;
    std::unordered_map<const SimulatedRobot*, Plan> _plans;
    std::unordered_map<const SimulatedRobot*, DateTime> _idleUntil;
    std::vector<PendingResponse> _pending;  // in insertion order
    qint64 _orderCounter = 0;
    qint64 _actionCounter = 0;
};
