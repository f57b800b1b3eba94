/*
 * Pins the JSON that the version 2 and version 3 writers make from held messages. Tests fill a
 * message in memory, pass it to toJson of the two shared writers and compare key lists, single
 * values or the whole dumped text. Version 3 output mostly mirrors what is held, while version 2
 * output renames keys, maps values to older words, merges lists and leaves out what it has no key
 * for. The sample factsheet and state supply filled messages, so their tests also depend on the
 * values held there.
 */
#include "app/protocol/vda5050/vda5050_writer.h"
#include "app/protocol/vda5050/vda_connection.h"
#include "app/protocol/vda5050/vda_factsheet.h"
#include "app/protocol/vda5050/vda_instant_actions.h"
#include "app/protocol/vda5050/vda_order.h"
#include "app/protocol/vda5050/vda_state.h"
#include "app/protocol/vda5050/vda_visualization.h"
#include "vda_samples.h"

#include <gtest/gtest.h>

namespace vda5050_writer_test {

using Json = ordered_json;
// Shared by the tests below. As constants they can carry no state from one test to the next, so
// test order doesn't matter.
constexpr Vda5050Writer v2{VdaVersion::v2};
constexpr Vda5050Writer v3{VdaVersion::v3};

// Returns the keys in the order they were written, because ordered_json keeps insertion order
// where the plain json type would sort them. Comparing the result with a list therefore checks
// order, missing keys and extra keys at once.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST(Vda5050Writer, HeaderVersionAndTimestamp) {
    VdaConnection c;
    // The header's version is still empty here, so each writer fills in its own.
    EXPECT_EQ(v3.toJson(c)["version"], "3.0.0");
    EXPECT_EQ(v2.toJson(c)["version"], "2.1.0");
    EXPECT_EQ(keysOf(v3.toJson(c)),
              (std::vector<std::string>{"headerId", "timestamp", "version", "manufacturer", "serialNumber",
                                        "connectionState"}));
    // A version already held wins over the writer's own, even when the two disagree.
    c.header.version = QStringLiteral("3.0.0");
    EXPECT_EQ(v2.toJson(c)["version"], "3.0.0");

    struct Case {
        DateTime time;
        const char* v3Text;
        const char* v2Text;
    };
    // Version 3 writes three fraction digits and version 2 two, both cut off and not rounded: 987
    // ms and 654 µs give .987 and .98. Rounding 999.999 ms would carry into the next second. One
    // microsecond before the epoch must fall back to 23:59:59.999 of the day before; cutting
    // towards zero would give 1970 instead.
    const std::vector<Case> cases{
        {DateTime::utc(2024, 3, 5, 7, 8, 9, 987, 654), "2024-03-05T07:08:09.987Z", "2024-03-05T07:08:09.98Z"},
        {DateTime::utc(2024, 3, 5, 7, 8, 9, 5), "2024-03-05T07:08:09.005Z", "2024-03-05T07:08:09.00Z"},
        {DateTime::utc(2024, 3, 5, 7, 8, 9, 999, 999), "2024-03-05T07:08:09.999Z", "2024-03-05T07:08:09.99Z"},
        {DateTime(), "1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00.00Z"},
        {DateTime::fromMicrosecondsSinceEpoch(-1, true), "1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.99Z"},
        // A local time is written in UTC.
        {DateTime::utc(2024, 1, 2, 3, 4, 5).toLocal(), "2024-01-02T03:04:05.000Z", "2024-01-02T03:04:05.00Z"},
    };
    for (const Case& c2 : cases) {
        EXPECT_EQ(v3.timestamp(c2.time), QString::fromLatin1(c2.v3Text));
        EXPECT_EQ(v2.timestamp(c2.time), QString::fromLatin1(c2.v2Text));
    }
}

