/*
 * Holds what the documentation tab shows over the documentation, project, discovery and check
 * services: the tree of levels, the selection, filter and search, the severity marks and the one
 * editor that fits the selection. Service signals enter through the connections made in the
 * constructor and end in a rebuild or a notification, with the tree rows refreshed before the
 * listeners are told. Edits go out to the services, and their change signal brings the new state
 * back through `_onChanged`. Operations that move or delete nodes adjust the selection before
 * calling the service, because a rebuild drops a selection it cannot find. Disposing cuts the
 * connections.
 */
#include "app/documentation/widgets/documentation_viewmodel.h"

#include "app/documentation/documentation_service.h"
#include "app/documentation/engine/conformance_checker.h"
#include "app/documentation/engine/doc_path.h"
#include "app/documentation/engine/documentation_analyzer.h"
#include "app/documentation/engine/simulation_builder.h"
#include "app/documentation/export/csv_exporter.h"
#include "app/documentation/export/doc_export.h"
#include "app/documentation/widgets/doc_node_editor_model.h"
#include "app/documentation/widgets/doc_root_editor_model.h"
#include "app/documentation/widgets/doc_tree_row_model.h"
#include "app/documentation/widgets/documentation_files.h"
#include "app/model/project.h"
#include "app/project/project_manager.h"
#include "app/simulator/engine/simulator.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"

std::optional<DocumentationServices> DocumentationServices::fromRegistry() {
    auto& registry = ServiceRegistry::instance();
    auto* documentation = registry.find<DocumentationService>();
    auto* projects = registry.find<ProjectManager>();
    auto* discovery = registry.find<DiscoveryService>();
    auto* check = registry.find<CheckService>();
    // All four services or nothing, so that code holding the result needs no null checks.
    if (!documentation || !projects || !discovery || !check) return std::nullopt;
    return DocumentationServices{*documentation, *projects, *discovery, *check};
}

// The tree starts as the tree of no nodes and is thus never missing. With an empty documentation
// the first rebuild finds 0 nodes against 0 built ones, takes that for the same shape and keeps
// this tree.
DocumentationViewmodel::DocumentationViewmodel(DocumentationServices services, QObject* parent)
    : VlmChangeNotifier(parent), _services(services), _tree(DocTreeEntry::build({})) {
    _files = new DocumentationFiles(this);
    auto& d = _services.documentation;
    auto& p = _services.projects;
    auto& ds = _services.discovery;
    auto& cs = _services.check;
    // The connections are kept so that `dispose` can cut each of them. The callbacks are tested at
    // every event, since their owner sets them only after this constructor has run.
    _subscriptions = {
        connect(&d, &DocumentationService::changedEvent, this, &DocumentationViewmodel::_onChanged),
        connect(&d, &DocumentationService::discoverRequestedEvent, this,
                [this](const DocDiscoverEventArgs& args) {
                    if (onDiscoverRequested) onDiscoverRequested(args.recordingId);
                }),
        connect(&p, &ProjectManager::projectOpenedEvent, this, &DocumentationViewmodel::_onProjectChanged),
        connect(&p, &ProjectManager::projectClosedEvent, this, &DocumentationViewmodel::_onProjectChanged),
        connect(&ds, &DiscoveryService::stateChangedEvent, this, &DocumentationViewmodel::_onDiscoveryChanged),
        connect(&ds, &DiscoveryService::tickEvent, this, &DocumentationViewmodel::_onDiscoveryChanged),
        connect(&ds, &DiscoveryService::resultEvent, this, &DocumentationViewmodel::_onDiscoveryResult),
        connect(&ds, &DiscoveryService::errorEvent, this,
                [this](const DiscoveryErrorEventArgs& args) {
                    if (onDiscoveryError) onDiscoveryError(args.message);
                }),
        connect(&cs, &CheckService::stateChangedEvent, this, &DocumentationViewmodel::_onDiscoveryChanged),
        connect(&cs, &CheckService::tickEvent, this, &DocumentationViewmodel::_onDiscoveryChanged),
        connect(&cs, &CheckService::errorEvent, this,
                [this](const CheckErrorEventArgs& args) {
                    if (onCheckError) onCheckError(args.message);
                }),
    };
    _treeRows = new DocTreeRowModel(*this, this);
    _rebuild();
    // Comes after the rebuild, because the rows derive from the tree and the severities that it
    // fills.
    _treeRows->refresh();
}

