// "simulate": its checks, exit codes and plan without a broker, and a run
// against mosquitto read back by mosquitto_sub.

#include "app/model/simulation/simulation.h"
#include "cli_test_support.h"
#include "mosquitto_broker.h"
#include "qt_print.h"
#include "shared_broker.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <map>
#include <gtest/gtest.h>
#include <iostream>

namespace cli_simulate_test {

using cli_test::Options;
using cli_test::Result;
using test_support::MosquittoBroker;
using test_support::waitUntil;

// Takes separate bounds, so a topic can have a range of intervals; equal values give a fixed
// period.
SimulatedTopic topicOf(const QString& text, qint64 minMs, qint64 maxMs, GeneratorPtr generator = std::make_shared<CounterGenerator>()) {
    SimulatedTopic t;
    t.topic = text;
    t.interval = {minMs, maxMs};
    t.generator = std::move(generator);
    return t;
}

SimulatedDevice deviceOf(const QString& name, qint64 instances, std::vector<SimulatedTopic> topics, const QString& id = {}) {
    SimulatedDevice d;
    // Without an id the device keeps the one it was constructed with. Tests that select by id or
    // compare output pass a fixed one.
    if (!id.isEmpty()) d.id = id;
    d.name = name;
    d.instanceCount = instances;
    d.topics = std::move(topics);
    return d;
}

// The default port is never contacted by the dry runs; tests that connect pass the port of their
// broker, or a closed one on purpose.
Project projectOf(std::vector<SimulatedDevice> devices, int port = 1883, const QString& name = QStringLiteral("Plant")) {
    Project p(MqttSettings(QStringLiteral("127.0.0.1"), QStringLiteral("plant-client"), port), name);
    Simulation s;
    s.devices = std::move(devices);
    p.simulation = s.toJson();
    return p;
}

Result simulate(const QStringList& arguments, std::vector<Project> projects, bool json = false) {
    Options options;
    options.withCommands = false;
    options.projects = std::move(projects);
    QStringList all;
    // The output format is a global option and therefore stands before the command name. Unlike
    // the project, which each caller names itself, it is switched by a flag.
    if (json) all << QStringLiteral("-o") << QStringLiteral("json");
    all << QStringLiteral("simulate") << arguments;
    return cli_test::run(all, options);
}

TEST(CliSimulate, ExitCodes) {
    const Project plant = projectOf({deviceOf("Line", 2, {topicOf("line/{n}", 1000, 1000)}, "dev-line"),
                                     deviceOf("Sensor", 1, {topicOf("s/a", 1000, 1000)}, "dev-s1"),
                                     deviceOf("Sensor", 1, {topicOf("s/b", 1000, 1000)}, "dev-s2")},
                                    1);
    // An empty errStart means that only the exit code is checked.
    struct Case {
        QStringList arguments;
        int code;
        QString errStart;
    };
    // The two devices named Sensor make that name ambiguous, and "sensor" shows that case is
    // ignored when matching. "nan" is listed because it parses as a number and would slip through
    // a plain comparison with the bounds. A negative seed is valid.
    const std::vector<Case> cases{
        {{"-p", "Plant", "--seed", "1.5"}, 2, "--seed must be a whole number."},
        {{"-p", "Plant", "--max-rate", "0.5"}, 2, "--max-rate must be a number between 1 and 20000."},
        {{"-p", "Plant", "--max-rate", "20001"}, 2, "--max-rate must be a number between 1 and 20000."},
        {{"-p", "Plant", "--max-rate", "nan"}, 2, "--max-rate must be a number between 1 and 20000."},
        {{}, 2, "--project is required."},
        {{"-p", "Nope"}, 3, "Project \"Nope\" not found."},
        {{"-p", "Plant", "-d", "Pump"}, 3, "Device \"Pump\" not found. Devices of the project: Line, Sensor, Sensor"},
        {{"-p", "Plant", "-d", "sensor"}, 3, "The device name \"sensor\" is used more than once, use one of the ids: dev-s1, dev-s2"},
        {{"-p", "Plant", "-d", "Line", "--seed", "-3", "--dry-run"}, 0, ""},
        // A closed port.
        {{"-p", "Plant", "-d", "Line", "--duration", "1s"}, 5, ""},
    };
    for (const Case& c : cases) {
        const Result r = simulate(c.arguments, {plant});
        EXPECT_EQ(r.code, c.code) << c.arguments.join(u' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(c.errStart.isEmpty() || r.err.startsWith(c.errStart)) << c.arguments.join(u' ').toStdString() << "\n" << r.err.toStdString();
    }

    // Only the empty default device: no topics, before any other check; also with --dry-run.
    const Project empty = projectOf({deviceOf("Default", 1, {})});
    // Both forms must fail alike, so a dry run is no way around the check for topics.
    for (const QStringList& args : {QStringList{"-p", "Plant"}, QStringList{"-p", "Plant", "--dry-run"}}) {
        const Result r = simulate(args, {empty});
        EXPECT_EQ(r.code, 4);
        EXPECT_EQ(r.err, "The selected devices have no topics.\n");
    }
    const Result invalid = simulate({"-p", "Plant"}, {projectOf({deviceOf("Fast", 1, {topicOf("fast", 10, 10)})})});
    // An interval of 10 ms is refused as part of the simulation itself, with the reasons indented
    // under the heading; this is the same code 4 as for devices without topics.
    EXPECT_EQ(invalid.code, 4);
    EXPECT_TRUE(invalid.err.startsWith("The simulation is not valid:\n  ")) << invalid.err.toStdString();

    // Above the rate: the plan, then the refusal; nothing connects (the port is closed anyway).
    const Result busy = simulate({"-p", "Plant"}, {projectOf({deviceOf("Many", 600, {topicOf("m/{n}", 500, 500)})})});
    // 600 instances publishing every 500 ms, so twice a second, make 1200 messages per second,
    // above the limit of 1000 that applies when --max-rate is not given.
    EXPECT_EQ(busy.code, 7);
    EXPECT_TRUE(busy.out.contains("Rate      \u2248 1200 msg/s")) << busy.out.toStdString();
    EXPECT_EQ(busy.err,
              "The estimated rate of 1200 msg/s is above --max-rate 1000. Increase the intervals, reduce the instances or raise "
              "--max-rate.\n");
}

TEST(CliSimulate, PlanAndTopics) {
    // One topic with a range of intervals and one with a fixed interval, to cover both ways the
    // plan prints them.
    SimulatedDevice line = deviceOf("Line 1", 3, {topicOf("plant/{n}/temp", 500, 2000), topicOf("plant/{n}/{device}/x", 1500, 1500)}, "dev-1");
    // The slash in the name would add a topic level, so {device} is expected to resolve to "a_b"
    // while the plan still shows the name as written.
    SimulatedDevice slash = deviceOf("a/b", 1, {topicOf("t/{device}", 1000, 1000, std::make_shared<RandomWalkGenerator>())}, "dev-2");
    SimulatedDevice one;
    one.id = "dev-3";
    one.name = "Edge";
    one.kind = DeviceKind::sparkplug;
    one.sparkplug = SparkplugSource::example();
    // A copy of the single node, so the two plan lines differ only by name and instance count:
    // singular and plural, one topic and a first-to-last range.
    SimulatedDevice three = one;
    three.id = "dev-4";
    three.name = "Edges";
    three.instanceCount = 3;
    SimulatedDevice fleet;
    fleet.id = "dev-5";
    fleet.name = "Fleet";
    fleet.kind = DeviceKind::vda5050;
    fleet.instanceCount = 2;
    fleet.vda5050 = Vda5050Source{};
    Project p = projectOf({line, slash, one, three, fleet});
    const Result r = simulate({"-p", "Plant", "--dry-run"}, {p});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    QString text = r.out;
    // The client id ends in four hex digits that change from run to run; they are masked so that
    // the whole text can be compared.
    text.replace(QRegularExpression(QStringLiteral("-cli-[0-9a-f]{4}")), QStringLiteral("-cli-XXXX"));
    // Compares the complete plan, so spacing, order and wording are all fixed here. Any change to
    // the plan's layout has to be made in this text too.
    EXPECT_EQ(text,
              "Ombrix development build \u00b7 simulate\n"
              "Project   Plant\n"
              "Broker    127.0.0.1:1883 (MQTT 3.1.1) as plant-client-cli-XXXX\n"
              "Devices   Line 1: 3 instances ({n} = 1\u20133), 2 topics\n"
              "          a/b: 1 instance, 1 topic\n"
              "          Edge: 1 Sparkplug B edge node in group Plant1\n"
              "          Edges: 3 Sparkplug B edge nodes in group Plant1\n"
              "          Fleet: 2 VDA 5050 3.0.0 robots\n"
              "Rate      \u2248 21 msg/s\n"
              "  Line 1 / plant/{n}/temp  Counter, 500 ms \u2013 2 s  \u2192 plant/1/temp \u2026 plant/3/temp\n"
              "  Line 1 / plant/{n}/{device}/x  Counter, 1.5 s  \u2192 plant/1/Line 1/x \u2026 plant/3/Line 1/x\n"
              "  a/b / t/{device}  Random walk, 1 s  \u2192 t/a_b\n"
              "  Edge  Sparkplug B  \u2192 spBv1.0/Plant1/\u2026/Edge1\n"
              "  Edges  Sparkplug B  \u2192 spBv1.0/Plant1/\u2026/Edge1 \u2026 Edge3\n"
              "  Fleet  VDA 5050 3.0.0  \u2192 vda5050/v3/Ombrix/SIM-1 \u2026 vda5050/v3/Ombrix/SIM-2/\u2026\n");

    // JSON lines: the plan's data, one topic event per topic with every resolved topic, then done.
    p.lastUsed = DateTime::local(2025, 3, 1, 12, 0, 0);
    // The note appears only now that the project has a last use; the text compared above was
    // printed without one.
    EXPECT_TRUE(simulate({"-p", "Plant", "--dry-run"}, {p}).out.contains("Project   Plant (as last saved)\n"));
    // Names the same device three times, by id, by name and by id again, with repeated options and
    // a comma list. It must still be planned once.
    const Result json = simulate({"-p", "Plant", "-d", "dev-1", "-d", "Line 1,dev-1", "--dry-run"}, {p}, true);
    const QStringList lines = json.out.split(u'\n', Qt::SkipEmptyParts);
    // One plan line, two topic lines and the closing line.
    ASSERT_EQ(lines.size(), 4) << json.out.toStdString();
    const ordered_json plan = ordered_json::parse(lines[0].toStdString());
    EXPECT_EQ(plan["event"], "plan");
    EXPECT_EQ(plan["devices"].size(), 1u);
    // ordered_json keeps the order of insertion, so comparing the dump also fixes the order of the
    // keys.
    EXPECT_EQ(plan["devices"][0].dump(), "{\"id\":\"dev-1\",\"name\":\"Line 1\",\"instances\":3,\"topics\":2}");
    // The range counts with its mean: 500 to 2000 ms is 1250 ms, or 0.8 per second, times 3
    // instances is 2.4. The fixed 1.5 s topic adds 3 / 1.5 = 2, together 4.4.
    EXPECT_EQ(plan["estimatedRate"], 4.4);
    const ordered_json topic = ordered_json::parse(lines[1].toStdString());
    // The JSON form lists every resolved topic, where the text plan shows only the first and the
    // last.
    EXPECT_EQ(topic["resolved"].dump(), "[\"plant/1/temp\",\"plant/2/temp\",\"plant/3/temp\"]");
    EXPECT_EQ(topic["generator"], "counter");
    EXPECT_EQ(ordered_json::parse(lines[3].toStdString())["event"], "done");
}

class CliSimulateBroker : public test_support::SharedBroker<CliSimulateBroker> {};

TEST_F(CliSimulateBroker, RunsForItsDurationAndClearsWhatItRetained) {
    SimulatedTopic topic = topicOf("plant/{device}/s{n:3}/v", 1000, 1000);
    topic.retain = true;
    const Project p = projectOf({deviceOf("Line 1", 3, {topic})}, _broker->tcpPort());
    // Listens before the run starts and leaves after 8 s, late enough to see the clearing messages
    // that follow the 3 s run.
    std::unique_ptr<QProcess> sub(_broker->startClient("mosquitto_sub", {"-i", "cli-sim", "-t", "plant/#", "-v", "-W", "8"}));
    ASSERT_TRUE(_broker->waitForSubacks("cli-sim"));
    const Result r = simulate({"-p", "Plant", "--duration", "3s", "--clear-retained", "--stats-every", "0"}, {p});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList out = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(out.size(), 3);
    // Counted from the end, because the plan printed before has a varying number of lines.
    EXPECT_TRUE(out[out.size() - 3].startsWith("Started at ")) << r.out.toStdString();
    EXPECT_EQ(out[out.size() - 2], "Cleared 3 retained topics.");
    EXPECT_TRUE(out.last().startsWith("Stopped after 3s (duration reached): ")) << out.last().toStdString();
    EXPECT_TRUE(out.last().endsWith(" messages, 0 errors.")) << out.last().toStdString();

    ASSERT_TRUE(waitUntil([&] { return sub->state() == QProcess::NotRunning; }, 20000));
    std::map<QString, QStringList> perTopic;
    for (const QString& line : QString::fromUtf8(sub->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype space = line.lastIndexOf(u' ');
        perTopic[space < 0 ? line : line.left(space)] << (space < 0 ? QString() : line.mid(space + 1));
    }
    ASSERT_EQ(perTopic.size(), 3u);
    for (const QString n : {"001", "002", "003"}) {
        const QStringList values = perTopic["plant/Line 1/s" + n + "/v"];
        // At least two counter values and the clearing message, so the loop below has something to
        // compare.
        ASSERT_GE(values.size(), 3) << n.toStdString();
        // The counter starts at 1 and each instance has its own, so every topic reads 1, 2, 3
        // without gaps. The last value is left out.
        for (qsizetype i = 0; i + 1 < values.size(); ++i) EXPECT_EQ(values[i], QString::number(i + 1));
        EXPECT_EQ(values.last(), "(null)");  // the clearing message
    }
    std::unique_ptr<QProcess> retained(_broker->startClient("mosquitto_sub", {"-t", "plant/#", "--retained-only", "-W", "2", "-v"}));
    ASSERT_TRUE(waitUntil([&] { return retained->state() == QProcess::NotRunning; }, 10000));
    // An empty retained message deletes the stored one, so a new subscriber must receive nothing.
    EXPECT_EQ(retained->readAllStandardOutput(), "");
}

TEST_F(CliSimulateBroker, ALostBrokerEndsTheRunWithSix) {
    // A separate broker, because this test stops it in the middle of the run.
    MosquittoBroker own;
    ASSERT_TRUE(own.start()) << own.error().toStdString();
    const Project p = projectOf({deviceOf("Line", 2, {topicOf("lost/{n}", 200, 200)})}, own.tcpPort());
    // Fires from the event loop while simulate() is running. The broker is captured by reference
    // and outlives the call, as both belong to this function.
    QTimer::singleShot(1500, [&] { own.stop(); });
    const Result r = simulate({"-p", "Plant", "--stats-every", "0"}, {p});
    // With neither --reconnect nor --duration, only the lost connection can end this run, and it
    // has its own code, distinct from the 5 for a connection that never came about.
    EXPECT_EQ(r.code, 6) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("(connection lost): ")) << r.out.toStdString();
}

}  // namespace cli_simulate_test
