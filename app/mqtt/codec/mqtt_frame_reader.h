#pragma once

#include "app/mqtt/codec/mqtt_packet.h"

#include <QByteArray>

// Splits the received byte stream into whole packets. Bytes arrive in chunks
// of any size; a packet cut by a chunk boundary waits for the rest. Frames
// point into `buffer()`, which stays valid until the next `append`.
class MqttFrameReader {
public:
    explicit MqttFrameReader(qsizetype maximumPacketSize = 268435460) : _maximum(maximumPacketSize) {}

    void append(const QByteArray& chunk);
    // The next whole packet, or false when more bytes are needed. Throws
    // MqttMalformedPacket for a remaining length longer than four bytes or
    // a packet larger than the maximum.
    bool next(MqttFrame& frame);
    const QByteArray& buffer() const { return _buffer; }
    qsizetype pendingBytes() const { return _buffer.size() - _pos; }

private:
    QByteArray _buffer;
    qsizetype _pos = 0;
    qsizetype _maximum;
};
