/*
 * Turns the state held by the Sparkplug live view into rows and strings that QML can draw. A
 * notification of the live view runs refresh, which reads the state, rebuilds the tree rows, hands
 * the filtered and sorted metrics to the table model and then emits contentChanged. The getters
 * answer from what that refresh stored, except the sort order and the rebirth time, which are read
 * from the live view at each call. User actions go the other way: they only call the live view,
 * and its next notification brings the result back through refresh.
 */
#include "app/protocol/widgets/sparkplug_viewer_presenter.h"

#include "app/messages/topic_stats.h"
#include "app/model/protocol/spb_data_type.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QStringList>
#include <algorithm>

// ---------------------------------------------------------------- metrics

int SparkplugMetricsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_metrics.size());
}

// Splits at the last slash: "a/b/c" gives "a/b/" and "c", and "a/" gives "a/" and an empty leaf. A
// slash at position 0 makes no prefix, so "/x" gives an empty prefix and the leaf "x".
std::pair<QString, QString> SparkplugMetricsModel::splitName(const QString& name) {
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash >= 1) return {name.left(slash + 1), name.mid(slash + 1)};
    return {QString(), slash < 0 ? name : name.mid(slash + 1)};
}

QVariant SparkplugMetricsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_metrics.size())) return {};
    const Metric& m = *_metrics[std::size_t(index.row())];
    switch (role) {
    case PrefixRole: return splitName(m.name).first;
    case LeafRole: return splitName(m.name).second;
    case UndefinedRole: return m.undefined;
    // The unit is optional and follows the value after one space, so 21.5 with the unit "C" reads
    // "21.5 C".
    case ValueRole: return m.unit ? m.formattedValue() + QLatin1Char(' ') + *m.unit : m.formattedValue();
    case TypeRole: return m.type ? SpbDataTypes::label(*m.type) : QString();
    case UpdatedRole:
        // A time of exactly zero counts as not set and shows nothing, instead of an age reaching
        // back to the epoch.
        if (m.updated.microsecondsSinceEpoch() == 0) return QString();
        // The age is measured against the reference of the last reset, not the current clock. A
        // metric updated after that reference would give a negative age, which is held at 0.
        return TopicStats::formatDuration(
            TopicStats::Duration(std::max<qint64>(0, _reference.microsecondsSince(m.updated))));
    case ChangesRole: return QString::number(m.changes);
    case PropertiesRole: {
        QStringList parts;
        for (const auto& [key, value] : m.properties) parts << key + QLatin1Char('=') + value;
        return parts.join(QStringLiteral(", "));
    }
    case HasMessageRole: return m.message.has_value() && *m.message != nullptr;
    // Compares addresses, not names, so the selected metric must be the very object that is in the
    // list.
    case SelectedRole: return _selected && _selected.get() == &m;
    default: return {};
    }
}

QHash<int, QByteArray> SparkplugMetricsModel::roleNames() const {
    return {{PrefixRole, "prefix"},   {LeafRole, "leaf"},         {UndefinedRole, "isUndefined"},
            {ValueRole, "value"},     {TypeRole, "typeLabel"},    {UpdatedRole, "updated"},
            {ChangesRole, "changes"}, {PropertiesRole, "properties"}, {HasMessageRole, "hasMessage"},
            {SelectedRole, "selected"}};
}

// The vectors are compared by pointer, not by value, so a metric whose content changed within the
// same object keeps its row. An empty list takes the full reset, because there is no first or last
// row to report.
void SparkplugMetricsModel::reset(std::vector<std::shared_ptr<const Metric>> metrics, std::shared_ptr<const Metric> selected,
                                  DateTime reference) {
    // The same metrics in the same order (the usual refresh under traffic):
    // the rows in view update in place instead of being built again.
    if (!_metrics.empty() && metrics == _metrics) {
        _selected = std::move(selected);
        _reference = reference;
        // The selection and the reference must be stored before this, as a view may read the rows
        // during the signal. No roles are named, which tells the view that all of them may have
        // changed.
        Q_EMIT dataChanged(index(0), index(int(_metrics.size()) - 1));
        return;
    }
    beginResetModel();
    _metrics = std::move(metrics);
    _selected = std::move(selected);
    _reference = reference;
    endResetModel();
}

