#pragma once

#include "app/model/protocol/spb_data_type.h"
#include "app/protocol/sparkplug/spb_payload.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

// Decodes the protobuf bytes of a Sparkplug B message. A bounded decoder
// for the Sparkplug B schema: it never reads outside the given bytes, nests
// at most 200 messages below the payload, builds at most kMaxDecodedBytes of
// records and texts, skips the fields it does not know and reports damage as
// a SparkplugFormatException with the byte offset where reading stopped.
//
// Nothing is copied: the payload's body, byte values and the bytes behind
// array values share the input's storage.
class SparkplugReader {
public:
    // The most memory that the decoded form of one payload may take (its
    // metrics, values, rows and texts): a birth of a million metrics with
    // names and properties takes about half of it. Only a payload built to
    // exhaust memory passes it, as a few KiB of gzip can that inflate to
    // millions of empty metrics; the reader refuses such a payload before
    // it allocates the records that would pass the budget.
    static constexpr qint64 kMaxDecodedBytes = qint64(1) << 30;

    // What one reading may build: the decoded bytes (records and texts) and
    // the metrics at the payload's top level. A payload over it fails with a
    // SparkplugTooLargeException before its metrics are built; the metrics
    // are counted first, which costs a walk over their bytes and nothing else.
    struct Budget {
        qint64 decodedBytes = kMaxDecodedBytes;
        std::size_t metrics = std::numeric_limits<std::size_t>::max();
    };

    // The payload, or a FormatException. An empty input is an empty payload.
    static SpbPayload read(const QByteArray& bytes);
    static SpbPayload read(const QByteArray& bytes, const Budget& budget);

    // What a one-line summary needs of a payload: its fields, its first
    // metrics, how many metrics it has and the later metrics that `wants`
    // picks by their name's UTF-8 bytes (empty without a name) and alias.
    struct Skim {
        SpbPayload head;  // all but its metrics past the first ones asked for
        std::size_t metricCount = 0;
        std::vector<SpbMetric> wanted;  // in message order
    };
    using MetricWanted = std::function<bool(QByteArrayView name, std::optional<qint64> alias)>;
    // Walks the whole payload with the checks and the budget of `read`, and
    // fails where `read` fails, but builds only those metrics: its memory
    // stays small however many metrics the payload holds.
    static Skim skim(const QByteArray& bytes, std::size_t firstMetrics, const MetricWanted& wants = {});
    static Skim skim(const QByteArray& bytes, std::size_t firstMetrics, const MetricWanted& wants,
                     const Budget& budget);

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
    // How many elements decodeArray gives for these bytes, without building
    // them. `retype` leaves an array that would pass the budget as bytes.
    static std::size_t arrayLength(const QByteArray& bytes, SpbDataType type);

    // A varint field's 64 bits converted by a type: int_value and long_value.
    static SpbValue intConversion(quint64 bits, std::optional<SpbDataType> type);
    static SpbValue longConversion(quint64 bits, std::optional<SpbDataType> type);
};
