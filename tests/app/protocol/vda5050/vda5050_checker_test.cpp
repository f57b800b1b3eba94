/*
 * Feeds hand-built VDA 5050 messages with simulated times to the protocol checker and compares the
 * findings it returns with exact expected lists. The Checker fixture builds a robot's topic and
 * header, matches the topic through the shared profile and passes the payload on, while its tick
 * moves time forward for the rules about silence. The checker remembers earlier messages, so the
 * order of calls within a test matters, and a fresh fixture stands for a robot not heard before.
 * Since whole lists are compared, an extra finding fails a test just as a missing one does, and
 * messages must therefore keep the rules not under test quiet.
 */
#include "app/protocol/vda5050/vda5050_checker.h"

#include "app/protocol/vda5050/vda5050_profile.h"
#include "app/protocol/vda5050/vda_time_text.h"
#include "protocol_finding_print.h"
#include "qt_print.h"
#include "test_values.h"

#include <gtest/gtest.h>

#include <limits>

namespace vda5050_checker_test {

using Json = ordered_json;

// Shared by all the tests: it matches topics and creates checkers. What the checkers remember
// stays in the checkers, so sharing the profile doesn't link one test to another.
const auto kProfile = std::make_shared<Vda5050Profile>();
// The zero point of the simulated clock. Times in the tests are seconds after it, so no result
// depends on when the tests run.
const DateTime kT0 = DateTime::utc(2024, 5, 1, 12);

// Turns seconds into whole microseconds after kT0: at(0.5) is 500000 µs later. The cast drops any
// smaller fraction.
DateTime at(double seconds) { return kT0.addMicroseconds(qint64(seconds * 1e6)); }

// One checker fed message by message on the robot "uagv/v<version>/acme/007".
class Checker {
public:
    // The major version goes into the topic and the matching full version into the header, so the
    // header-against-topic rule stays silent by default. Any value other than 2 gets the header of
    // version 3.
    explicit Checker(int version = 3) : _prefix(QStringLiteral("uagv/v%1/acme/007/").arg(version)) {
        _version = version == 2 ? "2.1.0" : "3.0.0";
    }

    // The findings of one message; the header's timestamp is the time of
    // receipt unless the body gives one.
    std::vector<ProtocolFinding> send(const char* type, qint64 headerId, double seconds, const Json& body = Json::object(),
                                      bool snapshot = false) {
        // The defaults go in first and the body is laid over them, so a test can replace any
        // header field by naming it in the body. A field can't be removed this way; tests that
        // need one absent use sendRaw.
        Json m = Json::object();
        m["headerId"] = headerId;
        m["timestamp"] = VdaTimeText::format(at(seconds), VdaVersion::v3);
        m["version"] = _version;
        m["manufacturer"] = "acme";
        m["serialNumber"] = "007";
        for (const auto& [k, v] : body.items()) m[k] = v;
        return sendRaw(_prefix + QLatin1String(type), m, at(seconds), snapshot);
    }
    // Passes the payload on unchanged, with no header filled in. The topic must be one the profile
    // matches, because the match is dereferenced for the check.
    std::vector<ProtocolFinding> sendRaw(const QString& topic, const Json& payload, const DateTime& time, bool snapshot = false) {
        const auto match = kProfile->matchTopic(topic);
        EXPECT_TRUE(match) << topic.toStdString();
        return checker.check(topic, *match, ProtocolData(payload), time, snapshot);
    }
    // The next header id on a topic, so that only the rule under test speaks.
    std::vector<ProtocolFinding> next(const char* type, double seconds, const Json& body = Json::object()) {
        // Counts per message type from 1, as a new map entry starts at 0 and is raised before use.
        // Ids given straight to send are not counted here, so mixing the two on one topic can
        // cause a header id finding.
        return send(type, ++_ids[type], seconds, body);
    }
    // Moves time on without a message. A finding from here belongs to no message just received, so
    // each comes paired with the topic it concerns.
    std::vector<std::pair<QString, ProtocolFinding>> tick(double seconds) { return checker.tick(at(seconds)); }
    QString topic(const char* type) const { return _prefix + QLatin1String(type); }

    // Public so that a test can call check directly with a topic match that matchTopic would not
    // have produced.
    Vda5050Checker checker;

private:
    QString _prefix;
    const char* _version;
    std::map<std::string, qint64> _ids;
};

// Builds an expected finding; the rule is given without its "vda5050." prefix. The key names the
// single thing a finding is about, such as a request id, and stays empty for rules that have none.
ProtocolFinding warning(const char* rule, const QString& message, const QString& key = {}) {
    return {QStringLiteral("vda5050.") + rule, ProtocolSeverity::warning, message, key};
}
ProtocolFinding error(const char* rule, const QString& message, const QString& key = {}) {
    return {QStringLiteral("vda5050.") + rule, ProtocolSeverity::error, message, key};
}
using Findings = std::vector<ProtocolFinding>;
using Ticked = std::vector<std::pair<QString, ProtocolFinding>>;

using test_support::json;

// Takes the members of the order object without the outer braces, so several orders can share the
// same nodes and edges. The ids are set after parsing and would replace any given in the text.
Json order(const char* id, int update, const char* nodesAndEdges) {
    Json o = Json::parse(std::string("{") + nodesAndEdges + "}");
    o["orderId"] = id;
    o["orderUpdateId"] = update;
    return o;
}

// A valid order: nodes have even sequence ids, edges odd ones, and together they run 0 to 4
// without a hole. All of it is released, so its base ends at n4 (4), which is where a following
// update has to start.
const char* kStraight = R"("nodes": [{"nodeId": "n0", "sequenceId": 0, "released": true},
                                     {"nodeId": "n2", "sequenceId": 2, "released": true},
                                     {"nodeId": "n4", "sequenceId": 4, "released": true}],
                           "edges": [{"edgeId": "e1", "sequenceId": 1, "released": true},
                                     {"edgeId": "e3", "sequenceId": 3, "released": true}])";

