/*
 * Compares two JSON values in two forms: a flat list of changes with their paths, and printed
 * lines for one side of a comparison. Both walk the two values together, matching object members
 * by key and array items by position, and leave every other pair to one deep equality. In that
 * equality neither the order of members nor the integer or floating form of a number counts. The
 * walkers borrow from the arguments, while the results hold their own copies or text.
 */
#include "app/common/utils/json_diff.h"

#include "app/common/utils/compact_json.h"
#include "app/common/utils/utf8_text.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace {

using Object = ordered_json::object_t;
using Array = ordered_json::array_t;

// Finds members of one object by key: a linear scan for small objects, a
// hash index built once for larger ones. Building and each lookup are O(1)
// amortised per member.
class MemberIndex {
public:
    // The index holds views of the keys and pointers to the values, so the object must stay alive
    // and unchanged while the index is in use.
    explicit MemberIndex(const Object& members) : _members(members) {
        if (members.size() > kLinearLimit) {
            _index.reserve(members.size());
            for (const auto& [key, value] : members) _index.emplace(key, &value);
        }
    }

    const ordered_json* find(std::string_view key) const {
        // Must be the same test as in the constructor: with eight members or fewer the hash was
        // never filled.
        if (_members.size() > kLinearLimit) {
            const auto it = _index.find(key);
            return it == _index.end() ? nullptr : it->second;
        }
        for (const auto& [k, v] : _members) {
            if (k == key) return &v;
        }
        return nullptr;
    }

private:
    static constexpr std::size_t kLinearLimit = 8;
    const Object& _members;
    std::unordered_map<std::string_view, const ordered_json*> _index;
};

// An integer and a double are equal when the double holds exactly that
// integer.
template <typename Int>
bool integerEqualsDouble(Int i, double d) {
    // A number with a fraction equals no integer. Infinity passes this test and is turned away by
    // the range checks below.
    if (std::isnan(d) || d != std::trunc(d)) return false;
    if constexpr (std::is_signed_v<Int>) {
        // The cast is defined only within this range; 2^63 is excluded because int64 ends one
        // below it. Converting the integer to double instead would round, and 2^53 + 1 would equal
        // 2^53.
        if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
        return static_cast<std::int64_t>(d) == i;
    } else {
        // The same with 2^64 as the excluded end. Minus zero is not below 0, so it equals the
        // integer 0.
        if (d < 0 || d >= 18446744073709551616.0) return false;
        return static_cast<std::uint64_t>(d) == i;
    }
}

