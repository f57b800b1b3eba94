#pragma once

#include "app/protocol/sparkplug/spb_data_type.h"
#include "app/protocol/sparkplug/spb_payload.h"

#include <QByteArray>
#include <QDateTime>
#include <optional>
#include <vector>

// Decodes the protobuf bytes of a Sparkplug B message. A bounded decoder
// for the Sparkplug B schema: it never reads outside the given bytes, nests
// at most 200 messages below the payload, skips the fields it does not know
// and reports damage as a SparkplugFormatException with the byte offset
// where reading stopped.
//
// Nothing is copied: the payload's body, byte values and the bytes behind
// array values share the input's storage.
class SparkplugReader {
public:
    // The payload, or a FormatException. An empty input is an empty payload.
    static SpbPayload read(const QByteArray& bytes);

    // Converts the metric's value again, now that its type is known (a data
    // message's metric typed by its birth): bytes of an array type become
    // the array, integers are converted by the type.
    static void retype(SpbMetric& metric, SpbDataType type);

    // The UTC date-time `ms` milliseconds after 1970-01-01T00:00:00Z, for
    // -8.64e15 <= ms <= 8.64e15; else none.
    static std::optional<QDateTime> dateTimeOf(qint64 ms);
    // The same for an integer value; none for any other value.
    static std::optional<QDateTime> dateTimeOf(const SpbValue& value);

    // The elements of an array type from their bytes (little-endian, without
    // gaps; a trailing part of an element is ignored).
    static std::vector<SpbValue> decodeArray(const QByteArray& bytes, SpbDataType type);

    // A varint field's 64 bits converted by a type: int_value and long_value.
    static SpbValue intConversion(quint64 bits, std::optional<SpbDataType> type);
    static SpbValue longConversion(quint64 bits, std::optional<SpbDataType> type);
};
