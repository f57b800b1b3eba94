/*
 * Keeps a Sparkplug B state in step with the host's message buffer and serves the view's entries,
 * metric table and rebirth requests from it. The state is filled lazily: it is created at the
 * first read, then catches up by sequence number, and it starts over when the buffer's generation
 * changes. The metric table goes through an index sorted by name, then a filter over that index,
 * then a sort by the chosen column. Changes to selection, filter or sorting only store the choice
 * and notify; the work is done at the next read.
 */
#include "app/protocol/widgets/sparkplug_live_view.h"

#include "app/messages/message_node.h"
#include "app/protocol/sparkplug/sparkplug_commands.h"
#include "app/model/protocol/spb_data_type.h"
#include "app/protocol/widgets/live_view_host.h"
#include "vlm_kit/src/service/vlm_service_exception.h"

#include <QStringList>
#include <algorithm>
#include <exception>
#include <functional>

namespace {

bool isSparkplug(const std::optional<ProtocolTopic>& match) {
    return match && match->profile && match->profile->id() == QLatin1String("sparkplug");
}

}  // namespace

SparkplugLiveView::SparkplugLiveView(LiveViewHost& host, QObject* parent) : VlmChangeNotifier(parent), _host(host) {}

SparkplugLiveView::~SparkplugLiveView() = default;

// Only the step from shown to hidden parks the view; hiding a view that was not shown changes
// nothing. Parked, `add` no longer feeds the state, but `sparkplug()` still catches up when
// called.
void SparkplugLiveView::setShown(bool shown) {
    // Left, the view keeps its state but stops feeding it until it shows again.
    if (_shown && !shown) _parked = true;
    if (shown) _parked = false;
    _shown = shown;
}

// The metric index is recognised by a revision number alone, so it must go together with the state
// that number came from.
void SparkplugLiveView::drop() {
    _sparkplugState.reset();
    _metricIndex = MetricIndex();
}

// The rebirth check comes before the early return, so a pending request is cleared even while the
// view is parked or has no state yet.
void SparkplugLiveView::add(const ReceivedMqttMessagePtr& message) {
    // A birth answers a pending rebirth request of its node.
    if (!_rebirthRequests.isEmpty() && message->topic.contains(QLatin1String("/NBIRTH/"))) {
        if (const auto node = SparkplugCommands::edgeNodeOf(message->topic); node && _rebirthRequests.remove(*node)) {
            notifyListeners();
            Q_EMIT rebirthRequestsChanged();
        }
    }
    // Left, the view costs nothing per message: it reads what it missed
    // when it is read again.
    if (!_sparkplugState || _parked) return;
    _readNewMessages();
}

bool SparkplugLiveView::isLive() const { return _host.isLive(); }

bool SparkplugLiveView::hasSelectedMessage() const { return _host.selectedMessage() != nullptr; }

void SparkplugLiveView::selectMessage(ReceivedMqttMessagePtr message) { _host.selectMessage(std::move(message)); }

DateTime SparkplugLiveView::statsReference() const { return _host.statsReference(); }

// Needs an existing state; `_readNewMessages` creates it before calling this.
void SparkplugLiveView::_addToState(const ReceivedMqttMessagePtr& message, const std::optional<ProtocolTopic>& match) {
    if (!isSparkplug(match)) return;
    // The state reads each message once: its decoded payload is cached only
    // when something else asked for it already. Caching every fed message
    // would hold a decoded copy of the whole buffer, and each refresh's
    // sweep would walk and free them in one go.
    _sparkplugState->add(*match, _host.protocolDataOnce(message), message->receivedOn, message);
}

// The reference holds until the state is dropped, which a later read does when the buffer's
// generation has changed.
const SparkplugLiveView::SparkplugViewState& SparkplugLiveView::sparkplug() {
    _readNewMessages();
    return *_sparkplugState;
}

