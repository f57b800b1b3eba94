/*
 * Drives a TimelineViewmodel through its visible stretch, its selected range, its bookmarks and
 * the analysis of a recording. Tests of view and range use phantom recordings, which have a
 * duration but no file in the library; tests of bookmarks and analysis write real ones. show()
 * comes first, since it sets the duration that zoom, pan, reveal and selectRange are bounded by.
 * The fixture records the ranges reported through the callback, so a test can tell a change that
 * was announced from one that was ignored.
 */
#include "app/recorder/widgets/timeline_viewmodel.h"
#include "recorder_views_fixtures.h"

#include <gtest/gtest.h>

namespace timeline_viewmodel_test {

using namespace recorder_views_test;
using editor_test::Content;
using editor_test::msgEntry;

constexpr qint64 kMs = 1000;
constexpr qint64 kS = 1'000'000;

struct TimelineFixture : ViewsFixture {
    TimelineViewmodel vm{TimelineViewmodel::Dependencies{&analysis, &library, nullptr}};
    // One entry per call of the range callback, in order. A cleared range arrives as two empty
    // optionals.
    QList<std::pair<std::optional<qint64>, std::optional<qint64>>> ranges;

    void SetUp() override {
        ViewsFixture::SetUp();
        vm.setOnRangeChanged([this](std::optional<qint64> a, std::optional<qint64> b) { ranges.append({a, b}); });
    }
    void TearDown() override { vm.dispose(); }

