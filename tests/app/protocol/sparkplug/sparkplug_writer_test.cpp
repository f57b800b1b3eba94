/*
 * Pins down the exact bytes SparkplugWriter produces for metrics, data sets, template parameters
 * and properties. Most tests build a small payload, write it and compare the result in hex with
 * bytes spelled out by hand or assembled with Pb, so the expected side does not depend on the
 * writer. Template parameters are instead taken apart by a small wire decoder defined here, which
 * is applied once per nesting level. SparkplugReader comes in where a written value has to come
 * back, for template parameters and for the closing round trip. Values that do not fit their
 * declared type must raise TypeError.
 */
#include "app/protocol/sparkplug/sparkplug_reader.h"
#include "app/protocol/sparkplug/sparkplug_writer.h"
#include "tests/app/protocol/sparkplug/protobuf_bytes.h"
#include "vlm_kit/src/service/errors.h"
#include "test_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace sparkplug_writer_test {

// Name and alias stay unset, so the expected bytes of such a metric start at its datatype (field
// 4), or at the value when the datatype is nullopt.
SpbMetric metricOf(std::optional<qint64> datatype, SpbValue value) {
    SpbMetric m;
    m.datatype = datatype;
    m.value = std::move(value);
    return m;
}

// Timestamp and seq are left unset, so the whole output is a single field 2 holding the metric.
// Expected bytes can then be written as one Pb message.
QByteArray payloadWith(const SpbMetric& metric) {
    SpbPayload p;
    p.metrics = {metric};
    return SparkplugWriter::write(p);
}

using test_support::utc;

TEST(SparkplugWriter, TheRebirthCommandHasItsExactBytes) {
    SpbPayload p;
    p.timestamp = 1700000000000;
    SpbMetric rebirth = metricOf(11, true);
    rebirth.name = QStringLiteral("Node Control/Rebirth");
    p.metrics = {rebirth};
    // Key 08 is field 1 as a varint and 12 is field 2 with a length. That length, 1a, is 26: two
    // bytes 0a14, the 20 bytes of the name, two for datatype 11 (200b) and two for the boolean
    // (7001). Changing the name changes both 14 and 1a.
    const QByteArray expected = hexBytes("08") + Pb::varintBytes(1700000000000) + hexBytes("121a" "0a14") +
                                QByteArray("Node Control/Rebirth") + hexBytes("200b" "7001");
    EXPECT_EQ(SparkplugWriter::write(p).toHex(), expected.toHex());
}

