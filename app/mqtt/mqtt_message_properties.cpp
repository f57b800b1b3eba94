/*
 * Tells whether there are properties worth sending: texts or data that are set but empty count as
 * absent, while an expiry of 0 counts.
 */
#include "app/mqtt/mqtt_message_properties.h"

bool MqttMessageProperties::isEmpty() const {
    return (!contentType || contentType->isEmpty()) && (!responseTopic || responseTopic->isEmpty()) &&
           (!correlationData || correlationData->isEmpty()) && !messageExpiryInterval && !payloadFormatUtf8 &&
           userProperties.isEmpty() && subscriptionIdentifiers.isEmpty();
}
