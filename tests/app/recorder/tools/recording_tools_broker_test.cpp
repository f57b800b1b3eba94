// The editor and the comparer on recordings the recorder made against
// mosquitto, and on a folder whose files meet a real file-size limit.

#include "app/recorder/engine/recorder_service.h"
#include "app/recorder/tools/recording_comparer.h"
#include "app/recorder/tools/recording_editor.h"
#include "editor_fixtures.h"
#include "shared_broker.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace recording_tools_broker_test {

using editor_test::Content;
using editor_test::describe;
using editor_test::msgEntry;
using editor_test::TempLibrary;
using test_support::runTask;
using test_support::waitUntil;

// Makes recordings with the real RecorderService and a mosquitto broker, so the tools work on
// files the recorder wrote. gtest builds a new fixture object for each test, which gives each its
// own lib, whereas _broker comes from the base class.
class RecordingToolsBrokerTest : public test_support::SharedBroker<RecordingToolsBrokerTest> {
protected:
    // Records what `publishAll` sends under the prefix until every message arrived.
    RecordingInfo record(const QString& clientId, const QString& prefix, const std::function<void()>& publishAll, int expected) {
        RecorderService::Options options;
        options.withProjects = false;
        RecorderService service(*lib.library, []() -> QCoro::Task<QString> { co_return QStringLiteral("9.9.9"); }, options);
        RecorderConfig config;
        config.name = clientId;
        RecorderFilter filter;
        filter.filter = prefix + QStringLiteral("/#");
        config.filters.append(filter);
        MqttSettings settings(test_support::MosquittoBroker::host(), clientId, _broker->tcpPort());
        runTask(service.start(config, QStringLiteral("Proj"), settings));
        // Messages sent before the broker confirmed the subscription would not reach the recorder,
        // as publish does not retain them.
        EXPECT_TRUE(_broker->waitForSubacks(clientId, 1));
        publishAll();
        // The count has to match exactly, so expected must be the number of messages publishAll
        // sends. Stopping earlier could cut the recording short.
        EXPECT_TRUE(waitUntil([&] { return service.storedMessages() == expected; }));
        const std::optional<RecordingInfo> info = runTask(service.stop());
        // ASSERT_TRUE cannot be used in a function that returns a value, so a missing result is
        // noted as a failure and an empty RecordingInfo goes back.
        EXPECT_TRUE(info.has_value());
        return info.value_or(RecordingInfo{});
    }

    // Waits for mosquitto_pub to exit, which at QoS 1 follows the broker's acknowledgement, so
    // messages arrive in call order. A failed ASSERT leaves only this function; the calling test
    // goes on.
    void publish(const QString& topic, const QByteArray& payload) {
        std::unique_ptr<QProcess> p(_broker->startClient(
            QStringLiteral("mosquitto_pub"),
            {QStringLiteral("-t"), topic, QStringLiteral("-m"), QString::fromUtf8(payload), QStringLiteral("-q"), QStringLiteral("1")}));
        ASSERT_TRUE(p->waitForFinished(10000));
        ASSERT_EQ(p->exitCode(), 0);
    }

    TempLibrary lib;
};

