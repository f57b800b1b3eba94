/*
 * Pins down how a value takes on a Sparkplug data type, how generator text becomes such a value,
 * and when a new value counts as a change. Each test walks a table of cases. Inputs and
 * expectations are built by small helpers, and most results are compared through show(), whose
 * text names the stored type as well as the value. A result of the right size but the wrong type
 * therefore fails too.
 */
#include "app/simulator/sparkplug/sparkplug_values.h"

#include "app/model/simulation/sparkplug_source.h"

#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>

namespace sparkplug_values_test {

using T = SpbDataType;

// The fixed parameter types of these three helpers pick the alternative that SpbValue stores. An
// integer literal thus ends up as qint64, not as bool or double.
SpbValue text(const char* s) { return SpbValue(QString::fromUtf8(s)); }
SpbValue i(qint64 v) { return SpbValue(v); }
SpbValue d(double v) { return SpbValue(v); }

// The type tag keeps a signed 5 ("int 5") apart from an unsigned one ("uint 5"). Doubles go
// through std::to_string with six decimals, so a difference below that precision does not show.
std::string show(const SpbValue& v) {
    if (v.isNone()) return "none";
    if (const qint64* x = v.as<qint64>()) return "int " + std::to_string(*x);
    if (const quint64* x = v.as<quint64>()) return "uint " + std::to_string(*x);
    if (const double* x = v.as<double>()) return "double " + std::to_string(*x);
    if (const bool* x = v.as<bool>()) return *x ? "true" : "false";
    if (const QString* x = v.as<QString>()) return "text " + x->toStdString();
    if (const QDateTime* x = v.as<QDateTime>()) return "time " + x->toString(Qt::ISODateWithMs).toStdString();
    return "other";
}

TEST(SparkplugValues, Coerce) {
    struct Case {
        SpbValue in;
        T type;
        SpbValue expected;
    };
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    // Integer targets round halves away from zero (12.5 gives 13, -12.5 gives -13) and then clamp
    // to their range: 300 as int8 gives 127, -5 as uInt32 gives 0. Text that is no number, or a
    // number that is not finite, gives none for an integer type. An empty expectation {} stands
    // for none.
    const std::vector<Case> cases{
        {text("300"), T::int8, i(127)},
        {d(-12.5), T::int8, i(-13)},
        {d(12.5), T::int8, i(13)},
        {text("-12.5"), T::int16, i(-13)},
        {text("hello"), T::int8, {}},
        {i(-5), T::uInt32, i(0)},
        {i(-5), T::uInt64, i(0)},
        {i(5000000000), T::uInt32, i(4294967295)},
        {i(-5000000000), T::int32, i(-2147483648LL)},
        {i(70000), T::uInt16, i(65535)},
        {true, T::int32, i(1)},
        {text("NaN"), T::float_, d(std::nan(""))},
        {text("NaN"), T::int32, {}},
        {d(INFINITY), T::int64, {}},
        {text("ON"), T::boolean, true},
        {text("yes"), T::boolean, true},
        {text(" Off "), T::boolean, false},
        {text("maybe"), T::boolean, {}},
        {i(0), T::boolean, false},
        {d(0.5), T::boolean, true},
        {i(0), T::dateTime, epoch},
        {i(8'640'000'000'000'001LL), T::dateTime, {}},
        {text("0"), T::dateTime, {}},
        {i(42), T::string, text("42")},
        {d(2.5), T::text, text("2.5")},
        {true, T::uuid, text("true")},
        {{}, T::string, {}},
        {text("7"), T::double_, d(7)},
        {i(7), T::float_, d(7)},
        {i(7), T::bytes, {}},
        {i(7), T::dataSet, {}},
        // A UInt64 of 2^63 or more stays unsigned; other types take the
        // largest signed value.
        {SpbValue::ofUnsigned(18446744073709551615ULL), T::uInt64, SpbValue::ofUnsigned(18446744073709551615ULL)},
        {text("18446744073709551615"), T::uInt64, SpbValue::ofUnsigned(18446744073709551615ULL)},
        {SpbValue::ofUnsigned(9223372036854775808ULL), T::int64, i(9223372036854775807LL)},
        {SpbValue::ofUnsigned(9223372036854775808ULL), T::int32, i(2147483647)},
        {text("99999999999999999999999"), T::uInt64, SpbValue::ofUnsigned(18446744073709551615ULL)},
    };
    for (const Case& c : cases) {
        const SpbValue got = SparkplugValues::coerce(c.in, c.type);
        const std::string where = show(c.in) + " as " + SpbDataTypes::label(c.type).toStdString();
        // NaN never equals itself and its printed text may carry a sign, so it is tested with
        // isnan. The ASSERT comes first because the next line dereferences the pointer.
        if (const double* nan = c.expected.as<double>(); nan && std::isnan(*nan)) {
            ASSERT_TRUE(got.as<double>()) << where;
            EXPECT_TRUE(std::isnan(*got.as<double>())) << where;
            continue;
        }
        EXPECT_EQ(show(got), show(c.expected)) << where;
    }
}

// The default deadband of 0 lets any numeric difference count as a change.
SparkplugMetricSpec specOf(T type, GeneratorPtr generator, double deadband = 0) {
    SparkplugMetricSpec definition;
    definition.name = QStringLiteral("m");
    definition.type = type;
    definition.generator = std::move(generator);
    definition.deadband = deadband;
    return definition;
}

GeneratedValue generated(const char* s) {
    GeneratedValue v;
    v.text = QString::fromUtf8(s);
    return v;
}

// The generator decides how the text is read. For the walk, prefix and postfix are cut off before
// coercion: "T=300 °C" becomes 300 and is clamped to 127 for int8. A text without them is still
// accepted, as the bare UInt64 case shows. With the BoolGenerator its own words replace the usual
// ones, so "true" is false there because only "open" means true. A dateTime metric takes the
// passed time and ignores the text.
TEST(SparkplugValues, FromGenerated) {
    auto walk = std::make_shared<RandomWalkGenerator>();
    walk->prefix = QStringLiteral("T=");
    walk->postfix = QStringLiteral(" °C");
    auto flag = std::make_shared<BoolGenerator>();
    flag->trueText = QStringLiteral("open");
    flag->falseText = QStringLiteral("closed");
    auto list = std::make_shared<ValueListGenerator>();
    const DateTime now = DateTime::utc(2026, 1, 2, 3, 4, 5, 678);

    struct Case {
        SparkplugMetricSpec definition;
        const char* text;
        SpbValue expected;
    };
    const std::vector<Case> cases{
        {specOf(T::double_, walk), "T=21.5 °C", d(21.5)},
        {specOf(T::string, walk), "T=21.5 °C", text("21.5")},
        {specOf(T::int8, walk), "T=300 °C", i(127)},
        {specOf(T::int8, walk), "T=-12.5 °C", i(-13)},
        {specOf(T::int8, walk), "warm", {}},
        {specOf(T::boolean, list), "ON", true},
        {specOf(T::boolean, list), "perhaps", {}},
        {specOf(T::boolean, flag), "open", true},
        {specOf(T::boolean, flag), "closed", false},
        {specOf(T::boolean, flag), "true", false},
        {specOf(T::dateTime, walk), "ignored", SpbValue(now.toQDateTime().toUTC())},
        {specOf(T::uInt64, walk), "18446744073709551615", SpbValue::ofUnsigned(18446744073709551615ULL)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(SparkplugValues::fromGenerated(generated(c.text), c.definition, now)), show(c.expected)) << c.text;
}

TEST(SparkplugValues, ChangedBeyondDeadband) {
    auto walk = std::make_shared<RandomWalkGenerator>();
    struct Case {
        double deadband;
        SpbValue last;
        SpbValue current;
        bool expected;
    };
    // The difference must exceed the deadband: from 10.0 with 0.5, a step to 10.5 is no change but
    // 10.6 is one. Going from none to a value is a change, none to none is not. Text and bool
    // ignore the deadband and count as changed when they differ.
    const std::vector<Case> cases{
        {0.5, d(10.0), d(10.5), false},
        {0.5, d(10.0), d(10.6), true},
        {0.5, d(10.0), d(9.4), true},
        {0, d(10.0), d(10.000001), true},
        {0, d(10.0), d(10.0), false},
        {1, i(10), i(11), false},
        {1, i(10), i(12), true},
        {1, {}, i(10), true},
        {1, {}, {}, false},
        {5, text("a"), text("a"), false},
        {5, text("a"), text("b"), true},
        {5, true, false, true},
    };
    // The definition is of type double_ in each case, even for integers, text and bool, so the
    // comparison has to follow the values held and not the declared type.
    for (const Case& c : cases)
        EXPECT_EQ(SparkplugValues::changed(c.last, c.current, specOf(T::double_, walk, c.deadband)), c.expected)
            << show(c.last) << " -> " << show(c.current) << " deadband " << c.deadband;
}

}  // namespace sparkplug_values_test
