#include "app/mqtt/codec/mqtt_topic_cache.h"

#include "app/mqtt/codec/mqtt_byte_reader.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kFirstSlots = 1024;

// Printable ASCII and controls other than NUL: the Latin-1 decoding is the
// UTF-8 one, and a kept text compares with the bytes one to one.
bool plainAscii(QByteArrayView bytes) {
    for (char c : bytes) {
        if (uchar(c) >= 0x80 || c == 0) return false;
    }
    return true;
}

bool sameText(const char16_t* t, qsizetype size, QByteArrayView bytes) {
    if (size != bytes.size()) return false;
    const char* b = bytes.data();
    for (qsizetype i = 0; i < size; ++i) {
        if (t[i] != uchar(b[i])) return false;
    }
    return true;
}

bool sameText(const QString& text, QByteArrayView bytes) {
    return sameText(reinterpret_cast<const char16_t*>(text.constData()), text.size(), bytes);
}

// Both halves of the 128-bit product folded together: every bit of either
// factor reaches every bit of the result.
inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
#ifdef __SIZEOF_INT128__
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return std::uint64_t(r) ^ std::uint64_t(r >> 64);
#else
    const std::uint64_t lo = a * b;
    const std::uint64_t hi = (a >> 32) * (b >> 32) + (((a & 0xffffffffu) * (b >> 32)) >> 32) + (((a >> 32) * (b & 0xffffffffu)) >> 32);
    return lo ^ hi;
#endif
}

constexpr std::uint64_t kMix1 = 0xa0761d6478bd642full;
constexpr std::uint64_t kMix2 = 0xe7037ed1a0b428dbull;
constexpr std::uint64_t kMix3 = 0x8ebc6af09c88c6e3ull;

}  // namespace

MqttTopicCache::MqttTopicCache() : _seed(std::uint64_t(QHashSeed::globalSeed()) ^ kMix3) {}

// Eight bytes at a time, each word folded with the state and the seed.
std::uint64_t MqttTopicCache::hashOf(QByteArrayView bytes) const {
    const char* p = bytes.data();
    std::size_t n = std::size_t(bytes.size());
    std::uint64_t h = _seed ^ (n * kMix2);
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = fold(h ^ word ^ kMix1, _seed ^ kMix2);
        p += 8;
        n -= 8;
    }
    // The last bytes as one word, without a call or a partial store.
    std::uint64_t tail = 0;
    if (bytes.size() >= 8) {
        std::memcpy(&tail, bytes.data() + bytes.size() - 8, 8);
    } else if (n >= 4) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        tail = (std::uint64_t(hi) << 32) | lo;
    } else if (n > 0) {
        tail = (std::uint64_t(uchar(p[0])) << 16) | (std::uint64_t(uchar(p[n / 2])) << 8) | uchar(p[n - 1]);
    }
    return fold(h ^ tail ^ kMix2, _seed ^ kMix1 ^ bytes.size());
}

void MqttTopicCache::prefetch(QByteArrayView bytes) const {
    if (_slots.empty() || bytes.size() > kMaxTopicBytes || bytes.isEmpty()) return;
    const std::size_t mask = _slots.size() - 1;
    __builtin_prefetch(&_slots[std::uint32_t(hashOf(bytes)) & mask]);
}

QString MqttTopicCache::topic(QByteArrayView bytes) {
    if (bytes.size() > kMaxTopicBytes || bytes.isEmpty() || !plainAscii(bytes)) {
        _last = 0;
        return MqttByteReader::decodeString(bytes);
    }
    // A slot keeps the hash's low half: its place in the table, and above
    // the table's size, a tag that tells most other topics apart unread.
    const auto hash = std::uint32_t(hashOf(bytes));
    if (_last != 0) {
        const Successor& next = _entries[_last - 1].next;
        if (next.entry != 0 && next.hash == hash && sameText(next.chars, next.size, bytes)) {
            ++_successorHits;
            _last = next.entry;
            next.d->ref();
            return QString(QString::DataPointer(next.d, next.chars, next.size));
        }
    }
    if (!_slots.empty()) {
        const std::size_t mask = _slots.size() - 1;
        std::size_t i = hash & mask;
        for (std::size_t probe = 0; probe < kMaxProbes && _slots[i].entry != 0; ++probe, i = (i + 1) & mask) {
            if (_slots[i].hash != hash) continue;
            const std::uint32_t entry = _slots[i].entry;
            if (!sameText(_entries[entry - 1].text, bytes)) continue;
            follow(entry, hash);
            return _entries[entry - 1].text;
        }
    }
    QString text = QString::fromLatin1(bytes.data(), bytes.size());
    if (_entries.size() >= kMaxTopics || _bytes + std::size_t(bytes.size()) > kMaxBytes) {
        _slots.clear();
        _entries.clear();
        _bytes = 0;
        _last = 0;
    }
    if ((_entries.size() + 1) * 2 > _slots.size()) grow();
    const auto entry = std::uint32_t(_entries.size() + 1);
    bool placed = place(hash, entry);
    if (!placed && _slots.size() < kMaxSlots) {
        grow();
        placed = place(hash, entry);
    }
    if (placed) {
        _entries.push_back(Entry{text, {}});
        _bytes += std::size_t(bytes.size());
        follow(entry, hash);
    } else {
        _last = 0;
    }
    return text;
}

void MqttTopicCache::follow(std::uint32_t entry, std::uint32_t hash) {
    if (_last != 0) {
        QString& text = _entries[entry - 1].text;
        _entries[_last - 1].next = Successor{entry, hash, text.data_ptr().d_ptr(), text.data_ptr().data(), text.size()};
    }
    _last = entry;
}

// False when the free slot lies too far from the hash's place: the topic is
// not kept.
bool MqttTopicCache::place(std::uint32_t hash, std::uint32_t entry) {
    const std::size_t mask = _slots.size() - 1;
    std::size_t i = hash & mask;
    for (std::size_t probe = 0; probe < kMaxProbes; ++probe, i = (i + 1) & mask) {
        if (_slots[i].entry == 0) {
            _slots[i] = Slot{hash, entry};
            return true;
        }
    }
    return false;
}

void MqttTopicCache::grow() {
    std::vector<Slot> old(std::max(kFirstSlots, _slots.size() * 2));
    old.swap(_slots);
    // A topic that finds no slot near its place in the larger table (never
    // seen with a sound hash) stays in the list, unreachable, until the
    // cache starts over.
    for (const Slot& slot : old) {
        if (slot.entry != 0) place(slot.hash, slot.entry);
    }
}
