/*
 * Turns Sparkplug topics and payloads into the summaries, tables and chart values that are shown
 * for a message. matchTopic splits a topic into message type, key and fields, and interpret and
 * summarize work from that match. interpret reads the payload in full, keeps the outcome in the
 * payload's memo and lets SparkplugBuilder render it; summarize reuses such an outcome or else
 * skims the bytes. The builder takes missing names, types and units from the last birth of the
 * same node or device. STATE messages go their own way through hostState, and format errors become
 * an interpretation instead of leaving as exceptions.
 */
#include "app/protocol/sparkplug/sparkplug_profile.h"

#include "app/common/utils/date_time.h"
#include "app/common/utils/payload_decoding.h"
#include "app/protocol/sparkplug/sparkplug_checker.h"
#include "app/protocol/sparkplug/sparkplug_format_exception.h"
#include "app/protocol/sparkplug/sparkplug_reader.h"
#include "app/protocol/sparkplug/spb_message_type.h"
#include "vlm_kit/src/service/errors.h"

#include <QSet>
#include <cmath>
#include <algorithm>
#include <charconv>
#include <limits>

namespace {

const QString kNamespace = QStringLiteral("spBv1.0");
const QString kState = QStringLiteral("STATE");

// The outcome of reading one payload, kept in the payload's memo: the
// payload, or null and the reader's message when the bytes are not readable.
struct SparkplugParse {
    // Stays changeable even through a const outcome: SparkplugBuilder retypes metrics in place, so
    // a payload kept in a memo carries those changes into later calls.
    std::shared_ptr<SpbPayload> payload;
    QString error;
    // Readable, but more than the profile reads: the metrics it holds.
    std::optional<std::size_t> tooLargeMetrics;
};

// Applied separately to a compressed payload and to the one inside it, so each of the two readings
// starts with the full allowance.
const SparkplugReader::Budget kShownBudget{SparkplugProfile::kMaxShownDecodedBytes, SparkplugProfile::kMaxShownMetrics};

// Both signs are needed: a payload with the marker UUID but no body has nothing to unpack and is
// treated as an ordinary one.
bool isCompressed(const SpbPayload& payload) {
    return payload.uuid == SparkplugProfile::kCompressedUuid && payload.body.has_value();
}

// Text for display; it does not choose the way of unpacking. A missing algorithm metric, or one
// whose value is not text, gives "GZIP".
QString compressionLabel(const SpbMetric* algorithm) {
    if (algorithm) {
        if (const QString* text = algorithm->value.as<QString>()) return *text;
    }
    return QStringLiteral("GZIP");
}

// The bytes of the payload inside a compressed one. Whatever the label says:
// gzip and zlib are told apart by their bytes, and the output stops at the
// payload tools' cap.
QByteArray inflateBody(const QByteArray& body) {
    try {
        return PayloadDecoding::gunzip(body);
    } catch (const FormatException& e) {
        // The prefix tells damage in the compressed body from damage in the payload around it,
        // since the message ends up in the shown error.
        throw FormatException(QStringLiteral("Sparkplug payload's compressed body: ") + e.message());
    }
}

// Reads the bytes, unpacking a compressed payload. Format errors pass.
SpbPayload read(const QByteArray& bytes) {
    // Unpacks one level. The inner payload replaces the outer one as a whole, and of the outer one
    // just the compression label is carried over. An inner payload that is marked as compressed
    // itself is returned as it is, with its body still packed.
    SpbPayload payload = SparkplugReader::read(bytes, kShownBudget);
    if (!isCompressed(payload)) return payload;
    const QString label = compressionLabel(payload.metric(QStringLiteral("algorithm")));
    SpbPayload unpacked = SparkplugReader::read(inflateBody(*payload.body), kShownBudget);
    unpacked.compression = label;
    return unpacked;
}

// Kept as UTF-8 bytes because the skim hands its predicate the raw name bytes; the comparison then
// needs no QString for each metric passed over.
const QByteArray kBdSeqName = QByteArrayLiteral("bdSeq");
const QByteArray kAlgorithmName = QByteArrayLiteral("algorithm");

// The first metric named `name` among the first metrics of a skim, else
// among those it picked.
const SpbMetric* skimmedMetric(const SparkplugReader::Skim& skim, const QString& name) {
    // The result points into `skim` and is valid no longer than it, which is why buildSummary
    // stores a copy of the metric.
    if (const SpbMetric* first = skim.head.metric(name)) return first;
    for (const SpbMetric& m : skim.wanted) {
        if (m.name == name) return &m;
    }
    return nullptr;
}

// Skims the bytes as `read` reads them, unpacking a compressed payload, and
// so fails as `read` fails: what a summary needs, in little memory.
SparkplugReader::Skim skim(const QByteArray& bytes, std::size_t firstMetrics,
                           const SparkplugReader::MetricWanted& wants) {
    SparkplugReader::Skim outer = SparkplugReader::skim(bytes, firstMetrics, wants, kShownBudget);
    if (!isCompressed(outer.head)) return outer;
    const SpbMetric* algorithm = outer.head.metric(QStringLiteral("algorithm"));
    // Declared outside the branch because `algorithm` may point into it until the label has been
    // made.
    SparkplugReader::Skim named;
    // The caller's predicate knows nothing of the algorithm metric, so one that lies behind the
    // first metrics needs a second pass. With firstMetrics = 3 and the algorithm as the fifth
    // metric, the head holds three of five and the pass runs; when the head already holds them
    // all, there is nothing more to find.
    if (!algorithm && outer.metricCount > outer.head.metrics.size()) {
        named = SparkplugReader::skim(
            bytes, 0, [](QByteArrayView name, std::optional<qint64>) { return name == kAlgorithmName; }, kShownBudget);
        if (!named.wanted.empty()) algorithm = &named.wanted.front();
    }
    const QString label = compressionLabel(algorithm);
    SparkplugReader::Skim inner =
        SparkplugReader::skim(inflateBody(*outer.head.body), firstMetrics, wants, kShownBudget);
    inner.head.compression = label;
    return inner;
}

// Definitions of metrics looked up in a birth that nobody read in full yet,
// kept in the birth's memo: by alias and by name, the last such metric of the
// birth or none when it has none. A birth that is not readable has none.
struct SparkplugDefinitions {
    // Once set, definitionsOf returns at once, so a damaged birth is not skimmed again for each
    // summary that refers to it.
    bool unreadable = false;
    // Three states for a key: absent means not looked up yet, an empty optional means looked up
    // and not in the birth, a value is the definition. The same holds for byName.
    QHash<qint64, std::optional<SpbMetric>> byAlias;
    QHash<QString, std::optional<SpbMetric>> byName;
};

// Turns each FormatException into an outcome with a null payload and a message. tooLargeMetrics is
// set just for payloads beyond the budget, and callers use it to tell "too large" from "not
// readable".
SparkplugParse parse(const QByteArray& bytes) {
    try {
        return SparkplugParse{std::make_shared<SpbPayload>(read(bytes)), QString(), std::nullopt};
    } catch (const SparkplugTooLargeException& e) {
        // SparkplugTooLargeException derives from FormatException and must be caught first. In the
        // other order the metric count would be lost and the payload would be reported as not
        // readable.
        return SparkplugParse{nullptr, e.message(), e.metrics()};
    } catch (const FormatException& e) {
        return SparkplugParse{nullptr, e.message(), std::nullopt};
    }
}

// The outcome for the data, kept in its memo when it has one.
std::shared_ptr<const SparkplugParse> outcomeOf(const QByteArray& bytes, const ProtocolData& data) {
    // Failures are kept like successes, so damaged bytes are read once per memo. Data without a
    // memo is parsed again on each call.
    const std::shared_ptr<PayloadMemo>& memo = data.memo();
    if (!memo) return std::make_shared<SparkplugParse>(parse(bytes));
    if (auto kept = memo->find<SparkplugParse>()) return kept;
    auto outcome = std::make_shared<SparkplugParse>(parse(bytes));
    memo->keep(outcome);
    return outcome;
}

QString decimal(qint64 value) { return QString::number(value); }

// What a birth defines for the given names and aliases, when the birth was
// not read in full: one skim of the birth finds those not looked up before.
std::shared_ptr<const SparkplugDefinitions> definitionsOf(const QByteArray& bytes, const ProtocolData& birth,
                                                          const QList<QString>& names, const QList<qint64>& aliases) {
    // Shared with the memo, so what this call finds is there for the next one. Without a memo the
    // definitions live as long as the returned pointer.
    std::shared_ptr<SparkplugDefinitions> kept;
    if (const auto& memo = birth.memo()) {
        kept = memo->find<SparkplugDefinitions>();
        if (!kept) {
            kept = std::make_shared<SparkplugDefinitions>();
            memo->keep(kept);
        }
    } else {
        kept = std::make_shared<SparkplugDefinitions>();
    }
    if (kept->unreadable) return kept;
    QSet<QByteArray> newNames;
    QSet<qint64> newAliases;
    for (const QString& name : names) {
        if (!kept->byName.contains(name)) newNames.insert(name.toUtf8());
    }
    for (qint64 alias : aliases) {
        if (!kept->byAlias.contains(alias)) newAliases.insert(alias);
    }
    // Everything asked for is known already, found or not, and the birth need not be skimmed.
    if (newNames.isEmpty() && newAliases.isEmpty()) return kept;
    try {
        // With zero first metrics the predicate alone decides what is built. A metric matches by
        // its alias or by its name; the test for an empty name keeps metrics without a name from
        // matching. fromRawData wraps the name bytes without copying them, which is enough for a
        // lookup during the call.
        const auto found = skim(bytes, 0, [&](QByteArrayView name, std::optional<qint64> alias) {
            return (alias && newAliases.contains(*alias)) ||
                   (!name.isEmpty() && newNames.contains(QByteArray::fromRawData(name.data(), name.size())));
        });
        // First enters all the new keys as "not in the birth"; the metrics found then overwrite
        // their entries. What stays empty is not searched for again. This comes after the skim, so
        // a skim that throws leaves no such entries behind.
        for (const QByteArray& name : newNames) kept->byName.insert(QString::fromUtf8(name), std::nullopt);
        for (qint64 alias : newAliases) kept->byAlias.insert(alias, std::nullopt);
        // A later metric takes an earlier one's place, as in a birth read in full.
        auto take = [&](const SpbMetric& m) {
            // Stores a metric only under keys that this skim searched for. Suppose a birth defines
            // "temp" with alias 5 and later "temp" with alias 6, and just alias 5 was asked for:
            // the skim picks the first one, and entering it under "temp" too would hide the later
            // definition, which is the one that counts.
            if (m.alias && newAliases.contains(*m.alias)) kept->byAlias.insert(*m.alias, m);
            if (m.name && newNames.contains(m.name->toUtf8())) kept->byName.insert(*m.name, m);
        };
        for (const SpbMetric& m : found.head.metrics) take(m);
        for (const SpbMetric& m : found.wanted) take(m);
    } catch (const FormatException&) {
        kept->unreadable = true;
    }
    return kept;
}

// A payload that was readable as far as it was read, but holds more than the
// profile reads: its size and metric count, no content. A summary needs only
// its line.
std::shared_ptr<Interpretation> tooLarge(const QByteArray& bytes, std::size_t metrics, const QString& message,
                                         bool summaryOnly = false) {
    auto interpretation = std::make_shared<Interpretation>();
    interpretation->version = QStringLiteral("B");
    const QString size = decimal(bytes.size()) + QStringLiteral(" bytes");
    interpretation->summary = QStringLiteral("Too large to show: %1 metrics, %2").arg(metrics).arg(size);
    interpretation->level = InterpretationLevel::warning;
    // The full form and the short form share version, summary and level, so a message reads the
    // same in a list and when opened.
    if (summaryOnly) return interpretation;
    KeyValueSection section;
    section.id = QStringLiteral("payload");
    section.title = QStringLiteral("Payload");
    section.values.push_back({QStringLiteral("Too large to show"), message, InterpretationLevel::warning, std::nullopt});
    section.values.push_back({QStringLiteral("Metrics"), decimal(qint64(metrics)), InterpretationLevel::none, std::nullopt});
    section.values.push_back({QStringLiteral("Size"), size, InterpretationLevel::none, std::nullopt});
    // The limits come from the profile's own constants. Shifting right by 20 divides by 1048576
    // and gives whole MiB, so 3145728 bytes would read as 3 MiB.
    section.values.push_back({QStringLiteral("Shown at most"),
                              QStringLiteral("%1 metrics, %2 MiB decoded")
                                  .arg(SparkplugProfile::kMaxShownMetrics)
                                  .arg(SparkplugProfile::kMaxShownDecodedBytes >> 20),
                              InterpretationLevel::none, std::nullopt});
    interpretation->sections.emplace_back(std::move(section));
    return interpretation;
}

// Used for the summary as well as for the full view. It has no short form, since its one small
// section costs next to nothing.
std::shared_ptr<Interpretation> notSparkplug(const QByteArray& bytes, const QString& message) {
    auto interpretation = std::make_shared<Interpretation>();
    interpretation->version = QStringLiteral("B");
    interpretation->summary = QStringLiteral("Not a Sparkplug B payload: ") + message;
    interpretation->level = InterpretationLevel::error;
    KeyValueSection section;
    section.id = QStringLiteral("payload");
    section.title = QStringLiteral("Payload");
    section.values.push_back({QStringLiteral("Error"), message, InterpretationLevel::error, std::nullopt});
    section.values.push_back(
        {QStringLiteral("Size"), decimal(bytes.size()) + QStringLiteral(" bytes"), InterpretationLevel::none, std::nullopt});
    interpretation->sections.emplace_back(std::move(section));
    return interpretation;
}

// Accepts two forms of a host's state: a JSON object with a Boolean "online", or the bare text
// ONLINE or OFFLINE in exactly this case, with white space around it ignored. Anything else
// returns null, so the message gets no interpretation at all rather than an error.
std::shared_ptr<Interpretation> hostState(const ProtocolTopic& topic, const ProtocolData& data) {
    std::optional<bool> online;
    std::optional<qint64> timestamp;
    bool json = false;
    if (const ordered_json* value = std::get_if<ordered_json>(&data)) {
        if (!value->is_object()) return nullptr;
        const auto found = value->find("online");
        if (found == value->end() || !found->is_boolean()) return nullptr;
        online = found->get<bool>();
        json = true;
        const auto stamp = value->find("timestamp");
        if (stamp != value->end()) {
            // is_number_integer is also true for unsigned numbers, so these are excluded here and
            // checked for their range in the next branch.
            if (stamp->is_number_integer() && !stamp->is_number_unsigned()) {
                timestamp = stamp->get<qint64>();
            } else if (stamp->is_number_unsigned()) {
                const auto u = stamp->get<std::uint64_t>();
                // An unsigned value above 9223372036854775807 would turn negative in the cast. It
                // leaves the timestamp empty, and the state is still shown.
                if (u <= std::uint64_t(std::numeric_limits<qint64>::max())) timestamp = qint64(u);
            } else if (stamp->is_number_float()) {
                // Truncated to whole milliseconds; a number beyond the 64-bit
                // range is ignored like a non-finite one (no cast of it).
                const double d = std::trunc(stamp->get<double>());
                // The upper bound is exclusive because 2^63 is the first value that no longer
                // fits, and a double cannot hold 2^63 - 1 exactly. A stamp of 1700000000000.9
                // passes as 1700000000000.
                if (std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) timestamp = qint64(d);
            }
        }
    } else if (const QByteArray* bytes = std::get_if<QByteArray>(&data)) {
        const QString text = QString::fromUtf8(*bytes).trimmed();
        if (text == QLatin1String("ONLINE")) {
            online = true;
        } else if (text == QLatin1String("OFFLINE")) {
            online = false;
        } else {
            return nullptr;
        }
    }
    // Reached without a state when the data holds neither JSON nor bytes, as neither branch above
    // ran.
    if (!online) return nullptr;

    const QString hostId = topic.fields.value(QStringLiteral("hostId")).value_or(QString());
    const QString stateText = *online ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE");
    auto interpretation = std::make_shared<Interpretation>();
    interpretation->version = QStringLiteral("B");
    interpretation->summary = QStringLiteral("Host ") + hostId + QStringLiteral(" | ") + stateText;
    interpretation->level = *online ? InterpretationLevel::none : InterpretationLevel::warning;
    KeyValueSection section;
    section.id = QStringLiteral("state");
    section.title = QStringLiteral("Host application");
    section.values.push_back({QStringLiteral("Host id"), hostId, InterpretationLevel::none, std::nullopt});
    section.values.push_back({QStringLiteral("State"), stateText, interpretation->level, std::nullopt});
    if (json && timestamp) {
        section.values.push_back({QStringLiteral("Timestamp"), SparkplugProfile::formatTimestamp(*timestamp),
                                  InterpretationLevel::none, std::nullopt});
    }
    // The form of the data decides, not the topic: the text ONLINE on a "spBv1.0/STATE/..." topic
    // is still listed as the text format.
    section.values.push_back({QStringLiteral("Format"),
                              json ? QStringLiteral("JSON (Sparkplug 3.0)") : QStringLiteral("Text (Sparkplug 2.2)"),
                              InterpretationLevel::none, std::nullopt});
    interpretation->sections.emplace_back(std::move(section));
    return interpretation;
}

// A type that is not in the table gives back its own name.
QString meaningOf(const QString& type) {
    static const QHash<QString, QString> meanings = {
        {QStringLiteral("NBIRTH"), QStringLiteral("the edge node came online and defines its metrics")},
        {QStringLiteral("NDEATH"), QStringLiteral("the edge node went offline")},
        {QStringLiteral("NDATA"), QStringLiteral("changed metrics of the edge node")},
        {QStringLiteral("NCMD"), QStringLiteral("a command to the edge node")},
        {QStringLiteral("DBIRTH"), QStringLiteral("the device came online and defines its metrics")},
        {QStringLiteral("DDEATH"), QStringLiteral("the device went offline")},
        {QStringLiteral("DDATA"), QStringLiteral("changed metrics of the device")},
        {QStringLiteral("DCMD"), QStringLiteral("a command to the device")},
    };
    return meanings.value(type, type);
}

// Compares the whole key and ignores case: "engUnit" and "Unit" match, "units" does not.
bool isUnitKey(const QString& key) {
    return key.compare(QLatin1String("engunit"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("unit"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("engineeringunits"), Qt::CaseInsensitive) == 0;
}

// Turns one readable node or device payload into its interpretation; made
// for one call of `interpret`.
class SparkplugBuilder {
public:
    // Caps the rows of the metrics table, of data sets and of template members. The title in
    // addMetrics spells the number out, so the two have to change together.
    static constexpr std::size_t kMaxRows = 500;

    // Keeps references to all three arguments, which must outlive the builder, and changes
    // `payload` when it retypes metrics.
    SparkplugBuilder(const ProtocolTopic& topic, SpbPayload& payload, const InterpretationContext& context)
        : _topic(topic), _payload(payload), _context(context), _metricCount(payload.metrics.size()) {}

    // The summary and the level alone, of a payload read in full.
    std::shared_ptr<Interpretation> buildSummary() {
        findDefinitions();
        retypeFirst(kSummaryMetrics);
        return summaryOnly();
    }

    // The same of a skimmed payload: `_payload` holds its first metrics.
    std::shared_ptr<Interpretation> buildSummary(const SparkplugReader::Skim& skimmed) {
        // The head holds just the first few metrics, so the count comes from the skim. For a
        // payload of 200 metrics the summary says 200 although three are in memory.
        _metricCount = skimmed.metricCount;
        _skimmed = true;
        if (const SpbMetric* bdSeq = skimmedMetric(skimmed, QStringLiteral("bdSeq"))) _bdSeq = *bdSeq;
        findDefinitions();
        retypeFirst(kSummaryMetrics);
        return summaryOnly();
    }

    // The metrics that a summary lists.
    static constexpr std::size_t kSummaryMetrics = 3;

    std::shared_ptr<Interpretation> build() {
        // The steps build on each other: the birth supplies the types for retypeFirst, and the
        // header needs to know whether the birth is missing. The table and the summary format
        // values that must have been retyped by then.
        findBirth();
        retypeFirst(_payload.metrics.size());
        addHeader();
        if (!_payload.metrics.empty()) addMetrics();
        auto interpretation = std::make_shared<Interpretation>();
        interpretation->version = QStringLiteral("B");
        // Also raises _level for death messages, so the level has to be read after this call. The
        // same holds in summaryOnly.
        interpretation->summary = summary();
        interpretation->level = _level;
        interpretation->sections = std::move(_sections);
        interpretation->chartValues = std::move(_chartValues);
        return interpretation;
    }

private:
    QString field(const char* name) const {
        return _topic.fields.value(QString::fromLatin1(name)).value_or(QString());
    }
    std::optional<QString> deviceId() const { return _topic.fields.value(QStringLiteral("deviceId")); }

    // Loads the last birth in full and indexes it by alias and by name. Births and deaths are left
    // out: a birth defines its own metrics, and a death is shown without looking anything up.
    void findBirth() {
        if (SpbMessageType::isBirth(_topic.messageType) || SpbMessageType::isDeath(_topic.messageType)) return;
        std::optional<ProtocolData> birthData = _context.lastData(SparkplugProfile::birthTopicOf(_topic));
        if (birthData) _birth = SparkplugProfile::payloadOf(*birthData);
        if (!_birth) {
            // The warning is raised only if a metric really depends on the birth. A message whose
            // metrics all carry names can be read without one.
            for (const SpbMetric& m : _payload.metrics) {
                if (m.alias && !m.name) {
                    _birthMissing = true;
                    break;
                }
            }
            return;
        }
        // Both indexes point into _birth, so they are valid only while this member holds the
        // payload. When a name or alias occurs twice, the later metric wins in both.
        _byAlias = SparkplugProfile::aliasesOf(*_birth);
        for (const SpbMetric& m : _birth->metrics) {
            if (m.name) _byName.insert(*m.name, &m);
        }
    }

    // A metric with a name is looked up by that name alone; if the birth does not have it, its
    // alias is not tried. Null means that nothing is known, which callers have to expect.
    const SpbMetric* definitionOf(const SpbMetric& metric) const {
        if (metric.name) return _byName.value(*metric.name, nullptr);
        if (metric.alias) return _byAlias.value(*metric.alias, nullptr);
        return nullptr;
    }

    // Tries the metric's own name, then the name that the birth gives to its alias, then the alias
    // itself, as in "alias 12". A metric with neither name nor alias yields an empty text.
    QString displayName(const SpbMetric& metric) const {
        if (metric.name) return *metric.name;
        if (metric.alias) {
            if (const SpbMetric* def = _byAlias.value(*metric.alias, nullptr); def && def->name) return *def->name;
            return QStringLiteral("alias ") + decimal(*metric.alias);
        }
        return QString();
    }

    // The metric's own unit goes first. Data messages often leave out properties that the birth
    // has stated, and the definition fills that gap.
    std::optional<QString> unitOf(const SpbMetric& metric) const {
        if (auto unit = SparkplugProfile::unitOf(metric)) return unit;
        if (const SpbMetric* def = definitionOf(metric)) return SparkplugProfile::unitOf(*def);
        return std::nullopt;
    }

    std::shared_ptr<Interpretation> summaryOnly() {
        auto interpretation = std::make_shared<Interpretation>();
        interpretation->version = QStringLiteral("B");
        interpretation->summary = summary();
        interpretation->level = _level;
        return interpretation;
    }

    // Looks up in the birth, when it was not read in full, only the
    // definitions of the metrics that the summary lists.
    void findDefinitions() {
        if (SpbMessageType::isBirth(_topic.messageType) || SpbMessageType::isDeath(_topic.messageType)) return;
        std::optional<ProtocolData> birthData = _context.lastData(SparkplugProfile::birthTopicOf(_topic));
        if (!birthData) return;
        const QByteArray* bytes = std::get_if<QByteArray>(&*birthData);
        if (!bytes) return;
        // A birth that was parsed before costs nothing more to use, so the full index is built
        // from it. Testing the memo first matters: findBirth would otherwise trigger the full
        // reading that this method is meant to avoid.
        if (const auto& memo = birthData->memo(); memo && memo->find<SparkplugParse>()) {
            findBirth();  // read in full already
            return;
        }
        QList<QString> names;
        QList<qint64> aliases;
        // Collects at most three names and three aliases, the ones that list() will print.
        for (std::size_t i = 0; i < _payload.metrics.size() && i < kSummaryMetrics; ++i) {
            const SpbMetric& m = _payload.metrics[i];
            if (m.name) names << *m.name;
            if (m.alias) aliases << *m.alias;
        }
        _definitions = definitionsOf(*bytes, *birthData, names, aliases);
        // _birth stays null on this path, so this flag is what lets retypeFirst run. An unreadable
        // birth leaves it false.
        _retypeAnyway = !_definitions->unreadable;
        // `def` refers to the entry inside the hash, not to a copy, so its address lasts as long
        // as _definitions is held and nothing is inserted there. A later lookup in the same birth
        // may move the entries; pointers taken here must not be kept beyond this builder.
        for (const auto& [alias, def] : _definitions->byAlias.asKeyValueRange()) {
            if (def) _byAlias.insert(alias, &*def);
        }
        for (const auto& [name, def] : _definitions->byName.asKeyValueRange()) {
            if (def) _byName.insert(name, &*def);
        }
    }

    // Gives metrics without a datatype the type from their birth and converts the value to match.
    // This is more than a label: Sparkplug B carries signed integers in unsigned fields, so an
    // Int32 of -1 travels as 4294967295 and needs its type to be read correctly.
    void retypeFirst(std::size_t count) {
        if (!_birth && !_retypeAnyway) return;
        for (std::size_t i = 0; i < _payload.metrics.size() && i < count; ++i) {
            SpbMetric& metric = _payload.metrics[i];
            // A type sent with the metric itself takes precedence over the one in the birth.
            if (metric.datatype) continue;
            const SpbMetric* def = definitionOf(metric);
            if (!def) continue;
            if (auto type = SpbDataTypes::of(def->datatype)) SparkplugReader::retype(metric, *type);
        }
    }

    void addHeader() {
        KeyValueSection header;
        header.id = QStringLiteral("header");
        header.title = QStringLiteral("Header");
        auto add = [&](const QString& label, const QString& value) {
            header.values.push_back({label, value, InterpretationLevel::none, std::nullopt});
        };
        add(QStringLiteral("Message type"),
            _topic.messageType + QStringLiteral(" (") + meaningOf(_topic.messageType) + QStringLiteral(")"));
        add(QStringLiteral("Group"), field("groupId"));
        add(QStringLiteral("Edge node"), field("edgeNodeId"));
        // From here on a row appears only if the message has the field; the rows above are there
        // for each node or device message.
        if (auto device = deviceId()) add(QStringLiteral("Device"), *device);
        if (_payload.timestamp) add(QStringLiteral("Timestamp"), SparkplugProfile::formatTimestamp(*_payload.timestamp));
        if (_payload.seq) add(QStringLiteral("Sequence number"), decimal(*_payload.seq));
        if (auto bdSeq = bdSeqText()) add(QStringLiteral("Birth/death sequence (bdSeq)"), *bdSeq);
        if (_payload.uuid) add(QStringLiteral("UUID"), *_payload.uuid);
        if (_payload.compression) add(QStringLiteral("Compression"), *_payload.compression);
        if (_payload.body) add(QStringLiteral("Body"), decimal(_payload.body->size()) + QStringLiteral(" bytes"));
        // Set by findBirth when a metric has an alias but no name and no birth payload was found.
        // Such a metric appears as "alias 12" or the like, and this row tells why.
        if (_birthMissing) {
            header.values.push_back({QStringLiteral("Metric names"),
                                     QStringLiteral("No ") + SpbMessageType::birthOf(_topic.messageType) +
                                         QStringLiteral(" received yet, metrics are shown by alias"),
                                     InterpretationLevel::warning, QStringLiteral("sparkplug.rebirth")});
        }
        _sections.emplace_back(std::move(header));
    }

    std::optional<QString> bdSeqText() const {
        // A skimmed payload holds just its first metrics, so a bdSeq further back would be missed
        // there; _bdSeq holds what the skim found. A metric without a value counts like a missing
        // one, and the row or the summary part is left out.
        const SpbMetric* bdSeq = _skimmed ? (_bdSeq ? &*_bdSeq : nullptr) : _payload.metric(QStringLiteral("bdSeq"));
        if (!bdSeq || bdSeq->value.isNone()) return std::nullopt;
        return SparkplugProfile::formatData(bdSeq->value);
    }

    void addMetrics() {
        const std::size_t n = _payload.metrics.size();
        TableSection table;
        table.id = QStringLiteral("metrics");
        // The title gives the full count even when the table is cut: 1200 metrics give "Metrics
        // (first 500 of 1200)".
        table.title = n <= kMaxRows ? QStringLiteral("Metrics (") + decimal(qint64(n)) + QStringLiteral(")")
                                    : QStringLiteral("Metrics (first 500 of ") + decimal(qint64(n)) + QStringLiteral(")");
        table.columns = {QStringLiteral("Name"), QStringLiteral("Alias"), QStringLiteral("Type"), QStringLiteral("Value"),
                         QStringLiteral("Details")};
        table.rows.reserve(std::min(n, kMaxRows));
        // The cap covers more than the rows: chart values and nested sections are added in the
        // same loop, so metrics after the first 500 contribute none of these.
        for (std::size_t i = 0; i < n && i < kMaxRows; ++i) {
            const SpbMetric& metric = _payload.metrics[i];
            const SpbMetric* def = definitionOf(metric);
            const QString name = displayName(metric);
            auto type = SpbDataTypes::of(metric.datatype);
            if (!type && def) type = SpbDataTypes::of(def->datatype);
            // Three cases: a known type, from the metric or else from its definition, shows its
            // label; an unknown code sent with the metric shows as a number; without either the
            // cell stays empty.
            const QString typeCell = type            ? SpbDataTypes::label(*type)
                                     : metric.datatype ? decimal(*metric.datatype)
                                                       : QString();
            QString valueCell = SparkplugProfile::formatValue(metric);
            // The unit joins the value in one cell, as in "21.5 C", so details() leaves it out.
            if (auto unit = unitOf(metric)) valueCell += QLatin1Char(' ') + *unit;
            InterpretedRow row;
            row.cells = {name, metric.alias ? decimal(*metric.alias) : QString(), typeCell, valueCell, details(metric)};
            row.muted = metric.isHistorical;
            table.rows.push_back(std::move(row));
            addChartValue(metric, name);
            addNested(metric, name);
        }
        _sections.emplace_back(std::move(table));
    }

    QString details(const SpbMetric& metric) const {
        QStringList parts;
        // A metric's time is listed only when it differs from that of the payload, which the
        // header already shows. If the payload has none, the two differ and the metric's time
        // appears.
        if (metric.timestamp && metric.timestamp != _payload.timestamp) {
            parts << SparkplugProfile::formatTimestamp(*metric.timestamp);
        }
        if (metric.isHistorical) parts << QStringLiteral("historical");
        if (metric.isTransient) parts << QStringLiteral("transient");
        if (metric.properties) {
            // The unit key is skipped just when its text already stands in the value cell. An
            // "engUnit" of "C" is dropped here, while an "engUnit" holding the number 5 is no unit
            // to unitOf and is listed as "engUnit=5".
            const bool ownUnit = SparkplugProfile::unitOf(metric).has_value();
            for (const auto& [key, property] : metric.properties->entries) {
                if (ownUnit && isUnitKey(key)) continue;
                parts << key + QLatin1Char('=') +
                             (property.isNull ? QStringLiteral("null") : SparkplugProfile::formatData(property.value));
            }
        }
        if (metric.metadata) {
            if (metric.metadata->contentType) parts << *metric.metadata->contentType;
            if (metric.metadata->fileName) parts << *metric.metadata->fileName;
        }
        return parts.join(QStringLiteral(", "));
    }

    void addChartValue(const SpbMetric& metric, const QString& name) {
        // A historical value belongs to an earlier time and would pass for the current one in a
        // chart; a null has no number to draw.
        if (metric.isNull || metric.isHistorical) return;
        std::optional<double> number;
        // Each test matches just the type that the value really holds. Text, bytes, data sets and
        // other kinds fall through and give no chart value, as do NaN and the infinities.
        if (const double* d = metric.value.as<double>()) {
            if (std::isfinite(*d)) number = *d;
        } else if (const qint64* i = metric.value.as<qint64>()) {
            // Integers beyond 2^53 lose their last digits in a double: 9007199254740993 becomes
            // 9007199254740992. The table cell still shows the exact number.
            number = double(*i);
        } else if (const quint64* u = metric.value.as<quint64>()) {
            number = double(*u);
        } else if (const bool* b = metric.value.as<bool>()) {
            number = *b ? 1.0 : 0.0;
        }
        if (!number) return;
        // A later metric of the same name takes the earlier one's place.
        if (const auto at = _chartIndex.constFind(name); at != _chartIndex.cend()) {
            // The entry keeps the position of the first occurrence and only its number changes, so
            // _chartIndex stays correct.
            _chartValues[std::size_t(*at)].second = *number;
            return;
        }
        // Must precede the append: the size before it is the position that the new entry will get.
        _chartIndex.insert(name, qsizetype(_chartValues.size()));
        _chartValues.emplace_back(name, *number);
    }

    // Adds a section of its own for a data set or a template, whose cell in the metrics table
    // holds just a short text. Other kinds of value add nothing.
    void addNested(const SpbMetric& metric, const QString& name) {
        if (const SpbDataSet* set = metric.value.as<SpbDataSet>()) {
            // A table without columns would show nothing, so the row count is given in a key-value
            // section instead.
            if (set->columns.empty()) {
                KeyValueSection section;
                section.id = QStringLiteral("dataset:") + name;
                section.title = QStringLiteral("DataSet ") + name;
                section.values.push_back({QStringLiteral("Columns"), QStringLiteral("none"), InterpretationLevel::none,
                                          std::nullopt});
                section.values.push_back({QStringLiteral("Rows"), decimal(qint64(set->rows.size())),
                                          InterpretationLevel::none, std::nullopt});
                _sections.emplace_back(std::move(section));
                return;
            }
            TableSection table;
            table.id = QStringLiteral("dataset:") + name;
            table.title = QStringLiteral("DataSet ") + name;
            table.columns = set->columns;
            for (std::size_t r = 0; r < set->rows.size() && r < kMaxRows; ++r) {
                InterpretedRow row;
                row.cells.reserve(set->rows[r].size());
                for (const SpbValue& v : set->rows[r]) row.cells.push_back(SparkplugProfile::formatData(v));
                table.rows.push_back(std::move(row));
            }
            _sections.emplace_back(std::move(table));
        } else if (const SpbTemplate* tmpl = metric.value.as<SpbTemplate>()) {
            TableSection table;
            table.id = QStringLiteral("template:") + name;
            table.title = QStringLiteral("Template ") + name;
            if (tmpl->templateRef) table.title += QStringLiteral(" (") + *tmpl->templateRef + QStringLiteral(")");
            table.columns = {QStringLiteral("Member"), QStringLiteral("Type"), QStringLiteral("Value")};
            // Goes one level deep: a member that is a template or a data set itself appears as the
            // short text from formatValue, without a section of its own.
            for (std::size_t m = 0; m < tmpl->metrics.size() && m < kMaxRows; ++m) {
                const SpbMetric& member = tmpl->metrics[m];
                const auto type = SpbDataTypes::of(member.datatype);
                InterpretedRow row;
                row.cells = {member.name.value_or(QString()), type ? SpbDataTypes::label(*type) : QString(),
                             SparkplugProfile::formatValue(member)};
                table.rows.push_back(std::move(row));
            }
            // Parameters follow the members in the same table. The "(parameter)" suffix and the
            // muted row tell them apart, also where a member has the same name.
            for (const SpbParameter& parameter : tmpl->parameters) {
                const auto type = SpbDataTypes::of(parameter.type);
                InterpretedRow row;
                row.cells = {parameter.name.value_or(QStringLiteral("null")) + QStringLiteral(" (parameter)"),
                             type ? SpbDataTypes::label(*type) : QString(), SparkplugProfile::formatData(parameter.value)};
                row.muted = true;
                table.rows.push_back(std::move(row));
            }
            _sections.emplace_back(std::move(table));
        }
    }

    // Builds the one-line text, for example "BIRTH | edge node n1 | 12 metrics | bdSeq 3 | seq 0".
    // It is not const, since deaths raise _level to a warning on the way.
    QString summary() {
        const QString& type = _topic.messageType;
        const QString node = field("edgeNodeId");
        const auto device = deviceId();
        const QString who =
            device ? QStringLiteral("device ") + *device + QStringLiteral(" on ") + node : QStringLiteral("edge node ") + node;
        const qint64 n = qint64(_metricCount);
        const QString count = decimal(n) + (n == 1 ? QStringLiteral(" metric") : QStringLiteral(" metrics"));
        const QString seq = _payload.seq ? QStringLiteral("seq ") + decimal(*_payload.seq) : QString();
        QStringList parts;
        if (type == QLatin1String("NBIRTH")) {
            parts << QStringLiteral("BIRTH") << who << count;
            if (auto bdSeq = bdSeqText()) parts << QStringLiteral("bdSeq ") + *bdSeq;
            if (!seq.isEmpty()) parts << seq;
        } else if (type == QLatin1String("DBIRTH")) {
            parts << QStringLiteral("BIRTH") << who << count;
            if (!seq.isEmpty()) parts << seq;
        } else if (type == QLatin1String("NDEATH")) {
            parts << QStringLiteral("DEATH") << who;
            if (auto bdSeq = bdSeqText()) parts << QStringLiteral("bdSeq ") + *bdSeq;
            // std::max can only raise the level, so a more severe one set before would stay.
            _level = std::max(_level, InterpretationLevel::warning);
        } else if (type == QLatin1String("DDEATH")) {
            parts << QStringLiteral("DEATH") << who;
            if (!seq.isEmpty()) parts << seq;
            _level = std::max(_level, InterpretationLevel::warning);
        } else if (SpbMessageType::isCommand(type)) {
            // Names the device if the topic has one, otherwise the edge node. Commands and data
            // messages list values, while births and deaths do not.
            parts << QStringLiteral("COMMAND to ") + device.value_or(node) << list();
        } else {
            parts << device.value_or(node) << list();
            if (!seq.isEmpty()) parts << seq;
        }
        return parts.join(QStringLiteral(" | "));
    }

    // Lists the first metrics with value and unit and then counts the rest: ten metrics give three
    // items and "(+7)". The values come from _payload, which may hold no more than these, and the
    // count from _metricCount.
    QString list() const {
        if (_metricCount == 0) return QStringLiteral("no metrics");
        QStringList items;
        for (std::size_t i = 0; i < _payload.metrics.size() && i < kSummaryMetrics; ++i) {
            const SpbMetric& metric = _payload.metrics[i];
            QString item = displayName(metric) + QStringLiteral(" = ") + SparkplugProfile::formatValue(metric);
            if (auto unit = unitOf(metric)) item += QLatin1Char(' ') + *unit;
            items << item;
        }
        QString text = items.join(QStringLiteral(", "));
        // The test also guards the subtraction, which is unsigned: two metrics minus three would
        // wrap to a huge number.
        if (_metricCount > kSummaryMetrics) {
            text += QStringLiteral(", \u2026 (+") + decimal(qint64(_metricCount - kSummaryMetrics)) + QLatin1Char(')');
        }
        return text;
    }

    const ProtocolTopic& _topic;
    SpbPayload& _payload;
    const InterpretationContext& _context;
    std::vector<AnyInterpretedSection> _sections;
    std::vector<std::pair<QString, double>> _chartValues;
    // The position of each display name in _chartValues, so that a repeated name is found without
    // a search through the list.
    QHash<QString, qsizetype> _chartIndex;
    InterpretationLevel _level = InterpretationLevel::none;
    std::shared_ptr<SpbPayload> _birth;  // keeps the metrics below alive
    // Points into _birth or into _definitions, depending on which way the birth was looked up;
    // _byName does the same.
    QHash<qint64, const SpbMetric*> _byAlias;
    QHash<QString, const SpbMetric*> _byName;
    bool _birthMissing = false;
    std::size_t _metricCount;  // of the whole payload, when only its head was read
    bool _skimmed = false;
    std::optional<SpbMetric> _bdSeq;  // of a skimmed payload
    std::shared_ptr<const SparkplugDefinitions> _definitions;  // keeps the metrics above alive
    bool _retypeAnyway = false;  // by definitions looked up without the whole birth
};

}  // namespace

std::optional<ProtocolTopic> SparkplugProfile::matchTopic(const QString& topic) const {
    // split keeps empty levels, so a trailing slash counts as one more level. "STATE/h/" has three
    // levels and therefore does not match the two-level form below.
    const QStringList levels = topic.split(QLatin1Char('/'));
    ProtocolTopic match;
    match.profile = self();
    // Host state comes on two topics, "STATE/host1" and, further down, "spBv1.0/STATE/host1". Both
    // yield the same message type and host id; the keys differ, as each is the topic itself.
    if (levels.size() == 2 && levels[0] == kState) {
        match.messageType = kState;
        match.key = topic;
        match.fields.insert(QStringLiteral("hostId"), levels[1]);
        return match;
    }
    if (levels.isEmpty() || levels[0] != kNamespace) return std::nullopt;
    if (levels.size() == 3 && levels[1] == kState) {
        match.messageType = kState;
        match.key = topic;
        match.fields.insert(QStringLiteral("hostId"), levels[2]);
        return match;
    }
    // The number of levels and the verb must agree: a node verb with five levels or a device verb
    // with four is no match.
    const bool node = levels.size() == 4 && SpbMessageType::isNodeVerb(levels[2]);
    const bool device = levels.size() == 5 && SpbMessageType::isDeviceVerb(levels[2]);
    if (!node && !device) return std::nullopt;
    match.messageType = levels[2];
    // Leaves out the message type, so the births, data and deaths of one edge node share the key
    // "g/n", and those of a device share "g/n/d".
    match.key = levels[1] + QLatin1Char('/') + levels[3];
    match.fields.insert(QStringLiteral("groupId"), levels[1]);
    match.fields.insert(QStringLiteral("edgeNodeId"), levels[3]);
    if (device) {
        match.key += QLatin1Char('/') + levels[4];
        match.fields.insert(QStringLiteral("deviceId"), levels[4]);
    }
    return match;
}

// Returns null when there is nothing to interpret, such as a node or device message whose data is
// no longer raw bytes. The birth is looked up again on each call, so the same bytes can render
// differently once a birth has arrived.
std::shared_ptr<const Interpretation> SparkplugProfile::interpret(const ProtocolTopic& topic, const ProtocolData& data,
                                                                  const InterpretationContext& context) const {
    if (topic.messageType == kState) return hostState(topic, data);
    const QByteArray* bytes = std::get_if<QByteArray>(&data);
    if (!bytes) return nullptr;
    const auto outcome = outcomeOf(*bytes, data);
    // Has to be tested before the general failure, because a payload that is too large has a null
    // payload too.
    if (!outcome->payload && outcome->tooLargeMetrics) return tooLarge(*bytes, *outcome->tooLargeMetrics, outcome->error);
    if (!outcome->payload) return notSparkplug(*bytes, outcome->error);
    return SparkplugBuilder(topic, *outcome->payload, context).build();
}

// Gives the same line as interpret at less cost. The result of a skim is not put in the memo, so
// summaries keep skimming until something reads the payload in full.
std::shared_ptr<const Interpretation> SparkplugProfile::summarize(const ProtocolTopic& topic, const ProtocolData& data,
                                                                   const InterpretationContext& context) const {
    if (topic.messageType == kState) return hostState(topic, data);
    const QByteArray* bytes = std::get_if<QByteArray>(&data);
    if (!bytes) return nullptr;
    // A payload that was read in full already gives its summary at once.
    if (const auto& memo = data.memo()) {
        if (auto kept = memo->find<SparkplugParse>()) {
            if (!kept->payload && kept->tooLargeMetrics)
                return tooLarge(*bytes, *kept->tooLargeMetrics, kept->error, true);
            if (!kept->payload) return notSparkplug(*bytes, kept->error);
            return SparkplugBuilder(topic, *kept->payload, context).buildSummary();
        }
    }
    // Declared outside the try block because the builder works on its head, retyping metrics
    // there, and reads its other parts afterwards.
    SparkplugReader::Skim skimmed;
    try {
        // Picks bdSeq wherever it stands, so an NBIRTH that has it as its fortieth metric still
        // shows it in the summary.
        skimmed = skim(*bytes, SparkplugBuilder::kSummaryMetrics, [](QByteArrayView name, std::optional<qint64>) {
            return name == kBdSeqName;
        });
    } catch (const SparkplugTooLargeException& e) {
        return tooLarge(*bytes, e.metrics(), e.message(), true);
    } catch (const FormatException& e) {
        return notSparkplug(*bytes, e.message());
    }
    return SparkplugBuilder(topic, skimmed.head, context).buildSummary(skimmed);
}

std::unique_ptr<ProtocolChecker> SparkplugProfile::createChecker() const { return std::make_unique<SparkplugChecker>(); }

// The counterpart of matchTopic: the message type stands between group and edge node, as in
// "spBv1.0/g/NCMD/n". The parts are joined unchecked, so an id that contains a slash would add a
// level and give a topic that matches differently.
QString SparkplugProfile::topicOf(const QString& messageType, const QString& groupId, const QString& edgeNodeId,
                                  const std::optional<QString>& deviceId) {
    QString topic = kNamespace + QLatin1Char('/') + groupId + QLatin1Char('/') + messageType + QLatin1Char('/') + edgeNodeId;
    if (deviceId) topic += QLatin1Char('/') + *deviceId;
    return topic;
}

// The device id is passed on, so a device message leads to the birth of that device and not to the
// one of its edge node. Without a device id the topic ends at the edge node.
QString SparkplugProfile::birthTopicOf(const ProtocolTopic& topic) {
    return topicOf(SpbMessageType::birthOf(topic.messageType), topic.fields.value(QStringLiteral("groupId")).value_or(QString()),
                   topic.fields.value(QStringLiteral("edgeNodeId")).value_or(QString()),
                   topic.fields.value(QStringLiteral("deviceId")));
}

// Null covers three cases alike: data that is not raw bytes, unreadable bytes and a payload beyond
// the budget. With a memo the result is the kept payload itself, so changes to it are seen by
// other users of the same data.
std::shared_ptr<SpbPayload> SparkplugProfile::payloadOf(const ProtocolData& data) {
    const QByteArray* bytes = std::get_if<QByteArray>(&data);
    if (!bytes) return nullptr;
    return outcomeOf(*bytes, data)->payload;
}

std::shared_ptr<SpbPayload> SparkplugProfile::payloadOf(const ProtocolData& data, std::optional<QString>& tooLarge) {
    // Cleared first so that a value from an earlier call cannot survive. It is set again only for
    // a payload beyond the budget, which tells that null from the others.
    tooLarge.reset();
    const QByteArray* bytes = std::get_if<QByteArray>(&data);
    if (!bytes) return nullptr;
    const auto outcome = outcomeOf(*bytes, data);
    if (!outcome->payload && outcome->tooLargeMetrics)
        tooLarge = QStringLiteral("%1 metrics, %2 bytes").arg(*outcome->tooLargeMetrics).arg(bytes->size());
    return outcome->payload;
}

namespace {

// std::visit needs a fitting call for each alternative of SpbValue's variant, so a new alternative
// also needs its text here. Large contents are reduced to a size or a count, since the result has
// to fit a table cell.
struct FormatVisitor {
    QString operator()(std::monostate) const { return QStringLiteral("\u2014"); }
    QString operator()(bool b) const { return b ? QStringLiteral("true") : QStringLiteral("false"); }
    QString operator()(qint64 i) const { return QString::number(i); }
    QString operator()(quint64 u) const { return QString::number(u); }
    QString operator()(double d) const { return SparkplugProfile::formatNumber(d); }
    QString operator()(const QString& s) const { return s; }
    QString operator()(const QByteArray& b) const { return QString::number(b.size()) + QStringLiteral(" bytes"); }
    QString operator()(const QDateTime& t) const { return DateTime::fromQDateTime(t).toIso8601String(); }
    QString operator()(const SpbDataSet& d) const {
        return QStringLiteral("DataSet ") + QString::number(d.rows.size()) + QStringLiteral(" \u00d7 ") +
               QString::number(d.columns.size());
    }
    QString operator()(const SpbTemplate& t) const {
        const QString members = QStringLiteral(" (") + QString::number(t.metrics.size()) + QStringLiteral(" members)");
        if (t.isDefinition.value_or(false)) return QStringLiteral("Template definition") + members;
        return QStringLiteral("Template ") + t.templateRef.value_or(QString()) + members;
    }
    QString operator()(const SpbPropertySet& p) const {
        return QStringLiteral("PropertySet (") + QString::number(p.entries.size()) + QStringLiteral(" properties)");
    }
    QString operator()(const std::vector<SpbPropertySet>& list) const { return listText(list); }
    QString operator()(const std::vector<SpbValue>& list) const { return listText(list); }

    template <typename List>
    QString listText(const List& list) const {
        // Prints at most eight values. For a longer list the closing number is the total, not the
        // remainder: 20 values end in "20 values", after the first eight.
        QString text = QStringLiteral("[");
        for (std::size_t i = 0; i < list.size() && i < 8; ++i) {
            if (i > 0) text += QStringLiteral(", ");
            text += (*this)(list[i]);
        }
        if (list.size() > 8) text += QStringLiteral(", \u2026 ") + QString::number(list.size()) + QStringLiteral(" values");
        return text + QLatin1Char(']');
    }
    // Lets listText treat lists of values like lists of property sets; a list inside a list comes
    // back here through formatData.
    QString operator()(const SpbValue& v) const { return SparkplugProfile::formatData(v); }
};

}  // namespace

// Works without a memo: each call reads the bytes anew, and the result belongs to the caller
// alone.
std::shared_ptr<SpbPayload> SparkplugProfile::payloadOf(const QByteArray& bytes) { return parse(bytes).payload; }

// None stands both for a missing bdSeq metric and for one whose value is not a signed integer,
// such as text.
std::optional<qint64> SparkplugProfile::bdSeqOf(const SpbPayload& payload) {
    const SpbMetric* bdSeq = payload.metric(QStringLiteral("bdSeq"));
    if (!bdSeq) return std::nullopt;
    if (const qint64* value = bdSeq->value.as<qint64>()) return *value;
    return std::nullopt;  // the unsigned alternative never fits
}

// The pointers lead into payload.metrics, so the payload must outlive the result and its metrics
// must not be added to or removed. If an alias occurs twice, insert replaces the earlier entry and
// the last metric counts.
QHash<qint64, const SpbMetric*> SparkplugProfile::aliasesOf(const SpbPayload& payload) {
    QHash<qint64, const SpbMetric*> aliases;
    aliases.reserve(qsizetype(payload.metrics.size()));
    for (const SpbMetric& metric : payload.metrics) {
        if (metric.alias) aliases.insert(*metric.alias, &metric);
    }
    return aliases;
}

std::optional<QString> SparkplugProfile::unitOf(const SpbMetric& metric) {
    if (!metric.properties) return std::nullopt;
    for (const auto& [key, property] : metric.properties->entries) {
        if (!isUnitKey(key)) continue;
        // A unit key whose value is not text is passed over and the search goes on, so a later key
        // can still supply the unit.
        if (const QString* text = property.value.as<QString>()) return *text;
    }
    return std::nullopt;
}

QString SparkplugProfile::formatData(const SpbValue& value) {
    return std::visit(FormatVisitor{}, value.variant());
}

// A metric marked as null reads "null" whatever its value holds, while a value that is merely
// absent reads as a dash.
QString SparkplugProfile::formatValue(const SpbMetric& metric) {
    return metric.isNull ? QStringLiteral("null") : formatData(metric.value);
}

// Whole numbers below 1e15 are written out in full. Others are rounded to seven significant
// digits, in plain notation for decimal exponents from -6 to 6 and with an exponent beyond that:
// 1234.5678 gives "1234.568" and 12345678.9 gives "1.234568e+7".
QString SparkplugProfile::formatNumber(double value) {
    // NaN and the infinities have to leave first: to_chars writes them without an exponent, and
    // the code below relies on finding an 'e'.
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buffer[400];
    char* const end = buffer + sizeof buffer;
    // Below 1e15 a double holds each whole number exactly and the cast cannot overflow. Negative
    // zero comes out as "0".
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        const auto [last, ec] = std::to_chars(buffer, end, qint64(value));
        return QString::fromLatin1(buffer, qsizetype(last - buffer));
    }
    // The decimal exponent at 7 significant digits, after rounding.
    const auto [last, ec] = std::to_chars(buffer, end, value, std::chars_format::scientific, 6);
    const char* e = std::find(buffer, last, 'e');
    int exponent = 0;
    // from_chars accepts a minus sign but no plus sign, so the start skips "e+" in "e+15" and just
    // the "e" in "e-07", giving 15 and -7.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), last, exponent);
    if (exponent >= -6 && exponent <= 6) {
        // 6 - exponent decimals keep seven significant digits: 1234.5678 has exponent 3 and gets
        // three decimals. This overwrites the scientific text in the buffer, which does no harm
        // because this branch returns.
        const auto [fixedEnd, fixedEc] = std::to_chars(buffer, end, value, std::chars_format::fixed, 6 - exponent);
        const char* stop = fixedEnd;
        // Zeros may be cut only after a decimal point. 1234560.4 has exponent 6 and is written
        // without decimals as "1234560", whose last zero is part of the number.
        if (std::find(buffer, fixedEnd, '.') != fixedEnd) {
            while (stop[-1] == '0') --stop;
            // Removes a point left bare: 9.99999996 rounds to "10.00000", loses its zeros to
            // become "10." and ends as "10".
            if (stop[-1] == '.') --stop;
        }
        return QString::fromLatin1(buffer, qsizetype(stop - buffer));
    }
    // "1.000000e+15", "1.000000e-7": the exponent without leading zeros.
    return QString::fromLatin1(buffer, qsizetype(e - buffer)) + QLatin1Char('e') +
           (exponent < 0 ? QLatin1Char('-') : QLatin1Char('+')) + QString::number(std::abs(exponent));
}

// A number that dateTimeOf cannot turn into a time is shown as it was sent, with a note, so the
// raw value stays visible.
QString SparkplugProfile::formatTimestamp(qint64 milliseconds) {
    if (auto at = SparkplugReader::dateTimeOf(milliseconds)) return DateTime::fromQDateTime(*at).toIso8601String();
    return QString::number(milliseconds) + QStringLiteral(" (not a time in milliseconds)");
}
