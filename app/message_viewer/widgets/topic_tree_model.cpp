/*
 * Mirrors the buffer's topic nodes as rows, answers the view from them, and turns selection and
 * menu choices into calls on the view model. setViewModel fills the first rows through resetRows;
 * after that each refresh either resets again or merges the changes in through syncChildren, then
 * lets shownRows follow. Both ways draw on one row budget and start a timer when nodes are left
 * over, so the tree can be partly built between turns. Rows hold raw node pointers, which is why
 * data and indexOfPath compare the buffer's generation before they use them.
 */
#include "topic_tree_model.h"

#include "app/messages/message_node.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/message_viewer/widgets/topic_tree_rows.h"
#include "app/protocol/interpretation.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/vlm_service_exception.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QMetaEnum>
#include <algorithm>
#include <exception>
#include <iterator>

namespace {

// Levels below this depth get no rows: every walk of the tree recurses once
// per level, and a topic of 64 KiB can have tens of thousands of levels.
constexpr int kMaxDepth = 1000;

// Rows made per turn of the event loop: a tree of tens of thousands of
// topics is built over several turns, so that the window never waits for
// all of it. The first turn (the screen being made at the same time) makes
// enough rows to fill the screen and a good deal more.
constexpr int kFirstRows = 500;
// Without a filter, 9500 levels take 500 rows in the reset and 3000 in each of three refreshes
// after it.
constexpr int kRowsPerTurn = 3000;

// Icons of the menu (code points of the Material icon font).
constexpr int kIconCopy = 0xE14D;          // content_copy
constexpr int kIconAdd = 0xE145;           // add
constexpr int kIconRemove = 0xE15B;        // remove
constexpr int kIconExpandBranch = 0xE5CF;  // expand_more
constexpr int kIconCollapseBranch = 0xE5CE;  // expand_less
constexpr int kIconExpandAll = 0xE5D7;     // unfold_more
constexpr int kIconCollapseAll = 0xE5D6;   // unfold_less
constexpr int kIconRetained = 0xE149;      // archive
constexpr int kIconRebirth = 0xE863;       // autorenew

// The key without its scope, such as "copyTopic"; trigger turns it back into the value with the
// same meta enum, so the names need no table of their own.
const char* actionName(TopicTreeModel::TreeAction action) {
    return QMetaEnum::fromType<TopicTreeModel::TreeAction>().valueToKey(int(action));
}

}  // namespace

// Members are set up in their order of declaration, so TopicTreeRows is constructed while _root is
// still null: its constructor must not ask this model for rows.
TopicTreeModel::TopicTreeModel(QObject* parent)
    : QAbstractItemModel(parent), _shown(new TopicTreeRows(this)), _root(std::make_unique<Row>()) {
    _moreRows.setSingleShot(true);
    // An interval of zero fires once the event loop has handled what is waiting, so input and
    // painting get their chance between two turns.
    _moreRows.setInterval(0);
    connect(&_moreRows, &QTimer::timeout, this, &TopicTreeModel::refresh);
}

TopicTreeModel::~TopicTreeModel() = default;

void TopicTreeModel::setViewModel(MessageViewerViewmodel* viewModel) {
    if (_viewModel == viewModel) return;
    // Without this, the end of the former view model would later run the lambda below and empty
    // the tree of the new one.
    if (_viewModel) disconnect(_viewModel, &QObject::destroyed, this, nullptr);
    _viewModel = viewModel;
    _listener.listen(viewModel, this, &TopicTreeModel::refresh);
    if (viewModel) {
        connect(viewModel, &QObject::destroyed, this, [this] {
            _viewModel = nullptr;
            // The rows point at nodes of a buffer that is no longer to be read, so they are
            // dropped at once and not at the next refresh.
            resetRows();
        });
    }
    resetRows();
    Q_EMIT viewModelChanged();
    // resetRows does not emit this itself, and topLevelCount announces its changes through it.
    Q_EMIT layoutSettled();
}

void TopicTreeModel::setRetainedScanAvailable(bool available) {
    if (_retainedScanAvailable == available) return;
    _retainedScanAvailable = available;
    Q_EMIT retainedScanAvailableChanged();
}

// ---------------------------------------------------------------- item model

