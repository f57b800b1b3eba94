#pragma once

#include "app/protocol/sparkplug/spb_value.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// A Sparkplug B payload. One the reader decoded may share byte storage with
// its input: `body`, byte values and the bytes behind array values.
struct SpbPayload {
    std::optional<qint64> timestamp;  // milliseconds since 1970-01-01 UTC
    std::vector<SpbMetric> metrics;   // in message order
    std::optional<qint64> seq;
    // "SPBV1.0_COMPRESSED" marks a compressed payload whose `body` holds the
    // compressed inner payload.
    std::optional<QString> uuid;
    std::optional<QByteArray> body;
    // Set only on a payload unpacked from a compressed one: its algorithm.
    // Never read from or written to bytes.
    std::optional<QString> compression;

    // The first metric named `name`, or none.
    const SpbMetric* metric(const QString& name) const;

    bool operator==(const SpbPayload&) const = default;
};