DocumentationViewmodel::~DocumentationViewmodel() {
    dispose();
    delete _files;
}

void DocumentationViewmodel::setSimulator(Simulator* simulator) { _simulator = simulator; }

void DocumentationViewmodel::setFileDialogs(std::shared_ptr<FileDialogs> dialogs) { _files->setDialogs(std::move(dialogs)); }

std::shared_ptr<FileDialogs> DocumentationViewmodel::fileDialogs() const { return _files->dialogs(); }

void DocumentationViewmodel::dispose() {
    // The page and the destructor may both dispose; the second call ends here.
    if (disposed()) return;
    for (auto& subscription : _subscriptions) disconnect(subscription);
    if (_nodeEditor) {
        _nodeEditor->dispose();
        // Deletion waits for the event loop, so an editor whose own call led here can still return
        // from it.
        _nodeEditor->deleteLater();
        _nodeEditor = nullptr;
    }
    if (_rootEditor) {
        _rootEditor->dispose();
        _rootEditor->deleteLater();
        _rootEditor = nullptr;
    }
    VlmChangeNotifier::dispose();
}

// ---- events

void DocumentationViewmodel::_notify() {
    if (disposed()) return;
    _treeRows->refresh();
    notifyListeners();
}

void DocumentationViewmodel::_onChanged() {
    // Taken before the rebuild, which replaces `_severities`, so that the two can be compared
    // afterwards.
    const QHash<QString, FindingSeverity> severities = _severities;
    const bool kept = _rebuild();
    if (disposed()) return;
    // An edit that left every level in place (a keystroke in an editor):
    // only the rows of the nodes whose marks changed are told.
    if (kept && _severities == severities) {
        // `_remarked` lists only entries whose node changed its marks. A severity can change on
        // other rows too, which is why differing severities take the full refresh instead.
        _treeRows->refreshEntries(_remarked);
    } else {
        _treeRows->refresh();
    }
    notifyListeners();
}

void DocumentationViewmodel::_onProjectChanged() {
    // The selection and the collapsed levels are paths of the former project. The rebuild is
    // forced so that the editors are replaced even if the new project would pass for the same
    // shape.
    _selectedPath.reset();
    _collapsedPaths.clear();
    _rebuild(true);
    _notify();
}

void DocumentationViewmodel::_onDiscoveryChanged() {
    // Shared by the state changes and ticks of both discovery and check, so the severities of a
    // running check are read again at each tick.
    _updateSeverities();
    _notify();
}

void DocumentationViewmodel::_onDiscoveryResult() {
    // Listeners see the finished state before the callback is handed the result; without a kept
    // result the callback is not called.
    _notify();
    if (DiscoveryResult* result = _services.discovery.lastResult(); result && onDiscoveryResult) onDiscoveryResult(*result);
}

// ---- tree and selection

TopicDocumentation* DocumentationViewmodel::documentation() const { return _services.documentation.documentation(); }

bool DocumentationViewmodel::isProjectOpen() const { return _services.projects.currentProject() != nullptr; }

int DocumentationViewmodel::nodeCount() const {
    const TopicDocumentation* d = documentation();
    return d ? int(d->nodes.size()) : 0;
}

TopicDocumentation& DocumentationViewmodel::_requireDocumentation() const {
    TopicDocumentation* d = documentation();
    if (!d) throw StateError(QStringLiteral("No project is open"));
    return *d;
}