TopicTreeModel::Row* TopicTreeModel::rowOf(const QModelIndex& index) const {
    // An invalid index stands for the invisible root, as Qt's item models have it, so callers need
    // no special case for the top level.
    return index.isValid() ? static_cast<Row*>(index.internalPointer()) : _root.get();
}

QModelIndex TopicTreeModel::indexOf(const Row* row) const {
    // The root has no index of its own: the parent of a top-level row must come out as the invalid
    // index.
    if (!row || row == _root.get()) return {};
    return createIndex(row->position, 0, const_cast<Row*>(row));
}

QModelIndex TopicTreeModel::index(int row, int column, const QModelIndex& parent) const {
    const Row* p = rowOf(parent);
    if (column != 0 || row < 0 || std::size_t(row) >= p->children.size()) return {};
    // The index carries the Row's address. Rows live on the heap and keep that address while their
    // siblings move, so an index stays usable until its row is removed or the model reset.
    return createIndex(row, 0, p->children[std::size_t(row)].get());
}

QModelIndex TopicTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return indexOf(rowOf(child)->parent);
}

int TopicTreeModel::rowCount(const QModelIndex& parent) const {
    // By Qt's convention only the first column has children.
    if (parent.column() > 0) return 0;
    return int(rowOf(parent)->children.size());
}

int TopicTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool TopicTreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

// Counts the rows made so far: for a large tree it can still grow from turn to turn.
int TopicTreeModel::topLevelCount() const { return int(_root->children.size()); }

QHash<int, QByteArray> TopicTreeModel::roleNames() const {
    return {
        {Qt::DisplayRole, "display"},
        {TopicNameRole, "topicName"},
        {TopicPathRole, "topicPath"},
        {HasMessagesRole, "hasMessages"},
        {MessageCountRole, "messageCount"},
        {ArrivalTimeRole, "arrivalTime"},
        {ChipColorRole, "chipColor"},
        {HighlightedRole, "highlighted"},
        {SummaryTextRole, "summaryText"},
        {SummaryLevelRole, "summaryLevel"},
        {StatsTextRole, "statsText"},
        {DocumentedTitleRole, "documentedTitle"},
        {HasChildNodesRole, "hasChildNodes"},
    };
}

QVariant TopicTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !_viewModel) return {};
    // Between a clear and the refresh that follows it the rows' nodes are gone.
    if (_viewModel->messageBuffer().generation() != _generation) return {};
    const Row& row = *rowOf(index);
    const MessageNode& node = *row.node;
    // The row's count is the one of the last refresh, so a level that has just received its first
    // message still reads as empty until syncChildren has noted and announced it.
    const bool hasMessages = row.count > 0 && node.message();
    switch (role) {
    case Qt::DisplayRole:
    case TopicNameRole: return node.name();
    case TopicPathRole: return pathOf(row);
    case HasMessagesRole: return hasMessages;
    case MessageCountRole: return hasMessages ? QVariant(QString::number(row.count)) : QVariant();
    case ArrivalTimeRole: return hasMessages ? QVariant(node.message()->receivedOn.toQDateTime()) : QVariant();
    case ChipColorRole:
        return QColor::fromRgba(hasMessages ? _viewModel->getTopicColor(node.message()->topic).color : kIntermediateColor);
    case HighlightedRole: return hasMessages && node.message() == _viewModel->selectedMessage();
    case SummaryTextRole:
    case SummaryLevelRole: {
        if (!hasMessages) return role == SummaryTextRole ? QVariant(QString()) : QVariant(0);
        // Cached per message by the view model: a rebuild interprets nothing again.
        const auto interpretation = _viewModel->decoding().summarize(node.message());
        if (role == SummaryTextRole) return interpretation ? interpretation->summary : QString();
        // A level is reported only together with a text, so no row shows a warning mark without
        // its reason.
        return interpretation && !interpretation->summary.isEmpty() ? int(interpretation->level) : 0;
    }
    case StatsTextRole: return hasMessages && _showStats ? statsTextOf(node) : QString();
    case DocumentedTitleRole: {
        if (!hasMessages) return QString();
        // A lookup that finds nothing yields an empty title; the view model is not asked as a
        // second choice.
        if (_titleLookup) return _titleLookup(node.message()->topic).value_or(QString());
        return _viewModel->documentedTitle(node.message()->topic).value_or(QString());
    }
    case HasChildNodesRole: return !row.children.empty();
    default: return {};
    }
}

