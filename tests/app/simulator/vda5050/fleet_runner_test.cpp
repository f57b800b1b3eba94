// A VDA 5050 device started, counted and stopped by the simulator runner.

#include "app/recorder/storage/file_not_found_error.h"
#include "app/simulator/engine/simulator_runner.h"
#include "app/simulator/vda5050/simulated_fleet.h"
#include "playback_fixtures.h"
#include "qt_print.h"

#include <gtest/gtest.h>

namespace fleet_runner_test {

using playback_test::PublisherDouble;

// The source is left at its defaults here, and the refusal test later writes through vda5050
// without a check, so it has to be set.
SimulatedDevice fleetDevice(qint64 robots) {
    SimulatedDevice d;
    d.name = QStringLiteral("Fleet");
    d.kind = DeviceKind::vda5050;
    d.instanceCount = robots;
    d.vda5050 = Vda5050Source{};
    return d;
}

// Declaration order matters: the publisher takes the clock's address and the runner takes both, so
// the clock must be built first and the runner last. Destruction then runs the other way and the
// runner goes before what it refers to.
struct Rig {
    explicit Rig(std::optional<std::int64_t> seed = 5)
        : runner(
              publisher,
              [](const RecordedSource&) -> QCoro::Task<std::unique_ptr<RecordingFile>> {
                  throw FileNotFoundError(QStringLiteral("none"));
                  // Not reached, but a co_ keyword is what makes the lambda a coroutine. Without
                  // it the exception would leave the call itself instead of being kept in the
                  // returned task.
                  co_return std::unique_ptr<RecordingFile>();
              },
              SimulatorRunner::Options{seed, std::nullopt, &clock}) {}
    // Flattens the traffic to topic and payload for comparing two runs. Quality of service, the
    // retain flag and send times are left out.
    std::vector<std::string> wire() const {
        std::vector<std::string> out;
        for (const auto& p : publisher.sent) out.push_back(p.topic.toStdString() + ' ' + p.payload.toStdString());
        return out;
    }
    TestClock clock;
    PublisherDouble publisher{&clock};
    SimulatorRunner runner;
};

TEST(FleetInTheRunner, PublishesCountsAndAnnouncesOfflineAtStop) {
    Rig rig;
    const SimulatedDevice device = fleetDevice(3);
    rig.runner.startDevice(device);
    ASSERT_TRUE(rig.runner.isDeviceRunning(device.id));
    // Three robots with the default source give 12, which is 4 a robot.
    EXPECT_EQ(rig.runner.runningRate(), 12);
    rig.clock.advance(10'000'000);
    SimulatedFleet* fleet = rig.runner.fleetOf(device.id);
    ASSERT_NE(fleet, nullptr);
    // The publisher, the fleet, the device statistics and the runner's total must agree, so a
    // message counted twice or missed on one path shows up here.
    EXPECT_EQ(qint64(rig.publisher.sent.size()), fleet->sent());
    EXPECT_EQ(rig.runner.deviceStatsOf(device.id).sent, fleet->sent());
    EXPECT_EQ(rig.runner.totalSent(), fleet->sent());
    const auto& first = rig.publisher.sent.front();
    EXPECT_EQ(first.topic, "vda5050/v3/Ombrix/SIM-1/connection");
    EXPECT_TRUE(first.retain);
    EXPECT_EQ(first.qos, MqttQos::atLeastOnce);
    ASSERT_TRUE(first.properties);
    EXPECT_EQ(first.properties->contentType, "application/json");
    EXPECT_TRUE(first.properties->payloadFormatUtf8);
    EXPECT_EQ(ordered_json::parse(first.payload.toStdString())["connectionState"], "ONLINE");

    const std::size_t before = rig.publisher.sent.size();
    rig.runner.stopDevice(device);
    EXPECT_FALSE(rig.runner.isDeviceRunning(device.id));
    // One OFFLINE message for each of the three robots and nothing else, sent inside stopDevice
    // without a tick.
    ASSERT_EQ(rig.publisher.sent.size(), before + 3);
    for (std::size_t i = before; i < before + 3; ++i) {
        EXPECT_TRUE(rig.publisher.sent[i].topic.endsWith(u"/connection"));
        EXPECT_EQ(ordered_json::parse(rig.publisher.sent[i].payload.toStdString())["connectionState"], "OFFLINE");
    }
    // Five more seconds of fake time add nothing, so stopping ended the ticks as well.
    rig.clock.advance(5'000'000);
    EXPECT_EQ(rig.publisher.sent.size(), before + 3);
    EXPECT_EQ(rig.runner.fleetOf(device.id), fleet);  // the last fleet stays for the screens
}

TEST(FleetInTheRunner, ALostConnectionStopsSilentlyAndARunnerSeedRepeats) {
    Rig rig;
    const SimulatedDevice device = fleetDevice(2);
    rig.runner.startDevice(device);
    rig.clock.advance(1'000'000);
    // With the connection gone before the stop, there is nobody to tell, so stopAll must not try
    // to publish OFFLINE.
    rig.publisher.connected = false;
    const std::size_t before = rig.publisher.sent.size();
    rig.runner.stopAll();
    EXPECT_EQ(rig.publisher.sent.size(), before);

    Rig a(11);
    Rig b(11);
    a.runner.startDevice(device);
    b.runner.startDevice(device);
    a.clock.advance(60'000'000);
    b.clock.advance(60'000'000);
    // Two empty recordings would also be equal, so the comparison below means something only with
    // real traffic.
    EXPECT_GT(a.publisher.sent.size(), 200u);
    EXPECT_EQ(a.wire(), b.wire());
}

TEST(FleetInTheRunner, ARefusedDeviceDoesNotRun) {
    Rig rig;
    SimulatedDevice device = fleetDevice(3);
    // A fixed serial number would give all three robots the same topics.
    device.vda5050->serialNumber = QStringLiteral("SAME");  // three robots need the instance number
    rig.runner.startDevice(device);
    EXPECT_FALSE(rig.runner.isDeviceRunning(device.id));
    EXPECT_TRUE(rig.publisher.sent.empty());
    // A refusal leaves no trace: no message went out and no fleet was kept.
    EXPECT_EQ(rig.runner.fleetOf(device.id), nullptr);
}

}  // namespace fleet_runner_test
