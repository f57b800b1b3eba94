/*
 * Builds devices, topics, generators and whole simulations in memory, runs the rule checks on them
 * and compares the findings as text. Small builders supply valid defaults, so a test changes just
 * the settings it is about. Most comparisons cover the complete list, which fixes the wording, the
 * number and the order of the findings together. Further tests cover the rate estimates shown for
 * a simulation's load, the topics a device resolves to, and the limits at the ends of 64-bit
 * numbers and MQTT lengths.
 */
#include "app/simulator/engine/simulation_rules.h"
#include "app/simulator/sparkplug/simulated_sparkplug_device.h"
#include "app/simulator/sparkplug/sparkplug_values.h"
#include "app/simulator/vda5050/fleet_layout.h"
#include "app/simulator/vda5050/simulated_fleet.h"

#include <QElapsedTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace simulation_rules_test {

// Keeps order and repeats, so a comparison with the result also fails when a check reports twice
// or its findings change places.
std::vector<std::string> texts(const std::vector<SimulationIssue>& issues) {
    std::vector<std::string> out;
    for (const SimulationIssue& i : issues) out.push_back(i.describe().toStdString());
    return out;
}

using Texts = std::vector<std::string>;

// The instance numbers start at 1 unless a test sets firstInstance; expectations such as ten
// instances reaching a two-digit number depend on that.
SimulatedDevice device(const QString& name, qint64 instances = 1) {
    SimulatedDevice d;
    d.name = name;
    d.instanceCount = instances;
    return d;
}

// The default interval of 1000 ms lies inside the allowed range, so a topic made from text alone
// adds no interval finding. A null generator leaves the one a SimulatedTopic starts with in place
// instead of overwriting it with null.
SimulatedTopic topic(const QString& text, qint64 minMs = 1000, qint64 maxMs = 1000, GeneratorPtr generator = nullptr) {
    SimulatedTopic t;
    t.topic = text;
    t.interval = {minMs, maxMs};
    if (generator) t.generator = std::move(generator);
    return t;
}

// The fields are an ordered list of pairs, and findings about them come out in this order.
std::shared_ptr<TemplateGenerator> templateOf(const QString& text, std::vector<std::pair<QString, GeneratorPtr>> fields) {
    auto t = std::make_shared<TemplateGenerator>();
    t->templateText = text;
    t->fields = std::move(fields);
    return t;
}

// A wave generator fits the default double type, so a metric made from a name alone raises no
// finding about its generator.
SparkplugMetricSpec metric(const QString& name, SpbDataType type = SpbDataType::double_,
                           GeneratorPtr generator = PayloadGenerator::defaultOf(GeneratorType::wave)) {
    SparkplugMetricSpec m;
    m.name = name;
    m.type = type;
    m.generator = std::move(generator);
    return m;
}

// The default source passes validation for several instances too, because its edge node id already
// contains {n}. Tests that need the missing {n} finding must overwrite that id.
SimulatedDevice sparkplugDevice(qint64 instances = 1) {
    SimulatedDevice d = device(QStringLiteral("S"), instances);
    d.kind = DeviceKind::sparkplug;
    d.sparkplug = SparkplugSource{};
    return d;
}

// The count is how many devices this one definition stands for on an edge node. The generated
// metrics are named m0, m1 and so on, which keeps them distinct within the definition.
SparkplugDeviceSpec definition(const QString& id, qint64 count, std::size_t metrics = 0) {
    SparkplugDeviceSpec s;
    s.id = id;
    s.count = count;
    for (std::size_t i = 0; i < metrics; ++i) s.metrics.push_back(metric(QStringLiteral("m%1").arg(i)));
    return s;
}

// Each instance of a fleet device is one robot, so the robot count is stored as the instance
// count.
SimulatedDevice fleet(qint64 robots) {
    SimulatedDevice d = device(QStringLiteral("F"), robots);
    d.kind = DeviceKind::vda5050;
    d.vda5050 = Vda5050Source{};
    return d;
}

TEST(SimulationRules, DeviceNamesAndInstanceCounts) {
    Simulation s;
    // Names are compared trimmed and without regard to case, so " Pump" and "pump" clash, and each
    // is quoted as it was written. A blank name gets its own finding and is not treated as a
    // duplicate.
    s.devices = {device(QStringLiteral(" Pump")), device(QStringLiteral("pump")), device(QStringLiteral("  ")), device(QStringLiteral("Z"), 0)};
    s.devices[3].topics = {topic(QStringLiteral("a")), topic(QStringLiteral("b"))};
    std::vector<const SimulatedDevice*> all;
    // These pointers refer to elements of s.devices, so the vector must not grow while they are in
    // use.
    for (const auto& d : s.devices) all.push_back(&d);
    EXPECT_EQ(texts(SimulationRules::validateSimulation(s, all)),
              (Texts{"The device name \" Pump\" is used more than once", "The device name \"pump\" is used more than once",
                     "A device has no name", "Z: the number of instances must be between 1 and 1000"}));
    // Each topic of Z reports the bad count when checked alone, while the simulation check above
    // lists it once for the device, although Z has two topics.
    EXPECT_EQ(SimulationRules::validateTopic(s.devices[3], s.devices[3].topics[0]).size(), 1u);
    EXPECT_EQ(SimulationRules::validateTopic(s.devices[3], s.devices[3].topics[1])[0].kind, SimulationIssueKind::instanceCount);
    // Without an id to leave out, a device matches its own name. Passing the id of the device
    // being edited excludes it, so keeping a name is not a duplicate.
    EXPECT_TRUE(SimulationRules::isDuplicateDeviceName(QStringLiteral("PUMP "), s));
    EXPECT_TRUE(SimulationRules::isDuplicateDeviceName(QStringLiteral("z"), s));
    EXPECT_FALSE(SimulationRules::isDuplicateDeviceName(QStringLiteral("z"), s, s.devices[3].id));
    // Both ends of the range from 1 to 1000 are allowed.
    s.devices[3].instanceCount = 1001;
    EXPECT_FALSE(SimulationRules::isValidInstanceCount(s.devices[3]));
    s.devices[3].instanceCount = 1000;
    EXPECT_TRUE(SimulationRules::isValidInstanceCount(s.devices[3]));
}