// An update of kStraight from where its base ended.
const char* kFrom4 = R"("nodes": [{"nodeId": "n4", "sequenceId": 4, "released": true}, {"nodeId": "n6", "sequenceId": 6, "released": true}],
                        "edges": [{"edgeId": "e5", "sequenceId": 5, "released": true}])";

// The last id is replaced even when it was reported, so one restart doesn't cause a finding for
// each later message. After 9 the id 7 is out of order, but the next comparison is with 7: a
// second 7 is a repeat, and 9 then leaves only 8 missing. The count is the difference less one, so
// 6 to 9 gives 2.
TEST(Vda5050Checker, HeaderIds) {
    Checker c;
    EXPECT_EQ(c.send("state", 5, 0), Findings{});
    EXPECT_EQ(c.send("state", 6, 1), Findings{});
    EXPECT_EQ(c.send("state", 9, 2), (Findings{warning("headerIdGap", "2 header ids are missing between 6 and 9")}));
    EXPECT_EQ(c.send("state", 7, 3), (Findings{warning("headerIdOutOfOrder", "Header id 7 after 9 (a restart?)")}));
    EXPECT_EQ(c.send("state", 7, 4), (Findings{warning("headerIdOutOfOrder", "Header id 7 after 7 (a restart?)")}));
    EXPECT_EQ(c.send("state", 9, 5), (Findings{warning("headerIdGap", "1 header id is missing between 7 and 9")}));
    // Per full topic: another topic of the robot starts afresh.
    EXPECT_EQ(c.send("visualization", 1, 6), Findings{});
}

// The number of missing ids can be larger than a signed 64-bit value holds. From the lowest to the
// highest id the difference is 2^64 - 1, and one less gives the 18446744073709551614 expected
// here, which still fits an unsigned 64-bit value.
TEST(Vda5050Checker, HeaderIdsAtTheLimitsOfTheRange) {
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    struct Case {
        qint64 previous;
        qint64 id;
        const char* rule;  // nullptr: none
        const char* message;
    };
    const std::vector<Case> cases{
        {lowest, highest, "headerIdGap",
         "18446744073709551614 header ids are missing between -9223372036854775808 and 9223372036854775807"},
        {highest, lowest, "headerIdOutOfOrder", "Header id -9223372036854775808 after 9223372036854775807 (a restart?)"},
        {highest - 1, highest, nullptr, ""},
        {highest, highest, "headerIdOutOfOrder", "Header id 9223372036854775807 after 9223372036854775807 (a restart?)"},
        {lowest, lowest + 1, nullptr, ""},
        {lowest, lowest + 2, "headerIdGap", "1 header id is missing between -9223372036854775808 and -9223372036854775806"},
        {-1, 1, "headerIdGap", "1 header id is missing between -1 and 1"},
        {highest - 2, highest, "headerIdGap", "1 header id is missing between 9223372036854775805 and 9223372036854775807"},
    };
    for (const auto& c : cases) {
        // A new checker for each case, so that the first message only sets the previous id and has
        // nothing to be compared with.
        Checker checker;
        ASSERT_EQ(checker.send("state", c.previous, 0), Findings{});
        const Findings found = checker.send("state", c.id, 1);
        if (!c.rule) {
            EXPECT_EQ(found, Findings{}) << c.previous << " then " << c.id;
        } else {
            EXPECT_EQ(found, (Findings{warning(c.rule, c.message)})) << c.previous << " then " << c.id;
        }
    }
}

// An id seen in a snapshot is neither compared nor kept. After the snapshot with id 100, id 3
// passes; had 100 been remembered, 3 would be out of order. Ids 3 and 2 are ordinary messages, so
// the rule works between them.
TEST(Vda5050Checker, ASnapshotForgetsTheHeaderIdAndIsNotTimed) {
    Checker c;
    EXPECT_EQ(c.send("state", 100, 0, Json::object(), true), Findings{});
    EXPECT_EQ(c.send("state", 3, 1), Findings{});
    EXPECT_EQ(c.send("state", 2, 2), (Findings{warning("headerIdOutOfOrder", "Header id 2 after 3 (a restart?)")}));
    // A snapshot an hour old: no skew, and it forgets the id again.
    EXPECT_EQ(c.send("state", 1, 3600, json(R"({"timestamp": "2024-05-01T12:00:00.000Z"})"), true), Findings{});
    // Repeats the snapshot's id 1. It passes only because the snapshot left no id behind: a
    // remembered 1 or the earlier 2 would make it out of order.
    EXPECT_EQ(c.send("state", 1, 3601), Findings{});
}

