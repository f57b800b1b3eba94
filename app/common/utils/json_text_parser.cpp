#include "app/common/utils/json_text_parser.h"

#include <simdjson.h>

#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using Member = std::pair<std::string, ordered_json>;

// Builds the value from nlohmann's SAX events. Each open container is a
// frame that collects its items; a closed container becomes one value that
// moves into its parent. Every item is moved, never copied: O(n) overall.
class DomBuilder {
public:
    using number_integer_t = ordered_json::number_integer_t;
    using number_unsigned_t = ordered_json::number_unsigned_t;
    using number_float_t = ordered_json::number_float_t;
    using string_t = ordered_json::string_t;
    using binary_t = ordered_json::binary_t;

    bool null() { return add(ordered_json(nullptr)); }
    bool boolean(bool v) { return add(ordered_json(v)); }
    bool number_integer(number_integer_t v) { return add(ordered_json(v)); }
    bool number_unsigned(number_unsigned_t v) {
        // Non-negative integers are kept as signed values where they fit,
        // as the fast path does.
        if (v <= number_unsigned_t(std::numeric_limits<number_integer_t>::max())) return add(ordered_json(number_integer_t(v)));
        return add(ordered_json(v));
    }
    bool number_float(number_float_t v, const string_t&) { return add(ordered_json(v)); }
    bool string(string_t& v) { return add(ordered_json(std::move(v))); }
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t) { return open(true); }
    bool key(string_t& k) {
        _frames[_depth - 1].key = std::move(k);
        return true;
    }
    bool end_object() {
        Frame& f = _frames[--_depth];
        removeRepeatedKeys(f.members);
        ordered_json obj(ordered_json::value_t::object);
        auto& map = obj.get_ref<ordered_json::object_t&>();
        map.reserve(f.members.size());
        for (Member& m : f.members) map.emplace_back(std::move(m.first), std::move(m.second));
        f.members.clear();
        return add(std::move(obj));
    }

    bool start_array(std::size_t) { return open(false); }
    bool end_array() {
        Frame& f = _frames[--_depth];
        ordered_json arr(ordered_json::value_t::array);
        auto& items = arr.get_ref<ordered_json::array_t&>();
        items.reserve(f.items.size());
        for (ordered_json& v : f.items) items.push_back(std::move(v));
        f.items.clear();
        return add(std::move(arr));
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    ordered_json takeResult() { return std::move(_root); }

private:
    struct Frame {
        bool isObject = false;
        std::string key;
        std::vector<Member> members;
        std::vector<ordered_json> items;
    };

    bool open(bool isObject) {
        if (_depth > JsonTextParser::kMaxDepth) return false;
        if (_frames.size() == _depth) _frames.emplace_back();
        _frames[_depth].isObject = isObject;
        ++_depth;
        return true;
    }

    bool add(ordered_json&& v) {
        if (_depth == 0) {
            _root = std::move(v);
            return true;
        }
        if (_depth > JsonTextParser::kMaxDepth) return false;
        Frame& f = _frames[_depth - 1];
        if (f.isObject) {
            f.members.emplace_back(std::move(f.key), std::move(v));
        } else {
            f.items.push_back(std::move(v));
        }
        return true;
    }

    // A repeated key keeps its first position and takes the last value.
    // Small objects compare pairwise, larger ones use a hash index: O(n).
    static void removeRepeatedKeys(std::vector<Member>& members) {
        const std::size_t n = members.size();
        if (n < 2) return;
        if (n <= 12) {
            bool repeated = false;
            for (std::size_t i = 1; i < n && !repeated; ++i)
                for (std::size_t j = 0; j < i && !repeated; ++j) repeated = members[i].first == members[j].first;
            if (!repeated) return;
        }
        // lastOf[i]: for the first entry of a key, the index of its last entry.
        std::unordered_map<std::string_view, std::size_t> firstIndex;
        firstIndex.reserve(n);
        std::vector<std::size_t> lastOf(n, n);
        bool repeated = false;
        for (std::size_t i = 0; i < n; ++i) {
            const auto [it, inserted] = firstIndex.emplace(members[i].first, i);
            if (inserted) {
                lastOf[i] = i;
            } else {
                lastOf[it->second] = i;
                repeated = true;
            }
        }
        if (!repeated) return;
        std::vector<Member> kept;
        kept.reserve(firstIndex.size());
        firstIndex.clear();  // its views die with the moves below
        for (std::size_t i = 0; i < n; ++i) {
            if (lastOf[i] == n) continue;
            kept.emplace_back(std::move(members[i].first), std::move(members[lastOf[i]].second));
        }
        members = std::move(kept);
    }

    std::vector<Frame> _frames;
    std::size_t _depth = 0;
    ordered_json _root;
};