// Reads from where the last read ended up to the buffer's end. With `_readTo` 120, a buffer front
// of 150 and an end of 200, it reads 150 to 199 and sets `_readTo` to 200; the next call without
// new traffic reads nothing.
void SparkplugLiveView::_readNewMessages() {
    const auto& buffer = _host.messageBuffer();
    // Refilled or cleared since: what the state read is gone.
    if (_sparkplugState && _readGeneration != buffer.generation()) drop();
    if (!_sparkplugState) {
        _sparkplugState = std::make_unique<SparkplugViewState>();
        _readGeneration = buffer.generation();
        _readTo = buffer.frontSequence();
    }
    // Messages that left the buffer before they were read are not read.
    const auto& registry = _host.registry();
    const qint64 end = buffer.endSequence();
    for (qint64 seq = std::max(_readTo, buffer.frontSequence()); seq < end; ++seq) {
        const ReceivedMqttMessagePtr& message = buffer.atSequence(seq);
        _addToState(message, registry.match(message->topic));
    }
    _readTo = end;
}

// Falls back in steps: the entry chosen here, then the one of the host's selected message, then
// the first node, and null when there is no node. A chosen key without an entry is kept, so it
// takes effect again once the state has that entry.
std::shared_ptr<const SparkplugLiveView::SparkplugEntry> SparkplugLiveView::selectedSparkplugEntry() {
    const SparkplugViewState& state = sparkplug();
    if (_selectedSparkplugKey) {
        if (auto entry = state.entry(*_selectedSparkplugKey)) return entry;
    }
    if (const ReceivedMqttMessagePtr& selected = _host.selectedMessage()) {
        const auto match = _host.registry().match(selected->topic);
        if (isSparkplug(match)) {
            if (auto entry = state.entry(match->key)) return entry;
        }
    }
    const auto nodes = state.nodes();
    if (nodes.empty()) return nullptr;
    return nodes.front();
}

void SparkplugLiveView::selectSparkplugEntry(const SparkplugEntry& entry) { selectSparkplugEntryByKey(entry.key()); }

void SparkplugLiveView::selectSparkplugEntryByKey(const QString& key) {
    _selectedSparkplugKey = key;
    notifyListeners();
}

void SparkplugLiveView::setMetricFilter(const QString& text) {
    _metricFilter = text;
    notifyListeners();
}

void SparkplugLiveView::sortMetrics(SparkplugMetricColumn column, bool ascending) {
    _metricSortColumn = column;
    _metricSortAscending = ascending;
    notifyListeners();
}

// Rebuilds the index when the entry's metrics revision differs from the indexed one. `byName`,
// `lower` and `nameRank` run in parallel, ordered by lower-case name. The old matches are replaced
// too, as they are positions in the old `byName`.
void SparkplugLiveView::_indexMetrics(const SparkplugEntry& entry) {
    if (_metricIndex.revision == entry.metricsRevision) return;
    MetricIndex index;
    index.revision = entry.metricsRevision;
    const std::size_t n = std::size_t(entry.metrics.size());
    std::vector<std::shared_ptr<const SparkplugMetric>> metrics;
    std::vector<QString> lower;
    metrics.reserve(n);
    lower.reserve(n);
    for (const auto& [name, metric] : entry.metrics) {
        metrics.push_back(metric);
        lower.push_back(metric->name.toLower());
    }
    // The rank of each name in plain text order breaks the ties.
    std::vector<quint32> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = quint32(i);
    // For "temp" and "Temp" the lower-case names are equal; in plain order "Temp" ranks first, so
    // it also comes first in the index.
    std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
        return QString::compare(metrics[a]->name, metrics[b]->name, Qt::CaseSensitive) < 0;
    });
    std::vector<quint32> rank(n);
    for (std::size_t r = 0; r < n; ++r) rank[order[r]] = quint32(r);
    std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
        const int c = QString::compare(lower[a], lower[b], Qt::CaseSensitive);
        return c != 0 ? c < 0 : rank[a] < rank[b];
    });
    index.byName.reserve(n);
    index.lower.reserve(n);
    index.nameRank.reserve(n);
    for (const quint32 i : order) {
        // The names may be moved out only now, since both sorts read them through `order`.
        index.byName.push_back(std::move(metrics[i]));
        index.lower.push_back(std::move(lower[i]));
        index.nameRank.push_back(rank[i]);
    }
    _metricIndex = std::move(index);
}

