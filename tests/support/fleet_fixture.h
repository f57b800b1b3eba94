/*
 * Stands in for the sender of a simulated fleet, so a test can read what the robots publish. Each
 * publish is stored with its topic, JSON, flags and clock time and reported as successful. Tests
 * place robots, move the clock, then filter the stored messages by kind.
 */
#pragma once

// A simulated fleet on a test clock whose messages are kept in a list.

#include "app/common/utils/clock.h"
#include "app/model/simulation/simulated_device.h"
#include "app/simulator/vda5050/simulated_fleet.h"

#include <QString>
#include <memory>
#include <vector>

namespace fleet_fixture {

struct Sent {
    QString topic;
    ordered_json json;
    MqttQos qos;
    bool retain;
    qint64 atMicros;  // the clock's time when it was published

    // For a topic "a/b/R1/state" the kind is "state" and the serial is "R1".
    QString kind() const { return topic.section(u'/', -1); }
    QString serial() const { return topic.section(u'/', -2, -2); }
};

inline SimulatedDevice deviceOf(const Vda5050Source& source, qint64 robots) {
    SimulatedDevice d;
    d.name = QStringLiteral("Fleet");
    d.kind = DeviceKind::vda5050;
    d.instanceCount = robots;
    d.vda5050 = source;
    return d;
}

class FleetRun {
public:
    FleetRun(const Vda5050Source& source, qint64 robots, std::uint64_t seed = 7)
        : fleet(deviceOf(source, robots),
                [this](const QString& topic, const ordered_json& json, MqttQos qos, bool retain) {
                    sent.push_back(Sent{topic, json, qos, retain, clock.nowMicros()});
                    return true;
                },
                RandomSource(seed), [this] { ++statsCalls; }, &clock) {}

    void advanceMs(qint64 ms) {
        // Time moves in whole steps of 100 ms, so 250 ms takes three steps and ends 300 ms later.
        for (qint64 t = 0; t < ms; t += 100) clock.advance(100'000);
    }
    SimulatedRobot& robot(std::size_t i) { return *fleet.robots()[i]; }
    DateTime now() const { return fleet.now(); }
    std::vector<Sent> ofKind(const QString& kind) const {
        std::vector<Sent> out;
        for (const Sent& s : sent) {
            if (s.kind() == kind) out.push_back(s);
        }
        return out;
    }
    // Puts a robot on a node before the fleet starts.
    void place(std::size_t i, const QString& node) {
        const LayoutNode& n = fleet.layout()[node];
        robot(i).x = n.x;
        robot(i).y = n.y;
        robot(i).lastNodeId = node;
    }

    // Declared before the fleet, which points to the clock and whose callbacks write to the list
    // and counter: they must be built first and destroyed last.
    TestClock clock;
    std::vector<Sent> sent;
    int statsCalls = 0;
    SimulatedFleet fleet;
};

}  // namespace fleet_fixture
