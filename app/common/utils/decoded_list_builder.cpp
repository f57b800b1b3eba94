/*
 * Gathers list elements into a JSON array and notes beside it the key texts that elements bring
 * along. Finishing joins those texts with the compact JSON of the other elements, so nested keys
 * are not built again.
 */
#include "app/common/utils/decoded_list_builder.h"

#include "app/common/utils/compact_json.h"
#include "app/common/utils/decoded_key_text.h"

void DecodedListBuilder::add(DecodedItem&& element) {
    auto& items = _array.get_ref<ordered_json::array_t&>();
    // The position is the size before the element is appended, so this must come first. Positions
    // therefore ascend, which the single pass in finish relies on.
    if (element.keyText) _keyTexts.emplace_back(items.size(), std::move(*element.keyText));
    items.push_back(std::move(element.value));
}

// O(size of the list's value): the element texts are copied once.
DecodedItem DecodedListBuilder::finish() {
    // The array is moved out: finish is called once, after the last add.
    DecodedItem list{std::move(_array), DecodedItem::Kind::list, std::nullopt};
    if (_keyTexts.empty()) return list;
    std::size_t length = 2 + 8 * list.value.size();
    for (const auto& own : _keyTexts) length += own.second.size();
    std::string text;
    text.reserve(length);  // grown once: the texts of nested keys may be long
    if (DecodedKeyText::holdsNonFiniteNumber(list.value)) {
        DecodedKeyText::appendPlain(text, list.value);  // the plain form quotes no name
    } else {
        const auto& items = list.value.get_ref<const ordered_json::array_t&>();
        // With 5 and an element whose own text is {[1]:2}, the result is [5,{[1]:2}].
        auto own = _keyTexts.begin();
        text.push_back('[');
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) text.push_back(',');
            if (own != _keyTexts.end() && own->first == i) {
                text += own->second;
                ++own;
            } else {
                CompactJson::write(text, items[i]);
            }
        }
        text.push_back(']');
    }
    list.keyText = std::move(text);
    _keyTexts.clear();
    return list;
}