bool DocumentationViewmodel::_sameShape(const std::vector<DocNodePtr>& nodes) const {
    // The shape is the same when the same node objects stand in the same order with the paths they
    // had at the last build. Nodes can be changed in place, so the path is compared with a stored
    // copy: a new title passes, a new path does not.
    if (nodes.size() != _builtFrom.size()) return false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i] != _builtFrom[i].node || nodes[i]->path != _builtFrom[i].path) return false;
    }
    return true;
}

void DocumentationViewmodel::_remark() {
    // Updates the existing tree by differences instead of building it anew. `_builtFrom` remembers
    // the marks each node had when it was last counted, and only nodes that differ from them are
    // touched.
    _remarked.clear();
    for (Built& built : _builtFrom) {
        const DocNode& node = *built.node;
        const bool topic = node.topic.has_value();
        const bool undocumented = topic && DocTreeEntry::isUndocumented(node);
        if (topic == built.topic && undocumented == built.undocumented && node.status == built.status &&
            node.review == built.review) {
            continue;
        }
        const std::vector<DocTreeEntry*> levels = _tree->levelsTo(built.path);
        // A node that a later one with the same path stands in for is not in the tree.
        if (!levels.empty() && levels.back()->node == built.node) {
            // The differences are -1, 0 or 1 and apply to the root and each level down to the
            // node. If "a/b" turns from a namespace into an undocumented topic, the root, "a" and
            // "a/b" gain 1 in both counts; once it is documented, the topics change by 0 and the
            // undocumented ones by -1.
            const qint64 topics = qint64(topic) - qint64(built.topic);
            const qint64 undocumentedTopics = qint64(undocumented) - qint64(built.undocumented);
            _tree->topicCount += topics;
            _tree->undocumentedCount += undocumentedTopics;
            for (DocTreeEntry* level : levels) {
                level->topicCount += topics;
                level->undocumentedCount += undocumentedTopics;
            }
            _remarked.push_back(levels.back());
        }
        // Recorded even for a node that is not in the tree, or the same difference would turn up
        // at each later rebuild.
        built.topic = topic;
        built.undocumented = undocumented;
        built.status = node.status;
        built.review = node.review;
    }
}

bool DocumentationViewmodel::_rebuild(bool force) {
    // Counts up at each rebuild, including one that keeps the tree.
    ++_documentationRevision;
    const std::vector<DocNodePtr>& nodes = _services.documentation.nodes();
    const bool kept = !force && _sameShape(nodes);
    if (kept) {
        // The same levels: only counts and marks can have changed.
        _remark();
    } else {
        _tree = DocTreeEntry::build(nodes);
        // These entries belong to the tree just replaced and must not be used any more.
        _remarked.clear();
        _builtFrom.clear();
        _builtFrom.reserve(nodes.size());
        for (const DocNodePtr& node : nodes) {
            const bool topic = node->topic.has_value();
            _builtFrom.push_back(Built{node, node->path, topic, topic && DocTreeEntry::isUndocumented(*node),
                                        node->status, node->review});
        }
    }
    // A level without a node of its own still counts as found. This has to precede
    // `_updateEditors`, which picks the editor by the selection.
    if (_selectedPath && !_find(_tree, *_selectedPath)) _selectedPath.reset();
    _updateSeverities();
    _updateEditors(force);
    return kept;
}

DocTreeEntryPtr DocumentationViewmodel::_find(const DocTreeEntryPtr& entry, const QString& path) {
    // Sibling levels have distinct names, so the one child whose path is
    // the path or begins it is found by the level's name.
    return entry->find(path);
}

