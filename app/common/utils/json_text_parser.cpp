#include "common/utils/json_text_parser.h"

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
    bool number_unsigned(number_unsigned_t v) { return add(ordered_json(v)); }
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

}  // namespace

std::optional<ordered_json> JsonTextParser::parse(std::string_view text) {
    DomBuilder builder;
    try {
        const bool ok = ordered_json::sax_parse(text.data(), text.data() + text.size(), &builder);
        if (!ok) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return builder.takeResult();
}
