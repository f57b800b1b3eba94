/*
 * Checks the AsyncAPI 3.0 tree that AsyncApiExporter builds from a topic documentation, and the
 * YAML and JSON texts written from that tree. Small helpers put a documentation together as JSON;
 * exported() parses it, picks the nodes in scope and returns the tree, which the tests compare
 * mostly as dumped text. Two tests go on to the writers: one has a Python script check both texts
 * against the AsyncAPI schema and reads the YAML back, the other pins the size and hash of a
 * larger export. The schema test needs python3 and an installed schema file.
 */
#include "app/documentation/export/asyncapi_exporter.h"

#include "app/documentation/export/doc_export.h"
#include "app/documentation/export/yaml_writer.h"
#include "app/mqtt/mqtt_settings.h"
#include "doc_fixtures.h"
#include "qt_print.h"
#include "yaml_read_back.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace asyncapi_exporter_test {

using Json = ordered_json;
using doc_fixtures::benchNode;
using doc_fixtures::richDocumentation;

// The scope is left as DocExportOptions sets it, and exported() hands that same scope to
// nodesInScope. The three flags are positional, so options(true, false) switches off the observed
// facts, not the examples.
DocExportOptions options(bool examples = true, bool observed = true, bool broker = true) {
    DocExportOptions o;
    o.format = DocExportFormat::asyncapiYaml;
    o.examples = examples;
    o.observed = observed;
    o.broker = broker;
    return o;
}

// Goes through TopicDocumentation::fromJson, so a test also sees the defaults that parsing fills
// in for keys its JSON leaves out. Without settings there is no broker to describe, whatever the
// options say.
Json exported(const Json& documentation, const DocExportOptions& o = options(), const MqttSettings* settings = nullptr) {
    const TopicDocumentation doc = TopicDocumentation::fromJson(documentation);
    return AsyncApiExporter::build(doc, DocExport::nodesInScope(doc, o.scope), o, settings);
}

// The keys of `extra` go on the node, beside "topic", not into it: tags, links and observed facts
// belong there, while QoS, retain and payload belong in `described`. They are assigned last, so an
// extra "path" or "topic" would replace the one given.
Json topic(const std::string& path, const Json& described, const Json& extra = Json::object()) {
    Json node = {{"path", path}, {"topic", described}};
    for (const auto& [k, v] : extra.items()) node[k] = v;
    return node;
}

// Appends one by one because a braced list of JSON values can turn into an object when its
// elements look like key and value pairs.
Json docOf(std::initializer_list<Json> nodes) {
    Json list = Json::array();
    for (const Json& n : nodes) list.push_back(n);
    return Json{{"nodes", list}};
}

// Gives only five of the observed fields; the export writes the others too, which is why a test
// below counts 27 keys. The last payload is the part that must disappear for a personal topic.
const Json kObserved = {{"from", "2026-12-01T10:00:00.000Z"},
                        {"to", "2026-12-01T11:00:00.000Z"},
                        {"messages", 12},
                        {"lastPayload", "{\"user\":\"alice\"}"},
                        {"lastTopic", "home/alice"}};

// Each value that must not be exported contains the word SENTINEL, while the host, port, TLS flag
// and protocol version, which may be exported, do not. A single text search can then prove that
// nothing leaked. A new secret or path added here needs the same word, or the search will miss it.
MqttSettings sentinelSettings() {
    MqttSettings s(QStringLiteral("broker.example"), QStringLiteral("client-SENTINEL-ID"), 8883,
                   QStringLiteral("user-SENTINEL"), QStringLiteral("password-SENTINEL"));
    s.useSsl = true;
    s.protocolVersion = MqttProtocolVersion::v5;
    s.caCertificatePath = QStringLiteral("/certs/ca-SENTINEL.pem");
    s.clientCertificatePath = QStringLiteral("/certs/client-SENTINEL.pem");
    s.clientKeyPath = QStringLiteral("/certs/key-SENTINEL.pem");
    s.clientKeyPassword = QStringLiteral("keypass-SENTINEL");
    return s;
}

// ordered_json keeps its keys in insertion order, so comparing this list checks the order in which
// the exporter writes them as well as their presence.
std::vector<std::string> keysOf(const Json& map) {
    std::vector<std::string> out;
    for (const auto& [k, v] : map.items()) out.push_back(k);
    return out;
}

