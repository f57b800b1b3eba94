#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The 35 Sparkplug B data types; each value's number is its code. The array
// types are exactly the codes above 21. (Float, Double and Template carry a
// trailing underscore only because their plain names are C++ keywords.)
enum class SpbDataType {
    unknown,
    int8,
    int16,
    int32,
    int64,
    uInt8,
    uInt16,
    uInt32,
    uInt64,
    float_,
    double_,
    boolean,
    string,
    dateTime,
    text,
    uuid,
    dataSet,
    bytes,
    file,
    template_,
    propertySet,
    propertySetList,
    int8Array,
    int16Array,
    int32Array,
    int64Array,
    uInt8Array,
    uInt16Array,
    uInt32Array,
    uInt64Array,
    floatArray,
    doubleArray,
    booleanArray,
    stringArray,
    dateTimeArray,
};

namespace SpbDataTypes {

inline constexpr int count = 35;

// The type with this code, or none for no code or a code no type has.
constexpr std::optional<SpbDataType> of(std::optional<qint64> code) {
    if (!code || *code < 0 || *code >= count) return std::nullopt;
    return SpbDataType(*code);
}

constexpr qint64 code(SpbDataType type) { return qint64(type); }

constexpr bool isArray(SpbDataType type) { return int(type) > int(SpbDataType::propertySetList); }

// The name the screens show: "Int8", "UInt8", "DateTime", "Uuid", ...
QString label(SpbDataType type);

}  // namespace SpbDataTypes
