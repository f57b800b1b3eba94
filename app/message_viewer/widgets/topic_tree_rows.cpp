#include "topic_tree_rows.h"

#include "app/message_viewer/widgets/message_viewer_viewmodel.h"

#include <algorithm>

TopicTreeRows::TopicTreeRows(TopicTreeModel* tree) : QAbstractListModel(tree), _tree(tree) {
    connect(tree, &QAbstractItemModel::dataChanged, this, &TopicTreeRows::forwardDataChanged);
}

int TopicTreeRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_rows.size());
}

QHash<int, QByteArray> TopicTreeRows::roleNames() const {
    QHash<int, QByteArray> names = _tree->roleNames();
    names.insert(DepthRole, "depth");
    names.insert(ExpandedRole, "expanded");
    return names;
}

QVariant TopicTreeRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_rows.size()) || _replacing) return {};
    const Row* row = _rows[std::size_t(index.row())];
    if (!row) return {};
    switch (role) {
    case DepthRole: return row->depth - 1;
    case ExpandedRole: return !row->children.empty() && isExpanded(*row);
    default: return _tree->data(_tree->indexOf(row), role);
    }
}

int TopicTreeRows::rowOfPath(const QString& path) const {
    const QModelIndex index = _tree->indexOfPath(path);
    if (!index.isValid()) return -1;
    const Row* row = _tree->rowOf(index);
    const int at = row->shownAt;
    return at >= 0 && std::size_t(at) < _rows.size() && _rows[std::size_t(at)] == row ? at : -1;
}

bool TopicTreeRows::isExpanded(const Row& row) const {
    return _tree->isExpanded(row);
}

std::vector<TopicTreeRows::Row*> TopicTreeRows::shownRows() {
    ++_stamp;
    std::vector<Row*> shown;
    shown.reserve(_rows.size() + 64);
    const Row& root = *_tree->_root;
    // Depth first, a row before its children, children in their order.
    std::vector<Row*> pending;
    for (auto it = root.children.rbegin(); it != root.children.rend(); ++it) pending.push_back(it->get());
    while (!pending.empty()) {
        Row* row = pending.back();
        pending.pop_back();
        row->shownStamp = _stamp;
        shown.push_back(row);
        if (row->children.empty() || !isExpanded(*row)) continue;
        for (auto it = row->children.rbegin(); it != row->children.rend(); ++it) pending.push_back(it->get());
    }
    return shown;
}

void TopicTreeRows::beginReplace() {
    beginResetModel();
    _replacing = true;
    _rows.clear();
}

void TopicTreeRows::endReplace() {
    _rows = shownRows();
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        Row* row = _rows[i];
        row->shownAt = int(i);
        row->shownExpanded = !row->children.empty() && isExpanded(*row);
    }
    _replacing = false;
    endResetModel();
}

void TopicTreeRows::forget(Row& row) {
    const int at = row.shownAt;
    if (at >= 0 && std::size_t(at) < _rows.size() && _rows[std::size_t(at)] == &row) _rows[std::size_t(at)] = nullptr;
    row.shownAt = -1;
}

// The rows listed and the rows to list keep their order (the tree only
// gains and loses rows), so one walk over both finds the runs to remove (a
// listed row that is no longer to be listed, or was freed) and to insert (a
// row to list that comes before the next listed one).
void TopicTreeRows::update() {
    const std::vector<Row*> wanted = shownRows();
    std::size_t at = 0;  // in _rows, which is edited on the way
    std::size_t next = 0;  // in wanted
    auto stillListed = [&](const Row* row) { return row && row->shownStamp == _stamp; };
    while (at < _rows.size() || next < wanted.size()) {
        if (at < _rows.size() && !stillListed(_rows[at])) {
            std::size_t end = at;
            while (end < _rows.size() && !stillListed(_rows[end])) ++end;
            beginRemoveRows({}, int(at), int(end) - 1);
            for (std::size_t i = at; i < end; ++i)
                if (_rows[i]) _rows[i]->shownAt = -1;
            _rows.erase(_rows.begin() + std::ptrdiff_t(at), _rows.begin() + std::ptrdiff_t(end));
            endRemoveRows();
            continue;
        }
        if (at < _rows.size() && next < wanted.size() && _rows[at] == wanted[next]) {
            ++at;
            ++next;
            continue;
        }
        // wanted[next] is new here: it and those after it up to the next
        // listed row (or the end) go in as one run.
        const Row* listed = at < _rows.size() ? _rows[at] : nullptr;
        std::size_t end = next;
        while (end < wanted.size() && wanted[end] != listed) ++end;
        if (listed && end == wanted.size()) {
            // Out of order (never expected): list them afresh.
            beginResetModel();
            _rows = wanted;
            for (Row* row : _rows) row->shownExpanded = !row->children.empty() && isExpanded(*row);
            for (std::size_t i = 0; i < _rows.size(); ++i) _rows[i]->shownAt = int(i);
            endResetModel();
            return;
        }
        beginInsertRows({}, int(at), int(at + (end - next)) - 1);
        _rows.insert(_rows.begin() + std::ptrdiff_t(at), wanted.begin() + std::ptrdiff_t(next),
                     wanted.begin() + std::ptrdiff_t(end));
        endInsertRows();
        at += end - next;
        next = end;
    }
    // Places, and the arrows of rows that opened or closed.
    int firstTurned = -1;
    int lastTurned = -1;
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        Row* row = _rows[i];
        row->shownAt = int(i);
        const bool expanded = !row->children.empty() && isExpanded(*row);
        if (expanded != row->shownExpanded) {
            row->shownExpanded = expanded;
            if (firstTurned < 0) firstTurned = int(i);
            lastTurned = int(i);
        }
    }
    if (firstTurned >= 0) Q_EMIT dataChanged(index(firstTurned), index(lastTurned), {ExpandedRole});
}

void TopicTreeRows::forwardDataChanged(const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
    if (_replacing || !from.isValid()) return;
    const Row* parent = _tree->rowOf(from.parent());
    int first = -1;
    int last = -1;
    for (int i = from.row(); i <= to.row() && std::size_t(i) < parent->children.size(); ++i) {
        const Row* row = parent->children[std::size_t(i)].get();
        const int at = row->shownAt;
        if (at < 0 || std::size_t(at) >= _rows.size() || _rows[std::size_t(at)] != row) continue;
        if (first < 0) first = at;
        last = at;
    }
    if (first >= 0) Q_EMIT dataChanged(index(first), index(last), roles);
}
