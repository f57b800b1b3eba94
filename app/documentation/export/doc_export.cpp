/*
 * Turns a topic documentation into one export text. The nodes are narrowed to the scope first, and
 * that list is then handed to the renderer for the chosen format: report blocks, AsyncAPI, a JSON
 * Schema bundle or CSV. The schema bundle is built as a JSON tree and then printed, while AsyncAPI
 * is streamed into a JSON or YAML writer. The helpers for broker facts, topic ids and size
 * estimates keep no state between calls.
 */
#include "app/documentation/export/doc_export.h"

#include "app/common/utils/json_text_sink.h"
#include "app/documentation/export/asyncapi_exporter.h"
#include "app/documentation/export/csv_exporter.h"
#include "app/documentation/export/doc_blocks.h"
#include "app/documentation/export/schema_json.h"
#include "app/documentation/export/yaml_writer.h"
#include "app/mqtt/mqtt_settings.h"

#include <QSet>

std::vector<DocNodePtr> DocExport::nodesInScope(const TopicDocumentation& documentation,
                                                const std::optional<QString>& scope) {
    if (!scope) return documentation.nodes;
    std::vector<DocNodePtr> out;
    // The slash keeps siblings out: scope "home/a" takes "home/a/t" but not "home/ab". A scope
    // that matches nothing gives an empty list, and the export still runs on it.
    const QString below = *scope + u'/';
    for (const DocNodePtr& node : documentation.nodes) {
        if (node->path == *scope || node->path.startsWith(below)) out.push_back(node);
    }
    return out;
}

QString DocExport::run(const TopicDocumentation& documentation, const DocExportOptions& options,
                       const MqttSettings* settings, const std::optional<DateTime>& exportedAt) {
    const std::vector<DocNodePtr> nodes = nodesInScope(documentation, options.scope);
    switch (options.format) {
    case DocExportFormat::markdown:
    case DocExportFormat::html: {
        const DocBlocks report =
            DocBlocks::build(documentation, nodes, options, settings, exportedAt ? *exportedAt : DateTime::now());
        return options.format == DocExportFormat::markdown ? report.toMarkdown() : report.toHtml();
    }
    case DocExportFormat::asyncapiYaml:
        return QString::fromStdString(asyncApiText(documentation, nodes, options, settings, true));
    case DocExportFormat::asyncapiJson:
        return QString::fromStdString(asyncApiText(documentation, nodes, options, settings, false));
    // The bundle and the CSV receive neither options nor settings, so the switches for examples,
    // observed facts and broker have no effect on them.
    case DocExportFormat::jsonSchema: return QString::fromStdString(jsonText(jsonSchemaBundle(documentation, nodes)));
    case DocExportFormat::csv: return CsvExporter::write(nodes);
    }
    // Reached only by a value outside the enum; with no default case, compilers can warn when a
    // new format is not handled.
    return {};
}

ordered_json DocExport::jsonSchemaBundle(const TopicDocumentation& documentation, const std::vector<DocNodePtr>& nodes) {
    ordered_json bundle = ordered_json::object();
    bundle["$schema"] = "https://json-schema.org/draft/2020-12/schema";
    bundle["title"] = documentation.title.isEmpty() ? QStringLiteral("MQTT topic payloads") : documentation.title;
    ordered_json defs = ordered_json::object();
    for (const DocNodePtr& node : nodes) {
        if (!node->topic) continue;
        ordered_json schema = SchemaJson::ofPayload(node->topic->payload);
        // A null schema leaves the topic out of "$defs" altogether instead of adding an empty
        // definition.
        if (schema.is_null()) continue;
        ordered_json definition = ordered_json::object();
        // Set before the schema's keys so that it comes first in the ordered object; a "title"
        // within the schema replaces its value.
        if (!node->title.isEmpty()) definition["title"] = node->title;
        if (schema.is_object()) {
            for (auto& [key, value] : schema.items()) definition[key] = std::move(value);
        }
        // The key is the whole path, slashes included, so a JSON Pointer to it has to write each
        // "/" as "~1". Of two nodes with equal paths the later definition remains.
        defs[node->path.toStdString()] = std::move(definition);
    }
    bundle["$defs"] = std::move(defs);
    return bundle;
}

BrokerFacts DocExport::brokerOf(const MqttSettings& settings) {
    BrokerFacts facts;
    facts.host = settings.hostname + u':' + QString::number(settings.port);
    if (settings.useWebSockets) {
        facts.protocol = settings.useSsl ? QStringLiteral("wss") : QStringLiteral("ws");
    } else {
        facts.protocol = settings.useSsl ? QStringLiteral("mqtts") : QStringLiteral("mqtt");
    }
    // Every version other than v5 is reported as 3.1.1.
    facts.protocolVersion =
        settings.protocolVersion == MqttProtocolVersion::v5 ? QStringLiteral("5") : QStringLiteral("3.1.1");
    return facts;
}

