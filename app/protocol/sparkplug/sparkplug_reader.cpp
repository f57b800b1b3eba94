/*
 * Decodes Sparkplug payload bytes by recursive descent: a function per kind of message loops over
 * field keys and hands nested messages to a reader confined to their range. Readers are small
 * values that can be copied to walk the same bytes twice, while they all draw on one budget made
 * for the call. Top-level metrics are counted and paid for before their list is allocated.
 * Skimming takes the same walk but builds few metrics, so a change to how a metric is read or
 * charged belongs in both paths. Integers stay raw bits until converted by type, and retype
 * repeats that conversion for a type learned later.
 */
#include "app/protocol/sparkplug/sparkplug_reader.h"

#include "app/protocol/sparkplug/sparkplug_format_exception.h"
#include "app/protocol/sparkplug/spb_int64.h"

#include <QVarLengthArray>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// The payload is depth 0 and each nested message adds one, which bounds the recursion and so the
// stack. A template inside a metric adds two levels per round, so a chain of 100 templates (depths
// 2, 4 to 200) is the deepest that fits.
constexpr int kMaxDepth = 200;

// What the decoded form of a payload may cost: the records the reader builds
// (metrics, values, rows, parameters) and the texts they hold, counted as the
// memory they take. One budget for the whole payload, shared by every nested
// reader.
struct DecodeBudget {
    // Copies the limits, so one budget object serves one decoding and starts full.
    explicit DecodeBudget(const SparkplugReader::Budget& limits)
        : left(limits.decodedBytes), bytes(limits.decodedBytes), metrics(limits.metrics) {}
    // Bytes still to spend. It only goes down: records dropped later are not paid back.
    qint64 left;
    // The limit as given, kept beside the falling balance for the error message and for choosing
    // which exception charge throws.
    const qint64 bytes;
    const std::size_t metrics;
    // The payload's metrics, once counted, and those read inside templates.
    std::size_t counted = 0;
    // A running total over the whole payload, so metrics spread over many templates add up.
    std::size_t nested = 0;
};

// What one text costs once decoded: its UTF-16 characters and the block
// around them.
constexpr qint64 textCost(qsizetype utf8Length) { return 32 + 2 * qint64(utf8Length); }
// 100,000,000 days of 86,400,000 ms each, on either side of 1970.
constexpr qint64 kMaxDateTimeMs = 8'640'000'000'000'000;

// Joins field number and wire type as they stand in the message, so one switch tests both: key(2,
// lengthDelimited) is 2 * 8 + 2 = 18. A known field number with another wire type matches no case
// and is skipped. It is constexpr because the results serve as case labels.
constexpr quint64 key(quint64 field, quint64 wire) { return (field << 3) | wire; }

// The low three bits of a key. The values 3, 4, 6 and 7 are absent, and skip refuses them.
enum Wire : quint64 { varint = 0, fixed64 = 1, lengthDelimited = 2, fixed32 = 5 };

// Bytes [pos, pos + length) of `input`, sharing its storage. Such a slice is
// not followed by a terminating zero: read it by its size.
QByteArray sliceOf(const QByteArray& input, qsizetype pos, qsizetype length) {
    // An empty slice holds no reference, so it does not keep the input's storage alive.
    if (length == 0) return QByteArray();
    // The cast is there to reach the storage header without detaching, which would copy the whole
    // input. The bytes themselves are not written.
    QByteArray::DataPointer& whole = const_cast<QByteArray&>(input).data_ptr();
    // Without a header there is no reference count to raise, as with an array made by fromRawData.
    // The slice then only points at the memory, which has to outlive it.
    if (whole.d_ptr() == nullptr) return QByteArray::fromRawData(input.constData() + pos, length);
    // The DataPointer built next adopts one reference without adding it. Without this ref the
    // slice's destructor would release storage that the input still uses.
    whole.d_ptr()->ref();
    return QByteArray(QByteArray::DataPointer(whole.d_ptr(), whole.data() + pos, length));
}

// Walks one message of the input: the payload, or a nested message inside
// the range of its length-delimited field.
class FieldReader {
public:
    // Positions are offsets into the whole input, also for nested messages, so errors report
    // offsets in the payload. Copying a reader copies its position but shares the input and the
    // budget.
    FieldReader(const QByteArray& input, qsizetype pos, qsizetype end, int depth, DecodeBudget& budget)
        : _input(input), _data(reinterpret_cast<const quint8*>(input.constData())), _pos(pos), _end(end),
          _depth(depth), _budget(budget) {}

    // Takes `bytes` from the payload's budget before they are allocated;
    // refuses the payload once the budget is spent.
    void charge(qint64 bytes) {
        // The amount is taken before the test, so a balance of exactly zero still passes and the
        // first byte beyond it throws.
        _budget.left -= bytes;
        if (_budget.left < 0) {
            const QString message = QStringLiteral("Sparkplug payload decodes to more than %1 MiB")
                                        .arg(double(_budget.bytes) / (1024 * 1024));
            // Past the whole reader's budget the bytes are called damaged,
            // past a smaller one the payload is only too large for it.
            if (_budget.bytes < SparkplugReader::kMaxDecodedBytes) throw SparkplugTooLargeException(message, _budget.counted);
            fail(message, _pos);
        }
    }

