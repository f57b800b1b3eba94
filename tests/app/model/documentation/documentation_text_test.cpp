// The documentation's JSON text, written and read without a tree, against
// the tree's own text and reading: the same bytes, the same records and the
// same errors, for rich and for hostile documentations.

#include "app/common/utils/json_text_parser.h"
#include "app/documentation/export/asyncapi_exporter.h"
#include "app/documentation/export/doc_export.h"
#include "app/documentation/export/yaml_writer.h"
#include "app/model/documentation/topic_documentation.h"
#include "app/mqtt/mqtt_settings.h"
#include "doc_fixtures.h"
#include "vlm_kit/src/service/errors.h"

#include <gtest/gtest.h>
#include <limits>

namespace documentation_text_test {

using Json = ordered_json;

// A documentation whose texts and numbers test every rule of the writers:
// escapes, controls, DEL, non-ASCII, lone surrogates, keys that meet once
// written as UTF-8, repeated names, extreme and non-finite numbers.
TopicDocumentation hostileDocumentation() {
    TopicDocumentation doc = TopicDocumentation::fromJson(doc_fixtures::richDocumentation());
    // Two different strings in memory, each ending in half of a surrogate pair. UTF-8 cannot carry
    // a lone half, so both become the same text when written, and as object keys they collide.
    const QString lone = QStringLiteral("a") + QChar(0xD800);
    const QString otherLone = QStringLiteral("a") + QChar(0xDC00);
    // The null character is appended as a QChar because inside the literal it could be taken for
    // the end of the string.
    doc.title = QStringLiteral("quote \" backslash \\ tab \t nl \n cr \r bell \a nul ") + QChar(0) +
                QStringLiteral(" del \x7f é € 😀 ") + lone;
    doc.owner = QString::fromUtf8("\xe2\x80\xa8 line separator, \xef\xbb\xbf bom, \xc2\x85 nel");
    auto node = std::make_shared<DocNode>(QStringLiteral("x/{p}/{p}/{q}"));
    node->parameters.push_back(DocParameter(QStringLiteral("p")));
    DocParameter again(QStringLiteral("p"));
    again.description = QStringLiteral("the second p");
    again.pattern = QString();
    node->parameters.push_back(again);
    node->topic = TopicSpec();
    node->topic->payload.format = PayloadFormat::json;
    SchemaNode schema;
    SchemaNode child;
    child.type = SchemaType::number;
    // JSON has no NaN or infinity, and the tree's dump writes both as null. The direct writer has
    // to do the same.
    child.minimum = std::numeric_limits<double>::quiet_NaN();
    child.maximum = std::numeric_limits<double>::infinity();
    schema.properties.insert(lone, child);
    // Minus zero must keep its sign in the text. Under the second lone key these limits also
    // differ from the first key's, so it shows which value is left after the two keys meet.
    child.minimum = -0.0;
    child.maximum = 1e300;
    schema.properties.insert(otherLone, child);
    // 5e-324 is the smallest positive double, and 1e15 is where the tree's dump changes from plain
    // digits to an exponent.
    child.minimum = 5e-324;
    child.maximum = 1e15;
    schema.properties.insert(QStringLiteral("plain"), child);
    // The set keeps both strings because they differ in memory. Written as array entries they look
    // alike, but an array has no keys to merge.
    schema.required.insert(lone);
    schema.required.insert(otherLone);
    node->topic->payload.schema = schema;
    node->topic->payload.min = -0.0;
    node->topic->payload.max = 0.1;
    // An example's payload is JSON inside a string. 1e400 does not fit a double, and the escaped
    // lone surrogate in the next example is not valid text for a strict parser, so code that
    // parses examples must cope with both.
    node->topic->payload.examples.push_back(DocExample{QStringLiteral("{\"a\": 1e400, \"b\": -0, \"c\": [1, 2.50]}"), {}, {}, lone});
    node->topic->payload.examples.push_back(DocExample{QStringLiteral("{\"a\": \"\\ud800\"}"), {}, {}, {}});
    node->topic->mqtt5.messageExpirySeconds = std::numeric_limits<qint64>::max();
    // The smallest 64-bit integer has no positive counterpart: a writer that negated it before
    // printing its digits would overflow.
    node->topic->interval.nominalMs = std::numeric_limits<qint64>::min();
    // The first time is UTC with microseconds, the second has no zone, so both written forms of a
    // time are covered.
    ObservedTopic observed(DiscoverySource::recording, lone, DateTime::parse(QStringLiteral("2026-01-01T00:00:00.123456Z")),
                           DateTime::parse(QStringLiteral("2026-01-01T01:00:00")));
    // Key 1 comes twice with different counts, and the formats below do the same through the lone
    // surrogates. The counts differ so that a wrong winner shows.
    observed.qosCounts = {{1, 3}, {0, 2}, {1, 7}};
    observed.formats.insert(lone, 1);
    observed.formats.insert(otherLone, 2);
    observed.fieldPresence.insert(QStringLiteral("$.a"), std::numeric_limits<double>::quiet_NaN());
    observed.sizeAverage = 1.0 / 3.0;
    observed.interval.rate = 1e-7;
    observed.parameterValues.insert(QStringLiteral("p"), {lone, QString()});
    // Inner and trailing line breaks are where the quoting and block rules of YAML matter, for the
    // export test below.
    observed.lastPayload = QStringLiteral("line one\nline two\n\n");
    node->observed = observed;
    node->editedFields.insert(lone);
    doc.nodes.push_back(node);
    return doc;
}

TopicDocumentation benchDocumentation(int nodes) {
    Json list = Json::array();
    for (int i = 0; i < nodes; ++i) list.push_back(doc_fixtures::benchNode(i));
    // A braced list of pairs that start with a string becomes a JSON object, not an array.
    return TopicDocumentation::fromJson(Json{{"title", "Bench plant"}, {"revision", 4}, {"nodes", list}});
}

TEST(DocumentationText, WritesTheBytesOfTheTreesDump) {
    for (const TopicDocumentation& doc : {TopicDocumentation(), TopicDocumentation::fromJson(doc_fixtures::richDocumentation()),
                                          hostileDocumentation(), benchDocumentation(30)}) {
        // The strings are compared byte by byte, so key order, number form and escapes all count.
        // The later tests compare records through toJsonText and lean on this one.
        EXPECT_EQ(doc.toJsonText(), doc.toJson().dump());
    }
}

// How a text reads: the record's text, or the kind and message of its error.
template <typename Read>
std::string outcome(Read read) {
    // The prefixes keep a record and an error from comparing equal, and tell the kinds of error
    // apart. Any other exception escapes and fails the test. Comparing texts also avoids comparing
    // NaN, which is unequal to itself.
    try {
        return "read " + read().toJsonText();
    } catch (const TypeError& e) {
        return "TypeError: " + e.message().toStdString();
    } catch (const ArgumentError& e) {
        return "ArgumentError: " + e.message().toStdString();
    } catch (const FormatException& e) {
        return "FormatException: " + e.message().toStdString();
    }
}

// The reading of the text's tree, as stored projects have always been read.
TopicDocumentation throughTheTree(const std::string& text) {
    // The parser reports bad JSON as an empty result without a reason. The message thrown here is
    // therefore part of what fromJsonText has to reproduce.
    const std::optional<Json> tree = JsonTextParser::parse(text);
    if (!tree) throw FormatException(QStringLiteral("The documentation is not JSON text"));
    return TopicDocumentation::fromJson(*tree);
}

std::string nested(int levels, const std::string& inner) {
    std::string text;
    // Each level opens two objects, the schema and its properties, and is closed by the two braces
    // below. Sixty levels make the text 120 objects deeper.
    for (int i = 0; i < levels; ++i) text += R"({"type":"object","properties":{"m":)";
    text += inner;
    for (int i = 0; i < levels; ++i) text += "}}";
    return text;
}

// The members follow the path, so they must start with a comma, or be empty.
std::string nodeWith(const std::string& members) { return R"({"nodes":[{"path":"a")" + members + "}]}"; }

// An observation needs both times. They stand first in the object, so what follows starts with a
// comma. The second has a zone offset and a space instead of the T.
const char* const kObservedTimes = R"("from":"2026-01-01","to":"2026-01-01 10:00:00+02:00")";

TEST(DocumentationText, ReadsAsTheTreeReads) {
    // Only agreement between the two readers is asked, not a given result, so a text may be
    // accepted or refused here as long as both do the same. Counting nested objects and arrays,
    // the schemas of 60, 96 and 97 levels reach depths of 126, 198 and 200: five outside the
    // schema, two per level and one for the innermost object. The unknown arrays reach 193, 203
    // and 403.
    const std::vector<std::string> texts = {
        "{}",
        hostileDocumentation().toJsonText(),
        benchDocumentation(20).toJsonText(),
        // Repeated keys: the first place and the last value; a value that a
        // later one replaces is never looked at.
        R"({"title":"a","title":"b","revision":"x","revision":2})",
        nodeWith(std::string(R"(,"observed":{)") + kObservedTimes +
                 R"(,"formats":{"json":"x","text":3,"json":4},"qosCounts":{"1":1,"0":2,"1":3}})"),
        nodeWith(R"(,"topic":{"payload":{"format":"json","schema":{"properties":{"b":{},"a":{},"b":{"type":"string"}}}}}})"),
        // Numbers: cut, widened, out of range, beyond 64 bits, minus zero.
        R"({"revision":-3.9,"formatVersion":2e3})",
        R"({"revision":9223372036854775807})",
        R"({"revision":9223372036854775808})",
        R"({"revision":18446744073709551615})",
        R"({"revision":123456789012345678901234567890})",
        R"({"revision":1e300})",
        nodeWith(R"(,"topic":{"payload":{"min":-0,"max":-0.0}}})"),
        nodeWith(R"(,"topic":{"payload":{"min":1e400}}})"),
        // Wrong types, names and times.
        R"({"revision":"3"})",
        R"({"nodes":{}})",
        R"({"nodes":[1]})",
        R"({"nodes":[{}]})",
        R"({"nodes":[{"path":null}]})",
        nodeWith(R"(,"status":"final")"),
        nodeWith(R"(,"tags":["a",1])"),
        nodeWith(R"(,"topic":{"qos":2})"),
        nodeWith(std::string(R"(,"observed":{)") + kObservedTimes + R"(,"qosCounts":{"x":1}})"),
        nodeWith(std::string(R"(,"observed":{)") + kObservedTimes + R"(,"parameterValues":{"p":[1]}})"),
        nodeWith(R"(,"observed":{"from":"not a time","to":"2026-01-01"})"),
        nodeWith(R"(,"observed":{"to":"2026-01-01"})"),
        R"({"discoverySettings":{"filters":[{"filter":"a/#","exclude":true}],"stop":"manual"}})",
        R"({"discoverySettings":{"filters":[3]}})",
        "[]",
        "null",
        // Texts that are not JSON, or not as the stored form allows.
        "",
        "{",
        R"({"title":"a",})",
        "{\"title\":\"\xff\"}",
        R"({"title":"\ud800"})",
        R"({"title":"a"} x)",
        // Depth: within the schema's limit, at and beyond the text's.
        nodeWith(R"(,"topic":{"payload":{"schema":)" + nested(60, "{}") + "}}"),
        nodeWith(R"(,"topic":{"payload":{"schema":)" + nested(96, "{}") + "}}"),
        nodeWith(R"(,"topic":{"payload":{"schema":)" + nested(97, "{}") + "}}"),
        nodeWith(R"(,"unknown":)" + std::string(190, '[') + std::string(190, ']')),
        nodeWith(R"(,"unknown":)" + std::string(200, '[') + std::string(200, ']')),
        nodeWith(R"(,"unknown":)" + std::string(400, '[') + std::string(400, ']')),
    };
    for (const std::string& text : texts) {
        // Both readings run inside outcome, so an error's kind and message are compared just like
        // a record. The failing text is cut to 300 bytes because some run to thousands.
        EXPECT_EQ(outcome([&] { return TopicDocumentation::fromJsonText(text); }), outcome([&] { return throughTheTree(text); }))
            << text.substr(0, 300);
    }
}

TEST(DocumentationText, RoundTripsAWholeDocumentation) {
    const TopicDocumentation doc = benchDocumentation(50);
    const std::string text = doc.toJsonText();
    const TopicDocumentation back = TopicDocumentation::fromJsonText(text);
    // Text and records are compared separately: equal texts alone would not show a member that
    // both the writer and the reader leave out. The hostile documentation does not suit this test,
    // as its NaN is written as null and lost.
    EXPECT_EQ(back.toJsonText(), text);
    EXPECT_EQ(back, doc);
}

// The AsyncAPI export written straight from the documentation gives the
// bytes of the document's tree written as YAML and as JSON text.
TEST(DocumentationText, ExportsTheTreesBytesWithoutTheTree) {
    for (const TopicDocumentation& doc :
         {TopicDocumentation(), TopicDocumentation::fromJson(doc_fixtures::richDocumentation()), hostileDocumentation(),
          benchDocumentation(30)}) {
        for (const bool broker : {false, true}) {
            DocExportOptions options;
            // Examples and broker switch together, so two runs cover both settings of each.
            // Observations stay on so that the hostile observed values reach the export.
            options.examples = broker;
            options.observed = true;
            options.broker = broker;
            MqttSettings settings(QStringLiteral("broker.example"), QStringLiteral("client"), 8883);
            const std::vector<DocNodePtr> nodes = DocExport::nodesInScope(doc, std::nullopt);
            // Both sides start from the same nodes, options and settings. The settings are passed
            // even when the broker option is off, so the two paths must also agree on leaving them
            // out.
            const Json tree = AsyncApiExporter::build(doc, nodes, options, &settings);
            // The last argument chooses the format: true gives YAML, false gives JSON text.
            EXPECT_EQ(DocExport::asyncApiText(doc, nodes, options, &settings, true), YamlWriter::write(tree));
            EXPECT_EQ(DocExport::asyncApiText(doc, nodes, options, &settings, false), DocExport::jsonText(tree));
        }
    }
}

}  // namespace documentation_text_test
