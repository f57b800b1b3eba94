#pragma once

#include "app/mqtt/codec/mqtt_packet.h"

#include <QByteArray>
#include <deque>

// Splits the received byte stream into whole packets. Bytes arrive in chunks
// of any size and are kept as they came, in a queue: appending never copies
// what is waiting. A packet inside one chunk is read where it lies; only a
// packet cut by a chunk boundary is joined into a buffer of its own (one copy
// of that packet, its exact size). A large packet is joined as its chunks
// arrive, once its size is known: its buffer's memory is touched a chunk at a
// time rather than all at once when its last byte comes (for a 25 MB packet,
// a third of a second at once on a busy machine).
class MqttFrameReader {
public:
    // A packet at least this large is joined as it arrives.
    static constexpr qsizetype kJoinAsItArrives = 1 << 20;

    explicit MqttFrameReader(qsizetype maximumPacketSize = 268435460) : _maximum(maximumPacketSize) {}

    void append(QByteArray chunk);
    // The next whole packet, or false when more bytes are needed. Throws
    // MqttMalformedPacket for a remaining length longer than four bytes or
    // a packet larger than the maximum.
    bool next(MqttFrame& frame);
    // The bytes that the frame last returned by `next` points into; valid
    // until the next call of `next`.
    const QByteArray& buffer() const { return _inJoined ? _joined : _chunks.front(); }
    // Bytes received and not yet returned as a frame.
    qsizetype pendingBytes() const { return _pending; }

private:
    uchar byteAt(qsizetype index) const;

    std::deque<QByteArray> _chunks;
    qsizetype _pos = 0;  // read position in the first chunk
    qsizetype _pending = 0;
    qsizetype _maximum;
    QByteArray _joined;
    bool _inJoined = true;  // the last frame lies in _joined, else in the first chunk
    // A large packet being joined as it arrives: its size and header size, and
    // how much of it _joined holds; the chunks queue nothing meanwhile.
    qsizetype _arriving = 0;
    qsizetype _arrivingHeader = 0;
    qsizetype _arrived = 0;
};
