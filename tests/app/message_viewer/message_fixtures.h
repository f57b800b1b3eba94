/*
 * Builds received messages for tests without a broker, all stamped with one fixed local time
 * unless given another.
 */
#pragma once

#include "app/mqtt/received_mqtt_message.h"

#include <memory>

namespace test_messages {

inline const DateTime& noon() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const DateTime at = DateTime::local(2024, 5, 1, 12);
    return at;
}

inline ReceivedMqttMessagePtr message(const QString& topic, const QByteArray& payload = "x", DateTime at = noon(),
                                      bool retain = false) {
    auto m = std::make_shared<ReceivedMqttMessage>();
    m->topic = topic;
    m->payload = payload;
    m->receivedOn = at;
    m->retain = retain;
    return m;
}

}  // namespace test_messages
