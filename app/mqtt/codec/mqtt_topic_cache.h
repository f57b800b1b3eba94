#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <cstdint>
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
// up in one place of the table, and a look-up never probes more than
// kMaxProbes slots: a topic that would need more makes the table grow, up
// to kMaxSlots, past which it is decoded every time.
//
// Made for a look-up per message at tens of thousands a second over
// thousands of topics: the table is a compact array of hashes and indices
// (eight slots to a cache line), the texts sit in a dense list beside it,
// and the hash is computed inline. `prefetch` lets a reader that sees the
// next topics coming ask for their slots early, so that the memory of
// several look-ups is fetched at once rather than one after the other.
class MqttTopicCache {
public:
    static constexpr qsizetype kMaxTopicBytes = 256;
    static constexpr std::size_t kMaxTopics = 16384;
    static constexpr std::size_t kMaxBytes = std::size_t(1) << 20;
    static constexpr std::size_t kMaxProbes = 32;
    static constexpr std::size_t kMaxSlots = kMaxTopics * 4;

    MqttTopicCache();

    // The topic for these UTF-8 bytes; throws MqttMalformedPacket as
    // MqttByteReader::readString does.
    QString topic(QByteArrayView bytes);
    // A look-up of these bytes comes soon: starts fetching the memory it
    // reads. Changes nothing.
    void prefetch(QByteArrayView bytes) const;

    // How many look-ups found their topic as the successor of the last one
    // (for tests).
    std::size_t successorHits() const { return _successorHits; }

    std::size_t size() const { return _entries.size(); }
    std::size_t bytes() const { return _bytes; }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = 0;  // index into _texts plus one; 0: a free slot
    };

    // The topic that followed an entry's last time: its entry, its hash and
    // its text's data, held without a reference (the entry holds one, and
    // entries go only all together).
    struct Successor {
        std::uint32_t entry = 0;  // index into _entries plus one; 0: none
        std::uint32_t hash = 0;
        QTypedArrayData<char16_t>* d = nullptr;
        char16_t* chars = nullptr;
        qsizetype size = 0;
    };
    struct Entry {
        QString text;
        Successor next;
    };

    std::uint64_t hashOf(QByteArrayView bytes) const;
    bool place(std::uint32_t hash, std::uint32_t entry);
    void grow();
    // `entry` (index plus one) was looked up: it follows the last one.
    void follow(std::uint32_t entry, std::uint32_t hash);

    // Open addressing, at most half full.
    std::vector<Slot> _slots;
    std::vector<Entry> _entries;
    std::uint32_t _last = 0;  // the entry last looked up, plus one; 0: none
    std::size_t _successorHits = 0;
    std::size_t _bytes = 0;
    std::uint64_t _seed;
};
