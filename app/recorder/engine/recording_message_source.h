#pragma once

#include "app/messages/message_source.h"
#include "app/messages/mqtt_message_buffer.h"
#include "app/model/recording/recorder_filter.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class RecordingReader;

// A time range of one recording shown by the topic viewer's screens as if
// its messages had just been received. Not live: nothing arrives after a
// load. The recording's include filters stand in for subscriptions, and the
// messages of each can be hidden and shown again.
class RecordingMessageSource : public MessageSource {
    Q_OBJECT
public:
    using CancelTest = std::function<bool()>;

    // At most this many messages are kept, and at most `byteLimit` bytes of
    // payload (the live buffer's bound); the total counts all of the range.
    static constexpr qsizetype kMessageLimit = 100'000;

    explicit RecordingMessageSource(qint64 byteLimit = MQTTMessageBuffer::byteLimit, QObject* parent = nullptr);
    ~RecordingMessageSource() override;

    MQTTMessageBuffer& messageBuffer() override { return _buffer; }
    std::vector<TopicSubscription> topicSubscriptions() const override;
    TopicColor getTopicColor(const QString& topic) const override;
    bool isLive() const override { return false; }
    bool paused() const override { return false; }

    // Loads the messages from `start` (0 when none) to `end` (the
    // recording's duration when none; a reader without footer needs an end),
    // both included. False when the cancel test stopped it, or when a load
    // started later made it stale: the source then stays as it was. The
    // caller opens and closes the reader.
    QCoro::Task<bool> load(const RecordingReader& reader, std::optional<qint64> start, CancelTest cancel,
                           std::optional<qint64> end = std::nullopt);
    void clear();
    void toggleFilter(const QString& filter);

    const std::vector<RecorderFilter>& filters() const { return _filters; }
    const QSet<QString>& hiddenFilters() const { return _hiddenFilters; }
    const std::vector<ReceivedMqttMessagePtr>& messages() const { return _messages; }
    qint64 total() const { return _total; }

private:
    void _fillBuffer();
    // Those of the hidden filters that `filters` has.
    QSet<QString> _hiddenOf(const QList<RecorderFilter>& filters) const;
    static std::vector<RecorderFilter> _visibleOf(const QList<RecorderFilter>& filters, const QSet<QString>& hidden);

    MQTTMessageBuffer _buffer;
    std::vector<RecorderFilter> _filters;
    QSet<QString> _hiddenFilters;
    std::vector<ReceivedMqttMessagePtr> _messages;
    qint64 _total = 0;
    qint64 _byteLimit;
    quint64 _loadsStarted = 0;
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};
