/*
 * Feeds VDA 5050 messages into a FleetState and checks what it keeps of each robot and map. A
 * message travels as a matched topic, a payload, a time and a record of the caller's own type, and
 * the fleet hands that record back as the source of its latest connection or state. Connections,
 * states and visualizations can bring a robot into being; an order only adds to one already known,
 * so the order of the calls matters. Map lists, bounds and off-map counts are then read across
 * robots, orders and zone sets. The last test compares adding a whole stream at once with adding
 * its messages singly.
 */
#include "app/protocol/vda5050/fleet_state.h"

#include "app/protocol/vda5050/vda5050_profile.h"
#include "qt_print.h"

#include <gtest/gtest.h>
#include <limits>

#include <random>

namespace fleet_state_test {

using Json = ordered_json;
// The record kept beside connections and states: any type will do.
using Fleet = FleetState<QString>;

const auto kProfile = std::make_shared<Vda5050Profile>();
const DateTime kT0 = DateTime::utc(2024, 5, 1, 12);

// A topic that doesn't match marks the test as failed but doesn't stop it, since an ASSERT can't
// be used in a function that returns a value; an empty topic is passed on instead.
ProtocolTopic topicOf(const QString& topic) {
    auto match = kProfile->matchTopic(topic);
    EXPECT_TRUE(match) << topic.toStdString();
    return match.value_or(ProtocolTopic{});
}

// The version here is the payload's own and is independent of the topic, which says v3 throughout
// this file.
Json header(const char* serial, const char* version = "3.0.0") {
    Json h = Json::object();
    h["headerId"] = 1;
    h["timestamp"] = "2024-05-01T12:00:00.000Z";
    h["version"] = version;
    h["manufacturer"] = "acme";
    h["serialNumber"] = serial;
    return h;
}

Json position(double x, double y, const char* map = "A") {
    return Json{{"x", x}, {"y", y}, {"theta", 0}, {"mapId", map}, {"localized", true}};
}

// The extra fields are merged last, so a key in them replaces the same key from the header or the
// position.
Json state(const char* serial, std::optional<Json> at = std::nullopt, const char* extra = "{}") {
    Json s = header(serial);
    if (at) s["mobileRobotPosition"] = *at;
    const Json more = Json::parse(extra);
    for (const auto& [k, v] : more.items()) s[k] = v;
    return s;
}

Json visualization(const char* serial, Json at) {
    Json v = header(serial);
    v["mobileRobotPosition"] = std::move(at);
    return v;
}

// Without its last level this topic is also the robot's key: uagv/v3/acme/r1/state belongs to the
// robot uagv/v3/acme/r1.
QString topic(const char* serial, const char* type) {
    return QStringLiteral("uagv/v3/acme/") + serial + QLatin1Char('/') + type;
}

// The topic text doubles as the record, so a test can tell which kind of message the fleet
// remembers by comparing with topic().
bool add(Fleet& fleet, const char* serial, const char* type, const Json& payload, DateTime at = kT0) {
    const QString t = topic(serial, type);
    return fleet.add(topicOf(t), ProtocolData(payload), at, t);
}

TEST(FleetState, AnOrderNeverCreatesARobot) {
    Fleet fleet;
    Json order = header("r1");
    order["orderId"] = "o1";
    order["nodes"] = Json::array({Json{{"nodeId", "n"}, {"sequenceId", 0}, {"released", true}}});
    // The same order is refused here and accepted below; the only difference is the state that has
    // made the robot known in between.
    EXPECT_FALSE(add(fleet, "r1", "order", order));
    EXPECT_TRUE(fleet.isEmpty());
    EXPECT_EQ(fleet.vehicle("uagv/v3/acme/r1"), nullptr);

    EXPECT_TRUE(add(fleet, "r1", "state", state("r1")));
    EXPECT_TRUE(add(fleet, "r1", "order", order));
    const auto* robot = fleet.vehicle("uagv/v3/acme/r1");
    ASSERT_NE(robot, nullptr);
    ASSERT_TRUE(robot->order);
    EXPECT_EQ(robot->order->orderId, QStringLiteral("o1"));
    EXPECT_EQ(robot->key, QStringLiteral("uagv/v3/acme/r1"));
    EXPECT_EQ(robot->name(), QStringLiteral("acme r1"));
    EXPECT_EQ(robot->stateMessage, topic("r1", "state"));
    EXPECT_EQ(robot->stateTime, kT0);
}

TEST(FleetState, WhatIsNotTaken) {
    Fleet fleet;
    EXPECT_FALSE(add(fleet, "r1", "instantActions", header("r1")));
    EXPECT_FALSE(add(fleet, "r1", "factsheet", header("r1")));
    EXPECT_FALSE(add(fleet, "r1", "responses", header("r1")));
    EXPECT_FALSE(add(fleet, "r1", "state", Json{{"headerId", 1}, {"manufacturer", "acme"}}));
    EXPECT_FALSE(fleet.add(topicOf(topic("r1", "state")), ProtocolData(QByteArray("{}")), kT0, QString()));
    // A topic of another profile.
    ProtocolTopic other = topicOf(topic("r1", "state"));
    // Only the profile is cleared. Type, serial number and payload stay good, so the refusal can
    // come from nothing but the profile.
    other.profile = nullptr;
    EXPECT_FALSE(fleet.add(other, ProtocolData(state("r1")), kT0, QString()));
    EXPECT_FALSE(Fleet::showsRobot(other));
    EXPECT_TRUE(fleet.isEmpty());

    // These three kinds can create a robot by themselves. An order is in the other list although
    // the fleet stores it, because it needs a robot that exists.
    for (const char* type : {"connection", "state", "visualization"}) EXPECT_TRUE(Fleet::showsRobot(topicOf(topic("r", type))));
    for (const char* type : {"order", "instantActions", "factsheet", "zoneSet", "responses"})
        EXPECT_FALSE(Fleet::showsRobot(topicOf(topic("r", type))));
}

TEST(FleetState, ZoneSetsBelongToNoRobot) {
    Fleet fleet;
    ASSERT_TRUE(add(fleet, "r1", "state", state("r1", position(1, 1, "A"))));
    ASSERT_TRUE(add(fleet, "r2", "state", state("r2", position(2, 2, "B"))));
    ASSERT_TRUE(add(fleet, "r3", "state", state("r3", position(3, 3, "B"))));
    Json zoneSet = header("master");
    zoneSet["zoneSet"] = Json::parse(R"({"zoneSetId": "z1", "mapId": "C", "zones": [
        {"zoneId": "a", "zoneType": "BLOCKED", "vertices": [{"x": -1, "y": 5}, {"x": 4, "y": 2}]}]})");
    EXPECT_TRUE(add(fleet, "master", "zoneSet", zoneSet));
    EXPECT_EQ(fleet.vehicles().size(), 3u);
    // B holds two robots and A one; C is known from the zone set alone, so it has no robot and
    // comes last.
    EXPECT_EQ(fleet.maps(), (std::vector<QString>{"B", "A", "C"}));
    ASSERT_EQ(fleet.zoneSetsOf("C").size(), 1u);
    EXPECT_TRUE(fleet.zoneSetsOf("A").empty());

    // Same ids replace the zone set in its place.
    Json second = zoneSet;
    // z2 is stored beside z1 on the same map. When z1 then comes again without zones, it keeps the
    // first place and loses its old content; removing and appending it would have given z2, z1.
    second["zoneSet"]["zoneSetId"] = "z2";
    EXPECT_TRUE(add(fleet, "master", "zoneSet", second));
    zoneSet["zoneSet"]["zones"] = Json::array();
    EXPECT_TRUE(add(fleet, "master", "zoneSet", zoneSet));
    const auto sets = fleet.zoneSetsOf("C");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].zoneSetId, QStringLiteral("z1"));
    EXPECT_TRUE(sets[0].zones.empty());
    EXPECT_EQ(sets[1].zoneSetId, QStringLiteral("z2"));

    Fleet zonesOnly;
    EXPECT_TRUE(add(zonesOnly, "master", "zoneSet", zoneSet));
    // Being empty is about robots: a fleet with nothing but zone sets still lists their map.
    EXPECT_TRUE(zonesOnly.isEmpty());
    EXPECT_EQ(zonesOnly.maps(), (std::vector<QString>{"C"}));
}