TEST(Vda5050Writer, VersionTwoMergesTheActionStates) {
    VdaState s;
    // The braces fill the fields by position: the id comes first, the status third and the result
    // description last. Optionals left unset must produce no key in the dumps below.
    s.actionStates = {{"a1", std::nullopt, "RUNNING", std::nullopt, std::nullopt},
                      {"a2", std::nullopt, "PAUSED", std::nullopt, std::nullopt}};
    s.instantActionStates = {{"i1", std::nullopt, "RETRIABLE", std::nullopt, std::nullopt}};
    s.zoneActionStates = {{"z1", std::nullopt, "FINISHED", std::nullopt, QStringLiteral("ok")}};
    // The result is const, and operator[] on a const json needs the key to exist. That is why keys
    // expected to be absent are checked with contains.
    const Json three = v3.toJson(s);
    EXPECT_EQ(three["actionStates"].size(), 2u);
    EXPECT_EQ(three["instantActionStates"].size(), 1u);
    EXPECT_EQ(three["zoneActionStates"].size(), 1u);
    EXPECT_EQ(three["actionStates"][1]["actionStatus"], "PAUSED");
    const Json two = v2.toJson(s);
    EXPECT_FALSE(two.contains("instantActionStates"));
    EXPECT_FALSE(two.contains("zoneActionStates"));
    // Version 2 has one list, filled in the order actions, instant actions, zone actions. It also
    // maps the status: PAUSED becomes RUNNING and RETRIABLE becomes FAILED, while RUNNING and
    // FINISHED stay as they are.
    EXPECT_EQ(two["actionStates"].dump(),
              R"([{"actionId":"a1","actionStatus":"RUNNING"},{"actionId":"a2","actionStatus":"RUNNING"},)"
              R"({"actionId":"i1","actionStatus":"FAILED"},{"actionId":"z1","actionStatus":"FINISHED","resultDescription":"ok"}])");
    // Without zone action states version 3 leaves the key out, but always writes the instant ones.
    s.zoneActionStates.clear();
    s.instantActionStates.clear();
    EXPECT_FALSE(v3.toJson(s).contains("zoneActionStates"));
    EXPECT_EQ(v3.toJson(s)["instantActionStates"], Json::array());
}

TEST(Vda5050Writer, VersionTwoEdgesFindTheirNodesBySequence) {
    VdaOrder o;
    // Two nodes share sequence 4 on purpose, to fix which of them an edge finds.
    o.nodes = {VdaNode{"first", 2, true, {}, {}, {}}, VdaNode{"next", 4, true, {}, {}, {}},
               VdaNode{"again", 4, true, {}, {}, {}}};
    // Edges e and f hold no node ids, so version 2 must look them up. Edge g holds a start id and
    // an end id that is set but empty.
    o.edges = {VdaEdge{"e", 3, true, {}, {}, {}, {}, {}}, VdaEdge{"f", 5, true, {}, {}, {}, {}, {}},
               VdaEdge{"g", 3, true, {}, QStringLiteral("own"), QStringLiteral(""), 1.5, {}}};
    const Json two = v2.toJson(o);
    // An edge's ends are the nodes one sequence number below and above it: edge 3 starts at node
    // 2, "first", and ends at node 4, "next".
    EXPECT_EQ(two["edges"][0].dump(),
              R"({"edgeId":"e","sequenceId":3,"released":true,"startNodeId":"first","endNodeId":"next","actions":[]})");
    // Edge 5 starts at sequence 4, where the first match wins, so "next" and not "again". Its end
    // would be sequence 6, which no node has, and the key is then written with empty text.
    EXPECT_EQ(two["edges"][1]["startNodeId"], "next");
    EXPECT_EQ(two["edges"][1]["endNodeId"], "");
    // Held ids take precedence over the lookup. The empty end id counts as held too: a lookup
    // would have found "next" at sequence 4.
    EXPECT_EQ(two["edges"][2]["startNodeId"], "own");
    EXPECT_EQ(two["edges"][2]["endNodeId"], "");
    EXPECT_EQ(two["edges"][2]["maxSpeed"], 1.5);
    const Json three = v3.toJson(o);
    // Version 3 writes no node ids on an edge, even when they are held, and names the speed limit
    // maximumSpeed.
    EXPECT_EQ(three["edges"][2].dump(),
              R"({"edgeId":"g","sequenceId":3,"released":true,"maximumSpeed":1.5,"actions":[]})");
}

TEST(Vda5050Writer, VisualizationAndActions) {
    VdaVisualization viz;
    EXPECT_EQ(keysOf(v3.toJson(viz)).back(), "referenceStateHeaderId");
    EXPECT_EQ(v3.toJson(viz)["referenceStateHeaderId"], 0);
    // One control point at 1, 2. The degree of 1 in the dump below is not given here, and the
    // empty second part must leave no key.
    viz.plannedPath = VdaPlannedPath{{{1, 2}}, {}};
    // Set, but with no component filled in. This must come out as an empty object, unlike an unset
    // velocity, which leaves the key out.
    viz.velocity = VdaVelocity{};
    const Json two = v2.toJson(viz);
    EXPECT_FALSE(two.contains("referenceStateHeaderId"));
    EXPECT_FALSE(two.contains("plannedPath"));
    EXPECT_EQ(two["velocity"], Json::object());
    EXPECT_EQ(v3.toJson(viz)["plannedPath"].dump(),
              R"({"trajectory":{"degree":1,"controlPoints":[{"x":1.0,"y":2.0}]}})");

    VdaInstantActions ia;
    VdaAction a{QStringLiteral("a"), QStringLiteral("pick")};
    // Both values differ between the versions: version 2 drops retriable and writes SINGLE as
    // SOFT.
    a.retriable = true;
    a.blockingType = QStringLiteral("SINGLE");
    ia.actions = {a};
    EXPECT_EQ(v3.toJson(ia)["actions"][0].dump(),
              R"({"actionType":"pick","actionId":"a","blockingType":"SINGLE","retriable":true})");
    EXPECT_EQ(v2.toJson(ia)["actions"][0].dump(), R"({"actionType":"pick","actionId":"a","blockingType":"SOFT"})");
}

