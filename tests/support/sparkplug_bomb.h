#pragma once

// Hostile Sparkplug B payloads for the tests of the reader and of the screens
// that show what it reads.

#include "app/protocol/sparkplug/sparkplug_profile.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"

#include <QByteArray>
#include <cstring>

namespace test_support {

// The bytes of `metrics` empty metrics (field 2, length 0: "12 00" each):
// each decodes to a whole metric record.
inline QByteArray emptyMetrics(qsizetype metrics) {
    QByteArray bytes;
    bytes.reserve(metrics * 2);
    for (qsizetype i = 0; i < metrics; ++i) bytes.append("\x12\x00", 2);
    return bytes;
}

// A compressed payload whose zlib body inflates to `metrics` empty metrics:
// a few KiB for millions of metrics.
inline QByteArray compressedEmptyMetrics(qsizetype metrics) {
    SpbPayload outer;
    outer.uuid = SparkplugProfile::kCompressedUuid;
    outer.body = qCompress(emptyMetrics(metrics), 9).mid(4);  // without Qt's length prefix: a zlib stream
    outer.seq = 0;
    return SparkplugWriter::write(outer);
}

// An uncompressed birth-sized payload (seq 0) of `metrics` Double metrics
// named "Line/m<i>" with the value i, encoded here field by field: a million
// of them make about 25 MB, which the writer would need a million records
// for.
inline QByteArray namedDoubleMetrics(qsizetype metrics) {
    QByteArray bytes;
    bytes.reserve(metrics * 30 + 2);
    bytes.append("\x18\x00", 2);  // seq 0
    for (qsizetype i = 0; i < metrics; ++i) {
        const QByteArray name = "Line/m" + QByteArray::number(i);
        QByteArray metric;
        metric.append(char(0x0a));  // name
        metric.append(char(name.size()));
        metric.append(name);
        metric.append("\x20\x0a", 2);  // datatype Double
        metric.append(char(0x69));      // double_value, 8 bytes little-endian
        const double value = double(i);
        char raw[8];
        std::memcpy(raw, &value, 8);
        metric.append(raw, 8);
        bytes.append(char(0x12));  // metrics
        bytes.append(char(metric.size()));
        bytes.append(metric);
    }
    return bytes;
}

}  // namespace test_support
