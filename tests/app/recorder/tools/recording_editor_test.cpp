/*
 * Runs the merge, rename, keep, trim and split operations of RecordingEditor on recordings in a
 * temporary library and compares what they produce with expected entries, names, durations and
 * bookmarks. A test fills Content values, lib.write stores them and returns the RecordingInfo that
 * the editor takes, runTask waits for the task, and lib.entries reads the new recording back.
 * describe renders an entry as one string: offset, topic, payload and a trailing r for a retained
 * message, or offset and ! with the marker's name. Comparing string lists therefore checks order
 * and offsets together.
 */
#include "app/recorder/tools/recording_editor.h"

#include "editor_fixtures.h"
#include "vlm_kit/src/service/errors.h"

#include <gtest/gtest.h>

namespace recording_editor_test {

using editor_test::Content;
using editor_test::describe;
using editor_test::markerEntry;
using editor_test::msgEntry;
using editor_test::TempLibrary;
using test_support::runTask;

// Offsets and durations count microseconds; tests where only order or boundaries matter use small
// raw numbers instead.
constexpr qint64 kSecond = 1'000'000;

// Keeps the footer's order, so a comparison also fails when bookmarks are right but out of order.
// A bookmark at 5 s labelled five reads "5000000 five".
QStringList bookmarksOf(const RecordingInfo& info) {
    QStringList out;
    for (const Bookmark& b : info.footer.bookmarks) out << QStringLiteral("%1 %2").arg(b.offsetMicros).arg(b.label);
    return out;
}

// The earliest start becomes offset 0 and the other recording moves by the difference of the
// starts. Here b starts 10 s after a, so its entry at 1 s lands at 11 s, and the length is the
// later of the two ends: max(60, 10 + 60) = 70 s.
TEST(RecordingEditorMerge, LaysRecordingsOnOneAxisByTheirStartTimes) {
    TempLibrary lib;
    Content a;
    a.entries = {msgEntry(0, "a/1", "a0"), markerEntry(3 * kSecond, "connectionLost"), msgEntry(12 * kSecond, "a/1", "a12")};
    a.durationMicros = 60 * kSecond;
    a.bookmarks = {Bookmark{5 * kSecond, "five"}};
    // Has the same text and exclude flag as b's first filter but another QoS and a colour, so the
    // filter that survives the merge shows which input was taken first.
    RecorderFilter colored{QStringLiteral("a/#"), false, MqttQos::atLeastOnce, TopicColor(0xff102030u)};
    a.filters = {colored};
    Content b;
    b.start = a.start.addMicroseconds(10 * kSecond);
    b.entries = {msgEntry(0, "b/1", "b0"), msgEntry(1 * kSecond, "b/1", "b1"), markerEntry(2 * kSecond, "recovered")};
    b.durationMicros = 60 * kSecond;
    b.bookmarks = {Bookmark{1 * kSecond, "one"}};
    b.filters = {RecorderFilter{QStringLiteral("a/#"), false, MqttQos::atMostOnce, {}},
                 RecorderFilter{QStringLiteral("a/b"), true, MqttQos::atMostOnce, {}}};
    b.projectName = QStringLiteral("Other");
    const RecordingInfo ra = lib.write("first", a);
    const RecordingInfo rb = lib.write("second", b);

    RecordingEditor editor(*lib.library);
    // The later recording is passed first on purpose: the header must follow the input order while
    // the time axis follows the start times, and only this order tells the two rules apart.
    const RecordingInfo merged = runTask(editor.merge({rb, ra}, "merged"));

    EXPECT_EQ(merged.footer.name, "merged");
    EXPECT_EQ(merged.footer.durationMicros, 70 * kSecond);
    EXPECT_EQ(merged.header.startedAt.microsecondsSinceEpoch(), a.start.microsecondsSinceEpoch());
    // At 12 s two entries meet: b's marker (10 + 2) and a's message. The marker comes first
    // because rb is the first input, although a started earlier.
    EXPECT_EQ(describe(lib.entries(merged)),
              QStringList({"0 a/1 a0", "3000000 !connectionLost", "10000000 b/1 b0", "11000000 b/1 b1", "12000000 !recovered",
                           "12000000 a/1 a12"}));
    EXPECT_EQ(bookmarksOf(merged), QStringList({"5000000 five", "11000000 one"}));
    // The first input (the later one here) gives the header; filters are the
    // union keyed by exclude flag and text, the first of each key kept.
    EXPECT_EQ(merged.header.filters.size(), 2);
    EXPECT_EQ(merged.header.filters[0], b.filters[0]);
    EXPECT_EQ(merged.header.filters[1], b.filters[1]);
    EXPECT_EQ(merged.header.origin, RecordingOrigin::edit);
    // Source ids keep the order of the inputs, not of the start times.
    EXPECT_EQ(merged.header.sourceRecordingIds, QStringList({rb.header.id, ra.header.id}));
    EXPECT_NE(merged.header.id, rb.header.id);
    EXPECT_NE(merged.header.id, ra.header.id);
    // The merge gets an id of its own, a random (version 4) UUID, so it can't be mistaken for
    // either source.
    EXPECT_EQ(QUuid::fromString(merged.header.id).version(), QUuid::Random);
    EXPECT_EQ(merged.header.broker, rb.header.broker);
    EXPECT_EQ(merged.header.clientId, rb.header.clientId);
    EXPECT_EQ(merged.header.projectName, QStringLiteral("Other"));
    EXPECT_EQ(merged.footer.projectName, QStringLiteral("Other"));
    EXPECT_TRUE(merged.footer.notes.isEmpty());
    EXPECT_FALSE(lib.library->isBeingWritten(merged.file));
    // Two sources and the merged recording; a leftover temporary file would raise the count.
    EXPECT_EQ(lib.files().size(), 3);
    EXPECT_EQ(*lib.store->openReaders, 0);
}

// A filter's key is its text together with the exclude flag, so a/# including and a/# excluding
// are two filters. Of the four given, only b's first repeats a key, which leaves three in the
// order they were met.
TEST(RecordingEditorMerge, FilterUnionKeepsTheFirstOfEachKey) {
    TempLibrary lib;
    Content a;
    RecorderFilter first{QStringLiteral("a/#"), false, MqttQos::atLeastOnce, TopicColor(0xff102030u)};
    a.filters = {first};
    Content b;
    b.filters = {RecorderFilter{QStringLiteral("a/#"), false, MqttQos::atMostOnce, {}},
                 RecorderFilter{QStringLiteral("a/b"), true, MqttQos::atMostOnce, {}},
                 RecorderFilter{QStringLiteral("a/#"), true, MqttQos::atMostOnce, {}}};
    // The editor is a temporary that lives to the end of the full expression, so it outlasts the
    // task that runTask waits for. The braces also fix the order of the two writes, a before b.
    const RecordingInfo merged =
        runTask(RecordingEditor(*lib.library).merge({lib.write("a", a), lib.write("b", b)}, "m"));
    ASSERT_EQ(merged.header.filters.size(), 3);
    EXPECT_EQ(merged.header.filters[0], first);
    EXPECT_EQ(merged.header.filters[1], b.filters[1]);
    EXPECT_EQ(merged.header.filters[2], b.filters[2]);
}

// Both recordings start at the same time, so no offset shifts and the tie at 100 is decided by
// input order alone: a1 before b1 for {ra, rb}, the reverse for {rb, ra}.
TEST(RecordingEditorMerge, EqualTimesGoToTheEarlierInputAndAMergeWithItselfWritesEverythingTwice) {
    TempLibrary lib;
    Content a;
    a.entries = {msgEntry(100, "t", "a1"), msgEntry(200, "t", "a2")};
    a.durationMicros = 300;
    Content b;
    b.entries = {msgEntry(100, "t", "b1"), msgEntry(150, "t", "b2")};
    const RecordingInfo ra = lib.write("a", a);
    const RecordingInfo rb = lib.write("b", b);
    RecordingEditor editor(*lib.library);

    EXPECT_EQ(describe(lib.entries(runTask(editor.merge({ra, rb}, "ab")))),
              QStringList({"100 t a1", "100 t b1", "150 t b2", "200 t a2"}));
    EXPECT_EQ(describe(lib.entries(runTask(editor.merge({rb, ra}, "ba")))),
              QStringList({"100 t b1", "100 t a1", "150 t b2", "200 t a2"}));
    // The same recording may be given twice. Its entries are doubled, while the duration stays 300
    // because both copies cover the same span, and its id is listed twice rather than reduced to
    // one.
    const RecordingInfo twice = runTask(editor.merge({ra, ra}, "aa"));
    EXPECT_EQ(describe(lib.entries(twice)), QStringList({"100 t a1", "100 t a1", "200 t a2", "200 t a2"}));
    EXPECT_EQ(twice.footer.durationMicros, 300);
    EXPECT_EQ(twice.header.sourceRecordingIds, QStringList({ra.header.id, ra.header.id}));
}

// One input holds the even offsets and the other the odd ones, so the merge has to switch inputs
// at every entry, and entry i of the result must have offset i. Payloads add up to 1,000,000
// bytes.
TEST(RecordingEditorMerge, ManyEntriesAreMergedInTimeOrderAcrossFlushes) {
    TempLibrary lib;
    Content a, b;
    for (int i = 0; i < 5000; ++i) {
        a.entries.push_back(msgEntry(i * 2, "a", QByteArray(100, 'a')));
        b.entries.push_back(msgEntry(i * 2 + 1, "b", QByteArray(100, 'b')));
    }
    const RecordingInfo merged = runTask(RecordingEditor(*lib.library).merge({lib.write("a", a), lib.write("b", b)}, "m"));
    const auto entries = lib.entries(merged);
    // Checked before the loop, which would otherwise pass on a result that is merely cut short.
    ASSERT_EQ(entries.size(), 10000u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ASSERT_EQ(std::get<MessageEntry>(entries[i]).message.offsetMicros, qint64(i));
    }
}

// Tries an empty list and a single recording. The call and the wait both stand inside the try, so
// it makes no difference whether the error comes from starting the merge or from waiting for it.
TEST(RecordingEditorMerge, FewerThanTwoRecordingsAreRefusedAndNothingIsCreated) {
    TempLibrary lib;
    const RecordingInfo ra = lib.write("a", Content{});
    RecordingEditor editor(*lib.library);
    for (const QList<RecordingInfo>& inputs : {QList<RecordingInfo>{}, QList<RecordingInfo>{ra}}) {
        try {
            runTask(editor.merge(inputs, "m"));
            // Reached only if nothing was thrown.
            FAIL() << "merged";
        } catch (const ArgumentError& e) {
            EXPECT_STREQ(e.what(), "Merging needs at least two recordings");
        }
    }
    EXPECT_EQ(lib.files(), QStringList({ra.file}));
}

// A source that cannot be opened, and a new file that cannot be written:
// no new file stays behind, the sources are byte-identical, the mark is gone.
TEST(RecordingEditorFailures, LeaveNoNewFileAndTheSourcesUnchanged) {
    // The faults strike at different moments: a source can't be opened, the output breaks off
    // partway, or it fails within the first bytes.
    enum class Fault { unopenable, writeLimit, writeLimitAtStart };
    for (Fault fault : {Fault::unopenable, Fault::writeLimit, Fault::writeLimitAtStart}) {
        SCOPED_TRACE(int(fault));
        TempLibrary lib;
        Content a, b;
        for (int i = 0; i < 3000; ++i) {
            // Every hundredth message of a is retained, the first one included.
            a.entries.push_back(msgEntry(i * 10, "a", QByteArray(200, 'x'), i % 100 == 0));
            b.entries.push_back(msgEntry(i * 10 + 5, "b", QByteArray(200, 'y')));
        }
        a.durationMicros = b.durationMicros = 30000;
        const RecordingInfo ra = lib.write("a", a);
        const RecordingInfo rb = lib.write("b", b);
        const QStringList before = lib.files();
        // Checksums are taken before the fault is set, so they describe the intact sources.
        const QByteArray sumA = lib.checksum(ra.file);
        const QByteArray sumB = lib.checksum(rb.file);
        // rb is the input that the five operations share, so this one entry makes each of them
        // fail. A merge may by then hold a reader on ra, which must be closed as well.
        if (fault == Fault::unopenable) lib.store->unopenable.insert(rb.file);
        // Each output has to be larger than this. The smallest is the first part of the split:
        // 1500 messages of 200 bytes, 300,000 bytes of payload before offsets and topics are
        // added. With smaller payloads an operation could succeed and the test would fail.
        if (fault == Fault::writeLimit) lib.store->createLimit = 300'000;
        if (fault == Fault::writeLimitAtStart) lib.store->createLimit = 10;
        RecordingEditor editor(*lib.library);

        using Op = std::function<QCoro::Task<RecordingInfo>()>;
        // Declared outside the lambdas, which capture by reference, so these values outlive every
        // task run in the loop below.
        const QList<RecordingInfo> both{ra, rb};
        const QList<TopicRemap> remaps{TopicRemap{"b", "c"}};
        const QSet<QString> keep{"b"};
        const std::vector<std::pair<const char*, Op>> ops = {
            {"merge", [&] { return editor.merge(both, "m"); }},
            {"rename", [&] { return editor.renameTopics(rb, remaps); }},
            {"keep", [&] { return editor.keepTopics(rb, keep); }},
            {"trim", [&] { return editor.trim(rb, 10, 20000); }},
            {"split", [&]() -> QCoro::Task<RecordingInfo> {
                 // splitAt yields a list while the table needs a single RecordingInfo, so this
                 // lambda is itself a coroutine that waits and passes on the first part. It reads
                 // its captures through the closure, which ops keeps alive until the task has
                 // ended.
                 QCoro::Task<QList<RecordingInfo>> splitting = editor.splitAt(rb, {15000});
                 const QList<RecordingInfo> parts = co_await std::move(splitting);
                 co_return parts.first();
             }},
        };
        int changes = 0;
        // Declared after changes and so destroyed before it, which cuts the connection while the
        // counter still exists.
        QObject context;
        QObject::connect(lib.library.get(), &RecordingLibrary::changedEvent, &context, [&] { ++changes; });
        for (const auto& [label, op] : ops) {
            SCOPED_TRACE(label);
            // The operations run one after another on the same library, so each needs its own
            // count.
            changes = 0;
            EXPECT_THROW(runTask(op()), VlmError);
            EXPECT_EQ(changes, 1) << "the being-written mark is dropped once";
            EXPECT_EQ(lib.files(), before);
            EXPECT_EQ(*lib.store->openReaders, 0) << "every reader is closed";
            for (const QString& f : lib.files()) EXPECT_FALSE(lib.library->isBeingWritten(f));
        }
        EXPECT_EQ(lib.checksum(ra.file), sumA);
        EXPECT_EQ(lib.checksum(rb.file), sumB);
        // The sources must be openable again, as the listing below expects to find both.
        lib.store->unopenable.clear();
        EXPECT_EQ(runTask(lib.library->list()).size(), 2);
    }
}

// A remap replaces a leading part of the topic. The first remap in the list that matches is
// applied, and its result isn't remapped again; an empty prefix matches nothing.
TEST(RecordingEditorRename, RemapsTopicsAndHeaderFiltersByTheFirstMatchingRemap) {
    TempLibrary lib;
    Content c;
    c.filters = {RecorderFilter{QStringLiteral("site/#"), true, MqttQos::atLeastOnce, {}},
                 RecorderFilter{QStringLiteral("other/#"), false, MqttQos::atMostOnce, {}}};
    c.entries = {msgEntry(1, "site/a", "1"), markerEntry(2, "connectionLost"), msgEntry(3, "site/b", "2"),
                 msgEntry(4, "plant/a", "3"), msgEntry(5, "x/y", "4")};
    c.durationMicros = 10;
    c.bookmarks = {Bookmark{3, "b"}};
    c.notes = QStringLiteral("source notes");
    const RecordingInfo source = lib.write("src", c);
    RecordingEditor editor(*lib.library);

    // site/a becomes plant/a through the second remap, so the third, which also matches site/a,
    // has no effect. The first has an empty prefix and would otherwise put none/ before every
    // topic.
    const RecordingInfo renamed =
        runTask(editor.renameTopics(source, {TopicRemap{"", "none/"}, TopicRemap{"site/", "plant/"}, TopicRemap{"site/a", "z/"}}));
    EXPECT_EQ(renamed.footer.name, "src (renamed)");
    EXPECT_EQ(describe(lib.entries(renamed)),
              QStringList({"1 plant/a 1", "2 !connectionLost", "3 plant/b 2", "4 plant/a 3", "5 x/y 4"}));
    // Filter text goes through the same replacement as topics, so the header still fits the
    // renamed entries; the exclude flag and QoS stay.
    EXPECT_EQ(renamed.header.filters[0].filter, "plant/#");
    EXPECT_TRUE(renamed.header.filters[0].exclude);
    EXPECT_EQ(renamed.header.filters[0].qos, MqttQos::atLeastOnce);
    EXPECT_EQ(renamed.header.filters[1].filter, "other/#");
    // Four source topics become three, since the renamed site/a falls together with the existing
    // plant/a.
    EXPECT_EQ(renamed.footer.topics.size(), 3);
    EXPECT_EQ(bookmarksOf(renamed), QStringList({"3 b"}));
    EXPECT_EQ(renamed.footer.durationMicros, 10);
    // Bookmarks and duration are carried over, the source's notes are not.
    EXPECT_TRUE(renamed.footer.notes.isEmpty());
    EXPECT_EQ(renamed.header.sourceRecordingIds, QStringList({source.header.id}));
    EXPECT_EQ(renamed.header.startedAt.microsecondsSinceEpoch(), source.header.startedAt.microsecondsSinceEpoch());

    // With no remap that can match, a new recording is still written, with the same entries.
    const RecordingInfo unchanged = runTask(editor.renameTopics(source, {TopicRemap{"", "none/"}}));
    EXPECT_EQ(describe(lib.entries(unchanged)), describe(lib.entries(source)));
}

// Markers have no topic and pass whatever the set holds. The duration stays that of the source,
// even if the last kept entry lies earlier.
TEST(RecordingEditorKeep, KeepsTheTopicsOfTheSetAndEveryMarker) {
    TempLibrary lib;
    Content c;
    c.entries = {msgEntry(1, "a", "1"), markerEntry(2, "connectionLost"), msgEntry(3, "b", "2"), msgEntry(4, "c", "3")};
    c.durationMicros = 10;
    const RecordingInfo source = lib.write("src", c);
    RecordingEditor editor(*lib.library);
    struct Case {
        QSet<QString> topics;
        QString name;
        QStringList entries;
    };
    // One topic is named in the new recording's name, any other number gives "(topics)". An empty
    // set is allowed and leaves the markers alone.
    const std::vector<Case> cases = {
        {{"b"}, "src (b)", {"2 !connectionLost", "3 b 2"}},
        {{"a", "c"}, "src (topics)", {"1 a 1", "2 !connectionLost", "4 c 3"}},
        {{}, "src (topics)", {"2 !connectionLost"}},
    };
    for (const Case& c : cases) {
        const RecordingInfo kept = runTask(editor.keepTopics(source, c.topics));
        EXPECT_EQ(kept.footer.name, c.name);
        EXPECT_EQ(describe(lib.entries(kept)), c.entries);
        EXPECT_EQ(kept.footer.durationMicros, 10);
    }
}

// The entries before the start are folded into the retained state, which is written at offset 0
// ahead of the range. Both ends of the range belong to it.
TEST(RecordingEditorTrim, WritesTheRetainedSnapshotThenTheRangeShifted) {
    TempLibrary lib;
    Content c;
    // Before 500, r/1 is set, cleared by an empty retained payload and set again, while r/2 is
    // updated in place. The message on plain isn't retained and the marker at 350 is no message,
    // so neither enters the state.
    c.entries = {msgEntry(100, "r/1", "one", true),    msgEntry(200, "r/2", "two", true),  msgEntry(250, "plain", "p"),
                 msgEntry(300, "r/1", "", true),       markerEntry(350, "connectionLost"), msgEntry(400, "r/1", "again", true),
                 msgEntry(450, "r/2", "two'", true),   msgEntry(500, "in", "start"),       markerEntry(600, "recovered"),
                 msgEntry(700, "in", "end"),           msgEntry(701, "in", "after")};
    c.durationMicros = 1000;
    c.bookmarks = {Bookmark{499, "before"}, Bookmark{500, "start"}, Bookmark{700, "end"}, Bookmark{701, "after"}};
    const RecordingInfo source = lib.write("src", c);
    RecordingEditor editor(*lib.library);

    const RecordingInfo trimmed = runTask(editor.trim(source, 500, 700));
    EXPECT_EQ(trimmed.footer.name, "src (trimmed)");
    // r/2 entered the state before r/1 was set again after its clearing.
    EXPECT_EQ(describe(lib.entries(trimmed)),
              QStringList({"0 r/2 two' r", "0 r/1 again r", "0 in start", "100 !recovered", "200 in end"}));
    // The messages inside the range aren't retained, so every retained one here comes from the
    // state and must carry the snapshot flag.
    for (const RecordingEntry& e : lib.entries(trimmed)) {
        if (const auto* m = std::get_if<MessageEntry>(&e); m && m->message.retain) EXPECT_TRUE(m->message.snapshot);
    }
    EXPECT_EQ(bookmarksOf(trimmed), QStringList({"0 start", "200 end"}));
    EXPECT_EQ(trimmed.footer.durationMicros, 200);
    // The start moves by the 500 µs cut off, so each entry in the range keeps its absolute time.
    EXPECT_EQ(trimmed.header.startedAt.microsecondsSinceEpoch(), source.header.startedAt.microsecondsSinceEpoch() + 500);

    struct Case {
        qint64 s, e;
        std::optional<QString> name;
        QString expectedName;
        qint64 duration;
        QStringList entries;
        int bookmarks;
    };
    // The second case is limited to 0..1000 and so equals the source, with all four bookmarks. In
    // the third the range is empty, so the marker at 600 is missing although it lies on the start,
    // and the duration is 0 rather than -50.
    const std::vector<Case> cases = {
        // Cleared before the start: not in the snapshot.
        {350, 360, std::nullopt, "src (trimmed)", 10, {"0 r/2 two r", "0 !connectionLost"}, 0},
        // Start before 0, end after the duration.
        {-5, 5000, QStringLiteral("whole"), "whole", 1000, describe(lib.entries(source)), 4},
        // Start after the end: the snapshot alone.
        {600, 550, std::nullopt, "src (trimmed)", 0, {"0 r/2 two' r", "0 r/1 again r"}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.s);
        const RecordingInfo t = runTask(editor.trim(source, k.s, k.e, k.name));
        EXPECT_EQ(t.footer.name, k.expectedName);
        EXPECT_EQ(t.footer.durationMicros, k.duration);
        EXPECT_EQ(t.footer.bookmarks.size(), k.bookmarks);
        EXPECT_EQ(describe(lib.entries(t)), k.entries);
    }
}

TEST(RecordingEditorSplit, PartsShareTheMessageAtASplitOffsetAndEachBeginsWithTheSnapshot) {
    TempLibrary lib;
    Content c;
    c.entries = {msgEntry(0, "r", "a", true), msgEntry(400, "t", "x"), msgEntry(500, "t", "at"), msgEntry(600, "r", "b", true),
                 msgEntry(900, "t", "y")};
    c.durationMicros = 1000;
    c.bookmarks = {Bookmark{500, "split"}};
    const RecordingInfo source = lib.write("src", c);
    RecordingEditor editor(*lib.library);

    // Offsets are sorted, repeats count once, and those not strictly between 0 and the duration
    // are dropped. That leaves 500 and 700, hence parts 0..500, 500..700 and 700..1000.
    const QList<RecordingInfo> parts = runTask(editor.splitAt(source, {700, 500, 500, 0, 1000, -3, 2000}));
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].footer.name, "src (part 1)");
    EXPECT_EQ(parts[2].footer.name, "src (part 3)");
    // The message at 500 ends part 1 and opens part 2 at offset 0, after the snapshot. In part 3
    // the state holds b, set at 600, and y moves from 900 to 200.
    EXPECT_EQ(describe(lib.entries(parts[0])), QStringList({"0 r a r", "400 t x", "500 t at"}));
    EXPECT_EQ(describe(lib.entries(parts[1])), QStringList({"0 r a r", "0 t at", "100 r b r"}));
    EXPECT_EQ(describe(lib.entries(parts[2])), QStringList({"0 r b r", "200 t y"}));
    EXPECT_EQ(bookmarksOf(parts[0]), QStringList({"500 split"}));
    EXPECT_EQ(bookmarksOf(parts[1]), QStringList({"0 split"}));
    EXPECT_EQ(parts[1].footer.durationMicros, 200);
    EXPECT_EQ(parts[2].footer.durationMicros, 300);

    // Neither offset lies inside the recording, so the result is one part, a full copy that still
    // gets a part number.
    const QList<RecordingInfo> one = runTask(editor.splitAt(source, {0, 1000}));
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].footer.name, "src (part 1)");
    EXPECT_EQ(describe(lib.entries(one[0])), describe(lib.entries(source)));
    EXPECT_EQ(one[0].footer.durationMicros, 1000);
}

