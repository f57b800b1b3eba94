#include "app/protocol/sparkplug/sparkplug_reader.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"
#include "tests/app/protocol/sparkplug/protobuf_bytes.h"
#include "vlm_kit/src/service/errors.h"

#include <gtest/gtest.h>

#include <limits>

namespace sparkplug_writer_test {

SpbMetric metricOf(std::optional<qint64> datatype, SpbValue value) {
    SpbMetric m;
    m.datatype = datatype;
    m.value = std::move(value);
    return m;
}

QByteArray payloadWith(const SpbMetric& metric) {
    SpbPayload p;
    p.metrics = {metric};
    return SparkplugWriter::write(p);
}

QDateTime utc(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

TEST(SparkplugWriter, TheRebirthCommandHasItsExactBytes) {
    SpbPayload p;
    p.timestamp = 1700000000000;
    SpbMetric rebirth = metricOf(11, true);
    rebirth.name = QStringLiteral("Node Control/Rebirth");
    p.metrics = {rebirth};
    const QByteArray expected = hexBytes("08") + Pb::varintBytes(1700000000000) + hexBytes("121a" "0a14") +
                                QByteArray("Node Control/Rebirth") + hexBytes("200b" "7001");
    EXPECT_EQ(SparkplugWriter::write(p).toHex(), expected.toHex());
}

TEST(SparkplugWriter, MetricValuesGoToTheFieldTheirTypeNames) {
    const qint64 minusOne = -1;
    const struct {
        const char* name;
        SpbMetric metric;
        QByteArray metricBytes;
    } cases[] = {
        {"Int32 -1 in the low 32 bits", metricOf(3, minusOne), hexBytes("2003" "50ffffffff0f")},
        {"Int8 -1 in the low 32 bits", metricOf(1, minusOne), hexBytes("2001" "50ffffffff0f")},
        {"Int64 -1 in ten bytes", metricOf(4, minusOne), hexBytes("2004" "58ffffffffffffffffff01")},
        {"UInt64 2^64-1", metricOf(8, std::numeric_limits<quint64>::max()), hexBytes("2008" "58ffffffffffffffffff01")},
        {"UInt32", metricOf(7, qint64(300)), hexBytes("2007" "50ac02")},
        {"DateTime from a date-time", metricOf(13, utc(1000)), hexBytes("200d" "58e807")},
        {"DateTime from an integer", metricOf(13, qint64(5)), hexBytes("200d" "5805")},
        {"Float", metricOf(9, 0.5), hexBytes("2009" "650000003f")},
        {"Double", metricOf(10, 0.5), hexBytes("200a" "69000000000000e03f")},
        {"Double from an integer", metricOf(10, qint64(2)), hexBytes("200a" "690000000000000040")},
        {"Boolean false", metricOf(11, false), hexBytes("200b" "7000")},
        {"String", metricOf(12, QStringLiteral("h\u00e9")), hexBytes("200c" "7a0368c3a9")},
        {"Uuid", metricOf(15, QStringLiteral("u")), hexBytes("200f" "7a0175")},
        {"Bytes", metricOf(17, hexBytes("00ff")), hexBytes("2011" "8201" "0200ff")},
        {"a byte list without a type", metricOf(std::nullopt, std::vector<SpbValue>{qint64(1), qint64(0x1ff)}),
         hexBytes("8201" "0201ff")},
        {"an array's bytes as they are", metricOf(24, hexBytes("01000000")), hexBytes("2018" "8201" "0401000000")},
        {"an array's elements packed", metricOf(24, std::vector<SpbValue>{qint64(-1), qint64(2)}),
         hexBytes("2018" "8201" "08ffffffff02000000")},
        {"a BooleanArray's elements packed", metricOf(32, std::vector<SpbValue>{true, false, true}),
         hexBytes("2020" "8201" "0503000000a0")},
        {"a StringArray's elements packed", metricOf(33, std::vector<SpbValue>{QStringLiteral("a"), QStringLiteral("bc")}),
         hexBytes("2021" "8201" "0561006263" "00")},
        {"no type: an integer is an Int64", metricOf(std::nullopt, qint64(-1)), hexBytes("58ffffffffffffffffff01")},
        {"no type: a number is a Double", metricOf(std::nullopt, 2.5), hexBytes("690000000000000440")},
        {"no type: a boolean", metricOf(std::nullopt, true), hexBytes("7001")},
        {"no type: a text", metricOf(std::nullopt, QStringLiteral("a")), hexBytes("7a0161")},
        {"no type: a date-time", metricOf(std::nullopt, utc(1)), hexBytes("5801")},
        {"an unknown code with a text: as String", metricOf(99, QStringLiteral("a")), hexBytes("2063" "7a0161")},
        {"Unknown with an integer: no value", metricOf(0, qint64(1)), hexBytes("2000")},
        {"no value", metricOf(3, SpbValue()), hexBytes("2003")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(payloadWith(c.metric).toHex(), Pb().message(2, Pb().raw(c.metricBytes)).bytes().toHex()) << c.name;
    }
}

TEST(SparkplugWriter, ValueTypeDecidesOnlyWhenTheDatatypeIsUnknownOrAbsent) {
    SpbMetric m = metricOf(std::nullopt, 2.5);
    m.valueType = SpbDataType::float_;
    EXPECT_EQ(payloadWith(m).toHex(), Pb().message(2, Pb().fixed32(12, 2.5f)).bytes().toHex());
    m.datatype = 10;
    EXPECT_EQ(payloadWith(m).toHex(), Pb().message(2, Pb().varint(4, 10).fixed64(13, 2.5)).bytes().toHex());
}

TEST(SparkplugWriter, FlagsAreWrittenOnlyWhenTrueAndANullMetricHasNoValue) {
    SpbMetric m = metricOf(3, qint64(5));
    m.isNull = true;
    m.isHistorical = true;
    EXPECT_EQ(payloadWith(m).toHex(), Pb().message(2, Pb().varint(4, 3).varint(5, 1).varint(7, 1)).bytes().toHex());
    m.isNull = false;
    m.isHistorical = false;
    m.isTransient = true;
    EXPECT_EQ(payloadWith(m).toHex(), Pb().message(2, Pb().varint(4, 3).varint(6, 1).varint(10, 5)).bytes().toHex());
}

TEST(SparkplugWriter, APayloadWritesItsFieldsInAscendingOrder) {
    EXPECT_EQ(SparkplugWriter::write(SpbPayload()), QByteArray());

    // A compressed payload as the simulator builds it.
    SpbPayload p;
    SpbMetric algorithm = metricOf(12, QStringLiteral("GZIP"));
    algorithm.name = QStringLiteral("algorithm");
    p.metrics = {algorithm};
    p.uuid = QStringLiteral("SPBV1.0_COMPRESSED");
    p.body = hexBytes("1f8b00");
    p.compression = QStringLiteral("GZIP");
    const QByteArray expected = Pb().message(2, Pb().text(1, "algorithm").varint(4, 12).text(15, "GZIP"))
                                    .text(4, "SPBV1.0_COMPRESSED").bytes(5, hexBytes("1f8b00"));
    EXPECT_EQ(SparkplugWriter::write(p).toHex(), expected.toHex());

    p = SpbPayload();
    p.seq = 3;
    p.timestamp = 2;
    EXPECT_EQ(SparkplugWriter::write(p).toHex(), hexBytes("0802" "1803").toHex());
}

TEST(SparkplugWriter, DataSetsAlwaysWriteTheColumnCountAndUnpackedTypes) {
    SpbDataSet empty;
    EXPECT_EQ(payloadWith(metricOf(16, empty)).toHex(),
              Pb().message(2, Pb().varint(4, 16).message(17, Pb().varint(1, 0))).bytes().toHex());

    SpbDataSet set;
    set.columns = {"i", "l", "b", "s", "n"};
    set.types = {3, 13, 11, 12};
    set.rows = {{qint64(-1), utc(2), true, qint64(42), 1.5}, {SpbValue(), qint64(7)}};
    const Pb row1 = Pb().message(1, Pb().varint(1, 0xFFFFFFFF)).message(1, Pb().varint(2, 2))
                        .message(1, Pb().varint(5, 1)).message(1, Pb().text(6, "42")).message(1, Pb().text(6, "1.5"));
    const Pb row2 = Pb().message(1, Pb()).message(1, Pb().varint(2, 7));
    const Pb expected = Pb().varint(1, 5).text(2, "i").text(2, "l").text(2, "b").text(2, "s").text(2, "n")
                            .varint(3, 3).varint(3, 13).varint(3, 11).varint(3, 12).message(4, row1).message(4, row2);
    EXPECT_EQ(payloadWith(metricOf(16, set)).toHex(),
              Pb().message(2, Pb().varint(4, 16).message(17, expected)).bytes().toHex());
}

TEST(SparkplugWriter, TemplateParametersAreWrittenByTheirValuesKind) {
    SpbTemplate t;
    t.parameters = {SpbParameter{"a", 3, qint64(7)}, SpbParameter{"b", 9, 0.5}, SpbParameter{"c", 3, true},
                    SpbParameter{"d", 12, QStringLiteral("x")}, SpbParameter{"e", 3, SpbValue()},
                    SpbParameter{"f", 13, utc(3)}};
    t.isDefinition = false;
    const Pb expected = Pb().message(3, Pb().text(1, "a").varint(2, 3).varint(4, 7))
                            .message(3, Pb().text(1, "b").varint(2, 9).fixed64(6, 0.5))
                            .message(3, Pb().text(1, "c").varint(2, 3).varint(7, 1))
                            .message(3, Pb().text(1, "d").varint(2, 12).text(8, "x"))
                            .message(3, Pb().text(1, "e").varint(2, 3))
                            .message(3, Pb().text(1, "f").varint(2, 13).varint(4, 3))
                            .varint(5, 0);
    EXPECT_EQ(payloadWith(metricOf(19, t)).toHex(),
              Pb().message(2, Pb().varint(4, 19).message(18, expected)).bytes().toHex());
}

TEST(SparkplugWriter, PropertyValuesAreWrittenByTheirTypeCode) {
    const struct {
        const char* name;
        SpbPropertyValue value;
        Pb bytes;
    } cases[] = {
        {"Int32 -1", {3, false, qint64(-1)}, Pb().varint(1, 3).varint(3, 0xFFFFFFFF)},
        {"Int64 -1", {4, false, qint64(-1)}, Pb().varint(1, 4).varint(4, std::numeric_limits<quint64>::max())},
        {"DateTime", {13, false, utc(9)}, Pb().varint(1, 13).varint(4, 9)},
        {"Float", {9, false, 0.5}, Pb().varint(1, 9).fixed32(5, 0.5f)},
        {"Boolean", {11, false, true}, Pb().varint(1, 11).varint(7, 1)},
        {"null: nothing more", {4, true, qint64(3)}, Pb().varint(1, 4).varint(2, 1)},
        {"no type: a text", {std::nullopt, false, QStringLiteral("t")}, Pb().text(8, "t")},
        {"no type: an integer is left out", {std::nullopt, false, qint64(1)}, Pb()},
        {"PropertySetList", {21, false, std::vector<SpbPropertySet>{SpbPropertySet(), SpbPropertySet()}},
         Pb().varint(1, 21).message(10, Pb().message(1, Pb()).message(1, Pb()))},
    };
    for (const auto& c : cases) {
        SpbMetric m;
        m.properties.emplace();
        m.properties->entries.insert(QStringLiteral("k"), c.value);
        EXPECT_EQ(payloadWith(m).toHex(),
                  Pb().message(2, Pb().message(9, Pb().text(1, "k").message(2, c.bytes))).bytes().toHex())
            << c.name;
    }
}

TEST(SparkplugWriter, AValueThatDoesNotFitItsTypeIsATypeError) {
    SpbPropertySet missingLong;
    missingLong.entries.insert(QStringLiteral("k"), SpbPropertyValue{4, false, SpbValue()});
    SpbMetric withProperty;
    withProperty.properties = missingLong;
    SpbDataSet textInInt32Column;
    textInInt32Column.types = {3};
    textInInt32Column.rows = {{QStringLiteral("x")}};
    const struct {
        const char* name;
        SpbMetric metric;
    } cases[] = {
        {"a text for Int32", metricOf(3, QStringLiteral("1"))},
        {"a double for Int64", metricOf(4, 1.5)},
        {"a boolean for UInt32", metricOf(7, true)},
        {"a text for DataSet", metricOf(16, QStringLiteral("x"))},
        {"a data set for Template", metricOf(19, SpbDataSet())},
        {"an integer for Boolean", metricOf(11, qint64(1))},
        {"a number for String", metricOf(12, 1.0)},
        {"a text for an array type", metricOf(22, QStringLiteral("x"))},
        {"a text among Int32Array elements", metricOf(24, std::vector<SpbValue>{QStringLiteral("x")})},
        {"a text for Bytes", metricOf(17, QStringLiteral("x"))},
        {"a missing property value of type Int64", withProperty},
        {"a text in an Int32 column", metricOf(16, textInInt32Column)},
    };
    for (const auto& c : cases) EXPECT_THROW(payloadWith(c.metric), TypeError) << c.name;
}

TEST(SparkplugWriter, WhatItWritesReadsBack) {
    SpbPayload p;
    p.timestamp = 1700000000000;
    p.seq = 255;
    p.uuid = QStringLiteral("id");
    const qint64 int64Min = std::numeric_limits<qint64>::min();
    const struct {
        qint64 datatype;
        SpbValue value;
    } values[] = {
        {1, qint64(-128)}, {2, qint64(-32768)}, {3, qint64(-2147483647 - 1)}, {4, int64Min},
        {5, qint64(255)}, {6, qint64(65535)}, {7, qint64(4294967295)}, {8, std::numeric_limits<quint64>::max()},
        {9, 0.25}, {10, -1e300}, {11, true}, {12, QStringLiteral("s")}, {13, utc(-1)}, {14, QStringLiteral("t")},
        {15, QStringLiteral("u")}, {17, hexBytes("00")}, {18, hexBytes("01")},
        {25, std::vector<SpbValue>{int64Min, qint64(1)}}, {29, std::vector<SpbValue>{std::numeric_limits<quint64>::max()}},
        {30, std::vector<SpbValue>{0.5}}, {31, std::vector<SpbValue>{-0.5}}, {34, std::vector<SpbValue>{utc(5)}},
        {32, std::vector<SpbValue>{true, true, false, false, true, false, true, false, true}},
        {33, std::vector<SpbValue>{QStringLiteral("x"), QString()}},
    };
    for (const auto& v : values) {
        SpbMetric m = metricOf(v.datatype, v.value);
        m.name = QStringLiteral("m%1").arg(v.datatype);
        m.alias = v.datatype;
        p.metrics.push_back(m);
    }
    // A long name: the metric's length takes two bytes.
    SpbMetric longName = metricOf(12, QString(300, QLatin1Char('v')));
    longName.name = QString(200, QLatin1Char('n'));
    p.metrics.push_back(longName);

    const SpbPayload back = SparkplugReader::read(SparkplugWriter::write(p));
    ASSERT_EQ(back.metrics.size(), p.metrics.size());
    for (std::size_t i = 0; i < p.metrics.size(); ++i) EXPECT_EQ(back.metrics[i], p.metrics[i]) << i;
    EXPECT_EQ(back, p);
}

}  // namespace sparkplug_writer_test