TEST(SimulationRules, Topics) {
    struct Case {
        SimulatedTopic topic;
        qint64 instances;
        Texts expected;
    };
    // Only the value of a user property is checked for its width: here key and value are both 13
    // wide, yet one finding results, and keyOnly with a 12-wide value gives none.
    SimulatedTopic userProperty = topic(QStringLiteral("a/{n}"));
    userProperty.mqtt5.userProperties.push_back({QStringLiteral("k{n:13}"), QStringLiteral("{n:13}")});
    SimulatedTopic keyOnly = topic(QStringLiteral("a/{n}"));
    keyOnly.mqtt5.userProperties.push_back({QStringLiteral("k{n:13}"), QStringLiteral("{n:12}")});
    // Several instances on a topic without {n} would all publish to the same place, hence the
    // demand from two instances on. An interval may be a single value, as 50 to 50 shows, with 50
    // ms as the lower end. The checks don't stop at the first failure: the last case breaks four
    // rules and gets four findings, but with zero instances it isn't asked for {n}.
    const std::vector<Case> cases{
        {topic(QStringLiteral("   ")), 1, {"D /    : the topic is empty"}},
        {topic(QStringLiteral("a/+/b")), 1, {"D / a/+/b: a topic must not contain + or #"}},
        {topic(QStringLiteral("plant/value")), 2, {"D / plant/value: with more than one instance the topic must contain {n}"}},
        {topic(QStringLiteral("plant/{n}/value")), 2, {}},
        {topic(QStringLiteral("plant/{n:3}/value")), 2, {}},
        {topic(QStringLiteral("p/{n:12}")), 2, {}},
        {topic(QStringLiteral("p/{n:13}")), 2, {"D / p/{n:13}: {n:width} pads to at most 12 digits"}},
        {userProperty, 2, {"D / a/{n}: {n:width} pads to at most 12 digits"}},
        {keyOnly, 2, {}},
        {topic(QStringLiteral("t"), 50, 50), 1, {}},
        {topic(QStringLiteral("t"), 49, 100), 1, {"D / t: the interval must be at least 50 ms"}},
        {topic(QStringLiteral("t"), 100, 99), 1, {"D / t: \"up to\" must not be smaller than the interval"}},
        {topic(QStringLiteral("#"), 10, 5), 0,
         {"D / #: a topic must not contain + or #", "D / #: the number of instances must be between 1 and 1000",
          "D / #: the interval must be at least 50 ms", "D / #: \"up to\" must not be smaller than the interval"}},
    };
    for (const Case& c : cases) {
        const SimulatedDevice d = device(QStringLiteral("D"), c.instances);
        EXPECT_EQ(texts(SimulationRules::validateTopic(d, c.topic)), c.expected) << c.topic.topic.toStdString();
    }
}

TEST(SimulationRules, Generators) {
    // A route needs two waypoints, so one is too few. The second generator stays in its default
    // mode, where no waypoints are required.
    auto gps = std::make_shared<GpsTrackGenerator>();
    gps->mode = GpsMode::route;
    gps->waypoints = {{1, 2}};
    auto wander = std::make_shared<GpsTrackGenerator>();
    const GeneratorPtr walk = PayloadGenerator::defaultOf(GeneratorType::randomWalk);
    // This template is used as a field inside another one. It is refused there, but its own text
    // is still checked, which is how q turns up.
    const auto nested = templateOf(QStringLiteral("{{q}}"), {});
    const auto image = std::make_shared<RandomImageGenerator>();
    struct Case {
        GeneratorPtr generator;
        Texts expected;
    };
    // A reference names the field before the dot, so {{ x.lat }} counts as x and just y is unknown
    // in the third case. In the fourth case the outer text is checked first, then its fields in
    // order: y for its kind, y for its contents, z for its kind. Problems inside an allowed field,
    // such as the short GPS route, are reported for the topic as if the generator were used
    // directly.
    const std::vector<Case> cases{
        {gps, {"D / t: a GPS route needs at least 2 waypoints"}},
        {wander, {}},
        {templateOf(QStringLiteral("{{x}} {{ x.lat }} {{y}}"), {{QStringLiteral("x"), walk}}),
         {"D / t: the template refers to the unknown field y"}},
        {templateOf(QStringLiteral("{{x}} {n:13}"), {{QStringLiteral("x"), walk}, {QStringLiteral("y"), nested}, {QStringLiteral("z"), image}}),
         {"D / t: {n:width} pads to at most 12 digits", "D / t: the template field y cannot use this generator",
          "D / t: the template refers to the unknown field q", "D / t: the template field z cannot use this generator"}},
        {templateOf(QStringLiteral("{{g}}"), {{QStringLiteral("g"), gps}}), {"D / t: a GPS route needs at least 2 waypoints"}},
        {PayloadGenerator::defaultOf(GeneratorType::template_), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(texts(SimulationRules::validateTopic(device(QStringLiteral("D")), topic(QStringLiteral("t"), 1000, 1000, c.generator))),
                  c.expected);
    }
    // References come back without repeats and in order of first appearance: {{a.x}} adds nothing
    // after {{a}}. Names can start with an underscore but not with a digit, and {{e.}} with
    // nothing behind the dot is not a reference.
    EXPECT_EQ(SimulationRules::templateReferences(QStringLiteral("{{a}}{{ b.c }}{{a.x}}{{ 1x }}{{_d}}{{e.}}")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("_d")}));
}

