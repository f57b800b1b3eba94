#pragma once

// Payload descriptions as JSON Schema objects and back. Schema objects are
// insertion-ordered maps; their key order is the order of every exported
// document. A conversion never fails: what it cannot represent it leaves
// out, and the import names each key it left out in a warning.

#include "app/common/utils/json_qt.h"
#include "app/common/utils/json_sink.h"
#include "app/model/documentation/topic_description.h"

#include <QString>
#include <QStringList>
#include <optional>

class SchemaJson {
public:
    // Schemas nested deeper than this are not read (their subtree is left out
    // with a warning), so no imported text can exhaust the stack.
    static constexpr int kMaxDepth = SchemaNode::kMaxDepth;

    // The schema object of a payload description; null for format unknown.
    static ordered_json ofPayload(const PayloadSpec& payload);
    // The schema object of one schema node and its subtree.
    static ordered_json toJsonSchema(const SchemaNode& node);
    // The same two objects written to a sink (the payload's format known).
    static void writePayload(JsonSink& out, const PayloadSpec& payload);
    static void writeJsonSchema(JsonSink& out, const SchemaNode& node);
    // The payload description of a schema object (or null); warnings are
    // appended to `warnings`.
    static PayloadSpec payloadOf(const ordered_json& schema, QStringList& warnings);
    // The schema node of a schema object at `path` ("$" for the root).
    static SchemaNode fromJsonSchema(const ordered_json& schema, QStringList& warnings,
                                     const QString& path = QStringLiteral("$"));

    // "type" of a schema type; none for mixed.
    static std::optional<QString> _typeName(SchemaType type);
    static SchemaType _typeOf(const ordered_json& type, bool propertiesIsMap);
    // A bound as written: whole values below 10^15 as integers.
    static ordered_json _number(double value);
    static void _writeNumber(JsonSink& out, double value);
    // An allowed value as written under a schema type.
    static ordered_json _enumValue(const QString& text, SchemaType type);
    static void _writeEnumValue(JsonSink& out, const QString& text, SchemaType type);
    // A copy of a map with every key in its text form.
    static ordered_json _map(const ordered_json& map);
    // The text form of an imported value: integers in decimal, reals in their
    // shortest form with a point, true, false, null, texts as they are.
    static QString _text(const ordered_json& value);

    // One conversion gives at most this many warnings; the rest are counted
    // in one last warning. A path longer than kMaxWarningPath characters is
    // shortened in its middle in a warning.
    static constexpr qsizetype kMaxWarnings = 1000;
    static constexpr qsizetype kMaxWarningPath = 256;

private:
    struct Walk;  // where a conversion stands, and its warnings

    // The members of a schema node's object, without its braces.
    static void _writeSchemaMembers(JsonSink& out, const SchemaNode& node);
    static SchemaNode fromJsonSchemaAt(const ordered_json& schema, Walk& walk, int depth);
};