// Rates and ages are taken against _statsReference, which is set once per refresh and not read
// from the clock here, so rows drawn at different moments agree with each other. Figures the
// statistics cannot give yet are left out.
QString TopicTreeModel::statsTextOf(const MessageNode& node) const {
    const auto& tr = VlmTranslator::instance();
    const TopicStats& s = node.stats();
    const DateTime& t = _statsReference;
    QStringList parts;
    parts << tr.tr(QStringLiteral("treeviewer.stats.rate"), {TopicStats::formatRate(s.messagesPerSecond(t))});
    parts << TopicStats::formatBytesPerSecond(s.bytesPerSecond(t));
    if (const auto since = s.sinceLast(t))
        parts << tr.tr(QStringLiteral("treeviewer.stats.since"), {TopicStats::formatDuration(*since)});
    const auto mean = s.meanInterval();
    const auto jitter = s.jitter();
    // The interval text needs both values; with a mean alone the shorter text is used, and with
    // neither the part is missing.
    if (mean && jitter) {
        parts << tr.tr(QStringLiteral("treeviewer.stats.interval"),
                       {TopicStats::formatDuration(*mean), TopicStats::formatDuration(*jitter)});
    } else if (mean) {
        parts << tr.tr(QStringLiteral("treeviewer.stats.mean"), {TopicStats::formatDuration(*mean)});
    }
    return parts.join(QStringLiteral(" | "));
}

QModelIndex TopicTreeModel::indexOfPath(const QString& path) const {
    // After a clear, _rowsByNode still has the old nodes' addresses as keys until the rows are
    // reset, so nothing may be looked up in it.
    if (!_viewModel || _viewModel->messageBuffer().generation() != _generation) return {};
    const MessageNode* node = _viewModel->messageBuffer().findNode(path);
    // A node can exist without a row, because the filter hides it or its turn has not come;
    // indexOf makes an invalid index of the null row.
    return node ? indexOf(rowOfMessageNode(node)) : QModelIndex();
}

int TopicTreeModel::shownRowOf(const QString& path) const { return _shown->rowOfPath(path); }

// ---------------------------------------------------------------- building

QString TopicTreeModel::pathOf(const Row& row) {
    // Each name adds one slash, and the start at -1 takes back the one too many: "a", "bc" and "d"
    // give -1 + 2 + 3 + 2 = 6, the length of "a/bc/d".
    qsizetype length = -1;
    for (const Row* r = &row; r && r->depth > 0; r = r->parent) length += r->name.size() + 1;
    // The root leaves -1, and a lone top level with an empty name leaves 0; neither has characters
    // to fill in.
    if (length <= 0) return row.depth > 0 ? row.name : QString();
    // Filled from the end: each name once, no intermediate prefixes.
    QString path(length, Qt::Uninitialized);
    QChar* end = path.data() + length;
    for (const Row* r = &row; r && r->depth > 0; r = r->parent) {
        end -= r->name.size();
        std::copy(r->name.constData(), r->name.constData() + r->name.size(), end);
        // The top level, at depth 1, gets no slash before it. A topic that begins with a slash
        // still comes out right, since its first level is an empty name.
        if (r->depth > 1) *--end = QLatin1Char('/');
    }
    return path;
}

bool TopicTreeModel::isExpanded(const Row& row) const {
    if (!_viewModel) return false;
    if (!_viewModel->treeExpansion().hasTreeOverrides()) return _viewModel->treeExpansion().treeExpandedByDefault();
    return _viewModel->treeExpansion().isTreeNodeExpanded(pathOf(row));
}

// Call only while _filter is set. Modes other than topic depend on the last message, which
// changes, so just the topic mode is cached.
bool TopicTreeModel::filterMatches(const MessageNode& node) {
    // Returns before the cache is touched: a level without messages may get one later and must not
    // be remembered as a mismatch.
    if (node.count() <= 0 || !node.message()) return false;
    if (_filter->mode() != MessageFilterMode::topic) return _filter->matches(node.message());
    const auto cached = _topicMatches.constFind(&node);
    if (cached != _topicMatches.cend()) return *cached;
    const bool matched = _filter->matchesTopic(node.message()->topic);
    _topicMatches.insert(&node, matched);
    return matched;
}

