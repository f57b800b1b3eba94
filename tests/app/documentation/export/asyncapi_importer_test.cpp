/*
 * Checks how AsyncApiImporter turns AsyncAPI 2.x and 3.x texts, in YAML or JSON, into a topic
 * documentation with a list of warnings. Most tests build a small document as JSON, dump it to
 * text and import it, then look at the nodes, the warnings or the message of the FormatException.
 * Oversized, deeply nested and alias-heavy texts are first imported in a child process with
 * limited memory, so that a crash or a hang is a failed expectation and not the end of the test
 * run. The last tests send an export of the rich fixture back through the importer and read
 * hand-written 2.6 fixtures, which need python3 and the installed schema.
 */
#include "app/documentation/export/asyncapi_importer.h"

#include "app/documentation/export/asyncapi_exporter.h"
#include "app/documentation/export/doc_export.h"
#include "app/documentation/export/import_merge.h"
#include "app/documentation/export/yaml_writer.h"
#include "app/documentation/documentation_service.h"
#include "app/common/utils/yaml_reader.h"
#include "doc_fixtures.h"
#include "qt_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace asyncapi_importer_test {

using Json = ordered_json;

ImportedDocumentation imported(const std::string& text) { return AsyncApiImporter::read(text); }

// Catches FormatException alone; another type of exception goes on to GoogleTest and fails the
// test. "no error" stands for a text that was read.
std::string errorOf(const std::string& text) {
    try {
        AsyncApiImporter::read(text);
    } catch (const FormatException& e) {
        return e.message().toStdString();
    }
    return "no error";
}

// A version 3 document with the given channels (and operations).
std::string v3(const Json& channels, const Json& operations = Json::object(), const Json& extra = Json::object()) {
    // Dumped to text because the importer takes text. `extra` is copied over the finished document
    // at the top level, so it can add keys such as "components" and would replace a key already
    // there.
    Json doc = {{"asyncapi", "3.0.0"}, {"info", {{"title", "T"}, {"version", "1.0"}}}, {"channels", channels},
                {"operations", operations}};
    for (const auto& [k, v] : extra.items()) doc[k] = v;
    return doc.dump();
}

// There is no top-level "operations" here: in version 2 the publish and subscribe operations stand
// inside the channel, and the channel's key is the topic itself.
std::string v2(const Json& channels, const Json& extra = Json::object()) {
    Json doc = {{"asyncapi", "2.6.0"}, {"info", {{"title", "T"}, {"version", "1.0"}}}, {"channels", channels}};
    for (const auto& [k, v] : extra.items()) doc[k] = v;
    return doc.dump();
}

// Keeps the order of the result's nodes, so comparing this list also checks that order.
QStringList paths(const ImportedDocumentation& result) {
    QStringList out;
    for (const DocNodePtr& n : result.documentation.nodes) out.push_back(n->path);
    return out;
}

// The reference leads into a node of `result`, which therefore has to outlive it; do not pass a
// temporary and keep the reference. ASSERT_* cannot be used in a function that returns a value, so
// a missing topic is recorded as a failure and an empty static spec is returned, letting the
// caller carry on without a null access.
const TopicSpec& describedTopic(const ImportedDocumentation& result, const QString& path) {
    const DocNodePtr n = result.documentation.nodeAt(path);
    EXPECT_TRUE(n && n->topic) << path.toStdString();
    static const TopicSpec none;
    return n && n->topic ? *n->topic : none;
}

TEST(AsyncApiImporter, RefusesWhatIsNoAsyncApiDocument) {
    const std::string missing = "Not an AsyncAPI document: the \"asyncapi\" version is missing";
    struct Case {
        const char* text;
        std::string error;
    };
    // The expected texts are compared as prefixes, so the parser's own wording after "Not a YAML
    // or JSON document: " is free to vary. Empty text, a list and a map without the key all count
    // as a missing version.
    const Case cases[] = {
        {"", missing},
        {"# only a comment\n", missing},
        {"- asyncapi\n- 3.0.0\n", missing},
        {"info: {title: x}\n", missing},
        {"asyncapi: 2.0\n", missing},  // a bare number is no text
        {"asyncapi: 3\n", missing},
        {"asyncapi: '1.2.0'\n", "AsyncAPI 1.2.0 is not supported, only 2.x and 3.x"},
        {"asyncapi: 'x3.0'\n", "AsyncAPI x3.0 is not supported, only 2.x and 3.x"},
        {"asyncapi: [1, 2\n", "Not a YAML or JSON document: "},
        {"asyncapi: '3.0.0'\n---\nasyncapi: '3.0.0'\n", "Not a YAML or JSON document: the text holds more than one document"},
        {"a: &x [*x]\n", "Not a YAML or JSON document: an alias refers to a node that contains it"},
    };
    for (const Case& c : cases) {
        // Cuts the message to the length of the expectation; anything after that goes unchecked.
        const std::string error = errorOf(c.text);
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.text;
    }
    // Quoted, the same versions are read.
    EXPECT_EQ(imported("asyncapi: \"2.0\"\n").version, "2.0");
    // Only the major version decides: 3.9.9 is accepted although the tests otherwise use 3.0.0.
    EXPECT_EQ(imported("asyncapi: '3.9.9'\n").version, "3.9.9");
    // A document with an empty channel map is complete and gives no warning.
    EXPECT_TRUE(imported("{\"asyncapi\":\"3.0.0\",\"channels\":{}}").warnings.isEmpty());
}