// Values version 2 writes differently; every other value passes unchanged.
TEST(Vda5050Writer, VersionTwoValueTable) {
    // The field v2 is the expected text; outside this struct the plain name v2 still means the
    // writer.
    struct Case {
        const char* held;
        const char* v2;
    };
    // Takes the writer as a parameter because error levels are checked for both versions; the two
    // helpers further down always use version 2. Returning std::string makes the comparisons with
    // the table go by text and not by pointer.
    const auto level = [](const char* value, const Vda5050Writer& w) {
        VdaState s;
        s.errors = {VdaError{"e", QString::fromLatin1(value), {}, {}, {}}};
        return w.toJson(s)["errors"][0]["errorLevel"].get<std::string>();
    };
    // The last row shows that a level the writer doesn't know passes through and is neither
    // dropped nor replaced.
    for (const Case& c : std::vector<Case>{{"URGENT", "WARNING"}, {"CRITICAL", "FATAL"}, {"WARNING", "WARNING"},
                                           {"odd", "odd"}}) {
        EXPECT_EQ(level(c.held, v2), c.v2);
        EXPECT_EQ(level(c.held, v3), c.held);
    }
    const auto mode = [](const char* value) {
        VdaState s;
        s.operatingMode = QString::fromLatin1(value);
        return v2.toJson(s)["operatingMode"].get<std::string>();
    };
    // TEACH_IN only changes its spelling, whereas STARTUP and INTERVENED fall back to a different
    // mode. SERVICE stands for the values left alone.
    for (const Case& c : std::vector<Case>{{"TEACH_IN", "TEACHIN"}, {"STARTUP", "AUTOMATIC"}, {"INTERVENED", "MANUAL"},
                                           {"SERVICE", "SERVICE"}}) {
        EXPECT_EQ(mode(c.held), c.v2);
    }
    const auto conn = [](const char* value) {
        VdaConnection m;
        m.connectionState = QString::fromLatin1(value);
        return v2.toJson(m)["connectionState"].get<std::string>();
    };
    // HIBERNATING is written as OFFLINE, so a version 2 receiver can't tell the two apart.
    for (const Case& c : std::vector<Case>{{"CONNECTION_BROKEN", "CONNECTIONBROKEN"}, {"HIBERNATING", "OFFLINE"},
                                           {"ONLINE", "ONLINE"}}) {
        EXPECT_EQ(conn(c.held), c.v2);
    }
}

TEST(Vda5050Writer, FactsheetSectionsAndOtherFields) {
    auto sheet = vda_samples::factsheet();
    sheet->actions = {VdaFactsheetAction{"pick", {"INSTANT", "NODE", "ZONE"}, true, true}};
    // Three kinds of extra field: one with a name of its own, one whose key version 2 renames, and
    // one that collides with a header key.
    sheet->otherFields["own"] = 1;
    sheet->otherFields["mobileRobotConfiguration"] = Json{{"c", 1}};
    sheet->otherFields["headerId"] = 99;  // never replaces a written key
    const Json three = v3.toJson(*sheet);
    // Extra fields follow the known sections in the order they were added. The colliding headerId
    // appears once, in its usual place, and keeps the sample's 6.
    EXPECT_EQ(keysOf(three), (std::vector<std::string>{"headerId", "timestamp", "version", "manufacturer",
                                                       "serialNumber", "typeSpecification", "physicalParameters",
                                                       "protocolLimits", "protocolFeatures", "mobileRobotGeometry",
                                                       "loadSpecification", "own", "mobileRobotConfiguration"}));
    EXPECT_EQ(three["headerId"], 6);
    EXPECT_EQ(three["protocolFeatures"]["mobileRobotActions"][0].dump(),
              R"({"actionType":"pick","actionScopes":["INSTANT","NODE","ZONE"],"pauseAllowed":true,"cancelAllowed":true})");
    EXPECT_EQ(three["typeSpecification"]["mobileRobotKinematics"], "DIFFERENTIAL");
    EXPECT_EQ(keysOf(three["protocolLimits"]),
              (std::vector<std::string>{"maximumStringLengths", "maximumArrayLengths", "timing"}));

    const Json two = v2.toJson(*sheet);
    EXPECT_EQ(keysOf(two), (std::vector<std::string>{"headerId", "timestamp", "version", "manufacturer",
                                                     "serialNumber", "typeSpecification", "physicalParameters",
                                                     "protocolLimits", "protocolFeatures", "agvGeometry",
                                                     "loadSpecification", "own", "vehicleConfig"}));
    // Version 2 leaves out the ZONE scope along with both the pause and cancel flags.
    EXPECT_EQ(two["protocolFeatures"]["agvActions"][0].dump(), R"({"actionType":"pick","actionScopes":["INSTANT","NODE"]})");
    EXPECT_EQ(two["typeSpecification"]["agvKinematic"], "DIFF");
    EXPECT_EQ(two["typeSpecification"]["navigationTypes"], Json::array({"VIRTUAL_LINE_GUIDED", "AUTONOMOUS"}));
    EXPECT_EQ(keysOf(two["physicalParameters"]),
              (std::vector<std::string>{"speedMin", "speedMax", "accelerationMax", "decelerationMax", "heightMin",
                                        "heightMax", "width", "length"}));
    // The dump has 1.0 and not 1, so the intervals must stay floating-point numbers on their way
    // to the text.
    EXPECT_EQ(two["protocolLimits"]["timing"].dump(), R"({"minOrderInterval":1.0,"minStateInterval":0.5})");

    // A state: other fields follow the state's keys, renamed for version 2.
    VdaState s;
    // A factsheet key placed in a state, to show that the renaming of extra fields doesn't depend
    // on the message type.
    s.otherFields["mobileRobotGeometry"] = Json::object();
    s.otherFields["zzz"] = true;
    EXPECT_EQ(keysOf(v2.toJson(s)).back(), "zzz");
    EXPECT_TRUE(v2.toJson(s).contains("agvGeometry"));
    EXPECT_FALSE(v2.toJson(s).contains("velocity"));
}