// Whether the filter keeps anything of a subtree, without building it.
bool TopicTreeModel::keepsAny(const MessageNode& node, int depth) {
    // The node itself is tested first and the walk stops at the first match, so a branch with an
    // early match costs little; one without any is walked whole.
    if (filterMatches(node)) return true;
    if (depth >= kMaxDepth) return false;
    for (const auto& child : node.children())
        if (keepsAny(*child, depth + 1)) return true;
    return false;
}

// Makes the row of a node and, depth first, those below it. The caller sets the position, since
// only it knows how many siblings were kept.
std::unique_ptr<TopicTreeModel::Row> TopicTreeModel::build(const MessageNode* node, Row* parent) {
    auto row = std::make_unique<Row>();
    row->node = node;
    row->parent = parent;
    row->depth = parent->depth + 1;
    row->name = node->name();
    row->count = node->count();
    // Counts nodes visited, also those the filter then drops: the budget limits the work of a
    // turn, not just the rows that come out of it.
    --_budget;
    if (row->depth < kMaxDepth) {
        for (const auto& child : node->children()) {
            // The row is kept with the children it has so far. syncChildren meets the missing ones
            // on a later turn as nodes without a row and goes on from there.
            if (_budget <= 0) {
                _incomplete = true;
                break;
            }
            auto built = build(child.get(), row.get());
            if (!built) continue;
            // The place among the rows kept, not among the node's children: if the filter drops
            // the second of three, the third gets position 1.
            built->position = int(row->children.size());
            row->children.push_back(std::move(built));
        }
    }
    // Children are registered already; a row that is dropped has none.
    if (_filter && row->children.empty() && !filterMatches(*node)) return nullptr;
    // Registered only once the row is sure to stay, so the hash never points at a row that was
    // dropped.
    _rowsByNode.insert(node, row.get());
    return row;
}

void TopicTreeModel::fillChildren(Row& row) {
    for (const auto& child : row.node->children()) {
        if (_budget <= 0) {
            _incomplete = true;
            return;
        }
        // Looked at before building, so that branches without a match use up none of the budget.
        if (_filter && !keepsAny(*child, row.depth + 1)) continue;
        auto built = build(child.get(), &row);
        if (!built) continue;
        built->position = int(row.children.size());
        row.children.push_back(std::move(built));
    }
}

void TopicTreeModel::rememberFilter() {
    _filter = _viewModel ? _viewModel->filter() : nullptr;
    _filterText = _filter ? _filter->text() : QString();
    _filterMode = _filter ? _filter->mode() : MessageFilterMode::topic;
    _filterRegex = _filter && _filter->regex();
}

bool TopicTreeModel::filterChanged() const {
    const MessageFilter* current = _viewModel->filter();
    // The remembered pointer is only compared, never followed, as its filter may be gone. Once
    // this function returns false it equals the current one, and the rest of the refresh may use
    // it.
    if (current != _filter) return true;
    if (!current) return false;
    return current->text() != _filterText || current->mode() != _filterMode || current->regex() != _filterRegex;
}

// Throws all rows away and makes the first ones anew. Indexes and Row pointers from before are
// invalid afterwards, so everything that keeps them is emptied or told here.
void TopicTreeModel::resetRows() {
    _budget = kFirstRows;
    _incomplete = false;
    beginResetModel();
    // shownRows is told while the old rows still exist, and again at the end when the new ones
    // stand.
    _shown->beginReplace();
    _rowsByNode.clear();
    // Keyed by node address and true for one filter only, so the results end with the rows.
    _topicMatches.clear();
    _highlighted = nullptr;
    _root = std::make_unique<Row>();
    if (_viewModel && !_viewModel->disposed()) {
        auto& buffer = _viewModel->messageBuffer();
        _generation = buffer.generation();
        rememberFilter();
        _statsReference = _viewModel->statsReference();
        _showStats = _viewModel->showTopicStats();
        _root->node = &buffer.root();
        fillChildren(*_root);
    } else {
        _filter = nullptr;
        _generation = -1;
    }
    endResetModel();
    // Can only be found now, as it is looked up among the rows just registered.
    _highlighted = highlightedRow();
    // Noted as seen, and _shownDirty cleared below, so that the refresh that called this does not
    // update shownRows a second time.
    if (_viewModel) _expansionVersion = _viewModel->treeExpansion().treeExpansionVersion();
    _shown->endReplace();
    _shownDirty = false;
    if (_incomplete) _moreRows.start();
}