// Two NaN values are equal: a payload that carries NaN (CBOR, MessagePack)
// equals itself. NaN equals no other number.
bool numbersEqual(const ordered_json& a, const ordered_json& b) {
    const bool aFloat = a.is_number_float(), bFloat = b.is_number_float();
    if (aFloat && bFloat) {
        const double x = a.get<double>(), y = b.get<double>();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    if (aFloat || bFloat) {
        const ordered_json& i = aFloat ? b : a;
        const double d = (aFloat ? a : b).get<double>();
        return i.is_number_unsigned() ? integerEqualsDouble(i.get<std::uint64_t>(), d)
                                      : integerEqualsDouble(i.get<std::int64_t>(), d);
    }
    const bool aUnsigned = a.is_number_unsigned(), bUnsigned = b.is_number_unsigned();
    if (aUnsigned == bUnsigned) return aUnsigned ? a.get<std::uint64_t>() == b.get<std::uint64_t>()
                                                 : a.get<std::int64_t>() == b.get<std::int64_t>();
    // One integer is stored signed and the other unsigned, and only the value counts: 5 equals 5
    // in either form, while -1 must not wrap round to 2^64 - 1.
    const std::uint64_t u = (aUnsigned ? a : b).get<std::uint64_t>();
    const std::int64_t s = (aUnsigned ? b : a).get<std::int64_t>();
    return s >= 0 && std::uint64_t(s) == u;
}

// O(size of a + size of b).
bool deepEqual(const ordered_json& a, const ordered_json& b) {
    if (a.is_object() || b.is_object()) {
        if (!a.is_object() || !b.is_object()) return false;
        const Object& ma = a.get_ref<const Object&>();
        const Object& mb = b.get_ref<const Object&>();
        // Keys within an object are unique, so with equal sizes it is enough to find each member
        // of a in b; b can then have none left over.
        if (ma.size() != mb.size()) return false;
        const MemberIndex index(mb);
        for (const auto& [key, value] : ma) {
            const ordered_json* other = index.find(key);
            if (!other || !deepEqual(value, *other)) return false;
        }
        return true;
    }
    if (a.is_array() || b.is_array()) {
        if (!a.is_array() || !b.is_array()) return false;
        const Array& ia = a.get_ref<const Array&>();
        const Array& ib = b.get_ref<const Array&>();
        if (ia.size() != ib.size()) return false;
        for (std::size_t i = 0; i < ia.size(); ++i) {
            if (!deepEqual(ia[i], ib[i])) return false;
        }
        return true;
    }
    // Pairs of numbers must not reach the library's own comparison, which converts an integer to
    // double when the other side is one and finds NaN unequal to itself.
    if (a.is_number() && b.is_number()) return numbersEqual(a, b);
    return a == b;  // texts, booleans, null, byte strings
}

// Collects differences depth first. _path works as a stack of the keys and positions leading from
// the root to the current pair: each step pushes one segment and pops it before the next, so
// record can copy the path as it stands.
class ChangeCollector {
public:
    std::vector<JsonChange> changes;

    // O(size of both values), plus O(depth) per recorded change for its path.
    void walk(const ordered_json& oldValue, const ordered_json& newValue) {
        // Two objects or two arrays are not recorded as changed themselves; only what differs
        // inside them is. Old {"a":1,"b":2} against new {"b":3,"c":4} gives b changed, c added and
        // then a removed. Members that merely moved give nothing.
        if (oldValue.is_object() && newValue.is_object()) {
            const Object& oldMembers = oldValue.get_ref<const Object&>();
            const Object& newMembers = newValue.get_ref<const Object&>();
            const MemberIndex oldIndex(oldMembers);
            for (const auto& [key, value] : newMembers) {
                _path.emplace_back(key);
                if (const ordered_json* before = oldIndex.find(key)) {
                    walk(*before, value);
                } else {
                    record(JsonChangeKind::added, nullptr, &value);
                }
                _path.pop_back();
            }
            const MemberIndex newIndex(newMembers);
            for (const auto& [key, value] : oldMembers) {
                if (newIndex.find(key)) continue;
                _path.emplace_back(key);
                record(JsonChangeKind::removed, &value, nullptr);
                _path.pop_back();
            }
        } else if (oldValue.is_array() && newValue.is_array()) {
            const Array& oldItems = oldValue.get_ref<const Array&>();
            const Array& newItems = newValue.get_ref<const Array&>();
            // Position alone decides the match: taking the first item out of [1,2,3] reports
            // positions 0 and 1 as changed and 2 as removed.
            for (std::size_t i = 0; i < newItems.size(); ++i) {
                _path.emplace_back(i);
                if (i < oldItems.size()) {
                    walk(oldItems[i], newItems[i]);
                } else {
                    record(JsonChangeKind::added, nullptr, &newItems[i]);
                }
                _path.pop_back();
            }
            for (std::size_t i = newItems.size(); i < oldItems.size(); ++i) {
                _path.emplace_back(i);
                record(JsonChangeKind::removed, &oldItems[i], nullptr);
                _path.pop_back();
            }
        } else if (!deepEqual(oldValue, newValue)) {
            // Reached for differing scalars and for a change of kind, such as an object that
            // became an array; both values are then recorded whole.
            record(JsonChangeKind::changed, &oldValue, &newValue);
        }
    }

private:
    // A null pointer means that this side has no value, which differs from a JSON null. Values are
    // copied, so a change stays valid after the compared values are gone.
    void record(JsonChangeKind kind, const ordered_json* oldValue, const ordered_json* newValue) {
        JsonChange change;
        change.path = JsonPath(_path);
        change.kind = kind;
        if (oldValue) change.oldValue = *oldValue;
        if (newValue) change.newValue = *newValue;
        changes.push_back(std::move(change));
    }

    // Empty at the root, and empty again when a walk has finished.
    std::vector<JsonPath::Segment> _path;
};

QString toQString(const std::string& s) { return Utf8Text::decodeLenient(std::string_view(s)); }

// Prints one side of a comparison. Every value is visited once, and each
// object's members are matched through a MemberIndex: O(size of both values).
class DiffPrinter {
public:
    DiffPrinter(JsonDiffSide side, bool showMissing) : _side(side), _showMissing(showMissing) {}

    std::vector<JsonDiffLine> lines;

    // Chooses how a value is shown against its counterpart, which is null when the other side has
    // none. Pairs of objects or arrays are printed part by part, so their own brackets carry no
    // mark. The prefix is the quoted key, or empty for items and the root; comma tells whether a
    // sibling follows.
    void print(const ordered_json& value, const ordered_json* other, const std::string& prefix, int indent,
               bool comma) {
        if (!other) {
            plain(value, prefix, indent, comma,
                  _side == JsonDiffSide::current ? JsonChangeKind::added : JsonChangeKind::removed);
        } else if (value.is_object() && other->is_object()) {
            printObject(value.get_ref<const Object&>(), other->get_ref<const Object&>(), prefix, indent, comma);
        } else if (value.is_array() && other->is_array()) {
            printArray(value.get_ref<const Array&>(), other->get_ref<const Array&>(), prefix, indent, comma);
        } else if (deepEqual(value, *other)) {
            plain(value, prefix, indent, comma, std::nullopt);
        } else if (!value.is_structured()) {
            // A changed scalar takes one line and brings the other side's value along as compact
            // text, even when that value is an object or array.
            add(indent, prefix + CompactJson::write(value) + commaText(comma), JsonChangeKind::changed,
                toQString(CompactJson::write(*other)));
        } else {
            // An object or array facing a value of another kind is marked as changed on all its
            // lines, without the other side's text.
            plain(value, prefix, indent, comma, JsonChangeKind::changed);
        }
    }

private:
    static const char* commaText(bool comma) { return comma ? "," : ""; }
    static std::string keyPrefix(const std::string& key) { return CompactJson::quote(key) + ": "; }

    void add(int indent, const std::string& text, std::optional<JsonChangeKind> kind,
             std::optional<QString> other = std::nullopt) {
        lines.push_back(JsonDiffLine{indent, toQString(text), kind, std::move(other)});
    }

    void printObject(const Object& members, const Object& otherMembers, const std::string& prefix, int indent,
                     bool comma) {
        const MemberIndex otherIndex(otherMembers);
        // Points into otherMembers and keeps its order; stays empty unless missing members are to
        // be shown.
        std::vector<const std::pair<const std::string, ordered_json>*> missing;
        if (_showMissing) {
            const MemberIndex ownIndex(members);
            for (const auto& member : otherMembers) {
                if (!ownIndex.find(member.first)) missing.push_back(&member);
            }
        }
        // An empty object that lacks members of the other side still needs separate brace lines to
        // hold them.
        if (members.empty() && missing.empty()) {
            add(indent, prefix + "{}" + commaText(comma), std::nullopt);
            return;
        }
        add(indent, prefix + "{", std::nullopt);
        for (std::size_t i = 0; i < members.size(); ++i) {
            // The object's own operator[] looks up by key, so access by place goes through the
            // iterator.
            const auto& [key, value] = members.begin()[std::ptrdiff_t(i)];
            // The last own member needs a comma when missing ones follow: {"a":1} against
            // {"a":1,"b":2} prints a with a comma and b without.
            const bool last = i + 1 == members.size() && missing.empty();
            print(value, otherIndex.find(key), keyPrefix(key), indent + 1, !last);
        }
        for (std::size_t i = 0; i < missing.size(); ++i) {
            plain(missing[i]->second, keyPrefix(missing[i]->first), indent + 1, i + 1 < missing.size(),
                  JsonChangeKind::removed);
        }
        add(indent, std::string("}") + commaText(comma), std::nullopt);
    }

    void printArray(const Array& items, const Array& otherItems, const std::string& prefix, int indent, bool comma) {
        // The sizes are unsigned, so they are compared before subtracting; a shorter other side
        // would wrap round to a huge count.
        const std::size_t missing = _showMissing && otherItems.size() > items.size() ? otherItems.size() - items.size() : 0;
        if (items.empty() && missing == 0) {
            add(indent, prefix + "[]" + commaText(comma), std::nullopt);
            return;
        }
        add(indent, prefix + "[", std::nullopt);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const bool last = i + 1 == items.size() && missing == 0;
            print(items[i], i < otherItems.size() ? &otherItems[i] : nullptr, std::string(), indent + 1, !last);
        }
        for (std::size_t k = 0; k < missing; ++k) {
            // The surplus begins right after the last own item: with 2 items against 5, positions
            // 2, 3 and 4 are printed here.
            plain(otherItems[items.size() + k], std::string(), indent + 1, k + 1 < missing, JsonChangeKind::removed);
        }
        add(indent, std::string("]") + commaText(comma), std::nullopt);
    }

    // Prints a whole subtree without comparing it and gives each of its lines the same kind, so an
    // added object is marked from its opening to its closing brace. No kind means unchanged.
    void plain(const ordered_json& value, const std::string& prefix, int indent, bool comma,
               std::optional<JsonChangeKind> kind) {
        // Empty objects and arrays go to the last branch and take a single line.
        if (value.is_object() && !value.empty()) {
            const Object& members = value.get_ref<const Object&>();
            add(indent, prefix + "{", kind);
            for (std::size_t i = 0; i < members.size(); ++i) {
                const auto& member = members.begin()[std::ptrdiff_t(i)];
                plain(member.second, keyPrefix(member.first), indent + 1, i + 1 < members.size(), kind);
            }
            add(indent, std::string("}") + commaText(comma), kind);
        } else if (value.is_array() && !value.empty()) {
            const Array& items = value.get_ref<const Array&>();
            add(indent, prefix + "[", kind);
            for (std::size_t i = 0; i < items.size(); ++i) {
                plain(items[i], std::string(), indent + 1, i + 1 < items.size(), kind);
            }
            add(indent, std::string("]") + commaText(comma), kind);
        } else {
            add(indent, prefix + CompactJson::write(value) + commaText(comma), kind);
        }
    }

    JsonDiffSide _side;
    bool _showMissing;
};

}  // namespace

bool JsonDiff::equal(const ordered_json& a, const ordered_json& b) { return deepEqual(a, b); }

std::vector<JsonChange> JsonDiff::compare(const ordered_json& oldValue, const ordered_json& newValue) {
    ChangeCollector collector;
    collector.walk(oldValue, newValue);
    // A member of a local object is not moved on return by itself; without std::move the whole
    // list would be copied.
    return std::move(collector.changes);
}

QString JsonDiff::compact(const ordered_json& value) { return toQString(CompactJson::write(value)); }

std::vector<JsonDiffLine> JsonDiff::lines(const ordered_json& oldValue, const ordered_json& currentValue,
                                          JsonDiffSide side, bool showMissing) {
    DiffPrinter printer(side, showMissing);
    const bool current = side == JsonDiffSide::current;
    // The chosen side is the value being printed and the other its counterpart; swapping them
    // would turn added into removed. The root has no key and no comma.
    printer.print(current ? currentValue : oldValue, current ? &oldValue : &currentValue, std::string(), 0, false);
    return std::move(printer.lines);
}
