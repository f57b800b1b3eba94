/*
 * Restores send order by sorting a copied list on `sequence`, since the hash itself keeps none.
 */
#include "app/mqtt/mqtt_session_state.h"

#include <algorithm>

QList<MqttSessionState::Outgoing> MqttSessionState::outgoingInOrder() const {
    QList<Outgoing> all = outgoing.values();
    std::sort(all.begin(), all.end(), [](const Outgoing& a, const Outgoing& b) { return a.sequence < b.sequence; });
    return all;
}