// ---------------------------------------------------------------- refresh

void TopicTreeModel::refresh() {
    if (!_viewModel || _viewModel->disposed()) return;
    auto& buffer = _viewModel->messageBuffer();
    // Checked before anything reads a row's node: after a clear those pointers lead nowhere, and
    // syncChildren would follow them.
    if (buffer.generation() != _generation || filterChanged()) {
        resetRows();
    } else {
        _budget = kRowsPerTurn;
        _incomplete = false;
        _statsReference = _viewModel->statsReference();
        _showStats = _viewModel->showTopicStats();
        syncChildren(*_root);
        Row* now = highlightedRow();
        // The selection can move without any count changing, which syncChildren would not report,
        // so the row that loses the highlight and the one that gains it are announced here.
        if (now != _highlighted) {
            const QList<int> roles{HighlightedRole};
            for (const Row* row : {_highlighted, now}) {
                if (!row) continue;
                const QModelIndex index = indexOf(row);
                Q_EMIT dataChanged(index, index, roles);
            }
            _highlighted = now;
        }
    }
    // Runs after the merge, so shownRows is brought up to date once for all insertions, removals
    // and expansion changes of this turn.
    if (_shownDirty || _viewModel->treeExpansion().treeExpansionVersion() != _expansionVersion) {
        _expansionVersion = _viewModel->treeExpansion().treeExpansionVersion();
        _shownDirty = false;
        _shown->update();
    }
    if (_incomplete) _moreRows.start();
    Q_EMIT layoutSettled();
}

// Brings the rows below `row` in step with its node's children. Children
// keep their order of creation and are only ever appended, so the rows are a
// subsequence of the node's children in the same order: one merge walk finds
// the new ones (inserted in runs), the ones the filter lets go (removed) and
// the ones whose count moved. Changes go out as one dataChanged per parent:
// the span from the first to the last changed row, or, while statistics are
// shown (they move with the clock for every row), all rows.
void TopicTreeModel::syncChildren(Row& row) {
    if (row.depth >= kMaxDepth) return;
    const QModelIndex parentIndex = indexOf(&row);
    std::size_t position = 0;
    std::vector<std::unique_ptr<Row>> pending;  // new rows to insert before `position`
    // Rows are inserted and removed only at `position`, after every row
    // noted here, so these stay valid.
    int firstChanged = -1;
    int lastChanged = -1;
    auto flushPending = [&] {
        if (pending.empty()) return;
        const std::size_t inserted = pending.size();
        insertChildRows(row, position, pending);
        position += inserted;
    };

    for (const auto& owned : row.node->children()) {
        const MessageNode* node = owned.get();
        // Nodes are told apart by address. Say the node has children a, b, c and the rows are a, c
        // because the filter hid b. When b starts to match, a moves position to 1, b is not the
        // row there and becomes pending, and c then matches.
        if (position < row.children.size() && row.children[position]->node == node) {
            // New rows go in ahead of this one. In that example b is inserted at 1 and position
            // becomes 2, which is c again, now with its right position for the indexes made below.
            flushPending();
            Row& child = *row.children[position];
            if (_filter && !keepsAny(*node, child.depth)) {
                // Its last messages no longer pass the filter: the branch
                // goes in one piece.
                const int at = int(position);
                beginRemoveRows(parentIndex, at, at);
                // Must come before the erase, which frees the whole branch: it clears the pointers
                // to these rows while they can still be walked.
                forget(child);
                _shownDirty = true;
                row.children.erase(row.children.begin() + at);
                // indexOf reads the stored position, so every later sibling has to move up by one
                // before the removal ends and views ask again.
                for (std::size_t i = position; i < row.children.size(); ++i) row.children[i]->position = int(i);
                endRemoveRows();
                // Position stays, since the next row has moved into it.
                continue;
            }
            // The recursion changes only the child's own vector, so the reference and position
            // remain valid.
            syncChildren(child);
            if (child.count != node->count()) {
                child.count = node->count();
                if (firstChanged < 0) firstChanged = int(position);
                lastChanged = int(position);
            }
            ++position;
        } else if (_budget <= 0) {
            // Made on a later turn.
            _incomplete = true;
        } else if (!_filter || keepsAny(*node, row.depth + 1)) {
            if (auto built = build(node, &row)) pending.push_back(std::move(built));
        }
    }
    // New nodes at the end have no existing row after them to trigger the insertion.
    flushPending();
    if (row.children.empty()) return;
    if (_showStats) {
        // Rates and times since the last message move with the reference time.
        const int last = int(row.children.size()) - 1;
        // Where a count moved, all roles are announced; otherwise only the statistics text, which
        // spares the delegates the rest.
        if (firstChanged >= 0)
            Q_EMIT dataChanged(index(0, 0, parentIndex), index(last, 0, parentIndex));
        else
            Q_EMIT dataChanged(index(0, 0, parentIndex), index(last, 0, parentIndex), {StatsTextRole});
    } else if (firstChanged >= 0) {
        Q_EMIT dataChanged(index(firstChanged, 0, parentIndex), index(lastChanged, 0, parentIndex));
    }
}