TEST(AsyncApiExporter, WritesTheDocumentFrame) {
    // Revision 7 becomes version "1.7", and a missing title gets a default. The dumps are compared
    // instead of the values because nlohmann/json holds 1 and 1.0 to be equal, though they print
    // differently.
    const Json empty = exported(Json{{"revision", 7}});
    EXPECT_EQ(empty.dump(), Json({{"asyncapi", "3.0.0"},
                                  {"info", {{"title", "MQTT topics"}, {"version", "1.7"}}},
                                  {"channels", Json::object()},
                                  {"operations", Json::object()},
                                  {"components", {{"messages", Json::object()}}}})
                                .dump());
    // The one node has no "topic", so it is listed as a namespace and makes no channel. With no
    // revision given the version ends in 0, and the status "draft" comes from the defaults.
    const Json namespaces = exported(Json{{"title", "Plant"},
                                          {"description", "All topics"},
                                          {"owner", "ops"},
                                          {"nodes", {{{"path", "plant"}, {"title", "Plant"}, {"tags", {"a"}}}}}});
    EXPECT_EQ(keysOf(namespaces), (std::vector<std::string>{"asyncapi", "info", "channels", "operations", "components",
                                                            "x-ombrix-namespaces"}));
    EXPECT_EQ(namespaces["info"].dump(),
              Json({{"title", "Plant"}, {"version", "1.0"}, {"description", "All topics"}, {"x-ombrix-owner", "ops"}})
                  .dump());
    EXPECT_EQ(namespaces["x-ombrix-namespaces"].dump(),
              Json::array({{{"path", "plant"}, {"title", "Plant"}, {"status", "draft"}, {"tags", {"a"}}}}).dump());

    // Servers only with the option and settings; nothing but the three facts.
    const MqttSettings settings = sentinelSettings();
    // Both conditions are tried alone: settings without the option, then the option without
    // settings. Either way the "servers" key is missing altogether, not empty.
    EXPECT_FALSE(exported(docOf({}), options(true, true, false), &settings).contains("servers"));
    EXPECT_FALSE(exported(docOf({}), options(), nullptr).contains("servers"));
    EXPECT_EQ(exported(docOf({}), options(), &settings)["servers"].dump(),
              Json({{"broker", {{"host", "broker.example:8883"}, {"protocol", "mqtts"}, {"protocolVersion", "5"}}}}).dump());
}

TEST(AsyncApiExporter, WritesBindingsByTheirFacts) {
    // An absent binding is written as a JSON null, whose dump is the text "null"; the loop below
    // uses the same text when the exported entry has no "bindings".
    struct Case {
        const char* name;
        Json described;
        Json operationBindings;  // null: none
        Json messageBindings;
    };
    // The MQTT binding's retain is a boolean, so "mixed" and "unknown" have no form in it and are
    // left out. Expiry goes to the operation's binding, the other MQTT 5 facts to the message's.
    // An expiry of 0 is still written, so zero must not be taken for absent.
    const Case cases[] = {
        {"QoS 1, retain mixed", {{"qos", "atLeastOnce"}, {"retain", "mixed"}},
         {{"mqtt", {{"qos", 1}, {"bindingVersion", "0.2.0"}}}}, nullptr},
        {"no QoS, retain unknown", Json::object(), nullptr, nullptr},
        {"no QoS, retain mixed", {{"retain", "mixed"}}, nullptr, nullptr},
        {"retain always", {{"qos", "exactlyOnce"}, {"retain", "always"}},
         {{"mqtt", {{"qos", 2}, {"retain", true}, {"bindingVersion", "0.2.0"}}}}, nullptr},
        {"retain never", {{"retain", "never"}}, {{"mqtt", {{"retain", false}, {"bindingVersion", "0.2.0"}}}}, nullptr},
        {"not UTF-8 only", {{"mqtt5", {{"utf8Payload", false}}}}, nullptr,
         {{"mqtt", {{"payloadFormatIndicator", 0}, {"bindingVersion", "0.2.0"}}}}},
        {"all MQTT 5 facts",
         {{"qos", "atMostOnce"},
          {"mqtt5",
           {{"contentType", "text/plain"},
            {"utf8Payload", true},
            {"messageExpirySeconds", 60},
            {"responseTopic", "r/x"},
            {"correlationData", "request id"}}}},
         {{"mqtt", {{"qos", 0}, {"messageExpiryInterval", 60}, {"bindingVersion", "0.2.0"}}}},
         {{"mqtt",
           {{"payloadFormatIndicator", 1},
            {"contentType", "text/plain"},
            {"responseTopic", "r/x"},
            {"correlationData", {{"type", "string"}, {"description", "request id"}}},
            {"bindingVersion", "0.2.0"}}}}},
        {"expiry only", {{"mqtt5", {{"messageExpirySeconds", 0}}}},
         {{"mqtt", {{"messageExpiryInterval", 0}, {"bindingVersion", "0.2.0"}}}}, nullptr},
    };
    for (const Case& c : cases) {
        const Json doc = exported(docOf({topic("a/b", c.described)}));
        // The tree is const here, and nlohmann/json leaves operator[] with a missing key undefined
        // on a const object. That is why contains() is asked before "bindings" is read.
        const Json& op = doc["operations"]["a_b"];
        const Json& msg = doc["components"]["messages"]["a_b"];
        EXPECT_EQ(op.contains("bindings") ? op["bindings"].dump() : "null", c.operationBindings.dump()) << c.name;
        EXPECT_EQ(msg.contains("bindings") ? msg["bindings"].dump() : "null", c.messageBindings.dump()) << c.name;
    }
}