TEST(AsyncApiImporter, PlainScalarsFollowTheCoreSchema) {
    const Json plain = YamlReader::read(R"(
a: 2.0
b: "2.0"
c: yes
d: on
e: ~
f: 0x1F
g: 0o17
h: 1.10
i: .inf
j: -3e2
k: 99999999999999999999999
l: 1.
m: !!str 7
n: TRUE
o: 1_000
p: +12
)");
    EXPECT_EQ(plain["a"], 2.0);
    EXPECT_EQ(plain["b"], "2.0");
    // In YAML 1.1 yes and on are booleans; under the core schema they stay texts, so a title or an
    // allowed value "on" is not turned into true.
    EXPECT_EQ(plain["c"], "yes");
    EXPECT_EQ(plain["d"], "on");
    EXPECT_TRUE(plain["e"].is_null());
    // Hexadecimal 1F is 16 + 15 = 31, and octal 0o17 in the next line is 8 + 7 = 15.
    EXPECT_EQ(plain["f"], 31);
    EXPECT_EQ(plain["g"], 15);
    EXPECT_EQ(plain["h"], 1.1);
    EXPECT_TRUE(plain["i"].is_number_float());
    EXPECT_EQ(plain["j"], -300.0);
    // Twenty-three nines do not fit into 64 bits, so the value becomes a double, whose nearest
    // value is 1e23. It is neither cut off nor an error.
    EXPECT_EQ(plain["k"], 1e23);
    EXPECT_EQ(plain["l"], 1.0);
    // The !!str tag overrides the look of the scalar and keeps 7 a text.
    EXPECT_EQ(plain["m"], "7");
    EXPECT_EQ(plain["n"], true);
    // Digit groups with underscores are no numbers in the core schema.
    EXPECT_EQ(plain["o"], "1_000");
    EXPECT_EQ(plain["p"], 12);
    // Keys become their text form; a repeated key keeps its first place.
    EXPECT_EQ(YamlReader::read("1.10: a\ntrue: b\nx: 1\ny: 2\nx: 3\n").dump(), R"({"1.1":"a","true":"b","x":3,"y":2})");
}

TEST(AsyncApiImporter, ReadsTheHead) {
    struct Case {
        const char* version;
        qint64 revision;
    };
    // The revision is N in a version text of exactly the form "1.N": '1.7' gives 7, while '2.3',
    // '1.7.1' and 'v1.7' give 0. Quotes matter: '1.10' is a text and gives 10, but the bare 1.10
    // is a number that prints as 1.1 and gives 1.
    for (const Case c : {Case{"'1.7'", 7}, Case{"'2.3'", 0}, Case{"'1.7.1'", 0}, Case{"'v1.7'", 0}, Case{"1.10", 1},
                         Case{"'2.0.0'", 0}, Case{"'1.10'", 10}}) {
        const auto r = imported(std::string("asyncapi: '3.0.0'\ninfo:\n  title: Plant\n  description: D\n"
                                            "  x-ombrix-owner: ops\n  version: ") + c.version + "\n");
        EXPECT_EQ(r.documentation.revision, c.revision) << c.version;
        EXPECT_EQ(r.documentation.title, "Plant");
        EXPECT_EQ(r.documentation.description, "D");
        EXPECT_EQ(r.documentation.owner, "ops");
    }
    // The digits exceed the 64-bit maximum of about 9.2e18. The import fails here instead of going
    // on with a wrong or zero revision.
    EXPECT_EQ(errorOf("asyncapi: '3.0.0'\ninfo: {version: '1.99999999999999999999'}\n"),
              "The revision 99999999999999999999 is not a 64-bit integer");
}

TEST(AsyncApiImporter, Version3ChannelsAndTheirWarnings) {
    // Each channel breaks or stretches one rule: no address, a wildcard, several messages, a path
    // that differs only in a parameter's name, a repeated address, references out of the document,
    // an escaped reference and two chains of references.
    const Json channels = {
        {"noAddress", {{"address", nullptr}}},
        {"wild", {{"address", "a/+/b"}}},
        {"first", {{"address", "dev/{id}/temp"}, {"messages", {{"m1", {{"payload", {{"type", "number"}}}}},
                                                                {"m2", {{"payload", {{"type", "string"}}}}}}}}},
        {"second", {{"address", "dev/{name}/temp"}}},
        {"again", {{"address", "dev/{id}/temp"}}},
        {"ext", {{"address", "ext"}, {"messages", {{"m", {{"$ref", "other.yaml#/components/messages/m"}}}}}}},
        {"extPayload", {{"address", "extPayload"}, {"messages", {{"m", {{"payload", {{"$ref", "http://x/s.json"}}}}}}}}},
        {"slash", {{"address", "slash"}, {"messages", {{"m", {{"$ref", "#/components/messages/a~1b"}}}}}}},
        {"hops", {{"address", "hops"}, {"messages", {{"m", {{"$ref", "#/c/r2"}}}}}}},
        {"ten", {{"address", "ten"}, {"messages", {{"m", {{"$ref", "#/c/r3"}}}}}}},
    };
    // r1 … r11 each refer to the next; r12 is the message. From a message
    // that refers to r2, ten hops end at r11, still a reference: no message;
    // from one that refers to r3 they reach r12.
    Json refs = Json::object();
    for (int i = 1; i <= 11; ++i) refs["r" + std::to_string(i)] = {{"$ref", "#/c/r" + std::to_string(i + 1)}};
    refs["r12"] = {{"payload", {{"type", "boolean"}}}};
    // "send" and "receive" make no difference to what is checked here; the operation is found
    // through its channel reference and brings the summary and the MQTT binding.
    const Json operations = {
        {"op", {{"action", "send"}, {"channel", {{"$ref", "#/channels/first"}}}, {"summary", "From the operation"},
                {"bindings", {{"mqtt", {{"qos", 1}, {"retain", true}}}}}}},
    };
    // The message key contains a slash, which a JSON pointer has to write as ~1. The reference
    // "#/components/messages/a~1b" therefore means the key "a/b".
    const Json extra = {{"components", {{"messages", {{"a/b", {{"payload", {{"type", "integer"}}}}}}}}}, {"c", refs}};
    const auto r = imported(v3(channels, operations, extra));
    // The warnings stand in the order of the channels in the document. One about a channel without
    // an address can only name its key; the others name the address or the reference. The chain
    // that is too long gives none.
    EXPECT_EQ(r.warnings, QStringList({
                              "Channel noAddress: no address, left out",
                              "a/+/b: not a documented topic (wildcard), left out",
                              "dev/{id}/temp: 2 messages, only the first one is used",
                              "dev/{name}/temp: dev/{id}/temp matches the same topics, left out",
                              "dev/{id}/temp: another channel has the same address, left out",
                              "Reference other.yaml#/components/messages/m: only references inside the document are followed",
                              "Reference http://x/s.json: only references inside the document are followed",
                          }));
    // The nodes come sorted by path: "hops" stands before "slash" although the document has them
    // the other way round. Ten channels leave six nodes.
    EXPECT_EQ(paths(r), QStringList({"dev/{id}/temp", "ext", "extPayload", "hops", "slash", "ten"}));
    const TopicSpec& first = describedTopic(r, "dev/{id}/temp");
    EXPECT_EQ(first.payload.format, PayloadFormat::number);
    EXPECT_EQ(first.qos, MqttQos::atLeastOnce);
    // The binding's true becomes "always". The exporter writes true for the same mode, so the two
    // directions match.
    EXPECT_EQ(first.retain, RetainMode::always);
    // The channel has no title, so the operation's summary takes its place.
    EXPECT_EQ(r.documentation.nodeAt("dev/{id}/temp")->title, "From the operation");
    // A message that cannot be reached leaves the topic without any payload facts. In the next
    // case the message itself is there and only its schema is out of reach, so the format is JSON
    // with no schema.
    EXPECT_EQ(describedTopic(r, "ext").payload.format, PayloadFormat::unknown);
    EXPECT_EQ(describedTopic(r, "extPayload").payload.format, PayloadFormat::json);
    EXPECT_FALSE(describedTopic(r, "extPayload").payload.schema);
    // The schema type "integer" also reads as the number format.
    EXPECT_EQ(describedTopic(r, "slash").payload.format, PayloadFormat::number);
    EXPECT_EQ(describedTopic(r, "hops").payload.format, PayloadFormat::unknown);
    EXPECT_EQ(describedTopic(r, "ten").payload.format, PayloadFormat::boolean);
    // No operation refers to this channel, so retain stays unknown and the QoS unset, not "never"
    // or 0.
    EXPECT_EQ(describedTopic(r, "ten").retain, RetainMode::unknown);
    EXPECT_FALSE(describedTopic(r, "ten").qos);
}

