/*
 * Feeds the Sparkplug reader hand-made protobuf bytes and checks the records it builds, the
 * conversions it applies and the way it refuses input. Pb writes fields in the given order, which
 * matters because several rules depend on whether a type comes before or after its value. read
 * builds the whole payload, while skim counts the metrics and builds a chosen few; both must fail
 * on the same input with the same message. retype and dateTimeOf, which work on values already
 * read, are tested last. Limits on nesting, metrics and decoded size are tried on both sides of
 * their boundary.
 */
#include "app/protocol/sparkplug/sparkplug_format_exception.h"
#include "app/protocol/sparkplug/sparkplug_reader.h"
#include "tests/app/protocol/sparkplug/protobuf_bytes.h"
#include "tests/support/sparkplug_bomb.h"
#include "test_values.h"
#include "resident_memory.h"

#include <gtest/gtest.h>

#include <limits>

namespace sparkplug_reader_test {

// Serves as the raw form of -1: read as a signed 64-bit number it is -1, read as unsigned it is
// 2^64-1, so it shows which reading a data type selects.
constexpr quint64 kAllOnes = std::numeric_limits<quint64>::max();

// Reads a payload that should hold one metric and returns a copy of it. The fatal ASSERT macros
// work only in functions returning void, so a wrong count is recorded by EXPECT and an empty
// metric is returned, which avoids calling front() on an empty list.
SpbMetric onlyMetric(const QByteArray& bytes) {
    const SpbPayload payload = SparkplugReader::read(bytes);
    EXPECT_EQ(payload.metrics.size(), 1u);
    return payload.metrics.empty() ? SpbMetric() : payload.metrics.front();
}

using test_support::utc;

// No bytes are valid protobuf with every field absent, so this is no error and the result equals a
// default payload.
TEST(SparkplugReader, AnEmptyInputIsAnEmptyPayload) {
    EXPECT_EQ(SparkplugReader::read(QByteArray()), SpbPayload());
}

// Offsets count from the start of the whole input, also inside a metric, and point to where the
// reader stood when it gave up. For a missing or overlong varint that is the place after the last
// byte it could use: with 08 and ten bytes of ff it is 11. For a bad length it is the place after
// the length.
TEST(SparkplugReader, DamageFailsWithItsMessageAndOffset) {
    const QString ends = QStringLiteral("Sparkplug payload ends inside a field");
    const QString longVarint = QStringLiteral("Sparkplug payload has a varint longer than 10 bytes");
    const QString longField = QStringLiteral("Sparkplug payload has a field longer than the payload");
    const QString wire = QStringLiteral("Sparkplug payload has an unknown wire type ");
    // Two rows have enough bytes in the payload but not in the metric. In 1203 0a0561 62636465 the
    // name asks for 5 bytes from offset 4, which fits the 9 bytes of input but not the metric,
    // which ends at 5. A reader that checks only the outer end would take bytes of the next field.
    // Skipped fields are checked for length as well.
    const struct {
        const char* name;
        QByteArray bytes;
        QString message;
        qsizetype offset;
    } cases[] = {
        {"key of a varint field and nothing more", hexBytes("08"), ends, 1},
        {"a JSON text", QByteArray("{\"a\":1}"), wire + QStringLiteral("3"), 1},
        {"wire type 4", hexBytes("0c00"), wire + QStringLiteral("4"), 1},
        {"wire type 6", hexBytes("0e00"), wire + QStringLiteral("6"), 1},
        {"wire type 7 in a metric", hexBytes("1202" "7f00"), wire + QStringLiteral("7"), 3},
        {"an eleven-byte varint", hexBytes("08ffffffffffffffffffff01"), longVarint, 11},
        {"a varint cut short", hexBytes("08ff"), ends, 2},
        {"a length past the end", hexBytes("2a05" "0102"), longField, 2},
        {"a negative length", hexBytes("2affffffffffffffffff01"), longField, 11},
        {"a length past the end of the metric", hexBytes("1203" "0a0561" "62636465"), longField, 4},
        {"a varint past the end of the metric", hexBytes("1201" "08" "05"), ends, 3},
        {"a fixed 32-bit field to skip cut short", hexBytes("0d0102"), ends, 1},
        {"a fixed 64-bit field to skip cut short", hexBytes("0901020304050607"), ends, 1},
        {"a float value cut short", hexBytes("1203" "650102"), ends, 3},
        {"a double value cut short", hexBytes("1205" "6901020304"), ends, 3},
    };
    for (const auto& c : cases) {
        try {
            SparkplugReader::read(c.bytes);
            // Reached only if the read did not throw. It records the failure without ending the
            // test, so the remaining rows still run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const SparkplugFormatException& e) {
            EXPECT_EQ(e.message(), c.message) << c.name;
            EXPECT_EQ(e.offset(), c.offset) << c.name;
            // The exception carries the complete input, not just the message in which the fault
            // lies, which is what makes the offset usable.
            EXPECT_EQ(e.input(), c.bytes) << c.name;
        }
        // A skim fails where the read fails, whether it builds the metric or not.
        for (const std::size_t first : {std::size_t(0), std::size_t(1)}) {
            try {
                SparkplugReader::skim(c.bytes, first);
                ADD_FAILURE() << c.name << ": no error from a skim building " << first;
            } catch (const SparkplugFormatException& e) {
                EXPECT_EQ(e.message(), c.message) << c.name << ", skim building " << first;
                EXPECT_EQ(e.offset(), c.offset) << c.name << ", skim building " << first;
            }
        }
    }
}

using test_support::peakResidentKiB;

// A payload whose decoded form would pass the budget is refused before its
// records are built, by the read and by the skim alike.
TEST(SparkplugReader, APayloadThatWouldDecodeBeyondTheBudgetIsRefused) {
    const QString refused = QStringLiteral("Sparkplug payload decodes to more than 1024 MiB");
    // The smallest count whose records pass the budget, worked out from the size of the record, so
    // the test still sits just above the limit when the type grows or shrinks.
    const qint64 metricsOverBudget = SparkplugReader::kMaxDecodedBytes / qint64(sizeof(SpbMetric)) + 1;
    const qint64 elementsOverBudget = SparkplugReader::kMaxDecodedBytes / qint64(sizeof(SpbValue)) + 1;
    // A UInt8Array needs one input byte per element, while each element becomes a whole SpbValue,
    // so little input asks for much memory. The last row puts the same array into a template,
    // where the budget has to count as well.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        // About 2.3 million metrics: 4.5 MB that would take over a GiB.
        {"empty metrics", test_support::emptyMetrics(metricsOverBudget)},
        {"a UInt8Array of 8.4 million elements",
         Pb().message(2, Pb().varint(4, 26).bytes(16, QByteArray(elementsOverBudget, '\x01')))},
        {"the same in a template",
         Pb().message(2, Pb().message(18, Pb().message(2, Pb().varint(4, 26).bytes(16, QByteArray(elementsOverBudget, '\x01')))))},
    };
    for (const auto& c : cases) {
        // Taken per row, after the inputs of the whole table exist, so the growth below belongs to
        // the reading alone. The 64 MiB allowed are far below the 1024 MiB that the records would
        // need.
        const long before = peakResidentKiB();
        for (const bool skim : {false, true}) {
            try {
                if (skim) {
                    // A skim that would build just three metrics is refused too, so that it
                    // accepts exactly what a read accepts.
                    SparkplugReader::skim(c.bytes, 3);
                } else {
                    SparkplugReader::read(c.bytes);
                }
                ADD_FAILURE() << c.name << ": no error" << (skim ? " from the skim" : "");
            } catch (const SparkplugFormatException& e) {
                EXPECT_EQ(e.message(), refused) << c.name;
            }
        }
        // Nothing near the budget was allocated.
        EXPECT_LT(peakResidentKiB() - before, 64 * 1024) << c.name;
    }
    // Just within the budget, an array is built.
    const SpbMetric within = onlyMetric(Pb().message(2, Pb().varint(4, 26).bytes(16, QByteArray(1000, '\x01'))));
    ASSERT_TRUE(within.value.as<std::vector<SpbValue>>());
    EXPECT_EQ(within.value.as<std::vector<SpbValue>>()->size(), 1000u);

