/*
 * Turns path text into name and index segments, prints segments back as text, and follows them
 * through JSON values. Parsing trims the text, then reads one segment at a time from left to right
 * and throws at the first fault. Reading, replacing and removing share one stepping function,
 * which never creates a member. The two edits first walk to the container of the last segment and
 * change the value there. A separate depth-first walk gathers the paths of numbers.
 */
#include "app/common/utils/json_path.h"

#include "app/common/utils/json_path_format_exception.h"
#include "app/common/utils/utf8_text.h"

#include <QHash>

namespace {

// ASCII only: the bytes of other characters in UTF-8 match no range here, so such names need the
// quoted form.
bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNamePart(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-'; }

// Trims the white space that text trimming knows (Unicode White_Space and
// U+FEFF); all of it is in the Basic Multilingual Plane.
QString trimmedText(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && Utf8Text::isWhitespace(text[start].unicode())) ++start;
    while (end > start && Utf8Text::isWhitespace(text[end - 1].unicode())) --end;
    return text.mid(start, end - start);
}

// A decimal integer with an optional sign, nothing else.
std::optional<long long> parseInteger(QStringView digits) {
    bool ok = false;
    const long long v = digits.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    // toLongLong also accepts white space around the digits, so each character is checked again.
    // "+3" reads as 3 and "-1" as -1, which the caller turns down; a lone sign, empty text or an
    // overflowing number has already failed above.
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const QChar c = digits[i];
        const bool sign = i == 0 && (c == u'+' || c == u'-') && digits.size() > 1;
        if (!sign && (c < u'0' || c > u'9')) return std::nullopt;
    }
    return v;
}

// The result points into `v`, without a copy. A segment of the wrong kind for the value, an absent
// name and an index past the end all give nullptr.
const ordered_json* stepInto(const ordered_json& v, const JsonPath::Segment& s) {
    if (const auto* name = std::get_if<std::string>(&s)) {
        if (!v.is_object()) return nullptr;
        const auto& members = v.get_ref<const ordered_json::object_t&>();
        const auto it = members.find(*name);
        return it == members.end() ? nullptr : &it->second;
    }
    const std::size_t index = std::get<std::size_t>(s);
    if (!v.is_array()) return nullptr;
    const auto& items = v.get_ref<const ordered_json::array_t&>();
    return index < items.size() ? &items[index] : nullptr;
}

// Depth-first walk; the result holds at most `limit` paths. O(n) in the
// size of the value, plus O(depth) to copy each path found.
void collectNumeric(const ordered_json& v, std::vector<JsonPath::Segment>& path, std::size_t limit,
                    std::vector<JsonPath>& out) {
    // Needed on entry for a limit of 0; the same test inside the loops stops the walk from
    // visiting the remaining siblings once the result is full.
    if (out.size() >= limit) return;
    if (v.is_number()) {
        out.emplace_back(path);
    } else if (v.is_object()) {
        for (const auto& [key, member] : v.get_ref<const ordered_json::object_t&>()) {
            if (out.size() >= limit) return;
            // One `path` serves the whole walk: each step is pushed before the descent and popped
            // after it, so siblings start from the same prefix. For {"a":1,"b":[2,"x",{"c":3}]}
            // the result is $.a, $.b[0] and $.b[2].c; a limit of 2 ends it after $.b[0].
            path.emplace_back(key);
            collectNumeric(member, path, limit, out);
            path.pop_back();
        }
    } else if (v.is_array()) {
        const auto& items = v.get_ref<const ordered_json::array_t&>();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (out.size() >= limit) return;
            path.emplace_back(i);
            collectNumeric(items[i], path, limit, out);
            path.pop_back();
        }
    }
}

}  // namespace

bool JsonPath::isPlainMemberName(std::string_view name) {
    if (name.empty() || !isNameStart(name[0])) return false;
    for (const char c : name.substr(1)) {
        if (!isNamePart(c)) return false;
    }
    return true;
}

// `i` stands at the start of a segment on each round. "$.a['b c'][2]" gives the name "a", the name
// "b c" and the index 2; "$" alone gives the empty path.
JsonPath JsonPath::parse(const QString& text) {
    const QString t = trimmedText(text);
    auto fail = [&](const QString& message, qsizetype offset) -> JsonPathFormatException {
        return JsonPathFormatException(message, text, offset);
    };
    if (!t.startsWith(u'$')) throw fail(QStringLiteral("A JSON path starts with $"), 0);
    std::vector<Segment> segments;
    qsizetype i = 1;
    while (i < t.size()) {
        const QChar c = t[i];
        if (c == u'.') {
            // A dotted name runs up to the next '.' or '[', so "$..a" yields an empty name here
            // and is rejected below.
            qsizetype end = i + 1;
            while (end < t.size() && t[end] != u'.' && t[end] != u'[') ++end;
            const QString name = t.mid(i + 1, end - i - 1);
            const QByteArray utf8 = name.toUtf8();
            if (!isPlainMemberName(Utf8Text::view(utf8))) {
                throw fail(QStringLiteral("Invalid member name \"%1\"").arg(name), i);
            }
            segments.emplace_back(utf8.toStdString());
            i = end;
        } else if (c == u'[' && i + 1 < t.size() && t[i + 1] == u'\'') {
            QString name;
            qsizetype k = i + 2;
            bool closed = false;
            while (k < t.size()) {
                const QChar d = t[k];
                if (d == u'\\') {
                    if (k + 1 >= t.size()) break;
                    name += t[k + 1];
                    k += 2;
                } else if (d == u'\'') {
                    closed = true;
                    break;
                } else {
                    name += d;
                    ++k;
                }
            }
            // `k` is at the closing quote, which ']' must follow directly; reading then goes on
            // two characters later.
            if (!closed || k + 1 >= t.size() || t[k + 1] != u']') {
                throw fail(QStringLiteral("Missing '] after a quoted member name"), i);
            }
            segments.emplace_back(name.toStdString());
            i = k + 2;
        } else if (c == u'[') {
            const qsizetype close = t.indexOf(u']', i + 1);
            const auto index = close < 0 ? std::nullopt : parseInteger(QStringView(t).mid(i + 1, close - i - 1));
            // "[]", "[1.5]", "[-1]" and a bracket that is never closed all end here, with the
            // offset of the '['.
            if (!index || *index < 0) throw fail(QStringLiteral("Invalid array index"), i);
            segments.emplace_back(std::size_t(*index));
            i = close + 1;
        } else {
            throw fail(QStringLiteral("Unexpected \"%1\"").arg(c), i);
        }
    }
    return JsonPath(std::move(segments));
}

