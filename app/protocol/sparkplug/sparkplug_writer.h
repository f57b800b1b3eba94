#pragma once

#include "app/protocol/sparkplug/spb_payload.h"

#include <QByteArray>

// Encodes an SpbPayload as the protobuf bytes of a Sparkplug B message:
// fields in ascending number order within each message, optional fields
// only when set, each metric value in the field its data type names.
class SparkplugWriter {
public:
    // The bytes of the payload. A value whose kind does not fit the type
    // that decides its encoding (a text for an Int32 metric) throws a
    // TypeError; nothing is returned then. `compression` and `valueType` are
    // never written.
    static QByteArray write(const SpbPayload& payload);
};
