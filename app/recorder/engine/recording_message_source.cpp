/*
 * Reads a time range of a recording into memory and offers it as a message source whose filters
 * can be hidden one by one. A load collects into locals while it yields to the event loop and
 * replaces the members only at its end, so a cancelled or overtaken load leaves the earlier
 * content in place. _messages holds what was kept of the range, and _buffer the part that the
 * visible filters let through. Toggling a filter rebuilds that part from _messages without reading
 * the file again.
 */
#include "app/recorder/engine/recording_message_source.h"

#include "app/common/utils/yield_to_loop.h"
#include "app/recorder/format/recording_reader.h"
#include "app/model/recording/recorder_rules.h"
#include "vlm_kit/src/service/errors.h"

RecordingMessageSource::RecordingMessageSource(qint64 byteLimit, QObject* parent)
    : MessageSource(parent), _byteLimit(byteLimit) {}

// A load suspended in its yield holds a weak pointer to _life; it finds it expired and returns
// false before it touches this object again.
RecordingMessageSource::~RecordingMessageSource() { _life.reset(); }

std::vector<TopicSubscription> RecordingMessageSource::topicSubscriptions() const {
    std::vector<TopicSubscription> out;
    for (const RecorderFilter& f : _filters) {
        if (f.exclude) continue;
        TopicSubscription::Options options;
        options.color = f.color.value_or(TopicColor());
        // A hidden filter is reported as a paused subscription instead of being left out.
        options.paused = _hiddenFilters.contains(f.filter);
        out.emplace_back(f.filter, f.qos, options);
    }
    return out;
}

TopicColor RecordingMessageSource::getTopicColor(const QString& topic) const {
    const std::optional<RecorderFilter> filter = RecorderRules::colorFilterOf(topic, _filters);
    if (filter && filter->color) return *filter->color;
    return TopicColor();
}

QCoro::Task<bool> RecordingMessageSource::load(const RecordingReader& reader, std::optional<qint64> startMicros,
                                               CancelTest cancel, std::optional<qint64> endMicros) {
    std::weak_ptr<int> life = _life;
    // Numbers the loads so that the latest one wins: if a second starts while the first still
    // reads, the counter is 2, and the first, holding 1, gives up its range.
    const quint64 serial = ++_loadsStarted;
    const qint64 start = startMicros.value_or(0);
    if (!endMicros && !reader.footer()) {
        throw ArgumentError(QStringLiteral("%1 has no footer: its range needs an end").arg(reader.file().name()));
    }
    const qint64 end = endMicros ? *endMicros : reader.footer()->durationMicros;
    const RecordingHeader& header = reader.header();
    const std::optional<SeekEntry> seek = reader.seekEntryFor(start);
    RecordingCursor cursor = seek ? reader.cursor(seek->position) : reader.cursor();

    // The shown messages go into a buffer of their own as they are read, a
    // slice between two yields each, so that taking the range over costs the
    // event loop nothing however many messages it holds.
    const QSet<QString> hiddenAtStart = _hiddenOf(header.filters);
    const std::vector<RecorderFilter> visible = _visibleOf(header.filters, hiddenAtStart);
    auto filled = std::make_unique<MQTTMessageBuffer>();

    std::vector<ReceivedMqttMessagePtr> kept;
    qint64 keptBytes = 0;
    bool keeping = true;
    qint64 total = 0;
    YieldCounter every;
    while (true) {
        std::optional<RecordingEntry> entry = co_await cursor.next();
        if (!entry) break;
        const auto* m = std::get_if<MessageEntry>(&*entry);
        // The end is inclusive, and stopping here relies on messages coming in offset order. For a
        // range of 1000 to 2000, offsets 1000 and 2000 both count, and 2001 ends the reading.
        if (m && m->message.offsetMicros > end) break;
        if (m && m->message.offsetMicros >= start) {
            ++total;
            const RecordedMessage& recorded = m->message;
            // The first messages of the range are kept while both bounds hold.
            if (keeping && (qsizetype(kept.size()) >= kMessageLimit || keptBytes + recorded.payload.size() > _byteLimit)) {
                // Never turned on again, so the kept messages have no gap between them. With a
                // limit of 100 bytes and 90 kept, a message of 20 bytes ends the keeping, and one
                // of 5 bytes after it is not taken either. The total still counts both.
                keeping = false;
            }
            if (keeping) {
                auto message = std::make_shared<ReceivedMqttMessage>();
                message->messageIdentifier = int(kept.size());
                message->topic = recorded.topic;
                // This constructor copies the bytes, so the kept message does not depend on the
                // storage behind the cursor's entry.
                message->payload = QByteArray(recorded.payload.constData(), recorded.payload.size());
                message->qos = recorded.qos;
                // Offsets count from the start of the recording: a start at 10:00:00 and an offset
                // of 1,500,000 give 10:00:01.5, then turned into local time.
                message->receivedOn = header.startedAt.addMicroseconds(recorded.offsetMicros).toLocal();
                message->retain = recorded.retain;
                message->properties = recorded.properties;
                keptBytes += recorded.payload.size();
                if (hiddenAtStart.isEmpty() || RecorderRules::colorFilterIndexOf(message->topic, visible)) {
                    filled->append(message);
                }
                kept.push_back(std::move(message));
            }
        }
        if (every.tick()) {
            co_await yieldToLoop();
            if (life.expired()) co_return false;
            if (cancel && cancel()) co_return false;
        }
    }
    // The loop can end without passing the check after the yield, so the object's life is tested
    // once more before its members are used.
    if (life.expired()) co_return false;
    // A newer load owns the source now: this one's range is no longer wanted.
    if (serial != _loadsStarted) co_return false;

    _filters.assign(header.filters.cbegin(), header.filters.cend());
    // Computed afresh, since toggles may have come during the reading. Hidden filters that this
    // recording does not have are dropped.
    _hiddenFilters = _hiddenOf(header.filters);
    _messages = std::move(kept);
    _total = total;
    // A filter hidden or shown while the range was read needs a fresh fill.
    if (_hiddenFilters == hiddenAtStart) {
        _buffer.takeContents(*filled);
    } else {
        _fillBuffer();
    }
    Q_EMIT topicSubscriptionsChangedEvent();
    co_return true;
}

