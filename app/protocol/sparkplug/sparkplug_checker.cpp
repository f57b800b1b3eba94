/*
 * Checks Sparkplug B traffic message by message against what earlier messages established. `check`
 * decodes the payload, finds the state of the edge node, applies the timestamp and sequence rules,
 * then branches on the message type. Births fill a `Session` with metric definitions, data
 * messages are compared with it, and deaths change what counts as alive. The result depends on
 * arrival order, so messages must be given to one checker in the order received.
 */
#include "app/protocol/sparkplug/sparkplug_checker.h"

#include "app/protocol/sparkplug/sparkplug_profile.h"

#include <array>
#include <limits>

namespace {

// Literals: a code costs no allocation.
const std::array<QString, 12>& sparkplugRuleCodes() {
    // `code` indexes this array with the enum value, so the order must be that of `SparkplugRule`.
    // The assertion below catches a wrong count, not two swapped entries.
    static const std::array<QString, 12> codes{
        QStringLiteral("sparkplug.payload"),        QStringLiteral("sparkplug.timestampMissing"),
        QStringLiteral("sparkplug.seqMissing"),     QStringLiteral("sparkplug.seqGap"),
        QStringLiteral("sparkplug.bdSeqMissing"),   QStringLiteral("sparkplug.bdSeqMismatch"),
        QStringLiteral("sparkplug.afterDeath"),     QStringLiteral("sparkplug.deviceNotBorn"),
        QStringLiteral("sparkplug.datatypeMissing"), QStringLiteral("sparkplug.duplicateAlias"),
        QStringLiteral("sparkplug.unknownMetric"),  QStringLiteral("sparkplug.datatypeMismatch"),
    };
    static_assert(std::size_t(SparkplugRule::datatypeMismatch) + 1 == 12, "one code per rule");
    return codes;
}

ProtocolFinding finding(SparkplugRule rule, ProtocolSeverity severity, QString message, QString key = QString()) {
    return ProtocolFinding{SparkplugChecker::code(rule), severity, std::move(message), std::move(key)};
}

// The name wins over the alias: an unnamed metric with alias 7 gives "alias 7", one with neither
// gives "alias null". The text also serves as the finding's key.
QString labelOf(const SpbMetric& metric) {
    if (metric.name) return *metric.name;
    return QStringLiteral("alias ") + (metric.alias ? QString::number(*metric.alias) : QStringLiteral("null"));
}

QString typeText(qint64 code) {
    if (auto type = SpbDataTypes::of(code)) return SpbDataTypes::label(*type);
    return QString::number(code);
}

// The bdSeq metric's value as an integer; 2^63 and more count as the
// largest signed one.
std::optional<qint64> bdSeqValue(const SpbPayload& payload) {
    // None covers both an absent metric and a value that is not an integer.
    const SpbMetric* bdSeq = payload.metric(QStringLiteral("bdSeq"));
    if (!bdSeq) return std::nullopt;
    if (const qint64* value = bdSeq->value.as<qint64>()) return *value;
    if (bdSeq->value.as<quint64>()) return std::numeric_limits<qint64>::max();
    return std::nullopt;
}

// The remainder of a negative number is negative in C++, so 256 is added first: -1 becomes 255,
// and 256 becomes 0.
qint64 modulo256(qint64 value) { return ((value % 256) + 256) % 256; }

// Shared by NBIRTH and DBIRTH. Aliases are compared within this one payload only, so a device may
// reuse a number of its node without a finding.
void birthRules(const SpbPayload& payload, std::vector<ProtocolFinding>& findings) {
    QSet<qint64> aliases;
    for (const SpbMetric& metric : payload.metrics) {
        if (!metric.datatype) {
            findings.push_back(finding(SparkplugRule::datatypeMissing, ProtocolSeverity::error,
                                       QStringLiteral("Metric ") + labelOf(metric) + QStringLiteral(" has no data type in the birth"),
                                       labelOf(metric)));
        }
        if (metric.alias) {
            if (aliases.contains(*metric.alias)) {
                const QString alias = QString::number(*metric.alias);
                findings.push_back(finding(SparkplugRule::duplicateAlias, ProtocolSeverity::error,
                                           QStringLiteral("Alias ") + alias + QStringLiteral(" is used twice (") +
                                               labelOf(metric) + QLatin1Char(')'),
                                           alias));
            } else {
                aliases.insert(*metric.alias);
            }
        }
    }
}

}  // namespace

QString SparkplugChecker::code(SparkplugRule rule) { return sparkplugRuleCodes()[std::size_t(rule)]; }

std::vector<QString> SparkplugChecker::codes() { return {sparkplugRuleCodes().begin(), sparkplugRuleCodes().end()}; }

void SparkplugChecker::Session::define(std::shared_ptr<const SpbPayload> payload) {
    // The session must hold the payload, because the lookup tables point at metrics inside it.
    // Replacing `birth` without rebuilding both tables would leave them pointing at freed memory.
    birth = std::move(payload);
    defined = true;
    byName.clear();
    for (const SpbMetric& metric : birth->metrics) {
        if (metric.name) byName.insert(*metric.name, &metric);
    }
    byAlias = SparkplugProfile::aliasesOf(*birth);
}

