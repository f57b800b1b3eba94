#pragma once

// Hostile Sparkplug B payloads for the tests of the reader and of the screens
// that show what it reads.

#include "app/protocol/sparkplug/sparkplug_profile.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"

#include <QByteArray>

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

}  // namespace test_support