// A key is the field number times 8 plus the wire type: 20 is the datatype (4), 50 field 10, 58
// field 11, 65 field 12, 69 field 13, 70 field 14, 7a field 15, and 8201 field 16, whose key no
// longer fits one byte. Negative Int8 and Int32 values are cut to 32 bits and take five varint
// bytes, while Int64 -1 takes ten.
TEST(SparkplugWriter, MetricValuesGoToTheFieldTheirTypeNames) {
    const qint64 minusOne = -1;
    const struct {
        const char* name;
        SpbMetric metric;
        // Only the inside of the metric. The loop adds the outer field 2 and its length. In the
        // array rows, elements are little-endian: -1 and 2 become ffffffff 02000000. Booleans
        // follow a four-byte count, first element in the highest bit, so true, false, true is 101
        // padded to a0. Strings each end in a zero byte. In a plain byte list 0x1ff keeps its low
        // eight bits, ff.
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
    // Both sides are compared as hex so that a failure prints readable bytes next to the row's
    // name.
    for (const auto& c : cases) {
        EXPECT_EQ(payloadWith(c.metric).toHex(), Pb().message(2, Pb().raw(c.metricBytes)).bytes().toHex()) << c.name;
    }
}

TEST(SparkplugWriter, ValueTypeDecidesOnlyWhenTheDatatypeIsUnknownOrAbsent) {
    SpbMetric m = metricOf(std::nullopt, 2.5);
    // valueType picks the 32-bit field 12 for 2.5 here but is not itself written: the expected
    // metric has no field 4.
    m.valueType = SpbDataType::float_;
    EXPECT_EQ(payloadWith(m).toHex(), Pb().message(2, Pb().fixed32(12, 2.5f)).bytes().toHex());
    // valueType still says float_, yet datatype 10 wins and the same 2.5 moves to the 64-bit field
    // 13.
    m.datatype = 10;
    EXPECT_EQ(payloadWith(m).toHex(), Pb().message(2, Pb().varint(4, 10).fixed64(13, 2.5)).bytes().toHex());
}

TEST(SparkplugWriter, FlagsAreWrittenOnlyWhenTrueAndANullMetricHasNoValue) {
    SpbMetric m = metricOf(3, qint64(5));
    // The value 5 stays set on purpose: the null flag (field 5) has to suppress field 10. It
    // reappears below once isNull is false, and the cleared flags leave no zero-valued fields
    // behind.
    m.isNull = true;
    m.isHistorical = true;
    EXPECT_EQ(payloadWith(m).toHex(), Pb().message(2, Pb().varint(4, 3).varint(5, 1).varint(7, 1)).bytes().toHex());
    m.isNull = false;
    m.isHistorical = false;
    m.isTransient = true;
    EXPECT_EQ(payloadWith(m).toHex(), Pb().message(2, Pb().varint(4, 3).varint(6, 1).varint(10, 5)).bytes().toHex());
}

TEST(SparkplugWriter, APayloadWritesItsFieldsInAscendingOrder) {
    // An untouched payload writes nothing at all, so absent optional fields must not be emitted as
    // zeros.
    EXPECT_EQ(SparkplugWriter::write(SpbPayload()), QByteArray());

    // A compressed payload as the simulator builds it.
    SpbPayload p;
    SpbMetric algorithm = metricOf(12, QStringLiteral("GZIP"));
    algorithm.name = QStringLiteral("algorithm");
    p.metrics = {algorithm};
    p.uuid = QStringLiteral("SPBV1.0_COMPRESSED");
    p.body = hexBytes("1f8b00");
    // Setting compression adds no bytes of its own. In the expected output GZIP appears only as
    // the value of the algorithm metric.
    p.compression = QStringLiteral("GZIP");
    const QByteArray expected = Pb().message(2, Pb().text(1, "algorithm").varint(4, 12).text(15, "GZIP"))
                                    .text(4, "SPBV1.0_COMPRESSED").bytes(5, hexBytes("1f8b00"));
    EXPECT_EQ(SparkplugWriter::write(p).toHex(), expected.toHex());

    // Starts from a fresh payload so nothing of the compressed one leaks in. seq is assigned
    // before timestamp, yet field 1 (0802) must precede field 3 (1803): the order comes from the
    // field numbers, not from the assignments.
    p = SpbPayload();
    p.seq = 3;
    p.timestamp = 2;
    EXPECT_EQ(SparkplugWriter::write(p).toHex(), hexBytes("0802" "1803").toHex());
}

TEST(SparkplugWriter, DataSetsAlwaysWriteTheColumnCountAndUnpackedTypes) {
    // With no columns the count is still written, as field 1 with value 0.
    SpbDataSet empty;
    EXPECT_EQ(payloadWith(metricOf(16, empty)).toHex(),
              Pb().message(2, Pb().varint(4, 16).message(17, Pb().varint(1, 0))).bytes().toHex());

    SpbDataSet set;
    // Five columns but only four types, so the count of 5 must come from the columns, and the last
    // cell of the first row has no type to follow.
    set.columns = {"i", "l", "b", "s", "n"};
    set.types = {3, 13, 11, 12};
    set.rows = {{qint64(-1), utc(2), true, qint64(42), 1.5}, {SpbValue(), qint64(7)}};
    // Each cell is its own message whose field follows the column type: -1 as 32 bits in field 1,
    // the date-time in field 2, the boolean in field 5. The String column turns the integer 42
    // into text, which a String metric would not do for a number, and the untyped 1.5 is written
    // as text as well.
    const Pb row1 = Pb().message(1, Pb().varint(1, 0xFFFFFFFF)).message(1, Pb().varint(2, 2))
                        .message(1, Pb().varint(5, 1)).message(1, Pb().text(6, "42")).message(1, Pb().text(6, "1.5"));
    // A cell without a value becomes an empty message, which keeps the following cells in their
    // columns. The row has two cells for five columns and is not padded.
    const Pb row2 = Pb().message(1, Pb()).message(1, Pb().varint(2, 7));
    const Pb expected = Pb().varint(1, 5).text(2, "i").text(2, "l").text(2, "b").text(2, "s").text(2, "n")
                            .varint(3, 3).varint(3, 13).varint(3, 11).varint(3, 12).message(4, row1).message(4, row2);
    EXPECT_EQ(payloadWith(metricOf(16, set)).toHex(),
              Pb().message(2, Pb().varint(4, 16).message(17, expected)).bytes().toHex());
}

// One protobuf field as read off the wire, decoded here independently of the
// reader: its number, wire type and value (a varint, the fixed bits, or the
// bytes of a length-delimited field).
struct WireField {
    quint64 number = 0;
    int wire = 0;
    quint64 bits = 0;
    QByteArray bytes;
};

// Splits one level only. A nested message stays in bytes, and the caller runs this again on those
// bytes to go deeper.
std::vector<WireField> fieldsOf(const QByteArray& data) {
    std::vector<WireField> out;
    qsizetype at = 0;
    // Shares the read position with the loop below, so each call consumes its bytes. Seven bits
    // come from each byte, lowest group first, until one has its top bit clear: ac 02 gives 0x2c +
    // (2 << 7) = 300.
    auto varint = [&] {
        quint64 v = 0;
        for (int shift = 0; at < data.size(); shift += 7) {
            const quint8 b = quint8(data[at++]);
            v |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80)) break;
        }
        return v;
    };
    while (at < data.size()) {
        const quint64 key = varint();
        WireField f;
        // Undoes the key: 0x20 gives number 4 and wire type 0.
        f.number = key >> 3;
        f.wire = int(key & 7);
        switch (f.wire) {
        case 0: f.bits = varint(); break;
        case 1: std::memcpy(&f.bits, data.constData() + at, 8); at += 8; break;
        case 5: {
            // Copying through a 32-bit variable and then widening leaves the upper half of bits
            // zero, so the result compares directly with a table entry such as 0x3f000000.
            quint32 b32 = 0;
            std::memcpy(&b32, data.constData() + at, 4);
            f.bits = b32;
            at += 4;
            break;
        }
        case 2: {
            const qsizetype n = qsizetype(varint());
            f.bytes = data.mid(at, n);
            at += n;
            break;
        }
        // Without a known wire type the length of the field is unknown, so decoding cannot resume.
        // The test is marked as failed and the fields found so far are returned.
        default: ADD_FAILURE() << "wire type " << f.wire; return out;
        }
        out.push_back(f);
    }
    return out;
}

