// "simulate" as a whole command line against its own mosquitto: seeded
// payloads, MQTT 5 properties on the wire, recorded devices, reconnecting
// and interrupts.

#include "cli_test_support.h"
#include "app/cli/cli_context.h"
#include "app/cli/cli_runner.h"
#include "app/cli/interrupt_stream.h"
#include "app/cli/project_source.h"
#include "app/protocol/sparkplug/sparkplug_reader.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/model/simulation/simulation.h"
#include "editor_fixtures.h"
#include "mosquitto_broker.h"
#include "qt_print.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace cli_simulate_run_test {

using editor_test::Content;
using editor_test::msgEntry;
using editor_test::TempLibrary;
using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

using Projects = cli_test::FixedProjectSource;

using Result = cli_test::RunOutput;

// SIGINT to this process once a command listens for it (a signal without a
// listener would end the test process).
void interrupt(int times = 1, int tries = 60) {
    // Polls every 50 ms, passing on the same count with one try fewer: 60 tries give the command
    // about 3 s to start listening. When the tries run out it returns without raising, so the test
    // then fails on its own expectations instead of dying from the signal.
    if (InterruptStream::listeners() == 0) {
        if (tries > 0) QTimer::singleShot(50, [times, tries] { interrupt(times, tries - 1); });
        return;
    }
    // raise() returns only after the handler has run, so several signals arrive one after another
    // and none is merged with the next.
    for (int i = 0; i < times; ++i) ::raise(SIGINT);
}

// The action runs from the event loop of this thread, so it fires only while a command keeps that
// loop running.
void later(int ms, std::function<void()> action) { QTimer::singleShot(ms, action); }

// Equal lower and upper bounds give a fixed period, which lets the tests estimate message counts.
// The default argument is evaluated on each call, so topics built without a generator do not share
// one counter.
SimulatedTopic topicOf(const QString& text, qint64 ms, GeneratorPtr generator = std::make_shared<CounterGenerator>()) {
    SimulatedTopic t;
    t.topic = text;
    t.interval = {ms, ms};
    t.generator = std::move(generator);
    return t;
}

// Leaves the kind at its default; the recorded, Sparkplug and VDA 5050 tests build their devices
// separately because they need a kind and a source.
SimulatedDevice deviceOf(const QString& name, qint64 instances, std::vector<SimulatedTopic> topics) {
    SimulatedDevice d;
    d.name = name;
    d.instanceCount = instances;
    d.topics = std::move(topics);
    return d;
}