// The topics first appear as b, a/x, a, so the expected order can only come from sorting. Each
// part keeps the source's offsets, and the a/x part shows that the marker is copied too.
TEST(RecordingEditorSplit, ByTopicInOrdinalOrder) {
    TempLibrary lib;
    Content c;
    c.entries = {msgEntry(1, "b", "1"), msgEntry(2, "a/x", "2"), msgEntry(3, "a", "3"), markerEntry(4, "connectionLost")};
    c.durationMicros = 10;
    const RecordingInfo source = lib.write("src", c);
    const QList<RecordingInfo> parts = runTask(RecordingEditor(*lib.library).splitByTopic(source));
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].footer.name, "src (a)");
    EXPECT_EQ(parts[1].footer.name, "src (a/x)");
    EXPECT_EQ(parts[2].footer.name, "src (b)");
    // The name shown to the user keeps the slash, but in a file name it would act as a path
    // separator.
    EXPECT_FALSE(parts[1].file.contains('/'));
    EXPECT_EQ(describe(lib.entries(parts[1])), QStringList({"2 a/x 2", "4 !connectionLost"}));
    EXPECT_EQ(*lib.store->openReaders, 0);
}

TEST(RecordingEditorRead, ReportsProgressEvery2000Entries) {
    TempLibrary lib;
    Content c;
    for (int i = 0; i < 5000; ++i) c.entries.push_back(msgEntry(i, "t", "p"));
    const RecordingInfo source = lib.write("src", c);
    QList<double> reported;
    RecordingEditor editor(*lib.library, [&](double f) { reported.append(f); });
    runTask(editor.keepTopics(source, {"t"}));
    ASSERT_EQ(reported.size(), 2);
    // A band instead of an exact value, so the fraction needn't match the entry count precisely.
    EXPECT_GT(reported[0], 0.35);
    EXPECT_LT(reported[0], 0.45);
    EXPECT_GT(reported[1], 0.75);
    EXPECT_LT(reported[1], 0.85);
}

}  // namespace recording_editor_test
