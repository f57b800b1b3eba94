/*
 * Feeds a YAML text to yaml-cpp's event parser and builds a JSON value straight from the events,
 * without a node tree in between. Scalars, aliases and closed collections meet in _complete, which
 * stores a copy for an anchored value and then hands the value to the collection on top of the
 * stack, or makes it the root when the stack is empty. Plain scalars are typed on the way by
 * plainScalar, and map keys that are not texts go through keyText. The limits are tested as the
 * events arrive, so a breach throws out of the parser before the rest is read.
 */
#include "app/common/utils/yaml_reader.h"

#include "app/common/utils/compact_json.h"
#include "app/common/utils/double_text.h"
#include "vlm_kit/src/service/errors.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <charconv>
#include <cstring>
#include <cmath>
#include <istream>
#include <limits>
#include <memory>
#include <optional>
#include <streambuf>
#include <unordered_map>
#include <vector>

namespace {

using Json = ordered_json;

bool yamlWordIs(const std::string& s, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        if (s == w) return true;
    }
    return false;
}

bool isYamlDigit(char c) { return c >= '0' && c <= '9'; }

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool isCoreFloat(const char* p, const char* end) {
    if (p < end && (*p == '-' || *p == '+')) ++p;
    // "-1.5e3" passes the sign, the 1, the point with its 5 and the exponent, and ends at `end`.
    // "1e" and "1e+" fail because an exponent needs a digit.
    bool digits = false;
    while (p < end && isYamlDigit(*p)) {
        ++p;
        digits = true;
    }
    if (p < end && *p == '.') {
        ++p;
        bool fraction = false;
        while (p < end && isYamlDigit(*p)) {
            ++p;
            fraction = true;
        }
        // ".5" and "5." are numbers, "." is not.
        if (!digits && !fraction) return false;
    } else if (!digits) {
        return false;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '-' || *p == '+')) ++p;
        if (p == end || !isYamlDigit(*p)) return false;
        while (p < end && isYamlDigit(*p)) ++p;
    }
    // Anything left over, such as the x of "1.5x" or the second point of "1.2.3", means the text
    // is no number.
    return p == end;
}

// A stream over the text without copying it.
class YamlTextBuffer : public std::streambuf {
public:
    explicit YamlTextBuffer(std::string_view text) {
        // setg takes non-const pointers, but this buffer sets up a get area alone and writes
        // nothing. The text is not owned and must outlive the buffer.
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

// Builds the plain value from the parser's events, with the limits.
class YamlPlainBuilder final : public YAML::EventHandler {
public:
    explicit YamlPlainBuilder(const YamlReader::Limits& limits) : _limits(limits) {}

    // Moves the root out, so it is good for one call. Without a document the root is still the
    // null it began as.
    Json takeRoot() { return std::move(_root); }
    int documents() const { return _documents; }

    void OnDocumentStart(const YAML::Mark&) override {
        if (++_documents > 1) throw FormatException(QStringLiteral("the text holds more than one document"));
    }
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { _complete(Json(), Size{1, kCost}, anchor); }

    void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
        // _complete registers an anchor once its node is finished. In "&a [*a]" the list is still
        // open when the alias comes, so the lookup finds nothing.
        const auto it = _anchors.find(anchor);
        if (it == _anchors.end()) {
            throw FormatException(QStringLiteral("an alias refers to a node that contains it"));
        }
        // The size covers the whole expanded value, so nested aliases multiply: a = [x, x] holds 3
        // values, b = [*a, *a] holds 1 + 3 + 3 = 7, and an alias of b adds 7 more. Both limits are
        // tested before the copy is made.
        const Size size = it->second.size;
        _aliasValues += size.values;
        if (_aliasValues > _limits.maxAliasValues) {
            throw FormatException(
                QStringLiteral("the aliases make more than %1 values").arg(qulonglong(_limits.maxAliasValues)));
        }
        _charge(size.bytes);
        _complete(Json(*it->second.value), size, YAML::NullAnchor);
    }

    // The cost follows the source text even when the scalar becomes a number: a bare 12 is charged
    // 32 + 2 = 34 bytes.
    void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor, const std::string& value) override {
        // "?" marks a plain scalar without a tag; quoted and tagged ones are texts.
        _complete(tag == "?" ? YamlReader::plainScalar(value) : Json(value), Size{1, kCost + value.size()}, anchor);
    }

    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
        _open(Json::array(), anchor);
    }
    void OnSequenceEnd() override { _close(); }

    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
        _open(Json::object(), anchor);
    }
    void OnMapEnd() override { _close(); }

