// The VDA 5050 fleet and rule checker on a large fleet:
// - the fleet built from a full buffer (100,000 messages: 100 robots'
//   states and visualizations, written by our writer), with the payloads
//   decoded as the viewer decodes them, message by message and newest first
//   through addAll, and from values decoded before; target under 500 ms;
// - the checker over a stream of 100 robots' states, visualizations,
//   connections and orders; target 100,000 messages/s on one core;
// - `tick` with 1,000 robots and 10,000 open requests, both the pass that
//   finds nothing and the one that reports every request; target under 5 ms;
// - `maps` and `boundsOf` of every map with 100 robots, orders and zone
//   sets, as the map calls them on every paint; target under 1 ms.
// The program fails when a measured side did not do the whole job.

#include "app/common/utils/payload_decoding.h"
#include "app/messages/mqtt_message_buffer.h"
#include "app/protocol/protocol_registry.h"
#include "app/protocol/vda5050/fleet_state.h"
#include "app/protocol/vda5050/vda5050_checker.h"
#include "app/protocol/vda5050/vda5050_profile.h"
#include "app/protocol/vda5050/vda5050_writer.h"
#include "bench_check.h"

#include <QCoreApplication>
#include <QHash>
#include <benchmark/benchmark.h>

#include <cmath>

// Writes the messages of simulated robots to JSON and replays them into a fresh FleetState or
// Vda5050Checker in each iteration of the fleet and stream cases. fleetBuffer is the root of that
// input: three cases read all of it, and checkerStream takes its first 20,000 messages and mixes
// connections and orders in. The tick and map cases build smaller inputs of their own. Topics,
// header ids and times have to agree across these builders, since the stream case accepts no
// finding at all. main reads the flag kept here after the last case.
bool& benchFailed() {
    static bool failed = false;
    return failed;
}

