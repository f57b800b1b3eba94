/*
 * Gathers statistics from JSON values and turns them into a proposed schema and presence shares.
 * SchemaInferrer::add numbers each incoming value and hands it to the root FieldStats, which
 * recurses so that object members and array elements update the statistics of their own positions.
 * build then reads the finished tree to choose types, bounds, formats, enumerations and required
 * marks, while presence walks the same tree and divides per-sample counts by the number of values
 * added. merge folds one tree into another by adding counters and narrowing or widening the rest.
 */
#include "app/documentation/engine/schema_inferrer.h"

#include <algorithm>
#include <cmath>

// The walks of a value and of the statistics recurse once per level of the
// JSON tree, at most SchemaInferrer::kDepthLimit deep.

namespace {

// The bounds test comes first, so callers may probe past the end and get false. Just the ASCII
// digits 0 to 9 count.
bool digitAt(QStringView t, qsizetype i) { return i < t.size() && t[i] >= u'0' && t[i] <= u'9'; }

bool digits(QStringView t, qsizetype from, qsizetype n) {
    for (qsizetype i = from; i < from + n; ++i) {
        if (!digitAt(t, i)) return false;
    }
    return true;
}

const QString kNull = QStringLiteral("null");
const QString kBoolean = QStringLiteral("boolean");
const QString kNumber = QStringLiteral("number");
const QString kString = QStringLiteral("string");
const QString kObject = QStringLiteral("object");
const QString kArray = QStringLiteral("array");
const QString kMixed = QStringLiteral("mixed");

}  // namespace

// The date-time form, checked by hand (linear, no backtracking):
// \d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?
bool SchemaInferrer::isDateTime(QStringView t) {
    // The shortest accepted text, "2024-01-01 10:00", has 16 units. This test also keeps the fixed
    // reads at 4, 7, 10 and 13 inside the text.
    if (t.size() < 16) return false;
    // Just the shape is tested, not the calendar: two digits are enough for a month or a day,
    // whatever their value.
    if (!digits(t, 0, 4) || t[4] != u'-' || !digits(t, 5, 2) || t[7] != u'-' || !digits(t, 8, 2)) return false;
    if (t[10] != u'T' && t[10] != u' ') return false;
    if (!digits(t, 11, 2) || t[13] != u':' || !digits(t, 14, 2)) return false;
    qsizetype i = 16;
    if (i < t.size() && t[i] == u':') {
        if (!digits(t, i + 1, 2)) return false;
        i += 3;
        if (i < t.size() && t[i] == u'.') {
            // The fraction may have any length but needs one digit: with no digit after the point,
            // j stays at i + 1 and the text is refused.
            qsizetype j = i + 1;
            while (digitAt(t, j)) ++j;
            if (j == i + 1) return false;
            i = j;
        }
    }
    if (i == t.size()) return true;
    if (t[i] == u'Z') return i + 1 == t.size();
    // An offset needs hours and minutes, with or without a colon. For "2024-01-01T10:00+01:00" i
    // goes from 16 to 19, skips the colon to 20, and the last two digits end exactly at size 22;
    // "+01" alone is refused.
    if (t[i] != u'+' && t[i] != u'-') return false;
    if (!digits(t, i + 1, 2)) return false;
    i += 3;
    if (i < t.size() && t[i] == u':') ++i;
    return digits(t, i, 2) && i + 2 == t.size();
}

// The index holds positions in the properties vector, so it stays right as long as entries are
// only appended there and both are changed together.
FieldStats* FieldStats::property(const QString& name) {
    const auto it = _propertyIndex.constFind(name);
    return it == _propertyIndex.cend() ? nullptr : properties[std::size_t(*it)].second.get();
}

// The index entry takes the size before the append, which is the position of the new entry. The
// returned reference survives later growth of the vector, because the statistics live behind a
// unique_ptr.
FieldStats& FieldStats::propertyOrNew(const QString& name) {
    if (FieldStats* existing = property(name)) return *existing;
    _propertyIndex.insert(name, qsizetype(properties.size()));
    properties.emplace_back(name, std::make_unique<FieldStats>());
    return *properties.back().second;
}

