/*
 * Turns one topic's messages in a time range into chart data. Both loaders hand a small action to
 * the same reading loop, which finds the start, filters by topic and range, and deals with
 * yielding and cancelling. `load` keeps the lowest and highest value of each time bucket, so short
 * peaks survive the reduction. `track` thins by message number instead. The reader is held by
 * reference and must outlive the returned tasks.
 */
#include "app/recorder/analysis/recording_values.h"

#include "app/common/utils/payload_utils.h"
#include "app/common/utils/utf8_text.h"
#include "app/common/utils/yield_to_loop.h"
#include "app/recorder/format/recording_reader.h"
#include "vlm_kit/src/service/errors.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

const RecordingFooter& requireFooter(const RecordingReader& reader) {
    // Without a footer there is no duration to use as the range's end.
    if (!reader.footer()) throw StateError(reader.file().name() + QStringLiteral(" has no footer"));
    return *reader.footer();
}

}  // namespace

QCoro::Task<bool> RecordingValues::_forEach(const RecordingReader& reader, QString topic, qint64 from, qint64 to,
                                            CancelTest isCancelled, std::function<void(const RecordedMessage&)> action) {
    const std::optional<SeekEntry> seek = reader.seekEntryFor(from);
    // Without a seek entry the reading starts at the first record.
    RecordingCursor cursor = seek ? reader.cursor(seek->position) : reader.cursor();
    YieldCounter every;
    while (true) {
        std::optional<RecordingEntry> entry = co_await cursor.next();
        if (!entry) break;
        if (const auto* m = std::get_if<MessageEntry>(&*entry)) {
            const RecordedMessage& message = m->message;
            // Stops at the first message past the range, whatever its topic. This needs messages
            // in order of their offsets: one that came later with a smaller offset would be
            // missed.
            if (message.offsetMicros > to) co_return true;
            // The seek point may lie before `from`, so earlier messages still have to be skipped.
            if (message.offsetMicros >= from && message.topic == topic) action(message);
        }
        // Other topics' entries count as well, so the loop yields even when nothing matches for a
        // long time.
        if (every.tick()) {
            co_await yieldToLoop();
            if (isCancelled) {
                const bool cancelled = isCancelled();
                if (cancelled) co_return false;
            }
        }
    }
    co_return true;
}

QCoro::Task<std::optional<ValueSeries>> RecordingValues::load(const RecordingReader& reader, QString topic, ValueSelector selector,
                                                              std::optional<qint64> from, std::optional<qint64> to,
                                                              CancelTest isCancelled) {
    const qint64 start = from.value_or(0);
    // The footer is needed only when the caller gives no end.
    const qint64 end = to ? *to : requireFooter(reader).durationMicros;
    // Never zero, even for an empty range. A range of 10 s gives buckets of 10,000 µs, so a
    // message 25,000 µs after the start falls in bucket 2.
    const double width = double(std::max<qint64>(1, end - start)) / kBuckets;
    std::array<std::optional<ValuePoint>, kBuckets> lowest;
    std::array<std::optional<ValuePoint>, kBuckets> highest;
    ValueSeries series;
    // The action may refer to this coroutine's locals because the coroutine stays suspended until
    // `_forEach` has finished.
    const bool completed = co_await _forEach(reader, topic, start, end, std::move(isCancelled), [&](const RecordedMessage& message) {
        const std::optional<double> v = selector.valueOf(message);
        // Messages without a finite number are only counted as invalid. A single NaN would
        // otherwise turn the sum into NaN.
        if (!v || !std::isfinite(*v)) {
            ++series.invalid;
            return;
        }
        // Count, sum, minimum and maximum cover each valid message, not just the points that are
        // kept for drawing.
        ++series.count;
        series.sum += *v;
        if (!series.min || *v < *series.min) series.min = *v;
        if (!series.max || *v > *series.max) series.max = *v;
        const double scaled = std::floor(double(message.offsetMicros - start) / width);
        // The range includes its end, and a message there scales to 1000, so it is put in bucket
        // 999.
        const auto bucket = std::size_t(std::clamp(scaled, 0.0, double(kBuckets - 1)));
        const ValuePoint point{message.offsetMicros, *v};
        // Strict comparisons keep the earliest message when values are equal.
        if (!lowest[bucket] || *v < lowest[bucket]->value) lowest[bucket] = point;
        if (!highest[bucket] || *v > highest[bucket]->value) highest[bucket] = point;
    });
    if (!completed) co_return std::nullopt;
    for (std::size_t b = 0; b < std::size_t(kBuckets); ++b) {
        // The first valid message of a bucket sets both arrays, so testing one is enough.
        if (!lowest[b]) continue;
        const ValuePoint& low = *lowest[b];
        const ValuePoint& high = *highest[b];
        // Lowest and highest are the same message when the bucket has one value throughout: one
        // point will do.
        if (low == high) {
            series.points.append(low);
        } else if (high.offsetMicros < low.offsetMicros) {
            // The two points go out in time order, so the line never runs backwards. Values 5, 1
            // and 3 at 10, 20 and 30 µs give 5 at 10 and then 1 at 20.
            series.points.append(high);
            series.points.append(low);
        } else {
            series.points.append(low);
            series.points.append(high);
        }
    }
    co_return series;
}

