/*
 * Reads and edits the documentation of the open project through the project manager, so a change
 * of project takes effect at the next call. The editing methods alter the shared nodes in place
 * and end in notifyChanged(), which drops the topic index and then raises the event; match()
 * rebuilds that index when it is next needed. Adding and moving also bring node parameters in step
 * with the path and sort the list again. Code that edits nodes obtained from here directly has to
 * call notifyChanged() itself, or match() keeps answering from the old index.
 */
#include "app/documentation/documentation_service.h"

#include "app/documentation/engine/doc_path.h"
#include "app/project/project_manager.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"

#include <QHash>

DocumentationService::DocumentationService(ProjectManager* projects, QObject* parent)
    : QObject(parent), _projects(projects ? projects : &ServiceRegistry::instance().get<ProjectManager>()) {}

DocumentationService::~DocumentationService() = default;

TopicDocumentation* DocumentationService::documentation() const {
    const auto& project = _projects->currentProject();
    return project ? &project->documentation : nullptr;
}

TopicDocumentation& DocumentationService::requireDocumentation() const {
    TopicDocumentation* doc = documentation();
    if (!doc) throw StateError(QStringLiteral("No project is open"));
    return *doc;
}

std::vector<DocNodePtr>& DocumentationService::nodes() {
    if (TopicDocumentation* doc = documentation()) return doc->nodes;
    // Callers get a mutable reference and may have added nodes to it, so it is emptied before
    // being handed out again.
    _noNodes.clear();
    return _noNodes;
}

DocNodePtr DocumentationService::nodeAt(const QString& path) const {
    const TopicDocumentation* doc = documentation();
    return doc ? doc->nodeAt(path) : nullptr;
}

std::vector<DocNodePtr> DocumentationService::nodesAtOrBelow(const QString& path) const {
    std::vector<DocNodePtr> out;
    if (const TopicDocumentation* doc = documentation()) {
        for (const auto& n : doc->nodes) {
            if (DocPath::isAtOrBelow(n->path, path)) out.push_back(n);
        }
    }
    return out;
}

std::optional<DocPathConflict> DocumentationService::conflictOf(const QString& path, const QSet<QString>& ignore) const {
    const TopicDocumentation* doc = documentation();
    if (!doc) return std::nullopt;
    const std::optional<DocPath> parsed = DocPath::tryParse(path);
    for (const auto& n : doc->nodes) {
        if (ignore.contains(n->path)) continue;
        if (n->path == path) return DocPathConflict::exists;
        // A path that does not parse can still conflict by equal text, but has no shape to
        // compare.
        if (!parsed) continue;
        const std::optional<DocPath> other = DocPath::tryParse(n->path);
        if (other && parsed->sameShape(*other)) return DocPathConflict::sameShape;
    }
    return std::nullopt;
}

// With "a/b" and "a/b2" taken, "a/b" gives "a/b3". Without a project nothing conflicts and the
// base comes back.
QString DocumentationService::uniquePath(const QString& base) const {
    if (!conflictOf(base)) return base;
    for (qint64 n = 2;; ++n) {
        const QString candidate = base + QString::number(n);
        if (!conflictOf(candidate)) return candidate;
    }
}

std::optional<DocMatch> DocumentationService::match(QStringView topic) {
    const auto& project = _projects->currentProject();
    if (!project) return std::nullopt;
    // Another project, or another documentation object, needs a new index.
    if (!_index || _indexedProject.lock() != project || _indexedDocumentation != &project->documentation) {
        _index.emplace(project->documentation.nodes, true);
        _indexedProject = project;
        _indexedDocumentation = &project->documentation;
    }
    return _index->match(topic);
}

void DocumentationService::addNode(DocNodePtr node) {
    TopicDocumentation& doc = requireDocumentation();
    // Must come before the push, which moves the pointer away.
    syncParameters(*node);
    doc.nodes.push_back(std::move(node));
    doc.sortNodes();
    notifyChanged();
}

DocNodePtr DocumentationService::ensureNode(const QString& path) {
    if (DocNodePtr existing = nodeAt(path)) return existing;
    auto node = std::make_shared<DocNode>(path);
    addNode(node);
    return node;
}

int DocumentationService::deletePath(const QString& path) {
    TopicDocumentation& doc = requireDocumentation();
    const auto before = doc.nodes.size();
    std::erase_if(doc.nodes, [&](const DocNodePtr& n) { return DocPath::isAtOrBelow(n->path, path); });
    const int removed = int(before - doc.nodes.size());
    notifyChanged();
    return removed;
}

