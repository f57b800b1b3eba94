/*
 * Builds the broker information for MQTT 3.1.1, leaving the other optional fields unset.
 */
#include "app/mqtt/broker_info.h"

BrokerInfo BrokerInfo::forMqtt311() {
    BrokerInfo info;
    info.protocolVersion = MqttProtocolVersion::v311;
    info.reasonCode = QStringLiteral("Connection accepted (0x00)");
    return info;
}