    void showPhantom(qint64 duration) { runTask(vm.show(phantom(duration), std::nullopt, std::nullopt)); }
    std::pair<qint64, qint64> view() const { return {vm.viewStartMicros(), vm.viewEndMicros()}; }
};

TEST_F(TimelineFixture, ZoomKeepsTheAnchorAndHoldsTheSpanWithinTenMillisecondsAndTheDuration) {
    struct Case {
        const char* name;
        qint64 duration;
        std::vector<double> factors;
        std::pair<qint64, qint64> expected;
    };
    // Without an anchor the middle stays put: halving 0 to 60 s leaves 15 to 45 s. The factor 10 /
    // 60,000 brings 60 s down to 10 ms, and the further 0.5 is held there. A recording shorter
    // than 10 ms keeps its whole duration as the span, and a duration of 0 counts as 1 µs so that
    // the span is never empty.
    const std::vector<Case> cases{
        {"60 s by 0.5", 60 * kS, {0.5}, {15 * kS, 45 * kS}},
        {"60 s by 0.5 then 2", 60 * kS, {0.5, 2}, {0, 60 * kS}},
        {"10 ms view stays 10 ms", 60 * kS, {10.0 / 60'000, 0.5}, {30 * kS - 5 * kMs, 30 * kS + 5 * kMs}},
        {"5 ms never zooms in", 5 * kMs, {0.5}, {0, 5 * kMs}},
        {"5 ms never zooms out", 5 * kMs, {2}, {0, 5 * kMs}},
        {"one message (duration 0) is 1 µs", 0, {0.5}, {0, 1}},
    };
    for (const Case& c : cases) {
        TimelineViewmodel one{TimelineViewmodel::Dependencies{&analysis, &library, nullptr}};
        // The case name gives every phantom a name of its own, with the blanks replaced.
        runTask(one.show(phantom(c.duration, QString::fromLatin1(c.name).replace(' ', '_')), std::nullopt, std::nullopt));
        for (double f : c.factors) one.zoom(f);
        EXPECT_EQ(std::make_pair(one.viewStartMicros(), one.viewEndMicros()), c.expected) << c.name;
        one.dispose();
    }
}

TEST_F(TimelineFixture, ZoomAroundTheLeftEdgeKeepsItAndPanStopsAtTheBounds) {
    showPhantom(60 * kS);
    vm.zoom(0.5);
    // The view is 15 to 45 s and the anchor is its left edge, so the halved span of 15 s starts at
    // the same place and ends at 30 s.
    vm.zoom(0.5, 15 * kS);
    EXPECT_EQ(view(), std::make_pair(15 * kS, 30 * kS));
    // Panning keeps the 15 s span. A move past either end stops with the view against that end and
    // does not shorten it.
    vm.pan(-100 * kS);
    EXPECT_EQ(view(), std::make_pair(qint64(0), 15 * kS));
    vm.pan(100 * kS);
    EXPECT_EQ(view(), std::make_pair(45 * kS, 60 * kS));
    vm.showAll();
    EXPECT_EQ(view(), std::make_pair(qint64(0), 60 * kS));
}

TEST_F(TimelineFixture, RangesUnderTenMillisecondsAreIgnoredAndLongerOnesAreOrderedAndCut) {
    showPhantom(60 * kS);
    // The ends arrive in reverse, as from a drag to the left, and are put in order before they are
    // stored and reported.
    vm.selectRange(50 * kMs, 20 * kMs);
    EXPECT_EQ(vm.rangeStartMicros(), 20 * kMs);
    EXPECT_EQ(vm.rangeEndMicros(), 50 * kMs);
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(ranges[0].first, 20 * kMs);

    // One microsecond short of 10 ms: the earlier range stays and the callback is not called. The
    // next call, at exactly 10 ms, is accepted.
    vm.selectRange(0, 9'999);
    EXPECT_EQ(vm.rangeStartMicros(), 20 * kMs);
    EXPECT_EQ(ranges.size(), 1);
    vm.selectRange(0, 10'000);
    EXPECT_EQ(vm.rangeEndMicros(), 10'000);
    EXPECT_EQ(ranges.size(), 2);

    // The end is cut from 70 s to the duration of 60 s.
    vm.selectRange(59 * kS, 70 * kS);
    EXPECT_EQ(vm.rangeEndMicros(), 60 * kS);
    vm.clearRange();
    EXPECT_FALSE(vm.hasRange());
    EXPECT_EQ(ranges.last(), std::make_pair(std::optional<qint64>(), std::optional<qint64>()));
}

TEST_F(TimelineFixture, AFiveMillisecondRecordingTakesNoRange) {
    showPhantom(5 * kMs);
    // Even the whole recording is shorter than the 10 ms a range needs, so nothing can be selected
    // in it.
    vm.selectRange(0, 5 * kMs);
    EXPECT_FALSE(vm.hasRange());
    EXPECT_TRUE(ranges.isEmpty());
}

TEST_F(TimelineFixture, RevealWidensANarrowViewToThreeTimesTheStretch) {
    showPhantom(3600 * kS);
    vm.zoom(60.0 / 3600.0);  // a one-minute view
    ASSERT_EQ(vm.viewEndMicros() - vm.viewStartMicros(), 60 * kS);
    // The stretch of 120 s is longer than the view of 60 s, so the view grows to 3 * 120 = 360 s
    // around the middle at 1860 s, giving 1680 to 2040 s.
    vm.reveal(1800 * kS, 1920 * kS);  // a two-minute gap
    EXPECT_EQ(view(), std::make_pair(1680 * kS, 2040 * kS));
    // A wide view only moves; a bookmark lies 5 ms before the middle.
    vm.reveal(1000 * kS, 1000 * kS);
    EXPECT_EQ(vm.viewEndMicros() - vm.viewStartMicros(), 360 * kS);
    // A stretch of no length is centred 5 ms after its offset, so the view starts at 820.005 s.
    EXPECT_EQ(vm.viewStartMicros() + 180 * kS, 1000 * kS + 5 * kMs);
    // Near the start the recording's bound pushes the view.
    vm.reveal(10 * kS, 10 * kS);
    // Centred on 10.005 s the view would start about 170 s before the recording, so it is moved to
    // 0 with its span kept.
    EXPECT_EQ(view(), std::make_pair(qint64(0), 360 * kS));
}

TEST_F(TimelineFixture, ShowKeepsTheViewForTheSameFileAndResetsItForAnotherFile) {
    showPhantom(60 * kS);
    vm.zoom(0.5);
    // The same phantom again: the zoomed view survives, while the range is taken from the
    // arguments.
    runTask(vm.show(phantom(60 * kS), 1 * kS, 2 * kS));
    EXPECT_EQ(view(), std::make_pair(15 * kS, 45 * kS));
    EXPECT_EQ(vm.rangeStartMicros(), 1 * kS);
    RecordingInfo moved = phantom(60 * kS);
    // Only the file name changes and the header stays the same, so it is the file that decides
    // whether the view is reset.
    moved.file = QStringLiteral("other.mqttrec");
    runTask(vm.show(moved, std::nullopt, std::nullopt));
    EXPECT_EQ(view(), std::make_pair(qint64(0), 60 * kS));
    // Not in the library: its analysis failed.
    EXPECT_TRUE(vm.analysisFailed());
}

TEST_F(TimelineFixture, BookmarksAddedInOneTurnAreBothKeptAndRenameChangesEveryEqualOne) {
    Content content;
    content.entries = {msgEntry(0, "a", "1"), msgEntry(10 * kS, "a", "2")};
    content.durationMicros = 10 * kS;
    // Two bookmarks equal in offset and label. Nothing tells them apart, which the rename and
    // delete steps below rely on.
    content.bookmarks = {Bookmark{5 * kS, "same"}, Bookmark{5 * kS, "same"}};
    const RecordingInfo info = write("marks", content);
    runTask(vm.show(info, std::nullopt, std::nullopt));
    ASSERT_TRUE(vm.hasAnalysis());

    // Both started before either save finished.
    auto first = vm.addBookmark(1 * kS);
    // The second add must build on the first one although that is not saved yet. If it started
    // from the list as last saved, its own save would drop the first bookmark.
    auto second = vm.addBookmark(2 * kS);
    runTask(std::move(first));
    runTask(std::move(second));
    QStringList labels;
    for (const Bookmark& b : vm.bookmarks()) labels << b.label;
    // New labels count on from the bookmarks present: two exist, so the added ones are 3 and 4.
    // The list is ordered by offset, so those at 1 s and 2 s come before the pair at 5 s.
    EXPECT_EQ(labels, (QStringList{"Bookmark 3", "Bookmark 4", "same", "same"}));

    // A bookmark is found by its value, so both equal ones are renamed.
    runTask(vm.renameBookmark(Bookmark{5 * kS, "same"}, "renamed"));
    labels.clear();
    for (const Bookmark& b : vm.bookmarks()) labels << b.label;
    EXPECT_EQ(labels, (QStringList{"Bookmark 3", "Bookmark 4", "renamed", "renamed"}));

    // Deleting, unlike renaming, takes away just one of the equal bookmarks, so 4 become 3.
    runTask(vm.deleteBookmark(Bookmark{5 * kS, "renamed"}));
    EXPECT_EQ(vm.bookmarks().size(), 3);
    // They hold in the file, not only on screen.
    const auto listed = runTask(library.list());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].footer.bookmarks.size(), 3);
    EXPECT_EQ(vm.bookmarks(), listed[0].footer.bookmarks);
}

TEST_F(TimelineFixture, AFailedBookmarkSaveReportsAndKeepsTheBookmarks) {
    Content content;
    content.entries = {msgEntry(0, "a", "1")};
    content.durationMicros = 1 * kS;
    const RecordingInfo info = write("gone", content);
    runTask(vm.show(info, std::nullopt, std::nullopt));
    QStringList errors;
    vm.setOnError([&](const QString& text) { errors << text; });
    // The store refuses to open the file from here on. It is set after show(), so the recording
    // has loaded normally and the save is what fails.
    temp.store->unopenable.insert(info.file);
    runTask(vm.addBookmark(100));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("The bookmarks could not be saved: ")) << errors[0].toStdString();
    // The new bookmark is not left on screen when it could not be written.
    EXPECT_TRUE(vm.bookmarks().isEmpty());
}

TEST_F(TimelineFixture, AnalysisGivesGapsMarkersAndDuplicatesAndDisposeDropsALateResult) {
    Content content;
    // A message every 100 ms, except from 5 s to 12 s inclusive. The last before the hole is at
    // 4.9 s and the next at 12.1 s, a silence of 7.2 s on b/x. The 50 messages before and 79 after
    // it have the same payload, hence more than 100 consecutive duplicates.
    for (qint64 t = 0; t < 20 * kS; t += 100 * kMs) {
        if (t < 5 * kS || t > 12 * kS) content.entries.push_back(msgEntry(t, "b/x", "same"));
    }
    // Arrives last but is listed first, which shows that the topics are sorted. A single message
    // makes neither a gap nor a duplicate.
    content.entries.push_back(msgEntry(20 * kS, "a", "1"));
    content.durationMicros = 20 * kS;
    const RecordingInfo info = write("gaps", content);
    runTask(vm.show(info, std::nullopt, std::nullopt));
    ASSERT_TRUE(vm.hasAnalysis());
    EXPECT_EQ(vm.topics(), (QStringList{"a", "b/x"}));
    const QList<RecordingGap> gaps = vm.gaps();
    ASSERT_EQ(gaps.size(), 1);
    EXPECT_EQ(gaps[0].topic, "b/x");
    const QList<TopicDuplicates> duplicates = vm.duplicates();
    ASSERT_EQ(duplicates.size(), 1);
    EXPECT_EQ(duplicates[0].topic, "b/x");
    EXPECT_GT(duplicates[0].consecutive, 100);

    // Another view model, disposed while it waits for the analysis of a
    // recording long enough to yield on the way.
    Content longer;
    for (qint64 i = 0; i < 6000; ++i) longer.entries.push_back(msgEntry(i * kMs, "a", "x"));
    longer.durationMicros = 6 * kS;
    const RecordingInfo big = write("long", longer);
    // A service of its own, apart from the one the fixture's view model has used.
    RecordingAnalysisService other{library};
    TimelineViewmodel late{TimelineViewmodel::Dependencies{&other, &library, nullptr}};
    int notified = 0;
    auto showing = late.show(big, std::nullopt, std::nullopt);
    // Guards the premise: if the analysis had already ended, dispose() would come too late to test
    // anything.
    ASSERT_TRUE(late.isAnalyzing());
    // Added after show() has started, so what is counted can only come from dispose() or from the
    // late result.
    late.addListener([&] { ++notified; });
    late.dispose();
    // The task still has to run to its end after dispose(). It then finds the view model disposed
    // and leaves its result out.
    runTask(std::move(showing));
    EXPECT_FALSE(late.hasAnalysis());
    EXPECT_EQ(notified, 0);
}

}  // namespace timeline_viewmodel_test