private:
    static constexpr std::size_t kCost = YamlReader::kValueCost;

    // What a value holds: its values (itself included) and its bytes (its
    // texts and keys plus kCost per value).
    struct Size {
        std::size_t values = 0;
        std::size_t bytes = 0;
    };
    struct Anchored {
        std::shared_ptr<const Json> value;
        Size size;
    };
    struct Frame {
        Json value;
        YAML::anchor_t anchor = YAML::NullAnchor;
        Size size{1, kCost};  // the values in this collection, itself included
        // Empty while the map waits for a key. _complete takes the next value as the key and the
        // one after it as that key's value.
        std::optional<std::string> key;  // a map's key waiting for its value
        // The position of each key, once a map has grown past a few keys.
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    };

    void _open(Json value, YAML::anchor_t anchor) {
        // Tested before the push: with a limit of 256, the 257th open collection throws. The throw
        // also ends the parser's own recursion into the text.
        if (int(_stack.size()) >= _limits.maxDepth) {
            throw FormatException(QStringLiteral("the text nests deeper than %1 levels").arg(_limits.maxDepth));
        }
        Frame frame;
        frame.value = std::move(value);
        frame.anchor = anchor;
        _stack.push_back(std::move(frame));
    }

    void _close() {
        // The frame leaves the stack before _complete runs, since _complete treats the top of the
        // stack as the parent.
        Frame frame = std::move(_stack.back());
        _stack.pop_back();
        _complete(std::move(frame.value), frame.size, frame.anchor);
    }

    // Every copy of a value (an anchor keeps one, each alias makes one)
    // counts against one budget in bytes.
    void _charge(std::size_t bytes) {
        _copiedBytes += bytes;
        if (_copiedBytes > _limits.maxCopiedBytes) {
            throw FormatException(QStringLiteral("the aliases copy more than %1 bytes").arg(qulonglong(_limits.maxCopiedBytes)));
        }
    }

    void _complete(Json value, Size size, YAML::anchor_t anchor) {
        // The anchor's copy is charged and taken first, because the value itself is moved away
        // below.
        if (anchor != YAML::NullAnchor) {
            _charge(size.bytes);
            _anchors[anchor] = Anchored{std::make_shared<const Json>(value), size};
        }
        if (_stack.empty()) {
            _root = std::move(value);
            return;
        }
        Frame& parent = _stack.back();
        // Keys count like values: {a: 1} adds up to 3 values and 32 + 33 + 33 = 98 bytes.
        parent.size.values += size.values;
        parent.size.bytes += size.bytes;
        if (parent.value.is_array()) {
            parent.value.get_ref<Json::array_t&>().push_back(std::move(value));
        } else if (!parent.key) {
            // A key that is no text is typed first and then written back as text, so 0x10 as a key
            // becomes "16", and the keys 1 and "1" name the same member.
            parent.key = value.is_string() ? std::move(value.get_ref<std::string&>()) : YamlReader::keyText(value);
        } else {
            _put(parent, std::move(*parent.key), std::move(value));
            // A moved-from optional still counts as set. Without the reset the next key would be
            // stored as a value.
            parent.key.reset();
        }
    }

    // A repeated key keeps its first place and takes the later value.
    static void _put(Frame& map, std::string key, Json value) {
        // ordered_json keeps its members in a vector and finds keys by a linear scan, which would
        // make a large map quadratic. Small maps are scanned here; from 16 members on a hash index
        // gives the position. emplace_back does not look for duplicates, so each path rules them
        // out first.
        auto& members = map.value.get_ref<Json::object_t&>();
        constexpr std::size_t kIndexFrom = 16;
        if (!map.index) {
            for (auto& member : members) {
                if (member.first == key) {
                    member.second = std::move(value);
                    return;
                }
            }
            members.emplace_back(std::move(key), std::move(value));
            if (members.size() >= kIndexFrom) {
                // Built once, right after the 16th member is appended. The positions stay right
                // because members are appended or overwritten in place, not removed or moved.
                map.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
                for (std::size_t i = 0; i < members.size(); ++i) map.index->emplace((members.begin() + std::ptrdiff_t(i))->first, i);
            }
            return;
        }
        const auto found = map.index->find(key);
        if (found != map.index->end()) {
            (members.begin() + std::ptrdiff_t(found->second))->second = std::move(value);
            return;
        }
        // Must come before the append: the current size is the position the new member will get,
        // and the key is copied here before the next line moves it.
        map.index->emplace(key, members.size());
        members.emplace_back(std::move(key), std::move(value));
    }

    // Held by reference, so the limits must outlive the builder.
    const YamlReader::Limits& _limits;
    std::vector<Frame> _stack;
    std::unordered_map<YAML::anchor_t, Anchored> _anchors;
    std::size_t _aliasValues = 0;
    std::size_t _copiedBytes = 0;
    Json _root;
    int _documents = 0;
};

}  // namespace

QString YamlReader::tooLarge(std::size_t maxBytes) {
    return QStringLiteral("the text is larger than %1 bytes").arg(qulonglong(maxBytes));
}

