// A recording made by the recorder service against mosquitto, analysed and
// charted.

#include "app/recorder/analysis/recording_analysis_service.h"
#include "app/recorder/analysis/recording_values.h"
#include "app/recorder/engine/recorder_service.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "run_task.h"
#include "shared_broker.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace analysis_broker_test {

using test_support::runTask;
using test_support::waitUntil;

// Fixture for a run against the live broker. The shared base supplies `_broker`, through which the
// recorder and the publishing client meet.
class AnalysisBroker : public test_support::SharedBroker<AnalysisBroker> {
protected:
    // Publishes each line as one message with mosquitto_pub -l at QoS 1.
    void publishLines(const QString& topic, const QStringList& lines) {
        // With -l the client sends one message per stdin line, so the payloads themselves must
        // hold no newline.
        std::unique_ptr<QProcess> p(_broker->startClient(
            QStringLiteral("mosquitto_pub"), {QStringLiteral("-t"), topic, QStringLiteral("-l"), QStringLiteral("-q"), QStringLiteral("1")}));
        ASSERT_TRUE(p->waitForStarted(10000));
        p->write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        // End of input is what lets mosquitto_pub finish; without it the wait below would run into
        // its timeout.
        p->closeWriteChannel();
        ASSERT_TRUE(p->waitForFinished(10000));
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }

    // Outlives the locals of the test body, so the library and reader are gone before the folder
    // is removed.
    QTemporaryDir _dir;
};

TEST_F(AnalysisBroker, ARecordingOfTheRecorderIsAnalysedAndCharted) {
    RecordingLibrary library{std::make_unique<FolderRecordingStore>(_dir.path())};
    RecorderService::Options options;
    options.withProjects = false;
    RecorderService recorder(library, []() -> QCoro::Task<QString> { co_return QStringLiteral("9.9.9"); }, options);
    RecorderConfig config;
    config.name = QStringLiteral("Analysed");
    config.filters.append(RecorderFilter{QStringLiteral("an/#"), false, MqttQos::atLeastOnce, {}});
    MqttSettings settings(test_support::MosquittoBroker::host(), QStringLiteral("analysis-rec"), _broker->tcpPort());
    runTask(recorder.start(config, QStringLiteral("Proj"), settings));
    // The messages are not retained, so anything published before the subscription is in place
    // would not reach the recorder and the count of 15 would never be met.
    ASSERT_TRUE(_broker->waitForSubacks(QStringLiteral("analysis-rec"), 1));

    QStringList gps;
    // One arg() call replaces both %1 marks: i = 3 gives lat 48.3 and speed 3.
    for (int i = 0; i < 10; ++i) gps << QStringLiteral(R"({"pos":{"lat":48.%1,"lon":11.5},"speed":%1})").arg(i);
    // The eleventh message is valid JSON but carries strings where the others have numbers. It
    // counts as a message, yet gives neither a position nor a speed.
    gps << QStringLiteral(R"({"pos":{"lat":"NaN","lon":11.5},"speed":"fast"})");
    publishLines(QStringLiteral("an/gps"), gps);
    publishLines(QStringLiteral("an/temp"), {QStringLiteral("21.5"), QStringLiteral("21.5"), QStringLiteral("hot"), QStringLiteral("23")});
    // 11 gps messages plus 4 temperatures. Stopping before all are stored would make the counts
    // below depend on timing.
    ASSERT_TRUE(waitUntil([&] { return recorder.storedMessages() == 15; }));
    const std::optional<RecordingInfo> info = runTask(recorder.stop());
    ASSERT_TRUE(info.has_value());

    RecordingAnalysisService service(library);
    const auto analysis = runTask(service.analysisOf(*info));
    ASSERT_NE(analysis, nullptr);
    ASSERT_EQ(analysis->topics.size(), 2);
    EXPECT_EQ(analysis->topics.entryAt(0).first, QStringLiteral("an/gps"));
    const TopicAnalysis* gpsTopic = analysis->topics.find(QStringLiteral("an/gps"));
    EXPECT_EQ(gpsTopic->count, 11);
    std::vector<QString> paths;
    for (const JsonPath& p : gpsTopic->numericPaths) paths.push_back(p.toString());
    // One message with text at lat and speed does not take these paths off the numeric list.
    EXPECT_EQ(paths, (std::vector<QString>{QStringLiteral("$.pos.lat"), QStringLiteral("$.pos.lon"), QStringLiteral("$.speed")}));
    // A single bucket over the whole recording. The + 1 keeps a message at exactly durationMicros
    // inside even if the end of the range is excluded. Density counts messages, not numbers, so
    // "hot" is among the 4.
    const QList<qint64> density = analysis->density(QStringLiteral("an/temp"), 0, analysis->durationMicros + 1, 1);
    EXPECT_EQ(density, (QList<qint64>{4}));
    EXPECT_TRUE(analysis->hasExactOffsets());
    EXPECT_TRUE(service.gapsOf(*info, QStringLiteral("an/temp")).has_value());

    auto reader = runTask(library.open(*info));
    const auto temp = runTask(RecordingValues::load(*reader, QStringLiteral("an/temp")));
    ASSERT_TRUE(temp.has_value());
    // 21.5, 21.5 and 23: the repeated value counts twice, while "hot" goes to invalid.
    EXPECT_EQ(temp->count, 3);
    EXPECT_EQ(temp->invalid, 1);
    EXPECT_EQ(temp->max, 23);
    const auto track = runTask(RecordingValues::track(*reader, QStringLiteral("an/gps"), std::nullopt, std::nullopt, {},
                                                      JsonPath::parse(QStringLiteral("$.pos.lat")),
                                                      JsonPath::parse(QStringLiteral("$.pos.lon"))));
    ASSERT_TRUE(track.has_value());
    ASSERT_EQ(track->size(), 10);  // the NaN latitude is no position
    // The message for i = 0, so the track starts with the earliest position.
    EXPECT_EQ(track->front(), (MapPosition{48.0, 11.5}));
    // Closing is a task of its own and is run to its end while the library and folder still exist.
    runTask(reader->close());
}

}  // namespace analysis_broker_test
