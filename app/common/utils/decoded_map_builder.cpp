/*
 * Builds a JSON object from map entries whose keys may be of any kind. Each added key gets an
 * identity, which decides whether it repeats an earlier key, and a text, which becomes the member
 * name. Finishing merges entries whose texts agree although their identities differ, then builds
 * the map's own key text if needed, and last moves names and values into the object. Entries stay
 * in order of first appearance throughout.
 */
#include "app/common/utils/decoded_map_builder.h"

#include "app/common/utils/compact_json.h"
#include "app/common/utils/decoded_key_text.h"
#include "app/common/utils/double_text.h"

#include <cmath>
#include <string_view>

namespace {

// The tag keeps kinds apart whose texts agree: the text "1" becomes "s1" and the number 1 becomes
// "n1".
std::string tagged(char tag, const std::string& body) {
    std::string out;
    out.reserve(body.size() + 1);
    out.push_back(tag);
    out += body;
    return out;
}

// The identity of a key ("" when it equals no other key) and its text.
void describeKey(DecodedItem& key, std::string& identity, std::string& text) {
    using Kind = DecodedItem::Kind;
    const ordered_json& v = key.value;
    switch (key.kind) {
    case Kind::text:
        text = v.get_ref<const std::string&>();
        identity = tagged('s', text);
        return;
    case Kind::integer:
        text = CompactJson::numberText(v);
        identity = tagged('n', text);
        return;
    case Kind::bigInteger:
        text = v.get_ref<const std::string&>();
        identity = tagged('B', text);
        return;
    case Kind::floating: {
        const double d = v.get<double>();
        // The text keeps the floating form even where the identity is that of an integer. If 1
        // comes first and 1.0 later, the entry stays named by the text of 1.
        text = DoubleText::toText(d);
        if (std::isnan(d)) {
            identity.clear();
        } else if (d == std::trunc(d) && std::fabs(d) < 9.2e18) {
            identity = tagged('n', std::to_string(static_cast<long long>(d)));  // 1.0 is the key 1
        } else {
            identity = tagged('d', text);
        }
        return;
    }
    case Kind::boolean:
        text = v.get<bool>() ? "true" : "false";
        identity = tagged('b', text);
        return;
    case Kind::null:
        text = "null";
        identity = std::string(1, 'z');
        return;
    case Kind::dateTime:
        text = v.get_ref<const std::string&>();
        identity = tagged('t', text);
        return;
    case Kind::bytes:
        text = CompactJson::hexText(v.get_binary());
        // Equal byte strings stay separate entries here and meet in finish, where their hex texts
        // agree.
        identity.clear();
        return;
    case Kind::list:
    case Kind::map:
    case Kind::breakMarker:
        // The key text is moved out of the key, so the key must not be read for it again.
        text = key.keyText ? std::move(*key.keyText) : DecodedKeyText::of(v);
        identity.clear();
        return;
    }
}

bool isListOrMap(DecodedItem::Kind kind) {
    return kind == DecodedItem::Kind::list || kind == DecodedItem::Kind::map || kind == DecodedItem::Kind::breakMarker;
}

}  // namespace

void DecodedMapBuilder::add(DecodedItem&& key, DecodedItem&& value) {
    Entry entry;
    describeKey(key, entry.identity, entry.text);
    entry.textIsKeyText = isListOrMap(key.kind);
    // A single key of another kind is enough to make finish compare texts.
    if (key.kind != DecodedItem::Kind::text) _onlyTextKeys = false;
    if (entry.textIsKeyText || value.keyText) _hasKeyTexts = true;
    // Keys without an identity skip the search and are always appended.
    if (!entry.identity.empty()) {
        Entry* same = nullptr;
        if (_entries.size() < kLinearLimit) {
            for (Entry& e : _entries) {
                if (e.identity == entry.identity) {
                    same = &e;
                    break;
                }
            }
        } else {
            // The index is filled from the existing entries when the first key with an identity
            // arrives at eight or more entries. That key is put in as well, so the index is not
            // empty afterwards and is not filled again.
            if (_byIdentity.empty()) {
                _byIdentity.reserve(_entries.size() * 2);
                for (std::size_t i = 0; i < _entries.size(); ++i) {
                    if (!_entries[i].identity.empty()) _byIdentity.emplace(_entries[i].identity, i);
                }
            }
            // The index stores the position the entry will get from push_back below, so nothing
            // may be appended in between.
            const auto [it, inserted] = _byIdentity.emplace(entry.identity, _entries.size());
            if (!inserted) same = &_entries[it->second];
        }
        if (same) {
            // The key text is replaced together with the value, even by none; otherwise the map's
            // text would describe the old value. The entry's name and position stay.
            same->value = std::move(value.value);
            same->valueKeyText = std::move(value.keyText);
            return;
        }
    }
    entry.value = std::move(value.value);
    entry.valueKeyText = std::move(value.keyText);
    _entries.push_back(std::move(entry));
}