// Lines of a finished mosquitto_sub grouped by their first word (the topic).
std::map<QString, QStringList> byTopic(QProcess& sub) {
    // Reading drains the process output, so this works once per subscriber, after it has ended.
    // Topics must hold no space and payloads no line break, otherwise a message is cut in the
    // wrong place.
    std::map<QString, QStringList> lines;
    for (const QString& line : QString::fromUtf8(sub.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype space = line.indexOf(u' ');
        // "seed/1/text 6162" becomes key "seed/1/text" with value "6162". A line without a space
        // counts as a message with an empty payload, so it still adds to the topic's count.
        lines[space < 0 ? line : line.left(space)] << (space < 0 ? QString() : line.mid(space + 1));
    }
    return lines;
}

// GoogleTest builds a new fixture for each test, so every test gets its own broker and library,
// and retained messages of one test cannot reach another.
class CliSimulateRun : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no command runs against a
    // broker that did not start.
    void SetUp() override { ASSERT_TRUE(broker.start()) << broker.error().toStdString(); }

    // The project name must stay "Plant", because simulate() selects it with -p. The port is read
    // from the running broker, so call this only after SetUp. The devices are stored as JSON, so
    // the command works on a parsed copy and not on these objects.
    Project projectOf(std::vector<SimulatedDevice> devices,
                      MqttProtocolVersion version = MqttProtocolVersion::v311) const {
        MqttSettings s(MosquittoBroker::host(), QStringLiteral("sim-client"), broker.tcpPort());
        s.protocolVersion = version;
        Project p(s, QStringLiteral("Plant"));
        Simulation simulation;
        simulation.devices = std::move(devices);
        p.simulation = simulation.toJson();
        return p;
    }

    // A recorded device over a recording of the temporary library.
    SimulatedDevice recordedOf(const RecordingInfo& info, qint64 instances, double speed, bool loop,
                               const QString& remapTo = {}) const {
        // Id, file name and display name all come from the written recording, so the device refers
        // to a file that exists in the library unless the caller alters the info first.
        RecordedSource source;
        source.recordingId = info.header.id;
        source.fileName = info.file;
        source.recordingName = info.footer.name;
        source.playback.speed = speed;
        source.playback.loop = loop;
        // Replaces the "plant/" prefix: with "site/{n}/" the second instance publishes "plant/a"
        // as "site/2/a". Without a target no remap is added and the recorded topics stay as they
        // are.
        if (!remapTo.isEmpty()) source.playback.remaps << TopicRemap{QStringLiteral("plant/"), remapTo};
        SimulatedDevice d;
        d.name = QStringLiteral("Replayed");
        d.kind = DeviceKind::recorded;
        d.instanceCount = instances;
        d.recorded = source;
        return d;
    }

    // Runs "simulate" with the arguments; `during` is called once the event loop runs.
    Result simulate(const Project& project, QStringList arguments, std::function<void()> during = {}) {
        // The fixed arguments select the project, so a test passes only what it is about. The
        // library path is the one lib.write() fills, which is how recorded devices find their
        // files.
        return cli_test::runWithLibrary(QStringList{QStringLiteral("simulate"), QStringLiteral("-p"), QStringLiteral("Plant"),
                                                    QStringLiteral("--stats-every"), QStringLiteral("0")} +
                                            arguments,
                                        {project}, lib.dir.path(), during, {}, 60000);
    }

    // mosquitto_sub on the broker, its subscription acknowledged.
    std::unique_ptr<QProcess> subscribe(const QString& id, QStringList args) {
        // The id goes both to the client and to the wait, so it has to match and should differ
        // between subscribers of one test. Waiting for the SUBACK matters: a run started earlier
        // could publish before the subscription exists, and those messages would be missed.
        std::unique_ptr<QProcess> sub(broker.startClient(QStringLiteral("mosquitto_sub"), QStringList{QStringLiteral("-i"), id} + args));
        // EXPECT and not ASSERT, since ASSERT can only be used in functions returning void. The
        // caller still gets the process and continues.
        EXPECT_TRUE(broker.waitForSubacks(id));
        return sub;
    }

    // waitForFinished() returns false for a process that has already ended, hence the check of the
    // state. A timeout after 20 s is not reported here; it shows up later as missing output.
    static void finish(QProcess& p) {
        if (p.state() != QProcess::NotRunning) p.waitForFinished(20000);
    }

    MosquittoBroker broker;
    TempLibrary lib;
};