// Up to and including 5 s in either direction is accepted. The limit is applied to the exact
// difference and not to the rounded text, which is why a skew of 5.0001 s is reported although the
// message prints it as 5.0 s.
TEST(Vda5050Checker, ClockSkew) {
    struct Case {
        double headerSeconds;  // the timestamp against a receipt at 100 s
        const char* message;   // nullptr: none
    };
    const std::vector<Case> cases{
        {100 - 6.04, "The timestamp is 6.0 s behind the time it was received"},
        {100 - 5.0, nullptr},
        {100 + 5.0, nullptr},
        {100 - 5.0001, "The timestamp is 5.0 s behind the time it was received"},
        {100 + 6.0999, "The timestamp is 6.1 s ahead of the time it was received"},
        {100 + 7.25, "The timestamp is 7.3 s ahead of the time it was received"},  // an exact half goes up
        {100 - 3600.0009, "The timestamp is 3600.0 s behind the time it was received"},
    };
    for (const auto& c : cases) {
        Checker checker;
        // A timestamp in the body replaces the one send derives from the time of receipt, so the
        // two can differ.
        const Json body{{"timestamp", VdaTimeText::format(at(c.headerSeconds), VdaVersion::v3)}};
        const Findings found = checker.send("state", 1, 100, body);
        if (c.message)
            EXPECT_EQ(found, (Findings{warning("timestampSkew", c.message)})) << c.headerSeconds;
        else
            EXPECT_EQ(found, Findings{}) << c.headerSeconds;
    }
    // A missing or unreadable timestamp is the epoch: never skew.
    Checker checker;
    // Raised for each message because the four share one checker; a repeated id would bring a
    // header id finding.
    qint64 id = 0;
    for (const Json& timestamp : {Json(), Json("yesterday"), Json("1970-01-01T00:00:00Z"), Json(5)}) {
        // Built by hand and sent raw, because send would fill in a valid timestamp. The null entry
        // in the list stands for a message that has no timestamp field at all.
        Json m = json(R"({"version": "3.0.0", "manufacturer": "acme", "serialNumber": "007"})");
        m["headerId"] = ++id;
        if (!timestamp.is_null()) m["timestamp"] = timestamp;
        EXPECT_EQ(checker.sendRaw(checker.topic("factsheet"), m, at(0)), Findings{}) << timestamp.dump();
    }
}

// Manufacturer and serial number are compared as exact text, so Acme differs from acme and 7 from
// 007. Of the version only the major number counts: 3.1.5 and 03 agree with v3, and one that is
// missing or has no readable number is not held against the robot. The fields that differ are
// joined in a single finding, in the order manufacturer, serial number, version.
TEST(Vda5050Checker, HeaderAgainstTopic) {
    struct Case {
        const char* header;
        const char* says;  // nullptr: nothing
    };
    const std::vector<Case> cases{
        {R"({"headerId": 1, "version": "3.0.0", "manufacturer": "acme", "serialNumber": "007"})", nullptr},
        {R"({"headerId": 1, "version": "3.1.5", "manufacturer": "acme", "serialNumber": "007"})", nullptr},
        {R"({"headerId": 1, "version": "2.0.0", "manufacturer": "acme", "serialNumber": "007"})", "version 2.0.0"},
        {R"({"headerId": 1, "version": "x.0.0", "manufacturer": "acme", "serialNumber": "007"})", nullptr},
        {R"({"headerId": 1, "version": "", "manufacturer": "acme", "serialNumber": "007"})", nullptr},
        {R"({"headerId": 1, "manufacturer": "acme", "serialNumber": "007"})", nullptr},
        {R"({"headerId": 1, "version": "03", "manufacturer": "acme", "serialNumber": "007"})", nullptr},
        {R"({"headerId": 1, "version": "3.0.0", "manufacturer": "Acme", "serialNumber": "7"})",
         "manufacturer Acme, serial number 7"},
        {R"({"headerId": 1, "version": "4", "manufacturer": "", "serialNumber": "007"})", "manufacturer , version 4"},
    };
    for (const auto& c : cases) {
        Checker checker;
        // Sent as a snapshot, which shows that this rule applies to snapshots too, unlike the
        // header id and clock rules.
        const Findings found = checker.sendRaw("uagv/v3/acme/007/factsheet", json(c.header), at(0), true);
        if (c.says)
            EXPECT_EQ(found, (Findings{error("headerDiffers", QStringLiteral("The header says ") + c.says +
                                                                  ", the topic uagv/v3/acme/007")}))
                << c.header;
        else
            EXPECT_EQ(found, Findings{}) << c.header;
    }
    // No header, or a type the reader does not know: nothing at all.
    Checker checker;
    // The serial number is missing, so this doesn't count as a header, and the manufacturer x is
    // not compared with Other from the topic.
    EXPECT_EQ(checker.sendRaw("uagv/v3/Other/1/state", json(R"({"headerId": 1, "manufacturer": "x"})"), at(0)), Findings{});
    // Takes a real match and changes only its message type. Going through check directly is needed
    // because sendRaw would derive the type from the topic again. Here the header is complete and
    // differs from the topic, yet nothing is reported.
    ProtocolTopic odd = *kProfile->matchTopic("uagv/v3/acme/007/state");
    odd.messageType = "status";
    EXPECT_EQ(checker.checker.check("x", odd, ProtocolData(json(R"({"headerId": 1, "manufacturer": "x", "serialNumber": "y"})")),
                                    at(0), false),
              Findings{});
    EXPECT_EQ(checker.checker.check("x", odd, ProtocolData(QByteArray("{}")), at(0), false), Findings{});
}

