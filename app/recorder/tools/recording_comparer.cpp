/*
 * Compares two recordings by reading A into per-topic data, streaming B against it and folding
 * both into one verdict per topic. B's messages are matched with A's stored payloads by their
 * position within the topic, so A has to be finished first. A shared state carries the options,
 * the ignore set, both topic maps and the first payload difference found for a topic. A pair of
 * payloads goes from byte equality through plain numbers to a recursive JSON walk. Surplus
 * messages of B are noticed while streaming, those of A only in the final pass.
 */
#include "app/recorder/tools/recording_comparer.h"

#include "app/common/utils/json_path.h"
#include "app/common/utils/json_text_parser.h"
#include "app/common/utils/utf8_text.h"
#include "app/common/utils/yield_to_loop.h"
#include "app/recorder/format/recording_reader.h"
#include "app/model/recording/playback_options.h"
#include "app/recorder/storage/recording_library.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

// The options pointer refers to the parameter held by compare, which awaits both reads before it
// ends, so it stays valid for them.
struct RecordingComparer::State {
    const CompareOptions* options = nullptr;
    PlaybackOptions remapRule;
    IgnoreSet ignore;
    QHash<QString, TopicData> a;
    QHash<QString, TopicData> b;
    QHash<QString, PayloadDifference> differences;
};

// The first message of a topic has no predecessor and gives no interval, so n messages yield n -
// 1: offsets 0, 100 and 250 give 100 and 150.
void RecordingComparer::TopicData::_count(qint64 offset) {
    if (lastOffset >= 0) intervals.push_back(offset - lastOffset);
    lastOffset = offset;
    ++count;
}

