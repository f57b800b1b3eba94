/*
 * These tests check how DiscoveryMerger::compare turns a documented node and an observation of it
 * into a list of differences. Each difference carries a kind, an optional subject, the documented
 * and observed texts, and an action that writes the observed value into a node. Most tests build a
 * node and an observation, compare the differences as plain rows, then run the actions and look at
 * the node. The numbers and retain modes that feed those rows are also tested directly. The last
 * argument of compare says whether the retain flag of live messages can be relied on, as over MQTT
 * 5.
 */
#include "app/documentation/engine/discovery_merger.h"
#include "app/documentation/engine/schema_paths.h"

#include <gtest/gtest.h>

namespace discovery_compare_test {

QString q(const char* text) { return QString::fromUtf8(text); }

const DateTime t0 = DateTime::utc(2024, 5, 1, 8, 0);

// The empty TopicSpec makes this a described topic rather than a namespace, but documents no value
// yet, so a test gets differences only for what it fills in.
DocNode topicNode(const char* path = "a/b") {
    DocNode node{q(path)};
    node.topic = TopicSpec();
    return node;
}

// Covers a window of 60 seconds. The message count is the base for the percentages of user
// properties and for telling live messages from the retained snapshot, so tests that depend on
// either set it on purpose.
ObservedTopic observation(qint64 messages = 10) {
    ObservedTopic o(DiscoverySource::live, std::nullopt, t0, t0.addMicroseconds(60000000));
    o.messages = messages;
    return o;
}

// ordered_json keeps properties as written, and the rows expected in SchemaFields follow the order
// of the observed schema.
SchemaNode schema(const char* json) { return SchemaNode::fromJson(ordered_json::parse(json)); }

// kind, subject, documented, observed
using Row = std::tuple<DifferenceKind, QString, QString, QString>;

// A missing subject becomes "-", which keeps it apart from an empty one. The action and the adopt
// flag are not part of a row and are checked separately.
std::vector<Row> rowsOf(const std::vector<DocDifference>& differences) {
    std::vector<Row> out;
    for (const auto& d : differences) out.emplace_back(d.kind, d.subject.value_or(q("-")), d.documented, d.observed);
    return out;
}

void PrintTo(const Row& r, std::ostream* os) {
    *os << printedDifferenceKind(std::get<0>(r)).toStdString() << " " << std::get<1>(r).toStdString() << " ["
        << std::get<2>(r).toStdString() << "] [" << std::get<3>(r).toStdString() << "]";
}

TEST(DiscoveryCompare, NothingWithoutDescriptionOrMessages) {
    DocNode ns{q("a")};
    ObservedTopic o = observation();
    o.formats.insert(q("json"), 10);
    EXPECT_TRUE(DiscoveryMerger::compare(ns, o, false).empty());
    DocNode node = topicNode();
    node.topic->payload.format = PayloadFormat::string;
    // The message count decides: with zero messages nothing is compared, although the format
    // counts would contradict the documented string.
    ObservedTopic none = observation(0);
    none.formats.insert(q("json"), 3);
    EXPECT_TRUE(DiscoveryMerger::compare(node, none, false).empty());
}

TEST(DiscoveryCompare, PlainFields) {
    struct Case {
        const char* what;
        // Setup changes both sides before the comparison. A null adopted function means that the
        // case checks only the rows.
        std::function<void(DocNode&, ObservedTopic&)> setup;
        std::vector<Row> expected;
        std::function<void(const DocNode&)> adopted;  // after adopting every difference
    };
    const auto none = std::vector<Row>{};
    const std::vector<Case> cases{
        {"unknown format vs json",
         [](DocNode&, ObservedTopic& o) { o.formats.insert(q("json"), 10); }, none, nullptr},
        {"json vs string",
         [](DocNode& n, ObservedTopic& o) {
             n.topic->payload.format = PayloadFormat::json;
             // The most frequent format stands for the topic: 7 strings against 3 JSON payloads
             // give "string", and the minority is not reported.
             o.formats.insert(q("string"), 7);
             o.formats.insert(q("json"), 3);
         },
         {{DifferenceKind::format, q("-"), q("json"), q("string")}},
         [](const DocNode& n) { EXPECT_EQ(n.topic->payload.format, PayloadFormat::string); }},
        {"qos 1 vs 0",
         [](DocNode& n, ObservedTopic& o) {
             n.topic->qos = MqttQos::atLeastOnce;
             // Maps each QoS level to its message count. Level 0 leads with 8 of 10, so it is the
             // observed value.
             o.qosCounts = {{0, 8}, {1, 2}};
         },
         {{DifferenceKind::qos, q("-"), q("1"), q("0")}},
         [](const DocNode& n) { EXPECT_EQ(n.topic->qos, MqttQos::atMostOnce); }},
        {"no documented qos", [](DocNode&, ObservedTopic& o) { o.qosCounts = {{0, 8}}; }, none, nullptr},
        {"nominal 1000, median 1500",
         [](DocNode& n, ObservedTopic& o) {
             // The median may differ from the nominal interval by up to half of it. For 1000 that
             // makes 1500 the last accepted value above, while 1501 and 499 are reported.
             n.topic->interval.nominalMs = 1000;
             o.interval.medianMs = 1500;
         },
         none, nullptr},
        {"nominal 1000, median 499",
         [](DocNode& n, ObservedTopic& o) {
             n.topic->interval.nominalMs = 1000;
             o.interval.medianMs = 499;
         },
         {{DifferenceKind::interval, q("-"), q("1000"), q("499")}}, nullptr},
        {"nominal 1000, median 1501",
         [](DocNode& n, ObservedTopic& o) {
             n.topic->interval.nominalMs = 1000;
             o.interval.medianMs = 1501;
         },
         {{DifferenceKind::interval, q("-"), q("1000"), q("1501")}},
         [](const DocNode& n) { EXPECT_EQ(n.topic->interval.nominalMs, 1501); }},
        {"nominal 0",
         [](DocNode& n, ObservedTopic& o) {
             // A nominal interval of 0 gives no scale to measure a deviation by, so it is left out
             // of the comparison.
             n.topic->interval.nominalMs = 0;
             o.interval.medianMs = 1501;
         },
         none, nullptr},
        {"range 0-100 vs 5-120",
         [](DocNode& n, ObservedTopic& o) {
             // Only the upper bound is exceeded. The row still shows both ranges in full, but
             // adopting moves max to 120 and keeps min at 0, because 5 lies inside and the range
             // is not narrowed.
             n.topic->payload.min = 0;
             n.topic->payload.max = 100;
             o.numericMin = 5;
             o.numericMax = 120;
         },
         {{DifferenceKind::range, q("-"), q("0 \u2013 100"), q("5 \u2013 120")}},
         [](const DocNode& n) {
             EXPECT_EQ(n.topic->payload.min, 0.0);
             EXPECT_EQ(n.topic->payload.max, 120.0);
         }},
        {"max 100 only vs -5..50",
         [](DocNode& n, ObservedTopic& o) {
             // A missing bound is open: without a documented min, -5 is not outside, and 50 is
             // below the max.
             n.topic->payload.max = 100;
             o.numericMin = -5;
             o.numericMax = 50;
         },
         none, nullptr},
        {"min 10 only vs 5..500",
         [](DocNode& n, ObservedTopic& o) {
             // Only min is violated, by 5. The observed 500 appears in the text, but adopting does
             // not invent a max where none was documented.
             n.topic->payload.min = 10;
             o.numericMin = 5;
             o.numericMax = 500;
         },
         {{DifferenceKind::range, q("-"), q("10 \u2013 "), q("5 \u2013 500")}},
         [](const DocNode& n) {
             EXPECT_EQ(n.topic->payload.min, 5.0);
             EXPECT_FALSE(n.topic->payload.max);
         }},
        {"max only vs 2.5..1e15",
         [](DocNode& n, ObservedTopic& o) {
             n.topic->payload.max = 3;
             // The open side is printed as empty text before the dash. The minimum of 2.5 is no
             // violation; 1e15 above 3 is.
             o.numericMin = 2.5;
             o.numericMax = 1e15;
         },
         {{DifferenceKind::range, q("-"), q(" \u2013 3"), q("2.5 \u2013 1000000000000000.0")}}, nullptr},
        {"NaN observed is not outside",
         [](DocNode& n, ObservedTopic& o) {
             n.topic->payload.max = 3;
             o.numericMin = 0;
             // Comparisons with NaN are false, so it does not count as above 3 and cannot be
             // adopted as a bound.
             o.numericMax = std::nan("");
         },
         none, nullptr},
        {"retain never vs one snapshot (3.1.1)",
         [](DocNode& n, ObservedTopic& o) {
             n.topic->retain = RetainMode::never;
             o.messages = 1;
             // The only message came from the retained snapshot, which is evidence enough for
             // "always" without MQTT 5.
             o.retainedSnapshot = 1;
         },
         {{DifferenceKind::retain, q("-"), q("never"), q("always")}},
         [](const DocNode& n) { EXPECT_EQ(n.topic->retain, RetainMode::always); }},
        {"retain never vs live retained without the MQTT 5 flag",
         [](DocNode& n, ObservedTopic& o) {
             n.topic->retain = RetainMode::never;
             // Under MQTT 3.1.1 a broker clears the retain flag when it forwards to an existing
             // subscription, so live flags prove nothing here. The observed mode stays unknown,
             // which is not a difference.
             o.retainedLive = 4;
         },
         none, nullptr},
    };
    for (const auto& c : cases) {
        DocNode node = topicNode();
        ObservedTopic o = observation();
        c.setup(node, o);
        auto differences = DiscoveryMerger::compare(node, o, false);
        EXPECT_EQ(rowsOf(differences), c.expected) << c.what;
        // Differences start out not adopted. The loop below applies them regardless, so apply does
        // not look at this flag and the caller has to.
        for (const auto& d : differences) EXPECT_FALSE(d.adopt) << c.what;
        if (!c.adopted) continue;
        for (const auto& d : differences) d.apply(node);
        c.adopted(node);
    }
}

TEST(DiscoveryCompare, RetainOverMqtt5) {
    struct Case {
        qint64 messages, snapshot, live;
        RetainMode mqtt5, mqtt311;
    };
    // With MQTT 5 the live messages decide, which are the messages minus the snapshot. For 10
    // messages and 2 in the snapshot that leaves 8: 4 retained is mixed, 8 is always, 0 is never.
    // Without it a snapshot means always, and its absence leaves the mode unknown.
    const std::vector<Case> cases{
        {10, 2, 4, RetainMode::mixed, RetainMode::always},
        {10, 2, 8, RetainMode::always, RetainMode::always},
        {10, 0, 0, RetainMode::never, RetainMode::unknown},
        {10, 2, 0, RetainMode::never, RetainMode::always},
        {2, 2, 0, RetainMode::always, RetainMode::always},  // snapshot only
        {0, 0, 0, RetainMode::unknown, RetainMode::unknown},
    };
    for (const auto& c : cases) {
        ObservedTopic o = observation(c.messages);
        o.retainedSnapshot = c.snapshot;
        o.retainedLive = c.live;
        EXPECT_EQ(DiscoveryMerger::observedRetainMode(o, true), c.mqtt5) << c.messages << " " << c.snapshot << " " << c.live;
        EXPECT_EQ(DiscoveryMerger::observedRetainMode(o, false), c.mqtt311) << c.messages << " " << c.snapshot << " " << c.live;
    }
    DocNode node = topicNode();
    node.topic->retain = RetainMode::never;
    ObservedTopic o = observation(10);
    o.retainedSnapshot = 2;
    o.retainedLive = 4;
    // The flag reaches the retain check through compare: the same observation would read "always"
    // if it were false.
    EXPECT_EQ(rowsOf(DiscoveryMerger::compare(node, o, true)),
              (std::vector<Row>{{DifferenceKind::retain, q("-"), q("never"), q("mixed")}}));
}

TEST(DiscoveryCompare, Numbers) {
    struct Case {
        std::optional<double> value;
        const char* text;
    };
    // Whole numbers below 1e15 lose their fraction and negative zero loses its sign. From 1e15 on
    // the text keeps the form of a floating-point number. No value gives empty text, which is how
    // a range shows an open side.
    const std::vector<Case> cases{
        {std::nullopt, ""}, {3.0, "3"}, {-0.0, "0"}, {-3.0, "-3"}, {2.5, "2.5"},
        {999999999999999.0, "999999999999999"}, {1e15, "1000000000000000.0"}, {1e21, "1e+21"},
    };
    for (const auto& c : cases) EXPECT_EQ(DiscoveryMerger::numberText(c.value), q(c.text)) << c.text;
}

TEST(DiscoveryCompare, SchemaFields) {
    DocNode node = topicNode();
    node.topic->payload.format = PayloadFormat::json;
    node.topic->payload.schema = schema(R"({"properties": {
        "n": {"type": "integer", "minimum": 0, "maximum": 10},
        "m": {"type": "number"},
        "z": {"type": "string"},
        "list": {"type": "array", "items": {"properties": {"x": {"type": "integer"}}}}}})");
    ObservedTopic o = observation(4);
    o.formats.insert(q("json"), 4);
    // Only contradictions count. An observed number does not fit the documented integer of "n",
    // but the observed integer of "m" is within the documented number. For "n" the minimum of -1
    // is outside 0 to 10 while the maximum of 5 is inside.
    o.schema = schema(R"({"properties": {
        "n": {"type": "number", "minimum": -1, "maximum": 5},
        "m": {"type": "integer"},
        "z": {"type": "nullValue"},
        "a": {"properties": {"b": {"type": "integer", "minimum": 1, "maximum": 2}}},
        "list": {"type": "array", "items": {"properties": {"x": {"type": "integer"}, "y": {"type": "boolean"}}}}}})");
    // Presence is a fraction keyed by schema path, where "[]" stands for the items of an array.
    // Halves round up: 0.745 becomes 75 % and 0.125 becomes 13 %.
    o.fieldPresence.insert(q("$.a"), 0.745);
    o.fieldPresence.insert(q("$.list[].y"), 0.125);
    auto differences = DiscoveryMerger::compare(node, o, false);
    // A new object is reported once, at its top. "$.a.b" gets no row of its own because adopting
    // "$.a" brings it along.
    EXPECT_EQ(rowsOf(differences), (std::vector<Row>{
                                       {DifferenceKind::schemaFieldType, q("$.n"), q("integer"), q("number")},
                                       {DifferenceKind::schemaRange, q("$.n"), q("0 \u2013 10"), q("-1 \u2013 5")},
                                       {DifferenceKind::schemaFieldAdded, q("$.a"), q(""), q("object 75 %")},
                                       {DifferenceKind::schemaFieldAdded, q("$.list[].y"), q(""), q("boolean 13 %")},
                                   }));

    // The actions capture their values now and find their fields when run:
    // the observation may go, the documented field may move under them.
    o.schema.reset();
    for (auto& d : differences) d.apply(node);
    const auto& s = *node.topic->payload.schema;
    EXPECT_EQ(SchemaPaths::find(&s, q("$.n"))->type, SchemaType::number);
    EXPECT_EQ(SchemaPaths::find(&s, q("$.n"))->minimum, -1.0);
    // The range only widens: the minimum follows the observed -1, while the maximum stays at 10
    // although no more than 5 was seen.
    EXPECT_EQ(SchemaPaths::find(&s, q("$.n"))->maximum, 10.0);
    const SchemaNode* b = SchemaPaths::find(&s, q("$.a.b"));  // brought along by its parent, without bounds
    ASSERT_TRUE(b);
    EXPECT_EQ(b->type, SchemaType::integer);
    EXPECT_FALSE(b->minimum);
    // Adopting a field does not make it required.
    EXPECT_FALSE(s.required.contains(q("a")));
    EXPECT_EQ(SchemaPaths::find(&s, q("$.list[].y"))->type, SchemaType::boolean);

    // A field removed before its actions run: they change nothing.
    DocNode gone = topicNode();
    gone.topic->payload.schema = schema(R"({"properties": {}})");
    // The indexes follow the rows above: 0 is the type of "$.n", 1 its range and 2 the added
    // "$.a".
    differences[0].apply(gone);
    differences[1].apply(gone);
    EXPECT_TRUE(gone.topic->payload.schema->properties.isEmpty());
    // A schema gone by then: the added field brings a new root.
    gone.topic->payload.schema.reset();
    differences[2].apply(gone);
    EXPECT_TRUE(SchemaPaths::find(gone.topic->payload.schema, q("$.a.b")));
    // A node that lost its description: nothing at all.
    DocNode ns{q("a/b")};
    for (auto& d : differences) d.apply(ns);
    EXPECT_FALSE(ns.topic);
}

