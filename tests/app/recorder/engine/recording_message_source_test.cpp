/*
 * Loads in-memory recordings into a message source and checks what its buffer then shows. A load
 * reads a time range, counts what lies in it, keeps a bounded part and replaces the previous range
 * only on success. Hidden filters belong to the source rather than to a load, so they carry over
 * between loads and may change while one is running. The tests drive the load coroutine through
 * runTask and use its cancel callback as a hook into the middle of a read.
 */
#include "app/recorder/engine/recording_message_source.h"
#include "playback_fixtures.h"

#include <gtest/gtest.h>

namespace recording_message_source_test {

using namespace playback_test;
using test_support::runTask;

// Without a colour the filter keeps its default one, which HiddenFilters expects to be opaque
// black.
RecorderFilter include(const QString& filter, std::optional<quint32> color = std::nullopt) {
    RecorderFilter f;
    f.filter = filter;
    f.qos = MqttQos::atLeastOnce;
    if (color) f.color = TopicColor(*color);
    return f;
}

RecordingHeader headerWith(QList<RecorderFilter> filters) {
    RecordingHeader h = recording_test::sampleHeader();
    h.filters = std::move(filters);
    return h;
}

// Follows the arrival queue, so the result shows order and duplicates as well as which topics are
// visible.
QStringList topicsOf(MQTTMessageBuffer& buffer) {
    QStringList out;
    for (const ReceivedMqttMessagePtr& m : buffer.arrivalQueue()) out << m->topic;
    return out;
}

// Runs a load to its end. The cancel test comes last here but sits between start and end in
// source.load, so mind the order when passing arguments on.
bool load(RecordingMessageSource& source, const MemoryRecording& r, std::optional<qint64> start = std::nullopt,
          std::optional<qint64> end = std::nullopt, RecordingMessageSource::CancelTest cancel = {}) {
    return runTask(source.load(*r.reader, start, cancel ? cancel : [] { return false; }, end));
}

TEST(RecordingMessageSource, KeepsTheFirst100000AndCountsAll) {
    std::vector<RecordedMessage> messages;
    messages.reserve(150'000);
    for (int i = 0; i < 150'000; ++i) messages.push_back(msg(i, "big/t", "x"));
    MemoryRecording r(messages);
    RecordingMessageSource source;
    SignalCount changed(&source, &RecordingMessageSource::topicSubscriptionsChangedEvent);
    ASSERT_TRUE(load(source, r));
    // The total counts what the range holds, while the stored messages stop at 100,000. The first
    // ones are kept and the later ones dropped: identifiers 0 to 99,999 remain and the other
    // 50,000 are only counted.
    EXPECT_EQ(source.total(), 150'000);
    ASSERT_EQ(source.messages().size(), 100'000u);
    EXPECT_EQ(source.messageBuffer().length(), 100'000);
    EXPECT_EQ(source.messageBuffer().at(0)->messageIdentifier, 0);
    EXPECT_EQ(source.messageBuffer().at(99'999)->messageIdentifier, 99'999);
    // One signal for the whole load, not one per message.
    EXPECT_EQ(changed.count(), 1);
    // A range from the middle starts at its seek entry and includes both ends.
    ASSERT_TRUE(load(source, r, 120'000, 120'009));
    // 120,000 to 120,009 with both ends included makes ten messages.
    EXPECT_EQ(source.total(), 10);
    EXPECT_EQ(source.messages().front()->receivedOn,
              recording_test::sampleHeader().startedAt.addMicroseconds(120'000).toLocal());
}

TEST(RecordingMessageSource, RangeEndsAndAnEmptyRange) {
    MemoryRecording r({msg(10, "a", "1"), msg(20, "a", "2"), msg(30, "a", "3"), msg(31, "a", "4")}, 0,
                      headerWith({include("a")}));
    RecordingMessageSource source;
    ASSERT_TRUE(load(source, r, 20, 30));
    // Both ends match a message exactly: 20 and 30 are in, while 31 is out by one microsecond.
    EXPECT_EQ(source.total(), 2);
    EXPECT_EQ(source.messageBuffer().at(0)->payload, "2");
    SignalCount changed(&source, &RecordingMessageSource::topicSubscriptionsChangedEvent);
    ASSERT_TRUE(load(source, r, 40, 50));
    // An empty range is a successful load: it replaces the two messages shown before, still takes
    // over the recording's filters and signals the change once.
    EXPECT_EQ(source.total(), 0);
    EXPECT_EQ(source.messageBuffer().length(), 0);
    EXPECT_EQ(source.filters().size(), 1u);
    EXPECT_EQ(changed.count(), 1);
}

TEST(RecordingMessageSource, PayloadBytesAreBoundedLikeTheLiveBuffer) {
    std::vector<RecordedMessage> messages;
    for (int i = 0; i < 10; ++i) messages.push_back(msg(i, "t", QByteArray(100, 'p')));
    MemoryRecording r(messages);
    // With payloads of 100 bytes, four messages fit within 450 bytes and a fifth would need at
    // least 500. The total still counts all ten.
    RecordingMessageSource source(450);
    ASSERT_TRUE(load(source, r));
    EXPECT_EQ(source.messages().size(), 4u);
    EXPECT_EQ(source.total(), 10);
}

TEST(RecordingMessageSource, HiddenFilters) {
    // The topic plant/a/temp matches two filters, plant/b/temp only the wide one, and other none
    // of them. The filter x matches no message and has no colour of its own.
    MemoryRecording r({msg(0, "plant/a/temp", "1"), msg(1, "plant/b/temp", "2"), msg(2, "plant/a/temp", "3"),
                       msg(3, "other", "4")},
                      0, headerWith({include("plant/#", 0xFF0000FF), include("plant/a/temp", 0xFF00FF00), include("x")}));
    RecordingMessageSource source;
    ASSERT_TRUE(load(source, r));
    // Of two matching filters the narrower one, listed later here, gives the colour. A topic
    // without a matching filter gets opaque black.
    EXPECT_EQ(source.getTopicColor("plant/a/temp").color, 0xFF00FF00u);
    EXPECT_EQ(source.getTopicColor("plant/b/temp").color, 0xFF0000FFu);
    EXPECT_EQ(source.getTopicColor("other").color, 0xFF000000u);
    source.toggleFilter("plant/#");
    // Hiding plant/# keeps plant/a/temp visible, because a second filter that is still shown
    // matches it. The topic other disappears although no hidden filter covers it: once something
    // is hidden, a message needs a shown filter that matches.
    EXPECT_EQ(topicsOf(source.messageBuffer()), (QStringList{"plant/a/temp", "plant/a/temp"}));
    const auto subs = source.topicSubscriptions();
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_TRUE(subs[0].paused);
    EXPECT_FALSE(subs[1].paused);
    EXPECT_EQ(subs[2].color.color, 0xFF000000u);
    // Hidden colours still count.
    EXPECT_EQ(source.getTopicColor("plant/b/temp").color, 0xFF0000FFu);
    source.toggleFilter("plant/a/temp");
    // The filter x is still shown here, but it matches none of the messages.
    EXPECT_TRUE(topicsOf(source.messageBuffer()).isEmpty());
    source.toggleFilter("plant/#");
    source.toggleFilter("plant/a/temp");
    // With nothing hidden the unmatched topic returns, and the messages stand in their recorded
    // order again.
    EXPECT_EQ(topicsOf(source.messageBuffer()), (QStringList{"plant/a/temp", "plant/b/temp", "plant/a/temp", "other"}));

    // Another recording keeps a hidden filter only when it has that filter.
    source.toggleFilter("plant/#");
    source.toggleFilter("x");
    MemoryRecording next({msg(0, "plant/c", "1")}, 0, headerWith({include("plant/#"), include("y")}));
    ASSERT_TRUE(load(source, next));
    // Both plant/# and x were hidden. The next recording has only the first of them, so x is
    // forgotten, and its new filter y starts out shown.
    EXPECT_EQ(source.hiddenFilters(), QSet<QString>{"plant/#"});
}

TEST(RecordingMessageSource, AFilterHiddenOrShownDuringALoadHolds) {
    const RecordingHeader header = headerWith({include("a/#"), include("b/#")});
    std::vector<RecordedMessage> many;
    // Each third message goes to a/t, which gives 3,000 on a/t and 6,000 on b/t. The count is also
    // large enough for the load to call its cancel test before it ends.
    for (int i = 0; i < 9000; ++i) many.push_back(msg(i, i % 3 ? "b/t" : "a/t", "x"));
    MemoryRecording big(many, 0, header);
    RecordingMessageSource source;
    // A small first load gives the source these filters before one of them is hidden.
    ASSERT_TRUE(load(source, MemoryRecording({msg(0, "a/t", "1")}, 0, header)));

    // Hidden before the load: the range shows without its messages.
    source.toggleFilter("a/#");
    ASSERT_TRUE(load(source, big));
    // Hiding only affects the buffer; the loaded messages stay complete, so they can be shown
    // later without another read.
    EXPECT_EQ(source.messages().size(), 9000u);
    EXPECT_EQ(source.messageBuffer().length(), 6000);
    EXPECT_EQ(source.messageBuffer().getTopicMessageCount(u"a/t"), 0);
    EXPECT_EQ(source.messageBuffer().getTopicMessageCount(u"b/t"), 6000);

    // Shown again while a load reads the range: the load shows it too.
    bool toggled = false;
    // The cancel test runs in the middle of a load, so it can change a filter at that moment. The
    // flag makes it toggle once, as a second call would undo the first, and returning false lets
    // the load go on.
    auto showMidway = [&] {
        if (!toggled) source.toggleFilter("a/#");
        toggled = true;
        return false;
    };
    const qint64 generation = source.messageBuffer().generation();
    ASSERT_TRUE(load(source, big, std::nullopt, std::nullopt, showMidway));
    // Guards the test itself: if the load never asked, the toggle would not have happened midway.
    ASSERT_TRUE(toggled);
    EXPECT_TRUE(source.hiddenFilters().isEmpty());
    EXPECT_EQ(source.messageBuffer().length(), 9000);
    EXPECT_EQ(source.messageBuffer().getTopicMessageCount(u"a/t"), 3000);
    EXPECT_GT(source.messageBuffer().generation(), generation);

    // And hidden while one reads it: the load leaves it out.
    toggled = false;
    auto hideMidway = [&] {
        if (!toggled) source.toggleFilter("b/#");
        toggled = true;
        return false;
    };
    ASSERT_TRUE(load(source, big, std::nullopt, std::nullopt, hideMidway));
    EXPECT_EQ(source.hiddenFilters(), QSet<QString>{"b/#"});
    EXPECT_EQ(source.messageBuffer().length(), 3000);
    EXPECT_EQ(source.messageBuffer().getTopicMessageCount(u"b/t"), 0);
}

TEST(RecordingMessageSource, ACancelledOrStaleLoadChangesNothing) {
    std::vector<RecordedMessage> many;
    for (int i = 0; i < 5000; ++i) many.push_back(msg(i, "many", "x"));
    MemoryRecording big(many);
    MemoryRecording small({msg(0, "small", "1")});
    RecordingMessageSource source;
    ASSERT_TRUE(load(source, small));
    int asked = 0;
    EXPECT_FALSE(load(source, big, std::nullopt, std::nullopt, [&] { ++asked; return true; }));
    // The load stops at the first yes and does not ask again. What was shown before, including the
    // total, stays in place.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(topicsOf(source.messageBuffer()), QStringList{"small"});
    EXPECT_EQ(source.total(), 1);
    // A short range completes before its first cancel check.
    EXPECT_TRUE(load(source, small, std::nullopt, std::nullopt, [] { return true; }));

    // A load overtaken by a newer one never replaces the newer one's range.
    bool cancelOld = false;
    // A QCoro task starts running when it is created, so both loads are under way before either is
    // awaited. The flag stays false, which means the older load can only fail because the newer
    // one overtook it.
    QCoro::Task<bool> older = source.load(*big.reader, std::nullopt, [&] { return cancelOld; }, std::nullopt);
    QCoro::Task<bool> newer = source.load(*small.reader, 0, [] { return false; }, std::nullopt);
    EXPECT_TRUE(runTask(std::move(newer)));
    EXPECT_FALSE(runTask(std::move(older)));
    EXPECT_EQ(topicsOf(source.messageBuffer()), QStringList{"small"});

    SignalCount cleared(&source, &RecordingMessageSource::messagesClearedEvent);
    source.clear();
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(source.messageBuffer().length(), 0);
    // Clearing drops the filters together with the messages.
    EXPECT_TRUE(source.filters().empty());
}

}  // namespace recording_message_source_test
