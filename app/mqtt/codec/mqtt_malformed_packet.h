#pragma once

#include "vlm_kit/src/service/errors.h"

// Bytes from the peer that do not form a valid MQTT packet: a bad remaining
// length, a truncated field, reserved flags set, an unknown packet type. The
// connection that receives one is closed.
class MqttMalformedPacket : public VlmError {
public:
    using VlmError::VlmError;
};
