/*
 * Turns a data type into its display text by using the type's numeric code as the index into a
 * fixed table.
 */
#include "app/model/protocol/spb_data_type.h"

#include <array>

namespace SpbDataTypes {

QString label(SpbDataType type) {
    // The order must follow the enum: code 22, int8Array, picks "Int8Array". An entry left out
    // would still compile and leave a null pointer at the end.
    static constexpr std::array<const char*, count> labels = {
        "Unknown",     "Int8",        "Int16",       "Int32",        "Int64",        "UInt8",
        "UInt16",      "UInt32",      "UInt64",      "Float",        "Double",       "Boolean",
        "String",      "DateTime",    "Text",        "Uuid",         "DataSet",      "Bytes",
        "File",        "Template",    "PropertySet", "PropertySetList", "Int8Array", "Int16Array",
        "Int32Array",  "Int64Array",  "UInt8Array",  "UInt16Array",  "UInt32Array",  "UInt64Array",
        "FloatArray",  "DoubleArray", "BooleanArray", "StringArray", "DateTimeArray",
    };
    return QString::fromLatin1(labels[std::size_t(type)]);
}

}  // namespace SpbDataTypes
