/*
 * Lists the topics under the tree's root or the selected entry as table rows. A notice of the view
 * model runs refresh(), which returns early when both the entry and the documentation's revision
 * are those the rows were made from; otherwise it builds new rows, finds the longest texts for the
 * column widths and passes the rows to setRows(). Changing the view model or the followed entry
 * clears _made first, which forces a new reading.
 */
#include "app/documentation/widgets/doc_topics_table_model.h"

#include "app/documentation/doc_format.h"
#include "app/documentation/widgets/documentation_viewmodel.h"

DocTopicsTableModel::DocTopicsTableModel(QObject* parent) : KeyedListModel<DocTopicRow>(parent) {}

void DocTopicsTableModel::setViewmodel(DocumentationViewmodel* viewmodel) {
    if (_viewmodel == viewmodel) return;
    if (_subscription) disconnect(_subscription);
    _viewmodel = viewmodel;
    if (_viewmodel) _subscription = connect(_viewmodel, &VlmChangeNotifier::changed, this, &DocTopicsTableModel::refresh);
    Q_EMIT viewmodelChanged();
    // Another view model can report the same revision number, so the comparison in refresh() must
    // not be relied on here.
    _made = false;
    refresh();
}

void DocTopicsTableModel::setFollowsSelection(bool follows) {
    if (_followsSelection == follows) return;
    _followsSelection = follows;
    Q_EMIT viewmodelChanged();
    _made = false;
    refresh();
}

DocTopicRow DocTopicsTableModel::rowOf(const DocNode& node, const QString& entryPath) {
    DocTopicRow row;
    row.key = node.path;
    // The extra 1 skips the slash: below "plant/a" the topic "plant/a/temp" is cut at 8 and gives
    // "temp". A topic at the entry itself gives an empty text.
    row.relativePath = entryPath.isEmpty() ? node.path : node.path.mid(entryPath.size() + 1);
    row.title = node.title;
    if (node.topic) {
        const TopicSpec& topic = *node.topic;
        row.format = DocFormat::format(topic.payload.format);
        row.interval = DocFormat::interval(topic.interval.kind);
        if (topic.interval.nominalMs) row.interval += QStringLiteral(" · ") + DocFormat::duration(topic.interval.nominalMs);
    }
    row.status = DocFormat::status(node.status);
    return row;
}

std::vector<DocTopicRow> DocTopicsTableModel::rowsOf(const DocTreeEntry& entry) {
    std::vector<DocTopicRow> rows;
    const QString entryPath = entry.path().value_or(QString());
    entry.anyDescendant([&](const DocTreeEntry& e) {
        if (e.isTopic()) rows.push_back(rowOf(*e.node, entryPath));
        // Returning false keeps the walk going, so the search serves as a plain visit of the
        // entries and does not end at the first topic.
        return false;
    });
    return rows;
}

void DocTopicsTableModel::refresh() {
    DocTreeEntryPtr entry;
    // Without an open project or a live view model the entry stays null, and the table becomes
    // empty.
    if (_viewmodel && !_viewmodel->disposed() && _viewmodel->isProjectOpen()) {
        entry = _followsSelection ? _viewmodel->selectedEntry() : _viewmodel->tree();
    }
    const quint64 revision = _viewmodel ? _viewmodel->documentationRevision() : 0;
    // _madeFrom is only compared and never dereferenced, so it may outlive its entry. The revision
    // is needed as well, since the same entry can hold changed documentation.
    if (_made && entry.get() == _madeFrom && revision == _madeAtRevision) return;
    _made = true;
    _madeFrom = entry.get();
    _madeAtRevision = revision;
    const int before = rowCount();
    const bool hadChildren = _entryHasChildren;
    // The old values are kept to decide at the end whether changed() is due; an edited title
    // alone, for example, changes a row but none of these properties.
    const QString widest[3] = {_widest[0], _widest[1], _widest[2]};
    std::vector<DocTopicRow> next = entry ? rowsOf(*entry) : std::vector<DocTopicRow>();
    _entryHasChildren = entry && !entry->children.empty();
    for (QString& w : _widest) w.clear();
    for (const DocTopicRow& row : next) {
        // Length is counted in characters, not in drawn width, and the first of equally long texts
        // stays.
        if (row.format.size() > _widest[0].size()) _widest[0] = row.format;
        if (row.interval.size() > _widest[1].size()) _widest[1] = row.interval;
        if (row.status.size() > _widest[2].size()) _widest[2] = row.status;
    }
    setRows(std::move(next));
    if (before != rowCount() || hadChildren != _entryHasChildren || widest[0] != _widest[0] || widest[1] != _widest[1] ||
        widest[2] != _widest[2]) {
        Q_EMIT changed();
    }
}

void DocTopicsTableModel::select(const QString& path) {
    if (_viewmodel) _viewmodel->selectPath(path);
}

QVariant DocTopicsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const DocTopicRow& row = _rows[std::size_t(index.row())];
    switch (role) {
        case PathRole: return row.key;
        case RelativePathRole: return row.relativePath;
        case TitleRole: return row.title;
        case FormatRole: return row.format;
        case IntervalRole: return row.interval;
        case StatusRole: return row.status;
        default: return {};
    }
}

QHash<int, QByteArray> DocTopicsTableModel::roleNames() const {
    return {{PathRole, "path"},         {RelativePathRole, "relativePath"}, {TitleRole, "title"},
            {FormatRole, "format"},     {IntervalRole, "interval"},         {StatusRole, "status"}};
}