TEST(FleetState, MapsByRobotCountThenId) {
    Fleet fleet;
    add(fleet, "r1", "state", state("r1", position(0, 0, "B")));
    add(fleet, "r2", "state", state("r2", position(0, 0, "A")));
    add(fleet, "r3", "state", state("r3", position(0, 0, "B")));
    // A position from a visualization counts for its map just as one from a state does. A and B
    // thus have two robots each, and the id decides between them.
    add(fleet, "r4", "visualization", visualization("r4", position(0, 0, "A")));
    // This robot has no position and counts for no map, but it must exist or the order below would
    // be refused.
    add(fleet, "r5", "state", state("r5"));
    // Order nodes enter their maps with no robot.
    Json order = header("r5");
    order["orderId"] = "o";
    order["nodes"] = Json::parse(R"([{"nodeId": "n", "sequenceId": 0, "released": true, "nodePosition": {"x": 0, "y": 0, "mapId": "D"}},
                                     {"nodeId": "m", "sequenceId": 2, "released": true, "nodePosition": {"x": 0, "y": 0, "mapId": "C"}},
                                     {"nodeId": "k", "sequenceId": 4, "released": true}])");
    ASSERT_TRUE(add(fleet, "r5", "order", order));
    // D is named first in the order, yet C precedes it: both have no robots, so they are sorted by
    // id after the maps that have some.
    EXPECT_EQ(fleet.maps(), (std::vector<QString>{"A", "B", "C", "D"}));
}

