/*
 * Reduces a message stream to running figures per topic, then combines the figures of chosen
 * topics on request. Each accepted message is classified by its payload and folded into its
 * topic's state; apart from the last payload's text, payloads are not kept. States sit in a table
 * in order of first appearance, and a hash maps each topic to its position, which holds because
 * rows are never removed. Callers add messages in time order, mark a gap when the connection was
 * lost, finish to extend the time window, and then observe; observing changes nothing and can be
 * repeated.
 */
#include "app/documentation/engine/documentation_analyzer.h"

#include "app/common/utils/double_text.h"
#include "app/common/utils/payload_utils.h"
#include "app/common/utils/utf8_text.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

// The second argument must already be in lower case, since only the first is folded; bytes outside
// A to Z are compared as they are.
bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

void addCount(std::vector<std::pair<qint64, qint64>>& counts, qint64 key, qint64 n) {
    for (auto& [k, v] : counts) {
        if (k == key) {
            v += n;
            return;
        }
    }
    counts.emplace_back(key, n);
}

void addCount(InsertionOrderedMap<qint64>& counts, const QString& key, qint64 n) {
    if (qint64* v = counts.find(key)) {
        *v += n;
    } else {
        counts.insert(key, n);
    }
}

qint64 roundedMs(qint64 micros) { return qint64(std::llround(double(micros) / 1000.0)); }

}  // namespace

// ------------------------------------------------------------ ClassifiedPayload