// The fast path: simdjson checks the text and builds its own tape at
// several hundred MB/s; the value is then built from the tape in one walk.
// Recursion is bounded by the parser's depth limit.
class TapeConverter {
public:
    // False when an item sits deeper than kMaxDepth.
    bool convert(simdjson::dom::element element, std::size_t depth, ordered_json& out) {
        if (depth > JsonTextParser::kMaxDepth) return false;
        using Type = simdjson::dom::element_type;
        switch (element.type()) {
        case Type::OBJECT: {
            const simdjson::dom::object object = element.get_object().value_unsafe();
            out = ordered_json(ordered_json::value_t::object);
            auto& members = out.get_ref<ordered_json::object_t&>();
            members.reserve(object.size());
            for (const simdjson::dom::key_value_pair field : object) {
                auto& member = members.emplace_back(std::string(field.key), ordered_json());
                if (!convert(field.value, depth + 1, member.second)) return false;
            }
            removeRepeatedKeys(members);
            return true;
        }
        case Type::ARRAY: {
            const simdjson::dom::array array = element.get_array().value_unsafe();
            out = ordered_json(ordered_json::value_t::array);
            auto& items = out.get_ref<ordered_json::array_t&>();
            items.reserve(array.size());
            for (const simdjson::dom::element child : array) {
                items.emplace_back();
                if (!convert(child, depth + 1, items.back())) return false;
            }
            return true;
        }
        case Type::INT64: out = element.get_int64().value_unsafe(); return true;
        case Type::UINT64: {
            const std::uint64_t v = element.get_uint64().value_unsafe();
            if (v <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
                out = std::int64_t(v);
            } else {
                out = v;
            }
            return true;
        }
        case Type::DOUBLE: out = element.get_double().value_unsafe(); return true;
        case Type::STRING: out = std::string(element.get_string().value_unsafe()); return true;
        case Type::BOOL: out = element.get_bool().value_unsafe(); return true;
        case Type::NULL_VALUE: out = nullptr; return true;
        default: return false;
        }
    }

private:
    // As DomBuilder::removeRepeatedKeys, on a finished object: O(n).
    static void removeRepeatedKeys(ordered_json::object_t& members) {
        const std::size_t n = members.size();
        if (n < 2) return;
        auto key = [&](std::size_t i) -> const std::string& { return members.begin()[std::ptrdiff_t(i)].first; };
        if (n <= 12) {
            bool repeated = false;
            for (std::size_t i = 1; i < n && !repeated; ++i)
                for (std::size_t j = 0; j < i && !repeated; ++j) repeated = key(i) == key(j);
            if (!repeated) return;
        }
        std::unordered_map<std::string_view, std::size_t> firstIndex;
        firstIndex.reserve(n);
        std::vector<std::size_t> lastOf(n, n);
        bool repeated = false;
        for (std::size_t i = 0; i < n; ++i) {
            const auto [it, inserted] = firstIndex.emplace(key(i), i);
            if (inserted) {
                lastOf[i] = i;
            } else {
                lastOf[it->second] = i;
                repeated = true;
            }
        }
        if (!repeated) return;
        ordered_json::object_t kept;
        kept.reserve(firstIndex.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (lastOf[i] == n) continue;
            kept.emplace_back(key(i), std::move(members.begin()[std::ptrdiff_t(lastOf[i])].second));
        }
        members = std::move(kept);
    }
};

// The parser keeps its buffers between calls; after a very large text it
// starts afresh so that the memory is given back.
constexpr std::size_t kKeptParserCapacity = 16 * 1024 * 1024;
constexpr std::size_t kParserMaxDepth = JsonTextParser::kMaxDepth + 8;

simdjson::dom::parser& sharedParser() {
    thread_local simdjson::dom::parser parser = [] {
        simdjson::dom::parser p;
        if (p.allocate(64 * 1024, kParserMaxDepth) != simdjson::SUCCESS) throw std::bad_alloc();
        return p;
    }();
    return parser;
}

std::optional<ordered_json> parseFast(std::string_view text, bool& decided) {
    simdjson::dom::parser& parser = sharedParser();
    std::optional<ordered_json> result;
    simdjson::dom::element root;
    const simdjson::error_code error = parser.parse(text.data(), text.size()).get(root);
    if (error == simdjson::SUCCESS) {
        decided = true;
        ordered_json value;
        if (TapeConverter().convert(root, 0, value)) result = std::move(value);
    } else {
        // Numbers beyond its range are the one place where simdjson refuses
        // what nlohmann's reader may take; every other error is final.
        decided = error != simdjson::NUMBER_ERROR && error != simdjson::NUMBER_OUT_OF_RANGE &&
                  error != simdjson::MEMALLOC && error != simdjson::CAPACITY;
    }
    if (parser.capacity() > kKeptParserCapacity) {
        parser = simdjson::dom::parser();
        if (parser.allocate(64 * 1024, kParserMaxDepth) != simdjson::SUCCESS) throw std::bad_alloc();
    }
    return result;
}

}  // namespace

std::optional<ordered_json> JsonTextParser::parse(std::string_view text) {
    // simdjson decides almost every text; where it reports some other error
    // (numbers it does not take, say), nlohmann's reader has the last word.
    bool decided = false;
    try {
        std::optional<ordered_json> fast = parseFast(text, decided);
        if (decided) return fast;
    } catch (const std::exception&) {
        // fall through to the reader below
    }
    DomBuilder builder;
    try {
        const bool ok = ordered_json::sax_parse(text.data(), text.data() + text.size(), &builder);
        if (!ok) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return builder.takeResult();
}