TEST(FleetState, Bounds) {
    Fleet fleet;
    EXPECT_FALSE(fleet.boundsOf("A"));
    add(fleet, "r1", "state", state("r1", position(3, -2, "A")));
    // A single point gives a rectangle of zero size, which is different from the missing value
    // returned for a map with nothing on it.
    EXPECT_EQ(fleet.boundsOf("A"), QRectF(3, -2, 0, 0));
    EXPECT_FALSE(fleet.boundsOf("nowhere"));

    add(fleet, "r2", "visualization", visualization("r2", position(-1, 4, "A")));
    add(fleet, "r3", "state", state("r3", position(100, 100, "B")));
    Json order = header("r1");
    order["orderId"] = "o";
    order["nodes"] = Json::parse(R"([{"nodeId": "n", "sequenceId": 0, "released": true, "nodePosition": {"x": 7, "y": 0, "mapId": "A"}},
                                     {"nodeId": "m", "sequenceId": 2, "released": true, "nodePosition": {"x": 50, "y": 50, "mapId": "B"}}])");
    add(fleet, "r1", "order", order);
    Json zoneSet = header("master");
    zoneSet["zoneSet"] = Json::parse(R"({"zoneSetId": "z", "mapId": "A", "zones": [
        {"zoneId": "a", "zoneType": "BLOCKED", "vertices": [{"x": 0, "y": -6}, {"x": 1, "y": 1}]}]})");
    add(fleet, "master", "zoneSet", zoneSet);
    // The left edge -1 and the bottom value 4 come from r2, the right edge 7 from the order's
    // node, and -6 from a zone corner: 7 - (-1) = 8 wide and 4 - (-6) = 10 high.
    EXPECT_EQ(fleet.boundsOf("A"), QRectF(-1, -6, 8, 10));
    // The node at (50, 50) counts for B although the robot that has the order stands on A.
    // Together with r3 at (100, 100) it spans 50 by 50.
    EXPECT_EQ(fleet.boundsOf("B"), QRectF(50, 50, 50, 50));
}

