/*
 * Turns documentation nodes into simulated devices and checks each part of the result: instance
 * count and topic text, publishing interval and MQTT properties, the payload generator and the
 * JSON templates built from a schema. The nodes are written as JSON and read through
 * DocNode::fromJson, so the cases start from the documentation's own form. The last test joins the
 * parts: it builds devices from a documentation, runs them against a mosquitto broker, and checks
 * what a subscriber received, with the JSON payloads judged by an independent schema validator.
 */
#include "app/documentation/engine/simulation_builder.h"

#include "app/documentation/export/schema_json.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_adapter_publisher.h"
#include "app/recorder/storage/file_not_found_error.h"
#include "app/simulator/engine/simulator_runner.h"
#include "mosquitto_broker.h"
#include "qt_print.h"
#include "run_task.h"
#include "shared_broker.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace simulation_builder_test {

using Json = ordered_json;

const Json kObservedFrame = {{"from", "2026-12-01T10:00:00.000Z"}, {"to", "2026-12-01T11:00:00.000Z"}};

// The keys of extra are set last and at the top level of the node, beside path and topic. That is
// where observed and parameters belong, and a key of the same name would replace the one set
// before.
DocNode topicNode(const std::string& path, const Json& described = Json::object(), const Json& extra = Json::object()) {
    Json n = {{"path", path}, {"topic", described}};
    for (const auto& [k, v] : extra.items()) n[k] = v;
    return DocNode::fromJson(n);
}

Json observedWith(const Json& facts) {
    // Works on a copy, so the shared time frame stays the same for all cases.
    Json o = kObservedFrame;
    for (const auto& [k, v] : facts.items()) o[k] = v;
    return o;
}

// Generators come back by pointer, and comparing pointers would only compare identities. Their
// JSON form compares what they are set to.
Json generatorJson(const DocNode& node) { return SimulationBuilder::generatorOf(node)->toJson(); }

TEST(SimulationBuilder, InstancesAndTopicText) {
    Json manyValues = Json::array();
    // The values run from 10 to 1509. The expected device has 1000 instances starting at 10, so
    // the count is capped while the first number is kept.
    for (int i = 0; i < 1500; ++i) manyValues.push_back(std::to_string(i + 10));
    struct Case {
        const char* name;
        DocNode node;
        qint64 count;
        qint64 first;
        const char* topic;
    };
    // The first parameter varies with the instance and becomes {n}, and later ones are fixed to
    // their first value, or to their name when they have none. Numeric values set where the
    // numbering starts: 3, 12, 7 gives three instances from 3, which means 3, 4 and 5 and not the
    // listed values. Words cannot be counted, so north and south become two instances from 1.
    // Observed values are used first, and an empty observed list falls back to the examples.
    const Case cases[] = {
        {"literal", topicNode("plant/line1/temp"), 1, 1, "plant/line1/temp"},
        {"observed words", topicNode("site/{site}/dev/{id}/temp", Json::object(),
                                     {{"observed", observedWith({{"parameterValues", {{"site", {"north", "south"}}, {"id", {"7", "9"}}}}})}}),
         2, 1, "site/{n}/dev/7/temp"},
        {"1,500 values", topicNode("dev/{id}/temp", Json::object(), {{"observed", observedWith({{"parameterValues", {{"id", manyValues}}}})}}),
         1000, 10, "dev/{n}/temp"},
        {"3, 12, 7", topicNode("dev/{id}/temp", Json::object(), {{"observed", observedWith({{"parameterValues", {{"id", {"3", "12", "7"}}}}})}}),
         3, 3, "dev/{n}/temp"},
        {"no value", topicNode("dev/{id}/temp"), 1, 1, "dev/{n}/temp"},
        {"examples when nothing was observed",
         topicNode("dev/x{id}y/{other}", Json::object(),
                   {{"parameters", {{{"name", "id"}, {"examples", {"5", "6"}}}, {{"name", "other"}, {"examples", {"b", "c"}}}}},
                    {"observed", observedWith({{"parameterValues", {{"id", Json::array()}}}})}}),
         2, 5, "dev/x{n}y/b"},
        {"a parameter without values is named", topicNode("a/{x}/b/{y}"), 1, 1, "a/{n}/b/y"},
        {"beyond 64 bits is no number",
         topicNode("d/{id}", Json::object(), {{"parameters", {{{"name", "id"}, {"examples", {"99999999999999999999", "4"}}}}}}), 2, 1,
         "d/{n}"},
    };
    for (const Case& c : cases) {
        // Adds the case name to each failure message below, since the assertions alone would not
        // tell which row failed.
        SCOPED_TRACE(c.name);
        const SimulatedDevice device = SimulationBuilder::deviceOf(c.node, QStringLiteral("Dev"));
        EXPECT_EQ(device.name, "Dev");
        EXPECT_EQ(device.kind, DeviceKind::generated);
        EXPECT_EQ(device.instanceCount, c.count);
        EXPECT_EQ(device.firstInstance, c.first);
        // Ends the test here if the count is wrong, because the next line reads the first topic.
        ASSERT_EQ(device.topics.size(), 1u);
        EXPECT_EQ(device.topics[0].topic, c.topic);
    }
    // The plus sign is an MQTT wildcard, valid in a subscription but not in a topic to publish on.
    EXPECT_THROW(SimulationBuilder::deviceOf(topicNode("a/+"), QStringLiteral("x")), FormatException);
    // Each device and topic has an id of its own.
    const DocNode n = topicNode("a");
    // The same node is built twice, so only an id made anew in each call can differ.
    EXPECT_NE(SimulationBuilder::deviceOf(n, "a").id, SimulationBuilder::deviceOf(n, "a").id);
    EXPECT_NE(SimulationBuilder::deviceOf(n, "a").topics[0].id, SimulationBuilder::deviceOf(n, "a").topics[0].id);
}

