/*
 * Reads a recording once, entry by entry, and builds the whole analysis as it goes. Each message
 * updates its topic's coarse counts, offsets, gaps, repeat window and JSON samples, while markers
 * are only collected. Gaps are matched with lost connections after the loop, because a marker may
 * be read later than the gap it explains. Memory is bounded by limits on gaps, recent
 * fingerprints, numeric paths and, for large recordings, by leaving out the exact offsets.
 */
#include "app/recorder/analysis/recording_analyzer.h"

#include "app/common/utils/json_text_parser.h"
#include "app/common/utils/utf8_text.h"
#include "app/common/utils/yield_to_loop.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/format/recording_summary.h"
#include "vlm_kit/src/service/errors.h"

#include <QHash>
#include <algorithm>
#include <cmath>

QCoro::Task<std::optional<RecordingAnalysis>> RecordingAnalyzer::analyze(const RecordingReader& reader, CancelTest isCancelled,
                                                                         ProgressReport onProgress, qint64 exactOffsetLimit) {
    if (!reader.footer()) throw StateError(reader.file().name() + QStringLiteral(" has no footer to analyse"));
    const RecordingFooter& footer = *reader.footer();
    RecordingAnalysis analysis;
    // At least 1, because `_add` divides by it.
    analysis.durationMicros = std::max<qint64>(footer.durationMicros, 1);
    // Decided once for the whole recording from the footer's count, so either all topics keep
    // offsets or none do.
    const bool keepOffsets = footer.summary.messages <= exactOffsetLimit;

    const qint64 start = reader.recordsStart();
    QCoro::Task<qint64> measuring = reader.recordsEnd();
    const qint64 end = co_await std::move(measuring);
    // At least 1, so that progress never divides by zero when there are no records.
    const double span = double(std::max<qint64>(end - start, 1));

    // The cursor hands out its topic names as shared strings, so one topic's
    // messages carry the same string data: a pointer check finds the topic
    // of the previous message without comparing text. Holding `lastTopic`
    // keeps that data alive, so a match cannot be a reused address.
    QString lastTopic;
    TopicAnalysis* last = nullptr;
    YieldCounter every;
    RecordingCursor cursor = reader.cursor();
    while (true) {
        std::optional<RecordingEntry> entry = co_await cursor.next();
        if (!entry) break;
        if (auto* m = std::get_if<MessageEntry>(&*entry)) {
            const RecordedMessage& message = m->message;
            const bool sameAsLast = last != nullptr && message.topic.constData() == lastTopic.constData() &&
                                    message.topic.size() == lastTopic.size();
            if (!sameAsLast) {
                last = analysis.topics.find(message.topic);
                if (last == nullptr) {
                    analysis.topics.insert(message.topic, _newTopic(footer.summary, message.topic, keepOffsets));
                    // Looked up again so that `last` points at the stored entry; an insert may
                    // have moved the others.
                    last = analysis.topics.find(message.topic);
                }
                lastTopic = message.topic;
            }
            _add(analysis, *last, message);
            ++analysis.messagesRead;
        } else if (auto* marker = std::get_if<MarkerEntry>(&*entry)) {
            analysis.markers.append(marker->marker);
        }
        // Entries of all kinds count here, so a long run without messages still yields and can be
        // cancelled.
        if (every.tick()) {
            // Progress follows the entry's position between the start and end of the records, not
            // its time or the number of messages.
            if (onProgress) onProgress(double(entryPosition(*entry) - start) / span);
            co_await yieldToLoop();
            // Asked after the yield, because other work in the event loop, such as a request for
            // another recording, is what changes the answer.
            if (isCancelled) {
                const bool cancelled = isCancelled();
                if (cancelled) co_return std::nullopt;
            }
        }
    }
    analysis.damage = cursor.damage();
    _markConnectionLoss(analysis);
    if (onProgress) onProgress(1.0);
    co_return analysis;
}

TopicAnalysis RecordingAnalyzer::_newTopic(const RecordingSummary& summary, const QString& topic, bool keepOffsets) {
    TopicAnalysis data;
    data.minGap = kMinGapFloorMicros;
    const TopicSummary* topicSummary = summary.perTopic.find(topic);
    if (topicSummary) {
        // Shorter silences are never recorded, so no later threshold can bring them back. A median
        // of 200 ms gives 400 ms, raised to the 1 s floor; a median of 3 s gives 6 s.
        if (const auto median = topicSummary->medianInterval()) data.minGap = std::max<qint64>(2 * median->count(), kMinGapFloorMicros);
    }
    if (keepOffsets) {
        data.offsets.emplace();
        // The footer's counts are only a hint: never more than the whole
        // recording's count, which the caller held to the offsets limit.
        if (topicSummary) data.offsets->reserve(std::size_t(std::clamp<qint64>(topicSummary->count, 0, summary.messages)));
    }
    // Marks that no message has come yet; 0 would not do, as it is a valid offset.
    data.lastOffset = -1;
    return data;
}

