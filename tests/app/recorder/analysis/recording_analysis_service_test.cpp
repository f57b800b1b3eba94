/*
 * Runs the analysis service against recordings written to a temporary folder through a real
 * library. Each service test writes a recording, starts an analysis as a task, and then queries
 * the service directly for cached results, gaps, thresholds and running state. The service runs
 * one analysis at a time and holds finished ones in a small cache keyed by recording, so the order
 * in which analyses are started and awaited decides what a test sees. The folder is shared within
 * a test, which lets some tests delete the file to prove whether a result came from memory or from
 * disk.
 */
#include "analysis_fixtures.h"
#include "app/recorder/analysis/recording_analysis_service.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "playback_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace recording_analysis_service_test {

using namespace std::chrono_literals;
using AnalysisPtr = std::shared_ptr<const RecordingAnalysis>;

// Member order matters: the library needs the folder's path and the service needs the library, and
// destruction runs in reverse, so the service goes first and the folder last.
struct ServiceFixture : ::testing::Test {
    QTemporaryDir dir;
    RecordingLibrary library{std::make_unique<FolderRecordingStore>(dir.path())};
    RecordingAnalysisService service{library};

    // A recording of `count` messages of topic a, 100 ms apart, with a
    // silence of 3 s after the first 20.
    RecordingInfo write(const QString& name, int count = 40) {
        std::vector<RecordedMessage> messages;
        qint64 t = 0;
        for (int i = 0; i < count; ++i) {
            messages.push_back(analysis_test::msg(t, QStringLiteral("a")));
            // Offsets are microseconds. Message 19 lies at 1,900,000 and message 20 at 4,900,000,
            // which makes the one silence of 3,000,000.
            t += i == 19 ? 3'000'000 : 100'000;
        }
        return playback_test::writeToLibrary(library, name, QStringLiteral("id-") + name, messages);
    }
};

TEST_F(ServiceFixture, KeyJoinsIdFileAndMessageCount) {
    RecordingInfo info;
    info.header.id = QStringLiteral("abc");
    info.file = QStringLiteral("x.mqttrec");
    info.footer.summary.messages = 42;
    EXPECT_EQ(RecordingAnalysisService::_keyOf(info), QStringLiteral("abc|x.mqttrec|42"));
}

TEST_F(ServiceFixture, GapsOnlyOnceAnalysedAndByThreshold) {
    const RecordingInfo info = write(QStringLiteral("one"));
    // No value means not analysed yet. After an analysis without long gaps the answer is an empty
    // list instead, so callers must tell the two apart.
    EXPECT_FALSE(service.gapsOf(info, QStringLiteral("a")).has_value());
    EXPECT_EQ(service.cached(info), nullptr);

    playback_test::SignalCount changes(&service, &RecordingAnalysisService::changedEvent);
    const AnalysisPtr analysis = test_support::runTask(service.analysisOf(info));
    ASSERT_NE(analysis, nullptr);
    EXPECT_GE(changes.count(), 1);
    EXPECT_EQ(service.cached(info), analysis);
    EXPECT_FALSE(service.isRunning(info));

    // The median of about 100 ms gives the default 5 s: the 3 s gap is not listed.
    EXPECT_EQ(service.thresholdOf(info, QStringLiteral("a")), 5s);
    // The gap was recorded all the same. The threshold filters at query time, so lowering it to 2
    // s below reveals the gap without another analysis.
    EXPECT_EQ(service.gapsOf(info, QStringLiteral("a"))->size(), 0);
    const int before = changes.count();
    service.setGapThreshold(2s);
    EXPECT_EQ(changes.count(), before + 1);
    EXPECT_EQ(service.thresholdOf(info, QStringLiteral("a")), 2s);
    // A threshold set by hand applies to a topic the analysis does not know as well; clearing it
    // with nullopt brings back the default of 5 s.
    EXPECT_EQ(service.thresholdOf(info, QStringLiteral("unknown")), 2s);
    const auto gaps = service.gapsOf(info, QStringLiteral("a"));
    ASSERT_EQ(gaps->size(), 1);
    EXPECT_EQ(gaps->at(0).lengthMicros, 3'000'000);
    service.setGapThreshold(1min);
    EXPECT_EQ(service.thresholdOf(info, QStringLiteral("a")), 1min);
    EXPECT_TRUE(service.gapsOf(info, QStringLiteral("a"))->isEmpty());
    service.setGapThreshold(std::nullopt);
    EXPECT_EQ(service.thresholdOf(info, QStringLiteral("unknown")), 5s);
}

