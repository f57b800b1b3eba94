#pragma once

#include "app/common/utils/date_time.h"
#include "app/common/utils/json_qt.h"
#include "app/mqtt/mqtt_types.h"
#include "app/protocol/vda5050/vda5050_writer.h"
#include "app/protocol/vda5050/vda_factsheet.h"
#include "app/protocol/vda5050/vda_order.h"
#include "app/simulator/engine/random_source.h"
#include "app/model/simulation/simulated_device.h"
#include "app/simulator/vda5050/fleet_controller.h"
#include "app/simulator/vda5050/fleet_layout.h"
#include "app/simulator/vda5050/robot_fault.h"
#include "app/simulator/vda5050/simulated_robot.h"

#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class Clock;
class ClockTimer;

// A simulated VDA 5050 fleet: one robot per instance of its device on a grid
// map, driven by a simulated master control. It announces the robots, ticks
// every 100 ms, publishes each robot's state and visualization when due,
// carries the master control's orders, instant actions and zone answers over
// the broker and announces the robots offline when stopped. Messages go out
// through the publish callback as JSON of the device's version.
class SimulatedFleet {
public:
    // (topic, JSON object, QoS, retain) → whether the message went out.
    using Publish = std::function<bool(const QString&, const ordered_json&, MqttQos, bool)>;
    using StatsChanged = std::function<void()>;
    using Change = std::function<void(ordered_json&)>;

    static constexpr qint64 kTickMicros = 100'000;

    // The device must have a VDA 5050 source. The clock gives the time and
    // the tick timer; the system clock when none.
    SimulatedFleet(const SimulatedDevice& device, Publish publish, RandomSource random, StatsChanged statsChanged,
                   const Clock* clock = nullptr);
    ~SimulatedFleet();
    SimulatedFleet(const SimulatedFleet&) = delete;
    SimulatedFleet& operator=(const SimulatedFleet&) = delete;

    // Announces the robots and starts the tick.
    void start();
    // Stops the tick; with `publish` the online and hibernating robots are
    // announced "OFFLINE".
    void stop(bool publish);
    bool isRunning() const { return _timer != nullptr; }
    // Messages that went out, over all robots.
    qint64 sent() const;

    void sendOrder(SimulatedRobot& robot, const VdaOrder& order, const DateTime& now);
    void sendResponse(SimulatedRobot& robot, const QString& requestId, const QString& grantType, const DateTime& now);

    // ---- faults, on one robot of this fleet ----
    // Whether the fault can be injected into the robot now.
    bool isFaultAvailable(const SimulatedRobot& robot, RobotFault fault) const;
    // Whether a switching fault is on for the robot.
    bool isFaultActive(const SimulatedRobot& robot, RobotFault fault) const;
    // Applies the fault now and publishes what is due at once. Checks
    // neither availability nor whether the fleet runs: callers offer only
    // available faults of running fleets.
    void inject(SimulatedRobot& robot, RobotFault fault);

    // Messages per second: per robot two, plus its visualization messages.
    // 0 without a source; a negative robot count counts as 0.
    static double rateOf(const SimulatedDevice& device);

    const SimulatedDevice& device() const { return _device; }
    const Vda5050Source& source() const { return *_device.vda5050; }
    const FleetLayout& layout() const { return _layout; }
    const std::vector<std::unique_ptr<SimulatedRobot>>& robots() const { return _robots; }
    FleetController& controller() { return *_controller; }
    DateTime now() const;

    // Robots whose next order goes out with a broken sequence, and whose
    // next zone request is answered late.
    QSet<const SimulatedRobot*> brokenOrder;
    QSet<const SimulatedRobot*> unanswered;
    // The last order or update sent to each robot.
    std::unordered_map<const SimulatedRobot*, VdaOrder> lastOrders;

    struct ScheduledClear {
        SimulatedRobot* robot = nullptr;
        QString errorType;
        DateTime at;
    };
    std::vector<ScheduledClear> scheduledClears;
    qint64 instantActionCounter = 0;
    qint64 responseWithoutRequestCounter = 0;

    // The steps of a run, open to the tests.
    void _tick();
    void _publishDue(const DateTime& now);
    bool _send(SimulatedRobot& robot, const VdaMessage& message, const Change& change = {},
               MqttQos qos = MqttQos::atMostOnce, bool retain = false);
    void _sendConnection(SimulatedRobot& robot, const QString& state, const DateTime& now);
    void _changeConnection(SimulatedRobot& robot, const QString& state, const DateTime& now);
    void _sendInstantAction(SimulatedRobot& robot, const QString& actionType, const DateTime& now);
    // Sends the robot's last order again with its update id lowered by 1;
    // the robot does not receive it and it is not remembered.
    void _resendLowerUpdate(SimulatedRobot& robot, const DateTime& now);
    static void _breakSequence(ordered_json& order);
    VdaFactsheet _factsheet(SimulatedRobot& robot, const DateTime& now);
    void _randomFaults(const DateTime& now, double step);

private:
    SimulatedDevice _device;
    FleetLayout _layout;
    Vda5050Writer _writer;
    Publish _publish;
    StatsChanged _statsChanged;
    RandomSource _random;
    const Clock& _clock;
    std::vector<std::unique_ptr<SimulatedRobot>> _robots;
    std::unique_ptr<FleetController> _controller;
    std::unique_ptr<ClockTimer> _timer;
    DateTime _lastTick;
    std::unordered_map<const SimulatedRobot*, DateTime> _visualizationDue;
};