// A request is overdue from exactly 10 s after it was first seen: 9.9 s is silent and 10 s reports
// it, once. The state at 12 s carries the same request again, which neither restarts the wait nor
// brings a second finding by 30 s.
TEST(Vda5050Checker, UnansweredRequests) {
    const Json request = json(R"({"zoneRequests": [{"requestId": "z1", "requestType": "ACCESS", "zoneId": "a", "requestStatus": "REQUESTED"}]})");
    Checker c;
    EXPECT_EQ(c.next("state", 0, request), Findings{});
    EXPECT_EQ(c.tick(9.9), Ticked{});
    EXPECT_EQ(c.tick(10), (Ticked{{c.topic("state"), warning("unansweredRequest", "Request z1 has no response after 10 s", "z1")}}));
    EXPECT_EQ(c.tick(11), Ticked{});
    EXPECT_EQ(c.next("state", 12, request), Findings{});
    EXPECT_EQ(c.tick(30), Ticked{});

    // A response before the tick answers it.
    Checker answered;
    answered.next("state", 0, request);
    EXPECT_EQ(answered.next("responses", 5, json(R"({"responses": [{"requestId": "z1", "grantType": "GRANTED"}]})")), Findings{});
    EXPECT_EQ(answered.tick(10), Ticked{});
}

// A response is judged only once a state has been seen, since requests arrive in states. One that
// comes earlier is recorded as a known, answered request, so r9 still passes after the state,
// while r10 was in neither a state nor an earlier response.
TEST(Vda5050Checker, ResponsesWithoutRequest) {
    const Json response = json(R"({"responses": [{"requestId": "r9", "grantType": "GRANTED"}]})");
    Checker c;
    // Before any state: the robot may have asked before we listened.
    EXPECT_EQ(c.next("responses", 0, response), Findings{});
    c.next("state", 1);
    EXPECT_EQ(c.next("responses", 2, response), Findings{});  // made known by the first response
    const Json other = json(R"({"responses": [{"requestId": "r10", "grantType": "REJECTED"}]})");
    EXPECT_EQ(c.next("responses", 3, other),
              (Findings{warning("responseWithoutRequest", "Response to r10, which the robot never requested", "r10")}));
    // A snapshot is not held against the robot.
    const Json third = json(R"({"responses": [{"requestId": "r11", "grantType": "GRANTED"}]})");
    EXPECT_EQ(c.send("responses", 99, 4, third, true), Findings{});
    // The response-made requests are answered: no tick finding for them.
    c.next("connection", 5, json(R"({"connectionState": "OFFLINE"})"));
    EXPECT_EQ(c.tick(100), Ticked{});
}

// The time runs from the last state that carried the request, not from the first. Carried at 0 and
// 100 s, it is still kept at 400 s. The response at 401 s passes too, although 301 s have gone by:
// responses don't clear out old requests, states and ticks do. After 402 s the limit is 702 s, so
// the state at 702.5 s removes it.
TEST(Vda5050Checker, RequestsAreForgotten300SecondsAfterTheLastStateThatCarriedThem) {
    const Json request = json(R"({"edgeRequests": [{"requestId": "e1", "requestType": "CORRIDOR", "edgeId": "e", "requestStatus": "REQUESTED"}]})");
    const Json response = json(R"({"responses": [{"requestId": "e1", "grantType": "GRANTED"}]})");
    Checker c;
    c.next("state", 0, request);
    c.next("state", 100, request);  // still carried
    c.next("state", 399, Json::object());
    c.next("state", 400, Json::object());  // exactly 300 s: kept
    EXPECT_EQ(c.next("responses", 401, response), Findings{});
    c.next("state", 402, request);
    c.next("state", 702.5, Json::object());  // more than 300 s: forgotten
    EXPECT_EQ(c.next("responses", 703, response),
              (Findings{warning("responseWithoutRequest", "Response to e1, which the robot never requested", "e1")}));

    // tick forgets too: a forgotten request is never reported.
    Checker quiet;
    quiet.next("state", 0, request);
    // Offline again keeps the heartbeat rule silent. The request has long been overdue by 300.5 s,
    // so the tick has to drop old requests before it looks for unanswered ones, or this would
    // report e1.
    quiet.next("connection", 0, json(R"({"connectionState": "OFFLINE"})"));
    EXPECT_EQ(quiet.tick(300.5), Ticked{});
}

