/*
 * Checks the records of a topic documentation against their JSON: defaults for missing members,
 * the refusal of wrong types and names, and the exact text written back. Most tests read a small
 * JSON text into one record, look at its fields and compare the dump, so key order and number form
 * are part of the contract. The later ones work on whole documentations: sorting and finding
 * nodes, copies that are independent although nodes are held by shared pointers, reads that fail
 * as a whole, and a project that survives being saved and read again.
 */
#include "app/model/documentation/topic_documentation.h"
#include "app/model/project.h"
#include "vlm_kit/src/service/errors.h"

#include <gtest/gtest.h>

namespace topic_documentation_test {

ordered_json parse(const char* text) { return ordered_json::parse(text); }

std::vector<std::string> keysOf(const ordered_json& j) {
    std::vector<std::string> keys;
    // An ordered_json object keeps the order in which keys were inserted, so this is the order
    // they appear in when written.
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    return keys;
}

// Every record writes every key, in order, whatever its values.
TEST(DocumentationJson, EmptyObjectsReadAsDefaultsAndWriteEveryKey) {
    // Reading an empty object and writing it at once shows each default in its written form.
    const ordered_json doc = TopicDocumentation::fromJson(parse("{}")).toJson();
    EXPECT_EQ(keysOf(doc), (std::vector<std::string>{"formatVersion", "revision", "title", "description", "owner", "nodes",
                                                     "discoverySettings", "ignoreFilters", "lastDiscoveryAt"}));
    // The full text fixes the defaults as well. Changing one alters how stored documentations
    // without that key are read.
    EXPECT_EQ(doc.dump(),
              R"({"formatVersion":1,"revision":0,"title":"","description":"","owner":"","nodes":[],)"
              R"("discoverySettings":{"filters":[],"stop":"duration","durationSeconds":300,"maxMessages":100000,)"
              R"("detectTemplates":true,"inferSchemas":true,"keepExamples":true,"ignoreSys":true},)"
              R"("ignoreFilters":[],"lastDiscoveryAt":null})");
    // A null in place of the documentation reads the same as an empty object.
    EXPECT_EQ(TopicDocumentation::fromJsonOrEmpty(nullptr), TopicDocumentation::fromJson(parse("{}")));

    // The path is the one member a node cannot do without. Absent records such as topic and
    // observed are written as null rather than left out.
    const ordered_json node = DocNode::fromJson(parse(R"({"path":"a/b"})")).toJson();
    EXPECT_EQ(node.dump(), R"({"path":"a/b","title":"","description":"","status":"draft","replacedBy":null,"owner":"",)"
                           R"("tags":[],"links":[],"parameters":[],"topic":null,"observed":null,"review":"none","editedFields":[]})");
    EXPECT_EQ(node.size(), 13u);

    const ordered_json topic = TopicSpec::fromJson(parse("{}")).toJson();
    // The count catches a key added without a matching change here, before the long text below is
    // compared.
    EXPECT_EQ(topic.size(), 10u);
    EXPECT_EQ(topic.dump(),
              R"({"payload":{"format":"unknown","unit":null,"min":null,"max":null,"allowedValues":[],"encoding":null,)"
              R"("schema":null,"examples":[]},"qos":null,"retain":"unknown","interval":{"kind":"unknown","nominalMs":null,)"
              R"("staleAfterMs":null},"mqtt5":{"contentType":null,"utf8Payload":null,"messageExpirySeconds":null,)"
              R"("responseTopic":null,"correlationData":null,"userProperties":[]},"producers":[],"consumers":[],)"
              R"("accessNotes":"","sensitivity":"none","lastWill":false})");

    // An observation needs both ends of its period; the other members fall back to defaults. The
    // last check of this test drops "from" and expects a TypeError.
    const ObservedTopic observed =
        ObservedTopic::fromJson(parse(R"({"from":"2024-05-01T08:00:00.000Z","to":"2024-05-01T09:00:00.000Z"})"));
    EXPECT_EQ(observed.source, DiscoverySource::live);
    EXPECT_EQ(observed.messages, 0);
    EXPECT_FALSE(observed.firstSeen);
    EXPECT_EQ(observed.interval, ObservedInterval());
    const ordered_json observedJson = observed.toJson();
    EXPECT_EQ(observedJson.size(), 27u);
    EXPECT_EQ(observedJson["interval"].dump(),
              R"({"kind":"unknown","medianMs":null,"p10Ms":null,"p90Ms":null,"minMs":null,"maxMs":null,"rate":0.0})");
    // A real number keeps its decimal point even when whole. An average stored as an integer would
    // be written as 0 and change the saved bytes.
    EXPECT_EQ(observedJson["sizeAverage"].dump(), "0.0");
    EXPECT_THROW(ObservedTopic::fromJson(parse(R"({"to":"2024-05-01T09:00:00.000Z"})")), TypeError);
}

TEST(DocumentationJson, NumbersAreCutWidenedOrRefused) {
    // Fractions are cut toward zero: 3.9 gives 3, and -3.9 gives -3 where rounding down would give
    // -4. A number inside a string is not converted.
    EXPECT_EQ(TopicDocumentation::fromJson(parse(R"({"revision":3.9})")).revision, 3);
    EXPECT_EQ(TopicDocumentation::fromJson(parse(R"({"revision":-3.9})")).revision, -3);
    EXPECT_THROW(TopicDocumentation::fromJson(parse(R"({"revision":"3"})")), TypeError);

    // An integer read into a real-valued member is widened, so 5 comes back as 5.0. Text that is
    // saved again may thus differ from the text first read, though not in value.
    const PayloadSpec payload = PayloadSpec::fromJson(parse(R"({"min":5,"max":0.1})"));
    EXPECT_EQ(payload.min, 5.0);
    EXPECT_EQ(payload.toJson()["min"].dump(), "5.0");
    EXPECT_EQ(payload.toJson()["max"].dump(), "0.1");
    EXPECT_THROW(PayloadSpec::fromJson(parse(R"({"min":"5"})")), TypeError);
    // One wrong element fails the whole list; it is neither skipped nor turned into text.
    EXPECT_THROW(PayloadSpec::fromJson(parse(R"({"allowedValues":["a",1]})")), TypeError);

    // Optional whole numbers follow the same rule: 1500.7 is cut to 1500, and 1000.6 below to 1000
    // where rounding would give 1001.
    EXPECT_EQ(IntervalSpec::fromJson(parse(R"({"nominalMs":1500.7})")).nominalMs, 1500);
    const ObservedInterval interval = ObservedInterval::fromJson(parse(R"({"medianMs":1000.6,"rate":2})"));
    EXPECT_EQ(interval.medianMs, 1000);
    EXPECT_EQ(interval.toJson()["rate"].dump(), "2.0");
}

TEST(DocumentationJson, UnknownEnumerationNamesFailWithTheListOfNames) {
    // The read is stored as a function so that it runs inside the try block below and not while
    // the table is being built.
    struct Case {
        std::function<void()> read;
        QString message;
    };
    // The message quotes the unknown name and lists the accepted ones in a fixed order, so adding
    // or moving a name changes it. The string "null" is not accepted as a schema type; the name
    // for that type is "nullValue".
    const std::vector<Case> cases{
        {[] { DocNode::fromJson(parse(R"({"path":"a","status":"done"})")); },
         QStringLiteral("`done` is not one of the supported values: draft, stable, deprecated")},
        {[] { DocNode::fromJson(parse(R"({"path":"a","review":"ok"})")); },
         QStringLiteral("`ok` is not one of the supported values: none, added, changed, notSeen")},
        {[] { TopicSpec::fromJson(parse(R"({"qos":"once"})")); },
         QStringLiteral("`once` is not one of the supported values: atMostOnce, atLeastOnce, exactlyOnce, reserved1, failure")},
        {[] { SchemaNode::fromJson(parse(R"({"type":"null"})")); },
         QStringLiteral("`null` is not one of the supported values: object, array, string, number, integer, boolean, "
                        "nullValue, mixed")},
        {[] { DiscoverySettings::fromJson(parse(R"({"stop":"never"})")); },
         QStringLiteral("`never` is not one of the supported values: duration, messages, manual")},
    };
    for (const auto& c : cases) {
        try {
            c.read();
            // Reached when the unknown name was accepted. ADD_FAILURE lets the loop go on to the
            // remaining cases, while an exception of another type would end the test.
            ADD_FAILURE() << "read " << c.message.toStdString();
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // A number in place of a name is a wrong type, not an unknown name, so the error differs.
    EXPECT_THROW(TopicSpec::fromJson(parse(R"({"qos":2})")), TypeError);
    EXPECT_EQ(TopicSpec::fromJson(parse(R"({"qos":"exactlyOnce"})")).qos, MqttQos::exactlyOnce);
}

TEST(DocumentationJson, TimesKeepMicrosecondsAndTheirZone) {
    struct Case {
        const char* text;
        const char* written;  // nullptr: written as read
    };
    // Microseconds are written only when they are not zero: .123 keeps three digits and .123456
    // all six. An offset is converted to UTC, so 10:30 at +02:00 becomes 08:30Z, and .5 is filled
    // up to .500. A time without a zone stays without one.
    const std::vector<Case> cases{
        {"2024-05-01T08:30:00.000Z", nullptr},
        {"2024-05-01T08:30:00.123456Z", nullptr},
        {"2024-05-01T08:30:00.123Z", nullptr},
        {"2024-05-01T08:30:00.000001", nullptr},  // local: no zone
        {"2024-05-01T10:30:00+02:00", "2024-05-01T08:30:00.000Z"},
        {"2024-05-01 08:30:00.5Z", "2024-05-01T08:30:00.500Z"},
    };
    for (const auto& c : cases) {
        ordered_json j = {{"payload", "x"}, {"capturedAt", c.text}};
        const DocExample e = DocExample::fromJson(j);
        EXPECT_EQ(e.toJson()["capturedAt"], c.written ? c.written : c.text) << c.text;
    }
    // A date alone is read as midnight in local time, not in UTC. The doubled braces build an
    // object with a single member.
    const DocExample local = DocExample::fromJson({{"capturedAt", "2024-05-01"}});
    EXPECT_FALSE(local.capturedAt->isUtc());
    EXPECT_EQ(*local.capturedAt, DateTime::local(2024, 5, 1));
    // Text that is no time and a value that is no text give different errors, so callers can tell
    // the two apart.
    EXPECT_THROW(DocExample::fromJson({{"capturedAt", "yesterday"}}), FormatException);
    EXPECT_THROW(DocExample::fromJson({{"capturedAt", 5}}), TypeError);
    EXPECT_EQ(DocExample::fromJson(parse("{}")).toJson().dump(),
              R"({"payload":"","topic":null,"capturedAt":null,"note":""})");
}

TEST(DocumentationJson, OrderedSetsAndMaps) {
    // A repeated entry is dropped and the first one keeps its place.
    const DocNode node = DocNode::fromJson(parse(R"({"path":"a","editedFields":["qos","qos","title"]})"));
    EXPECT_EQ(node.toJson()["editedFields"].dump(), R"(["qos","title"])");

    const SchemaNode schema = SchemaNode::fromJson(
        parse(R"({"properties":{"z":{"type":"number"},"a":{"type":"string"}},"required":["z","a","z"]})"));
    // Properties stay in stored order, z before a. Sorting them would change the bytes of a
    // project that nobody edited.
    EXPECT_EQ(schema.properties.keys(), (std::vector<QString>{QStringLiteral("z"), QStringLiteral("a")}));
    EXPECT_EQ(schema.required.values(), (QStringList{QStringLiteral("z"), QStringLiteral("a")}));
    EXPECT_EQ(SchemaNode::fromJson(schema.toJson()), schema);

    const SchemaNode array = SchemaNode::fromJson(parse(R"({"type":"array","items":{"type":"number"}})"));
    // The items are optional and are dereferenced next, so the test has to stop here if they are
    // missing.
    ASSERT_TRUE(array.items);
    EXPECT_EQ(array.items->type, SchemaType::number);
    // All ten keys are written for every schema type, at the nested level too, and an array's
    // unused properties are an empty object rather than null.
    EXPECT_EQ(array.toJson().size(), 10u);
    EXPECT_EQ(array.toJson()["items"].size(), 10u);
    EXPECT_EQ(array.toJson()["properties"].dump(), "{}");

    // A copied schema shares nothing with its source.
    SchemaNode copy = array;
    // The items hang behind a pointer. If copying a schema copied only that pointer, this write
    // would change the source as well.
    copy.items->type = SchemaType::string;
    EXPECT_EQ(array.items->type, SchemaType::number);
}

TEST(DocumentationJson, ObservedCountsAndTheirWinners) {
    // Builds an observation from the two required times plus the given members, which must start
    // with a comma unless empty.
    auto observed = [](const char* extra) {
        return ObservedTopic::fromJson(ordered_json::parse(
            std::string(R"({"from":"2024-05-01T08:00:00.000Z","to":"2024-05-01T09:00:00.000Z")") + extra + "}"));
    };
    // With equal counts the first stored entry wins, here 1 and not the lower level 0. The stored
    // order of the counts therefore carries meaning and has to survive saving.
    EXPECT_EQ(observed(R"(,"qosCounts":{"1":5,"0":5})").mainQos(), 1);
    EXPECT_EQ(observed(R"(,"qosCounts":{"0":2,"1":7})").mainQos(), 1);
    EXPECT_FALSE(observed(R"(,"qosCounts":{})").mainQos());
    // The keys are levels written as text. One that is not a number is a format error, while a
    // count of the wrong type is a type error.
    EXPECT_THROW(observed(R"(,"qosCounts":{"x":1})"), FormatException);
    EXPECT_THROW(observed(R"(,"qosCounts":{"1":null})"), TypeError);
    EXPECT_THROW(observed(R"(,"formats":{"json":"3"})"), TypeError);
    EXPECT_THROW(observed(R"(,"parameterValues":{"id":"1"})"), TypeError);
    EXPECT_EQ(observed(R"(,"formats":{"json":3,"string":3})").mainFormat(), PayloadFormat::json);
    // "text" has the highest count but is not a known payload format, so the result is unknown.
    // Format names are kept as strings and, unlike the enumerations above, are not refused when
    // read.
    EXPECT_EQ(observed(R"(,"formats":{"text":9})").mainFormat(), PayloadFormat::unknown);
    EXPECT_EQ(observed("").mainFormat(), PayloadFormat::unknown);
    // The keys come back in stored order, 2 before 0, and not sorted by level.
    EXPECT_EQ(observed(R"(,"qosCounts":{"2":1,"0":4})").toJson()["qosCounts"].dump(), R"({"2":1,"0":4})");
}

TEST(DocumentationJson, DiscoverySettingsDefaultsAndCopy) {
    DiscoverySettings s = DiscoverySettings::fromJson(parse("{}"));
    EXPECT_EQ(s.stop, DiscoveryStop::duration);
    EXPECT_EQ(s.durationSeconds, 300);
    EXPECT_EQ(s.maxMessages, 100000);
    // The switches are all on by default, so an empty settings object turns nothing off.
    EXPECT_TRUE(s.detectTemplates && s.inferSchemas && s.keepExamples && s.ignoreSys);
    EXPECT_TRUE(s.filters.empty());
    RecorderFilter plant;
    plant.filter = QStringLiteral("plant/#");
    s.filters.push_back(plant);
    DiscoverySettings copy = s.copy();
    EXPECT_EQ(copy, s);
    // Writing to the copy must leave the source's list of filters as it was.
    copy.filters[0].filter = QStringLiteral("other/#");
    EXPECT_EQ(s.filters[0].filter, QStringLiteral("plant/#"));
}

TEST(TopicDocumentation, NodesSortLookUpAndCopy) {
    // The node a/b has an empty topic object. That counts as having a topic, which the check of
    // topics() relies on.
    TopicDocumentation doc = TopicDocumentation::fromJson(
        parse(R"({"nodes":[{"path":"a/b/c"},{"path":"a"},{"path":"a/b","topic":{}},{"path":"A"}]})"));
    // Read in the stored order, sorted only when asked.
    EXPECT_EQ(doc.nodes[0]->path, QStringLiteral("a/b/c"));
    doc.sortNodes();
    QStringList paths;
    for (const auto& n : doc.nodes) paths << n->path;
    // Upper case sorts before lower case, as A is 0x41 and a is 0x61, and a path comes before the
    // longer paths that begin with it.
    EXPECT_EQ(paths, (QStringList{QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("a/b/c")}));
    // Lookup returns the shared node itself and not a copy, and it respects case: "a/B" finds
    // nothing.
    EXPECT_EQ(doc.nodeAt(QStringLiteral("a/b")), doc.nodes[2]);
    EXPECT_FALSE(doc.nodeAt(QStringLiteral("a/B")));
    ASSERT_EQ(doc.topics().size(), 1u);
    EXPECT_EQ(doc.topics()[0], doc.nodes[2]);
    // A node without a topic still belongs to the tree but is left out of topics().
    EXPECT_TRUE(TopicDocumentation::fromJson(parse(R"({"nodes":[{"path":"a"}]})")).topics().empty());

    // Sorting by UTF-16 code units, not code points: a surrogate pair
    // (U+1F600) sorts before U+FF5E.
    TopicDocumentation wide;
    wide.nodes.push_back(std::make_shared<DocNode>(QString::fromUtf8("\xEF\xBD\x9E")));
    wide.nodes.push_back(std::make_shared<DocNode>(QString::fromUtf8("\xF0\x9F\x98\x80")));
    // U+1F600 is stored as the units D83D DE00, and D83D is below FF5E. Comparing code points or
    // UTF-8 bytes would give the opposite order, hence the nodes are added the other way round.
    wide.sortNodes();
    EXPECT_EQ(wide.nodes[0]->path, QString::fromUtf8("\xF0\x9F\x98\x80"));

    // A node's copy and a documentation's copy share nothing with the source.
    DocNode& b = *doc.nodes[2];
    // The name b refers to the node inside the documentation, so these changes are part of what
    // the copies below are compared with.
    b.tags << QStringLiteral("t");
    b.observed = ObservedTopic(DiscoverySource::buffer, std::nullopt, DateTime::utc(2024, 1, 1), DateTime::utc(2024, 1, 2));
    const DocNodePtr copy = b.copy();
    EXPECT_EQ(*copy, b);
    copy->tags << QStringLiteral("u");
    // Topic and observation are changed as well as the tags, so a copy that shared one of these
    // inner records would show in the checks that follow.
    copy->topic->payload.allowedValues << QStringLiteral("on");
    copy->observed->messages = 5;
    EXPECT_EQ(b.tags, QStringList{QStringLiteral("t")});
    EXPECT_TRUE(b.topic->payload.allowedValues.isEmpty());
    EXPECT_EQ(b.observed->messages, 0);

    const TopicDocumentation other = doc;
    EXPECT_EQ(other, doc);
    // The documentations compare equal while their node pointers differ, so equality looks at what
    // the nodes hold and copying creates new nodes.
    EXPECT_NE(other.nodes[0], doc.nodes[0]);
    // The copy is const, yet its nodes can be changed through their pointers. Constness alone does
    // not protect them, only the fact that they are not shared.
    other.nodes[0]->title = QStringLiteral("changed");
    EXPECT_TRUE(doc.nodes[0]->title.isEmpty());
}

TEST(TopicDocumentation, ReadFailsAsAWhole) {
    // The faults sit at different depths, from a wrong top-level type to a parameter without a
    // name and an array used as a schema's items. Each one must make the read throw rather than
    // return a partly filled documentation.
    for (const char* bad : {R"({"nodes":[{"title":"x"}]})", R"({"nodes":[{"path":"a","parameters":[{"description":"x"}]}]})",
                            R"({"nodes":{}})", R"({"nodes":[{"path":"a","topic":{"payload":{"schema":{"items":[]}}}}]})",
                            R"({"ignoreFilters":"a/#"})", R"({"lastDiscoveryAt":"soon"})",
                            R"({"discoverySettings":{"filters":[{"exclude":true}]}})"}) {
        EXPECT_THROW(TopicDocumentation::fromJson(parse(bad)), VlmError) << bad;
    }
    // A schema nested past the limit fails the read rather than the stack.
    std::string deep;
    // Each round opens one object, and the closing braces must match that number. The text has to
    // be valid JSON, because an exception from the parser itself would not be the FormatException
    // expected below.
    for (int i = 0; i < 1000; ++i) deep += R"({"type":"array","items":)";
    deep += "{}";
    deep += std::string(1000, '}');
    EXPECT_THROW(SchemaNode::fromJson(ordered_json::parse(deep)), FormatException);
}

// A project saved, read back and saved again gives the same bytes.
TEST(TopicDocumentation, ProjectRoundTripIsByteIdentical) {
    // The first node fills nearly every member and the second has little more than a path, so
    // written values and defaults both go through the round trip. Times appear with and without a
    // zone.
    const char* stored = R"({"formatVersion":2,"revision":7,"title":"Plant","description":"d","owner":"o","nodes":[
      {"path":"plant/{site}/temp","title":"T","status":"stable","replacedBy":null,"tags":["x"],
       "links":[{"label":"l","url":"u"}],"parameters":[{"name":"site","pattern":"[a-z]+","examples":["north"]}],
       "topic":{"payload":{"format":"json","unit":"°C","min":-40,"max":1.5e300,"allowedValues":["a"],
         "schema":{"type":"object","properties":{"v":{"type":"number","minimum":0.1,"maximum":1e-7},
         "l":{"type":"array","items":{"type":"integer"}}},"required":["v"]},
         "examples":[{"payload":"{}","topic":"plant/n/temp","capturedAt":"2024-05-01T08:30:00.000123Z","note":""}]},
         "qos":"atLeastOnce","retain":"mixed","interval":{"kind":"periodic","nominalMs":1000,"staleAfterMs":5000},
         "mqtt5":{"contentType":"application/json","utf8Payload":true,"messageExpirySeconds":60,"responseTopic":null,
         "correlationData":"id","userProperties":[{"key":"k","description":"","example":"v"}]},
         "producers":["p"],"consumers":["c"],"accessNotes":"n","sensitivity":"safety","lastWill":true},
       "observed":{"source":"recording","sourceName":"r","from":"2024-05-01T08:00:00.000","to":"2024-05-01T09:00:00.000",
         "messages":10,"instanceCount":2,"instances":["plant/n/temp","plant/s/temp"],"parameterValues":{"site":["n","s"]},
         "firstSeen":"2024-05-01T08:00:00.000","lastSeen":"2024-05-01T08:59:00.000","qosCounts":{"1":10},
         "retainedSnapshot":1,"retainedLive":0,"interval":{"kind":"periodic","medianMs":1000,"p10Ms":900,"p90Ms":1100,
         "minMs":800,"maxMs":1200,"rate":0.2777777777777778},"sizeMin":10,"sizeMax":20,"sizeAverage":15.5,
         "formats":{"json":10},"numericMin":null,"numericMax":null,"schema":{"type":"object"},
         "fieldPresence":{"$.v":1.0,"$.l[]":0.5},"userPropertyKeys":{"k":3},"contentTypes":{"application/json":10},
         "lastPayload":"{}","lastTopic":"plant/s/temp","lastPayloadAt":"2024-05-01T08:59:00.000"},
       "review":"changed","editedFields":["qos","schema:$.v"]},
      {"path":"plant","review":"none"}],
     "discoverySettings":{"filters":[{"filter":"plant/#","exclude":false,"qos":"atMostOnce","color":null}],
       "stop":"messages","durationSeconds":60,"maxMessages":5,"detectTemplates":false,"inferSchemas":true,
       "keepExamples":false,"ignoreSys":true},"ignoreFilters":["$SYS/#"],"lastDiscoveryAt":"2024-05-01T09:00:00.000Z"})";
    // The documentation is placed inside a project because the project's own reading and writing
    // are under test too.
    ordered_json project = {{"name", "P"},
                            {"mqttSettings", {{"hostname", "h"}, {"clientId", "c"}, {"port", 1883}}},
                            {"topicSubscriptions", ordered_json::array()},
                            {"topicColors", ordered_json::object()},
                            {"recentTopics", ordered_json::array()},
                            {"documentation", ordered_json::parse(stored)}};
    const Project first = Project::fromJson(project);
    // The next lines use the first node directly, so a wrong count has to stop the test here.
    ASSERT_EQ(first.documentation.nodes.size(), 2u);
    EXPECT_EQ(first.documentation.nodes[0]->topic->payload.schema->properties.find(QStringLiteral("l"))->items->type,
              SchemaType::integer);
    ordered_json saved = first.toJson();
    // The id is left out of both saves, so the comparison rests on the other members. The text
    // that is read again therefore has no id either.
    saved.erase("id");
    const std::string text = saved.dump();
    ordered_json again = Project::fromJson(ordered_json::parse(text)).toJson();
    again.erase("id");
    // The two saves are compared with each other, not with the stored text, which could not match:
    // the second node lacks keys that are written on saving, and numbers such as -40 change their
    // form.
    EXPECT_EQ(again.dump(), text);
    // These two checks show that the saves agree on the right content: -40 was widened to a real
    // number, and the field presences kept their order and decimal points.
    EXPECT_NE(text.find(R"("min":-40.0)"), std::string::npos);
    EXPECT_NE(text.find(R"("fieldPresence":{"$.v":1.0,"$.l[]":0.5})"), std::string::npos);
}

}  // namespace topic_documentation_test
