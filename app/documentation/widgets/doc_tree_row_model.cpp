/*
 * Flattens the view model's documentation tree into list rows and keeps them current with as few
 * signals as it can. refresh() handles any change: if the same entries are shown in the same order
 * it updates the rows in place, otherwise it builds them anew. refreshEntries() is the shorter way
 * when only certain entries changed, and falls back to refresh() when the set of rows might
 * differ. Both rely on _entries[i] being the entry behind _rows[i], and both end with changed().
 */
#include "app/documentation/widgets/doc_tree_row_model.h"

#include "app/documentation/doc_format.h"
#include "app/documentation/engine/doc_path.h"
#include "app/documentation/widgets/documentation_viewmodel.h"

DocTreeRowModel::DocTreeRowModel(DocumentationViewmodel& viewModel, QObject* parent)
    : KeyedListModel<DocTreeRowItem>(parent), _viewModel(&viewModel) {}

// Fills the parts of a row that can change while its level stays where it is; depth, key and the
// pieces of a parameter level are set in refresh(). The caller must set isRoot and key first,
// because both are read here.
void DocTreeRowModel::_fillMarks(DocTreeRowItem& item, const DocTreeEntry& entry) const {
    const DocumentationViewmodel& vm = *_viewModel;
    item.hasChildren = !entry.children.empty();
    if (item.isRoot) {
        const TopicDocumentation* documentation = vm.documentation();
        item.name = documentation ? documentation->title : QString();
        item.prefix = item.name;
        // No selected path means that the root is selected.
        item.selected = !vm.selectedPath();
    } else {
        item.expanded = vm.isExpanded(item.key);
        item.selected = vm.selectedPath() == item.key;
    }
    item.hasNode = false;
    item.isTopic = false;
    item.severity = 0;
    item.undocumented = false;
    item.review = QString();
    item.status = QString();
    if (const DocNodePtr& node = entry.node) {
        item.hasNode = true;
        item.isTopic = node->topic.has_value();
        // 0 means no finding, 1 a finding below an error, 2 an error.
        if (const auto severity = vm.severityOf(node->path)) item.severity = *severity == FindingSeverity::error ? 2 : 1;
        item.undocumented = item.isTopic && DocTreeEntry::isUndocumented(*node);
        if (node->review != DocReviewState::none) item.review = kDocReviewStateNames.name(node->review);
        // A topic shows its status in any case, a namespace only when it is deprecated. The text
        // comes from _statusLabels, which refresh() fills beforehand.
        if (item.isTopic || node->status == DocStatus::deprecated) item.status = _statusLabels[std::size_t(node->status)];
    }
}

// Works out the row's marks afresh and stores them only if one differs. The result tells the
// caller whether to emit dataChanged, which is not done here.
bool DocTreeRowModel::_takeMarks(std::size_t i, const DocTreeEntry& entry) {
    DocTreeRowItem& shown = _rows[i];
    DocTreeRowItem next;
    next.isRoot = shown.isRoot;
    next.key = shown.key;
    _fillMarks(next, entry);
    // The name is compared for the root alone, where it is the documentation's title; for other
    // rows it belongs to the level and does not change in place.
    const bool same = next.hasChildren == shown.hasChildren && next.expanded == shown.expanded &&
                      next.selected == shown.selected && next.hasNode == shown.hasNode && next.isTopic == shown.isTopic &&
                      next.severity == shown.severity && next.undocumented == shown.undocumented &&
                      next.review == shown.review && next.status == shown.status &&
                      (!shown.isRoot || next.name == shown.name);
    if (same) return false;
    shown.hasChildren = next.hasChildren;
    shown.expanded = next.expanded;
    shown.selected = next.selected;
    shown.hasNode = next.hasNode;
    shown.isTopic = next.isTopic;
    shown.severity = next.severity;
    shown.undocumented = next.undocumented;
    shown.review = next.review;
    shown.status = next.status;
    if (shown.isRoot) {
        shown.name = next.name;
        shown.prefix = next.prefix;
    }
    return true;
}

bool DocTreeRowModel::_updateInPlace(const std::vector<DocTreeRow>& rows) {
    // All checks come before the first write, so a false result leaves the rows untouched for the
    // rebuild in refresh().
    if (_viewModel->tree() != _tree || rows.size() != _rows.size()) return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].entry.get() != _entries[i]) return false;
    }
    int changedFrom = -1;
    // Neighbouring changed rows are told as one range. If rows 3 to 5 changed and row 6 did not,
    // changedFrom is 3 and the step at 6 flushes up to 5, giving one signal for 3 to 5.
    auto flush = [&](int upTo) {
        if (changedFrom >= 0) Q_EMIT dataChanged(index(changedFrom), index(upTo));
        changedFrom = -1;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!_takeMarks(i, *rows[i].entry)) {
            flush(int(i) - 1);
        } else if (changedFrom < 0) {
            changedFrom = int(i);
        }
    }
    // Tells a range that runs to the last row. With no rows at all changedFrom is still -1, and
    // nothing is emitted.
    flush(int(rows.size()) - 1);
    return true;
}

void DocTreeRowModel::_readHead() {
    const DocumentationViewmodel& vm = *_viewModel;
    _projectOpen = vm.isProjectOpen();
    _filtered = vm.isFiltered();
    _topicCount = vm.tree()->topicCount;
    _undocumentedCount = vm.tree()->undocumentedCount;
    _empty = vm.tree()->children.empty();
    _selectedPath = vm.selectedPathText();
}