TEST(AsyncApiExporter, WritesMessagesByTheirPayloads) {
    struct Case {
        const char* name;
        Json described;
        Json contentType;  // null: none
        Json payload;      // null: none
    };
    // A JSON payload gets "application/json" unless the topic states its own content type. A
    // number gets none, and an unknown format writes neither key. "x-ombrix-format" keeps the
    // program's own format name next to the schema.
    const Case cases[] = {
        {"json without schema", {{"payload", {{"format", "json"}}}}, "application/json", {{"x-ombrix-format", "json"}}},
        {"unknown", {{"payload", {{"format", "unknown"}}}}, nullptr, nullptr},
        {"content type wins", {{"payload", {{"format", "json"}}}, {"mqtt5", {{"contentType", "application/vnd.x+json"}}}},
         "application/vnd.x+json", {{"x-ombrix-format", "json"}}},
        {"number", {{"payload", {{"format", "number"}, {"unit", "°C"}}}}, nullptr,
         {{"type", "number"}, {"x-unit", "°C"}, {"x-ombrix-format", "number"}}},
    };
    for (const Case& c : cases) {
        // Copied on purpose: operator[] returns a reference into the temporary tree, which is gone
        // at the end of this statement.
        const Json msg = exported(docOf({topic("t", c.described)}))["components"]["messages"]["t"];
        EXPECT_EQ(msg.contains("contentType") ? msg["contentType"].dump() : "null", c.contentType.dump()) << c.name;
        EXPECT_EQ(msg.contains("payload") ? msg["payload"].dump() : "null", c.payload.dump()) << c.name;
    }
}

