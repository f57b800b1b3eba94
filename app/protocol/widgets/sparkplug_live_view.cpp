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

void SparkplugLiveView::setShown(bool shown) {
    _shown = shown;
    if (!shown) drop();
}

void SparkplugLiveView::drop() {
    _sparkplugState.reset();
    _nameOrder.reset();
}

void SparkplugLiveView::add(const ReceivedMqttMessagePtr& message) {
    // A birth answers a pending rebirth request of its node.
    if (!_rebirthRequests.isEmpty() && message->topic.contains(QLatin1String("/NBIRTH/"))) {
        if (const auto node = SparkplugCommands::edgeNodeOf(message->topic); node && _rebirthRequests.remove(*node)) {
            notifyListeners();
            Q_EMIT rebirthRequestsChanged();
        }
    }
    if (!_sparkplugState) return;
    _addToState(message, _host.registry().match(message->topic));
}

bool SparkplugLiveView::isLive() const { return _host.isLive(); }

bool SparkplugLiveView::hasSelectedMessage() const { return _host.selectedMessage() != nullptr; }

void SparkplugLiveView::selectMessage(ReceivedMqttMessagePtr message) { _host.selectMessage(std::move(message)); }

DateTime SparkplugLiveView::statsReference() const { return _host.statsReference(); }

void SparkplugLiveView::_addToState(const ReceivedMqttMessagePtr& message, const std::optional<ProtocolTopic>& match) {
    if (!isSparkplug(match)) return;
    // The state reads each message once: its decoded payload is cached only
    // when something else asked for it already. Caching every fed message
    // would hold a decoded copy of the whole buffer, and each refresh's
    // sweep would walk and free them in one go.
    _sparkplugState->add(*match, _host.protocolDataOnce(message), message->receivedOn, message);
}

const SparkplugLiveView::SparkplugViewState& SparkplugLiveView::sparkplug() {
    if (!_sparkplugState) {
        _sparkplugState = std::make_unique<SparkplugViewState>();
        const auto& buffer = _host.messageBuffer();
        const auto& registry = _host.registry();
        for (qsizetype i = 0; i < buffer.length(); ++i) {
            const ReceivedMqttMessagePtr& message = buffer.at(i);
            _addToState(message, registry.match(message->topic));
        }
    }
    return *_sparkplugState;
}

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

std::vector<std::shared_ptr<const SparkplugLiveView::SparkplugMetric>> SparkplugLiveView::metricsOf(
    const SparkplugEntry& entry) {
    const QString filter = _metricFilter.trimmed().toLower();
    const bool byName = _metricSortColumn == SparkplugMetricColumn::name;
    // Values change in place: the order by name holds until a metric comes
    // or goes.
    if (byName && _nameOrder && _nameOrder->revision == entry.metricsRevision && _nameOrder->filter == filter &&
        _nameOrder->ascending == _metricSortAscending)
        return _nameOrder->metrics;
    // Each metric's sort key is made once, not once per comparison.
    struct Keyed {
        std::shared_ptr<const SparkplugMetric> metric;
        QString text;
        qint64 number = 0;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(std::size_t(entry.metrics.size()));
    const qint64 reference = statsReference().microsecondsSinceEpoch();
    for (const auto& [name, metric] : entry.metrics) {
        // The lower-case name only where the filter or the sort needs it.
        QString lower;
        if (!filter.isEmpty() || byName) lower = metric->name.toLower();
        if (!filter.isEmpty() && !lower.contains(filter)) continue;
        Keyed k{metric, {}, 0};
        switch (_metricSortColumn) {
        case SparkplugMetricColumn::name: k.text = std::move(lower); break;
        case SparkplugMetricColumn::value: k.text = metric->_shown; break;
        case SparkplugMetricColumn::type: k.text = metric->type ? SpbDataTypes::label(*metric->type) : QString(); break;
        case SparkplugMetricColumn::updated:
            k.number = (reference - metric->updated.microsecondsSinceEpoch()) / 1000;
            break;
        case SparkplugMetricColumn::changes: k.number = metric->changes; break;
        }
        keyed.push_back(std::move(k));
    }
    const bool byText = _metricSortColumn == SparkplugMetricColumn::name ||
                        _metricSortColumn == SparkplugMetricColumn::value ||
                        _metricSortColumn == SparkplugMetricColumn::type;
    const bool ascending = _metricSortAscending;
    std::sort(keyed.begin(), keyed.end(), [byText, ascending](const Keyed& a, const Keyed& b) {
        int c = byText ? QString::compare(a.text, b.text, Qt::CaseSensitive)
                       : (a.number < b.number ? -1 : a.number > b.number ? 1 : 0);
        if (c == 0) c = QString::compare(a.metric->name, b.metric->name, Qt::CaseSensitive);
        return ascending ? c < 0 : c > 0;
    });
    std::vector<std::shared_ptr<const SparkplugMetric>> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.metric));
    if (byName) _nameOrder = _NameOrder{entry.metricsRevision, filter, ascending, out};
    return out;
}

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

std::vector<SparkplugEdgeNode> SparkplugLiveView::edgeNodesIn(const QString& path) const {
    const MessageNode* top = _host.messageBuffer().findNode(path);
    if (!top) return {};
    QStringList topics;
    std::function<void(const MessageNode&, const QString&)> visit = [&](const MessageNode& node, const QString& full) {
        if (node.count() > 0) topics.append(full);
        for (const auto& child : node.children()) visit(*child, full + QLatin1Char('/') + child->name());
    };
    visit(*top, top->fullTopic());
    return SparkplugCommands::edgeNodesIn(path, topics);
}
