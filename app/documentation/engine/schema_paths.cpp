/*
 * Translates schema paths into steps and uses them to look up, insert, remove and list nodes of a
 * schema tree. parse is the common entry: find, put and remove work on its steps, and a path it
 * refuses leads to no node, an exception or no change respectively. join is its counterpart and
 * lets remove address the parent of a node. Nodes found or listed are pointers into the caller's
 * tree, so they hold only while that tree stays in place.
 */
#include "app/documentation/engine/schema_paths.h"

#include "vlm_kit/src/service/errors.h"

namespace {

// A mixed node stays mixed, since it may carry items too. Any other type is overwritten, but
// properties already in the node are left there.
void makeArray(SchemaNode& node) {
    if (node.type != SchemaType::array && node.type != SchemaType::mixed) node.type = SchemaType::array;
}

void makeObject(SchemaNode& node) {
    if (node.type != SchemaType::object && node.type != SchemaType::mixed) node.type = SchemaType::object;
}

void flattenInto(const SchemaNode& node, const QString& path, std::vector<SchemaRow>& rows) {
    for (const auto& [name, child] : node.properties) {
        const QString childPath = path + QLatin1Char('.') + name;
        // The row points at the child inside the tree, so the tree must outlive the rows and not
        // be restructured while they are used.
        rows.push_back(SchemaRow{childPath, &child, node.required.contains(name)});
        flattenInto(child, childPath, rows);
    }
    if (node.items) {
        const QString itemsPath = path + SchemaPaths::kItems;
        rows.push_back(SchemaRow{itemsPath, node.items.get(), false});
        flattenInto(*node.items, itemsPath, rows);
    }
}

}  // namespace

// "$.loads[].weight" gives "loads", "[]", "weight". The walk starts after the "$" and each turn
// consumes one whole step, so `at` always stands on the start of a step.
std::optional<QStringList> SchemaPaths::parse(const QString& path) {
    if (!path.startsWith(QLatin1Char('$'))) return std::nullopt;
    QStringList steps;
    const qsizetype n = path.size();
    qsizetype at = 1;
    while (at < n) {
        const QChar c = path[at];
        if (c == QLatin1Char('[')) {
            if (at + 1 >= n || path[at + 1] != QLatin1Char(']')) return std::nullopt;
            steps << kItems;
            at += 2;
        } else if (c == QLatin1Char('.')) {
            qsizetype end = at + 1;
            while (end < n) {
                const QChar e = path[end];
                // Brackets end a name, so no property step can read "[]" and be confused with
                // items. A stray "]" stops the name here and is then refused by the outer loop.
                if (e == QLatin1Char('.') || e == QLatin1Char('[') || e == QLatin1Char(']')) break;
                ++end;
            }
            if (end == at + 1) return std::nullopt;  // a point without a name
            steps << path.mid(at + 1, end - at - 1);
            at = end;
        } else {
            return std::nullopt;
        }
    }
    if (steps.isEmpty()) return std::nullopt;
    return steps;
}

SchemaNode* SchemaPaths::find(SchemaNode* root, const QString& path) {
    if (!root) return nullptr;
    const std::optional<QStringList> steps = parse(path);
    if (!steps) return nullptr;
    SchemaNode* node = root;
    for (const QString& step : *steps) {
        // A step that leads nowhere ends the search; missing nodes are not created here, unlike in
        // put.
        node = step == kItems ? node->items.get() : node->properties.find(step);
        if (!node) return nullptr;
    }
    return node;
}

const SchemaNode* SchemaPaths::find(const SchemaNode* root, const QString& path) {
    // The other overload just reads the tree, so casting const away changes nothing, and the
    // result is const again for the caller.
    return find(const_cast<SchemaNode*>(root), path);
}

void SchemaPaths::put(SchemaNode& root, const QString& path, SchemaNode node, bool required) {
    const std::optional<QStringList> steps = parse(path);
    if (!steps) throw ArgumentError(QStringLiteral("Not a schema path: %1").arg(path));
    SchemaNode* current = &root;
    // Walks to the parent of the last step. With an empty root, "$.loads[].weight" makes the root
    // an object, loads an array and its items an object, before weight itself is placed.
    for (qsizetype i = 0; i + 1 < steps->size(); ++i) {
        const QString& step = (*steps)[i];
        if (step == kItems) {
            makeArray(*current);
            if (!current->items) current->items = SchemaNode();
            current = current->items.get();
        } else {
            makeObject(*current);
            SchemaNode* child = current->properties.find(step);
            if (!child) {
                current->properties.insert(step, SchemaNode());
                // Looked up again after the insert to get the address of the node stored in the
                // tree.
                child = current->properties.find(step);
            }
            current = child;
        }
    }
    const QString& last = steps->last();
    SchemaNode* existing = last == kItems ? current->items.get() : current->properties.find(last);
    // The children must be moved out before the old node is overwritten below. Its properties and
    // required set replace those of the new node, while its items are used only if the new node
    // brings none.
    if (existing) {
        node.properties = std::move(existing->properties);
        node.required = std::move(existing->required);
        if (!node.items) node.items = std::move(existing->items);
    }
    if (last == kItems) {
        makeArray(*current);
        current->items = std::move(node);
        // Items have no required mark, so `required` has no effect for them.
        return;
    }
    makeObject(*current);
    current->properties.insert(last, std::move(node));
    if (required) {
        current->required.insert(last);
    } else {
        current->required.remove(last);
    }
}

void SchemaPaths::remove(SchemaNode& root, const QString& path) {
    const std::optional<QStringList> steps = parse(path);
    if (!steps) return;
    SchemaNode* parent = &root;
    // A single step has the root as its parent. That case cannot go through find, because join
    // would give "$", which parse refuses.
    if (steps->size() > 1) parent = find(&root, join(steps->mid(0, steps->size() - 1)));
    if (!parent) return;
    const QString& last = steps->last();
    if (last == kItems) {
        parent->items.reset();
        return;
    }
    parent->properties.remove(last);
    // The mark goes with the property; left behind, it would still demand a member that the schema
    // no longer describes.
    parent->required.remove(last);
}

std::vector<SchemaRow> SchemaPaths::flatten(const SchemaNode* root) {
    std::vector<SchemaRow> rows;
    if (root) flattenInto(*root, QStringLiteral("$"), rows);
    return rows;
}

// Reverses parse for steps that came from it. No steps give "$", which parse in turn does not
// accept.
QString SchemaPaths::join(const QStringList& steps) {
    QString out = QStringLiteral("$");
    for (const QString& step : steps) {
        if (step == kItems) {
            out += kItems;
        } else {
            out += QLatin1Char('.') + step;
        }
    }
    return out;
}