// Without any connection message the robot counts as connected. Once there is one, only ONLINE
// expects states, and a message with no connection state silences the rule like OFFLINE does. The
// finding is placed on the state topic, although it is a tick that finds it.
TEST(Vda5050Checker, Heartbeat) {
    struct Case {
        const char* connection;  // nullptr: no connection message; "-": one without a state
        const char* message;     // nullptr: silent rule
    };
    const std::vector<Case> cases{
        {nullptr, "No state for more than 35 s while the robot is connected"},
        {"ONLINE", "No state for more than 35 s while the robot is ONLINE"},
        {"OFFLINE", nullptr},
        {"CONNECTIONBROKEN", nullptr},
        {"CONNECTION_BROKEN", nullptr},
        {"-", nullptr},
    };
    for (const auto& k : cases) {
        Checker c;
        if (k.connection)
            c.next("connection", 0,
                   std::string(k.connection) == "-" ? Json::object() : Json{{"connectionState", k.connection}});
        c.next("state", 1);
        // Exactly 35 s after the state at 1 s, which is still allowed; the finding needs more than
        // that.
        EXPECT_EQ(c.tick(36), Ticked{}) << (k.connection ? k.connection : "none");
        const Ticked later = c.tick(61);
        if (!k.message) {
            EXPECT_EQ(later, Ticked{}) << (k.connection ? k.connection : "none");
            continue;
        }
        EXPECT_EQ(later, (Ticked{{c.topic("state"), error("heartbeatMissing", k.message)}}));
        EXPECT_EQ(c.tick(200), Ticked{});  // once per state
        // A new state arms the rule again. At 236.5 s it is 35.5 s old, so the same finding comes
        // a second time.
        c.next("state", 201);
        EXPECT_EQ(c.tick(236.5), (Ticked{{c.topic("state"), error("heartbeatMissing", k.message)}}));
    }
    // No state ever: nothing to miss.
    Checker none;
    none.next("visualization", 0);
    EXPECT_EQ(none.tick(1000), Ticked{});
}

// Nodes and edges are judged as one run ordered by sequence id, which must rise by one and may not
// return to released after an unreleased element. With n nodes there must be n - 1 edges, but an
// order with no nodes is not judged. The problems of one order are joined with "; " into a single
// finding, in a fixed order.
TEST(Vda5050Checker, OrderStructure) {
    struct Case {
        int version;
        const char* body;
        const char* problems;  // nullptr: none
    };
    // In the second case the run is 0, 1, 2 unreleased, 3, 4. Both 3 and 4 are released too late,
    // but only the first is named. In the case with ids 1, 2, 2 a node and an edge share an id,
    // which counts as a jump from 2 to 2. In version 2 an edge is compared with the nodes whose
    // ids are one below and one above its own. A neighbour that isn't in the order is not
    // compared; it appears as null if the other end is wrong.
    const std::vector<Case> cases{
        {3, kStraight, nullptr},
        {3, R"("nodes": [{"nodeId": "n0", "sequenceId": 0, "released": true}, {"nodeId": "n2", "sequenceId": 2, "released": false},
                         {"nodeId": "n4", "sequenceId": 4, "released": true}],
               "edges": [{"edgeId": "e1", "sequenceId": 1, "released": true}, {"edgeId": "e3", "sequenceId": 3, "released": true}])",
         "the released element 3 follows an unreleased one"},
        {3, R"("nodes": [{"nodeId": "n0", "sequenceId": 0, "released": true}, {"nodeId": "n2", "sequenceId": 2, "released": true},
                         {"nodeId": "n6", "sequenceId": 6, "released": true}],
               "edges": [{"edgeId": "e1", "sequenceId": 1, "released": true}, {"edgeId": "e3", "sequenceId": 3, "released": true}])",
         "the sequence jumps from 3 to 6"},
        {3, R"("nodes": [{"nodeId": "n0", "sequenceId": 0, "released": true}])", nullptr},
        {3, R"("nodes": [{"nodeId": "n0", "sequenceId": 0, "released": true}], "edges": [{"edgeId": "e1", "sequenceId": 1, "released": true}])",
         "1 nodes need 0 edges, there are 1"},
        {3, R"("nodes": [{"nodeId": "n1", "sequenceId": 1, "released": true}, {"nodeId": "n2", "sequenceId": 2, "released": true}],
               "edges": [{"edgeId": "e2", "sequenceId": 2, "released": true}])",
         "a node has an odd sequence id; an edge has an even sequence id; the sequence jumps from 2 to 2"},
        {3, R"("nodes": [{"nodeId": "n0", "sequenceId": 0, "released": true}, {"nodeId": "n2", "sequenceId": 2, "released": true}],
               "edges": [])",
         "2 nodes need 1 edges, there are 0; the sequence jumps from 0 to 2"},
        {3, R"("nodes": [{"nodeId": "n0", "sequenceId": 0, "released": true}, {"nodeId": "n2", "sequenceId": 2, "released": true}],
               "edges": [{"edgeId": "e1", "sequenceId": 1, "released": true, "startNodeId": "x"}])",
         nullptr},  // version 3 does not look at the node ids of edges
        {2, R"("nodes": [{"nodeId": "n0", "sequenceId": 0, "released": true}, {"nodeId": "n2", "sequenceId": 2, "released": true}],
               "edges": [{"edgeId": "e1", "sequenceId": 1, "released": true, "startNodeId": "x", "endNodeId": "n2"}])",
         "edge e1 doesn't connect n0 and n2"},
        {2, R"("nodes": [{"nodeId": "n0", "sequenceId": 0, "released": true}, {"nodeId": "n2", "sequenceId": 2, "released": true}],
               "edges": [{"edgeId": "e1", "sequenceId": 1, "released": true, "startNodeId": "n0", "endNodeId": "n2"}])",
         nullptr},
        {2, R"("nodes": [{"nodeId": "n0", "sequenceId": 0, "released": true}],
               "edges": [{"edgeId": "e1", "sequenceId": 1, "released": true, "startNodeId": "n0", "endNodeId": "n9"},
                         {"edgeId": "e3", "sequenceId": 3, "released": true, "startNodeId": "n7"}])",
         "1 nodes need 0 edges, there are 2; the sequence jumps from 1 to 3"},  // no node after e1, none around e3
        {2, R"("nodes": [{"nodeId": "n2", "sequenceId": 2, "released": true}],
               "edges": [{"edgeId": "e1", "sequenceId": 1, "released": true, "startNodeId": "x", "endNodeId": "n9"}])",
         "1 nodes need 0 edges, there are 1; edge e1 doesn't connect null and n2"},
        {2, R"("nodes": [], "edges": [{"edgeId": "e1", "sequenceId": 1, "released": true}])", nullptr},
    };
    for (const auto& k : cases) {
        // The version is that of the robot's topic, and it decides whether the node ids of edges
        // are looked at.
        Checker c(k.version);
        const Findings found = c.next("order", 0, order("o1", 0, k.body));
        if (k.problems)
            EXPECT_EQ(found, (Findings{error("orderStructure", QStringLiteral("Order o1#0: ") + k.problems)})) << k.body;
        else
            EXPECT_EQ(found, Findings{}) << k.body;
    }
}