// Runs the same project three times, twice with seed 42 and once without, and compares what a
// subscriber received, topic by topic.
TEST_F(CliSimulateRun, TheSameSeedPublishesTheSamePayloads) {
    // Generators whose values depend on the seed alone: a random walk's step
    // grows with the time measured since the last sample, so its values follow
    // the timers' jitter.
    auto number = std::make_shared<RandomNumberGenerator>();
    number->decimals = 3;
    auto text = std::make_shared<RandomStringGenerator>();
    auto example = std::make_shared<TemplateGenerator>();
    // The placeholders are filled from the fields added below under the same names, so a seeded
    // string and a seeded number are also checked when nested in a template.
    example->templateText = QStringLiteral("{\"id\":\"{{word}}\",\"v\":{{v}}}");
    example->fields.emplace_back(QStringLiteral("word"), text);
    example->fields.emplace_back(QStringLiteral("v"), number);
    const Project p = projectOf({deviceOf(QStringLiteral("Line"), 2,
                                          {topicOf(QStringLiteral("seed/{n}/number"), 200, number), topicOf(QStringLiteral("seed/{n}/text"), 200, text),
                                           topicOf(QStringLiteral("seed/{n}/json"), 200, example)})});
    // Matches a quoted "ts" value so that it can be replaced by a constant; a time of day would
    // differ between two runs whatever the seed.
    static const QRegularExpression timestamp(QStringLiteral("\"ts\"\\s*:\\s*\"[^\"]*\""));
    // The order counts: subscribe, run the command to its end, stop the subscriber, then read. The
    // -W limit of 10 s has to stay well above the 2 s run, or the subscriber would leave before
    // the messages are in.
    auto runOnce = [&](const QStringList& seed, const QString& id) {
        // Payloads in hex: the template's JSON spans several lines.
        std::unique_ptr<QProcess> sub = subscribe(id, {QStringLiteral("-t"), QStringLiteral("seed/#"), QStringLiteral("-F"),
                                                       QStringLiteral("%t %x"), QStringLiteral("-W"), QStringLiteral("10")});
        const Result r = simulate(p, QStringList{QStringLiteral("--duration"), QStringLiteral("2s")} + seed);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        // Ends the subscriber now instead of waiting for the rest of its 10 s.
        sub->terminate();
        finish(*sub);
        std::map<QString, QStringList> lines = byTopic(*sub);
        for (auto& [topic, values] : lines) {
            for (QString& v : values) {
                // Undoes the %x format: "3132" turns back into "12".
                v = QString::fromUtf8(QByteArray::fromHex(v.toLatin1()));
                v.replace(timestamp, QStringLiteral("\"ts\":\"T\""));
            }
            // At 200 ms a 2 s run gives about ten messages per topic, so the first five are there
            // in each run with some room to spare.
            values = values.mid(0, 5);  // the first messages: the count at the end of a timed run may differ by one
        }
        return lines;
    };
    const QStringList seed{QStringLiteral("--seed"), QStringLiteral("42")};
    const auto first = runOnce(seed, QStringLiteral("seed-1"));
    const auto second = runOnce(seed, QStringLiteral("seed-2"));
    // Three topics times two instances.
    ASSERT_EQ(first.size(), 6u);
    for (const auto& [topic, values] : first) {
        // After the cut, exactly five means that at least five arrived. Without this check two
        // empty lists would pass as equal.
        EXPECT_EQ(values.size(), 5) << topic.toStdString();
        const auto other = second.find(topic);
        ASSERT_NE(other, second.end()) << topic.toStdString();
        EXPECT_EQ(values, other->second) << topic.toStdString();
    }
    // The two instances do not repeat each other.
    EXPECT_NE(first.at(QStringLiteral("seed/1/number")), first.at(QStringLiteral("seed/2/number")));
    // Without a seed the payloads differ.
    const auto unseeded = runOnce({}, QStringLiteral("seed-3"));
    // Checked first because at() throws on a missing key, which would hide the reason for the
    // failure.
    ASSERT_EQ(unseeded.count(QStringLiteral("seed/1/text")), 1u);
    EXPECT_NE(unseeded.at(QStringLiteral("seed/1/text")), first.at(QStringLiteral("seed/1/text")));
}

