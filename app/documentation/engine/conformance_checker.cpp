/*
 * Compares received messages with the documentation and gathers the differences as findings.
 * check() looks up the documented node of each message, runs the protocol checker of its topic,
 * and then compares payload, QoS, retain and MQTT 5 properties; checkStale() adds what only the
 * passing of time shows and has to be called repeatedly for that. Repeated differences share one
 * finding through a text key. _findings owns the findings, while _byKey and _sorted hold plain
 * pointers to them, so the three must be filled and cleared together.
 */
#include "app/documentation/engine/conformance_checker.h"

#include "app/common/utils/double_text.h"
#include "app/documentation/engine/doc_path.h"
#include "app/documentation/engine/documentation_analyzer.h"
#include "app/documentation/engine/schema_validator.h"
#include "app/mqtt/mqtt_topic_filters.h"
#include "app/protocol/protocol_checker.h"
#include "app/protocol/protocol_profile.h"

#include <algorithm>
#include <cmath>

namespace {

QStringList excludingFilters(const TopicDocumentation& documentation) {
    QStringList out;
    for (const auto& f : documentation.discoverySettings.filters) {
        if (f.exclude && !f.filter.isEmpty()) out << f.filter;
    }
    return out;
}

bool anyMatches(const QStringList& filters, QStringView topic) {
    for (const auto& f : filters) {
        if (MqttTopicFilters::matches(topic, f)) return true;
    }
    return false;
}

int qosLevel(MqttQos qos) { return int(qos); }

}  // namespace

// Two indexes are built: the first applies the parameter patterns, the second ignores them. A
// topic found only by the second has a documented path but a refused parameter value, which is
// reported differently from an undocumented topic.
ConformanceChecker::ConformanceChecker(const TopicDocumentation& documentation, QStringList ignoreFilters, bool mqtt5)
    : _documentation(documentation),
      _mqtt5(mqtt5),
      _ignoreFilters(std::move(ignoreFilters)),
      _exclusions(excludingFilters(documentation)),
      _index(documentation.nodes, true),
      _looseIndex(documentation.nodes, false),
      _registry(ProtocolRegistry::standard()) {}

ConformanceChecker::~ConformanceChecker() = default;

// Only the first call sets the start; later calls return that same time. check() calls it too, so
// the first message starts a run that was not started explicitly.
DateTime ConformanceChecker::start(const DateTime& time) {
    if (!_startedAt) _startedAt = time;
    return *_startedAt;
}

// ---------------------------------------------------------------- recording

Finding* ConformanceChecker::findOrCreate(const QString& key, FindingRule rule, const QString& topic,
                                          const DocNodePtr& node, const DateTime& time, const ProtocolFinding* protocol) {
    if (Finding* existing = _byKey.value(key)) return existing;
    // The limit applies to new findings only: those already known were returned above and keep
    // counting. Stale findings are left out of the sum, so they never use up room for the others.
    // On null the callers drop the difference.
    if (qsizetype(_findings.size()) - _staleFindings >= kMaxFindings) return nullptr;
    auto finding = std::make_unique<Finding>();
    finding->rule = rule;
    finding->topic = topic;
    finding->node = node;
    finding->first = time;
    finding->last = time;
    if (protocol) {
        finding->protocolRuleId = protocol->code;
        finding->protocolSeverity =
            protocol->severity == ProtocolSeverity::error ? FindingSeverity::error : FindingSeverity::warning;
    }
    // The finding lives on the heap, so this pointer stays valid while the vector grows and moves
    // its owners.
    Finding* f = finding.get();
    _findings.push_back(std::move(finding));
    _byKey.insert(key, f);
    // Sorting reads severity and topic, so the fields above have to be set first.
    _insertSorted(f);
    return f;
}