// A position farther out than a map reaches (or not a number) leaves its
// robot off the map: out of the bounds, counted apart; the others' bounds
// stay as they are.
TEST(FleetState, PositionsOutOfRangeAreCountedNotBounded) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y;
        bool inRange;
    };
    // The limit of 1e6 is itself in range, in both directions. One bad coordinate is enough to
    // rule a position out, so the rows vary x and y separately.
    const Case cases[] = {
        {1e6, -1e6, true}, {1e6 + 1, 0, false}, {0, -1e6 - 1, false}, {1e308, 0, false}, {-1e308, -1e308, false},
        {inf, 0, false},   {0, -inf, false},    {nan, 0, false},      {0, nan, false},     {0.5, -0.25, true},
    };
    for (const Case& c : cases) EXPECT_EQ(Fleet::isInRange(c.x, c.y), c.inRange) << c.x << " " << c.y;

    Fleet fleet;
    add(fleet, "r1", "state", state("r1", position(3, -2, "A")));
    add(fleet, "r2", "state", state("r2", position(1e308, 0, "A")));
    add(fleet, "r3", "visualization", visualization("r3", position(-1e308, -1e308, "A")));
    add(fleet, "r4", "state", state("r4", position(-1, 4, "A")));
    add(fleet, "r5", "state", state("r5", position(1e308, 1e308, "B")));
    // Only r1 at (3, -2) and r4 at (-1, 4) count: x runs from -1 to 3 and y from -2 to 4.
    EXPECT_EQ(fleet.boundsOf("A"), QRectF(-1, -2, 4, 6));
    EXPECT_EQ(fleet.offMapCount("A"), 2);
    EXPECT_EQ(fleet.offMapCount("B"), 1);
    EXPECT_FALSE(fleet.boundsOf("B"));  // nothing on it that can be drawn
    // A robot that can't be drawn still keeps its map in the list: B has only r5, whose position
    // is out of range.
    EXPECT_EQ(fleet.maps(), (std::vector<QString>{"A", "B"}));
    // Back in range: counted no more.
    add(fleet, "r2", "state", state("r2", position(5, 5, "A")));
    // r3 is the one left outside. r2 at (5, 5) now pushes the right edge from 3 to 5 and the top
    // value of y from 4 to 5, hence 6 by 7.
    EXPECT_EQ(fleet.offMapCount("A"), 1);
    EXPECT_EQ(fleet.boundsOf("A"), QRectF(-1, -2, 6, 7));
}

TEST(FleetState, TheTrailSkipsRepeatsAndKeeps200Points) {
    Fleet fleet;
    ASSERT_TRUE(add(fleet, "r1", "visualization", visualization("r1", position(0, 0))));
    // This pointer is read again after later messages, so adding to a known robot has to change it
    // in place and not put a new object there.
    const auto* robot = fleet.vehicle("uagv/v3/acme/r1");
    ASSERT_NE(robot, nullptr);
    EXPECT_EQ(robot->trail.size(), 1u);
    EXPECT_EQ(robot->status(), VehicleStatus::unknown);  // no state yet

    // States and visualizations feed one trail, so a state that repeats the visualization's point
    // adds nothing.
    add(fleet, "r1", "state", state("r1", position(0, 0)));
    EXPECT_EQ(robot->trail.size(), 1u);
    add(fleet, "r1", "state", state("r1", position(0, 0, "B")));  // another map
    EXPECT_EQ(robot->trail.size(), 2u);
    add(fleet, "r1", "state", state("r1"));  // no position: nothing
    EXPECT_EQ(robot->trail.size(), 2u);
    // The trail holds (0, 0) on A and (0, 0) on B at this point; 198 further points, each
    // different from the one before, fill it to exactly 200 with nothing dropped yet.
    for (int i = 1; i <= 198; ++i) add(fleet, "r1", "visualization", visualization("r1", position(i, 0)));
    ASSERT_EQ(robot->trail.size(), 200u);
    EXPECT_EQ(robot->trail.front(), (TrailPoint{"A", 0, 0}));
    // The oldest point gives way: (0, 0) on A goes, and the one on B becomes the front.
    add(fleet, "r1", "visualization", visualization("r1", position(1000, 0)));  // the 201st
    ASSERT_EQ(robot->trail.size(), 200u);
    EXPECT_EQ(robot->trail.front(), (TrailPoint{"B", 0, 0}));
    EXPECT_EQ(robot->trail.back(), (TrailPoint{"A", 1000, 0}));
}