// Ids must be unique across the whole order, nodes and edges together. An id is listed once
// however often it recurs: b occurs three times. The list follows the order in which repeats are
// met, so b comes before a, and c, used once, is left out.
TEST(Vda5050Checker, DuplicateActionIds) {
    Checker c;
    const Findings found = c.next("order", 0, order("o1", 0, R"(
        "nodes": [{"nodeId": "n0", "sequenceId": 0, "released": true, "actions": [{"actionId": "a", "actionType": "t"}, {"actionId": "b", "actionType": "t"}]},
                  {"nodeId": "n2", "sequenceId": 2, "released": true, "actions": [{"actionId": "b", "actionType": "t"}, {"actionId": "a", "actionType": "t"}]}],
        "edges": [{"edgeId": "e1", "sequenceId": 1, "released": true, "actions": [{"actionId": "b", "actionType": "t"}, {"actionId": "c", "actionType": "t"}]}])"));
    EXPECT_EQ(found, (Findings{error("duplicateActionId", "Action ids used twice in order o1: b, a")}));
}

// In version 3 an update id stands for one fixed content. The same nodes and edges pass again
// although header id and timestamp have moved on, so those are not part of the comparison. The
// other text has the same ids but leaves the last edge and node unreleased, which is enough to
// differ. Version 2 accepts such a change.
TEST(Vda5050Checker, AnUpdateSentAgain) {
    const char* other = R"("nodes": [{"nodeId": "n0", "sequenceId": 0, "released": true}, {"nodeId": "n2", "sequenceId": 2, "released": true},
                                     {"nodeId": "n4", "sequenceId": 4, "released": false}],
                           "edges": [{"edgeId": "e1", "sequenceId": 1, "released": true}, {"edgeId": "e3", "sequenceId": 3, "released": false}])";
    Checker v3(3);
    EXPECT_EQ(v3.next("order", 0, order("o1", 0, kStraight)), Findings{});
    EXPECT_EQ(v3.next("order", 1, order("o1", 0, kStraight)), Findings{});  // the same content
    EXPECT_EQ(v3.next("order", 2, order("o1", 0, other)),
              (Findings{error("orderUpdateContent", "Order o1: update 0 sent again with another content")}));
    Checker v2(2);
    EXPECT_EQ(v2.next("order", 0, order("o1", 0, kStraight)), Findings{});
    EXPECT_EQ(v2.next("order", 1, order("o1", 0, other)), Findings{});
}

