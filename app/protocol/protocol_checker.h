#pragma once

#include "app/protocol/protocol_data.h"
#include "app/protocol/protocol_finding.h"
#include "app/protocol/protocol_topic.h"

#include <QDateTime>
#include <QString>
#include <utility>
#include <vector>

// Checks the traffic of one protocol against its rules, message by message;
// keeps whatever it needs to remember between messages.
class ProtocolChecker {
public:
    virtual ~ProtocolChecker() = default;

    // The findings of one message, in the order found. `snapshot` is true for
    // a retained message delivered at the start rather than live traffic.
    virtual std::vector<ProtocolFinding> check(const QString& topic, const ProtocolTopic& match,
                                               const ProtocolData& data, const QDateTime& time, bool snapshot) = 0;

    // Findings that arise from the passing of time alone (a silence, an
    // unanswered request), each with its topic. None unless a checker says so.
    virtual std::vector<std::pair<QString, ProtocolFinding>> tick(const QDateTime& now) {
        Q_UNUSED(now);
        return {};
    }
};
