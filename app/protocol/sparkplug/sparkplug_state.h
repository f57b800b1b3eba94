#pragma once

// The live picture of a Sparkplug B system, fed one message at a time: the
// host applications with their online flag, the edge nodes with their bdSeq,
// sequence state and devices, and for every node and device its status, its
// last message, its message count and its metrics by name and by alias. It
// records what arrives; the rules are the checker's.
//
// Generic over the message record it remembers (the viewer's received
// message); it only keeps records and never reads them.

#include "app/common/utils/date_time.h"
#include "app/common/utils/insertion_ordered_map.h"
#include "app/protocol/protocol_data.h"
#include "app/protocol/protocol_topic.h"
#include "app/protocol/sparkplug/sparkplug_edge_node.h"
#include "app/protocol/sparkplug/sparkplug_profile.h"
#include "app/protocol/sparkplug/sparkplug_reader.h"
#include "app/protocol/sparkplug/spb_payload.h"

#include <atomic>

#include <QHash>
#include <QString>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

// In this order: the view tests and colours by it.
enum class SparkplugStatus { online, offline, unknown };

// One primary host application seen on a STATE topic.
struct SparkplugHostState {
    QString hostId;
    bool online = false;
};

// One metric of a node or device.
template <typename M>
struct SparkplugMetricState {
    // The metric's name, or "alias <alias>" when it came without one.
    QString name;
    // The type of its data type code; none without a code or for an unknown one.
    std::optional<SpbDataType> type;
    // Only from a birth.
    std::optional<QString> unit;
    SpbValue value;
    bool isNull = false;
    // Property texts by key; only from a birth.
    InsertionOrderedMap<QString> properties;
    // Receive time and record of the message that last set the value.
    DateTime updated;
    std::optional<M> message;
    // How often the shown value changed since the birth.
    qint64 changes = 0;
    // Known only by an alias that no birth named.
    bool undefined = false;

    // "null" for a null metric, else the value's display text.
    QString formattedValue() const { return isNull ? QStringLiteral("null") : SparkplugProfile::formatData(value); }

    // formattedValue as the last _set left it, so that an update formats
    // the value once.
    QString _shown = QStringLiteral("\u2014");
};

namespace sparkplug_detail {
// A number never handed out before in this process.
inline quint64 nextMetricsRevision() {
    static std::atomic<quint64> last{0};
    return ++last;
}
}  // namespace sparkplug_detail

// One edge node or one device.
template <typename M>
class SparkplugEntryState {
public:
    using MetricState = SparkplugMetricState<M>;

    QString groupId;
    QString edgeNodeId;
    std::optional<QString> deviceId;  // none for an edge node
    SparkplugStatus status = SparkplugStatus::unknown;
    // Time of the last status change; none until the first.
    std::optional<DateTime> since;
    std::optional<M> lastMessage;
    // Messages taken for this entry (a device's count for the device only).
    qint64 messageCount = 0;
    InsertionOrderedMap<std::shared_ptr<MetricState>> metrics;
    // The same metric objects by alias.
    QHash<qint64, std::shared_ptr<MetricState>> aliases;
    // Changes whenever a metric is added or a birth replaces them all (not
    // when a value changes), and differs between any two entries: what was
    // worked out from the names for one revision holds while it stays.
    quint64 metricsRevision = sparkplug_detail::nextMetricsRevision();
    // The size of the last birth when it was too large to read ("<n>
    // metrics, <m> bytes"): the entry then has no metrics until a birth
    // that can be read.
    std::optional<QString> tooLargeBirth;

    virtual ~SparkplugEntryState() = default;

    // "<group>/<node>", and "/<device>" for a device.
    QString key() const {
        QString k = groupId + QLatin1Char('/') + edgeNodeId;
        if (deviceId) k += QLatin1Char('/') + *deviceId;
        return k;
    }

    // Sets the status and its time when it changes or has no time yet: a
    // repeated birth keeps the first online time.
    void setStatus(SparkplugStatus newStatus, const DateTime& at) {
        if (newStatus == status && since) return;
        status = newStatus;
        since = at;
    }

