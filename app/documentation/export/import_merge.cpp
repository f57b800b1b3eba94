/*
 * Sorts the nodes of an imported documentation by how they relate to the current one, then writes
 * the chosen ones back. Building the plan looks each node up by path, then by the shape of its
 * path, and compares fields only where the path matches. The items share the current nodes by
 * pointer, and applying the plan finds a node's place again through that pointer. Between the two
 * steps a caller may change which items are selected. The comparison helpers work downwards from
 * node to topic, payload, schema and examples.
 */
#include "app/documentation/export/import_merge.h"

#include "app/documentation/engine/doc_path.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace {

using Json = ordered_json;

// Two reals as their JSON texts compare: NaN equals NaN, 0 differs from -0.
bool planSameReal(const std::optional<double>& a, const std::optional<double>& b) {
    // With one value missing, the two match only if both are; past this line both can be
    // dereferenced.
    if (!a || !b) return a.has_value() == b.has_value();
    // NaN is unequal to itself under ==, so without this line an unchanged NaN limit would make
    // its node count as changed.
    if (std::isnan(*a) || std::isnan(*b)) return std::isnan(*a) && std::isnan(*b);
    return *a == *b && std::signbit(*a) == std::signbit(*b);
}

// The required names count as a set: the export writes them sorted.
bool planSameSchema(const SchemaNode& a, const SchemaNode& b, int depth) {
    if (a.type != b.type || a.description != b.description || a.unit != b.unit || a.format != b.format ||
        !planSameReal(a.minimum, b.minimum) || !planSameReal(a.maximum, b.maximum) || a.enumValues != b.enumValues) {
        return false;
    }
    // Equal sizes let the loop check one direction only: a set of the same size that holds all
    // these names has no others.
    if (a.required.size() != b.required.size()) return false;
    for (const QString& name : a.required.values()) {
        if (!b.required.contains(name)) return false;
    }
    // Equal counts keep `other` from running past the end in the loop below, and the check on
    // `items` makes `*b.items` valid in the last line.
    if (a.properties.size() != b.properties.size() || a.items.has_value() != b.items.has_value()) return false;
    // Bounds the recursion. The root has depth 0, so a schema at kMaxDepth + 1 still has its own
    // fields and counts compared, but its children are taken as equal.
    if (depth > SchemaNode::kMaxDepth) return true;
    auto other = b.properties.begin();
    for (const auto& [name, child] : a.properties) {
        if (name != other->first || !planSameSchema(child, other->second, depth + 1)) return false;
        ++other;
    }
    return !a.items || planSameSchema(*a.items, *b.items, depth + 1);
}

// Examples without their capture topic and time, which an export leaves out.
bool planSameExamples(const std::vector<DocExample>& a, const std::vector<DocExample>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].payload != b[i].payload || a[i].note != b[i].note) return false;
    }
    return true;
}

bool planSameTopic(const TopicSpec& a, const TopicSpec& b) {
    const PayloadSpec& p = a.payload;
    const PayloadSpec& q = b.payload;
    // The schemas are dereferenced only after their has_value() results proved equal, so that test
    // must stay ahead of planSameSchema.
    if (p.format != q.format || p.unit != q.unit || !planSameReal(p.min, q.min) || !planSameReal(p.max, q.max) ||
        p.allowedValues != q.allowedValues || p.encoding != q.encoding || p.schema.has_value() != q.schema.has_value() ||
        (p.schema && !planSameSchema(*p.schema, *q.schema, 0)) || !planSameExamples(p.examples, q.examples)) {
        return false;
    }
    return a.qos == b.qos && a.retain == b.retain && a.interval == b.interval && a.mqtt5 == b.mqtt5 &&
           a.producers == b.producers && a.consumers == b.consumers && a.accessNotes == b.accessNotes &&
           a.sensitivity == b.sensitivity && a.lastWill == b.lastWill;
}

}  // namespace

QString printedImportState(ImportState state) { return QStringLiteral("ImportState.") + kImportStateNames.name(state); }

bool ImportPlan::_same(const DocNode& a, const DocNode& b) {
    // A field missing from this list can differ while the node still counts as the same, and a
    // merge then passes it over.
    if (a.path != b.path || a.title != b.title || a.description != b.description || a.status != b.status ||
        a.replacedBy != b.replacedBy || a.owner != b.owner || a.tags != b.tags || a.links != b.links ||
        a.parameters != b.parameters || a.topic.has_value() != b.topic.has_value()) {
        return false;
    }
    return !a.topic || planSameTopic(*a.topic, *b.topic);
}