void DocTreeRowModel::refreshEntries(const std::vector<const DocTreeEntry*>& entries) {
    const DocumentationViewmodel& vm = *_viewModel;
    // The rows follow the tree, the selection, the collapsed levels, the
    // search and the filter; every change of the last three refreshes them
    // all at once, so with the same tree and selection and no search or
    // filter the same entries are shown.
    if (_rows.empty() || vm.tree() != _tree || _filtered || vm.isFiltered() || !_projectOpen || !vm.isProjectOpen() ||
        _selectedPath != vm.selectedPathText()) {
        refresh();
        return;
    }
    // Only after the comparison above, since this overwrites the filter, project and selection
    // values it looks at.
    _readHead();
    // The lookup is built at the first call after a rebuild and kept until the next one; an update
    // in place leaves the row order, and so the lookup, valid.
    if (_rowOfEntry.isEmpty()) {
        _rowOfEntry.reserve(qsizetype(_entries.size()));
        for (int i = 0; i < int(_entries.size()); ++i) _rowOfEntry.insert(_entries[std::size_t(i)], i);
    }
    // The root row shows the documentation's title.
    if (_takeMarks(0, *_tree)) Q_EMIT dataChanged(index(0), index(0));
    for (const DocTreeEntry* entry : entries) {
        const auto at = _rowOfEntry.constFind(entry);
        // An entry without a row, such as one inside a collapsed level, is skipped, and so is the
        // root in row 0, which was handled just above.
        if (at == _rowOfEntry.constEnd() || *at == 0) continue;
        if (_takeMarks(std::size_t(*at), *entry)) Q_EMIT dataChanged(index(*at), index(*at));
    }
    Q_EMIT changed();
}

void DocTreeRowModel::refresh() {
    const DocumentationViewmodel& vm = *_viewModel;
    _readHead();
    // Read before any row is filled. refreshEntries() does not renew the labels and uses those of
    // the last full refresh.
    for (DocStatus status : {DocStatus::draft, DocStatus::stable, DocStatus::deprecated}) {
        _statusLabels[std::size_t(status)] = DocFormat::status(status);
    }
    std::vector<DocTreeRow> rows;
    // A closed project gives no rows, not even the root.
    if (_projectOpen) rows = vm.rows();
    // The same levels in the same order (a selection, a check's marks): only
    // what changed is told.
    if (!_updateInPlace(rows)) {
        std::vector<DocTreeRowItem> next;
        next.reserve(rows.size());
        for (const DocTreeRow& row : rows) {
            const DocTreeEntry& entry = *row.entry;
            DocTreeRowItem item;
            item.depth = row.depth;
            const std::optional<QString> path = entry.path();
            item.isRoot = !path;
            if (!item.isRoot) {
                item.key = *path;
                item.name = entry.name;
                item.prefix = entry.name;
                // Only a level with braces can be a parameter level.
                if (entry.name.contains(u'{')) {
                    // The level must parse as exactly one segment that has a parameter name. A
                    // level such as "dev{id}x" is then split into prefix "dev", parameter "id" and
                    // suffix "x"; otherwise the whole name stays in the prefix.
                    if (const std::optional<DocPath> level = DocPath::tryParse(entry.name);
                        level && level->segments().size() == 1 && level->segments().front().name) {
                        const DocSegment& segment = level->segments().front();
                        item.prefix = segment.prefix;
                        item.parameter = *segment.name;
                        item.suffix = segment.suffix;
                    }
                }
            }
            _fillMarks(item, entry);
            next.push_back(std::move(item));
        }
        setRows(std::move(next));
        // Tree and entries are recorded together with the new rows, as later calls compare against
        // them to choose between updating and rebuilding. The lookup still holds the old row
        // numbers and is dropped.
        _tree = vm.tree();
        _entries.clear();
        _entries.reserve(rows.size());
        for (const DocTreeRow& row : rows) _entries.push_back(row.entry.get());
        _rowOfEntry.clear();
    }
    Q_EMIT changed();
}

QVariant DocTreeRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_rows.size())) return {};
    const DocTreeRowItem& row = _rows[std::size_t(index.row())];
    switch (role) {
        case PathRole: return row.key;
        case DepthRole: return row.depth;
        case IsRootRole: return row.isRoot;
        case NameRole: return row.name;
        case PrefixRole: return row.prefix;
        case ParameterRole: return row.parameter;
        case SuffixRole: return row.suffix;
        case HasChildrenRole: return row.hasChildren;
        case ExpandedRole: return row.expanded;
        case IsTopicRole: return row.isTopic;
        case HasNodeRole: return row.hasNode;
        case SeverityRole: return row.severity;
        case UndocumentedRole: return row.undocumented;
        case ReviewRole: return row.review;
        case StatusRole: return row.status;
        case SelectedRole: return row.selected;
        default: return {};
    }
}

// Delegates refer to the roles by these names, so a rename here needs the same change in the QML.
QHash<int, QByteArray> DocTreeRowModel::roleNames() const {
    return {{PathRole, "path"},
            {DepthRole, "depth"},
            {IsRootRole, "isRoot"},
            {NameRole, "name"},
            {PrefixRole, "prefix"},
            {ParameterRole, "parameter"},
            {SuffixRole, "suffix"},
            {HasChildrenRole, "hasChildren"},
            {ExpandedRole, "expanded"},
            {IsTopicRole, "isTopic"},
            {HasNodeRole, "hasNode"},
            {SeverityRole, "severity"},
            {UndocumentedRole, "undocumented"},
            {ReviewRole, "review"},
            {StatusRole, "status"},
            {SelectedRole, "selected"}};
}

// Only passes the request on; the rows show the new selection once refresh() or refreshEntries()
// runs.
void DocTreeRowModel::select(const QString& path) { _viewModel->selectPath(path); }

void DocTreeRowModel::toggleExpanded(const QString& path) { _viewModel->toggleExpanded(path); }