TEST_F(ServiceFixture, ANewRecordingSupersedesTheRunningOne) {
    const RecordingInfo a = write(QStringLiteral("a"), 9000);
    // Large enough not to finish within the call.
    const RecordingInfo b = write(QStringLiteral("b"), 5000);
    auto first = service.analysisOf(a);
    EXPECT_TRUE(service.isRunning(a));
    auto second = service.analysisOf(b);
    EXPECT_TRUE(service.isRunning(b));
    EXPECT_FALSE(service.isRunning(a));
    // The superseded task still completes, with null, so whoever awaits it is not left hanging.
    EXPECT_EQ(test_support::runTask(std::move(first)), nullptr);
    const AnalysisPtr analysisB = test_support::runTask(std::move(second));
    ASSERT_NE(analysisB, nullptr);
    EXPECT_EQ(service.cached(a), nullptr);
    EXPECT_EQ(service.cached(b), analysisB);
    EXPECT_FALSE(service.isRunning(b));
}

TEST_F(ServiceFixture, TheSameRecordingSharesOneResultAndTheCacheAnswersWithoutTheFile) {
    const RecordingInfo info = write(QStringLiteral("same"), 5000);
    double lastProgress = -1;
    QObject::connect(&service, &RecordingAnalysisService::changedEvent, &service, [&] { lastProgress = service.progress(); });
    auto first = service.analysisOf(info);
    auto second = service.analysisOf(info);
    const AnalysisPtr one = test_support::runTask(std::move(first));
    const AnalysisPtr two = test_support::runTask(std::move(second));
    ASSERT_NE(one, nullptr);
    // This compares pointers: both callers must hold the same object, not two equal analyses.
    EXPECT_EQ(one, two);
    EXPECT_EQ(lastProgress, 1.0);
    // With the file gone a new scan would fail, so the answer below can only come from the cache.
    ASSERT_TRUE(QFile::remove(QDir(dir.path()).filePath(info.file)));
    EXPECT_EQ(test_support::runTask(service.analysisOf(info)), one);
}

TEST_F(ServiceFixture, KeepsTheThreeNewestResults) {
    std::vector<RecordingInfo> infos;
    for (const char* name : {"r1", "r2", "r3", "r4"}) infos.push_back(write(QString::fromLatin1(name)));
    for (int i = 0; i < 3; ++i) ASSERT_NE(test_support::runTask(service.analysisOf(infos[std::size_t(i)])), nullptr);
    // A cached answer does not make r1 newer.
    EXPECT_NE(test_support::runTask(service.analysisOf(infos[0])), nullptr);
    // Storing the fourth result drops r1, the first one stored, although r1 was asked for just
    // before. Eviction goes by when a result was stored, not by when it was last used.
    ASSERT_NE(test_support::runTask(service.analysisOf(infos[3])), nullptr);
    EXPECT_EQ(service.cached(infos[0]), nullptr);
    for (int i = 1; i < 4; ++i) EXPECT_NE(service.cached(infos[std::size_t(i)]), nullptr) << i;
}

TEST_F(ServiceFixture, AFailureGivesNoneAndIsNotCached) {
    const RecordingInfo info = write(QStringLiteral("gone"));
    ASSERT_TRUE(QFile::remove(QDir(dir.path()).filePath(info.file)));
    playback_test::SignalCount changes(&service, &RecordingAnalysisService::changedEvent);
    EXPECT_EQ(test_support::runTask(service.analysisOf(info)), nullptr);
    // A failed run still signals one change, though nothing was stored.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(service.isRunning(info));
    EXPECT_EQ(service.cached(info), nullptr);
}

TEST_F(ServiceFixture, AChangedMessageCountIsANewKey) {
    RecordingInfo info = write(QStringLiteral("grows"));
    ASSERT_NE(test_support::runTask(service.analysisOf(info)), nullptr);
    // Only this copy of the info changes. The count is part of the key, so the stored result no
    // longer matches and the recording counts as not analysed.
    info.footer.summary.messages += 1;
    EXPECT_EQ(service.cached(info), nullptr);
}

TEST_F(ServiceFixture, AServiceGoneWhileAnalysingEndsItsAnalysisWithNone) {
    const RecordingInfo info = write(QStringLiteral("long"), 5000);
    auto own = std::make_unique<RecordingAnalysisService>(library);
    auto pending = own->analysisOf(info);
    ASSERT_TRUE(own->isRunning(info));
    // The task outlives its service here and must end with null without relying on it. The
    // fixture's library stays alive throughout.
    own.reset();
    EXPECT_EQ(test_support::runTask(std::move(pending)), nullptr);
}

}  // namespace recording_analysis_service_test
