#pragma once

#include "app/common/utils/date_time.h"
#include "app/model/protocol/spb_data_type.h"
#include "app/protocol/sparkplug/spb_value.h"
#include "app/simulator/engine/generated_value.h"
#include "app/model/simulation/payload_generator.h"

#include <QString>
#include <optional>

class SparkplugMetricSpec;

// The values of simulated Sparkplug B metrics. A metric value is an SpbValue
// of one kind per type: a signed 64-bit integer for the integer types (a
// UInt64 of 2^63 or more as the unsigned alternative), a double for Float
// and Double, a bool, a text for String, Text and UUID, a UTC QDateTime for
// DateTime; none (std::monostate) for every other type and for what cannot
// be converted. Nothing here throws.
class SparkplugValues {
public:
    // Whether a generator of this kind may feed a metric of this type:
    // numbers take the numeric kinds, Boolean the boolean and the value list,
    // DateTime the timestamp, the text types every kind but the image.
    static bool generatorFits(SpbDataType type, const PayloadGenerator& generator);

    // The eight integer types.
    static bool isInteger(SpbDataType type);
    // The integer types, Float and Double.
    static bool isNumber(SpbDataType type);

    // The metric value of a generated sample taken at `now`, or none (the
    // caller keeps the old value then).
    static SpbValue fromGenerated(const GeneratedValue& value, const SparkplugMetricSpec& definition, const DateTime& now);
    // Any value (a generated text, a command's decoded value) as a value of
    // the type, or none. Integers are rounded half away from zero and
    // clamped into the type's range.
    static SpbValue coerce(const SpbValue& value, SpbDataType type);
    // Whether `current` is to be sent again after `lastSent`: numbers that
    // moved strictly more than the definition's deadband (when it is above 0),
    // any other value that differs.
    static bool changed(const SpbValue& lastSent, const SpbValue& current, const SparkplugMetricSpec& definition);

    // "true", "1", "on", "yes" and "false", "0", "off", "no", trimmed and in
    // any case; none for any other text.
    static std::optional<bool> _bool(const QString& text);
    // The text without the generator's prefix and postfix (random number,
    // counter, random walk and wave only), each cut only where present.
    static QString _withoutAffixes(const QString& text, const PayloadGenerator& generator);
};