// Gives null for a row out of range, such as -1 or a row that a shorter list no longer has.
std::shared_ptr<const SparkplugMetricsModel::Metric> SparkplugMetricsModel::at(int row) const {
    if (row < 0 || row >= int(_metrics.size())) return nullptr;
    return _metrics[std::size_t(row)];
}

// ---------------------------------------------------------------- presenter

SparkplugViewerPresenter::SparkplugViewerPresenter(QObject* parent)
    : QObject(parent), _metrics(new SparkplugMetricsModel(this)) {}

SparkplugViewerPresenter::~SparkplugViewerPresenter() = default;

void SparkplugViewerPresenter::setSparkplugView(SparkplugLiveView* sparkplugView) {
    if (_sparkplugView == sparkplugView) return;
    _sparkplugView = sparkplugView;
    // Moves the listening to the new view first; the refresh below then fills the content without
    // waiting for its first notification.
    _listener.listen(sparkplugView, this, &SparkplugViewerPresenter::refresh);
    Q_EMIT sparkplugViewChanged();
    refresh();
}

QString SparkplugViewerPresenter::hms(const DateTime& time) {
    return time.toLocal().toQDateTime().toString(QStringLiteral("HH:mm:ss"));
}

namespace {

// Only an online node shows its numbers: bdSeq 3 and seq 17 read "bdSeq 3  seq 17". A missing
// number is left out, and with neither the text is empty.
QString nodeDetail(const SparkplugLiveView::SparkplugViewState::NodeState& node) {
    const auto& t = VlmTranslator::instance();
    switch (node.status) {
    case SparkplugStatus::unknown: return t.tr(QStringLiteral("sparkplugview.nobirth.label"));
    case SparkplugStatus::offline: return t.tr(QStringLiteral("sparkplugview.offline.label"));
    case SparkplugStatus::online: break;
    }
    QStringList parts;
    if (node.bdSeq) parts << QStringLiteral("bdSeq ") + QString::number(*node.bdSeq);
    if (node.lastSeq) parts << QStringLiteral("seq ") + QString::number(*node.lastSeq);
    return parts.join(QStringLiteral("  "));
}

// Every row carries the same set of keys, so a delegate can read any of them whatever the kind.
// Sections and hosts keep the empty key; nodes and devices overwrite it.
QVariantMap row(const QString& kind, const QString& title, int status, const QString& detail) {
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("title"), title},
            {QStringLiteral("status"), status},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("key"), QString()},
            {QStringLiteral("warning"), QString()},
            {QStringLiteral("selected"), false}};
}

}  // namespace