// Records one value at this position and descends into its children. `sample` is the number of the
// top-level value it came from, so repeats within one value can be told apart.
void FieldStats::add(const ordered_json& value, int depth, qint64 sample) {
    ++seen;
    // Counts a sample once however often the position occurs in it: for [{"a":1},{"a":2}] the
    // position of a ends with seen 2 and samples 1.
    if (sample != lastSample) {
        lastSample = sample;
        ++samples;
    }
    switch (value.type()) {
    case ordered_json::value_t::null: types.insert(kNull); break;
    case ordered_json::value_t::boolean: types.insert(kBoolean); break;
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned:
    case ordered_json::value_t::number_float: {
        types.insert(kNumber);
        const double d = value.get<double>();
        // A real without a fraction, such as 3.0, keeps the position integral; 3.5 clears the flag
        // for good.
        if (value.is_number_float() && d != std::round(d)) allIntegral = false;
        // Infinities and NaN are left out, since a NaN taken as a bound would make later
        // comparisons false.
        if (std::isfinite(d)) {
            if (!min || d < *min) min = d;
            if (!max || d > *max) max = d;
        }
        break;
    }
    case ordered_json::value_t::string: {
        types.insert(kString);
        ++strings;
        const QString text = value.get<QString>();
        if (allDateTime && !SchemaInferrer::isDateTime(text)) allDateTime = false;
        if (distinctStrings) {
            // A known string is accepted even when the set is full. The 17th distinct one drops
            // the whole set, and nothing here creates it again, so an incomplete set is never
            // mistaken for the full list.
            if (distinctStrings->contains(text) || distinctStrings->size() < SchemaInferrer::kTrackedStrings) {
                distinctStrings->insert(text);
            } else {
                distinctStrings.reset();
            }
        }
        break;
    }
    case ordered_json::value_t::object:
        types.insert(kObject);
        ++objects;
        // The object itself is counted even at the depth limit; its members are not visited there,
        // which bounds both recursion and memory.
        if (depth < SchemaInferrer::kDepthLimit) {
            for (const auto& [key, member] : value.items()) {
                const QString name = QString::fromStdString(key);
                FieldStats* stats = property(name);
                if (!stats) {
                    // When 200 members are known, new names are skipped, but the loop goes on
                    // because later keys may be known ones whose counts must still grow.
                    if (qsizetype(properties.size()) >= SchemaInferrer::kMembersPerPosition) continue;
                    stats = &propertyOrNew(name);
                }
                stats->add(member, depth + 1, sample);
            }
        }
        break;
    case ordered_json::value_t::array:
        types.insert(kArray);
        ++arrays;
        // Nested arrays reach one position several times per sample: [[1],[2]] raises arrays of
        // the inner position by 2 but arraySamples by 1.
        if (sample != lastArraySample) {
            lastArraySample = sample;
            ++arraySamples;
        }
        if (depth < SchemaInferrer::kDepthLimit) {
            for (const auto& element : value) {
                if (!items) items = std::make_unique<FieldStats>();
                items->add(element, depth + 1, sample);
            }
        }
        break;
    default: types.insert(kMixed); break;
    }
}

// Counters can simply be added because the two sides have counted separate samples. A freshly made
// FieldStats is neutral here: zero counts, true flags, no bounds and an empty string set.
void FieldStats::merge(const FieldStats& o) {
    seen += o.seen;
    objects += o.objects;
    arrays += o.arrays;
    samples += o.samples;
    arraySamples += o.arraySamples;
    strings += o.strings;
    for (const QString& t : o.types) types.insert(t);
    allIntegral = allIntegral && o.allIntegral;
    allDateTime = allDateTime && o.allDateTime;
    if (o.min && (!min || *o.min < *min)) min = o.min;
    if (o.max && (!max || *o.max > *max)) max = o.max;
    // The union is meaningful only while both sides still know all their strings. Two disjoint
    // sets of 10 give 20, above the 16 tracked, so the set is dropped.
    if (distinctStrings && o.distinctStrings) {
        for (const QString& s : *o.distinctStrings) distinctStrings->insert(s);
        if (distinctStrings->size() > SchemaInferrer::kTrackedStrings) distinctStrings.reset();
    } else {
        distinctStrings.reset();
    }
    for (const auto& [name, stats] : o.properties) propertyOrNew(name).merge(*stats);
    if (o.items) {
        if (!items) items = std::make_unique<FieldStats>();
        items->merge(*o.items);
    }
}

