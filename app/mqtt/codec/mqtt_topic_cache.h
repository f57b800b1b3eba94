#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <vector>

// The topic names a connection received lately, by their bytes on the wire.
// A broker relays the same topics over and over: decoding a topic that came
// before costs a look-up instead of a check, a conversion and an allocation,
// and every message of one topic shares one text (the topic tree recognises
// a text it has seen by its identity).
//
// Bounded: only ASCII topics up to kMaxTopicBytes are kept (others are
// decoded every time); past kMaxTopics topics or kMaxBytes bytes the cache
// starts over. The hash is seeded per process, so crafted names cannot pile
// up in one place of the table.
class MqttTopicCache {
public:
    static constexpr qsizetype kMaxTopicBytes = 256;
    static constexpr std::size_t kMaxTopics = 16384;
    static constexpr std::size_t kMaxBytes = std::size_t(1) << 20;

    MqttTopicCache();

    // The topic for these UTF-8 bytes; throws MqttMalformedPacket as
    // MqttByteReader::readString does.
    QString topic(QByteArrayView bytes);

    std::size_t size() const { return _size; }
    std::size_t bytes() const { return _bytes; }

private:
    struct Slot {
        std::size_t hash = 0;
        QString text;  // null: a free slot
    };

    void place(std::size_t hash, const QString& text);
    void grow();

    // Open addressing, at most half full.
    std::vector<Slot> _slots;
    std::size_t _size = 0;
    std::size_t _bytes = 0;
    std::size_t _seed;
};
