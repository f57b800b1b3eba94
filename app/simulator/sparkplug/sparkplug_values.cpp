/*
 * Turns generated texts and foreign values into the one kind of value that a metric's type holds,
 * and decides when a value has moved enough to be sent. fromGenerated strips what a generator puts
 * around its numbers, handles the cases that need the generator or the time, and leaves the rest
 * to coerce or the integer helpers. Those helpers all end in a clamp to the type's range, apart
 * from large UInt64 values, which take an unsigned path. What cannot be converted comes back as
 * none.
 */
#include "app/simulator/sparkplug/sparkplug_values.h"

#include "app/common/utils/double_text.h"
#include "app/protocol/sparkplug/sparkplug_reader.h"
#include "app/model/simulation/sparkplug_source.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr qint64 kInt64Min = std::numeric_limits<qint64>::min();
constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();

struct IntRange {
    qint64 low;
    qint64 high;
};

IntRange rangeOf(SpbDataType type) {
    switch (type) {
    case SpbDataType::int8: return {-128, 127};
    case SpbDataType::int16: return {-32768, 32767};
    case SpbDataType::int32: return {-2147483648LL, 2147483647LL};
    case SpbDataType::uInt8: return {0, 255};
    case SpbDataType::uInt16: return {0, 65535};
    case SpbDataType::uInt32: return {0, 4294967295LL};
    // The upper end is only that of the signed path. Larger UInt64 values never come through this
    // range, because the helpers below hand them to ofUnsigned first.
    case SpbDataType::uInt64: return {0, kInt64Max};
    default: return {kInt64Min, kInt64Max};
    }
}

// A UUID is handled as plain text; its form is not checked.
bool isText(SpbDataType type) {
    return type == SpbDataType::string || type == SpbDataType::text || type == SpbDataType::uuid;
}

std::optional<double> parseDouble(const QString& text) { return DoubleText::parse(text.trimmed().toStdString()); }

// A number of any kind as a double.
std::optional<double> numberOf(const SpbValue& value) {
    if (const qint64* i = value.as<qint64>()) return double(*i);
    if (const quint64* u = value.as<quint64>()) return double(*u);
    if (const double* d = value.as<double>()) return *d;
    return std::nullopt;
}

// An exact integer of a type, clamped into its range; UInt64 keeps values
// of 2^63 and more as the unsigned alternative.
SpbValue clampedInteger(qint64 value, SpbDataType type) {
    const IntRange range = rangeOf(type);
    return SpbValue(std::clamp(value, range.low, range.high));
}

SpbValue integerOfUnsigned(quint64 value, SpbDataType type) {
    if (type == SpbDataType::uInt64) return SpbValue::ofUnsigned(value);
    // Cut to the signed maximum before the cast, which would otherwise turn a large value
    // negative. An Int32 given 2^63 thus ends at 2147483647.
    return clampedInteger(value > quint64(kInt64Max) ? kInt64Max : qint64(value), type);
}

// Rounds first and clamps afterwards: 300.5 becomes 301 and then 127 for an Int8, and -2.5 becomes
// -3 and then 0 for a UInt8. NaN and the infinities give none.
SpbValue integerOfDouble(double value, SpbDataType type) {
    if (!std::isfinite(value)) return {};
    const double rounded = std::round(value);  // halves away from zero
    // The limits are 2^63 and 2^64, which a double holds exactly, while the integer maxima are not
    // representable. Casting a double outside the target's range is undefined, so every cast below
    // comes after its check.
    if (type == SpbDataType::uInt64 && rounded >= 9223372036854775808.0) {
        if (rounded >= 18446744073709551616.0) return SpbValue::ofUnsigned(std::numeric_limits<quint64>::max());
        return SpbValue::ofUnsigned(quint64(rounded));
    }
    if (rounded >= 9223372036854775808.0) return clampedInteger(kInt64Max, type);
    if (rounded < -9223372036854775808.0) return clampedInteger(kInt64Min, type);
    return clampedInteger(qint64(rounded), type);
}

