/*
 * Runs RecordingMessagesViewmodel against recordings written to temporary libraries and checks
 * which messages it holds, what its status text says and when it notifies. A test starts a load
 * with show(), drives the returned task to its end with runTask, then reads the view model. Tests
 * of repeated keys, filters and a missing file write a ten-message recording of their own. Tests
 * that must act while a load is still under way share a recording of half a million messages,
 * written before the first test of the suite and released after the last.
 */
#include "app/recorder/widgets/recording_messages_viewmodel.h"
#include "recorder_views_fixtures.h"

#include <QFile>
#include <gtest/gtest.h>

namespace recording_messages_viewmodel_test {

using namespace recorder_views_test;
using editor_test::Content;
using editor_test::msgEntry;

// Offsets and durations are in microseconds, so a count of milliseconds is multiplied by this.
constexpr qint64 kMs = 1000;

// One recording of 500,000 messages on two filters, written once.
struct MessagesFixture : ViewsFixture {
    static inline editor_test::TempLibrary* big = nullptr;
    static inline std::optional<RecordingInfo> bigInfo;

    static void SetUpTestSuite() {
        big = new editor_test::TempLibrary;
        Content content;
        content.filters = {RecorderFilter{"a/#", false, MqttQos::atMostOnce, TopicColor(0xFF3F51B5)},
                           RecorderFilter{"b/#", false, MqttQos::atMostOnce, TopicColor(0xFFE91E63)}};
        content.entries.reserve(500'000);
        for (qint64 i = 0; i < 500'000; ++i) {
            // One message per millisecond, odd indexes on a/x and even ones on b/y, with the index
            // as payload. A range from 0 to 150,000 ms therefore holds 150,001 messages.
            content.entries.push_back(msgEntry(i * kMs, i % 2 ? "a/x" : "b/y", QByteArray::number(i)));
        }
        content.durationMicros = 500'000 * kMs;
        bigInfo = big->write("big", content);
    }
    static void TearDownTestSuite() {
        delete big;
        // The statics outlive the suite, so they go back to empty for a set-up that may run again
        // in the same process.
        big = nullptr;
        bigInfo.reset();
    }

    RecordingMessagesViewmodel vm{&library};
    int notified = 0;
    void SetUp() override {
        ViewsFixture::SetUp();
        vm.addListener([this] { ++notified; });
    }
    void TearDown() override { vm.dispose(); }

    RecordingInfo small() {
        Content content;
        content.filters = {RecorderFilter{"a/#", false, MqttQos::atMostOnce, TopicColor(0xFF3F51B5)},
                           RecorderFilter{"b/#", false, MqttQos::atMostOnce, TopicColor(0xFFE91E63)}};
        // Six messages match a/# and four match b/#, so the two filters can be told apart by count
        // alone.
        for (qint64 i = 0; i < 10; ++i) content.entries.push_back(msgEntry(i * kMs, i < 6 ? "a/x" : "b/y", "p"));
        content.durationMicros = 10 * kMs;
        return write("small", content);
    }
};

TEST_F(MessagesFixture, TheSameKeyTwiceLoadsOnceAndHidingAFilterKeepsTheCount) {
    const RecordingInfo info = small();
    runTask(vm.show(info, std::nullopt, std::nullopt));
    EXPECT_EQ(vm.loadedCount(), 10);
    EXPECT_EQ(vm.statusText(), "10 messages");
    EXPECT_EQ(vm.loadedKey(), RecordingMessagesViewmodel::keyOf(info, std::nullopt, std::nullopt));
    // Taken after the first load has ended, so a notification caused by the repeated show() would
    // change it.
    const int before = notified;
    runTask(vm.show(info, std::nullopt, std::nullopt));
    EXPECT_EQ(notified, before);
    EXPECT_FALSE(vm.loading());

    vm.toggleFilter("a/#");
    // Hiding a/# takes its six messages out of the viewer's buffer, 10 - 6 = 4, while the loaded
    // count stays at ten because nothing is read again.
    EXPECT_EQ(vm.source().messageBuffer().length(), 4);
    EXPECT_EQ(vm.loadedCount(), 10);
    const QVariantList chips = vm.filterChips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_TRUE(chips[0].toMap().value("hidden").toBool());
    EXPECT_FALSE(chips[1].toMap().value("hidden").toBool());

    // Both ends belong to the range: the messages at 2, 3 and 4 ms make three.
    runTask(vm.show(info, 2 * kMs, 4 * kMs));
    EXPECT_EQ(vm.loadedCount(), 3);
    // The key joins id, file, start and end with bars. Bounds are written in microseconds and a
    // missing one as "null".
    EXPECT_EQ(RecordingMessagesViewmodel::keyOf(info, 2 * kMs, std::nullopt), info.header.id + "|" + info.file + "|2000|null");
}

TEST_F(MessagesFixture, ARangeChangeDuringALongLoadLeavesOnlyTheNewestAndARangeOverTheLimitIsCut) {
    RecordingMessagesViewmodel one{big->library.get()};
    auto whole = one.show(*bigInfo, std::nullopt, std::nullopt);
    // show() starts its work before the task is awaited. If the first load had already ended here,
    // the second call would interrupt nothing and the test would prove nothing.
    ASSERT_TRUE(one.loading());
    auto part = one.show(*bigInfo, 0, 150'000 * kMs);
    // The overtaken load is run to its end first, and must finish without putting its result in
    // place of the newer one.
    runTask(std::move(whole));
    runTask(std::move(part));
    EXPECT_EQ(one.loadedKey(), RecordingMessagesViewmodel::keyOf(*bigInfo, 0, 150'000 * kMs));
    EXPECT_FALSE(one.loading());
    EXPECT_FALSE(one.failed());
    // 150,001 messages in the range, both ends included: the first 100,000 are kept.
    EXPECT_TRUE(one.isCut());
    EXPECT_EQ(one.loadedCount(), 100'000);
    EXPECT_EQ(one.statusText(), "Showing the first 100,000 of 150,001 messages");
    EXPECT_TRUE(one.statusIsError());
    one.dispose();
}

TEST_F(MessagesFixture, ARecordingDeletedMeanwhileFailsAndEmptiesTheViewer) {
    const RecordingInfo info = small();
    runTask(vm.show(info, std::nullopt, std::nullopt));
    ASSERT_EQ(vm.source().messageBuffer().length(), 10);
    ASSERT_TRUE(QFile::remove(temp.dir.filePath(info.file)));
    // The range has to differ from the one already loaded: with the same key show() would return
    // without touching the missing file.
    runTask(vm.show(info, 1 * kMs, 5 * kMs));
    EXPECT_TRUE(vm.failed());
    EXPECT_FALSE(vm.loadedKey().has_value());
    EXPECT_EQ(vm.source().messageBuffer().length(), 0);
    EXPECT_EQ(vm.loadedCount(), 0);
    EXPECT_EQ(vm.statusText(), "The recording could not be read");
}

TEST_F(MessagesFixture, DisposingDuringALoadNotifiesNoMore) {
    RecordingMessagesViewmodel one{big->library.get()};
    int count = 0;
    one.addListener([&] { ++count; });
    auto loading = one.show(*bigInfo, std::nullopt, std::nullopt);
    // Taken after show() has begun, so notifications of the start are not counted against
    // dispose().
    const int before = count;
    one.dispose();
    runTask(std::move(loading));
    EXPECT_EQ(count, before);
    EXPECT_FALSE(one.loadedKey().has_value());
}

}  // namespace recording_messages_viewmodel_test
