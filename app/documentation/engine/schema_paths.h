#pragma once

// Schema paths name one node of a payload schema in a short text form: "$"
// for the root, then ".name" per object property and "[]" per level of array
// items, as in $.loads[].weight. The operations read and change the caller's
// schema tree in place.

#include "app/model/documentation/topic_description.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// One row of a flattened schema.
class SchemaRow {
public:
    QString path;
    const SchemaNode* node = nullptr;  // the node itself, not a copy
    bool required = false;             // in the required set of the object that holds it; false for items
};

class SchemaPaths {
public:
    // The step text of an array's items.
    static inline const QString kItems = QStringLiteral("[]");

    // The steps of a path (property names as they stand, "[]" for items), or
    // none when the text is no path; the root "$" alone has no steps and
    // gives none.
    static std::optional<QStringList> parse(const QString& path);
    // The node at the path, or none; never the root itself.
    static const SchemaNode* find(const SchemaNode* root, const QString& path);
    static SchemaNode* find(SchemaNode* root, const QString& path);
    static const SchemaNode* find(const std::optional<SchemaNode>& root, const QString& path) {
        return find(root ? &*root : nullptr, path);
    }
    static SchemaNode* find(std::optional<SchemaNode>& root, const QString& path) {
        return find(root ? &*root : nullptr, path);
    }
    // Puts `node` at the path, creating the objects and arrays on the way; it
    // takes over the children of a node it replaces. A property keeps its
    // place and gets or loses its required mark. Throws ArgumentError for a
    // path that does not parse, changing nothing.
    static void put(SchemaNode& root, const QString& path, SchemaNode node, bool required);
    // Removes the node at the path and its required mark; the parent keeps
    // its type. Nothing for a path that does not parse or leads nowhere.
    static void remove(SchemaNode& root, const QString& path);
    // Every node below the root, depth first, each parent before its
    // children, properties before items.
    static std::vector<SchemaRow> flatten(const SchemaNode* root);
    static std::vector<SchemaRow> flatten(const std::optional<SchemaNode>& root) {
        return flatten(root ? &*root : nullptr);
    }
    // "$" followed by the steps.
    static QString join(const QStringList& steps);
};
