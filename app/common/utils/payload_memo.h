#pragma once

#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

// What readers made of one payload's bytes (a parsed protocol payload, say),
// kept beside those bytes by whoever holds them. Its owner keeps it exactly as
// long as the bytes, so a result can never outlive its payload or be handed
// to another payload that later takes the same memory. At most one value per
// type; values are shared, and a reader may change its own value in place.
class PayloadMemo {
public:
    // The value kept under T, or null.
    template <typename T>
    std::shared_ptr<T> find() const {
        for (const auto& [type, value] : _values) {
            if (type == std::type_index(typeid(T))) return std::static_pointer_cast<T>(value);
        }
        return nullptr;
    }

    // Keeps `value` under T, in place of an earlier one.
    template <typename T>
    void keep(std::shared_ptr<T> value) {
        for (auto& [type, kept] : _values) {
            if (type == std::type_index(typeid(T))) {
                kept = std::move(value);
                return;
            }
        }
        _values.emplace_back(std::type_index(typeid(T)), std::move(value));
    }

private:
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> _values;
};
