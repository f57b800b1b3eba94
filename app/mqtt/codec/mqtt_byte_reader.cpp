#include "app/mqtt/codec/mqtt_byte_reader.h"

#include "app/mqtt/codec/mqtt_malformed_packet.h"

MqttByteReader::MqttByteReader(const QByteArray& source, qsizetype offset, qsizetype length)
    : _source(source), _data(source.constData()), _pos(offset), _end(offset + length) {
    if (offset < 0 || length < 0 || offset + length > source.size()) {
        throw MqttMalformedPacket(QStringLiteral("Packet body outside the received bytes"));
    }
}

void MqttByteReader::need(qsizetype count) const {
    if (count > _end - _pos) throw MqttMalformedPacket(QStringLiteral("Packet ends inside a field"));
}

quint8 MqttByteReader::readByte() {
    need(1);
    return quint8(_data[_pos++]);
}

quint16 MqttByteReader::readUint16() {
    need(2);
    const auto* p = reinterpret_cast<const uchar*>(_data + _pos);
    _pos += 2;
    return quint16((p[0] << 8) | p[1]);
}

quint32 MqttByteReader::readUint32() {
    need(4);
    const auto* p = reinterpret_cast<const uchar*>(_data + _pos);
    _pos += 4;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint32 MqttByteReader::readVariableInt() {
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) {
        const quint8 b = readByte();
        value |= quint32(b & 0x7f) << (7 * i);
        if ((b & 0x80) == 0) return value;
    }
    throw MqttMalformedPacket(QStringLiteral("Variable byte integer longer than four bytes"));
}

QString MqttByteReader::readString() { return decodeString(readStringBytes()); }

QByteArrayView MqttByteReader::readStringBytes() {
    const quint16 len = readUint16();
    need(len);
    const char* p = _data + _pos;
    _pos += len;
    return QByteArrayView(p, len);
}

QString MqttByteReader::decodeString(QByteArrayView bytes) {
    const char* p = bytes.data();
    const qsizetype len = bytes.size();
    // Plain ASCII (the usual topic) needs no UTF-8 validation.
    bool ascii = true;
    for (qsizetype i = 0; i < len; ++i) {
        if (uchar(p[i]) >= 0x80 || p[i] == 0) {
            ascii = false;
            break;
        }
    }
    if (ascii) return QString::fromLatin1(p, len);
    for (qsizetype i = 0; i < len; ++i) {
        if (p[i] == 0) throw MqttMalformedPacket(QStringLiteral("UTF-8 string holds a null character"));
    }
    if (!bytes.isValidUtf8()) throw MqttMalformedPacket(QStringLiteral("String is not valid UTF-8"));
    return QString::fromUtf8(p, len);
}

QByteArray MqttByteReader::readBinary() {
    const quint16 len = readUint16();
    return readBytes(len);
}

QByteArray MqttByteReader::readBytes(qsizetype count) {
    need(count);
    QByteArray out = takeSlice(_source, _pos, count);
    _pos += count;
    return out;
}

QByteArray MqttByteReader::readRemaining() { return readBytes(_end - _pos); }

QByteArray MqttByteReader::takeSlice(const QByteArray& source, qsizetype pos, qsizetype count) {
    if (count == 0) return QByteArray();
    // Share when the slice ends with the buffer (so that the buffer's
    // terminating zero follows it, as any QByteArray's does) and fills at
    // least half of what the buffer allocated: copying it would cost most,
    // and keeping the rest alive costs little. Measured against the
    // allocation, not the bytes in use: a read buffer may hold a few bytes
    // in a block many times their size, which a kept slice would pin.
    if (pos + count == source.size() && count * 2 >= source.capacity()) {
        QByteArray::DataPointer shared = const_cast<QByteArray&>(source).data_ptr();  // takes a reference
        if (shared.d_ptr() != nullptr) {
            QByteArray::DataPointer slice(shared.d_ptr(), shared.data() + pos, count);
            shared.d_ptr()->ref();
            return QByteArray(std::move(slice));
        }
    }
    return QByteArray(source.constData() + pos, count);
}