// Takes the rows over and leaves the vector empty for the next run. Its rows must not be empty, as
// Qt expects the last inserted row not to lie before the first.
void TopicTreeModel::insertChildRows(Row& row, std::size_t position, std::vector<std::unique_ptr<Row>>& rows) {
    const bool wasEmpty = row.children.empty();
    const int first = int(position);
    beginInsertRows(indexOf(&row), first, first + int(rows.size()) - 1);
    // Moves the pointers, not the rows, so the addresses already in _rowsByNode stay right.
    row.children.insert(row.children.begin() + std::ptrdiff_t(position), std::make_move_iterator(rows.begin()),
                        std::make_move_iterator(rows.end()));
    for (std::size_t i = position; i < row.children.size(); ++i) row.children[i]->position = int(i);
    endInsertRows();
    rows.clear();
    // The parent was a leaf until now and its delegate must learn that it has children. The root
    // has no index to announce.
    if (wasEmpty && &row != _root.get()) {
        const QModelIndex index = indexOf(&row);
        Q_EMIT dataChanged(index, index, {HasChildNodesRole});
    }
    _shownDirty = true;
}

// Clears what still points at the row and at every row below it; it frees nothing itself.
void TopicTreeModel::forget(Row& row) {
    _shown->forget(row);
    _rowsByNode.remove(row.node);
    if (_highlighted == &row) _highlighted = nullptr;
    for (auto& child : row.children) forget(*child);
}

TopicTreeModel::Row* TopicTreeModel::highlightedRow() const {
    if (!_viewModel) return nullptr;
    const auto& selected = _viewModel->selectedMessage();
    if (!selected) return nullptr;
    const MessageNode* node = _viewModel->messageBuffer().findNode(selected->topic);
    // Only while the selected message is still the topic's last one.
    if (!node || node->message() != selected) return nullptr;
    return rowOfMessageNode(node);
}

// ---------------------------------------------------------------- expansion

void TopicTreeModel::setExpanded(const QString& path, bool expanded) {
    if (_viewModel) _viewModel->treeExpansion().setTreeNodeExpanded(path, expanded);
}

// ---------------------------------------------------------------- selection

void TopicTreeModel::select(const QString& path) {
    const QModelIndex index = indexOfPath(path);
    if (!index.isValid()) return;
    const MessageNode& node = *rowOf(index)->node;
    if (node.count() <= 0 || !node.message()) return;
    _viewModel->setSelectedMessage(node.message());
}

QString TopicTreeModel::selectedPath() const {
    const Row* row = highlightedRow();
    return row ? pathOf(*row) : QString();
}