void SparkplugViewerPresenter::refresh() {
    if (!_sparkplugView || _sparkplugView->disposed()) return;
    const auto& t = VlmTranslator::instance();
    // Read first, since this call brings the state up to date before the entry and the rows are
    // taken from it.
    const auto& state = _sparkplugView->sparkplug();
    _isEmpty = state.isEmpty();
    // The shared pointer keeps the entry alive for the getters until the next refresh replaces it.
    _entry = _sparkplugView->selectedSparkplugEntry();
    const QString chosen = _entry ? _entry->key() : QString();

    _treeRows.clear();
    const auto hosts = state.hosts();
    if (!hosts.empty()) {
        _treeRows << row(QStringLiteral("section"), t.tr(QStringLiteral("sparkplugview.hosts.label")), 0, QString());
        for (const auto& host : hosts) {
            _treeRows << row(QStringLiteral("host"), host->hostId,
                             int(host->online ? SparkplugStatus::online : SparkplugStatus::offline),
                             t.tr(host->online ? QStringLiteral("sparkplugview.online.label")
                                               : QStringLiteral("sparkplugview.offline.label")));
        }
    }
    const auto nodes = state.nodes();
    for (const QString& group : state.groups()) {
        _treeRows << row(QStringLiteral("section"), group, 0, QString());
        for (const auto& node : nodes) {
            // The full node list is walked once per group, which keeps the nodes of a group in the
            // order the state gave them.
            if (node->groupId != group) continue;
            QVariantMap nodeRow = row(QStringLiteral("node"), node->edgeNodeId, int(node->status), nodeDetail(*node));
            nodeRow[QStringLiteral("key")] = node->key();
            nodeRow[QStringLiteral("selected")] = node->key() == chosen;
            if (node->seqGaps != 0)
                nodeRow[QStringLiteral("warning")] =
                    t.plural(QStringLiteral("sparkplugview.seqgaps.tooltip"), double(node->seqGaps));
            _treeRows << nodeRow;
            // Sorted in a copy by plain case-sensitive order, so "Pump" comes before "motor". The
            // comparison dereferences deviceId, so each entry among a node's devices must have
            // one.
            std::vector<std::shared_ptr<const SparkplugLiveView::SparkplugEntry>> devices;
            for (const auto& [id, device] : node->devices) devices.push_back(device);
            std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
                return QString::compare(*a->deviceId, *b->deviceId, Qt::CaseSensitive) < 0;
            });
            for (const auto& device : devices) {
                const QString detail = device->status == SparkplugStatus::offline
                                           ? t.tr(QStringLiteral("sparkplugview.offline.label"))
                                           : t.plural(QStringLiteral("sparkplugview.metrics.count"),
                                                      double(device->metrics.size()));
                QVariantMap deviceRow = row(QStringLiteral("device"), *device->deviceId, int(device->status), detail);
                deviceRow[QStringLiteral("key")] = device->key();
                deviceRow[QStringLiteral("selected")] = device->key() == chosen;
                _treeRows << deviceRow;
            }
        }
    }

    _showNoBirth = false;
    if (_entry) {
        // Looks at all metrics of the entry, not the filtered ones, so a filter cannot hide the
        // notice. One undefined metric is enough.
        for (const auto& [name, metric] : _entry->metrics) {
            if (metric->undefined) {
                _showNoBirth = true;
                break;
            }
        }
        // The selected metric is marked only while the viewer has a selected message; without one
        // no row is highlighted.
        _metrics->reset(_sparkplugView->metricsOf(*_entry),
                        _sparkplugView->hasSelectedMessage() ? _sparkplugView->selectedMetric() : nullptr,
                        _sparkplugView->statsReference());
    } else {
        _metrics->reset({}, nullptr, DateTime());
    }
    // Comes last, because the content properties share this signal and QML reads them again as
    // soon as it fires.
    Q_EMIT contentChanged();
}

QString SparkplugViewerPresenter::entryTitle() const {
    if (!_entry) return QString();
    return _entry->deviceId ? *_entry->deviceId : _entry->edgeNodeId;
}

QString SparkplugViewerPresenter::entrySince() const {
    return _entry && _entry->since ? hms(*_entry->since) : QString();
}

// Requests are kept per edge node, so a device shows the request time of the node it belongs to.
QString SparkplugViewerPresenter::rebirthRequestedTime() const {
    if (!_entry || !_sparkplugView) return QString();
    const auto at = _sparkplugView->rebirthRequestedAt(SparkplugEdgeNode(_entry->groupId, _entry->edgeNodeId));
    return at ? hms(*at) : QString();
}

int SparkplugViewerPresenter::sortColumn() const { return _sparkplugView ? int(_sparkplugView->metricSortColumn()) : 0; }

bool SparkplugViewerPresenter::sortAscending() const { return !_sparkplugView || _sparkplugView->metricSortAscending(); }

void SparkplugViewerPresenter::selectEntry(const QString& key) {
    if (_sparkplugView) _sparkplugView->selectSparkplugEntryByKey(key);
}

// The range check comes before the cast to the enum. With name (0) sorted ascending, 0 turns it to
// descending, 3 sorts by updated ascending, and 5 is ignored.
void SparkplugViewerPresenter::sortBy(int column) {
    if (!_sparkplugView || column < 0 || column > int(SparkplugLiveView::SparkplugMetricColumn::changes)) return;
    const auto chosen = SparkplugLiveView::SparkplugMetricColumn(column);
    const bool ascending = chosen == _sparkplugView->metricSortColumn() ? !_sparkplugView->metricSortAscending() : true;
    _sparkplugView->sortMetrics(chosen, ascending);
}

// The row counts in the filtered and sorted list of the last refresh, the one the table shows.
void SparkplugViewerPresenter::selectMetricAt(int row) {
    if (_sparkplugView) _sparkplugView->selectMetric(_metrics->at(row));
}

void SparkplugViewerPresenter::showLastMessage() {
    if (_sparkplugView && _entry && _entry->lastMessage) _sparkplugView->selectMessage(*_entry->lastMessage);
}

void SparkplugViewerPresenter::setFilter(const QString& text) {
    if (_sparkplugView) _sparkplugView->setMetricFilter(text);
}