ImportPlan ImportPlan::of(const TopicDocumentation& current, TopicDocumentation imported) {
    // The first current node of each path and of each shape.
    QHash<QString, DocNodePtr> byPath;
    QHash<QString, DocNodePtr> byShape;
    byPath.reserve(qsizetype(current.nodes.size()));
    for (const DocNodePtr& node : current.nodes) {
        // QHash::insert replaces an existing entry, so the test is what lets the first node of a
        // path win.
        if (!byPath.contains(node->path)) byPath.insert(node->path, node);
        // A current node whose path does not parse can still be met by its exact path, but never
        // causes a conflict.
        if (const auto parsed = DocPath::tryParse(node->path)) {
            const QString shape = parsed->shapeKey();
            if (!byShape.contains(shape)) byShape.insert(shape, node);
        }
    }

    ImportPlan plan;
    plan.imported = std::move(imported);
    plan.items.reserve(plan.imported.nodes.size());
    for (const DocNodePtr& node : plan.imported.nodes) {
        ImportItem item;
        item.imported = node;
        // An unknown path yields a null pointer, which leads on to the shape test.
        if (DocNodePtr same = byPath.value(node->path)) {
            item.existing = same;
            item.state = _same(*same, *node) ? ImportState::same : ImportState::changed;
        } else if (const auto parsed = DocPath::tryParse(node->path); parsed && byShape.contains(parsed->shapeKey())) {
            item.existing = byShape.value(parsed->shapeKey());
            item.state = ImportState::conflict;
        } else {
            item.state = ImportState::added;
        }
        // Items that are the same or in conflict start unselected, and selecting one has no effect
        // on a merge: applyTo handles only added and changed items.
        item.selected = item.state == ImportState::added || item.state == ImportState::changed;
        plan.items.push_back(std::move(item));
    }
    return plan;
}

void ImportPlan::applyTo(TopicDocumentation& documentation, bool replaceAll) const {
    if (replaceAll) {
        // Gathered before the nodes are replaced, since the old nodes are the source. If two share
        // a path, the later one's facts remain.
        QHash<QString, std::optional<ObservedTopic>> observed;
        for (const DocNodePtr& node : documentation.nodes) observed.insert(node->path, node->observed);
        documentation.title = imported.title;
        documentation.description = imported.description;
        documentation.owner = imported.owner;
        std::vector<DocNodePtr> nodes;
        nodes.reserve(imported.nodes.size());
        for (const DocNodePtr& node : imported.nodes) {
            DocNodePtr copy = node->copy();
            // Facts that came with the import win; otherwise those of the old node with exactly
            // this path are carried over, or none.
            if (!copy->observed) copy->observed = observed.value(copy->path);
            nodes.push_back(std::move(copy));
        }
        documentation.nodes = std::move(nodes);
    } else {
        // A merge only fills header texts that are empty, while a replacement overwrites them even
        // with empty ones.
        if (documentation.title.isEmpty()) documentation.title = imported.title;
        if (documentation.description.isEmpty()) documentation.description = imported.description;
        if (documentation.owner.isEmpty()) documentation.owner = imported.owner;
        // Holds indexes rather than references, because the push_back calls below may move the
        // vector's storage.
        std::unordered_map<const DocNode*, std::size_t> positions;
        for (std::size_t i = 0; i < documentation.nodes.size(); ++i) positions.emplace(documentation.nodes[i].get(), i);
        for (const ImportItem& item : items) {
            if (!item.selected) continue;
            if (item.state == ImportState::added) {
                documentation.nodes.push_back(item.imported->copy());
            } else if (item.state == ImportState::changed) {
                DocNodePtr copy = item.imported->copy();
                // Unlike in a replacement, the current node's facts win here even if the import
                // brought its own.
                copy->observed = item.existing->observed;
                // Fields edited on either side stay marked: title and owner here with owner and
                // tags there give title, owner and tags.
                InsertionOrderedSet edited = item.existing->editedFields;
                for (const QString& field : item.imported->editedFields.values()) edited.insert(field);
                copy->editedFields = std::move(edited);
                const auto at = positions.find(item.existing.get());
                if (at == positions.end()) {
                    // The node left the documentation after the plan was
                    // made: the chosen change is not lost, it is added.
                    documentation.nodes.push_back(std::move(copy));
                } else {
                    // The index is read before erase() invalidates `at`, and the copy's address is
                    // taken before the move empties the pointer.
                    const std::size_t index = at->second;
                    positions.erase(at);
                    positions.emplace(copy.get(), index);
                    documentation.nodes[index] = std::move(copy);
                }
            }
        }
    }
    documentation.revision += 1;
    // Sorting comes last because it ends the validity of the indexes in `positions`.
    documentation.sortNodes();
}

int ImportPlan::countOf(ImportState state) const {
    return int(std::count_if(items.begin(), items.end(), [&](const ImportItem& i) { return i.state == state; }));
}