// `topic` serves only to recognise a repeated message; the time and the snapshot flag are not
// used.
std::vector<ProtocolFinding> SparkplugChecker::check(const QString& topic, const ProtocolTopic& match, const ProtocolData& data,
                                                     const QDateTime&, bool) {
    std::vector<ProtocolFinding> findings;
    const QString& type = match.messageType;
    // Must come before the payload test, which would report a JSON or text STATE message as an
    // error.
    if (type == QLatin1String("STATE")) return findings;
    if (!std::holds_alternative<QByteArray>(data)) {
        findings.push_back(finding(SparkplugRule::payload, ProtocolSeverity::error, QStringLiteral("The payload is JSON or text, not Protobuf")));
        return findings;
    }
    std::optional<QString> tooLarge;
    const std::shared_ptr<const SpbPayload> payload = SparkplugProfile::payloadOf(data, tooLarge);
    // A null payload has two causes. The size limit is tested first, so that an oversized payload
    // gets a warning instead of the error for undecodable bytes.
    if (!payload && tooLarge) {
        // Readable as far as it was read; nothing of it was checked.
        findings.push_back(finding(SparkplugRule::payload, ProtocolSeverity::warning,
                                   QStringLiteral("The payload is too large to check: ") + *tooLarge));
        return findings;
    }
    if (!payload) {
        findings.push_back(finding(SparkplugRule::payload, ProtocolSeverity::error, QStringLiteral("The payload is not a Sparkplug B payload")));
        return findings;
    }
    const QString groupId = match.fields.value(QStringLiteral("groupId")).value_or(QString());
    const QString edgeNodeId = match.fields.value(QStringLiteral("edgeNodeId")).value_or(QString());
    const QString deviceId = match.fields.value(QStringLiteral("deviceId")).value_or(QString());
    // Created at the node's first decodable message. The device id is not part of the key, because
    // a node and its devices share one sequence and one alive state.
    EdgeNode& node = _edgeNodes[groupId + QLatin1Char('/') + edgeNodeId];

    // These types skip both the timestamp and the sequence rule, and they leave `lastSeq` as it
    // was.
    const bool exempt = type == QLatin1String("NDEATH") || type == QLatin1String("NCMD") || type == QLatin1String("DCMD");
    if (!exempt && !payload->timestamp) {
        findings.push_back(finding(SparkplugRule::timestampMissing, ProtocolSeverity::warning, type + QStringLiteral(" without a payload timestamp")));
    }
    if (!exempt) {
        if (!payload->seq) {
            findings.push_back(finding(SparkplugRule::seqMissing, ProtocolSeverity::error, type + QStringLiteral(" without a sequence number")));
        } else {
            const qint64 seq = *payload->seq;
            const QByteArray& bytes = std::get<QByteArray>(data.variant());
            // The same number, topic and bytes as the previous numbered message is a second
            // delivery, not a gap. Without this, 5 followed by the same 5 would be reported as
            // "expected 6".
            const bool repeated = node.lastSeq && modulo256(seq) == *node.lastSeq && topic == node.lastSeqTopic &&
                                  bytes == node.lastSeqPayload;
            // An NBIRTH may start at any number, and the first number seen has nothing to follow.
            if (!repeated && type != QLatin1String("NBIRTH") && node.lastSeq) {
                // Wraps after 255: (255 + 1) % 256 is 0. The number is compared as received, so
                // 256 after 255 is reported although it is stored as 0 below.
                const qint64 expected = (*node.lastSeq + 1) % 256;
                if (seq != expected) {
                    findings.push_back(finding(SparkplugRule::seqGap, ProtocolSeverity::warning,
                                               QStringLiteral("Sequence number %1 after %2, expected %3: messages were lost or reordered")
                                                   .arg(seq)
                                                   .arg(*node.lastSeq)
                                                   .arg(expected)));
                }
            }
            // Continues from the received number even after a gap, so one loss gives one finding:
            // after 5, 8 is reported and 9 is not.
            node.lastSeq = modulo256(seq);
            node.lastSeqTopic = topic;
            node.lastSeqPayload = bytes;
        }
    }

    // Speaks up only after an NDEATH was seen; a node whose state is still unknown gives no
    // finding. The message is processed further either way.
    auto aliveRule = [&] {
        if (node.alive == Alive::dead) {
            findings.push_back(finding(SparkplugRule::afterDeath, ProtocolSeverity::error,
                                       type + QStringLiteral(" while the edge node is dead (after NDEATH, before NBIRTH)")));
        }
    };
    auto metricRules = [&](const Session& session) {
        // Without a birth seen there are no definitions, and every metric would look unknown.
        if (!session.defined) return;
        for (const SpbMetric& metric : payload->metrics) {
            const SpbMetric* definition = nullptr;
            // A metric with a name is looked up by name alone; its alias is not tried when the
            // name is missing from the birth.
            if (metric.name) {
                definition = session.byName.value(*metric.name, nullptr);
            } else if (metric.alias) {
                definition = session.byAlias.value(*metric.alias, nullptr);
            }
            // A metric with neither name nor alias also ends here, labelled "alias null".
            if (!definition) {
                const QString label = labelOf(metric);
                findings.push_back(finding(SparkplugRule::unknownMetric, ProtocolSeverity::error,
                                           type + QStringLiteral(" has metric ") + label + QStringLiteral(" that the birth does not define"),
                                           label));
                continue;
            }
            // Data messages may leave the type out, so types are compared only when both sides
            // state one.
            if (metric.datatype && definition->datatype && *metric.datatype != *definition->datatype) {
                const QString label = labelOf(metric);
                // The sentence uses the name from the birth, the key the label from the message:
                // for alias 7 defined as "Temp", the text says "Temp" and the key is "alias 7".
                findings.push_back(finding(SparkplugRule::datatypeMismatch, ProtocolSeverity::error,
                                           QStringLiteral("Metric ") + definition->name.value_or(label) + QStringLiteral(" is ") +
                                               typeText(*metric.datatype) + QStringLiteral(", the birth says ") +
                                               typeText(*definition->datatype),
                                           label));
            }
        }
    };

    if (type == QLatin1String("NBIRTH")) {
        if (!payload->metric(QStringLiteral("bdSeq"))) {
            findings.push_back(finding(SparkplugRule::bdSeqMissing, ProtocolSeverity::error, QStringLiteral("NBIRTH without the bdSeq metric")));
        }
        // Kept for the NDEATH to be matched against. Without an integer value here, a later NDEATH
        // is accepted whatever its number.
        node.birthBdSeq = bdSeqValue(*payload);
        node.alive = Alive::alive;
        // A new node session ends those of its devices: each needs a new DBIRTH. Clearing the dead
        // ones too means that early data is no longer described as "after its DDEATH".
        node.devices.clear();
        node.deadDevices.clear();
        birthRules(*payload, findings);
        node.session.define(payload);
    } else if (type == QLatin1String("NDEATH")) {
        const auto bdSeq = bdSeqValue(*payload);
        if (!bdSeq) {
            findings.push_back(finding(SparkplugRule::bdSeqMissing, ProtocolSeverity::error, QStringLiteral("NDEATH without the bdSeq metric")));
        } else if (node.alive == Alive::alive && node.birthBdSeq && *node.birthBdSeq != *bdSeq) {
            findings.push_back(finding(SparkplugRule::bdSeqMismatch, ProtocolSeverity::warning,
                                       QStringLiteral("NDEATH has bdSeq %1, the NBIRTH had %2; it belongs to another session and is ignored")
                                           .arg(*bdSeq)
                                           .arg(*node.birthBdSeq)));
            // Returns before the state changes, so a late NDEATH of an older session does not kill
            // the current one: with a birth at 4, a death with 3 is reported and the node stays
            // alive.
            return findings;
        }
        // Also reached when bdSeq is missing: the death is reported but still takes effect.
        node.alive = Alive::dead;
        // The next numbered message is then not compared with the count from before the death.
        node.lastSeq.reset();
    } else if (type == QLatin1String("DBIRTH")) {
        aliveRule();
        birthRules(*payload, findings);
        // Replaces the definitions of an earlier birth of this device. This happens even when the
        // node is dead, so the device's data can still be checked.
        node.devices[deviceId].define(payload);
        node.deadDevices.remove(deviceId);
    } else if (type == QLatin1String("DDEATH")) {
        aliveRule();
        // The two containers exclude each other: a death moves the device out of `devices`, a
        // birth out of `deadDevices`.
        node.deadDevices.insert(deviceId);
        node.devices.remove(deviceId);
    } else if (type == QLatin1String("NDATA")) {
        aliveRule();
        metricRules(node.session);
    } else if (type == QLatin1String("DDATA")) {
        aliveRule();
        const bool dead = node.deadDevices.contains(deviceId);
        const auto entry = node.devices.constFind(deviceId);
        const bool born = entry != node.devices.cend();
        // A device without a birth is reported only when the node's own birth was seen. If the
        // node is unknown, the DBIRTH may have come before checking began; if it is dead,
        // `aliveRule` has already reported it.
        if (dead || (!born && node.alive == Alive::alive)) {
            QString message = QStringLiteral("DDATA from device ") + deviceId + QStringLiteral(" before its DBIRTH");
            if (dead) message += QStringLiteral(" (after its DDEATH)");
            findings.push_back(finding(SparkplugRule::deviceNotBorn, ProtocolSeverity::error, message));
        }
        // Data from an unborn or dead device gets no metric findings, as its definitions are
        // absent.
        if (born) metricRules(*entry);
    }
    // NCMD and DCMD have no branch above: their payload must decode, and nothing more is asked of
    // them.
    return findings;
}