namespace {

// A whole decimal integer, optionally signed, and nothing else.
std::optional<qint64> integerOf(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
    }
    bool ok = false;
    // The conversion fails beyond 64 bits, so 9223372036854775808 gives none here and _differs
    // falls back to comparing it as a double.
    const qint64 value = QByteArray(text.data(), qsizetype(text.size())).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Parses in the C locale whatever the system setting: 1.5 is a number, 1,5 is not.
std::optional<double> realOf(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool ok = false;
    const double value = QByteArray(text.data(), qsizetype(text.size())).toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// Both values must be numbers, and the bound is inclusive. Integers are subtracted in 128 bits,
// which cannot overflow even between the smallest signed and the largest unsigned value, and which
// keeps neighbours above 2^53 apart that would be equal as doubles.
bool withinTolerance(const ordered_json& a, const ordered_json& b, double t) {
    if (a.is_number_integer() && b.is_number_integer()) {
        const __int128 x = a.is_number_unsigned() ? __int128(a.get<std::uint64_t>()) : __int128(a.get<std::int64_t>());
        const __int128 y = b.is_number_unsigned() ? __int128(b.get<std::uint64_t>()) : __int128(b.get<std::int64_t>());
        const __int128 d = x > y ? x - y : y - x;
        return double(d) <= t;
    }
    return std::fabs(a.get<double>() - b.get<double>()) <= t;
}

QString pathText(const JsonPath& path) { return path.toString(); }

}  // namespace

QString RecordingComparer::_payloadText(const QByteArray& payload) {
    if (Utf8Text::isValid(QByteArrayView(payload))) return QString::fromUtf8(payload);
    return QString::fromLatin1(payload.toBase64());
}

// Storing the parsed path's own text instead of the caller's spelling lets _jsonDiff find it,
// since the lookup there uses text made the same way.
RecordingComparer::IgnoreSet RecordingComparer::_ignoreSetOf(const QStringList& paths) {
    IgnoreSet set;
    for (const QString& p : paths) {
        // Callers accept only texts that parse; anything else names no path.
        if (const std::optional<JsonPath> parsed = JsonPath::tryParse(p)) set.insert(parsed->toString());
    }
    return set;
}

// Takes the intervals by value because nth_element reorders them; a full sort isn't needed. For
// 10, 20, 30, 40 the index is 4 / 2 = 2, which gives 30.
std::optional<qint64> RecordingComparer::_median(std::vector<qint64> intervals) {
    if (intervals.empty()) return std::nullopt;
    const auto middle = intervals.begin() + std::ptrdiff_t(intervals.size() / 2);
    std::nth_element(intervals.begin(), middle, intervals.end());
    return *middle;
}

// Tries the cheapest reading first. Payloads with different bytes can still count as the same, for
// example "5" and "5.0", or two JSON texts that differ only in spacing or key order.
std::optional<QString> RecordingComparer::_differs(const QByteArray& a, const QByteArray& b, double t, const IgnoreSet& ignore) {
    if (a == b) return std::nullopt;
    const std::string_view ta = Utf8Text::view(QByteArrayView(a));
    const std::string_view tb = Utf8Text::view(QByteArrayView(b));
    // The bytes already differ here, so a side that isn't text leaves nothing finer to compare.
    if (!Utf8Text::isValid(ta) || !Utf8Text::isValid(tb)) return QString();
    const std::string_view na = Utf8Text::trimmed(ta);
    const std::string_view nb = Utf8Text::trimmed(tb);
    const std::optional<qint64> ia = integerOf(na);
    const std::optional<qint64> ib = integerOf(nb);
    // An integer is widened as well, so that it can be compared with a real on the other side.
    const std::optional<double> ra = ia ? std::optional<double>(double(*ia)) : realOf(na);
    const std::optional<double> rb = ib ? std::optional<double>(double(*ib)) : realOf(nb);
    if (ra && rb) {
        bool same;
        // Two integers are subtracted exactly; going through doubles would lose small differences
        // between large values.
        if (ia && ib) {
            const __int128 d = __int128(*ia) - __int128(*ib);
            same = double(d < 0 ? -d : d) <= t;
        } else {
            same = std::fabs(*ra - *rb) <= t;
        }
        if (same) return std::nullopt;
        return QString();
    }
    // Reached when at least one side is not a plain number. If either text fails to parse, the
    // payloads differ as a whole.
    const std::optional<ordered_json> ja = JsonTextParser::parse(ta);
    if (!ja) return QString();
    const std::optional<ordered_json> jb = JsonTextParser::parse(tb);
    if (!jb) return QString();
    return _jsonDiff(*ja, *jb, JsonPath(), t, ignore);
}

// Walks both values depth first and stops at the first disagreement. The number tolerance applies
// at any depth, not just at the top.
std::optional<QString> RecordingComparer::_jsonDiff(const ordered_json& a, const ordered_json& b, const JsonPath& path, double t,
                                                    const IgnoreSet& ignore) {
    // An ignored path drops its whole subtree. Testing for an empty set first avoids building path
    // text for each value.
    if (!ignore.isEmpty() && ignore.contains(pathText(path))) return std::nullopt;
    if (a.is_number() && b.is_number()) {
        if (withinTolerance(a, b, t)) return std::nullopt;
        return pathText(path);
    }
    if (a.is_object() && b.is_object()) {
        auto visit = [&](const std::string& name) -> std::optional<QString> {
            const JsonPath child = path.child(name);
            // This has to come before the presence test, or an ignored member found on one side
            // only would be reported as missing.
            if (!ignore.isEmpty() && ignore.contains(pathText(child))) return std::nullopt;
            const auto inA = a.find(name);
            const auto inB = b.find(name);
            if (inA == a.end() || inB == b.end()) return pathText(child);
            return _jsonDiff(*inA, *inB, child, t, ignore);
        };
        // Members of A come first in A's order, then those only B has. For {"a":1,"b":2} against
        // {"b":3,"c":4} the result is the path of a.
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (std::optional<QString> found = visit(it.key())) return found;
        }
        for (auto it = b.begin(); it != b.end(); ++it) {
            if (a.contains(it.key())) continue;
            if (std::optional<QString> found = visit(it.key())) return found;
        }
        return std::nullopt;
    }
    if (a.is_array() && b.is_array()) {
        const std::size_t longer = std::max(a.size(), b.size());
        for (std::size_t i = 0; i < longer; ++i) {
            // A length difference shows up only after the shared elements agree: [1,2] against
            // [1,2,3] reports index 2, while [1,2] against [9,2,3] reports index 0.
            if (i >= a.size() || i >= b.size()) return pathText(path.child(i));
            if (std::optional<QString> found = _jsonDiff(a[i], b[i], path.child(i), t, ignore)) return found;
        }
        return std::nullopt;
    }
    // What remains is strings, booleans, nulls and values of unlike types; the string "1" and the
    // number 1 differ.
    if (a.type() == b.type() && a == b) return std::nullopt;
    return pathText(path);
}