TEST(Vda5050Writer, StateKeyOrder) {
    const auto s = vda_samples::state();
    // Only version 2 writes this id, between orderUpdateId and lastNodeId; the version 3 list
    // below has zoneSets and no zoneSetId.
    s->zoneSetId = QStringLiteral("zs");
    EXPECT_EQ(keysOf(v3.toJson(*s)),
              (std::vector<std::string>{"headerId", "timestamp", "version", "manufacturer", "serialNumber", "maps",
                                        "zoneSets", "orderId", "orderUpdateId", "lastNodeId", "lastNodeSequenceId",
                                        "nodeStates", "edgeStates", "plannedPath", "intermediatePath",
                                        "mobileRobotPosition", "velocity", "loads", "driving", "paused",
                                        "newBaseRequest", "zoneRequests", "edgeRequests", "distanceSinceLastNode",
                                        "actionStates", "instantActionStates", "zoneActionStates", "powerSupply",
                                        "operatingMode", "errors", "information", "safetyState"}));
    // Paths, zone and edge requests, zone sets and the separate instant and zone action lists are
    // gone, and the position and power keys carry their version 2 names.
    EXPECT_EQ(keysOf(v2.toJson(*s)),
              (std::vector<std::string>{"headerId", "timestamp", "version", "manufacturer", "serialNumber", "maps",
                                        "orderId", "orderUpdateId", "zoneSetId", "lastNodeId", "lastNodeSequenceId",
                                        "nodeStates", "edgeStates", "agvPosition", "velocity", "loads", "driving",
                                        "paused", "newBaseRequest", "distanceSinceLastNode", "actionStates",
                                        "batteryState", "operatingMode", "errors", "information", "safetyState"}));
    EXPECT_EQ(keysOf(v3.toJson(*s)["powerSupply"]),
              (std::vector<std::string>{"stateOfCharge", "batteryVoltage", "batteryCurrent", "batteryHealth",
                                        "charging", "range"}));
    // The charge and range keys are renamed, and batteryCurrent is dropped although the sample
    // holds one.
    EXPECT_EQ(keysOf(v2.toJson(*s)["batteryState"]),
              (std::vector<std::string>{"batteryCharge", "batteryVoltage", "batteryHealth", "charging", "reach"}));
    EXPECT_EQ(v2.toJson(*s)["errors"][0].dump(),
              R"({"errorType":"blocked","errorReferences":[{"referenceKey":"edgeId","referenceValue":"e1"}],)"
              R"("errorDescription":"path blocked","errorHint":"clear the aisle","errorLevel":"WARNING"})");
    EXPECT_EQ(v2.toJson(*s)["agvPosition"].dump(),
              R"({"x":1.5,"y":-2.0,"theta":0.25,"mapId":"hall","positionInitialized":true,"localizationScore":0.9,"deviationRange":0.05})");
    EXPECT_EQ(v2.toJson(*s)["safetyState"].dump(), R"({"eStop":"NONE","fieldViolation":false})");
}

}  // namespace vda5050_writer_test