// Returns the first match, or nullptr when there is none. The pointer leads into the given vector,
// so that vector must outlive it.
const WireField* field(const std::vector<WireField>& fields, quint64 number) {
    for (const WireField& f : fields) {
        if (f.number == number) return &f;
    }
    return nullptr;
}

// The fields of the one parameter of the one template metric of a payload.
std::vector<WireField> parameterFields(const SpbParameter& parameter) {
    SpbTemplate t;
    t.parameters = {parameter};
    // Walks down payload field 2 (metric), metric field 18 (template) and template field 3
    // (parameter). Every decoded level is kept in a local because the pointer from field() refers
    // into it. A missing level yields an empty vector, which the callers catch with an ASSERT.
    const auto payload = fieldsOf(payloadWith(metricOf(19, t)));
    const WireField* metric = field(payload, 2);
    if (!metric) return {};
    const auto metricFields = fieldsOf(metric->bytes);
    const WireField* tpl = field(metricFields, 18);
    if (!tpl) return {};
    const auto templateFields = fieldsOf(tpl->bytes);
    const WireField* p = field(templateFields, 3);
    return p ? fieldsOf(p->bytes) : std::vector<WireField>{};
}

// Reinterprets the low 32 bits instead of converting the number: 0x3f000000 becomes 0.5.
float floatOf(quint64 bits) {
    const quint32 b = quint32(bits);
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// The same for all 64 bits: 0x3fe0000000000000 becomes 0.5.
double doubleOf(quint64 bits) {
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

TEST(SparkplugWriter, TemplateParametersGoToTheFieldTheirDeclaredTypeNames) {
    // int_value 3, long_value 4, float_value 5, double_value 6,
    // boolean_value 7, string_value 8.
    const struct {
        const char* name;
        // A negative code stands for no type at all; the loop turns it into nullopt before
        // building the parameter.
        qint64 type;
        SpbValue value;
        // The one value field that may appear. UInt32 belongs in the 64-bit field 4 here, whereas
        // a UInt32 metric uses its 32-bit field.
        quint64 number;
        quint64 bits;  // for the numeric fields
    } cases[] = {
        {"Int8 -1", 1, qint64(-1), 3, 0xFFFFFFFF},
        {"Int16 -2", 2, qint64(-2), 3, 0xFFFFFFFE},
        {"Int32 7", 3, qint64(7), 3, 7},
        {"Int32 -3", 3, qint64(-3), 3, 0xFFFFFFFD},
        {"UInt8 255", 5, qint64(255), 3, 255},
        {"UInt16 65535", 6, qint64(65535), 3, 65535},
        {"UInt32 4294967295", 7, qint64(4294967295), 4, 4294967295},
        {"Int64 -1", 4, qint64(-1), 4, std::numeric_limits<quint64>::max()},
        {"UInt64 2^63", 8, quint64(1) << 63, 4, quint64(1) << 63},
        {"DateTime from a date-time", 13, utc(1700000000000), 4, 1700000000000},
        {"DateTime from an integer", 13, qint64(5), 4, 5},
        {"Float 0.5", 9, 0.5, 5, 0x3f000000},
        {"Float from an integer", 9, qint64(2), 5, 0x40000000},
        {"Double 0.5", 10, 0.5, 6, 0x3fe0000000000000},
        {"Boolean true", 11, true, 7, 1},
        {"Boolean false", 11, false, 7, 0},
        {"String", 12, QStringLiteral("s"), 8, 0},
        {"Text", 14, QStringLiteral("t"), 8, 0},
        {"no type: an integer by its kind", -1, qint64(7), 4, 7},
        {"no type: a number by its kind", -1, 0.5, 6, 0x3fe0000000000000},
        {"an unknown type code: a text by its kind", 99, QStringLiteral("x"), 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpbParameter parameter{"p", c.type < 0 ? std::nullopt : std::optional<qint64>(c.type), c.value};
        const auto fields = parameterFields(parameter);
        ASSERT_FALSE(fields.empty());
        // The name, the type when given, then exactly one value field.
        std::vector<quint64> values;
        // Fields 1 and 2 are the name and the type, so everything from 3 up is a value. Collecting
        // all of them also catches a value written twice or in two fields.
        for (const WireField& f : fields) {
            if (f.number >= 3) values.push_back(f.number);
        }
        ASSERT_EQ(values, std::vector<quint64>{c.number});
        // Cannot be nullptr, since the ASSERT above has just found this number among the fields.
        const WireField* value = field(fields, c.number);
        // Float is four fixed bytes (wire type 5), Double eight (1), text has a length (2), and
        // the rest are varints (0).
        EXPECT_EQ(value->wire, c.number == 5 ? 5 : c.number == 6 ? 1 : c.number == 8 ? 2 : 0);
        if (c.number == 8) {
            EXPECT_EQ(value->bytes, c.value.as<QString>()->toUtf8());
        } else {
            EXPECT_EQ(value->bits, c.bits) << std::hex << value->bits;
        }
        // And the reader gets the value back (a DateTime as a date-time, a
        // Float as a floating-point number).
        SpbTemplate t;
        t.parameters = {parameter};
        const SpbPayload read = SparkplugReader::read(payloadWith(metricOf(19, t)));
        const SpbParameter back = read.metrics.at(0).value.as<SpbTemplate>()->parameters.at(0);
        // Some values come back in another kind than they were given: the integer 5 declared as
        // DateTime returns as a date-time, and the integer 2 declared as Float returns as 2.0.
        // Others must return unchanged, so Int32 -3, sent as 0xFFFFFFFD, has to regain its sign.
        const SpbValue expected = c.type == 13                        ? SpbValue(utc(qint64(c.bits)))
                                  : c.number == 5                     ? SpbValue(double(floatOf(c.bits)))
                                  : c.number == 6 && !c.value.as<double>() ? SpbValue(doubleOf(c.bits))
                                                                      : c.value;
        EXPECT_EQ(back.value, expected);
    }
}

TEST(SparkplugWriter, ATemplateParameterWithoutAValueHasNoValueFieldAndAValueThatDoesNotFitItsTypeIsATypeError) {
    const auto fields = parameterFields(SpbParameter{"e", 3, SpbValue()});
    // An ASSERT, because the next lines index the vector. The type is still written when the value
    // is missing.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].number, 1u);
    EXPECT_EQ(fields[1].number, 2u);
    // Nothing is coerced in these rows: the text "1" is not parsed as a number and the integer 1
    // is not taken for true. An integer for Float is accepted, as the test above shows.
    const struct {
        const char* name;
        SpbParameter parameter;
    } cases[] = {
        {"a boolean for Int32", {"c", 3, true}},
        {"a text for Float", {"c", 9, QStringLiteral("1")}},
        {"an integer for Boolean", {"c", 11, qint64(1)}},
        {"a number for String", {"c", 12, 1.0}},
    };
    for (const auto& c : cases) {
        SpbTemplate t;
        t.parameters = {c.parameter};
        EXPECT_THROW(payloadWith(metricOf(19, t)), TypeError) << c.name;
    }
}

TEST(SparkplugWriter, PropertyValuesAreWrittenByTheirTypeCode) {
    const struct {
        const char* name;
        SpbPropertyValue value;
        // The content of the property value message alone; the key and the enclosing property set
        // are added in the loop. A null property keeps its type and flag but drops the 3 it holds.
        // An untyped integer leaves an empty message, so the key still has a partner.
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
        // No datatype and no value, so the property set in field 9 is all the metric writes.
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
    // Not flagged as null, yet without a value: for a typed property that is an error. A metric of
    // type 3 without a value, by contrast, is written with its datatype alone.
    missingLong.entries.insert(QStringLiteral("k"), SpbPropertyValue{4, false, SpbValue()});
    SpbMetric withProperty;
    withProperty.properties = missingLong;
    SpbDataSet textInInt32Column;
    // The type alone is enough to have the cell checked; no column name is given.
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
    // Integers sit at the limits of their types, where a wrong width or sign would show. The
    // 32-bit floats 0.25 and 0.5 are exact in binary, so narrowing loses nothing. Nine booleans
    // need a second byte of bits, and the empty string at the end of its array must not vanish.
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
        // A separate name and alias for each type, so two swapped metrics cannot compare equal.
        m.name = QStringLiteral("m%1").arg(v.datatype);
        m.alias = v.datatype;
        p.metrics.push_back(m);
    }
    // A long name: the metric's length takes two bytes.
    SpbMetric longName = metricOf(12, QString(300, QLatin1Char('v')));
    // The name takes 1 + 2 + 200 bytes, the datatype 2 and the value 1 + 2 + 300, together 508,
    // which as a varint is fc 03.
    longName.name = QString(200, QLatin1Char('n'));
    p.metrics.push_back(longName);

    const SpbPayload back = SparkplugReader::read(SparkplugWriter::write(p));
    // Must hold before the loop indexes both lists.
    ASSERT_EQ(back.metrics.size(), p.metrics.size());
    // Comparing metric by metric names the index that differs; the final comparison then adds
    // timestamp, seq and uuid.
    for (std::size_t i = 0; i < p.metrics.size(); ++i) EXPECT_EQ(back.metrics[i], p.metrics[i]) << i;
    EXPECT_EQ(back, p);
}

}  // namespace sparkplug_writer_test
