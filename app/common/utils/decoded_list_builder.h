#pragma once

// Collects the elements of a CBOR or MessagePack list and gives the list
// item. Where an element has a text of its own as a key (it holds a member
// named by a list or map key), the list gets one too, built from those
// texts (see DecodedKeyText).

#include "app/common/utils/decoded_item.h"

#include <string>
#include <utility>
#include <vector>

class DecodedListBuilder {
public:
    void add(DecodedItem&& element);
    DecodedItem finish();

private:
    ordered_json _array = ordered_json(ordered_json::value_t::array);
    std::vector<std::pair<std::size_t, std::string>> _keyTexts;  // by position, in order
};