QCoro::Task<std::optional<QList<MapPosition>>> RecordingValues::track(const RecordingReader& reader, QString topic,
                                                                      std::optional<qint64> from, std::optional<qint64> to,
                                                                      CancelTest isCancelled, std::optional<JsonPath> latitudePath,
                                                                      std::optional<JsonPath> longitudePath) {
    const RecordingFooter& footer = requireFooter(reader);
    const TopicSummary* summary = footer.summary.perTopic.find(topic);
    const qint64 count = summary ? summary->count : 0;
    // Rounds up: 5,000 messages give a step of 1, 5,001 a step of 2 and 12,000 a step of 3. The
    // count is that of the whole recording, so a shorter range keeps the same spacing and gets
    // fewer points. An unknown topic has a count of 0, and the maximum keeps the step at 1 for the
    // modulo below.
    const qint64 step = std::max<qint64>(1, (count + kMaxTrackPoints - 1) / kMaxTrackPoints);
    const qint64 start = from.value_or(0);
    const qint64 end = to.value_or(footer.durationMicros);
    QList<MapPosition> positions;
    qint64 index = 0;
    const bool completed = co_await _forEach(reader, topic, start, end, std::move(isCancelled), [&](const RecordedMessage& message) {
        // Each message in the range takes a number, also one that gives no position, so the
        // spacing does not depend on the contents.
        const qint64 i = index++;
        if (i % step != 0 || message.truncated) return;
        if (const auto position = _positionOf(message, latitudePath, longitudePath)) positions.append(*position);
    });
    if (!completed) co_return std::nullopt;
    co_return positions;
}

std::optional<MapPosition> RecordingValues::_positionOf(const RecordedMessage& message, const std::optional<JsonPath>& latitudePath,
                                                        const std::optional<JsonPath>& longitudePath) {
    // Both paths are needed; with only one, the payload is read as text.
    if (latitudePath && longitudePath) {
        const std::optional<double> latitude = ValueSelector::json(*latitudePath).valueOf(message);
        const std::optional<double> longitude = ValueSelector::json(*longitudePath).valueOf(message);
        if (!latitude || !longitude) return std::nullopt;
        // NaN passes every "greater than" test: only finite values are positions.
        if (!std::isfinite(*latitude) || !std::isfinite(*longitude)) return std::nullopt;
        // The limits themselves pass: a latitude of 90 is kept and 90.1 is not.
        if (std::fabs(*latitude) > 90 || std::fabs(*longitude) > 180) return std::nullopt;
        return MapPosition{*latitude, *longitude};
    }
    // A payload can hold any bytes, so it is made valid UTF-8 before it is parsed as text.
    const std::string text = Utf8Text::toValidUtf8(std::string_view(message.payload.constData(), std::size_t(message.payload.size())));
    const std::optional<MapPosition> position = PayloadUtils::tryParseCoordinates(std::string_view(text));
    if (!position || !std::isfinite(position->latitude) || !std::isfinite(position->longitude)) return std::nullopt;
    return position;
}
