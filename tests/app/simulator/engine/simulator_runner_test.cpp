// The runner of generated topics on fake time, publishing into a double.

#include "app/recorder/storage/file_not_found_error.h"
#include "app/simulator/engine/simulator_runner.h"
#include "playback_fixtures.h"
#include "qt_message_capture.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <gtest/gtest.h>

namespace simulator_runner_test {

using playback_test::PublisherDouble;
using playback_test::SignalCount;

constexpr qint64 kMs = 1000;

SimulatorRunner::RecordingOpener noRecordings() {
    return [](const RecordedSource&) -> QCoro::Task<std::unique_ptr<RecordingFile>> {
        throw FileNotFoundError(QStringLiteral("no recordings here"));
        co_return std::unique_ptr<RecordingFile>();
    };
}

SimulatedTopic topicOf(const QString& text, GeneratorPtr generator, qint64 minMs = 1000, qint64 maxMs = 1000) {
    SimulatedTopic topic;
    topic.topic = text;
    topic.generator = std::move(generator);
    topic.interval = {minMs, maxMs};
    return topic;
}

SimulatedDevice deviceOf(const QString& name, qint64 instances, std::vector<SimulatedTopic> topics) {
    SimulatedDevice device;
    device.name = name;
    device.instanceCount = instances;
    device.topics = std::move(topics);
    return device;
}

std::shared_ptr<CounterGenerator> counter() { return std::make_shared<CounterGenerator>(); }

// A runner on a fake clock with its publisher and event counts.
struct Rig {
    TestClock clock;
    PublisherDouble publisher{&clock};
    SimulatorRunner runner;
    SignalCount changed{&runner, &SimulatorRunner::changedEvent};
    SignalCount stats{&runner, &SimulatorRunner::statsChangedEvent};
    SignalCount lost{&runner, &SimulatorRunner::connectionLostEvent};
    std::vector<TopicErrorEventArgs> errors;