TEST(AsyncApiImporter, AnOperationsReferenceWarningIsGivenForEveryChannelThatReachesIt) {
    // The operation "x" is itself a reference to another file, so its channel cannot be known. The
    // importer meets it while looking for the operations of "a" and again for "b", and each time
    // adds the same warning; they are not merged.
    const Json channels = {{"a", {{"address", "a"}}}, {"b", {{"address", "b"}}}};
    const Json operations = {{"x", {{"$ref", "file.yaml#/op"}}}, {"toB", {{"channel", {{"$ref", "#/channels/b"}}}}}};
    const auto r = imported(v3(channels, operations));
    const QString w = "Reference file.yaml#/op: only references inside the document are followed";
    EXPECT_EQ(r.warnings, QStringList({w, w}));
}

TEST(AsyncApiImporter, Version2OperationsAndMessages) {
    // In order: publish alone, both operations, a oneOf with one entry, a oneOf with three, and a
    // channel without operations.
    const Json channels = Json::parse(R"({
        "pub": {"publish": {"message": {"payload": {"type": "string"}}}},
        "both": {"publish": {"message": {"payload": {"type": "string"}}},
                 "subscribe": {"summary": "Sub", "message": {"payload": {"type": "number"}}}},
        "one": {"subscribe": {"message": {"oneOf": [{"payload": {"type": "boolean"}}]}}},
        "three": {"subscribe": {"message": {"oneOf": [{"payload": {"type": "number"}}, {"payload": {"type": "string"}},
                                                      {"payload": {"type": "string"}}]}}},
        "none": {}
    })");
    const auto r = imported(v2(channels));
    // A oneOf with a single entry is no choice, so "one" gives no warning. Only "three" and the
    // channel with both operations do.
    EXPECT_EQ(r.warnings, QStringList({"both: publish and subscribe, the subscribe operation is used",
                                       "three: several messages, only the first one is used"}));
    EXPECT_EQ(describedTopic(r, "pub").payload.format, PayloadFormat::string);
    // The number comes from subscribe; the string of the publish operation is ignored.
    EXPECT_EQ(describedTopic(r, "both").payload.format, PayloadFormat::number);
    EXPECT_EQ(r.documentation.nodeAt("both")->title, "Sub");
    EXPECT_EQ(describedTopic(r, "one").payload.format, PayloadFormat::boolean);
    EXPECT_EQ(describedTopic(r, "three").payload.format, PayloadFormat::number);
    // A channel without operations still documents a topic, with an unknown format.
    EXPECT_EQ(describedTopic(r, "none").payload.format, PayloadFormat::unknown);
}