DecodedItem DecodedMapBuilder::finish() {
    // The entries that become members: one per text, the later value at
    // the earlier position.
    std::vector<Entry*> members;
    members.reserve(_entries.size());
    auto keepLater = [](Entry& earlier, Entry& later) {
        earlier.value = std::move(later.value);
        earlier.valueKeyText = std::move(later.valueKeyText);
    };
    if (_onlyTextKeys) {
        // Identities and texts agree: the keys are distinct already.
        for (Entry& e : _entries) members.push_back(&e);
    } else if (_entries.size() <= kLinearLimit) {
        // The number 1 and the text "1" have the identities "n1" and "s1" but one text, so they
        // become one member here, with the later value.
        for (Entry& e : _entries) {
            Entry* same = nullptr;
            for (Entry* m : members) {
                if (m->text == e.text) {
                    same = m;
                    break;
                }
            }
            if (same) {
                keepLater(*same, e);
            } else {
                members.push_back(&e);
            }
        }
    } else {
        // The views refer to the entries' own texts. Merging moves values but leaves the texts in
        // place, so the views stay valid.
        std::unordered_map<std::string_view, Entry*> byText;
        byText.reserve(_entries.size());
        for (Entry& e : _entries) {
            const auto [it, inserted] = byText.emplace(e.text, &e);
            if (inserted) {
                members.push_back(&e);
            } else {
                keepLater(*it->second, e);
            }
        }
    }

    DecodedItem map{ordered_json(ordered_json::value_t::object), DecodedItem::Kind::map, std::nullopt};
    // This has to run before the members' texts and values are moved into the object below.
    if (_hasKeyTexts) map.keyText = keyText(members);
    auto& object = map.value.get_ref<ordered_json::object_t&>();
    object.reserve(members.size());
    // Appending makes no check for an existing name; the merging above is what keeps names unique.
    for (Entry* e : members) object.emplace_back(std::move(e->text), std::move(e->value));
    _entries.clear();
    _byIdentity.clear();
    return map;
}

// The map's text as a key, from its members' texts: O(length of the text).
std::string DecodedMapBuilder::keyText(const std::vector<Entry*>& members) const {
    std::size_t length = 2;
    // The 4 covers two quotes, a colon and a comma; 8 is a guess for a value without a text of its
    // own, and a longer value makes the string grow.
    for (const Entry* e : members) length += e->text.size() + 4 + (e->valueKeyText ? e->valueKeyText->size() : 8);
    std::string text;
    text.reserve(length);  // grown once: the texts of nested keys may be long
    text.push_back('{');
    bool plain = false;
    for (const Entry* e : members) {
        // Values alone decide the form. A NaN inside a list or map key is already part of that
        // key's text and does not make this map plain.
        if (DecodedKeyText::holdsNonFiniteNumber(e->value)) {
            plain = true;
            break;
        }
    }
    bool first = true;
    for (const Entry* e : members) {
        if (plain) {
            // The plain form quotes no name and writes values as they are.
            if (!first) text += ", ";
            text += e->text;
            text += ": ";
            DecodedKeyText::appendPlain(text, e->value);
        } else {
            if (!first) text.push_back(',');
            // A text key "a" with value 1 and a list key [1] with value 2 give {"a":1,[1]:2}.
            // After a merge the earlier entry's flag counts, so a text "[1]" that came first is
            // still quoted.
            if (e->textIsKeyText) {
                text += e->text;
            } else {
                CompactJson::appendQuoted(text, e->text);
            }
            text.push_back(':');
            if (e->valueKeyText) {
                text += *e->valueKeyText;
            } else {
                CompactJson::write(text, e->value);
            }
        }
        first = false;
    }
    text.push_back('}');
    return text;
}
