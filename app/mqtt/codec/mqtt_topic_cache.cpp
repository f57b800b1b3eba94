#include "app/mqtt/codec/mqtt_topic_cache.h"

#include "app/mqtt/codec/mqtt_byte_reader.h"

#include <QHashFunctions>

#include <algorithm>

namespace {

constexpr std::size_t kFirstSlots = 1024;

// Printable ASCII and controls other than NUL: the Latin-1 decoding is the
// UTF-8 one, and a slot's text compares with the bytes one to one.
bool plainAscii(QByteArrayView bytes) {
    for (char c : bytes) {
        if (uchar(c) >= 0x80 || c == 0) return false;
    }
    return true;
}

bool sameText(const QString& text, QByteArrayView bytes) {
    if (text.size() != bytes.size()) return false;
    const QChar* t = text.constData();
    const char* b = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (t[i].unicode() != uchar(b[i])) return false;
    }
    return true;
}

}  // namespace

MqttTopicCache::MqttTopicCache() : _seed(QHashSeed::globalSeed()) {}

QString MqttTopicCache::topic(QByteArrayView bytes) {
    if (bytes.size() > kMaxTopicBytes || bytes.isEmpty() || !plainAscii(bytes)) return MqttByteReader::decodeString(bytes);
    const std::size_t hash = qHash(bytes, _seed);
    if (!_slots.empty()) {
        const std::size_t mask = _slots.size() - 1;
        for (std::size_t i = hash & mask; !_slots[i].text.isNull(); i = (i + 1) & mask) {
            if (_slots[i].hash == hash && sameText(_slots[i].text, bytes)) return _slots[i].text;
        }
    }
    QString text = QString::fromLatin1(bytes.data(), bytes.size());
    if (_size >= kMaxTopics || _bytes + std::size_t(bytes.size()) > kMaxBytes) {
        _slots.clear();
        _size = 0;
        _bytes = 0;
    }
    if ((_size + 1) * 2 > _slots.size()) grow();
    place(hash, text);
    ++_size;
    _bytes += std::size_t(bytes.size());
    return text;
}

void MqttTopicCache::place(std::size_t hash, const QString& text) {
    const std::size_t mask = _slots.size() - 1;
    std::size_t i = hash & mask;
    while (!_slots[i].text.isNull()) i = (i + 1) & mask;
    _slots[i] = Slot{hash, text};
}

void MqttTopicCache::grow() {
    std::vector<Slot> old(std::max(kFirstSlots, _slots.size() * 2));
    old.swap(_slots);
    for (Slot& slot : old) {
        if (!slot.text.isNull()) place(slot.hash, slot.text);
    }
}
