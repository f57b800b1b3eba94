/*
 * Exercises a ring that holds the most recent messages and markers, bounded by an estimated size
 * and by a time window. Adding an item or calling trim moves the present forward and removes old
 * items from the front; the size limit removes further ones. The counters for bytes and messages
 * have to follow each removal, so the tests check them next to the contents. Offsets are plain
 * small numbers, as only their differences matter.
 */
#include "app/recorder/engine/recording_ring.h"

#include <gtest/gtest.h>

namespace recording_ring_test {

// With the defaults an item costs 4 + 1 + 96 = 101 bytes.
RecordedMessage msg(qint64 offset, const QString& topic = QStringLiteral("t"), qsizetype payloadBytes = 4) {
    RecordedMessage m;
    m.offsetMicros = offset;
    m.topic = topic;
    m.payload = QByteArray(payloadBytes, 'x');
    m.payloadLength = payloadBytes;
    return m;
}

RecordingMarker marker(qint64 offset) { return RecordingMarker{offset, QStringLiteral("connectionLost")}; }

QList<qint64> offsetsOf(const QList<RecordingRingItem>& items) {
    QList<qint64> out;
    for (const auto& item : items) out.append(ringItemOffset(item));
    return out;
}

TEST(RecordingRingTest, CostIsPayloadPlusUtf16TopicPlusOverheadAndMarkersCostOverhead) {
    // "é" is one UTF-16 code unit, "😀" two.
    EXPECT_EQ(RecordingRing::costOf(msg(0, QStringLiteral("a/é"), 10)), 10 + 3 + 96);
    EXPECT_EQ(RecordingRing::costOf(msg(0, QString::fromUtf8("😀"), 0)), 2 + 96);
    EXPECT_EQ(RecordingRing::costOf(marker(0)), 96);

    RecordingRing ring(1'000'000, 1'000'000);
    ring.add(msg(0, QStringLiteral("ab"), 5));
    ring.add(marker(1));
    // 103 for the message and 96 for the marker. Markers count towards the size but not as
    // messages.
    EXPECT_EQ(ring.estimatedBytes(), 5 + 2 + 96 + 96);
    EXPECT_EQ(ring.messageCount(), 1);
    EXPECT_EQ(ring.size(), 2);
}

TEST(RecordingRingTest, AddTrimsByTheWindowAtTheNewItemsOffset) {
    // The first argument is the size limit, the second the window. The size is generous here, so
    // only age removes items.
    RecordingRing ring(1'000'000, 10);
    for (qint64 t : {0, 5, 10, 15, 21}) ring.add(msg(t));
    // present 21, window 10: items older than 11 leave, 11 itself would stay.
    EXPECT_EQ(offsetsOf(ring.items()), (QList<qint64>{15, 21}));
    EXPECT_EQ(ring.messageCount(), 2);
    // The span runs from the oldest item to the given present: 30 - 15 = 15.
    EXPECT_EQ(ring.spanMicros(30), 15);

    ring.add(msg(25));
    EXPECT_EQ(offsetsOf(ring.items()), (QList<qint64>{15, 21, 25})) << "an item exactly at present minus window stays";
}

TEST(RecordingRingTest, TrimAtTheTickDropsWhatTheWindowLeftBehind) {
    RecordingRing ring(1'000'000, 10);
    ring.add(msg(0));
    ring.add(marker(8));
    // Time passes without a new item: at 15 the limit is 5, so the message at 0 leaves and the
    // marker at 8 stays.
    ring.trim(15);
    EXPECT_EQ(offsetsOf(ring.items()), (QList<qint64>{8}));
    EXPECT_EQ(ring.messageCount(), 0);
    EXPECT_EQ(ring.estimatedBytes(), 96);
    ring.trim(100);
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_EQ(ring.estimatedBytes(), 0);
    // An empty ring has no oldest item, so its span is 0 rather than the present offset.
    EXPECT_EQ(ring.spanMicros(100), 0);
}

TEST(RecordingRingTest, SizeLimitEvictsOldestWhateverTheirAge) {
    const qint64 cost = RecordingRing::costOf(msg(0));
    // Room for exactly three items and a window too long to matter. Reaching the limit is allowed;
    // only going over it evicts.
    RecordingRing ring(3 * cost, 1'000'000'000);
    for (qint64 t = 0; t < 10; ++t) ring.add(msg(t));
    EXPECT_EQ(offsetsOf(ring.items()), (QList<qint64>{7, 8, 9}));
    EXPECT_EQ(ring.estimatedBytes(), 3 * cost);
}

TEST(RecordingRingTest, PreRollOfZeroKeepsOnlyTheNewestOffset) {
    RecordingRing ring(1'000'000, 0);
    ring.add(msg(1));
    ring.add(msg(2));
    ring.add(marker(2));
    // With a window of 0 just the items at the present offset remain, and several may share it.
    EXPECT_EQ(offsetsOf(ring.items()), (QList<qint64>{2, 2}));
}

// An item larger than the whole limit is never dropped by its own addition:
// the trigger reads it right after. The next addition lets it go.
TEST(RecordingRingTest, ItemLargerThanTheLimitIsKeptWhenJustAdded) {
    RecordingRing ring(500, 1'000'000);
    ring.add(msg(0));
    ring.add(msg(1, QStringLiteral("big"), 10'000));
    // The big item costs 10,000 + 3 + 96 bytes against a limit of 500. The older message is
    // evicted for it, but eviction stops before the newest item.
    ASSERT_EQ(ring.size(), 1);
    EXPECT_EQ(ringItemOffset(ring.items().front()), 1);
    EXPECT_EQ(ring.messageCount(), 1);

    const QList<RecordingRingItem> drained = ring.drain();
    ASSERT_EQ(drained.size(), 1);
    EXPECT_EQ(std::get<RecordedMessage>(drained.front()).payload.size(), 10'000);
    EXPECT_TRUE(ring.isEmpty());
    // Draining hands over the items and resets both counters, so the ring can be filled again
    // straight away.
    EXPECT_EQ(ring.estimatedBytes(), 0);
    EXPECT_EQ(ring.messageCount(), 0);

    ring.add(msg(2, QStringLiteral("big"), 10'000));
    ring.add(msg(3));
    EXPECT_EQ(offsetsOf(ring.items()), (QList<qint64>{3}));
}

TEST(RecordingRingTest, DrainKeepsOrderAndClearEmpties) {
    RecordingRing ring(1'000'000, 1'000'000);
    ring.add(msg(1));
    ring.add(marker(2));
    ring.add(msg(3));
    EXPECT_EQ(offsetsOf(ring.items()), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(ring.size(), 3) << "items() leaves the ring as it was";
    EXPECT_EQ(offsetsOf(ring.drain()), (QList<qint64>{1, 2, 3}));
    EXPECT_TRUE(ring.isEmpty());
    ring.add(msg(4));
    ring.clear();
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_EQ(ring.messageCount(), 0);
}

}  // namespace recording_ring_test
