#pragma once

#include "app/common/utils/json_qt.h"
#include "app/model/protocol/vda_version.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <string_view>

// The JSON schemas of the VDA 5050 messages that come with the program, one
// per version and topic at ":/assets/vda5050/<version text>/<topic>.schema",
// and their reduction to the plain subset of JSON Schema the documentation
// reads. Schemas are held as JSON values: objects keep their key order.
class Vda5050Schemas {
public:
    // References are followed at most this often for one schema.
    static constexpr int kMaxResolvePasses = 10;
    // `flatten` gives an empty schema below this depth.
    static constexpr int kMaxDepth = 40;
    // One `flatten` call flattens at most this many schemas; the rest give
    // empty schemas. A schema that refers to itself from two places would
    // otherwise take 2^40 steps.
    static constexpr std::size_t kMaxFlattenedSchemas = 20'000;

    // The topic words of a version: six for v2, all eight for v3.
    static QStringList topicsOf(VdaVersion version);
    // The path of the schema file of one version and topic.
    static QString pathOf(VdaVersion version, const QString& topic);

    // Every schema of the version, by topic word in the order of `topicsOf`.
    // Throws FormatException when a file is missing, is not JSON or YAML, or
    // does not hold an object.
    static QCoro::Task<ordered_json> load(VdaVersion version);

    // The plain form of a YAML (or JSON) document text (`YamlReader`, with
    // its limits); throws FormatException unless it holds an object. `what`
    // names the text in the message.
    static ordered_json _parse(std::string_view text, const QString& what);
    // Visits every object of `value`, parents before children.
    static void _walk(ordered_json& value, const std::function<void(ordered_json&)>& visit);
    // The repairs the version 3 factsheet schema needs, for one object.
    static void _correctFactsheet(ordered_json& map);
    // The object itself, or an empty object.
    static ordered_json _map(const ordered_json& value);
    // Follows "#/…" references from `root`, the schema's own entries
    // overlaying the target's.
    static ordered_json _resolve(const ordered_json& schema, const ordered_json& root);
    // The schema reduced to "type", "description", "format", "minimum",
    // "maximum", "enum", "required", "x-unit", "properties" and "items",
    // references resolved and the "then" branches of "allOf" merged.
    static ordered_json flatten(const ordered_json& schema, const ordered_json& root, int depth);
};
