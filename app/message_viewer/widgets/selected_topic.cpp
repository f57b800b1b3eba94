/*
 * Answers questions about one topic, the one of the message that `_selection` returns at the
 * moment of each call. Nothing about the selection is cached here; counts, chart points, texts and
 * statistics are computed from the source's buffer every time. The only state kept is the chart
 * series chosen per key of `seriesKeyOf`, which decides whether `getChartValues` plots a named
 * value of the interpretation or the payload itself read as a number. Queries answer empty, zero
 * or null without a selection, while the two publishing commands throw.
 */
#include "app/message_viewer/widgets/selected_topic.h"

#include "app/common/utils/payload_utils.h"
#include "app/message_viewer/message_viewer.h"
#include "app/message_viewer/widgets/viewer_subscriptions.h"
#include "app/messages/message_source.h"
#include "app/protocol/widgets/message_decoding.h"
#include "vlm_kit/src/service/errors.h"

#include <algorithm>
#include <cmath>

SelectedTopic::SelectedTopic(MessageSource& source, MessageDecoding& decoding, Selection selection,
                                         QObject* parent)
    : VlmChangeNotifier(parent), _source(source), _decoding(decoding), _selection(std::move(selection)) {}

ReceivedMqttMessagePtr SelectedTopic::previousOfSelected() const {
    const ReceivedMqttMessagePtr& selected = _selection();
    return selected ? _source.messageBuffer().getPreviousMessage(selected) : nullptr;
}

qsizetype SelectedTopic::getSelectedMessageCount() const {
    const ReceivedMqttMessagePtr& selected = _selection();
    return selected ? _source.messageBuffer().getTopicMessageCount(selected->topic) : 0;
}

qint64 SelectedTopic::getSelectedReceivedCount() const {
    const ReceivedMqttMessagePtr& selected = _selection();
    if (!selected) return 0;
    // The count comes from the topic's node, not from its buffered queue, and is 0 when the topic
    // has no node.
    const MessageNode* node = _source.messageBuffer().findNode(selected->topic);
    return node ? node->count() : 0;
}

QString SelectedTopic::seriesKeyOf(const ReceivedMqttMessagePtr& message) const {
    const auto match = _decoding.registry().match(message->topic);
    // Topics that match the same profile and message type share one key and so one chosen series:
    // id "abc" with type "status" gives "abc/status" for each of them.
    if (match && match->profile) return match->profile->id() + QLatin1Char('/') + match->messageType;
    return message->topic;
}

QStringList SelectedTopic::chartSeries() {
    QStringList names;
    if (auto interpretation = _decoding.interpret(_selection())) {
        for (const auto& [name, value] : interpretation->chartValues) names.append(name);
    }
    return names;
}

std::optional<QString> SelectedTopic::selectedChartSeries() {
    const QStringList names = chartSeries();
    if (names.isEmpty()) return std::nullopt;
    const auto chosen = _chartSeriesChoice.constFind(seriesKeyOf(_selection()));
    // A remembered name counts only while the selected message offers it. With "temp" remembered
    // and the names "hum" and "rssi", the answer is "hum"; the remembered choice stays stored and
    // applies again once "temp" is back.
    if (chosen != _chartSeriesChoice.cend() && names.contains(*chosen)) return *chosen;
    return names.first();
}

void SelectedTopic::setSelectedChartSeries(const std::optional<QString>& name) {
    const ReceivedMqttMessagePtr& selected = _selection();
    // A null name is ignored; it does not erase the remembered choice.
    if (!selected || !name) return;
    _chartSeriesChoice.insert(seriesKeyOf(selected), *name);
    notifyListeners();
}

void SelectedTopic::chooseSeries(const ReceivedMqttMessagePtr& message, const QString& name) {
    _chartSeriesChoice.insert(seriesKeyOf(message), name);
}