    // The metrics of a birth, in place of all that were known.
    void define(const SpbPayload& payload, const DateTime& at, const M& message) {
        metrics.clear();
        aliases.clear();
        tooLargeBirth.reset();
        metricsRevision = sparkplug_detail::nextMetricsRevision();
        // A birth of tens of thousands of metrics fills both at once.
        metrics.reserve(qsizetype(payload.metrics.size()));
        aliases.reserve(qsizetype(payload.metrics.size()));
        for (const SpbMetric& metric : payload.metrics) {
            auto state = std::make_shared<MetricState>();
            state->name = nameOf(metric);
            state->type = SpbDataTypes::of(metric.datatype);
            state->unit = SparkplugProfile::unitOf(metric);
            state->properties = _properties(metric, state->unit);
            _set(*state, metric, at, message, false);
            metrics.insert(state->name, state);
            if (metric.alias) aliases.insert(*metric.alias, state);
        }
    }

    // A birth too large to read: it replaces what was known by nothing.
    void defineTooLarge(const QString& size) {
        metrics.clear();
        aliases.clear();
        tooLargeBirth = size;
        metricsRevision = sparkplug_detail::nextMetricsRevision();
    }

    // The metrics of a data message: found by name, or by alias when they
    // come without one; values sent without a type read as the birth typed
    // them (re-typed in the shared payload).
    void update(SpbPayload& payload, const DateTime& at, const M& message) {
        for (SpbMetric& metric : payload.metrics) {
            std::shared_ptr<MetricState> state;
            if (!metric.name) {
                if (metric.alias) state = aliases.value(*metric.alias);
            } else if (auto* found = metrics.find(*metric.name)) {
                state = *found;
            }
            if (!state) {
                state = std::make_shared<MetricState>();
                state->name = nameOf(metric);
                state->type = SpbDataTypes::of(metric.datatype);
                state->undefined = !metric.name;
                metrics.insert(state->name, state);
                if (metric.alias) aliases.insert(*metric.alias, state);
                metricsRevision = sparkplug_detail::nextMetricsRevision();
            } else if (!metric.datatype && state->type) {
                SparkplugReader::retype(metric, *state->type);
            }
            _set(*state, metric, at, message, true);
        }
    }

    // Takes one value; counts a change of its shown text when asked to.
    static void _set(MetricState& state, const SpbMetric& metric, const DateTime& at, const M& message, bool count) {
        state.updated = at;
        state.message = message;
        // An equal value shows the same text: nothing to format.
        if (count && state.isNull == metric.isNull && state.value == metric.value) return;
        state.value = metric.value;
        state.isNull = metric.isNull;
        QString shown = state.formattedValue();
        if (count && shown != state._shown) ++state.changes;
        state._shown = std::move(shown);
    }

    // The property texts of a birth metric, leaving out those that repeat
    // its unit.
    static InsertionOrderedMap<QString> _properties(const SpbMetric& metric, const std::optional<QString>& unit) {
        InsertionOrderedMap<QString> texts;
        if (!metric.properties) return texts;
        for (const auto& [key, property] : metric.properties->entries) {
            if (unit) {
                const QString* text = property.value.template as<QString>();
                if (text && *text == *unit) continue;
            }
            texts.insert(key, property.isNull ? QStringLiteral("null") : SparkplugProfile::formatData(property.value));
        }
        return texts;
    }

private:
    static QString nameOf(const SpbMetric& metric) {
        if (metric.name) return *metric.name;
        return QStringLiteral("alias ") + (metric.alias ? QString::number(*metric.alias) : QStringLiteral("null"));
    }
};

// An edge node with its sequence state and devices.
template <typename M>
class SparkplugNodeState : public SparkplugEntryState<M> {
public:
    // From the last birth that carried one.
    std::optional<qint64> bdSeq;
    // 0 to 255; none at creation and after a death.
    std::optional<qint64> lastSeq;
    qint64 seqGaps = 0;
    InsertionOrderedMap<std::shared_ptr<SparkplugEntryState<M>>> devices;

