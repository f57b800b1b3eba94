#pragma once

// The documentation nodes in scope as one AsyncAPI 3.0.0 document: a
// channel, a receive operation and a message per topic, keyed by the
// topic's id; facts that AsyncAPI has no field for in "x-ombrix-" keys;
// namespaces in "x-ombrix-namespaces". The document is an insertion-ordered
// map, written as YAML or JSON by the export.

#include "app/common/utils/json_qt.h"
#include "app/common/utils/json_sink.h"
#include "app/documentation/export/doc_export_options.h"
#include "app/model/documentation/topic_documentation.h"

#include <QString>
#include <optional>
#include <vector>

class MqttSettings;

class AsyncApiExporter {
public:
    static ordered_json build(const TopicDocumentation& documentation, const std::vector<DocNodePtr>& nodes,
                              const DocExportOptions& options, const MqttSettings* settings);
    // The same document written to a sink, without building its tree.
    static void write(JsonSink& out, const TopicDocumentation& documentation, const std::vector<DocNodePtr>& nodes,
                      const DocExportOptions& options, const MqttSettings* settings);

    static void _channel(JsonSink& out, const DocNode& node, const QString& id, const DocExportOptions& options);
    static void _operation(JsonSink& out, const DocNode& node, const QString& id);
    static void _message(JsonSink& out, const DocNode& node, const DocExportOptions& options);
    static void _parameter(JsonSink& out, const DocParameter& parameter);
    static void _namespace(JsonSink& out, const DocNode& node);
    // A json example as the value it parses to, else (and for every other
    // format) the text itself.
    static ordered_json _examplePayload(const QString& payload, PayloadFormat format);

    // Whether a URL can stand in "externalDocs": an absolute URI.
    static bool _isAbsoluteUri(const QString& url);
    // Topics whose captured payloads stay out of exports meant for sharing.
    static bool isPrivate(const TopicSpec& topic);
    // The parameter names of a path, in order.
    static QStringList _parameterNames(const QString& path);
};
