/*
 * Pins the texts DocFormat shows for durations, counts, ranges, enumeration labels, differences
 * and observed topics, and what it reads back from a typed duration. Most tests compare inputs
 * with exact strings; the label test also walks whole enumerations and checker code lists to find
 * values without a text. The expected strings depend on the default locale and on the loaded
 * English table, so a shared fixture sets up both before each test.
 */
#include "app/documentation/doc_format.h"
#include "app/protocol/sparkplug/sparkplug_checker.h"
#include "app/protocol/vda5050/vda5050_checker.h"
#include "english_table.h"
#include "qt_print.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace doc_format_test {

class DocFormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        // QLocale() copies the current default, so it must be taken before the next line replaces
        // it. The default is process-wide, and TearDown puts it back so that tests running later
        // are unaffected.
        _locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        test_support::loadEnglish();
    }
    void TearDown() override { QLocale::setDefault(_locale); }

private:
    QLocale _locale;
};

TEST_F(DocFormatTest, DurationChoosesItsUnitAtTheBoundaries) {
    // The unit follows from the unrounded value: 59'999 is below 60'000, so it stays in seconds,
    // and one decimal turns 59.999 into "60.0 s". An exact multiple drops the decimal, as 2000
    // gives "2 s".
    const std::vector<std::pair<std::optional<qint64>, QString>> cases{
        {std::nullopt, ""},      {-5, "-5 ms"},          {0, "0 ms"},          {250, "250 ms"},
        {999, "999 ms"},         {1000, "1 s"},          {1500, "1.5 s"},      {2000, "2 s"},
        {59'999, "60.0 s"},      {60'000, "1 min"},      {90'000, "1.5 min"},  {120'000, "2 min"},
        {3'599'999, "60.0 min"}, {3'600'000, "1 h"},     {5'400'000, "1.5 h"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(DocFormat::duration(ms), text) << (ms ? *ms : -1);
}

TEST_F(DocFormatTest, ParseDurationReadsUnitsAndDecimalCommas) {
    // A number without a unit counts as seconds, so "500" is 500'000 ms. Fractions of a
    // millisecond round: 0.5 ms becomes 1 and 0.4 ms becomes 0. An upper-case unit, a sign, a
    // missing digit beside the point, trailing text and a value beyond qint64 are refused.
    const std::vector<std::pair<QString, std::optional<qint64>>> cases{
        {"500", 500'000},     {"2,5 s", 2500},          {"1.5min", 90'000},  {"250 ms", 250},
        {" 2 h ", 7'200'000}, {"1,5 min", 90'000},      {"0.0005 s", 1},     {"0.0004 s", 0},
        {"5 S", std::nullopt}, {"-5", std::nullopt},    {".5 s", std::nullopt}, {"5.", std::nullopt},
        {"", std::nullopt},   {"1 d", std::nullopt},    {"1 s 2", std::nullopt},
        {"99999999999999999999 h", std::nullopt},
    };
    for (const auto& [text, ms] : cases) EXPECT_EQ(DocFormat::parseDuration(text), ms) << text.toStdString();
    // This round trip holds because 90'000 ms is exactly 1.5 min; 59'999 would be shown as "60.0
    // s" and read back as 60'000.
    EXPECT_EQ(DocFormat::duration(DocFormat::parseDuration("1,5 min")), "1.5 min");
}

TEST_F(DocFormatTest, ExactDurationNeverRounds) {
    // 1234 ms would need three decimals as seconds, so it stays in milliseconds, whereas 1500 fits
    // "1.5 s" without loss.
    EXPECT_EQ(DocFormat::exactDuration(1234), "1234 ms");
    EXPECT_EQ(DocFormat::exactDuration(1500), "1.5 s");
    EXPECT_EQ(DocFormat::exactDuration(59'999), "59999 ms");
    EXPECT_EQ(DocFormat::exactDuration(std::nullopt), "");
    for (const qint64 ms : {qint64(1), qint64(1234), qint64(61'001), qint64(3'600'001), qint64(5'400'000)}) {
        EXPECT_EQ(DocFormat::parseDuration(DocFormat::exactDuration(ms)), ms) << ms;
    }
}

TEST_F(DocFormatTest, CountGroupsThousandsInTheLocale) {
    EXPECT_EQ(DocFormat::count(0), "0");
    EXPECT_EQ(DocFormat::count(1000), "1,000");
    EXPECT_EQ(DocFormat::count(1'234'567), "1,234,567");
    // Changing the default between two calls shows that count() looks up the locale on each call.
    // TearDown undoes the change.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(DocFormat::count(1'234'567), "1.234.567");
}

TEST_F(DocFormatTest, Range) {
    // Listed values take precedence over the bounds 1 and 5. In the cases below, an open bound
    // leaves its side blank but keeps the spaced dash.
    EXPECT_EQ(DocFormat::range(1, 5, {"a", "b"}), "a, b");
    EXPECT_EQ(DocFormat::range(std::nullopt, std::nullopt), "");
    EXPECT_EQ(DocFormat::range(std::nullopt, 10), " – 10");
    EXPECT_EQ(DocFormat::range(3.0, std::nullopt), "3 – ");
    EXPECT_EQ(DocFormat::range(-2.5, 0.1), "-2.5 – 0.1");
    EXPECT_EQ(DocFormat::range(1e15, 1e21), "1000000000000000.0 – 1e+21");
}

TEST_F(DocFormatTest, LabelsComeFromTheTable) {
    EXPECT_EQ(DocFormat::status(DocStatus::deprecated), "Deprecated");
    EXPECT_EQ(DocFormat::format(PayloadFormat::json), "JSON");
    EXPECT_EQ(DocFormat::interval(IntervalKind::periodicAndOnChange), "Periodic and on change");
    EXPECT_EQ(DocFormat::qos(std::nullopt), "Not documented");
    EXPECT_EQ(DocFormat::qos(MqttQos::atLeastOnce), "At least once (1)");
    EXPECT_EQ(DocFormat::schemaType(SchemaType::nullValue), "null");
    EXPECT_EQ(DocFormat::schemaType(SchemaType::integer), "integer");
    Finding finding;
    finding.rule = FindingRule::stale;
    EXPECT_EQ(DocFormat::findingRule(finding), "Stale topic");
    finding.rule = FindingRule::protocol;
    finding.protocolRuleId = "sparkplug.payload";
    EXPECT_EQ(DocFormat::findingRule(finding), "Not a Sparkplug B payload");
    // Every value of every labelled enumeration has its entry.
    for (const auto& [v, n] : kPayloadFormatNames.entries()) EXPECT_NE(DocFormat::format(v).left(14), "documentation.");
    // A label still starting with its table key means the entry is absent; 14 is the length of
    // "documentation.".
    for (const auto& [v, n] : kRetainModeNames.entries()) EXPECT_NE(DocFormat::retain(v).left(14), "documentation.");
    for (const auto& [v, n] : kSensitivityNames.entries()) EXPECT_NE(DocFormat::sensitivity(v).left(14), "documentation.");
    for (const auto& [v, n] : kDocPathErrorNames.entries()) EXPECT_NE(DocFormat::pathError(v).left(14), "documentation.");
    for (const auto& [v, n] : kFindingRuleNames.entries()) {
        finding.rule = v;
        // Without the reset, the id set above would stay in the finding, and the protocol value
        // would be checked with that rule's label instead of its own.
        finding.protocolRuleId.reset();
        EXPECT_NE(DocFormat::findingRule(finding).left(10), "docfinding");
    }
    // Every rule a protocol checker can raise has a readable name.
    std::vector<QString> protocolCodes = SparkplugChecker::codes();
    // An empty code list would let the loop below pass without checking anything.
    ASSERT_FALSE(protocolCodes.empty());
    ASSERT_FALSE(Vda5050Checker::codes().empty());
    for (const QString& code : Vda5050Checker::codes()) protocolCodes.push_back(code);
    finding.rule = FindingRule::protocol;
    for (const QString& code : protocolCodes) {
        finding.protocolRuleId = code;
        const QString shown = DocFormat::findingRule(finding);
        EXPECT_FALSE(shown.startsWith(QStringLiteral("docfindings.")) || shown.contains(code)) << code.toStdString() << ": " << shown.toStdString();
    }
}

TEST_F(DocFormatTest, DifferenceValue) {
    EXPECT_EQ(DocFormat::differenceValue(DifferenceKind::format, ""), "–");
    EXPECT_EQ(DocFormat::differenceValue(DifferenceKind::format, "json"), "JSON");
    EXPECT_EQ(DocFormat::differenceValue(DifferenceKind::retain, "always"), "Always retained");
    EXPECT_EQ(DocFormat::differenceValue(DifferenceKind::qos, "1"), "QoS 1");
    EXPECT_EQ(DocFormat::differenceValue(DifferenceKind::interval, "1500"), "1.5 s");
    // Interval values are whole milliseconds in text form, so "1.5" does not parse and gives an
    // empty text, unlike the dash for an empty value.
    EXPECT_EQ(DocFormat::differenceValue(DifferenceKind::interval, "1.5"), "");
    EXPECT_EQ(DocFormat::differenceValue(DifferenceKind::schemaRange, "1 – 2"), "1 – 2");
}

TEST_F(DocFormatTest, ObservedTexts) {
    ObservedTopic observed(DiscoverySource::live, std::nullopt, DateTime(), DateTime());
    observed.formats.insert("json", 3);
    observed.retainedSnapshot = 1200;
    observed.retainedLive = 3;
    EXPECT_EQ(DocFormat::observedRetain(observed), "1,200 retained on subscribing, 3 retained live");
    // A median alone is not shown: the summary says "Unknown" until the kind is periodic, and the
    // kind stands alone once the median is gone.
    observed.interval.medianMs = 1000;
    EXPECT_EQ(DocFormat::observedSummary(observed), "JSON · Unknown");
    observed.interval.kind = IntervalKind::periodic;
    EXPECT_EQ(DocFormat::observedSummary(observed), "JSON · Periodic 1 s");
    observed.interval.medianMs.reset();
    EXPECT_EQ(DocFormat::observedSummary(observed), "JSON · Periodic");
}

}  // namespace doc_format_test