// The base is the released part of an order, and an update has to start at its last node. Here n4
// is sent but not released, so the base ends at n2. An update that starts in the wrong place is
// reported but still remembered; one with a lower update id is reported and dropped.
TEST(Vda5050Checker, UpdatesInOrderAndWhereTheyStart) {
    for (int version : {2, 3}) {
        Checker c(version);
        EXPECT_EQ(c.next("order", 0, order("o1", 0, R"(
            "nodes": [{"nodeId": "n0", "sequenceId": 0, "released": true}, {"nodeId": "n2", "sequenceId": 2, "released": true},
                      {"nodeId": "n4", "sequenceId": 4, "released": false}],
            "edges": [{"edgeId": "e1", "sequenceId": 1, "released": true}, {"edgeId": "e3", "sequenceId": 3, "released": false}])")),
                  Findings{});
        // Update 1 starts at n4 (4), but the base ended at n2 (2).
        EXPECT_EQ(c.next("order", 1, order("o1", 1, R"(
            "nodes": [{"nodeId": "n4", "sequenceId": 4, "released": true}, {"nodeId": "n6", "sequenceId": 6, "released": true}],
            "edges": [{"edgeId": "e5", "sequenceId": 5, "released": true}])")),
                  (Findings{error("orderUpdate", "Order o1: update 1 starts at n4 (4), the base ended at n2 (2)")}));
        // Were this older update remembered, the base would end at n4 and the next message, which
        // starts at n6, would be reported.
        EXPECT_EQ(c.next("order", 2, order("o1", 0, kStraight)),
                  (Findings{error("orderUpdate", "Order o1: update 0 after update 1")}));
        // Update 1 is still the remembered one: update 2 from its base end n6 passes.
        EXPECT_EQ(c.next("order", 3, order("o1", 2, R"(
            "nodes": [{"nodeId": "n6", "sequenceId": 6, "released": true}, {"nodeId": "n8", "sequenceId": 8, "released": true}],
            "edges": [{"edgeId": "e7", "sequenceId": 7, "released": true}])")),
                  Findings{});
    }
}

// The rule needs a state to tell a new order from one that was running before listening began.
// Once the robot has reported o1, an unknown o2 with update id 3 is wrong, but o3 with update id 7
// passes because the last state already names it. Version 2 has no such rule.
TEST(Vda5050Checker, ANewOrderStartsAtUpdateZeroInVersion3) {
    Checker c(3);
    // Without a state, nothing to compare with.
    EXPECT_EQ(c.next("order", 0, order("o1", 4, kStraight)), Findings{});
    c.next("state", 1, json(R"({"orderId": "o1"})"));
    EXPECT_EQ(c.next("order", 2, order("o2", 3, kStraight)),
              (Findings{error("orderUpdateContent", "Order o2 starts with update id 3 instead of 0")}));
    c.next("state", 3, json(R"({"orderId": "o3"})"));
    EXPECT_EQ(c.next("order", 4, order("o3", 7, kStraight)), Findings{});  // the robot reports it already
    Checker v2(2);
    v2.next("state", 1, json(R"({"orderId": "o1"})"));
    EXPECT_EQ(v2.next("order", 2, order("o2", 3, kStraight)), Findings{});
}

// The cancel action names no order, so it can only affect one the checker already knows; the first
// cancel, sent before any order, has no effect on o1. The update starts at n4, where the base of
// kStraight ends, so the rule about the starting node stays silent. Only version 3 objects to the
// update.
TEST(Vda5050Checker, CancelThenUpdate) {
    const char* from4 = kFrom4;
    const Json cancel = json(R"({"actions": [{"actionId": "c1", "actionType": "cancelOrder", "blockingType": "NONE"}]})");
    Checker c(3);
    EXPECT_EQ(c.next("instantActions", 0, cancel), Findings{});  // no order yet: nothing cancelled
    c.next("order", 1, order("o1", 0, kStraight));
    c.next("instantActions", 2, cancel);
    EXPECT_EQ(c.next("order", 3, order("o1", 1, from4)),
              (Findings{error("orderUpdateContent", "Order o1 is updated after it was cancelled")}));
    Checker v2(2);
    v2.next("order", 1, order("o1", 0, kStraight));
    v2.next("instantActions", 2, cancel);
    EXPECT_EQ(v2.next("order", 3, order("o1", 1, from4)), Findings{});
}

// The memory per robot is limited to twenty orders, and the oldest leaves first. The update id 5
// of o0 serves as a marker: while o0 is remembered, update 1 is reported as too old, and once it
// is forgotten the same message passes as a new order. Version 2 is used here because it accepts
// an order whose first update id isn't 0.
TEST(Vda5050Checker, TwentyOrdersPerRobot) {
    Checker c(2);
    EXPECT_EQ(c.next("order", 0, order("o0", 5, kStraight)), Findings{});
    const Json cancel = json(R"({"actions": [{"actionId": "c1", "actionType": "cancelOrder"}]})");
    c.next("instantActions", 0, cancel);
    // qPrintable points into a temporary that lives until the end of the full expression; that is
    // long enough, as order copies the id into the JSON.
    for (int i = 1; i <= 19; ++i) c.next("order", i, order(qPrintable(QStringLiteral("o%1").arg(i)), 0, kStraight));
    // Twenty remembered: o0 still is.
    EXPECT_EQ(c.next("order", 20, order("o0", 1, kStraight)), (Findings{error("orderUpdate", "Order o0: update 1 after update 5")}));
    // Pushes out o0, although o0 was sent just before. A rejected update therefore doesn't make an
    // order count as recent.
    c.next("order", 21, order("o20", 0, kStraight));  // the 21st
    EXPECT_EQ(c.next("order", 22, order("o0", 1, kStraight)), Findings{});  // a new order now

    // In version 3 the cancellation leaves with the forgotten order.
    Checker v3(3);
    v3.next("order", 0, order("o0", 0, kStraight));
    v3.next("instantActions", 0, cancel);
    // Twenty further orders, one more than above, so that o0 and its cancellation are both gone
    // before it is sent again.
    for (int i = 1; i <= 20; ++i) v3.next("order", i, order(qPrintable(QStringLiteral("o%1").arg(i)), 0, kStraight));
    EXPECT_EQ(v3.next("order", 21, order("o0", 0, kStraight)), Findings{});
    // Would be reported as an update after a cancellation if the cancellation were kept apart from
    // the order and outlived it.
    EXPECT_EQ(v3.next("order", 22, order("o0", 1, kFrom4)), Findings{});
}

// A visualization may refer to the last state or an earlier one, so 5 and 4 pass after state 5,
// while 8 is ahead. Before the first state there is nothing to compare with, and the same
// reference to 8 is silent. The state is sent with an explicit id because that number is what the
// references are measured against.
TEST(Vda5050Checker, VisualizationAheadOfState) {
    Checker c(3);
    EXPECT_EQ(c.next("visualization", 0, json(R"({"referenceStateHeaderId": 8})")), Findings{});  // no state yet
    c.send("state", 5, 1);
    EXPECT_EQ(c.next("visualization", 2, json(R"({"referenceStateHeaderId": 5})")), Findings{});
    EXPECT_EQ(c.next("visualization", 3, json(R"({"referenceStateHeaderId": 4})")), Findings{});
    EXPECT_EQ(c.next("visualization", 4, json(R"({"referenceStateHeaderId": 8})")),
              (Findings{warning("visualizationAheadOfState", "Refers to state 8, the last state was 5")}));
}

// Checks that two checkers share no memory. For the first, id 9 follows 5 and leaves a gap; for
// the second, 9 is the first id and passes. The messages have no timestamp, so the clock rule has
// nothing to say.
TEST(Vda5050Checker, TheProfileMakesANewCheckerEachTime) {
    auto a = kProfile->createChecker();
    auto b = kProfile->createChecker();
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a.get(), b.get());
    const auto match = *kProfile->matchTopic("uagv/v3/acme/007/state");
    const Json m = json(R"({"headerId": 5, "manufacturer": "acme", "serialNumber": "007"})");
    const Json n = json(R"({"headerId": 9, "manufacturer": "acme", "serialNumber": "007"})");
    const QDateTime now = kT0.toQDateTime();
    EXPECT_TRUE(a->check("uagv/v3/acme/007/state", match, ProtocolData(m), now, false).empty());
    EXPECT_EQ(a->check("uagv/v3/acme/007/state", match, ProtocolData(n), now, false).size(), 1u);
    EXPECT_TRUE(b->check("uagv/v3/acme/007/state", match, ProtocolData(n), now, false).empty());
    // The state is 36 s old, past the 35 s limit, and no connection message has come, so the
    // heartbeat rule gives the one finding.
    EXPECT_EQ(a->tick(now.addSecs(36)).size(), 1u);
}

// Version 2 is used because only it looks up the nodes beside an edge. In the first order the edge
// has the highest possible id, so no id exists for a node after it; its end z is then not
// compared, and the edge count is the only problem.
TEST(Vda5050Checker, SequenceIdsAtTheLimitsOfTheRange) {
    // Neighbours of the highest and lowest ids are looked up without
    // stepping past the range.
    Checker c(2);
    EXPECT_EQ(c.next("order", 0, order("o1", 0, R"(
        "nodes": [{"nodeId": "a", "sequenceId": 9223372036854775806, "released": true}],
        "edges": [{"edgeId": "e", "sequenceId": 9223372036854775807, "released": true, "startNodeId": "a", "endNodeId": "z"}])")),
              (Findings{error("orderStructure", "Order o1#0: 1 nodes need 0 edges, there are 1")}));
    // The edge sits one above the lowest id. The node before it is a, which differs from the start
    // x, and no node has the id after it, hence null. Two nodes and one edge are the right number,
    // so only the jump and the wrong edge are reported.
    EXPECT_EQ(c.next("order", 1, order("o2", 0, R"(
        "nodes": [{"nodeId": "a", "sequenceId": -9223372036854775808, "released": true},
                  {"nodeId": "b", "sequenceId": 9223372036854775806, "released": true}],
        "edges": [{"edgeId": "e", "sequenceId": -9223372036854775807, "released": true, "startNodeId": "x"}])")),
              (Findings{error("orderStructure",
                              "Order o2#0: the sequence jumps from -9223372036854775807 to 9223372036854775806; "
                              "edge e doesn't connect a and null")}));
}

}  // namespace vda5050_checker_test
