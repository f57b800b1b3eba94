#pragma once

#include "app/protocol/protocol_checker.h"
#include "app/protocol/sparkplug/spb_payload.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// The rules SparkplugChecker raises; a finding's code is "sparkplug.", then
// the rule's name.
enum class SparkplugRule {
    payload,
    timestampMissing,
    seqMissing,
    seqGap,
    bdSeqMissing,
    bdSeqMismatch,
    afterDeath,
    deviceNotBorn,
    datatypeMissing,
    duplicateAlias,
    unknownMetric,
    datatypeMismatch,
};

// Checks Sparkplug B traffic against the rules of the protocol: payloads that
// are no Sparkplug, missing timestamps and sequence numbers, sequence gaps,
// births without and deaths with the wrong bdSeq, messages of dead edge
// nodes and of devices not born, metrics the birth does not define or types
// differently, untyped metrics and repeated aliases in births. It follows one
// session per edge node; it has no rules in time.
class SparkplugChecker final : public ProtocolChecker {
public:
    // "sparkplug.seqGap"
    static QString code(SparkplugRule rule);
    // The code of every rule, in declaration order.
    static std::vector<QString> codes();

    std::vector<ProtocolFinding> check(const QString& topic, const ProtocolTopic& match, const ProtocolData& data,
                                       const QDateTime& time, bool snapshot) override;

private:
    // The metric definitions of one birth.
    struct Session {
        bool defined = false;
        std::shared_ptr<const SpbPayload> birth;  // keeps the definitions below alive
        QHash<QString, const SpbMetric*> byName;
        QHash<qint64, const SpbMetric*> byAlias;

        void define(std::shared_ptr<const SpbPayload> payload);
    };

    enum class Alive { unknown, alive, dead };

    struct EdgeNode {
        std::optional<qint64> lastSeq;
        // The last message that carried a seq: a repeated delivery of it
        // (the same topic, bytes and seq right after it, as a broker sends
        // a message once per overlapping subscription) breaks no sequence.
        QString lastSeqTopic;
        QByteArray lastSeqPayload;
        std::optional<qint64> birthBdSeq;
        Alive alive = Alive::unknown;
        Session session;
        QHash<QString, Session> devices;
        QSet<QString> deadDevices;
    };

    QHash<QString, EdgeNode> _edgeNodes;
};