// Only format errors become none; any other exception passes through to the caller.
std::optional<JsonPath> JsonPath::tryParse(const QString& text) {
    try {
        return parse(text);
    } catch (const FormatException&) {
        return std::nullopt;
    }
}

JsonPath JsonPath::child(std::string name) const {
    JsonPath path = *this;
    path._segments.emplace_back(std::move(name));
    return path;
}

JsonPath JsonPath::child(std::size_t index) const {
    JsonPath path = *this;
    path._segments.emplace_back(index);
    return path;
}

QString JsonPath::toString() const {
    std::string out = "$";
    for (const Segment& s : _segments) {
        if (const auto* name = std::get_if<std::string>(&s)) {
            if (isPlainMemberName(*name)) {
                out += '.';
                out += *name;
            } else {
                out += "['";
                // Escaping byte by byte cannot split a character, since every byte of a multi-byte
                // UTF-8 character is 0x80 or above. The name it's is printed as ['it\'s'].
                for (const char ch : *name) {
                    if (ch == '\\' || ch == '\'') out += '\\';
                    out += ch;
                }
                out += "']";
            }
        } else {
            out += '[';
            out += std::to_string(std::get<std::size_t>(s));
            out += ']';
        }
    }
    return Utf8Text::decodeLenient(std::string_view(out));
}

// The empty path takes no step and gives `value` itself.
const ordered_json* JsonPath::evaluate(const ordered_json& value) const {
    const ordered_json* v = &value;
    for (const Segment& s : _segments) {
        v = stepInto(*v, s);
        if (!v) return nullptr;
    }
    return v;
}

// Stops one segment early: for $.a[2] it gives the value at $.a, and for $.a the whole value. The
// empty path has no parent, so nullptr here is also what makes both edits refuse it. Whether the
// last segment fits the parent is left to the caller.
ordered_json* JsonPath::parentIn(ordered_json& value) const {
    if (_segments.empty()) return nullptr;
    const ordered_json* v = &value;
    for (std::size_t i = 0; i + 1 < _segments.size(); ++i) {
        v = stepInto(*v, _segments[i]);
        if (!v) return nullptr;
    }
    return const_cast<ordered_json*>(v);  // reached from the non-const `value`
}

bool JsonPath::replaceIn(ordered_json& value, const std::function<ordered_json(const ordered_json&)>& replace) const {
    ordered_json* parent = parentIn(value);
    if (!parent) return false;
    // The last step only looks up, so a path to an absent member returns false and adds nothing,
    // and `replace` is not called.
    ordered_json* target = const_cast<ordered_json*>(stepInto(*parent, _segments.back()));
    if (!target) return false;
    *target = replace(*target);
    return true;
}

bool JsonPath::removeIn(ordered_json& value) const {
    ordered_json* parent = parentIn(value);
    if (!parent) return false;
    const Segment& last = _segments.back();
    if (const auto* name = std::get_if<std::string>(&last)) {
        if (!parent->is_object()) return false;
        return parent->get_ref<ordered_json::object_t&>().erase(*name) > 0;
    }
    const std::size_t index = std::get<std::size_t>(last);
    if (!parent->is_array()) return false;
    auto& items = parent->get_ref<ordered_json::array_t&>();
    if (index >= items.size()) return false;
    // Later elements move down by one, so paths to them no longer fit: removing $[1] from
    // [10,20,30] leaves [10,30], and $[2] then has no value. When removing several elements of one
    // array, go from the highest index down.
    items.erase(items.begin() + std::ptrdiff_t(index));
    return true;
}

std::vector<JsonPath> JsonPath::numericPaths(const ordered_json& value, std::size_t limit) {
    std::vector<JsonPath> out;
    std::vector<Segment> path;
    collectNumeric(value, path, limit, out);
    return out;
}

// Equal segments print the same text, so paths that compare equal hash equally, as hash containers
// require.
size_t qHash(const JsonPath& path, size_t seed) { return qHash(path.toString(), seed); }
