#include "app/simulator/sparkplug/sparkplug_values.h"

bool SparkplugValues::generatorFits(SpbDataType type, const PayloadGenerator& generator) {
    const GeneratorType kind = generator.type();
    switch (type) {
    case SpbDataType::int8:
    case SpbDataType::int16:
    case SpbDataType::int32:
    case SpbDataType::int64:
    case SpbDataType::uInt8:
    case SpbDataType::uInt16:
    case SpbDataType::uInt32:
    case SpbDataType::uInt64:
    case SpbDataType::float_:
    case SpbDataType::double_:
        return kind == GeneratorType::wave || kind == GeneratorType::randomWalk || kind == GeneratorType::counter ||
               kind == GeneratorType::randomNumber;
    case SpbDataType::boolean:
        return kind == GeneratorType::boolean || kind == GeneratorType::valueList;
    case SpbDataType::dateTime:
        return kind == GeneratorType::timestamp;
    case SpbDataType::string:
    case SpbDataType::text:
    case SpbDataType::uuid:
        return kind != GeneratorType::randomImage;
    default:
        return false;
    }
}