void ConformanceChecker::record(FindingRule rule, const RecordedMessage& message, const DateTime& time,
                                const DocNodePtr& node, const QString& detail, const QString& key) {
    // One finding stands for a rule, a topic and an optional key, and counts its repetitions. The
    // key separates differences under the same rule: a wrong content type and a missing UTF-8
    // indicator on one topic become two findings. Detail and payload are those of the latest
    // message.
    const QString findingKey = kFindingRuleNames.name(rule) + QLatin1Char('|') + message.topic + QLatin1Char('|') + key;
    Finding* f = findOrCreate(findingKey, rule, message.topic, node, time);
    if (!f) return;
    ++f->count;
    f->last = time;
    f->detail = detail;
    f->payload = Finding::payloadText(message.payload);
}

void ConformanceChecker::recordProtocol(const ProtocolFinding& finding, const QString& topic, const DocNodePtr& node,
                                        const DateTime& time, const RecordedMessage* message) {
    const QString key = finding.code + QLatin1Char('|') + topic + QLatin1Char('|') + finding.key;
    Finding* f = findOrCreate(key, FindingRule::protocol, topic, node, time, &finding);
    if (!f) return;
    ++f->count;
    f->last = time;
    f->detail = finding.message;
    // Findings raised by time come without a message and leave the last payload in place.
    if (message) f->payload = Finding::payloadText(message->payload);
}

// ------------------------------------------------------------------ checking

void ConformanceChecker::check(const RecordedMessage& message, const DateTime& time) {
    start(time);
    ++_messages;

    const auto match = _index.match(message.topic);
    std::optional<DocMatch> loose;
    if (!match) loose = _looseIndex.match(message.topic);
    // A protocol finding is attached to the documented node even if a parameter pattern refuses
    // the topic; without a node it stays null.
    const DocNodePtr protocolNode = match ? match->node : loose ? loose->node : DocNodePtr();

    std::optional<ClassifiedPayload> classified;
    // The protocol check comes before the lookup result is used, so it also covers topics that are
    // undocumented or matched by an ignore filter. Empty payloads are not passed to it.
    if (!message.payload.isEmpty()) {
        if (const auto protocolTopic = _registry.match(message.topic)) {
            const ProtocolProfile* profile = protocolTopic->profile.get();
            ProtocolChecker* checker = nullptr;
            // Each profile has one checker, created at its first message and kept for the run,
            // because checkStale() later calls tick() on the same object.
            for (const auto& [p, c] : _checkers) {
                if (p == profile) checker = c.get();
            }
            if (!checker) {
                _checkers.emplace_back(profile, profile->createChecker());
                checker = _checkers.back().second.get();
            }
            classified = ClassifiedPayload::of(message.payload);
            // Reading json here relies on ClassifiedPayload filling it whenever it reports the
            // JSON format. The classification is kept for the payload comparison below.
            const ProtocolData data = classified->format == PayloadFormat::json ? ProtocolData(*classified->json)
                                                                                : ProtocolData(message.payload);
            const auto found = checker->check(message.topic, *protocolTopic, data, time.toQDateTime(), message.snapshot);
            for (const auto& f : found) recordProtocol(f, message.topic, protocolNode, time, &message);
        }
    }

    if (!match) {
        checkUnmatched(message, time, loose);
        return;
    }
    const DocNodePtr& node = match->node;
    // Seen times are kept by documented node, not by topic: with a parameter in the path, a
    // message on one of its topics keeps the whole node from being stale.
    _lastSeen[node.get()] = time;

    if (node->status == DocStatus::deprecated) {
        QString detail = QStringLiteral("Deprecated");
        if (node->replacedBy && !node->replacedBy->isEmpty()) detail += QStringLiteral(", replaced by ") + *node->replacedBy;
        record(FindingRule::deprecatedInUse, message, time, node, detail);
    }
    // A node whose description was removed while the check runs has nothing
    // to compare with.
    if (!node->topic) return;
    const TopicSpec& described = *node->topic;

    // In MQTT a retained message with an empty payload deletes the retained one, so there is no
    // value to compare. The QoS and retain checks below still apply to it.
    if (!(message.retain && message.payload.isEmpty())) {
        if (!classified) classified = ClassifiedPayload::of(message.payload);
        checkPayload(described, node, message, *classified, time);
    }

    if (described.qos && *described.qos != message.qos) {
        record(FindingRule::qosDiffers, message, time, node,
               QStringLiteral("Delivered with QoS %1, documented %2").arg(qosLevel(message.qos)).arg(qosLevel(*described.qos)));
    }

    // Before MQTT 5 a broker clears the retain flag when it forwards a live message to an existing
    // subscription. The flag therefore says nothing about the publisher there, and only messages
    // of the snapshot are judged.
    if ((described.retain == RetainMode::always || described.retain == RetainMode::never) && (_mqtt5 || message.snapshot)) {
        if (described.retain == RetainMode::always && !message.retain) {
            record(FindingRule::retainDiffers, message, time, node,
                   QStringLiteral("Published without retain, documented always retained"));
        } else if (described.retain == RetainMode::never && message.retain) {
            record(FindingRule::retainDiffers, message, time, node,
                   QStringLiteral("Published retained, documented never retained"));
        }
    }

    if (_mqtt5 && message.properties) {
        const auto& props = *message.properties;
        if (described.mqtt5.contentType && !described.mqtt5.contentType->isEmpty()) {
            // A missing content type and an empty one are treated alike and reported as "missing".
            const QString received = props.contentType.value_or(QString());
            if (received != *described.mqtt5.contentType) {
                record(FindingRule::mqtt5Differs, message, time, node,
                       QStringLiteral("Content type ") + (received.isEmpty() ? QStringLiteral("missing") : received) +
                           QStringLiteral(", documented ") + *described.mqtt5.contentType,
                       QStringLiteral("contentType"));
            }
        }
        // Only a documented true asks for something; false and unset accept either indicator.
        if (described.mqtt5.utf8Payload.value_or(false) && !props.payloadFormatUtf8) {
            record(FindingRule::mqtt5Differs, message, time, node, QStringLiteral("Payload format indicator is not UTF-8"),
                   QStringLiteral("utf8"));
        }
    }
}