    SparkplugEdgeNode edgeNode() const { return SparkplugEdgeNode(this->groupId, this->edgeNodeId); }

    // Counts a gap when a message's seq (as received) does not follow the
    // last one; a birth, and the first message after a death, start anew. A
    // repeated delivery of the last message (the same topic, payload bytes
    // and seq right after it, as a broker sends a message once for each of
    // a client's overlapping subscriptions) is no gap.
    void checkSeq(const ProtocolTopic& topic, const ProtocolData& data, std::optional<qint64> seq, bool birth = false) {
        if (!seq) return;
        const qint64 received = ((*seq % 256) + 256) % 256;
        const QByteArray* bytes = std::get_if<QByteArray>(&data.variant());
        const bool repeated = lastSeq && received == *lastSeq && bytes && topic.messageType == _lastSeqType &&
                              topic.key == _lastSeqKey && *bytes == _lastSeqPayload;
        if (!repeated && !birth && lastSeq && *seq != (*lastSeq + 1) % 256) ++seqGaps;
        lastSeq = received;
        _lastSeqType = topic.messageType;
        _lastSeqKey = topic.key;
        _lastSeqPayload = bytes ? *bytes : QByteArray();
    }

private:
    // The last message that carried a seq (shared bytes, not a copy).
    QString _lastSeqType;
    QString _lastSeqKey;
    QByteArray _lastSeqPayload;
};

template <typename M>
class SparkplugState {
public:
    using EntryState = SparkplugEntryState<M>;
    using NodeState = SparkplugNodeState<M>;
    using MetricState = SparkplugMetricState<M>;

    // Takes one message of a topic the Sparkplug profile matched: `data` is
    // the decoded JSON or the payload bytes (with their memo, so the payload
    // is decoded once). False when the message changed nothing: not
    // Sparkplug, a command, an unreadable payload, a STATE of neither form,
    // or a death of another session than the online node's.
    bool add(const ProtocolTopic& topic, const ProtocolData& data, const DateTime& receivedOn, const M& message) {
        if (!dynamic_cast<const SparkplugProfile*>(topic.profile.get())) return false;
        const QString& type = topic.messageType;
        if (type == QLatin1String("STATE")) return _addState(topic, data);
        if (type == QLatin1String("NCMD") || type == QLatin1String("DCMD")) return false;
        std::optional<QString> tooLarge;
        const std::shared_ptr<SpbPayload> payload = SparkplugProfile::payloadOf(data, tooLarge);
        const bool birth = type == QLatin1String("NBIRTH") || type == QLatin1String("DBIRTH");
        // A birth too large to read still lists its node or device, online
        // and without metrics; any other such message changes nothing.
        if (!payload && !(birth && tooLarge)) return false;

        const QString groupId = topic.fields.value(QStringLiteral("groupId")).value_or(QString());
        const QString edgeNodeId = topic.fields.value(QStringLiteral("edgeNodeId")).value_or(QString());
        const std::optional<QString> deviceId = topic.fields.value(QStringLiteral("deviceId"));
        const QString nodeKey = deviceId ? groupId + QLatin1Char('/') + edgeNodeId : topic.key;

        auto* existing = _nodes.find(nodeKey);
        if (type == QLatin1String("NDEATH") && existing && (*existing)->status == SparkplugStatus::online) {
            const auto deathBdSeq = SparkplugProfile::bdSeqOf(*payload);
            if (deathBdSeq && (*existing)->bdSeq && *deathBdSeq != *(*existing)->bdSeq) return false;
        }

        std::shared_ptr<NodeState> node;
        if (existing) {
            node = *existing;
        } else {
            node = std::make_shared<NodeState>();
            node->groupId = groupId;
            node->edgeNodeId = edgeNodeId;
            _nodes.insert(nodeKey, node);
        }
        std::shared_ptr<EntryState> device;
        if (deviceId) {
            if (auto* found = node->devices.find(*deviceId)) {
                device = *found;
            } else {
                device = std::make_shared<EntryState>();
                device->groupId = groupId;
                device->edgeNodeId = edgeNodeId;
                device->deviceId = deviceId;
                node->devices.insert(*deviceId, device);
            }
        }
        EntryState& entry = device ? *device : static_cast<EntryState&>(*node);
        entry.lastMessage = message;
        ++entry.messageCount;

        if (!payload) {
            if (!device) node->lastSeq.reset();
            entry.setStatus(SparkplugStatus::online, receivedOn);
            entry.defineTooLarge(*tooLarge);
        } else if (type == QLatin1String("NBIRTH")) {
            node->bdSeq = SparkplugProfile::bdSeqOf(*payload);
            node->checkSeq(topic, data, payload->seq, true);
            node->setStatus(SparkplugStatus::online, receivedOn);
            node->define(*payload, receivedOn, message);
        } else if (type == QLatin1String("NDEATH")) {
            node->lastSeq.reset();
            node->setStatus(SparkplugStatus::offline, receivedOn);
            for (const auto& [id, each] : node->devices) each->setStatus(SparkplugStatus::offline, receivedOn);
        } else if (type == QLatin1String("DBIRTH")) {
            node->checkSeq(topic, data, payload->seq);
            entry.setStatus(SparkplugStatus::online, receivedOn);
            entry.define(*payload, receivedOn, message);
        } else if (type == QLatin1String("DDEATH")) {
            node->checkSeq(topic, data, payload->seq);
            entry.setStatus(SparkplugStatus::offline, receivedOn);
        } else {  // NDATA, DDATA
            node->checkSeq(topic, data, payload->seq);
            entry.update(*payload, receivedOn, message);
            if (!entry.since) entry.setStatus(SparkplugStatus::unknown, receivedOn);
        }
        return true;
    }