TEST(DiscoveryCompare, SchemaOnlyWithBothSchemas) {
    DocNode node = topicNode();
    ObservedTopic o = observation();
    o.schema = schema(R"({"properties": {"a": {}}})");
    EXPECT_TRUE(DiscoveryMerger::compare(node, o, false).empty());
    // An empty schema is enough to switch the field comparison on, and then every observed field
    // is new. The field has neither a type nor a presence entry, so it reads "object 0 %".
    node.topic->payload.schema = SchemaNode();
    EXPECT_EQ(rowsOf(DiscoveryMerger::compare(node, o, false)),
              (std::vector<Row>{{DifferenceKind::schemaFieldAdded, q("$.a"), q(""), q("object 0 %")}}));
}

TEST(DiscoveryCompare, NamesThatAreNoPathsAreLeftAlone) {
    // "a.b" and "" cannot be named by a path: they are neither compared nor
    // adopted on their own, and the documented a → b is not mistaken for them.
    DocNode node = topicNode();
    node.topic->payload.schema = schema(R"({"properties": {"a": {"properties": {"b": {"type": "string"}}}}})");
    ObservedTopic o = observation();
    // Written as a path, "a.b" would look like the field b inside a, and "x[]" like the items of
    // an array x. "new" can be named, so it is reported even though a field inside it cannot.
    o.schema = schema(R"({"properties": {
        "a": {"properties": {"b": {"type": "string"}}},
        "a.b": {"type": "integer", "properties": {"c": {}}},
        "": {"type": "integer"},
        "x[]": {"type": "integer"},
        "new": {"properties": {"odd.name": {"type": "integer"}}}}})");
    auto differences = DiscoveryMerger::compare(node, o, false);
    EXPECT_EQ(rowsOf(differences), (std::vector<Row>{{DifferenceKind::schemaFieldAdded, q("$.new"), q(""), q("object 0 %")}}));
    for (auto& d : differences) d.apply(node);
    const SchemaNode& s = *node.topic->payload.schema;
    EXPECT_EQ(SchemaPaths::find(&s, q("$.a.b"))->type, SchemaType::string);
    // Looked up in the map directly, since a path cannot name "odd.name". The field arrives as
    // part of the copied parent.
    EXPECT_TRUE(SchemaPaths::find(&s, q("$.new"))->properties.contains(q("odd.name")));
    // Just "a" and "new" are at the top level; the three names that no path can express were not
    // added.
    EXPECT_EQ(s.properties.size(), 2);
}