TEST(AsyncApiExporter, WritesExamplesOnlyWhenAsked) {
    // Four kinds of payload: empty, valid JSON, text that is no JSON, and one with a topic and a
    // capture time, which marks it as captured from traffic instead of typed in.
    const Json examples = {{{"payload", ""}, {"note", "empty"}},
                           {{"payload", "{\"a\": [1, 2.5]}"}, {"note", "valid"}},
                           {{"payload", "{not json"}},
                           {{"payload", "{\"captured\": 1}"}, {"topic", "t"}, {"capturedAt", "2026-12-01T10:00:00.000Z"}}};
    // The deduced return type is a Json value, not a reference, so the message outlives the
    // temporary tree it is taken from.
    const auto messageOf = [&](const std::string& format, const std::string& sensitivity, bool withExamples) {
        const Json described = {{"payload", {{"format", format}, {"examples", examples}}}, {"sensitivity", sensitivity}};
        return exported(docOf({topic("t", described)}), options(withExamples))["components"]["messages"]["t"];
    };
    // The empty payload is dropped, parsable texts become JSON values and the broken one stays a
    // text. A note turns into "summary"; examples without a note get none.
    EXPECT_EQ(messageOf("json", "none", true)["examples"].dump(),
              Json::array({{{"payload", {{"a", {1, 2.5}}}}, {"summary", "valid"}},
                           {{"payload", "{not json"}},
                           {{"payload", {{"captured", 1}}}}})
                  .dump());
    // With the format "string" a payload that happens to be JSON stays a text. The sensitivity
    // "safety" does not hold back the captured example.
    EXPECT_EQ(messageOf("string", "safety", true)["examples"].dump(),
              Json::array({{{"payload", "{\"a\": [1, 2.5]}"}, {"summary", "valid"}},
                           {{"payload", "{not json"}},
                           {{"payload", "{\"captured\": 1}"}}})
                  .dump());
    // Captured payloads of personal and confidential topics stay out; typed ones stay.
    for (const char* sensitivity : {"personal", "confidential"}) {
        // The result is the first one of this test less its last entry, the captured payload.
        EXPECT_EQ(messageOf("json", sensitivity, true)["examples"].dump(),
                  Json::array({{{"payload", {{"a", {1, 2.5}}}}, {"summary", "valid"}}, {{"payload", "{not json"}}}).dump())
            << sensitivity;
    }
    // Without the option the key is absent, not an empty list.
    EXPECT_FALSE(messageOf("json", "none", false).contains("examples"));
    // A number beyond a double's range does not stop the export: the text stands.
    const Json huge = {{"payload", {{"format", "json"}, {"examples", {{{"payload", "{\"big\": 1e400}"}}}}}}};
    // 1e400 lies above a double's largest value of about 1.8e308. nlohmann/json reports that as
    // out_of_range, not as parse_error, so code that catches only parse errors would let it end
    // the export.
    EXPECT_EQ(exported(docOf({topic("t", huge)}))["components"]["messages"]["t"]["examples"].dump(),
              Json::array({{{"payload", "{\"big\": 1e400}"}}}).dump());
}