TEST(SimulationBuilder, PublishingFacts) {
    struct Case {
        const char* name;
        Json described;
        Json observed;  // null: none
        qint64 minMs;
        qint64 maxMs;
    };
    // Periodic kinds give a fixed interval, minimum equal to maximum, with the nominal value taken
    // before the median. The kinds event and onChange give a range: from p10 to p90 when observed,
    // or from the nominal value to three times it, so 400 becomes 400 to 1200. Nothing goes below
    // 50 ms: a nominal 20 becomes 50, and a range of 10 to 20 becomes 50 to 50. Without any figure
    // the interval is 1000 ms.
    const Case cases[] = {
        {"periodic 20 ms", {{"interval", {{"kind", "periodic"}, {"nominalMs", 20}}}}, nullptr, 50, 50},
        {"periodic from the median", {{"interval", {{"kind", "periodic"}}}}, {{"interval", {{"medianMs", 2000}}}}, 2000, 2000},
        {"nominal before the median", {{"interval", {{"kind", "periodicAndOnChange"}, {"nominalMs", 300}}}},
         {{"interval", {{"medianMs", 2000}}}}, 300, 300},
        {"unknown without anything", Json::object(), nullptr, 1000, 1000},
        {"event without anything", {{"interval", {{"kind", "event"}}}}, nullptr, 1000, 1000},
        {"event from p10 and p90", {{"interval", {{"kind", "event"}}}}, {{"interval", {{"p10Ms", 200}, {"p90Ms", 5000}}}}, 200, 5000},
        {"on change from the nominal", {{"interval", {{"kind", "onChange"}, {"nominalMs", 400}}}}, nullptr, 400, 1200},
        {"event with a p90 below the floor", {{"interval", {{"kind", "event"}}}}, {{"interval", {{"p10Ms", 10}, {"p90Ms", 20}}}}, 50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null leaves the observed key out altogether, which is a different input from an
        // observed part without an interval.
        const Json extra = c.observed.is_null() ? Json::object() : Json{{"observed", observedWith(c.observed)}};
        // The topic is copied out, because the device it belongs to is a temporary that ends with
        // this statement. A reference would be left dangling.
        const SimulatedTopic t = SimulationBuilder::deviceOf(topicNode("t", c.described, extra), "d").topics[0];
        EXPECT_EQ(t.interval.minMs, c.minMs);
        EXPECT_EQ(t.interval.maxMs, c.maxMs);
    }
    const SimulatedTopic t = SimulationBuilder::deviceOf(
        topicNode("t", {{"qos", "exactlyOnce"},
                        {"retain", "always"},
                        {"mqtt5", {{"contentType", "text/plain"},
                                   {"messageExpirySeconds", 30},
                                   {"userProperties", {{{"key", ""}, {"example", "skipped"}}, {{"key", "k"}, {"example", "v"}}}}}}}),
        "d").topics[0];
    EXPECT_EQ(t.qos, MqttQos::exactlyOnce);
    EXPECT_TRUE(t.retain);
    EXPECT_EQ(t.mqtt5.contentType, "text/plain");
    EXPECT_EQ(t.mqtt5.messageExpirySeconds, 30);
    // The property with an empty key is dropped, and the documented example becomes the value that
    // is sent.
    EXPECT_EQ(t.mqtt5.userProperties, (std::vector<SimulatedUserProperty>{{"k", "v"}}));
    // A topic with mixed retain is published without the flag, and an undocumented QoS becomes the
    // lowest level.
    const SimulatedTopic plain = SimulationBuilder::deviceOf(topicNode("t", {{"retain", "mixed"}}), "d").topics[0];
    EXPECT_EQ(plain.qos, MqttQos::atMostOnce);
    EXPECT_FALSE(plain.retain);
}

TEST(SimulationBuilder, OneGeneratorPerFormat) {
    const Json randomString = PayloadGenerator::defaultOf(GeneratorType::randomString)->toJson();
    struct Case {
        const char* name;
        Json described;
        Json observed;
        Json generator;
    };
    // A number with both bounds becomes a random walk that starts in the middle and moves by 2 %
    // of the range: 0 to 40 gives start 20 and volatility 0.8, and 0.5 to 2 gives 1.25 and 0.03.
    // The bound 0.5 also brings one decimal place. With a minimum of 10 alone it is a random
    // number from 10 to 110. For JSON, allowed values without a schema lead to the example
    // template, while documented examples become a value list from which empty payloads are left
    // out.
    const Case cases[] = {
        {"number 0 to 40", {{"payload", {{"format", "number"}, {"min", 0}, {"max", 40}}}}, nullptr,
         {{"type", "randomWalk"}, {"start", 20.0}, {"min", 0.0}, {"max", 40.0}, {"volatility", 0.8}, {"decimals", 0},
          {"prefix", ""}, {"postfix", ""}}},
        {"number 0.5 to 2", {{"payload", {{"format", "number"}, {"min", 0.5}, {"max", 2}}}}, nullptr,
         {{"type", "randomWalk"}, {"start", 1.25}, {"min", 0.5}, {"max", 2.0}, {"volatility", 0.03}, {"decimals", 1},
          {"prefix", ""}, {"postfix", ""}}},
        {"only a maximum", {{"payload", {{"format", "number"}, {"max", 40}}}}, nullptr,
         {{"type", "randomNumber"}, {"min", 0.0}, {"max", 100.0}, {"decimals", 0}, {"prefix", ""}, {"postfix", ""}}},
        {"only a minimum", {{"payload", {{"format", "number"}, {"min", 10}}}}, nullptr,
         {{"type", "randomNumber"}, {"min", 10.0}, {"max", 110.0}, {"decimals", 0}, {"prefix", ""}, {"postfix", ""}}},
        {"observed range", {{"payload", {{"format", "number"}}}}, {{"numericMin", 1}, {"numericMax", 3}},
         {{"type", "randomWalk"}, {"start", 2.0}, {"min", 1.0}, {"max", 3.0}, {"volatility", 0.04}, {"decimals", 0},
          {"prefix", ""}, {"postfix", ""}}},
        {"allowed values", {{"payload", {{"format", "string"}, {"allowedValues", {"on", "off"}}}}}, nullptr,
         {{"type", "valueList"}, {"values", {"on", "off"}}, {"order", "random"}}},
        {"boolean", {{"payload", {{"format", "boolean"}}}}, nullptr, PayloadGenerator::defaultOf(GeneratorType::boolean)->toJson()},
        {"string", {{"payload", {{"format", "string"}}}}, nullptr, randomString},
        {"json with allowed values and no schema", {{"payload", {{"format", "json"}, {"allowedValues", {"a"}}}}}, nullptr,
         TemplateGenerator::example()->toJson()},
        {"json examples", {{"payload", {{"format", "json"}, {"examples", {{{"payload", "{}"}}, {{"payload", ""}}}}}}}, nullptr,
         {{"type", "valueList"}, {"values", {"{}"}}, {"order", "random"}}},
        {"image", {{"payload", {{"format", "image"}}}}, nullptr, PayloadGenerator::defaultOf(GeneratorType::randomImage)->toJson()},
        {"gnss", {{"payload", {{"format", "gnss"}}}}, nullptr, PayloadGenerator::defaultOf(GeneratorType::gpsTrack)->toJson()},
        {"binary", {{"payload", {{"format", "binary"}}}}, nullptr, randomString},
        {"unknown with examples", {{"payload", {{"examples", {{{"payload", "x"}}}}}}}, nullptr,
         {{"type", "valueList"}, {"values", {"x"}}, {"order", "random"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json extra = c.observed.is_null() ? Json::object() : Json{{"observed", observedWith(c.observed)}};
        // Compares dumped text, because it tells 20.0 from 20. As Json values the two would be
        // equal.
        EXPECT_EQ(generatorJson(topicNode("t", c.described, extra)).dump(), c.generator.dump());
    }
}

TEST(SimulationBuilder, TemplatesOfASchema) {
    const Json schema = {{"type", "object"},
                         {"properties",
                          {{"count", {{"type", "integer"}, {"minimum", 0}, {"maximum", 10}}},
                           {"name", {{"type", "string"}}},
                           {"ok", {{"type", "boolean"}}}}}};
    // The cast is not checked at run time. It relies on the JSON format with a schema giving a
    // TemplateGenerator, and it is needed to reach the template text and the fields.
    const auto g = std::static_pointer_cast<const TemplateGenerator>(
        SimulationBuilder::generatorOf(topicNode("t", {{"payload", {{"format", "json"}, {"schema", schema}}}})));
    // The quotes around a string's placeholder are part of the template, while numbers and
    // booleans stand bare. Filled in, the text is JSON with the documented types.
    EXPECT_EQ(g->templateText, "{\n  \"count\": {{count}},\n  \"name\": \"{{name}}\",\n  \"ok\": {{ok}}\n}");
    EXPECT_TRUE(g->validateJson);
    ASSERT_EQ(g->fields.size(), 3u);
    // Fields follow the order of the schema's properties, so the tests can address them by index.
    // Json keeps insertion order for this.
    EXPECT_EQ(g->fields[0].first, "count");
    // The schema's minimum and maximum work like a payload's own bounds: the middle of 0 to 10 is
    // 5, and 2 % of the range is 0.2.
    EXPECT_EQ(g->fields[0].second->toJson().dump(),
              Json({{"type", "randomWalk"}, {"start", 5.0}, {"min", 0.0}, {"max", 10.0}, {"volatility", 0.2}, {"decimals", 0},
                    {"prefix", ""}, {"postfix", ""}})
                  .dump());
    EXPECT_EQ(g->fields[1].second->toJson(), PayloadGenerator::defaultOf(GeneratorType::randomString)->toJson());
    EXPECT_EQ(g->fields[2].second->toJson(), PayloadGenerator::defaultOf(GeneratorType::boolean)->toJson());

    // Nesting, arrays, enumerations, times, nulls, and the observed schema
    // when none is documented.
    const Json nested = {{"type", "object"},
                         {"properties",
                          {{"a-b", {{"type", "number"}, {"enumValues", {"1", "2"}}}},
                           {"a_b", {{"type", "object"}, {"properties", {{"x y", {{"type", "string"}, {"format", "date-time"}}}}}}},
                           {"list", {{"type", "array"}, {"items", {{"type", "string"}, {"enumValues", {"p"}}}}}},
                           {"empty", {{"type", "array"}}},
                           {"none", {{"type", "object"}}},
                           {"n", {{"type", "nullValue"}}},
                           {"1st", {{"type", "integer"}, {"minimum", 1}, {"maximum", 2}}}}}};
    const auto h = std::static_pointer_cast<const TemplateGenerator>(SimulationBuilder::generatorOf(
        topicNode("t", {{"payload", {{"format", "json"}}}}, {{"observed", observedWith({{"schema", nested}})}})));
    // The keys keep their documented spelling and only the placeholders are rewritten. The object
    // a_b needs no field of its own, so a-b can take the name a_b without a number. An array gets
    // one sample item, or stays empty when its items are not described.
    EXPECT_EQ(h->templateText,
              "{\n  \"a-b\": {{a_b}},\n  \"a_b\": {\n    \"x y\": \"{{a_b_x_y}}\"\n  },\n  \"list\": [\"{{list_item}}\"],\n"
              "  \"empty\": [],\n  \"none\": {},\n  \"n\": null,\n  \"1st\": {{f_1st}}\n}");
    std::vector<std::string> names;
    for (const auto& [name, generator] : h->fields) names.push_back(name.toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"a_b", "a_b_x_y", "list_item", "f_1st"}));
    // The list holds the enumeration as text. The type number shows only in the template, where
    // the placeholder has no quotes.
    EXPECT_EQ(h->fields[0].second->toJson().dump(), Json({{"type", "valueList"}, {"values", {"1", "2"}}, {"order", "random"}}).dump());
    EXPECT_EQ(h->fields[1].second->toJson(), PayloadGenerator::defaultOf(GeneratorType::timestamp)->toJson());
    // 1.5 rounds half away from zero.
    EXPECT_EQ(h->fields[3].second->toJson()["start"], 2.0);

    // Calls the naming step directly, with a list that grows like the one of a real template. Only
    // the names matter here, so the generators are null.
    SimulationBuilder::Fields fields;
    for (const char* path : {"$.a-b", "$.a_b", "$.list[]", "$.1st", "$", "$.a b"}) {
        const QString name = SimulationBuilder::_fieldName(QString::fromLatin1(path), fields);
        // The name must be added before the next call, because _fieldName finds names already
        // taken by looking in this list.
        fields.emplace_back(name, nullptr);
    }
    std::vector<std::string> made;
    for (const auto& [name, g] : fields) made.push_back(name.toStdString());
    // Three paths reduce to a_b, so the second and third get _2 and _3. An array item ends in
    // _item, and a name that would start with a digit gets f_ in front. The root path leaves no
    // text at all, so the prefix f_ is the whole name.
    EXPECT_EQ(made, (std::vector<std::string>{"a_b", "a_b_2", "list_item", "f_1st", "f_", "a_b_3"}));
    const auto root = std::static_pointer_cast<const TemplateGenerator>(
        SimulationBuilder::generatorOf(topicNode("t", {{"payload", {{"format", "json"}, {"schema", {{"type", "number"}}}}}})));
    // A schema that is a single number has no surrounding object, so the template is nothing but
    // the placeholder.
    EXPECT_EQ(root->templateText, "{{f_}}");
}

// ------------------------------------------------------- against mosquitto

using test_support::MosquittoBroker;
using test_support::runTask;
using test_support::waitUntil;

// Passing the class itself as the template argument gives this suite its own instantiation of the
// shared base.
class SimulationBuilderBroker : public test_support::SharedBroker<SimulationBuilderBroker> {};

// The devices built from a small documentation publish on the documented
// topics, and every JSON payload passes the documented schema by
// python3-jsonschema's reading of it.
TEST_F(SimulationBuilderBroker, DevicesPublishLikeTheirTopics) {
    // Covers each kind of member the template builder distinguishes: bounded numbers, an
    // enumeration, a boolean, a time, an array and a nested object. Unlike in the tests above,
    // some bounds are negative or fractional.
    const Json schema = {{"type", "object"},
                         {"properties",
                          {{"count", {{"type", "integer"}, {"minimum", 0}, {"maximum", 10}}},
                           {"level", {{"type", "number"}, {"minimum", -5}, {"maximum", 5.5}}},
                           {"state", {{"type", "string"}, {"enumValues", {"run", "stop"}}}},
                           {"ok", {{"type", "boolean"}}},
                           {"at", {{"type", "string"}, {"format", "date-time"}}},
                           {"temps", {{"type", "array"}, {"items", {{"type", "number"}, {"minimum", 0}, {"maximum", 100}}}}},
                           {"meta", {{"type", "object"}, {"properties", {{"fw", {{"type", "string"}}}}}}}}},
                         {"required", {"count", "state", "ok"}}};
    // The site values 7 and 3 give two instances numbered from the smallest, hence sites 3 and 4.
    // The line parameter has one example and stays fixed at L1. The short intervals let many
    // messages arrive within the subscriber's few seconds.
    const Json documentation = {
        {"nodes",
         {{{"path", "bplant/{site}/line/{line}/status"},
           {"parameters", {{{"name", "site"}}, {{"name", "line"}, {"examples", {"L1"}}}}},
           {"observed", observedWith({{"parameterValues", {{"site", {"7", "3"}}}}})},
           {"topic", {{"payload", {{"format", "json"}, {"schema", schema}}},
                      {"interval", {{"kind", "periodic"}, {"nominalMs", 100}}}}}},
          {{"path", "bplant/meter"},
           {"topic", {{"payload", {{"format", "number"}, {"min", 0}, {"max", 40}}}, {"interval", {{"kind", "periodic"}, {"nominalMs", 100}}}}}},
          {{"path", "bplant/mode"},
           {"topic", {{"payload", {{"format", "string"}, {"allowedValues", {"on", "off"}}}}, {"qos", "atLeastOnce"},
                      {"interval", {{"kind", "event"}, {"nominalMs", 60}}}}}}}}};
    const TopicDocumentation doc = TopicDocumentation::fromJson(documentation);

    // The option -v prints the topic before each payload, and -W 3 makes the client end by itself
    // after three seconds, which is what the test waits for later.
    std::unique_ptr<QProcess> sub(_broker->startClient("mosquitto_sub", {"-i", "sb-sub", "-t", "bplant/#", "-v", "-W", "3"}));
    // Publishing must not start before the subscription is in place. The topics are not retained,
    // so earlier messages would never reach this client.
    ASSERT_TRUE(_broker->waitForSubacks("sb-sub"));
    // Adapter, publisher and runner are each built from the one before. As locals they are
    // destroyed in reverse, so the runner goes first.
    MqttAdapter adapter;
    runTask(adapter.connect(MqttSettings(MosquittoBroker::host(), QStringLiteral("sb-pub"), _broker->tcpPort())));
    MqttAdapterPublisher publisher(adapter);
    // No device here replays a recording, so the source of recordings just throws.
    SimulatorRunner runner(publisher, [](const RecordedSource&) -> QCoro::Task<std::unique_ptr<RecordingFile>> {
        throw FileNotFoundError(QStringLiteral("no recordings here"));
        // Never reached, but a lambda needs a coroutine keyword to be a coroutine. With it the
        // error is carried in the returned task; without it the exception would leave the call
        // itself.
        co_return std::unique_ptr<RecordingFile>();
    });
    int n = 0;
    for (const DocNodePtr& node : doc.nodes) runner.startDevice(SimulationBuilder::deviceOf(*node, QStringLiteral("d%1").arg(++n)));
    // The output is read only after the client has ended, so it is complete.
    ASSERT_TRUE(waitUntil([&] { return sub->state() == QProcess::NotRunning; }, 20000));
    // Stops the devices before the error count is read, so the count covers the whole run.
    runner.dispose();
    EXPECT_EQ(runner.errorCount(), 0);

    // A message begins with its topic; the template's payloads go on over
    // lines of their own, which never begin with the topics' first level.
    std::map<QString, QStringList> perTopic;
    QString topic;
    for (const QString& line : QString::fromUtf8(sub->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("bplant/"))) {
            // The first space ends the topic, since none of these topics contains one. Later
            // spaces belong to the payload.
            const qsizetype space = line.indexOf(u' ');
            topic = line.left(space);
            perTopic[topic].push_back(line.mid(space + 1));
        } else {
            // A continuation line needs a message to join. Without this check a stray first line
            // would call back() on an empty list.
            ASSERT_FALSE(topic.isEmpty()) << line.toStdString();
            // Puts back the line break that the split removed.
            perTopic[topic].back() += u'\n' + line;
        }
    }
    std::set<QString> topics;
    for (const auto& [t, payloads] : perTopic) topics.insert(t);
    // Compares the whole set, so a missing topic fails as well as an unexpected one.
    EXPECT_EQ(topics, (std::set<QString>{"bplant/3/line/L1/status", "bplant/4/line/L1/status", "bplant/meter", "bplant/mode"}));
    for (const QString& value : perTopic["bplant/meter"]) {
        bool ok = false;
        // A payload that is not a number sets ok to false, which keeps the 0 returned in that case
        // from passing as a value in range.
        const double v = value.toDouble(&ok);
        EXPECT_TRUE(ok && v >= 0 && v <= 40) << value.toStdString();
    }
    for (const QString& value : perTopic["bplant/mode"]) EXPECT_TRUE(value == u"on" || value == u"off") << value.toStdString();

    // The JSON payloads against the documented schema, by python3-jsonschema.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile schemaFile(dir.filePath(QStringLiteral("schema.json")));
    ASSERT_TRUE(schemaFile.open(QIODevice::WriteOnly));
    // The first node is the status topic. Its schema is written in the exported form, so this step
    // also tests that the export is a schema other tools can read.
    schemaFile.write(QByteArray::fromStdString(SchemaJson::ofPayload(doc.nodes[0]->topic->payload).dump()));
    // Closing writes out buffered data, so Python finds the complete file.
    schemaFile.close();
    QFile payloads(dir.filePath(QStringLiteral("payloads.txt")));
    ASSERT_TRUE(payloads.open(QIODevice::WriteOnly));
    int count = 0;
    for (const QString t : {"bplant/3/line/L1/status", "bplant/4/line/L1/status"}) {
        for (const QString& p : perTopic[t]) {
            // Parsing and dumping brings a payload of several lines onto one, because the script
            // reads one document a line. A payload that is not JSON throws here and fails the
            // test.
            payloads.write(Json::parse(p.toStdString()).dump().append("\n").c_str());
            ++count;
        }
    }
    payloads.close();
    // An empty file would make the script print ok, so a minimum number of payloads is required.
    // Two devices at 100 ms over about three seconds send far more than ten.
    EXPECT_GE(count, 10);
    QProcess python;
    // Error output joins the normal output, so a Python traceback, such as one for a missing
    // module, shows up in the comparison below.
    python.setProcessChannelMode(QProcess::MergedChannels);
    // The arguments after the script text reach it as sys.argv[1], the schema, and sys.argv[2],
    // the payloads.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys, jsonschema\n"
                                 "v = jsonschema.Draft7Validator(json.load(open(sys.argv[1])))\n"
                                 "bad = [e.message for line in open(sys.argv[2]) for e in v.iter_errors(json.loads(line))]\n"
                                 "print('\\n'.join(bad) if bad else 'ok')\n"),
                  schemaFile.fileName(), payloads.fileName()});
    ASSERT_TRUE(python.waitForFinished(60000));
    // On failure the output is the list of validation messages, which tells what did not fit.
    EXPECT_EQ(python.readAll().toStdString(), "ok\n");
}

}  // namespace simulation_builder_test
