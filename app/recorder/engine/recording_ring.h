#pragma once

#include "app/recorder/format/recorded_message.h"
#include "app/recorder/format/recording_marker.h"

#include <QList>
#include <deque>
#include <variant>

// One item of the in-memory window: a message or a marker, at its stopwatch
// offset.
using RecordingRingItem = std::variant<RecordedMessage, RecordingMarker>;

inline qint64 ringItemOffset(const RecordingRingItem& item) {
    return std::visit([](const auto& i) { return i.offsetMicros; }, item);
}

// The memory of a pre-roll and of the flight recorder: a first-in first-out
// queue of messages and markers bounded by a time window and by an estimate
// of the memory it holds (a message costs its stored payload bytes, its
// topic's UTF-16 length and 96; a marker 96). Items leave from the oldest end
// in constant time each.
class RecordingRing {
public:
    static constexpr qint64 kItemOverhead = 96;

    RecordingRing(qint64 maxBytes, qint64 windowMicros) : _windowMicros(windowMicros), _maxBytes(maxBytes) {}

    static qint64 costOf(const RecordingRingItem& item);

    // Appends the item and trims at its offset. The item just added is never
    // dropped, even when it alone is above the size limit: the trigger and a
    // save read it right after.
    void add(RecordingRingItem item);
    // Drops items from the oldest end while the oldest is older than
    // `presentMicros` minus the window, or the estimate is above the limit.
    void trim(qint64 presentMicros);
    // All items, oldest first; the ring is empty afterwards.
    QList<RecordingRingItem> drain();
    // A copy of all items, oldest first; the ring keeps them.
    QList<RecordingRingItem> items() const;
    void clear();

    bool isEmpty() const { return _items.empty(); }
    // The present minus the oldest item's offset; 0 when empty.
    qint64 spanMicros(qint64 presentMicros) const {
        return _items.empty() ? 0 : presentMicros - ringItemOffset(_items.front());
    }

    qint64 windowMicros() const { return _windowMicros; }
    qint64 maxBytes() const { return _maxBytes; }
    qint64 estimatedBytes() const { return _estimatedBytes; }
    qint64 messageCount() const { return _messageCount; }
    qsizetype size() const { return static_cast<qsizetype>(_items.size()); }

private:
    void trimKeeping(qint64 presentMicros, std::size_t keepNewest);
    void dropFront();

    qint64 _windowMicros;
    qint64 _maxBytes;
    std::deque<RecordingRingItem> _items;
    qint64 _estimatedBytes = 0;
    qint64 _messageCount = 0;
};