void RecordingAnalyzer::_add(RecordingAnalysis& analysis, TopicAnalysis& topic, const RecordedMessage& message) {
    const qint64 t = message.offsetMicros;
    ++topic.count;
    const double scaled = std::floor(double(t) * TopicAnalysis::kBuckets / double(analysis.durationMicros));
    // A message exactly at the duration scales to kBuckets and is put in the last bucket. Clamping
    // before the cast also keeps values outside int's range from reaching it.
    const int bucket = int(std::clamp(scaled, 0.0, double(TopicAnalysis::kBuckets - 1)));
    ++topic.buckets[std::size_t(bucket)];
    if (topic.offsets) topic.offsets->push_back(double(t));
    // With a `minGap` of 1 s, messages at 2 s and 3.5 s give a gap that starts at 2 s and lasts
    // 1.5 s. Silence before the first message is not a gap. Once the list is full the earliest
    // gaps stay and later ones are dropped.
    if (topic.lastOffset >= 0 && t - topic.lastOffset >= topic.minGap && topic.gaps.size() < TopicAnalysis::kMaxGaps) {
        topic.gaps.append(RecordingGap{message.topic, topic.lastOffset, t - topic.lastOffset, false});
    }
    // Moved on only after the gap test, which needs the previous offset.
    topic.lastOffset = t;
    _checkRepeat(topic, message);
    _sampleJson(topic, message);
}

// Counts a message as a repeat when an equal fingerprint lies at most 100,000 µs back. It adds one
// at most per message, however many earlier ones match: three equal payloads within the window
// count as two repeats. Only hashes are kept, not the payloads.
void RecordingAnalyzer::_checkRepeat(TopicAnalysis& topic, const RecordedMessage& message) {
    const qint64 t = message.offsetMicros;
    while (!topic.recent.empty() && t - topic.recent.front().first > kRepeatWindowMicros) topic.recent.pop_front();
    // The length is hashed too, so payloads with the same stored bytes but different recorded
    // lengths are told apart.
    const std::size_t fingerprint = qHashMulti(0, message.payloadLength, message.payload);
    for (const auto& [offset, earlier] : topic.recent) {
        if (earlier == fingerprint) {
            ++topic.within100ms;
            break;
        }
    }
    topic.recent.emplace_back(t, fingerprint);
    // Bounds the window during bursts; the oldest fingerprint goes first.
    if (topic.recent.size() > TopicAnalysis::kMaxRecent) topic.recent.pop_front();
}

void RecordingAnalyzer::_sampleJson(TopicAnalysis& topic, const RecordedMessage& message) {
    // Relies on `_add` having counted this message already. After the first 20 samples only
    // messages 1,000, 2,000 and so on are tried.
    const bool candidate = topic.jsonSamples < kFirstJsonSamples || topic.count % kJsonSampleEvery == 0;
    if (!candidate) return;
    const QByteArray& payload = message.payload;
    if (message.truncated || payload.isEmpty() || payload.size() > kMaxJsonSampleBytes) return;
    if (payload[0] != '{' && payload[0] != '[') return;
    // Counted before parsing, so a payload that only looks like JSON uses up a sample. Plain text
    // does not, and so costs just the cheap tests above.
    ++topic.jsonSamples;
    const std::string_view text(payload.constData(), std::size_t(payload.size()));
    // Not UTF-8 or not JSON: the sample is dropped.
    if (!Utf8Text::isValid(text)) return;
    const std::optional<ordered_json> document = JsonTextParser::parse(text);
    if (!document) return;
    if (topic.numericPaths.size() >= TopicAnalysis::kMaxNumericPaths) return;
    const std::size_t missing = TopicAnalysis::kMaxNumericPaths - topic.numericPaths.size();
    for (JsonPath& path : JsonPath::numericPaths(*document, missing)) {
        if (std::find(topic.numericPaths.begin(), topic.numericPaths.end(), path) == topic.numericPaths.end()) {
            topic.numericPaths.push_back(std::move(path));
        }
    }
}

void RecordingAnalyzer::_markConnectionLoss(RecordingAnalysis& analysis) {
    std::vector<qint64> losses;
    for (const RecordingMarker& marker : analysis.markers) {
        if (marker.kind == QLatin1String("connectionLost")) losses.push_back(marker.offsetMicros);
    }
    if (losses.empty()) return;
    // The search below needs ascending order.
    std::sort(losses.begin(), losses.end());
    for (qsizetype i = 0; i < analysis.topics.size(); ++i) {
        for (RecordingGap& gap : analysis.topics.valueAt(i).gaps) {
            // Finds the first loss at or after the gap's start; if that one lies past the end, so
            // do all later ones. For a gap from 10 s to 14 s, losses at 3 s and 12 s mark it,
            // while losses at 3 s and 15 s do not.
            const auto first = std::lower_bound(losses.begin(), losses.end(), gap.startMicros);
            gap.connectionLoss = first != losses.end() && *first <= gap.startMicros + gap.lengthMicros;
        }
    }
}
