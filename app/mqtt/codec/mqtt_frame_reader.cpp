#include "app/mqtt/codec/mqtt_frame_reader.h"

#include "app/mqtt/codec/mqtt_malformed_packet.h"

void MqttFrameReader::append(const QByteArray& chunk) {
    if (_pos >= _buffer.size()) {
        _buffer = chunk;  // the usual case: no partial packet waiting, no copy
        _pos = 0;
        return;
    }
    if (_pos > 0) {
        // Keep only what is not read yet; later chunks append to it in place.
        QByteArray rest;
        rest.reserve(_buffer.size() - _pos + chunk.size());
        rest.append(_buffer.constData() + _pos, _buffer.size() - _pos);
        _buffer = std::move(rest);
        _pos = 0;
    }
    _buffer.append(chunk);
}

bool MqttFrameReader::next(MqttFrame& frame) {
    const qsizetype available = _buffer.size() - _pos;
    if (available < 2) return false;
    const auto* p = reinterpret_cast<const uchar*>(_buffer.constData() + _pos);
    quint32 length = 0;
    int i = 1;
    for (;; ++i) {
        if (i > 4) throw MqttMalformedPacket(QStringLiteral("Remaining length longer than four bytes"));
        if (i >= available) return false;
        const uchar b = p[i];
        length |= quint32(b & 0x7f) << (7 * (i - 1));
        if ((b & 0x80) == 0) break;
    }
    const qsizetype headerSize = i + 1;
    if (qsizetype(length) + headerSize > _maximum) throw MqttMalformedPacket(QStringLiteral("Packet larger than allowed"));
    if (available < headerSize + qsizetype(length)) return false;
    frame.header = p[0];
    frame.bodyOffset = _pos + headerSize;
    frame.bodyLength = qsizetype(length);
    _pos += headerSize + qsizetype(length);
    return true;
}