QString DocExport::_baseId(const QString& path) {
    QString id;
    id.reserve(path.size());
    bool inRun = false;
    for (const QChar c : path) {
        // Skipping a brace leaves inRun alone, so "a/{}/b" is still one run and gives "a_b", and
        // "home/{room}/t" gives "home_room_t".
        if (c == u'{' || c == u'}') continue;
        const char16_t u = c.unicode();
        const bool kept = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
                          u == u'.' || u == u'_' || u == u'-';
        // An underscore from the path counts as kept and ends the run, so "a/_b" becomes "a__b".
        if (kept) {
            id += c;
            inRun = false;
        } else if (!inRun) {
            id += u'_';
            inRun = true;
        }
    }
    // Trimming also removes underscores that the path itself had at its ends: "_x/" becomes "x".
    qsizetype start = 0;
    qsizetype end = id.size();
    while (start < end && id[start] == u'_') ++start;
    while (end > start && id[end - 1] == u'_') --end;
    id = id.mid(start, end - start);
    return id.isEmpty() ? QStringLiteral("topic") : id;
}

QHash<const DocNode*, QString> DocExport::idsOf(const std::vector<DocNodePtr>& nodes) {
    QHash<const DocNode*, QString> ids;
    QSet<QString> given;
    // Per base id, the first number not tried yet: the ones before it are
    // taken for good, so many equal paths cost no more than one each.
    QHash<QString, int> nextNumber;
    for (const DocNodePtr& node : nodes) {
        const QString base = _baseId(node->path);
        QString id = base;
        // Ids depend on the order of the nodes: "a/b", "a_b" and "a b" become "a_b", "a_b_2" and
        // "a_b_3".
        if (given.contains(id)) {
            int n = nextNumber.value(base, 2);
            // A numbered id may already belong to another path. For "a/2", "a", "a" the third node
            // finds "a_2" taken, gets "a_3", and 4 is stored as the next number for "a".
            do {
                id = base + u'_' + QString::number(n++);
            } while (given.contains(id));
            nextNumber.insert(base, n);
        }
        given.insert(id);
        ids.insert(node.get(), id);
    }
    return ids;
}

std::size_t DocExport::textSizeEstimate(const ordered_json& value, int indent) {
    switch (value.type()) {
    case ordered_json::value_t::object: {
        std::size_t size = 2;
        for (const auto& [key, child] : value.get_ref<const ordered_json::object_t&>()) {
            // The 8 covers two more blanks of indent, two quotes, colon and blank, comma and line
            // end.
            size += std::size_t(indent) + key.size() + 8 + textSizeEstimate(child, indent + 2);
        }
        return size + std::size_t(indent);
    }
    case ordered_json::value_t::array: {
        std::size_t size = 2;
        for (const ordered_json& child : value.get_ref<const ordered_json::array_t&>()) {
            size += std::size_t(indent) + 4 + textSizeEstimate(child, indent + 2);
        }
        return size + std::size_t(indent);
    }
    case ordered_json::value_t::string:
        // Bytes plus the quotes; characters that need escaping make the real text longer.
        return value.get_ref<const std::string&>().size() + 2;
    default:
        return 8;
    }
}

std::string DocExport::jsonText(const ordered_json& value) {
    JsonTextSink out(JsonTextSink::Layout::indented, JsonTextSink::InvalidUtf8::replace);
    // One buffer of about the final size: growing a text of tens of
    // megabytes step by step copies it and touches fresh memory each time.
    const std::size_t estimate = textSizeEstimate(value, 0);
    // The extra eighth leaves room for what the estimate does not count, such as escapes: 8000
    // becomes 9000.
    out.reserve(estimate + estimate / 8);
    out.tree(value);
    return out.take();
}

std::string DocExport::asyncApiText(const TopicDocumentation& documentation, const std::vector<DocNodePtr>& nodes,
                                    const DocExportOptions& options, const MqttSettings* settings, bool yaml) {
    // Written straight from the documentation, without the document's tree.
    // About the text of a topic with a schema, an example and observed facts.
    const std::size_t estimate = 4096 + nodes.size() * (yaml ? 6144 : 8192);
    // Both writers are driven by the same exporter, so the formats differ only in notation. Ten
    // nodes reserve 65536 bytes for YAML and 86016 for JSON.
    if (yaml) {
        YamlWriter out;
        out.reserve(estimate);
        AsyncApiExporter::write(out, documentation, nodes, options, settings);
        return out.take();
    }
    JsonTextSink out(JsonTextSink::Layout::indented, JsonTextSink::InvalidUtf8::replace);
    out.reserve(estimate);
    AsyncApiExporter::write(out, documentation, nodes, options, settings);
    return out.take();
}