// Only the sign of step counts. When no further row has messages, the selection stays as it is.
QString TopicTreeModel::selectStep(int step) {
    if (!_viewModel || step == 0) return {};
    // The rows as the view lists them: below expanded rows only.
    std::vector<const Row*> shown;
    std::vector<const Row*> pending;
    // Pushed in reverse so that the first child is popped first. With a and b on top and x, y
    // below an expanded a, the order becomes a, x, y, b.
    for (auto it = _root->children.rbegin(); it != _root->children.rend(); ++it) pending.push_back(it->get());
    while (!pending.empty()) {
        const Row* row = pending.back();
        pending.pop_back();
        shown.push_back(row);
        if (row->children.empty() || !isExpanded(*row)) continue;
        for (auto it = row->children.rbegin(); it != row->children.rend(); ++it) pending.push_back(it->get());
    }
    const Row* current = highlightedRow();
    qsizetype at = -1;
    if (current) {
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i] == current) at = qsizetype(i);
    }
    // Also taken when the selected row sits below a collapsed one. The start lies just outside the
    // list, so the first step lands on row 0 or on the last row.
    if (at < 0) at = step > 0 ? -1 : qsizetype(shown.size());
    for (qsizetype i = at + (step > 0 ? 1 : -1); i >= 0 && i < qsizetype(shown.size()); i += step > 0 ? 1 : -1) {
        const MessageNode& node = *shown[std::size_t(i)]->node;
        // Levels without messages are passed over, as they have nothing to select.
        if (node.count() <= 0 || !node.message()) continue;
        _viewModel->setSelectedMessage(node.message());
        return pathOf(*shown[std::size_t(i)]);
    }
    return {};
}

// ---------------------------------------------------------------- context menu

std::vector<TopicTreeModel::MenuEntry> TopicTreeModel::menuEntries(const QString& path) const {
    std::vector<MenuEntry> entries;
    if (!_viewModel || _viewModel->disposed()) return entries;
    const auto& tr = VlmTranslator::instance();
    const QModelIndex index = indexOfPath(path);
    const bool hasChildren = index.isValid() && !rowOf(index)->children.empty();
    const QString branch = ViewerSubscriptions::branchFilterOf(path);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Every sibling of the level: "a/b/c" gives "a/b/+", and a path without a slash gives "+".
    const QString level = slash >= 0 ? path.left(slash) + QStringLiteral("/+") : QStringLiteral("+");
    const MenuEntry divider;

    const QString copyKey = QStringLiteral("treeviewer.menu.copytopic");
    entries.push_back({TreeAction::copyTopic, tr.tr(copyKey, {path}), true, kIconCopy, path, {}});
    entries.push_back({TreeAction::copyBranch, tr.tr(copyKey, {branch}), true, kIconCopy, branch, {}});
    entries.push_back({TreeAction::copyLevel, tr.tr(copyKey, {level}), true, kIconCopy, level, {}});

    // Without the right to change subscriptions both entries are missing, not just disabled.
    const bool canChange = _viewModel->subscriptions().canChangeSubscriptions();
    if (canChange) {
        entries.push_back(divider);
        entries.push_back({TreeAction::subscribe, tr.tr(QStringLiteral("treeviewer.menu.subscribe"), {branch}),
                           !_viewModel->subscriptions().isSubscribed(branch), kIconAdd, path, {}});
        const auto inBranch = _viewModel->subscriptions().subscriptionsInBranch(path);
        const QString text =
            inBranch.empty()
                ? tr.t(QStringLiteral("treeviewer.menu.nounsubscribe"))
                : tr.plural(QStringLiteral("treeviewer.menu.unsubscribe"), double(inBranch.size()),
                            QVariantMap{{QStringLiteral("topic"), inBranch.front().topic}});
        // With nothing to unsubscribe the entry stays, disabled and with a text that says so.
        entries.push_back({TreeAction::unsubscribe, text, !inBranch.empty(), kIconRemove, path, {}});
    }

    entries.push_back(divider);
    if (hasChildren) {
        entries.push_back({TreeAction::expandBranch, tr.t(QStringLiteral("treeviewer.menu.expandbranch")), true,
                           kIconExpandBranch, path, {}});
        entries.push_back({TreeAction::collapseBranch, tr.t(QStringLiteral("treeviewer.menu.collapsebranch")), true,
                           kIconCollapseBranch, path, {}});
    }
    entries.push_back({TreeAction::expandAll, tr.t(QStringLiteral("treeviewer.menu.expandall")), true, kIconExpandAll,
                       path, {}});
    entries.push_back({TreeAction::collapseAll, tr.t(QStringLiteral("treeviewer.menu.collapseall")), true,
                       kIconCollapseAll, path, {}});

    // The retained-message scan comes with the part that provides it; the
    // rebirth of the Sparkplug B edge nodes below the branch ("group/node")
    // is the view model's unless a lookup replaces it.
    const bool retained = canChange && _retainedScanAvailable;
    QStringList edgeNodes;
    if (_viewModel->isLive()) {
        if (_edgeNodesLookup) {
            edgeNodes = _edgeNodesLookup(path);
        } else {
            for (const auto& node : _viewModel->sparkplugView().edgeNodesIn(path)) edgeNodes << node.toString();
        }
    }
    // The divider is added only if an entry will follow it, so the menu does not end in one.
    if (retained || !edgeNodes.isEmpty()) entries.push_back(divider);
    if (retained) {
        entries.push_back({TreeAction::retained, tr.tr(QStringLiteral("treeviewer.menu.retained"), {branch}),
                           _viewModel->isConnected(), kIconRetained, branch, {}});
    }
    if (!edgeNodes.isEmpty()) {
        // A single edge node is named by its last part, so "plant/press" shows "press"; several
        // are given as a number.
        const QString text = edgeNodes.size() == 1
                                 ? tr.tr(QStringLiteral("treeviewer.menu.rebirth.one"),
                                         {edgeNodes.front().section(QLatin1Char('/'), -1)})
                                 : tr.tr(QStringLiteral("treeviewer.menu.rebirth.other"),
                                         {QString::number(edgeNodes.size())});
        entries.push_back({TreeAction::rebirth, text, _viewModel->isLive() && _viewModel->isConnected(), kIconRebirth,
                           path, edgeNodes});
    }
    return entries;
}

