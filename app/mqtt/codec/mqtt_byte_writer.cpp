/*
 * Appends MQTT fields to one growing buffer, integers with the high byte first, strings and binary
 * data behind a 2-byte length. Limits are checked before the first append, so a call that throws
 * ArgumentError for its size leaves the buffer as it was.
 */
#include "app/mqtt/codec/mqtt_byte_writer.h"

#include "vlm_kit/src/service/errors.h"

void MqttByteWriter::writeUint16(quint16 value) {
    _out.append(char(value >> 8));
    _out.append(char(value & 0xff));
}

void MqttByteWriter::writeUint32(quint32 value) {
    _out.append(char(value >> 24));
    _out.append(char((value >> 16) & 0xff));
    _out.append(char((value >> 8) & 0xff));
    _out.append(char(value & 0xff));
}

void MqttByteWriter::writeVariableInt(quint32 value) {
    if (value > kMaxVariableInt) throw ArgumentError(QStringLiteral("Value too large for a variable byte integer"));
    // Seven bits per byte, lowest first, with the top bit set while more follow: 321 becomes 0xC1
    // 0x02. Testing at the end makes 0 still yield one byte.
    do {
        quint8 b = value & 0x7f;
        value >>= 7;
        if (value > 0) b |= 0x80;
        _out.append(char(b));
    } while (value > 0);
}

void MqttByteWriter::writeString(const QString& text) { writeUtf8(text.toUtf8()); }

void MqttByteWriter::writeUtf8(const QByteArray& utf8) {
    // The limit counts encoded bytes, not characters.
    if (utf8.size() > 0xffff) throw ArgumentError(QStringLiteral("String longer than 65535 bytes"));
    writeUint16(quint16(utf8.size()));
    _out.append(utf8);
}

void MqttByteWriter::writeBinary(const QByteArray& bytes) {
    if (bytes.size() > 0xffff) throw ArgumentError(QStringLiteral("Binary data longer than 65535 bytes"));
    writeUint16(quint16(bytes.size()));
    _out.append(bytes);
}

int MqttByteWriter::variableIntSize(quint32 value) {
    if (value < 128) return 1;
    if (value < 16384) return 2;
    if (value < 2097152) return 3;
    return 4;
}