void SparkplugLiveView::_match(const QString& filter) {
    MetricIndex& index = _metricIndex;
    if (index.hasMatches && index.filter == filter) return;
    // What a longer filter keeps is among what the shorter one kept.
    const bool narrows = index.hasMatches && filter.contains(index.filter);
    std::vector<quint32> matches;
    const auto keep = [&](quint32 pos) {
        if (filter.isEmpty() || index.lower[pos].contains(filter)) matches.push_back(pos);
    };
    if (narrows) {
        matches.reserve(index.matches.size());
        for (const quint32 pos : index.matches) keep(pos);
    } else {
        matches.reserve(index.byName.size());
        for (quint32 pos = 0; pos < quint32(index.byName.size()); ++pos) keep(pos);
    }
    index.matches = std::move(matches);
    index.filter = filter;
    index.hasMatches = true;
}

namespace {

// The rank of each type's label in text order; the empty label of no type
// comes first.
qint64 metricTypeRank(const std::optional<SpbDataType>& type) {
    // Built once, at the first call. Sorted labels A, B, B, C get the ranks 1, 2, 2 and 4, which
    // leaves 0 for a metric without a type.
    static const std::vector<qint64> ranks = [] {
        std::vector<int> order(SpbDataTypes::count);
        for (int i = 0; i < SpbDataTypes::count; ++i) order[std::size_t(i)] = i;
        std::sort(order.begin(), order.end(), [](int a, int b) {
            return QString::compare(SpbDataTypes::label(SpbDataType(a)), SpbDataTypes::label(SpbDataType(b)),
                                    Qt::CaseSensitive) < 0;
        });
        std::vector<qint64> out(SpbDataTypes::count);
        for (std::size_t r = 0; r < order.size(); ++r) {
            // Equal labels share a rank.
            const bool same = r > 0 && SpbDataTypes::label(SpbDataType(order[r])) ==
                                           SpbDataTypes::label(SpbDataType(order[r - 1]));
            out[std::size_t(order[r])] = same ? out[std::size_t(order[r - 1])] : qint64(r) + 1;
        }
        return out;
    }();
    return type ? ranks[std::size_t(*type)] : 0;
}

}  // namespace

