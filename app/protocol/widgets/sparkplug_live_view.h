#pragma once

#include "app/common/utils/date_time.h"
#include "app/mqtt/received_mqtt_message.h"
#include "app/protocol/sparkplug/sparkplug_edge_node.h"
#include "app/protocol/sparkplug/sparkplug_state.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QHash>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <vector>

class LiveViewHost;

// The topic viewer's Sparkplug B state: built from the buffered messages
// when first asked for, fed with every later message while its view shows,
// caught up with the messages stored meanwhile when the view comes back, and
// dropped when the messages are cleared or the project closes; with the
// Sparkplug view's own choices (the entry shown, the metric filter and sort,
// the selected metric) and the rebirth requests of its edge nodes.
//
// Its notifications are its own: the Sparkplug view's panels listen here,
// not to the whole topic viewer.
class SparkplugLiveView : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the topic viewer's view model")
    Q_PROPERTY(bool isLive READ isLive NOTIFY changed)
    Q_PROPERTY(bool canRequestRebirth READ canRequestRebirth NOTIFY changed)
    Q_PROPERTY(bool confirmRebirth READ confirmRebirth WRITE setConfirmRebirth NOTIFY changed)
    Q_PROPERTY(QString metricFilter READ metricFilter WRITE setMetricFilter NOTIFY changed)

public:
    // The sortable columns of the metric table.
    enum class SparkplugMetricColumn { name, value, type, updated, changes };
    Q_ENUM(SparkplugMetricColumn)
    using SparkplugViewState = SparkplugState<ReceivedMqttMessagePtr>;
    using SparkplugEntry = SparkplugViewState::EntryState;
    using SparkplugMetric = SparkplugViewState::MetricState;
    // What a rebirth request handed to the connection: the nodes whose
    // command went out, and the first publish error (none when all went).
    struct RebirthOutcome {
        std::vector<SparkplugEdgeNode> sent;
        std::optional<QString> error;
    };

    explicit SparkplugLiveView(LiveViewHost& host, QObject* parent = nullptr);
    ~SparkplugLiveView() override;

    // Whether the Sparkplug view shows. Leaving it keeps the state but stops
    // feeding it; coming back (or reading the state) reads just the messages
    // that were stored meanwhile, so a birth is decoded once.
    bool shown() const { return _shown; }
    void setShown(bool shown);
    // Forgets the state; the next reading builds it from the buffer again.
    void drop();
    // A new message, already stored: answers a pending rebirth request of
    // its node when it is a birth, and feeds the state unless the view was left.
    void add(const ReceivedMqttMessagePtr& message);

    bool isLive() const;
    bool hasSelectedMessage() const;
    // Selects a message of the viewer (a metric's, an entry's last).
    void selectMessage(ReceivedMqttMessagePtr message);
    // When ages are measured.
    DateTime statsReference() const;

    // Built from the buffer on first use, then fed with every message while
    // the view shows, and brought up to date when it is read again.
    const SparkplugViewState& sparkplug();
    bool hasSparkplugState() const { return _sparkplugState != nullptr; }
    // The chosen entry, else the entry of the selected message's topic, else
    // the first edge node; none on an empty state.
    std::shared_ptr<const SparkplugEntry> selectedSparkplugEntry();
    void selectSparkplugEntry(const SparkplugEntry& entry);
    Q_INVOKABLE void selectSparkplugEntryByKey(const QString& key);
    QString metricFilter() const { return _metricFilter; }
    void setMetricFilter(const QString& text);
    // The entry's metrics whose name holds the trimmed filter (any case),
    // sorted by the chosen column, ties by name.
    std::vector<std::shared_ptr<const SparkplugMetric>> metricsOf(const SparkplugEntry& entry);
    SparkplugMetricColumn metricSortColumn() const { return _metricSortColumn; }
    bool metricSortAscending() const { return _metricSortAscending; }
    void sortMetrics(SparkplugMetricColumn column, bool ascending);
    const std::shared_ptr<const SparkplugMetric>& selectedMetric() const { return _selectedMetric; }
    // Nothing for a metric without a message; otherwise selects the metric
    // and its message (and charts a number or boolean metric).
    void selectMetric(const std::shared_ptr<const SparkplugMetric>& metric);
    // A live source on a connected main connection.
    bool canRequestRebirth() const;
    std::optional<DateTime> rebirthRequestedAt(const SparkplugEdgeNode& node) const;
    // Publishes one rebirth command per node (QoS 0, not retained) and
    // remembers the request time of each node whose command was handed to
    // the connection. Nothing while not live or not connected.
    RebirthOutcome requestRebirth(const std::vector<SparkplugEdgeNode>& nodes);
    bool confirmRebirth() const { return _confirmRebirth; }
    void setConfirmRebirth(bool on);
    // The edge nodes of the topics with messages at or below the tree node
    // of `path`; empty when there is no such node.
    std::vector<SparkplugEdgeNode> edgeNodesIn(const QString& path) const;

Q_SIGNALS:
    // A rebirth request was sent or answered, besides the notification: for
    // panels elsewhere that show when a node's rebirth was requested.
    void rebirthRequestsChanged();

private:
    void _addToState(const ReceivedMqttMessagePtr& message, const std::optional<ProtocolTopic>& match);

    LiveViewHost& _host;
    bool _shown = false;
    // The view was left: the state is kept but not fed.
    bool _parked = false;
    std::unique_ptr<SparkplugViewState> _sparkplugState;
    std::optional<QString> _selectedSparkplugKey;
    QString _metricFilter;
    SparkplugMetricColumn _metricSortColumn = SparkplugMetricColumn::name;
    bool _metricSortAscending = true;
    std::shared_ptr<const SparkplugMetric> _selectedMetric;
    // The entry's metrics in name order, worked out once per set of names (a
    // birth or a new metric, not a new value), with each name's lower-case
    // form and its rank in plain text order for the ties; and the matches of
    // the last filter, which a longer filter narrows down instead of reading
    // every name again. A keystroke in the filter or a sort by another column
    // then compares no names.
    struct MetricIndex {
        quint64 revision = 0;
        // By lower-case name, ties by name.
        std::vector<std::shared_ptr<const SparkplugMetric>> byName;
        // Beside byName: the lower-case name, and the rank of the name itself.
        std::vector<QString> lower;
        std::vector<quint32> nameRank;
        // Positions in byName, in order, of the metrics that `filter` keeps.
        bool hasMatches = false;
        QString filter;
        std::vector<quint32> matches;
    };
    void _indexMetrics(const SparkplugEntry& entry);
    void _match(const QString& filter);
    // Catches the state up with the messages stored since it last read.
    void _readNewMessages();

    MetricIndex _metricIndex;
    // The buffer's sequence number of the next message the state reads, and
    // the buffer's generation it read in: the state outlives the view, so
    // that coming back reads only what came meanwhile.
    qint64 _readTo = 0;
    qint64 _readGeneration = 0;
    bool _confirmRebirth = true;
    QHash<SparkplugEdgeNode, DateTime> _rebirthRequests;
};
