#include "app/documentation/export/import_merge.h"

#include "app/documentation/engine/doc_path.h"

#include <QHash>
#include <algorithm>
#include <optional>
#include <unordered_map>

namespace {

using Json = ordered_json;

// The levels of a path with its parameter names left out.
QString planShapeKey(const DocPath& path) {
    QString key;
    for (const DocSegment& segment : path.segments()) {
        key += segment.prefix;
        if (segment.isParameter()) {
            key += QChar(0x1);
            key += segment.suffix;
        }
        key += QChar(0x2);
    }
    return key;
}

// Sorts every "required" list of a schema tree: the export writes them
// sorted, so their order carries nothing.
void planSortRequired(Json& schema, int depth) {
    if (!schema.is_object() || depth > SchemaNode::kMaxDepth) return;
    const auto required = schema.find("required");
    if (required != schema.end() && required->is_array()) {
        std::sort(required->begin(), required->end(), [](const Json& a, const Json& b) { return a.dump() < b.dump(); });
    }
    const auto properties = schema.find("properties");
    if (properties != schema.end() && properties->is_object()) {
        for (auto& [name, child] : properties->items()) planSortRequired(child, depth + 1);
    }
    const auto items = schema.find("items");
    if (items != schema.end()) planSortRequired(*items, depth + 1);
}

}  // namespace

QString printedImportState(ImportState state) { return QStringLiteral("ImportState.") + kImportStateNames.name(state); }

std::string ImportPlan::_comparable(const DocNode& node) {
    Json json = node.toJson();
    json.erase("observed");
    json.erase("review");
    json.erase("editedFields");
    const auto topic = json.find("topic");
    if (topic != json.end() && topic->is_object()) {
        const auto payload = topic->find("payload");
        if (payload != topic->end() && payload->is_object()) {
            const auto schema = payload->find("schema");
            if (schema != payload->end()) planSortRequired(*schema, 0);
            const auto examples = payload->find("examples");
            if (examples != payload->end() && examples->is_array()) {
                for (Json& example : *examples) {
                    example.erase("topic");
                    example.erase("capturedAt");
                }
            }
        }
    }
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ImportPlan ImportPlan::of(const TopicDocumentation& current, TopicDocumentation imported) {
    // The first current node of each path and of each shape.
    QHash<QString, DocNodePtr> byPath;
    QHash<QString, DocNodePtr> byShape;
    byPath.reserve(qsizetype(current.nodes.size()));
    for (const DocNodePtr& node : current.nodes) {
        if (!byPath.contains(node->path)) byPath.insert(node->path, node);
        if (const auto parsed = DocPath::tryParse(node->path)) {
            const QString shape = planShapeKey(*parsed);
            if (!byShape.contains(shape)) byShape.insert(shape, node);
        }
    }

    ImportPlan plan;
    plan.imported = std::move(imported);
    plan.items.reserve(plan.imported.nodes.size());
    for (const DocNodePtr& node : plan.imported.nodes) {
        ImportItem item;
        item.imported = node;
        if (DocNodePtr same = byPath.value(node->path)) {
            item.existing = same;
            item.state = _comparable(*same) == _comparable(*node) ? ImportState::same : ImportState::changed;
        } else if (const auto parsed = DocPath::tryParse(node->path); parsed && byShape.contains(planShapeKey(*parsed))) {
            item.existing = byShape.value(planShapeKey(*parsed));
            item.state = ImportState::conflict;
        } else {
            item.state = ImportState::added;
        }
        item.selected = item.state == ImportState::added || item.state == ImportState::changed;
        plan.items.push_back(std::move(item));
    }
    return plan;
}

void ImportPlan::applyTo(TopicDocumentation& documentation, bool replaceAll) const {
    if (replaceAll) {
        QHash<QString, std::optional<ObservedTopic>> observed;
        for (const DocNodePtr& node : documentation.nodes) observed.insert(node->path, node->observed);
        documentation.title = imported.title;
        documentation.description = imported.description;
        documentation.owner = imported.owner;
        std::vector<DocNodePtr> nodes;
        nodes.reserve(imported.nodes.size());
        for (const DocNodePtr& node : imported.nodes) {
            DocNodePtr copy = node->copy();
            if (!copy->observed) copy->observed = observed.value(copy->path);
            nodes.push_back(std::move(copy));
        }
        documentation.nodes = std::move(nodes);
    } else {
        if (documentation.title.isEmpty()) documentation.title = imported.title;
        if (documentation.description.isEmpty()) documentation.description = imported.description;
        if (documentation.owner.isEmpty()) documentation.owner = imported.owner;
        std::unordered_map<const DocNode*, std::size_t> positions;
        for (std::size_t i = 0; i < documentation.nodes.size(); ++i) positions.emplace(documentation.nodes[i].get(), i);
        for (const ImportItem& item : items) {
            if (!item.selected) continue;
            if (item.state == ImportState::added) {
                documentation.nodes.push_back(item.imported->copy());
            } else if (item.state == ImportState::changed) {
                DocNodePtr copy = item.imported->copy();
                copy->observed = item.existing->observed;
                InsertionOrderedSet edited = item.existing->editedFields;
                for (const QString& field : item.imported->editedFields.values()) edited.insert(field);
                copy->editedFields = std::move(edited);
                const auto at = positions.find(item.existing.get());
                if (at == positions.end()) {
                    // The node left the documentation after the plan was
                    // made: the chosen change is not lost, it is added.
                    documentation.nodes.push_back(std::move(copy));
                } else {
                    const std::size_t index = at->second;
                    positions.erase(at);
                    positions.emplace(copy.get(), index);
                    documentation.nodes[index] = std::move(copy);
                }
            }
        }
    }
    documentation.revision += 1;
    documentation.sortNodes();
}

int ImportPlan::countOf(ImportState state) const {
    return int(std::count_if(items.begin(), items.end(), [&](const ImportItem& i) { return i.state == state; }));
}