TEST(SimulationRules, RecordedDevices) {
    auto recorded = [](qint64 instances) {
        SimulatedDevice d = device(QStringLiteral("R"), instances);
        d.kind = DeviceKind::recorded;
        d.recorded = RecordedSource{QStringLiteral("id"), QStringLiteral("f"), QStringLiteral("Rec"), {}, InstanceStart::staggered};
        return d;
    };
    // validateDevice adds the instance count check in front of the findings about the recording;
    // validateRecorded alone leaves the count out, as the second comparison shows.
    SimulatedDevice none = recorded(0);
    none.recorded->recordingId.clear();
    EXPECT_EQ(texts(SimulationRules::validateDevice(none, Simulation{})),
              (Texts{"R: the number of instances must be between 1 and 1000", "R: no recording is chosen"}));
    EXPECT_EQ(texts(SimulationRules::validateRecorded(none)), (Texts{"R: no recording is chosen"}));

    // Three instances replaying the same topics would overlap, so a remapping has to carry {n}.
    // With no remapping at all the demand is not met.
    SimulatedDevice three = recorded(3);
    EXPECT_EQ(texts(SimulationRules::validateRecorded(three)), (Texts{"R: with more than one instance a topic remapping must contain {n}"}));
    // The target now holds a placeholder, so the missing {n} finding goes away and its width of 13
    // is reported instead. A speed of 0 stands for Max, and a random start position needs looping.
    three.recorded->playback.remaps.append(TopicRemap{QStringLiteral("a/"), QStringLiteral("b/{n:13}/")});
    three.recorded->playback.speed = 0;
    three.recorded->instanceStart = InstanceStart::randomPosition;
    EXPECT_EQ(texts(SimulationRules::validateRecorded(three)),
              (Texts{"R: {n:width} pads to at most 12 digits", "R: a recorded device cannot play at Max speed",
                     "R: instances starting at a random position need loop"}));
    three.recorded->playback.remaps[0].to = QStringLiteral("b/{n:12}/");
    three.recorded->playback.speed = 1;
    three.recorded->playback.loop = true;
    EXPECT_TRUE(SimulationRules::validateRecorded(three).empty());
    // The prefix "a/" is replaced and the rest of the topic kept. The placeholder remains
    // unresolved here, so the result is still a pattern for all instances. A device without a
    // recorded source returns the topic as given.
    EXPECT_EQ(SimulationRules::recordedTarget(three, QStringLiteral("a/x")), QStringLiteral("b/{n:12}/x"));
    EXPECT_EQ(SimulationRules::recordedTarget(device(QStringLiteral("G")), QStringLiteral("a/x")), QStringLiteral("a/x"));
}

TEST(SimulationRules, SparkplugDevices) {
    // The kind says Sparkplug but the optional source is empty, as can happen with incomplete
    // data. The check reports that one finding instead of reading the source.
    SimulatedDevice bare = device(QStringLiteral("S"));
    bare.kind = DeviceKind::sparkplug;
    EXPECT_EQ(texts(SimulationRules::validateSparkplug(bare)), (Texts{"S: the setting sparkplug is out of range"}));

    // One device that breaks nearly every rule, to pin the order: ids first, then widths, the
    // limits on counts, the scan time and finally the definitions one by one. The device total is
    // 1 + 1 + 0 + 19 = 21, one above the limit of 20. The two Pump definitions produce one finding
    // between them. The edge node id holds {n}, so its absence is not reported, even though the id
    // is invalid for its slash.
    SimulatedDevice d = sparkplugDevice(21);
    d.sparkplug->groupId = QStringLiteral(" ");
    d.sparkplug->edgeNodeId = QStringLiteral("E/{n:13}");
    d.sparkplug->primaryHostId = QStringLiteral("host/1");
    d.sparkplug->scanMs = 99;
    d.sparkplug->devices = {definition(QStringLiteral("Pump"), 1), definition(QStringLiteral("Pump"), 1), definition(QStringLiteral("+{d}"), 0),
                            definition(QStringLiteral("V"), 19)};
    EXPECT_EQ(texts(SimulationRules::validateSparkplug(d)),
              (Texts{"S: the group id must not be empty or contain /, + or #", "S: the edge node id must not be empty or contain /, + or #",
                     "S: the primary host id must not be empty or contain /, + or #", "S: {n:width} pads to at most 12 digits",
                     "S: a Sparkplug device simulates at most 20 edge nodes", "S: an edge node has at most 20 devices",
                     "S: the setting scan is out of range", "S: the device Pump is there more than once, its id must contain {d}",
                     "S: the device id must not be empty or contain /, + or #", "S: the setting device count is out of range",
                     "S: the device V is there more than once, its id must contain {d}"}));

    struct Case {
        std::vector<SparkplugDeviceSpec> specs;
        Texts expected;
    };
    // Ids are compared after {d} is filled in: P{d} with two devices includes P1, so a later
    // definition with the literal id P1 clashes, and the finding names that one. A definition of
    // several devices without {d} clashes with itself. The id may also contain {n}, under the same
    // limit of 12 digits.
    const std::vector<Case> cases{
        {{definition(QStringLiteral("Pump{d}"), 2)}, {}},
        {{definition(QStringLiteral("Pump"), 2)}, {"S: the device Pump is there more than once, its id must contain {d}"}},
        {{definition(QStringLiteral("P{d}"), 2), definition(QStringLiteral("P1"), 1)}, {"S: the device P1 is there more than once, its id must contain {d}"}},
        {{definition(QStringLiteral("D{n:12}"), 1)}, {}},
        {{definition(QStringLiteral("D{n:13}"), 1)}, {"S: {n:width} pads to at most 12 digits"}},
    };
    for (const Case& c : cases) {
        SimulatedDevice one = sparkplugDevice();
        one.sparkplug->devices = c.specs;
        EXPECT_EQ(texts(SimulationRules::validateSparkplug(one)), c.expected);
    }

    SimulatedDevice two = sparkplugDevice(2);
    two.sparkplug->edgeNodeId = QStringLiteral("Edge");
    two.sparkplug->primaryHostId = QStringLiteral("");
    EXPECT_EQ(texts(SimulationRules::validateSparkplug(two)), (Texts{"S: with more than one edge node the edge node id must contain {n}"}));
    two.sparkplug->primaryHostId = QStringLiteral(" ");
    // The edge node id still lacks {n}, but the findings about ids come first, so index 0 is the
    // host. The detail carries the field's name, which the text is built around.
    EXPECT_EQ(SimulationRules::validateSparkplug(two).at(0).detail, QStringLiteral("primary host id"));
}