// Tries the exact readings before the double, which would lose digits. "18446744073709551615"
// fails as signed, fits as unsigned and stays whole for a UInt64; "12.5" fails both and is rounded
// to 13.
SpbValue integerOfText(const QString& raw, SpbDataType type) {
    const QString text = raw.trimmed();
    bool ok = false;
    const qint64 i = text.toLongLong(&ok);
    if (ok) return clampedInteger(i, type);
    const quint64 u = text.toULongLong(&ok);
    // A text with a minus sign must not be taken as unsigned. One below the signed minimum goes on
    // to the double and is clamped at the low end.
    if (ok && !text.startsWith(QLatin1Char('-'))) return integerOfUnsigned(u, type);
    const std::optional<double> d = parseDouble(text);
    if (!d) return {};
    return integerOfDouble(*d, type);
}

QString textOf(const SpbValue& value) {
    if (const QString* text = value.as<QString>()) return *text;
    if (const qint64* i = value.as<qint64>()) return QString::number(*i);
    if (const quint64* u = value.as<quint64>()) return QString::number(*u);
    if (const double* d = value.as<double>()) return QString::fromStdString(DoubleText::toText(*d));
    if (const bool* b = value.as<bool>()) return *b ? QStringLiteral("true") : QStringLiteral("false");
    if (const QDateTime* at = value.as<QDateTime>()) return at->toUTC().toString(Qt::ISODateWithMs);
    if (const QByteArray* bytes = value.as<QByteArray>()) return QString::fromUtf8(*bytes);
    return {};
}

// The generators that make numbers (and may put text around them).
bool writesNumbers(GeneratorType kind) {
    return kind == GeneratorType::wave || kind == GeneratorType::randomWalk || kind == GeneratorType::counter ||
           kind == GeneratorType::randomNumber;
}

}  // namespace

bool SparkplugValues::isInteger(SpbDataType type) {
    switch (type) {
    case SpbDataType::int8:
    case SpbDataType::int16:
    case SpbDataType::int32:
    case SpbDataType::int64:
    case SpbDataType::uInt8:
    case SpbDataType::uInt16:
    case SpbDataType::uInt32:
    case SpbDataType::uInt64: return true;
    default: return false;
    }
}

bool SparkplugValues::isNumber(SpbDataType type) {
    return isInteger(type) || type == SpbDataType::float_ || type == SpbDataType::double_;
}

std::optional<bool> SparkplugValues::_bool(const QString& text) {
    const QString word = text.trimmed().toLower();
    if (word == u"true" || word == u"1" || word == u"on" || word == u"yes") return true;
    if (word == u"false" || word == u"0" || word == u"off" || word == u"no") return false;
    return std::nullopt;
}

QString SparkplugValues::_withoutAffixes(const QString& text, const PayloadGenerator& generator) {
    if (!writesNumbers(generator.type())) return text;
    // This cast throws when the generator has no TextAffixes base, so a kind added to
    // writesNumbers must derive from it.
    const auto& affixes = dynamic_cast<const TextAffixes&>(generator);
    QString result = text;
    if (!affixes.prefix.isEmpty() && result.startsWith(affixes.prefix)) result.remove(0, affixes.prefix.size());
    // Looks at what is left after the prefix was cut, so the two cannot remove the same
    // characters. With prefix "T=" and postfix " C", "T=21.5 C" becomes "21.5".
    if (!affixes.postfix.isEmpty() && result.endsWith(affixes.postfix)) result.chop(affixes.postfix.size());
    return result;
}

SpbValue SparkplugValues::fromGenerated(const GeneratedValue& value, const SparkplugMetricSpec& definition, const DateTime& now) {
    const QString text = definition.generator ? _withoutAffixes(value.text.value_or(QString()), *definition.generator)
                                        : value.text.value_or(QString());
    const SpbDataType type = definition.type;
    if (type == SpbDataType::boolean) {
        // A boolean generator may write any pair of texts, so its own true text decides and
        // everything else is false. Other generators have to write one of the words that _bool
        // knows.
        if (definition.generator && definition.generator->type() == GeneratorType::boolean)
            return SpbValue(text == static_cast<const BoolGenerator&>(*definition.generator).trueText);
        const std::optional<bool> b = _bool(text);
        return b ? SpbValue(*b) : SpbValue();
    }
    if (isText(type)) return SpbValue(text);
    // The time of the sample is the value; the generated text is not read.
    if (type == SpbDataType::dateTime) return SpbValue(now.toUtc().toQDateTime().toUTC());
    const std::optional<double> number = parseDouble(text);
    if (!number) return {};
    // An integer text goes in exactly, beyond the 53 bits of a double.
    if (isInteger(type) && std::isfinite(*number) && std::trunc(*number) == *number) return integerOfText(text, type);
    // Fractions for an integer type are rounded here: "21.5" becomes 22 for an Int16.
    return coerce(SpbValue(*number), type);
}

