/*
 * Joins two sources into one documentation: the JSON schemas loaded for a version decide which
 * topics appear and supply their payloads, while a fixed table adds title, text and delivery
 * settings. `build` awaits the schemas, adds a namespace node for the interface and one for the
 * robot, then looks up the table row of each schema by topic key. Parameter descriptions are
 * written once on the robot node and copied by name to the topic nodes below it. Schema warnings
 * travel beside the nodes in the same result. The interface name becomes part of each path, so it
 * has to be checked before `build` is called.
 */
#include "app/documentation/presets/vda5050_preset.h"

#include "app/common/utils/utf8_string.h"
#include "app/documentation/documentation_service.h"
#include "app/documentation/export/schema_json.h"
#include "app/protocol/vda5050/vda5050_schemas.h"

#include <QRegularExpression>

namespace {

const QString kFromRobotRole = QStringLiteral("Mobile robot");
const QString kToRobotRole = QStringLiteral("Fleet control");

// One VDA 5050 topic's fixed documentation.
struct VdaTopicPreset {
    // Must equal the topic's key in the loaded schemas, including case. The same key also becomes
    // the last level of the topic path.
    const char* key;
    const char* title;
    const char* description;
    // Selects producer and consumer together, so the two roles of a topic cannot end up the same.
    bool fromRobot;
    MqttQos qos;
    RetainMode retain;
    IntervalKind interval;
    // Both times are none where the topic has no fixed rate. State is the row that has them: due
    // every 30000 ms and stale after 35000 ms, which leaves a late message 5 s.
    std::optional<qint64> nominalMs;
    std::optional<qint64> staleAfterMs;
    bool lastWill;
};

// Row order has no effect on the result: `build` walks the schemas, not this table, and sorts the
// nodes at the end. A row whose key is not among the schemas is simply not used, so the same eight
// rows also serve a version with six topics.
const VdaTopicPreset kVdaTopics[] = {
    {"order", "Order",
     "The route the fleet control gives the robot: nodes and edges with their actions. Released nodes and edges form "
     "the base the robot may drive, the others the horizon. Updates keep the order id and raise orderUpdateId, "
     "starting at the last base node.",
     false, MqttQos::atMostOnce, RetainMode::never, IntervalKind::event, std::nullopt, std::nullopt, false},
    {"instantActions", "Instant actions",
     "Actions the robot carries out at once, independent of its order: pause and resume, cancel the order, request "
     "the factsheet and others.",
     false, MqttQos::atMostOnce, RetainMode::never, IntervalKind::event, std::nullopt, std::nullopt, false},
    {"state", "State",
     "Everything the robot reports about itself: position, battery, operating mode, order progress, action states, "
     "loads, errors and the safety state. Sent on every relevant change and at least every 30 s.",
     true, MqttQos::atMostOnce, RetainMode::never, IntervalKind::periodicAndOnChange, 30000, 35000, false},
    {"visualization", "Visualization",
     "Position and velocity at a higher rate than state, for displays and traffic control.", true,
     MqttQos::atMostOnce, RetainMode::never, IntervalKind::periodic, std::nullopt, std::nullopt, false},
    {"connection", "Connection",
     "Whether the robot is connected to the broker. Sent retained with QoS 1; the broken connection is the last will "
     "the broker publishes when the robot disappears.",
     true, MqttQos::atLeastOnce, RetainMode::always, IntervalKind::event, std::nullopt, std::nullopt, true},
    {"factsheet", "Factsheet",
     "What the robot is and can do: type, physical parameters, protocol limits and features, geometry and loads.",
     true, MqttQos::atMostOnce, RetainMode::unknown, IntervalKind::event, std::nullopt, std::nullopt, false},
    {"zoneSet", "Zone set",
     "Zones on a map that change how the robot drives: blocked areas, speed limits, areas that need a release, "
     "one-way and priority rules.",
     false, MqttQos::atMostOnce, RetainMode::never, IntervalKind::event, std::nullopt, std::nullopt, false},
    {"responses", "Responses",
     "The fleet control's answers to the zone and edge requests in the robot's state: granted, queued, revoked or "
     "rejected.",
     false, MqttQos::atMostOnce, RetainMode::never, IntervalKind::event, std::nullopt, std::nullopt, false},
};

// Exact match on the key, null when no row has it. The pointer leads into the static table, so it
// stays valid and must not be deleted.
const VdaTopicPreset* vdaTopicPreset(const std::string& key) {
    for (const VdaTopicPreset& t : kVdaTopics) {
        if (key == t.key) return &t;
    }
    return nullptr;
}

// Replaces tags and links instead of adding to them, so it belongs on a freshly made node.
void describeVdaNode(DocNode& node) {
    node.status = DocStatus::stable;
    node.tags = {QStringLiteral("VDA 5050")};
    node.links = {DocLink{QStringLiteral("VDA 5050 specification"), QString::fromLatin1(Vda5050Preset::kRepository)}};
}

}  // namespace

QString Vda5050Preset::nameOf(VdaVersion version) {
    return QStringLiteral("VDA 5050 ") + (version == VdaVersion::v3 ? QStringLiteral("3.0") : QStringLiteral("2.x"));
}

