#pragma once

#include "app/protocol/protocol_profile.h"
#include "app/protocol/sparkplug/spb_payload.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>

// The protocol profile of Sparkplug B: the "spBv1.0" namespace and the host
// applications' STATE topics. It reads payloads (compressed ones too) once
// per payload, interprets them for the viewer and makes the rule checker. Its
// static helpers (topics, bdSeq, aliases, units, value texts) serve the live
// state, the rebirth command and the views.
//
// Stateless: any number of instances behave alike.
class SparkplugProfile final : public ProtocolProfile, public std::enable_shared_from_this<SparkplugProfile> {
public:
    // The uuid that marks a payload whose body holds another, compressed one.
    static inline const QString kCompressedUuid = QStringLiteral("SPBV1.0_COMPRESSED");

    // What the profile reads of one payload for the screens, the summaries
    // and the live state: far above what a real edge node sends, and little
    // enough that reading, listing and sorting it keeps a window answering.
    // A payload over it is shown as too large (with its size and metric
    // count) and is otherwise left as it came.
    static constexpr std::size_t kMaxShownMetrics = 20'000;
    static constexpr qint64 kMaxShownDecodedBytes = qint64(64) << 20;

    QString id() const override { return QStringLiteral("sparkplug"); }
    QString name() const override { return QStringLiteral("Sparkplug"); }

    // "spBv1.0/<group>/<node verb>/<node>", "spBv1.0/<group>/<device
    // verb>/<node>/<device>", "STATE/<host>" and "spBv1.0/STATE/<host>";
    // empty levels match too.
    std::optional<ProtocolTopic> matchTopic(const QString& topic) const override;

    // STATE payloads as a host state, unreadable bytes as "Not a Sparkplug B
    // payload", everything else through the interpretation builder (which
    // re-types the cached payload by its birth in place). None for a STATE
    // that says neither online nor offline and for JSON on a data topic.
    std::shared_ptr<const Interpretation> interpret(
        const ProtocolTopic& topic, const ProtocolData& data,
        const InterpretationContext& context = NoContext::instance()) const override;

    // The summary and level of `interpret` without reading the whole payload
    // when it was not read yet: the reader walks it with all its checks and
    // its budget (so an unreadable payload gets the same line), but builds
    // only the listed metrics and bdSeq, and looks up in the birth only those
    // metrics' definitions.
    std::shared_ptr<const Interpretation> summarize(
        const ProtocolTopic& topic, const ProtocolData& data,
        const InterpretationContext& context = NoContext::instance()) const override;

    std::unique_ptr<ProtocolChecker> createChecker() const override;

    // "spBv1.0/<group>/<type>/<node>" and "/<device>" when one is given.
    static QString topicOf(const QString& messageType, const QString& groupId, const QString& edgeNodeId,
                           const std::optional<QString>& deviceId = std::nullopt);
    // The topic of the birth that defines a node or device message.
    static QString birthTopicOf(const ProtocolTopic& topic);

    // The parsed payload when the data is bytes that hold a readable
    // (possibly compressed) Sparkplug payload, else null. With the data's
    // memo the outcome, unreadable included, is kept there: one decode per
    // payload, and every caller shares (and may re-type) the same payload.
    // Only failures that are no format errors propagate.
    static std::shared_ptr<SpbPayload> payloadOf(const ProtocolData& data);
    // The same; when the bytes are a payload too large to read (over
    // kMaxShownMetrics or kMaxShownDecodedBytes), `tooLarge` gets its size
    // as the screens show it: "<n> metrics, <m> bytes".
    static std::shared_ptr<SpbPayload> payloadOf(const ProtocolData& data, std::optional<QString>& tooLarge);
    // The same for bytes without a memo: decoded on every call.
    static std::shared_ptr<SpbPayload> payloadOf(const QByteArray& bytes);

    // The "bdSeq" metric's value when it is a signed integer, else none.
    static std::optional<qint64> bdSeqOf(const SpbPayload& payload);
    // The metrics that have an alias, by alias (a later one wins). The
    // pointers are into the payload.
    static QHash<qint64, const SpbMetric*> aliasesOf(const SpbPayload& payload);
    // The text of the first property "engUnit", "unit" or "engineeringUnits"
    // (any case) that holds a text; none without one.
    static std::optional<QString> unitOf(const SpbMetric& metric);

    // The display text of a metric, property or data-set value.
    static QString formatData(const SpbValue& value);
    // "null" for a null metric, else formatData of its value.
    static QString formatValue(const SpbMetric& metric);
    // A floating-point number: whole numbers below 10^15 without decimals,
    // else 7 significant digits ("123.4568", "1.000000e+15").
    static QString formatNumber(double value);
    // The ISO-8601 text of milliseconds since the epoch in UTC, or "<n> (not
    // a time in milliseconds)".
    static QString formatTimestamp(qint64 milliseconds);

private:
    std::shared_ptr<const ProtocolProfile> self() const { return weak_from_this().lock(); }
};