// Ignore filters silence both outcomes. The exclusions from the discovery settings silence only
// the undocumented finding, so a refused parameter value is reported on an excluded topic too.
void ConformanceChecker::checkUnmatched(const RecordedMessage& message, const DateTime& time,
                                        const std::optional<DocMatch>& loose) {
    if (anyMatches(_ignoreFilters, message.topic)) return;
    if (!loose) {
        if (!anyMatches(_exclusions, message.topic)) {
            record(FindingRule::undocumented, message, time, nullptr, QStringLiteral("No documented topic matches"));
        }
        return;
    }
    // The topic fits a documented path whose parameter patterns refuse it.
    const DocNodePtr& node = loose->node;
    // The node counts as seen although the value is refused, so that the same traffic is not also
    // reported as stale.
    _lastSeen[node.get()] = time;
    QStringList texts;
    QStringList names;
    for (const auto& parameter : node->parameters) {
        if (!parameter.pattern || parameter.pattern->isEmpty()) continue;
        const QString* value = nullptr;
        for (const auto& [name, v] : loose->values) {
            if (name == parameter.name) value = &v;
        }
        if (!value) continue;
        const auto& pattern = patternOf(*parameter.pattern);
        // A pattern that does not compile cannot refuse a value and is passed over. The whole
        // value has to match, not just a part of it.
        if (!pattern || pattern->matchesWhole(*value)) continue;
        texts << parameter.name + QStringLiteral(" = ") + *value;
        names << parameter.name;
    }
    // The index's patterns and the node's may differ when the node was edited
    // since the check started: only a refusal that the node explains is told.
    if (texts.isEmpty()) return;
    record(FindingRule::parameterMismatch, message, time, node,
           texts.join(QStringLiteral(", ")) + QStringLiteral(" breaks the pattern of ") + node->path,
           names.join(QLatin1Char(',')));
}