    bool isEmpty() const { return _hosts.isEmpty() && _nodes.isEmpty(); }

    // By host id.
    std::vector<std::shared_ptr<const SparkplugHostState>> hosts() const {
        std::vector<std::shared_ptr<const SparkplugHostState>> out;
        for (const auto& [id, host] : _hosts) out.push_back(host);
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->hostId < b->hostId; });
        return out;
    }

    // By key.
    std::vector<std::shared_ptr<const NodeState>> nodes() const {
        std::vector<std::shared_ptr<const NodeState>> out;
        out.reserve(std::size_t(_nodes.size()));
        for (const auto& [key, node] : _nodes) out.push_back(node);
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->key() < b->key(); });
        return out;
    }

    // The group ids of the nodes, each once, sorted.
    std::vector<QString> groups() const {
        std::vector<QString> out;
        for (const auto& [key, node] : _nodes) out.push_back(node->groupId);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    // The node of this key; else, for "<node key>/<device id>", that device.
    std::shared_ptr<const EntryState> entry(const QString& key) const {
        if (const auto* node = _nodes.find(key)) return *node;
        const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) return nullptr;
        const auto* node = _nodes.find(key.left(slash));
        if (!node) return nullptr;
        if (const auto* device = (*node)->devices.find(key.mid(slash + 1))) return *device;
        return nullptr;
    }

private:
    bool _addState(const ProtocolTopic& topic, const ProtocolData& data) {
        const auto interpretation = topic.profile->interpret(topic, data);
        if (!interpretation) return false;
        auto host = std::make_shared<SparkplugHostState>();
        host->hostId = topic.fields.value(QStringLiteral("hostId")).value_or(QString());
        host->online = interpretation->summary.endsWith(QLatin1String("ONLINE"));
        _hosts.insert(host->hostId, host);
        return true;
    }

    InsertionOrderedMap<std::shared_ptr<SparkplugHostState>> _hosts;
    InsertionOrderedMap<std::shared_ptr<NodeState>> _nodes;
};