ClassifiedPayload ClassifiedPayload::of(const QByteArray& payload) {
    ClassifiedPayload c;
    if (payload.isEmpty()) {
        c.format = PayloadFormat::empty;
        c.text = QString();
        return c;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(payload.constData());
    const qsizetype n = payload.size();
    // Must come before the UTF-8 test: neither 0x89 nor 0xFF can begin valid UTF-8, so these
    // payloads would otherwise end as binary. The length checks keep the reads inside short
    // payloads.
    if ((n >= 4 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47) ||
        (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)) {
        c.format = PayloadFormat::image;
        return c;
    }
    const std::string_view bytes = Utf8Text::view(payload);
    if (!Utf8Text::isValid(bytes)) {
        c.format = PayloadFormat::binary;
        return c;
    }
    c.text = QString::fromUtf8(payload);
    const std::string_view trimmed = Utf8Text::trimmed(bytes);
    if (equalsIgnoringAsciiCase(trimmed, "true") || equalsIgnoringAsciiCase(trimmed, "false")) {
        c.format = PayloadFormat::boolean;
        return c;
    }
    // An infinite or NaN result is not taken as a number and falls through to the later tests.
    if (const auto number = DoubleText::parse(trimmed); number && std::isfinite(*number)) {
        c.format = PayloadFormat::number;
        c.number = *number;
        return c;
    }
    // Only objects and arrays are tried, so a quoted JSON string stays a plain string. The limit
    // applies to the untrimmed size, and the last argument makes a failed parse return a discarded
    // value instead of throwing. Text that is too long or malformed goes on to the tests below.
    if (!trimmed.empty() && (trimmed.front() == '{' || trimmed.front() == '[') && n <= kMaxJsonBytes) {
        ordered_json value = ordered_json::parse(trimmed.begin(), trimmed.end(), nullptr, false);
        if (!value.is_discarded()) {
            c.format = PayloadFormat::json;
            c.json = std::move(value);
            return c;
        }
    }
    if (PayloadUtils::tryParseCoordinates(trimmed)) {
        c.format = PayloadFormat::gnss;
        return c;
    }
    c.format = PayloadFormat::string;
    return c;
}

// ------------------------------------------------------------ AnalyzedTopicState

void AnalyzedTopicState::addInterval(qint64 micros) {
    if (intervals.size() < DocumentationAnalyzer::kIntervals) {
        intervals.push_back(micros);
    } else {
        // The count of all intervals so far picks the oldest slot: with 32 stored, the 33rd goes
        // to 32 % 32 = 0 and the 34th to 1. After wrapping, the vector is no longer in time order.
        intervals[std::size_t(intervalCount % qint64(DocumentationAnalyzer::kIntervals))] = micros;
    }
    ++intervalCount;
}

// ------------------------------------------------------ DocumentationAnalyzer

DocumentationAnalyzer::DocumentationAnalyzer(bool inferSchemas_, DiscoverySource source_, std::optional<QString> sourceName_)
    : source(source_), sourceName(std::move(sourceName_)), inferSchemas(inferSchemas_) {}

DocumentationAnalyzer::~DocumentationAnalyzer() = default;

QString DocumentationAnalyzer::cutLastPayload(const QString& text) {
    if (text.size() <= kLastPayloadUnits) return text;
    qsizetype n = kLastPayloadUnits;
    if (QChar::isHighSurrogate(text[n - 1].unicode())) --n;  // keep the pair whole or leave it out
    return text.left(n);
}

void DocumentationAnalyzer::add(const RecordedMessage& message, const DateTime& time) {
    AnalyzedTopicState* state = nullptr;
    if (const auto it = _index.constFind(message.topic); it != _index.cend()) {
        state = _table[std::size_t(*it)].second.get();
    } else {
        // At the limit only new topics are refused; known ones keep counting. A dropped message
        // changes neither the message total nor the time window.
        if (qsizetype(_table.size()) >= kMaxTopics) {
            ++droppedMessages;
            return;
        }
        _index.insert(message.topic, qsizetype(_table.size()));
        // The state lives on the heap, so growth of the table moves only the pointer to it. The
        // index entry above takes the size before this append, which is the new row's position.
        _table.emplace_back(message.topic, std::make_unique<AnalyzedTopicState>());
        state = _table.back().second.get();
    }
    ++messages;
    if (!from) from = time;
    // Follows the latest call rather than the greatest time, which is why messages should arrive
    // in time order.
    to = time;

    AnalyzedTopicState& s = *state;
    ++s.messageCount;
    if (!s.firstSeen) s.firstSeen = time;
    s.lastSeen = time;
    addCount(s.qosCounts, qint64(message.qos), 1);
    const qint64 length = message.payloadLength;
    // The first message sets both bounds, as the initial 0 would otherwise win every minimum.
    s.sizeMin = s.messageCount == 1 ? length : std::min(s.sizeMin, length);
    s.sizeMax = s.messageCount == 1 ? length : std::max(s.sizeMax, length);
    s.sizeTotal += length;
    if (message.snapshot) {
        ++s.retainedSnapshot;
    } else {
        ++s.liveCount;
        if (message.retain) ++s.retainedLive;
        // The first live message, or the first after a gap, has no predecessor and adds no
        // interval. Live offsets 0, 1,000,000 and 1,500,000 give 1,000,000 and 500,000; an offset
        // that runs backwards gives 0. Snapshot messages leave the offset alone.
        if (s.lastOffset) s.addInterval(std::max<qint64>(0, message.offsetMicros - *s.lastOffset));
        s.lastOffset = message.offsetMicros;
    }
    const std::size_t hash = qHashBits(message.payload.constData(), std::size_t(message.payload.size()));
    // Notes two equal payloads in a row by comparing hashes, so the previous payload need not be
    // kept. Once set, the flag stays set.
    if (s.lastHash && *s.lastHash == hash) s.repeats = true;
    s.lastHash = hash;

    ClassifiedPayload c = ClassifiedPayload::of(message.payload);
    addCount(s.formats, kPayloadFormatNames.name(c.format), 1);
    if (c.number) {
        if (!s.numericMin || *c.number < *s.numericMin) s.numericMin = c.number;
        if (!s.numericMax || *c.number > *s.numericMax) s.numericMax = c.number;
        if (*c.number != 0 && *c.number != 1) s.zeroOrOne = false;
    }
    if (c.json && inferSchemas) {
        if (!s.inferrer) s.inferrer = std::make_unique<SchemaInferrer>();
        s.inferrer->add(*c.json);
    }
    if (message.properties) {
        // A name repeated within one message counts once, so the totals say how many messages
        // carried it.
        QSet<QString> names;
        for (const auto& p : message.properties->userProperties) {
            if (names.contains(p.name)) continue;
            names.insert(p.name);
            addCount(s.userPropertyKeys, p.name, 1);
        }
        if (message.properties->contentType && !message.properties->contentType->isEmpty()) {
            addCount(s.contentTypes, *message.properties->contentType, 1);
        }
    }
    // An image or binary payload clears the text instead of leaving an older one, so text and time
    // describe the same message.
    s.lastPayload = c.text ? std::optional<QString>(cutLastPayload(*c.text)) : std::nullopt;
    s.lastPayloadAt = time;
}

void DocumentationAnalyzer::markGap() {
    for (auto& [topic, state] : _table) state->lastOffset.reset();
}

void DocumentationAnalyzer::finish(const DateTime& time) {
    if (!from) from = time;
    // Moves the end forward only. Without any messages both ends become the same time and the
    // window is empty.
    if (!to || time.isAfter(*to)) to = time;
}

QStringList DocumentationAnalyzer::topics() const {
    QStringList out;
    out.reserve(qsizetype(_table.size()));
    for (const auto& [topic, state] : _table) out << topic;
    return out;
}

ObservedTopic DocumentationAnalyzer::observe(const QStringList& topics, const std::optional<DocPath>& templatePath) const {
    // Topics never seen are skipped. Each topic should be listed once, because a repeat would be
    // summed twice. The pointers lead into the table and hold for this call only.
    std::vector<std::pair<const QString*, const AnalyzedTopicState*>> known;
    for (const QString& t : topics) {
        if (const auto it = _index.constFind(t); it != _index.cend()) {
            known.emplace_back(&_table[std::size_t(*it)].first, _table[std::size_t(*it)].second.get());
        }
    }
    const DateTime windowFrom = from ? *from : DateTime::now();
    const DateTime windowTo = to ? *to : windowFrom;
    ObservedTopic o(source, sourceName, windowFrom, windowTo);
    if (known.empty()) return o;

    QStringList sorted;
    sorted.reserve(qsizetype(known.size()));
    for (const auto& [topic, state] : known) sorted << *topic;
    std::sort(sorted.begin(), sorted.end());
    o.instanceCount = sorted.size();
    o.instances = sorted.mid(0, kInstances);
    if (templatePath && templatePath->hasParameters()) {
        std::vector<std::pair<QString, QSet<QString>>> values;
        for (const QString& topic : sorted) {
            const auto match = templatePath->match(topic);
            if (!match) continue;
            for (const auto& parameter : *match) {
                const auto& name = parameter.first;
                const auto& value = parameter.second;
                auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
                if (it == values.end()) {
                    values.emplace_back(name, QSet<QString>());
                    it = values.end() - 1;
                }
                // Topics are visited in sorted order, so beyond the limit the values kept are
                // those of the topics that sort first.
                if (it->second.size() < kValuesPerParameter) it->second.insert(value);
            }
        }
        for (const auto& [name, set] : values) {
            QStringList list(set.begin(), set.end());
            std::sort(list.begin(), list.end());
            o.parameterValues.insert(name, list);
        }
    }

    std::vector<qint64> intervals;
    qint64 liveTotal = 0, byteTotal = 0;
    bool zeroOrOne = true, repeats = false, first = true;
    std::unique_ptr<SchemaInferrer> combined;
    const AnalyzedTopicState* latest = nullptr;
    const QString* latestTopic = nullptr;
    for (const auto& [topic, s] : known) {
        o.messages += s->messageCount;
        o.retainedSnapshot += s->retainedSnapshot;
        o.retainedLive += s->retainedLive;
        for (const auto& [level, n] : s->qosCounts) addCount(o.qosCounts, level, n);
        for (const auto& [name, n] : s->formats) addCount(o.formats, name, n);
        for (const auto& [name, n] : s->userPropertyKeys) addCount(o.userPropertyKeys, name, n);
        for (const auto& [name, n] : s->contentTypes) addCount(o.contentTypes, name, n);
        if (s->firstSeen && (!o.firstSeen || s->firstSeen->isBefore(*o.firstSeen))) o.firstSeen = s->firstSeen;
        if (s->lastSeen && (!o.lastSeen || s->lastSeen->isAfter(*o.lastSeen))) o.lastSeen = s->lastSeen;
        o.sizeMin = first ? s->sizeMin : std::min(o.sizeMin, s->sizeMin);
        o.sizeMax = first ? s->sizeMax : std::max(o.sizeMax, s->sizeMax);
        first = false;
        if (s->numericMin && (!o.numericMin || *s->numericMin < *o.numericMin)) o.numericMin = s->numericMin;
        if (s->numericMax && (!o.numericMax || *s->numericMax > *o.numericMax)) o.numericMax = s->numericMax;
        // Intervals were measured within a single topic, so pooling them never mixes the gap
        // between messages of different topics.
        intervals.insert(intervals.end(), s->intervals.begin(), s->intervals.end());
        liveTotal += s->liveCount;
        byteTotal += s->sizeTotal;
        zeroOrOne = zeroOrOne && s->zeroOrOne;
        repeats = repeats || s->repeats;
        if (s->inferrer) {
            if (!combined) combined = std::make_unique<SchemaInferrer>();
            combined->merge(*s->inferrer);
        }
        // On equal times the topic listed earlier keeps its place.
        if (s->lastPayloadAt && (!latest || s->lastPayloadAt->isAfter(*latest->lastPayloadAt))) {
            latest = s;
            latestTopic = topic;
        }
    }
    if (latest) {
        o.lastPayload = latest->lastPayload;
        o.lastTopic = *latestTopic;
        o.lastPayloadAt = latest->lastPayloadAt;
    }
    o.sizeAverage = o.messages == 0 ? 0.0 : double(byteTotal) / double(o.messages);
    if (combined) {
        o.schema = combined->build();
        o.fieldPresence = combined->presence();
    }
    // Numbers that were only ever 0 or 1 are reported as booleans once there are at least 10 of
    // them: ten such payloads become boolean 10, nine stay number 9, and any payload of another
    // format prevents the change.
    if (zeroOrOne && o.formats.size() == 1 && o.formats.entryAt(0).first == QStringLiteral("number") &&
        o.formats.entryAt(0).second >= 10) {
        const qint64 count = o.formats.entryAt(0).second;
        o.formats.clear();
        o.formats.insert(QStringLiteral("boolean"), count);
    }

    // Timing.
    ObservedInterval& interval = o.interval;
    const qint64 window = windowTo.microsecondsSince(windowFrom);
    // Live messages per second over all the topics together: 120 in 60,000,000 microseconds give
    // 2.0.
    interval.rate = window > 0 ? double(liveTotal) * 1000000.0 / double(window) : 0.0;
    if (intervals.empty()) return o;
    std::sort(intervals.begin(), intervals.end());
    const qint64 c = qint64(intervals.size()) - 1;
    // Takes the nearest rank in the sorted list: with 11 intervals the last index is 10, so p10,
    // median and p90 read indexes 1, 5 and 9.
    auto at = [&](double p) { return intervals[std::size_t(std::min(c, qint64(std::llround(p * double(c)))))]; };
    const qint64 median = at(0.5), p10 = at(0.1), p90 = at(0.9);
    if (liveTotal <= 2) {
        interval.kind = IntervalKind::unknown;
    } else {
        // Periodic needs at least five intervals and a narrow spread: a median of 1,000 ms with
        // p10 900 and p90 1,100 gives 0.2, while p90 1,400 gives 0.5 and is irregular. Testing the
        // median for zero first protects the division. Repeated payloads then separate event from
        // on-change.
        const bool irregular = intervals.size() < 5 || median <= 0 || double(p90 - p10) / double(median) >= 0.4;
        interval.kind = irregular ? (repeats ? IntervalKind::event : IntervalKind::onChange) : IntervalKind::periodic;
    }
    interval.medianMs = roundedMs(median);
    interval.p10Ms = roundedMs(p10);
    interval.p90Ms = roundedMs(p90);
    interval.minMs = roundedMs(intervals.front());
    interval.maxMs = roundedMs(intervals.back());
    return o;
}