// Keeps at most one editor alive: the root editor without a selection, the node editor with one.
// An editor that still fits is left alone, so an edit made in it does not replace it while the
// user types; `force` replaces it regardless.
void DocumentationViewmodel::_updateEditors(bool force) {
    TopicDocumentation* d = documentation();
    if (!_selectedPath) {
        if (_nodeEditor) {
            _nodeEditor->dispose();
            _nodeEditor->deleteLater();
            _nodeEditor = nullptr;
        }
        if (!force && _rootEditor && _rootEditor->documentation() == d) return;
        if (_rootEditor) {
            _rootEditor->dispose();
            _rootEditor->deleteLater();
        }
        // Without an open documentation there is nothing to edit and the root editor stays null.
        _rootEditor = d ? new DocRootEditorModel(d, &_services.documentation, this) : nullptr;
        return;
    }
    if (_rootEditor) {
        _rootEditor->dispose();
        _rootEditor->deleteLater();
        _rootEditor = nullptr;
    }
    // Null when the selected level exists only as a parent of other nodes.
    const DocNodePtr node = _services.documentation.nodeAt(*_selectedPath);
    const bool nodeIsTopic = node && node->topic.has_value();
    // The editor stays while path, node and kind agree. One opened on a level without a node also
    // stays when a node appears there, provided its topic flag still matches; a node replaced by
    // another object, or removed, gets a new editor.
    if (!force && _nodeEditor && _nodeEditor->path() == *_selectedPath &&
        (!_nodeEditor->node() || _nodeEditor->node() == node) && _nodeEditor->isTopic() == nodeIsTopic) {
        return;
    }
    if (_nodeEditor) {
        _nodeEditor->dispose();
        _nodeEditor->deleteLater();
    }
    _nodeEditor = new DocNodeEditorModel(*_selectedPath, node, &_services.documentation, &_services.projects, this);
}

std::vector<DocTreeRow> DocumentationViewmodel::rows() const {
    // The set names the collapsed levels, so a level new to the tree starts expanded.
    auto expanded = [this](const QString& path) { return !_collapsedPaths.contains(path); };
    if (!isFiltered()) return visibleDocRows(_tree, expanded);
    return visibleDocRows(_tree, expanded, [this](const DocTreeEntry& entry) { return _matches(entry); });
}

DocTreeEntryPtr DocumentationViewmodel::selectedEntry() const {
    // No selection means the root.
    return _selectedPath ? _find(_tree, *_selectedPath) : _tree;
}

void DocumentationViewmodel::toggleExpanded(const QString& path) {
    // `remove` reports whether the path was in the set, so a collapsed level expands and any other
    // collapses.
    if (!_collapsedPaths.remove(path)) _collapsedPaths.insert(path);
    _notify();
}

void DocumentationViewmodel::setFilter(DocFilter filter) {
    _filter = filter;
    _notify();
}

void DocumentationViewmodel::setFilterIndex(int index) {
    // An index outside the range is ignored. `deprecated` serves as the upper end, so a filter
    // placed after it in the enum could not be chosen here.
    if (index >= 0 && index <= int(DocFilter::deprecated)) setFilter(DocFilter(index));
}

void DocumentationViewmodel::setSearch(const QString& text) {
    // "  Temp " is stored as "temp"; blanks alone become the empty search, which matches
    // everything the filter lets through.
    _search = text.trimmed().toLower();
    _notify();
}