// Compiles each pattern text once. A failed compilation is stored as well, so a broken pattern is
// not tried again for every message. Use the returned reference before the next call, which may
// insert into the cache.
const std::optional<BoundedPattern>& ConformanceChecker::patternOf(const QString& source) {
    auto it = _patterns.find(source);
    if (it == _patterns.end()) it = _patterns.insert(source, BoundedPattern::compile(source));
    return it.value();
}

// A wrong format ends the comparison, since allowed values, bounds and schema would only report
// the same difference again. The remaining checks are independent, and one message can give
// several findings.
void ConformanceChecker::checkPayload(const TopicSpec& described, const DocNodePtr& node, const RecordedMessage& message,
                                      const ClassifiedPayload& payload, const DateTime& time) {
    const PayloadSpec& documented = described.payload;
    if (documented.format != PayloadFormat::unknown && documented.format != payload.format) {
        // Devices may send a documented boolean as 0 or 1; other numbers, such as 2, remain a
        // mismatch.
        const bool booleanAsNumber = documented.format == PayloadFormat::boolean &&
                                     payload.format == PayloadFormat::number && payload.number &&
                                     (*payload.number == 0 || *payload.number == 1);
        // A payload with text satisfies a documented string even if it was classified more
        // narrowly, so "12" is accepted where a string is documented.
        const bool stringWithText = documented.format == PayloadFormat::string && payload.text.has_value();
        if (!booleanAsNumber && !stringWithText) {
            record(FindingRule::formatMismatch, message, time, node,
                   QStringLiteral("Payload is ") + kPayloadFormatNames.name(payload.format) + QStringLiteral(", documented ") +
                       kPayloadFormatNames.name(documented.format));
            return;
        }
    }
    if (!documented.allowedValues.isEmpty() && payload.text && documented.format != PayloadFormat::json) {
        const QString trimmed = payload.text->trimmed();
        bool allowed = documented.allowedValues.contains(trimmed);
        // Numbers are also compared by value: a payload "1.0" is accepted when "1" is listed,
        // although the texts differ. Listed values that are not numbers are skipped here.
        if (!allowed && payload.number) {
            for (const auto& value : documented.allowedValues) {
                const auto number = DoubleText::parse(value.toStdString());
                if (number && *number == *payload.number) {
                    allowed = true;
                    break;
                }
            }
        }
        if (!allowed) {
            record(FindingRule::valueNotAllowed, message, time, node,
                   trimmed + QStringLiteral(" is not one of ") + documented.allowedValues.join(QStringLiteral(", ")));
        }
    }
    // Both bounds are inclusive: with a maximum of 100, the payload 100 passes and 100.5 is
    // reported. The keys "min" and "max" keep values below and above the range on one topic as
    // separate findings.
    if (payload.number && documented.format == PayloadFormat::number) {
        const QString trimmed = payload.text ? payload.text->trimmed() : QString();
        if (documented.min && *payload.number < *documented.min) {
            record(FindingRule::outOfRange, message, time, node,
                   trimmed + QStringLiteral(" is below the minimum ") + SchemaValidator::numberText(*documented.min),
                   QStringLiteral("min"));
        }
        if (documented.max && *payload.number > *documented.max) {
            record(FindingRule::outOfRange, message, time, node,
                   trimmed + QStringLiteral(" is above the maximum ") + SchemaValidator::numberText(*documented.max),
                   QStringLiteral("max"));
        }
    }
    if (documented.format == PayloadFormat::json && documented.schema && payload.format == PayloadFormat::json &&
        payload.json) {
        for (const auto& issue : SchemaValidator::validate(*documented.schema, *payload.json)) {
            // Range and allowed-value issues inside JSON get the same rules as those of plain
            // payloads; other kinds stay schema violations.
            FindingRule rule = FindingRule::schemaViolation;
            if (issue.kind == SchemaIssueKind::range) rule = FindingRule::outOfRange;
            if (issue.kind == SchemaIssueKind::notAllowed) rule = FindingRule::valueNotAllowed;
            // Path and kind form the key, so each faulty place in the JSON has its own finding,
            // while issues of the same kind at the same path add to one count.
            record(rule, message, time, node, issue.path + QLatin1Char(' ') + issue.message,
                   issue.path + QLatin1Char('|') + kSchemaIssueKindNames.name(issue.kind));
        }
    }
}