QVariantList TopicTreeModel::menuFor(const QString& path) const {
    QVariantList list;
    for (const MenuEntry& entry : menuEntries(path)) {
        QVariantMap map;
        map.insert(QStringLiteral("divider"), entry.isDivider());
        map.insert(QStringLiteral("action"), entry.action ? QString::fromLatin1(actionName(*entry.action)) : QString());
        map.insert(QStringLiteral("text"), entry.text);
        map.insert(QStringLiteral("enabled"), entry.enabled);
        map.insert(QStringLiteral("icon"), entry.icon);
        map.insert(QStringLiteral("argument"), entry.argument);
        map.insert(QStringLiteral("edgeNodes"), entry.edgeNodes);
        map.insert(QStringLiteral("path"), path);
        list.append(map);
    }
    return list;
}

// The way back from menuFor's maps. A divider has an empty action name, which matches no key, so
// choosing one does nothing.
void TopicTreeModel::trigger(const QVariantMap& entry) {
    bool ok = false;
    const QByteArray name = entry.value(QStringLiteral("action")).toString().toLatin1();
    const int action = QMetaEnum::fromType<TreeAction>().keyToValue(name.constData(), &ok);
    if (!ok) return;
    MenuEntry chosen;
    chosen.action = TreeAction(action);
    chosen.argument = entry.value(QStringLiteral("argument")).toString();
    chosen.edgeNodes = entry.value(QStringLiteral("edgeNodes")).toStringList();
    trigger(chosen, entry.value(QStringLiteral("path")).toString());
}

void TopicTreeModel::trigger(const MenuEntry& entry, const QString& path) {
    // The tree may have left the screen while the menu was open.
    if (!entry.action || !_viewModel || _viewModel->disposed()) return;
    // Qt does not support exceptions that leave a handler it called, so a refusal has to become a
    // signal here.
    try {
        switch (*entry.action) {
        case TreeAction::copyTopic:
        case TreeAction::copyBranch:
        case TreeAction::copyLevel:
            if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(entry.argument);
            break;
        case TreeAction::subscribe: _viewModel->subscriptions().subscribeToBranch(path); break;
        case TreeAction::unsubscribe: _viewModel->subscriptions().unsubscribeFromBranch(path); break;
        case TreeAction::expandBranch: _viewModel->treeExpansion().expandBranch(path); break;
        case TreeAction::collapseBranch: _viewModel->treeExpansion().collapseBranch(path); break;
        case TreeAction::expandAll: _viewModel->treeExpansion().expandAll(); break;
        case TreeAction::collapseAll: _viewModel->treeExpansion().collapseAll(); break;
        case TreeAction::retained: Q_EMIT retainedRequested(entry.argument); break;
        case TreeAction::rebirth: Q_EMIT rebirthRequested(entry.edgeNodes); break;
        }
    } catch (const VlmServiceException& e) {
        Q_EMIT errorRaised(e.message());
    } catch (const VlmError& e) {
        Q_EMIT errorRaised(e.message());
    } catch (const std::exception& e) {
        Q_EMIT errorRaised(QString::fromUtf8(e.what()));
    }
}
