/*
 * Builds the VDA 5050 documentation preset for versions 2 and 3 and pins what comes out: node
 * paths, texts, MQTT settings and schemas. Each build runs to its end through runTask, and the
 * tests read the ImportedDocumentation it yields. The two build tests compare literal path lists,
 * so a topic that is added, dropped or moved shows up there. The last test joins the preset to
 * Vda5050Writer: it finds the node of a sample message by its path and validates the written JSON
 * against that node's schema.
 */
#include "app/documentation/presets/vda5050_preset.h"

#include "app/documentation/engine/schema_validator.h"
#include "app/protocol/vda5050/vda5050_writer.h"
#include "qt_print.h"
#include "run_task.h"
#include "vda_samples.h"

#include <gtest/gtest.h>

namespace vda5050_preset_test {

using test_support::runTask;

// Keeps the order of the nodes, so comparing with a list checks their order as well as the set of
// paths.
QStringList paths(const ImportedDocumentation& result) {
    QStringList out;
    for (const DocNodePtr& n : result.documentation.nodes) out.push_back(n->path);
    return out;
}

TEST(Vda5050Preset, BuildsVersion3) {
    const ImportedDocumentation r = runTask(Vda5050Preset::build(VdaVersion::v3, QStringLiteral("vda5050")));
    EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join(u'\n').toStdString();
    EXPECT_EQ(r.version, "VDA 5050 3.0");
    EXPECT_EQ(r.documentation.title, "VDA 5050 3.0 on vda5050");
    EXPECT_EQ(r.documentation.description,
              "The topics between a fleet control and mobile robots that follow VDA 5050 3.0.0. Schemas: the official "
              "JSON schemas of https://github.com/VDA5050/VDA5050 (MIT licence).");
    EXPECT_EQ(r.documentation.revision, 0);
    const QString robot = QStringLiteral("vda5050/v3/{manufacturer}/{serialNumber}");
    // Two nodes above the topics, then the eight topics of version 3 in character order. The
    // braces are literal text of the paths.
    EXPECT_EQ(paths(r), QStringList({"vda5050/v3", robot, robot + "/connection", robot + "/factsheet",
                                     robot + "/instantActions", robot + "/order", robot + "/responses", robot + "/state",
                                     robot + "/visualization", robot + "/zoneSet"}));
    const DocNodePtr base = r.documentation.nodeAt("vda5050/v3");
    EXPECT_FALSE(base->topic);
    EXPECT_EQ(base->title, "VDA 5050 3.0");
    EXPECT_EQ(base->description,
              "Mobile robots and their fleet control, VDA 5050 3.0.0. The interface name \"vda5050\" is chosen by the plant.");
    const DocNodePtr robotNode = r.documentation.nodeAt(robot);
    EXPECT_EQ(robotNode->title, "Mobile robot");
    // Asserted, as the next lines index into the parameters.
    ASSERT_EQ(robotNode->parameters.size(), 2u);
    EXPECT_EQ(robotNode->parameters[0].description, "Manufacturer of the robot, as in the header of its messages");
    EXPECT_EQ(robotNode->parameters[1].description, "Serial number of the robot, as in the header of its messages");
    // These hold for the upper nodes too; the trace names the path, as a failure in the loop would
    // not tell which node it was.
    for (const DocNodePtr& n : r.documentation.nodes) {
        SCOPED_TRACE(n->path.toStdString());
        EXPECT_EQ(n->status, DocStatus::stable);
        EXPECT_EQ(n->tags, QStringList({"VDA 5050"}));
        EXPECT_EQ(n->links, (std::vector<DocLink>{{"VDA 5050 specification", "https://github.com/VDA5050/VDA5050"}}));
        EXPECT_FALSE(n->observed);
        EXPECT_EQ(n->review, DocReviewState::none);
        // The base has no topic, and the checks below read through it.
        if (!n->topic) continue;
        // A topic lies below the robot's two placeholders, so it has to describe the same two
        // parameters.
        EXPECT_EQ(n->parameters, robotNode->parameters);
        EXPECT_EQ(n->topic->payload.format, PayloadFormat::json);
        ASSERT_TRUE(n->topic->payload.schema);
        EXPECT_EQ(n->topic->payload.schema->type, SchemaType::object);
        EXPECT_EQ(n->topic->mqtt5.contentType, "application/json");
        EXPECT_EQ(n->topic->mqtt5.utf8Payload, true);
    }
    const TopicSpec& state = *r.documentation.nodeAt(robot + "/state")->topic;
    EXPECT_EQ(state.qos, MqttQos::atMostOnce);
    EXPECT_EQ(state.retain, RetainMode::never);
    EXPECT_EQ(state.interval.kind, IntervalKind::periodicAndOnChange);
    // The nominal interval is 30 s and the stale limit 35 s, which leaves a late state message 5 s
    // before it counts as stale.
    EXPECT_EQ(state.interval.nominalMs, 30000);
    EXPECT_EQ(state.interval.staleAfterMs, 35000);
    EXPECT_EQ(state.producers, QStringList({"Mobile robot"}));
    EXPECT_EQ(state.consumers, QStringList({"Fleet control"}));
    EXPECT_TRUE(state.payload.schema->properties.contains("safetyState"));
    const TopicSpec& connection = *r.documentation.nodeAt(robot + "/connection")->topic;
    EXPECT_EQ(connection.qos, MqttQos::atLeastOnce);
    // Retained and sent as last will, so a client that subscribes after a robot dropped off still
    // learns of it from the broker.
    EXPECT_EQ(connection.retain, RetainMode::always);
    EXPECT_TRUE(connection.lastWill);
    EXPECT_EQ(connection.interval.kind, IntervalKind::event);
    // An event has no period to state.
    EXPECT_FALSE(connection.interval.nominalMs);
    const TopicSpec& order = *r.documentation.nodeAt(robot + "/order")->topic;
    // Orders run the other way from the state: the fleet control produces them.
    EXPECT_EQ(order.producers, QStringList({"Fleet control"}));
    EXPECT_EQ(r.documentation.nodeAt(robot + "/factsheet")->topic->retain, RetainMode::unknown);
    EXPECT_EQ(r.documentation.nodeAt(robot + "/visualization")->topic->interval.kind, IntervalKind::periodic);
}

TEST(Vda5050Preset, BuildsVersion2) {
    const ImportedDocumentation r = runTask(Vda5050Preset::build(VdaVersion::v2, QStringLiteral("uagv")));
    EXPECT_TRUE(r.warnings.isEmpty()) << r.warnings.join(u'\n').toStdString();
    EXPECT_EQ(r.version, "VDA 5050 2.x");
    EXPECT_EQ(r.documentation.title, "VDA 5050 2.x on uagv");
    const QString robot = QStringLiteral("uagv/v2/{manufacturer}/{serialNumber}");
    // Six topics: version 2 has neither responses nor zoneSet. The interface name leads each path,
    // as it ends the title.
    EXPECT_EQ(paths(r), QStringList({"uagv/v2", robot, robot + "/connection", robot + "/factsheet", robot + "/instantActions",
                                     robot + "/order", robot + "/state", robot + "/visualization"}));
}

TEST(Vda5050Preset, TwoBuildsShareNothing) {
    const ImportedDocumentation a = runTask(Vda5050Preset::build(VdaVersion::v3, QStringLiteral("x")));
    const ImportedDocumentation b = runTask(Vda5050Preset::build(VdaVersion::v3, QStringLiteral("x")));
    // Equal content comes first, as the loop below indexes both lists by the size of the first.
    ASSERT_EQ(a.documentation.toJson(), b.documentation.toJson());
    // Compares the pointers, not what they point to: equal nodes pass as long as they are distinct
    // objects.
    for (std::size_t i = 0; i < a.documentation.nodes.size(); ++i) EXPECT_NE(a.documentation.nodes[i], b.documentation.nodes[i]);
    const QString state = QStringLiteral("x/v3/{manufacturer}/{serialNumber}/state");
    // Distinct nodes could still share a topic or parameters further down, so one value in each is
    // changed and then looked up in the other build.
    a.documentation.nodeAt(state)->topic->interval.nominalMs = 1;
    a.documentation.nodeAt(state)->parameters[0].description = QStringLiteral("changed");
    EXPECT_EQ(b.documentation.nodeAt(state)->topic->interval.nominalMs, 30000);
    EXPECT_EQ(b.documentation.nodeAt(state)->parameters[0].description,
              "Manufacturer of the robot, as in the header of its messages");
}

TEST(Vda5050Preset, NamesAndInterfaceNames) {
    EXPECT_EQ(Vda5050Preset::nameOf(VdaVersion::v3), "VDA 5050 3.0");
    EXPECT_EQ(Vda5050Preset::nameOf(VdaVersion::v2), "VDA 5050 2.x");
    EXPECT_EQ(Vda5050Preset::defaultInterfaceName(VdaVersion::v3), "vda5050");
    EXPECT_EQ(Vda5050Preset::defaultInterfaceName(VdaVersion::v2), "uagv");
    struct Case {
        const char* text;
        std::optional<QString> name;
    };
    // The result is the trimmed name, or nothing. "  plant one \t" becomes "plant one" with its
    // inner space kept, while three spaces trim to nothing and are refused. A slash would split
    // the level, + and # are MQTT wildcards, and braces mark parameters in the preset's paths.
    for (const Case& c : {Case{"uagv", "uagv"}, Case{"  plant one \t", "plant one"}, Case{"", std::nullopt},
                          Case{"   ", std::nullopt}, Case{"a/b", std::nullopt}, Case{"a+", std::nullopt},
                          Case{"#", std::nullopt}, Case{"x{y", std::nullopt}, Case{"y}", std::nullopt},
                          Case{"vda-5050_x.y", "vda-5050_x.y"}}) {
        EXPECT_EQ(Vda5050Preset::validInterfaceName(QString::fromUtf8(c.text)), c.name) << c.text;
    }
}

// Messages as the program's VDA 5050 writer writes them pass the schemas of
// the preset, as the conformance check will hold them against them.
TEST(Vda5050Preset, WrittenMessagesPassItsSchemas) {
    for (const VdaVersion version : {VdaVersion::v2, VdaVersion::v3}) {
        const ImportedDocumentation r = runTask(Vda5050Preset::build(version, QStringLiteral("i")));
        const Vda5050Writer writer(version);
        int checked = 0;
        for (const auto& message : vda_samples::filled()) {
            // Only %1 and %2 are filled in; the braces stay and match the node's path as text, for
            // example "i/v3/{manufacturer}/{serialNumber}/order".
            const DocNodePtr node = r.documentation.nodeAt(QStringLiteral("i/%1/{manufacturer}/{serialNumber}/%2")
                                                               .arg(version.topicLevel(), message->topic()));
            if (!node) continue;  // a topic of version 3 only
            SCOPED_TRACE(node->path.toStdString());
            const ordered_json json = writer.toJson(*message);
            for (const SchemaIssue& issue : SchemaValidator::validate(*node->topic->payload.schema, json)) {
                ADD_FAILURE() << issue.path.toStdString() << " " << issue.message.toStdString();
            }
            ++checked;
            // The schema is no empty shell: a message without its header id fails it.
            ordered_json broken = json;
            broken.erase("headerId");
            EXPECT_FALSE(SchemaValidator::validate(*node->topic->payload.schema, broken).empty());
        }
        // Without this count the test would pass if no sample found its node. The numbers are the
        // topics in the path lists of the two build tests.
        EXPECT_EQ(checked, version == VdaVersion::v3 ? 8 : 6);
    }
}

}  // namespace vda5050_preset_test