    // Counts the payload's metrics before any is built, and refuses more
    // than the budget allows.
    std::size_t countMetrics(quint64 wanted);
    // A metric inside a template counts against the same budget.
    void countNestedMetric() {
        // Nested metrics get what the top-level ones left over: with a limit of 10 and 7 counted,
        // three pass and the fourth throws. The min keeps the unsigned subtraction from wrapping.
        if (++_budget.nested <= _budget.metrics - std::min(_budget.metrics, _budget.counted)) return;
        throw SparkplugTooLargeException(
            QStringLiteral("Sparkplug payload holds more than %1 metrics").arg(_budget.metrics), _budget.counted);
    }

    // The end is exclusive. Loops test this before each key, so an empty message gives a record
    // with its defaults.
    bool atEnd() const { return _pos >= _end; }

    // Reads seven bits per byte, lowest group first, until a byte without its top bit: AC 02 gives
    // 0x2C + (2 << 7) = 300.
    quint64 varint() {
        // Values below 128 take a single byte, as do the keys of fields 1 to 15, so this shortcut
        // spares them the loop.
        if (_pos < _end && _data[_pos] < 0x80) return _data[_pos++];
        quint64 value = 0;
        for (int i = 0; i < 10; ++i) {
            if (_pos >= _end) fail("Sparkplug payload ends inside a field", _pos);
            const quint8 b = _data[_pos++];
            // Nine bytes give 63 bits, so only the lowest bit of the tenth still fits, as bit 63.
            // Its other value bits are dropped.
            value |= i < 9 ? quint64(b & 0x7f) << (7 * i) : quint64(b & 1) << 63;
            if (b < 0x80) return value;
        }
        // Reached when the tenth byte still announces another one.
        fail("Sparkplug payload has a varint longer than 10 bytes", _pos);
    }

    qint64 integer() { return SpbInt64::ofBits(varint()).toInt(); }
    bool flag() { return varint() != 0; }