// Null does not count as a kind of its own: null with string gives string, and a position that
// held nothing but null gives nullValue. Two other kinds together give mixed.
SchemaType FieldStats::type() const {
    const QString* only = nullptr;
    int kinds = 0;
    for (const QString& t : types) {
        if (t == kNull) continue;
        ++kinds;
        only = &t;
    }
    if (kinds == 0) return SchemaType::nullValue;
    if (kinds > 1) return SchemaType::mixed;
    if (*only == kObject) return SchemaType::object;
    if (*only == kArray) return SchemaType::array;
    if (*only == kString) return SchemaType::string;
    if (*only == kBoolean) return SchemaType::boolean;
    if (*only == kNumber) return allIntegral ? SchemaType::integer : SchemaType::number;
    return SchemaType::mixed;
}

// Builds the node for this position and, recursively, those below it. It changes nothing, so
// values may be added afterwards and build called again.
SchemaNode FieldStats::build() const {
    SchemaNode node;
    node.type = type();
    if (node.type == SchemaType::string && allDateTime && strings >= 1) node.format = QStringLiteral("date-time");
    if (node.type == SchemaType::number || node.type == SchemaType::integer) {
        node.minimum = min;
        node.maximum = max;
    }
    // An enumeration needs at least 20 strings, repeats included, with at most 8 distinct ones.
    // Twenty readings of "on" and "off" qualify, nineteen do not. Texts that all look like
    // date-times get the format instead.
    if (node.type == SchemaType::string && distinctStrings && distinctStrings->size() <= SchemaInferrer::kEnumMaxValues &&
        strings >= SchemaInferrer::kEnumMinStrings && !allDateTime) {
        QStringList values = distinctStrings->values();
        // Sorted so that the result does not depend on the order in which the values arrived.
        std::sort(values.begin(), values.end());
        node.enumValues = values;
    }
    for (const auto& [name, stats] : properties) {
        node.properties.insert(name, stats->build());
        // Compared with the objects at this position, not with samples: in a list of 3 objects, a
        // member found in 2 has seen 2 and is not required. A member present with null counts as
        // seen.
        if (objects >= 1 && stats->seen >= objects) node.required.insert(name);
    }
    if (items) node.items = items->build();
    return node;
}

void SchemaInferrer::add(const ordered_json& value) {
    // Raised before use, so the first sample is number 1 and differs from the initial 0 of
    // lastSample and lastArraySample.
    ++count;
    root.add(value, 0, count);
}

namespace {

void walkPresence(const FieldStats& at, const QString& path, qint64 count, InsertionOrderedMap<double>& out) {
    for (const auto& [name, stats] : at.properties) {
        const QString member = path + QLatin1Char('.') + name;
        // A member found in 3 of 4 added values gets 0.75, even if one of those values holds it
        // many times.
        out.insert(member, count == 0 ? 0.0 : double(stats->samples) / double(count));
        walkPresence(*stats, member, count, out);
    }
    if (at.items) {
        const QString items = path + QStringLiteral("[]");
        // Items are measured by the samples that held an array here, so an empty array counts as
        // well once some other array has shown an element.
        out.insert(items, count == 0 ? 0.0 : double(at.arraySamples) / double(count));
        walkPresence(*at.items, items, count, out);
    }
}

}  // namespace

InsertionOrderedMap<double> SchemaInferrer::presence() const {
    InsertionOrderedMap<double> out;
    walkPresence(root, QStringLiteral("$"), count, out);
    return out;
}

void SchemaInferrer::merge(const SchemaInferrer& other) {
    count += other.count;
    root.merge(other.root);
}
