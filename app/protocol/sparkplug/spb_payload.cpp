/*
 * Finds a metric by linear scan and returns a pointer into `metrics`.
 */
#include "app/protocol/sparkplug/spb_payload.h"

const SpbMetric* SpbPayload::metric(const QString& name) const {
    for (const SpbMetric& m : metrics) {
        // An unnamed metric never matches, not even an empty `name`.
        if (m.name && *m.name == name) return &m;
    }
    return nullptr;
}