void DocumentationViewmodel::selectPath(const QString& path) {
    select(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
}

void DocumentationViewmodel::select(const std::optional<QString>& path) {
    // Selecting the same path again neither notifies nor touches the review mark.
    if (path == _selectedPath) return;
    _selectedPath = path;
    if (path) {
        // Expands the levels above so that the selected row can be seen: for "a/b/c" these are
        // "a/b" and "a". The level itself keeps its own collapsed state.
        for (QString level = DocPath::parentOf(*path); !level.isEmpty(); level = DocPath::parentOf(level)) {
            _collapsedPaths.remove(level);
        }
    }
    // Before the notification, so that listeners already find the editor of the new selection.
    _updateEditors();
    _notify();
    if (!path) return;
    // Looking at a node acknowledges its review mark; the project's change
    // detection leaves review marks out.
    if (const DocNodePtr node = _services.documentation.nodeAt(*path); node && node->review != DocReviewState::none) {
        // The node is changed in place, so the rebuild that follows sees the same shape and has
        // only this node to mark again.
        node->review = DocReviewState::none;
        _services.documentation.notifyChanged();
    }
}

void DocumentationViewmodel::toggleObservedPanel() {
    _showObservedPanel = !_showObservedPanel;
    _notify();
}

void DocumentationViewmodel::_updateSeverities() {
    const ConformanceChecker* checker = _services.check.checker();
    _severities = checker ? checker->severityByPath() : QHash<QString, FindingSeverity>();
}

std::optional<FindingSeverity> DocumentationViewmodel::severityOf(const QString& path) const {
    const auto at = _severities.constFind(path);
    if (at == _severities.constEnd()) return std::nullopt;
    return *at;
}

bool DocumentationViewmodel::_matches(const DocTreeEntry& entry) const {
    const DocNodePtr& node = entry.node;
    // A level without a node has no text or status to test and does not match by itself.
    if (!node) return false;
    switch (_filter) {
        case DocFilter::all: break;
        case DocFilter::undocumented:
            if (!node->topic || !DocTreeEntry::isUndocumented(*node)) return false;
            // Leaving the switch means that the filter accepts the node; the search below must
            // accept it as well.
            break;
        case DocFilter::added: if (node->review != DocReviewState::added) return false; break;
        case DocFilter::changed: if (node->review != DocReviewState::changed) return false; break;
        case DocFilter::notSeen: if (node->review != DocReviewState::notSeen) return false; break;
        case DocFilter::withFindings: if (!severityOf(node->path)) return false; break;
        case DocFilter::draft: if (node->status != DocStatus::draft) return false; break;
        case DocFilter::stable: if (node->status != DocStatus::stable) return false; break;
        case DocFilter::deprecated: if (node->status != DocStatus::deprecated) return false; break;
    }
    if (_search.isEmpty()) return true;
    // The search is stored lower-cased; comparing without regard to case
    // spares a lower-cased copy of every text of every node per search.
    auto has = [this](const QString& text) { return text.contains(_search, Qt::CaseInsensitive); };
    if (has(node->path) || has(node->title) || has(node->description)) return true;
    for (const QString& tag : node->tags) {
        if (has(tag)) return true;
    }
    return false;
}

// ---- node operations

void DocumentationViewmodel::addNode(DocNodePtr node) {
    // Copied first, because the node is moved away in the next step.
    const QString path = node->path;
    _services.documentation.addNode(std::move(node));
    select(path);
}

void DocumentationViewmodel::deletePath(const QString& path) {
    // A selection inside the deleted part goes to the parent of the deleted path: deleting "a/b"
    // with "a/b/c" selected selects "a", while deleting the top level "a" selects nothing. If the
    // parent is gone from the tree as well, the rebuild clears the selection.
    if (_selectedPath && DocPath::isAtOrBelow(*_selectedPath, path)) {
        if (path.contains(u'/')) {
            _selectedPath = DocPath::parentOf(path);
        } else {
            _selectedPath.reset();
        }
    }
    _services.documentation.deletePath(path);
}

void DocumentationViewmodel::movePath(const QString& from, const QString& to) {
    const std::optional<QString> before = _selectedPath;
    // The tail below the moved level is kept: moving "a/b" to "x" with "a/b/c" selected cuts 3
    // characters and gives "x/c". Done before the service call, since a rebuild during it would no
    // longer find the old path and would drop the selection.
    if (_selectedPath && DocPath::isAtOrBelow(*_selectedPath, from)) _selectedPath = to + _selectedPath->mid(from.size());
    try {
        _services.documentation.movePath(from, to);
    } catch (...) {
        // The service refused the move, so the selection returns to the old path and the caller
        // gets the reason.
        _selectedPath = before;
        throw;
    }
    if (_collapsedPaths.remove(from)) _collapsedPaths.insert(to);
    _notify();
}

void DocumentationViewmodel::duplicate(const DocNodePtr& node) {
    const DocNodePtr copy = _services.documentation.duplicate(node);
    select(copy->path);
}

void DocumentationViewmodel::setTopic(const DocNodePtr& node, bool isTopic) { _services.documentation.setTopic(node, isTopic); }

void DocumentationViewmodel::clearAll() {
    _selectedPath.reset();
    _services.documentation.clearAll();
}

int DocumentationViewmodel::countAtOrBelow(const QString& path) const {
    return int(_services.documentation.nodesAtOrBelow(path).size());
}

int DocumentationViewmodel::topicCountAtOrBelow(const QString& path) const {
    int count = 0;
    for (const DocNodePtr& node : _services.documentation.nodesAtOrBelow(path)) count += node->topic ? 1 : 0;
    return count;
}

QStringList DocumentationViewmodel::createSimulation(const QString& path) {
    // The simulator is set apart from the four services and may be missing; this throws before any
    // device is added.
    if (!_simulator) throw StateError(QStringLiteral("The simulator is not available"));
    QStringList names;
    for (const DocNodePtr& node : _services.documentation.nodesAtOrBelow(path)) {
        if (!node->topic) continue;
        QString base = node->title;
        // An untitled topic is named after its last level: "plant/line/temp" gives "temp". Without
        // a slash, `lastIndexOf` returns -1 and the whole path is taken.
        if (base.isEmpty()) base = node->path.mid(node->path.lastIndexOf(u'/') + 1);
        // Asked for only after the previous device was added, so that topics with equal titles are
        // named against the devices already made here.
        const QString name = _simulator->uniqueNewDeviceName(base);
        _simulator->addDevice(SimulationBuilder::deviceOf(*node, name));
        names << name;
    }
    return names;
}

// ---- discovery

bool DocumentationViewmodel::isDiscovering() const { return _services.discovery.state() != DiscoveryState::idle; }
bool DocumentationViewmodel::isChecking() const { return _services.check.state() != CheckState::idle; }
// Discovery and check exclude each other, here and in `canCheck`.
bool DocumentationViewmodel::canDiscover() const { return isProjectOpen() && !isDiscovering() && !isChecking(); }

// The request is taken by value so that it lives in the coroutine while the start is awaited.
QCoro::Task<> DocumentationViewmodel::startDiscovery(DiscoverRequest request) {
    co_await _services.discovery.start(std::move(request.settings), std::move(request.recording), request.source);
}

QCoro::Task<> DocumentationViewmodel::stopDiscovery() { co_await _services.discovery.stop(); }

QStringList DocumentationViewmodel::applyDiscovery(DiscoveryResult& result) { return _services.discovery.apply(result); }
DiscoveryResult* DocumentationViewmodel::discoveryResult() const { return _services.discovery.lastResult(); }

DiscoveryState DocumentationViewmodel::discoveryState() const { return _services.discovery.state(); }
qint64 DocumentationViewmodel::discoveryElapsedMicros() const { return _services.discovery.elapsedMicros(); }
std::optional<double> DocumentationViewmodel::discoveryProgress() const { return _services.discovery.progress(); }
qint64 DocumentationViewmodel::discoveryMessages() const {
    const DocumentationAnalyzer* analyzer = _services.discovery.analyzer();
    return analyzer ? analyzer->messages : 0;
}
qint64 DocumentationViewmodel::discoveryTopics() const { return _services.discovery.topicCount(); }
qint64 DocumentationViewmodel::discoveryNewTopics() const { return _services.discovery.newTopicCount(); }
int DocumentationViewmodel::discoveryReconnectAttempt() const { return _services.discovery.reconnectAttempt(); }

// ---- check

bool DocumentationViewmodel::canCheck() const {
    // A check also needs at least one topic in the whole tree.
    return isProjectOpen() && !isDiscovering() && !isChecking() && _tree->topicCount > 0;
}

QCoro::Task<> DocumentationViewmodel::startCheck(std::optional<QString> branch) {
    if (!branch) {
        // Default options carry no documentation of their own; this is the check of the whole
        // documentation.
        co_await _services.check.start({});
        co_return;
    }
    // Throws without an open project; the error reaches whoever awaits the task.
    const TopicDocumentation& current = _requireDocumentation();
    // A branch is checked as a small documentation of its own, with the title, discovery settings
    // and ignore filters of the full one. Its node list holds pointers to the existing nodes, not
    // copies.
    auto part = std::make_shared<TopicDocumentation>();
    part->title = current.title;
    part->nodes = _services.documentation.nodesAtOrBelow(*branch);
    part->discoverySettings = current.discoverySettings;
    part->ignoreFilters = current.ignoreFilters;
    CheckService::StartOptions options;
    options.documentation = std::move(part);
    co_await _services.check.start(std::move(options));
}

void DocumentationViewmodel::stopCheck() { _services.check.stop(); }
CheckState DocumentationViewmodel::checkState() const { return _services.check.state(); }
qint64 DocumentationViewmodel::checkElapsedMicros() const { return _services.check.elapsed().count(); }
qint64 DocumentationViewmodel::checkMessages() const {
    const ConformanceChecker* checker = _services.check.checker();
    return checker ? checker->messages() : 0;
}
int DocumentationViewmodel::checkReconnectAttempt() const { return _services.check.reconnectAttempt(); }
QStringList DocumentationViewmodel::checkFilters() const { return _services.check.filters(); }

std::optional<std::vector<Finding>> DocumentationViewmodel::findings() const {
    const ConformanceChecker* checker = _services.check.checker();
    // No value means that there is no checker; an empty list means that there is one without
    // findings.
    if (!checker) return std::nullopt;
    return checker->findings();
}

// Also true for a check that has found nothing so far.
bool DocumentationViewmodel::hasFindings() const { return _services.check.checker() != nullptr; }

void DocumentationViewmodel::clearFindings() { _services.check.clear(); }
void DocumentationViewmodel::restartFindings() { _services.check.clearFindings(); }

QString DocumentationViewmodel::findingsCsv() const {
    const ConformanceChecker* checker = _services.check.checker();
    return CsvExporter::findings(checker ? checker->findings() : std::vector<Finding>());
}

QCoro::Task<std::optional<QString>> DocumentationViewmodel::exportFindings() {
    // The CSV is made before the dialog opens, so findings that arrive while the user picks a file
    // are not in it.
    co_return co_await _saveText(QStringLiteral("findings.csv"), findingsCsv());
}

// ---- import and export

void DocumentationViewmodel::importDocumentation(const DocImportRequest& request) {
    TopicDocumentation& d = _requireDocumentation();
    request.plan.applyTo(d, request.replaceAll);
    // Stricter than the rebuild: a selected level that has no node of its own is dropped as well.
    if (_selectedPath && !d.nodeAt(*_selectedPath)) _selectedPath.reset();
    // The plan changed the documentation directly, so the service has to be told before tree,
    // editors and rows can follow.
    _services.documentation.notifyChanged();
}

QCoro::Task<std::optional<QString>> DocumentationViewmodel::exportDocumentation(DocExportRequest request) {
    const TopicDocumentation& d = _requireDocumentation();
    const std::shared_ptr<Project> project = _services.projects.currentProject();
    // Rendered in full before the first suspension. Afterwards only the text and the file name are
    // used, so an edit while the dialog is open does not alter the export.
    const QString text = DocExport::run(d, request.options, &project->mqttSettings);
    co_return co_await _saveText(request.fileName, text);
}

QCoro::Task<std::optional<QString>> DocumentationViewmodel::_saveText(QString fileName, QString text) {
    co_return co_await _files->saveText(std::move(fileName), std::move(text));
}