int DocumentationService::clearAll() {
    TopicDocumentation& doc = requireDocumentation();
    const int count = int(doc.nodes.size());
    doc.nodes.clear();
    notifyChanged();
    return count;
}

void DocumentationService::setTopic(const DocNodePtr& node, bool topic) {
    // Returning early also keeps an existing description from being replaced by an empty one.
    if (node->topic.has_value() == topic) return;
    if (topic) {
        node->topic = TopicSpec();
    } else {
        node->topic.reset();
    }
    notifyChanged();
}

DocNodePtr DocumentationService::duplicate(const DocNodePtr& node) {
    requireDocumentation();
    DocNodePtr copy = node->copy();
    // The path is set before addNode(), which derives the parameters and the sort position from
    // it. Only this node is copied, not those below it.
    copy->path = uniquePath(node->path + QStringLiteral("_copy"));
    addNode(copy);
    return copy;
}

QStringList DocumentationService::movePath(const QString& from, const QString& to) {
    TopicDocumentation& doc = requireDocumentation();
    const std::vector<DocNodePtr> moved = nodesAtOrBelow(from);
    // Paths that the branch itself gives up do not count as taken, so a branch can move into its
    // own former place, such as "a" to "a/b".
    QSet<QString> oldPaths;
    for (const auto& n : moved) oldPaths.insert(n->path);
    QStringList newPaths;
    // The rest of the path keeps its leading slash: moving "a/b" to "x" turns "a/b/c" into "x/c"
    // and "a/b" into "x".
    for (const auto& n : moved) newPaths << to + n->path.mid(from.size());
    // Every new path is checked before anything changes.
    for (const QString& path : newPaths) {
        if (DocPath::validate(path) || conflictOf(path, oldPaths)) {
            throw ArgumentError(QStringLiteral("Invalid argument (to): the branch cannot move to \"%1\", which is "
                                               "invalid or documented already")
                                    .arg(path));
        }
    }
    for (std::size_t i = 0; i < moved.size(); ++i) {
        // The old path is kept because syncParameters() needs it to carry parameters over by
        // position.
        const QString oldPath = moved[i]->path;
        moved[i]->path = newPaths[qsizetype(i)];
        syncParameters(*moved[i], oldPath);
    }
    // References are followed in the whole documentation, not just in the moved branch, since any
    // node may name a moved one as its replacement.
    for (const auto& n : doc.nodes) {
        if (n->replacedBy && DocPath::isAtOrBelow(*n->replacedBy, from)) {
            n->replacedBy = to + n->replacedBy->mid(from.size());
        }
    }
    doc.sortNodes();
    notifyChanged();
    return newPaths;
}

// The index goes before the event, so a handler that calls match() already gets the new state.
void DocumentationService::notifyChanged() {
    _index.reset();
    _indexedProject.reset();
    _indexedDocumentation = nullptr;
    Q_EMIT changedEvent();
}

void DocumentationService::requestDiscover(const QString& recordingId) {
    Q_EMIT discoverRequestedEvent(DocDiscoverEventArgs{recordingId});
}

void DocumentationService::syncParameters(DocNode& node, const std::optional<QString>& oldPath) {
    const QStringList names = DocPath::parameterNames(node.path);
    const QStringList oldNames = oldPath ? DocPath::parameterNames(*oldPath) : QStringList();
    QHash<QString, const DocParameter*> byName;
    // These pointers refer into node.parameters, which therefore stays untouched until the last
    // line replaces it.
    for (const auto& p : node.parameters) byName.insert(p.name, &p);  // the later one of a name wins
    std::vector<DocParameter> out;
    out.reserve(std::size_t(names.size()));
    // Position lets a renamed parameter keep its description: if the only parameter changes from
    // "id" to "device", "device" takes over what "id" had. With a different number of parameters,
    // only equal names carry over.
    const bool byPosition = oldPath && oldNames.size() == names.size();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const DocParameter* carried = byPosition ? byName.value(oldNames[i]) : nullptr;
        if (!carried) carried = byName.value(names[i]);
        DocParameter p = carried ? *carried : DocParameter(names[i]);
        p.name = names[i];
        out.push_back(std::move(p));
    }
    node.parameters = std::move(out);
}