TEST_F(CliSimulateRun, Mqtt5PropertiesReachTheWireAnd311SendsNone) {
    // The example generator is copied, so the topic owns its own object. {n:3} pads the instance
    // number to three digits, turning 1 into "001".
    SimulatedTopic topic = topicOf(QStringLiteral("props/{n:3}"), 200, std::make_shared<TemplateGenerator>(*TemplateGenerator::example()));
    topic.mqtt5.contentType = QStringLiteral("application/json");
    topic.mqtt5.userProperties.push_back({QStringLiteral("dev"), QStringLiteral("{n:3}")});
    const std::vector<SimulatedDevice> devices{deviceOf(QStringLiteral("Line"), 1, {topic})};
    // The same devices run under both versions, so any difference on the wire comes from the
    // protocol version of the project.
    for (const MqttProtocolVersion version : {MqttProtocolVersion::v5, MqttProtocolVersion::v311}) {
        const bool five = version == MqttProtocolVersion::v5;
        // The subscriber speaks MQTT 5 in both rounds, so an empty property field means that the
        // publisher sent none. The format prints topic, content type, payload format indicator and
        // user properties. It leaves after two messages, which a 1 s run at 200 ms delivers.
        std::unique_ptr<QProcess> sub =
            subscribe(five ? QStringLiteral("props-5") : QStringLiteral("props-4"),
                      {QStringLiteral("-V"), QStringLiteral("mqttv5"), QStringLiteral("-t"), QStringLiteral("props/#"), QStringLiteral("-F"),
                       QStringLiteral("%t|%C|%F|%P"), QStringLiteral("-C"), QStringLiteral("2"), QStringLiteral("-W"), QStringLiteral("10")});
        const Result r = simulate(projectOf(devices, version), {QStringLiteral("--duration"), QStringLiteral("1s")});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        finish(*sub);
        const QStringList lines = QString::fromUtf8(sub->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << five;
        for (const QString& line : lines) {
            // Empty parts are kept here, unlike in the split into lines: a message without
            // properties must still give four fields.
            const QStringList fields = line.split(u'|');
            ASSERT_EQ(fields.size(), 4) << line.toStdString();
            EXPECT_EQ(fields[0], "props/001");
            if (five) {
                EXPECT_EQ(fields[1], "application/json");
                // 1 marks the payload as UTF-8 text. The test sets only the content type and the
                // user property, so this indicator is added without being asked for.
                EXPECT_EQ(fields[2], "1");
                // Both the name and the value must appear; the value "001" shows that placeholders
                // are resolved in user properties as well as in topics.
                EXPECT_TRUE(fields[3].contains(QStringLiteral("dev")) && fields[3].contains(QStringLiteral("001"))) << line.toStdString();
            } else {
                EXPECT_EQ(fields[1], "") << line.toStdString();
                EXPECT_EQ(fields[3], "") << line.toStdString();
            }
        }
    }
}

class CliSimulateRecorded : public CliSimulateRun {
protected:
    // Two topics, ten messages over 1 s.
    RecordingInfo writeLine() {
        // Messages lie 100 ms apart from 0 to 900 ms with payloads "0" to "9". Even numbers go to
        // plant/b and odd ones to plant/a, five each.
        Content c;
        c.durationMicros = 1'000'000;
        for (int i = 0; i < 10; ++i) {
            c.entries.push_back(msgEntry(i * 100'000, i % 2 ? QStringLiteral("plant/a") : QStringLiteral("plant/b"), QByteArray::number(i)));
        }
        return lib.write(QStringLiteral("Line"), c);
    }
};

TEST_F(CliSimulateRecorded, PlanNamesTheRecordingItsSpeedAndLoop) {
    const RecordingInfo info = writeLine();
    struct Case {
        double speed;
        bool loop;
        QString text;
    };
    // The expected text ends with the line break, so the first case also fails if ", loop" is
    // appended to a recording that plays once.
    for (const Case& c : {Case{1.0, false, "recording \"Line\" at 1x\n"}, Case{0.5, true, "recording \"Line\" at 0.5x, loop\n"}}) {
        const Result r = simulate(projectOf({recordedOf(info, 1, c.speed, c.loop)}), {QStringLiteral("--dry-run")});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(c.text)) << r.out.toStdString();
    }
    // A recording missing from the library is named with its device.
    RecordingInfo gone = info;
    // Both the id and the file name are changed, so neither of them can lead back to the file that
    // was written.
    gone.header.id = QStringLiteral("00000000-0000-4000-8000-000000000000");
    gone.file = QStringLiteral("gone.mqttrec");
    const Result missing = simulate(projectOf({recordedOf(gone, 1, 1.0, false)}), {QStringLiteral("--dry-run")});
    EXPECT_EQ(missing.code, 3) << missing.err.toStdString();
    EXPECT_TRUE(missing.err.contains(QStringLiteral("of device \"Replayed\" is not in "))) << missing.err.toStdString();
}

TEST_F(CliSimulateRecorded, ARecordedDeviceWithInstancesPlaysEveryMessageAndFinishes) {
    const RecordingInfo info = writeLine();
    // Expects 30 messages, three instances times ten, and leaves by itself at the last one; -W
    // only bounds the wait if some are missing.
    std::unique_ptr<QProcess> sub = subscribe(QStringLiteral("recorded"), {QStringLiteral("-t"), QStringLiteral("site/#"), QStringLiteral("-v"),
                                                                            QStringLiteral("-C"), QStringLiteral("30"), QStringLiteral("-W"),
                                                                            QStringLiteral("20")});
    // There is no --duration: the run has to end on its own once all three instances have played a
    // recording that does not loop.
    const Result r = simulate(projectOf({recordedOf(info, 3, 1.0, false, QStringLiteral("site/{n}/"))}), {});
    ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral(" (everything finished): 30 messages, 0 errors.\n"))) << r.out.toStdString();
    finish(*sub);
    std::map<QString, QStringList> perInstance;
    // Keeps the first two levels, so "site/1/a" and "site/1/b" are both counted under "site/1".
    for (const auto& [topic, values] : byTopic(*sub)) perInstance[topic.section(u'/', 0, 1)] += values;
    ASSERT_EQ(perInstance.size(), 3u);
    for (const QString n : {"1", "2", "3"}) EXPECT_EQ(perInstance["site/" + n].size(), 10) << n.toStdString();
}