TEST(DiscoveryCompare, UserProperties) {
    DocNode node = topicNode();
    ObservedTopic o = observation(30);
    o.userPropertyKeys.insert(q("site"), 10);
    o.userPropertyKeys.insert(q("line"), 30);
    EXPECT_TRUE(DiscoveryMerger::compare(node, o, true).empty());  // nothing documented: nothing reported
    // Documenting one property turns the check on. "line" is now known, and "site", seen in 10 of
    // 30 messages, is reported with 33 %.
    node.topic->mqtt5.userProperties.push_back(DocUserProperty{q("line"), q("d"), q("e")});
    auto differences = DiscoveryMerger::compare(node, o, true);
    EXPECT_EQ(rowsOf(differences), (std::vector<Row>{{DifferenceKind::userProperty, q("site"), q(""), q("33 %")}}));
    differences[0].apply(node);
    // Applied twice on purpose: the second run finds the key already there and does not add it
    // again.
    differences[0].apply(node);
    ASSERT_EQ(node.topic->mqtt5.userProperties.size(), 2u);
    EXPECT_EQ(node.topic->mqtt5.userProperties[1], (DocUserProperty{q("site"), q(""), q("")}));
}

// Sets up a contradiction in each part of the description at once, so the list shows the fixed
// order of the checks. The documented schema is empty, so its part can yield only an added field,
// not a type or range difference.
TEST(DiscoveryCompare, Order) {
    DocNode node = topicNode();
    node.topic->payload.format = PayloadFormat::json;
    node.topic->payload.min = 0;
    node.topic->payload.max = 1;
    node.topic->payload.schema = SchemaNode();
    node.topic->qos = MqttQos::exactlyOnce;
    node.topic->retain = RetainMode::never;
    node.topic->interval.nominalMs = 100;
    node.topic->mqtt5.userProperties.push_back(DocUserProperty{q("k"), {}, {}});
    ObservedTopic o = observation(10);
    o.formats.insert(q("number"), 10);
    o.qosCounts = {{1, 10}};
    o.retainedSnapshot = 1;
    // 1000 against a nominal 100 is far beyond the accepted half, which ends at 150.
    o.interval.medianMs = 1000;
    o.numericMin = 0;
    o.numericMax = 2;
    o.schema = schema(R"({"properties": {"f": {}}})");
    o.userPropertyKeys.insert(q("u"), 5);
    std::vector<DifferenceKind> kinds;
    for (const auto& d : DiscoveryMerger::compare(node, o, false)) kinds.push_back(d.kind);
    EXPECT_EQ(kinds, (std::vector<DifferenceKind>{DifferenceKind::format, DifferenceKind::qos, DifferenceKind::retain,
                                                  DifferenceKind::interval, DifferenceKind::range,
                                                  DifferenceKind::schemaFieldAdded, DifferenceKind::userProperty}));
    EXPECT_EQ(printedDifferenceKind(DifferenceKind::schemaRange), q("DifferenceKind.schemaRange"));
}

}  // namespace discovery_compare_test