TEST(AsyncApiExporter, WritesChannelFacts) {
    // The first link has label and URL, the second no URL, the third no label. A channel and a
    // namespace treat them differently, as the expectations below show.
    const Json links = {{{"label", "Datasheet"}, {"url", "https://example.com/datasheet"}},
                        {{"label", "No url"}, {"url", ""}},
                        {{"label", ""}, {"url", "https://example.com/third"}}};
    const Json doc = exported(docOf({
        {{"path", "ns"}, {"links", links}},
        topic("ns/{site}/t/{line}", {{"interval", {{"kind", "unknown"}}}, {"sensitivity", "personal"}},
              {{"links", links},
               {"tags", {"b", "a", "b"}},
               {"parameters", {{{"name", "site"}, {"description", "Site"}, {"pattern", "[a-z]+"}, {"examples", {"n"}}}}},
               {"replacedBy", ""},
               {"observed", kObserved}}),
        topic("wiki", {{"interval", {{"kind", "periodic"}, {"nominalMs", 1000}}}},
              {{"links", {{{"label", "Wiki"}, {"url", "see wiki"}}, {{"label", "Doc"}, {"url", "https://example.com/d"}}}}}),
    }));
    const Json& ch = doc["channels"]["ns_site_t_line"];
    // The first link moves to "externalDocs" and is not repeated in "x-ombrix-links". The link
    // without a URL is dropped and the one without a label stays, so three links end up as one
    // plus one.
    EXPECT_EQ(ch["externalDocs"].dump(), Json({{"url", "https://example.com/datasheet"}, {"description", "Datasheet"}}).dump());
    EXPECT_EQ(ch["x-ombrix-links"].dump(), Json::array({{{"label", ""}, {"url", "https://example.com/third"}}}).dump());
    // A namespace keeps its links as they are, including the one with an empty URL.
    EXPECT_EQ(doc["x-ombrix-namespaces"][0]["links"].dump(), links.dump());
    // Repeats go and the first place counts: b, a, b becomes b, a.
    EXPECT_EQ(ch["tags"].dump(), Json::array({{{"name", "b"}}, {{"name", "a"}}}).dump());
    // The path decides which parameters exist. "line" stands in the path without a description of
    // its own and still gets an empty entry; the pattern of "site" moves to an extension key.
    EXPECT_EQ(ch["parameters"].dump(),
              Json({{"site", {{"description", "Site"}, {"examples", {"n"}}, {"x-ombrix-pattern", "[a-z]+"}}},
                    {"line", Json::object()}})
                  .dump());
    EXPECT_EQ(ch["x-ombrix-interval"].dump(), Json({{"kind", "unknown"}}).dump());
    // An empty replacement is written too: a node that names no successor differs from one that
    // has no such entry.
    EXPECT_EQ(ch["x-ombrix-replaced-by"], "");
    EXPECT_EQ(ch["x-ombrix-sensitivity"], "personal");
    // For a personal topic the last payload becomes null, but its key and the plain counts stay.
    EXPECT_TRUE(ch["x-ombrix-observed"]["lastPayload"].is_null());
    EXPECT_EQ(ch["x-ombrix-observed"]["messages"], 12);
    EXPECT_EQ(keysOf(ch["x-ombrix-observed"]).size(), 27u);
    // Pins the order of the keys. The node has no title and no description, so neither key
    // appears.
    EXPECT_EQ(keysOf(ch), (std::vector<std::string>{"address", "parameters", "messages", "tags", "externalDocs",
                                                    "x-ombrix-links", "x-ombrix-status", "x-ombrix-replaced-by",
                                                    "x-ombrix-interval", "x-ombrix-sensitivity", "x-ombrix-observed"}));
    // A first link that is no absolute URI stays out of "externalDocs".
    const Json& wiki = doc["channels"]["wiki"];
    // The second link is a proper URL but does not move up in place of the first; both stay in the
    // extension list in their order.
    EXPECT_FALSE(wiki.contains("externalDocs"));
    EXPECT_EQ(wiki["x-ombrix-links"].dump(),
              Json::array({{{"label", "Wiki"}, {"url", "see wiki"}}, {{"label", "Doc"}, {"url", "https://example.com/d"}}})
                  .dump());
    EXPECT_EQ(wiki["x-ombrix-interval"].dump(), Json({{"kind", "periodic"}, {"nominalMs", 1000}}).dump());

    // Observed facts only when asked for, and only where there are some.
    const Json without = exported(docOf({topic("a", Json::object(), {{"observed", kObserved}})}), options(true, false));
    EXPECT_FALSE(without["channels"]["a"].contains("x-ombrix-observed"));
    const Json public_ = exported(docOf({topic("a", Json::object(), {{"observed", kObserved}}), topic("b", Json::object())}));
    // Without a sensitivity the last payload is exported as it was seen.
    EXPECT_EQ(public_["channels"]["a"]["x-ombrix-observed"]["lastPayload"], "{\"user\":\"alice\"}");
    EXPECT_FALSE(public_["channels"]["b"].contains("x-ombrix-observed"));
}

TEST(AsyncApiExporter, KeysEqualIdsApartAndRefersToEach) {
    // A space and a slash both become an underscore, so the two paths make the same key and the
    // second one gets the suffix _2.
    const Json doc = exported(docOf({topic("x y", {{"qos", "atLeastOnce"}}, {{"title", "First"}}), topic("x/y", Json::object())}));
    EXPECT_EQ(keysOf(doc["channels"]), (std::vector<std::string>{"x_y", "x_y_2"}));
    EXPECT_EQ(keysOf(doc["operations"]), (std::vector<std::string>{"x_y", "x_y_2"}));
    EXPECT_EQ(keysOf(doc["components"]["messages"]), (std::vector<std::string>{"x_y", "x_y_2"}));
    // Channel, operation and message share one key. If the suffix were chosen separately for each
    // map, a reference could lead to the other topic's entry.
    EXPECT_EQ(doc["channels"]["x_y_2"]["messages"].dump(),
              Json({{"x_y_2", {{"$ref", "#/components/messages/x_y_2"}}}}).dump());
    EXPECT_EQ(doc["operations"]["x_y_2"].dump(), Json({{"action", "receive"}, {"channel", {{"$ref", "#/channels/x_y_2"}}}}).dump());
    EXPECT_EQ(doc["operations"]["x_y"]["summary"], "First");
    // The key is lossy, so the message name keeps the real path, here with its space.
    EXPECT_EQ(doc["components"]["messages"]["x_y"]["name"], "x y");
    EXPECT_EQ(doc["components"]["messages"]["x_y"]["title"], "First");
}

