/*
 * Checks the building blocks of a decoded Sparkplug payload: the mapping from datatype code to
 * type and label, lookup of metrics by name, and 64-bit values kept as two 32-bit halves. Absent
 * and empty are kept apart throughout, so a missing code, name or alias is compared with nullopt
 * and not with 0 or an empty string. SpbInt64 and SpbValue share one rule for unsigned numbers:
 * they are held as qint64 for as long as they fit.
 */
#include "app/protocol/sparkplug/spb_int64.h"
#include "app/protocol/sparkplug/spb_payload.h"

#include <gtest/gtest.h>

namespace spb_model_test {

TEST(SpbDataType, CodesMapToTypesAndLabels) {
    // The last three rows have no type: 35 lies just past the last code, -1 lies below the first,
    // and nullopt is a code that was not given. In the failure text a missing code prints as -99.
    const struct {
        std::optional<qint64> code;
        std::optional<SpbDataType> type;
        const char* label;
    } cases[] = {
        {0, SpbDataType::unknown, "Unknown"},      {1, SpbDataType::int8, "Int8"},
        {5, SpbDataType::uInt8, "UInt8"},          {8, SpbDataType::uInt64, "UInt64"},
        {9, SpbDataType::float_, "Float"},         {10, SpbDataType::double_, "Double"},
        {13, SpbDataType::dateTime, "DateTime"},   {15, SpbDataType::uuid, "Uuid"},
        {16, SpbDataType::dataSet, "DataSet"},     {19, SpbDataType::template_, "Template"},
        {21, SpbDataType::propertySetList, "PropertySetList"},
        {22, SpbDataType::int8Array, "Int8Array"}, {29, SpbDataType::uInt64Array, "UInt64Array"},
        {34, SpbDataType::dateTimeArray, "DateTimeArray"},
        {35, std::nullopt, nullptr},               {-1, std::nullopt, nullptr},
        {std::nullopt, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpbDataTypes::of(c.code), c.type) << c.code.value_or(-99);
        if (c.type) {
            EXPECT_EQ(SpbDataTypes::label(*c.type), QString::fromLatin1(c.label));
            EXPECT_EQ(SpbDataTypes::code(*c.type), *c.code);
        }
    }
}

TEST(SpbDataType, TheArrayTypesAreExactlyTheCodesAbove21) {
    // Dereferencing without a check works only while each code from 0 up to count has a type, so a
    // gap in the numbering would break this loop.
    for (qint64 code = 0; code < SpbDataTypes::count; ++code) {
        EXPECT_EQ(SpbDataTypes::isArray(*SpbDataTypes::of(code)), code > 21) << code;
    }
}

TEST(SpbPayload, MetricFindsTheFirstOfThatName) {
    SpbPayload payload;
    payload.metrics.resize(4);
    payload.metrics[0].alias = 1;  // no name: never found
    payload.metrics[1].name = QStringLiteral("a");
    payload.metrics[1].alias = 2;
    payload.metrics[2].name = QStringLiteral("a");
    payload.metrics[2].alias = 3;
    // An empty name is still a name: looking up "" must reach this metric, whose alias is unset,
    // and not metrics[0], whose alias is 1.
    payload.metrics[3].name = QStringLiteral("");
    ASSERT_NE(payload.metric(QStringLiteral("a")), nullptr);
    EXPECT_EQ(payload.metric(QStringLiteral("a"))->alias, 2);
    EXPECT_EQ(payload.metric(QStringLiteral("b")), nullptr);
    EXPECT_EQ(payload.metric(QStringLiteral(""))->alias, std::nullopt);
}

TEST(SpbPayload, ANewPayloadHasNothingSet) {
    const SpbPayload payload;
    EXPECT_TRUE(payload.metrics.empty());
    EXPECT_FALSE(payload.timestamp || payload.seq || payload.uuid || payload.body || payload.compression);
    const SpbMetric metric;
    EXPECT_FALSE(metric.isHistorical || metric.isTransient || metric.isNull);
    EXPECT_TRUE(metric.value.isNone());
    EXPECT_EQ(metric.type(), std::nullopt);
}

TEST(SpbInt64, HalvesAndViews) {
    const SpbInt64 minusOne = SpbInt64::of(qint64(-1));
    EXPECT_EQ(minusOne.low, 0xFFFFFFFFu);
    EXPECT_EQ(minusOne.high, 0xFFFFFFFFu);
    EXPECT_EQ(minusOne.signedValue(), -1);
    EXPECT_EQ(minusOne.toInt(), -1);
    EXPECT_EQ(minusOne.unsignedValue(), SpbValue(std::numeric_limits<quint64>::max()));

    // 2^32 + 7 sets one bit above the lower half, so high is 1 and low is 7.
    const SpbInt64 big = SpbInt64::of(quint64(1) << 32 | 7);
    EXPECT_EQ(big.low, 7u);
    EXPECT_EQ(big.high, 1u);
    EXPECT_EQ(big.unsignedValue(), SpbValue(qint64(0x100000007)));
    // The unsigned alternative only from 2^63 on.
    EXPECT_EQ(SpbInt64::of(quint64(1) << 63).unsignedValue().index(), SpbValue(quint64(1)).index());
    EXPECT_TRUE(SpbInt64::of(qint64(5)).unsignedValue().as<qint64>());
}

TEST(SpbValue, OfUnsignedUsesTheUnsignedAlternativeOnlyFrom2To63) {
    // 2^63 - 1 is the largest qint64, the last value that stays signed; one more needs quint64.
    EXPECT_TRUE(SpbValue::ofUnsigned((quint64(1) << 63) - 1).as<qint64>());
    EXPECT_TRUE(SpbValue::ofUnsigned(quint64(1) << 63).as<quint64>());
    EXPECT_TRUE(SpbValue::ofUnsigned(0).as<qint64>());
}

}  // namespace spb_model_test
