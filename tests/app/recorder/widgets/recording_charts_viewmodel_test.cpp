#include "app/recorder/widgets/recording_charts_viewmodel.h"
#include "recorder_views_fixtures.h"

#include <gtest/gtest.h>

namespace recording_charts_viewmodel_test {

using namespace recorder_views_test;
using editor_test::Content;
using editor_test::msgEntry;

constexpr qint64 kS = 1'000'000;

struct ChartsFixture : ViewsFixture {
    RecordingChartsViewmodel vm{RecordingChartsViewmodel::Dependencies{&library, &analysis}};
    void TearDown() override { vm.dispose(); }

    // Topics by name, each with its payloads one second apart.
    RecordingInfo recording(const QString& name, const QList<std::pair<QString, QList<QByteArray>>>& topics) {
        Content content;
        qint64 t = 0;
        for (const auto& [topic, payloads] : topics) {
            for (const QByteArray& p : payloads) content.entries.push_back(msgEntry(t += kS, topic, p));
        }
        content.durationMicros = t;
        return write(name, content);
    }
    QString selectorText() const { return vm.selector().toString(); }
};

TEST_F(ChartsFixture, TheDefaultTopicIsTheFirstWithNumbersElseWithJsonElseTheFirst) {
    struct Case {
        const char* name;
        QList<std::pair<QString, QList<QByteArray>>> topics;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {"json before text", {{"b", {"{\"v\":1}"}}, {"a", {"hello"}}}, QStringLiteral("b")},
        {"numbers first", {{"b", {"{\"v\":1}"}}, {"a", {"hello"}}, {"c", {"42"}}}, QStringLiteral("c")},
        {"text only", {{"z", {"x"}}, {"y", {"w"}}}, QStringLiteral("y")},
        {"no topics", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        RecordingChartsViewmodel one{RecordingChartsViewmodel::Dependencies{&library, &analysis}};
        runTask(one.show(recording(QString::fromLatin1(c.name), c.topics), std::nullopt, std::nullopt));
        EXPECT_EQ(one.topic(), c.expected) << c.name;
        one.dispose();
    }
}

TEST_F(ChartsFixture, TheArrivingAnalysisSwitchesAPayloadSelectorToTheFirstPathAndLoadsAgain) {
    QList<QByteArray> payloads;
    for (int i = 0; i < 5; ++i) payloads << QByteArray("{\"temp\":2") + QByteArray::number(i) + ",\"lat\":48.1}";
    const RecordingInfo info = recording("json", {{"s/t", payloads}});
    // The analysis service is busy with no analysis of it yet: show loads the whole payloads.
    ASSERT_EQ(analysis.cached(info), nullptr);
    runTask(vm.show(info, std::nullopt, std::nullopt));
    ASSERT_TRUE(test_support::waitUntil([&] { return analysis.cached(info) != nullptr && !vm.loading(); }));
    EXPECT_EQ(selectorText(), "$.temp");
    ASSERT_TRUE(vm.series().has_value());
    EXPECT_EQ(vm.series()->count, 5);
    EXPECT_EQ(vm.series()->min, 20);
    EXPECT_EQ(vm.selectorTexts(), (QStringList{"$.temp", "$.lat"}));
    const QVariantMap figures = vm.figures();
    EXPECT_EQ(figures.value("avg").toString(), "22");
    // The latitude alone gives no track.
    EXPECT_EQ(vm.latitudePath()->toString(), "$.lat");
    EXPECT_FALSE(vm.longitudePath().has_value());
    EXPECT_FALSE(vm.canShowTrack());

    // A typed path that is no JSON path changes nothing.
    const int loads = vm.loadsStarted();
    vm.form()->control("path")->setValue(QStringLiteral("temp"));
    runTask(vm.applyPath());
    EXPECT_EQ(selectorText(), "$.temp");
    EXPECT_EQ(vm.form()->control("path")->errorText(), "Not a JSON path");
    // Only the range changing loads again; the same choices do not.
    runTask(vm.show(info, std::nullopt, std::nullopt));
    EXPECT_EQ(vm.loadsStarted(), loads);
    runTask(vm.show(info, 2 * kS, 4 * kS));
    EXPECT_EQ(vm.loadsStarted(), loads + 1);
    EXPECT_EQ(selectorText(), "$.temp");
    EXPECT_EQ(vm.series()->count, 3);
}

TEST_F(ChartsFixture, LatitudeAndLongitudeDefaultsComeFromMemberNamesNeverFromIndexes) {
    const RecordingInfo info = recording(
        "positions", {{"p", {"{\"pos\":{\"latitude\":48.1,\"lng\":11.5}}", "{\"pos\":{\"latitude\":48.2,\"lng\":11.6}}"}},
                      {"q", {"{\"lat\":[1.5,2.5],\"lon\":[3.5]}"}},
                      {"r", {"48.1,11.5", "48.2,11.7", "48.3,11.9"}}});
    runTask(analysis.analysisOf(info));
    runTask(vm.show(info, std::nullopt, std::nullopt));
    runTask(vm.setTopic("p"));
    EXPECT_EQ(vm.latitudePath()->toString(), "$.pos.latitude");
    EXPECT_EQ(vm.longitudePath()->toString(), "$.pos.lng");
    runTask(vm.setMode(RecordingChartsViewmodel::ChartMode::positions));
    ASSERT_TRUE(vm.track().has_value());
    EXPECT_EQ(vm.track()->size(), 2);

    runTask(vm.setTopic("q"));
    EXPECT_FALSE(vm.latitudePath().has_value());
    EXPECT_FALSE(vm.longitudePath().has_value());
    EXPECT_FALSE(vm.canShowTrack());

    // Coordinate text draws its track whatever paths are set.
    runTask(vm.setTopic("r"));
    EXPECT_TRUE(vm.topicHasCoordinates());
    ASSERT_TRUE(vm.track().has_value());
    EXPECT_EQ(vm.track()->size(), 3);
    EXPECT_EQ(vm.trackKey(), "r|3|48.100000000000001,11.5");
}

TEST_F(ChartsFixture, NumbersTextAndHistogramLabels) {
    EXPECT_EQ(RecordingChartsViewmodel::numberText(1234567.891234), "1,234,567.891");
    EXPECT_EQ(RecordingChartsViewmodel::numberText(-2.5), "-2.5");
    EXPECT_EQ(RecordingChartsViewmodel::numberText(20), "20");
    QList<QByteArray> numbers;
    for (int i = 0; i < 4; ++i) numbers << QByteArray::number(i);
    const RecordingInfo info = recording("numbers", {{"n", numbers}});
    runTask(vm.show(info, std::nullopt, std::nullopt));
    const QVariantList bars = vm.histogramBars();
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0].toMap().value("count").toDouble(), 3);
    EXPECT_FALSE(bars[0].toMap().value("label").toString().isEmpty());
}

}  // namespace recording_charts_viewmodel_test