// An empty OMBRIX_NPM_DIR counts as unset, and the cache folder in the home directory is used
// instead.
QString asyncApiSchema() {
    const QByteArray dir = qgetenv("OMBRIX_NPM_DIR");
    const QString base = dir.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache/ombrix/npm") : QString::fromUtf8(dir);
    return base + QStringLiteral("/node_modules/@asyncapi/specs/schemas/3.0.0-without-$id.json");
}

// Gives what the script prints, "ok" and a line break on success. Error output is merged in, so a
// Python traceback shows up in the failed expectation. A python3 that cannot start also ends in
// "the check did not finish", because waitForFinished then returns false.
std::string check(const QString& file) {
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("python3"), {QStringLiteral(ASYNCAPI_CHECK_SCRIPT), asyncApiSchema(), file});
    if (!python.waitForFinished(120000)) return "the check did not finish";
    return python.readAll().toStdString();
}

// The published AsyncAPI 3.0.0 schema accepts both forms of the export, and
// every reference in them resolves.
TEST(AsyncApiExporter, ExportsValidAsyncApi) {
    ASSERT_TRUE(QFile::exists(asyncApiSchema())) << "run scripts/install-deps: " << asyncApiSchema().toStdString();
    const MqttSettings settings = sentinelSettings();
    const Json doc = exported(richDocumentation(), options(), &settings);
    // Ties the test to the size of the rich fixture: a topic lost in the export would otherwise
    // still leave a valid document.
    ASSERT_EQ(doc["channels"].size(), 10u);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string yaml = YamlWriter::write(doc);
    const std::string json = DocExport::jsonText(doc);
    for (const auto& [name, text] : {std::pair(QStringLiteral("doc.yaml"), yaml), std::pair(QStringLiteral("doc.json"), json)}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), qint64(text.size()));
        // Closing flushes Qt's write buffer; the script is another process and would else read an
        // incomplete file.
        file.close();
        EXPECT_EQ(check(file.fileName()), "ok\n") << name.toStdString();
    }
    // Both YAML readers read the YAML form back as the document.
    EXPECT_EQ(yaml_read_back::readWithYamlCpp(yaml).dump(), doc.dump());
    // A second, independent parser has to agree. PyYAML by default takes plain words such as yes
    // and on for booleans, so this also covers texts that must be quoted to stay texts.
    EXPECT_EQ(yaml_read_back::readWithPyYaml(yaml, YAML_TO_JSON_SCRIPT).dump(), doc.dump());
    // No credential of the broker reaches either form.
    for (const std::string& text : {yaml, json}) EXPECT_EQ(text.find("SENTINEL"), std::string::npos);
}


// Lower-case hex SHA-256. The view refers to the string's own bytes without copying them.
std::string digest(const std::string& text) {
    return QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

TEST(AsyncApiExporter, WritesTheSameBytesForARichDocumentation) {
    Json nodes = Json::array();
    for (int i = 0; i < 40; ++i) nodes.push_back(benchNode(i));
    const Json doc = exported(Json{{"title", "Bench plant"}, {"revision", 4}, {"nodes", nodes}},
                              options(true, true, false));
    const std::string yaml = YamlWriter::write(doc);
    const std::string json = DocExport::jsonText(doc);
    // The sizes come first because they say more than a hash when they differ; the hashes catch
    // changes that keep the length. A wanted change to the exporter, the writers or benchNode
    // means taking all four values anew.
    EXPECT_EQ(yaml.size(), 215577u);
    EXPECT_EQ(json.size(), 282868u);
    EXPECT_EQ(digest(yaml), "025e07532b4ce287d4a0e6982c2885403b2fd3c75fe78ffeb1b1a6d1924511ff");
    EXPECT_EQ(digest(json), "5c1377cfde3d2c8b9675a81497b4336fc4239489ad1ebc667c91faffbb7e7c18");
}

}  // namespace asyncapi_exporter_test