    // Re-typing by a birth leaves an array beyond the budget as its bytes.
    SpbMetric untyped;
    // One byte per element again, so these bytes would unpack to more than the budget. retype does
    // not throw as read does: the metric simply keeps its bytes.
    untyped.value = QByteArray(elementsOverBudget, '\x01');
    SparkplugReader::retype(untyped, SpbDataType::uInt8Array);
    EXPECT_TRUE(untyped.value.as<QByteArray>());
}

// A smaller budget than the reader's own: a payload over it is too large
// for that reading, not damaged, and is refused before its metrics are
// built; the read and the skim agree, and a payload within it is read.
TEST(SparkplugReader, ABudgetOfMetricsAndBytesRefusesWhatIsOverItAsTooLarge) {
    // The first number limits the decoded bytes, here 1 MiB, and the second the number of metrics.
    const SparkplugReader::Budget budget{qint64(1) << 20, 1000};
    // A UInt8Array of 100,000 elements: more than a MiB of values.
    const QByteArray array = Pb().message(2, Pb().varint(4, 26).bytes(16, QByteArray(100'000, '\x01')));
    // Metrics inside templates count towards the limit: one outer metric with 999 inner ones makes
    // 1000 and is read, while one with 1000 makes 1001 and is refused. The texts differ because
    // the metrics directly in the payload can be given as an exact number, whereas the nested case
    // says only "more than 1000". The metrics column counts the outer level alone, which is 1 for
    // both templates. A list of empty metrics can serve as a template body because both messages
    // keep their metrics in field 2.
    const struct {
        const char* name;
        QByteArray bytes;
        std::size_t metrics;  // what the payload holds, as the refusal says
        const char* refused;  // empty: read
    } cases[] = {
        {"as many metrics as allowed", test_support::emptyMetrics(1000), 1000, ""},
        {"one metric more", test_support::emptyMetrics(1001), 1001, "Sparkplug payload holds 1001 metrics, more than 1000"},
        {"a million metrics", test_support::emptyMetrics(1'000'000), 1'000'000,
         "Sparkplug payload holds 1000000 metrics, more than 1000"},
        {"an array of 100,000 elements", array, 1, "Sparkplug payload decodes to more than 1 MiB"},
        {"a template of 999 metrics", Pb().message(2, Pb().bytes(18, test_support::emptyMetrics(999))), 1, ""},
        {"a template of 1000 metrics", Pb().message(2, Pb().bytes(18, test_support::emptyMetrics(1000))), 1,
         "Sparkplug payload holds more than 1000 metrics"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool skim : {false, true}) {
            // Gives both ways of reading the same result type, the number of metrics directly in
            // the payload, so that one set of checks serves the two.
            const auto read = [&] {
                if (skim) return SparkplugReader::skim(c.bytes, 3, {}, budget).metricCount;
                return SparkplugReader::read(c.bytes, budget).metrics.size();
            };
            if (!*c.refused) {
                EXPECT_EQ(read(), c.metrics);
                continue;
            }
            try {
                read();
                // The handler below takes only the too-large exception. Any other type would leave
                // the test and fail it, which keeps a payload over the budget apart from a damaged
                // one.
                ADD_FAILURE() << "no error" << (skim ? " from the skim" : "");
            } catch (const SparkplugTooLargeException& e) {
                EXPECT_EQ(e.message(), QString::fromLatin1(c.refused));
                EXPECT_EQ(e.metrics(), c.metrics);
            }
        }
        // Without the budget, the reader's own holds.
        if (c.metrics <= 1001) EXPECT_EQ(SparkplugReader::read(c.bytes).metrics.size(), c.metrics);
    }
}

// The metrics are named m0 to m9 with the aliases 100 to 109. A skim must give the same records as
// the full read for those it builds, so the full read serves as the reference.
TEST(SparkplugReader, ASkimCountsTheMetricsAndBuildsOnlyTheFirstAndThoseItIsAskedFor) {
    Pb bytes;
    bytes.varint(1, 1700000000000).varint(3, 9).text(4, QStringLiteral("id"));
    for (int i = 0; i < 10; ++i) {
        bytes.message(2, Pb().text(1, QStringLiteral("m%1").arg(i)).varint(2, quint64(100 + i)).varint(4, 3).varint(10, quint64(i)));
    }
    const SpbPayload whole = SparkplugReader::read(bytes);
    ASSERT_EQ(whole.metrics.size(), 10u);
    // The filter gets the name as raw bytes and the alias, which may be missing. Here m7 is chosen
    // by its name and m5 by its alias 105.
    const auto skim = SparkplugReader::skim(bytes, 3, [](QByteArrayView name, std::optional<qint64> alias) {
        return name == QByteArrayView("m7") || alias == 105;
    });
    EXPECT_EQ(skim.metricCount, 10u);
    SpbPayload head = whole;
    // The head is the payload with its list cut to three; timestamp, seq and uuid must still be
    // there.
    head.metrics.resize(3);
    EXPECT_EQ(skim.head, head);
    // Wanted metrics come in the order of the payload, so m5 stands before m7 although the filter
    // names m7 first. Those that are neither in the head nor wanted are only counted.
    EXPECT_EQ(skim.wanted, (std::vector<SpbMetric>{whole.metrics[5], whole.metrics[7]}));
    // Asked to build more than there are, it builds them all.
    const auto all = SparkplugReader::skim(bytes, 50);
    EXPECT_EQ(all.head, whole);
    EXPECT_TRUE(all.wanted.empty());
}

// Nine varint bytes carry 7 bits each, 63 in all, which leaves room for a single bit from the
// tenth.
TEST(SparkplugReader, TheTenthVarintByteGivesOnlyBit63) {
    // Ten bytes, the last one 0x7F: its higher bits are dropped.
    EXPECT_EQ(SparkplugReader::read(hexBytes("08ffffffffffffffffff7f")).timestamp, -1);
    // The last byte is 02: its lowest bit is 0 and the set bit above it would be bit 64, so it is
    // dropped and the value is 0.
    EXPECT_EQ(SparkplugReader::read(hexBytes("0880808080808080808002")).timestamp, 0);
}

// Metric (field 2 of the payload) in Template (field 18) in Metric ..., with
// `levels` messages below the payload.
QByteArray nestedTemplates(int levels) {
    // Builds from the inside out, because a message must be complete before its length can be
    // written. Odd levels are metrics and even ones templates, so 200 levels end in a template and
    // 201 in a metric.
    Pb inner;
    for (int level = levels; level >= 1; --level) {
        if (level == levels) {  // the innermost message holds nothing
            // Field 1 is the name in a metric and the version in a template. A little content at
            // the innermost level shows that this level is really entered.
            inner = level % 2 == 1 ? Pb().text(1, QStringLiteral("last")) : Pb().text(1, QStringLiteral("1"));
            continue;
        }
        Pb outer;
        if (level % 2 == 1) {
            outer.text(1, QStringLiteral("m%1").arg(level)).message(18, inner);  // a metric
        } else {
            outer.message(2, inner);  // a template
        }
        inner = outer;
    }
    return Pb().message(2, inner);
}

// Walks down what was read and counts the levels again. The count starts at 1 for the outer
// metric, goes up by one for each template and by one for each metric in it, and stops at the
// innermost template, which has no metrics, with 200.
TEST(SparkplugReader, MessagesNestAtMost200LevelsBelowThePayload) {
    const SpbPayload payload = SparkplugReader::read(nestedTemplates(200));
    const SpbMetric* metric = &payload.metrics.at(0);
    int levels = 1;
    while (const SpbTemplate* t = metric->value.as<SpbTemplate>()) {
        ++levels;
        if (t->metrics.empty()) break;
        metric = &t->metrics.front();
        ++levels;
    }
    EXPECT_EQ(levels, 200);

    // One level more puts a metric named "last" into the template of level 200, and the whole
    // payload is refused instead of being cut at the limit.
    const QByteArray tooDeep = nestedTemplates(201);
    try {
        SparkplugReader::read(tooDeep);
        FAIL() << "no error";
    } catch (const SparkplugFormatException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Sparkplug payload is nested too deep"));
        // At the length of the innermost template's metric field: key, length
        // and the 6 bytes of that metric end the input.
        EXPECT_EQ(e.offset(), tooDeep.size() - 7);
    }
}

// The raw number is cut to the width of the type and then given its sign: 0x180 as Int8 keeps
// 0x80, which is -128, and 0x18000 as Int16 keeps 0x8000, which is -32768. Without a narrowing
// type an int_value keeps its low 32 bits and a long_value its 64.
TEST(SparkplugReader, IntegersAreConvertedByTheFinalDataType) {
    const quint64 max32 = 0xFFFFFFFF;
    // The two fields differ where Boolean and DateTime are concerned. An int_value becomes a
    // Boolean, judged by all 64 bits, so 2^40 is true although its low 32 bits are zero; a
    // long_value stays a number. Only a long_value becomes a date, and one past the range stays an
    // integer. Unsigned results are held as signed where they fit, so 2^63-1 is a qint64 and 2^63
    // is not.
    const struct {
        const char* name;
        int field;  // 10 int_value, 11 long_value
        quint64 raw;
        std::optional<qint64> datatype;
        SpbValue value;
    } cases[] = {
        {"2^32-1 as Int32", 10, max32, 3, qint64(-1)},
        {"2^32-1 as UInt32", 10, max32, 7, qint64(max32)},
        {"2^32-1 as Boolean", 10, max32, 11, true},
        {"0 as Boolean", 10, 0, 11, false},
        {"0x180 as Int8", 10, 0x180, 1, qint64(-128)},
        {"0x18000 as Int16", 10, 0x18000, 2, qint64(-32768)},
        {"an int_value keeps only 32 bits", 10, kAllOnes, std::nullopt, qint64(max32)},
        {"an int_value as Boolean looks at all 64 bits", 10, quint64(1) << 40, 11, true},
        {"an int_value with an unknown type", 10, max32, 99, qint64(max32)},
        {"all ones as Int64", 11, kAllOnes, 4, qint64(-1)},
        {"all ones as UInt64", 11, kAllOnes, 8, kAllOnes},
        {"2^63 as UInt64", 11, quint64(1) << 63, 8, quint64(1) << 63},
        {"2^63-1 as UInt64", 11, (quint64(1) << 63) - 1, 8, qint64((quint64(1) << 63) - 1)},
        {"all ones as a long without type", 11, kAllOnes, std::nullopt, kAllOnes},
        {"a long as Boolean stays a number", 11, 2, 11, qint64(2)},
        {"a long as Int32", 11, kAllOnes, 3, qint64(-1)},
        {"a long as DateTime", 11, 1700000000123, 13, utc(1700000000123)},
        {"a negative long as DateTime", 11, quint64(-86400000), 13, utc(-86400000)},
        {"a long as DateTime past the range", 11, 8640000000000001, 13, qint64(8640000000000001)},
        {"an int_value as DateTime is not a date", 10, 5, 13, qint64(5)},
    };
    for (const auto& c : cases) {
        // Protobuf fields may come in any order, so the type can follow the value. The conversion
        // must therefore wait until the metric has been read to its end; converting at once would
        // fail the second pass.
        for (bool typeFirst : {true, false}) {
            Pb metric;
            if (typeFirst && c.datatype) metric.varint(4, quint64(*c.datatype));
            metric.varint(quint64(c.field), c.raw);
            if (!typeFirst && c.datatype) metric.varint(4, quint64(*c.datatype));
            EXPECT_EQ(onlyMetric(Pb().message(2, metric)).value, c.value) << c.name << (typeFirst ? "" : ", type last");
        }
    }
}

// Among the other value fields the one read last counts. An int_value or long_value beats them
// wherever it stands, and an int_value beats a long_value, even when the long comes first.
TEST(SparkplugReader, TheLastValueFieldCountsButAnIntOrLongValueWins) {
    // Field 10 with a length-delimited wire type does not count as an int_value, so the Boolean
    // after it is used. In the row with type 22 the text replaces the bytes, and nothing is
    // unpacked although the type names an array. Malformed UTF-8 becomes a replacement character
    // instead of an error.
    const struct {
        const char* name;
        Pb metric;
        SpbValue value;
    } cases[] = {
        {"int then double", Pb().varint(4, 3).varint(10, 7).fixed64(13, 2.5), qint64(7)},
        {"double then int", Pb().varint(4, 3).fixed64(13, 2.5).varint(10, 7), qint64(7)},
        {"int and long: the int", Pb().varint(11, 9).varint(10, 7), qint64(7)},
        {"two ints: the last", Pb().varint(10, 1).varint(10, 2), qint64(2)},
        {"text then double", Pb().text(15, QStringLiteral("a")).fixed64(13, 2.5), 2.5},
        {"float", Pb().fixed32(12, 0.5f), 0.5},
        {"boolean", Pb().varint(14, 2), true},
        {"text", Pb().text(15, QStringLiteral("h\u00e9")), QStringLiteral("h\u00e9")},
        {"malformed text", Pb().bytes(15, hexBytes("61ff62")), QStringLiteral("a\uFFFDb")},
        {"bytes without type", Pb().bytes(16, hexBytes("0102")), hexBytes("0102")},
        {"bytes of a non-array type", Pb().varint(4, 17).bytes(16, hexBytes("0102")), hexBytes("0102")},
        {"bytes then text of an array type", Pb().varint(4, 22).bytes(16, hexBytes("01")).text(15, QStringLiteral("x")),
         QStringLiteral("x")},
        {"a wrong wire type for a value field is skipped", Pb().bytes(10, hexBytes("05")).varint(14, 1), true},
        {"unknown fields are skipped", Pb().varint(30, 1).fixed32(31, 1).fixed64(32, 1).bytes(19, "x").varint(14, 1),
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(onlyMetric(Pb().message(2, c.metric)).value, c.value) << c.name;
}

// The metric has the value 5 before its null flag in field 7, and the flag still clears it. The
// property has its flag before its value and keeps the 6, so code that reads a property must look
// at isNull and not at whether there is a value.
TEST(SparkplugReader, ANullMetricHasNoValueButANullPropertyKeepsIt) {
    const SpbMetric metric =
        onlyMetric(Pb().message(2, Pb().varint(4, 3).varint(10, 5).varint(7, 1).message(
                                       9, Pb().text(1, QStringLiteral("p")).message(
                                              2, Pb().varint(1, 3).varint(2, 1).varint(3, 6)))));
    EXPECT_TRUE(metric.isNull);
    EXPECT_TRUE(metric.value.isNone());
    ASSERT_TRUE(metric.properties);
    const SpbPropertyValue* p = metric.properties->entries.find(QStringLiteral("p"));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isNull);
    EXPECT_EQ(p->value, SpbValue(qint64(6)));
}

// Keys and values are two separate lists in the message, and the n-th key belongs to the n-th
// value however the two are interleaved. Keys or values left over at the end are dropped without
// an error.
TEST(SparkplugReader, PropertySetsPairKeysAndValuesByPosition) {
    auto value = [](qint64 v) { return Pb().varint(1, 4).varint(4, quint64(v)); };
    const struct {
        const char* name;
        Pb set;
        // Listed in the order of the set. For the keys a, b, a with the values 1, 2, 3 the second
        // a overwrites the value but not the position, which gives a=3 before b=2.
        std::vector<std::pair<QString, qint64>> entries;
    } cases[] = {
        {"three keys, two values", Pb().text(1, "a").text(1, "b").text(1, "c").message(2, value(1)).message(2, value(2)),
         {{"a", 1}, {"b", 2}}},
        {"one key, two values", Pb().text(1, "a").message(2, value(1)).message(2, value(2)), {{"a", 1}}},
        {"a key again replaces the value in its first place",
         Pb().text(1, "a").text(1, "b").text(1, "a").message(2, value(1)).message(2, value(2)).message(2, value(3)),
         {{"a", 3}, {"b", 2}}},
        {"values before keys", Pb().message(2, value(1)).text(1, "a"), {{"a", 1}}},
    };
    for (const auto& c : cases) {
        const SpbMetric metric = onlyMetric(Pb().message(2, Pb().message(9, c.set)));
        ASSERT_TRUE(metric.properties) << c.name;
        std::vector<std::pair<QString, qint64>> entries;
        for (const auto& [key, v] : metric.properties->entries) entries.emplace_back(key, *v.value.as<qint64>());
        EXPECT_EQ(entries, c.entries) << c.name;
    }
}

// Protobuf lets repeated numbers be written one per field or packed into one, and a reader has to
// accept both. The two sets differ in that respect only and must decode to the same records.
TEST(SparkplugReader, DataSetTypesPackedOrOnePerFieldDecodeAlike) {
    // The first two elements are -1 as 32 and as 64 raw bits and need their types to get the sign.
    // The fourth element is empty and has neither a column nor a type; it is kept as a value that
    // holds nothing.
    const Pb row = Pb().message(1, Pb().varint(1, 0xFFFFFFFF)).message(1, Pb().varint(2, kAllOnes))
                       .message(1, Pb().text(6, "x")).message(1, Pb());
    const Pb head = Pb().varint(1, 3).text(2, "a").text(2, "b").text(2, "c");
    const Pb unpacked = Pb(head).varint(3, 3).varint(3, 4).varint(3, 12).message(4, row);
    // The three types 3, 4 and 12 are one-byte varints laid end to end in a single field.
    const Pb packed = Pb(head).bytes(3, hexBytes("03040c")).message(4, row);

    SpbDataSet expected;
    expected.columns = {"a", "b", "c"};
    expected.types = {3, 4, 12};
    expected.rows = {{qint64(-1), qint64(-1), QStringLiteral("x"), SpbValue()}};
    for (const Pb& set : {unpacked, packed}) {
        const SpbMetric metric = onlyMetric(Pb().message(2, Pb().varint(4, 16).message(17, set)));
        ASSERT_TRUE(metric.value.as<SpbDataSet>());
        EXPECT_EQ(*metric.value.as<SpbDataSet>(), expected);
    }
}

// Rows are converted while they are read, unlike metrics, whose type may come later. The first row
// finds no types and keeps 4294967295 twice. The second finds one type, Int32, so its first
// element becomes -1 and the other, beyond the type list, stays as it is.
TEST(SparkplugReader, DataSetRowsUseTheTypesReadBeforeThemAndMayBeLongerThanTheColumns) {
    const Pb row = Pb().message(1, Pb().varint(1, 0xFFFFFFFF)).message(1, Pb().varint(1, 0xFFFFFFFF));
    // The row comes before the types: no types yet. Then one type for two elements.
    const Pb set = Pb().text(2, "a").message(4, row).varint(3, 3).message(4, row);
    const SpbMetric metric = onlyMetric(Pb().message(2, Pb().message(17, set)));
    const SpbDataSet* ds = metric.value.as<SpbDataSet>();
    ASSERT_TRUE(ds);
    ASSERT_EQ(ds->rows.size(), 2u);
    EXPECT_EQ(ds->rows[0], (std::vector<SpbValue>{qint64(0xFFFFFFFF), qint64(0xFFFFFFFF)}));
    EXPECT_EQ(ds->rows[1], (std::vector<SpbValue>{qint64(-1), qint64(0xFFFFFFFF)}));
}

// Array elements have a fixed width in little-endian order, except for texts, which end with a
// zero byte, and Booleans, which are packed as bits. Leftovers that do not complete an element are
// ignored, such as the last 07 of the Int16 row.
TEST(SparkplugReader, ArraysAreUnpackedFromTheirBytes) {
    const auto ints = [](std::initializer_list<qint64> values) {
        std::vector<SpbValue> out;
        for (qint64 v : values) out.emplace_back(v);
        return out;
    };
    // A BooleanArray starts with a 4-byte count, then come the bits from the highest down: a count
    // of 3 with a0 (1010 0000) gives true, false, true. A count larger than the bits present is
    // cut to them, so ffffffff with one byte gives 8 elements. In 61 00 62 63 00 64 the last text
    // has no zero byte after it and is dropped. A date out of range stays an integer within the
    // array.
    const struct {
        const char* name;
        qint64 datatype;
        QByteArray bytes;
        std::vector<SpbValue> elements;
    } cases[] = {
        {"BooleanArray", 32, hexBytes("03000000a0"), {true, false, true}},
        {"BooleanArray over two bytes", 32, hexBytes("0a000000ff40"),
         {true, true, true, true, true, true, true, true, false, true}},
        {"BooleanArray counting past its bytes", 32, hexBytes("ffffffff80"),
         {true, false, false, false, false, false, false, false}},
        {"BooleanArray without its count", 32, hexBytes("0300a0"), {}},
        {"StringArray", 33, hexBytes("610062630064"), {QStringLiteral("a"), QStringLiteral("bc")}},
        {"StringArray with an empty text", 33, hexBytes("000061ff00"),
         {QString(), QString(), QStringLiteral("a\uFFFD")}},
        {"Int8Array", 22, hexBytes("ff0280"), ints({-1, 2, -128})},
        {"Int16Array with a trailing byte", 23, hexBytes("feff2c0107"), ints({-2, 300})},
        {"Int32Array", 24, hexBytes("90eefeff"), ints({-70000})},
        {"Int64Array", 25, hexBytes("feffffffffffffff"), ints({-2})},
        {"UInt8Array", 26, hexBytes("ff00"), ints({255, 0})},
        {"UInt16Array", 27, hexBytes("ffff"), ints({65535})},
        {"UInt32Array", 28, hexBytes("ffffffff"), ints({4294967295})},
        {"UInt64Array", 29, hexBytes("ffffffffffffffff0100000000000000"), {kAllOnes, qint64(1)}},
        {"FloatArray", 30, hexBytes("0000c03f000080be"), {1.5, -0.25}},
        {"DoubleArray", 31, hexBytes("0000000000000940"), {3.125}},
        {"DateTimeArray", 34, hexBytes("7b68e5cf8b010000" "0100000000c0ea1e"),
         {utc(1700000000123), qint64(0x1eeac00000000001)}},
        {"empty", 24, QByteArray(), {}},
    };
    for (const auto& c : cases) {
        const SpbMetric metric = onlyMetric(Pb().message(2, Pb().varint(4, quint64(c.datatype)).bytes(16, c.bytes)));
        const auto* elements = metric.value.as<std::vector<SpbValue>>();
        // Even an array without bytes must come out as a list, an empty one, and not as empty
        // bytes.
        ASSERT_TRUE(elements) << c.name;
        EXPECT_EQ(*elements, c.elements) << c.name;
    }
}

// Comparing addresses proves that bytes are not copied while reading, which keeps large bodies
// cheap.
TEST(SparkplugReader, BytesAreViewsOfTheInput) {
    const QByteArray input = Pb().message(2, Pb().bytes(16, "abcdef")).bytes(5, "body!");
    const SpbPayload payload = SparkplugReader::read(input);
    ASSERT_TRUE(payload.body);
    EXPECT_EQ(*payload.body, QByteArray("body!"));
    EXPECT_EQ(payload.body->constData(), input.constData() + input.size() - 5);
    const QByteArray* value = payload.metrics.at(0).value.as<QByteArray>();
    ASSERT_TRUE(value);
    // The value starts at 5: key and length of the metric take two bytes, the key of field 16
    // takes two more as it exceeds 127, and its length one.
    EXPECT_EQ(value->constData(), input.constData() + 5);
    EXPECT_EQ(*value, QByteArray("abcdef"));
}

// The payload is declared outside the block so that it outlives the input. Sharing the data is
// what keeps the view valid: a bare pointer into the buffer would see the overwritten bytes, or
// freed memory after the block.
TEST(SparkplugReader, AViewKeepsItsBytesAfterTheInputIsGone) {
    SpbPayload payload;
    {
        QByteArray input = Pb().bytes(5, "kept").varint(1, 1);
        payload = SparkplugReader::read(input);
        input.fill('x');  // a write detaches the input from the view
    }
    EXPECT_EQ(*payload.body, QByteArray("kept"));
}

// One payload with each kind of nested record, compared as a whole with records built by hand, so
// that a field read into the wrong member shows up. The numbers are mostly different from each
// other for that reason.
TEST(SparkplugReader, NestedRecordsAreRead) {
    const Pb metaData = Pb().varint(1, 1).text(2, "text/plain").varint(3, 12).varint(4, 2).text(5, "a.txt")
                            .text(6, "txt").text(7, "00ff").text(8, "d");
    const Pb propertySet = Pb().text(1, "k").message(2, Pb().varint(1, 11).varint(7, 1));
    // The four keys come first and the four values after them, paired by position. The list
    // property holds one filled and one empty set, and the empty one must not get lost.
    const Pb properties = Pb().text(1, "set").text(1, "list").text(1, "f").text(1, "s")
                              .message(2, Pb().varint(1, 20).message(9, propertySet))
                              .message(2, Pb().varint(1, 21).message(10, Pb().message(1, propertySet).message(1, Pb())))
                              .message(2, Pb().varint(1, 9).fixed32(5, 0.5f))
                              .message(2, Pb().varint(1, 12).text(8, "v"));
    // The parameters p and "typed late" carry the same bits, 0xFFFFFFFE. In p the type comes first
    // and the value becomes -2; in the other the type comes after the value, which stays
    // 4294967294. Parameters are thus converted as they are read, unlike metrics.
    const Pb tpl = Pb().text(1, "1.0").message(2, Pb().text(1, "inner").varint(4, 11).varint(14, 1))
                       .message(3, Pb().text(1, "p").varint(2, 3).varint(3, 0xFFFFFFFE))
                       .message(3, Pb().varint(3, 0xFFFFFFFE).varint(2, 3).text(1, "typed late"))
                       .message(3, Pb().text(1, "dt").varint(2, 13).varint(4, 1000))
                       .text(4, "def").varint(5, 0);
    const QByteArray input = Pb().varint(1, 5).varint(3, 6).text(4, "uuid")
                                 .message(2, Pb().text(1, "m").varint(2, 7).varint(3, 8).varint(4, 19).varint(5, 1)
                                                 .varint(6, 1).message(8, metaData).message(9, properties).message(18, tpl));
    const SpbPayload payload = SparkplugReader::read(input);

    SpbPropertySet set;
    set.entries.insert("k", SpbPropertyValue{11, false, true});
    SpbPropertySet props;
    props.entries.insert("set", SpbPropertyValue{20, false, set});
    props.entries.insert("list", SpbPropertyValue{21, false, std::vector<SpbPropertySet>{set, SpbPropertySet()}});
    props.entries.insert("f", SpbPropertyValue{9, false, 0.5});
    props.entries.insert("s", SpbPropertyValue{12, false, QStringLiteral("v")});
    SpbTemplate t;
    t.version = "1.0";
    SpbMetric inner;
    inner.name = "inner";
    inner.datatype = 11;
    inner.value = true;
    t.metrics = {inner};
    t.parameters = {SpbParameter{"p", 3, qint64(-2)}, SpbParameter{"typed late", 3, qint64(0xFFFFFFFE)},
                    SpbParameter{"dt", 13, utc(1000)}};
    t.templateRef = "def";
    t.isDefinition = false;
    SpbMetric m;
    m.name = "m";
    m.alias = 7;
    m.timestamp = 8;
    m.datatype = 19;
    m.isHistorical = true;
    m.isTransient = true;
    m.metadata = SpbMetaData{true, "text/plain", 12, 2, "a.txt", "txt", "00ff", "d"};
    m.properties = props;
    m.value = t;
    SpbPayload expected;
    expected.timestamp = 5;
    expected.seq = 6;
    expected.uuid = "uuid";
    expected.metrics = {m};
    EXPECT_EQ(payload, expected);
}

// An integer is accepted in either field and cut to its declared width: -3 is 0xFFFFFFFD as an
// int_value and 2^64-3 as a long_value, and both end as -3. Each row puts the type before the
// value, since a parameter is converted when its value is read.
TEST(SparkplugReader, TemplateParametersReadInTheFieldOfTheirTypeAndInTheOlderFieldOfTheirValuesKind) {
    // Parameters written by their declared type, and as earlier writers put
    // them (every integer in long_value, every number in double_value).
    const struct {
        const char* name;
        Pb parameter;
        SpbValue value;
    } cases[] = {
        {"Int32 -3 in int_value", Pb().varint(2, 3).varint(3, 0xFFFFFFFD), qint64(-3)},
        {"Int32 -3 in long_value", Pb().varint(2, 3).varint(4, kAllOnes - 2), qint64(-3)},
        {"Int8 -1 in long_value", Pb().varint(2, 1).varint(4, kAllOnes), qint64(-1)},
        {"UInt16 65535 in int_value", Pb().varint(2, 6).varint(3, 65535), qint64(65535)},
        {"UInt16 65535 in long_value", Pb().varint(2, 6).varint(4, 65535), qint64(65535)},
        {"UInt32 in long_value", Pb().varint(2, 7).varint(4, 4294967295), qint64(4294967295)},
        {"Float in float_value", Pb().varint(2, 9).fixed32(5, 0.25f), 0.25},
        {"Float in double_value", Pb().varint(2, 9).fixed64(6, 0.25), 0.25},
        {"Boolean", Pb().varint(2, 11).varint(7, 1), true},
    };
    for (const auto& c : cases) {
        // raw appends the prepared fields after the name, so each row has to spell out only the
        // type and the value.
        const Pb tpl = Pb().message(3, Pb().text(1, "p").raw(c.parameter));
        const SpbMetric m = onlyMetric(Pb().message(2, Pb().varint(4, 19).message(18, tpl)));
        const SpbTemplate* t = m.value.as<SpbTemplate>();
        ASSERT_TRUE(t) << c.name;
        ASSERT_EQ(t->parameters.size(), 1u) << c.name;
        EXPECT_EQ(t->parameters[0].value, c.value) << c.name;
    }
}

// For values whose type becomes known only after reading. Integers are cut and signed as in a
// read, so 0x1FF as Int8 gives -1, and bytes unpack if the type is an array. Texts, doubles and
// types that need no conversion leave the value alone.
TEST(SparkplugReader, RetypeConvertsIntegersAndArrayBytesByTheGivenType) {
    // Dates take the bits as a signed number: 2^64-2 is -2 and gives 2 ms before the epoch. A
    // number outside the range of dates stays an integer. Boolean is applied to any integer here,
    // because a value that has been read no longer tells which field it came from.
    const struct {
        const char* name;
        SpbValue before;
        SpbDataType type;
        SpbValue after;
    } cases[] = {
        {"UInt32 bits as Int32", qint64(0xFFFFFFFF), SpbDataType::int32, qint64(-1)},
        {"as Int8", qint64(0x1FF), SpbDataType::int8, qint64(-1)},
        {"as Int16", qint64(0x18000), SpbDataType::int16, qint64(-32768)},
        {"as Boolean", qint64(4), SpbDataType::boolean, true},
        {"zero as Boolean", qint64(0), SpbDataType::boolean, false},
        {"unsigned as Int64", kAllOnes, SpbDataType::int64, qint64(-1)},
        {"unsigned as Int32", kAllOnes, SpbDataType::int32, qint64(-1)},
        {"as DateTime", qint64(1000), SpbDataType::dateTime, utc(1000)},
        {"unsigned as DateTime out of range", kAllOnes - 1, SpbDataType::dateTime, utc(-2)},
        {"out of range as DateTime", qint64(9e15), SpbDataType::dateTime, qint64(9e15)},
        {"as UInt64 unchanged", qint64(-1), SpbDataType::uInt64, qint64(-1)},
        {"as Float unchanged", qint64(3), SpbDataType::float_, qint64(3)},
        {"bytes as an array", hexBytes("0102"), SpbDataType::int8Array, std::vector<SpbValue>{qint64(1), qint64(2)}},
        {"bytes as a non-array type", hexBytes("0102"), SpbDataType::int32, hexBytes("0102")},
        {"a text unchanged", QStringLiteral("5"), SpbDataType::int32, QStringLiteral("5")},
        {"a double unchanged", 2.5, SpbDataType::int32, 2.5},
    };
    for (const auto& c : cases) {
        SpbMetric metric;
        // A type other than those in the table and a set null flag, to show that retype changes
        // the value and nothing else. The caller must store the new type itself if it wants it
        // kept.
        metric.datatype = 7;
        metric.isNull = true;
        metric.value = c.before;
        SparkplugReader::retype(metric, c.type);
        EXPECT_EQ(metric.value, c.after) << c.name;
        EXPECT_EQ(metric.datatype, 7) << c.name;
        EXPECT_TRUE(metric.isNull) << c.name;
    }
}

// The range is the same on both sides of the epoch and includes its ends; one millisecond beyond
// gives nothing.
TEST(SparkplugReader, DateTimeOfTakesIntegersWithin8Point64E15Milliseconds) {
    const qint64 limit = 8640000000000000;
    EXPECT_EQ(SparkplugReader::dateTimeOf(limit), utc(limit));
    EXPECT_EQ(SparkplugReader::dateTimeOf(-limit), utc(-limit));
    EXPECT_EQ(SparkplugReader::dateTimeOf(0), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(SparkplugReader::dateTimeOf(limit + 1), std::nullopt);
    EXPECT_EQ(SparkplugReader::dateTimeOf(-limit - 1), std::nullopt);
    // The overload for values accepts integers alone. An unsigned 2^63 is out of range, and
    // neither the double 5.0 nor the text "5" is converted, although both could be read as a whole
    // number.
    EXPECT_EQ(SparkplugReader::dateTimeOf(SpbValue(qint64(5))), utc(5));
    EXPECT_EQ(SparkplugReader::dateTimeOf(SpbValue(quint64(1) << 63)), std::nullopt);
    EXPECT_EQ(SparkplugReader::dateTimeOf(SpbValue(5.0)), std::nullopt);
    EXPECT_EQ(SparkplugReader::dateTimeOf(SpbValue(QStringLiteral("5"))), std::nullopt);
}

}  // namespace sparkplug_reader_test
