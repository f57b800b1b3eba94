/*
 * Counts the open batches of a thread and lists the transports that hold writes. Only the
 * outermost destructor sends: with two nested batches, the inner one lowers the depth from 2 to 1
 * and returns.
 */
#include "app/mqtt/transport/mqtt_write_batch.h"

#include "app/mqtt/transport/mqtt_transport.h"

#include <QPointer>
#include <utility>
#include <vector>

namespace {

struct OpenBatches {
    int depth = 0;
    std::vector<QPointer<MqttTransport>> holding;
};

thread_local OpenBatches batches;

}  // namespace

MqttWriteBatch::MqttWriteBatch() { ++batches.depth; }

MqttWriteBatch::~MqttWriteBatch() {
    if (--batches.depth > 0) return;
    // A transport's writes may open batches of their own, or enlist again.
    while (!batches.holding.empty()) {
        std::vector<QPointer<MqttTransport>> holding;
        // Swapped out first, because enlisting during the loop would invalidate its iterators; the
        // outer loop picks up newcomers.
        holding.swap(batches.holding);
        for (const QPointer<MqttTransport>& transport : holding) {
            if (transport) transport->sendHeld();
        }
    }
}

bool MqttWriteBatch::isOpen() { return batches.depth > 0; }

void MqttWriteBatch::enlist(MqttTransport* transport) { batches.holding.emplace_back(transport); }