ordered_json YamlReader::read(std::string_view text, const Limits& limits) {
    if (text.size() > limits.maxBytes) {
        throw FormatException(tooLarge(limits.maxBytes));
    }
    // Declared in this order because the stream points to the buffer and the parser reads from the
    // stream.
    YamlTextBuffer buffer(text);
    std::istream stream(&buffer);
    YamlPlainBuilder builder(limits);
    // Syntax errors are turned into FormatException here. The limit errors thrown by the builder's
    // handlers already have that type and pass through.
    try {
        YAML::Parser parser(stream);
        // The second call reads on to the end: a second document fails it.
        if (parser.HandleNextDocument(builder)) parser.HandleNextDocument(builder);
    } catch (const YAML::Exception& e) {
        throw FormatException(QString::fromStdString(e.what()));
    }
    return builder.takeRoot();
}

ordered_json YamlReader::plainScalar(const std::string& s) {
    // Most scalars are words: only these first characters can begin a
    // null, a boolean or a number.
    if (!s.empty() && !std::strchr("~nNtTfF.+-0123456789", s.front())) return s;
    // An empty scalar gets past the shortcut above and is null. A word like "no" gets past it too,
    // matches none of these lists and comes out as a text at the end.
    if (yamlWordIs(s, {"", "~", "null", "Null", "NULL"})) return Json();
    if (yamlWordIs(s, {"true", "True", "TRUE"})) return true;
    if (yamlWordIs(s, {"false", "False", "FALSE"})) return false;
    if (yamlWordIs(s, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) return std::numeric_limits<double>::infinity();
    if (yamlWordIs(s, {"-.inf", "-.Inf", "-.INF"})) return -std::numeric_limits<double>::infinity();
    if (yamlWordIs(s, {".nan", ".NaN", ".NAN"})) return std::numeric_limits<double>::quiet_NaN();

    const char* begin = s.data();
    const char* end = begin + s.size();
    // 0o[0-7]+ and 0x[0-9a-fA-F]+, without a sign.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
        // "0x1F" gives 31 and "0o17" gives 15. "0x1G" stops at the G and stays a text, as does
        // "0x-1", since an unsigned read takes no minus.
        std::uint64_t u = 0;
        const auto r = std::from_chars(begin + 2, end, u, s[1] == 'x' ? 16 : 8);
        if (r.ec == std::errc() && r.ptr == end) return u;
        if (r.ec == std::errc::result_out_of_range) {
            // Too large for 64 bits: the text's value as a real.
            double d = 0;
            for (const char* p = begin + 2; p < end; ++p) {
                const char c = *p;
                const int digit = isYamlDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
                d = d * (s[1] == 'x' ? 16 : 8) + digit;
            }
            return d;
        }
        return s;
    }
    // The text is not empty here: the empty one has already returned null.
    const bool negative = *begin == '-';
    const char* digits = (*begin == '-' || *begin == '+') ? begin + 1 : begin;
    // A lone sign leaves no digits, so "-" is not taken for a number.
    bool allDigits = digits < end;
    for (const char* p = digits; p < end && allDigits; ++p) allDigits = isYamlDigit(*p);
    if (allDigits) {
        std::int64_t i = 0;
        // from_chars accepts a leading minus but no plus, so "-12" is read from its sign and "+12"
        // from the 1.
        auto r = std::from_chars(negative ? begin : digits, end, i);
        if (r.ec == std::errc() && r.ptr == end) return i;
        // 9223372036854775808 is one too large for the signed type and fits here;
        // 18446744073709551616 fits neither and goes on to be read as a real. So does a negative
        // number below the signed range.
        std::uint64_t u = 0;
        r = std::from_chars(digits, end, u);
        if (!negative && r.ec == std::errc() && r.ptr == end) return u;
        // Beyond 64 bits: read as a real below.
    }
    // from_chars would also accept words such as "nan" and "infinity", which the core schema
    // leaves as texts, so the shape is tested first.
    if (isCoreFloat(begin, end)) {
        double d = 0;
        // Read without the sign, which the return puts back. This spares a case for the plus and
        // keeps "-0.0" a negative zero.
        const auto r = std::from_chars(digits, end, d);
        if ((r.ec == std::errc() || r.ec == std::errc::result_out_of_range) && r.ptr == end) {
            if (r.ec == std::errc::result_out_of_range) {
                // from_chars leaves the value alone out of range: too large is
                // infinite, too small zero.
                const auto e = DoubleText::parse(std::string_view(digits, std::size_t(end - digits)));
                d = e.value_or(0);
            }
            return negative ? -d : d;
        }
    }
    return s;
}

std::string YamlReader::keyText(const ordered_json& key) {
    switch (key.type()) {
    case Json::value_t::string: return key.get<std::string>();
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return key.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer: return std::to_string(key.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(key.get<std::uint64_t>());
    case Json::value_t::number_float: return DoubleText::toText(key.get<double>());
    // A list or map used as a key, as in "? [a, b]", ends up here.
    default: return CompactJson::write(key);
    }
}
