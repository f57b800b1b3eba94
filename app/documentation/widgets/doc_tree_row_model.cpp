#include "app/documentation/widgets/doc_tree_row_model.h"

#include "app/documentation/doc_format.h"
#include "app/documentation/engine/doc_path.h"
#include "app/documentation/widgets/documentation_viewmodel.h"

DocTreeRowModel::DocTreeRowModel(DocumentationViewmodel& viewModel, QObject* parent)
    : KeyedListModel<DocTreeRowItem>(parent), _viewModel(&viewModel) {}

void DocTreeRowModel::refresh() {
    const DocumentationViewmodel& vm = *_viewModel;
    _projectOpen = vm.isProjectOpen();
    _filtered = vm.isFiltered();
    _topicCount = vm.tree()->topicCount;
    _undocumentedCount = vm.tree()->undocumentedCount;
    _empty = vm.tree()->children.empty();
    _selectedPath = vm.selectedPathText();
    std::vector<DocTreeRowItem> next;
    if (_projectOpen) {
        const std::vector<DocTreeRow> rows = vm.rows();
        next.reserve(rows.size());
        const TopicDocumentation* documentation = vm.documentation();
        for (const DocTreeRow& row : rows) {
            const DocTreeEntry& entry = *row.entry;
            DocTreeRowItem item;
            item.depth = row.depth;
            const std::optional<QString> path = entry.path();
            item.isRoot = !path;
            item.hasChildren = !entry.children.empty();
            if (item.isRoot) {
                item.name = documentation ? documentation->title : QString();
                item.prefix = item.name;
                item.selected = !vm.selectedPath();
            } else {
                item.key = *path;
                item.name = entry.name;
                item.prefix = entry.name;
                // Only a level with braces can be a parameter level.
                if (entry.name.contains(u'{')) {
                    if (const std::optional<DocPath> level = DocPath::tryParse(entry.name);
                        level && level->segments().size() == 1 && level->segments().front().name) {
                        const DocSegment& segment = level->segments().front();
                        item.prefix = segment.prefix;
                        item.parameter = *segment.name;
                        item.suffix = segment.suffix;
                    }
                }
                item.expanded = vm.isExpanded(item.key);
                item.selected = vm.selectedPath() == item.key;
            }
            if (const DocNodePtr& node = entry.node) {
                item.hasNode = true;
                item.isTopic = node->topic.has_value();
                if (const auto severity = vm.severityOf(node->path)) {
                    item.severity = *severity == FindingSeverity::error ? 2 : 1;
                }
                item.undocumented = item.isTopic && DocTreeEntry::isUndocumented(*node);
                if (node->review != DocReviewState::none) item.review = kDocReviewStateNames.name(node->review);
                if (item.isTopic || node->status == DocStatus::deprecated) item.status = DocFormat::status(node->status);
            }
            next.push_back(std::move(item));
        }
    }
    setRows(std::move(next));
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

void DocTreeRowModel::select(const QString& path) { _viewModel->selectPath(path); }

void DocTreeRowModel::toggleExpanded(const QString& path) { _viewModel->toggleExpanded(path); }
