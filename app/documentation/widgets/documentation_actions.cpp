/*
 * Connects the documentation screen's menus, dialogs and reviews to the documentation view model.
 * Menu queries return lists of maps, quick edits run at once, and long operations run as
 * coroutines wrapped in a `VlmFuture`. Dialog objects are created here as children, filled in by
 * the user, applied by a separate call and finally released with `endDialog`. A review follows a
 * similar course from `beginReview` to `endReview`, and at most one is tracked at a time. The view
 * model pointer is tested before use, as it may be null.
 */
#include "app/documentation/widgets/documentation_actions.h"

#include "app/documentation/engine/doc_path.h"
#include "app/documentation/widgets/doc_export_viewmodel.h"
#include "app/documentation/widgets/doc_import_viewmodel.h"
#include "app/documentation/widgets/doc_path_viewmodel.h"
#include "app/documentation/widgets/documentation_viewmodel.h"
#include "app/documentation/widgets/review_viewmodel.h"
#include "vlm_kit/src/controller/vlm_future.h"
#include "vlm_kit/src/service/errors.h"

#include <exception>

namespace {

// `action` drives the switch in `nodeMenu`, while `name` is the string handed out in the menu map.
// The two can differ: `remove` goes out as "delete", which is a keyword in C++ and could not name
// an enumerator.
struct MenuEntry {
    DocumentationActions::NodeAction action;
    const char* name;
    const char* titleKey;
    int icon;
};

// The order here is the order of the menu, since `nodeMenu` walks the table and only leaves
// entries out. A new action without a case in that switch is present and enabled for every path.
constexpr MenuEntry kNodeMenu[] = {
    {DocumentationActions::NodeAction::addTopic, "addTopic", "documentation.menu.addtopic", 0xE145},              // add
    {DocumentationActions::NodeAction::addNamespace, "addNamespace", "documentation.menu.addnamespace", 0xE2CC},  // create_new_folder
    {DocumentationActions::NodeAction::move, "move", "documentation.menu.move", 0xE9A2},                          // drive_file_rename_outline
    {DocumentationActions::NodeAction::duplicate, "duplicate", "documentation.menu.duplicate", 0xE14D},           // content_copy
    {DocumentationActions::NodeAction::toTopic, "toTopic", "documentation.menu.totopic", 0xF1C8},                 // topic
    {DocumentationActions::NodeAction::toNamespace, "toNamespace", "documentation.menu.tonamespace", 0xE2C7},     // folder
    {DocumentationActions::NodeAction::checkBranch, "checkBranch", "documentation.menu.checkbranch", 0xF1C2},     // rule
    {DocumentationActions::NodeAction::createSimulation, "createSimulation", "documentation.menu.createsimulation",
     0xF049},                                                                                                     // precision_manufacturing
    {DocumentationActions::NodeAction::remove, "delete", "documentation.menu.delete", 0xE872},                    // delete
};

QVariantMap entryOf(const MenuEntry& entry, bool enabled) {
    return {{QStringLiteral("action"), QString::fromLatin1(entry.name)},
            {QStringLiteral("titleKey"), QString::fromLatin1(entry.titleKey)},
            {QStringLiteral("icon"), entry.icon},
            {QStringLiteral("enabled"), enabled}};
}

// An `exception_ptr` can only be examined by throwing it again. The handlers are tried in order,
// so a `VlmError` gives its own message before the general `what()` text is considered.
QString messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const VlmError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace

DocumentationActions::DocumentationActions(DocumentationViewmodel* viewmodel, QObject* parent)
    : QObject(parent), _viewmodel(viewmodel) {}

// A leaf topic "a/b" with a node, counted as one topic, gets addTopic, addNamespace, move,
// duplicate, toNamespace, createSimulation and delete. It has no toTopic because it already is
// one, and no checkBranch because it has no children. An empty path gives an empty list; the root
// has its own menu in `rootMenu`.
QVariantList DocumentationActions::nodeMenu(const QString& path) const {
    QVariantList out;
    if (!_viewmodel || path.isEmpty()) return out;
    const DocTreeEntryPtr tree = _viewmodel->tree();
    // The level as the tree has it: it may be a namespace without a node.
    DocTreeEntryPtr entry;
    // Walks down one level per round instead of searching the whole tree. For "a/b/c" it enters
    // "a", then "a/b", and finds the entry among the children there. If no child equals the path
    // or lies above it, the walk ends with `entry` null.
    for (DocTreeEntryPtr at = tree; at && !entry;) {
        DocTreeEntryPtr next;
        for (const DocTreeEntryPtr& child : at->children) {
            const QString childPath = child->path().value_or(QString());
            if (childPath == path) {
                entry = child;
                break;
            }
            // Equality was tested just before, so this matches only a child strictly above the
            // wanted path.
            if (DocPath::isAtOrBelow(path, childPath)) {
                next = child;
                break;
            }
        }
        if (!next) break;
        at = next;
    }
    // `node` stays null for a level that exists merely because deeper paths pass through it. The
    // duplicate, toTopic and toNamespace entries need a node and are then left out.
    const DocNodePtr node = entry ? entry->node : nullptr;
    const bool hasChildren = entry && !entry->children.empty();
    const int topics = _viewmodel->topicCountAtOrBelow(path);
    for (const MenuEntry& e : kNodeMenu) {
        bool present = true;
        bool enabled = true;
        switch (e.action) {
            case NodeAction::duplicate: present = node != nullptr; break;
            case NodeAction::toTopic: present = node && !node->topic; break;
            case NodeAction::toNamespace: present = node && node->topic.has_value(); break;
            // The one entry that can be shown disabled: the branch decides whether it is present,
            // and `canCheck()` whether it can be chosen now.
            case NodeAction::checkBranch:
                present = hasChildren && topics > 0;
                enabled = _viewmodel->canCheck();
                break;
            case NodeAction::createSimulation: present = topics > 0; break;
            default: break;
        }
        if (present) out << entryOf(e, enabled);
    }
    return out;
}

// The entry is listed even for an empty documentation, but is then disabled.
QVariantList DocumentationActions::rootMenu() const {
    const bool enabled = _viewmodel && _viewmodel->nodeCount() > 0;
    return {QVariantMap{{QStringLiteral("action"), QStringLiteral("clearAll")},
                        {QStringLiteral("titleKey"), QStringLiteral("documentation.menu.clearall")},
                        {QStringLiteral("icon"), 0xE16C},  // delete_sweep
                        {QStringLiteral("enabled"), enabled}}};
}

// A selected leaf topic "a/b" gives its parent "a", and a top-level topic "a" gives "". A
// namespace, or a topic that has children, gives its own path, so the new topic goes below it. No
// selection, or an entry without a path such as the root, also gives "".
QString DocumentationActions::namespaceForNewTopic() const {
    if (!_viewmodel) return {};
    const DocTreeEntryPtr entry = _viewmodel->selectedEntry();
    const std::optional<QString> path = entry ? entry->path() : std::nullopt;
    if (!path) return {};
    if (!entry->isTopic() || !entry->children.empty()) return *path;
    const qsizetype slash = path->lastIndexOf(u'/');
    return slash < 0 ? QString() : path->left(slash);
}

// Works on a node, not just a path: a tree level without a node of its own returns false and
// nothing changes. `setTopic` follows the same rule.
bool DocumentationActions::duplicate(const QString& path) {
    TopicDocumentation* d = _viewmodel ? _viewmodel->documentation() : nullptr;
    const DocNodePtr node = d ? d->nodeAt(path) : nullptr;
    if (!node) return false;
    _viewmodel->duplicate(node);
    return true;
}

bool DocumentationActions::setTopic(const QString& path, bool isTopic) {
    TopicDocumentation* d = _viewmodel ? _viewmodel->documentation() : nullptr;
    const DocNodePtr node = d ? d->nodeAt(path) : nullptr;
    if (!node) return false;
    _viewmodel->setTopic(node, isTopic);
    return true;
}

void DocumentationActions::deletePath(const QString& path) {
    if (_viewmodel) _viewmodel->deletePath(path);
}

void DocumentationActions::clearAll() {
    if (_viewmodel) _viewmodel->clearAll();
}

// The result is an error message, so "" means no error. Equal paths count as success without
// reaching the view model; exceptions are turned into text here and do not leave the method.
QString DocumentationActions::movePath(const QString& from, const QString& to) {
    if (!_viewmodel || from == to) return {};
    try {
        _viewmodel->movePath(from, to);
    } catch (...) {
        return messageOf(std::current_exception());
    }
    return {};
}

int DocumentationActions::countAtOrBelow(const QString& path) const {
    return _viewmodel ? _viewmodel->countAtOrBelow(path) : 0;
}

int DocumentationActions::nodeCount() const { return _viewmodel ? _viewmodel->nodeCount() : 0; }

// The caller tells the outcomes apart by key: "devices" on success, "error" with a message on
// failure, and an empty map when there is no view model.
QVariantMap DocumentationActions::createSimulation(const QString& path) {
    if (!_viewmodel) return {};
    try {
        return {{QStringLiteral("devices"), _viewmodel->createSimulation(path)}};
    } catch (...) {
        return {{QStringLiteral("error"), messageOf(std::current_exception())}};
    }
}

// A request of the wrong type still yields a future, one that has already failed, so the caller
// can handle errors in one place and need not test for null.
VlmFuture* DocumentationActions::startDiscovery(const QVariant& request) {
    if (!_viewmodel || !request.canConvert<DiscoverRequest>()) {
        auto* future = new VlmFuture();
        future->setAutoDelete(true);
        future->fail(QStringLiteral("Nothing to discover"));
        return future;
    }
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine's frame, whereas captures live in the lambda object, which is gone once this
    // method returns even if the coroutine is still suspended. The other coroutines here follow
    // the same pattern.
    auto run = [](QPointer<DocumentationViewmodel> vm, DiscoverRequest r) -> QCoro::Task<QVariant> {
        if (!vm) throw StateError(QStringLiteral("The documentation is not available"));
        co_await vm->startDiscovery(std::move(r));
        co_return QVariant(true);
    };
    return VlmFuture::fromTask(run(_viewmodel, request.value<DiscoverRequest>()));
}

void DocumentationActions::stopDiscovery() {
    if (!_viewmodel) return;
    // Nobody awaits this task, so the coroutine has to catch exceptions itself. QCoro starts it at
    // the call and lets it run on after the returned task object is dropped.
    auto run = [](QPointer<DocumentationViewmodel> vm) -> QCoro::Task<> {
        try {
            if (vm) co_await vm->stopDiscovery();
        } catch (...) {
            // The service reports a failed run through its error event.
        }
    };
    run(_viewmodel);
}

// An empty `branch` is passed on as no branch at all. A null view model is reported by an
// exception inside the task, not by a null return.
VlmFuture* DocumentationActions::startCheck(const QString& branch) {
    auto run = [](QPointer<DocumentationViewmodel> vm, QString b) -> QCoro::Task<QVariant> {
        if (!vm) throw StateError(QStringLiteral("The documentation is not available"));
        // A named value: g++ 12 destroys a conditional's temporary twice
        // when it is an argument inside co_await.
        std::optional<QString> branch;
        if (!b.isEmpty()) branch = b;
        co_await vm->startCheck(std::move(branch));
        co_return QVariant(true);
    };
    return VlmFuture::fromTask(run(_viewmodel, branch));
}

void DocumentationActions::stopCheck() {
    if (_viewmodel) _viewmodel->stopCheck();
}

bool DocumentationActions::hasResult() const { return _viewmodel && _viewmodel->discoveryResult() != nullptr; }

// The result is tested first, so a call without one returns null and leaves a running review
// alone. Otherwise the previous review is ended before the new one replaces it; a pointer the
// caller kept to the old one must not be used any more.
ReviewViewmodel* DocumentationActions::beginReview() {
    DiscoveryResult* result = _viewmodel ? _viewmodel->discoveryResult() : nullptr;
    if (!result) return nullptr;
    if (_review) endReview(_review);
    _review = new ReviewViewmodel(*result, this);
    return _review;
}

// `dispose()` runs at once, while deletion waits for the event loop, so calls still on the stack
// can finish. `_review` is cleared only if it is this review, so ending another one does not drop
// the current.
void DocumentationActions::endReview(ReviewViewmodel* review) {
    if (!review) return;
    review->dispose();
    review->deleteLater();
    if (_review == review) _review = nullptr;
}

// Applies the view model's current discovery result and leaves the review open; ending it is a
// separate call to `endReview`.
QStringList DocumentationActions::applyReview() {
    DiscoveryResult* result = _viewmodel ? _viewmodel->discoveryResult() : nullptr;
    if (!result) return {};
    return _viewmodel->applyDiscovery(*result);
}

// The future's value is the path, or an invalid `QVariant` when the view model returns none.
// `exportDocumentation` answers in the same way.
VlmFuture* DocumentationActions::exportFindings() {
    auto run = [](QPointer<DocumentationViewmodel> vm) -> QCoro::Task<QVariant> {
        if (!vm) throw StateError(QStringLiteral("The documentation is not available"));
        const std::optional<QString> path = co_await vm->exportFindings();
        co_return path ? QVariant(*path) : QVariant();
    };
    return VlmFuture::fromTask(run(_viewmodel));
}

// The request is checked inside the task, so an unsuitable one raises an error there. `exportWith`
// relies on this: without a last request it passes an invalid `QVariant`, which ends in "Nothing
// to export".
VlmFuture* DocumentationActions::exportDocumentation(const QVariant& request) {
    auto run = [](QPointer<DocumentationViewmodel> vm, QVariant r) -> QCoro::Task<QVariant> {
        if (!vm) throw StateError(QStringLiteral("The documentation is not available"));
        if (!r.canConvert<DocExportRequest>()) throw StateError(QStringLiteral("Nothing to export"));
        const std::optional<QString> path = co_await vm->exportDocumentation(r.value<DocExportRequest>());
        co_return path ? QVariant(*path) : QVariant();
    };
    return VlmFuture::fromTask(run(_viewmodel, request));
}

void DocumentationActions::importDocumentation(const QVariant& request) {
    if (!_viewmodel || !request.canConvert<DocImportRequest>()) return;
    _viewmodel->importDocumentation(request.value<DocImportRequest>());
}

QString DocumentationActions::documentationTitle() const {
    const TopicDocumentation* d = _viewmodel ? _viewmodel->documentation() : nullptr;
    return d ? d->title : QString();
}

QStringList DocumentationActions::nodePaths() const {
    QStringList out;
    if (const TopicDocumentation* d = _viewmodel ? _viewmodel->documentation() : nullptr) {
        for (const DocNodePtr& node : d->nodes) out << node->path;
    }
    return out;
}

// Returns null for an unknown mode name and for a move without a base path, since a move needs
// something to start from. The other modes accept an empty `basePath` as no base.
QObject* DocumentationActions::newPathDialog(const QString& mode, const QString& basePath) {
    if (!_viewmodel) return nullptr;
    const std::optional<DocPathDialogMode> m = kDocPathDialogModeNames.fromName(mode);
    if (!m) return nullptr;
    const std::optional<QString> base = basePath.isEmpty() ? std::nullopt : std::optional<QString>(basePath);
    if (*m == DocPathDialogMode::move && !base) return nullptr;
    auto* dialog = new DocPathViewmodel(*m, base, &_viewmodel->services().documentation, this);
    if (*m != DocPathDialogMode::move) {
        dialog->onAdd = [vm = _viewmodel](DocNodePtr node) {
            if (vm) vm->addNode(std::move(node));
        };
    }
    return dialog;
}

QString DocumentationActions::applyPathDialog(QObject* dialog) {
    auto* path = qobject_cast<DocPathViewmodel*>(dialog);
    if (!path || !_viewmodel) return {};
    if (!path->isMove()) {
        if (path->node()) _viewmodel->addNode(path->node());
        return {};
    }
    // A move needs both its source and its target; if either is unset nothing happens and "" is
    // returned. Otherwise the text comes from `movePath`, so a failed move shows its message.
    if (!path->movedTo() || !path->basePath()) return {};
    return movePath(*path->basePath(), *path->movedTo());
}

// The dialog receives the node paths, selection and title as they are when it is created.
QObject* DocumentationActions::newExportDialog() {
    if (!_viewmodel) return nullptr;
    return new docs::ExportViewmodel(nodePaths(), _viewmodel->selectedPath(), documentationTitle(), this);
}

VlmFuture* DocumentationActions::exportWith(QObject* dialog) {
    auto* exporting = qobject_cast<docs::ExportViewmodel*>(dialog);
    QVariant request;
    if (exporting && exporting->lastRequest()) request = QVariant::fromValue(*exporting->lastRequest());
    return exportDocumentation(request);
}

// Empty strings from QML stand for absent values and become `nullopt` for both the version and the
// interface name.
QObject* DocumentationActions::newImportDialog(bool preset, const QString& version, const QString& interfaceName) {
    if (!_viewmodel) return nullptr;
    docs::ImportViewmodel::Options options;
    options.projects = &_viewmodel->services().projects;
    options.dialogs = _viewmodel->fileDialogs();
    const std::optional<QString> name = interfaceName.isEmpty() ? std::nullopt : std::optional<QString>(interfaceName);
    const std::optional<VdaVersion> v =
        version.isEmpty() ? std::nullopt : VdaVersion::parse(std::optional<QStringView>(QStringView(version)));
    return new docs::ImportViewmodel(preset, name, v, std::move(options), this);
}

void DocumentationActions::importWith(QObject* dialog) {
    auto* importing = qobject_cast<docs::ImportViewmodel*>(dialog);
    if (!importing || !importing->lastRequest() || !_viewmodel) return;
    _viewmodel->importDocumentation(*importing->lastRequest());
}

// The parent test limits this to objects created here, as the dialog factories pass `this` as
// parent; other objects are left untouched. Disposal comes first, and deletion is deferred to the
// event loop.
void DocumentationActions::endDialog(QObject* dialog) {
    if (!dialog || dialog->parent() != this) return;
    if (auto* notifier = qobject_cast<VlmChangeNotifier*>(dialog)) notifier->dispose();
    dialog->deleteLater();
}