TEST(FleetState, TheNewerOfStateAndVisualization) {
    struct Case {
        const char* name;
        // One microsecond is enough to decide. At equal times the state wins.
        qint64 visualizationAfterMicros;  // relative to the state
        double expectedX;
    };
    const std::vector<Case> cases{{"same time", 0, 1}, {"later", 1, 2}, {"earlier", -1, 1}};
    for (const auto& c : cases) {
        Fleet fleet;
        // The first control point has the same x as the position in each message, so one expected
        // value shows that position and path are taken from the same source.
        Json s = state("r1", position(1, 0), R"({"plannedPath": {"trajectory": {"controlPoints": [{"x": 1, "y": 0}]}}})");
        Json v = visualization("r1", position(2, 0));
        v["plannedPath"] = Json::parse(R"({"trajectory": {"controlPoints": [{"x": 2, "y": 0}, {"x": 3, "y": 0}]}})");
        add(fleet, "r1", "state", s, kT0);
        add(fleet, "r1", "visualization", v, kT0.addMicroseconds(c.visualizationAfterMicros));
        const auto* robot = fleet.vehicle("uagv/v3/acme/r1");
        ASSERT_TRUE(robot->position()) << c.name;
        EXPECT_EQ(robot->position()->x, c.expectedX) << c.name;
        EXPECT_EQ(robot->plannedPath()->controlPoints.front().x, c.expectedX) << c.name;
        EXPECT_EQ(robot->intermediatePath(), nullptr);
    }
    // Either alone.
    Fleet fleet;
    add(fleet, "r1", "state", state("r1", position(1, 0)), kT0);
    add(fleet, "r1", "visualization", visualization("r1", position(2, 0)), kT0.addMicroseconds(-5));
    // This state is newer than the visualization but has nothing to offer, so the older message
    // supplies the position. The state of the same time that did have one has been replaced and is
    // no longer consulted.
    add(fleet, "r1", "state", state("r1"), kT0);  // the last state has no position
    EXPECT_EQ(fleet.vehicle("uagv/v3/acme/r1")->position()->x, 2);
}

