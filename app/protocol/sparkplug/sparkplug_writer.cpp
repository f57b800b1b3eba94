/*
 * Encodes a decoded payload as Sparkplug B protobuf bytes, walking the tree depth first and
 * appending to a single buffer. The entry point writes the payload's own fields and opens a nested
 * message per metric; from there one function per message kind writes its fields and descends into
 * property sets, data sets, templates and parameters. A value's type picks both the field number
 * and the encoding, and the kinds of message differ in their numbers and in how they treat a
 * missing type. Small helpers turn the value variant into bits, a number or nothing. A misfit they
 * report ends in a TypeError that passes through all the writers, so the caller gets complete
 * bytes or an exception.
 */
#include "app/protocol/sparkplug/sparkplug_writer.h"

#include "app/common/utils/double_text.h"
#include "app/protocol/sparkplug/spb_int64.h"
#include "vlm_kit/src/service/errors.h"

#include <QtEndian>
#include <cstring>
#include <iterator>

namespace {

// Protobuf wire types, the low three bits of every field key. They tell a decoder how to step over
// a field it does not know, so each must match the bytes that follow it.
enum Wire : quint64 { varint = 0, fixed64 = 1, lengthDelimited = 2, fixed32 = 5 };

// Bytes that rawVarint would need for v, at seven bits a byte: 127 takes 1, 128 takes 2, and 0
// still takes 1. close relies on the two agreeing, since it makes room by this count before it
// writes the length.
int varintSize(quint64 v) {
    int n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// Appends fields to one growing buffer. A nested message is written in
// place behind its key and a one-byte length; when the finished message
// needs a longer length, the message moves up to make room.
class FieldWriter {
public:
    // Keeps a reference, not a copy: the array must outlive the writer.
    explicit FieldWriter(QByteArray& out) : _out(out) {}

    // Base-128 varint, lowest seven bits first, with the top bit set on each byte but the last.
    // For 300 the loop stores 0xAC and leaves 2, which becomes the final 0x02.
    void rawVarint(quint64 v) {
        // 64 bits in groups of seven need at most ten bytes.
        char buffer[10];
        int n = 0;
        while (v >= 0x80) {
            buffer[n++] = char(v | 0x80);
            v >>= 7;
        }
        buffer[n++] = char(v);
        _out.append(buffer, n);
    }

    // Field number and wire type packed into one varint. Field 15 with type 2 gives 122, a single
    // byte; field 16 gives 130, which already takes two (0x82 0x01), so a key has no fixed size.
    void key(int field, Wire wire) { rawVarint((quint64(field) << 3) | wire); }

    void varintField(int field, quint64 v) {
        key(field, Wire::varint);
        rawVarint(v);
    }
    // A negative number goes out as its 64-bit two's complement, ten bytes long. Callers that need
    // the 32-bit form narrow the value first and use varintField.
    void integerField(int field, qint64 v) { varintField(field, quint64(v)); }
    // Writes false as an explicit 0 rather than leaving the field out, so a decoder can tell a
    // false value from a missing one.
    void boolField(int field, bool v) { varintField(field, v ? 1 : 0); }

    // Narrows to single precision, then copies the bit pattern with memcpy, which avoids aliasing
    // trouble. The wire is little-endian, hence the swap on big-endian hosts.
    void floatField(int field, double v) {
        key(field, Wire::fixed32);
        const float f = float(v);
        quint32 bits;
        std::memcpy(&bits, &f, 4);
        bits = qToLittleEndian(bits);
        _out.append(reinterpret_cast<const char*>(&bits), 4);
    }

    void doubleField(int field, double v) {
        key(field, Wire::fixed64);
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        bits = qToLittleEndian(bits);
        _out.append(reinterpret_cast<const char*>(&bits), 8);
    }

    void bytesField(int field, const char* data, qsizetype size) {
        key(field, Wire::lengthDelimited);
        rawVarint(quint64(size));
        _out.append(data, size);
    }
    void bytesField(int field, const QByteArray& bytes) { bytesField(field, bytes.constData(), bytes.size()); }
    void textField(int field, const QString& text) {
        // Most names and texts are ASCII: written straight into the buffer.
        const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            // The whole text is checked before the key is written, so the fallback starts on an
            // untouched buffer. It is needed because the length counts UTF-8 bytes: "é" is one
            // unit but two bytes, and only for pure ASCII do the two counts agree.
            if (units[i] >= 0x80) {
                bytesField(field, text.toUtf8());
                return;
            }
        }
        key(field, Wire::lengthDelimited);
        rawVarint(quint64(n));
        const qsizetype at = _out.size();
        _out.resize(at + n);
        char* out = _out.data() + at;
        for (qsizetype i = 0; i < n; ++i) out[i] = char(units[i]);
    }

    // Opens a nested message in `field`; `close` with the returned mark.
    qsizetype open(int field) {
        key(field, Wire::lengthDelimited);
        // Placeholder for the length, which is not known until the body is complete. The mark
        // returned is the offset of the first body byte; an offset stays valid when the buffer
        // reallocates, a pointer would not.
        _out.append('\0');
        return _out.size();
    }
    // Fills in the length of the message opened at this mark. Nested messages must be closed
    // innermost first: an inner close may shift bytes, but only behind the outer mark, and the
    // outer length then counts them.
    void close(qsizetype mark) {
        // Measured before the insertion below, so the extra length bytes are not counted as body.
        const quint64 length = quint64(_out.size() - mark);
        const int n = varintSize(length);
        // The placeholder covers lengths up to 127. A body of 200 bytes needs two length bytes, so
        // it moves up by one, and 0xC8 0x01 is written from mark - 1 on.
        if (n > 1) _out.insert(mark, n - 1, '\0');
        // Taken after the insertion, which may have reallocated the buffer.
        char* at = _out.data() + mark - 1;
        quint64 v = length;
        for (int i = 0; i < n - 1; ++i) {
            *at++ = char(v | 0x80);
            v >>= 7;
        }
        *at = char(v);
    }

    QByteArray& buffer() { return _out; }

private:
    // Shared by all the nested writers, which append to it in turn.
    QByteArray& _out;
};

// Names the held alternative for error messages. The texts stand in the order of the variant's
// alternatives, signed and unsigned integers sharing one; the assertion checks their number only,
// so reordering the variant means reordering this list and the indices in typeOfKind.
QString kindOf(const SpbValue& value) {
    static const char* const kinds[] = {"a missing value", "a boolean", "an integer", "an integer",
                                        "a floating-point number", "a text", "bytes", "a date-time",
                                        "a data set", "a template", "a property set", "a property set list",
                                        "a list"};
    static_assert(std::size(kinds) == std::variant_size_v<SpbValueVariant>, "one kind per alternative");
    return QString::fromLatin1(kinds[value.index()]);
}

// Being noreturn, it lets callers dereference an optional or pointer right after the check that
// calls it.
[[noreturn]] void typeError(const SpbValue& value, std::optional<SpbDataType> type) {
    const QString typeName = type ? SpbDataTypes::label(*type) : QStringLiteral("untyped");
    throw TypeError(QStringLiteral("Sparkplug payload can not be written: %1 does not fit the type %2")
                        .arg(kindOf(value), typeName));
}

// The integer as 64 raw bits, signed or unsigned alike. Booleans, floating-point numbers and texts
// give nothing rather than being converted, so an integer field never takes a truncated 1.5.
std::optional<quint64> bitsOf(const SpbValue& value) {
    if (const qint64* v = value.as<qint64>()) return SpbInt64::of(*v).bits();
    if (const quint64* v = value.as<quint64>()) return SpbInt64::of(*v).bits();
    return std::nullopt;
}

// Integers are accepted for floating-point fields. Beyond 2^53 the conversion to double may round.
std::optional<double> numberOf(const SpbValue& value) {
    if (const double* v = value.as<double>()) return *v;
    if (const qint64* v = value.as<qint64>()) return double(*v);
    if (const quint64* v = value.as<quint64>()) return double(*v);
    return std::nullopt;
}

// Milliseconds for a date-time, the integer itself for an integer.
std::optional<quint64> timeBitsOf(const SpbValue& value) {
    // A time before 1970 is negative and keeps its two's complement bits.
    if (const QDateTime* at = value.as<QDateTime>()) return quint64(at->toMSecsSinceEpoch());
    return bitsOf(value);
}

// Unwraps the bits or throws; value and type serve only the error text. packArray passes the whole
// array here, so its errors name the list and not the element.
quint64 need(std::optional<quint64> bits, const SpbValue& value, SpbDataType type) {
    if (!bits) typeError(value, type);
    return *bits;
}

// The type a value is written with when nothing else names one.
std::optional<SpbDataType> typeOfKind(const SpbValue& value) {
    // The cases are positions in the variant, in the order kindOf lists them. An unsigned integer
    // may share int64 because both types use the same field and the bits are not altered. Bytes,
    // property sets and lists get no type here.
    switch (value.index()) {
    case 1: return SpbDataType::boolean;
    case 2:
    case 3: return SpbDataType::int64;
    case 4: return SpbDataType::double_;
    case 5: return SpbDataType::string;
    case 7: return SpbDataType::dateTime;
    case 8: return SpbDataType::dataSet;
    case 9: return SpbDataType::template_;
    default: return std::nullopt;
    }
}

// These three are cut to 32 bits before they are written: -1 becomes 0xFFFFFFFF, five varint
// bytes, instead of the ten of a sign-extended 64-bit value.
bool isSignedSmall(SpbDataType t) { return t == SpbDataType::int8 || t == SpbDataType::int16 || t == SpbDataType::int32; }
bool isUnsignedSmall(SpbDataType t) {
    return t == SpbDataType::uInt8 || t == SpbDataType::uInt16 || t == SpbDataType::uInt32;
}

// Always appends sizeof(T) bytes, so the type the caller casts to sets the width of an array
// element.
template <typename T>
void appendLittleEndian(QByteArray& out, T value) {
    value = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

// The byte form of an array type's elements (the layout the reader unpacks).
QByteArray packArray(const std::vector<SpbValue>& elements, const SpbValue& whole, SpbDataType type) {
    QByteArray out;
    auto integer = [&](const SpbValue& e) { return need(bitsOf(e), whole, type); };
    auto number = [&](const SpbValue& e) {
        const auto n = numberOf(e);
        if (!n) typeError(whole, type);
        return *n;
    };
    switch (type) {
    case SpbDataType::int8Array:
    case SpbDataType::uInt8Array:
        // Signed and unsigned elements share a case because the cast keeps the low bits either
        // way: -1 and 255 both give 0xFF. No range is checked, so 256 would give 0. The wider
        // integer cases work alike.
        for (const auto& e : elements) appendLittleEndian(out, quint8(integer(e)));
        break;
    case SpbDataType::int16Array:
    case SpbDataType::uInt16Array:
        for (const auto& e : elements) appendLittleEndian(out, quint16(integer(e)));
        break;
    case SpbDataType::int32Array:
    case SpbDataType::uInt32Array:
        for (const auto& e : elements) appendLittleEndian(out, quint32(integer(e)));
        break;
    case SpbDataType::int64Array:
    case SpbDataType::uInt64Array:
        for (const auto& e : elements) appendLittleEndian(out, quint64(integer(e)));
        break;
    case SpbDataType::dateTimeArray:
        for (const auto& e : elements) appendLittleEndian(out, need(timeBitsOf(e), whole, type));
        break;
    case SpbDataType::floatArray:
        for (const auto& e : elements) {
            const float f = float(number(e));
            quint32 bits;
            std::memcpy(&bits, &f, 4);
            appendLittleEndian(out, bits);
        }
        break;
    case SpbDataType::doubleArray:
        for (const auto& e : elements) {
            const double d = number(e);
            quint64 bits;
            std::memcpy(&bits, &d, 8);
            appendLittleEndian(out, bits);
        }
        break;
    case SpbDataType::booleanArray: {
        // The element count comes first as four bytes, since the padding bits of the last byte
        // could not be told from false elements.
        appendLittleEndian(out, quint32(elements.size()));
        // Rounded up to whole bytes and zeroed, so only true elements need work: ten elements take
        // two bytes.
        out.append(qsizetype((elements.size() + 7) / 8), '\0');
        // Skips the count. The pointer holds through the loop because nothing is appended there.
        char* bits = out.data() + 4;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const bool* b = elements[i].as<bool>();
            if (!b) typeError(whole, type);
            // The first element sits in the highest bit: element 0 sets 0x80 of byte 0, element 9
            // sets 0x40 of byte 1.
            if (*b) bits[i / 8] = char(bits[i / 8] | (0x80 >> (i % 8)));
        }
        break;
    }
    case SpbDataType::stringArray:
        for (const auto& e : elements) {
            const QString* text = e.as<QString>();
            if (!text) typeError(whole, type);
            out.append(text->toUtf8());
            // Each text ends with a zero byte, the last one too, so an empty text still takes up
            // one byte and keeps its place.
            out.append('\0');
        }
        break;
    default: typeError(whole, type);
    }
    return out;
}

// Declared ahead because the writers recurse: a metric may hold a template made of metrics, and a
// property value may hold a set of property values.
void writeMetric(FieldWriter& w, const SpbMetric& metric);
void writePropertySet(FieldWriter& w, const SpbPropertySet& set);

void writeMetaData(FieldWriter& w, const SpbMetaData& m) {
    if (m.isMultiPart) w.boolField(1, *m.isMultiPart);
    if (m.contentType) w.textField(2, *m.contentType);
    if (m.size) w.integerField(3, *m.size);
    if (m.seq) w.integerField(4, *m.seq);
    if (m.fileName) w.textField(5, *m.fileName);
    if (m.fileType) w.textField(6, *m.fileType);
    if (m.md5) w.textField(7, *m.md5);
    if (m.description) w.textField(8, *m.description);
}

// Writes the type code first, then either the null flag or one value field. Types without a branch
// of their own, such as string, are written from a text value.
void writePropertyValue(FieldWriter& w, const SpbPropertyValue& p) {
    if (p.type) w.integerField(1, *p.type);
    // A null property keeps its type but carries no value field, whatever p.value holds.
    if (p.isNull) {
        w.varintField(2, 1);
        return;
    }
    const SpbValue& v = p.value;
    const auto type = SpbDataTypes::of(p.type);
    if (!type) {
        if (const QString* text = v.as<QString>()) w.textField(8, *text);
        return;
    }
    const SpbDataType t = *type;
    if (isSignedSmall(t) || isUnsignedSmall(t)) {
        const quint64 bits = need(bitsOf(v), v, t);
        w.varintField(3, isSignedSmall(t) ? quint32(bits) : bits);
    } else if (t == SpbDataType::int64 || t == SpbDataType::uInt64 || t == SpbDataType::dateTime) {
        w.varintField(4, need(t == SpbDataType::dateTime ? timeBitsOf(v) : bitsOf(v), v, t));
    } else if (t == SpbDataType::float_ || t == SpbDataType::double_) {
        const auto n = numberOf(v);
        if (!n) typeError(v, t);
        if (t == SpbDataType::float_) {
            w.floatField(5, *n);
        } else {
            w.doubleField(6, *n);
        }
    } else if (t == SpbDataType::boolean) {
        const bool* b = v.as<bool>();
        if (!b) typeError(v, t);
        w.boolField(7, *b);
    } else if (t == SpbDataType::propertySet) {
        const SpbPropertySet* set = v.as<SpbPropertySet>();
        if (!set) typeError(v, t);
        const qsizetype mark = w.open(9);
        writePropertySet(w, *set);
        w.close(mark);
    } else if (t == SpbDataType::propertySetList) {
        const auto* list = v.as<std::vector<SpbPropertySet>>();
        if (!list) typeError(v, t);
        const qsizetype mark = w.open(10);
        // The list is a message of its own, with one nested message per set, so two levels are
        // open at once and the inner one closes first.
        for (const SpbPropertySet& set : *list) {
            const qsizetype inner = w.open(1);
            writePropertySet(w, set);
            w.close(inner);
        }
        w.close(mark);
    } else if (const QString* text = v.as<QString>()) {
        w.textField(8, *text);
    }
}

// Keys and values are two parallel repeated fields, matched by position. Both loops run over the
// same entries in the same order, and each value opens a message even when it is null or writes
// nothing, so the nth value stays with the nth key.
void writePropertySet(FieldWriter& w, const SpbPropertySet& set) {
    for (const auto& [key, value] : set.entries) w.textField(1, key);
    for (const auto& [key, value] : set.entries) {
        const qsizetype mark = w.open(2);
        writePropertyValue(w, value);
        w.close(mark);
    }
}

// The text a data set element gets in a column without a numeric, boolean
// or date-time type.
QString elementText(const SpbValue& v, std::optional<SpbDataType> type) {
    if (const QString* text = v.as<QString>()) return *text;
    if (const qint64* i = v.as<qint64>()) return QString::number(*i);
    if (const quint64* u = v.as<quint64>()) return QString::number(*u);
    if (const bool* b = v.as<bool>()) return *b ? QStringLiteral("true") : QStringLiteral("false");
    if (const double* d = v.as<double>()) return QString::fromStdString(DoubleText::toText(*d));
    // Converted to UTC first, so the text does not depend on the time zone the value was held in.
    if (const QDateTime* at = v.as<QDateTime>()) return at->toUTC().toString(Qt::ISODateWithMs);
    typeError(v, type);
}

void writeDataSetValue(FieldWriter& w, const SpbValue& v, std::optional<SpbDataType> type) {
    // The caller has already opened the element's message. Left empty, it still holds its place in
    // the row, and later elements stay under their columns.
    if (v.isNone()) return;
    const SpbDataType t = type.value_or(SpbDataType::unknown);
    if (isSignedSmall(t) || isUnsignedSmall(t)) {
        const quint64 bits = need(bitsOf(v), v, t);
        w.varintField(1, isSignedSmall(t) ? quint32(bits) : bits);
    } else if (t == SpbDataType::int64 || t == SpbDataType::uInt64 || t == SpbDataType::dateTime) {
        w.varintField(2, need(t == SpbDataType::dateTime ? timeBitsOf(v) : bitsOf(v), v, t));
    } else if (t == SpbDataType::float_ || t == SpbDataType::double_) {
        const auto n = numberOf(v);
        if (!n) typeError(v, t);
        if (t == SpbDataType::float_) {
            w.floatField(3, *n);
        } else {
            w.doubleField(4, *n);
        }
    } else if (t == SpbDataType::boolean) {
        const bool* b = v.as<bool>();
        if (!b) typeError(v, t);
        w.boolField(5, *b);
    } else {
        // Passes the optional type, not t, so that an error for a column without a known type says
        // "untyped".
        w.textField(6, elementText(v, type));
    }
}

void writeDataSet(FieldWriter& w, const SpbDataSet& set) {
    // The column count is taken from the names; the types and rows are written as they are,
    // without being checked against it.
    w.varintField(1, quint64(set.columns.size()));
    for (const QString& column : set.columns) w.textField(2, column);
    for (qint64 type : set.types) w.integerField(3, type);
    for (const auto& row : set.rows) {
        const qsizetype rowMark = w.open(4);
        for (std::size_t i = 0; i < row.size(); ++i) {
            // A row may be longer than the list of types. With two types and three elements, the
            // third has no type and is written as text.
            const auto type = i < set.types.size() ? SpbDataTypes::of(set.types[i]) : std::nullopt;
            const qsizetype mark = w.open(1);
            writeDataSetValue(w, row[i], type);
            w.close(mark);
        }
        w.close(rowMark);
    }
}

// A parameter's value goes into the field of its declared type: Int8 to
// Int32, UInt8 and UInt16 into int_value; UInt32, Int64, UInt64 and DateTime
// into long_value; Float into float_value, Double into double_value.
// Without a type, or with a type that names no scalar, the value's kind
// decides, as before types were honoured (an integer into long_value, a
// floating-point number into double_value).
void writeParameterByKind(FieldWriter& w, const SpbValue& v) {
    // Each test matches one kind of value, and a kind not listed here leaves the parameter without
    // a value field.
    if (const bool* b = v.as<bool>()) {
        w.boolField(7, *b);
    } else if (auto bits = bitsOf(v)) {
        w.varintField(4, *bits);
    } else if (const double* d = v.as<double>()) {
        w.doubleField(6, *d);
    } else if (const QString* text = v.as<QString>()) {
        w.textField(8, *text);
    } else if (const QDateTime* at = v.as<QDateTime>()) {
        // The reader makes date-times of DateTime parameters: write them back.
        w.varintField(4, quint64(at->toMSecsSinceEpoch()));
    }
}

void writeParameter(FieldWriter& w, const SpbParameter& p) {
    if (p.name) w.textField(1, *p.name);
    if (p.type) w.integerField(2, *p.type);
    const SpbValue& v = p.value;
    // Name and type are already written, so a parameter without a value still declares both.
    if (v.isNone()) return;
    const std::optional<SpbDataType> type = SpbDataTypes::of(p.type);
    // A missing or unrecognised type ends in the default branch, so the cases above it can
    // dereference type.
    switch (type.value_or(SpbDataType::unknown)) {
    case SpbDataType::int8:
    case SpbDataType::int16:
    case SpbDataType::int32: w.varintField(3, quint32(need(bitsOf(v), v, *type))); return;
    case SpbDataType::uInt8:
    case SpbDataType::uInt16: w.varintField(3, need(bitsOf(v), v, *type)); return;
    // UInt32 takes the 64-bit field here, while metrics, properties and data sets put it in their
    // 32-bit one.
    case SpbDataType::uInt32:
    case SpbDataType::int64:
    case SpbDataType::uInt64: w.varintField(4, need(bitsOf(v), v, *type)); return;
    case SpbDataType::dateTime: w.varintField(4, need(timeBitsOf(v), v, *type)); return;
    case SpbDataType::float_:
    case SpbDataType::double_: {
        const auto n = numberOf(v);
        if (!n) typeError(v, type);
        if (*type == SpbDataType::float_) {
            w.floatField(5, *n);
        } else {
            w.doubleField(6, *n);
        }
        return;
    }
    case SpbDataType::boolean: {
        const bool* b = v.as<bool>();
        if (!b) typeError(v, type);
        w.boolField(7, *b);
        return;
    }
    case SpbDataType::string:
    case SpbDataType::text: {
        const QString* text = v.as<QString>();
        if (!text) typeError(v, type);
        w.textField(8, *text);
        return;
    }
    // Reached by types with no case above, such as uuid or dataSet, as well as by no type at all.
    default: writeParameterByKind(w, v);
    }
}

void writeTemplate(FieldWriter& w, const SpbTemplate& t) {
    if (t.version) w.textField(1, *t.version);
    // A metric here can itself hold a template, so the recursion goes as deep as the value is
    // nested.
    for (const SpbMetric& metric : t.metrics) {
        const qsizetype mark = w.open(2);
        writeMetric(w, metric);
        w.close(mark);
    }
    for (const SpbParameter& parameter : t.parameters) {
        const qsizetype mark = w.open(3);
        writeParameter(w, parameter);
        w.close(mark);
    }
    if (t.templateRef) w.textField(4, *t.templateRef);
    if (t.isDefinition) w.boolField(5, *t.isDefinition);
}

void writeMetricValue(FieldWriter& w, const SpbMetric& metric) {
    const SpbValue& v = metric.value;
    // For a null metric, writeMetric has already set the null flag; a value field beside it would
    // contradict it.
    if (metric.isNull || v.isNone()) return;
    // The metric's own type comes first, then the one remembered in valueType, then one guessed
    // from the value. The last two only choose the field: writeMetric emits a datatype code only
    // if the metric has one, so a metric that came without a code goes out without one.
    std::optional<SpbDataType> type = metric.type();
    if (!type) type = metric.valueType;
    if (!type) type = typeOfKind(v);
    const SpbDataType t = type.value_or(SpbDataType::unknown);
    switch (t) {
    case SpbDataType::int8:
    case SpbDataType::int16:
    case SpbDataType::int32: w.varintField(10, quint32(need(bitsOf(v), v, t))); return;
    case SpbDataType::uInt8:
    case SpbDataType::uInt16:
    case SpbDataType::uInt32: w.varintField(10, need(bitsOf(v), v, t)); return;
    case SpbDataType::int64:
    case SpbDataType::uInt64: w.varintField(11, need(bitsOf(v), v, t)); return;
    case SpbDataType::dateTime: w.varintField(11, need(timeBitsOf(v), v, t)); return;
    case SpbDataType::float_:
    case SpbDataType::double_: {
        const auto n = numberOf(v);
        if (!n) typeError(v, t);
        if (t == SpbDataType::float_) {
            w.floatField(12, *n);
        } else {
            w.doubleField(13, *n);
        }
        return;
    }
    case SpbDataType::boolean: {
        const bool* b = v.as<bool>();
        if (!b) typeError(v, t);
        w.boolField(14, *b);
        return;
    }
    case SpbDataType::string:
    case SpbDataType::text:
    case SpbDataType::uuid: {
        const QString* text = v.as<QString>();
        if (!text) typeError(v, t);
        w.textField(15, *text);
        return;
    }
    case SpbDataType::dataSet: {
        const SpbDataSet* set = v.as<SpbDataSet>();
        if (!set) typeError(v, t);
        const qsizetype mark = w.open(17);
        writeDataSet(w, *set);
        w.close(mark);
        return;
    }
    case SpbDataType::template_: {
        const SpbTemplate* tpl = v.as<SpbTemplate>();
        if (!tpl) typeError(v, t);
        const qsizetype mark = w.open(18);
        writeTemplate(w, *tpl);
        w.close(mark);
        return;
    }
    // Array, byte and unknown types go on below, where the form of the value decides as well.
    default: break;
    }
    // Raw bytes are written as they stand under any type that gets this far. For an array type
    // that means they must already be in packed form.
    if (const QByteArray* bytes = v.as<QByteArray>()) {
        w.bytesField(16, *bytes);
        return;
    }
    const auto* list = v.as<std::vector<SpbValue>>();
    if (type && SpbDataTypes::isArray(t)) {
        // Decoded elements are packed again into the array's byte form.
        if (!list) typeError(v, t);
        w.bytesField(16, packArray(*list, v, t));
        return;
    }
    // Anything that is neither raw bytes nor a list is an error for these two types.
    if (t == SpbDataType::bytes || t == SpbDataType::file) {
        if (!list) typeError(v, t);
    }
    if (list) {
        QByteArray bytes;
        bytes.reserve(qsizetype(list->size()));
        // One byte per element, keeping the low eight bits: 255 and -1 both give 0xFF. An element
        // that is not an integer throws.
        for (const SpbValue& e : *list) bytes.append(char(need(bitsOf(e), v, t)));
        w.bytesField(16, bytes);
    }
}

// Optional fields are written only when present, in ascending field order, with the value last.
void writeMetric(FieldWriter& w, const SpbMetric& m) {
    if (m.name) w.textField(1, *m.name);
    if (m.alias) w.integerField(2, *m.alias);
    if (m.timestamp) w.integerField(3, *m.timestamp);
    if (m.datatype) w.integerField(4, *m.datatype);
    // The three flags are written only when true; a decoder takes an absent one as false.
    if (m.isHistorical) w.varintField(5, 1);
    if (m.isTransient) w.varintField(6, 1);
    if (m.isNull) w.varintField(7, 1);
    if (m.metadata) {
        const qsizetype mark = w.open(8);
        writeMetaData(w, *m.metadata);
        w.close(mark);
    }
    if (m.properties) {
        const qsizetype mark = w.open(9);
        writePropertySet(w, *m.properties);
        w.close(mark);
    }
    writeMetricValue(w, m);
}

}  // namespace

// Fields go out in ascending order, so seq, uuid and body follow the metrics.
QByteArray SparkplugWriter::write(const SpbPayload& payload) {
    QByteArray out;
    // Only a starting size, to spare reallocations while metrics are added; the buffer grows past
    // it when needed.
    out.reserve(64 + qsizetype(payload.metrics.size()) * 48);
    FieldWriter w(out);
    if (payload.timestamp) w.integerField(1, *payload.timestamp);
    for (const SpbMetric& metric : payload.metrics) {
        const qsizetype mark = w.open(2);
        writeMetric(w, metric);
        w.close(mark);
    }
    if (payload.seq) w.integerField(3, *payload.seq);
    if (payload.uuid) w.textField(4, *payload.uuid);
    if (payload.body) w.bytesField(5, *payload.body);
    return out;
}
