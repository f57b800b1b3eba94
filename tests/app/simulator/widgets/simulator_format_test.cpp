/*
 * Pins the formatter's texts by exact comparison, from message rates and publish intervals to
 * instance counts and generator names. The number table and the intervals are compared without
 * loading the English table, while the texts with translated words load it first.
 */
#include "app/model/simulation/simulated_device.h"
#include "app/model/simulation/simulated_topic.h"
#include "app/simulator/widgets/simulator_format.h"
#include "english_table.h"
#include "qt_print.h"

#include <gtest/gtest.h>

namespace simulator_format_test {

TEST(SimulatorFormat, RateNumber) {
    // Values from 10 up lose their decimal and those below keep one, and the choice is made before
    // rounding: 9.96 gives "10.0", but 10 gives "10". Exact 0 is "0", while 0.04 is "0.0".
    const std::vector<std::pair<double, QString>> cases{
        {10, "10"},     {9.96, "10.0"}, {0.04, "0.0"}, {0, "0"},     {1234.5, "1235"}, {2.5, "2.5"},
        {10.5, "11"},   {-0.4, "0"},    {-2.5, "-3"},  {9.94, "9.9"}, {0.05, "0.1"},
    };
    for (const auto& [rate, text] : cases) EXPECT_EQ(SimulatorFormat::rateNumber(rate), text) << rate;
    test_support::loadEnglish();
    EXPECT_EQ(SimulatorFormat::rate(2.5), "2.5 msg/s");
}

TEST(SimulatorFormat, Interval) {
    // Each bound picks its own unit, with seconds from 1000 ms on. Equal bounds collapse to one
    // value, and so do reversed ones: 2000 to 1000 shows just the minimum, "2 s".
    const std::vector<std::tuple<qint64, qint64, QString>> cases{
        {500, 500, "500 ms"},       {1500, 1500, "1.5 s"}, {1000, 2000, "1 s – 2 s"}, {750, 1500, "750 ms – 1.5 s"},
        {1250, 1250, "1.25 s"},     {2000, 1000, "2 s"},   {999, 999, "999 ms"},       {1000, 1000, "1 s"},
    };
    for (const auto& [minMs, maxMs, text] : cases)
        EXPECT_EQ(SimulatorFormat::interval(PublishInterval{minMs, maxMs}), text) << minMs << " " << maxMs;
}

TEST(SimulatorFormat, InstancesCountQosAndKinds) {
    test_support::loadEnglish();
    SimulatedDevice device;
    EXPECT_EQ(SimulatorFormat::instances(device), "1 instance");
    device.instanceCount = 3;
    // Numbering from 0 ends at 0 + 3 - 1 = 2.
    device.firstInstance = 0;
    EXPECT_EQ(SimulatorFormat::instances(device), "3 instances (0 – 2)");

    EXPECT_EQ(SimulatorFormat::count(0), "0");
    EXPECT_EQ(SimulatorFormat::count(1000), "1,000");
    EXPECT_EQ(SimulatorFormat::count(1234567), "1,234,567");

    SimulatedTopic topic;
    EXPECT_EQ(SimulatorFormat::qosAndRetain(topic), "0");
    topic.qos = MqttQos::exactlyOnce;
    topic.retain = true;
    EXPECT_EQ(SimulatorFormat::qosAndRetain(topic), "2 · retained");

    EXPECT_EQ(SimulatorFormat::generatorKey(GeneratorType::boolean), "simulator.generator.bool");
    EXPECT_EQ(SimulatorFormat::generatorName(GeneratorType::randomWalk), "Random walk");
    // Relies on template_ being the last enumerator and on values without gaps; a type added after
    // it would escape this check.
    for (int i = 0; i <= int(GeneratorType::template_); ++i) {
        const auto type = GeneratorType(i);
        EXPECT_NE(SimulatorFormat::generatorName(type), SimulatorFormat::generatorKey(type)) << i;
    }
}

}  // namespace simulator_format_test