namespace {

constexpr int kRobots = 100;
// A multiple of 200, which is one state and one visualization for each of the 100 robots, so the
// last round is complete. 100,000 messages make 500 rounds.
constexpr qsizetype kBufferMessages = 100'000;
// A fixed start instead of the current time, so that every run works on the same payloads.
const DateTime kStart = DateTime::utc(2024, 5, 1, 12);
constexpr Vda5050Writer kWriter{VdaVersion::v3};

// The topic up to the message type, which callers append after a slash. The number is padded to
// three digits: robot 7 gives uagv/v3/acme/r007.
QString robotKey(int robot) { return QStringLiteral("uagv/v3/acme/r%1").arg(robot, 3, 10, QLatin1Char('0')); }
// Spreads the robots over hall-0, hall-1 and hall-2. Of 100 robots, hall-0 gets 34 and the other
// two 33 each. BM_MapsAndBounds relies on there being three.
QString mapOf(int robot) { return QStringLiteral("hall-%1").arg(robot % 3); }

// Manufacturer and serial number repeat the last two parts of robotKey, acme and r007 for robot 7,
// so that header and topic name the same robot. A caller with other topic names has to replace the
// serial number, as checkerWithRequests does.
VdaHeader header(int robot, qint64 id, const DateTime& at) {
    return VdaHeader{id, at, QStringLiteral("3.0.0"), QStringLiteral("acme"),
                     QStringLiteral("r%1").arg(robot, 3, 10, QLatin1Char('0'))};
}

// A state as a simulated robot sends it on its way: a few nodes ahead,
// its action states, battery and safety; about 1.5 KB of JSON.
VdaState stateOf(int robot, qint64 id, const DateTime& at, double x) {
    VdaState s(header(robot, id, at));
    s.orderId = QStringLiteral("order-%1").arg(robot);
    s.orderUpdateId = 1;
    s.lastNodeId = QStringLiteral("n0");
    // The nodes ahead of n0 are n2 to n10, numbered evenly, one unit apart in x.
    for (int i = 0; i < 5; ++i)
        s.nodeStates.push_back(VdaNodeState{QStringLiteral("n%1").arg(2 * (i + 1)), 2 * (i + 1), true, std::nullopt,
                                            VdaNodePosition{x + i, 1.0 * robot, std::nullopt, mapOf(robot)}});
    // An edge takes the odd number between two neighbouring nodes: i = 0 gives e3, between n2 and
    // n4. Five nodes leave four such gaps.
    for (int i = 0; i < 4; ++i) s.edgeStates.push_back(VdaEdgeState{QStringLiteral("e%1").arg(2 * i + 3), 2 * i + 3, true, std::nullopt});
    for (int i = 0; i < 3; ++i)
        s.actionStates.push_back(VdaActionState{QStringLiteral("a%1").arg(i), QStringLiteral("pick"), QStringLiteral("WAITING"),
                                                std::nullopt, std::nullopt});
    // The robot's number is its y, so each robot moves along a line of its own and only x changes
    // between its messages.
    s.position = VdaPosition{x, 1.0 * robot, 0.5, mapOf(robot), true, 0.95, std::nullopt};
    s.velocity = VdaVelocity{0.8, 0.0, 0.0};
    s.driving = true;
    s.powerSupply = VdaPowerSupply{80.0, false, 48.0, std::nullopt, std::nullopt, std::nullopt};
    s.operatingMode = QStringLiteral("AUTOMATIC");
    s.safetyState = VdaSafetyState{QStringLiteral("NONE"), false};
    return s;
}

VdaVisualization visualizationOf(int robot, qint64 id, const DateTime& at, double x) {
    VdaVisualization v(header(robot, id, at));
    v.position = VdaPosition{x, 1.0 * robot, 0.5, mapOf(robot), true, std::nullopt, std::nullopt};
    v.velocity = VdaVelocity{0.8, 0.0, 0.0};
    return v;
}

ReceivedMqttMessagePtr received(const QString& topic, const VdaMessage& message, const DateTime& at) {
    auto m = std::make_shared<ReceivedMqttMessage>();
    m->topic = topic;
    // The payload is text, not the JSON value, so the cases that start from the buffer also pay
    // for decoding.
    m->payload = QByteArray::fromStdString(kWriter.toJson(message).dump());
    m->receivedOn = at;
    return m;
}

// 100,000 messages of 100 robots: each robot's state, then its
// visualization, every 10 ms of simulated time, each a step further.
const MQTTMessageBuffer& fleetBuffer() {
    // Built on the first call and shared by all later ones, because the library may call a
    // benchmark function several times while it looks for an iteration count. The buffer is never
    // deleted, so references to it stay valid until the program ends.
    static MQTTMessageBuffer* buffer = [] {
        auto* b = new MQTTMessageBuffer();
        std::vector<ReceivedMqttMessagePtr> messages;
        messages.reserve(std::size_t(kBufferMessages));
        for (qsizetype i = 0; i < kBufferMessages; ++i) {
            const int robot = int(i % kRobots);
            // Robots take turns within blocks of 100, and blocks alternate between states and
            // visualizations. Message 250 is robot 50 in round 1: block 2 is even, so it is a
            // state, with header id 2, x 0.1 and a time of 25 ms after the start. The ids of each
            // topic thus rise by one without gaps.
            const qint64 round = i / (2 * kRobots);
            const bool state = (i / kRobots) % 2 == 0;
            const DateTime at = kStart.addMicroseconds(i * 100);
            const double x = 0.1 * double(round);
            if (state)
                messages.push_back(received(robotKey(robot) + QStringLiteral("/state"), stateOf(robot, round + 1, at, x), at));
            else
                messages.push_back(received(robotKey(robot) + QStringLiteral("/visualization"),
                                            visualizationOf(robot, round + 1, at, x + 0.05), at));
        }
        b->storeAll(messages);
        return b;
    }();
    return *buffer;
}

// Gives the JSON value when the payload decodes as JSON, otherwise the bytes, so a payload that is
// not JSON still reaches the fleet or the checker.
ProtocolData decoded(const ReceivedMqttMessagePtr& m) {
    const DecodedPayload d = PayloadDecoding::decode(m->payload, PayloadDecoder::automatic);
    if (d.isJson && d.json) return *d.json;
    return d.bytes;
}

bool fleetComplete(const FleetState<ReceivedMqttMessagePtr>& fleet) {
    const auto vehicles = fleet.vehicles();
    if (vehicles.size() != std::size_t(kRobots)) return false;
    // The trail must be exactly full. Each robot has 1,000 positions in the buffer, so this holds
    // as long as kTrailLength is not above that and every position is kept.
    for (const auto* v : vehicles)
        if (!v->state || !v->visualization || v->trail.size() != VehicleState<ReceivedMqttMessagePtr>::kTrailLength)
            return false;
    return true;
}

void BM_FleetFromBuffer(benchmark::State& state) {
    const MQTTMessageBuffer& buffer = fleetBuffer();
    // Guards the input itself: a buffer that kept fewer messages than were stored would make the
    // later figures look better than they are.
    if (buffer.length() != kBufferMessages) failBench(state, "short buffer");
    qint64 bytes = buffer.totalBytes();
    for (auto _ : state) {
        // Registry and fleet are made anew in every iteration, so each one starts with an empty
        // fleet and includes the set-up of the registry.
        const ProtocolRegistry registry = ProtocolRegistry::standard();
        FleetState<ReceivedMqttMessagePtr> fleet;
        qsizetype taken = 0;
        for (qsizetype i = 0; i < buffer.length(); ++i) {
            const ReceivedMqttMessagePtr& m = buffer.at(i);
            const auto match = registry.match(m->topic);
            // A message counts only if its topic is matched and the fleet accepts it. Without a
            // match the payload is not even decoded.
            if (match && fleet.add(*match, decoded(m), m->receivedOn, m)) ++taken;
        }
        if (taken != kBufferMessages || !fleetComplete(fleet)) failBench(state, "fleet incomplete");
        benchmark::DoNotOptimize(fleet);
    }
    state.counters["MB"] = double(bytes) / 1e6;
    state.SetItemsProcessed(state.iterations() * kBufferMessages);
}

// The same through addAll: newest first, decoding only what shows.
void BM_FleetFromBufferNewestFirst(benchmark::State& state) {
    const MQTTMessageBuffer& buffer = fleetBuffer();
    std::size_t decodedCount = 0;
    for (auto _ : state) {
        const ProtocolRegistry registry = ProtocolRegistry::standard();
        FleetState<ReceivedMqttMessagePtr> fleet;
        // Reset in each iteration, so the counter shows the decodings of a single pass and not
        // their sum.
        decodedCount = 0;
        // The fleet asks for each part of a message by its index: topic match, decoded data,
        // receive time and the message itself. Because decoding sits in a callback of its own, it
        // costs time just for the indexes the fleet asks for.
        fleet.addAll(
            buffer.length(), [&](qsizetype i) { return registry.match(buffer.at(i)->topic); },
            [&](qsizetype i) {
                ++decodedCount;
                return decoded(buffer.at(i));
            },
            [&](qsizetype i) { return buffer.at(i)->receivedOn; }, [&](qsizetype i) { return buffer.at(i); });
        // There is no count of accepted messages to compare here, so the finished fleet is the
        // whole check.
        if (!fleetComplete(fleet)) failBench(state, "fleet incomplete");
        benchmark::DoNotOptimize(fleet);
    }
    state.counters["decoded"] = double(decodedCount);
    state.SetItemsProcessed(state.iterations() * kBufferMessages);
}

void BM_FleetFromDecodedValues(benchmark::State& state) {
    const MQTTMessageBuffer& buffer = fleetBuffer();
    const ProtocolRegistry registry = ProtocolRegistry::standard();
    std::vector<std::pair<ProtocolTopic, ProtocolData>> values;
    // Matching and decoding happen before the loop, which leaves the cost of FleetState::add alone
    // in the figure. Entry i belongs to message i of the buffer, from which the loop still takes
    // the time and the message.
    for (qsizetype i = 0; i < buffer.length(); ++i) values.emplace_back(*registry.match(buffer.at(i)->topic), decoded(buffer.at(i)));
    for (auto _ : state) {
        FleetState<ReceivedMqttMessagePtr> fleet;
        qsizetype taken = 0;
        for (qsizetype i = 0; i < buffer.length(); ++i)
            taken += fleet.add(values[std::size_t(i)].first, values[std::size_t(i)].second, buffer.at(i)->receivedOn, buffer.at(i));
        if (taken != kBufferMessages || !fleetComplete(fleet)) failBench(state, "fleet incomplete");
        benchmark::DoNotOptimize(fleet);
    }
    state.SetItemsProcessed(state.iterations() * kBufferMessages);
}

// The checker's input: 100 robots' states and visualizations with a
// connection and an order now and then, decoded, in arrival order.
struct Stream {
    // The four lists run in parallel: entry i of each describes the same message, so whatever adds
    // a message has to push to all four.
    std::vector<QString> topics;
    std::vector<ProtocolTopic> matches;
    std::vector<ProtocolData> data;
    std::vector<DateTime> times;
};

const Stream& checkerStream() {
    // Built once, and by value, so the checker case reads decoded data and pays for neither
    // matching nor decoding.
    static const Stream stream = [] {
        Stream s;
        const ProtocolRegistry registry = ProtocolRegistry::standard();
        const MQTTMessageBuffer& buffer = fleetBuffer();
        QHash<QString, qint64> ids;  // header ids of the added topics, one after another
        // The first 100 rounds of the buffer. With 207 connections and 199 orders added, the
        // stream holds 20,406 messages.
        constexpr qsizetype count = 20'000;
        for (qsizetype i = 0; i < count; ++i) {
            const ReceivedMqttMessagePtr& m = buffer.at(i);
            s.topics.push_back(m->topic);
            s.matches.push_back(*registry.match(m->topic));
            s.data.push_back(decoded(m));
            s.times.push_back(m->receivedOn);
            // The robot follows from the index because fleetBuffer fills the buffer in turns of
            // kRobots. If that order changes, this has to change with it.
            const int robot = int(i % kRobots);
            // 97 shares no factor with the 100 robots, so the connections move from robot to
            // robot: i = 97 falls on robot 97, i = 194 on robot 94. The same holds for 101 below.
            // At i = 0 both are added after the state, with its receive time.
            if (i % 97 == 0) {
                const QString topic = robotKey(robot) + QStringLiteral("/connection");
                // A topic seen for the first time starts at 0 in the hash, so its first header id
                // is 1 and the next ones follow without a gap.
                VdaConnection c(header(robot, ++ids[topic], m->receivedOn));
                c.connectionState = QStringLiteral("ONLINE");
                s.topics.push_back(topic);
                s.matches.push_back(*registry.match(topic));
                s.data.push_back(kWriter.toJson(c));
                s.times.push_back(m->receivedOn);
            }
            if (i % 101 == 0) {
                const QString topic = robotKey(robot) + QStringLiteral("/order");
                VdaOrder o(header(robot, ++ids[topic], m->receivedOn));
                // Named after the index, so no two orders in the stream share an id.
                o.orderId = QStringLiteral("order-%1").arg(i);
                for (int n = 0; n < 5; ++n) {
                    VdaNode node;
                    node.nodeId = QStringLiteral("n%1").arg(2 * n);
                    node.sequenceId = 2 * n;
                    node.released = true;
                    node.actions.push_back(VdaAction(QStringLiteral("a%1").arg(n), QStringLiteral("pick")));
                    o.nodes.push_back(node);
                    // No edge leads to the first node. From n = 1 on, the edge gets the odd number
                    // before its node: n = 1 gives e1, between n0 and n2. An order thus has five
                    // nodes and four edges.
                    if (n == 0) continue;
                    VdaEdge edge;
                    edge.edgeId = QStringLiteral("e%1").arg(2 * n - 1);
                    edge.sequenceId = 2 * n - 1;
                    edge.released = true;
                    o.edges.push_back(edge);
                }
                s.topics.push_back(topic);
                s.matches.push_back(*registry.match(topic));
                s.data.push_back(kWriter.toJson(o));
                s.times.push_back(m->receivedOn);
            }
        }
        return s;
    }();
    return stream;
}

void BM_CheckerThroughput(benchmark::State& state) {
    const Stream& s = checkerStream();
    std::size_t findings = 0;
    for (auto _ : state) {
        // A checker must not see the stream twice: its header ids would start again from 1 and no
        // longer follow the last ones. Hence a new one for each pass.
        Vda5050Checker checker;
        findings = 0;
        for (std::size_t i = 0; i < s.topics.size(); ++i)
            findings += checker.check(s.topics[i], s.matches[i], s.data[i], s.times[i], false).size();
        benchmark::DoNotOptimize(findings);
    }
    // A clean stream: every header id follows the last, every order is sound.
    if (findings != 0) failBench(state, "findings in a clean stream: " + std::to_string(findings));
    state.counters["messages"] = double(s.topics.size());
    state.SetItemsProcessed(state.iterations() * qint64(s.topics.size()));
}

// 1,000 robots, each with a state carrying 10 open zone requests.
std::unique_ptr<Vda5050Checker> checkerWithRequests() {
    auto checker = std::make_unique<Vda5050Checker>();
    const ProtocolRegistry registry = ProtocolRegistry::standard();
    for (int robot = 0; robot < 1000; ++robot) {
        VdaState s(header(robot, 1, kStart));
        for (int r = 0; r < 10; ++r)
            s.zoneRequests.push_back(VdaZoneRequest{QStringLiteral("req-%1-%2").arg(robot).arg(r), QStringLiteral("ACCESS"),
                                                    QStringLiteral("zone-%1").arg(r), QStringLiteral("zs"),
                                                    QStringLiteral("REQUESTED")});
        const QString topic = QStringLiteral("uagv/v3/acme/robot-%1/state").arg(robot);
        Vda5050Profile profile;
        const auto match = profile.matchTopic(topic);
        // header named the robot r007 or the like, while the topic says robot-7. The serial number
        // is replaced before the state is written, so that both agree.
        s.header.serialNumber = QStringLiteral("robot-%1").arg(robot);
        checker->check(topic, *match, ProtocolData(kWriter.toJson(s)), kStart, false);
    }
    return checker;
}

void BM_TickQuiet(benchmark::State& state) {
    // One checker serves all iterations. The time passed to tick stays the same, so the requests
    // do not grow older from one iteration to the next.
    const auto checker = checkerWithRequests();
    for (auto _ : state) {
        // 9 s on: no request is due, no robot silent; every one is looked at.
        const auto findings = checker->tick(kStart.addMicroseconds(9'000'000));
        if (!findings.empty()) failBench(state, "unexpected findings");
        benchmark::DoNotOptimize(findings);
    }
    state.counters["requests"] = 10'000;
}

void BM_TickReportingAll(benchmark::State& state) {
    std::vector<std::pair<QString, ProtocolFinding>> findings;
    for (auto _ : state) {
        // Building 1,000 states and checking them takes far more than a tick, so it stays outside
        // the timing. Each iteration needs a new checker, whose requests have not been reported
        // yet.
        state.PauseTiming();
        findings.clear();
        auto checker = checkerWithRequests();
        state.ResumeTiming();
        // 40 s on: every robot silent and every request unanswered.
        findings = checker->tick(kStart.addMicroseconds(40'000'000));
        state.PauseTiming();
        // One finding for each of the 1,000 silent robots and one for each of the 10,000 requests.
        if (findings.size() != 11'000) failBench(state, "short tick: " + std::to_string(findings.size()));
        benchmark::DoNotOptimize(findings);
        // Frees the checker while the clock is stopped. Left to the end of the loop body, its
        // destruction would count towards the tick.
        checker.reset();
        state.ResumeTiming();
    }
    state.counters["findings"] = 11'000;
}

// 100 robots on 3 maps, each with an order of 10 placed nodes, and 3 zone
// sets of 10 zones per map.
const FleetState<ReceivedMqttMessagePtr>& paintedFleet() {
    static const FleetState<ReceivedMqttMessagePtr> fleet = [] {
        FleetState<ReceivedMqttMessagePtr> f;
        const ProtocolRegistry registry = ProtocolRegistry::standard();
        for (int robot = 0; robot < kRobots; ++robot) {
            const QString key = robotKey(robot);
            // Sends a message through the writer and the registry, as if it had arrived on the
            // robot's topic. The fleet gets a null message pointer, as nothing in the map case
            // reads it.
            const auto add = [&](const QString& type, const VdaMessage& m) {
                const QString topic = key + QLatin1Char('/') + type;
                f.add(*registry.match(topic), ProtocolData(kWriter.toJson(m)), kStart, nullptr);
            };
            add(QStringLiteral("state"), stateOf(robot, 1, kStart, robot));
            add(QStringLiteral("visualization"), visualizationOf(robot, 1, kStart, robot + 0.5));
            VdaOrder o(header(robot, 1, kStart));
            o.orderId = QStringLiteral("o");
            for (int n = 0; n < 10; ++n) {
                VdaNode node;
                node.nodeId = QStringLiteral("n%1").arg(n);
                node.sequenceId = 2 * n;
                // The path runs diagonally from the robot's own x: robot 99 has its nodes from x
                // 99, y 0 to x 108, y 9, all on the robot's map.
                node.nodePosition = VdaNodePosition{double(robot + n), double(n), std::nullopt, mapOf(robot)};
                o.nodes.push_back(node);
            }
            add(QStringLiteral("order"), o);
        }
        for (int map = 0; map < 3; ++map) {
            // Three sets on each of three maps with ten zones each make 90 zones. The set ids
            // repeat from map to map, so only map and set id together tell two sets apart.
            for (int set = 0; set < 3; ++set) {
                VdaZoneSetMessage z(header(0, 1, kStart));
                z.zoneSet.mapId = QStringLiteral("hall-%1").arg(map);
                z.zoneSet.zoneSetId = QStringLiteral("zs-%1").arg(set);
                // Rectangles from y -5 to 0, as wide as their number: zone 9 reaches from x 0 to
                // 9, and zone 0 has no width.
                for (int zone = 0; zone < 10; ++zone)
                    z.zoneSet.zones.push_back(VdaZone{QStringLiteral("z%1").arg(zone), QStringLiteral("BLOCKED"), std::nullopt,
                                                      {{0, 0}, {double(zone), 0}, {double(zone), -5}, {0, -5}},
                                                      ordered_json::object()});
                f.add(*registry.match(QStringLiteral("uagv/v3/acme/master/zoneSet")), ProtocolData(kWriter.toJson(z)),
                      kStart, nullptr);
            }
        }
        return f;
    }();
    return fleet;
}

void BM_MapsAndBounds(benchmark::State& state) {
    const auto& fleet = paintedFleet();
    // Exactly 100: the zone sets arrive under master, which must not show up as one more vehicle.
    if (fleet.vehicles().size() != std::size_t(kRobots)) failBench(state, "short fleet");
    for (auto _ : state) {
        const std::vector<QString> maps = fleet.maps();
        double extent = 0;
        // The widths are added up so that every result is used and the compiler cannot drop the
        // calls.
        for (const QString& map : maps)
            if (const auto bounds = fleet.boundsOf(map)) extent += bounds->width();
        // Written as a negation so that a NaN in the sum fails as well.
        if (maps.size() != 3 || !(extent > 0)) failBench(state, "maps or bounds missing");
        benchmark::DoNotOptimize(extent);
    }
}

}  // namespace

BENCHMARK(BM_FleetFromBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FleetFromBufferNewestFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FleetFromDecodedValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckerThroughput)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickQuiet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickReportingAll)->Unit(benchmark::kMillisecond);
// Shown in microseconds, as the target of 1 ms would leave few digits in the unit of the other
// cases.
BENCHMARK(BM_MapsAndBounds)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Stops at a mistyped flag before the costly inputs are built, since they are made on first
    // use inside the cases.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return benchFailed() ? 1 : 0;
}
