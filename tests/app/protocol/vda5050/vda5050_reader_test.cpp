/*
 * Feeds JSON to Vda5050Reader and checks what comes out, first one value at a time through its
 * static helpers, then as whole messages through read. Input of the wrong type is expected to end
 * in a default or an empty optional, not in an error. Later tests rely on the value rules pinned
 * by the first tables, such as a quoted number counting as a number but a quoted "true" not
 * counting as a boolean. JSON is held as ordered_json, so comparing dumps also checks key order.
 * The time test changes the TZ of the whole process and puts it back before it ends.
 */
#include "app/protocol/vda5050/vda5050_reader.h"
#include "app/protocol/vda5050/vda_connection.h"
#include "app/protocol/vda5050/vda_factsheet.h"
#include "app/protocol/vda5050/vda_instant_actions.h"
#include "app/protocol/vda5050/vda_order.h"
#include "app/protocol/vda5050/vda_responses.h"
#include "app/protocol/vda5050/vda_state.h"
#include "app/protocol/vda5050/vda_time_text.h"
#include "app/protocol/vda5050/vda_visualization.h"
#include "app/protocol/vda5050/vda_zone_set_message.h"
#include "test_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

namespace vda5050_reader_test {

using Json = ordered_json;
using R = Vda5050Reader;

using test_support::json;

// The cast is unchecked, so T must be the class that read creates for word. Ownership moves from
// the base pointer to the typed one without a copy.
template <typename T>
std::unique_ptr<T> readAs(const char* word, const Json& object) {
    std::unique_ptr<VdaMessage> m = R::read(QString::fromLatin1(word), object);
    EXPECT_NE(m, nullptr) << word;
    return std::unique_ptr<T>(static_cast<T*>(m.release()));
}

// Every value rule over the same inputs; "-" marks none.
TEST(Vda5050Reader, ValueRulesTable) {
    // Expected result of each rule for one input. There is no column for _double, because it must
    // equal optDouble with 0.0 in place of none.
    struct Case {
        const char* json;  // nullptr: the key is absent
        const char* str;
        const char* optStr;
        qint64 integer;
        std::optional<double> optDouble;
        bool boolean;
        std::optional<bool> optBool;
    };
    // A JSON number is cut towards zero, so 4.7 gives 4 and -4.7 gives -4, but the text "4.7" is
    // no integer text and gives 0. Numbers beyond qint64 also give 0: 9223372036854775807 still
    // fits, while 18446744073709551615 and -1e19 do not. Booleans come only from true and false
    // themselves. An object or a list reads as a present but empty text, whereas null reads as an
    // absent one.
    const std::vector<Case> cases{
        {nullptr, "", "-", 0, std::nullopt, false, std::nullopt},
        {"null", "", "-", 0, std::nullopt, false, std::nullopt},
        {R"("4")", "4", "4", 4, 4.0, false, std::nullopt},
        {R"("-17")", "-17", "-17", -17, -17.0, false, std::nullopt},
        {R"("+5")", "+5", "+5", 5, 5.0, false, std::nullopt},
        {R"("four")", "four", "four", 0, std::nullopt, false, std::nullopt},
        {R"("4.7")", "4.7", "4.7", 0, 4.7, false, std::nullopt},
        {R"("0x10")", "0x10", "0x10", 0, std::nullopt, false, std::nullopt},
        {R"("99999999999999999999")", "99999999999999999999", "99999999999999999999", 0, 1e20, false, std::nullopt},
        {R"("NaN")", "NaN", "NaN", 0, std::nullopt, false, std::nullopt},
        {R"("true")", "true", "true", 0, std::nullopt, false, std::nullopt},
        {"4", "4", "4", 4, 4.0, false, std::nullopt},
        {"4.7", "4.7", "4.7", 4, 4.7, false, std::nullopt},
        {"-4.7", "-4.7", "-4.7", -4, -4.7, false, std::nullopt},
        {"5.0", "5.0", "5.0", 5, 5.0, false, std::nullopt},
        {"0.1", "0.1", "0.1", 0, 0.1, false, std::nullopt},
        {"1e300", "1e+300", "1e+300", 0, 1e300, false, std::nullopt},
        {"-1e19", "-1e+19", "-1e+19", 0, -1e19, false, std::nullopt},
        {"9223372036854775807", "9223372036854775807", "9223372036854775807", 9223372036854775807LL,
         9223372036854775807.0, false, std::nullopt},
        {"18446744073709551615", "18446744073709551615", "18446744073709551615", 0, 18446744073709551615.0, false,
         std::nullopt},
        {"true", "true", "true", 0, std::nullopt, true, true},
        {"false", "false", "false", 0, std::nullopt, false, false},
        {"{}", "", "", 0, std::nullopt, false, std::nullopt},
        {"[1]", "", "", 0, std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // Keeps the parsed value alive while v points into it. An absent key is a null pointer and
        // a JSON null is a pointer to a null value; the first two rows expect the same results for
        // both.
        const std::optional<Json> parsed = c.json ? std::optional<Json>(Json::parse(c.json)) : std::nullopt;
        const Json* v = parsed ? &*parsed : nullptr;
        const std::string label = c.json ? c.json : "<absent>";
        EXPECT_EQ(R::_str(v), QString::fromUtf8(c.str)) << label;
        const std::optional<QString> opt = R::_optStr(v);
        // Optionals are compared through "-" so that none and a present empty text, as "{}" gives,
        // stay different.
        EXPECT_EQ(opt ? opt->toStdString() : std::string("-"), std::string(c.optStr)) << label;
        EXPECT_EQ(R::integer(v), c.integer) << label;
        EXPECT_EQ(R::_optDouble(v), c.optDouble) << label;
        EXPECT_EQ(R::_double(v), c.optDouble.value_or(0.0)) << label;
        EXPECT_EQ(R::_bool(v), c.boolean) << label;
        EXPECT_EQ(R::_optBool(v), c.optBool) << label;
    }
    // The fallback text applies when the key is absent; without one the result is the empty text,
    // as in the first row.
    EXPECT_EQ(R::_str(nullptr, QStringLiteral("NONE")), QStringLiteral("NONE"));
    // Values that JSON text cannot hold but a decoded value can.
    const Json inf = std::numeric_limits<double>::infinity();
    const Json nan = std::numeric_limits<double>::quiet_NaN();
    // Converting infinity or NaN to an integer type is undefined in C++, so both have to be caught
    // before the cast. As doubles they count as no value, although a finite 1e300 is accepted.
    EXPECT_EQ(R::integer(&inf), 0);
    EXPECT_EQ(R::integer(&nan), 0);
    EXPECT_EQ(R::_optDouble(&inf), std::nullopt);
    EXPECT_EQ(R::_double(&nan), 0.0);
}

TEST(Vda5050Reader, ListRules) {
    const Json mixed = json(R"(["a", 3, null, {"k": 1}, [2], true, 2.5])");
    // The text list keeps one entry per element, with an empty text for null, the map and the
    // inner list, so positions still match the input. The map list below drops what is no map
    // instead, leaving one of seven.
    EXPECT_EQ(R::_strList(&mixed), (QStringList{"a", "3", "", "", "", "true", "2.5"}));
    EXPECT_EQ(R::_maps(&mixed).size(), 1u);
    const Json notList = json(R"({"a": 1})");
    // A container of the wrong kind reads as an empty one, in both directions: a map asked for as
    // a list, and a list asked for as a map.
    EXPECT_TRUE(R::_list(&notList).empty());
    EXPECT_TRUE(R::_strList(nullptr).isEmpty());
    EXPECT_EQ(R::_map(&notList), notList);
    EXPECT_TRUE(R::_map(&mixed).empty());
}

// Times: local ones in a zone pinned for the test (UTC+3, no daylight saving).
TEST(Vda5050Reader, TimeRuleTable) {
    // Kept as a QByteArray because a null one means that TZ was not set, which differs from set
    // but empty when it is restored.
    const QByteArray zone = qgetenv("TZ");
    // POSIX writes the offset with the opposite sign, so "XYZ-3" is three hours ahead of UTC. The
    // C library takes up the change with tzset.
    qputenv("TZ", "XYZ-3");
    tzset();
    const qint64 base = 1709622489000000;  // 2024-03-05T07:08:09Z
    struct Case {
        const char* json;
        std::optional<qint64> micros;  // none: the epoch
    };
    // Offsets are subtracted: 09:08:09+02:00 and 05:38:09 -0130 are both 07:08:09Z. Left out parts
    // count as zero, so 07:08Z is 9 s before base and 07Z is 489 s (8 min 9 s) before it. Year
    // -0001 lies 731 days before year 1, because year 0 exists and is a leap year. Values out of
    // range are refused, not carried over: 24:00, second 60, month 13 and 29 February 2023 all
    // give the epoch, as do stray spaces and a zone behind a bare date.
    const std::vector<Case> cases{
        {R"("2024-03-05T07:08:09Z")", base},
        {R"("2024-03-05T07:08:09.987654321Z")", base + 987654},
        {R"("2024-03-05T07:08:09,5z")", base + 500000},
        {R"("2024-03-05T09:08:09+02:00")", base},
        {R"("2024-03-05T09:08:09+02")", base},
        {R"("2024-03-05T05:38:09 -0130")", base},
        {R"("20240305T070809Z")", base},
        {R"("2024-03-05 07:08Z")", base - 9000000},
        {R"("2024-03-05T07Z")", base - 489000000},
        {R"("2024-03-05T10:08:09")", base},  // local: UTC+3
        {R"("2024-03-05")", 1709586000000000},  // local midnight
        {R"("+002024-03-05T07:08:09Z")", base},
        {R"("-0001-01-01T00:00:00Z")", -62198755200000000},
        {R"("20240305")", 1709586000000000},
        {"20240305", 1709586000000000},  // a number read through its text
        {"1709622489000", std::nullopt},   // milliseconds since the epoch
        {R"("2024-03-05Z")", std::nullopt},
        {R"("2024-13-05T07:08:09Z")", std::nullopt},
        {R"("2023-02-29T07:08:09Z")", std::nullopt},
        {R"("2024-03-05T24:00:00Z")", std::nullopt},
        {R"("2024-03-05T07:08:60Z")", std::nullopt},
        {R"("2024-03-05T07:08:09.Z")", std::nullopt},
        {R"("2024-03-05T07.5Z")", std::nullopt},
        {R"(" 2024-03-05T07:08:09Z")", std::nullopt},
        {R"("2024-03-05T07:08:09Z ")", std::nullopt},
        {R"("999999-12-31T00:00:00Z")", std::nullopt},
        {R"("yesterday")", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& c : cases) {
        const Json v = Json::parse(c.json);
        const DateTime t = R::_time(&v);
        // A text that cannot be read gives the epoch, so callers cannot tell it from a real
        // 1970-01-01T00:00:00Z. Local times too must come back converted to UTC.
        EXPECT_EQ(t.microsecondsSinceEpoch(), c.micros.value_or(0)) << c.json;
        EXPECT_TRUE(t.isUtc()) << c.json;
    }
    // Reached on every pass, since the loop uses EXPECT and not ASSERT; an early return would
    // leave the pinned zone to the tests that run later in this process.
    if (zone.isNull()) qunsetenv("TZ"); else qputenv("TZ", zone);
    tzset();
}

TEST(Vda5050Reader, HeaderAndVersion) {
    // The types are mixed on purpose: a quoted headerId still becomes a number, and a numeric
    // version and serialNumber become the texts "2.1" and "7".
    const Json o = json(R"({"headerId": "12", "timestamp": "2024-03-05T07:08:09.987Z", "version": 2.1,
                         "manufacturer": "Acme", "serialNumber": 7})");
    const VdaHeader h = R::header(o);
    EXPECT_EQ(h.headerId, 12);
    EXPECT_EQ(h.timestamp, DateTime::utc(2024, 3, 5, 7, 8, 9, 987));
    EXPECT_EQ(h.version, QStringLiteral("2.1"));
    EXPECT_EQ(h.manufacturer, QStringLiteral("Acme"));
    EXPECT_EQ(h.serialNumber, QStringLiteral("7"));

    // The version in the message wins over the one passed in: "2.1.0" gives v2 even when v3 is
    // passed. The argument decides when the key is missing, and with no argument an unrecognised
    // text such as "V2" gives v3.
    EXPECT_EQ(R::versionOf(json(R"({"version": "2.1.0"})"), VdaVersion::v3), VdaVersion::v2);
    EXPECT_EQ(R::versionOf(json(R"({"version": "3.0.0"})"), VdaVersion::v2), VdaVersion::v3);
    EXPECT_EQ(R::versionOf(json("{}"), VdaVersion::v2), VdaVersion::v2);
    EXPECT_EQ(R::versionOf(json(R"({"version": "V2"})"), std::nullopt), VdaVersion::v3);
}

TEST(Vda5050Reader, UnknownWordsGiveNone) {
    // Topic words must match exactly, including case. A null pointer means an unknown word, never
    // bad content, as the list passed further down shows.
    EXPECT_EQ(R::read(u"State", json("{}")), nullptr);
    EXPECT_EQ(R::read(u"", json("{}")), nullptr);
    EXPECT_EQ(R::read(u"orders", json("{}")), nullptr);
    const auto m = R::read(u"state", json("[1, 2]"));  // not an object: all defaults
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(*static_cast<VdaState*>(m.get()), VdaState());
}

TEST(Vda5050Reader, OtherFieldsKeepInputOrderAndTakeVersionThreeNames) {
    const auto order = readAs<VdaOrder>("order", json(R"({"headerId": 1, "zoneSetId": "zs", "orderId": "o",
        "custom": [1], "nodes": [], "edges": [], "timestamp": "x"})"));
    // Keys the order reads itself are left out, even the timestamp "x" that is no time. An order
    // has no field for zoneSetId here, so it is kept beside custom in input order.
    EXPECT_EQ(order->otherFields.dump(), R"({"zoneSetId":"zs","custom":[1]})");

    const auto sheet = readAs<VdaFactsheet>("factsheet", json(R"({"agvGeometry": {"a": 1}, "loadSpecification": {},
        "vehicleConfig": {"v": 2}, "typeSpecification": {"extra": 1}, "protocolLimits": {}})"));
    // Old top-level names are replaced by the version 3 ones while the values stay as they are.
    // Sections that the reader takes apart, such as typeSpecification, are not kept, so the
    // unknown key "extra" inside it is dropped.
    EXPECT_EQ(sheet->otherFields.dump(),
              R"({"mobileRobotGeometry":{"a":1},"loadSpecification":{},"mobileRobotConfiguration":{"v":2}})");

    // Both spellings: the first place, the last value.
    const auto twice = readAs<VdaFactsheet>("factsheet", json(R"({"agvGeometry": 1, "x": 0, "mobileRobotGeometry": 2})"));
    // Renaming makes both spellings one key: agvGeometry opens the first slot with 1, x takes the
    // second, and mobileRobotGeometry then overwrites the first slot with 2.
    EXPECT_EQ(twice->otherFields.dump(), R"({"mobileRobotGeometry":2,"x":0})");

    // A known key never reaches the other fields, used or not.
    const auto actions = readAs<VdaInstantActions>("instantActions", json(R"({"actions": [{"actionId": "a"}],
        "instantActions": [{"actionId": "b"}, {"actionId": "c"}]})"));
    // When both lists are present, actions alone is used; the two are not joined.
    ASSERT_EQ(actions->actions.size(), 1u);
    EXPECT_EQ(actions->actions[0].actionId, QStringLiteral("a"));
    EXPECT_TRUE(actions->otherFields.empty());
    const auto fallback = readAs<VdaInstantActions>("instantActions", json(R"({"instantActions": [{"actionId": "b"}]})"));
    ASSERT_EQ(fallback->actions.size(), 1u);
    EXPECT_EQ(fallback->actions[0].actionId, QStringLiteral("b"));
}

TEST(Vda5050Reader, NodesAndTheirValues) {
    // The text and the null in front are no maps and are skipped, so six entries give four nodes
    // and nodes[0] is the third entry of the input.
    const auto order = readAs<VdaOrder>("order", json(R"({"nodes": ["n", null,
        {"nodeId": 12, "sequenceId": "4", "released": "true", "nodeDescription": "old", "nodePosition": 3},
        {"nodeId": {}, "sequenceId": 4.7, "released": true, "nodeDescriptor": "new", "nodeDescription": "old",
         "nodePosition": {"x": "1.5", "y": 2, "mapId": "m"}},
        {"sequenceId": "four"}, {"sequenceId": false}]})"));
    ASSERT_EQ(order->nodes.size(), 4u);
    const VdaNode& a = order->nodes[0];
    EXPECT_EQ(a.nodeId, QStringLiteral("12"));
    EXPECT_EQ(a.sequenceId, 4);
    // The text "true" is no boolean, so the node counts as not released.
    EXPECT_FALSE(a.released);
    EXPECT_EQ(a.descriptor, QStringLiteral("old"));
    // A position that is no map is treated as missing, not as a position at 0, 0.
    EXPECT_FALSE(a.nodePosition.has_value());
    const VdaNode& b = order->nodes[1];
    EXPECT_EQ(b.nodeId, QString());
    EXPECT_EQ(b.sequenceId, 4);
    EXPECT_TRUE(b.released);
    // The version 3 key nodeDescriptor wins when both are given; node a shows nodeDescription used
    // in its absence.
    EXPECT_EQ(b.descriptor, QStringLiteral("new"));
    ASSERT_TRUE(b.nodePosition.has_value());
    EXPECT_EQ(*b.nodePosition, (VdaNodePosition{1.5, 2, std::nullopt, QStringLiteral("m")}));
    EXPECT_EQ(order->nodes[2].sequenceId, 0);
    EXPECT_EQ(order->nodes[3].sequenceId, 0);
}

TEST(Vda5050Reader, StateFallsBackToVersionTwoKeys) {
    // Mixes keys of both versions. The null mobileRobotPosition must count as absent, otherwise it
    // would hide the agvPosition behind it.
    const auto s = readAs<VdaState>("state", json(R"({
        "mobileRobotPosition": null, "agvPosition": {"x": 1, "y": 2, "theta": 3, "mapId": "m",
                                                       "positionInitialized": true},
        "batteryState": {"batteryCharge": 55, "reach": 100, "charging": true},
        "safetyState": {"eStop": "AUTOACK"}, "paused": "true", "newBaseRequest": false,
        "operatingMode": "TEACHIN", "zoneSets": [{"zoneSetId": "z"}], "zoneSetId": "legacy",
        "velocity": 5, "loads": [{"id": 1}, 2, "x"],
        "actionStates": [{"actionId": "a", "actionStatus": "PAUSED", "resultDescription": "r",
                          "actionDescription": "d"}]})"));
    ASSERT_TRUE(s->position.has_value());
    EXPECT_EQ(*s->position, (VdaPosition{1, 2, 3, QStringLiteral("m"), true, std::nullopt, std::nullopt}));
    // batteryState fills the power supply: charge 55, charging true and, from reach, a range of
    // 100. Values not given stay empty instead of becoming 0.
    EXPECT_EQ(s->powerSupply, (VdaPowerSupply{55, true, std::nullopt, std::nullopt, std::nullopt, 100}));
    EXPECT_EQ(s->safetyState, (VdaSafetyState{QStringLiteral("AUTOACK"), false}));
    // For an optional flag a wrong type means unknown, not false. The false of newBaseRequest is
    // kept as a real answer.
    EXPECT_EQ(s->paused, std::nullopt);
    EXPECT_EQ(s->newBaseRequest, false);
    EXPECT_EQ(s->operatingMode, QStringLiteral("TEACH_IN"));
    ASSERT_EQ(s->zoneSets.size(), 1u);
    // zoneSetId is kept along with zoneSets; neither replaces the other.
    EXPECT_EQ(s->zoneSetId, QStringLiteral("legacy"));
    EXPECT_FALSE(s->velocity.has_value());
    ASSERT_EQ(s->loads.size(), 1u);
    ASSERT_EQ(s->actionStates.size(), 1u);
    // The third value stays "PAUSED", and actionDescription and resultDescription each reach their
    // own field although the input has them the other way round.
    EXPECT_EQ(s->actionStates[0], (VdaActionState{"a", std::nullopt, "PAUSED", QStringLiteral("d"), QStringLiteral("r")}));
    // The version 2 keys used as fallbacks count as known; otherwise a rewritten state would carry
    // them a second time.
    EXPECT_TRUE(s->otherFields.empty());

    const auto bare = readAs<VdaState>("state", json("{}"));
    // The stop kind defaults to "NONE", not to an empty text, both without a safetyState and with
    // one that lacks the key.
    EXPECT_EQ(bare->safetyState, (VdaSafetyState{QStringLiteral("NONE"), false}));
    const auto noStop = readAs<VdaState>("state", json(R"({"safetyState": {"fieldViolation": true}})"));
    EXPECT_EQ(noStop->safetyState, (VdaSafetyState{QStringLiteral("NONE"), true}));
}

TEST(Vda5050Reader, VersionTwoValuesBecomeVersionThreeOnes) {
    // Only the words that changed are translated; others such as OFFLINE pass through as they are.
    EXPECT_EQ(readAs<VdaConnection>("connection", json(R"({"connectionState": "CONNECTIONBROKEN"})"))->connectionState,
              QStringLiteral("CONNECTION_BROKEN"));
    EXPECT_EQ(readAs<VdaConnection>("connection", json(R"({"connectionState": "OFFLINE"})"))->connectionState,
              QStringLiteral("OFFLINE"));
    const auto sheet = readAs<VdaFactsheet>("factsheet", json(R"({
        "typeSpecification": {"agvKinematic": "THREEWHEEL", "agvClass": "CARRIER", "maxLoadMass": 5,
                              "localizationTypes": ["NATURAL", 3, null],
                              "navigationTypes": ["AUTONOMOUS", "VIRTUAL_LINE_GUIDED"]},
        "physicalParameters": {"speedMax": 2, "width": 1},
        "protocolLimits": {"timing": {"minOrderInterval": 0.5}},
        "protocolFeatures": {"agvActions": [{"actionType": "pick", "actionScopes": ["NODE"], "pauseAllowed": "true"}]}
    })"));
    EXPECT_EQ(sheet->kinematics, QStringLiteral("THREE_WHEEL"));
    EXPECT_EQ(sheet->robotClass, QStringLiteral("CARRIER"));
    EXPECT_EQ(sheet->maximumLoadMass, 5);
    // The list rule holds inside messages too: 3 becomes "3" and null an empty entry. Navigation
    // types are translated entry by entry, so VIRTUAL_LINE_GUIDED stays beside the changed
    // AUTONOMOUS.
    EXPECT_EQ(sheet->localizationTypes, (QStringList{"NATURAL", "3", ""}));
    EXPECT_EQ(sheet->navigationTypes, (QStringList{"FREELY_NAVIGATING", "VIRTUAL_LINE_GUIDED"}));
    EXPECT_EQ(sheet->maximumSpeed, 2);
    EXPECT_EQ(sheet->width, 1);
    EXPECT_EQ(sheet->minimumOrderInterval, 0.5);
    ASSERT_EQ(sheet->actions.size(), 1u);
    EXPECT_EQ(sheet->actions[0], (VdaFactsheetAction{"pick", {"NODE"}, false, false}));
    // Words of version 3 must pass unchanged, and the match is case sensitive: "DIFF" is
    // translated, "diff" is not.
    for (const auto& [v2, v3] : std::vector<std::pair<const char*, const char*>>{
             {"DIFF", "DIFFERENTIAL"}, {"OMNI", "OMNIDIRECTIONAL"}, {"DIFFERENTIAL", "DIFFERENTIAL"}, {"diff", "diff"}}) {
        // Each inner brace pair starts with a text, so the JSON library builds nested objects here
        // and not lists.
        const Json o{{"typeSpecification", {{"agvKinematic", v2}}}};
        EXPECT_EQ(readAs<VdaFactsheet>("factsheet", o)->kinematics, QString::fromLatin1(v3)) << v2;
    }
}

TEST(Vda5050Reader, VisualizationResponsesAndZones) {
    // Stricter than headerId, where the text "12" counts as 12: here the text "7" gives none. A
    // JSON number is cut towards zero, so 7.9 gives 7.
    EXPECT_EQ(readAs<VdaVisualization>("visualization", json(R"({"referenceStateHeaderId": "7"})"))->referenceStateHeaderId,
              std::nullopt);
    EXPECT_EQ(readAs<VdaVisualization>("visualization", json(R"({"referenceStateHeaderId": 7})"))->referenceStateHeaderId, 7);
    EXPECT_EQ(readAs<VdaVisualization>("visualization", json(R"({"referenceStateHeaderId": 7.9})"))->referenceStateHeaderId, 7);
    const auto viz = readAs<VdaVisualization>("visualization", json(R"({
        "plannedPath": {"trajectory": {"degree": 3, "knotVector": [], "controlPoints": [{"x": 1, "y": 2, "weight": 1}]},
                        "traversedNodes": ["n1"]},
        "intermediatePath": {"polyline": [{"x": 1, "y": 1, "eta": "2024-03-05T07:08:09Z"}, 3]}})"));
    ASSERT_TRUE(viz->plannedPath.has_value());
    // A trajectory is reduced to the x and y of its control points; degree, knot vector and
    // weights are not kept.
    EXPECT_EQ(*viz->plannedPath, (VdaPlannedPath{{{1, 2}}, {"n1"}}));
    ASSERT_TRUE(viz->intermediatePath.has_value());
    EXPECT_EQ(viz->intermediatePath->polyline.size(), 1u);

    const auto r = readAs<VdaResponses>("responses", json(R"({"responses": [
        {"requestId": "a", "responseType": "GRANTED"},
        {"requestId": "b", "grantType": "REJECTED", "responseType": "GRANTED", "leaseExpiry": "soon"},
        {"requestId": "c", "leaseExpiry": null}]})"));
    ASSERT_EQ(r->responses.size(), 3u);
    EXPECT_EQ(r->responses[0], (VdaResponse{"a", "GRANTED", std::nullopt}));
    // grantType wins over responseType, which the first response shows as the fallback. An expiry
    // that is present but unreadable becomes the default time, while null means that there is no
    // expiry.
    EXPECT_EQ(r->responses[1], (VdaResponse{"b", "REJECTED", DateTime()}));
    EXPECT_EQ(r->responses[2].leaseExpiry, std::nullopt);

