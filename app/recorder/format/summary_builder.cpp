/*
 * Gathers a recording's statistics one message at a time: `add` updates the recording's totals,
 * then the totals of the message's topic, and `addMarker` counts markers by kind. The figures live
 * in `_summary`, while `_topics` holds per topic what is needed to go on: its place in `perTopic`,
 * the last payload's hash and the running count of the current second. Messages must come in the
 * order they were recorded, since intervals, duplicates and peak rates compare a message with the
 * one before it.
 */
#include "app/recorder/format/summary_builder.h"

#include "app/common/utils/double_text.h"
#include "app/common/utils/payload_utils.h"
#include "app/common/utils/utf8_text.h"
#include "app/recorder/format/interval_histogram.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr qsizetype kLargestClassifiedPayload = 65'536;

// Counts messages per whole second: offsets 0 to 999,999 fall in second 0, and 1,000,000 opens
// second 1. Just one second is remembered, so a move to another one starts the count again, while
// `peak` keeps the highest count reached. The callers' start value of -1 makes the first message
// at offset 0 open a new second.
void countInWholeSecond(qint64 offsetMicros, qint64& second, qint64& count, qint64& peak) {
    const qint64 s = offsetMicros / 1'000'000;
    if (s != second) {
        second = s;
        count = 0;
    }
    ++count;
    peak = std::max(peak, count);
}

std::optional<double> numericValue(const QByteArray& payload) {
    const std::string_view bytes = Utf8Text::view(payload);
    if (Utf8Text::isValid(bytes)) return DoubleText::parse(Utf8Text::trimmed(bytes));
    const std::string repaired = Utf8Text::toValidUtf8(bytes);
    return DoubleText::parse(Utf8Text::trimmed(repaired));
}

}  // namespace

// The tests run from cheap to costly, and the first that fits decides: length, image signature,
// size limit, then full detection.
QString SummaryBuilder::payloadKind(const RecordedMessage& message) {
    static const QString empty = QStringLiteral("Empty");
    static const QString image = QStringLiteral("Image");
    static const QString text = QStringLiteral("Text");
    // Indexed by the enum's integer value, so the order here must follow the values of
    // PayloadType.
    static const QString names[] = {kPayloadTypeNames.name(PayloadType::Text), kPayloadTypeNames.name(PayloadType::Number),
                                    kPayloadTypeNames.name(PayloadType::Json), kPayloadTypeNames.name(PayloadType::Image),
                                    kPayloadTypeNames.name(PayloadType::GnssCoordinates)};
    // `payloadLength` is tested, not the size of the bytes held: a message cut down to no bytes is
    // not Empty but Text.
    if (message.payloadLength == 0) return empty;
    const auto* b = reinterpret_cast<const unsigned char*>(message.payload.constData());
    const qsizetype n = message.payload.size();
    // The signatures of PNG and, below, JPEG. They stand at the front, so a cut or very large
    // image is still recognised; this must stay ahead of the size test. The length tests keep the
    // reads inside the bytes.
    if (n >= 4 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47) return image;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return image;
    // The rest of a cut payload is unknown: "12345" cut to "123" would pass for another number. A
    // payload of exactly 65,536 bytes is still examined.
    if (message.truncated || n > kLargestClassifiedPayload) return text;
    return names[int(PayloadUtils::detectPayloadType(message.payload))];
}

void SummaryBuilder::add(const RecordedMessage& message) {
    const qint64 t = message.offsetMicros;
    const qint64 n = message.payloadLength;
    ++_summary.messages;
    _summary.payloadBytes += n;
    countInWholeSecond(t, _second, _countInSecond, _summary.peakRatePerSecond);

    auto stateIt = _topics.find(message.topic);
    if (stateIt == _topics.end()) {
        _summary.perTopic.insert(message.topic, TopicSummary());
        // The new topic is the last entry of `perTopic`, so its place is the size minus one. That
        // holds as long as entries are neither removed nor reordered.
        stateIt = _topics.insert(message.topic, TopicState{_summary.perTopic.size() - 1, std::nullopt, -1, 0});
    }
    TopicState& state = *stateIt;
    TopicSummary& topic = _summary.perTopic.valueAt(state.place);

    // A topic's first message has no interval. Offsets 1,000, 4,000 and 3,500 give the intervals
    // 3,000 and 0: a step back counts as 0, so the sum never shrinks.
    if (topic.count > 0) {
        const qint64 d = std::max<qint64>(0, t - topic.lastOffsetMicros);
        topic.intervalMinMicros = topic.intervalMinMicros ? std::min(*topic.intervalMinMicros, d) : d;
        topic.intervalMaxMicros = topic.intervalMaxMicros ? std::max(*topic.intervalMaxMicros, d) : d;
        topic.intervalSumMicros += d;
        ++topic.histogram[IntervalHistogram::bucketOf(d)];
        topic.payloadMin = std::min(topic.payloadMin, n);
        topic.payloadMax = std::max(topic.payloadMax, n);
    } else {
        topic.firstOffsetMicros = t;
        topic.payloadMin = n;
        topic.payloadMax = n;
    }
    // Raised after the branch above, which tells the first message by a count of 0.
    ++topic.count;
    topic.lastOffsetMicros = t;
    topic.payloadTotal += n;
    if (message.retain) ++topic.retainedCount;
    if (message.snapshot) ++topic.snapshotCount;
    if (message.truncated) ++topic.truncatedCount;
    countInWholeSecond(t, state.second, state.countInSecond, topic.peakRatePerSecond);

    // Only equality of one topic's consecutive hashes matters; the length
    // is the seed, so payloads cut from different originals stay apart.
    const size_t hash = qHashBits(message.payload.constData(), size_t(message.payload.size()), size_t(n));
    // No hash is stored before the first message, so that one is never a duplicate. Payloads A, A,
    // A, B, A count two.
    if (state.lastHash && *state.lastHash == hash) ++topic.consecutiveDuplicates;
    state.lastHash = hash;

    const QString kind = payloadKind(message);
    if (qint64* count = topic.kinds.find(kind)) {
        ++*count;
    } else {
        topic.kinds.insert(kind, 1);
    }

    if (kind == QLatin1String("Number")) {
        // NaN and the infinities read as numbers but have no place in the
        // statistics, and neither has a value that would push the sum out
        // of range: the summary must always be writable as JSON.
        const std::optional<double> value = numericValue(message.payload);
        if (value && std::isfinite(*value) && std::isfinite(topic.numericSum + *value)) {
            topic.numericMin = topic.numericMin ? std::min(*topic.numericMin, *value) : *value;
            topic.numericMax = topic.numericMax ? std::max(*topic.numericMax, *value) : *value;
            topic.numericSum += *value;
            ++topic.numericCount;
        }
    }
}

void SummaryBuilder::addMarker(const RecordingMarker& marker) {
    if (qint64* count = _summary.markers.find(marker.kind)) {
        ++*count;
    } else {
        _summary.markers.insert(marker.kind, 1);
    }
}