std::optional<QString> Vda5050Preset::validInterfaceName(const QString& text) {
    // A slash would add a topic level, "+" and "#" are MQTT wildcards, and braces mark a path
    // parameter such as {serialNumber}. Blanks inside the name are allowed: " hall 1 " gives "hall
    // 1", "hall/1" gives none.
    static const QRegularExpression forbidden(QStringLiteral("[/+#{}]"));
    const QString name = text.trimmed();
    if (name.isEmpty() || forbidden.match(name).hasMatch()) return std::nullopt;
    return name;
}

QString Vda5050Preset::defaultInterfaceName(VdaVersion version) {
    return version == VdaVersion::v3 ? QStringLiteral("vda5050") : QStringLiteral("uagv");
}

// Leaves `topic` unset, which makes the node a plain namespace. The parameters are synchronised
// here, so a caller that wants to describe them has to do so on the returned node.
DocNodePtr Vda5050Preset::_namespace(const QString& path, const QString& title, const QString& description) {
    auto node = std::make_shared<DocNode>(path);
    node->title = title;
    node->description = description;
    describeVdaNode(*node);
    DocumentationService::syncParameters(*node);
    return node;
}

// The interface name is taken by value because the coroutine suspends while the schemas load; a
// reference could outlive the caller's string.
QCoro::Task<ImportedDocumentation> Vda5050Preset::build(VdaVersion version, QString interfaceName) {
    const ordered_json schemas = co_await Vda5050Schemas::load(version);
    const QString name = nameOf(version);
    const QString versionText = version.versionString();
    const QString repository = QString::fromLatin1(kRepository);
    const QString basePath = interfaceName + u'/' + version.topicLevel();
    // Parent path of all topics. For "uagv" it reads "uagv/", the version's topic level, then
    // "/{manufacturer}/{serialNumber}".
    const QString robotPath = basePath + QStringLiteral("/{manufacturer}/{serialNumber}");

    ImportedDocumentation result;
    result.version = name;
    TopicDocumentation& doc = result.documentation;
    doc.title = name + QStringLiteral(" on ") + interfaceName;
    doc.description = QStringLiteral("The topics between a fleet control and mobile robots that follow VDA 5050 ") +
                      versionText + QStringLiteral(". Schemas: the official JSON schemas of ") + repository +
                      QStringLiteral(" (MIT licence).");
    doc.nodes.push_back(_namespace(basePath, name,
                                   QStringLiteral("Mobile robots and their fleet control, VDA 5050 ") + versionText +
                                       QStringLiteral(". The interface name \"") + interfaceName +
                                       QStringLiteral("\" is chosen by the plant.")));
    DocNodePtr robot = _namespace(robotPath, QStringLiteral("Mobile robot"), QStringLiteral("The topics of one mobile robot."));
    for (DocParameter& p : robot->parameters) {
        // Two outcomes are enough because the path has just these two placeholders; a checked
        // interface name cannot bring in another one.
        p.description = p.name == u"manufacturer" ? QStringLiteral("Manufacturer of the robot, as in the header of its messages")
                                                  : QStringLiteral("Serial number of the robot, as in the header of its messages");
    }
    // Copied, not moved: the loop below still reads the robot's parameters.
    doc.nodes.push_back(robot);

    for (const auto& [topic, schema] : schemas.items()) {
        const VdaTopicPreset* preset = vdaTopicPreset(topic);
        if (!preset) continue;  // every bundled schema has its row
        const QString topicName = QString::fromStdString(topic);
        // Fresh for each topic, so that the prefix added below names the right one, as in "state:
        // " before the warning.
        QStringList warnings;
        SchemaNode payloadSchema = SchemaJson::fromJsonSchema(Vda5050Schemas::flatten(schema, schema, 0), warnings);
        for (const QString& w : warnings) result.warnings.push_back(topicName + QStringLiteral(": ") + w);

        auto node = std::make_shared<DocNode>(robotPath + u'/' + topicName);
        node->title = QString::fromUtf8(preset->title);
        node->description = QString::fromUtf8(preset->description);
        describeVdaNode(*node);
        DocumentationService::syncParameters(*node);
        // Runs after the parameters were synchronised, since there is nothing to match before. A
        // parameter without a namesake on the robot node keeps its own description.
        for (DocParameter& p : node->parameters) {
            for (const DocParameter& own : robot->parameters) {
                if (own.name == p.name) p.description = own.description;
            }
        }
        TopicSpec described;
        described.payload.format = PayloadFormat::json;
        described.payload.schema = std::move(payloadSchema);
        described.qos = preset->qos;
        described.retain = preset->retain;
        described.lastWill = preset->lastWill;
        described.interval.kind = preset->interval;
        described.interval.nominalMs = preset->nominalMs;
        described.interval.staleAfterMs = preset->staleAfterMs;
        described.mqtt5.contentType = QStringLiteral("application/json");
        described.mqtt5.utf8Payload = true;
        // For "state", `fromRobot` is true: the producer is "Mobile robot" and the consumer "Fleet
        // control". For "order" it is the other way round.
        described.producers = {preset->fromRobot ? kFromRobotRole : kToRobotRole};
        described.consumers = {preset->fromRobot ? kToRobotRole : kFromRobotRole};
        // Setting `topic` is what tells this node apart from the two namespaces.
        node->topic = std::move(described);
        doc.nodes.push_back(std::move(node));
    }
    doc.sortNodes();
    co_return result;
}