TEST(SimulationRules, SparkplugMetrics) {
    SimulatedDevice d = sparkplugDevice();
    // This reference points into the optional's value, so the source must not be replaced while it
    // is in use.
    auto& s = *d.sparkplug;
    // Names are trimmed before the comparison with the reserved ones, which is why the finding
    // shows "Node Control/Rebirth" without its spaces. Unlike device names, metric names keep
    // their case: "Speed" twice is a clash, "speed" beside it is not.
    s.nodeMetrics = {metric(QStringLiteral("bdSeq")), metric(QStringLiteral(" Node Control/Rebirth ")), metric(QStringLiteral("  ")),
                     metric(QStringLiteral("Speed")), metric(QStringLiteral("Speed")), metric(QStringLiteral("speed")),
                     metric(QStringLiteral("DS"), SpbDataType::dataSet, PayloadGenerator::defaultOf(GeneratorType::randomString)),
                     metric(QStringLiteral("When"), SpbDataType::dateTime, PayloadGenerator::defaultOf(GeneratorType::counter))};
    // The last metric now breaks two rules, its generator and its deadband, and both are reported.
    s.nodeMetrics.back().deadband = -1;
    s.devices = {definition(QStringLiteral("Pump"), 1)};
    // "Speed" also exists on the edge node, but names have to be unique just within one owner, so
    // this is no clash. The GPS route has too few waypoints, and that finding leads the list
    // although its metric comes last.
    s.devices[0].metrics = {metric(QStringLiteral("Speed")), metric(QStringLiteral("Route"), SpbDataType::string, [] {
                                auto gps = std::make_shared<GpsTrackGenerator>();
                                gps->mode = GpsMode::route;
                                return gps;
                            }())};
    EXPECT_EQ(texts(SimulationRules::validateSparkplug(d)),
              (Texts{"S: a GPS route needs at least 2 waypoints", "S: the metric name \"bdSeq\" is empty or reserved",
                     "S: the metric name \"Node Control/Rebirth\" is empty or reserved", "S: the metric name \"\" is empty or reserved",
                     "S: the metric Speed is there more than once", "S: the generator of metric DS does not fit its data type",
                     "S: the generator of metric When does not fit its data type", "S: the setting deadband is out of range"}));

    SimulatedDevice many = sparkplugDevice();
    // 201 metrics is one above the limit. The limit applies to one device and to the edge node
    // separately, each with its own wording.
    many.sparkplug->devices = {definition(QStringLiteral("Big"), 1, 201)};
    EXPECT_EQ(texts(SimulationRules::validateSparkplug(many)), (Texts{"S: device Big has more than 200 metrics"}));
    many.sparkplug->devices.clear();
    // The definition serves just as a source of 201 distinct metrics for the edge node.
    many.sparkplug->nodeMetrics = definition(QStringLiteral("x"), 1, 201).metrics;
    EXPECT_EQ(texts(SimulationRules::validateSparkplug(many)), (Texts{"S: the edge node has more than 200 metrics"}));
}

TEST(SimulationRules, SparkplugChangesAndTheExpansionBound) {
    // Ten edge nodes each have 2 metrics of their own and 2 devices with 50, so 10 * (2 + 2 * 50)
    // = 1020 changes per scan. At the default of one scan per second that is 1020 a second, below
    // the limit of 2000.
    SimulatedDevice d = sparkplugDevice(10);
    d.sparkplug->nodeMetrics = definition(QStringLiteral("n"), 1, 2).metrics;
    d.sparkplug->devices = {definition(QStringLiteral("D{d}"), 2, 50)};
    EXPECT_EQ(SimulatedSparkplugDevice::changesOf(d), 1020.0);
    EXPECT_TRUE(SimulationRules::validateSparkplug(d).empty());
    // Halving the scan time doubles the rate to 2040, so a short scan alone can push an unchanged
    // device over the limit.
    d.sparkplug->scanMs = 500;
    EXPECT_EQ(SimulatedSparkplugDevice::changesOf(d), 2040.0);
    EXPECT_EQ(texts(SimulationRules::validateSparkplug(d)), (Texts{"S: more than 2000 metric changes per second"}));

    // A stored count in the billions is refused without being expanded.
    SimulatedDevice huge = sparkplugDevice();
    // Together the counts reach four billion, more than 32 bits hold. The two definitions also
    // share one id pattern, yet no repeated id is reported, just the limit on devices.
    huge.sparkplug->devices = {definition(QStringLiteral("D{d}"), 2'000'000'000), definition(QStringLiteral("D{d}"), 2'000'000'000)};
    EXPECT_EQ(texts(SimulationRules::validateSparkplug(huge)),
              (Texts{"S: an edge node has at most 20 devices"}));
}