std::vector<std::pair<DateTime, double>> SelectedTopic::getChartValues() {
    std::vector<std::pair<DateTime, double>> points;
    const ReceivedMqttMessagePtr& selected = _selection();
    if (!selected) return points;
    auto messages = _source.messageBuffer().getTopicMessages(selected->topic);
    // The topic's queue is newest first already; a stable sort keeps that
    // order for equal times.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a->receivedOn.isAfter(b->receivedOn); });
    // Picked once from the selected message and applied to the whole topic, so the points belong
    // to one series even where other messages carry different names. Null means the selected
    // message has no chart values, and the payloads are read as plain numbers instead.
    const auto series = selectedChartSeries();
    for (const auto& message : messages) {
        // The limit counts points, not messages. Messages that yield no value are passed over and
        // older ones take their place: if every second of 250 messages is numeric, the 100 points
        // come from about the newest 200.
        if (qsizetype(points.size()) >= kChartPointLimit) break;
        if (!series) {
            if (auto number = _numberOf(message->payload)) points.emplace_back(message->receivedOn, *number);
            continue;
        }
        if (auto interpretation = _decoding.interpret(message)) {
            for (const auto& [name, value] : interpretation->chartValues) {
                if (name == *series) {
                    points.emplace_back(message->receivedOn, value);
                    break;
                }
            }
        }
    }
    return points;
}

QStringList SelectedTopic::getValues() const {
    QStringList texts;
    const ReceivedMqttMessagePtr& selected = _selection();
    if (!selected) return texts;
    auto messages = _source.messageBuffer().getTopicMessages(selected->topic);
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a->receivedOn.isAfter(b->receivedOn); });
    for (const auto& message : messages) {
        // Here each message yields a text, so the limit is also the number of messages read.
        if (texts.size() >= kMapTextLimit) break;
        texts.append(PayloadUtils::safePayloadToString(message->payload));
    }
    return texts;
}

std::optional<double> SelectedTopic::_numberOf(const QByteArray& payload) {
    // A decimal number, as typed ("1", "-3.5", "2e3"); never NaN or infinity.
    // No number is this long: large payloads (images, files) are not turned
    // into text on every refresh of the chart and the statistics.
    if (payload.size() > kMaxNumberPayloadSize) return std::nullopt;
    const QString text = PayloadUtils::safePayloadToString(payload).trimmed();
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

template <typename Fold>
std::optional<double> SelectedTopic::_foldSelectedNumbers(Fold fold) const {
    const ReceivedMqttMessagePtr& selected = _selection();
    if (!selected) return std::nullopt;
    std::optional<double> result;
    for (const auto& message : _source.messageBuffer().getTopicMessages(selected->topic)) {
        // The first number seeds the result, so no artificial start value can win: for "5", "abc",
        // "-2" the smallest goes from 5 to -2 and the largest stays 5. Without a numeric payload
        // the result stays null.
        if (auto number = _numberOf(message->payload)) result = result ? fold(*result, *number) : *number;
    }
    return result;
}

std::optional<double> SelectedTopic::getMaxValue() const {
    return _foldSelectedNumbers([](double a, double b) { return std::max(a, b); });
}

std::optional<double> SelectedTopic::getMinValue() const {
    return _foldSelectedNumbers([](double a, double b) { return std::min(a, b); });
}

// Needs the count beside the sum, which the pairwise fold does not carry. Only numeric payloads
// are counted: "2", "x", "4" gives 6 / 2 = 3.
std::optional<double> SelectedTopic::getAvgValue() const {
    const ReceivedMqttMessagePtr& selected = _selection();
    if (!selected) return std::nullopt;
    double sum = 0;
    qsizetype count = 0;
    for (const auto& message : _source.messageBuffer().getTopicMessages(selected->topic)) {
        if (auto number = _numberOf(message->payload)) {
            sum += *number;
            ++count;
        }
    }
    if (count == 0) return std::nullopt;
    return sum / double(count);
}

const ReceivedMqttMessagePtr& SelectedTopic::_requireSelection() const {
    const ReceivedMqttMessagePtr& selected = _selection();
    // Throwing here lets both commands use the message without a null check of their own.
    if (!selected) throw StateError(QStringLiteral("No message is selected"));
    return selected;
}

void SelectedTopic::clearRetainedTopic() {
    const auto& message = _requireSelection();
    // In MQTT, an empty payload published with the retain flag makes the broker drop the message
    // it retains for that topic.
    liveViewerOf(_source).publishTopic(message->topic, QString(), MqttPayloadType::string, true, MqttQos::atLeastOnce);
}

void SelectedTopic::rePublish() {
    const auto& message = _requireSelection();
    // Sent as binary, so the received bytes need not be valid text.
    liveViewerOf(_source).publishTopic(message->topic, message->payload, MqttPayloadType::binary, message->retain,
                                       message->qos, message->properties);
}