std::vector<std::shared_ptr<const SparkplugLiveView::SparkplugMetric>> SparkplugLiveView::metricsOf(
    const SparkplugEntry& entry) {
    // The index comes first, because `_match` filters whatever entry is indexed at that moment.
    // The filter is trimmed and lower-cased to fit the lower-case names.
    _indexMetrics(entry);
    _match(_metricFilter.trimmed().toLower());
    const MetricIndex& index = _metricIndex;
    const bool ascending = _metricSortAscending;
    std::vector<std::shared_ptr<const SparkplugMetric>> out;
    out.reserve(index.matches.size());
    // By name the index holds the order already.
    if (_metricSortColumn == SparkplugMetricColumn::name) {
        if (ascending) {
            for (const quint32 pos : index.matches) out.push_back(index.byName[pos]);
        } else {
            for (auto it = index.matches.rbegin(); it != index.matches.rend(); ++it) out.push_back(index.byName[*it]);
        }
        return out;
    }
    // Each metric's sort key is made once, not once per comparison; only
    // the shown values are compared as text.
    struct Keyed {
        quint32 pos;
        qint64 number;
        // Points into a metric that the index keeps alive, so the text is not copied.
        const QString* text;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(index.matches.size());
    const qint64 reference = statsReference().microsecondsSinceEpoch();
    for (const quint32 pos : index.matches) {
        const SparkplugMetric& metric = *index.byName[pos];
        Keyed k{pos, 0, nullptr};
        switch (_metricSortColumn) {
        case SparkplugMetricColumn::name: break;
        case SparkplugMetricColumn::value: k.text = &metric._shown; break;
        case SparkplugMetricColumn::type: k.number = metricTypeRank(metric.type); break;
        case SparkplugMetricColumn::updated:
            // The age in whole milliseconds, so ascending puts the latest update first. Ages of
            // 1200 and 1900 microseconds both become 1 and are then ordered by name.
            k.number = (reference - metric.updated.microsecondsSinceEpoch()) / 1000;
            break;
        case SparkplugMetricColumn::changes: k.number = metric.changes; break;
        }
        keyed.push_back(k);
    }
    const std::vector<quint32>& rank = index.nameRank;
    std::sort(keyed.begin(), keyed.end(), [&rank, ascending](const Keyed& a, const Keyed& b) {
        int c = a.text ? QString::compare(*a.text, *b.text, Qt::CaseSensitive)
                       : (a.number < b.number ? -1 : a.number > b.number ? 1 : 0);
        // Name ranks are unique, so no two metrics tie and descending is the exact reverse of
        // ascending, names included.
        if (c == 0) c = rank[a.pos] < rank[b.pos] ? -1 : rank[a.pos] > rank[b.pos] ? 1 : 0;
        return ascending ? c < 0 : c > 0;
    });
    for (const Keyed& k : keyed) out.push_back(index.byName[k.pos]);
    return out;
}

// A metric without a message is ignored and the earlier selection stays. The metric's name goes
// along as the chart series only when one of the value checks below holds.
void SparkplugLiveView::selectMetric(const std::shared_ptr<const SparkplugMetric>& metric) {
    if (!metric || !metric->message || !*metric->message) return;
    _selectedMetric = metric;
    std::optional<QString> chart;
    if (metric->value.as<bool>() || metric->value.isInteger() || metric->value.as<double>()) chart = metric->name;
    _host.selectMessage(*metric->message, chart);
}

bool SparkplugLiveView::canRequestRebirth() const { return _host.canPublish(); }

std::optional<DateTime> SparkplugLiveView::rebirthRequestedAt(const SparkplugEdgeNode& node) const {
    const auto found = _rebirthRequests.constFind(node);
    if (found == _rebirthRequests.cend()) return std::nullopt;
    return *found;
}

// Tries each node on its own: a failure keeps the first error text and goes on with the next node.
// Without a connection to publish on, the outcome has neither error nor sent nodes, and no one is
// notified.
SparkplugLiveView::RebirthOutcome SparkplugLiveView::requestRebirth(const std::vector<SparkplugEdgeNode>& nodes) {
    RebirthOutcome outcome;
    if (!canRequestRebirth()) return outcome;
    for (const SparkplugEdgeNode& node : nodes) {
        // Only a command that was handed to the connection counts as asked.
        const QString error = vlmErrorTextOf([&] {
            const auto command = SparkplugCommands::rebirth(node);
            _host.publish(command.topic, command.payload);
        });
        if (!error.isEmpty()) {
            if (!outcome.error) outcome.error = error;
            continue;
        }
        // Stays pending until `add` sees the node's birth; asking again replaces the time.
        _rebirthRequests.insert(node, DateTime::now());
        outcome.sent.push_back(node);
    }
    notifyListeners();
    Q_EMIT rebirthRequestsChanged();
    return outcome;
}

void SparkplugLiveView::setConfirmRebirth(bool on) {
    _confirmRebirth = on;
    notifyListeners();
}

// Collects the full topics at and below `path` that have messages of their own and leaves it to
// `SparkplugCommands` to find the edge nodes in them. An unknown path gives an empty list.
std::vector<SparkplugEdgeNode> SparkplugLiveView::edgeNodesIn(const QString& path) const {
    const MessageNode* top = _host.messageBuffer().findNode(path);
    if (!top) return {};
    QStringList topics;
    // Held in a std::function so that the lambda can call itself for the children. A level that
    // only groups others has a count of 0 and adds no topic, but its children are still visited.
    std::function<void(const MessageNode&, const QString&)> visit = [&](const MessageNode& node, const QString& full) {
        if (node.count() > 0) topics.append(full);
        for (const auto& child : node.children()) visit(*child, full + QLatin1Char('/') + child->name());
    };
    visit(*top, top->fullTopic());
    return SparkplugCommands::edgeNodesIn(path, topics);
}