TEST(SimulationRules, Vda5050Devices) {
    SimulatedDevice bare = device(QStringLiteral("F"));
    bare.kind = DeviceKind::vda5050;
    EXPECT_EQ(texts(SimulationRules::validateVda5050(bare)), (Texts{"F: the setting vda5050 is out of range"}));

    // The default layout has 22 free nodes, and the fleet must be smaller than that: 21 robots
    // leave one node free, 22 leave none.
    EXPECT_TRUE(SimulationRules::validateVda5050(fleet(21)).empty());
    EXPECT_EQ(texts(SimulationRules::validateVda5050(fleet(22))), (Texts{"F: the layout needs more free nodes than robots"}));

    // Most numbers sit just outside their range, such as 31 for the heartbeat or 99 for the
    // visualization, and two pairs have a minimum above the maximum. This fixes the order of the
    // findings: ids, then robot count and layout, then the single settings.
    SimulatedDevice bad = fleet(201);
    Vda5050Source& s = *bad.vda5050;
    s.interfaceName = QStringLiteral("");
    s.manufacturer = QStringLiteral("a+b");
    s.serialNumber = QStringLiteral("S/1");
    s.mapId = QStringLiteral("m#");
    s.columns = 51;
    s.rows = 0;
    s.spacing = 0;
    s.speed = -1;
    s.stateHeartbeatSec = 31;
    s.visualizationMs = 99;
    s.minOrderNodes = 5;
    s.maxOrderNodes = 4;
    s.minActionSec = -1;
    s.minIdleSec = 3;
    s.maxIdleSec = 2;
    s.actionProbability = 1.5;
    EXPECT_EQ(texts(SimulationRules::validateVda5050(bad)),
              (Texts{"F: the interface name must not be empty or contain /, + or #", "F: the manufacturer must not be empty or contain /, + or #",
                     "F: the serial number must not be empty or contain /, + or #", "F: the map id must not be empty or contain /, + or #",
                     "F: with more than one robot the serial number must contain {n}", "F: a VDA 5050 device simulates at most 200 robots",
                     "F: the layout needs more free nodes than robots", "F: the setting columns is out of range",
                     "F: the setting rows is out of range", "F: the setting spacing is out of range", "F: the setting speed is out of range",
                     "F: the setting heartbeat is out of range", "F: the setting visualization is out of range",
                     "F: the setting order nodes is out of range", "F: the setting action duration is out of range",
                     "F: the setting idle time is out of range", "F: the setting action probability is out of range"}));

    // Zero switches the visualization off and is allowed; any other value in this table has to
    // reach 100 ms.
    for (const auto& [ms, ok] : std::vector<std::pair<qint64, bool>>{{0, true}, {100, true}, {99, false}}) {
        SimulatedDevice f = fleet(1);
        f.vda5050->visualizationMs = ms;
        EXPECT_EQ(SimulationRules::validateVda5050(f).empty(), ok) << ms;
    }
    // The serial number contains a placeholder, so two robots are told apart and just its width is
    // at fault.
    SimulatedDevice wide = fleet(2);
    wide.vda5050->serialNumber = QStringLiteral("R{n:13}");
    EXPECT_EQ(texts(SimulationRules::validateVda5050(wide)), (Texts{"F: {n:width} pads to at most 12 digits"}));
}

// The kinds that only the runner records, and the prefix with a topic.
TEST(SimulationRules, RunnerKindsDescribe) {
    // A given topic is put after the device name, separated by a slash; without one the prefix is
    // the device name alone.
    auto text = [](SimulationIssueKind kind, const char* detail, const char* topic = "") {
        return SimulationIssue{kind, QStringLiteral("Dev"), QString::fromUtf8(topic), QString::fromUtf8(detail)}.describe().toStdString();
    };
    EXPECT_EQ(text(SimulationIssueKind::recordingMissing, "Night shift"), "Dev: the recording Night shift is not in the recordings folder");
    EXPECT_EQ(text(SimulationIssueKind::sparkplugNoConnections, ""),
              "Dev: Sparkplug edge nodes need connections of their own, which are not available here");
    EXPECT_EQ(text(SimulationIssueKind::sparkplugHostFailed, "refused"), "Dev: the simulated primary host could not connect: refused");
    EXPECT_EQ(text(SimulationIssueKind::startFailed, "boom", "a/{n}"), "Dev / a/{n}: could not start: boom");
    EXPECT_EQ(kSimulationIssueKindNames.name(SimulationIssueKind::startFailed), QStringLiteral("startFailed"));
}

TEST(SimulationRules, Estimates) {
    SimulatedDevice d = device(QStringLiteral("D"), 3);
    // The rate uses the middle of the interval: (200 + 800) / 2 = 500 ms makes 2 messages a
    // second, times 3 instances is 6.
    const SimulatedTopic wide = topic(QStringLiteral("t/{n}"), 200, 800);
    EXPECT_EQ(SimulationRules::topicRate(d, wide), 6.0);
    EXPECT_EQ(SimulationRules::topicRate(device(QStringLiteral("D")), topic(QStringLiteral("t"), 500, 500)), 2.0);
    // An interval of 0 counts as an unlimited rate. That holds with zero instances as well, where
    // multiplying 0 by infinity would give NaN.
    EXPECT_TRUE(std::isinf(SimulationRules::topicRate(d, topic(QStringLiteral("t"), 0, 0))));
    EXPECT_TRUE(std::isinf(SimulationRules::topicRate(device(QStringLiteral("D"), 0), topic(QStringLiteral("t"), 0, 0))));
    EXPECT_EQ(SimulationRules::estimateRate({}), 0.0);
    const SimulatedDevice two = device(QStringLiteral("E"), 2);
    const SimulatedTopic second = topic(QStringLiteral("u/{n}"));
    EXPECT_EQ(SimulationRules::estimateRate({{&two, &second}}), 2.0);
    // Unvalidated negative values count as 0 and never lower a total.
    const SimulatedDevice negative = device(QStringLiteral("N"), -5);
    // Taken at face value, the second device would add -5 and pull the total down to -3.
    EXPECT_EQ(SimulationRules::estimateRate({{&two, &second}, {&negative, &second}}), 2.0);
    // The negative minimum is raised to 0, so the middle is 500 ms and the rate 2. Without that
    // the middle would be 0 and the rate infinite.
    EXPECT_EQ(SimulationRules::topicRate(device(QStringLiteral("D")), topic(QStringLiteral("t"), -1000, 1000)), 2.0);

    // The edge node and each of its devices send one message per scan: 3 * (1 + 2) = 9 a second at
    // the default scan time.
    SimulatedDevice spb = sparkplugDevice(3);
    spb.sparkplug->devices = {definition(QStringLiteral("D{d}"), 2)};
    EXPECT_EQ(SimulatedSparkplugDevice::rateOf(spb), 9.0);
    // A negative device count adds nothing, so the rate stays at 9.
    spb.sparkplug->devices.push_back(definition(QStringLiteral("X"), -100));
    EXPECT_EQ(SimulatedSparkplugDevice::rateOf(spb), 9.0);
    // A scan time of 0 gives a rate of 0 here, unlike topicRate, which answers infinity for an
    // interval of 0.
    spb.sparkplug->scanMs = 0;
    EXPECT_EQ(SimulatedSparkplugDevice::rateOf(spb), 0.0);
    EXPECT_EQ(SimulatedSparkplugDevice::changesOf(spb), 0.0);
    // Per scan 2 * (4 + 2 * 5) = 28 metrics change, and two scans a second make 56.
    SimulatedDevice changes = sparkplugDevice(2);
    changes.sparkplug->scanMs = 500;
    changes.sparkplug->nodeMetrics = definition(QStringLiteral("n"), 1, 4).metrics;
    changes.sparkplug->devices = {definition(QStringLiteral("D{d}"), 2, 5)};
    EXPECT_EQ(SimulatedSparkplugDevice::changesOf(changes), 56.0);
    EXPECT_EQ(SimulatedSparkplugDevice::rateOf(device(QStringLiteral("G"))), 0.0);

    // Without visualization a robot accounts for 2 messages a second, so ten make 20.
    // Visualization every 100 ms adds 10 per robot: 10 * (2 + 10) = 120. The default fleet of five
    // reaches 20, which is 4 per robot.
    SimulatedDevice robots = fleet(10);
    robots.vda5050->visualizationMs = 0;
    EXPECT_EQ(SimulatedFleet::rateOf(robots), 20.0);
    robots.vda5050->visualizationMs = 100;
    EXPECT_EQ(SimulatedFleet::rateOf(robots), 120.0);
    EXPECT_EQ(SimulatedFleet::rateOf(fleet(5)), 20.0);
    robots.instanceCount = -3;
    EXPECT_EQ(SimulatedFleet::rateOf(robots), 0.0);

    // The free nodes depend on the protocol version: the same layout has one fewer under v3. Three
    // columns are too narrow for zones, and the count falls to 11.
    Vda5050Source layout;
    layout.version = VdaVersion::v2;
    EXPECT_EQ(FleetLayout::freeNodeCount(layout), 23);
    layout.version = VdaVersion::v3;
    EXPECT_EQ(FleetLayout::freeNodeCount(layout), 22);
    layout.columns = 3;
    EXPECT_FALSE(FleetLayout::hasRoomForZones(layout));
    EXPECT_EQ(FleetLayout::freeNodeCount(layout), 11);
}