    explicit Rig(std::optional<std::int64_t> seed = std::nullopt)
        : runner(publisher, noRecordings(), SimulatorRunner::Options{seed, std::nullopt, &clock}) {
        QObject::connect(&runner, &SimulatorRunner::topicErrorEvent, &runner,
                         [this](const TopicErrorEventArgs& args) { errors.push_back(args); });
    }
    QStringList sentOn(const QString& topic) const {
        QStringList out;
        for (const auto& p : publisher.sent) {
            if (p.topic == topic) out << QString::fromUtf8(p.payload);
        }
        return out;
    }
};

TEST(SimulatorRunner, SeedsFollowTheThirtyOneHash) {
    // h = 42; "a" (97): 42 × 31 + 97 = 1399; n = 1: 1399 × 31 + 1 = 43370.
    EXPECT_EQ(SimulatorRunner::seedFor(42, QStringLiteral("a"), 1), 43370u);
    // Only the seed's low 32 bits count, and every step keeps 31 bits.
    EXPECT_EQ(SimulatorRunner::seedFor(42 + (std::int64_t(1) << 32), QStringLiteral("a"), 1), 43370u);
    const std::uint32_t long_ = SimulatorRunner::seedFor(-1, QStringLiteral("0f8e6c1d-5a3b-4b8e-9d2f-7c6b5a4e3d2c"), 999);
    EXPECT_LT(long_, 0x8000'0000u);
    std::uint32_t h = 0xFFFF'FFFFu;
    for (QChar c : QStringLiteral("0f8e6c1d-5a3b-4b8e-9d2f-7c6b5a4e3d2c")) h = (h * 31u + c.unicode()) & 0x7FFF'FFFFu;
    EXPECT_EQ(long_, (h * 31u + 999u) & 0x7FFF'FFFFu);
}

TEST(SimulatorRunner, DelaysAreWholeMilliseconds) {
    const std::vector<std::pair<qint64, qint64>> cases{{0, 0}, {-5, 0}, {499, 0}, {500, 1000}, {1499, 1000}, {123'456, 123'000}, {123'500, 124'000}};
    for (const auto& [micros, expected] : cases) EXPECT_EQ(SimulatorRunner::roundToMillis(micros), expected) << micros;
}

TEST(SimulatorRunner, InstancesPublishOnTheirOwnTopicsEverySecond) {
    Rig rig;
    const SimulatedDevice device = deviceOf(QStringLiteral("Line 1"), 3, {topicOf(QStringLiteral("plant/{device}/s{n:3}/v"), counter())});
    rig.runner.startDevice(device);
    EXPECT_EQ(rig.changed.count(), 1);
    EXPECT_EQ(rig.runner.stateOf(device.topics[0].id), TopicRunState::running);
    EXPECT_DOUBLE_EQ(rig.runner.runningRate(), 3.0);
    rig.clock.advance(1000 * kMs);
    // Each instance's first publication falls within the first second.
    for (const QString n : {"001", "002", "003"}) EXPECT_EQ(rig.sentOn("plant/Line 1/s" + n + "/v"), QStringList{"1"}) << n.toStdString();
    rig.clock.advance(9000 * kMs);
    for (const QString n : {"001", "002", "003"}) {
        EXPECT_EQ(rig.sentOn("plant/Line 1/s" + n + "/v"), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    }
    EXPECT_EQ(rig.runner.totalSent(), 30);
    EXPECT_EQ(rig.runner.statsOf(device.topics[0].id).lastPayload, QStringLiteral("10"));
}

TEST(SimulatorRunner, IntervalsBelowTheMinimumAreTheMinimum) {
    RandomSource random(7);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(SimulatorRunner::intervalDraw({500, 200}, random), 500);
    std::set<qint64> seen;
    for (int i = 0; i < 2000; ++i) seen.insert(SimulatorRunner::intervalDraw({200, 203}, random));
    EXPECT_EQ(seen, (std::set<qint64>{200, 201, 202, 203}));
    // A start checks the topic first, and the rules refuse such a range.
    Rig rig;
    const SimulatedDevice device = deviceOf(QStringLiteral("d"), 1, {topicOf(QStringLiteral("t"), counter(), 500, 200)});
    rig.runner.startDevice(device);
    EXPECT_EQ(rig.runner.statsOf(device.topics[0].id).issueKind, SimulationIssueKind::intervalRange);
}

TEST(SimulatorRunner, EqualEndsPublishAtThatPace) {
    Rig rig;
    const SimulatedDevice device = deviceOf(QStringLiteral("d"), 1, {topicOf(QStringLiteral("t"), counter(), 500, 500)});
    rig.runner.startDevice(device);
    rig.clock.advance(5000 * kMs);
    const QList<qint64> times = rig.publisher.times();
    ASSERT_GE(times.size(), 9);
    for (qsizetype i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 500 * kMs);
}

TEST(SimulatorRunner, ARestartBeginsAgain) {
    Rig rig;
    const SimulatedDevice device = deviceOf(QStringLiteral("d"), 1, {topicOf(QStringLiteral("t"), counter())});
    rig.runner.startDevice(device);
    rig.clock.advance(3000 * kMs);
    EXPECT_EQ(rig.runner.statsOf(device.topics[0].id).sent, 3);
    rig.runner.start(device, device.topics);
    EXPECT_EQ(rig.runner.statsOf(device.topics[0].id).sent, 0);
    rig.publisher.sent.clear();
    rig.clock.advance(1000 * kMs);
    EXPECT_EQ(rig.publisher.payloads(), QStringList{"1"});
}

TEST(SimulatorRunner, AMissingImageFolderStopsOnlyItsTopic) {
    Rig rig;
    QTemporaryDir dir;
    auto image = std::make_shared<RandomImageGenerator>();
    image->folderPath = dir.filePath(QStringLiteral("gone"));
    const SimulatedDevice device =
        deviceOf(QStringLiteral("cam"), 2, {topicOf(QStringLiteral("img/{n}"), image), topicOf(QStringLiteral("count/{n}"), counter())});
    rig.runner.startDevice(device);
    const QString imageId = device.topics[0].id;
    EXPECT_EQ(rig.runner.stateOf(imageId), TopicRunState::error);
    EXPECT_EQ(rig.runner.statsOf(imageId).generatorError, GeneratorError::imageFolderNotFound);
    EXPECT_EQ(rig.runner.statsOf(imageId).detail, image->folderPath);
    ASSERT_EQ(rig.errors.size(), 1u);
    EXPECT_EQ(rig.errors[0].device, QStringLiteral("cam"));
    EXPECT_EQ(rig.errors[0].topic, QStringLiteral("img/{n}"));
    EXPECT_EQ(rig.errors[0].message, rig.runner.statsOf(imageId).error);
    EXPECT_EQ(rig.runner.errorCount(), 1);
    EXPECT_EQ(rig.runner.stateOf(device.topics[1].id), TopicRunState::running);
    rig.clock.advance(1000 * kMs);
    EXPECT_EQ(rig.publisher.sent.size(), 2u);
    // Stopped, it still reports its error; only a start clears it.
    rig.runner.stopAll();
    EXPECT_EQ(rig.runner.stateOf(imageId), TopicRunState::error);
}

TEST(SimulatorRunner, ARefusedTopicRecordsTheFinding) {
    Rig rig;
    const SimulatedDevice device = deviceOf(QStringLiteral("d"), 2, {topicOf(QStringLiteral("same/topic"), counter())});
    rig.runner.startDevice(device);
    const auto& stats = rig.runner.statsOf(device.topics[0].id);
    EXPECT_EQ(stats.issueKind, SimulationIssueKind::topicNeedsInstance);
    ASSERT_EQ(rig.errors.size(), 1u);
    EXPECT_EQ(rig.errors[0].topic, QStringLiteral("same/topic"));
    EXPECT_FALSE(rig.runner.isAnyRunning());
}

TEST(SimulatorRunner, ALostConnectionIsReportedOnceUntilAPublicationSucceeds) {
    Rig rig;
    const SimulatedDevice device = deviceOf(QStringLiteral("d"), 1, {topicOf(QStringLiteral("t"), counter())});
    rig.publisher.connected = false;
    rig.runner.startDevice(device);
    rig.clock.advance(3000 * kMs);
    EXPECT_TRUE(rig.publisher.sent.empty());
    EXPECT_EQ(rig.runner.statsOf(device.topics[0].id).sent, 0);
    EXPECT_EQ(rig.lost.count(), 1);
    rig.publisher.connected = true;
    rig.clock.advance(1000 * kMs);
    // The counter went on while nothing could be sent.
    EXPECT_EQ(rig.publisher.payloads(), QStringList{"4"});
    rig.publisher.refuses = true;
    rig.clock.advance(2000 * kMs);
    EXPECT_EQ(rig.lost.count(), 2);
    EXPECT_EQ(rig.runner.statsOf(device.topics[0].id).sent, 1);
}

TEST(SimulatorRunner, TwoPublicationsAHundredMillisecondsApartRaiseOneAnnouncement) {
    Rig rig;
    const SimulatedDevice device = deviceOf(QStringLiteral("d"), 1, {topicOf(QStringLiteral("t"), counter(), 100, 100)});
    rig.runner.startDevice(device);
    while (rig.publisher.sent.empty()) rig.clock.advance(1 * kMs);
    const qint64 firstAt = rig.clock.monotonicMicros();
    rig.clock.advance(100 * kMs);
    ASSERT_EQ(rig.publisher.sent.size(), 2u);
    rig.runner.stopAll();
    rig.clock.advance(399 * kMs);
    EXPECT_EQ(rig.stats.count(), 0);
    rig.clock.advance(1 * kMs);
    EXPECT_EQ(rig.stats.count(), 1);
    EXPECT_EQ(rig.clock.monotonicMicros() - firstAt, 500 * kMs);
    rig.clock.advance(5000 * kMs);
    EXPECT_EQ(rig.stats.count(), 1);
}

TEST(SimulatorRunner, StopAllKeepsStatisticsAndResetForgetsThem) {
    Rig rig;
    const SimulatedDevice device = deviceOf(QStringLiteral("d"), 2, {topicOf(QStringLiteral("t/{n}"), counter())});
    Simulation simulation;
    simulation.devices = {device};
    rig.runner.startAll(simulation);
    rig.clock.advance(2000 * kMs);
    EXPECT_EQ(rig.runner.totalSent(), 4);
    rig.runner.stopAll();
    EXPECT_FALSE(rig.runner.isAnyRunning());
    EXPECT_EQ(rig.runner.totalSent(), 4);
    rig.clock.advance(2000 * kMs);
    EXPECT_EQ(rig.runner.totalSent(), 4);
    const int announced = rig.stats.count();
    rig.runner.reset();
    EXPECT_EQ(rig.runner.totalSent(), 0);
    EXPECT_EQ(rig.runner.errorCount(), 0);
    EXPECT_EQ(rig.stats.count(), announced + 1);
}

TEST(SimulatorRunner, StateOfCreatesNoRecord) {
    Rig rig;
    EXPECT_EQ(rig.runner.stateOf(QStringLiteral("never")), TopicRunState::stopped);
    EXPECT_EQ(rig.runner.totalSent(), 0);
    rig.runner.stopTopics({QStringLiteral("never")});
    EXPECT_EQ(rig.changed.count(), 1);
    EXPECT_EQ(rig.runner.statsOf(QStringLiteral("never")).sent, 0);
}

// The publication times of each topic, in order.
std::map<QString, std::vector<qint64>> timesByTopic(const std::vector<playback_test::Published>& sent) {
    std::map<QString, std::vector<qint64>> out;
    for (const auto& p : sent) out[p.topic].push_back(p.at);
    return out;
}

TEST(SimulatorRunner, TheNextTickFollowsThePlanNotTheClock) {
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    struct Case {
        qint64 due, interval, now, expected;
    };
    const std::vector<Case> cases{
        {1000, 100, 1000, 1100},  // on time
        {1000, 100, 1060, 1100},  // late, the lateness is not carried on
        {1000, 100, 1099, 1100},
        {1000, 100, 1100, 1200},  // its next tick would be due already: skipped
        {1000, 100, 1250, 1300},  // behind: the first time after now on its grid
        {1000, 100, 5000, 5100},
        {1000, 0, 1000, 1001},    // a tick is never planned twice for one time
        {max - 50, 100, max - 50, max},
        {0, max, 5, max},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SimulatorRunner::nextDue(c.due, c.interval, c.now), c.expected) << c.due << " " << c.interval << " " << c.now;
    }
}

// Each publication takes 2 ms of the loop's time. Every instance still
// publishes every 100 ms exactly, at its own place in the interval, so the
// topic reaches the rate that it promises and the instances stay apart.
TEST(SimulatorRunner, SlowPublicationsNeitherStretchTheIntervalsNorMergeTheInstances) {
    Rig rig;
    rig.publisher.onPublish = [&rig] { rig.clock.advance(2 * kMs); };
    const SimulatedDevice device = deviceOf(QStringLiteral("d"), 20, {topicOf(QStringLiteral("t/{n}"), counter(), 100, 100)});
    rig.runner.startDevice(device);
    rig.clock.advance(10'000 * kMs);
    rig.runner.stopAll();
    const auto times = timesByTopic(rig.publisher.sent);
    ASSERT_EQ(times.size(), 20u);
    std::set<qint64> places;
    for (const auto& [topic, at] : times) {
        // The first within the first 100 ms (or a little after, behind the
        // others' slow publications), then one every 100 ms: once the first
        // rounds have settled who waits behind whom, exactly.
        EXPECT_GE(at.size(), 99u) << topic.toStdString();
        for (std::size_t i = 3; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 100 * kMs) << topic.toStdString() << " " << i;
        places.insert(at.front() % (100 * kMs));
    }
    // 20 places drawn from 101 whole milliseconds: most of them differ, and
    // they stay where they were drawn.
    EXPECT_GE(places.size(), 12u);
    EXPECT_EQ(rig.runner.statsOf(device.topics[0].id).sent, qint64(rig.publisher.sent.size()));
}

// The loop stalls for a second (a suspended machine) in the middle of a
// run: afterwards every instance publishes once and goes on at its old
// place in the interval, with no burst that makes up for the missed ticks.
TEST(SimulatorRunner, AfterAStallInstancesStartAgainWithoutCatchingUp) {
    Rig rig;
    constexpr qint64 kStall = 1000 * kMs;
    qint64 stallEnd = 0;
    rig.publisher.onPublish = [&] {
        if (rig.publisher.sent.size() != 55) return;
        rig.clock.advance(kStall);
        stallEnd = rig.clock.monotonicMicros();
    };
    const SimulatedDevice device = deviceOf(QStringLiteral("d"), 10, {topicOf(QStringLiteral("t/{n}"), counter(), 100, 100)});
    rig.runner.startDevice(device);
    rig.clock.advance(4000 * kMs);
    ASSERT_GT(stallEnd, 0);
    const auto times = timesByTopic(rig.publisher.sent);
    ASSERT_EQ(times.size(), 10u);
    for (const auto& [topic, at] : times) {
        // Nothing was sent while the loop stood still.
        for (const qint64 t : at) EXPECT_FALSE(t > stallEnd - kStall && t < stallEnd) << topic.toStdString();
        // At most the tick of its return and one of its plan in the first
        // 100 ms after the stall; 10 a second afterwards.
        const auto within = [&at](qint64 from, qint64 to) { return std::count_if(at.begin(), at.end(), [&](qint64 t) { return t >= from && t < to; }); };
        EXPECT_LE(within(stallEnd, stallEnd + 100 * kMs), 2) << topic.toStdString();
        EXPECT_EQ(within(stallEnd + 100 * kMs, stallEnd + 1100 * kMs), 10) << topic.toStdString();
        // Every publication but the one on its return lies on its old grid.
        int offGrid = 0;
        for (const qint64 t : at) offGrid += (t - at.front()) % (100 * kMs) != 0 ? 1 : 0;
        EXPECT_LE(offGrid, 1) << topic.toStdString();
    }
}

// The schedule's log is silent unless asked for; asked for, it states where
// each instance's first tick falls (a benchmark computes the best pace that
// such a plan allows from it), and each tick with its lateness.
TEST(SimulatorRunner, TheTickLogStatesThePlanThatTheInstancesKeep) {
    const QString category = QStringLiteral("ombrix.simulator.ticks");
    const SimulatedDevice device = deviceOf(QStringLiteral("d"), 5, {topicOf(QStringLiteral("t/{n}"), counter(), 100, 100)});
    {
        test_support::QtMessageCapture log(category);
        Rig rig(7);
        rig.runner.startDevice(device);
        rig.clock.advance(300 * kMs);
        ASSERT_FALSE(rig.publisher.sent.empty());
        EXPECT_TRUE(log.categoryMessages().isEmpty()) << log.categoryMessages().join(u'\n').toStdString();
    }
    QLoggingCategory::setFilterRules(QStringLiteral("ombrix.simulator.ticks.info=true\nombrix.simulator.ticks.debug=true"));
    test_support::QtMessageCapture log(category);
    Rig rig(7);
    const qint64 start = rig.clock.monotonicMicros();
    rig.runner.startDevice(device);
    rig.clock.advance(350 * kMs);
    rig.runner.stopAll();
    QLoggingCategory::setFilterRules(QString());

    const auto times = timesByTopic(rig.publisher.sent);
    const QStringList lines = log.categoryMessages();
    const QRegularExpression first(QStringLiteral("^first tick: (\\S+) at \\+(\\d+) us, every 100-100 ms$"));
    int firsts = 0;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = first.match(line);
        if (!m.hasMatch()) continue;
        ++firsts;
        const QString topic = m.captured(1);
        ASSERT_EQ(times.count(topic), 1u) << line.toStdString();
        // The stated place is where the instance publishes, on every round.
        EXPECT_EQ(times.at(topic).front() - start, m.captured(2).toLongLong()) << line.toStdString();
        EXPECT_LT(m.captured(2).toLongLong(), 100 * kMs + 1) << line.toStdString();
    }
    EXPECT_EQ(firsts, 5);
    // One line per tick; on fake time every tick runs when it was planned.
    const QStringList ticks = lines.filter(QRegularExpression(QStringLiteral("^tick: t/\\d planned \\d+ ran \\d+ late 0 us$")));
    EXPECT_EQ(ticks.size(), qsizetype(rig.publisher.sent.size()));
}

// The first delay is a real draw of one interval, kept to the microsecond:
// the instances' phases are not bunched on whole milliseconds.
TEST(SimulatorRunner, FirstTicksFallToTheMicrosecond) {
    const SimulatedDevice device = deviceOf(QStringLiteral("d"), 20, {topicOf(QStringLiteral("t/{n}"), counter(), 100, 100)});
    Rig rig(7);
    const qint64 start = rig.clock.monotonicMicros();
    rig.runner.startDevice(device);
    rig.clock.advance(100 * kMs);
    rig.runner.stopAll();
    const auto times = timesByTopic(rig.publisher.sent);
    ASSERT_EQ(times.size(), 20u);
    int offTheMillisecond = 0;
    for (const auto& [topic, at] : times) {
        const qint64 first = at.front() - start;
        EXPECT_GE(first, 0) << topic.toStdString();
        EXPECT_LT(first, 100 * kMs) << topic.toStdString();
        if (first % 1000 != 0) ++offTheMillisecond;
    }
    EXPECT_GT(offTheMillisecond, 15);
}

struct SeededRun {
    std::vector<playback_test::Published> sent;
};

SeededRun runSeeded(const Simulation& simulation, std::optional<std::int64_t> seed) {
    Rig rig(seed);
    rig.runner.startAll(simulation);
    rig.clock.advance(5000 * kMs);
    return {rig.publisher.sent};
}

TEST(SimulatorRunner, ASeedRepeatsPayloadsAndDelays) {
    auto walk = std::make_shared<RandomWalkGenerator>();
    auto text = std::make_shared<RandomStringGenerator>();
    const SimulatedDevice device =
        deviceOf(QStringLiteral("d"), 3,
                 {topicOf(QStringLiteral("walk/{n}"), walk, 200, 700), topicOf(QStringLiteral("json/{n}"), TemplateGenerator::example(), 300, 900),
                  topicOf(QStringLiteral("text/{n}"), text, 100, 400)});
    Simulation simulation;
    simulation.devices = {device};
    const SeededRun a = runSeeded(simulation, 42), b = runSeeded(simulation, 42);
    ASSERT_GT(a.sent.size(), 50u);
    ASSERT_EQ(a.sent.size(), b.sent.size());
    for (std::size_t i = 0; i < a.sent.size(); ++i) {
        EXPECT_EQ(a.sent[i].topic, b.sent[i].topic) << i;
        EXPECT_EQ(a.sent[i].payload, b.sent[i].payload) << i;
        EXPECT_EQ(a.sent[i].at, b.sent[i].at) << i;
    }
    const SeededRun c = runSeeded(simulation, std::nullopt), d = runSeeded(simulation, std::nullopt);
    bool differ = c.sent.size() != d.sent.size();
    for (std::size_t i = 0; !differ && i < c.sent.size(); ++i) differ = c.sent[i].payload != d.sent[i].payload || c.sent[i].at != d.sent[i].at;
    EXPECT_TRUE(differ);
}

TEST(SimulatorRunner, PropertiesOnlyWhereTheConnectionSpeaksThem) {
    struct Case {
        bool v5;
        GeneratorPtr generator;
        std::optional<QString> topicContentType;
        std::optional<QString> contentType;
        bool utf8;
    };
    const std::vector<Case> cases{
        {true, TemplateGenerator::example(), std::nullopt, QStringLiteral("application/json"), true},
        {true, TemplateGenerator::example(), QStringLiteral("text/x-own"), QStringLiteral("text/x-own"), true},
        {true, counter(), std::nullopt, std::nullopt, true},
        {false, TemplateGenerator::example(), QStringLiteral("text/x-own"), std::nullopt, false},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.publisher.properties = c.v5;
        SimulatedTopic topic = topicOf(QStringLiteral("p/{n}"), c.generator);
        topic.mqtt5.contentType = c.topicContentType;
        topic.mqtt5.userProperties = {{QStringLiteral("dev"), QStringLiteral("{n:3}")}, {QStringLiteral("{n}"), QStringLiteral("x")}};
        SimulatedDevice device = deviceOf(QStringLiteral("d"), 7, {topic});
        rig.runner.startDevice(device);
        // Each instance's first publication falls somewhere in its first
        // interval, at 0 ms too (then it publishes again at 1000 ms): what
        // counts is that every instance published, not how often.
        rig.clock.advance(1000 * kMs);
        std::set<QString> published;
        for (const auto& p : rig.publisher.sent) published.insert(p.topic);
        EXPECT_EQ(published, (std::set<QString>{"p/1", "p/2", "p/3", "p/4", "p/5", "p/6", "p/7"}));
        ASSERT_LE(rig.publisher.sent.size(), 14u);
        for (const auto& p : rig.publisher.sent) {
            if (!c.v5) {
                EXPECT_FALSE(p.properties.has_value());
                continue;
            }
            ASSERT_TRUE(p.properties.has_value());
            EXPECT_EQ(p.properties->contentType, c.contentType);
            EXPECT_EQ(p.properties->payloadFormatUtf8, c.utf8);
            const QString n = p.topic.mid(2);
            ASSERT_EQ(p.properties->userProperties.size(), 2);
            EXPECT_EQ(p.properties->userProperties[0], (MqttUserPropertyEntry{QStringLiteral("dev"), n.rightJustified(3, QLatin1Char('0'))}));
            EXPECT_EQ(p.properties->userProperties[1], (MqttUserPropertyEntry{QStringLiteral("{n}"), QStringLiteral("x")}));
        }
    }
}

}  // namespace simulator_runner_test
