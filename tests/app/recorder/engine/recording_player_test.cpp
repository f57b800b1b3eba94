/*
 * Plays in-memory recordings against a test clock and a publisher double, then compares what was
 * sent and when. Time moves only when a test advances the clock, so waits of minutes pass at once
 * and send times can be compared to the microsecond. A typical test builds a Rig, calls play and
 * then advances the clock; messages that are due immediately go out during play itself. The last
 * tests cover neighbours of the player: topic remapping, the rate estimate from a footer and the
 * seek index.
 */
#include "app/recorder/engine/recording_player.h"
#include "diagnostic_capture.h"
#include "playback_fixtures.h"

#include <gtest/gtest.h>

namespace recording_player_test {

using namespace playback_test;
using test_support::runTask;

// Offsets, ranges and clock times are all in microseconds.
constexpr qint64 kSecond = 1'000'000;

// Holds a player with the things it refers to. The order of the members matters: the publisher
// takes the clock's address, and the player, declared last, is destroyed before the reader,
// publisher and clock it uses.
struct Rig {
    TestClock clock;
    PublisherDouble publisher{&clock};
    MemoryRecording recording;
    std::unique_ptr<RecordingPlayer> player;

    // With a duration of 0 the recording ends at its last message. A longer one leaves silence
    // after it, which counts when looping.
    Rig(const std::vector<RecordedMessage>& messages, const PlaybackOptions& options, double maxRate = 1000,
        qint64 duration = 0)
        : recording(messages, duration) {
        RecordingPlayer::Extras extras;
        extras.maxRate = maxRate;
        extras.clock = &clock;
        player = std::make_unique<RecordingPlayer>(*recording.reader, options, publisher, extras);
    }
    void play() { runTask(player->play()); }
};

// Payloads are the running numbers, so a list of payloads tells which messages were sent.
std::vector<RecordedMessage> everySecond(int count, const QString& topic = QStringLiteral("t")) {
    std::vector<RecordedMessage> out;
    for (int i = 0; i < count; ++i) out.push_back(msg(i * kSecond, topic, QByteArray::number(i)));
    return out;
}

TEST(RecordingPlayer, BothRangeEndsAreIncluded) {
    PlaybackOptions o;
    o.rangeStartMicros = 1 * kSecond;
    o.rangeEndMicros = 3 * kSecond;
    Rig rig(everySecond(5), o);
    SignalCount finished(rig.player.get(), &RecordingPlayer::finishedEvent);
    rig.play();
    rig.clock.advance(10 * kSecond);
    EXPECT_EQ(rig.publisher.payloads(), (QStringList{"1", "2", "3"}));
    // Playback time starts at the range start, so the message recorded at 1 s goes out at 0
    // without a lead-in.
    EXPECT_EQ(rig.publisher.times(), (QList<qint64>{0, kSecond, 2 * kSecond}));
    EXPECT_EQ(rig.player->state(), PlaybackState::stopped);
    EXPECT_EQ(finished.count(), 1);
}

TEST(RecordingPlayer, LongSilencesAreShortened) {
    struct Case {
        double speed;
        QList<qint64> times;
    };
    // A 10-minute silence before the first message and between the two.
    for (const Case& c : {Case{1, {2 * kSecond, 4 * kSecond}}, Case{2, {1 * kSecond, 2 * kSecond}}}) {
        PlaybackOptions o;
        o.speed = c.speed;
        o.compressGapsOverMicros = 2 * kSecond;
        Rig rig({msg(600 * kSecond, "a", "x"), msg(1200 * kSecond, "a", "y")}, o);
        rig.play();
        rig.clock.advance(10 * kSecond);
        EXPECT_EQ(rig.publisher.times(), c.times) << c.speed;
    }
}

TEST(RecordingPlayer, EmptyRange) {
    // Without looping the player plays and stops at once.
    {
        // The messages lie at 0 and 300 s, so the range from 100 s to 200 s contains neither.
        PlaybackOptions o;
        o.rangeStartMicros = 100 * kSecond;
        o.rangeEndMicros = 200 * kSecond;
        Rig rig({msg(0, "a", "x"), msg(300 * kSecond, "a", "y")}, o);
        QList<PlaybackState> states;
        // Connected before play, since both state changes happen within that call.
        QObject::connect(rig.player.get(), &RecordingPlayer::stateChangedEvent, [&] { states << rig.player->state(); });
        SignalCount finished(rig.player.get(), &RecordingPlayer::finishedEvent);
        rig.play();
        EXPECT_EQ(states, (QList<PlaybackState>{PlaybackState::playing, PlaybackState::stopped}));
        EXPECT_EQ(finished.count(), 1);
    }
    // With looping a second pass begins after the range's length at the
    // speed, never before one second; when it reads nothing either, the end.
    struct Case {
        qint64 start, end;
        qint64 secondPassAt;
    };
    // The first range is 100 s long, so its second pass starts at 100 s. The second lasts only 0.2
    // s and is held back to the minimum of 1 s, which keeps an empty loop from spinning.
    for (const Case& c : {Case{100 * kSecond, 200 * kSecond, 100 * kSecond}, Case{100 * kSecond, 100 * kSecond + 200'000, kSecond}}) {
        PlaybackOptions o;
        o.rangeStartMicros = c.start;
        o.rangeEndMicros = c.end;
        o.loop = true;
        Rig rig({msg(0, "a", "x"), msg(300 * kSecond, "a", "y")}, o);
        SignalCount finished(rig.player.get(), &RecordingPlayer::finishedEvent);
        rig.play();
        // Stops one microsecond short of the second pass. The next microsecond starts it, counts
        // the loop and, as it reads nothing, ends playback in the same step.
        rig.clock.advance(c.secondPassAt - 1);
        EXPECT_EQ(rig.player->state(), PlaybackState::playing);
        EXPECT_EQ(rig.player->loopCount(), 0);
        rig.clock.advance(1);
        EXPECT_EQ(rig.player->loopCount(), 1);
        EXPECT_EQ(rig.player->state(), PlaybackState::stopped);
        EXPECT_EQ(finished.count(), 1);
        EXPECT_TRUE(rig.publisher.sent.empty());
    }
}

TEST(RecordingPlayer, SpeedZeroKeepsToTheRate) {
    struct Case {
        double maxRate;
        qint64 interval;
    };
    // Speed 0 ignores the recorded gaps and spaces messages by the maximum rate: 1,000,000 / 200 =
    // 5,000 microseconds. A rate of 0 cannot be divided by and behaves like one message per
    // second.
    for (const Case& c : {Case{200, 5'000}, Case{0, kSecond}, Case{1, kSecond}}) {
        PlaybackOptions o;
        o.speed = 0;
        Rig rig(everySecond(4), o, c.maxRate);
        rig.play();
        rig.clock.advance(10 * kSecond);
        EXPECT_EQ(rig.publisher.times(), (QList<qint64>{0, c.interval, 2 * c.interval, 3 * c.interval})) << c.maxRate;
    }
}

TEST(RecordingPlayer, RetainedStateAtTheRangeStart) {
    // State that a broker would hold at 60 s. For topic a the later a2 replaces a1, b1 counts
    // because it is a snapshot despite its missing retain flag, and c1 was never retained. The cut
    // d2 is passed over, so d falls back to d1.
    const std::vector<RecordedMessage> messages{
        msg(1 * kSecond, "a", "a1", true),
        msg(2 * kSecond, "b", "b1", false, true),
        msg(3 * kSecond, "c", "c1"),
        msg(4 * kSecond, "a", "a2", true),
        msg(5 * kSecond, "d", "d1", true),
        // Cut short: never the broker's retained value.
        msg(6 * kSecond, "d", "d2-cut", true, false, true),
        msg(7 * kSecond, "e", "e1", true),
        msg(61 * kSecond, "a", "live"),
    };
    struct Case {
        RetainOverride retain;
        bool flag;
    };
    for (const Case& c : {Case{RetainOverride::asRecorded, true}, Case{RetainOverride::never, false}}) {
        PlaybackOptions o;
        o.rangeStartMicros = 60 * kSecond;
        o.retain = c.retain;
        // Leaves out e, whose retained value would otherwise be published as well.
        o.topics = QStringList{"a", "b", "c", "d"};
        Rig rig(messages, o);
        rig.play();
        // The state goes out during play, before the clock moves. It is ordered by topic rather
        // than by time: a2 from 4 s comes before b1 from 2 s.
        ASSERT_EQ(rig.publisher.payloads(), (QStringList{"a2", "b1", "d1"}));
        // The override changes only the flag on the outgoing message, not which messages make up
        // the state.
        for (const Published& p : rig.publisher.sent) EXPECT_EQ(p.retain, c.flag);
        rig.clock.advance(kSecond);
        EXPECT_EQ(rig.publisher.payloads().last(), "live");
        // The three state messages count as published along with the live one.
        EXPECT_EQ(rig.player->publishedCount(), 4);
    }
    // From the recording's start nothing is published first.
    PlaybackOptions o;
    Rig rig(messages, o);
    rig.play();
    // The first message lies at 1 s, so a send at this point could only be state published ahead
    // of time.
    EXPECT_TRUE(rig.publisher.sent.empty());
    rig.clock.advance(2 * kSecond);
    EXPECT_EQ(rig.publisher.payloads(), (QStringList{"a1", "b1"}));
    EXPECT_TRUE(rig.publisher.sent[1].retain);  // a snapshot goes out retained as recorded
}

TEST(RecordingPlayer, SnapshotsPlayInTheFirstPassOnly) {
    PlaybackOptions o;
    o.loop = true;
    // The duration of 1 s sets the loop length: 0.5 s of silence follows m before the next pass
    // begins.
    Rig rig({msg(0, "s", "snap", false, true), msg(500'000, "m", "m")}, o, 1000, 1 * kSecond);
    rig.play();
    // Passes start at 0, 1, 2 and 3 s, with m half a second into each. By 3.6 s it has gone out
    // four times, and three restarts were counted.
    rig.clock.advance(3 * kSecond + 600'000);
    EXPECT_EQ(rig.publisher.payloads(), (QStringList{"snap", "m", "m", "m", "m"}));
    EXPECT_EQ(rig.player->loopCount(), 3);
}

TEST(RecordingPlayer, ResumeAfterAPauseKeepsTheWholeGap) {
    Rig rig({msg(0, "a", "0"), msg(10 * kSecond, "a", "1")}, PlaybackOptions{});
    rig.play();
    rig.clock.advance(4 * kSecond);
    rig.player->pause();
    rig.clock.advance(60 * kSecond);
    rig.play();
    // Resumed at 64 s, the player waits the full 10 s again instead of the 6 s that were left, so
    // the second message is due at 74 s.
    rig.clock.advance(10 * kSecond - 1);
    EXPECT_EQ(rig.publisher.sent.size(), 1u);
    rig.clock.advance(1);
    EXPECT_EQ(rig.publisher.times(), (QList<qint64>{0, 74 * kSecond}));
}

TEST(RecordingPlayer, SpeedChangeInAGap) {
    Rig rig({msg(0, "a", "0"), msg(30 * kSecond, "a", "1")}, PlaybackOptions{});
    rig.play();
    rig.clock.advance(10 * kSecond);
    rig.player->setSpeed(10);
    rig.clock.advance(10 * kSecond);
    // The change also restarts the wait for the whole gap: 30 s at speed 10 take 3 s, counted from
    // the change at 10 s, which gives 13 s. Scaling only the remaining 20 s would give 12 s.
    EXPECT_EQ(rig.publisher.times(), (QList<qint64>{0, 13 * kSecond}));
}

TEST(RecordingPlayer, NewOptionsPlayFromTheStartOfTheirRange) {
    Rig rig(everySecond(10), PlaybackOptions{});
    rig.play();
    rig.clock.advance(3 * kSecond);
    EXPECT_EQ(rig.publisher.payloads(), (QStringList{"0", "1", "2", "3"}));
    PlaybackOptions o;
    o.rangeStartMicros = 7 * kSecond;
    // Skips the retained state before the new range, so that playback goes straight to its
    // messages.
    o.snapshot = RetainedSnapshotMode::skip;
    runTask(rig.player->setOptions(o));
    EXPECT_EQ(rig.player->state(), PlaybackState::playing);
    rig.clock.advance(10 * kSecond);
    EXPECT_EQ(rig.publisher.payloads(), (QStringList{"0", "1", "2", "3", "7", "8", "9"}));
    // The counter starts again with the new options; the four messages sent earlier are no longer
    // in it.
    EXPECT_EQ(rig.player->publishedCount(), 3);
}

TEST(RecordingPlayer, Step) {
    PlaybackOptions o;
    o.rangeStartMicros = 60 * kSecond;
    Rig rig({msg(kSecond, "a", "state", true), msg(61 * kSecond, "a", "first"), msg(62 * kSecond, "a", "second")}, o);
    runTask(rig.player->step());
    // The first step publishes the retained state and also the first message of the range. Without
    // a play before it, the player ends up paused.
    EXPECT_EQ(rig.publisher.payloads(), (QStringList{"state", "first"}));
    EXPECT_EQ(rig.player->state(), PlaybackState::paused);
    runTask(rig.player->step());
    // The second step sent the last message, so this one finds nothing more to send.
    runTask(rig.player->step());
    EXPECT_EQ(rig.publisher.payloads(), (QStringList{"state", "first", "second"}));
    SignalCount states(rig.player.get(), &RecordingPlayer::stateChangedEvent);
    SignalCount progress(rig.player.get(), &RecordingPlayer::progressEvent);
    runTask(rig.player->step());  // at the end: nothing
    EXPECT_EQ(rig.publisher.sent.size(), 3u);
    // A step at the end leaves the player paused rather than stopped, and no state signal is sent.
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(rig.player->state(), PlaybackState::paused);
    rig.clock.advance(kSecond);  // the progress of the earlier steps only
    EXPECT_LE(progress.count(), 1);
}

TEST(RecordingPlayer, DisconnectedPublisherSkipsAndReportsOncePerOutage) {
    Rig rig(everySecond(6), PlaybackOptions{});
    SignalCount lost(rig.player.get(), &RecordingPlayer::connectionLostEvent);
    rig.publisher.connected = false;
    rig.play();
    rig.clock.advance(2 * kSecond);
    // The messages at 0, 1 and 2 s were due while disconnected. They are dropped, not queued for
    // later, and the position moves on regardless.
    EXPECT_EQ(rig.player->skippedCount(), 3);
    EXPECT_EQ(rig.player->positionMicros(), 2 * kSecond);
    EXPECT_EQ(lost.count(), 1);
    rig.publisher.connected = true;
    rig.clock.advance(kSecond);
    rig.publisher.connected = false;
    rig.clock.advance(2 * kSecond);
    EXPECT_EQ(rig.publisher.payloads(), QStringList{"3"});
    // The successful send at 3 s ended the first outage, so the next one is reported again.
    EXPECT_EQ(lost.count(), 2);
    // The three from the first outage plus those at 4 and 5 s.
    EXPECT_EQ(rig.player->skippedCount(), 5);
}

TEST(RecordingPlayer, ARefusedPublishIsSkippedLikeALostConnection) {
    Rig rig(everySecond(3), PlaybackOptions{});
    SignalCount lost(rig.player.get(), &RecordingPlayer::connectionLostEvent);
    // The publisher still claims to be connected, but its publish call fails.
    rig.publisher.refuses = true;
    rig.play();
    rig.clock.advance(3 * kSecond);
    EXPECT_EQ(rig.player->skippedCount(), 3);
    EXPECT_EQ(lost.count(), 1);
    // Refusals do not stop playback early; it runs to the end of the recording, and the loss is
    // reported once for the whole run of failures.
    EXPECT_EQ(rig.player->state(), PlaybackState::stopped);
}

TEST(RecordingPlayer, AFailingReadStopsThePlayer) {
    std::vector<RecordedMessage> messages;
    // About 3 MB of payload, enough that the player still has to read from the file after the
    // first 100 ms.
    for (int i = 0; i < 3000; ++i) messages.push_back(msg(i * 1000, "big", QByteArray(1024, 'x')));
    Rig rig(messages, PlaybackOptions{});
    test_support::DiagnosticCapture capture;
    SignalCount finished(rig.player.get(), &RecordingPlayer::finishedEvent);
    rig.play();
    rig.clock.advance(100'000);
    // One message per millisecond: those at 0 to 100 ms, both included.
    EXPECT_EQ(rig.player->publishedCount(), 101);
    rig.recording.state->closed = true;  // every further read fails
    // Long enough for all 3,000 messages, so a count below that can only come from the failed
    // read.
    rig.clock.advance(3 * kSecond);
    EXPECT_EQ(rig.player->state(), PlaybackState::stopped);
    // A failure stops the player without the finished signal, which is kept for a regular end.
    // Listeners that need both cases must watch the state.
    EXPECT_EQ(finished.count(), 0);
    EXPECT_LT(rig.player->publishedCount(), 3000);
    ASSERT_FALSE(capture.lines.isEmpty());
    EXPECT_TRUE(capture.lines.last().contains("is closed")) << capture.lines.last().toStdString();
}

TEST(RecordingPlayer, InvalidRemappedTopicIsSkippedAndCounted) {
    PlaybackOptions o;
    // The first rule yields x/+/a, and MQTT forbids wildcards in a topic that is published to. The
    // second leaves an empty topic, which is not allowed either.
    o.remaps = {TopicRemap{"bad/", "x/+/"}, TopicRemap{"gone", ""}};
    Rig rig({msg(0, "bad/a", "1"), msg(1, "gone", "2"), msg(2, "ok", "3")}, o);
    SignalCount lost(rig.player.get(), &RecordingPlayer::connectionLostEvent);
    SignalCount finished(rig.player.get(), &RecordingPlayer::finishedEvent);
    rig.play();
    rig.clock.advance(kSecond);
    EXPECT_EQ(rig.publisher.payloads(), QStringList{"3"});
    EXPECT_EQ(rig.player->invalidTopicCount(), 2);
    // Invalid topics are counted twice over, in their own counter and among the skipped ones, but
    // they do not count as a lost connection.
    EXPECT_EQ(rig.player->skippedCount(), 2);
    EXPECT_EQ(lost.count(), 0);
    EXPECT_EQ(finished.count(), 1);
}

TEST(RecordingPlayer, PropertiesOnlyWhereCarried) {
    RecordedMessage m = msg(0, "a", "x");
    m.properties = MqttMessageProperties{};
    m.properties->contentType = QStringLiteral("text/plain");
    for (bool carried : {true, false}) {
        Rig rig({m}, PlaybackOptions{});
        // When the publisher cannot carry properties, the message still goes out, only without
        // them.
        rig.publisher.properties = carried;
        rig.play();
        ASSERT_EQ(rig.publisher.sent.size(), 1u);
        EXPECT_EQ(rig.publisher.sent[0].properties.has_value(), carried);
    }
}

TEST(RecordingPlayer, ProgressIsCoalesced) {
    std::vector<RecordedMessage> messages;
    for (int i = 0; i < 100; ++i) messages.push_back(msg(i * 10'000, "a", "x"));
    Rig rig(messages, PlaybackOptions{});
    rig.play();
    // Counting starts after play, so a signal sent while starting is not included.
    SignalCount progress(rig.player.get(), &RecordingPlayer::progressEvent);
    rig.clock.advance(999'000);
    // 99 messages go out in these 999 ms, yet at most four progress signals do.
    EXPECT_GE(progress.count(), 3);
    EXPECT_LE(progress.count(), 4);
}

TEST(PlaybackOptions, Remap) {
    struct Case {
        QList<TopicRemap> remaps;
        QString topic, expected;
    };
    // A rule replaces a plain text prefix without regard to topic levels, so plant also matches
    // plant2 and leaves the 2 behind. An empty prefix matches nothing. The first matching rule
    // wins even when a later one is longer, which turns plant/a into first/ant/a.
    const Case cases[] = {
        {{{"plant/", "test/"}}, "plant/a/b", "test/a/b"},
        {{{"plant", "test/"}}, "plant2/x", "test/2/x"},
        {{{"", "test/"}}, "plant/a", "plant/a"},
        {{{"pl", "first/"}, {"plant/", "second/"}}, "plant/a", "first/ant/a"},
        {{{"other/", "x/"}}, "plant/a", "plant/a"},
    };
    for (const Case& c : cases) {
        PlaybackOptions o;
        o.remaps = c.remaps;
        EXPECT_EQ(o.remap(c.topic), c.expected) << c.topic.toStdString();
    }
    PlaybackOptions o;
    // No topic list means that all topics play.
    EXPECT_TRUE(o.plays("any"));
    o.topics = QStringList{"a/b"};
    EXPECT_TRUE(o.plays("a/b"));
    // Topics are compared as exact names; wildcards have no meaning here.
    EXPECT_FALSE(o.plays("a/+"));
    PlaybackOptions copy = o.copy();
    // Changing the original afterwards must not reach the copy.
    o.topics->append("c");
    EXPECT_EQ(copy.topics, QStringList{"a/b"});
}

TEST(RecordingPlayer, MapTopicFallsBackToTheRemaps) {
    TestClock clock;
    PublisherDouble publisher(&clock);
    MemoryRecording recording({msg(0, "plant/a", "1"), msg(1, "mine", "2")});
    PlaybackOptions o;
    o.remaps = {TopicRemap{"plant/", "test/"}};
    RecordingPlayer::Extras extras;
    extras.clock = &clock;
    // An empty result means no mapping for this topic, and the remaps then get their turn. A
    // mapped name is used as it is.
    extras.mapTopic = [](const QString& t) -> std::optional<QString> {
        if (t == "mine") return QStringLiteral("dev/1/mine");
        return std::nullopt;
    };
    QStringList seen;
    // The callback receives the topic as published, after mapping, not the recorded one.
    extras.onPublished = [&](const RecordedMessage&, const QString& topic) { seen << topic; };
    RecordingPlayer player(*recording.reader, o, publisher, extras);
    runTask(player.play());
    clock.advance(kSecond);
    EXPECT_EQ(seen, (QStringList{"test/a", "dev/1/mine"}));
}

TEST(RecordingPlayer, EstimateFooter) {
    RecordingFooter footer;
    // Shorter than one second on purpose: the average treats it as a full second, so 50 messages
    // give 50 per second instead of 250.
    footer.durationMicros = 200'000;
    TopicSummary a;
    a.count = 30;
    a.peakRatePerSecond = 30;
    TopicSummary b;
    b.count = 20;
    b.peakRatePerSecond = 20;
    footer.summary.perTopic.insert("a", a);
    footer.summary.perTopic.insert("b", b);
    footer.summary.peakRatePerSecond = 40;
    struct Case {
        double speed;
        std::optional<QStringList> topics;
        double maxRate;
        double peak, average;
    };
    // Without a topic list the peak is the overall 40, not the sum 30 + 20, because topics need
    // not peak together. Speed multiplies both values. At speed 0 both equal the maximum rate,
    // unless no message is selected, which gives 0.
    const Case cases[] = {
        {1, std::nullopt, 1000, 40, 50},
        {2, std::nullopt, 1000, 80, 100},
        {1, QStringList{"b"}, 1000, 20, 20},
        {0, std::nullopt, 300, 300, 300},
        {0, QStringList{"none"}, 300, 0, 0},
    };
    for (const Case& c : cases) {
        PlaybackOptions o;
        o.speed = c.speed;
        o.topics = c.topics;
        const auto [peak, average] = RecordingPlayer::estimateFooter(footer, o, c.maxRate);
        EXPECT_DOUBLE_EQ(peak, c.peak) << c.speed;
        EXPECT_DOUBLE_EQ(average, c.average) << c.speed;
    }
}

TEST(RecordingReader, SeekEntryFor) {
    // An entry holds a time offset, a file position and a message index. The search returns the
    // last entry at or before the wanted time: 15 s gives the one at 10 s, and 20 s matches
    // exactly.
    const QList<SeekEntry> index{{0, 100, 0}, {10 * kSecond, 200, 1000}, {20 * kSecond, 300, 2000}};
    EXPECT_EQ(RecordingReader::seekEntryIn(index, 15 * kSecond)->position, 200);
    EXPECT_EQ(RecordingReader::seekEntryIn(index, 20 * kSecond)->position, 300);
    EXPECT_EQ(RecordingReader::seekEntryIn(index, 0)->position, 100);
    // The only entry starts after the wanted time, so there is none to seek to.
    EXPECT_FALSE(RecordingReader::seekEntryIn({{5, 1, 0}}, 4));
    EXPECT_FALSE(RecordingReader::seekEntryIn({}, 4));
    // A written recording: one seek entry per 1,000 messages.
    std::vector<RecordedMessage> messages;
    for (int i = 0; i < 2500; ++i) messages.push_back(msg(i * 1000, "a", "x"));
    MemoryRecording recording(messages);
    // Entries stand at messages 0, 1,000 and 2,000, that is at 0, 1 and 2 s, so 1.5 s leads to the
    // middle one.
    EXPECT_EQ(recording.reader->seekEntryFor(1'500'000)->index, 1000);
    // The duration is the offset of the last message, 2,499 x 1,000 microseconds.
    EXPECT_EQ(recording.reader->footer()->duration(), std::chrono::microseconds(2'499'000));
}

}  // namespace recording_player_test