TEST(SimulationRules, GeneratorFits) {
    // The order matters twice: fitting returns its results in it, and the erase further down
    // removes an entry by position.
    const std::vector<GeneratorType> kinds{GeneratorType::randomString, GeneratorType::randomNumber, GeneratorType::counter,
                                           GeneratorType::boolean,      GeneratorType::valueList,    GeneratorType::randomWalk,
                                           GeneratorType::wave,         GeneratorType::timestamp,    GeneratorType::gpsTrack,
                                           GeneratorType::randomImage,  GeneratorType::template_};
    // Each kind is tried with its default settings, so the answer is about the kind and not about
    // a particular configuration.
    auto fitting = [&](SpbDataType type) {
        std::vector<GeneratorType> out;
        for (GeneratorType k : kinds) {
            if (SparkplugValues::generatorFits(type, *PayloadGenerator::defaultOf(k))) out.push_back(k);
        }
        return out;
    };
    using G = GeneratorType;
    EXPECT_EQ(fitting(SpbDataType::uInt16), (std::vector<G>{G::randomNumber, G::counter, G::randomWalk, G::wave}));
    EXPECT_EQ(fitting(SpbDataType::boolean), (std::vector<G>{G::boolean, G::valueList}));
    EXPECT_EQ(fitting(SpbDataType::dateTime), (std::vector<G>{G::timestamp}));
    std::vector<G> allButImage = kinds;
    // Position 9 is randomImage. A kind inserted before it in the list would shift this position
    // and remove the wrong entry.
    allButImage.erase(allButImage.begin() + 9);
    EXPECT_EQ(fitting(SpbDataType::string), allButImage);
    EXPECT_EQ(fitting(SpbDataType::uuid), allButImage);
    EXPECT_TRUE(fitting(SpbDataType::bytes).empty());
}

TEST(SimulationRules, ResolvedTopics) {
    SimulatedDevice d = device(QStringLiteral("A/B"), 3);
    // Numbering starts at 9, so three instances get 9, 10 and 11. The width of 2 pads just the
    // first, and the slash in the device name becomes an underscore so that it can't open another
    // level.
    d.firstInstance = 9;
    EXPECT_EQ(SimulationRules::resolvedTopics(d, topic(QStringLiteral("x/{device}/{n:2}"))),
              (QStringList{QStringLiteral("x/A_B/09"), QStringLiteral("x/A_B/10"), QStringLiteral("x/A_B/11")}));
    d.instanceCount = 0;
    EXPECT_TRUE(SimulationRules::resolvedTopics(d, topic(QStringLiteral("x/{n}"))).isEmpty());
    // A stored count of two billion, read from a project, gives the 1000
    // topics a device can run, at once.
    Simulation stored = Simulation::fromJson(ordered_json::parse(
        R"({"devices":[{"name":"Big","instanceCount":2000000000,"topics":[{"topic":"b/{n}","generator":{"type":"bool"}}]}]})"));
    const QStringList topics = SimulationRules::resolvedTopics(stored.devices[0], stored.devices[0].topics[0]);
    ASSERT_EQ(topics.size(), 1000);
    EXPECT_EQ(topics.back(), QStringLiteral("b/1000"));
    // Limiting the topics to 1000 doesn't make the stored count acceptable; validation still
    // refuses it.
    EXPECT_EQ(texts(SimulationRules::validateDevice(stored.devices[0], stored)),
              (Texts{"Big: the number of instances must be between 1 and 1000"}));
}


