#pragma once

// The pieces that every documentation export shares: the nodes in scope,
// the broker facts, the ids of exported topics and the JSON text layout.

#include "app/common/utils/date_time.h"
#include "app/common/utils/json_qt.h"
#include "app/documentation/export/doc_export_options.h"
#include "app/model/documentation/topic_documentation.h"

#include <QHash>
#include <QString>
#include <string>
#include <vector>

class MqttSettings;

class DocExport {
public:
    // The whole export in one text: the nodes in the options' scope in the
    // options' format. `exportedAt` (default now, local time) is shown by the
    // reports only. Never fails on documentation content.
    static QString run(const TopicDocumentation& documentation, const DocExportOptions& options,
                       const MqttSettings* settings, const std::optional<DateTime>& exportedAt = std::nullopt);

    // The JSON Schema bundle (draft 2020-12) of the nodes' payloads: "$schema",
    // "title" (the documentation's, else "MQTT topic payloads") and "$defs"
    // by path, for each topic whose payload format is known.
    static ordered_json jsonSchemaBundle(const TopicDocumentation& documentation, const std::vector<DocNodePtr>& nodes);

    // The nodes whose path equals the scope or begins with it and "/", in
    // the documentation's order; every node for no scope. Paths compare as
    // written, parameters included.
    static std::vector<DocNodePtr> nodesInScope(const TopicDocumentation& documentation,
                                                const std::optional<QString>& scope);
    // Host and port, transport and protocol version: nothing else of the
    // settings is read.
    static BrokerFacts brokerOf(const MqttSettings& settings);
    // An id per node, unique among the nodes given: the path without braces,
    // runs of other characters than A-Z, a-z, 0-9, ".", "_", "-" as one "_",
    // without leading and trailing "_"; "topic" when nothing is left; "_2",
    // "_3" … appended while the id is taken.
    static QHash<const DocNode*, QString> idsOf(const std::vector<DocNodePtr>& nodes);
    // The id of one path before it is made unique.
    static QString _baseId(const QString& path);

    // JSON text: two blanks per level, ": " after keys, {} and [] when empty,
    // no line end after the last brace.
    static std::string jsonText(const ordered_json& value);
    // The AsyncAPI document of the nodes as YAML or as that JSON text.
    static std::string asyncApiText(const TopicDocumentation& documentation, const std::vector<DocNodePtr>& nodes,
                                    const DocExportOptions& options, const MqttSettings* settings, bool yaml);
    // About the length of the JSON or YAML text of `value` at `indent`
    // blanks, found without writing it: enough to size the output once.
    static std::size_t textSizeEstimate(const ordered_json& value, int indent);
};