    const auto z = readAs<VdaZoneSetMessage>("zoneSet", json(R"({"zoneSet": {"zoneSetId": "zs", "zones": [
        {"zoneId": "z", "params": {"speed": 1}, "vertices": [{"x": 0, "y": 0}], "zoneType": "T", "extra": 1}]}})"));
    ASSERT_EQ(z->zoneSet.zones.size(), 1u);
    // params is not taken apart and stays with the unknown keys of its zone, in input order.
    EXPECT_EQ(z->zoneSet.zones[0].otherFields.dump(), R"({"params":{"speed":1},"extra":1})");
    EXPECT_EQ(readAs<VdaZoneSetMessage>("zoneSet", json(R"({"zoneSet": 5})"))->zoneSet, VdaZoneSet());
}

TEST(Vda5050Reader, NumberTextIsShortestRoundTrip) {
    // A double keeps a mark that it is one, as in "5.0" against "42", and -0.0 keeps its sign. The
    // largest unsigned value must not pass through a double, which would round it up to
    // 18446744073709551616.
    const std::vector<std::pair<Json, std::string>> cases{
        {Json(5.0), "5.0"},       {Json(0.1), "0.1"},         {Json(-0.0), "-0.0"},
        {Json(1e21), "1e+21"},    {Json(1e20), "1e+20"},    {Json(123456.0), "123456.0"},
        {Json(1.5e-7), "1.5e-07"}, {Json(42), "42"},           {Json(std::uint64_t(18446744073709551615ULL)), "18446744073709551615"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(R::numberText(value), text) << text;
}

}  // namespace vda5050_reader_test