// Instance numbers at the ends of 64 bits: the devices whose last number
// leaves them are refused once per device, by every check of a kind that
// runs instances; the numbers a device hands out never wrap.
TEST(SimulationRules, InstanceNumbersStayWithin64Bits) {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    struct Case {
        qint64 first;
        qint64 count;
        bool refused;
        std::vector<qint64> numbers;  // instanceNumbers()
        // Empty both when the last number would not fit and when there are no instances at all, so
        // an empty value alone doesn't mean a refusal.
        std::optional<qint64> last;
    };
    // The last number is first + count - 1. From kMax - 1, two instances end exactly at kMax and
    // pass, while three would need kMax + 1: they are refused, and the numbers handed out stop at
    // kMax. The pair of 1 and 2 with a count of kMax shows the same edge from the other side,
    // since 1 + kMax - 1 still fits and 2 + kMax - 1 does not.
    const std::vector<Case> cases{
        {kMax, 1, false, {kMax}, kMax},
        {kMax - 1, 2, false, {kMax - 1, kMax}, kMax},
        {kMax - 1, 3, true, {kMax - 1, kMax}, std::nullopt},
        {kMax, 1000, true, {kMax}, std::nullopt},
        {kMin, 3, false, {kMin, kMin + 1, kMin + 2}, kMin + 2},
        {-5, 2, false, {-5, -4}, -4},
        {kMax, 0, false, {}, std::nullopt},
        {1, kMax, false, {}, kMax},  // 1000 numbers, checked by size below
        {2, kMax, true, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SimulatedDevice d = device(QStringLiteral("D"), c.count);
        d.firstInstance = c.first;
        d.topics = {topic(QStringLiteral("t/{n}"))};
        Simulation s;
        s.devices = {d};
        const std::vector<SimulationIssue> found = SimulationRules::validateDevice(d, s);
        // Counts just this kind, because counts of 0 and kMax also raise the finding about the
        // allowed number of instances.
        const auto refusals = std::count_if(found.begin(), found.end(),
                                            [](const SimulationIssue& i) { return i.kind == SimulationIssueKind::instanceNumberTooLarge; });
        EXPECT_EQ(refusals, c.refused ? 1 : 0) << c.first << " " << c.count;
        // The check of a single topic reports the overflow too, again once.
        const auto inTopic = SimulationRules::validateTopic(d, d.topics[0]);
        EXPECT_EQ(std::count_if(inTopic.begin(), inTopic.end(), [](const SimulationIssue& i) { return i.kind == SimulationIssueKind::instanceNumberTooLarge; }),
                  c.refused ? 1 : 0);
        // The table can't reasonably list 1000 numbers, so size and last value stand in for them:
        // the list begins at first and is cut at 1000 entries.
        if (c.count == kMax) {
            EXPECT_EQ(d.instanceNumbers().size(), 1000u);
            EXPECT_EQ(d.instanceNumbers().back(), c.first + 999);
        } else {
            EXPECT_EQ(d.instanceNumbers(), c.numbers) << c.first << " " << c.count;
        }
        EXPECT_EQ(d.lastInstance(), c.last) << c.first << " " << c.count;
        // One topic per number handed out, including the cases where the numbers were cut short.
        const QStringList topics = SimulationRules::resolvedTopics(d, d.topics[0]);
        EXPECT_EQ(topics.size(), qsizetype(d.instanceNumbers().size()));
    }
    SimulatedDevice wrapping = device(QStringLiteral("D"), 3);
    wrapping.firstInstance = kMax - 1;
    EXPECT_EQ(texts(SimulationRules::validateDevice(wrapping, Simulation{})),
              (Texts{"D: the instance numbers must not go past 9223372036854775807"}));
    // Every kind of device refuses them.
    SimulatedDevice recorded = wrapping;
    recorded.kind = DeviceKind::recorded;
    recorded.recorded = RecordedSource{};
    recorded.recorded->recordingId = QStringLiteral("r");
    recorded.recorded->playback.remaps.push_back(TopicRemap{QStringLiteral("a"), QStringLiteral("b/{n}")});
    recorded.recorded->playback.loop = true;
    SimulatedDevice spb = sparkplugDevice(3);
    spb.firstInstance = kMax - 1;
    spb.sparkplug->edgeNodeId = QStringLiteral("E{n}");
    SimulatedDevice vda = fleet(3);
    vda.firstInstance = kMax - 1;
    // The validators are called directly here, which shows that each of these kinds checks the
    // numbers itself and doesn't rely on validateDevice. Other findings may be present, so the
    // test looks for this kind alone.
    for (const auto& [name, findings] : std::vector<std::pair<const char*, std::vector<SimulationIssue>>>{
             {"recorded", SimulationRules::validateRecorded(recorded)},
             {"sparkplug", SimulationRules::validateSparkplug(spb)},
             {"vda5050", SimulationRules::validateVda5050(vda)}}) {
        EXPECT_TRUE(std::any_of(findings.begin(), findings.end(),
                                [](const SimulationIssue& i) { return i.kind == SimulationIssueKind::instanceNumberTooLarge; }))
            << name;
    }
}

// What the engine cannot honour: intervals past a day, topics past MQTT's
// 65,535 bytes (for any instance), templates past 256 KiB (also inside a
// Sparkplug B metric), simulations of more than 1000 devices.
TEST(SimulationRules, BoundsOfWhatTheEngineHonours) {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    struct Case {
        const char* name;
        SimulatedTopic topic;
        qint64 instances;
        // Parts of the expected texts, not whole ones: the full text repeats the topic, which can
        // be 65,535 characters long.
        Texts expected;
    };
    const QString longTopic(65'535, u'a');
    // A day is 24 * 60 * 60 * 1000 = 86,400,000 ms. Topic length is counted in UTF-8 bytes after
    // the placeholders are filled in: 32,767 two-byte characters plus one "a" make 65,535, and
    // 16,384 four-byte ones make 65,536. With 65,534 letters before {n}, nine instances fit, but
    // the tenth needs two digits and breaks the limit. The name "D" likewise adds the one byte too
    // many. The template limit is 256 * 1024 = 262,144.
    const std::vector<Case> cases{
        {"a day", topic(QStringLiteral("t"), 86'400'000, 86'400'000), 1, {}},
        {"a day and a millisecond", topic(QStringLiteral("t"), 86'400'001, 86'400'001), 1, {"D / t: the interval must be at most 86400000 ms"}},
        {"up to the largest", topic(QStringLiteral("t"), 1000, kMax), 1, {"D / t: the interval must be at most 86400000 ms"}},
        {"the largest below", topic(QStringLiteral("t"), kMax, 1000), 1,
         {"D / t: \"up to\" must not be smaller than the interval", "D / t: the interval must be at most 86400000 ms"}},
        {"65535 bytes", topic(longTopic), 1, {}},
        {"65536 bytes", topic(longTopic + u'a'), 1, {"the topic is longer than 65535 bytes"}},
        {"65535 bytes of two-byte characters", topic(QString(32'767, QChar(0x00e9)) + u'a'), 1, {}},
        {"65536 bytes of two-byte characters", topic(QString(32'768, QChar(0x00e9))), 1, {"the topic is longer than 65535 bytes"}},
        {"four-byte characters", topic(QString(16'384, QChar(0xd83d)).replace(QString(QChar(0xd83d)), QStringLiteral("\U0001F600"))), 1,
         {"the topic is longer than 65535 bytes"}},
        {"the last instance's digits", topic(QString(65'534, u'a') + QStringLiteral("{n}")), 10, {"the topic is longer than 65535 bytes"}},
        {"one digit for every instance", topic(QString(65'534, u'a') + QStringLiteral("{n}")), 9, {}},
        {"the device's name", topic(QString(65'535, u'a') + QStringLiteral("{device}")), 1, {"the topic is longer than 65535 bytes"}},
        {"256 KiB template", topic(QStringLiteral("t"), 1000, 1000, templateOf(QString(262'144, u'x'), {})), 1, {}},
        {"a larger template", topic(QStringLiteral("t"), 1000, 1000, templateOf(QString(262'145, u'x'), {})), 1,
         {"D / t: the template is larger than 262144 bytes"}},
    };
    for (const Case& c : cases) {
        const SimulatedDevice d = device(QStringLiteral("D"), c.instances);
        const Texts found = texts(SimulationRules::validateTopic(d, c.topic));
        // Findings that a topic must contain {n} are left out, so the comparison is about the
        // bounds alone.
        Texts kept;
        for (const std::string& t : found) {
            if (t.find("{n}") == std::string::npos || t.find("must contain") == std::string::npos) kept.push_back(t);
        }
        // The loop below indexes the expected list by position, so a different size has to end the
        // test here.
        ASSERT_EQ(kept.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_NE(kept[i].find(c.expected[i]), std::string::npos) << c.name << ": " << kept[i].substr(0, 200);
    }
    // A template's size counts wherever a generator is checked.
    EXPECT_EQ(SimulationRules::validateGenerator(*templateOf(QString(300'000, QChar(0x00e9)), {})),
              (std::vector<SimulationRules::Finding>{{SimulationIssueKind::templateTooLarge, QString()}}));
    SimulatedDevice spb = sparkplugDevice();
    spb.sparkplug->edgeNodeId = QStringLiteral("E");
    spb.sparkplug->nodeMetrics = {metric(QStringLiteral("text"), SpbDataType::string, templateOf(QString(300'000, u'x'), {}))};
    const auto spbFound = SimulationRules::validateSparkplug(spb);
    EXPECT_TRUE(std::any_of(spbFound.begin(), spbFound.end(),
                            [](const SimulationIssue& i) { return i.kind == SimulationIssueKind::templateTooLarge; }));

    // More than 1000 devices: one finding without a device, first.
    Simulation many;
    // 1001 devices with distinct names, so the limit is the one rule broken.
    for (int i = 0; i < 1001; ++i) many.devices.push_back(device(QStringLiteral("D%1").arg(i)));
    std::vector<const SimulatedDevice*> all;
    for (const auto& d : many.devices) all.push_back(&d);
    EXPECT_EQ(texts(SimulationRules::validateSimulation(many, all)), (Texts{"A simulation holds at most 1000 devices"}));
    // Removing the last device leaves the other pointers valid, since the vector doesn't move its
    // elements. The pointer to the removed one has to go too.
    many.devices.pop_back();
    all.pop_back();
    EXPECT_TRUE(SimulationRules::validateSimulation(many, all).empty());
}

// The names of a large simulation are compared once for all devices: the
// same findings as one device at a time, in linear time.
TEST(SimulationRules, DuplicateNamesOfALargeSimulationInLinearTime) {
    Simulation s;
    for (int i = 0; i < 100'000; ++i) {
        SimulatedDevice d = device(QStringLiteral("Device %1").arg(i));
        // Explicit ids make the shared id of the twin below deliberate.
        d.id = QStringLiteral("id-%1").arg(i);
        s.devices.push_back(std::move(d));
    }
    // Trimmed and without case this equals "Device 99999", so the first and last part of the list
    // hold one clashing pair.
    s.devices[5].name = QStringLiteral("  DEVICE 99999 ");
    // A device stored twice with the same id does not make its name a duplicate.
    SimulatedDevice twin = s.devices[7];
    s.devices.push_back(twin);
    // Collected after the last insertion, because growing the vector would leave the pointers
    // dangling.
    std::vector<const SimulatedDevice*> all;
    for (const auto& d : s.devices) all.push_back(&d);
    QElapsedTimer clock;
    clock.start();
    const Texts found = texts(SimulationRules::validateSimulation(s, all));
    // The bound is generous for a slow machine, yet comparing 100,000 names pair by pair would
    // take about five billion comparisons.
    EXPECT_LT(clock.elapsed(), 10'000);
    EXPECT_EQ(found, (Texts{"A simulation holds at most 1000 devices", "The device name \"  DEVICE 99999 \" is used more than once",
                            "The device name \"Device 99999\" is used more than once"}));
    // The same answers as the check of one device.
    for (const std::size_t i : {std::size_t(5), std::size_t(7), std::size_t(99'999), std::size_t(100'000), std::size_t(3)}) {
        // The indexes cover both devices of the clash, both twins and one ordinary device; 100,000
        // is the twin added at the end.
        const Texts one = texts(SimulationRules::validateDevice(s.devices[i], s));
        // One device is passed, but its name is still compared with the whole simulation. The
        // limit on devices also applies to the whole simulation, so that finding comes first here
        // and is skipped below.
        const Texts fromAll = texts(SimulationRules::validateSimulation(s, {&s.devices[i]}));
        // Stepping past the first element of an empty list would be undefined, so the test stops
        // before that.
        ASSERT_FALSE(fromAll.empty());
        EXPECT_EQ(one, Texts(fromAll.begin() + 1, fromAll.end())) << i;
    }
}

}  // namespace simulation_rules_test
