#pragma once

#include "app/protocol/protocol_severity.h"

#include <QString>

// One violation of a protocol rule, as a checker found it.
struct ProtocolFinding {
    // The profile's id, a point and the rule's name: "sparkplug.seqGap".
    QString code;
    ProtocolSeverity severity = ProtocolSeverity::error;
    // The English sentence shown to the user.
    QString message;
    // Tells apart findings of one rule on one topic (a metric name, an order
    // id); "" when the rule needs none.
    QString key;

    bool operator==(const ProtocolFinding&) const = default;
};