TEST_F(CliSimulateRun, ReconnectsAfterTheBrokerComesBack) {
    const Project p = projectOf({deviceOf(QStringLiteral("Line"), 1, {topicOf(QStringLiteral("again/{n}"), 200)})});
    // The broker stops at about 1 s and is back at about 1.3 s, before the first attempt is due 1
    // s after the loss, so attempt 1 can succeed. The rest of the 5 s then lets the run end by its
    // duration.
    const Result r = simulate(p, {QStringLiteral("--reconnect"), QStringLiteral("--duration"), QStringLiteral("5s")}, [this] {
        later(1000, [this] {
            broker.stop();
            QTimer::singleShot(300, [this] { broker.restart(); });
        });
    });
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nConnection lost, reconnecting in 1 s (attempt 1)\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nReconnected.\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("(duration reached): "))) << r.out.toStdString();

    // An interrupt during a delay ends the attempts and the run.
    const Result stopped = simulate(p, {QStringLiteral("--reconnect")}, [this] {
        // This time the broker stays down. The interrupt comes about 1.7 s after the loss, when
        // the run is busy reconnecting, and must still end it with code 0.
        later(800, [this] { broker.stop(); });
        later(2500, [] { interrupt(); });
    });
    EXPECT_EQ(stopped.code, 0) << stopped.out.toStdString() << stopped.err.toStdString();
    EXPECT_TRUE(stopped.out.contains(QStringLiteral("reconnecting in 1 s (attempt 1)"))) << stopped.out.toStdString();
    EXPECT_FALSE(stopped.out.contains(QStringLiteral("Reconnected."))) << stopped.out.toStdString();
    EXPECT_TRUE(stopped.out.contains(QStringLiteral(" (interrupted): "))) << stopped.out.toStdString();
}

TEST_F(CliSimulateRun, TheFirstInterruptStopsAndTheSecondEndsWith130) {
    // Retained messages on stop/1 and stop/2 give --clear-retained something to do, hence the two
    // topics in the expected text. 1.2 s at 200 ms leaves time for each of them to be published.
    SimulatedTopic topic = topicOf(QStringLiteral("stop/{n}"), 200);
    topic.retain = true;
    const Project p = projectOf({deviceOf(QStringLiteral("Line"), 2, {topic})});
    const Result once = simulate(p, {QStringLiteral("--clear-retained")}, [] { later(1200, [] { interrupt(); }); });
    EXPECT_EQ(once.code, 0) << once.err.toStdString();
    // An empty list shows that the first interrupt let the command return normally, with its code
    // in the result, and forced no exit.
    EXPECT_TRUE(once.exits.empty());
    // In order: the retained topics are cleared before the summary.
    const qsizetype cleared = once.out.indexOf(QStringLiteral("Cleared 2 retained topics.\n"));
    // indexOf() gives -1 for missing text. Since the first position must be at least 0, requiring
    // the summary to lie after it also proves that the summary was printed.
    const qsizetype summary = once.out.indexOf(QStringLiteral(" (interrupted): "));
    EXPECT_GE(cleared, 0) << once.out.toStdString();
    EXPECT_GT(summary, cleared) << once.out.toStdString();

    // The second interrupt follows 100 ms after the first and has to arrive while the command is
    // still stopping, since that is the case under test.
    const Result twice = simulate(p, {QStringLiteral("--clear-retained")}, [] {
        later(1200, [] {
            interrupt();
            QTimer::singleShot(100, [] { interrupt(); });
        });
    });
    // The forced exit is recorded in the result instead of ending the test process. 130 is the
    // shell convention of 128 plus the number of SIGINT, 2.
    EXPECT_EQ(twice.exits, std::vector<int>{130}) << twice.out.toStdString();
}