TEST_F(RecordingToolsBrokerTest, RecorderRecordingsAreMergedTrimmedSplitAndCompared) {
    auto traffic = [this](const QString& prefix, const QByteArray& last) {
        // Captured by value, because this inner function runs later, inside record, when the outer
        // call has returned.
        return [this, prefix, last] {
            publish(prefix + "/a", R"({"v":1,"ts":10})");
            publish(prefix + "/b", "plain");
            publish(prefix + "/a", last);
        };
    };
    const RecordingInfo a = record("tools-a", "ta", traffic("ta", R"({"v":2,"ts":11})"), 3);
    const RecordingInfo b = record("tools-b", "tb", traffic("tb", R"({"v":3,"ts":12})"), 3);
    const QByteArray sumA = lib.checksum(a.file);
    const QByteArray sumB = lib.checksum(b.file);
    RecordingEditor editor(*lib.library);

    const RecordingInfo merged = runTask(editor.merge({a, b}, "both"));
    const auto entries = lib.entries(merged);
    EXPECT_EQ(merged.footer.summary.messages, 6);
    qint64 last = -1;
    for (const RecordingEntry& e : entries) {
        if (const auto* m = std::get_if<MessageEntry>(&e)) {
            EXPECT_GE(m->message.offsetMicros, last);
            last = m->message.offsetMicros;
        }
    }
    EXPECT_GE(merged.footer.durationMicros, last);

    const auto aEntries = lib.entries(a);
    // Entry 1 is the plain message on ta/b. Trimming from there drops the first message and moves
    // the rest, so the new recording starts at 0.
    const qint64 second = std::get<MessageEntry>(aEntries.at(1)).message.offsetMicros;
    const RecordingInfo trimmed = runTask(editor.trim(a, second, a.footer.durationMicros));
    EXPECT_EQ(trimmed.footer.summary.messages, 2);
    EXPECT_EQ(std::get<MessageEntry>(lib.entries(trimmed).at(0)).message.offsetMicros, 0);

    const QList<RecordingInfo> parts = runTask(editor.splitByTopic(a));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].footer.topics, QStringList({"ta/a"}));
    EXPECT_EQ(parts[0].footer.summary.messages, 2);
    EXPECT_EQ(parts[1].footer.topics, QStringList({"ta/b"}));

    CompareOptions options;
    options.counts = true;
    options.payloads = true;
    // The remap pairs tb/a with ta/a. Their last payloads differ in v, 2 against 3, and in ts, 11
    // against 12, and $.v is reported first. With a tolerance of 1 and $.ts ignored, the
    // recordings count as equal.
    options.remaps = {TopicRemap{"tb/", "ta/"}};
    RecordingComparer comparer(*lib.library);
    const CompareResult differs = runTask(comparer.compare(a, b, options));
    ASSERT_EQ(differs.topics.size(), 2);
    EXPECT_EQ(differs.topics[0].status, TopicCompareStatus::different);
    EXPECT_EQ(differs.topics[0].firstDifference->path, QStringLiteral("$.v"));
    EXPECT_EQ(differs.topics[1].status, TopicCompareStatus::equal);
    options.numberTolerance = 1;
    options.ignorePaths = {"$.ts"};
    EXPECT_TRUE(runTask(comparer.compare(a, b, options)).isEqual());

    EXPECT_EQ(lib.checksum(a.file), sumA);
    EXPECT_EQ(lib.checksum(b.file), sumB);
}

// A real file-size limit (RLIMIT_FSIZE) makes the new file's writes fail:
// nothing stays behind and the sources are unchanged.
TEST(RecordingToolsFileSizeLimit, AFailingWriteLeavesNoNewFile) {
    TempLibrary lib;
    Content c;
    // The payloads alone make 4000 * 200 = 800000 bytes per recording, twice the limit set below.
    // Both sources are written before it applies.
    for (int i = 0; i < 4000; ++i) c.entries.push_back(msgEntry(i * 10, QStringLiteral("t/%1").arg(i % 3), QByteArray(200, 'z')));
    c.durationMicros = 40000;
    const RecordingInfo a = lib.write("a", c);
    const RecordingInfo b = lib.write("b", c);
    const QStringList before = lib.files();
    const QByteArray sumA = lib.checksum(a.file);
    const QByteArray sumB = lib.checksum(b.file);

    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Once it is ignored, the
    // write returns an error instead.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // Only the soft limit is lowered, because it can be raised again up to the hard one without
    // privileges.
    limited.rlim_cur = 400'000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool mergeFailed = false, trimFailed = false;
    RecordingEditor editor(*lib.library);
    try {
        runTask(editor.merge({a, b}, "m"));
    } catch (const VlmError&) {
        mergeFailed = true;
    }
    try {
        runTask(editor.trim(a, 0, 40000));
    } catch (const VlmError&) {
        trimFailed = true;
    }
    // The limit holds for the whole process, so it is lifted before the expectations run; the two
    // flags carry the outcome over.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(mergeFailed);
    EXPECT_TRUE(trimFailed);
    EXPECT_EQ(lib.files(), before);
    EXPECT_EQ(lib.checksum(a.file), sumA);
    EXPECT_EQ(lib.checksum(b.file), sumB);
}

}  // namespace recording_tools_broker_test