// One message's or operation binding's facts, case by case.
TEST(AsyncApiImporter, ReadsTheFactsOfAMessage) {
    // A case gives the message and the operation's MQTT binding separately, because QoS, retain
    // and expiry are read from the operation and the rest from the message. An empty object means
    // that nothing is stated there.
    struct Case {
        const char* name;
        Json message;
        Json binding;  // the operation's MQTT binding
        std::function<void(const TopicSpec&)> check;
    };
    // Values out of range or of the wrong type, such as QoS 3, QoS "1" or indicator 2, leave the
    // field unset without a warning. They are not converted to the nearest valid value.
    const Case cases[] = {
        {"QoS 3", Json::object(), {{"qos", 3}}, [](const TopicSpec& s) { EXPECT_FALSE(s.qos); }},
        {"QoS as a text", Json::object(), {{"qos", "1"}}, [](const TopicSpec& s) { EXPECT_FALSE(s.qos); }},
        {"QoS 2", Json::object(), {{"qos", 2}}, [](const TopicSpec& s) { EXPECT_EQ(s.qos, MqttQos::exactlyOnce); }},
        {"retain as a text", Json::object(), {{"retain", "true"}},
         [](const TopicSpec& s) { EXPECT_EQ(s.retain, RetainMode::unknown); }},
        {"retain false", Json::object(), {{"retain", false}}, [](const TopicSpec& s) { EXPECT_EQ(s.retain, RetainMode::never); }},
        {"indicator 0", {{"bindings", {{"mqtt", {{"payloadFormatIndicator", 0}}}}}}, Json::object(),
         [](const TopicSpec& s) { EXPECT_EQ(s.mqtt5.utf8Payload, false); }},
        {"indicator 1", {{"bindings", {{"mqtt", {{"payloadFormatIndicator", 1}}}}}}, Json::object(),
         [](const TopicSpec& s) { EXPECT_EQ(s.mqtt5.utf8Payload, true); }},
        {"indicator 2", {{"bindings", {{"mqtt", {{"payloadFormatIndicator", 2}}}}}}, Json::object(),
         [](const TopicSpec& s) { EXPECT_FALSE(s.mqtt5.utf8Payload); }},
        {"application/json", {{"contentType", "application/json"}}, Json::object(),
         [](const TopicSpec& s) {
             EXPECT_EQ(s.payload.format, PayloadFormat::json);
             // Here the content type counts as a fact about the topic. In the case named for the
             // export's fallback it does not: the exporter adds "application/json" to a JSON
             // payload by itself, and "x-ombrix-format" tells the two apart. Reading the fallback
             // as a fact would make a re-import differ from the original.
             EXPECT_EQ(s.mqtt5.contentType, "application/json");
         }},
        {"APPLICATION/JSON", {{"contentType", "APPLICATION/JSON"}}, Json::object(),
         [](const TopicSpec& s) { EXPECT_EQ(s.payload.format, PayloadFormat::unknown); }},
        {"binding content type first", {{"contentType", "text/plain"}, {"bindings", {{"mqtt", {{"contentType", "a/json"}}}}}},
         Json::object(), [](const TopicSpec& s) { EXPECT_EQ(s.mqtt5.contentType, "a/json"); }},
        {"the export's fallback content type",
         {{"contentType", "application/json"}, {"payload", {{"type", "object"}, {"x-ombrix-format", "json"}}}},
         Json::object(), [](const TopicSpec& s) { EXPECT_FALSE(s.mqtt5.contentType); }},
        {"MQTT 5 facts",
         {{"bindings", {{"mqtt", {{"responseTopic", "r/t"}, {"correlationData", {{"type", "string"}, {"description", "id"}}},
                                  {"messageExpiryInterval", 30}}}}},
          {"x-ombrix-user-properties", {{{"key", "k"}, {"description", "d"}, {"example", "e"}}, 7}}},
         Json::object(),
         [](const TopicSpec& s) {
             EXPECT_EQ(s.mqtt5.responseTopic, "r/t");
             EXPECT_EQ(s.mqtt5.correlationData, "id");
             EXPECT_EQ(s.mqtt5.messageExpirySeconds, 30);
             // The list holds a record and a bare 7; the 7 is skipped. A failed ASSERT_* leaves
             // just this lambda, which has to return void for that.
             ASSERT_EQ(s.mqtt5.userProperties.size(), 1u);
             EXPECT_EQ(s.mqtt5.userProperties[0].example, "e");
         }},
        {"expiry in the operation binding", Json::object(), {{"messageExpiryInterval", 60}},
         [](const TopicSpec& s) { EXPECT_EQ(s.mqtt5.messageExpirySeconds, 60); }},
        {"examples",
         {{"payload", {{"type", "object"}}},
          {"examples", {{{"payload", {{"a", 1}}}, {"summary", "S"}, {"name", "N"}},
                        {{"payload", "text"}, {"name", "N"}},
                        {{"name", "no payload"}},
                        {{"payload", 2.5}}}},
          {"x-ombrix-encoding", "UTF-8"}},
         Json::object(),
         [](const TopicSpec& s) {
             // Four examples go in and three come out, since the one without a payload is skipped.
             ASSERT_EQ(s.payload.examples.size(), 3u);
             // A payload that is an object is stored as compact JSON text, while a text payload is
             // stored as it is, without added quotes.
             EXPECT_EQ(s.payload.examples[0].payload, "{\"a\":1}");
             // The summary goes before the name as the note; the name serves only where no summary
             // is given, as in the next example.
             EXPECT_EQ(s.payload.examples[0].note, "S");
             EXPECT_EQ(s.payload.examples[1].payload, "text");
             EXPECT_EQ(s.payload.examples[1].note, "N");
             EXPECT_EQ(s.payload.examples[2].payload, "2.5");
             EXPECT_EQ(s.payload.examples[2].note, "");
             EXPECT_EQ(s.payload.encoding, "UTF-8");
         }},
        {"multi-format schema", {{"payload", {{"schemaFormat", "application/schema+json;version=draft-07"},
                                              {"schema", {{"type", "boolean"}}}}}},
         Json::object(), [](const TopicSpec& s) { EXPECT_EQ(s.payload.format, PayloadFormat::boolean); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message sits in the channel and the binding in an operation that refers to it, so
        // each case passes through the full lookup of a version 3 document.
        const Json channels = {{"c", {{"address", "t"}, {"messages", {{"m", c.message}}}}}};
        const Json operations = {{"o", {{"channel", {{"$ref", "#/channels/c"}}}, {"bindings", {{"mqtt", c.binding}}}}}};
        const auto r = imported(v3(channels, operations));
        // Holds for all cases, including those with unusable values: they are dropped silently.
        EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join(u'\n').toStdString();
        c.check(describedTopic(r, "t"));
    }
}

TEST(AsyncApiImporter, ReadsTheChannelsExtensionKeys) {
    // Mixes usable entries with odd ones in the lists, to show which are converted, which are
    // skipped and which cost a warning.
    const Json channel = {
        {"address", "plant/{site}/x"},
        {"title", "X"},
        {"description", "D"},
        {"tags", {"plain", {{"name", "named"}}, {{"name", 5}}, {{"other", "y"}}, 7}},
        {"externalDocs", {{"url", "https://e.com"}, {"description", "Docs"}}},
        {"x-ombrix-links", {{{"label", "L"}, {"url", "u"}}, "skipped"}},
        {"parameters", {{"site", {{"description", "Site"}, {"examples", Json::array()}, {"enum", {"n", "s"}},
                                  {"schema", {{"pattern", "^[a-z]$"}}}}},
                        {"stranger", {{"description", "ignored"}}}}},
        {"x-ombrix-status", "deprecated"},
        {"x-ombrix-replaced-by", "plant/{site}/y"},
        {"x-ombrix-owner", "Team"},
        {"x-ombrix-retain", "mixed"},
        {"x-ombrix-interval", {{"kind", "periodic"}, {"nominalMs", 1000}}},
        {"x-ombrix-producers", {"PLC", nullptr, 3}},
        {"x-ombrix-consumers", {"SCADA"}},
        {"x-ombrix-access-notes", "notes"},
        {"x-ombrix-sensitivity", "safety"},
        {"x-ombrix-last-will", true},
        {"x-ombrix-observed", {{"messages", "many"}}},
    };
    const auto r = imported(v3({{"c", channel}}));
    // Unreadable statistics cost a warning and the "observed" part, and the rest of the channel is
    // still imported. Malformed links or intervals, by contrast, end the whole import.
    EXPECT_EQ(r.warnings, QStringList({"plant/{site}/x: the observed statistics could not be read"}));
    const DocNodePtr n = r.documentation.nodeAt("plant/{site}/x");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->title, "X");
    // A tag may be a plain text or an object with a name; the name 5 becomes the text "5". The
    // object without a name and the bare 7 are skipped.
    EXPECT_EQ(n->tags, QStringList({"plain", "named", "5"}));
    ASSERT_EQ(n->links.size(), 2u);
    // "externalDocs" comes first and the extension list after it, which undoes the export's step
    // of moving the first link out. The entry "skipped" is no link record and is left out.
    EXPECT_EQ(n->links[0], (DocLink{"Docs", "https://e.com"}));
    EXPECT_EQ(n->links[1], (DocLink{"L", "u"}));
    // "stranger" does not occur in the address, so its description is dropped.
    ASSERT_EQ(n->parameters.size(), 1u);
    EXPECT_EQ(n->parameters[0].description, "Site");
    // With no "x-ombrix-pattern" the pattern is taken from the parameter's schema. The list of
    // examples is empty, so the enum values fill in for it on the next line.
    EXPECT_EQ(n->parameters[0].pattern, "^[a-z]$");
    EXPECT_EQ(n->parameters[0].examples, QStringList({"n", "s"}));
    EXPECT_EQ(n->status, DocStatus::deprecated);
    EXPECT_EQ(n->replacedBy, "plant/{site}/y");
    EXPECT_EQ(n->owner, "Team");
    EXPECT_FALSE(n->observed);
    const TopicSpec& s = *n->topic;
    EXPECT_EQ(s.retain, RetainMode::mixed);
    EXPECT_EQ(s.interval.kind, IntervalKind::periodic);
    EXPECT_EQ(s.interval.nominalMs, 1000);
    // A null is dropped and the number 3 becomes a text.
    EXPECT_EQ(s.producers, QStringList({"PLC", "3"}));
    EXPECT_EQ(s.consumers, QStringList({"SCADA"}));
    EXPECT_EQ(s.accessNotes, "notes");
    EXPECT_EQ(s.sensitivity, Sensitivity::safety);
    EXPECT_TRUE(s.lastWill);
    // A retain name the program does not know reads as unknown.
    const auto unknownRetain = imported(v3({{"c", {{"address", "t"}, {"x-ombrix-retain", "sometimes"}}}}));
    EXPECT_EQ(describedTopic(unknownRetain, "t").retain, RetainMode::unknown);
}

TEST(AsyncApiImporter, BadRecordsFailWithTheirPlace) {
    // A record of the wrong type stops the import with an error that names the topic and the key.
    // The part in brackets comes from the JSON library, so the expected text is taken from the
    // same failing DocLink::fromJson call instead of being spelled out.
    EXPECT_EQ(errorOf(v3({{"c", {{"address", "a/b"}, {"x-ombrix-links", {{{"label", "L"}, {"url", 5}}}}}}})),
              "a/b: x-ombrix-links has a value of the wrong type (" +
                  [] {
                      try {
                          DocLink::fromJson(Json{{"url", 5}});
                      } catch (const TypeError& e) {
                          return e.message().toStdString();
                      }
                      return std::string();
                  }() + ")");
    const std::string interval = errorOf(v3({{"c", {{"address", "a/b"}, {"x-ombrix-interval", {{"kind", "often"}}}}}}));
    // 56 is the length of the expected text and has to change with it. The text ends in the first
    // letter of the rejected value "often", and the parser's further wording is left open. The two
    // checks below work the same way with 59 and 40.
    EXPECT_EQ(interval.substr(0, 56), "a/b: x-ombrix-interval has a value that is not valid (`o");
    const std::string property =
        errorOf(v3({{"c", {{"address", "a"}, {"messages", {{"m", {{"x-ombrix-user-properties", {{{"key", 1}}}}}}}}}}}));
    EXPECT_EQ(property.substr(0, 59), "a: x-ombrix-user-properties has a value of the wrong type (");
    const std::string nsLink = errorOf(v3(Json::object(), Json::object(),
                                          {{"x-ombrix-namespaces", {{{"path", "n"}, {"links", {{{"url", true}}}}}}}}));
    EXPECT_EQ(nsLink.substr(0, 40), "n: links has a value of the wrong type (");
}

TEST(AsyncApiImporter, ReadsNamespaces) {
    // Two good namespaces are followed by one without a path, one with a wildcard, one on a
    // topic's path, a repeated one and an entry that is no map.
    const Json namespaces = {
        {{"path", "plant"}, {"title", "Plant"}, {"status", "stable"}, {"tags", {"a"}},
         {"links", {{{"label", "L"}, {"url", "u"}}}}, {"replaced-by", "site"}, {"owner", "o"}},
        {{"path", "plant/{site}"}, {"parameters", {{"site", {{"x-ombrix-pattern", "^s$"}, {"examples", {"s"}}}}}}},
        {{"title", "no path"}},
        {{"path", "a/#"}},
        {{"path", "t"}},  // a topic's path
        {{"path", "plant"}},
        "not a map",
    };
    const auto r = imported(v3({{"c", {{"address", "t"}}}}, Json::object(), {{"x-ombrix-namespaces", namespaces}}));
    // "?" stands in where there is no path to name. The first "plant" is kept and the later one
    // refused, and a topic goes before a namespace with the same path. None of this stops the
    // import.
    EXPECT_EQ(r.warnings, QStringList({"Namespace ?: left out", "Namespace a/#: left out", "Namespace t: left out",
                                       "Namespace plant: left out", "Namespace ?: left out"}));
    // Topics and namespaces end up in one list sorted by path.
    EXPECT_EQ(paths(r), QStringList({"plant", "plant/{site}", "t"}));
    const DocNodePtr plant = r.documentation.nodeAt("plant");
    EXPECT_FALSE(plant->topic);
    EXPECT_EQ(plant->status, DocStatus::stable);
    // In a namespace this key is plain "replaced-by"; in a channel it carries the "x-ombrix-"
    // prefix.
    EXPECT_EQ(plant->replacedBy, "site");
    EXPECT_EQ(plant->owner, "o");
    EXPECT_EQ(plant->links, (std::vector<DocLink>{{"L", "u"}}));
    const DocNodePtr site = r.documentation.nodeAt("plant/{site}");
    ASSERT_EQ(site->parameters.size(), 1u);
    EXPECT_EQ(site->parameters[0].pattern, "^s$");
    EXPECT_EQ(site->parameters[0].examples, QStringList({"s"}));
}

// ---------------------------------------------------------------- hostile

// Runs the import of `text` in a child process whose data is limited to
// 200 MiB; gives "format error" when it ended with the YAML error, else
// what happened.
std::string importInChild(const std::string& text) {
    // The child starts with a copy of the parent's memory, so the text needs no passing on. The
    // result travels back as the exit code.
    const pid_t child = fork();
    if (child == 0) {
        // 200u << 20 is 209,715,200 bytes. On Linux the data inherited from the parent counts too,
        // so with a text of 100 MiB less than one further copy of it fits.
        rlimit limit{200u << 20, 200u << 20};
        setrlimit(RLIMIT_DATA, &limit);
        int code = 3;
        try {
            AsyncApiImporter::read(text);
            code = 2;
        } catch (const FormatException& e) {
            // Exit code 0 is kept for the one wanted outcome, an error with the YAML prefix. Any
            // other FormatException gives 4, and a text that was read gives 2.
            code = e.message().startsWith(QLatin1String("Not a YAML or JSON document: ")) ? 0 : 4;
        } catch (const std::bad_alloc&) {
            code = 5;
        } catch (...) {
            code = 6;
        }
        // _exit skips the exit handlers, static destructors and stdio flushing; a normal exit
        // would run the parent's test framework cleanup a second time and could print buffered
        // output twice.
        _exit(code);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    // With WNOHANG waitpid returns 0 while the child is still running, so the loop can watch the
    // deadline. A blocking wait would hang along with the child.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Collects the killed child, which would otherwise stay behind as a zombie process.
            waitpid(child, &status, 0);
            return "hang";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A stack overflow in a recursive parser would show up here, usually as signal 11. WEXITSTATUS
    // has no meaning for a child ended by a signal, so this has to be asked first.
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    switch (WEXITSTATUS(status)) {
    case 0: return "format error";
    case 2: return "read";
    case 4: return "another format error";
    case 5: return "out of memory";
    default: return "exit " + std::to_string(WEXITSTATUS(status));
    }
}

TEST(AsyncApiImporter, HostileTextsEndInAFormatError) {
    // Ten levels of ten aliases each: 10^10 values when expanded.
    std::string bomb = "asyncapi: '3.0.0'\na0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    for (int i = 1; i <= 10; ++i) {
        // Level 1 lists *a0 ten times, level 2 lists *a1 ten times and so on. The text grows by
        // one short line per level while its expansion grows tenfold.
        const std::string p = "*a" + std::to_string(i - 1);
        bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + p;
        for (int k = 1; k < 10; ++k) bomb += ", " + p;
        bomb += "]\n";
    }
    // The brackets are never closed. The depth has to be refused while reading, before a recursive
    // descent uses up the stack.
    const std::string deep = "asyncapi: '3.0.0'\nx: " + std::string(100'000, '[');
    std::string huge = "asyncapi: '3.0.0'\nx: '";
    // Fills the open quoted text with x up to 104,857,600 bytes, above the limit of 16,777,216
    // that the message below names.
    huge.resize(100u << 20, 'x');
    // Holds pointers because the elements of a braced list are copied, which would double the 100
    // MiB text and eat into the child's memory limit.
    for (const auto& [name, text] : {std::pair<const char*, const std::string*>("alias bomb", &bomb), std::pair<const char*, const std::string*>("deep", &deep), std::pair<const char*, const std::string*>("100 MiB", &huge)}) {
        EXPECT_EQ(importInChild(*text), "format error") << name;
    }
    // Read in this process only after the child runs above. The three messages show that each text
    // is stopped by its own limit: values, depth and size.
    EXPECT_EQ(errorOf(bomb), "Not a YAML or JSON document: the aliases make more than 1000000 values");
    EXPECT_EQ(errorOf(deep), "Not a YAML or JSON document: the text nests deeper than 256 levels");
    EXPECT_EQ(errorOf(huge), "Not a YAML or JSON document: the text is larger than 16777216 bytes");
    // At the depth limit the text is read.
    const std::string atLimit = "asyncapi: '3.0.0'\nx: " + std::string(255, '[') + std::string(255, ']') + "\n";
    // 255 brackets inside the top-level map make 256 levels, exactly the limit, so the limit
    // itself is still allowed.
    EXPECT_EQ(errorOf(atLimit), "no error");
}

// An alias of a long text is one value but copies the whole text: what the
// aliases (and the anchors) copy is counted in bytes as well.
TEST(AsyncApiImporter, AliasesAreBudgetedInBytes) {
    const std::string scalar(500'000, 'x');
    // The long text is written once, and each alias adds just seven bytes. Even 20,000 aliases
    // stay far below the size limit, so only the count of copied bytes can refuse them.
    const auto aliases = [&](int count) {
        std::string text = "asyncapi: '3.0.0'\ns: &s '" + scalar + "'\nx:\n";
        for (int i = 0; i < count; ++i) text += "  - *s\n";
        return text;
    };
    // The anchor of each level keeps a copy of everything below it.
    std::string nested = "asyncapi: '3.0.0'\nx: ";
    // No alias is used here at all. The 200 anchors each hold the 500,000 bytes inside them,
    // 100,000,000 in total, which is over the budget of 67,108,864.
    for (int i = 0; i < 200; ++i) nested += "&n" + std::to_string(i) + " [";
    nested += "'" + scalar + "'" + std::string(200, ']') + "\n";
    struct Case {
        const char* name;
        std::string text;
    };
    // 2,000 aliases of 500,000 bytes come to 1,000,000,000, yet they are only 2,000 values: the
    // limit on values would let them pass.
    const Case refused[] = {{"2,000 aliases", aliases(2'000)}, {"20,000 aliases", aliases(20'000)}, {"nested anchors", nested}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(importInChild(c.text), "format error");
        EXPECT_EQ(errorOf(c.text), "Not a YAML or JSON document: the aliases copy more than 67108864 bytes");
    }
    // Within the budget the aliases are copied where they stand.
    const ImportedDocumentation fine = imported(aliases(100));
    // 100 copies are 50,000,000 bytes, below the budget even with the anchor's own copy added.
    EXPECT_EQ(fine.version, "3.0.0");
    const Json value = YamlReader::read(aliases(100));
    ASSERT_EQ(value["x"].size(), 100u);
    EXPECT_EQ(value["x"][99].get<std::string>(), scalar);
    // The budget is the caller's to set.
    YamlReader::Limits small;
    // Two aliases copy exactly 1,000,000 bytes, which is not more than the budget; the anchor's
    // own copy is what takes the sum over it.
    small.maxCopiedBytes = 1'000'000;
    try {
        YamlReader::read(aliases(2), small);
        ADD_FAILURE() << "read beyond the budget";
    } catch (const FormatException& e) {
        // YamlReader's message has no "Not a YAML or JSON document: " in front; the importer adds
        // that.
        EXPECT_EQ(e.message(), "the aliases copy more than 1000000 bytes");
    }
}

// A JSON text is read by the JSON parser: keys over YAML's 1,024 characters
// (long topics, long property names) are read; a text in YAML's flow style
// still goes to the YAML reader.
TEST(AsyncApiImporter, JsonIsReadAsJson) {
    // Together with "plant/" the topic has 2,006 characters. It serves as a channel key as well as
    // an address, so a YAML reader would meet it as an overlong key.
    const std::string topic = "plant/" + std::string(2'000, 't');
    const std::string property = std::string(1'500, 'p');
    const Json payload = {{"type", "object"}, {"properties", {{property, {{"type", "number"}}}}}};
    const Json channel = {{"address", topic}, {"messages", {{"m", {{"payload", payload}}}}}};
    const std::string three = v3({{topic, channel}});
    const std::string two = v2({{topic, {{"subscribe", {{"message", {{"payload", payload}}}}}}}});
    // The last text starts with a UTF-8 byte order mark, a space and a line break. The choice of
    // the JSON parser must not depend on the brace being the very first byte.
    for (const std::string& text : {three, two, "\xEF\xBB\xBF \n" + three}) {
        const ImportedDocumentation result = imported(text);
        ASSERT_EQ(paths(result), QStringList{QString::fromStdString(topic)});
        const TopicSpec& described = describedTopic(result, QString::fromStdString(topic));
        ASSERT_TRUE(described.payload.schema);
        EXPECT_TRUE(described.payload.schema->properties.contains(QString::fromStdString(property)));
    }
    EXPECT_EQ(imported("{asyncapi: '3.0.0', channels: {a: {address: a/b}}}").version, "3.0.0");
    // A cut-off JSON text fails in the JSON parser and is then tried as YAML, so the reported
    // error is the one from yaml-cpp. rfind with position 0 tests for a prefix.
    EXPECT_EQ(errorOf("{\"asyncapi\": ").rfind("Not a YAML or JSON document: yaml-cpp", 0), 0u) << errorOf("{\"asyncapi\": ");
}

// ------------------------------------------------------------ round trip

// The rich documentation less what the export changes on purpose: topics
// that keep their captured examples to themselves, repeated tags, links
// without an address, parameters the path does not name or lacks, JSON
// examples in other than compact form and allowed values of a boolean
// field other than true and false.
TopicDocumentation exportable() {
    TopicDocumentation doc = TopicDocumentation::fromJson(doc_fixtures::richDocumentation());
    // The nodes are reached through pointers, so the loop changes the documentation itself
    // although the loop variable is const.
    for (const DocNodePtr& n : doc.nodes) {
        n->tags.removeDuplicates();
        std::erase_if(n->links, [](const DocLink& l) { return l.url.isEmpty(); });
        // Brings the parameters in line with the path, as both export and import go by the names
        // in the path.
        DocumentationService::syncParameters(*n);
        if (!n->topic) continue;
        // A personal or confidential topic would export neither its captured examples nor its last
        // payload, and would then come back different.
        n->topic->sensitivity = Sensitivity::none;
        for (DocExample& e : n->topic->payload.examples) {
            if (n->topic->payload.format != PayloadFormat::json) continue;
            try {
                // The importer stores JSON examples in compact form, so the original has to have
                // it too: {"a": [1, 2.5]} becomes {"a":[1,2.5]}. A text that is no JSON is
                // exported as text and comes back unchanged, hence the empty handler.
                e.payload = QString::fromStdString(Json::parse(e.payload.toStdString()).dump());
            } catch (const Json::parse_error&) {
            }
        }
        if (auto& schema = n->topic->payload.schema) {
            if (SchemaNode* flag = schema->properties.find("flag")) flag->enumValues = {"true"};
        }
    }
    return doc;
}

// Both forms are written from the same kind of tree, and `yaml` only picks the writer. No broker
// settings are passed, since the importer's result is compared by its topics and head.
std::string exportedText(const TopicDocumentation& doc, bool yaml) {
    DocExportOptions o;
    o.examples = true;
    o.observed = true;
    const Json tree = AsyncApiExporter::build(doc, DocExport::nodesInScope(doc, o.scope), o, nullptr);
    return yaml ? YamlWriter::write(tree) : DocExport::jsonText(tree);
}

TEST(AsyncApiImporter, AnExportComesBackTheSame) {
    const TopicDocumentation doc = exportable();
    for (const bool yaml : {true, false}) {
        SCOPED_TRACE(yaml ? "YAML" : "JSON");
        const auto r = imported(exportedText(doc, yaml));
        EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join(u'\n').toStdString();
        EXPECT_EQ(r.version, "3.0.0");
        EXPECT_EQ(r.documentation.title, doc.title);
        EXPECT_EQ(r.documentation.description, doc.description);
        EXPECT_EQ(r.documentation.owner, doc.owner);
        EXPECT_EQ(r.documentation.revision, doc.revision);
        // Uses the program's own merge logic as the comparison: what an import would call "same"
        // needs no change to the existing documentation.
        const ImportPlan plan = ImportPlan::of(doc, r.documentation);
        // Checked before the loop, which would pass without complaint if topics were missing from
        // the plan.
        ASSERT_EQ(plan.items.size(), doc.nodes.size());
        for (const ImportItem& item : plan.items) {
            EXPECT_EQ(item.state, ImportState::same)
                << item.imported->toJson().dump() << "\n" << item.existing->toJson().dump();
        }
        // Against an empty documentation the same nodes must all count as new, so that "same"
        // above is not simply the answer to everything.
        const ImportPlan into = ImportPlan::of(TopicDocumentation(), r.documentation);
        EXPECT_EQ(into.countOf(ImportState::added), int(doc.nodes.size()));
        // The observed facts came back too.
        EXPECT_EQ(r.documentation.nodeAt("plant/{site}/line/{lineNo}")->observed,
                  doc.nodeAt("plant/{site}/line/{lineNo}")->observed);
    }
}

// ---------------------------------------------------------- AsyncAPI 2.6

QString schemaOf(const char* version) {
    // As with the exporter's schema, an empty variable counts as unset and the cache folder is
    // used.
    const QByteArray dir = qgetenv("OMBRIX_NPM_DIR");
    const QString base = dir.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache/ombrix/npm") : QString::fromUtf8(dir);
    return base + QStringLiteral("/node_modules/@asyncapi/specs/schemas/%1-without-$id.json").arg(QLatin1String(version));
}

// The fixtures lie in a folder beside the check script, so the path is derived from the script's
// and does not depend on the working directory.
QString fixturePath(const char* name) {
    return QFileInfo(QStringLiteral(ASYNCAPI_CHECK_SCRIPT)).dir().filePath(QStringLiteral("fixtures/") + QLatin1String(name));
}

// A file that cannot be opened records a failure and gives an empty text, which the importer then
// refuses.
std::string fileText(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

TEST(AsyncApiImporter, ReadsHandWrittenAsyncApi26) {
    ASSERT_TRUE(QFile::exists(schemaOf("2.6.0"))) << "run scripts/install-deps";
    // The YAML and the JSON fixture describe the same document, so one set of expectations serves
    // both.
    for (const char* name : {"lights-2.6.yaml", "lights-2.6.json"}) {
        SCOPED_TRACE(name);
        QProcess python;
        python.setProcessChannelMode(QProcess::MergedChannels);
        python.start(QStringLiteral("python3"), {QStringLiteral(ASYNCAPI_CHECK_SCRIPT), schemaOf("2.6.0"), fixturePath(name)});
        ASSERT_TRUE(python.waitForFinished(120000));
        // The fixture is first checked against the published schema. A failure further down then
        // points to the importer and not to a faulty fixture.
        ASSERT_EQ(python.readAll().toStdString(), "ok\n");

        const auto r = imported(fileText(fixturePath(name)));
        EXPECT_EQ(r.version, "2.6.0");
        EXPECT_EQ(r.documentation.title, "Street lights");
        EXPECT_EQ(r.documentation.revision, 4);
        // One channel gives both warnings: the subscribe operation is chosen first, and then the
        // first of its messages.
        EXPECT_EQ(r.warnings, QStringList({"city/{district}/lamp/{lampId}/command: publish and subscribe, the subscribe "
                                           "operation is used",
                                           "city/{district}/lamp/{lampId}/command: several messages, only the first one "
                                           "is used"}));
        EXPECT_EQ(paths(r), QStringList({"city/{district}/lamp/{lampId}/command", "city/{district}/lamp/{lampId}/level",
                                         "city/{district}/weather"}));
        const DocNodePtr level = r.documentation.nodeAt("city/{district}/lamp/{lampId}/level");
        EXPECT_EQ(level->title, "Lamp level");
        EXPECT_EQ(level->description, "The light level a lamp reports.");
        // AsyncAPI 2 keeps tags on operations, which are not read.
        EXPECT_TRUE(level->tags.isEmpty());
        EXPECT_TRUE(level->links.empty());
        // The parameters follow the order of the names in the path, district before lampId.
        ASSERT_EQ(level->parameters.size(), 2u);
        EXPECT_EQ(level->parameters[0].name, "district");
        EXPECT_EQ(level->parameters[0].description, "The city district");
        EXPECT_TRUE(level->parameters[0].examples.isEmpty());
        EXPECT_EQ(level->parameters[1].description, "The lamp's number");
        EXPECT_EQ(level->parameters[1].pattern, "^[0-9]+$");
        const TopicSpec& s = *level->topic;
        EXPECT_EQ(s.qos, MqttQos::atLeastOnce);
        EXPECT_EQ(s.retain, RetainMode::always);
        EXPECT_EQ(s.payload.format, PayloadFormat::json);
        ASSERT_TRUE(s.payload.schema);
        // The properties keep their order from the schema, which decides how they are listed.
        EXPECT_EQ(s.payload.schema->properties.keys(), (std::vector<QString>{"lumens", "sentAt"}));
        EXPECT_EQ(s.payload.schema->properties.find("lumens")->type, SchemaType::integer);
        EXPECT_EQ(s.payload.schema->properties.find("lumens")->maximum, 10000);
        EXPECT_EQ(s.payload.schema->properties.find("sentAt")->format, "date-time");
        EXPECT_EQ(s.mqtt5.contentType, "application/json");
        ASSERT_EQ(s.payload.examples.size(), 1u);
        // The example is an object in the fixture and arrives as compact JSON text, the same form
        // that exportable() prepares for the round trip.
        EXPECT_EQ(s.payload.examples[0].payload, "{\"lumens\":300,\"sentAt\":\"2026-12-01T10:00:00Z\"}");
        EXPECT_EQ(s.payload.examples[0].note, "Dimmed");
        const TopicSpec& command = *r.documentation.nodeAt("city/{district}/lamp/{lampId}/command")->topic;
        EXPECT_EQ(command.payload.format, PayloadFormat::string);
        // The values are the texts "on" and "off". A reader with YAML 1.1 rules would make
        // booleans of them if they stood unquoted.
        EXPECT_EQ(command.payload.allowedValues, QStringList({"on", "off"}));
        EXPECT_EQ(command.qos, MqttQos::exactlyOnce);
        const TopicSpec& weather = *r.documentation.nodeAt("city/{district}/weather")->topic;
        EXPECT_EQ(weather.payload.format, PayloadFormat::number);
        EXPECT_EQ(weather.payload.min, -50);
        EXPECT_EQ(weather.payload.max, 60);
        EXPECT_EQ(weather.mqtt5.contentType, "text/plain");
    }
}

}  // namespace asyncapi_importer_test