// ------------------------------------------------------------- time-driven

void ConformanceChecker::checkStale(const DateTime& now) {
    // Protocol checkers can report on time alone, such as when something expected does not arrive.
    // This pass does not depend on the stale intervals documented below.
    for (const auto& [profile, checker] : _checkers) {
        for (const auto& [topic, finding] : checker->tick(now.toQDateTime())) {
            const auto match = _index.match(topic);
            recordProtocol(finding, topic, match ? match->node : DocNodePtr(), now, nullptr);
        }
    }
    if (!_startedAt) return;
    const qint64 runMs = now.microsecondsSince(*_startedAt) / 1000;
    for (const auto& node : _documentation.topics()) {
        // Reading node->topic unchecked relies on topics() returning only nodes that have a
        // description.
        const auto& staleAfter = node->topic->interval.staleAfterMs;
        if (!staleAfter || *staleAfter < 1) continue;
        // Nothing is stale before the run itself has lasted the interval.
        if (runMs < *staleAfter) continue;
        const auto seen = _lastSeen.find(node.get());
        // A node that has not been seen is measured from the start of the check. With a limit of
        // 5000 ms and a last message 3 s into the run, 7 s gives 4000 ms and no finding, while 8 s
        // gives 5000 ms and a finding.
        const DateTime latest = seen != _lastSeen.end() ? seen->second : *_startedAt;
        const qint64 sinceMs = now.microsecondsSince(latest) / 1000;
        if (sinceMs < *staleAfter) continue;
        const QString detail =
            seen != _lastSeen.end()
                ? QStringLiteral("No message for ") + durationText(sinceMs) + QStringLiteral(", stale after ") +
                      durationText(*staleAfter)
                : QStringLiteral("No message since the check started, stale after ") + durationText(*staleAfter);
        // Built without findOrCreate(), so the limit on findings cannot hide a silent topic; the
        // documented paths bound their number instead. The topic shown is the documented path, as
        // no concrete topic is involved.
        const QString key = QStringLiteral("stale|") + node->path;
        Finding* f = _byKey.value(key);
        if (!f) {
            auto finding = std::make_unique<Finding>();
            finding->rule = FindingRule::stale;
            finding->topic = node->path;
            finding->node = node;
            finding->count = 1;
            finding->first = now;
            f = finding.get();
            _findings.push_back(std::move(finding));
            _byKey.insert(key, f);
            // findOrCreate() subtracts this number from the total, so it has to grow with each
            // stale finding.
            ++_staleFindings;
            _insertSorted(f);
        }
        // Later calls refresh time and detail while the count stays 1. When messages resume the
        // finding remains, but its last time no longer advances.
        f->last = now;
        f->detail = detail;
    }
}

// Clearing also restarts the wait for stale topics: seen times are dropped and a running check
// starts again at `now`, while one not yet started stays so. The protocol checkers keep their
// state and the message count goes on.
void ConformanceChecker::clearFindings(const DateTime& now) {
    _findings.clear();
    _byKey.clear();
    _staleFindings = 0;
    _sorted.clear();
    _lastSeen.clear();
    if (_startedAt) _startedAt = now;
}

// ------------------------------------------------------------------ reading

namespace {

// Errors come first, then topics in ascending order.
bool readsBefore(const Finding* a, const Finding* b) {
    const auto sa = a->severity();
    const auto sb = b->severity();
    if (sa != sb) return sa == FindingSeverity::error;
    return a->topic < b->topic;
}

}  // namespace