// Runs the same pass for either side: A's messages are stored, B's are checked at once against
// what A left in the state.
QCoro::Task<> RecordingComparer::_read(RecordingInfo info, bool isB, qint64 from, qint64 to, State& state) {
    QCoro::Task<std::unique_ptr<RecordingReader>> opening = _library->open(info);
    std::unique_ptr<RecordingReader> reader = co_await std::move(opening);
    // The failure is held until the reader is closed, because C++ does not allow co_await inside a
    // catch handler.
    std::exception_ptr failure;
    try {
        const qint64 first = reader->recordsStart();
        QCoro::Task<qint64> measuring = reader->recordsEnd();
        const qint64 end = co_await std::move(measuring);
        // Each recording takes half of the progress range, and the floor of 1 avoids dividing by
        // zero when there are no records. With records from 100 to 500, position 300 gives 0.25
        // for A and 0.75 for B.
        const double scale = 0.5 / double(std::max<qint64>(end - first, 1));
        const double base = isB ? 0.5 : 0.0;
        // The seek only shortens the way to the range; messages before it are still skipped one by
        // one below.
        const std::optional<SeekEntry> seek = reader->seekEntryFor(from);
        RecordingCursor cursor = seek ? reader->cursor(seek->position) : reader->cursor();
        const CompareOptions& options = *state.options;
        const bool remapping = !options.remaps.isEmpty();
        YieldCounter every;
        for (;;) {
            QCoro::Task<std::optional<RecordingEntry>> reading = cursor.next();
            std::optional<RecordingEntry> entry = co_await std::move(reading);
            if (!entry) break;
            if (every.tick()) {
                if (_progress) _progress(base + double(entryPosition(*entry) - first) * scale);
                co_await yieldToLoop();
            }
            const MessageEntry* m = std::get_if<MessageEntry>(&*entry);
            if (!m) continue;
            const RecordedMessage& message = m->message;
            // Stopping at the first message past the range relies on messages being stored in
            // offset order.
            if (message.offsetMicros > to) break;
            if (message.offsetMicros < from) continue;
            if (!isB) {
                TopicData& data = state.a[message.topic];
                data._count(message.offsetMicros);
                if (options.payloads) {
                    data.payloads.append(message.payload);
                    data.offsets.push_back(message.offsetMicros);
                }
                continue;
            }
            // Remaps apply to B alone, and before the lookup, so several topics of B can end up
            // counted as one.
            const QString topic = remapping ? state.remapRule.remap(message.topic) : message.topic;
            TopicData& data = state.b[topic];
            // Taken before counting, so it is this message's zero-based position within the topic.
            const qint64 i = data.count;
            data._count(message.offsetMicros);
            if (!options.payloads) continue;
            const auto inA = state.a.constFind(topic);
            // A topic unknown to A is settled later as present only in B. After the first
            // difference a topic needs no more payload work, but its counts and intervals go on.
            if (inA == state.a.cend() || state.differences.contains(topic)) continue;
            // B has more messages than A. If A holds 3, B's fourth arrives with index 3 and has no
            // partner.
            if (i >= qint64(inA->payloads.size())) {
                state.differences.insert(topic, PayloadDifference{i, -1, message.offsetMicros, std::nullopt,
                                                                  _payloadText(message.payload), std::nullopt});
                continue;
            }
            const QByteArray& payloadA = inA->payloads[qsizetype(i)];
            if (payloadA == message.payload) continue;
            const std::optional<QString> differs = _differs(payloadA, message.payload, options.numberTolerance, state.ignore);
            if (!differs) continue;
            state.differences.insert(
                topic, PayloadDifference{i, inA->offsets[std::size_t(i)], message.offsetMicros, _payloadText(payloadA),
                                         _payloadText(message.payload), differs->isEmpty() ? std::nullopt : differs});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // An error while closing is dropped so that it can't replace the failure from reading.
    try {
        QCoro::Task<> closing = reader->close();
        co_await std::move(closing);
    } catch (...) {
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<CompareResult> RecordingComparer::compare(RecordingInfo a, RecordingInfo b, CompareOptions options) {
    State state;
    state.options = &options;
    state.remapRule.remaps = options.remaps;
    state.ignore = _ignoreSetOf(options.ignorePaths);

    // The range options narrow A only; B is read over its full duration.
    QCoro::Task<> readingA =
        _read(a, false, options.rangeAFromMicros.value_or(0), options.rangeAToMicros.value_or(a.footer.durationMicros), state);
    co_await std::move(readingA);
    QCoro::Task<> readingB = _read(b, true, 0, b.footer.durationMicros, state);
    co_await std::move(readingB);

    // A's topics plus those only B has, so that no topic is listed twice.
    QStringList topics = state.a.keys();
    for (auto it = state.b.cbegin(); it != state.b.cend(); ++it) {
        if (!state.a.contains(it.key())) topics.append(it.key());
    }
    std::sort(topics.begin(), topics.end());

    CompareResult result;
    result.recordingA = a.footer.name;
    result.recordingB = b.footer.name;
    result.options = options;
    for (const QString& topic : topics) {
        TopicComparison t;
        t.topic = topic;
        const auto inA = state.a.constFind(topic);
        const auto inB = state.b.constFind(topic);
        const bool hasA = inA != state.a.cend();
        const bool hasB = inB != state.b.cend();
        t.countA = hasA ? inA->count : 0;
        t.countB = hasB ? inB->count : 0;
        t.medianIntervalAMicros = hasA ? _median(inA->intervals) : std::nullopt;
        t.medianIntervalBMicros = hasB ? _median(inB->intervals) : std::nullopt;
        if (!hasA) {
            t.status = TopicCompareStatus::onlyInB;
        } else if (!hasB) {
            t.status = TopicCompareStatus::onlyInA;
        } else {
            if (options.counts && t.countA != t.countB) {
                const double diff = double(std::llabs(t.countA - t.countB));
                // The difference is a percentage of A's count and must exceed the tolerance. 200
                // against 190 is 5 percent and passes a tolerance of 5; with the sides swapped it
                // is about 5.26 and fails.
                t.countDiffers = diff * 100.0 / double(std::max<qint64>(std::llabs(t.countA), 1)) > options.countTolerance;
            }
            // A topic with a single message on one side has no median, so its timing is not
            // judged.
            if (options.timing && t.medianIntervalAMicros && t.medianIntervalBMicros &&
                *t.medianIntervalAMicros != *t.medianIntervalBMicros) {
                const double diff = double(std::llabs(*t.medianIntervalAMicros - *t.medianIntervalBMicros));
                t.timingDiffers =
                    diff * 100.0 / double(std::max<qint64>(std::llabs(*t.medianIntervalAMicros), 1)) > options.timingTolerance;
            }
            if (const auto found = state.differences.constFind(topic); found != state.differences.cend()) {
                t.firstDifference = *found;
            } else if (options.payloads && t.countA > t.countB) {
                const qsizetype i = qsizetype(t.countB);
                t.firstDifference = PayloadDifference{t.countB, inA->offsets[std::size_t(i)], -1, _payloadText(inA->payloads[i]),
                                                      std::nullopt, std::nullopt};
            }
            t.payloadsDiffer = t.firstDifference.has_value();
            t.status = t.countDiffers || t.timingDiffers || t.payloadsDiffer ? TopicCompareStatus::different
                                                                             : TopicCompareStatus::equal;
        }
        result.topics.append(std::move(t));
    }
    if (_progress) _progress(1.0);
    co_return result;
}