    float float32() {
        need(4);
        quint32 bits;
        // The position may be unaligned for a quint32, so the bytes are copied instead of read
        // through a cast pointer. They are put in host order while still an integer and only then
        // become a float.
        std::memcpy(&bits, _data + _pos, 4);
        _pos += 4;
        bits = qFromLittleEndian(bits);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

    double float64() {
        need(8);
        quint64 bits;
        std::memcpy(&bits, _data + _pos, 8);
        _pos += 8;
        bits = qFromLittleEndian(bits);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }

    // A length-delimited range: its start; the position moves past it.
    qsizetype range(qsizetype& length) {
        const qint64 n = integer();
        // Compares with the bytes left instead of adding n to the position, which could overflow
        // for a huge length. The limit is this message's end, so a nested field can not reach into
        // its parent.
        if (n < 0 || n > _end - _pos) fail("Sparkplug payload has a field longer than the payload", _pos);
        const qsizetype start = _pos;
        length = qsizetype(n);
        _pos += length;
        return start;
    }

    QString text() {
        qsizetype length;
        const qsizetype start = range(length);
        // Charged before the string is allocated: 5 bytes cost 32 + 2 * 5 = 42. UTF-8 never
        // decodes to more UTF-16 units than it has bytes, so the charge covers the characters.
        charge(textCost(length));
        return QString::fromUtf8(reinterpret_cast<const char*>(_data + start), length);
    }

    // A text field's UTF-8 bytes, charged as the text they would make.
    QByteArrayView rawText() {
        qsizetype length;
        const qsizetype start = range(length);
        // The same charge as text(), though no string is built, so that skimming spends what
        // reading would. The view points into the input and is valid only as long as it.
        charge(textCost(length));
        return view(start, length);
    }

    QByteArrayView view(qsizetype start, qsizetype length) const {
        return QByteArrayView(reinterpret_cast<const char*>(_data + start), length);
    }

    QByteArray bytes() {
        qsizetype length;
        const qsizetype start = range(length);
        // Not charged, because the slice shares the input's storage instead of taking memory of
        // its own.
        return sliceOf(_input, start, length);
    }

    // A reader over the nested message that the next length-delimited field
    // holds.
    FieldReader nested() {
        // Checked before the child exists, so a reader at depth 200 can still read plain fields
        // but can not open another message.
        if (_depth >= kMaxDepth) fail("Sparkplug payload is nested too deep", _pos);
        qsizetype length;
        const qsizetype start = range(length);
        // This reader already stands behind the nested message, so parent and child are
        // independent: the child may be copied, or left half read, without disturbing the parent's
        // walk.
        return FieldReader(_input, start, start + length, _depth + 1, _budget);
    }

    // Skips a field this reader has no use for, by the wire type of its key.
    void skip(quint64 fieldKey) {
        // Must directly follow the reading of the key, while the position is at the field's
        // content. Nothing is charged, since nothing is built.
        switch (fieldKey & 7) {
        case Wire::varint:
            varint();
            return;
        case Wire::fixed64:
            need(8);
            _pos += 8;
            return;
        case Wire::fixed32:
            need(4);
            _pos += 4;
            return;
        case Wire::lengthDelimited: {
            qsizetype length;
            // Steps over the whole content, nested messages included, without looking inside.
            range(length);
            return;
        }
        default:
            // Without a known wire type the field's length is unknown, so there is no place to
            // resume.
            fail(QStringLiteral("Sparkplug payload has an unknown wire type %1").arg(fieldKey & 7), _pos);
        }
    }

private:
    void need(qsizetype n) const {
        // Tests the difference, so the position is not moved past the end even for an instant.
        if (_end - _pos < n) fail("Sparkplug payload ends inside a field", _pos);
    }

    [[noreturn]] void fail(const QString& message, qsizetype at) const {
        throw SparkplugFormatException(message, _input, at);
    }
    [[noreturn]] void fail(const char* message, qsizetype at) const { fail(QString::fromLatin1(message), at); }

    // Held by reference, so the caller's array must outlive the reader.
    const QByteArray& _input;
    // Start of the whole input, not of this message. Positions index it directly.
    const quint8* _data;
    qsizetype _pos;
    qsizetype _end;
    int _depth;
    // The one piece of state that parents, children and copies change together.
    DecodeBudget& _budget;
};

// Declared ahead because metrics and templates contain each other.
SpbMetric readMetric(FieldReader r);

// As in the other messages, a single field that occurs twice keeps its last value.
SpbMetaData readMetaData(FieldReader r) {
    SpbMetaData m;
    while (!r.atEnd()) {
        const quint64 k = r.varint();
        switch (k) {
        case key(1, Wire::varint): m.isMultiPart = r.flag(); break;
        case key(2, Wire::lengthDelimited): m.contentType = r.text(); break;
        case key(3, Wire::varint): m.size = r.integer(); break;
        case key(4, Wire::varint): m.seq = r.integer(); break;
        case key(5, Wire::lengthDelimited): m.fileName = r.text(); break;
        case key(6, Wire::lengthDelimited): m.fileType = r.text(); break;
        case key(7, Wire::lengthDelimited): m.md5 = r.text(); break;
        case key(8, Wire::lengthDelimited): m.description = r.text(); break;
        default: r.skip(k);
        }
    }
    return m;
}

// Declared ahead because a property value can hold a property set, or a list of them.
SpbPropertySet readPropertySet(FieldReader r);

std::vector<SpbPropertySet> readPropertySetList(FieldReader r) {
    std::vector<SpbPropertySet> sets;
    while (!r.atEnd()) {
        const quint64 k = r.varint();
        if (k == key(1, Wire::lengthDelimited)) {
            // Paid before the nested read, so a run of empty sets, two bytes each in the input,
            // still uses up the budget.
            r.charge(sizeof(SpbPropertySet));
            sets.push_back(readPropertySet(r.nested()));
        } else {
            r.skip(k);
        }
    }
    return sets;
}

// Collects raw integers first and converts them after the loop, since the type may come behind the
// value. An int field wins over a long one, and both win over the other value fields, whatever
// their order.
SpbPropertyValue readPropertyValue(FieldReader r) {
    SpbPropertyValue p;
    std::optional<quint64> intValue;
    std::optional<quint64> longValue;
    while (!r.atEnd()) {
        const quint64 k = r.varint();
        switch (k) {
        case key(1, Wire::varint): p.type = r.integer(); break;
        case key(2, Wire::varint): p.isNull = r.flag(); break;
        case key(3, Wire::varint): intValue = r.varint(); break;
        case key(4, Wire::varint): longValue = r.varint(); break;
        case key(5, Wire::fixed32): p.value = double(r.float32()); break;
        case key(6, Wire::fixed64): p.value = r.float64(); break;
        case key(7, Wire::varint): p.value = r.flag(); break;
        case key(8, Wire::lengthDelimited): p.value = r.text(); break;
        case key(9, Wire::lengthDelimited): p.value = readPropertySet(r.nested()); break;
        case key(10, Wire::lengthDelimited): p.value = readPropertySetList(r.nested()); break;
        default: r.skip(k);
        }
    }
    // Looked up only now, when the last type field has been seen.
    const auto type = SpbDataTypes::of(p.type);
    if (intValue) {
        p.value = SparkplugReader::intConversion(*intValue, type);
    } else if (longValue) {
        p.value = SparkplugReader::longConversion(*longValue, type);
    }
    return p;
}

SpbPropertySet readPropertySet(FieldReader r) {
    // Keys and values pair up by position once both lists are known; a few
    // of each fit on the stack.
    QVarLengthArray<QString, 8> keys;
    // Values can be large records, so fewer of them than of the keys are held on the stack. Longer
    // lists move to the heap.
    QVarLengthArray<SpbPropertyValue, 4> values;
    while (!r.atEnd()) {
        const quint64 k = r.varint();
        switch (k) {
        case key(1, Wire::lengthDelimited): keys.push_back(r.text()); break;
        case key(2, Wire::lengthDelimited):
            r.charge(sizeof(SpbPropertyValue));
            values.push_back(readPropertyValue(r.nested()));
            break;
        default: r.skip(k);
        }
    }
    SpbPropertySet set;
    // A surplus on either side is dropped: three keys and two values give two entries.
    const qsizetype n = std::min(keys.size(), values.size());
    for (qsizetype i = 0; i < n; ++i) set.entries.insert(keys[i], std::move(values[i]));
    return set;
}

// The caller knows the column's type beforehand, so integers are converted at once and the last
// value field wins. Without a value field the result stays a default SpbValue.
SpbValue readDataSetValue(FieldReader r, std::optional<SpbDataType> type) {
    SpbValue value;
    while (!r.atEnd()) {
        const quint64 k = r.varint();
        switch (k) {
        case key(1, Wire::varint): value = SparkplugReader::intConversion(r.varint(), type); break;
        case key(2, Wire::varint): value = SparkplugReader::longConversion(r.varint(), type); break;
        case key(3, Wire::fixed32): value = double(r.float32()); break;
        case key(4, Wire::fixed64): value = r.float64(); break;
        case key(5, Wire::varint): value = r.flag(); break;
        case key(6, Wire::lengthDelimited): value = r.text(); break;
        default: r.skip(k);
        }
    }
    return value;
}

std::vector<SpbValue> readRow(FieldReader r, const std::vector<qint64>& types) {
    std::vector<SpbValue> row;
    while (!r.atEnd()) {
        const quint64 k = r.varint();
        if (k == key(1, Wire::lengthDelimited)) {
            // The values read so far give the column index. An empty value message also takes a
            // place, which keeps the later ones in their columns.
            const std::size_t i = row.size();
            // A row longer than the list of types has its surplus values converted as untyped.
            const auto type = i < types.size() ? SpbDataTypes::of(types[i]) : std::nullopt;
            r.charge(sizeof(SpbValue));
            row.push_back(readDataSetValue(r.nested(), type));
        } else {
            r.skip(k);
        }
    }
    return row;
}

SpbDataSet readDataSet(FieldReader r) {
    SpbDataSet set;
    while (!r.atEnd()) {
        const quint64 k = r.varint();
        switch (k) {
        case key(2, Wire::lengthDelimited): set.columns.push_back(r.text()); break;
        // A repeated number may come as one varint per field or packed into one field. Both forms
        // append to the same list and pay the same per element.
        case key(3, Wire::varint):
            r.charge(sizeof(qint64));
            set.types.push_back(r.integer());
            break;
        case key(3, Wire::lengthDelimited): {
            // The packed field is read like a nested message without keys: varints back to back
            // until its range ends. It therefore counts as one level of depth.
            FieldReader packed = r.nested();
            while (!packed.atEnd()) {
                packed.charge(sizeof(qint64));
                set.types.push_back(packed.integer());
            }
            break;
        }
        case key(4, Wire::lengthDelimited):
            r.charge(sizeof(std::vector<SpbValue>));
            // Rows are converted with the types read up to here, so the types have to precede
            // them. The row's values pay for themselves in readRow.
            set.rows.push_back(readRow(r.nested(), set.types));
            break;
        default: r.skip(k);
        }
    }
    return set;
}

SpbParameter readParameter(FieldReader r) {
    SpbParameter p;
    while (!r.atEnd()) {
        const quint64 k = r.varint();
        switch (k) {
        case key(1, Wire::lengthDelimited): p.name = r.text(); break;
        case key(2, Wire::varint): p.type = r.integer(); break;
        // Uses the type read so far. A writer that emits fields by number puts the type (2) ahead
        // of the values (3 and 4).
        case key(3, Wire::varint): p.value = SparkplugReader::intConversion(r.varint(), SpbDataTypes::of(p.type)); break;
        case key(4, Wire::varint): p.value = SparkplugReader::longConversion(r.varint(), SpbDataTypes::of(p.type)); break;
        case key(5, Wire::fixed32): p.value = double(r.float32()); break;
        case key(6, Wire::fixed64): p.value = r.float64(); break;
        case key(7, Wire::varint): p.value = r.flag(); break;
        case key(8, Wire::lengthDelimited): p.value = r.text(); break;
        default: r.skip(k);
        }
    }
    return p;
}

SpbTemplate readTemplate(FieldReader r) {
    SpbTemplate t;
    while (!r.atEnd()) {
        const quint64 k = r.varint();
        switch (k) {
        case key(1, Wire::lengthDelimited): t.version = r.text(); break;
        case key(2, Wire::lengthDelimited):
            // Counted before it is charged or read, so too many metrics are reported as such,
            // before the record is built.
            r.countNestedMetric();
            r.charge(sizeof(SpbMetric));
            t.metrics.push_back(readMetric(r.nested()));
            break;
        case key(3, Wire::lengthDelimited):
            r.charge(sizeof(SpbParameter));
            t.parameters.push_back(readParameter(r.nested()));
            break;
        case key(4, Wire::lengthDelimited): t.templateRef = r.text(); break;
        case key(5, Wire::varint): t.isDefinition = r.flag(); break;
        default: r.skip(k);
        }
    }
    return t;
}

// Runs for top-level and template metrics alike. It does not charge the SpbMetric record itself:
// readPayload and skimPayload pay for all top-level ones at once, readTemplate for each of its
// own.
SpbMetric readMetric(FieldReader r) {
    SpbMetric m;
    std::optional<quint64> intValue;
    std::optional<quint64> longValue;
    bool valueIsBytes = false;  // the last of the value fields 12 to 18 was bytes
    while (!r.atEnd()) {
        const quint64 k = r.varint();
        switch (k) {
        case key(1, Wire::lengthDelimited): m.name = r.text(); break;
        case key(2, Wire::varint): m.alias = r.integer(); break;
        case key(3, Wire::varint): m.timestamp = r.integer(); break;
        case key(4, Wire::varint): m.datatype = r.integer(); break;
        case key(5, Wire::varint): m.isHistorical = r.flag(); break;
        case key(6, Wire::varint): m.isTransient = r.flag(); break;
        case key(7, Wire::varint): m.isNull = r.flag(); break;
        case key(8, Wire::lengthDelimited): m.metadata = readMetaData(r.nested()); break;
        case key(9, Wire::lengthDelimited): m.properties = readPropertySet(r.nested()); break;
        // Kept as raw bits, because the datatype may still follow or change.
        case key(10, Wire::varint): intValue = r.varint(); break;
        case key(11, Wire::varint): longValue = r.varint(); break;
        case key(12, Wire::fixed32):
            m.value = double(r.float32());
            valueIsBytes = false;
            break;
        case key(13, Wire::fixed64):
            m.value = r.float64();
            valueIsBytes = false;
            break;
        case key(14, Wire::varint):
            m.value = r.flag();
            valueIsBytes = false;
            break;
        case key(15, Wire::lengthDelimited):
            m.value = r.text();
            valueIsBytes = false;
            break;
        case key(16, Wire::lengthDelimited):
            m.value = r.bytes();
            valueIsBytes = true;
            break;
        case key(17, Wire::lengthDelimited):
            m.value = readDataSet(r.nested());
            valueIsBytes = false;
            break;
        case key(18, Wire::lengthDelimited):
            m.value = readTemplate(r.nested());
            valueIsBytes = false;
            break;
        default: r.skip(k);
        }
    }
    // Converted by the final type, whatever the order of the fields was.
    const auto type = m.type();
    // The order of these branches is the precedence: int, then long, then the last of the other
    // value fields. Bytes become an array only if no integer field was present.
    if (intValue) {
        m.value = SparkplugReader::intConversion(*intValue, type);
    } else if (longValue) {
        m.value = SparkplugReader::longConversion(*longValue, type);
    } else if (valueIsBytes && type && SpbDataTypes::isArray(*type)) {
        const QByteArray& bytes = *m.value.as<QByteArray>();
        // Elements can take far more memory than their packed bytes: 1,000 bytes of int8Array
        // become 1,000 SpbValue records. So they are paid for before decodeArray allocates them.
        r.charge(qint64(SparkplugReader::arrayLength(bytes, *type)) * qint64(sizeof(SpbValue)));
        // The reference points into m.value, which is replaced only after decodeArray has returned
        // its finished vector.
        m.value = SparkplugReader::decodeArray(bytes, *type);
    }
    // Comes last, so a metric marked null ends without a value even if a value field was sent. The
    // charges made for that value stand.
    if (m.isNull) m.value = std::monostate();
    return m;
}

// How many fields with this key the message holds, counted ahead so that a
// list is allocated once. Damage ends the count; the read that follows
// reports it.
std::size_t countFields(FieldReader r, quint64 wanted) {
    // The reader came by value, so the caller's position does not move.
    std::size_t n = 0;
    try {
        while (!r.atEnd()) {
            const quint64 k = r.varint();
            if (k == wanted) ++n;
            // Steps over each field as a whole, so metrics inside templates are not counted here.
            r.skip(k);
        }
    } catch (const SparkplugFormatException&) {
    }
    return n;
}

std::size_t FieldReader::countMetrics(quint64 wanted) {
    // Passes a copy of this reader, which leaves its own position at the start for the real read.
    const std::size_t n = countFields(*this, wanted);
    // Stored before the check, because later exceptions carry this count and countNestedMetric
    // subtracts it from the limit.
    _budget.counted = n;
    if (n > _budget.metrics) {
        throw SparkplugTooLargeException(
            QStringLiteral("Sparkplug payload holds %1 metrics, more than %2").arg(n).arg(_budget.metrics), n);
    }
    return n;
}

SpbPayload readPayload(FieldReader r) {
    SpbPayload p;
    // The metrics' records are paid for at once, before their list is
    // allocated: a bomb of empty metrics is refused before it costs anything.
    const std::size_t metrics = r.countMetrics(key(2, Wire::lengthDelimited));
    // Can not overflow in practice: a metric field takes at least two bytes of input, its key and
    // its length, which bounds the count.
    r.charge(qint64(metrics) * qint64(sizeof(SpbMetric)));
    // The list is allocated once, so adding metrics does not move those already built.
    p.metrics.reserve(metrics);
    while (!r.atEnd()) {
        const quint64 k = r.varint();
        switch (k) {
        case key(1, Wire::varint): p.timestamp = r.integer(); break;
        // No charge here, since the record was paid for above.
        case key(2, Wire::lengthDelimited): p.metrics.push_back(readMetric(r.nested())); break;
        case key(3, Wire::varint): p.seq = r.integer(); break;
        case key(4, Wire::lengthDelimited): p.uuid = r.text(); break;
        case key(5, Wire::lengthDelimited): p.body = r.bytes(); break;
        default: r.skip(k);
        }
    }
    return p;
}

// Walks a metric as readMetric reads it, with the same checks and charges,
// building only the records nested in it (and dropping them). Gives the
// range of its last name field (empty without one) and its last alias.
void skimMetric(FieldReader r, QByteArrayView& name, std::optional<qint64>& alias) {
    // Kept until the loop ends, because the type decides whether a bytes value would have become
    // an array.
    std::optional<qint64> datatype;
    bool integer = false;      // an int or long value, which wins over any other
    bool valueIsBytes = false; // the last of the value fields 12 to 18 was bytes
    // The last bytes value, only viewed, since just its length or contents are needed to count
    // elements.
    QByteArrayView bytes;
    while (!r.atEnd()) {
        const quint64 k = r.varint();
        switch (k) {
        // Overwritten by a later name field, as in readMetric, but each one is charged.
        case key(1, Wire::lengthDelimited): name = r.rawText(); break;
        case key(2, Wire::varint): alias = r.integer(); break;
        case key(4, Wire::varint): datatype = r.integer(); break;
        // The result is dropped. The call is made for its checks and charges, so that damage
        // inside the metadata still fails the skim.
        case key(8, Wire::lengthDelimited): readMetaData(r.nested()); break;
        case key(9, Wire::lengthDelimited): readPropertySet(r.nested()); break;
        case key(10, Wire::varint):
        case key(11, Wire::varint):
            // The value is not needed, but it has to be read to find the next key.
            r.varint();
            integer = true;
            break;
        case key(12, Wire::fixed32):
        case key(13, Wire::fixed64):
        case key(14, Wire::varint):
            r.skip(k);
            valueIsBytes = false;
            break;
        case key(15, Wire::lengthDelimited):
            // Called only for its check and charge.
            r.rawText();
            valueIsBytes = false;
            break;
        case key(16, Wire::lengthDelimited): {
            qsizetype length;
            // Uses range without a charge, to match readMetric, where such bytes share the input's
            // storage.
            const qsizetype start = r.range(length);
            bytes = r.view(start, length);
            valueIsBytes = true;
            break;
        }
        case key(17, Wire::lengthDelimited):
            readDataSet(r.nested());
            valueIsBytes = false;
            break;
        case key(18, Wire::lengthDelimited):
            readTemplate(r.nested());
            valueIsBytes = false;
            break;
        default: r.skip(k);
        }
    }
    const auto type = SpbDataTypes::of(datatype);
    // The same condition under which readMetric decodes an array. With an integer value present
    // the bytes are ignored there, so they cost nothing here either.
    if (!integer && valueIsBytes && type && SpbDataTypes::isArray(*type)) {
        // Wraps the viewed bytes without copying them, which holds because the input outlives this
        // call.
        const QByteArray raw = QByteArray::fromRawData(bytes.data(), bytes.size());
        r.charge(qint64(SparkplugReader::arrayLength(raw, *type)) * qint64(sizeof(SpbValue)));
    }
}

SparkplugReader::Skim skimPayload(FieldReader r, std::size_t firstMetrics, const SparkplugReader::MetricWanted& wants) {
    SparkplugReader::Skim skim;
    SpbPayload& p = skim.head;
    skim.metricCount = r.countMetrics(key(2, Wire::lengthDelimited));
    // Charges the records of all metrics, though few are built, so the budget is spent as in
    // readPayload.
    r.charge(qint64(skim.metricCount) * qint64(sizeof(SpbMetric)));
    // Reserves no more than the metrics that exist, since firstMetrics may be far larger than
    // their number.
    p.metrics.reserve(std::min(skim.metricCount, firstMetrics));
    while (!r.atEnd()) {
        const quint64 k = r.varint();
        switch (k) {
        case key(1, Wire::varint): p.timestamp = r.integer(); break;
        case key(2, Wire::lengthDelimited): {
            // Kept unread as a starting point: readMetric and skimMetric take copies, so the same
            // metric can be walked a second time when it is wanted.
            const FieldReader metric = r.nested();
            if (p.metrics.size() < firstMetrics) {
                p.metrics.push_back(readMetric(metric));
                break;
            }
            QByteArrayView name;
            std::optional<qint64> alias;
            skimMetric(metric, name, alias);
            // Tested first because calling an empty std::function throws, and the callback is
            // optional. The name passed is a view into the input, so a callback that keeps it must
            // copy it.
            if (wants && wants(name, alias)) skim.wanted.push_back(readMetric(metric));
            break;
        }
        case key(3, Wire::varint): p.seq = r.integer(); break;
        case key(4, Wire::lengthDelimited): p.uuid = r.text(); break;
        case key(5, Wire::lengthDelimited): p.body = r.bytes(); break;
        default: r.skip(k);
        }
    }
    return skim;
}

template <typename T>
T littleEndianAt(const char* data) {
    T value;
    // Elements may lie at unaligned addresses, hence the copy.
    std::memcpy(&value, data, sizeof(T));
    return qFromLittleEndian(value);
}

template <typename T, typename Convert>
void unpackFixed(const QByteArray& bytes, std::vector<SpbValue>& out, Convert convert) {
    // Rounds down: 10 bytes of 4-byte elements give 2, and the last 2 bytes are ignored.
    // arrayLength must divide the same way, as charges rest on it.
    const qsizetype n = bytes.size() / qsizetype(sizeof(T));
    out.reserve(std::size_t(n));
    const char* data = bytes.constData();
    for (qsizetype i = 0; i < n; ++i) out.push_back(convert(littleEndianAt<T>(data + i * qsizetype(sizeof(T)))));
}

template <typename T>
void unpackIntegers(const QByteArray& bytes, std::vector<SpbValue>& out) {
    // Widening to qint64 keeps the value of types up to quint32 and of qint64. quint64 would turn
    // negative above 2^63 - 1, so decodeArray unpacks it separately.
    unpackFixed<T>(bytes, out, [](T v) { return SpbValue(qint64(v)); });
}

// Runs a read and turns the errors of the types it uses into format errors.
template <typename Read>
auto guarded(Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const FormatException&) {
        // Stands first and rethrows the original object, so its own type and details survive and
        // the message is not wrapped a second time.
        throw;
    } catch (const ArgumentError& e) {
        throw FormatException(QStringLiteral("Sparkplug payload can not be read: ") + e.message());
    } catch (const std::logic_error& e) {  // invalid argument, out of range, length
        // Covers std::length_error, which reserve throws for an impossible size. std::bad_alloc is
        // not a logic error and passes through.
        throw FormatException(QStringLiteral("Sparkplug payload can not be read: ") + QString::fromUtf8(e.what()));
    } catch (const std::range_error& e) {
        throw FormatException(QStringLiteral("Sparkplug payload can not be read: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace

// The default budget is 1 GiB of decoded data and no practical limit on the number of metrics.
SpbPayload SparkplugReader::read(const QByteArray& bytes) { return read(bytes, Budget{}); }

SparkplugReader::Skim SparkplugReader::skim(const QByteArray& bytes, std::size_t firstMetrics, const MetricWanted& wants) {
    return skim(bytes, firstMetrics, wants, Budget{});
}

SpbPayload SparkplugReader::read(const QByteArray& bytes, const Budget& limits) {
    // Made anew for each call, so calls share no state. It stays on the stack until guarded
    // returns, which is as long as the readers refer to it.
    DecodeBudget budget(limits);
    return guarded([&] { return readPayload(FieldReader(bytes, 0, bytes.size(), 0, budget)); });
}

SparkplugReader::Skim SparkplugReader::skim(const QByteArray& bytes, std::size_t firstMetrics, const MetricWanted& wants,
                                            const Budget& limits) {
    DecodeBudget budget(limits);
    return guarded([&] { return skimPayload(FieldReader(bytes, 0, bytes.size(), 0, budget), firstMetrics, wants); });
}

// Narrows to the type's width and then extends the sign: 0xFF as int8 gives -1. Other types, and a
// missing one, take the low 32 bits as unsigned, so 0xFFFFFFFF gives 4294967295.
SpbValue SparkplugReader::intConversion(quint64 bits, std::optional<SpbDataType> type) {
    switch (type.value_or(SpbDataType::unknown)) {
    case SpbDataType::int8: return qint64(qint8(quint8(bits)));
    case SpbDataType::int16: return qint64(qint16(quint16(bits)));
    case SpbDataType::int32: return qint64(qint32(quint32(bits)));
    case SpbDataType::boolean: return bits != 0;
    default: return qint64(quint32(bits));
    }
}

SpbValue SparkplugReader::longConversion(quint64 bits, std::optional<SpbDataType> type) {
    switch (type.value_or(SpbDataType::unknown)) {
    case SpbDataType::int64: return qint64(bits);
    case SpbDataType::dateTime: {
        const qint64 ms = qint64(bits);
        // A time outside the supported range stays a plain number of milliseconds instead of
        // failing the payload.
        if (auto at = dateTimeOf(ms)) return *at;
        return ms;
    }
    case SpbDataType::int8:
    case SpbDataType::int16:
    // A small signed type sent in the long field gets the same narrowing as in the int field.
    case SpbDataType::int32: return intConversion(bits, type);
    default: return SpbValue::ofUnsigned(bits);
    }
}

std::optional<QDateTime> SparkplugReader::dateTimeOf(qint64 ms) {
    // Both limits are included.
    if (ms < -kMaxDateTimeMs || ms > kMaxDateTimeMs) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

std::optional<QDateTime> SparkplugReader::dateTimeOf(const SpbValue& value) {
    // The pointer is null when the value holds another alternative, so texts, floats and the like
    // give none.
    if (const qint64* ms = value.as<qint64>()) return dateTimeOf(*ms);
    return std::nullopt;  // the unsigned alternative is out of range too
}

// Must agree with decodeArray for each type, because callers charge or refuse by this number
// before they decode.
std::size_t SparkplugReader::arrayLength(const QByteArray& bytes, SpbDataType type) {
    const auto fixed = [&](std::size_t width) { return std::size_t(bytes.size()) / width; };
    switch (type) {
    case SpbDataType::int8Array:
    case SpbDataType::uInt8Array: return fixed(1);
    case SpbDataType::int16Array:
    case SpbDataType::uInt16Array: return fixed(2);
    case SpbDataType::int32Array:
    case SpbDataType::uInt32Array:
    case SpbDataType::floatArray: return fixed(4);
    case SpbDataType::int64Array:
    case SpbDataType::uInt64Array:
    case SpbDataType::doubleArray:
    case SpbDataType::dateTimeArray: return fixed(8);
    case SpbDataType::booleanArray: {
        // The first four bytes hold the element count, so fewer hold no array.
        if (bytes.size() < 4) return 0;
        const quint64 count = littleEndianAt<quint32>(bytes.constData());
        // The stated count is capped by the bits that follow it: 5 bytes hold at most 8 elements,
        // so a count of 100 gives 8 and a count of 3 gives 3.
        return std::size_t(std::min<quint64>(count, quint64(bytes.size() - 4) * 8));
    }
    // Each string ends with a zero byte, so counting zeros counts strings. Text behind the last
    // zero does not count.
    case SpbDataType::stringArray: return std::size_t(bytes.count('\0'));
    default: return 0;
    }
}

// Types that are no arrays give an empty list. Nothing is charged here, so the caller checks the
// size through arrayLength first.
std::vector<SpbValue> SparkplugReader::decodeArray(const QByteArray& bytes, SpbDataType type) {
    std::vector<SpbValue> out;
    switch (type) {
    case SpbDataType::int8Array: unpackIntegers<qint8>(bytes, out); break;
    case SpbDataType::int16Array: unpackIntegers<qint16>(bytes, out); break;
    case SpbDataType::int32Array: unpackIntegers<qint32>(bytes, out); break;
    case SpbDataType::int64Array: unpackIntegers<qint64>(bytes, out); break;
    case SpbDataType::uInt8Array: unpackIntegers<quint8>(bytes, out); break;
    case SpbDataType::uInt16Array: unpackIntegers<quint16>(bytes, out); break;
    case SpbDataType::uInt32Array: unpackIntegers<quint32>(bytes, out); break;
    case SpbDataType::uInt64Array:
        unpackFixed<quint64>(bytes, out, [](quint64 v) { return SpbValue::ofUnsigned(v); });
        break;
    case SpbDataType::floatArray: unpackFixed<float>(bytes, out, [](float v) { return SpbValue(double(v)); }); break;
    case SpbDataType::doubleArray: unpackFixed<double>(bytes, out, [](double v) { return SpbValue(v); }); break;
    case SpbDataType::dateTimeArray:
        unpackFixed<qint64>(bytes, out, [](qint64 ms) {
            if (auto at = dateTimeOf(ms)) return SpbValue(*at);
            return SpbValue(ms);
        });
        break;
    case SpbDataType::booleanArray: {
        if (bytes.size() < 4) break;
        const quint32 count = littleEndianAt<quint32>(bytes.constData());
        const auto* data = reinterpret_cast<const quint8*>(bytes.constData());
        // The count comes from the bytes: the elements the bytes can hold bound it.
        const quint64 fit = quint64(bytes.size() - 4) * 8;
        const quint64 n = std::min<quint64>(count, fit);
        out.reserve(std::size_t(n));
        // Bits run from the highest down within each byte, behind the 4 count bytes: element 0 is
        // bit 0x80 of byte 4, element 9 is bit 0x40 of byte 5.
        for (quint64 i = 0; i < n; ++i) out.push_back(bool(data[4 + i / 8] & (0x80 >> (i % 8))));
        break;
    }
    case SpbDataType::stringArray: {
        const char* data = bytes.constData();
        qsizetype start = 0;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (data[i] != '\0') continue;
            // Two zeros in a row give an empty string, which keeps its place in the array. Bytes
            // after the last zero are not added.
            out.push_back(QString::fromUtf8(data + start, i - start));
            start = i + 1;
        }
        break;
    }
    default: break;
    }
    return out;
}

void SparkplugReader::retype(SpbMetric& metric, SpbDataType type) {
    if (const QByteArray* bytes = metric.value.as<QByteArray>()) {
        // An array that would cost more than a whole payload may stays bytes.
        if (SpbDataTypes::isArray(type) &&
            qint64(arrayLength(*bytes, type)) <= kMaxDecodedBytes / qint64(sizeof(SpbValue))) {
            // The vector is complete before the assignment replaces the bytes it was decoded from.
            metric.value = decodeArray(*bytes, type);
        }
        // Bytes end here in either case: with another type, or as too large an array, they stay as
        // they are.
        return;
    }
    // Holds whichever integer alternative the value has. Other values, such as floats, texts and
    // booleans, leave it empty and are not changed.
    std::optional<SpbInt64> raw;
    if (const qint64* v = metric.value.as<qint64>()) raw = SpbInt64::of(*v);
    if (const quint64* v = metric.value.as<quint64>()) raw = SpbInt64::of(*v);
    if (!raw) return;
    switch (type) {
    case SpbDataType::int8:
    case SpbDataType::int16:
    case SpbDataType::int32:
    // Repairs what was converted without a type: an int8 of -1 sent as 0xFF was first read as 255,
    // and its low byte now gives -1.
    case SpbDataType::boolean: metric.value = intConversion(raw->bits(), type); break;
    case SpbDataType::int64: metric.value = raw->signedValue(); break;
    case SpbDataType::dateTime: {
        const qint64 ms = raw->signedValue();
        if (auto at = dateTimeOf(ms)) {
            metric.value = *at;
        } else {
            metric.value = ms;
        }
        break;
    }
    // Types not listed, the unsigned ones among them, keep the integer as it was read.
    default: break;
    }
}