SpbValue SparkplugValues::coerce(const SpbValue& input, SpbDataType type) {
    // A big unsigned integer counts as the largest signed one, except for a
    // UInt64, which holds it as it is.
    SpbValue value = input;
    if (const quint64* u = input.as<quint64>(); u && type != SpbDataType::uInt64) value = SpbValue(kInt64Max);

    if (type == SpbDataType::boolean) {
        if (const bool* b = value.as<bool>()) return SpbValue(*b);
        // Any number other than zero is true, so -1 and 0.5 are too.
        if (const std::optional<double> n = numberOf(value)) return SpbValue(*n != 0);
        if (const QString* text = value.as<QString>()) {
            const std::optional<bool> b = _bool(*text);
            return b ? SpbValue(*b) : SpbValue();
        }
        return {};
    }
    if (isText(type)) {
        // Without this check none would become an empty text, because textOf returns an empty
        // string for it.
        if (value.isNone()) return {};
        return SpbValue(textOf(value));
    }
    if (type == SpbDataType::float_ || type == SpbDataType::double_) {
        if (const std::optional<double> n = numberOf(value)) return SpbValue(*n);
        if (const QString* text = value.as<QString>()) {
            const std::optional<double> d = parseDouble(*text);
            return d ? SpbValue(*d) : SpbValue();
        }
        return {};
    }
    if (type == SpbDataType::dateTime) {
        if (const QDateTime* at = value.as<QDateTime>()) return SpbValue(at->toUTC());
        // An integer is read as milliseconds since the epoch and gives none when the reader makes
        // no date of it. Texts and doubles are not converted to a date.
        if (const qint64* ms = value.as<qint64>()) {
            const std::optional<QDateTime> at = SparkplugReader::dateTimeOf(*ms);
            return at ? SpbValue(*at) : SpbValue();
        }
        return {};
    }
    if (isInteger(type)) {
        if (const qint64* i = value.as<qint64>()) return clampedInteger(*i, type);
        // Only a UInt64 gets here with an unsigned value; for the other types it was replaced at
        // the top.
        if (const quint64* u = value.as<quint64>()) return integerOfUnsigned(*u, type);
        if (const double* d = value.as<double>()) return integerOfDouble(*d, type);
        if (const QString* text = value.as<QString>()) return integerOfText(*text, type);
        if (const bool* b = value.as<bool>()) return SpbValue(qint64(*b ? 1 : 0));
        return {};
    }
    return {};
}

// The deadband is measured from the value last sent, so slow drift adds up. With a deadband of 1
// and 20 last sent, 20.6 and 21 are held back and 21.2 is sent.
bool SparkplugValues::changed(const SpbValue& lastSent, const SpbValue& current, const SparkplugMetricSpec& definition) {
    if (definition.deadband > 0) {
        const std::optional<double> a = numberOf(lastSent);
        const std::optional<double> b = numberOf(current);
        if (a && b) {
            // Exact integers compare exactly, so that a large UInt64 is not
            // lost to a double's 53 bits.
            if (const qint64* x = lastSent.as<qint64>()) {
                if (const qint64* y = current.as<qint64>()) {
                    // Converted before subtracting, because the distance between two qint64 values
                    // can overflow a qint64.
                    const long double diff = (long double)(*y) - (long double)(*x);
                    return std::fabs(diff) > (long double)definition.deadband;
                }
            }
            return std::fabs(*b - *a) > definition.deadband;
        }
    }
    // Reached without a deadband, or when one side is not a number, for example on the first real
    // value after none.
    return !(lastSent == current);
}
bool SparkplugValues::generatorFits(SpbDataType type, const PayloadGenerator& generator) {
    const GeneratorType kind = generator.type();
    if (isNumber(type)) return writesNumbers(kind);
    switch (type) {
    case SpbDataType::boolean:
        return kind == GeneratorType::boolean || kind == GeneratorType::valueList;
    case SpbDataType::dateTime:
        return kind == GeneratorType::timestamp;
    case SpbDataType::string:
    case SpbDataType::text:
    case SpbDataType::uuid:
        return kind != GeneratorType::randomImage;
    // Types that coerce has no conversion for accept no generator.
    default:
        return false;
    }
}