// Inserting in place spares a sort at each reading. Equal findings stay in the order of their
// creation, because upper_bound gives the position after them. Findings are not moved later, so
// severity and topic must not change once they are in the list.
void ConformanceChecker::_insertSorted(const Finding* finding) {
    _sorted.insert(std::upper_bound(_sorted.begin(), _sorted.end(), finding, readsBefore), finding);
}

// Returns copies, which stay usable after clearFindings() has destroyed the originals.
std::vector<Finding> ConformanceChecker::findings() const {
    std::vector<Finding> out;
    out.reserve(_sorted.size());
    for (const Finding* f : _sorted) out.push_back(*f);
    return out;
}

qsizetype ConformanceChecker::countOf(FindingSeverity severity) const {
    return std::count_if(_findings.begin(), _findings.end(), [&](const auto& f) { return f->severity() == severity; });
}

// Gives the worst severity for each documented path. Findings without a node, such as undocumented
// topics, are left out. The path is read from the node now, so a moved node appears under its
// present path.
QHash<QString, FindingSeverity> ConformanceChecker::severityByPath() const {
    QHash<QString, FindingSeverity> out;
    for (const auto& f : _findings) {
        if (!f->node) continue;
        auto it = out.find(f->node->path);
        if (it == out.end()) {
            out.insert(f->node->path, f->severity());
        } else if (f->severity() == FindingSeverity::error) {
            it.value() = FindingSeverity::error;
        }
    }
    return out;
}

// ------------------------------------------------------------------ helpers

QStringList ConformanceChecker::filtersOf(const TopicDocumentation& documentation) {
    QStringList texts;
    // The discovery filters count only once a discovery has taken place.
    if (documentation.lastDiscoveryAt) {
        for (const auto& f : documentation.discoverySettings.filters) {
            if (!f.exclude) texts << f.filter;
        }
    }
    for (const auto& node : documentation.topics()) {
        const auto path = DocPath::tryParse(node->path);
        if (!path) {
            texts << node->path;
            continue;
        }
        QStringList levels;
        // In MQTT "+" must fill a whole level, so a level with a fixed prefix before its parameter
        // also becomes "+". The filter may then take in more topics than the documented path.
        for (const auto& segment : path->segments()) levels << (segment.isParameter() ? QStringLiteral("+") : segment.prefix);
        texts << levels.join(QLatin1Char('/'));
    }
    // Paths that differ only in their parameters give the same filter. The loop below skips equal
    // texts, so duplicates would all reach the result.
    texts.removeDuplicates();
    std::sort(texts.begin(), texts.end());
    QStringList out;
    for (const auto& filter : texts) {
        bool covered = false;
        for (const auto& other : texts) {
            // A filter is dropped if another takes in all its topics: beside "a/#", "a/+/c" is not
            // needed.
            if (other != filter && MqttTopicFilters::covers(other, filter)) {
                covered = true;
                break;
            }
        }
        if (!covered) out << filter;
    }
    return out;
}

// The unit is chosen before rounding. Examples: 999 gives "999 ms", 1500 gives "2 s", 59600 gives
// "60 s", 90000 gives "1.5 min", 120000 gives "2 min" and 3600000 gives "1.0 h".
QString ConformanceChecker::durationText(qint64 ms) {
    if (ms < 1000) return QString::number(ms) + QStringLiteral(" ms");
    if (ms < 60000) return QString::number(qint64(std::round(double(ms) / 1000.0))) + QStringLiteral(" s");
    if (ms < 3600000) {
        if (ms % 60000 == 0) return QString::number(ms / 60000) + QStringLiteral(" min");
        return QString::number(double(ms) / 60000.0, 'f', 1) + QStringLiteral(" min");
    }
    return QString::number(double(ms) / 3600000.0, 'f', 1) + QStringLiteral(" h");
}