TEST(FleetState, StaleStrictlyAfter35Seconds) {
    Fleet fleet;
    add(fleet, "r1", "visualization", visualization("r1", position(0, 0)));
    const auto* robot = fleet.vehicle("uagv/v3/acme/r1");
    EXPECT_FALSE(robot->stateAge(kT0));
    // Age is measured from the last state alone. With only a visualization there is no age, and
    // the robot isn't stale even an hour later.
    EXPECT_FALSE(robot->isStale(kT0.addMicroseconds(3'600'000'000)));
    add(fleet, "r1", "state", state("r1"), kT0);
    EXPECT_EQ(robot->stateAge(kT0.addMicroseconds(1500)), 1500);
    // The limit itself still counts as fresh: 35,000,000 microseconds is not stale, 35,000,001 is.
    EXPECT_FALSE(robot->isStale(kT0.addMicroseconds(35'000'000)));
    EXPECT_TRUE(robot->isStale(kT0.addMicroseconds(35'000'001)));
}

TEST(FleetState, Status) {
    // A nullptr means that the message is not sent at all, which differs from a state without
    // extra fields ("{}"). The highest level is checked apart from the status because the two can
    // disagree: an offline robot still reports CRITICAL.
    struct Case {
        const char* name;
        const char* connection;  // nullptr: none
        const char* state;       // nullptr: none
        VehicleStatus status;
        std::optional<QString> highest;
    };
    const char* warning = R"({"errors": [{"errorType": "t", "errorLevel": "WARNING"}]})";
    const char* critical = R"({"errors": [{"errorType": "t", "errorLevel": "WARNING"}, {"errorType": "u", "errorLevel": "CRITICAL"}]})";
    // The rows show what outranks what. A connection that is offline, broken or hibernating
    // settles the status; ONLINE settles nothing, so without a state the robot is unknown. Then
    // errors count, and after them driving, which a pause turns into idle. A level outside the
    // known words, such as URGENT, gives a warning.
    const std::vector<Case> cases{
        {"online, warning", "ONLINE", warning, VehicleStatus::warning, "WARNING"},
        {"online, critical", "ONLINE", critical, VehicleStatus::error, "CRITICAL"},
        {"offline whatever the state", "OFFLINE", critical, VehicleStatus::offline, "CRITICAL"},
        {"broken", "CONNECTIONBROKEN", "{}", VehicleStatus::connectionBroken, std::nullopt},
        {"hibernating", "HIBERNATING", nullptr, VehicleStatus::hibernating, std::nullopt},
        {"online, no state", "ONLINE", nullptr, VehicleStatus::unknown, std::nullopt},
        {"driving", nullptr, R"({"driving": true})", VehicleStatus::driving, std::nullopt},
        {"driving, paused", nullptr, R"({"driving": true, "paused": true})", VehicleStatus::idle, std::nullopt},
        {"driving, not paused", nullptr, R"({"driving": true, "paused": false})", VehicleStatus::driving, std::nullopt},
        {"standing", "ONLINE", R"({"driving": false})", VehicleStatus::idle, std::nullopt},
        {"URGENT", nullptr, R"({"errors": [{"errorType": "t", "errorLevel": "URGENT"}]})", VehicleStatus::warning, "URGENT"},
    };
    for (const auto& c : cases) {
        Fleet fleet;
        if (c.connection) {
            Json connection = header("r1");
            connection["connectionState"] = c.connection;
            ASSERT_TRUE(add(fleet, "r1", "connection", connection)) << c.name;
        }
        if (c.state) {
            ASSERT_TRUE(add(fleet, "r1", "state", state("r1", std::nullopt, c.state))) << c.name;
        }
        const auto* robot = fleet.vehicle("uagv/v3/acme/r1");
        ASSERT_NE(robot, nullptr) << c.name;
        EXPECT_EQ(robot->status(), c.status) << c.name;
        EXPECT_EQ(robot->highestErrorLevel(), c.highest) << c.name;
    }
    // The order of the enumerators matters as well: offline has to compare as less than unknown.
    EXPECT_LT(VehicleStatus::offline, VehicleStatus::unknown);
    EXPECT_TRUE(VehicleState<QString>::isErrorLevel("FATAL"));
    EXPECT_TRUE(VehicleState<QString>::isErrorLevel("CRITICAL"));
    EXPECT_FALSE(VehicleState<QString>::isErrorLevel("URGENT"));
}

TEST(FleetState, HighestErrorLevelIsTheFirstOfTheHighestRank) {
    // Neither level is a known word, so the second doesn't displace the first.
    EXPECT_EQ(fleet_detail::highestErrorLevel({VdaError{"a", "x", {}, {}, {}}, VdaError{"b", "y", {}, {}, {}}}),
              QStringLiteral("x"));
    // URGENT comes first but ranks below FATAL, and CRITICAL, coming later, doesn't displace
    // FATAL.
    EXPECT_EQ(fleet_detail::highestErrorLevel({VdaError{"a", "URGENT", {}, {}, {}}, VdaError{"b", "FATAL", {}, {}, {}},
                                               VdaError{"c", "CRITICAL", {}, {}, {}}}),
              QStringLiteral("FATAL"));
    EXPECT_EQ(fleet_detail::highestErrorLevel({}), std::nullopt);
}

TEST(FleetState, VersionConnectionAndRequests) {
    Fleet fleet;
    // The robot's version is read from the payload: the topic says v3, and the fleet still reports
    // 2.1.0.
    Json connection = header("r1", "2.1.0");
    connection["connectionState"] = "ONLINE";
    add(fleet, "r1", "connection", connection);
    const auto* robot = fleet.vehicle("uagv/v3/acme/r1");
    EXPECT_EQ(robot->version, QStringLiteral("2.1.0"));
    EXPECT_EQ(robot->connectionMessage, topic("r1", "connection"));
    // Zone and edge requests are counted together, but only those still REQUESTED: a and c make 2,
    // while b has been granted.
    Json s = state("r1", std::nullopt, R"({
        "zoneRequests": [{"requestId": "a", "requestStatus": "REQUESTED"}, {"requestId": "b", "requestStatus": "GRANTED"}],
        "edgeRequests": [{"requestId": "c", "requestStatus": "REQUESTED"}]})");
    s["version"] = "";
    add(fleet, "r1", "state", s);
    EXPECT_EQ(robot->version, QStringLiteral("2.1.0"));  // an empty version leaves it
    EXPECT_EQ(robot->openRequests(), 2);
    // A version that is absent is treated like an empty one: the last known version stays.
    s.erase("version");
    add(fleet, "r1", "state", s);
    EXPECT_EQ(robot->version, QStringLiteral("2.1.0"));
    // The new state replaces the old one as a whole, so its lack of requests brings the count down
    // to 0.
    add(fleet, "r1", "state", state("r1"));
    EXPECT_EQ(robot->version, QStringLiteral("3.0.0"));
    EXPECT_EQ(robot->openRequests(), 0);
}

// A random stream of the messages a fleet meets: four robots' connections,
// states, visualizations and orders (some before the robot's first state),
// instant actions, zone sets, payloads without a header, empty versions and
// positions on a small grid, so that points repeat.
struct Stream {
    // The three lists run in parallel: one index stands for one message in all of them.
    std::vector<ProtocolTopic> topics;
    std::vector<ProtocolData> data;
    std::vector<DateTime> times;
};

Stream randomStream(unsigned seed, int count) {
    // All choices draw from this one generator, so a seed printed by a failing check brings back
    // its stream in the same build. Adding, removing or moving a pick changes everything drawn
    // after it.
    std::mt19937 random(seed);
    const auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    const char* kinds[] = {"connection", "state", "visualization", "order", "instantActions", "zoneSet", "factsheet"};
    const char* versions[] = {"2.1.0", "3.0.0", ""};
    const char* connections[] = {"ONLINE", "OFFLINE", "CONNECTIONBROKEN"};
    Stream s;
    for (int i = 0; i < count; ++i) {
        // Gives r0 to r3; the zeros end the string.
        char serial[4] = {'r', char('0' + pick(4)), 0, 0};
        const char* kind = kinds[pick(7)];
        Json m = header(serial, versions[pick(3)]);
        m["headerId"] = i;
        if (pick(20) == 0) m.erase("serialNumber");  // no header: not taken
        const Json at = position(pick(6), pick(6), pick(4) == 0 ? "B" : "A");
        const std::string k = kind;
        if (k == "connection") {
            m["connectionState"] = connections[pick(3)];
        } else if (k == "state") {
            if (pick(5) != 0) m["mobileRobotPosition"] = at;
            m["driving"] = pick(2) == 0;
            m["errors"] = pick(3) == 0 ? Json::parse(R"([{"errorType": "t", "errorLevel": "FATAL"}])") : Json::array();
        } else if (k == "visualization") {
            // Visualizations carry the position under its version 2 name, while the states above
            // use the version 3 name, so a stream contains both spellings.
            if (pick(5) != 0) m["agvPosition"] = at;
        } else if (k == "order") {
            m["orderId"] = QStringLiteral("o%1").arg(i).toStdString();
            m["nodes"] = Json::array({Json{{"nodeId", "n"}, {"sequenceId", 0}, {"released", true},
                                           {"nodePosition", Json{{"x", pick(9)}, {"y", 1}, {"mapId", "C"}}}}});
        } else if (k == "zoneSet") {
            m["zoneSet"] = Json{{"zoneSetId", QStringLiteral("z%1").arg(pick(3)).toStdString()},
                                {"mapId", pick(2) == 0 ? "A" : "D"},
                                {"zones", Json::array({Json{{"zoneId", std::to_string(i)}, {"vertices", Json::array()}}})}};
        }
        s.topics.push_back(topicOf(topic(serial, kind)));
        // About one message in fifty keeps a valid topic but has bytes that aren't JSON as its
        // payload.
        s.data.push_back(pick(50) == 0 ? ProtocolData(QByteArray("not json")) : ProtocolData(m));
        // Message i lies at i or i - 1 milliseconds, so message 5 can share the 4 ms of message 4
        // but can't come before it. The times never run backwards.
        s.times.push_back(kT0.addMicroseconds(i * 1000 - pick(2) * 1000));  // equal times now and then
    }
    return s;
}

void expectSameFleet(const FleetState<int>& a, const FleetState<int>& b, unsigned seed) {
    const auto va = a.vehicles();
    const auto vb = b.vehicles();
    // The loop below indexes both lists together, so a difference in size has to end the
    // comparison here. It ends only this function; the calling test goes on with its next step.
    ASSERT_EQ(va.size(), vb.size()) << seed;
    for (std::size_t i = 0; i < va.size(); ++i) {
        const auto& x = *va[i];
        const auto& y = *vb[i];
        EXPECT_EQ(x.key, y.key) << seed;
        EXPECT_EQ(x.manufacturer, y.manufacturer);
        EXPECT_EQ(x.serialNumber, y.serialNumber);
        EXPECT_EQ(x.version, y.version) << seed << " " << x.key.toStdString();
        EXPECT_EQ(x.connection, y.connection) << seed;
        // The records are positions in the stream, so a difference here means that the two fleets
        // took their connection from different messages, even where the contents are alike.
        EXPECT_EQ(x.connectionMessage, y.connectionMessage) << seed;
        EXPECT_EQ(x.state, y.state) << seed;
        EXPECT_EQ(x.stateMessage, y.stateMessage) << seed;
        EXPECT_EQ(x.stateTime, y.stateTime) << seed;
        EXPECT_EQ(x.visualization, y.visualization) << seed;
        EXPECT_EQ(x.visualizationTime, y.visualizationTime) << seed;
        EXPECT_EQ(x.order, y.order) << seed;
        EXPECT_EQ(x.trail, y.trail) << seed << " " << x.key.toStdString();
        EXPECT_EQ(x.status(), y.status());
    }
    EXPECT_EQ(a.maps(), b.maps()) << seed;
    for (const QString& map : a.maps()) EXPECT_EQ(a.zoneSetsOf(map), b.zoneSetsOf(map)) << seed;
}

TEST(FleetState, AddAllGivesWhatAddingOneByOneGives) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // Thirty short streams leave robots with gaps, such as no state or no order yet; ten long
        // ones give enough messages to fill trails and to leave many payloads unread.
        const Stream s = randomStream(seed, seed <= 30 ? 60 : 6000);
        FleetState<int> oneByOne;
        for (std::size_t i = 0; i < s.topics.size(); ++i) oneByOne.add(s.topics[i], s.data[i], s.times[i], int(i));
        FleetState<int> all;
        int decoded = 0;
        all.addAll(
            qsizetype(s.topics.size()), [&](qsizetype i) { return std::optional<ProtocolTopic>(s.topics[std::size_t(i)]); },
            [&](qsizetype i) -> const ProtocolData& {
                // Counts how often a payload is asked for, the figure checked below to show that
                // most of a long stream is never looked at.
                ++decoded;
                return s.data[std::size_t(i)];
            },
            [&](qsizetype i) { return s.times[std::size_t(i)]; }, [](qsizetype i) { return int(i); });
        expectSameFleet(oneByOne, all, seed);
        if (seed > 30) {
            EXPECT_LT(decoded, int(s.topics.size()) / 2) << seed;  // newest first, only what shows
            // Reading fewer payloads would be no gain if points were lost; a full trail shows that
            // these streams exercise its limit, and the comparison above has already matched its
            // points.
            EXPECT_EQ(oneByOne.vehicles().front()->trail.size(), 200u) << seed;
        }

        // A fleet that holds something takes them one by one.
        FleetState<int> more;
        // The first message goes in alone and the callbacks shift the rest by one. Each record
        // therefore remains the message's position in the full stream, which the comparison with
        // oneByOne relies on.
        more.add(s.topics[0], s.data[0], s.times[0], 0);
        more.addAll(
            qsizetype(s.topics.size()) - 1, [&](qsizetype i) { return std::optional<ProtocolTopic>(s.topics[std::size_t(i) + 1]); },
            [&](qsizetype i) { return s.data[std::size_t(i) + 1]; }, [&](qsizetype i) { return s.times[std::size_t(i) + 1]; },
            [](qsizetype i) { return int(i) + 1; });
        expectSameFleet(oneByOne, more, seed);
    }
}

}  // namespace fleet_state_test
