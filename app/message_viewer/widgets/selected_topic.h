#pragma once

#include "app/common/utils/date_time.h"
#include "app/mqtt/received_mqtt_message.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class MessageDecoding;
class MessageSource;

// The selected message and its topic, as the detail view shows and uses
// them: the message before it, the topic's messages buffered and received,
// the chart-value names of its interpretation and the one chosen per topic
// kind, up to 100 chart points, the payload texts and the smallest, largest
// and mean of the numeric payloads; and publishing the message again or
// clearing the topic's retained message. Choosing another chart series
// notifies.
class SelectedTopic : public VlmChangeNotifier {
    Q_OBJECT

public:
    static constexpr qsizetype kChartPointLimit = 100;
    static constexpr qsizetype kMapTextLimit = 1000;
    // Longer payloads are never read as numbers (white space around a
    // number included).
    static constexpr qsizetype kMaxNumberPayloadSize = 1024;

    using Selection = std::function<const ReceivedMqttMessagePtr&()>;

    // Reads the buffer of `source`, the interpretations of `decoding` and
    // the message that `selection` answers; all three outlive this object.
    SelectedTopic(MessageSource& source, MessageDecoding& decoding, Selection selection,
                        QObject* parent = nullptr);

    // The buffered message of the topic before the selected one.
    ReceivedMqttMessagePtr previousOfSelected() const;
    // The topic's buffered messages; 0 without a selection.
    qsizetype getSelectedMessageCount() const;
    // The topic's messages received since the last clear, evicted ones
    // included; 0 without a selection.
    qint64 getSelectedReceivedCount() const;
    // The chart-value names of the selected message's interpretation.
    QStringList chartSeries();
    std::optional<QString> selectedChartSeries();
    void setSelectedChartSeries(const std::optional<QString>& name);
    // Remembers the series chosen for a message's kind without notifying.
    void chooseSeries(const ReceivedMqttMessagePtr& message, const QString& name);
    // The profile's id and message type for a protocol topic, else the topic.
    QString seriesKeyOf(const ReceivedMqttMessagePtr& message) const;
    // Up to 100 (arrival time, value) points of the selected topic, newest first.
    std::vector<std::pair<DateTime, double>> getChartValues();
    // Payload texts of up to 1000 messages of the selected topic, newest first.
    QStringList getValues() const;
    // Over the selected topic's buffered payloads that are decimal numbers.
    std::optional<double> getMaxValue() const;
    std::optional<double> getMinValue() const;
    std::optional<double> getAvgValue() const;

    // Commands of the live viewer, for a selection only (else StateError).
    // Publishes an empty retained message to the selected message's topic.
    void clearRetainedTopic();
    // Publishes the selected message again as it came.
    void rePublish();

private:
    const ReceivedMqttMessagePtr& _requireSelection() const;
    static std::optional<double> _numberOf(const QByteArray& payload);
    template <typename Fold>
    std::optional<double> _foldSelectedNumbers(Fold fold) const;

    MessageSource& _source;
    MessageDecoding& _decoding;
    Selection _selection;
    QHash<QString, QString> _chartSeriesChoice;
};
