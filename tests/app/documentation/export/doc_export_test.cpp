/*
 * Checks the steps that prepare topic documentation for export: selecting nodes by scope, deriving
 * their ids, stating broker facts and laying out JSON as text. The node tests build their
 * documents from bare paths through the JSON reader and compare results in document order.
 * Expectations are mostly literal tables, so a changed rule shows up as a failing row.
 */
#include "app/documentation/export/doc_export.h"

#include "app/mqtt/mqtt_settings.h"
#include "qt_print.h"

#include <gtest/gtest.h>

namespace doc_export_test {

using Json = ordered_json;

// Nodes keep the order of the given paths; the tests rely on this when they index doc.nodes or
// pair nodes with expected ids.
TopicDocumentation documentationOf(const QStringList& paths) {
    Json nodes = Json::array();
    for (const QString& p : paths) nodes.push_back(Json{{"path", p.toStdString()}});
    return TopicDocumentation::fromJson(Json{{"nodes", nodes}});
}

QStringList pathsOf(const std::vector<DocNodePtr>& nodes) {
    QStringList out;
    for (const auto& n : nodes) out.push_back(n->path);
    return out;
}

TEST(DocExport, SelectsTheNodesInScope) {
    const TopicDocumentation doc =
        documentationOf({"a", "a/b", "a/b/c", "ab", "b/a", "plant/{site}", "plant/{site}/temperature",
                         "plant/north/temperature"});
    struct Case {
        std::optional<QString> scope;
        QStringList paths;
    };
    // A scope matches whole topic levels, not text prefixes: "a" takes "a/b" but not "ab". It need
    // not be a node itself, as "plant" shows, and a placeholder is compared literally, so
    // "plant/{site}" leaves out "plant/north/temperature".
    const Case cases[] = {
        {std::nullopt, pathsOf(doc.nodes)},
        {"a", {"a", "a/b", "a/b/c"}},
        {"a/b", {"a/b", "a/b/c"}},
        {"plant/{site}", {"plant/{site}", "plant/{site}/temperature"}},
        {"plant", {"plant/{site}", "plant/{site}/temperature", "plant/north/temperature"}},
        {"x", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(pathsOf(DocExport::nodesInScope(doc, c.scope)), c.paths) << c.scope.value_or("null").toStdString();
    // The live nodes, not copies.
    EXPECT_EQ(DocExport::nodesInScope(doc, QStringLiteral("ab")).front().get(), doc.nodes[3].get());
}

TEST(DocExport, GivesEachTopicAUniqueId) {
    struct Case {
        QStringList paths;
        QStringList ids;
    };
    // Runs of replaced characters collapse into one underscore and the ends are trimmed, so
    // "/a//b/" gives "a_b"; a path with nothing left becomes "topic". Clashes take the first free
    // number in document order. In the last row "a b" already holds "a_b_2", so the path of that
    // name becomes "a_b_2_2", and the final "a_b" passes 2 and 3 to reach "a_b_4".
    const Case cases[] = {
        {{"plant/{site}/temperature", "/a//b/", "$SYS/broker", "{x}", "///"},
         {"plant_site_temperature", "a_b", "SYS_broker", "x", "topic"}},
        {{"x y", "x-y"}, {"x_y", "x-y"}},
        {{"x y", "x/y", "x_y_2"}, {"x_y", "x_y_2", "x_y_2_2"}},
        {{"{a}/{b}", "/", "_a_", "a.b/größe"}, {"a_b", "topic", "a", "a.b_gr_e"}},
        {{"a/b", "a b", "a+b", "a_b_2", "a_b"}, {"a_b", "a_b_2", "a_b_3", "a_b_2_2", "a_b_4"}},
    };
    for (const Case& c : cases) {
        const TopicDocumentation doc = documentationOf(c.paths);
        const auto ids = DocExport::idsOf(doc.nodes);
        QStringList got;
        for (const auto& n : doc.nodes) got.push_back(ids.value(n.get()));
        EXPECT_EQ(got, c.ids) << c.paths.join(" | ").toStdString();
    }
}

TEST(DocExport, StatesOnlyHostTransportAndVersionOfTheBroker) {
    struct Case {
        bool tls;
        bool ws;
        MqttProtocolVersion version;
        BrokerFacts facts;
    };
    // WebSockets choose between "mqtt" and "ws", and TLS appends the "s"; the port stays part of
    // the host text.
    const Case cases[] = {
        {false, false, MqttProtocolVersion::v311, {"broker.local:1883", "mqtt", "3.1.1"}},
        {true, false, MqttProtocolVersion::v5, {"broker.local:1883", "mqtts", "5"}},
        {false, true, MqttProtocolVersion::v311, {"broker.local:1883", "ws", "3.1.1"}},
        {true, true, MqttProtocolVersion::v5, {"broker.local:1883", "wss", "5"}},
    };
    for (const Case& c : cases) {
        // The client name and login are filled in so that a leak into the compared facts would
        // show.
        MqttSettings settings(QStringLiteral("broker.local"), QStringLiteral("client"), 1883,
                              QStringLiteral("user"), QStringLiteral("secret"));
        settings.useSsl = c.tls;
        settings.useWebSockets = c.ws;
        settings.protocolVersion = c.version;
        const BrokerFacts facts = DocExport::brokerOf(settings);
        EXPECT_EQ(facts, c.facts) << facts.host.toStdString() << " " << facts.protocol.toStdString();
    }
}

TEST(DocExport, WritesJsonTextWithTwoBlanks) {
    const Json value = {{"a", Json::object()}, {"b", Json::array()}, {"c", {1, 2.5, "x\n\u00e9"}}, {"d", {{"e", nullptr}}}};
    // Empty containers stay on one line, the line feed is escaped, and the accented letter is
    // written as itself.
    EXPECT_EQ(DocExport::jsonText(value),
              "{\n  \"a\": {},\n  \"b\": [],\n  \"c\": [\n    1,\n    2.5,\n    \"x\\n\u00e9\"\n  ],\n"
              "  \"d\": {\n    \"e\": null\n  }\n}");
    EXPECT_EQ(DocExport::jsonText(Json::object()), "{}");
    // The layout of the JSON library's own indented text, byte for byte.
    const Json mixed = {{"t", "q\"b\\\b\f\t\r\n\x01\x1f\x7f\u00e9\u2028\U0001F600"},
                        {"n", {0, -7, 18446744073709551615ull, 1.5, 1e-07, 1e21, 100.0, -0.0}},
                        {"b", {true, false, nullptr}},
                        {"e", {Json::object(), Json::array(), Json::array({Json::array()})}},
                        {"deep", {{"x", {{"y", {1, {{"z", "w"}}}}}}}}};
    EXPECT_EQ(DocExport::jsonText(mixed), mixed.dump(2));
}

}  // namespace doc_export_test