TEST_F(CliSimulateRun, SparkplugNodesWithTheirHostBirthInOrderAndLeaveTheHostOffline) {
    SimulatedDevice nodes;
    nodes.name = QStringLiteral("Edges");
    nodes.kind = DeviceKind::sparkplug;
    nodes.instanceCount = 2;
    nodes.sparkplug = SparkplugSource::example();
    nodes.sparkplug->primaryHostId = QStringLiteral("H1");
    nodes.sparkplug->simulateHost = true;
    // No message count is given, so the subscriber collects until its 6 s are over. That must
    // outlast the 2 s run and its shutdown, because the deaths and the offline state come last.
    std::unique_ptr<QProcess> sub = subscribe(QStringLiteral("spb"), {QStringLiteral("-t"), QStringLiteral("spBv1.0/#"), QStringLiteral("-F"),
                                                                       QStringLiteral("%t %x"), QStringLiteral("-W"), QStringLiteral("6")});
    const Result r = simulate(projectOf({nodes}), {QStringLiteral("--duration"), QStringLiteral("2s")});
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    finish(*sub);
    std::vector<std::pair<QString, QByteArray>> messages;
    for (const QString& line : QString::fromUtf8(sub->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        // Sparkplug payloads are binary, so they travel through the text output as hex and are
        // turned back into bytes here.
        messages.emplace_back(line.section(u' ', 0, 0), QByteArray::fromHex(line.section(u' ', 1).toLatin1()));
    }
    // The least possible is one STATE message plus a node birth and a device birth for each of two
    // nodes. It also guards the access to the first message below.
    ASSERT_GE(messages.size(), 5u);
    // The host is online before any node is born.
    EXPECT_EQ(messages[0].first, "spBv1.0/STATE/H1");
    const ordered_json online = ordered_json::parse(messages[0].second.toStdString());
    EXPECT_EQ(online["online"], true);
    std::map<QString, int> births;
    for (const auto& [topic, payload] : messages) {
        // In "spBv1.0/Plant1/NBIRTH/Edge1" level 2 is the message type and level 3 the node. A
        // STATE topic has the host id at level 2 and is skipped.
        const QString type = topic.section(u'/', 2, 2);
        if (type != QStringLiteral("NBIRTH") && type != QStringLiteral("DBIRTH")) continue;
        const QString node = topic.section(u'/', 3, 3);
        const SpbPayload decoded = SparkplugReader::read(payload);
        if (type == QStringLiteral("NBIRTH")) {
            // The counter includes device births, so this fails both for a second node birth and
            // for a device birth that came before its node's.
            EXPECT_EQ(births[node], 0) << topic.toStdString();
            EXPECT_EQ(decoded.seq, 0) << topic.toStdString();
            const SpbMetric* bdSeq = decoded.metric(QStringLiteral("bdSeq"));
            ASSERT_NE(bdSeq, nullptr) << topic.toStdString();
            // Birth and death numbering starts at 0 for the first session of a node; std::get
            // throws if the metric holds another type.
            EXPECT_EQ(std::get<qint64>(bdSeq->value), 0) << topic.toStdString();
        } else if (births[node] == 1) {
            EXPECT_EQ(decoded.seq, 1) << topic.toStdString();  // the first device birth follows the node's
        }
        ++births[node];
    }
    EXPECT_EQ(births.size(), 2u);
    // One node birth and at least one device birth for each node.
    for (const auto& [node, count] : births) EXPECT_GE(count, 2) << node.toStdString();

    // Every node's death goes out before the host's offline state.
    qsizetype deaths = 0;
    // -1 means not seen yet, which is what the check on each NDEATH relies on.
    qsizetype offlineAt = -1;
    for (qsizetype i = 0; i < qsizetype(messages.size()); ++i) {
        if (messages[i].first.section(u'/', 2, 2) == QStringLiteral("NDEATH")) {
            EXPECT_LT(offlineAt, 0) << "an NDEATH after the offline STATE";
            ++deaths;
        }
        // Index 0 is the online state checked above; leaving it out makes the later STATE message
        // the offline one.
        if (i > 0 && messages[i].first == QStringLiteral("spBv1.0/STATE/H1")) offlineAt = i;
    }
    EXPECT_EQ(deaths, 2);
    EXPECT_GT(offlineAt, 0);

    // The host's retained state is offline afterwards, stamped when it stopped.
    std::unique_ptr<QProcess> retained(broker.startClient(QStringLiteral("mosquitto_sub"),
                                                          {QStringLiteral("-t"), QStringLiteral("spBv1.0/STATE/#"),
                                                           QStringLiteral("--retained-only"), QStringLiteral("-W"), QStringLiteral("2")}));
    finish(*retained);
    const QByteArray state = retained->readAllStandardOutput().trimmed();
    // Parsing empty text would throw, so a missing retained message is reported here first.
    ASSERT_FALSE(state.isEmpty());
    const ordered_json offline = ordered_json::parse(state.toStdString());
    EXPECT_EQ(offline["online"], false);
    EXPECT_GE(offline["timestamp"].get<qint64>(), online["timestamp"].get<qint64>());
}

TEST_F(CliSimulateRun, AFleetAnnouncesItsRobotsAndNumbersEachTopicsHeaders) {
    SimulatedDevice fleet;
    fleet.name = QStringLiteral("Fleet");
    fleet.kind = DeviceKind::vda5050;
    fleet.instanceCount = 2;
    fleet.vda5050 = Vda5050Source{};
    // With -v each line is topic and payload, which fits byTopic() because it cuts at the first
    // space and leaves any spaces in the JSON alone. The 7 s outlast the 3 s run, so the final
    // OFFLINE messages are included.
    std::unique_ptr<QProcess> sub = subscribe(QStringLiteral("fleet"), {QStringLiteral("-t"), QStringLiteral("vda5050/#"), QStringLiteral("-v"),
                                                                         QStringLiteral("-W"), QStringLiteral("7")});
    const Result r = simulate(projectOf({fleet}), {QStringLiteral("--seed"), QStringLiteral("7"), QStringLiteral("--duration"),
                                                   QStringLiteral("3s")});
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    finish(*sub);
    std::map<QString, std::vector<ordered_json>> perTopic;
    for (const auto& [topic, payloads] : byTopic(*sub)) {
        for (const QString& payload : payloads) perTopic[topic].push_back(ordered_json::parse(payload.toStdString()));
    }
    for (const QString robot : {"SIM-1", "SIM-2"}) {
        const QString prefix = QStringLiteral("vda5050/v3/Ombrix/") + robot;
        // operator[] adds an empty list for a missing topic, so the size check reports it. The
        // reference stays valid when the state topic is looked up later, since a std::map does not
        // move its elements.
        const std::vector<ordered_json>& connection = perTopic[prefix + QStringLiteral("/connection")];
        ASSERT_GE(connection.size(), 2u) << robot.toStdString();
        EXPECT_EQ(connection.front()["connectionState"], "ONLINE") << robot.toStdString();
        EXPECT_EQ(connection.back()["connectionState"], "OFFLINE") << robot.toStdString();
        const std::vector<ordered_json>& state = perTopic[prefix + QStringLiteral("/state")];
        ASSERT_GE(state.size(), 2u) << robot.toStdString();
        for (std::size_t i = 1; i < state.size(); ++i) {
            // Header ids count per topic: 4 must be followed by 5 even if the robot sent something
            // on another topic in between. A gap would mean a lost message or a counter shared
            // between topics.
            EXPECT_EQ(state[i]["headerId"].get<qint64>(), state[i - 1]["headerId"].get<qint64>() + 1) << robot.toStdString();
        }
        for (const ordered_json& s : state) {
            // Only the major version is compared, so a change within 3.x does not break the test.
            EXPECT_EQ(s["version"].get<std::string>().substr(0, 2), "3.") << robot.toStdString();
            EXPECT_EQ(s["serialNumber"], robot.toStdString());
        }
    }
    // What stays retained says the robots are offline.
    std::unique_ptr<QProcess> retained(broker.startClient(QStringLiteral("mosquitto_sub"),
                                                          {QStringLiteral("-t"), QStringLiteral("vda5050/+/+/+/connection"), QStringLiteral("-v"),
                                                           QStringLiteral("--retained-only"), QStringLiteral("-W"), QStringLiteral("2")}));
    finish(*retained);
    // The three wildcards stand for v3, Ombrix and the robot. A broker keeps one retained message
    // per topic, hence one payload for each of the two robots.
    const std::map<QString, QStringList> last = byTopic(*retained);
    EXPECT_EQ(last.size(), 2u);
    for (const auto& [topic, payloads] : last) {
        ASSERT_EQ(payloads.size(), 1) << topic.toStdString();
        EXPECT_EQ(ordered_json::parse(payloads[0].toStdString())["connectionState"], "OFFLINE") << topic.toStdString();
    }
}

}  // namespace cli_simulate_run_test
