#include "app/mqtt/codec/mqtt_frame_reader.h"

#include "app/mqtt/codec/mqtt_malformed_packet.h"

#include <cstring>

void MqttFrameReader::append(QByteArray chunk) {
    if (chunk.isEmpty()) return;
    _pending += chunk.size();
    if (_arriving > 0 && _arrived < _arriving) {
        const qsizetype n = std::min(chunk.size(), _arriving - _arrived);
        std::memcpy(_joined.data() + _arrived, chunk.constData(), size_t(n));
        _arrived += n;
        if (n == chunk.size()) return;
        chunk = chunk.sliced(n);  // what follows the packet waits in the queue
    }
    _chunks.push_back(std::move(chunk));
}

uchar MqttFrameReader::byteAt(qsizetype index) const {
    index += _pos;
    for (const QByteArray& chunk : _chunks) {
        if (index < chunk.size()) return uchar(chunk.constData()[index]);
        index -= chunk.size();
    }
    return 0;  // never reached: callers stay within pendingBytes()
}

bool MqttFrameReader::next(MqttFrame& frame) {
    if (_arriving > 0) {
        if (_arrived < _arriving) return false;
        frame.header = uchar(_joined.constData()[0]);
        frame.bodyLength = _arriving - _arrivingHeader;
        frame.bodyOffset = _arrivingHeader;
        _pending -= _arriving;
        _arriving = 0;
        _inJoined = true;
        return true;
    }
    // The chunk of the previous frame goes once it is read to its end.
    if (!_chunks.empty() && _pos == _chunks.front().size()) {
        _chunks.pop_front();
        _pos = 0;
    }
    if (_pending < 2) return false;
    const uchar header = byteAt(0);
    quint32 length = 0;
    int i = 1;
    for (;; ++i) {
        if (i > 4) throw MqttMalformedPacket(QStringLiteral("Remaining length longer than four bytes"));
        if (i >= _pending) return false;
        const uchar b = byteAt(i);
        length |= quint32(b & 0x7f) << (7 * (i - 1));
        if ((b & 0x80) == 0) break;
    }
    const qsizetype headerSize = i + 1;
    const qsizetype total = headerSize + qsizetype(length);
    if (total > _maximum) throw MqttMalformedPacket(QStringLiteral("Packet larger than allowed"));
    if (_pending < total) {
        if (total >= kJoinAsItArrives) {
            // Everything waiting belongs to this packet: it moves into the
            // packet's buffer, and so does each later chunk as it comes.
            _joined = QByteArray(total, Qt::Uninitialized);
            _arriving = total;
            _arrivingHeader = headerSize;
            _arrived = 0;
            for (const QByteArray& chunk : _chunks) {
                const qsizetype n = chunk.size() - _pos;
                std::memcpy(_joined.data() + _arrived, chunk.constData() + _pos, size_t(n));
                _arrived += n;
                _pos = 0;
            }
            _chunks.clear();
        }
        return false;
    }

    frame.header = header;
    frame.bodyLength = qsizetype(length);
    _pending -= total;
    const QByteArray& first = _chunks.front();
    if (first.size() - _pos >= total) {
        // The usual case: the packet lies in one chunk.
        frame.bodyOffset = _pos + headerSize;
        _inJoined = false;
        _pos += total;
        return true;
    }
    // Cut by chunk boundaries: joined into a buffer of exactly its size.
    _joined = QByteArray(total, Qt::Uninitialized);
    char* out = _joined.data();
    qsizetype left = total;
    while (left > 0) {
        const QByteArray& chunk = _chunks.front();
        const qsizetype n = std::min(left, chunk.size() - _pos);
        std::memcpy(out, chunk.constData() + _pos, size_t(n));
        out += n;
        left -= n;
        _pos += n;
        if (_pos == chunk.size() && left > 0) {
            _chunks.pop_front();
            _pos = 0;
        }
    }
    frame.bodyOffset = headerSize;
    _inJoined = true;
    return true;
}