QSet<QString> RecordingMessageSource::_hiddenOf(const QList<RecorderFilter>& filters) const {
    QSet<QString> hidden;
    for (const RecorderFilter& f : filters) {
        if (_hiddenFilters.contains(f.filter)) hidden.insert(f.filter);
    }
    return hidden;
}

std::vector<RecorderFilter> RecordingMessageSource::_visibleOf(const QList<RecorderFilter>& filters,
                                                               const QSet<QString>& hidden) {
    std::vector<RecorderFilter> visible;
    for (const RecorderFilter& f : filters) {
        if (!f.exclude && !hidden.contains(f.filter)) visible.push_back(f);
    }
    return visible;
}

void RecordingMessageSource::_fillBuffer() {
    if (_hiddenFilters.isEmpty()) {
        _buffer.storeAll(_messages);
        return;
    }
    const std::vector<RecorderFilter> visible =
        _visibleOf(QList<RecorderFilter>(_filters.cbegin(), _filters.cend()), _hiddenFilters);
    std::vector<ReceivedMqttMessagePtr> shown;
    for (const ReceivedMqttMessagePtr& m : _messages) {
        if (RecorderRules::colorFilterIndexOf(m->topic, visible)) shown.push_back(m);
    }
    _buffer.storeAll(shown);
}

void RecordingMessageSource::toggleFilter(const QString& filter) {
    // remove returns false when the filter was not in the set, and only then is it inserted, which
    // makes the call a toggle.
    if (!_hiddenFilters.remove(filter)) _hiddenFilters.insert(filter);
    _fillBuffer();
    Q_EMIT topicSubscriptionsChangedEvent();
}

// The hidden filters stay, so a later load of a recording with the same filters hides them again.
void RecordingMessageSource::clear() {
    _messages.clear();
    _total = 0;
    _filters.clear();
    _buffer.clear();
    Q_EMIT messagesClearedEvent();
}
