/*
 * Holds recent messages and markers in arrival order and keeps a running byte estimate and message
 * count beside them, so neither needs a walk over the queue. Items enter through add and leave
 * through dropFront, drain or clear; dropFront subtracts what add counted, and the other two reset
 * both totals. The two trimming entry points share one loop and differ only in how many of the
 * newest items it must spare.
 */
#include "app/recorder/engine/recording_ring.h"

qint64 RecordingRing::costOf(const RecordingRingItem& item) {
    if (const auto* message = std::get_if<RecordedMessage>(&item)) {
        return message->payload.size() + message->topic.size() + kItemOverhead;
    }
    return kItemOverhead;
}

void RecordingRing::add(RecordingRingItem item) {
    // Offset, cost and kind are read before the move, which leaves the item's topic and payload
    // unspecified.
    const qint64 present = ringItemOffset(item);
    _estimatedBytes += costOf(item);
    if (std::holds_alternative<RecordedMessage>(item)) ++_messageCount;
    _items.push_back(std::move(item));
    trimKeeping(present, 1);
}

void RecordingRing::trim(qint64 presentMicros) { trimKeeping(presentMicros, 0); }

void RecordingRing::trimKeeping(qint64 presentMicros, std::size_t keepNewest) {
    const qint64 oldestKept = presentMicros - _windowMicros;
    while (_items.size() > keepNewest) {
        const bool tooOld = ringItemOffset(_items.front()) < oldestKept;
        // An item exactly at the edge stays: with a window of 10 and a present of 25, offset 15 is
        // kept and 14 is dropped.
        if (!tooOld && _estimatedBytes <= _maxBytes) break;
        dropFront();
    }
}

void RecordingRing::dropFront() {
    // This reference points into the deque, so cost and kind must be read before pop_front
    // destroys the item.
    const RecordingRingItem& front = _items.front();
    _estimatedBytes -= costOf(front);
    if (std::holds_alternative<RecordedMessage>(front)) --_messageCount;
    _items.pop_front();
}

QList<RecordingRingItem> RecordingRing::drain() {
    QList<RecordingRingItem> out;
    out.reserve(static_cast<qsizetype>(_items.size()));
    for (RecordingRingItem& item : _items) out.append(std::move(item));
    clear();
    return out;
}

QList<RecordingRingItem> RecordingRing::items() const {
    QList<RecordingRingItem> out;
    out.reserve(static_cast<qsizetype>(_items.size()));
    for (const RecordingRingItem& item : _items) out.append(item);
    return out;
}

void RecordingRing::clear() {
    _items.clear();
    _estimatedBytes = 0;
    _messageCount = 0;
}
